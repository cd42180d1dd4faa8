// The whole road for one panel on the session bus: the Gain's inspector panel in tuning mode, its slider
// dragged with the mouse, the value going through the tuning host and the data-channel library
// (bin/Designer/libzt_tuning_hxl.so) into zt-sim's target memory; a meter reading it back.
#include "ztapp/model/layout/tests/layouttestutil.h"
#include "ztapp/tuning/inspectors/tests/inspectortest.h"

#include <QLabel>
#include <QLineEdit>

#include "platform/devenv/dbusenv.h"
#include "platform/devenv/tests/simprocess.h"
#include "platform/profile/profile.h"
#include "ztapp/model/layout/inspectorhost.h"
#include "ztapp/model/layout/modellinks.h"
#include "ztapp/tuning/host/zttuninghost.h"
#include "ztapp/tuning/inspectors/ctrlmeter.h"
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
        sim = std::make_unique<zt::devenv::testing::SimProcess>(
            std::vector<std::string>{"--family", "word", "--channel-words", std::to_string(sys.mGetTuningBufferSize())});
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

}  // namespace
}  // namespace zt::inspectortest
