/*
 * Implements widgets that keep a position within a range and tell their parent about user changes
 * by posting ZTM_VSCROLL. Knob and slider share the position, the keys and the end of a drag in
 * CZtPositionButton; each adds its own painting and its own reading of the mouse. While a drag
 * runs they post kSbThumbTrack, and its end posts kSbThumbPosition once. Positions set by the
 * program post nothing, so a parent can update a widget without hearing its own change back. The
 * spin button keeps its own position and posts it without inversion.
 */
#include "ztapp/tuning/inspectors/customknob.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "ztapp/uikit/dib.h"
#include "ztapp/uikit/ztkit.h"
#include "ztapp/uikit/ztmessage.h"
#include "ztapp/tuning/inspectors/inspectorbitmaps.h"
#include "ztapp/tuning/inspectors/inspectormsgs.h"
#include "ztapp/tuning/inspectors/logic/panellayout.h"
#include "ztapp/tuning/inspectors/logic/parammapping.h"

namespace {

// The sending widget's pointer travels as the last parameter, so a parent with several such
// widgets can tell which one moved.
void PostScroll(QWidget* w, int code, int position)
{
    ZtPostMessage(w->parentWidget(), ZTM_VSCROLL, ZtScrollParam(code, position), reinterpret_cast<std::intptr_t>(w));
}

// Falls back to 15 by 11 when the bitmap cannot be loaded, so the thumb geometry still has a size
// to work with.
QSize BitmapSize(unsigned id)
{
    const QImage i = ZtLoadBitmapResource(id);
    return i.isNull() ? QSize(15, 11) : i.size();
}

}  // namespace

// ---- CZtPositionButton --------------------------------------------------------------------------------------

CZtPositionButton::CZtPositionButton(QWidget* parent, bool sideKeys) : CBmpButton(parent), m_sideKeys(sideKeys)
{
    // Accepts focus by Tab as well as by click; the step keys arrive only while the widget has the
    // focus.
    setFocusPolicy(Qt::StrongFocus);
}

// A position outside the new range is pulled to the nearest end. The parent is not told, so it has
// to read the position back if it matters.
void CZtPositionButton::mSetRange(int min, int max, bool repaint)
{
    m_min = min;
    m_max = max;
    if (m_position < m_min)
        m_position = m_min;
    if (m_position > m_max)
        m_position = m_max;
    if (repaint)
        update();
}

// Mirrors the value inside the range. With 0 and 2700, d = 2000 stores 700, and mGetInvertedPos
// turns that back into 2000. Ordering the bounds with min and max keeps the clamp valid even for a
// reversed range.
void CZtPositionButton::mSetInvertedPos(int d)
{
    m_position = std::clamp(m_max + m_min - d, std::min(m_min, m_max), std::max(m_min, m_max));
    update();
}

void CZtPositionButton::mPostScroll(int code) { PostScroll(this, code, mGetInvertedPos()); }

bool CZtPositionButton::mBeginPress(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton) {
        ZtPostMessage(parentWidget(), ZTM_RBUTTONDOWN, 0, 0);
        return false;
    }
    if (e->button() != Qt::LeftButton || !isEnabled())
        return false;
    // Posted ahead of any scroll message the caller sends for the same press, so the parent is
    // asked to close an open edit before it hears of a new position.
    ZtPostMessage(parentWidget(), ZTM_END_EDITING);
    return rect().contains(e->position().toPoint());
}

void CZtPositionButton::_mEndDrag()
{
    // The flag makes the final report happen once, although a release may be followed by a loss of
    // focus that calls this again.
    if (!m_dragging)
        return;
    mPostScroll(kSbThumbPosition);
    m_dragging = 0;
}

void CZtPositionButton::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        _mEndDrag();
}

// Without this, a drag interrupted by a focus change would go on following the mouse and its final
// position would not be reported.
void CZtPositionButton::focusOutEvent(QFocusEvent* e)
{
    _mEndDrag();
    CBmpButton::focusOutEvent(e);
}

void CZtPositionButton::keyPressEvent(QKeyEvent* e)
{
    // Arrows a step of 1/100 of the range, page keys a tenth.
    const int small = std::max(1, (m_max - m_min) / 100), large = (m_max - m_min) / 10;
    // Only a widget built with sideKeys remaps them: Right acts as Up and Left as Down. Otherwise
    // they reach the base class like other unused keys.
    const bool side = m_sideKeys && (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right);
    int step = 0;
    switch (side ? (e->key() == Qt::Key_Right ? Qt::Key_Up : Qt::Key_Down) : e->key()) {
    case Qt::Key_Up: step = small; break;
    case Qt::Key_Down: step = -small; break;
    case Qt::Key_PageUp: step = large; break;
    case Qt::Key_PageDown: step = -large; break;
    default: CBmpButton::keyPressEvent(e); return;
    }
    // In a range of 0 to 2700 an arrow moves 27 and a page key 270. In a range of 50 the division
    // gives 0, and the lower bound of 1 keeps the arrows working.
    m_position = std::clamp(m_position + step, m_min, m_max);
    update();
    // A key press is a finished change, so it reports the final position rather than tracking.
    mPostScroll(kSbThumbPosition);
}

// ---- CCustomKnobCtrl ----------------------------------------------------------------------------------------

CCustomKnobCtrl::CCustomKnobCtrl(QWidget* parent) : CZtPositionButton(parent, true)
{
    setCursor(Qt::PointingHandCursor);
}

void CCustomKnobCtrl::mSetTickPositions(int count, const int* positions)
{
    // A negative count becomes 0 and clears the marks; a count above kZtMaxTickMarks is cut. The
    // positions are copied, so the caller's array need not outlive the call.
    const int n = std::clamp(count, 0, kZtMaxTickMarks);
    m_ticks.assign(positions, positions + n);
    update();
}

void CCustomKnobCtrl::DrawItem(QPainter& painter, const QRect& item, const ZtDrawItem& di)
{
    CBmpButton::DrawItem(painter, item, di);
    // At least 1, so a range whose ends coincide does not hand a zero length to the dot
    // calculation.
    const int range = std::max(1, m_max - m_min);
    const ZtPoint2 dot = ZtKnobDotAt(m_position - m_min, range);
    CDIB dib;
    if (SUCCEEDED(dib.mLoadFromResource(IDB_KNOB_DOT))) {
        if (di.disabled)
            painter.setOpacity(0.45);
        dib.mDrawTransparent(&painter, item.x() + dot.x, item.y() + dot.y);
        // Restores the opacity, or the tick marks below would be drawn faint on a disabled knob.
        painter.setOpacity(1.0);
    }
    if (!m_ticks.empty()) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(Qt::black, 1));
        for (int t : m_ticks) {
            const ZtLine l = ZtKnobTickLine(t, width());
            painter.drawLine(l.x1, l.y1, l.x2, l.y2);
        }
        painter.restore();
    }
}

// A point that maps to no position leaves the knob where it is and posts nothing. Otherwise each
// call posts a tracking message, even if the position came out the same.
void CCustomKnobCtrl::_mMoveTo(const QPoint& p)
{
    const std::optional<int> pos = ZtKnobPositionAt(p.x(), p.y(), m_max);
    if (!pos)
        return;
    m_position = std::clamp(*pos, m_min, m_max);
    update();
    mPostScroll(kSbThumbTrack);
}

void CCustomKnobCtrl::mousePressEvent(QMouseEvent* e)
{
    if (!mBeginPress(e))
        return;
    // Qt keeps the mouse with the pressed widget until the release (an implicit grab).
    m_dragging = 1;
    // The knob jumps to the pointer on the press itself, without waiting for a first move.
    _mMoveTo(e->position().toPoint());
}

void CCustomKnobCtrl::mouseMoveEvent(QMouseEvent* e)
{
    if (m_dragging)
        _mMoveTo(e->position().toPoint());
}

// ---- CCustomSliderCtrl -------------------------------------------------------------------------------------

CCustomSliderCtrl::CCustomSliderCtrl(QWidget* parent) : CZtPositionButton(parent, false) {}

int CCustomSliderCtrl::mThumbHeight() const { return BitmapSize(IDB_SLIDER_THUMB).height(); }
int CCustomSliderCtrl::mThumbWidth() const { return BitmapSize(IDB_SLIDER_THUMB).width(); }

void CCustomSliderCtrl::DrawItem(QPainter& painter, const QRect& item, const ZtDrawItem& di)
{
    // No face of its own: the control's scale lines run on behind the track.
    const int W = item.width(), H = item.height();
    const int th = mThumbHeight(), tw = mThumbWidth();
    const int top = ZtSliderThumbTop(m_position, m_min, m_max, H, th);
    // Centres the thumb on the track: in a width of 31 a thumb 15 wide starts at 8 and covers 8 to
    // 22, around the middle line at 15.
    const int left = (W - tw) / 2;
    const int c = W / 2;
    const ZtInspectorLook& look = ZtGetInspectorLook();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(ZtColor(look.arrayTileEdge), 1));
    painter.drawLine(item.x() + c, item.y(), item.x() + c, item.y() + H);
    painter.setPen(QPen(ZtColor(look.tileEdge), 1));
    painter.drawLine(item.x() + c - 1, item.y(), item.x() + c - 1, item.y() + H);
    painter.drawLine(item.x() + c + 1, item.y(), item.x() + c + 1, item.y() + H);
    painter.restore();
    CDIB dib;
    if (SUCCEEDED(dib.mLoadFromResource(IDB_SLIDER_THUMB))) {
        if (di.disabled)
            painter.setOpacity(0.5);
        dib.mDrawTransparent(&painter, item.x() + left, item.y() + top);
        // Set back because the painter belongs to the caller.
        painter.setOpacity(1.0);
    }
}

void CCustomSliderCtrl::mousePressEvent(QMouseEvent* e)
{
    if (!mBeginPress(e))
        return;
    const QPoint p = e->position().toPoint();
    const ZtSliderPress press =
        ZtSliderPressAt(p.x(), p.y(), m_position, m_min, m_max, height(), mThumbWidth(), mThumbHeight());
    m_pressKind = press.kind;
    // Kind 0 begins a thumb drag and remembers where the position stood. Kinds -1 and 1 move at
    // once to the position ZtSliderPressAt worked out and report a page step.
    if (press.kind == 0) {
        m_dragStartPos = m_position;
    } else if (press.kind == -1 || press.kind == 1) {
        m_position = press.position;
        update();
        mPostScroll(press.kind == -1 ? kSbPageUp : kSbPageDown);
    }
    m_dragStart = p;
    // Set for every kind of press, so the release posts the final position after a page step too.
    m_dragging = 1;
}

void CCustomSliderCtrl::mouseMoveEvent(QMouseEvent* e)
{
    // After a press of another kind, moving the mouse does not shift the thumb.
    if (!m_dragging || m_pressKind != 0)
        return;
    // Worked out from the start of the drag and not from the previous move, so rounding does not
    // add up along the way.
    m_position = ZtSliderDragPosition(m_dragStartPos, m_dragStart.y(), e->position().toPoint().y(), m_min, m_max,
                                      height(), mThumbHeight());
    update();
    mPostScroll(kSbThumbTrack);
}

// ---- CZtSpinButton ---------------------------------------------------------------------------------------

CZtSpinButton::CZtSpinButton(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::ClickFocus); }

// Accepts the bounds in either order and pulls the position inside them, without repainting or
// telling the parent.
void CZtSpinButton::mSetRange(int min, int max)
{
    m_min = std::min(min, max);
    m_max = std::max(min, max);
    m_pos = std::clamp(m_pos, m_min, m_max);
}

void CZtSpinButton::mSetPos(int pos)
{
    m_pos = std::clamp(pos, m_min, m_max);
    update();
}

void CZtSpinButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Each arrow gets half the height, rounded down: at a height of 21 the buttons cover rows 0 to
    // 8 and 10 to 18.
    const int h = height() / 2;
    const QColor face = ZtColor(ZtGetInspectorLook().face);
    for (int half = 0; half < 2; ++half) {
        const QRect r(0, half * h, width() - 1, h - 1);
        const bool down = (half == 0 && m_pressed == 1) || (half == 1 && m_pressed == -1);
        p.setPen(QColor(0x70, 0x74, 0x7A));
        p.setBrush(down ? face.darker(120) : face.lighter(104));
        p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, 0, 0), 2, 2);
        QPainterPath arrow;
        const QPointF c = QRectF(r).center();
        // Scaled from the shorter side, so the arrow keeps its proportions when the button is wide
        // or tall.
        const double s = std::min(r.width(), r.height()) * 0.22;
        if (half == 0) {
            arrow.moveTo(c.x() - s * 1.4, c.y() + s * 0.7);
            arrow.lineTo(c.x() + s * 1.4, c.y() + s * 0.7);
            arrow.lineTo(c.x(), c.y() - s * 0.9);
        } else {
            arrow.moveTo(c.x() - s * 1.4, c.y() - s * 0.7);
            arrow.lineTo(c.x() + s * 1.4, c.y() - s * 0.7);
            arrow.lineTo(c.x(), c.y() + s * 0.9);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(isEnabled() ? QColor(0x20, 0x22, 0x26) : QColor(0x9A, 0x9E, 0xA4));
        p.drawPath(arrow);
    }
}

void CZtSpinButton::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton) {
        ZtPostMessage(parentWidget(), ZTM_RBUTTONDOWN, 0, 0);
        return;
    }
    if (e->button() != Qt::LeftButton || !isEnabled())
        return;
    // The upper half counts up and the lower half down; the same sign serves as the step and as
    // the pressed state that paintEvent shows.
    m_pressed = e->position().y() < height() / 2 ? 1 : -1;
    m_pos = std::clamp(m_pos + m_pressed, m_min, m_max);
    update();
    // Posted even at the end of the range: at 100 of 100 a press upward leaves 100 and still
    // reports it.
    ZtPostMessage(parentWidget(), ZTM_VSCROLL, ZtScrollParam(kSbThumbPosition, m_pos),
                  reinterpret_cast<std::intptr_t>(this));
}

void CZtSpinButton::mouseReleaseEvent(QMouseEvent* e)
{
    // Only a press that moved the position is followed by an end of scroll; a right click or a
    // press while disabled left m_pressed at 0.
    if (e->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = 0;
    update();
    ZtPostMessage(parentWidget(), ZTM_VSCROLL, ZtScrollParam(kSbEndScroll, m_pos),
                  reinterpret_cast<std::intptr_t>(this));
}
