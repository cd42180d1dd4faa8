// SPI slave of the simulated target and the bridge endpoint on a Unix socket.
#include "sim/target/simspi.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "sim/i2cbrdg/u2cwire.h"

namespace zt::sim {

// ---- slave -----------------------------------------------------------------------------------

void SimSpiSlave::Reset()
{
    // Drops a half-received request as well as an unread reply; the target behind the slave keeps
    // its state.
    m_shift = 0;
    m_synced = false;
    m_rx.clear();
    m_tx.clear();
}

// Framing state lives in the members, so a request may be split over several calls, or one call
// may carry the end of one request and the start of the next.
void SimSpiSlave::Receive(const std::uint8_t* mosi, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) byteIn(mosi[i]);
}

// Hunts for the sync word, then collects bytes up to the length given in the header and has the
// request answered on the spot. The reply is in m_tx before this returns, so the next Transmit
// finds it.
void SimSpiSlave::byteIn(std::uint8_t b)
{
    if (!m_synced) {
        // New bytes enter at the top and move down, so the match comes when the sync word arrives
        // low byte first: EF, BE, AD, DE. Testing after each byte finds it at any offset.
        m_shift = (m_shift >> 8) | (std::uint32_t(b) << 24);
        if (m_shift == 0xDEADBEEFu) {
            m_synced = true;
            m_rx.clear();
            m_tx.clear();   // a new request drops whatever of the last reply was not read
        }
        return;
    }
    m_rx.push_back(b);
    // The header can be read as soon as four bytes are there; after that the length is tested once
    // a word.
    if (m_rx.size() % 4 != 0) return;
    auto word = [&](std::size_t i) {
        return std::uint32_t(m_rx[4 * i]) | std::uint32_t(m_rx[4 * i + 1]) << 8 | std::uint32_t(m_rx[4 * i + 2]) << 16 |
               std::uint32_t(m_rx[4 * i + 3]) << 24;
    };
    // The length in bits 16 to 29 counts the header and the checksum too, hence the minimum of 2.
    // A header of 0x00050003 means five words, complete at 20 bytes.
    const std::uint32_t len = (word(0) >> 16) & 0x3FFF;
    if (len < 2) {  // not a message: hunt again
        // The bytes in m_rx may stay, as the next sync word clears them.
        m_synced = false;
        m_shift = 0;
        return;
    }
    if (m_rx.size() < std::size_t(len) * 4) return;
    std::vector<std::uint32_t> req(len);
    for (std::uint32_t i = 0; i < len; ++i) req[i] = word(i);
    // Back to hunting before the target is asked, with m_shift emptied so that older bytes cannot
    // form part of the next sync word.
    m_synced = false;
    m_shift = 0;
    m_rx.clear();
    const std::vector<std::uint32_t> reply = m_target.Respond(req);
    // Taken before the test for an empty reply, so that no fault is carried over to a later
    // request.
    const SimTarget::PendingFault f = m_target.TakeTransportFault();
    if (reply.empty()) return;
    // On this transport a busy target shows as zero bytes ahead of the sync word: a delay of 8
    // makes the host clock in eight of them first.
    if (f.fault == Fault::Busy)
        for (unsigned i = 0; i < f.delay; ++i) m_tx.push_back(0);
    auto put = [&](std::uint32_t v) {
        for (int k = 0; k < 4; ++k) m_tx.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    };
    put(0xDEADBEEFu);
    for (std::uint32_t v : reply) put(v);
}

// Reading takes bytes off the queue, so a host may fetch a reply in pieces of any size.
void SimSpiSlave::Transmit(std::uint8_t* miso, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        if (m_tx.empty()) {
            miso[i] = 0;
        } else {
            miso[i] = m_tx.front();
            m_tx.pop_front();
        }
    }
}

// ---- endpoint --------------------------------------------------------------------------------

namespace {

// A stream socket may deliver fewer bytes than asked for, hence the loop. False means an error or
// the peer's end of stream, and part of the data may have been stored by then.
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

bool SendAll(int fd, const void* data, std::size_t n)
{
    const auto* p = static_cast<const unsigned char*>(data);
    while (n) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; the default SIGPIPE
        // would end the process.
        const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        p += k;
        n -= std::size_t(k);
    }
    return true;
}

std::uint32_t Get32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void Put32(unsigned char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

SpiEndpoint::SpiEndpoint(SimTarget& target, std::string socketPath)
    : m_path(std::move(socketPath)), m_slave(target)
{
}

// The thread must be joined before the members go: destroying a joinable std::thread terminates
// the program.
SpiEndpoint::~SpiEndpoint() { Stop(); }

bool SpiEndpoint::Start(std::string* error)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, because strcpy below also writes the terminating
    // zero.
    if (m_path.empty() || m_path.size() >= sizeof addr.sun_path) {
        if (error) *error = "SPI endpoint: socket path empty or too long";
        return false;
    }
    std::strcpy(addr.sun_path, m_path.c_str());
    ::unlink(m_path.c_str());
    // The unlink above is needed because bind fails on a path that exists, such as the socket file
    // of an earlier run.
    m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listen, 8) != 0 || ::pipe(m_wake) != 0) {
        // The message is built before Stop, whose system calls may change errno.
        if (error) *error = "SPI endpoint: cannot listen on " + m_path + ": " + std::strerror(errno);
        Stop();
        return false;
    }
    m_thread = std::thread([this] { serve(); });
    return true;
}

// Wakes serve() through the pipe, waits for it to end and only then closes the descriptors it
// polls. They are set back to -1, so a second call closes nothing twice and Start can follow.
void SpiEndpoint::Stop()
{
    if (m_wake[1] >= 0) {
        const char c = 'q';
        (void)!::write(m_wake[1], &c, 1);
    }
    if (m_thread.joinable()) m_thread.join();
    for (int* fd : {&m_listen, &m_wake[0], &m_wake[1]})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    if (!m_path.empty()) ::unlink(m_path.c_str());
}

// Serves clients one after another; the library keeps one connection per open device.
void SpiEndpoint::serve()
{
    std::vector<pollfd> fds;
    std::vector<int> clients;
    std::vector<int> stalled;   // connections that are read but never answered
    for (;;) {
        // Rebuilt each round in a fixed order: wake pipe, listener, then the connections from
        // index 2 on.
        fds.clear();
        fds.push_back({m_wake[0], POLLIN, 0});
        fds.push_back({m_listen, POLLIN, 0});
        for (int c : clients) fds.push_back({c, POLLIN, 0});
        for (int c : stalled) fds.push_back({c, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents) break;
        if (fds[1].revents & POLLIN) {
            const int c = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) clients.push_back(c);
        }
        // Walks the snapshot in fds, so clients and stalled may be changed inside the loop. A
        // connection accepted just above is first looked at in the next round.
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            const int c = fds[i].fd;
            // Input from a stalled connection is thrown away, and the connection is closed once
            // the peer has closed its end.
            if (std::find(stalled.begin(), stalled.end(), c) != stalled.end()) {
                unsigned char sink[4096];
                if (::recv(c, sink, sizeof sink, MSG_DONTWAIT) == 0) {
                    ::close(c);
                    std::erase(stalled, c);
                }
                continue;
            }
            unsigned char head[16];
            bool ok = RecvAll(c, head, 16);
            bool stall = false;
            if (ok) {
                std::lock_guard lock(m_mutex);
                const std::uint32_t op = Get32(head), a = Get32(head + 4), b = Get32(head + 8), n = Get32(head + 12);
                std::vector<unsigned char> in;
                // Checked before the buffer is sized, so a length off the wire cannot ask for more
                // than 1 MiB. The connection is closed without a reply.
                if (n > u2cwire::kMaxPayload) ok = false;
                else {
                    in.resize(n);
                    ok = n == 0 || RecvAll(c, in.data(), n);
                }
                std::int32_t result = 0;
                std::vector<unsigned char> out;
                if (ok) {
                    switch (op) {
                    case u2cwire::kGetDeviceCount: result = m_present ? 1 : 0; break;
                    case u2cwire::kOpen:
                        // 2 is U2C_DEVICE_LOST; the one device has index 0.
                        result = m_present && a == 0 ? 0 : 2;
                        // A bridge opened anew starts the bus afresh: whatever a client that went away
                        // (without closing) left half sent is dropped, the chip select released.
                        if (result == 0) {
                            m_slave.Reset();
                            m_selected = false;
                        }
                        break;
                    case u2cwire::kClose:
                        m_slave.Reset();
                        m_selected = false;
                        break;
                    case u2cwire::kSpiSetConfig:
                    case u2cwire::kSpiSetFreq:
                    case u2cwire::kSetIoDirection: break;
                    case u2cwire::kIoWrite:
                        // Bit 5 of the mask says that chip select is being written, and it is
                        // active low. A second write of low while selected does not count as
                        // another cycle.
                        if (b & 0x20) {
                            const bool low = (a & 0x20) == 0;
                            if (low && !m_selected) ++m_selectCycles;
                            m_selected = low;
                        }
                        break;
                    case u2cwire::kSpiWrite:
                    case u2cwire::kSpiRead:
                        // StallAfter(n) stores n + 1: after StallAfter(2) the counter runs 3, 2,
                        // 1, 0 and the third transfer stalls. At 0 the test is off again.
                        if (m_stallAfter > 0 && --m_stallAfter == 0) stall = true;
                        // A failed transfer does not reach the slave, so its framing and queued
                        // reply stay as they were, but it has already counted towards the stall.
                        if (m_failTransfers > 0) {
                            --m_failTransfers;
                            result = 3;
                            break;
                        }
                        if (op == u2cwire::kSpiWrite) {
                            if (m_selected) m_slave.Receive(in.data(), in.size());
                            else m_strayBytes += n;
                        } else if (a > u2cwire::kMaxPayload) {
                            result = 1;
                        } else {
                            out.resize(a, 0xFF);   // an unselected slave leaves the line high
                            if (m_selected) m_slave.Transmit(out.data(), out.size());
                        }
                        break;
                    default: result = 1; break;
                    }
                    std::vector<unsigned char> reply(8);
                    Put32(reply.data(), static_cast<std::uint32_t>(result));
                    Put32(reply.data() + 4, static_cast<std::uint32_t>(out.size()));
                    reply.insert(reply.end(), out.begin(), out.end());
                    // A write reply of 8 bytes is cut to 4: the host gets the result word and then
                    // waits for the length.
                    if (stall) reply.resize(reply.size() / 2);
                    ok = SendAll(c, reply.data(), reply.size());
                }
            }
            if (ok && stall) {
                std::erase(clients, c);
                stalled.push_back(c);
            } else if (!ok) {
                ::close(c);
                std::erase(clients, c);
            }
        }
    }
    // Reached on a wake-up or a failed poll. The listener and the pipe are left to Stop.
    for (int c : clients) ::close(c);
    for (int c : stalled) ::close(c);
}

}  // namespace zt::sim
