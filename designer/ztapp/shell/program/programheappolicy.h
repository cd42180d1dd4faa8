// The program's heap policy after start (programheap.h makes its settings at start): the memory a
// closed system, or a large document, leaves free goes back to the system (malloc_trim(0): the free
// pages inside the heap go back to the kernel) once the program has been idle for a while after it.
// Not at once: a user who closes a system and opens another would have every page of the next one
// faulted in afresh (opening 10,000 instances in the window took 2.5 s instead of 0.7 s with the
// memory handed back at the close, docs/performance.md).
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

#include "platform/services/freedmemory.h"

class CZtHeapPolicy : public QObject {
public:
    static constexpr int kIdleMs = 3000;
    // Installs itself as the handler of freed memory (one policy at a time), on the calling (GUI)
    // thread; `giveBack` runs there, `idleMs` after the last news of freed memory.
    explicit CZtHeapPolicy(int idleMs = kIdleMs, std::function<void()> giveBack = {});
    ~CZtHeapPolicy() override;
    CZtHeapPolicy(const CZtHeapPolicy&) = delete;
    CZtHeapPolicy& operator=(const CZtHeapPolicy&) = delete;

private:
    static void Heard(zt::FreedMemory what);

    std::function<void()> m_giveBack;
    QTimer m_idle;
};
