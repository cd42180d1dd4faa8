// Toggle, trigger, meter, peak hold and monitor with real events and their timers, the reads scripted.
#include "ztapp/tuning/inspectors/tests/inspectortest.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include "ztapp/uikit/bmpbutton.h"
#include "ztapp/tuning/inspectors/ctrlmeter.h"
#include "ztapp/tuning/inspectors/ctrlmonitor.h"
#include "ztapp/tuning/inspectors/ctrlpeakhold.h"
#include "ztapp/tuning/inspectors/ctrltoggle.h"
#include "ztapp/tuning/inspectors/ctrltrigger.h"

namespace zt::inspectortest {
namespace {

class Controls : public ::testing::Test {
protected:
    template <typename T>
    T* Make(CModuleVariable* v, int mode = 3)
    {
        T* c = PlaceControl<T>(&window, v, v->m_ctrlType, mode);
        Pump();
        s.ClearCalls();
        return c;
    }
    // The poll timer's steps, made by the test: the timers are held, so no reading comes by itself
    // and a reading counted here never depends on how fast the machine ran the test.
    void RunTimer(CCtrlMeterBase* c, int readings)
    {
        for (int i = 0; i < readings && c->mIsPolling(); ++i) {
            c->mPoll();
            Pump();
        }
    }
    CZtTicker::Hold hold;
    InspectorServices s;
    VariableStore vars;
    HostWindow window;
};

TEST_F(Controls, ToggleSwitchesBetweenTheLimits)
{
    CModuleVariable* v = vars.Add(MakeVar(floatType, "enable", "toggle", 0, 1, 0));
    auto* t = Make<CCtrlToggle>(v);
    // A value from elsewhere between the limits shows unchecked; the maximum checks it.
    v->m_floatValue = 0.5;
    v->mUpdateControl();
    EXPECT_FALSE(t->mIsChecked());
    EXPECT_EQ(t->mGetValueEdit()->text(), QStringLiteral("0.50000"));
    v->m_floatValue = 1.0;
    v->mUpdateControl();
    EXPECT_TRUE(t->mIsChecked());
    Click(t->mGetCheckBox(), QPoint(5, t->mGetCheckBox()->height() / 2));
    EXPECT_FALSE(t->mIsChecked());
    EXPECT_EQ(v->m_floatValue, 0.0);
    EXPECT_EQ(s.Writes().back().op, "writeFloat");
    EXPECT_EQ(t->mGetValueEdit()->text(), QStringLiteral("0.00"));
    // The integer toggle follows pushed values too.
    CModuleVariable* iv = vars.Add(MakeVar(int16Type, "on", "toggle: format=%x", 0, 10, 0));
    auto* it = Make<CCtrlToggle>(iv);
    iv->m_intValue = 10;
    EXPECT_TRUE(iv->mUpdateControl());
    EXPECT_TRUE(it->mIsChecked());
    EXPECT_EQ(it->mGetValueEdit()->text(), QStringLiteral("a"));
    Click(it->mGetCheckBox(), QPoint(5, it->mGetCheckBox()->height() / 2));
    EXPECT_EQ(iv->m_intValue, 0);
    EXPECT_EQ(s.Writes().back().op, "writeShort");
}

TEST_F(Controls, ToggleLimitsFromTheirEdits)
{
    CModuleVariable* v = vars.Add(MakeVar(intType, "level", "toggle", 0, 1, 1));
    auto* t = Make<CCtrlToggle>(v);
    t->mGetMaxEdit()->setText(QStringLiteral("7"));
    EXPECT_EQ(ZtSendMessage(t, ZTM_PROPS_MAX_CHANGED), 1);
    EXPECT_EQ(v->m_intMax, 7);
    t->mGetMinEdit()->setText(QStringLiteral("junk"));
    ZtSendMessage(t, ZTM_PROPS_MIN_CHANGED);
    EXPECT_EQ(v->m_intMin, 0);   // non-numeric text reads as 0
    EXPECT_EQ(ZtSendMessage(t, ZTM_PROPS_CAN_EDIT_VALUE), 0);
}

TEST_F(Controls, TriggerWritesOnEveryPressAndNothingOnTyping)
{
    CModuleVariable* v = vars.Add(MakeVar(int16Type, "reset", "trigger", 0, 100, 3));
    auto* t = Make<CCtrlTrigger>(v);
    CBmpButton* b = t->mGetTriggerButton();
    Click(b, b->rect().center());
    Click(b, b->rect().center());
    ASSERT_EQ(s.Writes().size(), 2u);   // the same value twice: two messages
    EXPECT_EQ(s.Writes()[0].op, "writeShort");
    EXPECT_EQ(s.Writes()[1].value, 3);
    s.ClearCalls();
    TypeInto(t->mGetValueEdit(), "42");
    EXPECT_TRUE(s.Writes().empty());
    EXPECT_EQ(t->mGetValueEdit()->text(), QStringLiteral("42"));
    Click(b, b->rect().center());
    ASSERT_EQ(s.Writes().size(), 1u);
    EXPECT_EQ(s.Writes()[0].value, 42);
    // A floating trigger with a value that is no number keeps its value.
    CModuleVariable* f = vars.Add(MakeVar(floatType, "kick", "trigger", 0, 1, 0.5));
    auto* ft = Make<CCtrlTrigger>(f);
    TypeInto(ft->mGetValueEdit(), "nope");
    EXPECT_EQ(ft->mGetStoredValue(), 0.5);
    EXPECT_EQ(s.svc.boxes.shown.back().text, "Please enter a number.");
    EXPECT_FALSE(ft->mSetIntValue(3));
}

TEST_F(Controls, MonitorModeDisablesTuningModeEnablesTunable)
{
    CModuleVariable* v = vars.Add(MakeVar(intType, "go", "trigger", 0, 1, 1));
    v->m_tunable = false;
    auto* t = Make<CCtrlTrigger>(v, 2);
    EXPECT_FALSE(t->mGetTriggerButton()->isEnabled());
    ZtSendMessage(t, ZTM_TOOL_MODE, 3);
    EXPECT_FALSE(t->mGetTriggerButton()->isEnabled());
    ZtSendMessage(t, ZTM_TOOL_MODE, 1);
    EXPECT_TRUE(t->mGetTriggerButton()->isEnabled());
}

// The meter's timer reads the scripted sequence: good readings, a time-out and a re-entry skipped, a
// zero level at the floor, then an error that stops it until tuning mode comes again.
TEST_F(Controls, MeterFollowsItsReadingsThroughItsTimer)
{
    CModuleVariable* v = vars.Add(MakeVar(floatType, "level", "meter100dB", -60, 0, 0));
    auto* m = Make<CCtrlMeter>(v, 1);
    EXPECT_EQ(m->mGetSettings().mapping, kZtMeterDb20);
    EXPECT_FALSE(m->mIsPolling());
    m->mGetRateEdit()->setText(QStringLiteral("200"));
    m->mCommitRate();
    EXPECT_EQ(m->mGetInterval(), 5);
    s.host.script = {{0, {0.5}}, {257, {}}, {0, {0.25}}, {264, {}}, {0, {0.0}}, {5, {}}};
    ZtSendMessage(m, ZTM_TOOL_MODE, 3);
    EXPECT_TRUE(m->mIsPolling());
    RunTimer(m, 1);
    EXPECT_EQ(m->mGetValueText()->text(), QStringLiteral("-6.02"));
    EXPECT_NEAR(m->mGetLevel(), -6.0206, 1e-3);
    RunTimer(m, 1);   // time-out: unchanged
    EXPECT_EQ(m->mGetValueText()->text(), QStringLiteral("-6.02"));
    RunTimer(m, 1);
    EXPECT_EQ(m->mGetValueText()->text(), QStringLiteral("-12.04"));
    EXPECT_NEAR(m->mGetPeak(), -6.0206, 1e-3);   // the highest value seen
    RunTimer(m, 2);   // re-entry skipped, then nothing at all
    EXPECT_EQ(m->mGetValueText()->text(), QString::fromUtf8("\u2212inf dB"));
    RunTimer(m, 1);   // another error: polling stops
    EXPECT_TRUE(m->mIsStopped());
    EXPECT_FALSE(m->mIsPolling());
    const int reads = s.host.reads;
    QTest::qWait(30);
    EXPECT_EQ(s.host.reads, reads);
    EXPECT_GE(s.svc.frame.pumps, 6);   // the message pump ran after every reading
    // Leaving tuning mode shows the minimum; entering it again polls again.
    ZtSendMessage(m, ZTM_TOOL_MODE, 1);
    EXPECT_EQ(m->mGetValueText()->text(), QStringLiteral("-60.00"));
    EXPECT_EQ(m->mGetLevel(), -60.0);
    ZtSendMessage(m, ZTM_TOOL_MODE, 3);
    EXPECT_FALSE(m->mIsStopped());
    EXPECT_TRUE(m->mIsPolling());
    EXPECT_TRUE(s.Writes().empty());
}

TEST_F(Controls, MeterRateAndMinMaxEdits)
{
    CModuleVariable* v = vars.Add(MakeVar(floatType, "level", "meter", 0, 1, 0));
    auto* m = Make<CCtrlMeter>(v);
    for (auto [text, interval] : {std::pair{"0.001", 100000}, std::pair{"3", 333}, std::pair{"0", 0}}) {
        m->mGetRateEdit()->setText(QString::fromLatin1(text));
        m->mCommitRate();
        EXPECT_EQ(m->mGetInterval(), interval) << text;
    }
    EXPECT_FALSE(m->mIsPolling());
    ZtSetDlgItemText(m, 1603, QStringLiteral("1"));
    ZtSendMessage(m, ZTM_PROPS_MIN_CHANGED);
    EXPECT_EQ(s.svc.boxes.shown.back().text, "Please enter a number less than Max");
    EXPECT_EQ(ZtGetDlgItemText(m, 1603), QStringLiteral("   0"));
    ZtSetDlgItemText(m, 1605, QStringLiteral("2"));
    ZtSendMessage(m, ZTM_PROPS_MAX_CHANGED);
    EXPECT_EQ(v->m_floatMax, 2.0);
}

TEST_F(Controls, PeakHoldReadsTwoValuesAndResetsTheDspPeak)
{
    CModuleVariable* v = vars.Add(MakeVar(floatArrayType, "bands", "peakhold: mapping=db20", -60, 0, 0, 2));
    auto* p = Make<CCtrlPeakHold>(v, 1);
    p->mGetRateEdit()->setText(QStringLiteral("200"));
    p->mCommitRate();
    s.host.script = {{0, {0.5, 0.0}}, {0, {0.3, 1e-9}}, {0, {0.1, 0.3}}};
    ZtSendMessage(p, ZTM_TOOL_MODE, 3);
    RunTimer(p, 1);
    EXPECT_EQ(p->mGetValueText()->text(), QStringLiteral("Cur -6.02"));
    EXPECT_EQ(p->mGetPeakText()->text(), QStringLiteral("Pk -60.00"));
    RunTimer(p, 2);
    EXPECT_EQ(p->mGetPeakText()->text(), QStringLiteral("Pk -10.46"));   // the DSP's peak, not the highest seen
    ZtSendMessage(p, ZTM_TOOL_MODE, 1);
    // A click on the peak text in tuning mode resets the DSP's peak, even when it holds 0 already.
    ZtSendMessage(p, ZTM_TOOL_MODE, 3);
    s.ClearCalls();
    v->m_floatArray[1] = 0.0;
    Click(p->mGetPeakText(), QPoint(10, 5));
    Click(p->mGetPeakText(), QPoint(10, 5));
    ASSERT_EQ(s.Writes().size(), 2u);
    EXPECT_EQ(s.Writes()[0].op, "writeFloatElement");
    EXPECT_EQ(s.Writes()[0].index, 1);
    EXPECT_EQ(s.Writes()[0].value, 0);
    // Outside tuning mode the click writes nothing.
    ZtSendMessage(p, ZTM_TOOL_MODE, 1);
    s.ClearCalls();
    Click(p->mGetPeakText(), QPoint(10, 5));
    EXPECT_TRUE(s.Writes().empty());
}

// Two values are read and element 1 is written: a variable of one element is refused, never read.
TEST_F(Controls, PeakHoldRefusesAVariableOfOneElement)
{
    CModuleVariable* v = vars.Add(MakeVar(floatArrayType, "solo", "peakhold", 0, 1, 0, 1));
    auto* p = Make<CCtrlPeakHold>(v, 3);
    EXPECT_TRUE(p->mIsRefused());
    EXPECT_NE(s.svc.output.Text().find("solo: peakhold needs an array of at least 2 elements"), std::string::npos);
    EXPECT_FALSE(p->mIsPolling());
    p->mPoll();
    Click(p->mGetPeakText(), QPoint(10, 5));
    EXPECT_EQ(s.host.reads, 0);
    EXPECT_TRUE(s.Writes().empty());
}

TEST_F(Controls, MonitorFormatsRatesAndItsEnableBox)
{
    CModuleVariable* i16 = vars.Add(MakeVar(int16Type, "count", "display", 0, 100, 0));
    CModuleVariable* f16 = vars.Add(MakeVar(fract16Type, "gainr", "numericDisplay", -1, 1, 0, 0, 0x1004));
    CModuleVariable* fmt = vars.Add(MakeVar(floatType, "rms", "display: format=%08.3f", 0, 1, 0, 0, 0x1008));
    auto* a = Make<CCtrlMonitor>(i16, 1);
    auto* b = Make<CCtrlMonitor>(f16, 1);
    auto* c = Make<CCtrlMonitor>(fmt, 1);
    EXPECT_EQ(a->mGetValueText()->text(), QStringLiteral("0"));
    EXPECT_EQ(b->mGetValueText()->text(), QStringLiteral("0.0000"));
    EXPECT_EQ(c->mGetValueText()->text(), QStringLiteral("0000.000"));
    s.host.memory[0x1000] = 0xFFFB;               // -5 in 16 bits
    s.host.memory[0x1004] = 0x4000;               // 0.5 as a fraction
    s.host.memory[0x1008] = BitsOf(0.25f);
    for (CCtrlMonitor* m : {a, b, c}) {
        ZtSendMessage(m, ZTM_TOOL_MODE, 3);
        m->mPoll();
    }
    EXPECT_EQ(a->mGetValueText()->text(), QStringLiteral("-5"));
    EXPECT_EQ(b->mGetValueText()->text(), QStringLiteral("0.5000"));
    EXPECT_EQ(c->mGetValueText()->text(), QStringLiteral("0000.250"));
    EXPECT_NE(a->mGetTimerId(), b->mGetTimerId());
    // Rates: 2.5 per second is 400 ms, 0 is 100000 ms; the rest refused.
    a->mGetRateEdit()->setText(QStringLiteral("2.5"));
    EXPECT_TRUE(a->mCommitRate());
    EXPECT_EQ(a->mGetInterval(), 400);
    a->mGetRateEdit()->setText(QStringLiteral("0"));
    EXPECT_TRUE(a->mCommitRate());
    EXPECT_EQ(a->mGetInterval(), 100000);
    for (const char* bad : {"-1", "abc", "1e3", ""}) {
        a->mGetRateEdit()->setText(QString::fromLatin1(bad));
        EXPECT_FALSE(a->mCommitRate()) << bad;
        EXPECT_EQ(s.svc.boxes.shown.back().text, "Please enter a number >= 0 ");
    }
    EXPECT_EQ(a->mGetInterval(), 100000);
    // Unchecking Enable stops the readings, checking it starts them again.
    EXPECT_TRUE(b->mIsPolling());
    b->mGetEnableBox()->setChecked(false);
    b->OnEnableClicked();
    EXPECT_FALSE(b->mIsPolling());
    b->mGetEnableBox()->setChecked(true);
    b->OnEnableClicked();
    EXPECT_TRUE(b->mIsPolling());
    EXPECT_TRUE(s.Writes().empty());
}

}  // namespace
}  // namespace zt::inspectortest
