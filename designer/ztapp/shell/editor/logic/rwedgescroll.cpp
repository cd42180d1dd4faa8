/*
 * Turns the mouse's place near a view's edge into whole pixels to scroll, step by step. The time
 * of the last step and the unspent part-pixels live between calls. mStart holds scrolling back
 * until a step finds the mouse clear of the edge zones.
 */
#include "ztapp/shell/editor/logic/rwedgescroll.h"

#include <algorithm>
#include <cmath>

double CZtEdgeScroll::Speed(int pos, int extent, int inside)
{
    double depth = 0;
    if (pos < inside)
        depth = -(inside - pos);
    else if (pos > extent - 1 - inside)
        depth = pos - (extent - 1 - inside);
    // With extent 100 and inside 8, pos 95 lies 4 past 91, which gives 60 pixels per second.
    return std::clamp(depth * kRate, -kMaxSpeed, kMaxSpeed);
}

CZtEdgeScroll::Step CZtEdgeScroll::mStep(int x, int y, int width, int height, std::int64_t nowMs, int inside)
{
    const double sx = Speed(x, width, inside), sy = Speed(y, height, inside);
    if (sx == 0 && sy == 0) {
        m_armed = true;
        mReset();
        return {};
    }
    if (!m_armed)
        return {};
    // A negative m_lastMs marks that no step came before, and a clock that ran back counts as 0.
    const std::int64_t dt = m_lastMs < 0 ? kFirstStepMs : std::clamp<std::int64_t>(nowMs - m_lastMs, 0, kMaxGapMs);
    m_lastMs = nowMs;
    // A change of direction does not inherit the part-pixel gathered the other way.
    m_restX = sx == 0 || (sx > 0) != (m_restX > 0) ? 0 : m_restX;
    m_restY = sy == 0 || (sy > 0) != (m_restY > 0) ? 0 : m_restY;
    m_restX += sx * static_cast<double>(dt) / 1000.0;
    m_restY += sy * static_cast<double>(dt) / 1000.0;
    Step step;
    step.dx = static_cast<int>(std::trunc(m_restX));
    step.dy = static_cast<int>(std::trunc(m_restY));
    m_restX -= step.dx;
    m_restY -= step.dy;
    return step;
}

void CZtEdgeScroll::mReset()
{
    m_lastMs = -1;
    m_restX = m_restY = 0;
}

void CZtEdgeScroll::mStart()
{
    mReset();
    m_armed = false;
}
