/*
 * Edits a whole array variable as a list of rows, or as one string when the attributes ask for it.
 * The variable holds the data; m_texts and the list rows are copies that _mValidateAndList
 * rebuilds after it has corrected the elements. Single rows are changed through an in-place
 * editor, whole arrays through text that is typed, loaded or dropped, and runs of rows by pasting.
 * User changes run under a UserEdit, which compares the elements before and after and marks the
 * layout when they differ. Row numbers equal element indexes throughout, and mGetN bounds them.
 */
#include "ztapp/tuning/inspectors/dlgarraytext.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QUrl>

#include <algorithm>
#include <cmath>

#include "platform/services/fileio.h"
#include "platform/services/outputwnd.h"
#include "platform/services/strutil.h"
#include "platform/services/tuninghost.h"
#include "ztapp/definitions/util/dlgfunctions.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/uikit/bmpbutton.h"
#include "ztapp/uikit/controlprops.h"
#include "ztapp/uikit/ztmessage.h"
#include "ztapp/tuning/inspectors/dlginspector.h"
#include "ztapp/tuning/inspectors/logic/panellayout.h"
#include "ztapp/tuning/inspectors/logic/parammapping.h"

namespace {

ZtArrayFileChooser& FileChooser()
{
    // Built on first use, so a chooser can be installed before any control exists. While it is
    // empty, OnLoad and OnSave use Qt's own dialogs.
    static ZtArrayFileChooser chooser;
    return chooser;
}

// This is real text inside the string edit, so code that reads the edit has to compare against it
// before treating the content as the user's.
const QString kPlaceholder = QStringLiteral("<Enter text>");

// Rows: the selected one in the highlight while the list or its editor has the focus, a quiet colour
// otherwise; the text 5 pixels in, on one line, cut with an ellipsis.
class RowDelegate : public QStyledItemDelegate {
public:
    explicit RowDelegate(CDlgArrayText* owner) : QStyledItemDelegate(owner), m_owner(owner) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        QColor fill = Qt::white, text = Qt::black;
        if (selected) {
            // Asks the control and not the list, because the in-place editor holds the focus while
            // a row is being edited.
            if (m_owner->mListHasFocus())
                fill = QColor(49, 106, 197), text = Qt::white;
            else
                fill = QColor(236, 233, 216);
        }
        // Comes after the selection colours, so a disabled row is grey even when selected.
        if (!option.state.testFlag(QStyle::State_Enabled))
            text = QColor(0x80, 0x80, 0x80);
        p->fillRect(option.rect, fill);
        p->setPen(text);
        p->setFont(option.font);
        const QRect r = option.rect.adjusted(5, 0, -2, 0);
        const QString s = option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, r.width());
        p->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, s);
    }

private:
    CDlgArrayText* m_owner;
};

}  // namespace

void ZtSetArrayFileChooser(ZtArrayFileChooser chooser) { FileChooser() = std::move(chooser); }

// ---- CPrivateListCtrl --------------------------------------------------------------------------------------

CPrivateListCtrl::CPrivateListCtrl(CDlgArrayText* owner) : QTreeWidget(owner), m_owner(owner)
{
    setColumnCount(2);
    setRootIsDecorated(false);
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Sorting would break the rule that row i shows element i, on which selecting, editing and
    // pasting rely.
    setSortingEnabled(false);
    setUniformRowHeights(true);
    // Qt's own item editing is off; rows are edited by the CInlineEdit2 that mBeginInlineEdit
    // places over them.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(new RowDelegate(owner));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void CPrivateListCtrl::wheelEvent(QWheelEvent* e)
{
    // An open editor is committed and closed before the rows move under it.
    if (m_owner->mGetInlineEdit())
        m_owner->mEndInlineEdit(true);
    QTreeWidget::wheelEvent(e);
}

void CPrivateListCtrl::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton) {
        // The row under the pointer is selected before the menu opens, because Paste and the
        // control properties work on the selected row.
        QTreeWidgetItem* item = itemAt(e->position().toPoint());
        if (item)
            m_owner->mSelectRow(indexOfTopLevelItem(item));
        m_owner->_mContextMenu(e->globalPosition().toPoint(), item != nullptr);
        return;
    }
    if (e->button() != Qt::LeftButton) {
        QTreeWidget::mousePressEvent(e);
        return;
    }
    ZtPostMessage(m_owner->parentWidget(), ZTM_END_EDITING, 0);
    QTreeWidgetItem* item = itemAt(e->position().toPoint());
    // m_editing is nonzero while an editor is being closed; a press that arrives then must not
    // open another one.
    if (!item || m_owner->m_editing) {
        QTreeWidget::mousePressEvent(e);
        return;
    }
    const int row = indexOfTopLevelItem(item);
    // Selecting first commits an editor still open on a different row, so its text is stored
    // before the new editor appears.
    m_owner->mSelectRow(row);
    if (m_owner->mInputsEnabled())
        m_owner->mBeginInlineEdit(row);
}

void CPrivateListCtrl::focusInEvent(QFocusEvent* e)
{
    QTreeWidget::focusInEvent(e);
    // The colour of the selected row depends on the focus, so the rows are redrawn whenever it
    // comes or goes.
    viewport()->update();
}

void CPrivateListCtrl::focusOutEvent(QFocusEvent* e)
{
    QTreeWidget::focusOutEvent(e);
    viewport()->update();
}

// ---- CInlineEdit2 -----------------------------------------------------------------------------------------

CInlineEdit2::CInlineEdit2(CDlgArrayText* owner, int row, bool stringMode, QWidget* parent)
    : QLineEdit(parent), m_owner(owner), m_row(row), m_stringMode(stringMode)
{
    ZtSetDlgCtrlID(this, CDlgArrayText::IDC_INLINE);
    setFrame(true);
}

// Tab has to be caught here, since Qt uses it to move the focus before keyPressEvent would see it.
bool CInlineEdit2::event(QEvent* e)
{
    // The editor wants every key, Tab included.
    if (e->type() == QEvent::KeyPress && mHandleKey(static_cast<QKeyEvent*>(e)))
        return true;
    return QLineEdit::event(e);
}

void CInlineEdit2::keyPressEvent(QKeyEvent* e)
{
    if (!mHandleKey(e))
        QLineEdit::keyPressEvent(e);
}

// Returns true when the key has been dealt with and false when the line edit should handle it.
// Keys that leave the row commit first and then select the neighbour.
bool CInlineEdit2::mHandleKey(QKeyEvent* e)
{
    const int key = e->key();
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    // Owner and row are copied because mEndInlineEdit gives this editor up, and the row is still
    // needed afterwards.
    CDlgArrayText* owner = m_owner;
    const int row = m_row;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Down:
    case Qt::Key_Tab:
        if (key == Qt::Key_Tab && shift)
            break;
        owner->mEndInlineEdit(true);
        // Stops at the last element: with 8 elements, Enter on row 7 selects row 7 again. The next
        // row is selected but no editor is opened on it.
        owner->mSelectRow(std::min(row + 1, owner->mGetN() - 1));
        return true;
    case Qt::Key_Backtab:
    case Qt::Key_Up:
        owner->mEndInlineEdit(true);
        owner->mSelectRow(std::max(row - 1, 0));
        return true;
    case Qt::Key_Escape:
        // Closes the editor without taking its text; the selection stays where it is.
        owner->mEndInlineEdit(false);
        return true;
    case Qt::Key_Backspace:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Delete:
        return false;
    default:
        break;
    }
    // Shift+Tab may arrive as Tab with the modifier instead of as Backtab, and then moves up in
    // the same way.
    if (key == Qt::Key_Tab && shift) {
        owner->mEndInlineEdit(true);
        owner->mSelectRow(std::max(row - 1, 0));
        return true;
    }
    if (e->modifiers() & (Qt::AltModifier | Qt::ControlModifier))
        return false;   // system keys and the edit's own shortcuts pass
    const QString t = e->text();
    if (t.isEmpty()) {
        QApplication::beep();
        return true;
    }
    const unsigned code = t.at(0).unicode();
    if (!ZtInlineCharAllowed(code, m_stringMode)) {
        QApplication::beep();
        return true;
    }
    return false;
}

// Clicking elsewhere commits the text. The commit is queued, so the editor is not taken apart
// inside its own focus handler.
void CInlineEdit2::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    // A commit that deletes the editor may be under way already (it took the focus away).
    if (m_owner->mGetInlineEdit() == this && !m_owner->m_editing)
        QMetaObject::invokeMethod(m_owner, [o = m_owner, self = this] {
            // Another path may have closed the editor, or opened a new one, before the queued call
            // runs. The old pointer is only compared here, not followed.
            if (o->mGetInlineEdit() == self)
                o->mEndInlineEdit(true);
        }, Qt::QueuedConnection);
}

// ---- CDlgArrayText -----------------------------------------------------------------------------------------

CDlgArrayText::CDlgArrayText(QWidget* owner) : CTuningCtrl(kTemplateId, owner)
{
    resize(ZtDluX(70), ZtDluY(79));
    mMakeLabelButton(ZtDlu(1, 1, 68, 24));
    m_list = new CPrivateListCtrl(this);
    ZtSetDlgCtrlID(m_list, IDC_LIST);
    m_list->setGeometry(ZtDlu(1, 26, 68, 52));
    // The string edit starts at the same corner as the list; mInit shows one of the two and hides
    // the other.
    m_stringEdit = mMakeEdit(IDC_STRING, ZtDlu(1, 26, 68, 12), false);
    m_stringEdit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_stringEdit->setFrame(true);
    m_textEdit = mMakeEdit(IDC_TEXT, ZtDlu(1, 40, 68, 12), false);
    m_loadButton = new QPushButton(QStringLiteral("Load..."), this);
    ZtSetDlgCtrlID(m_loadButton, IDC_LOAD);
    m_loadButton->setGeometry(ZtDlu(1, 54, 40, 12));
    // Hidden from the start; loading is reached through the menu commands and the load message.
    m_loadButton->hide();
    connect(m_loadButton, &QPushButton::clicked, this, [this] { OnLoad(); });
    setAcceptDrops(true);
}

// An open editor is a child of the list's viewport. Deleting it here removes it from its parent,
// so Qt does not delete it a second time, and deleting null does nothing.
CDlgArrayText::~CDlgArrayText() { delete m_inline; }

bool CDlgArrayText::OnInitDialog()
{
    CTuningCtrl::OnInitDialog();
    m_editorFont = ZtKitFont(80);
    m_list->setFont(ZtKitFont(80));
    return true;
}

bool CDlgArrayText::_mInteger() const { return m_pVariable && IsIntArrayType(m_pVariable->m_type); }

int CDlgArrayText::mGetN() const
{
    if (!m_pVariable)
        return 0;
    const std::size_t held = _mInteger() ? m_pVariable->m_intArray.size() : m_pVariable->m_floatArray.size();
    // The smaller of the declared size and the elements actually held: a size of 16 with 10
    // elements gives 10. A negative size gives 0. Loops and row checks use this count, so they do
    // not run past the data.
    return std::max(0, std::min(m_pVariable->m_arraySize, static_cast<int>(held)));
}

// Does no checking: the variable must be set and i must lie within 0 to mGetN() - 1.
double CDlgArrayText::_mElement(int i) const
{
    const std::size_t k = static_cast<std::size_t>(i);
    return _mInteger() ? m_pVariable->m_intArray[k] : m_pVariable->m_floatArray[k];
}

// A copy of all elements as doubles, empty without a variable; UserEdit compares such a copy to
// find out whether anything changed.
std::vector<double> CDlgArrayText::_mElements() const
{
    std::vector<double> out;
    if (!m_pVariable)
        return out;
    const int n = mGetN();
    out.reserve(static_cast<std::size_t>(std::max(0, n)));
    for (int i = 0; i < n; ++i)
        out.push_back(_mElement(i));
    return out;
}

// Runs at the end of the enclosing block, so the object has to be declared before the first write.
// An edit that ends with the same elements does not mark the layout.
CDlgArrayText::UserEdit::~UserEdit()
{
    if (m_control._mElements() != m_before)
        m_control.mMarkLayoutModified();
}

bool CDlgArrayText::mListHasFocus() const
{
    return m_list->hasFocus() || (m_inline && m_inline->hasFocus());
}

void CDlgArrayText::mInit(CModuleVariable* v, const char* kind, const ZtAttributes* attributes)
{
    if (!v)
        return;
    m_pVariable = v;
    m_label = v->m_name;
    std::vector<std::string> errors;
    // An empty set to refer to when the caller passes none; being static, it outlives the call.
    static const ZtAttributes kNone;
    m_s = ZtReadArrayTextAttributes(v->m_name, kind ? kind : "", v->m_type, attributes ? *attributes : kNone, &errors);
    if (g_pOutputWnd)
        for (const std::string& e : errors)
            g_pOutputWnd->AddMessage(e, CRWStatusWnd::kError);
    m_format = m_s.format;
    m_units = m_s.units;
    // Only a list grows, and the control grows by the same amount: a list 100 high with a
    // requested height of 160 adds 60 to both. A smaller request is ignored.
    if (!m_s.stringMode && m_s.height > m_list->height()) {
        const int grow = m_s.height - m_list->height();
        m_list->resize(m_list->width(), m_s.height);
        resize(width(), height() + grow);
    }
    // Has to run before the test of stringMode below, because it switches string mode off for
    // floating arrays.
    _mValidateAndList();
    if (m_s.stringMode) {
        m_stringText = mArrayToText();
        // setMaxLength cuts text that is too long, and the placeholder needs 12 characters, which
        // may be more than a short array can take.
        m_stringEdit->setMaxLength(32767);   // limited while it has the focus
        m_stringEdit->setText(m_stringText.empty() ? kPlaceholder : QString::fromLatin1(m_stringText.c_str()));
        m_list->hide();
        m_stringEdit->show();
    } else {
        m_stringEdit->hide();
        m_list->show();
    }
    mAttach(v);
    mSetLabelText(m_label, m_units.c_str(), true);
    mSelectRow(0);
}

// Works in two passes: the first writes corrected elements back to the variable, the second builds
// the texts from what the variable then holds. It creates no UserEdit itself; callers acting for
// the user hold one around it when corrections should count as part of the edit.
void CDlgArrayText::_mValidateAndList()
{
    m_texts.clear();
    const int n = mGetN();
    const bool integer = _mInteger();
    {
        ZtDesignWriteScope scope(m_nToolMode);
        for (int i = 0; i < n; ++i) {
            const double old = _mElement(i);
            double v;
            if (integer)
                v = ZtValidateIntElement(static_cast<int>(old), m_s.step, !m_s.stringMode, m_pVariable->m_intMin,
                                         m_pVariable->m_intMax);
            else
                v = ZtValidateFloatElement(old, m_s.step, m_pVariable->m_floatMin, m_pVariable->m_floatMax);
            // Elements that are already valid are not written again.
            if (v != old)
                _mWriteElement(i, v);
        }
    }
    if (!integer)
        m_s.stringMode = 0;   // strings are integer arrays only
    // Elements are shown as characters only in unpacked string mode.
    const bool chars = m_s.stringMode && !m_s.packed;
    for (int i = 0; i < n; ++i)
        m_texts.push_back(ZtElementText(_mElement(i), integer, chars, m_format, integer ? "%i" : "%.7g"));
    mFillList();
}

void CDlgArrayText::mFillList()
{
    // Clearing the list loses the selection and the scroll position, so both are saved here and
    // put back after the rows are rebuilt.
    const int selected = m_selected;
    const int scroll = m_list->verticalScrollBar()->value();
    m_list->clear();
    QList<QTreeWidgetItem*> items;
    for (std::size_t i = 0; i < m_texts.size(); ++i) {
        auto* item = new QTreeWidgetItem;
        item->setText(0, QString::number(static_cast<int>(i)));
        item->setText(1, QString::fromLatin1(m_texts[i].c_str()));
        items.push_back(item);
    }
    m_list->addTopLevelItems(items);
    m_list->setColumnWidth(0, 40);
    // The text column takes what the other deductions leave: a list 140 wide gives 83. It does not
    // fall below 20.
    m_list->setColumnWidth(1, std::max(20, m_list->width() - 40 - 17));
    m_list->verticalScrollBar()->setValue(scroll);
    mSelectRow(selected);
}

void CDlgArrayText::mSelectRow(int row)
{
    // A negative row means no selection and is stored as -1; a row past the end leaves the earlier
    // selection in place.
    if (row < 0 || row >= m_list->topLevelItemCount()) {
        m_selected = row < 0 ? -1 : m_selected;
        return;
    }
    // An editor on another row is committed before the selection moves; one on this same row stays
    // open.
    if (m_inline && m_inline->mGetRow() != row)
        mEndInlineEdit(true);
    m_selected = row;
    m_list->setCurrentItem(m_list->topLevelItem(row));
    m_list->scrollToItem(m_list->topLevelItem(row));
}

// The argument is ignored: the whole list is read again from the variable.
bool CDlgArrayText::mRefreshValues(int)
{
    _mValidateAndList();
    return true;
}

// Returns true only when the variable was actually written. A bad index, a value the type cannot
// hold and an unchanged value all return false, so a caller cannot tell refusal from no change.
bool CDlgArrayText::_mWriteElement(int i, double value)
{
    if (i < 0 || i >= mGetN())
        return false;   // never past the elements the variable holds
    if (!ZtTypeHolds(m_pVariable->m_type, value))
        return false;   // a float element would reach the DSP as infinity
    if (_mElement(i) == value)
        return false;
    ZtDesignWriteScope scope(m_nToolMode);
    // Every mBeginMessage needs its mEndMessage, so no return may be placed between this line and
    // the matching call below.
    if (g_pTuningHost)
        g_pTuningHost->mBeginMessage(true);
    if (_mInteger())
        m_pVariable->mSetIntArrayElement(ZtRoundHalfAway(value), i, false);
    else
        m_pVariable->mSetFloatArrayElement(value, i, false);
    if (g_pTuningHost)
        g_pTuningHost->mEndMessage();
    return true;
}

// ---- inline editing ------------------------------------------------------------------------------------------

std::string CDlgArrayText::_mEditorText(int row) const
{
    const double v = _mElement(row);
    if (_mInteger())
        return ZtElementText(v, true, m_s.stringMode != 0, m_format, "%d");
    // At seven significant digits 0.123456789 reads 0.1234568. Committing such text untouched
    // would alter the element, which is why mEndInlineEdit compares with the initial text.
    return ZtElementText(v, false, false, m_format, "%.7g");
}

void CDlgArrayText::mBeginInlineEdit(int row)
{
    if (m_editing || row < 0 || row >= mGetN() || !m_inputsEnabled)
        return;
    // Only one editor exists at a time, so one still open is committed first.
    if (m_inline)
        mEndInlineEdit(true);
    const QRect r = m_list->visualRect(m_list->model()->index(row, 1));
    // The viewport is the parent because visualRect gives coordinates relative to it.
    m_inline = new CInlineEdit2(this, row, m_s.stringMode != 0, m_list->viewport());
    m_inline->setFont(m_editorFont);
    const QString text = QString::fromLatin1(_mEditorText(row).c_str());
    // The shown value always fits: opening and leaving the editor never changes an element.
    m_inline->setMaxLength(m_s.stringMode ? 1 : std::max(8, static_cast<int>(text.size())));
    m_inline->setText(text);
    // Kept for mEndInlineEdit, which writes only when the text differs from this.
    m_inline->mSetInitialText(text);
    m_inline->setGeometry(r.x() + 4, r.y(), std::max(10, r.width() - 4), r.height() + 2);
    m_inline->show();
    m_inline->setFocus(Qt::MouseFocusReason);
    m_inline->selectAll();
}

// Closes the editor and, with commit set, stores its text if it was changed. A refused text brings
// up a message and leaves both element and row as they were.
void CDlgArrayText::mEndInlineEdit(bool commit)
{
    if (!m_inline || m_editing)
        return;
    // The message box and the focus changes below can lead back here. The counter and the cleared
    // m_inline make such a nested call return at once.
    ++m_editing;
    CInlineEdit2* editor = m_inline;
    m_inline = nullptr;
    const int row = editor->mGetRow();
    // A row only looked at keeps its value (the text shows it rounded to what the editor holds).
    if (commit && row < mGetN() && m_inputsEnabled && editor->text() != editor->mGetInitialText()) {
        // Taken before the write, so that it holds the old elements to compare with.
        const UserEdit edit(*this);
        const std::string text = ZtS(editor->text());
        std::optional<double> value;
        if (_mInteger())
            value = ZtCommitIntText(text, m_s.stringMode != 0, m_s.step, m_pVariable->m_intMin, m_pVariable->m_intMax);
        else
            value = ZtCommitFloatText(text, m_pVariable->m_floatMin, m_pVariable->m_floatMax);
        if (!value || !ZtTypeHolds(m_pVariable->m_type, *value))
            AppMessageBoxId(AFX_IDP_PARSE_REAL, MB_OK);
        else if (_mWriteElement(row, *value)) {
            // The row text is made from the stored element rather than from the typing, so the
            // list shows what the variable now holds.
            const std::string shown = _mEditorText(row);
            m_texts[static_cast<std::size_t>(row)] = shown;
            if (QTreeWidgetItem* item = m_list->topLevelItem(row))
                item->setText(1, QString::fromLatin1(shown.c_str()));
        }
    }
    editor->hide();
    // Deletion is put off because this may be running inside the editor's own key handler.
    editor->deleteLater();
    // Returning the focus to the list keeps the selected row in its highlight colour.
    m_list->setFocus(Qt::OtherFocusReason);
    --m_editing;
}

// ---- strings -------------------------------------------------------------------------------------------------

int CDlgArrayText::mGetMaxTextLength() const
{
    return m_pVariable ? ZtMaxTextLength(m_pVariable->m_type, mGetN(), m_s.packed != 0) : 0;
}

std::string CDlgArrayText::mArrayToText() const
{
    if (!m_pVariable || !_mInteger())
        return std::string();
    return ZtArrayToText(m_pVariable->m_intArray, mGetN(), m_pVariable->m_type, m_s.packed != 0);
}

void CDlgArrayText::mTextToArray(const std::string& text)
{
    if (!m_pVariable || !_mInteger())
        return;
    // The conversion is given the element count, the type and the packing, so the loop below only
    // copies its results in order.
    const std::vector<int> values = ZtTextToArray(text, mGetN(), m_pVariable->m_type, m_s.packed != 0);
    // Declared before the write scope and therefore destroyed after it: the comparison is made
    // once the writes are finished.
    const UserEdit edit(*this);
    ZtDesignWriteScope scope(m_nToolMode);
    if (g_pTuningHost)
        g_pTuningHost->mBeginMessage(true);
    for (int i = 0; i < static_cast<int>(values.size()); ++i)
        m_pVariable->mSetIntArrayElement(values[static_cast<std::size_t>(i)], i, false);
    if (g_pTuningHost)
        g_pTuningHost->mEndMessage();
}

void CDlgArrayText::_mCommitStringEdit()
{
    QString t = m_stringEdit->text();
    // The placeholder stands for an empty string and must not be written into the array.
    if (t == kPlaceholder)
        t.clear();
    const std::string text = t.toLatin1().toStdString();
    // Comparing with the last committed string means that visiting the edit without a change
    // writes nothing.
    if (text != m_stringText && m_inputsEnabled) {
        m_stringText = text;
        mTextToArray(text);
        _mValidateAndList();
    }
    if (t.isEmpty()) {
        // The limit set on focus could cut the placeholder, so it is raised before the text is put
        // back.
        m_stringEdit->setMaxLength(32767);
        m_stringEdit->setText(kPlaceholder);
    }
}

void CDlgArrayText::OnEditAsString()
{
    if (!m_s.stringMode || !m_inputsEnabled)
        return;
    CEditArrayString dlg(this);
    dlg.m_title = ZtQ(zt::StrPrintf("Edit '%s' as string", m_label.c_str()));
    dlg.m_value = QString::fromLatin1(mArrayToText().c_str());
    // One less than the array's text length, the same limit the string edit has while it is
    // focused; the bound of 0 covers an array with no room.
    dlg.m_maxLength = std::max(0, mGetMaxTextLength() - 1);
    if (dlg.exec() == IDOK) {
        m_stringText = dlg.m_value.toLatin1().toStdString();
        mTextToArray(m_stringText);
        _mValidateAndList();
    }
}

// ---- whole-array text, files and the clipboard ---------------------------------------------------------

void CDlgArrayText::_mReportExtra(int found)
{
    // Only a surplus is reported: 20 entries for 16 elements give a warning, while too few are
    // refused earlier by mApplyText.
    if (g_pOutputWnd && found > mGetN())
        g_pOutputWnd->AddMessage(ZtExtraValuesText(m_label, found, mGetN()), CRWStatusWnd::kWarning);
}

// Replaces the whole array or nothing. The count is checked before the first write, so 10 entries
// for 16 elements change no element and only show the message.
bool CDlgArrayText::mApplyText(const std::string& text)
{
    if (!m_pVariable || !m_inputsEnabled)
        return false;
    const int n = mGetN();
    const ZtArrayTextValues v = ZtParseArrayText(text, m_pVariable->m_type, m_s.stringMode && !m_s.packed, m_s.step);
    if (v.found < n) {
        AppMessageBox(zt::StrPrintf("An error was found in the array data.\n\nNumber of entries: %i, Array size: %i",
                                    v.found, n),
                      MB_OK);
        return false;
    }
    // Covers the validation further down as well, so the layout is judged by the corrected
    // elements. The inner block closes the write scope before _mValidateAndList opens its own.
    const UserEdit edit(*this);
    {
        ZtDesignWriteScope scope(m_nToolMode);
        if (g_pTuningHost)
            g_pTuningHost->mBeginMessage(true);
        for (int i = 0; i < n; ++i) {
            const double x = v.values[static_cast<std::size_t>(i)];
            if (_mInteger())
                m_pVariable->mSetIntArrayElement(ZtRoundHalfAway(x), i, false);
            else
                m_pVariable->mSetFloatArrayElement(x, i, false);
        }
        if (g_pTuningHost)
            g_pTuningHost->mEndMessage();
    }
    _mReportExtra(v.found);
    _mValidateAndList();
    return true;
}

bool CDlgArrayText::mReadTextFile(const std::string& path, std::string& out)
{
    zt::ReadFault fault = zt::ReadFault::none;
    if (!zt::ReadRegularFile(path, kMaxFileBytes, out, &fault)) {
        AppMessageBox(zt::StrPrintf("Error opening file: \n\n%s", path.c_str()), MB_OK);
        return false;
    }
    // An empty file is read without an error but refused here with its own message.
    if (out.empty()) {
        AppMessageBox(zt::StrPrintf("Invalid file: \n\n%s", path.c_str()), MB_OK);
        return false;
    }
    return true;
}

void CDlgArrayText::OnLoad()
{
    if (!m_inputsEnabled)
        return;
    std::string path;
    if (FileChooser())
        path = FileChooser()(false);
    else
        path = ZtS(QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("Text Files (*.txt)")));
    if (path.empty())
        return;
    std::string text;
    if (mReadTextFile(path, text))
        mApplyText(text);
}

// Writes the texts as the list shows them, one to a line, so the display format decides how many
// digits reach the file. It does not depend on the inputs being enabled, since no element changes.
void CDlgArrayText::OnSave()
{
    std::string path;
    if (FileChooser())
        path = FileChooser()(true);
    else {
        QFileDialog dlg(this, QString(), QString(), QStringLiteral("Text Files (*.txt)"));
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setDefaultSuffix(QStringLiteral("txt"));
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
            path = ZtS(dlg.selectedFiles().front());
    }
    if (path.empty())
        return;
    zt::FileSave save;
    // The chain of ok stops writing at the first failure, and Commit is reached only when every
    // line was written.
    bool ok = save.Begin(zt::SaveAlone, path);
    for (const std::string& t : m_texts)
        ok = ok && save.Write(t) && save.Write("\r\n");
    ok = ok && save.Commit();
    if (!ok)
        AppMessageBox(zt::StrPrintf("Error writing file: \n\n%s", path.c_str()), MB_OK);
}

void CDlgArrayText::mDropFiles(const std::vector<std::string>& paths)
{
    if (!m_inputsEnabled || paths.empty())
        return;
    if (paths.size() > 1) {
        AppMessageBox("This control supports single file drag and drop operations only", MB_OK);
        return;
    }
    const std::string& p = paths.front();
    // The length test comes first because substr with size() - 4 would wrap around on a shorter
    // name. The extension matches in any case, such as ".TXT".
    if (p.size() < 4 || !zt::EqualsNoCase(p.substr(p.size() - 4), ".txt")) {
        AppMessageBox("Unsupported file type:\n\n" + p, MB_OK);
        return;
    }
    std::string text;
    if (mReadTextFile(p, text))
        mApplyText(text);
}

// Writes the clipboard's values downward from the selected row. Unlike mApplyText it keeps what
// was written before a bad value, and it needs no minimum count.
void CDlgArrayText::OnPaste()
{
    if (!m_inputsEnabled || m_selected < 0)
        return;
    // Only the first 16383 characters are considered.
    const std::string text = ZtS(QApplication::clipboard()->text().left(16383));
    const std::vector<std::string> tokens = ZtSplitPastedText(text);
    const UserEdit edit(*this);
    const int n = mGetN();
    int k = 0;
    // Stops at the end of the array as well as at the end of the text: with row 14 of 16 selected,
    // five values fill rows 14 and 15 and leave k at 2.
    for (; k < static_cast<int>(tokens.size()) && m_selected + k < n; ++k) {
        const int row = m_selected + k;
        const std::string& t = tokens[static_cast<std::size_t>(k)];
        std::optional<double> value;
        if (_mInteger())
            value = ZtCommitIntText(t, m_s.stringMode != 0, m_s.step, m_pVariable->m_intMin, m_pVariable->m_intMax);
        else
            value = ZtCommitFloatText(t, m_pVariable->m_floatMin, m_pVariable->m_floatMax);
        if (!value || !ZtTypeHolds(m_pVariable->m_type, *value))
            break;   // the paste ends at the first text that is not a number the element holds
        if (QTreeWidgetItem* item = m_list->topLevelItem(row))
            item->setText(1, ZtQ(zt::StrPrintf("%g", *value)));
        _mWriteElement(row, *value);
        // Read back from the variable, so the row shows the stored element even when
        // _mWriteElement made no change.
        m_texts[static_cast<std::size_t>(row)] = _mEditorText(row);
        if (QTreeWidgetItem* item = m_list->topLevelItem(row))
            item->setText(1, QString::fromLatin1(m_texts[static_cast<std::size_t>(row)].c_str()));
    }
    // k is the number of values taken, so the warning covers both a full array and a paste broken
    // off by a bad value.
    if (static_cast<int>(tokens.size()) > k && g_pOutputWnd)
        g_pOutputWnd->AddMessage(ZtExtraValuesText(m_label, static_cast<int>(tokens.size()), k), CRWStatusWnd::kWarning);
}

void CDlgArrayText::dragEnterEvent(QDragEnterEvent* e)
{
    if (m_inputsEnabled && e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void CDlgArrayText::dropEvent(QDropEvent* e)
{
    std::vector<std::string> paths;
    for (const QUrl& u : e->mimeData()->urls())
        paths.push_back(ZtS(u.toLocalFile()));
    mDropFiles(paths);
}

// ---- presentation, modes and menus ---------------------------------------------------------------------------

void CDlgArrayText::mViewAsControls()
{
    if (!m_pVariable || m_pVariable->m_arraySize >= 64)
        return;
    std::string& t = m_pVariable->m_ctrlType;
    // Replaces the control type and keeps whatever follows the colon: "text:a" becomes
    // "sliderUp:a", and a type without a colon becomes empty.
    const std::size_t colon = t.find(':');
    t = colon == std::string::npos ? std::string() : "sliderUp" + t.substr(colon);
    if (CDlgInspector* panel = mParentInspector()) {
        ZtPostMessage(panel, ZTM_REBUILD_PENDING);
        ZtPostMessage(panel, ZTM_REBUILD_NOW);
    }
}

void CDlgArrayText::mEnableInputs(bool enable)
{
    m_inputsEnabled = enable;
    CTuningCtrl::mEnable(enable);
    m_labelButton->mEnable(enable);
    m_textEdit->setEnabled(enable);
    m_loadButton->setEnabled(enable);
    // What would change an element follows too: the string edit and the in-place editor.
    m_stringEdit->setEnabled(enable);
    // Disabling throws away a half-typed row instead of committing it; by this point
    // m_inputsEnabled is already false.
    if (!enable && m_inline)
        mEndInlineEdit(false);
    m_list->viewport()->update();
}

void CDlgArrayText::OnToolMode(int mode)
{
    // The mode is stored before the inputs are set, as later write scopes read it from here.
    m_nToolMode = mode;
    mEnableInputs(mEnabledFor(mode, m_pVariable));
    update();
}

void CDlgArrayText::_mContextMenu(const QPoint& globalPos, bool onRow)
{
    QMenu* m = ZtLoadInspectorMenu(2016, this);
    ZtRemoveMenuItem(m, ID_EDIT_AS_STRING);
    if (m_s.stringMode)
        ZtRemoveMenuItem(m, ID_VIEW_AS_CONTROLS);
    else
        ZtEnableMenuItem(m, ID_VIEW_AS_CONTROLS, m_pVariable && m_pVariable->m_arraySize <= 16);
    // Paste needs a row to start from, so it is offered only when the click hit one and the
    // clipboard holds text.
    if (onRow && QApplication::clipboard()->mimeData() && QApplication::clipboard()->mimeData()->hasText()) {
        QAction* a = m->addAction(QStringLiteral("Paste"));
        ZtSetCommandId(a, ID_EDIT_PASTE);
    }
    mRunMenu(2016, globalPos, m);
}

void CDlgArrayText::OnContextMenu(const QPoint& globalPos) { _mContextMenu(globalPos, false); }

void CDlgArrayText::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        ZtPostMessage(parentWidget(), ZTM_END_EDITING, 0);
    CTuningCtrl::mousePressEvent(e);
}

std::intptr_t CDlgArrayText::DefWindowProc(unsigned msg, std::uintptr_t w, std::intptr_t l)
{
    switch (msg) {
    case ZTM_PROPS_VALUE_CHANGED:
        // w carries a pointer to the new text. When it is null, no valid row is selected or the
        // inputs are disabled, the message is acknowledged without a write.
        if (w && m_selected >= 0 && m_selected < mGetN() && m_inputsEnabled) {
            const UserEdit edit(*this);
            const std::string text = reinterpret_cast<const char*>(w);
            _mWriteElement(m_selected, _mInteger() ? std::atoi(text.c_str()) : std::atof(text.c_str()));
            // Applies the step and the limits to the new value and refreshes the rows; edit is
            // still alive, so the corrected result is what counts for the layout.
            _mValidateAndList();
        }
        return 1;
    case ZTM_PROPS_CAN_EDIT_VALUE:
        return m_selected >= 0 ? 1 : 0;
    case ZTM_OWNER_SHOWS_TEXT:
        return 1;
    case ZTM_ARRAY_LOAD:
        OnLoad();
        return 1;
    case ZTM_ARRAY_1232:
        return 1;
    case ZTM_VIEW_AS_CONTROLS:
        mViewAsControls();
        return 1;
    case ZTM_END_EDITING:
        // Commits the open editor when another part of the panel asks for editing to end; without
        // an editor it does nothing.
        mEndInlineEdit(true);
        return 0;
    case ZTM_COMMAND:
        // The command number sits in the low 16 bits, so the rest of w is masked off. Commands not
        // listed go on to the base class.
        switch (static_cast<int>(w & 0xFFFF)) {
        case IDC_LOAD:
        case ID_ARRAY_LOAD:
            OnLoad();
            return 1;
        case ID_ARRAY_SAVE:
            OnSave();
            return 1;
        case ID_VIEW_AS_CONTROLS:
        case ID_VIEW_AS_CONTROLS_2:
            mViewAsControls();
            return 1;
        case ID_CONTROL_PROPERTIES:
            mOpenControlProperties(m_selected, m_selected >= 0);
            return 1;
        case ID_EDIT_AS_STRING:
            OnEditAsString();
            return 1;
        case ID_EDIT_PASTE:
            OnPaste();
            return 1;
        default:
            break;
        }
        break;
    default:
        break;
    }
    return CTuningCtrl::DefWindowProc(msg, w, l);
}

bool CDlgArrayText::PreTranslateMessage(QWidget* target, QEvent* e)
{
    CTuningCtrl::PreTranslateMessage(target, e);
    if (target == m_stringEdit) {
        if (e->type() == QEvent::FocusIn) {
            // The placeholder is removed before the length limit is applied, so the user starts
            // with an empty field.
            if (m_stringEdit->text() == kPlaceholder)
                m_stringEdit->clear();
            m_stringFocus = true;
            m_stringEdit->setMaxLength(std::max(0, mGetMaxTextLength() - 1));
        } else if (e->type() == QEvent::FocusOut) {
            m_stringFocus = false;
            _mCommitStringEdit();
        } else if (e->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                m_labelButton->setFocus(Qt::OtherFocusReason);   // which commits
                return true;
            }
        }
        return false;
    }
    if (target == m_textEdit) {
        if (e->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                mApplyText(ZtS(m_textEdit->text()));
                // Remembers that Enter has applied this text, so that losing the focus afterwards
                // does not apply it a second time. Any other key clears the mark, since the text
                // may have changed.
                m_textJustApplied = true;
                if (CDlgInspector* panel = mParentInspector())
                    ZtPostMessage(panel, ZTM_REBUILD_NOW);
                return true;
            }
            m_textJustApplied = false;
        } else if (e->type() == QEvent::FocusOut) {
            if (!m_textJustApplied && !m_textEdit->text().isEmpty())
                mApplyText(ZtS(m_textEdit->text()));
            m_textJustApplied = false;
        }
    }
    return false;
}

QString CDlgArrayText::mValueTipText(unsigned id)
{
    // Only the string edit has a tip of its own. It shows the full text, which may be wider than
    // the edit, or a prompt in place of the placeholder.
    if (id != IDC_STRING)
        return QString();
    const QString t = m_stringEdit->text();
    return t == kPlaceholder ? QStringLiteral("Enter text here") : t;
}

void CDlgArrayText::paintEvent(QPaintEvent* e)
{
    CTuningCtrl::paintEvent(e);
    QPainter p(this);
    mPaintSides(p, {m_labelButton});
}
