// The direct road to zt-sim: the environment's object model served on private D-Bus connections, one
// per client, with no bus daemon between the two ends. A client learns the address on the session bus
// (interface org.zenthra.DevEnv.Direct, method GetAddress) and then calls the same methods on the
// same object path over its own connection: each call costs one hop each way instead of two.
//
// Only the object model is served here; the control interface and the plug-in signals stay on the
// session bus. Everything runs on the caller's thread, from its event loop (CollectPollFds, poll(2),
// Process): a connection is only read when poll found it readable or its own time-out is due, and is
// run one step per wake-up, as the bus library's own event-loop binding does, so that a call costs
// the server no reads or accepts that can only come back empty.
#pragma once

#include "platform/devenv/devenv.h"

#include <poll.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct sd_bus sd_bus;

namespace zt::devenv {
class InprocEnvironment;
}

namespace zt::simapp {

// The D-Bus error name zt-sim answers a failed call of the object model with, on either road.
const char* FaultErrorName(zt::devenv::Fault fault);

class DirectServer {
 public:
  // spinMicros: after a call, how long the server looks for the next one before it lets its thread sleep.
  DirectServer(zt::devenv::InprocEnvironment& env, unsigned spinMicros);
  ~DirectServer();
  DirectServer(const DirectServer&) = delete;
  DirectServer& operator=(const DirectServer&) = delete;

  // Listens on a fresh abstract Unix socket of its own; false with a reason.
  bool Listen(std::string* error);
  // The D-Bus address clients connect to ("unix:abstract=..."); empty before Listen.
  const std::string& Address() const { return m_address; }

  // Adds what this server waits for to a poll(2) set, and lowers *deadline (CLOCK_MONOTONIC
  // microseconds; UINT64_MAX for none) to the earliest time it must run anyway: to now while it looks
  // for the next call of an exchange without sleeping.
  void CollectPollFds(std::vector<pollfd>* fds, uint64_t* deadline);
  // After poll(2) answered the set CollectPollFds filled (now: CLOCK_MONOTONIC microseconds): accepts
  // the clients waiting at the socket and takes one step on every connection that is readable or due.
  // A connection whose client has gone (or that breaks) is closed; the others go on. Never throws.
  void Process(const std::vector<pollfd>& fds, uint64_t now);
  // Clients connected now.
  size_t ConnectionCount() const { return m_connections.size(); }

 private:
  struct BusDeleter {
    void operator()(sd_bus* bus) const;
  };
  using Connection = std::unique_ptr<sd_bus, BusDeleter>;
  struct Client {
    Connection bus;
    long pollIndex = -1;    // its entry in the last poll set; -1: not in it
    uint64_t due = UINT64_MAX;   // when it must run whatever poll says (its own time-outs, queued work)
  };

  void Accept();
  Connection Serve(int fd);

  zt::devenv::InprocEnvironment& m_env;
  uint64_t m_spinMicros = 0;
  uint64_t m_spinUntil = 0;   // CLOCK_MONOTONIC microseconds
  int m_listen = -1;
  std::string m_address;
  long m_listenIndex = -1;   // the socket's entry in the last poll set
  std::vector<Client> m_connections;
};

}  // namespace zt::simapp
