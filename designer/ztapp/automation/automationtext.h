// Text the automation object answers with may come from files in any encoding; the bus carries only
// UTF-8 strings and refuses a whole reply holding one that is not.
#pragma once

#include <string>
#include <string_view>

// The text with every byte that is not part of a well-formed UTF-8 sequence (stray continuation bytes,
// truncated or overlong sequences, surrogates, code points past U+10FFFF) replaced by U+FFFD. Text that
// is valid already comes back unchanged.
std::string ZtValidUtf8(std::string_view s);
