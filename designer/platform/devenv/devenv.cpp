// The environment that is never running, and the process-wide choice of environment.
#include "platform/devenv/devenv.h"

#include <cstdlib>
#include <mutex>

#ifdef ZT_DEVENV_HAVE_DBUS
#include "platform/devenv/dbusenv.h"
#endif

namespace zt::devenv {

namespace {

// Supplies the process with its environment object. CreateEnvironment returns the override when
// SetEnvironmentOverride has set one. Otherwise it builds a D-Bus client, or, in a build without
// D-Bus, this class, whose Connect nulls the output and reports NotRunning. The override is shared
// by all threads, so it is read and written only under g_overrideLock.
class UnavailableEnvironment final : public IEnvironment {
 public:
  bool IsRunning() override { return false; }
  Error Connect(std::unique_ptr<IApplication>* application) override {
    application->reset();
    return Error(Fault::NotRunning);
  }
};

std::mutex g_overrideLock;
std::shared_ptr<IEnvironment> g_override;

}  // namespace

// At least two elements are needed: "org.zenthra.DevEnv" has three and passes, "DevEnv" has one
// and fails.
bool IsValidBusName(const std::string& name) {
  if (name.empty() || name.size() > 255 || name[0] == '.' || name[0] == ':') return false;
  int elements = 0;
  size_t start = 0;
  // The <= lets a trailing dot be seen: for "a." the second round starts at 2, the size, and finds
  // an empty element.
  while (start <= name.size()) {
    size_t dot = name.find('.', start);
    if (dot == std::string::npos) dot = name.size();
    if (dot == start) return false;   // empty element
    if (name[start] >= '0' && name[start] <= '9') return false;
    for (size_t i = start; i < dot; ++i) {
      char c = name[i];
      bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
      if (!ok) return false;
    }
    ++elements;
    start = dot + 1;
  }
  return elements >= 2;
}

std::shared_ptr<IEnvironment> CreateUnavailableEnvironment() { return std::make_shared<UnavailableEnvironment>(); }

void SetEnvironmentOverride(std::shared_ptr<IEnvironment> environment) {
  std::lock_guard<std::mutex> lock(g_overrideLock);
  g_override = std::move(environment);
}

std::shared_ptr<IEnvironment> CreateEnvironment() {
  {
    std::lock_guard<std::mutex> lock(g_overrideLock);
    // Every caller gets the same overriding object, not a copy.
    if (g_override) return g_override;
  }
#ifdef ZT_DEVENV_HAVE_DBUS
  // The bus name only selects which service to talk to; a malformed one falls back to the default.
  const char* name = std::getenv("ZT_DEVENV_BUS_NAME");
  if (name && IsValidBusName(name)) return CreateDBusEnvironment(name);
  return CreateDBusEnvironment(kDefaultBusName);
#else
  return CreateUnavailableEnvironment();
#endif
}

}  // namespace zt::devenv
