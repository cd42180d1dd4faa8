// libi2cbrdg.so: the bridge calls, each sent to the SPI endpoint named by ZT_SIM_SPI_SOCKET.
// A device handle is the connected socket; a broken connection, or an endpoint that does not
// answer a call within a second, reports U2C_DEVICE_LOST.
#include "sim/i2cbrdg/i2cbrdg.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "sim/i2cbrdg/u2cwire.h"

namespace {

// Every call must be answered within this time. A local endpoint answers in microseconds, the largest
// payload included; one that says nothing for a second has stalled, and a tuning call must not wait
// for it for ever (the transport's own deadline only runs between transfers).
constexpr int kCallTimeoutMs = 1000;

class Deadline {
public:
    Deadline() : m_at(std::chrono::steady_clock::now() + std::chrono::milliseconds(kCallTimeoutMs)) {}
    int RemainingMs() const
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_at - std::chrono::steady_clock::now());
        return left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }

private:
    std::chrono::steady_clock::time_point m_at;
};

bool WaitFor(int fd, short events, const Deadline& deadline)
{
    for (;;) {
        const int ms = deadline.RemainingMs();
        if (ms <= 0) return false;
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, ms);
        if (r < 0 && errno == EINTR) continue;
        return r > 0;
    }
}

int Connect()
{
    const char* path = std::getenv(zt::u2cwire::kSocketEnv);
    if (!path || !*path) return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof addr.sun_path) return -1;
    std::strcpy(addr.sun_path, path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    // An endpoint whose queue of new connections is full refuses for now (EAGAIN): try again
    // until the deadline rather than block.
    const Deadline deadline;
    for (;;) {
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
        if (errno == EINTR) continue;
        if (errno != EAGAIN || deadline.RemainingMs() == 0) break;
        ::usleep(2000);
    }
    ::close(fd);
    return -1;
}

bool SendAll(int fd, const void* data, std::size_t n, const Deadline& deadline)
{
    const auto* p = static_cast<const unsigned char*>(data);
    while (n) {
        const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitFor(fd, POLLOUT, deadline)) return false;
            continue;
        }
        if (k <= 0) return false;
        p += k;
        n -= std::size_t(k);
    }
    return true;
}

bool RecvAll(int fd, void* data, std::size_t n, const Deadline& deadline)
{
    auto* p = static_cast<unsigned char*>(data);
    while (n) {
        const ssize_t k = ::recv(fd, p, n, MSG_DONTWAIT);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitFor(fd, POLLIN, deadline)) return false;
            continue;
        }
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

// One call: returns false when the connection failed; else *result and `in` (reply payload). A
// call that fails part-way leaves the stream out of step (a late reply would be taken for the
// next one), so the connection is shut down: every later call on the handle fails at once.
bool Exchange(int fd, std::uint32_t op, std::uint32_t a, std::uint32_t b, const unsigned char* out,
              std::uint32_t outLen, std::int32_t* result, unsigned char* in, std::uint32_t inLen)
{
    const Deadline deadline;
    unsigned char head[16];
    Put32(head, op);
    Put32(head + 4, a);
    Put32(head + 8, b);
    Put32(head + 12, outLen);
    if (!SendAll(fd, head, 16, deadline) || (outLen && !SendAll(fd, out, outLen, deadline))) return false;
    unsigned char rh[8];
    if (!RecvAll(fd, rh, 8, deadline)) return false;
    *result = static_cast<std::int32_t>(Get32(rh));
    const std::uint32_t n = Get32(rh + 4);
    if (n > zt::u2cwire::kMaxPayload) return false;
    if (n == 0) return true;
    if (n != inLen || !in) {
        std::vector<unsigned char> sink(n);  // take the reply off the stream, then report the mismatch
        RecvAll(fd, sink.data(), n, deadline);
        return false;
    }
    return RecvAll(fd, in, n, deadline);
}

bool Call(int fd, std::uint32_t op, std::uint32_t a, std::uint32_t b, const unsigned char* out, std::uint32_t outLen,
          std::int32_t* result, unsigned char* in, std::uint32_t inLen)
{
    if (fd < 0) return false;
    if (Exchange(fd, op, a, b, out, outLen, result, in, inLen)) return true;
    ::shutdown(fd, SHUT_RDWR);
    return false;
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
