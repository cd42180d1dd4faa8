#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/profile/profile.h"
#include "platform/profile/tests/profiletestutil.h"
#include "platform/services/fileio.h"
#include "platform/services/outputwnd.h"

namespace fs = std::filesystem;
using namespace zt::profile;

namespace {

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/zt_profile_XXXXXX";
        dir = mkdtemp(tmpl);
        ini = dir + "/Zenthra.ini";
    }
    void TearDown() override { fs::remove_all(dir); }

    void Put(const std::string& text)
    {
        std::ofstream(ini, std::ios::binary) << text;
    }
    std::string Text() const
    {
        std::ifstream in(ini, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string Get(const std::string& s, const std::string& k) const { return GetPrivateProfileString(s, k, "<def>", ini); }

    std::string dir, ini;
};

const char* kHandWritten =
    "; settings kept by hand\r\n"
    "[Settings]\r\n"
    "StartupMode = 2\r\n"
    "  tuningstring=\"  spaced value  \"\r\n"
    "Single='x'\r\n"
    "Lone=\"\r\n"
    "Mixed=\"a'\r\n"
    "Empty=\r\n"
    "startupmode=9\r\n"
    "Count=  -42abc\r\n"
    "Word=abc\r\n"
    "Huge=99999999999\r\n"
    "\r\n"
    "[ settings ]\r\n"
    "Later=1\r\n"
    "[InspectorColors]\r\n"
    "InspectorFace=230,230,230\r\n";

}  // namespace

TEST_F(ProfileTest, ReadsHandWrittenFile)
{
    Put(kHandWritten);
    struct Case {
        const char *section, *key, *value;
    } cases[] = {
        {"SETTINGS", "startupMODE", "2"},            // case-insensitive; the first key wins over "startupmode=9"
        {"Settings", "TuningString", "  spaced value  "},   // one pair of quotes stripped, inside kept
        {"Settings", "Single", "x"},
        {"Settings", "Lone", "\""},                   // a lone quote is no pair
        {"Settings", "Mixed", "\"a'"},
        {"Settings", "Empty", ""},
        {"Settings", "Missing", "<def>"},
        {"Settings", "Later", "<def>"},               // only the first [Settings] section is searched
        {"NoSuchSection", "StartupMode", "<def>"},
        {"inspectorcolors", "InspectorFace", "230,230,230"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Get(c.section, c.key), c.value) << c.section << "/" << c.key;

    EXPECT_EQ(GetPrivateProfileInt("Settings", "StartupMode", 7, ini), 2);
    EXPECT_EQ(GetPrivateProfileInt("Settings", "Count", 7, ini), -42);
    EXPECT_EQ(GetPrivateProfileInt("Settings", "Word", 7, ini), 0);      // present but not a number
    EXPECT_EQ(GetPrivateProfileInt("Settings", "Empty", 7, ini), 0);
    EXPECT_EQ(GetPrivateProfileInt("Settings", "Huge", 7, ini), 2147483647);
    EXPECT_EQ(GetPrivateProfileInt("Settings", "Missing", 7, ini), 7);
    EXPECT_EQ(GetPrivateProfileString("A", "B", "dflt", dir + "/absent.ini"), "dflt");
}

TEST_F(ProfileTest, WritesKeepTheRestOfTheFile)
{
    Put(kHandWritten);
    ASSERT_TRUE(WritePrivateProfileString("settings", "STARTUPMODE", "1", ini));   // replaces the first match
    ASSERT_TRUE(WritePrivateProfileString("Settings", "NewKey", "v", ini));        // appended to the first section
    ASSERT_TRUE(WritePrivateProfileString("Fresh", "K", "a=b", ini));             // new section at the end
    // NewKey goes after the section's last entry, before its blank separator line.
    std::string plain = kHandWritten;
    plain.replace(plain.find("StartupMode = 2"), 15, "STARTUPMODE=1");
    plain.insert(plain.find("Huge=99999999999\r\n") + 18, "NewKey=v\r\n");
    plain += "\r\n[Fresh]\r\nK=a=b\r\n";
    EXPECT_EQ(Text(), plain);
    EXPECT_EQ(Get("fresh", "k"), "a=b");
}

// Settings are written again on every start and open; a value the file already holds leaves the file
// as it is (not replaced, not synced), any other value replaces it.
TEST_F(ProfileTest, WritingTheValueTheFileHoldsLeavesTheFile)
{
    Put("[A]\r\nx=1\r\ny = 2\r\n");
    const auto inode = [this] {
        struct stat st {};
        return ::stat(ini.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    const auto before = inode();
    ASSERT_TRUE(WritePrivateProfileString("A", "x", "1", ini));
    EXPECT_EQ(inode(), before);
    ASSERT_TRUE(WritePrivateProfileString("A", "y", "2", ini));   // written differently: rewritten as the program writes
    EXPECT_EQ(Text(), "[A]\r\nx=1\r\ny=2\r\n");
    ASSERT_TRUE(WritePrivateProfileString("A", "x", "3", ini));
    EXPECT_EQ(Text(), "[A]\r\nx=3\r\ny=2\r\n");
}

TEST_F(ProfileTest, DeletesKeysAndSections)
{
    Put("[A]\nx=1\ny=2\n[B]\nz=3\n[a]\nx=4\n");
    ASSERT_TRUE(WritePrivateProfileString("a", "X", nullptr, ini));
    EXPECT_EQ(Text(), "[A]\ny=2\n[B]\nz=3\n[a]\nx=4\n");
    ASSERT_TRUE(WritePrivateProfileString("b", nullptr, nullptr, ini));
    EXPECT_EQ(Text(), "[A]\ny=2\n[a]\nx=4\n");
    // Deleting what is not there succeeds and leaves the file alone.
    ASSERT_TRUE(WritePrivateProfileString("Nope", nullptr, nullptr, ini));
    ASSERT_TRUE(WritePrivateProfileString("A", "nope", nullptr, ini));
    EXPECT_EQ(Text(), "[A]\ny=2\n[a]\nx=4\n");
    // New lines follow the file's own line end; a last line without one gets one first.
    Put("[A]\nx=1");
    ASSERT_TRUE(WritePrivateProfileString("A", "y", "2", ini));
    EXPECT_EQ(Text(), "[A]\nx=1\ny=2\n");
}

TEST_F(ProfileTest, WriteCreatesFileAndFolder)
{
    std::string nested = dir + "/zenthra/Zenthra.ini";
    ASSERT_TRUE(WritePrivateProfileString("Settings", "ValidateOnParse", "1", nested));
    EXPECT_EQ(GetPrivateProfileInt("Settings", "ValidateOnParse", 0, nested), 1);
    std::ifstream in(nested, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(all, "[Settings]\r\nValidateOnParse=1\r\n");
    // No temporary file is left beside it; only the writers' lock file is.
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir + "/zenthra"))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Zenthra.ini", "Zenthra.ini.lock"}));
}

// Two programs writing at once each read, changed and replaced the file, and about half of each
// other's keys were lost while every write reported success.
TEST_F(ProfileTest, ConcurrentWritersKeepEveryKey)
{
    Put("[Settings]\r\n");
    constexpr int kWriters = 3, kKeys = 60;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = fork();
        if (pid == 0) {
            bool all = true;
            for (int k = 0; k < kKeys; ++k) {
                const std::string key = "W" + std::to_string(w) + "K" + std::to_string(k);
                all = WritePrivateProfileString("Settings", key.c_str(), "1", ini) && all;
            }
            _exit(all ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    int present = 0;
    for (int w = 0; w < kWriters; ++w)
        for (int k = 0; k < kKeys; ++k)
            present += GetPrivateProfileInt("Settings", "W" + std::to_string(w) + "K" + std::to_string(k), 0, ini);
    EXPECT_EQ(present, kWriters * kKeys);
}

// A file read once is kept parsed; every later read must still see each kind of change made since:
// our own write, another program's save (a new file renamed over it), an in-place rewrite of the
// same size whose modification time is put back, and a same-size rewrite right after a fresh write
// (within one tick of the file system's clock the times cannot tell the two apart).
TEST_F(ProfileTest, KeptReadsSeeEveryLaterChange)
{
    const auto age = [&] {
        const timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, ini.c_str(), old, 0), 0);
    };
    struct Change {
        const char* what;
        bool aged;
        std::function<void()> make;
        const char* expect;
    };
    const std::vector<Change> changes = {
        {"own write", true, [&] { ASSERT_TRUE(WritePrivateProfileString("S", "k", "2", ini)); }, "2"},
        {"another program's save", true,
         [&] {
             std::ofstream(dir + "/other.tmp", std::ios::binary) << "[S]\r\nk=3\r\n";
             ASSERT_EQ(std::rename((dir + "/other.tmp").c_str(), ini.c_str()), 0);
         },
         "3"},
        {"in-place rewrite, times put back", true,
         [&] {
             Put("[S]\r\nk=4\r\n");
             age();
         },
         "4"},
        {"fresh file rewritten at once", false, [&] { Put("[S]\r\nk=5\r\n"); }, "5"},
        {"file removed", true, [&] { fs::remove(ini); }, "<def>"},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        Put("[S]\r\nk=1\r\n");
        if (c.aged)
            age();
        ASSERT_EQ(Get("S", "k"), "1");
        ASSERT_EQ(Get("s", "K"), "1");
        c.make();
        EXPECT_EQ(Get("S", "k"), c.expect);
    }
}

// The INI file follows the program's save rules: a read-only file is refused (not replaced), a
// link is written through, the file's mode is kept; a FIFO in its place never hangs a read.
TEST_F(ProfileTest, SaveRulesAndSpecialFiles)
{
    Put("[A]\r\nx=1\r\n");
    chmod(ini.c_str(), 0444);
    EXPECT_FALSE(WritePrivateProfileString("A", "x", "2", ini));
    EXPECT_EQ(Text(), "[A]\r\nx=1\r\n");

    chmod(ini.c_str(), 0640);
    const std::string link = dir + "/linked.ini";
    fs::create_symlink("Zenthra.ini", link);
    ASSERT_TRUE(WritePrivateProfileString("A", "x", "3", link));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Text(), "[A]\r\nx=3\r\n");
    struct stat st {};
    stat(ini.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    const std::string fifo = dir + "/fifo.ini";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto read = std::async(std::launch::async, [&] { return GetPrivateProfileString("A", "x", "<def>", fifo); });
    if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK));   // let the hung reader go
        FAIL() << "reading a FIFO as the INI file hangs";
    }
    EXPECT_EQ(read.get(), "<def>");
    EXPECT_FALSE(WritePrivateProfileString("A", "x", "4", fifo));
    EXPECT_TRUE(fs::is_fifo(fifo));
}

namespace {
std::int64_t g_now = 0;
std::int64_t HeldNow() { return g_now; }
void HeldPause(int ms) { g_now += ms; }
}  // namespace

// The settings writers' lock: held by another (here a user's flock), a program writing several settings
// in a row (as one OpenSystem does) waits for it its bound once, on the save clock, and writes nothing.
// Once it has the lock again, a later hold is waited for again.
TEST_F(ProfileTest, WritersInARowWaitOnceForALockAnotherHolds)
{
    Put("[A]\r\nx=1\r\n");
    const int held = open((ini + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    g_now = 0;
    zt::SetSaveClock(&HeldNow, &HeldPause);
    for (int n = 0; n < 6; ++n)
        EXPECT_FALSE(WritePrivateProfileString("A", "x", std::to_string(n + 2).c_str(), ini));
    EXPECT_GE(g_now, zt::kFolderLockWaitMs);
    EXPECT_LT(g_now, 2 * zt::kFolderLockWaitMs);
    EXPECT_EQ(Text(), "[A]\r\nx=1\r\n");
    flock(held, LOCK_UN);
    EXPECT_TRUE(WritePrivateProfileString("A", "x", "2", ini));
    EXPECT_EQ(Text(), "[A]\r\nx=2\r\n");
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    g_now = 0;
    EXPECT_FALSE(WritePrivateProfileString("A", "x", "3", ini));
    EXPECT_GE(g_now, zt::kFolderLockWaitMs);
    zt::SetSaveClock(nullptr, nullptr);
    close(held);
}

// A settings write killed at any of its steps (between the two renames of the file among them) loses
// no setting: the next read plays the record the write left, and finds every setting old or every one
// new; the next write keeps them all and leaves nothing behind.
TEST_F(ProfileTest, AWriteKilledAtAnyStepLosesNoSetting)
{
    int olds = 0, news = 0;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("killed at step " + std::to_string(n));
        fs::remove_all(dir);
        fs::create_directory(dir);
        Put("[A]\r\nx=1\r\ny=1\r\n");
        ASSERT_EQ(Get("A", "y"), "1");
        const pid_t child = fork();
        if (child == 0) {
            profiletest::g_killAt = n;
            zt::SetSaveStepHook(&profiletest::KillAtStep);
            _exit(WritePrivateProfileString("A", "x", "2", ini) ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 0)
            break;
        ASSERT_EQ(WEXITSTATUS(status), 86);
        const std::string x = Get("A", "x");
        EXPECT_TRUE(x == "1" || x == "2") << x;
        olds += x == "1";
        news += x == "2";
        EXPECT_EQ(Get("A", "y"), "1");
        EXPECT_TRUE(WritePrivateProfileString("A", "y", "3", ini));
        EXPECT_EQ(Text(), "[A]\r\nx=" + x + "\r\ny=3\r\n");
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"Zenthra.ini", "Zenthra.ini.lock"}));
    }
    EXPECT_GT(olds, 5);
    EXPECT_GT(news, 0);
}

namespace {

// Kills a settings write between its two renames: the old file is under its second name, the new one not
// yet in its place.
int KillBetweenRenames(zt::SaveStep step, const std::string& path)
{
    if (step == zt::SaveStep::rename && fs::path(path).filename().string().rfind(".Zenthra.ini.saving-", 0) == 0)
        ::_exit(86);
    return 0;
}

// The looks at a settings file's second names: the next g_faults of them (every one while negative)
// answer g_answer; with g_renames set, only once the save's rename of that number has failed with EIO.
int g_answer = 0, g_faults = 0, g_renames = 0;
int LooksFail(zt::SaveStep step, const std::string& path)
{
    if (g_renames > 0 && step == zt::SaveStep::rename && --g_renames == 0)
        return EIO;
    if (g_renames > 0)
        return 0;
    if (step != zt::SaveStep::examine || fs::path(path).filename().string().rfind(".Zenthra.ini.saving-", 0) != 0 ||
        g_faults == 0)
        return 0;
    if (g_faults > 0)
        --g_faults;
    return g_answer;
}

}  // namespace

// A settings write killed between its renames leaves no file and its record beside it. While that record
// cannot be played (a look at the old file's second name answers anything but "no such file", here only
// the first look of each write, after which the save's own playback would succeed), a write writes
// nothing: it fails, the file and its record stay, the output window says so once, and the value waits
// in memory, read as written; a read answers the settings as they were last read. The first write that
// can play the record writes every waiting value over the whole file.
TEST_F(ProfileTest, AWriteThatCannotPlayTheRecordBesideTheFileLosesNoSetting)
{
    const std::string whole = "[CurrentSession]\r\nSession=Demo.pfd\r\n[ModulePaths]\r\nItems=mods\r\n";
    for (int err : {ENOTDIR, EIO, EINTR, ESTALE, EACCES}) {
        SCOPED_TRACE(std::strerror(err));
        fs::remove_all(dir);
        fs::create_directory(dir);
        Put(whole);
        ASSERT_EQ(Get("CurrentSession", "Session"), "Demo.pfd");
        const pid_t child = fork();
        if (child == 0) {
            zt::SetSaveStepHook(&KillBetweenRenames);
            _exit(WritePrivateProfileString("Settings", "StartupMode", "1", ini) ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 86) << status;
        ASSERT_FALSE(fs::exists(ini));
        const std::string record = dir + "/" + zt::kSaveRecordName;
        ASSERT_TRUE(fs::exists(record));

        CRWStatusWnd output;
        CRWStatusWnd* const before = g_pOutputWnd;
        g_pOutputWnd = &output;
        g_answer = err;
        zt::SetSaveStepHook(&LooksFail);
        for (const char* folder : {"Cut", "Cut2"}) {
            g_faults = 1;
            EXPECT_FALSE(WritePrivateProfileString("RecentSystemFolder", "Path", folder, ini));
            EXPECT_FALSE(fs::exists(ini));
            EXPECT_TRUE(fs::exists(record));
            g_faults = -1;
            EXPECT_EQ(Get("CurrentSession", "Session"), "Demo.pfd");
            EXPECT_EQ(Get("ModulePaths", "Items"), "mods");
            EXPECT_EQ(Get("RecentSystemFolder", "Path"), folder);
        }
        zt::SetSaveStepHook(nullptr);
        g_pOutputWnd = before;
        // One message, broken into lines of the window's width.
        std::string told = output.Text();
        std::erase(told, '\n');
        const std::string head = "Error: the settings in " + ini + " are neither read nor written for now: a save in " +
                                 dir + " was cut short and could not be undone (cannot examine " + dir +
                                 "/.Zenthra.ini.saving-";
        EXPECT_EQ(told.rfind(head, 0), 0u) << told;
        EXPECT_EQ(told.find(head, 1), std::string::npos) << told;
        EXPECT_NE(told.find(std::string(": ") + std::strerror(err)), std::string::npos) << told;
        for (const CRWStatusWnd::Line& line : output.Lines())
            EXPECT_EQ(line.kind, CRWStatusWnd::kError);

        EXPECT_TRUE(WritePrivateProfileString("Settings", "StartupMode", "2", ini));
        EXPECT_EQ(Text(), whole + "\r\n[RecentSystemFolder]\r\nPath=Cut2\r\n\r\n[Settings]\r\nStartupMode=2\r\n");
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"Zenthra.ini", "Zenthra.ini.lock"}));
    }

    // The same record left by this program's own write, whose second rename of the file failed and whose
    // playback met a failed look: that write's value waits too.
    Put(whole);
    ASSERT_EQ(Get("CurrentSession", "Session"), "Demo.pfd");
    g_answer = EIO;
    g_faults = -1;
    g_renames = 3;   // the record's, the file's to its second name, the new file's
    zt::SetSaveStepHook(&LooksFail);
    EXPECT_FALSE(WritePrivateProfileString("RecentSystemFolder", "Path", "Own", ini));
    EXPECT_FALSE(fs::exists(ini));
    EXPECT_TRUE(fs::exists(dir + "/" + zt::kSaveRecordName));
    EXPECT_EQ(Get("CurrentSession", "Session"), "Demo.pfd");
    EXPECT_EQ(Get("RecentSystemFolder", "Path"), "Own");
    zt::SetSaveStepHook(nullptr);
    EXPECT_TRUE(WritePrivateProfileString("Settings", "StartupMode", "3", ini));
    EXPECT_EQ(Text(), whole + "\r\n[RecentSystemFolder]\r\nPath=Own\r\n\r\n[Settings]\r\nStartupMode=3\r\n");
}

namespace {
std::string g_unopened;
int g_openAnswer = 0;
int FolderCannotBeOpened(zt::SaveStep step, const std::string& path)
{
    return step == zt::SaveStep::openFolder && path == g_unopened ? g_openAnswer : 0;
}
}  // namespace

// A settings folder that cannot be opened to look for a record (any answer but "no such file") is no folder
// without one: a save cut short there may have left the file missing, or a text its record takes back.
// Nothing is read there: a read answers the settings as this program last read them (none, and not read, for
// a file it never read); a write writes nothing and its change waits, read as made, for the next write that
// can be done.
TEST_F(ProfileTest, AFolderThatCannotBeLookedInIsNoFolderWithoutARecord)
{
    for (int err : {EACCES, EIO, ENOMEM}) {
        SCOPED_TRACE(std::strerror(err));
        fs::remove_all(dir);
        fs::create_directory(dir);
        Put("[A]\r\nx=1\r\n");
        ASSERT_EQ(Get("A", "x"), "1");
        ASSERT_TRUE(profiletest::KillAWriteBetweenItsRenames(ini));
        const std::string other = dir + "/Other" + std::to_string(err) + ".ini";   // never read before
        std::ofstream(other, std::ios::binary) << "[A]\r\nx=5\r\n";

        g_unopened = dir;
        g_openAnswer = err;
        zt::SetSaveStepHook(&FolderCannotBeOpened);
        EXPECT_EQ(Get("A", "x"), "1");
        EXPECT_TRUE(PrivateProfileRead(ini));
        EXPECT_EQ(GetPrivateProfileString("A", "x", "<def>", other), "<def>");
        EXPECT_FALSE(PrivateProfileRead(other));
        EXPECT_FALSE(WritePrivateProfileString("A", "y", "2", ini));
        EXPECT_FALSE(fs::exists(ini));
        EXPECT_EQ(Get("A", "y"), "2");
        zt::SetSaveStepHook(nullptr);

        EXPECT_TRUE(WritePrivateProfileString("A", "z", "3", ini));
        EXPECT_EQ(Text(), "[A]\r\nx=1\r\ny=2\r\nz=3\r\n");
        EXPECT_EQ(GetPrivateProfileString("A", "x", "<def>", other), "5");
    }
}

TEST_F(ProfileTest, RefusesWhatWouldBreakTheFile)
{
    Put("[A]\r\nx=1\r\n");
    EXPECT_FALSE(WritePrivateProfileString("A", "x", "1\r\n[Evil]\r\ny=2", ini));
    EXPECT_FALSE(WritePrivateProfileString("A]x", "k", "v", ini));
    EXPECT_FALSE(WritePrivateProfileString("A", "k=v", "w", ini));
    EXPECT_FALSE(WritePrivateProfileString("", "k", "v", ini));
    EXPECT_EQ(Text(), "[A]\r\nx=1\r\n");
}

TEST_F(ProfileTest, UnusablePathsFailCleanly)
{
    // A folder where the file should be, and a file where its folder should be.
    fs::create_directory(ini);
    EXPECT_EQ(Get("A", "x"), "<def>");
    EXPECT_FALSE(WritePrivateProfileString("A", "x", "1", ini));
    EXPECT_TRUE(fs::is_directory(ini));
    std::ofstream(dir + "/plain") << "x";
    EXPECT_FALSE(WritePrivateProfileString("A", "x", "1", dir + "/plain/Zenthra.ini"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST_F(ProfileTest, IniPathAndApplicationProfile)
{
    EXPECT_EQ(ResolveIniPath(dir), dir + "/Zenthra.ini");

    const char* prevXdg = std::getenv("XDG_CONFIG_HOME");
    std::string savedXdg = prevXdg ? prevXdg : "";
    setenv("XDG_CONFIG_HOME", "/xdg/conf", 1);
    EXPECT_EQ(ResolveIniPath("/proc/no-such-folder"), "/xdg/conf/zenthra/Zenthra.ini");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(ResolveIniPath("/proc/no-such-folder"), std::string(std::getenv("HOME")) + "/.config/zenthra/Zenthra.ini");
    if (prevXdg)
        setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);

    std::string before = App().IniPath();
    {
        ScopedIniPath scoped(ini);
        ASSERT_TRUE(App().WriteProfileString("RecentFiles", "FileMax", "6"));
        EXPECT_EQ(App().GetProfileInt("recentfiles", "filemax", 4), 6);
        EXPECT_EQ(App().GetProfileString("RecentFiles", "File0", "none"), "none");
    }
    EXPECT_EQ(App().IniPath(), before);
}
