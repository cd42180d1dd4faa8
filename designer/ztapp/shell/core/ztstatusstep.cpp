/*
 * Polls the tuning host once per tick, shows the answers in the status panes and moves module
 * profiling along. m_nProfileIndex carries a pass from tick to tick: -1 means none, 0 means
 * started with nothing selected, and k above 0 means that module k - 1 was selected earlier and
 * its figures are in the current poll. The Profile Modules command only starts or stops a pass;
 * mStep does the measuring. The dialog, the row list and the callbacks are optional and tested
 * before use.
 */
#include "ztapp/shell/core/ztstatusstep.h"

#include "platform/services/outputwnd.h"
#include "platform/services/strutil.h"
#include "ztapp/model/rwlayout.h"
#include "ztapp/model/rwmodulesymbol.h"

namespace {

// These two errors leave polling on, so a later tick can try again.
bool Retried(ULONG error) { return error == ZT_TUNING_ERROR_BUSY || error == ZT_TUNING_ERROR_TIMEOUT; }

void Out(const std::string& text, int kind)
{
    if (g_pOutputWnd)
        g_pOutputWnd->AddMessage(text, kind);
}

}  // namespace

void CFrameStatusStep::mSetIdle()
{
    if (m_dialog)
        m_dialog->mSetRunning(false);
}

bool CFrameStatusStep::mFailed(ULONG error)
{
    if (!Retried(error)) {
        m_bPolling = false;
        mSetIdle();
    }
    return true;
}

void CFrameStatusStep::mStep(CZtModel* model)
{
    if (!m_host)
        return;
    auto pane = [&](int p, const std::string& text) {
        if (m_setPane)
            m_setPane(p, text);
    };

    int flags = 0;
    ULONG error = 0;
    // A failed poll ends the tick here, and the panes not yet written keep their previous texts.
    if (!m_host->mPollMasterFlags(&flags, &error)) {
        mFailed(error);
        return;
    }
    pane(kFlagsPane, zt::StrPrintf("0x%x", static_cast<unsigned>(flags)));

    ZtLayoutPoll poll;
    error = 0;
    if (!m_host->mPollLayout(&poll, &error)) {
        mFailed(error);
        return;
    }
    // Loads arrive as fractions: 0.256 is shown as 25.60.
    pane(kLoadPane, zt::StrPrintf("%0.2f", poll.load * 100.0));
    pane(kPeakPane, zt::StrPrintf("%0.2f", poll.peak * 100.0));
    pane(kSampleRatePane, zt::StrPrintf("%d", poll.sampleRate));

    if (m_nProfileIndex == -1 || !model)
        return;
    const int n = model->mGetModuleCount();
    const int k = m_nProfileIndex;
    // When every call succeeds with two modules, the first tick selects module 0, the second
    // reports it and selects module 1, and the third reports module 1 and stops. A result thus
    // comes one tick after its selection.
    if (k > 0) {
        if (k == 1) {
            // The previous pass's rows stay available until the first new result is due.
            if (m_rows)
                m_rows->clear();
            Out("Profiling modules...", CRWStatusWnd::kPlain);
        }
        if (CZtBaseSymbol* s = model->mGetModule(k - 1)) {
            const auto w = [&](int i) { return static_cast<unsigned>(poll.words[i]); };
            // The casts must agree with the format, which reads unsigned for %u and double for %g.
            if (m_rows)
                m_rows->push_back(zt::StrPrintf("%u,%u,%u,%u,%u,%g,%g", static_cast<unsigned>(s->GetId()), w(0), w(3),
                                                w(4), w(5), m_clockMHz, static_cast<double>(model->mGetTickSize())));
            if (m_dialog) {
                m_dialog->mSetResultList(m_rows);
                m_dialog->mRefresh();
                m_dialog->mShowDialog(true);
            }
            Out(zt::StrPrintf("Module %s (%s) using %f percent of DSP (%f peak).", s->mGetInstanceName().c_str(),
                              s->mGetModuleName().c_str(), poll.moduleLoad * 100.0, poll.modulePeak * 100.0),
                CRWStatusWnd::kPlain);
        }
        if (k >= n) {
            mStopProfiling();
            if (m_releaseProfileButton)
                m_releaseProfileButton();
        }
    }
    // The member is tested again rather than k, because the stop above may have set it to -1.
    if (m_nProfileIndex >= 0 && m_nProfileIndex < n) {
        CZtBaseSymbol* s = model->mGetModule(m_nProfileIndex);
        error = 0;
        if (s && m_host->mSelectProfiledModule(static_cast<ULONG>(s->mGetDspAddress()), &error)) {
            ++m_nProfileIndex;
        } else if (!Retried(error)) {
            m_bPolling = false;
            if (m_releaseProfileButton)
                m_releaseProfileButton();
            mSetIdle();
        }
    }
}

void CFrameStatusStep::mStopProfiling()
{
    if (m_nProfileIndex != -1) {
        ULONG error = 0;
        // Address 0 stands in for a module's address to end the pass; the index returns to -1 only
        // once the host accepts it.
        if (m_host && m_host->mSelectProfiledModule(0, &error)) {
            m_nProfileIndex = -1;
        } else if (Retried(error)) {
            return;
        } else {
            m_bPolling = false;
        }
    }
    mSetIdle();
}

void CFrameStatusStep::mOnProfileModules(CZtModel* model)
{
    if (m_nProfileIndex < 0) {
        if (model && model->mGetModuleCount() > 0) {
            m_nProfileIndex = 0;
            if (m_dialog)
                m_dialog->mSetRunning(true);
        } else {
            if (m_releaseProfileButton)
                m_releaseProfileButton();
            mSetIdle();
        }
    } else if (m_nProfileIndex == 0) {
        // Nothing has been selected on the host yet, so resetting the index is enough.
        m_nProfileIndex = -1;
        mSetIdle();
    } else {
        mStopProfiling();
        mSetIdle();
    }
}

void CFrameStatusStep::mOnProfileInterrupts(int frameworkFlags)
{
    const double budget = m_clockMHz / 2.0;
    if ((frameworkFlags & 0x40) == 0) {
        Out("This framework does not do audio processing at interrupt level.", CRWStatusWnd::kWarning);
        return;
    }
    Out("Profiling interrupt audio-level processing...", CRWStatusWnd::kPlain);
    ULONG reply = 0;
    // The reply counts as the unused part of the budget: at 200 MHz the budget is 100, and a reply
    // of 25 gives 75 percent. A reply of 0 is reported as an error.
    if (m_host && m_host->mProfileInterruptLevel(static_cast<ULONG>(budget), &reply) && reply > 0)
        Out(zt::StrPrintf("...interrupt-level audio processing is using %f percent of the DSP.",
                          (1.0 - static_cast<double>(reply) / budget) * 100.0),
            CRWStatusWnd::kPlain);
    else
        Out("...error.", CRWStatusWnd::kError);
}
