// The wire being drawn: where it may start, how the pins under the mouse are judged, bends, the
// refusal with its reason, and that a drawing leaves nothing on the pins when it ends without a wire.
#include "ztapp/shell/editor/logic/rwwiredrawing.h"
#include "ztapp/shell/editor/logic/tests/editlogictest.h"

using zt::diagram::Point;
using Candidate = CWireDrawing::Candidate;
using End = CWireDrawing::End;

// Direction is seen from inside the layout: a layout input pin feeds the modules and can start a
// wire, while a layout output pin only receives. A refused start must leave no drawing running and
// no connection on the pin.
TEST_F(EditLogicTest, WiresStartOnlyAtOutputPins)
{
    CZtBaseSymbol* g = AddModule("Gain", "Gain1", 200, 100);
    CWireDrawing d;
    EXPECT_FALSE(d.mStart(g->mGetInputPort(0)));
    EXPECT_EQ(g_strLinkError, "can't start connections from module input");
    EXPECT_FALSE(d.mStart(LayoutOut(0))) << "a layout output pin takes wires, it does not give them";
    EXPECT_FALSE(d.mIsDrawing());
    EXPECT_EQ(g->mGetInputPort(0)->GetConnectionCount(), 0u);

    ASSERT_TRUE(d.mStart(LayoutIn(2)));
    EXPECT_EQ(d.mGetType(), kPinMono);
    // Starting again without a cancel is allowed. The half-drawn wire must let go of its first pin
    // before the new one takes over.
    ASSERT_TRUE(d.mStart(g->mGetOutputPort(0)));
    EXPECT_EQ(LayoutIn(2)->GetConnectionCount(), 0u) << "a new start drops the old wire";
    EXPECT_EQ(d.mGetStartPin(), g->mGetOutputPort(0));
    d.mCancel();
    EXPECT_EQ(g->mGetOutputPort(0)->GetConnectionCount(), 0u);
    EXPECT_EQ(Count(true), 0);
}

// Drawing only collects the two pins and the bends. The wire enters the layout when the caller
// hands that result to ZtConnectWire.
TEST_F(EditLogicTest, DrawingJudgesPinsBendsAndFinishes)
{
    CZtBaseSymbol* g = AddModule("Gain", "Gain1", 200, 100);
    CZtBaseSymbol* mix = AddModule("Mixer", "Mix1", 500, 100);
    CZtBaseSymbol* wide = AddModule("MonoToStereo", "Wide1", 500, 300);
    // This takes the mixer's second input, so that the same module offers one free pin and one
    // that must be refused.
    ASSERT_NE(ZtConnectWire(model, LayoutIn(0), mix->mGetInputPort(1)), nullptr);

    CWireDrawing d;
    ASSERT_TRUE(d.mStart(g->mGetOutputPort(0)));
    EXPECT_EQ(d.mCandidate(nullptr), Candidate::none);
    EXPECT_EQ(d.mCandidate(mix->mGetInputPort(0)), Candidate::allowed);
    EXPECT_EQ(d.mCandidate(mix->mGetInputPort(1)), Candidate::refused);
    EXPECT_EQ(d.mCandidate(g->mGetInputPort(0)), Candidate::refused);
    EXPECT_EQ(d.mCandidate(wide->mGetInputPort(0)), Candidate::allowed);
    EXPECT_EQ(d.mCandidate(wide->mGetOutputPort(0)), Candidate::refused);

    // A single click away from any pin fixes a corner and the drawing goes on. The line is then
    // the start pin, the corners so far and the tracked mouse position.
    EXPECT_EQ(d.mEndClick(nullptr, {300, 60}), End::bend);
    d.mTrack({420, 70});
    EXPECT_EQ(d.mGetLine(), (std::vector<Point>{Centre(g->mGetOutputPort(0)), {300, 60}, {420, 70}}));
    EXPECT_EQ(d.mEndClick(mix->mGetInputPort(0), Centre(mix->mGetInputPort(0))), End::finished);
    EXPECT_FALSE(d.mIsDrawing());
    EXPECT_EQ(g->mGetOutputPort(0)->GetConnectionCount(), 0u) << "the drawing left nothing on the start pin";
    // The result stays readable after the drawing has ended. Its bends hold only the clicked
    // corner: the tracked point (420, 70) is dropped and the end pins are held separately, so the
    // finished wire has 3 points.
    const CWireDrawing::Finished& f = d.mGetFinished();
    EXPECT_EQ(f.from, g->mGetOutputPort(0));
    EXPECT_EQ(f.to, mix->mGetInputPort(0));
    EXPECT_EQ(f.bends, (std::vector<Point>{{300, 60}}));
    CZtBaseLink* w = ZtConnectWire(model, f.from, f.to, f.bends);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GetPoints().size(), 3u);
}

TEST_F(EditLogicTest, RefusedOrDiscardedWiresLeaveNoTrace)
{
    CZtBaseSymbol* g = AddModule("Gain", "Gain1", 200, 100);
    CZtBaseSymbol* wide = AddModule("MonoToStereo", "Wide1", 500, 300);
    struct Case {
        const char* what;
        CZtBasePort* start;
        CZtBasePort* end;
        End result;
        const char* refusal;
    } cases[] = {
        {"same module", g->mGetOutputPort(0), g->mGetInputPort(0), End::refused, "Can't connect: must be different modules"},
        {"the start pin itself", g->mGetOutputPort(0), g->mGetOutputPort(0), End::refused,
         "Can't connect: must be different modules"},
        {"types differ", wide->mGetOutputPort(0), g->mGetInputPort(0), End::refused,
         "Can't connect: Wide1 is stereo, Gain1 is mono"},
        {"double click on empty canvas", g->mGetOutputPort(0), nullptr, End::discarded, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh drawing for each case keeps one refusal text from being mistaken for the next.
        CWireDrawing d;
        ASSERT_TRUE(d.mStart(c.start));
        // The last argument marks a double click. On empty canvas it discards the wire, where a
        // single click would add a bend.
        EXPECT_EQ(d.mEndClick(c.end, {700, 700}, true), c.result);
        EXPECT_EQ(d.mGetRefusal(), c.refusal);
        EXPECT_FALSE(d.mIsDrawing());
        EXPECT_EQ(c.start->GetConnectionCount(), 0u);
        EXPECT_EQ(Count(true), 0);
    }

    // The module at the start goes away while the wire is drawn.
    CWireDrawing d;
    ASSERT_TRUE(d.mStart(wide->mGetOutputPort(0)));
    // This comes last because it invalidates the module's pins, which the table above points to.
    // The drawing must notice the loss itself: ending on a pin gives discarded, not refused, and
    // the line is empty.
    model.RemoveChild(wide);
    EXPECT_EQ(d.mCandidate(g->mGetInputPort(0)), Candidate::refused);
    EXPECT_EQ(d.mEndClick(g->mGetInputPort(0), {0, 0}), End::discarded);
    EXPECT_TRUE(d.mGetLine().empty());
}
