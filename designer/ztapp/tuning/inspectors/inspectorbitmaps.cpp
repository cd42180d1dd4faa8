/*
 * Draws the knob, slider and meter images in code and registers them under their bitmap ids. The
 * knob and thumb painters go through Flatten, which turns antialiased alpha into opaque pixels
 * plus a magenta key; the meter bars fill their whole rectangle and skip that step.
 * ZtMakeInspectorBitmap picks the painter for an id, and ZtRegisterInspectorBitmaps runs it for
 * each of the five ids. The last registered face colour is kept in a file-wide variable, so
 * repeated calls cost one comparison until the colour changes.
 */
#include "ztapp/tuning/inspectors/inspectorbitmaps.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

#include "ztapp/uikit/ztkit.h"
#include "ztapp/tuning/inspectors/logic/panellayout.h"

namespace {

constexpr QRgb kMagenta = 0xFFFF00FF;

// Paints with antialiasing onto a transparent image, then flattens it into a 24-bit-style image:
// nearly transparent pixels become magenta, partly covered ones are blended with the backdrop.
template <typename Paint>
QImage Flatten(int w, int h, QColor backdrop, Paint paint)
{
    QImage argb(w, h, QImage::Format_ARGB32);
    argb.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixels are read below.
        QPainter p(&argb);
        p.setRenderHint(QPainter::Antialiasing, true);
        paint(p);
    }
    QImage out(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int a = qAlpha(src[x]);
            // The key is all or nothing, so faint coverage has to fall on one side: alpha 39
            // becomes transparent, alpha 40 is blended and stays visible.
            if (a < 40) {
                dst[x] = kMagenta;
                continue;
            }
            // A weighted mean in whole numbers: colour 200 over backdrop 100 at alpha 128 gives
            // (25600 + 12700) / 255 = 150.
            auto mix = [&](int c, int b) { return (c * a + b * (255 - a)) / 255; };
            QRgb px = src[x];
            // Alpha is at least 40 by now, so in effect this separates smoothed edges from opaque
            // pixels, which keep their colour.
            if (a < 255 && a > 0) {   // un-premultiply is not needed: ARGB32 is straight alpha
                px = qRgb(mix(qRed(px), backdrop.red()), mix(qGreen(px), backdrop.green()),
                          mix(qBlue(px), backdrop.blue()));
            }
            // Never let a drawn pixel be mistaken for the key.
            dst[x] = (px | 0xFF000000u) == kMagenta ? 0xFFFE00FE : (px | 0xFF000000u);
        }
    }
    return out;
}

QImage KnobFace(QColor face)
{
    return Flatten(59, 59, face, [](QPainter& p) {
        // The layers are painted from the back forwards, each covering the middle of the one
        // before. The lowest point is the shadow's edge at 30 + 1.4 + 23.6 = 55, inside the 59
        // pixels.
        const QPointF c(30.0, 30.0);
        p.setPen(Qt::NoPen);
        // Shadow below the knob.
        p.setBrush(QColor(0, 0, 0, 60));
        p.drawEllipse(c + QPointF(0.6, 1.4), 23.6, 23.6);
        // Knurled outer ring, lit from the upper left.
        QLinearGradient ring(c + QPointF(-20, -20), c + QPointF(20, 20));
        ring.setColorAt(0.0, QColor(0xA4, 0xA9, 0xB0));
        ring.setColorAt(0.5, QColor(0x4A, 0x4F, 0x56));
        ring.setColorAt(1.0, QColor(0x1E, 0x21, 0x25));
        p.setBrush(ring);
        p.drawEllipse(c, 23.0, 23.0);
        p.setPen(QPen(QColor(0, 0, 0, 70), 0.8));
        // Sixty marks, 6 degrees apart, in the band between the body (radius 20) and the ring's
        // edge (radius 23). Since y grows downwards, i = 15 gives 90 degrees and a mark at the
        // bottom, from (30, 50.6) to (30, 52.6).
        for (int i = 0; i < 60; ++i) {
            const double a = i * 6.0 * M_PI / 180.0;
            p.drawLine(c + QPointF(20.6 * std::cos(a), 20.6 * std::sin(a)), c + QPointF(22.6 * std::cos(a), 22.6 * std::sin(a)));
        }
        p.setPen(Qt::NoPen);
        // The body: dark graphite with a soft highlight.
        QRadialGradient body(c + QPointF(-6, -8), 26);
        body.setColorAt(0.0, QColor(0x6A, 0x70, 0x78));
        body.setColorAt(0.45, QColor(0x34, 0x38, 0x3E));
        body.setColorAt(1.0, QColor(0x17, 0x19, 0x1C));
        p.setBrush(body);
        p.drawEllipse(c, 20.0, 20.0);
        // Machined cap.
        QLinearGradient cap(c + QPointF(-12, -12), c + QPointF(12, 12));
        cap.setColorAt(0.0, QColor(0x52, 0x58, 0x60));
        cap.setColorAt(1.0, QColor(0x22, 0x25, 0x29));
        p.setBrush(cap);
        p.setPen(QPen(QColor(0xFF, 0xFF, 0xFF, 40), 0.8));
        p.drawEllipse(c, 12.5, 12.5);
        p.setPen(QPen(QColor(0, 0, 0, 90), 0.8));
        // Without a brush this is only the body's outline; the cap gradient still set would
        // otherwise fill the whole disc.
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, 20.0, 20.0);
    });
}

QImage KnobDot()
{
    // Sits on the dark body: its edge blends into the body's colour.
    return Flatten(5, 5, QColor(0x30, 0x34, 0x3A), [](QPainter& p) {
        QRadialGradient g(QPointF(2.2, 2.2), 2.6);
        g.setColorAt(0.0, QColor(0xFF, 0xF4, 0xD0));
        g.setColorAt(0.55, QColor(0xFF, 0xB0, 0x20));
        g.setColorAt(1.0, QColor(0xE0, 0x70, 0x00));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        // Radius 2.45 around 2.5 spans 0.05 to 4.95, so the dot fills the 5 pixels without being
        // cut off.
        p.drawEllipse(QPointF(2.5, 2.5), 2.45, 2.45);
    });
}

QImage SliderThumb(QColor face)
{
    return Flatten(15, 11, face, [](QPainter& p) {
        QLinearGradient g(0, 0, 0, 11);
        g.setColorAt(0.0, QColor(0xFA, 0xFA, 0xFA));
        g.setColorAt(0.45, QColor(0xD2, 0xD5, 0xDA));
        g.setColorAt(0.55, QColor(0xB6, 0xBA, 0xC0));
        g.setColorAt(1.0, QColor(0x8E, 0x93, 0x9A));
        p.setPen(QPen(QColor(0x3A, 0x3E, 0x44), 1.0));
        p.setBrush(g);
        // The half-pixel offset centres the one-pixel pen on whole pixels: the outline runs from
        // 0.5 to 14.5 and covers columns 0 to 14 exactly.
        p.drawRoundedRect(QRectF(0.5, 0.5, 14.0, 10.0), 2.0, 2.0);
        // The cap's index line across its middle.
        p.setPen(QPen(QColor(0x10, 0x10, 0x10), 1.0));
        // At y = 5.5 the dark line fills row 5, the middle of 11 rows; the light line fills row 6
        // and makes it look engraved.
        p.drawLine(QPointF(2.0, 5.5), QPointF(13.0, 5.5));
        p.setPen(QPen(QColor(0xFF, 0xFF, 0xFF, 160), 1.0));
        p.drawLine(QPointF(2.0, 6.5), QPointF(13.0, 6.5));
    });
}

// The meter bar: green up to -12 dB of the scale, yellow, then red at the top; lit or dark.
QImage MeterBar(bool lit)
{
    QImage img(18, 93, QImage::Format_RGB32);
    QPainter p(&img);
    // The gradient runs from the last row up to row 0, so stop 0.00 is the bottom of the bar and
    // 1.00 its top.
    QLinearGradient v(0, 92, 0, 0);
    // Unlit colours keep a sixth of their strength over a dark grey base: (16, 160, 60) becomes
    // (24, 50, 36).
    auto shade = [lit](int r, int g, int b) { return lit ? QColor(r, g, b) : QColor(r / 6 + 22, g / 6 + 24, b / 6 + 26); };
    v.setColorAt(0.00, shade(0x10, 0xA0, 0x3C));
    v.setColorAt(0.62, shade(0x5C, 0xD0, 0x2A));
    v.setColorAt(0.74, shade(0xF2, 0xD0, 0x10));
    v.setColorAt(0.86, shade(0xF8, 0x8A, 0x12));
    v.setColorAt(1.00, shade(0xF0, 0x30, 0x24));
    p.fillRect(img.rect(), v);
    // Rounded across its width, as a lamp behind glass.
    QLinearGradient h(0, 0, 18, 0);
    h.setColorAt(0.0, QColor(0, 0, 0, 110));
    h.setColorAt(0.35, QColor(255, 255, 255, lit ? 70 : 18));
    h.setColorAt(0.6, QColor(255, 255, 255, 0));
    h.setColorAt(1.0, QColor(0, 0, 0, 120));
    p.fillRect(img.rect(), h);
    // Fine segment lines.
    p.setPen(QColor(0, 0, 0, lit ? 60 : 40));
    // Each third row from 2 to 92 gets a line, 31 in all; columns 0 and 17 are left to the dark
    // borders drawn next.
    for (int y = 2; y < 93; y += 3)
        p.drawLine(1, y, 16, y);
    p.setPen(QColor(0x18, 0x1A, 0x1C));
    p.drawLine(0, 0, 0, 92);
    p.drawLine(17, 0, 17, 92);
    return img;
}

// A COLORREF holds its colour in the low 24 bits, so no ordinary face colour equals this start
// value and the first call registers the images.
COLORREF g_registeredFace = 0xFFFFFFFF;

}  // namespace

QImage ZtMakeInspectorBitmap(unsigned id)
{
    // Only the knob face and the thumb depend on this colour: the dot blends into a fixed one and
    // the meter bars have no smoothed edge. An unknown id gives a null image.
    const QColor face = ZtColor(ZtGetInspectorLook().face);
    switch (id) {
    case IDB_KNOB_FACE: return KnobFace(face);
    case IDB_KNOB_DOT: return KnobDot();
    case IDB_SLIDER_THUMB: return SliderThumb(face);
    case IDB_METER_LIT: return MeterBar(true);
    case IDB_METER_UNLIT: return MeterBar(false);
    default: return QImage();
    }
}

void ZtRegisterInspectorBitmaps()
{
    const COLORREF face = ZtGetInspectorLook().face;
    if (face == g_registeredFace)
        return;
    g_registeredFace = face;
    for (unsigned id : {IDB_KNOB_FACE, IDB_KNOB_DOT, IDB_SLIDER_THUMB, IDB_METER_LIT, IDB_METER_UNLIT})
        ZtRegisterBitmap(id, ZtMakeInspectorBitmap(id));
}
