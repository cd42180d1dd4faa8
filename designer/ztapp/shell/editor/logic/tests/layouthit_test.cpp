// What lies under the mouse: pins within the tolerance (the nearest one), the controller's search
// square, wires picked by their line, rubber bands.
#include "ztapp/shell/editor/logic/tests/editlogictest.h"

using zt::diagram::Point;
using zt::diagram::Rect;

// The probes around the pins are offsets from measured pin centres, so these cases hold wherever a
// module places its pins in its box. A nullptr in the table means that no pin may be reported at
// that point.
TEST_F(EditLogicTest, PinUnderTheMouseIsTheNearestWithinTheTolerance)
{
    CZtBaseSymbol* mix = AddModule("Mixer", "Mix1", 300, 100);
    AddModule("Gain", "Gain1", 500, 100);
    const Point in1 = Centre(mix->mGetInputPort(0)), in2 = Centre(mix->mGetInputPort(1));
    const Point out = Centre(mix->mGetOutputPort(0));
    // The two input cases below rest on this spacing. A probe 7 below the first input is 9 above
    // the second, and a probe 9 below the first is only 7 above the second, so the nearest pin
    // changes between them.
    ASSERT_EQ(in2.y - in1.y, 16);
    // The two output cases fix where the reach ends: 16 below the pin's centre, even 7 to the
    // side, still finds it, while 17 straight below finds nothing.
    struct Case {
        const char* what;
        Point at;
        CZtBasePort* pin;
    } cases[] = {
        {"on the output pin", out, mix->mGetOutputPort(0)},
        {"16 right of the output pin: still inside the search square", {out.x + 7, out.y + 16}, mix->mGetOutputPort(0)},
        {"17 below the output pin", {out.x, out.y + 17}, nullptr},
        {"nearer the first input", {in1.x + 2, in1.y + 7}, mix->mGetInputPort(0)},
        {"nearer the second input", {in1.x + 2, in1.y + 9}, mix->mGetInputPort(1)},
        {"the middle of the box", {336, mix->GetBounds().top + 10}, nullptr},
        {"a layout input pin", Centre(LayoutIn(0)), LayoutIn(0)},
        {"empty canvas", {800, 600}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ZtFindPinAt(model, c.at).pin, c.pin);
    }
}

// A slanted wire has a bounding box much larger than its line. Picking by the box alone would make
// a click on empty canvas beside the wire select it, so both a point on the line and a point off
// it are tried.
TEST_F(EditLogicTest, ClicksPickWiresByTheirLineAndModulesByTheirBox)
{
    CZtBaseSymbol* a = AddModule("Gain", "Gain1", 200, 100);
    CZtBaseSymbol* b = AddModule("Gain", "Gain2", 600, 400);
    CZtBaseLink* w = ZtConnectWire(model, a->mGetOutputPort(0), b->mGetInputPort(0));
    ASSERT_NE(w, nullptr);
    const Point p0 = Centre(a->mGetOutputPort(0)), p1 = Centre(b->mGetInputPort(0));
    // The wire is made without bends, so the midpoint of its pin centres lies on its line. The
    // line falls to the right, from the module near (200, 100) to the one near (600, 400), so a
    // step of 60 right and 60 up leads away from it.
    const Point mid{(p0.x + p1.x) / 2, (p0.y + p1.y) / 2};
    EXPECT_EQ(ZtPickComponent(model, mid), w);
    // Inside the wire's bounding box but far from its line: empty canvas.
    EXPECT_EQ(ZtPickComponent(model, {mid.x + 60, mid.y - 60}), nullptr);
    EXPECT_EQ(ZtPickComponent(model, {a->GetBounds().left + 30, a->GetBounds().top + 10}), a);
    EXPECT_EQ(ZtPickComponent(model, Centre(LayoutIn(1))), model.mGetInputPin(1));
}

// The label lies over the first module and the layout pins lie inside the largest band, so the
// case for the whole layout proves that both are left out while modules, wires and text are taken.
TEST_F(EditLogicTest, RubberBandTakesWhatItTouchesButNeverLabelsOrLayoutPins)
{
    CZtBaseSymbol* a = AddModule("Gain", "Gain1", 200, 100);
    CZtBaseSymbol* b = AddModule("Gain", "Gain2", 600, 400);
    CZtBaseLink* w = ZtConnectWire(model, a->mGetOutputPort(0), b->mGetInputPort(0));
    auto label = std::make_unique<zt::diagram::LabelComponent>();
    label->SetText("loose label");
    label->SetSize({60, 14});
    label->MoveTo({210, 110});
    model.Add(std::move(label));
    auto text = std::make_unique<zt::diagram::TextComponent>();
    text->SetText("note");
    text->MoveTo({900, 700});
    // The model takes ownership of the text, so only the raw pointer it returns is good for
    // reading the id. The label's pointer is not kept because no case expects its id.
    auto* note = model.Add(std::move(text));

    // Right and bottom edges are exclusive, so a band starting at right - 1 and bottom - 1 shares
    // exactly one pixel with the module and must still take it.
    const Rect ab = a->GetBounds();
    struct Case {
        const char* what;
        Rect band;
        std::vector<int> ids;
    } cases[] = {
        {"touching one corner of a module", {ab.right - 1, ab.bottom - 1, ab.right + 20, ab.bottom + 20}, {a->GetId()}},
        {"across the wire's middle only", {390, 240, 420, 270}, {w->GetId()}},
        {"the whole layout", {-10, -10, 1200, 900}, {a->GetId(), b->GetId(), w->GetId(), note->GetId()}},
        {"empty canvas", {800, 100, 850, 150}, {}},
        {"over a layout pin", model.mGetInputPin(0)->GetBounds(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int> got = ZtComponentsInRect(model, c.band);
        std::vector<int> want = c.ids;
        // Both lists are sorted because the order of the ids is not part of what this test checks.
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
    }
}

// The rectangle covers 10 to 19 in both directions. A line at y 10 therefore meets it and one at x
// 20 does not. From (0, 0) to (30, 5) the line is still above y 4 when it leaves at x 20, well
// clear of the top edge.
TEST(LayoutHit, SegmentAgainstRectangle)
{
    const Rect r{10, 10, 20, 20};
    struct Case {
        Point a, b;
        bool meets;
    } cases[] = {
        {{0, 0}, {30, 30}, true},    // through the middle
        {{0, 15}, {9, 15}, false},   // stops short
        {{0, 10}, {30, 10}, true},   // along the top edge
        {{0, 0}, {30, 5}, false},    // passes above
        {{15, 15}, {16, 16}, true},  // inside
        {{0, 30}, {30, 0}, true},    // across a corner's diagonal
        {{19, 0}, {19, 40}, true},   // the last column
        {{20, 0}, {20, 40}, false},  // right edge is exclusive
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZtSegmentMeetsRect(c.a, c.b, r), c.meets) << c.a.x << "," << c.a.y << " " << c.b.x << "," << c.b.y;
}

// The hit test reads the model's grid of its children's bounds, kept from the first query on: after
// every kind of edit it answers as a walk over every child does, at every point of the layout.
TEST_F(EditLogicTest, HitTestFollowsEveryEditOfTheLayout)
{
    CZtBaseSymbol* mix = AddModule("Mixer", "Mix1", 300, 100);
    CZtBaseSymbol* gain = AddModule("Gain", "Gain1", 120, 300);
    CZtBaseSymbol* other = AddModule("Gain", "Gain2", 600, 400);
    Wire(LayoutIn(0), mix->mGetInputPort(0));
    Wire(mix->mGetOutputPort(0), gain->mGetInputPort(0));
    Wire(gain->mGetOutputPort(0), other->mGetInputPort(0));
    ASSERT_FALSE(ZtFindPinAt(model, {5000, 5000}));   // the grid is made here

    // The reference answer, which uses no grid: each child is tested against the one-pixel square
    // at the point, grown by the same inflation. The children are visited in the model's order,
    // and the vectors are compared as they are, so the grid must return its hits in that order
    // too.
    auto walked = [&](Point p, int inflate) {
        const Rect r = Rect{p.x, p.y, p.x + 1, p.y + 1}.Inflate(inflate);
        std::vector<zt::diagram::Component*> out;
        for (const auto& c : model.GetChildren())
            if (ZtComponentMeetsRect(*c, r))
                out.push_back(c.get());
        return out;
    };
    // Compares both answers at every tenth pixel, with the hover and the click inflation. Scanning
    // ends once three differences are found, so a broken grid does not flood the log with
    // thousands of failures.
    auto check = [&](const char* edit) {
        SCOPED_TRACE(edit);
        int differ = 0;
        for (int y = -40; y < 1000 && differ < 3; y += 10)
            for (int x = -40; x < 2300 && differ < 3; x += 10)
                for (int inflate : {kZtHoverInflate, kZtClickInflate})
                    if (ZtComponentsAt(model, {x, y}, inflate) != walked({x, y}, inflate)) {
                        ADD_FAILURE() << "at " << x << "," << y << " inflate " << inflate;
                        ++differ;
                    }
    };
    check("as built");
    // From here on each edit starts from a grid already filled by the previous check, so an edit
    // that fails to refresh it shows up as stale hits at the old place or missing ones at the new.
    ZtMoveComponents(model, ZtMoveSet(model, {mix->GetId()}), 140, 60);
    check("a module moved, its wires following");
    ASSERT_EQ(model.mSetModuleIOPinCount(0, "Mix1", 0, 6, 0, -1, 0, 0), S_OK);
    check("a mixer's inputs grown");
    ASSERT_EQ(model.mSetModuleInstanceName(0, "Gain1", "AVeryLongInstanceNameForTheLabel"), S_OK);
    check("a module renamed");
    // The removal is kept because it is what the restore below needs. The module had a wire on its
    // input and one on its output, so components come back at several places at once.
    const ZtRemoval removal = ZtRemoveComponents(model, {gain->GetId()});
    check("a module removed with its wires");
    ZtRestoreComponents(model, removal);
    check("the removal undone");
    ASSERT_TRUE(model.mSetLayoutSize(2, 1, false));
    check("the layout widened, its outputs moved to the new edge");
    std::vector<std::unique_ptr<zt::diagram::Component>> parts;
    std::string error;
    // Only the module itself is copied, not its wire, so the insertion is expected to give exactly
    // one component.
    ASSERT_TRUE(ZtParseLayoutClip(ZtCopyForClipboard(model, {other->GetId()}), parts, error)) << error;
    ASSERT_EQ(ZtInsertComponents(model, std::move(parts), 500, 200).size(), 1u);
    check("a module pasted");
}
