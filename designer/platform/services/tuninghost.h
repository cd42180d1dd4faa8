// What the model asks of the tuning host: message groups, reads and writes of DSP memory, module
// status records, the tool mode of the tuning library and its loading. The application object
// implements it; outside tuning mode its operations do nothing, so callers use it at design time too.
#pragma once

#include <cstdint>

#include "platform/services/wintypes.h"

class CTBuffer;   // a word buffer of the loaded tuning library

// The sizes of the tuning message buffer, in 32-bit words, with which tuning works: room for one write
// record (the smallest message that changes a value on the DSP) and less than 16384 words. The System
// Properties page accepts what tuning accepts, and both say this range when they refuse a size.
constexpr int kZtMinTuningBufferWords = 6;
constexpr int kZtMaxTuningBufferWords = 16383;
constexpr bool ZtIsUsableTuningBufferSize(long long words)
{
    return words >= kZtMinTuningBufferWords && words <= kZtMaxTuningBufferWords;
}

class ITuningHost {
public:
    virtual ~ITuningHost() = default;

    virtual void mBeginMessage(bool atomic) = 0;
    virtual void mEndMessage() = 0;

    virtual void mWriteInt(std::uint32_t addr, std::int32_t value) = 0;
    virtual void mWriteFloat(std::uint32_t addr, std::uint32_t floatBits) = 0;
    virtual void mWriteShort(std::uint32_t addr, std::uint16_t value) = 0;
    virtual void mWriteIntElement(std::uint32_t addr, std::int32_t value, int index) = 0;
    virtual void mWriteShortElement(std::uint32_t addr, std::uint16_t value, int index) = 0;
    virtual void mWriteFloatElement(std::uint32_t addr, std::uint32_t floatBits, int index) = 0;

    virtual bool mReadInt(std::uint32_t addr, std::int32_t* out, int* status, bool atomic) = 0;
    virtual bool mReadFloat(std::uint32_t addr, float* out, int* status, bool atomic) = 0;
    virtual bool mReadShort(std::uint32_t addr, std::int16_t* out, int* status, bool atomic) = 0;
    virtual bool mReadIntElement(std::uint32_t addr, std::int32_t* out, int index, int* status, bool atomic) = 0;
    virtual bool mReadFloatElement(std::uint32_t addr, float* out, int index, int* status, bool atomic) = 0;
    virtual bool mReadShortElement(std::uint32_t addr, std::int16_t* out, int index, int* status, bool atomic) = 0;
    virtual bool mReadArray(std::uint32_t addr, int count, std::int32_t* values, int* status, bool atomic) = 0;
    virtual bool mReadArrayAsDouble(std::uint32_t addr, int count, double* values, int* status, bool atomic) = 0;

    virtual void mWriteModuleStatus(std::uint32_t addr, int status) = 0;
    virtual bool mSetTuningInterfaceMode(int toolMode) = 0;
    virtual void mCloseTuningLink() = 0;
    virtual void mUnloadTuningDLL() = 0;
    virtual bool mLoadTuningDLL() = 0;

    // The application's tuning message buffer; null while no library is loaded.
    virtual CTBuffer* mGetMsgBuffer() = 0;
    // Sets the used length of that buffer in words (CTBuffer::SetLength); S_OK and nothing done while no
    // buffer exists; E_FAIL for 16384 words or more, and for fewer than 6 (the smallest message that
    // carries one write record), the buffer then unchanged.
    virtual HRESULT mSetMsgBufferLength(ULONG words)
    {
        (void)words;
        return S_OK;
    }
};

extern ITuningHost* g_pTuningHost;
