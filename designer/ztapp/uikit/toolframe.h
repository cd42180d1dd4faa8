// How the window manager frames the program's tool windows (inspector panels, custom inspectors), for
// sizing and placing one by its frame before the window manager has framed it.
#pragma once

#include <QMargins>
#include <QPoint>

class QWidget;

// A window's frame as the window manager reports it; null while it has none (not framed yet, or nothing
// frames windows).
QMargins ZtFrameMargins(const QWidget* w);

// The frame a tool window of the main window gets: as the window manager framed one on show (other than
// except), else one earlier, else the main window while it was neither maximised nor full screen (a
// maximised window loses its borders, and part of its title bar under some managers), else the main
// window as it is; null where nothing frames windows.
QMargins ZtToolWindowFrame(const QWidget* main, const QWidget* except = nullptr);

// Notes the main window's frame while it is neither maximised, full screen nor minimised.
void ZtNoteMainWindowFrame(const QWidget* main);

// Puts a tool window's frame at a point. A window the window manager has framed moves by its frame; one
// not on show by its client area, framed as expected (before it is framed, a move is taken as its frame's
// only where the window manager has already told its frame, which it may not have). One on show but not
// framed yet stays where it was put as it was shown: a move now could be taken as its client area's and
// land a title bar too high. Where nothing frames windows (the main window has no frame) it simply moves.
// Answers whether the window was put there.
bool ZtMoveFrameTo(QWidget* w, const QPoint& frame, const QMargins& expected);
