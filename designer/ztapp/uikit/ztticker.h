// The steps of the widgets' timing: hover tips, a tip's lifetime, the main window's 100 ms tick. In the
// program a Qt timer makes them; a test holds them (CZtTicker::Hold) so that no step comes by itself,
// and calls the owner's step (OnTimer) as time passes for it. A decision counted in steps then never
// depends on how fast the machine ran the test.
#pragma once

#include <QBasicTimer>

class QObject;

class CZtTicker {
public:
    // While one lives, tickers started or running make no steps of their own.
    class Hold {
    public:
        Hold();
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
    };
    static bool mIsHeld();

    // Steps every ms to receiver's timerEvent (with timerId()); held, it only counts as running.
    void start(int ms, QObject* receiver);
    void stop();
    bool isActive() const { return m_active; }
    // The id the receiver's timerEvent sees; -1 when no Qt timer runs.
    int timerId() const { return m_timer.timerId(); }

private:
    QBasicTimer m_timer;
    bool m_active = false;
};
