// Names that outside files give and the program turns into file names (a system's name, a layout's,
// a preset's, a file a module lists) are checked here, by one rule, before they join a folder.
#pragma once

#include <cstddef>
#include <string_view>

namespace zt {

// The longest file name the file systems we write to take, in bytes.
constexpr std::size_t kMaxFileNameBytes = 255;

// Why name cannot be one file name directly in a folder (so that name + a suffix of suffixBytes,
// such as ".zts", stays within the file-name limit); null when it can. A plain name is not empty,
// is not "." or "..", holds no "/", "\", NUL or other control character, and is UTF-8 text.
const char* PlainFileNameFault(std::string_view name, std::size_t suffixBytes = 0);

inline bool IsPlainFileName(std::string_view name, std::size_t suffixBytes = 0)
{
    return PlainFileNameFault(name, suffixBytes) == nullptr;
}

// Length of the UTF-8 sequence at text[i] (i < text.size()), 0 when none starts there (overlong
// forms, surrogates and code points above U+10FFFF are no UTF-8).
std::size_t Utf8SequenceAt(std::string_view text, std::size_t i);

// Whether text is well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool IsUtf8Text(std::string_view text);

}  // namespace zt
