// Generated files of the sample modules' layouts against golden copies, the driver's failures, each
// followed by a clean run, and the generated C compiled for a 32-bit target against a stub framework.
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "ztapp/codegen/writers/cgrouterentrygraph.h"
#include "ztapp/codegen/writers/cgrouterwriteconfig.h"
#include "ztapp/definitions/xml/xmlmodule.h"
#include "ztapp/codegen/writers/tests/cgwritertestutil.h"

namespace {

// A disk that fills up as one generated file is flushed: this program's fsync fails for the
// temporary copy of the file named here and works for every other.
std::string g_fullDiskFor;

}  // namespace

extern "C" int fsync(int fd)
{
    if (!g_fullDiskFor.empty()) {
        char link[64], target[4096];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t n = ::readlink(link, target, sizeof target - 1);
        if (n > 0 && std::filesystem::path(std::string(target, static_cast<size_t>(n))).filename().string().rfind(
                         "." + g_fullDiskFor + ".saving-", 0) == 0) {
            errno = ENOSPC;
            return -1;
        }
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

// Every generator path the sample modules reach in one layout: direct writes, one output feeding two
// inputs and a layout output, unwired outputs, an island, unconnected inputs of several types, scratch
// of every memory class, a module using another module's implementation, and statuses.
class GenPathsTest : public GenTest {
protected:
    void BuildPaths()
    {
        Pins(3, 2);
        CZtBaseSymbol* g1 = AddModule("Gain", "g1");
        CZtBaseSymbol* d1 = AddModule("Delay", "d1");
        CZtBaseSymbol* mx = AddModule("Mixer", "mx");
        CZtBaseSymbol* ms = AddModule("MeterSource", "ms");
        CZtBaseSymbol* bq = AddModule("Biquad", "bq");
        CZtBaseSymbol* f1 = AddModule("Fft", "f1");
        CZtBaseSymbol* if1 = AddModule("Ifft", "if1");
        CZtBaseSymbol* s2m = AddModule("StereoToMono", "s2m");
        AddModule("SpectrumMagnitude", "sm");
        Wire(In(0), g1->mGetInputPort(0));
        Wire(g1->mGetOutputPort(0), Out(0));
        Wire(g1->mGetOutputPort(0), ms->mGetInputPort(0));
        Wire(In(1), d1->mGetInputPort(0));
        Wire(In(1), mx->mGetInputPort(0));
        Wire(d1->mGetOutputPort(0), mx->mGetInputPort(1));
        Wire(mx->mGetOutputPort(0), Out(1));
        Wire(In(2), f1->mGetInputPort(0));
        Wire(f1->mGetOutputPort(0), if1->mGetInputPort(0));
        bq->mSetModuleStatus(3, false, true);
        ms->mSetModuleStatus(2, false, true);
        s2m->mSetModuleStatus(0, false, true);
    }
};

TEST_F(GenPathsTest, EveryPathOfOneLayoutMatchesItsGoldenCopy)
{
    BuildPaths();
    ASSERT_TRUE(model.mGenerateCode()) << svc.output.Text();
    ExpectGolden("paths");
    EXPECT_EQ(CompileGenerated(), "");
    const std::string text = svc.output.Text();
    EXPECT_NE(text.find("Running routing algorithm...\n"), std::string::npos);
    EXPECT_NE(text.find("Layout files generated successfully.\n"), std::string::npos);
    EXPECT_NE(text.find("Common files generated successfully.\n"), std::string::npos);
    EXPECT_NE(text.find("The file Gain.c must be added to the Corbelix++ project by hand."), std::string::npos);
}

// The router's view of the wires: every wire end is the far pin's node and number, a fanned-out
// output lists its targets in the order they were wired, and a pin of an instance the generation
// leaves out is no place at all.
TEST_F(GenTest, RouterGraphFindsEachWiresFarPinAndNoneOutsideTheGraph)
{
    Pins(2, 1);
    CZtBaseSymbol* mx = AddModule("Mixer", "mx");
    CZtBaseSymbol* g1 = AddModule("Gain", "g1");
    CZtBaseSymbol* left = AddModule("Gain", "left");
    Wire(In(1), mx->mGetInputPort(1));
    Wire(In(0), g1->mGetInputPort(0));
    Wire(g1->mGetOutputPort(0), left->mGetInputPort(0));
    Wire(g1->mGetOutputPort(0), mx->mGetInputPort(0));
    Wire(g1->mGetOutputPort(0), Out(0));
    // Nodes: mx 0, g1 1, inputs 2 and 3, output 4; "left" is not given.
    CZtRouterGraph graph({mx, g1}, {model.mGetInputPin(0), model.mGetInputPin(1)}, {model.mGetOutputPin(0)});
    auto place = [](RouterPinRef r) { return std::make_pair(r.node, r.pin); };
    using P = std::pair<int, int>;
    ASSERT_EQ(graph.mGetOutputConnectionCount(1, 0), 3);
    EXPECT_EQ(place(graph.mGetOutputTarget(1, 0, 0)), P(-1, -1));
    EXPECT_EQ(place(graph.mGetOutputTarget(1, 0, 1)), P(0, 0));
    EXPECT_EQ(place(graph.mGetOutputTarget(1, 0, 2)), P(4, 0));
    EXPECT_EQ(place(graph.mGetInputSource(0, 0, 0)), P(1, 0));
    EXPECT_EQ(place(graph.mGetInputSource(0, 1, 0)), P(3, 0));
    EXPECT_EQ(place(graph.mGetInputSource(1, 0, 0)), P(2, 0));
    EXPECT_EQ(place(graph.mGetInputSource(4, 0, 0)), P(1, 0));
    EXPECT_EQ(place(graph.mGetOutputTarget(2, 0, 0)), P(1, 0));
    EXPECT_EQ(place(graph.mGetOutputTarget(3, 0, 0)), P(0, 1));
    // Each node read whole answers as the single questions do.
    for (int n = 0; n < graph.mGetNodeCount(); ++n) {
        SCOPED_TRACE(n);
        RouterNodeView v;
        ASSERT_TRUE(graph.mViewNode(n, &v));
        EXPECT_EQ(v.kind, graph.mGetNodeKind(n));
        ASSERT_EQ(v.inputs, graph.mGetInputCount(n));
        ASSERT_EQ(v.outputs, graph.mGetOutputCount(n));
        EXPECT_EQ(v.scratchBuffers, graph.mGetNumberOfScratchBuffers(n));
        EXPECT_EQ(v.status, graph.mGetModuleStatus(n));
        EXPECT_EQ(v.canAlias, graph.mCanAlias(n));
        for (int p = 0; p < v.inputs + v.outputs; ++p) {
            const bool out = p >= v.inputs;
            const int i = out ? p - v.inputs : p;
            const RouterPinFacts& f = v.pins[p];
            EXPECT_EQ(f.type, out ? graph.mGetOutputPinType(n, i) : graph.mGetInputPinType(n, i));
            ASSERT_EQ(f.endCount, out ? graph.mGetOutputConnectionCount(n, i) : graph.mGetInputConnectionCount(n, i));
            for (int k = 0; k < f.endCount; ++k)
                EXPECT_EQ(place(v.ends[f.firstEnd + k]),
                          place(out ? graph.mGetOutputTarget(n, i, k) : graph.mGetInputSource(n, i, k)));
        }
    }

    // A pin record naming another instance's port, or none, gives the instance no port there.
    const int ownPort = g1->m_inputPins[0].m_portId;
    for (int id : {left->mGetInputPort(0)->GetId(), 0}) {
        SCOPED_TRACE(id);
        g1->m_inputPins[0].m_portId = id;
        CZtRouterGraph other({mx, g1}, {model.mGetInputPin(0), model.mGetInputPin(1)}, {model.mGetOutputPin(0)});
        EXPECT_EQ(other.mGetInputPinType(1, 0), -1);
        EXPECT_EQ(other.mGetInputConnectionCount(1, 0), 0);
        EXPECT_EQ(place(other.mGetOutputTarget(2, 0, 0)), P(-1, -1));
        EXPECT_EQ(other.mGetOutputPinType(1, 0), PIN_MONO);
    }
    g1->m_inputPins[0].m_portId = ownPort;
}

// A feedback cycle that also drives a layout output, and the same layout on the other processor
// family (other libraries, slow memory segments).
class GenFeedbackTest : public GenTest {
protected:
    void BuildFeedback()
    {
        Pins(1, 1);
        CZtBaseSymbol* mx = AddModule("Mixer", "mx");
        CZtBaseSymbol* g1 = AddModule("Gain", "g1");
        CZtBaseSymbol* g2 = AddModule("Gain", "g2");
        Wire(In(0), mx->mGetInputPort(0));
        Wire(mx->mGetOutputPort(0), g1->mGetInputPort(0));
        Wire(g1->mGetOutputPort(0), g2->mGetInputPort(0));
        Wire(g2->mGetOutputPort(0), mx->mGetInputPort(1));
        Wire(g2->mGetOutputPort(0), Out(0));
    }
};

TEST_F(GenFeedbackTest, FeedbackOnBothProcessorFamiliesMatchesGoldenCopies)
{
    BuildFeedback();
    ASSERT_TRUE(model.mGenerateCode()) << svc.output.Text();
    ExpectGolden("feedback_koral");
    EXPECT_EQ(CompileGenerated(), "");

    UsePlatform("GreywingEval");
    ASSERT_TRUE(model.mGenerateCode()) << svc.output.Text();
    ExpectGolden("feedback_greywing");
    EXPECT_EQ(CompileGenerated(), "");
}

// More than sixteen run-list records with every status, stereo made from monos and split again.
TEST_F(GenTest, LongChainWithEveryStatusAndStereoMatchesGoldenCopy)
{
    Pins(2, 2);
    CZtBasePort* prev = In(0);
    for (int i = 0; i < 18; ++i) {
        CZtBaseSymbol* g = AddModule("Gain", "g" + std::to_string(i));
        g->mSetModuleStatus(i % 4, false, true);
        Wire(prev, g->mGetInputPort(0));
        prev = g->mGetOutputPort(0);
    }
    Wire(prev, Out(0));
    CZtBaseSymbol* m2s = AddModule("MonoToStereo", "m2s");
    CZtBaseSymbol* s2m = AddModule("StereoToMono", "s2m");
    Wire(In(1), m2s->mGetInputPort(0));
    Wire(m2s->mGetOutputPort(0), s2m->mGetInputPort(0));
    Wire(s2m->mGetOutputPort(0), Out(1));
    ASSERT_TRUE(model.mGenerateCode()) << svc.output.Text();
    ExpectGolden("chain");
    EXPECT_EQ(CompileGenerated(), "");
    const std::string c = ReadText(out + "ZTLayout1.c");
    EXPECT_NE(c.find("initialStatusBits[] = {\n    0x"), std::string::npos);
}

// A module whose pins past the eighth may differ in type from the first ones gets vectors of its pin
// types, eight to a word, and its values point to them.
TEST_F(GenTest, WidePinGroupsGetPinTypeVectors)
{
    std::string xml = ReadText(LayoutSourceDir() + "/designer/Designer/Modules/XML/QMX_Mixer.xml");
    auto insertAfter = [&](const std::string& mark, const std::string& text) {
        const std::size_t at = xml.find(mark);
        ASSERT_NE(at, std::string::npos) << mark;
        xml.insert(at + mark.size(), text);
    };
    insertAfter("</input>", "<input><name>ctl</name><description>c</description><type>control</type><count>1</count></input>");
    insertAfter("<description>Mix</description>\n      <type>mono_pcm</type>\n      <count>1</count>",
                "<minCount>1</minCount><maxCount>8</maxCount>");
    insertAfter("</output>", "<output><name>lvl</name><description>l</description><type>control</type><count>1</count></output>");
    fs::create_directories(tmp.path + "/Mods/XML");
    const std::string path = tmp.path + "/Mods/XML/QMX_Wide.xml";
    std::ofstream(path) << xml;
    CXMLModule def(false);
    ASSERT_TRUE(def.mLoad(path));
    auto s = std::make_unique<CZtBaseSymbol>();
    s->SetName("wm");
    ASSERT_NE(s->mCreateFromXML(def, path), 0);
    CZtBaseSymbol* wm = model.Add(std::move(s));
    ASSERT_TRUE(wm->mNeedsInputPinTypeVector() && wm->mNeedsOutputPinTypeVector());
    Pins(1, 1);
    Wire(In(0), wm->mGetInputPort(0));
    Wire(wm->mGetOutputPort(0), Out(0));
    ASSERT_TRUE(model.mGenerateCode()) << svc.output.Text();
    // The instance's part of the layout C file (no paths in it) against its golden copy.
    const std::string c = ReadText(out + "ZTLayout1.c");
    const std::size_t from = c.find("/* \n * Buffer subscripts for wm.");
    const std::size_t to = c.find("/*********************************** The layout");
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos && from < to) << c;
    const std::string golden = LayoutSourceDir() + "/designer/ztapp/codegen/writers/tests/golden/pintypes.txt";
    if (std::getenv("ZT_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << c.substr(from, to - from);
    EXPECT_EQ(c.substr(from, to - from), ReadText(golden));
}

// A module used by another module's implementation is read like every definition: with
// ValidateOnParse on, a definition the schema refuses is not used.
TEST_F(GenTest, UsedModuleDefinitionIsValidatedWhenTheSettingIsOn)
{
    std::string fft = ReadText(LayoutSourceDir() + "/designer/Designer/Modules/XML/QMX_Fft.xml");
    const std::size_t at = fft.find("<description>");
    ASSERT_NE(at, std::string::npos);
    fft.insert(at + 13, "<b>markup in a value</b>");   // values hold text only
    fs::create_directories(tmp.path + "/Mods/XML");
    std::ofstream(tmp.path + "/Mods/XML/QMX_Fft.xml") << fft;
    svc.frame.moduleFiles["Fft"] = tmp.path + "/Mods/XML/QMX_Fft.xml";
    Pins(1, 1);
    AddModule("Ifft", "if1");
    const std::string warning =
        "Module Fft, required by the implementation of module Ifft, was not found in the module search path.";
    for (int validate : {0, 1}) {
        SCOPED_TRACE(validate);
        ZtValidateOnParse() = validate;
        svc.output.mClearMessages();
        ASSERT_TRUE(model.mGenerateCode()) << svc.output.Text();
        EXPECT_EQ(svc.output.Text().find(warning) != std::string::npos, validate == 1) << svc.output.Text();
    }
    ZtValidateOnParse() = 0;
}

// Presets: two overlapping compiled presets, one declined (its rate is no platform rate), one whose
// name cannot be part of a macro, one not compiled, and a DEFAULT one applied before routing. The
// compiled presets leave the layout's values as they were.
TEST_F(GenTest, CompiledPresetsMatchGoldenCopyAndLeaveTheLayoutAsItWas)
{
    Pins(1, 1);
    CZtBaseSymbol* g1 = AddModule("Gain", "g1");
    CZtBaseSymbol* g2 = AddModule("Gain", "g2");
    Wire(In(0), g1->mGetInputPort(0));
    Wire(g1->mGetOutputPort(0), g2->mGetInputPort(0));
    Wire(g2->mGetOutputPort(0), Out(0));
    Preset("Quiet", "g1.gain = 0.25;\n");
    Preset("Declined", "g2.gain = 3;\n", 12345);
    Preset("Loud", "g1.gain = 2;\ng2.gain = 4;\ng2.status = BYPASSED;\n");
    Preset("Bad name", "g1.gain = 5;\n");
    Preset("Off", "g1.gain = 6;\n")->mSetCompile(false);
    CPresetMgr* start = Preset("Start", "g2.trim = 0.5;\n");   // applied before routing, so in the layout C file
    start->mSetCompile(false);
    start->mSetDefault(true);
    const double before1 = g1->mFindVariable("gain")->m_floatValue;
    ASSERT_TRUE(model.mGenerateCode()) << svc.output.Text();
    ExpectGolden("presets");
    EXPECT_EQ(CompileGenerated(), "");
    EXPECT_EQ(g1->mFindVariable("gain")->m_floatValue, before1);
    EXPECT_EQ(g2->mGetModuleStatus(), 1);
    const std::string c = ReadText(out + "ZTLayout1.c");
    const size_t g2At = c.find("QMX_Gain Layout1_g2 =");
    ASSERT_NE(g2At, std::string::npos);
    EXPECT_NE(c.find("float trim **/\n\t   0.5,", g2At), std::string::npos) << c.substr(g2At, 600);
    const std::string h = ReadText(out + "ZTLayout1Presets.h");
    EXPECT_NE(h.find("#define Layout1_PRESET_Quiet 0x0\n"), std::string::npos);
    EXPECT_EQ(h.find("Declined"), std::string::npos);
    EXPECT_EQ(h.find("Bad"), std::string::npos);
    EXPECT_NE(h.find("#define Layout1_COMPILED_PRESET_COUNT 2\n"), std::string::npos);
    EXPECT_NE(svc.output.Text().find("Preset \"Bad name\" is not compiled"), std::string::npos);
}

// Every generation ends with no instance marked as changed: marks recorded between two generations,
// by a compiled preset, or while a caller left recording on, are gone after the next one.
TEST_F(GenTest, GenerationLeavesNoChangeMarked)
{
    Pins(1, 1);
    CZtBaseSymbol* g1 = AddModule("Gain", "g1");
    Wire(In(0), g1->mGetInputPort(0));
    Wire(g1->mGetOutputPort(0), Out(0));
    CModuleVariable* gain = g1->mFindVariable("gain");
    ASSERT_TRUE(gain && gain->m_tunable);
    const auto mark = [&](bool leaveRecording) {
        CZtBaseSymbol::mSetRecordChanges(true);
        g1->mSetModuleStatus(g1->mGetModuleStatus() == 2 ? 1 : 2, false, true);
        gain->mSetFloatValue(gain->m_floatValue + 1, false);
        CZtBaseSymbol::mSetRecordChanges(leaveRecording);
    };
    const struct {
        const char* name;
        std::function<void()> between;
        bool marked;   // something is marked before the generation
    } cases[] = {
        {"nothing recorded", [] {}, false},
        {"recorded between generations", [&] { mark(false); }, true},
        {"again nothing recorded", [] {}, false},
        {"recording left on", [&] { mark(true); }, true},
        {"a compiled preset", [&] { Preset("Loud", "g1.gain = 2;\ng1.status = BYPASSED;\n"); }, false},
        {"recorded after the preset", [&] { mark(false); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.between();
        EXPECT_EQ(gain->m_modified || g1->m_statusChanged, c.marked);
        ASSERT_TRUE(model.mGenerateCode()) << svc.output.Text();
        EXPECT_FALSE(gain->m_modified);
        EXPECT_FALSE(g1->m_statusChanged);
        EXPECT_FALSE(CZtBaseSymbol::mIsRecordingChanges());
    }
}

namespace {

// Passes the model's request on and keeps the driver's result.
class ResultKeeper : public IModelGenerator {
public:
    explicit ResultKeeper(IModelGenerator* real) : m_real(real) {}
    int GenerateSystemCode(const ZtGenerateRequest& r) override { return last = m_real->GenerateSystemCode(r); }
    int GenerateSubsystem(const ZtGenerateRequest& r) override { return last = m_real->GenerateSubsystem(r); }
    int last = 1;

private:
    IModelGenerator* m_real;
};

struct FailureCase {
    const char* name;
    const char* blocked;   // generated file that cannot be written ("" for none)
    bool fullDisk;         // the disk fills up as it is flushed, rather than the file being read-only
    bool zeroTick;         // routing refused
    int result;
    std::vector<std::string> lines;   // output lines (path placeholder: @)
    std::vector<std::string> absent;
};

}  // namespace

// Each failure of the driver: its result, its lines, nothing more written and no good file replaced;
// then a clean run from an empty routing context.
TEST_F(GenFeedbackTest, FailuresReportTheirResultKeepGoodFilesAndAreFollowedByACleanRun)
{
    BuildFeedback();
    ResultKeeper keeper(g_pModelGenerator);
    g_pModelGenerator = &keeper;
    ASSERT_TRUE(model.mGenerateCode());
    const std::string good = Generated();

    const std::vector<FailureCase> cases = {
        {"header", "ZTLayouts.h", false, false, CG_E_HEADER, {"Error:  Can't write @ZTLayouts.h"},
         {"Running routing algorithm..."}},
        {"header on a full disk", "ZTLayouts.h", true, false, CG_E_HEADER,
         {"Common files generated successfully.", "Error:  Can't write @ZTLayouts.h"}, {}},
        {"routing", "", false, true, ROUTER_E_CONTEXT, {"Error:  Detected error when running routing algorithm. "},
         {"Writing @ZTLayout1.c", "Common files"}},
        {"layout file", "ZTLayout1.c", false, false, CG_E_FILE,
         {"Error: Couldn't write @ZTLayout1.c", "Error: Problems writing layout file."},
         {"Layout files generated successfully.", "Common files"}},
        {"layout file on a full disk", "ZTLayout1.c", true, false, CG_E_FILE,
         {"Error: Couldn't write @ZTLayout1.c", "Error: Problems writing layout file."}, {"Common files"}},
        {"presets file", "ZTLayout1Presets.c", false, false, CG_E_FILE,
         {"Error: Couldn't write @ZTLayout1Presets.c", "Error: Problems writing layout file."}, {"Common files"}},
        {"presets header", "ZTLayout1Presets.h", false, false, CG_E_FILE,
         {"Error: Couldn't write @ZTLayout1Presets.h", "Error: Problems writing layout file."}, {"Common files"}},
        {"command file", "ZTLinkerCmds.txt", false, false, CG_E_FILE, {"Error: Problems writing common files."},
         {"Common files generated successfully."}},
        {"command file on a full disk", "ZTCompilerCmds.txt", true, false, CG_E_FILE,
         {"Error: Problems writing common files."}, {"Common files generated successfully."}},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string blocked = out + c.blocked;
        if (*c.blocked && c.fullDisk) g_fullDiskFor = c.blocked;
        else if (*c.blocked) fs::permissions(blocked, fs::perms::owner_read | fs::perms::group_read);
        if (c.zeroTick) model.mSetTickSize(0);
        // A command file is written only when its text changes: new compiler options change it.
        const std::string options = sys.mGetCompilerOptions();
        if (c.fullDisk && std::string(c.name).rfind("command file", 0) == 0) sys.mGetCompilerOptions() += " -DX";
        svc.output.mClearMessages();
        svc.boxes.shown.clear();

        EXPECT_FALSE(model.mGenerateCode());
        EXPECT_EQ(keeper.last, c.result);
        const std::string text = svc.output.Text();
        for (std::string line : c.lines) {
            if (size_t at = line.find('@'); at != std::string::npos) line.replace(at, 1, out);
            EXPECT_NE(text.find(line + "\n"), std::string::npos) << line << "\n" << text;
        }
        for (const std::string& line : c.absent) EXPECT_EQ(text.find(line), std::string::npos) << line << "\n" << text;
        if (std::string(c.name).rfind("command file", 0) == 0) {
            ASSERT_EQ(svc.boxes.shown.size(), 1u);
            EXPECT_EQ(svc.boxes.shown[0].text.rfind("Error writing " + out.substr(0, out.size() - 1), 0), 0u);
        }
        EXPECT_EQ(Generated(), good);

        g_fullDiskFor.clear();
        sys.mGetCompilerOptions() = options;
        if (*c.blocked) fs::permissions(blocked, fs::perms::owner_write, fs::perm_options::add);
        model.mSetTickSize(32);
        svc.output.mClearMessages();
        EXPECT_TRUE(model.mGenerateCode()) << svc.output.Text();
        EXPECT_EQ(keeper.last, 0);
        EXPECT_NE(svc.output.Text().find("Common files generated successfully.\n"), std::string::npos);
        EXPECT_EQ(Generated(), good);
        for (const auto& e : fs::directory_iterator(out))
            EXPECT_EQ(e.path().filename().string().find(".saving-"), std::string::npos) << e.path();
    }
}

// A generation is one save of its files: one that cannot be written (the last one, a command file)
// leaves every file of the generation as it was, also those written before it with new text; the next
// run replaces them all and leaves no record or temporary file behind.
TEST_F(GenFeedbackTest, AGenerationThatFailsReplacesNoneOfItsFiles)
{
    BuildFeedback();
    ASSERT_TRUE(model.mGenerateCode()) << svc.output.Text();
    const std::string before = Generated();
    CZtBaseSymbol* g1 = nullptr;
    ASSERT_EQ(model.mFindModule("g1", &g1), S_OK);
    CModuleVariable* gain = g1->mFindVariable("gain");
    ASSERT_TRUE(gain);
    gain->mSetFloatValue(gain->m_floatValue + 1, false);   // the layout's C file changes
    const std::string linker = out + "ZTLinkerCmds.txt";
    fs::permissions(linker, fs::perms::owner_read | fs::perms::group_read);

    EXPECT_FALSE(model.mGenerateCode());
    EXPECT_NE(svc.output.Text().find("Layout files generated successfully.\n"), std::string::npos) << svc.output.Text();
    EXPECT_EQ(Generated(), before);

    fs::permissions(linker, fs::perms::owner_write, fs::perm_options::add);
    ASSERT_TRUE(model.mGenerateCode()) << svc.output.Text();
    EXPECT_NE(Generated(), before);
    for (const fs::path& folder : {fs::path(out), fs::path(out).parent_path().parent_path()})
        for (const auto& e : fs::directory_iterator(folder)) {
            const std::string name = e.path().filename().string();
            EXPECT_TRUE(name.find(".saving-") == std::string::npos && name.rfind(".zt-save", 0) != 0) << e.path();
        }
}

// An instance name from a layout file becomes C names and comments: one that is no C identifier stops
// generation before any file is replaced.
TEST_F(GenTest, InstanceNameThatIsNoCIdentifierStopsGeneration)
{
    Pins(1, 1);
    CZtBaseSymbol* g = AddModule("Gain", "g1");
    Wire(In(0), g->mGetInputPort(0));
    Wire(g->mGetOutputPort(0), Out(0));
    ASSERT_TRUE(model.mGenerateCode());
    const std::string good = Generated();
    g->SetName("g1 */ int x; /*");
    g->mGetInstanceName() = "g1 */ int x; /*";
    EXPECT_FALSE(model.mGenerateCode());
    EXPECT_NE(svc.output.Text().find("Error: Module instance name \"g1 */ int x; /*\" is not a valid C identifier.\n"),
              std::string::npos);
    EXPECT_EQ(Generated(), good);
}

// The driver called directly: a folder without its closing slash gets one, and only one layout per
// system is generated.
TEST_F(GenTest, DirectCallAddsTheClosingSlashAndTakesOneLayoutOnly)
{
    Pins(1, 1);
    CZtBaseSymbol* g = AddModule("Gain", "g1");
    Wire(In(0), g->mGetInputPort(0));
    Wire(g->mGetOutputPort(0), Out(0));
    CZtModel* models[1] = {&model};
    CZtBaseSymbol* modules[1] = {g};
    CZtBaseIOPort* ins[1] = {model.mGetInputPin(0)};
    CZtBaseIOPort* outs[1] = {model.mGetOutputPin(0)};
    const char* names[1] = {"Layout1"};
    const int one[1] = {1}, ticks[1] = {32}, none[1] = {0};
    const uint32_t masks[1] = {0};
    auto run = [&](const std::string& folder, int layouts) {
        return GenerateSystemCode("Demo", folder.c_str(), 0, 0, 128, layouts, models, 0, 0, modules, one, names, one,
                                  masks, one, masks, ins, outs, "FIXME", ticks, nullptr, none, 4);
    };
    const std::string noSlash = out.substr(0, out.size() - 1);
    ASSERT_EQ(run(noSlash, 1), 0) << svc.output.Text();
    EXPECT_TRUE(fs::exists(out + "ZTLayout1.c"));
    EXPECT_FALSE(fs::exists(noSlash + "ZTLayout1.c"));
    const std::string good = Generated();
    EXPECT_EQ(run(out, 2), ROUTER_E_CONTEXT);
    EXPECT_EQ(Generated(), good);
    EXPECT_EQ(run(out, 1), 0);
    EXPECT_EQ(Generated(), good);
}
