// The layout editor on the large layout of bench_layout (sample mixers, about two wires each), on Qt's
// offscreen platform: the frame time of a pan step, a zoom step, a rubber band over everything (a step
// of the drag and the release that selects all of it), the frame of Select All, and Select All + Copy +
// Paste until the pasted layout is painted. Goal: a frame under 16 ms (60 frames per second) at 1,000
// mixers. Where the argument is the number of mixers, growth is read off one run.
//
// Every step is timed until the view has painted what it asked for; a step that paints nothing fails
// the benchmark (it would measure a frame that was never drawn). "paints" is the number of paints per
// step.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTest>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/mixerchain.h"
#include "platform/services/fakes/fakes.h"
#include "ztapp/model/system/systemmgr.h"
#include "ztapp/shell/core/ztcommands.h"
#include "ztapp/shell/editor/rwlayoutcontroller.h"
#include "ztapp/shell/editor/rwlayoutviewport.h"
#include "ztapp/shell/view/rwlayoutpainter.h"

namespace {

// Counts the paints of the view's canvas.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

struct EditorBench {
    explicit EditorBench(int mixers) : instances(mixers)
    {
        const std::string designer = ZT_BENCH_DESIGNER_DIR;
        CXMLData::mSetDesignerFolder(designer + "/");
        g_pSystemMgr = &sys;
        sys.mParsePlatformFile(designer + "/Platforms/KoralEval/KoralEval.xml");
        sys.mSetSystemName("Bench");
        sys.mSetLayoutName("Bench");
        const std::string path = designer + "/Modules/XML/QMX_Mixer.xml";
        CXMLModule def(false);
        def.mLoad(path);
        ZtInstallQtTextMeasurer();
        model.mAttach(&svc.frame.document, nullptr);
        model.mInitLayout(&svc.frame.document, false);
        AddMixerChain(model, def, path, mixers);
        model.mFitLayoutSize();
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
    ScopedServices svc;
    CSystemMgr sys;
    CZtModel model;
    CRWLayoutViewport view;
    PaintCounter counter;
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

// Counts the paints of the timed steps; false (the benchmark fails) when a step painted nothing.
struct StepPaints {
    explicit StepPaints(EditorBench& b) : bench(b), start(b.counter.paints) {}
    bool Painted(benchmark::State& state, bool painted)
    {
        if (!painted)
            state.SkipWithError("a step did not paint");
        return painted;
    }
    void Report(benchmark::State& state, int excluded = 0) const
    {
        const double steps = static_cast<double>(state.iterations());
        if (steps > 0)
            state.counters["paints"] = (bench.counter.paints - start - excluded) / steps;
    }
    EditorBench& bench;
    int start;
};

void BM_PanStep(benchmark::State& state)
{
    EditorBench& b = Shared();
    b.view.mSetZoomPercent(100);
    b.Paint();
    StepPaints paints(b);
    QScrollBar* h = b.view.horizontalScrollBar();
    int step = 40;
    for (auto _ : state) {
        if (h->value() + step > h->maximum() || h->value() + step < h->minimum())
            step = -step;
        h->setValue(h->value() + step);
        if (!paints.Painted(state, b.Paint()))
            break;
    }
    paints.Report(state);
}
BENCHMARK(BM_PanStep)->Unit(benchmark::kMillisecond);

// A repaint of the whole view at a zoom (the step alternates between the zoom and one percent more).
void BM_ZoomStep(benchmark::State& state)
{
    EditorBench& b = Shared();
    const int zoom = static_cast<int>(state.range(0));
    StepPaints paints(b);
    int k = 0;
    for (auto _ : state) {
        // zoom + 1 first: the view may already stand at zoom (100 % after the case before).
        b.view.mSetZoomPercent(zoom + 1 - (k++ & 1));
        if (!paints.Painted(state, b.Paint()))
            break;
    }
    paints.Report(state);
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
    StepPaints paints(b);
    int k = 0;
    for (auto _ : state) {
        QTest::mouseMove(canvas, to - QPoint(k++ % 8, 0));
        if (!paints.Painted(state, b.Paint()))
            break;
    }
    paints.Report(state);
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
    StepPaints paints(b);
    int untimed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const int before = b.counter.paints;
        b.view.mClearSelection();
        QTest::mousePress(canvas, Qt::LeftButton, {}, from);
        QTest::mouseMove(canvas, to);
        b.Paint();
        untimed += b.counter.paints - before;
        state.ResumeTiming();
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
        if (!paints.Painted(state, b.Paint()))
            break;
    }
    paints.Report(state, untimed);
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
    StepPaints paints(b);
    int untimed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const int before = b.counter.paints;
        b.view.mClearSelection();
        b.Paint();
        untimed += b.counter.paints - before;
        state.ResumeTiming();
        c.mOnCommand(ztcmd::SelectAll);
        if (!paints.Painted(state, b.Paint()))
            break;
    }
    paints.Report(state, untimed);
    state.counters["selected"] = static_cast<double>(b.view.mGetSelection().size());
    b.view.mClearSelection();
    b.view.mSetZoomPercent(100);
    b.Paint();
}
BENCHMARK(BM_SelectAllFrame)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Select All, Copy and Paste until the pasted layout is painted; the paste is undone between steps.
void BM_SelectAllCopyPaste(benchmark::State& state)
{
    EditorBench& b = Shared(static_cast<int>(state.range(0)));
    CRWLayoutController& c = b.view.mGetController();
    // The paste of a whole layout needs room beside it.
    b.model.mSetLayoutSize(20, 20, false);
    b.Paint();
    StepPaints paints(b);
    int untimed = 0;
    for (auto _ : state) {
        c.mOnCommand(ztcmd::SelectAll);
        c.mOnCommand(ztcmd::Copy);
        c.mOnCommand(ztcmd::Paste);
        if (!paints.Painted(state, b.Paint()))
            break;
        state.PauseTiming();
        state.counters["components"] = static_cast<double>(b.model.GetChildCount());
        const int before = b.counter.paints;
        c.mOnCommand(ztcmd::Undo);
        b.Paint();
        untimed += b.counter.paints - before;
        state.ResumeTiming();
    }
    paints.Report(state, untimed);
}
BENCHMARK(BM_SelectAllCopyPaste)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_bench.reset();
    return 0;
}
