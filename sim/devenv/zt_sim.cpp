// zt-sim: the simulated development environment. Serves the environment's object model (application,
// active session, processor, "HxlManager" plug-in, target, channels, memory) on the session bus over
// one simulated DSP, and a control interface to set its state, inject faults and stop it.
#include "platform/devenv/dbusenv.h"
#include "platform/devenv/inproc.h"
#include "sim/devenv/simdirect.h"
#include "sim/devenv/siminitial.h"
#include "sim/devenv/simoptions.h"
#include "sim/target/simtarget.h"

#include <sdbus-c++/sdbus-c++.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <pthread.h>
#include <thread>

using namespace zt::devenv;

namespace {

[[noreturn]] void ThrowFault(const Error& e) { throw sdbus::Error(zt::simapp::FaultErrorName(e.fault), e.description); }

uint64_t MonotonicMicros() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

void Check(const Error& e) {
  if (e) ThrowFault(e);
}

void RegisterModel(sdbus::IObject& obj, InprocEnvironment& env) {
  obj.registerMethod("GetActiveSession").onInterface(kInterface).withOutputParamNames("name")
      .implementedAs([&env]() {
        std::string name;
        Check(env.ActiveSessionName(&name));
        return name;
      });
  obj.registerMethod("GetActiveProcessor").onInterface(kInterface)
      .implementedAs([&env]() { Check(env.CheckActiveProcessor()); });
  obj.registerMethod("Evaluate").onInterface(kInterface).withInputParamNames("expression")
      .withOutputParamNames("value").implementedAs([&env](const std::string& expression) {
        int32_t v = 0;
        Check(env.Evaluate(expression, &v));
        return v;
      });
  obj.registerMethod("GetPluginNames").onInterface(kInterface).withOutputParamNames("names")
      .implementedAs([&env]() {
        std::vector<std::string> names;
        Check(env.PluginNames(&names));
        return names;
      });
  obj.registerMethod("GetTarget").onInterface(kInterface).withInputParamNames("plugin")
      .implementedAs([&env](const std::string& plugin) { Check(env.AcquireTarget(plugin)); });
  obj.registerMethod("ReleaseTarget").onInterface(kInterface).withInputParamNames("plugin")
      .implementedAs([&env](const std::string& plugin) { Check(env.ReleaseTarget(plugin)); });
  obj.registerMethod("GetChannelAddresses").onInterface(kInterface).withInputParamNames("plugin")
      .withOutputParamNames("addresses").implementedAs([&env](const std::string& plugin) {
        std::vector<uint32_t> a;
        Check(env.ChannelAddresses(plugin, &a));
        return a;
      });
  obj.registerMethod("ReadMemory").onInterface(kInterface).withInputParamNames("address", "count")
      .withOutputParamNames("words").implementedAs([&env](uint32_t address, uint32_t count) {
        std::vector<uint32_t> w;
        Check(env.ReadMemory(address, count, &w));
        return w;
      });
  obj.registerMethod("WriteMemory").onInterface(kInterface).withInputParamNames("address", "words")
      .implementedAs([&env](uint32_t address, const std::vector<uint32_t>& words) {
        Check(env.WriteMemory(address, words.data(), static_cast<uint32_t>(words.size())));
      });
  // A plug-in loaded or unloaded (the HxlManager as the state presets switch it).
  obj.registerSignal(kPluginOpenedSignal).onInterface(kInterface).withParameters<std::string>("name");
  obj.registerSignal(kPluginClosedSignal).onInterface(kInterface).withParameters<std::string>("name");
}

void RegisterControl(sdbus::IObject& obj, InprocEnvironment& env, std::atomic<bool>& stop, zt::sim::SpiEndpoint* spi,
                     zt::simapp::DirectServer* direct) {
  obj.registerMethod("SetState").onInterface(kControlInterface).withInputParamNames("state")
      .implementedAs([&env](const std::string& preset) {
        InprocState s = env.State();
        std::string error;
        if (!zt::simapp::ApplySimState(preset, &s, &error)) throw sdbus::Error(kErrCallFailed, error);
        env.SetState(s);
      });
  obj.registerMethod("SetSessionName").onInterface(kControlInterface).withInputParamNames("name")
      .implementedAs([&env](const std::string& name) {
        InprocState s = env.State();
        s.sessionName = name;
        env.SetState(s);
      });
  obj.registerMethod("SetUndefinedSymbols").onInterface(kControlInterface).withInputParamNames("names")
      .implementedAs([&env](const std::vector<std::string>& names) {
        InprocState s = env.State();
        s.undefinedSymbols = names;
        env.SetState(s);
      });
  obj.registerMethod("InjectFault").onInterface(kControlInterface).withInputParamNames("fault", "times", "delay")
      .implementedAs([&env](const std::string& fault, uint32_t times, uint32_t delay) {
        std::string error;
        if (!zt::simapp::InjectNamedFault(env, fault, times, delay, &error)) throw sdbus::Error(kErrCallFailed, error);
      });
  obj.registerMethod("ClearFaults").onInterface(kControlInterface).implementedAs([&env]() {
    env.Target().ClearFaults();
  });
  obj.registerMethod("GetRequests").onInterface(kControlInterface).withOutputParamNames("requests")
      .implementedAs([&env]() { return env.Target().Requests(); });
  obj.registerMethod("ClearRequests").onInterface(kControlInterface).implementedAs([&env]() {
    env.Target().ClearRequests();
  });
  obj.registerMethod("GetWriteLog").onInterface(kControlInterface).withOutputParamNames("counts")
      .implementedAs([&env]() { return env.WriteLog(); });
  obj.registerMethod("ClearWriteLog").onInterface(kControlInterface).implementedAs([&env]() {
    env.ClearWriteLog();
  });
  obj.registerMethod("GetHeldTargets").onInterface(kControlInterface).withOutputParamNames("count")
      .implementedAs([&env]() { return static_cast<int32_t>(env.HeldTargets()); });
  // Bridge-level conditions of the SPI endpoint (refused when it was not started).
  auto needSpi = [spi]() {
    if (!spi) throw sdbus::Error(kErrCallFailed, "the SPI endpoint is not running");
  };
  obj.registerMethod("SetSpiDevicePresent").onInterface(kControlInterface).withInputParamNames("present")
      .implementedAs([spi, needSpi](bool present) {
        needSpi();
        spi->SetDevicePresent(present);
      });
  obj.registerMethod("FailSpiTransfers").onInterface(kControlInterface).withInputParamNames("count")
      .implementedAs([spi, needSpi](uint32_t count) {
        needSpi();
        spi->FailTransfers(count);
      });
  obj.registerMethod("SetRenderPins").onInterface(kControlInterface).withInputParamNames("inputs", "outputs")
      .implementedAs([&env](uint32_t inputs, uint32_t outputs) {
        if (inputs < 1 || outputs < 1 || inputs > 64 || outputs > 64)
          throw sdbus::Error(kErrCallFailed, "render pins take 1 to 64 inputs and outputs");
        env.Target().SetRenderPins(inputs, outputs);
      });
  obj.registerMethod("GetDirectConnections").onInterface(kControlInterface).withOutputParamNames("count")
      .implementedAs([direct]() { return static_cast<uint32_t>(direct ? direct->ConnectionCount() : 0); });
  obj.registerMethod("Stop").onInterface(kControlInterface).implementedAs([&stop]() { stop = true; });
}

}  // namespace

int main(int argc, char** argv) {
  zt::simapp::SimOptions options;
  std::string error;
  if (!zt::simapp::ParseSimOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "zt-sim: %s\n%s", error.c_str(), zt::simapp::SimUsage());
    return 2;
  }
  if (options.help) {
    std::fputs(zt::simapp::SimUsage(), stdout);
    return 0;
  }

  // SIGINT and SIGTERM end the event loop from a thread of their own; block them everywhere else.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  auto target = std::make_shared<zt::sim::SimTarget>(options.target);
  if (!options.mapFile.empty() && !target->LoadSymbolMap(options.mapFile, &error)) {
    std::fprintf(stderr, "zt-sim: cannot load symbol map %s: %s\n", options.mapFile.c_str(), error.c_str());
    return 1;
  }
  // A loaded program's data: the values the code generated from the system starts with.
  std::string loaded;
  if (!options.systemFile.empty()) {
    std::string values;
    zt::simapp::LoadedProgram program;
    if (!zt::simapp::RunInitialValuesTool(zt::simapp::InitialValuesTool(), options.systemFile, &values, &error) ||
        !zt::simapp::LoadInitialValues(*target, values, &error, &program)) {
      std::fprintf(stderr, "zt-sim: cannot load the initial values of %s: %s\n", options.systemFile.c_str(),
                   error.c_str());
      return 1;
    }
    loaded = std::to_string(program.lines) + " symbols hold the initial values of " + options.systemFile;
    // That code's symbols are all the loaded program knows of the system: a module added since is
    // unknown to it, as to a DSP that still runs the code generated before.
    options.state.programSymbols =
        std::make_shared<const std::unordered_set<std::string>>(std::move(program.symbols));
  }
  auto env = InprocEnvironment::Create(target);
  env->SetState(options.state);
  for (const auto& f : options.faults)
    if (!zt::simapp::InjectNamedFault(*env, f.name, f.times, f.delay, &error)) {
      std::fprintf(stderr, "zt-sim: %s\n", error.c_str());
      return 2;
    }

  auto endpoint = zt::simapp::StartSpiEndpoint(*target, options, &error);
  if (!error.empty()) {
    std::fprintf(stderr, "zt-sim: %s\n", error.c_str());
    return 1;
  }

  std::unique_ptr<zt::simapp::DirectServer> direct;
  if (options.direct) {
    direct = std::make_unique<zt::simapp::DirectServer>(*env, options.spinMicros);
    if (!direct->Listen(&error)) {
      std::fprintf(stderr, "zt-sim: %s\n", error.c_str());
      return 1;
    }
  }

  std::atomic<bool> stop{false};
  std::unique_ptr<sdbus::IConnection> connection;
  std::unique_ptr<sdbus::IObject> object;
  try {
    connection = sdbus::createSessionBusConnection();
    object = sdbus::createObject(*connection, kObjectPath);
    RegisterModel(*object, *env);
    RegisterControl(*object, *env, stop, endpoint.get(), direct.get());
    if (direct) {
      const std::string address = direct->Address();
      object->registerMethod("GetAddress").onInterface(kDirectInterface).withOutputParamNames("address")
          .implementedAs([address]() { return address; });
    }
    object->finishRegistration();
    sdbus::IObject* announcer = object.get();
    env->SetPluginObserver([announcer](const std::string& name, bool opened) {
      announcer->emitSignal(opened ? kPluginOpenedSignal : kPluginClosedSignal).onInterface(kInterface)
          .withArguments(name);
    });
    // The name last, so that a client that sees it owned finds the object ready.
    connection->requestName(options.busName);
  } catch (const sdbus::Error& e) {
    std::fprintf(stderr, "zt-sim: cannot serve %s on the session bus: %s\n", options.busName.c_str(),
                 e.getMessage().c_str());
    return 1;
  }

  // SIGINT and SIGTERM wake the event loop through an eventfd of its own.
  const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  std::atomic<bool> done{false};
  std::thread signalThread([stopSignals, wake, &stop, &done]() {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    if (done) return;
    stop = true;
    const uint64_t one = 1;
    if (wake >= 0 && ::write(wake, &one, sizeof one) < 0) {
    }
  });

  const std::string channelWords =
      options.target.channelWords ? std::to_string(options.target.channelWords) + " words" : "as long as the host's buffer";
  std::printf("zt-sim: serving %s (%s-addressed, channel at 0x%X, %s)\n", options.busName.c_str(),
              target->ByteAddressed() ? "byte" : "word", target->ChannelAddress(), channelWords.c_str());
  if (!loaded.empty()) std::printf("zt-sim: %s\n", loaded.c_str());
  if (endpoint) std::printf("zt-sim: SPI endpoint at %s\n", endpoint->Path().c_str());
  if (direct) std::printf("zt-sim: direct connections at %s\n", direct->Address().c_str());
  std::fflush(stdout);

  // One loop serves the session bus and every direct connection, so the simulated target is only ever
  // touched from this thread. Each wakes up only what poll found ready (or what is due): a call on one
  // connection costs no reads of the others.
  int status = 0;
  std::vector<pollfd> fds;
  while (!stop) {
    sdbus::IConnection::PollData bus;
    try {
      bus = connection->getEventLoopPollData();
    } catch (const sdbus::Error& e) {
      std::fprintf(stderr, "zt-sim: the session bus is gone (%s); stopping\n", e.getMessage().c_str());
      status = 1;
      break;
    }
    fds.assign({{bus.fd, bus.events, 0}, {wake, POLLIN, 0}});
    uint64_t deadline = bus.timeout_usec;
    if (direct) direct->CollectPollFds(&fds, &deadline);
    uint64_t now = MonotonicMicros();
    int timeoutMs = -1;
    if (deadline != UINT64_MAX)
      timeoutMs = deadline <= now ? 0 : static_cast<int>(std::min<uint64_t>((deadline - now + 999) / 1000, 60000));
    if (::poll(fds.data(), fds.size(), timeoutMs) < 0) {
      if (errno == EINTR) continue;
      std::perror("zt-sim: poll");
      status = 1;
      break;
    }
    now = MonotonicMicros();
    // One step on the bus per wake-up, as on the direct connections: queued work shows as a time-out
    // of now in the next poll set.
    if (fds[0].revents != 0 || bus.timeout_usec <= now) {
      try {
        connection->processPendingRequest();
      } catch (const sdbus::Error& e) {
        // The session bus went away (its session ended): nothing is left to serve.
        std::fprintf(stderr, "zt-sim: the session bus is gone (%s); stopping\n", e.getMessage().c_str());
        status = 1;
        break;
      }
    }
    if (direct) direct->Process(fds, now);
  }

  // Wake the signal thread so it can be joined, then leave in order: bus object, endpoint, target.
  done = true;
  pthread_kill(signalThread.native_handle(), SIGTERM);
  signalThread.join();
  if (wake >= 0) ::close(wake);
  env->SetPluginObserver(nullptr);
  direct.reset();
  object.reset();
  endpoint.reset();
  try {
    connection->releaseName(options.busName);
  } catch (const sdbus::Error&) {
  }
  return status;
}
