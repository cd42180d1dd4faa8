// A script's call and a file handed over by a second start of the program: the program itself (its
// application object, frame and automation server) in this process, offscreen, on a session bus of the
// test's own with zt-sim beside it, and a client calling from a thread of its own while the program's
// event loop runs here.
#include <QApplication>
#include <QEvent>

#include <functional>
#include <future>

#include "platform/profile/profile.h"
#include "platform/services/frameservices.h"
#include "ztapp/automation/automationprogram.h"
#include "ztapp/automation/tests/programtest.h"
#include "ztapp/shell/core/ztcommands.h"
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
    std::int32_t Call(const std::string& method, std::int16_t arg)
    {
        auto call = std::async(std::launch::async, [&] { return AutomationClient().Hr(method, arg); });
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
    ASSERT_EQ(Call("SetToolMode", 3), S_OK) << g_pOutputWnd->Text();
    ASSERT_EQ(Call("SetToolMode", 1), S_OK);
    g_pOutputWnd->mClearMessages();
    const AtLookup handOver([&] { frame->mOpenHandedFile(sample); });
    EXPECT_EQ(Call("SetToolMode", 3), S_OK) << g_pOutputWnd->Text();
    ASSERT_TRUE(handOver.Ran());
    EXPECT_EQ(frame->mGetToolMode(), 3);
    EXPECT_EQ(System()->mGetSystemName(), "Big") << "tuning is of the system that was looked up";
    EXPECT_EQ(Model()->mGetModuleCount(), 60);
    EXPECT_TRUE(PumpUntil([&] {
        return g_pOutputWnd->Text().find("Leave tuning mode to open " + sample + ".") != std::string::npos;
    })) << g_pOutputWnd->Text();
    EXPECT_EQ(System()->mGetSystemName(), "Big");
}
