// The data-channel tuning library as the program loads it (dlopen of bin/Designer), driven through
// zt-sim: every operation, every environment state and every injected reply fault, with the exact
// tuning codes and texts.
#include "com/tuning/common/zttuning.h"
#include "platform/devenv/dbusenv.h"
#include "platform/devenv/tests/simprocess.h"
#include "sim/target/simtarget.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>

using namespace zt::devenv;
using namespace zt::devenv::testing;
using Words = std::vector<uint32_t>;

namespace {

class HxlLibrary {
 public:
  HxlLibrary() {
    const char* bin = std::getenv("ZT_BIN_DIR");
    const std::string path = std::string(bin ? bin : ".") + "/Designer/libzt_tuning_hxl.so";
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) return;
    create = reinterpret_cast<PFN_CreateTuningInterface>(dlsym(m_handle, "CreateTuningInterface"));
    destroy = reinterpret_cast<PFN_DestroyTuningInterface>(dlsym(m_handle, "DestroyTuningInterface"));
  }
  ~HxlLibrary() {
    if (m_handle) dlclose(m_handle);
  }
  bool ok() const { return create && destroy; }
  PFN_CreateTuningInterface create = nullptr;
  PFN_DestroyTuningInterface destroy = nullptr;

 private:
  void* m_handle = nullptr;
};

// A tuning object of the library, bound to one simulator by its bus name.
struct Tuning {
  Tuning(HxlLibrary& lib, const std::string& busName) : lib(lib) {
    setenv("ZT_DEVENV_BUS_NAME", busName.c_str(), 1);
    t = lib.create();
  }
  ~Tuning() {
    for (CTBuffer* b : buffers) delete b;
    lib.destroy(t);
  }
  // Opens with the address unit of the family and enters tuning; the tuning error code.
  ULONG Enter(bool byteAddressed, ULONG maxWords = 32) {
    ULONG err = 99;
    EXPECT_EQ(t->Open(0, byteAddressed ? 1 : 4, &err), S_OK);
    EXPECT_EQ(err, 0u);
    err = 99;
    EXPECT_EQ(t->SetMode(3, maxWords, byteAddressed, &err), S_OK);
    return err;
  }
  CTBuffer* Buffer(const Words& words = {}) {
    CTBuffer* b = nullptr;
    t->CreateBuffer(&b);
    buffers.push_back(b);
    b->SetLength(ULONG(words.size()));
    for (size_t i = 0; i < words.size(); ++i) b->SetValue(ULONG(i), LONG(words[i]));
    return b;
  }
  static Words Contents(CTBuffer* b) { return Words(b->GetData(), b->GetData() + b->GetLength()); }

  HxlLibrary& lib;
  CZTTuningInterface* t = nullptr;
  std::vector<CTBuffer*> buffers;
};

Words Ramp(uint32_t n, uint32_t base) {
  Words w(n);
  for (uint32_t i = 0; i < n; ++i) w[i] = base + i * 0x01010101u;
  return w;
}

class HxlEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_lib = new HxlLibrary; }
  static void TearDownTestSuite() {
    delete s_lib;
    s_lib = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(s_lib->ok()) << "libzt_tuning_hxl.so not loadable: " << dlerror(); }
  static HxlLibrary* s_lib;
};
HxlLibrary* HxlEndToEnd::s_lib = nullptr;

}  // namespace

TEST_F(HxlEndToEnd, ErrorTextsAreExact) {
  Tuning tu(*s_lib, UniqueBusName());
  const struct {
    ULONG code;
    const char* text;
  } cases[] = {
      {0, "No error."},
      {1, "The CRC sent to the DSP did not match CRC computed by the DSP."},
      {2, "The message command opcode was not implemented."},
      {3, "The DSP message was too long."},
      {4, "The message count is wrong and exceeds the message length."},
      {5, "The operation requested could not be performed."},
      {6, "The layout index is invalid."},
      {7, "The specified preset or structured setting does not appear to be valid."},
      {256, "Unable to connect to tuning interface or port. "},
      {257, "Timeout waiting for reply from DSP\n\nVerify that the DSP is running and choose Retry\n\n"
            "Choose Cancel to abort the operation."},
      {258, "Unknown error 0x102."},
      {259, "CRC error in the message reply."},
      {260, "Operation illegal when not in tuning mode."},
      {263, "Error creating HXL Channel or HXL channel has been disabled.\n\nVerify that the HXL memory window "
            "is enabled, and try reloading the program. "},
      {264, "Attempt to recursively access tuning DLL."},
      {0x1234, "Unknown error 0x1234."},
  };
  for (const auto& c : cases) {
    BSTR text = nullptr;
    ASSERT_EQ(tu.t->GetErrorString(c.code, &text), S_OK);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, c.text) << c.code;
    SysFreeString(text);
  }
}

TEST_F(HxlEndToEnd, EnteringTuningFollowsTheEnvironmentState) {
  SimProcess sim({});
  Tuning tu(*s_lib, sim.BusName());
  ULONG err = 0, value = 0;
  // Before tuning every message operation and the block read are refused.
  EXPECT_EQ(tu.t->QueryOpcode9(0, &value, &err), S_OK);
  EXPECT_EQ(err, 260u);
  EXPECT_EQ(tu.t->ReadBlock(0x100, 1, tu.Buffer(), &err), S_OK);
  EXPECT_EQ(err, 260u);

  const struct {
    const char* state;
    ULONG err;
  } cases[] = {{"no-plugin", 263}, {"no-target", 263}, {"no-channel", 263},
               {"no-session", 0},  {"no-processor", 0}, {"good", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    ASSERT_EQ(sim.Control("SetState", std::string(c.state)), "");
    EXPECT_EQ(tu.Enter(false), c.err);
    err = 99;
    EXPECT_EQ(tu.t->QueryOpcode9(0, &value, &err), S_OK);
    EXPECT_EQ(err, c.err ? 260u : 0u);   // a refused SetMode(3) leaves the tool mode as it was
    ULONG leave = 99;
    EXPECT_EQ(tu.t->SetMode(1, 32, 0, &leave), S_OK);
    EXPECT_EQ(leave, 0u);
    EXPECT_EQ(tu.t->Close(), S_OK);
    EXPECT_EQ(sim.HeldTargets(), 0);   // every target taken while connecting was let go
  }
}

TEST_F(HxlEndToEnd, NoEnvironmentRefusesTuning) {
  Tuning tu(*s_lib, UniqueBusName());
  EXPECT_EQ(tu.Enter(false), 263u);
  ULONG err = 0, value = 0;
  EXPECT_EQ(tu.t->QueryOpcode9(0, &value, &err), S_OK);
  EXPECT_EQ(err, 260u);
}

class HxlFamily : public HxlEndToEnd, public ::testing::WithParamInterface<bool> {};

TEST_P(HxlFamily, EveryOperationRoundTrips) {
  const bool byteAddressed = GetParam();
  const uint32_t step = byteAddressed ? 4 : 1;
  SimProcess sim({"--family", byteAddressed ? "byte" : "word"});
  Tuning tu(*s_lib, sim.BusName());
  auto env = CreateDBusEnvironment(sim.BusName());
  std::unique_ptr<IApplication> app;
  std::unique_ptr<IPlugin> plugin;
  std::unique_ptr<ITarget> target;
  ASSERT_TRUE(env->Connect(&app).ok() && app->GetPlugin(kHxlManagerName, &plugin).ok() &&
              plugin->GetTarget(&target).ok());
  auto peek = [&](uint32_t address, uint32_t count) {
    Words w;
    EXPECT_TRUE(target->ReadMemory(address, count, &w).ok());
    return w;
  };

  ASSERT_EQ(tu.Enter(byteAddressed), 0u);
  ASSERT_EQ(sim.Control("ClearRequests"), "");
  ULONG err = 99, value = 0;

  EXPECT_EQ(tu.t->SetDemandRenderMode(2, &err), S_OK);
  EXPECT_EQ(err, 0u);
  EXPECT_EQ(tu.t->RenderSamples(0, 64, &err), S_OK);
  EXPECT_EQ(err, 0u);
  EXPECT_EQ(tu.t->RenderSamples(0, zt::sim::kSimRenderBufferWords + 1, &err), S_OK);
  EXPECT_EQ(err, 5u);   // the target refuses more samples than its render buffer holds
  EXPECT_EQ(tu.t->QueryProcessingBuffer(0, &value, &err), S_OK);
  EXPECT_EQ(err, 0u);
  EXPECT_EQ(value, zt::sim::kSimRenderBufferWord * step);
  EXPECT_EQ(tu.t->QueryOpcode9(0, &value, &err), S_OK);
  EXPECT_EQ(value, 0x00010000u);

  const uint32_t cycles = 1234;
  ASSERT_TRUE(target->WriteMemory((zt::sim::kSimLayoutWord + 5) * step, &cycles, 1).ok());
  EXPECT_EQ(tu.t->ProfileInterruptLevel(5000, &value, &err), S_OK);
  EXPECT_EQ(value, 1234u);
  EXPECT_EQ(tu.t->ProfileInterruptLevel(1000, &value, &err), S_OK);
  EXPECT_EQ(value, 1000u);
  EXPECT_EQ(tu.t->SetProfiledModule(0x1000 * step, 0x4400 * step, &err), S_OK);
  EXPECT_EQ(err, 0u);

  // The requests so far, as the target saw them: opcode, length, payload, alternating toggle bits.
  auto requests = sim.Requests();
  const struct {
    uint32_t opcode;
    Words payload;
  } sent[] = {{6, {2}}, {8, {0, 64}}, {8, {0, zt::sim::kSimRenderBufferWords + 1}}, {7, {0}}, {9, {0}},
              {12, {5000}}, {12, {1000}}, {13, {0x1000 * step, 0x4400 * step}}};
  ASSERT_EQ(requests.size(), std::size(sent));
  for (size_t i = 0; i < requests.size(); ++i) {
    const Words& r = requests[i];
    ASSERT_EQ(r.size(), sent[i].payload.size() + 2) << i;
    EXPECT_EQ(r[0] & 0xFFFF, sent[i].opcode) << i;
    EXPECT_EQ(r[0] >> 16 & 0x3FFF, r.size()) << i;
    EXPECT_EQ(Words(r.begin() + 1, r.end() - 1), sent[i].payload) << i;
    uint32_t sum = 0;
    for (uint32_t w : r) sum += w;
    EXPECT_EQ(sum, 0u) << i;
    // Entering tuning sent nothing, so the first request here is the first of the object: bit 0.
    EXPECT_EQ(r[0] >> 30 & 1, i % 2) << i;
  }

  // WriteBlock in pieces of M - 3 words at address + offset x step; ReadBlock reads target memory.
  ASSERT_EQ(sim.Control("ClearRequests"), "");
  const Words block = Ramp(60, 0x10203040);
  EXPECT_EQ(tu.t->WriteBlock(0x1000, tu.Buffer(block), &err), S_OK);
  EXPECT_EQ(err, 0u);
  requests = sim.Requests();
  ASSERT_EQ(requests.size(), 3u);
  const uint32_t pieceAddress[] = {0x1000, 0x1000 + 29 * step, 0x1000 + 58 * step};
  const uint32_t pieceWords[] = {29, 29, 2};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(requests[i][0] & 0xFFFF, 1u);
    EXPECT_EQ(requests[i].size(), pieceWords[i] + 3);
    EXPECT_EQ(requests[i][1], pieceAddress[i]);
  }
  EXPECT_EQ(peek(0x1000, 60), block);
  CTBuffer* in = tu.Buffer();
  EXPECT_EQ(tu.t->ReadBlock(0x1000, 60, in, &err), S_OK);
  EXPECT_EQ(err, 0u);
  EXPECT_EQ(Tuning::Contents(in), block);
  EXPECT_EQ(tu.t->WriteBlock2(0x1800, tu.Buffer({7, 8}), &err), S_OK);
  EXPECT_EQ(tu.t->ReadBlock2(0x1800, 2, in, &err), S_OK);
  EXPECT_EQ(Tuning::Contents(in), (Words{7, 8}));

  // WriteMemory and ReadMemory move one message each; the reply must fit the 32-word channel.
  const Words mem = Ramp(28, 0xA0000000);
  EXPECT_EQ(tu.t->WriteMemory(0x3000, tu.Buffer(mem), &err), S_OK);
  EXPECT_EQ(err, 0u);
  EXPECT_EQ(tu.t->WriteMemory(0x3000, tu.Buffer(Ramp(29, 1)), &err), E_FAIL);
  EXPECT_EQ(tu.t->ReadMemory(0x3000, 28, in, &err), S_OK);
  EXPECT_EQ(err, 0u);
  EXPECT_EQ(Tuning::Contents(in), mem);
  err = 99;
  // A 33-word reply could never arrive: the request goes out and the target refuses it itself.
  EXPECT_EQ(tu.t->ReadMemory(0x3000, 31, in, &err), S_OK);
  EXPECT_EQ(err, 3u);

  // Write records of the message buffer land in target memory; a malformed record is refused.
  const uint32_t a = 0x5000 * step, b = 0x5008 * step;
  EXPECT_EQ(tu.t->SendMessageBuffer(tu.Buffer({2, 0x00000001, a, 0xCAFEF00D, 0x00000001, b, 42}), &err), S_OK);
  EXPECT_EQ(err, 0u);
  EXPECT_EQ(peek(a, 1), Words{0xCAFEF00D});
  EXPECT_EQ(peek(b, 1), Words{42});
  EXPECT_EQ(tu.t->SendMessageBuffer(tu.Buffer({1, 0x00000002, a, 1}), &err), S_OK);
  EXPECT_EQ(err, 5u);
  err = 0;
  EXPECT_EQ(tu.t->SendMessageBuffer(tu.Buffer(Ramp(31, 0)), &err), E_FAIL);
  EXPECT_EQ(err, 3u);

  // Raw packets.
  CTPacket* p = nullptr;
  ASSERT_EQ(tu.t->CreatePacket(&p), S_OK);
  ASSERT_EQ(p->Init(3, 9), S_OK);
  ASSERT_EQ(p->SetWord(1, 0), S_OK);
  EXPECT_EQ(tu.t->SendPacket(p, &err), S_OK);
  EXPECT_EQ(err, 0u);
  EXPECT_EQ(tu.t->ReceivePacket(p, &err), S_OK);
  EXPECT_EQ(err, 0u);
  LONG word = 0;
  EXPECT_EQ(p->GetWord(1, &word), S_OK);
  EXPECT_EQ(ULONG(word), 0x00010000u);
  delete p;

  // Leaving tuning lets the target go.
  EXPECT_EQ(tu.t->SetMode(1, 32, byteAddressed, &err), S_OK);
  EXPECT_EQ(tu.t->QueryOpcode9(0, &value, &err), S_OK);
  EXPECT_EQ(err, 260u);
  EXPECT_EQ(tu.t->Close(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Families, HxlFamily, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ByteAddressed" : "WordAddressed"; });

TEST_F(HxlEndToEnd, InjectedReplyFaultsGiveExactCodes) {
  SimProcess sim({});
  Tuning tu(*s_lib, sim.BusName());
  ASSERT_EQ(tu.Enter(false), 0u);
  CTBuffer* in = tu.Buffer();
  const struct {
    const char* fault;
    uint32_t delay;
    bool readMemory;   // else QueryOpcode9
    HRESULT hr;
    ULONG err;
  } cases[] = {
      {"bad-checksum", 0, false, E_FAIL, 259},
      {"wrong-toggle", 0, false, S_OK, 257},
      {"no-reply", 0, false, S_OK, 257},
      {"busy", 5, false, S_OK, 0},      // the reply shows up after a few polls
      {"busy", 400, false, S_OK, 257},  // ... or long after the library gave up
      {"short-reply", 0, false, E_FAIL, 259},
      {"short-reply", 0, true, E_FAIL, 259},
      {"bad-checksum", 0, true, E_FAIL, 259},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + (c.readMemory ? " ReadMemory" : " QueryOpcode9"));
    ASSERT_EQ(sim.Control("InjectFault", std::string(c.fault), 1u, c.delay), "");
    ULONG err = 99, value = 0xEEEE;
    HRESULT hr = c.readMemory ? tu.t->ReadMemory(0x100, 4, in, &err) : tu.t->QueryOpcode9(0, &value, &err);
    EXPECT_EQ(hr, c.hr);
    EXPECT_EQ(err, c.err);
    if (!c.readMemory) {
      EXPECT_EQ(value, c.err ? 0xEEEEu : 0x00010000u);
    }
    // The next exchange is clean again: no stale reply is taken for its answer.
    err = 99;
    EXPECT_EQ(tu.t->QueryOpcode9(0, &value, &err), S_OK);
    EXPECT_EQ(err, 0u);
    EXPECT_EQ(value, 0x00010000u);
  }
}

TEST_F(HxlEndToEnd, EnvironmentFailuresWhileTuningDisableTheChannel) {
  SimProcess sim({});
  Tuning tu(*s_lib, sim.BusName());
  // A failed write is a send failure (S_OK with the code); a failed read while receiving is a
  // transport failure other than a time-out (E_FAIL); the block read reports through *err only.
  const struct {
    const char* state;
    bool blockRead;   // else a message exchange
    HRESULT hr;
  } cases[] = {{"write-fails", false, S_OK}, {"read-fails", false, E_FAIL}, {"read-fails", true, S_OK}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.state) + (c.blockRead ? " ReadBlock" : " QueryOpcode9"));
    ASSERT_EQ(sim.Control("SetState", std::string("good")), "");
    ASSERT_EQ(tu.Enter(false), 0u);
    ASSERT_EQ(sim.Control("SetState", std::string(c.state)), "");
    ULONG err = 99, value = 0;
    CTBuffer* in = tu.Buffer();
    EXPECT_EQ(c.blockRead ? tu.t->ReadBlock(0x100, 4, in, &err) : tu.t->QueryOpcode9(0, &value, &err), c.hr);
    EXPECT_EQ(err, 5u);
    // The failed call disabled the channel: later transfers fail at once as a closed channel.
    ASSERT_EQ(sim.Control("SetState", std::string("good")), "");
    EXPECT_EQ(tu.t->QueryOpcode9(0, &value, &err), S_OK);
    EXPECT_EQ(err, 263u);
    EXPECT_EQ(tu.t->ReadBlock(0x100, 4, in, &err), S_OK);
    EXPECT_EQ(err, 263u);
    EXPECT_EQ(tu.t->SetMode(1, 32, 0, &err), S_OK);
  }
}

TEST_F(HxlEndToEnd, FragmentingSessionWritesRequestsInPiecesOfFour) {
  SimProcess sim({});
  Tuning tu(*s_lib, sim.BusName());
  // A 7-word block is one 10-word request; the status word of 3 follows it as a write of its own.
  const struct {
    const char* session;
    Words writes;
  } cases[] = {
      {"TB-PAK Lite(TWSP-55xxx)", {4, 4, 2, 1}},
      {"Simulated Session", {10, 1}},   // decided anew on every connect
      {"tb-pak lite(twsp-55xxx)", {10, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.session);
    ASSERT_EQ(sim.Control("SetSessionName", std::string(c.session)), "");
    ASSERT_EQ(tu.Enter(false), 0u);
    ASSERT_EQ(sim.Control("ClearWriteLog"), "");
    ULONG err = 99;
    EXPECT_EQ(tu.t->WriteBlock(0x2400, tu.Buffer(Ramp(7, 5)), &err), S_OK);
    EXPECT_EQ(err, 0u);
    EXPECT_EQ(sim.WriteLog(), c.writes);
    EXPECT_EQ(tu.t->SetMode(1, 32, 0, &err), S_OK);
  }
}

TEST_F(HxlEndToEnd, StoppedEnvironmentEndsTheChannelUntilTuningStartsAgain) {
  auto sim = std::make_unique<SimProcess>(std::vector<std::string>{});
  const std::string name = sim->BusName();
  Tuning tu(*s_lib, name);
  ASSERT_EQ(tu.Enter(false), 0u);
  ASSERT_EQ(sim->Control("Stop"), "");
  ASSERT_EQ(sim->Wait(), 0);
  ULONG err = 99, value = 0;
  EXPECT_EQ(tu.t->QueryOpcode9(0, &value, &err), S_OK);
  EXPECT_EQ(err, 5u);
  EXPECT_EQ(tu.t->QueryOpcode9(0, &value, &err), S_OK);
  EXPECT_EQ(err, 263u);

  sim = std::make_unique<SimProcess>(std::vector<std::string>{}, name);
  EXPECT_EQ(tu.t->QueryOpcode9(0, &value, &err), S_OK);
  EXPECT_EQ(err, 263u);   // the old connection stays dead
  EXPECT_EQ(tu.t->SetMode(1, 32, 0, &err), S_OK);
  EXPECT_EQ(tu.Enter(false), 0u);
  EXPECT_EQ(tu.t->QueryOpcode9(0, &value, &err), S_OK);
  EXPECT_EQ(err, 0u);
  EXPECT_EQ(value, 0x00010000u);
}
