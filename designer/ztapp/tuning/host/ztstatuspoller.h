// The frame's status and profiling step, Qt-free. Every 250 ms in tuning mode while polling is on it
// reads the framework flags, the sample rate and the loads into the status-bar pane texts and moves
// module profiling on by one instance; it also carries the Profile Modules and Profile Interrupts
// commands. The frame forwards its timer tick, its tool-mode changes and those commands here and
// applies the returned update to its panes, its Profile Modules button and the profiling dialog.
#pragma once

#include <string>
#include <utility>
#include <vector>

class CZtTuningHost;

// What the frame shows after a call.
struct ZtStatusUpdate {
    enum class Dialog { kUnchanged, kRunning, kIdle };
    std::vector<std::pair<int, std::string>> panes;   // status-bar pane index and its new text
    bool pollingStopped = false;   // a poll or profiling request failed for good: polling is off now
    bool rowsChanged = false;      // a row text was added: refresh the profiling dialog and show it
    bool releaseProfileButton = false;   // the toolbar's Profile Modules button (32858) pops up
    Dialog dialog = Dialog::kUnchanged;   // the profiling dialog's running state
};

class CZtStatusPoller {
public:
    static constexpr const char* kBlankPane = " - - - ";
    // Status-bar panes that show values.
    static constexpr int kMessagePane = 0;   // the wide pane: the tuning link's state
    static constexpr int kFlagsPane = 2, kSampleRatePane = 4, kLoadPane = 6, kPeakPane = 8;

    explicit CZtStatusPoller(CZtTuningHost& host) : m_host(host) {}

    // Private message 1133 (posted by the monitor and tuning modes): polling on.
    void mSetPolling(bool on) { m_bPolling = on; }
    bool mIsPolling() const { return m_bPolling; }

    // The frame's tool-mode change: polling off (profiling stopped on the DSP first for mode 2),
    // profiling forgotten, the four value panes blanked.
    ZtStatusUpdate mOnToolModeChanged(int toolMode);
    // The 250 ms status step in tool mode 3: the tuning link's probe and heal (its state in the message
    // pane), then, while polling is on and the link is up, the polls and profiling.
    ZtStatusUpdate mStep();
    // Profile Modules: starts profiling, or stops it when it runs.
    ZtStatusUpdate mOnProfileModules();
    // Tells the DSP to profile no module; a busy or timed-out DSP is asked again at the next call.
    ZtStatusUpdate mStopProfiling();
    // Profile Interrupts: its lines go to the output window.
    void mOnProfileInterrupts();

    // -1 while not profiling, else the next module instance to select.
    int mGetProfileIndex() const { return m_nProfileIndex; }
    // Row texts of the profiling dialog, "%u,%u,%u,%u,%u,%g,%g": the module instance's component id in
    // the layout model (never an object address), then from the DSP's status block the sample rate,
    // the block size and the module's average and peak cycles, then the clock speed (MHz) and the
    // layout's tick size.
    const std::vector<std::string>& mGetProfileResults() const { return m_profileResults; }
    // Change Platform and closing a system: the rows of the old layout are gone.
    void mClearProfileResults() { m_profileResults.clear(); }

private:
    static bool Transient(unsigned long error);   // busy or timed out: try again at the next tick
    void _mStopPolling(ZtStatusUpdate& update);
    // The link's tick; false while it is lost.
    bool _mFollowLink(ZtStatusUpdate& update);

    CZtTuningHost& m_host;
    bool m_bPolling = false;
    int m_nProfileIndex = -1;
    bool m_bRowPending = false;   // the instance before the index was selected and has no row yet
    bool m_bLinkWasLost = false;
    std::vector<std::string> m_profileResults;
};
