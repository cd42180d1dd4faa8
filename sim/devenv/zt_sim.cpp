// zt-sim: the simulated development environment. Serves the environment's object model (application,
// active session, processor, "HxlManager" plug-in, target, channels, memory) on the session bus over
// one simulated DSP, and a control interface to set its state, inject faults and stop it.
#include "platform/devenv/dbusenv.h"
#include "platform/devenv/inproc.h"
#include "sim/devenv/simoptions.h"
#include "sim/target/simtarget.h"

#include <sdbus-c++/sdbus-c++.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>

using namespace zt::devenv;

namespace {

[[noreturn]] void ThrowFault(const Error& e) {
  const char* name = kErrCallFailed;
  switch (e.fault) {
    case Fault::NoSession: name = kErrNoSession; break;
    case Fault::NoProcessor: name = kErrNoProcessor; break;
    case Fault::NoPlugin: name = kErrNoPlugin; break;
    case Fault::NoTarget: name = kErrNoTarget; break;
    case Fault::EvalFailed: name = kErrEvalFailed; break;
    // A "stopped" environment cannot answer; the nearest a live service can say is that the object is gone.
    case Fault::NotRunning: name = "org.freedesktop.DBus.Error.UnknownObject"; break;
    default: break;
  }
  throw sdbus::Error(name, e.description);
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

void RegisterControl(sdbus::IObject& obj, InprocEnvironment& env, sdbus::IConnection& connection,
                     zt::sim::SpiEndpoint* spi) {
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
  obj.registerMethod("Stop").onInterface(kControlInterface).implementedAs([&connection]() {
    connection.leaveEventLoop();
  });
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

  std::unique_ptr<sdbus::IConnection> connection;
  std::unique_ptr<sdbus::IObject> object;
  try {
    connection = sdbus::createSessionBusConnection();
    object = sdbus::createObject(*connection, kObjectPath);
    RegisterModel(*object, *env);
    RegisterControl(*object, *env, *connection, endpoint.get());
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

  sdbus::IConnection* loop = connection.get();
  std::atomic<bool> done{false};
  std::thread signalThread([stopSignals, loop, &done]() {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    if (!done) loop->leaveEventLoop();
  });

  const std::string channelWords =
      options.target.channelWords ? std::to_string(options.target.channelWords) + " words" : "as long as the host's buffer";
  std::printf("zt-sim: serving %s (%s-addressed, channel at 0x%X, %s)\n", options.busName.c_str(),
              target->ByteAddressed() ? "byte" : "word", target->ChannelAddress(), channelWords.c_str());
  if (endpoint) std::printf("zt-sim: SPI endpoint at %s\n", endpoint->Path().c_str());
  std::fflush(stdout);
  int status = 0;
  try {
    connection->enterEventLoop();
  } catch (const sdbus::Error& e) {
    // The session bus went away (its session ended): nothing is left to serve.
    std::fprintf(stderr, "zt-sim: the session bus is gone (%s); stopping\n", e.getMessage().c_str());
    status = 1;
  }

  // Wake the signal thread so it can be joined, then leave in order: bus object, endpoint, target.
  done = true;
  pthread_kill(signalThread.native_handle(), SIGTERM);
  signalThread.join();
  env->SetPluginObserver(nullptr);
  object.reset();
  endpoint.reset();
  try {
    connection->releaseName(options.busName);
  } catch (const sdbus::Error&) {
  }
  return status;
}
