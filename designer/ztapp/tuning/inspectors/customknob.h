// The value widgets of the parameter controls: CCustomKnobCtrl, a rotary knob sweeping 270 degrees,
// and CCustomSliderCtrl, a vertical slider with a thumb. Both are bitmap buttons keeping a position in
// min..max (0..2700 in the controls), drawn from the program's bitmaps, following the mouse and
// reporting every change to their parent as a vertical scroll message. CZtSpinButton is the up-down
// control of the integer control.
#pragma once

#include <QPoint>
#include <QWidget>

#include <vector>

#include "ztapp/uikit/bmpbutton.h"

// What the knob and the slider share: a position in min..max reported inverted (the top of the range is
// the bottom of the value), the press that may start a drag, its end at the release or the loss of the
// focus, and the keys that step the position.
class CZtPositionButton : public CBmpButton {
    Q_OBJECT
public:
    void mSetRange(int min, int max, bool repaint);
    void mSetInvertedPos(int d);
    int mGetInvertedPos() const { return m_max + m_min - m_position; }
    int mGetPos() const { return m_position; }
    int mGetMax() const { return m_max; }
    bool mIsDragging() const { return m_dragging != 0; }

protected:
    // sideKeys: Left and Right step the position as Down and Up do.
    CZtPositionButton(QWidget* parent, bool sideKeys);

    // The common part of a press: a right click goes to the parent, a left click on the enabled widget
    // ends the parent's editing; true when the press starts work inside the widget.
    bool mBeginPress(QMouseEvent* e);
    void mPostScroll(int code);

    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override { mousePressEvent(e); }
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

    int m_position = 0, m_min = 0, m_max = 2700;
    int m_dragging = 0;

private:
    void _mEndDrag();

    bool m_sideKeys;
};

class CCustomKnobCtrl : public CZtPositionButton {
    Q_OBJECT
public:
    explicit CCustomKnobCtrl(QWidget* parent = nullptr);

    void mSetTickPositions(int count, const int* positions);
    const std::vector<int>& mGetTickPositions() const { return m_ticks; }

    void DrawItem(QPainter& painter, const QRect& item, const ZtDrawItem& di) override;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    void _mMoveTo(const QPoint& p);

    std::vector<int> m_ticks;
};

class CCustomSliderCtrl : public CZtPositionButton {
    Q_OBJECT
public:
    explicit CCustomSliderCtrl(QWidget* parent = nullptr);

    int mThumbHeight() const;
    int mThumbWidth() const;

    void DrawItem(QPainter& painter, const QRect& item, const ZtDrawItem& di) override;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    QPoint m_dragStart;
    int m_pressKind = 0;
    int m_dragStartPos = 0;
};

// Two arrow buttons over a range: each press moves the position by one and reports it (thumb position),
// the release ends the scroll (end scroll).
class CZtSpinButton : public QWidget {
    Q_OBJECT
public:
    explicit CZtSpinButton(QWidget* parent = nullptr);
    void mSetRange(int min, int max);
    void mSetPos(int pos);
    int mGetPos() const { return m_pos; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    int m_min = 0, m_max = 100, m_pos = 0;
    int m_pressed = 0;   // 1 up, -1 down
};
