// The D-Bus client against zt-sim: the same states as the in-process environment, failures and
// descriptions carried across the bus, the data channel on both families, and an environment that
// stops, dies or restarts under live handles; on both roads to it, the direct connection zt-sim offers
// and the session bus (zt-sim --no-direct, as a real environment's bridge is reached).
#include "platform/devenv/dbusenv.h"
#include "platform/devenv/tests/envprobe.h"
#include "platform/devenv/tests/simprocess.h"
#include "sim/target/simtarget.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <poll.h>

using namespace zt::devenv;
using namespace zt::devenv::testing;

namespace {

std::unique_ptr<ITarget> GetTarget(IEnvironment& env) {
  std::unique_ptr<IApplication> app;
  std::unique_ptr<IPlugin> plugin;
  std::unique_ptr<ITarget> target;
  if (env.Connect(&app) || app->GetPlugin(kHxlManagerName, &plugin) || plugin->GetTarget(&target)) return nullptr;
  return target;
}

std::unique_ptr<IProcessor> GetProcessor(IEnvironment& env) {
  std::unique_ptr<IApplication> app;
  std::unique_ptr<ISession> session;
  std::unique_ptr<IProcessor> processor;
  if (env.Connect(&app) || app->GetActiveSession(&session) || session->GetActiveProcessor(&processor)) return nullptr;
  return processor;
}

// The simulator's options for each road.
const struct Road {
  const char* name;
  std::vector<std::string> args;
} kRoads[] = {{"direct", {}}, {"bus", {"--no-direct"}}};

std::vector<std::string> With(const Road& road, std::vector<std::string> args) {
  args.insert(args.end(), road.args.begin(), road.args.end());
  return args;
}

}  // namespace

TEST(DBusEnvironment, NothingOnTheNameIsNotRunning) {
  auto env = CreateDBusEnvironment(UniqueBusName());
  EXPECT_FALSE(env->IsRunning());
  EXPECT_EQ(ProbeEnvironment(*env), Probe{.connect = Fault::NotRunning});
}

TEST(DBusEnvironment, EveryStateStopsTheRightRoad) {
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    SimProcess sim(road.args);
    auto env = CreateDBusEnvironment(sim.BusName());
    ASSERT_TRUE(env->IsRunning());
    for (const auto& c : kStateCases) {
      ASSERT_EQ(sim.Control("SetState", std::string(c.preset)), "") << sim.LastError();
      EXPECT_EQ(ProbeEnvironment(*env), Expected(c)) << c.preset;
    }
  }
  SimProcess sim({});
  // "Not running" is shown by a stopped simulator, never by a state it serves.
  EXPECT_EQ(sim.Control("SetState", std::string("not-running")), kErrCallFailed);
  EXPECT_EQ(sim.LastError(), "state not-running is shown by stopping the simulator");
}

TEST(DBusEnvironment, EvaluationMatchesTheTargetAndUnknownSymbolsFail) {
  SimProcess sim({"--family", "byte", "--undefined", "Missing", "--session-name", "Böse Sitzung \"1\""});
  auto env = CreateDBusEnvironment(sim.BusName());
  std::string name;
  ASSERT_EQ(ProbeEnvironment(*env, &name), (Probe{.channels = 1}));
  EXPECT_EQ(name, "Böse Sitzung \"1\"");
  auto processor = GetProcessor(*env);
  ASSERT_TRUE(processor);

  // Addresses are deterministic per expression: the simulator agrees with a target built here.
  zt::sim::SimTarget local({.byteAddressed = true});
  for (const char* expression : {"&Layout1.iSampleRate", "&Gain1.fGain", "&Mixer_3.iPins[2]"}) {
    int32_t v = 0;
    ASSERT_TRUE(processor->EvaluateExpression(expression, &v).ok()) << expression;
    EXPECT_EQ(uint32_t(v), *local.EvaluateExpression(expression)) << expression;
  }
  int32_t v = 99;
  Error e = processor->EvaluateExpression("&Missing.iGain", &v);
  EXPECT_EQ(e.fault, Fault::EvalFailed);
  EXPECT_EQ(e.description, "identifier \"Missing\" is undefined");
  EXPECT_EQ(v, 0);
  e = processor->EvaluateExpression("&&x", &v);
  EXPECT_EQ(e.fault, Fault::EvalFailed);
  EXPECT_EQ(e.description, "syntax error in expression \"&&x\"");

  ASSERT_EQ(sim.Control("SetUndefinedSymbols", std::vector<std::string>{}), "");
  EXPECT_TRUE(processor->EvaluateExpression("&Missing.iGain", &v).ok());
}

TEST(DBusEnvironment, DataChannelAndMemoryOnBothFamilies) {
  for (const Road& road : kRoads)
    for (const char* family : {"word", "byte"}) {
      SCOPED_TRACE(std::string(road.name) + " " + family);
      SimProcess sim(With(road, {"--family", family}));
      auto env = CreateDBusEnvironment(sim.BusName());
      auto target = GetTarget(*env);
      ASSERT_TRUE(target);
      std::vector<uint32_t> channels;
      ASSERT_TRUE(target->GetChannelAddresses(&channels).ok());
      ASSERT_EQ(channels.size(), 1u);
      const uint32_t step = std::string(family) == "byte" ? 4 : 1;
      EXPECT_EQ(channels[0], zt::sim::kSimChannelWord * step);
      const uint32_t status = channels[0] + 32 * step;

      auto request = Frame(9, {0}, zt::sim::SimTarget::Checksum);
      ASSERT_TRUE(target->WriteMemory(channels[0], request.data(), uint32_t(request.size())).ok());
      const uint32_t three = 3;
      ASSERT_TRUE(target->WriteMemory(status, &three, 1).ok());
      std::vector<uint32_t> words;
      ASSERT_TRUE(target->ReadMemory(status, 1, &words).ok());
      EXPECT_EQ(words, std::vector<uint32_t>{(3u << 16) | 4u});
      ASSERT_TRUE(target->ReadMemory(channels[0], 3, &words).ok());
      ASSERT_EQ(words.size(), 3u);
      EXPECT_EQ(words[0] + words[1] + words[2], 0u);

      // A request the target was told not to answer leaves the 3 in the status word.
      ASSERT_EQ(sim.Control("InjectFault", std::string("no-reply"), 1u, 0u), "");
      ASSERT_TRUE(target->WriteMemory(channels[0], request.data(), uint32_t(request.size())).ok());
      ASSERT_TRUE(target->WriteMemory(status, &three, 1).ok());
      ASSERT_TRUE(target->ReadMemory(status, 1, &words).ok());
      EXPECT_EQ(words, std::vector<uint32_t>{3u});
    }
}

TEST(DBusEnvironment, RefusedCallsCarryTheirReasonAcrossTheBus) {
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    SimProcess sim(road.args);
    auto env = CreateDBusEnvironment(sim.BusName());
    auto target = GetTarget(*env);
    ASSERT_TRUE(target);
    std::vector<uint32_t> words{1};
    Error e = target->ReadMemory(0, 70000, &words);
    EXPECT_EQ(e.fault, Fault::CallFailed);
    EXPECT_EQ(e.description, "word count too large");
    EXPECT_TRUE(words.empty());

    ASSERT_EQ(sim.Control("SetState", std::string("write-fails")), "");
    const uint32_t w = 5;
    e = target->WriteMemory(0x100, &w, 1);
    EXPECT_EQ(e.fault, Fault::CallFailed);
    EXPECT_EQ(e.description, "target memory write failed");
    ASSERT_EQ(sim.Control("SetState", std::string("read-fails")), "");
    e = target->ReadMemory(0x100, 1, &words);
    EXPECT_EQ(e.description, "target memory read failed");
    EXPECT_TRUE(env->IsRunning());  // a refused call is no sign of a stopped environment

    EXPECT_EQ(sim.Control("InjectFault", std::string("gremlins"), 1u, 0u), kErrCallFailed);
    EXPECT_EQ(sim.LastError(), "unknown fault \"gremlins\"");
  }
}

// Stopped or killed, the environment fails every later call of its old handles as not running, on
// either road, also once a new one serves the name; the environment then counts as running at once, and
// a new connection reaches the new one.
TEST(DBusEnvironment, StoppedKilledOrRestartedEnvironmentEndsOldHandles) {
  for (const Road& road : kRoads)
    for (const bool killed : {false, true}) {
      SCOPED_TRACE(std::string(road.name) + (killed ? " killed" : " stopped"));
      auto sim = std::make_unique<SimProcess>(road.args);
      const std::string name = sim->BusName();
      auto env = CreateDBusEnvironment(name);
      auto target = GetTarget(*env);
      ASSERT_TRUE(target);
      ASSERT_TRUE(env->IsRunning());

      if (killed) {
        sim->Signal(SIGKILL);
        sim->Wait();
      } else {
        EXPECT_EQ(sim->Control("Stop"), "");
        EXPECT_EQ(sim->Wait(), 0);
      }
      std::vector<uint32_t> words;
      const uint32_t word = 1;
      EXPECT_EQ(target->ReadMemory(0x100, 1, &words).fault, Fault::NotRunning);
      EXPECT_FALSE(env->IsRunning());  // learnt from the failed call, not from a later check
      EXPECT_EQ(target->WriteMemory(0x100, &word, 1).fault, Fault::NotRunning);

      sim = std::make_unique<SimProcess>(road.args, name);
      EXPECT_EQ(target->ReadMemory(0x100, 1, &words).fault, Fault::NotRunning);  // bound to the old process
      // ... which is no sign that the environment is away: a new one serves the name, connect again now.
      EXPECT_TRUE(env->IsRunning());
      auto fresh = GetTarget(*env);
      ASSERT_TRUE(fresh);
      EXPECT_TRUE(fresh->ReadMemory(0x100, 1, &words).ok());
      EXPECT_TRUE(env->IsRunning());
    }
}

// A frozen environment fails a call after the call's time limit, the same way on both roads, and its
// handles answer again once it goes on.
TEST(DBusEnvironment, AFrozenEnvironmentFailsTheCallAlikeOnBothRoadsAndAnswersOnceResumed) {
  std::vector<Fault> faults;
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    SimProcess sim(road.args);
    auto env = CreateDBusEnvironment(sim.BusName());
    auto target = GetTarget(*env);
    ASSERT_TRUE(target);
    std::vector<uint32_t> words;
    ASSERT_TRUE(sim.Freeze());
    const Error frozen = target->ReadMemory(0x100, 1, &words);
    sim.Signal(SIGCONT);
    EXPECT_FALSE(frozen.ok());
    faults.push_back(frozen.fault);
    EXPECT_TRUE(target->ReadMemory(0x100, 1, &words).ok());
  }
  EXPECT_EQ(faults[0], faults[1]);
}

// The calls of a connected application go over a direct connection when the simulator offers one, which
// closes with the application's last handle; without the offer they go over the bus.
TEST(DBusEnvironment, TheDirectRoadIsTakenWhenOfferedAndEndsWithItsHandles) {
  SimProcess direct({});
  SimProcess bus({"--no-direct"});
  EXPECT_EQ(direct.DirectConnections(), 0);
  {
    auto env = CreateDBusEnvironment(direct.BusName());
    auto target = GetTarget(*env);
    ASSERT_TRUE(target);
    EXPECT_EQ(direct.DirectConnections(), 1);
    auto busTarget = GetTarget(*CreateDBusEnvironment(bus.BusName()));
    ASSERT_TRUE(busTarget);
    std::vector<uint32_t> words;
    EXPECT_TRUE(busTarget->ReadMemory(0x100, 1, &words).ok());
    EXPECT_EQ(bus.DirectConnections(), 0);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (direct.DirectConnections() != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(direct.DirectConnections(), 0);
}

// Calls a client sends one after another without waiting for the answers are all answered, in order,
// though the simulator reads one call per wake-up of its loop.
TEST(DBusEnvironment, CallsSentAheadOnTheDirectRoadAreAllAnsweredInOrder) {
  SimProcess sim({});
  std::string address;
  {
    auto bus = sdbus::createSessionBusConnection();
    auto owner = sdbus::createProxy(*bus, sim.BusName(), kObjectPath);
    owner->callMethod("GetAddress").onInterface(kDirectInterface).storeResultsTo(address);
  }
  auto connection = sdbus::createSessionBusConnectionWithAddress(address);
  auto proxy = sdbus::createProxy(*connection, sim.BusName(), kObjectPath);
  proxy->callMethod("GetTarget").onInterface(kInterface).withArguments(std::string(kHxlManagerName));
  constexpr uint32_t kAddress = 0x100;
  std::vector<std::string> answers;
  auto written = [&answers](const sdbus::Error* e) { answers.push_back(e ? e->getName() : "written"); };
  for (uint32_t value : {7u, 8u, 9u})
    proxy->callMethodAsync("WriteMemory").onInterface(kInterface)
        .withArguments(kAddress, std::vector<uint32_t>{value}).uponReplyInvoke(written);
  proxy->callMethodAsync("ReadMemory").onInterface(kInterface).withArguments(kAddress, 1u)
      .uponReplyInvoke([&answers](const sdbus::Error* e, std::vector<uint32_t> words) {
        answers.push_back(e ? e->getName() : "read " + std::to_string(words.empty() ? 0 : words[0]));
      });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (answers.size() < 4 && std::chrono::steady_clock::now() < deadline) {
    if (connection->processPendingRequest()) continue;
    const auto poll = connection->getEventLoopPollData();
    pollfd fd{poll.fd, poll.events, 0};
    ::poll(&fd, 1, 100);
  }
  EXPECT_EQ(answers, (std::vector<std::string>{"written", "written", "written", "read 9"}));
}

TEST(DBusEnvironment, SimulatorRefusesATakenNameAndBadOptions) {
  SimProcess first({});
  SimProcess second({}, first.BusName());
  EXPECT_EQ(second.Wait(), 1);
  SimProcess bad({"--family", "dword"});
  EXPECT_EQ(bad.Wait(), 2);
  SimProcess noSocket({"--spi-socket", "/nonexistent-folder/zt-sim.sock"});
  EXPECT_EQ(noSocket.Wait(), 1);
  EXPECT_TRUE(first.Alive());
  // Bridge conditions need the SPI endpoint, which this one was started without.
  EXPECT_EQ(first.Control("FailSpiTransfers", 1u), kErrCallFailed);
  EXPECT_EQ(first.LastError(), "the SPI endpoint is not running");
}

TEST(DBusEnvironment, SimulatorServesTheSpiEndpointBesideTheBus) {
  const std::string socket =
      (std::filesystem::temp_directory_path() / ("zt-sim-test-" + std::to_string(getpid()) + ".sock")).string();
  {
    SimProcess sim({"--spi-socket", socket});
    ASSERT_TRUE(sim.Alive());
    EXPECT_TRUE(std::filesystem::is_socket(socket));
    EXPECT_EQ(sim.Control("FailSpiTransfers", 2u), "");
    EXPECT_EQ(sim.Control("SetSpiDevicePresent", false), "");
    EXPECT_EQ(sim.Control("Stop"), "");
    EXPECT_EQ(sim.Wait(), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(socket));   // a stopped simulator leaves no socket behind
}
