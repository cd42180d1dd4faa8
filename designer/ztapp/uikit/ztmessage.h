// Private messages between the program's windows. Each keeps its fixed number (1124-1241 between panels
// and controls, 1129-1138 to the main frame, 32743-32767 inside the dialog base) as a custom QEvent type,
// so a receiver tells them apart by number exactly as the senders name them.
#pragma once

#include <QEvent>
#include <QObject>

#include <cstdint>

class ZtMessageEvent : public QEvent {
public:
    ZtMessageEvent(unsigned msg, std::uintptr_t wParam = 0, std::intptr_t lParam = 0)
        : QEvent(TypeFor(msg)), m_msg(msg), m_wParam(wParam), m_lParam(lParam) {}

    unsigned msg() const { return m_msg; }
    std::uintptr_t wParam() const { return m_wParam; }
    std::intptr_t lParam() const { return m_lParam; }

    // The receiver's answer to a sent (not posted) message.
    std::intptr_t result() const { return m_result; }
    void setResult(std::intptr_t r) { m_result = r; }

    static QEvent::Type TypeFor(unsigned msg) { return static_cast<QEvent::Type>(QEvent::User + msg); }
    // The message number of an event, or 0 when it is not one of ours.
    static unsigned MessageOf(const QEvent* e);

private:
    unsigned m_msg;
    std::uintptr_t m_wParam;
    std::intptr_t m_lParam;
    std::intptr_t m_result = 0;
};

// Queues the message; it is handled after the sender's own handler has returned.
void ZtPostMessage(QObject* receiver, unsigned msg, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
// Delivers the message at once and returns the receiver's answer (0 when there is no receiver).
std::intptr_t ZtSendMessage(QObject* receiver, unsigned msg, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);

// Windows are never deleted while one of their own calls is on the stack. A handler of a kit window, or
// a modal box, may run a nested event loop (the Retry/Cancel box of a failed write); a window that asked
// to go while such a loop ran would otherwise be deleted inside it, under the handler that opened it.
// While any ZtDeleteGuard lives, ZtDeleteLater keeps its objects; when the last guard ends, they are
// handed to deleteLater, which deletes them once control is back in the event loop.
class ZtDeleteGuard {
public:
    ZtDeleteGuard();
    ~ZtDeleteGuard();
    ZtDeleteGuard(const ZtDeleteGuard&) = delete;
    ZtDeleteGuard& operator=(const ZtDeleteGuard&) = delete;
    // True while some guard lives (a kit handler or a box is on the stack).
    static bool Active();
};
void ZtDeleteLater(QObject* object);
