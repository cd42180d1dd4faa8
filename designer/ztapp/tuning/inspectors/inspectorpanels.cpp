/*
 * Keeps at most one panel per module instance and one per decoder, in two maps keyed by the
 * object's address. The maps hold QPointers, which turn null when a panel is deleted elsewhere,
 * for instance along with the main window. Most instance calls go through mGetPanel, which also
 * drops panels that are closed or gone, so a lookup can change the map. The keys are plain
 * pointers and keep nothing alive: mDestroyPanel has to be called before an instance deletes its
 * variables.
 */
#include "ztapp/tuning/inspectors/inspectorpanels.h"

#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/uikit/ztmessage.h"
#include "ztapp/tuning/inspectors/dlgdecoder.h"
#include "ztapp/tuning/inspectors/dlginspector.h"

CZtInspectorPanels::CZtInspectorPanels(QWidget* mainWindow) : m_mainWindow(mainWindow) {}

CZtInspectorPanels::~CZtInspectorPanels()
{
    mDestroyAll();
    // mDestroyAll covers the instance panels only. A panel that is already gone reads as null
    // here, and deleting null does nothing.
    for (auto& [decoder, panel] : m_decoderPanels)
        delete panel.data();
    m_decoderPanels.clear();
    // If another host has been installed since, its registration stays.
    if (m_installed && g_pDecoderPanelHost == this)
        g_pDecoderPanelHost = nullptr;
}

void CZtInspectorPanels::mInstall()
{
    g_pDecoderPanelHost = this;
    m_installed = true;
}

CDlgInspector* CZtInspectorPanels::mGetPanel(CZtBaseSymbol* instance)
{
    auto it = m_panels.find(instance);
    if (it == m_panels.end())
        return nullptr;
    CDlgInspector* p = it->second.data();
    // A panel the user closed has no window any more.
    if (!p || p->mIsClosed()) {
        // Null means that the panel was deleted elsewhere; a closed one still exists and has to be
        // disposed of here. Either way the entry goes, so the next mCreatePanel builds a fresh
        // panel.
        if (p)
            ZtDeleteLater(p);
        m_panels.erase(it);
        return nullptr;
    }
    return p;
}

CDlgInspector* CZtInspectorPanels::mCreatePanel(CZtBaseSymbol* instance)
{
    if (!instance)
        return nullptr;
    // Asking twice gives the same panel, and its mInit is not run again.
    if (CDlgInspector* p = mGetPanel(instance))
        return p;
    auto* panel = new CDlgInspector(m_mainWindow.data());
    panel->Create();
    panel->mInit(instance->mGetInstanceName(), instance->mGetLabel(), instance, &instance->mGetVariables());
    m_panels[instance] = panel;
    return panel;
}

void CZtInspectorPanels::mDestroyPanel(CZtBaseSymbol* instance)
{
    // Looks in the map directly rather than through mGetPanel, so that a closed panel that has not
    // been dropped yet also lets go of its controls.
    auto it = m_panels.find(instance);
    if (it == m_panels.end())
        return;
    if (CDlgInspector* p = it->second.data()) {
        // The controls let go of the variables now: the instance deletes them right after this call.
        p->mDestroyControls();
        p->hide();
        ZtDeleteLater(p);
    }
    m_panels.erase(it);
}

void CZtInspectorPanels::mHidePanel(CZtBaseSymbol* instance)
{
    if (CDlgInspector* p = mGetPanel(instance))
        p->hide();
}

ZtRect CZtInspectorPanels::mGetPanelRect(CZtBaseSymbol* instance)
{
    CDlgInspector* p = mGetPanel(instance);
    if (!p)
        return {};
    // The window's size, its frame counted also before the window manager has framed it.
    const QPoint at = p->frameGeometry().topLeft();
    const QSize size = p->size() + p->mFrameExtra();
    // A window at (100, 50) of 300 by 200 with 8 by 30 of frame gives (100, 50, 408, 280). Without
    // a panel the result is a default rectangle.
    return {at.x(), at.y(), at.x() + size.width(), at.y() + size.height()};
}

void CZtInspectorPanels::mPlacePanel(CZtBaseSymbol* instance, const ZtRect& r)
{
    if (CDlgInspector* p = mGetPanel(instance))
        p->mPlace(r);
}

int CZtInspectorPanels::mSetPanelToolMode(CZtBaseSymbol* instance, int toolMode)
{
    CDlgInspector* p = mGetPanel(instance);
    if (!p)
        return 0;
    p->mSetToolMode(toolMode);
    return 1;
}

void CZtInspectorPanels::mDestroyAll()
{
    // Deletes at once, where mDestroyPanel hides the panel and defers the deletion.
    for (auto& [instance, panel] : m_panels)
        delete panel.data();
    m_panels.clear();
}

int CZtInspectorPanels::mGetPanelCount()
{
    int n = 0;
    for (auto it = m_panels.begin(); it != m_panels.end();) {
        // mGetPanel may erase the current entry, so the next position is taken first; erasing from
        // a std::map leaves other iterators valid. With three entries, one of them closed, the
        // result is 2 and two entries remain.
        auto next = std::next(it);
        n += mGetPanel(it->first) ? 1 : 0;
        it = next;
    }
    return n;
}

// ---- decoder panels ---------------------------------------------------------------------------------------

CDlgDecoder* CZtInspectorPanels::mGetDecoderPanel(CZtDecoderData* decoder)
{
    auto it = m_decoderPanels.find(decoder);
    // An entry whose panel has been deleted counts as no panel; mCreatePanel then overwrites it.
    return it == m_decoderPanels.end() ? nullptr : it->second.data();
}

bool CZtInspectorPanels::mPanelExists(CZtDecoderData* decoder) { return mGetDecoderPanel(decoder) != nullptr; }

void CZtInspectorPanels::mCreatePanel(CZtDecoderData* decoder)
{
    if (!decoder || mGetDecoderPanel(decoder))
        return;
    // No parent: the main window owns it as a tool window.
    auto* panel = new CDlgDecoder(nullptr);
    // setParent replaces the window flags, so the present ones are passed along with Qt::Tool;
    // without a window flag the panel would be embedded in the main window.
    if (m_mainWindow)
        panel->setParent(m_mainWindow.data(), panel->windowFlags() | Qt::Tool);
    // Entered before mInit, so the panel can already be found by its decoder while it is being
    // filled.
    m_decoderPanels[decoder] = panel;
    panel->mInit(decoder->mGetLabel(), decoder->mGetName(), decoder, decoder->mGetParameterList());
}

void CZtInspectorPanels::mShowPanel(CZtDecoderData* decoder)
{
    if (CDlgDecoder* p = mGetDecoderPanel(decoder)) {
        p->show();
        p->raise();
    }
}

void CZtInspectorPanels::mDestroyPanel(CZtDecoderData* decoder)
{
    auto it = m_decoderPanels.find(decoder);
    if (it == m_decoderPanels.end())
        return;
    delete it->second.data();
    m_decoderPanels.erase(it);
}

void CZtInspectorPanels::mSetPanelToolMode(CZtDecoderData* decoder, int toolMode)
{
    if (CDlgDecoder* p = mGetDecoderPanel(decoder))
        p->mSetToolMode(toolMode);
}

void CZtInspectorPanels::mPostPanelMessage(CZtDecoderData* decoder, unsigned msg)
{
    if (CDlgDecoder* p = mGetDecoderPanel(decoder))
        ZtPostMessage(p, msg);
}
