// CBaseTooltip: the hover tip. A frameless topmost popup with a thin border, sized to its text, shown
// below the cursor and kept inside the work area. It goes away by itself after its lifetime (5 s), when
// the cursor moves more than 5 pixels from where it showed, or on any click or wheel turn anywhere in
// the program; it never takes the click, so the click reaches the control beneath. An expired tip keeps
// its object (timer id 0) until its owner deletes it.
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include "platform/services/wintypes.h"
#include "ztapp/uikit/ztticker.h"

class CBaseTooltip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTimerId = 4660;
    static constexpr unsigned short kLifetime = 5000;

    CBaseTooltip();
    ~CBaseTooltip() override;

    // owner: the window that shows the tip (not owned). anchor: the top-left corner in screen
    // coordinates. background 0 keeps the info colour; face null keeps the default face.
    void mCreate(QWidget* parent, QWidget* owner, const QString& text, const QRect& anchor, COLORREF background,
                 unsigned char pointSize, const char* face);

    // The hover tip of the layout and the palette: a new tip in the default look at a screen point
    // (null when the owner's window may not show one now), and its removal (the pointer is cleared;
    // a null one is left alone).
    static CBaseTooltip* mShowHoverTip(QWidget* owner, const QString& text, const QPoint& anchor);
    // A tip belongs to the window under the cursor: true when the owner's window is that window and
    // no other window holds the input.
    static bool mMayShowFor(const QWidget* owner);
    static void mDismiss(CBaseTooltip*& tip);

    // One 100 ms step of the lifetime (the timer calls it; tests call it directly).
    void OnTimer();
    // Non-zero while the tip is on show; 0 once it expired or was closed by the mouse.
    unsigned short mGetTimerId() const { return m_timerId; }
    bool mIsExpired() const { return m_timerId == 0; }

    QPoint mGetAnchor() const { return m_anchor; }
    QWidget* mGetOwner() const { return m_owner; }
    QRect mGetRect() const { return m_rect; }
    QString mGetText() const { return windowTitle(); }
    const char* mGetFaceName() const { return m_faceName; }
    COLORREF mGetBackground() const { return m_background; }
    unsigned char mGetPointSize() const { return m_pointSize; }
    unsigned short mGetElapsed() const { return m_elapsed; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    void timerEvent(QTimerEvent* e) override;

private:
    void _mClose();

    QPoint m_anchor;
    QWidget* m_owner = nullptr;
    const char* m_faceName;
    COLORREF m_background;
    QRect m_rect;
    unsigned short m_timerId = 0;
    unsigned short m_lifetime = kLifetime;
    unsigned short m_elapsed = 0;
    unsigned char m_pointSize = 80;
    CZtTicker m_timer;
    bool m_watching = false;
};
