// The whole road for one panel on the session bus: the Gain's inspector panel in tuning mode, its slider
// dragged with the mouse, the value going through the tuning host and the data-channel library
// (bin/Designer/libzt_tuning_hxl.so) into zt-sim's target memory; a meter reading it back. Then open
// panels across a lost link: zt-sim killed and started anew, or frozen and resumed.
#include "ztapp/model/layout/tests/layouttestutil.h"
#include "ztapp/tuning/inspectors/tests/inspectortest.h"

#include <QLabel>
#include <QLineEdit>

#include <csignal>
#include <thread>

#include "platform/devenv/dbusenv.h"
#include "platform/devenv/tests/simprocess.h"
#include "platform/profile/profile.h"
#include "ztapp/model/layout/inspectorhost.h"
#include "ztapp/model/layout/modellinks.h"
#include "ztapp/tuning/host/zttuninghost.h"
#include "ztapp/tuning/host/ztstatuspoller.h"
#include "ztapp/tuning/inspectors/ctrlmeter.h"
#include "ztapp/tuning/inspectors/ctrlmonitor.h"
#include "ztapp/tuning/inspectors/ctrlminmaxfloat.h"
#include "ztapp/tuning/inspectors/customknob.h"
#include "ztapp/tuning/inspectors/dlginspector.h"
#include "ztapp/tuning/inspectors/inspectorpanels.h"

namespace zt::inspectortest {
namespace {

using namespace zt::devenv;

class PanelOnTheBus : public LayoutTest {
protected:
    void SetUp() override
    {
        ZtTestApp();
        ZtSetInspectorLook(ZtInspectorLook());
        LayoutTest::SetUp();
        ini = std::make_unique<zt::profile::ScopedIniPath>(tmp.path + "/Zenthra.ini");
        sim = std::make_unique<zt::devenv::testing::SimProcess>(SimArgs());
        setenv("ZT_DEVENV_BUS_NAME", sim->BusName().c_str(), 1);
        sys.mSetEnvironment(CreateDBusEnvironment(sim->BusName()));
        const char* bin = std::getenv("ZT_BIN_DIR");
        sys.mSetInstallFolder(bin ? bin : ".");
        ZtInstallModelLinks();
        host = std::make_unique<CZtTuningHost>(CreateSystemTuningEnv(), CreateDlopenLoader());
        host->mSetAutomation(&automation);
        m_prevHost = g_pTuningHost;
        g_pTuningHost = host.get();
        svc.frame.toolMode = 1;
    }
    void TearDown() override
    {
        panels.mDestroyAll();
        Pump();
        host->mShutdown();
        g_pTuningHost = m_prevHost;
        host.reset();
        g_pModuleVariableEnv = nullptr;
        ZtUninstallInspectorHost();
        sim.reset();
        ini.reset();
        LayoutTest::TearDown();
    }
    bool EnterTuning()
    {
        if (host->mLoadTuningDLL())
            host->mOpenTuningLink(1, 4);
        model.mUpdateModuleLayoutNames();
        if (model.mLookUpSymbols() == E_FAIL)
            return false;
        svc.frame.toolMode = 3;
        model.mSetToolMode(3);
        return sys.mIsTuningActive();
    }
    std::vector<std::string> SimArgs()
    {
        return {"--family", "word", "--channel-words", std::to_string(sys.mGetTuningBufferSize())};
    }
    // A word of the simulated target's memory, written through the environment.
    void Poke(std::uint32_t address, std::uint32_t value)
    {
        auto env = CreateDBusEnvironment(sim->BusName());
        std::unique_ptr<IApplication> app;
        std::unique_ptr<IPlugin> plugin;
        std::unique_ptr<ITarget> target;
        EXPECT_TRUE(!env->Connect(&app) && !app->GetPlugin(kHxlManagerName, &plugin) && !plugin->GetTarget(&target) &&
                    !target->WriteMemory(address, &value, 1));
    }
    // A word of the simulated target's memory, read through the environment.
    std::uint32_t Word(std::uint32_t address)
    {
        auto env = CreateDBusEnvironment(sim->BusName());
        std::unique_ptr<IApplication> app;
        std::unique_ptr<IPlugin> plugin;
        std::unique_ptr<ITarget> target;
        std::vector<std::uint32_t> w;
        EXPECT_TRUE(!env->Connect(&app) && !app->GetPlugin(kHxlManagerName, &plugin) && !plugin->GetTarget(&target) &&
                    !target->ReadMemory(address, 1, &w) && w.size() == 1);
        return w.empty() ? 0 : w[0];
    }

    std::unique_ptr<zt::profile::ScopedIniPath> ini;
    std::unique_ptr<zt::devenv::testing::SimProcess> sim;
    CZtAutomationBufferSlots automation;
    std::unique_ptr<CZtTuningHost> host;
    CZtInspectorPanels panels;

private:
    ITuningHost* m_prevHost = nullptr;
};

TEST_F(PanelOnTheBus, SliderDragReachesTheSimulatorsMemory)
{
    CZtBaseSymbol* gain = AddModule("Gain", "Gain1");
    ASSERT_TRUE(EnterTuning()) << svc.output.Text();
    CDlgInspector* p = panels.mCreatePanel(gain);
    p->show();
    p->mSetToolMode(3);
    Pump();
    auto* control = qobject_cast<CCtrlMinMaxFloat*>(p->mGetControls()[0]);
    ASSERT_NE(control, nullptr);
    CModuleVariable* v = control->mGetVariable();
    ASSERT_NE(v->m_dspAddress, 0);
    const auto address = static_cast<std::uint32_t>(v->m_dspAddress);

    // Take the thumb where it stands and drag it to the top of its travel.
    CCustomSliderCtrl* slider = control->mGetSlider();
    const int H = slider->height(), th = slider->mThumbHeight();
    const int grip = ZtSliderThumbTop(slider->mGetPos(), 0, 2700, H, th) + th / 2;
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(5, grip));
    for (int y = grip; y >= -4; y -= 8) {
        QTest::mouseMove(slider, QPoint(5, y));
        Pump();
    }
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(5, -4));
    Pump();
    EXPECT_EQ(v->m_floatValue, v->m_floatMax);
    EXPECT_EQ(FloatOf(Word(address)), static_cast<float>(v->m_floatMax));
    EXPECT_TRUE(svc.boxes.shown.empty());

    // Typed into the value edit (of the control the panel rebuilt after the drag): on the target at once.
    control = qobject_cast<CCtrlMinMaxFloat*>(p->mGetControls()[0]);
    ASSERT_NE(control, nullptr);
    TypeInto(control->mGetValueEdit(), QStringLiteral("1.5"));
    EXPECT_EQ(FloatOf(Word(address)), 1.5f);

    // A meter over the same word reads the value back through its own poll.
    auto level = MakeVar(floatType, "level", "meter", 0, 4, 0, 0, address);
    HostWindow window;
    auto* meter = PlaceControl<CCtrlMeter>(&window, level.get(), "meter", 3);
    meter->mPoll();
    EXPECT_EQ(meter->mGetValueText()->text(), QStringLiteral("1.50"));
    EXPECT_FALSE(meter->mIsStopped());
}

// The MeterSource and Gain panels open in tuning while the environment is killed and started anew (its
// memory new) or frozen and resumed; the gain is typed in while the link is lost. The link heals by itself
// at the frame's status tick: every meter, peak hold and monitor of the open panel reads the DSP again
// (none stopped while the link was lost), and the DSP holds the gain the user set, which stays the design
// value: nothing read back from the DSP replaced it.
TEST_F(PanelOnTheBus, OpenPanelsGoOnWithTheDesignAfterTheLinkHeals)
{
    CZtBaseSymbol* gain = AddModule("Gain", "Gain1");
    CZtBaseSymbol* meters = AddModule("MeterSource", "Meter1", 300);
    ASSERT_TRUE(EnterTuning()) << svc.output.Text();
    std::int64_t now = 0;
    host->m_clock = [&now] { return now; };
    CZtStatusPoller poller(*host);
    poller.mSetPolling(true);
    CDlgInspector* gp = panels.mCreatePanel(gain);
    CDlgInspector* mp = panels.mCreatePanel(meters);
    for (CDlgInspector* p : {gp, mp}) {
        p->show();
        p->mSetToolMode(3);
    }
    Pump();
    auto gainControl = [&] { return qobject_cast<CCtrlMinMaxFloat*>(gp->mGetControls()[0]); };
    ASSERT_NE(gainControl(), nullptr);
    CModuleVariable* g = gainControl()->mGetVariable();
    const auto gainAddress = static_cast<std::uint32_t>(g->m_dspAddress);
    CCtrlMeter* level = nullptr;
    for (QWidget* c : mp->mGetControls())
        if (auto* m = qobject_cast<CCtrlMeter*>(c); m && m->mGetVariable()->m_name == "level")
            level = m;
    ASSERT_NE(level, nullptr);
    const auto levelAddress = static_cast<std::uint32_t>(level->mGetVariable()->m_dspAddress);
    // One reading of every reading control of the MeterSource panel, as their timers make it.
    auto pollAll = [&] {
        for (QWidget* c : mp->mGetControls()) {
            if (auto* m = qobject_cast<CCtrlMeterBase*>(c))
                m->mPoll();
            else if (auto* n = qobject_cast<CCtrlMonitor*>(c))
                n->mPoll();
        }
    };
    auto stopped = [&] {
        std::string names;
        for (QWidget* c : mp->mGetControls()) {
            auto* m = qobject_cast<CCtrlMeterBase*>(c);
            auto* n = qobject_cast<CCtrlMonitor*>(c);
            if ((m && m->mIsStopped()) || (n && n->mIsStopped()))
                names += static_cast<CTuningCtrl*>(c)->mGetVariable()->m_name + " ";
        }
        return names;
    };

    const float typed[] = {1.25f, 0.75f};
    int round = 0;
    for (const std::string how : {"kill", "freeze"}) {
        SCOPED_TRACE(how);
        Poke(levelAddress, BitsOf(0.5f));
        pollAll();
        EXPECT_EQ(level->mGetValueText()->text(), QStringLiteral("-6.02"));

        const pid_t pid = sim->Pid();
        if (how == "kill") {
            kill(pid, SIGKILL);
            sim->Wait();
        } else {
            ASSERT_TRUE(sim->Freeze());
        }
        // Readings meet the lost link (a frozen environment holds the first one for the call's time-out).
        for (int i = 0; i < 3; ++i)
            pollAll();
        EXPECT_FALSE(host->mIsLinkUp());
        EXPECT_EQ(stopped(), "");
        // The user goes on tuning: the value is the program's at once and reaches the DSP once it is back.
        TypeInto(gainControl()->mGetValueEdit(), QString::number(typed[round]));
        EXPECT_EQ(g->m_floatValue, typed[round]);

        if (how == "kill")
            sim = std::make_unique<zt::devenv::testing::SimProcess>(SimArgs(), sim->BusName());
        else
            kill(pid, SIGCONT);
        for (int i = 0; i < 1200 && !host->mIsLinkUp(); ++i) {
            now += 250;
            poller.mStep();
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        ASSERT_TRUE(host->mIsLinkUp()) << svc.output.Text();

        EXPECT_EQ(g->m_floatValue, typed[round]);
        EXPECT_EQ(FloatOf(Word(gainAddress)), typed[round]);
        EXPECT_EQ(gainControl()->mGetValueEdit()->text().toDouble(), typed[round]);
        Poke(levelAddress, BitsOf(0.25f));
        pollAll();
        EXPECT_EQ(level->mGetValueText()->text(), QStringLiteral("-12.04"));
        EXPECT_EQ(stopped(), "");
        ++round;
    }
    EXPECT_TRUE(svc.boxes.shown.empty());
}

}  // namespace
}  // namespace zt::inspectortest
