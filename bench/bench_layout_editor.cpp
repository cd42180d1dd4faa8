// The layout editor on the large layout of bench_layout (1000 mixers, 2000 wires), on Qt's offscreen
// platform: the frame time of a pan step, a zoom step, a rubber band over everything (a step of the drag
// and the release that selects all 3000 components), and Select All + Copy + Paste. Goal: a frame under
// 16 ms (60 frames per second).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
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

struct EditorBench {
    EditorBench()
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
        AddMixerChain(model, def, path, 1000);
        model.mFitLayoutSize();
        model.mSetToolMode(1);
        svc.frame.activeModel = &model;
        view.resize(1280, 800);
        view.mAttach(&model, &svc.frame.document);
        view.show();
        exposed = QTest::qWaitForWindowExposed(&view);
    }
    ~EditorBench() { g_pSystemMgr = nullptr; }
    // The frame the step asked for, painted now: whatever the step marked for repainting (all of the
    // view after a zoom, the uncovered strip after a scroll, the changed parts of a rubber band).
    void Paint() { QCoreApplication::processEvents(); }

    ScopedServices svc;
    CSystemMgr sys;
    CZtModel model;
    CRWLayoutViewport view;
    bool exposed = false;
};

// Made on first use, gone before the application object.
std::unique_ptr<EditorBench> g_bench;
EditorBench& Shared()
{
    if (!g_bench)
        g_bench = std::make_unique<EditorBench>();
    return *g_bench;
}

void BM_PanStep(benchmark::State& state)
{
    EditorBench& b = Shared();
    b.view.mSetZoomPercent(100);
    QScrollBar* h = b.view.horizontalScrollBar();
    int step = 40;
    for (auto _ : state) {
        if (h->value() + step > h->maximum() || h->value() + step < h->minimum())
            step = -step;
        h->setValue(h->value() + step);
        b.Paint();
    }
}
BENCHMARK(BM_PanStep)->Unit(benchmark::kMillisecond);

// A repaint of the whole view at a zoom (the step alternates between the zoom and one percent more).
void BM_ZoomStep(benchmark::State& state)
{
    EditorBench& b = Shared();
    const int zoom = static_cast<int>(state.range(0));
    int k = 0;
    for (auto _ : state) {
        b.view.mSetZoomPercent(zoom + (k++ & 1));
        b.Paint();
    }
    b.view.mSetZoomPercent(100);
}
BENCHMARK(BM_ZoomStep)->Arg(25)->Arg(50)->Arg(75)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

// The whole layout in view (25%), a band drawn from the top-left corner over everything.
void BM_RubberBandStep(benchmark::State& state)
{
    EditorBench& b = Shared();
    b.view.mSetZoomPercent(25);
    b.view.horizontalScrollBar()->setValue(b.view.horizontalScrollBar()->minimum());
    b.view.verticalScrollBar()->setValue(b.view.verticalScrollBar()->minimum());
    QWidget* canvas = b.view.viewport();
    const QPoint from = b.view.mapFromScene(QPointF(-20, -20));
    const QPoint to = b.view.mapFromScene(QPointF(b.model.GetWidth() + 10, b.model.GetHeight() + 10));
    QTest::mousePress(canvas, Qt::LeftButton, {}, from);
    int k = 0;
    for (auto _ : state) {
        QTest::mouseMove(canvas, to - QPoint(k++ % 8, 0));
        b.Paint();
    }
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
    b.view.mClearSelection();
}
BENCHMARK(BM_RubberBandStep)->Unit(benchmark::kMillisecond);

void BM_RubberBandSelectEverything(benchmark::State& state)
{
    EditorBench& b = Shared();
    b.view.mSetZoomPercent(25);
    QWidget* canvas = b.view.viewport();
    const QPoint from = b.view.mapFromScene(QPointF(-20, -20));
    const QPoint to = b.view.mapFromScene(QPointF(b.model.GetWidth() + 10, b.model.GetHeight() + 10));
    for (auto _ : state) {
        state.PauseTiming();
        b.view.mClearSelection();
        QTest::mousePress(canvas, Qt::LeftButton, {}, from);
        QTest::mouseMove(canvas, to);
        state.ResumeTiming();
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
        b.Paint();
    }
    state.counters["selected"] = static_cast<double>(b.view.mGetSelection().size());
    b.view.mClearSelection();
    b.view.mSetZoomPercent(100);
}
BENCHMARK(BM_RubberBandSelectEverything)->Unit(benchmark::kMillisecond);

void BM_SelectAllCopyPaste(benchmark::State& state)
{
    EditorBench& b = Shared();
    CRWLayoutController& c = b.view.mGetController();
    // The paste of a whole layout needs room beside it.
    b.model.mSetLayoutSize(20, 20, false);
    for (auto _ : state) {
        c.mOnCommand(ztcmd::SelectAll);
        c.mOnCommand(ztcmd::Copy);
        c.mOnCommand(ztcmd::Paste);
        state.PauseTiming();
        state.counters["components"] = static_cast<double>(b.model.GetChildCount());
        c.mOnCommand(ztcmd::Undo);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SelectAllCopyPaste)->Unit(benchmark::kMillisecond);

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
