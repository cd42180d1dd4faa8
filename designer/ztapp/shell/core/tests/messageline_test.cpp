// What the status bar's message pane shows as things happen.
#include <gtest/gtest.h>

#include <vector>

#include "ztapp/shell/core/ztmessageline.h"

namespace {

using Kind = CZtMessageLine::Kind;

enum class Step { kSaved, kEvent, kModified, kSystemChanged };

// Only the save names its kind. The event relies on the default kind of mShow, and that is what
// lets it survive mOnModified.
void Apply(CZtMessageLine& line, Step step)
{
    switch (step) {
    case Step::kSaved: line.mShow("System saved.", Kind::kSavedState); break;
    case Step::kEvent: line.mShow("Can't connect: types differ"); break;
    case Step::kModified: line.mOnModified(); break;
    case Step::kSystemChanged: line.mOnSystemChanged(); break;
    }
}

}  // namespace

TEST(MessageLine, AMessageStaysOnlyWhileItHolds)
{
    struct Case {
        const char* what;
        std::vector<Step> steps;
        const char* shown;
    };
    // A new message replaces the kind along with the text: after save, event and change, the event
    // is still shown, because the saved state that a change would clear is no longer there.
    const Case cases[] = {
        {"saved, nothing since", {Step::kSaved}, "System saved."},
        {"saved, then changed", {Step::kSaved, Step::kModified}, ""},
        {"saved, then closed", {Step::kSaved, Step::kSystemChanged}, ""},
        {"an event outlives a change of the layout", {Step::kEvent, Step::kModified}, "Can't connect: types differ"},
        {"an event goes with the system", {Step::kEvent, Step::kSystemChanged}, ""},
        {"an event after the save replaces it and stays", {Step::kSaved, Step::kEvent, Step::kModified},
         "Can't connect: types differ"},
        {"saved again after a change", {Step::kSaved, Step::kModified, Step::kSaved}, "System saved."},
    };
    // Each case gets a new line, so no text or kind carries over from the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CZtMessageLine line;
        for (Step s : c.steps) Apply(line, s);
        EXPECT_EQ(line.mGetText(), c.shown);
    }
}

TEST(MessageLine, ReportsOnlyRealChanges)
{
    // One line goes through all the calls, so their order matters: each result depends on the text
    // left by the call before. Showing the same text again, or clearing a pane already empty,
    // changes nothing and returns false.
    CZtMessageLine line;
    EXPECT_FALSE(line.mOnSystemChanged()) << "empty stays empty";
    EXPECT_TRUE(line.mShow("System saved.", Kind::kSavedState));
    EXPECT_FALSE(line.mShow("System saved.", Kind::kSavedState));
    EXPECT_TRUE(line.mOnModified());
    EXPECT_FALSE(line.mOnModified());
}
