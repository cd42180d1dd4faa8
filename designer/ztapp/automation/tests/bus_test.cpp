// The automation object on the session bus, served from a Qt event loop as the program serves it, with
// clients on threads of their own: the object's introspection is the installed file's, every answer
// starts with the HRESULT, wrong argument types are refused by the bus layer, a call that an exception
// ends answers its code and says why, clients are counted until they leave, and a client that leaves
// before its answer is sent harms nothing.
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <chrono>
#include <functional>
#include <future>
#include <new>
#include <sdbus-c++/sdbus-c++.h>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "platform/services/automationctx.h"
#include "ztapp/automation/automationbus.h"
#include "ztapp/automation/automationhost.h"
#include "ztapp/automation/automationpump.h"
#include "ztapp/automation/ztautomation.h"
#include "ztapp/automation/tests/introspection.h"
#include "ztapp/automation/tests/privatebus.h"

namespace {

using namespace std::chrono_literals;

// The frame's side of the object: nothing to do, except a fault a test puts into its count of open
// message groups.
class FaultyHost : public IAutomationHost {
public:
    HRESULT mNewSystem() override { return E_FAIL; }
    HRESULT mOpenSystem(const std::string&) override { return E_FAIL; }
    int mGenerateCode() override { return 0; }
    HRESULT mChangePlatform(const std::string&) override { return E_FAIL; }
    void mEnterTuningMode() override {}
    HRESULT mAddModuleToLayout(int, const std::string&, int, int, std::string*) override { return E_FAIL; }
    HRESULT mRemoveModuleFromLayout(int, int) override { return E_FAIL; }
    void mAfterSystemClosed() override {}
    bool mGetModulePaletteTrees(ZtModuleTreeItem*, ZtModuleTreeItem*) override { return false; }
    bool mIsTuningLinkOpen() override { return false; }
    CZTTuningInterface* mGetTuningInterface() override { return nullptr; }
    int mGetAtomicSectionCount() override
    {
        if (fault)
            fault();
        return 0;
    }

    std::function<void()> fault;
};

class BusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        names.busName = "org.zenthra.Test.Automation" + std::to_string(::getpid());
        bus = std::make_unique<CZtAutomationBus>(automation, names);
        bus->m_onLastClientGone = [this] { ++lastClientGone; };
        std::string error;
        ASSERT_TRUE(bus->mStart(&error)) << error;
        pump = std::make_unique<CZtAutomationPump>(*bus);
        pump->mWatch();
    }
    void TearDown() override
    {
        pump.reset();
        bus.reset();
    }

    // Runs work on a client thread while this thread serves the bus from the event loop.
    template <typename F>
    auto Serve(F work)
    {
        auto done = std::async(std::launch::async, [work] {
            auto result = work();
            QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
            return result;
        });
        while (done.wait_for(0ms) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        return done.get();
    }
    // Lets the event loop run until nothing has arrived for a while.
    void Settle()
    {
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(5ms);
        }
    }
    std::unique_ptr<sdbus::IProxy> Client()
    {
        return sdbus::createProxy(sdbus::createSessionBusConnection(), names.busName, names.objectPath);
    }

    FaultyHost host;
    CZTAutomation automation{&host};
    ZtAutomationBusNames names;
    std::unique_ptr<CZtAutomationBus> bus;
    std::unique_ptr<CZtAutomationPump> pump;
    int lastClientGone = 0;
};

TEST_F(BusTest, TheRunningObjectIsWhatTheInstalledFileDescribes)
{
    const std::string running = Serve([this] {
        std::string xml;
        Client()->callMethod("Introspect").onInterface("org.freedesktop.DBus.Introspectable").storeResultsTo(xml);
        return xml;
    });
    zt::bustest::ExpectSameInterfaces(running);
}

TEST_F(BusTest, AnswersStartWithTheResultAndWrongTypesAreRefused)
{
    struct Answer {
        std::int32_t hr = 1, noSystem = 1;
        std::string text, refusal;
    };
    const Answer a = Serve([this] {
        Answer out;
        auto client = Client();
        client->callMethod("GetErrorDescription")
            .onInterface(kZtAutomationInterface)
            .withArguments(std::int32_t(ZT_E_SYSTEM_EXISTS))
            .storeResultsTo(out.hr, out.text);
        client->callMethod("SetActiveLayout").onInterface(kZtAutomationInterface).withArguments(std::int16_t(0))
            .storeResultsTo(out.noSystem);
        try {
            auto call = client->createMethodCall(kZtAutomationInterface, "DemandRender");
            call << std::int32_t(2) << std::vector<std::int32_t>{1, 2};
            client->callMethod(call);
        } catch (const sdbus::Error& e) {
            out.refusal = e.getName();
        }
        return out;
    });
    EXPECT_EQ(a.hr, S_OK);
    EXPECT_EQ(a.text, "Error : System with specified name already exists");
    EXPECT_EQ(a.noSystem, ZT_E_NO_SYSTEM);
    EXPECT_EQ(a.refusal, "org.freedesktop.DBus.Error.InvalidArgs");
}

// A call that an exception ends answers E_OUTOFMEMORY or E_UNEXPECTED, and the script that asks why
// is told, as often as it asks, until its next call ends.
TEST_F(BusTest, ACallEndedByAnExceptionSaysWhyUntilTheNextCallEnds)
{
    struct Case {
        const char* thrown;
        std::function<void()> fault;
        std::int32_t hr;
        const char* description;
    };
    const Case cases[] = {
        {"std::bad_alloc", [] { throw std::bad_alloc(); }, E_OUTOFMEMORY,
         "Error : Insufficient memory to perform operation."},
        {"std::logic_error", [] { throw std::logic_error("broken"); }, E_UNEXPECTED, "Error : Internal application error."},
        {"an int", [] { throw 7; }, E_UNEXPECTED, "Error : Internal application error."},
    };
    auto client = Client();
    const auto count = [&client] {
        std::int32_t hr = 1, open = -1;
        client->callMethod("GetOpenAtomicSectionCount").onInterface(kZtAutomationInterface).storeResultsTo(hr, open);
        return hr;
    };
    const auto why = [&client](std::int32_t code) {
        std::int32_t hr = 1;
        std::string text;
        client->callMethod("GetErrorDescription").onInterface(kZtAutomationInterface).withArguments(code)
            .storeResultsTo(hr, text);
        EXPECT_EQ(hr, S_OK);
        return text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.thrown);
        host.fault = c.fault;
        const auto [hr, first, again] = Serve([&] {
            const std::int32_t code = count();
            const std::string text = why(code);
            return std::make_tuple(code, text, why(code));
        });
        host.fault = nullptr;
        EXPECT_EQ(hr, c.hr);
        EXPECT_EQ(first, c.description);
        EXPECT_EQ(again, c.description);
        const auto [next, after] = Serve([&] {
            const std::int32_t code = count();
            return std::make_pair(code, why(c.hr));
        });
        EXPECT_EQ(next, S_OK);
        EXPECT_EQ(after, "Error : Unknown error code");
    }
}

TEST_F(BusTest, ClientsAreCountedUntilTheyLeaveTheBus)
{
    auto first = Client();
    auto second = Client();
    auto call = [](sdbus::IProxy& p) {
        std::int32_t hr = 1;
        std::string text;
        p.callMethod("GetErrorDescription").onInterface(kZtAutomationInterface).withArguments(std::int32_t(0))
            .storeResultsTo(hr, text);
        return hr;
    };
    EXPECT_EQ(Serve([&] { return call(*first); }), S_OK);
    EXPECT_EQ(Serve([&] { return call(*second) + call(*second); }), S_OK);
    EXPECT_EQ(bus->mGetClientCount(), 2u);
    first.reset();
    Settle();
    EXPECT_EQ(bus->mGetClientCount(), 1u);
    EXPECT_EQ(lastClientGone, 0);
    // Asking for the window makes a client too, and is told.
    int activated = 0;
    bus->m_onActivate = [&] { ++activated; };
    Serve([&] {
        second->callMethod("Activate").onInterface("org.freedesktop.Application")
            .withArguments(std::map<std::string, sdbus::Variant>{});
        return 0;
    });
    EXPECT_EQ(activated, 1);
    second.reset();
    Settle();
    EXPECT_EQ(bus->mGetClientCount(), 0u);
    EXPECT_EQ(lastClientGone, 1);
}

TEST_F(BusTest, AClientThatLeavesBeforeItsAnswerHarmsNothing)
{
    // The client gives up after a millisecond and leaves while the server is not looking.
    std::async(std::launch::async, [this] {
        auto connection = sdbus::createSessionBusConnection();
        auto proxy = sdbus::createProxy(*connection, names.busName, names.objectPath);
        auto call = proxy->createMethodCall(kZtAutomationInterface, "GetErrorDescription");
        call << std::int32_t(0);
        try {
            proxy->callMethod(call, 1000);
        } catch (const sdbus::Error&) {
        }
    }).get();
    Settle();
    EXPECT_EQ(bus->mGetCallCount(), 1u);
    EXPECT_EQ(bus->mGetClientCount(), 0u);
    EXPECT_EQ(lastClientGone, 1);
    // And the next client is served as usual.
    const std::int32_t hr = Serve([this] {
        std::int32_t out = 1;
        std::string text;
        Client()->callMethod("GetErrorDescription").onInterface(kZtAutomationInterface)
            .withArguments(std::int32_t(0)).storeResultsTo(out, text);
        return out;
    });
    EXPECT_EQ(hr, S_OK);
}

TEST_F(BusTest, ACallThatPumpsTheEventLoopIsNotInterruptedByTheNext)
{
    auto first = Client();
    auto second = Client();
    std::uint64_t duringFirst = 99;
    bus->m_onActivate = [&] {
        std::this_thread::sleep_for(100ms);   // the second call arrives meanwhile
        const std::uint64_t before = bus->mGetCallCount();
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        duringFirst = bus->mGetCallCount() - before;
    };
    const std::int32_t hr = Serve([&] {
        std::int32_t out = 1;
        std::thread other([&] {
            std::this_thread::sleep_for(30ms);
            std::string text;
            second->callMethod("GetErrorDescription").onInterface(kZtAutomationInterface)
                .withArguments(std::int32_t(0)).storeResultsTo(out, text);
        });
        first->callMethod("Activate").onInterface("org.freedesktop.Application")
            .withArguments(std::map<std::string, sdbus::Variant>{});
        other.join();
        return out;
    });
    EXPECT_EQ(duringFirst, 0u);
    EXPECT_EQ(hr, S_OK);   // answered once the first call was done
    EXPECT_EQ(bus->mGetCallCount(), 1u);
}

TEST_F(BusTest, ANameAlreadyServedIsNotTakenTwice)
{
    CZTAutomation other(nullptr);
    CZtAutomationBus second(other, names);
    std::string error;
    EXPECT_FALSE(second.mStart(&error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(second.mIsServing());
}

// The bus drops the program's connection (as it does after a message it will not carry) while the bus
// itself goes on: the object is served anew under the same name, so the next call is answered, and the
// owner hears of no loss.
TEST_F(BusTest, AConnectionTheBusDroppedIsServedAnewUnderTheSameName)
{
    int lost = 0;
    bus->m_onConnectionLost = [&] { ++lost; };
    auto watcher = sdbus::createProxy(sdbus::createSessionBusConnection(), "org.freedesktop.DBus", "/org/freedesktop/DBus");
    const auto owned = [&] {
        bool has = false;
        watcher->callMethod("NameHasOwner").onInterface("org.freedesktop.DBus").withArguments(names.busName)
            .storeResultsTo(has);
        return has;
    };
    ASSERT_TRUE(owned());
    ASSERT_EQ(::shutdown(bus->mGetFd(), SHUT_RDWR), 0);
    // The bus has let go of the name before the program learns of the loss.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (owned() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(owned());

    while (!owned() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(bus->mIsServing());
    const std::int32_t hr = Serve([this] {
        std::int32_t result = 1;
        std::string text;
        Client()->callMethod("GetErrorDescription").onInterface(kZtAutomationInterface)
            .withArguments(std::int32_t(ZT_E_SYSTEM_EXISTS)).storeResultsTo(result, text);
        return result;
    });
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(lost, 0);
}

// The bus ends under a served object with a client: the owner is told once, the object serves no more,
// and the event loop goes on (it never spins on the dead connection).
TEST(BusLoss, ALostBusIsToldOnceAndTheEventLoopGoesOn)
{
    char pattern[] = "/tmp/zt-busloss-XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    auto session = std::make_unique<zt::bustest::PrivateSessionBus>(folder);
    ASSERT_TRUE(session->Running());
    CZTAutomation automation{nullptr};
    CZtAutomationBus bus(automation);
    int lost = 0, lastClientGone = 0;
    bus.m_onConnectionLost = [&] { ++lost; };
    bus.m_onLastClientGone = [&] { ++lastClientGone; };
    std::string error;
    ASSERT_TRUE(bus.mStart(&error)) << error;
    CZtAutomationPump pump(bus);
    pump.mWatch();
    // The client stays on the bus until the bus ends (a connection without a thread of its own).
    auto connection = sdbus::createSessionBusConnection();
    auto client = sdbus::createProxy(*connection, kZtAutomationBusName, kZtAutomationObjectPath);
    auto answered = std::async(std::launch::async, [&client] {
        std::int32_t hr = 0;
        client->callMethod("GetLayoutCount").onInterface(kZtAutomationInterface).storeResultsTo(hr);
        return hr;
    });
    while (answered.wait_for(0ms) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(bus.mGetClientCount(), 1u);

    session.reset();   // the daemon ends
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!lost && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(lastClientGone, 0);
    EXPECT_FALSE(bus.mIsServing());
    EXPECT_EQ(bus.mGetFd(), -1);
    std::filesystem::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
