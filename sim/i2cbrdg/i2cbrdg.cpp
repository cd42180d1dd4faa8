// libi2cbrdg.so: the bridge calls, each sent to the SPI endpoint named by ZT_SIM_SPI_SOCKET.
// A device handle is the connected socket; a broken connection reports U2C_DEVICE_LOST.
#include "sim/i2cbrdg/i2cbrdg.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "sim/i2cbrdg/u2cwire.h"

namespace {

int Connect()
{
    const char* path = std::getenv(zt::u2cwire::kSocketEnv);
    if (!path || !*path) return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof addr.sun_path) return -1;
    std::strcpy(addr.sun_path, path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, const void* data, std::size_t n)
{
    const auto* p = static_cast<const unsigned char*>(data);
    while (n) {
        const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        p += k;
        n -= std::size_t(k);
    }
    return true;
}

bool RecvAll(int fd, void* data, std::size_t n)
{
    auto* p = static_cast<unsigned char*>(data);
    while (n) {
        const ssize_t k = ::recv(fd, p, n, 0);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        p += k;
        n -= std::size_t(k);
    }
    return true;
}

void Put32(unsigned char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint32_t Get32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// One call: returns false when the connection failed; else *result and `in` (reply payload).
bool Call(int fd, std::uint32_t op, std::uint32_t a, std::uint32_t b, const unsigned char* out, std::uint32_t outLen,
          std::int32_t* result, unsigned char* in, std::uint32_t inLen)
{
    if (fd < 0) return false;
    unsigned char head[16];
    Put32(head, op);
    Put32(head + 4, a);
    Put32(head + 8, b);
    Put32(head + 12, outLen);
    if (!SendAll(fd, head, 16) || (outLen && !SendAll(fd, out, outLen))) return false;
    unsigned char rh[8];
    if (!RecvAll(fd, rh, 8)) return false;
    *result = static_cast<std::int32_t>(Get32(rh));
    const std::uint32_t n = Get32(rh + 4);
    if (n > zt::u2cwire::kMaxPayload) return false;
    if (n == 0) return true;
    if (n != inLen || !in) {
        std::vector<unsigned char> sink(n);  // keep the stream in step, then report the mismatch
        RecvAll(fd, sink.data(), n);
        return false;
    }
    return RecvAll(fd, in, n);
}

U2C_RESULT Simple(U2C_HANDLE h, std::uint32_t op, std::uint32_t a, std::uint32_t b)
{
    std::int32_t r = 0;
    if (h < 0 || !Call(static_cast<int>(h), op, a, b, nullptr, 0, &r, nullptr, 0)) return U2C_DEVICE_LOST;
    return r;
}

}  // namespace

extern "C" {

unsigned U2C_GetDeviceCount(void)
{
    const int fd = Connect();
    std::int32_t r = 0;
    const bool ok = Call(fd, zt::u2cwire::kGetDeviceCount, 0, 0, nullptr, 0, &r, nullptr, 0);
    if (fd >= 0) ::close(fd);
    return ok && r > 0 ? static_cast<unsigned>(r) : 0;
}

U2C_HANDLE U2C_OpenDevice(unsigned index)
{
    const int fd = Connect();
    if (fd < 0) return U2C_INVALID_HANDLE;
    std::int32_t r = -1;
    if (!Call(fd, zt::u2cwire::kOpen, index, 0, nullptr, 0, &r, nullptr, 0) || r != U2C_SUCCESS) {
        ::close(fd);
        return U2C_INVALID_HANDLE;
    }
    return fd;
}

U2C_RESULT U2C_CloseDevice(U2C_HANDLE device)
{
    if (device < 0) return U2C_BAD_PARAMETER;
    const U2C_RESULT r = Simple(device, zt::u2cwire::kClose, 0, 0);
    ::close(static_cast<int>(device));
    return r;
}

U2C_RESULT U2C_SpiSetConfig(U2C_HANDLE device, unsigned char clockPolarity, unsigned char clockPhase)
{
    return Simple(device, zt::u2cwire::kSpiSetConfig, clockPolarity, clockPhase);
}

U2C_RESULT U2C_SpiSetFreq(U2C_HANDLE device, unsigned char frequency)
{
    return Simple(device, zt::u2cwire::kSpiSetFreq, frequency, 0);
}

U2C_RESULT U2C_SetIoDirection(U2C_HANDLE device, std::uint32_t value, std::uint32_t mask)
{
    return Simple(device, zt::u2cwire::kSetIoDirection, value, mask);
}

U2C_RESULT U2C_IoWrite(U2C_HANDLE device, std::uint32_t value, std::uint32_t mask)
{
    return Simple(device, zt::u2cwire::kIoWrite, value, mask);
}

U2C_RESULT U2C_SpiWrite(U2C_HANDLE device, const unsigned char* bytes, std::uint32_t count)
{
    if (device < 0) return U2C_DEVICE_LOST;
    if ((!bytes && count) || count > zt::u2cwire::kMaxPayload) return U2C_BAD_PARAMETER;
    std::int32_t r = 0;
    if (!Call(static_cast<int>(device), zt::u2cwire::kSpiWrite, 0, 0, bytes, count, &r, nullptr, 0))
        return U2C_DEVICE_LOST;
    return r;
}

U2C_RESULT U2C_SpiRead(U2C_HANDLE device, unsigned char* bytes, std::uint32_t count)
{
    if (device < 0) return U2C_DEVICE_LOST;
    if ((!bytes && count) || count > zt::u2cwire::kMaxPayload) return U2C_BAD_PARAMETER;
    std::int32_t r = 0;
    if (!Call(static_cast<int>(device), zt::u2cwire::kSpiRead, count, 0, nullptr, 0, &r, bytes, count))
        return U2C_DEVICE_LOST;
    return r;
}

}  // extern "C"
