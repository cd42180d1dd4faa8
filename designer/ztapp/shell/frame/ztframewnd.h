// The main window: menus and toolbar with their command rules per tool mode, the docked module palette
// and output window, the status bar, the view of the open layout, the frame timers (hover tick 100 ms,
// splash 2 s, status step 250 ms), the private messages 1129-1138 that finish start-up and that other
// parts post, and the workers behind the system and platform commands. It is the frame services the
// model and the system manager call.
#pragma once

#include <QMainWindow>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/services/frameservices.h"
#include "ztapp/shell/core/ztcommands.h"
#include "ztapp/shell/dialogs/inspectorpresetlist.h"
#include "ztapp/tuning/host/ztstatuspoller.h"
#include "ztapp/shell/frame/ztdocument.h"

class QAction;
class QMenu;
class QTimer;
class CZTApp;
struct ZtFramePos;
class CZtInspectorPanels;
class CZTView;
class CRWStatusWndView;
class CRWStatusBar;
class CRWToolBar;
class CRWZoomToolBar;
class CRWModulePalette;
class CSplashDialog;
class CSystemMgr;
class CZtBaseSymbol;
class IProfileDialog;

// Private messages to the main frame.
constexpr unsigned ZTM_DEFERRED_STARTUP = 1129;
constexpr unsigned ZTM_POLLING_ON = 1133;
constexpr unsigned ZTM_OPEN_FILE = 1135;

// Frame timers.
constexpr int kHoverTimer = 27802;
constexpr int kSplashTimer = 48879;
constexpr int kStatusTimer = 1;

class CZTFrameWnd : public QMainWindow, public IFrameServices {
    Q_OBJECT
public:
    explicit CZTFrameWnd(CZTApp* app);
    ~CZTFrameWnd() override;

    // Creates bars, timers and the view; posts the deferred start-up. False: the frame cannot run.
    bool OnCreate(bool splash);

    // ---- parts
    CZtDocument& mGetDocument() { return m_document; }
    CZTView* mGetView() const { return m_view; }
    CRWStatusWndView* mGetOutputBar() const { return m_outputBar; }
    CRWStatusBar* mGetStatusBar() const { return m_statusBar; }
    CRWToolBar* mGetToolBar() const { return m_toolBar; }
    CRWZoomToolBar* mGetZoomToolBar() const { return m_zoomToolBar; }
    CRWModulePalette* mGetModulePalette() const { return m_palette; }
    // True while one of the user's commands or the frame's own messages runs (a file operation, a
    // dialog, anything that may pump the event loop half-way): automation refuses to change the
    // system meanwhile.
    bool mIsBusy() const { return m_busyDepth > 0; }
    // A script's call is a command at work as well, from its begin to its end (the automation server
    // tells both): a file handed over meanwhile waits until it has returned.
    void mBeginScriptCall() { ++m_busyDepth; }
    void mEndScriptCall() { --m_busyDepth; }
    CZtStatusPoller& mGetStatusPoller() { return *m_poller; }
    QAction* mGetAction(int id) const;
    QMenu* mGetPopup(ZtMenuPopup popup) const;
    QMenu* mGetRecentMenu() const { return m_recentMenu; }
    QMenu* mGetRecentPlatformsMenu() const { return m_recentPlatformsMenu; }
    CSplashDialog* mGetSplash() const { return m_pSplash; }
    bool mIsTimerActive(int id) const;

    // ---- frame state
    int m_bModuleLabels = 0;
    bool m_bClosingSystem = false;
    std::string m_subsystemFolder;
    // The inspector presets of the open system, with the Show/Hide Inspectors state.
    CInspectorPresets m_inspectorPresets;
    // The layout controller's tick (hover tips), called on every hover timer tick.
    std::function<void()> m_onHoverTick;

    // ---- IFrameServices
    CZtModel* mGetActiveModel() override;
    int mGetToolMode() override { return m_nToolMode; }
    void mSetToolMode(int mode) override;
    void mSetInspectorsShown(bool shown) override { m_inspectorPresets.m_bInspectorsShown = shown ? 1 : 0; }
    bool mGetModuleLabelsShown() override { return m_bModuleLabels != 0; }
    // The File/Save worker: a system never saved goes to Save As; the rest is ZtSaveWholeSystem.
    bool mSaveSystem() override;
    void mSaveInspectorPresets(zt::SaveGroup& group) override;
    void mResetDocument() override;
    // The inspector presets go with the system, once its save on close has written them.
    void mOnSystemClosed() override { m_inspectorPresets.mClearInspectorPresets(); }
    bool mLoadLayoutFile(const std::string& path) override;
    bool OnSaveDocument(const std::string& path) override;
    CZtDocumentState& Document() override { return m_document.mGetState(); }
    int mAddRecentFile(const std::string& path) override;
    std::string mFindModuleFile(const std::string& moduleName) override;
    void** mFindModuleSlot(const std::string& moduleName) override;
    void mFillSampleRateCombo() override;
    int mFillTickSizeCombo() override;
    bool mSelectSampleRate(int hz) override;
    std::string GetPaneText(int pane) override;
    void SetPaneText(int pane, const std::string& text) override;
    void SetMessageText(const std::string& text) override;
    void SetMainWindowTitle(const std::string& title) override;
    void EnableMainWindow(bool enable) override;
    void PostMessage(const void* target, unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    ISymbolLoadDialog* CreateSymbolLoadDialog() override;
    CapturePresetAnswer RunCapturePresetDialog(CZtModel* model) override;
    bool RunEditPresetsDialog(CZtModel* model) override;
    int RunModuleSelectDialog(const std::vector<std::string>& candidates, const std::string& instanceName) override;
    bool BrowseForFolder(std::string& out, const std::string& title, const std::string& initialFolder) override;
    bool RunOpenFileDialog(std::string& out, const std::string& title, const std::string& filter,
                           const std::string& defaultExt, const std::string& initialFolder) override;
    std::vector<int> GetSelection() override;
    void ClearSelection() override;
    void UpdateViewport() override;
    void ClearProfiling() override;
    void PumpMessages() override;
    bool GetWorkArea(ZtRect* area) override;
    ZtRect GetScreenRect() override;
    ZtRect GetMainFrameRect() override;
    long GetMainWindowHandle() override;
    std::vector<ZtRect> GetInspectorKeepClear(CZtBaseSymbol* instance) override;
    std::vector<ZtRect> GetWindowControlRects() override;
    std::vector<ZtRect> GetWindowOutputRects() override;
    int GetToolWindowTitleHeight() override;
    ZtRect GetToolWindowRectAt(int x, int y) override;
    bool ShowPlacedToolWindow(const std::function<void()>& show,
                              const std::function<ZtRect(const ZtRect&)>& place) override;
    ZtRect GetLayoutViewScreenRect() override;
    ZtRect ModuleScreenRect(CZtBaseSymbol* instance, const ZtRect& layoutBounds) override;
    int GetStartShowCommand() override { return 1; }
    void BringMainFrameToTop() override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    // The module instances' inspector panels (and the decoders' panels), kept by the inspectors.
    const void* GetInspectorPanel(CZtBaseSymbol* instance) override;
    const void* CreateInspectorPanel(CZtBaseSymbol* instance) override;
    void DestroyInspectorPanel(CZtBaseSymbol* instance) override;
    void HideInspectorPanel(CZtBaseSymbol* instance) override;
    ZtRect GetInspectorPanelRect(CZtBaseSymbol* instance) override;
    void PlaceInspectorPanel(CZtBaseSymbol* instance, const ZtRect& r) override;
    int SetInspectorPanelToolMode(CZtBaseSymbol* instance, int mode) override;
    CZtInspectorPanels* mGetInspectorPanels() const { return m_inspectorPanels.get(); }

    // ---- commands
    void OnCommand(int id);
    // Runs every update rule over the actions (menus opening, the toolbar's refresh).
    void mUpdateCommandUi();
    void mUpdateRecentMenu();
    void mUpdateRecentPlatformsMenu();
    void mUpdateLayoutMenu();
    // The Decoders menu: one item per decoder of the current layout configuration (10101 + index).
    void mUpdateDecoderMenu();
    QMenu* mGetDecoderMenu() const { return m_decoderMenu; }
    void mUpdateSystemMenu();
    ZtFrameUiState mGetUiState();

    // ---- tool modes and timers
    void OnDesignMode();
    void OnMonitorMode();
    void OnTuningMode();
    void OnTimer(int id);
    void mCloseSplash();

    // ---- system and platform workers
    HRESULT mNewSystem();
    HRESULT mOpenSystem(const std::string& path);
    // The Save As worker: the whole system saved to path (ZtSaveWholeSystem); an empty path asks with
    // the dialog (S_FALSE when cancelled; a script's call gets ZT_E_INVALID_PARAM).
    HRESULT mSaveSystemAs(const std::string& path);
    HRESULT mChangePlatform(const std::string& path);
    HRESULT mSelectSession(const std::string& name, const std::string& file);
    HRESULT mApplyPlatform(bool rebuild);
    bool mModuleFoldersChanged(const std::vector<std::string>& oldFolders);
    // Without a platform, says that one must be chosen before doing ("opening", "creating") a system
    // and answers true: the caller then changes nothing.
    bool mRefuseWithoutPlatform(const char* doing);
    bool mInitLayout(bool open);
    // True when the module list was built anew (which refreshes the layout's modules as well).
    bool mRebuildModulePalette(bool force);
    void mShowModulePalette(bool show);
    bool mCloseInspectors();
    int mGenerateSubsystem();
    HRESULT mAddModuleToLayout(int layoutIndex, const std::string& moduleName, int x, int y, std::string* instanceName,
                               int* moduleIndex);
    HRESULT mRemoveModuleFromLayout(int layoutIndex, int moduleIndex);
    void mSetSamplingRate(float rate);

    void OnFileNew();
    void OnFileOpen();
    void OnFileClose();
    void OnFileSave();
    void OnFileSaveAs();
    void OnChangePlatform();
    // The same steps as closing the window; false when the user kept the system open.
    bool OnClose();
    // The deferred start-up (message 1129) and the hand-over of a file from another instance.
    void mDeferredStartup();
    // A file handed over waits while the user answers a box or a dialog, or while a command is at work;
    // files handed over meanwhile are opened in turn. One that is not opened (the question about unsaved
    // changes cancelled) is said so.
    void mOpenHandedFile(const std::string& path);

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void mCreateActions();
    void mCreateMenus();
    QAction* mAddAction(QMenu* menu, int id, const QString& text, const QKeySequence& key = {}, bool checkable = false);
    void mApplyModeTable(int mode);
    void mWriteFramePos();
    // The window's place to keep in the settings; false when there is none to keep.
    bool mFramePosToWrite(ZtFramePos& out) const;
    void mPlaceFirstWindow();
    void mFitFirstFrame();
    // The program's end: its settings written (with the window's place, when given) as one save; what
    // cannot be written is said, in a box too when the user closed the window.
    void OnDestroy(const ZtFramePos* framePos = nullptr, bool userClosed = false);
    std::string mInspectorPresetPath() const;
    struct InspectorPresetsState {
        std::vector<std::string> lines;   // what a save writes
        std::string file;                 // what the file holds now
    };
    InspectorPresetsState mInspectorPresetsState() const;
    void mMarkIfInspectorPresetsUnsaved(const InspectorPresetsState& before);
    void mShowApplyPresetMenu();
    CZtBaseSymbol* mFindModuleOnLayout(std::uintptr_t address);
    // Shows what a step of the status poller changed.
    void mApplyStatusUpdate(const ZtStatusUpdate& update);
    // The profiling dialog (null where the dialogs make none), made the first time it is needed.
    IProfileDialog* mProfileDialog();

    CZTApp* m_app;
    CZtDocument m_document;
    CZTView* m_view = nullptr;
    CRWStatusWndView* m_outputBar = nullptr;
    CRWStatusBar* m_statusBar = nullptr;
    CRWToolBar* m_toolBar = nullptr;
    CRWZoomToolBar* m_zoomToolBar = nullptr;
    CRWModulePalette* m_palette = nullptr;
    CSplashDialog* m_pSplash = nullptr;
    std::map<int, QAction*> m_actions;
    std::map<int, QTimer*> m_timers;
    std::set<int> m_heldTimers;   // started while a test held the clock: running, stepped by the test
    QMenu* m_popups[5] = {};
    QMenu* m_recentMenu = nullptr;
    // The Recent submenu's four items; each carries the command of the file it offers.
    QAction* m_recentSlots[4] = {};
    QMenu* m_recentPlatformsMenu = nullptr;
    QMenu* m_applyPresetMenu = nullptr;
    QMenu* m_decoderMenu = nullptr;
    QAction* m_applyPresetMenuAction = nullptr;
    std::unique_ptr<CSystemMgr> m_systemMgrOwner;
    CSystemMgr* m_pSystemMgr = nullptr;
    std::unique_ptr<CZtStatusPoller> m_poller;
    std::unique_ptr<CZtInspectorPanels> m_inspectorPanels;
    IProfileDialog* m_profileDialog = nullptr;
    bool m_profileDialogMade = false;
    int m_nToolMode = 0;
    int m_nPollMode = 2;
    bool m_destroyed = false;
    void mOpenHandedFiles();
    void mOpenHandedFilesLater(int ms);
    std::deque<std::string> m_handedPaths;
    QTimer* m_handOverTimer = nullptr;
    int m_busyDepth = 0;
    struct BusyScope {
        explicit BusyScope(int& depth) : d(depth) { ++d; }
        ~BusyScope() { --d; }
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;
        int& d;
    };
    QTimer* m_framePosWrite = nullptr;
    // The first rectangle, window frame included, until the window manager's frame is known.
    QRect m_firstFrame;
    // Whether the settings were read when the window was placed: a place made of defaults is not kept.
    bool m_framePosRead = true;
    bool m_fitFrame = false;
    // A raise asked for and not yet done (done once control is back in the event loop).
    bool m_raisePending = false;
};

extern CZTFrameWnd* g_pMainFrame;
