#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "platform/services/fakes/fakes.h"
#include "ztapp/definitions/util/orderedmap.h"
#include "ztapp/definitions/xml/xmlmodule.h"

namespace fs = std::filesystem;

namespace {

fs::path TempFile(const std::string& text)
{
    static int counter = 0;
    fs::path p = fs::temp_directory_path() /
                 ("zt_xmlmodule_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".xml");
    std::ofstream(p) << text;
    return p;
}

// Loads a module definition given as text.
struct Module {
    explicit Module(const std::string& text, bool validate = false) : reader(validate)
    {
        fs::path p = TempFile(text);
        loaded = reader.mLoad(p.string());
        fs::remove(p);
    }
    CXMLModule reader;
    bool loaded;
};

const char* kFull = R"(<?xml version="1.0"?>
<root id="apm100" other="ignored">
  <apm inspectorProgId="Zenthra.Insp" inspectorInterfaceId="{0A1B}" moduleIcon="icon1">
    <label>Full Label</label>
    <description>Every element</description>
    <name>FullModule</name>
    <usesModule>Helper1</usesModule>
    <group>custom</group>
    <palettePath>A/B</palettePath>
    <classVariable>QMX_FullClass</classVariable>
    <version>2.3</version>
    <layoutSupportLibraryVersion>2</layoutSupportLibraryVersion>
    <minTickSize>16</minTickSize>
    <maxTickSize>512</maxTickSize>
    <noAlias>true</noAlias>
    <unknownElement>tolerated</unknownElement>
    <target><processor>KR-31002</processor><klbFile>a.klb</klbFile><klbFile>b.klb</klbFile><kobFile>a.kob</kobFile></target>
    <target><processor>GW-2140x</processor></target>
    <target><klbFile>c.klb</klbFile></target>
    <moduleFiles><cFile>f.c</cFile><asmFile>f.asm</asmFile><hFile>f.h</hFile><cFile>sub\g.c</cFile></moduleFiles>
    <input><name>in</name><description>Inputs</description><type>mono_pcm</type>
      <count>2</count><countx>(env.fftSize/2+2)</countx><minCount>1</minCount><maxCount>8</maxCount></input>
    <input><name>sc</name><type>stereo</type><countx>(env.fftSize/2+2)</countx><minCountx>3</minCountx></input>
    <output><name>spec</name><type>spectrum_half_complex</type><count>1</count></output>
    <usesModule>Helper2</usesModule>
    <scratchBuffer><size>64</size><memorySpace>dm</memorySpace><priority>high</priority></scratchBuffer>
    <scratchBuffer><sizex>env.tickSize*2</sizex><memorySpace>pm</memorySpace></scratchBuffer>
  </apm>
</root>)";

}  // namespace

TEST(XmlModule, FullDefinitionEveryGetter)
{
    Module m(kFull);
    ASSERT_TRUE(m.loaded);
    CXMLModule& r = m.reader;
    std::string t;
    struct {
        bool (CXMLModule::*get)(std::string&) const;
        const char* value;
    } texts[] = {
        {&CXMLModule::mGetInspectorProgId, "Zenthra.Insp"}, {&CXMLModule::mGetInspectorInterfaceId, "{0A1B}"},
        {&CXMLModule::mGetModuleIcon, "icon1"},            {&CXMLModule::mGetLabel, "Full Label"},
        {&CXMLModule::mGetDescription, "Every element"},    {&CXMLModule::mGetName, "FullModule"},
        {&CXMLModule::mGetGroup, "custom"},                 {&CXMLModule::mGetPalettePath, "A/B"},
        {&CXMLModule::mGetClassVariable, "QMX_FullClass"},  {&CXMLModule::mGetVersion, "2.3"},
        {&CXMLModule::mGetLayoutSupportLibraryVersion, "2"},
    };
    for (const auto& c : texts) {
        EXPECT_TRUE((r.*c.get)(t)) << c.value;
        EXPECT_EQ(t, c.value);
    }
    bool flag = false;
    EXPECT_TRUE(r.mIsCustomGroup(flag));
    EXPECT_TRUE(flag);
    flag = false;
    EXPECT_TRUE(r.mGetNoAlias(flag));
    EXPECT_TRUE(flag);
    int n = 0;
    EXPECT_TRUE(r.mGetMinTickSize(n));
    EXPECT_EQ(n, 16);
    EXPECT_TRUE(r.mGetMaxTickSize(n));
    EXPECT_EQ(n, 512);

    // Used modules, in document order, appended to what the caller has.
    std::vector<std::string> names = {"kept"};
    ASSERT_TRUE(r.mReadUsesModules());
    EXPECT_TRUE(r.mGetUsesModules(names));
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "Helper1", "Helper2"}));

    // Targets: a missing processor reads empty; the caller shares the definition's.
    ASSERT_TRUE(r.mReadTargets());
    EXPECT_TRUE(r.mGetTargetCount(n));
    EXPECT_EQ(n, 3);
    TargetList targets;
    EXPECT_TRUE(r.mGetTargets(targets));
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_EQ(*targets[0], (CTarget{"KR-31002", {"a.klb", "b.klb"}, {"a.kob"}}));
    EXPECT_EQ(*targets[1], (CTarget{"GW-2140x", {}, {}}));
    EXPECT_EQ(*targets[2], (CTarget{"", {"c.klb"}, {}}));
    EXPECT_TRUE(r.mGetTargetProcessor(1, t));
    EXPECT_EQ(t, "GW-2140x");
    names.clear();
    EXPECT_TRUE(r.mGetTargetLibraryFiles(0, names));
    EXPECT_TRUE(r.mGetTargetObjectFiles(0, names));
    EXPECT_TRUE(r.mGetTargetObjectFiles(1, names));   // true even with no files
    EXPECT_EQ(names, (std::vector<std::string>{"a.klb", "b.klb", "a.kob"}));
    ASSERT_TRUE(r.mReadTargets());   // again: replaces, does not add
    EXPECT_TRUE(r.mGetTargetCount(n));
    EXPECT_EQ(n, 3);

    // Module files by kind.
    ASSERT_TRUE(r.mReadModuleFiles());
    std::vector<std::string> c, a, h;
    EXPECT_TRUE(r.mGetCFiles(c));
    EXPECT_TRUE(r.mGetAsmFiles(a));
    EXPECT_TRUE(r.mGetHFiles(h));
    EXPECT_EQ(c, (std::vector<std::string>{"f.c", "sub/g.c"}));   // a backslash is a folder separator
    EXPECT_EQ(a, (std::vector<std::string>{"f.asm"}));
    EXPECT_EQ(h, (std::vector<std::string>{"f.h"}));

    // Pin groups.
    ASSERT_TRUE(r.mReadIO(0));
    ASSERT_TRUE(r.mReadIO(1));
    EXPECT_FALSE(r.mReadIO(2));
    EXPECT_TRUE(r.mGetInputGroupCount(n));
    EXPECT_EQ(n, 2);
    EXPECT_TRUE(r.mGetOutputGroupCount(n));
    EXPECT_EQ(n, 1);
    EXPECT_TRUE(r.mGetInputGroupName(0, t));
    EXPECT_EQ(t, "in");
    EXPECT_TRUE(r.mGetInputGroupDescription(0, t));
    EXPECT_EQ(t, "Inputs");
    EXPECT_TRUE(r.mGetInputGroupDescription(1, t));   // absent: empty
    EXPECT_EQ(t, "");
    EXPECT_TRUE(r.mGetOutputGroupName(0, t));
    EXPECT_EQ(t, "spec");
    EXPECT_TRUE(r.mGetOutputGroupDescription(0, t));
    int type = -5;
    EXPECT_TRUE(r.mGetInputGroupType(0, type));
    EXPECT_EQ(type, 0);
    EXPECT_TRUE(r.mGetInputGroupType(1, type));   // "stereo" is no definition name: untouched
    EXPECT_EQ(type, 0);
    EXPECT_TRUE(r.mGetOutputGroupType(0, type));
    EXPECT_EQ(type, 6);
    bool isExpr = true;
    std::string expr = "x";
    EXPECT_TRUE(r.mGetInputGroupPinCount(0, isExpr, n, expr));   // count wins over countx
    EXPECT_FALSE(isExpr);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(expr, "");
    EXPECT_TRUE(r.mGetInputGroupPinCount(1, isExpr, n, expr));
    EXPECT_TRUE(isExpr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(expr, "(env.fftSize/2+2)");
    EXPECT_TRUE(r.mGetOutputGroupPinCount(0, isExpr, n, expr));
    EXPECT_EQ(n, 1);
    EXPECT_TRUE(r.mGetInputGroupMinPins(0, n));
    EXPECT_EQ(n, 1);
    EXPECT_TRUE(r.mGetInputGroupMaxPins(0, n));
    EXPECT_EQ(n, 8);
    n = 99;
    EXPECT_TRUE(r.mGetInputGroupMinPins(1, n));   // minCountx gives 0
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(r.mGetOutputGroupMinPins(0, n));
    EXPECT_TRUE(r.mGetOutputGroupMaxPins(0, n));

    // Scratch buffers.
    ASSERT_TRUE(r.mReadScratchBuffers());
    EXPECT_TRUE(r.mGetScratchBufferCount(n));
    EXPECT_EQ(n, 2);
    EXPECT_TRUE(r.mGetScratchBufferSize(0, n));
    EXPECT_EQ(n, 64);
    EXPECT_TRUE(r.mIsScratchBufferSizeExpression(1, flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(r.mGetScratchBufferSizeExpression(1, t));
    EXPECT_EQ(t, "env.tickSize*2");
    EXPECT_TRUE(r.mGetScratchBufferMemorySpace(1, t));
    EXPECT_EQ(t, "pm");
    EXPECT_TRUE(r.mGetScratchBufferPriority(0, t));
    EXPECT_EQ(t, "high");
    EXPECT_TRUE(r.mGetScratchBufferPriority(1, t));
    EXPECT_EQ(t, "");
}

TEST(XmlModule, IndexOutsideTheListLeavesOutputsUntouched)
{
    Module m(kFull);
    CXMLModule& r = m.reader;
    ASSERT_TRUE(r.mReadTargets() && r.mReadIO(0) && r.mReadIO(1) && r.mReadScratchBuffers());
    for (int i : {-1, 3}) {   // 3 is past every list here
        std::string t = "keep";
        int n = 77;
        bool b = true;
        std::vector<std::string> names;
        std::string e = "keep";
        EXPECT_FALSE(r.mGetTargetProcessor(i, t));
        EXPECT_FALSE(r.mGetTargetLibraryFiles(i, names));
        EXPECT_FALSE(r.mGetTargetObjectFiles(i, names));
        EXPECT_FALSE(r.mGetInputGroupName(i, t));
        EXPECT_FALSE(r.mGetOutputGroupDescription(i, t));
        EXPECT_FALSE(r.mGetInputGroupType(i, n));
        EXPECT_FALSE(r.mGetOutputGroupPinCount(i, b, n, e));
        EXPECT_FALSE(r.mGetInputGroupMaxPins(i, n));
        EXPECT_FALSE(r.mGetScratchBufferSize(i, n));
        EXPECT_FALSE(r.mIsScratchBufferSizeExpression(i, b));
        EXPECT_FALSE(r.mGetScratchBufferPriority(i, t));
        EXPECT_EQ(t, "keep");
        EXPECT_EQ(e, "keep");
        EXPECT_EQ(n, 77);
        EXPECT_TRUE(b);
        EXPECT_TRUE(names.empty());
    }
}

// Documents that lack the parts a module needs read as "nothing there", never as a crash.
TEST(XmlModule, DegenerateDocuments)
{
    const char* docs[] = {
        "<other><apm><name>N</name><target><processor>P</processor></target></apm></other>",   // not root
        "<root><name>N</name></root>",                                                         // no apm
        "<root><apm/></root>",                                                                 // empty apm
        "<root><apm>text only</apm></root>",
    };
    for (const char* d : docs) {
        Module m(d);
        ASSERT_TRUE(m.loaded) << d;
        CXMLModule& r = m.reader;
        std::string t = "keep";
        bool flag = true;
        int n = 77;
        EXPECT_FALSE(r.mGetName(t)) << d;
        EXPECT_FALSE(r.mGetLabel(t));
        EXPECT_FALSE(r.mGetInspectorProgId(t));
        EXPECT_FALSE(r.mGetGroup(t));
        EXPECT_FALSE(r.mIsCustomGroup(flag));
        EXPECT_FALSE(r.mGetNoAlias(flag));
        EXPECT_FALSE(r.mGetMinTickSize(n));
        EXPECT_EQ(t, "keep");
        EXPECT_TRUE(flag);
        EXPECT_EQ(n, 77);
        EXPECT_TRUE(r.mGetLayoutSupportLibraryVersion(t));
        EXPECT_EQ(t, "1");

        EXPECT_TRUE(r.mReadUsesModules());
        EXPECT_FALSE(r.mReadTargets());
        EXPECT_FALSE(r.mGetTargetCount(n));
        EXPECT_EQ(n, 0);
        EXPECT_TRUE(r.mReadModuleFiles());
        std::vector<std::string> names;
        EXPECT_FALSE(r.mGetCFiles(names));
        EXPECT_TRUE(r.mReadIO(0));
        EXPECT_FALSE(r.mGetInputGroupCount(n));
        EXPECT_EQ(n, 0);
        EXPECT_FALSE(r.mReadScratchBuffers());
        n = 5;
        EXPECT_FALSE(r.mGetScratchBufferCount(n));
        EXPECT_EQ(n, 0);
    }

    // A group of "Custom" is present but not the custom group.
    Module m("<root><apm><group>Custom</group><noAlias>yes</noAlias></apm></root>");
    bool flag = true;
    EXPECT_TRUE(m.reader.mIsCustomGroup(flag));
    EXPECT_FALSE(flag);
    flag = true;
    EXPECT_TRUE(m.reader.mGetNoAlias(flag));
    EXPECT_FALSE(flag);

    // A reader whose load failed has no document: every getter says "absent".
    ScopedServices services;
    Module broken("<root><apm><name>N</apm></root>");
    EXPECT_FALSE(broken.loaded);
    std::string t;
    EXPECT_FALSE(broken.reader.mGetName(t));
    EXPECT_FALSE(broken.reader.mReadIO(0));
    EXPECT_EQ(services.output.Lines().size(), 1u);
}

// Hostile definition files: a 10 KB entity named 200,000 times in the description (a 610 KB file that
// expanded to 2 GB and aborted the program when the description was read), a FIFO that hung open(),
// and /dev/zero that was read until memory ran out. Each is one error line and no document.
TEST(XmlModule, HostileFilesAreRefusedWithOneLine)
{
    ScopedServices services;
    std::string refs;
    for (int i = 0; i < 200; ++i)
        refs += "&e;";
    Module bomb("<?xml version=\"1.0\"?>\n<!DOCTYPE root [<!ENTITY e \"" + std::string(10240, 'x') +
                "\">]>\n<root><apm><name>N</name><description>" + refs + "</description></apm></root>");
    EXPECT_FALSE(bomb.loaded);
    std::string t;
    EXPECT_FALSE(bomb.reader.mGetDescription(t));

    const fs::path fifo = fs::temp_directory_path() / ("zt_xmlmodule_fifo_" + std::to_string(::getpid()) + ".xml");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    CXMLModule fromFifo(false);
    auto load = std::async(std::launch::async, [&] { return fromFifo.mLoad(fifo.string()); });
    if (load.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));   // let the hung reader go
        load.wait();
        fs::remove(fifo);
        FAIL() << "a FIFO as a definition file hangs";
    }
    fs::remove(fifo);
    EXPECT_FALSE(load.get());
    CXMLModule zero(false);
    EXPECT_FALSE(zero.mLoad("/dev/zero"));

    const auto lines = services.output.Text();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3) << lines;
    EXPECT_NE(lines.find("At line: 2 Reason: The document declares the entity \"e\""), std::string::npos) << lines;
    EXPECT_NE(lines.find("Failed to validate <" + fifo.string() + "> At line: 0 Reason: The file is not a regular file."),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("Failed to validate </dev/zero> At line: 0 Reason: The file is not a regular file."),
              std::string::npos)
        << lines;
}

TEST(XmlModule, PinTypeNames)
{
    const char* names[] = {"mono_pcm",         "stereo_pcm",         "control", "spectrum_real", "spectrum_complex",
                           "spectrum_half_real", "spectrum_half_complex"};
    for (int t = 0; t < 7; ++t)
        EXPECT_EQ(PinTypeFromName(names[t]), t);
    EXPECT_EQ(PinTypeFromName("Mono_pcm"), -1);
    EXPECT_EQ(PinTypeFromName(""), -1);
}

// Every shipped module definition passes its schema and reads back with the parts the system
// requires (the palette and the model rely on these files as fixtures).
TEST(XmlModule, SampleLibraryValidatesAndReadsBack)
{
    ScopedServices services;
    fs::path designer = fs::path(std::getenv("ZT_SOURCE_DIR")) / "designer/Designer";
    CXMLData::mSetDesignerFolder(designer.string());
    std::set<int> pinTypes;
    int files = 0, withHelp = 0;
    for (const auto& e : fs::directory_iterator(designer / "Modules/XML")) {
        ++files;
        CXMLModule r(true);
        ASSERT_TRUE(r.mLoad(e.path().string())) << e.path() << services.output.Text();
        std::string name, version;
        ASSERT_TRUE(r.mGetName(name)) << e.path();
        EXPECT_EQ(e.path().stem().string(), "QMX_" + name);
        EXPECT_TRUE(r.mGetVersion(version));
        EXPECT_TRUE(version[0] == '1' || version[0] == '2') << name;
        EXPECT_TRUE(r.mReadTargets()) << name;
        EXPECT_TRUE(r.mReadIO(0) && r.mReadIO(1) && r.mReadModuleFiles() && r.mReadUsesModules()) << name;
        int groups = 0;
        for (int dir = 0; dir < 2; ++dir) {
            int count = 0;
            (dir == 0 ? r.mGetInputGroupCount(count) : r.mGetOutputGroupCount(count));
            for (int i = 0; i < count; ++i) {
                int type = -1;
                ASSERT_TRUE(dir == 0 ? r.mGetInputGroupType(i, type) : r.mGetOutputGroupType(i, type));
                EXPECT_GE(type, 0) << name;
                pinTypes.insert(type);
                ++groups;
            }
        }
        std::vector<std::string> sources;
        r.mGetCFiles(sources);
        r.mGetHFiles(sources);
        r.mGetAsmFiles(sources);
        for (const auto& s : sources) {
            fs::path folder = s.ends_with(".h") ? "Include" : "Source";
            EXPECT_TRUE(fs::exists(designer / "Modules" / folder / s)) << s;
        }
        if (fs::exists(designer / "Modules/html" / (e.path().stem().string() + ".html")))
            ++withHelp;
    }
    EXPECT_GE(files, 27);
    EXPECT_GE(withHelp, 10);
    EXPECT_EQ(pinTypes.size(), 7u);   // every pin type is used somewhere
    EXPECT_TRUE(services.output.Lines().empty()) << services.output.Text();
    CXMLData::mSetDesignerFolder("");
}

// The library scan reads files on several threads and hands them over one by one: every file comes
// back in the order given, refused ones (not well-formed, invalid against their schema, naming a
// schema that is missing or does not compile, not a regular file, missing) as null with their error lines in that same order, and each definition
// reads as a plain load of the same file would.
TEST(XmlModule, LibraryScanKeepsTheFilesOrderAndRefusals)
{
    fs::path designer = fs::path(std::getenv("ZT_SOURCE_DIR")) / "designer/Designer";
    const fs::path root = fs::temp_directory_path() / ("zt_xmlmodule_scan_" + std::to_string(::getpid()));
    fs::create_directories(root / "XML");
    fs::copy_file(designer / "QMX.xsd", root / "QMX.xsd", fs::copy_options::overwrite_existing);
    fs::create_directories(root / "Other/XML");
    std::ofstream(root / "Other/QMX.xsd") << "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'><xs:bogus/>";
    std::vector<fs::path> samples;
    for (const auto& e : fs::directory_iterator(designer / "Modules/XML"))
        samples.push_back(e.path());
    std::sort(samples.begin(), samples.end());
    ASSERT_FALSE(samples.empty());

    std::vector<std::string> files;
    std::set<std::string> refused;
    for (int i = 0; i < 120; ++i) {
        fs::path p = root / "XML" / ("M" + std::to_string(i) + ".xml");
        switch (i % 10) {
        case 3:   // not well-formed
            std::ofstream(p) << "<root><apm><name>x</name></apm>";
            refused.insert(p.string());
            break;
        case 6:   // well-formed, but against its schema: an element where text belongs
            std::ofstream(p) << "<?xml version=\"1.0\"?>\n<root xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                "xsi:noNamespaceSchemaLocation=\"../QMX.xsd\" id=\"apm100\"><apm><name><b/></name></apm></root>";
            refused.insert(p.string());
            break;
        case 8:   // missing
            refused.insert(p.string());
            break;
        case 1:   // in a folder whose schema does not compile
            p = root / "Other/XML" / p.filename();
            fs::copy_file(samples[i % samples.size()], p, fs::copy_options::overwrite_existing);
            refused.insert(p.string());
            break;
        case 9: {   // naming a schema that is nowhere
            std::ifstream in(samples[i % samples.size()]);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const std::string named = "noNamespaceSchemaLocation=\"../QMX.xsd\"";
            ASSERT_NE(text.find(named), std::string::npos);
            text.replace(text.find(named), named.size(), "noNamespaceSchemaLocation=\"../Gone.xsd\"");
            std::ofstream(p) << text;
            refused.insert(p.string());
            break;
        }
        default:
            fs::copy_file(samples[i % samples.size()], p, fs::copy_options::overwrite_existing);
        }
        files.push_back(p.string());
    }
    files.push_back(root.string());   // a folder
    refused.insert(root.string());

    // What loading each file alone gives: its name, or its error line.
    std::vector<std::string> expected, expectedLines;
    {
        ScopedServices services;
        for (const auto& f : files) {
            CXMLModule one(true);
            std::string name;
            expected.push_back(one.mLoad(f) && one.mGetName(name) ? name : "-");
        }
        for (const auto& line : services.output.Lines())
            expectedLines.push_back(line.text);
    }
    ASSERT_EQ(expectedLines.size(), refused.size());

    // On the calling thread alone, on several threads, and on as many as the process may use.
    for (std::size_t workers : {1u, 4u, 0u}) {
        SCOPED_TRACE("workers " + std::to_string(workers));
        zt::ForceParallelMapWorkers(workers);
        ScopedServices services;
        std::vector<std::string> seen, names;
        ForEachModuleDefinition(files, true, [&](const std::string& path, CXMLModule* def) {
            seen.push_back(path);
            std::string name;
            names.push_back(def && def->mGetName(name) ? name : "-");
            EXPECT_EQ(def == nullptr, refused.count(path) == 1) << path;
        });
        EXPECT_EQ(seen, files);
        EXPECT_EQ(names, expected);
        std::vector<std::string> lines;
        for (const auto& line : services.output.Lines())
            lines.push_back(line.text);
        EXPECT_EQ(lines, expectedLines);
    }
    zt::ForceParallelMapWorkers(0);
    fs::remove_all(root);
}
