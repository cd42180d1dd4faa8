// The road a new user takes into tuning mode: the sample system open, the simulated development
// environment on the session bus, Tuning Mode from the toolbar. The tuning library is loaded, the
// symbols are looked up, and the status step fills the status bar from the simulated DSP; Design Mode
// brings the program back.
#include <QMenu>
#include <QPushButton>
#include <QProcess>
#include <QProcessEnvironment>

#include <unistd.h>

#include <cstring>
#include <sstream>

#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/shell/core/ztcommands.h"
#include "ztapp/shell/dialogs/profiledlg.h"
#include "ztapp/shell/tests/simshelltest.h"
#include "ztapp/tuning/inspectors/dlginspector.h"
#include "ztapp/tuning/inspectors/dlgminmaxarray.h"
#include "ztapp/tuning/inspectors/inspectorpanels.h"

TEST_F(TuningTest, TuningModeReadsTheSimulatedDspIntoTheStatusBar)
{
    CZTFrameWnd* frame = Start({"/nosp", SampleSystem()});
    ASSERT_TRUE(PumpUntil([&] { return System()->mGetSystemName() == "SampleSystem"; }));

    Trigger(ztcmd::Tuning);
    ASSERT_EQ(frame->mGetToolMode(), 3) << (boxes.shown.empty() ? g_pOutputWnd->Text() : boxes.shown[0].text);
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown[0].text;
    EXPECT_TRUE(app->mGetTuningHost().mIsTuningLinkOpen());
    EXPECT_TRUE(Action(ztcmd::Tuning)->isChecked());
    EXPECT_FALSE(frame->mGetPopup(ZtMenuPopup::Edit)->menuAction()->isEnabled());

    // The simulated framework runs at 48 kHz with 120 of 400 million cycles a second in use.
    ASSERT_TRUE(PumpUntil([&] { return frame->GetPaneText(4) == "48000"; }, 5000)) << frame->GetPaneText(4);
    EXPECT_EQ(frame->GetPaneText(6), "30.00");
    EXPECT_EQ(frame->GetPaneText(2), "0x0");

    Trigger(ztcmd::Design);
    EXPECT_EQ(frame->mGetToolMode(), 1);
    EXPECT_FALSE(app->mGetTuningHost().mIsLibraryLoaded());
    EXPECT_EQ(frame->GetPaneText(4), " - - - ");

    // A refused mode change posts 1138: back to design mode, link closed, library unloaded.
    Trigger(ztcmd::Tuning);
    ASSERT_EQ(frame->mGetToolMode(), 3);
    frame->PostMessage(nullptr, ZTM_LEAVE_TUNING, 1, 0);
    ASSERT_TRUE(PumpUntil([&] { return frame->mGetToolMode() == 1; }));
    EXPECT_FALSE(app->mGetTuningHost().mIsTuningLinkOpen());
    EXPECT_FALSE(app->mGetTuningHost().mIsLibraryLoaded());
}

// The profiling dialog's Refresh profiles the layout again; its rows belong to the open system and go
// with it.
TEST_F(TuningTest, ProfilingRefreshProfilesAgainAndClosingTheSystemEmptiesTheRows)
{
    ZtInstallShellDialogs(nullptr);   // the program's own profiling dialog
    CZTFrameWnd* frame = Start({"/nosp", SampleSystem()});
    ASSERT_TRUE(PumpUntil([&] { return System()->mGetSystemName() == "SampleSystem"; }));
    auto* dialog = frame->findChild<CProfileDialog*>();
    ASSERT_NE(dialog, nullptr);
    const int modules = Model()->mGetModuleCount();
    ASSERT_GT(modules, 0);
    Trigger(ztcmd::Tuning);
    ASSERT_EQ(frame->mGetToolMode(), 3);
    CZtStatusPoller& poller = frame->mGetStatusPoller();

    QPushButton* refresh = dialog->mGetButton(828);
    ASSERT_TRUE(refresh->isEnabled());
    QTest::mouseClick(refresh, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return poller.mGetProfileIndex() >= 0; }))
        << "Refresh starts Profile Modules";
    EXPECT_TRUE(Action(ztcmd::ProfileModules)->isChecked());
    EXPECT_FALSE(refresh->isEnabled()) << "no second run while one runs";
    ASSERT_TRUE(PumpUntil([&] { return poller.mGetProfileIndex() < 0; }, 30000));
    EXPECT_EQ(static_cast<int>(poller.mGetProfileResults().size()), modules);
    EXPECT_EQ(static_cast<int>(dialog->mGetRows().mGetRows().size()), modules);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(Action(ztcmd::ProfileModules)->isChecked());

    // Back in design mode the rows stay; the system's close takes them with it.
    Trigger(ztcmd::Design);
    EXPECT_EQ(static_cast<int>(dialog->mGetRows().mGetRows().size()), modules);
    QTest::mouseClick(refresh, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_LT(poller.mGetProfileIndex(), 0) << "no profiling outside tuning mode";
    EXPECT_EQ(frame->GetPaneText(0), "Modules are profiled in Tuning mode.");
    boxes.answers.push_back(IDNO);
    Trigger(ztcmd::Close);
    EXPECT_EQ(System()->mGetSystemName(), "");
    EXPECT_TRUE(poller.mGetProfileResults().empty());
    EXPECT_TRUE(dialog->mGetRows().mGetRows().empty());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(dialog->mGetButton(827)->isEnabled()) << "nothing left to export";
}

// A module's inspector panel in the program: opened from the instance, following the tool modes,
// closed with the system.
TEST_F(TuningTest, InspectorPanelFollowsTheProgramsToolModes)
{
    CZTFrameWnd* frame = Start({"/nosp", SampleSystem()});
    ASSERT_TRUE(PumpUntil([&] { return System()->mGetSystemName() == "SampleSystem"; }));
    ASSERT_GT(Model()->mGetModuleCount(), 0);
    CZtBaseSymbol* s = Model()->mGetModule(0);
    s->OnShowProperties();
    QCoreApplication::processEvents();
    CDlgInspector* panel = frame->mGetInspectorPanels()->mGetPanel(s);
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowTitle(), QString::fromStdString(s->mGetInstanceName() + ": " + s->mGetLabel()));
    EXPECT_EQ(panel->mGetToolMode(), 1);
    Trigger(ztcmd::Tuning);
    ASSERT_EQ(frame->mGetToolMode(), 3);
    EXPECT_EQ(panel->mGetToolMode(), 3);
    Trigger(ztcmd::Design);
    EXPECT_EQ(panel->mGetToolMode(), 1);
    // The same panel comes back on the next show; closing the system takes the panels down.
    s->OnShowProperties();
    EXPECT_EQ(frame->mGetInspectorPanels()->mGetPanel(s), panel);
    boxes.answers.push_back(IDNO);   // the save question, should the layout count as modified
    Trigger(ztcmd::Close);
    QCoreApplication::processEvents();
    EXPECT_EQ(System()->mGetSystemName(), "");
    EXPECT_EQ(frame->mGetInspectorPanels()->mGetPanelCount(), 0);
}

// The Mixer's gains follow its input count: a panel open while a script or the module's properties
// change the count shows the new gain at once, not only after it was closed and opened again.
TEST_F(ShellTest, AnOpenPanelFollowsItsModulesPinCount)
{
    CZTFrameWnd* frame = Start({"/nosp", SampleSystem()});
    ASSERT_TRUE(PumpUntil([&] { return System()->mGetSystemName() == "SampleSystem"; }));
    CZtBaseSymbol* mix = Model()->mGetModuleByName("MixL");
    ASSERT_NE(mix, nullptr);
    mix->OnShowProperties();
    QCoreApplication::processEvents();
    CDlgInspector* panel = frame->mGetInspectorPanels()->mGetPanel(mix);
    ASSERT_NE(panel, nullptr);
    auto gains = [&] {
        for (QWidget* w : panel->mGetControls())
            if (auto* a = qobject_cast<CDlgMinMaxArray*>(w))
                return a->mGetElementCount();
        return -1;
    };
    ASSERT_EQ(gains(), 2);
    ASSERT_EQ(Model()->mSetModuleIOPinCount(0, "MixL", 0, 3, 0, -1, 0, 0), S_OK);
    EXPECT_TRUE(PumpUntil([&] { return gains() == 3; }, 2000)) << gains();
    EXPECT_EQ(frame->mGetInspectorPanels()->mGetPanel(mix), panel) << "the same panel, built anew";
}

// Without its library or its target the program cannot tune: it stays in design mode, says why once
// and keeps nothing loaded.
TEST_F(ShellTest, TuningModeThatCannotReachTheTargetStaysInDesignModeAndSaysWhyOnce)
{
    struct Case {
        const char* what;
        const char* library;   // the platform's tuning library
        const char* firstWords;
    };
    for (const Case& c : {Case{"a library the Designer folder lacks", "zt_tuning_none.dll", "Unable to load the tuning DLL."},
                          Case{"no development environment on the bus", nullptr, "Symbol lookup error."}}) {
        SCOPED_TRACE(c.what);
        if (c.library) {
            std::ostringstream read;
            read << std::ifstream(platform, std::ios::binary).rdbuf();
            std::string xml = read.str();
            const std::size_t at = xml.find("zt_tuning_hxl.dll");
            ASSERT_NE(at, std::string::npos);
            xml.replace(at, std::strlen("zt_tuning_hxl.dll"), c.library);
            std::ofstream(platform, std::ios::binary) << xml;
        } else {
            setenv("ZT_DEVENV_BUS_NAME", ("org.zenthra.Test.Nobody" + std::to_string(getpid())).c_str(), 1);
        }
        CZTFrameWnd* frame = Start({"/nosp", SampleSystem()});
        ASSERT_TRUE(PumpUntil([&] { return System()->mGetSystemName() == "SampleSystem"; }));
        Trigger(ztcmd::Tuning);
        unsetenv("ZT_DEVENV_BUS_NAME");
        EXPECT_EQ(frame->mGetToolMode(), 1);
        EXPECT_TRUE(Action(ztcmd::Design)->isChecked());
        EXPECT_FALSE(Action(ztcmd::Tuning)->isChecked());
        EXPECT_FALSE(app->mGetTuningHost().mIsLibraryLoaded());
        EXPECT_FALSE(System()->mIsTuningActive());
        ASSERT_EQ(boxes.shown.size(), 1u) << boxes.shown.front().text << "\n--\n" << boxes.shown.back().text;
        EXPECT_EQ(boxes.shown[0].text.find(c.firstWords), 0u) << boxes.shown[0].text;
        TearDown();
        SetUp();
        boxes.shown.clear();
    }
}

// A DSP runs the code generated from the system as it was when that code was loaded: a module added
// since is not in it. zt-sim started with the saved system stands for such a DSP, on either family.
// Tuning a layout with a module added after it started fails with the lookup's own line, stays in design
// mode and says what to do; once the system is saved and zt-sim started again with it, or without a
// system (every symbol answered), the same layout tunes.
class LoadedProgramTest : public TuningTest, public ::testing::WithParamInterface<bool> {
protected:
    bool FixedPoint() const { return GetParam(); }
};

TEST_P(LoadedProgramTest, AModuleAddedAfterTheDspWasLoadedIsNotFound)
{
    if (FixedPoint()) {
        // The Greywing sample with the sample system's four inputs.
        std::ifstream in(bin + "/Designer/Platforms/GreywingEval/GreywingEval.xml", std::ios::binary);
        std::stringstream read;
        read << in.rdbuf();
        std::string xml = read.str();
        const std::size_t from = xml.find("<inputPinNames>"), to = xml.find("</inputPinNames>");
        ASSERT_TRUE(from != std::string::npos && to != std::string::npos);
        xml.replace(from, to - from, "<inputPinNames><pin>In 1</pin><pin>In 2</pin><pin>In 3</pin><pin>In 4</pin>");
        std::filesystem::create_directories(tmp + "/Designer/Platforms/GreywingEval");
        platform = tmp + "/Designer/Platforms/GreywingEval/GreywingEval.xml";
        std::ofstream(platform, std::ios::binary) << xml;
        zt::profile::App().WriteProfileString("CurrentSession", "Session",
                                              ("Greywing Evaluation Board=" + platform).c_str());
    }
    InstallCustomInspectors();   // the Biquad's own
    const std::string system = SampleSystem();
    const QStringList family = FixedPoint() ? QStringList{"--family", "byte"} : QStringList{};
    ASSERT_TRUE(StartSimulator(QStringList{"--system", QString::fromStdString(system)} + family));
    CZTFrameWnd* frame = Start({"/nosp", system});
    ASSERT_TRUE(PumpUntil([&] { return System()->mGetSystemName() == "SampleSystem"; }));
    ASSERT_EQ(System()->mIsFixedPointProcessor(), FixedPoint());
    std::string name;
    int index = -1;
    ASSERT_EQ(frame->mAddModuleToLayout(0, "Biquad", 900, 60, &name, &index), S_OK);
    ASSERT_EQ(name, "Biquad1");
    g_pOutputWnd->mClearMessages();

    Trigger(ztcmd::Tuning);
    EXPECT_EQ(frame->mGetToolMode(), 1);
    EXPECT_TRUE(Action(ztcmd::Design)->isChecked());
    EXPECT_FALSE(System()->mIsTuningActive());
    ASSERT_EQ(boxes.shown.size(), 1u) << (boxes.shown.empty() ? "" : boxes.shown.back().text);
    EXPECT_EQ(boxes.shown[0].text.find("Symbol lookup error."), 0u) << boxes.shown[0].text;
    const std::string output = g_pOutputWnd->Text();
    for (const char* line : {"Symbol Lookup Error: identifier \"Layout1_Biquad1\" is undefined\n",
                             "Symbol Lookup error: Unable to locate address for symbol &Layout1_Biquad1\n",
                             "The program on the DSP was not generated from this layout: generate code (System > "
                             "Generate Code) and load it on the DSP; for the simulated DSP, save the system and "
                             "restart zt-sim with it.\n"})
        EXPECT_NE(output.find(line), std::string::npos) << line << "\n--\n" << output;

    // Saved and loaded anew, the DSP holds the Biquad; a zt-sim without a system answers every symbol.
    Trigger(ztcmd::Save);
    struct Arm {
        const char* what;
        bool withSystem;
    };
    for (const Arm arm : {Arm{"the saved system loaded", true}, Arm{"no system loaded", false}}) {
        SCOPED_TRACE(arm.what);
        ASSERT_TRUE(StartSimulator(arm.withSystem ? QStringList{"--system", QString::fromStdString(system)} + family
                                                  : family));
        boxes.shown.clear();
        g_pOutputWnd->mClearMessages();
        Trigger(ztcmd::Tuning);
        ASSERT_EQ(frame->mGetToolMode(), 3) << (boxes.shown.empty() ? "" : boxes.shown[0].text) << "\n"
                                            << g_pOutputWnd->Text();
        EXPECT_TRUE(boxes.shown.empty());
        EXPECT_NE(Model()->mGetModuleByName("Biquad1")->mGetDspAddress(), 0);
        Trigger(ztcmd::Design);
        ASSERT_EQ(frame->mGetToolMode(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Families, LoadedProgramTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Greywing" : "Koral"; });
