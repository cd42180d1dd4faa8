/*
 * Draws a column header from per-column records keyed by logical index, with colours cached from
 * the application palette. The setters only store values, and most then ask for a repaint. On a
 * paint, the base class calls paintSection for the sections in view, and paintEvent then lays a
 * raised frame over the result. Palette changes refresh the cached colours before the base class
 * reacts.
 */
#include "ztapp/tuning/inspectors/ctrliomodeheader.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>

#include "ztapp/uikit/bmpbutton.h"
#include "ztapp/uikit/ztkit.h"

CCtrlIOModeHeader::CCtrlIOModeHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    _mTakeSystemColors();
    setSectionsClickable(false);
}

void CCtrlIOModeHeader::_mTakeSystemColors()
{
    const QPalette pal = QApplication::palette();
    m_highlight = ZtColorRef(pal.color(QPalette::Light));
    m_shadow = ZtColorRef(pal.color(QPalette::Dark));
    m_face = ZtColorRef(pal.color(QPalette::Button));
    m_text = ZtColorRef(pal.color(QPalette::ButtonText));
}

bool CCtrlIOModeHeader::event(QEvent* e)
{
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::ApplicationPaletteChange) {
        ZtTrace("in CCtrlIOModeHeader::OnSysColorChange\n");
        _mTakeSystemColors();
    }
    return QHeaderView::event(e);
}

// An unknown option returns FALSE before anything is stored, so it causes neither a relayout nor a
// repaint.
BOOL CCtrlIOModeHeader::mSetOption(int option, int value)
{
    switch (option) {
    case 1: m_space = value; break;
    case 2:
        // Two 16-bit values packed in one: 0x000A0008 gives m_layout1 = 8 and m_layout2 = 10.
        m_layout1 = value & 0xFFFF;
        m_layout2 = (value >> 16) & 0xFFFF;
        break;
    case 3: m_border = value; break;
    case 4: m_option4 = value; break;
    default: return FALSE;
    }
    updateGeometry();
    viewport()->update();
    return TRUE;
}

void CCtrlIOModeHeader::mSetImageList(const QVector<QImage>& images)
{
    m_images = images;
    m_imageWidth = images.isEmpty() ? 0 : images.front().width();
    m_imageHeight = images.isEmpty() ? 0 : images.front().height();
    viewport()->update();
}

// The index is stored unchecked; paintSection skips one that is negative or past the end of the
// list, so columns may be set before the images.
void CCtrlIOModeHeader::mSetColumnImage(int column, int image)
{
    m_columnImages[column] = image;
    viewport()->update();
}

void CCtrlIOModeHeader::mSetColumnBitmap(int column, const QImage& bitmap)
{
    m_columnBitmaps[column] = bitmap;
    viewport()->update();
}

// True hands the column to the stock QHeaderView painting, which bypasses its image, bitmap and
// cached colours.
void CCtrlIOModeHeader::mSetColumnOwnerDraw(int column, bool ownerDraw) { m_ownerDraw[column] = ownerDraw; }

QSize CCtrlIOModeHeader::sizeHint() const
{
    QSize s = QHeaderView::sizeHint();
    // One frame width for the top and one for the bottom: with a width of 2, a height of 20
    // becomes 24.
    if (m_border)
        s.rheight() += 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    return s;
}

void CCtrlIOModeHeader::paintEvent(QPaintEvent* e)
{
    QHeaderView::paintEvent(e);
    // A 3-D frame around the columns' total width.
    int total = 0;
    for (int i = 0; i < count(); ++i)
        total += sectionSize(i);
    if (total <= 0)
        return;
    QPainter p(viewport());
    p.setPen(ZtColor(m_highlight));
    p.drawLine(0, 0, total - 1, 0);
    p.drawLine(0, 0, 0, height() - 1);
    // The shadow lines come last and so win the corner pixels they share with the highlight.
    p.setPen(ZtColor(m_shadow));
    p.drawLine(0, height() - 1, total - 1, height() - 1);
    p.drawLine(total - 1, 0, total - 1, height() - 1);
}

void CCtrlIOModeHeader::paintSection(QPainter* painter, const QRect& rect, int logical) const
{
    auto owner = m_ownerDraw.find(logical);
    if (owner != m_ownerDraw.end() && owner->second) {
        QHeaderView::paintSection(painter, rect, logical);
        return;
    }
    painter->save();
    painter->fillRect(rect, ZtColor(m_face));
    // The spacing is taken off both sides: 100 pixels with a space of 6 leave 88.
    QRect r = rect.adjusted(m_space, 0, -m_space, 0);
    const Qt::Alignment align = static_cast<Qt::Alignment>(
        model() ? model()->headerData(logical, orientation(), Qt::TextAlignmentRole).toInt() : 0);
    const bool right = align & Qt::AlignRight;
    auto img = m_columnImages.find(logical);
    if (img != m_columnImages.end() && img->second >= 0 && img->second < m_images.size()) {
        const QImage& i = m_images[img->second];
        // A wide image is cropped, not scaled. Right-aligned with r.right() = 93 and w = 16, it
        // covers 78 to 93, and the text area then ends at 72.
        const int w = std::min(i.width(), r.width());
        const int x = right ? r.right() - w + 1 : r.left();
        painter->drawImage(QRect(x, r.top() + (r.height() - i.height()) / 2, w, i.height()), i,
                           QRect(0, 0, w, i.height()));
        if (right)
            r.setRight(x - m_space);
        else
            r.setLeft(x + w + m_space);
    }
    auto bmp = m_columnBitmaps.find(logical);
    // Unlike the image, the bitmap is drawn whole or not at all, and on the left even in a
    // right-aligned column.
    if (bmp != m_columnBitmaps.end() && !bmp->second.isNull() && bmp->second.width() <= r.width()) {
        const QImage& b = bmp->second;
        painter->drawImage(QPoint(r.left(), r.top() + (r.height() - b.height()) / 2), b);
        r.setLeft(r.left() + b.width() + m_space);
    }
    const QString text = model() ? model()->headerData(logical, orientation(), Qt::DisplayRole).toString() : QString();
    painter->setPen(ZtColor(m_text));
    const QString shown = painter->fontMetrics().elidedText(text, Qt::ElideRight, r.width());
    painter->drawText(r, Qt::AlignVCenter | Qt::TextSingleLine |
                             (align & Qt::AlignHCenter ? Qt::AlignHCenter : right ? Qt::AlignRight : Qt::AlignLeft),
                      shown);
    // Between columns: a shadow and a highlight line.
    if (visualIndex(logical) < count() - 1) {
        // The test uses the visual position, so after columns are moved it is still the rightmost
        // one that goes without a separator.
        painter->setPen(ZtColor(m_shadow));
        painter->drawLine(rect.right() - 1, rect.top() + 2, rect.right() - 1, rect.bottom() - 2);
        painter->setPen(ZtColor(m_highlight));
        painter->drawLine(rect.right(), rect.top() + 2, rect.right(), rect.bottom() - 2);
    }
    painter->restore();
}
