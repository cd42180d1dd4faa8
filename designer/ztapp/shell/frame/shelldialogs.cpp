/*
 * Supplies the dialogs behind the frame's commands, using the program's own Qt dialogs unless
 * another implementation is installed. Most calls run a modal dialog and copy its answer to the
 * caller, while the profiling dialog is created hidden and driven through a link object. The
 * shared g_host carries settings and callbacks: a property sheet takes its copy when it opens, but
 * the profiling buttons look at g_host on each click, so a later ZtSetShellDialogHost reaches them
 * too.
 */
#include "ztapp/shell/frame/shelldialogs.h"

#include <QFileDialog>
#include <QFileInfo>

#include "platform/services/wintypes.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/shell/dialogs/choosefolder.h"
#include "ztapp/shell/dialogs/presetdlgs.h"
#include "ztapp/shell/dialogs/profiledlg.h"
#include "ztapp/shell/dialogs/propsheet.h"
#include "ztapp/shell/editor/dlgmodulesel.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Holds null pointers and empty functions until ZtSetShellDialogHost is called, hence the checks
// before the profiling callbacks.
ZtShellDialogHost g_host;

// The profiling dialog as the frame drives it.
class CProfileDialogLink : public IProfileDialog {
public:
    explicit CProfileDialogLink(CProfileDialog* dialog) : m_dialog(dialog) {}
    void mSetResultList(const std::vector<std::string>* rows) override { m_dialog->mSetResultList(rows); }
    void mRefresh() override { m_dialog->mRefresh(); }
    void mSetRunning(bool running) override { m_dialog->mSetRunning(running); }
    void mShowDialog(bool show) override { m_dialog->mShowDialog(show); }

private:
    CProfileDialog* m_dialog;
};

class CProgramDialogs : public IShellDialogs {
public:
    int RunPropertySheet(QWidget* parent, const std::string& caption, int mode) override
    {
        CPropSheetWizard sheet(Q(caption), parent);
        // A refused mode returns IDCANCEL without showing anything, so the caller cannot tell it
        // from a cancelled sheet.
        if (sheet.mSetMode(mode) < 0)
            return IDCANCEL;
        ZtSheetHost host;
        host.startupMode = g_host.startupMode;
        host.validateOnParse = g_host.validateOnParse;
        host.rebuildPalette = g_host.rebuildPalette;
        sheet.mSetHost(host);
        return sheet.exec();
    }
    bool RunSaveSystemAs(QWidget* parent, std::string& path, const std::string& initialName,
                         const std::string& initialFolder) override
    {
        QFileDialog dlg(parent, "Save Zenthra System File", Q(initialFolder), "Zenthra System Files (*.zts)");
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        // Added when the typed name has no suffix: "demo" comes back as "demo.zts".
        dlg.setDefaultSuffix("zts");
        dlg.selectFile(Q(initialName));
        // On cancel, path keeps the value it came with, unlike the out strings of the other file
        // dialogs, which are emptied.
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return false;
        path = dlg.selectedFiles().front().toStdString();
        return true;
    }
    bool RunOpenFile(QWidget* parent, std::string& out, const std::string& title, const std::string& filter,
                     const std::string& defaultExt, const std::string& initialFolder) override
    {
        QFileDialog dlg(parent, Q(title), Q(initialFolder), Q(ZtQtFilter(filter)));
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        dlg.setFileMode(QFileDialog::ExistingFile);
        dlg.setDefaultSuffix(Q(defaultExt));
        out.clear();
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return false;
        out = dlg.selectedFiles().front().toStdString();
        return true;
    }
    bool RunSaveFile(QWidget* parent, std::string& out, const std::string& title, const std::string& defaultName,
                     const std::string& defaultExt) override
    {
        QFileDialog dlg(parent, Q(title));
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        std::string ext = defaultExt;
        // Both ".txt" and "txt" are accepted as the default extension.
        if (!ext.empty() && ext[0] == '.')
            ext.erase(0, 1);
        dlg.setDefaultSuffix(Q(ext));
        // A default name with a folder opens the dialog in that folder.
        const QFileInfo start(Q(defaultName));
        // For "/data/logs/output.txt" the dialog opens in /data/logs with output.txt filled in; if
        // that folder does not exist, only the name is used. The slash test matters because
        // QFileInfo reports the working directory for a bare name, which would then be forced on
        // the dialog.
        if (defaultName.find('/') != std::string::npos && start.dir().exists())
            dlg.setDirectory(start.dir());
        dlg.selectFile(start.fileName());
        out.clear();
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return false;
        out = dlg.selectedFiles().front().toStdString();
        return true;
    }
    bool BrowseForFolder(QWidget* parent, std::string& out, const std::string& title,
                         const std::string& initialFolder) override
    {
        CChooseFolderDialog dlg(parent);
        dlg.m_title = Q(title);
        dlg.m_initialFolder = Q(initialFolder);
        out.clear();
        // An OK without a folder counts as a cancel, so true always comes with a non-empty path.
        if (dlg.exec() != IDOK || dlg.m_chosenFolder.isEmpty())
            return false;
        out = dlg.m_chosenFolder.toStdString();
        return true;
    }
    CapturePresetAnswer RunCapturePreset(QWidget* parent, CZtModel* model) override
    {
        return ZtRunCapturePresetDialog(parent, model);
    }
    bool RunEditPresets(QWidget* parent, CZtModel* model) override { return ZtRunEditPresetsDialog(parent, model); }
    int RunModuleSelect(QWidget* parent, const std::vector<std::string>& candidates,
                        const std::string& instanceName) override
    {
        return ZtRunModuleSelectDialog(parent, candidates, instanceName);
    }
    // The caller receives the link, not the dialog, and must not delete it. The parent owns the
    // dialog, and the dialog's destroyed signal deletes the link, so the pointer is invalid from
    // then on.
    IProfileDialog* CreateProfileDialog(QWidget* parent) override
    {
        auto* dialog = new CProfileDialog(parent);
        dialog->hide();
        dialog->m_onStop = [] {
            if (g_host.stopProfiling)
                g_host.stopProfiling();
        };
        dialog->m_onRefresh = [] {
            if (g_host.refreshProfiling)
                g_host.refreshProfiling();
        };
        // The link lives as long as the dialog.
        auto* link = new CProfileDialogLink(dialog);
        QObject::connect(dialog, &QObject::destroyed, [link] { delete link; });
        return link;
    }
};

CProgramDialogs g_program;
IShellDialogs* g_installed = nullptr;

}  // namespace

void ZtSetShellDialogHost(const ZtShellDialogHost& host) { g_host = host; }

IShellDialogs& ZtShellDialogs() { return g_installed ? *g_installed : g_program; }

// The pointer is used by every later ZtShellDialogs call, so null has to be installed before the
// object goes away.
void ZtInstallShellDialogs(IShellDialogs* dialogs) { g_installed = dialogs; }

std::string ZtQtFilter(const std::string& filter)
{
    // "Name (*.ext)|*.ext|Other|*.x||": one "Name (pattern)" per pair.
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < filter.size()) {
        std::size_t bar = filter.find('|', start);
        std::string part = filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        // The empty part between the two closing bars ends the list: "Text (*.txt)|*.txt||" yields
        // two parts. An empty filter yields none and returns an empty string.
        if (part.empty())
            break;
        parts.push_back(part);
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    std::string out;
    // Steps over name and pattern together, so even indexes are names.
    for (std::size_t i = 0; i < parts.size(); i += 2) {
        if (!out.empty())
            out += ";;";
        // A last name without a pattern matches everything: "Log" becomes "Log (*)".
        const std::string pattern = i + 1 < parts.size() ? parts[i + 1] : std::string("*");
        // A name that already has a parenthesis is kept and its separate pattern dropped: "Text
        // (*.txt)|*.txt|Other|*.x||" becomes "Text (*.txt);;Other (*.x)".
        out += parts[i].find('(') == std::string::npos ? parts[i] + " (" + pattern + ")" : parts[i];
    }
    return out;
}
