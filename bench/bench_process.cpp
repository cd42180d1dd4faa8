// A whole process opening a large layout: a fresh Zenthra started the way a script's first call starts
// it (D-Bus activation on a session bus of the benchmark's own, windowless, "-Embedding"), opening a
// saved system whose layout holds N sample mixers (about two wires each). Timed from the OpenSystem
// call that makes the bus start the program until that call has answered; the program is then ended
// outside the timing and checked gone.
// The anchor: Pure Data ("pd", package puredata-core) started without GUI, audio or MIDI on a patch of
// N two-inlet objects wired as the mixer chain is, timed from the spawn until it has opened the patch
// and quit.
// The argument is N (1,000 and 10,000); the medians and their ratio are printed at the end.
// Beside them, the floor of any such start: zt-startfloor, which loads the same libraries, makes the
// application object and answers one call, started through activation in the same way.
//
// Run:  build-rel/bench/bench_process   (needs build-rel/bin/Zenthra; starts its own session bus)
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/processbench.h"
#include "bench/startfloor.h"

namespace {

namespace fs = std::filesystem;
using zt::bustest::AutomationClient;
using zt::bustest::PrivateSessionBus;
using zt::bustest::ProgramInstallation;

ProgramInstallation* g_install = nullptr;

// Each run's times in seconds, by benchmark and N, for the medians at the end.
std::map<std::string, std::map<int, std::vector<double>>> g_times;

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The same chain as a Pure Data patch: N signal adders (two inlets, one outlet), the first fed by
// nothing, each taking the outputs of the two before it.
std::string PdPatch(int instances)
{
    const std::string path = g_install->folder + "/chain" + std::to_string(instances) + ".pd";
    if (fs::exists(path))
        return path;
    std::ofstream out(path);
    out << "#N canvas 0 50 1200 800 12;\n";
    for (int i = 0; i < instances; ++i)
        out << "#X obj " << 200 + (i % 40) * 100 << ' ' << 80 + (i / 40) * 100 << " +~;\n";
    for (int i = 1; i < instances; ++i) {
        out << "#X connect " << i - 1 << " 0 " << i << " 0;\n";
        if (i >= 2)
            out << "#X connect " << i - 2 << " 0 " << i << " 1;\n";
    }
    return path;
}

std::string FindOnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const fs::path candidate = fs::path(dirs.substr(start, end - start)) / program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
        start = end + 1;
    }
    return {};
}

// Each iteration: a fresh program started by the first call, timed until `call` has answered (false: it
// failed); `check` then asks the program outside the timing, before it is ended and seen gone. Each
// run's time goes to `times`.
void TimeFirstCalls(benchmark::State& state, const std::function<bool(AutomationClient&)>& call,
                    const std::function<bool(AutomationClient&)>& check, std::vector<double>& times)
{
    if (!EndProgram())
        return state.SkipWithError("a program from before did not end");
    for (auto _ : state) {
        state.PauseTiming();
        auto client = std::make_unique<AutomationClient>();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const bool answered = call(*client);
        const double took = Seconds(start);
        state.PauseTiming();
        const bool checked = answered && check(*client);
        client.reset();
        const bool ended = EndProgram();
        state.ResumeTiming();
        if (!checked)
            return state.SkipWithError("the program did not answer as expected");
        if (!ended)
            return state.SkipWithError("the program did not end");
        times.push_back(took);
    }
}

void BM_ZenthraOpensLayout(benchmark::State& state)
{
    const int instances = static_cast<int>(state.range(0));
    const std::string system = BenchSystem(*g_install, instances);
    if (system.empty())
        return state.SkipWithError("the bench system could not be written");
    TimeFirstCalls(
        state, [&](AutomationClient& client) { return client.Hr("OpenSystem", system) == S_OK; },
        [&](AutomationClient& client) {
            // Every instance is there.
            const auto count = client.Call<std::int32_t>("GetModuleCount");
            return std::get<0>(count) == S_OK && std::get<1>(count) == instances;
        },
        g_times["zenthra"][instances]);
}

// The start alone, for where the time goes: the same activation answering a query with no system open.
void BM_ZenthraStarts(benchmark::State& state)
{
    TimeFirstCalls(
        state,
        [](AutomationClient& client) {
            return std::get<0>(client.Call<std::string, std::string, std::int16_t, std::string, std::string>(
                       "GetSystemInfo")) == S_OK;
        },
        [](AutomationClient&) { return true; }, g_times["start"][0]);
}

// The floor: a fresh zt-startfloor started by its first call, timed until the call has answered; then
// ended outside the timing and seen gone.
void BM_StartFloor(benchmark::State& state)
{
    const std::string services = g_install->folder + "/data/dbus-1/services";
    std::ofstream(services + "/" + zt::bench::kStartFloorName + ".service")
        << "[D-BUS Service]\nName=" << zt::bench::kStartFloorName << "\nExec=\"" << ZT_BENCH_START_FLOOR << "\"\n";
    for (auto _ : state) {
        state.PauseTiming();
        auto proxy = sdbus::createProxy(sdbus::createSessionBusConnection(), zt::bench::kStartFloorName,
                                        zt::bench::kStartFloorPath);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        std::int32_t answer = -1;
        try {
            proxy->callMethod("Ping").onInterface(zt::bench::kStartFloorName).storeResultsTo(answer);
        } catch (const sdbus::Error& e) {
            return state.SkipWithError(("zt-startfloor did not answer: " + e.getMessage()).c_str());
        }
        const double took = Seconds(start);
        state.PauseTiming();
        proxy.reset();
        std::uint32_t pid = 0;
        try {
            pid = PrivateSessionBus::OwnerPid(zt::bench::kStartFloorName);
        } catch (const sdbus::Error&) {
        }
        if (pid != 0)
            ::kill(static_cast<pid_t>(pid), SIGTERM);
        bool ended = PrivateSessionBus::WaitUntilUnowned(zt::bench::kStartFloorName, std::chrono::seconds(10));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (ended && pid != 0 && !PrivateSessionBus::ProcessEnded(pid))
            if (std::chrono::steady_clock::now() > until)
                ended = false;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        state.ResumeTiming();
        if (answer != 0 || !ended)
            return state.SkipWithError("zt-startfloor did not answer or did not end");
        g_times["floor"][0].push_back(took);
    }
}

void BM_PureDataOpensPatch(benchmark::State& state)
{
    const int instances = static_cast<int>(state.range(0));
    const std::string pd = FindOnPath("pd");
    if (pd.empty())
        return state.SkipWithError("pd not found: install the package puredata-core");
    const std::string patch = PdPatch(instances);
    std::vector<std::string> args = {pd,      "-nogui", "-noaudio", "-nomidi", "-noprefs", "-stderr",
                                     "-open", patch,    "-send",    "pd quit"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const auto start = std::chrono::steady_clock::now();
        pid_t child = -1;
        int status = -1;
        const bool ran = posix_spawn(&child, pd.c_str(), &actions, nullptr, argv.data(), environ) == 0 &&
                         ::waitpid(child, &status, 0) == child;
        const double took = Seconds(start);
        posix_spawn_file_actions_destroy(&actions);
        if (!ran || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("pd did not open the patch and quit");
            break;
        }
        g_times["pd"][instances].push_back(took);
    }
}

BENCHMARK(BM_ZenthraOpensLayout)->Arg(1000)->Arg(10000)->Iterations(1)->Repetitions(5)->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZenthraStarts)->Iterations(1)->Repetitions(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartFloor)->Iterations(1)->Repetitions(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PureDataOpensPatch)->Arg(1000)->Arg(10000)->Iterations(1)->Repetitions(5)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

}  // namespace

int main(int argc, char** argv)
{
    return RunWithInstallation(argc, argv, "bench_process", g_install, [] {
        if (!g_times["start"][0].empty())
            std::printf("Zenthra's start alone: %.1f ms (median)\n", Median(g_times["start"][0]) * 1e3);
        if (!g_times["floor"][0].empty())
            std::printf("The same libraries, an application object and one answer (zt-startfloor): %.1f ms (median)\n",
                        Median(g_times["floor"][0]) * 1e3);
        for (const auto& [n, ours] : g_times["zenthra"]) {
            const double a = Median(ours), b = Median(g_times["pd"][n]);
            if (a > 0 && b > 0)
                std::printf("N=%d: Zenthra %.1f ms, Pure Data %.1f ms, ratio %.2f (medians)\n", n, a * 1e3, b * 1e3,
                            a / b);
            else if (a > 0)
                std::printf("N=%d: Zenthra %.1f ms (median)\n", n, a * 1e3);
        }
    });
}
