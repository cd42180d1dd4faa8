// A large system opened again after a close, in a whole process: a fresh Zenthra started through
// activation on a session bus of the benchmark's own (windowless, as in bench_process) opens the saved
// system of 10,000 sample mixers (OpenSystem) and closes it (CloseSystem) five times, each open made a
// set time after the close before it (the first argument: 5 s, a user picking the next file, and 30 s;
// the program gives a closed system's memory back meanwhile). The first open is made as soon as the
// program has started (second argument 0, as a script's first calls do) or as long after its start
// as the others after their close (1: the memory the start left free given back first).
// For each open, from /proc: the CPU time of the program's process for the OpenSystem call (user +
// system, all its threads; the machine is shared, so CPU and not wall time), its minor page faults,
// and after the open its resident size (VmRSS) and transparent huge pages (AnonHugePages); before
// each open, the resident size the close left. The table at the end gives each open's CPU over the
// first's, and the 1-minute load at the start and end of each run.
//
// Run by hand (a run takes about six times its wait, plus the opens):
//   build/bench/bench_reopen [--benchmark_filter=wait_s:5/]
// Another tree's program, with this tree's benchmark: ZT_BIN_DIR=<other>/bin build/bench/bench_reopen
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/processbench.h"

namespace {

using zt::bustest::AutomationClient;
using zt::bustest::PrivateSessionBus;
using zt::bustest::ProgramInstallation;

constexpr int kInstances = 10000;
constexpr int kCycles = 5;

ProgramInstallation* g_install = nullptr;

struct ProcessFigures {
    double cpuMs = 0;
    long faults = 0;     // minor page faults
    long rssKb = 0;      // VmRSS
    long hugeKb = 0;     // AnonHugePages
};

long FieldKb(const std::string& file, const std::string& field)
{
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0)
            return std::strtol(line.c_str() + field.size(), nullptr, 10);
    return -1;
}

ProcessFigures Read(pid_t pid)
{
    ProcessFigures f;
    clockid_t clock;
    timespec ts{};
    if (clock_getcpuclockid(pid, &clock) == 0 && clock_gettime(clock, &ts) == 0)
        f.cpuMs = static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream stat(proc + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // After the command's name in parentheses: state, ppid, pgrp, session, tty, tpgid, flags, minflt.
    if (const std::size_t close = text.rfind(')'); close != std::string::npos) {
        std::istringstream fields(text.substr(close + 2));
        std::string skip;
        for (int i = 0; i < 7; ++i)
            fields >> skip;
        fields >> f.faults;
    }
    f.rssKb = FieldKb(proc + "/status", "VmRSS:");
    f.hugeKb = FieldKb(proc + "/smaps_rollup", "AnonHugePages:");
    return f;
}

double Load()
{
    double load = -1;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

struct Open {
    double cpuMs;
    long faults, rssBeforeKb, rssAfterKb, hugeAfterKb;
};
struct Run {
    int waitS;
    bool firstAfterWait;
    double loadStart, loadEnd;
    long rssStartKb, rssLastCloseKb;
    std::vector<Open> opens;
};
std::vector<Run> g_runs;

void BM_ZenthraReopensAfterClose(benchmark::State& state)
{
    const int waitS = static_cast<int>(state.range(0));
    const bool firstAfterWait = state.range(1) != 0;
    const std::string system = BenchSystem(*g_install, kInstances);
    if (system.empty())
        return state.SkipWithError("the bench system could not be written");
    for (auto _ : state) {
        if (!EndProgram())
            return state.SkipWithError("a program from before did not end");
        Run run{waitS, firstAfterWait, Load(), 0, 0, 0, {}};
        AutomationClient client;
        // The program is started by a query, so that its start is not an open's.
        client.Call<std::string, std::string, std::int16_t, std::string, std::string>("GetSystemInfo");
        const auto pid = static_cast<pid_t>(PrivateSessionBus::OwnerPid(kZtAutomationBusName));
        for (int cycle = 0; cycle < kCycles; ++cycle) {
            if (cycle > 0 || firstAfterWait)
                std::this_thread::sleep_for(std::chrono::seconds(waitS));
            const ProcessFigures before = Read(pid);
            if (cycle == 0)
                run.rssStartKb = before.rssKb;
            if (client.Hr("OpenSystem", system) != S_OK)
                return state.SkipWithError("the program did not open the system");
            const ProcessFigures after = Read(pid);
            const auto count = client.Call<std::int32_t>("GetModuleCount");
            if (std::get<0>(count) != S_OK || std::get<1>(count) < kInstances)
                return state.SkipWithError("the program did not open every instance");
            run.opens.push_back({after.cpuMs - before.cpuMs, after.faults - before.faults, before.rssKb,
                                 after.rssKb, after.hugeKb});
            if (client.Hr("CloseSystem") != S_OK)
                return state.SkipWithError("the program did not close the system");
        }
        std::this_thread::sleep_for(std::chrono::seconds(waitS));
        run.rssLastCloseKb = Read(pid).rssKb;
        run.loadEnd = Load();
        double worst = 0, total = 0;
        for (const Open& o : run.opens) {
            worst = std::max(worst, o.cpuMs / run.opens[0].cpuMs);
            total += o.cpuMs;
        }
        state.SetIterationTime(total / 1e3);
        state.counters["first_open_cpu_ms"] = run.opens[0].cpuMs;
        state.counters["worst_open_over_first"] = worst;
        state.counters["rss_start_MB"] = static_cast<double>(run.rssStartKb) / 1024;
        state.counters["rss_last_close_MB"] = static_cast<double>(run.rssLastCloseKb) / 1024;
        g_runs.push_back(run);
        if (!EndProgram())
            return state.SkipWithError("the program did not end");
    }
}
BENCHMARK(BM_ZenthraReopensAfterClose)->ArgNames({"wait_s", "first_after_wait"})->Args({5, 0})->Args({30, 0})
    ->Args({5, 1})->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void PrintRuns()
{
    for (const Run& r : g_runs) {
        std::printf("\nOpen %d s after each close, the first %s (load %.1f at the start, %.1f at the end); "
                    "RSS at start %.0f MB, %d s after the last close %.0f MB\n",
                    r.waitS, r.firstAfterWait ? "as long after the start" : "at once", r.loadStart, r.loadEnd,
                    static_cast<double>(r.rssStartKb) / 1024, r.waitS, static_cast<double>(r.rssLastCloseKb) / 1024);
        std::printf("open  CPU ms  /first  minor faults  RSS before MB  RSS after MB  huge pages after MB\n");
        for (std::size_t i = 0; i < r.opens.size(); ++i) {
            const Open& o = r.opens[i];
            std::printf("%4zu  %6.0f  %6.2f  %12ld  %13.0f  %12.0f  %19.0f\n", i + 1, o.cpuMs,
                        o.cpuMs / r.opens[0].cpuMs, o.faults, static_cast<double>(o.rssBeforeKb) / 1024,
                        static_cast<double>(o.rssAfterKb) / 1024, static_cast<double>(o.hugeAfterKb) / 1024);
        }
    }
}

}  // namespace

int main(int argc, char** argv) { return RunWithInstallation(argc, argv, "bench_reopen", g_install, PrintRuns); }
