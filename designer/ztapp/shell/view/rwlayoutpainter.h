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

    static void Paint(QPainter& painter, const std::vector<ZtDrawOp>& ops);
    // The page area (the layout's background colour), page borders and an optional grid of dots.
    static void PaintPages(QPainter& painter, const QRectF& exposed, int width, int height,
                           std::uint32_t background, bool pageBounds, bool grid, int gridX = 16, int gridY = 16);
};

// Gives the diagram model a text measurer backed by the painter's fonts.
void ZtInstallQtTextMeasurer();
