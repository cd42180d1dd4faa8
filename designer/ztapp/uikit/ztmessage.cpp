/*
 * Sends numbered messages as Qt events, queued or at once, and holds back object deletion while
 * guards are alive. Guards nest through one shared count, and the last to end releases the waiting
 * objects.
 */
#include "ztapp/uikit/ztmessage.h"

#include <QCoreApplication>
#include <QPointer>

#include <vector>

namespace {

int g_deleteGuards = 0;
std::vector<QPointer<QObject>>& PendingDeletes()
{
    // Weak pointers, so an object destroyed by other means while waiting turns null and is
    // skipped.
    static std::vector<QPointer<QObject>> pending;
    return pending;
}

}  // namespace

ZtDeleteGuard::ZtDeleteGuard() { ++g_deleteGuards; }

ZtDeleteGuard::~ZtDeleteGuard()
{
    if (--g_deleteGuards > 0)
        return;
    std::vector<QPointer<QObject>> pending;
    // Emptied before the objects are handed on, so none is released twice.
    pending.swap(PendingDeletes());
    for (const QPointer<QObject>& p : pending)
        if (p)
            p->deleteLater();
}

bool ZtDeleteGuard::Active() { return g_deleteGuards > 0; }

void ZtDeleteLater(QObject* object)
{
    if (!object)
        return;
    if (g_deleteGuards > 0) {
        for (const QPointer<QObject>& p : PendingDeletes())
            if (p == object)
                return;
        PendingDeletes().emplace_back(object);
        return;
    }
    object->deleteLater();
}

unsigned ZtMessageEvent::MessageOf(const QEvent* e)
{
    // Message 1124 travels as type User + 1124; other custom events in this range fail the cast
    // below and give 0.
    if (!e || e->type() < QEvent::User || e->type() > QEvent::MaxUser)
        return 0;
    auto* m = dynamic_cast<const ZtMessageEvent*>(e);
    return m ? m->msg() : 0;
}

void ZtPostMessage(QObject* receiver, unsigned msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    // Allocated on the heap because Qt's queue takes ownership.
    if (receiver)
        QCoreApplication::postEvent(receiver, new ZtMessageEvent(msg, wParam, lParam));
}

std::intptr_t ZtSendMessage(QObject* receiver, unsigned msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (!receiver)
        return 0;
    ZtMessageEvent e(msg, wParam, lParam);
    QCoreApplication::sendEvent(receiver, &e);
    return e.result();
}
