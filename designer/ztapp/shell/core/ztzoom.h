// The zoom steps of the layout view, shared by the zoom toolbar, the View menu and the wheel: from a
// quarter to four times the layout's size, and the largest step-free zoom that shows a whole drawing.
#pragma once

#include <array>

constexpr int kZoomMinPercent = 25, kZoomMaxPercent = 400;
constexpr std::array<int, 11> kZoomSteps = {25, 33, 50, 67, 75, 100, 125, 150, 200, 300, 400};

// The next step above or below a zoom (which need not be a step itself); the end steps stay.
int ZtZoomIn(int percent);
int ZtZoomOut(int percent);
// The zoom, in whole percent within the limits, at which content of the given size (layout units)
// fits into a view of the given size (pixels) with margin pixels to spare on every side.
int ZtZoomToFit(double contentWidth, double contentHeight, int viewWidth, int viewHeight, int margin);
