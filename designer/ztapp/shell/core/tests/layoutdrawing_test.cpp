// What the layout view draws, checked without a window: a wire runs from the pin it starts at to the
// pin it ends at with its head at the target, a module draws its box, pin shapes and name, a layout
// pin its body and label, and the bounds cover everything drawn.
#include "ztapp/model/layout/tests/layouttestutil.h"
#include "ztapp/shell/core/layoutdrawing.h"

using zt::diagram::Point;
using zt::diagram::Rect;
using Kind = ZtDrawOp::Kind;

namespace {

// The result holds pointers into ops, in drawing order, so ops has to outlive it and must not grow
// meanwhile. The tests therefore keep the built list in a local first; a temporary would leave the
// pointers dangling.
std::vector<const ZtDrawOp*> OfKind(const std::vector<ZtDrawOp>& ops, Kind k)
{
    std::vector<const ZtDrawOp*> out;
    for (const ZtDrawOp& op : ops)
        if (op.kind == k)
            out.push_back(&op);
    return out;
}

// Edges may touch, so a rectangle covers itself.
bool Covers(const Rect& outer, const Rect& inner)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

class DrawingTest : public LayoutTest {};

}  // namespace

TEST_F(DrawingTest, WireRunsBetweenItsPinsWithTheHeadAtTheTarget)
{
    // Called first in the two tests that ask the model for its own pins; the module test does
    // without it.
    model.mInitLayout(&svc.frame.document, false);
    CZtBaseSymbol* gain = AddModule("Gain", "Gain1", 400, 200);
    CZtBasePort* from = model.mGetInputPin(0)->mGetPort();
    CZtBasePort* to = gain->mGetInputPort(0);
    CZtBaseLink* wire = Wire(from, to);

    auto ops = ZtBuildDrawOps(*wire);
    auto lines = OfKind(ops, Kind::polyline);
    ASSERT_EQ(lines.size(), 1u);
    // ToModel({0, 0}) turns the port's own origin into layout coordinates, so the expectation
    // follows the ports wherever they are placed.
    EXPECT_EQ(lines[0]->points.front(), from->ToModel({0, 0}));
    EXPECT_EQ(lines[0]->points.back(), to->ToModel({0, 0}));
    EXPECT_EQ(lines[0]->lineColor, wire->Line().color);
    auto heads = OfKind(ops, Kind::arrow);
    ASSERT_EQ(heads.size(), 1u);
    // Point 0 of a head is its tip, the order ZtArrowHead gives.
    EXPECT_EQ(heads[0]->points[0], to->ToModel({0, 0}));
    EXPECT_TRUE(heads[0]->fill);

    const Rect bounds = ZtDrawOpsBounds(ops);
    for (Point p : lines[0]->points)
        EXPECT_TRUE(bounds.Contains(p));
}

TEST_F(DrawingTest, ModuleDrawsItsBoxPinShapesAndName)
{
    CZtBaseSymbol* mixer = AddModule("Mixer", "MainMix", 300, 120);
    auto ops = ZtBuildDrawOps(*mixer);

    auto boxes = OfKind(ops, Kind::box);
    ASSERT_FALSE(boxes.empty());
    // The body has to be the first box in the list; the assert before keeps the index valid.
    EXPECT_EQ(boxes[0]->rect, mixer->mGetBodyComponent()->GetModelBounds());
    EXPECT_TRUE(boxes[0]->fill);
    EXPECT_EQ(boxes[0]->fillColor, CZtBaseSymbol::kEnabledFill);

    // Two input pins and one output pin, each a polygon at its pin.
    EXPECT_EQ(OfKind(ops, Kind::polygon).size(), 3u);
    // The module may draw other texts as well, so one match among them is enough.
    bool named = false;
    for (const ZtDrawOp* t : OfKind(ops, Kind::text))
        named = named || t->text == "MainMix";
    EXPECT_TRUE(named);

    const Rect bounds = ZtDrawOpsBounds(ops);
    // Only the rect of boxes and texts is compared here; wires are checked through their points in
    // the test above.
    for (const ZtDrawOp& op : ops) {
        if (op.kind == Kind::box || op.kind == Kind::text) {
            EXPECT_TRUE(Covers(bounds, op.rect));
        }
    }
    // Shrunk by one unit on each side, so the drawn bounds may fall short of the symbol's by that
    // much.
    EXPECT_TRUE(Covers(bounds, mixer->GetModelBounds().Inflate(-1)));
}

TEST_F(DrawingTest, LayoutPinDrawsBodyAndLabelAndTextLinesBreakOnCarriageReturns)
{
    model.mInitLayout(&svc.frame.document, false);
    auto ops = ZtBuildDrawOps(*model.mGetOutputPin(1));
    EXPECT_EQ(OfKind(ops, Kind::polygon).size(), 1u);
    auto texts = OfKind(ops, Kind::text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->text, "Analog Out R");

    // A lone "\r" and the pair "\r\n" each become one "\n", and the three lines stay in a single
    // text operation.
    zt::diagram::TextComponent t;
    t.SetText("Gain1\r[Gain]\r\nx");
    auto lines = ZtBuildDrawOps(t);
    ASSERT_EQ(OfKind(lines, Kind::text).size(), 1u);
    EXPECT_EQ(OfKind(lines, Kind::text)[0]->text, "Gain1\n[Gain]\nx");
}

TEST(DrawingGeometry, ArrowHeadsAndPages)
{
    // Tip first, then the two back corners: 4 long puts them at x = 10 - 4 = 6, and 4 wide puts
    // them 2 to either side. Downwards, 6 long and 2 wide gives y = 20 - 6 = 14 and x = 5 - 1 and
    // 5 + 1.
    auto head = ZtArrowHead({0, 0}, {10, 0}, 4, 4);
    EXPECT_EQ(head, (std::vector<Point>{{10, 0}, {6, 2}, {6, -2}}));
    auto down = ZtArrowHead({5, 0}, {5, 20}, 6, 2);
    EXPECT_EQ(down, (std::vector<Point>{{5, 20}, {4, 14}, {6, 14}}));

    // A page is 1100 by 850. An exact fit needs no second page, twice both sizes gives two by two
    // with the lower right one last, and an empty layout still has one page.
    EXPECT_EQ(ZtPageRects(1100, 850).size(), 1u);
    auto pages = ZtPageRects(2200, 1700);
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(pages[3], (Rect{1100, 850, 2200, 1700}));
    EXPECT_EQ(ZtPageRects(0, 0).size(), 1u);
}
