// Meter, peak-hold and monitor conversions, bar and rates.
#include <gtest/gtest.h>

#include <cmath>

#include "ztapp/tuning/inspectors/logic/meterlogic.h"

namespace {

// Checks the arithmetic behind meters, peak holds and monitors with plain values and no widgets.
// Attribute reading yields the mapping, tick and offset settings; the conversions turn a raw level
// into the shown reading; the bar functions turn a reading into pixels; the rate functions turn a
// text into an interval.
TEST(MeterAttributes, Meter100dBMeansDecibelsOnlyWithoutAttributes)
{
    EXPECT_EQ(ZtReadMeterAttributes("meter100dB", {}, false).mapping, kZtMeterDb20);
    EXPECT_EQ(ZtReadMeterAttributes("METER100DB", {}, false).mapping, kZtMeterDb20);
    EXPECT_EQ(ZtReadMeterAttributes("meter100dB", {{"units", "dB"}}, false).mapping, kZtMeterLinear);
    EXPECT_EQ(ZtReadMeterAttributes("meter", {{"mapping", "undb20"}}, false).mapping, kZtMeterUndb20);
    EXPECT_EQ(ZtReadMeterAttributes("meter", {}, false).mapping, kZtMeterLinear);
}

TEST(MeterAttributes, ClampsAndTickMarks)
{
    EXPECT_EQ(ZtReadMeterAttributes("meter", {{"ticks", "40"}}, false).ticks, 32);
    // With the last argument true the limit is 8 ticks, not 32.
    EXPECT_EQ(ZtReadMeterAttributes("", {{"ticks", "20"}}, true).ticks, 8);
    EXPECT_EQ(ZtReadMeterAttributes("meter", {{"ticks", "0"}, {"useticks", "7"}}, false).useticks, 2);
    EXPECT_EQ(ZtReadMeterAttributes("meter", {{"tickmarks", "0,10,20"}}, false).tickMarks,
              (std::vector<double>{0, 10, 20}));
    // A list with a negative number is dropped whole, while one that is too long is cut to its
    // first eight.
    EXPECT_TRUE(ZtReadMeterAttributes("meter", {{"tickmarks", "-60,0"}}, false).tickMarks.empty());
    EXPECT_EQ(ZtReadMeterAttributes("meter", {{"tickmarks", "1,2,3,4,5,6,7,8,9"}}, false).tickMarks.size(), 8u);
    const ZtMeterSettings p = ZtReadMeterAttributes("", {{"meteroffset", "3"}, {"meterpeakoffset", "-2"}}, true);
    EXPECT_EQ(p.offset, 3);
    EXPECT_EQ(p.peakOffset, -2);
}

TEST(MeterConversion, Readings)
{
    EXPECT_EQ(ZtMeterShown(0.0, kZtMeterDb20, 5, 1), -120.0);   // no offset, no snapping at the floor
    // 20 * log10(0.5) is -6.0206; the sign of the level is dropped first, so -0.5 reads the same.
    EXPECT_NEAR(ZtMeterShown(0.5, kZtMeterDb20, 0, 0), -6.0206, 1e-4);
    EXPECT_NEAR(ZtMeterShown(-0.5, kZtMeterDb20, 0, 0), -6.0206, 1e-4);
    // The inverse mapping: 10 to the power of -20 / 20 is 0.1.
    EXPECT_NEAR(ZtMeterShown(-20, kZtMeterUndb20, 0, 0), 0.1, 1e-12);
    // 20 * log10(0.3) is about -10.46, which the step of 0.5 rounds to -10.5. A step of 0 leaves
    // the reading unrounded.
    EXPECT_DOUBLE_EQ(ZtMeterShown(0.3, kZtMeterDb20, 0, 0.5), -10.5);
    EXPECT_DOUBLE_EQ(ZtMeterShown(0.3, kZtMeterLinear, 1, 0), 1.3);
    EXPECT_TRUE(std::isnan(ZtMeterShown(NAN, kZtMeterDb20, 0, 0)));
    // Peak hold: the floor of a db20 level is the minimum.
    EXPECT_EQ(ZtPeakHoldShown(0.0, kZtMeterDb20, 0, 0, -60), -60);
    EXPECT_DOUBLE_EQ(ZtPeakHoldShown(0.3, kZtMeterDb20, 0, 1, -60), -10);
}

TEST(MeterBar, LitAndUnlitParts)
{
    // 2 lies above the range 0 to 1 and is held at its end, so all 57 pixels are lit.
    EXPECT_EQ(ZtSplitBar(2, 0, 1, true, 57).lit, 57);
    EXPECT_EQ(ZtSplitBar(2, 0, 1, true, 57).rows, 93);
    EXPECT_EQ(ZtSplitBar(2, 0, 1, false, 57).lit, 0);
    EXPECT_EQ(ZtSplitBar(-1, 0, 1, true, 57).lit, 0);
    const ZtBarSplit half = ZtSplitBar(0.5, 0, 1, true, 57);
    // Half of 57 is 28.5 and rounds up to 29.
    EXPECT_EQ(half.lit, 29);
    EXPECT_EQ(half.rows, 47);
    EXPECT_EQ(ZtSplitBar(1, 1, 1, true, 57).lit, 57);   // an empty range: lit at its value
    EXPECT_EQ(ZtSplitBar(NAN, 0, 1, true, 57).lit, 0);
    EXPECT_EQ(ZtMeterTickY(0.5, 0, 1, 122, 57), 122 - 29 - 1);
}

TEST(MeterRate, MeterAndMonitorRates)
{
    // The interval is 1000 / rate, rounded: 7 gives 142.86, so 143. A rate of 0.001 would give
    // 1000000 and is capped at 100000; zero and negative rates give 0.
    EXPECT_EQ(ZtMeterRateInterval("5"), 200);
    EXPECT_EQ(ZtMeterRateInterval("0.001"), 100000);
    EXPECT_EQ(ZtMeterRateInterval("0"), 0);
    EXPECT_EQ(ZtMeterRateInterval("-1"), 0);
    EXPECT_EQ(ZtMeterRateInterval("3"), 333);
    EXPECT_EQ(ZtMeterRateInterval("7"), 143);
    EXPECT_EQ(ZtMonitorRateInterval("2.5"), 400);
    // Unlike the meter's, a monitor's zero rate gives the longest interval, and a negative or
    // unreadable text gives no value at all.
    EXPECT_EQ(ZtMonitorRateInterval("0"), 100000);
    for (const char* bad : {"-1", "abc", "1e3", ""})
        EXPECT_EQ(ZtMonitorRateInterval(bad), std::nullopt) << bad;
}

}  // namespace
