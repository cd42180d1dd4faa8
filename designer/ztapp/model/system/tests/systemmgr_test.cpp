// The system manager itself: the platform read and its selection, the path macros, the folders, the
// title and the small helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/profile/profile.h"
#include "systemtestutil.h"
#include "ztapp/definitions/xml/xmldata.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/system/layoutconfigdata.h"

namespace {

// Root of the source tree, needed for the designer folder and the shipped platforms. Without the
// variable the tests must run from that root. The null check is needed because a std::string must
// not be built from a null pointer.
std::string SourceDir()
{
    const char* s = std::getenv("ZT_SOURCE_DIR");
    return s ? s : ".";
}

// A valid platform file in replaceable pieces. A test changes one member to get a file with a
// single difference. Most members hold whole elements, so an empty string drops the element, but
// lsl is just the text inside its element.
struct PlatformText {
    std::string name = "<ztPlatformName>Test Board</ztPlatformName>";
    std::string model = "<model>GW-21402</model>";
    // The first three sizes are below or between usable ones: 0, 1 and 3 are each read back as 2,
    // while 64 is kept.
    std::string ticks = "<tickSize>0</tickSize><tickSize>1</tickSize><tickSize>3</tickSize><tickSize>64</tickSize>";
    std::string lsl = "2";
    std::string tuning = "<tuning><DLL>zt_tuning_spi.dll</DLL><bufferSize>96</bufferSize><initString>spi=1</initString></tuning>";

    std::string Xml() const
    {
        // The QMX code "1fz" is deliberately untidy: it is read as hexadecimal up to the first
        // character that is no hex digit, giving 0x1F. The sample rates are not in ascending
        // order, which shows that file order is kept.
        return "<?xml version=\"1.0\"?>\n<platform>" + name + "<version>1.0</version><processor>" + model +
               "<clockSpeed>266.5</clockSpeed></processor><sampleRates><sampleRate>48000</sampleRate>"
               "<sampleRate>44100</sampleRate></sampleRates><tickSizes>" + ticks +
               "</tickSizes><QMXSupportCode>1fz</QMXSupportCode><layoutSupportLibraryVersion>" + lsl +
               "</layoutSupportLibraryVersion>" + tuning +
               "<IOPinNames><inputPinNames><pin>In L</pin><pin>In R</pin></inputPinNames>"
               "<outputPinNames><pin>Out</pin></outputPinNames></IOPinNames></platform>\n";
    }
};

class SystemMgrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CXMLData::mSetDesignerFolder(SourceDir() + "/designer/Designer/");
        svc.frame.activeModel = StandInModel();
    }

    // The currently bound platform, to compare before and after a refused read.
    static std::string Snapshot(CSystemMgr& s)
    {
        // Joining the values into one string lets a single comparison notice a change in any of
        // them. A value that is not joined here, such as the tuning init string, is not covered.
        std::string out = s.mGetPlatformName() + "|" + s.mGetProcessorModel() + "|" + zt::FormatDouble(s.mGetClockSpeed()) + "|";
        for (int r : s.mGetSampleRates())
            out += std::to_string(r) + ",";
        for (int t : s.mGetTickSizes())
            out += std::to_string(t) + ",";
        return out + "|" + s.mGetTuningDLLName() + "|" + std::to_string(s.mGetTuningBufferSize()) + "|" +
               std::to_string(s.mGetInputPinCount()) + std::to_string(s.mGetOutputPinCount());
    }

    TempFolder tmp;
    // Must stay below tmp, because its path is made from that folder. Being destroyed earlier, it
    // is also gone before the folder is.
    zt::profile::ScopedIniPath ini{tmp.File("Zenthra.ini")};
    ScopedServices svc;
    RecordingModelLink link;
    CSystemMgr sys;
};

TEST_F(SystemMgrTest, ReadsAGoodPlatform)
{
    std::string path = tmp.Write("p.xml", PlatformText().Xml());
    ASSERT_EQ(sys.mParsePlatformFile(path), 0) << svc.output.Text();
    EXPECT_EQ(sys.mGetPlatformName(), "Test Board");
    EXPECT_EQ(sys.mGetProcessorModel(), "GW-21402");
    EXPECT_TRUE(sys.mIsFixedPointProcessor());
    EXPECT_EQ(sys.mGetClockSpeed(), 266.5);
    EXPECT_EQ(sys.mGetSampleRates(), (std::vector<int>{48000, 44100}));
    EXPECT_EQ(sys.mGetTickSizes(), (std::vector<int>{2, 2, 2, 64}));
    EXPECT_EQ(sys.mGetQmxSupportCode(), 0x1F);
    EXPECT_EQ(sys.mGetLayoutSupportLibraryVersion(), 2);
    EXPECT_EQ(sys.mGetTuningDLLName(), "zt_tuning_spi.dll");
    EXPECT_EQ(sys.mGetTuningBufferSize(), 96);
    EXPECT_EQ(sys.mGetTuningInitString(), "spi=1");
    EXPECT_EQ(sys.mGetInputPinNames(), (std::vector<std::string>{"In L", "In R"}));
    EXPECT_EQ(sys.mGetOutputPinCount(), 1);
    EXPECT_EQ(sys.mGetFrameworkFlags(), 0);
    // Whatever the platform, the framework offers the generator no further capability.
    EXPECT_FALSE(sys.mHasHostProcessor());
    EXPECT_EQ(sys.mGetCodeGenCapability1() | sys.mGetCodeGenCapability2() | sys.mGetCodeGenCapability3(), 0);
    // The text is filled beforehand to show that the call empties it even though it returns false.
    std::string text = "left over";
    EXPECT_FALSE(CSystemMgr::mGetExtraText(text));
    EXPECT_EQ(text, "");
    CSystemMgr::mIgnore(5);
}

// Each case is read twice, as a normal call and as an automation call. The result must be the same
// both times; what differs is that the error code is recorded for automation only.
TEST_F(SystemMgrTest, PlatformReadTable)
{
    struct Case {
        const char* name;
        std::optional<PlatformText> text;   // none: the file does not exist
        int result;
        HRESULT automationError;
        // A file refused for its library version still reports its name, since the name is known
        // by then. Earlier failures report an empty one, even though a good file was read just
        // before.
        const char* lastName;
    };
    PlatformText noModel;
    // Removes the whole model element, not only its text, so the processor has a clock speed but
    // no model.
    noModel.model = "";
    PlatformText lsl3;
    // A version that is a number but not supported is returned as the result itself, so 3 gives 3
    // and -4 gives -4. Text without digits, as in "two", has no number to return and gives -1.
    lsl3.lsl = "3";
    PlatformText lslText;
    lslText.lsl = "two";
    PlatformText lslNegative;
    lslNegative.lsl = "-4";
    PlatformText badDll;
    // A tuning library named with a folder path makes the whole read fail, not just the tuning
    // part.
    badDll.tuning = "<tuning><DLL>../evil.dll</DLL></tuning>";
    PlatformText emptyName;
    emptyName.name = "<ztPlatformName></ztPlatformName>";
    const Case cases[] = {
        {"missing file", std::nullopt, -1, ZT_E_PLATFORM_PARSE, ""},
        {"no processor model", noModel, -1, ZT_E_PLATFORM_PARSE, ""},
        {"library path", badDll, -1, ZT_E_PLATFORM_PARSE, ""},
        {"version 3", lsl3, 3, ZT_E_PLATFORM_LSL_HIGH, "Test Board"},
        {"version without digits", lslText, -1, ZT_E_PLATFORM_LSL_INVALID, "Test Board"},
        {"negative version", lslNegative, -4, ZT_E_PLATFORM_LSL_INVALID, "Test Board"},
        {"empty name", emptyName, 0, S_OK, ""},
    };
    const std::string good = tmp.Write("good.xml", PlatformText().Xml());
    for (const Case& c : cases) {
        for (bool automation : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (automation ? " (automation)" : ""));
            ScopedServices local;
            CSystemMgr s;
            ASSERT_EQ(s.mParsePlatformFile(good), 0);
            s.mGetTickSizes().push_back(512);   // tell a refused read from a fresh one
            const std::string before = Snapshot(s);
            std::string path = tmp.File("case.xml");
            // The same file name serves all rounds, so a file from the previous round has to go
            // before a case that expects none. Removing a file that does not exist is no error.
            std::filesystem::remove(path);
            if (c.text)
                tmp.Write("case.xml", c.text->Xml());
            g_bAutomationCall = automation;
            g_hrAutomationError = S_OK;
            EXPECT_EQ(s.mParsePlatformFile(path), c.result);
            EXPECT_EQ(g_hrAutomationError, automation ? c.automationError : S_OK);
            EXPECT_EQ(s.mGetLastParsedPlatformName(), c.lastName);
            if (c.result != 0)
                EXPECT_EQ(Snapshot(s), before);   // the bound platform is untouched
            else
                EXPECT_EQ(s.mGetPlatformName(), "Test Board");   // an empty name keeps the previous one
            EXPECT_TRUE(local.boxes.shown.empty());
            // Both are globals and would leak into the next round. The ASSERT in this loop comes
            // before they are set, so a failure there cannot skip the reset.
            g_bAutomationCall = false;
            g_hrAutomationError = S_OK;
        }
    }
}

TEST_F(SystemMgrTest, ShippedPlatformsRead)
{
    for (const char* p : {"GreywingEval/GreywingEval.xml", "KoralEval/KoralEval.xml"}) {
        SCOPED_TRACE(p);
        CSystemMgr s;
        // Reads the real platform files from the source tree, so a change to either file or to the
        // parser that breaks reading them shows up here.
        EXPECT_EQ(s.mParsePlatformFile(SourceDir() + "/designer/Designer/Platforms/" + p), 0) << svc.output.Text();
        EXPECT_FALSE(s.mGetSampleRates().empty());
    }
}

TEST_F(SystemMgrTest, SelectPlatformFromTheSession)
{
    std::string path = tmp.Write("p.xml", PlatformText().Xml());
    // The session's name is deliberately out of date. After a successful selection it is replaced
    // by the name found in the platform file, while the file stays the same.
    SetCurrentSession("Old Name", path);
    EXPECT_TRUE(sys.mSelectPlatform());
    EXPECT_TRUE(svc.boxes.shown.empty());
    EXPECT_EQ(sys.mGetPlatformFile(), path);
    std::string name, file;
    ASSERT_TRUE(GetCurrentSession(name, file));
    EXPECT_EQ(name, "Test Board");
    EXPECT_EQ(std::filesystem::path(file), std::filesystem::path(path));
}

TEST_F(SystemMgrTest, SelectPlatformAsksAgainAfterAFailureAndCancelEndsIt)
{
    std::string gone = tmp.File("gone.xml");
    std::string good = tmp.Write("p.xml", PlatformText().Xml());
    PlatformText v3;
    v3.lsl = "3";
    std::string high = tmp.Write("high.xml", v3.Xml());
    SetCurrentSession("Board", gone);
    // The answers are used in order. The session's file is missing, which gives the first box;
    // high.xml has version 3, which gives the second; good.xml ends the selection. Two failures
    // therefore mean exactly two boxes.
    svc.frame.openFileAnswers = {high, good};
    EXPECT_TRUE(sys.mSelectPlatform());
    ASSERT_EQ(svc.boxes.shown.size(), 2u);
    EXPECT_EQ(svc.boxes.shown[0].text, "Error: Could not parse the platform file " + gone + ".");
    EXPECT_EQ(svc.boxes.shown[1].text, "The platform Test Board has an unsupported LayoutSupportLibrary version");
    EXPECT_EQ(sys.mGetPlatformFile(), good);

    // A failed file, then Cancel: the selection ends instead of asking for ever.
    ScopedServices local;
    CSystemMgr s;
    SetCurrentSession("Board", gone);
    EXPECT_FALSE(s.mSelectPlatform());
    EXPECT_EQ(local.boxes.shown.size(), 1u);
    // No answers are queued on these new services, so the dialog counts as cancelled. One dialog
    // and one box show that the loop stopped. The log entry is compared whole, including its
    // trailing space.
    EXPECT_EQ(std::count(local.frame.log.begin(), local.frame.log.end(), "RunOpenFileDialog "), 1);
}

TEST_F(SystemMgrTest, SelectPlatformInAnAutomationCallGivesUpAfterOneFailure)
{
    SetCurrentSession("Board", tmp.File("gone.xml"));
    // With this set nobody can answer a box or a dialog, so the failure goes to the error code and
    // the output text, and there is no second try.
    g_bAutomationCall = true;
    EXPECT_FALSE(sys.mSelectPlatform());
    EXPECT_EQ(g_hrAutomationError, ZT_E_PLATFORM_PARSE);
    EXPECT_TRUE(svc.boxes.shown.empty());
    EXPECT_TRUE(svc.frame.log.empty());   // no file dialog
    EXPECT_NE(svc.output.Text().find("Error: Could not parse the platform file"), std::string::npos);
    g_bAutomationCall = false;
}

TEST_F(SystemMgrTest, InstallPathMacroAndRelativePaths)
{
    // The two folders serve different calls: the install folder replaces the macro, and the system
    // folder is the base for relative paths.
    sys.mSetInstallFolder("/opt/Zenthra");
    sys.mSetSystemFolder(tmp.path);
    struct Case {
        const char* in;
        bool expanded;
        std::string out;
    } macros[] = {
        {"$(ZTInstallPath)/Modules", true, "/opt/Zenthra/Modules"},
        {"$(ztinstallpath)/My Modules", true, "/opt/Zenthra/My Modules"},
        {"/home/User/Modules", false, "/home/User/Modules"},   // never lower-cased
    };
    for (const Case& c : macros) {
        std::string p = c.in;
        EXPECT_EQ(sys.mExpandInstallPathMacro(p), c.expanded) << c.in;
        EXPECT_EQ(p, c.out);
    }
    // The result is normalised as text: "./" goes and "Mods/.." cancels out, leaving Lib below the
    // system folder. Neither Mods nor Lib exists there, so the folders need not be present.
    std::string rel = "./Mods/../Lib";
    EXPECT_TRUE(sys.mResolveRelativePath(rel));
    EXPECT_EQ(std::filesystem::path(rel), std::filesystem::path(tmp.path) / "Lib");
    std::string abs = "/Abs/Path";
    EXPECT_FALSE(sys.mResolveRelativePath(abs));
    EXPECT_EQ(abs, "/Abs/Path");
    EXPECT_EQ(sys.mGetDesignerFolder(), "/opt/Zenthra/Designer/");
}

TEST_F(SystemMgrTest, OutputFolders)
{
    // An empty file will do because it is not parsed; its location alone decides where ZTGenerated
    // goes. The presets folder also needs a system folder and name, so the first call does not
    // create it.
    sys.mSetPlatformFile(tmp.Write("p.xml", ""));
    sys.mCreateOutputFolders(zt::SaveAlone);
    EXPECT_TRUE(std::filesystem::is_directory(tmp.File("ZTGenerated")));
    EXPECT_FALSE(std::filesystem::exists(tmp.File("Sys.presets")));
    sys.mSetSystemFolder(tmp.path);
    sys.mSetSystemName("Sys");
    sys.mCreateOutputFolders(zt::SaveAlone);   // the generated folder exists already: no harm
    EXPECT_TRUE(std::filesystem::is_directory(tmp.File("Sys.presets")));
}

TEST_F(SystemMgrTest, TitleAndTexts)
{
    std::string path = tmp.Write("p.xml", PlatformText().Xml());
    ASSERT_EQ(sys.mParsePlatformFile(path), 0);
    sys.mUpdateTitle();
    EXPECT_EQ(svc.frame.mainTitle, "Zenthra Designer - [Platform: Test Board]");
    sys.mSetSystemName("Mixer");
    sys.mUpdateTitle();
    EXPECT_EQ(svc.frame.mainTitle, "Zenthra Designer - [Platform: Test Board] - [System: Mixer.zts]");

    // The known codes have a gap at -98, which is listed to show that it falls to "Unknown error"
    // just like a code outside the range, such as 7.
    const std::pair<int, const char*> texts[] = {{0, "No errors"}, {-100, "Can not write header file"},
                                                 {-99, "Can not write config file"}, {-97, "Invalid IO layout"},
                                                 {-96, "Invalid layout"}, {-95, "Invalid audio input mode"},
                                                 {-98, "Unknown error"}, {7, "Unknown error"}};
    for (auto [code, text] : texts) {
        std::string out;
        CSystemMgr::mGetCodeGenResultText(code, out);
        EXPECT_EQ(out, text) << code;
    }
}

TEST_F(SystemMgrTest, ProcessorFamiliesAndTickHalvings)
{
    // The family is told from the model text. GW counts at the start or after a dash, a suffix as
    // in 5530A does no harm, and the shorter TWSP-553 belongs to none of the families.
    struct Case {
        const char* model;
        bool fixed, is30x, is40x;
    } cases[] = {{"GW-21402", true, false, false}, {"TWSP-5530A", false, true, false},
                 {"TWSP-5540", false, false, true}, {"KR-GW", true, false, false}, {"TWSP-553", false, false, false}};
    for (const Case& c : cases) {
        sys.mGetProcessorModel() = c.model;
        EXPECT_EQ(sys.mIsFixedPointProcessor(), c.fixed) << c.model;
        EXPECT_EQ(sys.mIs30xProcessor(), c.is30x) << c.model;
        EXPECT_EQ(sys.mIs40xProcessor(), c.is40x) << c.model;
    }
    // The old entry shows that the list is cleared even when there are no tick sizes and the call
    // returns false.
    std::vector<int> out{99};
    EXPECT_FALSE(sys.mGetTickSizeHalvings(out));
    EXPECT_TRUE(out.empty());
    sys.mGetTickSizes() = {16, 64, 32};
    EXPECT_TRUE(sys.mGetTickSizeHalvings(out));
    // Halving starts from the largest size, wherever it stands in the list: 64, 32, 16 and so on
    // down to 2. In the next case, 6 would halve to the odd number 3, so it stays alone.
    EXPECT_EQ(out, (std::vector<int>{64, 32, 16, 8, 4, 2}));
    sys.mGetTickSizes() = {6};
    sys.mGetTickSizeHalvings(out);
    EXPECT_EQ(out, (std::vector<int>{6}));
}

TEST_F(SystemMgrTest, SettingsReachTheModelAndTheTuningBuffer)
{
    sys.mSetFFTSize(512);
    sys.mSetTicksPerHop(2);
    EXPECT_EQ(link.log, (std::vector<std::string>{"fft 512", "hop 2"}));
    sys.mSetTuningBufferSize(100);   // no buffer while no library is loaded
    // The host still holds -1, so the size of 100 was not passed on. Once a buffer exists, the
    // next call does reach the host with 200.
    EXPECT_EQ(svc.host.msgBufferWords, -1);
    int buffer = 0;
    // Just a non-null address to stand for a loaded library's buffer. It points to an int, so
    // nothing may read it as a CTBuffer.
    svc.host.msgBuffer = reinterpret_cast<CTBuffer*>(&buffer);
    sys.mSetTuningBufferSize(200);
    EXPECT_EQ(svc.host.msgBufferWords, 200);
    EXPECT_EQ(sys.mGetTuningBufferSize(), 200);
}

TEST_F(SystemMgrTest, SingleInstanceAndUninitialise)
{
    // The fixture's own manager exists at this point, so building a CSystemMgr directly does not
    // make it the shared instance; mCreateInstance does.
    ASSERT_EQ(CSystemMgr::mGetInstance(), nullptr);
    int window = 0, other = 0;
    CSystemMgr::mCreateInstance(&window);
    CSystemMgr* first = CSystemMgr::mGetInstance();
    ASSERT_NE(first, nullptr);
    // A second creation is ignored entirely: the instance stays the same and so does its window,
    // which is why two different windows are used.
    CSystemMgr::mCreateInstance(&other);
    EXPECT_EQ(CSystemMgr::mGetInstance(), first);
    EXPECT_EQ(first->mGetFrameWnd(), &window);
    EXPECT_EQ(first->mInitialize(), 0);
    EXPECT_TRUE(first->mIsInitialized());
    EXPECT_FALSE(first->mGetInstallFolder().empty());
    first->mSetTuningBufferSize(77);
    first->mGetModulePaths() = {"x"};
    // The object is handed over as a raw pointer and this test does not delete it. After
    // mUninitialize the list must be empty.
    first->mGetLayoutConfigs().push_back(new CLayoutConfigData);
    first->mSetConvertedFromOldFormat(true);
    first->mUninitialize();
    EXPECT_EQ(first->mGetTuningBufferSize(), 32);
    EXPECT_TRUE(first->mGetModulePaths().empty());
    EXPECT_TRUE(first->mGetLayoutConfigs().empty());
    EXPECT_FALSE(first->mIsConvertedFromOldFormat());
    EXPECT_EQ(first->mGetInstallFolder(), "");
    // Deleting the instance also clears the shared pointer, so a later test can create one again.
    // The main window global is reset by hand below.
    delete first;
    EXPECT_EQ(CSystemMgr::mGetInstance(), nullptr);
    g_pMainWindow = nullptr;
}

// Copying a system's files saves each one by the program's save rules: a read-only file at the
// destination stops the copy with the error box and keeps its contents.
TEST_F(SystemMgrTest, CopyProjectFilesSavesEachFile)
{
    std::filesystem::create_directories(tmp.File("from/Layout1.presets"));
    tmp.Write("from/Sys.zts", "system");
    tmp.Write("from/Layout1.presets/Quiet.txt", "preset");
    // The destination comes first and the source second. The "to" folder does not exist yet, so
    // the copy has to create it along with the presets folder inside.
    EXPECT_EQ(sys.mCopyProjectFiles(tmp.File("to"), tmp.File("from")), 0);
    EXPECT_EQ(ReadBytes(tmp.File("to/Layout1.presets/Quiet.txt")), ReadBytes(tmp.File("from/Layout1.presets/Quiet.txt")));
    EXPECT_EQ(ReadBytes(tmp.File("to/Sys.zts")), ReadBytes(tmp.File("from/Sys.zts")));

    // Different contents are written first, so that an overwrite would be visible. Setting the
    // permissions replaces the existing ones and leaves the owner read access only.
    tmp.Write("to/Sys.zts", "kept");
    std::filesystem::permissions(tmp.File("to/Sys.zts"), std::filesystem::perms::owner_read);
    EXPECT_EQ(sys.mCopyProjectFiles(tmp.File("to"), tmp.File("from")), -1);
    EXPECT_EQ(ReadBytes(tmp.File("to/Sys.zts")), (std::vector<std::uint8_t>{'k', 'e', 'p', 't'}));
    ASSERT_FALSE(svc.boxes.shown.empty());
    EXPECT_EQ(svc.boxes.shown.back().text.rfind("Error Copying files from:", 0), 0u);
}

TEST_F(SystemMgrTest, CommaListsAndStringRemoval)
{
    std::vector<std::string> out{"keep"};
    // Splitting appends to the list and does not clear it, so "keep" stays in front. The empty
    // part between the two commas is dropped, giving three new entries and not four.
    CSystemMgr::mSplitCommaList("a,b,,c", out);
    EXPECT_EQ(out, (std::vector<std::string>{"keep", "a", "b", "c"}));
    // The return value says whether a string was found and removed; without a match the list stays
    // as it is.
    EXPECT_TRUE(CSystemMgr::mRemoveString("b", out));
    EXPECT_FALSE(CSystemMgr::mRemoveString("B", out));
    EXPECT_EQ(out, (std::vector<std::string>{"keep", "a", "c"}));
}

}  // namespace
