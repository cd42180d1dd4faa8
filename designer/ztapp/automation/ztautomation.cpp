// The automation object: the system, message-group, tool-mode, layout, preset and session methods.
// Module and variable methods are in ztautomationmodules.cpp, demand render in ztautomationrender.cpp.
#include "ztapp/automation/ztautomation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <new>

#include "platform/services/automationctx.h"
#include "platform/services/filename.h"
#include "platform/services/frameservices.h"
#include "platform/services/tuninghost.h"
#include "ztapp/automation/automationcall.h"
#include "ztapp/automation/automationhost.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/systemsave.h"
#include "ztapp/model/system/systemmgr.h"

namespace {

void Called(const char* method) { SystemTrace(std::string("CZTAutomation::") + method + " called"); }

CSystemMgr* ActiveSystem()
{
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    return sys && !sys->mGetSystemName().empty() ? sys : nullptr;
}

// Something (a file, a link, a folder) is at path.
bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

bool ZtCanReadFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular;
}

CZTAutomation::CZTAutomation(IAutomationHost* host) : m_pApp(host), m_funnel(host) {}

CZTAutomation::~CZTAutomation() = default;

void CZTAutomation::mOnScriptCall()
{
    if (g_pFrameServices)
        g_pFrameServices->Document().mClearForcedModifiedFlag();
}

// ---- systems --------------------------------------------------------------------------------------

HRESULT CZTAutomation::CreateSystem()
{
    Called("CreateSystem");
    CAutomationCallScope call;
    HRESULT hr = E_FAIL;
    if (g_pFrameServices && m_pApp)
        hr = m_pApp->mNewSystem();
    return CAutomationCallScope::Apply(hr);
}

HRESULT CZTAutomation::OpenSystem(const std::string& path)
{
    Called("OpenSystem");
    CAutomationCallScope call;
    g_bLayoutFileInvalid = false;
    HRESULT hr = E_FAIL;
    if (path.empty())
        hr = ZT_E_INVALID_PARAM;
    else if (g_pFrameServices && m_pApp)
        hr = m_pApp->mOpenSystem(path);
    return CAutomationCallScope::Apply(hr);
}

HRESULT CZTAutomation::SaveSystem(const std::string& path, std::uint8_t overwrite)
{
    Called("SaveSystem");
    CAutomationCallScope call;
    HRESULT hr = E_FAIL;
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    if (!sys || !g_pFrameServices || !m_pApp || !mGetActiveModel())
        return CAutomationCallScope::Apply(hr);
    // The file name becomes the system's and the layout's name: it must be one.
    if (!path.empty()) {
        const std::filesystem::path p(path);
        if (!p.has_filename() || !zt::IsPlainFileName(p.stem().string(), 4))
            return ZT_E_INVALID_PARAM;
    }
    if (overwrite == 0 && !path.empty() && Exists(path))
        return ZT_E_SYSTEM_EXISTS;
    // A system never saved is saved under the path given (it has no file of its own to save to); the
    // whole system is saved as one, as every save of it is.
    if (path.empty() && (sys->mGetSystemName().empty() || sys->mGetSystemFolder().empty()))
        hr = ZT_E_INVALID_PARAM;
    else
        hr = ZtSaveWholeSystem(mGetActiveModel(), path);
    return CAutomationCallScope::Apply(hr);
}

HRESULT CZTAutomation::GenerateCode()
{
    Called("GenerateCode");
    CAutomationCallScope call;
    HRESULT hr = E_FAIL;
    if (g_pFrameServices && m_pApp) {
        if (!ActiveSystem())
            hr = ZT_E_NO_SYSTEM;
        else if (m_pApp->mGenerateCode() == 1)
            hr = S_OK;
    }
    return CAutomationCallScope::Apply(hr);
}

HRESULT CZTAutomation::CloseSystem()
{
    Called("CloseSystem");
    CAutomationCallScope call;
    // Closing for a script asks nothing and saves nothing.
    g_bSaveOnAutomationClose = false;
    HRESULT hr = E_FAIL;
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    try {
        if (sys) {
            hr = sys->mOnCloseZTProject(true);
            if (hr == S_OK && g_pFrameServices) {
                if (m_pApp)
                    m_pApp->mAfterSystemClosed();
                g_pFrameServices->mSetInspectorsShown(false);
                sys->mSetSystemName("");
                sys->mSetSystemFolder("");
                sys->mUpdateTitle();
            }
        }
    } catch (const std::bad_alloc&) {
        throw;   // out of memory is answered by the bus as such, with its own description
    } catch (...) {
        // A step of the close that failed (the frame's, the tuning library's) is told to the user; the
        // script is answered what the close itself answered.
        AppMessageBox("Exception occured while closing the system");
    }
    return CAutomationCallScope::Apply(hr);
}

// ---- tuning message groups --------------------------------------------------------------------------

HRESULT CZTAutomation::BeginMessage(std::uint8_t disableInterrupts)
{
    Called("BeginMessage");
    CAutomationCallScope call;
    if (!ActiveSystem())
        return ZT_E_NO_SYSTEM;
    if (g_pTuningHost)
        g_pTuningHost->mBeginMessage(disableInterrupts != 0);
    return g_hrAutomationError;
}

HRESULT CZTAutomation::EndMessage()
{
    Called("EndMessage");
    CAutomationCallScope call;
    if (!ActiveSystem())
        return ZT_E_NO_SYSTEM;
    if (g_pTuningHost)
        g_pTuningHost->mEndMessage();
    return g_hrAutomationError;
}

HRESULT CZTAutomation::GetOpenAtomicSectionCount(std::int32_t* count)
{
    Called("GetOpenAtomicSectionCount");
    CAutomationCallScope call(CAutomationCallScope::kSilent);
    if (count)
        *count = m_pApp ? m_pApp->mGetAtomicSectionCount() : 0;
    return S_OK;
}

// ---- system, environment and tool mode ------------------------------------------------------------

HRESULT CZTAutomation::GetSystemInfo(std::string* name, std::string* folder, std::int16_t* toolMode,
                                     std::string* platformName, std::string* platformFile)
{
    Called("GetSystemInfo");
    CAutomationCallScope call;
    return CAutomationCallScope::Apply(m_funnel.mGetSystemInfo(name, folder, toolMode, platformName, platformFile));
}

HRESULT CZTAutomation::GetEnvVariable(std::int16_t id, double* value)
{
    Called("GetEnvVariable");
    CAutomationCallScope call;
    return CAutomationCallScope::Apply(m_funnel.mGetEnvVariable(id, value));
}

HRESULT CZTAutomation::SetEnvVariable(std::int16_t id, double value)
{
    Called("SetEnvVariable");
    CAutomationCallScope call;
    CZtModel* model = mGetActiveModel();
    if (!model)
        return CAutomationCallScope::Apply(E_FAIL);
    // Rates and tick sizes are whole numbers of the int range.
    if (!std::isfinite(value) || std::fabs(value) >= 2147483648.0)
        return ZT_E_INVALID_PARAM;
    return CAutomationCallScope::Apply(model->mSetEnvVariable(id, &value));
}

HRESULT CZTAutomation::SetToolMode(std::int16_t toolMode)
{
    Called("SetToolMode");
    CAutomationCallScope call;
    CSystemMgr* sys = ActiveSystem();
    if (!sys)
        return ZT_E_NO_SYSTEM;
    if (!g_pFrameServices || !m_pApp)
        return CAutomationCallScope::Apply(E_FAIL);
    const int current = g_pFrameServices->mGetToolMode();
    if (toolMode == current)
        return CAutomationCallScope::Apply(S_OK);
    if (toolMode == 3 && current == 1) {
        CZtModel* model = mGetActiveModel();
        if (!model)
            return ZT_E_TOOL_MODE;
        model->mUpdateModuleLayoutNames();
        if (FAILED(model->mLookUpSymbols()))
            return ZT_E_SYMBOL_LOOKUP;
        m_pApp->mEnterTuningMode();
        sys->mSetMaxTuningMessageSize(0);
        // Without the library, the link or the target's consent there is no tuning mode: say so.
        if (g_pFrameServices->mGetToolMode() != 3 || !m_pApp->mIsTuningLinkOpen() || !sys->mIsTuningActive())
            return g_hrAutomationError != S_OK ? g_hrAutomationError : ZT_E_TUNING_COMM;
        return CAutomationCallScope::Apply(S_OK);
    }
    if (toolMode == 1 && current == 3) {
        if (g_pTuningHost)
            g_pTuningHost->mCloseTuningLink();
        g_pFrameServices->mSetToolMode(1);
        if (g_pTuningHost)
            g_pTuningHost->mUnloadTuningDLL();
        g_hrAutomationError = S_OK;
        return S_OK;
    }
    return ZT_E_TOOL_MODE;
}

// ---- the layout -----------------------------------------------------------------------------------

HRESULT CZTAutomation::GetListOfTickSizes(std::vector<double>* sizes)
{
    Called("GetListOfTickSizes");
    CAutomationCallScope call;
    return CAutomationCallScope::Apply(m_funnel.GetListOfTickSizes(sizes));
}

HRESULT CZTAutomation::GetLayoutCount(std::int16_t* count)
{
    Called("GetLayoutCount");
    CAutomationCallScope call;
    CZtModel* model = mGetActiveModel();
    if (!model)
        return CAutomationCallScope::Apply(E_FAIL);
    int n = 0;
    const HRESULT hr = model->mGetLayoutCount(&n);
    if (count)
        *count = static_cast<std::int16_t>(n);
    return CAutomationCallScope::Apply(hr);
}

HRESULT CZTAutomation::GetLayoutInfo(std::int16_t layout, std::string* name, std::vector<double>* sampleRates)
{
    Called("GetLayoutInfo");
    CAutomationCallScope call;
    return CAutomationCallScope::Apply(m_funnel.mGetLayoutInfo(layout, name, sampleRates));
}

HRESULT CZTAutomation::GetLayoutIOPinInfo(std::int16_t layout, std::int32_t* inputCount, std::string* inputNames,
                                          std::int32_t* outputCount, std::string* outputNames)
{
    Called("GetLayoutIOPinInfo");
    if (!inputCount || !inputNames || !outputCount || !outputNames)
        return E_FAIL;
    CAutomationCallScope call;
    HRESULT hr = E_FAIL;
    *inputCount = 0;
    *outputCount = 0;
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    CZtModel* model = mGetActiveModel();
    if (layout == 0 && sys && model) {
        *inputCount = sys->mGetInputPinCount();
        *outputCount = sys->mGetOutputPinCount();
        hr = model->mGetLayoutIOPinInfo(inputNames, outputNames);
    }
    return CAutomationCallScope::Apply(hr);
}

HRESULT CZTAutomation::GetActiveLayout(std::string* name, std::int16_t* index)
{
    Called("GetActiveLayout");
    CAutomationCallScope call(CAutomationCallScope::kSilent);
    CSystemMgr* sys = ActiveSystem();
    if (!sys) {
        if (name)
            name->clear();
        return ZT_E_NO_SYSTEM;
    }
    if (name)
        *name = sys->mGetLayoutName();
    if (index)
        *index = 0;
    return S_OK;
}

HRESULT CZTAutomation::SetActiveLayout(std::int16_t layout)
{
    if (!ActiveSystem())
        return ZT_E_NO_SYSTEM;
    return layout == 0 ? S_OK : ZT_E_INVALID_PARAM;
}

HRESULT CZTAutomation::RefreshModulesFromXML(std::int16_t)
{
    Called("RefreshModulesFromXML");
    CAutomationCallScope call;
    CZtModel* model = mGetActiveModel();
    const HRESULT hr = model && model->mRefreshModulesFromXML() ? S_OK : E_FAIL;
    return CAutomationCallScope::Apply(hr);
}

HRESULT CZTAutomation::GetListOfClassNames(std::vector<std::string>* names)
{
    Called("GetListOfClassNames");
    CAutomationCallScope call;
    return CAutomationCallScope::Apply(m_funnel.mGetListOfClassNames(names));
}

// ---- presets --------------------------------------------------------------------------------------

HRESULT CZTAutomation::CreatePreset(std::int16_t layout, const std::string& instanceList, std::uint8_t isDefault,
                                    std::uint8_t inBuild, const std::string& name)
{
    Called("CreatePreset");
    CAutomationCallScope call;
    CZtModel* model = mGetActiveModel();
    const HRESULT hr =
        model ? model->mCreatePreset(layout, instanceList, isDefault != 0, inBuild != 0, name) : E_FAIL;
    return CAutomationCallScope::Apply(hr);
}

HRESULT CZTAutomation::ApplyPreset(std::int16_t layout, const std::string& name)
{
    Called("ApplyPreset");
    CAutomationCallScope call;
    CZtModel* model = mGetActiveModel();
    return CAutomationCallScope::Apply(model ? model->mApplyPreset(layout, name) : E_FAIL);
}

HRESULT CZTAutomation::DeletePreset(std::int16_t layout, const std::string& name)
{
    Called("DeletePreset");
    CAutomationCallScope call;
    CZtModel* model = mGetActiveModel();
    return CAutomationCallScope::Apply(model ? model->mDeletePreset(layout, name) : E_FAIL);
}

HRESULT CZTAutomation::GetPresetList(std::int16_t layout, std::string* names)
{
    Called("GetPresetList");
    CAutomationCallScope call;
    CZtModel* model = mGetActiveModel();
    return CAutomationCallScope::Apply(model ? model->mGetPresetList(layout, names) : E_FAIL);
}

HRESULT CZTAutomation::GetPresetAttributes(std::int16_t layout, const std::string& name, std::uint8_t* isDefault,
                                           std::uint8_t* inBuild)
{
    Called("GetPresetAttributes");
    CAutomationCallScope call;
    CZtModel* model = mGetActiveModel();
    if (!model)
        return CAutomationCallScope::Apply(E_FAIL);
    bool def = false, build = false;
    const HRESULT hr = model->mGetPresetAttributes(layout, name, &def, &build);
    if (hr == S_OK) {
        if (isDefault)
            *isDefault = def ? 1 : 0;
        if (inBuild)
            *inBuild = build ? 1 : 0;
    }
    return CAutomationCallScope::Apply(hr);
}

HRESULT CZTAutomation::SetPresetAttributes(std::int16_t layout, const std::string& name, std::uint8_t isDefault,
                                           std::uint8_t inBuild)
{
    Called("SetPresetAttributes");
    CAutomationCallScope call;
    CZtModel* model = mGetActiveModel();
    const HRESULT hr = model ? model->mSetPresetAttributes(layout, name, isDefault != 0, inBuild != 0) : E_FAIL;
    return CAutomationCallScope::Apply(hr);
}

HRESULT CZTAutomation::GetErrorDescription(std::int32_t code, std::string* text)
{
    Called("GetErrorDescription");
    CAutomationCallScope call;
    if (text)
        *text = GetAutomationErrorDescription(code);
    // Asking why the last call failed is no call of its own: the answer stays for the next question.
    return g_hrAutomationError != S_OK ? g_hrAutomationError : S_OK;
}

// ---- sessions (the platform) ---------------------------------------------------------------------

HRESULT CZTAutomation::GetActiveSession(std::string* platformFile)
{
    Called("GetActiveSession");
    CAutomationCallScope call;
    HRESULT hr = E_POINTER;
    std::string path;
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    if (g_pFrameServices && sys) {
        path = sys->mGetPlatformFile();
        if (ZtCanReadFile(path))
            hr = S_OK;
    }
    if (platformFile)
        *platformFile = path;
    return CAutomationCallScope::Apply(hr);
}

HRESULT CZTAutomation::SetActiveSession(const std::string& platformFile)
{
    Called("SetActiveSession");
    CAutomationCallScope call;
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    if (!g_pFrameServices || !m_pApp || !sys || !ZtCanReadFile(platformFile))
        return ZT_E_PLATFORM_PARSE;
    // A platform that cannot be used leaves the one bound before, file name included.
    const std::string before = sys->mGetPlatformFile();
    const HRESULT hr = m_pApp->mChangePlatform(platformFile);
    if (FAILED(hr) && sys->mGetPlatformFile() != before)
        sys->mSetPlatformFile(before);
    return CAutomationCallScope::Apply(hr);
}
