// The tuning host's life cycle: loading and unloading the tuning library, the tuning object with its
// packets and buffers, the link, tool modes handed to the library, and the one error report with its
// Retry/Cancel loop.
#include "ztapp/tuning/host/zttuninghost.h"

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/services/automationctx.h"
#include "platform/services/outputwnd.h"
#include "platform/services/strutil.h"
#include "platform/services/trace.h"
#include "ztapp/definitions/util/ztutility.h"

namespace {

class DlopenLoader : public ITuningLibraryLoader {
public:
    void* mLoad(const std::string& path) override { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
    void* mSymbol(void* handle, const char* name) override { return dlsym(handle, name); }
    void mFree(void* handle) override { dlclose(handle); }
};

bool EndsWithNoCase(const std::string& s, const char* suffix)
{
    const std::string tail(suffix);
    return s.size() >= tail.size() && zt::EqualsNoCase(std::string_view(s).substr(s.size() - tail.size()), tail);
}

template <typename T>
void DeleteLibraryObject(T*& object)
{
    delete object;   // virtual destructor: the library frees what it made
    object = nullptr;
}

}  // namespace

// A probe on its worker thread: its answer, once done.
struct CZtTuningHost::ProbeJob {
    std::atomic<bool> done{false};
    std::atomic<bool> answered{false};
};

std::unique_ptr<ITuningLibraryLoader> CreateDlopenLoader() { return std::make_unique<DlopenLoader>(); }

std::string TuningLibraryFileName(const std::string& platformName)
{
    // Code is loaded only from the program's own folder: a name that could reach elsewhere is refused.
    if (platformName.empty() || platformName == "." || platformName == ".." ||
        platformName.find_first_of("/\\") != std::string::npos || platformName.find('\0') != std::string::npos)
        return {};
    std::string stem = platformName;
    if (EndsWithNoCase(stem, ".so"))
        return stem;
    if (EndsWithNoCase(stem, ".dll"))
        stem.resize(stem.size() - 4);
    if (stem.empty())
        return {};
    return "lib" + stem + ".so";
}

CZtTuningHost::CZtTuningHost(std::unique_ptr<ITuningHostEnv> env, std::unique_ptr<ITuningLibraryLoader> loader)
    : m_env(env ? std::move(env) : CreateSystemTuningEnv()),
      m_loader(loader ? std::move(loader) : CreateDlopenLoader())
{
}

CZtTuningHost::~CZtTuningHost() { mShutdown(); }

void CZtTuningHost::_mTrace(const std::string& text)
{
    if (m_trace) {
        m_trace(text);
        return;
    }
    ZtTrace(text);
}

bool CZtTuningHost::_mInTuningMode() { return m_env->mIsTuningActive() && m_env->mGetToolMode() == 3; }

// ---- loading ----------------------------------------------------------------------------------

bool CZtTuningHost::_mLoadFailed(const char* text)
{
    AppMessageBox(text, MB_OK);
    mUnloadTuningDLL();   // a failed load releases what it made: the next entry starts clean
    return false;
}

bool CZtTuningHost::mLoadTuningDLL()
{
    // Whatever an earlier load left behind goes first: a handle is never dropped unfreed.
    if (m_hTuningDLL || _m_pFWCtl)
        mUnloadTuningDLL();
    const std::string name = m_env->mGetTuningDLLName();
    m_env->mSetLoadedTuningDLLName(name);

    const std::string fileName = TuningLibraryFileName(name);
    if (fileName.empty()) {
        if (g_pOutputWnd)
            g_pOutputWnd->AddMessage(
                zt::StrPrintf("The tuning library name \"%s\" is not a file name of the Designer folder.", name.c_str()),
                CRWStatusWnd::kError);
        return _mLoadFailed("Unable to load the tuning DLL. Tuning feature will not be available.");
    }
    m_hTuningDLL = m_loader->mLoad(m_env->mGetDesignerFolder() + fileName);
    if (!m_hTuningDLL)
        return _mLoadFailed("Unable to load the tuning DLL. Tuning feature will not be available.");

    auto create = reinterpret_cast<PFN_CreateTuningInterface>(m_loader->mSymbol(m_hTuningDLL, "CreateTuningInterface"));
    if (!create)
        return _mLoadFailed("Unable to get address of procedure that creates the tuning interface.");
    _m_pFWCtl = create();
    if (!_m_pFWCtl)
        return _mLoadFailed("Unable to create an instance of tuning interface.");
    // The link-health pair is optional: a library without it is never taken for lost.
    m_pfnLinkLost = reinterpret_cast<PFN_LinkLost>(m_loader->mSymbol(m_hTuningDLL, "ZtTuningLinkLost"));
    m_pfnProbeLink = reinterpret_cast<PFN_ProbeLink>(m_loader->mSymbol(m_hTuningDLL, "ZtTuningProbeLink"));

    if (FAILED(_m_pFWCtl->CreatePacket(&m_pPacket)) || !m_pPacket)
        return _mLoadFailed("CZTApp::COM error creating new packet.");
    if (FAILED(_m_pFWCtl->CreatePacket(&m_pHostMsgPacket)) || !m_pHostMsgPacket)
        return _mLoadFailed("CZTApp::COM error creating new host message packet.");
    if (FAILED(_m_pFWCtl->CreateBuffer(&m_pMsgBuffer)) || !m_pMsgBuffer)
        return _mLoadFailed("CZTApp::COM error creating new buffer.");

    const int words = m_env->mGetTuningBufferSize();
    if (!ZtIsUsableTuningBufferSize(words) || FAILED(m_pMsgBuffer->SetLength(static_cast<ULONG>(words)))) {
        const std::string text = zt::StrPrintf(
            "The tuning message buffer size of %d words cannot be used: it must hold at least one write record "
            "(%d to %d words).",
            words, kZtMinTuningBufferWords, kZtMaxTuningBufferWords);
        return _mLoadFailed(text.c_str());
    }

    if (!m_pAutomation)
        return _mLoadFailed("Unable to find an instance of ZT automation object");
    CTBuffer* input = nullptr;
    if (FAILED(_m_pFWCtl->CreateBuffer(&input)) || !input)
        return _mLoadFailed("CZTApp::COM error creating new input buffer.");
    m_pAutomation->mSetInputBuffer(input);
    CTBuffer* output = nullptr;
    if (FAILED(_m_pFWCtl->CreateBuffer(&output)) || !output)
        return _mLoadFailed("CZTApp::COM error creating new output buffer.");
    m_pAutomation->mSetOutputBuffer(output);
    return true;
}

void CZtTuningHost::_mResetLinkWatch()
{
    // Whatever was lost is forgotten with the probe that asked about it: a probe still under way answers
    // about the link that was (its worker ends by itself), and the next loss starts a probe of its own.
    m_link.mReset();
    m_probeJob.reset();
    _mFlushLinkNotices();
}

void CZtTuningHost::_mResetTuningState()
{
    _mResetLinkWatch();
    m_frameworkAddresses.clear();
    m_bTuningLinkOpen = false;
    m_nAtomicSectionCount = 0;
    m_nGroupWords = 0;
    m_nLastRecordIndex = 0;
    m_nRunLastOffset = 0;
    m_nRunLastAddress = 0;
    m_bAtomic = false;
    m_nAtomicLevel = -1;
    m_env->mSetTuningActive(false);
}

void CZtTuningHost::mUnloadTuningDLL()
{
    DeleteLibraryObject(m_pMsgBuffer);
    _mDeleteAutomationBuffers();
    DeleteLibraryObject(m_pPacket);
    DeleteLibraryObject(m_pHostMsgPacket);
    if (m_hTuningDLL) {
        if (_m_pFWCtl) {
            auto destroy =
                reinterpret_cast<PFN_DestroyTuningInterface>(m_loader->mSymbol(m_hTuningDLL, "DestroyTuningInterface"));
            if (destroy)
                destroy(_m_pFWCtl);
            else
                AppMessageBox("Unable to get address of procedure that destroys the tuning interface.", MB_OK);
        }
        // A probe still running on its worker keeps the library's code in use (also one whose answer is
        // no longer waited for): the library then stays mapped (the next load finds it again) instead of
        // being pulled from under the probe.
        if (m_probesRunning->load() == 0)
            m_loader->mFree(m_hTuningDLL);
        m_hTuningDLL = nullptr;
    }
    m_pfnLinkLost = nullptr;
    m_pfnProbeLink = nullptr;
    // The tuning object is never used once its library is gone; nor is a link through it.
    _m_pFWCtl = nullptr;
    _mResetTuningState();
}

void CZtTuningHost::_mDeleteAutomationBuffers()
{
    if (!m_pAutomation)
        return;
    if (CTBuffer* b = m_pAutomation->mGetInputBuffer()) {
        delete b;
        m_pAutomation->mSetInputBuffer(nullptr);
    }
    if (CTBuffer* b = m_pAutomation->mGetOutputBuffer()) {
        delete b;
        m_pAutomation->mSetOutputBuffer(nullptr);
    }
}

void CZtTuningHost::mReleaseAutomationObject()
{
    _mDeleteAutomationBuffers();
    m_pAutomation = nullptr;
}

void CZtTuningHost::mShutdown()
{
    mCloseTuningLink();
    DeleteLibraryObject(m_pMsgBuffer);
    mReleaseAutomationObject();
    mUnloadTuningDLL();
}

HRESULT CZtTuningHost::mSetMsgBufferLength(ULONG words)
{
    if (!m_pMsgBuffer)
        return S_OK;
    if (!ZtIsUsableTuningBufferSize(words))
        return E_FAIL;
    return m_pMsgBuffer->SetLength(words);
}

// ---- link and tool mode -----------------------------------------------------------------------

void CZtTuningHost::mOpenTuningLink(ULONG port, ULONG addressUnit)
{
    if (m_bTuningLinkOpen || !_m_pFWCtl)
        return;
    ULONG err = 0;
    HRESULT hr = _m_pFWCtl->Open(port, addressUnit, &err);
    if (FAILED(hr) || err != 0) {
        mReportTuningError(hr, err, MB_OK);
        return;
    }
    m_nPort = port;
    m_nAddressUnit = addressUnit;
    _mResetLinkWatch();
    m_bTuningLinkOpen = true;
}

void CZtTuningHost::mCloseTuningLink()
{
    if (!m_bTuningLinkOpen)
        return;
    if (_m_pFWCtl) {
        HRESULT hr = _m_pFWCtl->Close();
        if (FAILED(hr)) {
            mReportTuningError(hr, 0, MB_OK);
            RecordAutomationError(ZT_E_PORT_OPEN);
            return;
        }
    }
    _mResetTuningState();
}

bool CZtTuningHost::mSetTuningInterfaceMode(int toolMode)
{
    bool result = true;
    if (_m_pFWCtl) {
        if (!m_bTuningLinkOpen) {
            RecordAutomationError(ZT_E_PORT_OPEN);
            return true;
        }
        const ULONG words = static_cast<ULONG>(m_env->mGetTuningBufferSize());
        const ULONG fixed = m_env->mIsFixedPointProcessor() ? 1 : 0;
        CZTTuningInterface* tuning = _m_pFWCtl;
        // Entering or leaving tuning is the user's own step: its failure is asked about, not healed.
        result = _mRetryLoop(
            [&](ULONG* err) { return tuning->SetMode(static_cast<ULONG>(toolMode), words, fixed, err); }, false);
        if (!result)
            RecordAutomationError(ZT_E_TUNING_COMM);
        // Reads and writes go out only while the library really is in tool mode 3.
        m_env->mSetTuningActive(toolMode == 3 && result);
    }
    if (toolMode == 1 || toolMode == 2) {
        m_nAtomicSectionCount = 0;
        m_bAtomic = false;
        m_nAtomicLevel = -1;
    }
    return result;
}

// ---- the report and the retry loop ------------------------------------------------------------

bool CZtTuningHost::_mRetryLoop(const std::function<HRESULT(ULONG*)>& op, bool heal)
{
    if (heal && !m_link.mIsUp())
        return false;
    for (;;) {
        ULONG err = 0;
        HRESULT hr = op(&err);
        if (SUCCEEDED(hr) && err == 0)
            return true;
        // A lost link is no question for the user: Retry would only wait for another time-out.
        if (heal && _mNoteFailure(hr, err))
            return false;
        if (mReportTuningError(hr, err, MB_RETRYCANCEL) == IDCANCEL)
            return false;
    }
}

// ---- the link's health ------------------------------------------------------------------------

std::int64_t CZtTuningHost::_mNow() const
{
    if (m_clock)
        return m_clock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void CZtTuningHost::_mFlushLinkNotices()
{
    for (const ZtLinkNotice& n : m_link.mTakeNotices())
        if (g_pOutputWnd)
            g_pOutputWnd->AddMessage(n.text, n.kind);
}

bool CZtTuningHost::_mNoteFailure(HRESULT hr, ULONG error)
{
    if (SUCCEEDED(hr) && error == 0)
        return false;
    if (!m_bTuningLinkOpen || !_m_pFWCtl)
        return false;
    bool lost = false;
    if (m_linkLost)
        lost = m_linkLost();
    else if (m_pfnLinkLost)
        lost = m_pfnLinkLost(_m_pFWCtl) != 0;
    if (!lost)
        return false;
    if (m_link.mIsUp())
        _mTrace(zt::StrPrintf("CZTApp: tuning link lost (error %lu, hr 0x%08lX)", static_cast<unsigned long>(error),
                              static_cast<unsigned long>(static_cast<std::uint32_t>(hr))));
    m_link.mOnLost(_mNow());
    _mFlushLinkNotices();
    return true;
}

void CZtTuningHost::_mStartProbe()
{
    std::function<bool()> probe = m_probe;
    if (!probe && m_pfnProbeLink) {
        PFN_ProbeLink fn = m_pfnProbeLink;
        probe = [fn] { return fn() != 0; };
    }
    auto job = std::make_shared<ProbeJob>();
    m_probeJob = job;
    m_link.mOnProbeStarted(_mNow());
    if (!probe) {
        // Nothing to ask: try the reopen itself at the probe's pace.
        job->answered = true;
        job->done = true;
        return;
    }
    if (!m_probeOnWorker) {
        job->answered = probe();
        job->done = true;
        return;
    }
    // The probe waits for the far end on its own connection; the GUI thread never does.
    std::shared_ptr<std::atomic<int>> running = m_probesRunning;
    ++*running;
    std::thread([job, probe, running] {
        job->answered = probe();
        job->done = true;
        --*running;
    }).detach();
}

void CZtTuningHost::mLinkTick()
{
    if (!m_bTuningLinkOpen || !_m_pFWCtl || m_bReportingError)
        return;
    for (int pass = 0; pass < 2; ++pass) {
        if (m_probeJob && m_probeJob->done.load()) {
            const bool answered = m_probeJob->answered.load();
            m_probeJob.reset();
            if (m_link.mOnProbeAnswered(answered))
                _mReopenLink();
        }
        if (pass == 0 && !m_probeJob && m_link.mProbeDue(_mNow()))
            _mStartProbe();   // a probe that ran at once is taken on the second pass
    }
    _mFlushLinkNotices();
}

void CZtTuningHost::_mReopenLink()
{
    // As leaving and entering tuning mode does: the library leaves tool mode 3 (its channel closes),
    // the link is opened afresh and tool mode 3 set again, which connects anew.
    const ULONG words = static_cast<ULONG>(m_env->mGetTuningBufferSize());
    const ULONG fixed = m_env->mIsFixedPointProcessor() ? 1 : 0;
    ULONG err = 0;
    _m_pFWCtl->SetMode(1, words, fixed, &err);
    _m_pFWCtl->Close();
    err = 0;
    HRESULT hr = _m_pFWCtl->Open(m_nPort, m_nAddressUnit, &err);
    bool ok = SUCCEEDED(hr) && err == 0;
    if (ok) {
        err = 0;
        hr = _m_pFWCtl->SetMode(3, words, fixed, &err);
        ok = SUCCEEDED(hr) && err == 0;
    }
    m_nAtomicSectionCount = 0;
    m_bAtomic = false;
    m_nAtomicLevel = -1;
    m_frameworkAddresses.clear();   // a reloaded program may have moved them
    const bool symbols = ok && m_env->mResolveSymbols();
    m_link.mOnReopened(ok, symbols);
    _mTrace(zt::StrPrintf("CZTApp: tuning link reopen %s%s", ok ? "succeeded" : "failed",
                          ok && !symbols ? " (symbols not found)" : ""));
    if (!m_link.mIsUp())
        return;
    // The DSP may have been restarted (its memory new) or missed writes while the link was lost: it is given
    // the program's values again, in one group as a preset is applied, so that it holds what the panels show.
    // The DSP's own values are never taken over (what the user tuned stays the design), nor written over: its
    // counters and levels run on, and no trigger fires that nobody pressed.
    mBeginMessage(false);
    m_bHealGroup = true;
    m_env->mWriteTuningValues();
    m_bHealGroup = false;
    mEndMessage();
    // Custom inspectors read what the DSP holds once the group is there (a read inside it would come first).
    if (m_link.mIsUp())
        m_env->mTellTuningValuesWritten();
}

int CZtTuningHost::mReportTuningError(HRESULT hr, ULONG tuningError, unsigned boxType)
{
    if (SUCCEEDED(hr) && tuningError == 0)
        return 0;
    if (m_bReportingError || (SUCCEEDED(hr) && tuningError == TUNING_ERR_BUSY))
        return IDCANCEL;
    m_bReportingError = true;

    std::string text;
    if (FAILED(hr)) {
        text = zt::StrPrintf("Tuning DLL error - 0x%08lX", static_cast<unsigned long>(static_cast<std::uint32_t>(hr)));
    } else {
        BSTR s = nullptr;
        HRESULT h = _m_pFWCtl ? _m_pFWCtl->GetErrorString(tuningError, &s) : E_POINTER;
        if (FAILED(h) || !s)
            text = zt::StrPrintf("Tuning DLL error - 0x%08lX",
                                 static_cast<unsigned long>(static_cast<std::uint32_t>(FAILED(h) ? h : E_POINTER)));
        else
            text = std::string("Communication error while tuning : ") + s;
        if (s)
            SysFreeString(s);
    }

    int answer;
    if ((boxType & MB_TYPEMASK) != MB_OK && g_bAutomationCall) {
        RecordAutomationError(E_FAIL);
        if (g_pOutputWnd)
            g_pOutputWnd->AddMessage(text, CRWStatusWnd::kError);
        answer = IDCANCEL;
    } else {
        answer = AppMessageBox(text, boxType);
    }
    m_bReportingError = false;
    return answer;
}
