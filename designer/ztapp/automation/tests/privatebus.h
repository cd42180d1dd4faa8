// A session bus of a test's own: a dbus-daemon started with the test's data folder, so that it finds
// the activation files written there and starts programs through activation as the user's bus would.
// The test's own connections and everything the daemon starts use it for as long as it exists.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sdbus-c++/sdbus-c++.h>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace zt::bustest {

class PrivateSessionBus {
public:
    // Every variable is set for this process (and so for the daemon and what it starts) until the
    // bus goes.
    explicit PrivateSessionBus(const std::string& folder)
    {
        for (const char* sub : {"data/dbus-1/services", "config", "home", "run"})
            std::filesystem::create_directories(folder + "/" + sub);
        std::filesystem::permissions(folder + "/run", std::filesystem::perms::owner_all);
        Set("XDG_DATA_HOME", folder + "/data");
        Set("XDG_CONFIG_HOME", folder + "/config");
        Set("XDG_RUNTIME_DIR", folder + "/run");
        Set("HOME", folder + "/home");
        int out[2];
        if (::pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<char*> argv = {const_cast<char*>("dbus-daemon"), const_cast<char*>("--session"),
                                   const_cast<char*>("--nofork"), const_cast<char*>("--print-address=1"), nullptr};
        if (posix_spawnp(&m_daemon, "dbus-daemon", &actions, nullptr, argv.data(), environ) != 0)
            m_daemon = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        std::string line;
        char c;
        while (m_daemon > 0 && ::read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(out[0]);
        if (!line.empty())
            Set("DBUS_SESSION_BUS_ADDRESS", line);
        m_address = line;
    }
    ~PrivateSessionBus()
    {
        if (m_daemon > 0) {
            ::kill(m_daemon, SIGTERM);
            ::waitpid(m_daemon, nullptr, 0);
        }
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
            it->had ? ::setenv(it->name.c_str(), it->value.c_str(), 1) : ::unsetenv(it->name.c_str());
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool Running() const { return !m_address.empty(); }

    // Whether a connection owns the name now.
    static bool HasOwner(const std::string& name)
    {
        bool owned = false;
        auto bus = sdbus::createProxy(sdbus::createSessionBusConnection(), "org.freedesktop.DBus", "/org/freedesktop/DBus");
        bus->callMethod("NameHasOwner").onInterface("org.freedesktop.DBus").withArguments(name).storeResultsTo(owned);
        return owned;
    }
    static std::uint32_t OwnerPid(const std::string& name)
    {
        std::uint32_t pid = 0;
        auto bus = sdbus::createProxy(sdbus::createSessionBusConnection(), "org.freedesktop.DBus", "/org/freedesktop/DBus");
        bus->callMethod("GetConnectionUnixProcessID").onInterface("org.freedesktop.DBus").withArguments(name)
            .storeResultsTo(pid);
        return pid;
    }
    // Waits up to the time given for the name to lose its owner.
    static bool WaitUntilUnowned(const std::string& name, std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (HasOwner(name)) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    // A process that has ended (gone, or a zombie waiting for the daemon).
    static bool ProcessEnded(std::uint32_t pid)
    {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        std::getline(stat, text);
        const std::size_t close = text.rfind(')');
        return text.empty() || (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z');
    }

private:
    struct Saved {
        std::string name, value;
        bool had;
    };
    void Set(const char* name, const std::string& value)
    {
        const char* old = std::getenv(name);
        m_saved.push_back({name, old ? old : "", old != nullptr});
        ::setenv(name, value.c_str(), 1);
    }
    pid_t m_daemon = -1;
    std::string m_address;
    std::vector<Saved> m_saved;
};

}  // namespace zt::bustest
