// The shared read and save rules: special files never hang a reader, every save replaces its target
// whole, keeps its mode, refuses a read-only file, follows links, and clears what killed saves left.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/services/fileio.h"
#include "platform/services/tests/savetestutil.h"

namespace fs = std::filesystem;
using zt::FileSave;
using zt::ReadFault;
using zt::SaveFault;

namespace {

using savetest::Slurp;
using savetest::TempDir;

mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

}  // namespace

TEST(FileRead, OnlyRegularFilesUpToTheLimit)
{
    TempDir dir;
    const std::string fifo = dir.path + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string small = dir.Put("small", "abc");
    struct Case {
        std::string path;
        std::size_t limit;
        bool ok;
        ReadFault fault;
    } cases[] = {
        {small, 3, true, ReadFault::none},
        {small, 2, false, ReadFault::tooLarge},
        {fifo, 100, false, ReadFault::notRegular},       // no writer: open() would wait for ever
        {"/dev/zero", 100, false, ReadFault::notRegular}, // endless: would be read until memory runs out
        {dir.path, 100, false, ReadFault::notRegular},
        {dir.path + "/missing", 100, false, ReadFault::cannotOpen},
    };
    for (const Case& c : cases) {
        std::string out = "old", error;
        ReadFault fault = ReadFault::cannotRead;
        EXPECT_EQ(zt::ReadRegularFile(c.path, c.limit, out, &fault, &error), c.ok) << c.path;
        EXPECT_EQ(fault, c.fault) << c.path;
        EXPECT_EQ(out, c.ok ? "abc" : "") << c.path;
        EXPECT_EQ(error.empty(), c.ok) << c.path;
    }
}

// What the disk answered the open or a read of a file is left for the caller to judge (only "no such
// file" means the file is not there); a read it interrupted is tried again.
TEST(FileRead, TheDisksAnswerIsLeftInErrnoAndAnInterruptedReadIsTriedAgain)
{
    TempDir dir;
    static std::string file;
    file = dir.Put("f", "abc");
    static int answer, calls, failAt;
    zt::SetSaveStepHook([](zt::SaveStep step, const std::string& path) {
        return step == zt::SaveStep::read && path == file && ++calls == failAt ? answer : 0;
    });
    const struct {
        int nth;   // 1: the open, 2: the read of the bytes, 3: the read that finds the end
        int err;
        ReadFault fault;
    } cases[] = {
        {1, EIO, ReadFault::cannotOpen},   {1, EACCES, ReadFault::cannotOpen}, {1, ENOENT, ReadFault::cannotOpen},
        {2, ESTALE, ReadFault::cannotRead}, {2, ENOMEM, ReadFault::cannotRead}, {3, EIO, ReadFault::cannotRead},
        {2, EINTR, ReadFault::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("call " + std::to_string(c.nth) + " answers " + std::strerror(c.err));
        answer = c.err;
        failAt = c.nth;
        calls = 0;
        std::string out = "old", error;
        ReadFault fault = ReadFault::none;
        errno = 0;
        const bool read = zt::ReadRegularFile(file, 100, out, &fault, &error);
        const int err = errno;
        EXPECT_EQ(read, c.fault == ReadFault::none);
        EXPECT_EQ(fault, c.fault);
        if (read) {
            EXPECT_EQ(out, "abc");
        } else {
            EXPECT_EQ(err, c.err);
            EXPECT_EQ(out, "");
            EXPECT_NE(error.find(file + ": " + std::strerror(c.err)), std::string::npos) << error;
        }
    }
    zt::SetSaveStepHook(nullptr);
    std::string out;
    ReadFault fault = ReadFault::none;
    EXPECT_FALSE(zt::ReadRegularFile(dir.path + "/missing", 100, out, &fault));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(zt::ReadRegularFile(dir.path, 100, out, &fault));
    EXPECT_EQ(fault, ReadFault::notRegular);
    EXPECT_EQ(errno, 0);
}

TEST(FileSave, ReplacesWholeKeepsModeAndFollowsLinks)
{
    TempDir dir;
    // A new file gets the usual mode of the user's mask.
    const mode_t mask = ::umask(027);
    const std::string fresh = dir.path + "/fresh.txt";
    EXPECT_TRUE(zt::SaveFile(zt::SaveAlone, fresh, "one"));
    ::umask(mask);
    EXPECT_EQ(ModeOf(fresh), 0640u);

    // An existing file keeps its own mode, however unusual.
    const std::string kept = dir.Put("kept.txt", "old");
    ::chmod(kept.c_str(), 0604);
    EXPECT_TRUE(zt::SaveFile(zt::SaveAlone, kept, "new"));
    EXPECT_EQ(Slurp(kept), "new");
    EXPECT_EQ(ModeOf(kept), 0604u);

    // A symbolic link (relative, chained, or to a file not made yet) stays a link; the file it
    // points to takes the bytes.
    fs::create_directory(dir.path + "/real");
    const std::string real = dir.Put("real/target.txt", "old");
    fs::create_symlink("real/target.txt", dir.path + "/link1");
    fs::create_symlink("link1", dir.path + "/link2");
    fs::create_symlink("real/later.txt", dir.path + "/dangling");
    EXPECT_TRUE(zt::SaveFile(zt::SaveAlone, dir.path + "/link2", "through two links"));
    EXPECT_TRUE(zt::SaveFile(zt::SaveAlone, dir.path + "/dangling", "made where it points"));
    EXPECT_TRUE(fs::is_symlink(dir.path + "/link2"));
    EXPECT_TRUE(fs::is_symlink(dir.path + "/link1"));
    EXPECT_TRUE(fs::is_symlink(dir.path + "/dangling"));
    EXPECT_EQ(Slurp(real), "through two links");
    EXPECT_EQ(Slurp(dir.path + "/real/later.txt"), "made where it points");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"dangling", "fresh.txt", "kept.txt", "link1", "link2", "real"}));
}

// A file system without permissions (a memory stick's) refuses every change of mode and shows each file
// with one mode of its own (here 0755): a save there goes on, for a new file as for a file it replaces.
// Where the file refused still shows the mode it was made with, the system keeps modes: the save fails.
TEST(FileSave, AFileSystemThatShowsOneModeForEveryFileStillSaves)
{
    static bool fixedMode;
    zt::SetSaveStepHook([](zt::SaveStep step, const std::string& path) -> int {
        if (step != zt::SaveStep::permissions)
            return 0;
        if (fixedMode)
            ::chmod(path.c_str(), 0755);
        return EPERM;
    });
    const struct {
        const char* what;
        bool exists, fixed, saved;
    } cases[] = {
        {"a new file on a file system of one mode", false, true, true},
        {"a file replaced on a file system of one mode", true, true, true},
        {"a new file where the system keeps modes", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.path + "/S.zts";
        if (c.exists) {
            dir.Put("S.zts", "old");
            ::chmod(path.c_str(), 0640);
        }
        fixedMode = c.fixed;
        SaveFault fault{};
        std::string error;
        EXPECT_EQ(zt::SaveFile(zt::SaveAlone, path, "new", &fault, &error), c.saved) << error;
        if (c.saved) {
            EXPECT_EQ(Slurp(path), "new");
            EXPECT_EQ(ModeOf(path), 0755u);
        } else {
            EXPECT_EQ(fault, SaveFault::cannotCreate);
            EXPECT_NE(error.find("Operation not permitted"), std::string::npos) << error;
        }
        EXPECT_EQ(dir.Names(), c.saved || c.exists ? std::vector<std::string>{"S.zts"} : std::vector<std::string>{});
    }
    zt::SetSaveStepHook(nullptr);
}

TEST(FileSave, RefusalsLeaveTheTargetAsItWas)
{
    TempDir dir;
    const std::string readOnly = dir.Put("ro.txt", "keep me");
    ::chmod(readOnly.c_str(), 0444);
    const std::string fifo = dir.path + "/fifo";
    ::mkfifo(fifo.c_str(), 0600);
    fs::create_directory(dir.path + "/folder");
    fs::create_symlink("loop2", dir.path + "/loop1");
    fs::create_symlink("loop1", dir.path + "/loop2");
    struct Case {
        std::string path;
        SaveFault fault;
    } cases[] = {
        {readOnly, SaveFault::notWritable},   // refused even for a user the system would let write it
        {fifo, SaveFault::notRegular},
        {dir.path + "/folder", SaveFault::notRegular},
        {dir.path + "/loop1", SaveFault::notRegular},
        {dir.path + "/no/such/folder/x.txt", SaveFault::cannotCreate},
        {"", SaveFault::notRegular},
    };
    for (const Case& c : cases) {
        SaveFault fault = SaveFault::none;
        std::string error;
        EXPECT_FALSE(zt::SaveFile(zt::SaveAlone, c.path, "new", &fault, &error)) << c.path;
        EXPECT_EQ(fault, c.fault) << c.path;
        EXPECT_FALSE(error.empty()) << c.path;
    }
    EXPECT_EQ(Slurp(readOnly), "keep me");
    EXPECT_EQ(ModeOf(readOnly), 0444u);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"fifo", "folder", "loop1", "loop2", "ro.txt"}));
}

// Run as an ordinary user, a file owned by someone else that the user may not write is refused
// before anything is made beside it.
TEST(FileSave, RefusesAFileTheUserCannotWrite)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs to run as root to become another user";
    TempDir dir;
    const std::string theirs = dir.Put("theirs.txt", "theirs");
    ::chmod(theirs.c_str(), 0644);
    ::chmod(dir.path.c_str(), 0777);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        SaveFault fault = SaveFault::none;
        const bool saved = zt::SaveFile(zt::SaveAlone, theirs, "mine", &fault);
        ::_exit(!saved && fault == SaveFault::notWritable ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Slurp(theirs), "theirs");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"theirs.txt"}));
}

// A folder the user may write and pass through but not list still takes a save of a file in it, the
// program's own files below it included.
TEST(FileSave, AFolderTheUserCannotListStillTakesASave)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs to run as root to become another user";
    TempDir dir;
    ::chmod(dir.path.c_str(), 0777);
    const std::string sys = dir.path + "/sys";
    fs::create_directories(sys + "/sub");
    ::chmod(sys.c_str(), 0733);
    ::chmod((sys + "/sub").c_str(), 0733);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const bool saved = zt::SaveFile(zt::SaveAlone, sys + "/own.txt", "mine") &&
                           zt::SaveFile(zt::SaveAlone, sys + "/sub/gen.txt", "generated", nullptr, nullptr,
                                        zt::LinkRule::withinFolder, sys);
        ::_exit(saved ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Slurp(sys + "/own.txt"), "mine");
    EXPECT_EQ(Slurp(sys + "/sub/gen.txt"), "generated");
}

TEST(FileSave, FailedWriteKeepsTheOldFileAndLeavesNothing)
{
    TempDir dir;
    const std::string target = dir.Put("big.bin", "old contents");
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    auto prev = std::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &small);
    SaveFault fault = SaveFault::none;
    const bool saved = zt::SaveFile(zt::SaveAlone, target, std::string(100000, 'x'), &fault);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, prev);
    EXPECT_FALSE(saved);
    EXPECT_EQ(fault, SaveFault::cannotWrite);
    EXPECT_EQ(Slurp(target), "old contents");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"big.bin"}));
}

// A folder that cannot be synced once the new file took the target's name fails the save, and the old
// file gets its name back (it was swapped out, not replaced).
TEST(FileSave, AFolderThatCannotBeSyncedFailsTheSaveWithTheOldFileBack)
{
    TempDir dir;
    const std::string target = dir.Put("gen.c", "old contents");
    zt::SetSaveStepHook([](zt::SaveStep step, const std::string&) { return step == zt::SaveStep::syncFolder ? EIO : 0; });
    SaveFault fault = SaveFault::none;
    std::string error;
    const bool saved = zt::SaveFile(zt::SaveAlone, target, "new contents", &fault, &error);
    zt::SetSaveStepHook(nullptr);
    EXPECT_FALSE(saved);
    EXPECT_EQ(fault, SaveFault::cannotWrite);
    EXPECT_NE(error.find("cannot sync the folder " + dir.path + ": Input/output error"), std::string::npos) << error;
    EXPECT_EQ(Slurp(target), "old contents");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"gen.c"}));
}

// Saves of one file at the same time each write their own temporary file (a fixed name would let
// one save rename the other's half-written bytes); a printed stream and raw writes both land.
TEST(FileSave, ConcurrentSavesUseTheirOwnTemporaryFiles)
{
    TempDir dir;
    const std::string target = dir.path + "/gen.c";
    FileSave a, b;
    ASSERT_TRUE(a.Begin(zt::SaveAlone, target));
    ASSERT_TRUE(b.Begin(zt::SaveAlone, target));
    EXPECT_NE(a.TempPath(), b.TempPath());
    EXPECT_EQ(a.TempPath().rfind(zt::SaveTempPrefix(target), 0), 0u);
    std::fprintf(a.Stream(), "int a = %d;\n", 1);
    ASSERT_TRUE(b.Write("int b = 2;\n"));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(a.Commit());
    EXPECT_EQ(Slurp(target), "int a = 1;\n");
    EXPECT_TRUE(b.Commit());
    EXPECT_EQ(Slurp(target), "int b = 2;\n");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"gen.c"}));
}

// A save killed before its rename leaves its temporary file; the next save of that file removes
// it (and those of earlier kills), but never the file of a save still running, nor look-alikes.
TEST(FileSave, NextSaveRemovesWhatKilledSavesLeft)
{
    TempDir dir;
    const std::string target = dir.Put("Layout1.zlf", "good");
    const pid_t child = ::fork();
    if (child == 0) {
        FileSave save;
        if (save.Begin(zt::SaveAlone, target) && save.Write("half"))
            ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(dir.Names().size(), 2u);
    EXPECT_EQ(Slurp(target), "good");
    dir.Put(".Layout1.zlf.saving-Ab12Cd", "an earlier kill");
    dir.Put(".Layout1.zlf.saving-zzzzzz", "another");

    const std::vector<std::string> lookAlikes = {".Layout1.zlf.saving-abc", ".Layout1.zlf.saving-abcdefg",
                                                 "Layout1.zlf.saving-abcdef", ".Other.zlf.saving-abcdef",
                                                 ".Layout1.zlf.saving-ab.def"};
    for (const std::string& name : lookAlikes)
        dir.Put(name, "user's own");
    FileSave running;
    ASSERT_TRUE(running.Begin(zt::SaveAlone, target));
    ASSERT_TRUE(running.Write("from the running save"));

    EXPECT_TRUE(zt::SaveFile(zt::SaveAlone, target, "next"));
    EXPECT_EQ(Slurp(target), "next");
    std::vector<std::string> expected = lookAlikes;
    expected.push_back("Layout1.zlf");
    expected.push_back(fs::path(running.TempPath()).filename().string());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.Names(), expected);

    EXPECT_TRUE(running.Commit());
    EXPECT_EQ(Slurp(target), "from the running save");
}

namespace {

bool GroupSave(zt::SaveGroup& group, const std::string& path, const std::string& text, bool last = false,
               zt::LinkRule rule = zt::LinkRule::follow)
{
    FileSave save;
    if (!save.Begin(&group, path, rule))
        return false;
    if (last)
        save.MarkLast();
    return save.Write(text) && save.Commit();
}

}  // namespace

TEST(SaveGroup, EveryFileIsOnTheDiskBeforeAnyIsReplacedAndTheLastOneLast)
{
    TempDir dir;
    const std::string sys = dir.Put("S.zts", "old system"), layout = dir.Put("S.ztl", "old layout");
    fs::create_directory(dir.path + "/S.presets");
    const std::string kept = dir.Put("S.presets/A.txt", "old A"), dropped = dir.Put("S.presets/B.txt", "old B");
    {
        zt::SaveGroup group;
        ASSERT_TRUE(GroupSave(group, sys, "new system", true));
        ASSERT_TRUE(GroupSave(group, layout, "new layout"));
        ASSERT_TRUE(GroupSave(group, kept, "new A"));
        zt::RemoveSavedFile(&group, dropped);
        ASSERT_TRUE(GroupSave(group, dir.path + "/S.ips", "ips"));
        // A file saved alone meanwhile (a setting) is no part of the group: it is replaced at once.
        ASSERT_TRUE(zt::SaveFile(zt::SaveAlone, dir.path + "/S.ini", "setting"));
        EXPECT_EQ(Slurp(dir.path + "/S.ini"), "setting");
        // Nothing of the group replaced yet: every new text waits in a temporary file of its own folder.
        EXPECT_EQ(Slurp(sys), "old system");
        EXPECT_EQ(Slurp(layout), "old layout");
        EXPECT_EQ(Slurp(dropped), "old B");
        EXPECT_FALSE(fs::exists(dir.path + "/S.ips"));
        EXPECT_EQ(dir.Names().size(), 7u);
        EXPECT_TRUE(group.Commit());
    }
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"S.ini", "S.ips", "S.presets", "S.ztl", "S.zts"}));
    EXPECT_EQ(Slurp(sys), "new system");
    EXPECT_EQ(Slurp(layout), "new layout");
    EXPECT_EQ(Slurp(kept), "new A");
    EXPECT_FALSE(fs::exists(dropped));
}

TEST(SaveGroup, OneFileThatFailsLeavesEveryOldFile)
{
    TempDir dir;
    const std::string sys = dir.Put("S.zts", "old system"), layout = dir.Put("S.ztl", "old layout");
    const std::string readOnly = dir.Put("R.txt", "read-only");
    fs::permissions(readOnly, fs::perms::owner_read);
    for (bool committed : {true, false}) {
        SCOPED_TRACE(committed ? "commit" : "left without commit");
        zt::SaveGroup group;
        EXPECT_TRUE(GroupSave(group, sys, "new system", true));
        zt::RemoveSavedFile(&group, layout);
        EXPECT_FALSE(GroupSave(group, readOnly, "new"));
        EXPECT_TRUE(group.Failed());
        EXPECT_NE(group.Error().find("R.txt is read-only"), std::string::npos) << group.Error();
        if (committed) {
            EXPECT_FALSE(group.Commit());
        }
    }
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"R.txt", "S.ztl", "S.zts"}));
    EXPECT_EQ(Slurp(sys), "old system");
    EXPECT_EQ(Slurp(layout), "old layout");
}

TEST(SaveGroup, RemovesTemporaryFilesOfFilesThatNoLongerExistInTheFoldersItWrites)
{
    TempDir dir;
    fs::create_directory(dir.path + "/p");
    fs::create_directory(dir.path + "/untouched");
    // Left by saves killed long ago, of presets deleted since.
    dir.Put("p/.Gone.txt.saving-Ab12Cd", "killed");
    dir.Put("untouched/.Gone.txt.saving-Ab12Cd", "killed");
    const std::vector<std::string> lookAlikes = {".Gone.txt.saving-abc", "Gone.txt.saving-abcdef",
                                                 ".Gone.txt.saving-ab.def"};
    for (const std::string& name : lookAlikes)
        dir.Put("p/" + name, "user's own");
    FileSave running;   // another save in progress in the same folder
    ASSERT_TRUE(running.Begin(zt::SaveAlone, dir.path + "/p/Live.txt"));
    {
        zt::SaveGroup group;
        ASSERT_TRUE(GroupSave(group, dir.path + "/p/A.txt", "A"));
        ASSERT_TRUE(group.Commit());
    }
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path + "/p"))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = lookAlikes;
    expected.push_back("A.txt");
    expected.push_back(fs::path(running.TempPath()).filename().string());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    EXPECT_TRUE(fs::exists(dir.path + "/untouched/.Gone.txt.saving-Ab12Cd"));
    running.Abandon();
}

TEST(FileSave, TheProgramsOwnFilesAreNeverWrittenThroughALinkOutOfTheirFolder)
{
    TempDir dir, elsewhere;
    const std::string victim = elsewhere.Put("victim", "precious");
    fs::create_directory(dir.path + "/sys");
    const std::string inside = dir.Put("sys/real.txt", "inside");
    fs::create_symlink(victim, dir.path + "/sys/out.ips");
    fs::create_symlink("../sys/../../" + fs::path(elsewhere.path).filename().string() + "/victim",
                       dir.path + "/sys/relative.ips");
    fs::create_symlink("real.txt", dir.path + "/sys/in.ips");
    fs::create_symlink("out.ips", dir.path + "/sys/chain.ips");

    for (const char* name : {"out.ips", "relative.ips", "chain.ips"}) {
        SCOPED_TRACE(name);
        FileSave save;
        EXPECT_FALSE(save.Begin(zt::SaveAlone, dir.path + "/sys/" + name, zt::LinkRule::withinFolder));
        EXPECT_EQ(save.Fault(), SaveFault::linkLeadsOut);
        EXPECT_NE(save.Error().find("symbolic link"), std::string::npos) << save.Error();
        zt::SaveFault fault{};
        EXPECT_FALSE(zt::SaveFile(zt::SaveAlone, dir.path + "/sys/" + name, "list", &fault, nullptr,
                                  zt::LinkRule::withinFolder));
        EXPECT_EQ(fault, SaveFault::linkLeadsOut);
    }
    EXPECT_EQ(Slurp(victim), "precious");
    // A link that stays in the folder is followed; the user's own targets follow any link.
    EXPECT_TRUE(
        zt::SaveFile(zt::SaveAlone, dir.path + "/sys/in.ips", "list", nullptr, nullptr, zt::LinkRule::withinFolder));
    EXPECT_EQ(Slurp(inside), "list");
    EXPECT_TRUE(fs::is_symlink(dir.path + "/sys/in.ips"));
    EXPECT_TRUE(zt::SaveFile(zt::SaveAlone, dir.path + "/sys/out.ips", "chosen by the user"));
    EXPECT_EQ(Slurp(victim), "chosen by the user");
    // A refusal inside a group fails the whole group.
    zt::SaveGroup group;
    EXPECT_FALSE(GroupSave(group, dir.path + "/sys/chain.ips", "list", false, zt::LinkRule::withinFolder));
    EXPECT_FALSE(group.Commit());
}

// The lock is exclusive between holders (here two in one process, as between programs), waits while
// held, is dropped by a holder that is killed, and never follows a link planted at its name.
TEST(FileLock, ExclusiveWaitsAndIsDroppedByAKilledHolder)
{
    TempDir dir;
    const std::string path = dir.path + "/program.lock";
    const auto lockFree = [&] {
        // Asked from a child, which ends at once with the answer.
        const pid_t child = ::fork();
        if (child == 0) {
            const int fd = ::open(path.c_str(), O_RDWR);
            ::_exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    {
        std::optional<zt::FileLock> first(std::in_place, path);
        ASSERT_TRUE(first->Held());
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_FALSE(lockFree());
        std::atomic<bool> taken{false};
        std::thread second([&] {
            zt::FileLock again(path);
            taken = again.Held();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(taken);   // still waiting
        first.reset();
        second.join();
        EXPECT_TRUE(taken);
    }
    EXPECT_TRUE(lockFree());

    const pid_t holder = ::fork();
    if (holder == 0) {
        zt::FileLock lock(path);
        ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(holder, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(lockFree());

    const std::string victim = dir.Put("victim", "keep");
    fs::create_symlink(victim, dir.path + "/planted.lock");
    EXPECT_FALSE(zt::FileLock(dir.path + "/planted.lock").Held());
    EXPECT_EQ(Slurp(victim), "keep");
}
