// CXMLData: the common base of the definition readers. Holds the path of one XML file and its
// document, loads it (reporting parse and validation errors to the output window), validates
// platform files against "pfd.xsd" from the program's Designer folder, and offers the small XPath
// readers every definition reader is built on: texts, attributes, and numbers, number lists and
// expressions below an element.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/xml/xmldoc.h"

using XmlNode = zt::xml::Node;

// Whole number as the C library's atoi reads it (leading white space, optional sign, digits up
// to the first other character; no digits give 0). Saturates instead of overflowing.
int XmlAtoi(std::string_view text);
// Real number as atof reads it, always in the C locale.
double XmlAtof(std::string_view text);
// A file name or path as written in a definition, with every backslash taken as "/".
std::string XmlFilePath(std::string text);

class CXMLData {
public:
    CXMLData();
    virtual ~CXMLData();
    CXMLData(const CXMLData&) = delete;
    CXMLData& operator=(const CXMLData&) = delete;

    // Loads and parses path with the reader's settings (and validates it against the schema it
    // names when validation is on). A failure writes one error line and empties m_path.
    bool mLoad(const std::string& path);
    // The same for a document already in memory, read as if it were the file at path (tests,
    // tools and fuzzing build readers this way).
    bool mLoadText(std::string_view text, const std::string& path);
    // A file read, and checked against the schema it names when asked, but not yet taken by a
    // reader: the part of a load that writes nothing and shares nothing but the schema cache it is
    // given (which compiles each schema once; documents are validated side by side), so independent
    // files can be prepared on several threads.
    struct Prepared {
        std::string path;
        std::unique_ptr<zt::xml::Document> doc;   // null when the file was refused
        zt::xml::ParseError error;                // why, then
    };
    static Prepared mPrepare(const std::string& path, bool validate, zt::xml::SchemaCache& schemas);
    // The schemas a run of files names, each found and got from the cache once for the run: a
    // library's files all name the same schema beside their folder. One per thread.
    class SchemaMemo {
    public:
        explicit SchemaMemo(zt::xml::SchemaCache& schemas) : m_schemas(schemas) {}

    private:
        friend class CXMLData;
        static constexpr std::size_t kMaxEntries = 64;
        struct Entry {
            std::string folder;                    // of the file that names it
            std::optional<std::string> reference;  // as written; none when no schema is named
            bool found = false;                    // the reference names a file beside the document
            std::string reason;                    // why not, then
            zt::xml::SchemaCache::Schema schema;   // null when it cannot be read or compiled
            zt::xml::ParseError error;             // why not, then
        };
        zt::xml::SchemaCache& m_schemas;
        std::vector<Entry> m_entries;
        // The thread that used the memo first (nothing locks its entries): true when it is this one.
        bool _mUsedByThisThreadOnly()
        {
            if (m_thread == std::thread::id())
                m_thread = std::this_thread::get_id();
            return m_thread == std::this_thread::get_id();
        }
        std::thread::id m_thread;
    };
    static Prepared mPrepare(const std::string& path, bool validate, SchemaMemo& schemas);
    // Takes a prepared file as mLoad does: a refused one writes its error line and empties m_path.
    bool mAdopt(Prepared prepared);
    // Loads a platform file and validates it against "pfd.xsd" of the Designer folder. Always
    // stores the path. Only an invalid document reaches the output window; a file that does not
    // parse, or a missing schema, is traced and the caller tells the user.
    bool mLoadAndValidate(const std::string& path);

    // Readers below the document; true when the value was found, outputs untouched on false.
    bool mGetText(std::string_view xpath, std::string& text) const;
    bool mGetAttribute(std::string_view xpath, std::string_view name, std::string& text) const;
    bool mGetChildText(XmlNode element, std::string_view xpath, std::string& text) const;
    bool mGetNodeText(XmlNode element, std::string& text) const;
    bool mGetNodeAttribute(XmlNode element, std::string_view name, std::string& text) const;

    // Number-or-expression: name below element holds the number; else name + "x" the expression.
    bool mGetChildInt(XmlNode element, std::string_view name, bool* isExpression, int* value,
                      std::string* expression) const;
    bool mGetChildDouble(XmlNode element, std::string_view name, bool* isExpression, double* value,
                         std::string* expression) const;
    // Number list or expression. With a list slot, a plain element gives a new list (braces removed,
    // split at " ,;\n\r\t"); an expression sets the slot to none.
    bool mGetChildIntList(XmlNode element, std::string_view name, bool* isExpression,
                          std::unique_ptr<std::vector<int>>* list, std::string* expression) const;
    bool mGetChildDoubleList(XmlNode element, std::string_view name, bool* isExpression,
                             std::unique_ptr<std::vector<double>>* list, std::string* expression) const;

    // Selection for the derived readers: false when there is no document or the XPath is bad.
    bool mSelectNodes(std::string_view xpath, std::vector<XmlNode>& nodes, XmlNode context = {}) const;
    XmlNode mSelectNode(std::string_view xpath, XmlNode context = {}) const;
    bool mHasDocument() const { return _m_pXMLDOM != nullptr; }
    // Counts the documents this reader has taken (each load, refused or not, starts a new one): what a
    // reader keeps from reading its document is good while this stays the same.
    std::uint64_t mGetDocumentGeneration() const { return m_documentGeneration; }

    // The folder that holds "pfd.xsd" (and the program's other shipped data), ending in "/".
    // Defaults to "Designer/" beside the running program; the system manager and tests set it.
    static std::string mGetDesignerFolder();
    static void mSetDesignerFolder(const std::string& folder);

    std::string m_path;   // the file last loaded; empty until a load succeeds

protected:
    // Settings of the next load, chosen by the derived readers.
    // Validate against the schema the document names (a local file beside it; see mLoad). On for
    // the base reader; the module reader follows the ValidateOnParse setting.
    bool m_validateOnParse = true;
    bool m_preserveWhiteSpace = false;   // else texts lose white space at both ends

    std::string _mText(XmlNode n) const;
    static void _mTrace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

    std::unique_ptr<zt::xml::Document> _m_pXMLDOM;

private:
    std::uint64_t m_documentGeneration = 0;
    static void _mCheckAgainstSchema(Prepared& p, bool validate, zt::xml::SchemaCache& schemas);
    static void _mCheckAgainstSchema(Prepared& p, bool validate, SchemaMemo& schemas);
    template <class Schemas>
    static Prepared _mPrepareWith(const std::string& path, bool validate, Schemas& schemas);
    bool _mValidateDocument(const std::string& schemaPath, bool platform);
    // loading: the path of the document, for schemas named relative to it.
    static bool _mFindModuleSchema(const zt::xml::Document& doc, const std::string& loading, std::string& schemaPath,
                                   std::string& reason);
    static bool _mFindModuleSchema(const std::optional<std::string>& reference, const std::string& loading,
                                   std::string& schemaPath, std::string& reason);
    static std::optional<std::string> _mSchemaReference(const zt::xml::Document& doc);
    void _mReportLoadError(const std::string& path, const zt::xml::ParseError& err) const;
};
