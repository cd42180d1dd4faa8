// The hover-tip timing shared by the dialog base, the layout controller and the module palette: when
// the cursor has rested long enough for a tip, when a tip on show is dropped, and the pause after a
// tip was hidden. It knows no window and no clock: its owner feeds it mouse moves and calls mTick from
// its 100 ms timer, then shows or destroys the tip window as the tick answers.
//
// Also the tip window's geometry (width rule, placement inside the work area) as plain functions.
#pragma once

#include <vector>

struct ZtHoverPoint {
    int x = 0, y = 0;
    bool operator==(const ZtHoverPoint&) const = default;
};

class CHoverMachine {
public:
    struct Config {
        unsigned short showDelay = 300;   // ms of rest before a tip shows (shows once exceeded)
        unsigned short hidePause = 500;   // ms without tips after a hide
        unsigned short tickMs = 100;
        int unblockDistance = 5;          // a blocked tip is allowed again beyond this distance from the rest
        int closeDistance = 2;            // a tip on show goes when the cursor moves beyond this from its anchor
        // Tips belong to controls (dialogs, palette): the control under the cursor decides. Off for one
        // area without controls (the layout view), where only the cursor position counts.
        bool trackControls = true;
    };

    // What a tick found beside the timing: the owner computes these from its window.
    struct TickInput {
        bool visible = true;
        bool helpMode = false;
        bool tipExpired = false;   // the tip on show has closed itself (its own lifetime or a click)
        // Everything else that allows a tip: no menu open, window enabled, application active, cursor
        // over this window (or a descendant) and inside its client area, no button down where asked.
        bool mayShow = false;
    };

    enum class Action {
        None,
        Drop,   // destroy the tip window (the machine has already counted it gone)
        Show,   // try to show a tip for mGetTipControl(), then call mShowResult
    };

    CHoverMachine() = default;
    explicit CHoverMachine(const Config& config) : m_config(config) {}

    const Config& mGetConfig() const { return m_config; }
    void mSetConfig(const Config& config) { m_config = config; }

    // The cursor position the timing compares (the owner's last seen position, in its coordinates).
    void mSetCursor(ZtHoverPoint p) { m_cursor = p; }
    // A mouse move: stores the position and the control under the cursor (0: none). Answers true when
    // the tip should be hidden now (the owner posts its hide message or calls mHide).
    bool mMouseMove(ZtHoverPoint p, bool buttonHeld, bool overChild, unsigned control, bool helpMode = false);

    Action mTick(const TickInput& in);
    // Answer to Action::Show: a tip window is on show, anchored at the cursor; false blocks tips until
    // the cursor moves on.
    void mShowResult(bool shown);

    // A hide by the user's action (click, wheel, key, the hide message): the tip on show goes and tips
    // are blocked; in every case a pause follows and the hover count restarts. True when a tip was on show.
    bool mHide();
    // Drop: the tip on show goes and tips are blocked; nothing else changes. True when a tip was on show.
    bool mDrop();

    // A pause set from outside (a control being dragged); multiples of the tick.
    void mSetPause(unsigned short ms) { m_pause = ms; }
    unsigned short mGetPause() const { return m_pause; }

    bool mIsTipShown() const { return m_tipShown; }
    bool mIsBlocked() const { return m_blocked; }
    unsigned short mGetHoverTime() const { return m_hoverTime; }
    unsigned mGetTipControl() const { return m_tipControl; }
    unsigned mGetHoverControl() const { return m_hoverControl; }
    void mSetHoverControl(unsigned id) { m_hoverControl = id; }
    ZtHoverPoint mGetCursor() const { return m_cursor; }
    ZtHoverPoint mGetRest() const { return m_rest; }
    ZtHoverPoint mGetAnchor() const { return m_anchor; }
    // Blocks tips (help mode click, palette help command) without a tip on show.
    void mBlock() { m_blocked = true; }
    void mSetRest(ZtHoverPoint p) { m_rest = p; }

private:
    void _mReset();

    Config m_config;
    ZtHoverPoint m_cursor;
    ZtHoverPoint m_rest{-20, -20};
    ZtHoverPoint m_anchor;
    unsigned m_tipControl = 0;
    unsigned m_hoverControl = 0;
    unsigned short m_pause = 0;
    unsigned short m_hoverTime = 0;
    bool m_blocked = false;
    bool m_tipShown = false;
};

// ---- which window a tip belongs to ------------------------------------------------------------------

// A tip shows for the window under the cursor only: not while another of the program's windows lies
// over the owner's window there, nor while another window holds the input (a modal dialog). Windows
// are compared by identity; a null window under the cursor (none of the program's, or not known)
// does not stop the tip.
bool ZtTipMayShow(const void* ownerWindow, const void* windowUnderCursor, const void* modalWindow);

// What happens to the program's windows while a tip is on show. The tip goes when another window
// comes to the front (shown or activated), when the owner's window is hidden or sent back, and when
// the program is sent back.
enum class ZtTipWindowEvent { shown, activated, hidden, deactivated, programDeactivated };
bool ZtTipEndsOn(ZtTipWindowEvent e, bool ownersWindow);

// ---- tip window geometry -----------------------------------------------------------------------------

struct ZtTipRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const ZtTipRect&) const = default;
};

// The width the tip's text is laid out in: the widest line, or the work area's width less 40 as soon as
// one line is wider than that.
int ZtTipTextWidth(const std::vector<int>& lineWidths, int workAreaWidth);
// The tip window for a text of that laid-out size at the anchor: 6 pixels wider and 5 higher than the
// text, moved left and up so that it ends 3 pixels inside the work area.
ZtTipRect ZtPlaceTip(int anchorX, int anchorY, int textWidth, int textHeight, const ZtTipRect& workArea);
