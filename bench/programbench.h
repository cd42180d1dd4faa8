// What the benchmarks of the whole program set up first: the program of their build tree (or of the
// tree ZT_BIN_DIR names) on Qt's offscreen platform, installed in a folder of its own with a session
// bus of its own, on which it is registered for activation.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "ztapp/automation/tests/programtest.h"

// Null, having said why on stderr, when the bus does not run or the program cannot be registered.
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
