// D-Bus client of the development environment. One session-bus connection per environment object,
// no event-loop thread: every call is a synchronous method call. Handles address the environment by
// the unique name it had when Connect ran, so a restarted environment makes old handles fail as
// NotRunning, as interface pointers into a finished server would. An environment that offers a direct
// connection (zt-sim does) is called over one of its own per Connect, without the bus daemon between
// the two ends (driven with sd-bus itself, which lets a call wait for its answer without sleeping at
// first); its end (the environment gone) fails the calls as NotRunning just the same.
#include "platform/devenv/dbusenv.h"

#include <sdbus-c++/sdbus-c++.h>
#include <systemd/sd-bus.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace zt::devenv {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kCallTimeout = std::chrono::seconds(5);
constexpr auto kRunningCacheTime = std::chrono::milliseconds(500);

bool IsLinkError(const std::string& name) {
  static const char* const kNames[] = {
      "org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner",
      "org.freedesktop.DBus.Error.NoReply",        "org.freedesktop.DBus.Error.Disconnected",
      "org.freedesktop.DBus.Error.TimedOut",       "org.freedesktop.DBus.Error.NoServer",
      "org.freedesktop.DBus.Error.UnknownObject",  "org.freedesktop.DBus.Error.NoConnection",
      // A direct connection whose other end has gone.
      "System.Error.ECONNRESET", "System.Error.ENOTCONN", "System.Error.EPIPE",
      // A call the environment never answered (it hangs, or is stopped): the link is as good as gone.
      "org.freedesktop.DBus.Error.Timeout"};
  for (const char* n : kNames)
    if (name == n) return true;
  return false;
}

Fault FaultOf(const std::string& name) {
  if (name == kErrNoSession) return Fault::NoSession;
  if (name == kErrNoProcessor) return Fault::NoProcessor;
  if (name == kErrNoPlugin) return Fault::NoPlugin;
  if (name == kErrNoTarget) return Fault::NoTarget;
  if (name == kErrEvalFailed) return Fault::EvalFailed;
  if (IsLinkError(name)) return Fault::NotRunning;
  return Fault::CallFailed;
}

// The bus connection and what the layer knows about the environment's presence.
class Link {
 public:
  explicit Link(std::string busName) : m_busName(std::move(busName)) {}

  bool IsRunning() {
    auto now = Clock::now();
    if (m_checked && now - m_checkedAt < kRunningCacheTime) return m_running;
    m_running = QueryOwner(nullptr);
    m_checked = true;
    m_checkedAt = now;
    return m_running;
  }

  // Unique name of the current owner of the well-known name; false when there is none.
  bool QueryOwner(std::string* owner) {
    if (!EnsureConnection()) return false;
    try {
      std::string unique;
      m_bus->callMethod("GetNameOwner").onInterface("org.freedesktop.DBus").withTimeout(kCallTimeout)
          .withArguments(m_busName).storeResultsTo(unique);
      if (owner) *owner = unique;
      return true;
    } catch (const sdbus::Error& e) {
      if (e.getName() == "org.freedesktop.DBus.Error.Disconnected") DropConnection();
      return false;
    }
  }

  // A failed call that shows the environment of owner gone, or a fresh look at the name, replaces the
  // cached answer at once. When another process owns the name by now (the environment was restarted),
  // the environment runs: only the caller's handles are of the old one, and it may connect again at once
  // instead of being told "not running" until the cache runs out. The bus daemon answers the look, also
  // while the environment itself is frozen.
  void NoteFailure(Fault fault, const std::string& owner) {
    if (fault != Fault::NotRunning) return;
    std::string now;
    Note(QueryOwner(&now) && now != owner);
  }
  void Note(bool running) {
    m_running = running;
    m_checked = true;
    m_checkedAt = Clock::now();
  }

  std::shared_ptr<sdbus::IConnection> Connection() { return EnsureConnection() ? m_connection : nullptr; }

  // The address of the direct connection owner offers; empty when it offers none.
  std::string DirectAddress(const std::string& owner) {
    auto bus = Connection();
    if (!bus) return {};
    std::string address;
    try {
      auto proxy = sdbus::createProxy(*bus, owner, kObjectPath);
      proxy->callMethod("GetAddress").onInterface(kDirectInterface).withTimeout(kCallTimeout).storeResultsTo(address);
    } catch (const sdbus::Error&) {
      return {};   // not offered (a real environment's bridge): the bus it is
    }
    // Only a local socket: the point of the road is to be quicker than the bus on the same machine.
    return address.rfind("unix:", 0) == 0 ? address : std::string();
  }

 private:
  bool EnsureConnection() {
    if (m_connection) return true;
    try {
      // Explicitly the session bus: the connection-less overloads would pick the system bus.
      m_connection = sdbus::createSessionBusConnection();
      m_bus = sdbus::createProxy(*m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus");
      return true;
    } catch (const sdbus::Error&) {
      DropConnection();
      return false;
    }
  }
  void DropConnection() {
    m_bus.reset();
    m_connection.reset();
  }
  std::string m_busName;
  std::shared_ptr<sdbus::IConnection> m_connection;   // shared with the handles that use it
  std::unique_ptr<sdbus::IProxy> m_bus;
  bool m_checked = false;
  bool m_running = false;
  Clock::time_point m_checkedAt;
};

// The object model's calls as the handles make them, over one road or the other.
class Calls {
 public:
  virtual ~Calls() = default;
  virtual Error GetActiveSession(std::string* name) = 0;
  virtual Error GetActiveProcessor() = 0;
  virtual Error Evaluate(const std::string& expression, int32_t* value) = 0;
  virtual Error GetPluginNames(std::vector<std::string>* names) = 0;
  virtual Error GetTarget(const std::string& plugin) = 0;
  virtual Error ReleaseTarget(const std::string& plugin) = 0;
  virtual Error GetChannelAddresses(const std::string& plugin, std::vector<uint32_t>* addresses) = 0;
  virtual Error ReadMemory(uint32_t address, uint32_t count, std::vector<uint32_t>* words) = 0;
  virtual Error WriteMemory(uint32_t address, const uint32_t* words, uint32_t count) = 0;
};

Error ErrorOf(const std::string& name, const std::string& message) {
  const Fault fault = FaultOf(name);
  return Error(fault, fault == Fault::NotRunning ? std::string() : message);
}

// The session bus road: a proxy on the environment's unique name.
class ProxyCalls final : public Calls {
 public:
  ProxyCalls(std::shared_ptr<sdbus::IConnection> connection, const std::string& owner)
      : m_connection(std::move(connection)), m_proxy(sdbus::createProxy(*m_connection, owner, kObjectPath)) {}

  Error GetActiveSession(std::string* name) override {
    return Call([&](sdbus::IProxy& p) {
      p.callMethod("GetActiveSession").onInterface(kInterface).withTimeout(kCallTimeout).storeResultsTo(*name);
    });
  }
  Error GetActiveProcessor() override {
    return Call([&](sdbus::IProxy& p) {
      p.callMethod("GetActiveProcessor").onInterface(kInterface).withTimeout(kCallTimeout);
    });
  }
  Error Evaluate(const std::string& expression, int32_t* value) override {
    return Call([&](sdbus::IProxy& p) {
      p.callMethod("Evaluate").onInterface(kInterface).withTimeout(kCallTimeout).withArguments(expression)
          .storeResultsTo(*value);
    });
  }
  Error GetPluginNames(std::vector<std::string>* names) override {
    return Call([&](sdbus::IProxy& p) {
      p.callMethod("GetPluginNames").onInterface(kInterface).withTimeout(kCallTimeout).storeResultsTo(*names);
    });
  }
  Error GetTarget(const std::string& plugin) override {
    return Call([&](sdbus::IProxy& p) {
      p.callMethod("GetTarget").onInterface(kInterface).withTimeout(kCallTimeout).withArguments(plugin);
    });
  }
  Error ReleaseTarget(const std::string& plugin) override {
    return Call([&](sdbus::IProxy& p) {
      p.callMethod("ReleaseTarget").onInterface(kInterface).withTimeout(kCallTimeout).withArguments(plugin);
    });
  }
  Error GetChannelAddresses(const std::string& plugin, std::vector<uint32_t>* addresses) override {
    return Call([&](sdbus::IProxy& p) {
      p.callMethod("GetChannelAddresses").onInterface(kInterface).withTimeout(kCallTimeout).withArguments(plugin)
          .storeResultsTo(*addresses);
    });
  }
  Error ReadMemory(uint32_t address, uint32_t count, std::vector<uint32_t>* words) override {
    return Call([&](sdbus::IProxy& p) {
      p.callMethod("ReadMemory").onInterface(kInterface).withTimeout(kCallTimeout).withArguments(address, count)
          .storeResultsTo(*words);
    });
  }
  Error WriteMemory(uint32_t address, const uint32_t* words, uint32_t count) override {
    std::vector<uint32_t> data(words, words + count);
    return Call([&](sdbus::IProxy& p) {
      p.callMethod("WriteMemory").onInterface(kInterface).withTimeout(kCallTimeout).withArguments(address, data);
    });
  }

 private:
  // Runs one call; sdbus errors become Error values, nothing escapes.
  template <typename F>
  Error Call(F&& f) {
    try {
      f(*m_proxy);
      return Error();
    } catch (const sdbus::Error& e) {
      return ErrorOf(e.getName(), e.getMessage());
    } catch (const std::exception& e) {
      // A reply of the wrong shape (the environment answering another protocol).
      return Error(Fault::CallFailed, e.what());
    }
  }

  std::shared_ptr<sdbus::IConnection> m_connection;   // outlives the proxy
  std::unique_ptr<sdbus::IProxy> m_proxy;
};

// The one argument of the plug-in calls: the plug-in's name.
struct PluginName {
  const std::string& plugin;
  int operator()(sd_bus_message* m) const { return sd_bus_message_append(m, "s", plugin.c_str()); }
};

// The direct road: a private connection of our own to the environment, driven with sd-bus itself.
// A call waits for its answer without sleeping for a short while first: the environment answers a
// memory call within microseconds, and being put to sleep and woken for it costs more than the call.
class DirectCalls final : public Calls {
 public:
  // Null when the address cannot be reached.
  static std::unique_ptr<DirectCalls> Open(const std::string& address) {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return nullptr;
    if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_start(bus) < 0) {
      sd_bus_unref(bus);
      return nullptr;
    }
    return std::unique_ptr<DirectCalls>(new DirectCalls(bus));
  }
  // Nothing is left to send (every call waited for its answer), and an environment that no longer reads
  // must not hold the caller here.
  ~DirectCalls() override { sd_bus_close_unref(m_bus); }

  Error GetActiveSession(std::string* name) override {
    return Call("GetActiveSession", NoArguments, [&](sd_bus_message* r) { return ReadString(r, name); });
  }
  Error GetActiveProcessor() override { return Call("GetActiveProcessor", NoArguments, NoResults); }
  Error Evaluate(const std::string& expression, int32_t* value) override {
    return Call(
        "Evaluate", [&](sd_bus_message* m) { return sd_bus_message_append(m, "s", expression.c_str()); },
        [&](sd_bus_message* r) { return sd_bus_message_read(r, "i", value); });
  }
  Error GetPluginNames(std::vector<std::string>* names) override {
    return Call("GetPluginNames", NoArguments, [&](sd_bus_message* r) {
      char** list = nullptr;
      const int n = sd_bus_message_read_strv(r, &list);
      for (char** item = list; item && *item; ++item) {
        names->emplace_back(*item);
        std::free(*item);
      }
      std::free(list);
      return n;
    });
  }
  Error GetTarget(const std::string& plugin) override { return Call("GetTarget", PluginName{plugin}, NoResults); }
  Error ReleaseTarget(const std::string& plugin) override { return Call("ReleaseTarget", PluginName{plugin}, NoResults); }
  Error GetChannelAddresses(const std::string& plugin, std::vector<uint32_t>* addresses) override {
    return Call("GetChannelAddresses", PluginName{plugin}, [&](sd_bus_message* r) { return ReadWords(r, addresses); });
  }
  Error ReadMemory(uint32_t address, uint32_t count, std::vector<uint32_t>* words) override {
    return Call(
        "ReadMemory", [&](sd_bus_message* m) { return sd_bus_message_append(m, "uu", address, count); },
        [&](sd_bus_message* r) { return ReadWords(r, words); });
  }
  Error WriteMemory(uint32_t address, const uint32_t* words, uint32_t count) override {
    return Call(
        "WriteMemory",
        [&](sd_bus_message* m) {
          int r = sd_bus_message_append(m, "u", address);
          if (r >= 0) r = sd_bus_message_append_array(m, 'u', words, std::size_t(count) * sizeof(uint32_t));
          return r;
        },
        NoResults);
  }

 private:
  explicit DirectCalls(sd_bus* bus) : m_bus(bus) {}

  static constexpr uint64_t kSpinMicros = 50;

  static int NoArguments(sd_bus_message*) { return 0; }
  static int NoResults(sd_bus_message*) { return 0; }
  static int ReadString(sd_bus_message* reply, std::string* out) {
    const char* text = nullptr;
    const int r = sd_bus_message_read(reply, "s", &text);
    if (r > 0 && text) *out = text;
    return r;
  }
  static int ReadWords(sd_bus_message* reply, std::vector<uint32_t>* out) {
    const void* data = nullptr;
    std::size_t size = 0;
    const int r = sd_bus_message_read_array(reply, 'u', &data, &size);
    if (r >= 0 && size) {
      const auto* begin = static_cast<const uint32_t*>(data);
      out->assign(begin, begin + size / sizeof(uint32_t));
    }
    return r;
  }
  static uint64_t NowMicros() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count());
  }

  // A failure of our own end (the connection broke, the peer went away) rather than an answer.
  static Error LocalFailure(int r) {
    switch (-r) {
      case ECONNRESET: case ENOTCONN: case EPIPE: case ECONNREFUSED: case ESHUTDOWN: case ETIMEDOUT:
        return Error(Fault::NotRunning);
      default: break;
    }
    return Error(Fault::CallFailed, std::string("development environment call failed: ") + std::strerror(-r));
  }

  struct Pending {
    sd_bus_message* reply = nullptr;
    static int OnReply(sd_bus_message* m, void* userdata, sd_bus_error*) {
      static_cast<Pending*>(userdata)->reply = sd_bus_message_ref(m);
      return 0;
    }
  };

  // Sends the call and runs the connection until its answer (or the error sd-bus makes of a time-out or
  // a lost connection) is in.
  template <typename Append, typename Read>
  Error Call(const char* method, Append&& append, Read&& read) {
    sd_bus_message* call = nullptr;
    int r = sd_bus_message_new_method_call(m_bus, &call, nullptr, kObjectPath, kInterface, method);
    if (r >= 0) r = append(call);
    Pending pending;
    sd_bus_slot* slot = nullptr;
    if (r >= 0)
      r = sd_bus_call_async(m_bus, &slot, call, &Pending::OnReply, &pending,
                            std::chrono::duration_cast<std::chrono::microseconds>(kCallTimeout).count());
    sd_bus_message_unref(call);
    if (r >= 0) r = Wait(pending);
    sd_bus_slot_unref(slot);
    if (r < 0) {
      sd_bus_message_unref(pending.reply);
      return LocalFailure(r);
    }
    Error result;
    if (sd_bus_message_is_method_error(pending.reply, nullptr)) {
      const sd_bus_error* e = sd_bus_message_get_error(pending.reply);
      result = ErrorOf(e && e->name ? e->name : "", e && e->message ? e->message : "");
    } else if (read(pending.reply) < 0) {
      // A reply of the wrong shape (the environment answering another protocol).
      result = Error(Fault::CallFailed, "the development environment's answer has the wrong shape");
    }
    sd_bus_message_unref(pending.reply);
    return result;
  }

  int Wait(const Pending& pending) {
    const uint64_t spinUntil = NowMicros() + kSpinMicros;
    while (!pending.reply) {
      int r = sd_bus_process(m_bus, nullptr);
      if (r < 0) return r;
      if (r > 0 || pending.reply || NowMicros() < spinUntil) continue;
      // The call's own time-out is among what the wait honours.
      r = sd_bus_wait(m_bus, UINT64_MAX);
      if (r < 0 && r != -EINTR) return r;
    }
    return 0;
  }

  sd_bus* m_bus;
};

// One connected application: the link, the session bus for the environment's signals, and the road
// its calls take.
struct Peer {
  std::shared_ptr<Link> link;
  std::shared_ptr<sdbus::IConnection> bus;   // the session bus: the environment's signals
  std::unique_ptr<Calls> calls;
  std::string owner;                         // the unique bus name of the environment connected to

  // A failed call that shows the environment gone tells the link at once.
  Error Note(Error e) {
    link->NoteFailure(e.fault, owner);
    return e;
  }
};

class DBusTarget final : public ITarget {
 public:
  DBusTarget(std::shared_ptr<Peer> peer, std::string plugin) : m_peer(std::move(peer)), m_plugin(std::move(plugin)) {}
  const std::string& Plugin() const { return m_plugin; }

  Error GetChannelAddresses(std::vector<uint32_t>* addresses) override {
    addresses->clear();
    return m_peer->Note(m_peer->calls->GetChannelAddresses(m_plugin, addresses));
  }
  Error ReadMemory(uint32_t address, uint32_t count, std::vector<uint32_t>* words) override {
    words->clear();
    Error e = m_peer->Note(m_peer->calls->ReadMemory(address, count, words));
    if (e.ok() && words->size() != count) {
      words->clear();
      return Error(Fault::CallFailed, "memory read returned a wrong word count");
    }
    return e;
  }
  Error WriteMemory(uint32_t address, const uint32_t* words, uint32_t count) override {
    return m_peer->Note(m_peer->calls->WriteMemory(address, words, count));
  }

 private:
  std::shared_ptr<Peer> m_peer;
  std::string m_plugin;
};

class DBusPlugin final : public IPlugin {
 public:
  DBusPlugin(std::shared_ptr<Peer> peer, std::string name) : m_peer(std::move(peer)), m_name(std::move(name)) {}
  std::string Name() const override { return m_name; }
  Error GetTarget(std::unique_ptr<ITarget>* target) override {
    target->reset();
    Error e = m_peer->Note(m_peer->calls->GetTarget(m_name));
    if (e.ok()) *target = std::make_unique<DBusTarget>(m_peer, m_name);
    return e;
  }
  Error ReleaseTarget(ITarget*) override { return m_peer->Note(m_peer->calls->ReleaseTarget(m_name)); }

 private:
  std::shared_ptr<Peer> m_peer;
  std::string m_name;
};

class DBusProcessor final : public IProcessor {
 public:
  explicit DBusProcessor(std::shared_ptr<Peer> peer) : m_peer(std::move(peer)) {}
  Error EvaluateExpression(const std::string& expression, int32_t* value) override {
    int32_t v = 0;
    Error e = m_peer->Note(m_peer->calls->Evaluate(expression, &v));
    *value = e.ok() ? v : 0;
    return e;
  }

 private:
  std::shared_ptr<Peer> m_peer;
};

class DBusSession final : public ISession {
 public:
  explicit DBusSession(std::shared_ptr<Peer> peer) : m_peer(std::move(peer)) {}
  Error GetName(std::string* name) override {
    name->clear();
    return m_peer->Note(m_peer->calls->GetActiveSession(name));
  }
  Error GetActiveProcessor(std::unique_ptr<IProcessor>* processor) override {
    processor->reset();
    Error e = m_peer->Note(m_peer->calls->GetActiveProcessor());
    if (e.ok()) *processor = std::make_unique<DBusProcessor>(m_peer);
    return e;
  }

 private:
  std::shared_ptr<Peer> m_peer;
};

class DBusApplication final : public IApplication {
 public:
  explicit DBusApplication(std::shared_ptr<Peer> peer) : m_peer(std::move(peer)) {}
  Error GetActiveSession(std::unique_ptr<ISession>* session) override {
    session->reset();
    std::string name;
    Error e = m_peer->Note(m_peer->calls->GetActiveSession(&name));
    if (e.ok()) *session = std::make_unique<DBusSession>(m_peer);
    return e;
  }
  Error GetPluginNames(std::vector<std::string>* names) override {
    names->clear();
    return m_peer->Note(m_peer->calls->GetPluginNames(names));
  }
  Error GetPlugin(const std::string& name, std::unique_ptr<IPlugin>* plugin) override {
    plugin->reset();
    std::vector<std::string> names;
    if (Error e = GetPluginNames(&names)) return e;
    for (const auto& n : names)
      if (n == name) {
        *plugin = std::make_unique<DBusPlugin>(m_peer, name);
        return Error();
      }
    return Error(Fault::NoPlugin);
  }
  // The environment's PluginOpened and PluginClosed signals, on a proxy of their own; they wait in the
  // connection until PumpEvents dispatches them.
  Error AdvisePluginEvents(IPluginEvents* sink) override {
    m_events.reset();
    m_sink = sink;
    if (!sink) return Error();
    try {
      m_events = sdbus::createProxy(*m_peer->bus, m_owner, kObjectPath);
      m_events->uponSignal(kPluginOpenedSignal).onInterface(kInterface).call([this](const std::string& name) {
        ++m_delivered;
        if (m_sink) m_sink->OnPluginOpened(name);
      });
      m_events->uponSignal(kPluginClosedSignal).onInterface(kInterface).call([this](const std::string& name) {
        ++m_delivered;
        if (m_sink) m_sink->OnPluginClosed(name);
      });
      m_events->finishRegistration();
    } catch (const sdbus::Error& e) {
      m_events.reset();
      m_sink = nullptr;
      Fault fault = FaultOf(e.getName());
      return Error(fault, e.getMessage());
    }
    return Error();
  }
  int PumpEvents() override {
    const int before = m_delivered;
    try {
      for (int n = 0; m_events && n < 1000 && m_peer->bus->processPendingRequest(); ++n) {
      }
    } catch (const sdbus::Error&) {
    }
    return m_delivered - before;
  }
  void SetOwner(std::string owner) { m_owner = std::move(owner); }

 private:
  std::shared_ptr<Peer> m_peer;
  std::string m_owner;
  IPluginEvents* m_sink = nullptr;
  int m_delivered = 0;
  std::unique_ptr<sdbus::IProxy> m_events;
};

class DBusEnvironment final : public IEnvironment {
 public:
  explicit DBusEnvironment(const std::string& busName) : m_link(std::make_shared<Link>(busName)) {}
  bool IsRunning() override { return m_link->IsRunning(); }
  Error Connect(std::unique_ptr<IApplication>* application) override {
    application->reset();
    std::string owner;
    bool running = m_link->QueryOwner(&owner);
    m_link->Note(running);
    if (!running) return Error(Fault::NotRunning);
    auto peer = std::make_shared<Peer>();
    peer->link = m_link;
    peer->owner = owner;
    peer->bus = m_link->Connection();
    if (!peer->bus) return Error(Fault::NotRunning);
    const std::string address = m_link->DirectAddress(owner);
    if (!address.empty()) peer->calls = DirectCalls::Open(address);
    if (!peer->calls) {
      try {
        peer->calls = std::make_unique<ProxyCalls>(peer->bus, owner);
      } catch (const sdbus::Error& e) {
        return Error(Fault::CallFailed, e.getMessage());
      }
    }
    auto app = std::make_unique<DBusApplication>(std::move(peer));
    app->SetOwner(owner);
    *application = std::move(app);
    return Error();
  }

 private:
  std::shared_ptr<Link> m_link;
};

}  // namespace

std::shared_ptr<IEnvironment> CreateDBusEnvironment(const std::string& busName) {
  return std::make_shared<DBusEnvironment>(busName);
}

}  // namespace zt::devenv
