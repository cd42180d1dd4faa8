// The simulated target's SPI side: a slave that takes sync-framed requests off the bus and queues
// its replies, and an endpoint that serves the bridge protocol of libi2cbrdg.so on a Unix socket.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/target/simtarget.h"

namespace zt::sim {

class SimSpiSlave {
public:
    explicit SimSpiSlave(SimTarget& target) : m_target(target) {}
    // One transfer from the host while chip select is low.
    void Receive(const std::uint8_t* mosi, std::size_t n);
    // Bytes the host clocks in; 0x00 while the target has nothing to say.
    void Transmit(std::uint8_t* miso, std::size_t n);
    void Reset();

private:
    void byteIn(std::uint8_t b);
    SimTarget& m_target;
    std::uint32_t m_shift = 0;   // last four bytes seen while hunting
    bool m_synced = false;
    std::vector<std::uint8_t> m_rx;
    std::deque<std::uint8_t> m_tx;
};

class SpiEndpoint {
public:
    SpiEndpoint(SimTarget& target, std::string socketPath);
    ~SpiEndpoint();
    SpiEndpoint(const SpiEndpoint&) = delete;
    SpiEndpoint& operator=(const SpiEndpoint&) = delete;

    bool Start(std::string* error);   // binds the socket and serves it on a thread of its own
    void Stop();
    const std::string& Path() const { return m_path; }

    // Bridge-level conditions for tests: no device present; the next n transfers fail; after n more
    // transfers the endpoint stalls mid-transfer (half of the next reply is sent, then nothing more
    // on that connection, which stays open; a new connection is served again).
    void SetDevicePresent(bool present) { m_present = present; }
    void FailTransfers(unsigned n) { m_failTransfers = n; }
    void StallAfter(unsigned transfers) { m_stallAfter = transfers + 1; }
    // Chip-select cycles seen so far and bytes written while chip select was high (should stay 0).
    unsigned SelectCycles() const { return m_selectCycles; }
    unsigned StrayBytes() const { return m_strayBytes; }

private:
    void serve();

    std::string m_path;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::mutex m_mutex;   // one client at a time drives the slave
    SimSpiSlave m_slave;
    bool m_selected = false;   // chip select low (serve thread only)
    std::atomic<bool> m_present{true};
    std::atomic<unsigned> m_failTransfers{0};
    std::atomic<unsigned> m_stallAfter{0};   // 0: never; else stall at the transfer that brings it to 1
    std::atomic<unsigned> m_selectCycles{0};
    std::atomic<unsigned> m_strayBytes{0};
};

}  // namespace zt::sim
