// The frame's 250 ms status and profiling step against a scripted tuning host: what reaches the status
// panes, which failures are retried at the next tick and which stop polling, and one full profiling
// pass over a layout of three instances.
#include <deque>
#include <map>

#include "ztapp/model/tests/layouttestutil.h"
#include "ztapp/shell/core/ztstatusstep.h"

namespace {

// Stands in for the tuning host: the polls return the values set in poll, and failures come from
// the three queues, so a test scripts exactly which call fails.
struct ScriptedControl : ITuningControl {
    // Each poll takes the next scripted error (0 = success); empty: success.
    std::deque<ULONG> flagErrors, layoutErrors, selectErrors;
    ZtLayoutPoll poll;
    // Addresses of the successful selections only, in order; a refused one leaves no trace.
    std::vector<ULONG> selected;

    // Writes the error on success too, as 0. A 0 in the queue is a scripted success, so {0, 257}
    // would fail the second call only.
    static bool Next(std::deque<ULONG>& q, ULONG* error)
    {
        ULONG e = 0;
        if (!q.empty()) {
            e = q.front();
            q.pop_front();
        }
        *error = e;
        return e == 0;
    }
    void mOpenTuningLink(ULONG, ULONG) override {}
    bool mPollMasterFlags(int* flags, ULONG* error) override
    {
        *flags = 0x12;
        return Next(flagErrors, error);
    }
    bool mPollLayout(ZtLayoutPoll* p, ULONG* error) override
    {
        *p = poll;
        return Next(layoutErrors, error);
    }
    bool mSelectProfiledModule(ULONG address, ULONG* error) override
    {
        bool ok = Next(selectErrors, error);
        if (ok)
            selected.push_back(address);
        return ok;
    }
    // Fails whatever the level, which is why interrupt profiling ends in "...error." below.
    bool mProfileInterruptLevel(ULONG, ULONG*) override { return false; }
    bool mResetProfilePeak() override { return false; }
    void mReleaseAutomationObject() override {}
    void mShutdown() override {}
};

// All calls go into one log, so their order can be checked across methods.
struct RecordingDialog : IProfileDialog {
    std::vector<std::string> log;
    void mSetResultList(const std::vector<std::string>*) override { log.push_back("list"); }
    void mRefresh() override { log.push_back("refresh"); }
    void mSetRunning(bool running) override { log.push_back(running ? "running" : "idle"); }
    void mShowDialog(bool show) override { log.push_back(show ? "show" : "hide"); }
};

class StatusStepTest : public LayoutTest {
protected:
    void SetUp() override
    {
        LayoutTest::SetUp();
        step.m_host = &host;
        step.m_dialog = &dialog;
        step.m_rows = &rows;
        step.m_clockMHz = 400.0;
        step.m_setPane = [this](int p, const std::string& t) { panes[p] = t; };
        step.m_releaseProfileButton = [this] { ++released; };
        step.m_bPolling = true;
        // Loads are fractions: 0.25 appears in the pane as "25.00".
        host.poll.load = 0.25;
        host.poll.peak = 0.5;
        host.poll.sampleRate = 48000;
        host.poll.moduleLoad = 0.1;
        host.poll.modulePeak = 0.2;
        // These four words make up the middle of a module's result row, in this order.
        host.poll.words[0] = 48000;
        host.poll.words[3] = 32;
        host.poll.words[4] = 1200;
        host.poll.words[5] = 1500;
    }
    ScriptedControl host;
    RecordingDialog dialog;
    std::vector<std::string> rows;
    std::map<int, std::string> panes;
    int released = 0;
    // Declared last so that it is destroyed first, before the host, dialog and rows it points to.
    CFrameStatusStep step;
};

}  // namespace

TEST_F(StatusStepTest, PollsFillThePanes)
{
    step.mStep(&model);
    EXPECT_EQ(panes[2], "0x12");
    EXPECT_EQ(panes[6], "25.00");
    EXPECT_EQ(panes[8], "50.00");
    EXPECT_EQ(panes[4], "48000");
    EXPECT_TRUE(step.m_bPolling);
}

TEST_F(StatusStepTest, BusyAndTimeOutRetryOtherErrorsStopPolling)
{
    struct Case {
        bool flagsFail;
        ULONG error;
        bool pollingAfter;
    };
    // Codes 264 (busy) and 257 (time-out) leave polling on for the next tick; 260 and 5 turn it
    // off.
    for (Case c : {Case{true, 264, true}, Case{true, 257, true}, Case{true, 260, false}, Case{false, 264, true},
                   Case{false, 5, false}}) {
        // Panes and step are shared by the cases, and an earlier one may have stopped polling, so
        // both are reset.
        panes.clear();
        step.m_bPolling = true;
        (c.flagsFail ? host.flagErrors : host.layoutErrors).push_back(c.error);
        step.mStep(&model);
        EXPECT_EQ(step.m_bPolling, c.pollingAfter) << c.error;
        // The step ends at the failing poll: no load reaches the panes.
        EXPECT_EQ(panes.count(6), 0u) << c.error;
        // The flags are polled before the layout, so their pane is already filled when the layout
        // poll is the one that fails.
        EXPECT_EQ(panes.count(2), c.flagsFail ? 0u : 1u);
    }
}

TEST_F(StatusStepTest, ProfilingPassWalksEveryInstanceOncePerTick)
{
    CZtBaseSymbol* a = AddModule("Gain", "GainA", 300, 100);
    CZtBaseSymbol* b = AddModule("Gain", "GainB", 300, 300);
    CZtBaseSymbol* c = AddModule("Mixer", "MixC", 500, 100);
    // Only starts the pass: the index goes to 0 and the first module is asked at the next tick.
    step.mOnProfileModules(&model);
    EXPECT_EQ(step.m_nProfileIndex, 0);

    // Tick 1 selects module 0; a time-out at tick 2 asks module 1 again at tick 3.
    step.mStep(&model);
    EXPECT_EQ(step.m_nProfileIndex, 1);
    host.selectErrors.push_back(257);
    step.mStep(&model);
    EXPECT_EQ(step.m_nProfileIndex, 1);
    EXPECT_EQ(rows.size(), 1u);   // module 0's row was written at tick 2 all the same
    // Tick 3 selects module 1 and adds no row, as module 0 is already reported. Tick 4 then
    // reports module 1 and selects module 2, which takes the index to 3.
    step.mStep(&model);
    step.mStep(&model);
    EXPECT_EQ(step.m_nProfileIndex, 3);
    step.mStep(&model);   // reports module 2, then ends the pass with address 0

    // -1 means that no pass is running.
    EXPECT_EQ(step.m_nProfileIndex, -1);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(host.selected.back(), 0u);
    ASSERT_EQ(rows.size(), 3u);
    // The row holds the module's id, the poll's words 0, 3, 4 and 5, then the clock of 400 MHz set
    // in the fixture.
    EXPECT_EQ(rows[2], std::to_string(c->GetId()) + ",48000,32,1200,1500,400,1");
    EXPECT_NE(svc.output.Text().find("Profiling modules..."), std::string::npos);
    // The module's load of 0.1 and peak of 0.2, printed as percentages.
    EXPECT_NE(svc.output.Text().find("Module GainB (Gain) using 10.000000 percent of DSP (20.000000 peak)."),
              std::string::npos);
    EXPECT_EQ(dialog.log.front(), "running");
    EXPECT_EQ(dialog.log.back(), "idle");
    (void)a;
    (void)b;
}

TEST_F(StatusStepTest, ProfileModulesCommandStartsStopsAndRefusesAnEmptyLayout)
{
    // Nothing to profile: the pass does not start, and the button that was pressed is released
    // again.
    step.mOnProfileModules(&model);   // no module
    EXPECT_EQ(step.m_nProfileIndex, -1);
    EXPECT_EQ(released, 1);

    AddModule("Gain", "G1");
    step.mOnProfileModules(&model);
    EXPECT_EQ(step.m_nProfileIndex, 0);
    // The same command stops a running pass. No module was selected yet, so the host is not even
    // sent the closing address 0.
    step.mOnProfileModules(&model);   // stopped before the first module was asked
    EXPECT_EQ(step.m_nProfileIndex, -1);
    EXPECT_TRUE(host.selected.empty());

    step.mOnProfileModules(&model);
    step.mStep(&model);
    host.selectErrors.push_back(264);   // busy: stop is tried again later
    // Once a module is selected, stopping needs an answer from the host. The busy error leaves the
    // index at 1, so the pass is still on; the next command finds the queue empty and ends it.
    step.mOnProfileModules(&model);
    EXPECT_EQ(step.m_nProfileIndex, 1);
    step.mOnProfileModules(&model);
    EXPECT_EQ(step.m_nProfileIndex, -1);
}

TEST_F(StatusStepTest, InterruptProfilingNeedsTheFrameworkFlag)
{
    // Without bit 0x40 the command ends at the warning. With it the host is asked, and its refusal
    // is reported as the last line.
    step.mOnProfileInterrupts(0);
    ASSERT_EQ(svc.output.Lines().size(), 1u);
    EXPECT_EQ(svc.output.Lines()[0].text, "This framework does not do audio processing at interrupt level.");
    EXPECT_EQ(svc.output.Lines()[0].kind, CRWStatusWnd::kWarning);
    step.mOnProfileInterrupts(0x40);
    EXPECT_EQ(svc.output.Lines().back().text, "...error.");
}
