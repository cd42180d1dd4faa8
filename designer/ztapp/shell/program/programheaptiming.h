// When the program gives the memory a close left free back to the system: once it has been idle for
// a while after the news, idle meaning no news of more freed memory and no input from the user.
// Giving back holds the GUI thread (the heap is locked while it runs); a user moving the mouse or
// typing would feel it, a user who has stopped does not. The times are the caller's clock.
#pragma once

#include <chrono>
#include <optional>

class CZtHeapGiveBackTiming {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    explicit CZtHeapGiveBackTiming(std::chrono::milliseconds idle) : m_idle(idle) {}

    // Memory was freed (a system closed, a large document gone).
    void mFreed(TimePoint now);
    // The user pressed a key, moved or clicked the mouse, turned the wheel.
    void mInput(TimePoint now);
    // When memory is due to go back; none while nothing waits.
    std::optional<TimePoint> mDue() const;
    // True once when the memory is due at `now`: the caller gives it back, and nothing waits until
    // the next news.
    bool mTakeDue(TimePoint now);
    bool mIsWaiting() const { return m_waiting; }

private:
    std::chrono::milliseconds m_idle;
    bool m_waiting = false;
    TimePoint m_lastNews{};
    TimePoint m_lastInput{};
};
