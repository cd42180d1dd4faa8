// The layout model: new layouts, layout pins and page size, environment values, tool modes,
// generation refusals, saving only when changed, and the id lists after every operation.
#include "ztapp/model/layout/tests/layouttestutil.h"

using zt::diagram::Point;

namespace {
// Puts itself in g_pModelGenerator for as long as it lives and then restores the pointer it found,
// even when an ASSERT leaves the test early. Two of them must end in the reverse of the order they
// began in. Both generate calls append to one vector, so a test can tell that a refusal came
// before the generator was reached.
struct RecordingGenerator : IModelGenerator {
    RecordingGenerator() : prev(g_pModelGenerator) { g_pModelGenerator = this; }
    ~RecordingGenerator() override { g_pModelGenerator = prev; }
    int GenerateSystemCode(const ZtGenerateRequest& r) override
    {
        requests.push_back(r);
        return result;
    }
    int GenerateSubsystem(const ZtGenerateRequest& r) override
    {
        requests.push_back(r);
        return result;
    }
    IModelGenerator* prev;
    std::vector<ZtGenerateRequest> requests;
    // Handed back by both generate calls. The model takes 0 as success; the generation test sets
    // -99 to see a failure passed on.
    int result = 0;
};
}  // namespace

// Pins stand 72 units apart down the page: input i is at y = 72 + 72 * i, so input 3 is at 288.
// Outputs sit 96 units in from the right edge: 1100 - 96 = 1004.
TEST_F(LayoutTest, NewLayoutPlacesPlatformPins)
{
    ASSERT_TRUE(model.mInitLayout(&svc.frame.document, false));
    EXPECT_EQ(model.GetWidth(), 1100);
    EXPECT_EQ(model.GetHeight(), 850);
    EXPECT_EQ(model.mGetSamplingRateProperty(), 48000);
    const char* inNames[] = {"Analog In L", "Analog In R", "SPDIF In L", "SPDIF In R"};
    ASSERT_EQ(model.mGetInputPinCount(), 4);
    for (int i = 0; i < 4; ++i) {
        CZtBaseIOPort* p = model.mGetInputPin(i);
        EXPECT_EQ(p->GetOrigin(), (Point{72, 72 + 72 * i}));
        EXPECT_EQ(p->mGetName(), "MIn" + std::to_string(i));
        EXPECT_EQ(p->GetLabel(0)->GetText(), inNames[i]);
        EXPECT_TRUE(p->Edit().readOnly);
    }
    ASSERT_EQ(model.mGetOutputPinCount(), 2);
    EXPECT_EQ(model.mGetOutputPin(0)->GetOrigin(), (Point{1004, 72}));
    EXPECT_EQ(model.mGetOutputPin(1)->GetOrigin(), (Point{1004, 144}));
    EXPECT_EQ(model.mGetOutputPin(1)->GetLabel(0)->GetText(), "Analog Out R");
    // Placing the pins is part of making the layout and must not count as a change by the user.
    EXPECT_FALSE(model.mIsModified());
    ExpectListsMatch(model);

    // Twelve inputs reach below the first page.
    CZtModel tall;
    // Input 11 lands at 72 + 72 * 11 = 864, past the 850 of one page, so the height goes up by a
    // whole page to 1700 while the width stays at one.
    sys.mGetInputPinNames().resize(12, "x");
    ASSERT_TRUE(tall.mInitLayout(&svc.frame.document, false));
    EXPECT_EQ(tall.mGetInputPin(11)->GetOrigin(), (Point{72, 864}));
    EXPECT_EQ(tall.GetWidth(), 1100);
    EXPECT_EQ(tall.GetHeight(), 1700);
    ExpectListsMatch(tall);
}

TEST_F(LayoutTest, LayoutSizeMovesOutputPinsAndTheirWires)
{
    ASSERT_TRUE(model.mInitLayout(&svc.frame.document, false));
    CZtBaseSymbol* gain = AddModule("Gain", "Gain1");
    ASSERT_NE(gain, nullptr);
    CZtBaseLink* w = Wire(gain->mGetOutputPort(0), model.mGetOutputPin(0)->mGetPort());
    // The size is given in pages, across and then down. False covers both a size the layout
    // already has, as here, and a count of zero.
    EXPECT_FALSE(model.mSetLayoutSize(1, 1, false));
    EXPECT_FALSE(model.mSetLayoutSize(0, 1, false));
    EXPECT_TRUE(model.mSetLayoutSize(1, 2, true));
    // Only the height grew, so the outputs, which hang on the right edge, keep their x.
    EXPECT_EQ(model.mGetOutputPin(0)->GetOrigin(), (Point{1004, 72}));
    EXPECT_TRUE(model.mSetLayoutSize(2, 2, false));
    EXPECT_EQ(model.GetWidth(), 2200);
    // Two pages are 2200 wide, and the outputs keep their distance of 96 from the edge: 2200 - 96
    // = 2104.
    EXPECT_EQ(model.mGetOutputPin(0)->GetOrigin(), (Point{2104, 72}));
    EXPECT_EQ(model.mGetOutputPin(1)->GetOrigin(), (Point{2104, 144}));
    ASSERT_FALSE(w->GetPoints().empty());
    // The wire ends at the output pin, so its last point has to be the port's new place. A pin
    // moved without rerouting its wire would leave this point at the old x.
    EXPECT_EQ(w->GetPoints().back(), model.mGetOutputPin(0)->mGetPort()->ToModel({0, 0}));

    // An instance past the page's edge widens the layout; fitting never shrinks it.
    gain->MoveTo({2300, 900});
    // An origin at x = 2300 is past the two pages' 2200, so a third is added, giving 3300. The two
    // pages down, 1700, still hold the instance.
    EXPECT_TRUE(model.mFitLayoutSize());
    EXPECT_EQ(model.GetWidth(), 3300);
    EXPECT_EQ(model.GetHeight(), 1700);
    ExpectListsMatch(model);

    // An instance at the far edge of what a layout file holds: the pages stop short of it, and the
    // layout can still be saved.
    const zt::diagram::Rect local = gain->GetLocalBounds();
    // Taking off the local right and bottom puts the instance's far corner, not its origin,
    // exactly on the largest coordinate.
    gain->MoveTo({zt::diagram::kMaxCoordinate - local.right, zt::diagram::kMaxCoordinate - local.bottom});
    EXPECT_TRUE(model.mFitLayoutSize());
    EXPECT_LE(model.GetWidth(), zt::diagram::kMaxCoordinate);
    EXPECT_LE(model.GetHeight(), zt::diagram::kMaxCoordinate);
    // With the upper bound above, this pins the width to the last whole page that fits: one more
    // page of 1100 would pass kMaxCoordinate.
    EXPECT_GT(model.GetWidth(), zt::diagram::kMaxCoordinate - 1100);
    EXPECT_LE(model.mGetOutputPin(1)->GetBounds().right, zt::diagram::kMaxCoordinate);
    EXPECT_FALSE(model.mSetLayoutSize(2000, 2000, false)) << "already as large as a layout holds";
    svc.frame.document.mClearForcedModifiedFlag();
    EXPECT_TRUE(model.mSaveLayout(false, true, zt::SaveAlone));
}

TEST_F(LayoutTest, FewerLayoutPinsTakeTheirWiresAlong)
{
    ASSERT_TRUE(model.mInitLayout(&svc.frame.document, false));
    CZtBaseSymbol* mix = AddModule("Mixer", "Mix1");
    ASSERT_NE(mix, nullptr);
    ASSERT_GE(mix->mGetNumberOfInputs(), 2);
    Wire(model.mGetInputPin(0)->mGetPort(), mix->mGetInputPort(0));
    Wire(model.mGetInputPin(2)->mGetPort(), mix->mGetInputPort(1));
    Wire(mix->mGetOutputPort(0), model.mGetOutputPin(1)->mGetPort());
    // Keeps the id rather than the pin, since shrinking the inputs takes the pin off the layout
    // and a lookup by id can still be made afterwards.
    const int pin2 = model.m_inputPinIds[2];
    ASSERT_EQ(model.m_linkIds.size(), 3u);
    ExpectListsMatch(model);

    // Pins go from the end of the list, here 2 and 3. Pin 2 carries a wire to the mixer, so three
    // wires become two.
    EXPECT_TRUE(model.mSetNumberOfInputPins(2));
    EXPECT_EQ(model.mGetInputPinCount(), 2);
    EXPECT_EQ(model.FindById(pin2), nullptr);
    EXPECT_EQ(model.m_linkIds.size(), 2u);
    // The end at the surviving module must let go as well, or the mixer's port would still count a
    // wire that is gone.
    EXPECT_EQ(mix->mGetInputPort(1)->mGetConnectionCount(), 0);
    ExpectListsMatch(model);

    // Output 1 goes with the mixer's wire to it, which leaves the one from input 0.
    EXPECT_TRUE(model.mSetNumberOfOutputPins(1));
    EXPECT_EQ(model.m_linkIds.size(), 1u);
    ExpectListsMatch(model);

    // Growing again names pins from the platform; relabelling marks the unnamed ones.
    sys.mGetInputPinNames().resize(3);
    // The platform now names three inputs, so of the five pins number 2 gets a name, while 3 and 4
    // start with empty text. Pin 4 stands at 72 + 72 * 4 = 360.
    EXPECT_TRUE(model.mSetNumberOfInputPins(5));
    EXPECT_EQ(model.mGetInputPin(4)->GetOrigin(), (Point{72, 360}));
    EXPECT_EQ(model.mGetInputPin(2)->GetLabel(0)->GetText(), "SPDIF In L");
    EXPECT_EQ(model.mGetInputPin(4)->GetLabel(0)->GetText(), "");
    // Ids are noted before relabelling, to show that the existing labels are changed in place and
    // not replaced by new ones.
    std::vector<int> labelIds;
    for (int i = 0; i < 5; ++i)
        labelIds.push_back(model.mGetInputPin(i)->GetLabel(0)->GetId());
    EXPECT_TRUE(model.mUpdateInputPinLabels());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(model.mGetInputPin(i)->GetLabel(0)->GetId(), labelIds[static_cast<std::size_t>(i)])
            << "a relabelled pin keeps its label's id, so a save after an open writes the same file";
    EXPECT_EQ(model.mGetInputPin(3)->GetLabel(0)->GetText(), "No Label");
    EXPECT_EQ(model.mGetInputPin(4)->GetLabel(0)->GetText(), "No Label");
    EXPECT_EQ(model.mGetInputPin(4)->GetLabel(0)->m_labelPosition, 2);
    ExpectListsMatch(model);
    EXPECT_FALSE(model.mSetNumberOfInputPins(-1));
}

TEST_F(LayoutTest, RemovingComponentsKeepsListsInStep)
{
    ASSERT_TRUE(model.mInitLayout(&svc.frame.document, false));
    CZtBaseSymbol* a = AddModule("Gain", "Gain1");
    CZtBaseSymbol* b = AddModule("Gain", "Gain2", 500);
    CZtBaseLink* w = Wire(a->mGetOutputPort(0), b->mGetInputPort(0));
    ExpectListsMatch(model);
    model.mDeleteLink(w);
    ExpectListsMatch(model);
    Wire(a->mGetOutputPort(0), b->mGetInputPort(0));
    // RemoveChild hands the instance back to its caller. The result is dropped here, so a must not
    // be used after this line. The second wire is still attached at this point, and the lists have
    // to lose it too.
    model.RemoveChild(a);
    ExpectListsMatch(model);
    EXPECT_EQ(model.mGetModuleCount(), 1);
    EXPECT_EQ(model.mGetModuleByName("Gain2"), b);
    EXPECT_EQ(model.mGetModuleByName("Gain1"), nullptr);

    // A pasted instance joins the lists like a new one.
    auto data = zt::diagram::Model::CopyComponents({b});
    // Pasted components come in through AddChild, so that call itself has to keep the id lists;
    // nothing here updates them afterwards.
    for (auto& c : zt::diagram::Model::PasteComponents(data)) model.AddChild(std::move(c));
    EXPECT_EQ(model.mGetModuleCount(), 2);
    ExpectListsMatch(model);

    // A fresh layout keeps nothing of the last one.
    model.m_spareNamesA = {"kept?"};
    model.m_spareValues = {1};
    // Initialises a model already in use: its two modules and the values just put in the spare
    // fields must all go.
    ASSERT_TRUE(model.mInitLayout(&svc.frame.document, false));
    EXPECT_EQ(model.mGetModuleCount(), 0);
    EXPECT_TRUE(model.m_spareNamesA.empty());
    EXPECT_TRUE(model.m_spareValues.empty());
    ExpectListsMatch(model);
}

TEST_F(LayoutTest, AssumedSamplingRateMustBeOffered)
{
    ASSERT_TRUE(model.mInitLayout(&svc.frame.document, false));
    CZtBaseSymbol* g = AddModule("Gain", "Gain1");
    // Offers two rates, so 44100 below is refused and must leave both the property and the assumed
    // rate as they were.
    sys.mGetSampleRates() = {48000, 96000};
    EXPECT_FALSE(model.mApplyAssumedSamplingRate(44100));
    EXPECT_EQ(model.mGetSamplingRateProperty(), 48000);
    // The assumed rate reads 0 until a rate has been accepted.
    EXPECT_EQ(model.mGetAssumedSamplingRate(), 0.0f);
    EXPECT_TRUE(model.mApplyAssumedSamplingRate(96000));
    EXPECT_EQ(model.mGetSamplingRateProperty(), 96000);
    EXPECT_EQ(model.mGetAssumedSamplingRate(), 96000.0f);
    // An accepted rate reaches modules that were on the layout before the change, not just the
    // layout's own property.
    EXPECT_EQ(g->mGetSamplingRate(), 96000.0f);
    // The maximum is passed on to the modules too, and it need not be one of the offered rates:
    // 192000 is not in the list above.
    model.mSetMaxSamplingRate(192000);
    EXPECT_EQ(g->mGetMaxSamplingRate(), 192000.0f);
}

TEST_F(LayoutTest, ToolModesColourAndLockTheLayout)
{
    ASSERT_TRUE(model.mInitLayout(&svc.frame.document, false));
    struct Case { unsigned mode; std::uint32_t background; bool readOnly; };
    // Mode 1 alone leaves the layout editable, on white. Mode 3 has its own light grey, and the
    // other values tried, 7 among them, share the darker grey and lock the layout.
    const Case cases[] = {{1, 0xFFFFFF, false}, {3, 0xE2E2E2, true}, {0, 0x808080, true},
                          {2, 0x808080, true},  {4, 0x808080, true}, {7, 0x808080, true}};
    for (const Case& c : cases) {
        EXPECT_TRUE(model.mSetToolMode(c.mode));
        EXPECT_EQ(model.m_toolMode, static_cast<int>(c.mode));
        EXPECT_EQ(model.GetBackgroundColor(), c.background) << c.mode;
        EXPECT_EQ(model.IsReadOnly(), c.readOnly) << c.mode;
        EXPECT_EQ(svc.host.calls.back().value, static_cast<int>(c.mode));
    }
    // While the host accepts the modes nothing is posted, so the single message found below comes
    // from the refusal.
    EXPECT_TRUE(svc.frame.DrainMessages().empty());
    // When the host refuses a mode, the model answers by posting a message to the frame; the test
    // expects exactly one, with 1 as its wParam.
    svc.host.refuseToolMode = true;
    model.mSetToolMode(3);
    auto posted = svc.frame.DrainMessages();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].msg, ZTM_LEAVE_TUNING);
    EXPECT_EQ(posted[0].wParam, 1u);
    EXPECT_EQ(posted[0].lParam, 0);
}

TEST_F(LayoutTest, GenerationRefusesDisabledModulesAndLooseWires)
{
    RecordingGenerator gen;
    ASSERT_TRUE(model.mInitLayout(&svc.frame.document, false));
    CZtBaseSymbol* a = AddModule("Gain", "Gain1");
    a->mSetEnabled(false);
    EXPECT_FALSE(model.mGenerateCode());
    ASSERT_EQ(svc.boxes.shown.size(), 1u);
    // rfind with position 0 can match only at the start, so this tests the beginning of the text
    // and leaves the rest open.
    EXPECT_EQ(svc.boxes.shown[0].text.rfind("One or more modules in the layout are disabled", 0), 0u);
    EXPECT_TRUE(gen.requests.empty());

    a->mSetEnabled(true);
    // Connected at its source end alone, which makes it the loose wire the next call has to ask
    // about.
    auto loose = std::make_unique<CZtBaseLink>();
    loose->mCreate(0);
    CZtBaseLink* l = model.Add(std::move(loose));
    l->ConnectEnd(zt::diagram::LinkEnd::source, a->mGetOutputPort(0));
    // Cancelling refuses the generation and leaves the loose wire on the layout.
    svc.boxes.answers = {IDCANCEL};
    EXPECT_FALSE(model.mGenerateCode());
    EXPECT_EQ(svc.boxes.shown.back().text,
              "Invalid Layout: All wires must be connected at both ends\nRemove unconnected wires?");
    EXPECT_EQ(model.m_linkIds.size(), 1u);
    EXPECT_TRUE(gen.requests.empty());

    // Adds a wire connected at both ends, making two. OK then removes just the loose one, so a
    // count of one below shows that the good wire stayed.
    Wire(model.mGetInputPin(0)->mGetPort(), a->mGetInputPort(0));
    svc.boxes.answers = {IDOK};
    EXPECT_TRUE(model.mGenerateCode());
    EXPECT_EQ(model.m_linkIds.size(), 1u);
    ExpectListsMatch(model);
    ASSERT_EQ(gen.requests.size(), 1u);
    const ZtGenerateRequest& r = gen.requests[0];
    EXPECT_EQ(r.instances, std::vector<CZtBaseSymbol*>{a});
    EXPECT_EQ(r.inputPins.size(), 4u);
    EXPECT_EQ(r.outputPins.size(), 2u);
    EXPECT_EQ(r.layoutName, "Layout1");
    // The output goes to a folder beside the platform file, and the path keeps its closing slash.
    EXPECT_EQ(r.outputFolder, (std::filesystem::path(sys.mGetPlatformFile()).parent_path() / "ZTGenerated/").string());
    // A nonzero result makes the call answer false, though the request did reach the generator and
    // was recorded.
    gen.result = -99;
    EXPECT_FALSE(model.mGenerateSubsystem("Sub"));
    EXPECT_EQ(gen.requests.back().subsystemName, "Sub");

    // A count of ticks per hop the generated code cannot run with, as an older system file may hold.
    gen.result = 0;
    sys.mSetTicksPerHop(0);
    EXPECT_FALSE(model.mGenerateCode());
    // The two are the successful system code and the failed subsystem, so this third call stopped
    // before the generator.
    EXPECT_EQ(gen.requests.size(), 2u) << "nothing generated";
    EXPECT_NE(svc.output.Text().find("Ticks per Hop is 0"), std::string::npos) << svc.output.Text();
}

TEST_F(LayoutTest, SaveOnlyWhenChanged)
{
    ASSERT_TRUE(model.mInitLayout(&svc.frame.document, false));
    const std::string file = tmp.path + "/Demo.ztl";
    svc.frame.document.mClearForcedModifiedFlag();
    // True does not mean that a file was written: with nothing changed the save succeeds and
    // leaves the disk alone.
    EXPECT_TRUE(model.mSaveLayout(true, true, zt::SaveAlone));
    EXPECT_FALSE(std::filesystem::exists(file));
    AddModule("Gain", "Gain1");
    EXPECT_TRUE(model.mIsModified());
    EXPECT_TRUE(model.mSaveLayout(true, true, zt::SaveAlone));
    EXPECT_TRUE(std::filesystem::exists(file));
    // A successful save clears the modified flag, so a later save has nothing to write until the
    // next change.
    EXPECT_FALSE(model.mIsModified());

    // A system name that is no plain file name never becomes a path.
    sys.mSetSystemName("../escape");
    EXPECT_FALSE(model.mSaveLayout(false, true, zt::SaveAlone));
    EXPECT_FALSE(std::filesystem::exists(tmp.path + "/../escape.ztl"));
}

namespace {
// Presets as plain names; a save writes "<name>.txt" unless the name is in `failing`.
struct FakePresetLink : IModelPresetLink {
    FakePresetLink() : prev(g_pModelPresetLink) { g_pModelPresetLink = this; }
    ~FakePresetLink() override { g_pModelPresetLink = prev; }
    // The CPresetMgr pointers here really point to std::string. This cast holds only for pointers
    // that came from Make; a real CPresetMgr must not reach this link.
    static std::string& Name(CPresetMgr* p) { return *reinterpret_cast<std::string*>(p); }
    CPresetMgr* Make(const std::string& name) { return reinterpret_cast<CPresetMgr*>(new std::string(name)); }
    CPresetMgr* mLoadPreset(CZtModel*, const std::string& name, const std::string&, std::string*) override
    {
        // A null pointer is how the link reports a preset that could not be read.
        return name == unreadable ? nullptr : Make(name);
    }
    std::string mSavePreset(CPresetMgr* p, const std::string& folder, const std::string&, zt::SaveGroup*) override
    {
        // An empty path tells the model that the write failed.
        if (Name(p) == failing) return "";
        // The name is appended straight to the folder, so the folder has to end in a slash, as the
        // new form does and the old form does not.
        const std::string path = folder + Name(p) + ".txt";
        zt::archive::CArchive::WriteFileBytes(path, {'x'});
        return path;
    }
    std::string mGetPresetName(const CPresetMgr* p) override { return *reinterpret_cast<const std::string*>(p); }
    void mRemoveModule(CPresetMgr*, const std::string& instance) override { removed.push_back(instance); }
    CPresetMgr* mCapturePreset(CZtModel*, const std::string& name, bool, bool,
                               const std::vector<CZtBaseSymbol*>& instances) override
    {
        captured = instances.size();
        return Make(name);
    }
    // Deleted as the std::string that Make allocated; deleting through the CPresetMgr type would
    // be undefined.
    void mDeletePreset(CPresetMgr* p) override { delete reinterpret_cast<std::string*>(p); }
    IModelPresetLink* prev;
    std::string failing;
    std::string unreadable;   // a preset file whose load fails
    std::vector<std::string> removed;
    std::size_t captured = 0;
};
}  // namespace

TEST_F(LayoutTest, PresetFilesFollowTheLayout)
{
    // The model outlives this local link, so its presets must be freed before the test ends. The
    // last mInitLayout does that here.
    FakePresetLink link;
    ASSERT_TRUE(model.mInitLayout(&svc.frame.document, false));
    std::string newFolder, oldFolder;
    model.mGetPresetFolder(newFolder, true);
    model.mGetPresetFolder(oldFolder, false);
    EXPECT_EQ(newFolder, tmp.path + "/Demo.presets/");
    EXPECT_EQ(oldFolder, tmp.path + "/presets/Demo/Layout1");
    EXPECT_TRUE(model.mLoadPresets());   // none yet
    EXPECT_TRUE(model.m_presets.empty());

    // Old-form files are read when the new folder has none, and replaced by new-form files on save.
    std::filesystem::create_directories(oldFolder);
    zt::archive::CArchive::WriteFileBytes(oldFolder + "/Loud.v1.txt", {'x'});
    ASSERT_TRUE(model.mLoadPresets());
    ASSERT_EQ(model.m_presets.size(), 1u);
    // Just the closing ".txt" is cut off; the dot inside the name belongs to the preset.
    EXPECT_EQ(FakePresetLink::Name(model.m_presets[0]), "Loud.v1");
    // A preset file no preset wrote goes from both folders; nothing else in them is touched.
    std::filesystem::create_directories(newFolder + "sub.txt");
    zt::archive::CArchive::WriteFileBytes(newFolder + "Stale.txt", {'x'});
    zt::archive::CArchive::WriteFileBytes(newFolder + "notes.md", {'x'});
    zt::archive::CArchive::WriteFileBytes(oldFolder + "/other.dat", {'x'});
    EXPECT_TRUE(model.mSavePresets(zt::SaveAlone));
    EXPECT_TRUE(std::filesystem::exists(newFolder + "Loud.v1.txt"));
    EXPECT_FALSE(std::filesystem::exists(oldFolder + "/Loud.v1.txt"));
    EXPECT_FALSE(std::filesystem::exists(newFolder + "Stale.txt"));
    // The name ends like a preset file's, but it is a folder, so the clearing of stale files
    // passes over it.
    EXPECT_TRUE(std::filesystem::is_directory(newFolder + "sub.txt"));
    EXPECT_TRUE(std::filesystem::exists(newFolder + "notes.md"));
    EXPECT_TRUE(std::filesystem::exists(oldFolder + "/other.dat"));

    // A preset that cannot be written keeps its old file, and nothing else is removed.
    zt::archive::CArchive::WriteFileBytes(newFolder + "Quiet.txt", {'x'});
    // From here the model owns the string and frees it through mDeletePreset. Its file is already
    // on disk, so a failed write must not make that file look stale.
    model.m_presets.push_back(link.Make("Quiet"));
    link.failing = "Quiet";
    EXPECT_FALSE(model.mSavePresets(zt::SaveAlone));
    EXPECT_TRUE(std::filesystem::exists(newFolder + "Quiet.txt"));
    // The save of the layout that holds it does not answer success, and the layout stays modified.
    svc.frame.document.mClearForcedModifiedFlag();   // the open's hold on the flag has ended
    model.SetModifiedFlag(true);
    EXPECT_FALSE(model.mSaveLayout(false, false, zt::SaveAlone));
    EXPECT_TRUE(model.mIsModified());
    link.failing.clear();
    EXPECT_TRUE(model.mSaveLayout(false, false, zt::SaveAlone));
    EXPECT_FALSE(model.mIsModified());

    // Removing an instance drops it from every preset; a fresh layout has no presets.
    AddModule("Gain", "Gain1");
    model.RemoveChild(model.mGetModule(0));
    // Two presets are loaded, Loud.v1 and Quiet, and the link is called once for each, hence the
    // same name twice.
    EXPECT_EQ(link.removed, (std::vector<std::string>{"Gain1", "Gain1"}));
    ASSERT_TRUE(model.mInitLayout(&svc.frame.document, false));
    EXPECT_TRUE(model.m_presets.empty());
}

TEST_F(LayoutTest, PresetFileThatFailedToLoadSurvivesTheNextSave)
{
    FakePresetLink link;
    ASSERT_TRUE(model.mInitLayout(&svc.frame.document, false));
    std::string folder;
    model.mGetPresetFolder(folder, true);
    std::filesystem::create_directories(folder);
    zt::archive::CArchive::WriteFileBytes(folder + "Good.txt", {'x'});
    zt::archive::CArchive::WriteFileBytes(folder + "Broken.txt", {'x'});
    link.unreadable = "Broken";
    // One unreadable file does not fail the whole load; it is left out of m_presets, so the save
    // that follows has no preset of that name.
    ASSERT_TRUE(model.mLoadPresets());
    ASSERT_EQ(model.m_presets.size(), 1u);
    EXPECT_TRUE(model.mSavePresets(zt::SaveAlone));
    // The user's file the program could not read is not a stale preset.
    EXPECT_TRUE(std::filesystem::exists(folder + "Broken.txt"));
    EXPECT_TRUE(std::filesystem::exists(folder + "Good.txt"));
    model.mDeleteAllPresets();   // while the link that frees them is there
}

TEST_F(LayoutTest, CapturePresetReplacesSameName)
{
    FakePresetLink link;
    ASSERT_TRUE(model.mInitLayout(&svc.frame.document, false));
    CZtBaseSymbol* g = AddModule("Gain", "Gain1");
    model.m_presets.push_back(link.Make("Live"));
    // The id 9999 belongs to no instance on the layout and is dropped, so one instance reaches the
    // link and not two.
    svc.frame.capturePresetAnswers.push_back({true, "Live", true, false, {g->GetId(), 9999}});
    EXPECT_TRUE(model.mCapturePreset());
    EXPECT_EQ(model.m_presets.size(), 1u);
    EXPECT_EQ(link.captured, 1u);
    // Preset names are one name whatever their case.
    svc.frame.capturePresetAnswers.push_back({true, "LIVE", true, false, {g->GetId()}});
    EXPECT_TRUE(model.mCapturePreset());
    EXPECT_EQ(model.m_presets.size(), 1u);
    svc.frame.capturePresetAnswers.push_back({});
    EXPECT_FALSE(model.mCapturePreset());
    model.mDeleteAllPresets();   // while the link that frees them is there
}

namespace {
struct FakeInspectorLink : IModelInspectorLink {
    FakeInspectorLink() : prev(g_pModelInspectorLink) { g_pModelInspectorLink = this; }
    ~FakeInspectorLink() override { g_pModelInspectorLink = prev; }
    void mShowInspector(CZtBaseSymbol*, bool) override {}
    std::string mGetInspectorState(CZtBaseSymbol* s) override { return s->mGetInstanceName() + ",1,10,20"; }
    // Field 0 is the instance name. Fields 1 to 3 are read without a check of the size, so the
    // model must filter out shorter entries before it calls this.
    void mApplyInspectorState(CZtBaseSymbol* s, const std::vector<std::string>& f) override
    {
        applied.push_back(s->mGetInstanceName() + ":" + f[1] + f[2] + f[3]);
    }
    void mUpdateInspector(CZtBaseSymbol*, unsigned) override {}
    void mLoadCustomInspector(CZtBaseSymbol*) override {}
    IModelInspectorLink* prev;
    std::vector<std::string> applied;
};
}  // namespace

TEST_F(LayoutTest, InspectorLayoutRoundTrips)
{
    FakeInspectorLink link;
    ASSERT_TRUE(model.mInitLayout(&svc.frame.document, false));
    AddModule("Gain", "Gain1");
    AddModule("Gain", "Gain2", 500);
    const std::string text = model.mGetInspectorLayout();
    // Each instance's state is quoted whole, since it has commas of its own, and the states follow
    // the order in which the modules were added.
    EXPECT_EQ(text, "\"Gain1,1,10,20\",\"Gain2,1,10,20\"");
    // Appends an entry for an instance that does not exist and one with three fields instead of
    // four. Neither may reach the link.
    model.mApplyInspectorLayout(text + ",\"Nobody,1,2,3\",\"Gain1,1,2\"");
    // The fake joins the three fields without separators, so 1, 10 and 20 read as 11020.
    EXPECT_EQ(link.applied, (std::vector<std::string>{"Gain1:11020", "Gain2:11020"}));
}
