// The data-channel transport: tuning messages through the development environment's "HxlManager"
// plug-in and its data channel 0 (a buffer plus a status word in target memory).
#pragma once

#include <memory>

#include "com/tuning/common/zttuningimpl.h"
#include "platform/devenv/devenv.h"

class CHXLComm : public CTuningComm {
public:
    ~CHXLComm() override { Close(); }
    bool IsOpen() override { return m_open; }
    bool IsError() override { return m_error; }
    ULONG Open(ULONG port) override;
    void Close() override;
    bool Read(ULONG* words, ULONG* err, ULONG* count) override;
    bool Write(const ULONG* words, ULONG length, ULONG* bytesWritten, ULONG* err) override;
    bool ReadMemory(ULONG* words, ULONG address, ULONG count, ULONG* err);

    // 0 on success, 263 when the environment or the plug-in cannot be reached, E_FAIL when the
    // plug-in offers no channel (connected, but every transfer fails as not ready).
    HRESULT mEnableChannel(bool enable, ULONG bufferWords, bool byteAddressed);
    bool mIsChannelReady() const { return m_open && m_channelAddress >= 0 && m_pTarget; }
    bool mIsFragmenting() const { return m_fragment; }
    // The last failed environment call found the environment gone or silent (not a refusal of its own).
    bool mIsLost() const { return m_lost; }
    ULONG mStatusAddress() const;

    // Polls of the status word before a reply counts as lost; each waits about 1 ms.
    static constexpr unsigned kMaxPolls = 200;
    // Words one memory call of the environment moves at most in a block read.
    static constexpr ULONG kMaxWordsPerCall = 16384;
    // Set in the environment (any value) to write messages in pieces of 4 words.
    static constexpr const char* kFragmentEnv = "ZT_HXL_FRAGMENT";
    static constexpr const char* kFragmentSession = "TB-PAK Lite(TWSP-55xxx)";

private:
    ULONG _Open();
    void _Close();
    ULONG mReadStatusWord(bool* ok);
    bool mWriteStatusWord(ULONG value);
    void mFail();   // a failed environment call: error set, channel disabled
    // Notes whether a failed environment call lost the link; true when the call failed.
    bool mFailed(const zt::devenv::Error& e);

    bool m_open = false;
    bool m_error = false;
    bool m_lost = false;
    bool m_byteAddressed = false;
    long long m_channelAddress = -1;
    std::unique_ptr<zt::devenv::IApplication> m_pApp;
    std::unique_ptr<zt::devenv::IPlugin> m_pManager;
    std::unique_ptr<zt::devenv::ITarget> m_pTarget;
    ULONG m_bufferWords = 0;
    bool m_fragment = false;
};

class CZTTuningHXL : public CZTTuningImpl {
public:
    CZTTuningHXL() : CZTTuningImpl(new CHXLComm) {}
    HRESULT ReadBlock(ULONG address, ULONG count, CTBuffer* buffer, ULONG* err) override;
    HRESULT SetMode(ULONG toolMode, ULONG maxWords, ULONG byteAddressed, ULONG* err) override;

    // Whether the environment answers, on a connection of its own (any thread): the application
    // object and the names of its plug-ins.
    static bool mProbeEnvironment();

    // Wait before connecting when tuning starts (the environment settles its plug-ins).
    static unsigned s_connectDelayMs;
};
