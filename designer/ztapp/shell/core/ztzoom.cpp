/*
 * Steps a zoom through the fixed table or computes the one that fits a drawing.
 */
#include "ztapp/shell/core/ztzoom.h"

#include <algorithm>
#include <cmath>

int ZtZoomIn(int percent)
{
    // The table ascends, so the first larger step is the nearest: 110 gives 125.
    for (int step : kZoomSteps)
        if (step > percent)
            return step;
    return kZoomSteps.back();
}

int ZtZoomOut(int percent)
{
    for (auto it = kZoomSteps.rbegin(); it != kZoomSteps.rend(); ++it)
        if (*it < percent)
            return *it;
    return kZoomSteps.front();
}

int ZtZoomToFit(double contentWidth, double contentHeight, int viewWidth, int viewHeight, int margin)
{
    const double w = viewWidth - 2.0 * margin, h = viewHeight - 2.0 * margin;
    if (contentWidth <= 0 || contentHeight <= 0 || w <= 0 || h <= 0)
        return 100;
    const double scale = std::min(w / contentWidth, h / contentHeight);
    // Rounded down so the drawing does not outgrow the view: 200 pixels for 300 units gives 66.
    return std::clamp(static_cast<int>(std::floor(scale * 100.0)), kZoomMinPercent, kZoomMaxPercent);
}
