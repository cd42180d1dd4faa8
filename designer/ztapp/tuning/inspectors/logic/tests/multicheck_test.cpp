// The check-box list's cell records and the pin-count rule.
#include <gtest/gtest.h>

#include "ztapp/tuning/inspectors/logic/multicheck.h"

namespace {

CMultiCheckData ThreeByTwo()
{
    CMultiCheckData d;
    d.mSetDefaultColors(0x111111, 0xEEEEEE);
    d.mSetColumnCount(2);
    for (int i = 0; i < 3; ++i)
        d.mInsertRow(i);
    return d;
}

TEST(MultiCheck, CheckBoxesAndTheirCount)
{
    CMultiCheckData d = ThreeByTwo();
    EXPECT_EQ(d.mGetCheckbox(0, 1), -1);
    EXPECT_EQ(d.mSetCheckbox(0, 1, 1), 1);
    EXPECT_EQ(d.mSetCheckbox(1, 1, 0), 1);
    EXPECT_EQ(d.mSetCheckbox(2, 1, 1), 1);
    EXPECT_EQ(d.mCountChecked(1), 2);   // ticked cells only
    // A row beyond the last is taken as row 0.
    EXPECT_EQ(d.mSetCheckbox(7, 1, 0), 1);
    EXPECT_EQ(d.mGetCheckbox(0, 1), 0);
    EXPECT_EQ(d.mSetCheckbox(0, 5, 1), 0);
    EXPECT_EQ(d.mGetCheckbox(-1, 0), -1);
    CMultiCheckData empty;
    empty.mSetColumnCount(2);
    EXPECT_EQ(empty.mSetCheckbox(0, 0, 1), 0);
    EXPECT_EQ(d.mCell(1, 0)->textColor, 0x111111u);
    EXPECT_EQ(d.mSetColors(1, 0, 0x00FF00, -1), 1);
    EXPECT_EQ(d.mCell(1, 0)->backColor, 0xEEEEEEu);
}

TEST(MultiCheck, ClicksOnDisabledRowsAndCellsWithoutABox)
{
    CMultiCheckData d = ThreeByTwo();
    d.mSetCheckbox(0, 1, 0);
    d.mSetCheckbox(1, 1, 0);
    d.mSetEnabled(1, false);
    bool toggled = false;
    EXPECT_TRUE(d.mClick(0, 1, &toggled));
    EXPECT_TRUE(toggled);
    EXPECT_EQ(d.mGetCheckbox(0, 1), 1);
    // A disabled row: nothing changes and the click goes no further.
    EXPECT_FALSE(d.mClick(1, 1, &toggled));
    EXPECT_EQ(d.mGetCheckbox(1, 1), 0);
    // No box in the cell: nothing changes, the click goes on.
    EXPECT_TRUE(d.mClick(2, 0, &toggled));
    EXPECT_FALSE(toggled);
    EXPECT_TRUE(d.mDeleteRow(0));
    EXPECT_EQ(d.mGetRowCount(), 2);
    EXPECT_EQ(d.mGetEnabled(0), 0);
}

TEST(PinCount, ClampedToTheGroup)
{
    EXPECT_EQ(ZtPinCountFromText("12", 2, 8), 8);
    EXPECT_EQ(ZtPinCountFromText("-3", 2, 8), 2);
    EXPECT_EQ(ZtPinCountFromText("5", 2, 8), 5);
    EXPECT_EQ(ZtPinCountFromText("", 2, 8), 2);
}

}  // namespace
