#include "ztapp/shell/view/rwlayoutpainter.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>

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
    flags |= Qt::AlignTop | Qt::TextDontClip;
    if (op.wrap)
        flags |= Qt::TextWordWrap;
    return flags;
}

}  // namespace

QFont CRWLayoutPainter::FontFor(const std::string& face, int pointSize, int weight)
{
    QFont font(QString::fromStdString(face.empty() ? std::string("Tahoma") : face));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pointSize * 96.0 / 72.0))));
    font.setWeight(weight >= 600 ? QFont::Bold : QFont::Normal);
    return font;
}

QColor CRWLayoutPainter::ColorOf(std::uint32_t c)
{
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

void CRWLayoutPainter::Paint(QPainter& p, const std::vector<ZtDrawOp>& ops)
{
    for (const ZtDrawOp& op : ops) {
        switch (op.kind) {
        case ZtDrawOp::Kind::box: {
            SetPenAndBrush(p, op);
            // A one-pixel pen draws on the pixel grid inside the box.
            QRectF r = R(op.rect);
            if (op.line)
                r.adjust(0.5, 0.5, -0.5, -0.5);
            p.drawRect(r);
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
            p.drawPolyline(line);
            break;
        }
        case ZtDrawOp::Kind::text:
            p.setPen(ColorOf(op.textColor));
            p.setFont(FontFor(op.fontFace, op.pointSize, op.weight));
            p.drawText(R(op.rect), AlignOf(op), QString::fromStdString(op.text));
            break;
        }
    }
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
        const double sx = std::max(2, gridX), sy = std::max(2, gridY);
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
        s.replace("\r\n", "\n").replace('\r', '\n');
        QRect r = wrapWidth > 0 ? fm.boundingRect(QRect(0, 0, wrapWidth, 100000), Qt::TextWordWrap, s)
                                : fm.boundingRect(QRect(0, 0, 100000, 100000), 0, s);
        return zt::diagram::Size{r.width(), r.height()};
    });
}
