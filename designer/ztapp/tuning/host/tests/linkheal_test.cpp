// The host across a lost link: the first failed call that lost it says so once and stops every call
// that would wait for a time-out; probes run at the frame's pace on the test's clock; once the far end
// answers, the link is reopened, the symbols looked up again, the program's values written to the DSP in
// one group, and writes, reads, polls and profiling go on by themselves; also after tuning was left and
// entered again while a probe was still under way.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "platform/services/automationctx.h"
#include "platform/services/fakes/fakes.h"
#include "ztapp/model/variables/modulevariable.h"
#include "ztapp/tuning/host/tests/fakehost.h"
#include "ztapp/tuning/host/ztstatuspoller.h"

using namespace zt::hosttest;

namespace {

struct HealFixture : ::testing::Test {
    HealFixture() : poller(*t.host)
    {
        t.env->symbols = {{"&Layout1", 0x1000}, {"&Layout1.iSampleRate", 0x1004}, {"&QMXMaster.iFlags", 0x1100}};
        t.env->modules = {{11, 0x40000, "Gain1", "Gain"}, {12, 0x40100, "Mixer1", "Mixer"}, {13, 0x40200, "Biquad1", "Biquad"}};
        t.Lib().memory = {{0x1004, 48000}, {0x1007, 48}, {0x1100, 0x5}};
        t.host->m_clock = [this] { return now; };
        t.host->m_linkLost = [this] { return down; };
        t.host->m_probe = [this] {
            ++probes;
            return !down;
        };
        t.host->m_probeOnWorker = false;
        // The program's values, as the layout would write them after a heal.
        t.env->writeValues = [this] {
            t.host->mWriteFloat(0x2000, 0x3F400000);
            t.host->mWriteFloat(0x2001, 0x3F800000);
            t.host->mWriteInt(0x2002, 9);
            t.host->mWriteModuleStatus(0x40000, 2);
        };
        t.env->tellValues = [this] { sentWhenTold.push_back(t.Lib().Messages().size()); };
        poller.mSetPolling(true);
    }
    // One frame tick, 250 ms after the last.
    ZtStatusUpdate Tick()
    {
        now += 250;
        return poller.mStep();
    }
    size_t Count(const std::string& op) { return t.Lib().CallsOf(op).size(); }
    std::vector<std::string> Ops()
    {
        std::vector<std::string> ops;
        for (const auto& c : t.Lib().calls)
            ops.push_back(c.op);
        return ops;
    }
    static bool HasPane(const ZtStatusUpdate& u, int pane, const std::string& text)
    {
        return std::find(u.panes.begin(), u.panes.end(), std::make_pair(pane, text)) != u.panes.end();
    }

    ScopedServices services;
    TunedHost t;
    CZtStatusPoller poller;
    std::int64_t now = 0;
    bool down = false;
    int probes = 0;
    std::vector<size_t> sentWhenTold;   // messages sent when the custom inspectors were told of the values
};

}  // namespace

TEST_F(HealFixture, ALostLinkIsSaidOnceStopsCallsAndHealsByItself)
{
    // The environment goes away under a write: no Retry/Cancel box, one line in words a user reads.
    down = true;
    t.Lib().script["SendMessageBuffer"] = {{S_OK, TUNING_ERR_OP_FAILED}};
    t.host->mWriteFloat(0x2000, 0x3F000000);
    EXPECT_TRUE(services.boxes.shown.empty());
    EXPECT_FALSE(t.host->mIsLinkUp());
    EXPECT_FALSE(t.host->mLastGroupSent());
    ASSERT_EQ(services.output.Lines().size(), 1u);
    EXPECT_NE(services.output.Lines()[0].text.find("stopped answering"), std::string::npos);

    // Nothing more goes out: writes and reads fail at once, the refusal of writes said once.
    const size_t callsAtLoss = t.Lib().calls.size();
    t.host->mWriteFloat(0x2001, 0x3F800000);
    t.host->mWriteInt(0x2002, 7);
    float f = 0;
    int status = 0;
    EXPECT_FALSE(t.host->mReadFloat(0x2000, &f, &status, false));
    EXPECT_EQ(status, static_cast<int>(TUNING_ERR_BUSY));   // a meter skips it and goes on
    EXPECT_FALSE(t.host->mReadFloat(0x2000, &f, nullptr, false));   // the Retry/Cancel road: no box either
    EXPECT_EQ(t.Lib().calls.size(), callsAtLoss);
    EXPECT_TRUE(services.boxes.shown.empty());
    EXPECT_EQ(services.output.Lines().size(), 2u);

    // The status bar says so, the figures are blanked, polling stays on; a probe once a second.
    ZtStatusUpdate u = Tick();
    EXPECT_TRUE(HasPane(u, CZtStatusPoller::kMessagePane, CZtLinkWatch::kLostPane));
    EXPECT_TRUE(HasPane(u, CZtStatusPoller::kLoadPane, CZtStatusPoller::kBlankPane));
    for (int i = 0; i < 11; ++i)
        EXPECT_FALSE(Tick().pollingStopped);
    EXPECT_EQ(now, 3000);
    EXPECT_EQ(probes, 3);
    EXPECT_EQ(t.Lib().calls.size(), callsAtLoss);

    // It answers again: the link is reopened as entering tuning does, symbols looked up anew, the
    // program's values written in one group (nothing read back: the DSP's values never replace them),
    // and the polls go on in the same tick.
    down = false;
    t.TakeMessages();
    for (int i = 0; i < 8 && probes < 4; ++i)
        u = Tick();
    EXPECT_EQ(now, 4000);
    EXPECT_TRUE(t.host->mIsLinkUp());
    const std::vector<std::string> ops = Ops();
    ASSERT_GE(ops.size(), callsAtLoss + 5);
    EXPECT_EQ(std::vector<std::string>(ops.begin() + static_cast<long>(callsAtLoss), ops.begin() + static_cast<long>(callsAtLoss) + 5),
              (std::vector<std::string>{"SetMode", "Close", "Open", "SetMode", "SendMessageBuffer"}));
    EXPECT_EQ(t.Lib().CallsOf("SetMode").back().a, 3u);
    EXPECT_EQ(t.env->resolves, 1);
    EXPECT_EQ(t.env->valueRewrites, 1);
    // Custom inspectors hear of the values once their group is sent, and read them then.
    EXPECT_EQ(sentWhenTold, std::vector<size_t>{t.Lib().Messages().size()});
    EXPECT_EQ(t.TakeMessages(), (std::vector<Words>{{2, 0x00010003, 0x2000, 0, 0x3F400000, 0x3F800000, 9,
                                                     0x00020002, 0x40000}}));
    for (const auto& c : t.Lib().CallsOf("ReadMemory"))
        EXPECT_NE(c.a, 0x2000u);
    EXPECT_TRUE(HasPane(u, CZtStatusPoller::kMessagePane, CZtLinkWatch::kBackPane));
    EXPECT_TRUE(HasPane(u, CZtStatusPoller::kFlagsPane, "0x5"));
    EXPECT_EQ(services.output.Lines().back().text, "The tuning link to the DSP is back: tuning goes on.");

    // Writes and reads reach the DSP again.
    t.TakeMessages();
    t.host->mWriteFloat(0x2000, 0x3F400000);
    EXPECT_EQ(t.TakeMessages().size(), 1u);
    EXPECT_TRUE(t.host->mReadFloat(0x2000, &f, &status, false));
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(services.boxes.shown.empty());
}

TEST_F(HealFixture, AFailureThatKeepsTheLinkIsStillAskedAbout)
{
    t.Lib().script["SendMessageBuffer"] = {{S_OK, TUNING_ERR_OP_FAILED}};
    services.boxes.answers = {IDCANCEL};
    t.host->mWriteFloat(0x2000, 0x3F000000);
    ASSERT_EQ(services.boxes.shown.size(), 1u);
    EXPECT_EQ(services.boxes.shown[0].type, MB_RETRYCANCEL);
    EXPECT_TRUE(t.host->mIsLinkUp());
    Tick();
    EXPECT_EQ(probes, 0);
}

TEST_F(HealFixture, AReopenThatFailsOrFindsNoSymbolsKeepsProbing)
{
    down = true;
    t.Lib().script["ReadBlock"] = {{S_OK, TUNING_ERR_OP_FAILED}};
    Tick();   // the poll finds the link lost
    EXPECT_FALSE(t.host->mIsLinkUp());

    // The far end answers, but the link does not open yet.
    down = false;
    t.Lib().script["Open"] = {{S_OK, TUNING_ERR_CONNECT}};
    while (probes < 1)
        Tick();
    EXPECT_FALSE(t.host->mIsLinkUp());
    // It opens, but the reloaded program lacks the layout's symbols: said once, probing goes on.
    t.env->symbolsFound = false;
    while (probes < 3)
        Tick();
    EXPECT_FALSE(t.host->mIsLinkUp());
    EXPECT_EQ(t.env->resolves, 2);
    const auto& lines = services.output.Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const CRWStatusWnd::Line& l) { return l.text.find("lacks the symbols") != std::string::npos; }),
              1);
    t.env->symbolsFound = true;
    while (probes < 4)
        Tick();
    EXPECT_TRUE(t.host->mIsLinkUp());
}

TEST_F(HealFixture, ProfilingResumesWhereTheLossStoppedIt)
{
    ASSERT_EQ(poller.mOnProfileModules().dialog, ZtStatusUpdate::Dialog::kRunning);
    Tick();   // selects the first instance
    down = true;
    t.Lib().script["ReadBlock"] = {{S_OK, TUNING_ERR_OP_FAILED}};
    ZtStatusUpdate u = Tick();
    EXPECT_FALSE(u.pollingStopped);
    EXPECT_FALSE(u.releaseProfileButton);
    EXPECT_NE(poller.mGetProfileIndex(), -1);
    for (int i = 0; i < 8; ++i)
        Tick();
    down = false;
    bool released = false;
    for (int i = 0; i < 20 && !released; ++i)
        released = Tick().releaseProfileButton;
    ASSERT_TRUE(released);
    // The instance selected before the loss is selected again after it; every instance has its row.
    std::vector<ULONG> selections;
    for (const auto& c : t.Lib().CallsOf("SetProfiledModule"))
        selections.push_back(c.b);
    EXPECT_EQ(selections, (std::vector<ULONG>{0x40000, 0x40000, 0x40100, 0x40200, 0}));
    EXPECT_EQ(poller.mGetProfileResults().size(), 3u);
}

TEST_F(HealFixture, TheProbeRunsOffTheCallersThread)
{
    // A probe that waits for the far end as long as the test likes: the ticks never wait with it.
    std::promise<bool> answer;
    std::shared_future<bool> result = answer.get_future().share();
    t.host->m_probeOnWorker = true;
    t.host->m_probe = [result] {
        try {
            return result.get();
        } catch (...) {
            return false;
        }
    };
    down = true;
    t.Lib().script["ReadBlock"] = {{S_OK, TUNING_ERR_OP_FAILED}};
    Tick();
    for (int i = 0; i < 12; ++i)
        Tick();   // would hang here if the probe ran on this thread
    EXPECT_TRUE(t.host->mGetLinkWatch().mIsProbing());
    EXPECT_FALSE(t.host->mIsLinkUp());
    down = false;
    answer.set_value(true);
    for (int i = 0; i < 4000 && !t.host->mIsLinkUp(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Tick();
    }
    EXPECT_TRUE(t.host->mIsLinkUp());
}

// Tuning left while a probe of the lost link still waited (a frozen environment holds one for its call's
// time-out), then entered again: the next loss is probed at once and heals, as the first would have.
TEST_F(HealFixture, ALossAfterTuningWasLeftWithAProbeWaitingHealsToo)
{
    // The first probe waits until the test lets it go; those after it answer as the far end does.
    std::promise<bool> release;
    std::shared_future<bool> held = release.get_future().share();
    auto asked = std::make_shared<std::atomic<int>>(0);
    auto answers = std::make_shared<std::atomic<bool>>(false);
    t.host->m_probeOnWorker = true;
    t.host->m_probe = [held, asked, answers] {
        if (asked->fetch_add(1) == 0)
            return held.get();
        return answers->load();
    };
    down = true;
    t.Lib().script["ReadBlock"] = {{S_OK, TUNING_ERR_OP_FAILED}};
    for (int i = 0; i < 6; ++i)
        Tick();
    ASSERT_TRUE(t.host->mGetLinkWatch().mIsProbing());
    // The held probe is the first one asked: on a busy machine its thread may start late, after the
    // next probe's.
    for (int i = 0; i < 30000 && asked->load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(asked->load(), 1);

    // Design mode and back into tuning, as the frame does, the probe still waiting.
    ASSERT_TRUE(t.LeaveTuningAndReload());
    t.env->toolMode = 3;
    ASSERT_TRUE(t.host->mSetTuningInterfaceMode(3));
    t.Lib().memory = {{0x1004, 48000}, {0x1007, 48}, {0x1100, 0x5}};
    EXPECT_TRUE(t.host->mIsLinkUp());
    EXPECT_FALSE(t.host->mGetLinkWatch().mIsProbing());

    // The link is lost again: a probe of its own a second later, and the link comes back by itself.
    t.Lib().script["ReadBlock"] = {{S_OK, TUNING_ERR_OP_FAILED}};
    Tick();
    ASSERT_FALSE(t.host->mIsLinkUp());
    down = false;
    answers->store(true);
    for (int i = 0; i < 4000 && !t.host->mIsLinkUp(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Tick();
    }
    EXPECT_TRUE(t.host->mIsLinkUp());
    EXPECT_GE(asked->load(), 2);
    EXPECT_EQ(t.host->mGetLinkWatch().mGetHealCount(), 1);
    release.set_value(false);
}

// Every read while the link is lost fails at once and says why to an automation client that asks: the
// read that found the link lost and each one after it alike.
TEST_F(HealFixture, EveryReadWhileTheLinkIsLostSaysWhy)
{
    down = true;
    t.Lib().script["ReadBlock"] = {{S_OK, TUNING_ERR_OP_FAILED}};
    g_bAutomationCall = true;
    for (int call = 0; call < 3; ++call) {
        SCOPED_TRACE(call);
        g_hrAutomationError = S_OK;   // as each automation call starts
        ClearAutomationErrorText();
        float f = 0;
        EXPECT_FALSE(t.host->mReadFloat(0x2000, &f, nullptr, false));
        NoteAutomationCallResult(E_FAIL);
        const std::string text = GetAutomationErrorDescription(E_FAIL);
        EXPECT_NE(text.find("tuning link"), std::string::npos) << text;
        EXPECT_NE(text.find("lost"), std::string::npos) << text;
    }
    EXPECT_EQ(Count("ReadBlock"), 1u);
    EXPECT_TRUE(services.boxes.shown.empty());
    NoteAutomationCallResult(S_OK);
}

// What a heal gives the DSP again: the values the user sets, never what the DSP keeps for itself (what a
// meter, peak hold or monitor only reads) nor a trigger, nor anything that does not reach the DSP.
TEST(HealWritesBack, OnlyWhatTheProgramOwns)
{
    struct Case {
        int type;
        const char* ctrlType;
        bool designSettable, tunable;
        bool set;   // the user has set a value since the instance was made
        bool writtenBack;
        bool fromFile = false;   // saved in a layout file and read back
        bool meta = false;
        int address = 0x100;
    };
    const Case cases[] = {
        {floatType, "knob: units=Hz ticks=10", true, true, false, true},   // a filter's frequency
        {fract32ArrayType, "text", true, true, false, true},               // its coefficients
        {int16ArrayType, "text", false, true, true, true},                 // a table a text control edits while tuning
        {int16ArrayType, "text", false, true, false, false},               // never set: the DSP's own (a level history)
        {floatType, "", false, true, false, false},                        // a state nobody set
        {intType, "toggle", false, true, true, true},
        {intType, "toggle", false, true, true, true, true},
        {int16ArrayType, "text", false, true, false, false, true},
        {floatType, "", false, true, true, true},                          // a slider
        {intType, "list", false, true, true, true},                        // no control, set by presets and automation
        {intType, "trigger", false, true, true, false},
        {intType, "trigger", false, true, true, false, true},
        {floatType, "Trigger: format=%.1f", true, true, true, false},
        {floatType, "meter100dB", false, true, true, false},
        {fract16Type, "meter: ticks=4", false, true, true, false},
        {int16ArrayType, "peakhold", false, true, true, false},
        {int16ArrayType, "peakhold", false, true, true, false, true},
        {intType, "display", false, true, true, false},
        {floatType, "numericDisplay", true, true, true, false},
        {floatType, "knob", true, false, false, false},                     // design only
        {floatType, "knob", true, true, false, false, false, true},         // meta
        {floatType, "knob", true, true, false, false, false, false, 0},     // no symbol on the DSP
        {floatReadType, "", false, true, false, false},
        {intReadType, "display", false, true, true, false},
        {ptrType, "", false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << GetVariableTypeName(c.type) << " \"" << c.ctrlType << "\""
                                        << (c.fromFile ? " from a file" : "") << (c.meta ? " meta" : ""));
        CModuleVariable made(c.type), read;
        made.mSetAttributes("v", "", "", c.designSettable, c.tunable, c.ctrlType);
        made.m_isMeta = c.meta;
        made.m_setByProgram = c.set;
        if (c.fromFile) {
            // As a layout file keeps a variable: its record, and its set mark beside it.
            zt::archive::CArchive out(zt::archive::CArchive::store);
            made.Serialize(out);
            zt::archive::CArchive in(zt::archive::CArchive::load, out.Buffer());
            read.Serialize(in);
            ASSERT_FALSE(in.IsFailed()) << in.GetErrorText();
            ZtApplySetMarks({&read}, ZtSetMarks({&made}));
        }
        CModuleVariable& v = c.fromFile ? read : made;
        v.m_dspAddress = c.address;   // as the symbol lookup gives it
        EXPECT_EQ(ZtHealWritesBack(v), c.writtenBack);
    }
    // A stored set marks the variable as the user's; an instance made anew holds none.
    CModuleVariable state(intType);
    state.mSetAttributes("state", "", "state", false, true, "toggle");
    state.m_dspAddress = 0x100;
    EXPECT_FALSE(ZtHealWritesBack(state));
    state.mSetIntValue(1, false);
    EXPECT_TRUE(ZtHealWritesBack(state));
}
