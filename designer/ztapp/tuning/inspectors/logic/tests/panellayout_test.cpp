// The row of controls, the content size and the sizing of an inspector panel.
#include <gtest/gtest.h>

#include <vector>

#include "ztapp/tuning/inspectors/logic/panellayout.h"

namespace {

const ZtRect kProps{6, 60, 66, 90};   // the Properties button in panel coordinates

TEST(InspectorRow, ControlsShareTheirBorderAndGrowTheEdges)
{
    ZtInspectorLook look;
    look.arrayHorizontalOffset = 5;
    look.inspectorWidthPadding = 2;
    ZtRowLayout row = ZtRowLayout::ForInspector(kProps, look);
    EXPECT_EQ(row.mNextX(false), 69);
    row.mAdd({69, 0, 139, 128});
    // 70 wide: the next starts on the last column of the first.
    EXPECT_EQ(row.mNextX(false), 138);
    EXPECT_EQ(row.mNextX(true), 143);
    row.mAdd({143, 0, 300, 140});
    EXPECT_EQ(row.mRight(), 302);
    EXPECT_EQ(row.mBottom(), 140);
    const ZtInspectorContent c = ZtInspectorContentSize(row, kProps);
    EXPECT_EQ(c.width, 302 - 3);
    EXPECT_EQ(c.height, 140);
    EXPECT_TRUE(c.wide);
}

TEST(InspectorRow, WideOnlyAbove250Pixels)
{
    ZtInspectorLook look;
    for (auto [right, wide] : {std::pair{254, true}, std::pair{253, false}}) {
        ZtRowLayout row(0, 0, 0, look);
        row.mAdd({0, 0, right, 10});
        EXPECT_EQ(ZtInspectorContentSize(row, kProps).wide, wide) << right;   // width = right - (6 - 3)
    }
}

TEST(InspectorSizing, UnplacedTakesItsSizeAndStays)
{
    const ZtPanelSizing s = ZtSizeInspectorPanel({400, 150, true}, 8, 30, false, {900, 500, 1000, 600},
                                                 {0, 0, 1000, 700}, 16, 0);
    EXPECT_EQ(s.window.left, 900);
    EXPECT_EQ(s.window.Width(), 408);
    EXPECT_EQ(s.window.Height(), 180);
    EXPECT_FALSE(s.scrollBar);
}

TEST(InspectorSizing, PlacedPanelKeepsInsideTheWorkAreaWithAScrollBar)
{
    const ZtRect work{0, 0, 1000, 700};
    // Fits: no scroll bar.
    ZtPanelSizing s = ZtSizeInspectorPanel({400, 150, true}, 8, 30, true, {100, 100, 0, 0}, work, 16, 40);
    EXPECT_EQ(s.window.right, 508);
    EXPECT_FALSE(s.scrollBar);
    EXPECT_EQ(s.scrollPos, 0);
    // Cut at the right edge of the work area: the rest scrolls; the bar adds its height.
    s = ZtSizeInspectorPanel({400, 150, true}, 8, 30, true, {800, 100, 0, 0}, work, 16, 500);
    EXPECT_EQ(s.window.right, 999);
    EXPECT_TRUE(s.scrollBar);
    EXPECT_EQ(s.window.Height(), 196);
    EXPECT_EQ(s.scrollMax, 408 - 199);
    EXPECT_EQ(s.scrollPos, s.scrollMax);
    // At least 100 + frame wide, and pushed up when the bottom reaches the work area.
    s = ZtSizeInspectorPanel({400, 150, true}, 8, 30, true, {960, 600, 0, 0}, work, 16, 0);
    EXPECT_EQ(s.window.Width(), 108);
    EXPECT_EQ(s.window.bottom, 699);
    EXPECT_EQ(s.window.Height(), 196);
}

TEST(InspectorSizing, UserSizingHoldsHeightAndClampsWidth)
{
    const ZtRect work{0, 0, 1000, 700};
    ZtPanelSizing s = ZtSizingInspectorPanel({400, 150, true}, 8, 30, {10, 10, 60, 900}, work, 16, 0);
    EXPECT_EQ(s.window.Width(), 108);
    EXPECT_EQ(s.window.Height(), 196);
    EXPECT_TRUE(s.scrollBar);
    s = ZtSizingInspectorPanel({400, 150, true}, 8, 30, {10, 10, 900, 20}, work, 16, 0);
    EXPECT_EQ(s.window.Width(), 408);
    EXPECT_EQ(s.window.Height(), 180);
    EXPECT_FALSE(s.scrollBar);
    // A narrow panel is held at its content size.
    s = ZtSizingInspectorPanel({200, 150, false}, 8, 30, {10, 10, 900, 20}, work, 16, 0);
    EXPECT_EQ(s.window.Width(), 208);
    EXPECT_EQ(s.window.Height(), 180);
}

TEST(InspectorSizing, ScrollStepsFollowTheContentWidth)
{
    EXPECT_EQ(ZtScrollLineStep(1101), 11);   // ceil(1001 / 100)
    EXPECT_EQ(ZtScrollPageStep(1101), 100);
    EXPECT_EQ(ZtScrollLineStep(100), 1);
}

}  // namespace

namespace {
TEST(InspectorSizing, UserSizingKeepsInsideTheWorkArea)
{
    // Dragged past the right edge of the work area: cut there, the rest scrolls.
    const ZtPanelSizing s = ZtSizingInspectorPanel({400, 150, true}, 8, 30, {200, 10, 608, 190}, {0, 0, 400, 700}, 16, 0);
    EXPECT_EQ(s.window.right, 399);
    EXPECT_TRUE(s.scrollBar);
    EXPECT_EQ(s.scrollMax, 408 - 199);
}
}  // namespace

TEST(InspectorSizing, APanelTheProgramPlacesShowsAllItsContentWhereTheWorkAreaAllows)
{
    const ZtRect work{0, 0, 1000, 700};
    struct Case {
        const char* what;
        ZtRect at;
        int contentW;
        ZtRect window;
        bool scrollBar;
    };
    const Case cases[] = {
        {"room where it goes: there, content and frame", {100, 100, 150, 120}, 400, {100, 100, 508, 280}, false},
        {"one pixel past the right edge: moved left, not cut", {592, 100, 600, 120}, 400, {591, 100, 999, 280}, false},
        {"past the bottom: moved up", {100, 600, 120, 620}, 400, {100, 519, 508, 699}, false},
        {"wider than the work area: cut, the rest scrolls", {300, 100, 320, 120}, 1200, {0, 100, 999, 296}, true},
    };
    for (const Case& c : cases) {
        const ZtPanelSizing s = ZtPlaceInspectorPanel({c.contentW, 150, true}, 8, 30, c.at, work, 16, 0);
        EXPECT_EQ((std::vector<int>{s.window.left, s.window.top, s.window.right, s.window.bottom}),
                  (std::vector<int>{c.window.left, c.window.top, c.window.right, c.window.bottom}))
            << c.what;
        EXPECT_EQ(s.scrollBar, c.scrollBar) << c.what;
    }
}
