// Round trips of 30-word writes and reads through the data-channel tuning library to zt-sim, and
// where the time goes: the same exchanges in process (our code and the simulated target, no bus),
// and the bare bus calls one exchange makes (what the bus and the simulator cost on their own).
//
// Run under a session bus:  dbus-run-session -- build/bench/bench_tuning_hxl
#include "com/tuning/common/zttuning.h"
#include "com/tuning/hxl/hxlcomm.h"
#include "platform/devenv/dbusenv.h"
#include "platform/devenv/inproc.h"
#include "platform/devenv/tests/simprocess.h"
#include "sim/target/simtarget.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cstdio>

using namespace zt::devenv;

namespace {

// 30 data words travel in one message each way: a 33-word WriteBlock request, a 32-word
// ReadMemory reply; the channel and the message limit are 64 words so neither is split.
constexpr ULONG kWords = 30;
constexpr ULONG kChannelWords = 64;
constexpr ULONG kAddress = 0x4000;

zt::devenv::testing::SimProcess* g_sim = nullptr;

struct Loaded {
  void* handle = nullptr;
  PFN_CreateTuningInterface create = nullptr;
  PFN_DestroyTuningInterface destroy = nullptr;
};

Loaded LoadHxl() {
  Loaded l;
  const char* bin = std::getenv("ZT_BIN_DIR");
  const std::string path = std::string(bin ? bin : ZT_BENCH_BIN_DIR) + "/Designer/libzt_tuning_hxl.so";
  l.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (l.handle) {
    l.create = reinterpret_cast<PFN_CreateTuningInterface>(dlsym(l.handle, "CreateTuningInterface"));
    l.destroy = reinterpret_cast<PFN_DestroyTuningInterface>(dlsym(l.handle, "DestroyTuningInterface"));
  }
  return l;
}

// Enters tuning on a tuning object; false (with the reason in the state) when that fails.
bool EnterTuning(benchmark::State& state, CZTTuningInterface* t) {
  ULONG err = 0;
  t->Open(0, 4, &err);
  if (t->SetMode(3, kChannelWords, 0, &err) != S_OK || err != 0) {
    state.SkipWithError("cannot enter tuning");
    return false;
  }
  return true;
}

void RunWrites(benchmark::State& state, CZTTuningInterface* t) {
  CTBuffer* buf = nullptr;
  t->CreateBuffer(&buf);
  buf->SetLength(kWords);
  for (ULONG i = 0; i < kWords; ++i) buf->SetValue(i, LONG(i * 0x01010101u));
  for (auto _ : state) {
    ULONG err = 0;
    if (t->WriteBlock(kAddress, buf, &err) != S_OK || err != 0) {
      state.SkipWithError("write failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  delete buf;
}

void RunReads(benchmark::State& state, CZTTuningInterface* t) {
  CTBuffer* buf = nullptr;
  t->CreateBuffer(&buf);
  for (auto _ : state) {
    ULONG err = 0;
    if (t->ReadMemory(kAddress, kWords, buf, &err) != S_OK || err != 0) {
      state.SkipWithError("read failed");
      break;
    }
    benchmark::DoNotOptimize(buf->GetData());
  }
  state.SetItemsProcessed(state.iterations());
  delete buf;
}

// --- through the library as the program loads it, to zt-sim over the bus ---

void BM_Hxl_Write30_Bus(benchmark::State& state) {
  Loaded l = LoadHxl();
  if (!l.create) return state.SkipWithError("libzt_tuning_hxl.so not loadable");
  CZTTuningInterface* t = l.create();
  if (EnterTuning(state, t)) RunWrites(state, t);
  l.destroy(t);
  dlclose(l.handle);
}

void BM_Hxl_Read30_Bus(benchmark::State& state) {
  Loaded l = LoadHxl();
  if (!l.create) return state.SkipWithError("libzt_tuning_hxl.so not loadable");
  CZTTuningInterface* t = l.create();
  if (EnterTuning(state, t)) RunReads(state, t);
  l.destroy(t);
  dlclose(l.handle);
}

// --- the same code in process: our framing and transport plus the simulated target, no bus ---

struct InprocScope {
  InprocScope() {
    zt::sim::SimTargetConfig cfg;
    cfg.channelWords = kChannelWords;
    SetEnvironmentOverride(InprocEnvironment::Create(std::make_shared<zt::sim::SimTarget>(cfg)));
  }
  ~InprocScope() { SetEnvironmentOverride(nullptr); }
};

void BM_Hxl_Write30_InProcess(benchmark::State& state) {
  InprocScope scope;
  CZTTuningHXL t;
  if (EnterTuning(state, &t)) RunWrites(state, &t);
}

void BM_Hxl_Read30_InProcess(benchmark::State& state) {
  InprocScope scope;
  CZTTuningHXL t;
  if (EnterTuning(state, &t)) RunReads(state, &t);
}

// --- the bus calls one exchange makes, straight through the environment client ---
// Request words, status 3, status read, reply words: four calls when the reply is ready at once.

void BusExchange(benchmark::State& state, uint32_t requestWords, uint32_t replyWords) {
  auto env = CreateDBusEnvironment(g_sim->BusName());
  std::unique_ptr<IApplication> app;
  std::unique_ptr<IPlugin> plugin;
  std::unique_ptr<ITarget> target;
  if (env->Connect(&app) || app->GetPlugin(kHxlManagerName, &plugin) || plugin->GetTarget(&target))
    return state.SkipWithError("no target");
  std::vector<uint32_t> channels;
  target->GetChannelAddresses(&channels);
  if (channels.empty()) return state.SkipWithError("no channel");
  // Scratch words past the channel: the simulated target only watches its status word.
  const uint32_t scratch = channels[0] + 4 * kChannelWords;
  std::vector<uint32_t> request(requestWords, 0x11111111u), words;
  const uint32_t three = 3;
  for (auto _ : state) {
    target->WriteMemory(scratch, request.data(), requestWords);
    target->WriteMemory(scratch + kChannelWords, &three, 1);
    target->ReadMemory(scratch + kChannelWords, 1, &words);
    target->ReadMemory(scratch, replyWords, &words);
  }
  state.SetItemsProcessed(state.iterations());
  plugin->ReleaseTarget(target.get());
}

void BM_BusOnly_Write30(benchmark::State& state) { BusExchange(state, kWords + 3, 2); }
void BM_BusOnly_Read30(benchmark::State& state) { BusExchange(state, 4, kWords + 2); }

}  // namespace

BENCHMARK(BM_Hxl_Write30_Bus)->UseRealTime();
BENCHMARK(BM_Hxl_Read30_Bus)->UseRealTime();
BENCHMARK(BM_BusOnly_Write30)->UseRealTime();
BENCHMARK(BM_BusOnly_Read30)->UseRealTime();
BENCHMARK(BM_Hxl_Write30_InProcess)->UseRealTime();
BENCHMARK(BM_Hxl_Read30_InProcess)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    std::fprintf(stderr, "bench_tuning_hxl: needs a session bus (run it under dbus-run-session)\n");
    return 1;
  }
  if (!std::getenv("ZT_BIN_DIR")) setenv("ZT_BIN_DIR", ZT_BENCH_BIN_DIR, 1);
  // Connecting waits 250 ms for the environment to settle; once per benchmark is enough.
  CZTTuningHXL::s_connectDelayMs = 0;
  zt::devenv::testing::SimProcess sim({"--channel-words", std::to_string(kChannelWords)});
  if (!sim.Alive()) {
    std::fprintf(stderr, "bench_tuning_hxl: zt-sim did not start\n");
    return 1;
  }
  g_sim = &sim;
  setenv("ZT_DEVENV_BUS_NAME", sim.BusName().c_str(), 1);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_sim = nullptr;
  return 0;
}
