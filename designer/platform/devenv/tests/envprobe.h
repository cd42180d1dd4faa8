// Walks an environment's object model the way the designer does and records where each road
// stops, so one table of expectations checks every implementation alike.
#pragma once

#include "platform/devenv/devenv.h"

#include <cstdio>
#include <ostream>

namespace zt::devenv::testing {

struct Probe {
  Fault connect = Fault::None;
  Fault session = Fault::None;     // application -> active session (and its name)
  Fault processor = Fault::None;   // session -> active processor
  Fault eval = Fault::None;        // processor -> "&Layout1.iSampleRate"
  Fault plugin = Fault::None;      // application -> "HxlManager"
  Fault target = Fault::None;      // plug-in -> target
  size_t channels = 0;             // target -> channel list
  bool operator==(const Probe&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Probe& p) {
  return os << "{connect " << FaultText(p.connect) << "; session " << FaultText(p.session) << "; processor "
            << FaultText(p.processor) << "; eval " << FaultText(p.eval) << "; plugin " << FaultText(p.plugin)
            << "; target " << FaultText(p.target) << "; channels " << p.channels << "}";
}

// A road that stops early leaves the later steps at None; a returned handle must be null exactly
// when the call failed.
inline Probe ProbeEnvironment(IEnvironment& env, std::string* sessionName = nullptr) {
  Probe p;
  std::unique_ptr<IApplication> app;
  p.connect = env.Connect(&app).fault;
  if ((p.connect == Fault::None) != (app != nullptr)) p.connect = Fault::CallFailed;
  if (!app) return p;

  std::unique_ptr<ISession> session;
  p.session = app->GetActiveSession(&session).fault;
  if (session) {
    std::string name;
    if (Error e = session->GetName(&name)) p.session = e.fault;
    if (sessionName) *sessionName = name;
    std::unique_ptr<IProcessor> processor;
    p.processor = session->GetActiveProcessor(&processor).fault;
    if (processor) {
      int32_t v = 0;
      p.eval = processor->EvaluateExpression("&Layout1.iSampleRate", &v).fault;
    }
  }
  std::unique_ptr<IPlugin> plugin;
  p.plugin = app->GetPlugin(kHxlManagerName, &plugin).fault;
  if (plugin) {
    std::unique_ptr<ITarget> target;
    p.target = plugin->GetTarget(&target).fault;
    if (target) {
      std::vector<uint32_t> channels;
      if (Error e = target->GetChannelAddresses(&channels)) p.target = e.fault;
      p.channels = channels.size();
      plugin->ReleaseTarget(target.get());
    }
  }
  return p;
}

struct StateCase {
  const char* preset;
  Probe expected;
};

// Every state the environment can be put in, and what the designer then meets.
inline const StateCase kStateCases[] = {
    {"good", {}},
    {"no-session", {.session = Fault::NoSession}},
    {"no-processor", {.processor = Fault::NoProcessor}},
    {"no-plugin", {.plugin = Fault::NoPlugin}},
    {"no-target", {.target = Fault::NoTarget}},
    {"no-channel", {.channels = 0}},
    {"read-fails", {}},
    {"write-fails", {}},
};

// The good cases have one channel.
inline Probe Expected(const StateCase& c) {
  Probe p = c.expected;
  if (std::string(c.preset) != "no-channel" && p.plugin == Fault::None && p.target == Fault::None) p.channels = 1;
  return p;
}

// A framed request as the tuning libraries build it: header (length << 16 | opcode), payload, checksum.
inline std::vector<uint32_t> Frame(uint32_t opcode, std::vector<uint32_t> payload,
                                   uint32_t (*checksum)(const uint32_t*, size_t)) {
  std::vector<uint32_t> w;
  w.push_back(((uint32_t(payload.size()) + 2) << 16) | opcode);
  w.insert(w.end(), payload.begin(), payload.end());
  w.push_back(0);
  w.back() = checksum(w.data(), w.size());
  return w;
}

}  // namespace zt::devenv::testing
