#include "ztapp/shell/view/rwlayoutscene.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <cassert>
#include <cmath>
#include <utility>

#include "ztapp/shell/view/rwlayoutpainter.h"

using zt::diagram::Component;
using zt::diagram::ModelEvent;

namespace {
// Room around the pages, in layout units.
constexpr int kMargin = 48;
// Posted to the scene to apply the collected changes; a type of its own, so that delivering the
// scene's queued calls early (see mEmpty) does not apply them in the middle of a model operation.
const QEvent::Type kFlushEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
// Posted after items were added, behind Qt's own queued work on them: once it arrives, they are polished.
const QEvent::Type kSettledEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
// Items a group takes (see CRWLayoutScene::mGroupFor).
constexpr int kGroupSize = 64;
}  // namespace

// Holds items of the layout; draws nothing itself.
class CRWLayoutGroup : public QGraphicsItem {
public:
    explicit CRWLayoutGroup(double z)
    {
        setFlag(QGraphicsItem::ItemHasNoContents);
        setZValue(z);
    }
    QRectF boundingRect() const override { return {}; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

    int m_taken = 0;   // items it was given
    int m_held = 0;    // of those, items it holds still
};

CRWLayoutItem::CRWLayoutItem(Component* component) : m_component(component)
{
    // The painter is told which part is exposed (long wires are stroked only there).
    setFlag(QGraphicsItem::ItemUsesExtendedStyleOption);
    mRebuild();
}

void CRWLayoutItem::mRebuild()
{
    // Null while the item is being made (its scene notes it when it is added).
    auto* layout = static_cast<CRWLayoutScene*>(scene());
    if (layout)
        layout->mNoteDrawingChanged(m_bounds);
    prepareGeometryChange();
    const QRectF before = m_bounds;
    m_ops = ZtBuildDrawOps(*m_component);
    const zt::diagram::Rect b = ZtDrawOpsBounds(m_ops);
    // Texts may run past their boxes with a real font: leave them room. What draws nothing (a wire
    // not attached yet) covers nothing.
    m_bounds = m_ops.empty() ? QRectF() : QRectF(b.left, b.top, b.Width(), b.Height()).adjusted(-24, -4, 24, 8);
    update();
    if (layout) {
        layout->mNoteDrawingChanged(m_bounds);
        layout->mNoteItemBounds(before, m_bounds);
    }
}

void CRWLayoutItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    CRWLayoutPainter::Paint(*painter, m_ops, option->levelOfDetailFromTransform(painter->worldTransform()),
                            &option->exposedRect);
}

CRWLayoutScene::CRWLayoutScene(QObject* parent) : QGraphicsScene(parent)
{
    setItemIndexMethod(QGraphicsScene::BspTreeIndex);
}

CRWLayoutScene::~CRWLayoutScene()
{
    if (m_model)
        m_model->RemoveObserver(this);
}

void CRWLayoutScene::mSetModel(zt::diagram::Model* model)
{
    if (m_model)
        m_model->RemoveObserver(this);
    m_model = model;
    if (m_model)
        m_model->AddObserver(this);
    mRebuildAll();
}

void CRWLayoutScene::mRebuildAll()
{
    // The items go at once: none outlives the component it was made for.
    mEmpty();
    m_rebuildPending = true;
    mScheduleFlush();
    update();
    mNoteDrawingChangedAll();
    mTellDrawingChanged();
}

void CRWLayoutScene::mEnsureBuilt()
{
    if (!m_rebuildPending)
        return;
    m_rebuildPending = false;
    ++m_builds;
    if (m_model)
        m_items.reserve(m_model->GetChildCount());
    if (m_model)
        for (const auto& c : m_model->GetChildren())
            mAdd(c.get());
    m_extentDirty = false;
    mUpdateSceneRect();
    update();
    mNoteDrawingChangedAll();
    mTellDrawingChanged();
}

void CRWLayoutScene::mEmpty()
{
    m_dirty.clear();
    m_extent.Clear();
    if (m_items.empty())
        return;
    m_items.clear();
    // Qt polishes new items on a later turn of the event loop, and deleting an item still waiting for
    // it searches all the items waiting: a layout replaced right after it was built would empty in time
    // growing with the square of its items. The scene's queued calls (its polish among them) go first.
    if (m_fresh)
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    m_fresh = false;
    clear();
    m_lastGroup[0] = m_lastGroup[1] = nullptr;
    mNoteDrawingChangedAll();
}

CRWLayoutGroup* CRWLayoutScene::mGroupFor(bool wire)
{
    CRWLayoutGroup*& last = m_lastGroup[wire ? 1 : 0];
    if (!last || last->m_taken == kGroupSize) {
        // Wires stay visible over the boxes they connect.
        last = new CRWLayoutGroup(wire ? 1.0 : 0.0);
        addItem(last);
    }
    ++last->m_taken;
    ++last->m_held;
    return last;
}

void CRWLayoutScene::mAdd(Component* component)
{
    auto* item = new CRWLayoutItem(component);
    item->setParentItem(mGroupFor(component->AsLink() != nullptr));
    mNoteDrawingChanged(item->boundingRect());
    mNoteItemBounds(QRectF(), item->boundingRect());
    m_items[component] = item;
    m_fresh = true;
    if (!m_settlePending) {
        m_settlePending = true;
        QCoreApplication::postEvent(this, new QEvent(kSettledEvent), Qt::LowEventPriority);
    }
}

CRWLayoutItem* CRWLayoutScene::mItemFor(const Component* component)
{
    mEnsureBuilt();
    auto it = m_items.find(component);
    return it == m_items.end() ? nullptr : it->second;
}

QRectF CRWLayoutScene::mDrawingBounds()
{
    mEnsureBuilt();
    return m_extent.Bounds();
}

void CRWLayoutScene::mNoteItemBounds(const QRectF& before, const QRectF& after)
{
    // The items stand where their bounds say (none is moved or transformed); an item that draws
    // nothing has null bounds and covers nothing.
    if (before == after)
        return;
    if (!before.isNull())
        m_extent.Remove(before);
    if (!after.isNull())
        m_extent.Add(after);
}

void CRWLayoutScene::Extent::Add(const QRectF& r)
{
    ++left[r.left()];
    ++top[r.top()];
    ++right[r.right()];
    ++bottom[r.bottom()];
}

void CRWLayoutScene::Extent::Remove(const QRectF& r)
{
    // Given back exactly the values Add counted (an item's bounds as they were noted).
    auto drop = [](std::map<double, int>& counts, double v) {
        auto it = counts.find(v);
        assert(it != counts.end() && "an edge value is removed only after it was added");
        if (it != counts.end() && --it->second == 0)
            counts.erase(it);
    };
    drop(left, r.left());
    drop(top, r.top());
    drop(right, r.right());
    drop(bottom, r.bottom());
}

void CRWLayoutScene::Extent::Clear()
{
    left.clear();
    top.clear();
    right.clear();
    bottom.clear();
}

QRectF CRWLayoutScene::Extent::Bounds() const
{
    if (left.empty())
        return {};
    return QRectF(QPointF(left.begin()->first, top.begin()->first), QPointF(right.rbegin()->first, bottom.rbegin()->first));
}

std::size_t CRWLayoutScene::mItemCount()
{
    mEnsureBuilt();
    return m_items.size();
}

Component* CRWLayoutScene::mTopLevel(Component* c) const
{
    while (c && c->GetParent() && c->GetParent() != m_model)
        c = c->GetParent();
    return c && c->GetParent() == m_model ? c : nullptr;
}

void CRWLayoutScene::mScheduleFlush()
{
    if (m_flushPending)
        return;
    m_flushPending = true;
    // Ahead of the view's repaint, which Qt posts at a lower priority.
    QCoreApplication::postEvent(this, new QEvent(kFlushEvent));
}

bool CRWLayoutScene::event(QEvent* event)
{
    if (event->type() == kFlushEvent) {
        mFlush();
        return true;
    }
    if (event->type() == kSettledEvent) {
        m_settlePending = false;
        m_fresh = false;
        return true;
    }
    return QGraphicsScene::event(event);
}

void CRWLayoutScene::mFlush()
{
    m_flushPending = false;
    mEnsureBuilt();
    for (CRWLayoutItem* item : m_dirty)
        item->mRebuild();
    m_dirty.clear();
    if (m_extentDirty) {
        m_extentDirty = false;
        mUpdateSceneRect();
    }
    mTellDrawingChanged();
}

void CRWLayoutScene::mNoteDrawingChanged(const QRectF& part)
{
    if (!m_drawn.all)
        m_drawn.part = m_drawn.part.united(part);
}

void CRWLayoutScene::mNoteDrawingChangedAll()
{
    m_drawn.all = true;
    m_drawn.part = QRectF();
}

void CRWLayoutScene::mTellDrawingChanged()
{
    if (m_onDrawingChanged && (m_drawn.all || !m_drawn.part.isEmpty()))
        m_onDrawingChanged();
}

CRWLayoutScene::DrawingChanges CRWLayoutScene::mTakeDrawingChanges()
{
    return std::exchange(m_drawn, DrawingChanges{});
}

void CRWLayoutScene::OnModelEvent(ModelEvent event, Component* component)
{
    if (event == ModelEvent::all) {
        mRebuildAll();
        return;
    }
    // The pending rebuild reads the model as it will be.
    if (m_rebuildPending)
        return;
    switch (event) {
    case ModelEvent::all:
        break;
    case ModelEvent::added:
        if (component && component->GetParent() == m_model && !m_items.count(component))
            mAdd(component);
        break;
    case ModelEvent::removed: {
        // The component has left the model: only its address is used.
        auto it = m_items.find(component);
        if (it != m_items.end()) {
            // Removing many items Qt has not polished yet costs as much as emptying them (see mEmpty).
            if (m_fresh)
                QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
            m_fresh = false;
            m_dirty.erase(it->second);
            mNoteDrawingChanged(it->second->boundingRect());
            mNoteItemBounds(it->second->boundingRect(), QRectF());
            auto* group = static_cast<CRWLayoutGroup*>(it->second->parentItem());
            removeItem(it->second);
            delete it->second;
            m_items.erase(it);
            // A group that holds nothing and takes nothing more goes.
            if (group && --group->m_held == 0 && group != m_lastGroup[0] && group != m_lastGroup[1]) {
                removeItem(group);
                delete group;
            }
        }
        break;
    }
    case ModelEvent::changed:
        if (component == m_model) {
            update();
            mNoteDrawingChangedAll();
            break;
        }
        if (auto it = m_items.find(mTopLevel(component)); it != m_items.end())
            m_dirty.insert(it->second);
        break;
    }
    m_extentDirty = true;
    mScheduleFlush();
}

void CRWLayoutScene::mUpdateSceneRect()
{
    int w = 1100, h = 850;
    if (m_model) {
        w = std::max(1, m_model->GetWidth());
        h = std::max(1, m_model->GetHeight());
    }
    QRectF area(0, 0, w, h);
    for (const auto& page : ZtPageRects(w, h))
        area = area.united(QRectF(page.left, page.top, page.Width(), page.Height()));
    // Drawing beyond the pages and the room around them is given room in whole pages: a drawing that
    // grows a little at a time (instances added one by one) changes the scene's rect, and so its index
    // of every item, once a page rather than at every step. What is drawn within the room (a module
    // dropped at a page's edge, its name and the texts' allowance reaching past it) changes nothing:
    // a view that shows the whole scene keeps its top-left corner in place, so a rect grown above or
    // left would move everything drawn.
    const QRectF drawn = mDrawingBounds();
    if (!drawn.isEmpty() && !area.adjusted(-kMargin, -kMargin, kMargin, kMargin).contains(drawn)) {
        auto outward = [](double v, int step, bool up) {
            return (up ? std::ceil(v / step) : std::floor(v / step)) * step;
        };
        area = area.united(QRectF(QPointF(outward(drawn.left(), w, false), outward(drawn.top(), h, false)),
                                  QPointF(outward(drawn.right(), w, true), outward(drawn.bottom(), h, true))));
    }
    setSceneRect(area.adjusted(-kMargin, -kMargin, kMargin, kMargin));
}

void CRWLayoutScene::mSetPageBounds(bool on)
{
    m_pageBounds = on;
    update();
    mNoteDrawingChangedAll();
    mTellDrawingChanged();
}

void CRWLayoutScene::mSetGrid(bool on)
{
    m_grid = on;
    update();
    mNoteDrawingChangedAll();
    mTellDrawingChanged();
}

void CRWLayoutScene::mSetGridSpacing(int x, int y)
{
    m_gridX = std::max(2, x);
    m_gridY = std::max(2, y);
    update();
    mNoteDrawingChangedAll();
    mTellDrawingChanged();
}

void CRWLayoutScene::drawBackground(QPainter* painter, const QRectF& rect)
{
    // Every painting of the scene (the views', the kept layer's, a print) starts here and reads the
    // items next. While a rebuild is pending (the notifications of one operation build the items
    // once, when the event loop runs) there is no item at all: a paint in the middle of an operation
    // shows the bare page, never an item whose component may be gone. A reader that needs the items
    // (a print, the bounds) builds them first with mEnsureBuilt.
    assert((!m_rebuildPending || m_items.empty()) && "no item is read while the scene waits for its build");
    assert((!m_rebuildPending || painter->device()->devType() != QInternal::Printer) &&
           "the scene is built before a print reads its items");
    painter->fillRect(rect, QColor(0xC9, 0xCE, 0xD6));
    const int w = m_model ? m_model->GetWidth() : 1100;
    const int h = m_model ? m_model->GetHeight() : 850;
    const std::uint32_t bg = m_model ? m_model->GetBackgroundColor() : 0x808080;
    QRectF area;
    for (const auto& page : ZtPageRects(w, h))
        area = area.united(QRectF(page.left, page.top, page.Width(), page.Height()));
    // A soft shadow under the sheet: only its two strips beyond the sheet are seen (blending the whole
    // sheet's area each frame would cost more than everything on it).
    const QRectF right(area.right(), area.top() + 4, 4, area.height());
    const QRectF bottom(area.left() + 4, area.bottom(), area.width() - 4, 4);
    for (const QRectF& strip : {right, bottom})
        painter->fillRect(strip.intersected(rect), QColor(0, 0, 0, 46));
    CRWLayoutPainter::PaintPages(*painter, rect, w, h, bg, m_pageBounds, m_grid, m_gridX, m_gridY);
}
