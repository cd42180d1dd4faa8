// A script's call beside the shell's own events: the program itself (its application object, frame and
// automation server) in this process, offscreen, on a session bus of the test's own with zt-sim beside
// it, and a client calling from a thread of its own while the program's event loop runs here. A file
// handed over by a second start of the program while a script's call runs; the saves of a system by
// every road, the user's and a script's.
#include <QApplication>
#include <QEvent>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

#include "platform/profile/profile.h"
#include "platform/services/frameservices.h"
#include "ztapp/automation/automationprogram.h"
#include "ztapp/automation/tests/programtest.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/shell/core/ztcommands.h"
#include "ztapp/shell/dialogs/inspectorpresetlist.h"
#include "ztapp/shell/tests/simshelltest.h"

namespace {

using zt::bustest::AutomationClient;
using zt::bustest::PrivateSessionBus;

// Runs once, when the symbol lookup's progress dialog comes up: the lookup has begun.
class AtLookup : public QObject {
public:
    explicit AtLookup(std::function<void()> f) : m_f(std::move(f)) { qApp->installEventFilter(this); }
    ~AtLookup() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show && dynamic_cast<ISymbolLoadDialog*>(o) && m_f)
            std::exchange(m_f, nullptr)();
        return false;
    }
    bool Ran() const { return !m_f; }

private:
    std::function<void()> m_f;
};

class ScriptCallTest : public TuningTest {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zt-handover-bus-XXXXXX").string();
        busFolder = mkdtemp(pattern.data());
        bus = std::make_unique<PrivateSessionBus>(busFolder);
        ASSERT_TRUE(bus->Running());
        TuningTest::SetUp();
    }
    void TearDown() override
    {
        TuningTest::TearDown();
        // As in the program: the server outlives the application object.
        automation.reset();
        bus.reset();
        std::error_code ec;
        std::filesystem::remove_all(busFolder, ec);
    }
    // The program with its automation server, as it runs for a user.
    CZTFrameWnd* StartServed(std::vector<std::string> args)
    {
        automation = std::make_unique<CZtProgramAutomation>();
        return Start(std::move(args), [this](CZTApp& a) {
            automation->mAttach(a);
            a.m_automation.registerServer = nullptr;   // no activation file in the test's home
        });
    }
    // A script's call from a thread of its own while the event loop runs here.
    template <typename... In>
    std::int32_t Call(const std::string& method, const In&... in)
    {
        auto call = std::async(std::launch::async, [&] { return AutomationClient().Hr(method, in...); });
        PumpUntil([&] { return call.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 60000);
        return call.get();
    }

    std::string busFolder;
    std::unique_ptr<PrivateSessionBus> bus;
    std::unique_ptr<CZtProgramAutomation> automation;
};

}  // namespace

// A script enters tuning mode; its symbol lookup lets events through every 50 modules, and a second
// start of the program hands over a file meanwhile. The file waits until the call has returned: the
// lookup and tuning are of the system the script asked for, and the handed file then meets the rule of
// tuning mode.
TEST_F(ScriptCallTest, AFileHandedWhileAScriptsLookupRunsWaitsUntilTheCallHasReturned)
{
    // The map beside the platform is trusted: that lookup lets events through.
    zt::profile::App().WriteProfileString("Settings", "TuningFile", "2");
    const std::string sample = SampleSystem();
    CZTFrameWnd* frame = StartServed({"/nosp", sample});
    ASSERT_TRUE(PumpUntil([&] { return System()->mGetSystemName() == "SampleSystem"; }));
    for (int i = Model()->mGetModuleCount(), x = 100; i < 60; ++i, x += 10)
        ASSERT_EQ(frame->mAddModuleToLayout(0, "Gain", x, 900, nullptr, nullptr), S_OK);
    std::filesystem::create_directories(tmp + "/Big");
    dialogs.saveAs.push_back(tmp + "/Big/Big.zts");
    Trigger(ztcmd::SaveAs);
    ASSERT_EQ(System()->mGetSystemName(), "Big");
    ASSERT_FALSE(System()->mIsModified());

    // The first lookup asks the environment and writes the map; the next one reads it.
    ASSERT_EQ(Call("SetToolMode", std::int16_t(3)), S_OK) << g_pOutputWnd->Text();
    ASSERT_EQ(Call("SetToolMode", std::int16_t(1)), S_OK);
    g_pOutputWnd->mClearMessages();
    const AtLookup handOver([&] { frame->mOpenHandedFile(sample); });
    EXPECT_EQ(Call("SetToolMode", std::int16_t(3)), S_OK) << g_pOutputWnd->Text();
    ASSERT_TRUE(handOver.Ran());
    EXPECT_EQ(frame->mGetToolMode(), 3);
    EXPECT_EQ(System()->mGetSystemName(), "Big") << "tuning is of the system that was looked up";
    EXPECT_EQ(Model()->mGetModuleCount(), 60);
    EXPECT_TRUE(PumpUntil([&] {
        return g_pOutputWnd->Text().find("Leave tuning mode to open " + sample + ".") != std::string::npos;
    })) << g_pOutputWnd->Text();
    EXPECT_EQ(System()->mGetSystemName(), "Big");
}

// A script saves a system that was never saved and has an inspector preset: the preset is saved with
// the system and is there again once the script has closed and opened it.
TEST_F(ScriptCallTest, AScriptsSaveOfASystemNeverSavedKeepsItsInspectorPresets)
{
    zt::profile::App().WriteProfileString("ModulePaths", "Items", (tmp + "/Designer/Modules;").c_str());
    CZTFrameWnd* frame = StartServed({"/nosp"});
    ASSERT_EQ(System()->mGetSystemFolder(), "") << "a new system, never saved";
    ASSERT_EQ(frame->mAddModuleToLayout(0, "Gain", 300, 120, nullptr, nullptr), S_OK);
    CModelArrangement arrangement(Model());
    frame->m_inspectorPresets.mAddPreset("Desk", arrangement);
    const std::string desk = arrangement.mGetInspectorLayout();
    const std::string path = tmp + "/Scripted/Scripted.zts";
    std::filesystem::create_directories(tmp + "/Scripted");

    ASSERT_EQ(Call("SaveSystem", path, std::uint8_t(0)), S_OK) << g_pOutputWnd->Text();
    EXPECT_FALSE(System()->mIsModified());
    ASSERT_EQ(Call("CloseSystem"), S_OK);
    ASSERT_EQ(frame->m_inspectorPresets.mGetPresetCount(), 0);
    ASSERT_EQ(Call("OpenSystem", path), S_OK) << g_pOutputWnd->Text();
    ASSERT_EQ(frame->m_inspectorPresets.mGetPresetCount(), 1);
    EXPECT_STREQ(frame->m_inspectorPresets.m_inspectorPresets.name(0), "Desk");
    EXPECT_EQ(frame->m_inspectorPresets.m_inspectorPresets.value(0), desk);
}

// Every road that saves a system saves the whole of it as one: the system file, the layout, its presets
// and its inspector presets, whether the system was saved before or not, and leaves it unchanged.
TEST_F(ScriptCallTest, EveryRoadThatSavesWritesTheSystemFileLayoutPresetsAndInspectorPresets)
{
    namespace fs = std::filesystem;
    using U1 = std::uint8_t;
    zt::profile::App().WriteProfileString("ModulePaths", "Items", (tmp + "/Designer/Modules;").c_str());
    CZTFrameWnd* frame = StartServed({"/nosp"});
    auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    using Run = std::function<void(const std::string& target)>;
    const struct {
        const char* road;
        bool named;         // the system has its file
        bool toOwnFile;     // the road saves to that file (else to another)
        bool closes;        // the road closes the system
        Run run;
    } roads[] = {
        {"Save", true, true, false, [&](const std::string&) { Trigger(ztcmd::Save); }},
        {"Save of a system never saved", false, false, false,
         [&](const std::string& p) { dialogs.saveAs.push_back(p); Trigger(ztcmd::Save); }},
        {"Save As", true, false, false, [&](const std::string& p) { dialogs.saveAs.push_back(p); Trigger(ztcmd::SaveAs); }},
        {"the Save As worker given a path", false, false, false,
         [&](const std::string& p) { EXPECT_EQ(frame->mSaveSystemAs(p), S_OK); }},
        {"Close, Yes", true, true, true, [&](const std::string&) { boxes.answers = {IDYES}; Trigger(ztcmd::Close); }},
        {"Close, Yes, of a system never saved", false, false, true,
         [&](const std::string& p) { boxes.answers = {IDYES}; dialogs.saveAs.push_back(p); Trigger(ztcmd::Close); }},
        {"a script's save", true, true, false,
         [&](const std::string&) { EXPECT_EQ(Call("SaveSystem", std::string(), U1(1)), S_OK); }},
        {"a script's save to another file", true, false, false,
         [&](const std::string& p) { EXPECT_EQ(Call("SaveSystem", p, U1(0)), S_OK); }},
        {"a script's save of a system never saved", false, false, false,
         [&](const std::string& p) { EXPECT_EQ(Call("SaveSystem", p, U1(0)), S_OK); }},
        // Last: the program ends.
        {"closing the main window, Yes", true, true, true,
         [&](const std::string&) { boxes.answers = {IDYES}; EXPECT_TRUE(frame->close()); }},
    };
    int n = 0;
    for (const auto& r : roads) {
        SCOPED_TRACE(r.road);
        const std::string i = std::to_string(++n), folder = tmp + "/road" + i;
        fs::create_directories(folder);
        const std::string own = folder + "/Own" + i + ".zts", target = r.toOwnFile ? own : folder + "/New" + i + ".zts";
        // A new system, saved under its own file when the road needs one; then a module, a preset and an
        // inspector preset that no file holds yet.
        System()->mSetModified(false);
        Model()->SetModifiedFlag(false);
        Trigger(ztcmd::New);
        if (r.named) {
            ASSERT_EQ(frame->mSaveSystemAs(own), S_OK) << g_pOutputWnd->Text();
        }
        frame->OnTimer(kHoverTimer);   // the hold of New (or the save) on the modified flag ends
        std::string instance;
        ASSERT_EQ(frame->mAddModuleToLayout(0, "Gain", 300, 120, &instance, nullptr), S_OK);
        CapturePresetAnswer preset;
        preset.ok = true;
        preset.name = "P" + i;
        preset.moduleIds = {Model()->mGetModule(0)->GetId()};
        dialogs.captures.push_back(preset);
        Trigger(ztcmd::CapturePreset);
        CModelArrangement arrangement(Model());
        frame->m_inspectorPresets.mAddPreset("I" + i, arrangement);
        boxes.shown.clear();

        r.run(target);
        EXPECT_EQ(boxes.shown.size(), r.closes ? 1u : 0u) << "the question on closing, and no other box";
        const std::string stem = folder + "/" + fs::path(target).stem().string();
        EXPECT_TRUE(fs::is_regular_file(stem + ".zts"));
        EXPECT_NE(bytes(stem + ".ztl").find(instance), std::string::npos) << "the layout holds " << instance;
        EXPECT_TRUE(fs::is_regular_file(stem + ".presets/P" + i + ".txt"));
        EXPECT_NE(bytes(stem + ".ips").find("I" + i + ","), std::string::npos) << bytes(stem + ".ips");
        if (r.closes)
            EXPECT_EQ(System()->mGetSystemName(), "");
        else
            EXPECT_FALSE(System()->mIsModified());
    }
}
