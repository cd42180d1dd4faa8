// The shell's tests in tuning mode: the program as in ShellTest, with zt-sim serving the development
// environment under a bus name of the test's own, to which the program's environment link is pointed.
#pragma once

#include <unistd.h>

#include <QProcess>

#include <cstdlib>
#include <string>

#include "ztapp/shell/tests/shelltestutil.h"

class TuningTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        busName = "org.zenthra.Test.Shell" + std::to_string(getpid());
        setenv("ZT_DEVENV_BUS_NAME", busName.c_str(), 1);
        sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sim.start(QString::fromStdString(bin + "/zt-sim"),
                  {"--bus-name", QString::fromStdString(busName), "--no-spi"});
        ASSERT_TRUE(sim.waitForStarted(5000));
        // It serves once its name is on the bus.
        ASSERT_TRUE(PumpUntil([&] {
            QProcess probe;
            // dbus-send comes with the bus itself (package dbus); busctl would need systemd.
            probe.start("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                      "org.freedesktop.DBus.GetNameOwner", QString::fromStdString("string:" + busName)});
            probe.waitForFinished(2000);
            return probe.exitCode() == 0;
        }, 10000));
    }
    void TearDown() override
    {
        ShellTest::TearDown();
        sim.terminate();
        sim.waitForFinished(5000);
        unsetenv("ZT_DEVENV_BUS_NAME");
    }
    std::string busName;
    QProcess sim;
};
