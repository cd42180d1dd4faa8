/*
 * Exercises the XML reader CXMLData on small documents written to the temporary folder: number and
 * list conversion, text and attributes, error lines, schema validation, and direct path walking
 * compared with XPath. TextData writes and loads its text while being constructed, so tests check
 * loaded before they use nodes; tests about files and schemas lay out a TempDir instead. Error
 * lines are counted through the output window of a ScopedServices made before the load. The
 * designer folder and ZT_TRACE outlive a test, so the tests that set them clear them again at
 * their end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <cstdlib>

#include "platform/services/fakes/fakes.h"
#include "ztapp/definitions/xml/xmldata.h"

namespace fs = std::filesystem;

namespace {

// A folder that exists as long as the object. The process id keeps parallel test runs apart and
// the counter keeps folders within one run apart.
class TempDir {
public:
    TempDir()
    {
        m_path = fs::temp_directory_path() / ("zt_xmldata_dir_" + std::to_string(::getpid()) + "_" +
                                              std::to_string(s_counter++));
        fs::create_directories(m_path);
    }
    ~TempDir() { fs::remove_all(m_path); }
    std::string Write(const std::string& name, const std::string& text) const
    {
        fs::path p = m_path / name;
        // The name may carry folders, such as "Mods/XML/m.xml"; they are made on the way.
        fs::create_directories(p.parent_path());
        // Binary mode keeps "\r\n" exactly as given. The temporary stream closes at the end of the
        // statement, so the file is complete when its path is returned.
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    // Only builds the path; nothing is created, so it also serves for files that must be missing.
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }

private:
    static inline int s_counter = 0;
    fs::path m_path;
};

// ZT_SOURCE_DIR must be set, since a std::string cannot be made from the null that getenv gives
// otherwise. The trailing slash lets callers append a relative name directly.
std::string DesignerSource() { return std::string(std::getenv("ZT_SOURCE_DIR")) + "/designer/Designer/"; }

// Module reader settings on the base, as the module reader chooses them.
class ValidatingData : public CXMLData {
public:
    // Chosen during construction, so the setting is in place before a test calls mLoad.
    explicit ValidatingData(bool validate) { m_validateOnParse = validate; }
};

// A reader over a document given as text (written to a temporary file and loaded).
class TextData : public CXMLData {
public:
    // The file name holds only the process id, so one object at a time may be alive in a process;
    // a second would overwrite the first one's file.
    explicit TextData(const std::string& xml)
    {
        m_file = fs::temp_directory_path() / ("zt_xmldata_" + std::to_string(::getpid()) + ".xml");
        std::ofstream(m_file) << xml;
        // The result is kept instead of asserted, because a test may accept a document that does
        // not load.
        loaded = mLoad(m_file.string());
    }
    ~TextData() override { fs::remove(m_file); }
    XmlNode Node(const char* xpath) const { return mSelectNode(xpath); }
    bool loaded = false;

private:
    fs::path m_file;
};

}  // namespace

TEST(XmlData, AtoiAndAtofFollowTheCLibrary)
{
    // The rows show where the two readers part: "1e3" is 1 as an int, which stops at the "e", but
    // 1000 as a double. The last two rows require an int beyond the range to stop at its ends, a
    // case the C standard leaves open for atoi, while the double keeps the value.
    struct {
        const char* text;
        int i;
        double d;
    } cases[] = {
        {"42", 42, 42},       {"  -7", -7, -7},      {"+3x", 3, 3},  {"1.9", 1, 1.9},   {"abc", 0, 0},
        {"", 0, 0},           {"\t12 5", 12, 12},    {"1e3", 1, 1000}, {"-0.25", 0, -0.25},
        {"99999999999", 2147483647, 99999999999.0}, {"-99999999999", -2147483647 - 1, -99999999999.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(XmlAtoi(c.text), c.i) << c.text;
        EXPECT_DOUBLE_EQ(XmlAtof(c.text), c.d) << c.text;
    }
}

// A child with the plain name is read as a number; failing that, a child with the name plus "x" is
// taken as an expression. Here "size" exists only as sizex, so it gives the text and the value 0.
// Text that is no number, as in "bad", still counts as found and gives 0.
TEST(XmlData, NumberOrExpressionRule)
{
    TextData d("<root><g><count>3</count><countx>n+1</countx><sizex>env.tickSize*2</sizex>"
               "<gain>-1.5</gain><bad>x</bad></g></root>");
    ASSERT_TRUE(d.loaded);
    XmlNode g = d.Node("root/g");
    struct {
        const char* name;
        bool found, isExpr;
        int value;
        const char* expr;
    } cases[] = {
        {"count", true, false, 3, ""},                      // plain number wins over countx
        {"size", true, true, 0, "env.tickSize*2"},
        {"gain", true, false, -1, ""},
        {"bad", true, false, 0, ""},
        {"missing", false, true, 99, "untouched"},
    };
    // Each output starts with a value no found case would leave behind, so the "missing" row shows
    // that a failed read changes none of them, and the "count" row shows that a plain number
    // empties the expression.
    for (const auto& c : cases) {
        bool isExpr = true;
        int value = 99;
        std::string expr = "untouched";
        EXPECT_EQ(d.mGetChildInt(g, c.name, &isExpr, &value, &expr), c.found) << c.name;
        EXPECT_EQ(isExpr, c.isExpr) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
        EXPECT_EQ(expr, c.expr) << c.name;
    }
    double v = 0;
    EXPECT_TRUE(d.mGetChildDouble(g, "gain", nullptr, &v, nullptr));   // outputs may be omitted
    EXPECT_DOUBLE_EQ(v, -1.5);
    // A null node is answered with false, even with all outputs omitted.
    EXPECT_FALSE(d.mGetChildInt(XmlNode(), "count", nullptr, nullptr, nullptr));
}

TEST(XmlData, NumberListOrExpressionRule)
{
    // Braces, commas, semicolons and white space all separate items, in any mix: b reads as 1, 2,
    // 3, 4. In f each piece is converted by itself, so "-2e1" is -2 as an int and -20 as a double,
    // and "x" is 0.
    TextData d("<root><v><a>{1, 2, 3}</a><b>1;2 3,4</b><c> { , } </c><d>7</d><dx>ignored</dx>"
               "<ex>top.size*2</ex><f>1.5,\n\t-2e1;x</f></v></root>");
    ASSERT_TRUE(d.loaded);
    XmlNode v = d.Node("root/v");
    struct {
        const char* name;
        std::vector<int> ints;
        std::vector<double> reals;
    } lists[] = {
        {"a", {1, 2, 3}, {1, 2, 3}},
        {"b", {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"c", {}, {}},   // only braces and separators: an empty list, not an expression
        {"d", {7}, {7}},
        {"f", {1, -2, 0}, {1.5, -20, 0}},
    };
    for (const auto& c : lists) {
        bool isExpr = true;
        std::string expr = "old";
        // The lists start as null pointers, so the test also proves that a list is allocated for
        // c, whose content is empty.
        std::unique_ptr<std::vector<int>> ints;
        std::unique_ptr<std::vector<double>> reals;
        ASSERT_TRUE(d.mGetChildIntList(v, c.name, &isExpr, &ints, &expr)) << c.name;
        EXPECT_FALSE(isExpr);
        EXPECT_EQ(expr, "");
        ASSERT_TRUE(ints);
        EXPECT_EQ(*ints, c.ints) << c.name;
        ASSERT_TRUE(d.mGetChildDoubleList(v, c.name, nullptr, &reals, nullptr)) << c.name;
        EXPECT_EQ(*reals, c.reals) << c.name;
    }
    bool isExpr = false;
    std::string expr;
    // Starts with a list on purpose: an expression must take the old list away, not just leave it
    // unfilled.
    auto list = std::make_unique<std::vector<int>>();
    ASSERT_TRUE(d.mGetChildIntList(v, "e", &isExpr, &list, &expr));
    EXPECT_TRUE(isExpr);
    EXPECT_FALSE(list);
    EXPECT_EQ(expr, "top.size*2");
    EXPECT_FALSE(d.mGetChildIntList(v, "none", &isExpr, &list, &expr));
}

TEST(XmlData, TextAndAttributeReaders)
{
    // The blanks in the attribute and around the label differ in fate: element text is trimmed, an
    // attribute value is kept as written.
    TextData d("<root><apm id=' x '><label>  Gain \n</label><empty/></apm></root>");
    ASSERT_TRUE(d.loaded);
    std::string t = "untouched";
    EXPECT_TRUE(d.mGetText("root/apm/label", t));
    EXPECT_EQ(t, "Gain");   // white space at both ends is not part of a value
    EXPECT_TRUE(d.mGetText("root/apm/empty", t));
    EXPECT_EQ(t, "");
    EXPECT_TRUE(d.mGetAttribute("root/apm", "id", t));
    EXPECT_EQ(t, " x ");
    // Reset once, then six failing reads in a row must all leave it unchanged. They cover a
    // missing element, a missing attribute, an attribute that only the parent has, and null nodes.
    t = "untouched";
    EXPECT_FALSE(d.mGetText("root/none", t));
    EXPECT_FALSE(d.mGetAttribute("root/apm", "none", t));
    EXPECT_FALSE(d.mGetAttribute("root/none", "id", t));
    EXPECT_FALSE(d.mGetNodeAttribute(d.Node("root/apm/label"), "id", t));
    EXPECT_FALSE(d.mGetNodeText(XmlNode(), t));
    EXPECT_FALSE(d.mGetChildText(XmlNode(), "label", t));
    EXPECT_EQ(t, "untouched");
}

TEST(XmlData, MalformedFileGivesExactlyOneErrorLine)
{
    ScopedServices services;
    TempDir dir;
    std::string good = dir.Write("good.xml", "<root/>");
    std::string bad = dir.Write("bad.xml", "<root>\r\n<apm>\r\n</root>\r\n");
    CXMLData d;
    ASSERT_TRUE(d.mLoad(good));
    EXPECT_EQ(d.m_path, good);
    EXPECT_TRUE(services.output.Lines().empty());

    EXPECT_FALSE(d.mLoad(bad));
    EXPECT_EQ(d.m_path, "");   // a failed load forgets the earlier file
    // Asserted before the line is indexed, because reading element 0 of an empty list would be
    // undefined.
    ASSERT_EQ(services.output.Lines().size(), 1u);
    const auto& line = services.output.Lines()[0];
    EXPECT_EQ(line.kind, CRWStatusWnd::kError);
    std::string head = "Failed to validate <" + bad + "> At line: 3 Reason: ";
    EXPECT_EQ(line.text.substr(0, head.size()), head);
    // The parser's reason has to be flattened into a single line, without line breaks inside and
    // without a blank at the end.
    EXPECT_EQ(line.text.find_first_of("\r\n"), std::string::npos);
    EXPECT_NE(line.text.back(), ' ');

    EXPECT_FALSE(d.mLoad(dir / "missing.xml"));
    // The total grows from one to two, so a file that cannot be opened also gives just one line.
    EXPECT_EQ(services.output.Lines().size(), 2u);
    // Neither failure may leave the document of good.xml readable.
    EXPECT_FALSE(d.mHasDocument() && d.mGetText("root", d.m_path));
}

TEST(XmlData, PlatformValidationMissingInvalidValid)
{
    ScopedServices services;
    TempDir dir;
    // Set before the loads below, because validation looks for its schema from this folder.
    CXMLData::mSetDesignerFolder(DesignerSource());
    {
        CXMLData d;   // a file that does not exist: false, no line, the path is kept
        EXPECT_FALSE(d.mLoadAndValidate(dir / "none.xml"));
        EXPECT_EQ(d.m_path, dir / "none.xml");
        EXPECT_TRUE(services.output.Lines().empty());
    }
    {
        CXMLData d;   // does not parse: the caller reports it
        EXPECT_FALSE(d.mLoadAndValidate(dir.Write("broken.xml", "<platform>")));
        EXPECT_TRUE(services.output.Lines().empty());
    }
    {
        CXMLData d;   // parses but breaks the schema: one error line
        std::string p = dir.Write("invalid.xml", "<platform><processor>text</processor></platform>");
        EXPECT_FALSE(d.mLoadAndValidate(p));
        EXPECT_EQ(d.m_path, p);
        ASSERT_EQ(services.output.Lines().size(), 1u);
        // rfind with position 0 can match only at the start, which makes this a test for the
        // prefix.
        EXPECT_EQ(services.output.Lines()[0].text.rfind("Failed to validate platform file: Reason: ", 0), 0u);
        EXPECT_EQ(services.output.Lines()[0].text.find('\n'), std::string::npos);
    }
    {
        CXMLData d;
        // A platform file from the source tree must pass its own schema, so a change to either
        // that breaks the pair shows up here.
        EXPECT_TRUE(d.mLoadAndValidate(DesignerSource() + "Platforms/KoralEval/KoralEval.xml"));
        std::string model;
        EXPECT_TRUE(d.mGetText("//platform/processor/model", model));
        EXPECT_EQ(model, "KR-31002");
    }
    {
        CXMLData::mSetDesignerFolder(dir / "nowhere");   // no schema: trace only
        CXMLData d;
        EXPECT_FALSE(d.mLoadAndValidate(DesignerSource() + "Platforms/KoralEval/KoralEval.xml"));
        // Still the one line from the invalid file: the valid load and the missing schema added
        // none.
        EXPECT_EQ(services.output.Lines().size(), 1u);
    }
    CXMLData::mSetDesignerFolder("");
}

// Validation traces its steps for a developer: on stderr with ZT_TRACE set, else nowhere, never on
// stdout.
TEST(XmlData, ValidationTracesOnlyToStderrAndOnlyWhenAsked)
{
    ScopedServices services;
    TempDir dir;
    // Breaks the schema but parses, so the load gets as far as validation, where the traced step
    // lies.
    const std::string invalid = dir.Write("invalid.xml", "<platform><processor>text</processor></platform>");
    for (bool trace : {false, true}) {
        SCOPED_TRACE(trace);
        trace ? setenv("ZT_TRACE", "1", 1) : unsetenv("ZT_TRACE");
        CXMLData::mSetDesignerFolder(DesignerSource());
        // Both captures begin just before the load, and each Get call below ends its own, so the
        // texts hold what was written in between.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        CXMLData d;
        EXPECT_FALSE(d.mLoadAndValidate(invalid));
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, "");
        // One comparison covers both passes: the text must be there when tracing is on and absent
        // when it is off.
        EXPECT_EQ(err.find("Validating DOM...\n") != std::string::npos, trace) << err;
        CXMLData::mSetDesignerFolder("");
    }
    // The last pass left the variable set; later tests in the process would trace as well.
    unsetenv("ZT_TRACE");
}

TEST(XmlData, ModuleValidationUsesTheSchemaTheFileNames)
{
    ScopedServices services;
    TempDir dir;
    CXMLData::mSetDesignerFolder(dir / "Designer");
    // Allows one apm holding plain text, so the body with an x element inside apm breaks it.
    const std::string xsd =
        "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'><xs:element name='root'><xs:complexType>"
        "<xs:sequence><xs:element name='apm' type='xs:string'/></xs:sequence></xs:complexType></xs:element></xs:schema>";
    // The module file will lie in Mods/XML, so "../QMX.xsd" means Mods/QMX.xsd. Fallback.xsd
    // exists only in the designer folder. The same schema text is used for all three files, so a
    // refusal of secret.xsd can come only from where it lies, not from what it says.
    dir.Write("Mods/QMX.xsd", xsd);
    dir.Write("Designer/Fallback.xsd", xsd);
    dir.Write("secret.xsd", xsd);
    auto doc = [](const std::string& schema, const std::string& body) {
        return "<root xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' xsi:noNamespaceSchemaLocation='" +
               schema + "'>" + body + "</root>";
    };
    // The last row has a body that the schema would refuse, yet it loads: a file that names no
    // schema is not checked.
    struct {
        const char* name;
        std::string text;
        bool validOn;   // result with validation on; with it off every case loads
    } cases[] = {
        {"valid", doc("../QMX.xsd", "<apm>x</apm>"), true},
        {"invalid", doc("../QMX.xsd", "<apm><x/></apm>"), false},
        {"backslash", doc("..\\QMX.xsd", "<apm>x</apm>"), true},
        {"shipped fallback", doc("Fallback.xsd", "<apm>x</apm>"), true},
        {"missing", doc("None.xsd", "<apm>x</apm>"), false},
        {"climbing", doc("../../secret.xsd", "<apm>x</apm>"), false},
        {"absolute", doc(dir / "secret.xsd", "<apm>x</apm>"), false},
        {"url", doc("http://127.0.0.1:9/QMX.xsd", "<apm>x</apm>"), false},
        {"no schema named", "<root><apm><x/></apm></root>", true},
    };
    for (const auto& c : cases) {
        std::string path = dir.Write("Mods/XML/m.xml", c.text);
        // Cleared for each case, since the count below is per load and the window outlives the
        // loop.
        services.output.mClearMessages();
        ValidatingData on(true), off(false);
        EXPECT_EQ(on.mLoad(path), c.validOn) << c.name;
        EXPECT_EQ(services.output.Lines().size(), c.validOn ? 0u : 1u) << c.name;
        // Loading without validation proves that each text is well formed, so the failures above
        // come from the schema step alone.
        EXPECT_TRUE(off.mLoad(path)) << c.name;
    }
    CXMLData::mSetDesignerFolder("");
}

TEST(XmlData, ExternalEntitiesAreNeverRead)
{
    TempDir dir;
    std::string secret = dir.Write("secret.txt", "TOPSECRET");
    // The entity points to a file that really exists, so its text would appear in the name if the
    // parser followed it.
    TextData d("<!DOCTYPE root [<!ENTITY e SYSTEM \"" + secret + "\">]><root><apm><name>&e;</name></apm></root>");
    std::string name;
    // Two outcomes are accepted: the document is refused, or it loads without the file's text.
    // Only the text itself showing up fails the test.
    if (d.loaded && d.mGetText("root/apm/name", name)) {
        EXPECT_EQ(name.find("TOPSECRET"), std::string::npos);
    }
}

// Short name paths below an element are walked directly; they must find what XPath finds: the first
// match in document order, children in no namespace only, never a deeper or an attribute match.
TEST(XmlData, NamePathsBelowAnElementSelectWhatXPathSelects)
{
    // Gives access to the document's own XPath query, which serves as the reference for what
    // mSelectNode finds.
    class Probe : public TextData {
    public:
        using TextData::TextData;
        XmlNode ByXPath(const char* xpath, XmlNode context) const { return _m_pXMLDOM->SelectOne(xpath, context); }
    };
    // "min" appears as an attribute, inside float and wrap, in two namespaces and last of all as a
    // direct child, so a walk that goes too deep or ignores namespaces picks a wrong one. The
    // first float has no min, so "float/min" must go on to the second.
    Probe d("<root><decl min='attr'>"
            "<float><max>9</max></float><float><min>1</min><min>2</min></float>"
            "<x:min xmlns:x='urn:x'>ns</x:min><wrap><min>deep</min></wrap>"
            "<q xmlns='urn:q'><min>default-ns</min></q>"
            "<my-name.v2>dotted</my-name.v2><min>direct</min></decl></root>");
    ASSERT_TRUE(d.loaded);
    const XmlNode decl = d.Node("root/decl");
    ASSERT_TRUE(decl);
    struct Case {
        const char* path;
        const char* text;   // null: no node
    } cases[] = {
        {"min", "direct"},        {"float/min", "1"},     {"float/max", "9"},       {"wrap/min", "deep"},
        {"q/min", nullptr},       {"my-name.v2", "dotted"}, {"none", nullptr},      {"float/none", nullptr},
        {"float//min", "1"},      {"./min", "direct"},    {"*/min", "1"},           {"@min", "attr"},
        {"x:min", nullptr},       {"min[2]", nullptr},    {"float/min[2]", "2"},
    };
    for (const Case& c : cases) {
        std::string text;
        const XmlNode n = d.mSelectNode(c.path, decl);
        // Compared with XPath for the same node, and below with a written-out text, so both being
        // wrong in the same way would still be noticed.
        EXPECT_EQ(n, d.ByXPath(c.path, decl)) << c.path;
        EXPECT_EQ(static_cast<bool>(n), c.text != nullptr) << c.path;
        if (c.text) {
            EXPECT_TRUE(d.mGetChildText(decl, c.path, text)) << c.path;
            EXPECT_EQ(text, c.text) << c.path;
        }
    }
}

// Paths from the document and "//" paths are walked directly too; every one must select exactly the
// nodes XPath selects, in the same order, with and without a context.
TEST(XmlData, NamePathsFromTheDocumentSelectWhatXPathSelects)
{
    // Collects all matches in the order XPath gives them, as the reference for mSelectNodes.
    class Probe : public TextData {
    public:
        using TextData::TextData;
        std::vector<XmlNode> ByXPath(const char* xpath, XmlNode context) const
        {
            std::vector<XmlNode> nodes;
            _m_pXMLDOM->SelectAll(xpath, nodes, context);
            return nodes;
        }
    };
    // One "apm" nests another, "u" lies at several depths, "dup" occurs twice (XPath decides then),
    // and a namespaced "root" must not count; the root's name found once, or again deeper down.
    const char* texts[] = {
        "<root><apm><u>1</u><b><u>deep</u></b><u>2</u><apm><u>inner</u></apm></apm>"
        "<apm><u>3</u><dup>a</dup></apm><x:root xmlns:x='urn:x'/><w><dup>b</dup></w><!-- c --></root>",
        "<root><apm><u>1</u><u>2</u></apm><w><dup>b</dup><dup>c</dup></w><apm><u>3</u></apm></root>",
        "<root><w><root><apm><u>inner</u></apm></root></w><apm><u>1</u></apm></root>",
    };
    const char* paths[] = {"root",      "root/apm/u",   "root/apm",  "root/apm/apm/u", "root/none", "apm/u",
                           "//root",    "//root/apm/u", "//apm/u",   "//dup",          "//w/dup",   "//none",
                           "//u",       "//root/none",  "root/apm/u[2]", "//root/apm[2]/u", "dup"};
    for (const char* text : texts) {
        Probe d(text);
        ASSERT_TRUE(d.loaded) << text;
        // Each text has a w directly below root, used as the second context. In the third text it
        // holds a nested root, so "root/apm/u" finds "inner" from there and "1" from the document.
        const XmlNode second = d.Node("root/w");
        ASSERT_TRUE(second) << text;
        // A null node stands for no context, so paths start at the document. Paths with a leading
        // "//" search the whole document from either start.
        for (XmlNode context : {XmlNode(), second}) {
            for (const char* path : paths) {
                std::vector<XmlNode> walked;
                d.mSelectNodes(path, walked, context);
                const std::vector<XmlNode> expected = d.ByXPath(path, context);
                // Comparing the vectors checks the nodes themselves, their number and their order
                // at once.
                EXPECT_EQ(walked, expected) << path << (context ? " below w in " : " in ") << text;
                // The single-node call must agree with the list: its first entry, or a null node
                // when the list is empty.
                EXPECT_EQ(d.mSelectNode(path, context), expected.empty() ? XmlNode() : expected.front())
                    << path << " in " << text;
            }
        }
    }
}
