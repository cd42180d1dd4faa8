// Symbol lookup on entering tuning mode against the simulated environment, counting its evaluations:
// when the ".tsf" map is trusted, when the environment is asked and the map rewritten, DEFAULT
// presets, failures; and the symbol address header.
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "ztapp/model/layout/tests/layouttestutil.h"

#include "platform/devenv/inproc.h"
#include "platform/profile/profile.h"
#include "sim/target/simtarget.h"
#include "ztapp/definitions/util/filebanner.h"
#include "ztapp/model/layout/inspectorhost.h"
#include "ztapp/model/layout/modellinks.h"
#include "ztapp/model/presets/presetmgr.h"

namespace {

namespace fs = std::filesystem;
using namespace zt::devenv;

// Passes everything to the simulated environment and counts the expressions evaluated.
struct Counter {
    // Every wrapper below holds a pointer to the same Counter, so the count runs on over all
    // connections, sessions and processors until a test sets it to 0.
    int evaluations = 0;
    std::function<void()> before;   // runs before each evaluation is passed on
};
// The last of four nested wrappers: the environment wraps the application it connects to, that
// wraps its session, and the session wraps its processor. The lookup has to come down this chain
// to evaluate anything, so the count is taken here alone.
class CountingProcessor final : public IProcessor {
public:
    CountingProcessor(std::unique_ptr<IProcessor> p, Counter* c) : m_p(std::move(p)), m_c(c) {}
    Error EvaluateExpression(const std::string& e, int32_t* v) override
    {
        // The count goes up before the hook runs, so a hook sees the number of the evaluation that
        // is about to be passed on, not of the last one finished.
        ++m_c->evaluations;
        if (m_c->before)
            m_c->before();
        return m_p->EvaluateExpression(e, v);
    }
    std::unique_ptr<IProcessor> m_p;
    Counter* m_c;
};
class CountingSession final : public ISession {
public:
    CountingSession(std::unique_ptr<ISession> s, Counter* c) : m_s(std::move(s)), m_c(c) {}
    Error GetName(std::string* n) override { return m_s->GetName(n); }
    Error GetActiveProcessor(std::unique_ptr<IProcessor>* p) override
    {
        std::unique_ptr<IProcessor> inner;
        Error e = m_s->GetActiveProcessor(&inner);
        // Wrapped only when the inner call gave an object. On failure the caller's pointer is left
        // as it was and the inner error is returned unchanged; the other wrappers do the same.
        if (inner) *p = std::make_unique<CountingProcessor>(std::move(inner), m_c);
        return e;
    }
    std::unique_ptr<ISession> m_s;
    Counter* m_c;
};
class CountingApplication final : public IApplication {
public:
    CountingApplication(std::unique_ptr<IApplication> a, Counter* c) : m_a(std::move(a)), m_c(c) {}
    Error GetActiveSession(std::unique_ptr<ISession>* s) override
    {
        std::unique_ptr<ISession> inner;
        Error e = m_a->GetActiveSession(&inner);
        if (inner) *s = std::make_unique<CountingSession>(std::move(inner), m_c);
        return e;
    }
    Error GetPluginNames(std::vector<std::string>* n) override { return m_a->GetPluginNames(n); }
    // Plug-ins are handed out unwrapped, so nothing done through them reaches the counter.
    Error GetPlugin(const std::string& n, std::unique_ptr<IPlugin>* p) override { return m_a->GetPlugin(n, p); }
    std::unique_ptr<IApplication> m_a;
    Counter* m_c;
};
class CountingEnvironment final : public IEnvironment {
public:
    // Ownership is shared: the fixture keeps its own pointer to the simulated environment and can
    // change its state while this wrapper is installed.
    CountingEnvironment(std::shared_ptr<IEnvironment> e, Counter* c) : m_e(std::move(e)), m_c(c) {}
    bool IsRunning() override { return m_e->IsRunning(); }
    Error Connect(std::unique_ptr<IApplication>* a) override
    {
        std::unique_ptr<IApplication> inner;
        Error e = m_e->Connect(&inner);
        if (inner) *a = std::make_unique<CountingApplication>(std::move(inner), m_c);
        return e;
    }
    std::shared_ptr<IEnvironment> m_e;
    Counter* m_c;
};

std::string ReadAll(const std::string& path)
{
    // Binary mode keeps the "\r\n" line ends that the tests compare byte for byte. A file that is
    // not there reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
void WriteAll(const std::string& path, const std::string& text)
{
    // The temporary stream is closed at the end of the statement, so the text is on file before
    // the caller sets its time or starts a lookup. What the file held before is replaced.
    std::ofstream(path, std::ios::binary) << text;
}

class SymbolLookupTest : public LayoutTest {
protected:
    void SetUp() override
    {
        LayoutTest::SetUp();
        fs::create_directories(tmp.path + "/plat");
        // The tests work on a copy of the platform file, because the map lies beside it and its
        // age is measured against it; the source tree is left alone.
        platform = tmp.path + "/plat/KoralEval.xml";
        fs::copy_file(LayoutSourceDir() + "/designer/Designer/Platforms/KoralEval/KoralEval.xml", platform);
        sys.mSetPlatformFile(platform);
        mapPath = tmp.path + "/plat/Demo.tsf";
        ini = std::make_unique<zt::profile::ScopedIniPath>(tmp.path + "/Zenthra.ini");
        sim = InprocEnvironment::Create(std::make_shared<zt::sim::SimTarget>());
        // The wrapper keeps the address of the fixture's counter, so one count serves the whole
        // test.
        sys.mSetEnvironment(std::make_shared<CountingEnvironment>(sim, &counter));
        ZtInstallModelLinks();
        // Tests that capture a preset switch to mode 1 first and return to 3 before the lookup.
        svc.frame.toolMode = 3;
        g1 = AddModule("Gain", "G1");
        // g2 is the Mixer instance named M1, whose symbol is Layout1_M1; there is no instance
        // called G2.
        g2 = AddModule("Mixer", "M1");
        model.mUpdateModuleLayoutNames();   // as generating code or saving does
    }
    void TearDown() override
    {
        // These are globals that outlive the fixture, so they are put back before the next test in
        // the process starts.
        g_pModuleVariableEnv = nullptr;
        ZtUninstallInspectorHost();
        ini.reset();
        LayoutTest::TearDown();
    }
    void Setting(const char* key, const char* value)
    {
        // A failed ASSERT returns from this helper only: the failure is recorded, but the calling
        // test goes on.
        ASSERT_TRUE(zt::profile::App().WriteProfileString("Settings", key, value));
    }
    // The map as a lookup through the environment writes it.
    std::string FreshMap()
    {
        // With "0" the environment is asked whatever the map's age. The setting stays at "0"
        // afterwards, so a test that wants another value has to write it after this call.
        Setting("TuningFile", "0");
        // EXPECT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(model.mLookUpSymbols(), S_OK) << svc.output.Text();
        return ReadAll(mapPath);
    }
    void SetAge(const std::string& path, int secondsFromPlatform)
    {
        // The time is counted from the platform file and not from the clock, so "older" and
        // "newer" hold however long the test takes.
        fs::last_write_time(path, fs::last_write_time(platform) + std::chrono::seconds(secondsFromPlatform));
    }
    float Gain() { return static_cast<float>(g1->mFindVariable("top.gain")->m_floatValue); }

    std::string platform, mapPath;
    std::unique_ptr<zt::profile::ScopedIniPath> ini;
    std::shared_ptr<InprocEnvironment> sim;
    Counter counter;
    CZtBaseSymbol* g1 = nullptr;
    CZtBaseSymbol* g2 = nullptr;
};

TEST_F(SymbolLookupTest, TuningFileSettingAgainstMapAge)
{
    const std::string map = FreshMap();
    ASSERT_NE(map.find("// _Layout1_G1\r\n_Layout1_G1=0x"), std::string::npos) << map;
    // The fixture's counter started at 0 and FreshMap made one lookup, so this is the cost of one
    // full lookup.
    const int perLookup = counter.evaluations;
    // Were the count 0, the cases that ask the environment would look the same as those that do
    // not.
    ASSERT_GT(perLookup, 2);
    const int expectedAddress = g1->mGetDspAddress();
    ASSERT_NE(expectedAddress, 0);

    enum Map { absent, older, newer };
    // All nine pairs of setting and map age. "0" asks the environment each time, "1" asks unless
    // the map is newer than the platform file, and "2" asks only when there is no map.
    struct Case {
        const char* tuningFile;
        Map map;
        bool asksEnvironment;
    } cases[] = {
        {"0", absent, true}, {"0", older, true}, {"0", newer, true},  //
        {"1", absent, true}, {"1", older, true}, {"1", newer, false}, //
        {"2", absent, true}, {"2", older, false}, {"2", newer, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("TuningFile ") + c.tuningFile + " map " + std::to_string(c.map));
        Setting("TuningFile", c.tuningFile);
        // Removed in each round, since the round before leaves a map behind and "absent" must
        // really mean absent.
        fs::remove(mapPath);
        if (c.map != absent) {
            WriteAll(mapPath, map);
            // The content is the same good map in both cases, so only its age, 100 seconds to
            // either side of the platform file, can decide.
            SetAge(mapPath, c.map == older ? -100 : 100);
        }
        counter.evaluations = 0;
        // Emptied so that the "progress.close" found below belongs to this lookup.
        svc.frame.log.clear();
        EXPECT_EQ(model.mLookUpSymbols(), S_OK) << svc.output.Text();
        // Either a full lookup or none at all: a lookup that took some addresses from the map and
        // asked for the rest would fit neither number.
        EXPECT_EQ(counter.evaluations, c.asksEnvironment ? perLookup : 0);
        EXPECT_EQ(g1->mGetDspAddress(), expectedAddress);
        EXPECT_EQ(ReadAll(mapPath), map);   // written back after asking the environment
        EXPECT_TRUE(svc.frame.mainWindowEnabled);
        EXPECT_NE(std::find(svc.frame.log.begin(), svc.frame.log.end(), "progress.close"), svc.frame.log.end())
            << ::testing::PrintToString(svc.frame.log);
    }
}

TEST_F(SymbolLookupTest, AMapMissingALineFallsBackAndIsRewritten)
{
    const std::string map = FreshMap();
    const int perLookup = counter.evaluations;
    // Lines without a key or without '=' are skipped; a missing variable line sends the lookup to
    // the environment.
    std::string damaged = "=0x10\r\nno equals sign\r\n" + map;
    // The '=' belongs to the search, so that a longer name with the same beginning is not taken
    // for the gain.
    const std::size_t gain = damaged.find("_Layout1_G1_gain=");
    ASSERT_NE(gain, std::string::npos) << map;
    // Erases the line with its '\n'. With the key at 40 and the '\n' at 70, 70 + 1 - 40 = 31
    // characters go and the next line moves up to 40.
    damaged.erase(gain, damaged.find('\n', gain) + 1 - gain);
    // "2" accepts a map of any age, so only the missing line can send the lookup to the
    // environment.
    Setting("TuningFile", "2");
    WriteAll(mapPath, damaged);
    counter.evaluations = 0;
    EXPECT_EQ(model.mLookUpSymbols(), S_OK);
    // One missing line costs a full lookup, not just the evaluation of that one variable.
    EXPECT_EQ(counter.evaluations, perLookup);
    // The map is written anew and not patched: the two useless lines at the top are gone as well.
    EXPECT_EQ(ReadAll(mapPath), map);

    // The same extra lines with nothing missing: the map alone answers.
    WriteAll(mapPath, "=0x10\r\nno equals sign\r\n" + map);
    counter.evaluations = 0;
    EXPECT_EQ(model.mLookUpSymbols(), S_OK);
    EXPECT_EQ(counter.evaluations, 0);
}

// Every settable variable of the layout: value, minimum and maximum, as text.
std::vector<std::string> VariableStates(CZtModel& m)
{
    // Compared as text, so a failure prints readable lines. Floating-point values show six
    // significant digits, the stream's default; smaller differences do not count.
    std::vector<std::string> out;
    for (int i = 0; i < m.mGetModuleCount(); ++i) {
        CZtBaseSymbol* s = m.mGetModule(i);
        for (int k = 0; k < s->mGetNumberOfSettableVariables(); ++k) {
            const CModuleVariable* v = s->mGetSettableVariable(k);
            std::ostringstream line;
            line << s->GetName() << "." << v->m_name << " " << v->m_intValue << " [" << v->m_intMin << ","
                 << v->m_intMax << "] " << v->m_floatValue << " [" << v->m_floatMin << "," << v->m_floatMax << "]";
            for (int e : v->m_intArray) line << " " << e;
            for (double e : v->m_floatArray) line << " " << e;
            out.push_back(line.str());
        }
    }
    return out;
}

TEST_F(SymbolLookupTest, ADefaultPresetLeavesEveryRangeAsItIs)
{
    svc.frame.toolMode = 1;
    // Both values are set before the capture, so applying the preset changes no value and a
    // difference in the states can only come from a range.
    g1->mFindVariable("top.gain")->mSetFloatValue(0.5, false);
    g1->mFindVariable("top.trim")->mSetFloatValue(-0.25, false);
    ASSERT_EQ(model.mCreatePreset(0, "G1\tM1", true, false, "D"), S_OK);
    // A range changed after the capture (the gain's maximum may be changed by the user).
    g1->mFindVariable("top.gain")->m_floatMax = 3.0;
    // Taken after the maximum became 3.0: a preset that put back the range it was captured with
    // would show up in the comparison.
    const std::vector<std::string> before = VariableStates(model);

    svc.frame.toolMode = 3;
    FreshMap();   // entering tuning: the DEFAULT preset is applied
    EXPECT_EQ(VariableStates(model), before) << "captured in this session";

    // Saved and read back, as the next session of the program finds it.
    model.m_systemFolder = tmp.path;
    model.m_systemName = "Demo";
    ASSERT_TRUE(model.mSavePresets(zt::SaveAlone)) << svc.output.Text();
    // The presets in memory have to go, or the checks below could find the captured one instead of
    // the one read from the file.
    model.mDeleteAllPresets();
    ASSERT_TRUE(model.mLoadPresets()) << svc.output.Text();
    ASSERT_NE(model.mFindPreset("D"), nullptr);
    // The DEFAULT mark has to survive the file. Without it the next lookup would not apply the
    // preset, and the ranges would stay the same for the wrong reason.
    ASSERT_TRUE(model.mFindPreset("D")->mIsDefault());
    FreshMap();
    EXPECT_EQ(VariableStates(model), before) << "read from its file";
    EXPECT_FALSE(svc.output.Text().find("Error") != std::string::npos) << svc.output.Text();

    // Values still come from the preset.
    g1->mFindVariable("top.gain")->mSetFloatValue(2.0, false);
    FreshMap();
    // The gain goes from 2.0 back to the captured 0.5, which shows that the preset really is
    // applied and the range checks above mean something.
    EXPECT_FLOAT_EQ(Gain(), 0.5f);
}

TEST_F(SymbolLookupTest, AMapLinkedOutOfThePlatformFolderIsNeverWritten)
{
    WriteAll(tmp.path + "/outside", "the user's file");
    fs::create_symlink(tmp.path + "/outside", mapPath);
    // With "0" the lookup asks the environment and then has to write the map, which is where it
    // meets the link.
    Setting("TuningFile", "0");
    EXPECT_EQ(model.mLookUpSymbols(), E_FAIL);
    EXPECT_EQ(ReadAll(tmp.path + "/outside"), "the user's file");
    EXPECT_NE(svc.output.Text().find("Demo.tsf is a symbolic link to"), std::string::npos) << svc.output.Text();
}

TEST_F(SymbolLookupTest, DefaultPresetsFollowOnlyALookupThroughTheEnvironment)
{
    svc.frame.toolMode = 1;
    // Captured while the gain has its starting value of 1.0, the value an applied preset brings
    // back.
    ASSERT_EQ(model.mCreatePreset(0, "G1", true, false, "Start"), S_OK);
    svc.frame.toolMode = 3;
    CModuleVariable* gain = g1->mFindVariable("top.gain");
    // Moves the gain away from the preset's 1.0, so that 2.0 after a lookup means the preset was
    // not applied.
    auto detune = [&] { gain->mSetFloatValue(2.0, false); };

    const std::string map = FreshMap();   // through the environment: applied
    EXPECT_FLOAT_EQ(Gain(), 1.0f);
    detune();
    Setting("TuningFile", "2");
    EXPECT_EQ(model.mLookUpSymbols(), S_OK);   // from the map: not applied
    EXPECT_FLOAT_EQ(Gain(), 2.0f);
    // Back to the environment, so that ApplyDefaultPresets alone can keep the preset from being
    // applied.
    Setting("TuningFile", "0");
    Setting("ApplyDefaultPresets", "0");
    EXPECT_EQ(model.mLookUpSymbols(), S_OK);   // switched off
    EXPECT_FLOAT_EQ(Gain(), 2.0f);

    // No environment and no map: nothing is known, which is a failure, and no preset is sent.
    Setting("ApplyDefaultPresets", "1");
    // Presets are switched on again and the gain is still 2.0, so a preset applied after the
    // failed lookup would show as 1.0.
    InprocState down = sim->State();
    down.running = false;
    sim->SetState(down);
    // Removing the map also lets the check below show that a failed lookup creates none.
    fs::remove(mapPath);
    EXPECT_EQ(model.mLookUpSymbols(), E_FAIL);
    EXPECT_FLOAT_EQ(Gain(), 2.0f);
    EXPECT_FALSE(fs::exists(mapPath));
    EXPECT_TRUE(svc.frame.mainWindowEnabled);

    // A layout without instances is done at once.
    CZtModel empty;
    // The environment is still stopped here, so S_OK shows that an empty layout does not need it.
    EXPECT_EQ(empty.mLookUpSymbols(), S_OK);
}

TEST_F(SymbolLookupTest, FailuresKeepTheOldMapAndTheMainWindowEnabled)
{
    const std::string map = FreshMap();
    InprocState st = sim->State();
    // Named without the leading underscore that the map's keys carry: the expression evaluated is
    // &Layout1_M1.
    st.undefinedSymbols = {"Layout1_M1"};
    sim->SetState(st);
    svc.output.mClearMessages();
    EXPECT_EQ(model.mLookUpSymbols(), E_FAIL);
    EXPECT_NE(svc.output.Text().find("Symbol Lookup error: Unable to locate address for symbol &Layout1_M1"),
              std::string::npos)
        << svc.output.Text();
    // The failure must come before the map is touched, so the old one is still there byte for
    // byte.
    EXPECT_EQ(ReadAll(mapPath), map);
    EXPECT_TRUE(svc.frame.mainWindowEnabled);

    // The program on the DSP lacks an instance's symbol: it was not generated from this layout, and the
    // lookup says what to do. An environment that goes away in the middle is no such case.
    const std::string hint = "The program on the DSP was not generated from this layout";
    struct Case {
        const char* what;
        std::function<void(InprocState&)> set;
        bool hinted;
    };
    for (const Case& c : {Case{"a generated program without M1",
                               [](InprocState& s) {
                                   // Only G1 is known to this program, so the lookup fails at M1.
                                   s.programSymbols = std::make_shared<const std::unordered_set<std::string>>(
                                       std::unordered_set<std::string>{"Layout1_G1"});
                               },
                               true},
                          Case{"an environment stopped during the lookup", [](InprocState&) {}, false}}) {
        SCOPED_TRACE(c.what);
        InprocState program = sim->State();
        // The state still holds M1 as undefined from above; it is cleared so that only the case's
        // own change makes the lookup fail.
        program.undefinedSymbols.clear();
        c.set(program);
        sim->SetState(program);
        // Stops the environment during the lookup. If 40 evaluations were made before, third is
        // 43, and as the count rises before the hook runs, the environment goes down just before
        // the third evaluation is passed on.
        if (!c.hinted)
            counter.before = [this, third = counter.evaluations + 3] {
                if (counter.evaluations == third) {
                    InprocState down = sim->State();
                    down.running = false;
                    sim->SetState(down);
                }
            };
        svc.output.mClearMessages();
        EXPECT_EQ(model.mLookUpSymbols(), E_FAIL);
        // Checks both ways: the hint must appear in the first case and must not in the second.
        EXPECT_EQ(svc.output.Text().find(hint) != std::string::npos, c.hinted) << svc.output.Text();
        EXPECT_EQ(ReadAll(mapPath), map);
        counter.before = nullptr;
        // st was copied while the environment was running, so this also starts it again after the
        // second case.
        sim->SetState(st);
    }

    // A map that cannot be written: E_FAIL, and nothing is left half-written.
    st.undefinedSymbols.clear();
    // No symbol is undefined any more, so the E_FAIL below can only come from writing the map.
    sim->SetState(st);
    fs::remove(mapPath);
    // A file cannot be renamed onto a directory, nor a directory opened for writing, whatever
    // rights the user running the test has.
    fs::create_directory(mapPath);
    EXPECT_EQ(model.mLookUpSymbols(), E_FAIL);
    EXPECT_TRUE(fs::is_directory(mapPath));
    for (const auto& e : fs::directory_iterator(fs::path(mapPath).parent_path()))
        EXPECT_EQ(e.path().filename().string().find(".saving-"), std::string::npos) << e.path();
    EXPECT_TRUE(svc.frame.mainWindowEnabled);
}

// Only the last part of the path was checked once: a generated-code folder that is itself a link out
// of the platform's folder led the header there.
TEST_F(SymbolLookupTest, AnAddressHeaderIsNeverWrittenThroughALinkedGeneratedFolder)
{
    fs::create_directories(tmp.path + "/outside");
    fs::create_directory_symlink(tmp.path + "/outside", tmp.path + "/plat/ZTGenerated");
    EXPECT_EQ(model.mWriteSymbolAddressHeader(), E_FAIL);
    EXPECT_TRUE(fs::is_empty(tmp.path + "/outside"));
    // The message must name the linked folder itself, not the header inside it.
    EXPECT_NE(svc.output.Text().find(tmp.path + "/plat/ZTGenerated is a symbolic link"), std::string::npos)
        << svc.output.Text();
}

TEST_F(SymbolLookupTest, AddressHeaderOpensWithTheBanner)
{
    BannerFacts facts{"tester", "host", "10:00:00, 14 Dec 2026"};
    // The override is given the address of a local variable, so it has to be taken off before the
    // test returns. The checks in between are EXPECTs, which do not leave the function early.
    SetBannerFactsOverride(&facts);
    const std::string path = tmp.path + "/plat/ZTGenerated/ZTLayout1SymbolAddresses.h";
    EXPECT_EQ(model.mWriteSymbolAddressHeader(), E_FAIL);   // no generated-code folder yet
    // The first call failed because this folder was missing: the writer does not create it.
    fs::create_directory(tmp.path + "/plat/ZTGenerated");
    EXPECT_EQ(model.mWriteSymbolAddressHeader(), S_OK) << svc.output.Text();
    SetBannerFactsOverride(nullptr);
    const std::string text = ReadAll(path);
    // rfind from position 0 can match only at the very start, so this tests that the text begins
    // with the banner.
    EXPECT_EQ(text.rfind(FormatGeneratedFileBanner("Demo", facts), 0), 0u) << text;
    // The check stops at "0x": the addresses come from the simulated target and are not fixed
    // here.
    EXPECT_NE(text.find("#define\t\ta_Layout1_G1\t\t\t0x"), std::string::npos) << text;
    EXPECT_NE(text.find("#define\t\ta_Layout1_M1\t\t\t0x"), std::string::npos) << text;
    EXPECT_NE(svc.output.Text().find("Writing " + path), std::string::npos);
}

}  // namespace
