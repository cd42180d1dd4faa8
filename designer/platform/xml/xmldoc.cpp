#include "platform/xml/xmldoc.h"

#include <libxml/entities.h>
#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/SAX2.h>
#include <libxml/tree.h>
#include <libxml/uri.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "platform/services/fileio.h"
#include "platform/services/freedmemory.h"

namespace zt::xml {

namespace {

// Loads of external resources are refused everywhere except while a schema is being compiled,
// and then only of local files in that schema's own folder (xs:include / xs:import of its parts).
thread_local const std::filesystem::path* t_allowedFolder = nullptr;

bool IsInAllowedFolder(const char* url)
{
    if (!url || !t_allowedFolder)
        return false;
    std::string_view u(url);
    if (u.rfind("file://", 0) == 0)
        u.remove_prefix(7);
    if (u.find("://") != std::string_view::npos || u.rfind("http:", 0) == 0 || u.rfind("ftp:", 0) == 0)
        return false;
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(u), ec).lexically_normal();
    if (ec)
        return false;
    auto rel = p.lexically_relative(*t_allowedFolder);
    return !rel.empty() && *rel.begin() != "..";
}

// A schema's part is read by the shared reader like every other file: a FIFO or a device named by
// an xs:include is refused, never waited on.
xmlParserInputPtr GuardedLoader(const char* url, const char*, xmlParserCtxtPtr ctxt)
{
    if (!IsInAllowedFolder(url))
        return nullptr;
    std::string_view path(url);
    if (path.rfind("file://", 0) == 0)
        path.remove_prefix(7);
    std::string text;
    if (!zt::ReadRegularFile(std::string(path), kMaxDocumentBytes, text))
        return nullptr;
    xmlParserInputBufferPtr buffer =
        xmlParserInputBufferCreateMem(text.data(), static_cast<int>(text.size()), XML_CHAR_ENCODING_NONE);
    if (!buffer)
        return nullptr;
    xmlParserInputPtr input = xmlNewIOInputStream(ctxt, buffer, XML_CHAR_ENCODING_NONE);
    if (!input) {
        xmlFreeParserInputBuffer(buffer);
        return nullptr;
    }
    // Its own parts are found relative to it.
    input->filename = reinterpret_cast<const char*>(xmlCanonicPath(reinterpret_cast<const xmlChar*>(url)));
    return input;
}

void SilentGeneric(void*, const char*, ...) {}
void SilentStructured(void*, xmlErrorPtr) {}

void InitLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(GuardedLoader);
        // libxml2 would otherwise print its own diagnostics on stderr; ours go through ParseError.
        xmlSetGenericErrorFunc(nullptr, SilentGeneric);
        xmlSetStructuredErrorFunc(nullptr, SilentStructured);
        // The same for every thread started later (these handlers are the library's per thread).
        xmlThrDefSetGenericErrorFunc(nullptr, SilentGeneric);
        xmlThrDefSetStructuredErrorFunc(nullptr, SilentStructured);
    });
}

// A document keeps its names to itself (NODICT) rather than sharing the parser's dictionary: it may
// be read and freed on any thread while the thread that parsed it parses the next one, and the
// library counts a shared dictionary's users under one lock of the whole process.
constexpr int kParseOptions =
    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_BIG_LINES | XML_PARSE_NODICT;

std::string ErrorText(const xmlError* e, const char* fallback)
{
    if (e && e->message && *e->message)
        return e->message;
    return fallback;
}

struct AllowLoadsFrom {
    const std::filesystem::path* prev;
    explicit AllowLoadsFrom(const std::filesystem::path* folder) : prev(t_allowedFolder) { t_allowedFolder = folder; }
    ~AllowLoadsFrom() { t_allowedFolder = prev; }
};

// Compiled XPath expressions, shared by every document. The program uses a small fixed set of
// paths; the bound keeps a caller that builds paths from data from growing it without end.
class XPathCache {
public:
    ~XPathCache()
    {
        for (auto& [k, v] : m_map)
            xmlXPathFreeCompExpr(v);
    }
    // Returns a compiled expression; owned by the cache unless *owned is set.
    xmlXPathCompExprPtr Get(std::string_view xpath, bool* owned)
    {
        std::lock_guard lock(m_mutex);
        std::string key(xpath);
        *owned = false;
        if (auto it = m_map.find(key); it != m_map.end())
            return it->second;
        xmlXPathCompExprPtr comp = xmlXPathCompile(reinterpret_cast<const xmlChar*>(key.c_str()));
        if (!comp)
            return nullptr;
        if (m_map.size() >= 4096) {
            *owned = true;
            return comp;
        }
        m_map.emplace(std::move(key), comp);
        return comp;
    }

private:
    std::mutex m_mutex;
    std::unordered_map<std::string, xmlXPathCompExprPtr> m_map;
};

XPathCache& GlobalXPathCache()
{
    static XPathCache cache;
    return cache;
}

std::string XmlString(const xmlChar* s) { return s ? std::string(reinterpret_cast<const char*>(s)) : std::string(); }

std::string QualifiedName(const xmlNode* n)
{
    std::string name = XmlString(n->name);
    if (n->ns && n->ns->prefix)
        return XmlString(n->ns->prefix) + ":" + name;
    return name;
}

}  // namespace

std::string StripLineBreaks(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n')
            out.push_back(c);
    return out;
}

// ---- Node ----

std::string Node::Name() const { return m_node ? XmlString(m_node->name) : std::string(); }

bool Node::IsElement() const { return m_node && m_node->type == XML_ELEMENT_NODE; }

bool Node::HasText() const
{
    if (!m_node)
        return false;
    switch (m_node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
        return true;
    default:
        return false;
    }
}

namespace {

// The text of a node and its descendants, as the DOM's text property gives it, without ever
// expanding an entity (documents that declare entities are refused at load; a reference to an
// undeclared one has no text) and never longer than a document may be.
std::string CollectText(const xmlNode* node)
{
    std::string out;
    auto append = [&out](const xmlChar* s) {
        if (!s)
            return;
        const std::size_t n = std::strlen(reinterpret_cast<const char*>(s));
        out.append(reinterpret_cast<const char*>(s), std::min(n, kMaxDocumentBytes - out.size()));
    };
    auto own = [&](const xmlNode* n) {
        switch (n->type) {
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            append(n->content);
            break;
        case XML_ENTITY_REF_NODE: {
            const auto* e = reinterpret_cast<const xmlEntity*>(n->children);
            if (e && e->type == XML_ENTITY_DECL && e->etype == XML_INTERNAL_PREDEFINED_ENTITY)
                append(e->content);
            break;
        }
        default:
            break;
        }
    };
    try {
        if (node->type == XML_COMMENT_NODE || node->type == XML_PI_NODE) {
            append(node->content);
            return out;
        }
        if (node->type != XML_ELEMENT_NODE && node->type != XML_ATTRIBUTE_NODE) {
            own(node);
            return out;
        }
        const xmlNode* n = node->children;
        while (n && out.size() < kMaxDocumentBytes) {
            own(n);
            if (n->type == XML_ELEMENT_NODE && n->children) {
                n = n->children;
                continue;
            }
            while (n != node && !n->next)
                n = n->parent;
            if (n == node)
                break;
            n = n->next;
        }
    } catch (const std::bad_alloc&) {
        out.clear();
    }
    return out;
}

}  // namespace

std::string Node::Text() const
{
    if (!m_node)
        return {};
    return CollectText(m_node);
}

bool Node::HasAttributes() const { return IsElement() && m_node->properties != nullptr; }

std::optional<std::string> Node::Attribute(std::string_view name) const
{
    if (!IsElement())
        return std::nullopt;
    for (xmlAttr* a = m_node->properties; a; a = a->next) {
        if (QualifiedName(reinterpret_cast<xmlNode*>(a)) == name)
            return CollectText(reinterpret_cast<xmlNode*>(a));
    }
    return std::nullopt;
}

std::optional<std::string> Node::AttributeNs(std::string_view localName, std::string_view nsUri) const
{
    if (!IsElement())
        return std::nullopt;
    std::string ln(localName), ns(nsUri);
    xmlAttr* a = xmlHasNsProp(m_node, reinterpret_cast<const xmlChar*>(ln.c_str()),
                              reinterpret_cast<const xmlChar*>(ns.c_str()));
    if (!a || a->type != XML_ATTRIBUTE_NODE)
        return std::nullopt;
    return CollectText(reinterpret_cast<xmlNode*>(a));
}

Node Node::FirstChild(std::string_view name) const
{
    if (!m_node)
        return {};
    for (xmlNode* c = m_node->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && XmlString(c->name) == name)
            return Node(c);
    return {};
}

int Node::Line() const { return m_node ? static_cast<int>(xmlGetLineNo(m_node)) : 0; }

// ---- Document ----

struct Document::XPathState {
    xmlXPathContextPtr ctx = nullptr;
    ~XPathState()
    {
        if (ctx)
            xmlXPathFreeContext(ctx);
    }
};

Document::Document(_xmlDoc* doc, std::string path) : m_doc(doc), m_path(std::move(path)) {}

Document::~Document()
{
    m_xpath.reset();
    if (m_doc)
        xmlFreeDoc(m_doc);
    // A large tree is many small blocks: the program's heap policy may hand them back.
    if (m_large)
        zt::NoteFreedMemory(zt::FreedMemory::largeDocument);
}

std::unique_ptr<Document> Document::Load(const std::string& path, ParseError* error)
{
    std::string text;
    zt::ReadFault fault = zt::ReadFault::none;
    if (!zt::ReadRegularFile(path, kMaxDocumentBytes, text, &fault)) {
        if (error) {
            error->line = 0;
            switch (fault) {
            case zt::ReadFault::notRegular: error->reason = "The file is not a regular file."; break;
            case zt::ReadFault::tooLarge: error->reason = "The document is too large."; break;
            case zt::ReadFault::cannotRead: error->reason = "The file cannot be read."; break;
            default: error->reason = "The file cannot be opened."; break;
            }
        }
        return nullptr;
    }
    return Parse(text, error, path);
}

namespace {

// Entities other than the five predefined ones are refused where they are declared: a document
// the program reads never needs them, and one entity referenced a great many times would expand
// into gigabytes when its text is read.
struct ParseState {
    ParseError first;
    ParseError refused;
};

// The first error of a parse is the one that explains it; later ones are consequences.
void KeepFirstParseError(void* ctx, xmlErrorPtr e)
{
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    auto* state = ctxt ? static_cast<ParseState*>(ctxt->_private) : nullptr;
    ParseError* first = state ? &state->first : nullptr;
    if (first && first->reason.empty() && e && e->level >= XML_ERR_ERROR) {
        first->line = e->line;
        first->reason = ErrorText(e, "The document is not well-formed.");
    }
}

bool IsPredefinedEntity(const xmlChar* name)
{
    static const char* const kNames[] = {"lt", "gt", "amp", "apos", "quot"};
    for (const char* n : kNames)
        if (name && std::strcmp(reinterpret_cast<const char*>(name), n) == 0)
            return true;
    return false;
}

void RefuseDeclaration(xmlParserCtxtPtr ctxt, const xmlChar* name)
{
    auto* state = static_cast<ParseState*>(ctxt->_private);
    if (state->refused.reason.empty()) {
        state->refused.line = ctxt->input ? ctxt->input->line : 0;
        state->refused.reason = "The document declares the entity \"" + XmlString(name) +
                                "\"; entity declarations are not supported.";
    }
    xmlStopParser(ctxt);
}

void GuardedEntityDecl(void* ctx, const xmlChar* name, int type, const xmlChar* publicId, const xmlChar* systemId,
                       xmlChar* content)
{
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    if (type == XML_INTERNAL_GENERAL_ENTITY && IsPredefinedEntity(name))
        xmlSAX2EntityDecl(ctx, name, type, publicId, systemId, content);
    else
        RefuseDeclaration(ctxt, name);
}

void GuardedUnparsedEntityDecl(void* ctx, const xmlChar* name, const xmlChar*, const xmlChar*, const xmlChar*)
{
    RefuseDeclaration(static_cast<xmlParserCtxtPtr>(ctx), name);
}

constexpr std::size_t kLargeDocumentBytes = std::size_t(4) << 20;

// At least the number of elements the text holds: every "<" that opens a tag and does not close one
// (the odd "<" inside a comment or a CDATA section counts too).
std::size_t CountElementStarts(std::string_view text, std::size_t stopAfter)
{
    std::size_t count = 0;
    for (const char* p = text.data(), *end = p + text.size();
         (p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)))) != nullptr;) {
        ++p;
        if (p < end && *p != '/' && *p != '!' && *p != '?' && ++count > stopAfter)
            break;
    }
    return count;
}

// Each thread parses with a context of its own, reset for every document: a new context costs a
// dictionary and buffers, and libxml2 takes a lock of the whole process to create and free each
// dictionary. The context's dictionary keeps only names; it is renewed once it has gathered many,
// or after a large document.
struct ThreadParser {
    static constexpr std::size_t kMaxNames = 8192;
    xmlParserCtxtPtr ctxt = nullptr;
    bool busy = false;
    ~ThreadParser()
    {
        if (ctxt)
            xmlFreeParserCtxt(ctxt);
    }
    // The context of one parse: the thread's own, or a fresh one should a parse start while the
    // thread's is in use.
    struct Use {
        ThreadParser& owner;
        xmlParserCtxtPtr ctxt = nullptr;
        bool own = false;
        explicit Use(ThreadParser& p) : owner(p)
        {
            if (!owner.busy) {
                if (!owner.ctxt)
                    owner.ctxt = xmlNewParserCtxt();
                if (owner.ctxt) {
                    owner.busy = true;
                    own = true;
                    ctxt = owner.ctxt;
                    return;
                }
            }
            ctxt = xmlNewParserCtxt();
        }
        // Hands the document back; its tree no longer needs the context.
        void Done(bool large)
        {
            if (!ctxt)
                return;
            if (!own) {
                xmlFreeParserCtxt(ctxt);
            } else {
                if (large || !ctxt->dict || static_cast<std::size_t>(xmlDictSize(ctxt->dict)) > kMaxNames) {
                    xmlFreeParserCtxt(ctxt);
                    owner.ctxt = nullptr;
                }
                owner.busy = false;
            }
            ctxt = nullptr;
        }
        ~Use() { Done(false); }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
    };
};

thread_local ThreadParser t_parser;

// Whether an element below top has top's local name.
bool NameRecursBelow(const xmlNode* top)
{
    if (!top || !top->name)
        return false;
    const xmlChar* name = top->name;
    for (const xmlNode* n = top->children; n; n = NextBelow(n, top))
        if (n->type == XML_ELEMENT_NODE && n->name && std::strcmp(reinterpret_cast<const char*>(n->name),
                                                                  reinterpret_cast<const char*>(name)) == 0)
            return true;
    return false;
}

}  // namespace

xmlNode* NextBelow(const xmlNode* n, const xmlNode* top)
{
    if (n->type == XML_ELEMENT_NODE && n->children)
        return n->children;
    while (n != top && !n->next)
        n = n->parent;
    return n == top ? nullptr : n->next;
}

std::unique_ptr<Document> Document::Parse(std::string_view text, ParseError* error, const std::string& baseUrl)
{
    InitLibrary();
    if (text.size() > kMaxDocumentBytes) {
        if (error)
            *error = {0, "The document is too large."};
        return nullptr;
    }
    if (CountElementStarts(text, kMaxDocumentElements) > kMaxDocumentElements) {
        if (error)
            *error = {0, "The document has more than " + std::to_string(kMaxDocumentElements) + " elements."};
        return nullptr;
    }
    ThreadParser& parser = t_parser;
    ThreadParser::Use use(parser);
    xmlParserCtxtPtr ctxt = use.ctxt;
    if (!ctxt) {
        if (error)
            *error = {0, "Out of memory."};
        return nullptr;
    }
    ParseState state;
    ctxt->_private = &state;
    ctxt->sax->serror = KeepFirstParseError;
    ctxt->sax->entityDecl = GuardedEntityDecl;
    ctxt->sax->unparsedEntityDecl = GuardedUnparsedEntityDecl;
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()),
                                      baseUrl.empty() ? nullptr : baseUrl.c_str(), nullptr, kParseOptions);
    ctxt->_private = nullptr;
    if (!doc || !ctxt->wellFormed || !state.refused.reason.empty()) {
        if (error) {
            const xmlError* e = xmlCtxtGetLastError(ctxt);
            if (!state.refused.reason.empty())
                *error = state.refused;
            else if (!state.first.reason.empty())
                *error = state.first;
            else
                *error = {e ? e->line : 0, ErrorText(e, "The document is not well-formed.")};
        }
        if (doc)
            xmlFreeDoc(doc);
        use.Done(text.size() >= kLargeDocumentBytes);
        if (text.size() >= kLargeDocumentBytes)
            zt::NoteFreedMemory(zt::FreedMemory::largeDocument);
        return nullptr;
    }
    use.Done(text.size() >= kLargeDocumentBytes);
    std::unique_ptr<Document> document(new Document(doc, baseUrl));
    document->m_large = text.size() >= kLargeDocumentBytes;
    document->m_rootNameRecurs = NameRecursBelow(xmlDocGetRootElement(doc));
    return document;
}

Node Document::Root() const { return Node(m_doc ? xmlDocGetRootElement(m_doc) : nullptr); }

bool Document::SelectAll(std::string_view xpath, std::vector<Node>& out, Node context) const
{
    if (!m_doc)
        return false;
    if (!m_xpath) {
        m_xpath = std::make_unique<XPathState>();
        m_xpath->ctx = xmlXPathNewContext(m_doc);
    }
    if (!m_xpath->ctx)
        return false;
    bool owned = false;
    xmlXPathCompExprPtr comp = GlobalXPathCache().Get(xpath, &owned);
    if (!comp)
        return false;
    xmlXPathContextPtr ctx = m_xpath->ctx;
    ctx->node = context ? context.Raw() : reinterpret_cast<xmlNodePtr>(m_doc);
    xmlXPathObjectPtr res = xmlXPathCompiledEval(comp, ctx);
    if (owned)
        xmlXPathFreeCompExpr(comp);
    if (!res)
        return false;
    bool ok = res->type == XPATH_NODESET;
    if (ok && res->nodesetval) {
        for (int i = 0; i < res->nodesetval->nodeNr; ++i)
            out.emplace_back(res->nodesetval->nodeTab[i]);
    }
    xmlXPathFreeObject(res);
    return ok;
}

Node Document::SelectOne(std::string_view xpath, Node context) const
{
    std::vector<Node> nodes;
    if (!SelectAll(xpath, nodes, context) || nodes.empty())
        return {};
    return nodes.front();
}

// ---- SchemaCache ----

// A compiled schema is read-only once built: validation contexts on several threads share it, and
// it is freed when the last of them and the cache let it go.
struct CompiledSchema {
    xmlSchemaPtr schema;
    explicit CompiledSchema(xmlSchemaPtr s) : schema(s) {}
    ~CompiledSchema() { xmlSchemaFree(schema); }
    CompiledSchema(const CompiledSchema&) = delete;
    CompiledSchema& operator=(const CompiledSchema&) = delete;
};

struct SchemaCache::Impl {
    using Stamp = std::pair<long long, long>;   // modification time: seconds, nanoseconds
    struct Entry {
        std::shared_ptr<const CompiledSchema> compiled;
        Stamp mtime;
        std::uintmax_t size = 0;
    };
    std::mutex mutex;
    std::map<std::string, Entry> entries;

    void Clear() { entries.clear(); }
};

namespace {

// Each thread keeps the validation context of the schema it validated against last: a context
// costs allocations and a dictionary of its own, and validating a library means one schema for
// a great many documents.
struct ThreadValidator {
    std::shared_ptr<const CompiledSchema> compiled;
    xmlSchemaValidCtxtPtr vctxt = nullptr;
    ~ThreadValidator() { Reset(); }
    void Reset()
    {
        if (vctxt)
            xmlSchemaFreeValidCtxt(vctxt);
        vctxt = nullptr;
        compiled.reset();
    }
    xmlSchemaValidCtxtPtr For(const std::shared_ptr<const CompiledSchema>& schema)
    {
        if (compiled != schema) {
            Reset();
            vctxt = xmlSchemaNewValidCtxt(schema->schema);
            if (vctxt)
                compiled = schema;
        }
        return vctxt;
    }
};

thread_local ThreadValidator t_validator;

}  // namespace

SchemaCache::SchemaCache() : m_impl(std::make_unique<Impl>()) {}
SchemaCache::~SchemaCache() = default;

SchemaCache& SchemaCache::Global()
{
    static SchemaCache cache;
    return cache;
}

void SchemaCache::Clear()
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->Clear();
}

namespace {

void KeepFirstError(void* user, xmlErrorPtr e)
{
    auto* first = static_cast<ParseError*>(user);
    if (first->reason.empty() && e) {
        first->line = e->line;
        first->reason = ErrorText(e, "invalid");
    }
}

}  // namespace

bool SchemaCache::Validate(const Document& doc, const std::string& xsdPath, ParseError* error)
{
    ParseError local;
    ParseError& err = error ? *error : local;
    Schema schema = Get(xsdPath, &err);
    return schema && Validate(doc, schema, &err);
}

SchemaCache::Schema SchemaCache::Get(const std::string& xsdPath, ParseError* error)
{
    InitLibrary();
    ParseError local;
    ParseError& err = error ? *error : local;
    err = {};
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(xsdPath, ec);
    struct stat st {};
    // One stat per lookup: whether it is there, and whether it changed since it was compiled.
    if (ec || ::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        err.reason = "The schema file " + xsdPath + " cannot be found.";
        return nullptr;
    }
    const Impl::Stamp mtime{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    const auto size = static_cast<std::uintmax_t>(st.st_size);
    std::string key = p.lexically_normal().string();

    std::shared_ptr<const CompiledSchema> compiled;
    {
        std::lock_guard lock(m_impl->mutex);
        auto it = m_impl->entries.find(key);
        if (it == m_impl->entries.end() || it->second.mtime != mtime || it->second.size != size) {
            if (it != m_impl->entries.end())
                m_impl->entries.erase(it);
            ParseError loadErr;
            auto xsd = Document::Load(key, &loadErr);
            if (!xsd) {
                err.line = loadErr.line;
                err.reason = "The schema file " + xsdPath + " does not parse: " + loadErr.reason;
                return nullptr;
            }
            ParseError compileErr;
            xmlSchemaPtr schema = nullptr;
            {
                std::filesystem::path folder = std::filesystem::path(key).parent_path();
                AllowLoadsFrom allow(&folder);
                xmlSchemaParserCtxtPtr pctxt = xmlSchemaNewDocParserCtxt(xsd->Raw());
                if (pctxt) {
                    xmlSchemaSetParserStructuredErrors(pctxt, KeepFirstError, &compileErr);
                    schema = xmlSchemaParse(pctxt);
                    xmlSchemaFreeParserCtxt(pctxt);
                }
            }
            ++m_compilations;
            if (!schema) {
                err.line = compileErr.line;
                err.reason = "The schema file " + xsdPath + " cannot be compiled: " +
                             (compileErr.reason.empty() ? std::string("unknown error") : compileErr.reason);
                return nullptr;
            }
            auto owner = std::make_shared<const CompiledSchema>(schema);
            it = m_impl->entries.emplace(key, Impl::Entry{std::move(owner), mtime, size}).first;
        }
        compiled = it->second.compiled;
    }

    return compiled;
}

bool SchemaCache::Validate(const Document& doc, const Schema& schema, ParseError* error)
{
    InitLibrary();
    ParseError local;
    ParseError& err = error ? *error : local;
    err = {};
    if (!schema)
        return false;
    // Validation only reads the compiled schema: documents are validated side by side, each
    // thread with its own context.
    xmlSchemaValidCtxtPtr vctxt = t_validator.For(schema);
    if (!vctxt) {
        err.reason = "Out of memory.";
        return false;
    }
    xmlSchemaSetValidStructuredErrors(vctxt, KeepFirstError, &err);
    const int rc = xmlSchemaValidateDoc(vctxt, doc.Raw());
    xmlSchemaSetValidStructuredErrors(vctxt, nullptr, nullptr);
    if (rc == 0)
        return true;
    if (err.reason.empty())
        err.reason = "The document is not valid.";
    return false;
}

}  // namespace zt::xml
