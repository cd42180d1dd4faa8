// The view of the open layout: a graphics view over the layout scene, with the zoom, page-bound and
// grid commands of the View menu. It only shows the layout; the layout editor derives from it and adds
// its controller, which is why the frame reaches commands, selection and the hover tick through the
// virtual operations below.
#pragma once

#include <QGraphicsView>

#include <optional>
#include <vector>

#include "ztapp/shell/view/rwlayoutscene.h"

class CZtModel;
class CZtDocumentState;

class CZTView : public QGraphicsView {
    Q_OBJECT
public:
    explicit CZTView(QWidget* parent = nullptr);
    ~CZTView() override;

    // Shows the document's layout model and attaches the model to the document and this view.
    virtual void mAttach(CZtModel* model, CZtDocumentState* document);
    CRWLayoutScene* mGetScene() const { return m_scene; }

    // View commands routed from the frame: zoom percentages, page bounds, grid. False when the
    // command is not the view's.
    virtual bool mOnCommand(int id);
    // Checked state of the view's own commands (page bounds, grid, the current zoom).
    virtual bool mIsChecked(int id) const;
    virtual bool mHandles(int id) const;
    // Enabled state of a command the view handles; empty leaves it to the frame's rules.
    virtual std::optional<bool> mIsEnabled(int id) const
    {
        (void)id;
        return std::nullopt;
    }
    // The selected components (ids) and clearing them; the plain view selects nothing.
    virtual std::vector<int> mGetSelection() const { return {}; }
    virtual void mClearSelection() {}
    // The frame's timer ticks (the 100 ms hover tick among them).
    virtual void mOnTimer(int id) { (void)id; }
    int mGetZoomPercent() const { return m_zoom; }
    void mSetZoomPercent(int percent);
    // The whole drawing (the page when nothing is drawn) in view, as large as it fits.
    void mZoomToFit();

Q_SIGNALS:
    void zoomChanged(int percent);

private:
    CRWLayoutScene* m_scene;
    int m_zoom = 100;
};
