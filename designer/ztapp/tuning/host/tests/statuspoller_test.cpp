// The frame's status and profiling step: pane texts, module profiling one instance per tick into the
// row texts, failures that stop polling and those that only wait, and the profiling commands.
#include <gtest/gtest.h>

#include <functional>

#include "platform/services/fakes/fakes.h"
#include "platform/services/messageboxui.h"
#include "ztapp/tuning/host/tests/fakehost.h"
#include "ztapp/tuning/host/ztstatuspoller.h"

using namespace zt::hosttest;

namespace {

struct PollerFixture : ::testing::Test {
    PollerFixture() : poller(*t.host)
    {
        t.env->symbols = {{"&Layout1", 0x1000}, {"&Layout1.iSampleRate", 0x1004}, {"&QMXMaster.iFlags", 0x1100}};
        t.env->clock = 200;
        t.env->tickSize = 32;
        t.Lib().memory = {{0x1004, 48000}, {0x1005, 100000}, {0x1006, 150000}, {0x1007, 48},
                          {0x1008, 0},     {0x1009, 0},    {0x1100, 0x5}};
        t.env->modules = {{11, 0x40000, "Gain1", "Gain"}, {12, 0x40100, "Mixer1", "Mixer"}, {13, 0x40200, "Biquad1", "Biquad"}};
        poller.mSetPolling(true);
    }
    // The module loads the DSP measures for the instance selected at address a.
    void MeasureSelected()
    {
        const auto selects = t.Lib().CallsOf("SetProfiledModule");
        const std::uint32_t a = selects.empty() ? 0 : selects.back().b;
        t.Lib().memory[0x1008] = a ? a / 0x100 : 0;
        t.Lib().memory[0x1009] = a ? a / 0x100 + 10 : 0;
    }
    std::vector<ULONG> Selections()
    {
        std::vector<ULONG> r;
        for (const auto& c : t.Lib().CallsOf("SetProfiledModule"))
            r.push_back(c.b);
        return r;
    }

    ScopedServices services;
    TunedHost t;
    CZtStatusPoller poller;
};

using Panes = std::vector<std::pair<int, std::string>>;

}  // namespace

TEST_F(PollerFixture, EachTickShowsFlagsLoadsAndRate)
{
    ZtStatusUpdate u = poller.mStep();
    EXPECT_EQ(u.panes, (Panes{{2, "0x5"}, {6, "50.00"}, {8, "75.00"}, {4, "48000"}}));
    EXPECT_FALSE(u.pollingStopped);

    // Only in tuning mode and only while polling is on.
    poller.mSetPolling(false);
    EXPECT_TRUE(poller.mStep().panes.empty());
    poller.mSetPolling(true);
    t.env->toolMode = 2;
    EXPECT_TRUE(poller.mStep().panes.empty());
}

TEST_F(PollerFixture, ProfilingThreeInstancesTakesFourTicks)
{
    ZtStatusUpdate u = poller.mOnProfileModules();
    EXPECT_EQ(u.dialog, ZtStatusUpdate::Dialog::kRunning);
    std::vector<ZtStatusUpdate> ticks;
    for (int i = 0; i < 4; ++i) {
        ticks.push_back(poller.mStep());
        MeasureSelected();
    }
    EXPECT_EQ(Selections(), (std::vector<ULONG>{0x40000, 0x40100, 0x40200, 0}));
    EXPECT_FALSE(ticks[0].rowsChanged);
    EXPECT_TRUE(ticks[1].rowsChanged && ticks[2].rowsChanged && ticks[3].rowsChanged);
    EXPECT_TRUE(ticks[3].releaseProfileButton);
    EXPECT_EQ(ticks[3].dialog, ZtStatusUpdate::Dialog::kIdle);
    EXPECT_EQ(poller.mGetProfileIndex(), -1);
    EXPECT_EQ(poller.mGetProfileResults(), (std::vector<std::string>{"11,48000,48,1024,1034,200,32",
                                                                     "12,48000,48,1025,1035,200,32",
                                                                     "13,48000,48,1026,1036,200,32"}));
    const auto& lines = services.output.Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "Profiling modules...");
    // 1024 cycles a block of 32 samples at 48 kHz, of 200 million a second: the profiling dialog's "% DSP".
    EXPECT_EQ(lines[1].text, "Module Gain1 (Gain) using 0.768000 percent of DSP (0.775500 peak).");
    EXPECT_EQ(lines[3].text.rfind("Module Biquad1 (Biquad) using", 0), 0u);

    // A second pass starts a fresh list.
    poller.mOnProfileModules();
    poller.mStep();
    MeasureSelected();
    poller.mStep();
    EXPECT_EQ(poller.mGetProfileResults().size(), 1u);
}

TEST_F(PollerFixture, ABusySelectionIsAskedAgainWithoutADuplicateRow)
{
    poller.mOnProfileModules();
    poller.mStep();   // selects Gain1
    MeasureSelected();
    t.Lib().script["SetProfiledModule"] = {{S_OK, TUNING_ERR_BUSY}};
    ZtStatusUpdate u = poller.mStep();   // Gain1's row; Mixer1 busy
    EXPECT_TRUE(u.rowsChanged);
    EXPECT_FALSE(u.pollingStopped);
    u = poller.mStep();   // Mixer1 asked again: no second row for Gain1
    EXPECT_FALSE(u.rowsChanged);
    EXPECT_EQ(poller.mGetProfileResults().size(), 1u);
    EXPECT_EQ(Selections(), (std::vector<ULONG>{0x40000, 0x40100, 0x40100}));
    EXPECT_EQ(poller.mGetProfileIndex(), 2);
}

TEST_F(PollerFixture, TimeoutsAndBusyWaitForTheNextTickAndOtherFailuresStopPolling)
{
    const struct {
        const char* op;
        ULONG error;
        bool stops;
    } cases[] = {
        {"ReadBlock", TUNING_ERR_TIMEOUT, false},
        {"ReadBlock", TUNING_ERR_BUSY, false},
        {"ReadBlock", TUNING_ERR_CHANNEL, true},
        {"SetProfiledModule", TUNING_ERR_TIMEOUT, false},
        {"SetProfiledModule", TUNING_ERR_BAD_LAYOUT, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.op << " " << c.error);
        poller.mSetPolling(true);
        poller.mOnToolModeChanged(3);
        poller.mSetPolling(true);
        poller.mOnProfileModules();
        t.Lib().script[c.op] = {{S_OK, c.error}};
        ZtStatusUpdate u = poller.mStep();
        EXPECT_EQ(u.pollingStopped, c.stops);
        EXPECT_EQ(poller.mIsPolling(), !c.stops);
        if (c.stops) {
            EXPECT_EQ(u.dialog, ZtStatusUpdate::Dialog::kIdle);
        }
        EXPECT_EQ(poller.mGetProfileIndex(), 0);   // the same instance is asked at the next tick
        t.Lib().script.clear();
    }
}

TEST_F(PollerFixture, AToolModeChangeBlanksTheValuePanesAndStopsProfilingInMonitorMode)
{
    poller.mOnProfileModules();
    poller.mStep();
    ZtStatusUpdate u = poller.mOnToolModeChanged(2);
    EXPECT_EQ(u.panes, (Panes{{2, " - - - "}, {6, " - - - "}, {8, " - - - "}, {4, " - - - "}}));
    EXPECT_EQ(Selections(), (std::vector<ULONG>{0x40000, 0}));
    EXPECT_FALSE(poller.mIsPolling());
    EXPECT_EQ(poller.mGetProfileIndex(), -1);
}

TEST_F(PollerFixture, TheProfileCommandStartsStopsOrRefuses)
{
    // Started and stopped before the first selection: the DSP is not asked.
    EXPECT_EQ(poller.mOnProfileModules().dialog, ZtStatusUpdate::Dialog::kRunning);
    EXPECT_EQ(poller.mOnProfileModules().dialog, ZtStatusUpdate::Dialog::kIdle);
    EXPECT_TRUE(Selections().empty());

    // Stopped later: the DSP profiles no module; a busy DSP keeps the index for the next try.
    poller.mOnProfileModules();
    poller.mStep();
    t.Lib().script["SetProfiledModule"] = {{S_OK, TUNING_ERR_BUSY}};
    poller.mOnProfileModules();
    EXPECT_EQ(poller.mGetProfileIndex(), 1);
    poller.mOnProfileModules();
    EXPECT_EQ(poller.mGetProfileIndex(), -1);
    EXPECT_EQ(Selections(), (std::vector<ULONG>{0x40000, 0, 0}));

    // No instance on the layout: the button pops up again.
    t.env->modules.clear();
    ZtStatusUpdate u = poller.mOnProfileModules();
    EXPECT_TRUE(u.releaseProfileButton);
    EXPECT_EQ(u.dialog, ZtStatusUpdate::Dialog::kIdle);
    EXPECT_EQ(poller.mGetProfileIndex(), -1);
}

TEST_F(PollerFixture, InterruptProfilingNeedsTheFrameworksInterruptLevel)
{
    poller.mOnProfileInterrupts();
    ASSERT_EQ(services.output.Lines().size(), 1u);
    EXPECT_EQ(services.output.Lines()[0].text, "This framework does not do audio processing at interrupt level.");
    EXPECT_TRUE(t.Lib().CallsOf("ProfileInterruptLevel").empty());

    t.env->frameworkFlags = 0x40;
    t.Lib().interruptReply = 75;   // of a budget of 100 (half the 200 MHz clock)
    poller.mOnProfileInterrupts();
    t.Lib().script["ProfileInterruptLevel"] = {{S_OK, TUNING_ERR_TIMEOUT}};
    poller.mOnProfileInterrupts();
    std::vector<std::string> texts;
    for (const auto& l : services.output.Lines())
        texts.push_back(l.text);
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "This framework does not do audio processing at interrupt level.",
                         "Profiling interrupt audio-level processing...",
                         "...interrupt-level audio processing is using 25.000000 percent of the DSP.",
                         "Profiling interrupt audio-level processing...", "...error."}));
    EXPECT_EQ(t.Lib().CallsOf("ProfileInterruptLevel").at(0).a, 100u);
}

// The library refuses tool mode 3 once on the way into tuning (a fresh environment whose channel is not
// there yet) and the user answers Retry. The frame has already switched polling on and its status tick
// runs in the box's loop: those polls wait for the answer instead of ending polling, so that tuning is not
// left half entered (in tuning mode with blank panes and no polling); once Retry succeeded the panes fill.
TEST_F(PollerFixture, PollsInsideTheRetryBoxOnTheWayIntoTuningWait)
{
    struct LoopingBox : IMessageBoxUi {
        std::function<void()> loop;
        int shown = 0;
        int Show(const std::string&, const std::string&, unsigned) override
        {
            ++shown;
            loop();
            return IDRETRY;
        }
    } box;
    std::vector<ZtStatusUpdate> inBox;
    box.loop = [&] {
        poller.mSetPolling(true);   // message 1133, posted before the library is asked
        for (int i = 0; i < 3; ++i)
            inBox.push_back(poller.mStep());
    };

    // Leave tuning, then enter it as the frame does; the first tool mode 3 fails with the channel error.
    ASSERT_TRUE(t.LeaveTuningAndReload());
    t.Lib().memory = {{0x1004, 48000}, {0x1005, 100000}, {0x1006, 150000}, {0x1007, 48}, {0x1100, 0x5}};
    t.Lib().script["SetMode"] = {{S_OK, 263}};
    t.env->toolMode = 3;
    poller.mOnToolModeChanged(3);
    IMessageBoxUi* before = g_pMessageBoxUi;
    g_pMessageBoxUi = &box;
    const bool entered = t.host->mSetTuningInterfaceMode(3);
    g_pMessageBoxUi = before;

    ASSERT_TRUE(entered);
    EXPECT_EQ(box.shown, 1);
    ASSERT_EQ(inBox.size(), 3u);
    for (const ZtStatusUpdate& u : inBox) {
        EXPECT_FALSE(u.pollingStopped);
        EXPECT_TRUE(u.panes.empty());
    }
    EXPECT_TRUE(t.Lib().CallsOf("ReadBlock").empty());   // nothing was read inside the box
    EXPECT_TRUE(poller.mIsPolling());
    EXPECT_EQ(poller.mStep().panes, (Panes{{2, "0x5"}, {6, "50.00"}, {8, "75.00"}, {4, "48000"}}));
}
