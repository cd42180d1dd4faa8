// Word buffers, packets, framing and the message operations shared by both tuning libraries.
#include "com/tuning/common/zttuningimpl.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// Turns tuning operations into framed messages of 32-bit words and checks the replies. A framed
// operation enters through _mEnter, which needs tool mode 3 and no other operation under way,
// builds a CTPacketImpl, and hands it to _mExchange, which sends it and reads the reply into the
// same packet. Word 0 carries the opcode or status in its low 16 bits, the length in bits 16 to 29
// and the toggle in bit 30; the last word is the checksum. Failures come back two ways, as an
// HRESULT and as a tuning code in *err, so callers must look at both.
void ZtTuningTrace(const char* fmt, ...)
{
    // The environment is read once, on the first call; setting the variable later in the run has
    // no effect.
    static const bool on = std::getenv("ZT_TUNING_TRACE") != nullptr;
    if (!on) return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
}

// The sum wraps modulo 2^32, which is what lets the check work: for the words 0x00020005 and 0 the
// result is 0xFFFDFFFB, and with that stored in the second word the two add up to 0.
ULONG ComputeChecksum(const ULONG* words, ULONG n)
{
    ULONG sum = 0;
    for (ULONG i = 0; i < n; ++i) sum += words[i];
    return 0u - sum;
}

std::string TuningErrorText(ULONG code)
{
    switch (code) {
    case 0: return "No error.";
    case 1: return "The CRC sent to the DSP did not match CRC computed by the DSP.";
    case 2: return "The message command opcode was not implemented.";
    case 3: return "The DSP message was too long.";
    case 4: return "The message count is wrong and exceeds the message length.";
    case 5: return "The operation requested could not be performed.";
    case 6: return "The layout index is invalid.";
    case 7: return "The specified preset or structured setting does not appear to be valid.";
    case 256: return "Unable to connect to tuning interface or port. ";
    case 257:
        return "Timeout waiting for reply from DSP\n\nVerify that the DSP is running and choose Retry\n\n"
               "Choose Cancel to abort the operation.";
    case 259: return "CRC error in the message reply.";
    case 260: return "Operation illegal when not in tuning mode.";
    case 263:
        return "Error creating HXL Channel or HXL channel has been disabled.\n\nVerify that the HXL memory "
               "window is enabled, and try reloading the program. ";
    case 264: return "Attempt to recursively access tuning DLL.";
    // Codes without a text of their own, 258 for example, come out in hex as "Unknown error
    // 0x102."; the longest such text, with eight digits, fits the 40 bytes.
    default: {
        char text[40];
        std::snprintf(text, sizeof text, "Unknown error 0x%X.", code);
        return text;
    }
    }
}

namespace {

// Grows `data` to at least n words (n + 32 when it must grow) and clears every allocated word.
HRESULT GrowAndClear(ULONG*& data, ULONG& capacity, ULONG n)
{
    // Capacity never shrinks, so a packet used again for a shorter message keeps its memory. The
    // 32 spare words mean that asking an empty object for 4 words allocates 36.
    if (capacity < n) {
        // Keeps the byte count (n + 32) * 4 within 32 bits; without it a huge n would also wrap
        // the new capacity.
        if (n > 0xFFFFFFFFu / 4 - 32) return E_OUTOFMEMORY;
        // The result goes to a separate pointer first, because a failed realloc leaves the old
        // block allocated and `data` must go on owning it.
        auto* p = static_cast<ULONG*>(std::realloc(data, (std::size_t(n) + 32) * sizeof(ULONG)));
        if (!p) return E_OUTOFMEMORY;
        data = p;
        capacity = n + 32;
    }
    if (data) std::memset(data, 0, std::size_t(capacity) * sizeof(ULONG));
    return S_OK;
}

}  // namespace

// ---- CTBufferImpl ----------------------------------------------------------------------------

CTBufferImpl::~CTBufferImpl() { std::free(m_pData); }

// Old contents are lost even when n is smaller than before, since the whole allocation is cleared.
// On failure the data and the length stay as they were.
HRESULT CTBufferImpl::Resize(ULONG n)
{
    const HRESULT hr = GrowAndClear(m_pData, m_capacity, n);
    if (SUCCEEDED(hr)) m_length = n;
    return hr;
}

HRESULT CTBufferImpl::CopyFrom(CTBuffer* other)
{
    if (!other) return E_FAIL;
    // Copying onto itself must stop here: the Resize below would clear the source before it is
    // copied.
    if (other == this) return S_OK;
    // Never read past what the source has allocated, whatever its length says.
    ULONG n = other->GetLength();
    if (n > other->GetCapacity()) n = other->GetCapacity();
    const ULONG* src = other->GetData();
    if (n && !src) return E_FAIL;
    const HRESULT hr = Resize(n);
    if (FAILED(hr)) return hr;
    if (n) std::memcpy(m_pData, src, std::size_t(n) * sizeof(ULONG));
    return S_OK;
}

HRESULT CTBufferImpl::SetLength(ULONG n)
{
    // Lengths up to 16383 are accepted here, while Resize has no such limit. Like Resize, a
    // successful call clears the contents.
    if (n >= 0x4000) return E_FAIL;
    return Resize(n);
}

HRESULT CTBufferImpl::QueryLength(ULONG* n)
{
    if (!n) return E_FAIL;
    *n = m_length;
    return S_OK;
}

HRESULT CTBufferImpl::SetValue(ULONG index, LONG value)
{
    // The bound is the length, not the capacity, so the spare words cannot be reached by index.
    if (index >= m_length) return E_FAIL;
    m_pData[index] = static_cast<ULONG>(value);
    return S_OK;
}

HRESULT CTBufferImpl::GetValue(ULONG index, LONG* value)
{
    if (!value || index >= m_length) return E_FAIL;
    *value = static_cast<LONG>(m_pData[index]);
    return S_OK;
}

HRESULT CTBufferImpl::SetFloatValue(ULONG index, float value)
{
    ULONG bits;
    // The bit pattern is stored, not a converted number: 1.0f becomes 0x3F800000. GetFloatValue
    // reverses this.
    std::memcpy(&bits, &value, sizeof bits);
    return SetValue(index, static_cast<LONG>(bits));
}

HRESULT CTBufferImpl::GetFloatValue(ULONG index, float* value)
{
    LONG bits;
    if (!value || FAILED(GetValue(index, &bits))) return E_FAIL;
    std::memcpy(value, &bits, sizeof bits);
    return S_OK;
}

HRESULT CTBufferImpl::Append(LONG value)
{
    // Append uses up spare capacity and does not grow the buffer. A new buffer has none, so Resize
    // must come first: after Resize(10) on a new buffer the capacity is 42 and 32 values can be
    // appended.
    if (m_length >= m_capacity) return E_FAIL;
    m_pData[m_length++] = static_cast<ULONG>(value);
    return S_OK;
}

// ---- CTPacketImpl ----------------------------------------------------------------------------

CTPacketImpl::~CTPacketImpl() { std::free(m_pData); }

// The header is cleared too, so the packet reads as length 0 until Init or a copy fills word 0.
HRESULT CTPacketImpl::Resize(ULONG n) { return GrowAndClear(m_pData, m_capacity, n); }

HRESULT CTPacketImpl::CopyFrom(CTPacket* other)
{
    if (!other) return E_FAIL;
    // As with buffers, resizing would wipe the source of a copy onto itself.
    if (other == this) return S_OK;
    ULONG n = 0;
    const HRESULT hr = other->GetLength(&n);
    if (FAILED(hr)) return hr;
    // A header that claims more words than the source holds is refused, not copied past.
    const ULONG* src = other->GetData();
    if (n > other->GetCapacity() || !src) return E_FAIL;
    const HRESULT hr2 = Resize(n);
    if (FAILED(hr2)) return hr2;
    std::memcpy(m_pData, src, std::size_t(n) * sizeof(ULONG));
    return S_OK;
}

HRESULT CTPacketImpl::Init(ULONG length, ULONG opcode)
{
    // Two words are the least a message can have, header and checksum. The opcode must fit the low
    // 16 bits or it would spill into the length field.
    if (length < 2 || length > TUNING_MAX_MESSAGE_WORDS || opcode > 0xFFFF) return E_FAIL;
    const HRESULT hr = Resize(length);
    if (FAILED(hr)) return hr;
    // Length 4 with opcode 5 gives 0x00040005. The payload words are still 0 here, and the
    // checksum is filled in by _mSend.
    m_pData[0] = (length << 16) | opcode;
    return S_OK;
}

HRESULT CTPacketImpl::GetLength(ULONG* length)
{
    // Word 0 can be read only once something has been allocated; a fresh packet has capacity 0 and
    // fails here.
    if (!length || m_capacity <= 1) return E_FAIL;
    *length = (m_pData[0] >> 16) & 0x3FFF;
    return S_OK;
}

HRESULT CTPacketImpl::GetOpcode(ULONG* opcode)
{
    if (!opcode || m_capacity <= 1) return E_FAIL;
    *opcode = m_pData[0] & 0xFFFF;
    return S_OK;
}

// Word 0 is off limits, so the header cannot be changed through SetWord. The header's own length
// sets the upper bound, and the capacity is tested as well because that length may claim more than
// is allocated. After Init(4, ...) the valid indexes are 1 to 3.
bool CTPacketImpl::indexOk(ULONG index)
{
    if (m_capacity <= 1 || index < 1) return false;
    const ULONG len = (m_pData[0] >> 16) & 0x3FFF;
    return index < len && index < m_capacity;
}

HRESULT CTPacketImpl::SetWord(ULONG index, LONG value)
{
    if (!indexOk(index)) return E_FAIL;
    m_pData[index] = static_cast<ULONG>(value);
    return S_OK;
}

HRESULT CTPacketImpl::GetWord(ULONG index, LONG* value)
{
    if (!value || !indexOk(index)) return E_FAIL;
    *value = static_cast<LONG>(m_pData[index]);
    return S_OK;
}

// ---- CZTTuningImpl: object, framing ----------------------------------------------------------

CZTTuningImpl::CZTTuningImpl(CTuningComm* comm) : m_pComm(comm), m_rx(TUNING_MAX_MESSAGE_WORDS + 1) {}

CZTTuningImpl::~CZTTuningImpl()
{
    // The object owns the transport passed to its constructor. Close runs before the delete,
    // whatever the busy flag says.
    if (m_pComm) {
        m_pComm->Close();
        delete m_pComm;
    }
}

HRESULT CZTTuningImpl::Open(ULONG port, ULONG addressUnit, ULONG* err)
{
    if (!err) return E_FAIL;
    if (m_busy) {
        *err = TUNING_ERR_BUSY;
        return S_OK;
    }
    *err = m_pComm->Open(port);
    // Stored whatever the transport answered. _mStep divides 4 by it to find how far addresses
    // advance for each word.
    m_addressUnit = addressUnit;
    return S_OK;
}

HRESULT CZTTuningImpl::Close()
{
    // While an operation is under way the request is ignored, and the caller still gets S_OK.
    if (!m_busy && m_pComm->IsOpen()) m_pComm->Close();
    return S_OK;
}

HRESULT CZTTuningImpl::CreatePacket(CTPacket** packet)
{
    if (!packet) return E_FAIL;
    *packet = new (std::nothrow) CTPacketImpl;
    return *packet ? S_OK : E_OUTOFMEMORY;
}

HRESULT CZTTuningImpl::CreateBuffer(CTBuffer** buffer)
{
    if (!buffer) return E_FAIL;
    *buffer = new (std::nothrow) CTBufferImpl;
    return *buffer ? S_OK : E_OUTOFMEMORY;
}

HRESULT CZTTuningImpl::GetErrorString(ULONG code, BSTR* text)
{
    if (!text) return E_FAIL;
    *text = SysAllocString(TuningErrorText(code).c_str());
    return *text ? S_OK : E_OUTOFMEMORY;
}

bool CZTTuningImpl::_mEnter(ULONG* err)
{
    // The flag belongs to the operation already running, so it must be left set on this path.
    if (m_busy) {
        *err = TUNING_ERR_BUSY;
        return false;
    }
    m_busy = true;
    if (m_toolMode != 3) {
        *err = TUNING_ERR_NOT_TUNING;
        // A refusal has to undo the flag just set, because the caller returns without a BusyScope
        // and later operations would find the object busy.
        m_busy = false;
        return false;
    }
    return true;
}

HRESULT CZTTuningImpl::_mSend(CTPacket* packet, ULONG* err)
{
    // A closed transport is reported through *err with S_OK: the channel code if the transport has
    // recorded an error, the connect code otherwise.
    if (!m_pComm->IsOpen()) {
        *err = m_pComm->IsError() ? TUNING_ERR_CHANNEL : TUNING_ERR_CONNECT;
        return S_OK;
    }
    ULONG length = 0;
    const HRESULT hr = packet->GetLength(&length);
    if (FAILED(hr)) return hr;
    ULONG* words = packet->GetData();
    // The length comes from the header, so it is checked against the agreed maximum and against
    // the memory actually held before the last word is written through it.
    if (length < 2 || length > m_maxMessageWords || length > packet->GetCapacity() || !words) return E_FAIL;
    // The bit is only ever set here, not cleared, so the header should come fresh from Init. The
    // first request carries 0 and the second 0x40000000.
    words[0] |= m_toggleState & 0x40000000u;
    // The flip comes before the write, so a write that fails uses up its toggle value too.
    // _mReceive relies on the state being one step ahead.
    m_toggleState ^= 0x40000000u;
    // The checksum slot must be 0 while the sum is taken, or a value left in it would be counted.
    // Whatever the caller put in the last word is lost.
    words[length - 1] = 0;
    words[length - 1] = ComputeChecksum(words, length);
    ULONG written = 0;
    if (m_pComm->Write(words, length, &written, err) && written == length * 4) *err = 0;
    return S_OK;
}

HRESULT CZTTuningImpl::_mReceive(CTPacket* packet, ULONG* err)
{
    ULONG n = 0;
    // A time-out is returned as its own positive code, which FAILED does not treat as a failure.
    // _mExchange then turns it into S_OK with the code left in *err, while other read errors
    // become E_FAIL.
    if (!m_pComm->Read(m_rx.data(), err, &n)) return *err == TUNING_ERR_TIMEOUT ? HRESULT(TUNING_ERR_TIMEOUT) : E_FAIL;
    if (n < 2 || n > TUNING_MAX_MESSAGE_WORDS) {
        *err = TUNING_ERR_REPLY_CRC;
        return E_FAIL;
    }
    const ULONG* w = m_rx.data();
    // The sum covers the checksum word as well, so an intact reply gives exactly 0. This comes
    // before the header is interpreted.
    if (ComputeChecksum(w, n) != 0) {
        ZtTuningTrace("Invalid CRC\n");
        for (ULONG i = 0; i < n; ++i) ZtTuningTrace("    0x%08lX\n", static_cast<unsigned long>(w[i]));
        *err = TUNING_ERR_REPLY_CRC;
        return E_FAIL;
    }
    // The last request's bit is the one before the flip.
    if ((w[0] & 0x40000000u) != (~m_toggleState & 0x40000000u)) {
        ZtTuningTrace("Error in packet = 0x%08lX for toggle bit mismatch!\n", static_cast<unsigned long>(w[0]));
        *err = TUNING_ERR_TIMEOUT;
        return HRESULT(TUNING_ERR_TIMEOUT);
    }
    if (((w[0] >> 16) & 0x3FFF) != n) {
        *err = TUNING_ERR_REPLY_CRC;
        return E_FAIL;
    }
    const HRESULT hr = packet->Resize(n);
    if (FAILED(hr)) return hr;
    if (packet->GetCapacity() < n || !packet->GetData()) return E_FAIL;
    std::memcpy(packet->GetData(), w, std::size_t(n) * sizeof(ULONG));
    *err = w[0] & 0xFFFF;
    return S_OK;
}

HRESULT CZTTuningImpl::SendPacket(CTPacket* packet, ULONG* err)
{
    if (!err || !packet) return E_FAIL;
    if (!_mEnter(err)) return S_OK;
    _mLeave();
    return _mSend(packet, err);
}

HRESULT CZTTuningImpl::ReceivePacket(CTPacket* packet, ULONG* err)
{
    if (!err || !packet) return E_FAIL;
    if (!_mEnter(err)) return S_OK;
    _mLeave();
    return _mReceive(packet, err);
}

bool CZTTuningImpl::_mExchange(CTPacketImpl& packet, ULONG* err, HRESULT* hr)
{
    // A request refused before sending (too long for the maximum) leaves the caller's error word.
    const ULONG callers = *err;
    *err = 0;
    *hr = _mSend(&packet, err);
    if (FAILED(*hr)) {
        *err = callers;
        return false;
    }
    if (*err != 0) {
        *hr = S_OK;
        return false;
    }
    *hr = _mReceive(&packet, err);
    // S_OK with a nonzero *err is the usual way a target's refusal reaches the caller; only a
    // status of 0 lets the operation use the reply.
    if (FAILED(*hr)) return false;
    *hr = S_OK;
    return *err == 0;
}

// ---- message operations ----------------------------------------------------------------------

HRESULT CZTTuningImpl::_mSimpleOp(ULONG opcode, std::initializer_list<ULONG> payload, ULONG* result, ULONG* err)
{
    if (!err) return E_FAIL;
    if (!_mEnter(err)) return S_OK;
    // Must follow a successful _mEnter: its destructor clears the busy flag on every return below,
    // and placed earlier it would clear the flag of another running operation.
    BusyScope scope{this};
    CTPacketImpl pkt;
    // The two extra words are header and checksum, so {a, count} makes a message of 4 words with
    // the payload in words 1 and 2.
    const ULONG length = static_cast<ULONG>(payload.size()) + 2;
    HRESULT hr = pkt.Init(length, opcode);
    if (FAILED(hr)) return hr;
    ULONG i = 1;
    for (ULONG v : payload) pkt.SetWord(i++, static_cast<LONG>(v));
    if (!_mExchange(pkt, err, &hr)) return hr;
    if (result) {
        // The result is word 1; a two-word reply has only its checksum there.
        ULONG n = 0;
        pkt.GetLength(&n);
        if (n < 3) {
            *err = TUNING_ERR_REPLY_CRC;
            return E_FAIL;
        }
        *result = pkt.GetData()[1];
    }
    return S_OK;
}

HRESULT CZTTuningImpl::SetDemandRenderMode(ULONG mode, ULONG* err)
{
    return _mSimpleOp(TUNING_OP_SET_RENDER_MODE, {mode}, nullptr, err);
}

HRESULT CZTTuningImpl::RenderSamples(ULONG a, ULONG count, ULONG* err)
{
    return _mSimpleOp(TUNING_OP_RENDER, {a, count}, nullptr, err);
}

HRESULT CZTTuningImpl::QueryProcessingBuffer(ULONG a, ULONG* address, ULONG* err)
{
    if (!address) return E_FAIL;
    return _mSimpleOp(TUNING_OP_QUERY_PROCESSING_BUFFER, {a}, address, err);
}

HRESULT CZTTuningImpl::QueryOpcode9(ULONG a, ULONG* value, ULONG* err)
{
    if (!value) return E_FAIL;
    return _mSimpleOp(TUNING_OP_QUERY_OPCODE9, {a}, value, err);
}

HRESULT CZTTuningImpl::ProfileInterruptLevel(ULONG cycles, ULONG* result, ULONG* err)
{
    if (!result) return E_FAIL;
    return _mSimpleOp(TUNING_OP_PROFILE_INTERRUPTS, {cycles}, result, err);
}

HRESULT CZTTuningImpl::SetProfiledModule(ULONG layoutAddress, ULONG moduleAddress, ULONG* err)
{
    return _mSimpleOp(TUNING_OP_SET_PROFILED_MODULE, {layoutAddress, moduleAddress}, nullptr, err);
}

HRESULT CZTTuningImpl::ReadBlock2(ULONG address, ULONG count, CTBuffer* buffer, ULONG* err)
{
    // ReadBlock is supplied by the transport's library, so the mode check and the way of reading
    // are the ones found there.
    return ReadBlock(address, count, buffer, err);
}

HRESULT CZTTuningImpl::ReadMemory(ULONG address, ULONG count, CTBuffer* buffer, ULONG* err)
{
    if (!err) return E_FAIL;
    if (!_mEnter(err)) return S_OK;
    BusyScope scope{this};
    // The count is not held against the maximum: the target answers a read it cannot carry with
    // its own error.
    if (count == 0 || !buffer) return E_FAIL;
    // The buffer is resized and cleared before the request goes out, so a failed read leaves it
    // with count zero words, not its earlier contents.
    HRESULT hr = buffer->Resize(count);
    if (FAILED(hr)) return hr;
    CTPacketImpl pkt;
    pkt.Init(4, TUNING_OP_READ_MEMORY);
    pkt.SetWord(1, static_cast<LONG>(address));
    pkt.SetWord(2, static_cast<LONG>(count));
    if (!_mExchange(pkt, err, &hr)) return hr;
    ULONG n = 0;
    pkt.GetLength(&n);
    // A full reply is header, count data words and checksum. Any other length is refused, since
    // the copy below would otherwise take in the checksum or words beyond the reply.
    if (n != count + 2) {
        *err = TUNING_ERR_REPLY_CRC;
        return E_FAIL;
    }
    std::memcpy(buffer->GetData(), pkt.GetData() + 1, std::size_t(count) * sizeof(ULONG));
    *err = 0;
    return S_OK;
}

HRESULT CZTTuningImpl::WriteBlock(ULONG address, CTBuffer* buffer, ULONG* err)
{
    if (!err) return E_FAIL;
    if (!_mEnter(err)) return S_OK;
    BusyScope scope{this};
    // Address units per word: a unit of 4 gives 1 and a unit of 1 gives 4. A unit of 0 or above 4
    // gives 0, which would send all pieces to the same address.
    const ULONG step = _mStep();
    // Fewer than four words of message leave no room for data: refuse instead of looping.
    if (!buffer || buffer->GetLength() == 0 || m_maxMessageWords < 4 || step == 0) return E_FAIL;
    ULONG remaining = buffer->GetLength();
    if (remaining > buffer->GetCapacity() || !buffer->GetData()) return E_FAIL;
    const ULONG* src = buffer->GetData();
    // Header, address and checksum take three words. With a maximum of 32, a 60-word buffer goes
    // out as 29, 29 and 2 words, at address offsets 0, 29 and 58 when step is 1, or 0, 116 and 232
    // when it is 4.
    const ULONG most = m_maxMessageWords - 3;
    ULONG offset = 0;
    CTPacketImpl pkt;
    while (remaining != 0) {
        const ULONG piece = remaining < most ? remaining : most;
        // Init is needed on each round because the previous reply has overwritten the packet,
        // header included.
        HRESULT hr = pkt.Init(piece + 3, TUNING_OP_WRITE_BLOCK);
        if (FAILED(hr)) return hr;
        ULONG* w = pkt.GetData();
        w[1] = address + offset * step;
        std::memcpy(w + 2, src + offset, std::size_t(piece) * sizeof(ULONG));
        // A failure stops the loop with the earlier pieces already written to the target; nothing
        // is rolled back.
        if (!_mExchange(pkt, err, &hr)) return hr;
        offset += piece;
        remaining -= piece;
    }
    *err = 0;
    return S_OK;
}

HRESULT CZTTuningImpl::WriteBlock2(ULONG address, CTBuffer* buffer, ULONG* err)
{
    return WriteBlock(address, buffer, err);
}

HRESULT CZTTuningImpl::WriteMemory(ULONG address, CTBuffer* buffer, ULONG* err)
{
    if (!err) return E_FAIL;
    if (!_mEnter(err)) return S_OK;
    BusyScope scope{this};
    if (!buffer || buffer->GetLength() == 0 || m_maxMessageWords < 5) return E_FAIL;
    const ULONG n = buffer->GetLength();
    // Unlike WriteBlock this does not split: a buffer that is too large for one message is refused
    // with E_FAIL and *err stays untouched.
    if (n > m_maxMessageWords - 4 || n > buffer->GetCapacity() || !buffer->GetData()) return E_FAIL;
    CTPacketImpl pkt;
    HRESULT hr = pkt.Init(n + 3, TUNING_OP_WRITE_MEMORY);
    if (FAILED(hr)) return hr;
    pkt.GetData()[1] = address;
    std::memcpy(pkt.GetData() + 2, buffer->GetData(), std::size_t(n) * sizeof(ULONG));
    if (!_mExchange(pkt, err, &hr)) return hr;
    *err = 0;
    return S_OK;
}

HRESULT CZTTuningImpl::SendMessageBuffer(CTBuffer* buffer, ULONG* err)
{
    if (!err) return E_FAIL;
    if (!_mEnter(err)) return S_OK;
    BusyScope scope{this};
    if (!buffer || buffer->GetLength() == 0) return E_FAIL;
    const ULONG n = buffer->GetLength();
    if (n > buffer->GetCapacity() || !buffer->GetData()) return E_FAIL;
    // A buffer that cannot travel in one message is refused, with a code the user can read.
    if (m_maxMessageWords < 2 || n > m_maxMessageWords - 2) {
        *err = TUNING_ERR_MSG_TOO_LONG;
        return E_FAIL;
    }
    CTPacketImpl pkt;
    HRESULT hr = pkt.Init(n + 2, TUNING_OP_MESSAGE_BUFFER);
    if (FAILED(hr)) return hr;
    std::memcpy(pkt.GetData() + 1, buffer->GetData(), std::size_t(n) * sizeof(ULONG));
    if (!_mExchange(pkt, err, &hr)) return hr;
    *err = 0;
    return S_OK;
}
