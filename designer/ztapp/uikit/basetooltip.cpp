/*
 * Shows a small text window near a given point and takes it away again by itself. Creation
 * measures and places the text, shows the window, then starts a 100 ms timer and an
 * application-wide event filter. From then on elapsed time, cursor movement, clicks, the wheel or
 * window changes can close it. Closing only hides the window and stops the watching, so whoever
 * holds the pointer still has to release it through mDismiss.
 */
#include "ztapp/uikit/basetooltip.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimerEvent>

#include <cstdlib>

#include "ztapp/uikit/hovermachine.h"
#include "ztapp/uikit/ztkit.h"

namespace {
constexpr int kMaxTextChars = 32768;
}

CBaseTooltip::CBaseTooltip()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_faceName(kZtDefaultFaceName),
      m_background(ZtGetSysColor(ZtSysColor::InfoBackground))
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The tip never takes a click: what lies beneath gets it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

CBaseTooltip::~CBaseTooltip()
{
    // After mDismiss the filter is still installed, because only _mClose removes it earlier. qApp
    // is null once the application object is gone.
    if (m_watching && qApp)
        qApp->removeEventFilter(this);
}

void CBaseTooltip::mCreate(QWidget* parent, QWidget* owner, const QString& text, const QRect& anchor,
                           COLORREF background, unsigned char pointSize, const char* face)
{
    m_owner = owner;
    // Zero means no colour given and keeps the system colour set in the constructor, so pure black
    // cannot be requested here.
    if (background != 0)
        m_background = background;
    m_pointSize = pointSize;
    if (face)
        m_faceName = face;
    // setParent with one argument would clear the window flags and embed the tip in the parent;
    // passing them keeps it a top-level window.
    if (parent)
        setParent(parent, windowFlags());
    // The window title stores the text: measuring below and paintEvent both read it back.
    setWindowTitle(text.left(kMaxTextChars));

    const QFont font = ZtKitFont(m_pointSize, m_faceName);
    setFont(font);
    const QFontMetrics fm(font);

    QRect work;
    if (QScreen* screen = QGuiApplication::screenAt(anchor.topLeft()))
        work = screen->availableGeometry();
    else if (QScreen* primary = QGuiApplication::primaryScreen())
        work = primary->geometry();

    const QString shown = windowTitle();
    std::vector<int> widths;
    for (const QString& line : shown.split(QLatin1Char('\n')))
        widths.push_back(fm.horizontalAdvance(line));
    const int width = ZtTipTextWidth(widths, work.width());
    // The height of 1 << 20 leaves room for any wrapping, so only the width limits the layout.
    const int height = fm.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, shown).height();
    // Right and bottom are computed as exclusive edges: left 0 and width 1920 give 1920, where
    // QRect::right() would give 1919.
    const ZtTipRect placed = ZtPlaceTip(anchor.left(), anchor.top(), width, height,
                                        {work.left(), work.top(), work.left() + work.width(), work.top() + work.height()});
    m_rect = QRect(placed.left, placed.top, placed.width(), placed.height());
    setGeometry(m_rect);
    show();
    raise();

    m_timer.start(100, this);
    m_timerId = kTimerId;
    m_elapsed = 0;
    // Movement is measured from the cursor's place now, not from the anchor passed in, which may
    // lie elsewhere.
    m_anchor = QCursor::pos();
    qApp->installEventFilter(this);
    m_watching = true;
}

bool CBaseTooltip::mMayShowFor(const QWidget* owner)
{
    if (!owner)
        return true;
    return ZtTipMayShow(owner->window(), QApplication::topLevelAt(QCursor::pos()), QApplication::activeModalWidget());
}

CBaseTooltip* CBaseTooltip::mShowHoverTip(QWidget* owner, const QString& text, const QPoint& anchor)
{
    if (!mMayShowFor(owner))
        return nullptr;
    auto* tip = new CBaseTooltip();
    // The tip has no parent, so the caller must hand the returned pointer to mDismiss.
    tip->mCreate(nullptr, owner, text, QRect(anchor, QSize(1, 1)), 0, 80, nullptr);
    return tip;
}

void CBaseTooltip::mDismiss(CBaseTooltip*& tip)
{
    if (!tip)
        return;
    tip->hide();
    // Deferred deletion lets a tip be dismissed while one of its own event handlers is still
    // running.
    tip->deleteLater();
    tip = nullptr;
}

void CBaseTooltip::_mClose()
{
    m_timer.stop();
    m_timerId = 0;
    if (m_watching) {
        qApp->removeEventFilter(this);
        m_watching = false;
    }
    hide();
}

void CBaseTooltip::OnTimer()
{
    if (m_timerId == 0)
        return;
    m_elapsed = static_cast<unsigned short>(m_elapsed + 100);
    // With a lifetime of 250, the ticks give 100, 200 and 300, so the third one closes the tip.
    if (m_elapsed >= m_lifetime)
        _mClose();
}

void CBaseTooltip::timerEvent(QTimerEvent* e)
{
    if (e->timerId() == m_timer.timerId())
        OnTimer();
}

bool CBaseTooltip::eventFilter(QObject* watched, QEvent* e)
{
    // Another window coming to the front takes the tip away: it belongs to its owner's window.
    auto windowEvent = [&](ZtTipWindowEvent what) {
        auto* w = qobject_cast<QWidget*>(watched);
        // Child widgets, this tip and other tooltips are ignored, so their showing or hiding
        // cannot close it.
        if (!w || !w->isWindow() || w == this || w->windowType() == Qt::ToolTip)
            return;
        const QWidget* ownerWindow = m_owner ? m_owner->window() : nullptr;
        if (ZtTipEndsOn(what, w == ownerWindow))
            _mClose();
    };
    switch (e->type()) {
    case QEvent::Show:
        windowEvent(ZtTipWindowEvent::shown);
        break;
    case QEvent::WindowActivate:
        windowEvent(ZtTipWindowEvent::activated);
        break;
    case QEvent::Hide:
        windowEvent(ZtTipWindowEvent::hidden);
        break;
    case QEvent::WindowDeactivate:
        windowEvent(ZtTipWindowEvent::deactivated);
        break;
    case QEvent::ApplicationDeactivate:
        _mClose();
        break;
    case QEvent::MouseMove: {
        const QPoint p = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
        // Each axis counts separately: 5 pixels off keeps the tip, 6 closes it.
        if (std::abs(p.x() - m_anchor.x()) > 5 || std::abs(p.y() - m_anchor.y()) > 5)
            _mClose();
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::Wheel:
        _mClose();
        break;
    default:
        break;
    }
    // Events are only observed; returning true would withhold them from their receivers.
    return false;
}

void CBaseTooltip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), ZtColor(m_background));
    p.setPen(Qt::black);
    // A one-pixel pen draws the right and bottom edges one pixel outside the rectangle, hence the
    // shrink by 1.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setFont(font());
    // The border takes the window's outer pixel; the text sits one pixel further in.
    p.drawText(rect().adjusted(2, 2, -2, -2), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, windowTitle());
}
