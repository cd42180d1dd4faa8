/*
 * Checks the biquad response functions against values that can be worked out by hand from the
 * transfer function. Coefficients are given as b0, b1, b2, a1, a2, with a1 and a2 added to 1 in
 * the denominator. The tests go from the magnitude of single sections to the stored form and the
 * band-pass design, and end with the curve and its logarithmic axis. Degenerate input is checked
 * beside the normal cases.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ztapp/tuning/biquadinspector/biquadresponse.h"

namespace {

constexpr double kRate = 48000.0;

TEST(BiquadResponse, MagnitudeOfKnownSections)
{
    struct Case {
        const char* what;
        ZtBiquadCoeffs c;
        double freq;
        double db;
    };
    const double sixDb = 20.0 * std::log10(2.0);
    const Case cases[] = {
        {"pass-through at DC", {1, 0, 0, 0, 0}, 0.0, 0.0},
        {"pass-through at 10 kHz", {1, 0, 0, 0, 0}, 10000.0, 0.0},
        {"half gain", {0.5, 0, 0, 0, 0}, 1000.0, -sixDb},
        {"two-tap sum at DC", {1, 1, 0, 0, 0}, 0.0, sixDb},
        {"two-tap sum at a quarter of the rate", {1, 1, 0, 0, 0}, kRate / 4, 20.0 * std::log10(std::sqrt(2.0))},
        {"two-tap sum's zero at Nyquist", {1, 1, 0, 0, 0}, kRate / 2, kZtResponseFloorDb},
        {"one pole at DC", {1, 0, 0, -0.5, 0}, 0.0, sixDb},
        {"one pole at Nyquist", {1, 0, 0, -0.5, 0}, kRate / 2, -20.0 * std::log10(1.5)},
        {"second-order numerator: zero at a quarter of the rate", {1, 0, 1, 0, 0}, kRate / 4, kZtResponseFloorDb},
    };
    // With a1 = -0.5 the pole section gives 1 / (1 - 0.5) = 2 at DC and 1 / (1 + 0.5) at Nyquist,
    // which fixes the sign convention. An exact zero has no finite level in dB, so those cases
    // expect the floor.
    for (const Case& c : cases)
        EXPECT_NEAR(ZtBiquadMagnitudeDb(c.c, c.freq, kRate), c.db, 1e-6) << c.what;
    EXPECT_TRUE(std::isnan(ZtBiquadMagnitudeDb({}, 1000.0, 0.0)));
    EXPECT_TRUE(std::isnan(ZtBiquadMagnitudeDb({}, -1.0, kRate)));
}

TEST(BiquadResponse, StoredCoefficientsHoldHalfTheFilter)
{
    // The module's default {0.5, 0, 0, 0, 0} is the pass-through section.
    const ZtBiquadCoeffs c = ZtBiquadFromStored({0.5, 0, 0, 0, 0});
    EXPECT_NEAR(ZtBiquadMagnitudeDb(c, 1000.0, kRate), 0.0, 1e-12);
    // A short array leaves the missing ones at the pass-through values.
    const ZtBiquadCoeffs partial = ZtBiquadFromStored({0.25});
    EXPECT_DOUBLE_EQ(partial.b0, 0.5);
    EXPECT_DOUBLE_EQ(partial.a2, 0.0);
    // A designed section survives the round trip; values beyond the fract32 range are clamped.
    const ZtBiquadCoeffs bp = ZtDesignBandPass(1000.0, 0.707, kRate);
    const ZtBiquadCoeffs back = ZtBiquadFromStored(ZtBiquadToStored(bp));
    EXPECT_NEAR(back.a1, bp.a1, 1e-12);
    EXPECT_NEAR(back.a2, bp.a2, 1e-12);
    // Stored values are halved: 4 becomes 2 and must end just below 1, while -4 becomes -2 and
    // ends at exactly -1, since the range includes -1 but not 1.
    const std::vector<double> clamped = ZtBiquadToStored({4, -4, 0, 0, 0});
    EXPECT_LT(clamped[0], 1.0);
    EXPECT_DOUBLE_EQ(clamped[1], -1.0);
}

TEST(BiquadResponse, BandPassPeaksAtItsCentre)
{
    struct Case {
        double f0, q;
    };
    for (const Case c : {Case{1000.0, 0.707}, Case{100.0, 4.0}, Case{12000.0, 10.0}}) {
        const ZtBiquadCoeffs bp = ZtDesignBandPass(c.f0, c.q, kRate);
        EXPECT_NEAR(ZtBiquadMagnitudeDb(bp, c.f0, kRate), 0.0, 1e-6) << c.f0;
        EXPECT_LT(ZtBiquadMagnitudeDb(bp, c.f0 / 4, kRate), -6.0) << c.f0;
        // For the 12000 Hz centre four times the frequency is 48000 Hz, so the probe is capped at
        // Nyquist, 24000 Hz.
        EXPECT_LT(ZtBiquadMagnitudeDb(bp, std::min(c.f0 * 4, kRate / 2), kRate), -6.0) << c.f0;
        // Stable: both poles inside the unit circle.
        EXPECT_LT(std::abs(bp.a2), 1.0);
        // The bound on a2 alone is not enough: a1 = -2, a2 = 0.5 has a pole near 1.707, and only
        // this test rejects it (2 is not below 1.5).
        EXPECT_LT(std::abs(bp.a1), 1.0 + bp.a2);
    }
    // A centre at or beyond Nyquist, a zero Q or no sample rate give a usable section.
    EXPECT_TRUE(std::isfinite(ZtDesignBandPass(30000.0, 0.0, kRate).a1));
    EXPECT_DOUBLE_EQ(ZtDesignBandPass(1000.0, 1.0, 0.0).b0, 1.0);
}

TEST(BiquadResponse, LogFrequencyAxis)
{
    const std::vector<ZtResponsePoint> r = ZtBiquadResponse({1, 0, 0, 0, 0}, kRate, 20.0, 20000.0, 4);
    ASSERT_EQ(r.size(), 4u);
    // Four points make three equal ratios over a span of 1000, so each step is a factor of 10.
    const double expected[] = {20.0, 200.0, 2000.0, 20000.0};
    for (std::size_t i = 0; i < r.size(); ++i) {
        EXPECT_NEAR(r[i].freq, expected[i], 1e-9);
        EXPECT_NEAR(r[i].db, 0.0, 1e-12);
    }
    EXPECT_DOUBLE_EQ(ZtLogAxisX(20.0, 20.0, 20000.0, 300.0), 0.0);
    // 200 Hz is one of the three decades above 20 Hz, hence a third of the width; frequencies
    // outside the range stick to the nearer edge.
    EXPECT_DOUBLE_EQ(ZtLogAxisX(200.0, 20.0, 20000.0, 300.0), 100.0);
    EXPECT_DOUBLE_EQ(ZtLogAxisX(1e6, 20.0, 20000.0, 300.0), 300.0);
    EXPECT_DOUBLE_EQ(ZtLogAxisX(1.0, 20.0, 20000.0, 300.0), 0.0);
    EXPECT_TRUE(ZtBiquadResponse({}, kRate, 20.0, 20000.0, 1).empty());
    EXPECT_TRUE(ZtBiquadResponse({}, kRate, 0.0, 20000.0, 10).empty());
    EXPECT_TRUE(ZtBiquadResponse({}, 0.0, 20.0, 20000.0, 10).empty());
}

}  // namespace
