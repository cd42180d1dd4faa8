// Inspector panels built from the shipped sample modules: which control each variable gets, the layout
// size, tool modes, the deferred rebuild, scrolling, renaming on close, the context menu; and the decoder
// panel built from a decoder's parameters.
#include "ztapp/model/layout/tests/layouttestutil.h"
#include "ztapp/tuning/inspectors/tests/inspectortest.h"

#include <cctype>
#include <cstring>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QScrollBar>

#include "ztapp/uikit/bmpbutton.h"
#include "ztapp/uikit/controlprops.h"
#include "ztapp/tuning/inspectors/ctrlmeter.h"
#include "ztapp/tuning/inspectors/ctrlminmaxfloat.h"
#include "ztapp/tuning/inspectors/ctrltoggle.h"
#include "ztapp/tuning/inspectors/customknob.h"
#include "ztapp/tuning/inspectors/dlgarraytext.h"
#include "ztapp/tuning/inspectors/dlgdecoder.h"
#include "ztapp/tuning/inspectors/dlginspector.h"
#include "ztapp/tuning/inspectors/dlgminmaxarray.h"
#include "ztapp/tuning/inspectors/inspectorpanels.h"

namespace zt::inspectortest {
namespace {

class InspectorPanel : public LayoutTest {
protected:
    void SetUp() override
    {
        ZtTestApp();
        ZtSetInspectorLook(ZtInspectorLook());
        LayoutTest::SetUp();
        svc.frame.toolMode = 1;
    }
    void TearDown() override
    {
        panels.mDestroyAll();
        Pump();
        ZtSetMenuChooser(nullptr);
        LayoutTest::TearDown();
    }
    // Each control of a panel as "variable:class".
    static std::vector<std::string> Controls(CDlgInspector* p)
    {
        std::vector<std::string> out;
        for (QWidget* w : p->mGetControls()) {
            if (auto* c = qobject_cast<CTuningCtrl*>(w))
                out.push_back(c->mGetVariable()->m_name + ":" + c->mGetControlClass());
            else if (auto* a = qobject_cast<CDlgMinMaxArray*>(w))
                out.push_back(a->mGetVariable()->m_name + ":" + a->mGetControlClass());
        }
        return out;
    }
    CZtInspectorPanels panels;
};

TEST_F(InspectorPanel, SampleModulesGetTheirControls)
{
    const std::vector<std::pair<std::string, std::vector<std::string>>> table = {
        {"Gain", {"gain:CCtrlMinMaxFloat", "mute:CCtrlToggle", "trim:CCtrlMinMaxFloat"}},
        {"Biquad", {"freq:CCtrlMinMaxFloat", "coeffs:CDlgArrayText", "update:CCtrlTrigger", "designQ:CCtrlMinMaxFloat"}},
        {"Delay", {"maxDelay:CCtrlMinMaxInt", "delay:CCtrlMinMaxInt", "taps:CDlgMinMaxArray"}},
        {"MeterSource", {"level:CCtrlMeter", "peak:CCtrlMeter", "bands:CCtrlPeakHold", "clipCount:CCtrlMonitor",
                         "history:CDlgArrayText"}},
        {"Mixer", {"loudest:CCtrlMonitor", "gains:CDlgMinMaxArray", "maxInputs:CCtrlMinMaxInt"}},
        {"MonoToStereo", {"pan:CCtrlMinMaxFloat"}},
        {"StereoToMono", {"mode:CCtrlMinMaxInt"}},
        {"SpectrumMagnitude", {"numBands:CCtrlMinMaxInt"}},
        {"Ifft", {"gain:CCtrlMinMaxFloat"}},
    };
    int x = 100;
    for (const auto& [module, want] : table) {
        CZtBaseSymbol* s = AddModule(module, module + "1", x += 120, 100);
        CDlgInspector* p = panels.mCreatePanel(s);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Controls(p), want) << module;
        EXPECT_EQ(p->windowTitle(), ZtQ(module + "1: " + s->mGetLabel())) << module;
    }
}

// The FFT's column headers are narrow: an element's label goes on two lines at its index, never broken
// inside its name.
TEST_F(InspectorPanel, ColumnHeadersNeverBreakInsideAName)
{
    CDlgInspector* p = panels.mCreatePanel(AddModule("Fft", "Fft1"));
    ASSERT_NE(p, nullptr);
    std::vector<CTuningCtrl*> columns;
    for (QWidget* w : p->mGetControls()) {
        if (auto* c = qobject_cast<CTuningCtrl*>(w))
            columns.push_back(c);
        else if (auto* a = qobject_cast<CDlgMinMaxArray*>(w))
            for (int i = 0; i < a->mGetElementCount(); ++i)
                columns.push_back(a->mGetElement(i));
    }
    std::vector<std::string> weights;
    for (CTuningCtrl* c : columns) {
        if (!c->mGetLabelButton())
            continue;
        const std::string shown = c->mGetLabelButton()->text().toStdString();
        if (c->mGetLabel().rfind("weights[", 0) == 0)
            weights.push_back(shown);
        // Split only between parts of the name: before a capital, ".", "_", "[" or a number.
        for (std::size_t nl = shown.find('\n', 1); nl != std::string::npos; nl = shown.find('\n', nl + 1)) {
            const char next = nl + 1 < shown.size() ? shown[nl + 1] : 'A';
            EXPECT_TRUE(std::isupper(static_cast<unsigned char>(next)) || std::isdigit(static_cast<unsigned char>(next)) ||
                        std::strchr("._[(", next))
                << c->mGetLabel() << " shown as " << shown;
        }
    }
    EXPECT_EQ(weights, (std::vector<std::string>{"weights\n[0]", "weights\n[1]", "weights\n[2]", "weights\n[3]"}));
}

// Opening, showing and re-showing a panel leaves the layout unmodified; a value typed, a limit typed, a
// toggle clicked, another status chosen or other array values typed marks it modified; the status it
// has chosen again, or the values it holds typed again, does not.
TEST_F(InspectorPanel, OnlyARealChangeMarksTheLayoutModified)
{
    CZtBaseSymbol* s = AddModule("Gain", "Gain1");
    CZtBaseSymbol* biquad = AddModule("Biquad", "Biquad1");
    for (const char* module : {"Delay", "MeterSource", "Mixer"})
        AddModule(module, std::string(module) + "1");
    model.SetModifiedFlag(false);
    for (int i = 0; i < model.mGetModuleCount(); ++i) {
        CDlgInspector* p = panels.mCreatePanel(model.mGetModule(i));
        p->show();
        Pump();
        p->mSetToolMode(1);
        Pump();
    }
    EXPECT_FALSE(model.IsModified());

    CDlgInspector* p = panels.mGetPanel(s);
    ASSERT_NE(p, nullptr);
    // A change may rebuild the panel: its controls are looked up again each time.
    auto gain = [p] { return qobject_cast<CCtrlMinMax*>(p->mGetControls().at(0)); };
    auto mute = [p] { return qobject_cast<CCtrlToggle*>(p->mGetControls().at(1)); };
    ASSERT_TRUE(gain() && mute());
    TypeInto(gain()->mGetValueEdit(), QStringLiteral("1"));   // the value it already has
    EXPECT_FALSE(model.IsModified());
    TypeInto(gain()->mGetValueEdit(), QStringLiteral("2"));
    EXPECT_TRUE(model.IsModified());
    model.SetModifiedFlag(false);
    TypeInto(gain()->mGetMaxEdit(), QStringLiteral("3"));
    EXPECT_TRUE(model.IsModified());
    model.SetModifiedFlag(false);
    Click(mute()->mGetCheckBox(), QPoint(5, 5));
    EXPECT_TRUE(model.IsModified());

    const int status = s->mGetModuleStatus() == 2 ? 3 : 2;
    for (bool again : {false, true}) {
        SCOPED_TRACE(again ? "the status it has" : "another status");
        model.SetModifiedFlag(false);
        Click(p->mGetStatusButton(status), QPoint(5, 5));
        Pump();
        EXPECT_EQ(s->mGetModuleStatus(), status);
        EXPECT_EQ(model.IsModified(), !again);
    }

    // The Biquad's coefficients, an array shown as text, typed whole into its text box: other values,
    // then the values it holds.
    std::vector<double>& held = biquad->mFindVariable("coeffs")->m_floatArray;
    ASSERT_EQ(held.size(), 5u);
    const double other = held[1] == 0.25 ? 0.5 : 0.25;
    for (bool change : {true, false}) {
        SCOPED_TRACE(change ? "other values typed" : "the values it holds typed");
        CDlgArrayText* coeffs = nullptr;   // the panel may have been rebuilt since
        for (QWidget* w : panels.mGetPanel(biquad)->mGetControls())
            if (auto* t = qobject_cast<CDlgArrayText*>(w))
                coeffs = t;
        ASSERT_NE(coeffs, nullptr);
        QStringList values;
        for (std::size_t i = 0; i < held.size(); ++i)
            values << QString::number(change && i == 1 ? other : held[i], 'g', 17);
        model.SetModifiedFlag(false);
        TypeInto(ZtGetDlgItem(coeffs, CDlgArrayText::IDC_TEXT), values.join(' '));
        EXPECT_EQ(model.IsModified(), change);
    }
    EXPECT_DOUBLE_EQ(held[1], other);
}

TEST_F(InspectorPanel, LayoutSizeFollowsTheControls)
{
    // The row starts 3 pixels right of the Properties button; controls 69 pixels wide share a border.
    CDlgInspector* gain = panels.mCreatePanel(AddModule("Gain", "g"));
    const QRect props = gain->mGetPropertiesButton()->geometry();
    const int x0 = props.x() + props.width() + 3;
    EXPECT_EQ(gain->mGetControls()[0]->x(), x0);
    EXPECT_EQ(gain->mGetControls()[1]->x(), x0 + 68);
    EXPECT_EQ(gain->mGetContentWidth(), x0 + 3 * 69 - 2 - (props.x() - 3));
    EXPECT_EQ(gain->mGetContentHeight(), gain->mGetControls()[0]->height());
    EXPECT_TRUE(gain->mIsWide());
    EXPECT_EQ(gain->size(), QSize(gain->mGetContentWidth(), gain->mGetContentHeight()));
    CDlgInspector* mono = panels.mCreatePanel(AddModule("StereoToMono", "m"));
    EXPECT_EQ(mono->mGetContentWidth(), x0 + 69 - (props.x() - 3));
    EXPECT_FALSE(mono->mIsWide());
    // Layout values from the settings move and space the controls.
    ZtInspectorLook look;
    look.horizontalSpace = 5;
    look.intFloatHorizontalOffset = 2;
    ZtSetInspectorLook(look);
    gain->mBuildControls();
    EXPECT_EQ(gain->mGetControls()[0]->x(), x0 + 2);
    EXPECT_EQ(gain->mGetControls()[1]->x(), x0 + 2 + 69 + 4);
    ZtSetInspectorLook(ZtInspectorLook());
}

TEST_F(InspectorPanel, ToolModesReachStatusButtonsAndControls)
{
    CDlgInspector* p = panels.mCreatePanel(AddModule("Gain", "g"));
    auto* gain = qobject_cast<CTuningCtrl*>(p->mGetControls()[0]);
    p->mSetToolMode(2);
    EXPECT_FALSE(p->mGetStatusButton(1)->isEnabled());
    EXPECT_FALSE(gain->mIsEnabled());
    p->mSetToolMode(3);
    EXPECT_TRUE(p->mGetStatusButton(1)->isEnabled());
    EXPECT_FALSE(p->mGetNameEdit()->isEnabled());
    EXPECT_EQ(gain->mGetToolMode(), 3);
    EXPECT_TRUE(gain->mIsEnabled());
    p->mSetToolMode(1);
    EXPECT_TRUE(p->mGetNameEdit()->isEnabled());
}

// A control's change asks for a rebuild: marked at once, done once the control's handler returned.
TEST_F(InspectorPanel, RebuildIsDeferredToThePostedMessage)
{
    HostWindow window;
    svc.frame.toolMode = 3;
    CDlgInspector* p = panels.mCreatePanel(AddModule("Gain", "g"));
    p->show();
    Pump();
    const int builds = p->mGetBuildCount();
    auto* gain = qobject_cast<CCtrlMinMaxFloat*>(p->mGetControls()[0]);
    QPointer<CCtrlMinMaxFloat> alive(gain);
    ZtSendMessage(gain, ZTM_VSCROLL, ZtScrollParam(kSbThumbPosition, 1350), reinterpret_cast<std::intptr_t>(gain->mGetSlider()));
    EXPECT_TRUE(p->mIsRebuildPending());
    EXPECT_EQ(p->mGetBuildCount(), builds);
    EXPECT_TRUE(alive);
    Pump();
    EXPECT_FALSE(p->mIsRebuildPending());
    EXPECT_EQ(p->mGetBuildCount(), builds + 1);
    EXPECT_FALSE(alive);   // the old control went once its handler was done
    // 1126 alone rebuilds nothing.
    ZtPostMessage(p, ZTM_REBUILD_NOW);
    Pump();
    EXPECT_EQ(p->mGetBuildCount(), builds + 1);
}

TEST_F(InspectorPanel, StatusButtonsSetTheModuleStatus)
{
    CZtBaseSymbol* s = AddModule("Gain", "g");
    s->m_dspAddress = 0x2000;
    CDlgInspector* p = panels.mCreatePanel(s);
    p->show();
    p->mSetToolMode(3);
    Pump();
    p->mGetStatusButton(3)->click();
    EXPECT_EQ(s->mGetModuleStatus(), 3);
    ASSERT_FALSE(svc.host.calls.empty());
    EXPECT_EQ(svc.host.calls.back().op, "writeModuleStatus");
    // In design mode the design changes, the DSP hears nothing.
    p->mSetToolMode(1);
    svc.host.calls.clear();
    p->mGetStatusButton(2)->click();
    EXPECT_EQ(s->mGetModuleStatus(), 2);
    EXPECT_TRUE(svc.host.calls.empty());
    // The instance's own change reaches the radio buttons through 1236.
    s->mSetModuleStatus(0, false, false);
    ZtSendMessage(p, ZTM_REFRESH_STATUS);
    EXPECT_TRUE(p->mGetStatusButton(0)->isChecked());
}

TEST_F(InspectorPanel, ClosingWithANameInUseStaysOpen)
{
    AddModule("Gain", "taken");
    CZtBaseSymbol* s = AddModule("Gain", "mine");
    CDlgInspector* p = panels.mCreatePanel(s);
    p->show();
    p->mGetNameEdit()->setText(QStringLiteral("taken"));
    EXPECT_FALSE(p->close());
    EXPECT_TRUE(p->isVisible());
    EXPECT_EQ(svc.boxes.shown.back().text, "Instance name already in use, please choose another");
    EXPECT_EQ(p->mGetNameEdit()->text(), QStringLiteral("mine"));
    p->mGetNameEdit()->setText(QStringLiteral("2bad"));
    EXPECT_FALSE(p->mClose());
    EXPECT_EQ(svc.boxes.shown.back().text, "Not a valid C variable name");
    p->mGetNameEdit()->setText(QStringLiteral("renamed"));
    EXPECT_TRUE(p->close());
    EXPECT_EQ(s->mGetInstanceName(), "renamed");
    EXPECT_FALSE(s->m_inspectorVisible);
    EXPECT_EQ(panels.mGetPanel(s), nullptr);
}

TEST_F(InspectorPanel, ContextMenuOffersHelpOnlyWithAHelpPage)
{
    std::vector<std::vector<int>> seen;
    ZtSetMenuChooser([&seen](QMenu* m, unsigned) {
        std::vector<int> ids;
        for (QAction* a : m->actions())
            ids.push_back(ZtGetCommandId(a));
        seen.push_back(ids);
        return 0;
    });
    CDlgInspector* p = panels.mCreatePanel(AddModule("Gain", "g"));
    HostWindow window;
    p->show();
    Pump();
    Click(p, QPoint(30, 140), Qt::RightButton);
    // A control's menu: Help, Module Properties, Control Properties.
    auto* toggle = qobject_cast<CTuningCtrl*>(p->mGetControls()[1]);
    Click(toggle, QPoint(20, 100), Qt::RightButton);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (std::vector<int>{ID_INSPECTOR_HELP, ID_MODULE_PROPERTIES}));
    EXPECT_EQ(seen[1], (std::vector<int>{ID_INSPECTOR_HELP, ID_MODULE_PROPERTIES, ID_CONTROL_PROPERTIES}));
    // A definition without a page: no Help.
    p->mGetSymbol()->mGetXMLFilePath() = tmp.path + "/XML/QMX_None.xml";
    Click(p, QPoint(30, 140), Qt::RightButton);
    EXPECT_EQ(seen.back(), std::vector<int>{ID_MODULE_PROPERTIES});
    // The help page the controls open comes from the panel.
    std::string opened;
    p->mGetSymbol()->mGetXMLFilePath() = LayoutSourceDir() + "/designer/Designer/Modules/XML/QMX_Gain.xml";
    ZtSetShellOpenHook([](const std::string& path) {
        static std::string* out = nullptr;
        (void)out;
        return !path.empty();
    });
    EXPECT_NE(std::string(reinterpret_cast<const char*>(ZtSendMessage(p, ZTM_HELP_PATH))).find("/Modules/html/QMX_Gain.html"),
              std::string::npos);
    ZtSetShellOpenHook(nullptr);
}

TEST_F(InspectorPanel, WidePanelScrollsInsideTheWorkArea)
{
    svc.frame.workArea = {0, 0, 400, 700};
    CZtBaseSymbol* s = AddModule("MeterSource", "meters");
    CDlgInspector* p = panels.mCreatePanel(s);
    ASSERT_TRUE(p->mIsWide());
    panels.mPlacePanel(s, {200, 100, 200 + p->mGetContentWidth(), 100 + p->mGetContentHeight()});
    Pump();
    EXPECT_LE(p->frameGeometry().right(), 399);
    ASSERT_TRUE(p->mGetScrollBar()->isVisible());
    EXPECT_EQ(p->height(), p->mGetContentHeight() + ZtGetInspectorLook().scrollBarWidth);
    EXPECT_EQ(s->m_inspectorWidth, p->frameGeometry().width());
    QWidget* first = p->mGetControls()[0];
    const int x0 = first->x();
    p->mGetScrollBar()->setValue(p->mGetScrollBar()->maximum());
    EXPECT_EQ(first->x(), x0 - p->mGetScrollBar()->maximum());
    EXPECT_EQ(p->mGetScrollPos(), p->mGetScrollBar()->maximum());
    // The last control's right edge ends at the panel's right edge: no scrolling past the content.
    QWidget* last = p->mGetControls().back();
    EXPECT_LE(last->geometry().right(), p->width());
}

TEST_F(InspectorPanel, APlacedPanelShowsItsWholeContentWhereThereIsRoom)
{
    CZtBaseSymbol* s = AddModule("MeterSource", "meters");
    CDlgInspector* p = panels.mCreatePanel(s);
    ASSERT_TRUE(p->mIsWide());
    // A size stored before the window manager framed the panel: narrower than the content.
    panels.mPlacePanel(s, {200, 100, 200 + p->mGetContentWidth() - 40, 100 + p->mGetContentHeight()});
    Pump();
    EXPECT_FALSE(p->mGetScrollBar()->isVisible());
    EXPECT_EQ(p->width(), p->mGetContentWidth());
    EXPECT_EQ(s->m_inspectorWidth, p->frameGeometry().width());
    // Narrowed by the user: the next placement keeps that size, the rest scrolls.
    p->resize(p->width() - 60, p->height());
    Pump();
    ASSERT_TRUE(p->mGetScrollBar()->isVisible());
    const int narrowed = p->width();
    panels.mPlacePanel(s, {200, 100, 200 + s->m_inspectorWidth, 100 + s->m_inspectorHeight});
    Pump();
    EXPECT_EQ(p->width(), narrowed);
    EXPECT_TRUE(p->mGetScrollBar()->isVisible());
}

TEST_F(InspectorPanel, DecoderPanelStacksItsControls)
{
    CZtDecoderData d;
    d.m_name = "acdec";
    d.m_label = "AC Decoder";
    auto add = [&d](std::unique_ptr<CModuleVariable> v) { d.m_parameters.push_back(v.release()); };
    add(MakeVar(intType, "drc", "slider", 0, 3, 1));
    add(MakeVar(floatType, "level", "meter", 0, 1, 0));         // no control for a float on a decoder
    add(MakeVar(intType, "reset", "trigger", 0, 1, 1));
    add(MakeVar(floatArrayType, "eq", "", -1, 1, 0, 4));
    add(MakeVar(floatReadType, "rms", "", 0, 1, 0));
    panels.mInstall();
    EXPECT_TRUE(d.mShowDecoderPanel());
    CDlgDecoder* p = panels.mGetDecoderPanel(&d);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->windowTitle(), QStringLiteral("acdec: AC Decoder"));
    EXPECT_EQ(p->mGetLabelEdit()->text(), QStringLiteral("AC Decoder"));
    const auto& c = p->mGetControls();
    ASSERT_EQ(c.size(), 4u);
    int y = 46;
    const int xs[] = {8, 8, 4, 8};
    for (std::size_t i = 0; i < c.size(); ++i) {
        EXPECT_EQ(c[i]->pos(), QPoint(xs[i], y)) << i;
        y += c[i]->height() + 4;
    }
    EXPECT_EQ(p->height(), y + 8);
    EXPECT_EQ(p->width(), 536);
    // A second show reuses the window and its controls; Escape only hides it.
    QWidget* first = c[0];
    d.mShowDecoderPanel();
    EXPECT_EQ(panels.mGetDecoderPanel(&d), p);
    EXPECT_EQ(p->mGetControls()[0], first);
    QTest::keyClick(p, Qt::Key_Escape);
    EXPECT_FALSE(p->isVisible());
    EXPECT_EQ(panels.mGetDecoderPanel(&d), p);
    // The controls on it find no module and no help page.
    EXPECT_EQ(ZtSendMessage(p, ZTM_GET_MODULE), 0);
    EXPECT_EQ(ZtSendMessage(p, ZTM_HAS_HELP), 0);
    // The header row follows the tool mode like a control.
    CDlgText header(p);
    ZtSendMessage(&header, ZTM_TOOL_MODE, 3);
    EXPECT_EQ(header.mGetToolMode(), 3);
}

// The model takes a panel down right before it deletes the instance's variables: by then no control
// holds on to one, and none reads it afterwards.
TEST_F(InspectorPanel, DestroyedPanelLetsGoOfTheVariablesAtOnce)
{
    svc.frame.toolMode = 3;
    CZtBaseSymbol* s = AddModule("MeterSource", "meters");
    for (CModuleVariable* v : s->mGetVariables())
        v->m_dspAddress = 0x3000;
    CDlgInspector* p = panels.mCreatePanel(s);
    p->show();
    p->mSetToolMode(3);
    for (QWidget* w : p->mGetControls())
        if (auto* m = qobject_cast<CCtrlMeterBase*>(w))
            ZtSendMessage(m, ZTM_TOOL_MODE, 3);
    Pump();
    bool attached = false;
    for (CModuleVariable* v : s->mGetVariables())
        attached |= v->m_control != nullptr;
    ASSERT_TRUE(attached);
    panels.mDestroyPanel(s);
    for (CModuleVariable* v : s->mGetVariables())
        EXPECT_EQ(v->m_control, nullptr) << v->m_name;
    // The instance is rebuilt from its definition: its old variables are deleted.
    CXMLModule def(false);
    ASSERT_TRUE(def.mLoad(s->mGetXMLFilePath()));
    ASSERT_NE(s->mReinitFromXML(def, s->mGetXMLFilePath()), 0);
    svc.host.calls.clear();
    QTest::qWait(30);
    Pump();
    EXPECT_TRUE(svc.host.calls.empty());
}

// The sample meter source's level is shown in dB on a bar whose range is in dB: ordinary levels light
// part of it.
TEST_F(InspectorPanel, SampleLevelMeterShowsDecibelsWithinItsRange)
{
    svc.frame.toolMode = 3;
    CZtBaseSymbol* s = AddModule("MeterSource", "meters");
    CModuleVariable* level = s->mFindVariable("level");
    ASSERT_NE(level, nullptr);
    level->m_dspAddress = 0x3000;
    CDlgInspector* p = panels.mCreatePanel(s);
    p->show();
    p->mSetToolMode(3);
    auto* meter = qobject_cast<CCtrlMeter*>(p->mGetControls().at(0));
    ASSERT_NE(meter, nullptr);
    for (const auto& [linear, text] : {std::pair{0.1f, "-20.00"}, std::pair{0.001f, "-60.00"}, std::pair{0.5f, "-6.02"}}) {
        svc.host.memory[0x3000] = BitsOf(linear);
        meter->mPoll();
        EXPECT_EQ(meter->mGetValueText()->text(), QString::fromLatin1(text));
        EXPECT_GT(meter->mGetLevel(), level->m_floatMin) << text;
        EXPECT_LT(meter->mGetLevel(), level->m_floatMax) << text;
    }
}

// Full panels rendered for a look: a gain, a filter, a meter source in tuning mode with readings.
TEST_F(InspectorPanel, RenderFullPanels)
{
    svc.frame.toolMode = 3;
    for (const char* module : {"Gain", "Biquad", "MeterSource", "Delay", "Mixer"}) {
        CZtBaseSymbol* s = AddModule(module, std::string(module) + "1");
        for (CModuleVariable* v : s->mGetVariables())
            v->m_dspAddress = 0x3000;
        CDlgInspector* p = panels.mCreatePanel(s);
        p->show();
        p->mSetToolMode(3);
        svc.host.memory[0x3000] = BitsOf(0.3f);
        for (QWidget* w : p->mGetControls())
            if (auto* m = qobject_cast<CCtrlMeterBase*>(w))
                m->mPoll();
        Pump();
        EXPECT_TRUE(ZtRender(p, QStringLiteral("panel_%1").arg(QLatin1String(module))));
    }
}

}  // namespace
}  // namespace zt::inspectortest
