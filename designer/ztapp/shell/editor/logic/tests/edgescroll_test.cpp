// Scrolling at the view's edge: speed from how far the mouse is past the edge, distance from the time
// the test's clock says has passed.
#include <gtest/gtest.h>

#include "ztapp/shell/editor/logic/rwedgescroll.h"

TEST(EdgeScroll, SpeedFollowsHowFarThePointerIsPastTheEdge)
{
    const int extent = 600;   // pixels 0 to 599
    struct Row {
        int pos;
        double speed;
    } rows[] = {
        {300, 0},        {8, 0},          {591, 0},        // inside the view, away from the edges
        {7, -15},        {592, 15},                        // the first pixel of the zone creeps
        {0, -120},       {599, 120},                       // at the edge
        {-40, -720},     {639, 720},                       // 40 px beyond it: six times as fast
        {-100, -1620},   {-400, -3000},   {2000, 3000},    // far beyond: up to the limit
    };
    for (const Row& r : rows)
        EXPECT_DOUBLE_EQ(CZtEdgeScroll::Speed(r.pos, extent), r.speed) << r.pos;
    // A module from the palette stays inside the view: its zone reaches further in.
    EXPECT_DOUBLE_EQ(CZtEdgeScroll::Speed(20, extent, CZtEdgeScroll::kDropInside), -180);
    EXPECT_DOUBLE_EQ(CZtEdgeScroll::Speed(599, extent, CZtEdgeScroll::kDropInside), 480);
    EXPECT_DOUBLE_EQ(CZtEdgeScroll::Speed(40, extent, CZtEdgeScroll::kDropInside), 0);
}

TEST(EdgeScroll, DistanceFollowsTheClockAndCarriesPartPixels)
{
    CZtEdgeScroll scroll;
    const int w = 600, h = 400;
    // 40 px past the right edge (720 px/s): the first step counts 50 ms, the next ones what has passed.
    EXPECT_EQ(scroll.mStep(639, 200, w, h, 1000).dx, 36);
    EXPECT_EQ(scroll.mStep(639, 200, w, h, 1010).dx, 7);    // 7.2, 0.2 carried
    EXPECT_EQ(scroll.mStep(639, 200, w, h, 1020).dx, 7);    // 7.4
    EXPECT_EQ(scroll.mStep(639, 200, w, h, 1030).dx, 7);    // 7.6
    EXPECT_EQ(scroll.mStep(639, 200, w, h, 1040).dx, 7);    // 7.8
    EXPECT_EQ(scroll.mStep(639, 200, w, h, 1050).dx, 8);    // 8.0
    // A stall of the event loop does not turn into a leap.
    EXPECT_EQ(scroll.mStep(639, 200, w, h, 9000).dx, 72);
    // Both axes at once, upwards and to the left at the corner.
    const CZtEdgeScroll::Step corner = scroll.mStep(0, 0, w, h, 9100);
    EXPECT_EQ(corner.dx, -12);
    EXPECT_EQ(corner.dy, -12);
    // Back inside the view: nothing, and the next time at the edge starts afresh.
    EXPECT_EQ(scroll.mStep(300, 200, w, h, 9200).dx, 0);
    EXPECT_EQ(scroll.mStep(599, 200, w, h, 20000).dx, 6);
}

TEST(EdgeScroll, ADragComingInAcrossAnEdgeScrollsOnlyOnceItWasInside)
{
    CZtEdgeScroll scroll;
    const int w = 600, h = 400;
    scroll.mStart();
    // A module from the palette enters at the left edge and crosses the zone: the view stays.
    std::int64_t now = 1000;
    for (int x : {0, 4, 10, 18, 26}) {
        EXPECT_EQ(scroll.mStep(x, 200, w, h, now, CZtEdgeScroll::kDropInside).dx, 0) << x;
        now += 20;
    }
    // Inside, clear of the edges; back at the edge the view scrolls.
    EXPECT_EQ(scroll.mStep(300, 200, w, h, now, CZtEdgeScroll::kDropInside).dx, 0);
    EXPECT_EQ(scroll.mStep(0, 200, w, h, now + 20, CZtEdgeScroll::kDropInside).dx, -24);
    // A drag that starts clear of the edges scrolls at the edge as before.
    scroll.mStart();
    EXPECT_EQ(scroll.mStep(300, 200, w, h, 5000).dx, 0);
    EXPECT_EQ(scroll.mStep(639, 200, w, h, 5020).dx, 36);
}
