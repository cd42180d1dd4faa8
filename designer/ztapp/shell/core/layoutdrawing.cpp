/*
 * Flattens a component tree into a list of drawing operations and computes the geometry that goes
 * with it. ZtBuildDrawOps starts Walk, which appends a parent's operations before those of its
 * children, so list order is paint order. The Add functions convert to model coordinates as they
 * go, which lets ZtDrawOpsBounds work on the finished list without the components. Nothing is kept
 * between calls.
 */
#include "ztapp/shell/core/layoutdrawing.h"

#include <algorithm>
#include <cmath>

using zt::diagram::Component;
using zt::diagram::LinkComponent;
using zt::diagram::Point;
using zt::diagram::PolygonComponent;
using zt::diagram::Rect;
using zt::diagram::TextComponent;

namespace {

// Copies pen and brush, raising a width of 0 to 1. Callers that need something else, such as an
// unfilled wire, override the fields afterwards.
void SetPen(ZtDrawOp& op, const Component& c)
{
    op.line = c.Line().visible;
    op.lineColor = c.Line().color;
    op.lineWidth = std::max(1, c.Line().width);
    op.penStyle = c.Line().penStyle;
    op.fill = c.Fill().visible;
    op.fillColor = c.Fill().color;
}

// Stored texts break lines with CR, LF or both.
std::string Lines(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // CR followed by LF counts as one break: "a\r\nb\rc" becomes "a\nb\nc". A lone LF goes
        // through the other branch unchanged.
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

void AddText(std::vector<ZtDrawOp>& ops, const TextComponent& t)
{
    const Rect r = t.GetModelBounds();
    // The box is added before the text so that its fill does not cover the letters.
    if (t.Line().visible || t.Fill().visible) {
        ZtDrawOp box;
        box.kind = ZtDrawOp::Kind::box;
        box.rect = r;
        SetPen(box, t);
        ops.push_back(box);
    }
    if (t.GetText().empty())
        return;
    ZtDrawOp text;
    text.kind = ZtDrawOp::Kind::text;
    text.rect = r;
    // Keeps ZtDrawOpsBounds from widening the text rectangle by a pen.
    text.line = false;
    text.text = Lines(t.GetText());
    text.fontFace = t.m_fontFace;
    text.pointSize = t.m_fontPointSize;
    text.weight = t.m_fontWeight;
    text.textColor = t.m_textColor;
    text.align = t.GetIntProperty(zt::diagram::kPropHorzAlign, 0);
    text.wrap = t.GetBoolProperty(zt::diagram::kPropWordbreak);
    ops.push_back(text);
}

void AddPolygon(std::vector<ZtDrawOp>& ops, const PolygonComponent& p)
{
    if (p.GetVertices().size() < 2)
        return;
    ZtDrawOp op;
    op.kind = ZtDrawOp::Kind::polygon;
    SetPen(op, p);
    for (Point v : p.GetVertices())
        op.points.push_back(p.ToModel(v));
    ops.push_back(op);
}

void AddLink(std::vector<ZtDrawOp>& ops, const LinkComponent& l)
{
    const auto& pts = l.GetPoints();
    // An invisible line drops the arrow head as well.
    if (pts.size() < 2 || !l.Line().visible)
        return;
    ZtDrawOp line;
    line.kind = ZtDrawOp::Kind::polyline;
    SetPen(line, l);
    line.fill = false;
    for (Point p : pts)
        line.points.push_back(l.ToModel(p));
    ops.push_back(line);
    if (l.m_arrowAtTarget && l.m_arrowLength > 0) {
        ZtDrawOp arrow;
        arrow.kind = ZtDrawOp::Kind::arrow;
        SetPen(arrow, l);
        // The head is solid and filled in the wire's colour even if the wire is dashed or wide.
        arrow.penStyle = 0;
        arrow.lineWidth = 1;
        arrow.fill = true;
        arrow.fillColor = l.Line().color;
        // The head points along the last segment of non-zero length.
        std::size_t i = line.points.size() - 1;
        // Steps back over points equal to the tip. For A, B, B, B, j goes from 3 to 1 and the head
        // points from A to B. If all points coincide, j reaches 0 and there is no direction, so no
        // head.
        std::size_t j = i;
        while (j > 0 && line.points[j - 1] == line.points[i])
            --j;
        if (j > 0) {
            arrow.points = ZtArrowHead(line.points[j - 1], line.points[i], l.m_arrowLength, l.m_arrowWidth);
            ops.push_back(arrow);
        }
    }
}

void Walk(std::vector<ZtDrawOp>& ops, const Component& c)
{
    // Returns before the loop, so children of a link are not drawn.
    if (const auto* link = dynamic_cast<const LinkComponent*>(&c)) {
        AddLink(ops, *link);
        return;
    }
    if (const auto* text = dynamic_cast<const TextComponent*>(&c))
        AddText(ops, *text);
    else if (const auto* poly = dynamic_cast<const PolygonComponent*>(&c))
        AddPolygon(ops, *poly);
    for (const auto& child : c.GetChildren())
        Walk(ops, *child);
}

// Needs at least one point. Each point covers one unit, so a flat line from (0,0) to (10,0) still
// has height: 0, 0, 11, 1.
Rect PointsBounds(const std::vector<Point>& pts)
{
    Rect r{pts.front().x, pts.front().y, pts.front().x + 1, pts.front().y + 1};
    for (Point p : pts)
        r = r.Union({p.x, p.y, p.x + 1, p.y + 1});
    return r;
}

}  // namespace

std::vector<ZtDrawOp> ZtBuildDrawOps(const Component& component)
{
    std::vector<ZtDrawOp> ops;
    Walk(ops, component);
    return ops;
}

Rect ZtDrawOpsBounds(const std::vector<ZtDrawOp>& ops)
{
    Rect r;
    for (const ZtDrawOp& op : ops) {
        Rect b = op.points.empty() ? op.rect : PointsBounds(op.points);
        // Half the pen lies outside the outline, plus one unit for rounding: width 3 widens by 2.
        if (op.line)
            b = b.Inflate(op.lineWidth / 2 + 1);
        r = r.Union(b);
    }
    return r;
}

// Steps back from the tip by length, then half the width to either side. From (0,0) to tip (10,0)
// with length 4 and width 6, the corners are (6,3) and (6,-3).
std::vector<Point> ZtArrowHead(Point from, Point tip, int length, int width)
{
    const double dx = tip.x - from.x, dy = tip.y - from.y;
    const double n = std::hypot(dx, dy);
    // Coinciding points have no direction; this avoids dividing by zero.
    if (n == 0.0)
        return {tip, tip, tip};
    const double ux = dx / n, uy = dy / n;
    const double bx = tip.x - ux * length, by = tip.y - uy * length;
    const double half = width / 2.0;
    auto pt = [](double x, double y) { return Point{static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))}; };
    return {tip, pt(bx - uy * half, by + ux * half), pt(bx + uy * half, by - ux * half)};
}

std::vector<Rect> ZtPageRects(int width, int height)
{
    constexpr int kPageWidth = 1100, kPageHeight = 850;
    std::vector<Rect> pages;
    // Rounds up, with at least one page: width 1100 gives 1, 1101 gives 2, 0 gives 1.
    const int across = std::max(1, (width + kPageWidth - 1) / kPageWidth);
    const int down = std::max(1, (height + kPageHeight - 1) / kPageHeight);
    for (int row = 0; row < down; ++row)
        for (int col = 0; col < across; ++col)
            pages.push_back({col * kPageWidth, row * kPageHeight, (col + 1) * kPageWidth, (row + 1) * kPageHeight});
    return pages;
}
