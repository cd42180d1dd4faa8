// The zoom steps and the zoom that fits a drawing into the view.
#include <gtest/gtest.h>

#include "ztapp/shell/core/ztzoom.h"

TEST(Zoom, StepsInAndOutFromAnyZoom)
{
    struct Row {
        int from, in, out;
    } rows[] = {
        {100, 125, 75}, {25, 33, 25}, {400, 400, 300},   // on a step; the ends stay
        {110, 125, 100}, {80, 100, 75},                  // between steps (the wheel's zooms)
        {10, 25, 25}, {900, 400, 400},                   // outside the limits
    };
    for (const Row& r : rows) {
        EXPECT_EQ(ZtZoomIn(r.from), r.in) << r.from;
        EXPECT_EQ(ZtZoomOut(r.from), r.out) << r.from;
    }
}

TEST(Zoom, FitShowsTheWholeDrawingWithinTheLimits)
{
    struct Row {
        const char* what;
        double w, h;
        int viewW, viewH, expected;
    } rows[] = {
        {"wide drawing: the width decides", 2000, 500, 1020, 800, 50},
        {"tall drawing: the height decides", 400, 1600, 1020, 820, 50},
        {"small drawing: enlarged up to the limit", 50, 40, 1020, 820, 400},
        {"huge drawing: reduced down to the limit", 40000, 30000, 1020, 820, 25},
        {"whole percent, rounded down", 3000, 100, 1020, 820, 33},
        {"nothing to fit", 0, 0, 1020, 820, 100},
        {"no room in the view", 100, 100, 10, 10, 100},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ZtZoomToFit(r.w, r.h, r.viewW, r.viewH, 10), r.expected) << r.what;
}
