// The development environment's automation model as the designer uses it: the application, its active
// session and that session's processor (expression evaluation to DSP addresses), and the "HxlManager"
// plug-in whose target object carries the data channels and reads and writes target memory.
//
// Every call can fail and says why (Fault); nothing here throws. Objects are handles that the caller
// owns and may drop at any time; a handle whose environment went away answers NotRunning.
// All calls are synchronous and meant for one thread at a time (the GUI thread). The D-Bus client waits
// at most 5 s for each answer, so an environment that hangs without going away holds a caller that long
// per call (a tuning operation up to 10 s: the failed call, then the release of its target).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zt::devenv {

enum class Fault {
  None = 0,
  NotRunning,    // no environment answers (never started, stopped, or the link broke)
  NoSession,     // the application has no active session
  NoProcessor,   // the session has no active processor
  NoPlugin,      // the plug-in asked for is not loaded
  NoTarget,      // the plug-in has no target object
  EvalFailed,    // the processor could not evaluate the expression (unknown symbol, syntax)
  CallFailed,    // any other failed call (bad address, memory access refused, broken reply)
};

// Short fixed text for a fault, never empty for a failure.
inline const char* FaultText(Fault fault) {
  switch (fault) {
    case Fault::None: return "";
    case Fault::NotRunning: return "development environment not running";
    case Fault::NoSession: return "no active session";
    case Fault::NoProcessor: return "no active processor";
    case Fault::NoPlugin: return "plug-in not loaded";
    case Fault::NoTarget: return "plug-in has no target";
    case Fault::EvalFailed: return "expression evaluation failed";
    case Fault::CallFailed: break;
  }
  return "development environment call failed";
}

struct Error {
  Fault fault = Fault::None;
  std::string description;   // the environment's own words when it gave any, else FaultText(fault)

  Error() = default;
  Error(Fault f, std::string text = {}) : fault(f), description(text.empty() ? FaultText(f) : std::move(text)) {}
  bool ok() const { return fault == Fault::None; }
  explicit operator bool() const { return !ok(); }   // true when it failed: if (auto e = x.Call()) ...
};

class ITarget {
 public:
  virtual ~ITarget() = default;
  // Target addresses of the data channels' buffers; item 0 is the tuning channel. May be empty.
  virtual Error GetChannelAddresses(std::vector<uint32_t>* addresses) = 0;
  // count 32-bit words at a target address (in the target's own address unit).
  virtual Error ReadMemory(uint32_t address, uint32_t count, std::vector<uint32_t>* words) = 0;
  virtual Error WriteMemory(uint32_t address, const uint32_t* words, uint32_t count) = 0;
};

class IPlugin {
 public:
  virtual ~IPlugin() = default;
  virtual std::string Name() const = 0;
  // The channel manager's target object; null with NoTarget when the plug-in has none.
  virtual Error GetTarget(std::unique_ptr<ITarget>* target) = 0;
  // Tells the manager the caller lets the target go (the handle itself is then dropped by the caller).
  virtual Error ReleaseTarget(ITarget* target) = 0;
};

class IProcessor {
 public:
  virtual ~IProcessor() = default;
  // Value of a C expression for the loaded DSP program ("&Layout1.iSampleRate" gives an address).
  virtual Error EvaluateExpression(const std::string& expression, int32_t* value) = 0;
};

class ISession {
 public:
  virtual ~ISession() = default;
  virtual Error GetName(std::string* name) = 0;
  // Null with NoProcessor when the session has no active processor.
  virtual Error GetActiveProcessor(std::unique_ptr<IProcessor>* processor) = 0;
};

// What the environment announces about its plug-ins: one opened (loaded) or closed (unloaded).
class IPluginEvents {
 public:
  virtual ~IPluginEvents() = default;
  virtual void OnPluginOpened(const std::string& name) = 0;
  virtual void OnPluginClosed(const std::string& name) = 0;
};

class IApplication {
 public:
  virtual ~IApplication() = default;
  // Null with NoSession when no session is open.
  virtual Error GetActiveSession(std::unique_ptr<ISession>* session) = 0;
  virtual Error GetPluginNames(std::vector<std::string>* names) = 0;
  // Null with NoPlugin when no plug-in of that name is loaded ("HxlManager").
  virtual Error GetPlugin(const std::string& name, std::unique_ptr<IPlugin>* plugin) = 0;
  // The plug-in events go to sink (null stops them) for as long as this handle lives. They are
  // delivered by PumpEvents, on the caller's thread; it answers how many it delivered.
  virtual Error AdvisePluginEvents(IPluginEvents* sink) {
    (void)sink;
    return Error(Fault::CallFailed, "the environment announces no events");
  }
  virtual int PumpEvents() { return 0; }
};

class IEnvironment {
 public:
  virtual ~IEnvironment() = default;
  // Cheap: answered from what the layer already knows, refreshed at most every so often,
  // never by scanning processes on each call.
  virtual bool IsRunning() = 0;
  // The application object; null with NotRunning (or CallFailed) when there is none to reach.
  virtual Error Connect(std::unique_ptr<IApplication>* application) = 0;
};

// The environment the program talks to. Normally the D-Bus client of the development environment
// (the simulator in this project), on the session bus name from ZT_DEVENV_BUS_NAME when that is a
// valid bus name, else kDefaultBusName. Builds without D-Bus get one that is never running.
// SetEnvironmentOverride (tests, embedding) replaces the choice for the whole process; null restores it.
std::shared_ptr<IEnvironment> CreateEnvironment();
void SetEnvironmentOverride(std::shared_ptr<IEnvironment> environment);
std::shared_ptr<IEnvironment> CreateUnavailableEnvironment();

// True for a syntactically valid well-known bus name ("a.b", elements of [A-Za-z0-9_-], no leading digit).
bool IsValidBusName(const std::string& name);

inline constexpr const char* kDefaultBusName = "org.zenthra.DevEnv";
inline constexpr const char* kHxlManagerName = "HxlManager";

}  // namespace zt::devenv
