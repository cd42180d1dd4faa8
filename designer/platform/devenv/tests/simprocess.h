// Starts zt-sim for a test on a bus name of its own and stops it again; also calls the
// simulator's control interface.
#pragma once

#include "platform/devenv/dbusenv.h"

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zt::devenv::testing {

inline std::string UniqueBusName() {
  static int serial = 0;
  return "org.zenthra.Test.P" + std::to_string(getpid()) + "_" + std::to_string(++serial);
}

class SimProcess {
 public:
  explicit SimProcess(std::vector<std::string> args, std::string busName = UniqueBusName())
      : m_busName(std::move(busName)) {
    const char* bin = std::getenv("ZT_BIN_DIR");
    std::string program = std::string(bin ? bin : ".") + "/zt-sim";
    // No SPI endpoint unless the test names its socket: parallel tests must not share one.
    bool spi = false;
    for (const auto& a : args) spi = spi || a == "--spi-socket";
    args.insert(args.begin(), {program, "--bus-name", m_busName});
    if (!spi) args.push_back("--no-spi");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
      // A process group of its own, whose parent (the test) is always in another: a group holding a
      // stopped (frozen) simulator that loses its last parent outside is hung up by the kernel, which
      // ends the simulator. The test's own group can lose that parent at any time (the shell or job
      // that started the run ends), so the simulator must not share it. Away from the test's group,
      // an interrupt of the test no longer reaches the simulator: the test's end does instead.
      setpgid(0, 0);
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, STDOUT_FILENO);
      execv(argv[0], argv.data());
      _exit(127);
    }
    if (m_pid > 0) setpgid(m_pid, m_pid);   // as the child does, whichever runs first
    // Ready once its name is owned.
    auto env = CreateDBusEnvironment(m_busName);
    for (int i = 0; i < 500 && Alive(); ++i) {
      std::unique_ptr<IApplication> app;
      if (env->Connect(&app).ok()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~SimProcess() {
    if (m_pid > 0 && Alive()) kill(m_pid, SIGTERM);
    Wait();
  }
  const std::string& BusName() const { return m_busName; }
  // The process, for a test that signals it (-1 once it has ended).
  pid_t Pid() const { return m_pid; }

  bool Alive() {
    if (m_pid <= 0) return false;
    int status = 0;
    pid_t r = waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) {
      m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      m_pid = -1;
      return false;
    }
    return r == 0;
  }
  // Sends a signal (SIGKILL: the environment dies without a word; SIGSTOP: it freezes).
  void Signal(int sig) {
    if (m_pid > 0) kill(m_pid, sig);
  }
  // Freezes the environment and returns once every thread of it has stopped: a stop signal only
  // takes effect when the process is next scheduled, and on a busy machine a frozen environment
  // would otherwise still answer a call or two. False when it ended instead.
  bool Freeze() {
    if (m_pid <= 0 || kill(m_pid, SIGSTOP) != 0) return false;
    for (;;) {
      int status = 0;
      const pid_t r = waitpid(m_pid, &status, WUNTRACED);
      if (r < 0 && errno == EINTR) continue;
      if (r == m_pid && WIFSTOPPED(status)) return true;
      if (r == m_pid) {
        m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        m_pid = -1;
      }
      return false;
    }
  }
  // Exit code once ended (-1 for a signal).
  int Wait() {
    if (m_pid > 0) {
      int status = 0;
      if (waitpid(m_pid, &status, 0) == m_pid) m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      m_pid = -1;
    }
    return m_exitCode;
  }

  // A call on the control interface; returns the D-Bus error name, empty on success.
  template <typename... Args>
  std::string Control(const std::string& method, const Args&... args) {
    try {
      EnsureProxy();
      m_proxy->callMethod(method).onInterface(kControlInterface).withArguments(args...);
      return {};
    } catch (const sdbus::Error& e) {
      m_lastError = e.getMessage();
      return e.getName();
    }
  }
  const std::string& LastError() const { return m_lastError; }

  // Target objects handed out and not released; -1 when the call failed.
  int HeldTargets() {
    int32_t n = -1;
    try {
      EnsureProxy();
      m_proxy->callMethod("GetHeldTargets").onInterface(kControlInterface).storeResultsTo(n);
    } catch (const sdbus::Error& e) {
      m_lastError = e.getMessage();
    }
    return n;
  }

  // Clients connected to the simulator directly (not through the bus daemon); -1 when the call failed.
  int DirectConnections() {
    uint32_t n = 0;
    try {
      EnsureProxy();
      m_proxy->callMethod("GetDirectConnections").onInterface(kControlInterface).storeResultsTo(n);
    } catch (const sdbus::Error& e) {
      m_lastError = e.getMessage();
      return -1;
    }
    return static_cast<int>(n);
  }

  // Word counts of the latest memory writes the environment served, oldest first.
  std::vector<uint32_t> WriteLog() {
    std::vector<uint32_t> r;
    try {
      EnsureProxy();
      m_proxy->callMethod("GetWriteLog").onInterface(kControlInterface).storeResultsTo(r);
    } catch (const sdbus::Error& e) {
      m_lastError = e.getMessage();
    }
    return r;
  }

  // Every request the simulated target has answered or swallowed, oldest first.
  std::vector<std::vector<uint32_t>> Requests() {
    std::vector<std::vector<uint32_t>> r;
    try {
      EnsureProxy();
      m_proxy->callMethod("GetRequests").onInterface(kControlInterface).storeResultsTo(r);
    } catch (const sdbus::Error& e) {
      m_lastError = e.getMessage();
    }
    return r;
  }

 private:
  void EnsureProxy() {
    if (m_proxy) return;
    if (!m_connection) m_connection = sdbus::createSessionBusConnection();
    m_proxy = sdbus::createProxy(*m_connection, m_busName, kObjectPath);
  }

  std::string m_busName;
  pid_t m_pid = -1;
  int m_exitCode = -1;
  std::unique_ptr<sdbus::IConnection> m_connection;
  std::unique_ptr<sdbus::IProxy> m_proxy;
  std::string m_lastError;
};

}  // namespace zt::devenv::testing
