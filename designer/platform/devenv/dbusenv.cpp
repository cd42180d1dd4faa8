// D-Bus client of the development environment. One session-bus connection per environment object,
// no event-loop thread: every call is a synchronous method call. Handles address the environment by
// the unique name it had when Connect ran, so a restarted environment makes old handles fail as
// NotRunning, as interface pointers into a finished server would. An environment that offers a direct
// connection (zt-sim does) is called over one of its own per Connect, without the bus daemon between
// the two ends; its end (the environment gone) fails the calls as NotRunning just the same.
#include "platform/devenv/dbusenv.h"

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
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

  // A failed call that shows the environment is gone, or a fresh look at the name, replaces the
  // cached answer at once.
  void NoteFailure(Fault fault) {
    if (fault == Fault::NotRunning) Note(false);
  }
  void Note(bool running) {
    m_running = running;
    m_checked = true;
    m_checkedAt = Clock::now();
  }

  std::shared_ptr<sdbus::IConnection> Connection() { return EnsureConnection() ? m_connection : nullptr; }

  // The connection a connected application's calls go over: a direct one to owner when it offers one,
  // else the session bus.
  std::shared_ptr<sdbus::IConnection> CallConnection(const std::string& owner) {
    auto bus = Connection();
    if (!bus) return nullptr;
    if (auto direct = OpenDirect(*bus, owner)) return direct;
    return bus;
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
  static std::shared_ptr<sdbus::IConnection> OpenDirect(sdbus::IConnection& bus, const std::string& owner) {
    std::string address;
    try {
      auto proxy = sdbus::createProxy(bus, owner, kObjectPath);
      proxy->callMethod("GetAddress").onInterface(kDirectInterface).withTimeout(kCallTimeout).storeResultsTo(address);
    } catch (const sdbus::Error&) {
      return nullptr;   // not offered (a real environment's bridge): the bus it is
    }
    // Only a local socket: the point of the road is to be quicker than the bus on the same machine.
    if (address.rfind("unix:", 0) != 0) return nullptr;
    try {
      return sdbus::createSessionBusConnectionWithAddress(address);
    } catch (const sdbus::Error&) {
      return nullptr;
    }
  }

  std::string m_busName;
  std::shared_ptr<sdbus::IConnection> m_connection;   // shared with the handles that use it
  std::unique_ptr<sdbus::IProxy> m_bus;
  bool m_checked = false;
  bool m_running = false;
  Clock::time_point m_checkedAt;
};

// One connected application: the link plus a proxy on the unique name found at Connect.
struct Peer {
  std::shared_ptr<Link> link;
  std::shared_ptr<sdbus::IConnection> bus;          // the session bus: the environment's signals
  std::shared_ptr<sdbus::IConnection> connection;   // the calls (the bus, or a direct connection); outlives the proxy
  std::unique_ptr<sdbus::IProxy> proxy;

  // Runs one call; sdbus errors become Error values, nothing escapes.
  template <typename F>
  Error Call(F&& f) {
    try {
      f(*proxy);
      return Error();
    } catch (const sdbus::Error& e) {
      Fault fault = FaultOf(e.getName());
      link->NoteFailure(fault);
      return Error(fault, fault == Fault::NotRunning ? std::string() : e.getMessage());
    } catch (const std::exception& e) {
      // A reply of the wrong shape (the environment answering another protocol).
      return Error(Fault::CallFailed, e.what());
    }
  }
};

class DBusTarget final : public ITarget {
 public:
  DBusTarget(std::shared_ptr<Peer> peer, std::string plugin) : m_peer(std::move(peer)), m_plugin(std::move(plugin)) {}
  const std::string& Plugin() const { return m_plugin; }

  Error GetChannelAddresses(std::vector<uint32_t>* addresses) override {
    addresses->clear();
    return m_peer->Call([&](sdbus::IProxy& p) {
      p.callMethod("GetChannelAddresses").onInterface(kInterface).withTimeout(kCallTimeout)
          .withArguments(m_plugin).storeResultsTo(*addresses);
    });
  }
  Error ReadMemory(uint32_t address, uint32_t count, std::vector<uint32_t>* words) override {
    words->clear();
    Error e = m_peer->Call([&](sdbus::IProxy& p) {
      p.callMethod("ReadMemory").onInterface(kInterface).withTimeout(kCallTimeout)
          .withArguments(address, count).storeResultsTo(*words);
    });
    if (e.ok() && words->size() != count) {
      words->clear();
      return Error(Fault::CallFailed, "memory read returned a wrong word count");
    }
    return e;
  }
  Error WriteMemory(uint32_t address, const uint32_t* words, uint32_t count) override {
    std::vector<uint32_t> data(words, words + count);
    return m_peer->Call([&](sdbus::IProxy& p) {
      p.callMethod("WriteMemory").onInterface(kInterface).withTimeout(kCallTimeout).withArguments(address, data);
    });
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
    Error e = m_peer->Call([&](sdbus::IProxy& p) {
      p.callMethod("GetTarget").onInterface(kInterface).withTimeout(kCallTimeout).withArguments(m_name);
    });
    if (e.ok()) *target = std::make_unique<DBusTarget>(m_peer, m_name);
    return e;
  }
  Error ReleaseTarget(ITarget*) override {
    return m_peer->Call([&](sdbus::IProxy& p) {
      p.callMethod("ReleaseTarget").onInterface(kInterface).withTimeout(kCallTimeout).withArguments(m_name);
    });
  }

 private:
  std::shared_ptr<Peer> m_peer;
  std::string m_name;
};

class DBusProcessor final : public IProcessor {
 public:
  explicit DBusProcessor(std::shared_ptr<Peer> peer) : m_peer(std::move(peer)) {}
  Error EvaluateExpression(const std::string& expression, int32_t* value) override {
    int32_t v = 0;
    Error e = m_peer->Call([&](sdbus::IProxy& p) {
      p.callMethod("Evaluate").onInterface(kInterface).withTimeout(kCallTimeout).withArguments(expression)
          .storeResultsTo(v);
    });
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
    return m_peer->Call([&](sdbus::IProxy& p) {
      p.callMethod("GetActiveSession").onInterface(kInterface).withTimeout(kCallTimeout).storeResultsTo(*name);
    });
  }
  Error GetActiveProcessor(std::unique_ptr<IProcessor>* processor) override {
    processor->reset();
    Error e = m_peer->Call([&](sdbus::IProxy& p) {
      p.callMethod("GetActiveProcessor").onInterface(kInterface).withTimeout(kCallTimeout);
    });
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
    Error e = m_peer->Call([&](sdbus::IProxy& p) {
      p.callMethod("GetActiveSession").onInterface(kInterface).withTimeout(kCallTimeout).storeResultsTo(name);
    });
    if (e.ok()) *session = std::make_unique<DBusSession>(m_peer);
    return e;
  }
  Error GetPluginNames(std::vector<std::string>* names) override {
    names->clear();
    return m_peer->Call([&](sdbus::IProxy& p) {
      p.callMethod("GetPluginNames").onInterface(kInterface).withTimeout(kCallTimeout).storeResultsTo(*names);
    });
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
    peer->bus = m_link->Connection();
    peer->connection = m_link->CallConnection(owner);
    if (!peer->bus || !peer->connection) return Error(Fault::NotRunning);
    try {
      peer->proxy = sdbus::createProxy(*peer->connection, owner, kObjectPath);
    } catch (const sdbus::Error& e) {
      return Error(Fault::CallFailed, e.getMessage());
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
