// While the program's own dialog, message box or menu runs its event loop, the automation object is still
// served from that loop: calls that would change, open, close or save the system are refused with the
// busy code, reads are answered, and once the loop has ended the same calls are served again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <future>
#include <sdbus-c++/sdbus-c++.h>

#include "platform/services/automationctx.h"
#include "ztapp/automation/automationbus.h"
#include "ztapp/automation/automationbusy.h"
#include "ztapp/automation/automationpump.h"
#include "ztapp/automation/ztautomation.h"

namespace {

struct Answers {
    std::int32_t save = 1, close = 1, open = 1, describe = 1;
    std::string text;
};

class BusyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        names.busName = "org.zenthra.Test.Busy" + std::to_string(::getpid());
        bus = std::make_unique<CZtAutomationBus>(automation, names);
        bus->m_isBusy = ZtUiIsBusy;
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

    // A client's calls, made while `show` runs an event loop of the program's user interface; `end`
    // (queued to the GUI thread once the client is done) ends that loop.
    Answers CallDuring(const std::function<void()>& show, const std::function<void()>& end)
    {
        std::future<Answers> client;
        QTimer::singleShot(0, [&] {
            client = std::async(std::launch::async, [this, end] {
                Answers a = Calls();
                QMetaObject::invokeMethod(qApp, end, Qt::QueuedConnection);
                return a;
            });
        });
        show();
        return client.get();
    }
    Answers Calls()
    {
        Answers a;
        auto proxy = sdbus::createProxy(sdbus::createSessionBusConnection(), names.busName, names.objectPath);
        proxy->callMethod("SaveSystem").onInterface(kZtAutomationInterface)
            .withArguments(std::string("/tmp/never/Written.zts"), std::uint8_t(1)).storeResultsTo(a.save);
        proxy->callMethod("CloseSystem").onInterface(kZtAutomationInterface).storeResultsTo(a.close);
        proxy->callMethod("OpenSystem").onInterface(kZtAutomationInterface)
            .withArguments(std::string("/tmp/never/There.zts")).storeResultsTo(a.open);
        proxy->callMethod("GetErrorDescription").onInterface(kZtAutomationInterface)
            .withArguments(std::int32_t(ZT_E_BUSY)).storeResultsTo(a.describe, a.text);
        return a;
    }

    CZTAutomation automation{nullptr};
    ZtAutomationBusNames names;
    std::unique_ptr<CZtAutomationBus> bus;
    std::unique_ptr<CZtAutomationPump> pump;
};

TEST_F(BusyTest, ChangesAreRefusedWhileADialogABoxOrAMenuRunsAndServedAfterwards)
{
    QDialog dialog;
    QMessageBox box(QMessageBox::Critical, "Error opening the Zenthra System", "The layout file is damaged.");
    QMenu menu;
    menu.addAction("Apply Preset");
    const struct {
        const char* what;
        std::function<void()> show, end;
    } cases[] = {
        {"dialog", [&] { dialog.exec(); }, [&] { dialog.reject(); }},
        {"message box", [&] { box.exec(); }, [&] { box.done(QMessageBox::Ok); }},
        {"menu", [&] { menu.exec(QPoint(10, 10)); }, [&] { menu.close(); }},
    };
    for (const auto& c : cases) {
        const Answers during = CallDuring(c.show, c.end);
        EXPECT_EQ(during.save, ZT_E_BUSY) << c.what;
        EXPECT_EQ(during.close, ZT_E_BUSY) << c.what;
        EXPECT_EQ(during.open, ZT_E_BUSY) << c.what;
        EXPECT_EQ(during.describe, S_OK) << c.what;
        EXPECT_EQ(during.text, "Error : Zenthra is busy with a dialog or a file operation; retry the call later");
    }
    // Nothing of the program's runs now: the calls reach the object (which has no system to save).
    std::future<Answers> after = std::async(std::launch::async, [this] {
        Answers a = Calls();
        QMetaObject::invokeMethod(qApp, [] {}, Qt::QueuedConnection);
        return a;
    });
    while (after.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    const Answers a = after.get();
    EXPECT_NE(a.save, ZT_E_BUSY);
    EXPECT_NE(a.close, ZT_E_BUSY);
    EXPECT_EQ(a.open, E_FAIL);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
