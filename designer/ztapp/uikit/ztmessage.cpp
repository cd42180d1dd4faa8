#include "ztapp/uikit/ztmessage.h"

#include <QCoreApplication>

unsigned ZtMessageEvent::MessageOf(const QEvent* e)
{
    if (!e || e->type() < QEvent::User || e->type() > QEvent::MaxUser)
        return 0;
    auto* m = dynamic_cast<const ZtMessageEvent*>(e);
    return m ? m->msg() : 0;
}

void ZtPostMessage(QObject* receiver, unsigned msg, std::uintptr_t wParam, std::intptr_t lParam)
{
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
