// Calls per second of the automation interface against the program Zenthra started through activation
// (offscreen, on a session bus of the benchmark's own), from one client and from four at once:
//   - a cheap query: GetSystemInfo, which answers the tool mode among the system's names;
//   - SetVariableValue on the target in tuning mode, against zt-sim through the data-channel library.
// And the anchors that show our server's own share of a call:
//   - the bare bus round trip to the program (org.freedesktop.DBus.Peer.Ping, answered by the bus
//     library on the program's connection before any of our code);
//   - the tuning write one SetVariableValue makes (a one-record write message through the same
//     library to the same zt-sim, from this process);
//   - our call pattern alone (the query on an automation object in this process, no bus).
// And demand render through the program: a new system (its tuning buffer of 32 words) with 2 input and
// 2 output pins, a tick of 32 samples, 0.1 s of signal at 48 kHz per call; "realtime" is seconds of signal rendered per second (goal: at least 1), on
// both roads to zt-sim (direct=1 its direct connection, which the designer takes; direct=0 the session
// bus, which every call took before the direct road), beside its anchor (bare=1): the same blocks
// written, rendered and read through the same library from this process, the link's own round trips.
// server_cpu_us is the program's CPU time per call (all of its threads). Our share of a call is the
// program's CPU time beyond what a bare round trip costs it, less (for a target write) what the tuning
// write alone costs a process, over the call's time.
//
// Run:  build/bench/bench_automation   (needs build/bin/Zenthra, zt-sim and the tuning library)
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <cstdlib>

#include "com/tuning/common/zttuning.h"
#include "ztapp/automation/ztautomation.h"
#include "ztapp/automation/tests/programtest.h"

namespace {

using zt::bustest::AutomationClient;
using zt::bustest::ProgramInstallation;

ProgramInstallation* g_install = nullptr;
pid_t g_program = -1;
double g_idleCpuPerSecond = 0;   // what the program uses with no client (timers, status polls in tuning mode)

// CPU time the program has used so far, in microseconds (user and system).
double ProgramCpuMicros()
{
    std::ifstream stat("/proc/" + std::to_string(g_program) + "/stat");
    std::string text;
    std::getline(stat, text);
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return (utime + stime) * 1e6 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The program's CPU time per call of the benchmark beyond what it uses idle, counted once over all
// of the benchmark's threads.
class ProgramCpu {
public:
    explicit ProgramCpu(benchmark::State& state) : m_state(state)
    {
        if (state.thread_index() == 0) {
            m_start = ProgramCpuMicros();
            m_wall = std::chrono::steady_clock::now();
        }
    }
    ~ProgramCpu()
    {
        if (m_state.thread_index() != 0 || m_state.iterations() == 0)
            return;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_wall).count();
        const double used = ProgramCpuMicros() - m_start - g_idleCpuPerSecond * seconds;
        m_state.counters["server_cpu_us"] =
            benchmark::Counter(used / static_cast<double>(m_state.iterations() * m_state.threads()));
    }

private:
    benchmark::State& m_state;
    double m_start = 0;
    std::chrono::steady_clock::time_point m_wall;
};

void BM_BusRoundTrip(benchmark::State& state)
{
    auto client = std::make_unique<AutomationClient>();
    ProgramCpu cpu(state);
    for (auto _ : state)
        client->Proxy().callMethod("Ping").onInterface("org.freedesktop.DBus.Peer");
    state.SetItemsProcessed(state.iterations());
}

void BM_CheapCall(benchmark::State& state)
{
    auto client = std::make_unique<AutomationClient>();
    ProgramCpu cpu(state);
    for (auto _ : state) {
        auto answer = client->Call<std::string, std::string, std::int16_t, std::string, std::string>("GetSystemInfo");
        if (std::get<0>(answer) != S_OK || std::get<3>(answer) != 3) {
            state.SkipWithError("GetSystemInfo failed or not in tuning mode");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_SetVariableTuning(benchmark::State& state)
{
    auto client = std::make_unique<AutomationClient>();
    ProgramCpu cpu(state);
    double value = 0.25;
    for (auto _ : state) {
        value = value > 3.5 ? 0.25 : value + 0.25;   // a new value each time: every call writes
        if (client->Hr("SetVariableValue", std::string("MasterL"), std::string("top.gain"), value,
                       std::uint8_t(0)) != S_OK) {
            state.SkipWithError("SetVariableValue failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// The data-channel library loaded in this process and open in tuning mode on zt-sim, once the program
// has let go of the channel (design mode), so that only this process uses it.
class LibraryInTuning {
public:
    explicit LibraryInTuning(ULONG bufferWords)
    {
        AutomationClient program;
        program.Hr("SetToolMode", std::int16_t(1));
        const std::string path = g_install->bin + "/Designer/libzt_tuning_hxl.so";
        m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        auto create = m_handle ? reinterpret_cast<PFN_CreateTuningInterface>(dlsym(m_handle, "CreateTuningInterface")) : nullptr;
        m_destroy = m_handle ? reinterpret_cast<PFN_DestroyTuningInterface>(dlsym(m_handle, "DestroyTuningInterface")) : nullptr;
        if (!create || !m_destroy)
            return;
        m_tuning = create();
        ULONG err = 0;
        m_tuning->Open(1, 4, &err);
        m_open = m_tuning->SetMode(3, bufferWords, 0, &err) == S_OK && err == 0;
    }
    ~LibraryInTuning()
    {
        for (CTBuffer* b : m_buffers)
            delete b;
        if (m_tuning) {
            m_tuning->Close();
            m_destroy(m_tuning);
        }
        if (m_handle)
            dlclose(m_handle);
    }
    LibraryInTuning(const LibraryInTuning&) = delete;
    LibraryInTuning& operator=(const LibraryInTuning&) = delete;

    // Null when the library could not be loaded or did not enter tuning mode.
    CZTTuningInterface* Tuning() const { return m_open ? m_tuning : nullptr; }
    CTBuffer* NewBuffer()
    {
        CTBuffer* b = nullptr;
        m_tuning->CreateBuffer(&b);
        if (b)
            m_buffers.push_back(b);
        return b;
    }

private:
    void* m_handle = nullptr;
    PFN_DestroyTuningInterface m_destroy = nullptr;
    CZTTuningInterface* m_tuning = nullptr;
    bool m_open = false;
    std::vector<CTBuffer*> m_buffers;
};

void BM_TuningWriteAlone(benchmark::State& state)
{
    LibraryInTuning library(128);
    CZTTuningInterface* tuning = library.Tuning();
    CTBuffer* message = tuning ? library.NewBuffer() : nullptr;
    if (!message)
        return state.SkipWithError("cannot enter tuning");
    // One write record of one 32-bit word, as the program sends for a float variable.
    message->SetLength(4);
    const LONG words[4] = {1, 0x00000001, 0x200000, 0x3F800000};
    for (ULONG i = 0; i < 4; ++i)
        message->SetValue(i, words[i]);
    ULONG err = 0;
    for (auto _ : state)
        if (tuning->SendMessageBuffer(message, &err) != S_OK || err != 0) {
            state.SkipWithError("write failed");
            break;
        }
    state.SetItemsProcessed(state.iterations());
}

// bare=1: the anchor, the same blocks exchanged with the same zt-sim through the same library from
// this process, without the program (the link's own round trips for the same writes and reads).
void BM_DemandRender2x2(benchmark::State& state)
{
    constexpr int kTick = 32, kRate = 48000, kPerChannel = kRate / 10, kPins = 2;
    const bool direct = state.range(0) != 0, bare = state.range(1) != 0;
    std::vector<std::string> options;
    if (!direct)
        options.push_back("--no-direct");
    AutomationClient zt;
    zt.Hr("SetToolMode", std::int16_t(1));
    zt.Hr("CloseSystem");
    if (!g_install->StartSimulator(options) ||
        zt.Hr("SetActiveSession", g_install->WritePlatform("KoralEval", kPins, kPins, {kTick})) != S_OK ||
        zt.Hr("CreateSystem") != S_OK || zt.Hr("SetToolMode", std::int16_t(3)) != S_OK ||
        zt.Hr("SetDemandRenderMode", std::uint8_t(1)) != S_OK)
        return state.SkipWithError("cannot render on demand");
    std::vector<double> in(kPins * kPerChannel);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = 0.5 * std::sin(0.01 * static_cast<double>(i));
    if (bare) {
        // A new system's tuning buffer: 32 words, as the program enters tuning with.
        LibraryInTuning library(32);
        CZTTuningInterface* tuning = library.Tuning();
        CTBuffer* block = tuning ? library.NewBuffer() : nullptr;
        CTBuffer* back = tuning ? library.NewBuffer() : nullptr;
        ULONG err = 0, address = 0;
        if (!back || tuning->SetDemandRenderMode(1, &err) != S_OK || err != 0 ||
            tuning->QueryProcessingBuffer(0, &address, &err) != S_OK || err != 0)
            return state.SkipWithError("cannot render on demand from this process");
        for (auto _ : state) {
            for (int at = 0; at < kPerChannel; at += kTick) {
                block->SetLength(kPins * kTick);
                for (int c = 0; c < kPins; ++c)
                    for (int i = 0; i < kTick; ++i)
                        block->SetFloatValue(static_cast<ULONG>(c * kTick + i),
                                             static_cast<float>(in[static_cast<std::size_t>(c * kPerChannel + at + i)]));
                if (tuning->WriteBlock(address, block, &err) != S_OK || err != 0 ||
                    tuning->RenderSamples(0, kTick, &err) != S_OK || err != 0 ||
                    tuning->ReadBlock(address, kPins * kTick, back, &err) != S_OK || err != 0)
                    return state.SkipWithError("a block failed");
            }
        }
    } else {
        ProgramCpu cpu(state);
        for (auto _ : state) {
            const auto answer = zt.Call<std::vector<double>>("DemandRender", std::int32_t(in.size()), in);
            if (std::get<0>(answer) != S_OK || std::get<1>(answer).size() != in.size()) {
                state.SkipWithError("DemandRender failed");
                break;
            }
        }
    }
    const double seconds = static_cast<double>(state.iterations()) * kPerChannel / kRate;
    state.counters["realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    state.counters["s_per_block"] = benchmark::Counter(static_cast<double>(state.iterations()) * kPerChannel / kTick,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Our call pattern alone, in this process: the same query on an automation object with no frame.
void BM_CheapCallInProcess(benchmark::State& state)
{
    CZTAutomation automation(nullptr);
    std::string name, folder, platform, file;
    std::int16_t mode = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(automation.GetSystemInfo(&name, &folder, &mode, &platform, &file));
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_BusRoundTrip)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_CheapCall)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_SetVariableTuning)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_TuningWriteAlone)->UseRealTime();
BENCHMARK(BM_CheapCallInProcess);
// Last: it replaces the system and restarts the simulator.
BENCHMARK(BM_DemandRender2x2)
    ->ArgNames({"direct", "bare"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!std::getenv("ZT_BIN_DIR"))
        ::setenv("ZT_BIN_DIR", ZT_BENCH_BIN_DIR, 1);
    ProgramInstallation install;
    g_install = &install;
    // The sample system in tuning mode on the simulated target (its data channel as long as the
    // platform's tuning buffer).
    if (!install.bus->Running() || !install.StartSimulator({"--channel-words", "128"}) || !install.Register()) {
        std::fprintf(stderr, "bench_automation: cannot start the bus, zt-sim or register the program\n");
        return 1;
    }
    {
        AutomationClient setup;
        if (setup.Hr("OpenSystem", install.SampleSystem()) != S_OK || setup.Hr("SetToolMode", std::int16_t(3)) != S_OK) {
            std::fprintf(stderr, "bench_automation: the program did not open the sample system in tuning mode\n");
            return 1;
        }
        g_program = static_cast<pid_t>(zt::bustest::PrivateSessionBus::OwnerPid(kZtAutomationBusName));
        const double idleStart = ProgramCpuMicros();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        g_idleCpuPerSecond = (ProgramCpuMicros() - idleStart) / 3;
        std::printf("program idle in tuning mode: %.1f ms CPU per second\n", g_idleCpuPerSecond / 1000);
        // A user keeps the program between the benchmarks' clients.
        setup.Proxy().callMethod("Activate").onInterface("org.freedesktop.Application")
            .withArguments(std::map<std::string, sdbus::Variant>{});
        ::benchmark::Initialize(&argc, argv);
        ::benchmark::RunSpecifiedBenchmarks();
        ::benchmark::Shutdown();
    }
    ProgramInstallation::StopProgram();
    return 0;
}
