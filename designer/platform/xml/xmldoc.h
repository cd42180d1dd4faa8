// The program's XML layer on libxml2: documents loaded from local files or memory, XPath 1.0
// selection from a document or a node, text and attributes, and XSD validation through a cache of
// compiled schemas.
//
// Every parse is local and inert: no network, no entity substitution, no DTD loading, no external
// entity ever read; a document that declares entities (beyond redeclaring the five predefined ones)
// is refused. Only regular files are read, and no document larger than kMaxDocumentBytes or with
// more than kMaxDocumentElements elements, so every text read and every tree built is bounded too. Schemas are compiled only from local paths.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct _xmlNode;
struct _xmlDoc;

namespace zt::xml {

inline constexpr std::size_t kMaxDocumentBytes = std::size_t(64) << 20;
// A document tree costs far more memory than its text, about a hundred bytes and more for each
// element: a document with more elements than this is refused before its tree is built.
inline constexpr std::size_t kMaxDocumentElements = std::size_t(1) << 20;

// Where and why a load or a validation failed. line is 0 when the failure has no position.
struct ParseError {
    int line = 0;
    std::string reason;
};

// A non-owning handle on an element (or attribute, or text) node of a Document. Valid while the
// document lives. A default-constructed Node is "no node".
class Node {
public:
    Node() = default;
    explicit Node(_xmlNode* n) : m_node(n) {}

    explicit operator bool() const { return m_node != nullptr; }
    bool operator==(const Node& o) const { return m_node == o.m_node; }

    std::string Name() const;        // local name; "" for no node
    bool IsElement() const;
    // Whether the node has a text value: elements, attributes, text and CDATA nodes do.
    bool HasText() const;
    // The concatenated text of the node and its descendants (at most kMaxDocumentBytes).
    std::string Text() const;
    bool HasAttributes() const;
    // The attribute of that (qualified) name; nullopt when absent.
    std::optional<std::string> Attribute(std::string_view name) const;
    // Value of an attribute in the given namespace URI; nullopt when absent.
    std::optional<std::string> AttributeNs(std::string_view localName, std::string_view nsUri) const;
    // First child element of that name; no node when none.
    Node FirstChild(std::string_view name) const;
    int Line() const;

    _xmlNode* Raw() const { return m_node; }

private:
    _xmlNode* m_node = nullptr;
};

class Document {
public:
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Reads and parses a file. Null with error filled when the file cannot be read or does not parse.
    static std::unique_ptr<Document> Load(const std::string& path, ParseError* error);
    // Parses text; baseUrl names it in errors and anchors relative schema references.
    static std::unique_ptr<Document> Parse(std::string_view text, ParseError* error,
                                           const std::string& baseUrl = {});

    const std::string& Path() const { return m_path; }
    Node Root() const;

    // XPath 1.0 from the document root (context empty) or relative to context. False when the
    // expression is malformed or does not yield a node set; out then holds nothing new.
    bool SelectAll(std::string_view xpath, std::vector<Node>& out, Node context = {}) const;
    // First node of SelectAll in document order; no node when none matches or the XPath is bad.
    Node SelectOne(std::string_view xpath, Node context = {}) const;

    _xmlDoc* Raw() const { return m_doc; }

    // Whether an element below the root element has the root's own name. Found where the document
    // is parsed, while its tree is at hand: a reader that looks for the root by name anywhere in
    // the document ("//root/...") then need not walk a tree it has never touched.
    bool RootNameRecurs() const { return m_rootNameRecurs; }

private:
    Document(_xmlDoc* doc, std::string path);
    struct XPathState;
    _xmlDoc* m_doc;
    std::string m_path;
    mutable std::unique_ptr<XPathState> m_xpath;
    bool m_large = false;   // its going is told to the program's heap policy (platform/services/freedmemory.h)
    bool m_rootNameRecurs = false;
};

struct CompiledSchema;

// Compiled XSD schemas by path, compiled on first use and again only when the file changes.
// Threads may share it: it compiles under its lock, and validates outside it, each thread with a
// validation context of its own on the shared compiled schema.
class SchemaCache {
public:
    SchemaCache();
    ~SchemaCache();
    SchemaCache(const SchemaCache&) = delete;
    SchemaCache& operator=(const SchemaCache&) = delete;
    static SchemaCache& Global();

    // True when doc is valid against the schema at xsdPath. On false, error holds the first
    // problem: a schema that cannot be read or compiled, or the document's first violation.
    bool Validate(const Document& doc, const std::string& xsdPath, ParseError* error);

    // The same in two steps, for a run of documents against one schema: the compiled schema at
    // xsdPath as it is now (null with error filled as Validate fills it), then each document
    // against it. A schema got stays usable after the file changes or the cache is cleared.
    using Schema = std::shared_ptr<const CompiledSchema>;
    Schema Get(const std::string& xsdPath, ParseError* error);
    static bool Validate(const Document& doc, const Schema& schema, ParseError* error);
    // Number of compilations so far (lets a caller see that the cache works).
    int Compilations() const { return m_compilations; }
    void Clear();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    int m_compilations = 0;
};

// The node after n in document order among top's descendants, going down into elements only; null
// after the last. Walks a subtree without recursion: for (n = top->children; n; n = NextBelow(n, top)).
_xmlNode* NextBelow(const _xmlNode* n, const _xmlNode* top);

// Replaces every CR and LF of a message by nothing, so that it fits on one output line.
std::string StripLineBreaks(std::string_view text);

}  // namespace zt::xml
