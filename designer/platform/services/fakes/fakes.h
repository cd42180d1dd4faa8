// Recording and scripted stand-ins for the shell, the tuning host and the message box, for tests of
// the headless core. ScopedServices installs a fresh set as the process-wide services and restores
// the previous ones when it goes out of scope.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/services/automationctx.h"
#include "platform/services/frameservices.h"
#include "platform/services/messageboxui.h"
#include "platform/services/outputwnd.h"
#include "platform/services/tuninghost.h"

class ScriptedMessageBoxUi : public IMessageBoxUi {
public:
    struct Shown {
        std::string text, caption;
        unsigned type;
    };
    int Show(const std::string& text, const std::string& caption, unsigned type) override;

    std::deque<int> answers;   // next answers; when empty: IDOK for MB_OK, else IDCANCEL
    std::vector<Shown> shown;
};

class FakeSymbolLoadDialog : public ISymbolLoadDialog {
public:
    explicit FakeSymbolLoadDialog(std::vector<std::string>* log) : m_log(log) {}
    void mSetRange(int n) override;
    void mSetPos(int i) override;
    void Close() override;

private:
    std::vector<std::string>* m_log;
};

class FakeFrameServices : public IFrameServices {
public:
    CZtModel* mGetActiveModel() override { return activeModel; }
    int mGetToolMode() override { return toolMode; }
    void mSetToolMode(int mode) override;
    void mSetInspectorsShown(bool shown) override { inspectorsShown = shown; }
    bool mGetModuleLabelsShown() override { return moduleLabels; }

    bool mSaveSystem() override;
    void mSaveInspectorPresets(zt::SaveGroup& group) override;
    void mResetDocument() override;
    void mOnSystemClosed() override { log.push_back("mOnSystemClosed"); }
    bool mLoadLayoutFile(const std::string& path) override;
    bool OnSaveDocument(const std::string& path) override;
    CZtDocumentState& Document() override { return document; }
    int mAddRecentFile(const std::string& path) override;

    std::string mFindModuleFile(const std::string& moduleName) override;
    void** mFindModuleSlot(const std::string& moduleName) override;

    void mFillSampleRateCombo() override { log.push_back("mFillSampleRateCombo"); }
    int mFillTickSizeCombo() override { log.push_back("mFillTickSizeCombo"); return tickSizeComboResult; }
    bool mSelectSampleRate(int hz) override;
    std::string GetPaneText(int pane) override;
    void SetPaneText(int pane, const std::string& text) override { panes[pane] = text; }
    void SetMessageText(const std::string& text) override { messageText = text; }

    void SetMainWindowTitle(const std::string& title) override { mainTitle = title; }
    void EnableMainWindow(bool enable) override { mainWindowEnabled = enable; }

    void PostMessage(const void* target, unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;

    ISymbolLoadDialog* CreateSymbolLoadDialog() override;
    CapturePresetAnswer RunCapturePresetDialog(CZtModel* model) override;
    bool RunEditPresetsDialog(CZtModel* model) override;
    int RunModuleSelectDialog(const std::vector<std::string>& candidates, const std::string& instanceName) override;
    bool BrowseForFolder(std::string& out, const std::string& title, const std::string& initialFolder) override;
    bool RunOpenFileDialog(std::string& out, const std::string& title, const std::string& filter,
                           const std::string& defaultExt, const std::string& initialFolder) override;

    std::vector<int> GetSelection() override { return selection; }
    void ClearSelection() override { selection.clear(); }
    void UpdateViewport() override { log.push_back("UpdateViewport"); }
    void ClearProfiling() override { log.push_back("ClearProfiling"); }
    void PumpMessages() override { ++pumps; }

    const void* GetInspectorPanel(CZtBaseSymbol* instance) override;
    const void* CreateInspectorPanel(CZtBaseSymbol* instance) override;
    void DestroyInspectorPanel(CZtBaseSymbol* instance) override;
    void HideInspectorPanel(CZtBaseSymbol* instance) override;
    ZtRect GetInspectorPanelRect(CZtBaseSymbol* instance) override;
    void PlaceInspectorPanel(CZtBaseSymbol* instance, const ZtRect& r) override;
    std::vector<ZtRect> GetInspectorKeepClear(CZtBaseSymbol* instance) override;
    std::vector<ZtRect> GetWindowControlRects() override { return controls; }
    std::vector<ZtRect> GetWindowOutputRects() override { return outputs; }
    ZtRect GetLayoutViewScreenRect() override { return layoutView; }
    int GetToolWindowTitleHeight() override { return titleBar; }
    bool ShowPlacedToolWindow(const std::function<void()>& show,
                              const std::function<ZtRect(const ZtRect&)>& place) override;
    ZtRect GetToolWindowRectAt(int x, int y) override
    {
        return customWindowSize.Width() > 0 ? ZtRect{x, y, x + customWindowSize.Width(), y + customWindowSize.Height()}
                                            : ZtRect{};
    }
    int SetInspectorPanelToolMode(CZtBaseSymbol* instance, int mode) override;
    bool GetWorkArea(ZtRect* area) override;
    ZtRect GetScreenRect() override { return screen; }
    ZtRect GetMainFrameRect() override { return frameRect; }
    ZtRect ModuleScreenRect(CZtBaseSymbol* instance, const ZtRect& layoutBounds) override;
    long GetMainWindowHandle() override { return 0x1234; }
    int GetStartShowCommand() override { return startShowCommand; }
    void BringMainFrameToTop() override { log.push_back("BringMainFrameToTop"); }
    void BeginWaitCursor() override { ++waitCursors; }
    void EndWaitCursor() override { --waitCursors; }

    // Takes the posted messages in order.
    std::vector<PostedMessage> DrainMessages();

    // State and scripts
    CZtModel* activeModel = nullptr;
    int toolMode = 0;
    bool inspectorsShown = false;
    bool moduleLabels = false;
    bool saveSystemResult = true;
    bool loadLayoutResult = true;
    bool saveDocumentResult = true;
    int tickSizeComboResult = 0;
    std::vector<int> sampleRates;                 // what mSelectSampleRate accepts (empty: any)
    std::map<std::string, std::string> moduleFiles;   // palette: module name -> definition file
    std::map<std::string, void*> moduleSlots;
    std::map<int, std::string> panes;
    std::string messageText, mainTitle;
    bool mainWindowEnabled = true;
    std::vector<std::string> recentFiles;
    std::vector<int> selection;
    std::deque<CapturePresetAnswer> capturePresetAnswers;
    std::deque<bool> editPresetsAnswers;
    std::deque<int> moduleSelectAnswers;
    std::deque<std::string> browseAnswers;        // "" means cancelled
    std::deque<std::string> openFileAnswers;      // "" means cancelled; none left: cancelled
    CZtDocumentState document;
    std::vector<PostedMessage> posted;
    std::vector<std::string> log;                 // every call worth asserting on, in order
    int pumps = 0;
    // Inspector panels: a panel per instance once created; its size, the screen around it.
    struct Panel {
        bool shown = false;
        ZtRect rect;
        int toolMode = -1;
    };
    std::map<const CZtBaseSymbol*, Panel> panels;
    ZtRect panelSize{0, 0, 200, 300};
    std::vector<ZtRect> keepClear;   // beside the other shown panels (a decoder panel, say)
    std::vector<ZtRect> controls;    // the main window's controls: menu bar, toolbars, palette (none)
    std::vector<ZtRect> outputs;     // the main window's Output window and status bar (none)
    ZtRect layoutView;               // the layout view on screen (unknown)
    int titleBar = 0;                // a panel's title bar
    ZtRect customWindowSize;         // a custom inspector's window wherever it is shown (none)
    bool placesShownToolWindow = true;   // places that window as it is shown ("PlaceToolWindow(x,y)")
    bool hasWorkArea = true;
    ZtRect workArea{0, 0, 1600, 1000};
    ZtRect screen{0, 0, 1920, 1080};
    ZtRect frameRect{10, 20, 1290, 1044};
    int screenOffsetX = 0, screenOffsetY = 0;   // layout -> screen
    int waitCursors = 0;
    int startShowCommand = 1;
};

// Records every call; reads answer from a word memory (unset words read 0). Writes also land in the
// memory, so a later read sees them. Tuning mode and link state gate the operations as the real host does.
class RecordingTuningHost : public ITuningHost {
public:
    struct Call {
        std::string op;
        std::uint32_t addr = 0;
        std::int64_t value = 0;
        int index = 0;
    };

    void mBeginMessage(bool atomic) override;
    void mEndMessage() override;
    void mWriteInt(std::uint32_t addr, std::int32_t value) override;
    void mWriteFloat(std::uint32_t addr, std::uint32_t floatBits) override;
    void mWriteShort(std::uint32_t addr, std::uint16_t value) override;
    void mWriteIntElement(std::uint32_t addr, std::int32_t value, int index) override;
    void mWriteShortElement(std::uint32_t addr, std::uint16_t value, int index) override;
    void mWriteFloatElement(std::uint32_t addr, std::uint32_t floatBits, int index) override;
    bool mReadInt(std::uint32_t addr, std::int32_t* out, int* status, bool atomic) override;
    bool mReadFloat(std::uint32_t addr, float* out, int* status, bool atomic) override;
    bool mReadShort(std::uint32_t addr, std::int16_t* out, int* status, bool atomic) override;
    bool mReadIntElement(std::uint32_t addr, std::int32_t* out, int index, int* status, bool atomic) override;
    bool mReadFloatElement(std::uint32_t addr, float* out, int index, int* status, bool atomic) override;
    bool mReadShortElement(std::uint32_t addr, std::int16_t* out, int index, int* status, bool atomic) override;
    bool mReadArray(std::uint32_t addr, int count, std::int32_t* values, int* status, bool atomic) override;
    bool mReadArrayAsDouble(std::uint32_t addr, int count, double* values, int* status, bool atomic) override;
    void mWriteModuleStatus(std::uint32_t addr, int status) override;
    bool mSetTuningInterfaceMode(int toolMode) override;
    void mCloseTuningLink() override;
    void mUnloadTuningDLL() override;
    bool mLoadTuningDLL() override;
    CTBuffer* mGetMsgBuffer() override { return msgBuffer; }
    HRESULT mSetMsgBufferLength(ULONG words) override;

    // Element address on the byte-addressed family (byteAddressed) or the word-addressed one.
    std::uint32_t ElementAddr(std::uint32_t addr, int index, bool shortElement) const;

    bool tuning = true;       // tool mode 3 with the tuning flag set
    bool linkOpen = true;
    bool byteAddressed = true;
    bool failReads = false;
    bool refuseToolMode = false;
    int depth = 0;            // open message groups
    CTBuffer* msgBuffer = nullptr;
    long msgBufferWords = -1;  // length given by mSetMsgBufferLength (-1: never set)
    std::map<std::uint32_t, std::uint32_t> memory;
    std::vector<Call> calls;
};

// Installs an output window, a scripted message box, fake frame services and a recording tuning
// host as the process-wide services, and clears the automation state; restores everything after.
class ScopedServices {
public:
    ScopedServices();
    ~ScopedServices();
    ScopedServices(const ScopedServices&) = delete;
    ScopedServices& operator=(const ScopedServices&) = delete;

    CRWStatusWnd output;
    ScriptedMessageBoxUi boxes;
    FakeFrameServices frame;
    RecordingTuningHost host;

private:
    CRWStatusWnd* m_prevOutput;
    IMessageBoxUi* m_prevBoxes;
    IFrameServices* m_prevFrame;
    ITuningHost* m_prevHost;
    bool m_prevCall;
    HRESULT m_prevError;
    bool m_prevSaveOnClose;
};
