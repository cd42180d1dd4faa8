/*
 * Converts between the texts shown in dialog controls and the values behind them. The save
 * functions parse an edit field into a number. The load and display functions format a number with
 * a format text that IsSingleConversion must accept first, and otherwise fall back to a default,
 * because a mismatched conversion would make printf read an argument that was not passed. The rest
 * parses colours and control types, breaks labels into lines using a caller's width measure, snaps
 * values to a step and forwards message pumping.
 */
#include "ztapp/definitions/util/dlgfunctions.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/services/frameservices.h"
#include "platform/services/strutil.h"
#include "ztapp/definitions/util/ztutility.h"

namespace {

constexpr std::size_t kEditTextMax = 400;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// atoi's reading without its undefined overflow: clamped to the int range.
int AtoiClamped(const char* p)
{
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long v = 0;
    // The cap of INT_MAX + 1 keeps v * 10 far inside long long and still lets -2147483648 through;
    // the positive side loses the extra one in the return.
    for (; IsDigit(*p); ++p)
        v = std::min<long long>(v * 10 + (*p - '0'), static_cast<long long>(INT_MAX) + 1);
    if (negative)
        v = -v;
    return static_cast<int>(std::min<long long>(v, INT_MAX));
}

// Widths and precisions beyond what a control can show are refused: "%200000000d" would build a
// 200 MB text.
constexpr int kFormatFieldMax = 64;

// Reads the digits at p (advancing it); false when their number exceeds kFormatFieldMax.
bool ReadFormatField(const char*& p)
{
    int v = 0;
    for (; IsDigit(*p); ++p) {
        v = v * 10 + (*p - '0');
        if (v > kFormatFieldMax)
            return false;
    }
    return true;
}

// True when format holds literal text and exactly one conversion whose character is in kinds
// ("%%" allowed; flags, width and precision as digits of at most kFormatFieldMax; an "l" only when
// allowLong).
bool IsSingleConversion(const char* format, const char* kinds, bool allowLong)
{
    if (!format)
        return false;
    int conversions = 0;
    for (const char* p = format; *p; ++p) {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        // strchr also finds the terminator, so *p must be tested first or the scan would run past
        // the end.
        while (*p && std::strchr("-+ #0", *p))
            ++p;
        if (!ReadFormatField(p))
            return false;
        if (*p == '.') {
            ++p;
            if (!ReadFormatField(p))
                return false;
        }
        if (allowLong && *p == 'l')
            ++p;
        // Refuses a lone % at the end, and a * width, which would take another argument. With the
        // floating kinds "%5.2f mm" passes, "%s" stops here and "%f/%f" fails at the count of two.
        if (!*p || !std::strchr(kinds, *p))
            return false;
        ++conversions;
    }
    return conversions == 1;
}

int LineCount(const std::string& s)
{
    int n = 0;
    for (char c : s)
        n += c == '\n';
    return n;
}

}  // namespace

COLORREF ParseRGB(const char* text)
{
    if (!text)
        return 0xFFFFFF;
    const char* c1 = std::strchr(text, ',');
    const char* c2 = c1 ? std::strchr(c1 + 1, ',') : nullptr;
    if (!c1 || !c2)
        return 0xFFFFFF;
    // A part ends at its comma because AtoiClamped stops at the first non-digit, and only its low
    // byte is kept, so 256 becomes 0. "255,128,0" gives 255 + 128 * 256 = 33023, with the first
    // number in the lowest byte.
    auto part = [](const char* p) { return static_cast<COLORREF>(static_cast<unsigned>(AtoiClamped(p)) & 0xFFu); };
    return part(text) | (part(c1 + 1) << 8) | (part(c2 + 1) << 16);
}

std::string FitLabelText(const char* label, const char* units, int clientWidth, const TextWidthFn& width)
{
    static const std::string kEllipsis = "\xE2\x80\xA6";
    std::string text = label ? std::string(label).substr(0, 255) : std::string();
    auto fits = [&](const std::string& t) {
        std::size_t start = 0;
        for (;;) {
            std::size_t nl = t.find('\n', start);
            if (width(t.substr(start, nl == std::string::npos ? std::string::npos : nl - start)) > clientWidth)
                return false;
            if (nl == std::string::npos)
                return true;
            start = nl + 1;
        }
    };
    bool broken = false;
    if (!text.empty() && !fits(text)) {
        // Goes from the end towards the start, so the first break that fits leaves the longest
        // possible first line.
        for (std::size_t p = text.size() - 1; p >= 1 && !broken; --p) {
            if (text[p - 1] == '\n')
                break;
            char c = text[p];
            // Also in front of an array element's index: "weights" over "[0]".
            if (!((c >= 'A' && c <= 'Z') || c == '.' || c == '_' || c == '['))
                continue;
            std::size_t at = p;
            // Keeps a figure with its unit: in "Gain3dB" the B is at index 6, the break moves back
            // to the 3 at index 4, and the result is "Gain" over "3dB".
            if (c == 'B' && p >= 2 && text[p - 1] == 'd' && IsDigit(text[p - 2])) {
                at = p - 2;
                while (at > 0 && IsDigit(text[at - 1]))
                    --at;
            }
            if (fits(text.substr(0, at))) {
                text.insert(at, 1, '\n');
                broken = true;
            }
        }
        // No break between the parts of a name fits: each line too wide stays whole but cut at its end,
        // marked with an ellipsis (the label's tip gives it whole); a break inside a word reads as two names.
        if (!broken) {
            auto cutToFit = [&](std::string line) {
                if (width(line) <= clientWidth)
                    return line;
                while (!line.empty()) {
                    line.pop_back();
                    while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80)
                        line.pop_back();   // never half a character
                    // The ellipsis counts towards the width. If it is too wide even alone, the
                    // line ends up as just the ellipsis.
                    if (width(line + kEllipsis) <= clientWidth)
                        break;
                }
                return line + kEllipsis;
            };
            std::string cut;
            for (std::size_t start = 0;;) {
                const std::size_t nl = text.find('\n', start);
                cut += cutToFit(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
                if (nl == std::string::npos)
                    break;
                cut += '\n';
                start = nl + 1;
            }
            text = cut;
        }
    }
    // A label without a new break moves down a line, so "Gain" becomes an empty line over "Gain".
    if (!broken)
        text.insert(0, 1, '\n');
    if (units) {
        // Units get a line of their own unless the text already has two line feeds: "\nA\nB" with
        // mm is cut at the second one and becomes "\nA... (mm)".
        if (LineCount(text) >= 2) {
            std::size_t second = text.find('\n', text.find('\n') + 1);
            text = text.substr(0, second) + "... (" + units + ")";
        } else {
            text += std::string("\n(") + units + ")";
        }
    }
    return text;
}

int DecimalsForFiveDigits(double value)
{
    double magnitude = std::fabs(value);
    int decimals = 5;
    // Takes one decimal off for each power of ten, from 1 up, that the magnitude exceeds: 12.5
    // exceeds 1 and 10 and gives 3, as in 12.500. Well above 100000 the result is negative, so
    // 250000 gives -1. The isfinite test ends the loop for an infinite value; NaN gives 5.
    for (double limit = 1.0; magnitude > limit && std::isfinite(limit); limit *= 10.0)
        --decimals;
    return decimals;
}

std::optional<double> ParseDoubleEditText(const std::string& text)
{
    std::string t = text.substr(0, kEditTextMax);
    const char* b = t.c_str();
    char* end = nullptr;
    // strtod reads the longest number at the start, so "2.5mm" gives 2.5, and end == b means there
    // was none.
    double v = std::strtod(b, &end);
    // "nan", "inf" and numbers past the double range are no value a variable, a range or a file holds.
    if (end == b || !std::isfinite(v))
        return std::nullopt;
    return v;
}

bool DDX_DoubleSave(const std::string& text, double& value)
{
    std::optional<double> v = ParseDoubleEditText(text);
    if (!v) {
        AppMessageBoxId(AFX_IDP_PARSE_REAL, MB_OK);
        return false;
    }
    value = *v;
    return true;
}

std::string DDX_DoubleLoad(double value, int precision, const char* format)
{
    if (format && *format && IsSingleConversion(format, "eEfFgGaA", true)) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        return zt::StrPrintf(format, value);   // checked above: one double conversion
#pragma GCC diagnostic pop
    }
    // printf takes a negative precision as if none were given, which means six decimals.
    return zt::StrPrintf("%.*f", std::min(precision, kFormatFieldMax), value);
}

bool IsHexFormat(const char* format)
{
    const char* p = format ? std::strchr(format, '%') : nullptr;
    if (!p)
        return false;
    ++p;
    while (IsDigit(*p))
        ++p;
    if (*p == '.') {
        ++p;
        while (IsDigit(*p))
            ++p;
    }
    return *p == 'x' || *p == 'X';
}

int DDX_IntOrHexSave(const std::string& text, const char* format)
{
    std::string t = text.substr(0, kEditTextMax);
    // The prefix wins over a decimal format. With neither prefix nor hex format, text that does
    // not start with a number gives 0 and shows no message.
    bool prefixed = t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
    if (prefixed || IsHexFormat(format))
        return static_cast<int>(HexToInt(t.c_str()));
    return AtoiClamped(t.c_str());
}

std::string DDX_IntOrHexLoad(int value, const char* format)
{
    // An l is refused because value is passed as an int, which "%ld" would read as a long.
    if (format && *format && IsSingleConversion(format, "diuxXo", false)) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        return zt::StrPrintf(format, value);   // checked above: one int conversion
#pragma GCC diagnostic pop
    }
    return zt::StrPrintf("%d", value);
}

bool IsDisplayFormatFor(const char* format, bool floating)
{
    return format && *format &&
           (floating ? IsSingleConversion(format, "eEfFgGaA", true) : IsSingleConversion(format, "diuxXo", false));
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// defaultFormat is used unchecked, so it must itself hold exactly one double conversion.
std::string FormatDisplayDouble(const char* format, double value, const char* defaultFormat)
{
    // Checked: one double conversion, or the caller's own default.
    return zt::StrPrintf(IsDisplayFormatFor(format, true) ? format : defaultFormat, value);
}

std::string FormatDisplayInt(const char* format, int value, const char* defaultFormat)
{
    // Checked: one int conversion, or the caller's own default.
    return zt::StrPrintf(IsDisplayFormatFor(format, false) ? format : defaultFormat, value);
}
#pragma GCC diagnostic pop

std::string ParseCtrlType(const char* text, std::map<std::string, std::string>& attributes)
{
    if (!text)
        return std::string();
    // Null, or text without a colon, leaves attributes as they were; only the form with a colon
    // clears them.
    const char* colon = std::strchr(text, ':');
    if (!colon)
        return text;
    attributes.clear();
    std::string type(text, colon);
    const char* p = colon + 1;
    for (;;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        const char* end = p;
        while (*end && *end != ' ' && *end != '\t')
            ++end;
        std::string pair(p, end);
        std::size_t eq = pair.find('=');
        // Parsing ends at the first word without =, and the rest is ignored. "edit:Min=0 Units=mV"
        // gives edit with min = 0 and units = mV, the case of a units value being kept.
        if (pair.empty() || eq == std::string::npos)
            break;
        std::string key = pair.substr(0, eq), value = pair.substr(eq + 1);
        for (char& c : key)
            c = Lower(c);
        if (key != "units")
            for (char& c : value)
                c = Lower(c);
        attributes[key] = value;
        p = end;
    }
    return type;
}

double SnapToStep(double value, double step)
{
    // Written as a negation so that a NaN step is refused along with zero and negative ones.
    // Halves round upwards below: with step 1, 2.5 gives 3 and -2.5 gives -2.
    if (!(step > 0))
        return value;
    return step * std::floor(value / step + 0.5);
}

void PumpMessages()
{
    if (g_pFrameServices)
        g_pFrameServices->PumpMessages();
}
