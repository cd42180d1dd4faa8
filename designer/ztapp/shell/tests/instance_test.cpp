// Start-up order and the single-instance guard: "addpath" is handled before the running instance is
// asked; the real program started while the first is still starting waits for it, then hands over only
// its file name, as a full path in text, and ends without a window; the first instance opens that file.
// A request to end reaches the running instance as such and never as a file name, nor the reverse, and
// the running program ends with the code asked for.
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTimer>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <tuple>
#include <future>
#include <iterator>

#include "platform/profile/tests/profiletestutil.h"
#include "ztapp/shell/frame/ztdialogs.h"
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

// A sender's connection to the instance socket at path.
int ConnectTo(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0) << path;
    return fd;
}

// A text message: its length as a 32-bit big-endian word, then its bytes.
std::string Framed(std::uint32_t length, const std::string& text)
{
    return std::string{char(length >> 24), char(length >> 16), char(length >> 8), char(length)} + text;
}

// A sender's call, made on a thread of its own while this one's event loop serves the running instance.
template <class F>
bool SentWhileServing(F send)
{
    auto result = std::async(std::launch::async, send);
    PumpUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 15000);
    return result.get();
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

// "addpath" puts its folder on top of the list the file holds when it is written. Started while the
// settings cannot be read (a write killed between its renames, its record unplayable for the first looks),
// its folder never goes over a list it could not read, whatever look the fault clears at: the file keeps
// its list, with or without the new folder first.
TEST_F(ShellTest, AddPathNeverWritesOverAListItCouldNotRead)
{
    static int failing = 0;   // the looks at the old file's second name that still fail
    const auto countdown = [](zt::SaveStep step, const std::string& path) -> int {
        if (step != zt::SaveStep::examine || !profiletest::IsSecondNameOf(path, profiletest::g_ini))
            return 0;
        return failing > 0 && failing-- > 0 ? EIO : 0;
    };
    // The fault clears after each number of looks in turn, until one that outlasts the whole run.
    failing = 0;
    for (int looks = 0; looks < 200 && failing == 0; ++looks) {
        SCOPED_TRACE(looks);
        const std::string dir = tmp + "/add" + std::to_string(looks), path = dir + "/Zenthra.ini";
        std::filesystem::create_directories(dir);
        zt::profile::ScopedIniPath at(path);
        std::ofstream(path, std::ios::binary) << "[ModulePaths]\r\nItems=/old/a;/old/b;\r\n";
        ASSERT_TRUE(profiletest::KillAWriteBetweenItsRenames(path));
        failing = looks;
        zt::SetSaveStepHook(countdown);
        CZTApp adder;
        adder.m_runtimeFolder = QString::fromStdString(tmp);
        EXPECT_FALSE(adder.InitInstance({"/addpath", tmp + "/mods"}));
        zt::SetSaveStepHook(nullptr);
        std::vector<std::string> paths;
        LoadGlobalModulePaths(paths);
        if (adder.m_exitCode == 0)
            EXPECT_EQ(paths, (std::vector<std::string>{tmp + "/mods", "/old/a", "/old/b"}));
        else
            EXPECT_EQ(paths, (std::vector<std::string>{"/old/a", "/old/b"}));
    }
    EXPECT_GT(failing, 0) << "the fault never outlasted a run";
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

// The running instance takes a text only as a whole message of the agreed form and answers it with
// its receipt; a length beyond the limit or a NUL in the text drops the sender unanswered. Its socket
// replaces one left behind by an instance that ended without removing it, is this user's only, and
// goes when the instance does.
TEST_F(ShellTest, TheInstanceSocketTakesOnlyWholeWellFormedTexts)
{
    const std::string path = tmp + "/zenthra-" + kZtInstanceName + ".socket";
    const auto connectTo = [&] { return ConnectTo(path); };
    {   // left behind: bound, never listened on, never removed
        const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
        ::close(stale);
    }
    std::vector<std::string> texts;
    auto owner = std::make_unique<QObject>();
    CInstanceChecker first(kZtInstanceName, QString::fromStdString(tmp));
    ASSERT_TRUE(first.AcquireStartupLock());
    ASSERT_TRUE(first.PublishMainWindow(owner.get(), [&](const std::string& t) { texts.push_back(t); }));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << st.st_mode;

    const auto framed = Framed;
    struct Case {
        const char* what;
        std::vector<std::string> pieces;   // sent one after another, the event loop running between
        bool answered;
    };
    const std::vector<Case> cases = {
        {"whole text in pieces", {framed(8, "/a/b").substr(0, 2), framed(8, "/a/b").substr(2), ".zts"}, true},
        {"empty text", {framed(0, "")}, true},
        {"length beyond the limit", {framed(CInstanceChecker::kMaxText + 1, "x")}, false},
        {"NUL in the text", {framed(3, std::string("a\0b", 3))}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int fd = connectTo();
        for (const std::string& piece : c.pieces) {
            ASSERT_EQ(::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL), static_cast<ssize_t>(piece.size()));
            PumpUntil([] { return false; }, 30);
        }
        char reply = 0;
        ssize_t got = -1;
        PumpUntil([&] {
            got = ::recv(fd, &reply, 1, MSG_DONTWAIT);
            return got >= 0;
        }, 3000);
        ::close(fd);
        if (c.answered) {
            EXPECT_EQ(got, 1);
            EXPECT_EQ(reply, 1);
        } else {
            EXPECT_EQ(got, 0) << "dropped without a receipt";
        }
    }
    PumpUntil([&] { return texts.size() >= 2; }, 2000);
    EXPECT_EQ(texts, (std::vector<std::string>{"/a/b.zts", ""}));

    owner.reset();
    EXPECT_FALSE(std::filesystem::exists(path));
}

namespace {
int g_accepts = 0;
bool g_noDescriptor = false;
std::int64_t g_socketNow = 0;
int CountedAccept()
{
    ++g_accepts;
    return g_noDescriptor ? EMFILE : 0;
}
std::int64_t SocketNow() { return g_socketNow; }
}  // namespace

// A program out of descriptors cannot take a sender's connection; the socket goes on saying that one
// waits. It waits for a descriptor to be free rather than trying again at once, which spun as long as
// senders came: it tries again once one of its own connections has ended, or after a pause on its clock,
// and the senders that waited meanwhile are served then.
TEST_F(ShellTest, TheInstanceSocketWaitsForAFreeDescriptorWithoutSpinning)
{
    g_accepts = 0;
    g_noDescriptor = false;
    g_socketNow = 0;
    CInstanceChecker::SetTestHooks(&CountedAccept, &SocketNow);
    const std::unique_ptr<void, void (*)(void*)> unhook(&g_accepts, [](void*) {
        CInstanceChecker::SetTestHooks(nullptr, nullptr);
    });
    std::vector<std::string> texts;
    QObject owner;
    CInstanceChecker first(kZtInstanceName, QString::fromStdString(tmp));
    ASSERT_TRUE(first.AcquireStartupLock());
    ASSERT_TRUE(first.PublishMainWindow(&owner, [&](const std::string& t) { texts.push_back(t); }));
    const std::string path = first.ServerName().toStdString();
    const auto send = [](int fd, const std::string& text) {
        const std::string message = Framed(static_cast<std::uint32_t>(text.size()), text);
        EXPECT_EQ(::send(fd, message.data(), message.size(), MSG_NOSIGNAL), static_cast<ssize_t>(message.size()));
    };
    const auto answered = [](const std::vector<int>& senders) {
        return PumpUntil([&] {
            return std::all_of(senders.begin(), senders.end(), [](int fd) {
                char reply = 0;
                return ::recv(fd, &reply, 1, MSG_DONTWAIT | MSG_PEEK) == 1;
            });
        });
    };
    const auto rounds = [] {
        for (int i = 0; i < 200; ++i)
            QCoreApplication::processEvents();
    };

    // Taken while descriptors are free; its text comes later.
    const int taken = ConnectTo(path);
    ASSERT_TRUE(PumpUntil([] { return g_accepts >= 2; }));   // taken, then none waits
    g_noDescriptor = true;
    std::vector<int> waiting;
    for (const char* text : {"/w/1.zts", "/w/2.zts", "/w/3.zts"}) {
        waiting.push_back(ConnectTo(path));
        send(waiting.back(), text);
    }
    int before = g_accepts;
    rounds();
    EXPECT_EQ(g_accepts, before + 1) << "tried again at once";
    rounds();
    EXPECT_EQ(g_accepts, before + 1) << "tried again before a descriptor could be free";
    // The connection taken ends: its descriptor is free.
    g_noDescriptor = false;
    send(taken, "/w/0.zts");
    EXPECT_TRUE(answered(std::vector<int>{taken}));
    EXPECT_TRUE(answered(waiting));

    // Out of descriptors with none of its own connections open: after the pause.
    g_noDescriptor = true;
    const int late = ConnectTo(path);
    send(late, "/w/4.zts");
    before = g_accepts;
    rounds();
    EXPECT_EQ(g_accepts, before + 1);
    g_noDescriptor = false;
    rounds();
    EXPECT_EQ(g_accepts, before + 1) << "the pause is not over on the instance clock";
    g_socketNow += 100;
    EXPECT_TRUE(answered(std::vector<int>{late}));
    PumpUntil([&] { return texts.size() >= 5; }, 2000);
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"/w/0.zts", "/w/1.zts", "/w/2.zts", "/w/3.zts", "/w/4.zts"}));
    for (int fd : waiting)
        ::close(fd);
    ::close(taken);
    ::close(late);
}

// File names of every shape arrive as the texts they are, and only a request to end ends: names that
// look like the request's bytes, its word, a switch or hold newlines are texts. A text longer than the
// running instance takes is not sent at all.
TEST_F(ShellTest, ARequestToEndIsNeverTakenForAFileNameNorTheReverse)
{
    std::vector<std::string> texts;
    std::vector<int> closes;
    auto owner = std::make_unique<QObject>();
    CInstanceChecker first(kZtInstanceName, QString::fromStdString(tmp));
    ASSERT_TRUE(first.AcquireStartupLock());
    ASSERT_TRUE(first.PublishMainWindow(
        owner.get(), [&](const std::string& t) { texts.push_back(t); }, [&](int code) { closes.push_back(code); }));

    const std::string request("\xff\xff\xff\xff\0\0\0\x07", 8);
    const std::vector<std::string> names = {
        "/home/u/a.zts",
        "\xff\xff\xff\xff\x01\x02\x03\x04",
        request.substr(0, 4) + "x",
        "-close",
        "/u/two\nlines\n.zts",
        "",
        std::string(CInstanceChecker::kMaxText, 'n'),
    };
    CInstanceChecker second(kZtInstanceName, QString::fromStdString(tmp));
    for (const std::string& name : names)
        EXPECT_TRUE(SentWhileServing([&] { return second.ForwardToRunningInstance(name); })) << name.size();
    EXPECT_FALSE(SentWhileServing(
        [&] { return second.ForwardToRunningInstance(std::string(CInstanceChecker::kMaxText + 1, 'n')); }));
    PumpUntil([&] { return texts.size() >= names.size(); }, 3000);
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(texts, names);
    EXPECT_TRUE(closes.empty());

    texts.clear();
    for (int code : {7, 0, -3})
        EXPECT_TRUE(SentWhileServing([&] { return second.CloseRunningInstance(code); }));
    PumpUntil([&] { return closes.size() >= 3; }, 3000);
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(closes, (std::vector<int>{7, 0, -3}));
    EXPECT_TRUE(texts.empty());

    // A running instance that takes no request to end refuses one unanswered, and takes no text for it.
    owner.reset();
    closes.clear();
    owner = std::make_unique<QObject>();
    CInstanceChecker third(kZtInstanceName, QString::fromStdString(tmp));
    ASSERT_TRUE(third.AcquireStartupLock());
    ASSERT_TRUE(third.PublishMainWindow(owner.get(), [&](const std::string& t) { texts.push_back(t); }));
    EXPECT_FALSE(SentWhileServing([&] { return second.CloseRunningInstance(7); }));
    PumpUntil([] { return false; }, 100);
    EXPECT_TRUE(texts.empty());
}

// The real program asked to end ends through its event loop's end with the code asked for, and its
// socket goes with it.
TEST_F(ShellTest, TheRunningProgramEndsWithTheCodeItIsAskedFor)
{
    // An installation of its own: the program keeps its settings file beside itself.
    const std::string inst = tmp + "/inst";
    std::filesystem::create_directories(inst);
    std::error_code ec;
    std::filesystem::create_hard_link(bin + "/Zenthra", inst + "/Zenthra", ec);
    if (ec)
        std::filesystem::copy_file(bin + "/Zenthra", inst + "/Zenthra");
    std::filesystem::create_directory_symlink(bin + "/Designer", inst + "/Designer");
    std::ofstream(inst + "/Zenthra.ini") << "[CurrentSession]\r\nSession=Koral Evaluation Board=" << platform
                                         << "\r\n[Settings]\r\nNoSplash=1\r\n";
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(tmp));
    env.insert("XDG_DATA_HOME", QString::fromStdString(tmp + "/data"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(QString::fromStdString(tmp));
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QString::fromStdString(inst + "/Zenthra"), {"/nosp"});
    ASSERT_TRUE(program.waitForStarted(5000));

    CInstanceChecker asker(kZtInstanceName, QString::fromStdString(tmp));
    ASSERT_TRUE(PumpUntil([&] { return asker.IsAnotherInstanceRunning(); }, 15000)) << "the program never listened";
    EXPECT_TRUE(asker.CloseRunningInstance(42));
    ASSERT_TRUE(PumpUntil([&] { return program.state() == QProcess::NotRunning; }, 15000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 42);
    EXPECT_FALSE(asker.IsAnotherInstanceRunning());
    EXPECT_FALSE(std::filesystem::exists(asker.ServerName().toStdString()));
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
    ZtWriteFramePos({100, 60, 760, 550});
    CZTFrameWnd* frame = Start();
    EXPECT_EQ(frame->frameGeometry(), QRect(60, 100, 700, 450));
    app.reset();
    // One taller than the screen's available area is fitted into it.
    ZtWriteFramePos({100, 60, 760, 5000});
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    frame = Start();
    EXPECT_EQ(frame->frameGeometry(), QRect(60, area.top(), 700, area.height()));
}

// The program started while its settings cannot be read (a settings write killed between its renames left
// its record beside the file, and every look at the old file's second name fails) runs on their defaults,
// as the output window says, without a platform. Closed once the fault has gone, it writes only what the
// user did: the platform chosen, the system opened on top of the recent systems the file holds; the file's settings and the window's place it
// holds stay (the window stood where the program put it by default). Closed while the fault lasts, it
// writes nothing and says so before the window goes: in a box and in the output window.
TEST_F(ShellTest, AProgramStartedWithItsSettingsUnreadKeepsThemAtItsEnd)
{
    const std::string sample = SampleSystem();
    const std::string left = "[CurrentSession]\r\nSession=Koral Evaluation Board=" + platform + "\r\n" +
                             "[Settings]\r\nStartupMode=2\r\nValidateOnParse=1\r\nNoSplash=1\r\n"
                             "[RecentFiles]\r\nFileMax=4\r\nFile0=/s/a.zts\r\nFile1=/s/b.zts\r\n"
                             "[FramePos]\r\nTop=100\r\nLeft=60\r\nRight=760\r\nBottom=550\r\n";
    for (bool clears : {true, false}) {
        SCOPED_TRACE(clears ? "gone at the end" : "still there at the end");
        // A file of its own each time, which this program never read.
        const std::string dir = tmp + (clears ? "/gone" : "/lasts"), path = dir + "/Zenthra.ini";
        std::filesystem::create_directories(dir);
        zt::profile::ScopedIniPath at(path);
        std::ofstream(path, std::ios::binary) << left;
        ASSERT_TRUE(profiletest::KillAWriteBetweenItsRenames(path));
        boxes.shown.clear();

        profiletest::RecordUnplayable fault(path, EIO);
        CZTFrameWnd* frame = Start({"/nosp"}, [](CZTApp&) { g_pOutputWnd->mClearMessages(); });
        ASSERT_NE(frame, nullptr);
        std::string said = g_pOutputWnd->Text();
        std::erase(said, '\n');
        EXPECT_NE(said.find("Error: the settings in " + path + " are neither read nor written for now"), std::string::npos)
            << said;
        EXPECT_EQ(app->m_startupMode, 0);
        // No platform was read either: the user chooses it (Platform > Change Platform...), then opens.
        ASSERT_EQ(frame->mSelectSession("", platform), S_OK) << g_pOutputWnd->Text();
        frame->mOpenHandedFile(sample);
        ASSERT_TRUE(PumpUntil([&] { return System()->mGetSystemName() == "SampleSystem"; })) << g_pOutputWnd->Text();
        EXPECT_EQ(app->m_recentFiles, std::vector<std::string>{sample});
        PumpUntil([] { return false; }, 500);   // the window's place would be written by now
        if (clears)
            fault.Clear();
        frame->close();
        fault.Clear();
        said = g_pOutputWnd->Text();
        std::erase(said, '\n');
        app.reset();

        if (clears) {
            EXPECT_TRUE(boxes.shown.empty());
            for (const auto& [section, key, value] : std::vector<std::tuple<const char*, const char*, std::string>>{
                     {"CurrentSession", "Session", "Koral Evaluation Board=" + platform},
                     {"Settings", "StartupMode", "2"},
                     {"Settings", "ValidateOnParse", "1"},
                     {"RecentFiles", "File0", sample},
                     {"RecentFiles", "File1", "/s/a.zts"},
                     {"RecentFiles", "File2", "/s/b.zts"},
                     {"FramePos", "Top", "100"},
                     {"FramePos", "Left", "60"},
                     {"FramePos", "Right", "760"},
                     {"FramePos", "Bottom", "550"}})
                EXPECT_EQ(zt::profile::App().GetProfileString(section, key), value) << section << "/" << key;
            continue;
        }
        EXPECT_FALSE(std::filesystem::exists(path));
        const std::string lost = "Error: the settings in " + path + " could not be written as the program ended: ";
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text.rfind(lost, 0), 0u) << boxes.shown[0].text;
        EXPECT_NE(said.find(boxes.shown[0].text), std::string::npos) << said;
    }
}

// A start whose file cannot be opened shows its box while the splash is still up; the splash's close
// timer fires while the box waits for the user. The box belongs to no splash: it stays up until
// answered and the program carries on. (A box owned by the splash went with it, and the box on the
// stack was freed a second time.)
TEST_F(ShellTest, ABoxAtStartOutlivesTheSplash)
{
    const std::string sample = SampleSystem();
    const std::string folder = std::filesystem::path(sample).parent_path().string();
    std::string text;
    {
        std::ifstream in(sample, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    const auto write = [](const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    };
    write(folder + "/Empty.zts", "");
    write(folder + "/Truncated.zts", text.substr(0, text.size() / 2));
    // A valid system whose preset names a module the layout does not have.
    std::filesystem::create_directories(folder + "/SampleSystem.presets");
    write(folder + "/SampleSystem.presets/Stray.txt", "NoSuchModule.gain = 1;\n");
    struct Case {
        std::vector<std::string> args;
        bool box;   // the start shows a box
    } cases[] = {
        {{folder + "/Missing.zts"}, true},
        {{folder + "/Empty.zts"}, true},
        {{folder + "/Truncated.zts"}, true},
        {{sample}, false},
    };
    zt::profile::App().WriteProfileString("Settings", "NoSplash", "0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        app = std::make_unique<CZTApp>();
        app->m_runtimeFolder = QString::fromStdString(tmp);
        app->m_installFolder = bin;
        // The program's own boxes (the application object installs them), as a user sees them.
        int answered = 0;
        bool ownedBySplash = false, survived = true;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            QPointer<QMessageBox> box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !app->mGetFrame())
                return;
            for (QObject* o = box->parent(); o; o = o->parent())
                ownedBySplash |= o == static_cast<QObject*>(app->mGetFrame()->mGetSplash());
            // The splash's time is up while the box waits.
            if (app->mGetFrame()->mGetSplash())
                app->mGetFrame()->OnTimer(kSplashTimer);
            QCoreApplication::processEvents();
            survived &= !box.isNull();
            if (box)
                box->done(QMessageBox::Ok);
            ++answered;
        });
        answer.start(20);
        ASSERT_TRUE(app->InitInstance(c.args));
        CZTFrameWnd* frame = app->mGetFrame();
        ASSERT_NE(frame->mGetSplash(), nullptr);
        if (c.box) {
            EXPECT_TRUE(PumpUntil([&] { return answered > 0; }, 15000)) << "no box";
        }
        // Past the splash's own two seconds: nothing is left to free twice.
        PumpUntil([&] { return frame->mGetSplash() == nullptr; }, 15000);
        PumpUntil([] { return false; }, 300);
        answer.stop();
        EXPECT_FALSE(ownedBySplash);
        EXPECT_TRUE(survived) << "the box went before it was answered";
        EXPECT_EQ(frame->mGetSplash(), nullptr);
        EXPECT_TRUE(frame->isVisible());
        app.reset();
    }
}
