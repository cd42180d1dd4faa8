/*
 * Loads XML definitions into libxml2 documents, checks them against a schema and reads text,
 * attributes, numbers and lists from them by path. Module files are first prepared, which changes
 * no state of the reader and yields a document or an error, and then adopted, which installs the
 * document or reports the failure. Platform files take their own route, with the fixed schema
 * pfd.xsd from the designer folder. Queries made of plain element names walk the node tree
 * directly, and other paths go to XPath. The designer folder override is shared by all readers, so
 * it has to be set before a load that depends on it.
 */
#include "ztapp/definitions/xml/xmldata.h"

#include <unistd.h>

#include <cassert>
#include <cctype>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <locale.h>
#include <new>
#include <system_error>

#include <libxml/tree.h>

#include "platform/services/outputwnd.h"
#include "platform/services/strutil.h"
#include "platform/services/trace.h"

namespace fs = std::filesystem;

namespace {

// The schema attribute is looked up by this namespace, so the prefix a document binds to it does
// not matter.
constexpr const char* kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";

// An empty string means that no override is set. The reference lets the setter assign to the one
// static string.
std::string& DesignerFolderOverride()
{
    static std::string folder;
    return folder;
}

// The four characters XML counts as white space. Unlike isspace this does not depend on the locale
// and leaves out vertical tab and form feed.
bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string TrimXmlSpace(std::string s)
{
    // The two ends move towards each other and stop when they meet, so text of nothing but white
    // space gives an empty string.
    size_t b = 0, e = s.size();
    while (b < e && IsXmlSpace(s[b]))
        ++b;
    while (e > b && IsXmlSpace(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

template <typename T, typename Conv>
std::unique_ptr<std::vector<T>> SplitNumberList(std::string text, Conv conv)
{
    // Braces are dropped without ending a number, so "{1, 2;3}" gives 1, 2, 3 but "1}{2" gives 12.
    // Runs of separators add no entries because flush ignores an empty piece. Empty text gives an
    // empty list, not a null one.
    auto list = std::make_unique<std::vector<T>>();
    std::string piece;
    auto flush = [&] {
        if (!piece.empty())
            list->push_back(conv(piece));
        piece.clear();
    };
    for (char c : text) {
        if (c == '{' || c == '}')
            continue;
        if (c == ' ' || c == ',' || c == ';' || c == '\n' || c == '\r' || c == '\t')
            flush();
        else
            piece.push_back(c);
    }
    // The last number usually has no separator behind it and would be lost without this call.
    flush();
    return list;
}

}  // namespace

// Reads leading white space, one sign and digits, and stops at the first other character: "12px"
// gives 12, and "abc" or empty text gives 0. Values out of range end at INT_MIN or INT_MAX.
int XmlAtoi(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool neg = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        neg = text[i++] == '-';
    long long v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        // Capping after each digit keeps v from overflowing however long the digits run. The cap
        // is one above INT_MAX because 2147483648 is still valid behind a minus sign, where it
        // becomes INT_MIN.
        if (v > static_cast<long long>(INT_MAX) + 1)
            v = static_cast<long long>(INT_MAX) + 1;
    }
    if (neg)
        return v > INT_MAX ? INT_MIN : static_cast<int>(-v);
    return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

double XmlAtof(std::string_view text)
{
    // strtod follows the decimal point of the current locale, so under one with a decimal comma
    // "400.5" would read as 400. The "C" locale is created once and kept for the life of the
    // process.
    static locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    // strtod_l needs a terminating null, which a string_view does not promise.
    std::string s(text);
    return cLocale ? strtod_l(s.c_str(), nullptr, cLocale) : std::strtod(s.c_str(), nullptr);
}

std::string XmlFilePath(std::string text)
{
    for (char& c : text)
        if (c == '\\')
            c = '/';
    return text;
}

CXMLData::CXMLData() = default;
CXMLData::~CXMLData() = default;

// The override wins, then the Designer folder beside the executable, then a relative path if the
// link cannot be read. Each result ends with a slash, so callers append a file name directly.
std::string CXMLData::mGetDesignerFolder()
{
    if (!DesignerFolderOverride().empty())
        return DesignerFolderOverride();
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return "Designer/";
    return (exe.parent_path() / "Designer").string() + "/";
}

void CXMLData::mSetDesignerFolder(const std::string& folder)
{
    std::string f = folder;
    for (char& c : f)
        if (c == '\\')
            c = '/';
    // Empty text stays empty, since a slash added here would turn clearing the override into
    // setting it to the root folder.
    if (!f.empty() && f.back() != '/')
        f.push_back('/');
    DesignerFolderOverride() = f;
}

void CXMLData::_mTrace(const char* fmt, ...)
{
    // Longer messages are cut to 1023 characters, and vsnprintf still terminates them.
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    ZtTrace(buf);
}

void CXMLData::_mReportLoadError(const std::string& path, const zt::xml::ParseError& err) const
{
    // Without an output window the error goes unreported here, and the caller has just the return
    // value.
    if (g_pOutputWnd) {
        std::string line = zt::StrPrintf("Failed to validate <%s> At line: %d Reason: %s", path.c_str(), err.line,
                                         err.reason.c_str());
        g_pOutputWnd->AddMessage(zt::xml::StripLineBreaks(line), CRWStatusWnd::kError);
    }
}

// The schema a module file names: xsi:noNamespaceSchemaLocation, a file in the document's folder
// or its parent (module folders keep "../QMX.xsd" beside their XML folder). Files from module
// packs never steer us elsewhere: no URL, no absolute path, no deeper climbing. When the named
// file is missing there, the program's own schema of that name serves.
std::optional<std::string> CXMLData::_mSchemaReference(const zt::xml::Document& doc)
{
    return doc.Root().AttributeNs("noNamespaceSchemaLocation", kXsiNamespace);
}

bool CXMLData::_mFindModuleSchema(const zt::xml::Document& doc, const std::string& loading, std::string& schemaPath,
                                  std::string& reason)
{
    return _mFindModuleSchema(_mSchemaReference(doc), loading, schemaPath, reason);
}

// Returns true with schemaPath left as it was when the document names no schema, so callers test
// the path as well as the result. On false, reason holds the text for the user.
bool CXMLData::_mFindModuleSchema(const std::optional<std::string>& loc, const std::string& loading,
                                  std::string& schemaPath, std::string& reason)
{
    if (!loc)
        return true;   // no schema named: nothing to validate against
    std::string ref = TrimXmlSpace(*loc);
    for (char& c : ref)
        if (c == '\\')
            c = '/';
    std::string name = ref;
    bool parent = false;
    // One prefix at most is removed. "../QMX.xsd" becomes "QMX.xsd" with parent set, while
    // "../../QMX.xsd" leaves "../QMX.xsd", which the test for a slash below refuses.
    if (name.rfind("./", 0) == 0)
        name = name.substr(2);
    else if (name.rfind("../", 0) == 0) {
        name = name.substr(3);
        parent = true;
    }
    // The colon test turns away URLs and drive letters. The slash test covers absolute paths and
    // subfolders.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find(':') != std::string::npos) {
        reason = "The schema \"" + ref + "\" is not a file beside the document.";
        return false;
    }
    // For "mods/XML/a.xml" and "../QMX.xsd" the folder is "mods/XML", then "mods", and the
    // candidate is "mods/QMX.xsd".
    fs::path folder = fs::path(loading).parent_path();
    if (parent)
        folder = folder.parent_path();
    fs::path candidate = folder / name;
    // With an error code, a failed look at the disk counts as no such file instead of throwing.
    std::error_code ec;
    if (!fs::is_regular_file(candidate, ec)) {
        fs::path shipped = fs::path(mGetDesignerFolder()) / name;
        if (!fs::is_regular_file(shipped, ec)) {
            reason = "The schema \"" + ref + "\" cannot be found.";
            return false;
        }
        candidate = shipped;
    }
    schemaPath = candidate.string();
    return true;
}

// A definition too large for the memory left is a failed load with its error line, never an
// exception out of the reader.
template <class Schemas>
CXMLData::Prepared CXMLData::_mPrepareWith(const std::string& path, bool validate, Schemas& schemas)
{
    // The type of schemas selects the check: a cache resolves the schema reference for each file,
    // a memo remembers earlier answers. Errors travel in the result and are not reported here.
    Prepared p;
    p.path = path;
    try {
        p.doc = zt::xml::Document::Load(path, &p.error);
        _mCheckAgainstSchema(p, validate, schemas);
    } catch (const std::bad_alloc&) {
        // Memory can also run out during validation, after the document was loaded. Dropping it
        // matters because mAdopt judges success by the document alone.
        p.doc.reset();
        p.error = {0, "Out of memory."};
    }
    return p;
}

CXMLData::Prepared CXMLData::mPrepare(const std::string& path, bool validate, zt::xml::SchemaCache& schemas)
{
    return _mPrepareWith(path, validate, schemas);
}

CXMLData::Prepared CXMLData::mPrepare(const std::string& path, bool validate, SchemaMemo& schemas)
{
    return _mPrepareWith(path, validate, schemas);
}

bool CXMLData::mLoad(const std::string& path)
{
    return mAdopt(mPrepare(path, m_validateOnParse, zt::xml::SchemaCache::Global()));
}

// The text comes from memory, but path still counts: the schema reference is resolved against its
// folder, and a load error names it.
bool CXMLData::mLoadText(std::string_view text, const std::string& path)
{
    Prepared p;
    p.path = path;
    try {
        p.doc = zt::xml::Document::Parse(text, &p.error, path);
        _mCheckAgainstSchema(p, m_validateOnParse, zt::xml::SchemaCache::Global());
    } catch (const std::bad_alloc&) {
        p.doc.reset();
        p.error = {0, "Out of memory."};
    }
    return mAdopt(std::move(p));
}

void CXMLData::_mCheckAgainstSchema(Prepared& p, bool validate, zt::xml::SchemaCache& schemas)
{
    // A document that failed to load keeps its parse error, which the checks below would otherwise
    // replace.
    if (!p.doc || !validate)
        return;
    std::string schema, reason;
    bool ok = _mFindModuleSchema(*p.doc, p.path, schema, reason);
    // An accepted reference with an empty schema path means that none was named, and the document
    // stands without validation.
    if (ok && !schema.empty())
        ok = schemas.Validate(*p.doc, schema, &p.error);
    else if (!ok)
        p.error = {0, reason};
    // A null document is the sign of failure, so one that breaks its schema must not remain in the
    // result.
    if (!ok)
        p.doc.reset();
}

// As above, with what the schema reference resolves to kept for the next file of the same folder
// that names the same schema: the same lines for the same faults, without a look at the disk each.
void CXMLData::_mCheckAgainstSchema(Prepared& p, bool validate, SchemaMemo& memo)
{
    if (!p.doc || !validate)
        return;
    assert(memo._mUsedByThisThreadOnly() && "a schema memo is used by one thread");
    std::optional<std::string> reference = _mSchemaReference(*p.doc);
    // The folder is part of the key because the same "../QMX.xsd" means different files for
    // documents in different folders.
    std::string folder = fs::path(p.path).parent_path().string();
    const SchemaMemo::Entry* entry = nullptr;
    // Files of one folder mostly come together: the latest entries first.
    for (auto e = memo.m_entries.rbegin(); e != memo.m_entries.rend() && !entry; ++e)
        if (e->reference == reference && e->folder == folder)
            entry = &*e;
    if (!entry) {
        // A full memo is emptied as a whole, which bounds its size. Entries still needed are built
        // again at their next use.
        if (memo.m_entries.size() >= SchemaMemo::kMaxEntries)
            memo.m_entries.clear();
        SchemaMemo::Entry e;
        e.folder = std::move(folder);
        e.reference = std::move(reference);
        std::string schemaPath;
        // Failed searches are remembered too, so further files of the folder get the same reason
        // without a new search.
        e.found = _mFindModuleSchema(e.reference, p.path, schemaPath, e.reason);
        if (e.found && !schemaPath.empty())
            e.schema = memo.m_schemas.Get(schemaPath, &e.error);
        else if (e.found)
            e.error = {};   // nothing to validate against
        memo.m_entries.push_back(std::move(e));
        // Taken after push_back, since adding an entry may move the others in memory.
        entry = &memo.m_entries.back();
    }
    bool ok = true;
    // Four outcomes: the reference could not be resolved, the document is validated, the named
    // schema could not be used, or no schema was named and the document passes as it is.
    if (!entry->found) {
        ok = false;
        p.error = {0, entry->reason};
    } else if (entry->schema) {
        ok = zt::xml::SchemaCache::Validate(*p.doc, entry->schema, &p.error);
    } else if (entry->reference) {
        ok = false;   // the schema cannot be read or compiled
        p.error = entry->error;
    }
    if (!ok)
        p.doc.reset();
}

bool CXMLData::mAdopt(Prepared prepared)
{
    // Counted on failure as well, because the former document is given up either way.
    ++m_documentGeneration;
    if (!prepared.doc) {
        _mReportLoadError(prepared.path, prepared.error);
        _m_pXMLDOM.reset();
        m_path.clear();
        return false;
    }
    _m_pXMLDOM = std::move(prepared.doc);
    m_path = prepared.path;
    return true;
}

// The platform flag decides whether a failure also reaches the output window. The trace gets it in
// both cases.
bool CXMLData::_mValidateDocument(const std::string& schemaPath, bool platform)
{
    if (!_m_pXMLDOM) {
        _mTrace("Can't validate document.\tInvalid\tDOM\n");
        return false;
    }
    _mTrace("Validating DOM...\n");
    zt::xml::ParseError err;
    if (zt::xml::SchemaCache::Global().Validate(*_m_pXMLDOM, schemaPath, &err))
        return true;
    _mTrace("\tXMLDoc\tis not valid because\n%s\n", err.reason.c_str());
    if (platform && g_pOutputWnd) {
        std::string line = zt::StrPrintf("Failed to validate platform file: Reason: %s", err.reason.c_str());
        g_pOutputWnd->AddMessage(zt::xml::StripLineBreaks(line), CRWStatusWnd::kError);
    }
    return false;
}

bool CXMLData::mLoadAndValidate(const std::string& path)
{
    std::string schemaPath = mGetDesignerFolder() + "pfd.xsd";
    // Both settings outlast this call: later loads through this reader skip the schema check, and
    // texts keep their surrounding white space.
    m_validateOnParse = false;
    m_preserveWhiteSpace = true;
    bool ok = false;
    zt::xml::ParseError err;
    ++m_documentGeneration;
    _m_pXMLDOM = zt::xml::Document::Load(path, &err);
    if (!_m_pXMLDOM) {
        _mTrace("%s\t%s\n", "Failed to load DOM from xml file", err.reason.c_str());
    } else {
        // This copy of the schema is not used further. Loading it here lets the trace tell an
        // unreadable schema from a document that breaks it.
        auto xsd = zt::xml::Document::Load(schemaPath, &err);
        if (!xsd) {
            _mTrace("%s\t%s\n", "Failed to load DOM from xsd", err.reason.c_str());
        } else {
            ok = _mValidateDocument(schemaPath, true);
        }
    }
    // Set whatever the outcome, and a document that fails validation stays in place, unlike in
    // mAdopt. Callers have to go by the return value, not by the presence of a path or document.
    m_path = path;
    return ok;
}

std::string CXMLData::_mText(XmlNode n) const
{
    std::string t = n.Text();
    return m_preserveWhiteSpace ? t : TrimXmlSpace(std::move(t));
}

namespace {

// Whether an XPath is a relative path of bare element names ("min", "float/min"): each step selects
// the children of that name that are in no namespace.
bool IsNamePath(std::string_view xpath)
{
    // ASCII only (what the program's paths use), without a call into the locale for each character.
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // True where a new step must begin, which refuses an empty path, "/a", "a//b", "a/" and names
    // starting with a digit. Wildcards, attributes and predicates fail on their characters.
    bool stepStart = true;
    for (char c : xpath) {
        if (c == '/') {
            if (stepStart)
                return false;
            stepStart = true;
        } else if (letter(c) || (!stepStart && (digit(c) || c == '-' || c == '.'))) {
            stepStart = false;
        } else {
            return false;
        }
    }
    return !stepStart;
}

bool IsNamed(const xmlNode* n, std::string_view name)
{
    // An unprefixed name in XPath 1.0 matches elements without a namespace, so any namespace rules
    // the element out.
    if (n->type != XML_ELEMENT_NODE || n->ns != nullptr || n->name == nullptr)
        return false;
    const char* own = reinterpret_cast<const char*>(n->name);
    // The view has no terminator, so the compare covers its length and then requires the element
    // name to end there: "min" must not match "minimum". The name must not be empty, as its first
    // character is read as a quick test.
    return own[0] == name[0] && std::strncmp(own, name.data(), name.size()) == 0 && own[name.size()] == '\0';
}

// Hands visit, in document order, each element a name path selects below parent, until visit answers
// true (then true).
template <class Visit>
bool VisitByNamePath(xmlNode* parent, std::string_view path, const Visit& visit)
{
    // Each level of recursion handles one step: for "float/min" the children named float are
    // entered and their children named min are visited. A true from visit ends the search on all
    // levels at once.
    const size_t slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    for (xmlNode* c = parent->children; c; c = c->next) {
        if (IsNamed(c, name) &&
            (slash == std::string_view::npos ? visit(c) : VisitByNamePath(c, path.substr(slash + 1), visit)))
            return true;
    }
    return false;
}

// The elements of that name anywhere below top, up to two (enough to know there is more than one).
int FindUpToTwo(xmlNode* top, std::string_view name, xmlNode* found[2])
{
    int count = 0;
    // The limit in the condition also keeps writes within the two slots of found.
    for (xmlNode* n = top->children; n && count < 2; n = zt::xml::NextBelow(n, top))
        if (IsNamed(n, name))
            found[count++] = n;
    return count;
}

// Where a path of plain element names is walked from, so that the walk selects what XPath selects:
// "a/b" below an element context or from the document, and "//a/b" from the one element a of the
// document. The nodes are those the rest selects below from, or from itself when rest is empty;
// from null: nothing matches. False when XPath must decide (any other path, or more than one a).
bool NamePathStart(const zt::xml::Document& document, std::string_view xpath, XmlNode context, xmlNode*& from,
                   std::string_view& rest)
{
    // libxml2 lets a document be handled as a node, since both structures begin with the same
    // common fields.
    xmlNode* docNode = reinterpret_cast<xmlNode*>(document.Raw());
    if (!docNode)
        return false;
    if (xpath.size() > 2 && xpath[0] == '/' && xpath[1] == '/' && IsNamePath(xpath.substr(2))) {
        const std::string_view path = xpath.substr(2);
        const size_t slash = path.find('/');
        const std::string_view first = path.substr(0, slash);
        xmlNode* root = document.Root().Raw();
        // Spares the scan of the whole tree in the common case where the path starts at the root
        // element.
        if (root && IsNamed(root, first) && !document.RootNameRecurs()) {
            from = root;   // the one element of that name
        } else {
            xmlNode* found[2] = {nullptr, nullptr};
            // A walk from a single start would miss the matches below the second element.
            if (FindUpToTwo(docNode, first, found) > 1)
                return false;
            from = found[0];
        }
        // "//root/apm/name" starts at root with "apm/name" left over. For "//root" nothing is
        // left, and the start itself is the match.
        rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        return true;
    }
    if (!IsNamePath(xpath))
        return false;
    // Without a context the walk starts above the root element, so the first step has to name the
    // root.
    from = context ? context.Raw() : docNode;
    rest = xpath;
    return from == docNode || from->type == XML_ELEMENT_NODE;
}

}  // namespace

// The program reads definitions mostly by plain element names ("a/b" below an element,
// "root/apm/name", "//root/apm/usesModule"), thousands of times per library scan and tens of
// thousands in a large definition: these are walked directly, with the result XPath gives.
bool CXMLData::mSelectNodes(std::string_view xpath, std::vector<XmlNode>& nodes, XmlNode context) const
{
    // Matches are added to what nodes already holds. On the direct walk, finding nothing still
    // returns true.
    if (!_m_pXMLDOM)
        return false;
    xmlNode* from = nullptr;
    std::string_view rest;
    if (!NamePathStart(*_m_pXMLDOM, xpath, context, from, rest))
        return _m_pXMLDOM->SelectAll(xpath, nodes, context);
    if (from && rest.empty())
        nodes.emplace_back(from);
    else if (from)
        VisitByNamePath(from, rest, [&](xmlNode* n) {
            nodes.emplace_back(n);
            // Answering false keeps the walk going, so that all matches are collected.
            return false;
        });
    return true;
}

XmlNode CXMLData::mSelectNode(std::string_view xpath, XmlNode context) const
{
    if (!_m_pXMLDOM)
        return XmlNode();
    xmlNode* from = nullptr;
    std::string_view rest;
    if (!NamePathStart(*_m_pXMLDOM, xpath, context, from, rest))
        return _m_pXMLDOM->SelectOne(xpath, context);
    // Covers two cases: no match, where from is null, and a path that ends at the start element.
    if (!from || rest.empty())
        return XmlNode(from);
    xmlNode* first = nullptr;
    VisitByNamePath(from, rest, [&](xmlNode* n) {
        first = n;
        return true;
    });
    return XmlNode(first);
}

// An element that is present but has no text counts as a failure and leaves the caller's text
// unchanged, so a preset value survives.
bool CXMLData::mGetText(std::string_view xpath, std::string& text) const
{
    XmlNode n = mSelectNode(xpath);
    if (!n || !n.HasText())
        return false;
    text = _mText(n);
    return true;
}

bool CXMLData::mGetAttribute(std::string_view xpath, std::string_view name, std::string& text) const
{
    auto v = mSelectNode(xpath).Attribute(name);
    if (!v)
        return false;
    text = *v;
    return true;
}

// Differs from mGetText in that an empty element succeeds with empty text. The number and list
// getters below build on this.
bool CXMLData::mGetChildText(XmlNode element, std::string_view xpath, std::string& text) const
{
    if (!element)
        return false;
    XmlNode n = mSelectNode(xpath, element);
    if (!n)
        return false;
    text = _mText(n);
    return true;
}

bool CXMLData::mGetNodeText(XmlNode element, std::string& text) const
{
    if (!element)
        return false;
    text = _mText(element);
    return true;
}

bool CXMLData::mGetNodeAttribute(XmlNode element, std::string_view name, std::string& text) const
{
    if (!element.HasAttributes())
        return false;
    auto v = element.Attribute(name);
    if (!v)
        return false;
    // Written just when the attribute exists, so a caller can preset its default.
    text = *v;
    return true;
}

namespace {

template <typename T, typename Conv>
bool GetChildNumber(const CXMLData& data, XmlNode element, std::string_view name, bool* isExpression, T* value,
                    std::string* expression, Conv conv)
{
    // A value is stored either under its name or, as an expression, under the name with "x" added:
    // "min" holds a number, "minx" a formula. The plain element wins if both exist. Each output
    // pointer may be null, and nothing is written when neither element is found.
    if (!element)
        return false;
    std::string text;
    if (data.mGetChildText(element, name, text)) {
        if (isExpression)
            *isExpression = false;
        // An empty plain element counts as found, and both converters turn its text into 0.
        if (value)
            *value = conv(text);
        if (expression)
            expression->clear();
        return true;
    }
    if (data.mGetChildText(element, std::string(name) + "x", text)) {
        if (isExpression)
            *isExpression = true;
        // The zero is a filler. Callers have to look at isExpression before using the value.
        if (value)
            *value = T{};
        if (expression)
            *expression = text;
        return true;
    }
    return false;
}

template <typename T, typename Conv>
bool GetChildList(const CXMLData& data, XmlNode element, std::string_view name, bool* isExpression,
                  std::unique_ptr<std::vector<T>>* list, std::string* expression, Conv conv)
{
    if (!element)
        return false;
    std::string text;
    if (data.mGetChildText(element, name, text)) {
        // An empty plain element gives an empty list, while an expression resets the list to null,
        // so the caller must test the pointer before using it.
        if (list)
            *list = SplitNumberList<T>(text, conv);
        if (isExpression)
            *isExpression = false;
        if (expression)
            expression->clear();
        return true;
    }
    if (data.mGetChildText(element, std::string(name) + "x", text)) {
        if (isExpression)
            *isExpression = true;
        if (list)
            list->reset();
        if (expression)
            *expression = text;
        return true;
    }
    return false;
}

}  // namespace

// Whole numbers end at the decimal point, so "12.7" gives 12.
bool CXMLData::mGetChildInt(XmlNode element, std::string_view name, bool* isExpression, int* value,
                            std::string* expression) const
{
    return GetChildNumber(*this, element, name, isExpression, value, expression,
                          [](const std::string& s) { return XmlAtoi(s); });
}

bool CXMLData::mGetChildDouble(XmlNode element, std::string_view name, bool* isExpression, double* value,
                               std::string* expression) const
{
    return GetChildNumber(*this, element, name, isExpression, value, expression,
                          [](const std::string& s) { return XmlAtof(s); });
}

bool CXMLData::mGetChildIntList(XmlNode element, std::string_view name, bool* isExpression,
                                std::unique_ptr<std::vector<int>>* list, std::string* expression) const
{
    return GetChildList(*this, element, name, isExpression, list, expression,
                        [](const std::string& s) { return XmlAtoi(s); });
}

// A piece that is no number still takes its place as 0: "1.5, n, 2" gives 1.5, 0, 2, so the
// positions of the others hold.
bool CXMLData::mGetChildDoubleList(XmlNode element, std::string_view name, bool* isExpression,
                                   std::unique_ptr<std::vector<double>>* list, std::string* expression) const
{
    return GetChildList(*this, element, name, isExpression, list, expression,
                        [](const std::string& s) { return XmlAtof(s); });
}
