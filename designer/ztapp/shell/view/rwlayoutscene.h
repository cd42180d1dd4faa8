// The layout's scene: one graphics item per component of the diagram model (module instances, layout
// pins, wires), kept in step with the model by observing it. Items draw their component's operations
// through the painter; the background shows the pages in the layout's colour.
#pragma once

#include <QGraphicsItem>
#include <QGraphicsScene>

#include <functional>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/diagram/diagram.h"
#include "ztapp/shell/core/layoutdrawing.h"

class CRWLayoutGroup;

class CRWLayoutItem : public QGraphicsItem {
public:
    explicit CRWLayoutItem(zt::diagram::Component* component);
    // Rereads the component's drawing operations and bounds.
    void mRebuild();
    zt::diagram::Component* mGetComponent() const { return m_component; }
    const std::vector<ZtDrawOp>& mGetOps() const { return m_ops; }

    QRectF boundingRect() const override { return m_bounds; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    zt::diagram::Component* m_component;
    std::vector<ZtDrawOp> m_ops;
    QRectF m_bounds;
};

class CRWLayoutScene : public QGraphicsScene, public zt::diagram::ModelObserver {
public:
    explicit CRWLayoutScene(QObject* parent = nullptr);
    ~CRWLayoutScene() override;

    // Observes the model (null: shows nothing) and builds its items.
    void mSetModel(zt::diagram::Model* model);
    zt::diagram::Model* mGetModel() const { return m_model; }
    void OnModelEvent(zt::diagram::ModelEvent event, zt::diagram::Component* component) override;
    // Drops every item at once and builds the items of the whole model again when the event loop runs
    // (or when they are asked for first), so that the several "all" notifications of one operation (a
    // file opened, a refresh) build the layout's items once.
    void mRebuildAll();
    // Builds the items now if a rebuild is pending (before reading the scene's items through
    // QGraphicsScene: rendering, bounds).
    void mEnsureBuilt();
    // Rebuilds the items changed since the last call and the scene's extent. Changes are collected
    // and applied once the event loop runs, so a model operation that touches a component many times
    // redraws it once.
    void mFlush();
    CRWLayoutItem* mItemFor(const zt::diagram::Component* component);
    // What the items draw, in layout units (empty when nothing is drawn).
    QRectF mDrawingBounds();
    std::size_t mItemCount();
    // How many times the items of the whole model were built, and whether a rebuild waits.
    int mGetBuildCount() const { return m_builds; }
    bool mIsRebuildPending() const { return m_rebuildPending; }

    void mSetPageBounds(bool on);
    void mSetGrid(bool on);
    bool mGetPageBounds() const { return m_pageBounds; }
    bool mGetGrid() const { return m_grid; }
    // Grid spacing in layout units.
    void mSetGridSpacing(int x, int y);
    int mGetGridX() const { return m_gridX; }
    int mGetGridY() const { return m_gridY; }

    // What the scene draws (background and items) changed: in a part of the layout (layout units) or
    // everywhere. A view that keeps the drawn layout between frames takes the changes before it paints;
    // m_onDrawingChanged asks it for a repaint of the changed part (Qt repaints where an item went or
    // was only where it last painted the item itself).
    struct DrawingChanges {
        bool all = false;
        QRectF part;
    };
    DrawingChanges mTakeDrawingChanges();
    const DrawingChanges& mPeekDrawingChanges() const { return m_drawn; }
    std::function<void()> m_onDrawingChanged;

protected:
    void drawBackground(QPainter* painter, const QRectF& rect) override;
    bool event(QEvent* event) override;

private:
    void mAdd(zt::diagram::Component* component);
    // The group a new item joins: the newest of its kind (boxes, or wires above them) while it has room.
    // Items hang under groups of a few dozen rather than at the top of the scene: Qt numbers a scene's
    // top-level items in order and numbers them all again when one is added after one was taken from
    // among them, so that a wire taken out and another put in would cost in proportion to the layout;
    // under a group it numbers that group's items.
    CRWLayoutGroup* mGroupFor(bool wire);
    void mEmpty();
    void mUpdateSceneRect();
    zt::diagram::Component* mTopLevel(zt::diagram::Component* c) const;

    void mScheduleFlush();
    friend class CRWLayoutItem;
    void mNoteDrawingChanged(const QRectF& part);
    void mNoteDrawingChangedAll();
    // An item's bounds went from `before` to `after` (null: none, as when it is added or removed).
    void mNoteItemBounds(const QRectF& before, const QRectF& after);
    void mTellDrawingChanged();

    zt::diagram::Model* m_model = nullptr;
    std::unordered_map<const zt::diagram::Component*, CRWLayoutItem*> m_items;
    std::unordered_set<CRWLayoutItem*> m_dirty;
    CRWLayoutGroup* m_lastGroup[2] = {nullptr, nullptr};   // of boxes, of wires
    bool m_flushPending = false;
    bool m_rebuildPending = false;
    // Items were added since the event loop last ran (Qt has not polished them yet).
    bool m_fresh = false;
    bool m_settlePending = false;
    bool m_extentDirty = false;
    // The union of the items' bounds, kept as items come, change and go, so that a change of one
    // item costs the same on any layout, the change of an item on the edge included: each edge's
    // values are counted (a layout's boxes share a few columns and rows), and when the last item at
    // an edge goes, the next value in is the new edge.
    struct Extent {
        std::map<double, int> left, top, right, bottom;
        void Add(const QRectF& r);
        void Remove(const QRectF& r);
        void Clear();
        QRectF Bounds() const;
    };
    Extent m_extent;
    int m_builds = 0;
    bool m_pageBounds = true;
    bool m_grid = false;
    int m_gridX = 16, m_gridY = 16;
    DrawingChanges m_drawn;
};
