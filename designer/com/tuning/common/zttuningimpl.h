// The tuning implementation shared by both transport libraries: word buffers, packets, the
// framing (header, toggle bit, checksum word) and the message operations. Each library adds a
// tuning class that creates its transport and implements SetMode.
#pragma once

#include <string>
#include <vector>

#include "com/tuning/common/zttuning.h"

// Debugger-output traces; written to stderr when ZT_TUNING_TRACE is set in the environment.
void ZtTuningTrace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Minus the 32-bit sum of the words: stored in the last word, it makes the message sum to 0.
ULONG ComputeChecksum(const ULONG* words, ULONG n);

// Text of a tuning error code, exactly as the user sees it.
std::string TuningErrorText(ULONG code);

class CTBufferImpl : public CTBuffer {
public:
    ~CTBufferImpl() override;

    ULONG* GetData() override { return m_pData; }
    ULONG GetCapacity() override { return m_capacity; }
    ULONG GetLength() override { return m_length; }
    HRESULT Resize(ULONG n) override;
    HRESULT CopyFrom(CTBuffer* other) override;
    HRESULT SetLength(ULONG n) override;
    HRESULT QueryLength(ULONG* n) override;
    HRESULT SetValue(ULONG index, LONG value) override;
    HRESULT GetValue(ULONG index, LONG* value) override;
    HRESULT SetFloatValue(ULONG index, float value) override;
    HRESULT GetFloatValue(ULONG index, float* value) override;
    HRESULT Append(LONG value) override;

private:
    ULONG* m_pData = nullptr;
    ULONG m_capacity = 0;
    ULONG m_length = 0;
};

class CTPacketImpl : public CTPacket {
public:
    ~CTPacketImpl() override;

    ULONG* GetData() override { return m_pData; }
    ULONG GetCapacity() override { return m_capacity; }
    HRESULT Resize(ULONG n) override;
    HRESULT CopyFrom(CTPacket* other) override;
    HRESULT Init(ULONG length, ULONG opcode) override;
    HRESULT GetLength(ULONG* length) override;
    HRESULT GetOpcode(ULONG* opcode) override;
    HRESULT SetWord(ULONG index, LONG value) override;
    HRESULT GetWord(ULONG index, LONG* value) override;
    HRESULT SetWord2(ULONG index, LONG value) override { return SetWord(index, value); }
    HRESULT GetWord2(ULONG index, LONG* value) override { return GetWord(index, value); }

private:
    bool indexOk(ULONG index);
    ULONG* m_pData = nullptr;
    ULONG m_capacity = 0;
};

// The transport a tuning object drives: moves whole messages of 32-bit words.
class CTuningComm {
public:
    virtual ~CTuningComm() = default;
    virtual bool IsOpen() = 0;
    virtual bool IsError() = 0;
    virtual ULONG Open(ULONG port) = 0;   // 0 or a tuning error code
    virtual void Close() = 0;
    // One reply into `words` (room for TUNING_MAX_MESSAGE_WORDS), its length in *count.
    virtual bool Read(ULONG* words, ULONG* err, ULONG* count) = 0;
    virtual bool Write(const ULONG* words, ULONG length, ULONG* bytesWritten, ULONG* err) = 0;
};

class CZTTuningImpl : public CZTTuningInterface {
public:
    ~CZTTuningImpl() override;

    HRESULT Open(ULONG port, ULONG addressUnit, ULONG* err) override;
    HRESULT Close() override;
    HRESULT CreatePacket(CTPacket** packet) override;
    HRESULT CreateBuffer(CTBuffer** buffer) override;
    HRESULT SendPacket(CTPacket* packet, ULONG* err) override;
    HRESULT ReceivePacket(CTPacket* packet, ULONG* err) override;
    HRESULT GetErrorString(ULONG code, BSTR* text) override;
    HRESULT SetDemandRenderMode(ULONG mode, ULONG* err) override;
    HRESULT RenderSamples(ULONG a, ULONG count, ULONG* err) override;
    HRESULT QueryProcessingBuffer(ULONG a, ULONG* address, ULONG* err) override;
    HRESULT QueryOpcode9(ULONG a, ULONG* value, ULONG* err) override;
    HRESULT ReadBlock2(ULONG address, ULONG count, CTBuffer* buffer, ULONG* err) override;
    HRESULT ReadMemory(ULONG address, ULONG count, CTBuffer* buffer, ULONG* err) override;
    HRESULT WriteBlock(ULONG address, CTBuffer* buffer, ULONG* err) override;
    HRESULT WriteBlock2(ULONG address, CTBuffer* buffer, ULONG* err) override;
    HRESULT WriteMemory(ULONG address, CTBuffer* buffer, ULONG* err) override;
    HRESULT SendMessageBuffer(CTBuffer* buffer, ULONG* err) override;
    HRESULT SetProfiledModule(ULONG layoutAddress, ULONG moduleAddress, ULONG* err) override;
    HRESULT ProfileInterruptLevel(ULONG cycles, ULONG* result, ULONG* err) override;
    // ReadBlock and SetMode belong to each library.

    CTuningComm* mGetComm() { return m_pComm; }

protected:
    explicit CZTTuningImpl(CTuningComm* comm);

    // The busy and tool-mode checks of the message operations. True: go on (busy now set);
    // false: *err holds 264 or 260 and the operation returns S_OK.
    bool _mEnter(ULONG* err);
    void _mLeave() { m_busy = false; }
    struct BusyScope {
        CZTTuningImpl* self;
        ~BusyScope() { self->_mLeave(); }
    };

    HRESULT _mSend(CTPacket* packet, ULONG* err);
    HRESULT _mReceive(CTPacket* packet, ULONG* err);
    // One request and its reply in `packet`. True when the operation should use the reply;
    // false when it must return *hr (the first failure, with its code in *err).
    bool _mExchange(CTPacketImpl& packet, ULONG* err, HRESULT* hr);
    // A one- or two-word request whose reply is the status, optionally with one result word.
    HRESULT _mSimpleOp(ULONG opcode, std::initializer_list<ULONG> payload, ULONG* result, ULONG* err);
    ULONG _mStep() const { return m_addressUnit ? 4 / m_addressUnit : 0; }

    ULONG m_maxMessageWords = 32;
    bool m_byteAddressed = false;
    bool m_busy = false;
    ULONG m_addressUnit = 4;
    CTuningComm* m_pComm = nullptr;
    ULONG m_toolMode = 1;
    ULONG m_toggleState = 0;
    std::vector<ULONG> m_rx;   // receive area of TUNING_MAX_MESSAGE_WORDS words
};
