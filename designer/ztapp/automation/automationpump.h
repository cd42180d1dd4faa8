// The automation server's connection in the program's event loop: its descriptor watched by socket
// notifiers and its time limit by a timer, so that every call runs on the GUI thread between events.
// While the calls run the watch is off: a call that pumps the event loop is never re-entered.
#pragma once

#include <QObject>
#include <QTimer>

class QSocketNotifier;
class CZtAutomationBus;

class CZtAutomationPump : public QObject {
public:
    explicit CZtAutomationPump(CZtAutomationBus& bus, QObject* parent = nullptr);
    ~CZtAutomationPump() override;

    // Watches the bus's connection (after CZtAutomationBus::mStart), or stops watching without one.
    void mWatch();

private:
    void mOnActivity();

    CZtAutomationBus& m_bus;
    QSocketNotifier* m_read = nullptr;
    QSocketNotifier* m_write = nullptr;
    QTimer m_timer;
    int m_fd = -1;
};
