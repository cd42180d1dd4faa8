// The tuning host: the application's half that talks to the running DSP through the platform's
// tuning library. It loads the library from the program's "Designer/" folder, owns the tuning
// object with its packets and buffers, opens and closes the link, hands tool modes to the library,
// collects writes into message groups of write records (the payload of opcode 5), reads DSP memory,
// polls the framework's status words and asks for profiling. Every failure reaches the user through
// one report with its Retry/Cancel loop. Qt-free: it reaches the user only through the message box
// and output window services, and the system through ITuningHostEnv.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "com/tuning/common/zttuning.h"
#include "platform/services/tuninghost.h"
#include "ztapp/tuning/host/ztlinkwatch.h"

// A module instance as profiling needs it.
struct ZtProfileModule {
    int id = 0;                     // the instance's component id in the layout model
    std::uint32_t dspAddress = 0;   // its structure on the DSP (0 when unknown)
    std::string instanceName;
    std::string className;          // the definition's module name
};

// What the host takes from the designed system, the frame and the active layout.
class ITuningHostEnv {
public:
    virtual ~ITuningHostEnv() = default;
    virtual std::string mGetTuningDLLName() = 0;                  // the platform's, e.g. "zt_tuning_hxl.dll"
    virtual void mSetLoadedTuningDLLName(const std::string& name) = 0;
    virtual std::string mGetDesignerFolder() = 0;                 // ends with "/"
    virtual int mGetTuningBufferSize() = 0;                       // words
    virtual bool mIsFixedPointProcessor() = 0;                    // the byte-addressed family
    virtual bool mIsTuningActive() = 0;
    virtual void mSetTuningActive(bool active) = 0;
    virtual void mSetMaxTuningMessageSize(int words) = 0;
    virtual int mGetToolMode() = 0;                               // the frame's, 0 without a frame
    // Address of a symbol expression of the running program; *status 0 on success.
    virtual long mEvaluateExpressionToLong(const char* expression, int* status) = 0;
    virtual double mGetClockSpeed() = 0;                          // MHz
    virtual int mGetFrameworkFlags() = 0;
    // Tick size of the active layout in samples; false when there is no active layout.
    virtual bool mGetTickSize(int* samples) = 0;
    virtual int mGetModuleCount() = 0;                            // module instances of the active layout
    virtual bool mGetProfileModule(int index, ZtProfileModule* out) = 0;
    // The link came back after a loss: the environment's handles are taken anew and the active layout's
    // symbols looked up again (the target may have been reloaded); false when they are not found.
    virtual bool mResolveSymbols() { return true; }
    // ... and the DSP is given the program's values again, as a preset is applied: every variable of the
    // active layout that ZtHealWritesBack gives back and every module status, written through
    // g_pTuningHost's writers inside the message group the host holds open. Nothing is read and no value is
    // stored: what the user set stays.
    virtual void mWriteTuningValues() {}
    // ... and once that group is sent, each loaded custom inspector hears of every value written, as of any
    // write, so that it reads the DSP again (as the standard panels' meters do at their next reading).
    virtual void mTellTuningValuesWritten() {}
};

// The environment of the running program: CSystemMgr, the frame services and the active layout.
std::unique_ptr<ITuningHostEnv> CreateSystemTuningEnv();

class CModuleVariable;
// Whether a healed link gives the DSP this variable's value again: only what the program owns, the values
// the user sets (design-settable variables, and tunable ones a writing control, a preset or automation
// sets, in this session or before the layout was saved). Never a value the DSP keeps for itself, which
// its control only reads, never a trigger, which writes only when its button is pressed (by the
// variable's control word, CModuleVariable::m_ctrlWord), and nothing that does not reach the DSP (not
// tunable, meta, no address, read-only or pointer types; what a pointer leads to is judged on its own).
bool ZtHealWritesBack(const CModuleVariable& v);

// How the host reaches a shared library; the default is dlopen. Tests hand in-process entry points.
class ITuningLibraryLoader {
public:
    virtual ~ITuningLibraryLoader() = default;
    virtual void* mLoad(const std::string& path) = 0;   // null when it cannot be loaded
    virtual void* mSymbol(void* handle, const char* name) = 0;
    virtual void mFree(void* handle) = 0;
};
std::unique_ptr<ITuningLibraryLoader> CreateDlopenLoader();

// The automation object's two demand-render buffers, which the host creates when it loads the
// library and deletes when it unloads it. The automation object implements it; until it exists the
// shell installs CZtAutomationBufferSlots so that tuning works without one.
class IZtAutomationBuffers {
public:
    virtual ~IZtAutomationBuffers() = default;
    virtual CTBuffer* mGetInputBuffer() = 0;
    virtual void mSetInputBuffer(CTBuffer* buffer) = 0;
    virtual CTBuffer* mGetOutputBuffer() = 0;
    virtual void mSetOutputBuffer(CTBuffer* buffer) = 0;
};

class CZtAutomationBufferSlots : public IZtAutomationBuffers {
public:
    CTBuffer* mGetInputBuffer() override { return m_input; }
    void mSetInputBuffer(CTBuffer* buffer) override { m_input = buffer; }
    CTBuffer* mGetOutputBuffer() override { return m_output; }
    void mSetOutputBuffer(CTBuffer* buffer) override { m_output = buffer; }

private:
    CTBuffer* m_input = nullptr;
    CTBuffer* m_output = nullptr;
};

// "zt_tuning_hxl.dll" -> "libzt_tuning_hxl.so"; empty when the name is not a bare file name.
std::string TuningLibraryFileName(const std::string& platformName);

// The framework's layout status block and the loads derived from it.
struct ZtLayoutStatus {
    double load = 0, peak = 0;                 // fractions of the DSP (x 100 for percent)
    double moduleLoad = 0, modulePeak = 0;     // of the module selected for profiling
    int sampleRate = 0;
    std::uint32_t words[6] = {};
};

// Write record kinds of the opcode-5 payload (header bits 16-17) and the atomic flag (bit 31).
constexpr std::uint32_t TUNING_REC_WRITE32 = 0;
constexpr std::uint32_t TUNING_REC_RUN = 1;
constexpr std::uint32_t TUNING_REC_MODULE_STATUS = 2;
constexpr std::uint32_t TUNING_REC_WRITE16 = 3;
constexpr std::uint32_t TUNING_REC_ATOMIC = 0x80000000u;

class CZtTuningHost : public ITuningHost {
public:
    // Without an environment the host uses CreateSystemTuningEnv(); without a loader, dlopen.
    explicit CZtTuningHost(std::unique_ptr<ITuningHostEnv> env = nullptr,
                           std::unique_ptr<ITuningLibraryLoader> loader = nullptr);
    ~CZtTuningHost() override;   // runs mShutdown
    CZtTuningHost(const CZtTuningHost&) = delete;
    CZtTuningHost& operator=(const CZtTuningHost&) = delete;

    // ---- library and link
    bool mLoadTuningDLL() override;
    void mUnloadTuningDLL() override;
    void mOpenTuningLink(ULONG port, ULONG addressUnit);
    void mCloseTuningLink() override;
    bool mSetTuningInterfaceMode(int toolMode) override;
    // The one report of a tuning failure: IDRETRY, IDCANCEL or IDOK, 0 when there is nothing to report.
    int mReportTuningError(HRESULT hr, ULONG tuningError, unsigned boxType);
    // The automation object (not owned); null detaches.
    void mSetAutomation(IZtAutomationBuffers* automation) { m_pAutomation = automation; }
    // Deletes the automation object's buffers and forgets it; its owner then releases it.
    void mReleaseAutomationObject();
    // Program exit: link closed, message buffer, automation buffers, packets, tuning object, library.
    void mShutdown();

    CZTTuningInterface* mGetTuningInterface() const { return _m_pFWCtl; }
    bool mIsTuningLinkOpen() const { return m_bTuningLinkOpen; }
    bool mIsLibraryLoaded() const { return m_hTuningDLL != nullptr; }
    bool mIsReportingError() const { return m_bReportingError; }
    int mGetMessageDepth() const { return m_nAtomicSectionCount; }
    CTBuffer* mGetMsgBuffer() override { return m_pMsgBuffer; }
    // Refuses sizes that cannot hold one write record (below 6 words) and 16384 words or more.
    HRESULT mSetMsgBufferLength(ULONG words) override;

    // ---- message groups and writes
    void mBeginMessage(bool atomic) override;
    void mEndMessage() override;
    void mWriteInt(std::uint32_t addr, std::int32_t value) override;
    void mWriteFloat(std::uint32_t addr, std::uint32_t floatBits) override;
    void mWriteShort(std::uint32_t addr, std::uint16_t value) override;
    void mWriteIntElement(std::uint32_t addr, std::int32_t value, int index) override;
    void mWriteShortElement(std::uint32_t addr, std::uint16_t value, int index) override;
    void mWriteFloatElement(std::uint32_t addr, std::uint32_t floatBits, int index) override;
    void mWriteModuleStatus(std::uint32_t addr, int status) override;
    // False once a send of the current (or last) outermost group finally failed; its remaining writes
    // were dropped and the failure was reported once.
    bool mLastGroupSent() const { return !m_bGroupFailed; }

    // ---- reads (a null status runs the read in the Retry/Cancel loop)
    bool mGetValue(std::uint32_t addr, std::int32_t* out, int n, ULONG* error, bool atomic);
    bool mReadInt(std::uint32_t addr, std::int32_t* out, int* status, bool atomic) override;
    bool mReadFloat(std::uint32_t addr, float* out, int* status, bool atomic) override;
    bool mReadShort(std::uint32_t addr, std::int16_t* out, int* status, bool atomic) override;
    bool mReadIntElement(std::uint32_t addr, std::int32_t* out, int index, int* status, bool atomic) override;
    bool mReadFloatElement(std::uint32_t addr, float* out, int index, int* status, bool atomic) override;
    bool mReadShortElement(std::uint32_t addr, std::int16_t* out, int index, int* status, bool atomic) override;
    bool mReadArray(std::uint32_t addr, int count, std::int32_t* values, int* status, bool atomic) override;
    // Words as 32-bit floats on both families, as the float writers put them there; zeros after a
    // failed read.
    bool mReadArrayAsDouble(std::uint32_t addr, int count, double* values, int* status, bool atomic) override;

    // ---- status polls and profiling requests (silent: no box)
    bool mPollMasterFlags(int* flags, ULONG* error);
    bool mPollLayout(ZtLayoutStatus* status, ULONG* error);
    bool mPollBitStreamDetector(int* first, int* second, ULONG* error);
    bool mSelectProfiledModule(ULONG moduleAddress, ULONG* error);
    bool mProfileInterruptLevel(ULONG cycles, ULONG* result);
    bool mResetProfilePeak();

    ITuningHostEnv& mGetEnv() { return *m_env; }
    // Debugger-output lines; by default the program's trace (stderr, only with ZT_TRACE set).
    std::function<void(const std::string&)> m_trace;

    // ---- the link's health (see CZtLinkWatch)
    // False while the link is lost: no call goes out, reads and writes fail at once.
    bool mIsLinkUp() const { return m_link.mIsUp(); }
    const CZtLinkWatch& mGetLinkWatch() const { return m_link; }
    // The frame's tick while tuning: takes a finished probe's answer (and reopens the link when the far
    // end answers), starts the next probe when one is due.
    void mLinkTick();
    // The status bar's message pane text when it changed since the last call.
    bool mTakeLinkPaneText(std::string* text) { return m_link.mTakePaneText(text); }
    // Milliseconds of a steady clock; tests hand their own.
    std::function<std::int64_t()> m_clock;
    // Whether the transport's far end is gone or silent after a failed call; by default the library's
    // "ZtTuningLinkLost", and never when it has none.
    std::function<bool()> m_linkLost;
    // The probe: true when the far end answers. By default the library's "ZtTuningProbeLink". It runs on
    // a worker thread of its own unless m_probeOnWorker is false (then at the tick, for tests).
    std::function<bool()> m_probe;
    bool m_probeOnWorker = true;

private:
    // library and link
    void _mResetTuningState();
    void _mDeleteAutomationBuffers();
    bool _mLoadFailed(const char* text);
    // Runs op until it succeeds or the report answers Cancel; true on success. With heal, a failure that
    // lost the link ends the loop at once without a box (the link watch tells the user), and nothing
    // runs while the link is lost.
    bool _mRetryLoop(const std::function<HRESULT(ULONG*)>& op, bool heal = true);
    // A failed call: true when it lost the link (the watch is told, the user hears of it once).
    bool _mNoteFailure(HRESULT hr, ULONG error);
    void _mFlushLinkNotices();
    std::int64_t _mNow() const;
    void _mStartProbe();
    void _mReopenLink();
    void _mResetLinkWatch();
    bool _mInTuningMode();
    void _mTrace(const std::string& text);

    // message groups
    void _mSendUpdate(std::uint32_t addr, std::uint32_t value, bool moduleStatus, int width, int index);
    void _mAppendWriteRecord(std::uint32_t addr, std::uint32_t value, int width);
    bool _mEnsureMessageSpace(int words);
    bool _mSendMessageBuffer();
    std::uint32_t _mWord(ULONG index);
    void _mSetWord(ULONG index, std::uint32_t value);
    void _mAppend(std::uint32_t value);
    bool _mFoldIntoLastRecord(std::uint32_t addr, std::uint32_t value, int width, std::uint32_t step);
    void _mRefuseWrite(const char* why, std::uint32_t addr, int index);

    // reads
    HRESULT _mReadWords(std::uint32_t addr, int n, CTBuffer* buffer, ULONG* error, bool atomic);
    bool _mPollPreconditions(ULONG* error);
    bool _mFrameworkAddress(const char* symbol, long* address);
    bool _mReadFrameworkWords(const char* symbol, int n, std::uint32_t* out, ULONG* error, bool second = false);
    bool _mReadWithStatus(std::uint32_t addr, std::int32_t* out, int n, int* status, bool atomic);
    bool _mReadElement(std::uint32_t addr, std::int32_t* out, int index, int width, int* status, bool atomic);
    std::uint32_t _mElementAddress(std::uint32_t addr, int index, int width, bool* ok);

    std::unique_ptr<ITuningHostEnv> m_env;
    std::unique_ptr<ITuningLibraryLoader> m_loader;

    // The application object's tuning members.
    CZTTuningInterface* _m_pFWCtl = nullptr;
    CTPacket* m_pPacket = nullptr;
    CTPacket* m_pHostMsgPacket = nullptr;
    CTBuffer* m_pMsgBuffer = nullptr;
    void* m_hTuningDLL = nullptr;
    IZtAutomationBuffers* m_pAutomation = nullptr;
    bool m_bReportingError = false;
    bool m_bTuningLinkOpen = false;
    int m_nAtomicSectionCount = 0;
    int m_nGroupWords = 0;
    ULONG m_nLastRecordIndex = 0;
    int m_nRunLastOffset = 0;
    std::uint32_t m_nRunLastAddress = 0;
    bool m_bAtomic = false;
    int m_nAtomicLevel = -1;
    bool m_bGroupFailed = false;
    bool m_bHealGroup = false;   // the heal's own group is open: its early sends are no user's atomic section

    // The link's health, the open's arguments for the reopen, the probe whose answer the watch waits for,
    // and how many probes still run in the library's code (it stays mapped while any does).
    struct ProbeJob;
    CZtLinkWatch m_link;
    ULONG m_nPort = 1;
    ULONG m_nAddressUnit = 4;
    std::shared_ptr<ProbeJob> m_probeJob;
    std::shared_ptr<std::atomic<int>> m_probesRunning = std::make_shared<std::atomic<int>>(0);
    std::map<std::string, long> m_frameworkAddresses;   // framework symbol -> address, per link
    using PFN_LinkLost = int (*)(CZTTuningInterface*);
    using PFN_ProbeLink = int (*)();
    PFN_LinkLost m_pfnLinkLost = nullptr;
    PFN_ProbeLink m_pfnProbeLink = nullptr;
};
