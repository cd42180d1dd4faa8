// The Biquad module's filter as its inspector draws it: the coefficients the module stores, the
// magnitude response they give over a logarithmic frequency axis, and the band-pass section the
// inspector designs from a centre frequency and a Q. Plain functions, no window.
#pragma once

#include <vector>

// H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2)
struct ZtBiquadCoeffs {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

// The module keeps its five coefficients (b0 b1 b2 a1 a2) as fract32 values, which stay inside
// [-1, 1): it stores half of each, so that a1 up to 2 in size fits. These convert both ways.
ZtBiquadCoeffs ZtBiquadFromStored(const std::vector<double>& stored);
std::vector<double> ZtBiquadToStored(const ZtBiquadCoeffs& c);

// Magnitude of the response at freq (Hz) for the sample rate, in dB; a zero of the response gives
// the floor. NaN when the sample rate or the frequency cannot be used.
constexpr double kZtResponseFloorDb = -120.0;
double ZtBiquadMagnitudeDb(const ZtBiquadCoeffs& c, double freq, double sampleRate);

struct ZtResponsePoint {
    double freq = 0;
    double db = 0;
};
// `points` frequencies spaced evenly on a log axis from fLow to fHigh (both included) with their
// magnitude. Empty when the range or the sample rate cannot be used or fewer than 2 points are asked.
std::vector<ZtResponsePoint> ZtBiquadResponse(const ZtBiquadCoeffs& c, double sampleRate, double fLow, double fHigh,
                                              int points);

// Where a frequency lies on a log axis from fLow to fHigh drawn `width` pixels wide (clamped to it).
double ZtLogAxisX(double freq, double fLow, double fHigh, double width);

// The band-pass section with 0 dB at its centre frequency f0 for the quality q at the sample rate;
// f0 is kept inside (0, Nyquist) and q above 0. A pass-through section when the rate is not positive.
ZtBiquadCoeffs ZtDesignBandPass(double f0, double q, double sampleRate);
