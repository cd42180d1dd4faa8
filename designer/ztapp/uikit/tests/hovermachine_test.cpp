// The hover timing as tables of timed events: each row is one event (a mouse move, a 100 ms tick, a
// hide, the answer to a show) and what the machine must look like after it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ztapp/uikit/hovermachine.h"

namespace {

using Act = CHoverMachine::Action;

enum class Op {
    Move,        // x, y, control, button held
    MoveOut,     // x, y: no child under the cursor
    Tick,        // may show
    TickNo,      // may not show
    TickExpired, // the tip closed itself
    TickHidden,  // the window is not visible
    Shown,       // the owner showed the tip
    NotShown,    // the owner found nothing to show
    Hide,        // the hide message
};

struct Step {
    Op op;
    int x = 0, y = 0;
    unsigned control = 0;
    bool button = false;
    // Expectations (-1: not checked).
    int action = -1;   // Act as int
    int hoverTime = -1;
    int tipShown = -1;
    int blocked = -1;
    int wantsHide = -1;   // answer of a move
    int pause = -1;
};

constexpr int kNone = int(Act::None), kDrop = int(Act::Drop), kShow = int(Act::Show);

Step Move(int x, int y, unsigned c, int wantsHide = -1) { return {Op::Move, x, y, c, false, -1, -1, -1, -1, wantsHide}; }
Step Press(int x, int y, unsigned c, int wantsHide) { return {Op::Move, x, y, c, true, -1, -1, -1, -1, wantsHide}; }
Step Tick(int action, int hover = -1, int shown = -1, int blocked = -1, int pause = -1)
{
    return {Op::Tick, 0, 0, 0, false, action, hover, shown, blocked, -1, pause};
}
Step Ticks(Op op, int action, int hover = -1, int shown = -1, int blocked = -1)
{
    return {op, 0, 0, 0, false, action, hover, shown, blocked};
}
Step Answer(bool shown) { return {shown ? Op::Shown : Op::NotShown}; }
Step Hide(int pause, int blocked) { return {Op::Hide, 0, 0, 0, false, -1, 0, 0, blocked, -1, pause}; }

void RunSteps(CHoverMachine& m, const std::vector<Step>& steps, const std::string& name)
{
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE(name + ", step " + std::to_string(i));
        int action = -1, wantsHide = -1;
        CHoverMachine::TickInput in;
        in.mayShow = true;
        switch (s.op) {
        case Op::Move: wantsHide = m.mMouseMove({s.x, s.y}, s.button, true, s.control); break;
        case Op::MoveOut: wantsHide = m.mMouseMove({s.x, s.y}, false, false, 0); break;
        case Op::Tick: action = int(m.mTick(in)); break;
        case Op::TickNo: in.mayShow = false; action = int(m.mTick(in)); break;
        case Op::TickExpired: in.tipExpired = true; action = int(m.mTick(in)); break;
        case Op::TickHidden: in.visible = false; action = int(m.mTick(in)); break;
        case Op::Shown: m.mShowResult(true); break;
        case Op::NotShown: m.mShowResult(false); break;
        case Op::Hide: m.mHide(); break;
        }
        if (s.action >= 0) {
            EXPECT_EQ(action, s.action);
        }
        if (s.wantsHide >= 0) {
            EXPECT_EQ(wantsHide, s.wantsHide);
        }
        if (s.hoverTime >= 0) {
            EXPECT_EQ(m.mGetHoverTime(), s.hoverTime);
        }
        if (s.tipShown >= 0) {
            EXPECT_EQ(m.mIsTipShown(), s.tipShown != 0);
        }
        if (s.blocked >= 0) {
            EXPECT_EQ(m.mIsBlocked(), s.blocked != 0);
        }
        if (s.pause >= 0) {
            EXPECT_EQ(m.mGetPause(), s.pause);
        }
    }
}

// The cursor comes to rest on control 7 and a tip is shown on the fourth tick of rest.
std::vector<Step> RestAndShow()
{
    return {Move(10, 10, 7),
            Tick(kNone, 0),          // arrived at a new control: the rest position is taken
            Tick(kNone, 100),        // first tick of rest
            Tick(kNone, 200),
            Tick(kNone, 300),        // 300 is not above the delay yet
            Tick(kShow, 400),        // fourth tick of rest
            Answer(true)};
}

}  // namespace

TEST(HoverMachine, DialogTables)
{
    struct Case {
        std::string name;
        std::vector<Step> steps;
    };
    std::vector<Case> cases;

    cases.push_back({"shows on the fourth tick of rest", RestAndShow()});

    {   // One or two pixels keep the tip, three hide it.
        auto s = RestAndShow();
        s.push_back(Move(11, 10, 7, 0));
        s.push_back(Move(12, 12, 7, 0));
        s.push_back(Move(10, 13, 7, 1));
        cases.push_back({"moving 3 pixels from the anchor hides", s});
    }
    {   // A hide pauses tips for 500 ms, then blocks them until the cursor moves on.
        auto s = RestAndShow();
        s.push_back(Hide(500, 1));
        for (int p : {400, 300, 200, 100, 0}) s.push_back(Tick(kNone, 0, 0, 1, p));
        s.push_back(Move(12, 10, 7));           // the same control, 2 pixels away: still blocked
        s.push_back(Tick(kNone, 0, 0, 1));
        s.push_back(Move(16, 10, 7));           // 6 pixels from the rest: allowed again
        s.push_back(Tick(kNone, 0, 0, 0));
        s.push_back(Tick(kNone, 0, 0, 0));      // the control is taken anew
        for (int t : {100, 200, 300}) s.push_back(Tick(kNone, t));
        s.push_back(Tick(kShow, 400));
        cases.push_back({"hide pauses then needs a move", s});
    }
    {   // A tip that closed itself is dropped and blocks tips until the cursor moves more than 5 pixels.
        auto s = RestAndShow();
        s.push_back(Ticks(Op::TickExpired, kDrop, 0, 0, 1));
        s.push_back(Move(15, 10, 7, 0));
        s.push_back(Tick(kNone, 0, 0, 1));      // 5 pixels: still blocked
        s.push_back(Move(16, 10, 7, 0));
        s.push_back(Tick(kNone, 0, 0, 0));      // 6 pixels: allowed again
        s.push_back(Tick(kNone, 0, 0, 0));      // the rest position moves to the cursor
        s.push_back(Tick(kNone, 100));
        cases.push_back({"expired tip blocks until a 6 pixel move", s});
    }
    {   // Nothing to show for the control: blocked at once, no show while resting there.
        std::vector<Step> s = {Move(10, 10, 7), Tick(kNone), Tick(kNone), Tick(kNone), Tick(kNone), Tick(kShow),
                               Answer(false)};
        for (int i = 0; i < 10; ++i) s.push_back(Tick(kNone, -1, 0, 1));
        s.push_back(Move(10, 10, 8));           // another control unblocks
        s.push_back(Tick(kNone, -1, 0, 0));
        s.push_back(Tick(kNone, 0, 0, 0));      // and restarts the count there
        cases.push_back({"a control without tip blocks until another control", s});
    }
    {   // Moving to another control drops the tip on show.
        auto s = RestAndShow();
        s.push_back(Move(12, 11, 9, 0));
        s.push_back(Tick(kDrop, 0, 0, 1));
        cases.push_back({"another control drops the tip", s});
    }
    {   // A held button or leaving the children hides; hidden windows, help mode and other refusals
        // keep the count at 0.
        std::vector<Step> s = {Press(10, 10, 7, 1), Move(10, 10, 7, 0), Tick(kNone, 0), Tick(kNone, 100),
                               Ticks(Op::TickNo, kNone, 0), Tick(kNone, 100), Ticks(Op::TickHidden, kNone, 0)};
        auto shown = RestAndShow();
        shown.push_back({Op::MoveOut, 11, 11, 0, false, -1, -1, -1, -1, 1});
        cases.push_back({"button held and refusals", s});
        cases.push_back({"leaving the children with a tip on show hides", shown});
    }

    for (const Case& c : cases) {
        CHoverMachine m;
        RunSteps(m, c.steps, c.name);
    }
}

// The layout view: no controls, a 1.5 s pause after a click, and only the cursor position counts.
TEST(HoverMachine, LayoutViewTable)
{
    CHoverMachine::Config cfg;
    cfg.hidePause = 1500;
    cfg.trackControls = false;
    CHoverMachine m(cfg);
    std::vector<Step> s = {Move(50, 50, 0), Tick(kNone, 0), Tick(kNone, 100), Tick(kNone, 200), Tick(kNone, 300),
                           Tick(kShow, 400), Answer(true),
                           Move(52, 48, 0, 0),   // within 2 units: kept
                           Tick(kNone, 0, 1),    // a tip on show restarts the count
                           Hide(1500, 1)};
    for (int i = 14; i >= 0; --i) s.push_back(Tick(kNone, 0, 0, 1, i * 100));
    s.push_back(Tick(kNone, 0, 0, 1));            // no move yet: still blocked
    s.push_back(Move(58, 50, 0, 0));
    s.push_back(Tick(kNone, 0, 0, 0));            // 6 units from the rest: allowed again
    s.push_back(Tick(kNone, 0));                  // new rest
    s.push_back(Tick(kNone, 100));
    RunSteps(m, s, "layout view");

    // Resting on empty canvas: the owner finds no module, so tips stay blocked until a 6 unit move.
    CHoverMachine e(cfg);
    std::vector<Step> empty = {Move(5, 5, 0), Tick(kNone), Tick(kNone), Tick(kNone), Tick(kNone), Tick(kShow),
                               Answer(false), Tick(kNone, -1, 0, 1), Move(10, 5, 0), Tick(kNone, -1, 0, 1),
                               Move(11, 5, 0), Tick(kNone, -1, 0, 0)};
    RunSteps(e, empty, "empty canvas");
}

TEST(HoverMachine, TipGeometry)
{
    // The widest line, unless a line passes the work area less 40: then that width, measuring stops.
    EXPECT_EQ(ZtTipTextWidth({30, 80, 50}, 1000), 80);
    EXPECT_EQ(ZtTipTextWidth({30, 2000, 5000}, 1000), 960);
    EXPECT_EQ(ZtTipTextWidth({}, 1000), 0);

    const ZtTipRect work{0, 0, 1000, 700};
    // 6 wider and 5 higher than the text.
    EXPECT_EQ(ZtPlaceTip(100, 200, 50, 14, work), (ZtTipRect{100, 200, 156, 219}));
    // Near the right and bottom edges: moved so that it ends 3 pixels inside.
    EXPECT_EQ(ZtPlaceTip(980, 690, 50, 14, work), (ZtTipRect{941, 678, 997, 697}));
    // Exactly at the limit: not moved.
    EXPECT_EQ(ZtPlaceTip(941, 678, 50, 14, work), (ZtTipRect{941, 678, 997, 697}));
}

TEST(TipOwnership, ATipBelongsToTheWindowUnderTheCursor)
{
    int main = 0, panel = 0, dialog = 0;
    struct Case {
        const char* what;
        const void* under;
        const void* modal;
        bool shows;
    };
    const Case cases[] = {
        {"over its own window", &main, nullptr, true},
        {"another window over it there", &panel, nullptr, false},
        {"the window under the cursor is not known", nullptr, nullptr, true},
        {"a modal dialog holds the input", &main, &dialog, false},
        {"its own window is the modal one", &main, &main, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZtTipMayShow(&main, c.under, c.modal), c.shows) << c.what;

    struct EndCase {
        ZtTipWindowEvent e;
        bool ownersWindow, ends;
    };
    const EndCase ends[] = {
        {ZtTipWindowEvent::shown, false, true},        {ZtTipWindowEvent::shown, true, false},
        {ZtTipWindowEvent::activated, false, true},    {ZtTipWindowEvent::activated, true, false},
        {ZtTipWindowEvent::hidden, false, false},      {ZtTipWindowEvent::hidden, true, true},
        {ZtTipWindowEvent::deactivated, false, false}, {ZtTipWindowEvent::deactivated, true, true},
        {ZtTipWindowEvent::programDeactivated, false, true},
    };
    for (const EndCase& c : ends)
        EXPECT_EQ(ZtTipEndsOn(c.e, c.ownersWindow), c.ends) << int(c.e) << " " << c.ownersWindow;
}
