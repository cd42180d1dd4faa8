// The layout editor in the running program, driven by real mouse, key and drop events: modules dragged
// from the palette, wires drawn and refused with their reasons, undo and redo compared with the layout
// after every step, copy and paste of a wired pair, selection, moves, nudges, alignment, the context
// menus, hover tips, every command refused outside design mode, and printing to a PDF file.
#include <QInputDialog>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QRegularExpression>
#include <QScreen>
#include <QWheelEvent>

#include <fstream>
#include <random>
#include <sstream>

#include "ztapp/shell/core/ztcommands.h"
#include "ztapp/shell/editor/logic/rweditorrules.h"
#include "ztapp/shell/editor/logic/rwlayoutdlgrules.h"
#include "ztapp/shell/editor/logic/rwlayoutedit.h"
#include "ztapp/shell/editor/tests/editortestutil.h"
#include "ztapp/tuning/inspectors/dlginspector.h"
#include "ztapp/tuning/inspectors/inspectorpanels.h"
#include "ztapp/uikit/basetooltip.h"
#include "ztapp/uikit/controlprops.h"

using namespace ztcmd;

namespace {

void Command(CZTFrameWnd* frame, int id)
{
    // Menus refresh their items when they open; the action is then triggered as the user would.
    frame->mUpdateCommandUi();
    QAction* a = frame->mGetAction(id);
    ASSERT_NE(a, nullptr) << id;
    a->trigger();
    QCoreApplication::processEvents();
}

// Whether two frames differ where it shows: in a block of 2×2 pixels each off by more than an eighth of
// the range. A line drawn in pieces (a strip uncovered by a scroll) may land a pixel apart here and
// there, a dash may restart: differences no wider than a line.
bool Differs(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return true;
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    auto off = [&](int i, int j) {
        const QRgb p = x.pixel(i, j), q = y.pixel(i, j);
        return std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                         std::abs(qBlue(p) - qBlue(q))}) > 32;
    };
    for (int j = 0; j + 1 < x.height(); ++j)
        for (int i = 0; i + 1 < x.width(); ++i)
            if (off(i, j) && off(i + 1, j) && off(i, j + 1) && off(i + 1, j + 1))
                return true;
    return false;
}

}  // namespace

TEST_F(EditorTest, ModulesFromThePaletteAWireAndTheirUndoAndRedo)
{
    CZTFrameWnd* frame = StartEditor();
    ASSERT_NE(frame, nullptr);
    std::vector<std::string> states{Describe()};

    const int gainId = DragFromPalette("Gain", {300, 200});
    ASSERT_NE(gainId, 0) << g_pOutputWnd->Text();
    EXPECT_EQ(Module(gainId)->mGetInstanceName(), "Gain1");
    EXPECT_TRUE(Module(gainId)->GetBounds().Contains({300, 200})) << "the module lands where it was dropped";
    EXPECT_EQ(Editor().mGetSelection().mIds(), std::vector<int>{gainId});
    states.push_back(Describe());

    const int mixId = DragFromPalette("Mixer", {560, 220});
    ASSERT_NE(mixId, 0);
    states.push_back(Describe());

    Drag(Centre(Module(gainId)->mGetOutputPort(0)), Centre(Module(mixId)->mGetInputPort(0)));
    ASSERT_EQ(WireCount(), 1) << LastOutputLine();
    EXPECT_EQ(Module(mixId)->mGetInputPort(0)->GetConnectionCount(), 1u);
    states.push_back(Describe());

    for (int i = 2; i >= 0; --i) {
        Command(frame, Undo);
        EXPECT_EQ(Describe(), states[static_cast<std::size_t>(i)]) << "after undo to step " << i;
    }
    Command(frame, Undo);
    EXPECT_EQ(Describe(), states[0]) << "nothing more to undo";
    for (int i = 1; i <= 3; ++i) {
        Command(frame, Redo);
        EXPECT_EQ(Describe(), states[static_cast<std::size_t>(i)]) << "after redo to step " << i;
    }
    EXPECT_TRUE(frame->mGetDocument().IsModified());

    // A new layout ends the history.
    boxes.answers.push_back(IDNO);
    frame->OnFileNew();
    EXPECT_EQ(Model()->mGetModuleCount(), 0);
    EXPECT_EQ(Editor().mGetUndoStack().count(), 0);
}

TEST_F(EditorTest, RefusedWiresNameTheirReasonAndLeaveNothing)
{
    CZTFrameWnd* frame = StartEditor();
    ASSERT_NE(frame, nullptr);
    const int g = DragFromPalette("Gain", {260, 160});
    const int m = DragFromPalette("Mixer", {500, 200});
    const int w = DragFromPalette("Mono to Stereo", {260, 360});
    ASSERT_TRUE(g && m && w);
    Drag(Centre(Module(g)->mGetOutputPort(0)), Centre(Module(m)->mGetInputPort(0)));
    ASSERT_EQ(WireCount(), 1);

    struct Case {
        const char* what;
        CZtBasePort* from;
        CZtBasePort* to;
        std::string reason;
    } cases[] = {
        {"same module", Module(g)->mGetOutputPort(0), Module(g)->mGetInputPort(0), "must be different modules"},
        {"output to output", Module(m)->mGetOutputPort(0), Module(g)->mGetOutputPort(0), "module output to module output"},
        {"taken input", Model()->mGetInputPin(1)->mGetPort(), Module(m)->mGetInputPort(0),
         "module inputs can only have one connection"},
        {"stereo to mono", Module(w)->mGetOutputPort(0), Module(m)->mGetInputPort(1), "MonoToStereo1 is stereo, Mixer1 is mono"},
        {"stereo to a mono layout output", Module(w)->mGetOutputPort(0), Model()->mGetOutputPin(0)->mGetPort(),
         "MonoToStereo1 is stereo, destination is mono"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = Describe();
        const std::size_t fromWires = c.from->GetConnectionCount(), toWires = c.to->GetConnectionCount();
        Drag(Centre(c.from), Centre(c.to));
        EXPECT_EQ(Describe(), before);
        EXPECT_EQ(c.from->GetConnectionCount(), fromWires);
        EXPECT_EQ(c.to->GetConnectionCount(), toWires);
        EXPECT_EQ(LastOutputLine(), "Can't connect: " + c.reason);
        EXPECT_EQ(frame->GetPaneText(0), "Can't connect: " + c.reason);
        EXPECT_FALSE(Editor().mIsWiring());
    }
    EXPECT_TRUE(boxes.shown.empty());

    // The refusal is told until the next gesture: here a module moved.
    const Point gAt{Module(g)->GetBounds().left + 30, Module(g)->GetBounds().top + 8};
    const Point gWas = Module(g)->GetOrigin();
    Drag(gAt, {gAt.x, gAt.y + 40});
    ASSERT_NE(Module(g)->GetOrigin(), gWas);
    EXPECT_EQ(frame->GetPaneText(0), "") << "a later gesture takes the refusal away";
    // While a wire is drawn, the pin under the pointer that refuses it says why, until the pointer moves
    // on to a pin that takes it.
    Press(Centre(Module(g)->mGetOutputPort(0)));
    Move({Centre(Module(g)->mGetOutputPort(0)).x + 30, Centre(Module(g)->mGetOutputPort(0)).y});
    Move(Centre(Module(g)->mGetInputPort(0)));
    EXPECT_EQ(frame->GetPaneText(0), "Can't connect: must be different modules");
    Move(Centre(Module(m)->mGetInputPort(1)));
    EXPECT_EQ(frame->GetPaneText(0), "");
    Release(Centre(Module(m)->mGetInputPort(1)));
    EXPECT_EQ(WireCount(), 2);
    EXPECT_EQ(frame->GetPaneText(0), "");

    // A click on an input neither starts a wire nor selects the module.
    Editor().mSetSelection({});
    Click(Centre(Module(m)->mGetInputPort(1)));
    EXPECT_FALSE(Editor().mIsWiring());
    EXPECT_TRUE(Editor().mGetSelection().mIsEmpty());

    // Click mode: a click on an output, a bend on empty canvas, a double click there discards the wire.
    const std::string before = Describe();
    Click(Centre(Module(m)->mGetOutputPort(0)));
    ASSERT_TRUE(Editor().mIsWiring());
    Click({760, 420});
    EXPECT_EQ(Editor().mGetWire().mGetLine().size(), 3u);
    QTest::mouseDClick(Canvas(), Qt::LeftButton, {}, At({800, 480}));
    EXPECT_FALSE(Editor().mIsWiring());
    EXPECT_EQ(Describe(), before);
    EXPECT_EQ(Module(m)->mGetOutputPort(0)->GetConnectionCount(), 0u);
}

TEST_F(EditorTest, CopyAndPasteOfAWiredPair)
{
    CZTFrameWnd* frame = StartEditor();
    ASSERT_NE(frame, nullptr);
    const int g = DragFromPalette("Gain", {260, 160});
    const int m = DragFromPalette("Mixer", {480, 180});
    ASSERT_TRUE(g && m);
    Drag(Centre(Module(g)->mGetOutputPort(0)), Centre(Module(m)->mGetInputPort(0)));
    Drag(Centre(Model()->mGetInputPin(0)->mGetPort()), Centre(Module(g)->mGetInputPort(0)));
    ASSERT_EQ(WireCount(), 2);

    // Click one, Ctrl+click the other; the wire between them travels with them, the layout input's not.
    Click({Module(g)->GetBounds().left + 30, Module(g)->GetBounds().top + 8});
    Click({Module(m)->GetBounds().left + 30, Module(m)->GetBounds().top + 8}, Qt::ControlModifier);
    ASSERT_EQ(Editor().mGetSelection().mCount(), 2);
    Command(frame, Copy);
    const std::string before = Describe();
    Command(frame, Paste);
    ASSERT_EQ(Model()->mGetModuleCount(), 4);
    auto* g2 = Module(Model()->m_moduleIds[2]);
    auto* m2 = Module(Model()->m_moduleIds[3]);
    EXPECT_EQ(g2->mGetInstanceName(), "Gain2");
    EXPECT_EQ(m2->mGetInstanceName(), "Mixer2");
    EXPECT_EQ(WireCount(), 3);
    ASSERT_EQ(m2->mGetInputPort(0)->GetConnectionCount(), 1u);
    EXPECT_EQ(m2->mGetInputPort(0)->GetConnections().front().link->GetSourcePort(), g2->mGetOutputPort(0));
    EXPECT_EQ(g2->mGetInputPort(0)->GetConnectionCount(), 0u);
    EXPECT_EQ(Editor().mGetSelection().mCount(), 3) << "the pasted parts are selected";
    Command(frame, Undo);
    EXPECT_EQ(Describe(), before);

    // Paste at a point of empty canvas from its context menu.
    WhenMenuOpens([](QMenu* menu) {
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->actions().size(), 1);
        QAction* paste = menu->actions().front();
        EXPECT_EQ(paste->text(), "Paste");
        EXPECT_TRUE(paste->isEnabled());
        menu->setActiveAction(paste);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    RightClick({600, 500});
    ASSERT_EQ(Model()->mGetModuleCount(), 4);
    EXPECT_EQ(Module(Model()->m_moduleIds[2])->GetBounds().left, 600);

    // Clipboard data that does not read is refused with a message, and nothing is pasted.
    auto* junk = new QMimeData;
    junk->setData(kZtLayoutMimeType, QByteArray("\x01\x00\x00\x00\x05\x00\xff\xff", 8));
    QApplication::clipboard()->setMimeData(junk);
    const std::string full = Describe();
    Command(frame, Paste);
    EXPECT_EQ(Describe(), full);
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_EQ(boxes.shown.back().text.rfind("The clipboard data cannot be pasted: ", 0), 0u) << boxes.shown.back().text;
}

// What Copy puts on the clipboard is the copied components' bytes for any program that asks, and a
// paste of those bytes from another program's clipboard entry lands as the paste of this one's does;
// the view follows the paste and its undo.
TEST_F(EditorTest, CopiedComponentsPasteAlikeFromThisProgramAndFromAnother)
{
    CZTFrameWnd* frame = StartEditor();
    ASSERT_NE(frame, nullptr);
    const int g = DragFromPalette("Gain", {260, 160});
    const int m = DragFromPalette("Mixer", {480, 180});
    ASSERT_TRUE(g && m);
    Drag(Centre(Module(g)->mGetOutputPort(0)), Centre(Module(m)->mGetInputPort(0)));
    Command(frame, SelectAll);
    Command(frame, Copy);
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(mime && mime->hasFormat(kZtLayoutMimeType));
    ASSERT_TRUE(mime->formats().contains(QString::fromLatin1(kZtLayoutMimeType)));
    const QByteArray bytes = mime->data(kZtLayoutMimeType);
    const std::vector<std::uint8_t> written = ZtCopyForClipboard(*Model(), Editor().mGetSelection().mIds()).Join();
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(bytes, QByteArray(reinterpret_cast<const char*>(written.data()), static_cast<qsizetype>(written.size())));

    // The modules by name and place, and the number of wires (ids are never reused).
    auto placed = [&] {
        std::string out;
        for (int i = 0; i < Model()->mGetModuleCount(); ++i) {
            CZtBaseSymbol* s = Model()->mGetModule(i);
            out += s->mGetInstanceName() + "@" + std::to_string(s->GetOrigin().x) + "," +
                   std::to_string(s->GetOrigin().y) + " ";
        }
        return out + std::to_string(WireCount()) + " wires";
    };
    CRWLayoutScene* scene = View()->mGetScene();
    const std::string before = Describe();
    Command(frame, Paste);
    const std::string pasted = placed();
    EXPECT_EQ(Model()->mGetModuleCount(), 4);
    EXPECT_EQ(WireCount(), 2);
    EXPECT_EQ(scene->mItemCount(), Model()->GetChildCount());
    Command(frame, Undo);
    EXPECT_EQ(Describe(), before);
    EXPECT_EQ(scene->mItemCount(), Model()->GetChildCount());

    // Copied again (the paste steps start over), then the same bytes from another program.
    Command(frame, SelectAll);
    Command(frame, Copy);
    auto* foreign = new QMimeData;
    foreign->setData(kZtLayoutMimeType, bytes);
    QApplication::clipboard()->setMimeData(foreign);
    Command(frame, Paste);
    EXPECT_EQ(placed(), pasted);
    EXPECT_TRUE(boxes.shown.empty());
}

// Successive pastes step down and right: one that would land past the window's edge is scrolled into
// view, and a module dragged in from the palette across the view's edge does not scroll the layout on
// its way in.
TEST_F(EditorTest, TheViewFollowsPastesAndStaysForADropFromThePalette)
{
    CZTFrameWnd* frame = StartEditor();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(Model()->mSetLayoutSize(3, 2, false));
    QCoreApplication::processEvents();
    auto visible = [&] { return View()->mapToScene(Canvas()->rect()).boundingRect(); };
    const QRectF first = visible();
    const int g = DragFromPalette("Gain", {static_cast<int>(first.center().x()), static_cast<int>(first.bottom() - 60)});
    ASSERT_TRUE(g);
    Editor().mSetSelection({g});
    Command(frame, Copy);
    for (int i = 1; i <= 4; ++i) {
        Command(frame, Paste);
        QCoreApplication::processEvents();
        const zt::diagram::Rect b = Module(Model()->m_moduleIds.back())->GetBounds();
        EXPECT_TRUE(visible().contains(QRectF(b.left, b.top, b.Width(), b.Height())))
            << "paste " << i << " at " << b.left << "," << b.top;
    }

    // The drag enters at the left edge, crosses the scrolling zone and is dropped inside.
    QScrollBar* h = View()->horizontalScrollBar();
    h->setValue(h->minimum() + 60);
    const int scrolled = h->value();
    std::int64_t now = 5000;
    Editor().m_clock = [&now] { return now; };
    const std::vector<std::uint8_t> drag = ZtEncodeModuleDrag("Gain", g_pFrameServices->mFindModuleFile("Gain"));
    QMimeData mime;
    mime.setData(kZtModuleMimeType, QByteArray(reinterpret_cast<const char*>(drag.data()), int(drag.size())));
    const int y = Canvas()->height() / 2;
    const int before = Model()->mGetModuleCount();
    bool entered = false;
    for (int x : {0, 5, 11, 18, 26, 40, 120, 300}) {
        if (!entered) {
            QDragEnterEvent enter(QPoint(x, y), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(Canvas(), &enter);
            entered = true;
        }
        QDragMoveEvent move(QPoint(x, y), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Canvas(), &move);
        Editor().mScrollTick();
        now += 20;
    }
    QDropEvent drop(QPointF(300, y), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Canvas(), &drop);
    Editor().m_clock = nullptr;
    EXPECT_EQ(Model()->mGetModuleCount(), before + 1);
    EXPECT_EQ(h->value(), scrolled) << "the layout stays where it was";
}

// A module dropped at the top edge of the view, with the drag resting there first (in the zone where a
// drag scrolls): what is drawn stays where it is on the screen, with the page's top in view at 100 %
// and with the whole page in view at 50 %; the pages do not grow for a module dropped on them.
TEST_F(EditorTest, ADropAtTheTopEdgeMovesNothingDrawn)
{
    CZTFrameWnd* frame = StartEditor();
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(DragFromPalette("Gain", {300, 300}), 0);
    ASSERT_NE(DragFromPalette("Mixer", {600, 400}), 0);
    const std::vector<std::uint8_t> drag = ZtEncodeModuleDrag("Gain", g_pFrameServices->mFindModuleFile("Gain"));
    QMimeData mime;
    mime.setData(kZtModuleMimeType, QByteArray(reinterpret_cast<const char*>(drag.data()), int(drag.size())));
    std::int64_t now = 5000;
    Editor().m_clock = [&now] { return now; };

    for (int zoom : {100, 50}) {
        SCOPED_TRACE(zoom);
        View()->mSetZoomPercent(zoom);
        QCoreApplication::processEvents();
        // The page's top-left corner at the view's top-left (as far as the view scrolls).
        QScrollBar* h = View()->horizontalScrollBar();
        QScrollBar* v = View()->verticalScrollBar();
        h->setValue(h->value() + At({0, 0}).x());
        v->setValue(v->value() + At({0, 0}).y());
        QCoreApplication::processEvents();
        // Where each module and layout pin is on the screen.
        auto onScreen = [&](const zt::diagram::Component* c) {
            const QPoint p = At(c->GetOrigin());
            return std::to_string(p.x()) + "," + std::to_string(p.y());
        };
        std::vector<std::pair<zt::diagram::Component*, std::string>> drawn;
        for (const auto& c : Model()->GetChildren())
            if (!dynamic_cast<CZtBaseLink*>(c.get()))
                drawn.emplace_back(c.get(), onScreen(c.get()));
        auto sceneText = [&] {
            const QRect r = View()->sceneRect().toRect();
            return std::to_string(r.left()) + "," + std::to_string(r.top()) + " " + std::to_string(r.width()) + "x" +
                   std::to_string(r.height());
        };
        const std::string pages = sceneText();

        // In from the palette's side, across the middle of the view, then resting 20 pixels below its
        // top edge for a second of the test's clock while the scroll timer ticks, and dropped there.
        const QPoint rest(Canvas()->width() / 2, 20);
        QDragEnterEvent enter(QPoint(0, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Canvas(), &enter);
        for (QPoint at : {QPoint(0, 300), QPoint(200, 250), rest, rest, rest, rest, rest, rest, rest, rest, rest}) {
            QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(Canvas(), &move);
            Editor().mScrollTick();
            now += 100;
        }
        const int before = Model()->mGetModuleCount();
        QDropEvent drop(QPointF(rest), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Canvas(), &drop);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        ASSERT_EQ(Model()->mGetModuleCount(), before + 1);
        const zt::diagram::Rect added = Module(Model()->m_moduleIds.back())->GetBounds();
        EXPECT_TRUE(added.top >= 0 && added.left >= 0 && added.right <= Model()->GetWidth())
            << "lands on the page: " << added.left << "," << added.top << " to " << added.right << "," << added.bottom;

        for (const auto& [c, at] : drawn)
            EXPECT_EQ(onScreen(c), at) << c->GetName() << " moved on the screen";
        EXPECT_EQ(sceneText(), pages) << "the pages grew for a module dropped on them";
    }
    Editor().m_clock = nullptr;
}

TEST_F(EditorTest, SelectionMovesNudgesAlignmentAndDeletion)
{
    CZTFrameWnd* frame = StartEditor();
    ASSERT_NE(frame, nullptr);
    const int a = DragFromPalette("Gain", {260, 160});
    const int b = DragFromPalette("Gain", {420, 260});
    ASSERT_TRUE(a && b);
    Drag(Centre(Module(a)->mGetOutputPort(0)), Centre(Module(b)->mGetInputPort(0)));
    Drag(Centre(Model()->mGetInputPin(0)->mGetPort()), Centre(Module(a)->mGetInputPort(0)));

    // A rubber band from empty canvas takes the two modules and the wire between them, never a layout pin.
    Drag({Module(a)->GetOrigin().x + 10, 100}, {520, 340});
    EXPECT_EQ(Editor().mGetSelection().mSummary(Model()).modules, 2);
    EXPECT_EQ(Editor().mGetSelection().mSummary(Model()).wires, 1);

    // Dragging one of them moves the selection.
    const Point oa = Module(a)->GetOrigin(), ob = Module(b)->GetOrigin();
    const Point grip{Module(a)->GetBounds().left + 30, Module(a)->GetBounds().top + 8};
    Drag(grip, {grip.x + 40, grip.y + 30});
    EXPECT_EQ(Module(a)->GetOrigin(), (Point{oa.x + 40, oa.y + 30}));
    EXPECT_EQ(Module(b)->GetOrigin(), (Point{ob.x + 40, ob.y + 30}));
    const auto* in = Model()->mGetInputPin(0)->mGetPort()->GetConnections().front().link;
    EXPECT_EQ(in->ToModel(in->GetPoints().back()), Centre(Module(a)->mGetInputPort(0)))
        << "the wire from the layout input follows";
    Command(frame, Undo);
    EXPECT_EQ(Module(a)->GetOrigin(), oa);

    // Three nudges are one step of the history.
    const int steps = Editor().mGetUndoStack().index();
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(Canvas(), Qt::Key_Right);
    EXPECT_EQ(Module(a)->GetOrigin(), (Point{oa.x + 3, oa.y}));
    EXPECT_EQ(Editor().mGetUndoStack().index(), steps + 1);
    Command(frame, Undo);
    EXPECT_EQ(Module(a)->GetOrigin(), oa);

    // Snapped moves land on the grid.
    Command(frame, SnapToGrid);
    Editor().mSetSelection({b});
    const Point gb{Module(b)->GetBounds().left + 30, Module(b)->GetBounds().top + 8};
    Drag(gb, {gb.x + 37, gb.y + 21});
    EXPECT_EQ(Module(b)->GetOrigin().x % 16, 0);
    EXPECT_EQ(Module(b)->GetOrigin().y % 16, 0);
    Command(frame, SnapToGrid);

    // Align Top keeps the first selected in place.
    Editor().mSetSelection({a, b});
    Command(frame, ztedit::AlignTop);
    EXPECT_EQ(Module(b)->mGetBodyComponent()->GetModelBounds().top, Module(a)->mGetBodyComponent()->GetModelBounds().top);
    EXPECT_EQ(Module(a)->GetOrigin(), oa);

    // Delete takes the wires along; undo brings them back.
    const std::string before = Describe();
    Editor().mSetSelection({a});
    Command(frame, Delete);
    EXPECT_EQ(Model()->mGetModuleCount(), 1);
    EXPECT_EQ(WireCount(), 0);
    Command(frame, Undo);
    EXPECT_EQ(Describe(), before);
    EXPECT_EQ(WireCount(), 2);
}

TEST_F(EditorTest, ContextMenusFollowWhatIsUnderTheMouse)
{
    CZTFrameWnd* frame = StartEditor();
    ASSERT_NE(frame, nullptr);
    const int a = DragFromPalette("Gain", {260, 160});
    const int b = DragFromPalette("Mixer", {460, 160});
    ASSERT_TRUE(a && b);
    Module(a)->mSetModuleStatus(2, false, false);

    std::vector<std::string> items;
    QString checked;
    WhenMenuOpens([&](QMenu* menu) {
        ASSERT_NE(menu, nullptr);
        for (QAction* act : menu->actions())
            items.push_back(act->isSeparator() ? "-" : act->text().toStdString());
        for (QAction* act : menu->actions())
            if (act->menu())
                for (QAction* s : act->menu()->actions())
                    if (s->isChecked())
                        checked = s->text();
    });
    const Point onA{Module(a)->GetBounds().left + 30, Module(a)->GetBounds().top + 8};
    RightClick(onA);
    EXPECT_EQ(items, (std::vector<std::string>{"Cut", "Copy", "Delete", "-", "Refresh from XML", "-",
                                               "Module Properties...", "Show Inspector", "Status", "-", "Help"}));
    EXPECT_EQ(checked, "Muted");
    EXPECT_EQ(g_pHelpModule, Module(a));
    // "Help" opens the module's page with the desktop's handler.
    static std::vector<std::string> opened;
    ZtSetShellOpenHook([](const std::string& path) {
        opened.push_back(path);
        return true;
    });
    View()->mOnCommand(ztedit::ModuleHelp);
    ZtSetShellOpenHook(nullptr);
    EXPECT_EQ(opened, std::vector<std::string>{tmp + "/Designer/Modules/html/QMX_Gain.html"});
    EXPECT_EQ(g_pHelpModule, nullptr);

    // Two modules selected: no "Module Properties...". Choosing "Bypassed" sets both.
    Editor().mSetSelection({a, b});
    items.clear();
    WhenMenuOpens([&](QMenu* menu) {
        ASSERT_NE(menu, nullptr);
        for (QAction* act : menu->actions())
            items.push_back(act->isSeparator() ? "-" : act->text().toStdString());
        QMenu* status = nullptr;
        for (QAction* act : menu->actions())
            if (act->menu())
                status = act->menu();
        ASSERT_NE(status, nullptr);
        status->actions()[3]->trigger();
        menu->close();
    });
    RightClick(onA);
    EXPECT_EQ(std::count(items.begin(), items.end(), "Module Properties..."), 0);
    EXPECT_EQ(Module(a)->mGetModuleStatus(), 3);
    EXPECT_EQ(Module(b)->mGetModuleStatus(), 3);
    Command(frame, Undo);
    EXPECT_EQ(Module(a)->mGetModuleStatus(), 2);
    EXPECT_EQ(Module(b)->mGetModuleStatus(), 1);
}

TEST_F(EditorTest, EveryEditIsRefusedOutsideDesignMode)
{
    CZTFrameWnd* frame = StartEditor();
    ASSERT_NE(frame, nullptr);
    const int g = DragFromPalette("Gain", {260, 160});
    const int m = DragFromPalette("Mixer", {480, 180});
    ASSERT_TRUE(g && m);
    Drag(Centre(Module(g)->mGetOutputPort(0)), Centre(Module(m)->mGetInputPort(0)));
    Editor().mSetSelection({g});
    Command(frame, Copy);
    ASSERT_TRUE(Editor().mGetUndoStack().canUndo());

    const int commands[] = {Copy, Cut, Paste, Delete, SelectAll, Undo, Redo, ztedit::AlignLeft, ztedit::AlignTop,
                            ztedit::AlignBottom, ztedit::AlignRight, ztedit::AlignCenter, ztedit::AlignMiddle,
                            ztedit::StatusInactive, ztedit::StatusMuted, ztedit::StatusBypassed, ztedit::ModuleProperties,
                            LayoutSize, TextTool, RefreshModule};
    for (int mode : {3, 2}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        frame->mSetToolMode(mode);
        ASSERT_TRUE(Model()->IsReadOnly());
        const std::string before = Describe();
        const int history = Editor().mGetUndoStack().index();
        // Menus and accelerators: the frame's road and the view's own.
        for (int id : commands) {
            frame->OnCommand(id);
            View()->mOnCommand(id);
            EXPECT_EQ(Describe(), before) << "command " << id;
        }
        // The mouse: a wire, a move, a rubber band, a right click; the keyboard; a drop from the palette.
        Drag(Centre(Model()->mGetInputPin(0)->mGetPort()), Centre(Module(g)->mGetInputPort(0)));
        const Point grip{Module(m)->GetBounds().left + 30, Module(m)->GetBounds().top + 8};
        Drag(grip, {grip.x + 50, grip.y + 40});
        Drag({600, 400}, {700, 500});
        // The module's menu opens and shows its panel; every edit in it is greyed.
        std::vector<std::string> enabled;
        WhenMenuOpens([&](QMenu* menu) {
            ASSERT_NE(menu, nullptr);
            for (QAction* act : menu->actions())
                if (!act->isSeparator() && act->isEnabled())
                    enabled.push_back(act->text().toStdString());
            for (QAction* act : menu->actions())
                if (act->text() == "Show Inspector")
                    act->trigger();
        });
        RightClick(grip);
        EXPECT_EQ(enabled, (std::vector<std::string>{"Show Inspector", "Help"}));
        ASSERT_NE(frame->mGetInspectorPanels()->mGetPanel(Module(m)), nullptr);
        EXPECT_TRUE(frame->mGetInspectorPanels()->mGetPanel(Module(m))->isVisible());
        // A double click on the module brings its panel back.
        frame->mGetInspectorPanels()->mGetPanel(Module(m))->hide();
        QTest::mouseDClick(Canvas(), Qt::LeftButton, {}, At(grip));
        EXPECT_TRUE(frame->mGetInspectorPanels()->mGetPanel(Module(m))->isVisible());
        QTest::keyClick(Canvas(), Qt::Key_Right);
        QTest::keyClick(Canvas(), Qt::Key_Delete);
        EXPECT_EQ(DragFromPalette("Gain", {700, 300}), 0);
        CZtObjectList* tree = frame->mGetModulePalette()->mGetStandardTree();
        std::unique_ptr<QMimeData> mime(tree->mMimeFor(PaletteItem("Gain")));
        EXPECT_EQ(DeliverDrop(mime.get(), {700, 300}), Qt::IgnoreAction);

        EXPECT_EQ(Describe(), before);
        EXPECT_EQ(Editor().mGetUndoStack().index(), history);
        // Only the right click moved the selection, to the module whose menu it opened.
        EXPECT_EQ(Editor().mGetSelection().mIds(), std::vector<int>{m});
        Editor().mSetSelection({g});
        EXPECT_TRUE(boxes.shown.empty());
        frame->mUpdateCommandUi();
        for (int id : commands) {
            if (QAction* act = frame->mGetAction(id)) {
                EXPECT_FALSE(act->isEnabled()) << "action " << id;
            }
        }
    }
    frame->mSetToolMode(1);
    Command(frame, Undo);
    EXPECT_EQ(WireCount(), 0) << "back in design mode the history is there again";
}

TEST_F(EditorTest, HoverTipsRestOnModulesAndPauseAfterAClick)
{
    // The test's ticks are the only ones: however slowly it runs, no timer steps in between.
    CZtTicker::Hold clock;
    CZTFrameWnd* frame = StartEditor();
    ASSERT_NE(frame, nullptr);
    const int g = DragFromPalette("Gain", {300, 200});
    ASSERT_NE(g, 0);
    g_bMenuLoopActive = 0;
    const Point body{Module(g)->GetBounds().left + 36, Module(g)->GetBounds().top + 10};
    auto tick = [&](int n) {
        for (int i = 0; i < n; ++i)
            Editor().OnTimer(CRWLayoutController::kHoverTimer);
    };
    // The first tick sees the mouse arrive; the fourth tick at rest after it shows the tip.
    Move(body);
    tick(1);
    tick(3);
    EXPECT_EQ(Editor().mGetToolTip(), nullptr);
    tick(1);
    ASSERT_NE(Editor().mGetToolTip(), nullptr) << "the fourth tick at rest";
    EXPECT_EQ(Editor().mGetToolTip()->mGetText(), "Scales a mono signal by a gain.\nGain1");

    // A click closes it; for 1.5 s no tip comes back, and then only once the mouse has moved on.
    Click(body);
    EXPECT_EQ(Editor().mGetToolTip(), nullptr);
    Move({body.x + 8, body.y});
    tick(14);
    EXPECT_EQ(Editor().mGetToolTip(), nullptr) << "the pause";
    tick(6);
    EXPECT_EQ(Editor().mGetToolTip(), nullptr);
    tick(1);
    EXPECT_NE(Editor().mGetToolTip(), nullptr);

    // Moving more than 2 units closes it; empty canvas gives none and blocks until a move of more than 5.
    Move({body.x + 3, body.y});
    EXPECT_EQ(Editor().mGetToolTip(), nullptr);
    tick(16);
    const Point empty{700, 380};
    Move(empty);
    tick(8);
    EXPECT_EQ(Editor().mGetToolTip(), nullptr);
    EXPECT_TRUE(Editor().mGetHover().mIsBlocked());
    Move({empty.x + 4, empty.y});
    tick(2);
    EXPECT_TRUE(Editor().mGetHover().mIsBlocked());
    Move({empty.x + 10, empty.y});
    tick(1);
    EXPECT_FALSE(Editor().mGetHover().mIsBlocked());

    // A double-click before any tip showed opens the module's panel; no tip comes over it while the mouse
    // rests there, and one comes again once the mouse has moved on.
    Move(body);
    tick(1);
    QTest::mouseDClick(Canvas(), Qt::LeftButton, {}, At(body));
    Release(body);
    tick(30);
    EXPECT_EQ(Editor().mGetToolTip(), nullptr) << "over the panel the double-click opened";
    Move({body.x + 8, body.y});
    tick(20);
    EXPECT_NE(Editor().mGetToolTip(), nullptr);
}

TEST_F(EditorTest, PrintPreviewPrintsEveryPageToAPdf)
{
    CZTFrameWnd* frame = StartEditor();
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(DragFromPalette("Gain", {300, 200}), 0);
    ASSERT_NE(DragFromPalette("Mixer", {1500, 300}), 0) << "a module on the second page";
    ASSERT_TRUE(Model()->mSetLayoutSize(2, 1, false) || Model()->GetWidth() == 2200);
    const std::string pdf = tmp + "/layout.pdf";
    View()->m_printToFile = pdf;
    bool previewed = false;
    QTimer::singleShot(0, [&] {
        QPrintPreviewDialog* dlg = nullptr;
        PumpUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QPrintPreviewDialog*>(w); d && d->isVisible())
                    dlg = d;
            return dlg != nullptr;
        });
        ASSERT_NE(dlg, nullptr);
        auto* preview = dlg->findChild<QPrintPreviewWidget*>();
        ASSERT_NE(preview, nullptr);
        previewed = preview->pageCount() == 2;
        preview->print();
        dlg->reject();
    });
    Command(frame, PrintPreview);
    EXPECT_TRUE(previewed);
    std::ifstream in(pdf, std::ios::binary);
    ASSERT_TRUE(in) << pdf;
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    EXPECT_EQ(text.rfind("%PDF", 0), 0u);
    const QRegularExpression page(QStringLiteral("/Type\\s*/Page[^s]"));
    EXPECT_EQ(QString::fromLatin1(text.data(), static_cast<int>(text.size())).count(page), 2);
}

// The page settings chosen in Page Setup stay for the session and are the ones printed with.
TEST_F(EditorTest, PrintingUsesThePageSettingsOfTheSession)
{
    CZTFrameWnd* frame = StartEditor();
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(DragFromPalette("Gain", {300, 200}), 0);
    // Page Setup and Print Setup both work on the session's printer, landscape at first.
    for (int id : {PageSetup, PrintSetup}) {
        bool samePrinter = false;
        QTimer::singleShot(0, [&] {
            auto* dlg = qobject_cast<QPageSetupDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            samePrinter = dlg->printer() == &View()->mGetPrinter();
            EXPECT_EQ(dlg->printer()->pageLayout().orientation(), QPageLayout::Landscape);
            dlg->reject();
        });
        Command(frame, id);
        EXPECT_TRUE(samePrinter) << id;
    }
    // What the dialog's OK leaves in the printer: A5 upright.
    View()->mGetPrinter().setPageLayout(QPageLayout(QPageSize(QPageSize::A5), QPageLayout::Portrait,
                                                    QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter));
    const std::string pdf = tmp + "/a5.pdf";
    View()->m_printToFile = pdf;
    Command(frame, Print);
    std::ifstream in(pdf, std::ios::binary);
    ASSERT_TRUE(in) << pdf;
    std::stringstream bytes;
    bytes << in.rdbuf();
    // A5 is 420 by 595 points: the sheet is upright and A5, not the landscape default.
    const QRegularExpression box(QStringLiteral("/MediaBox\\s*\\[\\s*0\\s+0\\s+([0-9.]+)\\s+([0-9.]+)"));
    const std::string text = bytes.str();
    const QRegularExpressionMatch m = box.match(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
    ASSERT_TRUE(m.hasMatch());
    EXPECT_NEAR(m.captured(1).toDouble(), 419.5, 1.0);
    EXPECT_NEAR(m.captured(2).toDouble(), 595.3, 1.0);
}

TEST_F(EditorTest, RendersTheSampleLayoutBeingEdited)
{
    const std::string sample = SampleSystem();
    CZTFrameWnd* frame = Start({"/nosp", sample});
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return System()->mGetSystemName() == "SampleSystem"; }));
    frame->resize(1480, 900);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    View()->centerOn(560, 260);
    QCoreApplication::processEvents();

    // Two modules selected, a wire being drawn from an output toward a mixer input that already has one.
    CZtBaseSymbol* mixL = Model()->mGetModuleByName("MixL");
    CZtBaseSymbol* masterL = Model()->mGetModuleByName("MasterL");
    CZtBaseSymbol* trim = Model()->mGetModuleByName("SpdifTrimR");
    ASSERT_TRUE(mixL && masterL && trim);
    Editor().mSetSelection({mixL->GetId(), masterL->GetId()});
    Command(frame, Grid);
    Press(Centre(trim->mGetOutputPort(0)));
    Move({Centre(trim->mGetOutputPort(0)).x + 80, Centre(trim->mGetOutputPort(0)).y - 40});
    Move(Centre(mixL->mGetInputPort(0)));
    EXPECT_EQ(Editor().mGetHotState(), CWireDrawing::Candidate::refused);
    QCoreApplication::processEvents();
    const QPixmap shot = frame->grab();
    const std::string png = bin + "/../layout-editor.png";
    ASSERT_TRUE(shot.save(QString::fromStdString(png)));
    Release(Centre(mixL->mGetInputPort(0)));
    EXPECT_EQ(LastOutputLine(), "Can't connect: module inputs can only have one connection");

    // Far out, names too small to read stand as grey bars.
    Command(frame, Zoom50);
    QCoreApplication::processEvents();
    ASSERT_TRUE(View()->viewport()->grab().save(QString::fromStdString(bin + "/../layout-editor-50.png")));
}

TEST_F(EditorTest, TextBoxesArePlacedNamedAndUndone)
{
    CZTFrameWnd* frame = StartEditor();
    ASSERT_NE(frame, nullptr);
    const std::size_t before = Model()->GetChildCount();
    Command(frame, TextTool);
    QTimer::singleShot(0, [] {
        QInputDialog* dlg = nullptr;
        PumpUntil([&] { return (dlg = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) != nullptr; });
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->windowTitle(), "Text Box Properties");
        dlg->setTextValue("Main mix");
        dlg->accept();
    });
    Click({500, 300});
    ASSERT_EQ(Model()->GetChildCount(), before + 1);
    auto* text = dynamic_cast<zt::diagram::TextComponent*>(Model()->GetChild(Model()->GetChildCount() - 1));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetText(), "Main mix");
    EXPECT_EQ(text->GetOrigin(), (Point{500, 300}));
    EXPECT_FALSE(Editor().m_textTool) << "one text box per use of the tool";
    const int id = text->GetId();
    Command(frame, Undo);
    EXPECT_EQ(dynamic_cast<zt::diagram::TextComponent*>(Model()->FindById(id))->GetText(), "Text");
    Command(frame, Undo);
    EXPECT_EQ(Model()->GetChildCount(), before);
}

TEST_F(EditorTest, DraggingNearTheEdgeScrollsAndCtrlWheelZooms)
{
    CZTFrameWnd* frame = StartEditor();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(Model()->mSetLayoutSize(3, 2, false));
    QCoreApplication::processEvents();
    QScrollBar* h = View()->horizontalScrollBar();
    h->setValue(h->minimum());
    // A rubber band dragged past the right edge: the view scrolls as far as the edge scroll says for
    // the time the test's clock lets pass, and no further.
    std::int64_t now = 5000;
    Editor().m_clock = [&now] { return now; };
    const QRect r = Canvas()->rect();
    QTest::mousePress(Canvas(), Qt::LeftButton, {}, QPoint(200, 200));
    QTest::mouseMove(Canvas(), QPoint(260, 220));
    QTest::mouseMove(Canvas(), QPoint(r.right() - 20, 220));
    EXPECT_TRUE(View()->mIsScrolling());
    int before = h->value();
    Editor().mScrollTick();
    EXPECT_EQ(h->value(), before) << "20 pixels inside the edge does not scroll";
    const QPoint past(r.right() + 40, 220);
    QTest::mouseMove(Canvas(), past);
    const double speed = CZtEdgeScroll::Speed(past.x(), r.width());
    Editor().mScrollTick();   // the first step counts 50 ms
    now += 50;
    Editor().mScrollTick();
    EXPECT_EQ(h->value(), before + static_cast<int>(speed * 0.1));
    EXPECT_LT(h->value(), h->maximum()) << "no jump to the end of the page";
    EXPECT_GT(Editor().mGetRubberBand().right, View()->mapToScene(past).x() - 2);
    QTest::mouseRelease(Canvas(), Qt::LeftButton, {}, past);
    EXPECT_FALSE(View()->mIsScrolling());
    Editor().m_clock = nullptr;

    // Ctrl+wheel zooms by a quarter per notch, keeping the point under the mouse.
    const QPoint at(300, 200);
    const QPointF under = View()->mapToScene(at);
    QWheelEvent wheel(at, Canvas()->mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(Canvas(), &wheel);
    EXPECT_EQ(View()->mGetZoomPercent(), 125);
    EXPECT_NEAR(View()->mapToScene(at).x(), under.x(), 2.0);
    EXPECT_NEAR(View()->mapToScene(at).y(), under.y(), 2.0);
}

// A print is made of the built scene: one that reaches the scene while its build still waits (it
// would print bare pages) stops a build with assertions; built, it prints.
TEST(LayoutScene, APrintReadsTheBuiltScene)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EnsureShellApp();
    zt::diagram::Model model;
    CRWLayoutScene scene;
    scene.mSetModel(&model);
    const std::string pdf = ::testing::TempDir() + "zt_scene_" + std::to_string(::getpid()) + ".pdf";
    auto print = [&] {
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf));
        QPainter p(&printer);
        scene.render(&p);
    };
    EXPECT_DEBUG_DEATH(print(), "the scene is built before a print reads its items");
    scene.mEnsureBuilt();
    print();
    EXPECT_TRUE(std::filesystem::exists(pdf));
    std::filesystem::remove(pdf);
}

// The scene's extent is kept as components come, move and go rather than walked after every edit: it
// is what all items draw, whichever of them held an edge.
TEST(LayoutScene, TheExtentFollowsEveryChange)
{
    EnsureShellApp();
    zt::diagram::Model model;
    CRWLayoutScene scene;
    scene.mSetModel(&model);
    scene.mEnsureBuilt();
    std::mt19937 rng(59);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (int step = 0; step < 400; ++step) {
        const int count = static_cast<int>(model.GetChildCount());
        zt::diagram::Component* some = count ? model.GetChild(static_cast<std::size_t>(pick(count))) : nullptr;
        switch (count < 3 ? 0 : pick(4)) {
        case 0: {
            auto text = std::make_unique<zt::diagram::TextComponent>();
            text->SetText(std::string(1 + pick(12), 'x'));
            text->FitToText();
            text->MoveTo({pick(3000) - 500, pick(2000) - 500});
            model.AddChild(std::move(text));
            break;
        }
        case 1:
        case 2:
            some->MoveTo({pick(3000) - 500, pick(2000) - 500});
            some->NotifyChanged();
            break;
        case 3:
            model.RemoveChild(some);
            break;
        }
        scene.mFlush();
        const QRectF kept = scene.mDrawingBounds(), all = scene.itemsBoundingRect();
        ASSERT_EQ(kept, all) << "step " << step << ": " << kept.left() << "," << kept.top() << " " << kept.width()
                             << "x" << kept.height() << " for " << all.left() << "," << all.top() << " " << all.width()
                             << "x" << all.height();
        ASSERT_TRUE(scene.sceneRect().contains(scene.itemsBoundingRect())) << "step " << step;
    }
}

// A drawing that grows past the pages a little at a time (instances added one by one, row after row)
// moves the scene's rect, which makes Qt index every item again, once a page rather than at every row.
TEST(LayoutScene, AGrowingDrawingMovesTheSceneRectOnceAPage)
{
    EnsureShellApp();
    zt::diagram::Model model;   // one page of 1100 x 850
    CRWLayoutScene scene;
    scene.mSetModel(&model);
    scene.mEnsureBuilt();
    int moves = 0;
    QObject::connect(&scene, &QGraphicsScene::sceneRectChanged, [&] { ++moves; });
    constexpr int kRows = 40;   // 100 units apart: 4,000 units, about five pages' height
    for (int row = 0; row < kRows; ++row) {
        auto text = std::make_unique<zt::diagram::TextComponent>();
        text->SetText("Mixer");
        text->FitToText();
        text->MoveTo({100, 80 + row * 100});
        model.AddChild(std::move(text));
        scene.mFlush();
        ASSERT_TRUE(scene.sceneRect().contains(scene.itemsBoundingRect())) << "row " << row;
    }
    EXPECT_LE(moves, 6) << "for " << kRows << " rows";
}

// The editor keeps the drawn layout between frames and draws it as the view itself would: a whole
// frame of it is the same, pixel for pixel, as the view's own drawing at every zoom that shows the
// whole page (a line leaving the view is cut where the window ends, which differs by a pixel here
// and there along it).
TEST_F(EditorTest, TheKeptLayoutIsDrawnAsTheViewDrawsIt)
{
    const std::string sample = SampleSystem();
    ASSERT_NE(Start({"/nosp", sample}), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return System()->mGetSystemName() == "SampleSystem"; }));
    CRWLayoutViewport kept, fresh;
    fresh.mSetLayerKept(false);
    for (CRWLayoutViewport* v : {&kept, &fresh}) {
        v->mGetScene()->mSetModel(Model());
        v->resize(1400, 1000);
        v->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
    }
    for (int zoom : {100, 25, 50, 75}) {
        // Each draws the whole frame at once: a frame drawn in parts (a strip uncovered by a scroll)
        // may differ by a pixel where a line crosses between parts.
        kept.mSetZoomPercent(zoom);
        kept.centerOn(550, 425);
        fresh.mSetZoomPercent(zoom);
        fresh.horizontalScrollBar()->setValue(kept.horizontalScrollBar()->value());
        fresh.verticalScrollBar()->setValue(kept.verticalScrollBar()->value());
        QCoreApplication::processEvents();
        fresh.viewport()->repaint();
        ASSERT_EQ(kept.viewportTransform(), fresh.viewportTransform()) << zoom;
        // What the screen shows (a grab would draw into a picture of another pixel format).
        auto shown = [](QWidget* v) {
            return v->screen()->grabWindow(v->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        };
        const QImage a = shown(&kept), b = shown(&fresh);
        EXPECT_TRUE(a == b) << zoom;
        if (a != b) {
            a.save(QString::fromStdString(bin + "/../kept-" + std::to_string(zoom) + "-kept.png"));
            b.save(QString::fromStdString(bin + "/../kept-" + std::to_string(zoom) + "-fresh.png"));
        }
    }
}

// What the window shows after each change (the pixels its repaints left on the screen, not a fresh
// drawing) matches a plain view of the same layout drawing everything anew: edits made past the editor
// (as a script makes them), a removal, an edit and an undo in the editor, scrolls and a zoom.
TEST_F(EditorTest, TheKeptLayoutShowsEveryChangeInTheNextFrame)
{
    const std::string sample = SampleSystem();
    CZTFrameWnd* frame = Start({"/nosp", sample});
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return System()->mGetSystemName() == "SampleSystem"; }));
    frame->resize(1200, 800);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    CRWLayoutViewport* view = View();
    ASSERT_TRUE(view->mIsLayerKept());
    CZTView plain;
    plain.mGetScene()->mSetModel(Model());
    plain.resize(view->size());
    plain.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plain));
    // Nothing is drawn over the layout: no selection, no mouse on it.
    Editor().mSetSelection({});
    CZtBaseSymbol* mix = Model()->mGetModuleByName("MixL");
    CZtBaseSymbol* trim = Model()->mGetModuleByName("SpdifTrimR");
    ASSERT_TRUE(mix && trim);
    const int mixId = mix->GetId();

    // The screen's pixels of the editor's canvas, and the plain view's fresh drawing of the same part
    // of the layout at the same zoom.
    auto frames = [&] {
        QCoreApplication::processEvents();
        plain.mSetZoomPercent(view->mGetZoomPercent());
        plain.horizontalScrollBar()->setValue(view->horizontalScrollBar()->value());
        plain.verticalScrollBar()->setValue(view->verticalScrollBar()->value());
        QCoreApplication::processEvents();
        const QPoint at = view->viewport()->mapTo(frame, QPoint(0, 0));
        const QSize size = view->viewport()->size();
        const QImage shown =
            frame->screen()->grabWindow(frame->winId(), at.x(), at.y(), size.width(), size.height()).toImage();
        EXPECT_EQ(plain.viewport()->size(), size);
        return std::make_pair(shown, plain.viewport()->grab().toImage());
    };
    auto [firstShown, last] = frames();
    EXPECT_FALSE(Differs(firstShown, last));

    struct Step {
        std::string what;
        std::function<void()> change;
    };
    const std::vector<Step> steps{
        {"moved past the editor", [&] { ZtMoveComponents(*Model(), {mixId}, 64, 40); }},
        {"removed past the editor", [&] { ZtRemoveComponents(*Model(), {trim->GetId()}); }},
        {"nudged in the editor",
         [&] {
             Editor().mSetSelection({mixId});
             QTest::keyClick(Canvas(), Qt::Key_Left);
             Editor().mSetSelection({});
         }},
        {"undone",
         [&] {
             Command(frame, Undo);
             Editor().mSetSelection({});
         }},
        {"scrolled right", [&] { view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->value() + 37); }},
        {"scrolled up and left",
         [&] {
             view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->value() - 90);
             view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() - 23);
         }},
        {"zoomed out", [&] { Command(frame, Zoom50); }},
        {"moved back while zoomed out", [&] { ZtMoveComponents(*Model(), {mixId}, -64, -40); }},
    };
    for (const Step& step : steps) {
        step.change();
        const auto [shown, fresh] = frames();
        EXPECT_TRUE(Differs(fresh, last)) << step.what << ": the change shows";
        EXPECT_FALSE(Differs(shown, fresh)) << step.what;
        if (Differs(shown, fresh)) {
            shown.save(QString::fromStdString(bin + "/../kept-" + step.what + "-shown.png"));
            fresh.save(QString::fromStdString(bin + "/../kept-" + step.what + "-fresh.png"));
        }
        last = fresh;
    }
}

namespace {
// The view's items against a view built afresh from the same layout: an item for every component and
// for no other, each drawing the same operations over the same bounds, and the same extent.
::testing::AssertionResult ShowsAsAFreshView(CRWLayoutScene& shown, zt::diagram::Model& model)
{
    CRWLayoutScene fresh;
    fresh.mSetModel(&model);
    fresh.mEnsureBuilt();
    if (shown.mItemCount() != model.GetChildCount())
        return ::testing::AssertionFailure() << shown.mItemCount() << " items for " << model.GetChildCount()
                                             << " components";
    for (const auto& c : model.GetChildren()) {
        const CRWLayoutItem* a = shown.mItemFor(c.get());
        const CRWLayoutItem* b = fresh.mItemFor(c.get());
        if (!a || a->mGetOps() != b->mGetOps() || a->boundingRect() != b->boundingRect())
            return ::testing::AssertionFailure() << c->GetName() << (a ? " is drawn otherwise" : " has no item");
    }
    if (shown.mDrawingBounds() != fresh.mDrawingBounds() || shown.sceneRect() != fresh.sceneRect())
        return ::testing::AssertionFailure() << "the extent differs";
    return ::testing::AssertionSuccess();
}
}  // namespace

// A wire or an unwire, by a script or in the editor, its undo and redo, and what moves wires (a pin
// count, a move) change the items of what they touch: the view builds none of the others again, and
// after each step it shows what a view built afresh from the layout shows.
TEST_F(EditorTest, WiringUpdatesOnlyItsItemsAndShowsAsAFreshView)
{
    const std::string sample = SampleSystem();
    CZTFrameWnd* frame = Start({"/nosp", sample});
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return System()->mGetSystemName() == "SampleSystem"; }));
    frame->resize(1400, 1000);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    g_bAppActive = 1;
    View()->horizontalScrollBar()->setValue(View()->horizontalScrollBar()->minimum());
    View()->verticalScrollBar()->setValue(View()->verticalScrollBar()->minimum());
    QCoreApplication::processEvents();
    CZtModel& model = *Model();
    CRWLayoutScene* scene = View()->mGetScene();
    CZtBaseSymbol* spdifL = model.mGetModuleByName("SpdifTrimL");
    CZtBaseSymbol* mixL = model.mGetModuleByName("MixL");
    CZtBaseSymbol* meterR = model.mGetModuleByName("MeterR");
    ASSERT_TRUE(spdifL && mixL && meterR);
    auto script = [&](const char* src, int srcPin, const char* dst, int dstPin, int op) {
        EXPECT_EQ(model.mWireModules(0, src, srcPin, dst, dstPin, op), S_OK) << src << " -> " << dst;
    };
    auto wireInto = [&](CZtBaseSymbol* s, int pin) {
        CZtBaseLink* w = s->mGetInputPort(pin)->mGetLink(0);
        return w ? w->GetId() : 0;
    };

    struct Step {
        std::string what;
        std::function<void()> change;
    };
    const std::vector<Step> steps{
        {"unwired by a script", [&] { script("SpdifTrimL", 0, "MixL", 1, 0); }},
        {"wired by a script", [&] { script("SpdifTrimL", 0, "MixL", 1, 1); }},
        {"unwired from a layout output by a script", [&] { script("MasterL", 0, "", 0, 0); }},
        {"wired to a layout output by a script", [&] { script("MasterL", 0, "", 0, 1); }},
        {"unwired from a layout input by a script", [&] { script("", 2, "SpdifTrimL", 0, 0); }},
        {"wired from a layout input by a script", [&] { script("", 2, "SpdifTrimL", 0, 1); }},
        {"unwired again", [&] { script("SpdifTrimL", 0, "MixL", 1, 0); }},
        {"wired in the editor",
         [&] {
             Drag(Centre(spdifL->mGetOutputPort(0)), Centre(mixL->mGetInputPort(1)));
             EXPECT_NE(wireInto(mixL, 1), 0) << LastOutputLine();
         }},
        {"undone", [&] { Command(frame, Undo); }},
        {"redone", [&] { Command(frame, Redo); }},
        {"deleted in the editor",
         [&] {
             Editor().mSetSelection({wireInto(mixL, 1)});
             Command(frame, Delete);
             EXPECT_EQ(wireInto(mixL, 1), 0);
         }},
        {"delete undone", [&] { Command(frame, Undo); }},
        {"more pins by a script", [&] { EXPECT_EQ(model.mSetModuleIOPinCount(0, "MixL", 0, 4, 0, -1, 0, 0), S_OK); }},
        {"fewer pins by a script", [&] { EXPECT_EQ(model.mSetModuleIOPinCount(0, "MixL", 0, 2, 0, -1, 0, 0), S_OK); }},
        {"moved past the layout's edge", [&] { ZtMoveComponents(model, {meterR->GetId()}, 0, 3000); }},
        {"moved back", [&] { ZtMoveComponents(model, {meterR->GetId()}, 0, -3000); }},
    };
    for (const Step& step : steps) {
        const int builds = scene->mGetBuildCount();
        step.change();
        QCoreApplication::processEvents();
        EXPECT_EQ(scene->mGetBuildCount(), builds) << step.what << ": the view built every item again";
        EXPECT_TRUE(ShowsAsAFreshView(*scene, model)) << step.what;
    }
}
