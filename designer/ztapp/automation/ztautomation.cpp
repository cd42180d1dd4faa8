// The automation object: the system, message-group, tool-mode, layout, preset and session methods.
// Module and variable methods are in ztautomationmodules.cpp, demand render in ztautomationrender.cpp.
#include "ztapp/automation/ztautomation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <new>

#include "platform/services/automationctx.h"
#include "platform/services/filename.h"
#include "platform/services/frameservices.h"
#include "platform/services/strutil.h"
#include "platform/services/tuninghost.h"
#include "ztapp/automation/automationcall.h"
#include "ztapp/automation/automationhost.h"
#include "ztapp/automation/automationwhy.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/systemsave.h"
#include "ztapp/model/system/systemmgr.h"

namespace {

using zt::why::Ends;
using zt::why::Refuse;

// Callers trace before they check anything, so a call that is refused still shows up in the trace.
void Called(const char* method) { SystemTrace(std::string("CZTAutomation::") + method + " called"); }

// The reason a failure keeps when nothing deeper said why.
auto Otherwise(std::string reason)
{
    // The text is moved into the closure, so it outlives the temporary it was built from. It is
    // put together even when the call succeeds; methods whose reason takes lookups pass a lambda
    // of their own instead.
    return [reason = std::move(reason)] { return reason; };
}

// A manager with an empty system name counts as no system open, which is the state CloseSystem
// leaves behind. SaveSystem does not use this test, because a system that was never saved may have
// no name yet.
CSystemMgr* ActiveSystem()
{
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    return sys && !sys->mGetSystemName().empty() ? sys : nullptr;
}

// Something (a file, a link, a folder) is at path.
bool Exists(const std::string& path)
{
    struct stat st;
    // lstat does not follow links, so a link whose target is gone still counts as something in the
    // way. Any error, a folder that may not be searched included, reads as nothing there.
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

// Tries a real open instead of asking for permissions, and accepts regular files only.
bool ZtCanReadFile(const std::string& path)
{
    // Without O_NONBLOCK, opening a named pipe that has no writer would hang the program.
    // O_CLOEXEC keeps the descriptor from programs started meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The open descriptor is examined, not the path, so the answer is about the file that was
    // opened. A folder opens for reading too and is turned down here.
    struct stat st;
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular;
}

// The host may be null. Methods that need it check m_pApp and refuse, and the funnel is given the
// same pointer.
CZTAutomation::CZTAutomation(IAutomationHost* host) : m_pApp(host), m_funnel(host) {}

CZTAutomation::~CZTAutomation() = default;

// Clears the document's forced-modified flag; without a frame there is no document and nothing
// happens.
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
    // The scope is opened before the first check, so that a refusal is recorded within this call.
    if (!g_pFrameServices || !m_pApp)
        return Refuse(E_FAIL, zt::why::NoWindow());
    return Ends(m_pApp->mNewSystem(), nullptr, {}, Otherwise("a new system could not be made"));
}

HRESULT CZTAutomation::OpenSystem(const std::string& path)
{
    Called("OpenSystem");
    CAutomationCallScope call;
    // Reset before the path is even looked at, so a mark left by an earlier open cannot be taken
    // for this one's.
    g_bLayoutFileInvalid = false;
    if (path.empty())
        return Refuse(ZT_E_INVALID_PARAM, "no path was given");
    if (!g_pFrameServices || !m_pApp)
        return Refuse(E_FAIL, zt::why::NoWindow());
    return Ends(m_pApp->mOpenSystem(path), nullptr, {}, Otherwise("the system " + path + " could not be opened"));
}

// Every check comes before the one call that writes, so a refused save leaves the disk as it was.
// An empty path means the system's own file.
HRESULT CZTAutomation::SaveSystem(const std::string& path, std::uint8_t overwrite)
{
    Called("SaveSystem");
    CAutomationCallScope call;
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    if (!g_pFrameServices || !m_pApp)
        return Refuse(E_FAIL, zt::why::NoWindow());
    if (!sys || !mGetActiveModel())
        return Refuse(E_FAIL, zt::why::NoSystem());
    // The file name becomes the system's and the layout's name: it must be one.
    if (!path.empty()) {
        // For "/work/Demo.ext" the stem "Demo" is what gets checked; "/work/" has no file name and
        // is refused.
        const std::filesystem::path p(path);
        if (!p.has_filename() || !zt::IsPlainFileName(p.stem().string(), 4))
            return Refuse(ZT_E_INVALID_PARAM, "the path " + zt::why::Quoted(path) +
                                                  " names no file a system can be saved as");
    }
    // The system's own file is no exception: naming it with overwrite 0 is refused because it
    // exists. Saving over it takes either an empty path or a nonzero overwrite.
    if (overwrite == 0 && !path.empty() && Exists(path))
        return Refuse(ZT_E_SYSTEM_EXISTS, path + " exists, and overwrite is 0");
    // A system never saved is saved under the path given (it has no file of its own to save to); the
    // whole system is saved as one, as every save of it is.
    if (path.empty() && (sys->mGetSystemName().empty() || sys->mGetSystemFolder().empty()))
        return Refuse(ZT_E_INVALID_PARAM, "the system was never saved: it needs a path to be saved to");
    return Ends(ZtSaveWholeSystem(mGetActiveModel(), path), nullptr, {}, Otherwise("the system could not be saved"));
}

HRESULT CZTAutomation::GenerateCode()
{
    Called("GenerateCode");
    CAutomationCallScope call;
    if (!g_pFrameServices || !m_pApp)
        return Refuse(E_FAIL, zt::why::NoWindow());
    if (!ActiveSystem())
        return Refuse(ZT_E_NO_SYSTEM, "");
    // The host reports success as exactly 1; every other value, other nonzero ones included,
    // becomes E_FAIL.
    const HRESULT hr = m_pApp->mGenerateCode() == 1 ? S_OK : E_FAIL;
    return Ends(hr, nullptr, {}, Otherwise("code generation did not report success"));
}

// The answer is that of mOnCloseZTProject alone. The tidying after it runs only on S_OK and with a
// frame present, and cannot change the result.
HRESULT CZTAutomation::CloseSystem()
{
    Called("CloseSystem");
    CAutomationCallScope call;
    // Closing for a script asks nothing and saves nothing.
    g_bSaveOnAutomationClose = false;
    // This is what a script gets when there is no manager, or when the close throws before it has
    // answered.
    HRESULT hr = E_FAIL;
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    try {
        if (sys) {
            // hr is set before the steps below run, so if one of those throws, S_OK is still
            // returned.
            hr = sys->mOnCloseZTProject(true);
            if (hr == S_OK && g_pFrameServices) {
                if (m_pApp)
                    m_pApp->mAfterSystemClosed();
                // The inspectors are hidden and the names cleared before the title is updated, so
                // the title is made from the emptied names. From here on ActiveSystem returns
                // null.
                g_pFrameServices->mSetInspectorsShown(false);
                sys->mSetSystemName("");
                sys->mSetSystemFolder("");
                sys->mUpdateTitle();
            }
        }
    } catch (const std::bad_alloc&) {
        // Handlers are tried in order: this one has to stand before the catch-all, which would
        // otherwise turn it into a message box.
        throw;   // out of memory is answered by the bus as such, with its own description
    } catch (...) {
        // A step of the close that failed (the frame's, the tuning library's) is told to the user; the
        // script is answered what the close itself answered.
        AppMessageBox("Exception occured while closing the system");
    }
    return Ends(hr, nullptr, {}, Otherwise("the system could not be closed"));
}

// ---- tuning message groups --------------------------------------------------------------------------

HRESULT CZTAutomation::BeginMessage(std::uint8_t disableInterrupts)
{
    Called("BeginMessage");
    CAutomationCallScope call;
    if (!ActiveSystem())
        return Refuse(ZT_E_NO_SYSTEM, "");
    // The tuning host gives no result of its own here. A failure is picked up from
    // g_hrAutomationError, which is therefore read only after the call.
    if (g_pTuningHost)
        g_pTuningHost->mBeginMessage(disableInterrupts != 0);
    return Ends(g_hrAutomationError, nullptr, {}, Otherwise("the message group could not be opened"));
}

HRESULT CZTAutomation::EndMessage()
{
    Called("EndMessage");
    CAutomationCallScope call;
    if (!ActiveSystem())
        return Refuse(ZT_E_NO_SYSTEM, "");
    // Writes made inside a group can each have answered S_OK although the group cannot be sent, so
    // this is where a script learns of a lost link.
    if (g_pTuningHost)
        g_pTuningHost->mEndMessage();
    return Ends(g_hrAutomationError, nullptr, {}, Otherwise("the message group could not be sent"));
}

// Never fails: a null count is skipped, and without a host the count is 0.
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
    // The funnel does the work and checks the arguments; this method adds the trace and the call
    // scope, and Apply makes the funnel's result the result of the call. The other one-line funnel
    // methods follow the same pattern.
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
        return Refuse(E_FAIL, zt::why::NoSystem());
    // Rates and tick sizes are whole numbers of the int range.
    if (!std::isfinite(value))
        return Refuse(ZT_E_INVALID_PARAM, zt::why::NotFinite("the value"));
    // NaN compares false with everything and would slip through this test, so the finite check
    // above is needed as well. The limit is 2 to the 31st, and both +2147483648 and -2147483648
    // are refused.
    if (std::fabs(value) >= 2147483648.0)
        return Refuse(ZT_E_INVALID_PARAM, zt::StrPrintf("the value %g is no rate or tick size", value));
    // The model is given the address of value and may overwrite it, so the number the script asked
    // for is kept for the message.
    const double asked = value;
    // The lambda captures locals by reference, so Ends must call it before this method returns and
    // must not store it.
    return Ends(model->mSetEnvVariable(id, &value), model, {}, [&] {
        if (id == 1)
            return zt::StrPrintf("the platform offers no sampling rate of %g", asked);
        // Tick sizes have two possible reasons; tool mode 3 is tested first, as there the size
        // asked for does not matter.
        if (id == 2)
            return g_pFrameServices && g_pFrameServices->mGetToolMode() == 3
                       ? std::string("the tick size does not change in tuning mode")
                       : zt::StrPrintf("the platform offers no tick size of %g", asked);
        return zt::StrPrintf("environment value %d cannot be set: only 1 (the sampling rate) and 2 (the tick "
                             "size) can", id);
    });
}

// Only 1 to 3 and 3 to 1 are real switches. Asking for the current mode succeeds at once, and any
// other pair, such as 1 to 2, is refused at the end.
HRESULT CZTAutomation::SetToolMode(std::int16_t toolMode)
{
    Called("SetToolMode");
    CAutomationCallScope call;
    CSystemMgr* sys = ActiveSystem();
    if (!sys)
        return Refuse(ZT_E_NO_SYSTEM, "");
    if (!g_pFrameServices || !m_pApp)
        return Refuse(E_FAIL, zt::why::NoWindow());
    const int current = g_pFrameServices->mGetToolMode();
    if (toolMode == current)
        return CAutomationCallScope::Apply(S_OK);
    if (toolMode == 3 && current == 1) {
        CZtModel* model = mGetActiveModel();
        if (!model)
            return Refuse(ZT_E_TOOL_MODE, "there is no layout to tune");
        // Module names are updated before the symbols are looked up, and both come before the mode
        // changes: a failed lookup leaves the program in design mode.
        model->mUpdateModuleLayoutNames();
        if (FAILED(model->mLookUpSymbols()))
            return Refuse(ZT_E_SYMBOL_LOOKUP, "the DSP addresses of the layout's variables could not be looked up");
        // Entering returns no result, so success is judged by its effects: the mode is 3, the link
        // is open and the system says tuning is active. If one is missing, an error recorded on
        // the way is returned in preference to the general ZT_E_TUNING_COMM.
        m_pApp->mEnterTuningMode();
        sys->mSetMaxTuningMessageSize(0);
        // Without the library, the link or the target's consent there is no tuning mode: say so.
        if (g_pFrameServices->mGetToolMode() != 3 || !m_pApp->mIsTuningLinkOpen() || !sys->mIsTuningActive())
            return Refuse(g_hrAutomationError != S_OK ? g_hrAutomationError : ZT_E_TUNING_COMM,
                          "tuning mode could not be entered: the tuning library, the link or the target refused");
        return CAutomationCallScope::Apply(S_OK);
    }
    if (toolMode == 1 && current == 3) {
        // The link is closed while the tuning library is still loaded, and the library is unloaded
        // last. Swapping these steps would leave the link to be closed without its library.
        if (g_pTuningHost)
            g_pTuningHost->mCloseTuningLink();
        g_pFrameServices->mSetToolMode(1);
        if (g_pTuningHost)
            g_pTuningHost->mUnloadTuningDLL();
        // Errors recorded while the link was being closed are dropped: leaving tuning mode always
        // answers S_OK.
        g_hrAutomationError = S_OK;
        return S_OK;
    }
    return Refuse(ZT_E_TOOL_MODE, zt::StrPrintf("tool mode %d is not entered from tool mode %d: a script switches "
                                                "between design mode (1) and tuning mode (3) only",
                                                toolMode, current));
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
        return Refuse(E_FAIL, zt::why::NoSystem());
    // Starts at 0 because the count is handed out even when the model reports a failure.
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
    // All four outputs are required. This check stands before the scope, so a null pointer gets a
    // bare E_FAIL with no reason recorded.
    if (!inputCount || !inputNames || !outputCount || !outputNames)
        return E_FAIL;
    CAutomationCallScope call;
    *inputCount = 0;
    *outputCount = 0;
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    CZtModel* model = mGetActiveModel();
    // Layout 0 is the only one there is. The counts are already 0 at this point, while the two
    // name strings are left as the caller passed them.
    if (layout != 0)
        return Refuse(E_FAIL, zt::why::NoLayout(layout));
    if (!sys || !model)
        return Refuse(E_FAIL, zt::why::NoSystem());
    *inputCount = sys->mGetInputPinCount();
    *outputCount = sys->mGetOutputPinCount();
    return Ends(model->mGetLayoutIOPinInfo(inputNames, outputNames), model, {}, Otherwise(zt::why::NoSystem()));
}

HRESULT CZTAutomation::GetActiveLayout(std::string* name, std::int16_t* index)
{
    Called("GetActiveLayout");
    // With no system open the name is cleared but the index is not written, and the code is
    // returned directly rather than through Refuse.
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

// Nothing is switched: the call only confirms that layout 0 is the active one and refuses any
// other number.
HRESULT CZTAutomation::SetActiveLayout(std::int16_t layout)
{
    // No call of its own (no trace, no silent flag, no recorded error); a refusal still says why.
    ClearAutomationErrorText();
    if (!ActiveSystem())
        return Refuse(ZT_E_NO_SYSTEM, "");
    return layout == 0 ? S_OK : Refuse(ZT_E_INVALID_PARAM, zt::why::NoLayout(layout));
}

// The layout argument is ignored; the active model is refreshed whatever number is passed.
HRESULT CZTAutomation::RefreshModulesFromXML(std::int16_t)
{
    Called("RefreshModulesFromXML");
    CAutomationCallScope call;
    CZtModel* model = mGetActiveModel();
    if (!model)
        return Refuse(E_FAIL, zt::why::NoSystem());
    const HRESULT hr = model->mRefreshModulesFromXML() ? S_OK : E_FAIL;
    return Ends(hr, model, {}, Otherwise("the module definitions of the layout could not be read again"));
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
    if (!model)
        return Refuse(E_FAIL, zt::why::NoSystem());
    // The model alone decides whether the preset is made. The list is walked below only to find
    // words for a failure.
    const HRESULT hr = model->mCreatePreset(layout, instanceList, isDefault != 0, inBuild != 0, name);
    return Ends(hr, model, {}, [&] {
        // The first entry of the list that is not there, or is there twice.
        std::vector<std::string> seen;
        // With "G1", a tab and "BQ" the size is 5: the first pass takes "G1" and moves start to 3,
        // the second takes "BQ" and moves it to 6, which ends the loop.
        for (std::size_t start = 0; start <= instanceList.size();) {
            // When no tab is left, find returns npos, and min turns that into the list's size.
            // Otherwise tab + 1 would wrap to 0 and the loop would start over for ever.
            const std::size_t tab = std::min(instanceList.find('\t', start), instanceList.size());
            const std::string entry = instanceList.substr(start, tab - start);
            start = tab + 1;
            // Doubled, leading or trailing tabs give empty entries, which are not counted as
            // faults.
            if (entry.empty())
                continue;
            if (model->mFindModule(entry, nullptr) != S_OK)
                return zt::why::NoInstance(entry);
            // Looked for only after the entry is known to exist, so a missing name that is also
            // repeated is reported as missing.
            if (std::find(seen.begin(), seen.end(), entry) != seen.end())
                return zt::why::Instance(entry) + " is listed twice";
            seen.push_back(entry);
        }
        return "the preset " + zt::why::Quoted(name) + " could not be made";
    });
}

HRESULT CZTAutomation::ApplyPreset(std::int16_t layout, const std::string& name)
{
    Called("ApplyPreset");
    CAutomationCallScope call;
    CZtModel* model = mGetActiveModel();
    if (!model)
        return Refuse(E_FAIL, zt::why::NoSystem());
    // When nothing deeper gave a reason, a missing preset is assumed, as in the delete and
    // attribute methods below.
    return Ends(model->mApplyPreset(layout, name), model, {}, Otherwise(zt::why::NoPreset(name)));
}

HRESULT CZTAutomation::DeletePreset(std::int16_t layout, const std::string& name)
{
    Called("DeletePreset");
    CAutomationCallScope call;
    CZtModel* model = mGetActiveModel();
    if (!model)
        return Refuse(E_FAIL, zt::why::NoSystem());
    return Ends(model->mDeletePreset(layout, name), model, {}, Otherwise(zt::why::NoPreset(name)));
}

HRESULT CZTAutomation::GetPresetList(std::int16_t layout, std::string* names)
{
    Called("GetPresetList");
    CAutomationCallScope call;
    CZtModel* model = mGetActiveModel();
    if (!model)
        return Refuse(E_FAIL, zt::why::NoSystem());
    return Ends(model->mGetPresetList(layout, names), model, {}, Otherwise(zt::why::NoSystem()));
}

HRESULT CZTAutomation::GetPresetAttributes(std::int16_t layout, const std::string& name, std::uint8_t* isDefault,
                                           std::uint8_t* inBuild)
{
    Called("GetPresetAttributes");
    CAutomationCallScope call;
    CZtModel* model = mGetActiveModel();
    if (!model)
        return Refuse(E_FAIL, zt::why::NoSystem());
    // The model fills these locals and they are copied out only on S_OK, so after a failure the
    // caller's bytes are unchanged. Either pointer may be null.
    bool def = false, build = false;
    const HRESULT hr = model->mGetPresetAttributes(layout, name, &def, &build);
    if (hr == S_OK) {
        if (isDefault)
            *isDefault = def ? 1 : 0;
        if (inBuild)
            *inBuild = build ? 1 : 0;
    }
    return Ends(hr, model, {}, Otherwise(zt::why::NoPreset(name)));
}

HRESULT CZTAutomation::SetPresetAttributes(std::int16_t layout, const std::string& name, std::uint8_t isDefault,
                                           std::uint8_t inBuild)
{
    Called("SetPresetAttributes");
    CAutomationCallScope call;
    CZtModel* model = mGetActiveModel();
    if (!model)
        return Refuse(E_FAIL, zt::why::NoSystem());
    const HRESULT hr = model->mSetPresetAttributes(layout, name, isDefault != 0, inBuild != 0);
    return Ends(hr, model, {}, Otherwise(zt::why::NoPreset(name)));
}

// The result is no verdict on the lookup: it repeats the last recorded error. A script may well
// get a failure code here together with a filled text, which describes the code it passed and not
// the last error.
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
    // Stands for every way to fail here: no frame, no manager, or a platform file that cannot be
    // read.
    HRESULT hr = E_POINTER;
    std::string path;
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    if (g_pFrameServices && sys) {
        path = sys->mGetPlatformFile();
        if (ZtCanReadFile(path))
            hr = S_OK;
    }
    // Written on failure too: empty when there is no frame or manager, otherwise the path that
    // could not be read, so the caller can see which file it was.
    if (platformFile)
        *platformFile = path;
    // The reason repeats the tests above in the same order, since E_POINTER alone does not tell
    // the cases apart.
    return Ends(hr, nullptr, {}, [&] {
        if (!g_pFrameServices || !sys)
            return zt::why::NoWindow();
        return path.empty() ? std::string("the session has no platform file")
                            : "the platform file " + path + " cannot be read";
    });
}

HRESULT CZTAutomation::SetActiveSession(const std::string& platformFile)
{
    Called("SetActiveSession");
    CAutomationCallScope call;
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    if (!g_pFrameServices || !m_pApp || !sys)
        return Refuse(ZT_E_PLATFORM_PARSE, zt::why::NoWindow());
    // Checked before the host is asked to change anything, so a wrong path leaves the current
    // platform untouched.
    if (!ZtCanReadFile(platformFile))
        return Refuse(ZT_E_PLATFORM_PARSE, "the platform file " + platformFile + " cannot be read");
    // A platform that cannot be used leaves the one bound before, file name included.
    const std::string before = sys->mGetPlatformFile();
    // The old file name was copied beforehand because this call can replace it even when it fails.
    // After a failure the name is put back, but only if it really changed.
    const HRESULT hr = m_pApp->mChangePlatform(platformFile);
    if (FAILED(hr) && sys->mGetPlatformFile() != before)
        sys->mSetPlatformFile(before);
    return Ends(hr, nullptr, {}, Otherwise("the platform " + platformFile + " could not be used"));
}
