// One wire and one unwire on the road a script takes: the program Zenthra started through D-Bus
// activation on a session bus of the benchmark's own (windowless, as a script's first call starts it:
// its frame, layout view and editor are made as for a user, only not shown), with a saved system of N
// sample mixers open (the chain of bench/mixerchain.h, about two wires an instance; N 1,000 and 10,000).
//
// BM_UnwireAndWire/N: each iteration takes one wire of the chain out (UnwireModuleInLayout) and puts
// it back (WireModulesInLayout): the wire into the second input of a mixer, a different mixer each
// time, spread over the whole chain. Then a Ping (org.freedesktop.DBus.Peer), which the program answers
// once its event loop turns again, so that the work it does after a reply (the view's update) falls
// inside the iteration. The time reported is the program's CPU time over the iteration (user and
// system, all of its threads, from the kernel's run time of each thread, less what it uses idle), per
// iteration: one unwire, one wire and the Ping. The goal: at 10,000 instances at most twice the same at
// 1,000.
// BM_Ping/N: the Ping alone, measured the same way (the floor of any call to the program).
//
// Run:  dbus-run-session -- build-rel/bench/bench_wiring   (needs build-rel/bin/Zenthra)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bench/processbench.h"
#include "ztapp/automation/tests/programtest.h"

namespace {

using zt::bustest::AutomationClient;
using zt::bustest::PrivateSessionBus;
using zt::bustest::ProgramInstallation;

ProgramInstallation* g_install = nullptr;
// The one client: the program, started for it, stays as long as it is connected.
AutomationClient* g_client = nullptr;
std::uint32_t g_program = 0;
int g_open = 0;                 // the N of the system the program has open
double g_idlePerSecond = 0;     // CPU seconds the program uses per second with no call (its timers)

// The program's CPU time so far in seconds: the run time of each of its threads (nanoseconds, where the
// clock ticks of /proc/<pid>/stat count in hundredths of a second).
double ProgramCpuSeconds()
{
    double total = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(g_program) + "/task", ec)) {
        std::ifstream stat(task.path() / "schedstat");
        unsigned long long ns = 0;
        if (stat >> ns)
            total += static_cast<double>(ns) * 1e-9;
    }
    return total;
}

double Since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The system of N mixers open in the program, and what the program uses idle with it.
bool OpenChain(AutomationClient& client, int instances)
{
    if (g_open == instances)
        return true;
    const std::string system = BenchSystem(*g_install, instances);
    if (system.empty() || client.Hr("OpenSystem", system) != S_OK)
        return false;
    const auto count = client.Call<std::int32_t>("GetModuleCount");
    if (std::get<0>(count) != S_OK || std::get<1>(count) != instances)
        return false;
    g_open = instances;
    g_program = PrivateSessionBus::OwnerPid(kZtAutomationBusName);
    // Settled first: what the open left for the event loop is done.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double cpu = ProgramCpuSeconds();
    const auto since = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    g_idlePerSecond = (ProgramCpuSeconds() - cpu) / Since(since);
    return true;
}

void Ping(AutomationClient& client) { client.Proxy().callMethod("Ping").onInterface("org.freedesktop.DBus.Peer"); }

// Runs `step` once an iteration and reports the program's CPU time over it as the iteration's time.
template <class Step>
void TimeProgramCpu(benchmark::State& state, Step&& step)
{
    for (auto _ : state) {
        const double cpu = ProgramCpuSeconds();
        const auto since = std::chrono::steady_clock::now();
        if (!step())
            return state.SkipWithError("a call did not answer S_OK");
        state.SetIterationTime(std::max(0.0, ProgramCpuSeconds() - cpu - g_idlePerSecond * Since(since)));
    }
}

// The wire into the second input of mixer i (0-based, from 2): from the output of mixer i - 2.
struct ChainWire {
    std::string destination, source;
};
ChainWire WireInto(int i) { return {"Mix" + std::to_string(i + 1), "Mix" + std::to_string(i - 1)}; }

void BM_UnwireAndWire(benchmark::State& state)
{
    const int instances = static_cast<int>(state.range(0));
    AutomationClient& client = *g_client;
    if (!OpenChain(client, instances))
        return state.SkipWithError("the program did not open the chain of mixers");
    auto call = [&](const char* method, const ChainWire& w) {
        return client.Hr(method, std::int16_t(0), w.destination, std::int16_t(1), w.source, std::int16_t(0)) == S_OK;
    };
    // The calls change the layout: the source's output feeds one mixer fewer while its wire is out.
    auto fed = [&](const ChainWire& w) {
        const auto info = client.Call<std::int16_t, std::vector<std::string>, std::vector<std::int16_t>>(
            "GetModuleWiringInfo", std::int16_t(0), w.source, std::int16_t(0));
        return std::get<0>(info) == S_OK ? int{std::get<1>(info)} : -1;
    };
    const ChainWire probe = WireInto(instances / 2);
    if (fed(probe) != 2 || !call("UnwireModuleInLayout", probe) || fed(probe) != 1 || !call("WireModulesInLayout", probe) ||
        fed(probe) != 2)
        return state.SkipWithError("the unwire and wire did not change the layout");
    // A different wire each time, over the whole chain (the step is prime to N - 2).
    long long k = 0;
    TimeProgramCpu(state, [&] {
        const ChainWire w = WireInto(2 + static_cast<int>((k++ * 7919) % (instances - 2)));
        const bool ok = call("UnwireModuleInLayout", w) && call("WireModulesInLayout", w);
        Ping(client);
        return ok;
    });
}

void BM_Ping(benchmark::State& state)
{
    AutomationClient& client = *g_client;
    if (!OpenChain(client, static_cast<int>(state.range(0))))
        return state.SkipWithError("the program did not open the chain of mixers");
    TimeProgramCpu(state, [&] {
        Ping(client);
        return true;
    });
}

BENCHMARK(BM_Ping)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnwireAndWire)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    const auto install = InstallProgram("bench_wiring");
    if (!install)
        return 1;
    g_install = install.get();
    {
        AutomationClient client;
        g_client = &client;
        ::benchmark::Initialize(&argc, argv);
        ::benchmark::RunSpecifiedBenchmarks();
        ::benchmark::Shutdown();
        g_client = nullptr;
    }
    ProgramInstallation::StopProgram();
    return 0;
}
