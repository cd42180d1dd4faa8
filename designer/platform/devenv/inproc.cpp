// In-process environment: the object model over a SimTarget, with handles that die with the
// environment generation they came from.
#include "platform/devenv/inproc.h"

#include "sim/target/simtarget.h"

#include <algorithm>

namespace zt::devenv {

namespace {

// Bounds on one memory call: the channel calls move at most a message, a block read a few
// thousand words; anything far above that is a broken caller.
constexpr uint32_t kMaxWordsPerCall = 1u << 16;

// Plain ASCII ranges, so the locale has no influence. A digit is accepted only by IsIdentChar,
// that is, after the first character of an identifier.
bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

// Ties a handle to one run of the environment. Connect fills it in, and each handle passes its
// copy on to the handles it creates, down to processor and target. The shared pointer keeps the
// environment object alive while a handle exists; the generation tells whether the run is still
// the same. A handle from generation 1 stays dead once the counter is 2, even if the environment
// runs again.
struct Ref {
  std::shared_ptr<InprocEnvironment> env;
  uint64_t generation;
  Error Check() const { return env->Alive(generation) ? Error() : Error(Fault::NotRunning); }
};

// The handle classes share one pattern: clear the output so a failure leaves nothing stale, check
// the generation, then forward to the environment. Check gives the lock back before the operation
// starts, so the environment tests its own state again under the lock.
class InprocTarget final : public ITarget {
 public:
  InprocTarget(Ref ref, std::string plugin) : m_ref(std::move(ref)), m_plugin(std::move(plugin)) {}
  const std::string& Plugin() const { return m_plugin; }
  Error GetChannelAddresses(std::vector<uint32_t>* addresses) override {
    addresses->clear();
    if (Error e = m_ref.Check()) return e;
    return m_ref.env->ChannelAddresses(m_plugin, addresses);
  }
  Error ReadMemory(uint32_t address, uint32_t count, std::vector<uint32_t>* words) override {
    words->clear();
    if (Error e = m_ref.Check()) return e;
    return m_ref.env->ReadMemory(address, count, words);
  }
  Error WriteMemory(uint32_t address, const uint32_t* words, uint32_t count) override {
    if (Error e = m_ref.Check()) return e;
    return m_ref.env->WriteMemory(address, words, count);
  }

 private:
  Ref m_ref;
  std::string m_plugin;
};

class InprocPlugin final : public IPlugin {
 public:
  InprocPlugin(Ref ref, std::string name) : m_ref(std::move(ref)), m_name(std::move(name)) {}
  std::string Name() const override { return m_name; }
  // The target is counted before its handle is made. Dropping the InprocTarget does not lower the
  // count; that takes ReleaseTarget or a stop of the environment.
  Error GetTarget(std::unique_ptr<ITarget>* target) override {
    target->reset();
    if (Error e = m_ref.Check()) return e;
    if (Error e = m_ref.env->AcquireTarget(m_name)) return e;
    *target = std::make_unique<InprocTarget>(m_ref, m_name);
    return Error();
  }
  // The argument is ignored: the environment keeps a number, not a list of handles, and finds the
  // target by the plug-in's name.
  Error ReleaseTarget(ITarget*) override {
    if (Error e = m_ref.Check()) return e;
    return m_ref.env->ReleaseTarget(m_name);
  }

 private:
  Ref m_ref;
  std::string m_name;
};

class InprocProcessor final : public IProcessor {
 public:
  explicit InprocProcessor(Ref ref) : m_ref(std::move(ref)) {}
  Error EvaluateExpression(const std::string& expression, int32_t* value) override {
    *value = 0;
    if (Error e = m_ref.Check()) return e;
    return m_ref.env->Evaluate(expression, value);
  }

 private:
  Ref m_ref;
};

class InprocSession final : public ISession {
 public:
  explicit InprocSession(Ref ref) : m_ref(std::move(ref)) {}
  Error GetName(std::string* name) override {
    name->clear();
    if (Error e = m_ref.Check()) return e;
    return m_ref.env->ActiveSessionName(name);
  }
  Error GetActiveProcessor(std::unique_ptr<IProcessor>* processor) override {
    processor->reset();
    if (Error e = m_ref.Check()) return e;
    // Checked here only for the moment of the call. Evaluate checks again, so a processor handle
    // obtained earlier answers NoProcessor once the state loses its processor.
    if (Error e = m_ref.env->CheckActiveProcessor()) return e;
    *processor = std::make_unique<InprocProcessor>(m_ref);
    return Error();
  }

 private:
  Ref m_ref;
};

class InprocApplication final : public IApplication {
 public:
  explicit InprocApplication(Ref ref) : m_ref(std::move(ref)) {}
  Error GetActiveSession(std::unique_ptr<ISession>* session) override {
    session->reset();
    if (Error e = m_ref.Check()) return e;
    // The name is thrown away; ActiveSessionName is called for its NotRunning and NoSession
    // answers.
    std::string name;
    if (Error e = m_ref.env->ActiveSessionName(&name)) return e;
    *session = std::make_unique<InprocSession>(m_ref);
    return Error();
  }
  Error GetPluginNames(std::vector<std::string>* names) override {
    names->clear();
    if (Error e = m_ref.Check()) return e;
    return m_ref.env->PluginNames(names);
  }
  // The name must match exactly. The handle does not pin the plug-in: after an unload its
  // GetTarget fails with NoPlugin, through CheckPlugin.
  Error GetPlugin(const std::string& name, std::unique_ptr<IPlugin>* plugin) override {
    plugin->reset();
    std::vector<std::string> names;
    if (Error e = GetPluginNames(&names)) return e;
    for (const auto& n : names)
      if (n == name) {
        *plugin = std::make_unique<InprocPlugin>(m_ref, name);
        return Error();
      }
    return Error(Fault::NoPlugin);
  }
  // The environment stores the bare sink pointer, so the queue has to go when the handle does.
  // There is no generation check, because the queue must also be removed after a stop.
  ~InprocApplication() override {
    if (m_sink) m_ref.env->UnadviseSink(m_sink);
  }
  Error AdvisePluginEvents(IPluginEvents* sink) override {
    if (Error e = m_ref.Check()) return e;
    // The old queue goes first, so an application has at most one. Events still waiting in it are
    // dropped, even when the same sink is advised again.
    if (m_sink) m_ref.env->UnadviseSink(m_sink);
    m_sink = sink;
    if (sink) m_ref.env->AdviseSink(sink);
    return Error();
  }
  // Not tied to the generation: events queued before a stop can still be delivered after it.
  int PumpEvents() override { return m_sink ? m_ref.env->DeliverEvents(m_sink) : 0; }

 private:
  Ref m_ref;
  IPluginEvents* m_sink = nullptr;
};

}  // namespace

// Blanks and tabs are removed first, then the whole text is checked although only the first
// identifier is returned. "&Layout1_Gain1.gain[2]" skips the '&', keeps "Layout1_Gain1", accepts
// ".gain" and "[2]", and ends exactly at the end of the text.
std::string ExpressionSymbol(const std::string& text) {
  std::string e;
  for (char c : text)
    if (c != ' ' && c != '\t') e += c;
  size_t i = 0;
  if (i < e.size() && e[i] == '&') ++i;
  std::string first;
  for (;;) {
    // Each round needs an identifier, so "&" alone and a trailing dot as in "a." both give the
    // empty result.
    if (i >= e.size() || !IsIdentStart(e[i])) return {};
    size_t start = i;
    while (i < e.size() && IsIdentChar(e[i])) ++i;
    if (first.empty()) first = e.substr(start, i - start);
    while (i < e.size() && e[i] == '[') {
      // Remembers where the digits should begin; if the scan has not moved from there, the index
      // was "[]" and is refused.
      size_t digits = ++i;
      while (i < e.size() && e[i] >= '0' && e[i] <= '9') ++i;
      if (i == digits || i >= e.size() || e[i] != ']') return {};
      ++i;
    }
    if (i == e.size()) return first;
    if (e[i] == '.') ++i;
    else if (e.compare(i, 2, "->") == 0) i += 2;
    else return {};
  }
}

bool ApplyStatePreset(const std::string& name, InprocState* state) {
  // Starts from the defaults so presets do not add up: "no-plugin" applied after "no-session"
  // gives a state that has its session again.
  InprocState s;
  // The session's name and the program's symbols are configuration, not state.
  s.sessionName = state->sessionName;
  s.undefinedSymbols = state->undefinedSymbols;
  s.programSymbols = state->programSymbols;
  // Nothing to change, the defaults are the good state.
  if (name == "good") {
  } else if (name == "not-running") {
    s.running = false;
  } else if (name == "no-session") {
    s.session = false;
  } else if (name == "no-processor") {
    s.processor = false;
  } else if (name == "no-plugin") {
    s.plugin = false;
  } else if (name == "no-target") {
    s.target = false;
  } else if (name == "no-channel") {
    // This is no error case: ChannelAddresses still succeeds, with an empty list.
    s.channels = 0;
  } else if (name == "read-fails") {
    s.failMemoryRead = true;
  } else if (name == "write-fails") {
    s.failMemoryWrite = true;
  } else {
    return false;
  }
  *state = s;
  return true;
}

// The constructor is private, which rules out make_shared. The object must be owned by a
// shared_ptr because Connect calls shared_from_this.
std::shared_ptr<InprocEnvironment> InprocEnvironment::Create(std::shared_ptr<zt::sim::SimTarget> target) {
  return std::shared_ptr<InprocEnvironment>(new InprocEnvironment(std::move(target)));
}

// A copy: changes to it take effect only when handed back through SetState.
InprocState InprocEnvironment::State() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_state;
}

void InprocEnvironment::SetState(const InprocState& state) {
  std::function<void(const std::string&, bool)> observer;
  bool pluginChanged = false;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Only the step from running to stopped counts. From generation 1, a stop gives 2, a second
    // stop or a restart leaves 2, and handles connected after the restart carry 2.
    if (m_state.running && !state.running) {
      ++m_generation;
      // Handles of the ended run can no longer release their targets, so the count starts afresh.
      m_heldTargets = 0;
    }
    // Must be compared before m_state is overwritten. Only the plugin flag matters: stopping the
    // environment with the flag unchanged announces nothing.
    pluginChanged = m_state.plugin != state.plugin;
    m_state = state;
    if (pluginChanged) {
      for (SinkQueue& q : m_sinks) q.events.push_back(state.plugin);
      // Copied under the lock, since SetPluginObserver may replace the member while the copy is
      // being called.
      observer = m_pluginObserver;
    }
  }
  // Outside the lock: the observer may call back into the environment.
  if (observer) observer(kHxlManagerName, state.plugin);
}

void InprocEnvironment::SetPluginObserver(std::function<void(const std::string& name, bool opened)> observer) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_pluginObserver = std::move(observer);
}

void InprocEnvironment::AdviseSink(IPluginEvents* sink) {
  std::lock_guard<std::mutex> lock(m_lock);
  // The queue starts empty, so a plug-in that is already loaded is not announced to a new sink.
  m_sinks.push_back({sink, {}});
}

void InprocEnvironment::UnadviseSink(IPluginEvents* sink) {
  std::lock_guard<std::mutex> lock(m_lock);
  for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it)
    if (it->sink == sink) {
      m_sinks.erase(it);
      return;
    }
}

// The queue is swapped out under the lock and the callbacks run without it, because m_lock is not
// recursive and a sink may call the environment. Changes made during delivery wait for the next
// call.
int InprocEnvironment::DeliverEvents(IPluginEvents* sink) {
  std::vector<bool> events;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    for (SinkQueue& q : m_sinks)
      if (q.sink == sink) events.swap(q.events);
  }
  for (bool opened : events) {
    if (opened)
      sink->OnPluginOpened(kHxlManagerName);
    else
      sink->OnPluginClosed(kHxlManagerName);
  }
  return static_cast<int>(events.size());
}

int InprocEnvironment::HeldTargets() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_heldTargets;
}

bool InprocEnvironment::IsRunning() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_state.running;
}

bool InprocEnvironment::Alive(uint64_t generation) {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_state.running && generation == m_generation;
}

uint64_t InprocEnvironment::Generation() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_generation;
}

Error InprocEnvironment::Connect(std::unique_ptr<IApplication>* application) {
  application->reset();
  // The running test and the reading of the generation share one lock, so a new handle cannot
  // carry the number of a run that has already ended.
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_state.running) return Error(Fault::NotRunning);
  *application = std::make_unique<InprocApplication>(Ref{shared_from_this(), m_generation});
  return Error();
}

Error InprocEnvironment::ActiveSessionName(std::string* name) {
  std::lock_guard<std::mutex> lock(m_lock);
  name->clear();
  if (!m_state.running) return Error(Fault::NotRunning);
  if (!m_state.session) return Error(Fault::NoSession);
  *name = m_state.sessionName;
  return Error();
}

// Tested from the outside in, so the outermost missing part is the one reported: without a session
// the answer is NoSession, whatever the processor flag says.
Error InprocEnvironment::CheckActiveProcessor() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_state.running) return Error(Fault::NotRunning);
  if (!m_state.session) return Error(Fault::NoSession);
  if (!m_state.processor) return Error(Fault::NoProcessor);
  return Error();
}

Error InprocEnvironment::Evaluate(const std::string& expression, int32_t* value) {
  *value = 0;
  // Takes and releases m_lock itself, so it has to come before the block that locks below.
  if (Error e = CheckActiveProcessor()) return e;
  std::string symbol = ExpressionSymbol(expression);
  if (symbol.empty()) return Error(Fault::EvalFailed, "syntax error in expression \"" + expression + "\"");
  {
    std::lock_guard<std::mutex> lock(m_lock);
    bool undefined = std::find(m_state.undefinedSymbols.begin(), m_state.undefinedSymbols.end(), symbol) !=
                     m_state.undefinedSymbols.end();
    // A generated program holds the code generator's symbols of its own system only.
    const auto& program = m_state.programSymbols;
    // Only names with the generated prefix are looked up. If the program holds just
    // "Layout1_Gain1", then "&Layout1_Gain2.gain" is undefined, while "&Layout1.iSampleRate"
    // passes because its symbol is "Layout1", without the underscore.
    if (program && symbol.rfind(kGeneratedSymbolPrefix, 0) == 0 && !program->count(symbol)) undefined = true;
    if (undefined) return Error(Fault::EvalFailed, "identifier \"" + symbol + "\" is undefined");
  }
  // The target gets the full original text, not just the symbol. Its unsigned result is stored as
  // int32_t, so an address from 0x80000000 up appears negative and must be cast back by the
  // caller.
  std::optional<uint32_t> v = m_target->EvaluateExpression(expression);
  if (!v) return Error(Fault::EvalFailed, "cannot evaluate \"" + expression + "\"");
  *value = static_cast<int32_t>(*v);
  return Error();
}

Error InprocEnvironment::PluginNames(std::vector<std::string>* names) {
  std::lock_guard<std::mutex> lock(m_lock);
  names->clear();
  if (!m_state.running) return Error(Fault::NotRunning);
  if (m_state.plugin) names->push_back(kHxlManagerName);
  return Error();
}

// Takes no lock: the caller must already hold m_lock, as locking here would block on the caller's
// own lock.
Error InprocEnvironment::CheckPlugin(const std::string& plugin) {
  if (!m_state.running) return Error(Fault::NotRunning);
  if (!m_state.plugin || plugin != kHxlManagerName) return Error(Fault::NoPlugin);
  if (!m_state.target) return Error(Fault::NoTarget);
  return Error();
}

Error InprocEnvironment::AcquireTarget(const std::string& plugin) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (Error e = CheckPlugin(plugin)) return e;
  ++m_heldTargets;
  return Error();
}

Error InprocEnvironment::ReleaseTarget(const std::string& plugin) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (Error e = CheckPlugin(plugin)) return e;
  // Keeps the count from going below zero when there are more releases than acquisitions.
  if (m_heldTargets == 0) return Error(Fault::CallFailed, "target not held");
  --m_heldTargets;
  return Error();
}

Error InprocEnvironment::ChannelAddresses(const std::string& plugin, std::vector<uint32_t>* addresses) {
  addresses->clear();
  uint32_t channels;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (Error e = CheckPlugin(plugin)) return e;
    channels = m_state.channels;
  }
  // Channel 0 is the tuning channel; further channels (unused by the designer) follow its status word.
  uint32_t address = m_target->ChannelAddress();
  // Distance between channels: the message words plus one status word, in address steps. With
  // channelWords 64 and a WordStep of 4 it is 65 * 4 = 260, so channel 1 starts 260 after channel
  // 0.
  uint32_t span = (m_target->Config().channelWords + 1) * m_target->WordStep();
  // At most 16 addresses are listed, however many channels the state asks for.
  for (uint32_t i = 0; i < channels && i < 16; ++i) addresses->push_back(address + i * span);
  return Error();
}

static Error CheckRange(const zt::sim::SimTarget& target, uint32_t address, uint32_t count) {
  if (count > kMaxWordsPerCall) return Error(Fault::CallFailed, "word count too large");
  // Computed in 64 bits so the sum cannot wrap. Byte-addressed, 0xFFFFFFFC with count 1 ends
  // exactly at 2^32 and is allowed, since end is one past the last unit; count 2 goes beyond and
  // is refused.
  uint64_t end = uint64_t(address) + uint64_t(count) * (target.ByteAddressed() ? 4u : 1u);
  if (end > (uint64_t(1) << 32)) return Error(Fault::CallFailed, "address range outside target memory");
  return Error();
}

Error InprocEnvironment::ReadMemory(uint32_t address, uint32_t count, std::vector<uint32_t>* words) {
  words->clear();
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_state.running) return Error(Fault::NotRunning);
    if (m_state.failMemoryRead) return Error(Fault::CallFailed, "target memory read failed");
  }
  // Comes before the buffer is sized, so a huge count is refused without allocating for it.
  if (Error e = CheckRange(*m_target, address, count)) return e;
  words->assign(count, 0);
  // A count of zero succeeds with an empty result and never reaches the target.
  if (count && !m_target->ReadMemory(address, count, words->data())) {
    words->clear();
    return Error(Fault::CallFailed, "target memory read failed");
  }
  return Error();
}

std::vector<uint32_t> InprocEnvironment::WriteLog() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_writeLog;
}

void InprocEnvironment::ClearWriteLog() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_writeLog.clear();
}

Error InprocEnvironment::WriteMemory(uint32_t address, const uint32_t* words, uint32_t count) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_state.running) return Error(Fault::NotRunning);
    if (m_state.failMemoryWrite) return Error(Fault::CallFailed, "target memory write failed");
    // Drops the oldest entry once the log is full. Logging comes before the range check and the
    // write itself, so an attempt that fails there is recorded too, while one refused by the state
    // above is not.
    if (m_writeLog.size() == kWriteLogSize) m_writeLog.erase(m_writeLog.begin());
    m_writeLog.push_back(count);
  }
  if (Error e = CheckRange(*m_target, address, count)) return e;
  if (count && !m_target->WriteMemory(address, words, count))
    return Error(Fault::CallFailed, "target memory write failed");
  return Error();
}

}  // namespace zt::devenv
