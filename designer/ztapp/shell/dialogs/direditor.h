// The folder list editor of the folder pages: a list box with four buttons above it ("New (Insert)",
// "Delete (Delete)", "Move Up (Alt+Up Arrow)", "Move Down (Alt+Down Arrow)"), lines edited in place with
// a browse button beside the edit, and an empty last line on which a new folder is typed.
// CDerivedDirList browses with the folder chooser, starting at the typed folder with the installation
// macro expanded.
#pragma once

#include <QWidget>

#include <string>
#include <vector>

class QLineEdit;
class QListWidget;
class QToolButton;

class CListBoxDirEditor : public QWidget {
    Q_OBJECT
public:
    explicit CListBoxDirEditor(QWidget* parent = nullptr);

    QListWidget* mGetList() const { return m_list; }
    // The lines as shown, without the empty entry line (set) / with it (get: every line of the box).
    void mSetLines(const std::vector<std::string>& lines);
    std::vector<std::string> mGetLines() const;
    // The non-empty lines.
    std::vector<std::string> mGetFolders() const;
    // Removes the empty lines, the entry line too (before folders are appended by a pack choice).
    void mRemoveEmptyLines();
    // Appends a line (before the entry line) and selects it.
    void mAppendLine(const std::string& line);
    void mRemoveLine(const std::string& line);

    // In-place editing of a line; the editor's edit while one is open.
    void mEditLine(int row);
    QLineEdit* mGetEdit() const { return m_edit; }
    bool mCommitEdit();
    void mCancelEdit();

    void OnNew();
    void OnInsert();
    void OnDelete();
    void OnMoveUp();
    void OnMoveDown();

    QToolButton* mGetButton(int i) const { return m_buttons[i]; }

protected:
    // The browse button beside the in-place edit.
    virtual void OnBrowse();
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void _mEnsureEntryLine();
    void _mPlaceEditor();
    void _mCloseEditor();

    QListWidget* m_list;
    QToolButton* m_buttons[4];
    QWidget* m_editor = nullptr;
    QLineEdit* m_edit = nullptr;
    QToolButton* m_browse = nullptr;
    int m_editRow = -1;
    bool m_browsing = false;
};

class CDerivedDirList : public CListBoxDirEditor {
    Q_OBJECT
public:
    using CListBoxDirEditor::CListBoxDirEditor;

protected:
    void OnBrowse() override;
};
