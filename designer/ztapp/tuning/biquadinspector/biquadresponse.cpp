/*
 * Converts a second-order filter between its stored half-scale form and working coefficients,
 * designs a band-pass section and computes the curve to draw. A design passes through the store
 * conversion on its way out and is doubled again on reading. The curve evaluates the transfer
 * function once per frequency, on the same logarithmic spacing the axis mapping uses. Nothing here
 * keeps state, so calls may come in any order.
 */
#include "ztapp/tuning/biquadinspector/biquadresponse.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

ZtBiquadCoeffs ZtBiquadFromStored(const std::vector<double>& stored)
{
    // The fallbacks are working values, not halves: an empty vector yields b0 = 1 and zeros, a
    // pass-through.
    auto at = [&](std::size_t i, double fallback) { return i < stored.size() ? 2.0 * stored[i] : fallback; };
    return {at(0, 1.0), at(1, 0.0), at(2, 0.0), at(3, 0.0), at(4, 0.0)};
}

std::vector<double> ZtBiquadToStored(const ZtBiquadCoeffs& c)
{
    // The largest fract32 value lies just below 1.
    static constexpr double kMax = 2147483647.0 / 2147483648.0;
    // A coefficient of 2 halves to 1.0, is cut to kMax and reads back just under 2; -2 survives
    // exactly.
    auto half = [](double v) { return std::clamp(v / 2.0, -1.0, kMax); };
    return {half(c.b0), half(c.b1), half(c.b2), half(c.a1), half(c.a2)};
}

double ZtBiquadMagnitudeDb(const ZtBiquadCoeffs& c, double freq, double sampleRate)
{
    // The negated comparisons also reject NaN, which `sampleRate <= 0` would let through.
    if (!(sampleRate > 0) || !(freq >= 0) || !std::isfinite(freq) || !std::isfinite(sampleRate))
        return std::nan("");
    const double w = 2.0 * std::numbers::pi * freq / sampleRate;
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> num = c.b0 + c.b1 * z1 + c.b2 * z2;
    const std::complex<double> den = 1.0 + c.a1 * z1 + c.a2 * z2;
    const double n = std::abs(num), d = std::abs(den);
    if (d == 0)
        return -kZtResponseFloorDb;   // a pole on the unit circle: the top of the scale
    const double mag = n / d;
    // Catches a zero of the response before log10, and a NaN from the coefficients too.
    if (!(mag > 0))
        return kZtResponseFloorDb;
    return std::max(kZtResponseFloorDb, 20.0 * std::log10(mag));
}

std::vector<ZtResponsePoint> ZtBiquadResponse(const ZtBiquadCoeffs& c, double sampleRate, double fLow, double fHigh,
                                              int points)
{
    std::vector<ZtResponsePoint> out;
    if (points < 2 || !(fLow > 0) || !(fHigh > fLow) || !(sampleRate > 0) || !std::isfinite(fHigh))
        return out;
    out.reserve(static_cast<std::size_t>(points));
    const double span = std::log(fHigh / fLow);
    for (int i = 0; i < points; ++i) {
        // The last point takes fHigh itself, since exp(log()) may round slightly off it.
        const double f = i == points - 1 ? fHigh : fLow * std::exp(span * i / (points - 1));
        out.push_back({f, ZtBiquadMagnitudeDb(c, f, sampleRate)});
    }
    return out;
}

double ZtLogAxisX(double freq, double fLow, double fHigh, double width)
{
    if (!(fLow > 0) || !(fHigh > fLow) || !(freq > 0))
        return 0;
    const double t = std::log(freq / fLow) / std::log(fHigh / fLow);
    return std::clamp(t, 0.0, 1.0) * width;
}

ZtBiquadCoeffs ZtDesignBandPass(double f0, double q, double sampleRate)
{
    if (!(sampleRate > 0) || !std::isfinite(sampleRate))
        return {};
    const double nyquist = sampleRate / 2.0;
    // At 48000 Hz this keeps f0 within 0.24 to 23976 Hz, so sin(w0) and alpha stay positive.
    f0 = std::clamp(std::isfinite(f0) ? f0 : 1000.0, nyquist * 1e-5, nyquist * 0.999);
    q = std::max(std::isfinite(q) ? q : 0.707, 0.01);
    const double w0 = 2.0 * std::numbers::pi * f0 / sampleRate;
    const double alpha = std::sin(w0) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    // Dividing by a0 makes the leading denominator term the implicit 1. With f0 a quarter of the
    // rate and q 0.5, alpha is 1 and b0, b2 are 0.5, -0.5.
    return {alpha / a0, 0.0, -alpha / a0, -2.0 * std::cos(w0) / a0, (1.0 - alpha) / a0};
}
