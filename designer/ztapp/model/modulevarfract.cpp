// Fixed-point forms of a variable's real values, clipped with one warning per clipped variable in a row.
#include <cmath>
#include <string>

#include "platform/services/outputwnd.h"
#include "platform/services/strutil.h"
#include "ztapp/model/modulevariable.h"

namespace {

// Turns a real between -1 and just under 1 into a 16- or 32-bit fixed-point integer by scaling it
// with 2^15 or 2^31 and truncating. Both public functions go through Convert, which clips what
// falls outside and reports it through WarnClip. The name kept here is shared by both widths and
// silences repeats until another variable clips.
std::string g_lastClipped;

void WarnClip(const std::string& name, double value, bool low, bool wide)
{
    if (name == g_lastClipped)
        return;
    g_lastClipped = name;
    if (!g_pOutputWnd)
        return;
    std::string text =
        low ? zt::StrPrintf("Warning: Render variable %s clipped to valid fixed point range. Value %f clipped to %f.",
                            name.c_str(), value, -1.0)
            : zt::StrPrintf("Warning: Render variable %s clipped to valid fixed point range. Value %f clipped to %.10f.",
                            name.c_str(), value, wide ? 0.9999999995343387 : 0.999969482421875);
    g_pOutputWnd->AddMessage(text, CRWStatusWnd::kWarning);
}

long long Convert(double value, const std::string& name, double scale, bool wide)
{
    long long hi = static_cast<long long>(scale) - 1, lo = -static_cast<long long>(scale);
    // Exactly 1.0 gives the top code, 32767 for 16 bits, without a warning, although 1.0 * 32768
    // lies past it.
    if (value == 1.0)
        return hi;
    double p = value * scale;
    // NaN would slip through both range tests below and reach the cast, so it is caught first.
    if (std::isnan(p))
        return 0;
    if (p < static_cast<double>(lo)) {
        WarnClip(name, value, true, wide);
        return lo;
    }
    if (p > static_cast<double>(hi)) {
        WarnClip(name, value, false, wide);
        return hi;
    }
    return static_cast<long long>(p);
}

}  // namespace

int VariableToFract16(double value, const std::string& name)
{
    return static_cast<int>(Convert(value, name, 32768.0, false));
}

int VariableToFract32(double value, const std::string& name)
{
    return static_cast<int>(Convert(value, name, 2147483648.0, true));
}
