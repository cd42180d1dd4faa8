// The bridge's link to the running program over the D-Bus session bus: the program is found by
// its well-known name (D-Bus activation starts it when nobody owns the name) and then addressed by
// the unique name it had, so calls after it has exited fail instead of reaching a new instance
// unnoticed.
#pragma once

#include "invokezt/serverlink.h"

#include <memory>
#include <string>

namespace zt::invokezt {

std::unique_ptr<IServerConnector> CreateDbusConnector();

}  // namespace zt::invokezt
