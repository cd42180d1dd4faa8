// The layout editor in the running program: the main frame on the offscreen platform with a new system,
// its viewport and controller, and real mouse, key and drop events delivered to the view.
#pragma once

#include <QClipboard>
#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

#include <functional>

#include "ztapp/model/layout/rwlayoutiopin.h"
#include "ztapp/model/layout/rwmoduleiopin.h"
#include "ztapp/shell/editor/logic/tests/layoutdescribe.h"
#include "ztapp/shell/editor/rwlayoutcontroller.h"
#include "ztapp/shell/editor/rwlayoutviewport.h"
#include "ztapp/shell/frame/rwmodulepalette.h"
#include "ztapp/shell/tests/shelltestutil.h"
#include "ztapp/uikit/ztkit.h"
#include "ztapp/uikit/ztticker.h"

class EditorTest : public ShellTest {
protected:
    using Point = zt::diagram::Point;

    // The program with a new system on the sample platform, shown.
    CZTFrameWnd* StartEditor()
    {
        // The shipped module library as the global module path: a new system has no folders of its own.
        SaveGlobalModulePaths({tmp + "/Designer/Modules"});
        CZTFrameWnd* frame = Start();
        if (!frame)
            return nullptr;
        frame->resize(1400, 1000);
        frame->show();
        if (!QTest::qWaitForWindowExposed(frame))
            return nullptr;
        g_bAppActive = 1;
        View()->horizontalScrollBar()->setValue(View()->horizontalScrollBar()->minimum());
        View()->verticalScrollBar()->setValue(View()->verticalScrollBar()->minimum());
        QCoreApplication::processEvents();
        return frame;
    }

    CRWLayoutViewport* View() { return dynamic_cast<CRWLayoutViewport*>(app->mGetFrame()->mGetView()); }
    CRWLayoutController& Editor() { return View()->mGetController(); }
    QWidget* Canvas() { return View()->viewport(); }
    QPoint At(Point p) { return View()->mapFromScene(QPointF(p.x, p.y)); }
    static Point Centre(const CZtBasePort* pin) { return pin->ToModel({0, 0}); }
    std::string Describe() { return ZtDescribeLayout(*Model()); }

    void Press(Point p, Qt::KeyboardModifiers m = {}) { QTest::mousePress(Canvas(), Qt::LeftButton, m, At(p)); }
    void Move(Point p) { QTest::mouseMove(Canvas(), At(p)); }
    void Release(Point p, Qt::KeyboardModifiers m = {}) { QTest::mouseRelease(Canvas(), Qt::LeftButton, m, At(p)); }
    void Click(Point p, Qt::KeyboardModifiers m = {}) { QTest::mouseClick(Canvas(), Qt::LeftButton, m, At(p)); }
    // A press, a drag in a few steps and a release.
    void Drag(Point from, Point to, Qt::KeyboardModifiers m = {})
    {
        Press(from, m);
        for (int i = 1; i <= 4; ++i)
            Move({from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4});
        Release(to, m);
    }

    // The palette's module item with this label.
    QTreeWidgetItem* PaletteItem(const QString& label)
    {
        QTreeWidget* tree = app->mGetFrame()->mGetModulePalette()->mGetStandardTree();
        const auto found = tree->findItems(label, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.front();
    }

    // Drags a palette item with real mouse events on the tree; the drag's drop is delivered to the
    // layout view as the desktop would deliver it: enter, move, drop at the layout point. The id of the
    // new module, or 0.
    int DragFromPalette(const QString& label, Point drop)
    {
        CZtObjectList* tree = app->mGetFrame()->mGetModulePalette()->mGetStandardTree();
        QTreeWidgetItem* item = PaletteItem(label);
        if (!item)
            return 0;
        const int before = Model()->mGetModuleCount();
        bool dragged = false;
        tree->m_execDrag = [&](QDrag* drag) {
            dragged = true;
            return DeliverDrop(drag->mimeData(), drop);
        };
        tree->scrollToItem(item);
        const QPoint p = tree->visualItemRect(item).center();
        QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, p);
        for (int i = 1; i <= 6; ++i)
            QTest::mouseMove(tree->viewport(), p + QPoint(6 * i, 3 * i));
        QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, p + QPoint(36, 18));
        tree->m_execDrag = nullptr;
        if (!dragged || Model()->mGetModuleCount() != before + 1)
            return 0;
        return Model()->m_moduleIds.back();
    }

    Qt::DropAction DeliverDrop(const QMimeData* mime, Point drop)
    {
        const QPoint pos = At(drop);
        QDragEnterEvent enter(pos, Qt::CopyAction, mime, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(Canvas(), &enter);
        QDragMoveEvent move(pos, Qt::CopyAction, mime, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(Canvas(), &move);
        QDropEvent dropEvent(QPointF(pos), Qt::CopyAction, mime, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(Canvas(), &dropEvent);
        return dropEvent.isAccepted() ? dropEvent.dropAction() : Qt::IgnoreAction;
    }

    CZtBaseSymbol* Module(int id) { return dynamic_cast<CZtBaseSymbol*>(Model()->FindById(id)); }
    int WireCount() const
    {
        int n = 0;
        for (const auto& c : app->mGetFrame()->mGetActiveModel()->GetChildren())
            n += dynamic_cast<CZtBaseLink*>(c.get()) != nullptr;
        return n;
    }
    std::string LastOutputLine() { return g_pOutputWnd->Lines().empty() ? "" : g_pOutputWnd->Lines().back().text; }

    // Runs fn once a popup menu of the view is open (the menu's own loop runs meanwhile).
    void WhenMenuOpens(std::function<void(QMenu*)> fn)
    {
        QTimer::singleShot(0, [this, fn] {
            QMenu* menu = nullptr;
            PumpUntil([&] { return (menu = Editor().mGetOpenMenu()) && menu->isVisible(); }, 2000);
            fn(menu);
            if (menu && menu->isVisible())
                menu->close();
        });
    }
    // Sends the context menu event of a right click at a layout point.
    void RightClick(Point p)
    {
        const QPoint pos = At(p);
        QContextMenuEvent e(QContextMenuEvent::Mouse, pos, Canvas()->mapToGlobal(pos));
        QApplication::sendEvent(Canvas(), &e);
    }
};
