// The environment that is never running, and the process-wide choice of environment.
#include "platform/devenv/devenv.h"

#include <cstdlib>
#include <mutex>

#ifdef ZT_DEVENV_HAVE_DBUS
#include "platform/devenv/dbusenv.h"
#endif

namespace zt::devenv {

namespace {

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

std::shared_ptr<IEnvironment> CreateUnavailableEnvironment() { return std::make_shared<UnavailableEnvironment>(); }

void SetEnvironmentOverride(std::shared_ptr<IEnvironment> environment) {
  std::lock_guard<std::mutex> lock(g_overrideLock);
  g_override = std::move(environment);
}

std::shared_ptr<IEnvironment> CreateEnvironment() {
  {
    std::lock_guard<std::mutex> lock(g_overrideLock);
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
