/*
 * Remembers the latest news and input times, from which the due time is worked out afresh at each
 * question.
 */
#include "ztapp/shell/program/programheaptiming.h"

#include <algorithm>

void CZtHeapGiveBackTiming::mFreed(TimePoint now)
{
    m_waiting = true;
    m_lastNews = now;
}

void CZtHeapGiveBackTiming::mInput(TimePoint now) { m_lastInput = now; }

std::optional<CZtHeapGiveBackTiming::TimePoint> CZtHeapGiveBackTiming::mDue() const
{
    if (!m_waiting)
        return std::nullopt;
    // Idle 3 s, news at 0 s, input at 2 s: due at 5 s.
    return std::max(m_lastNews, m_lastInput) + m_idle;
}

bool CZtHeapGiveBackTiming::mTakeDue(TimePoint now)
{
    const std::optional<TimePoint> due = mDue();
    if (!due || now < *due)
        return false;
    m_waiting = false;
    return true;
}
