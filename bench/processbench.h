// What the whole-process benchmarks share: the saved system of N sample mixers they open, and the end
// of the program they started.
#pragma once

#include <signal.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "bench/mixersystem.h"
#include "ztapp/automation/tests/programtest.h"

// The system of N mixers in a folder of its own under the installation's temporary folder, written
// once: the system file and its layout, saved as the program saves them. Empty when it could not be.
inline std::string BenchSystem(const zt::bustest::ProgramInstallation& install, int instances)
{
    static std::map<int, std::string> made;
    if (auto it = made.find(instances); it != made.end())
        return it->second;
    const std::string name = "Bench" + std::to_string(instances);
    return made[instances] = WriteMixerSystem(install.bin + "/Designer", install.koral,
                                              install.folder + "/systems/" + name, name, instances);
}

// Ends the program that serves the automation name and waits until its process is gone.
inline bool EndProgram()
{
    using zt::bustest::PrivateSessionBus;
    std::uint32_t pid = 0;
    try {
        pid = PrivateSessionBus::OwnerPid(kZtAutomationBusName);
    } catch (const sdbus::Error&) {
        return true;
    }
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!PrivateSessionBus::ProcessEnded(pid) || PrivateSessionBus::HasOwner(kZtAutomationBusName)) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The program of this build tree (or of the tree ZT_BIN_DIR names) on Qt's offscreen platform, installed
// in a folder of its own with a session bus of its own, on which it is registered for activation. Null,
// having said why on stderr, when the bus does not run or the program cannot be registered.
inline std::unique_ptr<zt::bustest::ProgramInstallation> InstallProgram(const char* bench)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!std::getenv("ZT_BIN_DIR"))
        ::setenv("ZT_BIN_DIR", ZT_BENCH_BIN_DIR, 1);
    auto install = std::make_unique<zt::bustest::ProgramInstallation>();
    if (!install->bus->Running() || !install->Register()) {
        std::fprintf(stderr, "%s: cannot start the bus or register the program\n", bench);
        return nullptr;
    }
    return install;
}

// The main of a whole-process benchmark: the program installed (`installation` points at it while the
// benchmarks run), the benchmarks, the program ended, then `report` prints what they gathered.
inline int RunWithInstallation(int argc, char** argv, const char* name,
                               zt::bustest::ProgramInstallation*& installation, const std::function<void()>& report)
{
    const auto install = InstallProgram(name);
    if (!install)
        return 1;
    installation = install.get();
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    EndProgram();
    report();
    installation = nullptr;
    return 0;
}
