// zt-sim's direct road: private D-Bus connections served with sd-bus in server mode.
#include "sim/devenv/simdirect.h"

#include "platform/devenv/dbusenv.h"
#include "platform/devenv/inproc.h"

#include <systemd/sd-bus.h>
#include <systemd/sd-id128.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <ctime>

using zt::devenv::Error;
using zt::devenv::Fault;
using zt::devenv::InprocEnvironment;

namespace zt::simapp {

const char* FaultErrorName(Fault fault) {
  switch (fault) {
    case Fault::NoSession: return zt::devenv::kErrNoSession;
    case Fault::NoProcessor: return zt::devenv::kErrNoProcessor;
    case Fault::NoPlugin: return zt::devenv::kErrNoPlugin;
    case Fault::NoTarget: return zt::devenv::kErrNoTarget;
    case Fault::EvalFailed: return zt::devenv::kErrEvalFailed;
    // A "stopped" environment cannot answer; the nearest a live service can say is that the object is gone.
    case Fault::NotRunning: return "org.freedesktop.DBus.Error.UnknownObject";
    default: break;
  }
  return zt::devenv::kErrCallFailed;
}

namespace {

uint64_t MonotonicMicros() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

InprocEnvironment& Env(void* userdata) { return *static_cast<InprocEnvironment*>(userdata); }

int Fail(sd_bus_error* ret, const Error& e) {
  return sd_bus_error_set(ret, FaultErrorName(e.fault), e.description.c_str());
}

// Answers a call: its error, or a reply filled by append (which gives a negative errno on failure).
template <typename Append>
int Answer(sd_bus_message* call, sd_bus_error* ret, const Error& e, Append append) {
  if (e) return Fail(ret, e);
  sd_bus_message* reply = nullptr;
  int r = sd_bus_message_new_method_return(call, &reply);
  if (r >= 0) r = append(reply);
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

int NoResults(sd_bus_message*) { return 0; }

// What a client library says to the bus daemon when its connection starts, answered for the peer:
// Hello gives the connection its name, match rules cost nothing here (no signals go this way).
int OnHello(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "s", ":1.1"); }
int OnMatch(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }

int OnGetActiveSession(sd_bus_message* m, void* userdata, sd_bus_error* ret) {
  std::string name;
  const Error e = Env(userdata).ActiveSessionName(&name);
  return Answer(m, ret, e, [&](sd_bus_message* r) { return sd_bus_message_append(r, "s", name.c_str()); });
}

int OnGetActiveProcessor(sd_bus_message* m, void* userdata, sd_bus_error* ret) {
  return Answer(m, ret, Env(userdata).CheckActiveProcessor(), NoResults);
}

int OnEvaluate(sd_bus_message* m, void* userdata, sd_bus_error* ret) {
  const char* expression = nullptr;
  int r = sd_bus_message_read(m, "s", &expression);
  if (r < 0) return r;
  int32_t value = 0;
  const Error e = Env(userdata).Evaluate(expression, &value);
  return Answer(m, ret, e, [&](sd_bus_message* reply) { return sd_bus_message_append(reply, "i", value); });
}

int OnGetPluginNames(sd_bus_message* m, void* userdata, sd_bus_error* ret) {
  std::vector<std::string> names;
  const Error e = Env(userdata).PluginNames(&names);
  return Answer(m, ret, e, [&](sd_bus_message* reply) {
    std::vector<char*> list;
    for (auto& n : names) list.push_back(n.data());
    list.push_back(nullptr);
    return sd_bus_message_append_strv(reply, list.data());
  });
}

// The plug-in methods take the plug-in's name and nothing else.
template <Error (InprocEnvironment::*Op)(const std::string&)>
int OnPluginCall(sd_bus_message* m, void* userdata, sd_bus_error* ret) {
  const char* plugin = nullptr;
  int r = sd_bus_message_read(m, "s", &plugin);
  if (r < 0) return r;
  return Answer(m, ret, (Env(userdata).*Op)(plugin), NoResults);
}

int AppendWords(sd_bus_message* reply, const std::vector<uint32_t>& words) {
  return sd_bus_message_append_array(reply, 'u', words.data(), words.size() * sizeof(uint32_t));
}

int OnGetChannelAddresses(sd_bus_message* m, void* userdata, sd_bus_error* ret) {
  const char* plugin = nullptr;
  int r = sd_bus_message_read(m, "s", &plugin);
  if (r < 0) return r;
  std::vector<uint32_t> addresses;
  const Error e = Env(userdata).ChannelAddresses(plugin, &addresses);
  return Answer(m, ret, e, [&](sd_bus_message* reply) { return AppendWords(reply, addresses); });
}

int OnReadMemory(sd_bus_message* m, void* userdata, sd_bus_error* ret) {
  uint32_t address = 0, count = 0;
  int r = sd_bus_message_read(m, "uu", &address, &count);
  if (r < 0) return r;
  std::vector<uint32_t> words;
  const Error e = Env(userdata).ReadMemory(address, count, &words);
  return Answer(m, ret, e, [&](sd_bus_message* reply) { return AppendWords(reply, words); });
}

int OnWriteMemory(sd_bus_message* m, void* userdata, sd_bus_error* ret) {
  uint32_t address = 0;
  int r = sd_bus_message_read(m, "u", &address);
  if (r < 0) return r;
  const void* data = nullptr;
  size_t size = 0;
  r = sd_bus_message_read_array(m, 'u', &data, &size);
  if (r < 0) return r;
  std::vector<uint32_t> words(size / sizeof(uint32_t));
  if (size) std::memcpy(words.data(), data, words.size() * sizeof(uint32_t));
  const Error e = Env(userdata).WriteMemory(address, words.data(), static_cast<uint32_t>(words.size()));
  return Answer(m, ret, e, NoResults);
}

const sd_bus_vtable kPeerVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Hello", "", "s", OnHello, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AddMatch", "s", "", OnMatch, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("RemoveMatch", "s", "", OnMatch, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

const sd_bus_vtable kModelVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetActiveSession", "", "s", OnGetActiveSession, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetActiveProcessor", "", "", OnGetActiveProcessor, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Evaluate", "s", "i", OnEvaluate, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetPluginNames", "", "as", OnGetPluginNames, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetTarget", "s", "", OnPluginCall<&InprocEnvironment::AcquireTarget>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ReleaseTarget", "s", "", OnPluginCall<&InprocEnvironment::ReleaseTarget>,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetChannelAddresses", "s", "au", OnGetChannelAddresses, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ReadMemory", "uu", "au", OnReadMemory, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("WriteMemory", "uau", "", OnWriteMemory, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

}  // namespace

void DirectServer::BusDeleter::operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }

DirectServer::DirectServer(InprocEnvironment& env, unsigned spinMicros) : m_env(env), m_spinMicros(spinMicros) {}

DirectServer::~DirectServer() {
  m_connections.clear();
  if (m_listen >= 0) ::close(m_listen);
}

bool DirectServer::Listen(std::string* error) {
  // An abstract socket leaves no file behind; its name is unguessable, and only this user's processes
  // are served (checked on every connection).
  sd_id128_t id;
  int r = sd_id128_randomize(&id);
  if (r < 0) {
    *error = std::string("cannot make a socket name: ") + std::strerror(-r);
    return false;
  }
  char hex[SD_ID128_STRING_MAX];
  const std::string name = "zt-sim-" + std::to_string(::getpid()) + "-" + sd_id128_to_string(id, hex);
  m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::memcpy(sa.sun_path + 1, name.data(), name.size());   // sun_path[0] = 0: abstract
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&sa), length) < 0 || ::listen(m_listen, 16) < 0) {
    *error = std::string("cannot listen for direct connections: ") + std::strerror(errno);
    if (m_listen >= 0) ::close(m_listen);
    m_listen = -1;
    return false;
  }
  m_address = "unix:abstract=" + name;
  return true;
}

void DirectServer::CollectPollFds(std::vector<pollfd>* fds, uint64_t* deadline) {
  if (m_spinUntil != 0) {
    if (MonotonicMicros() < m_spinUntil)
      *deadline = 0;
    else
      m_spinUntil = 0;
  }
  m_listenIndex = -1;
  if (m_listen >= 0) {
    m_listenIndex = static_cast<long>(fds->size());
    fds->push_back({m_listen, POLLIN, 0});
  }
  for (auto& c : m_connections) {
    c.pollIndex = -1;
    c.due = UINT64_MAX;
    const int fd = sd_bus_get_fd(c.bus.get());
    const int events = sd_bus_get_events(c.bus.get());
    if (fd < 0 || events < 0) {
      c.due = 0;   // broken: Process closes it at once
      *deadline = 0;
      continue;
    }
    c.pollIndex = static_cast<long>(fds->size());
    fds->push_back({fd, static_cast<short>(events), 0});
    // Queued work (a second message already read, a closing connection) shows as a time-out of now.
    uint64_t until = UINT64_MAX;
    if (sd_bus_get_timeout(c.bus.get(), &until) > 0) {
      c.due = until;
      if (until < *deadline) *deadline = until;
    }
  }
}

DirectServer::Connection DirectServer::Serve(int fd) {
  sd_bus* raw = nullptr;
  if (sd_bus_new(&raw) < 0) {
    ::close(fd);
    return nullptr;
  }
  Connection bus(raw);
  sd_id128_t id;
  // The peer's identity was checked before: every call it makes is its own user's.
  if (sd_bus_set_fd(raw, fd, fd) < 0) {
    ::close(fd);
    return nullptr;
  }
  if (sd_id128_randomize(&id) < 0 || sd_bus_set_server(raw, 1, id) < 0 || sd_bus_set_trusted(raw, 1) < 0 ||
      sd_bus_add_object_vtable(raw, nullptr, "/org/freedesktop/DBus", "org.freedesktop.DBus", kPeerVtable,
                               nullptr) < 0 ||
      sd_bus_add_object_vtable(raw, nullptr, zt::devenv::kObjectPath, zt::devenv::kInterface, kModelVtable, &m_env) <
          0 ||
      sd_bus_start(raw) < 0)
    return nullptr;
  return bus;
}

void DirectServer::Accept() {
  for (;;) {
    const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;   // none waiting (or a client that gave up on the way)
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) < 0 || peer.uid != ::geteuid()) {
      ::close(fd);
      continue;
    }
    if (Connection c = Serve(fd)) m_connections.push_back({std::move(c), -1, 0});
  }
}

void DirectServer::Process(const std::vector<pollfd>& fds, uint64_t now) {
  auto ready = [&fds](long index) {
    return index >= 0 && static_cast<size_t>(index) < fds.size() && fds[static_cast<size_t>(index)].revents != 0;
  };
  for (auto it = m_connections.begin(); it != m_connections.end();) {
    int r = 0;
    // One step: a positive answer means more may be waiting, which the next poll set shows (the
    // socket stays readable, or the connection's time-out becomes now).
    if (ready(it->pollIndex) || it->due <= now) {
      r = sd_bus_process(it->bus.get(), nullptr);
      if (r > 0 && m_spinMicros) m_spinUntil = now + m_spinMicros;
    }
    // A client that has gone (or a connection that broke) is let go; the others go on.
    if (r < 0 || !sd_bus_is_open(it->bus.get()))
      it = m_connections.erase(it);
    else
      ++it;
  }
  // New clients last: the next poll set holds them.
  if (m_listen >= 0 && ready(m_listenIndex)) Accept();
}

}  // namespace zt::simapp
