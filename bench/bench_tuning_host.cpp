// Writes per second through the tuning host: a preset that touches 1000 variables in one message
// group, and 1000 lone writes (1000 groups), against the simulated target in process and through
// libzt_tuning_hxl.so to zt-sim over the bus. Counter "host_share": the part of the run spent in the
// host itself, i.e. not inside the tuning library's calls (goal: under 5 % of the round trip).
//
// Run under a session bus:  dbus-run-session -- build/bench/bench_tuning_host
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>

#include "bench/benchtuningenv.h"
#include "com/tuning/hxl/hxlcomm.h"
#include "platform/devenv/inproc.h"
#include "platform/devenv/tests/simprocess.h"
#include "sim/target/simtarget.h"
#include "ztapp/tuning/host/zttuninghost.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kVariables = 1000;
// The same 128 words go to the environment, to the in-process target and to zt-sim's
// --channel-words, so host and target agree on the channel size in both paths.
constexpr int kBufferWords = 128;           // the floating-point sample platform's tuning buffer
constexpr std::uint32_t kBase = 0x200000;   // clear of the framework's own words
// The last of the 1000 writes lands at 0x200000 + 999 * 64 = 0x20F9C0.
constexpr std::uint32_t kStride = 64;       // one variable in each of 1000 instances: nothing folds

// Run clears this after set-up and reads it at the end; every timed method adds to it in between.
double g_librarySeconds = 0;   // time spent inside the tuning library's calls
// The untimed entry points of the path being measured. A scope struct must set both before a host
// loads its library, and they must stay a matching pair until that host is gone, because
// ~TimedTuning calls the destroy one.
PFN_CreateTuningInterface g_innerCreate = nullptr;
PFN_DestroyTuningInterface g_innerDestroy = nullptr;

// The library's tuning object behind a stopwatch.
class TimedTuning : public CZTTuningInterface {
public:
    explicit TimedTuning(CZTTuningInterface* inner) : m_inner(inner) {}
    // The inner object goes back to the destroy function that belongs to its creator, since on the
    // bus path it was allocated inside the shared library.
    ~TimedTuning() override { g_innerDestroy(m_inner); }

// Expands to the whole method body: the call is forwarded with the method's own parameters, its
// duration is added, and its HRESULT is returned unchanged. The small cost of the wrapper itself
// falls outside the measured span and so counts as host time.
#define ZT_TIMED(call)                                                                  \
    {                                                                                   \
        const auto t0 = Clock::now();                                                   \
        HRESULT hr = m_inner->call;                                                     \
        g_librarySeconds += std::chrono::duration<double>(Clock::now() - t0).count();   \
        return hr;                                                                      \
    }
    HRESULT Open(ULONG port, ULONG unit, ULONG* err) override ZT_TIMED(Open(port, unit, err))
    HRESULT Close() override ZT_TIMED(Close())
    HRESULT CreatePacket(CTPacket** p) override ZT_TIMED(CreatePacket(p))
    HRESULT CreateBuffer(CTBuffer** b) override ZT_TIMED(CreateBuffer(b))
    HRESULT SendPacket(CTPacket* p, ULONG* err) override ZT_TIMED(SendPacket(p, err))
    HRESULT ReceivePacket(CTPacket* p, ULONG* err) override ZT_TIMED(ReceivePacket(p, err))
    HRESULT GetErrorString(ULONG code, BSTR* text) override ZT_TIMED(GetErrorString(code, text))
    HRESULT SetDemandRenderMode(ULONG mode, ULONG* err) override ZT_TIMED(SetDemandRenderMode(mode, err))
    HRESULT RenderSamples(ULONG a, ULONG n, ULONG* err) override ZT_TIMED(RenderSamples(a, n, err))
    HRESULT QueryProcessingBuffer(ULONG a, ULONG* r, ULONG* err) override ZT_TIMED(QueryProcessingBuffer(a, r, err))
    HRESULT QueryOpcode9(ULONG a, ULONG* r, ULONG* err) override ZT_TIMED(QueryOpcode9(a, r, err))
    HRESULT ReadBlock(ULONG a, ULONG n, CTBuffer* b, ULONG* err) override ZT_TIMED(ReadBlock(a, n, b, err))
    HRESULT ReadBlock2(ULONG a, ULONG n, CTBuffer* b, ULONG* err) override ZT_TIMED(ReadBlock2(a, n, b, err))
    HRESULT ReadMemory(ULONG a, ULONG n, CTBuffer* b, ULONG* err) override ZT_TIMED(ReadMemory(a, n, b, err))
    HRESULT WriteBlock(ULONG a, CTBuffer* b, ULONG* err) override ZT_TIMED(WriteBlock(a, b, err))
    HRESULT WriteBlock2(ULONG a, CTBuffer* b, ULONG* err) override ZT_TIMED(WriteBlock2(a, b, err))
    HRESULT WriteMemory(ULONG a, CTBuffer* b, ULONG* err) override ZT_TIMED(WriteMemory(a, b, err))
    HRESULT SendMessageBuffer(CTBuffer* b, ULONG* err) override ZT_TIMED(SendMessageBuffer(b, err))
    HRESULT SetMode(ULONG mode, ULONG words, ULONG byteAddressed, ULONG* err) override
        ZT_TIMED(SetMode(mode, words, byteAddressed, err))
    HRESULT SetProfiledModule(ULONG layout, ULONG module, ULONG* err) override ZT_TIMED(SetProfiledModule(layout, module, err))
    HRESULT ProfileInterruptLevel(ULONG cycles, ULONG* r, ULONG* err) override ZT_TIMED(ProfileInterruptLevel(cycles, r, err))
#undef ZT_TIMED

private:
    CZTTuningInterface* m_inner;
};

CZTTuningInterface* CreateTimed()
{
    // A failed creation stays null, so the host sees it just as it would without the wrapper.
    CZTTuningInterface* inner = g_innerCreate();
    return inner ? new TimedTuning(inner) : nullptr;
}
// The virtual destructor leads to ~TimedTuning, which releases the inner object too.
void DestroyTimed(CZTTuningInterface* p) { delete p; }

// Hands the host the timed entry points for whatever path it asks.
class TimedLoader : public ITuningLibraryLoader {
public:
    // The path is ignored; returning this gives the host a non-null handle, which stands for a
    // successful load.
    void* mLoad(const std::string&) override { return this; }
    void* mSymbol(void*, const char* name) override
    {
        const std::string n(name);
        // Names other than these two give null, as a missing symbol would.
        return n == "CreateTuningInterface"    ? reinterpret_cast<void*>(&CreateTimed)
               : n == "DestroyTuningInterface" ? reinterpret_cast<void*>(&DestroyTimed)
                                               : nullptr;
    }
    // Nothing was loaded here, so there is nothing to free; main opens and closes the real
    // library.
    void mFree(void*) override {}
};

CZTTuningInterface* CreateInproc() { return new CZTTuningHXL; }
void DestroyInproc(CZTTuningInterface* p) { delete p; }

// A host in tuning mode over the library behind the stopwatch.
struct TunedHost {
    // Declared before host, so it is destroyed after it: the host is given a pointer to this
    // object.
    CZtAutomationBufferSlots automation;
    CZtTuningHost host{std::make_unique<BenchTuningEnv>("/Designer/", kBufferWords), std::make_unique<TimedLoader>()};
    bool ok = false;
    TunedHost()
    {
        host.mSetAutomation(&automation);
        if (host.mLoadTuningDLL())
            host.mOpenTuningLink(1, 4);
        // This covers the earlier steps as well: if loading or opening failed the link is not
        // open, and the mode is not requested.
        ok = host.mIsTuningLinkOpen() && host.mSetTuningInterfaceMode(3);
    }
};

void Run(benchmark::State& state, bool oneGroup)
{
    TunedHost t;
    if (!t.ok)
        return state.SkipWithError("cannot enter tuning");
    // Loading, opening and entering the mode have already added to the counter; clearing it here
    // leaves only the writes.
    g_librarySeconds = 0;
    double total = 0;
    std::int32_t value = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // Without an open group each mWriteInt below forms a group of its own, which is the
        // lone-write case.
        if (oneGroup)
            t.host.mBeginMessage(false);
        // The value is incremented before each write and carries on across iterations, so a
        // variable gets a different number each time: 1 in the first pass, 1001 in the second.
        for (int i = 0; i < kVariables; ++i)
            t.host.mWriteInt(kBase + static_cast<std::uint32_t>(i) * kStride, ++value);
        if (oneGroup)
            t.host.mEndMessage();
        // Taken after mEndMessage, so whatever closing the group sends is part of the total; the
        // check below is not.
        total += std::chrono::duration<double>(Clock::now() - t0).count();
        if (!t.host.mLastGroupSent())
            return state.SkipWithError("a send failed");
    }
    // Items are variables, not groups, so the rates of both modes compare directly.
    state.SetItemsProcessed(state.iterations() * kVariables);
    // With 2.0 s in total and 1.9 s inside the library the share is 0.1 / 2.0 = 0.05. The test for
    // zero avoids a division when no time was recorded.
    state.counters["host_share"] = total > 0 ? (total - g_librarySeconds) / total : 0;
}

// Must outlive the host: Run destroys its TunedHost before returning, while the override and the
// destroy pointer are still in place.
struct InprocScope {
    InprocScope()
    {
        zt::sim::SimTargetConfig cfg;
        cfg.channelWords = kBufferWords;
        zt::devenv::SetEnvironmentOverride(zt::devenv::InprocEnvironment::Create(std::make_shared<zt::sim::SimTarget>(cfg)));
        g_innerCreate = &CreateInproc;
        g_innerDestroy = &DestroyInproc;
    }
    // Clears the override so that it does not reach into the next benchmark.
    ~InprocScope() { zt::devenv::SetEnvironmentOverride(nullptr); }
};

void* g_library = nullptr;   // libzt_tuning_hxl.so, loaded once
// Has no destructor, because all it does is fill the two global pointers.
struct BusScope {
    bool ok = false;
    BusScope()
    {
        g_innerCreate = reinterpret_cast<PFN_CreateTuningInterface>(dlsym(g_library, "CreateTuningInterface"));
        g_innerDestroy = reinterpret_cast<PFN_DestroyTuningInterface>(dlsym(g_library, "DestroyTuningInterface"));
        ok = g_innerCreate && g_innerDestroy;
    }
};

void BM_Preset1000_InProcess(benchmark::State& state)
{
    InprocScope scope;
    Run(state, true);
}
void BM_Single1000_InProcess(benchmark::State& state)
{
    InprocScope scope;
    Run(state, false);
}
void BM_Preset1000_Bus(benchmark::State& state)
{
    // The temporary is gone after this test, but the pointers it stored remain for Run.
    if (!BusScope().ok)
        return state.SkipWithError("libzt_tuning_hxl.so not loadable");
    Run(state, true);
}
void BM_Single1000_Bus(benchmark::State& state)
{
    if (!BusScope().ok)
        return state.SkipWithError("libzt_tuning_hxl.so not loadable");
    Run(state, false);
}

}  // namespace

BENCHMARK(BM_Preset1000_InProcess)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Single1000_InProcess)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Preset1000_Bus)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Single1000_Bus)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Removes the benchmark library's own flags from argv before the rest of main runs.
    benchmark::Initialize(&argc, argv);
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        std::fprintf(stderr, "bench_tuning_host: needs a session bus (run it under dbus-run-session)\n");
        return 1;
    }
    if (!std::getenv("ZT_BIN_DIR"))
        setenv("ZT_BIN_DIR", ZT_BENCH_BIN_DIR, 1);
    CZTTuningHXL::s_connectDelayMs = 0;   // the in-process library: no settling wait per benchmark
    zt::devenv::testing::SimProcess sim({"--channel-words", std::to_string(kBufferWords)});
    if (!sim.Alive()) {
        std::fprintf(stderr, "bench_tuning_host: zt-sim did not start\n");
        return 1;
    }
    // Set before any benchmark runs, so a library that connects later finds this simulator's bus
    // name.
    setenv("ZT_DEVENV_BUS_NAME", sim.BusName().c_str(), 1);
    const std::string path = std::string(std::getenv("ZT_BIN_DIR")) + "/Designer/libzt_tuning_hxl.so";
    // RTLD_LOCAL keeps the library's symbols out of global lookup, which matters because this
    // program also links CZTTuningHXL itself.
    g_library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Comes after the last benchmark, since the objects it created run code inside the library.
    if (g_library)
        dlclose(g_library);
    return 0;
}
