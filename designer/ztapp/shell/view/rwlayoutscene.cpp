#include "ztapp/shell/view/rwlayoutscene.h"

#include <QPainter>
#include <QTimer>
#include <QStyleOptionGraphicsItem>

#include "ztapp/shell/view/rwlayoutpainter.h"

using zt::diagram::Component;
using zt::diagram::ModelEvent;

namespace {
// Room around the pages, in layout units.
constexpr int kMargin = 48;
}  // namespace

CRWLayoutItem::CRWLayoutItem(Component* component) : m_component(component)
{
    // Wires stay visible over the boxes they connect.
    setZValue(component->AsLink() ? 1.0 : 0.0);
    // The painter is told which part is exposed (long wires are stroked only there).
    setFlag(QGraphicsItem::ItemUsesExtendedStyleOption);
    mRebuild();
}

void CRWLayoutItem::mRebuild()
{
    prepareGeometryChange();
    m_ops = ZtBuildDrawOps(*m_component);
    const zt::diagram::Rect b = ZtDrawOpsBounds(m_ops);
    // Texts may run past their boxes with a real font: leave them room.
    m_bounds = QRectF(b.left, b.top, b.Width(), b.Height()).adjusted(-24, -4, 24, 8);
    update();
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
    m_dirty.clear();
    m_items.clear();
    clear();
    if (m_model)
        for (const auto& c : m_model->GetChildren())
            mAdd(c.get());
    mUpdateSceneRect();
    update();
}

void CRWLayoutScene::mAdd(Component* component)
{
    auto* item = new CRWLayoutItem(component);
    addItem(item);
    m_items[component] = item;
}

CRWLayoutItem* CRWLayoutScene::mItemFor(const Component* component) const
{
    auto it = m_items.find(component);
    return it == m_items.end() ? nullptr : it->second;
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
    QTimer::singleShot(0, this, [this] { mFlush(); });
}

void CRWLayoutScene::mFlush()
{
    m_flushPending = false;
    for (CRWLayoutItem* item : m_dirty)
        item->mRebuild();
    m_dirty.clear();
    if (m_extentDirty) {
        m_extentDirty = false;
        mUpdateSceneRect();
    }
}

void CRWLayoutScene::OnModelEvent(ModelEvent event, Component* component)
{
    switch (event) {
    case ModelEvent::all:
        mRebuildAll();
        return;
    case ModelEvent::added:
        if (component && component->GetParent() == m_model && !mItemFor(component))
            mAdd(component);
        break;
    case ModelEvent::removed: {
        // The component has left the model: only its address is used.
        auto it = m_items.find(component);
        if (it != m_items.end()) {
            m_dirty.erase(it->second);
            removeItem(it->second);
            delete it->second;
            m_items.erase(it);
        }
        break;
    }
    case ModelEvent::changed:
        if (component == m_model) {
            update();
            break;
        }
        if (CRWLayoutItem* item = mItemFor(mTopLevel(component)))
            m_dirty.insert(item);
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
    area = area.united(itemsBoundingRect());
    setSceneRect(area.adjusted(-kMargin, -kMargin, kMargin, kMargin));
}

void CRWLayoutScene::mSetPageBounds(bool on)
{
    m_pageBounds = on;
    update();
}

void CRWLayoutScene::mSetGrid(bool on)
{
    m_grid = on;
    update();
}

void CRWLayoutScene::mSetGridSpacing(int x, int y)
{
    m_gridX = std::max(2, x);
    m_gridY = std::max(2, y);
    update();
}

void CRWLayoutScene::drawBackground(QPainter* painter, const QRectF& rect)
{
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
