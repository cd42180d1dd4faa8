// The editor's selection: the order ids were selected in through removals, additions and toggles, and
// pruning against the layout.
#include "ztapp/shell/editor/logic/rwlayoutselection.h"
#include "ztapp/shell/editor/logic/tests/editlogictest.h"

TEST(LayoutSelection, KeepsTheOrderOfSelectionThroughRemovalsAndAdditions)
{
    CLayoutSelection sel;
    EXPECT_TRUE(sel.mSet({5, 3, 5, 9, 7}));
    EXPECT_EQ(sel.mIds(), (std::vector<int>{5, 3, 9, 7}));
    EXPECT_TRUE(sel.mRemove(3));
    EXPECT_FALSE(sel.mRemove(3));
    EXPECT_TRUE(sel.mRemove(7));
    EXPECT_FALSE(sel.mContains(3));
    EXPECT_EQ(sel.mCount(), 2);
    // An id removed and added again is at the end, once.
    EXPECT_TRUE(sel.mAdd(3));
    EXPECT_FALSE(sel.mAdd(3));
    EXPECT_EQ(sel.mIds(), (std::vector<int>{5, 9, 3}));
    EXPECT_TRUE(sel.mToggle(5));
    EXPECT_TRUE(sel.mRemove(9));
    EXPECT_FALSE(sel.mSet({3}));   // what is left, unchanged
    EXPECT_TRUE(sel.mToggle(5));
    EXPECT_EQ(sel.mIds(), (std::vector<int>{3, 5}));
    EXPECT_TRUE(sel.mClear());
    EXPECT_TRUE(sel.mIsEmpty());
    EXPECT_TRUE(sel.mIds().empty());
    EXPECT_FALSE(sel.mClear());
}

TEST_F(EditLogicTest, PruningKeepsOnlySelectableComponentsOfTheLayoutInTheirOrder)
{
    CZtBaseSymbol* g1 = AddModule("Gain", "Gain1", 200, 100);
    CZtBaseSymbol* g2 = AddModule("Gain", "Gain2", 400, 100);
    CZtBaseLink* w = ZtConnectWire(model, g1->mGetOutputPort(0), g2->mGetInputPort(0));
    ASSERT_NE(w, nullptr);
    CZtBaseSymbol* gone = AddModule("Gain", "Gain3", 600, 100);
    const int goneId = gone->GetId();
    model.RemoveChild(gone);
    const int label = g1->GetChild(0)->GetId();              // inside an instance
    const int layoutPin = model.mGetInputPin(0)->GetId();    // not selectable
    CLayoutSelection sel;
    sel.mSet({g2->GetId(), label, goneId, w->GetId(), layoutPin, 99999, g1->GetId()});
    sel.mRemove(g2->GetId());
    EXPECT_TRUE(sel.mPrune(&model));
    EXPECT_EQ(sel.mIds(), (std::vector<int>{w->GetId(), g1->GetId()}));
    EXPECT_FALSE(sel.mContains(label));
    EXPECT_FALSE(sel.mPrune(&model));
    EXPECT_TRUE(sel.mPrune(nullptr));
    EXPECT_TRUE(sel.mIsEmpty());
}
