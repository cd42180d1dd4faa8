// The tuning host the program runs with until a real one is installed: design mode works, every DSP
// read fails, writes go nowhere, and entering tuning mode says that tuning is not available.
#pragma once

#include "platform/services/tuningcontrol.h"
#include "platform/services/tuninghost.h"

// One object serves both interfaces and adds no fields of its own, so calls may come in any order
// and nothing written can be read back. The calls answered by a constant or an empty body are
// defined here; loading, polling and selecting a module have their bodies outside the class.
class CNullTuningHost : public ITuningHost, public ITuningControl {
public:
    // ITuningHost
    void mBeginMessage(bool) override {}
    void mEndMessage() override {}
    void mWriteInt(std::uint32_t, std::int32_t) override {}
    void mWriteFloat(std::uint32_t, std::uint32_t) override {}
    void mWriteShort(std::uint32_t, std::uint16_t) override {}
    void mWriteIntElement(std::uint32_t, std::int32_t, int) override {}
    void mWriteShortElement(std::uint32_t, std::uint16_t, int) override {}
    void mWriteFloatElement(std::uint32_t, std::uint32_t, int) override {}
    // Like the other reads below, this returns false without touching its output pointers. The
    // caller's variables keep what they held before, so the result must be tested before they are
    // used.
    bool mReadInt(std::uint32_t, std::int32_t*, int*, bool) override { return false; }
    bool mReadFloat(std::uint32_t, float*, int*, bool) override { return false; }
    bool mReadShort(std::uint32_t, std::int16_t*, int*, bool) override { return false; }
    bool mReadIntElement(std::uint32_t, std::int32_t*, int, int*, bool) override { return false; }
    bool mReadFloatElement(std::uint32_t, float*, int, int*, bool) override { return false; }
    bool mReadShortElement(std::uint32_t, std::int16_t*, int, int*, bool) override { return false; }
    bool mReadArray(std::uint32_t, int, std::int32_t*, int*, bool) override { return false; }
    bool mReadArrayAsDouble(std::uint32_t, int, double*, int*, bool) override { return false; }
    void mWriteModuleStatus(std::uint32_t, int) override {}
    // Succeeds for any mode and does not keep it, so a caller cannot learn from this result
    // whether tuning is possible.
    bool mSetTuningInterfaceMode(int) override { return true; }
    void mCloseTuningLink() override {}
    void mUnloadTuningDLL() override {}
    bool mLoadTuningDLL() override;
    // There is no message buffer, so callers must test for null.
    CTBuffer* mGetMsgBuffer() override { return nullptr; }

    // ITuningControl
    void mOpenTuningLink(ULONG, ULONG) override {}
    bool mPollMasterFlags(int*, ULONG* error) override;
    bool mPollLayout(ZtLayoutPoll*, ULONG* error) override;
    bool mSelectProfiledModule(ULONG, ULONG* error) override;
    // The ULONG behind the pointer is left unset on this failure.
    bool mProfileInterruptLevel(ULONG, ULONG*) override { return false; }
    bool mResetProfilePeak() override { return false; }
    void mReleaseAutomationObject() override {}
    void mShutdown() override {}
};
