// The shell's tests in tuning mode: the program as in ShellTest, with zt-sim serving the development
// environment under a bus name of the test's own, to which the program's environment link is pointed.
#pragma once

#include <unistd.h>

#include <QProcess>

#include <cstdlib>
#include <string>

#include "ztapp/model/layout/inspectorhost.h"
#include "ztapp/model/layout/tests/inspectoreventsstub.h"
#include "ztapp/shell/tests/shelltestutil.h"

class TuningTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        busName = "org.zenthra.Test.Shell" + std::to_string(getpid());
        setenv("ZT_DEVENV_BUS_NAME", busName.c_str(), 1);
        ASSERT_TRUE(StartSimulator({}));
    }
    void TearDown() override
    {
        ShellTest::TearDown();
        g_pfnInspectorSinkFor = nullptr;
        StopSimulator();
        unsetenv("ZT_DEVENV_BUS_NAME");
    }
    // The custom inspectors installed as with the program; their calls to the program go unanswered.
    void InstallCustomInspectors()
    {
        std::filesystem::create_directory_symlink(bin + "/Designer/Inspectors", tmp + "/Designer/Inspectors");
        static InspectorEventsStub unanswered;
        g_pfnInspectorSinkFor = [](CZtBaseSymbol*) -> ICustomInspectorEvents* { return &unanswered; };
    }
    // Starts zt-sim on the test's bus name with these options besides (one already running is stopped
    // first); true once it serves.
    bool StartSimulator(const QStringList& options)
    {
        StopSimulator();
        sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sim.start(QString::fromStdString(bin + "/zt-sim"),
                  QStringList{"--bus-name", QString::fromStdString(busName), "--no-spi"} + options);
        if (!sim.waitForStarted(5000))
            return false;
        // It serves once its name is on the bus.
        return PumpUntil([&] {
            if (sim.state() != QProcess::Running)
                return true;
            QProcess probe;
            // dbus-send comes with the bus itself (package dbus); busctl would need systemd.
            probe.start("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                      "org.freedesktop.DBus.GetNameOwner", QString::fromStdString("string:" + busName)});
            probe.waitForFinished(2000);
            return probe.exitCode() == 0;
        }, 10000) && sim.state() == QProcess::Running;
    }
    void StopSimulator()
    {
        if (sim.state() == QProcess::NotRunning)
            return;
        sim.terminate();
        sim.waitForFinished(5000);
    }
    std::string busName;
    QProcess sim;
};
