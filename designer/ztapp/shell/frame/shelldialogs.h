// The dialogs the frame's commands open, behind one interface: the property sheets, the Save As and
// file dialogs, the folder chooser, the preset and module-update dialogs and the profiling dialog. The
// program's own dialogs answer by default; tests install scripted answers here.
#pragma once

#include <string>
#include <vector>

#include "platform/services/frameservices.h"

#include <functional>

class QWidget;
class CZtModel;

// The modeless profiling dialog as the frame drives it. It reads the frame's row texts (the status
// poller's, "%u,%u,%u,%u,%u,%g,%g" with the module instance's component id first) and never owns them.
class IProfileDialog {
public:
    virtual ~IProfileDialog() = default;
    virtual void mSetResultList(const std::vector<std::string>* rows) = 0;
    virtual void mRefresh() = 0;
    virtual void mSetRunning(bool running) = 0;
    virtual void mShowDialog(bool show) = 0;
};

// Property sheet modes of the frame's commands.
constexpr int kSheetSystemProperties = 2;
constexpr int kSheetGlobalModulePaths = 6;
constexpr int kSheetGlobalProperties = 7;
constexpr int kSheetFinish = 12325;   // a wizard's Finish: counts as OK

class IShellDialogs {
public:
    virtual ~IShellDialogs() = default;

    // A modal property sheet ("System Properties", "Global Properties", "Global Module Paths") in its
    // mode; IDOK, kSheetFinish or IDCANCEL.
    virtual int RunPropertySheet(QWidget* parent, const std::string& caption, int mode) = 0;
    // "Save Zenthra System File": a .zts path, asking before an existing file is replaced; false when
    // cancelled.
    virtual bool RunSaveSystemAs(QWidget* parent, std::string& path, const std::string& initialName,
                                 const std::string& initialFolder) = 0;
    // An existing file; filter in the "Text (*.ext)|*.ext||" form. False (out emptied) when cancelled.
    virtual bool RunOpenFile(QWidget* parent, std::string& out, const std::string& title, const std::string& filter,
                             const std::string& defaultExt, const std::string& initialFolder) = 0;
    // A file to write, asking before replacing; false when cancelled.
    virtual bool RunSaveFile(QWidget* parent, std::string& out, const std::string& title,
                             const std::string& defaultName, const std::string& defaultExt) = 0;
    virtual bool BrowseForFolder(QWidget* parent, std::string& out, const std::string& title,
                                 const std::string& initialFolder) = 0;
    virtual CapturePresetAnswer RunCapturePreset(QWidget* parent, CZtModel* model) = 0;
    virtual bool RunEditPresets(QWidget* parent, CZtModel* model) = 0;
    // "Module Update": the chosen candidate's index (the dialog always ends with a choice).
    virtual int RunModuleSelect(QWidget* parent, const std::vector<std::string>& candidates,
                                const std::string& instanceName) = 0;
    // The modeless profiling dialog, created hidden with the frame as its parent; null when none exists.
    virtual IProfileDialog* CreateProfileDialog(QWidget* parent) = 0;
};

// What the property sheets change in the program: the application's settings and the module palette.
struct ZtShellDialogHost {
    int* startupMode = nullptr;
    int* validateOnParse = nullptr;
    std::function<bool(const std::string& processorModel)> rebuildPalette;
    // The profiling dialog's Stop and Refresh.
    std::function<void()> stopProfiling;
    std::function<void()> refreshProfiling;
};
void ZtSetShellDialogHost(const ZtShellDialogHost& host);

// The installed dialogs, or the program's own.
IShellDialogs& ZtShellDialogs();
// Installs dialogs (not owned); null goes back to the program's own.
void ZtInstallShellDialogs(IShellDialogs* dialogs);

// "Zenthra System Files (*.zts)|*.zts||" to the Qt form "Zenthra System Files (*.zts)".
std::string ZtQtFilter(const std::string& filter);
