/*
 * Keeps a flat list in two parallel stores: m_data holds each row's check, colour, bold and
 * enabled state, while the QTreeWidget items hold the text. The same row number addresses both, so
 * rows must be inserted and deleted in both together. CellDelegate combines the two when it
 * paints. A left click goes to m_data first, and a toggle is then repainted, sent to the parent as
 * a message and emitted as a signal.
 */
#include "ztapp/tuning/inspectors/ctrliomodemulticheck.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <qdrawutil.h>

#include <map>
#include <string>

#include "ztapp/uikit/bmpbutton.h"
#include "ztapp/uikit/ztkit.h"
#include "ztapp/uikit/ztmessage.h"
#include "ztapp/tuning/inspectors/ctrliomodeheader.h"

namespace {

// Cells drawn from their records: a check box 9 pixels in (centred without text), text 4 pixels on,
// bold where asked, grey in a disabled row.
class CellDelegate : public QStyledItemDelegate {
public:
    // The list is also the delegate's QObject parent, which frees the delegate with it and keeps
    // m_list valid for as long as the delegate lives.
    explicit CellDelegate(CCtrlIOModeMultiCheck* list) : QStyledItemDelegate(list), m_list(list) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int row = index.row(), column = index.column();
        const ZtCheckCell* cell = m_list->mGetData().mCell(row, column);
        if (!cell)
            return;
        const QPalette pal = QApplication::palette();
        const bool disabled = !m_list->mGetEnabled(row);
        const bool selected = option.state & QStyle::State_Selected;
        // Later choices win: the record's colours, then the highlight pair if the row is selected
        // and the list has focus, then grey text for a disabled row, even a selected one.
        QColor back = ZtColor(cell->backColor), text = ZtColor(cell->textColor);
        if (selected && m_list->hasFocus())
            back = pal.color(QPalette::Highlight), text = pal.color(QPalette::HighlightedText);
        if (disabled)
            text = pal.color(QPalette::Disabled, QPalette::Text);
        p->save();
        p->fillRect(option.rect, back);
        QRect r = option.rect;
        const QString s = index.data().toString();
        if (cell->check == 0 || cell->check == 1) {
            // In a row 17 pixels high, side is 16 and the box 15 pixels square. With text it
            // starts at left + 9 and ends at left + 23, so the text area begins at left + 28.
            const int side = r.height() - 1;
            const int x = s.isEmpty() ? r.left() + (r.width() - side) / 2 : r.left() + 9;
            const QRect box(x, r.top(), side - 1, side - 1);
            p->fillRect(box, pal.color(QPalette::Base));
            qDrawShadePanel(p, box, pal, true, 1);
            if (cell->check == 1) {
                p->setPen(disabled ? pal.color(QPalette::Disabled, QPalette::Text) : QColor(Qt::black));
                // Seven strokes of 3 pixels: four falling, three rising, from 3 pixels below the top.
                const int x0 = box.left() + 3, y0 = box.top() + 3;
                // The offset from y0 runs 0, 1, 2, 3, 2, 1, 0, so the lowest stroke is the fourth.
                for (int i = 0; i < 7; ++i) {
                    const int y = i < 4 ? y0 + i : y0 + 6 - i;
                    p->drawLine(x0 + i, y + 2, x0 + i, y + 4);
                }
            }
            r.setLeft(box.right() + 5);
        }
        QFont f = option.font;
        f.setBold(cell->bold != 0);
        p->setFont(f);
        p->setPen(text);
        // The 4 matches the 2-pixel inset on each side. Eliding measures with the cell's own font,
        // because bold text is wider than the option's plain font would suggest.
        p->drawText(r.adjusted(2, 0, -2, 0), Qt::AlignVCenter | Qt::TextSingleLine | Qt::AlignLeft,
                    QFontMetrics(f).elidedText(s, Qt::ElideRight, r.width() - 4));
        p->restore();
    }

private:
    CCtrlIOModeMultiCheck* m_list;
};

}  // namespace

// Names are compared by their text, not by pointer. Entries are never removed, so the map's size
// yields a fresh number for each new name: 0xC000 for the first, 0xC001 for the second.
unsigned ZtRegisterWindowMessage(const char* name)
{
    static std::map<std::string, unsigned> registered;
    auto it = registered.find(name);
    if (it != registered.end())
        return it->second;
    const unsigned id = 0xC000 + static_cast<unsigned>(registered.size());
    registered.emplace(name, id);
    return id;
}

unsigned CCtrlIOModeMultiCheck::mCheckboxClickedMessage()
{
    static const unsigned id = ZtRegisterWindowMessage("WM_XLISTCTRL_CHECKBOX_CLICKED");
    return id;
}

CCtrlIOModeMultiCheck::CCtrlIOModeMultiCheck(QWidget* parent) : QTreeWidget(parent), m_header(new CCtrlIOModeHeader(this))
{
    setHeader(m_header);
    setRootIsDecorated(false);
    // setItemDelegate takes no ownership, which is why the delegate gets the list as its parent.
    setItemDelegate(new CellDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    const QPalette pal = QApplication::palette();
    m_data.mSetDefaultColors(ZtColorRef(pal.color(QPalette::Text)), ZtColorRef(pal.color(QPalette::Base)));
    // The result is dropped; the call fixes the message number before a click can need it.
    mCheckboxClickedMessage();
}

void CCtrlIOModeMultiCheck::mSetColumns(const QStringList& titles)
{
    setColumnCount(static_cast<int>(titles.size()));
    setHeaderLabels(titles);
    // The records need the same column count as the widget, since the delegate looks cells up by
    // the widget's column.
    m_data.mSetColumnCount(static_cast<int>(titles.size()));
}

int CCtrlIOModeMultiCheck::mInsertItem(int index, const QString& text)
{
    // The record goes in first, and the item follows at the row mInsertRow returns, which keeps
    // both stores in step whatever index was asked for.
    const int at = m_data.mInsertRow(index);
    auto* item = new QTreeWidgetItem;
    item->setText(0, text);
    insertTopLevelItem(at, item);
    return at;
}

int CCtrlIOModeMultiCheck::mSetItemText(int row, int column, const QString& text)
{
    return mSetItemText(row, column, text, -1, -1);
}

int CCtrlIOModeMultiCheck::mSetItemText(int row, int column, const QString& text, long textColor, long backColor)
{
    // A cell the records refuse returns 0 here, before the item pointer is used without a null
    // check.
    if (!m_data.mSetColors(row, column, textColor, backColor))
        return 0;
    topLevelItem(row)->setText(column, text);
    return 1;
}

int CCtrlIOModeMultiCheck::mSetItemImage(int row, int column, int image)
{
    const int r = m_data.mSetImage(row, column, image);
    _mRepaintRow(row);
    return r;
}

int CCtrlIOModeMultiCheck::mSetCheckbox(int row, int column, int state)
{
    const int r = m_data.mSetCheckbox(row, column, state);
    viewport()->update();
    return r;
}

int CCtrlIOModeMultiCheck::mSetEnabled(int row, BOOL enabled)
{
    const int r = m_data.mSetEnabled(row, enabled != 0);
    _mRepaintRow(row);
    return r;
}

int CCtrlIOModeMultiCheck::mSetBold(int row, int column, BOOL bold)
{
    const int r = m_data.mSetBold(row, column, bold != 0);
    _mRepaintRow(row);
    return r;
}

int CCtrlIOModeMultiCheck::mSetItemData(int row, int value) { return m_data.mSetItemData(row, value); }

int CCtrlIOModeMultiCheck::mDeleteItem(int row)
{
    if (!m_data.mDeleteRow(row))
        return 0;
    // takeTopLevelItem detaches the item and hands it to the caller, so it must be deleted here.
    // If the record could not be deleted, the item stays too.
    delete takeTopLevelItem(row);
    return 1;
}

int CCtrlIOModeMultiCheck::mDeleteAllItems()
{
    m_data.mDeleteAllRows();
    clear();
    return 1;
}

void CCtrlIOModeMultiCheck::_mRepaintRow(int row)
{
    // An out-of-range row gives a null item and no repaint, so the setters can call this even
    // after m_data has refused the row.
    if (QTreeWidgetItem* item = topLevelItem(row))
        viewport()->update(visualItemRect(item));
}

void CCtrlIOModeMultiCheck::mousePressEvent(QMouseEvent* e)
{
    ZtTrace("in CCtrlIOModeMultiCheck::OnLButtonDown\n");
    const QPoint p = e->position().toPoint();
    QTreeWidgetItem* item = itemAt(p);
    if (item && e->button() == Qt::LeftButton) {
        const int row = indexOfTopLevelItem(item);
        const int column = columnAt(p.x());
        bool toggled = false;
        // Returning early also keeps the press from the base class, so a disabled row can't be
        // selected with the left button either.
        if (!m_data.mClick(row, column, &toggled))
            return;   // a disabled row takes no click
        if (toggled) {
            _mRepaintRow(row);
            QWidget* to = parentWidget() ? parentWidget() : window();
            // The state has already changed when the parent hears of it, so a handler can read the
            // new value. The row travels in the first parameter and the column in the second; the
            // signal follows the message.
            ZtSendMessage(to, mCheckboxClickedMessage(), static_cast<std::uintptr_t>(row), column);
            emit checkboxClicked(row, column);
        }
    }
    QTreeWidget::mousePressEvent(e);
}

void CCtrlIOModeMultiCheck::paintEvent(QPaintEvent* e)
{
    // The base class paints first, and the notice then covers the viewport only when there are no
    // rows.
    QTreeWidget::paintEvent(e);
    if (topLevelItemCount() > 0)
        return;
    QPainter p(viewport());
    const QPalette pal = QApplication::palette();
    p.fillRect(viewport()->rect(), pal.color(QPalette::Base));
    p.setPen(pal.color(QPalette::Text));
    p.drawText(viewport()->rect().adjusted(0, 10, 0, 0), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
               QStringLiteral("There are no items to show in this view."));
}
