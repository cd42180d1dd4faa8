// The in-process environment over a simulated target: the states it can show, handles that die with
// the environment, expression evaluation and memory access including the data channel.
#include "platform/devenv/inproc.h"
#include "platform/devenv/tests/envprobe.h"
#include "sim/target/simtarget.h"

#include <gtest/gtest.h>

using namespace zt::devenv;
using namespace zt::devenv::testing;

namespace {

// Each call builds a new simulated target and wraps it, so no memory, log or state passes from one
// test to the next. Without an argument the target is word-addressed.
std::shared_ptr<InprocEnvironment> MakeEnv(bool byteAddressed = false) {
  zt::sim::SimTargetConfig cfg;
  cfg.byteAddressed = byteAddressed;
  return InprocEnvironment::Create(std::make_shared<zt::sim::SimTarget>(cfg));
}

// Changes a copy of the current state and sets it back, so whatever a preset leaves alone is kept.
// An unknown preset ends this helper before SetState; the calling test goes on with the old state.
void SetPreset(InprocEnvironment& env, const char* preset) {
  InprocState s = env.State();
  ASSERT_TRUE(ApplyStatePreset(preset, &s)) << preset;
  env.SetState(s);
}

// An Error counts as true when the call failed, so the chain stops at the first failure and no
// null handle is followed. The application and plug-in handles end on return while the target
// lives on. Nothing releases the target here, so the environment goes on counting it as held.
std::unique_ptr<ITarget> GetTarget(IEnvironment& env) {
  std::unique_ptr<IApplication> app;
  std::unique_ptr<IPlugin> plugin;
  std::unique_ptr<ITarget> target;
  if (env.Connect(&app) || app->GetPlugin(kHxlManagerName, &plugin) || plugin->GetTarget(&target)) return nullptr;
  return target;
}

// Same short-circuit chain by way of the session; the processor must stay usable after its
// application and session handles are gone.
std::unique_ptr<IProcessor> GetProcessor(IEnvironment& env) {
  std::unique_ptr<IApplication> app;
  std::unique_ptr<ISession> session;
  std::unique_ptr<IProcessor> processor;
  if (env.Connect(&app) || app->GetActiveSession(&session) || session->GetActiveProcessor(&processor)) return nullptr;
  return processor;
}

}  // namespace

TEST(InprocEnvironment, EveryStateStopsTheRightRoad) {
  for (const auto& c : kStateCases) {
    auto env = MakeEnv();
    SetPreset(*env, c.preset);
    EXPECT_TRUE(env->IsRunning());
    EXPECT_EQ(ProbeEnvironment(*env), Expected(c)) << c.preset;
    // The probe releases the target it gets, so the count must be back at 0, also for presets that
    // stop before a target is handed out.
    EXPECT_EQ(env->HeldTargets(), 0) << c.preset;
  }
  auto env = MakeEnv();
  SetPreset(*env, "not-running");
  EXPECT_FALSE(env->IsRunning());
  // Without an application the probe returns at once, which leaves the later steps at None and the
  // channel count at 0.
  EXPECT_EQ(ProbeEnvironment(*env), Probe{.connect = Fault::NotRunning});
  InprocState bad = env->State();
  EXPECT_FALSE(ApplyStatePreset("sleepy", &bad));
}

TEST(InprocEnvironment, SessionNameAndUndefinedSymbolsSurviveAStateChange) {
  auto env = MakeEnv();
  InprocState s = env->State();
  s.sessionName = "TB-PAK Lite(TWSP-55xxx)";
  s.undefinedSymbols = {"Missing"};
  // Two presets in a row on the same copy: the second has to undo the missing processor, and
  // neither may touch the session name or the symbol list.
  ASSERT_TRUE(ApplyStatePreset("no-processor", &s));
  ASSERT_TRUE(ApplyStatePreset("good", &s));
  env->SetState(s);
  std::string name;
  ProbeEnvironment(*env, &name);
  EXPECT_EQ(name, "TB-PAK Lite(TWSP-55xxx)");
  EXPECT_EQ(env->State().undefinedSymbols, std::vector<std::string>{"Missing"});
}

TEST(InprocEnvironment, HandlesDieWithTheEnvironmentTheyCameFrom) {
  auto env = MakeEnv();
  auto processor = GetProcessor(*env);
  auto target = GetTarget(*env);
  ASSERT_TRUE(processor && target);
  EXPECT_EQ(env->HeldTargets(), 1);

  // No handle is used between stop and restart, so a handle that compared just the present state
  // would miss the stop and answer again.
  SetPreset(*env, "not-running");
  SetPreset(*env, "good");   // a restarted environment: old pointers stay dead
  int32_t v = 0;
  EXPECT_EQ(processor->EvaluateExpression("&Layout1", &v).fault, Fault::NotRunning);
  std::vector<uint32_t> words;
  EXPECT_EQ(target->ReadMemory(0x100, 1, &words).fault, Fault::NotRunning);
  // The target was never released by a call; the stop itself has to clear the count.
  EXPECT_EQ(env->HeldTargets(), 0);

  auto fresh = GetProcessor(*env);
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(fresh->EvaluateExpression("&Layout1", &v).ok());
}

TEST(InprocEnvironment, ExpressionsEvaluateOrFailWithTheEnvironmentsWords) {
  auto env = MakeEnv(true);
  InprocState s = env->State();
  s.undefinedSymbols = {"Missing"};
  env->SetState(s);
  auto processor = GetProcessor(*env);
  ASSERT_TRUE(processor);

  const struct {
    const char* expression;
    bool ok;
    const char* text;   // part of the description on failure
  } cases[] = {
      {"&Layout1.iSampleRate", true, ""},
      {" & Layout1 . iSampleRate ", true, ""},
      {"&Gain1_Mix[3].fGain", true, ""},
      {"&p->x", true, ""},
      {"Layout1", true, ""},
      {"&Missing.iGain", false, "identifier \"Missing\" is undefined"},
      {"&&x", false, "syntax error in expression \"&&x\""},
      {"1+2", false, "syntax error"},
      {"&a.", false, "syntax error"},
      {"&a[x]", false, "syntax error"},
      {"", false, "syntax error"},
  };
  for (const auto& c : cases) {
    // Starts at a value no failure should leave, so the 0 checked below proves that the failed
    // call wrote it.
    int32_t v = -5;
    Error e = processor->EvaluateExpression(c.expression, &v);
    EXPECT_EQ(e.ok(), c.ok) << c.expression;
    if (c.ok) continue;
    EXPECT_EQ(e.fault, Fault::EvalFailed) << c.expression;
    EXPECT_NE(e.description.find(c.text), std::string::npos) << e.description;
    EXPECT_EQ(v, 0) << c.expression;
  }
  int32_t v = 0;
  ASSERT_TRUE(processor->EvaluateExpression("&Layout1.iSampleRate", &v).ok());
  // The symbol lies 4 words into the layout, thus 16 units past its start in this family. The
  // address comes back as a signed int32_t, hence the cast.
  EXPECT_EQ(uint32_t(v), (zt::sim::kSimLayoutWord + 4) * 4);   // byte family: 4 units per word
}

// A program generated from a system defines that system's generated symbols and no others of that
// kind; the framework's and the platform's own symbols stay. The program survives a state change.
TEST(InprocEnvironment, AGeneratedProgramDefinesOnlyItsOwnSystemsSymbols) {
  auto env = MakeEnv();
  InprocState s = env->State();
  s.programSymbols = std::make_shared<const std::unordered_set<std::string>>(
      std::unordered_set<std::string>{"Layout1_Gain1", "Layout1_Meter1history"});
  ASSERT_TRUE(ApplyStatePreset("good", &s));
  env->SetState(s);
  auto processor = GetProcessor(*env);
  ASSERT_TRUE(processor);
  const struct {
    const char* expression;
    const char* undefined;   // the identifier the environment names, or null when it evaluates
  } cases[] = {
      {"&Layout1_Gain1", nullptr},
      {"&Layout1_Gain1.gain", nullptr},
      {"&Layout1_Meter1history", nullptr},
      {"&Layout1.iSampleRate", nullptr},
      {"&QMXMaster.iFlags", nullptr},
      {"&acdecPublic.statusOutput.sampleRate", nullptr},
      {"&Layout1_Biquad1", "Layout1_Biquad1"},
      {" & Layout1_Biquad1 . freq", "Layout1_Biquad1"},
      {"&Layout1_Gain10.gain", "Layout1_Gain10"},
  };
  // The table shows that whole identifiers are compared: Layout1_Gain1 is in the program, yet
  // Layout1_Gain10 is undefined. A member after the dot plays no part, and the error names the
  // identifier without it or the blanks.
  for (const auto& c : cases) {
    int32_t v = -5;
    const Error e = processor->EvaluateExpression(c.expression, &v);
    if (!c.undefined) {
      EXPECT_TRUE(e.ok()) << c.expression << ": " << e.description;
      continue;
    }
    EXPECT_EQ(e.fault, Fault::EvalFailed) << c.expression;
    EXPECT_EQ(e.description, "identifier \"" + std::string(c.undefined) + "\" is undefined") << c.expression;
    EXPECT_EQ(v, 0) << c.expression;
  }
  // Without a loaded program every symbol has an address.
  s.programSymbols.reset();
  // The processor obtained earlier is used again: a state change that keeps the environment
  // running does not end its handles.
  env->SetState(s);
  int32_t v = 0;
  EXPECT_TRUE(processor->EvaluateExpression("&Layout1_Biquad1.freq", &v).ok());
}

TEST(InprocEnvironment, DataChannelRoundTripOnBothFamilies) {
  for (bool byteAddressed : {false, true}) {
    SCOPED_TRACE(byteAddressed ? "byte-addressed" : "word-addressed");
    auto env = MakeEnv(byteAddressed);
    auto target = GetTarget(*env);
    ASSERT_TRUE(target);
    std::vector<uint32_t> channels;
    ASSERT_TRUE(target->GetChannelAddresses(&channels).ok());
    ASSERT_EQ(channels.size(), 1u);
    // Address units per word: the status word lies 32 units past the channel in the word family
    // and 128 in the byte family.
    const uint32_t step = byteAddressed ? 4 : 1;
    const uint32_t status = channels[0] + 32 * step;   // the status word follows the 32-word buffer

    // One payload word makes a message of 3 words: header 0x00030009, the payload 0 and the
    // checksum.
    auto request = Frame(9, {0}, zt::sim::SimTarget::Checksum);
    ASSERT_TRUE(target->WriteMemory(channels[0], request.data(), uint32_t(request.size())).ok());
    const uint32_t three = 3;
    // The request has to be in the buffer before this write, since the 3 in the status word is
    // what gets it answered.
    ASSERT_TRUE(target->WriteMemory(status, &three, 1).ok());

    std::vector<uint32_t> st;
    ASSERT_TRUE(target->ReadMemory(status, 1, &st).ok());
    ASSERT_EQ(st.size(), 1u);
    // The reply's length, 3 words, is in the upper half and 4 has replaced the 3 in the lower:
    // 0x00030004.
    EXPECT_EQ(st[0], (3u << 16) | 4u);
    std::vector<uint32_t> reply;
    ASSERT_TRUE(target->ReadMemory(channels[0], 3, &reply).ok());
    // The shift binds tighter than the mask, so this takes the low 14 bits of the header's upper
    // half as the length. The sum below is unsigned and wraps at 32 bits.
    EXPECT_EQ(reply[0] >> 16 & 0x3FFF, 3u);
    EXPECT_EQ(reply[0] + reply[1] + reply[2], 0u);   // checksum word balances the message
  }
}

TEST(InprocEnvironment, RefusedAndOutOfRangeMemoryCallsFailWithoutData) {
  auto env = MakeEnv();
  auto target = GetTarget(*env);
  ASSERT_TRUE(target);
  const uint32_t word = 7;
  // Filled beforehand, so that an empty vector afterwards shows the refused call cleared it.
  std::vector<uint32_t> words{1, 2};

  EXPECT_EQ(target->ReadMemory(0x100, 70000, &words).fault, Fault::CallFailed);
  EXPECT_TRUE(words.empty());
  EXPECT_EQ(target->ReadMemory(0xFFFFFFFF, 2, &words).fault, Fault::CallFailed);   // would wrap around
  // One word at the very last address still fits; it is the second word that would pass the end.
  EXPECT_TRUE(target->ReadMemory(0xFFFFFFFF, 1, &words).ok());

  SetPreset(*env, "write-fails");
  Error e = target->WriteMemory(0x100, &word, 1);
  EXPECT_EQ(e.fault, Fault::CallFailed);
  EXPECT_EQ(e.description, "target memory write failed");
  // Peek asks the simulated target itself, past the failing handle: the 7 was not stored.
  EXPECT_EQ(env->Target().Peek(0x100), 0u);

  SetPreset(*env, "read-fails");
  // The write works again, so the new preset has to lift the write failure left by the one before.
  EXPECT_TRUE(target->WriteMemory(0x100, &word, 1).ok());
  e = target->ReadMemory(0x100, 1, &words);
  EXPECT_EQ(e.fault, Fault::CallFailed);
  EXPECT_EQ(e.description, "target memory read failed");
  EXPECT_TRUE(words.empty());
}

TEST(InprocEnvironment, WriteLogKeepsTheLatestWriteSizes) {
  auto env = MakeEnv();
  auto target = GetTarget(*env);
  ASSERT_TRUE(target);
  const std::vector<uint32_t> words(InprocEnvironment::kWriteLogSize + 1, 0);
  // Every write has a different size, so the sizes in the log tell which writes it kept.
  for (uint32_t n = 1; n <= InprocEnvironment::kWriteLogSize + 1; ++n)
    ASSERT_TRUE(target->WriteMemory(0x100, words.data(), n).ok());
  auto log = env->WriteLog();
  ASSERT_EQ(log.size(), InprocEnvironment::kWriteLogSize);
  EXPECT_EQ(log.front(), 2u);   // the first write dropped out
  EXPECT_EQ(log.back(), InprocEnvironment::kWriteLogSize + 1);
  env->ClearWriteLog();
  EXPECT_TRUE(env->WriteLog().empty());
}

TEST(InprocEnvironment, TargetsAreReleasedOncePerGet) {
  auto env = MakeEnv();
  std::unique_ptr<IApplication> app;
  std::unique_ptr<IPlugin> plugin;
  std::unique_ptr<ITarget> target;
  ASSERT_TRUE(env->Connect(&app).ok());
  ASSERT_TRUE(app->GetPlugin(kHxlManagerName, &plugin).ok());
  EXPECT_EQ(plugin->Name(), "HxlManager");
  ASSERT_TRUE(plugin->GetTarget(&target).ok());
  EXPECT_TRUE(plugin->ReleaseTarget(target.get()).ok());
  // The handle still exists and its pointer is unchanged, but its one release is used up.
  EXPECT_EQ(plugin->ReleaseTarget(target.get()).fault, Fault::CallFailed);
  std::unique_ptr<IPlugin> other;
  EXPECT_EQ(app->GetPlugin("hxlmanager", &other).fault, Fault::NoPlugin);   // plug-in names are exact
  EXPECT_FALSE(other);
}

TEST(EnvironmentChoice, OverrideWinsUntilCleared) {
  auto env = MakeEnv();
  SetEnvironmentOverride(env);
  EXPECT_EQ(CreateEnvironment(), env);
  // The override outlives this test's own variables, so it must be cleared or later tests in the
  // process would get this environment.
  SetEnvironmentOverride(nullptr);
  auto chosen = CreateEnvironment();
  ASSERT_TRUE(chosen);
  // Which environment is chosen is left open; it must exist and not be the former override.
  EXPECT_NE(chosen, env);

  auto none = CreateUnavailableEnvironment();
  EXPECT_FALSE(none->IsRunning());
  EXPECT_EQ(ProbeEnvironment(*none), Probe{.connect = Fault::NotRunning});
}

TEST(EnvironmentChoice, BusNamesAreCheckedBeforeUse) {
  const struct {
    const char* name;
    bool ok;
  } cases[] = {{"org.zenthra.DevEnv", true}, {"a.b", true},   {"a-b.c_d", true}, {"org", false},
               {"org..x", false},            {".org.x", false}, {"org.x.", false}, {"org.1x", false},
               {":1.42", false},             {"org/x.y", false}, {"", false}};
  // The refused names cover a single element, empty elements, an element starting with a digit, a
  // unique connection name and a foreign character.
  for (const auto& c : cases) EXPECT_EQ(IsValidBusName(c.name), c.ok) << c.name;
  // 258 characters, over the 255 that D-Bus allows, though each element is well formed.
  EXPECT_FALSE(IsValidBusName(std::string(256, 'a') + ".b"));
}
