// CChooseFolderDialog: picks a folder from the file system tree, or takes a typed one, starting at a
// given folder. Its tree (CShellTree) fills each level when it is first expanded, renames folders in
// place and makes new ones. The folder list editor's browse button is its user.
#pragma once

#include <QDialog>
#include <QString>
#include <QTreeView>

class QFileSystemModel;
class QLineEdit;
class QPushButton;

class CShellTree : public QTreeView {
    Q_OBJECT
public:
    explicit CShellTree(QWidget* parent = nullptr);

    QFileSystemModel* mGetModel() const { return m_model; }
    // Fills the tree from the file system's root.
    void mPopulate();
    // Expands down to a folder and selects the deepest item found on the way.
    void mTunnelToPath(const QString& path);
    // The folder path of the selection; false when nothing file-system-like is selected.
    bool mGetSelectedFolder(QString& path) const;
    // A new folder below the selected one ("New Folder", else "New Folder (1)" to "(99)"), selected and
    // opened for renaming; false when none could be made.
    bool mNewFolder();

private:
    QFileSystemModel* m_model;
};

class CChooseFolderDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr unsigned kTemplateId = 2023;
    explicit CChooseFolderDialog(QWidget* owner);

    QString m_title;
    QString m_initialFolder;
    QString m_chosenFolder;   // after IDOK

    int exec() override;
    void mInitDialog();

    CShellTree* mGetTree() const { return m_tree; }
    QLineEdit* mGetEdit() const { return m_edit; }
    QPushButton* mGetOk() const { return m_ok; }
    QPushButton* mGetClose() const { return m_close; }
    QPushButton* mGetNewFolder() const { return m_newFolder; }

private:
    void _mSelectionChanged();
    void _mRelabelClose();

    CShellTree* m_tree;
    QLineEdit* m_edit;
    QPushButton* m_newFolder;
    QPushButton* m_ok;
    QPushButton* m_close;
    bool m_initializing = false;
    bool m_closeRelabelled = false;
};
