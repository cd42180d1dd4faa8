/*
 * Exercises the application helpers in ztutility against real folders, a scratch INI file and fake
 * services: message boxes, stored paths, folder and file searches, text checks and fixed-point
 * conversion. Many of these helpers read process-wide state, such as the exe folder override, the
 * system folder hooks, the service pointers and the last clipped variable name, so a test must put
 * that state in place before its first call. Tests that use the INI file or the hooks run in the
 * AppFolders fixture, which sets both up on a fresh temporary folder and resets them afterwards.
 * The others work on plain values, a TempDir or a ScopedServices of their own.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "platform/profile/profile.h"
#include "platform/services/fakes/fakes.h"
#include "ztapp/definitions/util/ztutility.h"

namespace fs = std::filesystem;

namespace {

struct TempDir {
    TempDir()
    {
        // mkdtemp writes the unique suffix over the X characters, so the template has to be a
        // writable array and not a string literal.
        char tmpl[] = "/tmp/zt_apputil_XXXXXX";
        path = mkdtemp(tmpl);
    }
    // remove_all deletes a symbolic link itself and does not follow it, so a link inside the
    // folder is no problem here.
    ~TempDir() { fs::remove_all(path); }
    std::string path;
};

// A program folder <tmp>/prog/bin with its own INI file, and system hooks reset around each test.
class AppFolders : public ::testing::Test {
protected:
    // The exe folder has to exist before the INI path is pointed into it. It lies two levels below
    // root, so "../x" in a stored entry means root/prog/x and "../../x" means root/x.
    void SetUp() override
    {
        root = tmp.path;
        exe = root + "/prog/bin";
        fs::create_directories(exe);
        SetExeFolderOverride(exe);
        ini = std::make_unique<zt::profile::ScopedIniPath>(exe + "/Zenthra.ini");
        GetSystemFolderHooks() = SystemFolderHooks{};
    }
    // Hooks set by a test capture the fixture or locals of the test body by reference. Those
    // locals are gone by now, so the hooks must be dropped before anything can call them again.
    // The INI path is released while the temporary folder still exists.
    void TearDown() override
    {
        GetSystemFolderHooks() = SystemFolderHooks{};
        ini.reset();
        SetExeFolderOverride("");
    }
    // A failed ASSERT here leaves only this helper: the failure is recorded, but the calling test
    // runs on.
    void Write(const char* section, const char* key, const char* value)
    {
        ASSERT_TRUE(zt::profile::App().WriteProfileString(section, key, value));
    }
    std::string Read(const char* section, const char* key) { return zt::profile::App().GetProfileString(section, key, "<none>"); }
    void Mkdir(const std::string& rel) { fs::create_directories(root + "/" + rel); }

    // Declared first so that it is destroyed last, after the INI path that points into it.
    TempDir tmp;
    std::string root, exe;
    std::unique_ptr<zt::profile::ScopedIniPath> ini;
};

// A box that asks another question while it is open.
class NestingBoxUi : public IMessageBoxUi {
public:
    // Runs inside the outer AppMessageBox call. The two nested calls must be answered without
    // coming back to Show, or this would recurse without end.
    int Show(const std::string&, const std::string&, unsigned) override
    {
        inner = AppMessageBox("inner", MB_YESNO);
        innerId = AppMessageBoxId(AFX_IDP_PARSE_REAL, MB_OK);
        return IDYES;
    }
    // Zero is no button id, so a nested call that was never made would show up in the checks.
    int inner = 0, innerId = 0;
};

}  // namespace

TEST(AppMessageBoxRules, AutomationNestingAndNoUi)
{
    ScopedServices services;
    services.boxes.answers = {IDNO};
    EXPECT_EQ(AppMessageBox("Save changes?", MB_YESNO), IDNO);
    ASSERT_EQ(services.boxes.shown.size(), 1u);
    EXPECT_FALSE(g_bAppMessageBoxOpen);

    // During an automation call no box is shown, so the count of shown boxes stays at 1. The
    // answer is IDOK even for a Yes/No/Cancel question, which has no OK button.
    g_bAutomationCall = true;
    EXPECT_EQ(AppMessageBox("Module not found", MB_YESNOCANCEL), IDOK);
    EXPECT_EQ(AppMessageBoxId(AFX_IDP_PARSE_REAL, MB_OK), IDOK);
    EXPECT_EQ(services.boxes.shown.size(), 1u);
    EXPECT_EQ(services.output.Text(), "Module not found\n");   // one error line, none for the id form
    ASSERT_EQ(services.output.Lines().size(), 1u);
    EXPECT_EQ(services.output.Lines()[0].kind, CRWStatusWnd::kError);
    g_pOutputWnd = nullptr;
    EXPECT_EQ(AppMessageBox("nowhere to go", MB_OK), IDOK);   // no output window: still answered
    g_bAutomationCall = false;

    NestingBoxUi nesting;
    g_pMessageBoxUi = &nesting;
    EXPECT_EQ(AppMessageBox("outer", MB_YESNO), IDYES);
    // A nested question is refused with IDCANCEL, while a nested plain notice gets IDOK. The outer
    // call still returns what its own box answered.
    EXPECT_EQ(nesting.inner, IDCANCEL);
    EXPECT_EQ(nesting.innerId, IDOK);
    EXPECT_FALSE(g_bAppMessageBoxOpen);

    // Without a box UI the same split applies: IDOK for a notice, IDCANCEL for a question, so code
    // that tests for IDYES does not go ahead.
    g_pMessageBoxUi = nullptr;
    EXPECT_EQ(AppMessageBox("headless", MB_OK), IDOK);
    EXPECT_EQ(AppMessageBox("headless", MB_YESNO | MB_ICONQUESTION), IDCANCEL);
}

// An entry is "name=path", split at the first equals sign, with both parts trimmed. A relative
// path counts from the exe folder and backslashes become slashes: "..\platforms\p.xml" seen from
// root/prog/bin gives root/prog/platforms/p.xml. In "a=b=c" the second equals sign belongs to the
// path. An entry with an empty name or path is refused.
TEST_F(AppFolders, CurrentSessionEntries)
{
    struct Case {
        const char* stored;
        bool ok;
        const char* name;
        std::string file;
    } cases[] = {
        {"  Koral EVB =  ..\\platforms\\p.xml ", true, "Koral EVB", root + "/prog/platforms/p.xml"},
        {"P=/abs/p.xml", true, "P", "/abs/p.xml"},
        {"a=b=c", true, "a", exe + "/b=c"},
        {"no equals", false, "", ""},
        {"=p.xml", false, "", ""},
        {"name=  ", false, "", ""},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        Write("CurrentSession", "Session", c.stored);
        std::string name = "untouched", file = "untouched";
        EXPECT_EQ(GetCurrentSession(name, file), c.ok) << c.stored;
        if (c.ok) {
            EXPECT_EQ(name, c.name) << c.stored;
            EXPECT_EQ(file, c.file) << c.stored;
        }
    }
    // Storing turns the absolute path back into one relative to the exe folder, and reading it
    // again must give the same absolute path.
    ASSERT_TRUE(SetCurrentSession("Greywing EVB", root + "/prog/platforms/gw.xml"));
    EXPECT_EQ(Read("CurrentSession", "Session"), "Greywing EVB=../platforms/gw.xml");
    std::string name, file;
    ASSERT_TRUE(GetCurrentSession(name, file));
    EXPECT_EQ(name, "Greywing EVB");
    EXPECT_EQ(file, root + "/prog/platforms/gw.xml");
}

TEST_F(AppFolders, ModulePathAndRecentFolderEntries)
{
    // Loading appends to the list, so "kept" has to survive both the call that finds no entry and
    // the one that does.
    std::vector<std::string> folders{"kept"};
    EXPECT_FALSE(LoadGlobalModulePaths(folders));
    // Each item needs its closing semicolon: the blank item is skipped, and "trailing" is dropped
    // because no semicolon follows it. Saving therefore ends the last item with one too.
    Write("ModulePaths", "Items", "..\\modules; ;/opt/extra;trailing");
    EXPECT_TRUE(LoadGlobalModulePaths(folders));
    EXPECT_EQ(folders, (std::vector<std::string>{"kept", root + "/prog/modules", "/opt/extra"}));

    ASSERT_TRUE(SaveGlobalModulePaths({root + "/prog/modules", exe + "/lib", "/opt/extra"}));
    EXPECT_EQ(Read("ModulePaths", "Items"), "../modules;lib;/opt/extra;");

    // With nothing stored the two getters differ: the session folder fails and empties its output,
    // while the system folder succeeds with the exe folder and a trailing slash.
    std::string folder = "untouched";
    EXPECT_FALSE(GetRecentSessionFolder(folder));
    EXPECT_EQ(folder, "");
    EXPECT_TRUE(GetRecentSystemFolder(folder));
    EXPECT_EQ(folder, exe + "/");
    ASSERT_TRUE(SetRecentSessionFolder(root + "/prog/platforms"));
    ASSERT_TRUE(SetRecentSystemFolder(root + "/prog/systems/mine"));
    EXPECT_EQ(Read("RecentSessionFolder", "Path"), "../platforms");
    EXPECT_EQ(Read("RecentSystemFolder", "Path"), "../systems/mine");
    EXPECT_TRUE(GetRecentSessionFolder(folder));
    EXPECT_EQ(folder, root + "/prog/platforms");
    EXPECT_TRUE(GetRecentSystemFolder(folder));
    EXPECT_EQ(folder, root + "/prog/systems/mine");
}

// The first spelling of a path stays, in its original place. A trailing slash makes no difference,
// so "/a/" repeats "/a", but letter case does. The result is true only when something was removed.
TEST(AppPaths, RemoveDuplicatePaths)
{
    using V = std::vector<std::string>;
    struct Case {
        V in, out;
        bool removed;
    } cases[] = {
        {{"/a"}, {"/a"}, false},
        {{}, {}, false},
        {{"/a", "/b", "/a/", "/c", "/b"}, {"/a", "/b", "/c"}, true},
        {{"/m/XML", "/m/xml"}, {"/m/XML", "/m/xml"}, false},   // different folders here
    };
    for (Case& c : cases) {
        V v = c.in;
        EXPECT_EQ(RemoveDuplicatePaths(v), c.removed);
        EXPECT_EQ(v, c.out);
    }
}

TEST_F(AppFolders, ModuleFolderDiscovery)
{
    Mkdir("m1/XML");
    Mkdir("m2/Koral/xml");          // only below the floating-point family folder
    Mkdir("m3/greywing/Xml");       // only below the fixed-point family folder
    Mkdir("m4/Source");             // no definitions at all
    Mkdir("M1/XML");                // another folder than m1
    // The entries cover a plain path, one that needs the resolve hook, one with backslashes and a
    // trailing separator, one without definitions and one that does not exist. The last two add
    // nothing to the result.
    std::vector<std::string> systemPaths{root + "/m1", "./m2", root + "\\m3\\", root + "/m4", root + "/missing"};
    GetSystemFolderHooks().modulePaths = [&] { return systemPaths; };
    GetSystemFolderHooks().resolveRelativePath = [&](const std::string& p) { return root + "/" + p.substr(2); };
    // From the exe folder "../../m1" is root/m1 again, which makes it a duplicate of the first
    // system path. A true result reports that duplicate.
    Write("ModulePaths", "Items", ("../../m1;" + root + "/M1;").c_str());

    std::vector<std::string> out{"stale"};
    EXPECT_TRUE(GetModuleFolders(out, "\\XML"));   // m1 is named twice
    // The list is replaced, so "stale" is gone, with system paths ahead of INI paths. The
    // definitions folder is matched whatever its case and returned as spelled on disk, yet m1 and
    // M1 stay separate modules.
    EXPECT_EQ(out, (std::vector<std::string>{root + "/m1/XML", root + "/m2/Koral/xml", root + "/M1/XML"}));

    // The processor kind picks the family folder to look in: m3 now qualifies through greywing,
    // and m2, which has only Koral, drops out.
    GetSystemFolderHooks().isFixedPointProcessor = [] { return true; };
    EXPECT_TRUE(GetModuleFolders(out, "/XML"));
    EXPECT_EQ(out, (std::vector<std::string>{root + "/m1/XML", root + "/m3/greywing/Xml", root + "/M1/XML"}));

    GetSystemFolderHooks() = SystemFolderHooks{};
    // A null key deletes the whole section, as in the Windows profile functions.
    zt::profile::App().WriteProfileString("ModulePaths", nullptr, nullptr);
    EXPECT_FALSE(GetModuleFolders(out, "\\XML"));
    EXPECT_TRUE(out.empty());
}

TEST(AppPaths, FindFilesJudgesEveryEntryAlike)
{
    TempDir dir;
    const std::string d = dir.path;
    fs::create_directories(d + "/sub/deeper");
    for (const char* f : {"b.XML", "a.xml", "c.txt", "d.xmlx", "sub/e.xml", "sub/deeper/f.xml", "x.h"})
        std::ofstream(d + "/" + f) << "x";
    // A pipe with a matching name must not be listed, since only regular files count.
    ASSERT_EQ(mkfifo((d + "/pipe.xml").c_str(), 0600), 0);
    // If the recursive search followed this link, the files below sub would be listed a second
    // time under loop.
    fs::create_directory_symlink(d + "/sub", d + "/loop");

    std::vector<std::string> out;
    EXPECT_TRUE(FindFiles(d, ".xml", false, out));
    EXPECT_EQ(out, (std::vector<std::string>{d + "/a.xml", d + "/b.XML"}));
    // FindFiles appends to the list, so it has to be emptied between searches.
    out.clear();
    EXPECT_TRUE(FindFiles(d + "/", ".XML", true, out));
    EXPECT_EQ(out, (std::vector<std::string>{d + "/a.xml", d + "/b.XML", d + "/sub/deeper/f.xml", d + "/sub/e.xml"}));
    out.clear();
    EXPECT_TRUE(FindFiles(d + "/sub", nullptr, false, out));
    EXPECT_EQ(out, (std::vector<std::string>{d + "/sub/e.xml"}));
    // True means that the folder could be searched, not that something matched: x.h is there but
    // is not found, and the one element left is e.xml from the search before.
    EXPECT_TRUE(FindFiles(d, ".h", false, out));   // the extension is four characters with its dot
    EXPECT_EQ(out.size(), 1u);
    EXPECT_FALSE(FindFiles(d + "/missing", ".xml", false, out));
    EXPECT_FALSE(FindFiles("", ".xml", false, out));
}

// HexToInt skips an optional 0x, reads hex digits up to the first other character and keeps the
// low 32 bits. So "42" gives 0x42, which is 66, "12.5" gives 0x12, and sixteen digits leave the
// last eight. IsIntegerText accepts hex letters only after the prefix: "1a" fails although
// HexToInt reads 0x1A from it.
TEST(AppChecks, TextChecksTable)
{
    struct Case {
        const char* text;
        bool identifier, integer;
        unsigned hex;
    } cases[] = {
        {"_x1", true, false, 0},   {"Gain", true, false, 0},   {"1x", false, false, 1},
        {"a-b", false, false, 0xA}, {"", false, false, 0},     {"0", false, true, 0},
        {"42", false, true, 0x42}, {"0x", false, true, 0},     {"0x1F", false, true, 0x1F},
        {"0Xff", false, true, 0xFF}, {"1a", false, false, 0x1A}, {"x1", true, false, 0},
        {"12.5", false, false, 0x12}, {"0x1g", false, false, 1}, {"123456789ABCDEF0", false, false, 0x9ABCDEF0},
        {"é", false, false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidCIdentifier(c.text), c.identifier) << c.text;
        EXPECT_EQ(IsIntegerText(c.text), c.integer) << c.text;
        EXPECT_EQ(HexToInt(c.text), c.hex) << c.text;
    }
    EXPECT_FALSE(IsValidCIdentifier(nullptr));
    EXPECT_FALSE(IsIntegerText(nullptr));
    EXPECT_EQ(HexToInt(nullptr), 0u);
}

TEST_F(AppFolders, ValidateFolderListReportsTheFirstBadFolder)
{
    ScopedServices services;
    Mkdir("good");
    Mkdir("sys/rel");
    GetSystemFolderHooks().expandInstallPathMacro = [&](const std::string& p) {
        // The macro is ten characters long, hence substr(10); other paths pass through unchanged.
        return p.rfind("$(INSTALL)", 0) == 0 ? root + p.substr(10) : p;
    };
    GetSystemFolderHooks().resolveRelativePath = [&](const std::string& p) { return root + "/sys/" + p.substr(2); };

    // Empty items are skipped, and trailing separators are ignored without reducing "/" to
    // nothing.
    EXPECT_TRUE(ValidateFolderList({"$(INSTALL)/good\\", "", "./rel", "/", "not checked: the entry line"}, true));
    EXPECT_TRUE(services.boxes.shown.empty());

    // Checking stops at the first bad folder, so "./alsobad" raises no second box. The message
    // shows the expanded path without its trailing slashes.
    EXPECT_FALSE(ValidateFolderList({"$(INSTALL)/good", "$(INSTALL)/bad//", "./alsobad", ""}, true));
    ASSERT_EQ(services.boxes.shown.size(), 1u);
    EXPECT_EQ(services.boxes.shown[0].text, "Error: \"" + root + "/bad\" does not translate into a valid folder name.");
    EXPECT_EQ(services.boxes.shown[0].type, MB_OK);

    // Without resolving, "./rel" is taken as it stands (below the current folder).
    services.boxes.shown.clear();
    EXPECT_FALSE(ValidateFolderList({"./rel", ""}, false));
    EXPECT_EQ(services.boxes.shown.size(), 1u);
    EXPECT_TRUE(ValidateFolderList({}, true));
}

TEST(AppShell, ProcessesAndFolderBrowser)
{
    // The test's own program is certain to be running, whatever name it was built under. The
    // upper-case copy shows that the comparison ignores case.
    std::string self = fs::read_symlink("/proc/self/exe").filename().string();
    EXPECT_TRUE(IsProcessRunning(self));
    std::string upper = self;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(IsProcessRunning(upper));
    EXPECT_FALSE(IsProcessRunning("no-such-program-zt"));

    std::string out = "old";
    EXPECT_FALSE(BrowseForFolder(out, "Select the module generation directory:", nullptr, nullptr));
    EXPECT_EQ(out, "");
    ScopedServices services;
    // An empty answer counts as a cancelled dialog and gives false; the next call takes the second
    // answer.
    services.frame.browseAnswers = {"", "/chosen"};
    EXPECT_FALSE(BrowseForFolder(out, "t", "My Computer", "/start"));
    EXPECT_TRUE(BrowseForFolder(out, "t", nullptr, nullptr));
    EXPECT_EQ(out, "/chosen");
}

// Values are scaled by 32768 or 2^31 and truncated: 0.00001 times 2^31 is 21474.8, stored as
// 21474. 1.0 lies one step above the largest value, so it becomes the maximum, but without a
// warning. NaN gives 0.
TEST(FixedPoint, ConversionTable)
{
    ScopedServices services;
    g_strLastClippedVariable.clear();
    struct Case {
        double value;
        int fract16;
        std::int32_t fract32;
        std::int32_t noWarning;
    } cases[] = {
        {1.0, 32767, 2147483647, 2147483647},
        {-1.0, -32768, INT32_MIN, INT32_MIN},
        {-0.5, -16384, -1073741824, -1073741824},
        {0.5, 16384, 1073741824, 1073741824},
        {0.00001, 0, 21474, 21474},            // truncated toward zero
        {-0.00001, 0, -21474, -21474},
        {0.0, 0, 0, 0},
        {std::nan(""), 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DoubleToFract16(c.value, "v"), c.fract16) << c.value;
        EXPECT_EQ(DoubleToFract32(c.value, "v"), c.fract32) << c.value;
        EXPECT_EQ(DoubleToFract32NoWarning(c.value), c.noWarning) << c.value;
    }
    EXPECT_TRUE(services.output.Lines().empty());
    EXPECT_EQ(DoubleToFract32NoWarning(3.0), INT32_MAX);
    EXPECT_EQ(DoubleToFract32NoWarning(-3.0), INT32_MIN);
    EXPECT_DOUBLE_EQ(Fract32ToDouble(1073741824), 0.5);
    EXPECT_DOUBLE_EQ(Fract32ToDouble(INT32_MIN), -1.0);
}

TEST(FixedPoint, ClipsWarnOncePerRunOfOneVariable)
{
    ScopedServices services;
    // A name left over from an earlier conversion could suppress the first warning expected here.
    g_strLastClippedVariable.clear();
    EXPECT_EQ(DoubleToFract16(1.5, "gain"), 32767);
    EXPECT_EQ(DoubleToFract16(2.0, "gain"), 32767);
    ASSERT_EQ(services.output.Lines().size(), 1u);
    EXPECT_EQ(services.output.Lines()[0].text,
              "Warning: Render variable gain clipped to valid fixed point range. Value 1.500000 clipped to 0.9999694824.");
    EXPECT_EQ(services.output.Lines()[0].kind, CRWStatusWnd::kWarning);

    EXPECT_EQ(DoubleToFract32(-2.0, "a"), INT32_MIN);
    EXPECT_EQ(DoubleToFract16(-3.0, "b"), -32768);
    // Only the last clipped name is remembered, and the 16 and 32 bit conversions share it. The
    // clip of b in between therefore makes a warn again, which brings the total to 1 + 3 = 4
    // lines.
    EXPECT_EQ(DoubleToFract32(5.0, "a"), INT32_MAX);   // a, b, a: three warnings
    ASSERT_EQ(services.output.Lines().size(), 4u);
    EXPECT_EQ(services.output.Lines()[1].text,
              "Warning: Render variable a clipped to valid fixed point range. Value -2.000000 clipped to -1.000000.");
    // The upper limit reported depends on the width: 32767/32768 is 0.9999694824 for 16 bits, and
    // 2147483647/2^31 is 0.9999999995 for 32 bits. The lower limit is exactly -1 in both.
    EXPECT_EQ(services.output.Lines()[3].text,
              "Warning: Render variable a clipped to valid fixed point range. Value 5.000000 clipped to 0.9999999995.");
    EXPECT_EQ(g_strLastClippedVariable, "a");
}
