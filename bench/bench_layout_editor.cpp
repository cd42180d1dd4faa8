// The layout editor on the large layout of bench_layout (sample mixers, about two wires each), on Qt's
// offscreen platform: the frame time of a pan step, a zoom step, a rubber band over everything (a step
// of the drag and the release that selects all of it), the frame of Select All, the undo and the redo
// of a wire, a mouse move hovering over the layout and one drawing a wire, and Select All + Copy + Paste
// until the pasted layout is painted. Goal: a frame under 16 ms (60 frames per second) at 1,000 mixers; a
// mouse move at 10,000 mixers at most twice one at 1,000. Where the argument is the number of mixers,
// growth is read off one run.
//
// Every step is timed until the view has painted what it asked for; a step that paints nothing fails
// the benchmark (it would measure a frame that was never drawn). "paints" is the number of paints per
// step.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTest>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/windowbench.h"
#include "platform/services/fakes/fakes.h"
#include "ztapp/model/system/systemmgr.h"
#include "ztapp/shell/core/ztcommands.h"
#include "ztapp/shell/editor/rwlayoutcontroller.h"
#include "ztapp/shell/editor/rwlayoutviewport.h"
#include "ztapp/shell/view/rwlayoutpainter.h"
#include "ztapp/shell/program/programheap.h"

namespace {

struct EditorBench {
    explicit EditorBench(int mixers) : instances(mixers)
    {
        const std::string designer = ZT_BENCH_DESIGNER_DIR;
        CXMLData::mSetDesignerFolder(designer + "/");
        g_pSystemMgr = &sys;
        sys.mParsePlatformFile(designer + "/Platforms/KoralEval/KoralEval.xml");
        sys.mSetSystemName("Bench");
        sys.mSetLayoutName("Bench");
        ZtInstallQtTextMeasurer();
        model.mAttach(&svc.frame.document, nullptr);
        model.mInitLayout(&svc.frame.document, false);
        AddMixerLayout(model, designer, mixers);
        model.mSetToolMode(1);
        svc.frame.activeModel = &model;
        view.resize(1280, 800);
        view.mAttach(&model, &svc.frame.document);
        view.viewport()->installEventFilter(&counter);
        view.show();
        exposed = QTest::qWaitForWindowExposed(&view);
        Paint();
    }
    ~EditorBench()
    {
        view.viewport()->removeEventFilter(&counter);
        g_pSystemMgr = nullptr;
    }
    // The frame the step asked for, painted now: whatever the step marked for repainting (all of the
    // view after a zoom, the uncovered strip after a scroll, the changed parts of a rubber band). False
    // when nothing was painted within a generous bound.
    bool Paint()
    {
        const int before = counter.paints;
        QElapsedTimer t;
        t.start();
        QCoreApplication::processEvents();
        while (counter.paints == before && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        return counter.paints > before;
    }

    const int instances;
    // The steps of Select All + Copy + Paste on this layout in milliseconds, the first one first: the
    // first copy of a layout finds no memory the process has used for one before.
    std::vector<double> copyPasteTimes;
    ScopedServices svc;
    CSystemMgr sys;
    CZtModel model;
    CRWLayoutViewport view;
    PaintCounter counter;   // the paints of the view's canvas
    bool exposed = false;
};

// Made on first use for a number of mixers (one layout at a time), gone before the application object.
std::unique_ptr<EditorBench> g_bench;
EditorBench& Shared(int mixers = 1000)
{
    if (!g_bench || g_bench->instances != mixers) {
        g_bench.reset();
        g_bench = std::make_unique<EditorBench>(mixers);
    }
    return *g_bench;
}

// A step of the benchmark on the editor: timed until the view has painted it.
PaintedSteps Steps(EditorBench& b, std::function<void()> step)
{
    return {nullptr, [step] { step(); return true; }, [&b] { return b.Paint(); }, nullptr};
}

void BM_PanStep(benchmark::State& state)
{
    EditorBench& b = Shared();
    b.view.mSetZoomPercent(100);
    b.Paint();
    QScrollBar* h = b.view.horizontalScrollBar();
    int step = 40;
    RunPaintedSteps(state, b.counter, Steps(b, [&] {
                        if (h->value() + step > h->maximum() || h->value() + step < h->minimum())
                            step = -step;
                        h->setValue(h->value() + step);
                    }));
}
BENCHMARK(BM_PanStep)->Unit(benchmark::kMillisecond);

// A repaint of the whole view at a zoom (the step alternates between the zoom and one percent more).
void BM_ZoomStep(benchmark::State& state)
{
    EditorBench& b = Shared();
    const int zoom = static_cast<int>(state.range(0));
    int k = 0;
    // zoom + 1 first: the view may already stand at zoom (100 % after the case before).
    RunPaintedSteps(state, b.counter, Steps(b, [&] { b.view.mSetZoomPercent(zoom + 1 - (k++ & 1)); }));
    b.view.mSetZoomPercent(100);
    b.Paint();
}
BENCHMARK(BM_ZoomStep)->Arg(25)->Arg(50)->Arg(75)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

// The whole layout in view (25%), a band drawn from the top-left corner over everything.
void BM_RubberBandStep(benchmark::State& state)
{
    EditorBench& b = Shared();
    b.view.mSetZoomPercent(25);
    b.view.horizontalScrollBar()->setValue(b.view.horizontalScrollBar()->minimum());
    b.view.verticalScrollBar()->setValue(b.view.verticalScrollBar()->minimum());
    b.Paint();
    QWidget* canvas = b.view.viewport();
    const QPoint from = b.view.mapFromScene(QPointF(-20, -20));
    const QPoint to = b.view.mapFromScene(QPointF(b.model.GetWidth() + 10, b.model.GetHeight() + 10));
    QTest::mousePress(canvas, Qt::LeftButton, {}, from);
    int k = 0;
    RunPaintedSteps(state, b.counter, Steps(b, [&] { QTest::mouseMove(canvas, to - QPoint(k++ % 8, 0)); }));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
    b.view.mClearSelection();
    b.Paint();
}
BENCHMARK(BM_RubberBandStep)->Unit(benchmark::kMillisecond);

void BM_RubberBandSelectEverything(benchmark::State& state)
{
    EditorBench& b = Shared();
    b.view.mSetZoomPercent(25);
    QWidget* canvas = b.view.viewport();
    const QPoint from = b.view.mapFromScene(QPointF(-20, -20));
    const QPoint to = b.view.mapFromScene(QPointF(b.model.GetWidth() + 10, b.model.GetHeight() + 10));
    PaintedSteps steps = Steps(b, [&] { QTest::mouseRelease(canvas, Qt::LeftButton, {}, to); });
    steps.before = [&] {
        b.view.mClearSelection();
        QTest::mousePress(canvas, Qt::LeftButton, {}, from);
        QTest::mouseMove(canvas, to);
        b.Paint();
    };
    RunPaintedSteps(state, b.counter, steps);
    state.counters["selected"] = static_cast<double>(b.view.mGetSelection().size());
    b.view.mClearSelection();
    b.view.mSetZoomPercent(100);
    b.Paint();
}
BENCHMARK(BM_RubberBandSelectEverything)->Unit(benchmark::kMillisecond);

// Select All with the layout's top-left in view at 25% (all of 1,000 mixers is in view): the frame
// that shows the selection.
void BM_SelectAllFrame(benchmark::State& state)
{
    EditorBench& b = Shared(static_cast<int>(state.range(0)));
    CRWLayoutController& c = b.view.mGetController();
    b.view.mSetZoomPercent(25);
    b.view.horizontalScrollBar()->setValue(b.view.horizontalScrollBar()->minimum());
    b.view.verticalScrollBar()->setValue(b.view.verticalScrollBar()->minimum());
    b.Paint();
    PaintedSteps steps = Steps(b, [&] { c.mOnCommand(ztcmd::SelectAll); });
    steps.before = [&] {
        b.view.mClearSelection();
        b.Paint();
    };
    RunPaintedSteps(state, b.counter, steps);
    state.counters["selected"] = static_cast<double>(b.view.mGetSelection().size());
    b.view.mClearSelection();
    b.view.mSetZoomPercent(100);
    b.Paint();
}
BENCHMARK(BM_SelectAllFrame)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The layout at 100 % with its top-left corner in view, painted.
void ShowTopLeft(EditorBench& b)
{
    b.view.mSetZoomPercent(100);
    b.view.horizontalScrollBar()->setValue(b.view.horizontalScrollBar()->minimum());
    b.view.verticalScrollBar()->setValue(b.view.verticalScrollBar()->minimum());
    b.Paint();
}

// One wire in the editor, undone and redone (Edit > Undo, Edit > Redo) in turn, each step until the
// view has painted it: the wire into the second input of Mix3 from the output of Mix1, drawn with the
// mouse once before the timing in place of the chain's own.
void BM_UndoRedoAWire(benchmark::State& state)
{
    EditorBench& b = Shared(static_cast<int>(state.range(0)));
    CRWLayoutController& c = b.view.mGetController();
    ShowTopLeft(b);
    CZtBaseSymbol* from = b.model.mGetModuleByName("Mix1");
    CZtBaseSymbol* to = b.model.mGetModuleByName("Mix3");
    if (!from || !to || b.model.mWireModules(0, "Mix1", 0, "Mix3", 1, 0) != S_OK)
        return state.SkipWithError("no chain of mixers");
    auto at = [&](const CZtBasePort* pin) {
        const zt::diagram::Point p = pin->ToModel({0, 0});
        return b.view.mapFromScene(QPointF(p.x, p.y));
    };
    QWidget* canvas = b.view.viewport();
    QTest::mousePress(canvas, Qt::LeftButton, {}, at(from->mGetOutputPort(0)));
    QTest::mouseMove(canvas, at(to->mGetInputPort(1)));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, at(to->mGetInputPort(1)));
    b.Paint();
    if (to->mGetInputPort(1)->mGetConnectionCount() != 1 || c.mGetUndoStack().count() != 1)
        return state.SkipWithError("the wire was not drawn");
    bool undo = true;
    RunPaintedSteps(state, b.counter, Steps(b, [&] {
                        c.mOnCommand(undo ? ztcmd::Undo : ztcmd::Redo);
                        undo = !undo;
                    }));
    // The chain as it was for the cases after this one.
    if (to->mGetInputPort(1)->mGetConnectionCount() == 0)
        c.mOnCommand(ztcmd::Redo);
    b.view.mClearSelection();
    b.Paint();
}
BENCHMARK(BM_UndoRedoAWire)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Where the mouse goes over Mix1 and Mix3 at 100 % with the layout's top-left in view (the same places
// at any size of the layout): Mix1's output pin, the middle of Mix1's body, Mix3's second input (taken
// by the chain's wire from Mix1: a wire's end is refused there) and the empty canvas above Mix3.
struct MovePoints {
    QPoint output, body, input, empty;
};
bool PointsForMoves(EditorBench& b, MovePoints& out)
{
    ShowTopLeft(b);
    CZtBaseSymbol* mix1 = b.model.mGetModuleByName("Mix1");
    CZtBaseSymbol* mix3 = b.model.mGetModuleByName("Mix3");
    if (!mix1 || !mix3 || !mix1->mGetOutputPort(0) || !mix3->mGetInputPort(1) || !mix1->mGetBodyComponent())
        return false;
    auto at = [&](zt::diagram::Point p) { return b.view.mapFromScene(QPointF(p.x, p.y)); };
    const zt::diagram::Rect body = mix1->mGetBodyComponent()->GetModelBounds();
    const zt::diagram::Rect third = mix3->GetBounds();
    out = {at(mix1->mGetOutputPort(0)->ToModel({0, 0})), at({(body.left + body.right) / 2, (body.top + body.bottom) / 2}),
           at(mix3->mGetInputPort(1)->ToModel({0, 0})), at({(third.left + third.right) / 2, third.top - 30})};
    return b.view.viewport()->rect().contains(out.output) && b.view.viewport()->rect().contains(out.empty);
}

// A mouse move with no button held, as the window's thread takes it: the hit test for the pin under the
// mouse (an output pin shows the wire cursor and its ring) on every move. The mouse goes between Mix1's
// output pin and its body, so that every move changes the ring and paints.
void BM_HoverMove(benchmark::State& state)
{
    EditorBench& b = Shared(static_cast<int>(state.range(0)));
    MovePoints at;
    if (!PointsForMoves(b, at))
        return state.SkipWithError("no mixers in view");
    QWidget* canvas = b.view.viewport();
    QTest::mouseMove(canvas, at.body);
    b.Paint();
    int k = 0;
    RunPaintedSteps(state, b.counter, Steps(b, [&] { QTest::mouseMove(canvas, k++ % 2 ? at.body : at.output); }));
    QTest::mouseMove(canvas, at.empty);
    b.Paint();
}
BENCHMARK(BM_HoverMove)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A mouse move with the button held while a wire is drawn from Mix1's output: the hit test for the pin
// under its free end and the wire drawn again. The end goes between Mix3's taken input (refused) and
// the empty canvas above it; the wire is cancelled (Escape) afterwards.
void BM_WireMove(benchmark::State& state)
{
    EditorBench& b = Shared(static_cast<int>(state.range(0)));
    CRWLayoutController& c = b.view.mGetController();
    MovePoints at;
    if (!PointsForMoves(b, at))
        return state.SkipWithError("no mixers in view");
    QWidget* canvas = b.view.viewport();
    QTest::mousePress(canvas, Qt::LeftButton, {}, at.output);
    QTest::mouseMove(canvas, at.empty);
    b.Paint();
    if (!c.mIsWiring())
        return state.SkipWithError("no wire was started");
    int k = 0;
    RunPaintedSteps(state, b.counter, Steps(b, [&] { QTest::mouseMove(canvas, k++ % 2 ? at.empty : at.input); }));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, at.empty);
    QTest::keyClick(&b.view, Qt::Key_Escape);
    b.Paint();
    if (c.mIsWiring())
        state.SkipWithError("the wire was not cancelled");
}
BENCHMARK(BM_WireMove)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Select All, Copy and Paste until the pasted layout is painted; the paste is undone between steps.
// "first_ms" is the first step on the layout, "warm_median_ms" the median of the steps after it.
void BM_SelectAllCopyPaste(benchmark::State& state)
{
    EditorBench& b = Shared(static_cast<int>(state.range(0)));
    CRWLayoutController& c = b.view.mGetController();
    // The paste of a whole layout needs room beside it.
    b.model.mSetLayoutSize(20, 20, false);
    b.Paint();
    // "faults": pages the step touched for the first time (fresh memory, each one a trip to the kernel).
    auto faults = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return static_cast<double>(u.ru_minflt);
    };
    double faulted = 0;
    PaintedSteps steps = Steps(b, [&] {
        faulted -= faults();
        c.mOnCommand(ztcmd::SelectAll);
        c.mOnCommand(ztcmd::Copy);
        c.mOnCommand(ztcmd::Paste);
    });
    steps.after = [&] {
        faulted += faults();
        state.counters["components"] = static_cast<double>(b.model.GetChildCount());
        c.mOnCommand(ztcmd::Undo);
        b.Paint();
    };
    RunPaintedSteps(state, b.counter, steps, &b.copyPasteTimes);
    state.counters["faults"] = benchmark::Counter(faulted, benchmark::Counter::kAvgIterations);
    // The first step on this layout, and the median of those after it.
    const std::vector<double>& times = b.copyPasteTimes;
    if (!times.empty()) {
        state.counters["first_ms"] = times.front();
        state.counters["warm_median_ms"] = MedianOf(std::vector<double>(times.begin() + 1, times.end()));
    }
}
// Five steps on each layout, so that the steps after the first are there to be counted even where one
// step takes seconds.
BENCHMARK(BM_SelectAllCopyPaste)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv)
{
    ZtPrepareProgramHeap();   // as the program does
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_bench.reset();
    return 0;
}
