/*
 * Draws a layout from a flat list of draw operations, paints the page area behind it, and measures
 * text for the diagram code. Paint walks the operations in order, so later ones cover earlier
 * ones, and sets pen, brush and font for each as needed. Painting and measuring take their fonts
 * from the same cache, which keeps measured sizes in step with the drawn text and ties both to the
 * GUI thread. Coordinates are layout units throughout: the painter must already carry the zoom,
 * and the scale passed in only decides how much detail is worth drawing.
 */
#include "ztapp/shell/view/rwlayoutpainter.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QThread>

#include <cassert>
#include <cmath>
#include <map>
#include <tuple>

namespace {

QPointF P(zt::diagram::Point p) { return QPointF(p.x, p.y); }

QRectF R(const zt::diagram::Rect& r) { return QRectF(r.left, r.top, r.Width(), r.Height()); }

Qt::PenStyle PenStyle(int style)
{
    switch (style) {
    case 1:
        return Qt::DashLine;
    case 2:
        return Qt::DotLine;
    default:
        return Qt::SolidLine;
    }
}

void SetPenAndBrush(QPainter& p, const ZtDrawOp& op)
{
    if (op.line) {
        QPen pen(CRWLayoutPainter::ColorOf(op.lineColor), op.lineWidth, PenStyle(op.penStyle));
        // Qt's default join is bevelled, which would cut the corners of outlines and arrow heads.
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
    } else {
        p.setPen(Qt::NoPen);
    }
    p.setBrush(op.fill ? QBrush(CRWLayoutPainter::ColorOf(op.fillColor)) : Qt::NoBrush);
}

int AlignOf(const ZtDrawOp& op)
{
    int flags = op.align == 1 ? Qt::AlignHCenter : op.align == 2 ? Qt::AlignRight : Qt::AlignLeft;
    // Without TextDontClip, text slightly larger than its rectangle would lose its edges.
    flags |= Qt::AlignTop | Qt::TextDontClip;
    if (op.wrap)
        flags |= Qt::TextWordWrap;
    return flags;
}

// Cuts the segment a-b to the rectangle (Liang-Barsky); false when nothing of it lies inside.
bool ClipSegment(QPointF& a, QPointF& b, const QRectF& r)
{
    // The segment is a + t * (dx, dy) with t from 0 to 1, and each side of the rectangle narrows
    // that range. From (-10, 5) to (30, 5) in a rectangle 0..20 by 0..10, the left side gives t0 =
    // 0.25 and the right t1 = 0.75, so (0, 5) to (20, 5) remains. On false, a and b are left as
    // they were.
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    double t0 = 0.0, t1 = 1.0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x() - r.left(), r.right() - a.x(), a.y() - r.top(), r.bottom() - a.y()};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this side, there is no crossing to divide for: the segment is either wholly
        // outside it or not limited by it.
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    // Both ends are computed from the old start, which the next line overwrites.
    const QPointF start = a;
    a = start + QPointF(dx * t0, dy * t0);
    b = start + QPointF(dx * t1, dy * t1);
    return true;
}

// A wire seen only in part (zoomed in on a long wire) is stroked only where it is seen: the rasterizer
// works along the whole length it is given, wherever the clip lies. Dashes keep their phase.
void DrawClippedPolyline(QPainter& p, const QPolygonF& line, const QRectF* seen)
{
    if (!seen || seen->isEmpty() || line.size() < 2) {
        p.drawPolyline(line);
        return;
    }
    // The margin keeps the stroke's thickness and its cut ends out of sight beyond the visible
    // edge.
    const double margin = std::max(2.0, p.pen().widthF() * 2);
    const QRectF visible = seen->adjusted(-margin, -margin, margin, margin);
    if (visible.contains(line.boundingRect())) {
        p.drawPolyline(line);
        return;
    }
    QPen pen = p.pen();
    const double unit = std::max(1.0, pen.widthF());
    double travelled = 0.0;
    for (int i = 1; i < line.size(); ++i) {
        QPointF a = line[i - 1], b = line[i];
        const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
        const QPointF from = a;
        if (ClipSegment(a, b, visible)) {
            if (pen.style() != Qt::SolidLine) {
                // Qt counts the dash offset in pen widths, hence the division. With a pen 2 wide,
                // 50 already travelled and 30 cut off this segment, the offset is 40.
                pen.setDashOffset((travelled + std::hypot(a.x() - from.x(), a.y() - from.y())) / unit);
                p.setPen(pen);
            }
            p.drawLine(a, b);
        }
        // Segments out of sight count too, or the dashes would shift as the view scrolls.
        travelled += length;
    }
}

}  // namespace

QFont CRWLayoutPainter::FontFor(const std::string& face, int pointSize, int weight)
{
    // A layout uses a handful of fonts many times over: each is made once (GUI thread only).
    assert(QThread::currentThread() == QCoreApplication::instance()->thread() && "fonts are made on the GUI thread");
    static std::map<std::tuple<std::string, int, bool>, QFont> made;
    // Only bold or not enters the key, as the font is made in just those two weights: 600 and 700
    // share an entry.
    const auto key = std::make_tuple(face, pointSize, weight >= 600);
    if (auto it = made.find(key); it != made.end())
        return it->second;
    QFont font(QString::fromStdString(face.empty() ? std::string("Tahoma") : face));
    font.setStyleHint(QFont::SansSerif);
    // Sized in pixels at 96 per inch, so the screen's own resolution has no say: 10 points give
    // 13. Qt refuses a pixel size of 0, hence the minimum.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pointSize * 96.0 / 72.0))));
    font.setWeight(weight >= 600 ? QFont::Bold : QFont::Normal);
    // Once 64 fonts are kept, further ones are made anew on each call.
    if (made.size() < 64)
        made.emplace(key, font);
    return font;
}

QColor CRWLayoutPainter::ColorOf(std::uint32_t c)
{
    // Red is in the lowest byte: 0xFF8000 is red 0, green 128, blue 255. The top byte is ignored.
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

void CRWLayoutPainter::Paint(QPainter& p, const std::vector<ZtDrawOp>& ops, double scale, const QRectF* visible)
{
    // Far out, wires are hairlines and pins a few pixels: smoothing shows little there and costs much.
    const bool smooth = p.testRenderHint(QPainter::Antialiasing);
    if (scale < 0.5)
        p.setRenderHint(QPainter::Antialiasing, false);
    for (const ZtDrawOp& op : ops) {
        switch (op.kind) {
        case ZtDrawOp::Kind::box: {
            SetPenAndBrush(p, op);
            // A one-pixel pen draws on the pixel grid inside the box. Boxes are upright: smoothing
            // their edges costs much and shows nothing.
            QRectF r = R(op.rect);
            if (op.line)
                r.adjust(0.5, 0.5, -0.5, -0.5);
            // Read again here because smoothing may already be off for a small scale; restoring
            // the outer value would switch it back on for the remaining operations.
            const bool smooth = p.testRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::Antialiasing, false);
            p.drawRect(r);
            p.setRenderHint(QPainter::Antialiasing, smooth);
            break;
        }
        case ZtDrawOp::Kind::polygon:
        case ZtDrawOp::Kind::arrow: {
            SetPenAndBrush(p, op);
            QPolygonF poly;
            for (auto pt : op.points)
                poly << P(pt);
            p.drawPolygon(poly);
            break;
        }
        case ZtDrawOp::Kind::polyline: {
            SetPenAndBrush(p, op);
            p.setBrush(Qt::NoBrush);
            QPolygonF line;
            for (auto pt : op.points)
                line << P(pt);
            DrawClippedPolyline(p, line, visible);
            break;
        }
        case ZtDrawOp::Kind::text: {
            const double pixels = op.pointSize * 96.0 / 72.0;
            // 9 points are 12 pixels, at scale 0.25 only 3 on screen. Below one pixel not even the
            // bar is drawn.
            if (pixels * scale < kSmallestTextPixels) {
                // Too small to read: a bar the width of the text, half its height.
                if (pixels * scale >= 1.0 && !op.text.empty()) {
                    QColor bar = ColorOf(op.textColor);
                    bar.setAlpha(70);
                    const double w = std::min<double>(op.rect.Width(), pixels * 0.55 * op.text.size());
                    double x = op.rect.left;
                    if (op.align == 1)
                        x = (op.rect.left + op.rect.right - w) / 2.0;
                    else if (op.align == 2)
                        x = op.rect.right - w;
                    p.fillRect(QRectF(x, op.rect.top + pixels * 0.3, w, pixels * 0.5), bar);
                }
                break;
            }
            p.setPen(ColorOf(op.textColor));
            p.setFont(FontFor(op.fontFace, op.pointSize, op.weight));
            p.drawText(R(op.rect), AlignOf(op), QString::fromStdString(op.text));
            break;
        }
        }
    }
    p.setRenderHint(QPainter::Antialiasing, smooth);
}

void CRWLayoutPainter::PaintPages(QPainter& p, const QRectF& exposed, int width, int height,
                                  std::uint32_t background, bool pageBounds, bool grid, int gridX, int gridY)
{
    const auto pages = ZtPageRects(width, height);
    QRectF area;
    for (const auto& page : pages)
        area = area.united(R(page));
    p.fillRect(area.intersected(exposed), ColorOf(background));
    if (grid) {
        p.setPen(QPen(QColor(0, 0, 0, 40), 0));
        const QRectF g = area.intersected(exposed);
        // The minimum also keeps the loops below from running forever on a step of 0.
        const double sx = std::max(2, gridX), sy = std::max(2, gridY);
        // Starting at a multiple of the step keeps the dots in place whichever part is repainted:
        // from 13 with step 10, the first is at 20.
        for (double x = std::ceil(g.left() / sx) * sx; x <= g.right(); x += sx)
            for (double y = std::ceil(g.top() / sy) * sy; y <= g.bottom(); y += sy)
                p.drawPoint(QPointF(x, y));
    }
    if (pageBounds) {
        QPen pen(QColor(96, 112, 136), 0, Qt::DashLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        for (const auto& page : pages)
            p.drawRect(R(page));
    }
    p.setPen(QPen(QColor(70, 80, 96), 0));
    p.setBrush(Qt::NoBrush);
    p.drawRect(area);
}

void ZtInstallQtTextMeasurer()
{
    zt::diagram::SetTextMeasurer([](const zt::diagram::TextComponent& style, std::string_view text, int wrapWidth) {
        QFontMetrics fm(CRWLayoutPainter::FontFor(style.m_fontFace, style.m_fontPointSize, style.m_fontWeight));
        QString s = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
        // Pairs go first; otherwise each would turn into two line breaks.
        s.replace("\r\n", "\n").replace('\r', '\n');
        QRect r = wrapWidth > 0 ? fm.boundingRect(QRect(0, 0, wrapWidth, 100000), Qt::TextWordWrap, s)
                                : fm.boundingRect(QRect(0, 0, 100000, 100000), 0, s);
        return zt::diagram::Size{r.width(), r.height()};
    });
}
