// An in-process development environment over one simulated DSP target, for tests of the code that
// talks to the environment and as the object model the simulator program serves on the bus.
// Its state can be set to show every failure a real environment shows.
#pragma once

#include "platform/devenv/devenv.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace zt::sim {
class SimTarget;
}

namespace zt::devenv {

struct InprocState {
  bool running = true;
  bool session = true;                 // an active session exists
  std::string sessionName = "Simulated Session";
  bool processor = true;               // the session has an active processor
  bool plugin = true;                  // "HxlManager" is loaded
  bool target = true;                  // the plug-in has a target object
  uint32_t channels = 1;               // channel list length (0: empty list)
  bool failMemoryRead = false;         // memory reads refused
  bool failMemoryWrite = false;        // memory writes refused
  // Names the loaded program does not define: an expression naming one fails to evaluate
  // ("&Missing.iGain" when "Missing" is listed).
  std::vector<std::string> undefinedSymbols;
  // The program loaded on the DSP was generated from a system: of the identifiers the code generator
  // makes (the layout's name and '_' first: instances and their aux data), it defines these and no
  // other. The framework's and the platform's own symbols stay defined. Null: every symbol is defined.
  std::shared_ptr<const std::unordered_set<std::string>> programSymbols;
};

// The identifiers the code generator makes begin with this: the layout's name, then '_'.
inline constexpr const char* kGeneratedSymbolPrefix = "Layout1_";

// The symbol a C symbol expression names (its first identifier: "Layout1_Gain1" of
// "&Layout1_Gain1.gain[2]"), or an empty string when the text is not of the forms the designer builds:
// an optional '&', then identifiers joined by '.' or "->", each optionally indexed by a decimal number.
std::string ExpressionSymbol(const std::string& expression);

// The named state presets used by tests and by the simulator's control interface:
// "good", "not-running", "no-session", "no-processor", "no-plugin", "no-target", "no-channel",
// "read-fails", "write-fails". False for an unknown name (state left as it was).
bool ApplyStatePreset(const std::string& name, InprocState* state);

class InprocEnvironment final : public IEnvironment, public std::enable_shared_from_this<InprocEnvironment> {
 public:
  static std::shared_ptr<InprocEnvironment> Create(std::shared_ptr<zt::sim::SimTarget> target);

  zt::sim::SimTarget& Target() { return *m_target; }
  InprocState State();
  // A change of `running` to false ends every handle given out so far, as a stopped environment would.
  void SetState(const InprocState& state);
  // Number of target objects handed out and not released.
  int HeldTargets();

  bool IsRunning() override;
  Error Connect(std::unique_ptr<IApplication>* application) override;

  // The object model's operations without handles (the simulator serves these on the bus).
  Error ActiveSessionName(std::string* name);
  Error CheckActiveProcessor();
  Error Evaluate(const std::string& expression, int32_t* value);
  Error PluginNames(std::vector<std::string>* names);
  Error AcquireTarget(const std::string& plugin);
  Error ReleaseTarget(const std::string& plugin);
  Error ChannelAddresses(const std::string& plugin, std::vector<uint32_t>* addresses);
  Error ReadMemory(uint32_t address, uint32_t count, std::vector<uint32_t>* words);
  Error WriteMemory(uint32_t address, const uint32_t* words, uint32_t count);

  // Word counts of the latest memory writes, oldest first (the last kWriteLogSize), so tests can see
  // how a client splits its writes.
  static constexpr size_t kWriteLogSize = 256;
  std::vector<uint32_t> WriteLog();
  void ClearWriteLog();

  // Plug-in events: the observer hears every change of the plug-in's state (the simulator announces
  // them on the bus); advised sinks of connected applications get them on their next PumpEvents.
  void SetPluginObserver(std::function<void(const std::string& name, bool opened)> observer);
  void AdviseSink(IPluginEvents* sink);
  void UnadviseSink(IPluginEvents* sink);
  int DeliverEvents(IPluginEvents* sink);

  // Handles check that the environment they came from is still the running one.
  bool Alive(uint64_t generation);
  uint64_t Generation();

 private:
  explicit InprocEnvironment(std::shared_ptr<zt::sim::SimTarget> target) : m_target(std::move(target)) {}
  Error CheckPlugin(const std::string& plugin);

  std::shared_ptr<zt::sim::SimTarget> m_target;
  std::mutex m_lock;
  InprocState m_state;
  uint64_t m_generation = 1;
  int m_heldTargets = 0;
  std::vector<uint32_t> m_writeLog;
  std::function<void(const std::string&, bool)> m_pluginObserver;
  struct SinkQueue {
    IPluginEvents* sink;
    std::vector<bool> events;   // true: opened, false: closed
  };
  std::vector<SinkQueue> m_sinks;
};

}  // namespace zt::devenv
