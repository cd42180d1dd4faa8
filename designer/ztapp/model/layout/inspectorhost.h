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
// Where a new inspector panel of width x height goes, in screen coordinates. It opens just below its
// module, its left edge under the module's. It never covers its module, a panel already open or the
// palette: when the place below is taken it goes to the nearest free place still below the module,
// and only where the work area ends below the module does it go to the nearest free place beside or
// above it. Of those places it takes one that covers no other module on show when there is one (a
// double-click on that module would reach the panel instead). Without any free place of its size, it
// goes to the nearest place that covers neither its module nor the palette, and when even that is
// missing, below the module kept inside the work area.
struct ZtPanelSurroundings {
    ZtRect work;                   // the screen's available area
    ZtRect palette;                // the module palette on screen (empty while hidden)
    std::vector<ZtRect> panels;    // the panels and inspector windows on show
    std::vector<ZtRect> modules;   // the layout's other modules on show
};
ZtRect ZtPlaceNewPanel(const ZtRect& module, int width, int height, const ZtPanelSurroundings& around);
