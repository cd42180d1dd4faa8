#include "ztapp/shell/editor/rwlayoutviewport.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QFormLayout>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPageSetupDialog>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPrinter>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyleOptionGraphicsItem>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwmoduleiopin.h"
#include "ztapp/model/layout/rwmodulelink.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/shell/core/layoutdrawing.h"
#include "ztapp/shell/core/ztcommands.h"
#include "ztapp/shell/core/ztzoom.h"
#include "ztapp/shell/editor/logic/rwlayouthit.h"
#include "ztapp/shell/editor/rwlayoutcontroller.h"
#include "ztapp/shell/view/rwlayoutpainter.h"

using zt::diagram::Component;
using zt::diagram::Point;
using zt::diagram::Rect;

namespace {

const QColor kSelection(30, 120, 230);
const QColor kAllowed(40, 170, 70);
const QColor kRefused(210, 40, 40);

QRectF R(const Rect& r) { return QRectF(r.left, r.top, r.Width(), r.Height()); }

QPen Cosmetic(const QColor& c, double width, Qt::PenStyle style = Qt::SolidLine)
{
    QPen pen(c, width, style);
    pen.setCosmetic(true);
    return pen;
}

// The box a selected module instance is framed by: its body and its name label, not its pins.
Rect FrameOf(Component* c)
{
    if (ZtIsModuleInstance(c)) {
        auto* s = static_cast<CZtBaseSymbol*>(c);
        Rect r;
        if (zt::diagram::TextComponent* body = s->mGetBodyComponent())
            r = body->GetModelBounds();
        if (zt::diagram::TextComponent* label = s->mGetLabelComponent())
            r = r.Union(label->GetModelBounds());
        if (!r.IsEmpty())
            return r;
    }
    return c->GetModelBounds();
}

QPolygonF WireLine(const zt::diagram::LinkComponent& w, int dx = 0, int dy = 0)
{
    QPolygonF line;
    for (Point p : w.GetPoints()) {
        const Point m = w.ToModel(p);
        line << QPointF(m.x + dx, m.y + dy);
    }
    return line;
}

// Moves an image's pixels by (dx, dy); what is uncovered keeps what it held. False when the image's
// pixels are not whole bytes.
bool ShiftPixels(QImage& image, int dx, int dy)
{
    if (image.depth() % 8 != 0)
        return false;
    const int bytes = image.depth() / 8;
    const int rows = image.height() - std::abs(dy), cols = image.width() - std::abs(dx);
    if (rows <= 0 || cols <= 0)
        return true;
    const qsizetype line = image.bytesPerLine();
    uchar* bits = image.bits();
    const int from = dx >= 0 ? 0 : -dx, to = dx >= 0 ? dx : 0;
    auto move = [&](int src, int dst) {
        std::memmove(bits + dst * line + to * bytes, bits + src * line + from * bytes,
                     static_cast<std::size_t>(cols) * bytes);
    };
    // Rows go in the order that reads each before it is overwritten.
    if (dy > 0)
        for (int y = rows - 1; y >= 0; --y)
            move(y, y + dy);
    else
        for (int y = 0; y < rows; ++y)
            move(y - dy, y);
    return true;
}

}  // namespace

CRWLayoutViewport::CRWLayoutViewport(QWidget* parent) : CZTView(parent)
{
    m_controller = std::make_unique<CRWLayoutController>(this);
    mGetScene()->m_onDrawingChanged = [this] { mOnDrawingChanged(); };
    m_controller->m_onOverlayChanged = [this] { viewport()->update(); };
    m_controller->m_onOverlayMoved = [this](const Rect& before, const Rect& after, bool band) {
        auto onScreen = [this](const Rect& r) {
            return r.IsEmpty() ? QRect() : mapFromScene(R(r)).boundingRect().adjusted(-3, -3, 3, 3);
        };
        const QRect a = onScreen(before), b = onScreen(after);
        if (!band) {
            viewport()->update(QRegion(a) + QRegion(b));
            return;
        }
        // A rubber band changes only where it grew or shrank, and along its edges.
        auto edges = [](const QRect& r) { return QRegion(r) - QRegion(r.adjusted(6, 6, -6, -6)); };
        viewport()->update((QRegion(a) ^ QRegion(b)) + edges(a) + edges(b));
    };
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    viewport()->setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    m_scrollTimer.setInterval(CRWLayoutController::kScrollPeriod);
    connect(&m_scrollTimer, &QTimer::timeout, this, [this] { m_controller->mScrollTick(); });
}

CRWLayoutViewport::~CRWLayoutViewport()
{
    mGetScene()->m_onDrawingChanged = nullptr;
    m_scrollTimer.stop();
    m_controller->mAttach(nullptr);
}

void CRWLayoutViewport::mAttach(CZtModel* model, CZtDocumentState* document)
{
    CZTView::mAttach(model, document);
    m_controller->mAttach(model);
}

void CRWLayoutViewport::mSetScrolling(bool on)
{
    if (on && !m_scrollTimer.isActive()) {
        if (m_controller)
            m_controller->mScrollStart();
        m_scrollTimer.start();
    } else if (!on)
        m_scrollTimer.stop();
}

// ---- commands --------------------------------------------------------------------------------------------

bool CRWLayoutViewport::mHandles(int id) const
{
    using namespace ztcmd;
    return CZTView::mHandles(id) || m_controller->mHandles(id) || id == Print || id == PrintPreview ||
           id == PageSetup || id == PrintSetup || id == SnapToGrid || id == GridProperties;
}

bool CRWLayoutViewport::mIsChecked(int id) const
{
    if (id == ztcmd::SnapToGrid)
        return m_controller->m_snapToGrid;
    if (id == ztcmd::TextTool)
        return m_controller->m_textTool;
    return CZTView::mIsChecked(id);
}

std::optional<bool> CRWLayoutViewport::mIsEnabled(int id) const
{
    if (m_controller->mHandles(id))
        return m_controller->mIsEnabled(id);
    if (mHandles(id))
        return ZtEditorCommandEnabled(id, m_controller->mGetState());
    return std::nullopt;
}

std::vector<int> CRWLayoutViewport::mGetSelection() const { return m_controller->mGetSelection().mIds(); }

void CRWLayoutViewport::mClearSelection() { m_controller->mSetSelection({}); }

void CRWLayoutViewport::mOnTimer(int id) { m_controller->OnTimer(id); }

bool CRWLayoutViewport::mOnCommand(int id)
{
    using namespace ztcmd;
    if (m_controller->mHandles(id))
        return m_controller->mOnCommand(id);
    if (!mHandles(id))
        return false;
    if (!*mIsEnabled(id))
        return true;
    switch (id) {
    case SnapToGrid:
        m_controller->m_snapToGrid = !m_controller->m_snapToGrid;
        return true;
    case GridProperties:
        mRunGridProperties();
        return true;
    case PageSetup:
    case PrintSetup: {
        QPageSetupDialog dialog(&mGetPrinter(), this);
        dialog.setWindowTitle(id == PageSetup ? QStringLiteral("Page Setup") : QStringLiteral("Print Setup"));
        dialog.exec();
        return true;
    }
    case Print:
    case PrintPreview: {
        QPrinter& session = mGetPrinter();
        // A file instead of paper: a PDF printer with the session's page settings.
        std::unique_ptr<QPrinter> file;
        if (!m_printToFile.empty()) {
            file = std::make_unique<QPrinter>(QPrinter::HighResolution);
            file->setOutputFormat(QPrinter::PdfFormat);
            file->setOutputFileName(QString::fromStdString(m_printToFile));
            file->setPageLayout(session.pageLayout());
            file->setDocName(session.docName());
        }
        QPrinter* printer = file ? file.get() : &session;
        if (id == PrintPreview) {
            QPrintPreviewDialog preview(printer, this);
            preview.setObjectName(QStringLiteral("LayoutPrintPreview"));
            connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { mPrint(p); });
            preview.exec();
            // Settings changed in the preview stay for the session.
            if (file)
                session.setPageLayout(file->pageLayout());
        } else if (file) {
            mPrint(printer);
        } else {
            QPrintDialog dialog(printer, this);
            if (dialog.exec() == QDialog::Accepted)
                mPrint(printer);
        }
        return true;
    }
    default:
        return CZTView::mOnCommand(id);
    }
}

bool CRWLayoutViewport::mRunGridProperties()
{
    QDialog dlg(this);
    dlg.setWindowTitle(QStringLiteral("Grid Properties"));
    dlg.setObjectName(QStringLiteral("GridProperties"));
    auto* x = new QSpinBox(&dlg);
    auto* y = new QSpinBox(&dlg);
    for (QSpinBox* s : {x, y}) {
        s->setRange(2, 200);
        s->setSuffix(QStringLiteral(" units"));
    }
    x->setValue(mGetScene()->mGetGridX());
    y->setValue(mGetScene()->mGetGridY());
    auto* show = new QCheckBox(QStringLiteral("Show grid"), &dlg);
    show->setChecked(mGetScene()->mGetGrid());
    auto* snap = new QCheckBox(QStringLiteral("Snap to grid"), &dlg);
    snap->setChecked(m_controller->m_snapToGrid);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Horizontal spacing:"), x);
    form->addRow(QStringLiteral("Vertical spacing:"), y);
    form->addRow(show);
    form->addRow(snap);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dlg);
    layout->addLayout(form);
    layout->addWidget(buttons);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    mGetScene()->mSetGridSpacing(x->value(), y->value());
    mGetScene()->mSetGrid(show->isChecked());
    m_controller->m_snapToGrid = snap->isChecked();
    return true;
}

// ---- printing ----------------------------------------------------------------------------------------------

QPrinter& CRWLayoutViewport::mGetPrinter()
{
    if (!m_printer) {
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        m_printer->setPageOrientation(QPageLayout::Landscape);
        m_printer->setDocName(QStringLiteral("Layout"));
    }
    return *m_printer;
}

void CRWLayoutViewport::mPrint(QPrinter* printer)
{
    CRWLayoutScene* scene = mGetScene();
    scene->mEnsureBuilt();
    const zt::diagram::Model* model = scene->mGetModel();
    const int w = model ? model->GetWidth() : 1100, h = model ? model->GetHeight() : 850;
    // Paper shows the layout, not the editor's aids.
    const bool bounds = scene->mGetPageBounds(), grid = scene->mGetGrid();
    scene->mSetPageBounds(false);
    scene->mSetGrid(false);
    QPainter painter(printer);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const QRectF target = printer->pageLayout().paintRectPixels(printer->resolution());
    bool first = true;
    for (const Rect& page : ZtPageRects(w, h)) {
        if (!first)
            printer->newPage();
        first = false;
        scene->render(&painter, QRectF(0, 0, target.width(), target.height()), R(page), Qt::KeepAspectRatio);
    }
    painter.end();
    scene->mSetPageBounds(bounds);
    scene->mSetGrid(grid);
}

// ---- zoom ---------------------------------------------------------------------------------------------------

void CRWLayoutViewport::mZoomBy(double factor, const QPoint& anchor)
{
    const int percent =
        std::clamp(static_cast<int>(std::lround(mGetZoomPercent() * factor)), kZoomMinPercent, kZoomMaxPercent);
    if (percent == mGetZoomPercent())
        return;
    const QPointF before = mapToScene(anchor);
    mSetZoomPercent(percent);
    // The layout point under the mouse stays under it.
    const QPoint now = mapFromScene(before);
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + now.x() - anchor.x());
    verticalScrollBar()->setValue(verticalScrollBar()->value() + now.y() - anchor.y());
}

// ---- events -------------------------------------------------------------------------------------------------

void CRWLayoutViewport::mousePressEvent(QMouseEvent* e)
{
    if (!m_controller->mMousePress(e))
        CZTView::mousePressEvent(e);
}

void CRWLayoutViewport::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_controller->mMouseMove(e))
        CZTView::mouseMoveEvent(e);
}

void CRWLayoutViewport::mouseReleaseEvent(QMouseEvent* e)
{
    if (!m_controller->mMouseRelease(e))
        CZTView::mouseReleaseEvent(e);
}

void CRWLayoutViewport::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (!m_controller->mMouseDoubleClick(e))
        CZTView::mouseDoubleClickEvent(e);
}

void CRWLayoutViewport::contextMenuEvent(QContextMenuEvent* e)
{
    if (!m_controller->mContextMenu(e))
        CZTView::contextMenuEvent(e);
}

void CRWLayoutViewport::keyPressEvent(QKeyEvent* e)
{
    if (!m_controller->mKeyPress(e))
        CZTView::keyPressEvent(e);
}

void CRWLayoutViewport::wheelEvent(QWheelEvent* e)
{
    m_controller->mWheel();
    if (e->modifiers() & Qt::ControlModifier) {
        const int steps = e->angleDelta().y() / 120;
        if (steps != 0)
            mZoomBy(std::pow(1.25, steps), e->position().toPoint());
        e->accept();
        return;
    }
    CZTView::wheelEvent(e);
}

void CRWLayoutViewport::leaveEvent(QEvent* e)
{
    m_controller->mLeave();
    CZTView::leaveEvent(e);
}

void CRWLayoutViewport::dragEnterEvent(QDragEnterEvent* e)
{
    if (m_controller->mCanDrop(e->mimeData())) {
        e->setDropAction(Qt::CopyAction);
        e->accept();
        m_controller->mDragMove(e->position().toPoint());
    } else {
        e->ignore();
    }
}

void CRWLayoutViewport::dragMoveEvent(QDragMoveEvent* e)
{
    if (m_controller->mCanDrop(e->mimeData())) {
        e->setDropAction(Qt::CopyAction);
        e->accept();
        m_controller->mDragMove(e->position().toPoint());
    } else {
        e->ignore();
    }
}

void CRWLayoutViewport::dragLeaveEvent(QDragLeaveEvent* e)
{
    m_controller->mDragLeave();
    e->accept();
}

void CRWLayoutViewport::dropEvent(QDropEvent* e)
{
    if (m_controller->mDrop(e->mimeData(), e->position().toPoint())) {
        e->setDropAction(Qt::CopyAction);
        e->accept();
    } else {
        e->ignore();
    }
}

// ---- the kept layout ---------------------------------------------------------------------------------------

void CRWLayoutViewport::mSetLayerKept(bool on)
{
    m_layerKept = on;
    m_layer = QImage();
    m_layerStale = QRegion();
    viewport()->update();
}

void CRWLayoutViewport::mOnDrawingChanged()
{
    // Qt repaints the place an item left (moved, removed) where it painted the item itself; the items
    // are drawn into the kept layout instead, so the repaint is asked for here.
    const CRWLayoutScene::DrawingChanges& changes = mGetScene()->mPeekDrawingChanges();
    if (changes.all)
        viewport()->update();
    else if (!changes.part.isEmpty())
        viewport()->update(viewportTransform().mapRect(changes.part).toAlignedRect().adjusted(-2, -2, 2, 2));
}

void CRWLayoutViewport::paintEvent(QPaintEvent* e)
{
    // On a screen of a fractional pixel ratio the kept pixels would not meet the window's one to one.
    const qreal dpr = viewport()->devicePixelRatio();
    if (!m_layerKept || dpr != std::floor(dpr)) {
        CZTView::paintEvent(e);
        return;
    }
    const QRegion exposed = e->region();
    QPainter p(viewport());
    // The layout is kept in the pixel format of what it is shown on (the window's backing store), so
    // that it is drawn exactly as it would be drawn there.
    const QPaintDevice* target = p.paintEngine() ? p.paintEngine()->paintDevice() : nullptr;
    if (target && target->devType() == QInternal::Image) {
        const QImage::Format format = static_cast<const QImage*>(target)->format();
        if (!m_layer.isNull() && m_layer.format() != format)
            m_layer = QImage();
        m_layerFormat = format;
    }
    mRefreshLayer(exposed);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& r : exposed)
        p.drawImage(QRectF(r), m_layer, QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setRenderHints(renderHints());
    p.setWorldTransform(viewportTransform());
    drawForeground(&p, mapToScene(exposed.boundingRect()).boundingRect());
}

void CRWLayoutViewport::mRefreshLayer(const QRegion& exposed)
{
    const QRect all = viewport()->rect();
    const qreal dpr = viewport()->devicePixelRatio();
    const QSize pixels(static_cast<int>(std::ceil(all.width() * dpr)), static_cast<int>(std::ceil(all.height() * dpr)));
    const QTransform t = viewportTransform();
    const CRWLayoutScene::DrawingChanges changes = mGetScene()->mTakeDrawingChanges();
    if (m_layer.size() != pixels || m_layer.devicePixelRatio() != dpr || changes.all) {
        if (m_layer.size() != pixels)
            m_layer = QImage(pixels, m_layerFormat);
        m_layer.setDevicePixelRatio(dpr);
        m_layerStale = all;
    } else if (t != m_layerTransform) {
        // A scroll moves what is drawn (as Qt moves what is shown); a zoom draws everything again.
        const QTransform& was = m_layerTransform;
        const double dx = t.dx() - was.dx(), dy = t.dy() - was.dy();
        const bool shift = t.m11() == was.m11() && t.m12() == was.m12() && t.m21() == was.m21() &&
                           t.m22() == was.m22() && t.type() <= QTransform::TxScale && dx == std::round(dx) &&
                           dy == std::round(dy) && dx * dpr == std::round(dx * dpr) &&
                           dy * dpr == std::round(dy * dpr) && std::abs(dx) < all.width() &&
                           std::abs(dy) < all.height();
        if (shift && ShiftPixels(m_layer, static_cast<int>(dx * dpr), static_cast<int>(dy * dpr))) {
            const QPoint by(static_cast<int>(dx), static_cast<int>(dy));
            m_layerStale.translate(by);
            m_layerStale = (m_layerStale + (QRegion(all) - QRegion(all.translated(by)))) & all;
        } else {
            m_layerStale = all;
        }
    }
    m_layerTransform = t;
    if (!changes.part.isEmpty())
        m_layerStale += t.mapRect(changes.part).toAlignedRect().adjusted(-2, -2, 2, 2) & all;
    if (m_layerStale.rectCount() > 16)
        m_layerStale = m_layerStale.boundingRect();
    QRegion now = m_layerStale & exposed;
    if (now.isEmpty())
        return;
    if (now.rectCount() > 8)
        now = now.boundingRect();
    m_layerStale -= now;
    mDrawLayer(now);
}

namespace {

// The kept layer's base clip (pixels; an empty region clears it). It is what Qt sets on a window's
// paint engine for the window's exposed region, so the layer's smoothed edges come out exactly as a
// paint of the window would draw them; a clip set on the painter instead blends them a shade apart.
// QPaintEngine::setSystemClip is marked internal in Qt: it is called here and nowhere else. Should it
// change or go, the fallback is QPainter::setClipRegion on the layer's painter (edges a shade apart
// where the layer is drawn in parts), or the view drawing without the kept layer (the Select All and
// rubber-band frames then take 22-24 ms at 1,000 instances instead of 3-6 ms, docs/performance.md).
void SetLayerBaseClip(QPaintEngine* engine, const QRegion& pixels) { engine->setSystemClip(pixels); }

}  // namespace

void CRWLayoutViewport::mDrawLayer(const QRegion& area)
{
    // What the view itself draws where it is exposed: the background, then the items bottom to top,
    // each told which part of it is seen. The area is the painter's base clip, as an exposed region is
    // on the window: a clip set on the painter blends smoothed edges a shade apart.
    QPaintEngine* engine = m_layer.paintEngine();
    if (!engine)
        return;
    const qreal dpr = m_layer.devicePixelRatio();
    SetLayerBaseClip(engine, dpr == 1.0 ? area : QTransform::fromScale(dpr, dpr).map(area));
    QPainter p(&m_layer);
    // As a painter on the viewport starts.
    p.setPen(QPen(viewport()->palette().brush(viewport()->foregroundRole()), 1));
    p.setFont(viewport()->font());
    p.setRenderHints(renderHints());
    const QTransform& t = m_layerTransform;
    const QTransform back = t.inverted();
    p.setWorldTransform(t);
    p.save();
    const QRect box = area.boundingRect();
    drawBackground(&p, back.mapRect(QRectF(box.adjusted(-1, -1, 1, 1))));
    p.restore();
    // Items are looked for with two pixels more round the area, for their smoothed edges.
    const QList<QGraphicsItem*> items = mGetScene()->items(back.mapRect(QRectF(box.adjusted(-2, -2, 2, 2))),
                                                           Qt::IntersectsItemBoundingRect, Qt::AscendingOrder, t);
    QStyleOptionGraphicsItem option;
    std::vector<QRectF> seen;
    for (const QRect& r : area)
        seen.push_back(back.mapRect(QRectF(r)));
    for (QGraphicsItem* item : items) {
        if (!item->isVisible())
            continue;
        const QRectF bounds = item->boundingRect();
        option.state = item->isEnabled() ? QStyle::State_Enabled : QStyle::State_None;
        option.rect = bounds.toAlignedRect();
        option.exposedRect = QRectF();
        for (const QRectF& r : seen)
            option.exposedRect |= item->mapRectFromScene(r);
        option.exposedRect &= bounds;
        // The layout's items set every pen, brush and font they draw with: no state is saved per item.
        p.setWorldTransform(item->sceneTransform() * t);
        item->paint(&p, &option, viewport());
    }
    p.end();
    SetLayerBaseClip(engine, QRegion());
}

// ---- what the editor draws over the layout ---------------------------------------------------------------

void CRWLayoutViewport::drawForeground(QPainter* p, const QRectF& exposed)
{
    CRWLayoutController& c = *m_controller;
    CZtModel* model = c.mGetModel();
    if (!model)
        return;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRectF area = exposed.adjusted(-8, -8, 8, 8);

    // The selection: a frame round each box, wires traced over; corner handles while few are selected
    // (on a large selection they would only hide the layout).
    const std::vector<int>& selected = c.mGetSelection().mIds();
    const bool handles = selected.size() <= 64;
    std::vector<QLineF> traces;
    std::vector<QRectF> frames;
    std::vector<QRectF> grips;
    int traceWidth = 1;
    for (int id : selected) {
        Component* comp = model->FindById(id);
        if (!comp)
            continue;
        if (auto* w = dynamic_cast<zt::diagram::LinkComponent*>(comp)) {
            const QPolygonF line = WireLine(*w);
            if (!line.boundingRect().adjusted(-4, -4, 4, 4).intersects(area))
                continue;
            for (int i = 1; i < line.size(); ++i)
                traces.emplace_back(line[i - 1], line[i]);
            traceWidth = std::max(traceWidth, w->Line().width);
            if (handles)
                for (const QPointF& pt : line)
                    grips.emplace_back(pt.x() - 2.5, pt.y() - 2.5, 5, 5);
            continue;
        }
        const QRectF box = R(FrameOf(comp)).adjusted(-3, -3, 3, 3);
        if (!box.adjusted(-4, -4, 4, 4).intersects(area))
            continue;
        frames.push_back(box);
        if (handles)
            for (const QPointF& corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()})
                grips.emplace_back(corner.x() - 2.5, corner.y() - 2.5, 5, 5);
    }
    if (!traces.empty()) {
        // Smoothing wide lines is the costly part of painting a large selection: only a few get it.
        // Without smoothing, square caps let the raster engine fill each segment straight instead of
        // stroking its outline; at two pixels they cover what round caps cover at the joints.
        QColor glow = kSelection;
        glow.setAlpha(handles ? 110 : 255);
        QPen pen = Cosmetic(glow, traceWidth + (handles ? 4 : 1));
        pen.setCapStyle(handles ? Qt::RoundCap : Qt::SquareCap);
        p->setPen(pen);
        p->setRenderHint(QPainter::Antialiasing, handles);
        p->drawLines(traces.data(), static_cast<int>(traces.size()));
        p->setRenderHint(QPainter::Antialiasing, true);
    }
    if (!frames.empty()) {
        QColor fill = kSelection;
        fill.setAlpha(28);
        // A one-pixel frame is drawn straight; a wider one is stroked, which a large selection feels.
        p->setPen(Cosmetic(kSelection, handles ? 1.5 : 1));
        p->setBrush(fill);
        if (handles) {
            for (const QRectF& box : frames)
                p->drawRoundedRect(box, 3, 3);
        } else {
            p->setRenderHint(QPainter::Antialiasing, false);
            p->setBrush(Qt::NoBrush);
            p->drawRects(frames.data(), static_cast<int>(frames.size()));
            p->setRenderHint(QPainter::Antialiasing, true);
        }
    }
    if (!grips.empty()) {
        p->setPen(Cosmetic(kSelection, 1));
        p->setBrush(Qt::white);
        p->drawRects(grips.data(), static_cast<int>(grips.size()));
    }

    // Outlines of a move in progress.
    if (c.mGetDrag() == CRWLayoutController::Drag::move) {
        const Point d = c.mGetMoveOffset();
        p->setPen(Cosmetic(QColor(40, 40, 40), 1, Qt::DashLine));
        p->setBrush(Qt::NoBrush);
        for (int id : c.mGetMoveSet()) {
            Component* comp = model->FindById(id);
            if (!comp)
                continue;
            if (auto* w = dynamic_cast<zt::diagram::LinkComponent*>(comp))
                p->drawPolyline(WireLine(*w, d.x, d.y));
            else
                p->drawRect(R(FrameOf(comp).Offset(d.x, d.y)));
        }
    }

    // The rubber band.
    if (c.mGetDrag() == CRWLayoutController::Drag::rubberBand) {
        QColor fill = kSelection;
        fill.setAlpha(36);
        p->setPen(Cosmetic(kSelection, 1, Qt::DashLine));
        p->setBrush(fill);
        p->drawRect(R(c.mGetRubberBand()));
    }

    // The wire being drawn, in its type's colour.
    if (c.mIsWiring()) {
        const std::vector<Point> line = c.mGetWire().mGetLine();
        if (line.size() >= 2) {
            const ZtWireStyle& style = ZtWireStyleFor(c.mGetWire().mGetType());
            QPolygonF poly;
            for (Point pt : line)
                poly << QPointF(pt.x, pt.y);
            p->setPen(Cosmetic(CRWLayoutPainter::ColorOf(style.color), std::max(1, style.width) + 0.5, Qt::DashLine));
            p->setBrush(Qt::NoBrush);
            p->drawPolyline(poly);
            p->setPen(Cosmetic(CRWLayoutPainter::ColorOf(style.color), 1));
            p->setBrush(Qt::white);
            p->drawEllipse(poly.back(), 3, 3);
        }
    }

    // The pin under the mouse: green where a wire may start or end, red where it is refused.
    if (CZtBasePort* pin = c.mGetHotPin()) {
        const Point pc = pin->ToModel({0, 0});
        const bool refused = c.mGetHotState() == CWireDrawing::Candidate::refused;
        p->setPen(Cosmetic(refused ? kRefused : kAllowed, 2));
        p->setBrush(Qt::NoBrush);
        p->drawEllipse(QPointF(pc.x, pc.y), 7, 7);
    }

    // Where a dragged module will land.
    if (c.mHasDropMarker()) {
        QColor fill = kAllowed;
        fill.setAlpha(40);
        p->setPen(Cosmetic(kAllowed, 1.5, Qt::DashLine));
        p->setBrush(fill);
        p->drawRoundedRect(R(c.mGetDropRect()), 3, 3);
    }
    p->restore();
}
