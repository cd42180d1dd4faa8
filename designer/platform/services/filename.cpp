/*
 * Checks names byte by byte against UTF-8 and file-name rules. Both whole-text walks advance by
 * the length Utf8SequenceAt returns and must stop at 0, or they would loop on one byte.
 */
#include "platform/services/filename.h"

namespace zt {

std::size_t Utf8SequenceAt(std::string_view text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b = byte(i);
    if (b < 0x80)
        return 1;
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF;   // the allowed range of the second byte
    // C0 and C1 are left out: they could only spell ASCII in two bytes, such as C0 AF for "/".
    if (b >= 0xC2 && b <= 0xDF)
        n = 2;
    else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0)
            lo = 0xA0;
        // ED A0 would begin U+D800, the first surrogate.
        if (b == 0xED)
            hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0)
            lo = 0x90;
        if (b == 0xF4)
            hi = 0x8F;
    } else
        return 0;
    // The length test comes first, so a cut-off sequence is not read past its end.
    if (i + n > text.size() || byte(i + 1) < lo || byte(i + 1) > hi)
        return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    return n;
}

bool IsUtf8Text(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = Utf8SequenceAt(text, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

const char* PlainFileNameFault(std::string_view name, std::size_t suffixBytes)
{
    if (name.empty())
        return "is empty";
    if (name == "." || name == "..")
        return "names a folder, not a file";
    // With a 4-byte suffix, 251 bytes pass and 252 fail.
    if (name.size() + suffixBytes > kMaxFileNameBytes)
        return "is too long for a file name";
    for (std::size_t i = 0; i < name.size();) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // Testing each sequence's first byte is enough, since the later ones are 0x80 or above.
        if (c == '/' || c == '\\')
            return "holds a folder separator";
        if (c < 0x20 || c == 0x7F)
            return "holds a control character";
        const std::size_t n = Utf8SequenceAt(name, i);
        if (n == 0)
            return "is not UTF-8 text";
        i += n;
    }
    return nullptr;
}

}  // namespace zt
