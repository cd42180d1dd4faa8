/*
 * Draws and drives a push button that keeps its look and its mouse state in one word of style
 * bits, m_style, beside Qt's own down, focus and enabled flags. A paint turns Qt's flags into a
 * ZtDrawItem, and DrawItem then picks one of three looks: a state bitmap, a caption bar with
 * boxes, or a filled face with an optional picture; text goes on top. Mouse moves, presses and
 * releases share one hit test, so a caption box posts its command only when pressed and released
 * over it. Apart from the caption text and the inactive state, the setters do not repaint, so a
 * caller that changes a visible button must call update() itself.
 */
#include "ztapp/uikit/bmpbutton.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <qdrawutil.h>

#include <cstdio>
#include <cstdlib>

#include "ztapp/uikit/dib.h"
#include "ztapp/uikit/ztkit.h"
#include "ztapp/uikit/ztmessage.h"

using namespace ZtBmpStyle;

namespace {

// Exclusive right and bottom edges, as the drawing rules count them.
int Right(const QRect& r) { return r.x() + r.width(); }
// QRect::bottom() gives y + height - 1, one less than this. Mixing the two would move the caption
// boxes and the text by a pixel.
int Bottom(const QRect& r) { return r.y() + r.height(); }

// The null brush leaves the inside unpainted, so the face or box fill drawn before it stays
// visible.
void DrawEdge(QPainter& p, const QRect& r, bool sunken)
{
    QPalette pal = QApplication::palette();
    qDrawWinButton(&p, r, pal, sunken, nullptr);
}

}  // namespace

// All four colours start as the system button face. The others copy m_faceColor, so it must stay
// declared before them in the class.
CBmpButton::CBmpButton(QWidget* parent)
    : QPushButton(parent),
      m_faceColor(ZtGetSysColor(ZtSysColor::ButtonFace)),
      m_altFaceColor(m_faceColor),
      m_labelInactiveColor(m_faceColor),
      m_labelColor(m_faceColor)
{
    ZtInstallKitEventWatcher();
    // Without tracking, moves arrive only while a button is held, and the hover and box bits kept
    // in PreTranslateMessage would not follow the cursor.
    setMouseTracking(true);
    setFont(ZtKitFont());
}

// The theme handle needs no release here; the parent is not asked at destruction because it may be
// half destroyed already when its children go.
CBmpButton::~CBmpButton() = default;

// Flat also switches off the hover tracking in PreTranslateMessage and the one-pixel move of
// pressed text.
CBmpButton& CBmpButton::mSetFlat(BOOL on)
{
    m_style = on ? (m_style | Flat) : (m_style & ~Flat);
    return *this;
}
// A normal bitmap takes precedence over caption mode in DrawItem, so the bar is painted only while
// that bitmap id is 0.
CBmpButton& CBmpButton::mSetCaptionMode(BOOL on)
{
    m_style = on ? (m_style | Caption) : (m_style & ~Caption);
    return *this;
}
// The low two bits choose left, centre or right, and ZT_DT_BOTTOM is added to them: 9 is centred
// text at the bottom edge.
CBmpButton& CBmpButton::mSetTextFormat(int format)
{
    m_textFormat = format;
    return *this;
}
CBmpButton& CBmpButton::mSetFaceColors(COLORREF face, COLORREF alternate)
{
    m_style |= OwnFaceColors;
    m_faceColor = face;
    // 0 means "keep the present alternate", so black cannot be chosen as the alternate colour.
    if (alternate != 0)
        m_altFaceColor = alternate;
    return *this;
}
// This is only a request: DrawItem uses the application style once the parent has also answered
// ZTM_QUERY_THEMED_PARENT with non-zero.
CBmpButton& CBmpButton::mSetThemed(BOOL on)
{
    m_style = on ? (m_style | Themed) : (m_style & ~Themed);
    return *this;
}
CBmpButton& CBmpButton::mSetNoBorder()
{
    m_style |= NoBorder;
    return *this;
}
CBmpButton& CBmpButton::mSetNoFocusRect()
{
    m_style |= NoFocusRect;
    return *this;
}
CBmpButton& CBmpButton::mSetTextOffsetY(unsigned char pixels)
{
    m_textOffsetY = pixels;
    return *this;
}
CBmpButton& CBmpButton::mSetTextOffsetX(unsigned char pixels)
{
    m_textOffsetX = pixels;
    return *this;
}
CBmpButton& CBmpButton::mShowCloseBox(BOOL on)
{
    m_style = on ? (m_style | CloseShown) : (m_style & ~CloseShown);
    return *this;
}
CBmpButton& CBmpButton::mShowHelpBox(BOOL on)
{
    m_style = on ? (m_style | HelpShown) : (m_style & ~HelpShown);
    return *this;
}
// With show off, only the visible bit is cleared and the other arguments are ignored; the stored
// label stays, and mShowLabel can bring it back. The command id and the width are cut to 16 bits,
// the text to 31 characters.
CBmpButton& CBmpButton::mSetLabel(unsigned commandId, unsigned width, const char* text, COLORREF color,
                                  COLORREF inactiveColor, BOOL show)
{
    if (show) {
        m_labelCommandId = static_cast<unsigned short>(commandId);
        m_labelWidth = static_cast<unsigned short>(width);
        m_labelText = QString::fromUtf8(text ? text : "").left(31);
        m_labelColor = color;
        m_labelInactiveColor = inactiveColor;
        m_style |= LabelShown;
    } else {
        m_style &= ~LabelShown;
    }
    return *this;
}
CBmpButton& CBmpButton::mShowLabel(BOOL on)
{
    m_style = on ? (m_style | LabelShown) : (m_style & ~LabelShown);
    return *this;
}
CBmpButton& CBmpButton::mSetCaptionText(const char* text)
{
    // Outside caption mode the text is dropped, so mSetCaptionMode has to be called first.
    if (m_style & Caption) {
        m_captionText = QString::fromUtf8(text ? text : "").left(127);
        update();
    }
    return *this;
}
CBmpButton& CBmpButton::mSetCaptionRightInset(unsigned char pixels)
{
    m_captionRightInset = pixels;
    return *this;
}
CBmpButton& CBmpButton::mSetOverlayOffset(signed char x, signed char y)
{
    m_overlayX = x;
    m_overlayY = y;
    return *this;
}

void CBmpButton::mSetInactive(BOOL inactive)
{
    m_style = inactive ? (m_style | Inactive) : (m_style & ~Inactive);
    update();
}

// All seven slots are replaced, and an id left out becomes 0, which means no bitmap. Ids are cut
// to 16 bits.
int CBmpButton::mSetBitmaps(unsigned normal, unsigned pressed, unsigned focused, unsigned disabled, unsigned checked,
                            unsigned checkedFocused, unsigned checkedPressed)
{
    const unsigned ids[7] = {normal, pressed, focused, disabled, checked, checkedFocused, checkedPressed};
    for (int i = 0; i < 7; ++i) m_bitmapIds[i] = static_cast<unsigned short>(ids[i]);
    return 0;
}

void CBmpButton::mSizeToBitmap()
{
    const QImage image = ZtLoadBitmapResource(m_bitmapIds[kBmpNormal]);
    if (!image.isNull())
        resize(image.size());
}

void CBmpButton::mEnable(BOOL enable)
{
    // A disabled button ignores key and mouse releases, so a press in progress would leave this
    // bit set.
    if (!enable)
        m_style &= ~Pushed;
    // Qt takes the focus from a widget as it is disabled, so this must be read before setEnabled.
    // The later test moves the focus on only if the button still holds it.
    const bool hadFocus = hasFocus();
    setEnabled(enable != 0);
    if (!enable && hadFocus) {
        if (hasFocus())
            focusNextChild();
        m_style &= ~Focus;
    }
}

// The tests go from strongest to weakest: checked, disabled, selected, focused. With normal 10,
// pressed 11, focused 12 and disabled 13, a disabled button with focus shows 13 and a selected one
// with focus shows 11.
unsigned CBmpButton::mChooseBitmap(const unsigned short ids[7], std::uint32_t style, const ZtDrawItem& di)
{
    unsigned id = ids[kBmpNormal];
    // Without a pressed bitmap the normal one serves all states, even if other slots are filled.
    if (!ids[kBmpPressed])
        return id;
    if ((style & (Check | Checked)) == (Check | Checked)) {
        if (di.focus) {
            if (ids[kBmpCheckedFocused]) {
                id = ids[kBmpCheckedFocused];
                if ((style & Pushed) && di.selected)
                    id = ids[kBmpCheckedPressed] ? ids[kBmpCheckedPressed] : ids[kBmpCheckedFocused];
            } else {
                id = ids[kBmpPressed];
            }
        } else {
            id = ids[kBmpChecked] ? ids[kBmpChecked] : ids[kBmpPressed];
        }
    } else if (di.disabled && ids[kBmpDisabled]) {
        id = ids[kBmpDisabled];
    } else if (di.selected) {
        id = ids[kBmpPressed];
    } else if (di.focus && ids[kBmpFocused]) {
        id = ids[kBmpFocused];
    }
    return id;
}

// The boxes are squares laid out from the right edge. For a 200 x 20 bar at 0,0 the side is 15 - 2
// = 13: close starts at x = 198 - 13 = 185, help at 184 - 13 = 171, or at 185 when there is no
// close box. A label 60 wide is centred at x = 70. A box that is not shown stays a null rectangle.
CBmpButton::CaptionBoxes CBmpButton::mCaptionBoxes(const QRect& item, std::uint32_t style, int labelWidth)
{
    CaptionBoxes b;
    const int top = item.y() + 2;
    const int bottom = Bottom(item) - 5;
    const int side = bottom - top;
    int right = Right(item) - 2;
    if (style & CloseShown) {
        b.close = QRect(right - side, top, side, side);
        right = right - side - 1;
    }
    if (style & HelpShown)
        b.help = QRect(right - side, top, side, side);
    if (style & LabelShown)
        b.label = QRect(item.x() + (item.width() - labelWidth) / 2, top, labelWidth, side);
    return b;
}

// In a 200 x 20 bar with a close box, the point 190,5 gives CloseHot, and CloseDown as well when
// buttonDown is set. Bits of two boxes can come back together if a wide label reaches under
// another box.
std::uint32_t CBmpButton::mHitTestBoxes(const QRect& item, std::uint32_t style, int labelWidth, const QPoint& p,
                                        bool buttonDown)
{
    const CaptionBoxes b = mCaptionBoxes(item, style, labelWidth);
    std::uint32_t bits = 0;
    auto test = [&](const QRect& r, std::uint32_t hot, std::uint32_t down) {
        if (!r.isNull() && r.contains(p)) bits |= hot | (buttonDown ? down : 0);
    };
    test(b.close, CloseHot, CloseDown);
    test(b.help, HelpHot, HelpDown);
    test(b.label, LabelHot, LabelDown);
    return bits;
}

bool CBmpButton::_mParentThemed() { return ZtSendMessage(parentWidget(), ZTM_QUERY_THEMED_PARENT) != 0; }

void CBmpButton::_mDrawBitmap(QPainter& painter, unsigned id, int x, int y)
{
    if (!id)
        return;
    CDIB dib;
    if (SUCCEEDED(dib.mLoadFromResource(id)))
        dib.mDrawTransparent(&painter, x, y);
}

// hideFocus stays false here, so only the focus itself and the style bits decide about the focus
// rectangle.
void CBmpButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    ZtDrawItem di;
    di.selected = isDown();
    di.focus = hasFocus();
    di.disabled = !isEnabled();
    DrawItem(painter, rect(), di);
}

void CBmpButton::DrawItem(QPainter& painter, const QRect& item, const ZtDrawItem& di)
{
    const bool themedParent = _mParentThemed();
    // Forgetting the theme makes the face branch below ask again within this same paint.
    if (g_bThemeChanged)
        m_hasTheme = false;
    painter.save();
    painter.setFont(ZtKitFont());
    m_style = di.focus ? (m_style | Focus) : (m_style & ~Focus);
    const bool inactiveCaption = (m_style & Caption) && (m_style & Inactive);
    const COLORREF face = inactiveCaption ? m_altFaceColor : m_faceColor;
    const bool flat = m_style & Flat;

    bool themed = false;
    if (m_bitmapIds[kBmpNormal]) {
        // No background of its own: transparent pixels show what lies beneath.
        painter.save();
        painter.setClipRect(item);
        _mDrawBitmap(painter, mChooseBitmap(m_bitmapIds, m_style, di), item.x(), item.y());
        painter.restore();
        // On a flat button the focused slot is an overlay, drawn whether or not the button has the
        // focus. It comes after the inner restore, so the clip to the item no longer applies.
        if (flat && m_bitmapIds[kBmpFocused])
            _mDrawBitmap(painter, m_bitmapIds[kBmpFocused], item.x() + 2 + m_overlayX, item.y() + 2 + m_overlayY);
    } else if (m_style & Caption) {
        _mDrawCaption(painter, item);
    } else {
        // Once set, m_hasTheme stays set until a style or theme change clears it, even if the
        // parent later answers 0.
        if ((m_style & Themed) && themedParent && !m_hasTheme)
            m_hasTheme = true;
        // The fill comes first, so any corner the style's bevel leaves open shows the face colour.
        painter.fillRect(item, ZtColor(face));
        themed = m_hasTheme && (m_style & Themed);
        if (themed) {
            QStyleOptionButton opt;
            opt.initFrom(this);
            opt.rect = item;
            // The widget's own state bits are cleared so that the item's state decides. One is
            // then chosen in the order selected, disabled, hot, focus: a hot button with focus
            // gets only the mouse-over look.
            opt.state &= ~(QStyle::State_Sunken | QStyle::State_MouseOver | QStyle::State_HasFocus);
            if (di.selected) opt.state |= QStyle::State_Sunken | QStyle::State_On;
            else if (di.disabled) opt.state &= ~QStyle::State_Enabled;
            else if (m_hot) opt.state |= QStyle::State_MouseOver;
            else if (di.focus) opt.state |= QStyle::State_HasFocus;
            style()->drawControl(QStyle::CE_PushButtonBevel, &opt, &painter, this);
        } else if (!flat) {
            QRect r = item;
            // Focus moves the edge one pixel in to make room for the black frame around it: on an
            // 80 x 24 button the edge is 78 x 22 at 1,1.
            if (di.focus) r.adjust(1, 1, -1, -1);
            if (!(m_style & NoBorder)) {
                if (di.selected) {
                    painter.setPen(Qt::black);
                    // A one-pixel pen draws drawRect one pixel beyond the width and height, so the
                    // rectangle is made smaller by that pixel.
                    painter.drawRect(r.adjusted(0, 0, -1, -1));
                } else {
                    DrawEdge(painter, r, false);
                }
                if (di.focus) {
                    painter.setPen(Qt::black);
                    painter.drawRect(item.adjusted(0, 0, -1, -1));
                }
            }
        }
        const int shift = di.selected ? 3 : 2;
        // Without a normal bitmap the slots change meaning: the pressed slot holds the picture on
        // the face and the focused slot an overlay upon it. Both move one pixel down and right
        // while the button is selected.
        if (m_bitmapIds[kBmpPressed]) {
            _mDrawBitmap(painter, m_bitmapIds[kBmpPressed], item.x() + shift, item.y() + shift);
            if (m_bitmapIds[kBmpFocused])
                _mDrawBitmap(painter, m_bitmapIds[kBmpFocused], item.x() + shift + m_overlayX,
                             item.y() + shift + m_overlayY);
        } else if (flat && m_bitmapIds[kBmpFocused]) {
            _mDrawBitmap(painter, m_bitmapIds[kBmpFocused], item.x() + 2 + m_overlayX, item.y() + 2 + m_overlayY);
        }
    }

    _mDrawText(painter, item, di, themed);

    if (!(m_style & NoFocusRect) && !m_bitmapIds[kBmpNormal] && !(m_style & Caption) && di.focus && !di.hideFocus) {
        QRect r = item;
        // Unthemed text moves by one pixel when pressed, and the dotted rectangle moves with it.
        if (di.selected && !themed) r.translate(1, 1);
        const int inset = themed ? 3 : 4;
        r.adjust(inset, inset, -inset, -inset);
        QPen pen(Qt::black);
        pen.setStyle(Qt::DotLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r.adjusted(0, 0, -1, -1));
    }
    painter.restore();
}

// Draws up to two texts: the button's own label, and m_captionText at the right of a caption bar.
void CBmpButton::_mDrawText(QPainter& painter, const QRect& item, const ZtDrawItem& di, bool themed)
{
    const QString label = text();
    const bool caption = m_style & Caption;
    const bool inactive = caption && (m_style & Inactive);
    QColor color = caption ? (inactive ? ZtColor(0xC8D0D4) : QColor(Qt::white)) : palette().color(QPalette::ButtonText);

    if (!label.isEmpty() && !(m_style & NoText)) {
        int align = Qt::AlignLeft;
        if ((m_textFormat & 3) == ZT_DT_CENTER) align = Qt::AlignHCenter;
        else if ((m_textFormat & 3) == ZT_DT_RIGHT) align = Qt::AlignRight;
        const int flags = Qt::TextWordWrap | align;
        const int left0 = item.x() + m_textOffsetX + 2;
        // Used to measure the wrapped text; the floor of 0 covers a button narrower than its text
        // offset.
        const QRect bounds(left0, item.y(), std::max(0, Right(item) - 2 - left0), item.height());
        const QRect measured = painter.fontMetrics().boundingRect(bounds, flags, label);
        // drawText wraps again inside r, and the 6 spare pixels leave room for the lines as they
        // were measured.
        const int width = measured.width() + 6;
        const int height = measured.height();
        // In a 24 pixel high item, text 14 high starts at 24 - 14 - 3 = 7 with the bottom format,
        // otherwise at 5 - 2 = 3 plus the vertical offset, which the bottom format ignores.
        const int top = (m_textFormat & ZT_DT_BOTTOM) ? Bottom(item) - height - 3
                                                     : item.y() + m_textOffsetY + (item.height() - height) / 2 - 2;
        // For text measured 40 wide in an 80 wide item, width is 46: centred text starts at 17,
        // right-aligned text at 80 - 46 - 8 = 26. In both cases the horizontal offset only narrows
        // the wrapping width.
        int left = left0;
        if ((m_textFormat & 3) == ZT_DT_CENTER) left = item.x() + (item.width() - width) / 2;
        else if ((m_textFormat & 3) == ZT_DT_RIGHT) left = item.x() + item.width() - width - 8;
        const QRect r(left, top, width, height);

        const bool checked = (m_style & (Check | Checked)) == (Check | Checked);
        if (di.disabled) {
            if (themed) {
                painter.setPen(ZtColor(0x92A1A1));
                painter.drawText(r.translated(1, 1), flags, label);
            } else {
                // The white copy goes down first, one pixel lower and to the right; the grey text
                // over it leaves a light rim that looks embossed.
                painter.setPen(Qt::white);
                painter.drawText(r.translated(1, 1), flags, label);
                painter.setPen(ZtColor(0x99A8AC));
                painter.drawText(r, flags, label);
            }
        } else if (!(m_style & Flat) && (!m_bitmapIds[kBmpNormal] || m_bitmapIds[kBmpPressed]) &&
                   (di.selected || checked) && !themed) {
            // Selected or checked text moves with the face. Flat and themed buttons, and those
            // with a normal but no pressed bitmap, keep it still.
            painter.setPen(color);
            painter.drawText(r.translated(1, 1), flags, label);
        } else {
            painter.setPen(color);
            painter.drawText(r, flags, label);
        }
        if ((m_style & CaptionAgain) && !m_captionText.isEmpty()) {
            const QRect corner(item.x(), item.y(), item.width() - 8, item.height() - 3);
            painter.drawText(corner, Qt::AlignRight | Qt::AlignBottom, m_captionText);
        }
    }
    if (caption && !m_captionText.isEmpty()) {
        QRect r = item.translated(0, m_textOffsetY);
        int cut = 3 + m_captionRightInset;
        // Each shown box takes its side plus the one-pixel gap, which is the height less 6. In a
        // 20 pixel high bar with both boxes and no inset, the cut is 3 + 14 + 14 = 31.
        if (m_style & CloseShown) cut += item.height() - 6;
        if (m_style & HelpShown) cut += item.height() - 6;
        r.setWidth(std::max(0, r.width() - cut));
        painter.setPen(color);
        painter.drawText(r, Qt::AlignRight | Qt::AlignVCenter, m_captionText);
    }
}

void CBmpButton::_mDrawCaption(QPainter& painter, const QRect& item)
{
    const bool inactive = m_style & Inactive;
    painter.fillRect(item, ZtColor(inactive ? m_altFaceColor : m_faceColor));
    const CaptionBoxes b = mCaptionBoxes(item, m_style, m_labelWidth);
    const QColor boxFace = ZtColor(ZtGetSysColor(ZtSysColor::ButtonFace));
    // A pressed box shows a sunken edge and moves its content by 2 pixels. The glyph is drawn only
    // when no bitmap id is given.
    auto box = [&](const QRect& r, bool pressed, unsigned bitmap, const QString& glyph, const QColor& fill) {
        if (r.isNull()) return;
        painter.fillRect(r, fill);
        DrawEdge(painter, r, pressed);
        const QRect content = pressed ? r.translated(2, 2) : r.adjusted(1, 1, -1, -1);
        if (bitmap) {
            _mDrawBitmap(painter, bitmap, content.x(), content.y());
        } else {
            painter.setPen(Qt::black);
            painter.drawText(content, Qt::AlignCenter, glyph);
        }
    };
    // The pressed look needs both bits: ClosePressed says the press began on the box, CloseDown
    // that the cursor is over it with the button held. Dragging off the box therefore raises it
    // again. In caption mode the pressed slot holds the close picture and the focused slot the
    // help picture.
    box(b.close, (m_style & ClosePressed) && (m_style & CloseDown), m_bitmapIds[kBmpPressed], QStringLiteral("X"),
        boxFace);
    box(b.help, (m_style & HelpPressed) && (m_style & HelpDown), m_bitmapIds[kBmpFocused], QStringLiteral("?"), boxFace);
    if ((m_style & LabelShown) && !m_labelText.isEmpty())
        box(b.label, (m_style & LabelPressed) && (m_style & LabelDown), 0, m_labelText,
            ZtColor(inactive ? m_labelInactiveColor : m_labelColor));
}

bool CBmpButton::PreTranslateMessage(QWidget* target, QEvent* e)
{
    if (target != this)
        return false;
    if (e->type() == QEvent::MouseMove && !(m_style & Flat)) {
        auto* me = static_cast<QMouseEvent*>(e);
        const std::uint32_t hit =
            mHitTestBoxes(rect(), m_style, m_labelWidth, me->position().toPoint(), me->buttons() & Qt::LeftButton);
        // The three Pressed bits are left out of the mask, so a press dragged off its box and back
        // still counts.
        const std::uint32_t next = (m_style & ~(CloseHot | HelpHot | LabelHot | CloseDown | HelpDown | LabelDown)) | hit;
        if (next != m_style) {
            m_style = next;
            update();
        } else if (!m_hot) {
            m_hot = true;
            update();
        }
    } else if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) {
        auto* me = static_cast<QMouseEvent*>(e);
        QWidget* parent = parentWidget();
        if (parent) {
            // The parent gets the point in its own coordinates, and its answer becomes this
            // function's result.
            const QPoint p = mapTo(parent, me->position().toPoint());
            return ZtSendMessage(parent, ZTM_RBUTTONDOWN, static_cast<std::uintptr_t>(me->buttons()),
                                 ZtPackPoint(p.x(), p.y())) != 0;
        }
    }
    return false;
}

bool CBmpButton::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::Leave:
        if (m_hot) {
            m_hot = false;
            update();
        }
        break;
    case QEvent::StyleChange:
        // The next paint asks the parent again before it uses the new style.
        m_hasTheme = false;
        break;
    default:
        break;
    }
    if (auto* m = dynamic_cast<ZtMessageEvent*>(e)) {
        // The answer is a pointer into this buffer, so the bytes must outlive the call. They last
        // until the next button on this thread answers with its own text.
        static thread_local QByteArray tipText;
        if (m->msg() == ZTM_GET_TOOLTIP_TEXT) {
            std::intptr_t r = 0;
            // The order gives an inactive caption no tip, then lets the box under the cursor win
            // over the button's own text. The result stays 0 when nothing applies.
            if ((m_style & Caption) && (m_style & Inactive)) r = kZtTipNone;
            else if (m_style & CloseHot) r = kZtTipStringBase + 101;
            else if (m_style & HelpHot) r = kZtTipStringBase + 9;
            else if (m_style & LabelHot) r = kZtTipStringBase + m_labelCommandId;
            else if (!m_tipText.isEmpty()) {
                tipText = m_tipText.toUtf8();
                r = reinterpret_cast<std::intptr_t>(tipText.constData());
            }
            m->setResult(r);
            return true;
        }
        if (m->msg() == ZTM_GET_HELP_ID) {
            const QPoint p(ZtLowWord(m->lParam()), ZtHighWord(m->lParam()));
            // The point comes from the message, not from a press; true is passed only to get the
            // Down bits tested below.
            const std::uint32_t hit = mHitTestBoxes(rect(), m_style, m_labelWidth, p, true);
            std::intptr_t r = m_helpId;
            if (hit & CloseDown) r = 2;
            else if (hit & HelpDown) r = 9;
            else if (hit & LabelDown) r = m_labelCommandId;
            m->setResult(r);
            return true;
        }
    }
    return QPushButton::event(e);
}

void CBmpButton::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QPushButton::mousePressEvent(e);
        return;
    }
    const QPoint p = e->position().toPoint();
    if (!isEnabled() || !rect().contains(p))
        return;
    ZtPostMessage(parentWidget(), ZTM_HIDE_TOOLTIP);
    const std::uint32_t hit = mHitTestBoxes(rect(), m_style, m_labelWidth, p, true);
    // Clearing all box bits also drops a Pressed bit left by an earlier release outside the
    // button, which mouseReleaseEvent does not clear.
    m_style = (m_style & ~BoxStates) | hit;
    // With a close or help box shown, a press marks the box it hit and does not set Pushed. A
    // label shown alone takes the other branch.
    if (m_style & (CloseShown | HelpShown)) {
        if (hit & CloseDown) m_style |= ClosePressed;
        if (hit & HelpDown) m_style |= HelpPressed;
        if (hit & LabelDown) m_style |= LabelPressed;
    } else {
        m_style |= Pushed;
    }
    // Qt's handler emits pressed(), so the bits are set before a connected slot can look at them.
    QPushButton::mousePressEvent(e);
}

void CBmpButton::mouseReleaseEvent(QMouseEvent* e)
{
    if (!isEnabled())
        return;
    const QPoint p = e->position().toPoint();
    if (e->button() == Qt::LeftButton) {
        if (rect().contains(p)) {
            const std::uint32_t hit = mHitTestBoxes(rect(), m_style, m_labelWidth, p, true);
            // A command goes out only if the press began on the same box that is now under the
            // cursor; releasing over another box posts nothing.
            if (m_style & (CloseShown | HelpShown)) {
                auto post = [&](int id) {
                    ZtPostMessage(parentWidget(), ZTM_COMMAND, static_cast<std::uintptr_t>(id),
                                  reinterpret_cast<std::intptr_t>(this));
                };
                if ((m_style & ClosePressed) && (hit & CloseDown)) post(IDCANCEL);
                else if ((m_style & HelpPressed) && (hit & HelpDown)) post(57669);
                else if ((m_style & LabelPressed) && (hit & LabelDown)) post(m_labelCommandId);
            }
            m_style &= ~(BoxStates | Pushed);
        } else {
            ZtTrace("Bogus up click discarded\n");
        }
    }
    // Qt's handler can emit clicked() after a press on a box as well, in addition to the posted
    // command.
    QPushButton::mouseReleaseEvent(e);
}

void CBmpButton::mouseDoubleClickEvent(QMouseEvent* e)
{
    // A double click is a second press.
    mousePressEvent(e);
}

void CBmpButton::keyPressEvent(QKeyEvent* e)
{
    if (!isEnabled())
        return;
    if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        m_style |= Pushed;
    QPushButton::keyPressEvent(e);
}

void CBmpButton::keyReleaseEvent(QKeyEvent* e)
{
    if (!isEnabled())
        return;
    // The release of any key clears the bit, not just of those that set it.
    m_style &= ~Pushed;
    QPushButton::keyReleaseEvent(e);
}

void CBmpButton::focusOutEvent(QFocusEvent* e)
{
    // Once the focus is gone the key release may go to another widget, so the bit has to be
    // cleared here.
    m_style &= ~Pushed;
    m_hot = false;
    QPushButton::focusOutEvent(e);
}
