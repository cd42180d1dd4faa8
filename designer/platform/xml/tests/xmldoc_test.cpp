/*
 * Exercises the XML layer through its public interface: parsing from memory and from files, XPath
 * selection, error reports, and validation through compiled schemas. Tests that need files write
 * them to a TempDir of their own, which removes itself. Several tests pin down what a document or
 * schema may make the program read or expand: outside files, declared entities, devices and
 * oversized files are kept out. The schema cache is one object for the whole process, so
 * compilations are counted from a value taken inside the test, not from zero.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "platform/xml/xmldoc.h"

namespace fs = std::filesystem;
using zt::xml::Document;
using zt::xml::Node;
using zt::xml::ParseError;
using zt::xml::SchemaCache;

namespace {

// A folder for one test, removed with its contents when the object goes. The process id keeps test
// programs running at once apart, the counter the objects within one program.
class TempDir {
public:
    TempDir()
    {
        m_path = fs::temp_directory_path() /
                 ("zt_xml_" + std::to_string(::getpid()) + "_" + std::to_string(s_counter++));
        fs::create_directories(m_path);
    }
    ~TempDir() { fs::remove_all(m_path); }
    std::string Write(const std::string& name, const std::string& text) const
    {
        fs::path p = m_path / name;
        fs::create_directories(p.parent_path());
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is handed out. Binary mode keeps line breaks as given.
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    const fs::path& Path() const { return m_path; }

private:
    static inline int s_counter = 0;
    fs::path m_path;
};

}  // namespace

TEST(XmlDoc, SelectsFromDocumentAndNode)
{
    ParseError err;
    auto doc = Document::Parse("<root><apm a='1' x:b='2' xmlns:x='urn:x'><in><name>L</name></in>"
                               "<in><name>R</name></in><label>G<![CDATA[ain]]></label></apm></root>",
                               &err);
    ASSERT_TRUE(doc) << err.reason;
    std::vector<Node> ins;
    ASSERT_TRUE(doc->SelectAll("root/apm/in", ins));
    ASSERT_EQ(ins.size(), 2u);
    // The context node makes the path relative to the second "in"; without one a path starts at
    // the document, as in the call above.
    EXPECT_EQ(doc->SelectOne("name", ins[1]).Text(), "R");
    // Plain text and a CDATA section next to each other read as one string, "G" and "ain" giving
    // "Gain".
    EXPECT_EQ(doc->SelectOne("//label").Text(), "Gain");
    Node apm = doc->SelectOne("root/apm");
    EXPECT_EQ(apm.Attribute("a"), "1");
    EXPECT_EQ(apm.Attribute("x:b"), "2");
    EXPECT_EQ(apm.AttributeNs("b", "urn:x"), "2");
    EXPECT_FALSE(apm.Attribute("c"));
    EXPECT_FALSE(doc->SelectOne("root/none"));

    std::vector<Node> bad;
    EXPECT_FALSE(doc->SelectAll("root/[", bad));          // malformed
    EXPECT_FALSE(doc->SelectAll("count(//in)", bad));     // not a node set
    // A refused selection appends nothing to the caller's vector.
    EXPECT_TRUE(bad.empty());
}

TEST(XmlDoc, ParseErrorGivesLineAndReason)
{
    TempDir dir;
    ParseError err;
    EXPECT_FALSE(Document::Load(dir.Write("bad.xml", "<root>\n<a>\n</b>\n</root>\n"), &err));
    // The error carries the line of the wrong end tag, not that of the element left open on the
    // line before.
    EXPECT_EQ(err.line, 3);
    EXPECT_NE(err.reason.find("mismatch"), std::string::npos) << err.reason;

    EXPECT_FALSE(Document::Load((dir.Path() / "missing.xml").string(), &err));
    EXPECT_FALSE(err.reason.empty());
    EXPECT_FALSE(Document::Load(dir.Path().string(), &err));   // a folder is not a file
    EXPECT_EQ(zt::xml::StripLineBreaks("a\r\nb\n"), "ab");
}

// External entities and external DTDs must never be read, whichever way a document names them.
TEST(XmlDoc, NeverReadsExternalEntitiesOrDtds)
{
    TempDir dir;
    std::string secret = dir.Write("secret.txt", "TOPSECRET");
    dir.Write("ext.dtd", "<!ENTITY leak SYSTEM \"" + secret + "\">");
    // Five routes to outside content: a file URL, a bare path, an external DTD beside the
    // document, a parameter entity, and a network URL.
    const std::string cases[] = {
        "<!DOCTYPE r [<!ENTITY e SYSTEM \"file://" + secret + "\">]><r>&e;</r>",
        "<!DOCTYPE r [<!ENTITY e SYSTEM \"" + secret + "\">]><r>&e;</r>",
        "<!DOCTYPE r SYSTEM \"ext.dtd\"><r>&leak;</r>",
        "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + secret + "\"> %p;]><r/>",
        "<!DOCTYPE r [<!ENTITY e SYSTEM \"http://127.0.0.1:9/x\">]><r>&e;</r>",
    };
    for (const auto& text : cases) {
        ParseError err;
        auto doc = Document::Load(dir.Write("x.xml", text), &err);
        // Refusing the document and loading it without the entity's text are both acceptable; only
        // the secret showing up in the text is a failure.
        if (doc) {
            EXPECT_EQ(doc->Root().Text().find("TOPSECRET"), std::string::npos) << text;
        }
    }
}

TEST(XmlDoc, ValidatesThroughTheCompiledSchemaCache)
{
    TempDir dir;
    std::string xsd = dir.Write("s.xsd",
        "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
        "<xs:element name='r'><xs:complexType><xs:sequence>"
        "<xs:element name='n' type='xs:int'/></xs:sequence></xs:complexType></xs:element></xs:schema>");
    auto good = Document::Parse("<r><n>4</n></r>", nullptr);
    auto bad = Document::Parse("<r>\n<n>four</n></r>", nullptr);
    ASSERT_TRUE(good && bad);
    SchemaCache& cache = SchemaCache::Global();
    cache.Clear();
    // A running total that Clear does not reset, so the checks below compare differences.
    int before = cache.Compilations();
    ParseError err;
    EXPECT_TRUE(cache.Validate(*good, xsd, &err)) << err.reason;
    EXPECT_FALSE(cache.Validate(*bad, xsd, &err));
    EXPECT_EQ(err.line, 2);
    EXPECT_NE(err.reason.find("'four'"), std::string::npos) << err.reason;
    // Two validations but one compilation: the second lookup found the entry with the same
    // modification time and size.
    EXPECT_EQ(cache.Compilations(), before + 1);

    // A changed schema file is compiled again.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The cache compares modification time and size. The pause moves the time on, and the new text
    // is shorter as well.
    dir.Write("s.xsd", "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'><xs:element name='r'/></xs:schema>");
    // An element declared without a type accepts any content, so the document refused before now
    // passes. A stale schema would still refuse it.
    EXPECT_TRUE(cache.Validate(*bad, xsd, &err)) << err.reason;
    EXPECT_EQ(cache.Compilations(), before + 2);

    // These fail at three different steps: the file is not there, it is not well-formed XML, and
    // it is XML but not a schema.
    EXPECT_FALSE(cache.Validate(*good, (dir.Path() / "none.xsd").string(), &err));
    EXPECT_FALSE(cache.Validate(*good, dir.Write("broken.xsd", "<xs:schema"), &err));
    EXPECT_FALSE(cache.Validate(*good, dir.Write("notxsd.xsd", "<a/>"), &err));
}

// Threads validate side by side against one compiled schema, each document with its own verdict
// and first error, while the cache is cleared and the schema compiled anew under them; documents
// parsed on one thread are read and freed on another.
TEST(XmlDoc, ValidatesOnSeveralThreadsAtOnce)
{
    TempDir dir;
    const std::string xsd = dir.Write("s.xsd",
        "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
        "<xs:element name='r'><xs:complexType><xs:sequence>"
        "<xs:element name='n' type='xs:int' maxOccurs='unbounded'/></xs:sequence></xs:complexType></xs:element>"
        "</xs:schema>");
    SchemaCache& cache = SchemaCache::Global();
    // Returns the number of wrong verdicts, or -1 if a document does not parse, and leaves the
    // assertion to the main thread.
    auto work = [&](int seed) {
        std::vector<std::unique_ptr<Document>> docs;
        int failures = 0;
        for (int i = 0; i < 200; ++i) {
            // Cycles through a valid document, a bad value on the third line and an unknown
            // element. With seed 0, round 4 gives k = 1 and the value x4.
            const int k = (seed + i) % 3;
            const std::string text = k == 0   ? "<r><n>" + std::to_string(i) + "</n><n>2</n></r>"
                                     : k == 1 ? "<r>\n<n>1</n>\n<n>x" + std::to_string(i) + "</n></r>"
                                              : "<r><m/></r>";
            ParseError err;
            auto doc = Document::Parse(text, &err);
            if (!doc)
                return -1;
            const bool valid = cache.Validate(*doc, xsd, &err);
            // The reason must quote this round's own value, such as 'x4', so an error that strayed
            // in from another thread's document counts as wrong.
            const bool right = k == 0 ? valid && err.reason.empty()
                               : k == 1 ? !valid && err.line == 3 &&
                                              err.reason.find("'x" + std::to_string(i) + "'") != std::string::npos
                                        : !valid && err.line == 1 && err.reason.find("'m'") != std::string::npos;
            if (!right)
                ++failures;
            docs.push_back(std::move(doc));
        }
        return failures;
    };
    // Declared after everything the workers use by reference: the destructor of a std::async
    // future waits for its task, so no worker outlives the cache reference or the schema path.
    std::vector<std::future<int>> results;
    for (int t = 0; t < 4; ++t)
        results.push_back(std::async(std::launch::async, work, t));
    // Emptying the cache drops only its own share of a compiled schema; a validation under way
    // holds another, which keeps the schema alive until it is done.
    for (int i = 0; i < 20; ++i) {
        cache.Clear();
        std::this_thread::yield();
    }
    for (auto& r : results)
        EXPECT_EQ(r.get(), 0);
}

// A document refused mid-parse leaves nothing behind for the next one parsed on the same thread.
TEST(XmlDoc, ParsesOneDocumentAfterAnother)
{
    struct Case {
        const char* text;
        int line;             // of the error; when the document parses, 0, or minus that of its "a"
        const char* reason;   // a part of the error
    };
    const Case cases[] = {
        {"<!DOCTYPE r [\n<!ENTITY e 'x'>]><r>&e;</r>", 2, "declares the entity"},
        {"<r>\n<a>one</a></r>", -2, ""},
        {"<r>\n\n<a>two</b></r>", 3, "mismatch"},
        {"<r xmlns:p='urn:p'><p:a>three</p:a></r>", 0, ""},
        {"<r><a>", 1, ""},
        {"<r>\n\n\n<a>four</a></r>", -4, ""},
    };
    // The second round puts the first, refused document right after the last good one, on a parser
    // that has already been used.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            ParseError err;
            auto doc = Document::Parse(c.text, &err);
            if (c.line <= 0) {
                ASSERT_TRUE(doc) << c.text << ": " << err.reason;
                EXPECT_EQ(doc->Root().Name(), "r");
                EXPECT_FALSE(doc->Root().Text().empty());
                if (c.line < 0) {
                    EXPECT_EQ(doc->Root().FirstChild("a").Line(), -c.line);
                }
            } else {
                EXPECT_FALSE(doc) << c.text;
                EXPECT_EQ(err.line, c.line) << c.text;
                // An empty expected reason matches any text, so the truncated document only has to
                // fail on the right line.
                EXPECT_NE(err.reason.find(c.reason), std::string::npos) << c.text << ": " << err.reason;
            }
        }
    }
}

// Nested internal entities must not expand into gigabytes when a value is read.
TEST(XmlDoc, EntityExpansionStaysBounded)
{
    std::string d = "<!DOCTYPE r [<!ENTITY e0 \"" + std::string(80, 'a') + "\">";
    // Each level repeats the one below ten times: e1 stands for 800 characters, and e9 for 80 *
    // 10^9, about 80 GB.
    for (int level = 1; level <= 9; ++level) {
        d += "<!ENTITY e" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i)
            d += "&e" + std::to_string(level - 1) + ";";
        d += "\">";
    }
    d += "]><r>&e9;</r>";
    ParseError err;
    auto doc = Document::Parse(d, &err);
    if (doc) {
        EXPECT_LT(doc->Root().Text().size(), 10u * 1024 * 1024);
    } else {
        EXPECT_FALSE(err.reason.empty());
    }
}

// One entity of 10 KB referenced a thousand times costs a few KB of file but 10 MB of text per
// read (a module file of 610 KB reached 2 GB and aborted the program): declarations of entities
// are refused, in elements, attributes and parameter entities alike; a redeclared predefined
// entity is harmless and still reads.
TEST(XmlDoc, RefusesDeclaredEntities)
{
    std::string refs;
    for (int i = 0; i < 1000; ++i)
        refs += "&big;";
    // The line break after the bracket puts the declaration on the second line, where the error is
    // expected.
    const std::string decl = "<!DOCTYPE r [\n<!ENTITY big \"" + std::string(10240, 'x') + "\">\n]>\n";
    const std::string cases[] = {
        decl + "<r><description>" + refs + "</description></r>",
        decl + "<r name=\"" + refs + "\"/>",
        "<!DOCTYPE r [\n<!ENTITY % p \"<!ENTITY q 'x'>\">\n%p;]><r/>",
        "<!DOCTYPE r [\n<!NOTATION n SYSTEM 'x'><!ENTITY u SYSTEM 'y' NDATA n>\n]><r/>",
    };
    for (const std::string& text : cases) {
        ParseError err;
        auto doc = Document::Parse(text, &err);
        // The message is evaluated only when the assertion fails, that is when there is a
        // document, so the null pointer of a refusal is not followed.
        ASSERT_FALSE(doc) << doc->Root().Text().size();
        EXPECT_EQ(err.line, 2) << text.substr(0, 40);
        EXPECT_NE(err.reason.find("declares the entity"), std::string::npos) << err.reason;
    }
    ParseError err;
    // The declaration of lt is escaped twice, as XML requires for this entity: the first expansion
    // leaves a character reference, not a bare bracket that would open a tag.
    auto doc = Document::Parse("<!DOCTYPE r [<!ENTITY lt \"&#38;#60;\">]><r a='&lt;&amp;'>&lt;&gt;&#65;</r>", &err);
    ASSERT_TRUE(doc) << err.reason;
    EXPECT_EQ(doc->Root().Text(), "<>A");
    EXPECT_EQ(doc->Root().Attribute("a"), "<&");
}

// A FIFO named as a definition file hung the program in open(); /dev/zero was read until memory ran
// out. Only regular files are read, and none beyond the document limit.
TEST(XmlDoc, LoadsOnlyRegularFilesOfBoundedSize)
{
    TempDir dir;
    const std::string fifo = (dir.Path() / "module.xml").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Loads on a second thread, so that an open waiting for a writer shows up as a timeout here
    // instead of blocking the test.
    auto load = std::async(std::launch::async, [&] {
        ParseError err;
        return Document::Load(fifo, &err) ? std::string("loaded") : err.reason;
    });
    // The future's destructor waits for the load, so a stuck reader must be released before FAIL
    // returns. Opening the FIFO for writing does that, and the non-blocking flag keeps this open
    // from waiting in turn.
    if (load.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));   // let the hung reader go
        FAIL() << "loading a FIFO hangs";
    }
    EXPECT_EQ(load.get(), "The file is not a regular file.");

    ParseError err;
    EXPECT_FALSE(Document::Load("/dev/zero", &err));
    EXPECT_EQ(err.reason, "The file is not a regular file.");

    const std::string big = dir.Write("big.xml", "");
    // One byte past the limit, reached by setting the file's size, so no text that long has to be
    // built in memory.
    fs::resize_file(big, zt::xml::kMaxDocumentBytes + 1);
    EXPECT_FALSE(Document::Load(big, &err));
    EXPECT_EQ(err.reason, "The document is too large.");
}

// A schema may include its own parts, never files from elsewhere.
TEST(XmlDoc, SchemaIncludesStayInTheSchemaFolder)
{
    TempDir dir;
    const std::string part =
        "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'><xs:element name='r' type='xs:string'/></xs:schema>";
    // The same part lies inside and outside the schema's folder, so only its place can decide
    // between success and failure.
    dir.Write("s/part.xsd", part);
    dir.Write("outside.xsd", part);
    auto includer = [](const std::string& where) {
        return "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'><xs:include schemaLocation='" + where +
               "'/></xs:schema>";
    };
    auto doc = Document::Parse("<r>x</r>", nullptr);
    ASSERT_TRUE(doc);
    ParseError err;
    // The including schema declares nothing itself: the document can be valid only if the part was
    // really read.
    EXPECT_TRUE(SchemaCache::Global().Validate(*doc, dir.Write("s/in.xsd", includer("part.xsd")), &err)) << err.reason;
    // Both a climbing relative path and an absolute one are refused, since the file is judged by
    // where it ends up: seen from folder s it is ../outside.xsd, which begins with a step up.
    EXPECT_FALSE(SchemaCache::Global().Validate(*doc, dir.Write("s/out.xsd", includer("../outside.xsd")), &err));
    EXPECT_FALSE(SchemaCache::Global().Validate(*doc, dir.Write("s/abs.xsd", includer((dir.Path() / "outside.xsd").string())), &err));
}
