/*
 * Decides from mouse positions and timer ticks when a hover tip is due and when it has to go.
 * Mouse moves store the cursor and the control under it; a tick compares these with the rest point
 * and tip control kept from earlier ticks. Its checks run in a fixed order: hidden window, pause,
 * help mode, block, changed control, tip on show, and only then the rest time. After Action::Show
 * the caller has to report through mShowResult, or the next tick at rest asks again.
 */
#include "ztapp/uikit/hovermachine.h"

#include <cstdlib>

namespace {

bool Beyond(ZtHoverPoint a, ZtHoverPoint b, int distance)
{
    // Each axis counts by itself and the limit itself is still inside: with distance 2, an offset
    // of (2, 2) is not beyond, (3, 0) is.
    return std::abs(a.x - b.x) > distance || std::abs(a.y - b.y) > distance;
}

}  // namespace

bool CHoverMachine::mMouseMove(ZtHoverPoint p, bool buttonHeld, bool overChild, unsigned control, bool helpMode)
{
    m_cursor = p;
    if (m_tipShown && Beyond(p, m_anchor, m_config.closeDistance))
        return true;
    if (!m_config.trackControls)
        return false;
    if (buttonHeld)
        return true;
    if (overChild && !helpMode) {
        m_hoverControl = control;
        return false;
    }
    return m_tipShown;
}

void CHoverMachine::_mReset()
{
    m_tipControl = m_hoverControl;
    m_hoverTime = 0;
    m_rest = m_cursor;
}

CHoverMachine::Action CHoverMachine::mTick(const TickInput& in)
{
    if (!in.visible) {
        m_hoverTime = 0;
        return Action::None;
    }
    if (m_pause != 0) {
        // The comparison keeps the unsigned pause from wrapping below zero; 500 ms at 100 ms a
        // tick silences five ticks.
        m_pause = m_pause > m_config.tickMs ? static_cast<unsigned short>(m_pause - m_config.tickMs) : 0;
        m_hoverTime = 0;
        return Action::None;
    }
    if (in.helpMode) {
        m_hoverTime = 0;
        return Action::None;
    }
    if (m_blocked) {
        // A tip control of 0 names no earlier control, so then only distance or a missing hover
        // control lifts the block.
        const bool otherControl =
            m_config.trackControls && (m_hoverControl == 0 || (m_tipControl != 0 && m_tipControl != m_hoverControl));
        if (otherControl || Beyond(m_rest, m_cursor, m_config.unblockDistance))
            m_blocked = false;
        return Action::None;
    }
    if (m_config.trackControls && (m_hoverControl == 0 || m_hoverControl != m_tipControl)) {
        const bool dropped = mDrop();
        _mReset();
        return dropped ? Action::Drop : Action::None;
    }
    if (m_tipShown) {
        const bool dropped = in.tipExpired && mDrop();
        // The rest point follows the cursor while the tip stays, so after an expiry the unblock
        // distance counts from the cursor's place at that tick.
        _mReset();
        return dropped ? Action::Drop : Action::None;
    }
    if (!in.mayShow) {
        m_hoverTime = 0;
        return Action::None;
    }
    if (m_rest == m_cursor) {
        m_hoverTime = static_cast<unsigned short>(m_hoverTime + m_config.tickMs);
        // With the default 300 ms and 100 ms ticks the fourth resting tick reaches 400 and asks
        // for the tip.
        if (m_hoverTime > m_config.showDelay)
            return Action::Show;
    } else {
        m_hoverTime = 0;
        m_rest = m_cursor;
    }
    return Action::None;
}

void CHoverMachine::mShowResult(bool shown)
{
    if (shown) {
        m_tipShown = true;
        m_anchor = m_cursor;
    } else {
        // Without the block, a control that has no tip would be asked again on every resting tick.
        m_blocked = true;
    }
}

bool CHoverMachine::mDrop()
{
    if (!m_tipShown)
        return false;
    m_tipShown = false;
    m_blocked = true;
    return true;
}

bool CHoverMachine::mHide()
{
    const bool wasShown = m_tipShown;
    if (wasShown) {
        m_tipShown = false;
        m_tipControl = 0;
        m_blocked = true;
    }
    m_pause = m_config.hidePause;
    if (m_config.trackControls)
        m_hoverControl = 0;
    m_hoverTime = 0;
    return wasShown;
}

bool ZtTipMayShow(const void* ownerWindow, const void* windowUnderCursor, const void* modalWindow)
{
    if (modalWindow && modalWindow != ownerWindow)
        return false;
    return !windowUnderCursor || windowUnderCursor == ownerWindow;
}

bool ZtTipEndsOn(ZtTipWindowEvent e, bool ownersWindow)
{
    switch (e) {
    case ZtTipWindowEvent::shown:
    case ZtTipWindowEvent::activated:
        return !ownersWindow;
    case ZtTipWindowEvent::hidden:
    case ZtTipWindowEvent::deactivated:
        return ownersWindow;
    case ZtTipWindowEvent::programDeactivated:
        return true;
    }
    return false;
}

int ZtTipTextWidth(const std::vector<int>& lineWidths, int workAreaWidth)
{
    const int limit = workAreaWidth - 40;
    int width = 0;
    for (int w : lineWidths) {
        if (w > limit)
            return limit;
        if (w > width)
            width = w;
    }
    return width;
}

ZtTipRect ZtPlaceTip(int anchorX, int anchorY, int textWidth, int textHeight, const ZtTipRect& workArea)
{
    ZtTipRect r{anchorX, anchorY, anchorX + textWidth + 6, anchorY + textHeight + 5};
    // The tip is shifted, not shrunk: with the work area ending at 1000, a right edge of 1026
    // exceeds 997 by 29, so both sides move 29 to the left.
    if (const int excess = r.right - (workArea.right - 3); excess > 0) {
        r.left -= excess;
        r.right -= excess;
    }
    if (const int excess = r.bottom - (workArea.bottom - 3); excess > 0) {
        r.top -= excess;
        r.bottom -= excess;
    }
    return r;
}
