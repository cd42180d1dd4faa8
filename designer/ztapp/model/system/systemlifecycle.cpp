// New, Open, Close, Reset and Save of the system, the save prompt and the main window title.
#include <filesystem>

#include "platform/archive/archive.h"
#include "platform/services/automationctx.h"
#include "platform/services/fileio.h"
#include "platform/services/filename.h"
#include "platform/services/frameservices.h"
#include "platform/services/freedmemory.h"
#include "platform/services/outputwnd.h"
#include "platform/services/strutil.h"
#include "platform/services/tuninghost.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/system/layoutconfigdata.h"
#include "ztapp/model/system/systemmgr.h"

namespace fs = std::filesystem;
using zt::archive::CArchive;

namespace {

CZtModel* ActiveModel() { return g_pFrameServices ? g_pFrameServices->mGetActiveModel() : nullptr; }

// Folder (no trailing separator) and name (without extension) of a system file path.
void SplitSystemPath(const std::string& path, std::string& folder, std::string& name)
{
    // An empty path names no file: its folder is empty, not the current directory.
    if (path.empty()) {
        folder.clear();
        name.clear();
        return;
    }
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(path), ec);
    if (ec)
        p = fs::path(path);
    folder = p.parent_path().string();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    name = p.stem().string();
}

enum class WriteResult { ok, cannotCreate, cannotWrite, folderLocked };

// Saves by the program's save rules (platform/services/fileio.h), in group or (null) alone; an existing
// file that could not be replaced is reported as one that cannot be written, a new one as one that
// cannot be created, and a folder another save held too long as such (*error says which and why).
WriteResult WriteFileReplacing(zt::SaveGroup* group, const std::string& target, const std::vector<std::uint8_t>& bytes,
                               std::string* error)
{
    zt::FileSave save;
    // The system file names the rest: saved with other files, it is the last one replaced.
    if (save.Begin(group, target)) {
        save.MarkLast();
        if (save.Write({reinterpret_cast<const char*>(bytes.data()), bytes.size()}) && save.Commit())
            return WriteResult::ok;
    }
    *error = save.Error();
    if (save.Fault() == zt::SaveFault::folderLocked)
        return WriteResult::folderLocked;
    std::error_code ec;
    return fs::exists(zt::ResolveSaveTarget(target), ec) ? WriteResult::cannotWrite : WriteResult::cannotCreate;
}

}  // namespace

int CSystemMgr::mOnNewZTSystem()
{
    int answer = mQuerySaveChanges();
    if (answer != 0)
        return answer;
    HRESULT hr = mOnCloseZTProject(false);
    if (FAILED(hr))
        return hr;
    m_systemFolder.clear();
    m_systemName = "NewSystem";
    m_layoutName = m_systemName;
    if (g_pFrameServices) {
        mUpdateTitle();
        m_tuningBufferSize = 32;
        m_fwMaxMessageSize = 32;
        m_maxTuningMessageSize = 0;
        m_compilerOptions.clear();
        m_moduleFolders.clear();
        if (CZtModel* model = ActiveModel()) {
            if (m_sampleRates.empty()) {
                SystemTrace("ERROR:The selected platform file does not contain a list of sample rates!!\n");
            } else if (g_pSystemModelLink) {
                g_pSystemModelLink->mSetAssumedSamplingRate(model, static_cast<float>(m_sampleRates[0]));
                g_pSystemModelLink->mApplyAssumedSamplingRate(model, m_sampleRates[0]);
            }
            if (m_tickSizes.empty())
                SystemTrace("ERROR:The selected platform file does not contain a list of supported tick sizes!!\n");
            else if (g_pSystemModelLink)
                g_pSystemModelLink->mSetTickSize(model, m_tickSizes[0]);
            m_convertedFromOldFormat = false;
        } else {
            SystemTrace("CSystemMgr::mOnNewZTSystem: no layout model");
        }
    }
    m_modified = false;
    return 0;
}

void TellSystemNotReadWhole(const std::string& reason)
{
    const std::string line = "Error: " + reason + ": the system's files could not all be read, so it was not opened.";
    // A script's call has its box written to the output window.
    if (!g_bAutomationCall && g_pOutputWnd)
        g_pOutputWnd->AddMessage(line, CRWStatusWnd::kError);
    SystemMessageBox("Error opening the Zenthra System.\n" + line, MB_OK | MB_ICONERROR);
    SetAutomationErrorText(line);
}

HRESULT CSystemMgr::mOnOpenSystem(const std::string& pathIn)
{
    if (mQuerySaveChanges() != 0)
        return E_ABORT;
    std::string path = pathIn;
    if (path.empty() && !g_bAutomationCall) {
        std::string initial;
        GetRecentSystemFolder(initial);
        if (!g_pFrameServices ||
            !g_pFrameServices->RunOpenFileDialog(path, "Open Zenthra System File", "Zenthra System Files(*.zts)|*.zts||",
                                                 kSystemExtension, initial))
            return E_ABORT;
    }
    std::string folder, name;
    SplitSystemPath(path, folder, name);
    if (!g_pFrameServices)
        return E_FAIL;
    HRESULT hr = mOnCloseZTProject(false);
    if (FAILED(hr))
        return hr;

    m_systemFolder = folder;
    m_systemName = name;
    m_layoutName = name;
    SetRecentSystemFolder(folder);

    // A refused file leaves no system open, so nothing can be saved over the file that failed.
    auto fail = [&](HRESULT result) {
        m_systemName.clear();
        m_systemFolder.clear();
        mUpdateTitle();
        return result;
    };

    // The box and the output window both say which file and why; a script's call has its box written
    // to the output window already.
    auto tellWhy = [&](const std::string& boxText, const std::string& line) {
        if (!g_bAutomationCall && g_pOutputWnd)
            g_pOutputWnd->AddMessage(line, CRWStatusWnd::kError);
        SystemMessageBox(boxText, MB_OK | MB_ICONERROR);
    };
    // A save of this folder's files that was cut short is completed (or undone) before anything of it
    // is read, so the system opens wholly as it was before that save or wholly as it saved. A record that
    // cannot be played, or a folder that cannot be looked in for one, keeps the system closed.
    std::string recovery;
    if (!path.empty() && !zt::RecoveryLetsFilesBeUsed(zt::RecoverInterruptedSave(folder, &recovery))) {
        SystemMessageBox("Error opening the Zenthra System.\n" + recovery, MB_OK | MB_ICONERROR);
        SetAutomationErrorText(recovery);
        return fail(E_FAIL);
    }
    std::string error;
    // Memory handed back since the last open is made ready for what this one builds.
    if (!path.empty())
        zt::NoteMemoryWanted();
    std::optional<zt::archive::ArchiveBytes> bytes =
        path.empty() ? std::nullopt : CArchive::ReadFileBytes(path, &error);
    if (!bytes) {
        if (error.empty())
            error = "The file could not be opened.";
        if (error.size() > 1024)
            error.resize(1024);
        tellWhy(zt::StrPrintf("Error opening the Zenthra System.\n%s", error.c_str()),
                "Error opening the Zenthra System: " + error);
        SetAutomationErrorText("cannot open the system file: " + error);
        return fail(E_FAIL);
    }
    CArchive ar(CArchive::load, *bytes);
    ar.SetContext(this);
    m_archive = &ar;
    const std::string folderBefore = m_systemFolder;
    hr = Serialize(&ar);
    m_systemFolder = folderBefore;
    m_archive = nullptr;
    if (FAILED(hr)) {
        const std::string why = m_loadError.empty() ? "The file could not be read." : m_loadError;
        tellWhy("Error opening the Zenthra System.\n" + path + "\n" + why,
                "Error opening the Zenthra System " + path + ": " + why);
        SetAutomationErrorText("the system file " + path + " is damaged or of another version: " + why);
        return fail(hr);
    }
    mUpdateTitle();
    m_modified = false;
    return S_OK;
}

bool CSystemMgr::mIsModified()
{
    if (m_systemName.empty())
        return false;
    if (m_modified)
        return true;
    return ActiveModel() && g_pFrameServices->Document().IsModified();
}

int CSystemMgr::mQuerySaveChanges()
{
    CZtModel* model = ActiveModel();
    if (!model) {
        SystemTrace("CSystemMgr::mQuerySaveChanges: no layout model");
        return E_FAIL;
    }
    if (!mIsModified())
        return 0;
    // The frame's File/Save worker saves the whole system as one. A save that failed leaves the system
    // open and as changed as it was (the save puts back what it cleared and says why), so the next
    // close asks again; the caller goes no further.
    if (g_bAutomationCall) {
        if (g_bSaveOnAutomationClose && !g_pFrameServices->mSaveSystem())
            return 1;
        return 0;
    }
    int answer = SystemMessageBox(zt::StrPrintf("Do you want to save the changes you made to \"%s\"?", m_systemName.c_str()),
                               MB_YESNOCANCEL | MB_ICONWARNING);
    if (answer == IDCANCEL)
        return 1;
    if (answer == IDYES && !g_pFrameServices->mSaveSystem())
        return 1;
    return 0;
}

void CSystemMgr::_mCloseTuning()
{
    if (g_pTuningHost) {
        g_pTuningHost->mCloseTuningLink();
        g_pTuningHost->mUnloadTuningDLL();
    }
}

HRESULT CSystemMgr::mOnCloseZTProject(bool prompt)
{
    HRESULT result = S_OK;
    if (g_pFrameServices)
        g_pFrameServices->ClearProfiling();
    CZtModel* model = ActiveModel();
    if (!model) {
        SystemTrace("CSystemMgr::mOnCloseZTProject: no layout model");
        result = E_FAIL;
    }
    if (prompt) {
        int answer = mQuerySaveChanges();
        if (answer != 0)
            return answer;
    }
    if (!m_systemFolder.empty() && !m_systemName.empty() && g_pFrameServices)
        g_pFrameServices->mAddRecentFile(m_systemFolder + "/" + m_systemName + kSystemExtension);
    if (model && g_pSystemModelLink)
        g_pSystemModelLink->mSetSinglePage(model);
    m_systemName.clear();
    m_systemFolder.clear();
    if (model && g_pSystemModelLink)
        g_pSystemModelLink->mDeleteAllPresets(model);
    if (g_pFrameServices) {
        g_pFrameServices->SetMainWindowTitle(kProductTitle);
        g_pFrameServices->mResetDocument();
    }
    if (!m_layoutConfigs.empty())
        _mDeleteLayoutConfigs();
    if (g_pFrameServices) {
        g_pFrameServices->mSetToolMode(0);
        g_pFrameServices->mOnSystemClosed();
    }
    if (g_pOutputWnd)
        g_pOutputWnd->mClearMessages();
    m_convertedFromOldFormat = false;
    _mCloseTuning();
    mReleaseSessionAndProcessor();
    _mReleaseEnvironment();
    return result;
}

HRESULT CSystemMgr::mResetSystem()
{
    CZtModel* model = ActiveModel();
    if (model && g_pSystemModelLink)
        g_pSystemModelLink->mSetSinglePage(model);
    m_systemName.clear();
    m_systemFolder.clear();
    if (model && g_pSystemModelLink)
        g_pSystemModelLink->mDeleteAllPresets(model);
    if (g_pFrameServices) {
        g_pFrameServices->SetMainWindowTitle(kProductTitle);
        g_pFrameServices->mResetDocument();
    }
    if (!m_layoutConfigs.empty()) {
        _mDeleteLayoutConfigs();
        m_systemName.clear();
        m_systemFolder.clear();
        m_sampleRates.clear();
        if (g_pFrameServices)
            g_pFrameServices->mSetToolMode(0);
        if (model && g_pSystemModelLink)
            g_pSystemModelLink->mSetMaxSamplingRate(model, 48000);
        if (g_pFrameServices)
            g_pFrameServices->mOnSystemClosed();
        if (g_pOutputWnd)
            g_pOutputWnd->mClearMessages();
        m_convertedFromOldFormat = false;
        _mCloseTuning();
    }
    return S_OK;
}

HRESULT CSystemMgr::mSaveSystem(const std::string& path, zt::SaveGroup* group)
{
    const bool saveAs = !path.empty();
    // A system without folder or name has no file of its own yet: it needs a Save As.
    if (!saveAs && (m_systemFolder.empty() || !zt::IsPlainFileName(m_systemName, 4))) {
        SystemMessageBox("Error creating the Zenthra system file\n", MB_OK | MB_ICONERROR);
        return E_FAIL;
    }
    std::string target = m_systemFolder + "/" + m_systemName + kSystemExtension;
    std::string newFolder = m_systemFolder, newName = m_systemName;
    // A save that fails leaves the names as they were: the layout keeps its own name too.
    const std::string layoutNameBefore = m_layoutName;
    if (saveAs) {
        target = path;
        SplitSystemPath(path, newFolder, newName);
    } else if (m_layoutName != m_systemName) {
        m_layoutName = m_systemName;
        SystemMessageBox("This system appears to have been created using an earlier version of Zenthra Designer.\n"
                      "The system is being saved in the new format. Please note that the layout(.ztl) file will have "
                      "the same name as the system(.zts) file.",
                      MB_OK | MB_ICONEXCLAMATION);
    }

    // The file holds the layout name the system has once saved; Save As moves the system only after
    // the file was written.
    if (saveAs)
        m_layoutName = newName;
    // Module folders relative to the system file name the same folders from the new one.
    const std::vector<std::string> foldersBefore = m_moduleFolders;
    std::vector<std::string> foldersAfter = foldersBefore;
    if (saveAs && newFolder != m_systemFolder)
        foldersAfter = mModulePathsRebasedTo(newFolder);
    m_moduleFolders = foldersAfter;
    CArchive ar(CArchive::store);
    m_archive = &ar;
    HRESULT hr = Serialize(&ar);
    m_archive = nullptr;
    m_moduleFolders = foldersBefore;
    if (FAILED(hr)) {
        m_layoutName = layoutNameBefore;
        return hr;
    }
    std::string writeError;
    switch (WriteFileReplacing(group, target, ar.Buffer(), &writeError)) {
    case WriteResult::ok:
        break;
    case WriteResult::folderLocked:
        m_layoutName = layoutNameBefore;
        SystemMessageBox("Error writing to the Zenthra system file.\nThe system was not saved: " + writeError + ".",
                         MB_OK | MB_ICONERROR);
        return E_FAIL;
    case WriteResult::cannotCreate:
        m_layoutName = layoutNameBefore;
        // The file and the reason, as the Output window has them: a box without them sends the user there.
        SystemMessageBox("Error creating the Zenthra system file\n" + target + "\nThe system was not saved: " +
                             writeError + ".",
                         MB_OK | MB_ICONERROR);
        return E_FAIL;
    case WriteResult::cannotWrite:
        m_layoutName = layoutNameBefore;
        SystemMessageBox("Error writing to the Zenthra system file.\nPlease check if the file is read-only.",
                      MB_OK | MB_ICONERROR);
        return E_FAIL;
    }
    if (saveAs) {
        m_systemFolder = newFolder;
        m_systemName = newName;
        m_layoutName = newName;
        m_moduleFolders = std::move(foldersAfter);
        mUpdateTitle();
    }
    m_modified = false;
    return S_OK;
}
