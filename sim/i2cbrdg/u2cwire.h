// The little protocol between libi2cbrdg.so and a simulated target's SPI endpoint (Unix stream
// socket). Request: op, a, b, n (four little-endian 32-bit words), then n payload bytes. Reply:
// result (signed), n, then n payload bytes. One request, one reply, in order.
#pragma once

#include <cstdint>

namespace zt::u2cwire {

enum Op : std::uint32_t {
    kGetDeviceCount = 1,  // reply result: the number of devices
    kOpen = 2,            // a: device index
    kClose = 3,
    kSpiSetConfig = 4,    // a: clock polarity, b: clock phase
    kSpiSetFreq = 5,      // a: frequency code
    kSetIoDirection = 6,  // a: value, b: mask
    kIoWrite = 7,         // a: value, b: mask
    kSpiWrite = 8,        // payload: the bytes
    kSpiRead = 9,         // a: byte count; reply payload: the bytes
};

constexpr std::uint32_t kMaxPayload = 1u << 20;
constexpr const char* kSocketEnv = "ZT_SIM_SPI_SOCKET";

}  // namespace zt::u2cwire
