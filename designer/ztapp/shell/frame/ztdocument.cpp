/*
 * Joins the layout model with the state object whose callback drives the window title. Loading,
 * saving and clearing go to the model, while each set of the state's flag runs mFollowFlag, which
 * tells the listener and rewrites the title if its text changes.
 */
#include "ztapp/shell/frame/ztdocument.h"

#include "platform/services/outputwnd.h"
#include "ztapp/shell/core/ztappstate.h"

CZtDocument* g_pDocument = nullptr;

CZtDocument::CZtDocument()
{
    g_pDocument = this;
    m_state.m_onSet = [this](bool modified) { mFollowFlag(modified); };
}

CZtDocument::~CZtDocument()
{
    // Cut first, so that nothing done while the members are destroyed calls back into this object.
    m_state.m_onSet = nullptr;
    if (g_pDocument == this)
        g_pDocument = nullptr;
}

bool CZtDocument::IsModified() const { return m_state.IsModified() || m_layoutModel.IsModified(); }

void CZtDocument::SetModifiedFlag(bool modified) { m_layoutModel.SetModifiedFlag(modified); }

void CZtDocument::mFollowFlag(bool modified)
{
    if (modified && m_onModified)
        m_onModified();
    if (!m_getTitle || !m_setTitle)
        return;
    const std::string title = m_getTitle();
    // With the flag cleared but m_systemChanged returning true, the title is still asked for as
    // modified.
    const std::string next = ZtTitleForModified(title, modified || (m_systemChanged && m_systemChanged()));
    if (next != title)
        m_setTitle(next);
}

void CZtDocument::DeleteContents()
{
    m_layoutModel.mResetLayout();
    SetModifiedFlag(false);
}

bool CZtDocument::OnNewDocument()
{
    DeleteContents();
    return true;
}

bool CZtDocument::OnOpenDocument(const std::string& path)
{
    // Kept in a member because m_postOpen receives its address, which must stay valid after this
    // call returns.
    m_openPath = path;
    DeleteContents();
    if (m_postOpen)
        m_postOpen(&m_openPath);
    SetModifiedFlag(false);
    return true;
}

bool CZtDocument::mLoadLayoutFile(const std::string& path)
{
    std::string error;
    if (m_layoutModel.mLoadLayoutFile(path, &error))
        return true;
    // Unlike saving, a failed load without an error text returns false silently.
    if (!error.empty() && g_pOutputWnd)
        g_pOutputWnd->AddMessage("Cannot read layout file " + path + ": " + error, CRWStatusWnd::kError);
    return false;
}

bool CZtDocument::OnSaveDocument(const std::string& path)
{
    std::string error;
    if (m_layoutModel.mStoreLayoutFile(path, &error, false, zt::SaveAlone))
        return true;
    if (g_pOutputWnd)
        g_pOutputWnd->AddMessage("Cannot save layout file " + path + ": " + error, CRWStatusWnd::kError);
    return false;
}
