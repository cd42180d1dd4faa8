// The bridge's link to the program over a session bus of the test's own, against a stand-in program
// that answers slowly or ends in the middle of a call: a call waits for its answer as long as the
// program lives (beyond the bus library's own time limit, cut to 1 s here), and a program that ends
// without answering is found gone.
#include "invokezt/dbuslink.h"

#include "ztapp/automation/automationreg.h"
#include "ztapp/automation/tests/privatebus.h"

#include <gtest/gtest.h>

#include <sdbus-c++/sdbus-c++.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace zt::invokezt {
namespace {

using namespace std::chrono_literals;

// The stand-in, in a process of its own: GetLayoutCount answers 5 after 2.5 s; GetModuleCount ends the
// process without an answer.
pid_t StartStandIn()
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    try {
        auto connection = sdbus::createSessionBusConnection(kZtAutomationBusName);
        auto object = sdbus::createObject(*connection, kZtAutomationObjectPath);
        object->registerMethod("GetLayoutCount").onInterface(kZtAutomationInterface).implementedAs([] {
            std::this_thread::sleep_for(2500ms);
            return std::make_tuple(std::int32_t(0), std::int16_t(5));
        });
        object->registerMethod("GetModuleCount").onInterface(kZtAutomationInterface).implementedAs([] {
            ::_exit(0);
            return std::make_tuple(std::int32_t(0), std::int32_t(0));
        });
        object->finishRegistration();
        connection->enterEventLoop();
    } catch (...) {
    }
    ::_exit(1);
}

TEST(DbusLink, ACallWaitsAsLongAsTheProgramLivesAndFindsItGoneWhenItEnds)
{
    char pattern[] = "/tmp/zt-invokezt-link-XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    // The bus library gives up on an answer after this many seconds unless told otherwise.
    ::setenv("SYSTEMD_BUS_TIMEOUT", "1", 1);
    {
        zt::bustest::PrivateSessionBus bus(folder);
        ASSERT_TRUE(bus.Running());
        const pid_t standIn = StartStandIn();
        ASSERT_GT(standIn, 0);
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!zt::bustest::PrivateSessionBus::HasOwner(kZtAutomationBusName) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);

        // The premise: a call with the library's own limit gives up while the program still works.
        auto plain = sdbus::createProxy(sdbus::createSessionBusConnection(), kZtAutomationBusName,
                                        kZtAutomationObjectPath);
        std::string timedOut;
        try {
            plain->callMethod("GetLayoutCount").onInterface(kZtAutomationInterface);
        } catch (const sdbus::Error& e) {
            timedOut = e.getName();
        }
        // The library names its own give-up either way, by when it noticed the time was up: while
        // waiting (Timeout) or while reading what came in (NoReply).
        EXPECT_TRUE(timedOut == "org.freedesktop.DBus.Error.Timeout" || timedOut == "org.freedesktop.DBus.Error.NoReply")
            << timedOut;

        ConnectResult connected = CreateDbusConnector()->Connect();
        ASSERT_EQ(connected.status, ConnectResult::Status::Connected);
        const Reply slow = connected.link->Call(*FindCommand(16), {});
        EXPECT_EQ(slow.hr, S_OK);
        ASSERT_EQ(slow.outs.size(), 1u);
        EXPECT_EQ(std::get<std::int16_t>(slow.outs[0]), 5);

        EXPECT_THROW(connected.link->Call(*FindCommand(23), {}), LinkError);
        EXPECT_FALSE(connected.link->PeerPresent());
        int status = 0;
        EXPECT_EQ(::waitpid(standIn, &status, 0), standIn);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ::unsetenv("SYSTEMD_BUS_TIMEOUT");
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace zt::invokezt
