// A screen on which windows are framed as a user sees them, for widget tests of what a window manager
// does to the program's windows: Xvfb on a free display with openbox on it (both installed by
// scripts/setup-deps), and the application on it through the xcb platform. Register it as a global test
// environment before the first test; it makes the application, and at the end deletes it before it
// stops the two programs.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

// The window manager has framed the window.
inline bool ZtIsFramed(const QWidget* w) { return w->isVisible() && w->frameGeometry() != w->geometry(); }

class ZtFramedScreen final : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Xvfb answers the display it took on a pipe once it serves it.
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        const std::string fd = std::to_string(fds[1]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const char* xvfb[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                              nullptr};
        pid_t pid = 0;
        const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(xvfb), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        m_xvfb = spawned == 0 ? pid : 0;
        ASSERT_EQ(spawned, 0) << "Xvfb cannot be started (" << std::strerror(spawned)
                              << "); scripts/setup-deps installs it";
        std::string display;
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        while (poll(&p, 1, 60000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
            display += c;
        close(fds[0]);
        ASSERT_FALSE(display.empty()) << "Xvfb did not start a display";
        setenv("DISPLAY", (":" + display).c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);

        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // Its own folders for what it keeps: managers on other screens run beside it.
        std::string home = (std::filesystem::temp_directory_path() / "zt-openbox-XXXXXX").string();
        ASSERT_NE(mkdtemp(home.data()), nullptr);
        m_home = home;
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "XDG_CACHE_HOME=", 15) != 0 && std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0)
                env.emplace_back(*e);
        env.push_back("XDG_CACHE_HOME=" + m_home);
        env.push_back("XDG_CONFIG_HOME=" + m_home);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const char* openbox[] = {"openbox", "--sm-disable", nullptr};
        const int wm = posix_spawnp(&pid, "openbox", &actions, nullptr, const_cast<char**>(openbox), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        m_openbox = wm == 0 ? pid : 0;
        ASSERT_EQ(wm, 0) << "openbox cannot be started (" << std::strerror(wm) << "); scripts/setup-deps installs it";
        // A window mapped before the window manager has taken the screen is never framed: the manager
        // names its check window on the root once it has.
        bool managing = false;
        for (int tries = 0; tries < 600 && !managing; ++tries) {
            if (tries)
                usleep(100000);
            managing = RootHasProperty("_NET_SUPPORTING_WM_CHECK");
        }
        ASSERT_TRUE(managing) << "openbox did not take the screen (xprop, from scripts/setup-deps, asks)";

        static int argc = 1;
        static char arg0[] = "zt_framed_test";
        static char* argv[] = {arg0, nullptr};
        ASSERT_EQ(qApp, nullptr);
        new QApplication(argc, argv);
        // The manager names its check window before it takes every window mapped: a window mapped in
        // between stays unframed. A window it frames says it has; one it missed is mapped again.
        QWidget probe;
        probe.resize(100, 100);
        bool framed = false;
        for (int tries = 0; tries < 12 && !framed; ++tries) {
            probe.hide();
            probe.show();
            framed = QTest::qWaitFor([&] { return ZtIsFramed(&probe); }, 5000);
        }
        ASSERT_TRUE(framed) << "openbox frames no window";
    }
    void TearDown() override
    {
        delete qApp;
        for (pid_t* pid : {&m_openbox, &m_xvfb}) {
            if (*pid <= 0)
                continue;
            kill(*pid, SIGTERM);
            waitpid(*pid, nullptr, 0);
            *pid = 0;
        }
        if (!m_home.empty())
            std::filesystem::remove_all(m_home);
    }

private:
    // Asks xprop whether the root window of the display has the property.
    static bool RootHasProperty(const char* name)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const char* args[] = {"xprop", "-root", name, nullptr};
        pid_t pid = 0;
        const int spawned = posix_spawnp(&pid, "xprop", &actions, nullptr, const_cast<char**>(args), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string out;
        char buf[256];
        for (ssize_t n; spawned == 0 && (n = read(fds[0], buf, sizeof buf)) > 0;)
            out.append(buf, static_cast<std::size_t>(n));
        close(fds[0]);
        if (spawned == 0)
            waitpid(pid, nullptr, 0);
        return out.find("window id") != std::string::npos;
    }

    pid_t m_xvfb = 0, m_openbox = 0;
    std::string m_home;
};

