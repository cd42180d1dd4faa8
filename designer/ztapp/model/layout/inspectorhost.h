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
// Where a new inspector panel of width x height goes, in screen coordinates, its frame included (as the
// window manager frames the panels). Never over its own module nor over the main window's menu bar,
// toolbars and palette. Of the other places on the screen it takes, in this order of what matters:
//  1. one that leaves the title bar of every panel on show in sight (a panel is moved and closed by it),
//     else one that hides the fewest;
//  2. one that covers no module whose inspector is not open (a double-click meant for that module would
//     reach the panel instead), else the fewest of them;
//  3. inside the layout view, else inside the main window (over the Output window or the status bar),
//     else elsewhere on the screen;
//  4. one that covers the fewest modules whose inspectors are open;
//  5. one over no other panel, else just below another panel's title bar, as windows cascade;
//  6. the nearest to its module, first the one just below it, its left edge under the module's.
// Where no place of its size fits beside its own module and the controls, it goes just below the module,
// inside the layout view as far as it goes.
struct ZtPanelSurroundings {
    ZtRect work;                      // the screen's available area
    ZtRect view;                      // the layout view on screen (empty: unknown, the work area is used)
    std::vector<ZtRect> controls;     // the main window's menu bar, toolbars and palette on show
    std::vector<ZtRect> panels;       // the panels and inspector windows on show, their frames
    std::vector<ZtRect> modules;      // the layout's other modules on show whose inspectors are not open
    int titleBar = 0;                 // the height of a panel's title bar (its frame's top)
    ZtRect window;                    // the main window's frame (empty: unknown, the work area is used)
    std::vector<ZtRect> outputs;      // the main window's Output window and status bar on show
    std::vector<ZtRect> openModules;  // the layout's other modules on show whose inspectors are open
};
ZtRect ZtPlaceNewPanel(const ZtRect& module, int width, int height, const ZtPanelSurroundings& around);
