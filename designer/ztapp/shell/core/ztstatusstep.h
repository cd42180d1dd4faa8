// The main frame's 250 ms status and profiling step (tuning mode, polling on): the framework flags,
// processor load and sample rate into the status bar, and module profiling one instance per tick; the
// Profile Modules and Profile Interrupts commands that drive it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/services/tuningcontrol.h"

class CZtModel;

// The modeless profiling dialog as the frame drives it. Row texts are "%u,%u,%u,%u,%u,%g,%g": the
// module instance's component id in its layout (never an address: a number read back from text is
// resolved through the model, not taken as a pointer), sample rate, block size, average and peak
// cycles, clock speed in MHz and tick size.
class IProfileDialog {
public:
    virtual ~IProfileDialog() = default;
    // The frame's list of row texts; the dialog reads it and never owns it.
    virtual void mSetResultList(const std::vector<std::string>* rows) = 0;
    virtual void mRefresh() = 0;
    virtual void mSetRunning(bool running) = 0;
    virtual void mShowDialog(bool show) = 0;
};

class CFrameStatusStep {
public:
    // Status-bar panes the step writes.
    static constexpr int kFlagsPane = 2, kSampleRatePane = 4, kLoadPane = 6, kPeakPane = 8;

    ITuningControl* m_host = nullptr;
    IProfileDialog* m_dialog = nullptr;
    std::vector<std::string>* m_rows = nullptr;             // the application's profiling row texts
    std::function<void(int pane, const std::string&)> m_setPane;
    std::function<void()> m_releaseProfileButton;           // the toolbar's Profile Modules button
    double m_clockMHz = 200.0;                              // the platform's processor clock

    bool m_bPolling = false;
    int m_nProfileIndex = -1;   // -1: not profiling

    // One tick; the frame calls it only in tuning mode while polling is on.
    void mStep(CZtModel* model);
    void mStopProfiling();
    // Profile Modules (32858, 32889): start, or stop a running pass.
    void mOnProfileModules(CZtModel* model);
    // Profile Interrupts (32859): its lines go to the output window.
    void mOnProfileInterrupts(int frameworkFlags);

private:
    // A failure other than busy or time-out stops polling; true when the step must end.
    bool mFailed(ULONG error);
    void mSetIdle();
};
