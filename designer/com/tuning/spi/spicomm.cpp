// SPI transport and the SPI library's tuning class.
#include "com/tuning/spi/spicomm.h"

#include <atomic>
#include <chrono>
#include <cstring>

namespace {

constexpr std::uint32_t kChipSelect = 0x20;   // IO pin 5

std::uint64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::atomic<CSPIComm::Clock> g_defaultClock{nullptr};

}  // namespace

void CSPIComm::SetDefaultClock(Clock clock) { g_defaultClock.store(clock); }

ULONG CSPIComm::mTransferError(U2C_RESULT r)
{
    // A bridge that went away closes the link (the next send reports 256); any other failed
    // transfer is the operation failing, never mistaken for a silent target.
    if (r == U2C_DEVICE_LOST) {
        // Close leaves m_lost alone and a successful Open clears it, so the loss stays visible
        // after the link is closed.
        Close();
        m_lost = true;
        return TUNING_ERR_CONNECT;
    }
    return TUNING_ERR_OP_FAILED;
}

ULONG CSPIComm::Open(ULONG /*port*/)
{
    if (IsOpen()) Close();
    if (U2C_GetDeviceCount() == 0) return TUNING_ERR_CONNECT;
    const U2C_HANDLE h = U2C_OpenDevice(0);
    if (h == U2C_INVALID_HANDLE) return TUNING_ERR_CONNECT;
    // Chip select is made an output and driven high, its idle level. The handle is stored only
    // after all four steps succeed, so a half-configured bridge never becomes m_hDevice; on
    // failure it is closed here.
    if (U2C_SpiSetConfig(h, 0, 0) != U2C_SUCCESS || U2C_SpiSetFreq(h, 0) != U2C_SUCCESS ||
        U2C_SetIoDirection(h, kChipSelect, kChipSelect) != U2C_SUCCESS ||
        U2C_IoWrite(h, kChipSelect, kChipSelect) != U2C_SUCCESS) {
        U2C_CloseDevice(h);
        return TUNING_ERR_CONNECT;
    }
    m_hDevice = h;
    m_lost = false;
    return 0;
}

void CSPIComm::Close()
{
    if (IsOpen()) {
        U2C_CloseDevice(m_hDevice);
        m_hDevice = U2C_INVALID_HANDLE;
    }
}

ULONG CSPIComm::mSpiWrite(const ULONG* words, ULONG n)
{
    m_tx.resize(std::size_t(n) * 4);
    // Least significant byte first: 0x12345678 goes out as 78 56 34 12, the order Read puts
    // together again.
    for (ULONG i = 0; i < n; ++i)
        for (int b = 0; b < 4; ++b) m_tx[4 * i + b] = static_cast<unsigned char>(words[i] >> (8 * b));
    U2C_RESULT r = U2C_IoWrite(m_hDevice, 0, kChipSelect);
    if (r == U2C_SUCCESS) r = U2C_SpiWrite(m_hDevice, m_tx.data(), 4 * n);
    // Raised even after a failed transfer, so the target is not left selected. It must come before
    // mTransferError, which may close the handle. The transfer's own error is reported ahead of
    // this one.
    const U2C_RESULT r2 = U2C_IoWrite(m_hDevice, kChipSelect, kChipSelect);
    if (r != U2C_SUCCESS) return mTransferError(r);
    if (r2 != U2C_SUCCESS) return mTransferError(r2);
    return 0;
}

ULONG CSPIComm::mSpiRead(unsigned char* bytes, ULONG n)
{
    U2C_RESULT r = U2C_IoWrite(m_hDevice, 0, kChipSelect);
    if (r == U2C_SUCCESS) r = U2C_SpiRead(m_hDevice, bytes, n);
    const U2C_RESULT r2 = U2C_IoWrite(m_hDevice, kChipSelect, kChipSelect);
    if (r != U2C_SUCCESS) return mTransferError(r);
    if (r2 != U2C_SUCCESS) return mTransferError(r2);
    return 0;
}

bool CSPIComm::Write(const ULONG* words, ULONG length, ULONG* bytesWritten, ULONG* err)
{
    *bytesWritten = 0;
    if (!IsOpen()) {
        *err = TUNING_ERR_CONNECT;
        return false;
    }
    if (length > m_maxWords) {
        *err = TUNING_ERR_MSG_TOO_LONG;
        return false;
    }
    // The sync word goes out in a chip-select frame of its own, after the length check, so a
    // message that is too long sends nothing at all.
    const ULONG sync = TUNING_SYNC_WORD;
    ULONG e = mSpiWrite(&sync, 1);
    if (e == 0) e = mSpiWrite(words, length);
    if (e != 0) {
        *err = e;
        return false;
    }
    *bytesWritten = length * 4;
    *err = 0;
    return true;
}

// Finds the sync pattern byte by byte, then takes the header and the words it announces. The
// caller's array must have room for m_maxWords, the longest message accepted.
bool CSPIComm::Read(ULONG* words, ULONG* err, ULONG* count)
{
    if (!IsOpen()) {
        *err = TUNING_ERR_CONNECT;
        return false;
    }
    const Clock held = m_clock ? m_clock : g_defaultClock.load();
    const Clock now = held ? held : NowMs;
    // One limit of 50 ms covers the whole message, hunt included, and is not renewed per word.
    const std::uint64_t deadline = now() + 50;
    enum { Hunt, Header, Data } state = Hunt;
    unsigned char w[4] = {0, 0, 0, 0};
    ULONG fill = 0, len = 0, pos = 0;
    for (;;) {
        const ULONG e = mSpiRead(w + fill, 4 - fill);
        if (e != 0) {
            *err = e;
            return false;
        }
        if (now() > deadline) {
            ZtTuningTrace("CSPIComm::Read:Timeout in receiver.\n");
            *err = TUNING_ERR_TIMEOUT;
            return false;
        }
        const ULONG word = ULONG(w[0]) | ULONG(w[1]) << 8 | ULONG(w[2]) << 16 | ULONG(w[3]) << 24;
        fill = 0;
        switch (state) {
        case Hunt:
            // The pattern may start at any byte. Bytes 00 EF BE AD give 0xADBEEF00, no match;
            // after the shift EF BE AD lie at the bottom and the next byte completes the word,
            // whatever its value, because the top byte is masked out.
            if ((word & 0xFFFFFF) == 0xADBEEF) {
                state = Header;
            } else {
                // Keep the last three bytes; the next read fetches one byte into the top.
                std::memmove(w, w + 1, 3);
                fill = 3;
            }
            break;
        case Header:
            // The length counts the header itself: 0x00050000 means the header and four more
            // words. With at least 2, the Data state stores one word or more and meets pos == len
            // exactly.
            len = (word >> 16) & 0x3FFF;
            if (len < 2 || len > m_maxWords) {
                *err = TUNING_ERR_BAD_COUNT;
                return false;
            }
            words[0] = word;
            pos = 1;
            state = Data;
            break;
        case Data:
            words[pos++] = word;
            if (pos == len) {
                *err = 0;
                *count = len;
                return true;
            }
            break;
        }
    }
}

// ---- CZTTuningSPI ----------------------------------------------------------------------------

bool CZTTuningSPI::mProbeBridge() { return U2C_GetDeviceCount() > 0; }

HRESULT CZTTuningSPI::SetMode(ULONG toolMode, ULONG maxWords, ULONG /*byteAddressed*/, ULONG* err)
{
    if (!err) return E_FAIL;
    *err = 0;
    // An unchanged mode returns before maxWords is looked at, so a new limit needs a change into
    // or out of mode 3.
    if (toolMode == m_toolMode) return S_OK;
    if (toolMode == 3 || m_toolMode == 3) {
        m_maxMessageWords = maxWords;
        m_toolMode = toolMode;
        static_cast<CSPIComm*>(m_pComm)->SetMaxLength(maxWords);
    } else {
        m_toolMode = toolMode;
        m_busy = false;
    }
    return S_OK;
}

HRESULT CZTTuningSPI::ReadBlock(ULONG address, ULONG count, CTBuffer* buffer, ULONG* err)
{
    if (!err) return E_FAIL;
    if (!_mEnter(err)) return S_OK;
    BusyScope scope{this};
    const ULONG step = _mStep();
    // Fewer than three words of message leave no room for data: refuse instead of looping.
    if (count == 0 || !buffer || m_maxMessageWords < 3 || step == 0) return E_FAIL;
    HRESULT hr = buffer->Resize(count);
    if (FAILED(hr)) return hr;
    if (buffer->GetCapacity() < count || !buffer->GetData()) return E_FAIL;
    // A reply holds one word before the data and one after it. With a limit of 32, 70 words are
    // read as 30, 30 and 10.
    const ULONG most = m_maxMessageWords - 2;
    ULONG offset = 0;
    CTPacketImpl pkt;
    while (count != 0) {
        const ULONG piece = count < most ? count : most;
        pkt.Init(4, TUNING_OP_READ_BLOCK);
        pkt.SetWord(1, static_cast<LONG>(address + offset * step));
        pkt.SetWord(2, static_cast<LONG>(piece));
        // The reply replaces the request in pkt, so the packet is built anew for each piece.
        if (!_mExchange(pkt, err, &hr)) return hr;
        ULONG n = 0;
        pkt.GetLength(&n);
        if (n != piece + 2) {
            *err = TUNING_ERR_REPLY_CRC;
            return E_FAIL;
        }
        std::memcpy(buffer->GetData() + offset, pkt.GetData() + 1, std::size_t(piece) * sizeof(ULONG));
        offset += piece;
        count -= piece;
    }
    *err = 0;
    return S_OK;
}
