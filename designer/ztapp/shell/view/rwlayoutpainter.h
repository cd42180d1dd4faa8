// Painting of the layout: turns the drawing operations of a component into strokes and texts on a
// QPainter, and measures texts with the same fonts for the diagram model. The one place where layout
// components get their look.
#pragma once

#include <QColor>
#include <QFont>

#include <vector>

#include "ztapp/shell/core/layoutdrawing.h"

class QPainter;

class CRWLayoutPainter {
public:
    // Layout units are pixels at 96 dots per inch at 100% zoom.
    static QFont FontFor(const std::string& face, int pointSize, int weight);
    static QColor ColorOf(std::uint32_t colorref);

    // scale: device pixels per layout unit; a text that would come out smaller than a legible size is
    // shown as a grey bar where it stands (a zoomed-out layout shows its boxes, wires and where the names
    // are). visible: the part of the layout being painted (null: all), beyond which lines are not stroked.
    static void Paint(QPainter& painter, const std::vector<ZtDrawOp>& ops, double scale = 1.0,
                      const QRectF* visible = nullptr);
    static constexpr double kSmallestTextPixels = 6.0;
    // The page area (the layout's background colour), page borders and an optional grid of dots.
    static void PaintPages(QPainter& painter, const QRectF& exposed, int width, int height,
                           std::uint32_t background, bool pageBounds, bool grid, int gridX = 16, int gridY = 16);
};

// Gives the diagram model a text measurer backed by the painter's fonts.
void ZtInstallQtTextMeasurer();
