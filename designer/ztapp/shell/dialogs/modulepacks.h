// DlgModulePackSelect ("Add/Remove Module Pack"): every module pack the settings announce, ticked when
// its folder is already in the page's folder list; OK hands back the ticked and the unticked packs'
// folders.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

#include "ztapp/shell/dialogs/folderlists.h"

class QTreeWidget;

class DlgModulePackSelect : public QDialog {
    Q_OBJECT
public:
    static constexpr unsigned kTemplateId = 2008;
    static constexpr unsigned kTickMessage = 1136;
    explicit DlgModulePackSelect(QWidget* parent = nullptr);

    std::vector<std::string> m_currentFolders;      // filled by the page before the run
    std::vector<std::string> m_selectedFolders;     // after OK
    std::vector<std::string> m_deselectedFolders;   // after OK
    std::vector<ZtModulePack> m_packs;

    int exec() override;
    void mInitDialog();
    QTreeWidget* mGetTree() const { return m_tree; }

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void _mOk();
    QTreeWidget* m_tree;
};

// The module pack button of a folder page: runs the dialog on the editor's folders and applies the
// choice to it; false when cancelled.
class CListBoxDirEditor;
bool ZtRunModulePackButton(QWidget* parent, CListBoxDirEditor& editor);
