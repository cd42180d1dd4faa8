// The parameter controls' attributes, mapping, ticks and widget geometry.
#include <gtest/gtest.h>

#include <cmath>

#include "ztapp/tuning/inspectors/logic/parammapping.h"

namespace {

// Checks how a parameter control reads its attributes and turns values into widget positions, tick
// marks and pixels. Ctx supplies the variable's side: name, kind name, integer or array element,
// and range. ZtReadParamAttributes combines that with the attribute map, corrects what it can't
// use and reports it as warning lines. The mapping functions work on a scale of 0 to 2700 that the
// tick, knob and slider geometry shares, so a change to that scale reaches nearly all the tests
// below.
ZtParamContext Ctx(const char* kind = "", bool integer = false, bool element = false, double mn = -100,
                   double mx = 100)
{
    ZtParamContext c;
    // The name opens each warning line, which is why the expected texts below begin with "gain: ".
    c.name = "gain";
    c.kindName = kind;
    c.integer = integer;
    c.arrayElement = element;
    c.minimum = mn;
    c.maximum = mx;
    return c;
}

TEST(ParamAttributes, DefaultsOfAnEmptyMap)
{
    std::vector<std::string> w;
    // With no attributes at all the control still has to come out as a complete slider, and
    // without a warning.
    const ZtParamSettings s = ZtReadParamAttributes(Ctx(), {}, &w);
    EXPECT_EQ(s.widgetKind, kZtSlider);
    EXPECT_EQ(s.mapping, 0);
    EXPECT_EQ(s.ticks, 5);
    EXPECT_EQ(s.useticks, 2);
    EXPECT_EQ(s.step, 0.0);
    EXPECT_EQ(s.continuous, 1);
    EXPECT_TRUE(w.empty());
}

// Each bad attribute is corrected with exactly its warning line.
TEST(ParamAttributes, CorrectionsAndTheirWarnings)
{
    // One bad or special attribute set, the context it is read in, the exact warning lines and a
    // check of the one or more settings it affects.
    struct Case {
        ZtAttributes attrs;
        const char* kind;
        bool integer, element;
        double mn;
        std::vector<std::string> warnings;
        std::function<bool(const ZtParamSettings&)> check;
    };
    // Some rows differ only in context. "mapping=log" is refused with a minimum of 0 and accepted
    // with 1. "spin" gives a slider for a float and a spin box for an integer, which then drops
    // both tick use and the logarithm without a warning. "fixedticks=0" is accepted silently,
    // whereas 1 is corrected to 0 with a warning. Several unknown names share one line.
    const std::vector<Case> cases = {
        {{{"mapping", "log"}}, "", false, false, 0.0, {"gain: Can't use 'mapping=log' if min <= 0, ignored"},
         [](auto& s) { return s.mapping == 0; }},
        {{{"mapping", "log"}}, "", false, false, 1.0, {}, [](auto& s) { return s.mapping == 1; }},
        {{{"ticks", "1"}}, "", false, false, 0, {"gain: Can't use mticks < 2, clipped to 2"},
         [](auto& s) { return s.ticks == 2; }},
        {{{"ticks", "40"}}, "", false, false, 0, {"gain: Can't use mticks > 32, clipped to 32"},
         [](auto& s) { return s.ticks == 32; }},
        {{{"useticks", "3"}}, "", false, false, 0, {"gain: Can't use useticks > 2, clipped to 2"},
         [](auto& s) { return s.useticks == 2; }},
        {{{"useticks", "-1"}}, "", false, false, 0, {"gain: Can't use useticks < 0, clipped to 0"},
         [](auto& s) { return s.useticks == 0; }},
        {{{"fixedticks", "0"}}, "knob", false, false, 0, {}, [](auto& s) { return s.fixedTicks == 0; }},
        {{{"fixedticks", "1"}}, "knob", false, false, 0, {"gain: Can't use fixedticks=1 or <0, set to 0"},
         [](auto& s) { return s.fixedTicks == 0; }},
        {{{"fixedticks", "-4"}}, "knob", false, false, 0, {"gain: Can't use fixedticks=1 or <0, set to 0"},
         [](auto& s) { return s.fixedTicks == 0; }},
        {{{"fixedticks", "50"}}, "knob", false, false, 0, {"gain: Can't use fixedticks > 32, clipped to 32"},
         [](auto& s) { return s.fixedTicks == 32; }},
        {{{"tickmarks", "0,5,x,10"}}, "", false, false, 0, {"gain: Non-digit in tickmark value, rest ignored"},
         [](auto& s) { return s.tickMarks == std::vector<double>{0, 5}; }},
        {{{"height", "100"}}, "knob", false, false, 0, {"gain: Can't use height=N when control!=slider, ignored"},
         [](auto& s) { return s.height == 0; }},
        {{{"height", "800"}}, "", false, false, 0, {"gain: Can't use height > 500, clipped to 500"},
         [](auto& s) { return s.height == 500; }},
        {{{"compact", "1"}}, "", false, false, 0, {"gain: Can't use compact unless an array"},
         [](auto& s) { return s.compact == 0; }},
        {{{"compact", "2"}}, "", false, true, 0, {"gain: Can't use compact=2, 1 assumed"},
         [](auto& s) { return s.compact == 1; }},
        {{{"continuous", "5"}}, "", false, false, 0, {"gain: Can't use continuous=5, 1 assumed"},
         [](auto& s) { return s.continuous == 1; }},
        {{{"control", "dial"}}, "", false, false, 0,
         {"gain: Unknown name 'dial' for control=slider|knob, slider assumed"},
         [](auto& s) { return s.widgetKind == kZtSlider; }},
        {{{"control", "dial"}}, "", true, false, 0,
         {"gain: Unknown name 'dial' for control=slider|knob|spin, slider assumed"},
         [](auto& s) { return s.widgetKind == kZtSlider; }},
        {{}, "fader", false, false, 0, {"gain: Unknown name 'fader' for ctrlType, slider assumed"},
         [](auto& s) { return s.widgetKind == kZtSlider; }},
        {{{"colour", "red"}}, "", false, false, 0, {"gain: Unknown ctrlType attribute colour"},
         [](auto&) { return true; }},
        {{{"colour", "red"}, {"size", "2"}}, "", false, false, 0, {"gain: Unknown ctrlType attribute colour, size"},
         [](auto&) { return true; }},
        // Widgets by kind name and "control".
        {{}, "SliderUp", false, false, 0, {}, [](auto& s) { return s.widgetKind == kZtSlider && s.continuous == 0; }},
        {{}, "Knob", false, false, 0, {}, [](auto& s) { return s.widgetKind == kZtKnob; }},
        {{}, "spin", false, false, 0, {}, [](auto& s) { return s.widgetKind == kZtSlider; }},
        {{{"mapping", "log"}}, "spin", true, false, 1,
         {}, [](auto& s) { return s.widgetKind == kZtSpin && s.useticks == 0 && s.mapping == 0; }},
        {{{"control", "knob"}}, "slider", false, false, 0, {}, [](auto& s) { return s.widgetKind == kZtKnob; }},
        {{{"continuous", "1"}}, "sliderUp", false, false, 0, {}, [](auto& s) { return s.continuous == 1; }},
    };
    for (const Case& c : cases) {
        // A new list for each row, so that lines from an earlier row can't enter the comparison.
        std::vector<std::string> w;
        // The maximum is 1000 for all rows, so the minimum alone decides whether a logarithmic
        // range is possible.
        const ZtParamSettings s = ZtReadParamAttributes(Ctx(c.kind, c.integer, c.element, c.mn, 1000), c.attrs, &w);
        // Rows with an empty map are labelled by their kind name, because begin() of an empty map
        // must not be dereferenced.
        SCOPED_TRACE(c.attrs.empty() ? std::string(c.kind) : c.attrs.begin()->first + "=" + c.attrs.begin()->second);
        // Comparing whole lists also catches a surplus warning, not just a missing one.
        EXPECT_EQ(w, c.warnings);
        EXPECT_TRUE(c.check(s));
    }
}

TEST(ParamAttributes, ThirtyTwoTickMarksAreTheMost)
{
    std::string list;
    // Builds "0,1,2,...,31", exactly the 32 marks that are allowed.
    for (int i = 0; i < 32; ++i)
        list += (i ? "," : "") + std::to_string(i);
    std::vector<std::string> w;
    EXPECT_EQ(ZtReadParamAttributes(Ctx(), {{"tickmarks", list}}, &w).tickMarks.size(), 32u);
    EXPECT_TRUE(w.empty());
    // The 33rd mark is dropped and the first 32 stay, with a single warning.
    ZtParamSettings s = ZtReadParamAttributes(Ctx(), {{"tickmarks", list + ",32"}}, &w);
    EXPECT_EQ(s.tickMarks.size(), 32u);
    EXPECT_EQ(w, std::vector<std::string>{"gain: Can't use more than 32 tickmarks, extra ignored"});
}

TEST(ParamAttributes, AnArrayElementWithoutAttributesTakesOnlyItsKindName)
{
    std::vector<std::string> w;
    // The kind name "knob" alone picks the widget, even though the attribute map is empty.
    const ZtParamSettings s = ZtReadParamAttributes(Ctx("knob", false, true), {}, &w);
    EXPECT_EQ(s.widgetKind, kZtKnob);
    EXPECT_TRUE(w.empty());
}

// The sound form: a logarithmic range that touches or crosses 0 never reaches a logarithm.
TEST(ParamMapping, LogarithmicRangeThroughZeroFallsBackToLinear)
{
    // The pairs are a minimum of 0, a range across 0, the same kind of range reversed, and a
    // minimum that is positive but below the smallest normal float, about 1.18e-38.
    for (auto [mn, mx] : {std::pair{0.0, 10.0}, std::pair{-1.0, 10.0}, std::pair{10.0, -1.0}, std::pair{1e-39, 1.0}}) {
        std::vector<std::string> w;
        const ZtParamSettings s = ZtReadParamAttributes(Ctx("", false, false, mn, mx), {{"mapping", "log"}}, &w);
        EXPECT_EQ(s.mapping, 0) << mn << " " << mx;
        EXPECT_EQ(w.size(), 1u);
        // Even asked for logarithms, the mapping functions stay finite.
        EXPECT_TRUE(std::isfinite(ZtReportedToValue(1350, mn, mx, true)));
        // 5 lies above the last pair's maximum of 1, so this also covers a value outside the
        // range.
        const int p = ZtValueToPosition(5.0, mn, mx, true);
        EXPECT_GE(p, 0);
        EXPECT_LE(p, 2700);
    }
    std::vector<std::string> w;
    // Integers follow the same rule: a minimum of 0 rules the logarithm out, a minimum of 1 allows
    // it.
    EXPECT_EQ(ZtReadParamAttributes(Ctx("", true, false, 0, 10), {{"mapping", "log"}}, &w).mapping, 0);
    EXPECT_EQ(ZtReadParamAttributes(Ctx("", true, false, 1, 10), {{"mapping", "log"}}, &w).mapping, 1);
}

TEST(ParamMapping, PositionAndValue)
{
    // Linear: the widget reports the mirrored position.
    EXPECT_DOUBLE_EQ(ZtReportedToValue(2700 - 2025, -100, 100, false), 50.0);
    // A report of 0 means the maximum and 2700 the minimum. The report of 675 above is therefore
    // position 2025, three quarters of the way from -100 to 100, which is 50.
    EXPECT_DOUBLE_EQ(ZtReportedToValue(0, -100, 100, false), 100.0);
    EXPECT_DOUBLE_EQ(ZtReportedToValue(2700, -100, 100, false), -100.0);
    // Logarithmic 1..1000: half way is the geometric mean.
    EXPECT_NEAR(ZtReportedToValue(1350, 1, 1000, true), 31.6227766, 1e-6);
    // ZtValueToPosition is not mirrored: it counts up from the minimum. Its result has to be
    // subtracted from 2700 before it can be compared with a report.
    EXPECT_EQ(ZtValueToPosition(std::sqrt(1000.0), 1, 1000, true), 1350);
    // (50 + 100) / 200 * 2700 is 2025.
    EXPECT_EQ(ZtValueToPosition(50, -100, 100, false), 2025);
    // Outside the range the widgets stop at their ends; an empty range sits at 0.
    EXPECT_EQ(ZtValueToPosition(500, -100, 100, false), 2700);
    EXPECT_EQ(ZtValueToPosition(-500, -100, 100, false), 0);
    // With equal bounds the fraction would be 0 / 0, so the position is fixed at 0.
    EXPECT_EQ(ZtValueToPosition(5, 5, 5, false), 0);
}

TEST(ParamMapping, StepsClampsAndIntegerRounding)
{
    // 0.74 / 0.5 is 1.48 and rounds to one step, 0.5; 0.76 / 0.5 is 1.52 and rounds to two, 1.0.
    EXPECT_DOUBLE_EQ(ZtSnapAndClamp(0.74, 0.5, -10, 10), 0.5);
    EXPECT_DOUBLE_EQ(ZtSnapAndClamp(0.76, 0.5, -10, 10), 1.0);
    // A step of zero or less switches snapping off and leaves only the clamp.
    EXPECT_DOUBLE_EQ(ZtSnapAndClamp(0.76, 0.0, -10, 10), 0.76);
    EXPECT_DOUBLE_EQ(ZtSnapAndClamp(0.76, -1, -10, 10), 0.76);
    EXPECT_DOUBLE_EQ(ZtSnapAndClamp(12, 0.5, -10, 10), 10);
    // With a step, halves go upward: 3 / 2 is 1.5 and becomes 2 steps, 4, while -3 / 2 is -1.5 and
    // becomes -1 step, -2.
    EXPECT_EQ(ZtIntegerValue(3.0, 2, -100, 100), 4);
    EXPECT_EQ(ZtIntegerValue(-3.0, 2, -100, 100), -2);
    // Without a step, halves go away from zero instead, so -2.5 becomes -3 and not -2.
    EXPECT_EQ(ZtIntegerValue(-2.5, 0, -100, 100), -3);
    EXPECT_EQ(ZtIntegerValue(2.5, 0, -100, 100), 3);
    // 1e12 doesn't fit a 32-bit integer, yet the result has to be the maximum and not a wrapped
    // number.
    EXPECT_EQ(ZtIntegerValue(1e12, 0, -100, 100), 100);
    // Converting NaN to an integer is undefined in C++, so it has to be caught and gives 0.
    EXPECT_EQ(ZtRoundHalfAway(NAN), 0);
}

TEST(Ticks, AutomaticValues)
{
    EXPECT_EQ(ZtAutoTickValues(-100, 100, 5, 0), (std::vector<double>{-100, -50, 0, 50, 100}));
    // Five ticks are asked for but only 0, 0.5 and 1 come back: the count is a target, and callers
    // must use the size of the result.
    const std::vector<double> unit = ZtAutoTickValues(0, 1, 5, 0);
    ASSERT_EQ(unit.size(), 3u);
    EXPECT_DOUBLE_EQ(unit[1], 0.5);
    // With 1 as the last argument the tick at 0.5 drops out.
    EXPECT_EQ(ZtAutoTickValues(0, 1, 5, 1), (std::vector<double>{0, 1}));
    EXPECT_TRUE(ZtAutoTickValues(NAN, 1, 5, 0).empty());
}

TEST(Ticks, FixedKnobMarksAndPlaces)
{
    // Seven marks make six gaps of 2700 / 6 = 450, with a mark at both ends.
    EXPECT_EQ(ZtFixedKnobTicks(7), (std::vector<int>{0, 450, 900, 1350, 1800, 2250, 2700}));
    EXPECT_TRUE(ZtFixedKnobTicks(0).empty());
    EXPECT_EQ(ZtKnobTickPosition(0.5), 1350);
    // A slider 67 pixels high with an 11-pixel thumb: the thumb's centre at the value, less one.
    EXPECT_EQ(ZtSliderTickY(0.0, 58, 125, 11), 125 - 5 - 0 - 1);
    // The thumb's centre can travel 67 - 11 = 56 pixels, so the tick for 1.0 lies 56 above the one
    // for 0.0. The y values grow downward.
    EXPECT_EQ(ZtSliderTickY(1.0, 58, 125, 11), 125 - 5 - 56 - 1);
    // On a logarithmic scale 10 is half way from 1 to 100; linearly it would be at about 0.09.
    EXPECT_NEAR(ZtTickFraction(10, 1, 100, true), 0.5, 1e-12);
}

TEST(KnobGeometry, AngleFromThePointer)
{
    // The sweep runs clockwise from the lower left, over the top, to the lower right. The gap at
    // the bottom belongs to the nearer end, so one pixel across straight down jumps from 0 to
    // 2700.
    EXPECT_EQ(ZtKnobPositionAt(30, 0, 2700), 1350);    // straight above the centre
    EXPECT_EQ(ZtKnobPositionAt(0, 60, 2700), 0);       // lower left at 45 degrees
    EXPECT_EQ(ZtKnobPositionAt(29, 60, 2700), 0);      // just left of straight down
    EXPECT_EQ(ZtKnobPositionAt(31, 60, 2700), 2700);   // just right of it
    // No value comes back here, so a caller has to test the optional before using it.
    EXPECT_EQ(ZtKnobPositionAt(10, 30, 2700), std::nullopt);   // level with the centre
}

TEST(KnobGeometry, PointerDotAndTickLines)
{
    // The two ends mirror each other: x is 15 and 40, whose middle is 27.5, and y is 40 for both.
    EXPECT_EQ(ZtKnobDotAt(0, 2700).x, 15);
    EXPECT_EQ(ZtKnobDotAt(0, 2700).y, 40);
    EXPECT_EQ(ZtKnobDotAt(2700, 2700).x, 40);
    EXPECT_EQ(ZtKnobDotAt(2700, 2700).y, 40);
    EXPECT_EQ(ZtKnobDotAt(1350, 2700).x, 27);   // sin of the rounded pi is just above 0
    EXPECT_EQ(ZtKnobDotAt(1350, 2700).y, 10);
    // The mark at the top of the sweep stands straight up from the centre of a 59-pixel knob, its
    // ends rounded by adding a half and cutting toward zero.
    const ZtLine l = ZtKnobTickLine(1350, 59);
    // 29 is the centre, 59 / 2 cut to a whole number. The line runs from 25 to 27 pixels above it.
    EXPECT_EQ(l.x1, 29);
    EXPECT_EQ(l.x2, 29);
    EXPECT_EQ(l.y1, 29 - 25);
    EXPECT_EQ(l.y2, 29 - 27);
    const ZtLine first = ZtKnobTickLine(0, 59);   // lower left
    // The second point is the outer end, so at the lower left it lies further left and further
    // down than the first.
    EXPECT_LT(first.x2, first.x1);
    EXPECT_GT(first.y2, first.y1);
}

TEST(SliderGeometry, PagePressesAndDrags)
{
    const int H = 67, th = 11, tw = 15;
    // The thumb's top moves over 67 - 11 = 56 pixels, and the lowest position puts it at the
    // bottom.
    EXPECT_EQ(ZtSliderThumbTop(0, 0, 2700, H, th), 56);
    EXPECT_EQ(ZtSliderThumbTop(2700, 0, 2700, H, th), 0);
    // Above the thumb: up by a tenth; at the top it stays.
    ZtSliderPress p = ZtSliderPressAt(5, 10, 0, 0, 2700, H, tw, th);
    EXPECT_EQ(p.kind, -1);
    // A tenth of the range 0 to 2700 is 270.
    EXPECT_EQ(p.position, 270);
    p = ZtSliderPressAt(5, 0, 2650, 0, 2700, H, tw, th);
    EXPECT_EQ(p.kind, -1);
    // 2650 + 270 would be 2920, so the step stops at the maximum.
    EXPECT_EQ(p.position, 2700);
    p = ZtSliderPressAt(5, 3, 2700, 0, 2700, H, tw, th);
    EXPECT_EQ(p.kind, 0);
    p = ZtSliderPressAt(16, 60, 0, 0, 2700, H, tw, th);
    EXPECT_EQ(p.kind, 2);   // beside the thumb at its height
    // At position 2600 the thumb's top is about 2 pixels down and the thumb is 11 high, so y = 66
    // is well below it.
    p = ZtSliderPressAt(5, 66, 2700 - 100, 0, 2700, H, tw, th);
    EXPECT_EQ(p.kind, 1);
    EXPECT_EQ(p.position, 2600 - 270);
    // Dragging the thumb up by H - th pixels covers the whole range.
    EXPECT_EQ(ZtSliderDragPosition(0, 60, 60 - (H - th), 0, 2700, H, th), 2700);
    // The arguments are the position and y at the start of the drag, then the current y; with no
    // movement the position stays exactly as it was.
    EXPECT_EQ(ZtSliderDragPosition(1350, 30, 30, 0, 2700, H, th), 1350);
    // 60 pixels down is more than the whole travel of 56, so the position is held at the minimum
    // instead of turning negative.
    EXPECT_EQ(ZtSliderDragPosition(100, 30, 90, 0, 2700, H, th), 0);
}

}  // namespace
