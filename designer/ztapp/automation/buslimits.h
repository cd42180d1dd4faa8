// What one D-Bus message can carry. The sending library does not refuse more; the bus daemon drops
// the sender's connection instead (and with a server's connection its bus name), so both ends keep
// to these bounds before anything is sent.
#pragma once

#include <cstddef>

// One array: 64 MiB of its elements.
constexpr std::size_t kZtBusMaxArrayBytes = std::size_t(64) << 20;
// One message, header and every argument: 128 MiB.
constexpr std::size_t kZtBusMaxMessageBytes = std::size_t(128) << 20;
// Doubles in one array: 8,388,608.
constexpr std::size_t kZtBusMaxDoubles = kZtBusMaxArrayBytes / sizeof(double);
