#include "ztapp/automation/automationtext.h"

namespace {

// Length of the well-formed UTF-8 sequence that starts at s[i], 0 when the byte there starts none.
std::size_t SequenceLength(std::string_view s, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80)
        return 1;
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF;   // the range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        if (b0 == 0xE0)
            lo = 0xA0;   // overlong
        if (b0 == 0xED)
            hi = 0x9F;   // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        if (b0 == 0xF0)
            lo = 0x90;   // overlong
        if (b0 == 0xF4)
            hi = 0x8F;   // past U+10FFFF
    } else {
        return 0;
    }
    if (i + n > s.size() || byte(i + 1) < lo || byte(i + 1) > hi)
        return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    return n;
}

}  // namespace

std::string ZtValidUtf8(std::string_view s)
{
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t start = i;
        for (std::size_t n; i < s.size() && (n = SequenceLength(s, i)) != 0;)
            i += n;
        if (start == 0 && i == s.size())
            return std::string(s);
        out.append(s.substr(start, i - start));
        if (i < s.size()) {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}
