// Inspector panels and the Biquad's own window framed by a window manager, in a maximised main window:
// a panel is placed by the frame it is going to get before it is framed, lands with its frame where it
// was placed, and a window shown again stays where it is.
#include <dlfcn.h>

#include <QMainWindow>
#include <QTest>

#include "ztapp/model/layout/custominspector.h"
#include "ztapp/model/layout/tests/inspectoreventsstub.h"
#include "ztapp/model/layout/tests/layouttestutil.h"
#include "ztapp/tuning/inspectors/dlginspector.h"
#include "ztapp/tuning/inspectors/inspectorpanels.h"
#include "ztapp/uikit/tests/framedscreen.h"
#include "ztapp/uikit/toolframe.h"

namespace {

[[maybe_unused]] ::testing::Environment* const g_screen = ::testing::AddGlobalTestEnvironment(new ZtFramedScreen);

// Waits for what the window manager does (it takes a few ms; much longer only when something is wrong).
template <class F>
bool WaitFor(F done)
{
    return QTest::qWaitFor(done, 30000);
}

std::string Text(const QRect& r)
{
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

// The main window notes its frame as the program's does.
class MainWindow final : public QMainWindow {
protected:
    void moveEvent(QMoveEvent* e) override
    {
        QMainWindow::moveEvent(e);
        ZtNoteMainWindowFrame(this);
    }
    void resizeEvent(QResizeEvent* e) override
    {
        QMainWindow::resizeEvent(e);
        ZtNoteMainWindowFrame(this);
    }
};

// Shown as the program opens and framed, then maximised by the user (a maximised window has no borders):
// answers the frame of a window that is not maximised.
QMargins ShowThenMaximise(MainWindow& main)
{
    main.resize(1000, 700);
    main.show();
    // Framed whole: on a busy machine the frame's borders can come after the window's last move, with no
    // move of their own, so the frame the window noted at that move is noted again once they have come.
    EXPECT_TRUE(WaitFor([&] {
        const QMargins m = ZtFrameMargins(&main);
        return ZtIsFramed(&main) && m.left() > 0 && m.right() > 0 && m.bottom() > 0;
    })) << "the main window was not framed";
    ZtNoteMainWindowFrame(&main);
    const QMargins normal = ZtFrameMargins(&main);
    main.showMaximized();
    EXPECT_TRUE(WaitFor([&] { return main.isMaximized() && main.geometry().width() == 1280; }))
        << "maximised to " << Text(main.geometry());
    return normal;
}

class FramedPanel : public LayoutTest {
protected:
    void SetUp() override
    {
        LayoutTest::SetUp();
        svc.frame.workArea = {0, 0, 1280, 800};
    }
};

// The first panel of a maximised main window, placed against the screen's right edge: its size before it
// is shown counts the frame the window manager gives it, and it lands where the sizing puts it (one unit
// inside the work area), not a title bar higher; placed there again, it stays.
TEST_F(FramedPanel, TheFirstPanelInAMaximisedWindowLandsWithItsFrameWherePlaced)
{
    MainWindow main;
    const QMargins frame = ShowThenMaximise(main);
    ASSERT_FALSE(HasFailure());
    CZtInspectorPanels panels(&main);
    CZtBaseSymbol* s = AddModule("Gain", "G1");
    CDlgInspector* p = panels.mCreatePanel(s);
    ASSERT_NE(p, nullptr);
    const ZtRect size = panels.mGetPanelRect(s);
    EXPECT_EQ(size.Width(), p->width() + frame.left() + frame.right());
    EXPECT_EQ(size.Height(), p->height() + frame.top() + frame.bottom());
    panels.mPlacePanel(s, {1280 - size.Width(), 300, 1280, 300 + size.Height()});
    const QPoint client(1279 - size.Width() + frame.left(), 300 + frame.top());
    ASSERT_TRUE(WaitFor([&] { return ZtIsFramed(p) && p->geometry().topLeft() == client; }))
        << "shown at " << Text(p->geometry()) << ", its frame placed at " << 1279 - size.Width() << ",300";
    EXPECT_EQ(s->m_inspectorWidth, size.Width());
    EXPECT_EQ(s->m_inspectorHeight, size.Height());
    panels.mPlacePanel(s, {1279 - size.Width(), 300, 1279, 300 + size.Height()});
    QCoreApplication::processEvents();
    EXPECT_EQ(p->geometry().topLeft(), client) << Text(p->geometry());
}

// What the program asks of the Biquad's window when a double-click opens it while another panel is open:
// shown where it goes, then again with flag 1 before the window manager has framed it; then once more
// whenever another panel opens. It stays where it was first shown.
TEST(FramedBiquad, ShownAgainBeforeItIsFramedItStaysWhereItWasShown)
{
    MainWindow main;
    const QMargins frame = ShowThenMaximise(main);
    ASSERT_FALSE(::testing::Test::HasFailure());
    QWidget panel(&main, Qt::Tool);
    panel.resize(200, 100);
    panel.move(100, 100);
    panel.show();
    ASSERT_TRUE(WaitFor([&] { return ZtIsFramed(&panel); })) << "the panel was not framed";

    void* lib = dlopen(ZT_BIQUAD_INSPECTOR, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto create = reinterpret_cast<ZtCreateCustomInspectorFn>(dlsym(lib, "ZtCreateCustomInspector"));
    ASSERT_NE(create, nullptr);
    ICustomInspector* inspector = create("Zenthra.BiquadInspector", kCustomInspectorIID);
    ASSERT_NE(inspector, nullptr);
    ASSERT_EQ(inspector->OnInitialize("BQ1", static_cast<long>(main.winId())), S_OK);
    ASSERT_EQ(inspector->ShowInspector(600, 200, 100, 100, kInspectorSwShow, false), S_OK);
    ASSERT_EQ(inspector->ShowInspector(600, 200, 100, 100, kInspectorSwShow, true), S_OK);
    QWidget* window = main.findChild<QWidget*>(QStringLiteral("BiquadInspector"));
    ASSERT_NE(window, nullptr);
    const QPoint client(600 + frame.left(), 200 + frame.top());
    EXPECT_TRUE(WaitFor([&] { return ZtIsFramed(window) && window->geometry().topLeft() == client; }))
        << "shown at " << Text(window->geometry()) << ", its frame asked at 600,200";
    ASSERT_EQ(inspector->ShowInspector(600, 200, 100, 100, kInspectorSwShow, false), S_OK);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->geometry().topLeft(), client) << Text(window->geometry());
    inspector->OnUninitialize();
    inspector->Release();
}

}  // namespace
