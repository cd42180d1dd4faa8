#include "ztapp/uikit/toolframe.h"

#include <QApplication>
#include <QWidget>

namespace {

// As the window manager framed a tool window, and the main window while not maximised, earlier in the
// session.
QMargins g_toolFrameSeen, g_mainFrameSeen;

}  // namespace

QMargins ZtFrameMargins(const QWidget* w)
{
    if (!w)
        return {};
    const QRect f = w->frameGeometry(), g = w->geometry();
    return {g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom()};
}

void ZtNoteMainWindowFrame(const QWidget* main)
{
    if (!main || !main->isVisible() || main->isMaximized() || main->isFullScreen() || main->isMinimized())
        return;
    if (const QMargins m = ZtFrameMargins(main); !m.isNull())
        g_mainFrameSeen = m;
}

QMargins ZtToolWindowFrame(const QWidget* main, const QWidget* except)
{
    for (const QWidget* w : QApplication::topLevelWidgets()) {
        if (w == main || w == except || !w->isVisible() || w->windowType() != Qt::Tool)
            continue;
        if (const QMargins m = ZtFrameMargins(w); !m.isNull())
            return g_toolFrameSeen = m;
    }
    if (!g_toolFrameSeen.isNull())
        return g_toolFrameSeen;
    ZtNoteMainWindowFrame(main);
    if (!g_mainFrameSeen.isNull())
        return g_mainFrameSeen;
    return main && main->isVisible() ? ZtFrameMargins(main) : QMargins();
}

bool ZtMoveFrameTo(QWidget* w, const QPoint& frame, const QMargins& expected)
{
    // Framed, or on show where nothing frames windows (the main window has no frame either): moved.
    const QWidget* main = w->parentWidget() ? w->parentWidget()->window() : nullptr;
    if (!ZtFrameMargins(w).isNull() || (w->isVisible() && (!main || ZtFrameMargins(main).isNull()))) {
        w->move(frame);
        return true;
    }
    if (w->isVisible())
        return false;
    w->setGeometry(QRect(frame + QPoint(expected.left(), expected.top()), w->size()));
    return true;
}
