/*
 * Turns the attributes of a parameter control into settings and does the arithmetic between
 * values, widget positions and pixels. ZtReadParamAttributes settles the kind of widget, mapping
 * and step; ZtValueToPosition then gives the position that shows a value, and ZtReportedToValue
 * goes back from the mirrored position, after which ZtSnapAndClamp or ZtIntegerValue can bring the
 * result onto the step and into the range. The tick, knob and slider functions place marks, dot
 * and thumb along the same travel and read the mouse against it. The functions keep no state
 * between calls, and warnings go only to the list passed in.
 */
#include "ztapp/tuning/inspectors/logic/parammapping.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/services/strutil.h"
#include "ztapp/definitions/util/dlgfunctions.h"

namespace {

// The attribute reader hands this list to ZtUnknownKeys, so an attribute read below must be named
// here too.
const std::vector<const char*> kKnownKeys = {"format",     "units",     "mapping",  "ticks",   "useticks",
                                             "fixedticks", "tickmarks", "stepsize", "control", "continuous",
                                             "height",     "compact"};

// Null means the key is missing, which the callers tell apart from an empty value. The pointer
// leads into the map and lasts only as long as its entry.
const std::string* Find(const ZtAttributes& a, const char* key)
{
    auto it = a.find(key);
    return it == a.end() ? nullptr : &it->second;
}

// Text without a leading number gives 0 and "12px" gives 12, so bad text still meets the range
// checks: ticks=abc becomes 0 and is then raised to 2 with a warning. The clamp matters where long
// is wider than int.
int AtoI(const std::string& s) { return static_cast<int>(std::clamp<long>(std::strtol(s.c_str(), nullptr, 10), INT_MIN, INT_MAX)); }
double AtoF(const std::string& s) { return std::strtod(s.c_str(), nullptr); }

bool IEquals(const std::string& a, const char* b) { return zt::EqualsNoCase(a, b); }

double Trunc(double v) { return std::trunc(v); }

// Converting a double outside the int range is undefined in C++, so the value is clamped first.
// NaN needs its own test because it fails every comparison and would slip through the clamp.
int ToInt(double v)
{
    if (!(v == v))
        return 0;
    return static_cast<int>(std::clamp(v, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

// The comma-separated tick marks of a parameter control: each begins with a digit or "-".
void ReadTickMarks(const std::string& text, const std::string& name, std::vector<double>& out,
                   std::vector<std::string>* warnings)
{
    out.clear();
    const char* p = text.c_str();
    for (;;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        // Whatever stops the reading, the marks read so far are kept. Empty text and a trailing
        // comma end here as well: "1,2," gives 1 and 2 plus the warning, and ".5" is refused for
        // lacking a leading digit.
        if (!((*p >= '0' && *p <= '9') || *p == '-')) {
            if (warnings)
                warnings->push_back(zt::StrPrintf("%s: Non-digit in tickmark value, rest ignored", name.c_str()));
            return;
        }
        // Tested only once another entry has begun, so exactly 32 marks raise no warning.
        if (out.size() == kZtMaxTickMarks) {
            if (warnings)
                warnings->push_back(zt::StrPrintf("%s: Can't use more than 32 tickmarks, extra ignored", name.c_str()));
            return;
        }
        char* end = nullptr;
        out.push_back(std::strtod(p, &end));
        // The search for the comma drops whatever follows the number: "1 2,3" gives 1 and 3.
        p = std::strchr(end ? end : p, ',');
        if (!p)
            return;
        ++p;
    }
}

void Warn(std::vector<std::string>* w, std::string line)
{
    if (w)
        w->push_back(std::move(line));
}

}  // namespace

bool ZtLogMappingAllowed(double minimum, double maximum, bool integer)
{
    // For whole numbers the two floors agree, since 1 lies above both; the mapping functions below
    // can therefore pass false for integer controls too.
    const double floor = integer ? 0.0 : 1e-38;
    return minimum > floor && maximum > floor && std::isfinite(minimum) && std::isfinite(maximum);
}

// The order of the steps matters: the widget kind is settled after the general attributes so that
// a spin can overrule them, and "continuous" and "height" come last because they depend on the
// kind name and the kind chosen.
ZtParamSettings ZtReadParamAttributes(const ZtParamContext& ctx, const ZtAttributes& a, std::vector<std::string>* w)
{
    ZtParamSettings s;
    const char* name = ctx.name.c_str();

    const std::string unknown = ZtUnknownKeys(a, kKnownKeys);
    if (!unknown.empty())
        Warn(w, zt::StrPrintf("%s: Unknown ctrlType attribute ", name) + unknown);
    s.continuous = 1;

    const bool readAttributes = !ctx.arrayElement || !a.empty();
    if (readAttributes) {
        if (const std::string* v = Find(a, "format"))
            s.format = *v;
        if (const std::string* v = Find(a, "units"))
            s.units = *v;
        if (const std::string* v = Find(a, "mapping")) {
            // Only the exact word "log" changes the mapping; other words leave it linear without a
            // warning.
            if (*v == "log") {
                if (ZtLogMappingAllowed(ctx.minimum, ctx.maximum, ctx.integer))
                    s.mapping = 1;
                else
                    Warn(w, zt::StrPrintf("%s: Can't use 'mapping=log' if min <= 0, ignored", name));
            }
        }
        if (ctx.arrayElement) {
            if (const std::string* v = Find(a, "compact")) {
                s.compact = AtoI(*v);
                if (s.compact != 0 && s.compact != 1) {
                    Warn(w, zt::StrPrintf("%s: Can't use compact=%d, 1 assumed", name, s.compact));
                    s.compact = 1;
                }
            }
        }
        if (const std::string* v = Find(a, "ticks")) {
            s.ticks = AtoI(*v);
            if (s.ticks < 2) {
                Warn(w, zt::StrPrintf("%s: Can't use mticks < 2, clipped to 2", name));
                s.ticks = 2;
            } else if (s.ticks > 32) {
                Warn(w, zt::StrPrintf("%s: Can't use mticks > 32, clipped to 32", name));
                s.ticks = 32;
            }
        }
        if (const std::string* v = Find(a, "useticks")) {
            s.useticks = AtoI(*v);
            if (s.useticks < 0) {
                Warn(w, zt::StrPrintf("%s: Can't use useticks < 0, clipped to 0", name));
                s.useticks = 0;
            } else if (s.useticks > 2) {
                Warn(w, zt::StrPrintf("%s: Can't use useticks > 2, clipped to 2", name));
                s.useticks = 2;
            }
        }
        if (const std::string* v = Find(a, "fixedticks")) {
            s.fixedTicks = AtoI(*v);
            // A single mark cannot be spread evenly: ZtFixedKnobTicks divides the travel by the
            // count less one.
            if (s.fixedTicks == 1 || s.fixedTicks < 0) {
                Warn(w, zt::StrPrintf("%s: Can't use fixedticks=1 or <0, set to 0", name));
                s.fixedTicks = 0;
            } else if (s.fixedTicks > 32) {
                Warn(w, zt::StrPrintf("%s: Can't use fixedticks > 32, clipped to 32", name));
                s.fixedTicks = 32;
            }
        }
        if (const std::string* v = Find(a, "tickmarks"))
            ReadTickMarks(*v, ctx.name, s.tickMarks, w);
        if (!ctx.arrayElement && Find(a, "compact"))
            Warn(w, zt::StrPrintf("%s: Can't use compact unless an array", name));
        if (const std::string* v = Find(a, "stepsize"))
            s.step = AtoF(*v);
    }

    // The widget: the "control" attribute, else the kind name.
    const std::string* control = readAttributes ? Find(a, "control") : nullptr;
    // The attribute hides the kind name entirely: "sliderUp" together with control=slider keeps
    // continuous at 1. Its words must match in case, while kind names are compared without regard
    // to it.
    if (control) {
        if (*control == "slider")
            s.widgetKind = kZtSlider;
        else if (*control == "knob")
            s.widgetKind = kZtKnob;
        else if (ctx.integer && *control == "spin")
            s.widgetKind = kZtSpin;
        else {
            s.widgetKind = kZtSlider;
            Warn(w, zt::StrPrintf(ctx.integer ? "%s: Unknown name '%s' for control=slider|knob|spin, slider assumed"
                                              : "%s: Unknown name '%s' for control=slider|knob, slider assumed",
                                  name, control->c_str()));
        }
    } else {
        // A real control named "spin" becomes a slider silently here, whereas control=spin on a
        // real control draws a warning above.
        const std::string& k = ctx.kindName;
        if (k.empty() || IEquals(k, "slider"))
            s.widgetKind = kZtSlider;
        else if (IEquals(k, "sliderUp")) {
            s.widgetKind = kZtSlider;
            s.continuous = 0;
        } else if (IEquals(k, "spin"))
            s.widgetKind = ctx.integer ? kZtSpin : kZtSlider;
        else if (IEquals(k, "knob"))
            s.widgetKind = kZtKnob;
        else {
            s.widgetKind = kZtSlider;
            Warn(w, zt::StrPrintf("%s: Unknown name '%s' for ctrlType, slider assumed", name, k.c_str()));
        }
    }
    // Runs after the attributes are read, so a spin stays linear and without marks even with
    // mapping=log or useticks=2.
    if (s.widgetKind == kZtSpin) {
        s.useticks = 0;
        s.mapping = 0;
    }

    if (readAttributes) {
        // Read after the kind name so that continuous=1 can overrule the 0 set by "sliderUp".
        if (const std::string* v = Find(a, "continuous")) {
            const int c = AtoI(*v);
            if (c != 0 && c != 1) {
                Warn(w, zt::StrPrintf("%s: Can't use continuous=%d, 1 assumed", name, c));
                s.continuous = 1;
            } else {
                s.continuous = c;
            }
        }
        if (const std::string* v = Find(a, "height")) {
            s.height = AtoI(*v);
            if (s.widgetKind != kZtSlider) {
                Warn(w, zt::StrPrintf("%s: Can't use height=N when control!=slider, ignored", name));
                s.height = 0;
            } else if (s.height > 500) {
                Warn(w, zt::StrPrintf("%s: Can't use height > 500, clipped to 500", name));
                s.height = 500;
            }
        }
    }
    return s;
}

// The reported position runs backwards, 0 being the maximum. With p = 675, f is 0.75: a linear
// range 0..10 gives 7.5 and a logarithmic range 1..10000 gives 1000. A logarithmic request on a
// range that does not allow it falls back to linear.
double ZtReportedToValue(int p, double minimum, double maximum, bool logarithmic)
{
    const double R = kZtPositionRange;
    const double f = (R - p) / R;
    // The ends of the travel are the range's ends exactly (the logarithms would round them).
    if (p == 0)
        return maximum;
    if (p == kZtPositionRange)
        return minimum;
    if (logarithmic && ZtLogMappingAllowed(minimum, maximum, false))
        return std::exp(std::log(minimum) + (std::log(maximum) - std::log(minimum)) * f);
    return minimum + (R - p) * (maximum - minimum) / R;
}

int ZtValueToPosition(double value, double minimum, double maximum, bool logarithmic)
{
    const double R = kZtPositionRange;
    double q;
    if (logarithmic && ZtLogMappingAllowed(minimum, maximum, false)) {
        if (!(value > 0))
            return 0;
        q = (std::log(value) - std::log(minimum)) / (std::log(maximum) - std::log(minimum));
    } else {
        q = (value - minimum) / (maximum - minimum);
    }
    // An empty range divides by zero above, leaving NaN or infinity in q.
    if (!std::isfinite(q))
        return 0;
    // The truncation acts on the mirrored position, so a fractional position is rounded up: value
    // 1 in 0..7 lies at 385.7, d becomes 2314 and the result is 386.
    const double d = Trunc(R - R * q);
    return std::clamp(ToInt(R - d), 0, kZtPositionRange);
}

double ZtSnapAndClamp(double value, double step, double minimum, double maximum)
{
    // Snapping comes first so that the limits win: with a maximum of 1.25, a value snapped to 1.5
    // ends at 1.25, off the step but inside the range.
    value = SnapToStep(value, step);
    if (value < minimum)
        value = minimum;
    if (value > maximum)
        value = maximum;
    return value;
}

int ZtRoundHalfAway(double v)
{
    if (!(v == v))
        return 0;
    // Adding or taking 0.5 by sign makes 2.5 into 3 and -2.5 into -3.
    return ToInt(v >= 0 ? Trunc(v + 0.5) : Trunc(v - 0.5));
}

int ZtIntegerValue(double value, double step, int minimum, int maximum)
{
    // Clamped after rounding: a snapped 7.5 becomes 8, and with a maximum of 7 ends as 7.
    int v = ZtRoundHalfAway(SnapToStep(value, step));
    if (v < minimum)
        v = minimum;
    if (v > maximum)
        v = maximum;
    return v;
}

// Tries spacings of 1, 2 and 5 times a power of ten in rising order and takes the first that needs
// no more than the allowed number of marks. Marks are multiples of the spacing, so the range's
// ends need not carry one: -3..7 with 5 ticks fails at spacing 1 (11 marks) and gives -2, 0, 2, 4,
// 6 at spacing 2.
std::vector<double> ZtAutoTickValues(double minimum, double maximum, int ticks, double step)
{
    std::vector<double> out;
    if (!std::isfinite(minimum) || !std::isfinite(maximum))
        return out;
    static const double kMantissas[] = {1, 2, 5};
    for (int e = -35; e <= 40; ++e) {
        for (double m : kMantissas) {
            const double d = std::pow(10.0, e) * m;
            // Keeps marks from standing closer together than the step; a step of 0 or less rules
            // nothing out.
            if (d < step)
                continue;
            const double hi = std::floor(maximum / d) * d;
            const double lo = std::ceil(minimum / d) * d;
            const double k = (hi - lo) / d;
            // k should be whole but comes from floating-point division, so the half allows for its
            // error, here and in the count below.
            if (k + 1 <= ticks + 0.5) {
                const int n = ToInt(std::floor(k + 1.5));
                for (int i = 0; i < n; ++i)
                    out.push_back(lo + i * d);
                return out;
            }
        }
    }
    return out;
}

std::vector<int> ZtFixedKnobTicks(int n)
{
    std::vector<int> out;
    if (n < 2)
        return out;
    const double R = kZtPositionRange;
    // Seven marks stand 450 apart, from 0 to 2700; both ends are included.
    for (int j = 0; j < n; ++j)
        out.push_back(ToInt(Trunc(R / (n - 1) * j + 0.5)));
    return out;
}

double ZtTickFraction(double v, double minimum, double maximum, bool logarithmic)
{
    // The fraction is not clamped. A mark at or below 0 on a logarithmic range takes the linear
    // formula, as it has no logarithm.
    if (logarithmic && ZtLogMappingAllowed(minimum, maximum, false) && v > 0)
        return (std::log(v) - std::log(minimum)) / (std::log(maximum) - std::log(minimum));
    return (v - minimum) / (maximum - minimum);
}

int ZtSliderTickY(double q, int sliderTop, int sliderBottom, int th)
{
    const int h = sliderBottom - sliderTop;
    // The thumb's centre travels only h - th pixels. For a slider from 0 to 100 with a thumb of
    // 10, fraction 0 gives 94 and fraction 1 gives 4.
    return sliderBottom - th / 2 - ToInt(Trunc((h - th) * q + 0.5)) - 1;
}

int ZtKnobTickPosition(double q) { return ToInt(Trunc(q * kZtPositionRange + 0.5)); }

std::optional<int> ZtKnobPositionAt(int x, int y, int max)
{
    const int dx = 30 - x, dy = y - 30;
    if (dy == 0)
        return std::nullopt;
    // Measures the angle clockwise from straight down, less the 45 degrees at which the travel
    // starts. A point straight above the centre gives 135, half of the 270 degree travel.
    double g = std::atan2(static_cast<double>(dx), static_cast<double>(dy)) * 57.29577951471995 - 45.0;
    if (g < 0)
        g += 360.0;
    // The quarter below the knob belongs to no position: its left half goes to 0, its right half
    // and the point straight down to the maximum.
    if (g > 315.0)
        g = 0.0;
    else if (g > 270.0)
        g = 270.0;
    return ToInt(Trunc(max * g / 270.0));
}

ZtPoint2 ZtKnobDotAt(int position, int max)
{
    // The same travel in radians: 270 degrees, starting 45 past straight down. Position 0 puts the
    // dot at (15, 40) and the maximum at (40, 40).
    const double a = (max > 0 ? static_cast<double>(position) / max : 0.0) * 4.71238898 + 0.785398163;
    return {ToInt(Trunc(28 - 18 * std::sin(a))), ToInt(Trunc(28 + 18 * std::cos(a)))};
}

ZtLine ZtKnobTickLine(int t, int w)
{
    // The line is two pixels long before rounding, along the radius near the edge. For w = 60 and
    // t = 0 it runs from (12, 49) to (10, 51).
    const int r1 = w / 2 - 3, r2 = r1 + 2, c = w / 2;
    const double b = (t / 10.0 + 45.0) * 3.1415926535 / 180.0;
    auto at = [](int r, double f) { return ToInt(Trunc(r * f + 0.5)); };
    return {c + at(r1, -std::sin(b)), c + at(r1, std::cos(b)), c + at(r2, -std::sin(b)), c + at(r2, std::cos(b))};
}

int ZtSliderThumbTop(int position, int min, int max, int h, int th)
{
    if (max == min)
        return 0;
    // The maximum is at the top: with range 0..2700, h = 100 and th = 10, position 2700 gives 0,
    // 675 gives 68 and 0 gives 90.
    const double f = static_cast<double>(max - min - position) / (max - min);
    return ToInt(Trunc((h - th) * f + 0.5));
}

ZtSliderPress ZtSliderPressAt(int x, int y, int position, int min, int max, int h, int tw, int th)
{
    ZtSliderPress r;
    r.position = position;
    const int top = ZtSliderThumbTop(position, min, max, h, th);
    // Height is tested before x, so a press above or below the thumb pages wherever it falls
    // across the slider; x counts only level with the thumb. A page is a tenth of max, cut at the
    // ends: from 2600 up goes to 2700.
    if (y < top) {
        r.kind = -1;
        r.position = std::min(position + max / 10, max);
    } else if (y >= top + th) {
        r.kind = 1;
        r.position = std::max(position - max / 10, min);
    } else if (x >= 0 && x < tw) {
        r.kind = 0;
    }
    return r;
}

int ZtSliderDragPosition(int startPosition, int startY, int y, int min, int max, int h, int th)
{
    if (h - th <= 0)
        return startPosition;
    // Counted from where the drag began, so rounding does not add up over many moves. With 90
    // pixels of travel for 0..2700, three pixels up add 90.
    const double moved = static_cast<double>(startY - y) * (max - min) / (h - th) + 0.5;
    return std::clamp(startPosition + ToInt(Trunc(moved)), min, max);
}
