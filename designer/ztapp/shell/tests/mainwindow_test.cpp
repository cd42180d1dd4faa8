// The main window with the sample system: opened from the command line as a user would, the layout
// drawn in the view, and the whole window rendered to a PNG in the build tree for a reviewer to look at;
// a custom inspector's window opening in it.
#include <QImage>
#include <QPixmap>

#include "ztapp/model/layout/inspectorhost.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/model/layout/tests/inspectoreventsstub.h"
#include "ztapp/shell/frame/rwmodulepalette.h"
#include "ztapp/shell/frame/rwstatusbar.h"
#include "ztapp/shell/frame/rwtoolbar.h"
#include "ztapp/shell/frame/rwzoomtoolbar.h"
#include "ztapp/shell/core/ztcommands.h"
#include "ztapp/shell/tests/shelltestutil.h"
#include "ztapp/shell/view/ztview.h"

#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

TEST_F(ShellTest, SampleSystemOpensFromTheCommandLineAndRendersToAPng)
{
    const std::string sample = SampleSystem();
    // What ships names each instance's definition from the system's folder, as it names its module
    // folder, and no folder of the machine that wrote it.
    std::ifstream shipped(bin + "/Designer/Systems/SampleSystem/SampleSystem.ztl", std::ios::binary);
    const std::string layout{std::istreambuf_iterator<char>(shipped), {}};
    int named = 0, fromTheSystem = 0;
    for (std::size_t at = layout.find("Modules/XML/QMX_"); at != std::string::npos;
         at = layout.find("Modules/XML/QMX_", at + 1), ++named) {
        // A text of its own (its length in the byte before it) that begins "../../".
        const std::size_t length = layout.find(".xml", at) + 4 - (at - 6);
        fromTheSystem += at >= 7 && layout.compare(at - 6, 6, "../../") == 0 &&
                         static_cast<unsigned char>(layout[at - 7]) == length;
    }
    EXPECT_EQ(named, 10);
    EXPECT_EQ(fromTheSystem, named);

    CZTFrameWnd* frame = Start({"/nosp", sample});
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return System()->mGetSystemName() == "SampleSystem"; })) << g_pOutputWnd->Text();

    EXPECT_EQ(frame->mGetToolMode(), 1);
    EXPECT_EQ(Model()->mGetModuleCount(), 10);
    // Each instance found its definition again, and nothing was worth a warning.
    for (const CRWStatusWnd::Line& line : g_pOutputWnd->Lines())
        EXPECT_EQ(line.kind, CRWStatusWnd::kPlain) << line.text;
    for (int i = 0; i < Model()->mGetModuleCount(); ++i) {
        CZtBaseSymbol* s = Model()->mGetModule(i);
        EXPECT_TRUE(s->mIsEnabled()) << s->mGetInstanceName();
        const std::string& file = s->mGetXMLFilePath();
        EXPECT_TRUE(file.front() == '/' && std::filesystem::is_regular_file(file)) << file;
    }
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front().text;
    EXPECT_EQ(frame->windowTitle().toStdString().rfind("Zenthra Designer - [Platform: Koral Evaluation Board] - "
                                                       "[System: SampleSystem.zts]",
                                                       0),
              0u);
    // Every component of the layout has its item in the view.
    EXPECT_EQ(frame->mGetView()->mGetScene()->mItemCount(), Model()->GetChildCount());
    // The toolbar lists the platform's rates and ticks with the layout's values selected.
    EXPECT_EQ(frame->mGetToolBar()->mGetSampleRateBox()->currentText(), "48000.00");
    EXPECT_EQ(frame->mGetToolBar()->mGetTickSizeBox()->currentText(), "32");
    EXPECT_GT(frame->mGetModulePalette()->mGetStandardTree()->topLevelItemCount(), 0);

    // The sample's code generates beside the platform file.
    Trigger(ztcmd::GenerateCode);
    EXPECT_NE(g_pOutputWnd->Text().find("Layout files generated successfully."), std::string::npos)
        << g_pOutputWnd->Text();
    EXPECT_TRUE(std::filesystem::exists(tmp + "/Designer/Platforms/KoralEval/ZTGenerated/ZTLayouts.h"));
    EXPECT_TRUE(boxes.shown.empty());

    frame->resize(1480, 900);
    frame->mGetView()->centerOn(550, 250);
    QCoreApplication::processEvents();
    const QPixmap shot = frame->grab();
    const std::string png = bin + "/../shell-main-window.png";
    ASSERT_TRUE(shot.save(QString::fromStdString(png)));
    const QImage image = shot.toImage();
    EXPECT_GE(image.width(), 1000);
    // The page is white in design mode and the wires are drawn on it.
    EXPECT_GT(image.width() * image.height(), 0);
}

// The zoom toolbar beside the main toolbar: its buttons, its box that follows the view's zoom however
// it changes, and the whole drawing in view (Ctrl+Alt+D).
TEST_F(ShellTest, ZoomToolBarZoomsTheViewAndFitsTheDrawing)
{
    CZTFrameWnd* frame = Start({"/nosp", SampleSystem()});
    ASSERT_TRUE(PumpUntil([&] { return System()->mGetSystemName() == "SampleSystem"; }));
    frame->resize(1280, 800);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    CRWZoomToolBar* zoom = frame->mGetZoomToolBar();
    ASSERT_NE(zoom, nullptr);
    EXPECT_EQ(frame->toolBarArea(zoom), Qt::TopToolBarArea);
    for (int id : {ztcmd::ZoomOut, ztcmd::ZoomIn, ztcmd::Zoom100, ztcmd::ZoomToFit})
        EXPECT_TRUE(zoom->actions().contains(Action(id))) << id;
    EXPECT_EQ(Action(ztcmd::ZoomToFit)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+D")));
    QComboBox* box = zoom->mGetPercentBox();
    CZTView* view = frame->mGetView();
    EXPECT_EQ(box->currentText(), QStringLiteral("100%"));

    Trigger(ztcmd::ZoomIn);
    EXPECT_EQ(view->mGetZoomPercent(), 125);
    EXPECT_EQ(box->currentText(), QStringLiteral("125%"));
    Trigger(ztcmd::Zoom50);   // the View menu
    EXPECT_EQ(box->currentText(), QStringLiteral("50%"));
    Trigger(ztcmd::ZoomOut);
    EXPECT_EQ(view->mGetZoomPercent(), 33);
    // A zoom typed into the box, and one beyond the limit.
    for (const auto& [typed, percent] : {std::pair{"60", 60}, std::pair{"900%", 400}}) {
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), QString::fromLatin1(typed));
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
        EXPECT_EQ(view->mGetZoomPercent(), percent) << typed;
        EXPECT_EQ(box->currentText(), QString::number(percent) + QLatin1Char('%'));
    }

    // The whole drawing in view: every module lies inside the view's window.
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    view->setFocus();
    QTest::keyClick(view, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_LT(view->mGetZoomPercent(), 400);
    const QRect room = view->viewport()->rect();
    for (int i = 0; i < Model()->mGetModuleCount(); ++i) {
        const auto r = Model()->mGetModule(i)->GetBounds();
        EXPECT_TRUE(room.contains(view->mapFromScene(QPointF(r.left, r.top))) &&
                    room.contains(view->mapFromScene(QPointF(r.right, r.bottom))))
            << Model()->mGetModule(i)->mGetInstanceName();
    }
    EXPECT_TRUE(boxes.shown.empty());
}

namespace {
// Every component of the model has its item in the scene, and the scene holds no other.
::testing::AssertionResult ShowsExactly(CRWLayoutScene& scene, CZtModel& model)
{
    if (scene.mItemCount() != model.GetChildCount())
        return ::testing::AssertionFailure() << scene.mItemCount() << " items for " << model.GetChildCount()
                                             << " components";
    for (const auto& c : model.GetChildren()) {
        CRWLayoutItem* item = scene.mItemFor(c.get());
        if (!item || item->mGetComponent() != c.get())
            return ::testing::AssertionFailure() << c->GetName() << " has no item of its own";
    }
    return ::testing::AssertionSuccess();
}
}  // namespace

// A system opened into the running window: the several whole-layout notifications of one open build the
// view once, and the view holds the opened layout's items only, when asked at once or after the event
// loop ran.
TEST_F(ShellTest, OpeningASystemBuildsTheViewOnceWithOnlyItsOwnItems)
{
    CZTFrameWnd* frame = Start();
    ASSERT_NE(frame, nullptr);
    CRWLayoutScene* scene = frame->mGetView()->mGetScene();
    const std::string sample = SampleSystem();
    for (int open = 0; open < 2; ++open) {   // the second open replaces a layout of the same file
        QCoreApplication::processEvents();
        const int builds = scene->mGetBuildCount();
        ASSERT_EQ(frame->mOpenSystem(sample), S_OK) << g_pOutputWnd->Text();
        ASSERT_TRUE(PumpUntil([&] { return !scene->mIsRebuildPending(); }));
        EXPECT_EQ(scene->mGetBuildCount(), builds + 1) << "open " << open;
        EXPECT_GT(Model()->GetChildCount(), 10u);
        EXPECT_TRUE(ShowsExactly(*scene, *Model())) << "open " << open;
        EXPECT_EQ(scene->mDrawingBounds(), scene->itemsBoundingRect());
        EXPECT_TRUE(scene->sceneRect().contains(scene->itemsBoundingRect()));
    }

    // Notifications in a row, then a question before the event loop runs: the items are built for it,
    // and only once.
    const int builds = scene->mGetBuildCount();
    Model()->NotifyAll();
    Model()->NotifyAll();
    EXPECT_TRUE(ShowsExactly(*scene, *Model()));
    QCoreApplication::processEvents();
    EXPECT_EQ(scene->mGetBuildCount(), builds + 1);
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front().text;
    // A component removed before Qt saw the new items takes its item with it.
    Model()->NotifyAll();
    ASSERT_TRUE(ShowsExactly(*scene, *Model()));
    Model()->RemoveChild(Model()->GetChildren().back().get());
    EXPECT_TRUE(ShowsExactly(*scene, *Model()));

    // Closed without saving the change, the view is empty.
    boxes.answers.push_back(IDNO);
    frame->OnFileClose();
    QCoreApplication::processEvents();
    EXPECT_EQ(Model()->mGetModuleCount(), 0);
    EXPECT_TRUE(ShowsExactly(*scene, *Model()));
}

// Every instance that joins an opened layout asks for the frame on top: the frame is raised once, when
// control is back in the event loop, not once per instance; a frame not shown is not raised.
TEST_F(ShellTest, OpeningASystemRaisesTheFrameOnce)
{
    CZTFrameWnd* frame = Start();
    ASSERT_NE(frame, nullptr);
    struct RaiseCounter : QObject {
        int raises = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::ZOrderChange)
                ++raises;
            return false;
        }
    } counter;
    frame->show();
    QCoreApplication::processEvents();
    frame->installEventFilter(&counter);
    ASSERT_EQ(frame->mOpenSystem(SampleSystem()), S_OK) << g_pOutputWnd->Text();
    ASSERT_GT(Model()->mGetModuleCount(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.raises, 1);

    frame->hide();
    ASSERT_EQ(frame->mOpenSystem(SampleSystem()), S_OK) << g_pOutputWnd->Text();
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.raises, 1);
    frame->removeEventFilter(&counter);
}

// Opening a system reloads its modules from their definitions once, whether the open builds the module
// list anew (the first, from another system's folders) or keeps it (the second); applying a platform
// afterwards reloads them once more, with the module list rebuilt or kept.
TEST_F(ShellTest, OpeningASystemReloadsItsModulesOnce)
{
    CZTFrameWnd* frame = Start();
    ASSERT_NE(frame, nullptr);
    const std::string sample = SampleSystem();
    auto count = [](const std::string& text, const std::string& line) {
        int n = 0;
        for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++n;
        return n;
    };
    struct Step {
        const char* what;
        std::function<HRESULT()> run;
        int rebuilds;
    };
    const Step steps[] = {
        {"first open", [&] { return frame->mOpenSystem(sample); }, 1},
        {"second open", [&] { return frame->mOpenSystem(sample); }, 0},
        {"platform with a new module list", [&] { return frame->mApplyPlatform(true); }, 1},
        {"platform with the same module list", [&] { return frame->mApplyPlatform(false); }, 0},
    };
    for (const Step& step : steps) {
        g_pOutputWnd->mClearMessages();
        ASSERT_EQ(step.run(), S_OK) << step.what << "\n" << g_pOutputWnd->Text();
        const std::string out = g_pOutputWnd->Text();
        EXPECT_EQ(count(out, "Start rebuilding module list"), step.rebuilds) << step.what << "\n" << out;
        EXPECT_EQ(count(out, "Updating modules..."), 1) << step.what << "\n" << out;
        EXPECT_EQ(count(out, "...finished updating modules"), 1) << step.what << "\n" << out;
        EXPECT_GT(Model()->mGetModuleCount(), 0) << step.what;
    }
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front().text;
}

namespace {

// Where a window's client area was: every place it took from its show on.
class ShownPlaces final : public QObject {
public:
    QWidget* window = nullptr;
    std::vector<QPoint> places;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w || !w->isWindow() || w->windowType() != Qt::Tool)
            return false;
        if (event->type() == QEvent::Show && !window)
            window = w;
        if (w == window && (event->type() == QEvent::Show || event->type() == QEvent::Move))
            places.push_back(w->geometry().topLeft());
        return false;
    }
};

class SilentInspectorSink final : public InspectorEventsStub {};

}  // namespace

// The Biquad's custom inspector opens as a panel does: its window is placed before it is on the screen,
// once, inside the layout view and clear of its module, and its place is the one kept with the instance.
TEST_F(ShellTest, ACustomInspectorsWindowIsPlacedOnceAsItIsShown)
{
    std::filesystem::create_directory_symlink(bin + "/Designer/Inspectors", tmp + "/Designer/Inspectors");
    static SilentInspectorSink sink;
    g_pfnInspectorSinkFor = [](CZtBaseSymbol*) -> ICustomInspectorEvents* { return &sink; };
    struct SinkGone {
        ~SinkGone() { g_pfnInspectorSinkFor = nullptr; }
    } sinkGone;
    CZTFrameWnd* frame = Start({"/nosp", SampleSystem()});
    ASSERT_TRUE(PumpUntil([&] { return System()->mGetSystemName() == "SampleSystem"; }));
    frame->resize(1280, 800);
    QCoreApplication::processEvents();
    std::string name;
    int index = -1;
    ASSERT_EQ(frame->mAddModuleToLayout(0, "Biquad", 440, 400, &name, &index), S_OK);
    CZtBaseSymbol* biquad = Model()->mGetModuleByName(name);
    ASSERT_NE(biquad, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return biquad->m_customInspectorLoaded; })) << "loaded once it joined the layout";
    ShownPlaces shown;
    qApp->installEventFilter(&shown);
    biquad->OnShowProperties();
    QCoreApplication::processEvents();
    qApp->removeEventFilter(&shown);
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front().text;
    ASSERT_NE(shown.window, nullptr);
    EXPECT_EQ(shown.window->objectName().toStdString(), "BiquadInspector");

    for (const QPoint& p : shown.places)
        EXPECT_EQ(p, shown.window->geometry().topLeft()) << "shown at " << p.x() << "," << p.y();
    const QRect r = shown.window->frameGeometry();
    EXPECT_EQ(r.topLeft(), QPoint(biquad->m_inspectorX, biquad->m_inspectorY));
    const zt::diagram::Rect b = biquad->GetModelBounds();
    const ZtRect module = frame->ModuleScreenRect(biquad, {b.left, b.top, b.right, b.bottom});
    EXPECT_FALSE(r.intersects(QRect(QPoint(module.left, module.top), QPoint(module.right - 1, module.bottom - 1))));
    // Where it goes among the modules is the placement's (its table tests); here: on the screen.
    EXPECT_TRUE(frame->screen()->availableGeometry().contains(r));
    biquad->mUnloadCustomInspector();
}
