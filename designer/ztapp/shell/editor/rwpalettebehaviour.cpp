/*
 * Lets modules be dragged out of two trees and gives both trees a context menu and hover tips
 * through one controller. The controller filters the trees' events: mouse moves store the cursor
 * position and the hovered tree, and a periodic tick reads these to decide whether a tip opens or
 * closes. A right click builds a menu whose chosen id goes to the command handler, which works on
 * the current item. Items hold only strings, so names are looked up again in the palette data when
 * an entry is needed. Trees may die before the controller, so each one reports its destruction and
 * is then forgotten.
 */
#include "ztapp/shell/editor/rwpalettebehaviour.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDockWidget>
#include <QDrag>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTabWidget>
#include <QTimerEvent>

#include "platform/services/frameservices.h"
#include "ztapp/definitions/util/file.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/system/systemmgr.h"
#include "ztapp/shell/core/rwmodulepalettedata.h"
#include "ztapp/shell/editor/logic/rwlayoutdlgrules.h"
#include "ztapp/shell/editor/moduleproperties.h"
#include "ztapp/uikit/basetooltip.h"
#include "ztapp/uikit/controlprops.h"
#include "ztapp/uikit/ztkit.h"

namespace {

const PaletteModuleEntry* FindEntry(const ZtPaletteItem& item, const std::string& name)
{
    // Searches depth first and returns the first match, so with duplicate names the earlier branch
    // wins. The starting item itself is not tested, only what lies below it. The pointer returned
    // still belongs to the tree of items.
    for (const auto& c : item.children) {
        if (c->entry && c->entry->name == name)
            return c->entry.get();
        if (const PaletteModuleEntry* e = FindEntry(*c, name))
            return e;
    }
    return nullptr;
}

// What the mouse carries: a small module box with the module's label.
QPixmap DragPicture(const QString& label)
{
    QPixmap pm(96, 40);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(120, 40, 40), 1));
    p.setBrush(QColor(0xD4, 0xD0, 0xC8, 220));
    // The half-pixel origin puts the 1-wide outline on whole pixels. The box runs from 12.5 to
    // 84.5 across and 2.5 to 28.5 down, so its centre is about (48, 15), the hot spot startDrag
    // sets; change the two together.
    p.drawRect(QRectF(12.5, 2.5, 72, 26));
    p.setPen(Qt::black);
    p.drawText(QRectF(12, 28, 72, 12), Qt::AlignCenter, label);
    return pm;
}

}  // namespace

QIcon ZtPaletteIcon(int image)
{
    // From 2 upwards only 3 gives the open folder and any other number the closed one; 0 and 1
    // fall through to the drawn module.
    if (image >= 2)
        return QApplication::style()->standardIcon(image == 3 ? QStyle::SP_DirOpenIcon : QStyle::SP_DirClosedIcon);
    // A module as the layout shows it: a box with an input and an output pin.
    auto draw = [](QColor border) {
        QPixmap pm(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(border, 1));
        p.setBrush(QColor(0xD4, 0xD0, 0xC8));
        p.drawRect(QRectF(3.5, 2.5, 9, 11));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x00, 0xC0, 0x80));
        p.drawPolygon(QPolygonF({QPointF(0.5, 5), QPointF(4.5, 8), QPointF(0.5, 11)}));
        p.drawPolygon(QPolygonF({QPointF(11.5, 5), QPointF(15.5, 8), QPointF(11.5, 11)}));
        return pm;
    };
    QIcon icon(draw(QColor(0x80, 0x00, 0x00)));
    // Item views ask for the Selected mode on selected rows, so the blue border appears there
    // without the tree swapping icons.
    icon.addPixmap(draw(QColor(30, 120, 230)), QIcon::Selected);
    return icon;
}

// ---- trees -----------------------------------------------------------------------------------------------

CZtObjectList::CZtObjectList(QWidget* parent) : QTreeWidget(parent)
{
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Evaluated at each drag start, not once here, so it follows a change of active model,
    // read-only state or tool mode. Without frame services or an active model the answer is no.
    m_canDrag = [] {
        CZtModel* model = g_pFrameServices ? g_pFrameServices->mGetActiveModel() : nullptr;
        return model && !model->IsReadOnly() && model->mGetToolMode() == 1;
    };
    m_execDrag = [](QDrag* drag) { return drag->exec(Qt::CopyAction, Qt::CopyAction); };
}

CZtObjectList::~CZtObjectList()
{
    if (m_onDestroying)
        m_onDestroying();
}

QMimeData* CZtObjectList::mMimeFor(QTreeWidgetItem* item) const
{
    // An empty name is what marks a folder, so the item's role data alone decides whether it can
    // be dragged.
    if (!item || item->data(0, NameRole).toString().isEmpty())
        return nullptr;
    const std::vector<std::uint8_t> bytes = ZtEncodeModuleDrag(ZtS(item->data(0, NameRole).toString()),
                                                               ZtS(item->data(0, PathRole).toString()));
    auto* mime = new QMimeData;
    // The byte array copies the buffer with an explicit length, so zero bytes inside survive and
    // the vector may go out of scope.
    mime->setData(kZtModuleMimeType, QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size())));
    return mime;
}

void CZtObjectList::startDrag(Qt::DropActions)
{
    // Nothing leaves the palette for a read-only layout, and folders stay where they are.
    QTreeWidgetItem* item = currentItem();
    if (!m_canDrag || !m_canDrag())
        return;
    QMimeData* mime = mMimeFor(item);
    if (!mime)
        return;
    auto* drag = new QDrag(this);
    // The drag owns the MIME data from here on, and deleting the drag later frees both.
    drag->setMimeData(mime);
    drag->setPixmap(DragPicture(item->text(0)));
    drag->setHotSpot(QPoint(48, 15));
    m_execDrag(drag);
    drag->deleteLater();
}

// ---- the palette's behaviour --------------------------------------------------------------------------

CRWPaletteController::CRWPaletteController(QDockWidget* bar, QTabWidget* tabs, CZtObjectList* standard,
                                           CZtObjectList* custom, CRWModulePaletteData* data)
    : QObject(bar), m_bar(bar), m_tabs(tabs), m_trees{standard, custom}, m_data(data)
{
    CHoverMachine::Config hover;
    hover.showDelay = 300;
    hover.hidePause = 1500;
    hover.trackControls = true;
    m_hover.mSetConfig(hover);
    for (int i = 0; i < 2; ++i) {
        CZtObjectList* tree = m_trees[i];
        // Captures the slot index so that the right entry of m_trees can be cleared. The callback
        // points at this controller, so the destructor must take it back from trees that outlive
        // it.
        tree->m_onDestroying = [this, i] { _mForgetTree(i); };
        tree->setContextMenuPolicy(Qt::DefaultContextMenu);
        // Without tracking, moves arrive only while a button is held, and hovering would never be
        // noticed.
        tree->viewport()->setMouseTracking(true);
        // Both objects are filtered because mouse moves are delivered to the viewport, while the
        // context menu is handled when it reaches the tree itself.
        tree->viewport()->installEventFilter(this);
        tree->installEventFilter(this);
        // A folder shows itself open while expanded.
        // (Expanding everything reports module items too: only folders change.)
        connect(tree, &QTreeWidget::itemExpanded, this, [](QTreeWidgetItem* i) {
            if (i->childCount() > 0)
                i->setIcon(0, ZtPaletteIcon(3));
        });
        connect(tree, &QTreeWidget::itemCollapsed, this, [](QTreeWidgetItem* i) {
            if (i->childCount() > 0)
                i->setIcon(0, ZtPaletteIcon(2));
        });
    }
    // eventFilter passes the tree's id to the hover machine as the control under the mouse. The
    // two ids must differ from each other and from 0, which OnTimer uses for no tree.
    ZtSetDlgCtrlID(standard, 101);
    ZtSetDlgCtrlID(custom, 102);
    ZtSetDlgCtrlID(tabs, 59648);
    m_timer.start(100, this);
}

CRWPaletteController::~CRWPaletteController()
{
    m_timer.stop();
    mCloseToolTip();
    for (int i = 0; i < 2; ++i)
        if (m_trees[i]) {
            // Cleared before the tree is forgotten, so a tree destroyed later does not call into a
            // controller that is gone.
            m_trees[i]->m_onDestroying = nullptr;
            _mForgetTree(i);
        }
}

// A tree on its way out: its events reach the filter no more (the palette's bar deletes the trees before
// this controller, and a half-destroyed tree is no longer a tree to ask for its viewport).
void CRWPaletteController::_mForgetTree(int index)
{
    // The slot must still hold a tree, since it is used unchecked. Once it is null, eventFilter
    // and _mActiveTree pass over it; m_underMouse is a plain pointer and has to be cleared too, or
    // the next tick would use a dead tree.
    CZtObjectList* tree = m_trees[index];
    tree->viewport()->removeEventFilter(this);
    tree->removeEventFilter(this);
    if (m_underMouse == tree)
        m_underMouse = nullptr;
    m_trees[index] = nullptr;
}

CZtObjectList* CRWPaletteController::_mActiveTree() const
{
    // Tab 1 is the custom tree and any other index, including -1 for no tab, means the standard
    // one. If that tree is gone the surviving one is used: index 1 with an empty second slot gives
    // the first tree. Null comes back only when both are gone.
    CZtObjectList* tree = m_tabs->currentIndex() == 1 ? m_trees[1] : m_trees[0];
    return tree ? tree : (m_trees[0] ? m_trees[0] : m_trees[1]);
}

const PaletteModuleEntry* CRWPaletteController::mEntryOf(QTreeWidgetItem* item) const
{
    if (!item || !m_data)
        return nullptr;
    const std::string name = ZtS(item->data(0, CZtObjectList::NameRole).toString());
    if (name.empty())
        return nullptr;
    // The standard list goes first, so a name present in both lists resolves to the standard
    // entry.
    if (const PaletteModuleEntry* e = FindEntry(m_data->mGetStandardModuleList(), name))
        return e;
    return FindEntry(m_data->mGetCustomModuleList(), name);
}

QMenu* CRWPaletteController::mBuildMenu(CZtObjectList* tree, const QPoint& pos)
{
    // A click on an item makes it current, which is how the commands find their target later. A
    // click on empty space leaves the current item as it was.
    if (QTreeWidgetItem* item = tree->itemAt(pos))
        tree->setCurrentItem(item);
    auto* menu = new QMenu(m_bar);
    menu->setObjectName(QStringLiteral("PaletteMenu"));
    auto add = [&](int id, const char* text) {
        // Puts a separator before every entry but the first, so three entries get two. The id
        // travels as the action's data and comes back to OnCommand.
        if (!menu->isEmpty())
            menu->addSeparator();
        menu->addAction(QString::fromLatin1(text))->setData(id);
    };
    // Forgets the page of the previous menu, so that the help command cannot open the page of
    // another module.
    m_helpPage.clear();
    m_menuEntry = nullptr;
    // Until the data is loaded the menu stays empty, and eventFilter then does not show it.
    if (m_data && m_data->mIsLoaded()) {
        add(kRescanCommand, "Rescan Module Path");
        if (const PaletteModuleEntry* e = mEntryOf(_mActiveTree() ? _mActiveTree()->currentItem() : nullptr)) {
            m_menuEntry = e;
            add(kPropertiesCommand, "Properties");
            const std::string page = ZtModuleHelpPagePath(e->path);
            // Help is offered only if the page exists on disk at this moment; the path is kept for
            // OnCommand.
            if (!page.empty() && fileExists(page)) {
                m_helpPage = page;
                add(kHelpCommand, "Help");
            }
        }
    }
    return menu;
}

void CRWPaletteController::OnCommand(int id)
{
    switch (id) {
    case kRescanCommand:
        if (m_data) {
            if (g_pFrameServices)
                g_pFrameServices->BeginWaitCursor();
            CSystemMgr* sys = CSystemMgr::mGetInstance();
            // Without a system manager the rebuild gets an empty processor model.
            m_data->mRebuild(sys ? sys->mGetProcessorModel() : std::string(), true);
            if (g_pFrameServices)
                g_pFrameServices->EndWaitCursor();
        }
        break;
    case kPropertiesCommand:
        if (const PaletteModuleEntry* e = mEntryOf(_mActiveTree() ? _mActiveTree()->currentItem() : nullptr)) {
            CPaletteSymbolProperties dlg(m_bar);
            dlg.m_pEntry = e;
            dlg.exec();
        }
        break;
    case kHelpCommand:
        if (!m_helpPage.empty())
            ZtShellOpen(m_helpPage);
        break;
    default:
        break;
    }
}

// ---- events and hover tips -----------------------------------------------------------------------------

bool CRWPaletteController::eventFilter(QObject* watched, QEvent* e)
{
    CZtObjectList* tree = nullptr;
    for (CZtObjectList* t : m_trees)
        if (t && (watched == t || watched == t->viewport()))
            tree = t;
    // Objects that are neither a live tree nor its viewport get the default treatment.
    if (!tree)
        return QObject::eventFilter(watched, e);
    switch (e->type()) {
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(e);
        // Kept in viewport coordinates, which both itemAt and mapToGlobal in _mShowTip expect.
        m_cursor = me->pos();
        m_underMouse = tree;
        if (m_hover.mMouseMove({me->pos().x(), me->pos().y()}, me->buttons() != Qt::NoButton, true,
                               static_cast<unsigned>(ZtGetDlgCtrlID(tree)))) {
            mCloseToolTip();
            m_hover.mHide();
        }
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
        // The click still reaches the tree.
        mCloseToolTip();
        m_hover.mHide();
        break;
    case QEvent::Leave:
        // Only leaving the viewport counts, as that is where the hovering is measured; the next
        // tick then reports no control.
        if (watched == tree->viewport())
            m_underMouse = nullptr;
        break;
    case QEvent::ContextMenu: {
        if (watched != tree)
            break;
        auto* ce = static_cast<QContextMenuEvent*>(e);
        mCloseToolTip();
        // The event's position is relative to the tree, header and frame included, while itemAt
        // wants viewport coordinates.
        QMenu* menu = mBuildMenu(tree, tree->viewport()->mapFrom(tree, ce->pos()));
        if (!menu->isEmpty())
            if (QAction* chosen = menu->exec(ce->globalPos()))
                OnCommand(chosen->data().toInt());
        menu->deleteLater();
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, e);
}

void CRWPaletteController::timerEvent(QTimerEvent* e)
{
    if (e->timerId() == m_timer.timerId())
        OnTimer();
    else
        QObject::timerEvent(e);
}

void CRWPaletteController::mCloseToolTip()
{
    CBaseTooltip::mDismiss(m_tip);
}

bool CRWPaletteController::_mShowTip()
{
    CZtObjectList* tree = _mActiveTree();
    // The hovered tree must also be the active one, so no tip opens for a tree whose tab is not in
    // front.
    if (!tree || m_underMouse != tree)
        return false;
    const PaletteModuleEntry* e = mEntryOf(tree->itemAt(m_cursor));
    if (!e || e->description.empty())
        return false;
    // Places the tip 20 pixels below the pointer so that it does not cover the item: a cursor at
    // (40, 10) gives (40, 30) before mapping to the screen.
    const QPoint anchor = tree->viewport()->mapToGlobal(m_cursor + QPoint(0, 20));
    m_tip = CBaseTooltip::mShowHoverTip(m_bar, ZtQ(e->description), anchor);
    return m_tip != nullptr;
}

void CRWPaletteController::OnTimer()
{
    CHoverMachine::TickInput in;
    in.visible = m_bar->isVisible();
    in.tipExpired = m_tip && m_tip->mIsExpired();
    // An open menu takes the tip down at once, ahead of the tick, and the hover machine is told so
    // that its state agrees.
    if (g_bMenuLoopActive && m_tip) {
        mCloseToolTip();
        m_hover.mDrop();
    }
    if (!m_underMouse)
        m_hover.mSetHoverControl(0);
    m_hover.mSetCursor({m_cursor.x(), m_cursor.y()});
    // A tip may open only while the application is active, no menu is open, no button is held and
    // the hovered tree is visible. The null test must precede the visibility call.
    in.mayShow = !g_bMenuLoopActive && g_bAppActive && m_underMouse && m_underMouse->isVisible() &&
                 QGuiApplication::mouseButtons() == Qt::NoButton;
    switch (m_hover.mTick(in)) {
    case CHoverMachine::Action::Drop:
        mCloseToolTip();
        break;
    case CHoverMachine::Action::Show:
        // The machine only proposes a tip; _mShowTip may refuse, for a folder or a module without
        // description, so the outcome is reported back.
        m_hover.mShowResult(_mShowTip());
        break;
    case CHoverMachine::Action::None:
        break;
    }
}
