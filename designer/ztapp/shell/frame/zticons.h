// The program's icons, drawn rather than loaded: toolbar buttons, the window icon and the splash and
// About banners share one look.
#pragma once

#include <QIcon>
#include <QPixmap>

// The icon of a command of the toolbar or the menus; a null icon for commands without one.
QIcon ZtCommandIcon(int command);
// The program's icon (window, desktop entry).
QIcon ZtAppIcon();
// The product banner of the splash window and the About box.
QPixmap ZtBanner(int width, int height, bool withTitle);
