// The program's heap policy: it hears of every close of a system, and a large system opened and closed
// again and again leaves nothing more in use after each close.
#include <malloc.h>

#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ztapp/definitions/xml/xmlmodule.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/shell/editor/logic/rwlayoutedit.h"
#include "ztapp/shell/program/programheappolicy.h"
#include "ztapp/shell/tests/shelltestutil.h"

namespace {

std::vector<zt::FreedMemory> g_heard;
void Record(zt::FreedMemory what) { g_heard.push_back(what); }
int g_wanted = 0;
void RecordWanted() { ++g_wanted; }

class ProgramHeapTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        g_heard.clear();
        g_wanted = 0;
        zt::SetFreedMemoryHandler(&Record);
        zt::SetMemoryWantedHandler(&RecordWanted);
    }
    void TearDown() override
    {
        zt::SetFreedMemoryHandler(nullptr);
        zt::SetMemoryWantedHandler(nullptr);
        ShellTest::TearDown();
    }

    // The sample system saved under another name with `instances` mixers more, each fed by the one
    // before it; closed again.
    std::string LargeSystem(CZTFrameWnd* frame, int instances)
    {
        EXPECT_EQ(frame->mOpenSystem(SampleSystem()), S_OK) << g_pOutputWnd->Text();
        const std::string mixer = bin + "/Designer/Modules/XML/QMX_Mixer.xml";
        CXMLModule def(false);
        EXPECT_TRUE(def.mLoad(mixer));
        CZtBaseSymbol* before = nullptr;
        for (int i = 0; i < instances; ++i) {
            auto s = std::make_unique<CZtBaseSymbol>();
            s->SetName("Big" + std::to_string(i + 1));
            s->mCreateFromXML(def, mixer);
            s->MoveTo({200 + (i % 50) * 100, 600 + (i / 50) * 100});
            CZtBaseSymbol* placed = Model()->Add(std::move(s));
            if (before)
                ZtConnectWire(*Model(), before->mGetOutputPort(0), placed->mGetInputPort(0));
            before = placed;
        }
        const std::string path = tmp + "/Big/Big.zts";
        std::filesystem::create_directories(tmp + "/Big");
        EXPECT_EQ(frame->mSaveSystemAs(path), S_OK) << g_pOutputWnd->Text();
        frame->OnFileClose();
        return path;
    }
};

// The user's Close tells the policy once, with the system gone; an open that replaces a system does not
// (the next system takes the memory). Every open tells it that memory is wanted, before it reads.
TEST_F(ProgramHeapTest, EveryCloseAndOpenIsTold)
{
    CZTFrameWnd* frame = Start();
    ASSERT_NE(frame, nullptr);
    const std::string sample = SampleSystem();
    ASSERT_EQ(frame->mOpenSystem(sample), S_OK) << g_pOutputWnd->Text();
    EXPECT_EQ(g_wanted, 1);
    ASSERT_EQ(frame->mOpenSystem(sample), S_OK) << g_pOutputWnd->Text();
    EXPECT_EQ(g_wanted, 2);
    EXPECT_TRUE(g_heard.empty());
    frame->OnFileClose();
    EXPECT_EQ(Model()->mGetModuleCount(), 0);
    EXPECT_EQ(g_heard, std::vector<zt::FreedMemory>{zt::FreedMemory::systemClosed});
    EXPECT_EQ(g_wanted, 2);
}

// The program's policy gives memory back on its own thread once the program is idle after the news (no
// wait here): once for news in a row, news from another thread (a document freed by the library scan)
// too, never while the close runs.
TEST_F(ProgramHeapTest, MemoryGoesBackOnceTheProgramIsIdleAfterAClose)
{
    CZTFrameWnd* frame = Start();
    ASSERT_NE(frame, nullptr);
    int given = 0;
    std::thread::id where;
    CZtHeapPolicy policy(0, [&] {
        ++given;
        where = std::this_thread::get_id();
    });
    ASSERT_EQ(frame->mOpenSystem(SampleSystem()), S_OK) << g_pOutputWnd->Text();
    frame->OnFileClose();
    std::thread([] { zt::NoteFreedMemory(zt::FreedMemory::largeDocument); }).join();
    EXPECT_EQ(given, 0);
    EXPECT_TRUE(PumpUntil([&] { return given > 0; }));
    QTest::qWait(20);
    EXPECT_EQ(given, 1);
    EXPECT_EQ(where, std::this_thread::get_id());
}

// While memory waits to go back, the user's input on a window puts it off and other events do not;
// on a clock the test sets.
TEST_F(ProgramHeapTest, TheUsersInputPutsTheGiveBackOff)
{
    using namespace std::chrono_literals;
    CZtHeapGiveBackTiming::TimePoint now{};
    int given = 0;
    CZtHeapPolicy policy(3000, [&] { ++given; }, [&] { return now; });
    QWidget window;
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    struct Case {
        const char* name;
        std::function<void()> event;
        bool putsOff;
    };
    const std::vector<Case> cases = {
        {"a key", [&] { QTest::keyClick(&window, Qt::Key_A); }, true},
        {"the mouse moved", [&] { QTest::mouseMove(window.windowHandle(), {20, 20}); }, true},
        {"a click", [&] { QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, {30, 30}); }, true},
        {"a repaint", [&] { window.repaint(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        given = 0;
        now += 1h;
        zt::NoteFreedMemory(zt::FreedMemory::systemClosed);
        QCoreApplication::processEvents();
        now += 2s;
        c.event();
        QCoreApplication::processEvents();
        now += 1s;   // 3 s after the news, 1 s after the event
        policy.mCheck();
        EXPECT_EQ(given, c.putsOff ? 0 : 1);
        now += 2s;   // 3 s after the event
        policy.mCheck();
        EXPECT_EQ(given, 1);
    }
}

#if defined(__SANITIZE_ADDRESS__)
TEST_F(ProgramHeapTest, DISABLED_OpenAndCloseOfALargeSystemLeavesNothingMoreInUse) {}
#else
// What stays in use after a close (mallinfo2's blocks in use, in the heap and in mappings of their own;
// not what the process keeps, which is the policy's to give back). The first close may leave the
// caches the first open filled (fonts, the window's backing store); each close after it leaves at most
// 128 KB more. Each instance once left about 120 bytes behind at every close (a preset wrapper kept for
// an instance that was gone): 1.2 MB a cycle here. The sanitizer's allocator is not the heap mallinfo2
// counts, and a layout of 10,000 instances takes minutes to open in that build: it runs in the release
// build only.
TEST_F(ProgramHeapTest, OpenAndCloseOfALargeSystemLeavesNothingMoreInUse)
{
    CZTFrameWnd* frame = Start();
    ASSERT_NE(frame, nullptr);
    constexpr int kInstances = 10000;
    const std::string big = LargeSystem(frame, kInstances);
    const int modules = Model()->mGetModuleCount();   // the sample's, none now
    std::vector<std::size_t> inUse;
    for (int cycle = 0; cycle < 4; ++cycle) {
        ASSERT_EQ(frame->mOpenSystem(big), S_OK) << g_pOutputWnd->Text();
        ASSERT_GE(Model()->mGetModuleCount(), modules + kInstances);
        QCoreApplication::processEvents();
        frame->OnFileClose();
        QCoreApplication::processEvents();
        const struct mallinfo2 m = mallinfo2();
        inUse.push_back(m.uordblks + m.hblkhd);
    }
    for (std::size_t cycle = 2; cycle < inUse.size(); ++cycle)
        EXPECT_LE(inUse[cycle], inUse[1] + (cycle - 1) * (std::size_t{128} << 10))
            << "in use after close " << cycle + 1 << ": " << inUse[cycle] << " bytes, after the second "
            << inUse[1];
    EXPECT_EQ(g_heard, std::vector<zt::FreedMemory>(inUse.size() + 1, zt::FreedMemory::systemClosed));
}
#endif

}  // namespace
