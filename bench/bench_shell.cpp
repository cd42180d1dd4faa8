// The program's window: from start to the first painted main window with the sample system open, and
// opening a layout of 1,000 or 10,000 sample mixers (about two wires each) in the running window until
// it is painted. The
// anchor is Qt's own first paint of a main window with a graphics view of 1000 plain items.
//
// Run with QT_QPA_PLATFORM=offscreen (or on a desktop).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMainWindow>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/windowbench.h"
#include "platform/profile/profile.h"
#include "platform/services/messageboxui.h"
#include "platform/services/outputwnd.h"
#include "ztapp/codegen/subsystem/cgrouterwritesupermodule.h"
#include "ztapp/codegen/writers/cgrouterentry.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/definitions/xml/xmlmodule.h"
#include "ztapp/model/layout/modellinks.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwlayoutiopin.h"
#include "ztapp/model/layout/rwmoduleiopin.h"
#include "ztapp/model/layout/rwmodulelink.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/model/system/systemmgr.h"
#include "ztapp/shell/frame/ztapp.h"
#include "ztapp/shell/frame/ztframewnd.h"
#include "ztapp/shell/view/rwlayoutpainter.h"
#include "ztapp/shell/view/ztview.h"
#include "ztapp/shell/program/programheap.h"

namespace {

const std::string kBin = ZT_BENCH_BIN_DIR;

// Answers every box: OK, and No to questions, so nothing waits for a user.
struct SilentBoxes : IMessageBoxUi {
    int Show(const std::string&, const std::string&, unsigned type) override
    {
        return (type & MB_TYPEMASK) == MB_OK ? IDOK : IDNO;
    }
} g_boxes;

void PumpUntil(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct Environment {
    Environment()
    {
        ZtInstallSystemModelLink();
        ZtInstallModelLinks();
        ZtInstallModelGenerator();
        ZtInstallSubsystemWriter();
        ZtInstallQtTextMeasurer();
        std::string pattern = (std::filesystem::temp_directory_path() / "zt-bench-shell-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        SetExeFolderOverride(kBin);
        ini = std::make_unique<zt::profile::ScopedIniPath>(folder + "/Zenthra.ini");
        zt::profile::App().WriteProfileString(
            "CurrentSession", "Session",
            ("Koral Evaluation Board=" + kBin + "/Designer/Platforms/KoralEval/KoralEval.xml").c_str());
        zt::profile::App().WriteProfileString("Settings", "NoSplash", "1");
        zt::profile::App().WriteProfileString("ModulePaths", "Items", (kBin + "/Designer/Modules;").c_str());
    }
    ~Environment()
    {
        ini.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::unique_ptr<CZTApp> Start(const std::vector<std::string>& args)
    {
        auto a = std::make_unique<CZTApp>();
        a->m_runtimeFolder = QString::fromStdString(folder);
        a->m_installFolder = kBin;
        g_pMessageBoxUi = &g_boxes;
        a->InitInstance(args);
        return a;
    }
    std::string folder;
    std::unique_ptr<zt::profile::ScopedIniPath> ini;
};

// Built on first use, after the application object of main; removed before it.
Environment* g_env = nullptr;
Environment& Env()
{
    if (!g_env)
        g_env = new Environment;
    return *g_env;
}

// Qt's own first paint: a main window with a graphics view of 1000 rectangles and 2000 lines.
void BM_QtFirstPaintAnchor(benchmark::State& state)
{
    Env();
    for (auto _ : state) {
        QMainWindow window;
        auto* scene = new QGraphicsScene(&window);
        for (int i = 0; i < 1000; ++i) {
            scene->addRect(200 + (i % 40) * 100, 80 + (i / 40) * 100, 72, 60);
            scene->addLine(0, i, 100, i + 10);
            scene->addLine(10, i, 110, i + 10);
        }
        auto* view = new QGraphicsView(scene, &window);
        window.setCentralWidget(view);
        window.resize(1280, 800);
        PaintCounter counter;
        view->viewport()->installEventFilter(&counter);
        window.show();
        PumpUntil([&] { return counter.paints > 0; });
        state.PauseTiming();
        window.close();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_QtFirstPaintAnchor)->Unit(benchmark::kMillisecond)->Iterations(5);

// Start with the sample system named on the command line until the view has painted its layout.
void BM_StartToFirstWindowWithSample(benchmark::State& state)
{
    Environment& env = Env();
    const std::string sample = kBin + "/Designer/Systems/SampleSystem/SampleSystem.zts";
    for (auto _ : state) {
        std::unique_ptr<CZTApp> a = env.Start({"/nosp", sample});
        CZTFrameWnd* frame = a->mGetFrame();
        PaintCounter counter;
        frame->mGetView()->viewport()->installEventFilter(&counter);
        PumpUntil([&] {
            return CSystemMgr::mGetInstance()->mGetSystemName() == "SampleSystem" && counter.paints > 0 &&
                   frame->mGetView()->mGetScene()->mItemCount() > 10;
        });
        // The paint after the layout arrived.
        const int before = counter.paints;
        frame->mGetView()->viewport()->update();
        PumpUntil([&] { return counter.paints > before; });
        state.PauseTiming();
        frame->mGetView()->viewport()->removeEventFilter(&counter);
        a->mDestroyFrame();
        a.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartToFirstWindowWithSample)->Unit(benchmark::kMillisecond)->Iterations(5);

// The layout of bench_layout (the argument is its number of instances), saved as a system, opened in
// the running window until it is painted; growth is read off one run. A paint counts once the view
// holds the opened layout's items (the window may repaint while the file is read).
void BM_OpenLayoutInTheWindow(benchmark::State& state)
{
    Environment& env = Env();
    const int instances = static_cast<int>(state.range(0));
    std::unique_ptr<CZTApp> a = env.Start({"/nosp"});
    CZTFrameWnd* frame = a->mGetFrame();
    PumpUntil([&] { return frame->mGetToolMode() == 1; });
    CZtModel* model = frame->mGetActiveModel();
    AddMixerLayout(*model, kBin + "/Designer", instances);
    const std::string name = "Bench" + std::to_string(instances);
    const std::string path = env.folder + "/" + name + "/" + name + ".zts";
    std::filesystem::create_directories(env.folder + "/" + name);
    if (frame->mSaveSystemAs(path) != S_OK) {
        state.SkipWithError("the bench system could not be saved");
        return;
    }
    frame->OnFileClose();
    QCoreApplication::processEvents();
    CRWLayoutScene* scene = frame->mGetView()->mGetScene();
    int builds = 0;
    PaintCounter counter;
    counter.counts = [&] { return scene->mGetBuildCount() > builds && !scene->mIsRebuildPending(); };
    frame->mGetView()->viewport()->installEventFilter(&counter);
    int before = 0;
    PaintedSteps steps;
    steps.step = [&] {
        before = counter.paints;
        builds = scene->mGetBuildCount();
        if (frame->mOpenSystem(path) == S_OK)
            return true;
        state.SkipWithError("the bench system could not be opened");
        return false;
    };
    steps.painted = [&] {
        PumpUntil([&] { return counter.paints > before; });
        return counter.paints > before;
    };
    steps.after = [&] {
        state.counters["items"] = static_cast<double>(scene->mItemCount());
        frame->OnFileClose();
        QCoreApplication::processEvents();
    };
    RunPaintedSteps(state, counter, steps);
    frame->mGetView()->viewport()->removeEventFilter(&counter);
    a->mDestroyFrame();
    a.reset();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_OpenLayoutInTheWindow)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    ZtPrepareProgramHeap();   // as the program does
    // The application object lives in main, so that it goes before Qt's own globals at exit.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_env;
    return 0;
}
