// The main frame's life: creation of its bars and timers, the private messages, the tool modes with
// their menu and toolbar tables, the timers' work, and closing.
#include "ztapp/shell/frame/ztframewnd.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>

#include <cstdio>

#include "platform/services/automationctx.h"
#include "platform/services/outputwnd.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/model/system/systemmgr.h"
#include "ztapp/shell/core/ztappstate.h"
#include "ztapp/shell/editor/moduleproperties.h"
#include "ztapp/shell/editor/rwlayoutcontroller.h"
#include "ztapp/shell/editor/rwlayoutviewport.h"
#include "ztapp/shell/frame/rwmodulepalette.h"
#include "ztapp/shell/frame/rwstatusbar.h"
#include "ztapp/shell/frame/rwstatuswndview.h"
#include "ztapp/shell/frame/rwtoolbar.h"
#include "ztapp/shell/frame/rwzoomtoolbar.h"
#include "ztapp/shell/frame/shelldialogs.h"
#include "ztapp/shell/frame/zticons.h"
#include "ztapp/shell/frame/ztapp.h"
#include "ztapp/shell/frame/ztdialogs.h"
#include "ztapp/uikit/toolframe.h"
#include "ztapp/uikit/ztkit.h"
#include "ztapp/uikit/ztmessage.h"
#include "ztapp/uikit/ztticker.h"
#include "ztapp/tuning/inspectors/dlginspector.h"
#include "ztapp/tuning/inspectors/inspectorpanels.h"
#include "ztapp/tuning/inspectors/tuningctrl.h"
#include "ztapp/shell/view/ztview.h"

CZTFrameWnd* g_pMainFrame = nullptr;

CZTFrameWnd::CZTFrameWnd(CZTApp* app) : m_app(app)
{
    g_pMainFrame = nullptr;
    CSystemMgr::mCreateInstance(this);
    m_pSystemMgr = CSystemMgr::mGetInstance();
    setObjectName("MainFrame");
    setWindowIcon(ZtAppIcon());
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);
}

CZTFrameWnd::~CZTFrameWnd()
{
    OnDestroy();
    // The panels go before the instances and decoders they show.
    m_inspectorPanels.reset();
    ZtSetModulePropertiesRunner(nullptr);
    // The view stops observing the model before the document goes.
    if (m_view)
        m_view->mAttach(nullptr, nullptr);
    if (g_pOutputWnd && m_outputBar)
        g_pOutputWnd->m_onChanged = nullptr;
    if (g_pFrameServices == this)
        g_pFrameServices = nullptr;
    ZtSetShellDialogHost({});
    delete m_pSystemMgr;
    m_pSystemMgr = nullptr;
    if (g_pMainFrame == this)
        g_pMainFrame = nullptr;
}

bool CZTFrameWnd::OnCreate(bool splash)
{
    // The frame answers the model's calls from here on.
    g_pFrameServices = this;

    if (splash) {
        m_pSplash = new CSplashDialog();
        if (QScreen* screen = QApplication::primaryScreen())
            m_pSplash->move(screen->availableGeometry().center() - m_pSplash->rect().center());
        m_pSplash->show();
        QApplication::processEvents();
    }
    auto makeTimer = [this](int id, int ms, bool single) {
        auto* t = new QTimer(this);
        t->setInterval(ms);
        t->setSingleShot(single);
        connect(t, &QTimer::timeout, this, [this, id] { OnTimer(id); });
        m_timers[id] = t;
        // A test holding the clock makes the steps itself (OnTimer).
        if (CZtTicker::mIsHeld())
            m_heldTimers.insert(id);
        else
            t->start();
    };
    if (splash)
        makeTimer(kSplashTimer, 2000, true);
    makeTimer(kHoverTimer, 100, false);

    m_statusBar = new CRWStatusBar(this);
    setStatusBar(m_statusBar);
    m_statusBar->m_onResetPeak = [this] { m_app->mGetTuningHost().mResetProfilePeak(); };

    mCreateActions();
    mCreateMenus();
    m_toolBar = new CRWToolBar(this, m_actions);
    m_toolBar->m_activeModel = [this] { return mGetActiveModel(); };
    m_toolBar->m_setSamplingRate = [this](float rate) { mSetSamplingRate(rate); };
    addToolBar(Qt::TopToolBarArea, m_toolBar);
    m_zoomToolBar = new CRWZoomToolBar(this, m_actions);
    addToolBar(Qt::TopToolBarArea, m_zoomToolBar);

    m_palette = new CRWModulePalette(this);
    m_palette->mGetData().m_activeModel = [this] { return mGetActiveModel(); };
    addDockWidget(Qt::LeftDockWidgetArea, m_palette);
    m_outputBar = new CRWStatusWndView(g_pOutputWnd, this);
    addDockWidget(Qt::BottomDockWidgetArea, m_outputBar);
    resizeDocks({m_palette}, {270}, Qt::Horizontal);
    resizeDocks({m_outputBar}, {170}, Qt::Vertical);

    auto* viewport = new CRWLayoutViewport(this);
    // A module dropped from the palette is built from the palette's own definition.
    viewport->mGetController().m_createModule = [this](const std::string& name) {
        return m_palette->mGetData().mCreateModuleSymbol(name, false);
    };
    m_view = viewport;
    setCentralWidget(m_view);
    m_zoomToolBar->mSetView(m_view);
    m_document.m_getTitle = [this] { return windowTitle().toStdString(); };
    m_document.m_setTitle = [this](const std::string& t) { setWindowTitle(QString::fromStdString(t)); };
    m_document.m_onModified = [this] {
        if (m_statusBar)
            m_statusBar->mOnModified();
    };
    m_document.m_systemChanged = [this] { return m_pSystemMgr && m_pSystemMgr->mIsModifiedFlag(); };
    m_document.m_postOpen = [this](const std::string* path) {
        ZtPostMessage(this, ZTM_OPEN_FILE, reinterpret_cast<std::uintptr_t>(path));
    };
    m_view->mAttach(&m_document.mGetModel(), &m_document.mGetState());

    makeTimer(kStatusTimer, 250, false);
    m_pSystemMgr->mInitialize();
    if (m_app && !m_app->m_installFolder.empty())
        m_pSystemMgr->mSetInstallFolder(m_app->m_installFolder);

    mPlaceFirstWindow();

    m_poller = std::make_unique<CZtStatusPoller>(m_app->mGetTuningHost());
    ZtShellDialogHost dialogHost;
    dialogHost.startupMode = &m_app->m_startupMode;
    dialogHost.validateOnParse = &m_app->m_validateOnParse;
    dialogHost.rebuildPalette = [this](const std::string& processorModel) {
        return g_pMainFrame == this && m_palette->mGetData().mRebuild(processorModel, true);
    };
    dialogHost.stopProfiling = [this] { mApplyStatusUpdate(m_poller->mStopProfiling()); };
    // The dialog's Refresh profiles again: Profile Modules, posted as its button would.
    dialogHost.refreshProfiling = [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                // As the command's own button: only where it is offered (tuning mode).
                if (QAction* a = mGetAction(ztcmd::ProfileModules); a && a->isEnabled())
                    OnCommand(ztcmd::ProfileModules);
                else
                    SetMessageText("Modules are profiled in Tuning mode.");
            },
            Qt::QueuedConnection);
    };
    ZtSetShellDialogHost(dialogHost);
    // A program started for a client makes the profiling dialog once it is shown or profiles.
    if (!m_app || !m_app->mGetCommandLineInfo().mStartedByClient())
        mProfileDialog();

    m_framePosWrite = new QTimer(this);
    m_framePosWrite->setSingleShot(true);
    m_framePosWrite->setInterval(300);
    connect(m_framePosWrite, &QTimer::timeout, this, [this] { mWriteFramePos(); });

    // The kit's watcher keeps the menu and activation flags the hover tips read.
    ZtInstallKitEventWatcher();
    LoadThemeLibrary();
    g_pMainFrame = this;
    // Inspector panels of module instances and decoders; their Properties button opens the module
    // properties dialog.
    m_inspectorPanels = std::make_unique<CZtInspectorPanels>(this);
    m_inspectorPanels->mInstall();
    ZtSetModulePropertiesRunner([](QWidget* parent, CZtBaseSymbol* instance, const std::string& label,
                                   const std::string& instanceName, int toolMode) {
        CModuleProperties dlg(parent);
        dlg.m_pModule = instance;
        dlg.m_className = label;
        dlg.m_instanceName = instanceName;
        dlg.m_toolMode = toolMode;
        dlg.m_openerIsInspector = qobject_cast<CDlgInspector*>(parent) != nullptr;
        return dlg.exec();
    });
    mSetToolMode(0);
    ZtPostMessage(this, ZTM_DEFERRED_STARTUP);
    return true;
}

// ---- messages

bool CZTFrameWnd::event(QEvent* e)
{
    const unsigned msg = ZtMessageEvent::MessageOf(e);
    if (msg == 0) {
        if (e->type() == QEvent::WindowActivate || e->type() == QEvent::WindowDeactivate)
            mUpdateCommandUi();
        return QMainWindow::event(e);
    }
    auto* m = static_cast<ZtMessageEvent*>(e);
    const BusyScope busy(m_busyDepth);
    switch (msg) {
    case ZTM_DEFERRED_STARTUP:
        mDeferredStartup();
        break;
    case ZTM_CREATE_INSPECTOR:
        if (CZtBaseSymbol* s = mFindModuleOnLayout(m->wParam()))
            s->mCreateInspectorWindow();
        break;
    case ZTM_SYMBOL_JOINED:
        if (CZtBaseSymbol* s = mFindModuleOnLayout(m->wParam())) {
            BeginWaitCursor();
            s->mRefreshName();
            if (g_pModelInspectorLink)
                g_pModelInspectorLink->mLoadCustomInspector(s);
            if (m->lParam() != 0)
                s->mRebuildPinTables();
            EndWaitCursor();
        }
        break;
    case ZTM_POLLING_ON:
        m_poller->mSetPolling(true);
        break;
    case ZTM_OPEN_FILE:
        if (auto* path = reinterpret_cast<const std::string*>(m->wParam()))
            mOpenSystem(*path);
        break;
    case ZTM_LEAVE_TUNING:
        m_app->mGetTuningHost().mCloseTuningLink();
        m_app->mGetTuningHost().mUnloadTuningDLL();
        mSetToolMode(static_cast<int>(m->wParam()));
        break;
    default:
        return QMainWindow::event(e);
    }
    return true;
}

CZtBaseSymbol* CZTFrameWnd::mFindModuleOnLayout(std::uintptr_t address)
{
    // A message names an instance by address; only one still on the layout is touched. (Every added
    // instance sends one: a walk over the layout here made adding one by one cost more with its square.)
    CZtModel* model = mGetActiveModel();
    return model ? model->mGetModuleAt(address) : nullptr;
}

void CZTFrameWnd::PostMessage(const void* target, unsigned msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    // Receivers other than the frame (inspector panels) are Qt objects of their own.
    QObject* receiver = target ? static_cast<QObject*>(const_cast<void*>(target)) : this;
    ZtPostMessage(receiver, msg, wParam, lParam);
}

void CZTFrameWnd::mDeferredStartup()
{
    const bool silent = m_app && m_app->m_automation.startedByClient && m_app->m_automation.startedByClient();
    const bool callBefore = g_bAutomationCall;
    if (silent)
        g_bAutomationCall = true;
    if (!m_pSystemMgr->mSelectPlatform()) {
        if (g_pOutputWnd)
            g_pOutputWnd->AddMessage("No platform is selected: choose one with Platform > Change Platform...",
                                     CRWStatusWnd::kWarning);
    }
    m_pSystemMgr->mUpdateTitle();
    if (!g_bFileOnCommandLine && m_app && !m_pSystemMgr->mGetPlatformName().empty()) {
        switch (m_app->m_startupMode) {
        case 0:
            OnFileNew();
            break;
        case 1:
            if (m_app->mGetRecentFileCount() == 0 || !m_app->mOpenRecentFile(0))
                OnFileNew();
            break;
        case 2:
            OnFileClose();
            break;
        default:
            break;
        }
    }
    if (silent)
        g_bAutomationCall = callBefore;
}

void CZTFrameWnd::mOpenHandedFile(const std::string& path)
{
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    if (path.empty())
        return;
    m_handedPaths.push_back(path);
    mOpenHandedFilesLater(0);
}

void CZTFrameWnd::mOpenHandedFilesLater(int ms)
{
    if (!m_handOverTimer) {
        m_handOverTimer = new QTimer(this);
        m_handOverTimer->setSingleShot(true);
        connect(m_handOverTimer, &QTimer::timeout, this, [this] { mOpenHandedFiles(); });
    }
    if (!m_handOverTimer->isActive())
        m_handOverTimer->start(ms);
}

void CZTFrameWnd::mOpenHandedFiles()
{
    if (m_handedPaths.empty())
        return;
    // Opened inside the loop of a box or a dialog, or under a command at work, the file would close the
    // system under whatever asked (a damaged file's error box, the question about unsaved changes).
    if (mIsBusy() || QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
        mOpenHandedFilesLater(100);
        return;
    }
    const std::string path = m_handedPaths.front();
    m_handedPaths.pop_front();
    if (!m_handedPaths.empty())
        mOpenHandedFilesLater(0);
    // The Open command is not offered while tuning or monitoring; the hand-over follows the same rule.
    if (m_nToolMode == 2 || m_nToolMode == 3) {
        if (g_pOutputWnd)
            g_pOutputWnd->AddMessage("Leave tuning mode to open " + path + ".", CRWStatusWnd::kWarning);
        return;
    }
    const BusyScope busy(m_busyDepth);
    // The question about unsaved changes may come again for this file: the status line says why.
    SetMessageText("Opening " + path + ", handed over by another start of the program.");
    if (mOpenSystem(path) != E_ABORT)
        return;
    const std::string text =
        path + " was not opened: \"" + m_pSystemMgr->mGetSystemName() + "\" stays open with its unsaved changes.";
    if (g_pOutputWnd)
        g_pOutputWnd->AddMessage(text, CRWStatusWnd::kWarning);
    SetMessageText(text);
}

// ---- timers

bool CZTFrameWnd::mIsTimerActive(int id) const
{
    auto it = m_timers.find(id);
    return it != m_timers.end() && (it->second->isActive() || m_heldTimers.count(id) != 0);
}

void CZTFrameWnd::OnTimer(int id)
{
    if (m_app)
        m_app->mClearForcedModifiedFlag();
    switch (id) {
    case kHoverTimer:
        if (m_view)
            m_view->mOnTimer(id);
        if (m_onHoverTick)
            m_onHoverTick();
        mUpdateCommandUi();
        g_bThemeChanged = 0;
        break;
    case kSplashTimer:
        mCloseSplash();
        if (QTimer* t = m_timers[kSplashTimer])
            t->stop();
        m_heldTimers.erase(kSplashTimer);
        break;
    case kStatusTimer:
        if (m_poller)
            mApplyStatusUpdate(m_poller->mStep());
        break;
    default:
        break;
    }
}

void CZTFrameWnd::mCloseSplash()
{
    if (m_pSplash) {
        m_pSplash->close();
        delete m_pSplash;
        m_pSplash = nullptr;
    }
}

// ---- tool modes

void CZTFrameWnd::mApplyModeTable(int mode)
{
    for (auto& [id, action] : m_actions) {
        const ZtItemState st = ZtMenuModeState(id, mode);
        if (st != ZtItemState::unchanged)
            action->setEnabled(st == ZtItemState::enabled);
    }
    for (ZtMenuPopup popup : {ZtMenuPopup::Layout, ZtMenuPopup::Edit, ZtMenuPopup::View, ZtMenuPopup::Platform}) {
        QMenu* menu = m_popups[static_cast<int>(popup)];
        const ZtItemState st = ZtPopupModeState(popup, mode);
        if (menu && st != ZtItemState::unchanged)
            menu->menuAction()->setEnabled(st == ZtItemState::enabled);
    }
}

IProfileDialog* CZTFrameWnd::mProfileDialog()
{
    if (!m_profileDialogMade && m_poller) {
        m_profileDialogMade = true;
        m_profileDialog = ZtShellDialogs().CreateProfileDialog(this);
        if (m_profileDialog)
            m_profileDialog->mSetResultList(&m_poller->mGetProfileResults());
    }
    return m_profileDialog;
}

void CZTFrameWnd::mApplyStatusUpdate(const ZtStatusUpdate& update)
{
    for (const auto& [pane, text] : update.panes)
        SetPaneText(pane, text);
    if (update.releaseProfileButton)
        if (QAction* a = mGetAction(ztcmd::ProfileModules))
            a->setChecked(false);
    const bool dialogChanges = update.rowsChanged || update.dialog != ZtStatusUpdate::Dialog::kUnchanged;
    if (IProfileDialog* dialog = dialogChanges ? mProfileDialog() : nullptr) {
        if (update.rowsChanged) {
            dialog->mSetResultList(&m_poller->mGetProfileResults());
            dialog->mRefresh();
            dialog->mShowDialog(true);
        }
        if (update.dialog != ZtStatusUpdate::Dialog::kUnchanged)
            dialog->mSetRunning(update.dialog == ZtStatusUpdate::Dialog::kRunning);
    }
}

void CZTFrameWnd::mSetToolMode(int mode)
{
    if (mode != 4)
        m_nToolMode = mode;
    // What the message pane said was about the system as it was.
    if (m_statusBar)
        m_statusBar->mOnSystemChanged();
    // Polling off, profiling stopped (monitor mode) and forgotten, the value panes blanked.
    if (m_poller)
        mApplyStatusUpdate(m_poller->mOnToolModeChanged(mode));
    mApplyModeTable(mode);
    if (mode == 0 || mode == 1 || mode == 2)
        m_nPollMode = 2;
    else if (mode == 3)
        m_nPollMode = 3;
    if (mode == 2 || mode == 3)
        ZtPostMessage(this, ZTM_POLLING_ON);
    if (m_toolBar)
        m_toolBar->mSetToolMode(mode);
    // The layout learns its mode (and whether it may be edited) before the menus ask the editor.
    mGetActiveModel()->mSetToolMode(static_cast<unsigned>(m_nToolMode));
    mUpdateCommandUi();
}

void CZTFrameWnd::OnDesignMode()
{
    m_app->mGetTuningHost().mCloseTuningLink();
    mSetToolMode(1);
    m_app->mGetTuningHost().mUnloadTuningDLL();
}

void CZTFrameWnd::OnMonitorMode()
{
    m_app->mGetTuningHost().mCloseTuningLink();
    mSetToolMode(2);
    m_app->mGetTuningHost().mUnloadTuningDLL();
}

void CZTFrameWnd::OnTuningMode()
{
    // Already tuning: the checked button does nothing (a reload would drop the open link).
    if (m_nToolMode == 3)
        return;
    // Without the library or the link there is nothing to tune: the program stays in the mode it was
    // in. The load or the link has said why, once; what a failed load made is released here.
    CZtTuningHost& host = m_app->mGetTuningHost();
    if (host.mLoadTuningDLL())
        host.mOpenTuningLink(1, m_pSystemMgr->mIsFixedPointProcessor() ? 1 : 4);
    if (!host.mIsTuningLinkOpen()) {
        host.mUnloadTuningDLL();
        mUpdateCommandUi();
        return;
    }
    if (CZtModel* model = mGetActiveModel()) {
        model->mUpdateModuleLayoutNames();
        if (model->mLookUpSymbols() == E_FAIL) {
            AppMessageBox("Symbol lookup error.\n\nPlease verify that:\nCBLX is Running.\nThe DSP is running.\nThe "
                          "executable matches the current layout.\nCode has been generated for the current layout.",
                          MB_OK);
            host.mCloseTuningLink();
            host.mUnloadTuningDLL();
            mUpdateCommandUi();
            return;
        }
    }
    mSetToolMode(3);
    m_pSystemMgr->mSetMaxTuningMessageSize(0);
}

// ---- window position

bool CZTFrameWnd::mFramePosToWrite(ZtFramePos& out) const
{
    if (g_pMainFrame != this || isMinimized() || isMaximized())
        return false;
    const QRect r = frameGeometry();
    // Placed while the settings could not be read, and not moved since: the place is the program's
    // default, and the one the file holds stays.
    if (!m_framePosRead && r == m_firstFrame)
        return false;
    out = {r.top(), r.left(), r.right() + 1, r.bottom() + 1};
    return true;
}

void CZTFrameWnd::mWriteFramePos()
{
    ZtFramePos r;
    if (mFramePosToWrite(r))
        ZtWriteFramePos(r);
}

void CZTFrameWnd::mPlaceFirstWindow()
{
    m_framePosRead = ZtSettingsRead();
    const ZtFramePos stored = ZtReadFramePos();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (ZtFramePosUsable(stored))
        if (QScreen* at = QGuiApplication::screenAt({(stored.left + stored.right) / 2, (stored.top + stored.bottom) / 2}))
            screen = at;
    const QRect a = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    const ZtFramePos r =
        ZtFirstFramePos(stored, {a.top(), a.left(), a.left() + a.width(), a.top() + a.height()}, 1280, 800);
    m_firstFrame = QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
    // A window's position is its frame's; its size the client's, until the frame is known.
    move(m_firstFrame.topLeft());
    resize(m_firstFrame.size());
    m_fitFrame = true;
}

void CZTFrameWnd::mFitFirstFrame()
{
    // The window manager frames the window after it is shown: then the client gives up the frame's
    // size, so that the whole window, status bar included, stays in the rectangle.
    if (!m_fitFrame || !isVisible())
        return;
    // Sized anew since the placement (by the user or the program): that size stays.
    if (size() != m_firstFrame.size()) {
        m_fitFrame = false;
        return;
    }
    const QSize extra = frameGeometry().size() - size();
    if (extra.width() <= 0 && extra.height() <= 0)
        return;
    m_fitFrame = false;
    if (isMaximized() || isFullScreen() || isMinimized())
        return;
    resize(m_firstFrame.size() - extra);
    move(m_firstFrame.topLeft());
}

void CZTFrameWnd::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    mFitFirstFrame();
    // A program started for a client has its profiling dialog from the first time its window shows.
    mProfileDialog();
}

void CZTFrameWnd::moveEvent(QMoveEvent* e)
{
    QMainWindow::moveEvent(e);
    mFitFirstFrame();
    ZtNoteMainWindowFrame(this);
    // Moves come in bursts while the user drags: the file is written once they settle.
    if (m_framePosWrite && isVisible())
        m_framePosWrite->start();
}

void CZTFrameWnd::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    mFitFirstFrame();
    ZtNoteMainWindowFrame(this);
    if (m_framePosWrite && isVisible())
        m_framePosWrite->start();
}

// ---- closing

bool CZTFrameWnd::OnClose()
{
    if (m_pSystemMgr->mOnCloseZTProject(true) != 0) {
        m_bClosingSystem = false;
        return false;
    }
    mCloseInspectors();
    m_palette->mGetData().mClear();
    m_document.OnNewDocument();
    return true;
}

void CZTFrameWnd::closeEvent(QCloseEvent* e)
{
    const BusyScope busy(m_busyDepth);
    if (m_destroyed) {
        e->accept();
        return;
    }
    if (!OnClose()) {
        e->ignore();
        return;
    }
    e->accept();
    // A place not yet written joins the settings the end writes.
    ZtFramePos pos;
    const bool placeWaits = m_framePosWrite && m_framePosWrite->isActive();
    if (placeWaits)
        m_framePosWrite->stop();
    OnDestroy(placeWaits && mFramePosToWrite(pos) ? &pos : nullptr, true);
    m_app->mGetTuningHost().mReleaseAutomationObject();
}

void CZTFrameWnd::OnDestroy(const ZtFramePos* framePos, bool userClosed)
{
    if (m_destroyed || !m_app || g_pMainFrame != this)
        return;
    m_destroyed = true;
    std::string lost;
    if (!m_app->mSaveAtEnd(framePos, &lost)) {
        // The window goes: said where the user sees it before it does, and on the error stream for a program
        // that ends without one.
        if (g_pOutputWnd)
            g_pOutputWnd->AddMessage(lost, CRWStatusWnd::kError);
        std::fprintf(stderr, "%s\n", lost.c_str());
        if (userClosed)
            AppMessageBox(lost, MB_OK | MB_ICONERROR);
    }
    FreeThemeLibrary();
    for (auto& [id, timer] : m_timers)
        timer->stop();
    m_heldTimers.clear();
    mCloseSplash();
    m_pSystemMgr->mUninitialize();
}
