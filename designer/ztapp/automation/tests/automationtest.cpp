/*
 * Stands in for the frame's workers and builds the fixture the automation tests run on. A call on
 * the automation object can come back through the host pointer into these workers, which log it
 * and then act on the fixture's own model, system manager and tuning host. Workers that change the
 * tool mode do so only after their other steps have succeeded. The simulated target, the
 * environment around it and the system manager's platform have to agree, so a test that needs
 * other pins or tick sizes binds its platform before it enters tuning mode.
 */
#include "ztapp/automation/tests/automationtest.h"

#include <fstream>
#include <sstream>

#include "com/tuning/hxl/hxlcomm.h"
#include "platform/devenv/devenv.h"
#include "ztapp/model/layout/inspectorhost.h"
#include "ztapp/model/layout/modellinks.h"
#include "ztapp/model/variables/modulevariable.h"
#include "ztapp/tuning/host/tests/inprocloader.h"

// ---- the frame's workers ----------------------------------------------------------------------------

HRESULT FakeAutomationHost::mNewSystem()
{
    log.push_back("mNewSystem");
    // A nonzero result goes back to the caller unchanged, before the layout or the tool mode is
    // touched.
    const int hr = sys->mOnNewZTSystem();
    if (hr != 0)
        return hr;
    model->mInitLayout(&frame->document, false);
    frame->toolMode = 1;
    return S_OK;
}

HRESULT FakeAutomationHost::mOpenSystem(const std::string& path)
{
    log.push_back("mOpenSystem " + path);
    // The checks stop at the first failure, so no layout is read for a system that did not open.
    // Either failure resets the system, so a half-opened one is not left behind.
    if (sys->mOnOpenSystem(path) != S_OK || !model->mInitLayout(&frame->document, true) || g_bLayoutFileInvalid) {
        sys->mResetSystem();
        return E_FAIL;
    }
    frame->toolMode = 1;
    return S_OK;
}

int FakeAutomationHost::mGenerateCode()
{
    log.push_back("mGenerateCode");
    return generateResult;
}

HRESULT FakeAutomationHost::mChangePlatform(const std::string& path)
{
    log.push_back("mChangePlatform " + path);
    sys->mSetPlatformFile(path);
    return sys->mParsePlatformFile(path) == 0 ? S_OK : ZT_E_PLATFORM_PARSE;
}

void FakeAutomationHost::mEnterTuningMode()
{
    log.push_back("mEnterTuningMode");
    if (tuning->mLoadTuningDLL())
        tuning->mOpenTuningLink(1, sys->mIsFixedPointProcessor() ? 1 : 4);
    // This worker returns nothing, so a failed load or open shows only in the closed link and the
    // unchanged tool mode.
    if (!tuning->mIsTuningLinkOpen())
        return;
    frame->toolMode = 3;
    model->mSetToolMode(3);
}

HRESULT FakeAutomationHost::mAddModuleToLayout(int, const std::string& moduleClass, int x, int y,
                                               std::string* instanceName)
{
    const std::string path = LayoutSourceDir() + "/designer/Designer/Modules/XML/QMX_" + moduleClass + ".xml";
    CXMLModule def(false);
    // The class name becomes part of a file name, so one with a slash, which would lead to another
    // folder, is refused before anything is loaded.
    if (moduleClass.find('/') != std::string::npos || !def.mLoad(path))
        return E_FAIL;
    auto s = std::make_unique<CZtBaseSymbol>();
    if (s->mCreateFromXML(def, path) == 0)
        return E_FAIL;
    // The name is made unique before the symbol joins the model. After the move below, s is empty,
    // so the rest works through the pointer Add returns.
    s->SetName(model->MakeUniqueName(s.get(), s->mGetModuleName()));
    CZtBaseSymbol* added = model->Add(std::move(s));
    added->MoveTo({x, y});
    *instanceName = added->mGetInstanceName();
    return S_OK;
}

HRESULT FakeAutomationHost::mRemoveModuleFromLayout(int, int moduleIndex)
{
    // Valid indexes run from 0 to the count less one; with an empty layout even 0 is refused.
    if (moduleIndex < 0 || moduleIndex >= model->mGetModuleCount())
        return ZT_E_INVALID_PARAM;
    model->RemoveChild(model->mGetModule(moduleIndex));
    return S_OK;
}

bool FakeAutomationHost::mGetModulePaletteTrees(ZtModuleTreeItem* standard, ZtModuleTreeItem* custom)
{
    if (!hasPalette)
        return false;
    // An unnamed folder between two modules gives the tree a second level: Gain, then Mixer and
    // Biquad one level down, then Delay.
    ZtModuleTreeItem folder{"", {{"Mixer", {}}, {"Biquad", {}}}};
    *standard = ZtModuleTreeItem{"", {{"Gain", {}}, folder, {"Delay", {}}}};
    *custom = ZtModuleTreeItem{"", {{"MeterSource", {}}}};
    return true;
}

// ---- the fixture ------------------------------------------------------------------------------------

void AutomationTest::SetUp()
{
    LayoutTest::SetUp();
    ini = std::make_unique<zt::profile::ScopedIniPath>(tmp.path + "/Zenthra.ini");
    CZTTuningHXL::s_connectDelayMs = 0;
    target = std::make_shared<zt::sim::SimTarget>(
        zt::sim::SimTargetConfig{false, static_cast<std::uint32_t>(sys.mGetTuningBufferSize())});
    env = zt::devenv::InprocEnvironment::Create(target);
    zt::devenv::SetEnvironmentOverride(env);
    sys.mSetEnvironment(env);
    // Its Designer folder holds the platform schema; the tuning library is handed in by the loader.
    sys.mSetInstallFolder(LayoutSourceDir() + "/designer");
    ZtInstallModelLinks();
    tuning = std::make_unique<CZtTuningHost>(CreateSystemTuningEnv(), std::make_unique<zt::roadtest::InprocLoader>());
    // Kept so that TearDown can put back whatever host was set before this test.
    m_prevHost = g_pTuningHost;
    g_pTuningHost = tuning.get();
    host.model = &model;
    host.sys = &sys;
    host.frame = &svc.frame;
    host.tuning = tuning.get();
    automation = std::make_unique<CZTAutomation>(&host);
    tuning->mSetAutomation(automation.get());
    svc.frame.toolMode = 1;
}

void AutomationTest::TearDown()
{
    // The tuning host is shut down while the global pointer still leads to it, and destroyed
    // before the automation object whose address it was given.
    tuning->mShutdown();
    g_pTuningHost = m_prevHost;
    tuning.reset();
    automation.reset();
    g_pModuleVariableEnv = nullptr;
    ZtUninstallInspectorHost();
    zt::devenv::SetEnvironmentOverride(nullptr);
    ini.reset();
    LayoutTest::TearDown();
}

void AutomationTest::UsePlatform(bool fixedPoint, int inputs, int outputs, const std::vector<int>& tickSizes,
                                 const std::string& tuningDll)
{
    const std::string family = fixedPoint ? "GreywingEval" : "KoralEval";
    std::ifstream in(LayoutSourceDir() + "/designer/Designer/Platforms/" + family + "/" + family + ".xml");
    std::stringstream text;
    text << in.rdbuf();
    std::string xml = text.str();
    auto replaceBlock = [&xml](const std::string& open, const std::string& close, const std::string& body) {
        const std::size_t a = xml.find(open), b = xml.find(close);
        ASSERT_TRUE(a != std::string::npos && b != std::string::npos);
        // Only the text between the tags is replaced. With "<DLL>" found at 10 and its closing tag
        // at 25, the body starts at 15 and is 10 characters long.
        xml.replace(a + open.size(), b - a - open.size(), body);
    };
    std::string pins;
    for (int i = 0; i < inputs; ++i)
        pins += "<pin>In " + std::to_string(i + 1) + "</pin>";
    replaceBlock("<inputPinNames>", "</inputPinNames>", pins);
    pins.clear();
    for (int i = 0; i < outputs; ++i)
        pins += "<pin>Out " + std::to_string(i + 1) + "</pin>";
    replaceBlock("<outputPinNames>", "</outputPinNames>", pins);
    std::string ticks;
    for (int t : tickSizes)
        ticks += "<tickSize>" + std::to_string(t) + "</tickSize>";
    replaceBlock("<tickSizes>", "</tickSizes>", ticks);
    replaceBlock("<DLL>", "</DLL>", tuningDll);
    const std::string dir = tmp.path + "/Platforms/Test";
    std::filesystem::create_directories(dir + "/ZTGenerated");
    // Two inputs and four outputs give Test2x4.xml; a second platform with the same pin counts
    // overwrites the first.
    const std::string path = dir + "/Test" + std::to_string(inputs) + "x" + std::to_string(outputs) + ".xml";
    std::ofstream(path) << xml;
    ASSERT_EQ(sys.mParsePlatformFile(path), 0) << svc.output.Text();
    sys.mSetPlatformFile(path);
    ASSERT_EQ(sys.mIsFixedPointProcessor(), fixedPoint);
    // The simulated target of that family, its render pins those of the platform.
    target = std::make_shared<zt::sim::SimTarget>(zt::sim::SimTargetConfig{
        fixedPoint, static_cast<std::uint32_t>(sys.mGetTuningBufferSize()), 0x3FFF,
        static_cast<std::uint32_t>(inputs), static_cast<std::uint32_t>(outputs)});
    // The environment is created around one target, so a new target needs a new environment,
    // handed again to both the override and the system manager.
    env = zt::devenv::InprocEnvironment::Create(target);
    zt::devenv::SetEnvironmentOverride(env);
    sys.mSetEnvironment(env);
}

void AutomationTest::EnterTuning()
{
    ASSERT_EQ(automation->SetToolMode(3), S_OK) << svc.output.Text();
    // The link is checked as well as the result, since the worker that opens it cannot report a
    // failure itself.
    ASSERT_TRUE(tuning->mIsTuningLinkOpen());
}
