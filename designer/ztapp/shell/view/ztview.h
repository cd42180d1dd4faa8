// The view of the open layout: a graphics view over the layout scene, with the zoom, page-bound and
// grid commands of the View menu. It only shows the layout; the layout editor adds its controller.
#pragma once

#include <QGraphicsView>

#include "ztapp/shell/view/rwlayoutscene.h"

class CZtModel;
class CZtDocumentState;

class CZTView : public QGraphicsView {
    Q_OBJECT
public:
    explicit CZTView(QWidget* parent = nullptr);
    ~CZTView() override;

    // Shows the document's layout model and attaches the model to the document and this view.
    void mAttach(CZtModel* model, CZtDocumentState* document);
    CRWLayoutScene* mGetScene() const { return m_scene; }

    // View commands routed from the frame: zoom percentages, page bounds, grid. False when the
    // command is not the view's.
    bool mOnCommand(int id);
    // Checked state of the view's own commands (page bounds, grid, the current zoom).
    bool mIsChecked(int id) const;
    bool mHandles(int id) const;
    int mGetZoomPercent() const { return m_zoom; }
    void mSetZoomPercent(int percent);

private:
    CRWLayoutScene* m_scene;
    int m_zoom = 100;
};
