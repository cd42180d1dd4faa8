// The frame services the model and the system manager call: the active layout, the toolbar's lists, the
// status panes, the title, posted messages, the dialogs they open and the screen around the window.
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QScreen>
#include <QStyle>
#include <QToolBar>

#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/system/systemmgr.h"
#include "ztapp/shell/frame/rwmodulepalette.h"
#include "ztapp/shell/frame/rwstatusbar.h"
#include "ztapp/shell/frame/rwstatuswndview.h"
#include "ztapp/shell/frame/rwtoolbar.h"
#include "ztapp/shell/frame/shelldialogs.h"
#include "ztapp/shell/frame/ztapp.h"
#include "ztapp/shell/frame/ztdialogs.h"
#include "ztapp/shell/frame/ztframewnd.h"

#include "ztapp/tuning/inspectors/inspectorpanels.h"
#include "ztapp/shell/view/ztview.h"
#include "ztapp/uikit/toolframe.h"

namespace {

ZtRect ToRect(const QRect& r) { return {r.left(), r.top(), r.right() + 1, r.bottom() + 1}; }

// Places the first tool window shown while it is installed, at its show event: the window is made but
// not yet on the screen, so that the window manager maps it once, where it goes.
class ShownToolWindowPlacer final : public QObject {
public:
    ShownToolWindowPlacer(const QWidget* main, const std::function<ZtRect(const ZtRect&)>& place)
        : m_main(main), m_place(place)
    {
    }
    bool m_placed = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_placed || event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(watched);
        if (!w->isWindow() || w->windowType() != Qt::Tool || w == m_main)
            return false;
        m_placed = true;
        // Not framed yet, its position is where its frame is to go and its frame is the one the others
        // have. Such a window is placed by its client area: moved by its frame, it would keep the
        // frame's position as the client's and land a title bar too high.
        const bool framed = !ZtFrameMargins(w).isNull();
        const QMargins m = framed ? QMargins() : ZtToolWindowFrame(m_main, w);
        const QRect frame = framed ? w->frameGeometry() : QRect(w->pos(), w->size().grownBy(m));
        const ZtRect r = m_place(ToRect(frame));
        if (framed)
            w->move(r.left, r.top);
        else
            w->setGeometry(QRect(QPoint(r.left + m.left(), r.top + m.top()), w->size()));
        return false;
    }

private:
    const QWidget* m_main;
    const std::function<ZtRect(const ZtRect&)>& m_place;
};

}  // namespace

CZtModel* CZTFrameWnd::mGetActiveModel() { return &m_document.mGetModel(); }

bool CZTFrameWnd::mLoadLayoutFile(const std::string& path) { return m_document.mLoadLayoutFile(path); }

bool CZTFrameWnd::OnSaveDocument(const std::string& path) { return m_document.OnSaveDocument(path); }

int CZTFrameWnd::mAddRecentFile(const std::string& path) { return m_app->mAddRecentFile(path); }

std::string CZTFrameWnd::mFindModuleFile(const std::string& moduleName)
{
    return m_palette->mGetData().mFindModuleFile(moduleName);
}

void** CZTFrameWnd::mFindModuleSlot(const std::string& moduleName)
{
    return m_palette->mGetData().mFindModuleSlot(moduleName);
}

void CZTFrameWnd::mFillSampleRateCombo()
{
    if (m_toolBar)
        m_toolBar->mFillSampleRateCombo();
}

int CZTFrameWnd::mFillTickSizeCombo() { return m_toolBar ? m_toolBar->mFillTickSizeCombo() : -1; }

bool CZTFrameWnd::mSelectSampleRate(int hz) { return m_toolBar && m_toolBar->mSelectSampleRate(hz); }

std::string CZTFrameWnd::GetPaneText(int pane) { return m_statusBar ? m_statusBar->GetPaneText(pane) : std::string(); }

void CZTFrameWnd::SetPaneText(int pane, const std::string& text)
{
    if (m_statusBar)
        m_statusBar->SetPaneText(pane, text);
}

void CZTFrameWnd::SetMessageText(const std::string& text) { SetPaneText(0, text); }

void CZTFrameWnd::SetMainWindowTitle(const std::string& title)
{
    // The title keeps showing unsaved changes, the layout's and the system file's.
    const bool modified = m_document.mGetState().IsModified() || (m_pSystemMgr && m_pSystemMgr->mIsModifiedFlag());
    setWindowTitle(QString::fromStdString(modified ? ZtTitleForModified(title, true) : title));
}

void CZTFrameWnd::EnableMainWindow(bool enable) { setEnabled(enable); }

ISymbolLoadDialog* CZTFrameWnd::CreateSymbolLoadDialog()
{
    auto* dialog = new CSymbolLoadDialog(this);
    dialog->show();
    return dialog;
}

CapturePresetAnswer CZTFrameWnd::RunCapturePresetDialog(CZtModel* model)
{
    return ZtShellDialogs().RunCapturePreset(this, model);
}

bool CZTFrameWnd::RunEditPresetsDialog(CZtModel* model) { return ZtShellDialogs().RunEditPresets(this, model); }

int CZTFrameWnd::RunModuleSelectDialog(const std::vector<std::string>& candidates, const std::string& instanceName)
{
    return ZtShellDialogs().RunModuleSelect(this, candidates, instanceName);
}

bool CZTFrameWnd::BrowseForFolder(std::string& out, const std::string& title, const std::string& initialFolder)
{
    out.clear();
    return ZtShellDialogs().BrowseForFolder(this, out, title, initialFolder);
}

bool CZTFrameWnd::RunOpenFileDialog(std::string& out, const std::string& title, const std::string& filter,
                                    const std::string& defaultExt, const std::string& initialFolder)
{
    std::string folder = initialFolder;
    if (folder.empty() && filter.find("Platform") != std::string::npos)
        folder = m_pSystemMgr->mGetDesignerFolder() + "Platforms";
    return ZtShellDialogs().RunOpenFile(this, out, title.empty() ? std::string("Open") : title, filter, defaultExt,
                                        folder);
}

std::vector<int> CZTFrameWnd::GetSelection() { return m_view ? m_view->mGetSelection() : std::vector<int>(); }

void CZTFrameWnd::ClearSelection()
{
    if (m_view)
        m_view->mClearSelection();
}

void CZTFrameWnd::UpdateViewport()
{
    if (m_view)
        m_view->mGetScene()->mRebuildAll();
}

void CZTFrameWnd::ClearProfiling()
{
    // The rows name instances of the layout that is going away.
    if (m_poller)
        m_poller->mClearProfileResults();
    if (m_profileDialog) {
        m_profileDialog->mRefresh();
        m_profileDialog->mSetRunning(false);
        m_profileDialog->mShowDialog(false);
    }
}

void CZTFrameWnd::PumpMessages() { QApplication::processEvents(QEventLoop::AllEvents, 50); }

bool CZTFrameWnd::GetWorkArea(ZtRect* area)
{
    QScreen* screen = this->screen() ? this->screen() : QApplication::primaryScreen();
    if (!screen || !area)
        return false;
    *area = ToRect(screen->availableGeometry());
    return true;
}

ZtRect CZTFrameWnd::GetScreenRect()
{
    QScreen* screen = this->screen() ? this->screen() : QApplication::primaryScreen();
    return screen ? ToRect(screen->geometry()) : ZtRect{0, 0, 1920, 1080};
}

ZtRect CZTFrameWnd::GetMainFrameRect() { return ToRect(frameGeometry()); }

// What a custom inspector is handed as its main window: the window id, which the plug-in (in this
// process) turns back into the widget to own its window.
long CZTFrameWnd::GetMainWindowHandle() { return static_cast<long>(winId()); }

// Every instance that joins a layout asks for this, so opening a layout of thousands asked as many
// times: one raise once control is back in the event loop leaves the frame on top just the same. A
// frame not shown (a program started for a client) has no place in the window order to change.
void CZTFrameWnd::BringMainFrameToTop()
{
    if (m_raisePending)
        return;
    m_raisePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_raisePending = false;
            if (isVisible())
                raise();
        },
        Qt::QueuedConnection);
}

void CZTFrameWnd::BeginWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

void CZTFrameWnd::EndWaitCursor() { QApplication::restoreOverrideCursor(); }

// ---- inspector panels ----------------------------------------------------------------------------------

const void* CZTFrameWnd::GetInspectorPanel(CZtBaseSymbol* instance)
{
    return m_inspectorPanels ? m_inspectorPanels->mGetPanel(instance) : nullptr;
}

const void* CZTFrameWnd::CreateInspectorPanel(CZtBaseSymbol* instance)
{
    return m_inspectorPanels ? m_inspectorPanels->mCreatePanel(instance) : nullptr;
}

void CZTFrameWnd::DestroyInspectorPanel(CZtBaseSymbol* instance)
{
    if (m_inspectorPanels)
        m_inspectorPanels->mDestroyPanel(instance);
}

void CZTFrameWnd::HideInspectorPanel(CZtBaseSymbol* instance)
{
    if (m_inspectorPanels)
        m_inspectorPanels->mHidePanel(instance);
}

ZtRect CZTFrameWnd::GetInspectorPanelRect(CZtBaseSymbol* instance)
{
    return m_inspectorPanels ? m_inspectorPanels->mGetPanelRect(instance) : ZtRect{};
}

void CZTFrameWnd::PlaceInspectorPanel(CZtBaseSymbol* instance, const ZtRect& r)
{
    if (m_inspectorPanels)
        m_inspectorPanels->mPlacePanel(instance, r);
}

ZtRect CZTFrameWnd::ModuleScreenRect(CZtBaseSymbol*, const ZtRect& b)
{
    if (!m_view)
        return b;
    // Layout units through the view's scroll and zoom to the screen.
    const QPoint tl = m_view->viewport()->mapToGlobal(m_view->mapFromScene(QPointF(b.left, b.top)));
    const QPoint br = m_view->viewport()->mapToGlobal(m_view->mapFromScene(QPointF(b.right, b.bottom)));
    return {tl.x(), tl.y(), br.x(), br.y()};
}

std::vector<ZtRect> CZTFrameWnd::GetInspectorKeepClear(CZtBaseSymbol* instance)
{
    std::vector<ZtRect> out;
    const QWidget* own = static_cast<const QWidget*>(GetInspectorPanel(instance));
    // Every tool window of the program on show: inspector panels, decoder panels, custom inspectors.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == this || w == own || !w->isVisible() || w->windowType() != Qt::Tool)
            continue;
        out.push_back(ToRect(w->frameGeometry()));
    }
    return out;
}

ZtRect CZTFrameWnd::GetLayoutViewScreenRect()
{
    if (!m_view || !m_view->isVisible())
        return {};
    const QWidget* v = m_view->viewport();
    return ToRect(QRect(v->mapToGlobal(QPoint(0, 0)), v->size()));
}

ZtRect CZTFrameWnd::GetToolWindowRectAt(int x, int y)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == this || !w->isVisible() || w->windowType() != Qt::Tool || w->pos() != QPoint(x, y))
            continue;
        QRect r = w->frameGeometry();
        // Just shown, the window manager has not framed it yet: it will as it frames the other tool windows.
        if (ZtFrameMargins(w).isNull())
            r.setSize(r.size().grownBy(ZtToolWindowFrame(this, w)));
        return ToRect(r);
    }
    return {};
}

bool CZTFrameWnd::ShowPlacedToolWindow(const std::function<void()>& show,
                                       const std::function<ZtRect(const ZtRect&)>& place)
{
    ShownToolWindowPlacer placer(this, place);
    qApp->installEventFilter(&placer);
    show();
    qApp->removeEventFilter(&placer);
    return placer.m_placed;
}

namespace {

// A control of the main window on screen: a floating palette, Output window or toolbar is a window of its
// own, framed.
void AddOnShow(std::vector<ZtRect>& out, const QWidget* w)
{
    if (!w || !w->isVisible())
        return;
    out.push_back(ToRect(w->isWindow() ? w->frameGeometry() : QRect(w->mapToGlobal(QPoint(0, 0)), w->size())));
}

}  // namespace

std::vector<ZtRect> CZTFrameWnd::GetWindowControlRects()
{
    std::vector<ZtRect> out;
    AddOnShow(out, menuWidget());
    for (const QToolBar* t : findChildren<QToolBar*>())
        AddOnShow(out, t);
    AddOnShow(out, m_palette);
    return out;
}

std::vector<ZtRect> CZTFrameWnd::GetWindowOutputRects()
{
    std::vector<ZtRect> out;
    AddOnShow(out, m_outputBar);
    AddOnShow(out, m_statusBar);
    return out;
}

int CZTFrameWnd::GetToolWindowTitleHeight()
{
    // As the window manager frames the tool windows; without a window manager nothing is framed and the
    // style's title bar height stands in.
    if (const int title = ZtToolWindowFrame(this).top(); title > 0)
        return title;
    return style()->pixelMetric(QStyle::PM_TitleBarHeight);
}

int CZTFrameWnd::SetInspectorPanelToolMode(CZtBaseSymbol* instance, int mode)
{
    return m_inspectorPanels ? m_inspectorPanels->mSetPanelToolMode(instance, mode) : 0;
}
