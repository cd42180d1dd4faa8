// The program's heap policy after start (programheap.h makes its settings at start): the memory a
// closed system, or a large document, leaves free goes back to the system (ZtGiveBackProgramHeap)
// once the program is idle after it: no more such news and no input from the user for a while
// (CZtHeapGiveBackTiming decides). Not at once: a user who closes a system and opens another would
// have every page of the next one faulted in afresh (opening 10,000 instances in the window took
// 2.5 s instead of 0.7 s with the memory handed back at the close, docs/performance.md). Not while
// the user works: giving back holds the GUI thread for about a tenth of a second with a large system
// closed, a stall a user moving the mouse sees. When a system is about to be opened after a give-back,
// the heap is made ready for it first (ZtReadyProgramHeap).
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

#include "platform/services/freedmemory.h"
#include "ztapp/shell/program/programheaptiming.h"

class CZtHeapPolicy : public QObject {
public:
    using Clock = std::function<CZtHeapGiveBackTiming::TimePoint()>;
    static constexpr int kIdleMs = 3000;

    // Installs itself as the handler of freed memory (one policy at a time), on the calling (GUI)
    // thread; `giveBack` runs there once the program has been idle `idleMs` after the news. `now`
    // (the steady clock unless given) times the news and the user's input.
    explicit CZtHeapPolicy(int idleMs = kIdleMs, std::function<void()> giveBack = {}, Clock now = {});
    ~CZtHeapPolicy() override;
    CZtHeapPolicy(const CZtHeapPolicy&) = delete;
    CZtHeapPolicy& operator=(const CZtHeapPolicy&) = delete;

    // Gives memory back if it is due now, else waits for when it will be; the timer's own call.
    void mCheck();

protected:
    // While memory waits to go back: the user's keys, mouse, wheel and touch put it off.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void Heard(zt::FreedMemory what);
    void mFreed();
    void mWaitUntilDue(CZtHeapGiveBackTiming::TimePoint now);
    void mWatchInput(bool watch);

    std::function<void()> m_giveBack;
    Clock m_now;
    CZtHeapGiveBackTiming m_timing;
    QTimer m_timer;
    bool m_watching = false;
};
