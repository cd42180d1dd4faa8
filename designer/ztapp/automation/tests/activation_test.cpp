// The server in a process of its own on a session bus of the test's own: registered by every start,
// started by activation when a client calls, ended when its last client leaves (or when none came)
// unless a user took control or started it, and no longer started once unregistered.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "ztapp/automation/automationreg.h"
#include "ztapp/automation/tests/privatebus.h"

namespace {

using namespace std::chrono_literals;
using zt::bustest::PrivateSessionBus;

const std::string kProgram = std::string(std::getenv("ZT_BIN_DIR") ? std::getenv("ZT_BIN_DIR") : ".") +
                             "/../tests/zt-automation-testserver";

class ActivationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zt-activation-XXXXXX";
        folder = mkdtemp(pattern);
        bus = std::make_unique<PrivateSessionBus>(folder);
        ASSERT_TRUE(bus->Running());
    }
    void TearDown() override
    {
        bus.reset();
        std::filesystem::remove_all(folder);
    }
    // Starts the server as a user (or a script) would, not through the bus.
    static pid_t Start(std::vector<std::string> args)
    {
        args.insert(args.begin(), kProgram);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        return posix_spawn(&pid, kProgram.c_str(), nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
    }
    // Waits for a process this test started to end; its exit status, or -1 when it did not end in time.
    static int Ended(pid_t pid, std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end)
                return -1;
            std::this_thread::sleep_for(10ms);
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    static bool WaitForOwner()
    {
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (!PrivateSessionBus::HasOwner(kZtAutomationBusName))
            if (std::chrono::steady_clock::now() > until)
                return false;
            else
                std::this_thread::sleep_for(10ms);
        return true;
    }
    static std::unique_ptr<sdbus::IProxy> Client()
    {
        return sdbus::createProxy(sdbus::createSessionBusConnection(), kZtAutomationBusName, kZtAutomationObjectPath);
    }
    static std::int32_t Call(sdbus::IProxy& client)
    {
        std::int32_t hr = 1;
        std::string text;
        client.callMethod("GetErrorDescription").onInterface(kZtAutomationInterface).withArguments(std::int32_t(0))
            .storeResultsTo(hr, text);
        return hr;
    }

    std::string folder;
    std::unique_ptr<PrivateSessionBus> bus;
};

TEST_F(ActivationTest, AClientStartsTheProgramWhichEndsWithItsLastClient)
{
    EXPECT_THROW(Call(*Client()), sdbus::Error);   // not registered: nothing to start

    // Started for a client that never calls: registered, and ended after the grace time.
    const pid_t lonely = Start({"--grace-ms", "200", "-Embedding"});
    ASSERT_GT(lonely, 0);
    EXPECT_EQ(Ended(lonely, 5s), 0);
    EXPECT_TRUE(std::filesystem::exists(ZtActivationFilePath()));

    auto first = Client();
    auto second = Client();
    EXPECT_EQ(Call(*first), 0);   // the bus starts the program for it
    EXPECT_EQ(Call(*second), 0);
    const std::uint32_t pid = PrivateSessionBus::OwnerPid(kZtAutomationBusName);
    first.reset();
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(PrivateSessionBus::HasOwner(kZtAutomationBusName));   // one client is left
    second.reset();
    EXPECT_TRUE(PrivateSessionBus::WaitUntilUnowned(kZtAutomationBusName, 5s));
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!PrivateSessionBus::ProcessEnded(pid) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(PrivateSessionBus::ProcessEnded(pid));

    // Once unregistered, a call starts nothing.
    const pid_t unregister = Start({"-Unregserver"});
    EXPECT_EQ(Ended(unregister, 5s), 0);
    EXPECT_FALSE(std::filesystem::exists(ZtActivationFilePath()));
    EXPECT_THROW(Call(*Client()), sdbus::Error);
}

TEST_F(ActivationTest, AUserInControlKeepsTheProgram)
{
    const pid_t byUser = Start({});
    ASSERT_TRUE(WaitForOwner());
    EXPECT_EQ(Call(*Client()), 0);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(Ended(byUser, 0ms), -1);   // the user started it: it stays
    ::kill(byUser, SIGTERM);
    Ended(byUser, 5s);
    ASSERT_TRUE(PrivateSessionBus::WaitUntilUnowned(kZtAutomationBusName, 5s));

    // Started by a client, then asked for its window: the user has it now, and it stays.
    {
        auto client = Client();
        EXPECT_EQ(Call(*client), 0);
        client->callMethod("Activate").onInterface("org.freedesktop.Application")
            .withArguments(std::map<std::string, sdbus::Variant>{});
    }
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(PrivateSessionBus::HasOwner(kZtAutomationBusName));
    ::kill(static_cast<pid_t>(PrivateSessionBus::OwnerPid(kZtAutomationBusName)), SIGTERM);
    EXPECT_TRUE(PrivateSessionBus::WaitUntilUnowned(kZtAutomationBusName, 5s));
}

}  // namespace
