// The program's lists of texts: ArgcArgv (a list of strings), DualArgv (name/value pairs kept flat
// in one list) on their base ListData, and the quoted-token line format with which a list is kept
// in one text field and read back (join / split, quoteToken / getQuotedToken).
//
// An empty text is the list's null entry: argv() reads it back as "" and DualArgv::value as null.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/services/fileio.h"
#include "ztapp/definitions/util/resizearray.h"

class ListData {
public:
    virtual ~ListData() = default;
    virtual int argc() const = 0;
    virtual const char* argv(int i) const = 0;   // never null; "" outside the list
};

class ArgcArgv : public ListData {
public:
    int argc() const override { return m_items.count(); }
    const char* argv(int i) const override;
    // Sorts entries start .. argc-1 by bytes (UTF-8 order), or ignoring ASCII case; stable.
    virtual void sort(int start = 0);
    virtual void sortNoCase(int start = 0);
    std::string* at(int i) { return m_items.valid(i) ? &m_items[i] : nullptr; }
    virtual void remove(int i) { m_items.remove(i); }
    std::string detach(int i);   // removes entry i and hands its text over
    virtual void clear() { m_items.clear(); }

    // Appends a copy; returns the number of stored entries (of pairs' halves for DualArgv).
    int add(const char* text) { return m_items.add(text ? std::string(text) : std::string()); }
    int add(std::string_view text) { return m_items.add(std::string(text)); }
    bool insert(const char* text, int idx) { return m_items.insert(text ? std::string(text) : std::string(), idx); }

    // 1 + index (in argc/argv terms) of the first match at or after start; 0 when none or text is null.
    int find(const char* text, int start = 0) const;
    int findNoCase(const char* text, int start = 0) const;
    int findSubstring(const char* text, int start = 0) const;
    int findPrefix(const char* text, int start = 0) const;
    int findSubstringNoCase(const char* text, int start = 0) const;

    // Replaces the list by the file's lines (line ends removed); 0 when path is null (list kept) or the
    // file cannot be opened (list emptied).
    int loadFile(const char* path);
    // Writes every entry followed by "\r\n", replacing the file only once all of it is written; 1 on
    // success, 0 for a null path or any open, write or close failure (an existing file is then kept).
    // A file the program writes on its own beside a system is never written through a link out of
    // its folder (withinFolder). As a file of group (a system's save), or saved alone (zt::SaveAlone).
    int saveFile(const char* path, zt::LinkRule rule, zt::SaveGroup* group) const;
    // Appends the names of the directory entries matching the pattern ("folder/*.xml"; "*" and "?"
    // ignoring case), "." and ".." excluded, whose directory attribute equals the mask's and, for a
    // non-zero mask, that share an attribute bit with it (FILE_ATTRIBUTE_* of file.h); filter may veto.
    int addFolderFiles(const char* pattern, unsigned attributeMask,
                       const std::function<bool(const char* name)>& filter = nullptr);

    // Clears the list and reads the tokens of text (see getQuotedToken); empty tokens are kept.
    int split(const char* text, char quote, char separator, bool trim);
    // The entries from start on, each written by quoteToken, separated by separator.
    std::string join(int start, char quote, char separator) const;

protected:
    int entries() const { return m_items.count(); }
    const std::string& entry(int i) const { return m_items[i]; }

    ResizeArray<std::string> m_items;
};

class DualArgv : public ArgcArgv {
public:
    int argc() const override { return m_items.count() / 2; }
    const char* argv(int i) const override { return name(i); }
    const char* name(int i) const;
    const char* value(int i) const;   // null for an empty value
    void sort(int start = 0) override;
    void sortNoCase(int start = 0) override;
    std::string* at(int i) { return ArgcArgv::at(2 * i); }
    void remove(int i) override { removePair(i); }
    void removePair(int i);
    void setName(int i, const char* text);
    int addPair(const char* name, const char* value);

private:
    void sortPairs(int start, bool noCase);
};

// Copies the next token at cursor into out and advances cursor. With trim, blanks and tabs before
// and after the token are dropped. A token starting with the quote character runs to the next single
// quote (a doubled quote stands for one) and the cursor ends after it; any other token runs to the
// separator or the end, where the cursor stops. Every line feed copied gets a carriage return before it.
void getQuotedToken(std::string& out, const char*& cursor, char quote, char separator, bool trim);
// The same into a caller buffer of bufferSize bytes: at most bufferSize - 1 characters are stored,
// the rest of the token is skipped, and the text is always terminated.
void getQuotedToken(char* buffer, std::size_t bufferSize, const char*& cursor, char quote, char separator, bool trim);
// Appends text to out unchanged when it holds no separator, quote or carriage return and force is
// not set; otherwise between quotes, quotes doubled and carriage returns dropped.
void quoteToken(std::string& out, std::string_view text, char quote, char separator, bool force);
