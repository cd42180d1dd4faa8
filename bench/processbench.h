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

#include "bench/mixerchain.h"
#include "platform/services/fakes/fakes.h"
#include "ztapp/automation/tests/programtest.h"
#include "ztapp/definitions/xml/xmlmodule.h"
#include "ztapp/model/system/systemmgr.h"

// The system of N mixers in a folder of its own under the installation's temporary folder, written
// once: the system file and its layout, saved as the program saves them. Empty when it could not be.
inline std::string BenchSystem(const zt::bustest::ProgramInstallation& install, int instances)
{
    static std::map<int, std::string> made;
    if (auto it = made.find(instances); it != made.end())
        return it->second;
    const std::string designer = install.bin + "/Designer";
    const std::string name = "Bench" + std::to_string(instances);
    const std::string folder = install.folder + "/systems/" + name;
    std::filesystem::create_directories(folder);
    ScopedServices svc;
    CSystemMgr sys;
    g_pSystemMgr = &sys;
    CXMLData::mSetDesignerFolder(designer + "/");
    std::string path;
    if (sys.mParsePlatformFile(install.koral) == S_OK) {
        sys.mSetSystemName(name);
        sys.mSetSystemFolder(folder);
        sys.mSetLayoutName(name);
        const std::string mixer = designer + "/Modules/XML/QMX_Mixer.xml";
        CXMLModule def(false);
        def.mLoad(mixer);
        CZtModel model;
        model.mAttach(&svc.frame.document, nullptr);
        model.mInitLayout(&svc.frame.document, false);
        AddMixerChain(model, def, mixer, instances);
        model.mFitLayoutSize();
        if (sys.mSaveSystem(folder + "/" + name + CSystemMgr::kSystemExtension) == S_OK &&
            model.mStoreLayoutFile(folder + "/" + name + ".ztl"))
            path = folder + "/" + name + CSystemMgr::kSystemExtension;
    }
    g_pSystemMgr = nullptr;
    made[instances] = path;
    return path;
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
