// The parameter controls driven with real mouse and key events: the knob and the slider over their whole
// range in tuning mode (every written value: mapping, step, clamp, the real and the fixed-point
// conversions), typed values in and out of range and malformed, the spin button, writes on release only.
#include "ztapp/tuning/inspectors/tests/inspectortest.h"

#include <QLineEdit>

#include <cmath>
#include <numbers>

#include "ztapp/definitions/util/dlgfunctions.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/tuning/inspectors/ctrlminmaxint.h"
#include "ztapp/tuning/inspectors/customknob.h"

namespace zt::inspectortest {
namespace {

class ParamControl : public ::testing::Test {
protected:
    template <typename T>
    T* Make(CModuleVariable* v, const std::string& ctrl)
    {
        T* c = PlaceControl<T>(&window, v, ctrl, 3);
        Pump();
        s.ClearCalls();
        return c;
    }
    // The value the host received in a write record of the variable's kind.
    static double Written(const RecordingTuningHost::Call& c, int type)
    {
        switch (type) {
        case floatType: return FloatOf(static_cast<std::uint32_t>(c.value));
        case fract16Type: return static_cast<std::int16_t>(c.value & 0xFFFF) / 32768.0;
        case fract32Type: return static_cast<std::int32_t>(c.value) / 2147483648.0;
        default: return static_cast<double>(static_cast<std::int32_t>(c.value));
        }
    }

    InspectorServices s;
    VariableStore vars;
    HostWindow window;
};

// The knob turned from the lower left through the top to the lower right: every step writes the value its
// angle maps to, snapped and clamped, converted for the variable's kind.
TEST_F(ParamControl, KnobSweepWritesEveryMappedValue)
{
    struct Case {
        int type;
        const char* ctrl;
        double min, max;
    } cases[] = {
        {floatType, "knob: stepsize=0.25", -12.0, 12.0},
        {fract16Type, "knob", -1.0, 0.99},
        {fract32Type, "knob: stepsize=0.125", -1.0, 1.0},
        {floatType, "knob: mapping=log", 20.0, 20000.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.ctrl);
        CModuleVariable* v = vars.Add(MakeVar(k.type, "gain", k.ctrl, k.min, k.max, k.min));
        auto* c = Make<CCtrlMinMaxFloat>(v, k.ctrl);
        CCustomKnobCtrl* knob = c->mGetKnob();
        ASSERT_TRUE(knob->isVisible());
        const bool log = c->mGetSettings().mapping == 1;
        QTest::mousePress(knob, Qt::LeftButton, Qt::NoModifier, QPoint(2, 58));
        Pump();
        double last = NAN;
        int writes = 0;
        for (int deg = 0; deg <= 270; deg += 5) {
            // A point 25 pixels from the centre at that angle of the sweep (0 at the lower left).
            const double a = (deg + 45) * std::numbers::pi / 180.0;
            const QPoint p(static_cast<int>(std::lround(30 - 25 * std::sin(a))),
                           static_cast<int>(std::lround(30 + 25 * std::cos(a))));
            QTest::mouseMove(knob, p);
            Pump();
            const std::optional<int> pos = ZtKnobPositionAt(p.x(), p.y(), 2700);
            if (!pos)
                continue;
            double want = ZtSnapAndClamp(ZtReportedToValue(2700 - *pos, k.min, k.max, log), c->mGetSettings().step,
                                         k.min, k.max);
            ASSERT_NEAR(c->mGetValue(), want, 1e-9) << deg;
            if (want != last && !(std::isnan(last) && want == k.min))
                ++writes;
            last = want;
            const auto w = s.Writes();
            if (writes == 0 && want == k.min)
                continue;   // the knob still at the value the variable holds
            ASSERT_FALSE(w.empty());
            const double tolerance = k.type == fract16Type ? 1.0 / 32768 : k.type == floatType ? 1e-3 * std::fabs(want) + 1e-6 : 1e-9;
            EXPECT_NEAR(Written(w.back(), k.type), want, tolerance) << deg;
        }
        // Just right of straight down: the end of the sweep.
        QTest::mouseMove(knob, QPoint(33, 58));
        Pump();
        if (c->mGetValue() != last)
            ++writes;
        QTest::mouseRelease(knob, Qt::LeftButton, Qt::NoModifier, QPoint(33, 58));
        Pump();
        // One record per change; the release repeats no value.
        EXPECT_EQ(static_cast<int>(s.Writes().size()), writes);
        EXPECT_DOUBLE_EQ(c->mGetValue(), k.max);
        s.ClearCalls();
        c->DestroyWindow();
        Pump();
    }
}

// The slider dragged from the bottom to the top, then paged: integer values snapped, rounded and clamped.
TEST_F(ParamControl, SliderDragAndPagesOverTheWholeRange)
{
    CModuleVariable* v = vars.Add(MakeVar(intType, "delay", "slider: stepsize=3", 0, 100, 0));
    auto* c = Make<CCtrlMinMaxInt>(v, "slider: stepsize=3");
    CCustomSliderCtrl* slider = c->mGetSlider();
    const int H = slider->height(), th = slider->mThumbHeight();
    const int bottomThumbY = H - th + th / 2;
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(5, bottomThumbY));
    Pump();
    for (int dy = 0; dy <= H - th + 4; ++dy) {
        QTest::mouseMove(slider, QPoint(5, bottomThumbY - dy));
        Pump();
        const int pos = ZtSliderDragPosition(0, bottomThumbY, bottomThumbY - dy, 0, 2700, H, th);
        const int want = ZtIntegerValue(ZtReportedToValue(2700 - pos, 0, 100, false), 3, 0, 100);
        ASSERT_EQ(c->mGetValue(), want) << dy;
        ASSERT_EQ(v->m_intValue, want);
        if (want > 0) {
            ASSERT_EQ(s.Writes().back().value, want);
        }
    }
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(5, 0));
    Pump();
    EXPECT_EQ(v->m_intValue, 99);   // the top maps to 100, which the step of 3 snaps to 99
    // A press below the thumb pages down by a tenth of the travel.
    s.ClearCalls();
    QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(5, H - 2));
    Pump();
    EXPECT_EQ(v->m_intValue, ZtIntegerValue(90.0, 3, 0, 100));
    EXPECT_EQ(s.Writes().back().op, "writeInt");
}

// sliderUp: a drag changes only the edit; one write when the thumb is let go.
TEST_F(ParamControl, NonContinuousWritesOnRelease)
{
    CModuleVariable* v = vars.Add(MakeVar(floatType, "gain", "sliderUp", 0, 1, 0));
    auto* c = Make<CCtrlMinMaxFloat>(v, "sliderUp");
    CCustomSliderCtrl* slider = c->mGetSlider();
    const int H = slider->height(), th = slider->mThumbHeight();
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(5, H - th / 2 - 1));
    for (int y = H - th; y > H / 2; y -= 3) {
        QTest::mouseMove(slider, QPoint(5, y));
        Pump();
    }
    EXPECT_TRUE(s.Writes().empty());
    EXPECT_GT(c->mGetValue(), 0.0);
    EXPECT_EQ(v->m_floatValue, 0.0);
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(5, H / 2));
    Pump();
    ASSERT_EQ(s.Writes().size(), 1u);
    EXPECT_FLOAT_EQ(FloatOf(static_cast<std::uint32_t>(s.Writes()[0].value)), static_cast<float>(c->mGetValue()));
}

// Typed values: in range written (clamped, not snapped), out of range refused with the range message
// and the edit back at the variable's value, malformed text refused with the number message.
TEST_F(ParamControl, TypedValuesInAndOutOfRange)
{
    CModuleVariable* v = vars.Add(MakeVar(floatType, "gain", "slider: stepsize=0.5", -10, 10, 1.0));
    auto* c = Make<CCtrlMinMaxFloat>(v, "slider: stepsize=0.5");
    TypeInto(c->mGetValueEdit(), "2.3");
    EXPECT_DOUBLE_EQ(v->m_floatValue, 2.3);
    ASSERT_EQ(s.Writes().size(), 1u);

    s.ClearCalls();
    TypeInto(c->mGetValueEdit(), "25");
    EXPECT_TRUE(s.Writes().empty());
    ASSERT_EQ(s.svc.boxes.shown.size(), 1u);
    EXPECT_EQ(s.svc.boxes.shown[0].text, "Please enter a number between -10 and 10.");
    EXPECT_DOUBLE_EQ(v->m_floatValue, 2.3);
    EXPECT_EQ(c->mGetValueEdit()->text(), QStringLiteral("2.3000"));   // five digits of a range up to 10

    TypeInto(c->mGetValueEdit(), "abc");
    EXPECT_TRUE(s.Writes().empty());
    EXPECT_EQ(s.svc.boxes.shown.back().text, "Please enter a number.");
    EXPECT_DOUBLE_EQ(v->m_floatValue, 2.3);

    // The value it already holds writes nothing.
    TypeInto(c->mGetValueEdit(), "2.3");
    EXPECT_TRUE(s.Writes().empty());
}

// Values and limits that are not finite numbers are refused in every edit, as malformed text is: nothing
// is written and the variable keeps its value and its range.
TEST_F(ParamControl, TypedNonFiniteNumbersAreRefused)
{
    CModuleVariable* v = vars.Add(MakeVar(floatType, "gain", "slider", -10, 10, 1.0));
    auto* c = Make<CCtrlMinMaxFloat>(v, "slider");
    for (QLineEdit* edit : {c->mGetValueEdit(), c->mGetMinEdit(), c->mGetMaxEdit()}) {
        for (const char* text : {"nan", "-inf", "1e999"}) {
            s.ClearCalls();
            s.svc.boxes.shown.clear();
            TypeInto(edit, text);
            EXPECT_TRUE(s.Writes().empty()) << text;
            ASSERT_FALSE(s.svc.boxes.shown.empty()) << text;
            EXPECT_EQ(s.svc.boxes.shown.back().text, "Please enter a number.");
            EXPECT_DOUBLE_EQ(v->m_floatValue, 1.0);
            EXPECT_DOUBLE_EQ(v->m_floatMin, -10);
            EXPECT_DOUBLE_EQ(v->m_floatMax, 10);
        }
    }
}

TEST_F(ParamControl, IntegerEditsReadDecimalAndHex)
{
    CModuleVariable* v = vars.Add(MakeVar(intType, "taps", "slider", 0, 1000, 5));
    auto* c = Make<CCtrlMinMaxInt>(v, "slider");
    TypeInto(c->mGetValueEdit(), "0x20");
    EXPECT_EQ(v->m_intValue, 32);
    TypeInto(c->mGetValueEdit(), "2000");
    EXPECT_EQ(v->m_intValue, 32);
    EXPECT_EQ(s.svc.boxes.shown.back().text, "Please enter an integer between 0 and 1000.");
    // Text without digits reads as 0, as integers read everywhere in the program.
    TypeInto(c->mGetValueEdit(), "xyz");
    EXPECT_EQ(v->m_intValue, 0);
}

TEST_F(ParamControl, LimitCommitsKeepMinBelowMax)
{
    CModuleVariable* v = vars.Add(MakeVar(floatType, "gain", "slider", 0, 5, 4));
    auto* c = Make<CCtrlMinMaxFloat>(v, "slider");
    c->mGetMinEdit()->setText(QStringLiteral("5"));
    EXPECT_EQ(ZtSendMessage(c, ZTM_PROPS_MIN_CHANGED), 1);
    EXPECT_EQ(s.svc.boxes.shown.back().text, "Please enter a number less than Max");
    EXPECT_EQ(v->m_floatMin, 0);
    EXPECT_EQ(c->mGetMinEdit()->text(), QStringLiteral("0.00"));
    // A maximum below the value lowers the value to it and writes it.
    c->mGetMaxEdit()->setText(QStringLiteral("3"));
    ZtSendMessage(c, ZTM_PROPS_MAX_CHANGED);
    EXPECT_EQ(v->m_floatMax, 3);
    EXPECT_EQ(v->m_floatValue, 3);
    EXPECT_FLOAT_EQ(FloatOf(static_cast<std::uint32_t>(s.Writes().back().value)), 3.0f);
}

TEST_F(ParamControl, SpinStepsByOneAndWritesAtTheEnd)
{
    CModuleVariable* v = vars.Add(MakeVar(intType, "count", "spin", 0, 3, 2));
    auto* c = Make<CCtrlMinMaxInt>(v, "spin");
    CZtSpinButton* spin = c->mGetSpin();
    ASSERT_TRUE(spin->isVisible());
    for (int i = 0; i < 3; ++i)
        Click(spin, QPoint(spin->width() / 2, 2));
    EXPECT_EQ(v->m_intValue, 3);   // clamped at the maximum
    Click(spin, QPoint(spin->width() / 2, spin->height() - 2));
    EXPECT_EQ(v->m_intValue, 2);
    EXPECT_EQ(s.Writes().back().value, 2);
}

// A value set elsewhere is shown snapped but not clamped, and written nowhere.
TEST_F(ParamControl, PushedValuesAreShownNotWritten)
{
    CModuleVariable* v = vars.Add(MakeVar(floatType, "gain", "knob: stepsize=0.5", 0, 4, 1));
    auto* c = Make<CCtrlMinMaxFloat>(v, "knob: stepsize=0.5");
    v->m_floatValue = 7.3;
    EXPECT_TRUE(v->mUpdateControl());
    EXPECT_DOUBLE_EQ(c->mGetValue(), 7.5);
    EXPECT_EQ(c->mGetKnob()->mGetPos(), 2700);
    EXPECT_TRUE(s.Writes().empty());
    // Detached when it goes: the variable pushes into nothing afterwards.
    c->DestroyWindow();
    EXPECT_FALSE(v->mUpdateControl());
}

TEST_F(ParamControl, AttributeWarningsGoToTheOutputWindow)
{
    CModuleVariable* v = vars.Add(MakeVar(floatType, "freq", "knob: mapping=log height=100 colour=red", 0, 100, 10));
    Make<CCtrlMinMaxFloat>(v, "knob: mapping=log height=100 colour=red");
    const std::string out = s.svc.output.Text();
    EXPECT_NE(out.find("freq: Unknown ctrlType attribute colour"), std::string::npos) << out;
    EXPECT_NE(out.find("freq: Can't use 'mapping=log' if min <= 0, ignored"), std::string::npos);
    EXPECT_NE(out.find("freq: Can't use height=N when control!=slider, ignored"), std::string::npos);
}

}  // namespace
}  // namespace zt::inspectortest
