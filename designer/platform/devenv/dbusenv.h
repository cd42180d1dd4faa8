// The D-Bus client of the development environment: talks to the program that owns busName on the
// session bus (the simulator zt-sim, or a real environment's bridge serving the same interface).
#pragma once

#include "platform/devenv/devenv.h"

namespace zt::devenv {

// Never fails: a missing bus or service shows as IsRunning() == false and NotRunning from calls.
std::shared_ptr<IEnvironment> CreateDBusEnvironment(const std::string& busName = kDefaultBusName);

// Object path and interface names shared by the client and the simulator.
inline constexpr const char* kObjectPath = "/org/zenthra/DevEnv";
inline constexpr const char* kInterface = "org.zenthra.DevEnv";
inline constexpr const char* kControlInterface = "org.zenthra.DevEnv.Control";
// Offered by an environment that also serves the object model on private connections: its method
// GetAddress answers the D-Bus address ("unix:...") a client connects to directly, without the bus
// daemon between them. An environment without it is reached over the session bus.
inline constexpr const char* kDirectInterface = "org.zenthra.DevEnv.Direct";
// Signals of the object model: a plug-in opened or closed (its name as the one argument).
inline constexpr const char* kPluginOpenedSignal = "PluginOpened";
inline constexpr const char* kPluginClosedSignal = "PluginClosed";
// D-Bus error names, one per fault the environment can report.
inline constexpr const char* kErrNoSession = "org.zenthra.DevEnv.Error.NoSession";
inline constexpr const char* kErrNoProcessor = "org.zenthra.DevEnv.Error.NoProcessor";
inline constexpr const char* kErrNoPlugin = "org.zenthra.DevEnv.Error.NoPlugin";
inline constexpr const char* kErrNoTarget = "org.zenthra.DevEnv.Error.NoTarget";
inline constexpr const char* kErrEvalFailed = "org.zenthra.DevEnv.Error.EvaluationFailed";
inline constexpr const char* kErrCallFailed = "org.zenthra.DevEnv.Error.CallFailed";

}  // namespace zt::devenv
