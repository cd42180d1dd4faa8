// What the model, the system manager and the code generator ask of the application's frame,
// document and dialogs. The Qt shell implements it; FakeFrameServices records and scripts it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CZtModel;
class CZtBaseSymbol;
namespace zt {
class SaveGroup;
}

// Private messages the core posts; they keep their numbers in the shell as custom event types.
constexpr unsigned ZTM_CREATE_INSPECTOR = 1131;       // wParam: module instance
constexpr unsigned ZTM_SYMBOL_JOINED = 1132;          // wParam: module instance, lParam: 1 kept pins, 0 rebuilt
constexpr unsigned ZTM_LEAVE_TUNING = 1138;           // wParam 1, lParam 0
constexpr unsigned ZTM_INSPECTOR_VALUES = 1125;       // to an inspector panel: values changed
constexpr unsigned ZTM_INSPECTOR_ENVIRONMENT = 1126;  // to an inspector panel: an environment value changed
constexpr unsigned ZTM_INSPECTOR_MODIFIED = 1127;     // to an inspector panel: layout modified
constexpr unsigned ZTM_INSPECTOR_STATUS = 1236;       // to an inspector panel: status combo selected

// A rectangle in screen or layout units (right and bottom exclusive).
struct ZtRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

struct PostedMessage {
    const void* target;   // null: the main frame; else the receiver (an inspector panel, ...)
    unsigned msg;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};

// The document's modified flag with the application's override: while forced, every request to set
// the flag stores the forced value. The frame clears the override at each of its timer ticks.
class CZtDocumentState {
public:
    bool IsModified() const { return m_modified; }
    void SetModifiedFlag(bool value)
    {
        m_modified = m_forced ? m_forcedValue : value;
        if (m_onSet)
            m_onSet(m_modified);
    }
    // Puts back the flag a save that failed had cleared, past the override (which stays as it is).
    void mRestoreModifiedFlag(bool value)
    {
        m_modified = value;
        if (m_onSet)
            m_onSet(m_modified);
    }
    void mForceModifiedFlag(bool value) { m_forced = true; m_forcedValue = value; }
    void mClearForcedModifiedFlag() { m_forced = false; }
    bool IsForced() const { return m_forced; }

    // The shell's document follows every setting of the flag (the "*" of the main window's title).
    std::function<void(bool modified)> m_onSet;

private:
    bool m_modified = false;
    bool m_forced = false;
    bool m_forcedValue = false;
};

// Progress dialog "Loading Symbols".
class ISymbolLoadDialog {
public:
    virtual ~ISymbolLoadDialog() = default;
    virtual void mSetRange(int n) = 0;
    virtual void mSetPos(int i) = 0;
    virtual void Close() = 0;
};

struct CapturePresetAnswer {
    bool ok = false;
    std::string name;
    bool inBuild = false;
    bool isDefault = false;
    std::vector<int> moduleIds;   // chosen module instances (component ids)
};

class IFrameServices {
public:
    virtual ~IFrameServices() = default;

    // Frame state
    virtual CZtModel* mGetActiveModel() = 0;
    virtual int mGetToolMode() = 0;
    virtual void mSetToolMode(int mode) = 0;
    virtual void mSetInspectorsShown(bool shown) = 0;
    virtual bool mGetModuleLabelsShown() = 0;

    // Workers of the File menu and the document. The File/Save worker: the whole system saved as one
    // (a system never saved asks for its file first; a script's call cannot); false when it was not
    // saved, the question cancelled among them.
    virtual bool mSaveSystem() = 0;
    // The files the frame keeps beside the system (its inspector presets), as files of group: the
    // part of a system's save that only the frame holds. A file that cannot be written fails the group.
    virtual void mSaveInspectorPresets(zt::SaveGroup& group) = 0;
    virtual void mResetDocument() = 0;
    virtual void mOnSystemClosed() = 0;
    virtual bool mLoadLayoutFile(const std::string& path) = 0;
    virtual bool OnSaveDocument(const std::string& path) = 0;
    virtual CZtDocumentState& Document() = 0;
    virtual int mAddRecentFile(const std::string& path) = 0;

    // Module palette: the definition file loaded under a module name ("" when none) and a scratch
    // slot per known name (null when the palette does not know it).
    virtual std::string mFindModuleFile(const std::string& moduleName) = 0;
    virtual void** mFindModuleSlot(const std::string& moduleName) = 0;

    // Toolbar and status bar
    virtual void mFillSampleRateCombo() = 0;
    virtual int mFillTickSizeCombo() = 0;
    virtual bool mSelectSampleRate(int hz) = 0;
    virtual std::string GetPaneText(int pane) = 0;
    virtual void SetPaneText(int pane, const std::string& text) = 0;
    virtual void SetMessageText(const std::string& text) = 0;

    // Main window
    virtual void SetMainWindowTitle(const std::string& title) = 0;
    virtual void EnableMainWindow(bool enable) = 0;

    // Messages posted to the frame (target null) or to another receiver; handled later, in order.
    virtual void PostMessage(const void* target, unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) = 0;

    // Dialogs the model opens
    virtual ISymbolLoadDialog* CreateSymbolLoadDialog() = 0;   // owned by the caller
    virtual CapturePresetAnswer RunCapturePresetDialog(CZtModel* model) = 0;
    // True when the edit ended with OK and changed the presets (the model then marks itself modified).
    virtual bool RunEditPresetsDialog(CZtModel* model) = 0;
    // Index of the chosen candidate in the "Module Update" dialog, or -1 when cancelled.
    virtual int RunModuleSelectDialog(const std::vector<std::string>& candidates, const std::string& instanceName) = 0;
    // The shell's folder browser; false (and out emptied) when cancelled.
    virtual bool BrowseForFolder(std::string& out, const std::string& title, const std::string& initialFolder) = 0;
    // The shell's Open file dialog (existing files only). filter: "Text(*.ext)|*.ext||"; false (and out
    // emptied) when cancelled. Without a shell nothing is chosen.
    virtual bool RunOpenFileDialog(std::string& out, const std::string& title, const std::string& filter,
                                   const std::string& defaultExt, const std::string& initialFolder)
    {
        (void)title, (void)filter, (void)defaultExt, (void)initialFolder;
        out.clear();
        return false;
    }

    // Layout viewport: current selection (component ids), redraw after a change of extent.
    virtual std::vector<int> GetSelection() = 0;
    virtual void ClearSelection() = 0;
    virtual void UpdateViewport() = 0;

    // Module profiling state of the frame, emptied when a system is closed.
    virtual void ClearProfiling() = 0;

    // Runs the message loop once during a long operation.
    virtual void PumpMessages() = 0;

    // Standard inspector panels (dialog 233), one per module instance, and the screen around them.
    // Without a shell no panel exists and nothing is shown.
    virtual const void* GetInspectorPanel(CZtBaseSymbol* instance) { (void)instance; return nullptr; }
    // Creates the panel's window (parent: the main window) and initialises it for the instance.
    virtual const void* CreateInspectorPanel(CZtBaseSymbol* instance) { (void)instance; return nullptr; }
    virtual void DestroyInspectorPanel(CZtBaseSymbol* instance) { (void)instance; }
    virtual void HideInspectorPanel(CZtBaseSymbol* instance) { (void)instance; }
    virtual ZtRect GetInspectorPanelRect(CZtBaseSymbol* instance) { (void)instance; return {}; }
    // Moves and sizes the panel (window order kept), sends it the rectangle as a sizing of its bottom
    // edge and shows it.
    virtual void PlaceInspectorPanel(CZtBaseSymbol* instance, const ZtRect& r) { (void)instance, (void)r; }
    // What a new panel of the instance should not cover, in screen coordinates: the other panels and
    // inspector windows on show.
    virtual std::vector<ZtRect> GetInspectorKeepClear(CZtBaseSymbol* instance) { (void)instance; return {}; }
    // The main window's own controls on show, which no panel covers: the menu bar, the toolbars and the
    // module palette.
    virtual std::vector<ZtRect> GetWindowControlRects() { return {}; }
    // The main window's Output window and status bar on show, which a panel covers only where the layout
    // view has no room left for it.
    virtual std::vector<ZtRect> GetWindowOutputRects() { return {}; }
    // The height of the title bar the window manager gives a panel (its frame's top, border included).
    virtual int GetToolWindowTitleHeight() { return 0; }
    // The part of the screen the layout view shows (empty when unknown).
    virtual ZtRect GetLayoutViewScreenRect() { return {}; }
    // The program's tool window on show whose top-left corner is at (x, y) (a custom inspector just shown
    // there), in screen coordinates; empty when there is none.
    virtual ZtRect GetToolWindowRectAt(int x, int y)
    {
        (void)x, (void)y;
        return {};
    }
    // Runs show, in which a custom inspector shows its window, and places the program's tool window first
    // shown meanwhile before it reaches the screen, once, as the panels are placed: place gets the
    // window's rectangle as it is shown (frame included) and answers where the frame goes. False, place
    // not called, when no tool window was shown.
    virtual bool ShowPlacedToolWindow(const std::function<void()>& show,
                                      const std::function<ZtRect(const ZtRect&)>& place)
    {
        (void)place;
        show();
        return false;
    }
    virtual int SetInspectorPanelToolMode(CZtBaseSymbol* instance, int mode) { (void)instance, (void)mode; return 0; }
    // The desktop's work area; false when it cannot be read (the screen is then used).
    virtual bool GetWorkArea(ZtRect* area) { (void)area; return false; }
    virtual ZtRect GetScreenRect() { return {0, 0, 1920, 1080}; }
    virtual ZtRect GetMainFrameRect() { return {0, 0, 1280, 1024}; }
    // A module's bounds on screen: layout bounds less the viewport's scroll origin, in screen units.
    virtual ZtRect ModuleScreenRect(CZtBaseSymbol* instance, const ZtRect& layoutBounds)
    {
        (void)instance;
        return layoutBounds;
    }
    // The show-window state the program was started with (1 shown normally).
    virtual int GetStartShowCommand() { return 1; }
    // The main window's handle as custom inspectors receive it.
    virtual long GetMainWindowHandle() { return 0; }
    // Puts the main frame at the top of the window order without moving or sizing it.
    virtual void BringMainFrameToTop() {}
    virtual void BeginWaitCursor() {}
    virtual void EndWaitCursor() {}
};

// Null while no frame exists: callers then skip what needs it.
extern IFrameServices* g_pFrameServices;
