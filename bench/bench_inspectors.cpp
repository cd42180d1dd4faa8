// The inspector panels' two costs an engineer feels: building the panel of a module with an array of 16
// elements and 20 scalars (what every rebuild after a change costs), and one timer tick of 50 open
// meters reading zt-sim through the tuning host and libzt_tuning_hxl.so (goal: under 10 ms, so that
// meters stay smooth at their default 5 readings a second). The tick is measured as the meters make
// it (atomic reads: one tuning message each), and as bare reads of the same variables, atomic and as
// block reads, to show where its time goes; each on both roads to zt-sim: direct=1 its direct
// connection (what the designer takes), direct=0 the session bus (what a real environment's bridge
// gets, and what every call took before the direct road).
//
// Run under a session bus:  dbus-run-session -- build/bench/bench_inspectors
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchtuningenv.h"
#include "platform/devenv/tests/simprocess.h"
#include "platform/services/fakes/fakes.h"
#include "ztapp/model/variables/modulevariable.h"
#include "ztapp/tuning/host/zttuninghost.h"
#include "ztapp/tuning/inspectors/ctrlmeter.h"
#include "ztapp/tuning/inspectors/dlginspector.h"

namespace {

constexpr int kBufferWords = 128;
constexpr std::uint32_t kBase = 0x200000;
std::string g_simDirect, g_simBus;   // bus names of the two simulators

std::unique_ptr<CModuleVariable> Var(int type, const std::string& name, const char* ctrl, int n, std::uint32_t addr)
{
    auto v = std::make_unique<CModuleVariable>(type);
    v->mSetAttributes(name, "", "parameter", true, true, ctrl);
    if (IsFloatArrayType(type)) {
        std::vector<double> d(static_cast<std::size_t>(n), 0.5);
        v->mSetFloatArrayRange(n, false, "", 0, false, "", 1, false, "", &d, false, "");
    } else {
        v->mSetFloatRange(-60, false, "", false, 12, false, "", false, 0, false, "");
    }
    v->m_dspAddress = static_cast<int>(addr);
    return v;
}

void BM_BuildPanel16Array20Scalars(benchmark::State& state)
{
    ScopedServices svc;
    svc.frame.toolMode = 1;
    std::vector<std::unique_ptr<CModuleVariable>> owned;
    CModuleVariableList list;
    owned.push_back(Var(floatArrayType, "bands", "slider: units=dB", 16, kBase));
    for (int i = 0; i < 20; ++i)
        owned.push_back(Var(floatType, "gain" + std::to_string(i), i % 2 ? "knob: units=dB" : "slider", 0,
                            kBase + 64 * static_cast<std::uint32_t>(i + 1)));
    for (auto& v : owned)
        list.push_back(v.get());
    CDlgInspector panel;
    panel.Create();
    panel.mInit("bench", "Bench", nullptr, &list);
    for (auto _ : state) {
        panel.mBuildControls();
        // The controls of the build before go once the rebuild's handler returned.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["controls"] = static_cast<double>(panel.mGetControls().size());
}

void BM_MeterTick50_Bus(benchmark::State& state)
{
    ScopedServices svc;
    svc.frame.toolMode = 3;
    setenv("ZT_DEVENV_BUS_NAME", (state.range(2) ? g_simDirect : g_simBus).c_str(), 1);
    CZtAutomationBufferSlots automation;
    CZtTuningHost host(std::make_unique<BenchTuningEnv>(std::string(std::getenv("ZT_BIN_DIR")) + "/Designer/", kBufferWords),
                       CreateDlopenLoader());
    host.mSetAutomation(&automation);
    if (host.mLoadTuningDLL())
        host.mOpenTuningLink(1, 4);
    if (!host.mIsTuningLinkOpen() || !host.mSetTuningInterfaceMode(3))
        return state.SkipWithError("cannot enter tuning");
    ITuningHost* prev = g_pTuningHost;
    g_pTuningHost = &host;
    std::vector<std::unique_ptr<CModuleVariable>> vars;
    std::vector<CCtrlMeter*> meters;
    QWidget sheet;
    for (int i = 0; i < 50; ++i) {
        vars.push_back(Var(floatType, "level" + std::to_string(i), "meter100dB", 0, kBase + 64 * static_cast<std::uint32_t>(i)));
        auto* m = new CCtrlMeter(&sheet);
        m->Create();
        ZtAttributes a;
        m->mInit(vars.back().get(), "meter100dB", &a);
        meters.push_back(m);
    }
    const bool atomic = state.range(0) != 0;
    if (state.range(1) != 0) {
        // The bare reads, without the meters.
        for (auto _ : state)
            for (auto& v : vars) {
                double x = 0;
                int status = 0;
                v->mReadFloatValueWithStatus(&x, &status, atomic);
            }
    } else {
        for (auto _ : state)
            for (CCtrlMeter* m : meters)
                m->mPoll();
    }
    int stopped = 0;
    for (CCtrlMeter* m : meters)
        stopped += m->mIsStopped() ? 1 : 0;
    state.counters["stopped"] = stopped;
    g_pTuningHost = prev;
}

}  // namespace

BENCHMARK(BM_BuildPanel16Array20Scalars)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeterTick50_Bus)
    ->ArgNames({"atomic", "bare", "direct"})
    ->ArgsProduct({{1}, {0}, {0, 1}})
    ->Args({1, 1, 0})
    ->Args({1, 1, 1})
    ->Args({0, 1, 0})
    ->Args({0, 1, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        std::fprintf(stderr, "bench_inspectors: needs a session bus (run it under dbus-run-session)\n");
        return 1;
    }
    if (!std::getenv("ZT_BIN_DIR"))
        setenv("ZT_BIN_DIR", ZT_BENCH_BIN_DIR, 1);
    zt::devenv::testing::SimProcess direct({"--channel-words", std::to_string(kBufferWords)});
    zt::devenv::testing::SimProcess bus({"--channel-words", std::to_string(kBufferWords), "--no-direct"});
    if (!direct.Alive() || !bus.Alive()) {
        std::fprintf(stderr, "bench_inspectors: zt-sim did not start\n");
        return 1;
    }
    g_simDirect = direct.BusName();
    g_simBus = bus.BusName();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
