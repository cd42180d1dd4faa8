/*
 * Turns attribute texts into meter settings, readings into shown values, shown values into pixels,
 * and typed rates into milliseconds. A reading is first converted by mapping, offset and step. The
 * bar and tick functions then work linearly between a minimum and a maximum, so their levels and
 * limits must be in shown units. No state is kept.
 */
#include "ztapp/tuning/inspectors/logic/meterlogic.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/services/strutil.h"
#include "ztapp/definitions/util/dlgfunctions.h"

namespace {

const std::string* Find(const ZtAttributes& a, const char* key)
{
    auto it = a.find(key);
    return it == a.end() ? nullptr : &it->second;
}

// Text without a number gives 0. The clamp matters where long is wider than int.
int AtoI(const std::string& s)
{
    return static_cast<int>(std::clamp<long>(std::strtol(s.c_str(), nullptr, 10), INT_MIN, INT_MAX));
}

int Trunc(double v)
{
    // Converting NaN or an out-of-range double to int is undefined in C++, so NaN becomes 0 and
    // the rest is clamped first.
    if (!(v == v))
        return 0;
    return static_cast<int>(std::clamp(std::trunc(v), static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

// Up to 8 comma-separated values, each beginning with a digit.
std::vector<double> ReadMeterTickMarks(const std::string& text)
{
    // Text after a number is skipped up to the next comma, and the first entry not starting with a
    // digit ends the list: "1, 5 dB, x, 9" gives 1 and 5. A sign or leading point ends it too.
    std::vector<double> out;
    const char* p = text.c_str();
    while (out.size() < 8) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!(*p >= '0' && *p <= '9'))
            break;
        char* end = nullptr;
        out.push_back(std::strtod(p, &end));
        p = std::strchr(end, ',');
        if (!p)
            break;
        ++p;
    }
    return out;
}

}  // namespace

ZtMeterSettings ZtReadMeterAttributes(const std::string& kindName, const ZtAttributes& attributes, bool peakHold)
{
    // Works on a copy so the decibel default can be added without changing the caller's map. A
    // single attribute of any sort, such as units, prevents that default.
    ZtAttributes a = attributes;
    if (!peakHold && a.empty() && zt::EqualsNoCase(kindName, "meter100db"))
        a["mapping"] = "db20";
    ZtMeterSettings s;
    if (const std::string* v = Find(a, "format"))
        s.format = *v;
    if (const std::string* v = Find(a, "units"))
        s.units = *v;
    if (const std::string* v = Find(a, "mapping"))
        s.mapping = *v == "db20" ? kZtMeterDb20 : *v == "undb20" ? kZtMeterUndb20 : kZtMeterLinear;
    if (const std::string* v = Find(a, "ticks"))
        s.ticks = std::clamp(AtoI(*v), 2, peakHold ? 8 : 32);
    if (const std::string* v = Find(a, "useticks"))
        s.useticks = std::clamp(AtoI(*v), 0, 2);
    if (const std::string* v = Find(a, "tickmarks"))
        s.tickMarks = ReadMeterTickMarks(*v);
    if (const std::string* v = Find(a, "stepsize"))
        s.step = std::strtod(v->c_str(), nullptr);
    if (const std::string* v = Find(a, "meteroffset"))
        s.offset = std::strtod(v->c_str(), nullptr);
    if (peakHold)
        if (const std::string* v = Find(a, "meterpeakoffset"))
            s.peakOffset = std::strtod(v->c_str(), nullptr);
    if (const std::string* v = Find(a, "height"))
        s.height = AtoI(*v);
    return s;
}

double ZtMeterShown(double x, int mapping, double offset, double step)
{
    if (std::isnan(x))
        return x;
    switch (mapping) {
    // The floor is returned before offset and step are applied. It meets the curve, as 20 *
    // log10(1e-6) is -120; a reading of 0.1 gives -20 before the offset.
    case kZtMeterDb20:
        if (std::fabs(x) <= 1e-6)
            return kZtMeterFloorDb;
        return SnapToStep(20.0 * std::log10(std::fabs(x)) + offset, step);
    case kZtMeterUndb20:
        return SnapToStep(std::pow(10.0, x / 20.0) + offset, step);
    default:
        return SnapToStep(x + offset, step);
    }
}

double ZtPeakHoldShown(double x, int mapping, double offset, double step, double minimum)
{
    if (std::isnan(x))
        return x;
    if (mapping == kZtMeterDb20 && std::fabs(x) <= 1e-6)
        return minimum;
    return ZtMeterShown(x, mapping, offset, step);
}

ZtBarSplit ZtSplitBar(double level, double minimum, double maximum, bool enabled, int height)
{
    const ZtBarSplit full{height, kZtMeterBitmapHeight}, none{0, 0};
    if (!enabled || level < minimum || std::isnan(level))
        return none;
    if (level > maximum)
        return full;
    // Reached when both limits equal the level, where the division below would be 0 / 0.
    if (!(maximum > minimum))
        return level >= maximum ? full : none;
    // With limits -60 and 0, level -30 and height 100, r is 0.5: 50 lit pixels and 47 of the 93
    // bitmap rows.
    const double r = (level - minimum) / (maximum - minimum);
    return {Trunc(height * r + 0.5), Trunc(kZtMeterBitmapHeight * r + 0.5)};
}

// The minimum lands on bottom - 1. v is not clamped, so a value outside the limits gives a y
// beyond the bar.
int ZtMeterTickY(double v, double minimum, double maximum, int bottom, int height)
{
    const double r = maximum > minimum ? (v - minimum) / (maximum - minimum) : 0.0;
    return bottom - Trunc(height * r + 0.5) - 1;
}

// A rate of 25 gives 40 ms; 0.001 is raised to 0.01 and gives 100000 ms.
int ZtMeterRateInterval(const std::string& text)
{
    double f = std::strtod(text.c_str(), nullptr);
    if (!(f > 0))
        return 0;
    f = std::max(f, 0.01);
    return Trunc(1000.0 / f + 0.5);
}

// Blanks and exponents are refused. Unlike the meter's rule, "0" does not stop polling but is
// raised to 0.01, giving 100000 ms.
std::optional<int> ZtMonitorRateInterval(const std::string& text)
{
    if (text.empty() || text.find_first_not_of("0123456789-.") != std::string::npos)
        return std::nullopt;
    const double f = std::strtod(text.c_str(), nullptr);
    if (!(f >= 0))
        return std::nullopt;
    return Trunc(1000.0 / std::max(f, 0.01) + 0.5);
}
