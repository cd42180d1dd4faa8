// A group save is all or nothing: killed at any step it reopens wholly old or wholly new, a step that
// fails is undone, only a record this program wrote is obeyed, and nothing below a system's folder is
// written or removed through a symbolic link, even one swapped in while the save runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "platform/services/fakes/fakes.h"
#include "platform/services/fileio.h"
#include "platform/services/tests/savetestutil.h"

namespace fs = std::filesystem;
using zt::FileSave;
using zt::SaveRecovery;
using zt::SaveStep;

namespace {

using savetest::Slurp;
using savetest::TempDir;

// Every entry below folder: files with their bytes, links with their text, folders as "/".
std::map<std::string, std::string> Tree(const std::string& folder)
{
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = it->path().lexically_relative(folder).string();
        if (it->is_symlink())
            out[rel] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            out[rel] = "/";
        else
            out[rel] = Slurp(it->path().string());
    }
    return out;
}

bool IsLeftover(const std::string& rel)
{
    const std::string name = fs::path(rel).filename().string();
    return name.find(".saving-") != std::string::npos || name == zt::kSaveRecordName || name == zt::kSaveUndoRecordName;
}

// A tree without the temporary files and records a kill may leave until the next save.
std::map<std::string, std::string> Visible(std::map<std::string, std::string> tree)
{
    std::erase_if(tree, [](const auto& e) { return IsLeftover(e.first); });
    return tree;
}

std::map<std::string, std::string> Visible(const std::string& folder) { return Visible(Tree(folder)); }

bool SaveOne(zt::SaveGroup& group, const std::string& path, const std::string& text, bool last = false,
             zt::LinkRule rule = zt::LinkRule::follow, const std::string& root = std::string())
{
    FileSave save;
    if (!save.Begin(&group, path, rule, root))
        return false;
    if (last)
        save.MarkLast();
    return save.Write(text) && save.Commit();
}

// Set while a SmallSystem's save drops its preset.
bool g_dropping = false;

// A system of three files and two presets; the save rewrites the system file, the layout and preset
// A, adds preset C and drops preset B. With linkedSystem the system file is a link to a file elsewhere.
struct SmallSystem {
    TempDir dir;
    std::string sys;
    explicit SmallSystem(bool linkedSystem, const std::string& folder = "sys")
    {
        sys = dir.path + "/" + folder;
        dir.Put(folder + "/S.ztl", "old layout");
        dir.Put(folder + "/S.presets/A.txt", "old A");
        dir.Put(folder + "/S.presets/B.txt", "old B");
        if (linkedSystem) {
            dir.Put("elsewhere/Real.zts", "old system");
            fs::create_symlink("../elsewhere/Real.zts", sys + "/S.zts");
        } else {
            dir.Put(folder + "/S.zts", "old system");
        }
    }
    bool Save(const std::string& tag, std::string* error = nullptr) const
    {
        zt::SaveGroup group;
        bool ok = SaveOne(group, sys + "/S.zts", tag + " system", true);
        ok = SaveOne(group, sys + "/S.ztl", tag + " layout", false, zt::LinkRule::withinFolder) && ok;
        ok = SaveOne(group, sys + "/S.presets/A.txt", tag + " A", false, zt::LinkRule::withinFolder, sys) && ok;
        ok = SaveOne(group, sys + "/S.presets/C.txt", tag + " C", false, zt::LinkRule::withinFolder, sys) && ok;
        g_dropping = true;
        zt::RemoveSavedFile(&group, sys + "/S.presets/B.txt", sys);
        g_dropping = false;
        ok = group.Commit() && ok;
        if (error)
            *error = group.Error();
        return ok;
    }
    // The system's folder and the one its file may lead to.
    std::map<std::string, std::string> State(bool visibleOnly) const
    {
        return visibleOnly ? Visible(dir.path) : Tree(dir.path);
    }
};

// A SmallSystem's files before and after a save that succeeded.
std::pair<std::map<std::string, std::string>, std::map<std::string, std::string>> BeforeAndAfter(bool linked,
                                                                                                  bool visibleOnly)
{
    SmallSystem ref(linked);
    auto before = ref.State(visibleOnly);
    EXPECT_TRUE(ref.Save("new"));
    return {std::move(before), ref.State(visibleOnly)};
}

// After a save that failed: the next open, the disk healthy, finds the old system whole (a record left
// there is played), and the next save writes the new one whole, leaving nothing behind.
void ExpectOldThenNew(const SmallSystem& s, const std::map<std::string, std::string>& oldState,
                      const std::map<std::string, std::string>& newState)
{
    std::string report;
    const SaveRecovery found = zt::RecoverInterruptedSave(s.sys, &report);
    EXPECT_TRUE(found == SaveRecovery::none || found == SaveRecovery::undone) << report;
    EXPECT_EQ(s.State(true), oldState);
    ASSERT_TRUE(s.Save("new"));
    EXPECT_EQ(s.State(false), newState);
}

// The hook of a test: counts the steps of the saves and acts at one of them.
struct StepScript {
    static inline int count = 0;
    static inline int at = 0;
    static inline std::function<int(SaveStep, const std::string&)> act;
    static int Hook(SaveStep step, const std::string& path)
    {
        return ++count == at && act ? act(step, path) : 0;
    }
    StepScript(int n, std::function<int(SaveStep, const std::string&)> what)
    {
        count = 0;
        at = n;
        act = std::move(what);
        zt::SetSaveStepHook(&Hook);
    }
    ~StepScript()
    {
        zt::SetSaveStepHook(nullptr);
        act = nullptr;
    }
};

constexpr int kKilled = 86;

// What lies in a system's folder when it is saved: nothing else, or a record the program cannot use
// (cut short), under the name this version writes or under an earlier version's, beside a file it names
// (an old system file under its second name).
enum class Beside { nothing, damagedRecord, damagedUndo };

const char* const kNamedByDamaged = ".S.zts.saving-Kept01";

void Plant(const SmallSystem& s, Beside beside)
{
    if (beside == Beside::nothing)
        return;
    std::ofstream(s.sys + "/" + kNamedByDamaged) << "older system";
    std::ofstream(s.sys + "/" + (beside == Beside::damagedRecord ? zt::kSaveRecordName : zt::kSaveUndoRecordName))
        << "zenthra save record 1\nreplace\t.\tS.zts\t.S.zts.saving-Cut001\t" << kNamedByDamaged << "\n";
}

// Saves s in a child killed at its step n: true when it was killed there, false when the save ended
// before step n.
bool SaveKilledAt(const SmallSystem& s, int n)
{
    const pid_t child = ::fork();
    if (child == 0) {
        StepScript kill(n, [](SaveStep, const std::string&) -> int { ::_exit(kKilled); });
        ::_exit(s.Save("new") ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == kKilled)) << status;
    return WIFEXITED(status) && WEXITSTATUS(status) == kKilled;
}

// Kills a real group save at each of its steps in turn (every create, write, sync, rename and removal,
// the record's own among them); the next open then finds the files wholly old or wholly new (new only
// once the save removed its record), and the next save leaves nothing behind but what a record still
// names.
void KillEveryStep(Beside beside, bool linked)
{
    const auto [oldState, newState] = BeforeAndAfter(linked, false);
    int olds = 0, news = 0;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("killed at step " + std::to_string(n));
        SmallSystem s(linked);
        Plant(s, beside);
        if (!SaveKilledAt(s, n))
            break;   // every step has been tried

        std::string report;
        const SaveRecovery found = zt::RecoverInterruptedSave(s.sys, &report);
        EXPECT_NE(found, SaveRecovery::failed) << report;
        EXPECT_TRUE(beside != Beside::nothing || found != SaveRecovery::damaged) << report;
        const auto reopened = s.State(true);
        if (reopened == Visible(oldState)) {
            ++olds;
        } else {
            ++news;
            EXPECT_EQ(reopened, Visible(newState));   // the save removed its record before the kill
        }
        const bool named =
            fs::exists(s.sys + "/" + zt::kSaveRecordName) || fs::exists(s.sys + "/" + zt::kSaveUndoRecordName);
        ASSERT_TRUE(s.Save("new"));
        if (beside == Beside::nothing) {
            EXPECT_EQ(s.State(false), newState);
        }
        EXPECT_EQ(s.State(true), Visible(newState));
        if (named) {
            EXPECT_TRUE(fs::exists(s.sys + "/" + kNamedByDamaged));
        }
    }
    // Kills before the record is removed leave the old system, kills after it the new one.
    EXPECT_GT(olds, 10);
    EXPECT_GT(news, 0);
}

}  // namespace

TEST(SaveGroupKill, EveryStepOfASaveKilledReopensWhollyOldOrWhollyNew)
{
    for (bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "system file through a link" : "plain system file");
        KillEveryStep(Beside::nothing, linked);
    }
}

// The same beside a record the program cannot use: one of its name is replaced by the save's own record
// in one rename, one of an earlier version's name is played after the save's own and removed after its
// commit; the files it names stay while it does.
TEST(SaveGroupKill, EveryStepOfASaveBesideARecordItCannotUseKilledReopensWhollyOldOrWhollyNew)
{
    for (Beside beside : {Beside::damagedRecord, Beside::damagedUndo}) {
        SCOPED_TRACE(beside == Beside::damagedRecord ? "a damaged record" : "a damaged undo record");
        KillEveryStep(beside, false);
    }
}

namespace {

// Fails the nth rename of a save's files with EIO, then the second step after it (of any kind, or the
// second of the kind given) with err: the second fault falls on a step of the undo, or of the sweep
// after it.
struct DoubleFault {
    static inline int first = 0, second = 0, renames = 0, after = 0, err = EIO;
    static inline std::optional<SaveStep> only;
    static inline bool recorded = false;
    static inline SaveStep secondStep{};
    static inline std::string secondPath;
    static int Hook(SaveStep step, const std::string& path)
    {
        if (!recorded) {
            recorded = step == SaveStep::rename && path.find(".zt-save-record.saving-") != std::string::npos;
            return 0;
        }
        if (renames < first)
            return step == SaveStep::rename && ++renames == first ? EIO : 0;
        if ((only && step != *only) || ++after != second)
            return 0;
        secondStep = step;
        secondPath = path;
        return err;
    }
    DoubleFault(int n, int m, int answer = EIO, std::optional<SaveStep> kind = std::nullopt)
    {
        first = n;
        second = m;
        err = answer;
        only = kind;
        renames = after = 0;
        recorded = false;
        zt::SetSaveStepHook(&Hook);
    }
    ~DoubleFault() { zt::SetSaveStepHook(nullptr); }
};

// Every answer but "no such file" that a disk (a network or user-space file system among them) may give
// to the examination of a file: every errno this system names.
std::vector<int> DiskAnswersButNoSuchFile()
{
    std::vector<int> out;
    for (int e = 1; e < 256; ++e)
        if (e != ENOENT && std::string(std::strerror(e)).rfind("Unknown error", 0) != 0)
            out.push_back(e);
    return out;
}

std::string ErrnoName(int err) { return std::to_string(err) + " (" + std::strerror(err) + ")"; }

// The part of a long errno table this run takes: ZT_ERRNO_PART="k/n" takes its cases k, k+n, k+2n, ...
// (k from 1), so that n runs side by side (services/CMakeLists.txt) take every case once; unset, all.
std::vector<int> ThisRunsPart(const std::vector<int>& cases)
{
    const char* part = std::getenv("ZT_ERRNO_PART");
    if (!part)
        return cases;
    int k = 0, n = 0;
    char more = 0;
    if (std::sscanf(part, "%d/%d%c", &k, &n, &more) != 2 || k < 1 || k > n) {
        ADD_FAILURE() << "ZT_ERRNO_PART=\"" << part << "\" is not k/n with 1 <= k <= n";
        return {};
    }
    std::vector<int> out;
    for (std::size_t i = static_cast<std::size_t>(k - 1); i < cases.size(); i += static_cast<std::size_t>(n))
        out.push_back(cases[i]);
    return out;
}

// How many renames a SmallSystem's save does once its record is in place.
int RenamesAfterTheRecord()
{
    SmallSystem s(false);
    DoubleFault count(1000, 0);
    EXPECT_TRUE(s.Save("new"));
    return DoubleFault::renames;
}

}  // namespace

// A save whose rename fails is undone; a second fault at any step of that undo (a file that cannot be
// examined, a rename or a removal the disk refuses, a folder that cannot be synced) stops the undo and
// keeps its record and every file it names, so that the next open finishes it: the system opens wholly
// old, and nothing a record names is swept meanwhile. The first fault falls on each rename of the save in
// turn, the system file's last; the second is the disk's error, or an answer of "not a directory" that
// is not "no such file" either.
TEST(SaveGroupKill, ASecondFaultAtAnyStepOfAnUndoLosesNothing)
{
    const auto [oldState, newState] = BeforeAndAfter(false, false);
    const int renames = RenamesAfterTheRecord();
    ASSERT_GE(renames, 6);
    for (int err : {EIO, ENOTDIR}) {
        int cases = 0, stopped = 0;
        for (int first = 1; first <= renames; ++first) {
            for (int second = 1;; ++second) {
                SCOPED_TRACE("rename " + std::to_string(first) + " fails, then step " + std::to_string(second) +
                             " answers " + ErrnoName(err));
                SmallSystem s(false);
                bool saved = true;
                {
                    DoubleFault faults(first, second, err);
                    saved = s.Save("new");
                    if (DoubleFault::after < second)
                        break;   // every step of the undo has been tried
                }
                SCOPED_TRACE(std::string("the second fault: ") + zt::SaveStepName(DoubleFault::secondStep) + " " +
                             DoubleFault::secondPath);
                ++cases;
                EXPECT_FALSE(saved);
                if (s.State(true) != oldState) {
                    ++stopped;
                    EXPECT_TRUE(fs::exists(s.sys + "/" + zt::kSaveRecordName));
                }
                ExpectOldThenNew(s, oldState, newState);
            }
        }
        EXPECT_GT(cases, 100);
        EXPECT_GT(stopped, 30);
    }
}

// The undo asks the disk before each of its steps, and a file counts as absent only when the disk
// answers "no such file": any other answer to an examination (every errno there is) stops the undo
// with its record and every file it names in place; the save answers that it failed, and the next
// open, the disk healthy again, gives the old system whole. The first fault falls on the last rename
// (the system file's: every other file is new by then), the second on each examination after it.
TEST(SaveGroupKill, AnUndoTakesOnlyNoSuchFileForAbsent)
{
    const auto [oldState, newState] = BeforeAndAfter(false, false);
    const int renames = RenamesAfterTheRecord();
    for (int err : ThisRunsPart(DiskAnswersButNoSuchFile())) {
        int stopped = 0;
        for (int second = 1;; ++second) {
            SCOPED_TRACE("examination " + std::to_string(second) + " after the last rename answers " + ErrnoName(err));
            SmallSystem s(false);
            bool saved = true;
            {
                DoubleFault faults(renames, second, err, SaveStep::examine);
                saved = s.Save("new");
                if (DoubleFault::after < second)
                    break;
            }
            SCOPED_TRACE("of " + DoubleFault::secondPath);
            EXPECT_FALSE(saved);
            // The examinations of the undo are of the files it names; those of the sweep after it, of
            // the record's names.
            if (DoubleFault::secondPath.find(".saving-") != std::string::npos) {
                ++stopped;
                EXPECT_TRUE(fs::exists(s.sys + "/" + zt::kSaveRecordName));
            }
            ExpectOldThenNew(s, oldState, newState);
        }
        EXPECT_GE(stopped, 6);
    }
}

namespace {

// Saves s in a child killed at its nth rename after the record's: true when it was killed there.
bool SaveKilledAtRename(const SmallSystem& s, int n)
{
    const pid_t saver = ::fork();
    if (saver == 0) {
        const DoubleFault rename(n, 0);   // no second fault: the first one kills
        zt::SetSaveStepHook([](SaveStep step, const std::string& path) -> int {
            if (DoubleFault::Hook(step, path) == EIO)
                ::_exit(kKilled);
            return 0;
        });
        ::_exit(s.Save("new") ? 0 : 1);
    }
    int status = 0;
    ::waitpid(saver, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == kKilled;
}

}  // namespace

// A save killed just before its last rename (every other file replaced), then the open that plays its
// record killed at each of its steps in turn: the next open finishes the playback, and the system opens
// wholly old.
TEST(SaveGroupKill, AnOpenKilledWhilePlayingARecordIsFinishedByTheNext)
{
    const auto [oldState, newState] = BeforeAndAfter(false, false);
    const int renames = RenamesAfterTheRecord();
    for (int n = 1;; ++n) {
        SCOPED_TRACE("the open killed at step " + std::to_string(n));
        SmallSystem s(false);
        ASSERT_TRUE(SaveKilledAtRename(s, renames));
        int status = 0;
        const pid_t opener = ::fork();
        if (opener == 0) {
            StepScript kill(n, [](SaveStep, const std::string&) -> int { ::_exit(kKilled); });
            ::_exit(zt::RecoverInterruptedSave(s.sys) == SaveRecovery::undone ? 0 : 1);
        }
        ::waitpid(opener, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 0)
            break;   // the open ended before step n
        ASSERT_EQ(WEXITSTATUS(status), kKilled);
        ExpectOldThenNew(s, oldState, newState);
    }
}

// The open that plays the record of a save killed just before its last rename (the system file moved
// aside, every other file new) takes a file for absent only when the disk answers "no such file", and
// a folder the record names for missing likewise: any other answer (every errno there is) to an
// examination or to the opening of a folder below the system's fails the open, and the record and every
// file it names stay; the next open, the disk healthy again, gives the old system whole.
TEST(SaveGroupKill, AnOpenTakesOnlyNoSuchFileForAbsent)
{
    const auto [oldState, newState] = BeforeAndAfter(false, false);
    const int renames = RenamesAfterTheRecord();
    // The files the killed save left, copied for each case.
    SmallSystem killed(false);
    ASSERT_TRUE(SaveKilledAtRename(killed, renames));
    static int count, at, answer;
    static std::string sys, asked;
    for (int err : ThisRunsPart(DiskAnswersButNoSuchFile())) {
        int failed = 0;
        for (at = 1;; ++at) {
            SCOPED_TRACE("step " + std::to_string(at) + " of the open answers " + ErrnoName(err));
            SmallSystem s(false);
            fs::remove_all(s.sys);
            fs::copy(killed.sys, s.sys, fs::copy_options::recursive);
            count = 0;
            answer = err;
            sys = s.sys;
            zt::SetSaveStepHook([](SaveStep step, const std::string& path) -> int {
                if (step != SaveStep::examine && (step != SaveStep::openFolder || path == sys))
                    return 0;
                if (++count != at)
                    return 0;
                asked = path;
                return answer;
            });
            std::string report;
            const SaveRecovery found = zt::RecoverInterruptedSave(s.sys, &report);
            zt::SetSaveStepHook(nullptr);
            if (count < at) {
                EXPECT_EQ(found, SaveRecovery::undone) << report;
                break;
            }
            SCOPED_TRACE("asked of " + asked);
            // Whether a record is there is asked again of the record itself, which is read as it is.
            if (asked.find(zt::kSaveRecordName) == std::string::npos) {
                ++failed;
                EXPECT_EQ(found, SaveRecovery::failed) << report;
            }
            if (found == SaveRecovery::failed) {
                // What the playback has not put back yet is still named by the record, for the next one.
                EXPECT_TRUE(fs::exists(s.sys + "/" + zt::kSaveRecordName));
            } else {
                EXPECT_EQ(found, SaveRecovery::undone) << report;
            }
            ExpectOldThenNew(s, oldState, newState);
        }
        EXPECT_GE(failed, 6);
    }
}

// A step that fails while the program runs (a rename the disk refuses, among others) undoes the steps
// done: the save answers false and every old file is back under its name, nothing else left over. The
// sync of the record's removal too: the record is put back and played.
TEST(SaveGroupKill, AStepThatFailsPartWayIsUndone)
{
    const auto [oldState, newState] = BeforeAndAfter(false, false);
    int renamesRefused = 0;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("step " + std::to_string(n) + " fails");
        SmallSystem s(false);
        SaveStep failed = SaveStep::create;
        bool saved = false;
        {
            StepScript fail(n, [&](SaveStep step, const std::string&) {
                failed = step;
                return EIO;
            });
            saved = s.Save("new");
            if (StepScript::count < n)
                break;
        }
        EXPECT_EQ(zt::RecoverInterruptedSave(s.sys), SaveRecovery::none);
        if (saved) {
            // Only the sweep after the commit may fail without failing the save.
            EXPECT_TRUE(failed == SaveStep::examine || failed == SaveStep::remove) << zt::SaveStepName(failed);
            EXPECT_EQ(s.State(true), newState);
        } else {
            EXPECT_EQ(s.State(false), oldState);
            renamesRefused += failed == SaveStep::rename;
        }
        ASSERT_TRUE(s.Save("new"));
        EXPECT_EQ(s.State(false), newState);
    }
    EXPECT_GE(renamesRefused, 6);   // every aside and every replacement, the system file's too
}

namespace {

// Fails one step of the commit with EIO, by kind and by where the commit stands: before its record is
// renamed into place (0), after that (1), after the first file was renamed (2); or a step taken while
// the save drops its preset.
struct CommitScript {
    static inline SaveStep step{};
    static inline int phase = 0, stands = 0;
    static inline bool atDrop = false, fired = false;
    static int Hook(SaveStep s, const std::string& path)
    {
        if (s == SaveStep::rename)
            stands = path.find(".zt-save-record.saving-") != std::string::npos ? 1 : stands == 1 ? 2 : stands;
        if (fired || s != step || (atDrop ? !g_dropping : stands != phase))
            return 0;
        fired = true;
        return EIO;
    }
    CommitScript(SaveStep failing, int at, bool drop)
    {
        step = failing;
        phase = at;
        atDrop = drop;
        stands = 0;
        fired = false;
        zt::SetSaveStepHook(&Hook);
    }
    ~CommitScript() { zt::SetSaveStepHook(nullptr); }
};

}  // namespace

// No step of a save fails unseen: the folder of a dropped file that cannot be opened, a file to replace
// that cannot be examined (taken for none, it would be replaced with no second name to undo to), each sync of
// a folder (before the record, after the record's rename, after the files' renames), the permissions of a
// new file and the folder's lock fail the save, which answers false with every file as it was and nothing
// left over.
TEST(SaveGroupKill, EveryStepThatFailsFailsTheSaveWithEveryFileAsItWas)
{
    const auto [oldState, newState] = BeforeAndAfter(false, false);
    const struct {
        const char* what;
        SaveStep step;
        int phase;
        bool atDrop;
        std::string says;
    } cases[] = {
        {"the folder of the dropped preset cannot be opened", SaveStep::openFolder, 0, true,
         "cannot open the folder %/S.presets: Input/output error: %/S.presets/B.txt was not removed"},
        {"a file to replace that cannot be examined", SaveStep::examine, 0, false, "cannot examine %/"},
        {"a folder sync before the record", SaveStep::syncFolder, 0, false, "cannot sync the folder %"},
        {"the sync of the record's folder", SaveStep::syncFolder, 1, false, "cannot sync the folder %"},
        {"a folder sync after the renames", SaveStep::syncFolder, 2, false, "cannot sync the folder %"},
        // A file left at the temporary file's 0600 would shut out everyone it was readable by.
        {"a temporary file that cannot take the permissions of its file", SaveStep::permissions, 0, false,
         "cannot create a file in %: Input/output error"},
        {"a folder lock the system refuses", SaveStep::lock, 0, false, "cannot lock the folder %: Input/output error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SmallSystem s(false);
        std::string error;
        bool saved = true;
        {
            CommitScript fail(c.step, c.phase, c.atDrop);
            saved = s.Save("new", &error);
            EXPECT_TRUE(CommitScript::fired);
        }
        EXPECT_FALSE(saved);
        std::string says = c.says;
        for (std::size_t at; (at = says.find('%')) != std::string::npos;)
            says.replace(at, 1, s.sys);
        EXPECT_NE(error.find(says), std::string::npos) << error;
        EXPECT_EQ(s.State(false), oldState);
        EXPECT_EQ(zt::RecoverInterruptedSave(s.sys), SaveRecovery::none);
        ASSERT_TRUE(s.Save("new"));
        EXPECT_EQ(s.State(false), newState);
    }
}

// When the sync of the record's removal fails and the record cannot be put back either, the new files
// stay and the old ones under their second names, for a record that may come back after a power cut:
// the save answers false, and the next one leaves nothing behind.
TEST(SaveGroupKill, ARecordThatCannotBePutBackAfterItsRemovalKeepsTheOldFilesAside)
{
    const auto [oldState, newState] = BeforeAndAfter(false, false);
    SmallSystem s(false);
    static int stage;
    stage = 0;
    zt::SetSaveStepHook([](SaveStep step, const std::string& path) -> int {
        if (step == SaveStep::remove && fs::path(path).filename() == zt::kSaveRecordName && stage == 0)
            stage = 1;
        else if (step == SaveStep::syncFolder && stage == 1) {
            stage = 2;
            return EIO;
        } else if (step == SaveStep::create && stage == 2) {
            stage = 3;
            return EIO;
        }
        return 0;
    });
    std::string error;
    const bool saved = s.Save("new", &error);
    zt::SetSaveStepHook(nullptr);
    EXPECT_EQ(stage, 3);
    EXPECT_FALSE(saved);
    EXPECT_NE(error.find("the save may be undone by a power cut"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(s.sys + "/" + zt::kSaveRecordName));
    EXPECT_EQ(s.State(true), newState);
    std::size_t aside = 0;
    for (const auto& e : fs::recursive_directory_iterator(s.sys))
        aside += e.path().filename().string().find(".saving-") != std::string::npos;
    EXPECT_GT(aside, 0u);
    EXPECT_EQ(zt::RecoverInterruptedSave(s.sys), SaveRecovery::none);
    ASSERT_TRUE(s.Save("new"));
    EXPECT_EQ(s.State(false), newState);
}

// The undo of a failed save is played as the open plays a record: a folder that cannot be synced once
// the old files are back keeps the undo record (after a power cut the renames may not be on the disk),
// and the next open plays it again to the same end.
TEST(SaveGroupKill, AnUndoWhoseFolderCannotBeSyncedKeepsItsRecordForTheNextOpen)
{
    const auto [oldState, newState] = BeforeAndAfter(false, false);
    SmallSystem s(false);
    // Counts the renames after the record's own: the fourth fails (two files are replaced by then), then
    // the first folder sync after an undo rename fails.
    static int renames, stage;
    renames = 0;
    stage = 0;
    zt::SetSaveStepHook([](SaveStep step, const std::string& path) -> int {
        const bool record = path.find(zt::kSaveRecordName) != std::string::npos;
        if (step == SaveStep::rename && record && stage == 0)
            stage = 1;
        else if (step == SaveStep::rename && !record && stage == 1 && ++renames == 4) {
            stage = 2;
            return EIO;
        } else if (step == SaveStep::rename && !record && stage == 2)
            stage = 3;
        else if (step == SaveStep::syncFolder && stage == 3) {
            stage = 4;
            return EIO;
        }
        return 0;
    });
    std::string error;
    const bool saved = s.Save("new", &error);
    zt::SetSaveStepHook(nullptr);
    EXPECT_EQ(stage, 4);
    EXPECT_FALSE(saved);
    EXPECT_NE(error.find("the old files are put back when the system is opened again"), std::string::npos) << error;
    EXPECT_TRUE(fs::exists(s.sys + "/" + zt::kSaveRecordName));
    EXPECT_EQ(s.State(true), oldState);   // the old files are back while the program runs
    EXPECT_EQ(zt::RecoverInterruptedSave(s.sys), SaveRecovery::undone);
    EXPECT_EQ(s.State(false), oldState);
    ASSERT_TRUE(s.Save("new"));
    EXPECT_EQ(s.State(false), newState);
}

namespace {

// Where the save of a RecordedSave is killed: right after its record was written, as it gives the new
// system file its name (every other file renamed), or once every file was renamed, as it removes its
// record.
enum class KilledAt { firstRename, lastRename, recordRemoval };

// The record of a save killed with it in place, for tests to change.
struct RecordedSave {
    SmallSystem s{false};
    std::string record;
    explicit RecordedSave(KilledAt at = KilledAt::firstRename)
    {
        const pid_t child = ::fork();
        if (child == 0) {
            static KilledAt where;
            where = at;
            zt::SetSaveStepHook([](SaveStep step, const std::string& path) -> int {
                const std::string name = fs::path(path).filename().string();
                const bool here =
                    where == KilledAt::firstRename
                        ? step == SaveStep::rename && path.find(".zt-save-record.saving-") == std::string::npos &&
                              fs::exists(fs::path(path).parent_path() / zt::kSaveRecordName)
                    : where == KilledAt::lastRename ? step == SaveStep::rename && name.rfind(".S.zts.saving-", 0) == 0
                                                    : step == SaveStep::remove && name == zt::kSaveRecordName;
                if (here)
                    ::_exit(kKilled);
                return 0;
            });
            ::_exit(s.Save("new") ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kKilled);
        record = s.sys + "/" + zt::kSaveRecordName;
    }
};

// Replaces the record's text, with a checksum that fits it (or the one given).
void Rewrite(const std::string& record, const std::string& text)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    char sum[17];
    std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(h));
    std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) - 1;
    std::ofstream(record, std::ios::binary | std::ios::trunc) << text << "end\t" << lines << "\t" << sum << "\n";
}

std::string Body(const std::string& record)
{
    const std::string text = Slurp(record);
    return text.substr(0, text.rfind("end\t"));
}

// Makes the record of r an earlier version's, kept under name. Of a save whose renames were all done,
// that version had freed the old layout already.
void MakeEarlier(const RecordedSave& r, const char* name, KilledAt at)
{
    const std::string body = Body(r.record);
    Rewrite(r.record, "zenthra save record 1" + body.substr(body.find('\n')));
    fs::rename(r.record, r.s.sys + "/" + name);
    if (at == KilledAt::recordRemoval)
        for (const auto& e : fs::directory_iterator(r.s.sys))
            if (e.path().filename().string().rfind(".S.ztl.saving-", 0) == 0)
                fs::remove(e.path());
}

}  // namespace

// A save is done only once its record is gone: a record found puts every old file back. A record of an
// earlier version is played as that version meant it: its undo record backward; its forward record
// completed when every rename was done (that version freed old files before it removed its record, so
// putting back those left would mix two saves), and played backward when one was not.
TEST(SaveRecovery, ARecordFoundPutsTheOldFilesBackAndSaysSo)
{
    const auto [oldState, newState] = BeforeAndAfter(false, true);
    const struct {
        const char* what;
        KilledAt at;
        bool earlier;
        const char* name;
        SaveRecovery found;
        std::string says;
    } cases[] = {
        {"this version's record", KilledAt::firstRename, false, zt::kSaveRecordName, SaveRecovery::undone,
         "was cut short before it was done: it was undone"},
        {"an earlier version's undo record", KilledAt::firstRename, true, zt::kSaveUndoRecordName,
         SaveRecovery::undone, "was cut short before it was done: it was undone"},
        {"an earlier version's record of a save cut short in its renames", KilledAt::firstRename, true,
         zt::kSaveRecordName, SaveRecovery::undone, "was cut short before it was done: it was undone"},
        {"an earlier version's record of a save whose renames were all done", KilledAt::recordRemoval, true,
         zt::kSaveRecordName, SaveRecovery::completed,
         "was cut short after all its files were written; it was completed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedServices services;
        RecordedSave r(c.at);
        const std::string text = Slurp(r.record);
        EXPECT_EQ(text.rfind("zenthra save record 2\nreplace\t.\tS.ztl\t.S.ztl.saving-", 0), 0u) << text;
        EXPECT_NE(text.find("\nremove\tS.presets\tB.txt\t.B.txt.saving-"), std::string::npos) << text;
        if (c.earlier)
            MakeEarlier(r, c.name, c.at);
        std::string report;
        EXPECT_EQ(zt::RecoverInterruptedSave(r.s.sys, &report), c.found);
        EXPECT_NE(services.output.Text().find(c.says), std::string::npos) << services.output.Text();
        if (c.found == SaveRecovery::undone) {
            EXPECT_EQ(r.s.State(false), oldState);
        } else {
            EXPECT_EQ(r.s.State(true), newState);
        }
        EXPECT_EQ(zt::RecoverInterruptedSave(r.s.sys), SaveRecovery::none);
    }
}

// An earlier version's record is completed only when the disk confirms that every rename was done: a
// look of that check the disk cannot answer (each in turn) stops the open, the record and every file as
// they were; taken for a rename done, it would complete a save cut short before the system file took
// its name, and lose that file. The disk healthy again, the next open completes the record or plays it
// backward, as its renames stand.
TEST(SaveRecovery, AnEarlierRecordIsCompletedOnlyWhenTheDiskConfirmsEveryRename)
{
    const auto [oldState, newState] = BeforeAndAfter(false, true);
    static int looks, failAt;
    for (KilledAt at : {KilledAt::lastRename, KilledAt::recordRemoval}) {
        for (failAt = 1;; ++failAt) {
            SCOPED_TRACE(std::string(at == KilledAt::lastRename ? "cut short before its last rename"
                                                                : "every rename done") +
                         ", look " + std::to_string(failAt) + " answers EIO");
            ScopedServices services;
            RecordedSave r(at);
            const std::string body = Body(r.record);
            const int steps = static_cast<int>(std::count(body.begin(), body.end(), '\n')) - 1;
            if (failAt > steps)
                break;   // the check looks once at a file of each step
            MakeEarlier(r, zt::kSaveRecordName, at);
            const auto before = r.s.State(false);
            looks = 0;
            zt::SetSaveStepHook([](SaveStep step, const std::string& path) {
                const bool ofTheCheck = step == SaveStep::examine && path.find("/.zt-save-") == std::string::npos;
                return ofTheCheck && ++looks == failAt ? EIO : 0;
            });
            std::string report;
            const SaveRecovery found = zt::RecoverInterruptedSave(r.s.sys, &report);
            zt::SetSaveStepHook(nullptr);
            EXPECT_EQ(found, SaveRecovery::failed) << report;
            EXPECT_NE(report.find("could not be completed or undone (cannot examine "), std::string::npos) << report;
            EXPECT_EQ(r.s.State(false), before);
            EXPECT_EQ(zt::RecoverInterruptedSave(r.s.sys, &report),
                      at == KilledAt::lastRename ? SaveRecovery::undone : SaveRecovery::completed)
                << report;
            EXPECT_EQ(r.s.State(true), at == KilledAt::lastRename ? oldState : newState);
        }
    }
}

// A completed record goes only once every folder its renames changed is synced, the preset folder's
// as well as the system's: removed first, a power cut could take those renames and leave no record to
// put the old files back.
TEST(SaveRecovery, ACompletedRecordGoesOnlyOnceEveryFolderOfItsRenamesIsSynced)
{
    RecordedSave r(KilledAt::recordRemoval);
    MakeEarlier(r, zt::kSaveRecordName, KilledAt::recordRemoval);
    static std::vector<std::pair<SaveStep, std::string>> steps;
    steps.clear();
    zt::SetSaveStepHook([](SaveStep step, const std::string& path) {
        steps.emplace_back(step, path);
        return 0;
    });
    EXPECT_EQ(zt::RecoverInterruptedSave(r.s.sys), SaveRecovery::completed);
    zt::SetSaveStepHook(nullptr);
    const auto at = [](SaveStep step, const std::string& path) {
        return std::find(steps.begin(), steps.end(), std::pair(step, path)) - steps.begin();
    };
    std::string taken;
    for (const auto& [step, path] : steps)
        taken += std::string(zt::SaveStepName(step)) + " " + path + "\n";
    const auto removal = at(SaveStep::remove, r.record);
    ASSERT_LT(removal, static_cast<std::ptrdiff_t>(steps.size())) << taken;
    for (const std::string& folder : {r.s.sys, r.s.sys + "/S.presets"})
        EXPECT_LT(at(SaveStep::syncFolder, folder), removal) << "the sync of " << folder << " among\n" << taken;
}

// A record is outside input: one that was changed, cut, or names anything but plain names below its
// folder (or temporary files other than those of the file it replaces) is never obeyed.
TEST(SaveRecovery, ARecordThatIsDamagedOrForeignChangesNothingAndSaysSo)
{
    const std::vector<std::pair<std::string, std::function<void(const std::string& record, const std::string& body)>>>
        cases = {
            {"cut short", [](const std::string& rec, const std::string&) { fs::resize_file(rec, fs::file_size(rec) - 5); }},
            {"a changed byte", [](const std::string& rec, const std::string& body) {
                 std::string t = Slurp(rec);
                 t[body.size() - 3] ^= 1;
                 std::ofstream(rec, std::ios::binary | std::ios::trunc) << t;
             }},
            {"another head", [](const std::string& rec, const std::string& body) {
                 Rewrite(rec, "zenthra save record 3" + body.substr(body.find('\n')));
             }},
            {"a name with a folder", [](const std::string& rec, const std::string& body) {
                 std::string b = body;
                 b.replace(b.find("\tB.txt\t"), 7, "\t../../victim\t");
                 Rewrite(rec, b);
             }},
            {"a folder above", [](const std::string& rec, const std::string& body) {
                 std::string b = body;
                 b.replace(b.find("\tS.presets\tB.txt"), 10, "\t..");
                 Rewrite(rec, b);
             }},
            {"an absolute folder", [](const std::string& rec, const std::string& body) {
                 std::string b = body;
                 b.replace(b.find("\tS.presets\tB.txt"), 10, "\t/tmp");
                 Rewrite(rec, b);
             }},
            {"a temporary file of another file", [](const std::string& rec, const std::string& body) {
                 std::string b = body;
                 b.replace(b.find("\t.S.ztl.saving-"), 15, "\t.S.zts.saving-");
                 Rewrite(rec, b);
             }},
            {"a file twice", [](const std::string& rec, const std::string& body) {
                 const std::size_t line = body.find("\nremove\t") + 1;
                 Rewrite(rec, body + body.substr(line, body.find('\n', line) + 1 - line));
             }},
            {"an unknown step", [](const std::string& rec, const std::string& body) {
                 std::string b = body;
                 b.replace(b.find("\nremove\t"), 8, "\nunlink\t");
                 Rewrite(rec, b);
             }},
            {"a folder that is a link", [](const std::string& rec, const std::string& body) {
                 const std::string sys = fs::path(rec).parent_path().string();
                 fs::create_directory_symlink(sys + "/S.presets", sys + "/P");
                 std::string b = body;
                 b.replace(b.find("\tS.presets\tB.txt"), 10, "\tP");
                 Rewrite(rec, b);
             }},
            {"an undo record cut short", [](const std::string& rec, const std::string&) {
                 const std::string undo = fs::path(rec).parent_path().string() + "/" + zt::kSaveUndoRecordName;
                 fs::rename(rec, undo);
                 fs::resize_file(undo, fs::file_size(undo) - 5);
             }},
            {"a link to a record elsewhere", [](const std::string& rec, const std::string&) {
                 const std::string moved = fs::path(rec).parent_path().parent_path().string() + "/moved-record";
                 fs::rename(rec, moved);
                 fs::create_symlink(moved, rec);
             }},
        };
    for (const auto& [what, damage] : cases) {
        SCOPED_TRACE(what);
        ScopedServices services;
        RecordedSave r;
        damage(r.record, Body(r.record));
        const auto before = r.s.State(false);
        std::string report;
        EXPECT_EQ(zt::RecoverInterruptedSave(r.s.sys, &report), SaveRecovery::damaged);
        EXPECT_EQ(r.s.State(false), before);
        EXPECT_NE(report.find("is not a save record this program can use"), std::string::npos) << report;
        EXPECT_NE(services.output.Text().find("the files in " + r.s.sys + " were left as they are"), std::string::npos)
            << services.output.Text();
        // The next save of the system replaces it.
        EXPECT_TRUE(r.s.Save("newer"));
        EXPECT_FALSE(fs::exists(r.record));
        EXPECT_FALSE(fs::exists(r.s.sys + "/" + zt::kSaveUndoRecordName));
        EXPECT_EQ(Slurp(r.s.sys + "/S.ztl"), "newer layout");
    }
}

// The example of the record's documentation is a record the program obeys: a save killed once it had
// put its new layout in place, its record naming an old file under its second name, new files still
// under their temporary names, a file to drop and a file that had none before it.
TEST(SaveRecovery, TheDocumentedExampleIsARecordTheProgramObeys)
{
    TempDir dir;
    dir.Put("Demo.zts", "old system");
    dir.Put("Demo.ztl", "new layout");
    dir.Put(".Demo.ztl.saving-a09KkL", "old layout");
    dir.Put("Demo.presets/Loud.txt", "old loud");
    dir.Put("Demo.presets/Quiet.txt", "old quiet");
    dir.Put(".Demo.zts.saving-Ldk20a", "new system");
    dir.Put("Demo.presets/.Loud.txt.saving-7hTqwe", "new loud");
    dir.Put("Demo.presets/.Soft.txt.saving-Rt5uYw", "new soft");
    const std::string doc = Slurp(std::string(ZT_SOURCE_DIR) + "/docs/save-record.md");
    const std::size_t at = doc.find("```\nzenthra save record 2\nreplace\t.\tDemo.ztl");
    ASSERT_NE(at, std::string::npos);
    const std::string record = doc.substr(at + 4, doc.find("```", at + 4) - at - 4);
    dir.Put(zt::kSaveRecordName, record);
    EXPECT_EQ(zt::RecoverInterruptedSave(dir.path), SaveRecovery::undone);
    EXPECT_EQ(Tree(dir.path), (std::map<std::string, std::string>{{"Demo.presets", "/"},
                                                                  {"Demo.presets/Loud.txt", "old loud"},
                                                                  {"Demo.presets/Quiet.txt", "old quiet"},
                                                                  {"Demo.ztl", "old layout"},
                                                                  {"Demo.zts", "old system"}}));
}

// A record whose steps cannot be done (a disk that refuses to remove a file) stays for another try, and
// no save begins in its folder until it is done.
TEST(SaveRecovery, ARecordThatCannotBePlayedStays)
{
    ScopedServices services;
    RecordedSave r;
    const auto before = r.s.State(true);
    std::string report;
    {
        zt::SetSaveStepHook([](SaveStep step, const std::string&) { return step == SaveStep::remove ? EROFS : 0; });
        EXPECT_EQ(zt::RecoverInterruptedSave(r.s.sys, &report), SaveRecovery::failed);
        EXPECT_FALSE(r.s.Save("newer"));
        zt::SetSaveStepHook(nullptr);
    }
    EXPECT_NE(report.find("could not be undone (cannot remove " + r.s.sys + "/"), std::string::npos) << report;
    EXPECT_NE(report.find(": Read-only file system)"), std::string::npos) << report;
    EXPECT_TRUE(fs::exists(r.record));
    EXPECT_EQ(r.s.State(true), before);
    EXPECT_TRUE(r.s.Save("newer"));
    EXPECT_EQ(Slurp(r.s.sys + "/S.presets/C.txt"), "newer C");
    EXPECT_FALSE(fs::exists(r.record));
    EXPECT_EQ(Tree(r.s.sys), (std::map<std::string, std::string>{{"S.presets", "/"},
                                                                  {"S.presets/A.txt", "newer A"},
                                                                  {"S.presets/C.txt", "newer C"},
                                                                  {"S.ztl", "newer layout"},
                                                                  {"S.zts", "newer system"}}));
}

namespace {

// Gives to every entry below from (temporary files and records among them) a namesake below to, so
// that a save that renames or removes by path after from was swapped for a link to to is seen there.
void Namesakes(const std::string& from, const std::string& to)
{
    for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path rel = it->path().lexically_relative(from);
        if (it->is_directory())
            fs::create_directories(fs::path(to) / rel);
        else
            std::ofstream(fs::path(to) / rel, std::ios::binary | std::ios::trunc) << "namesake of " << rel.string();
    }
}

}  // namespace

// Files below a root are reached from it without following a link: a folder that is a link (planted
// before, or swapped in between the check and the write) never leads a file, a temporary file, a
// removal or a new folder out. Swapped in, the link leads to namesakes of every file the save touches.
TEST(SaveFolders, NothingBelowTheRootIsReachedThroughALink)
{
    ScopedServices services;
    TempDir dir, outside;
    const std::string sys = dir.path + "/sys";
    fs::create_directories(sys);
    outside.Put("P.txt", "the user's own");
    outside.Put("Layout1/Old.txt", "the user's own");

    // Planted before the save.
    fs::create_directory_symlink(outside.path, sys + "/S.presets");
    zt::SaveFault fault{};
    EXPECT_FALSE(zt::SaveFile(zt::SaveAlone, sys + "/S.presets/P.txt", "preset", &fault, nullptr,
                              zt::LinkRule::withinFolder, sys));
    EXPECT_EQ(fault, zt::SaveFault::linkLeadsOut);
    EXPECT_NE(services.output.Text().find(sys + "/S.presets is a symbolic link: " + sys + "/S.presets/P.txt was not written"),
              std::string::npos)
        << services.output.Text();
    zt::RemoveSavedFile(zt::SaveAlone, sys + "/S.presets/P.txt", sys);
    fs::create_directory_symlink(outside.path, sys + "/presets");
    std::string why;
    EXPECT_FALSE(zt::MakeFoldersBelow(zt::SaveAlone, sys, "presets/S/Layout1", &why));
    EXPECT_NE(why.find("is a symbolic link"), std::string::npos) << why;
    fs::remove(sys + "/S.presets");
    fs::remove(sys + "/presets");
    const auto outsideBefore = Tree(outside.path);

    // Swapped in once the folder was checked: before the temporary file is made, before a rename, and
    // before a removal.
    dir.Put("sys/S.presets/Old.txt", "stale preset");
    std::map<std::string, std::string> outsideAtSwap;
    auto swap = [&](SaveStep step, const std::string& path) {
        if (path.rfind(sys + "/S.presets/", 0) == 0 &&
            (step == SaveStep::create || step == SaveStep::rename || step == SaveStep::remove)) {
            fs::rename(sys + "/S.presets", sys + "/moved");
            Namesakes(sys + "/moved", outside.path);
            outsideAtSwap = Tree(outside.path);
            fs::create_directory_symlink(outside.path, sys + "/S.presets");
        }
        return 0;
    };
    int swaps = 0;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("swapped at step " + std::to_string(n));
        outsideAtSwap = outsideBefore;
        {
            StepScript script(n, swap);
            zt::SaveGroup group;
            SaveOne(group, sys + "/S.presets/P.txt", "preset", false, zt::LinkRule::withinFolder, sys);
            zt::RemoveSavedFile(&group, sys + "/S.presets/Old.txt", sys);
            SaveOne(group, sys + "/S.zts", "system", true);
            group.Commit();
            if (StepScript::count < n)
                break;
        }
        EXPECT_EQ(Tree(outside.path), outsideAtSwap);
        if (fs::is_symlink(sys + "/S.presets")) {
            ++swaps;
            fs::remove(sys + "/S.presets");
            fs::rename(sys + "/moved", sys + "/S.presets");
        }
        fs::remove_all(outside.path);
        outside.Put("P.txt", "the user's own");
        outside.Put("Layout1/Old.txt", "the user's own");
        fs::remove_all(sys);
        dir.Put("sys/S.presets/Old.txt", "stale preset");
    }
    EXPECT_GE(swaps, 2);
}

// A save opens the system's folder once and reaches every file through it: the folder's path, a link
// re-pointed at any step of the save to a folder holding namesakes of all its files, leaves that
// folder untouched and the first one wholly saved.
TEST(SaveFolders, ALinkToTheSystemsFolderRepointedWhileTheSaveRunsNeverSplitsIt)
{
    std::map<std::string, std::string> oldState, newState;
    {
        SmallSystem ref(false, "A");
        oldState = Visible(ref.sys);
        ASSERT_TRUE(ref.Save("new"));
        newState = Visible(ref.sys);
    }
    for (int n = 2;; ++n) {   // step 1 opens the folder: a link re-pointed before it is simply followed
        SCOPED_TRACE("re-pointed at step " + std::to_string(n));
        SmallSystem s(false, "A");
        const std::string a = s.sys, b = s.dir.path + "/B";
        fs::create_directories(b);
        s.sys = s.dir.path + "/sys";
        fs::create_directory_symlink("A", s.sys);
        std::map<std::string, std::string> bAtSwap;
        bool saved = false;
        {
            StepScript script(n, [&](SaveStep, const std::string&) {
                Namesakes(a, b);
                bAtSwap = Tree(b);
                fs::create_directory_symlink("B", s.sys + ".new");
                fs::rename(s.sys + ".new", s.sys);
                return 0;
            });
            saved = s.Save("new");
            if (StepScript::count < n)
                break;
        }
        EXPECT_TRUE(saved);
        EXPECT_EQ(Tree(b), bAtSwap);
        EXPECT_EQ(Visible(a), newState);
        EXPECT_EQ(zt::RecoverInterruptedSave(a), SaveRecovery::none);
    }
}

namespace {

// A clock the test holds: each pause of a lock wait moves it on.
struct HeldClock {
    static inline std::int64_t now = 0;
    static std::int64_t Now() { return now; }
    static void Pause(int ms) { now += ms; }
    HeldClock()
    {
        now = 1000;
        zt::SetSaveClock(&Now, &Pause);
    }
    ~HeldClock() { zt::SetSaveClock(nullptr, nullptr); }
    static std::int64_t Waited() { return now - 1000; }
};

// A child process running a group save of s that stops once its record is written, until told to go on.
struct PausedSave {
    pid_t child = -1;
    int ready[2] = {-1, -1}, go[2] = {-1, -1};
    static inline int readyFd = -1, goFd = -1;
    explicit PausedSave(const SmallSystem& s)
    {
        EXPECT_EQ(::pipe(ready), 0);
        EXPECT_EQ(::pipe(go), 0);
        child = ::fork();
        if (child == 0) {
            readyFd = ready[1];
            goFd = go[0];
            zt::SetSaveStepHook([](SaveStep step, const std::string& path) -> int {
                if (goFd >= 0 && step == SaveStep::rename && path.find(".zt-save-record.saving-") == std::string::npos &&
                    fs::exists(fs::path(path).parent_path() / zt::kSaveRecordName)) {
                    char c = 'r';
                    (void)!::write(readyFd, &c, 1);
                    (void)!::read(goFd, &c, 1);
                    goFd = -1;
                }
                return 0;
            });
            ::_exit(s.Save("new") ? 0 : 1);
        }
        char c = 0;
        EXPECT_EQ(::read(ready[0], &c, 1), 1);   // the child's save holds the folder
    }
    // Lets the child's save go on; its exit status.
    int Finish()
    {
        char c = 'g';
        EXPECT_EQ(::write(go[1], &c, 1), 1);
        int status = 0;
        ::waitpid(child, &status, 0);
        for (int fd : {ready[0], ready[1], go[0], go[1]})
            ::close(fd);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

}  // namespace

// Saves of one folder wait for each other, a bounded time: while another program's save holds the
// folder (here paused in its commit) or a user holds it with flock, a group save, a one-file save and
// the open's recovery wait kFolderLockWaitMs on the clock (one wait for a whole group), then fail with
// a message naming the folder, and nothing in it changes. Once the holder lets go, saves go ahead.
TEST(SaveLocks, ASaveWaitsABoundedTimeForTheFolderThenFailsNamingIt)
{
    for (bool program : {true, false}) {
        SCOPED_TRACE(program ? "another program's save" : "a user's flock");
        SmallSystem s(false);
        std::optional<PausedSave> other;
        int userLock = -1;
        if (program) {
            other.emplace(s);
        } else {
            userLock = ::open(s.sys.c_str(), O_RDONLY | O_DIRECTORY);
            ASSERT_EQ(::flock(userLock, LOCK_EX), 0);
        }
        const auto held = s.State(false);
        {
            ScopedServices services;
            HeldClock clock;
            std::string error;
            EXPECT_FALSE(s.Save("mine", &error));
            EXPECT_NE(error.find("cannot save in " + s.sys + ": another save has held the folder's lock for 5 seconds"),
                      std::string::npos)
                << error;
            EXPECT_GE(HeldClock::Waited(), zt::kFolderLockWaitMs);
            EXPECT_LT(HeldClock::Waited(), 2 * zt::kFolderLockWaitMs);

            zt::SaveFault fault{};
            EXPECT_FALSE(zt::SaveFile(zt::SaveAlone, s.sys + "/S.ztl", "mine", &fault));
            EXPECT_EQ(fault, zt::SaveFault::folderLocked);
            EXPECT_LT(HeldClock::Waited(), 3 * zt::kFolderLockWaitMs);
            if (program) {
                std::string report;
                EXPECT_EQ(zt::RecoverInterruptedSave(s.sys, &report), SaveRecovery::failed);
                EXPECT_NE(report.find("a save in " + s.sys + " is still running"), std::string::npos) << report;
            }
            EXPECT_EQ(s.State(false), held);
        }
        if (program) {
            EXPECT_EQ(other->Finish(), 0);
        } else {
            ::close(userLock);
        }
        EXPECT_EQ(Slurp(s.sys + "/S.presets/C.txt"), program ? "new C" : "");
        EXPECT_TRUE(s.Save("mine"));
        EXPECT_EQ(Slurp(s.sys + "/S.zts"), "mine system");
    }
}

// A one-file save of the system file, begun before another program's group save of the folder is
// killed at any of its steps: its commit plays the record that save left before it does anything
// else, so no file the record needs is swept away and the file saved last is its own. The system
// reopens wholly old or wholly new, with that file on top.
TEST(SaveLocks, AOneFileSaveBesideAKilledGroupSavePlaysItsRecordFirst)
{
    auto [oldState, newState] = BeforeAndAfter(false, true);
    oldState["sys/S.zts"] = newState["sys/S.zts"] = "one file";
    for (bool inGroup : {true, false}) {
        int olds = 0, news = 0;
        for (int n = 1;; ++n) {
            SCOPED_TRACE(std::string(inGroup ? "in a group" : "alone") + ", killed at step " + std::to_string(n));
            SmallSystem s(false);
            std::optional<zt::SaveGroup> group;
            if (inGroup)
                group.emplace();
            FileSave one;
            ASSERT_TRUE(one.Begin(group ? &*group : zt::SaveAlone, s.sys + "/S.zts"));
            ASSERT_TRUE(one.Write("one file"));
            const pid_t child = ::fork();
            if (child == 0) {
                StepScript kill(n, [](SaveStep, const std::string&) -> int { ::_exit(kKilled); });
                ::_exit(s.Save("new") ? 0 : 1);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_TRUE(one.Commit());
            if (group) {
                EXPECT_TRUE(group->Commit());
            }
            if (WEXITSTATUS(status) == 0)
                break;
            ASSERT_EQ(WEXITSTATUS(status), kKilled);
            EXPECT_EQ(zt::RecoverInterruptedSave(s.sys), SaveRecovery::none);
            const auto reopened = s.State(true);
            olds += reopened == oldState;
            news += reopened == newState;
            EXPECT_TRUE(reopened == oldState || reopened == newState) << "mixed";
        }
        EXPECT_GT(olds, 10);
        EXPECT_GT(news, 10);
    }
}

// A record the program cannot use is never obeyed, but its files are not swept away either: a save of
// a file it names keeps the temporary files it lists.
TEST(SaveLocks, ASweepNeverTakesAFileARecordNames)
{
    RecordedSave r;
    fs::resize_file(r.record, fs::file_size(r.record) - 5);
    std::vector<std::string> named;
    for (const auto& [rel, bytes] : Tree(r.s.sys))
        if (rel.find(".S.ztl.saving-") != std::string::npos)
            named.push_back(rel);
    ASSERT_FALSE(named.empty());
    EXPECT_TRUE(zt::SaveFile(zt::SaveAlone, r.s.sys + "/S.ztl", "other layout"));
    for (const std::string& rel : named)
        EXPECT_TRUE(fs::exists(r.s.sys + "/" + rel)) << rel;
    EXPECT_EQ(Slurp(r.s.sys + "/S.ztl"), "other layout");
}

// What the system answers a folder's lock decides: a file system without locks (ENOLCK, EOPNOTSUPP,
// ENOSYS, EINVAL) saves unguarded; any other answer (a disk error, a descriptor it refuses) fails the
// save, naming the folder, and the old file stays.
TEST(SaveLocks, TheSystemsAnswerToAFolderLockDecidesWhetherTheSaveGoesOn)
{
    static int answer;
    static std::string folder;
    const struct {
        int err;
        bool saves;
    } cases[] = {{ENOLCK, true}, {EOPNOTSUPP, true}, {ENOSYS, true}, {EINVAL, true},
                 {EIO, false},   {EBADF, false},      {ENOMEM, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::strerror(c.err));
        TempDir dir;
        const std::string target = dir.Put("gen.c", "old");
        answer = c.err;
        folder = dir.path;
        zt::SetSaveStepHook([](SaveStep step, const std::string& path) {
            return step == SaveStep::lock && path == folder ? answer : 0;
        });
        zt::SaveFault fault{};
        std::string error;
        const bool saved = zt::SaveFile(zt::SaveAlone, target, "new", &fault, &error);
        zt::SetSaveStepHook(nullptr);
        EXPECT_EQ(saved, c.saves) << error;
        EXPECT_EQ(Slurp(target), c.saves ? "new" : "old");
        if (!c.saves) {
            EXPECT_EQ(fault, zt::SaveFault::folderLocked);
            EXPECT_NE(error.find("cannot lock the folder " + dir.path + ": " + std::strerror(c.err)), std::string::npos)
                << error;
        }
    }
}

// A listing the disk cuts short is no listing: an error that a read of the folder answers (the first,
// one between its files, or the one that would have ended it) fails it with no files, and fails the
// group, whose removals would be missed.
TEST(SaveFolders, AListingCutShortByTheDiskFailsTheGroup)
{
    TempDir dir;
    dir.Put("P/a.txt", "a");
    dir.Put("P/b.txt", "b");
    static int reads, failAt;
    for (int n : {1, 3, 5}) {   // ".", "..", two files, the end
        SCOPED_TRACE("read " + std::to_string(n) + " of the listing fails");
        reads = 0;
        failAt = n;
        zt::SetSaveStepHook([](SaveStep step, const std::string&) { return step == SaveStep::list && ++reads == failAt ? EIO : 0; });
        zt::SaveGroup group;
        std::vector<zt::FolderFile> files;
        std::string error;
        const zt::FolderListing listing = zt::SavedFolderFiles(&group, dir.path, "P", files, &error);
        zt::SetSaveStepHook(nullptr);
        EXPECT_EQ(reads, n);
        EXPECT_EQ(listing, zt::FolderListing::failed);
        EXPECT_TRUE(files.empty());
        EXPECT_TRUE(group.Failed());
        EXPECT_NE(error.find("cannot list the folder " + dir.path + "/P: Input/output error"), std::string::npos) << error;
    }
    std::vector<zt::FolderFile> files;
    EXPECT_EQ(zt::SavedFolderFiles(zt::SaveAlone, dir.path, "P", files), zt::FolderListing::listed);
    EXPECT_EQ(files.size(), 2u);
}

// A system's folder that the disk does not let be opened (any answer but "no such file") may hold the
// record of a save cut short, and its files, read by their paths, would show the two saves mixed: the
// open answers that it could not look, says why in the output window, and the record and every file
// stay as they are; a save of the system there fails before it writes anything. Once the folder opens
// again, the record is played and the system is old and whole. A folder that is not there holds none.
TEST(SaveRecovery, AFolderThatCannotBeOpenedIsNeverTakenForOneWithoutARecord)
{
    const auto [oldState, newState] = BeforeAndAfter(false, false);
    SmallSystem killed(false);
    ASSERT_TRUE(SaveKilledAtRename(killed, 6));
    ASSERT_NE(Visible(killed.State(false)), Visible(oldState));
    ASSERT_NE(Visible(killed.State(false)), Visible(newState));
    static int answer;
    static std::string sys;
    for (int err : {EIO, ENOTDIR, ESTALE, EINTR, ENOMEM, EMFILE, EACCES}) {
        SCOPED_TRACE("the system's folder answers " + ErrnoName(err));
        ScopedServices services;
        SmallSystem s(false);
        fs::remove_all(s.sys);
        fs::copy(killed.sys, s.sys, fs::copy_options::recursive);
        const auto cut = s.State(false);
        answer = err;
        sys = s.sys;
        zt::SetSaveStepHook([](SaveStep step, const std::string& path) {
            return step == SaveStep::openFolder && path == sys ? answer : 0;
        });
        std::string report, error;
        const SaveRecovery found = zt::RecoverInterruptedSave(s.sys, &report);
        const bool saved = s.Save("newer", &error);
        zt::SetSaveStepHook(nullptr);
        EXPECT_EQ(found, SaveRecovery::cannotLook) << report;
        EXPECT_FALSE(zt::RecoveryLetsFilesBeUsed(found));
        EXPECT_EQ(report, "Error: cannot open the folder " + s.sys + ": " + std::strerror(err) +
                              ": whether a save there was cut short cannot be told, so nothing in it was read.");
        EXPECT_EQ(services.output.Text(), report + "\n");
        EXPECT_FALSE(saved);
        EXPECT_NE(error.find(s.sys + ": " + std::strerror(err)), std::string::npos) << error;
        EXPECT_EQ(s.State(false), cut);
        ExpectOldThenNew(s, oldState, newState);
    }
    TempDir dir;
    EXPECT_EQ(zt::RecoverInterruptedSave(dir.path + "/gone"), SaveRecovery::none);
}

namespace {

// Set while a test lists a preset folder.
bool g_listing = false;

// A save of s as its presets step does it: it lists the preset folder, writes the system file and
// preset A, and drops every other file the listing found.
bool SaveDroppingWhatItLists(const SmallSystem& s, std::string& error)
{
    zt::SaveGroup group;
    std::vector<zt::FolderFile> files;
    g_listing = true;
    const zt::FolderListing listing = zt::SavedFolderFiles(&group, s.sys, "S.presets", files, &error);
    g_listing = false;
    bool ok = listing == zt::FolderListing::listed;
    ok = SaveOne(group, s.sys + "/S.presets/A.txt", "new A", false, zt::LinkRule::withinFolder, s.sys) && ok;
    ok = SaveOne(group, s.sys + "/S.zts", "new system", true) && ok;
    for (const zt::FolderFile& f : files)
        if (f.name != "A.txt")
            zt::RemoveSavedFile(&group, s.sys + "/S.presets/" + f.name, s.sys);
    ok = group.Commit() && ok;
    if (error.empty())
        error = group.Error();
    return ok;
}

}  // namespace

// A preset the save drops is one the listing of its folder must see: whatever the disk answers to the
// look at it (every errno but "no such file", those of a link that leads nowhere among them), the
// listing fails and so does the save, every old file kept. Taken for a link to nothing, the preset would
// be left and back at the next open, after a save that answered success.
TEST(SaveFolders, ADroppedFileTheListingCannotExamineFailsTheSave)
{
    static int answer;
    zt::SetSaveStepHook([](SaveStep step, const std::string& path) {
        return g_listing && step == SaveStep::examine && fs::path(path).filename() == "B.txt" ? answer : 0;
    });
    for (int err : DiskAnswersButNoSuchFile()) {
        SCOPED_TRACE(ErrnoName(err));
        SmallSystem s(false);
        const auto before = s.State(false);
        answer = err;
        std::string error;
        EXPECT_FALSE(SaveDroppingWhatItLists(s, error));
        EXPECT_NE(error.find("cannot examine " + s.sys + "/S.presets/B.txt: " + std::strerror(err)), std::string::npos)
            << error;
        EXPECT_EQ(s.State(false), before);
    }
    zt::SetSaveStepHook(nullptr);
    SmallSystem s(false);
    std::string error;
    EXPECT_TRUE(SaveDroppingWhatItLists(s, error)) << error;
    EXPECT_FALSE(fs::exists(s.sys + "/S.presets/B.txt"));
}

// A link is told from a file before it is followed: a link to a file is listed as that file (its
// removal takes the link), while a link to nothing, one in a loop, or one whose file the disk answers
// it cannot reach (a folder that cannot be searched, a part that is no folder) is none of the folder's
// files; a disk error behind a link still fails the listing.
TEST(SaveFolders, AListingTakesALinkToAFileAndLeavesLinksToNothing)
{
    TempDir dir;
    dir.Put("P/a.txt", "a");
    fs::create_symlink("a.txt", dir.path + "/P/to-a.txt");
    fs::create_symlink("missing.txt", dir.path + "/P/to-nothing.txt");
    fs::create_symlink("loop.txt", dir.path + "/P/loop.txt");
    fs::create_symlink("a.txt", dir.path + "/P/to-a-unreachable.txt");
    static int answer, looks;
    const struct {
        int err;
        zt::FolderListing listing;
    } cases[] = {{ENOENT, zt::FolderListing::listed},
                 {EACCES, zt::FolderListing::listed},
                 {ENOTDIR, zt::FolderListing::listed},
                 {ELOOP, zt::FolderListing::listed},
                 {EIO, zt::FolderListing::failed}};
    for (const auto& c : cases) {
        SCOPED_TRACE("the file behind a link answers " + ErrnoName(c.err));
        answer = c.err;
        looks = 0;
        // The second look at that link is the one that follows it.
        zt::SetSaveStepHook([](SaveStep step, const std::string& path) {
            return step == SaveStep::examine && fs::path(path).filename() == "to-a-unreachable.txt" && ++looks == 2
                       ? answer
                       : 0;
        });
        std::vector<zt::FolderFile> files;
        std::string error;
        EXPECT_EQ(zt::SavedFolderFiles(zt::SaveAlone, dir.path, "P", files, &error), c.listing) << error;
        zt::SetSaveStepHook(nullptr);
        std::vector<std::string> names;
        for (const zt::FolderFile& f : files)
            names.push_back(f.name);
        if (c.listing == zt::FolderListing::listed) {
            EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "to-a.txt"}));
            if (files.size() == 2u) {
                EXPECT_EQ(files[0].inode, files[1].inode);   // the link is known as its file
            }
        } else {
            EXPECT_NE(error.find("cannot examine " + dir.path + "/P/to-a-unreachable.txt: Input/output error"),
                      std::string::npos)
                << error;
        }
    }
}

// The listing of a folder whose files an open reads (its presets) is reached by its path, a link to it
// followed. Only "no such file" makes it missing; a path that ends at a file or passes through one leads
// to no folder; any other answer of the disk to its open, a read of it or the look at an entry fails it
// with no files, however far it had come.
TEST(SaveFolders, AFolderAnOpenReadsIsMissingOnlyWhenTheDiskSaysSo)
{
    TempDir dir;
    dir.Put("P/a.txt", "a");
    dir.Put("P/b.txt", "b");
    fs::create_directory_symlink("P", dir.path + "/L");
    static std::string failing;
    static SaveStep failingStep;
    static int answer, calls, failAt;
    const struct {
        const char* what;
        std::string folder;   // below dir
        SaveStep step;
        std::string at;       // the path the step fails at ("": none fails)
        int nth;
        zt::FolderListing listing;
        std::string says;     // below dir
    } cases[] = {
        {"a folder", "/P", SaveStep::list, "", 0, zt::FolderListing::listed, ""},
        {"a link to a folder", "/L/", SaveStep::list, "", 0, zt::FolderListing::listed, ""},
        {"no folder there", "/Q", SaveStep::list, "", 0, zt::FolderListing::missing, ""},
        {"a file", "/P/a.txt", SaveStep::list, "", 0, zt::FolderListing::linked, ""},
        {"a path through a file", "/P/a.txt/Q", SaveStep::list, "", 0, zt::FolderListing::linked, ""},
        {"its open", "/P", SaveStep::openFolder, "/P", 1, zt::FolderListing::failed, "cannot open the folder %/P"},
        {"its first read", "/P", SaveStep::list, "/P", 1, zt::FolderListing::failed, "cannot list the folder %/P"},
        {"a read between its files", "/P", SaveStep::list, "/P", 4, zt::FolderListing::failed,
         "cannot list the folder %/P"},
        {"the look at an entry", "/P", SaveStep::examine, "/P/b.txt", 1, zt::FolderListing::failed,
         "cannot examine %/P/b.txt"},
    };
    for (const auto& c : cases) {
        for (const int err : {EIO, ESTALE}) {
            SCOPED_TRACE(std::string(c.what) + (c.at.empty() ? "" : " answers " + ErrnoName(err)));
            failing = c.at.empty() ? std::string() : dir.path + c.at;
            failingStep = c.step;
            failAt = c.nth;
            answer = err;
            calls = 0;
            zt::SetSaveStepHook([](SaveStep step, const std::string& path) {
                return step == failingStep && path == failing && ++calls == failAt ? answer : 0;
            });
            std::vector<zt::FolderFile> files{{"stale", 1, 1}};
            std::string error;
            const zt::FolderListing listing = zt::ListFolderFiles(dir.path + c.folder, files, &error);
            zt::SetSaveStepHook(nullptr);
            EXPECT_EQ(listing, c.listing) << error;
            EXPECT_EQ(files.size(), listing == zt::FolderListing::listed ? 2u : 0u);
            if (!c.says.empty()) {
                std::string says = c.says;
                says.replace(says.find('%'), 1, dir.path);
                EXPECT_EQ(error, says + ": " + std::strerror(err));
            }
        }
    }
}
