// Start-up order and the single-instance guard: "addpath" is handled before the running instance is
// asked; the real program started while the first is still starting waits for it, then hands over only
// its file name, as a full path in text, and ends without a window; the first instance opens that file.
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include "ztapp/shell/frame/ztsingleinst.h"
#include "ztapp/shell/tests/shelltestutil.h"

namespace {

// The program itself, started as a second instance in the test's runtime folder.
std::unique_ptr<QProcess> StartProgram(const std::string& runtime, const QStringList& args)
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p->setProcessEnvironment(env);
    p->setWorkingDirectory(QString::fromStdString(runtime));
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(QString::fromStdString(BinDir() + "/Zenthra"), args);
    return p;
}

}  // namespace

TEST_F(ShellTest, AddPathIsHandledBeforeTheRunningInstanceIsAsked)
{
    std::vector<std::string> texts;
    QObject owner;
    CInstanceChecker first(kZtInstanceName, QString::fromStdString(tmp));
    ASSERT_TRUE(first.AcquireStartupLock());
    ASSERT_TRUE(first.PublishMainWindow(&owner, [&](const std::string& t) { texts.push_back(t); }));

    zt::profile::App().WriteProfileString("ModulePaths", "Items", "/old/mods;");
    CZTApp second;
    second.m_runtimeFolder = QString::fromStdString(tmp);
    EXPECT_FALSE(second.InitInstance({"/addpath", tmp + "/mods"}));
    EXPECT_EQ(second.m_exitCode, 0);
    EXPECT_EQ(second.mGetFrame(), nullptr);
    std::vector<std::string> paths;
    LoadGlobalModulePaths(paths);
    EXPECT_EQ(paths, (std::vector<std::string>{tmp + "/mods", "/old/mods"}));
    QCoreApplication::processEvents();
    EXPECT_TRUE(texts.empty());
}

// The registration commands are done by the program started with them, even while another instance
// runs, and end it without a window: "Unregserver" says how it went unless a client started it.
TEST_F(ShellTest, RegistrationCommandsAreDoneHereAndEndTheProgram)
{
    std::vector<std::string> texts;
    QObject owner;
    CInstanceChecker first(kZtInstanceName, QString::fromStdString(tmp));
    ASSERT_TRUE(first.AcquireStartupLock());
    ASSERT_TRUE(first.PublishMainWindow(&owner, [&](const std::string& t) { texts.push_back(t); }));
    struct Case {
        std::vector<std::string> args;
        bool succeeds;
        const char* calls;   // r: registered, u: unregistered
        const char* box;     // "" none
        int exitCode;
    } cases[] = {
        {{"/Regserver"}, true, "r", "", 0},
        {{"-RegServer"}, false, "r", "", 1},
        {{"/Unregserver"}, true, "u", "The automation server was unregistered.", 0},
        {{"/Unregister"}, false, "u", "The automation server could not be unregistered.", 1},
        {{"/Unregserver", "-Embedding"}, true, "u", "", 0},
        {{"/Unregserver", "/Embedding"}, false, "u", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        CZTApp program;
        program.m_runtimeFolder = QString::fromStdString(tmp);
        g_pMessageBoxUi = &boxes;
        boxes.shown.clear();
        std::string calls;
        program.m_automation.registerServer = [&] { calls += 'r'; return c.succeeds; };
        program.m_automation.unregisterServer = [&] { calls += 'u'; return c.succeeds; };
        EXPECT_FALSE(program.InitInstance(c.args));
        EXPECT_EQ(program.m_exitCode, c.exitCode);
        EXPECT_EQ(program.mGetFrame(), nullptr);
        EXPECT_EQ(calls, c.calls);
        ASSERT_EQ(boxes.shown.size(), *c.box ? 1u : 0u);
        if (*c.box) {
            EXPECT_EQ(boxes.shown[0].text, c.box);
        }
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(texts.empty());   // nothing was handed to the running instance
}

TEST_F(ShellTest, ASecondProgramWaitsForTheFirstThenHandsOverItsFileAsText)
{
    std::vector<std::string> texts;
    QObject owner;
    CInstanceChecker first(kZtInstanceName, QString::fromStdString(tmp));
    ASSERT_TRUE(first.AcquireStartupLock());   // the first is still starting

    auto second = StartProgram(tmp, {"Relative.zts"});
    ASSERT_TRUE(second->waitForStarted(5000));
    PumpUntil([&] { return false; }, 700);
    EXPECT_EQ(second->state(), QProcess::Running) << "the second start did not wait for the first";

    ASSERT_TRUE(first.PublishMainWindow(&owner, [&](const std::string& t) { texts.push_back(t); }));
    ASSERT_TRUE(PumpUntil([&] { return second->state() == QProcess::NotRunning; }, 15000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    PumpUntil([&] { return !texts.empty(); }, 2000);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], tmp + "/Relative.zts");
}

TEST_F(ShellTest, TheFirstInstanceOpensTheFileASecondStartHandsOver)
{
    CZTFrameWnd* frame = Start();
    ASSERT_NE(frame, nullptr);
    const std::string sample = SampleSystem();
    auto second = StartProgram(tmp, {QString::fromStdString(sample)});
    ASSERT_TRUE(PumpUntil([&] { return second->state() == QProcess::NotRunning; }, 15000));
    EXPECT_EQ(second->exitCode(), 0);
    ASSERT_TRUE(PumpUntil([&] { return System()->mGetSystemName() == "SampleSystem"; })) << g_pOutputWnd->Text();
    EXPECT_EQ(Model()->mGetModuleCount(), 10);
}

TEST_F(ShellTest, SplashAndWindowPositionFollowTheSettings)
{
    struct Case {
        std::vector<std::string> args;
        const char* noSplash;
        bool splash;
    };
    for (const Case& c : {Case{{}, "0", true}, Case{{"/NOSPLASH"}, "0", false}, Case{{}, "1", false}}) {
        zt::profile::App().WriteProfileString("Settings", "NoSplash", c.noSplash);
        CZTFrameWnd* frame = Start(c.args);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->mGetSplash() != nullptr, c.splash);
        EXPECT_EQ(frame->mIsTimerActive(kSplashTimer), c.splash);
        EXPECT_TRUE(frame->mIsTimerActive(kHoverTimer));
        EXPECT_TRUE(frame->mIsTimerActive(kStatusTimer));
        if (c.splash) {
            frame->OnTimer(kSplashTimer);
            EXPECT_EQ(frame->mGetSplash(), nullptr);
        }
        app.reset();
    }
    // A stored rectangle with Left 0 is not restored; a usable one is.
    zt::profile::App().WriteProfileString("Settings", "NoSplash", "1");
    ZtWriteFramePos({100, 0, 900, 700});
    EXPECT_NE(Start()->geometry().left(), 0 + 900);
    app.reset();
    ZtWriteFramePos({100, 60, 960, 700});
    CZTFrameWnd* frame = Start();
    EXPECT_EQ(frame->width(), 900);
    EXPECT_EQ(frame->height(), 600);
}
