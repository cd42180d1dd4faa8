/*
 * Shows a module's properties in a dialog where its instance name and pin counts can be changed,
 * plus a small read-only dialog for a palette entry. The caller sets the module, names and tool
 * mode before OnInitDialog fills the controls. The list mirrors m_rows index for index, and
 * selecting an editable row opens a line edit with a spin button over its count cell. Leaving that
 * editor goes through mEndEdit, which clamps the value, applies it through a callback or directly
 * to the module, and refills the rows. Names take a similar road through mValidateName.
 */
#include "ztapp/shell/editor/moduleproperties.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/services/frameservices.h"
#include "ztapp/definitions/util/file.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/definitions/xml/xmlmodule.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/shell/core/rwmodulepalettedata.h"
#include "ztapp/uikit/controlprops.h"
#include "ztapp/uikit/ztkit.h"
#include "ztapp/uikit/ztmessage.h"

namespace {

constexpr int kSpinWidth = 24;
// Zero-based index of the Count column. It must agree with the order of the header labels and of
// the cells built in _mFillRows.
constexpr int kCountColumn = 6;
// Colours of the selected row: editable on blue with white text, fixed on light grey.
const QColor kEditableBack(49, 106, 197);
const QColor kFixedBack(236, 233, 216);

// Windows virtual-key code of a Qt key (0 for keys the count editor does not tell apart).
int VirtualKey(const QKeyEvent* e)
{
    // Qt numbers letters, digits and function keys in unbroken runs, so each run is shifted as a
    // whole: F5 gives 112 + 4 = 116.
    const int k = e->key();
    if (k >= Qt::Key_A && k <= Qt::Key_Z)
        return 'A' + (k - Qt::Key_A);
    if (k >= Qt::Key_0 && k <= Qt::Key_9)
        return '0' + (k - Qt::Key_0);
    if (k >= Qt::Key_F1 && k <= Qt::Key_F12)
        return 112 + (k - Qt::Key_F1);
    switch (k) {
    case Qt::Key_Backspace: return 8;
    // Qt reports Shift+Tab as a key of its own. Both give 9 here, and the count editor adds the
    // shift state back for Backtab, so that the direction is not lost.
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 9;
    case Qt::Key_Clear: return 12;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Select: return 41;
    case Qt::Key_Printer: return 42;
    case Qt::Key_Execute: return 43;
    case Qt::Key_Print: return 44;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    case Qt::Key_Help: return 47;
    case Qt::Key_Minus: return 189;
    default: return 0;
    }
}

// The count editor's size: its widest text (a minus and two digits) in full inside the edit box's
// frame and margins, and a height that holds that text.
QSize CountEditorSize(const QFont& font)
{
    // The delegate's row height and the editor's placement both use this size. If they measured
    // differently, an open editor would cover part of the row below.
    const QFontMetrics fm(font);
    return {fm.horizontalAdvance(QStringLiteral("-88")) + 14, fm.height() + 6};
}

// Every cell drawn by the dialog: the selected row in its colours, text 5 pixels in, one line, centred
// vertically, cut with an ellipsis.
class RowDelegate : public QStyledItemDelegate {
public:
    // The dialog is both the parent, which deletes the delegate, and the source of the rows and
    // the selected row, which are read afresh at each paint.
    explicit RowDelegate(CModuleProperties* dialog) : QStyledItemDelegate(dialog), m_dialog(dialog) {}
    // Rows as high as the count editor that opens over them.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(std::max(s.height(), CountEditorSize(option.font).height()));
        return s;
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int row = index.row();
        const auto& rows = m_dialog->mGetRows();
        // The list runs without a selection of its own, so the dialog's selected row is the only
        // one and its colours have to be painted here.
        const bool selected = row == m_dialog->mGetSelectedRow();
        // The index is checked against the rows because the tree and m_rows are refilled one after
        // the other and may briefly differ in length.
        const bool editable = row >= 0 && static_cast<std::size_t>(row) < rows.size() && rows[static_cast<std::size_t>(row)].editable;
        QColor back = Qt::white, fore = Qt::black;
        if (selected) {
            back = editable ? kEditableBack : kFixedBack;
            fore = editable ? Qt::white : Qt::black;
        }
        p->save();
        p->fillRect(option.rect, back);
        p->setPen(fore);
        p->setFont(option.font);
        // Five pixels are left free before the text and one after it, so a cell 60 wide gives it
        // 54.
        const QRect r = option.rect.adjusted(5, 0, -1, 0);
        const QString text = option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, r.width());
        p->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        p->restore();
    }

private:
    CModuleProperties* m_dialog;
};

// A path value: one line, cut in the middle when the dialog is too narrow for it, so that both the
// start and the file name stay in view; the full text is its tip.
class PathValue final : public QLabel {
public:
    PathValue(QWidget* parent, int id) : QLabel(parent)
    {
        ZtSetDlgCtrlID(this, id);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        // The layout gives it the width there is; the text follows.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(60);
    }
    void mSetPath(const QString& full)
    {
        m_full = full;
        _mElide();
    }
    const QString& mFull() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QLabel::resizeEvent(e);
        _mElide();
    }

private:
    // Always cuts from the full path, never from the text on show, so widening the label brings
    // the missing middle back.
    void _mElide() { setText(fontMetrics().elidedText(m_full, Qt::ElideMiddle, std::max(0, contentsRect().width()))); }
    QString m_full;
};

// The palette folder a definition puts its module in, as the palette shows it.
QString PalettePathOf(const std::string& definition)
{
    CXMLModule def(false);
    std::string path;
    if (definition.empty() || !def.mLoad(definition) || !def.mGetPalettePath(path))
        return {};
    return ZtQ(path);
}

// A plain value label with text that can be selected for copying. It is meant for short values;
// paths use PathValue.
QLabel* Value(QWidget* parent, int id)
{
    auto* l = new QLabel(parent);
    ZtSetDlgCtrlID(l, id);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setMinimumWidth(60);
    return l;
}

}  // namespace

// ---- count editor ----------------------------------------------------------------------------------------

CInlineEdit::CInlineEdit(CModuleProperties* dialog, QWidget* parent, int row)
    : QLineEdit(parent), m_dialog(dialog), m_row(row)
{
    ZtSetDlgCtrlID(this, CModuleProperties::IDC_EDITOR);
    // Two characters limit a typed number to the range from -9 to 99. The row's own minimum and
    // maximum are applied later, in mEndEdit.
    setMaxLength(2);
    setFrame(true);
}

// A key passes two filters: first by key code and modifiers, for moving, committing and
// cancelling, then by the character it types. Only what both let through reaches the line edit.
// After mEndEdit this object is hidden and waits for deletion, so those branches return at once.
void CInlineEdit::keyPressEvent(QKeyEvent* e)
{
    const Qt::KeyboardModifiers m = e->modifiers();
    const bool shift = m & Qt::ShiftModifier, ctrl = m & Qt::ControlModifier, alt = m & Qt::AltModifier;
    const int row = m_row;
    switch (ZtCountEditorKey(VirtualKey(e), shift || e->key() == Qt::Key_Backtab, ctrl, alt)) {
    case ZtCountKey::platform:
        // An ignored key event goes on to the parent widget, which gives the platform's own
        // shortcuts their chance.
        e->ignore();
        return;
    case ZtCountKey::commitDown:
        m_dialog->mEndEdit(true);
        // On the last row this call does nothing, since mSelectRow refuses an index out of range.
        // The count is committed all the same and the focus rests on the list.
        m_dialog->mSelectRow(row + 1);
        return;
    case ZtCountKey::commitUp:
        m_dialog->mEndEdit(true);
        m_dialog->mSelectRow(row - 1);
        return;
    case ZtCountKey::cancel:
        m_dialog->mEndEdit(false);
        return;
    case ZtCountKey::beep:
        QApplication::beep();
        return;
    case ZtCountKey::edit:
        break;
    }
    const QString text = e->text();
    // Keys that type nothing have an empty text and skip the character filter.
    if (text.size() == 1) {
        switch (ZtCountEditorChar(text.at(0).unicode(), shift)) {
        case ZtCountChar::commit:
            m_dialog->mEndEdit(true);
            return;
        case ZtCountChar::beep:
            QApplication::beep();
            return;
        case ZtCountChar::type:
        case ZtCountChar::pass:
            break;
        }
    }
    QLineEdit::keyPressEvent(e);
}

void CInlineEdit::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    // Losing the focus commits (a click on the spin button keeps it).
    if (QApplication::focusWidget() != this)
        m_dialog->mEndEdit(true);
}

// ---- module properties ---------------------------------------------------------------------------------

CModuleProperties::CModuleProperties(QWidget* opener) : CBaseDialog(kTemplateId, opener), m_opener(opener)
{
    setObjectName(QStringLiteral("ModuleProperties"));
    auto* grid = new QGridLayout;
    // Puts a caption in the first column and its value in the second, which alone takes the spare
    // width.
    auto row = [&](int r, const char* caption, QWidget* value) {
        grid->addWidget(new QLabel(QString::fromLatin1(caption), this), r, 0);
        grid->addWidget(value, r, 1);
    };
    m_label = Value(this, IDC_LABEL);
    m_palettePath = new PathValue(this, IDC_PALETTE_PATH);
    m_file = new PathValue(this, IDC_FILE);
    m_class = Value(this, IDC_CLASS);
    m_instance = new QLineEdit(this);
    ZtSetDlgCtrlID(m_instance, IDC_INSTANCE);
    m_instance->setMaxLength(31);
    row(0, "Palette Label:", m_label);
    row(1, "Palette Path:", m_palettePath);
    row(2, "File:", m_file);
    row(3, "Module Class Name:", m_class);
    row(4, "Module Instance Name:", m_instance);
    grid->setColumnStretch(1, 1);

    m_list = new QTreeWidget(this);
    ZtSetDlgCtrlID(m_list, IDC_LIST);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    // Selection is handled by the dialog, through mSelectRow and RowDelegate. A second selection
    // kept by the tree could disagree with it.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::StrongFocus);
    m_list->setItemDelegate(new RowDelegate(this));
    m_list->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Description"), QStringLiteral("Type"),
                             QStringLiteral("Min"), QStringLiteral("Max"), QStringLiteral("Editable"),
                             QStringLiteral("Count")});
    // Mouse presses arrive at the viewport and keys at the list itself, so eventFilter has to
    // watch both.
    m_list->viewport()->installEventFilter(this);
    m_list->installEventFilter(this);

    m_help = new QPushButton(QStringLiteral("Help"), this);
    ZtSetDlgCtrlID(m_help, IDC_HELP);
    m_help->setVisible(false);
    m_close = new QPushButton(QStringLiteral("Close"), this);
    ZtSetDlgCtrlID(m_close, IDC_CLOSE);
    // Enter never closes the dialog.
    m_help->setAutoDefault(false);
    m_close->setAutoDefault(false);
    connect(m_close, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    connect(m_help, &QPushButton::clicked, this, [this] {
        if (!m_helpPage.empty())
            ZtShellOpen(m_helpPage);
    });
    // textEdited fires for typing only, not for setText, so the title follows the user's
    // keystrokes while a name put back by code needs its own title update.
    connect(m_instance, &QLineEdit::textEdited, this, [this](const QString& t) { _mUpdateTitle(t); });
    connect(m_instance, &QLineEdit::editingFinished, this, [this] { mValidateName(); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_help);
    buttons->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    resize(520, 300);
}

// The base class hides the dialog as it goes, which takes the focus from the name box: its
// editingFinished must not reach this half-destroyed dialog.
CModuleProperties::~CModuleProperties()
{
    if (m_instance)
        m_instance->disconnect(this);
}

void CModuleProperties::_mUpdateTitle(const QString& name)
{
    setWindowTitle(ZtQ(m_className) + QStringLiteral(": ") + name + QStringLiteral(" - Properties"));
}

bool CModuleProperties::OnInitDialog()
{
    ++m_busy;
    CBaseDialog::OnInitDialog();
    mSetFaceColor(ZtInspectorFaceColor());
    // Without a module the dialog still opens: the label and the two paths stay blank and the list
    // has no rows.
    if (m_pModule) {
        m_label->setText(QString::fromUtf8(m_pModule->mGetLabel()));
        static_cast<PathValue*>(m_palettePath)->mSetPath(PalettePathOf(m_pModule->mGetXMLFilePath()));
        static_cast<PathValue*>(m_file)->mSetPath(ZtQ(m_pModule->mGetXMLFilePath()));
    }
    m_class->setText(ZtQ(m_className));
    m_instance->setText(ZtQ(m_instanceName));
    // Outside design mode the layout takes no edit by any road: the tuned and monitored symbols are
    // those of the layout as it was loaded. The pin counts are not editable there either.
    m_instance->setReadOnly(m_toolMode != 1);
    _mUpdateTitle(ZtQ(m_instanceName));
    QFont editorFont(QString::fromLatin1(kZtDefaultFaceName));
    editorFont.setPointSizeF(8.0);
    m_list->setFont(editorFont);

    const int widths[] = {60, 75, 75, 35, 35, 54};
    for (int i = 0; i < 6; ++i)
        m_list->setColumnWidth(i, widths[i]);
    // The six fixed columns take 334 pixels. The count column gets the viewport's width less 351
    // and at least 40, so a viewport of 500 gives it 149 before the last section is stretched.
    m_list->setColumnWidth(kCountColumn, std::max(40, m_list->viewport()->width() - 351));
    m_list->header()->setStretchLastSection(true);
    _mFillRows();
    // Needs the rows and column widths set above, because it places the count editor at once if
    // the first row is editable.
    mSelectRow(0);

    // The width is frozen at its present value and only the height can change, from the initial
    // height to three times that. The size hint counts too, in case the fonts need more than the
    // constructor's 300 pixels.
    m_fixedWidth = width();
    m_initialHeight = std::max(height(), sizeHint().height());
    setMinimumWidth(m_fixedWidth);
    setMaximumWidth(m_fixedWidth);
    setMinimumHeight(m_initialHeight);
    setMaximumHeight(3 * m_initialHeight);

    m_helpPage = m_pModule ? ZtModuleHelpPagePath(m_pModule->mGetXMLFilePath()) : std::string();
    // An empty path stands for no help: it hides the button and makes its click handler do
    // nothing.
    if (!m_helpPage.empty() && !fileExists(m_helpPage))
        m_helpPage.clear();
    m_help->setVisible(!m_helpPage.empty());
    m_busy -= 2;
    return true;
}

// With an initial height of 300, a request for 1000 gives 900 and one for 200 gives 300. The inner
// max keeps the upper limit at 3 or more when the initial height is still zero.
int CModuleProperties::mClampHeight(int h) const
{
    return std::clamp(h, m_initialHeight, 3 * std::max(1, m_initialHeight));
}

// Rebuilds the rows from the module and the tree from the rows, in the same order, so that a row
// number means the same in both. An edit can change other groups' values too, so the whole list is
// read again.
void CModuleProperties::_mFillRows()
{
    // Clearing the tree loses the scroll position, so the index of the topmost visible row is
    // remembered and scrolled back to below, if that row still exists.
    const int top = m_list->topLevelItemCount() > 0 ? m_list->indexOfTopLevelItem(m_list->itemAt(0, 0)) : 0;
    m_list->clear();
    m_rows = m_pModule ? ZtPinGroupRows(*m_pModule, m_toolMode) : std::vector<ZtPinGroupRow>();
    for (const ZtPinGroupRow& r : m_rows) {
        QStringList cells = {ZtQ(r.name),
                             ZtQ(r.description),
                             ZtQ(r.type),
                             QString::number(r.minCount),
                             QString::number(r.maxCount),
                             r.editable ? QStringLiteral("Yes") : QStringLiteral("No"),
                             QString::number(r.count)};
        new QTreeWidgetItem(m_list, cells);
    }
    if (top > 0 && top < m_list->topLevelItemCount())
        m_list->scrollToItem(m_list->topLevelItem(top), QAbstractItemView::PositionAtTop);
    m_list->viewport()->update();
}

// Runs when an editor opens and again after each resize of the dialog, since the cell may have
// moved. Without an open editor there is nothing to do.
void CModuleProperties::_mPlaceEditor()
{
    if (!m_editor)
        return;
    QTreeWidgetItem* item = m_list->topLevelItem(m_editor->mGetRow());
    if (!item)
        return;
    const QRect row = m_list->visualItemRect(item);
    const int x = m_list->header()->sectionViewportPosition(kCountColumn);
    // Over the cell less the spin button, and never narrower than its text.
    const QSize text = CountEditorSize(m_editor->font());
    // In a column 149 wide the editor gets 149 - 24 - 2 = 123 pixels, and with the 2 pixel inset
    // the spin button ends exactly at the cell's right edge. In a narrow column the text width
    // wins and the button runs past the cell.
    const int editW = std::max(text.width(), m_list->header()->sectionSize(kCountColumn) - kSpinWidth - 2);
    const int h = std::max(row.height(), text.height());
    m_editor->setGeometry(x + 2, row.top(), editW, h);
    if (m_spin)
        m_spin->setGeometry(x + 2 + editW, row.top(), kSpinWidth, h);
}

// The one way to select a row, by mouse, keys or commit. An index out of range is ignored, which
// lets callers pass row + 1 or row - 1 without checking. A fixed row is only highlighted; an
// editable one gets the editor.
void CModuleProperties::mSelectRow(int row)
{
    if (row < 0 || row >= static_cast<int>(m_rows.size()))
        return;
    // The previous count is committed first. That refills m_rows and the tree, so the reference to
    // the row and the tree item are fetched only afterwards.
    if (m_editor)
        mEndEdit(true);
    m_selectedRow = row;
    if (QTreeWidgetItem* item = m_list->topLevelItem(row))
        m_list->scrollToItem(item);
    m_list->viewport()->update();
    const ZtPinGroupRow& r = m_rows[static_cast<std::size_t>(row)];
    if (!r.editable || m_editor)
        return;
    m_editor = new CInlineEdit(this, m_list->viewport(), row);
    m_editor->setFont(m_list->font());
    m_editor->setText(QString::number(r.count));
    m_spin = new QScrollBar(Qt::Horizontal, m_list->viewport());
    ZtSetDlgCtrlID(m_spin, IDC_SPIN);
    m_spin->setRange(r.minCount, r.maxCount);
    m_spin->setValue(r.count);
    m_spin->setPageStep(1);
    // Clicking the button must not take the focus from the editor, as losing it would commit and
    // close the editor in the middle of the change.
    m_spin->setFocusPolicy(Qt::NoFocus);
    // Connected after the range and value are set, so that these do not fire it. With the editor
    // as context the connection ends when the editor is deleted, and the check covers the time
    // between closing and deletion.
    connect(m_spin, &QScrollBar::valueChanged, m_editor, [this](int v) {
        if (m_editor) {
            m_editor->setText(QString::number(v));
            m_editor->selectAll();
        }
    });
    _mPlaceEditor();
    m_editor->show();
    m_spin->show();
    m_editor->selectAll();
    // The focus comes last, because a widget that is not yet shown cannot take it right away.
    m_editor->setFocus();
}

// Closes the count editor, with commit false leaving the count as it was. Only design mode, tool
// mode 1, writes to the module. It can be reached again from inside itself through focus changes,
// so m_committing stays set until the last of them is over.
void CModuleProperties::mEndEdit(bool commit)
{
    if (!m_editor || m_committing)
        return;
    m_committing = true;
    CInlineEdit* editor = m_editor;
    QScrollBar* spin = m_spin;
    // The members are cleared before any change is made, so code called from here already sees
    // that no editor is open.
    m_editor = nullptr;
    m_spin = nullptr;
    const int row = editor->mGetRow();
    if (commit && m_pModule && m_toolMode == 1 && row >= 0 && row < static_cast<int>(m_rows.size())) {
        // A copy, since m_rows may be refilled while the change is being carried out and a
        // reference would then dangle.
        const ZtPinGroupRow r = m_rows[static_cast<std::size_t>(row)];
        const int count = ZtClampCount(ZtS(editor->text()), r.minCount, r.maxCount);
        bool changed = false;
        // When a callback is set, the whole change is left to it. Otherwise the module is written
        // directly, and marking it modified and notifying its observers are done here, only if the
        // count really changed.
        if (m_setCount) {
            changed = m_setCount(r.input, r.group, count);
        } else {
            std::vector<IOgroup>& groups = r.input ? m_pModule->m_inputGroups : m_pModule->m_outputGroups;
            if (r.group >= 0 && static_cast<std::size_t>(r.group) < groups.size()) {
                IOgroup& g = groups[static_cast<std::size_t>(r.group)];
                changed = r.input ? m_pModule->mSetNumberOfInputs(g, r.group, count)
                                  : m_pModule->mSetNumberOfOutputs(g, r.group, count);
                if (changed) {
                    m_pModule->mSetModified();
                    m_pModule->NotifyChanged();
                }
            }
        }
        if (changed && m_openerIsInspector && m_opener)
            ZtPostMessage(m_opener, ZTM_INSPECTOR_ENVIRONMENT);
        // Done even when nothing changed, so the list again shows the count the module really has
        // and not what was typed.
        _mFillRows();
    }
    editor->hide();
    // The call may come from the editor's own key or focus handler, so deleting it at once would
    // destroy an object whose method is still running.
    editor->deleteLater();
    if (spin) {
        spin->hide();
        spin->deleteLater();
    }
    m_list->setFocus();
    m_committing = false;
}

// Checks the typed name and either applies it or puts the last accepted one back. Nothing happens
// while m_busy is nonzero, without a module or outside design mode.
void CModuleProperties::mValidateName()
{
    if (m_busy || !m_pModule || m_toolMode != 1)
        return;
    std::string name;
    const ZtRename check =
        ZtCheckRename(m_pModule->mGetOwningModel(), m_pModule, m_instanceName, ZtS(m_instance->text()), &name);
    const char* refusal = nullptr;
    switch (check) {
    case ZtRename::unchanged:
        break;
    case ZtRename::invalid:
        refusal = kZtBadNameText;
        break;
    case ZtRename::inUse:
        refusal = kZtNameInUseText;
        break;
    case ZtRename::ok: {
        // As with the counts, a callback takes precedence over writing to the module. Either one
        // may still refuse a name that passed the check, and that is reported as a name in use.
        const bool renamed = m_rename ? m_rename(name) : m_pModule->mSetInstanceName(name);
        if (!renamed) {
            refusal = kZtNameInUseText;
            break;
        }
        m_instanceName = name;
        // The message carries a pointer into m_instanceName, which holds only until that string
        // next changes. This is why the member is updated before the message is sent.
        if (m_openerIsInspector && m_opener)
            ZtSendMessage(m_opener, ZTM_INSPECTOR_RENAMED, reinterpret_cast<std::uintptr_t>(m_instanceName.c_str()));
        break;
    }
    }
    // The box and title are rewritten after every outcome: a refused text gives way to the old
    // name, and an accepted one appears as it was stored.
    ++m_busy;
    m_instance->setText(ZtQ(m_instanceName));
    _mUpdateTitle(ZtQ(m_instanceName));
    --m_busy;
    // The message comes last, when the box already holds the accepted name. If the message box
    // takes the focus and starts another validation, that one compares equal names.
    if (refusal)
        AppMessageBox(refusal, MB_OK);
}

// Gives the full path, at most 256 characters of it, for the two values that may be cut on screen,
// and nullptr for other controls or an empty path. The pointer refers to m_tipText and is good
// until the next call that finds a path.
const char* CModuleProperties::mGetToolTipText(unsigned controlId)
{
    QLabel* value = controlId == IDC_FILE ? m_file : controlId == IDC_PALETTE_PATH ? m_palettePath : nullptr;
    if (!value || static_cast<PathValue*>(value)->mFull().isEmpty())
        return nullptr;
    m_tipText = ZtS(static_cast<PathValue*>(value)->mFull().left(256));
    return m_tipText.c_str();
}

void CModuleProperties::keyPressEvent(QKeyEvent* e)
{
    // Enter is used up here, whatever has the focus, so it does not reach the base class. In the
    // name box it validates and moves on; on the list it opens the editor of the selected row
    // again.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        if (QApplication::focusWidget() == m_instance) {
            // QLineEdit has usually validated already through editingFinished before the key
            // arrives here. A second pass finds the name settled and changes nothing.
            mValidateName();
            focusNextChild();
        } else if (QApplication::focusWidget() == m_list && m_selectedRow >= 0) {
            const int row = m_selectedRow;
            m_selectedRow = -1;
            mSelectRow(row);
        }
        return;
    }
    CBaseDialog::keyPressEvent(e);
}

void CModuleProperties::resizeEvent(QResizeEvent* e)
{
    // A resize of the visible dialog commits the open count. The first resize, which has no valid
    // old size, and those while m_busy is nonzero keep the editor, and _mPlaceEditor moves it
    // along.
    if (m_editor && e->oldSize().isValid() && isVisible() && !m_busy)
        mEndEdit(true);
    CBaseDialog::resizeEvent(e);
    _mPlaceEditor();
}

bool CModuleProperties::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_list->viewport() && e->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(e);
        if (QTreeWidgetItem* item = m_list->itemAt(me->pos())) {
            const int row = m_list->indexOfTopLevelItem(item);
            // A press on the selected row while its editor is open leaves the edit alone. Without
            // an editor, the same press opens one if the row can be edited.
            if (row != m_selectedRow || !m_editor)
                mSelectRow(row);
        }
        // The press ends here even beside the rows, so the tree does not act on it as well. Double
        // clicks are swallowed for the same reason.
        return true;
    }
    if (watched == m_list->viewport() && e->type() == QEvent::MouseButtonDblClick)
        return true;
    if (watched == m_list && e->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(e);
        // From row 2, Down gives 3 and Up gives 1, while other keys leave the number unchanged and
        // go on to the base class. Past either end mSelectRow does nothing, but the key still
        // counts as handled, so the tree does not scroll.
        const int row = m_selectedRow + (ke->key() == Qt::Key_Down ? 1 : ke->key() == Qt::Key_Up ? -1 : 0);
        if (row != m_selectedRow) {
            mSelectRow(row);
            return true;
        }
    }
    return CBaseDialog::eventFilter(watched, e);
}

// ---- palette module properties ------------------------------------------------------------------------

CPaletteSymbolProperties::CPaletteSymbolProperties(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PaletteSymbolProperties"));
    setWindowTitle(QStringLiteral("Properties of"));
    m_text = new QLabel(this);
    ZtSetDlgCtrlID(m_text, 899);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Wrapping shows a long text on several lines instead of stretching the dialog, which the
    // minimum width below keeps from getting too narrow.
    m_text->setWordWrap(true);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    ZtSetDlgCtrlID(close, 1);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addLayout(buttons);
    setMinimumWidth(380);
}

// Fills the title and text just before the dialog runs, so m_pEntry must be set by then. If it is
// null the dialog opens with its bare title and no text.
int CPaletteSymbolProperties::exec()
{
    if (m_pEntry) {
        setWindowTitle(ZtQ("Properties of: " + m_pEntry->label));
        m_text->setText(ZtQ("Full Path: " + m_pEntry->path));
    }
    return QDialog::exec();
}
