// The tuning link's health as a table of events on a test clock: when it counts as lost, when probes
// are due, when the link is taken as back, and that each thing is said once.
#include <gtest/gtest.h>

#include "platform/services/outputwnd.h"
#include "ztapp/tuning/host/ztlinkwatch.h"

namespace {

enum class Ev { Lost, Refused, ProbeStart, ProbeNo, ProbeYes, ReopenFails, ReopenNoSymbols, ReopenOk, Reset };

struct Step {
    std::int64_t at;        // ms on the test's clock
    Ev event;
    bool up;                // the state after it
    bool probeDueAfter;     // probe due at the same moment
    int newNotices;         // output lines the event produced
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

void Apply(CZtLinkWatch& w, const Step& s, bool* reopen)
{
    switch (s.event) {
    case Ev::Lost: w.mOnLost(s.at); break;
    case Ev::Refused: w.mOnWriteRefused(); break;
    case Ev::ProbeStart: w.mOnProbeStarted(s.at); break;
    case Ev::ProbeNo: *reopen = w.mOnProbeAnswered(false); break;
    case Ev::ProbeYes: *reopen = w.mOnProbeAnswered(true); break;
    case Ev::ReopenFails: w.mOnReopened(false, false); break;
    case Ev::ReopenNoSymbols: w.mOnReopened(true, false); break;
    case Ev::ReopenOk: w.mOnReopened(true, true); break;
    case Ev::Reset: w.mReset(); break;
    }
}

}  // namespace

TEST(LinkWatch, DecidesLossProbesAndHealOnTheClock)
{
    const Case cases[] = {
        {"a loss is said once, however many calls fail",
         {{0, Ev::Lost, false, false, 1}, {10, Ev::Lost, false, false, 0}, {999, Ev::Lost, false, false, 0}}},
        {"probes come a second apart and never overlap",
         {{0, Ev::Lost, false, false, 1},
          {1000, Ev::ProbeStart, false, false, 0},   // running: nothing more is due
          {6000, Ev::ProbeNo, false, true, 0},       // a probe that waited 5 s: the next is due at once
          {6000, Ev::ProbeStart, false, false, 0},
          {6100, Ev::ProbeNo, false, false, 0},      // a quick "no": the next one a second after this began
          {7000, Ev::ProbeStart, false, false, 0}}},
        {"the far end answers, the reopen works: back, said once",
         {{0, Ev::Lost, false, false, 1}, {1000, Ev::ProbeStart, false, false, 0}, {1005, Ev::ProbeYes, false, false, 0},
          {1010, Ev::ReopenOk, true, false, 1}, {5000, Ev::ReopenOk, true, false, 0}}},
        {"a reopen that fails keeps probing, silently",
         {{0, Ev::Lost, false, false, 1}, {1000, Ev::ProbeStart, false, false, 0}, {1001, Ev::ProbeYes, false, false, 0},
          {1002, Ev::ReopenFails, false, false, 0}, {2000, Ev::ProbeStart, false, false, 0}}},
        {"symbols missing after the reopen: said once per loss, probing goes on",
         {{0, Ev::Lost, false, false, 1}, {1000, Ev::ProbeStart, false, false, 0}, {1001, Ev::ProbeYes, false, false, 0},
          {1002, Ev::ReopenNoSymbols, false, false, 1}, {2000, Ev::ProbeStart, false, false, 0},
          {2001, Ev::ProbeYes, false, false, 0}, {2002, Ev::ReopenNoSymbols, false, false, 0},
          {3000, Ev::ProbeStart, false, false, 0}, {3001, Ev::ProbeYes, false, false, 0},
          {3002, Ev::ReopenOk, true, false, 1}}},
        {"refused writes are said once per loss, never while up",
         {{0, Ev::Refused, true, false, 0}, {5, Ev::Lost, false, false, 1}, {6, Ev::Refused, false, false, 1},
          {7, Ev::Refused, false, false, 0}, {1005, Ev::ProbeStart, false, false, 0}, {1006, Ev::ProbeYes, false, false, 0},
          {1007, Ev::ReopenOk, true, false, 1}, {2000, Ev::Lost, false, false, 1}, {2001, Ev::Refused, false, false, 1}}},
        {"leaving tuning forgets the loss; a late probe answer is dropped",
         {{0, Ev::Lost, false, false, 1}, {1000, Ev::ProbeStart, false, false, 0}, {1001, Ev::Reset, true, false, 0},
          {1002, Ev::ProbeYes, true, false, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CZtLinkWatch w;
        for (const Step& s : c.steps) {
            SCOPED_TRACE(testing::Message() << "at " << s.at);
            bool reopen = false;
            Apply(w, s, &reopen);
            EXPECT_EQ(w.mIsUp(), s.up);
            EXPECT_EQ(w.mProbeDue(s.at), s.probeDueAfter);
            EXPECT_EQ(static_cast<int>(w.mTakeNotices().size()), s.newNotices);
            // Only a "yes" to a lost link asks for the reopen.
            EXPECT_EQ(reopen, s.event == Ev::ProbeYes && !s.up);
        }
    }
}

TEST(LinkWatch, TellsTheUserInPlainWordsAndShowsItInTheStatusBar)
{
    CZtLinkWatch w;
    std::string pane;
    EXPECT_FALSE(w.mTakePaneText(&pane));
    w.mOnLost(0);
    auto lost = w.mTakeNotices();
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].kind, CRWStatusWnd::kError);
    EXPECT_NE(lost[0].text.find("development environment stopped answering"), std::string::npos) << lost[0].text;
    EXPECT_NE(lost[0].text.find("need not leave tuning mode"), std::string::npos) << lost[0].text;
    ASSERT_TRUE(w.mTakePaneText(&pane));
    EXPECT_EQ(pane, CZtLinkWatch::kLostPane);
    EXPECT_FALSE(w.mTakePaneText(&pane));   // unchanged: nothing to apply

    w.mOnWriteRefused();
    EXPECT_NE(w.mTakeNotices().at(0).text.find("do not reach the DSP"), std::string::npos);

    w.mOnProbeStarted(1000);
    ASSERT_TRUE(w.mOnProbeAnswered(true));
    w.mOnReopened(true, true);
    EXPECT_EQ(w.mTakeNotices().at(0).text, "The tuning link to the DSP is back: tuning goes on.");
    ASSERT_TRUE(w.mTakePaneText(&pane));
    EXPECT_EQ(pane, CZtLinkWatch::kBackPane);
    EXPECT_EQ(w.mGetLossCount(), 1);
    EXPECT_EQ(w.mGetHealCount(), 1);

    // Leaving tuning while lost clears the pane.
    w.mOnLost(5000);
    w.mTakePaneText(&pane);
    w.mReset();
    ASSERT_TRUE(w.mTakePaneText(&pane));
    EXPECT_EQ(pane, "");
}
