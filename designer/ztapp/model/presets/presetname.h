// The names a preset may be given: a preset is kept in "<name>.txt", and a file name holds at most 255
// bytes.
#pragma once

#include <cstddef>
#include <string>

constexpr std::size_t kMaxPresetNameLength = 251;

// Empty when a user or a script may give a preset this name (a C identifier whose file can exist);
// otherwise the reason, as the user is told it.
std::string PresetNameRefusal(const std::string& name);
