// Inspector hosting: custom inspector plug-ins created by ID from the plug-in folder (the test plug-in
// fails at each step on request), the notifications they get in order, the standard panel's
// placement, and the cascade and clamping rules.
#include <dlfcn.h>

#include <map>
#include <set>

#include "ztapp/model/layout/tests/layouttestutil.h"

#include "ztapp/model/layout/custominspector.h"
#include "ztapp/model/layout/inspectorhost.h"
#include "ztapp/model/layout/tests/inspectoreventsstub.h"

namespace {

std::vector<int> Edges(const ZtRect& r) { return {r.left, r.top, r.right, r.bottom}; }
bool Covers(const ZtRect& a, const ZtRect& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

const std::string kPluginDir = ZT_TEST_INSPECTOR_DIR;
const char* kId = "Zenthra.TestInspector";

// The sink the automation server would give; the plug-in only needs it to exist.
class NullSink final : public InspectorEventsStub {
public:
    HRESULT InspectorPosChanged(const char*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                std::uint32_t) override
    {
        return S_OK;
    }
};

NullSink g_sink;
bool g_haveSink = true;
std::vector<std::string> g_traces;

class InspectorHostTest : public LayoutTest {
protected:
    void SetUp() override
    {
        LayoutTest::SetUp();
        ZtInstallInspectorHost();
        ZtSetCustomInspectorFolder(kPluginDir);
        g_haveSink = true;
        g_pfnInspectorSinkFor = [](CZtBaseSymbol*) -> ICustomInspectorEvents* { return g_haveSink ? &g_sink : nullptr; };
        m_prevTrace = g_pfnInstanceTrace;
        g_traces.clear();
        g_pfnInstanceTrace = [](const char* t) { g_traces.push_back(t); };
        m_plugin = dlopen((kPluginDir + "/" + kId + ".so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_plugin, nullptr) << dlerror();
        failAt = reinterpret_cast<void (*)(int)>(dlsym(m_plugin, "ZtTestInspectorFailAt"));
        log = reinterpret_cast<std::vector<std::string>* (*)()>(dlsym(m_plugin, "ZtTestInspectorLog"))();
        failAt(0);
        log->clear();
    }
    void TearDown() override
    {
        for (int i = 0; i < model.mGetModuleCount(); ++i) model.mGetModule(i)->mUnloadCustomInspector();
        failAt(0);
        g_pfnInstanceTrace = m_prevTrace;
        g_pfnInspectorSinkFor = nullptr;
        ZtSetCustomInspectorFolder("");
        ZtUninstallInspectorHost();
        dlclose(m_plugin);
        LayoutTest::TearDown();
    }
    CZtBaseSymbol* AddInspected(const std::string& module, const std::string& name, const std::string& id = kId)
    {
        CZtBaseSymbol* s = AddModule(module, name);
        s->m_inspectorProgId = id;
        s->m_inspectorInterfaceId = kCustomInspectorIID;
        return s;
    }
    // A Gain with its custom inspector loaded, whose window is width x height wherever it is shown.
    CZtBaseSymbol* LoadedCustom(int width, int height)
    {
        svc.frame.customWindowSize = {0, 0, width, height};
        CZtBaseSymbol* s = AddInspected("Gain", "G2");
        s->mLoadCustomInspector();
        EXPECT_TRUE(s->m_customInspectorLoaded);
        return s;
    }
    // A custom inspector has a window of its own size: asked to show below its module, its window is
    // placed as it is shown, once, at a free place when that one is taken (a window the frame finds on
    // show only afterwards is moved there), and stays where it went when other inspectors open.
    void CheckPlacedOnceAndStaysThere(bool asShown)
    {
        svc.frame.placesShownToolWindow = asShown;
        CZtBaseSymbol* custom = LoadedCustom(420, 260);
        const zt::diagram::Rect b = custom->GetModelBounds();
        // A decoder panel stands right below the module.
        const ZtRect panel{b.left - 50, b.bottom, b.left + 250, b.bottom + 200};
        svc.frame.keepClear = {panel};
        TakeLog();
        custom->OnShowProperties();
        const ZtRect placed = Placed(custom);
        const std::string at = std::to_string(placed.left) + "," + std::to_string(placed.top);
        const std::string below = std::to_string(b.left) + "," + std::to_string(b.bottom);
        // Asked below its module, placed clear of the panel there, then shown there as the one asked for.
        std::vector<std::string> shown{"ShowInspector(" + below + ",100,100,5,0)"};
        if (!asShown)
            shown.push_back("ShowInspector(" + at + ",100,100,5,0)");
        shown.push_back("ShowInspector(" + at + ",100,100,5,1)");
        EXPECT_EQ(TakeLog(), shown);
        EXPECT_EQ(std::count(svc.frame.log.begin(), svc.frame.log.end(), "PlaceToolWindow(" + at + ")"),
                  asShown ? 1 : 0);
        for (const ZtRect& o : {panel, ZtRect{b.left, b.top, b.right, b.bottom}})
            EXPECT_FALSE(Covers(placed, o)) << placed.left << "," << placed.top;
        // Another panel opens: the custom inspector is shown where it is.
        AddModule("Gain", "G3", 700, 400)->OnShowProperties();
        EXPECT_EQ(TakeLog(), (std::vector<std::string>{"ShowInspector(" + at + ",100,100,5,0)"}));
    }
    ZtRect Placed(const CZtBaseSymbol* s) const
    {
        const ZtRect size = svc.frame.customWindowSize;
        return {s->m_inspectorX, s->m_inspectorY, s->m_inspectorX + size.Width(), s->m_inspectorY + size.Height()};
    }
    std::vector<std::string> TakeLog()
    {
        std::vector<std::string> out;
        out.swap(*log);
        return out;
    }

    void (*failAt)(int) = nullptr;
    std::vector<std::string>* log = nullptr;

private:
    void* m_plugin = nullptr;
    void (*m_prevTrace)(const char*) = nullptr;
};

TEST_F(InspectorHostTest, EveryCreationStepCanFailAndLeavesTheStandardPanel)
{
    struct Case {
        const char* id;
        const char* iid;
        int failStep;
        bool sink;
        std::string box;   // "" none
        bool created;      // the component was made (and must be released again)
    } cases[] = {
        {kId, kCustomInspectorIID, 1, true, "Unable to launch custom inspector (progID:'Zenthra.TestInspector')", false},
        {kId, kCustomInspectorIID, 6, true, "Unable to launch custom inspector (progID:'Zenthra.TestInspector')", false},
        {kId, "{00000000-0000-0000-0000-000000000000}", 0, true,
         "Unable to launch custom inspector (progID:'Zenthra.TestInspector')", false},
        {"Missing.Inspector", kCustomInspectorIID, 0, true,
         "Unable to launch custom inspector (progID:'Missing.Inspector')", false},
        // An ID is never a path, even one that leads to the plug-in.
        {"../inspectors/Zenthra.TestInspector", kCustomInspectorIID, 0, true,
         "Unable to launch custom inspector (progID:'../inspectors/Zenthra.TestInspector')", false},
        {kId, kCustomInspectorIID, 2, true, "CZtBaseSymbol::_mInitCustomInspector:QueryInterface failed", true},
        {kId, kCustomInspectorIID, 3, true, "CZtBaseSymbol::_mInitCustomInspector:FindConnectionPoint failed", true},
        {kId, kCustomInspectorIID, 0, false, "CZtBaseSymbol::_mInitCustomInspector:GetInterface failed", true},
        {kId, kCustomInspectorIID, 4, true, "CZtBaseSymbol::_mInitCustomInspector:Advise failed", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        CZtBaseSymbol* s = AddModule("Gain", "G" + std::to_string(n++));
        s->m_inspectorProgId = c.id;
        s->m_inspectorInterfaceId = c.iid;
        failAt(c.failStep);
        g_haveSink = c.sink;
        svc.boxes.shown.clear();
        log->clear();
        EXPECT_EQ(s->mLoadCustomInspector(), 0);
        ASSERT_EQ(svc.boxes.shown.size(), 1u);
        EXPECT_EQ(svc.boxes.shown[0].text, c.box);
        EXPECT_FALSE(s->m_customInspectorLoaded);
        EXPECT_EQ(s->mGetCustomInspector(), nullptr);
        std::vector<std::string> calls = TakeLog();
        if (c.created) {
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ(calls.back(), "Release");
            EXPECT_EQ(std::count(calls.begin(), calls.end(), "OnInitialize(" + s->mGetInstanceName() + ",4660)"), 0);
        } else if (std::string(c.id) != kId) {
            EXPECT_TRUE(calls.empty());   // the plug-in was never asked
        }
        EXPECT_EQ(svc.frame.log.back(), "BringMainFrameToTop");
    }
}

TEST_F(InspectorHostTest, FailedInitialisationKeepsTheComponentWithATrace)
{
    CZtBaseSymbol* s = AddInspected("Gain", "G1");
    failAt(5);
    s->mLoadCustomInspector();
    EXPECT_TRUE(s->m_customInspectorLoaded);
    EXPECT_TRUE(svc.boxes.shown.empty());
    EXPECT_EQ(g_traces, std::vector<std::string>{"Error:CZtBaseSymbol::mLoadCustomInspector:OnInitialize()\n"});
}

TEST_F(InspectorHostTest, NotificationsInOrderWithTheirArgumentsThenRelease)
{
    CZtBaseSymbol* g = AddInspected("Gain", "G1");
    CZtBaseSymbol* mix = AddInspected("Mixer", "Mix");
    CZtBaseSymbol* plain = AddModule("Gain", "G2");
    g->mLoadCustomInspector();
    mix->mLoadCustomInspector();
    ASSERT_TRUE(g->m_customInspectorLoaded);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"Create(Zenthra.TestInspector)", "QueryConnectionPointContainer",
                                                   "FindConnectionPoint", "Advise", "Container.Release",
                                                   "OnInitialize(G1,4660)", "Create(Zenthra.TestInspector)",
                                                   "QueryConnectionPointContainer", "FindConnectionPoint", "Advise",
                                                   "Container.Release", "OnInitialize(Mix,4660)"}));
    CModuleVariable* gain = g->mFindVariable("top.gain");
    CModuleVariable* gains = mix->mFindVariable("top.gains");
    ASSERT_TRUE(gain && gains);

    g->mShowInspector(true, true);   // not open: nothing
    g->m_inspectorVisible = true;
    g->mShowInspector(true, true);   // no stored place: just below the module, and kept there
    const zt::diagram::Rect gb = g->GetModelBounds();
    EXPECT_EQ(std::make_pair(g->m_inspectorX, g->m_inspectorY), std::make_pair(gb.left, gb.bottom));
    g->mShowInspector(false, false);
    g->m_inspectorX = 40, g->m_inspectorY = 60;
    g->mShowInspector(true, false);
    g->mSetModuleStatus(2, true, false);
    g->mUpdateInspector(3);
    EXPECT_TRUE(g->mSetFloatValue(gain, 2.0, true, false));
    EXPECT_TRUE(g->mSetFloatValue(gain, 3.0, true, true));   // quiet
    EXPECT_TRUE(mix->mSetFloatArrayElement(gains, 0.25, 1, true, false));
    g->VariableRangeDidChange(gain, 0, 2);
    EXPECT_EQ(g->mSynchWithCustomInspector(), S_OK);
    EXPECT_EQ(plain->mSynchWithCustomInspector(), E_FAIL);
    g->mSetApplyingPreset(true);
    g->mSetApplyingPreset(false);
    g->mUnloadCustomInspector();
    EXPECT_FALSE(g->m_customInspectorLoaded);
    const std::string below = std::to_string(gb.left) + "," + std::to_string(gb.bottom);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{
                             "ShowInspector(" + below + ",100,100,5,1)", "ShowInspector(" + below + ",100,100,0,0)",
                             "ShowInspector(40,60,100,100,5,0)", "ModuleStatusDidChange(2)", "ToolModeDidChange(3)",
                             "VariableValueDidChange(top.gain,0,0,0)", "VariableValueDidChange(top.gains,1,1,2)",
                             "VariableRangeDidChange(top.gain,0,2)", "Synchronize(1)", "SetApplyingPreset(1)",
                             "SetApplyingPreset(0)", "OnUninitialize", "Unadvise(7)", "Point.Release", "Release"}));
    EXPECT_EQ(gain->m_floatValue, 3.0);

    // Failing notifications (S_FALSE included) leave traces only.
    failAt(7);
    mix->mUpdateInspector(1);
    EXPECT_EQ(mix->mSynchWithCustomInspector(), S_FALSE);
    EXPECT_EQ(g_traces, (std::vector<std::string>{
                            "Error:CZtBaseSymbol::mUpdateInspector:ToolModeDidChange() returned error(1)\n",
                            "Error:CZtBaseSymbol::mSynchWithCustomInspector:Synchronize() returned error(1)\n"}));
}

TEST_F(InspectorHostTest, ACustomInspectorIsPlacedAsItIsShownOnceAndStaysThere)
{
    CheckPlacedOnceAndStaysThere(true);
}

TEST_F(InspectorHostTest, ACustomInspectorFoundOnShowIsMovedOnceAndStaysThere)
{
    CheckPlacedOnceAndStaysThere(false);
}

// Once shown with its own size, a custom inspector goes through the placement of the panels: inside the
// layout view, never over the Output window below it, though the screen has room there.
TEST_F(InspectorHostTest, ACustomInspectorOpensInsideTheLayoutView)
{
    CZtBaseSymbol* custom = LoadedCustom(404, 355);
    const zt::diagram::Rect b = custom->GetModelBounds();
    const ZtRect module{b.left, b.top, b.right, b.bottom};
    svc.frame.layoutView = {100, 0, 1200, b.bottom + 300};
    const ZtRect output{0, b.bottom + 300, 1600, 1000};
    svc.frame.controls = {output};
    custom->OnShowProperties();
    const ZtRect placed = Placed(custom);
    const ZtRect& view = svc.frame.layoutView;
    EXPECT_TRUE(placed.left >= view.left && placed.top >= view.top && placed.right <= view.right &&
                placed.bottom <= view.bottom)
        << placed.left << "," << placed.top;
    for (const ZtRect& o : {output, module})
        EXPECT_FALSE(Covers(placed, o)) << placed.left << "," << placed.top;
    EXPECT_EQ(placed.left, module.right) << "beside its module";
}

TEST(InspectorPlacement, PanelsAreKeptInsideTheWorkArea)
{
    const ZtRect work{0, 0, 1000, 800};
    struct Case {
        ZtRect in, out;
    } cases[] = {
        {{100, 100, 300, 400}, {100, 100, 300, 400}},    // inside: unchanged
        {{900, 700, 1100, 900}, {799, 599, 999, 799}},   // beyond right and bottom: one unit inside
        {{-50, -20, 150, 180}, {0, 0, 200, 200}},        // beyond left and top
        {{-100, 10, 1200, 200}, {0, 10, 999, 200}},      // wider than the area: right edge cut
    };
    for (const Case& c : cases) {
        ZtRect r = ZtClampPanelRect(c.in, work);
        EXPECT_EQ(std::vector<int>({r.left, r.top, r.right, r.bottom}),
                  std::vector<int>({c.out.left, c.out.top, c.out.right, c.out.bottom}));
    }
}

TEST_F(InspectorHostTest, DoubleClickShowsThePanelWithoutModifyingTheLayout)
{
    CZtBaseSymbol* s = AddModule("Gain", "G1", 100, 100);
    svc.frame.document.mClearForcedModifiedFlag();
    svc.frame.document.SetModifiedFlag(false);
    EXPECT_EQ(s->OnShowProperties(), 1);
    EXPECT_TRUE(svc.frame.inspectorsShown);
    EXPECT_TRUE(s->m_inspectorVisible);
    ASSERT_EQ(svc.frame.panels.count(s), 1u);
    EXPECT_TRUE(svc.frame.panels[s].shown);
    EXPECT_FALSE(model.mIsModified());
    model.SetModifiedFlag(true);   // held at the remembered value
    EXPECT_FALSE(model.mIsModified());

    // A stored place partly outside the work area is moved back in; the state names it.
    s->mSetInspectorPos(1500, 900);
    s->mShowInspector(true, false);
    const ZtRect& r = svc.frame.panels[s].rect;
    EXPECT_EQ(std::vector<int>({r.left, r.top, r.right, r.bottom}), std::vector<int>({1399, 699, 1599, 999}));
    EXPECT_EQ(s->mGetInspectorState(), "G1,1,1500,900");
    s->mApplyInspectorState({"G1", "0", "40", "50"});
    EXPECT_FALSE(svc.frame.panels[s].shown);
    EXPECT_EQ(s->m_inspectorX, 40);
    s->mDestroyInspectorWindow();
    EXPECT_EQ(svc.frame.panels.count(s), 0u);
    EXPECT_EQ(s->mGetInspectorState(), "G1,0,40,50");
}



// Where a new panel opens, for a module and the panels already open on a screen of 1600 x 1000 with the
// palette at its left (the layout view unknown: the screen is the room there is).
TEST(PanelPlacement, ANewPanelGoesBelowItsModuleClearOfEverythingOpen)
{
    struct Case {
        const char* what;
        ZtRect module;
        std::vector<ZtRect> panels, modules;
        ZtRect placed;
        ZtRect view = {};
        ZtRect work = {0, 0, 1600, 1000};
        ZtRect window = {};
        std::vector<ZtRect> outputs = {}, open = {};   // Output window, status bar; modules with open panels
    };
    // The view filled with modules but for the place of this one, the Output window below it.
    const ZtRect view{270, 60, 1600, 700}, output{0, 700, 1600, 1000};
    const std::vector<ZtRect> filled{{270, 260, 1600, 700}, {480, 60, 1600, 260}, {270, 60, 400, 260}};
    const Case cases[] = {
        {"nothing in the way: just below the module", {400, 200, 480, 260}, {}, {}, {400, 260, 600, 560}},
        {"a module near the palette: below it, right of the palette", {250, 200, 330, 260}, {}, {},
         {270, 260, 470, 560}},
        {"the place below is taken: beside that panel, still below", {400, 200, 480, 260},
         {{380, 250, 580, 550}}, {}, {580, 260, 780, 560}},
        {"touching a panel's edge is not covering it", {400, 200, 480, 260}, {{400, 560, 600, 860}}, {},
         {400, 260, 600, 560}},
        {"a row of panels below: under them", {400, 200, 480, 260}, {{270, 250, 1600, 550}}, {},
         {400, 550, 600, 850}},
        // A panel's right and bottom edges stay one unit inside the work area's, as the panels are sized.
        {"no room below the module: beside it, not over it", {900, 800, 980, 860}, {}, {}, {980, 699, 1180, 999}},
        {"no room below and a panel to the right: to the left", {900, 800, 980, 860}, {{980, 500, 1600, 1000}}, {},
         {700, 699, 900, 999}},
        {"at the right edge: moved left along the row below", {1500, 200, 1580, 260}, {}, {}, {1399, 260, 1599, 560}},
        {"another module below: beside its own, leaving the other free", {400, 200, 480, 260}, {},
         {{450, 400, 530, 460}}, {480, 100, 680, 400}},
        {"a row of modules below: beside its own rather than under them", {400, 200, 480, 260}, {},
         {{270, 500, 1600, 540}}, {480, 200, 680, 500}},
        {"other modules all around: over the fewest of them", {400, 200, 480, 260}, {},
         {{270, 300, 1600, 1000}, {480, 0, 1600, 300}, {270, 0, 400, 200}}, {280, 260, 480, 560}},
        {"the screen full of panels: over one, just below its title bar, never over the module or the palette",
         {400, 200, 480, 260}, {{270, 0, 1600, 200}, {480, 200, 1600, 1000}, {270, 260, 480, 1000}}, {},
         {480, 220, 680, 520}},
        {"every place in the view hides a title bar: moved down below the one it would hide, out of the view",
         {400, 200, 480, 260},
         {{270, 0, 1600, 200}, {480, 200, 1600, 1000}, {270, 260, 480, 1000}, {480, 480, 1600, 1000}}, {},
         {280, 280, 480, 580}, {270, 0, 1600, 500}},
        {"nowhere on the screen leaves every title bar in sight: the nearest that hides the fewest",
         {400, 200, 480, 260},
         {{270, 0, 1600, 200}, {480, 200, 1600, 1000}, {270, 260, 480, 1000}, {480, 480, 1600, 1000}}, {},
         {480, 180, 680, 480}, {270, 0, 1600, 500}, {270, 0, 1600, 500}},
        {"larger than the screen: below the module, inside as far as it goes", {400, 200, 480, 260}, {}, {},
         {0, 260, 1700, 560}},
        {"inside the layout view: beside the module where the view ends below it", {400, 600, 480, 660}, {}, {},
         {480, 460, 680, 760}, {270, 60, 1600, 760}},
        {"a module partly scrolled out of the view: below it, inside the view", {230, 200, 310, 260}, {}, {},
         {300, 260, 500, 560}, {300, 60, 1600, 760}},
        {"the view smaller than the panel: just below the module, out of the view", {400, 200, 480, 260}, {}, {},
         {400, 260, 600, 560}, {300, 60, 450, 300}},
        {"wider than the view: just below the module, out of the view", {400, 200, 480, 260}, {}, {},
         {400, 260, 1200, 560}, {300, 60, 1000, 700}},
        {"wider than the view, the main window ending sooner: past the main window rather than over the palette",
         {400, 200, 480, 260}, {}, {}, {400, 260, 1300, 560}, {300, 60, 1000, 700}, {0, 0, 1600, 1000},
         {0, 0, 1024, 768}},
        {"no place in the view leaves every other module in reach: over the Output window",
         {400, 200, 480, 210}, {}, filled, {400, 700, 600, 900}, view, {0, 0, 1600, 1000}, {}, {output}},
        {"the modules in the way have their panels open: over the fewest of them, in the view", {400, 200, 480, 210},
         {}, {}, {480, 60, 680, 260}, view, {0, 0, 1600, 1000}, {}, {output}, filled},
    };
    for (const Case& c : cases) {
        const ZtPanelSurroundings around{c.work,   c.view, {{0, 60, 270, 1000}}, c.panels, c.modules, 20,
                                         c.window, c.outputs, c.open};
        const int w = c.placed.Width(), h = c.placed.Height();
        EXPECT_EQ(Edges(ZtPlaceNewPanel(c.module, w, h, around)), Edges(c.placed)) << c.what;
    }
}

// The sample system with a Biquad and an FFT, its panels opened by double-clicks one after another on a
// screen of 1280 x 800 under a window manager that frames a panel with a title bar of 20 (its frame's
// top, border included): every rectangle as the window system reported it, in the main window as it
// first opens, maximised, and 1024 x 700 with the layout scrolled (the seven opened twice there). There
// is not room for the seven in the view: each goes where it went there, and none hides the title bar of
// a panel open before it, covers the menu bar, a toolbar or the palette, or covers a module whose panel
// is opened after it (the double-click meant for that module would reach the panel).
TEST(PanelPlacement, TheSampleSystemsPanelsAsAUserOpensThem)
{
    // The modules where the window as it first opens shows them; the others show them moved by (dx, dy).
    enum { kAnalogTrimL, kAnalogTrimR, kSpdifTrimL, kSpdifTrimR, kMixL, kMixR, kMasterL, kMasterR, kMeterL,
           kMeterR, kBiquad, kFft, kModules };
    const ZtRect modules[kModules] = {
        {497, 134, 589, 179}, {497, 224, 589, 269}, {497, 324, 589, 369}, {497, 414, 589, 459},
        {717, 154, 809, 215}, {717, 334, 809, 395}, {947, 134, 1039, 179}, {947, 354, 1039, 399},
        {947, 234, 1039, 279}, {947, 454, 1039, 499}, {707, 474, 799, 519}, {1117, 254, 1209, 323}};
    // Their panels' frames: a Gain's, a meter's, a mixer's, the Biquad's own window, the FFT's.
    const std::map<int, std::pair<int, int>> sizes = {{kAnalogTrimL, {293, 153}}, {kMasterL, {293, 153}},
                                                      {kMeterL, {465, 153}},      {kMeterR, {465, 153}},
                                                      {kMixL, {361, 153}},        {kBiquad, {406, 349}},
                                                      {kFft, {977, 153}}};
    struct Open {
        int module;
        ZtRect placed;
    };
    struct Screen {
        const char* what;
        ZtRect view, window;
        std::vector<ZtRect> controls;   // menu bar, the two toolbars, palette
        std::vector<ZtRect> outputs;    // Output window, status bar
        int dx, dy;
        std::vector<Open> opened;
    };
    const std::vector<ZtRect> controls1278{{1, 20, 1279, 39}, {1, 39, 703, 74}, {703, 39, 1279, 74}, {1, 74, 271, 597}};
    const std::vector<ZtRect> controls1024{{2, 21, 1024, 40}, {2, 40, 704, 75}, {704, 40, 1024, 75}, {2, 75, 272, 498}};
    const std::vector<ZtRect> outputs1024{{2, 504, 1024, 674}, {2, 674, 1024, 696}};
    const Screen screens[] = {
        {"1278 x 775, as it first opens",
         {277, 74, 1265, 583},
         {0, 0, 1280, 800},
         controls1278,
         {{1, 603, 1279, 773}, {1, 773, 1279, 795}},
         0,
         0,
         {{kAnalogTrimL, {414, 459, 707, 612}},
          {kMeterL, {814, 499, 1279, 652}},
          {kMeterR, {349, 612, 814, 765}},
          {kMasterL, {824, 179, 1117, 332}},
          {kMixL, {814, 519, 1175, 672}},
          // Nowhere keeps every module in reach: over the fewest, none of them opened afterwards.
          {kBiquad, {311, 110, 717, 459}},
          {kFft, {302, 632, 1279, 785}}}},
        {"maximised",
         {276, 73, 1266, 588},
         {0, 0, 1280, 800},
         {{0, 19, 1280, 38}, {0, 38, 702, 73}, {702, 38, 1280, 73}, {0, 73, 270, 602}},
         {{0, 608, 1280, 778}, {0, 778, 1280, 800}},
         -1,
         -1,
         {{kAnalogTrimL, {413, 458, 706, 611}},
          {kMeterL, {814, 498, 1279, 651}},
          {kMeterR, {349, 611, 814, 764}},
          {kMasterL, {823, 178, 1116, 331}},
          {kMixL, {814, 518, 1175, 671}},
          {kBiquad, {310, 109, 716, 458}},
          {kFft, {302, 631, 1279, 784}}}},
        {"1024 x 700, the layout scrolled to show the FFT",
         {278, 75, 1010, 484},
         {1, 1, 1025, 701},
         controls1024,
         outputs1024,
         -215,
         -39,
         {{kAnalogTrimL, {282, 480, 575, 633}},
          {kMeterL, {302, 500, 767, 653}},
          {kMeterR, {322, 520, 787, 673}},
          {kMasterL, {609, 140, 902, 293}},
          {kMixL, {342, 540, 703, 693}},
          // Taller than the room below the view: partly beyond the main window.
          {kBiquad, {824, 450, 1230, 799}},
          {kFft, {302, 560, 1279, 713}}}},
        {"1024 x 700, the other way round",
         {278, 75, 1010, 484},
         {1, 1, 1025, 701},
         controls1024,
         outputs1024,
         -215,
         -39,
         {{kFft, {48, 498, 1025, 651}},
          {kBiquad, {824, 149, 1230, 498}},
          {kMixL, {68, 518, 429, 671}},
          {kMasterL, {439, 140, 732, 293}},
          {kMeterR, {88, 538, 553, 691}},
          {kMeterL, {560, 518, 1025, 671}},
          {kAnalogTrimL, {560, 538, 853, 691}}}},
    };
    for (const Screen& sc : screens) {
        SCOPED_TRACE(sc.what);
        auto at = [&sc, &modules](int m) {
            const ZtRect& r = modules[m];
            return ZtRect{r.left + sc.dx, r.top + sc.dy, r.right + sc.dx, r.bottom + sc.dy};
        };
        ZtPanelSurroundings around{{0, 0, 1280, 800}, sc.view, sc.controls, {}, {}, 20, sc.window, sc.outputs, {}};
        std::set<int> open;
        for (const Open& o : sc.opened) {
            const ZtRect module = at(o.module);
            for (const ZtRect& p : around.panels)
                EXPECT_FALSE(Covers(p, module)) << "module " << o.module << " under the panel at " << p.left << ","
                                                << p.top;
            around.modules.clear();
            around.openModules.clear();
            for (int m = 0; m < kModules; ++m)
                if (m != o.module)
                    (open.count(m) ? around.openModules : around.modules).push_back(at(m));
            const auto [width, height] = sizes.at(o.module);
            const ZtRect r = ZtPlaceNewPanel(module, width, height, around);
            EXPECT_EQ(Edges(r), Edges(o.placed)) << "module " << o.module;
            for (const ZtRect& p : around.panels)
                EXPECT_FALSE(Covers(r, {p.left, p.top, p.right, p.top + 20}))
                    << "module " << o.module << " hides the title bar of the panel at " << p.left << "," << p.top;
            for (const ZtRect& c : sc.controls)
                EXPECT_FALSE(Covers(r, c)) << "module " << o.module << " over the control at " << c.left << ","
                                           << c.top;
            around.panels.push_back(r);
            open.insert(o.module);
        }
    }
}

// Each panel opens clear of the ones before it, and none of them moves when the next one opens, also
// when the layout was scrolled in between.
TEST_F(InspectorHostTest, PanelsOpenedOneAfterAnotherStayWhereTheyOpened)
{
    svc.frame.controls = {{0, 0, 90, 1000}};
    CZtBaseSymbol* modules[] = {AddModule("Gain", "G1", 100, 100), AddModule("Gain", "G2", 150, 120),
                                AddModule("Gain", "G3", 400, 600), AddModule("Gain", "G4", 420, 110)};
    std::vector<ZtRect> open;
    for (CZtBaseSymbol* s : modules) {
        s->OnShowProperties();
        const ZtRect r = svc.frame.panels[s].rect;
        EXPECT_EQ(r.Width(), 200);
        EXPECT_EQ(r.Height(), 300);
        const zt::diagram::Rect b = s->GetModelBounds();
        std::vector<ZtRect> keepClear = open;
        keepClear.push_back(svc.frame.ModuleScreenRect(s, {b.left, b.top, b.right, b.bottom}));
        keepClear.push_back(svc.frame.controls[0]);
        for (const ZtRect& o : keepClear)
            EXPECT_FALSE(Covers(r, o)) << s->mGetInstanceName() << " at " << r.left << "," << r.top << " covers "
                                       << o.left << "," << o.top;
        for (std::size_t i = 0; i < open.size(); ++i)
            EXPECT_EQ(Edges(svc.frame.panels[modules[i]].rect), Edges(open[i])) << "panel " << i << " moved";
        open.push_back(r);
        svc.frame.screenOffsetY -= 30;   // the user scrolls the layout on
    }
    // Hidden and shown again, they come back where they were.
    model.mShowInspectors(false);
    model.mShowInspectors(true);
    for (std::size_t i = 0; i < open.size(); ++i)
        EXPECT_EQ(Edges(svc.frame.panels[modules[i]].rect), Edges(open[i])) << "panel " << i;
}

}  // namespace
