/*
 * Draws the command icons, the application icon and the banner in code, and puts off the work of
 * making an icon until something needs it. A command number picks a drawing function laid out in a
 * 32 by 32 square; Draw wraps it in an icon engine, and the first question about pixels or sizes
 * runs it through Painted. The result is kept in a state that the engine shares with its clones,
 * so it is made once. A proxy style uses the same engine for the base style's bar and dock icons.
 * The banner is painted at once, at the size asked for.
 */
#include "ztapp/shell/frame/zticons.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIconEngine>
#include <QProxyStyle>
#include <QStyleOption>
#include <QWidget>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>
#include <memory>

#include "ztapp/shell/core/ztcommands.h"

namespace {

// Plain colour values can be built before the application object exists, which a pixmap or an icon
// could not, so these may stand at namespace level.
const QColor kInk(0x33, 0x41, 0x55);
const QColor kAccent(0x1f, 0x6f, 0xb2);
const QColor kAccentLight(0xd6, 0xe6, 0xf5);
const QColor kPaper(0xfb, 0xfc, 0xfd);
const QColor kWarm(0xe0, 0x8a, 0x1e);

// A 32-unit drawing scaled into pixmaps of the sizes toolbars ask for.
QIcon Painted(const std::function<void(QPainter&)>& paint)
{
    QIcon icon;
    // Qt scales such pixmaps down but not up, so 48 is the largest size these icons show. The
    // drawing runs once for each size, so it must give the same picture every time and leave
    // nothing behind between runs.
    for (int size : {16, 20, 24, 32, 48}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // From here on the drawing works in 32 units whatever the pixmap's size: at 16 pixels the
        // factor is 0.5, and a pen 2 units wide becomes 1 pixel.
        p.scale(size / 32.0, size / 32.0);
        paint(p);
        // The painter must let go of the pixmap before the icon takes its copy.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

// The icon made on first use: a program started for a client, which shows no window, never paints
// its fifty-odd icons nor reads the style's icon files (reading one makes the image library load every
// image format it has). Every question goes to the real icon, so it looks and answers as that icon.
class CDeferredIconEngine : public QIconEngine {
public:
    using Make = std::function<QIcon()>;
    // The function must not be empty: an empty one reads as "already made" in Icon() and would
    // leave the engine with a null icon for good.
    explicit CDeferredIconEngine(Make make) : m_state(std::make_shared<State>(State{std::move(make), {}})) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // The real icon may have nothing as large as the rectangle; it is then centred in it.
        Icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // The ratio 1.0 makes the size count as real pixels, so the screen's own scaling is not
        // applied on top.
        return Icon().pixmap(size, 1.0, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // The size is divided by the scale because the real icon multiplies it by the ratio again:
        // 32 by 32 at scale 2 asks for 16 by 16 at ratio 2, which gives 32 real pixels a side.
        return Icon().pixmap(size / scale, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().availableSizes(mode, state);
    }
    // Answered without making the icon, since Qt asks this often and a true answer would cost what
    // the engine puts off. The price is that a maker returning a null icon still counts as an
    // icon, so the engine should be given just to pictures known to exist.
    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("ZtDeferredIcon"); }
    // Copies share the one icon.
    QIconEngine* clone() const override { return new CDeferredIconEngine(m_state); }

private:
    // Held through a shared pointer so that whichever copy of the icon is shown first makes the
    // picture for all of them. A filled make means "not made yet"; once it is empty, icon holds
    // the result.
    struct State {
        Make make;
        QIcon icon;
    };
    explicit CDeferredIconEngine(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    // Makes the icon on the first call and returns the kept one afterwards. The reference points
    // into the shared state, so it stays good as long as an engine holds that state.
    const QIcon& Icon()
    {
        if (m_state->make) {
            m_state->icon = m_state->make();
            // Clearing the maker marks the work as done and also frees what the function had
            // captured.
            m_state->make = nullptr;
        }
        return m_state->icon;
    }
    std::shared_ptr<State> m_state;
};

// The drawing runs long after this returns, so it must capture by value and never refer to a
// caller's locals. The QIcon takes ownership of the engine.
QIcon Draw(std::function<void(QPainter&)> paint)
{
    return QIcon(new CDeferredIconEngine([paint = std::move(paint)] { return Painted(paint); }));
}

// The style's own icons of bars and docks, each read when first shown; those for a right-to-left
// layout, whose look depends on the asking widget, are read at once.
class CDeferredIconStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override
    {
        // The direction comes from the option first, then the widget, then the application, so a
        // caller that passes neither still gets a definite answer.
        const Qt::LayoutDirection direction = option   ? option->direction
                                              : widget ? widget->layoutDirection()
                                                       : QGuiApplication::layoutDirection();
        if (!Deferrable(icon) || direction != Qt::LeftToRight)
            return QProxyStyle::standardIcon(icon, option, widget);
        QStyle* base = baseStyle();
        // Option and widget are not captured: both may be gone by the time the icon is first
        // shown. The base style is therefore asked with null for each, which is why just the
        // left-to-right case is put off.
        return QIcon(new CDeferredIconEngine([base, icon] { return base->standardIcon(icon, nullptr, nullptr); }));
    }

private:
    // The bars' and docks' own buttons, made with every window; all have icons in every style.
    static bool Deferrable(StandardPixmap icon)
    {
        // An entry added here must have an icon in the base style, because the deferred engine
        // reports itself as not null even when the style gives nothing, and a button would then
        // show blank.
        switch (icon) {
        case SP_ToolBarHorizontalExtensionButton:
        case SP_ToolBarVerticalExtensionButton:
        case SP_TitleBarNormalButton:
        case SP_TitleBarCloseButton:
        case SP_TitleBarMinButton:
        case SP_TitleBarMaxButton:
        case SP_DockWidgetCloseButton:
        case SP_TitleBarMenuButton:
            return true;
        default:
            return false;
        }
    }
};

// Widths are in the 32-unit drawing, so 1.6 comes out as 0.8 pixel at size 16 and 2.4 pixels at
// size 48.
QPen Pen(const QColor& c, double w = 2.0) { return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// Draws a page from x 7 to 26 and y 3 to 29 with its top right corner cut off; the polyline then
// adds the folded flap. Pen and brush stay changed, so a caller sets its own before drawing on.
void Sheet(QPainter& p)
{
    QPainterPath path;
    path.moveTo(7, 3);
    path.lineTo(19, 3);
    path.lineTo(26, 10);
    path.lineTo(26, 29);
    path.lineTo(7, 29);
    path.closeSubpath();
    p.setPen(Pen(kInk, 1.6));
    p.setBrush(kPaper);
    p.drawPath(path);
    p.drawPolyline(QPolygonF({QPointF(19, 3), QPointF(19, 10), QPointF(26, 10)}));
}

// Draws n rules, 5 units apart, downwards from y. With y 15 and n 3 they lie at 15, 20 and 25. The
// pen is left as ink, so callers choose the accent pen after this call, not before.
void Lines(QPainter& p, double x, double y, int n, double w)
{
    p.setPen(Pen(kInk, 1.6));
    for (int i = 0; i < n; ++i)
        p.drawLine(QPointF(x, y + i * 5), QPointF(x + w, y + i * 5));
}

// Draws one full sine period across the rectangle as 40 short segments. The sine is subtracted
// because y grows downwards: a quarter of the way along, at i = 10, the curve touches the top
// edge, and at i = 30 the bottom.
void Wave(QPainter& p, const QRectF& r, const QColor& c)
{
    QPainterPath path;
    for (int i = 0; i <= 40; ++i) {
        const double x = r.left() + r.width() * i / 40.0;
        const double y = r.center().y() - std::sin(i / 40.0 * 2 * M_PI) * r.height() / 2;
        if (i == 0)
            path.moveTo(x, y);
        else
            path.lineTo(x, y);
    }
    p.setPen(Pen(c, 2.2));
    // Without this the path would be closed and filled with whatever brush the caller used last,
    // such as the gradient of the application icon.
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

}  // namespace

// Commands that share a picture share a case. A command with no drawing gets a null QIcon, not a
// deferred one, so isNull() on the result tells the two apart.
QIcon ZtCommandIcon(int command)
{
    using namespace ztcmd;
    switch (command) {
    case New:
        return Draw([](QPainter& p) {
            Sheet(p);
            p.setPen(Pen(kAccent, 2.4));
            p.drawLine(QPointF(16.5, 15), QPointF(16.5, 24));
            p.drawLine(QPointF(12, 19.5), QPointF(21, 19.5));
        });
    case Open:
        return Draw([](QPainter& p) {
            p.setPen(Pen(kInk, 1.6));
            p.setBrush(QColor(0xf3, 0xd0, 0x7a));
            p.drawPolygon(QPolygonF({QPointF(3, 8), QPointF(12, 8), QPointF(15, 11), QPointF(27, 11), QPointF(27, 26),
                                     QPointF(3, 26)}));
            p.setBrush(QColor(0xf7, 0xdf, 0x9c));
            p.drawPolygon(QPolygonF({QPointF(3, 26), QPointF(8, 15), QPointF(30, 15), QPointF(27, 26)}));
        });
    case Save:
        return Draw([](QPainter& p) {
            p.setPen(Pen(kInk, 1.6));
            p.setBrush(kAccent);
            p.drawRoundedRect(QRectF(4, 4, 24, 24), 2, 2);
            p.setBrush(kPaper);
            p.drawRect(QRectF(9, 4, 14, 9));
            p.setBrush(kAccentLight);
            p.drawRect(QRectF(8, 18, 16, 10));
        });
    case SystemProperties:
        return Draw([](QPainter& p) {
            p.setPen(Pen(kInk, 1.8));
            for (int i = 0; i < 3; ++i) {
                const double y = 8 + i * 8;
                p.drawLine(QPointF(5, y), QPointF(27, y));
                // Three slider knobs at different places along their rails, at x 11, 21 and 14;
                // the middle one has the warm colour.
                const double x = i == 0 ? 11 : i == 1 ? 21 : 14;
                p.setBrush(i == 1 ? kWarm : kAccent);
                p.drawEllipse(QPointF(x, y), 3.2, 3.2);
            }
        });
    case CapturePreset:
        return Draw([](QPainter& p) {
            p.setPen(Pen(kInk, 1.6));
            p.setBrush(kPaper);
            p.drawRoundedRect(QRectF(4, 9, 20, 18), 2, 2);
            Lines(p, 8, 15, 3, 12);
            p.setPen(Pen(kAccent, 2.6));
            p.drawLine(QPointF(25, 3), QPointF(25, 13));
            p.drawLine(QPointF(20, 8), QPointF(30, 8));
        });
    case EditPresets:
        return Draw([](QPainter& p) {
            p.setPen(Pen(kInk, 1.6));
            p.setBrush(kPaper);
            p.drawRoundedRect(QRectF(4, 5, 20, 22), 2, 2);
            Lines(p, 8, 11, 3, 12);
            p.setPen(Pen(kWarm, 3.2));
            p.drawLine(QPointF(16, 27), QPointF(28, 13));
        });
    case ApplyPreset:
        return Draw([](QPainter& p) {
            p.setPen(Pen(kInk, 1.6));
            p.setBrush(kPaper);
            p.drawRoundedRect(QRectF(4, 5, 20, 22), 2, 2);
            Lines(p, 8, 11, 3, 12);
            p.setPen(Pen(QColor(0x2e, 0x8b, 0x57), 3.0));
            p.drawPolyline(QPolygonF({QPointF(17, 22), QPointF(21, 27), QPointF(30, 15)}));
        });
    case GenerateCode:
        return Draw([](QPainter& p) {
            QFont f("monospace");
            // A pixel size is scaled by the painter like everything else, whereas a point size
            // would also depend on the screen's resolution.
            f.setPixelSize(20);
            f.setBold(true);
            p.setFont(f);
            p.setPen(kAccent);
            p.drawText(QRectF(0, 2, 32, 28), Qt::AlignCenter, "{}");
            p.setPen(Pen(kWarm, 2.0));
            p.drawLine(QPointF(9, 29), QPointF(23, 29));
        });
    case Design:
    case DesignMode:
        return Draw([](QPainter& p) {
            p.setPen(Pen(kInk, 1.6));
            p.setBrush(kAccentLight);
            p.drawRect(QRectF(3, 7, 9, 9));
            p.drawRect(QRectF(20, 17, 9, 9));
            p.setPen(Pen(kAccent, 2.0));
            p.drawPolyline(QPolygonF({QPointF(12, 11.5), QPointF(16, 11.5), QPointF(16, 21.5), QPointF(20, 21.5)}));
        });
    case Tuning:
    case TuningMode:
        return Draw([](QPainter& p) {
            p.setPen(Pen(kInk, 1.6));
            p.setBrush(kPaper);
            p.drawEllipse(QPointF(16, 16), 12, 12);
            p.setPen(Pen(kWarm, 3.0));
            p.drawLine(QPointF(16, 16), QPointF(23, 9));
            p.setPen(Pen(kInk, 1.4));
            for (int i = 0; i < 7; ++i) {
                // Seven ticks from 225 down to -45 degrees, running clockwise from lower left over
                // the top to lower right. The needle to (23, 9) points at 45 degrees, the tick of
                // i = 4.
                const double a = (225 - i * 45) * M_PI / 180.0;
                p.drawLine(QPointF(16 + std::cos(a) * 9, 16 - std::sin(a) * 9),
                           QPointF(16 + std::cos(a) * 11, 16 - std::sin(a) * 11));
            }
        });
    case ProfileModules:
    case ProfileModulesMenu:
        return Draw([](QPainter& p) {
            p.setPen(Qt::NoPen);
            const double h[] = {10, 18, 7, 22};
            for (int i = 0; i < 4; ++i) {
                p.setBrush(i == 3 ? kWarm : kAccent);
                // Bars grow upwards from y 27, so the top is 27 minus the height: the last one
                // starts at x 23.6 and y 5 and is 22 high.
                p.drawRect(QRectF(5 + i * 6.2, 27 - h[i], 4.6, h[i]));
            }
            p.setPen(Pen(kInk, 1.6));
            p.drawLine(QPointF(3, 28), QPointF(29, 28));
        });
    case TextTool:
        return Draw([](QPainter& p) {
            QFont f("serif");
            f.setPixelSize(24);
            f.setBold(true);
            p.setFont(f);
            p.setPen(kInk);
            p.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter, "A");
        });
    case SelectTool:
        return Draw([](QPainter& p) {
            p.setPen(Pen(kInk, 1.4));
            p.setBrush(kPaper);
            p.drawPolygon(QPolygonF({QPointF(9, 4), QPointF(24, 19), QPointF(17, 19), QPointF(21, 28),
                                     QPointF(17, 29.5), QPointF(13, 21), QPointF(9, 25)}));
        });
    case Zoom100:
        return Draw([](QPainter& p) {
            p.setPen(Pen(kInk, 2.0));
            p.setBrush(kPaper);
            p.drawEllipse(QPointF(13, 13), 9, 9);
            p.setPen(Pen(kInk, 3.4));
            p.drawLine(QPointF(20, 20), QPointF(28, 28));
            QFont f("sans");
            f.setPixelSize(8);
            f.setBold(true);
            p.setFont(f);
            p.setPen(kAccent);
            p.drawText(QRectF(4, 4, 18, 18), Qt::AlignCenter, "1:1");
        });
    case ZoomIn:
    case ZoomOut:
        // The command is captured by value because the drawing runs after this function has
        // returned; it decides whether the upright stroke turns the minus into a plus.
        return Draw([command](QPainter& p) {
            p.setPen(Pen(kInk, 2.0));
            p.setBrush(kPaper);
            p.drawEllipse(QPointF(13, 13), 9, 9);
            p.setPen(Pen(kInk, 3.4));
            p.drawLine(QPointF(20, 20), QPointF(28, 28));
            p.setPen(Pen(kAccent, 2.4));
            p.drawLine(QPointF(8.5, 13), QPointF(17.5, 13));
            if (command == ZoomIn)
                p.drawLine(QPointF(13, 8.5), QPointF(13, 17.5));
        });
    case ZoomToFit:
        return Draw([](QPainter& p) {
            p.setPen(Pen(kInk, 1.6));
            p.setBrush(kPaper);
            p.drawRect(QRectF(4, 6, 24, 20));
            p.setPen(Pen(kAccent, 2.2));
            // Four corners pointing outwards: the drawing fills the view.
            const double c[4][2] = {{8, 10}, {24, 10}, {8, 22}, {24, 22}};
            for (const auto& pt : c) {
                // The signs turn both arms of a corner towards the middle at (16, 16): from (8,
                // 10) they run to (13, 10) and (8, 14), from (24, 22) to (19, 22) and (24, 18).
                const double sx = pt[0] < 16 ? 1 : -1, sy = pt[1] < 16 ? 1 : -1;
                p.drawLine(QPointF(pt[0], pt[1]), QPointF(pt[0] + 5 * sx, pt[1]));
                p.drawLine(QPointF(pt[0], pt[1]), QPointF(pt[0], pt[1] + 4 * sy));
            }
        });
    default:
        return {};
    }
}

QIcon ZtAppIcon()
{
    return Draw([](QPainter& p) {
        QLinearGradient g(0, 0, 32, 32);
        g.setColorAt(0, QColor(0x23, 0x4e, 0x86));
        g.setColorAt(1, QColor(0x12, 0x2a, 0x4a));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
        // Drawn before the white strokes so that these lie on top; their alpha of 220 lets a
        // little of the wave show through.
        Wave(p, QRectF(5, 9, 22, 14), QColor(0xf2, 0xa5, 0x3a));
        p.setPen(Pen(QColor(255, 255, 255, 220), 2.4));
        p.drawPolyline(QPolygonF({QPointF(9, 7), QPointF(23, 7), QPointF(9, 25), QPointF(23, 25)}));
    });
}

// Both measures must be above zero, as a painter cannot work on an empty pixmap. Text sizes and
// insets follow the height alone, so a wider banner gains room to the right without moving the
// title.
QPixmap ZtBanner(int width, int height, bool withTitle)
{
    QPixmap pm(width, height);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, width, height);
    g.setColorAt(0, QColor(0x1c, 0x3f, 0x6e));
    g.setColorAt(1, QColor(0x0d, 0x1f, 0x38));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(0, 0, width, height), 10, 10);
    // A faint run of waves across the banner.
    for (int i = 0; i < 5; ++i)
        Wave(p, QRectF(-20 + i * 7, height * 0.55 + i * 6, width + 40, height * 0.25),
             QColor(0xf2, 0xa5, 0x3a, 90 - i * 15));
    if (withTitle) {
        QFont title("sans");
        // The lower bound keeps the text legible on a low banner: a height of 240 gives 40 pixels,
        // while 60 would give 10 and is raised to 12.
        title.setPixelSize(std::max(12, height / 6));
        title.setBold(true);
        p.setFont(title);
        p.setPen(Qt::white);
        p.drawText(QRectF(height * 0.18, height * 0.12, width, height * 0.3), Qt::AlignLeft | Qt::AlignVCenter,
                   "Zenthra Designer");
        QFont sub("sans");
        sub.setPixelSize(std::max(9, height / 14));
        p.setFont(sub);
        p.setPen(QColor(0xc9, 0xd8, 0xea));
        p.drawText(QRectF(height * 0.18, height * 0.38, width, height * 0.15), Qt::AlignLeft | Qt::AlignVCenter,
                   "Audio signal processing design for KORAL and Greywing DSPs");
    }
    return pm;
}

void ZtInstallDeferredStyleIcons()
{
    // The current style is passed by name, so the proxy builds a base style of its own. Handing
    // over the running style object would not do, because setStyle deletes the style it replaces.
    // The application object must exist by then, and it takes ownership of the proxy.
    QApplication::setStyle(new CDeferredIconStyle(QApplication::style()->name()));
}
