// The program's window: from start to the first painted main window with the sample system open, and
// opening a layout of 1,000 or 10,000 sample mixers (about two wires each) in the running window until
// it is painted. The
// anchor is Qt's own first paint of a main window with a graphics view of 1000 plain items.
// Beside them, BM_GiveBackWhileTheUserWorks: how long the user's input waits while the memory of a
// closed system goes back (run it alone: --benchmark_filter=GiveBack; it takes about 20 s).
//
// Run with QT_QPA_PLATFORM=offscreen (or on a desktop).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMainWindow>
#include <QMouseEvent>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
#include "ztapp/shell/program/programheappolicy.h"

namespace {

const std::string kBin = ZT_BENCH_BIN_DIR;

// Answers every box: OK, and No to questions, so nothing waits for a user.
struct SilentBoxes : IMessageBoxUi {
    int Show(const std::string&, const std::string&, unsigned type) override
    {
        return (type & MB_TYPEMASK) == MB_OK ? IDOK : IDNO;
    }
} g_boxes;

void PumpUntil(const std::function<bool()>& done, int limitMs = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs)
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

long ResidentKb()
{
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The calling thread's CPU time (ms) and minor page faults so far.
std::pair<double, long> ThreadCpuAndFaults()
{
    rusage use{};
    getrusage(RUSAGE_THREAD, &use);
    const double ms = (use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1e3 + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e3;
    return {ms, use.ru_minflt};
}

// A turn of the event loop asked for by the benchmark's own thread at `sent`; with `move`, a move of
// the mouse over the view.
struct TurnEvent : QEvent {
    static constexpr Type kType = static_cast<Type>(QEvent::User + 58);
    TurnEvent(std::chrono::steady_clock::time_point at, bool isMove) : QEvent(kType), sent(at), move(isMove) {}
    std::chrono::steady_clock::time_point sent;
    bool move;
};

// The memory of a closed system given back while the user works, with the program's heap policy, in
// the window: a system of 10,000 mixers is opened and closed; the mouse moves over the view every 50 ms
// for 8 s, then the same system is opened again (the user has picked it) and closed, and the mouse
// rests for 8 s. A thread of the benchmark asks for each move at its time, and for a bare turn of the
// event loop every 10 ms; the wait until the GUI thread takes it is the wait the user's input (or
// anything else) sees, and a turn that finds the resident size fallen by more than 100 MB since the
// last marks a give-back. Counters: the longest wait of a move; whether memory went back while the
// mouse moved, and the open made then (CPU time and minor page faults of the GUI thread) beside the
// first open; when memory went back after the mouse rested (from the second close) and the wait of
// the turn that waited for it; the resident size at the end.
void BM_GiveBackWhileTheUserWorks(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    Environment& env = Env();
    constexpr int kInstances = 10000;
    std::unique_ptr<CZTApp> a = env.Start({"/nosp"});
    CZTFrameWnd* frame = a->mGetFrame();
    PumpUntil([&] { return frame->mGetToolMode() == 1; });
    AddMixerLayout(*frame->mGetActiveModel(), kBin + "/Designer", kInstances);
    const std::string path = env.folder + "/Stall/Stall.zts";
    std::filesystem::create_directories(env.folder + "/Stall");
    if (frame->mSaveSystemAs(path) != S_OK)
        return state.SkipWithError("the bench system could not be saved");
    frame->OnFileClose();
    auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    struct GiveBack {
        Clock::time_point at;
        double waited = -1;
    };
    struct Turns : QObject {
        QWidget* viewport = nullptr;
        Clock::time_point movesEnd;
        double longestMove = 0;
        long resident = 0;
        std::vector<GiveBack> givenBack;
        int handled = 0;
        void customEvent(QEvent* e) override
        {
            if (e->type() != TurnEvent::kType)
                return;
            const auto* turn = static_cast<TurnEvent*>(e);
            ++handled;
            const Clock::time_point now = Clock::now();
            const double waited = std::chrono::duration<double, std::milli>(now - turn->sent).count();
            const long residentNow = ResidentKb();
            if (resident - residentNow > 100 * 1024)
                givenBack.push_back({now, waited});
            resident = residentNow;
            if (turn->move) {
                longestMove = std::max(longestMove, waited);
                const QPointF at(100 + handled % 200, 100);
                QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                                 Qt::NoModifier);
                QCoreApplication::sendEvent(viewport, &move);
            }
        }
    } turns;
    turns.viewport = frame->mGetView()->viewport();
    auto open = [&](double* cpuMs, long* faults) {
        const auto before = ThreadCpuAndFaults();
        const bool opened = frame->mOpenSystem(path) == S_OK;
        const auto after = ThreadCpuAndFaults();
        *cpuMs = after.first - before.first;
        *faults = after.second - before.second;
        return opened;
    };
    for (auto _ : state) {
        CZtHeapPolicy policy;   // as main makes it
        double firstCpu = 0, secondCpu = 0;
        long firstFaults = 0, secondFaults = 0;
        if (!open(&firstCpu, &firstFaults))
            return state.SkipWithError("the bench system could not be opened");
        PumpUntil([] { return false; }, 500);
        turns.resident = ResidentKb();
        const Clock::time_point closed = Clock::now();
        turns.movesEnd = closed + milliseconds(8000);
        frame->OnFileClose();
        std::atomic<int> asked{0};
        std::atomic<bool> done{false};
        std::thread asker([&] {
            Clock::time_point at = Clock::now();
            for (int tick = 0; at < turns.movesEnd + milliseconds(8000); ++tick, at += milliseconds(10)) {
                std::this_thread::sleep_until(at);
                QCoreApplication::postEvent(&turns, new TurnEvent(at, at < turns.movesEnd && tick % 5 == 0));
                ++asked;
            }
            done = true;
        });
        bool reopened = false, opened = true;
        Clock::time_point closedAgain;
        while (!done || turns.handled < asked) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (!reopened && Clock::now() >= turns.movesEnd) {
                reopened = true;
                opened = open(&secondCpu, &secondFaults);
                frame->OnFileClose();
                closedAgain = Clock::now();
                turns.resident = ResidentKb();
            }
        }
        asker.join();
        if (!opened)
            return state.SkipWithError("the bench system could not be opened again");
        state.counters["longest_wait_of_a_move_ms"] = turns.longestMove;
        state.counters["first_open_cpu_ms"] = firstCpu;
        state.counters["first_open_faults"] = static_cast<double>(firstFaults);
        state.counters["open_while_working_cpu_ms"] = secondCpu;
        state.counters["open_while_working_faults"] = static_cast<double>(secondFaults);
        state.counters["given_back_while_moving"] = 0;
        state.counters["given_back_after_rest_ms"] = -1;
        for (const GiveBack& g : turns.givenBack) {
            if (g.at < turns.movesEnd) {
                state.counters["given_back_while_moving"] = 1;
                state.counters["given_back_while_moving_at_ms"] = ms(g.at - closed);
                state.counters["wait_while_giving_back_moving_ms"] = g.waited;
            } else if (g.at > closedAgain) {
                state.counters["given_back_after_rest_ms"] = ms(g.at - closedAgain);
                state.counters["wait_while_giving_back_ms"] = g.waited;
            }
        }
        state.counters["rss_end_MB"] = static_cast<double>(ResidentKb()) / 1024;
        state.counters["load"] = [] {
            double load = -1;
            std::ifstream("/proc/loadavg") >> load;
            return load;
        }();
    }
    a->mDestroyFrame();
    a.reset();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_GiveBackWhileTheUserWorks)->Unit(benchmark::kMillisecond)->Iterations(1);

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
