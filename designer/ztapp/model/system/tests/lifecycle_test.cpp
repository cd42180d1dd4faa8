// New, Open, Save, Close and Reset of a system in a temporary folder, with a scripted user.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/devenv/devenv.h"
#include "platform/profile/profile.h"
#include "platform/services/automationctx.h"
#include "platform/services/fileio.h"
#include "platform/services/filename.h"
#include "systemtestutil.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/system/layoutconfigdata.h"

namespace {

// Takes a CSystemMgr through new, open, save, close and reset on real files in a temporary folder,
// with answers to boxes and dialogs scripted beforehand. LifecycleTest holds that folder and the
// services and link that record boxes, output lines and calls; SavedSystem leaves a clean "Mixer"
// on disk as the usual start. Tests then alter the system or its file, run an operation and
// compare result, messages, names, modified state and bytes on disk. Failures are forced through
// save hooks, a folder lock, a replaced clock and a file-size limit, which the tests that set them
// take back.
bool Logged(const std::vector<std::string>& log, const std::string& entry)
{
    return std::find(log.begin(), log.end(), entry) != log.end();
}

class LifecycleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        svc.frame.activeModel = StandInModel();
        // New systems take their rate and tick size from these lists:
        // NewSystemStartsFromThePlatform expects 48000 and 32. SetUp fills them because a fresh
        // CSystemMgr has no platform loaded here.
        sys.mGetSampleRates() = {48000, 44100};
        sys.mGetTickSizes() = {32, 64};
        g_bOldFileVersion = false;
    }
    // The flag is a global, so it is cleared before and after each test to keep one test's file
    // version from reaching the next.
    void TearDown() override { g_bOldFileVersion = false; }

    // A saved, clean system "Mixer" in the temporary folder.
    std::string SavedSystem()
    {
        sys.mSetSystemFolder(tmp.path);
        sys.mSetSystemName("Mixer");
        // The layout takes the system's name on purpose. A different name marks a system of an
        // earlier version, and the save would then show the format notice.
        sys.mSetLayoutName("Mixer");
        sys.mGetCompilerOptions() = "-O2";
        // An empty path saves to the system's own folder under its own name, here Mixer.zts. The
        // save also clears the modified state.
        EXPECT_EQ(sys.mSaveSystem("", zt::SaveAlone), S_OK);
        // Drops what the save itself recorded, so that a test can compare whole logs with its own
        // steps.
        svc.frame.log.clear();
        svc.frame.recentFiles.clear();
        return tmp.File("Mixer.zts");
    }

    TempFolder tmp;
    // Uses tmp and so has to be declared after it. Settings such as the recent system folder are
    // then written to a file in the temporary folder, which is why a test that counts files there
    // leaves out ".ini".
    zt::profile::ScopedIniPath ini{tmp.File("Zenthra.ini")};
    ScopedServices svc;
    RecordingModelLink link;
    CSystemMgr sys;
};

TEST_F(LifecycleTest, NewSystemCancelledAtTheSavePromptChangesNothing)
{
    SavedSystem();
    sys.mSetModified(true);
    // Answers are scripted before the call, because the prompt comes up and is answered inside it.
    svc.boxes.answers = {IDCANCEL};
    // 1 means that the user stopped the operation. Name, modified state and frame must then be as
    // before, since closing "Mixer" has not begun.
    EXPECT_EQ(sys.mOnNewZTSystem(), 1);
    ASSERT_EQ(svc.boxes.shown.size(), 1u);
    EXPECT_EQ(svc.boxes.shown[0].text, "Do you want to save the changes you made to \"Mixer\"?");
    EXPECT_EQ(svc.boxes.shown[0].type, MB_YESNOCANCEL | MB_ICONWARNING);
    EXPECT_EQ(sys.mGetSystemName(), "Mixer");
    EXPECT_TRUE(sys.mIsModified());
    EXPECT_TRUE(svc.frame.log.empty());
}

TEST_F(LifecycleTest, SavePromptAnswers)
{
    // Yes saves the whole system through the frame's File/Save worker; a save that fails stops.
    struct Case {
        // A result of 0 lets the close go on and 1 stops it. "No" goes on without a save, and a
        // "Yes" whose save fails stops just as "Cancel" does, so that the changes are not lost.
        int answer;
        bool saves;
        int result;
        std::vector<std::string> log;
    } cases[] = {
        {IDYES, true, 0, {"mSaveSystem"}},
        {IDYES, false, 1, {"mSaveSystem"}},
        {IDNO, true, 0, {}},
        {IDCANCEL, true, 1, {}},
    };
    for (const Case& c : cases) {
        ScopedServices local;
        local.frame.activeModel = StandInModel();
        local.frame.saveSystemResult = c.saves;
        local.boxes.answers = {c.answer};
        CSystemMgr s;
        s.mSetSystemName("S");
        // The system's own flag stays clear: a modified layout document is enough to bring up the
        // prompt.
        local.frame.document.SetModifiedFlag(true);   // the layout changed
        EXPECT_EQ(s.mQuerySaveChanges(), c.result) << c.answer;
        EXPECT_EQ(local.frame.log, c.log) << c.answer;
    }
}

TEST_F(LifecycleTest, SavePromptInAnAutomationCallAsksNothing)
{
    // The system is saved, as a whole, only while the save-on-close flag is set; a save that fails
    // stops the close.
    struct Case {
        // With the flag clear the result is 0 and nothing is saved, so the changes are dropped
        // without a question. With it set the outcome follows the save: 0 when it succeeds, 1 when
        // it fails.
        bool saveOnClose, saves;
        int result;
        std::vector<std::string> log;
    } cases[] = {
        {false, true, 0, {}},
        {true, true, 0, {"mSaveSystem"}},
        {true, false, 1, {"mSaveSystem"}},
    };
    for (const Case& c : cases) {
        ScopedServices local;
        local.frame.activeModel = StandInModel();
        local.frame.saveSystemResult = c.saves;
        g_bAutomationCall = true;
        g_bSaveOnAutomationClose = c.saveOnClose;
        CSystemMgr s;
        s.mSetSystemName("S");
        // Modified, so that there is something to save; otherwise an empty log would prove nothing
        // about the flag.
        s.mSetModified(true);
        EXPECT_EQ(s.mQuerySaveChanges(), c.result);
        EXPECT_TRUE(local.boxes.shown.empty());
        EXPECT_EQ(local.frame.log, c.log);
    }
}

TEST_F(LifecycleTest, WithoutALayoutModelThePromptFailsAndTheCloseStillRuns)
{
    svc.frame.activeModel = nullptr;
    sys.mSetSystemName("S");
    EXPECT_EQ(sys.mQuerySaveChanges(), E_FAIL);
    // The close passes on the E_FAIL of the prompt but does not stop at it: the name is emptied
    // and the document reset all the same.
    EXPECT_EQ(sys.mOnCloseZTProject(false), E_FAIL);
    EXPECT_EQ(sys.mGetSystemName(), "");
    EXPECT_TRUE(Logged(svc.frame.log, "mResetDocument"));
}

TEST_F(LifecycleTest, NewSystemStartsFromThePlatform)
{
    // These values differ from those of a new system, so that each check below shows a reset, for
    // example 96 becoming 32 and 12 becoming 0.
    sys.mSetTuningBufferSize(96);
    sys.mSetMaxTuningMessageSize(12);
    sys.mGetModulePaths() = {"m"};
    sys.mSetConvertedFromOldFormat(true);
    // No system has a name yet, so mIsModified still answers false and no save prompt needs a
    // scripted answer.
    sys.mSetModified(true);
    link.log.clear();
    EXPECT_EQ(sys.mOnNewZTSystem(), 0);
    EXPECT_EQ(sys.mGetSystemName(), "NewSystem");
    EXPECT_EQ(sys.mGetLayoutName(), "NewSystem");
    EXPECT_EQ(sys.mGetSystemFolder(), "");
    EXPECT_EQ(sys.mGetTuningBufferSize(), 32);
    EXPECT_EQ(sys.mGetFwMaxMessageSize(), 32);
    EXPECT_EQ(sys.mGetMaxTuningMessageSize(), 0);
    EXPECT_TRUE(sys.mGetModulePaths().empty());
    EXPECT_FALSE(sys.mIsConvertedFromOldFormat());
    EXPECT_FALSE(sys.mIsModified());
    EXPECT_EQ(svc.frame.mainTitle, "Zenthra Designer - [Platform: ] - [System: NewSystem.zts]");
    // The whole log is compared, order included: presets are deleted before the rate is set and
    // applied, and the tick size comes last.
    EXPECT_EQ(link.log, (std::vector<std::string>{"single page", "delete presets", "rate 48000", "apply 48000",
                                                  "tick 32"}));
    EXPECT_TRUE(svc.frame.recentFiles.empty());   // the unsaved system had no folder
}

TEST_F(LifecycleTest, CloseRunsEveryStep)
{
    std::string file = SavedSystem();
    auto* config = new CLayoutConfigData;
    // The configuration is now in the system's hands. After the close config points to nothing
    // usable, so the checks go through the system and not through this pointer.
    sys.mGetLayoutConfigs().push_back(config);
    sys.mSetCurrentLayoutConfig(config);
    svc.output.AddMessage("old line", 0);
    EXPECT_EQ(sys.mOnCloseZTProject(true), S_OK);
    EXPECT_EQ(svc.frame.recentFiles, (std::vector<std::string>{file}));
    EXPECT_EQ(sys.mGetSystemName(), "");
    EXPECT_EQ(sys.mGetSystemFolder(), "");
    EXPECT_EQ(svc.frame.mainTitle, "Zenthra Designer");
    // The whole log again: the document is reset before the tool mode is set back, and the frame
    // hears last that the system is closed.
    EXPECT_EQ(svc.frame.log, (std::vector<std::string>{"ClearProfiling", "mResetDocument", "mSetToolMode 0",
                                                       "mOnSystemClosed"}));
    EXPECT_TRUE(sys.mGetLayoutConfigs().empty());
    EXPECT_EQ(sys.mGetLayoutConfig(), nullptr);
    EXPECT_TRUE(svc.output.Lines().empty());
    ASSERT_GE(svc.host.calls.size(), 2u);
    // The tuning link has to be closed before the DLL is unloaded. Further host calls may follow,
    // hence the size check with "at least".
    EXPECT_EQ(svc.host.calls[0].op, "closeTuningLink");
    EXPECT_EQ(svc.host.calls[1].op, "unloadTuningDLL");
}

TEST_F(LifecycleTest, SaveThenOpenReadsTheSystemBack)
{
    std::string file = SavedSystem();
    ASSERT_EQ(ReadBytes(file).size(), 45u);   // the 40 bytes of a bare "Sys", plus "-O2" and two more name bytes
    // A second manager, so that what is checked below can only come from the file and not from
    // memory.
    CSystemMgr other;
    EXPECT_EQ(other.mOnOpenSystem(file), S_OK) << svc.output.Text();
    EXPECT_EQ(other.mGetSystemName(), "Mixer");
    EXPECT_EQ(other.mGetSystemFolder(), tmp.path);
    EXPECT_EQ(other.mGetLayoutName(), "Mixer");
    EXPECT_EQ(other.mGetCompilerOptions(), "-O2");
    EXPECT_FALSE(other.mIsModified());
    EXPECT_EQ(svc.frame.mainTitle, "Zenthra Designer - [Platform: ] - [System: Mixer.zts]");
    std::string recent;
    GetRecentSystemFolder(recent);
    // Compared as paths and not as strings, so that a doubled separator makes no difference.
    EXPECT_EQ(std::filesystem::path(recent), std::filesystem::path(tmp.path));
}

TEST_F(LifecycleTest, OpenFromTheDialogAndCancel)
{
    std::string file = SavedSystem();
    CSystemMgr other;
    EXPECT_EQ(other.mOnOpenSystem(""), E_ABORT);   // no answer: cancelled
    EXPECT_TRUE(Logged(svc.frame.log, "RunOpenFileDialog Open Zenthra System File"));
    svc.frame.openFileAnswers = {file};
    EXPECT_EQ(other.mOnOpenSystem(""), S_OK);
    EXPECT_EQ(other.mGetSystemName(), "Mixer");
}

TEST_F(LifecycleTest, OpenInAnAutomationCallWithoutAPathFails)
{
    SavedSystem();
    // Gives the recent folder a value first. The empty text found afterwards was then written by
    // the open, whereas "unset" would mean that the key is missing.
    SetRecentSystemFolder(tmp.path);
    g_bAutomationCall = true;
    // A script cannot answer a dialog, so an empty path is an error here and not a request to ask.
    // The current system is closed before that, which the empty name below shows.
    EXPECT_EQ(sys.mOnOpenSystem(""), E_FAIL);
    // The empty path's folder is empty: the current directory does not become the recent folder.
    EXPECT_EQ(zt::profile::App().GetProfileString("RecentSystemFolder", "Path", "unset"), "");
    EXPECT_TRUE(svc.boxes.shown.empty());
    EXPECT_FALSE(Logged(svc.frame.log, "RunOpenFileDialog Open Zenthra System File"));
    EXPECT_EQ(sys.mGetSystemName(), "");   // the previous system was closed
    EXPECT_NE(svc.output.Text().find("Error opening the Zenthra System."), std::string::npos);
}

TEST_F(LifecycleTest, FailedOpenLeavesNoSystemThatCanBeSavedOverTheFile)
{
    // A length byte of 11, a tag of 11 letters whose last one is wrong, and version 2000 with its
    // low byte first: 1 + 11 + 4 = 16 bytes. The length is passed because the text contains zero
    // bytes. The literal is split after \x0B because "C" is a hexadecimal digit and would join the
    // escape.
    std::string file = tmp.Write("Broken.zts", std::string("\x0B" "CProjectMgX\xD0\x07\0\0", 16));
    const std::vector<std::uint8_t> before = ReadBytes(file);
    EXPECT_EQ(sys.mOnOpenSystem(file), ZT_E_SYSTEM_VERSION);
    ASSERT_EQ(svc.boxes.shown.size(), 2u);
    // rfind with position 0 tests whether the text begins with the pattern. The tail is left open,
    // since the reason follows the file name.
    EXPECT_EQ(svc.boxes.shown[1].text.rfind("Error opening the Zenthra System.\n" + file + "\n", 0), 0u)
        << svc.boxes.shown[1].text;
    // With name and folder both empty, a plain save has no path that could lead back to the
    // damaged file.
    EXPECT_EQ(sys.mGetSystemName(), "");
    EXPECT_EQ(sys.mGetSystemFolder(), "");
    EXPECT_FALSE(sys.mIsModified());
    EXPECT_EQ(svc.frame.mainTitle, "Zenthra Designer - [Platform: ]");
    EXPECT_EQ(ReadBytes(file), before);

    std::string missing = tmp.File("Missing.zts");
    // A missing file is a plain E_FAIL, unlike the version code that the wrong tag gave.
    EXPECT_EQ(sys.mOnOpenSystem(missing), E_FAIL);
    EXPECT_EQ(svc.boxes.shown.back().text.rfind("Error opening the Zenthra System.\n", 0), 0u);
    EXPECT_EQ(sys.mGetSystemName(), "");
}

TEST_F(LifecycleTest, ADamagedSystemFileIsNamedWithTheReasonInTheBoxAndTheOutputWindow)
{
    const std::vector<std::uint8_t> good = ReadBytes(SavedSystem());
    struct Case {
        const char* what;
        // Each test file is the first keep bytes of the good one followed by tail. The good file
        // has 45 bytes, so good.size() - 6 keeps 39 and cuts inside the settings.
        std::size_t keep;   // bytes of the good file kept
        std::string tail;   // then these
        const char* reason;
    };
    // The right tag with version 2001, one above the highest this program reads. The header is 16
    // bytes long, so the case that keeps 14 ends in the middle of this number.
    const std::string newer("\x0B" "CProjectMgr\xD1\x07\0\0", 16);
    const Case cases[] = {
        {"empty", 0, "", "too short to be a Zenthra system file"},
        {"cut inside the header", 14, "", "ends inside its header"},
        {"cut inside the settings", good.size() - 6, "", "ends before all of its settings have been read"},
        {"written by a newer program", 0, newer, "this program reads up to version 2000"},
        {"another kind of file", 0, std::string("\x05hello world, not a system"), "does not begin as a Zenthra"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = tmp.File("Damaged.zts");
        // The stream is a temporary that closes at the end of the statement, so the bytes are on
        // disk before the open reads them.
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(good.data()), static_cast<std::streamsize>(c.keep))
            .write(c.tail.data(), static_cast<std::streamsize>(c.tail.size()));
        // Boxes and output are shared by the rounds; without clearing, a reason from the round
        // before could satisfy the checks.
        svc.boxes.shown.clear();
        svc.output.mClearMessages();
        EXPECT_TRUE(FAILED(sys.mOnOpenSystem(file)));
        ASSERT_FALSE(svc.boxes.shown.empty());
        const std::string& box = svc.boxes.shown.back().text;
        EXPECT_EQ(box.rfind("Error opening the Zenthra System.\n" + file + "\n", 0), 0u) << box;
        EXPECT_NE(box.find(c.reason), std::string::npos) << box;
        const std::string out = svc.output.Text();
        EXPECT_NE(out.find(file), std::string::npos) << out;
        EXPECT_NE(out.find(c.reason), std::string::npos) << out;
        EXPECT_EQ(sys.mGetSystemName(), "");
    }
}

TEST_F(LifecycleTest, SavingAnOlderSystemShowsTheFormatNoticeOnce)
{
    sys.mSetSystemFolder(tmp.path);
    sys.mSetSystemName("Mixer");
    // A layout name that differs from the system's is what marks the system as an older one.
    sys.mSetLayoutName("OldLayout");
    EXPECT_EQ(sys.mSaveSystem("", zt::SaveAlone), S_OK);
    ASSERT_EQ(svc.boxes.shown.size(), 1u);
    EXPECT_EQ(svc.boxes.shown[0].text.rfind("This system appears to have been created using an earlier version", 0), 0u);
    EXPECT_EQ(svc.boxes.shown[0].type, MB_OK | MB_ICONEXCLAMATION);
    // The save gave the layout the system's name. The second save therefore finds nothing old and
    // the count of boxes stays at 1.
    EXPECT_EQ(sys.mGetLayoutName(), "Mixer");
    EXPECT_EQ(sys.mSaveSystem("", zt::SaveAlone), S_OK);
    EXPECT_EQ(svc.boxes.shown.size(), 1u);
}

TEST_F(LifecycleTest, SaveAsMovesTheSystemAfterTheFileIsWritten)
{
    std::string file = SavedSystem();
    // The target folder is created first, because a save does not create it: the second half of
    // the test fails on exactly that.
    std::filesystem::create_directory(tmp.File("moved"));
    std::string target = tmp.File("moved/Stage.zts");
    sys.mSetModified(true);
    EXPECT_EQ(sys.mSaveSystem(target, zt::SaveAlone), S_OK);
    EXPECT_EQ(sys.mGetSystemFolder(), tmp.File("moved"));
    EXPECT_EQ(sys.mGetSystemName(), "Stage");
    EXPECT_EQ(sys.mGetLayoutName(), "Stage");
    EXPECT_FALSE(sys.mIsModified());
    EXPECT_EQ(svc.frame.mainTitle, "Zenthra Designer - [Platform: ] - [System: Stage.zts]");
    EXPECT_TRUE(svc.frame.recentFiles.empty()) << "the file joins Recent once the whole save is in place";
    CSystemMgr back;
    // Reads the bytes through Serialize directly, so what was written is checked without the work
    // of an open.
    CArchive ar(CArchive::load, ReadBytes(target));
    back.mSetLayoutName("x");
    ASSERT_EQ(back.Serialize(&ar), S_OK);
    EXPECT_EQ(back.mGetCompilerOptions(), "-O2");

    // A Save As that cannot write keeps the system where it was.
    sys.mSetModified(true);
    // Folder, name and layout name may change only once the file is written. If they changed
    // earlier, the system would now be called "X" and point to a folder that does not exist.
    EXPECT_EQ(sys.mSaveSystem(tmp.File("no/such/folder/X.zts"), zt::SaveAlone), E_FAIL);
    // The box names the file and says why.
    const std::string box = svc.boxes.shown.back().text;
    EXPECT_EQ(box.rfind("Error creating the Zenthra system file\n" + tmp.File("no/such/folder/X.zts") + "\n", 0), 0u)
        << box;
    EXPECT_NE(box.find(std::strerror(ENOENT)), std::string::npos) << box;
    EXPECT_EQ(sys.mGetSystemName(), "Stage");
    EXPECT_EQ(sys.mGetLayoutName(), "Stage");
    EXPECT_TRUE(sys.mIsModified());
}

// A save of the system's files cut short once its record was on the disk is undone when the system is
// opened, before the system file is read, and the output window says so. A damaged record is named and
// the files open as they stand; a record whose steps the disk refuses refuses the open.
TEST_F(LifecycleTest, OpeningASystemUndoesASaveThatWasCutShortFirst)
{
    const std::string file = SavedSystem();   // compiler options "-O2"
    const std::vector<std::uint8_t> old = ReadBytes(file);
    sys.mGetCompilerOptions() = "-g";
    // The save runs in a child process, so that it can die halfway and leave the disk as a crash
    // would, while the parent lives on to look at it.
    const pid_t child = ::fork();
    if (child == 0) {
        // The hook is asked at each step of a save: 0 lets the step run, and an error number makes
        // it fail with that error.
        zt::SetSaveStepHook([](zt::SaveStep step, const std::string& path) -> int {
            // The rename that puts the record itself in place is let through; the next one is
            // where the child ends. _exit runs no destructors, so nothing in the child tidies the
            // folder or undoes the save.
            if (step == zt::SaveStep::rename && path.find(".zt-save-record.saving-") == std::string::npos)
                ::_exit(86);   // the first file moved aside, once the record is written
            return 0;
        });
        // Two files go into one group and nothing is put in place before Commit. The child ends
        // with 0 or 1 if the hook was never reached, so 86 proves that the save was cut where
        // intended.
        zt::SaveGroup group;
        const bool saved =
            sys.mSaveSystem("", &group) == S_OK &&
            zt::SaveFile(&group, tmp.File("Mixer.ztl"), "layout", nullptr, nullptr, zt::LinkRule::withinFolder);
        ::_exit(saved && group.Commit() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 86) << status;
    // The child stopped before the first file was moved, so the system file still has its old
    // bytes while the record exists.
    EXPECT_EQ(ReadBytes(file), old);
    const std::string record = tmp.File(zt::kSaveRecordName);
    ASSERT_TRUE(std::filesystem::exists(record));

    // The parent still had "-g" in memory. Cleared, the "-O2" found below must have come from the
    // file.
    sys.mGetCompilerOptions().clear();
    ASSERT_EQ(sys.mOnOpenSystem(file), S_OK) << svc.output.Text();
    EXPECT_EQ(sys.mGetCompilerOptions(), "-O2");
    EXPECT_NE(svc.output.Text().find("was cut short before it was done: it was undone"), std::string::npos)
        << svc.output.Text();
    EXPECT_FALSE(std::filesystem::exists(record));
    const std::vector<std::uint8_t> saved = ReadBytes(file);

    std::ofstream(record) << "not a record";
    ASSERT_EQ(sys.mOnOpenSystem(file), S_OK) << svc.output.Text();
    EXPECT_NE(svc.output.Text().find(record + " is not a save record this program can use"), std::string::npos)
        << svc.output.Text();
    // A record that cannot be used is reported and left where it is, and the open goes on with the
    // files as they stand.
    EXPECT_TRUE(std::filesystem::exists(record));

    // A valid record whose steps the disk refuses.
    std::filesystem::remove(record);
    // The record written next names this file as the new content of Mixer.zts, so undoing that
    // save means removing it.
    std::ofstream(tmp.File(".Mixer.zts.saving-abcdef")) << "new";
    // One replace step, then an end line with the number of steps and a checksum of the text
    // before it. Both have to be right, or the record would be taken for a damaged one and the
    // open would succeed.
    std::ofstream(record) << "zenthra save record 2\nreplace\t.\tMixer.zts\t.Mixer.zts.saving-abcdef\t-\n"
                             "end\t1\t"
                          << [] {
                                 // A 64-bit FNV-1a hash: each byte is xored in and the result
                                 // multiplied by the prime. The text hashed must repeat the lines
                                 // written above exactly, tabs and line ends included.
                                 std::uint64_t h = 0xcbf29ce484222325ull;
                                 for (unsigned char c : std::string("zenthra save record 2\nreplace\t.\tMixer.zts\t"
                                                                    ".Mixer.zts.saving-abcdef\t-\n")) {
                                     h ^= c;
                                     h *= 0x100000001b3ull;
                                 }
                                 // Sixteen hexadecimal digits and the closing zero. The format
                                 // pads with zeros so that the width is fixed.
                                 char sum[17];
                                 std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(h));
                                 return std::string(sum);
                             }()
                          << "\n";
    // Removals fail as on a read-only disk and other steps pass, so the undo is recognised as
    // needed but cannot be carried out.
    zt::SetSaveStepHook([](zt::SaveStep step, const std::string&) { return step == zt::SaveStep::remove ? EROFS : 0; });
    EXPECT_EQ(sys.mOnOpenSystem(file), E_FAIL);
    zt::SetSaveStepHook(nullptr);
    EXPECT_NE(svc.boxes.shown.back().text.find("could not be undone"), std::string::npos)
        << svc.boxes.shown.back().text;
    EXPECT_TRUE(sys.mGetSystemName().empty());
    // The refused undo has changed nothing: the system file has the bytes it had before the
    // damaged record was put there.
    EXPECT_EQ(ReadBytes(file), saved);
}

namespace {

// The name of the folder that the hook refuses to open. It lives outside the test because the
// hook's lambda captures nothing.
std::string g_unopenable;

}  // namespace

// A system whose folder the disk does not let be opened may hold the record of a save cut short, and its
// files would show it half done: the open reads nothing, fails, and says why in the box and the output
// window, and a script is told the same reason. A folder that is not there is a file that is not there.
TEST_F(LifecycleTest, AnOpenOfAFolderThatCannotBeOpenedReadsNothing)
{
    // A folder of its own below the temporary one, so that the hook can refuse this one path and
    // let the others be opened.
    std::filesystem::create_directory(tmp.File("Cut"));
    sys.mSetSystemFolder(tmp.File("Cut"));
    sys.mSetSystemName("Mixer");
    sys.mSetLayoutName("Mixer");
    ASSERT_EQ(sys.mSaveSystem("", zt::SaveAlone), S_OK);
    const std::string file = tmp.File("Cut/Mixer.zts");
    g_unopenable = tmp.File("Cut");
    const std::string why = "Error: cannot open the folder " + g_unopenable + ": " + std::strerror(ESTALE) +
                            ": whether a save there was cut short cannot be told, so nothing in it was read.";
    zt::SetSaveStepHook([](zt::SaveStep step, const std::string& path) {
        // Compares the whole path and the kind of step, so that saves elsewhere and other steps in
        // this folder are not touched.
        return step == zt::SaveStep::openFolder && path == g_unopenable ? ESTALE : 0;
    });
    svc.output.mClearMessages();
    EXPECT_EQ(sys.mOnOpenSystem(file), E_FAIL);
    // Equality and not a search: the reason is the one line written, so no second message from
    // reading the file may follow it.
    EXPECT_EQ(svc.output.Text(), why + "\n");
    ASSERT_FALSE(svc.boxes.shown.empty());
    EXPECT_EQ(svc.boxes.shown.back().text, "Error opening the Zenthra System.\n" + why);
    EXPECT_EQ(sys.mGetSystemName(), "");
    g_bAutomationCall = true;
    EXPECT_EQ(sys.mOnOpenSystem(file), E_FAIL);
    // A script gets the reason without the leading "Error: ", which is 7 characters long.
    EXPECT_EQ(AutomationErrorText(), why.substr(7));
    g_bAutomationCall = false;
    zt::SetSaveStepHook(nullptr);
    // With the hook gone the same file opens, so the refusals before left it intact.
    EXPECT_EQ(sys.mOnOpenSystem(file), S_OK);
    EXPECT_EQ(sys.mGetSystemName(), "Mixer");

    svc.boxes.shown.clear();
    // Here the folder is missing altogether. That counts as a file not found, and the box must not
    // speak of a save cut short.
    EXPECT_EQ(sys.mOnOpenSystem(tmp.File("Gone/Mixer.zts")), E_FAIL);
    ASSERT_FALSE(svc.boxes.shown.empty());
    EXPECT_EQ(svc.boxes.shown.back().text.rfind("Error opening the Zenthra System.\n", 0), 0u);
    EXPECT_EQ(svc.boxes.shown.back().text.find("whether a save"), std::string::npos) << svc.boxes.shown.back().text;
}

namespace {

// The clock of the test in milliseconds, kept outside it because the clock lambdas capture
// nothing.
std::int64_t g_heldNow = 0;

}  // namespace

// A save of a system whose folder another program holds (a save of its own, a user's flock) waits a
// bounded time on the clock, then says so, naming the folder: the file is as it was and the system
// stays modified.
TEST_F(LifecycleTest, ASaveOfAFolderHeldTooLongFailsNamingTheFolder)
{
    const std::string file = SavedSystem();
    const std::vector<std::uint8_t> old = ReadBytes(file);
    sys.mGetCompilerOptions() = "-g";
    sys.mSetModified(true);
    // A flock belongs to the open file, not to the process. This separate open therefore keeps the
    // save out even though both run in the same process.
    const int held = ::open(tmp.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    g_heldNow = 0;
    // The first function tells the time and the second replaces sleeping by moving that time
    // forward, so the save's wait of 5 seconds passes at once.
    zt::SetSaveClock([] { return g_heldNow; }, [](int ms) { g_heldNow += ms; });
    EXPECT_EQ(sys.mSaveSystem("", zt::SaveAlone), E_FAIL);
    zt::SetSaveClock(nullptr, nullptr);
    ::close(held);
    // Shows that the save waited the full limit and did not give up at the first refusal.
    EXPECT_GE(g_heldNow, zt::kFolderLockWaitMs);
    ASSERT_FALSE(svc.boxes.shown.empty());
    EXPECT_NE(svc.boxes.shown.back().text.find("cannot save in " + tmp.path +
                                                ": another save has held the folder's lock for 5 seconds"),
              std::string::npos)
        << svc.boxes.shown.back().text;
    EXPECT_EQ(ReadBytes(file), old);
    EXPECT_TRUE(sys.mIsModified());
    // Closing the descriptor released the lock, and the same save now succeeds: the failure left
    // nothing behind that blocks it.
    EXPECT_EQ(sys.mSaveSystem("", zt::SaveAlone), S_OK);
}

TEST_F(LifecycleTest, SaveThroughASymbolicLinkKeepsTheLink)
{
    std::filesystem::create_directory(tmp.File("real"));
    sys.mSetSystemFolder(tmp.path);
    sys.mSetSystemName("Linked");
    sys.mSetLayoutName("Linked");
    ASSERT_EQ(sys.mSaveSystem(tmp.File("real/Linked.zts"), zt::SaveAlone), S_OK);
    std::filesystem::create_symlink(tmp.File("real/Linked.zts"), tmp.File("Linked.zts"));
    // Saving to "real/Linked.zts" moved the system to that folder. It is set back to the outer
    // one, where the name Linked.zts is now the link.
    sys.mSetSystemFolder(tmp.path);
    sys.mSetSystemName("Linked");
    sys.mGetCompilerOptions() = "-g";
    ASSERT_EQ(sys.mSaveSystem("", zt::SaveAlone), S_OK);
    // Putting a new file in place by renaming it over this name would replace the link itself, so
    // the save has to follow it to its target first.
    EXPECT_TRUE(std::filesystem::is_symlink(tmp.File("Linked.zts")));
    EXPECT_EQ(ReadBytes(tmp.File("real/Linked.zts")), ReadBytes(tmp.File("Linked.zts")));
    // The 40 bytes of a system called "Sys", 3 more for the longer name "Linked" and 2 for "-g",
    // which makes 45.
    EXPECT_EQ(ReadBytes(tmp.File("real/Linked.zts")).size(), 40u + 3u + 2u);
}

// A read-only system file (no write permission for anyone) is refused whoever saves, root included.
TEST_F(LifecycleTest, SaveOverAReadOnlyFileIsRefused)
{
    std::string file = SavedSystem();
    const std::vector<std::uint8_t> before = ReadBytes(file);
    // Takes away every write permission. Replacing a file by a rename asks for rights on the
    // folder and not on the file, so the save has to look at the file's own permissions.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    sys.mGetCompilerOptions() = "-O2";
    sys.mSetModified(true);
    EXPECT_EQ(sys.mSaveSystem("", zt::SaveAlone), E_FAIL);
    EXPECT_EQ(svc.boxes.shown.back().text, "Error writing to the Zenthra system file.\nPlease check if the file is read-only.");
    EXPECT_EQ(ReadBytes(file), before);
    EXPECT_TRUE(sys.mIsModified());
}

TEST_F(LifecycleTest, PlainSaveOfASystemWithoutFolderNeedsASaveAs)
{
    // A new system has a name but no folder yet.
    EXPECT_EQ(sys.mOnNewZTSystem(), 0);
    sys.mSetModified(true);
    EXPECT_EQ(sys.mSaveSystem("", zt::SaveAlone), E_FAIL);
    EXPECT_EQ(svc.boxes.shown.back().text, "Error creating the Zenthra system file\n");
    // An empty folder joined with "/" and the name would give a path in the root directory, so
    // nothing may have been written there.
    EXPECT_FALSE(std::filesystem::exists("/NewSystem.zts"));
    EXPECT_TRUE(sys.mIsModified());
}

TEST_F(LifecycleTest, SaveThatFailsHalfWayLeavesTheOldFileIntact)
{
    std::string file = SavedSystem();
    const std::vector<std::uint8_t> before = ReadBytes(file);
    // 64 KiB of options make the file much larger than the limit set below, so that the write
    // starts well and then fails.
    sys.mGetCompilerOptions() = std::string(64 * 1024, 'x');
    sys.mSetModified(true);

    // Writes beyond 4 KiB fail: the new content breaks off in the middle.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Lowers just the soft limit. The hard limit stays, so the old value can be set again without
    // special rights.
    small.rlim_cur = 4096;
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write return an error that the save can handle.
    auto prevHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    HRESULT hr = sys.mSaveSystem("", zt::SaveAlone);
    // Put back before the checks, so that the limit does not hit the test's own output or later
    // files.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, prevHandler);

    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(svc.boxes.shown.back().text, "Error writing to the Zenthra system file.\nPlease check if the file is read-only.");
    EXPECT_EQ(ReadBytes(file), before);
    EXPECT_TRUE(sys.mIsModified());
    // Counts what is in the folder apart from the settings file. The result must be the system
    // file alone.
    size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(tmp.path))
        files += e.path().extension() != ".ini";
    EXPECT_EQ(files, 1u);   // no temporary file left behind
}

TEST_F(LifecycleTest, ResetBeforeAnotherOpen)
{
    SavedSystem();
    EXPECT_EQ(sys.mResetSystem(), S_OK);
    EXPECT_EQ(sys.mGetSystemName(), "");
    // Without layout configurations the reset clears the name but keeps the rates and makes no
    // tuning calls.
    EXPECT_EQ(sys.mGetSampleRates(), (std::vector<int>{48000, 44100}));   // no configurations: rates kept
    EXPECT_TRUE(svc.host.calls.empty());

    sys.mSetSystemName("Wizard");
    // This configuration is what makes the second reset go further: the rates are emptied, the
    // frame is told, and two calls reach the tuning host.
    sys.mGetLayoutConfigs().push_back(new CLayoutConfigData);
    link.log.clear();
    EXPECT_EQ(sys.mResetSystem(), S_OK);
    EXPECT_TRUE(sys.mGetSampleRates().empty());
    EXPECT_TRUE(sys.mGetLayoutConfigs().empty());
    EXPECT_TRUE(Logged(link.log, "max 48000"));
    EXPECT_TRUE(Logged(svc.frame.log, "mOnSystemClosed"));
    EXPECT_EQ(svc.host.calls.size(), 2u);
}

TEST_F(LifecycleTest, ModifiedState)
{
    EXPECT_FALSE(sys.mIsModified());
    sys.mSetModified(true);
    // The flag is remembered all the same: once the system has a name below, it counts as modified
    // without being set again.
    EXPECT_FALSE(sys.mIsModified());   // no system open
    sys.mSetSystemName("S");
    EXPECT_TRUE(sys.mIsModified());
    sys.mSetModified(false);
    EXPECT_FALSE(sys.mIsModified());
    // The system's own flag was cleared just above. The document's flag alone is enough, so
    // mIsModified joins the two.
    svc.frame.document.SetModifiedFlag(true);
    EXPECT_TRUE(sys.mIsModified());
}

}  // namespace

namespace {

// A text of random length from letters, blanks, punctuation, quotes, separators and non-ASCII letters.
std::string RandomText(std::mt19937& rng, std::size_t most, bool fileName)
{
    static const std::vector<std::string> pieces = {"a", "Z", "0", " ", "-", "_", ".", ";", "'", "\"", "%s", "ü",
                                                    "€", "\t", "$(ZTInstallPath)", "/", "\\", "\n", "=", "*/"};
    std::string s;
    // Draws between 0 and most pieces, so an empty text is possible and a text can be longer than
    // most characters.
    const std::size_t n = rng() % (most + 1);
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& p = pieces[rng() % pieces.size()];
        // Separators, line ends and tabs cannot stand in the file names used here. A skipped piece
        // is not drawn again, so the name just gets shorter.
        if (fileName && p.find_first_of("/\\\n\t") != std::string::npos) continue;
        s += p;
    }
    return s;
}

}  // namespace

TEST_F(LifecycleTest, EverySavedSystemReopensEqual)
{
    // The standard fixes the output of mt19937 for a given seed, so the seed in a failure's trace
    // brings back the same system.
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        // The leading "S" keeps the name from being empty or made of dots and blanks alone.
        const std::string name = "S" + RandomText(rng, 12, true);
        if (name.find_first_not_of(". ") == std::string::npos) continue;
        CSystemMgr saved;
        saved.mSetSystemFolder(tmp.path);
        saved.mSetSystemName(name);
        saved.mSetLayoutName(name);
        std::vector<std::string>& folders = saved.mGetModulePaths();
        // From 0 to 4 folders; the number is drawn once, before the loop starts.
        for (std::size_t n = rng() % 5; n > 0; --n) folders.push_back(RandomText(rng, 30, false));
        saved.mGetCompilerOptions() = RandomText(rng, 60, false);
        saved.mSetTuningBufferSize(static_cast<int>(rng() % 16384));
        // The cast takes the full 32 bits, so negative sizes occur as well. The next two values
        // can also fall below 0, down to -10 and -3, and have to come back unchanged.
        saved.mSetMaxTuningMessageSize(static_cast<int>(rng()));
        saved.mSetFFTSize(static_cast<int>(rng() % 8192) - 10);
        saved.mSetTicksPerHop(static_cast<int>(rng() % 64) - 3);
        const std::string path = tmp.File(name + ".zts");
        ASSERT_EQ(saved.mSaveSystem("", zt::SaveAlone), S_OK) << path;

        CSystemMgr back;
        ASSERT_EQ(back.mOnOpenSystem(path), S_OK) << svc.output.Text();
        EXPECT_EQ(back.mGetSystemName(), name);
        EXPECT_EQ(back.mGetSystemFolder(), tmp.path);
        EXPECT_EQ(back.mGetLayoutName(), name);
        // A backslash in a stored folder separates folders, as "/" does here.
        std::vector<std::string> expected = folders;
        // Applied to a copy, so that folders still shows what was stored and can be compared with
        // expected further down.
        for (std::string& f : expected) std::replace(f.begin(), f.end(), '\\', '/');
        EXPECT_EQ(back.mGetModulePaths(), expected);
        EXPECT_EQ(back.mGetCompilerOptions(), saved.mGetCompilerOptions());
        EXPECT_EQ(back.mGetTuningInitString(), saved.mGetTuningInitString());
        EXPECT_EQ(back.mGetTuningBufferSize(), saved.mGetTuningBufferSize());
        EXPECT_EQ(back.mGetMaxTuningMessageSize(), saved.mGetMaxTuningMessageSize());
        EXPECT_EQ(back.mGetFFTSize(), saved.mGetFFTSize());
        EXPECT_EQ(back.mGetTicksPerHop(), saved.mGetTicksPerHop());
        EXPECT_FALSE(back.mIsModified());
        // Saved again, the file is the same (but for backslashes now written as "/").
        const std::vector<std::uint8_t> first = ReadBytes(path);
        ASSERT_EQ(back.mSaveSystem("", zt::SaveAlone), S_OK);
        // The two lists are equal when no folder held a backslash; then the second save has to
        // give the same bytes.
        if (expected == folders) {
            EXPECT_EQ(ReadBytes(path), first);
        }
    }
}

// A system file from elsewhere names the system and its layout; those names become the names of the
// files saved beside it. A name that would lead out of the folder, or is no file name at all, is not
// taken: the system keeps the file's own name, a warning names the field, and a save stays inside.
TEST_F(LifecycleTest, NamesFromTheFileThatAreNoPlainFileNamesKeepTheFilesOwnName)
{
    struct Case {
        const char* what;
        std::string systemName, blockName;
        // In the refused cases the warning must name this field, so a warning about the wrong
        // field fails too.
        const char* field;   // the field the warning names, null when the names are taken
    };
    const std::string evil = "../../../../x/evil";
    const Case cases[] = {
        {"plain names", "OldSys", "OldLayout", nullptr},
        {"system name climbing out", evil, "OldLayout", "system name"},
        {"layout name climbing out", "OldSys", evil, "layout name"},
        {"absolute system name", "/tmp/evil", "OldLayout", "system name"},
        {"backslashes", "..\\..\\evil", "OldLayout", "system name"},
        {"empty system name", "", "OldLayout", "system name"},
        {"control character", "Old\nSys", "OldLayout", "system name"},
        {"byte that is no UTF-8", "Old\xFFSys", "OldLayout", "system name"},
        {"name too long", std::string(300, 'n'), "OldLayout", "system name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case, so that the listing at the end holds just the files of
        // this case.
        TempFolder folder;
        OldFileFixture f;
        f.systemName = c.systemName;
        f.blocks[0].name = c.blockName;
        const std::vector<std::uint8_t> bytes = OldFileBytes(f);
        const std::string file = folder.File("Mine.zts");
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        CSystemMgr opened;
        svc.output.mClearMessages();
        ASSERT_EQ(opened.mOnOpenSystem(file), S_OK) << svc.output.Text();
        const std::string lines = svc.output.Text();
        if (!c.field) {
            EXPECT_EQ(opened.mGetSystemName(), "OldSys");
            EXPECT_EQ(opened.mGetLayoutName(), "OldLayout");
            EXPECT_EQ(lines.find("Warning: the"), std::string::npos) << lines;
            continue;
        }
        EXPECT_NE(lines.find(std::string("Warning: the ") + c.field), std::string::npos) << lines;
        EXPECT_TRUE(zt::IsPlainFileName(opened.mGetSystemName())) << opened.mGetSystemName();
        EXPECT_TRUE(zt::IsPlainFileName(opened.mGetLayoutName())) << opened.mGetLayoutName();
        // Where the layout name was the bad one, the system name "OldSys" is kept. Otherwise the
        // system takes the name of its file, Mine.zts, without the extension.
        if (c.systemName != "OldSys") {
            EXPECT_EQ(opened.mGetSystemName(), "Mine");
        }
        // The save that follows writes the system file in the folder and nowhere else.
        svc.boxes.answers = {IDOK, IDOK};
        EXPECT_EQ(opened.mSaveSystem("", zt::SaveAlone), S_OK);
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder.path))
            names.push_back(e.path().filename().string());
        // The opened file and the saved one. Kept as "OldSys", the system is saved beside Mine.zts
        // and two files are expected; renamed to "Mine", both entries are equal and unique leaves
        // one.
        std::vector<std::string> expected{"Mine.zts", opened.mGetSystemName() + ".zts"};
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        std::sort(names.begin(), names.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
        // The folder to which the climbing name would have led must not have come into being.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder.path) / "../../../../x"));
    }
}

// A save that fails keeps the layout's own name: tuning names its symbol map after it.
TEST_F(LifecycleTest, AFailedSaveOfAnOldSystemKeepsTheLayoutName)
{
    // The folder does not exist, so the write fails.
    sys.mSetSystemFolder(tmp.File("no such folder"));
    sys.mSetSystemName("Mixer");
    sys.mSetLayoutName("OldLayout");
    svc.boxes.answers = {IDOK, IDOK};
    EXPECT_EQ(sys.mSaveSystem("", zt::SaveAlone), E_FAIL);
    // A save that works would have renamed the layout to "Mixer", so that renaming has to wait
    // until the file is written.
    EXPECT_EQ(sys.mGetLayoutName(), "OldLayout");
}
