/*
 * Computes where controls go in a panel's row and how large the panel window becomes. For each
 * control the caller asks for the next x and then adds the placed rectangle, which advances the
 * row and its extents. Those extents give the content size, to which the sizing functions add the
 * frame amounts fw and fh before fitting the window into the work area. Wide content that does not
 * fit gets a scroll bar. The look is one shared object, read and replaced through its get and set
 * functions.
 */
#include "ztapp/tuning/inspectors/logic/panellayout.h"

#include <algorithm>

namespace {

// A local static is built on first use, so the look is ready even when asked for during start-up
// of other static objects.
ZtInspectorLook& Look()
{
    static ZtInspectorLook look;
    return look;
}

// Keeps r inside the work area: the right edge at most its width - 1; a bottom reaching its height moves
// the rectangle up.
ZtRect ClampToWork(ZtRect r, const ZtRect& work)
{
    // The left edge stays put, so too wide a rectangle loses width here, but never ends left of
    // its own start.
    const int maxRight = work.right - 1;
    if (r.right > maxRight)
        r.right = std::max(r.left, maxRight);
    // The height is kept instead: with a work bottom of 1000, a panel from 900 to 1100 moves to
    // 799 to 999. One taller than the area ends up with its top above it.
    const int maxBottom = work.bottom - 1;
    if (r.bottom >= work.bottom) {
        const int h = r.Height();
        r.bottom = maxBottom;
        r.top = r.bottom - h;
    }
    return r;
}

// At least minW wide; moved left when that would leave the work area.
ZtRect KeepWidth(ZtRect r, int minW, const ZtRect& work)
{
    if (r.Width() >= minW)
        return r;
    r.right = r.left + minW;
    if (r.right > work.right - 1) {
        r.right = work.right - 1;
        // The left edge stops at the work area's, so in a very narrow area the result can still be
        // below minW.
        r.left = std::max(work.left, r.right - minW);
    }
    return r;
}

}  // namespace

const ZtInspectorLook& ZtGetInspectorLook() { return Look(); }
void ZtSetInspectorLook(const ZtInspectorLook& look) { Look() = look; }

ZtRowLayout ZtRowLayout::ForInspector(const ZtRect& p, const ZtInspectorLook& look)
{
    return ZtRowLayout(p.right + 3, p.right + look.inspectorWidthPadding + 4, p.bottom + look.inspectorHeightPadding + 4,
                       look);
}

int ZtRowLayout::mNextX(bool arrayControl, bool noOffset) const
{
    if (noOffset)
        return m_x;
    return m_x + (arrayControl ? m_look.arrayHorizontalOffset : m_look.intFloatHorizontalOffset);
}

// Padding is added only when a control passes the recorded edge, which already includes padding. x
// advances in any case, so controls must be added in row order.
void ZtRowLayout::mAdd(const ZtRect& r)
{
    if (r.right > m_right)
        m_right = r.right + m_look.inspectorWidthPadding;
    if (r.bottom > m_bottom)
        m_bottom = r.bottom + m_look.inspectorHeightPadding;
    m_x += r.Width() + m_look.horizontalSpace - 1;
}

ZtInspectorContent ZtInspectorContentSize(const ZtRowLayout& row, const ZtRect& p)
{
    ZtInspectorContent c;
    c.width = row.mRight() - (p.left - 3);
    c.height = row.mBottom();
    // Only content above 250 can get a scroll bar: 250 is not wide, 251 is.
    c.wide = c.width > 250;
    return c;
}

ZtPanelSizing ZtSizeInspectorPanel(const ZtInspectorContent& content, int fw, int fh, bool placed,
                                   const ZtRect& current, const ZtRect& work, int sb, int scrollPos)
{
    ZtPanelSizing s;
    const int fullW = content.width + fw, fullH = content.height + fh;
    // Before placement the full size is taken as it is, without looking at the work area.
    if (!placed) {
        s.window = {current.left, current.top, current.left + fullW, current.top + fullH};
        return s;
    }
    ZtRect r{current.left, current.top, current.left + fullW, current.top + fullH};
    r = ClampToWork(r, work);
    if (r.Width() >= fullW || !content.wide) {
        s.window = r;
        return s;
    }
    // Too narrow for the content: the scroll bar shows the rest.
    r = KeepWidth(r, 100 + fw, work);
    // The bar's height can push the bottom out of the area again, hence the second clamp. A full
    // width of 600 in a window 400 wide then leaves a scroll range of 200.
    r.bottom += sb;
    r = ClampToWork(r, work);
    s.window = r;
    s.scrollBar = true;
    s.scrollMax = std::max(0, fullW - r.Width());
    s.scrollPos = std::clamp(scrollPos, 0, s.scrollMax);
    return s;
}

// Moves the panel left and up before sizing, so it is narrowed only when the work area itself is
// too small.
ZtPanelSizing ZtPlaceInspectorPanel(const ZtInspectorContent& content, int fw, int fh, const ZtRect& at,
                                    const ZtRect& work, int sb, int scrollPos)
{
    const int fullW = content.width + fw, fullH = content.height + fh;
    ZtRect r{at.left, at.top, at.left + fullW, at.top + fullH};
    // The right edge may reach work.right - 1, the bottom work.bottom - 1.
    if (r.right > work.right - 1)
        r.left = std::max(work.left, work.right - 1 - fullW);
    if (r.bottom > work.bottom - 1)
        r.top = std::max(work.top, work.bottom - 1 - fullH);
    return ZtSizeInspectorPanel(content, fw, fh, true, r, work, sb, scrollPos);
}

ZtPanelSizing ZtSizingInspectorPanel(const ZtInspectorContent& content, int fw, int fh, const ZtRect& dragged,
                                     const ZtRect& work, int sb, int scrollPos)
{
    ZtPanelSizing s;
    const int fullW = content.width + fw, fullH = content.height + fh;
    ZtRect r = dragged;
    // Content that is not wide ignores the drag and returns to its full size.
    if (!content.wide) {
        r.right = r.left + fullW;
        r.bottom = r.top + fullH;
        s.window = r;
        return s;
    }
    const int minW = std::min(100 + fw, fullW);
    r.right = r.left + std::clamp(r.Width(), minW, fullW);
    // Inside the work area first: what does not fit there scrolls.
    if (r.right > work.right - 1)
        r.right = work.right - 1;
    r = KeepWidth(r, minW, work);
    // Decided once the width is final, because the height depends on it; the dragged height is
    // ignored.
    s.scrollBar = r.Width() < fullW;
    r.bottom = r.top + fullH + (s.scrollBar ? sb : 0);
    r = ClampToWork(r, work);
    s.window = r;
    s.scrollMax = s.scrollBar ? std::max(0, fullW - r.Width()) : 0;
    s.scrollPos = std::clamp(scrollPos, 0, s.scrollMax);
    return s;
}

// A hundredth of the range beyond 100, rounded up: width 650 gives 550 and a step of 6. The lower
// limit of 1 keeps the step usable when nothing scrolls.
int ZtScrollLineStep(int contentWidth)
{
    const int range = std::max(0, contentWidth - 100);
    return std::max(1, (range + 99) / 100);
}

int ZtScrollPageStep(int contentWidth) { return std::max(1, std::max(0, contentWidth - 100) / 10); }
