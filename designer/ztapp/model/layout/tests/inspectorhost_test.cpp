// Inspector hosting: custom inspector plug-ins created by ID from the plug-in folder (the test plug-in
// fails at each step on request), the notifications they get in order, the standard panel's
// placement, and the cascade and clamping rules.
#include <dlfcn.h>

#include "ztapp/model/layout/tests/layouttestutil.h"

#include "ztapp/model/layout/custominspector.h"
#include "ztapp/model/layout/inspectorhost.h"
#include "ztapp/model/layout/tests/inspectoreventsstub.h"

namespace {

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
    g->mShowInspector(true, true);   // no stored place: the cascade, frame-relative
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
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{
                             "ShowInspector(310,220,100,100,5,1)", "ShowInspector(0,0,100,100,0,0)",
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

TEST(InspectorPlacement, CascadeRunsFiveByFiveInsideTheFrame)
{
    const ZtRect frame{0, 0, 2000, 2000};
    ZtInspectorCascade c;
    std::vector<std::pair<int, int>> got;
    for (int i = 0; i < 7; ++i) {
        int x = 0, y = 0;
        ZtNextCascadePos(frame, c, &x, &y);
        got.emplace_back(x, y);
    }
    EXPECT_EQ(got, (std::vector<std::pair<int, int>>{
                       {300, 200}, {325, 250}, {350, 300}, {375, 350}, {400, 400}, {350, 225}, {375, 275}}));
    // A frame too small for the next place starts over.
    ZtInspectorCascade small;
    int x = 0, y = 0;
    ZtNextCascadePos({100, 100, 620, 600}, small, &x, &y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(400, 300));
    EXPECT_EQ(small.nextX, 300);
    EXPECT_EQ(small.row, 0);
    // After five columns the cascade starts over too.
    ZtInspectorCascade last{550, 325, 4, 4};
    ZtNextCascadePos(frame, last, &x, &y);
    EXPECT_EQ(last.column, 0);
    EXPECT_EQ(last.nextX, 300);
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
    // Below a module: under it when there is room, else moved inside.
    ZtRect r = ZtPlacePanelBelow({100, 100, 172, 160}, 200, 300, work, 17);
    EXPECT_EQ(std::vector<int>({r.left, r.top, r.right, r.bottom}), std::vector<int>({100, 160, 300, 460}));
    r = ZtPlacePanelBelow({900, 600, 972, 660}, 200, 300, work, 17);
    EXPECT_EQ(std::vector<int>({r.left, r.top, r.right, r.bottom}), std::vector<int>({799, 499, 999, 799}));
    r = ZtPlacePanelBelow({-50, 100, 22, 160}, 200, 300, work, 17);
    EXPECT_EQ(std::vector<int>({r.left, r.top, r.right, r.bottom}), std::vector<int>({0, 160, 200, 477}));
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

}  // namespace

namespace {

std::vector<int> Edges(const ZtRect& r) { return {r.left, r.top, r.right, r.bottom}; }

TEST(PanelPlacer, NewPanelsKeepClearOfPanelsAndThePalette)
{
    const ZtRect work{0, 0, 1600, 1000};
    const ZtRect palette{0, 60, 270, 1000};
    struct Case {
        const char* what;
        std::vector<ZtRect> keepClear;
        ZtRect preferred, placed;
    };
    const Case cases[] = {
        {"nothing in the way: where it was meant to go", {palette}, {400, 200, 600, 500}, {400, 200, 600, 500}},
        {"over the palette: just right of it", {palette}, {100, 200, 300, 500}, {270, 200, 470, 500}},
        {"over a panel: beside it, the nearest free side", {palette, {380, 180, 580, 480}}, {400, 200, 600, 500},
         {580, 200, 780, 500}},
        {"touching a panel's edge is not covering it", {{400, 500, 600, 800}}, {400, 200, 600, 500},
         {400, 200, 600, 500}},
        {"no room to the right: to the left", {{1000, 100, 1600, 900}}, {1300, 200, 1500, 500}, {800, 200, 1000, 500}},
        {"no room beside: below", {{0, 0, 1600, 500}}, {400, 200, 600, 500}, {400, 500, 600, 800}},
        {"no room at all: where it was meant to go", {{0, 0, 1600, 1000}}, {400, 200, 600, 500},
         {400, 200, 600, 500}},
        {"larger than the work area: where it was meant to go", {palette}, {0, 0, 1700, 300}, {0, 0, 1700, 300}},
    };
    for (const Case& c : cases) {
        const ZtPanelPlacer placer(work, c.keepClear);
        EXPECT_EQ(Edges(placer.mPlace(c.preferred)), Edges(c.placed)) << c.what;
    }
}

TEST_F(InspectorHostTest, ASecondPanelOpensBesideTheFirst)
{
    svc.frame.keepClear = {{0, 0, 90, 1000}};   // the palette
    CZtBaseSymbol* g1 = AddModule("Gain", "G1", 100, 100);
    CZtBaseSymbol* g2 = AddModule("Gain", "G2", 150, 120);
    g1->OnShowProperties();
    g2->OnShowProperties();
    const ZtRect a = svc.frame.panels[g1].rect, b = svc.frame.panels[g2].rect;
    EXPECT_TRUE(ZtPanelPlacer({0, 0, 1600, 1000}, {svc.frame.keepClear[0]}).mIsClear(a)) << a.left << "," << a.top;
    EXPECT_TRUE(ZtPanelPlacer({0, 0, 1600, 1000}, {a, svc.frame.keepClear[0]}).mIsClear(b))
        << b.left << "," << b.top;
    EXPECT_EQ(b.Width(), 200);
    EXPECT_EQ(b.Height(), 300);
}

}  // namespace
