// The exported tuning library interface. The program and both transport libraries are built from
// this header: they must agree on the slot order of every virtual table below. The objects are
// created and deleted inside the library that made them (through their virtual destructors).
#pragma once

#include "platform/services/wintypes.h"

#define ZT_TUNING_EXPORT __attribute__((visibility("default")))

// Opcodes of the tuning wire protocol.
constexpr ULONG TUNING_OP_WRITE_BLOCK = 1;
constexpr ULONG TUNING_OP_WRITE_MEMORY = 2;
constexpr ULONG TUNING_OP_READ_BLOCK = 3;
constexpr ULONG TUNING_OP_READ_MEMORY = 4;
constexpr ULONG TUNING_OP_MESSAGE_BUFFER = 5;
constexpr ULONG TUNING_OP_SET_RENDER_MODE = 6;
constexpr ULONG TUNING_OP_QUERY_PROCESSING_BUFFER = 7;
constexpr ULONG TUNING_OP_RENDER = 8;
constexpr ULONG TUNING_OP_QUERY_OPCODE9 = 9;
constexpr ULONG TUNING_OP_PROFILE_INTERRUPTS = 12;
constexpr ULONG TUNING_OP_SET_PROFILED_MODULE = 13;

// Tuning error codes: 0-7 from the target as the reply status, 256 and above from the library.
constexpr ULONG TUNING_ERR_NONE = 0;
constexpr ULONG TUNING_ERR_DSP_CRC = 1;
constexpr ULONG TUNING_ERR_BAD_OPCODE = 2;
constexpr ULONG TUNING_ERR_MSG_TOO_LONG = 3;
constexpr ULONG TUNING_ERR_BAD_COUNT = 4;
constexpr ULONG TUNING_ERR_OP_FAILED = 5;
constexpr ULONG TUNING_ERR_BAD_LAYOUT = 6;
constexpr ULONG TUNING_ERR_BAD_PRESET = 7;
constexpr ULONG TUNING_ERR_CONNECT = 256;
constexpr ULONG TUNING_ERR_TIMEOUT = 257;
constexpr ULONG TUNING_ERR_REPLY_CRC = 259;
constexpr ULONG TUNING_ERR_NOT_TUNING = 260;
constexpr ULONG TUNING_ERR_CHANNEL = 263;
constexpr ULONG TUNING_ERR_BUSY = 264;

constexpr ULONG TUNING_MAX_MESSAGE_WORDS = 0x3FFF;   // the most a header can announce
constexpr ULONG TUNING_SYNC_WORD = 0xDEADBEEF;        // precedes every message on the SPI bus

class CTBuffer {
public:
    CTBuffer() = default;
    CTBuffer(const CTBuffer&) = default;
    CTBuffer& operator=(const CTBuffer&) { return *this; }
    virtual ~CTBuffer() = default;

    virtual ULONG* GetData() = 0;
    virtual ULONG GetCapacity() = 0;
    virtual ULONG GetLength() = 0;
    virtual HRESULT Resize(ULONG n) = 0;
    virtual HRESULT CopyFrom(CTBuffer* other) = 0;
    virtual HRESULT SetLength(ULONG n) = 0;
    virtual HRESULT QueryLength(ULONG* n) = 0;
    virtual HRESULT SetValue(ULONG index, LONG value) = 0;
    virtual HRESULT GetValue(ULONG index, LONG* value) = 0;
    virtual HRESULT SetFloatValue(ULONG index, float value) = 0;
    virtual HRESULT GetFloatValue(ULONG index, float* value) = 0;
    virtual HRESULT Append(LONG value) = 0;
};

class CTPacket {
public:
    CTPacket() = default;
    CTPacket(const CTPacket&) = default;
    CTPacket& operator=(const CTPacket&) { return *this; }
    virtual ~CTPacket() = default;

    virtual ULONG* GetData() = 0;
    virtual ULONG GetCapacity() = 0;
    virtual HRESULT Resize(ULONG n) = 0;
    virtual HRESULT CopyFrom(CTPacket* other) = 0;
    virtual HRESULT Init(ULONG length, ULONG opcode) = 0;
    virtual HRESULT GetLength(ULONG* length) = 0;
    virtual HRESULT GetOpcode(ULONG* opcode) = 0;
    virtual HRESULT SetWord(ULONG index, LONG value) = 0;
    virtual HRESULT GetWord(ULONG index, LONG* value) = 0;
    virtual HRESULT SetWord2(ULONG index, LONG value) = 0;
    virtual HRESULT GetWord2(ULONG index, LONG* value) = 0;
};

// Every operation that exchanges messages takes a final error pointer that receives the tuning
// error code; the HRESULT reports misuse (E_FAIL) and a few link failures (see each transport).
class CZTTuningInterface {
public:
    CZTTuningInterface() = default;
    CZTTuningInterface(const CZTTuningInterface&) = default;
    CZTTuningInterface& operator=(const CZTTuningInterface&) { return *this; }
    virtual ~CZTTuningInterface() = default;

    virtual HRESULT Open(ULONG port, ULONG addressUnit, ULONG* err) = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT CreatePacket(CTPacket** packet) = 0;
    virtual HRESULT CreateBuffer(CTBuffer** buffer) = 0;
    virtual HRESULT SendPacket(CTPacket* packet, ULONG* err) = 0;
    virtual HRESULT ReceivePacket(CTPacket* packet, ULONG* err) = 0;
    virtual HRESULT GetErrorString(ULONG code, BSTR* text) = 0;
    virtual HRESULT SetDemandRenderMode(ULONG mode, ULONG* err) = 0;
    virtual HRESULT RenderSamples(ULONG a, ULONG count, ULONG* err) = 0;
    virtual HRESULT QueryProcessingBuffer(ULONG a, ULONG* address, ULONG* err) = 0;
    virtual HRESULT QueryOpcode9(ULONG a, ULONG* value, ULONG* err) = 0;
    virtual HRESULT ReadBlock(ULONG address, ULONG count, CTBuffer* buffer, ULONG* err) = 0;
    virtual HRESULT ReadBlock2(ULONG address, ULONG count, CTBuffer* buffer, ULONG* err) = 0;
    virtual HRESULT ReadMemory(ULONG address, ULONG count, CTBuffer* buffer, ULONG* err) = 0;
    virtual HRESULT WriteBlock(ULONG address, CTBuffer* buffer, ULONG* err) = 0;
    virtual HRESULT WriteBlock2(ULONG address, CTBuffer* buffer, ULONG* err) = 0;
    virtual HRESULT WriteMemory(ULONG address, CTBuffer* buffer, ULONG* err) = 0;
    virtual HRESULT SendMessageBuffer(CTBuffer* buffer, ULONG* err) = 0;
    virtual HRESULT SetMode(ULONG toolMode, ULONG maxWords, ULONG byteAddressed, ULONG* err) = 0;
    virtual HRESULT SetProfiledModule(ULONG layoutAddress, ULONG moduleAddress, ULONG* err) = 0;
    virtual HRESULT ProfileInterruptLevel(ULONG cycles, ULONG* result, ULONG* err) = 0;
};

extern "C" {
ZT_TUNING_EXPORT CZTTuningInterface* CreateTuningInterface();
ZT_TUNING_EXPORT void DestroyTuningInterface(CZTTuningInterface* p);
// The link's health, for a program that keeps tuning across a lost link (both optional: a program
// looks them up by name and does without them). ZtTuningLinkLost answers at once, without a call to
// the far end: 1 when the tuning object's last failure found the environment or the bridge gone or
// silent. ZtTuningProbeLink asks the far end on a connection of its own and may be called from any
// thread while the program uses the tuning object: 1 when it answers (it waits at most one call
// time-out).
ZT_TUNING_EXPORT int ZtTuningLinkLost(CZTTuningInterface* p);
ZT_TUNING_EXPORT int ZtTuningProbeLink();
}

// The two entry points as the program binds them by name.
using PFN_CreateTuningInterface = CZTTuningInterface* (*)();
using PFN_DestroyTuningInterface = void (*)(CZTTuningInterface*);
