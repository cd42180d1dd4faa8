// The workers behind the system and platform commands: New, Open, Close, Save, Save As, Change Platform
// and the recent-platform selection, and the two layout edits automation asks for. The system itself is
// the system manager's; these decide the order of the steps, what the user is asked and how the frame
// follows.
#include <QApplication>
#include <QGuiApplication>

#include <algorithm>

#include "platform/diagram/storedrange.h"
#include "platform/services/automationctx.h"
#include "platform/services/freedmemory.h"
#include "platform/services/outputwnd.h"
#include "platform/services/strutil.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/model/layout/systemsave.h"
#include "ztapp/model/system/systemmgr.h"
#include "ztapp/shell/frame/rwmodulepalette.h"
#include "ztapp/shell/frame/shelldialogs.h"
#include "ztapp/shell/frame/ztapp.h"
#include "ztapp/shell/frame/rwstatusbar.h"
#include "ztapp/shell/frame/ztframewnd.h"

namespace {

void Out(const std::string& text, int kind)
{
    if (g_pOutputWnd)
        g_pOutputWnd->AddMessage(text, kind);
}

struct WaitCursor {
    explicit WaitCursor(CZTFrameWnd* f) : frame(f) { frame->BeginWaitCursor(); }
    ~WaitCursor() { frame->EndWaitCursor(); }
    CZTFrameWnd* frame;
};

int MaxRate(const std::vector<int>& rates)
{
    return rates.empty() ? CZtModel::kDefaultSamplingRate : *std::max_element(rates.begin(), rates.end());
}

}  // namespace

bool CZTFrameWnd::mInitLayout(bool open) { return mGetActiveModel()->mInitLayout(&m_document.mGetState(), open); }

bool CZTFrameWnd::mRebuildModulePalette(bool force)
{
    return m_palette->mGetData().mRebuild(m_pSystemMgr->mGetProcessorModel(), force);
}

void CZTFrameWnd::mShowModulePalette(bool show) { m_palette->setVisible(show); }

bool CZTFrameWnd::mCloseInspectors()
{
    mGetActiveModel()->mCloseInspectors();
    return true;
}

void CZTFrameWnd::mResetDocument()
{
    mCloseInspectors();
    m_document.OnNewDocument();
}

std::string CZTFrameWnd::mInspectorPresetPath() const
{
    return CInspectorPresets::mFilePath(m_pSystemMgr->mGetSystemFolder(), m_pSystemMgr->mGetSystemName());
}

void CZTFrameWnd::mSaveInspectorPresets(zt::SaveGroup& group)
{
    // A system without a folder has no file for them (the save of such a system fails before this).
    if (!mInspectorPresetPath().empty())
        m_inspectorPresets.mSaveInspectorPresets(m_pSystemMgr->mGetSystemFolder(), m_pSystemMgr->mGetSystemName(),
                                                 &group);
}

void CZTFrameWnd::mSetSamplingRate(float rate)
{
    mGetActiveModel()->mApplyAssumedSamplingRate(static_cast<int>(std::lround(rate)));
}

// ---- New

void CZTFrameWnd::OnFileNew()
{
    m_inspectorPresets.m_bInspectorsShown = 0;
    // A New that stopped at the save question (cancelled, or a save that failed) leaves the open
    // system as changed as it was.
    if (mNewSystem() != S_OK)
        return;
    m_document.SetModifiedFlag(false);
    m_app->mForceModifiedFlag(false);
}

HRESULT CZTFrameWnd::mNewSystem()
{
    if (mRefuseWithoutPlatform("creating"))
        return E_FAIL;
    WaitCursor wait(this);
    const HRESULT hr = m_pSystemMgr->mOnNewZTSystem();
    if (hr != S_OK)
        return hr;
    mInitLayout(false);
    mRebuildModulePalette(false);
    mShowModulePalette(true);
    mSetToolMode(1);
    mFillSampleRateCombo();
    mFillTickSizeCombo();
    mGetActiveModel()->mSetMaxSamplingRate(MaxRate(m_pSystemMgr->mGetSampleRates()));
    return S_OK;
}

// ---- Open

void CZTFrameWnd::OnFileOpen()
{
    mOpenSystem("");
}

HRESULT CZTFrameWnd::mOpenSystem(const std::string& path)
{
    if (mRefuseWithoutPlatform("opening"))
        return E_FAIL;
    WaitCursor wait(this);
    g_bOldFileVersion = false;
    m_inspectorPresets.m_bInspectorsShown = 0;
    // Compared as the folders they name: the same relative text from another system folder is another folder.
    const std::vector<std::string> oldFolders = m_pSystemMgr->mGetResolvedModulePaths();
    m_app->mForceModifiedFlag(false);

    auto fail = [&](HRESULT hr) {
        g_bOldFileVersion = false;
        g_bLayoutFileInvalid = false;
        if (hr != E_ABORT) {
            m_bClosingSystem = true;
            m_pSystemMgr->mResetSystem();
            mCloseInspectors();
            m_palette->mGetData().mClear();
            m_document.OnNewDocument();
            // No system is open now: nothing may be saved or tuned.
            mSetToolMode(0);
            m_pSystemMgr->mUpdateTitle();
        }
        m_bClosingSystem = false;
        // A code of the program's own says why (an unsupported system file, a platform that cannot be
        // read); any other failure is E_FAIL with its reason recorded for automation.
        return FAILED(hr) ? hr : E_FAIL;
    };

    HRESULT hr = m_pSystemMgr->mOnOpenSystem(path);
    if (hr != S_OK)
        return fail(hr);
    if (!mInitLayout(true) || g_bLayoutFileInvalid)
        return fail(E_FAIL);
    mSetToolMode(1);
    const std::string name = m_pSystemMgr->mGetSystemName();
    if (g_bOldFileVersion) {
        Out(zt::StrPrintf("The System %s was created with a previous version of Zenthra.", name.c_str()),
            CRWStatusWnd::kWarning);
        Out("When you save the system , it will be saved in the current format and will not be openable by earlier "
            "versions of Zenthra Designer.",
            CRWStatusWnd::kWarning);
        Out("If you do not want to overwrite the original file, use 'Save As...' instead.", CRWStatusWnd::kWarning);
    }
    hr = mApplyPlatform(mModuleFoldersChanged(oldFolders));
    mShowModulePalette(true);
    if (FAILED(hr))
        return fail(hr);
    if (g_bOldFileVersion && mGetActiveModel()->mConvertOldLayout() != 0) {
        Out("Input file is corrupt, aborted load.", CRWStatusWnd::kError);
        return fail(E_FAIL);
    }
    g_bOldFileVersion = false;
    // The last of the system's files read, once no other step can fail the open: a file there that could
    // not be read fails it, as the layout and the presets do, since the next save would write it empty.
    std::string unreadable;
    if (const std::string ips = mInspectorPresetPath();
        !ips.empty() && m_inspectorPresets.mLoadInspectorPresets(ips, &unreadable) < 0) {
        TellSystemNotReadWhole(unreadable);
        return fail(E_FAIL);
    }
    mGetActiveModel()->mSetMaxSamplingRate(MaxRate(m_pSystemMgr->mGetSampleRates()));
    m_document.SetModifiedFlag(false);
    const std::string systemFile = m_pSystemMgr->mGetSystemFolder() + "/" + name + CSystemMgr::kSystemExtension;
    m_app->mAddRecentFile(systemFile);
    return S_OK;
}

// The platform gives a layout its input and output pins: a layout opened without one would lose the
// pins it read, and every wire on them, to the platform applied after the read, and its next save would
// write it so. Open and New are refused until a platform is chosen, before anything is asked or closed.
bool CZTFrameWnd::mRefuseWithoutPlatform(const char* doing)
{
    if (m_pSystemMgr->mHasPlatform())
        return false;
    const std::string text = zt::StrPrintf(
        "No platform is selected: choose one with Platform > Change Platform... before %s a system.", doing);
    // A script's call has the box written to the output window already.
    if (!g_bAutomationCall)
        Out(text, CRWStatusWnd::kWarning);
    AppMessageBox(text, MB_OK | MB_ICONWARNING);
    SetAutomationErrorText(
        zt::StrPrintf("no platform is selected: choose one with SetActiveSession before %s a system", doing));
    return true;
}

bool CZTFrameWnd::mModuleFoldersChanged(const std::vector<std::string>& oldFolders)
{
    const std::vector<std::string> now = m_pSystemMgr->mGetResolvedModulePaths();
    if (now.size() != oldFolders.size())
        return true;
    for (const std::string& f : oldFolders)
        if (std::none_of(now.begin(), now.end(), [&](const std::string& n) { return zt::EqualsNoCase(n, f); }))
            return true;
    return false;
}

// ---- Close

void CZTFrameWnd::OnFileClose()
{
    WaitCursor wait(this);
    m_bClosingSystem = true;
    if (m_pSystemMgr->mOnCloseZTProject(true) == 0) {
        mCloseInspectors();
        mShowModulePalette(false);
        m_document.OnNewDocument();
        m_inspectorPresets.m_bInspectorsShown = 0;
        m_pSystemMgr->mSetSystemName("");
        m_pSystemMgr->mSetSystemFolder("");
        m_pSystemMgr->mUpdateTitle();
        mSetToolMode(0);
        zt::NoteFreedMemory(zt::FreedMemory::systemClosed);
    }
    m_bClosingSystem = false;
}

// ---- Save and Save As

// The File menu's Save and Save As: each failure has been reported where it happened (the system file
// by the system manager, the layout and the commit by the save); the status line says the outcome.
void CZTFrameWnd::OnFileSave()
{
    if (!mSaveSystem()) {
        SetMessageText("The system was not saved.");
        return;
    }
    if (m_statusBar)
        m_statusBar->mShowMessage("System saved.", CZtMessageLine::Kind::kSavedState);
}

void CZTFrameWnd::OnFileSaveAs()
{
    const HRESULT hr = mSaveSystemAs("");
    if (hr == S_FALSE)
        return;   // the dialog was cancelled
    if (hr != S_OK) {
        SetMessageText("The system was not saved.");
        return;
    }
    if (m_statusBar)
        m_statusBar->mShowMessage("System saved.", CZtMessageLine::Kind::kSavedState);
}

bool CZTFrameWnd::mSaveSystem()
{
    // A system never saved needs its file first; a cancelled dialog saves nothing.
    if (m_pSystemMgr->mGetSystemName().empty() || m_pSystemMgr->mGetSystemFolder().empty())
        return mSaveSystemAs("") == S_OK;
    return ZtSaveWholeSystem(mGetActiveModel(), "") == S_OK;
}

HRESULT CZTFrameWnd::mSaveSystemAs(const std::string& pathIn)
{
    std::string path = pathIn;
    if (path.empty()) {
        if (g_bAutomationCall)
            return ZT_E_INVALID_PARAM;
        std::string folder;
        GetRecentSystemFolder(folder);
        const std::string name = m_pSystemMgr->mGetSystemName();
        if (!ZtShellDialogs().RunSaveSystemAs(this, path, name + CSystemMgr::kSystemExtension, folder))
            return S_FALSE;
    }
    return ZtSaveWholeSystem(mGetActiveModel(), path);
}

// ---- platforms

void CZTFrameWnd::OnChangePlatform() { mChangePlatform(""); }

HRESULT CZTFrameWnd::mChangePlatform(const std::string& pathIn)
{
    ClearProfiling();
    std::string path = pathIn;
    if (path.empty()) {
        std::string initial;
        if (!GetRecentSessionFolder(initial) || initial.empty()) {
            GetExeFolder(initial);
            initial += "/Designer/Platforms";
        }
        if (!RunOpenFileDialog(path, "Select Zenthra Platform File", "Zenthra Platform Files (*.xml)|*.xml||", "xml",
                               initial))
            return 0;
    }
    const std::size_t slash = path.find_last_of('/');
    SetRecentSessionFolder(slash == std::string::npos ? std::string() : path.substr(0, slash));
    if (!m_pSystemMgr->mGetPlatformName().empty())
        m_app->mAddRecentSession(m_pSystemMgr->mGetPlatformName(), m_pSystemMgr->mGetPlatformFile());
    return mSelectSession("", path);
}

HRESULT CZTFrameWnd::mSelectSession(const std::string& name, const std::string& file)
{
    // A platform that cannot be read leaves the one bound before, file name included.
    const std::string before = m_pSystemMgr->mGetPlatformFile();
    m_pSystemMgr->mSetPlatformFile(file);
    const int result = m_pSystemMgr->mParsePlatformFile(file);
    if (result != 0) {
        m_pSystemMgr->mSetPlatformFile(before);
        const std::string shown = name.empty() ? m_pSystemMgr->mGetLastParsedPlatformName() : name;
        AppMessageBox(result < 0 ? zt::StrPrintf("Error: Could not parse the platform file %s.", file.c_str())
                                 : zt::StrPrintf("The platform %s has an unsupported LayoutSupportLibrary version",
                                                 (name.empty() ? file : shown).c_str()),
                      MB_OK | MB_ICONWARNING);
        return ZT_E_PLATFORM_PARSE;
    }
    SetCurrentSession(name.empty() ? m_pSystemMgr->mGetPlatformName() : name, file);
    if (m_pSystemMgr->mGetSystemName().empty()) {
        m_pSystemMgr->mUpdateTitle();
        // No system is open: the empty layout has no rate or tick size of its own to keep. It takes the
        // platform's first ones, as a new system does, rather than boxes saying its own are not offered.
        if (CZtModel* model = mGetActiveModel()) {
            if (!m_pSystemMgr->mGetSampleRates().empty())
                model->mApplyAssumedSamplingRate(m_pSystemMgr->mGetSampleRates().front());
            if (!m_pSystemMgr->mGetTickSizes().empty())
                model->mSetTickSize(m_pSystemMgr->mGetTickSizes().front());
        }
        const HRESULT hr = mApplyPlatform(true);
        // The platform's pins on the empty layout are no change of anybody's: nothing is open to save.
        m_document.SetModifiedFlag(false);
        m_pSystemMgr->mSetModified(false);
        m_pSystemMgr->mUpdateTitle();
        return hr;
    }
    // The open system names its platform file: another one is a change its next save writes.
    if (file != before)
        m_pSystemMgr->mSetModified(true);
    m_pSystemMgr->mUpdateTitle();
    return 0;
}

HRESULT CZTFrameWnd::mApplyPlatform(bool rebuild)
{
    ClearProfiling();
    CZtModel* model = mGetActiveModel();
    if (!m_pSystemMgr || !model)
        return E_POINTER;
    if (g_bOldFileVersion) {
        const int r = m_pSystemMgr->mParsePlatformFile(m_pSystemMgr->mGetPlatformFile());
        if (r != 0) {
            AppMessageBox(r < 0 ? zt::StrPrintf("Failed to parse the platform file, %s\n",
                                                m_pSystemMgr->mGetPlatformFile().c_str())
                                : zt::StrPrintf("The platform %s has an unsupported LayoutSupportLibrary version",
                                                m_pSystemMgr->mGetPlatformFile().c_str()),
                          MB_OK | MB_ICONERROR);
            return ZT_E_PLATFORM_PARSE;
        }
    }
    mFillSampleRateCombo();
    mFillTickSizeCombo();
    model->mSetNumberOfInputPins(m_pSystemMgr->mGetInputPinCount());
    model->mSetNumberOfOutputPins(m_pSystemMgr->mGetOutputPinCount());
    model->mUpdateInputPinLabels();
    model->mUpdateOutputPinLabels();
    model->mSetLayoutController(model->mGetController());
    // A module list built anew has just refreshed the layout's modules from the definitions it found; a
    // second pass would repeat every reload and its output lines with nothing changed in between.
    if (!mRebuildModulePalette(rebuild) || model->mGetModuleCount() == 0)
        model->mRefreshModulesFromXML();
    model->mMakeLinksEditable();
    model->mFitLayoutSize();
    m_pSystemMgr->mUpdateTitle();
    return 0;
}

// ---- layout edits of automation

HRESULT CZTFrameWnd::mAddModuleToLayout(int, const std::string& moduleName, int x, int y, std::string* instanceName,
                                        int* moduleIndex)
{
    CZtModel* model = mGetActiveModel();
    std::unique_ptr<CZtBaseSymbol> symbol = m_palette->mGetData().mCreateModuleSymbol(moduleName, false);
    if (!symbol || !model)
        return E_FAIL;
    // Refused here rather than saved: a layout holding such a position could not be read again.
    if (!zt::diagram::FitsStoredRange(symbol->GetLocalBounds(), {x, y})) {
        Out(zt::StrPrintf("%s cannot be placed at (%d, %d): a layout holds positions from %d to %d only.",
                          moduleName.c_str(), x, y, -zt::diagram::kMaxCoordinate, zt::diagram::kMaxCoordinate),
            CRWStatusWnd::kError);
        return ZT_E_INVALID_PARAM;
    }
    symbol->SetName(model->MakeUniqueName(symbol.get(), symbol->mGetModuleName()));
    // Placed before it joins, as a drop places one: it never stands at the origin, where the view
    // would take it for what holds the layout's edge.
    symbol->MoveTo({x, y});
    CZtBaseSymbol* added = model->Add(std::move(symbol));
    if (!added)
        return E_FAIL;
    added->NotifyChanged();
    if (instanceName)
        *instanceName = added->mGetInstanceName();
    if (moduleIndex)
        *moduleIndex = model->mGetModuleCount() - 1;
    return 0;
}

HRESULT CZTFrameWnd::mRemoveModuleFromLayout(int, int moduleIndex)
{
    CZtModel* model = mGetActiveModel();
    if (!model || moduleIndex < 0 || moduleIndex >= model->mGetModuleCount())
        return ZT_E_INVALID_PARAM;
    model->RemoveChild(model->mGetModule(moduleIndex));
    return 0;
}
