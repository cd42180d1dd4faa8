/*
 * Converts between array values and the text the array controls show and accept, without touching
 * any widget. ZtReadArrayTextAttributes turns the control's attributes into settings; the other
 * functions take such settings as plain arguments. An array can appear as one string, with one
 * character per element or several packed into each, or as separate numbers. Nothing is kept
 * between calls, and bad input leads to a clamped value, a shorter result, an empty optional or an
 * error line.
 */
#include "ztapp/tuning/inspectors/logic/arraytextlogic.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "platform/services/strutil.h"
#include "ztapp/definitions/util/dlgfunctions.h"
#include "ztapp/model/variables/modulevariable.h"
#include "ztapp/tuning/inspectors/logic/parammapping.h"

namespace {

// Being listed only spares a key the error line: several of these, such as the tick keys, are
// accepted but not read here.
const std::vector<const char*> kKnownKeys = {"format",    "units",    "mapping",    "ticks",  "useticks",
                                             "fixedticks", "tickmarks", "stepsize",  "control", "continuous",
                                             "height",    "compact",  "string",     "packed"};

const std::string* Find(const ZtAttributes& a, const char* key)
{
    auto it = a.find(key);
    return it == a.end() ? nullptr : &it->second;
}

int AtoI(const std::string& s)
{
    // Text without a leading number gives 0, and "12abc" gives 12. The clamp makes the result the
    // same whatever the size of long: "3000000000" becomes 2147483647.
    return static_cast<int>(std::clamp<long>(std::strtol(s.c_str(), nullptr, 10), INT_MIN, INT_MAX));
}

int BytesPerElement(int type, bool packed)
{
    if (!packed)
        return 1;
    return type == int16ArrayType ? 2 : 4;
}

std::vector<std::string> Split(const std::string& text, const char* separators)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        // Skipping a whole run of separators means that no piece is empty: "1,,2 " gives "1" and
        // "2". Callers rely on this when they read a piece's first character.
        i = text.find_first_not_of(separators, i);
        if (i == std::string::npos)
            break;
        std::size_t j = text.find_first_of(separators, i);
        out.push_back(text.substr(i, j == std::string::npos ? std::string::npos : j - i));
        i = j;
    }
    return out;
}

}  // namespace

ZtArrayTextSettings ZtReadArrayTextAttributes(const std::string& name, const std::string& typeWord, int type,
                                              const ZtAttributes& a, std::vector<std::string>* errors)
{
    auto error = [errors](std::string line) {
        if (errors)
            errors->push_back(std::move(line));
    };
    const std::string unknown = ZtUnknownKeys(a, kKnownKeys);
    if (!unknown.empty())
        error(zt::StrPrintf("%s: Unknown ctrlType attribute ", name.c_str()) + unknown);

    ZtArrayTextSettings s;
    // The type word only sets the default; a "string" attribute read below overrides it, also back
    // to 0.
    s.stringMode = zt::EqualsNoCase(typeWord, "string") ? 1 : 0;
    if (const std::string* v = Find(a, "format"))
        s.format = *v;
    if (const std::string* v = Find(a, "units"))
        s.units = *v;
    if (const std::string* v = Find(a, "string"))
        s.stringMode = AtoI(*v);
    // Has to come after "string", because packing is accepted only once string mode is settled.
    if (const std::string* v = Find(a, "packed")) {
        if (s.stringMode) {
            s.packed = AtoI(*v);
            if (s.packed && !IsIntArrayType(type)) {
                // Packing splits integers into bytes, so for a float array it is reported and
                // switched off again.
                error("'packed' only allowed with integer arrays");
                s.packed = 0;
            }
        } else {
            error("'packed' only allowed with 'string' arrays");
        }
    }
    if (const std::string* v = Find(a, "stepsize"))
        s.step = std::strtod(v->c_str(), nullptr);
    if (const std::string* v = Find(a, "height"))
        s.height = AtoI(*v);
    return s;
}

int ZtMaxTextLength(int type, int n, bool packed)
{
    // Multiplied in 64 bits: 600,000,000 elements of 4 characters would overflow an int, and the
    // result is held at INT_MAX.
    const long long chars = static_cast<long long>(std::max(n, 0)) * BytesPerElement(type, packed);
    return static_cast<int>(std::min<long long>(chars, INT_MAX));
}

std::string ZtArrayToText(const std::vector<int>& elements, int n, int type, bool packed)
{
    std::string out;
    const int per = BytesPerElement(type, packed);
    const int count = std::min<int>(n, static_cast<int>(elements.size()));
    for (int i = 0; i < count; ++i) {
        const auto word = static_cast<std::uint32_t>(elements[static_cast<std::size_t>(i)]);
        for (int b = 0; b < per; ++b) {
            // The low byte comes first: packed into 32 bits, 0x00434241 reads "ABC". Unpacked,
            // only the low byte counts, so 321 (0x141) shows as "A".
            const auto c = static_cast<char>((word >> (8 * b)) & 0xFF);
            // The first zero byte ends the text, even in the middle of an element; later elements
            // are not looked at.
            if (c == 0)
                return out;
            out.push_back(c);
        }
    }
    return out;
}

std::vector<int> ZtTextToArray(const std::string& text, int n, int type, bool packed)
{
    std::vector<int> out(static_cast<std::size_t>(std::max(n, 0)), 0);
    const int per = BytesPerElement(type, packed);
    // Text beyond this room is dropped, and no place is kept for a closing zero. "ABCDE" packed
    // into two 32-bit elements gives 0x44434241 and 0x45.
    const std::size_t room = out.size() * static_cast<std::size_t>(per);
    for (std::size_t k = 0; k < text.size() && k < room; ++k) {
        // Going through unsigned char keeps a byte such as 0xE9 at 233; a negative char would set
        // all the higher bits of the word.
        const auto byte = static_cast<std::uint32_t>(static_cast<unsigned char>(text[k]));
        auto& slot = out[k / static_cast<std::size_t>(per)];
        auto word = static_cast<std::uint32_t>(slot) | (byte << (8 * (k % static_cast<std::size_t>(per))));
        // A packed 16-bit element takes its sign from bit 15, as the stored type does: 0xFF41
        // becomes -191, not 65345.
        slot = per == 2 ? static_cast<std::int16_t>(word & 0xFFFF) : static_cast<int>(word);
    }
    return out;
}

int ZtValidateIntElement(int value, double step, bool clampToRange, int minimum, int maximum)
{
    int v = step > 0 ? ZtRoundHalfAway(SnapToStep(value, step)) : value;
    // The range has the last word: if snapping gives 100 and the maximum is 90, the result is 90,
    // off the step. The limits are put in order first, because std::clamp requires the lower one
    // first; 10 and 0 work as 0 to 10.
    if (clampToRange)
        v = std::clamp(v, std::min(minimum, maximum), std::max(minimum, maximum));
    return v;
}

double ZtValidateFloatElement(double value, double step, double minimum, double maximum)
{
    if (value < minimum)
        value = minimum;
    if (value > maximum)
        value = maximum;
    // Here the step comes after the limits, the reverse of the integer version.
    return step > 0 ? SnapToStep(value, step) : value;
}

int ZtCommitIntText(const std::string& text, bool stringMode, double step, int minimum, int maximum)
{
    // In string mode the field holds a character, so "7" gives its code 55 and an empty field
    // gives 0; otherwise "7" is the number 7. A character code is not held to the range below.
    int v = stringMode ? (text.empty() ? 0 : static_cast<unsigned char>(text[0])) : AtoI(text);
    if (step > 0)
        v = ZtRoundHalfAway(SnapToStep(v, step));
    if (!stringMode)
        v = std::clamp(v, std::min(minimum, maximum), std::max(minimum, maximum));
    return v;
}

std::optional<double> ZtCommitFloatText(const std::string& text, double minimum, double maximum)
{
    const std::optional<double> typed = ParseDoubleEditText(text);
    // Text that is no number gives no value at all, so the caller can tell it from a typed 0.
    if (!typed)
        return std::nullopt;
    double v = *typed;
    if (v < minimum)
        v = minimum;
    if (v > maximum)
        v = maximum;
    return v;
}

std::string ZtElementText(double value, bool integer, bool charMode, const std::string& format,
                          const char* defaultFormat)
{
    if (integer) {
        const int v = ZtRoundHalfAway(value);
        if (charMode) {
            const auto c = static_cast<char>(v & 0xFF);
            // Code 0 shows as an empty field, which ZtCommitIntText reads back as 0.
            return c ? std::string(1, c) : std::string();
        }
        return FormatDisplayInt(format.c_str(), v, defaultFormat);
    }
    return FormatDisplayDouble(format.c_str(), value, defaultFormat);
}

ZtArrayTextValues ZtParseArrayText(const std::string& text, int type, bool charCodes, double step)
{
    ZtArrayTextValues r;
    for (const std::string& t : Split(text, " ,;\r\n\t")) {
        double v;
        if (IsIntArrayType(type)) {
            // An integer piece cannot fail: one without digits counts as 0. With character codes
            // only its first character matters, so "AB C" gives 65 and 67.
            int i = charCodes ? static_cast<unsigned char>(t[0]) : AtoI(t);
            if (step > 0)
                i = ZtRoundHalfAway(SnapToStep(i, step));
            v = i;
        } else {
            const std::optional<double> typed = ParseDoubleEditText(t);
            if (!typed)
                break;   // the numbers before it are all the text holds
            v = *typed;
            if (step > 0)
                v = SnapToStep(v, step);
            // Checked after snapping, since it is the snapped value that has to fit the element
            // type. One that does not fit ends the list, like a piece that is no number.
            if (!ZtTypeHolds(type, v))
                break;
        }
        r.values.push_back(v);
    }
    r.found = static_cast<int>(r.values.size());
    return r;
}

// Unlike ZtParseArrayText this does not split at semicolons: "1;2" stays one piece.
std::vector<std::string> ZtSplitPastedText(const std::string& text) { return Split(text, "\r\n\t ,"); }

bool ZtInlineCharAllowed(unsigned code, bool stringMode)
{
    // Codes from 127 up pass in both modes and control codes are refused in both; only the
    // printable characters between depend on the mode.
    if (code >= 127)
        return true;
    if (code < 32)
        return false;
    if (stringMode)
        return true;
    static const std::string kNumber = "0123456789.+-eE";
    return kNumber.find(static_cast<char>(code)) != std::string::npos;
}

std::string ZtExtraValuesText(const std::string& name, int found, int n)
{
    // The last number is the surplus: 20 values for an array of 16 report 4 ignored. It makes
    // sense only when found is greater than n.
    return zt::StrPrintf("%s: %d values given, the array holds %d; the other %d were ignored", name.c_str(), found, n,
                         found - n);
}
