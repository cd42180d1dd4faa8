/*
 * Shows a list of folders whose last row is normally an empty entry line, and edits one row at a
 * time through a line edit and browse button laid over that row. Typed text lives in the overlay
 * until mCommitEdit copies it into the list item; mCancelEdit drops it. The handlers for new,
 * insert, delete and move close an open edit before they touch rows, because m_editRow is a plain
 * row number that goes stale when rows shift. Keys and focus changes arrive through eventFilter,
 * which is installed on the list, the edit and the browse button.
 */
#include "ztapp/shell/dialogs/direditor.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "ztapp/definitions/util/file.h"
#include "ztapp/model/system/systemmgr.h"
#include "ztapp/shell/dialogs/choosefolder.h"
#include "ztapp/uikit/ztkit.h"

CListBoxDirEditor::CListBoxDirEditor(QWidget* parent) : QWidget(parent)
{
    m_list = new QListWidget(this);
    ZtSetDlgCtrlID(m_list, 618);
    // The filter sees keys before the list does, so Alt+Up moves the line instead of the
    // selection.
    m_list->installEventFilter(this);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(0, 0, 0, 0);
    bar->addStretch();
    const struct {
        const char* glyph;
        const char* tip;
        QStyle::StandardPixmap icon;
    } buttons[4] = {{"+", "New (Insert)", QStyle::SP_FileDialogNewFolder},
                    {"x", "Delete (Delete)", QStyle::SP_DialogDiscardButton},
                    {"^", "Move Up (Alt+Up Arrow)", QStyle::SP_ArrowUp},
                    {"v", "Move Down (Alt+Down Arrow)", QStyle::SP_ArrowDown}};
    // The table order is the button index used by the connects below and by mGetButton: 0 new, 1
    // delete, 2 up, 3 down.
    for (int i = 0; i < 4; ++i) {
        m_buttons[i] = new QToolButton(this);
        m_buttons[i]->setIcon(style()->standardIcon(buttons[i].icon));
        m_buttons[i]->setText(QString::fromLatin1(buttons[i].glyph));
        m_buttons[i]->setToolTip(QString::fromLatin1(buttons[i].tip));
        m_buttons[i]->setAutoRaise(true);
        bar->addWidget(m_buttons[i]);
    }
    connect(m_buttons[0], &QToolButton::clicked, this, &CListBoxDirEditor::OnNew);
    connect(m_buttons[1], &QToolButton::clicked, this, &CListBoxDirEditor::OnDelete);
    connect(m_buttons[2], &QToolButton::clicked, this, &CListBoxDirEditor::OnMoveUp);
    connect(m_buttons[3], &QToolButton::clicked, this, &CListBoxDirEditor::OnMoveDown);
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) { mEditLine(m_list->row(item)); });
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(2);
    top->addLayout(bar);
    top->addWidget(m_list);
    _mEnsureEntryLine();
}

// Looks at the last row alone, so repeated calls add nothing: {"a"} becomes {"a", ""} and then
// stays. The count is tested first because an empty list has no item to ask for its text.
void CListBoxDirEditor::_mEnsureEntryLine()
{
    const int n = m_list->count();
    if (n == 0 || !m_list->item(n - 1)->text().isEmpty())
        m_list->addItem(QString());
}

// An open edit is discarded, not committed, since the row it belongs to is about to be cleared.
void CListBoxDirEditor::mSetLines(const std::vector<std::string>& lines)
{
    mCancelEdit();
    m_list->clear();
    for (const std::string& l : lines) m_list->addItem(ZtQ(l));
    _mEnsureEntryLine();
}

// Reads the list items, so text still in an open edit is missing until mCommitEdit has run.
std::vector<std::string> CListBoxDirEditor::mGetLines() const
{
    std::vector<std::string> out;
    for (int i = 0; i < m_list->count(); ++i) out.push_back(ZtS(m_list->item(i)->text()));
    return out;
}

std::vector<std::string> CListBoxDirEditor::mGetFolders() const
{
    std::vector<std::string> out;
    for (const std::string& l : mGetLines())
        if (!l.empty()) out.push_back(l);
    return out;
}

void CListBoxDirEditor::mRemoveEmptyLines()
{
    mCancelEdit();
    // Runs from the end so that taking a row does not shift the rows still to be visited. takeItem
    // hands the item over to the caller, hence the delete. No entry line is left until
    // _mEnsureEntryLine runs again.
    for (int i = m_list->count() - 1; i >= 0; --i)
        if (m_list->item(i)->text().isEmpty()) delete m_list->takeItem(i);
}

// With {"a", ""} and "b", row goes from 2 to 1 and the result is {"a", "b", ""}. Without an entry
// line the new line simply goes last.
void CListBoxDirEditor::mAppendLine(const std::string& line)
{
    int row = m_list->count();
    if (row > 0 && m_list->item(row - 1)->text().isEmpty())
        --row;   // before the entry line
    m_list->insertItem(row, ZtQ(line));
    m_list->setCurrentRow(row);
}

// Removes the first exact match and stops; later duplicates stay, and an unknown line changes
// nothing.
void CListBoxDirEditor::mRemoveLine(const std::string& line)
{
    for (int i = 0; i < m_list->count(); ++i)
        if (ZtS(m_list->item(i)->text()) == line) {
            delete m_list->takeItem(i);
            return;
        }
}

// Opens the overlay on a row. The commit comes before the range check because it can append a new
// entry line and so change the count. A row of -1, which currentRow() gives when nothing is
// selected, opens nothing.
void CListBoxDirEditor::mEditLine(int row)
{
    mCommitEdit();
    if (row < 0 || row >= m_list->count())
        return;
    m_editRow = row;
    m_list->setCurrentRow(row);
    // A child of the viewport, because visualItemRect answers in viewport coordinates.
    m_editor = new QWidget(m_list->viewport());
    auto* lay = new QHBoxLayout(m_editor);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    m_edit = new QLineEdit(m_list->item(row)->text(), m_editor);
    m_browse = new QToolButton(m_editor);
    m_browse->setText(QStringLiteral("..."));
    m_browse->setToolTip(QStringLiteral("Browse"));
    lay->addWidget(m_edit, 1);
    lay->addWidget(m_browse);
    m_edit->installEventFilter(this);
    m_browse->installEventFilter(this);
    connect(m_browse, &QToolButton::clicked, this, [this] {
        // The chooser takes the focus away from the browse button. Without this flag the FocusOut
        // branch of eventFilter would commit and close the editor while the chooser is still open.
        m_browsing = true;
        OnBrowse();
        m_browsing = false;
        // Tested again, since the edit may have been closed while OnBrowse ran.
        if (m_edit) m_edit->setFocus();
    });
    _mPlaceEditor();
    m_editor->show();
    m_edit->setFocus();
    m_edit->selectAll();
}

void CListBoxDirEditor::_mPlaceEditor()
{
    if (!m_editor || m_editRow < 0)
        return;
    QRect r = m_list->visualItemRect(m_list->item(m_editRow));
    // A row lower than the line edit would cut it off: a 16 pixel row with a 22 pixel hint gives a
    // 22 pixel editor that overlaps the next row.
    r.setHeight(std::max(r.height(), m_edit->sizeHint().height()));
    m_editor->setGeometry(r);
}

// Returns whether an edit was open. Text and row are copied first because _mCloseEditor resets
// both. Filling the entry line makes it an ordinary line, so a fresh entry line is added after it.
bool CListBoxDirEditor::mCommitEdit()
{
    if (!m_editor)
        return false;
    const QString text = m_edit->text();
    const int row = m_editRow;
    _mCloseEditor();
    if (row >= 0 && row < m_list->count()) {
        m_list->item(row)->setText(text);
        _mEnsureEntryLine();
    }
    m_list->setFocus();
    return true;
}

void CListBoxDirEditor::mCancelEdit()
{
    if (m_editor)
        _mCloseEditor();
}

void CListBoxDirEditor::_mCloseEditor()
{
    // Later: this may run inside one of the editor's own event handlers.
    QWidget* editor = m_editor;
    // The members are cleared before hide(), because hiding the focused edit sends FocusOut, and
    // the filter would otherwise commit a second time.
    m_editor = nullptr;
    m_edit = nullptr;
    m_browse = nullptr;
    m_editRow = -1;
    editor->hide();
    editor->deleteLater();
}

void CListBoxDirEditor::OnNew()
{
    // A new folder is typed on the entry line at the end.
    mCommitEdit();
    // The entry line can be missing after mRemoveEmptyLines; with it ensured, count() - 1 is a
    // valid row.
    _mEnsureEntryLine();
    mEditLine(m_list->count() - 1);
}

void CListBoxDirEditor::OnInsert()
{
    // Insert: a new line before the current one.
    mCommitEdit();
    int row = m_list->currentRow();
    // With {"a", "b", ""} row 2 is the entry line and is handled as OnNew, while row 1 gets an
    // empty line between "a" and "b".
    if (row < 0 || row >= m_list->count() - 1) {
        OnNew();
        return;
    }
    m_list->insertItem(row, QString());
    mEditLine(row);
}

void CListBoxDirEditor::OnDelete()
{
    // Cancels instead of committing, so text typed in an open edit is lost and the line itself is
    // what gets deleted.
    mCancelEdit();
    const int row = m_list->currentRow();
    if (row < 0 || row == m_list->count() - 1)
        return;   // the entry line stays
    delete m_list->takeItem(row);
    // The rows below have moved up by one, so the same number now selects the line that followed
    // the deleted one.
    m_list->setCurrentRow(std::min(row, m_list->count() - 1));
}

void CListBoxDirEditor::OnMoveUp()
{
    mCommitEdit();
    const int row = m_list->currentRow();
    // The first line has nowhere to go, and the entry line must stay last.
    if (row <= 0 || row >= m_list->count() - 1)
        return;
    QListWidgetItem* item = m_list->takeItem(row);
    m_list->insertItem(row - 1, item);
    m_list->setCurrentRow(row - 1);
}

void CListBoxDirEditor::OnMoveDown()
{
    mCommitEdit();
    const int row = m_list->currentRow();
    // With {"a", "b", "c", ""} the count is 4, so row 2 stays where it is and row 1 may move to 2.
    if (row < 0 || row >= m_list->count() - 2)
        return;   // neither the entry line nor the line above it moves down
    QListWidgetItem* item = m_list->takeItem(row);
    m_list->insertItem(row + 1, item);
    m_list->setCurrentRow(row + 1);
}

// Does nothing here; a derived class supplies the browsing.
void CListBoxDirEditor::OnBrowse() {}

// Returning true consumes a key, and false lets the widget handle the event itself. Up or Down
// without Alt therefore still moves the list's selection.
bool CListBoxDirEditor::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_list && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        const bool alt = k->modifiers() & Qt::AltModifier;
        if (k->key() == Qt::Key_Insert) OnInsert();
        else if (k->key() == Qt::Key_Delete) OnDelete();
        else if (alt && k->key() == Qt::Key_Up) OnMoveUp();
        else if (alt && k->key() == Qt::Key_Down) OnMoveDown();
        else if (k->key() == Qt::Key_F2 || k->key() == Qt::Key_Return) mEditLine(m_list->currentRow());
        else return false;
        return true;
    }
    if (m_edit && watched == m_edit && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            mCommitEdit();
            // Consumed, because an enclosing QDialog would otherwise take Return as its default
            // button and Escape as a request to close.
            return true;
        }
        if (key == Qt::Key_Escape) {
            mCancelEdit();
            m_list->setFocus();
            return true;
        }
    }
    if (m_editor && (watched == m_edit || watched == m_browse) && e->type() == QEvent::FocusOut && !m_browsing) {
        // Focus leaving the edit and its browse button ends the edit; moving between the two does not.
        QWidget* next = QApplication::focusWidget();
        // Qt has already set the new focus widget when FocusOut arrives. A null one counts as
        // leaving both, so the typed text is kept.
        if (!next || (next != m_edit && next != m_browse))
            mCommitEdit();
    }
    return false;
}

// ---- CDerivedDirList ---------------------------------------------------------------------------------------

void CDerivedDirList::OnBrowse()
{
    QLineEdit* edit = mGetEdit();
    if (!edit)
        return;
    std::string text = ZtS(edit->text());
    // The expansion works on a copy that gives the chooser its start folder; after a cancel the
    // edit still shows the macro as typed.
    if (CSystemMgr* sys = CSystemMgr::mGetInstance()) {
        const std::string macro = CSystemMgr::kInstallPathMacro;
        const std::string install = sys->mGetInstallFolder();
        for (std::size_t at; (at = text.find(macro)) != std::string::npos;) text.replace(at, macro.size(), install);
    }
    CChooseFolderDialog chooser(this);
    chooser.m_title = ZtLoadString(20634);
    chooser.m_initialFolder = ZtQ(ToPosixPath(text));
    // The edit is fetched anew because it may have been closed while the chooser was open. The
    // chosen folder goes into the edit and reaches the list at the next commit.
    if (chooser.exec() == IDOK && mGetEdit()) {
        mGetEdit()->setText(chooser.m_chosenFolder);
        mGetEdit()->selectAll();
    }
}
