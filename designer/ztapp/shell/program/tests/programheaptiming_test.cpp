// When freed memory goes back: after news of freed memory, once neither news nor the user's input has
// come for the idle time; on a clock the test sets.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ztapp/shell/program/programheaptiming.h"

namespace {

using namespace std::chrono_literals;
using TimePoint = CZtHeapGiveBackTiming::TimePoint;

TimePoint At(std::chrono::milliseconds ms) { return TimePoint{} + 1h + ms; }

struct Event {
    char kind;   // 'f': memory freed, 'i': the user's input
    std::chrono::milliseconds at;
};

struct Case {
    std::string name;
    std::vector<Event> events;
    std::optional<std::chrono::milliseconds> due;   // none: nothing to give back
};

TEST(HeapGiveBackTiming, MemoryGoesBackOnceTheProgramIsIdleAfterTheNews)
{
    const std::vector<Case> cases = {
        {"a close, then nothing", {{'f', 0ms}}, 3000ms},
        {"input while waiting puts it off", {{'f', 0ms}, {'i', 1000ms}, {'i', 2500ms}}, 5500ms},
        {"input from before the close does not", {{'i', -2000ms}, {'f', 0ms}}, 3000ms},
        {"news in a row: from the last", {{'f', 0ms}, {'f', 2000ms}}, 5000ms},
        {"input alone gives nothing back", {{'i', 0ms}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CZtHeapGiveBackTiming timing(3000ms);
        for (const Event& e : c.events)
            e.kind == 'f' ? timing.mFreed(At(e.at)) : timing.mInput(At(e.at));
        const std::optional<TimePoint> due = timing.mDue();
        ASSERT_EQ(due.has_value(), c.due.has_value());
        EXPECT_EQ(timing.mIsWaiting(), c.due.has_value());
        if (!c.due) {
            EXPECT_FALSE(timing.mTakeDue(At(1h)));
            continue;
        }
        EXPECT_EQ(*due, At(*c.due));
        EXPECT_FALSE(timing.mTakeDue(At(*c.due - 1ms)));
        EXPECT_TRUE(timing.mTakeDue(At(*c.due)));
        EXPECT_FALSE(timing.mTakeDue(At(*c.due + 1h))) << "given back twice";
        EXPECT_FALSE(timing.mDue().has_value());
    }
}

// Once given back, input waits for nothing; the next news starts a new wait from its own time.
TEST(HeapGiveBackTiming, TheNextNewsWaitsAgain)
{
    CZtHeapGiveBackTiming timing(3000ms);
    timing.mFreed(At(0ms));
    ASSERT_TRUE(timing.mTakeDue(At(3000ms)));
    timing.mInput(At(4000ms));
    EXPECT_FALSE(timing.mIsWaiting());
    timing.mFreed(At(10000ms));
    EXPECT_EQ(timing.mDue(), At(13000ms));
    EXPECT_TRUE(timing.mTakeDue(At(13000ms)));
}

}  // namespace
