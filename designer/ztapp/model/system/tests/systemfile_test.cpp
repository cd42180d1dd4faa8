// The system file: the golden current file both ways, every version the reader tells apart, the old
// body with its configuration blocks, and damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "systemtestutil.h"

namespace {

// Fixture for tests that feed hand-built bytes to a manager and look at what it holds afterwards.
// An active layout model is in place by default because a file with the old body is refused
// without one.
class SystemFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        svc.frame.activeModel = StandInModel();
        // The flag is a global that a load can set, so it is cleared before and after each test.
        // Otherwise a version 10 file in one test would show up as an old file in the next.
        g_bOldFileVersion = false;
    }
    void TearDown() override { g_bOldFileVersion = false; }

    HRESULT Load(std::vector<std::uint8_t> bytes)
    {
        // The archive's mode decides the direction: the same Serialize call reads with
        // CArchive::load and writes with CArchive::store.
        CArchive ar(CArchive::load, std::move(bytes));
        return sys.Serialize(&ar);
    }

    // Declaration order matters here. The services and the recording link exist before the manager
    // is built, and they outlive it because members are destroyed in reverse order.
    ScopedServices svc;
    RecordingModelLink link;
    CSystemMgr sys;
};

// Numbers are little-endian, so D0 07 00 00 is 0x07D0 = 2000, and strings carry a length byte
// first, 0x0B for the 11 letters of the tag. Tag and version take 12 + 4 = 16 bytes, the offset on
// which the cut tests below rely.
const std::vector<std::uint8_t> kGolden = {
    0x0B, 'C', 'P', 'r', 'o', 'j', 'e', 'c', 't', 'M', 'g', 'r',   // tag
    0xD0, 0x07, 0x00, 0x00,                                         // version 2000
    0x00, 0x00,                                                     // no module folders
    0x00,                                                           // tuning init string
    0x20, 0x00, 0x00, 0x00,                                         // tuning buffer 32 words
    0x00, 0x00, 0x00, 0x00,                                         // largest message 0
    0x03, 'S', 'y', 's',                                            // layout name
    0x00,                                                           // compiler options
    0x40, 0x00, 0x00, 0x00,                                         // FFT size 64
    0x01, 0x00, 0x00, 0x00,                                         // ticks per hop 1
};

TEST_F(SystemFileTest, GoldenFileStoresAndLoads)
{
    ASSERT_EQ(kGolden.size(), 40u);
    sys.mSetSystemName("Sys");
    sys.mSetLayoutName("Sys");
    CArchive out(CArchive::store);
    EXPECT_EQ(sys.Serialize(&out), S_OK);
    EXPECT_EQ(out.Buffer(), kGolden);

    CSystemMgr other;
    other.mSetLayoutName("FromFileName");
    // The stale folder and options stand in for a system that was open before. The golden file has
    // neither, so the load must clear both and not just append or skip empty fields.
    other.mGetModulePaths() = {"stale"};
    other.mGetCompilerOptions() = "stale";
    CArchive in(CArchive::load, kGolden);
    EXPECT_EQ(other.Serialize(&in), S_OK);
    EXPECT_EQ(other.mGetLayoutName(), "FromFileName");   // field 7 of a 2000 file is not used
    EXPECT_TRUE(other.mGetModulePaths().empty());
    EXPECT_EQ(other.mGetCompilerOptions(), "");
    EXPECT_EQ(other.mGetTuningBufferSize(), 32);
    EXPECT_EQ(other.mGetFFTSize(), 64);
    EXPECT_FALSE(g_bOldFileVersion);
    EXPECT_FALSE(other.mIsConvertedFromOldFormat());
}

TEST_F(SystemFileTest, TextIsStoredAsRawUtf8)
{
    sys.mGetModulePaths() = {"/home/zoë/Módulos"};
    sys.mGetCompilerOptions() = "-DNAME=\"größe\"";
    CArchive out(CArchive::store);
    ASSERT_EQ(sys.Serialize(&out), S_OK);
    CSystemMgr back;
    CArchive in(CArchive::load, out.Buffer());
    ASSERT_EQ(back.Serialize(&in), S_OK);
    EXPECT_EQ(back.mGetModulePaths(), sys.mGetModulePaths());
    EXPECT_EQ(back.mGetCompilerOptions(), sys.mGetCompilerOptions());
    // "ö" is two bytes in the file: the length prefix counts bytes.
    std::string s = "/home/zoë/Módulos";
    // Byte 18 follows the tag (12), the version (4) and the folder count (2), so it is the first
    // folder's length. The folder has 17 characters, but ë and ó take two bytes each, which makes
    // 19.
    EXPECT_EQ(out.Buffer()[18], s.size());
}

TEST_F(SystemFileTest, BackslashesInStoredFoldersSeparateFolders)
{
    CurrentFileFixture f;
    // The separators change on reading, while the install path macro stays unexpanded and the
    // relative folder stays relative.
    f.folders = {"$(ZTInstallPath)\\Modules\\Koral", "..\\Shared"};
    ASSERT_EQ(Load(CurrentFileBytes(f)), S_OK);
    EXPECT_EQ(sys.mGetModulePaths(), (std::vector<std::string>{"$(ZTInstallPath)/Modules/Koral", "../Shared"}));
}

// One row of the version table. The bytes come from a function so that they are built when the row
// runs, and check receives the log of model calls along with the loaded manager.
struct VersionCase {
    const char* name;
    std::function<std::vector<std::uint8_t>()> bytes;
    HRESULT result;
    bool oldFlag;
    const char* warning;   // start of the box text, "" for none
    std::function<void(CSystemMgr&, const std::vector<std::string>& modelLog)> check;
};

std::vector<std::uint8_t> Current(std::int32_t version)
{
    CurrentFileFixture f;
    f.version = version;
    return CurrentFileBytes(f);
}

// A configuration block carries a version of its own. For a version 10 file the first block is set
// to 10 as well, while for later versions it keeps the fixture's default.
std::vector<std::uint8_t> Old(std::int32_t version)
{
    OldFileFixture f;
    f.version = version;
    if (version == 10)
        f.blocks[0].version = 10;
    return OldFileBytes(f);
}

// Expectations shared by the old-body rows 10, 12, 14 and 15. What differs between them, the clock
// speed and the system's own tick size, is left to the row that calls this.
void ExpectOldBody(CSystemMgr& s, const std::vector<std::string>& log)
{
    EXPECT_EQ(s.mGetSystemName(), "OldSys");
    EXPECT_EQ(s.mGetLayoutName(), "OldLayout");
    EXPECT_EQ(s.mGetSampleRates(), (std::vector<int>{44100, 48000}));
    EXPECT_EQ(s.mGetTuningBufferSize(), 48);
    EXPECT_EQ(s.mGetMaxTuningMessageSize(), 40);
    EXPECT_EQ(s.mGetFwMaxMessageSize(), 24);
    EXPECT_EQ(s.mGetProcessorModel(), "GW-2100");
    EXPECT_EQ(s.mGetTuningDLLName(), "zt_tuning_spi.dll");
    EXPECT_EQ(s.mGetQmxSupportCode(), 0x1F);
    EXPECT_EQ(s.mGetInputPinNames(), (std::vector<std::string>{"L", "R"}));
    EXPECT_EQ(s.mGetOutputPinNames(), (std::vector<std::string>{"Out"}));
    EXPECT_TRUE(s.mGetModulePaths().empty());
    // The table sets the options to "keep" before loading, so an empty string here shows that an
    // old body resets them.
    EXPECT_EQ(s.mGetCompilerOptions(), "");
    EXPECT_TRUE(s.mIsConvertedFromOldFormat());
    // Guards the two indexed reads below. A failed ASSERT leaves only this helper, and the calling
    // row goes on with its own checks.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "tick 64");        // the block's tick size
    EXPECT_EQ(log[1], "rate 48000");     // the rate the block selects, cut to an integer
}

// The rows sit around the points where reading changes: 9 is refused, 10 to 15 have the old body,
// 16 and later the current layout, and 2001 is refused as too new. The old-file flag is a separate
// matter: it is still set for 1799 but not for 1850.
TEST_F(SystemFileTest, VersionTable)
{
    const char* older = "Warning: The project file is either corrupted";
    const char* newer = "Warning: The project file was created with a newer version";
    std::vector<VersionCase> cases = {
        {"9", [] { return Current(9); }, ZT_E_SYSTEM_VERSION, false, older,
         [](CSystemMgr& s, auto&) { EXPECT_EQ(s.mGetCompilerOptions(), "keep"); }},
        {"10", [] { return Old(10); }, S_OK, true, "",
         [](CSystemMgr& s, auto& log) {
             ExpectOldBody(s, log);
             EXPECT_EQ(s.mGetClockSpeed(), 200.0);   // no clock before 12
             EXPECT_EQ(log.size(), 2u);              // and no tick size of its own
         }},
        {"12", [] { return Old(12); }, S_OK, true, "",
         [](CSystemMgr& s, auto& log) {
             ExpectOldBody(s, log);
             EXPECT_EQ(s.mGetClockSpeed(), 266.0);   // an integer in 12 and 13
             // The log keeps call order. The block's tick size of 64 is applied first and the
             // system's own 32 after it, so 32 is what the model ends up with.
             EXPECT_EQ(log.back(), "tick 32");
         }},
        {"14", [] { return Old(14); }, S_OK, true, "",
         [](CSystemMgr& s, auto& log) {
             ExpectOldBody(s, log);
             EXPECT_EQ(s.mGetClockSpeed(), 266.5);
         }},
        {"15", [] { return Old(15); }, S_OK, true, "",
         [](CSystemMgr& s, auto& log) {
             ExpectOldBody(s, log);
             EXPECT_EQ(s.mGetClockSpeed(), 266.5);
         }},
        {"16", [] { return Current(16); }, S_OK, true, "",
         [](CSystemMgr& s, auto&) {
             EXPECT_EQ(s.mGetLayoutName(), "FileLayout");
             EXPECT_EQ(s.mGetCompilerOptions(), "");
             EXPECT_EQ(s.mGetModulePaths(), (std::vector<std::string>{"$(ZTInstallPath)/Modules"}));
             EXPECT_EQ(s.mGetTuningInitString(), "init");
             EXPECT_EQ(s.mGetTuningBufferSize(), 64);
             EXPECT_EQ(s.mGetMaxTuningMessageSize(), 50);
             EXPECT_EQ(s.mGetFFTSize(), 1024);       // kept from before the load
             EXPECT_FALSE(s.mIsConvertedFromOldFormat());
         }},
        {"1799", [] { return Current(1799); }, S_OK, true, "",
         [](CSystemMgr& s, auto&) { EXPECT_EQ(s.mGetLayoutName(), "FileLayout"); }},
        {"1850", [] { return Current(1850); }, S_OK, false, "",
         [](CSystemMgr& s, auto&) {
             EXPECT_EQ(s.mGetCompilerOptions(), "");
             EXPECT_EQ(s.mGetLayoutName(), "FileLayout");
         }},
        {"1900", [] { return Current(1900); }, S_OK, false, "",
         [](CSystemMgr& s, auto&) {
             EXPECT_EQ(s.mGetCompilerOptions(), "-O3");
             // Version 1900 already brings compiler options but no FFT fields, so 1024 and 3 are
             // the values set before the load. The 2000 row reads 256 and 4 from the file instead.
             EXPECT_EQ(s.mGetFFTSize(), 1024);
             EXPECT_EQ(s.mGetTicksPerHop(), 3);
         }},
        {"2000", [] { return Current(2000); }, S_OK, false, "",
         [](CSystemMgr& s, auto&) {
             EXPECT_EQ(s.mGetLayoutName(), "Before");
             EXPECT_EQ(s.mGetCompilerOptions(), "-O3");
             EXPECT_EQ(s.mGetFFTSize(), 256);
             EXPECT_EQ(s.mGetTicksPerHop(), 4);
         }},
        {"2001", [] { return Current(2001); }, ZT_E_SYSTEM_VERSION, false, newer,
         [](CSystemMgr& s, auto&) { EXPECT_EQ(s.mGetLayoutName(), "Before"); }},
        {"bad tag",
         [] {
             // The tag differs in its last letter but not in length, so the refusal must come from
             // comparing the text. It gives the same code and box as a version that is too old.
             CurrentFileFixture f;
             f.tag = "CProjectMgX";
             return CurrentFileBytes(f);
         },
         ZT_E_SYSTEM_VERSION, false, older, [](CSystemMgr& s, auto&) { EXPECT_EQ(s.mGetTuningBufferSize(), 32); }},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Services, link and manager are new for each row, so the boxes and log entries counted
        // below belong to this row alone.
        ScopedServices local;
        local.frame.activeModel = StandInModel();
        RecordingModelLink localLink;
        g_bOldFileVersion = false;
        CSystemMgr s;
        s.mSetLayoutName("Before");
        s.mGetCompilerOptions() = "keep";
        s.mSetFFTSize(1024);
        s.mSetTicksPerHop(3);
        // The FFT and hop setters above write to the log themselves. Without this clear, log[0]
        // would be "fft 1024" and not the first call made by the load.
        localLink.log.clear();
        CArchive ar(CArchive::load, c.bytes());
        EXPECT_EQ(s.Serialize(&ar), c.result);
        EXPECT_EQ(g_bOldFileVersion, c.oldFlag);
        if (*c.warning) {
            ASSERT_EQ(local.boxes.shown.size(), 1u);
            // Searching backwards from position 0 can match only at the start, so a result of 0
            // means the text begins with the expected warning.
            EXPECT_EQ(local.boxes.shown[0].text.rfind(c.warning, 0), 0u) << local.boxes.shown[0].text;
        } else {
            EXPECT_TRUE(local.boxes.shown.empty());
        }
        c.check(s, localLink.log);
    }
}

TEST_F(SystemFileTest, FileCutShortAfterTheVersionFailsWithoutAWarningOfItsOwn)
{
    std::vector<std::uint8_t> bytes = Current(2000);
    // Sixteen bytes hold exactly the tag and the version. The version is accepted, then the body
    // is missing, which gives E_FAIL and not the version error.
    bytes.resize(16);
    EXPECT_EQ(Load(bytes), E_FAIL);
    EXPECT_TRUE(svc.boxes.shown.empty());
}

TEST_F(SystemFileTest, EveryCutOfACurrentFileFailsAndChangesNothing)
{
    const std::vector<std::uint8_t> full = Current(2000);
    for (size_t n = 0; n < full.size(); ++n) {
        CSystemMgr s;
        s.mSetLayoutName("Before");
        std::vector<std::uint8_t> cut(full.begin(), full.begin() + static_cast<long>(n));
        CArchive ar(CArchive::load, cut);
        HRESULT hr = s.Serialize(&ar);
        // Below 16 bytes the tag or version is incomplete and counts as an unknown version. From
        // 16 on the version is known and the body is short. The values checked next are those of a
        // new manager, so nothing read before the cut may be kept.
        EXPECT_EQ(hr, n < 16 ? ZT_E_SYSTEM_VERSION : E_FAIL) << n;
        EXPECT_TRUE(s.mGetModulePaths().empty()) << n;
        EXPECT_EQ(s.mGetTuningBufferSize(), 32) << n;
        EXPECT_EQ(s.mGetCompilerOptions(), "") << n;
        EXPECT_EQ(s.mGetFFTSize(), 64) << n;
    }
}

TEST_F(SystemFileTest, EveryCutOfAnOldFileFailsAndKeepsThePlatform)
{
    OldFileFixture f;
    // Two decoders make the block longer and put some cuts between or inside repeated entries.
    f.blocks[0].decoders = {DecoderFixture{}, DecoderFixture{}};
    const std::vector<std::uint8_t> full = OldFileBytes(f);
    {
        // The whole file has to load first. If it were malformed, the cuts would fail for that
        // reason and the loop would prove nothing.
        CSystemMgr s;
        CArchive ar(CArchive::load, full);
        ASSERT_EQ(s.Serialize(&ar), S_OK);
    }
    for (size_t n = 16; n < full.size(); ++n) {
        CSystemMgr s;
        s.mGetSampleRates() = {32000};
        s.mGetProcessorModel() = "KR-100";
        s.mSetLayoutName("Before");
        // The link is shared by all rounds, so its values are set again each time. A block that
        // was applied before the cut was noticed would leave other numbers here.
        link.tickSize = 16;   // the layout model's values, which a configuration block overwrites
        link.rate = 22050;
        std::vector<std::uint8_t> cut(full.begin(), full.begin() + static_cast<long>(n));
        CArchive ar(CArchive::load, cut);
        EXPECT_TRUE(FAILED(s.Serialize(&ar))) << n;
        EXPECT_EQ(link.tickSize, 16) << n;
        EXPECT_EQ(link.rate, 22050.0f) << n;
        EXPECT_EQ(s.mGetSampleRates(), (std::vector<int>{32000})) << n;
        EXPECT_EQ(s.mGetProcessorModel(), "KR-100") << n;
        EXPECT_EQ(s.mGetLayoutName(), "Before") << n;
        EXPECT_FALSE(s.mIsConvertedFromOldFormat()) << n;
    }
}

TEST_F(SystemFileTest, OldBodyWithoutALayoutModelIsRefused)
{
    svc.frame.activeModel = nullptr;
    // The same version 15 bytes load with S_OK in the version table, so the missing model is what
    // causes the refusal.
    EXPECT_EQ(Load(Old(15)), E_FAIL);
    EXPECT_FALSE(sys.mIsConvertedFromOldFormat());
    EXPECT_EQ(sys.mGetProcessorModel(), "");
}

}  // namespace
