// Module refresh from the definitions the palette knows (values kept, one load per module, support and
// pin-group checks with their lines and codes), and the layout's preset operations.
#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

#include "ztapp/model/layout/tests/layouttestutil.h"

#include "platform/profile/profile.h"
#include "platform/services/automationctx.h"
#include "platform/services/fileio.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/definitions/xml/xmlmodule.h"
#include "ztapp/model/layout/modellinks.h"
#include "ztapp/model/layout/systemsave.h"
#include "ztapp/model/presets/presetmgr.h"

namespace {

namespace fs = std::filesystem;

// The palette, counting how often a definition file is asked for.
class CountingFrame : public FakeFrameServices {
public:
    std::string mFindModuleFile(const std::string& name) override
    {
        ++asked[name];
        return FakeFrameServices::mFindModuleFile(name);
    }
    std::map<std::string, int> asked;
};

std::string SampleDefinition(const std::string& module)
{
    std::ifstream in(LayoutSourceDir() + "/designer/Designer/Modules/XML/QMX_" + module + ".xml");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void Replace(std::string& text, const std::string& from, const std::string& to)
{
    std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// Every entry below folder: files with their bytes, links with their text, folders as "/".
std::map<std::string, std::string> Tree(const std::string& folder)
{
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = it->path().lexically_relative(folder).string();
        if (it->is_symlink()) {
            out[rel] = "-> " + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            out[rel] = "/";
        } else {
            std::ifstream in(it->path(), std::ios::binary);
            out[rel] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return out;
}

// Makes one step of the saves fail, or do something, by its count among the steps it matches.
struct StepAt {
    static inline std::function<int(zt::SaveStep, const std::string&)> act;
    static int Hook(zt::SaveStep step, const std::string& path) { return act ? act(step, path) : 0; }
    explicit StepAt(std::function<int(zt::SaveStep, const std::string&)> what)
    {
        act = std::move(what);
        zt::SetSaveStepHook(&Hook);
    }
    ~StepAt()
    {
        zt::SetSaveStepHook(nullptr);
        act = nullptr;
    }
};

class ModuleRefreshTest : public LayoutTest {
protected:
    void SetUp() override
    {
        LayoutTest::SetUp();
        ZtInstallModelLinks();
        frame.activeModel = &model;
        frame.toolMode = 1;
        m_prevFrame = g_pFrameServices;
        g_pFrameServices = &frame;
        fs::create_directories(tmp.path + "/mods/XML");
    }
    void TearDown() override
    {
        g_pFrameServices = m_prevFrame;
        g_pModuleVariableEnv = nullptr;
        LayoutTest::TearDown();
    }
    // A definition file of the palette, from a sample changed by the caller.
    std::string Definition(const std::string& module, const std::string& text)
    {
        const std::string path = tmp.path + "/mods/XML/QMX_" + module + ".xml";
        std::ofstream(path) << text;
        frame.moduleFiles[module] = path;
        return path;
    }
    CModuleVariable* Var(CZtBaseSymbol* s, const char* name) { return s->mFindVariable(name); }

    // A system of one gain in folder (made anew) with its presets State and Extra saved beside a preset
    // file Bad the program cannot read, opened through path (the folder or a link to it) as the program
    // opens it; then Extra is deleted and the gain changed, as a user would before saving.
    void OpenWithPresets(const std::string& folder, const std::string& path)
    {
        fs::remove_all(folder);
        fs::create_directories(folder);
        sys.mSetSystemFolder(path);
        model.mDeleteAllPresets();
        while (model.mGetModuleCount() > 0)
            model.RemoveChild(model.mGetModule(0));
        CZtBaseSymbol* g = AddModule("Gain", "G1");
        ASSERT_EQ(model.mCreatePreset(0, "G1", false, false, "State"), S_OK);
        ASSERT_EQ(model.mCreatePreset(0, "G1", false, false, "Extra"), S_OK);
        {
            CSystemSave save(&model);
            ASSERT_TRUE(model.mSaveLayout(false, true, &save.mGroup()) && save.mCommit()) << svc.output.Text();
        }
        std::ofstream(folder + "/Demo.presets/Bad.txt", std::ios::binary) << std::string("m.x = 1;\0m.y = 2;", 17);
        model.mDeleteAllPresets();
        ASSERT_TRUE(model.mLoadPresets());
        ASSERT_EQ(model.m_presets.size(), 2u);   // Bad is not read
        ASSERT_EQ(model.mDeletePreset(0, "Extra"), S_OK);
        Var(g, "top.gain")->mSetFloatValue(0.5, false);
        model.SetModifiedFlag(true);
    }
    // Saves the system as the program's Save does.
    bool SaveAsTheProgramDoes() { return ZtSaveWholeSystem(&model, "") == S_OK; }

    CountingFrame frame;

private:
    IFrameServices* m_prevFrame = nullptr;
};

TEST_F(ModuleRefreshTest, ThreeInstancesShareOneLoadAndKeepTheirValues)
{
    CZtBaseSymbol* g[3] = {AddModule("Gain", "G1"), AddModule("Gain", "G2"), AddModule("Gain", "G3")};
    CZtBaseSymbol* lost = AddModule("Mixer", "Mix");
    Definition("Gain", SampleDefinition("Gain"));
    Var(g[1], "top.gain")->mSetFloatValue(2.5, false);
    Var(g[2], "top.mute")->mSetIntValue(1, false);
    g[2]->mSetModuleStatus(3, false, false);

    EXPECT_TRUE(model.mRefreshModulesFromXML());
    EXPECT_EQ(frame.asked["Gain"], 1);
    for (CZtBaseSymbol* s : g) EXPECT_TRUE(s->mIsEnabled()) << s->mGetInstanceName();
    EXPECT_DOUBLE_EQ(Var(g[0], "top.gain")->m_floatValue, 1.0);
    EXPECT_DOUBLE_EQ(Var(g[1], "top.gain")->m_floatValue, 2.5);
    EXPECT_EQ(Var(g[2], "top.mute")->m_intValue, 1);
    EXPECT_EQ(g[2]->mGetModuleStatus(), 3);
    EXPECT_EQ(frame.moduleSlots["Gain"], nullptr);   // every slot used is emptied
    EXPECT_FALSE(lost->mIsEnabled());
    const std::string out = svc.output.Text();
    EXPECT_EQ(out.rfind("Updating modules...\n", 0), 0u) << out;
    EXPECT_NE(out.find("The module Mix could not be found in the current module search path(s) - Disabling\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("...finished updating modules\n"), std::string::npos);

    // Refreshing one instance.
    EXPECT_TRUE(model.mRefreshModuleFromXML(g[1]));
    EXPECT_DOUBLE_EQ(Var(g[1], "top.gain")->m_floatValue, 2.5);
    EXPECT_FALSE(model.mRefreshModuleFromXML(lost));

    // Nothing to refresh, nothing said.
    CZtModel empty;
    svc.output.mClearMessages();
    EXPECT_TRUE(empty.mRefreshModulesFromXML());
    EXPECT_EQ(svc.output.Text(), "");
}

// A layout opened and refreshed against its definitions, whose definition then changes on disk: the
// next refresh takes the new definition (every instance of it), keeping the values set.
TEST_F(ModuleRefreshTest, ADefinitionChangedOnDiskAfterOpeningIsTakenByTheNextRefresh)
{
    AddModule("Gain", "G1");
    Var(AddModule("Gain", "G2"), "top.gain")->mSetFloatValue(2.5, false);
    const std::string layout = tmp.path + "/Opened.ztl";
    ASSERT_TRUE(model.mStoreLayoutFile(layout, nullptr, false, zt::SaveAlone));
    std::string text = SampleDefinition("Gain");
    Definition("Gain", text);

    CZtModel opened;
    opened.mAttach(&svc.frame.document, nullptr);
    ASSERT_TRUE(opened.mLoadLayoutFile(layout));
    ASSERT_TRUE(opened.mRefreshModulesFromXML());
    CZtBaseSymbol* g[2] = {opened.mGetModule(0), opened.mGetModule(1)};
    ASSERT_TRUE(g[0] && g[1]);
    EXPECT_EQ(Var(g[0], "top.bias"), nullptr);
    EXPECT_EQ(Var(g[0], "top.mute")->m_intMax, 1);

    Replace(text, "<max>1</max>", "<max>3</max>");
    Replace(text, "<description>Linear gain</description>", "<description>Gain, linear</description>");
    Replace(text, "</topLevelStruct>",
            "<renderVariable><name>bias</name><description>Offset</description><usage>parameter</usage>"
            "<designSettable>true</designSettable><tunable>true</tunable><float><min>-1.0</min><max>1.0</max>"
            "<default>0.25</default></float></renderVariable></topLevelStruct>");
    Replace(text, "<label>Gain</label>", "<label>Gain B</label>");
    Definition("Gain", text);
    ASSERT_TRUE(opened.mRefreshModulesFromXML());
    for (CZtBaseSymbol* s : g) {
        SCOPED_TRACE(s->mGetInstanceName());
        EXPECT_TRUE(s->mIsEnabled());
        EXPECT_STREQ(s->mGetLabel(), "Gain B");
        EXPECT_EQ(Var(s, "top.mute")->m_intMax, 3);
        EXPECT_EQ(Var(s, "top.gain")->m_description, "Gain, linear");
        ASSERT_NE(Var(s, "top.bias"), nullptr);
        EXPECT_DOUBLE_EQ(Var(s, "top.bias")->m_floatValue, 0.25);
    }
    EXPECT_DOUBLE_EQ(Var(g[0], "top.gain")->m_floatValue, 1.0);
    EXPECT_DOUBLE_EQ(Var(g[1], "top.gain")->m_floatValue, 2.5);
}

// Refreshing an opened layout leaves it as reloading each of its instances from its definition would:
// the same bytes when saved (also once generation names the variables again) and the same lines, for
// definitions as saved or changed, a definition that warns at each reading, a layout saved with the
// names of a generation, and an environment changed since opening.
TEST_F(ModuleRefreshTest, RefreshingAnOpenedLayoutEndsAsReloadingEachInstance)
{
    // Built from the definitions the palette finds, as the program builds them.
    for (const char* module : {"Gain", "Delay", "Mixer"}) Definition(module, SampleDefinition(module));
    auto add = [&](const std::string& module, const std::string& name) {
        CXMLModule def(false);
        EXPECT_TRUE(def.mLoad(frame.moduleFiles[module]));
        auto s = std::make_unique<CZtBaseSymbol>();
        s->SetName(name);
        EXPECT_NE(s->mCreateFromXML(def, frame.moduleFiles[module]), 0);
        return model.Add(std::move(s));
    };
    CZtBaseSymbol* built[] = {add("Gain", "G1"), add("Gain", "G2"),  add("Gain", "G3"), add("Delay", "D1"),
                              add("Gain", "G4"), add("Delay", "D2"), add("Mixer", "M1")};
    Var(built[1], "top.gain")->mSetFloatValue(2.5, false);
    Var(built[1], "top.gain")->mSetFloatMax(8.0);
    built[4]->mSetModuleStatus(3, false, false);
    Var(built[5], "top.delay")->mSetIntValue(7, false);

    struct Case {
        const char* what;
        std::string from, to;   // a change of the Gain definition, none when from is empty
        bool named;             // saved with the names of a generation
        bool moved;             // the definitions found in another folder than the saved instances name
        int tickSize;           // set after opening, 0 none
    } cases[] = {
        {"definitions as saved", "", "", false, false, 0},
        {"names of a generation saved", "", "", true, false, 0},
        {"definitions found in another folder", "", "", false, true, 0},
        {"a description changed", "<description>Linear gain</description>",
         "<description>Gain, linear</description>", false, false, 0},
        {"a default clipped at each reading", "<default>0</default>", "<default>5</default>", false, false, 0},
        {"the tick size changed since opening", "", "", false, false, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.named) model.mUpdateModuleLayoutNames();
        const std::string layout = tmp.path + "/Opened.ztl";
        ASSERT_TRUE(model.mStoreLayoutFile(layout, nullptr, false, zt::SaveAlone));
        std::string gain = SampleDefinition("Gain");
        if (!c.from.empty()) Replace(gain, c.from, c.to);
        Definition("Gain", gain);
        Definition("Delay", SampleDefinition("Delay"));
        Definition("Mixer", SampleDefinition("Mixer"));
        for (const char* module : {"Gain", "Delay", "Mixer"}) {
            if (!c.moved) continue;
            const std::string moved = tmp.path + "/moved/XML/QMX_" + std::string(module) + ".xml";
            fs::create_directories(tmp.path + "/moved/XML");
            fs::copy_file(frame.moduleFiles[module], moved, fs::copy_options::overwrite_existing);
            frame.moduleFiles[module] = moved;
        }

        struct Run {
            CZtModel model;
            std::string lines, saved, savedNamed;
        } refreshed, reloaded;
        for (Run* run : {&refreshed, &reloaded}) {
            run->model.mAttach(&svc.frame.document, nullptr);
            frame.activeModel = &run->model;
            ASSERT_TRUE(run->model.mLoadLayoutFile(layout));
            if (c.tickSize) run->model.m_tickSize = c.tickSize;
            svc.output.mClearMessages();
            if (run == &refreshed) {
                ASSERT_TRUE(run->model.mRefreshModulesFromXML());
            } else {
                // Each instance reloaded in the order of the refresh: by module, in order of first use.
                for (const char* module : {"Gain", "Delay", "Mixer"}) {
                    CXMLModule def(false);
                    ASSERT_TRUE(def.mLoad(frame.moduleFiles[module]));
                    for (int i = 0; i < run->model.mGetModuleCount(); ++i) {
                        CZtBaseSymbol* s = run->model.mGetModule(i);
                        if (s->mGetModuleName() == module) {
                            EXPECT_TRUE(run->model.mReloadModule(def, s, frame.moduleFiles[module]));
                        }
                    }
                }
            }
            run->lines = svc.output.Text();
            ASSERT_TRUE(run->model.mStoreLayoutFile(layout + ".saved", nullptr, false, zt::SaveAlone));
            const auto bytes = ReadFileOrEmpty(layout + ".saved");
            run->saved.assign(bytes.begin(), bytes.end());
            run->model.mUpdateModuleLayoutNames();
            ASSERT_TRUE(run->model.mStoreLayoutFile(layout + ".saved", nullptr, false, zt::SaveAlone));
            const auto named = ReadFileOrEmpty(layout + ".saved");
            run->savedNamed.assign(named.begin(), named.end());
        }
        frame.activeModel = &model;
        EXPECT_EQ(refreshed.lines, "Updating modules...\n" + reloaded.lines + "...finished updating modules\n");
        EXPECT_TRUE(refreshed.saved == reloaded.saved);
        EXPECT_TRUE(refreshed.savedNamed == reloaded.savedNamed);
    }
}

// The refresh reads definitions with the program's validation switch as it is now (the global preferences
// change it while the program runs), not with what "Zenthra.ini" held when the program started.
TEST_F(ModuleRefreshTest, RefreshValidatesWithTheSwitchAsItIsNow)
{
    CZtBaseSymbol* g = AddModule("Gain", "G1");
    std::string text = SampleDefinition("Gain");
    Replace(text, "<description>", "<description><b>markup in a value</b>");   // values hold text only
    Definition("Gain", text);
    for (int validate : {1, 0}) {
        SCOPED_TRACE(validate);
        ZtValidateOnParse() = validate;
        EXPECT_EQ(model.mRefreshModuleFromXML(g), validate == 0) << svc.output.Text();
        EXPECT_EQ(g->mIsEnabled(), validate == 0);
    }
}

TEST_F(ModuleRefreshTest, SupportChecksTargetsVersionsAndTheirCodes)
{
    struct Case {
        const char* processorModel;
        const char* target;
        const char* version;
        const char* lsl;   // "" none
        bool supported;
        std::string line;
        HRESULT code;
    } cases[] = {
        {"TWSP-55302", "TWSP-5530x", "1.0", "", true, "", S_OK},
        {"TWSP-55402", "TWSP-5530x", "1.0", "", false, "", S_OK},
        {"TWSP-55302", "TWSP-55302", "2.7", "2", true, "", S_OK},
        {"twsp-55302", "TWSP-55302", "1.0", "", false, "", S_OK},
        {"TWSP-55302", "TWSP-55302", "3.0", "", false, "The module Gain is an unsupported version (3.0)",
         ZT_E_MODULE_VERSION},
        {"TWSP-55302", "TWSP-55302", "1.0", "3",  false,
         "The module Gain requires a version of the layout support library (3) that is not supported by this "
         "version of Designer.",
         ZT_E_MODULE_LSL_INVALID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.processorModel) + " " + c.target + " " + c.version);
        sys.mGetProcessorModel() = c.processorModel;
        std::string text = SampleDefinition("Gain");
        Replace(text, "<processor>KR-31002</processor>", std::string("<processor>") + c.target + "</processor>");
        Replace(text, "<version>1.0</version>",
                std::string("<version>") + c.version + "</version>" +
                    (*c.lsl ? std::string("<layoutSupportLibraryVersion>") + c.lsl + "</layoutSupportLibraryVersion>"
                            : std::string()));
        CXMLModule def(false);
        ASSERT_TRUE(def.mLoad(Definition("Gain", text)));
        svc.output.mClearMessages();
        g_bAutomationCall = true;
        g_hrAutomationError = S_OK;
        EXPECT_EQ(model.mCheckModuleSupport(def), c.supported);
        g_bAutomationCall = false;
        EXPECT_EQ(svc.output.Text(), c.line.empty() ? std::string() : c.line + "\n");
        EXPECT_EQ(g_hrAutomationError, c.code);
    }
    // Refreshing against the last, unsupported definition disables the instance.
    CZtBaseSymbol* s = AddModule("Gain", "G1");
    svc.output.mClearMessages();
    EXPECT_FALSE(model.mRefreshModuleFromXML(s));
    EXPECT_FALSE(s->mIsEnabled());
    EXPECT_NE(svc.output.Text().find("The module G1 could not be found in the current module search path(s) - Disabling"),
              std::string::npos)
        << svc.output.Text();
}

TEST_F(ModuleRefreshTest, PinGroupsAreComparedBeforeAnythingChanges)
{
    CZtBaseSymbol* gain = AddModule("Gain", "G1");
    CZtBaseSymbol* mix = AddModule("Mixer", "Mix");
    Var(gain, "top.gain")->mSetFloatValue(3.0, false);

    // A fixed input group turned variable: refused, the instance disabled, its values untouched.
    std::string variableGain = SampleDefinition("Gain");
    Replace(variableGain, "<count>1</count>", "<count>1</count><minCount>1</minCount><maxCount>4</maxCount>");
    Definition("Gain", variableGain);
    EXPECT_TRUE(model.mRefreshModuleFromXML(gain));
    EXPECT_FALSE(gain->mIsEnabled());
    EXPECT_NE(svc.output.Text().find("The module G1 can not be updated or is unsupported on the " +
                                     sys.mGetProcessorModel() + " - Disabling."),
              std::string::npos)
        << svc.output.Text();
    EXPECT_DOUBLE_EQ(Var(gain, "top.gain")->m_floatValue, 3.0);

    // A larger maximum of the inputs is taken, unless the outputs then fail: nothing changes.
    std::string wider = SampleDefinition("Mixer");
    Replace(wider, "<maxCount>8</maxCount>", "<maxCount>16</maxCount>");
    std::string widerStereo = wider;
    Replace(widerStereo, "<type>mono_pcm</type>\n      <count>1</count>", "<type>stereo_pcm</type>\n      <count>1</count>");
    CXMLModule refused(false);
    ASSERT_TRUE(refused.mLoad(Definition("Mixer", widerStereo)));
    EXPECT_FALSE(model.mCheckPinGroups(refused, mix));
    EXPECT_EQ(mix->m_inputGroups[0].m_maxCount, 8);
    CXMLModule accepted(false);
    ASSERT_TRUE(accepted.mLoad(Definition("Mixer", wider)));
    EXPECT_TRUE(model.mCheckPinGroups(accepted, mix));
    EXPECT_EQ(mix->m_inputGroups[0].m_maxCount, 16);
    // A smaller maximum than the instance has is refused.
    std::string narrower = SampleDefinition("Mixer");
    Replace(narrower, "<maxCount>8</maxCount>", "<maxCount>4</maxCount>");
    CXMLModule small(false);
    ASSERT_TRUE(small.mLoad(Definition("Mixer", narrower)));
    EXPECT_FALSE(model.mCheckPinGroups(small, mix));
}

TEST_F(ModuleRefreshTest, PresetOperations)
{
    AddModule("Gain", "G1");
    AddModule("Gain", "G2");
    EXPECT_EQ(model.mCreatePreset(0, "G1\tG1", false, false, "Twice"), E_FAIL);
    EXPECT_EQ(model.mCreatePreset(0, "G1\tNope", false, false, "Unknown"), ZT_E_INSTANCE_NAME);
    EXPECT_EQ(model.mCreatePreset(0, "G1", false, false, "9lives"), ZT_E_INVALID_PARAM);
    EXPECT_TRUE(model.m_presets.empty());
    EXPECT_EQ(model.mCreatePreset(0, "G1\tG2\t", true, false, "Bass"), S_OK);
    EXPECT_EQ(model.mCreatePreset(0, "G2", false, true, "Treble"), S_OK);
    EXPECT_TRUE(fs::is_directory(tmp.path + "/presets/Demo/Layout1"));
    // A failed create keeps the preset it would have replaced.
    EXPECT_EQ(model.mCreatePreset(0, "Nope", false, false, "Bass"), ZT_E_INSTANCE_NAME);
    std::string list;
    EXPECT_EQ(model.mGetPresetList(0, &list), S_OK);
    EXPECT_EQ(list, "Bass\tTreble\t");
    EXPECT_EQ(model.mFindPreset("bass")->mGetModuleCount(), 2);
    EXPECT_EQ(model.mCreatePreset(0, "G1", false, false, "BASS"), S_OK);   // replaces, ignoring case
    EXPECT_EQ(model.mGetPresetList(0, &list), S_OK);
    EXPECT_EQ(list, "BASS\tTreble\t");   // by name, as the system lists them when opened again

    bool isDefault = false, inBuild = false;
    EXPECT_EQ(model.mGetPresetAttributes(0, "treble", &isDefault, &inBuild), S_OK);
    EXPECT_FALSE(isDefault);
    EXPECT_TRUE(inBuild);
    EXPECT_EQ(model.mSetPresetAttributes(0, "Treble", true, false), S_OK);
    EXPECT_TRUE(model.mFindPreset("Treble")->mIsDefault());
    EXPECT_EQ(model.mGetPresetAttributes(0, "None", &isDefault, &inBuild), E_FAIL);
    EXPECT_EQ(model.mApplyPreset(0, "None"), E_FAIL);
    EXPECT_EQ(model.mApplyPreset(0, "Treble"), S_OK);

    frame.toolMode = 2;
    EXPECT_EQ(model.mApplyPreset(0, "Treble"), ZT_E_TOOL_MODE);
    EXPECT_EQ(model.mGetPresetList(0, &list), ZT_E_TOOL_MODE);
    EXPECT_EQ(model.mCreatePreset(0, "G1", false, false, "X"), ZT_E_TOOL_MODE);
    EXPECT_EQ(model.mDeletePreset(0, "Treble"), ZT_E_TOOL_MODE);
    frame.toolMode = 1;
    EXPECT_EQ(model.mDeletePreset(0, "treble"), S_OK);
    EXPECT_EQ(model.mDeletePreset(0, "treble"), E_FAIL);
    sys.mSetSystemName("");
    EXPECT_EQ(model.mCreatePreset(0, "G1", false, false, "X"), ZT_E_NO_SYSTEM);
    EXPECT_EQ(model.mGetPresetList(0, &list), ZT_E_NO_SYSTEM);
}

TEST_F(ModuleRefreshTest, APresetOfASystemNeverSavedWaitsInMemoryForTheFirstSave)
{
    // A system without a folder: nothing may be made at the root of the disk (a name of its own, so
    // that no other run's folder is mistaken for this one's).
    const std::string name = "NeverSaved" + std::to_string(::getpid());
    sys.mSetSystemFolder("");
    sys.mSetSystemName(name);
    sys.mSetLayoutName(name);
    AddModule("Gain", "G1");
    ASSERT_EQ(model.mCreatePreset(0, "G1", true, false, "Early"), S_OK);
    EXPECT_FALSE(fs::exists("/presets/" + name));
    EXPECT_EQ(model.mFindPreset("Early")->mGetModuleCount(), 1);

    // The first save puts it beside the system.
    sys.mSetSystemFolder(tmp.path + "/saved");
    fs::create_directories(tmp.path + "/saved");
    ASSERT_TRUE(model.mSaveLayout(false, true, zt::SaveAlone)) << svc.output.Text();
    EXPECT_TRUE(fs::is_regular_file(tmp.path + "/saved/" + name + ".presets/Early.txt"));
}

TEST_F(ModuleRefreshTest, APresetFileLinkedOutOfItsFolderIsNeverWritten)
{
    AddModule("Gain", "G1");
    ASSERT_EQ(model.mCreatePreset(0, "G1", false, false, "Linked"), S_OK);
    model.m_systemFolder = tmp.path;
    model.m_systemName = "Demo";
    fs::create_directories(tmp.path + "/Demo.presets");
    std::ofstream(tmp.path + "/outside.txt") << "the user's file";
    fs::create_symlink(tmp.path + "/outside.txt", tmp.path + "/Demo.presets/Linked.txt");
    EXPECT_FALSE(model.mSavePresets(zt::SaveAlone));
    std::ifstream in(tmp.path + "/outside.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's file");
    EXPECT_NE(svc.output.Text().find("Linked.txt is a symbolic link to"), std::string::npos) << svc.output.Text();
}

// The preset folder itself linked elsewhere: nothing is written there and none of its files is removed
// as a stale preset; an old-form folder linked elsewhere is left alone too.
TEST_F(ModuleRefreshTest, APresetFolderLinkedOutOfTheSystemFolderIsNeverWrittenNorCleaned)
{
    AddModule("Gain", "G1");
    ASSERT_EQ(model.mCreatePreset(0, "G1", false, false, "P"), S_OK);
    model.m_systemFolder = tmp.path + "/sys";
    model.m_systemName = "Demo";
    model.m_layoutName = "Demo";
    fs::create_directories(tmp.path + "/sys/presets");
    fs::create_directories(tmp.path + "/elsewhere/Layout1");
    std::ofstream(tmp.path + "/elsewhere/Layout1/notes.txt") << "the user's notes";
    fs::create_directory_symlink(tmp.path + "/elsewhere", tmp.path + "/sys/presets/Demo");

    fs::create_directory_symlink(tmp.path + "/elsewhere/Layout1", tmp.path + "/sys/Demo.presets");
    EXPECT_FALSE(model.mSavePresets(zt::SaveAlone));
    EXPECT_NE(svc.output.Text().find("leads out of the system's folder"), std::string::npos) << svc.output.Text();
    EXPECT_FALSE(fs::exists(tmp.path + "/elsewhere/Layout1/P.txt"));

    fs::remove(tmp.path + "/sys/Demo.presets");
    ASSERT_TRUE(model.mSavePresets(zt::SaveAlone)) << svc.output.Text();
    EXPECT_TRUE(fs::is_regular_file(tmp.path + "/sys/Demo.presets/P.txt"));
    EXPECT_TRUE(fs::is_regular_file(tmp.path + "/elsewhere/Layout1/notes.txt"));
}

// The layout file beside a system is the program's own: a link planted at its name, before a Save As
// into that folder or after the system was saved, never makes a save replace the file it leads to.
TEST_F(ModuleRefreshTest, TheLayoutFileIsNeverWrittenThroughALinkOutOfTheSystemsFolder)
{
    AddModule("Gain", "G1");
    const std::string outside = tmp.path + "/outside.ztl";
    auto outsideText = [&] {
        std::ifstream in(outside);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::ofstream(outside) << "the user's file";
    fs::create_directories(tmp.path + "/sys");
    fs::create_symlink(outside, tmp.path + "/sys/Demo.ztl");
    sys.mSetSystemFolder(tmp.path + "/sys");
    EXPECT_FALSE(model.mSaveLayout(false, true, zt::SaveAlone));   // as a Save As into that folder
    EXPECT_EQ(outsideText(), "the user's file");
    EXPECT_NE(svc.output.Text().find("Demo.ztl is a symbolic link to " + outside), std::string::npos)
        << svc.output.Text();

    fs::remove(tmp.path + "/sys/Demo.ztl");
    ASSERT_TRUE(model.mSaveLayout(false, true, zt::SaveAlone)) << svc.output.Text();
    fs::remove(tmp.path + "/sys/Demo.ztl");
    fs::create_symlink(outside, tmp.path + "/sys/Demo.ztl");
    model.SetModifiedFlag(true);
    EXPECT_FALSE(model.mSaveLayout(false, false, zt::SaveAlone));   // a plain Save once the link is there
    EXPECT_EQ(outsideText(), "the user's file");
    EXPECT_TRUE(model.mIsModified());
}

// An old-form preset folder that is a link out of the system's folder gets no folder made where it
// leads when a preset is made.
TEST_F(ModuleRefreshTest, AnOldFormPresetFolderLinkedOutGetsNothingMadeInIt)
{
    AddModule("Gain", "G1");
    fs::create_directories(tmp.path + "/elsewhere");
    fs::create_directory_symlink(tmp.path + "/elsewhere", tmp.path + "/presets");
    ASSERT_EQ(model.mCreatePreset(0, "G1", false, false, "P"), S_OK);
    EXPECT_TRUE(fs::is_empty(tmp.path + "/elsewhere"));
}

// The preset folder swapped for a link out after the save checked it (here just before the first
// preset file is made) still takes that file where it was checked; the next file is refused, and
// nothing lands where the link leads.
TEST_F(ModuleRefreshTest, APresetFolderSwappedForALinkWhileTheSaveRunsLeadsNothingOut)
{
    AddModule("Gain", "G1");
    ASSERT_EQ(model.mCreatePreset(0, "G1", false, false, "P"), S_OK);
    ASSERT_EQ(model.mCreatePreset(0, "G1", false, false, "Q"), S_OK);
    model.m_systemFolder = tmp.path;
    model.m_systemName = "Demo";
    fs::create_directories(tmp.path + "/Demo.presets");
    fs::create_directories(tmp.path + "/elsewhere");
    static std::string root;
    root = tmp.path;
    zt::SetSaveStepHook([](zt::SaveStep step, const std::string& path) {
        if (step == zt::SaveStep::create && path.rfind(root + "/Demo.presets/", 0) == 0 &&
            !fs::is_symlink(root + "/Demo.presets")) {
            fs::rename(root + "/Demo.presets", root + "/moved");
            fs::create_directory_symlink(root + "/elsewhere", root + "/Demo.presets");
        }
        return 0;
    });
    EXPECT_FALSE(model.mSavePresets(zt::SaveAlone));
    zt::SetSaveStepHook(nullptr);
    EXPECT_TRUE(fs::is_empty(tmp.path + "/elsewhere"));
    EXPECT_TRUE(fs::is_regular_file(tmp.path + "/moved/P.txt"));
    EXPECT_NE(svc.output.Text().find(tmp.path + "/Demo.presets is a symbolic link"), std::string::npos)
        << svc.output.Text();
}

// Every step the drop of a deleted preset depends on is a step of the save: the open of its folder, the
// listing of it and the examination of the file fail the save with every file as it was (the deleted
// preset's file among them) and the system still modified; the next save drops it.
TEST_F(ModuleRefreshTest, ADeletedPresetThatCannotBeDroppedFailsTheSaveWithEveryFileAsItWas)
{
    const std::string folder = tmp.path + "/A";
    const struct {
        const char* what;
        zt::SaveStep step;
        const char* path;   // below folder
        const char* says;
    } cases[] = {
        {"the open of the presets folder", zt::SaveStep::openFolder, "/Demo.presets", "cannot open the folder %/Demo.presets"},
        {"the listing of the presets folder", zt::SaveStep::list, "/Demo.presets", "cannot list the folder %/Demo.presets"},
        {"the examination of the deleted preset's file", zt::SaveStep::examine, "/Demo.presets/Extra.txt",
         "cannot examine %/Demo.presets/Extra.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OpenWithPresets(folder, folder);
        const auto before = Tree(folder);
        svc.output.mClearMessages();
        bool fired = false, saved = true;
        {
            StepAt fail([&](zt::SaveStep step, const std::string& path) {
                if (fired || step != c.step || path != folder + c.path)
                    return 0;
                fired = true;
                return EIO;
            });
            saved = SaveAsTheProgramDoes();
        }
        EXPECT_TRUE(fired);
        EXPECT_FALSE(saved);
        EXPECT_EQ(Tree(folder), before);
        EXPECT_TRUE(model.mIsModified());
        std::string says = c.says;
        says.replace(says.find('%'), 1, folder);
        EXPECT_NE(svc.output.Text().find(says + ": Input/output error"), std::string::npos) << svc.output.Text();

        ASSERT_TRUE(SaveAsTheProgramDoes()) << svc.output.Text();
        EXPECT_FALSE(fs::exists(folder + "/Demo.presets/Extra.txt"));
        EXPECT_TRUE(fs::exists(folder + "/Demo.presets/Bad.txt"));
    }
    model.mDeleteAllPresets();
}

// The presets step reaches its folders through the save's one descriptor of the system's folder, with
// no path resolved between: a link to that folder re-pointed at any step of the save, to a folder of
// namesakes whose preset folder is a link out, neither splits the save nor fails it, and leaves the other
// folders as they were. The preset file the program could not read is kept, the deleted one dropped.
TEST_F(ModuleRefreshTest, ALinkToTheSystemsFolderRepointedWhilePresetsAreSavedNeverSplitsTheSave)
{
    const std::string a = tmp.path + "/A", b = tmp.path + "/B", c = tmp.path + "/C", link = tmp.path + "/sys";
    int repointed = 0;
    for (int n = 2;; ++n) {   // step 1 opens the folder: a link re-pointed before it is simply followed
        SCOPED_TRACE("re-pointed at step " + std::to_string(n));
        fs::remove(link);
        fs::create_directory_symlink("A", link);
        OpenWithPresets(a, link);
        // B holds a namesake of every file of A, its preset folder a link to C, which holds them too.
        fs::remove_all(b);
        fs::remove_all(c);
        for (const auto& [rel, bytes] : Tree(a)) {
            const std::string in = rel.rfind("Demo.presets", 0) == 0 ? c + rel.substr(12) : b + "/" + rel;
            if (bytes == "/")
                fs::create_directories(in);
            else
                std::ofstream(in) << "namesake of " << rel;
        }
        fs::create_directory_symlink("../C", b + "/Demo.presets");
        std::map<std::string, std::string> bAtSwap, cAtSwap;
        int count = 0;
        bool saved = false;
        {
            StepAt repoint([&](zt::SaveStep, const std::string&) {
                if (++count == n) {
                    bAtSwap = Tree(b);
                    cAtSwap = Tree(c);
                    fs::create_directory_symlink("B", link + ".new");
                    fs::rename(link + ".new", link);
                }
                return 0;
            });
            saved = SaveAsTheProgramDoes();
        }
        if (count < n)
            break;
        ++repointed;
        EXPECT_TRUE(saved) << svc.output.Text();
        EXPECT_EQ(Tree(b), bAtSwap);
        EXPECT_EQ(Tree(c), cAtSwap);
        EXPECT_TRUE(fs::exists(a + "/Demo.presets/State.txt"));
        EXPECT_FALSE(fs::exists(a + "/Demo.presets/Extra.txt"));
        EXPECT_TRUE(fs::exists(a + "/Demo.presets/Bad.txt"));
        EXPECT_EQ(zt::RecoverInterruptedSave(a), zt::SaveRecovery::none);
    }
    EXPECT_GT(repointed, 10);
    model.mDeleteAllPresets();
}

// A first save that makes the preset folder and is killed before its record leaves the preset's
// temporary files there; the next save of the system removes them, although it writes no preset.
TEST_F(ModuleRefreshTest, TheNextSaveRemovesWhatAKilledFirstSaveLeftInThePresetFolder)
{
    AddModule("Gain", "G1");
    ASSERT_EQ(model.mCreatePreset(0, "G1", false, false, "State"), S_OK);
    model.m_systemFolder = tmp.path;
    model.m_systemName = "Demo";
    const std::string folder = tmp.path + "/Demo.presets";
    auto leftovers = [&] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(folder))
            n += e.path().filename().string().rfind(".State.txt.saving-", 0) == 0;
        return n;
    };
    const pid_t child = ::fork();
    if (child == 0) {
        zt::SetSaveStepHook([](zt::SaveStep step, const std::string& path) -> int {
            if (step == zt::SaveStep::create && path.find(zt::kSaveRecordName) != std::string::npos)
                ::_exit(86);
            return 0;
        });
        zt::SaveGroup group;
        ::_exit(model.mSaveLayout(false, false, &group) && group.Commit() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 86) << status;
    ASSERT_EQ(leftovers(), 1);
    EXPECT_FALSE(fs::exists(folder + "/State.txt"));

    // The system as it reopens: without the preset that never took its name.
    ASSERT_EQ(model.mDeletePreset(0, "State"), S_OK);
    {
        zt::SaveGroup group;
        ASSERT_TRUE(model.mSaveLayout(false, false, &group)) << svc.output.Text();
        ASSERT_TRUE(group.Commit()) << group.Error();
    }
    EXPECT_EQ(leftovers(), 0);
}

TEST_F(ModuleRefreshTest, OldFormatInstancesAreMatchedByClassVariable)
{
    zt::profile::ScopedIniPath ini(tmp.path + "/Zenthra.ini");   // no global module folders
    auto prevHooks = GetSystemFolderHooks();
    GetSystemFolderHooks().modulePaths = [this] { return std::vector<std::string>{tmp.path + "/mods"}; };
    CZtBaseSymbol* old = AddModule("Gain", "G1");
    auto makeOld = [&] {
        old->mGetModuleName().clear();
        old->mGetXMLFilePath().clear();
    };
    makeOld();
    Var(old, "top.gain")->mSetFloatValue(2.0, false);
    // Nothing with its class: disabled.
    EXPECT_FALSE(model.mRefreshModuleFromXML(old));
    EXPECT_FALSE(old->mIsEnabled());
    EXPECT_NE(svc.output.Text().find("Searching for old format module: G1\n"), std::string::npos);

    // One candidate: taken without asking.
    const std::string first = Definition("Gain", SampleDefinition("Gain"));
    Definition("Mixer", SampleDefinition("Mixer"));
    EXPECT_TRUE(model.mRefreshModulesFromXML());
    EXPECT_TRUE(old->mIsEnabled()) << svc.output.Text();
    EXPECT_EQ(old->mGetXMLFilePath(), first);
    EXPECT_DOUBLE_EQ(Var(old, "top.gain")->m_floatValue, 2.0);

    // Several: the user picks one.
    const std::string second = Definition("GainCopy", SampleDefinition("Gain"));
    makeOld();
    frame.moduleSelectAnswers.push_back(1);
    EXPECT_TRUE(model.mRefreshModuleFromXML(old));
    EXPECT_NE(std::find(frame.log.begin(), frame.log.end(), "RunModuleSelectDialog G1"), frame.log.end());
    EXPECT_EQ(old->mGetXMLFilePath(), second);
    makeOld();
    EXPECT_FALSE(model.mRefreshModuleFromXML(old));   // cancelled
    EXPECT_FALSE(old->mIsEnabled());
    GetSystemFolderHooks() = prevHooks;
}

}  // namespace
