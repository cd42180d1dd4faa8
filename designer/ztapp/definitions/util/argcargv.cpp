/*
 * Stores lists of texts and moves them to and from files, folders and single separated lines.
 * split calls getQuotedToken repeatedly on one advancing cursor, and join writes entries with
 * quoteToken so that separators and quotes inside them survive reading back. DualArgv keeps names
 * at even and values at odd places of the same m_items, so code working on stored entries handles
 * halves, while code going through the virtual argc and argv sees only names.
 */
#include "ztapp/definitions/util/argcargv.h"

#include <fnmatch.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/services/fileio.h"
#include "ztapp/definitions/util/file.h"
#include "ztapp/definitions/util/filefiofn.h"

namespace {

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

bool LessNoCase(const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) < 0; }

bool ContainsNoCase(std::string_view hay, std::string_view needle)
{
    // The casts matter for bytes above 127: where char is signed they would reach tolower as
    // negative values, for which its behaviour is undefined.
    auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
    return it != hay.end();
}

}  // namespace

// ---- tokens

void getQuotedToken(std::string& out, const char*& cursor, char quote, char separator, bool trim)
{
    out.clear();
    const char* p = cursor ? cursor : "";
    // Restores the carriage returns that quoteToken drops: a lone line feed is stored as CR LF,
    // while a CR LF already in the text is not doubled.
    auto put = [&out](char c) {
        if (c == '\n' && (out.empty() || out.back() != '\r'))
            out += '\r';
        out += c;
    };
    if (trim)
        while (IsBlankOrTab(*p))
            ++p;
    // With a quote of '\0' the terminator of an empty text would count as an opening quote and the
    // cursor would step past it, hence the second test.
    if (*p == quote && quote != '\0') {
        ++p;
        // An unclosed quote runs to the end of the text. In "a""b",c the doubled quote puts one
        // quote, the next single one ends the token as a"b, and the cursor stops on the comma.
        while (*p) {
            if (*p == quote) {
                if (p[1] == quote) {
                    put(quote);
                    p += 2;
                    continue;
                }
                ++p;
                break;
            }
            put(*p++);
        }
    } else {
        while (*p && *p != separator)
            put(*p++);
    }
    if (trim)
        while (!out.empty() && IsBlankOrTab(out.back()))
            out.pop_back();
    cursor = p;
}

void getQuotedToken(char* buffer, std::size_t bufferSize, const char*& cursor, char quote, char separator, bool trim)
{
    // The whole token is read first, so the cursor moves past it even when the buffer is null or
    // too small.
    std::string token;
    getQuotedToken(token, cursor, quote, separator, trim);
    if (!buffer || bufferSize == 0)
        return;
    std::size_t n = std::min(token.size(), bufferSize - 1);
    std::memcpy(buffer, token.data(), n);
    buffer[n] = '\0';
}

void quoteToken(std::string& out, std::string_view text, char quote, char separator, bool force)
{
    bool plain = !force && text.find(separator) == std::string_view::npos &&
                 text.find(quote) == std::string_view::npos && text.find('\r') == std::string_view::npos;
    if (plain) {
        out += text;
        return;
    }
    out += quote;
    for (char c : text) {
        // getQuotedToken puts one back before a line feed, so a CR LF inside an entry comes back
        // unchanged; a carriage return without a line feed is lost.
        if (c == '\r')
            continue;
        if (c == quote)
            out += quote;
        out += c;
    }
    out += quote;
}

// ---- ArgcArgv

const char* ArgcArgv::argv(int i) const { return m_items.valid(i) ? m_items[i].c_str() : ""; }

void ArgcArgv::sort(int start)
{
    if (start >= 0 && start + 1 < m_items.count())
        std::stable_sort(m_items.begin() + start, m_items.end());
}

void ArgcArgv::sortNoCase(int start)
{
    if (start >= 0 && start + 1 < m_items.count())
        std::stable_sort(m_items.begin() + start, m_items.end(), LessNoCase);
}

std::string ArgcArgv::detach(int i)
{
    if (!m_items.valid(i))
        return std::string();
    std::string s = std::move(m_items[i]);
    m_items.remove(i);
    return s;
}

// argc and argv are virtual, so on a DualArgv this walks pairs and compares names, and the result
// minus one is a pair index that value accepts. The same holds for the searches below.
int ArgcArgv::find(const char* text, int start) const
{
    if (!text)
        return 0;
    for (int i = std::max(start, 0); i < argc(); ++i)
        if (std::strcmp(argv(i), text) == 0)
            return i + 1;
    return 0;
}

int ArgcArgv::findNoCase(const char* text, int start) const
{
    if (!text)
        return 0;
    for (int i = std::max(start, 0); i < argc(); ++i)
        if (::strcasecmp(argv(i), text) == 0)
            return i + 1;
    return 0;
}

int ArgcArgv::findSubstring(const char* text, int start) const
{
    if (!text)
        return 0;
    for (int i = std::max(start, 0); i < argc(); ++i)
        if (std::strstr(argv(i), text))
            return i + 1;
    return 0;
}

int ArgcArgv::findPrefix(const char* text, int start) const
{
    if (!text)
        return 0;
    std::size_t n = std::strlen(text);
    for (int i = std::max(start, 0); i < argc(); ++i)
        if (std::strncmp(argv(i), text, n) == 0)
            return i + 1;
    return 0;
}

int ArgcArgv::findSubstringNoCase(const char* text, int start) const
{
    if (!text)
        return 0;
    for (int i = std::max(start, 0); i < argc(); ++i)
        if (ContainsNoCase(argv(i), text))
            return i + 1;
    return 0;
}

int ArgcArgv::loadFile(const char* path)
{
    if (!path)
        return 0;
    clear();
    constexpr std::size_t kMaxListFileBytes = std::size_t(64) << 20;
    constexpr std::size_t kMaxLineBytes = 65535;   // a longer line continues as the next entry
    std::string text;
    if (!zt::ReadRegularFile(path, kMaxListFileBytes, text))
        return 0;
    // A line ends after CR LF, at a line feed that starts it, after 65535 bytes or at the end of the
    // file; its line end is then taken off (as the buffered reader of the list files always did).
    for (std::size_t at = 0; at < text.size();) {
        std::size_t n = 0;
        while (at + n < text.size() && n < kMaxLineBytes) {
            const char c = text[at + n++];
            // n already counts c, hence the minus two for the byte before it. "a\nb\r\n" gives one
            // entry that keeps its inner line feed, while "\r\n\nx" gives two empty entries and
            // then x.
            if (c == '\n' && (n == 1 || (n >= 2 && text[at + n - 2] == '\r')))
                break;
        }
        std::string line(text.data() + at, n);
        at += n;
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
        }
        line.resize(std::strlen(line.c_str()));   // a NUL ends the entry, as in a C string
        add(line);
    }
    return 1;
}

int ArgcArgv::saveFile(const char* path, zt::LinkRule rule, zt::SaveGroup* group) const
{
    if (!path)
        return 0;
    bool ok = ReplaceFileAtomically(group, path, 4096, rule, [this](FileBuff& out) {
        // entries and entry reach both halves of a DualArgv, where argc would stop at half of the
        // list. The first failed write ends the loop and its false goes back to
        // ReplaceFileAtomically.
        for (int i = 0; i < entries(); ++i)
            if (out.write(entry(i).data(), entry(i).size()) < 0 || out.write("\r\n", 2) < 0)
                return false;
        return true;
    });
    return ok ? 1 : 0;
}

int ArgcArgv::addFolderFiles(const char* pattern, unsigned attributeMask,
                             const std::function<bool(const char* name)>& filter)
{
    if (!pattern)
        return argc();
    std::string p = ToPosixPath(pattern);
    std::size_t slash = p.rfind('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
    std::string glob = slash == std::string::npos ? p : p.substr(slash + 1);
    if (glob == "*.*")
        glob = "*";   // every name, with or without a dot
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());   // listing order is not defined; keep lists stable
    for (const std::string& name : names) {
        if (::fnmatch(glob.c_str(), name.c_str(), FNM_CASEFOLD) != 0)
            continue;
        unsigned attr = GetFileAttributesOf(folder + "/" + name);
        // A mask of 0 takes everything but directories, and FILE_ATTRIBUTE_DIRECTORY alone takes
        // only directories.
        if ((attr & FILE_ATTRIBUTE_DIRECTORY) != (attributeMask & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        if (attributeMask != 0 && (attr & attributeMask) == 0)
            continue;
        if (filter && !filter(name.c_str()))
            continue;
        add(name);
    }
    return argc();
}

int ArgcArgv::split(const char* text, char quote, char separator, bool trim)
{
    clear();
    const char* p = text ? text : "";
    std::string token;
    for (;;) {
        getQuotedToken(token, p, quote, separator, trim);
        // Null or empty text still gives one empty entry, since a token is added before the end is
        // tested.
        add(token);
        if (trim)   // blanks between a closing quote and the separator belong to no token
            while (IsBlankOrTab(*p))
                ++p;
        if (*p == '\0')
            break;
        // A separator at the very end announces one more, empty token: with a comma, "a," gives a
        // and an empty entry. When no separator follows a closed quote, the next token starts
        // right there.
        if (*p == separator && *++p == '\0') {
            add("");
            break;
        }
    }
    return argc();
}

std::string ArgcArgv::join(int start, char quote, char separator) const
{
    std::string out;
    for (int i = std::max(start, 0); i < entries(); ++i) {
        if (i > std::max(start, 0))
            out += separator;
        quoteToken(out, entry(i), quote, separator, false);
    }
    return out;
}

// ---- DualArgv

const char* DualArgv::name(int i) const { return ArgcArgv::argv(2 * i); }

const char* DualArgv::value(int i) const
{
    if (!m_items.valid(2 * i + 1) || m_items[2 * i + 1].empty())
        return nullptr;
    return m_items[2 * i + 1].c_str();
}

// Moves the pairs out, sorts them by name alone and puts them back, so a value stays with its name
// and equal names keep their order. A last name without a value lies outside argc and stays where
// it is.
void DualArgv::sortPairs(int start, bool noCase)
{
    int pairs = argc();
    if (start < 0 || start + 1 >= pairs)
        return;
    std::vector<std::pair<std::string, std::string>> v;
    for (int i = start; i < pairs; ++i)
        v.emplace_back(std::move(m_items[2 * i]), std::move(m_items[2 * i + 1]));
    std::stable_sort(v.begin(), v.end(), [noCase](const auto& a, const auto& b) {
        return noCase ? LessNoCase(a.first, b.first) : a.first < b.first;
    });
    for (int i = start; i < pairs; ++i) {
        m_items[2 * i] = std::move(v[static_cast<std::size_t>(i - start)].first);
        m_items[2 * i + 1] = std::move(v[static_cast<std::size_t>(i - start)].second);
    }
}

void DualArgv::sort(int start) { sortPairs(start, false); }

void DualArgv::sortNoCase(int start) { sortPairs(start, true); }

void DualArgv::removePair(int i)
{
    if (i < 0 || i >= argc())
        return;
    // The value goes first: removing the name before it would shift the value down to 2 * i.
    m_items.remove(2 * i + 1);
    m_items.remove(2 * i);
}

void DualArgv::setName(int i, const char* text)
{
    if (i >= 0 && i < argc())
        m_items[2 * i] = text ? text : "";
}

int DualArgv::addPair(const char* name, const char* value)
{
    add(name);
    add(value);
    return argc();
}
