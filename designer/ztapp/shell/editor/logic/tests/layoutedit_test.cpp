// The editor's operations on the layout: wires through the pin rules, removal and exact restoration,
// the clipboard form and the checks of a paste, moves, alignment, snapping, keeping inside the layout.
#include "ztapp/model/layout/presetlink.h"
#include "ztapp/model/presets/presetmgr.h"
#include "ztapp/shell/editor/logic/tests/editlogictest.h"

using zt::diagram::Point;
using zt::diagram::Rect;

TEST_F(EditLogicTest, WiresAreMadeOnlyWhenTheirRulesAllowAndLeaveNothingWhenRefused)
{
    CZtBaseSymbol* g1 = AddModule("Gain", "Gain1", 200, 100);
    CZtBaseSymbol* g2 = AddModule("Gain", "Gain2", 400, 100);
    CZtBaseSymbol* mix = AddModule("Mixer", "Mix1", 600, 100);
    CZtBaseSymbol* m2s = AddModule("MonoToStereo", "Wide1", 200, 300);
    // This wire occupies the mixer's first input, which the "input taken" case relies on.
    ASSERT_NE(ZtConnectWire(model, g1->mGetOutputPort(0), mix->mGetInputPort(0)), nullptr);
    // The two allowed cases come last because their wires stay in the model: the one from the
    // layout input fills the second gain's input, which the same-module and stereo cases need to
    // find free so that their own rule gives the reason.
    struct Case {
        const char* what;
        CZtBasePort* from;
        CZtBasePort* to;
        const char* reason;   // null: allowed
    } cases[] = {
        {"from an input", g2->mGetInputPort(0), mix->mGetInputPort(1), "can't start connections from module input"},
        {"output to output", g2->mGetOutputPort(0), g1->mGetOutputPort(0), "module output to module output"},
        {"same module", g2->mGetOutputPort(0), g2->mGetInputPort(0), "must be different modules"},
        {"input taken", g2->mGetOutputPort(0), mix->mGetInputPort(0), "module inputs can only have one connection"},
        {"stereo to mono", m2s->mGetOutputPort(0), g2->mGetInputPort(0), "Wide1 is stereo, Gain2 is mono"},
        {"stereo to a mono layout output", m2s->mGetOutputPort(0), LayoutOut(0), "Wide1 is stereo, destination is mono"},
        {"layout input to module", LayoutIn(0), g2->mGetInputPort(0), nullptr},
        {"module to layout output", g2->mGetOutputPort(0), LayoutOut(1), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Counts are taken anew for each case, since wires made by earlier cases remain.
        const int wires = Count(true);
        const std::size_t fromWires = c.from->GetConnectionCount(), toWires = c.to->GetConnectionCount();
        CZtBaseLink* w = ZtConnectWire(model, c.from, c.to);
        if (c.reason) {
            EXPECT_EQ(w, nullptr);
            // The reason is read right after the attempt, because g_strLinkError is a global that
            // a later attempt may overwrite.
            EXPECT_EQ(g_strLinkError, c.reason);
            EXPECT_EQ(Count(true), wires);
            // A refused wire must also let go of its pins: a connection left behind on an input
            // would make that input look taken to the next wire.
            EXPECT_EQ(c.from->GetConnectionCount(), fromWires);
            EXPECT_EQ(c.to->GetConnectionCount(), toWires);
        } else {
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->GetSourcePort(), c.from);
            EXPECT_EQ(w->GetTargetPort(), c.to);
            // The route has to begin and end on the pin centres, not merely be attached to the
            // pins.
            EXPECT_EQ(w->GetPoints().front(), Centre(c.from));
            EXPECT_EQ(w->GetPoints().back(), Centre(c.to));
        }
    }
    ExpectListsMatch(model);
}

TEST_F(EditLogicTest, RemovalTakesTheWiresAndRestorationPutsBackExactlyWhatWasThere)
{
    CZtBaseSymbol* g1 = AddModule("Gain", "Gain1", 200, 100);
    CZtBaseSymbol* mix = AddModule("Mixer", "Mix1", 400, 100);
    CZtBaseSymbol* g2 = AddModule("Gain", "Gain2", 600, 100);
    ZtConnectWire(model, LayoutIn(0), g1->mGetInputPort(0));
    // The bends, the cable name and the module status below are set away from their defaults so
    // that the comparison of descriptions would notice if a restoration lost one of them.
    CZtBaseLink* inner = ZtConnectWire(model, g1->mGetOutputPort(0), mix->mGetInputPort(1), {{300, 200}, {350, 200}});
    ZtConnectWire(model, mix->mGetOutputPort(0), g2->mGetInputPort(0));
    ZtConnectWire(model, g2->mGetOutputPort(0), LayoutOut(0));
    inner->mSetCableName("Send");
    mix->mSetModuleStatus(2, false, true);
    // The description holds ids and the order of the module and wire lists as well, so equality
    // later means the same ids in the same places, not just equal parts.
    const std::string before = Describe(model);

    // The mixer and the gain after it: every wire on them goes, the first gain's input wire stays.
    const int g2Id = g2->GetId();
    ZtRemoval removal = ZtRemoveComponents(model, {mix->GetId(), g2Id, model.mGetInputPin(0)->GetId()});
    EXPECT_EQ(Count(false), 1);
    EXPECT_EQ(Count(true), 1);
    // The three are Gain1 to Mix1, Mix1 to Gain2 and Gain2 to the layout output. The middle one
    // hangs on both removed modules and must still be recorded once, or it would be restored
    // twice.
    EXPECT_EQ(removal.wires.size(), 3u);
    EXPECT_NE(model.mGetInputPin(0), nullptr) << "layout pins are never removed";
    ExpectListsMatch(model);
    // The name lookup has to forget the removed instance too; otherwise its name would stay taken.
    EXPECT_EQ(model.mGetModuleByName("Gain2"), nullptr);
    EXPECT_EQ(model.mGetModuleByName("Gain1"), g1);

    ZtRestoreComponents(model, removal);
    EXPECT_EQ(Describe(model), before);
    ExpectListsMatch(model);
    // Restored wires are real wires of the model: they refuse a second wire into a taken input.
    auto* restored = dynamic_cast<CZtBaseSymbol*>(model.FindById(g2Id));
    // The module is found again by its id, since the pointer from before the removal must not be
    // used once the module has left the model.
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(model.mGetModuleByName("Gain2"), restored);
    EXPECT_EQ(ZtConnectWire(model, LayoutIn(1), restored->mGetInputPort(0)), nullptr);
}

// Restored wires take back their places in the layout's wire list, whether the removal looked each
// place up on its own (a few wires) or indexed the list once (many).
TEST_F(EditLogicTest, RestoredWiresTakeBackTheirPlacesInTheList)
{
    std::vector<CZtBaseSymbol*> gains;
    // Two rows of twelve modules, chained below into 23 wires, give a list long enough for both
    // sizes of removal.
    for (int i = 0; i < 24; ++i)
        gains.push_back(AddModule("Gain", "G" + std::to_string(i + 1), 100 + 80 * (i % 12), 100 + 200 * (i / 12)));
    for (std::size_t i = 0; i + 1 < gains.size(); ++i)
        ZtConnectWire(model, gains[i]->mGetOutputPort(0), gains[i + 1]->mGetInputPort(0));
    const std::string before = Describe(model);
    for (std::size_t n : {3u, 11u}) {
        // Every other wire from the front of the list: places spread over all of it.
        std::vector<int> ids;
        // With 3 wires the places are 0, 2 and 4; with 11 they run up to 20, inside the 23. The
        // ids are collected before anything is removed, because a removal shifts the places behind
        // it.
        for (std::size_t k = 0; k < n; ++k)
            ids.push_back(model.m_linkIds[2 * k]);
        const ZtRemoval removal = ZtRemoveComponents(model, ids);
        ASSERT_EQ(removal.wires.size(), n);
        ZtRestoreComponents(model, removal);
        // The neighbours of the removed wires stay in the list, so a restoration that appended its
        // wires at the end would change the order and fail here. The second round also starts from
        // this restored state, which must therefore equal the first.
        EXPECT_EQ(Describe(model), before) << n << " wires";
        ExpectListsMatch(model);
    }
}

TEST_F(EditLogicTest, CopiedPairPastesWithItsInnerWireAndUniqueNames)
{
    CZtBaseSymbol* g1 = AddModule("Gain", "Gain1", 200, 100);
    CZtBaseSymbol* mix = AddModule("Mixer", "Mix1", 400, 100);
    ZtConnectWire(model, LayoutIn(0), g1->mGetInputPort(0));
    CZtBaseLink* inner = ZtConnectWire(model, g1->mGetOutputPort(0), mix->mGetInputPort(0));
    ZtConnectWire(model, mix->mGetOutputPort(0), LayoutOut(0));

    // The wire between them travels although only the two modules are selected; wires to the layout
    // pins do not.
    const zt::archive::ArchiveBytes clip = ZtCopyForClipboard(model, {g1->GetId(), mix->GetId()});
    ASSERT_FALSE(clip.empty());
    EXPECT_TRUE(ZtCopyForClipboard(model, {inner->GetId()}).empty()) << "a lone wire copies nothing";

    std::vector<std::unique_ptr<zt::diagram::Component>> parts;
    std::string error;
    // Parsing builds detached parts that the caller owns; they join the model when
    // ZtInsertComponents takes them over, so data that fails the checks cannot leave half a paste
    // behind.
    ASSERT_TRUE(ZtParseLayoutClip(clip, parts, error)) << error;
    ASSERT_EQ(parts.size(), 3u);
    const std::vector<int> ids = ZtInsertComponents(model, std::move(parts), 40, 300);
    ASSERT_EQ(ids.size(), 3u);
    // The ids come back in the order of the parts, the two modules first and the wire last.
    auto* g = dynamic_cast<CZtBaseSymbol*>(model.FindById(ids[0]));
    auto* m = dynamic_cast<CZtBaseSymbol*>(model.FindById(ids[1]));
    auto* w = dynamic_cast<CZtBaseLink*>(model.FindById(ids[2]));
    ASSERT_TRUE(g && m && w);
    // Gain1 and Mix1 are taken by the originals, so each copy gets the next free number.
    EXPECT_EQ(g->mGetInstanceName(), "Gain2");
    EXPECT_EQ(m->mGetInstanceName(), "Mix2");
    // The origin is that of the original plus the paste offset: 200 + 40 and 100 + 300.
    EXPECT_EQ(g->GetOrigin(), (Point{240, 400}));
    EXPECT_EQ(w->GetSourcePort(), g->mGetOutputPort(0));
    EXPECT_EQ(w->GetTargetPort(), m->mGetInputPort(0));
    // The wire keeps the names of its end modules besides its attachment to their pins, so they
    // have to follow the renaming or the wire would still name the originals.
    EXPECT_EQ(w->mGetSourceName(), "Gain2");
    EXPECT_EQ(w->mGetDestinationName(), "Mix2");
    EXPECT_EQ(w->ToModel(w->GetPoints().back()), Centre(m->mGetInputPort(0)));
    // The original's input is wired to a layout pin, and that wire did not travel, so the copy's
    // input is free.
    EXPECT_EQ(g->mGetInputPort(0)->GetConnectionCount(), 0u);
    EXPECT_EQ(Count(false), 4);
    ExpectListsMatch(model);
}

TEST_F(EditLogicTest, PasteDataThatDoesNotPassIsRefusedWhole)
{
    CZtBaseSymbol* g1 = AddModule("Gain", "Gain1", 200, 100);
    CZtBaseSymbol* g2 = AddModule("Gain", "Gain2", 400, 100);
    const std::vector<std::uint8_t> good = ZtCopyForClipboard(model, {g1->GetId(), g2->GetId()}).Join();

    // Damaged forms built from a scratch layout: what the rules would never let the editor make.
    CZtModel scratch;
    // The damaged layout is a separate model on the same document, which keeps its forbidden wire
    // and bad name out of the model that is compared at the end.
    scratch.mAttach(&svc.frame.document, nullptr);
    ASSERT_TRUE(scratch.mInitLayout(&svc.frame.document, false));
    CZtBaseSymbol* a = AddModule(scratch, "Gain", "Gain1", 100, 100);
    CZtBaseSymbol* b = AddModule(scratch, "Gain", "Gain2", 300, 100);
    auto bad = std::make_unique<CZtBaseLink>();
    bad->mCreate(0);
    // Attaching the ends directly goes past the pin rules that ZtConnectWire applies, which is how
    // an output comes to be joined to an output. The scratch model owns the wire; the pointer only
    // borrows it.
    CZtBaseLink* outToOut = scratch.Add(std::move(bad));
    outToOut->ConnectEnd(zt::diagram::LinkEnd::source, a->mGetOutputPort(0));
    outToOut->ConnectEnd(zt::diagram::LinkEnd::target, b->mGetOutputPort(0));
    const auto wrongWire = zt::diagram::Model::CopyComponents({a, b, outToOut}).Join();
    const auto layoutPin = zt::diagram::Model::CopyComponents({scratch.mGetInputPin(0)}).Join();
    // The rename comes after the wire clip was taken, so that clip holds good names and can be
    // refused for its wire alone.
    b->SetName("2nd");
    const auto badName = zt::diagram::Model::CopyComponents({b}).Join();

    struct Case {
        const char* what;
        std::vector<std::uint8_t> data;
        const char* error;   // a part of the reason
    } cases[] = {
        {"empty", {}, ""},
        {"cut short", {good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)}, ""},
        {"not ours", {'h', 'e', 'l', 'l', 'o', 0, 0, 0, 0, 0}, ""},
        {"output to output", wrongWire, "module output to module output"},
        {"a layout pin", layoutPin, "cannot be placed on a layout"},
        {"an instance name no C compiler takes", badName, "not a C identifier"},
    };
    const std::string before = Describe(model);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<zt::diagram::Component>> parts;
        std::string error;
        // Parts must be empty after a refusal even when the fault comes late: the clip with the
        // forbidden wire also holds two modules that are fine by themselves.
        EXPECT_FALSE(ZtParseLayoutClip(zt::archive::ArchiveBytes(c.data), parts, error));
        EXPECT_TRUE(parts.empty());
        EXPECT_FALSE(error.empty());
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    // Parsing does not touch the model, whatever the data holds.
    EXPECT_EQ(Describe(model), before);
}

TEST_F(EditLogicTest, MovesTakeTheWiresBetweenMovedModulesWhole)
{
    CZtBaseSymbol* g1 = AddModule("Gain", "Gain1", 200, 100);
    CZtBaseSymbol* g2 = AddModule("Gain", "Gain2", 400, 100);
    CZtBaseLink* inner = ZtConnectWire(model, g1->mGetOutputPort(0), g2->mGetInputPort(0), {{330, 60}});
    CZtBaseLink* outer = ZtConnectWire(model, LayoutIn(0), g1->mGetInputPort(0), {{150, 40}});
    // Building the layout has marked it as modified. Both marks are cleared so that the check at
    // the end can be met by the move alone.
    svc.frame.document.mClearForcedModifiedFlag();
    model.SetModifiedFlag(false);
    // The inner wire joins the set because both its ends move. The wire from the layout input has
    // one end on a module that stays put, so it is left out.
    const std::vector<int> set = ZtMoveSet(model, {g1->GetId(), g2->GetId()});
    EXPECT_EQ(set, (std::vector<int>{g1->GetId(), g2->GetId(), inner->GetId()}));
    // Ids named twice, and a wire named as well as found between its modules, are listed once.
    EXPECT_EQ(ZtMoveSet(model, {inner->GetId(), g1->GetId(), g2->GetId(), g1->GetId(), inner->GetId()}),
              (std::vector<int>{g1->GetId(), g2->GetId(), inner->GetId()}));
    ZtMoveComponents(model, set, 30, 200);
    EXPECT_EQ(g1->GetOrigin(), (Point{230, 300}));
    // Point 0 is the start pin, so point 1 is the bend: 330 + 30 and 60 + 200.
    EXPECT_EQ(inner->ToModel(inner->GetPoints()[1]), (Point{360, 260})) << "the inner wire's bend moved along";
    EXPECT_EQ(outer->ToModel(outer->GetPoints()[1]), (Point{150, 40})) << "the outer wire's bend stayed";
    // A wire outside the set is still pulled along at its attached end, though its bend keeps its
    // place.
    EXPECT_EQ(outer->ToModel(outer->GetPoints().back()), Centre(g1->mGetInputPort(0)));
    EXPECT_TRUE(model.mIsModified());
}

TEST(LayoutEditArithmetic, MovesStayInsideTheLayout)
{
    // The move is cut so that the box stays within 1100 by 850. In the second case the right edge
    // at 200 leaves 900 of the 950 asked for, and the bottom at 150 leaves 700 of 760. A box that
    // is already outside is not forced back: a move further out becomes 0, and one towards the
    // inside is kept even if it does not bring the box wholly in.
    struct Case {
        Rect bounds;
        int dx, dy;
        Point want;
    } cases[] = {
        {{100, 100, 200, 150}, -150, 0, {-100, 0}},   // stops at the left edge
        {{100, 100, 200, 150}, 950, 760, {900, 700}}, // stops at the right and bottom edges
        {{100, 100, 200, 150}, 30, -40, {30, -40}},   // inside: unchanged
        {{-50, 10, 20, 40}, -10, 0, {0, 0}},          // already outside: no further
        {{-50, 10, 20, 40}, 20, 0, {20, 0}},          // but back in
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZtClampMove(c.bounds, c.dx, c.dy, 1100, 850), c.want) << c.dx << "," << c.dy;
}

TEST(LayoutEditArithmetic, AlignmentKeepsTheAnchorAndSnappingRounds)
{
    // The first box is the anchor and gets no offset. The boxes are equally wide, so left, right
    // and centre give the same offsets; their heights are 48, 32 and 64, which tells top, bottom
    // and middle apart. For the second box the bottom gives 148 - 252 = -104 and the middle 124 -
    // 236 = -112.
    const std::vector<Rect> boxes = {{100, 100, 172, 148}, {300, 220, 372, 252}, {50, 400, 122, 464}};
    struct Case {
        int command;
        std::vector<Point> want;
    } cases[] = {
        {kZtAlignLeft, {{0, 0}, {-200, 0}, {50, 0}}},
        {kZtAlignRight, {{0, 0}, {-200, 0}, {50, 0}}},
        {kZtAlignCenter, {{0, 0}, {-200, 0}, {50, 0}}},
        {kZtAlignTop, {{0, 0}, {0, -120}, {0, -300}}},
        {kZtAlignBottom, {{0, 0}, {0, -104}, {0, -316}}},
        {kZtAlignMiddle, {{0, 0}, {0, -112}, {0, -308}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZtAlignOffsets(c.command, boxes), c.want) << c.command;

    // Values go to the nearest multiple, below zero too: 7 falls to 0, the half 8 rises to 16 and
    // -9 goes to -16. A spacing of 1 or 0 returns the value unchanged, and 0 has to be caught
    // before any division.
    struct Snap {
        int value, spacing, want;
    } snaps[] = {{0, 16, 0}, {7, 16, 0}, {8, 16, 16}, {-7, 16, 0}, {-9, 16, -16}, {33, 16, 32}, {5, 1, 5}, {5, 0, 5}};
    for (const Snap& s : snaps)
        EXPECT_EQ(ZtSnapValue(s.value, s.spacing), s.want) << s.value << " / " << s.spacing;
    // The place reached is snapped, not the distance: 103 + 10 = 113 goes to 112 and 98 + 10 = 108
    // goes to 112, so the moves become 9 and 14.
    EXPECT_EQ(ZtSnapMove({103, 98}, 10, 10, 16, 16), (Point{9, 14}));
}

// A paste names its instances by the model's one rule, as an add or a drop does: each sees the names
// the other gave, and the layout's renames and removals in between.
TEST_F(EditLogicTest, PasteAndAddGiveNamesByOneRule)
{
    CZtBaseSymbol* g1 = AddModule("Gain", "Gain1", 100, 100);
    CZtBaseSymbol* g3 = AddModule("Gain", "Gain3", 200, 100);
    AddModule("Mixer", "Bus7", 300, 100);
    auto paste = [&](const std::vector<int>& ids) {
        std::vector<std::unique_ptr<zt::diagram::Component>> parts;
        std::string error;
        EXPECT_TRUE(ZtParseLayoutClip(ZtCopyForClipboard(model, ids), parts, error)) << error;
        std::vector<std::string> names;
        // The cast is used without a check, so the helper suits selections without wires; the
        // modules of this test have none.
        for (int id : ZtInsertComponents(model, std::move(parts), 0, 200))
            names.push_back(dynamic_cast<CZtBaseSymbol*>(model.FindById(id))->mGetInstanceName());
        return names;
    };
    // As the automation's add and a drop from the palette name a new instance.
    auto add = [&](const std::string& module) {
        // The name is built from the module type here, whereas a paste starts from the name of the
        // copied instance.
        return AddModule(module, model.MakeUniqueName(nullptr, module))->mGetInstanceName();
    };
    const int bus7 = model.mGetModuleByName("Bus7")->GetId();
    using Names = std::vector<std::string>;
    // The number at the end is dropped and the lowest free one is taken: Gain1 and Gain3 exist, so
    // the copies become Gain2 and, with 1 to 3 now taken, Gain4. Bus7 becomes Bus1, as no lower
    // number is in use.
    EXPECT_EQ(paste({g1->GetId(), g3->GetId(), bus7}), (Names{"Gain2", "Gain4", "Bus1"}));
    EXPECT_EQ(add("Gain"), "Gain5");
    EXPECT_EQ(add("Mixer"), "Mixer1");
    // The rename frees Gain2 and the removal below frees Gain1, which leaves 3, 4, 5 and 9 in use.
    ASSERT_TRUE(model.mGetModuleByName("Gain2")->mSetInstanceName("Gain9"));
    ZtRemoveComponents(model, {g1->GetId()});
    EXPECT_EQ(paste({g3->GetId(), g3->GetId(), bus7}), (Names{"Gain1", "Bus2"})) << "a component copied once";
    // The paste above took Gain1, so 2 is the lowest gap.
    EXPECT_EQ(add("Gain"), "Gain2");
    // Now 1 to 5 are taken. Gain9 does not push the numbering past it, so the next name is Gain6
    // and not Gain10.
    EXPECT_EQ(paste({g3->GetId()}), (Names{"Gain6"}));
}

TEST_F(EditLogicTest, RestorationGivesTheInstanceItsPresetEntriesBack)
{
    ZtInstallPresetLink();
    CZtBaseSymbol* g1 = AddModule("Gain", "Gain1", 200, 100);
    AddModule("Gain", "Gain2", 400, 100);
    // The instances are passed as one string with a tab between the names. Both gains are in the
    // preset, so the test can tell the removed one's entry from that of its neighbour.
    ASSERT_EQ(model.mCreatePreset(0, "Gain1\tGain2", false, false, "Loud"), S_OK);
    CPresetMgr* preset = model.mFindPreset("Loud");
    ASSERT_NE(preset, nullptr);
    std::string entry;
    // The entry is kept as text because the entry object goes away with the instance and could not
    // be compared later.
    preset->mFindModule("Gain1")->mWrite(entry);
    // This makes sure that the saved text really holds data of Gain1; two texts without any would
    // compare equal at the end and prove nothing.
    ASSERT_NE(entry.find("Gain1."), std::string::npos);

    ZtRemoval removal = ZtRemoveComponents(model, {g1->GetId()});
    EXPECT_EQ(preset->mFindModule("Gain1"), nullptr) << "the layout drops the entry with the instance";
    ZtRestoreComponents(model, removal);
    // The entry is looked up again in the same preset, which outlives the removal; just its entry
    // for the instance came and went.
    ASSERT_NE(preset->mFindModule("Gain1"), nullptr);
    std::string back;
    preset->mFindModule("Gain1")->mWrite(back);
    EXPECT_EQ(back, entry);
    EXPECT_NE(preset->mFindModule("Gain2"), nullptr);
}
