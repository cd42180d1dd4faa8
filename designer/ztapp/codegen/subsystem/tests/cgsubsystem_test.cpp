// Subsystem generation: names and classification, expression rewriting, pin order, and whole runs
// over layouts of the sample module library — golden files, the definition read back and placed on a
// new layout, and the C checked by the 32-bit C compiler against a stub framework.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ztapp/definitions/util/filebanner.h"
#include "ztapp/codegen/writers/cgrouterentry.h"
#include "ztapp/codegen/subsystem/cgrouterwritesupermodule.h"
#include "ztapp/model/layout/tests/layouttestutil.h"

namespace {

// A file that cannot be opened reads as an empty string, with no error of its own, so a missing
// output or golden file shows up only in the comparison or search that uses the text.
std::string ReadText(const std::string& path)
{
    // Binary mode hands back the bytes as they are on disk, which the byte-for-byte golden
    // comparison depends on.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Makes the parent folders first, so callers can name files in folders that do not exist yet. The
// stream is not checked: a write that fails is noticed only when the file is read or compiled.
void WriteText(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Packs a text into a special module's text variable, four characters a word, lowest byte first.
void SetText(CZtBaseSymbol* m, const char* var, const std::string& text)
{
    CModuleVariable* v = m->mFindSettableVariable(var);
    // A fatal assertion returns from this helper only, not from the calling test, which goes on
    // with the variable unset and the failure recorded.
    ASSERT_NE(v, nullptr) << var;
    // The whole array is cleared first, so a shorter text leaves no characters of a longer earlier
    // one behind it.
    std::fill(v->m_intArray.begin(), v->m_intArray.end(), 0);
    // Character i goes to word i / 4 at bit 8 * (i % 4): "Hi <" becomes 0x3C206948, and the ten
    // characters of "Hi <there>" take three words. Text beyond the array's last word is dropped
    // silently. The cast through unsigned char keeps a character above 0x7F from being
    // sign-extended over the other bytes of its word.
    for (std::size_t i = 0; i < text.size() && i / 4 < v->m_intArray.size(); ++i)
        v->m_intArray[i / 4] = static_cast<int>(static_cast<std::uint32_t>(v->m_intArray[i / 4]) |
                                                (static_cast<std::uint32_t>(static_cast<unsigned char>(text[i]))
                                                 << (8 * (i % 4))));
}

// Sets a scalar variable through its default value, unlike SetText, which fills the integer array.
void SetInt(CZtBaseSymbol* m, const char* var, int value)
{
    CModuleVariable* v = m->mFindSettableVariable(var);
    ASSERT_NE(v, nullptr) << var;
    v->m_intDefault = value;
}

}  // namespace

TEST(SubsystemTables, NamesClassesAndNumbers)
{
    // The scoped services collect the messages that MakeSubsystemName reports, so they have to
    // exist before the first call.
    ScopedServices svc;
    struct {
        const char* in;
        const char* out;
        int warnings;
    } names[] = {{"3 band EQ", "_3_band_EQ", 0}, {"Eq_2", "Eq_2", 0}, {"a-b.c", "a_b_c", 0}, {"", "Test", 2}};
    for (const auto& c : names) {
        // Clearing here makes the line count below belong to one name only; without it the
        // warnings of earlier rows would add up.
        svc.output.mClearMessages();
        EXPECT_EQ(MakeSubsystemName(c.in), c.out) << c.in;
        EXPECT_EQ(static_cast<int>(svc.output.Lines().size()), c.warnings) << c.in;
    }
    // This reads what the last row of the table left behind, since each round starts by clearing
    // the messages. A row added after it would change the text expected here.
    EXPECT_EQ(svc.output.Text(), " is not a valid C id.\nUsing \"Test\" instead.\n");

    struct {
        const char* text;
        int cls;
    } numbers[] = {{"", 4},       {" \t", 4},     {"12", 2},     {"12  ", 2},     {" 12", 2},  {"-3", 0},
                   {"12z", 0},    {"1.5x", 0},    {"1.5", 1},    {"1.", 1},       {".5", 1},   {".", 0},
                   {".e3", 0},    {"1e3", 1},     {"1e+3", 1},   {"2E-2 ", 1},    {"1e", 1},   {"0x10", 3},
                   {"0X1f", 3},   {"0x", 3},      {"0x1g", 0},   {"gain", 0},     {"1 2", 0},  {"7\f\n", 2}};
    // Read from the table, 4 is blank text, 2 a whole decimal number, 1 one with a point or
    // exponent, 3 a hexadecimal one and 0 anything else. White space around a number is accepted,
    // but a sign is not, so "-3" gives 0. Digits may be missing after the marker: "1e" still gives
    // 1 and "0x" gives 3.
    for (const auto& c : numbers) EXPECT_EQ(ClassifyNumberText(c.text), c.cls) << '"' << c.text << '"';

    // The position in both class tables is the pin type number, and the two tables run in
    // parallel. Reordering either one breaks this loop, and also the golden test, which wires
    // input class t to output class t.
    for (int t = 0; t < 7; ++t) {
        EXPECT_EQ(SubsystemPinType(kSubsystemInputClasses[t]), t);
        EXPECT_EQ(SubsystemPinType(kSubsystemOutputClasses[t]), t);
        EXPECT_FALSE(IsOrdinaryModule(kSubsystemInputClasses[t]));
        EXPECT_FALSE(IsOrdinaryModule(kSubsystemOutputClasses[t]));
    }
    EXPECT_STREQ(SubsystemDefinitionTypeName("SubComplexHalfFDOut"), "spectrum_half_complex");
    EXPECT_STREQ(SubsystemCSizeText("SubRealHalfFDIn"), "(fftSize/2+2)");
    EXPECT_STREQ(SubsystemPinMacro("SubStereoOut"), "QMX_StereoPin");
    EXPECT_STREQ(SubsystemPinMacro("Gain"), "");
    for (const char* c : {"SubBasicInfo", "SubMetaVar", "SubExposeOrMapVar"}) EXPECT_FALSE(IsOrdinaryModule(c));
    EXPECT_TRUE(IsOrdinaryModule("Gain"));
    // Special classes are matched by their whole name: this one merely begins with "SubMonoIn" and
    // still counts as an ordinary part.
    EXPECT_TRUE(IsOrdinaryModule("SubMonoInX"));
}

// Adds to the layout fixture what a subsystem run needs: fixed banner facts, the installed
// subsystem writer and an output folder below the test's temporary one. Tests put modules on the
// inherited model, call Generate, and then read the files under out.
class SubsystemLayoutTest : public LayoutTest {
protected:
    void SetUp() override
    {
        LayoutTest::SetUp();
        // Static because the override is given the object's address and keeps it until TearDown
        // resets it, long after SetUp has returned. Fixed facts keep the generated text the same
        // on each run and machine, as the golden files require.
        static const BannerFacts facts{"tester", "host", "12:00:00, 14 Dec 2026"};
        SetBannerFactsOverride(&facts);
        ZtInstallSubsystemWriter();
        // Only the path is set here. Creating the folder is left to the run, so a test that needs
        // something in it beforehand has to create it itself.
        out = tmp.path + "/sub";
    }
    void TearDown() override
    {
        SetBannerFactsOverride(nullptr);
        LayoutTest::TearDown();
    }
    // Passes all modules of the model, pins and information modules included, and returns the
    // generator's result, where 0 means success. The list is rebuilt on each call, so modules
    // added between two calls take part in the second run.
    int Generate(const char* system = "3 band EQ")
    {
        std::vector<CZtBaseSymbol*> modules;
        for (int i = 0; i < model.mGetModuleCount(); ++i) modules.push_back(model.mGetModule(i));
        return GenerateSubsystem(system, out.c_str(), &model, modules.data(), static_cast<int>(modules.size()), "Main",
                                 0, 0, nullptr, nullptr, 32, nullptr, 0);
    }
    std::string out;
};

TEST_F(SubsystemLayoutTest, RewriteTouchesWholeNamesOnly)
{
    CZtBaseSymbol* mix = AddModule("Mixer", "mx");
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"in", "2"},
        {"inputs.in*4", "2*4"},
        {"gain+in", "gain+2"},                  // "in" inside "gain" stays
        {"main+in2+min(in,1)", "main+in2+min(2,1)"},
        {"meta.level", "meta.mx.level"},
        {"top.numBands/2", "top.mx.numBands/2"},
        {"env.in+ meta.in", "env.in+ meta.mx.in"},
        {"\"in\"+in", "\"in\"+2"},              // a quoted text is no name
        {"1e-3*in", "1e-3*2"},
        {"0x1f+in", "0x1f+2"},
        {"out+outputs.out", "1+1"},
        {"", ""},
    };
    // A pin group's name becomes a number, here 2 for "in" and 1 for "out", with or without its
    // "inputs." or "outputs." prefix. After "meta." and "top." the instance name is inserted,
    // while "env." names stay whole. So in "env.in+ meta.in" the first "in" is left alone, the
    // blank is kept, and the second name becomes "meta.mx.in".
    for (const auto& c : cases) EXPECT_EQ(RewriteModuleExpression("mx", mix, c.in), c.out) << c.in;
}

TEST_F(SubsystemLayoutTest, TextVariablesOfSpecialModules)
{
    CZtBaseSymbol* info = AddModule("SubBasicInfo", "info");
    SetText(info, "label", "Hi <there>");
    // Checks that the reader unpacks characters in the same order in which SetText packs them.
    EXPECT_EQ(ReadSubsystemText(info, "label"), "Hi <there>");
    EXPECT_EQ(ReadSubsystemText(info, "name"), "");
    // A variable that does not exist reads the same as one that was never set, so the result alone
    // does not tell a misspelt name from an unset text.
    EXPECT_EQ(ReadSubsystemText(info, "missing"), "");
    CZtBaseSymbol* meta = AddModule("SubMetaVar", "mv");
    SetInt(meta, "isInteger", 1);
    EXPECT_EQ(ReadSubsystemInt(meta, "isInteger"), 1);
    EXPECT_EQ(ReadSubsystemInt(meta, "min"), 0);   // a text variable is no integer
}

namespace {

// A framework header and part headers just complete enough for the generated C to be checked.
void WriteStubHeaders(const std::string& dir, CZtModel& m)
{
    // These declarations only have to satisfy the compiler's checks; nothing is linked or run.
    // Each pin macro puts a type number of four bits at place i % 8, so eight pins fill one word
    // and pin 8 starts again at bit 0 of the next.
    WriteText(dir + "/AudioProcessing.h",
              "#include <string.h>\n"
              "#define SEG_MOD_FAST_CODE\n#define SEG_MOD_SLOW_CONST\n"
              "typedef float QMX_Signal;\n"
              "typedef struct { int fftSize; } QMX_FreqDomainInfo;\n"
              "typedef struct { QMX_FreqDomainInfo *freqDomainInfo; } QMX_Grouping;\n"
              "typedef struct { const void *moduleClass; QMX_Grouping *grouping; int inputPinCount;\n"
              "  int outputPinCount; unsigned int inputPinBitVectorOrPointer;\n"
              "  unsigned int outputPinBitVectorOrPointer; } QMX_Module;\n"
              "typedef void (*QMX_RenderFunction)(void *);\n"
              "typedef struct { unsigned int flags; QMX_RenderFunction render; void *bypass; int numInputs;\n"
              "  unsigned int inputs; int numOutputs; unsigned int outputs; } QMX_ModuleClass;\n"
              "#define QMXModuleClassFlag_INDIRECT_INPUT_PIN_TYPE 1u\n"
              "#define QMXModuleClassFlag_INDIRECT_OUTPUT_PIN_TYPE 2u\n"
              "#define QMX_PIN(t, i) ((unsigned)(t) << (4 * ((i) % 8)))\n"
              "#define QMX_MonoPin(i) QMX_PIN(0, i)\n#define QMX_StereoPin(i) QMX_PIN(1, i)\n"
              "#define QMX_ControlPin(i) QMX_PIN(2, i)\n#define QMX_SpectrumRealPin(i) QMX_PIN(3, i)\n"
              "#define QMX_SpectrumComplexPin(i) QMX_PIN(4, i)\n#define QMX_SpectrumHalfRealPin(i) QMX_PIN(5, i)\n"
              "#define QMX_SpectrumHalfComplexPin(i) QMX_PIN(6, i)\n");
    for (int i = 0; i < m.mGetModuleCount(); ++i) {
        CZtBaseSymbol* s = m.mGetModule(i);
        // Pins and information modules have no structure or render function of their own, so they
        // get no part header.
        if (!IsOrdinaryModule(s->mGetModuleName().c_str())) continue;
        const std::string t = s->mGetTopLevelStructName();
        std::vector<std::string> files = s->m_hFiles;
        // A part that lists no header files gets one named after its structure.
        if (files.empty()) files.push_back(t + ".h");
        // The guard is named after the structure, not the file. A part with several headers gets
        // the same declarations in each, and including them all still defines the structure only
        // once. Two instances of one class simply write the same text twice.
        for (const std::string& f : files)
            WriteText(dir + "/" + f, "#ifndef STUB_" + t + "\n#define STUB_" + t + "\ntypedef struct { QMX_Module b; int x; } " +
                                         t + ";\nvoid " + t + "_Render(" + t +
                                         " *p, QMX_Signal **buffers, int tickSize);\n#endif\n");
    }
}

// 0 when the 32-bit C compiler accepts the file; its messages go to `log`.
int CompileC(const std::string& source, const std::string& includeDirs, const std::string& log)
{
    // The descriptor's pin fields are unsigned int and may stand for the address of a vector,
    // which fits that size on a 32-bit target. With -Werror a mere warning fails the check, and
    // -fsyntax-only leaves no object file. The callers quote the include paths themselves. A gcc
    // that cannot target 32 bits fails the tests instead of skipping them.
    const std::string cmd = "gcc -m32 -std=c99 -fsyntax-only -Wall -Werror " + includeDirs + " '" + source + "' > '" +
                            log + "' 2>&1";
    // Only zero has a meaning here. Anything else is the raw status from the shell, which also
    // covers a compiler that could not be started.
    return std::system(cmd.c_str());
}

}  // namespace

// A stereo input through a stereo-to-mono part and a gain to a mono output, two mono inputs placed
// out of order, the texts of the info module, a user meta variable and a mapped variable.
TEST_F(SubsystemLayoutTest, DefinitionReadsBackAndPlacesOnANewLayout)
{
    CZtBaseSymbol* inS = AddModule("SubStereoIn", "inS", 40, 100);
    // Added before mA but placed further right, at x 100 against 40, so only sorting by position
    // gives the order inS, mA, mB that is checked below; creation order would not.
    AddModule("SubMonoIn", "mB", 100, 300);
    AddModule("SubMonoIn", "mA", 40, 400);
    CZtBaseSymbol* s2m = AddModule("StereoToMono", "s2m", 200, 100);
    CZtBaseSymbol* g = AddModule("Gain", "g", 400, 100);
    CZtBaseSymbol* outM = AddModule("SubMonoOut", "outM", 600, 100);
    Wire(inS->mGetOutputPort(0), s2m->mGetInputPort(0));
    Wire(s2m->mGetOutputPort(0), g->mGetInputPort(0));
    Wire(g->mGetOutputPort(0), outM->mGetInputPort(0));
    CZtBaseSymbol* info = AddModule("SubBasicInfo", "info", 40, 600);
    // This name wins over the system name that Generate passes: the files and the final message
    // say Band_Split, not _3_band_EQ.
    SetText(info, "name", "Band Split");
    SetText(info, "label", "Split & <mix>");
    CZtBaseSymbol* depth = AddModule("SubMetaVar", "depth", 100, 600);
    SetInt(depth, "isInteger", 1);
    // A hexadecimal limit and one with trailing blanks must both survive as integers: the placed
    // module has to report 16 and 40.
    SetText(depth, "min", "0x10");
    SetText(depth, "max", "40  ");
    SetText(depth, "default", "20");
    SetInt(depth, "designSettable", 1);
    // n[1] is the digit in the instance name, so x1 maps g.gain to meta.depth*2 and x2 maps it to
    // meta.depth*3. The clash costs a warning, not the run.
    for (const char* n : {"x1", "x2"}) {
        CZtBaseSymbol* e = AddModule("SubExposeOrMapVar", n, 200, 600);
        SetText(e, "name", "g.gain");
        SetText(e, "expression", std::string("meta.depth*") + (n[1] == '1' ? "2" : "3"));
    }

    ASSERT_EQ(Generate(), 0) << svc.output.Text();
    const std::string log = svc.output.Text();
    EXPECT_NE(log.find("Duplicate exposed variables for g.gain."), std::string::npos) << log;
    EXPECT_NE(log.find("Subsystem Band_Split created."), std::string::npos) << log;

    const std::string xml = out + "/XML/QMX_Band_Split.xml";
    const std::string text = ReadText(xml);
    EXPECT_NE(text.find("<label>Split &amp; &lt;mix&gt;</label>"), std::string::npos);
    EXPECT_NE(text.find("<defaultx>meta.depth*2</defaultx>"), std::string::npos);   // the first mapping stays
    CXMLModule def(false);
    ASSERT_TRUE(def.mLoad(xml)) << log;
    ASSERT_TRUE(def.mReadIO(0));
    ASSERT_TRUE(def.mReadIO(1));
    int nin = 0, nout = 0;
    def.mGetInputGroupCount(nin);
    def.mGetOutputGroupCount(nout);
    ASSERT_EQ(nin, 3);
    ASSERT_EQ(nout, 1);
    const char* inNames[] = {"inS", "mA", "mB"};   // by x, then by y
    const int inTypes[] = {PIN_STEREO, PIN_MONO, PIN_MONO};
    for (int i = 0; i < 3; ++i) {
        std::string name;
        // Starts at a value that is no pin type, so a getter that leaves it untouched fails the
        // comparison.
        int type = -1;
        def.mGetInputGroupName(i, name);
        def.mGetInputGroupType(i, type);
        EXPECT_EQ(name, inNames[i]);
        EXPECT_EQ(type, inTypes[i]);
    }
    ASSERT_TRUE(def.mReadScratchBuffers());
    int scratch = 0;
    def.mGetScratchBufferCount(scratch);
    EXPECT_GE(scratch, 1);
    for (int i = 0; i < scratch; ++i) {
        std::string e;
        def.mGetScratchBufferSizeExpression(i, e);
        // A mono buffer holds one tick of samples and a stereo buffer two. The wire from s2m to g
        // stays inside the subsystem, which is why at least one buffer must exist.
        EXPECT_TRUE(e == "env.tickSize" || e == "(env.tickSize*2)") << e;
    }

    // The new module on a layout of its own, and code generated for that layout.
    CZtModel layout2;
    layout2.mAttach(&svc.frame.document, nullptr);
    svc.frame.activeModel = &layout2;
    auto sub = std::make_unique<CZtBaseSymbol>();
    sub->SetName("split1");
    // Unlike the generator calls, which return 0 on success, mCreateFromXML returns nonzero when
    // the module was made.
    ASSERT_NE(sub->mCreateFromXML(def, xml), 0) << svc.output.Text();
    // The layout takes ownership here, so sub is empty afterwards and placed is valid only as long
    // as layout2 lives.
    CZtBaseSymbol* placed = layout2.Add(std::move(sub));
    EXPECT_EQ(placed->mGetNumberOfInputs(), 3);
    EXPECT_EQ(placed->mGetNumberOfOutputs(), 1);
    // A part's variable keeps its instance name as a prefix, while the user's meta variable is
    // found under its bare name.
    CModuleVariable* gain = placed->mFindVariable("g.gain");
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->m_type, floatType);
    CModuleVariable* meta = placed->mFindVariable("depth");
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->m_type, intType);
    EXPECT_EQ(meta->m_intMin, 16);
    EXPECT_EQ(meta->m_intMax, 40);
    EXPECT_EQ(meta->m_intDefault, 20);

    // Sets up the global generator used a few lines below; the fixture installs only the subsystem
    // writer.
    ZtInstallModelGenerator();
    ZtGenerateRequest req;
    req.model = &layout2;
    req.systemName = "Demo";
    req.layoutName = "Layout1";
    req.outputFolder = tmp.path + "/gen/";
    std::filesystem::create_directories(req.outputFolder);
    req.instances.push_back(placed);
    req.tickSize = 32;
    EXPECT_EQ(g_pModelGenerator->GenerateSystemCode(req), 0) << svc.output.Text();
    bool mentioned = false;
    // Walks the whole output tree because the names of the generated files do not matter here,
    // only that the placed instance appears in at least one of them.
    for (const auto& f : std::filesystem::recursive_directory_iterator(req.outputFolder))
        if (f.is_regular_file() && ReadText(f.path().string()).find("split1") != std::string::npos) mentioned = true;
    EXPECT_TRUE(mentioned);

    // The subsystem's own C against a stub framework.
    const std::string stubs = tmp.path + "/stubs";
    // The stubs come from the original layout, not from layout2: the subsystem's C is built from
    // the parts s2m and g, which are on that layout only.
    WriteStubHeaders(stubs, model);
    EXPECT_EQ(CompileC(out + "/Source/QMX_Band_Split.c", "-I'" + stubs + "' -I'" + out + "/Include'", tmp.path + "/cc.log"),
              0)
        << ReadText(tmp.path + "/cc.log") << ReadText(out + "/Source/QMX_Band_Split.c");
}

// A file that cannot be written is a failed run: the other files are still written, the run says so
// and never claims the subsystem was created.
TEST_F(SubsystemLayoutTest, UnwritableFileFailsTheRun)
{
    AddModule("Gain", "g");
    std::filesystem::create_directories(out);
    // A plain file in the place of the folder blocks just this one output, and does so even for a
    // user whom write permissions would not stop.
    WriteText(out + "/XML", "a file where the folder should be");
    EXPECT_NE(Generate("Plain"), 0);
    const std::string log = svc.output.Text();
    EXPECT_NE(log.find("Error: Couldn't write " + out + "/XML/QMX_Plain.xml"), std::string::npos) << log;
    EXPECT_EQ(log.find("created."), std::string::npos) << log;
    // The definition is the file that fails, so these two show that the source and the header are
    // still written without it.
    EXPECT_TRUE(std::filesystem::exists(out + "/Source/QMX_Plain.c"));
    EXPECT_TRUE(std::filesystem::exists(out + "/Include/QMX_Plain.h"));
    // No pins at all: an empty pin list, still valid C.
    const std::string c = ReadText(out + "/Source/QMX_Plain.c");
    // With no pins to join, the pin list must come out as a literal 0, since an empty initializer
    // between commas would not compile.
    EXPECT_NE(c.find("    0, // numInputs\n    0,\n    0, // numOutputs\n    0,\n"), std::string::npos) << c;
}

// Every special class, an active, a muted, a bypassed and an inactive part, and a part with a
// variable pin count: the three files against golden copies (ZT_UPDATE_GOLDEN=1 rewrites them).
TEST_F(SubsystemLayoutTest, EverySpecialClassMatchesGoldenFiles)
{
    std::vector<CZtBaseSymbol*> ins, outs;
    // Inputs share x 40 and outputs x 900, with y growing by 60 per type from 50 to 410, so
    // sorting by position leaves the pins in type order.
    for (int t = 0; t < 7; ++t) {
        ins.push_back(AddModule(kSubsystemInputClasses[t], "in" + std::to_string(t), 40, 50 + 60 * t));
        outs.push_back(AddModule(kSubsystemOutputClasses[t], "out" + std::to_string(t), 900, 50 + 60 * t));
    }
    CZtBaseSymbol* g1 = AddModule("Gain", "g1", 200, 50);
    CZtBaseSymbol* s2m = AddModule("StereoToMono", "s2m", 200, 110);
    CZtBaseSymbol* m2s = AddModule("MonoToStereo", "m2s", 400, 110);
    CZtBaseSymbol* g2 = AddModule("Gain", "g2", 400, 500);
    CZtBaseSymbol* mx = AddModule("Mixer", "mx", 600, 50);
    Wire(ins[0]->mGetOutputPort(0), g1->mGetInputPort(0));
    Wire(g1->mGetOutputPort(0), mx->mGetInputPort(0));
    // The same input feeds both g1 and the mixer's second pin, so one buffer has two readers.
    Wire(ins[0]->mGetOutputPort(0), mx->mGetInputPort(1));
    Wire(mx->mGetOutputPort(0), outs[0]->mGetInputPort(0));
    Wire(ins[1]->mGetOutputPort(0), s2m->mGetInputPort(0));
    Wire(s2m->mGetOutputPort(0), m2s->mGetInputPort(0));
    Wire(m2s->mGetOutputPort(0), outs[1]->mGetInputPort(0));
    // These five types run straight from an input pin to an output pin, with no part in between.
    for (int t = 2; t < 7; ++t) Wire(ins[t]->mGetOutputPort(0), outs[t]->mGetInputPort(0));
    // Status 3 is the one that the feedback test also uses for its bypassed part. g1 and mx keep
    // the status they were created with.
    ASSERT_TRUE(s2m->mSetModuleStatus(3, false, true));
    ASSERT_TRUE(m2s->mSetModuleStatus(2, false, true));
    ASSERT_TRUE(g2->mSetModuleStatus(0, false, true));
    CZtBaseSymbol* info = AddModule("SubBasicInfo", "info", 40, 700);
    SetText(info, "description", "Every pin type");
    SetText(info, "group", "Tests");
    CZtBaseSymbol* mv = AddModule("SubMetaVar", "trim", 100, 700);
    SetText(mv, "description", "Trim \"in\" dB");
    // The two limits fall into different number classes: "-3" is class 0 because of its sign,
    // while "1.5" is class 1.
    SetText(mv, "min", "-3");
    SetText(mv, "max", "1.5");
    SetText(mv, "ctrlType", "knob");
    SetInt(mv, "modifyMax", 1);
    SetInt(mv, "tunable", 1);
    CZtBaseSymbol* all = AddModule("SubExposeOrMapVar", "all", 200, 700);
    SetText(all, "name", "*");

    // The info module sets no name this time, so the system name is used, with its blank turned
    // into an underscore in the file names.
    ASSERT_EQ(Generate("All Pins"), 0) << svc.output.Text();
    const std::string golden = LayoutSourceDir() + "/designer/ztapp/codegen/subsystem/tests/golden/";
    // Only the presence of the variable counts, so setting it to 0 rewrites the golden files as
    // well.
    const bool update = std::getenv("ZT_UPDATE_GOLDEN") != nullptr;
    for (const char* f : {"XML/QMX_All_Pins.xml", "Source/QMX_All_Pins.c", "Include/QMX_All_Pins.h"}) {
        const std::string got = ReadText(out + "/" + f);
        const std::string name = std::filesystem::path(f).filename().string();
        // After an update the comparison below reads back what was just written and passes, so
        // changed golden files have to be judged by their differences.
        if (update) WriteText(golden + name, got);
        EXPECT_EQ(got, ReadText(golden + name)) << f;
    }
    const std::string stubs = tmp.path + "/stubs";
    WriteStubHeaders(stubs, model);
    EXPECT_EQ(CompileC(out + "/Source/QMX_All_Pins.c", "-I'" + stubs + "' -I'" + out + "/Include'", tmp.path + "/cc.log"), 0)
        << ReadText(tmp.path + "/cc.log");
}

// Twelve inputs: the class descriptor needs an indirect pin-type vector only when some input after
// input 8 differs from input 8.
TEST_F(SubsystemLayoutTest, InputPinTypeVectorOnlyWhenTheTailDiffers)
{
    struct {
        int stereoInput;   // -1: all mono
        bool vector;
    } cases[] = {{-1, false}, {3, false}, {8, true}, {10, true}};
    WriteStubHeaders(tmp.path + "/stubs", model);   // the framework only: no parts
    for (const auto& c : cases) {
        // Each case builds its own model, so pins from the previous case do not add up. Generate
        // works on the fixture's model, which is why the call is written out here.
        CZtModel m;
        m.mAttach(&svc.frame.document, nullptr);
        // x grows with i, so the pins sort into number order; by name, i10 would come before i2.
        for (int i = 0; i < 12; ++i)
            AddModule(m, i == c.stereoInput ? "SubStereoIn" : "SubMonoIn", "i" + std::to_string(i), 40 + 10 * i, 100);
        AddModule(m, "SubMonoOut", "o", 600, 100);
        std::vector<CZtBaseSymbol*> modules;
        for (int i = 0; i < m.mGetModuleCount(); ++i) modules.push_back(m.mGetModule(i));
        // A separate folder per case keeps a file left by an earlier case from being read as this
        // one's result.
        out = tmp.path + "/v" + std::to_string(c.stereoInput);
        ASSERT_EQ(GenerateSubsystem("Vec", out.c_str(), &m, modules.data(), static_cast<int>(modules.size()), "Main", 0, 0,
                                    nullptr, nullptr, 32, nullptr, 0),
                  0)
            << svc.output.Text();
        const std::string src = ReadText(out + "/Source/QMX_Vec.c");
        // Counting pins from 0, the tail is pins 8 to 11 and is compared with pin 7. A stereo pin
        // 3 leaves pins 7 to 11 all mono, so no vector is needed; a stereo pin 8 or 10 breaks the
        // run. The vector and the flag announcing it must appear together, or the descriptor would
        // be read the wrong way.
        EXPECT_EQ(src.find("VecInputBitVectors[] = {") != std::string::npos, c.vector) << c.stereoInput;
        EXPECT_EQ(src.find("QMXModuleClassFlag_INDIRECT_INPUT_PIN_TYPE | (2<<16)") != std::string::npos, c.vector);
        EXPECT_EQ(src.find("INDIRECT_OUTPUT"), std::string::npos);
        if (c.stereoInput == 8) {
            // The comma after pin 7 closes the first word of eight pins; pins 8 to 11 make up the
            // second.
            EXPECT_NE(src.find("QMX_MonoPin(7),\nQMX_StereoPin(8)|QMX_MonoPin(9)|QMX_MonoPin(10)|QMX_MonoPin(11)\n};"),
                      std::string::npos)
                << src;
        }
        EXPECT_EQ(CompileC(out + "/Source/QMX_Vec.c", "-I'" + tmp.path + "/stubs' -I'" + out + "/Include'", tmp.path + "/cc.log"),
                  0)
            << ReadText(tmp.path + "/cc.log");
    }
}

// A feedback loop, a bypassed mono-to-stereo part and parts with pointers, structures and scratch
// buffers of several memory spaces: the definition loads as a module and the C compiles.
TEST_F(SubsystemLayoutTest, FeedbackPointersAndScratchBuffers)
{
    WriteStubHeaders(tmp.path + "/stubs", model);
    CZtBaseSymbol* in = AddModule("SubMonoIn", "in", 40, 100);
    CZtBaseSymbol* mx = AddModule("Mixer", "mx", 200, 100);
    CZtBaseSymbol* g = AddModule("Gain", "g", 400, 100);
    CZtBaseSymbol* m2s = AddModule("MonoToStereo", "m2s", 500, 100);
    CZtBaseSymbol* o = AddModule("SubStereoOut", "o", 700, 100);
    // The two delays are not wired. They are here to bring two sets of scratch buffers of one
    // class, which the run can merge.
    AddModule("Delay", "d1", 300, 300);
    AddModule("Delay", "d2", 300, 400);
    AddModule("Fft", "fa", 300, 500);
    AddModule("Biquad", "bq", 300, 600);
    Wire(in->mGetOutputPort(0), mx->mGetInputPort(0));
    Wire(mx->mGetOutputPort(0), g->mGetInputPort(0));
    Wire(g->mGetOutputPort(0), mx->mGetInputPort(1));   // feedback
    Wire(g->mGetOutputPort(0), m2s->mGetInputPort(0));
    Wire(m2s->mGetOutputPort(0), o->mGetInputPort(0));
    ASSERT_TRUE(m2s->mSetModuleStatus(3, false, true));
    ASSERT_EQ(Generate("Loop"), 0) << svc.output.Text();
    // The part headers are derived from the modules on the model at the time of the call, so this
    // has to follow the adding of the parts.
    WriteStubHeaders(tmp.path + "/stubs", model);

    const std::string xml = ReadText(out + "/XML/QMX_Loop.xml");
    // Feedback buffers count from 1, and the single loop from g back to mx needs one. The
    // definition must name both the buffer and the pointer to it, which the generated header
    // declares as a member.
    EXPECT_NE(xml.find("<name>pFeedbackBuffer1</name>"), std::string::npos);
    EXPECT_NE(xml.find("<name>feedbackBuffer1</name>"), std::string::npos);
    EXPECT_NE(xml.find("<!-- scratch buffer for {Delay, Delay} -->"), std::string::npos) << xml;
    // The merged size is the maximum of both parts' expressions, written out even when the two are
    // the same.
    EXPECT_NE(xml.find("<sizex>max(env.tickSize,env.tickSize)</sizex>"), std::string::npos);
    EXPECT_NE(xml.find("<sizex>256</sizex>"), std::string::npos);   // a constant size keeps its number
    EXPECT_NE(xml.find("<processor>KR-31002</processor>"), std::string::npos);
    const std::string src = ReadText(out + "/Source/QMX_Loop.c");
    EXPECT_NE(src.find("p->pFeedbackBuffer1"), std::string::npos) << src;
    // A stereo buffer holds its two halves one after the other. With a tick size of 32, sample 0
    // of the second half is at index 32, so copying a mono signal into it needs this second
    // assignment.
    EXPECT_NE(src.find("[tickSize+i] = "), std::string::npos) << src;   // mono into stereo while bypassed
    EXPECT_NE(ReadText(out + "/Include/QMX_Loop.h").find("QMX_Signal *pFeedbackBuffer1;"), std::string::npos);
    EXPECT_EQ(CompileC(out + "/Source/QMX_Loop.c", "-I'" + tmp.path + "/stubs' -I'" + out + "/Include'", tmp.path + "/cc.log"),
              0)
        << ReadText(tmp.path + "/cc.log") << src;

    CXMLModule def(false);
    ASSERT_TRUE(def.mLoad(out + "/XML/QMX_Loop.xml"));
    CZtModel layout2;
    layout2.mAttach(&svc.frame.document, nullptr);
    auto sub = std::make_unique<CZtBaseSymbol>();
    sub->SetName("loop1");
    ASSERT_NE(sub->mCreateFromXML(def, out + "/XML/QMX_Loop.xml"), 0) << svc.output.Text();
    CZtBaseSymbol* placed = layout2.Add(std::move(sub));
    // No exposing module is on this layout, yet the part's variable is still found in the
    // definition under its instance name.
    EXPECT_NE(placed->mFindVariable("d1.delay"), nullptr) << svc.output.Text();
    EXPECT_GE(placed->mGetNumberOfScratchBuffers(), 4);
}

// A part with a custom inspector: its unmapped settable variables lose both flags, with a warning only
// for an exposed one. Names from the layout reach the output window as text, never as a format.
TEST_F(SubsystemLayoutTest, CustomInspectorPartsAndLiteralNames)
{
    CZtBaseSymbol* g = AddModule("Gain", "g");
    int token = 0;
    g->m_customInspector = reinterpret_cast<ICustomInspector*>(&token);   // only its presence is read
    g->m_customInspectorLoaded = true;
    CZtBaseSymbol* e = AddModule("SubExposeOrMapVar", "e1", 40, 600);
    SetText(e, "name", "g.gain");
    // No part has this name; two modules share it only to provoke the duplicate message, which
    // carries the name to the output. Taken as a format, %s and %n would read and write through
    // arguments that were never passed.
    for (const char* n : {"p1", "p2"}) SetText(AddModule("SubExposeOrMapVar", n, 100, 600), "name", "%s%n.x");
    // The result is kept instead of asserted at once, because a failed assertion would leave the
    // test before the fake inspector pointer is taken off the module.
    const int result = Generate("Insp");
    g->m_customInspector = nullptr;
    g->m_customInspectorLoaded = false;
    ASSERT_EQ(result, 0) << svc.output.Text();
    const std::string log = svc.output.Text();
    EXPECT_NE(log.find("Module g requires a custom inspector. Variable gain will be written as not settable/tunable."),
              std::string::npos)
        << log;
    // mute is settable but not exposed, so it loses its flags without a message.
    EXPECT_EQ(log.find("Variable mute"), std::string::npos) << log;
    EXPECT_NE(log.find("Duplicate exposed variables for %s%n.x."), std::string::npos) << log;
    const std::string xml = ReadText(out + "/XML/QMX_Insp.xml");
    for (const char* v : {"g.gain", "g.mute"}) {
        const std::size_t at = xml.find(std::string("<name>") + v + "</name>");
        // Has to be fatal: substr below would throw if the name had not been found.
        ASSERT_NE(at, std::string::npos) << v;
        // Cuts the text from the name to the end of that variable's element, so flags belonging to
        // other variables do not count.
        const std::string element = xml.substr(at, xml.find("</renderVariable>", at) - at);
        EXPECT_EQ(element.find("designSettable"), std::string::npos) << element;
        EXPECT_EQ(element.find("tunable"), std::string::npos) << element;
    }
}

// The program's way in: the layout asks its generator, with the platform's layout pins on the layout.
TEST_F(SubsystemLayoutTest, LayoutModelGeneratesThroughTheDriver)
{
    CZtBaseSymbol* in = AddModule("SubMonoIn", "in", 40, 100);
    CZtBaseSymbol* g = AddModule("Gain", "g", 200, 100);
    CZtBaseSymbol* o = AddModule("SubMonoOut", "o", 400, 100);
    Wire(in->mGetOutputPort(0), g->mGetInputPort(0));
    Wire(g->mGetOutputPort(0), o->mGetInputPort(0));
    ZtInstallModelGenerator();
    // Returns true on success, where GenerateSubsystem returns 0. Only the folder is passed; the
    // name Demo comes from the layout's own surroundings, not from this test.
    ASSERT_TRUE(model.mGenerateSubsystem(out)) << svc.output.Text();
    EXPECT_NE(svc.output.Text().find("Subsystem Demo created."), std::string::npos) << svc.output.Text();
    const std::string src = ReadText(out + "/Source/QMX_Demo.c");
    EXPECT_NE(src.find("QMX_Gain_Render(&(p->g),buffs,tickSize);"), std::string::npos) << src;
    const std::string stubs = tmp.path + "/stubs";
    WriteStubHeaders(stubs, model);
    EXPECT_EQ(CompileC(out + "/Source/QMX_Demo.c", "-I'" + stubs + "' -I'" + out + "/Include'", tmp.path + "/cc.log"), 0)
        << ReadText(tmp.path + "/cc.log") << src;
}

// Processors common to all modules: a wildcard target stands for ten names and folds back when all ten
// survive; a part with a single model narrows it.
TEST_F(SubsystemLayoutTest, TargetsFoldWildcards)
{
    AddModule("Biquad", "bq");
    ASSERT_EQ(Generate("Wild"), 0) << svc.output.Text();
    std::string xml = ReadText(out + "/XML/QMX_Wild.xml");
    EXPECT_NE(xml.find("<processor>KR-31002</processor>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<processor>GW-2140x</processor>"), std::string::npos) << xml;
    AddModule("Gain", "g");
    // Runs into the same folder under the same name, so the first definition is replaced and the
    // text has to be read again.
    ASSERT_EQ(Generate("Wild"), 0) << svc.output.Text();
    xml = ReadText(out + "/XML/QMX_Wild.xml");
    EXPECT_NE(xml.find("<processor>GW-21402</processor>"), std::string::npos) << xml;
    // Just one of the ten names behind the wildcard survives the narrowing by Gain, so it must be
    // written out by itself and not folded back.
    EXPECT_EQ(xml.find("GW-2140x"), std::string::npos) << xml;
}
