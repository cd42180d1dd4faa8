// In design and monitor mode no control writes to the DSP: every control of the sample modules' panels
// is driven with real events against a host that would pass any write on, and nothing reaches it. In
// design mode the design values still change.
#include "ztapp/model/layout/tests/layouttestutil.h"
#include "ztapp/tuning/inspectors/tests/inspectortest.h"

#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTreeWidget>

#include "ztapp/uikit/bmpbutton.h"
#include "ztapp/tuning/inspectors/ctrlmeter.h"
#include "ztapp/tuning/inspectors/ctrlminmaxfloat.h"
#include "ztapp/tuning/inspectors/ctrlmonitor.h"
#include "ztapp/tuning/inspectors/ctrltoggle.h"
#include "ztapp/tuning/inspectors/ctrltrigger.h"
#include "ztapp/tuning/inspectors/customknob.h"
#include "ztapp/tuning/inspectors/dlgarraytext.h"
#include "ztapp/tuning/inspectors/dlginspector.h"
#include "ztapp/tuning/inspectors/dlgminmaxarray.h"
#include "ztapp/tuning/inspectors/inspectorpanels.h"

namespace zt::inspectortest {
namespace {

// Runs once per tool mode: the parameter goes into the frame in SetUp and into each panel through
// mSetToolMode. The Poke overloads turn a panel's controls into user input, picked by the
// control's type.
class DesignAndMonitorMode : public LayoutTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        ZtTestApp();
        LayoutTest::SetUp();
        svc.frame.toolMode = GetParam();
    }
    // The panels member outlives TearDown, so its panels are destroyed here by hand, and pending
    // events are run while the base fixture is still set up.
    void TearDown() override
    {
        panels.mDestroyAll();
        Pump();
        LayoutTest::TearDown();
    }

    // Works whichever part of the control is visible: knob first, then slider, otherwise the spin.
    void Poke(CCtrlMinMax* control)
    {
        // A change may rebuild the panel: the control is gone then.
        QPointer<CCtrlMinMax> c(control);
        if (c->mGetKnob()->isVisible()) {
            // A full drag, 20 pixels left and 48 up, since the knob is moved rather than clicked.
            QTest::mousePress(c->mGetKnob(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
            QTest::mouseMove(c->mGetKnob(), QPoint(30, 2));
            QTest::mouseRelease(c->mGetKnob(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 2));
        } else if (c->mGetSlider()->isVisible()) {
            QTest::mouseClick(c->mGetSlider(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 2));
        } else {
            QTest::mouseClick(c->mGetSpin(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 2));
        }
        Pump();
        // The pump may have deleted the control, which sets the QPointer to null, so it is tested
        // again before typing. A disabled edit is skipped.
        if (c && c->mGetValueEdit()->isEnabled())
            TypeInto(c->mGetValueEdit(), QStringLiteral("1"));
    }
    // Dispatches on the runtime type; a widget that matches no branch is left alone. The cast
    // pointer's static type selects the CCtrlMinMax overload, so that call does not recurse.
    void Poke(QWidget* w)
    {
        if (auto* c = qobject_cast<CCtrlMinMax*>(w))
            Poke(c);
        else if (auto* a = qobject_cast<CDlgMinMaxArray*>(w)) {
            // Poking one element may delete the whole array dialog, so the guard is tested before
            // the count is read on each turn.
            QPointer<CDlgMinMaxArray> alive(a);
            for (int i = 0; alive && i < a->mGetElementCount(); ++i)
                Poke(a->mGetElement(i));
        } else if (auto* t = qobject_cast<CCtrlToggle*>(w))
            Click(t->mGetCheckBox(), QPoint(5, 5));
        else if (auto* g = qobject_cast<CCtrlTrigger*>(w))
            Click(g->mGetTriggerButton(), QPoint(10, 10));
        else if (auto* m = qobject_cast<CCtrlMeterBase*>(w)) {
            Click(m->mGetPeakText(), QPoint(5, 5));
            // Polling directly exercises the reading path without waiting for a timer.
            m->mPoll();
        } else if (auto* l = qobject_cast<CDlgArrayText*>(w)) {
            l->mApplyText("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17");
            l->mSelectRow(0);
            QApplication::clipboard()->setText(QStringLiteral("0.5 0.25"));
            l->mRouteCommand(ID_EDIT_PASTE);
            if (l->mGetList()->isVisible()) {
                // visualRect answers in viewport coordinates, so the click goes to the viewport
                // and not to the list itself.
                const QRect r = l->mGetList()->visualRect(l->mGetList()->model()->index(0, 1));
                Click(l->mGetList()->viewport(), r.center());
                if (l->mGetInlineEdit()) {
                    QTest::keyClicks(l->mGetInlineEdit(), QStringLiteral("7"));
                    QTest::keyClick(l->mGetInlineEdit(), Qt::Key_Return);
                }
            } else {
                TypeInto(l->mGetStringEdit(), QStringLiteral("ab"));
            }
            Pump();
        }
    }

    CZtInspectorPanels panels;
};

TEST_P(DesignAndMonitorMode, NoControlWritesToTheDsp)
{
    HostWindow window;
    svc.host.tuning = true;   // a host that would pass every write on
    bool designChanged = false;
    for (const char* module : {"Gain", "Biquad", "Delay", "MeterSource", "Mixer", "MonoToStereo"}) {
        CZtBaseSymbol* s = AddModule(module, std::string(module) + "1");
        // All variables share one address; that is enough because the check looks at the kind of
        // call, not its target.
        s->m_dspAddress = 0x2000;
        std::vector<std::string> before;
        for (CModuleVariable* v : s->mGetVariables()) {
            v->m_dspAddress = 0x3000;
            // The snapshot is text such as "3/0.500000"; to_string keeps six decimals, so a
            // smaller change does not show.
            before.push_back(std::to_string(v->m_intValue) + "/" + std::to_string(v->m_floatValue));
        }
        CDlgInspector* p = panels.mCreatePanel(s);
        p->show();
        p->mSetToolMode(GetParam());
        Pump();
        // Calls made while the panel was built and switched to its mode are dropped; only those
        // caused by the input below count.
        svc.host.calls.clear();
        // Goes by index and asks for the size each time, because a poke may rebuild the panel and
        // change its list of controls.
        for (std::size_t k = 0; k < p->mGetControls().size(); ++k)
            Poke(p->mGetControls()[k]);
        Click(p->mGetStatusButton(0), QPoint(4, 8));
        // rfind from position 0 matches only at the start: "writeFloat" gives 0 and fails, any op
        // without that prefix gives npos.
        for (const auto& c : svc.host.calls)
            EXPECT_NE(c.op.rfind("write", 0), 0u) << module << " " << c.op << " in mode " << GetParam();
        std::size_t i = 0;
        // Pairs values with the snapshot by position. The flag gathers over all modules, so one
        // changed variable anywhere sets it.
        for (CModuleVariable* v : s->mGetVariables())
            designChanged |= before[i++] != std::to_string(v->m_intValue) + "/" + std::to_string(v->m_floatValue);
    }
    // In design mode the controls still set the design; in monitor mode nothing changes.
    EXPECT_EQ(designChanged, GetParam() == 1);
}

// Mode 3, tuning, is left out because controls do write there.
INSTANTIATE_TEST_SUITE_P(Modes, DesignAndMonitorMode, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "Design" : "Monitor"; });

}  // namespace
}  // namespace zt::inspectortest
