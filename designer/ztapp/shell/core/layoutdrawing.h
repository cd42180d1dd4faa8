// What the layout view draws for one component of the diagram, as a list of drawing operations in layout
// units: boxes and texts of text components, polygons of pin shapes and layout-pin bodies, the line and
// arrow head of a wire. A pure function of the model, so the view's painter only turns operations into
// strokes and the geometry is checked without a window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/diagram/diagram.h"

struct ZtDrawOp {
    enum class Kind { box, polygon, polyline, arrow, text };
    Kind kind = Kind::box;
    zt::diagram::Rect rect;                    // box and text
    std::vector<zt::diagram::Point> points;    // polygon, polyline, arrow (tip first)
    // Pen and brush (colours 0x00BBGGRR; pen style 0 solid, 1 dashed, 2 dotted).
    bool line = true;
    std::uint32_t lineColor = 0;
    int lineWidth = 1;
    int penStyle = 0;
    bool fill = false;
    std::uint32_t fillColor = 0xFFFFFF;
    // Text: lines separated by "\n"; align 0 left, 1 centred, 2 right.
    std::string text;
    std::string fontFace;
    int pointSize = 8;
    int weight = 400;
    std::uint32_t textColor = 0;
    int align = 0;
    bool wrap = false;
    friend bool operator==(const ZtDrawOp&, const ZtDrawOp&) = default;
};

// The operations of a direct child of the model and its subtree, in drawing order, in model
// coordinates. Ports draw nothing (their pin shapes show them).
std::vector<ZtDrawOp> ZtBuildDrawOps(const zt::diagram::Component& component);

// The area the operations cover, pens and arrow heads included.
zt::diagram::Rect ZtDrawOpsBounds(const std::vector<ZtDrawOp>& ops);

// The arrow head of a wire ending at tip and coming from `from`: tip, then the two back corners.
std::vector<zt::diagram::Point> ZtArrowHead(zt::diagram::Point from, zt::diagram::Point tip, int length, int width);

// The pages of a layout of the given size: one rectangle per page of 1100 by 850 units, row by row.
std::vector<zt::diagram::Rect> ZtPageRects(int width, int height);
