// What lies under the mouse on a layout, in layout units: the pin a click or hover finds (the nearest
// pin of a module instance or layout pin within the pin tolerance), the components a point or a
// rectangle meets (wires by their segments, not their bounding boxes), the component a click picks and
// the components a rubber band selects. Plain functions over the layout model, so the controller's
// decisions are checked without a window.
#pragma once

#include <vector>

#include "platform/diagram/diagram.h"

class CZtModel;
class CZtBasePort;

// Distance within which a pin counts as under the mouse (layout units).
constexpr int kZtPinTolerance = 16;
// The controller's search square around a click (the point inflated on each side) and around a hover.
constexpr int kZtClickInflate = 8;
constexpr int kZtHoverInflate = 3;
// How near a wire's line a click must be to pick the wire.
constexpr int kZtWireTolerance = 4;

struct ZtPinHit {
    CZtBasePort* pin = nullptr;
    zt::diagram::SymbolComponent* owner = nullptr;   // the module instance or layout pin
    explicit operator bool() const { return pin != nullptr; }
};

// Module instances and layout pins carry pins; nothing else does.
bool ZtIsModuleInstance(const zt::diagram::Component* c);
bool ZtIsLayoutPin(const zt::diagram::Component* c);
bool ZtIsWire(const zt::diagram::Component* c);
// A free text box of the layout (not a symbol's label).
bool ZtIsTextBox(const zt::diagram::Component* c);

// The nearest pin of the symbol whose centre lies within `tolerance` of p (in x and in y).
ZtPinHit ZtPinOf(zt::diagram::SymbolComponent& symbol, zt::diagram::Point p, int tolerance = kZtPinTolerance);

// Whether the segment a-b meets the rectangle (edges included).
bool ZtSegmentMeetsRect(zt::diagram::Point a, zt::diagram::Point b, const zt::diagram::Rect& r);
// Whether the component meets the rectangle (model coordinates): wires by their segments.
bool ZtComponentMeetsRect(const zt::diagram::Component& c, const zt::diagram::Rect& r);

// Direct children of the model that meet the square of p inflated by `inflate`, in tree order.
std::vector<zt::diagram::Component*> ZtComponentsAt(const CZtModel& model, zt::diagram::Point p, int inflate);

// The pin under p: among the components meeting p inflated by `inflate`, in tree order, the first
// module instance or layout pin that has a pin within the tolerance.
ZtPinHit ZtFindPinAt(const CZtModel& model, zt::diagram::Point p, int inflate = kZtClickInflate,
                     int tolerance = kZtPinTolerance);

// What a click at p picks for selection: a wire within kZtWireTolerance of its line (wires lie on
// top), else the topmost (last in tree order) module instance, layout pin or text box whose bounds
// hold p; null for empty canvas.
zt::diagram::Component* ZtPickComponent(const CZtModel& model, zt::diagram::Point p);

// What a rubber band selects: every selectable direct child that lies inside or touches the rectangle,
// never a label; ids in tree order.
std::vector<int> ZtComponentsInRect(const CZtModel& model, const zt::diagram::Rect& r);

// A rectangle from two corners in any order (right and bottom exclusive, at least 1 unit).
zt::diagram::Rect ZtRectFromCorners(zt::diagram::Point a, zt::diagram::Point b);
