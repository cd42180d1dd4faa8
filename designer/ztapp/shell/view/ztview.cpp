/*
 * Shows the layout scene at a zoom percentage and carries out the zoom, page-bounds and grid
 * commands. Zoom commands all end in mSetZoomPercent, which keeps the percentage and the view's
 * transform in step, while the page-bounds and grid flags live in the scene and are toggled there.
 * The scene is created with the view as its parent and follows whichever model was last attached.
 */
#include "ztapp/shell/view/ztview.h"

#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/shell/core/ztcommands.h"
#include "ztapp/shell/core/ztzoom.h"

CZTView::CZTView(QWidget* parent) : QGraphicsView(parent), m_scene(new CRWLayoutScene(this))
{
    setScene(m_scene);
    setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    setViewportUpdateMode(QGraphicsView::BoundingRectViewportUpdate);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setFrameShape(QFrame::NoFrame);
    setObjectName("LayoutView");
}

// Stops the scene observing the model and drops its items here; the scene itself, a child of the
// view, is deleted later.
CZTView::~CZTView() { m_scene->mSetModel(nullptr); }

void CZTView::mAttach(CZtModel* model, CZtDocumentState* document)
{
    // A null model skips this step but still reaches the scene, which then empties itself.
    if (model)
        model->mAttach(document, this);
    m_scene->mSetModel(model);
}

// Keep these ids in step with the cases of mOnCommand.
bool CZTView::mHandles(int id) const
{
    using namespace ztcmd;
    return id == Zoom50 || id == Zoom75 || id == Zoom100 || id == Zoom200 || id == ZoomIn || id == ZoomOut ||
           id == ZoomToFit || id == PageBounds || id == Grid;
}

void CZTView::mSetZoomPercent(int percent)
{
    const bool changed = percent != m_zoom;
    m_zoom = percent;
    // Replaces the transform rather than multiplying it, so zooms don't accumulate: 200 gives a
    // scale of 2.0 whatever came before.
    setTransform(QTransform::fromScale(percent / 100.0, percent / 100.0));
    if (changed)
        Q_EMIT zoomChanged(percent);
}

void CZTView::mZoomToFit()
{
    // Asking for the bounds builds any pending items first, so a model just attached is measured
    // in full.
    QRectF drawing = m_scene->mDrawingBounds();
    if (drawing.isEmpty()) {
        const zt::diagram::Model* model = m_scene->mGetModel();
        if (!model)
            return;
        drawing = QRectF(0, 0, model->GetWidth(), model->GetHeight());
    }
    const QSize room = viewport()->size();
    mSetZoomPercent(ZtZoomToFit(drawing.width(), drawing.height(), room.width(), room.height(), 10));
    // Centred after zooming, since the scroll range depends on the new scale.
    centerOn(drawing.center());
}

bool CZTView::mOnCommand(int id)
{
    using namespace ztcmd;
    switch (id) {
    case Zoom50:
        mSetZoomPercent(50);
        return true;
    case Zoom75:
        mSetZoomPercent(75);
        return true;
    case Zoom100:
        mSetZoomPercent(100);
        return true;
    case Zoom200:
        mSetZoomPercent(200);
        return true;
    case ZoomIn:
        mSetZoomPercent(ZtZoomIn(m_zoom));
        return true;
    case ZoomOut:
        mSetZoomPercent(ZtZoomOut(m_zoom));
        return true;
    case ZoomToFit:
        mZoomToFit();
        return true;
    case PageBounds:
        m_scene->mSetPageBounds(!m_scene->mGetPageBounds());
        return true;
    case Grid:
        m_scene->mSetGrid(!m_scene->mGetGrid());
        return true;
    default:
        return false;
    }
}

// An in-between zoom such as 60 checks none of the four percentages.
bool CZTView::mIsChecked(int id) const
{
    using namespace ztcmd;
    switch (id) {
    case Zoom50:
        return m_zoom == 50;
    case Zoom75:
        return m_zoom == 75;
    case Zoom100:
        return m_zoom == 100;
    case Zoom200:
        return m_zoom == 200;
    case PageBounds:
        return m_scene->mGetPageBounds();
    case Grid:
        return m_scene->mGetGrid();
    default:
        return false;
    }
}
