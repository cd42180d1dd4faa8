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

// The next custom inspector position of the cascade, frame-relative points kept by the model: returns
// the screen position for `frame` and advances next point, column and row.
struct ZtInspectorCascade {
    int nextX = 300, nextY = 200;
    int column = 0, row = 0;
};
void ZtNextCascadePos(const ZtRect& frame, ZtInspectorCascade& cascade, int* x, int* y);

// A panel with a known stored rectangle, moved back inside the work area.
ZtRect ZtClampPanelRect(ZtRect r, const ZtRect& work);
// A panel of w x h placed just below a module's screen rectangle, kept inside the work area.
ZtRect ZtPlacePanelBelow(const ZtRect& moduleOnScreen, int w, int h, const ZtRect& work, int hScrollHeight);

// Where a new panel goes so that it covers none of the areas to keep clear (other panels, the
// palette): its preferred rectangle when that is clear, else the clear place of the same size inside
// the work area nearest to it (beside, above or below an area or at an edge of the work area), else
// the preferred rectangle after all.
class ZtPanelPlacer {
public:
    ZtPanelPlacer(const ZtRect& work, std::vector<ZtRect> keepClear) : m_work(work), m_keepClear(std::move(keepClear)) {}
    ZtRect mPlace(const ZtRect& preferred) const;
    bool mIsClear(const ZtRect& r) const;

private:
    ZtRect m_work;
    std::vector<ZtRect> m_keepClear;
};
