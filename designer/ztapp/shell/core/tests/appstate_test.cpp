// The application's settings in "Zenthra.ini": every key with its default and a value read back, the
// recent files and recent platforms with their list rules, and the command line.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/profile/profile.h"
#include "platform/profile/tests/profiletestutil.h"
#include "platform/services/fileio.h"
#include "platform/services/outputwnd.h"
#include "platform/services/strutil.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/shell/core/ztappstate.h"
#include "ztapp/shell/core/ztcommandline.h"

namespace {

// Gives every test a temporary folder whose "bin" subfolder plays the program's folder and holds
// "Zenthra.ini". Paths stored relative to the program are therefore relative to folder + "/bin",
// which is why the tests expect "../" for files directly under folder.
struct IniFixture : ::testing::Test {
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "zt-ini-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        exe = folder + "/bin";
        std::filesystem::create_directories(exe);
        SetExeFolderOverride(exe);
        ini = std::make_unique<zt::profile::ScopedIniPath>(exe + "/Zenthra.ini");
    }
    void TearDown() override
    {
        // The path guard goes first, so the settings no longer point into the folder when it is
        // removed.
        ini.reset();
        SetExeFolderOverride("");
        std::filesystem::remove_all(folder);
    }
    // Binary mode keeps the "\r\n" of the test texts as they are. The stream is a temporary and
    // closes at the end of the statement, so the text is in the file before the test reads it.
    void WriteIni(const std::string& text) { std::ofstream(exe + "/Zenthra.ini", std::ios::binary) << text; }
    // Returns the raw bytes, so that whole files can be compared including line ends and the order
    // of sections.
    std::string ReadIni()
    {
        std::ifstream in(exe + "/Zenthra.ini", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Asks the profile layer rather than the file's text; the tests expect "" for a key that is
    // not there.
    std::string Key(const char* section, const char* key) { return zt::profile::App().GetProfileString(section, key); }

    std::string folder, exe;
    std::unique_ptr<zt::profile::ScopedIniPath> ini;
};

// Every key the program reads at start-up or on demand: its default with no file, and a value set by
// hand read back.
struct KeyCase {
    const char* section;
    const char* key;
    const char* value;
    // Fetches the setting as a long. The rows for settings that free or static functions return
    // ignore the state they are given.
    std::function<long(const CZTAppState&)> read;
    long byDefault;
    // Differs from byDefault in every row; otherwise a key that was never read would pass
    // unnoticed.
    long fromValue;
};

// Red is in the lowest byte: Rgb(1, 2, 3) is 1 + 2 * 256 + 3 * 65536 = 197121, or 0x030201.
COLORREF Rgb(int r, int g, int b) { return static_cast<COLORREF>(r | (g << 8) | (b << 16)); }

// Rows of one section must stand together, because the test below starts a new section header
// whenever the section name changes from one row to the next.
std::vector<KeyCase> Keys()
{
    return {
        {"InspectorColors", "InspectorFace", "1,2,3", [](auto& s) { return long(s.m_inspectorFaceColor); },
         long(Rgb(230, 230, 230)), long(Rgb(1, 2, 3))},
        {"InspectorColors", "TileEdge", "4,5,6", [](auto& s) { return long(s.m_tileEdgeColor); },
         long(Rgb(180, 180, 180)), long(Rgb(4, 5, 6))},
        {"InspectorColors", "CantEdit", "7,8,9", [](auto& s) { return long(s.m_cantEditColor); },
         long(Rgb(230, 230, 230)), long(Rgb(7, 8, 9))},
        {"InspectorColors", "ArrayTileEdge", "10,11,12", [](auto& s) { return long(s.m_arrayTileEdgeColor); },
         long(Rgb(128, 128, 128)), long(Rgb(10, 11, 12))},
        {"InspectorControl", "DrawSides", "0", [](auto& s) { return long(s.m_drawSides); }, 1, 0},
        {"InspectorControl", "VerticalSpace", "3", [](auto& s) { return long(s.m_verticalSpace); }, 0, 3},
        {"InspectorControl", "HorizontalSpace", "4", [](auto& s) { return long(s.m_horizontalSpace); }, 0, 4},
        {"InspectorControl", "ArrayHorizontalOffset", "5", [](auto& s) { return long(s.m_arrayHorizontalOffset); }, 0, 5},
        {"InspectorControl", "IntFloatHorizontalOffset", "6", [](auto& s) { return long(s.m_intFloatHorizontalOffset); },
         0, 6},
        {"InspectorControl", "MenuHeightOffset", "2", [](auto& s) { return long(s.m_menuHeightOffset); }, 8, 2},
        {"InspectorControl", "InspectorWidthPadding", "7", [](auto& s) { return long(s.m_inspectorWidthPadding); }, 0, 7},
        {"InspectorControl", "InspectorHeightPadding", "9", [](auto& s) { return long(s.m_inspectorHeightPadding); }, 0,
         9},
        {"InspectorControl", "ScrollBarWidth", "20", [](auto& s) { return long(s.m_scrollBarWidth); }, 16, 20},
        {"Settings", "StartupMode", "2", [](auto& s) { return long(s.m_startupMode); }, 0, 2},
        {"Settings", "ValidateOnParse", "1", [](auto& s) { return long(s.m_validateOnParse); }, 0, 1},
        {"Settings", "NoSplash", "1", [](auto&) { return long(ZtGetNoSplash()); }, 0, 1},
        {"Settings", "Subsystems", "1", [](auto&) { return long(ZtGetSubsystemsSetting()); }, 0, 1},
        {"RecentFiles", "FileMax", "3", [](auto&) { return long(CZTAppState::mGetFileMax()); }, 4, 3},
        {"FramePos", "Top", "11", [](auto&) { return long(ZtReadFramePos().top); }, 0, 11},
        {"FramePos", "Left", "12", [](auto&) { return long(ZtReadFramePos().left); }, 0, 12},
        {"FramePos", "Right", "13", [](auto&) { return long(ZtReadFramePos().right); }, 0, 13},
        {"FramePos", "Bottom", "14", [](auto&) { return long(ZtReadFramePos().bottom); }, 0, 14},
    };
}

// Reads the inspector's look and the settings into a fresh state; the recent lists are not loaded.
CZTAppState Loaded()
{
    CZTAppState s;
    s.mReadInspectorLook();
    s.mLoadSettings();
    return s;
}

}  // namespace

TEST_F(IniFixture, EveryKeyHasItsDefaultAndReadsItsValue)
{
    // No file at all: a file of defaults, and nothing is written by reading.
    CZTAppState none = Loaded();
    for (const KeyCase& k : Keys())
        EXPECT_EQ(k.read(none), k.byDefault) << k.section << "/" << k.key;
    EXPECT_FALSE(std::filesystem::exists(exe + "/Zenthra.ini"));

    // Keys in another case and with blanks, as a user edits the file.
    std::string text, section;
    for (const KeyCase& k : Keys()) {
        // The assignment inside the call remembers the new section while writing its header. The
        // text thus begins with "[inspectorcolors]" and then " inspectorface = 1,2,3".
        if (section != k.section)
            text += "[" + zt::ToLowerAscii(section = k.section) + "]\r\n";
        text += std::string(" ") + zt::ToLowerAscii(k.key) + " = " + k.value + "\r\n";
    }
    WriteIni(text);
    CZTAppState set = Loaded();
    for (const KeyCase& k : Keys())
        EXPECT_EQ(k.read(set), k.fromValue) << k.section << "/" << k.key;
}

TEST_F(IniFixture, SettingsAreWrittenBackAndAColourWithoutCommasIsWhite)
{
    WriteIni("[InspectorColors]\r\nInspectorFace=200\r\n");
    CZTAppState s = Loaded();
    // A single number is not taken as a grey or as a reason to use the default of 230, 230, 230:
    // the colour becomes white.
    EXPECT_EQ(s.m_inspectorFaceColor, 0xFFFFFFu);
    s.m_startupMode = 1;
    s.m_validateOnParse = 1;
    s.mSaveSettings();
    // A second state reads the settings again, so the values checked come from the profile and not
    // from the object that saved them.
    CZTAppState again = Loaded();
    EXPECT_EQ(again.m_startupMode, 1);
    EXPECT_EQ(again.m_validateOnParse, 1);
}

TEST_F(IniFixture, RecentFilesMoveToTopIgnoringCaseAndKeepFileMax)
{
    CZTAppState s;
    // Five files go into a list of at most four, the default FileMax. The newest is first, so
    // "/d/a.zts" falls off the end.
    for (const char* f : {"/d/a.zts", "/d/b.zts", "/d/c.zts", "/d/d.zts", "/d/e.zts"})
        s.mAddRecentFile(f);
    EXPECT_EQ(s.m_recentFiles, (std::vector<std::string>{"/d/e.zts", "/d/d.zts", "/d/c.zts", "/d/b.zts"}));
    // Matches "/d/c.zts" in third place, which moves to the top in its new spelling. Nothing is
    // added, so "/d/b.zts" keeps its place in the list.
    s.mAddRecentFile("/D/C.ZTS");
    EXPECT_EQ(s.m_recentFiles, (std::vector<std::string>{"/D/C.ZTS", "/d/e.zts", "/d/d.zts", "/d/b.zts"}));

    // A FileMax lowered by hand trims at the next addition, and the keys beyond it go at the next save.
    s.mSaveRecentFiles();
    // Changed behind the state's back after four files were saved, so File2 exists in the settings
    // and its removal can be checked below.
    zt::profile::App().WriteProfileString("RecentFiles", "FileMax", "2");
    s.mAddRecentFile("/d/f.zts");
    EXPECT_EQ(s.m_recentFiles, (std::vector<std::string>{"/d/f.zts", "/D/C.ZTS"}));
    s.mSaveRecentFiles();
    EXPECT_EQ(Key("RecentFiles", "FileMax"), "2");
    EXPECT_EQ(Key("RecentFiles", "File0"), "/d/f.zts");
    // Held "/d/d.zts" after the first save; with FileMax 2 only File0 and File1 remain.
    EXPECT_EQ(Key("RecentFiles", "File2"), "");
}

TEST_F(IniFixture, RecentFilesAreStoredRelativeToTheProgramAndSkipGaps)
{
    CZTAppState s;
    s.mAddRecentFile("/elsewhere/x.zts");
    s.mAddRecentFile(folder + "/systems/s.zts");
    s.mSaveRecentFiles();
    // The file in folder + "/systems" was added last, so it is File0, and from folder + "/bin" it
    // is reached by "../". The file outside the test's folder keeps its absolute path.
    EXPECT_EQ(Key("RecentFiles", "File0"), "../systems/s.zts");
    EXPECT_EQ(Key("RecentFiles", "File1"), "/elsewhere/x.zts");

    // File0 and File2 are missing and leave no empty places in the list. With FileMax 4 the
    // indices run from 0 to 3, so File7 is not loaded.
    WriteIni("[RecentFiles]\r\nFileMax=4\r\nFile1=../a.zts\r\nFile3=/b.zts\r\nFile7=/never.zts\r\n");
    CZTAppState r;
    EXPECT_TRUE(r.mLoadRecentFiles());
    EXPECT_EQ(r.m_recentFiles, (std::vector<std::string>{folder + "/a.zts", "/b.zts"}));
    ASSERT_NE(r.mGetRecentFile(1), nullptr);
    // The list holds two files, so 2 is the first index past its end; that and a negative index
    // both give null.
    EXPECT_EQ(r.mGetRecentFile(2), nullptr);
    EXPECT_EQ(r.mGetRecentFile(-1), nullptr);
}

TEST_F(IniFixture, RecentPlatformsAreKeyedByNameAndDropBadEntries)
{
    // Blanks around A and its path are trimmed. Dropped are the item without "=", the one without
    // a name, B without a file, and the last one, which has no closing ";". The file of C is
    // resolved from the program's folder.
    WriteIni("[RecentSessions]\r\nItems= A = /p/a.xml ;noequals;=/p/x.xml;B=;C=../c.xml;tail=/t.xml\r\n");
    CZTAppState s;
    EXPECT_TRUE(s.mLoadRecentSessions());
    EXPECT_EQ(s.m_recentSessionNames, (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(s.m_recentSessionFiles, (std::vector<std::string>{"/p/a.xml", folder + "/c.xml"}));

    s.mAddRecentSession("a", "/q/other.xml");   // same name, new file: replaces
    EXPECT_EQ(s.m_recentSessionNames, (std::vector<std::string>{"a", "C"}));
    for (const char* n : {"D", "E", "F"})
        s.mAddRecentSession(n, std::string("/p/") + n + ".xml");
    // After "a" and "C" the three additions make five platforms; the limit is four, so the oldest,
    // C, is gone and "a" is last.
    EXPECT_EQ(s.mGetRecentSessionCount(), 4);
    EXPECT_EQ(s.m_recentSessionNames.back(), "a");

    s.mSaveRecentSessions();
    // Every item ends with ";", the last one too, which loading needs in order to accept it.
    EXPECT_EQ(Key("RecentSessions", "Items"), "F=/p/F.xml;E=/p/E.xml;D=/p/D.xml;a=/q/other.xml;");
    CZTAppState empty;
    WriteIni("");
    EXPECT_FALSE(empty.mLoadRecentSessions());
}

namespace {

// "Zenthra.ini" as a user left it.
const char* const kLeft =
    "[Settings]\r\nStartupMode=2\r\nValidateOnParse=1\r\n"
    "[RecentFiles]\r\nFileMax=4\r\nFile0=/s/a.zts\r\nFile1=/s/b.zts\r\nFile2=/s/c.zts\r\n"
    "[RecentSessions]\r\nItems=P=/p/p.xml;\r\n"
    "[FramePos]\r\nTop=10\r\nLeft=20\r\nRight=900\r\nBottom=700\r\n";

// What a start reads.
void LoadAll(CZTAppState& s)
{
    s.mLoadSettings();
    s.mLoadRecentFiles();
    s.mLoadRecentSessions();
}

}  // namespace

// A start that could not read its settings (a write killed between its renames left its record beside the
// file, and every look at the old file's second name fails) reads every key as its default. None of those
// defaults is written at the end: the file keeps its settings and gets what the user changed meanwhile (a
// setting changed, the systems opened on top of the recent files it holds, a setting written meanwhile that
// waited). An end at which the record still cannot be played writes nothing and says what is lost, as the
// output window's line at the start warned.
TEST_F(IniFixture, AStartThatCouldNotReadItsSettingsWritesOnlyWhatChangedAtItsEnd)
{
    // The file expected when the record can be played at the end. StartupMode becomes 1 because it
    // was changed, while ValidateOnParse keeps the file's 1 although the state held the default 0.
    // The two files opened go on top of the stored a, b and c; "/S/B.zts" takes the place of
    // "/s/b.zts" ignoring case, which leaves exactly the four that FileMax allows.
    const std::string changed = "[Settings]\r\nStartupMode=1\r\nValidateOnParse=1\r\n"
                                "[RecentSessions]\r\nItems=P=/p/p.xml;\r\n"
                                "[FramePos]\r\nTop=10\r\nLeft=20\r\nRight=900\r\nBottom=700\r\n"
                                "\r\n[RecentSystemFolder]\r\nPath=/s\r\n"
                                "\r\n[RecentFiles]\r\nFileMax=4\r\nFile0=/S/B.zts\r\nFile1=/s/new.zts\r\n"
                                "File2=/s/a.zts\r\nFile3=/s/c.zts\r\n";
    int run = 0;
    // Each error is tried twice: once gone before the save at the end, once still there during it.
    for (int err : {ENOTDIR, EIO, EACCES, ESTALE})
        for (bool clears : {true, false}) {
            SCOPED_TRACE(std::string(std::strerror(err)) + (clears ? ", gone at the end" : ", still there at the end"));
            // A file of its own each time, which this program never read.
            const std::string dir = folder + "/run" + std::to_string(++run), path = dir + "/Zenthra.ini";
            std::filesystem::create_directories(dir);
            zt::profile::ScopedIniPath at(path);
            std::ofstream(path, std::ios::binary) << kLeft;
            ASSERT_TRUE(profiletest::KillAWriteBetweenItsRenames(path));

            CRWStatusWnd output;
            CRWStatusWnd* const before = g_pOutputWnd;
            // The messages of this run are collected in a local window, so the old pointer has to
            // be put back before output goes out of scope.
            g_pOutputWnd = &output;
            // Must be in force before LoadAll, because it is the first read that has to fail.
            profiletest::RecordUnplayable fault(path, err);
            CZTAppState s;
            LoadAll(s);
            // The defaults, although the file left by the killed write says 2 and 1.
            EXPECT_EQ(s.m_startupMode, 0);
            EXPECT_EQ(s.m_validateOnParse, 0);
            EXPECT_TRUE(s.m_recentFiles.empty());
            s.mAddRecentFile("/s/new.zts");
            s.mAddRecentFile("/S/B.zts");
            s.m_startupMode = 1;
            // The write is refused for now but waits: its "[RecentSystemFolder]" section appears
            // in the file expected after a successful end.
            EXPECT_FALSE(SetRecentSystemFolder("/s"));
            if (clears)
                fault.Clear();
            std::string told;
            const bool written = s.mSaveAtEnd(nullptr, &told);
            // Lifted in both variants, so the checks below look at the folder without the fault.
            fault.Clear();
            g_pOutputWnd = before;
            std::string start = output.Text();
            // Line breaks are taken out so that the phrases are found wherever the window's text
            // is broken into lines.
            std::erase(start, '\n');
            EXPECT_NE(start.find("are neither read nor written for now"), std::string::npos) << start;
            EXPECT_NE(start.find("those that cannot be written by the time the program ends are lost."), std::string::npos)
                << start;

            if (clears) {
                EXPECT_TRUE(written) << told;
                std::ifstream in(path, std::ios::binary);
                EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), changed);
                continue;
            }
            EXPECT_FALSE(written);
            EXPECT_FALSE(std::filesystem::exists(path));
            // The record has to survive the failed end, as it is what a later start needs to
            // recover the settings.
            EXPECT_TRUE(std::filesystem::exists(dir + "/" + zt::kSaveRecordName));
            // Only the beginning and the end of the message are compared, because the temporary
            // file's name between them changes from run to run.
            const std::string head = "Error: the settings in " + path + " could not be written as the program ended: a save in " +
                                     dir + " was cut short and could not be undone (cannot examine " + dir +
                                     "/.Zenthra.ini.saving-";
            const std::string tail = std::string(": ") + std::strerror(err) + "): its record " + dir + "/" +
                                     zt::kSaveRecordName +
                                     " stays for another try. The changes made to them since they were last written "
                                     "are lost.";
            EXPECT_EQ(told.rfind(head, 0), 0u) << told;
            // The size is tested first, since the unsigned subtraction would wrap around for a
            // message shorter than the tail.
            EXPECT_TRUE(told.size() > tail.size() && told.compare(told.size() - tail.size(), tail.size(), tail) == 0)
                << told;
        }
}

// The settings the end writes (the recent systems and platforms, "Settings", the window's place) are one
// save of the file: a kill at any step of it leaves every one of them as it was or every one as written.
TEST_F(IniFixture, TheEndsSettingsAreOneSaveThatAKillLeavesOldOrNew)
{
    const std::string path = exe + "/Zenthra.ini";
    // Runs one start, some changes and the save at the end in a forked child, and returns the
    // child's exit status, or -1 if a signal ended it. The parent's state, hook and counters stay
    // unchanged, so each call begins alike.
    const auto end = [&](int killAt) {
        const pid_t child = ::fork();
        if (child == 0) {
            CZTAppState s;
            LoadAll(s);
            s.mAddRecentFile("/s/new.zts");
            s.mAddRecentSession("Q", "/p/q.xml");
            s.m_startupMode = 0;
            // Set up only after loading and changing, so the steps counted are those of the save
            // alone.
            profiletest::g_killAt = killAt;
            profiletest::g_steps = 0;
            zt::SetSaveStepHook(&profiletest::KillAtStep);
            const ZtFramePos pos{30, 40, 940, 760};
            ::_exit(s.mSaveAtEnd(&pos) ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    WriteIni(kLeft);
    // A run that is not killed provides the new text to compare with. It must differ from the old
    // one, or the loop could not tell the two apart.
    ASSERT_EQ(end(0), 0);
    const std::string written = ReadIni();
    ASSERT_NE(written, kLeft);
    int olds = 0, news = 0;
    // Has no upper limit: n grows until the save finishes before reaching step n, and the status 0
    // then ends the loop.
    for (int n = 1;; ++n) {
        SCOPED_TRACE("killed at step " + std::to_string(n));
        // Each end in a folder of its own: the ends, forked from one program, make the same temporary names.
        std::filesystem::remove_all(exe);
        std::filesystem::create_directories(exe);
        WriteIni(kLeft);
        const int status = end(n);
        if (status == 0)
            break;
        // A save that fails by itself gives 1 and a death by signal gives -1, so either one stops
        // the test here instead of passing for a kill.
        ASSERT_EQ(status, 86);
        Key("Settings", "StartupMode");   // a start's first read plays the record the kill left
        const std::string found = ReadIni();
        EXPECT_TRUE(found == kLeft || found == written) << found;
        olds += found == kLeft;
        news += found == written;
    }
    // Both results must occur, which shows that the kills fell on both sides of the point where
    // the new settings take over. Without this, a save that always left the old text would pass.
    EXPECT_GT(olds, 0);
    EXPECT_GT(news, 0);
}

TEST(CommandLine, FileSwitchesAndAddPath)
{
    struct Case {
        std::vector<std::string> args;
        std::string file;
        const char* addPath;   // null: none
        bool embedded;
        CZTAppCommandLineInfo::ShellCommand command;
    };
    using C = CZTAppCommandLineInfo;
    // The rows fix these rules: switches begin with "/" or "-" in any case, yet an absolute path
    // is still a file; the first file wins; an unknown switch is ignored; addpath takes the next
    // argument whatever it looks like, even "-x", and the last addpath given wins.
    const Case cases[] = {
        {{}, "", nullptr, false, C::FileNew},
        {{"/home/u/s.zts"}, "/home/u/s.zts", nullptr, false, C::FileOpen},
        {{"-Embedding"}, "", nullptr, true, C::FileNew},
        {{"/embedding", "s.zts"}, "s.zts", nullptr, true, C::FileOpen},
        {{"/Unregserver"}, "", nullptr, false, C::AppUnregister},
        {{"-unregister"}, "", nullptr, false, C::AppUnregister},
        {{"/RegServer"}, "", nullptr, false, C::AppRegister},
        {{"/addpath", "/mods"}, "", "/mods", false, C::FileNew},
        {{"-ADDPATH", "-x", "s.zts"}, "s.zts", "-x", false, C::FileOpen},
        {{"/addpath", "/a", "/addpath", "/b"}, "", "/b", false, C::FileNew},
        {{"s.zts", "/addpath"}, "s.zts", nullptr, false, C::FileOpen},   // addpath last: nothing added
        {{"/nosp", "a.zts", "b.zts"}, "a.zts", nullptr, false, C::FileOpen},
        // The bare word as the README writes it, first and followed by a folder; alone it is a file.
        {{"addpath", "/mods"}, "", "/mods", false, C::FileNew},
        {{"AddPath", "mods", "s.zts"}, "s.zts", "mods", false, C::FileOpen},
        {{"addpath"}, "addpath", nullptr, false, C::FileOpen},
        {{"s.zts", "addpath", "mods"}, "s.zts", nullptr, false, C::FileOpen},
    };
    for (const Case& c : cases) {
        CZTAppCommandLineInfo info;
        info.Parse(c.args);
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(info.m_strFileName, c.file);
        // Null is turned into "(none)", so a missing path differs from an empty one and a null
        // pointer is never made into a string.
        EXPECT_EQ(info.mGetAddPath() ? info.mGetAddPath()->c_str() : "(none)", std::string(c.addPath ? c.addPath : "(none)"));
        EXPECT_EQ(info.m_bRunEmbedded, c.embedded);
        EXPECT_EQ(info.m_nShellCommand, c.command);
    }
}

TEST(CommandLine, FindArgumentMatchesAPrefixInAnyCase)
{
    CZTAppState s;
    s.m_commandLineArgs = {"system.zts", "/NOSPLASH"};
    std::string arg;
    // Starts at a value neither search should return, so the test sees that both calls set it: to
    // 1, the zero-based place of the match, and to -1 when there is none.
    int index = 9;
    EXPECT_TRUE(s.mFindArgument("/nosp", &arg, &index));
    EXPECT_EQ(arg, "/NOSPLASH");
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(s.mFindArgument("/nospx", &arg, &index));
    EXPECT_EQ(index, -1);
}

TEST(MessageBoxType, ButtonsWithoutAnIconGetTheExclamation)
{
    // The type passed in and the type expected to be shown. OK, OK/Cancel, Yes/No and
    // Yes/No/Cancel gain the exclamation; the retry types and those that already name an icon stay
    // as they are.
    struct Case {
        unsigned type, shown;
    };
    for (Case c : {Case{MB_OK, MB_OK | MB_ICONEXCLAMATION}, Case{MB_OKCANCEL, MB_OKCANCEL | MB_ICONEXCLAMATION},
                   Case{MB_YESNO, MB_YESNO | MB_ICONEXCLAMATION},
                   Case{MB_YESNOCANCEL, MB_YESNOCANCEL | MB_ICONEXCLAMATION}, Case{MB_RETRYCANCEL, MB_RETRYCANCEL},
                   Case{MB_ABORTRETRYIGNORE, MB_ABORTRETRYIGNORE}, Case{MB_OK | MB_ICONERROR, MB_OK | MB_ICONERROR},
                   Case{MB_YESNO | MB_ICONQUESTION, MB_YESNO | MB_ICONQUESTION}})
        EXPECT_EQ(ZtMessageBoxType(c.type), c.shown) << c.type;
}

TEST(DocumentTitle, OneStarWhileModified)
{
    // Stars at the end do not pile up: an existing one is kept as the only one, and all of them go
    // when the document is unmodified. A trailing " - " is dropped before the star is added.
    EXPECT_EQ(ZtTitleForModified("Zenthra Designer - [System: A.zts]", true), "Zenthra Designer - [System: A.zts]*");
    EXPECT_EQ(ZtTitleForModified("T*", true), "T*");
    EXPECT_EQ(ZtTitleForModified("T - ", true), "T*");
    EXPECT_EQ(ZtTitleForModified("T**", false), "T");
    EXPECT_EQ(ZtTitleForModified("T", false), "T");
    EXPECT_EQ(ZtTitleForModified("", true), "*");
}

TEST(FirstFramePos, FitsTheWindowIntoTheAvailableArea)
{
    // A 1280 x 800 screen with a 28-pixel panel at the top.
    const ZtFramePos area{28, 0, 1280, 800};
    struct Case {
        const char* what;
        ZtFramePos stored;
        ZtFramePos expected;
    };
    // The size is kept where it fits and only the place changes. Top 600 and bottom 1000 give a
    // height of 400, which ends at 800 and so starts at 400; left 1900 and right 2800 give a width
    // of 900, moved to 380 through 1280. The default width of 1200 is centred by (1280 - 1200) / 2
    // = 40.
    const Case cases[] = {
        {"nothing stored: the default size, cut to the area's height, centred", {}, {28, 40, 1240, 800}},
        {"a stored rectangle inside the area is kept", {100, 60, 960, 700}, {100, 60, 960, 700}},
        {"taller than the area: shrunk and moved up into it", {100, 60, 960, 1100}, {28, 60, 960, 800}},
        {"below the area's edge: moved up", {600, 60, 960, 1000}, {400, 60, 960, 800}},
        {"from a wider screen, off to the right: moved left", {100, 1900, 2800, 700}, {100, 380, 1280, 700}},
        {"over the panel: moved below it", {10, 60, 960, 700}, {28, 60, 960, 718}},
        {"Left 0 is not restored", {100, 0, 900, 700}, {28, 40, 1240, 800}},
        {"too small to restore", {100, 60, 400, 700}, {28, 40, 1240, 800}},
    };
    for (const Case& c : cases) {
        const ZtFramePos r = ZtFirstFramePos(c.stored, area, 1200, 800);
        // Compared as vectors so that a failure prints all four numbers together.
        EXPECT_EQ((std::vector<int>{r.top, r.left, r.right, r.bottom}),
                  (std::vector<int>{c.expected.top, c.expected.left, c.expected.right, c.expected.bottom}))
            << c.what;
    }
    // A screen smaller than the default: the whole area.
    const ZtFramePos small = ZtFirstFramePos({}, {0, 0, 1024, 600}, 1280, 800);
    EXPECT_EQ((std::vector<int>{small.top, small.left, small.right, small.bottom}), (std::vector<int>{0, 0, 1024, 600}));
}
