#include "ztapp/shell/frame/shelldialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QStringList>

#include "platform/services/wintypes.h"
#include "ztapp/definitions/util/ztutility.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

class CPlainShellDialogs : public IShellDialogs {
public:
    int RunPropertySheet(QWidget* parent, const std::string& caption, int) override
    {
        (void)parent;
        AppMessageBox("The \"" + caption + "\" pages are not available in this build.", MB_OK | MB_ICONINFORMATION);
        return IDCANCEL;
    }
    bool RunSaveSystemAs(QWidget* parent, std::string& path, const std::string& initialName,
                         const std::string& initialFolder) override
    {
        QFileDialog dlg(parent, "Save Zenthra System File", Q(initialFolder), "Zenthra System Files (*.zts)");
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setDefaultSuffix("zts");
        dlg.selectFile(Q(initialName));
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
        if (!ext.empty() && ext[0] == '.')
            ext.erase(0, 1);
        dlg.setDefaultSuffix(Q(ext));
        dlg.selectFile(Q(defaultName));
        out.clear();
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return false;
        out = dlg.selectedFiles().front().toStdString();
        return true;
    }
    bool BrowseForFolder(QWidget* parent, std::string& out, const std::string& title,
                         const std::string& initialFolder) override
    {
        QString folder = QFileDialog::getExistingDirectory(parent, Q(title), Q(initialFolder));
        out = folder.toStdString();
        return !folder.isEmpty();
    }
    CapturePresetAnswer RunCapturePreset(QWidget* parent, CZtModel*) override
    {
        (void)parent;
        AppMessageBox("Capturing presets is not available in this build.", MB_OK | MB_ICONINFORMATION);
        return {};
    }
    bool RunEditPresets(QWidget* parent, CZtModel*) override
    {
        (void)parent;
        AppMessageBox("Editing presets is not available in this build.", MB_OK | MB_ICONINFORMATION);
        return false;
    }
    int RunModuleSelect(QWidget* parent, const std::vector<std::string>& candidates,
                        const std::string& instanceName) override
    {
        QStringList items;
        for (const std::string& c : candidates)
            items << Q(c);
        bool ok = false;
        QString chosen = QInputDialog::getItem(parent, "Module Update",
                                               Q("Choose the module definition for " + instanceName + ":"), items, 0,
                                               false, &ok);
        const int index = items.indexOf(chosen);
        return index < 0 ? 0 : index;
    }
    IProfileDialog* CreateProfileDialog(QWidget*) override { return nullptr; }
};

CPlainShellDialogs g_plain;
IShellDialogs* g_installed = nullptr;

}  // namespace

IShellDialogs& ZtShellDialogs() { return g_installed ? *g_installed : g_plain; }

void ZtInstallShellDialogs(IShellDialogs* dialogs) { g_installed = dialogs; }

std::string ZtQtFilter(const std::string& filter)
{
    // "Name (*.ext)|*.ext|Other|*.x||": one "Name (pattern)" per pair.
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < filter.size()) {
        std::size_t bar = filter.find('|', start);
        std::string part = filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (part.empty())
            break;
        parts.push_back(part);
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    std::string out;
    for (std::size_t i = 0; i < parts.size(); i += 2) {
        if (!out.empty())
            out += ";;";
        const std::string pattern = i + 1 < parts.size() ? parts[i + 1] : std::string("*");
        out += parts[i].find('(') == std::string::npos ? parts[i] + " (" + pattern + ")" : parts[i];
    }
    return out;
}
