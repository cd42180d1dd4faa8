#include "ztapp/model/layout/systemsave.h"

#include "platform/services/frameservices.h"
#include "platform/services/outputwnd.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/system/systemmgr.h"

namespace {

// The wait cursor of the frame, while a save runs.
struct WaitCursor {
    WaitCursor()
    {
        if (g_pFrameServices)
            g_pFrameServices->BeginWaitCursor();
    }
    ~WaitCursor()
    {
        if (g_pFrameServices)
            g_pFrameServices->EndWaitCursor();
    }
};

}  // namespace

HRESULT ZtSaveWholeSystem(CZtModel* model, const std::string& pathIn)
{
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    if (!sys || !model)
        return E_FAIL;
    std::string path = pathIn;
    if (!sys->mGetSystemFolder().empty() &&
        path == sys->mGetSystemFolder() + "/" + sys->mGetSystemName() + CSystemMgr::kSystemExtension)
        path.clear();
    const bool saveAs = !path.empty();
    const WaitCursor wait;
    CSystemSave save(model);
    zt::SaveGroup& group = save.mGroup();
    const HRESULT hr = sys->mSaveSystem(path, &group);
    if (FAILED(hr))
        return hr;
    // A Save As takes the system to its new folder and name: the folders code generation and the
    // presets write in, and the layout under the new names.
    if (saveAs)
        sys->mCreateOutputFolders(&group);
    if (!model->mSaveLayout(false, saveAs, &group)) {
        SystemMessageBox("The layout of the system \"" + sys->mGetSystemName() +
                             "\" could not be saved. See the output window for details.",
                         MB_OK | MB_ICONERROR);
        return E_FAIL;
    }
    // A preset file that cannot be written fails the save, which says why.
    if (g_pFrameServices)
        g_pFrameServices->mSaveInspectorPresets(group);
    return save.mCommit() ? S_OK : E_FAIL;
}

CSystemSave::CSystemSave(CZtModel* model) : m_model(model)
{
    if (CSystemMgr* sys = CSystemMgr::mGetInstance()) {
        m_name = sys->mGetSystemName();
        m_folder = sys->mGetSystemFolder();
        m_layoutName = sys->mGetLayoutName();
        m_moduleFolders = sys->mGetModulePaths();
        m_systemModified = sys->mIsModifiedFlag();
    }
    if (m_model) {
        m_modelName = m_model->m_systemName;
        m_modelFolder = m_model->m_systemFolder;
        m_layoutModified = m_model->mIsModified();
    }
}

CSystemSave::~CSystemSave()
{
    if (!m_committed) {
        mRestore();
        // A step that failed where its caller did not look (a dropped preset's folder that cannot be
        // opened) is told too.
        mReport();
    }
}

bool CSystemSave::mCommit()
{
    m_committed = true;
    if (m_group.Commit()) {
        mAddSavedAsToRecent();
        return true;
    }
    mRestore();
    mReport();
    return false;
}

void CSystemSave::mReport()
{
    if (g_pOutputWnd && m_group.Failed())
        g_pOutputWnd->AddMessage("Error: the system was not saved: " + m_group.Error(), CRWStatusWnd::kError);
}

// A Save As of a system that had its file: the file it wrote joins the recent systems once every file
// of the save is in place (a save that failed leaves none).
void CSystemSave::mAddSavedAsToRecent()
{
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    if (!sys || !g_pFrameServices || m_name.empty() || m_folder.empty())
        return;
    if (sys->mGetSystemName() == m_name && sys->mGetSystemFolder() == m_folder)
        return;
    g_pFrameServices->mAddRecentFile(sys->mGetSystemFolder() + "/" + sys->mGetSystemName() +
                                     CSystemMgr::kSystemExtension);
}

void CSystemSave::mRestore()
{
    // A Save As that did not happen leaves the system where it was, with the changes it held.
    if (CSystemMgr* sys = CSystemMgr::mGetInstance()) {
        sys->mSetModified(m_systemModified);
        sys->mSetSystemName(m_name);
        sys->mSetSystemFolder(m_folder);
        sys->mSetLayoutName(m_layoutName);
        sys->mGetModulePaths() = m_moduleFolders;
        sys->mUpdateTitle();
    }
    if (m_model) {
        m_model->m_systemName = m_modelName;
        m_model->m_systemFolder = m_modelFolder;
        m_model->m_systemFolderWithSlash = m_modelFolder + "/";
        if (m_layoutModified)
            m_model->mRestoreModifiedFlag();
    }
}
