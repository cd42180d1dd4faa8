// Single actions of the automation interface on a large layout, as a performance engineer measures them:
// the program Zenthra started through activation (windowless, on a session bus of the benchmark's
// own) with a saved system of N sample mixers open (the chain of bench/mixerchain.h, about two wires
// an instance), and the program's CPU time for each call (user and system, all of its threads, read
// from its process CPU clock), the work it does after answering included: a case's calls run one
// after the other, and its time runs on until the program has been idle for 60 ms.
// Each case at N = 1,000 and 10,000; its time (manual time) is the program's CPU per call, and the
// summary at the end gives each case's medians and their growth from 1,000 to 10,000. A call on one
// instance should grow about 1x; one whose work is the whole layout (save, code generation) about 10x.
// Cases that change the layout open the saved system afresh before they start (not timed).
//
// Run:  build/bench/bench_actions   (needs build/bin/Zenthra; starts its own session bus)
//       --benchmark_filter=BM_AddModuleOneByOne/1000 and the like for some cases alone.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/median.h"
#include "bench/processbench.h"
#include "ztapp/automation/tests/programtest.h"

namespace {

using zt::bustest::AutomationClient;
using zt::bustest::PrivateSessionBus;
using zt::bustest::ProgramInstallation;
using I2 = std::int16_t;
using I4 = std::int32_t;
using U1 = std::uint8_t;

ProgramInstallation* g_install = nullptr;
AutomationClient* g_zt = nullptr;   // the one client, kept for the whole run so the program stays
clockid_t g_programClock = 0;
double g_idleCpuPerSecond = 0;      // what the program uses with no call (timers)

// Each case's CPU per call in milliseconds, by case and N, for the summary.
std::map<std::string, std::map<int, std::vector<double>>> g_times;

double ProgramCpuSeconds()
{
    timespec t{};
    ::clock_gettime(g_programClock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Returns once the program has used less than 0.5 ms of CPU in each of three 20 ms in a row.
void WaitUntilIdle()
{
    double last = ProgramCpuSeconds();
    for (int quiet = 0; quiet < 3;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const double now = ProgramCpuSeconds();
        quiet = now - last < 0.0005 + g_idleCpuPerSecond * 0.02 ? quiet + 1 : 0;
        last = now;
    }
}

// The system of N mixers (bench/processbench.h), written once, then copied to a fresh folder for every
// case that changes it (each opened copy is the system the case saves or adds to).
std::string MixerSystem(int instances) { return BenchSystem(*g_install, instances); }

std::string FreshCopy(int instances)
{
    static int copies = 0;
    const std::filesystem::path from = MixerSystem(instances);
    const std::string folder = g_install->folder + "/copies/" + std::to_string(++copies);
    std::filesystem::create_directories(folder);
    for (const auto& f : std::filesystem::directory_iterator(from.parent_path()))
        if (f.is_regular_file())
            std::filesystem::copy_file(f.path(), folder + "/" + f.path().filename().string());
    return folder + "/" + from.filename().string();
}

std::string Mix(int i) { return "Mix" + std::to_string(i); }

// Every instance of the chain, tab-separated, as CreatePreset takes them.
std::string AllMixers(int instances)
{
    std::string list;
    for (int i = 1; i <= instances; ++i)
        list += Mix(i) + (i < instances ? "\t" : "");
    return list;
}

struct Action {
    const char* name;
    int calls;   // per run at N = 1,000 (0: N calls, the action done to the whole layout one by one)
    // Before the timing, on the system of N instances opened afresh; false: the case cannot run.
    std::function<bool(AutomationClient&, int n)> prepare;
    // The i-th call (from 0); false when it failed.
    std::function<bool(AutomationClient&, int n, int i)> call;
    // The calls need no fresh copy of the system: the one open from the case before serves.
    bool readsOnly = false;
};

std::int32_t g_lastHr = S_OK;   // of the last call that failed, for the error a case reports

bool Ok(std::int32_t hr)
{
    if (hr != S_OK)
        g_lastHr = hr;
    return hr == S_OK;
}

std::string CallFailed()
{
    char text[64];
    std::snprintf(text, sizeof text, "a call failed: 0x%08X", static_cast<unsigned>(g_lastHr));
    return text;
}

// The instance a single action works on: one in the middle of the chain.
int Middle(int n) { return n / 2; }

std::vector<Action> Actions()
{
    auto none = [](AutomationClient&, int) { return true; };
    auto withPreset = [](const char* name, bool all) {
        return [=](AutomationClient& zt, int n) {
            return Ok(zt.Hr("CreatePreset", I2(0), all ? AllMixers(n) : Mix(Middle(n)), U1(0), U1(0), std::string(name)));
        };
    };
    return {
        // Reads.
        {"GetSystemInfo", 300, none, [](AutomationClient& zt, int, int) { return Ok(zt.Hr("GetSystemInfo")); }, true},
        {"GetModuleCount", 300, none, [](AutomationClient& zt, int, int) { return Ok(zt.Hr("GetModuleCount")); }, true},
        {"GetLayoutInfo", 300, none, [](AutomationClient& zt, int, int) { return Ok(zt.Hr("GetLayoutInfo", I2(0))); }, true},
        {"GetLayoutIOPinInfo", 300, none,
         [](AutomationClient& zt, int, int) { return Ok(zt.Hr("GetLayoutIOPinInfo", I2(0))); }, true},
        {"GetActiveLayout", 300, none, [](AutomationClient& zt, int, int) { return Ok(zt.Hr("GetActiveLayout")); }, true},
        {"GetListOfClassNames", 300, none,
         [](AutomationClient& zt, int, int) { return Ok(zt.Hr("GetListOfClassNames")); }, true},
        {"GetListOfTickSizes", 300, none,
         [](AutomationClient& zt, int, int) { return Ok(zt.Hr("GetListOfTickSizes")); }, true},
        {"GetEnvVariable", 300, none, [](AutomationClient& zt, int, int) { return Ok(zt.Hr("GetEnvVariable", I2(1))); }, true},
        {"GetActiveSession", 300, none, [](AutomationClient& zt, int, int) { return Ok(zt.Hr("GetActiveSession")); }, true},
        {"GetErrorDescription", 300, none,
         [](AutomationClient& zt, int, int) { return Ok(zt.Hr("GetErrorDescription", I4(E_FAIL))); }, true},
        {"GetModuleInfoByIndex", 300, none,
         [](AutomationClient& zt, int n, int) { return Ok(zt.Hr("GetModuleInfoByIndex", I4(Middle(n)))); }, true},
        {"GetModuleInfoByName", 300, none,
         [](AutomationClient& zt, int n, int) { return Ok(zt.Hr("GetModuleInfoByName", Mix(Middle(n)))); }, true},
        {"GetModuleInputGroupInfo", 300, none,
         [](AutomationClient& zt, int n, int) { return Ok(zt.Hr("GetModuleInputGroupInfo", Mix(Middle(n)), I4(0))); },
         true},
        {"GetModuleOutputGroupInfo", 300, none,
         [](AutomationClient& zt, int n, int) { return Ok(zt.Hr("GetModuleOutputGroupInfo", Mix(Middle(n)), I4(0))); },
         true},
        {"GetModuleWiringInfo", 300, none,
         [](AutomationClient& zt, int n, int) { return Ok(zt.Hr("GetModuleWiringInfo", I2(0), Mix(Middle(n)), I2(0))); },
         true},
        {"GetModuleOnScreenLocation", 300, none,
         [](AutomationClient& zt, int n, int) { return Ok(zt.Hr("GetModuleOnScreenLocation", I2(0), Mix(Middle(n)))); },
         true},
        {"GetVariableInfoByIndex", 300, none,
         [](AutomationClient& zt, int n, int) { return Ok(zt.Hr("GetVariableInfoByIndex", Mix(Middle(n)), I4(0), U1(1))); },
         true},
        {"GetVariableInfoByName", 300, none,
         [](AutomationClient& zt, int n, int) {
             return Ok(zt.Hr("GetVariableInfoByName", Mix(Middle(n)), std::string("top.gains")));
         },
         true},
        {"GetVariableValue", 300, none,
         [](AutomationClient& zt, int n, int) {
             return Ok(zt.Hr("GetVariableValue", Mix(Middle(n)), std::string("maxInputs"), U1(1)));
         },
         true},
        {"GetVariableArraySize", 300, none,
         [](AutomationClient& zt, int n, int) {
             return Ok(zt.Hr("GetVariableArraySize", Mix(Middle(n)), std::string("top.gains")));
         },
         true},
        {"GetVariableArrayElement", 300, none,
         [](AutomationClient& zt, int n, int) {
             return Ok(zt.Hr("GetVariableArrayElement", Mix(Middle(n)), std::string("top.gains"), I4(1), U1(1)));
         },
         true},
        {"GetVariableArray", 300, none,
         [](AutomationClient& zt, int n, int) {
             return Ok(zt.Hr("GetVariableArray", Mix(Middle(n)), std::string("top.gains"), I4(0), I4(2), U1(1), U1(0)));
         },
         true},
        {"GetPresetList", 300, withPreset("One", false),
         [](AutomationClient& zt, int, int) { return Ok(zt.Hr("GetPresetList", I2(0))); }},
        {"GetPresetAttributes", 300, withPreset("One", false),
         [](AutomationClient& zt, int, int) { return Ok(zt.Hr("GetPresetAttributes", I2(0), std::string("One"))); }},
        // Sets on one instance, and of the system's settings.
        {"SetVariableValue", 200, none,
         [](AutomationClient& zt, int n, int i) {
             return Ok(zt.Hr("SetVariableValue", Mix(Middle(n)), std::string("maxInputs"), double(2 + i % 7), U1(1)));
         }},
        {"SetVariableRange", 200,
         [](AutomationClient& zt, int) {   // a gain instance: its gain's bounds can be changed
             return Ok(std::get<0>(zt.Call<std::string, I4>("AddModuleToLayout", I2(0), std::string("Gain"), I4(100), I4(20))));
         },
         [](AutomationClient& zt, int, int i) {
             return Ok(zt.Hr("SetVariableRange", std::string("Gain1"), std::string("top.gain"), 0.0, 3.0 + i % 2));
         }},
        {"SetVariableArrayElement", 200, none,
         [](AutomationClient& zt, int n, int i) {
             return Ok(zt.Hr("SetVariableArrayElement", Mix(Middle(n)), std::string("top.gains"), 0.1 * (i % 9), I4(1), U1(1)));
         }},
        {"SetVariableArray", 200, none,
         [](AutomationClient& zt, int n, int i) {
             return Ok(zt.Hr("SetVariableArray", Mix(Middle(n)), std::string("top.gains"), I4(0), I4(2),
                             std::vector<double>{0.1 * (i % 9), 0.2}, U1(1)));
         }},
        {"SetModuleStatus", 200, none,
         [](AutomationClient& zt, int n, int i) { return Ok(zt.Hr("SetModuleStatus", Mix(Middle(n)), I2(i % 2 ? 1 : 3))); }},
        {"SetEnvVariable", 20, none,   // the tick size: every instance is told
         [](AutomationClient& zt, int, int i) {
             static const std::vector<double> ticks = std::get<1>(zt.Call<std::vector<double>>("GetListOfTickSizes"));
             return ticks.size() >= 2 && Ok(zt.Hr("SetEnvVariable", I2(2), ticks[i % 2 ? 0 : 1]));
         }},
        {"SetActiveLayout", 200, none, [](AutomationClient& zt, int, int) { return Ok(zt.Hr("SetActiveLayout", I2(0))); }},
        // Presets.
        {"CreatePresetOne", 100, none,
         [](AutomationClient& zt, int n, int) {
             return Ok(zt.Hr("CreatePreset", I2(0), Mix(Middle(n)), U1(0), U1(0), std::string("One")));
         }},
        {"CreatePresetAll", 10, none,
         [](AutomationClient& zt, int n, int) {
             return Ok(zt.Hr("CreatePreset", I2(0), AllMixers(n), U1(0), U1(0), std::string("All")));
         }},
        {"ApplyPresetOne", 100, withPreset("One", false),
         [](AutomationClient& zt, int, int) { return Ok(zt.Hr("ApplyPreset", I2(0), std::string("One"))); }},
        {"ApplyPresetAll", 10, withPreset("All", true),
         [](AutomationClient& zt, int, int) { return Ok(zt.Hr("ApplyPreset", I2(0), std::string("All"))); }},
        {"SetPresetAttributes", 100, withPreset("One", false),
         [](AutomationClient& zt, int, int i) {
             return Ok(zt.Hr("SetPresetAttributes", I2(0), std::string("One"), U1(0), U1(i % 2)));
         }},
        {"DeletePreset", 50,
         [](AutomationClient& zt, int n) {
             for (int i = 0; i < 50; ++i)
                 if (!Ok(zt.Hr("CreatePreset", I2(0), Mix(Middle(n)), U1(0), U1(0), "P" + std::to_string(i))))
                     return false;
             return true;
         },
         [](AutomationClient& zt, int, int i) { return Ok(zt.Hr("DeletePreset", I2(0), "P" + std::to_string(i))); }},
        // The layout.
        {"AddModuleToLayout", 50, none,
         [](AutomationClient& zt, int n, int i) {
             // Below the chain (40 to a row), a row of new instances.
             return Ok(std::get<0>(zt.Call<std::string, I4>("AddModuleToLayout", I2(0), std::string("Gain"),
                                                           I4(200 + (i % 40) * 100), I4(180 + (n / 40) * 100))));
         }},
        {"RemoveModuleFromLayout", 50, none,
         [](AutomationClient& zt, int n, int) { return Ok(zt.Hr("RemoveModuleFromLayout", I2(0), I4(Middle(n)))); }},
        // The last instance each time: the bottom row, whose boxes and wires are the drawing's lower edge.
        {"RemoveModuleAtTheEdge", 100, none,
         [](AutomationClient& zt, int n, int i) { return Ok(zt.Hr("RemoveModuleFromLayout", I2(0), I4(n - 1 - i))); }},
        {"SetModuleInstanceName", 100, none,
         [](AutomationClient& zt, int n, int i) {
             const std::string from = i == 0 ? Mix(Middle(n)) : "Renamed" + std::to_string(i - 1);
             return Ok(zt.Hr("SetModuleInstanceName", I2(0), from, "Renamed" + std::to_string(i)));
         }},
        {"SetModuleIOPinCount", 100, none,
         [](AutomationClient& zt, int n, int i) {
             return Ok(zt.Hr("SetModuleIOPinCount", I2(0), Mix(Middle(n)), I2(0), I2(i % 2 ? 2 : 3), I2(0), I2(-1), I2(0),
                             I2(0)));
         }},
        {"UnwireModuleInLayout", 20, none,
         [](AutomationClient& zt, int n, int i) {
             return Ok(zt.Hr("UnwireModuleInLayout", I2(0), Mix(Middle(n) + i), I2(0), Mix(Middle(n) + i - 1), I2(0)));
         }},
        {"WireModulesInLayout", 20,
         [](AutomationClient& zt, int n) {
             for (int i = 0; i < 20; ++i)
                 if (!Ok(zt.Hr("UnwireModuleInLayout", I2(0), Mix(Middle(n) + i), I2(0), Mix(Middle(n) + i - 1), I2(0))))
                     return false;
             return true;
         },
         [](AutomationClient& zt, int n, int i) {
             return Ok(zt.Hr("WireModulesInLayout", I2(0), Mix(Middle(n) + i), I2(0), Mix(Middle(n) + i - 1), I2(0)));
         }},
        // The whole system.
        {"SaveSystem", 3, none, [](AutomationClient& zt, int, int) { return Ok(zt.Hr("SaveSystem", std::string(), U1(1))); }},
        {"GenerateCode", 2, none, [](AutomationClient& zt, int, int) { return Ok(zt.Hr("GenerateCode")); }},
        {"RefreshModulesFromXML", 2, none,
         [](AutomationClient& zt, int, int) { return Ok(zt.Hr("RefreshModulesFromXML", I2(0))); }},
    };
}

// Opens the system a case starts from; a case that changes it gets a fresh copy.
bool OpenFor(AutomationClient& zt, int n, bool readsOnly)
{
    static std::string open;
    if (readsOnly && open == MixerSystem(n))
        return true;
    const std::string path = readsOnly ? MixerSystem(n) : FreshCopy(n);
    open = path;
    return Ok(zt.Hr("OpenSystem", path));
}

// Runs `calls` calls and the work they leave, timed on the program's CPU clock; false when a call
// failed. The CPU per call goes to the state's time and the summary; with `mark`, the CPU per call of
// the first `mark` calls to *markPerCall.
bool TimeCalls(benchmark::State& state, const std::string& name, int n, int calls,
               const std::function<bool(int)>& call, int mark = 0, double* markPerCall = nullptr)
{
    WaitUntilIdle();
    const double cpu = ProgramCpuSeconds();
    const auto wall = std::chrono::steady_clock::now();
    auto perCallSince = [&](int done) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
        return std::max(0.0, ProgramCpuSeconds() - cpu - g_idleCpuPerSecond * seconds) / done;
    };
    for (int i = 0; i < calls; ++i) {
        if (i == mark && markPerCall)
            *markPerCall = perCallSince(mark);
        if (!call(i))
            return false;
    }
    WaitUntilIdle();
    const double perCall = perCallSince(calls);
    state.SetIterationTime(perCall);
    g_times[name][n].push_back(perCall * 1e3);
    return true;
}

void RunAction(benchmark::State& state, const Action& action)
{
    const int n = static_cast<int>(state.range(0));
    AutomationClient& zt = *g_zt;
    for (auto _ : state) {
        if (!OpenFor(zt, n, action.readsOnly) || !action.prepare(zt, n))
            return state.SkipWithError("the system could not be opened or prepared");
        if (!TimeCalls(state, action.name, n, action.calls, [&](int i) { return action.call(zt, n, i); }))
            return state.SkipWithError(CallFailed().c_str());
    }
    state.counters["calls"] = action.calls;
}

// Adding N instances one by one to a new system: the CPU per add (the goal: adding 10,000 costs at
// most 12 times what adding 1,000 does, so an add does not grow with the layout). The run of 10,000
// also notes the CPU per add of its first 1,000 (first_1000_ms): its growth in the same run, where the
// machine's load falls on both alike.
void BM_AddModuleOneByOne(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    AutomationClient& zt = *g_zt;
    for (auto _ : state) {
        zt.Hr("CloseSystem");
        if (!Ok(zt.Hr("CreateSystem")))
            return state.SkipWithError("no new system");
        double first = 0;
        if (!TimeCalls(
                state, "AddModuleOneByOne", n, n,
                [&](int i) {
                    return Ok(std::get<0>(zt.Call<std::string, I4>("AddModuleToLayout", I2(0), std::string("Mixer"),
                                                                  I4(200 + (i % 40) * 100), I4(80 + (i / 40) * 100))));
                },
                n > 1000 ? 1000 : 0, &first))
            return state.SkipWithError(CallFailed().c_str());
        if (first > 0) {
            state.counters["first_1000_ms"] = first * 1e3;
            g_times["AddModuleOneByOne, its first 1,000"][n].push_back(first * 1e3);
        }
    }
}

// Opening a saved system (closed first, not timed), and the same system holding a preset over every
// instance, whose module entries are looked up by name as the open reads them.
void TimeOpen(benchmark::State& state, const std::string& name, const std::string& path)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        if (!Ok(g_zt->Hr("CloseSystem")))
            return state.SkipWithError("the system could not be closed");
        if (!TimeCalls(state, name, n, 1, [&](int) { return Ok(g_zt->Hr("OpenSystem", path)); }))
            return state.SkipWithError("the system did not open");
    }
}

void BM_OpenSystem(benchmark::State& state)
{
    TimeOpen(state, "OpenSystem", MixerSystem(static_cast<int>(state.range(0))));
}

void BM_OpenSystemWithPreset(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    static std::map<int, std::string> saved;
    if (!saved.count(n)) {
        const std::string copy = FreshCopy(n);
        if (!Ok(g_zt->Hr("OpenSystem", copy)) ||
            !Ok(g_zt->Hr("CreatePreset", I2(0), AllMixers(n), U1(0), U1(0), std::string("All"))) ||
            !Ok(g_zt->Hr("SaveSystem", std::string(), U1(1))))
            return state.SkipWithError("the system with the preset could not be saved");
        saved[n] = copy;
    }
    TimeOpen(state, "OpenSystemWithPreset", saved[n]);
}

}  // namespace

int main(int argc, char** argv)
{
    const auto install = InstallProgram("bench_actions");
    if (!install)
        return 1;
    g_install = install.get();
    {
        AutomationClient zt;
        g_zt = &zt;
        // The first call starts the program; a user keeps it between calls.
        if (!Ok(zt.Hr("CreateSystem"))) {
            std::fprintf(stderr, "bench_actions: the program did not start\n");
            return 1;
        }
        zt.Proxy().callMethod("Activate").onInterface("org.freedesktop.Application")
            .withArguments(std::map<std::string, sdbus::Variant>{});
        const auto pid = static_cast<pid_t>(PrivateSessionBus::OwnerPid(kZtAutomationBusName));
        if (::clock_getcpuclockid(pid, &g_programClock) != 0) {
            std::fprintf(stderr, "bench_actions: cannot read the program's CPU clock\n");
            return 1;
        }
        WaitUntilIdle();
        const double idleStart = ProgramCpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        g_idleCpuPerSecond = (ProgramCpuSeconds() - idleStart) / 2;
        std::printf("program %d, idle in design mode: %.2f ms CPU per second\n", static_cast<int>(pid),
                    g_idleCpuPerSecond * 1e3);
        std::fflush(stdout);

        static const std::vector<Action> actions = Actions();
        for (const Action& a : actions)
            benchmark::RegisterBenchmark(("BM_" + std::string(a.name)).c_str(), [&a](benchmark::State& s) { RunAction(s, a); })
                ->Arg(1000)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_AddModuleOneByOne", BM_AddModuleOneByOne)
            ->Arg(1000)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
        using Case = void (*)(benchmark::State&);
        for (auto [name, fn] : {std::pair<const char*, Case>{"BM_OpenSystem", BM_OpenSystem},
                                {"BM_OpenSystemWithPreset", BM_OpenSystemWithPreset}})
            benchmark::RegisterBenchmark(name, fn)->Arg(1000)->Arg(10000)->Iterations(1)->Repetitions(5)
                ->UseManualTime()->Unit(benchmark::kMillisecond);

        ::benchmark::Initialize(&argc, argv);
        ::benchmark::RunSpecifiedBenchmarks();
        ::benchmark::Shutdown();

        std::printf("\nProgram CPU per call (median over runs), 1,000 and 10,000 instances:\n");
        std::printf("%-28s %12s %12s %8s\n", "action", "1,000 (ms)", "10,000 (ms)", "growth");
        for (const auto& [name, byN] : g_times) {
            const double small = byN.count(1000) ? Median(byN.at(1000)) : 0;
            const double large = byN.count(10000) ? Median(byN.at(10000)) : 0;
            std::printf("%-28s %12.3f %12.3f %7.1fx\n", name.c_str(), small, large, small > 0 ? large / small : 0.0);
        }
    }
    ProgramInstallation::StopProgram();
    return 0;
}
