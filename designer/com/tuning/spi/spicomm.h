// The SPI transport: tuning messages over a USB-to-SPI bridge, each preceded by the sync word,
// chip select on IO pin 5 around every transfer, words least significant byte first.
#pragma once

#include "com/tuning/common/zttuningimpl.h"
#include "sim/i2cbrdg/i2cbrdg.h"

#include <cstdint>

class CSPIComm : public CTuningComm {
public:
    ~CSPIComm() override { Close(); }
    bool IsOpen() override { return m_hDevice != U2C_INVALID_HANDLE; }
    bool IsError() override { return false; }
    ULONG Open(ULONG port) override;
    void Close() override;
    bool Read(ULONG* words, ULONG* err, ULONG* count) override;
    bool Write(const ULONG* words, ULONG length, ULONG* bytesWritten, ULONG* err) override;
    void SetMaxLength(ULONG words) { m_maxWords = words; }
    // The bridge went away or stopped answering under the open link (it was shut).
    bool IsLost() const { return m_lost; }
    // The clock a read's deadline is measured on, in milliseconds (the steady clock unless a
    // test holds its own).
    using Clock = std::uint64_t (*)();
    void SetClock(Clock clock) { m_clock = clock; }
    // The clock of every link that holds none of its own (null: the steady clock). Tests that load
    // the library as the program does hold it through ZtTuningSetClock.
    static void SetDefaultClock(Clock clock);

private:
    // One chip-select cycle each; 0 or the tuning error code of a failed bridge call.
    ULONG mSpiWrite(const ULONG* words, ULONG n);
    ULONG mSpiRead(unsigned char* bytes, ULONG n);
    ULONG mTransferError(U2C_RESULT r);

    U2C_HANDLE m_hDevice = U2C_INVALID_HANDLE;
    bool m_lost = false;
    Clock m_clock = nullptr;
    ULONG m_maxWords = 32;
    std::vector<unsigned char> m_tx;   // bytes of the request on the wire
};

class CZTTuningSPI : public CZTTuningImpl {
public:
    CZTTuningSPI() : CZTTuningImpl(new CSPIComm) {}
    HRESULT ReadBlock(ULONG address, ULONG count, CTBuffer* buffer, ULONG* err) override;
    HRESULT SetMode(ULONG toolMode, ULONG maxWords, ULONG byteAddressed, ULONG* err) override;
    // Whether a bridge device answers, on a connection of its own (any thread).
    static bool mProbeBridge();
};
