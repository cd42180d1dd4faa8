// A group save is all or nothing: killed at any step it reopens wholly old or wholly new, a step that
// fails is undone, only a record this program wrote is obeyed, and nothing below a system's folder is
// written or removed through a symbolic link, even one swapped in while the save runs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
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

// The tree without the temporary files and records a kill may leave until the next save.
std::map<std::string, std::string> Visible(const std::string& folder)
{
    std::map<std::string, std::string> out = Tree(folder);
    std::erase_if(out, [](const auto& e) { return IsLeftover(e.first); });
    return out;
}

bool SaveOne(const std::string& path, const std::string& text, bool last = false,
             zt::LinkRule rule = zt::LinkRule::follow, const std::string& root = std::string())
{
    FileSave save;
    if (!save.Begin(path, rule, root))
        return false;
    if (last)
        save.MarkLast();
    return save.Write(text) && save.Commit();
}

// A system of three files and two presets; the save rewrites the system file, the layout and preset
// A, adds preset C and drops preset B. With linkedSystem the system file is a link to a file elsewhere.
struct SmallSystem {
    TempDir dir;
    std::string sys;
    explicit SmallSystem(bool linkedSystem)
    {
        sys = dir.path + "/sys";
        dir.Put("sys/S.ztl", "old layout");
        dir.Put("sys/S.presets/A.txt", "old A");
        dir.Put("sys/S.presets/B.txt", "old B");
        if (linkedSystem) {
            dir.Put("elsewhere/Real.zts", "old system");
            fs::create_symlink("../elsewhere/Real.zts", sys + "/S.zts");
        } else {
            dir.Put("sys/S.zts", "old system");
        }
    }
    bool Save(const std::string& tag) const
    {
        zt::SaveGroup group;
        bool ok = SaveOne(sys + "/S.zts", tag + " system", true);
        ok = SaveOne(sys + "/S.ztl", tag + " layout", false, zt::LinkRule::withinFolder) && ok;
        ok = SaveOne(sys + "/S.presets/A.txt", tag + " A", false, zt::LinkRule::withinFolder, sys) && ok;
        ok = SaveOne(sys + "/S.presets/C.txt", tag + " C", false, zt::LinkRule::withinFolder, sys) && ok;
        zt::RemoveSavedFile(sys + "/S.presets/B.txt", sys);
        return group.Commit() && ok;
    }
    // The system's folder and the one its file may lead to.
    std::map<std::string, std::string> State(bool visibleOnly) const
    {
        return visibleOnly ? Visible(dir.path) : Tree(dir.path);
    }
};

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

}  // namespace

// A real group save is killed at each of its steps in turn (every create, write, sync, rename and
// removal, the record's own among them); the next open's recovery then finds the files wholly old or
// wholly new, and the next save leaves nothing behind.
TEST(SaveGroupKill, EveryStepOfASaveKilledReopensWhollyOldOrWhollyNew)
{
    for (bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "system file through a link" : "plain system file");
        std::map<std::string, std::string> oldState, newState;
        {
            SmallSystem ref(linked);
            oldState = ref.State(true);
            ASSERT_TRUE(ref.Save("new"));
            newState = ref.State(false);
        }
        ASSERT_NE(oldState, newState);
        int olds = 0, news = 0;
        for (int n = 1;; ++n) {
            SCOPED_TRACE("killed at step " + std::to_string(n));
            SmallSystem s(linked);
            const pid_t child = ::fork();
            if (child == 0) {
                StepScript kill(n, [](SaveStep, const std::string&) -> int { ::_exit(kKilled); });
                ::_exit(s.Save("new") ? 0 : 1);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            ASSERT_TRUE(WIFEXITED(status));
            if (WEXITSTATUS(status) == 0)
                break;   // the save ended before step n: every step has been tried
            ASSERT_EQ(WEXITSTATUS(status), kKilled);

            std::string report;
            const SaveRecovery found = zt::RecoverInterruptedSave(s.sys, &report);
            EXPECT_NE(found, SaveRecovery::damaged) << report;
            EXPECT_NE(found, SaveRecovery::failed) << report;
            const auto reopened = s.State(true);
            if (reopened == oldState) {
                ++olds;
                EXPECT_EQ(found, SaveRecovery::none);
            } else {
                ++news;
                EXPECT_EQ(reopened, newState);   // completed now, or by the save itself before the kill
            }
            ASSERT_TRUE(s.Save("new"));
            EXPECT_EQ(s.State(false), newState);
        }
        // Kills before the record is on the disk leave the old system, kills after it the new one.
        EXPECT_GT(olds, 10);
        EXPECT_GT(news, 10);
    }
}

// A step that fails while the program runs (a rename the disk refuses, among others) undoes the steps
// done: the save answers false and every old file is back under its name, nothing else left over.
TEST(SaveGroupKill, AStepThatFailsPartWayIsUndone)
{
    std::map<std::string, std::string> oldState, newState;
    {
        SmallSystem ref(false);
        oldState = ref.State(false);
        ASSERT_TRUE(ref.Save("new"));
        newState = ref.State(false);
    }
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
        const SaveRecovery found = zt::RecoverInterruptedSave(s.sys);
        EXPECT_TRUE(found == SaveRecovery::none || (saved && found == SaveRecovery::completed));
        if (saved) {
            // Only what comes after the files are in place may fail without failing the save.
            EXPECT_TRUE(failed == SaveStep::syncFolder || failed == SaveStep::remove) << zt::SaveStepName(failed);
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

// The record of a save killed right after it was written, for tests to change.
struct RecordedSave {
    SmallSystem s{false};
    std::string record;
    RecordedSave()
    {
        const pid_t child = ::fork();
        if (child == 0) {
            zt::SetSaveStepHook([](SaveStep step, const std::string& path) -> int {
                if (step == SaveStep::rename && path.find(".zt-save-record.saving-") == std::string::npos &&
                    fs::exists(fs::path(path).parent_path() / zt::kSaveRecordName))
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

}  // namespace

TEST(SaveRecovery, ARecordThisProgramWroteIsCompletedAndSaysSo)
{
    ScopedServices services;
    RecordedSave r;
    const std::string text = Slurp(r.record);
    EXPECT_EQ(text.rfind("zenthra save record 1\nreplace\t.\tS.ztl\t.S.ztl.saving-", 0), 0u) << text;
    EXPECT_NE(text.find("\nremove\tS.presets\tB.txt\t.B.txt.saving-"), std::string::npos) << text;
    std::string report;
    EXPECT_EQ(zt::RecoverInterruptedSave(r.s.sys, &report), SaveRecovery::completed);
    EXPECT_NE(services.output.Text().find("was cut short after all its files were written; it was completed (5 files)"),
              std::string::npos)
        << services.output.Text();
    EXPECT_EQ(Slurp(r.s.sys + "/S.zts"), "new system");
    EXPECT_FALSE(fs::exists(r.s.sys + "/S.presets/B.txt"));
    EXPECT_FALSE(fs::exists(r.record));
    EXPECT_EQ(zt::RecoverInterruptedSave(r.s.sys), SaveRecovery::none);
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
                 Rewrite(rec, "zenthra save record 2" + body.substr(body.find('\n')));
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

// The example of the record's documentation is a record the program obeys.
TEST(SaveRecovery, TheDocumentedExampleIsARecordTheProgramObeys)
{
    TempDir dir;
    dir.Put("Demo.zts", "old system");
    dir.Put("Demo.ztl", "old layout");
    dir.Put("Demo.presets/Loud.txt", "old loud");
    dir.Put("Demo.presets/Quiet.txt", "old quiet");
    dir.Put(".Demo.zts.saving-Ldk20a", "new system");
    dir.Put(".Demo.ztl.saving-Qe81xZ", "new layout");
    dir.Put("Demo.presets/.Loud.txt.saving-7hTqwe", "new loud");
    const std::string doc = Slurp(std::string(ZT_SOURCE_DIR) + "/docs/save-record.md");
    const std::size_t at = doc.find("```\nzenthra save record 1\nreplace\t.\tDemo.ztl");
    ASSERT_NE(at, std::string::npos);
    const std::string record = doc.substr(at + 4, doc.find("```", at + 4) - at - 4);
    dir.Put(zt::kSaveRecordName, record);
    EXPECT_EQ(zt::RecoverInterruptedSave(dir.path), SaveRecovery::completed);
    EXPECT_EQ(Tree(dir.path), (std::map<std::string, std::string>{{"Demo.presets", "/"},
                                                                  {"Demo.presets/Loud.txt", "new loud"},
                                                                  {"Demo.ztl", "new layout"},
                                                                  {"Demo.zts", "new system"}}));
}

// A record whose steps cannot be done (a disk that refuses the renames) stays for another try, and no
// save begins in its folder until it is done.
TEST(SaveRecovery, ARecordThatCannotBeCompletedStays)
{
    ScopedServices services;
    RecordedSave r;
    std::string report;
    {
        zt::SetSaveStepHook([](SaveStep step, const std::string&) { return step == SaveStep::rename ? EROFS : 0; });
        EXPECT_EQ(zt::RecoverInterruptedSave(r.s.sys, &report), SaveRecovery::failed);
        EXPECT_FALSE(r.s.Save("newer"));
        zt::SetSaveStepHook(nullptr);
    }
    EXPECT_NE(report.find("could not be completed (cannot replace " + r.s.sys + "/S.ztl: Read-only file system)"),
              std::string::npos)
        << report;
    EXPECT_TRUE(fs::exists(r.record));
    EXPECT_EQ(Slurp(r.s.sys + "/S.ztl"), "old layout");
    EXPECT_TRUE(r.s.Save("newer"));
    EXPECT_EQ(Slurp(r.s.sys + "/S.presets/C.txt"), "newer C");
    EXPECT_FALSE(fs::exists(r.record));
    EXPECT_EQ(Tree(r.s.sys), (std::map<std::string, std::string>{{"S.presets", "/"},
                                                                  {"S.presets/A.txt", "newer A"},
                                                                  {"S.presets/C.txt", "newer C"},
                                                                  {"S.ztl", "newer layout"},
                                                                  {"S.zts", "newer system"}}));
}

// Files below a root are reached from it without following a link: a folder that is a link (planted
// before, or swapped in between the check and the write) never leads a file, a temporary file, a
// removal or a new folder out.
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
    EXPECT_FALSE(zt::SaveFile(sys + "/S.presets/P.txt", "preset", &fault, nullptr, zt::LinkRule::withinFolder, sys));
    EXPECT_EQ(fault, zt::SaveFault::linkLeadsOut);
    EXPECT_NE(services.output.Text().find(sys + "/S.presets is a symbolic link: " + sys + "/S.presets/P.txt was not written"),
              std::string::npos)
        << services.output.Text();
    zt::RemoveSavedFile(sys + "/S.presets/P.txt", sys);
    fs::create_directory_symlink(outside.path, sys + "/presets");
    std::string why;
    EXPECT_FALSE(zt::MakeFoldersBelow(sys, "presets/S/Layout1", &why));
    EXPECT_NE(why.find("is a symbolic link"), std::string::npos) << why;
    fs::remove(sys + "/S.presets");
    fs::remove(sys + "/presets");

    // Swapped in once the folder was checked: before the temporary file is made, and before a removal.
    dir.Put("sys/S.presets/Old.txt", "stale preset");
    auto swap = [&](SaveStep step, const std::string& path) {
        if (path.rfind(sys + "/S.presets/", 0) == 0 && (step == SaveStep::create || step == SaveStep::rename)) {
            fs::rename(sys + "/S.presets", sys + "/moved");
            fs::create_directory_symlink(outside.path, sys + "/S.presets");
        }
        return 0;
    };
    for (int n = 1; n <= 12; ++n) {
        SCOPED_TRACE("swapped at step " + std::to_string(n));
        {
            StepScript script(n, swap);
            zt::SaveGroup group;
            SaveOne(sys + "/S.presets/P.txt", "preset", false, zt::LinkRule::withinFolder, sys);
            zt::RemoveSavedFile(sys + "/S.presets/Old.txt", sys);
            SaveOne(sys + "/S.zts", "system", true);
            group.Commit();
        }
        EXPECT_EQ(Tree(outside.path), (std::map<std::string, std::string>{{"Layout1", "/"},
                                                                          {"Layout1/Old.txt", "the user's own"},
                                                                          {"P.txt", "the user's own"}}));
        if (fs::is_symlink(sys + "/S.presets")) {
            fs::remove(sys + "/S.presets");
            fs::rename(sys + "/moved", sys + "/S.presets");
        }
        dir.Put("sys/S.presets/Old.txt", "stale preset");
    }
}
