/*
 * Answers point questions in two steps: the model's grid returns the children whose bounds meet a
 * small square, then finer tests throw out near misses. Wires are judged segment by segment
 * through ZtSegmentMeetsRect, other components by their bounds. Rectangles are half open, so the
 * last unit inside lies at right - 1 and bottom - 1. Nothing is kept between calls.
 */
#include "ztapp/shell/editor/logic/rwlayouthit.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwlayoutiopin.h"
#include "ztapp/model/layout/rwmoduleiopin.h"
#include "ztapp/model/layout/rwmodulelink.h"
#include "ztapp/model/layout/rwmodulesymbol.h"

using zt::diagram::Component;
using zt::diagram::Point;
using zt::diagram::Rect;

bool ZtIsModuleInstance(const Component* c) { return c && c->IsKindOf(CZtBaseSymbol::GetThisClass()); }
bool ZtIsLayoutPin(const Component* c) { return c && c->IsKindOf(CZtBaseIOPort::GetThisClass()); }
bool ZtIsWire(const Component* c) { return c && c->IsKindOf(CZtBaseLink::GetThisClass()); }
bool ZtIsTextBox(const Component* c)
{
    // Exactly the text class: labels derive from it but belong to their symbols.
    return c && c->GetRuntimeClass() == zt::diagram::TextComponent::GetThisClass();
}

ZtPinHit ZtPinOf(zt::diagram::SymbolComponent& symbol, Point p, int tolerance)
{
    ZtPinHit best;
    long long bestDistance = std::numeric_limits<long long>::max();
    for (zt::diagram::PortComponent* port : symbol.GetPorts()) {
        if (!port->IsKindOf(CZtBasePort::GetThisClass()))
            continue;
        const Point c = port->ToModel({0, 0});
        const long long dx = c.x - p.x, dy = c.y - p.y;
        // The tolerance is a square but the ranking is by true distance: with 16, a pin off by
        // (16, 16) still counts, while a pin off by (10, 0), squared distance 100, beats one off
        // by (8, 8), 128.
        if (std::llabs(dx) > tolerance || std::llabs(dy) > tolerance)
            continue;
        const long long d = dx * dx + dy * dy;
        // Strictly less, so of two equally near pins the first in GetPorts order stays.
        if (d < bestDistance) {
            bestDistance = d;
            best.pin = static_cast<CZtBasePort*>(port);
            best.owner = &symbol;
        }
    }
    return best;
}

namespace {

// Which side of the line a-b the point c lies on.
long long Cross(Point a, Point b, Point c)
{
    // The cast comes before the multiplication, so the products are formed in 64 bits.
    return static_cast<long long>(b.x - a.x) * (c.y - a.y) - static_cast<long long>(b.y - a.y) * (c.x - a.x);
}

bool SegmentsMeet(Point a, Point b, Point c, Point d)
{
    // Segments cross when each one's ends lie on opposite sides of the other's line. For
    // (0,0)-(4,4) and (0,4)-(4,0), d1 and d2 are -16 and 16, d3 and d4 are 16 and -16.
    const long long d1 = Cross(c, d, a), d2 = Cross(c, d, b), d3 = Cross(a, b, c), d4 = Cross(a, b, d);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
        return true;
    auto on = [](Point p, Point q, Point r) {
        return std::min(p.x, q.x) <= r.x && r.x <= std::max(p.x, q.x) && std::min(p.y, q.y) <= r.y &&
               r.y <= std::max(p.y, q.y);
    };
    // A zero means the point is on the other segment's line, perhaps beyond its ends, so the box
    // test must agree. This catches touching ends and overlapping collinear segments, which the
    // strict signs above miss.
    return (d1 == 0 && on(c, d, a)) || (d2 == 0 && on(c, d, b)) || (d3 == 0 && on(a, b, c)) || (d4 == 0 && on(a, b, d));
}

// The wire's points in model coordinates.
std::vector<Point> WirePoints(const zt::diagram::LinkComponent& link)
{
    std::vector<Point> out;
    out.reserve(link.GetPoints().size());
    for (Point p : link.GetPoints())
        out.push_back(link.ToModel(p));
    return out;
}

bool Inside(Point p, const Rect& r) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

}  // namespace

bool ZtSegmentMeetsRect(Point a, Point b, const Rect& r)
{
    // An empty rectangle has no last unit: with left and right both 5, the right corner below
    // would land at 4.
    if (r.IsEmpty())
        return false;
    // A segment wholly inside crosses no edge, so its ends are tested first.
    if (Inside(a, r) || Inside(b, r))
        return true;
    const Point tl{r.left, r.top}, tr{r.right - 1, r.top}, bl{r.left, r.bottom - 1}, br{r.right - 1, r.bottom - 1};
    return SegmentsMeet(a, b, tl, tr) || SegmentsMeet(a, b, tr, br) || SegmentsMeet(a, b, br, bl) ||
           SegmentsMeet(a, b, bl, tl);
}

bool ZtComponentMeetsRect(const Component& c, const Rect& r)
{
    if (const auto* link = dynamic_cast<const zt::diagram::LinkComponent*>(&c)) {
        const std::vector<Point> pts = WirePoints(*link);
        // One point makes no segment and the loop below would not run.
        if (pts.size() == 1)
            return Inside(pts[0], r);
        for (std::size_t i = 1; i < pts.size(); ++i)
            if (ZtSegmentMeetsRect(pts[i - 1], pts[i], r))
                return true;
        return false;
    }
    return c.GetBounds().Intersects(r);
}

std::vector<Component*> ZtComponentsAt(const CZtModel& model, Point p, int inflate)
{
    // The model's grid gives the children whose bounds meet the square (a wire's bounds hold its
    // segments); only those are tested further.
    const Rect r = Rect{p.x, p.y, p.x + 1, p.y + 1}.Inflate(inflate);
    std::vector<Component*> out = model.ComponentsIn(r);
    out.erase(std::remove_if(out.begin(), out.end(), [&](Component* c) { return !ZtComponentMeetsRect(*c, r); }),
              out.end());
    return out;
}

ZtPinHit ZtFindPinAt(const CZtModel& model, Point p, int inflate, int tolerance)
{
    for (Component* c : ZtComponentsAt(model, p, inflate)) {
        if (!ZtIsModuleInstance(c) && !ZtIsLayoutPin(c))
            continue;
        // The first owner with a pin in reach wins, even if a later component has a nearer one.
        // The kind check above is what allows AsSymbol to be dereferenced.
        if (ZtPinHit hit = ZtPinOf(*c->AsSymbol(), p, tolerance))
            return hit;
    }
    return {};
}

Component* ZtPickComponent(const CZtModel& model, Point p)
{
    // Whatever the rules below pick meets the square round p: the model's grid gives those.
    const Rect near = Rect{p.x, p.y, p.x + 1, p.y + 1}.Inflate(kZtWireTolerance);
    const std::vector<Component*> candidates = model.ComponentsIn(near);
    // Wires get a whole pass of their own, so a wire beats a module that comes later in tree
    // order. Walking backwards finds the topmost first.
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it)
        if (ZtIsWire(*it) && ZtComponentMeetsRect(**it, near))
            return *it;
    // The candidates met the widened square, but these kinds must hold p itself: a click 2 units
    // outside a module does not pick it.
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
        Component* c = *it;
        if ((ZtIsModuleInstance(c) || ZtIsLayoutPin(c) || ZtIsTextBox(c)) && c->GetBounds().Contains(p))
            return c;
    }
    return nullptr;
}

std::vector<int> ZtComponentsInRect(const CZtModel& model, const Rect& r)
{
    std::vector<int> ids;
    for (const auto& c : model.GetChildren()) {
        if (!c->Edit().canSelect || dynamic_cast<const zt::diagram::LabelComponent*>(c.get()))
            continue;
        if (ZtComponentMeetsRect(*c, r))
            ids.push_back(c->GetId());
    }
    return ids;
}

Rect ZtRectFromCorners(Point a, Point b)
{
    // The added 1 keeps the larger corner inside the half-open rectangle: (5, 9) and (2, 9) give
    // left 2, top 9, right 6, bottom 10. A press without a drag still gives a non-empty 1 by 1
    // rectangle.
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1, std::max(a.y, b.y) + 1};
}
