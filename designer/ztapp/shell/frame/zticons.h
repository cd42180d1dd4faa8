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

// The style's icons of bars and docks are read when first shown, not when every window is made: a
// program that shows no window never reads them. Called once the application object exists.
void ZtInstallDeferredStyleIcons();
