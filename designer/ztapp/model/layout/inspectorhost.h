// Inspector hosting: loads custom inspector plug-ins by ID, and places the standard panels and custom
// inspectors on screen. The placement rules are pure functions so that they can be checked alone.
#pragma once

#include <string>
#include <vector>

#include "platform/services/frameservices.h"

class CZtBaseSymbol;
class ICustomInspectorEvents;

// Installs the hosting as the instances' inspector host and the model's inspector link.
void ZtInstallInspectorHost();
void ZtUninstallInspectorHost();

// The event sink of an instance's custom inspector (the automation server provides it); without one
// no custom inspector can be advised.
extern ICustomInspectorEvents* (*g_pfnInspectorSinkFor)(CZtBaseSymbol* instance);

// The plug-in folder: set explicitly (tests, tools), else Designer/Inspectors below the program.
void ZtSetCustomInspectorFolder(const std::string& folder);
std::string ZtGetCustomInspectorFolder();
// An ID that names a plug-in file of its own in that folder: letters, digits, '.', '_', '-', not
// starting with '.', at most 200 characters.
bool ZtIsValidInspectorId(const std::string& id);

// A panel with a known stored rectangle, moved back inside the work area.
ZtRect ZtClampPanelRect(ZtRect r, const ZtRect& work);
// Where a new inspector panel of width x height goes, in screen coordinates (frames included). It opens
// just below its module, its left edge under the module's, and inside the layout view: never over the
// menu bar, the toolbars, the palette, the Output window or the status bar, never over its own module.
// Where the place below is taken by another panel it goes to the nearest place in the view that is
// free; of the free places about as near (within its own height farther) it takes one that covers no
// other module on show (a double-click on that module would reach the panel instead). When the view
// has no free place of its size left, it overlaps other panels but leaves every title bar in sight (a
// panel is moved and closed by it): at the nearest such place in the view, else at the nearest place
// moved down below the title bars it would hide, out of the view if need be, over the main window's
// controls only when nothing else is left; only where no place on the screen leaves them all in sight
// does it hide the fewest. A panel wider than the view starts at the view's left edge, moved left as
// far as the screen allows so as not to pass the main window's right edge; one larger than the room
// there is goes below the module, inside the view as far as it goes.
struct ZtPanelSurroundings {
    ZtRect work;                    // the screen's available area
    ZtRect view;                    // the layout view on screen (empty: unknown, the work area is used)
    std::vector<ZtRect> controls;   // the main window's own controls on show: menu bar, toolbars, palette,
                                    // Output window, status bar
    std::vector<ZtRect> panels;     // the panels and inspector windows on show
    std::vector<ZtRect> modules;    // the layout's other modules on show
    int titleBar = 0;               // the height of a panel's title bar
    ZtRect window;                  // the main window's frame (empty: unknown, the work area is used)
};
ZtRect ZtPlaceNewPanel(const ZtRect& module, int width, int height, const ZtPanelSurroundings& around);
