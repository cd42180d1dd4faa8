// The frame's status and profiling step and its profiling commands.
#include "ztapp/tuning/host/ztstatuspoller.h"

#include "platform/services/outputwnd.h"
#include "platform/services/strutil.h"
#include "ztapp/tuning/host/zttuninghost.h"

namespace {

// Without an output window the line is dropped, so the callers need not test for one.
void Output(const std::string& text, int kind)
{
    if (g_pOutputWnd)
        g_pOutputWnd->AddMessage(text, kind);
}

}  // namespace

// Busy and time-out are worth another try at the next tick. Any other error ends polling.
bool CZtStatusPoller::Transient(unsigned long error) { return error == TUNING_ERR_BUSY || error == TUNING_ERR_TIMEOUT; }

// The caller's update keeps the panes filled so far; only the stop and the idle dialog are added.
void CZtStatusPoller::_mStopPolling(ZtStatusUpdate& update)
{
    m_bPolling = false;
    update.pollingStopped = true;
    update.dialog = ZtStatusUpdate::Dialog::kIdle;
}

ZtStatusUpdate CZtStatusPoller::mOnToolModeChanged(int toolMode)
{
    ZtStatusUpdate update;
    m_bPolling = false;
    // Must come before any pane is added, because the assignment replaces the whole update.
    if (toolMode == 2)
        update = mStopProfiling();
    for (int pane : {kFlagsPane, kLoadPane, kPeakPane, kSampleRatePane})
        update.panes.emplace_back(pane, kBlankPane);
    std::string message;
    if (m_host.mTakeLinkPaneText(&message))
        update.panes.emplace_back(kMessagePane, message);
    // Cleared whatever mStopProfiling achieved, so a new tuning session never resumes an old
    // profiling run.
    m_nProfileIndex = -1;
    m_bRowPending = false;
    m_bLinkWasLost = false;
    return update;
}

bool CZtStatusPoller::_mFollowLink(ZtStatusUpdate& update)
{
    // The tick comes first, as it can change both the pane text and the link state read below.
    m_host.mLinkTick();
    std::string message;
    if (m_host.mTakeLinkPaneText(&message)) {
        update.panes.emplace_back(kMessagePane, message);
        // The figures of a lost link are no longer the DSP's.
        if (!m_host.mIsLinkUp())
            for (int pane : {kFlagsPane, kLoadPane, kPeakPane, kSampleRatePane})
                update.panes.emplace_back(pane, kBlankPane);
    }
    if (!m_host.mIsLinkUp()) {
        m_bLinkWasLost = true;
        return false;
    }
    if (m_bLinkWasLost) {
        // The index names the next module to select, and a pending row belongs to the one before
        // it. With index 3 and a row pending, module 2 was being measured: the index goes back to
        // 2, module 2 is selected again and gets a full tick.
        m_bLinkWasLost = false;
        // The module selected before the loss may not be selected on a reloaded target: again.
        if (m_bRowPending && m_nProfileIndex > 0) {
            --m_nProfileIndex;
            m_bRowPending = false;
        }
    }
    return true;
}

ZtStatusUpdate CZtStatusPoller::mStep()
{
    ZtStatusUpdate update;
    ITuningHostEnv& env = m_host.mGetEnv();
    if (env.mGetToolMode() != 3)
        return update;
    // A lost link is probed and healed at this pace; nothing is polled while it is lost.
    if (!_mFollowLink(update) || !m_bPolling)
        return update;

    int flags = 0;
    ULONG error = 0;
    // On a passing error the step ends without touching the profiling state, so a pending row is
    // taken at a later tick.
    if (!m_host.mPollMasterFlags(&flags, &error)) {
        if (!Transient(error))
            _mStopPolling(update);
        return update;
    }
    update.panes.emplace_back(kFlagsPane, zt::StrPrintf("0x%x", static_cast<unsigned>(flags)));

    ZtLayoutStatus status;
    if (!m_host.mPollLayout(&status, &error)) {
        if (!Transient(error))
            _mStopPolling(update);
        return update;
    }
    // Load and peak are fractions: 0.4567 is shown as 45.67.
    update.panes.emplace_back(kLoadPane, zt::StrPrintf("%0.2f", status.load * 100));
    update.panes.emplace_back(kPeakPane, zt::StrPrintf("%0.2f", status.peak * 100));
    update.panes.emplace_back(kSampleRatePane, zt::StrPrintf("%d", status.sampleRate));

    if (m_nProfileIndex == -1)
        return update;
    const int n = env.mGetModuleCount();
    // Keeps the index from before this tick, since selecting a module below moves the member on.
    const int k = m_nProfileIndex;
    // The instance selected at the last tick has been measured for one tick: its row.
    if (k > 0 && m_bRowPending) {
        m_bRowPending = false;
        ZtProfileModule module;
        // The layout status read above belongs to module k - 1, selected at the last tick. It must
        // be stored before the next module is selected.
        if (env.mGetProfileModule(k - 1, &module)) {
            // The first row of a run clears the results of the run before, so old rows stay
            // available until new ones exist.
            if (k == 1) {
                m_profileResults.clear();
                Output("Profiling modules...", CRWStatusWnd::kPlain);
            }
            int tick = 0;
            env.mGetTickSize(&tick);
            m_profileResults.push_back(zt::StrPrintf("%u,%u,%u,%u,%u,%g,%g", static_cast<unsigned>(module.id),
                                                     status.words[0], status.words[3], status.words[4],
                                                     status.words[5], env.mGetClockSpeed(), static_cast<double>(tick)));
            update.rowsChanged = true;
            Output(zt::StrPrintf("Module %s (%s) using %f percent of DSP (%f peak).", module.instanceName.c_str(),
                                 module.className.c_str(), status.moduleLoad * 100, status.modulePeak * 100),
                   CRWStatusWnd::kPlain);
        }
    }
    // All modules are measured. With two modules the first tick selects module 0, the second
    // stores its row and selects 1, the third stores that row and stops. If the stop meets a
    // passing error, the next tick comes here again, without a second row because none is pending.
    if (k > 0 && k >= n) {
        ZtStatusUpdate stop = mStopProfiling();
        // Only these two members are copied, as assigning the whole update would lose the panes
        // and rowsChanged.
        update.pollingStopped = stop.pollingStopped;
        update.dialog = stop.dialog;
        update.releaseProfileButton = true;
        return update;
    }
    if (k >= 0 && k < n) {
        ZtProfileModule module;
        env.mGetProfileModule(k, &module);
        // On a passing error the index stays, so the next tick tries the same module again.
        if (m_host.mSelectProfiledModule(module.dspAddress, &error)) {
            ++m_nProfileIndex;
            m_bRowPending = true;
        } else if (!Transient(error)) {
            _mStopPolling(update);
            update.releaseProfileButton = true;
        }
    }
    return update;
}

ZtStatusUpdate CZtStatusPoller::mStopProfiling()
{
    ZtStatusUpdate update;
    if (m_nProfileIndex != -1) {
        ULONG error = 0;
        // Address 0 selects no module. The index is cleared only once the target has taken this.
        if (m_host.mSelectProfiledModule(0, &error)) {
            m_nProfileIndex = -1;
            m_bRowPending = false;
        } else if (Transient(error)) {
            return update;   // the index stays: the next call asks again
        } else {
            m_bPolling = false;
            update.pollingStopped = true;
        }
    }
    update.dialog = ZtStatusUpdate::Dialog::kIdle;
    return update;
}

ZtStatusUpdate CZtStatusPoller::mOnProfileModules()
{
    ZtStatusUpdate update;
    if (m_nProfileIndex < 0) {
        if (m_host.mGetEnv().mGetModuleCount() > 0) {
            m_nProfileIndex = 0;
            m_bRowPending = false;
            update.dialog = ZtStatusUpdate::Dialog::kRunning;
        } else {
            update.releaseProfileButton = true;
            update.dialog = ZtStatusUpdate::Dialog::kIdle;
        }
    } else if (m_nProfileIndex == 0) {
        m_nProfileIndex = -1;
        update.dialog = ZtStatusUpdate::Dialog::kIdle;
    } else {
        update = mStopProfiling();
        update.dialog = ZtStatusUpdate::Dialog::kIdle;
    }
    return update;
}

void CZtStatusPoller::mOnProfileInterrupts()
{
    ITuningHostEnv& env = m_host.mGetEnv();
    const double clock = env.mGetClockSpeed();
    const double budget = clock / 2;
    if ((env.mGetFrameworkFlags() & 0x40) == 0) {
        Output("This framework does not do audio processing at interrupt level.", CRWStatusWnd::kWarning);
        return;
    }
    Output("Profiling interrupt audio-level processing...", CRWStatusWnd::kPlain);
    ULONG reply = 0;
    // A clock of 0 or less gives 0 cycles. This skips the call and the division below and ends in
    // the error line.
    const auto cycles = static_cast<ULONG>(budget > 0 ? budget : 0);
    // A reply of 0 counts as an error even when the call succeeds. With 200 cycles and a reply of
    // 150 the line reports (1 - 0.75) * 100 = 25 percent.
    if (cycles > 0 && m_host.mProfileInterruptLevel(cycles, &reply) && reply > 0)
        Output(zt::StrPrintf("...interrupt-level audio processing is using %f percent of the DSP.",
                             (1.0 - static_cast<double>(reply) / cycles) * 100),
               CRWStatusWnd::kPlain);
    else
        Output("...error.", CRWStatusWnd::kError);
}
