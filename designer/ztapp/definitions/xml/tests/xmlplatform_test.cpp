/*
 * Feeds small platform documents to CXMLPlatform and checks what its getters hand back. A case
 * assembles the text from named parts, and the fixture writes it to a temporary file, loads,
 * validates and parses it, then keeps the reader for the checks. The loader takes its schema from
 * the designer folder, a process-wide setting, so the fixture points it at the source tree first
 * and clears it afterwards. Further cases cover absent and malformed elements, hexadecimal support
 * codes, the limits on the tuning settings and two platform files from the source tree.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/services/fakes/fakes.h"
#include "ztapp/definitions/xml/xmlplatform.h"

namespace fs = std::filesystem;

namespace {

// ZT_SOURCE_DIR must be set in the environment before the tests run, since the result of getenv
// goes straight into a path.
fs::path Designer() { return fs::path(std::getenv("ZT_SOURCE_DIR")) / "designer/Designer"; }

// A platform file built from named parts, so a case can drop or replace one of them.
struct PlatformText {
    std::map<std::string, std::string> parts = {
        {"ztPlatformName", "<ztPlatformName>Test Board</ztPlatformName>"},
        {"version", "<version>1.0</version>"},
        {"model", "<model>KR-31002</model>"},
        {"clockSpeed", "<clockSpeed>400.5</clockSpeed>"},
        {"sampleRates", "<sampleRates><sampleRate>48000</sampleRate><sampleRate>44100</sampleRate></sampleRates>"},
        {"tickSizes", "<tickSizes><tickSize>1</tickSize><tickSize>3</tickSize><tickSize>64</tickSize></tickSizes>"},
        {"QMXSupportCode", "<QMXSupportCode>0x1f</QMXSupportCode>"},
        {"layoutSupportLibraryVersion", "<layoutSupportLibraryVersion>2</layoutSupportLibraryVersion>"},
        {"tuning", "<tuning><DLL>zt_tuning_spi.dll</DLL><bufferSize>64</bufferSize><initString>spi=1</initString></tuning>"},
        {"IOPinNames", "<IOPinNames><inputPinNames><pin>L</pin><pin>R</pin></inputPinNames>"
                       "<outputPinNames><pin>Out</pin></outputPinNames></IOPinNames>"},
    };
    // An erased part contributes an empty string, so its element vanishes while the others keep
    // the order written here, not the sorted order of the map. The processor element itself stays
    // even when both model and clockSpeed are gone.
    std::string Text() const
    {
        auto get = [&](const char* k) { return parts.count(k) ? parts.at(k) : std::string(); };
        return "<root><platform>" + get("ztPlatformName") + get("version") + "<processor>" + get("model") +
               get("clockSpeed") + "</processor>" + get("sampleRates") + get("tickSizes") + get("QMXSupportCode") +
               get("layoutSupportLibraryVersion") + get("tuning") + get("IOPinNames") + "</platform></root>";
    }
};

class PlatformTest : public ::testing::Test {
protected:
    void SetUp() override { CXMLData::mSetDesignerFolder(Designer().string()); }
    void TearDown() override
    {
        // An empty folder ends the override, so later tests in the same process go back to the
        // folder beside the executable.
        CXMLData::mSetDesignerFolder("");
        fs::remove(m_file);
    }
    // Loads, validates and parses text; the reader is kept for its getters.
    bool Parse(const std::string& text)
    {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the reader opens it.
        std::ofstream(m_file) << text;
        // A new reader for each call keeps values of an earlier parse out of the cases that parse
        // several times.
        m_reader = std::make_unique<CXMLPlatform>();
        return m_reader->mLoadAndValidate(m_file.string()) && m_reader->mParse();
    }
    ScopedServices m_services;
    // The process id keeps test processes that run side by side from overwriting each other's
    // file. Cases within one process reuse the name.
    fs::path m_file = fs::temp_directory_path() / ("zt_platform_" + std::to_string(::getpid()) + ".xml");
    std::unique_ptr<CXMLPlatform> m_reader;
};

}  // namespace

TEST_F(PlatformTest, ReadsEveryElement)
{
    ASSERT_TRUE(Parse(PlatformText().Text())) << m_services.output.Text();
    CXMLPlatform& p = *m_reader;
    std::string t;
    EXPECT_TRUE(p.mGetPlatformName(t));
    EXPECT_EQ(t, "Test Board");
    EXPECT_TRUE(p.mGetVersion(t));
    EXPECT_EQ(t, "1.0");
    EXPECT_TRUE(p.mGetProcessorModel(t));
    EXPECT_EQ(t, "KR-31002");
    double clock = 0;
    EXPECT_TRUE(p.mGetClockSpeed(clock));
    EXPECT_DOUBLE_EQ(clock, 400.5);
    std::vector<int> rates = {1}, ticks;
    EXPECT_TRUE(p.mGetSampleRates(rates));   // appended to what the caller holds
    EXPECT_EQ(rates, (std::vector<int>{1, 48000, 44100}));
    EXPECT_TRUE(p.mGetTickSizes(ticks));
    EXPECT_EQ(ticks, (std::vector<int>{1, 3, 64}));   // as written; the system rounds them
    int n = 0;
    EXPECT_TRUE(p.mGetSupportCode(n));
    // The code is hexadecimal: 0x1f is 1 * 16 + 15 = 31.
    EXPECT_EQ(n, 31);
    EXPECT_TRUE(p.mGetLayoutSupportLibraryVersion(t));
    EXPECT_EQ(t, "2");
    EXPECT_TRUE(p.mGetTuningDLL(t));
    EXPECT_EQ(t, "zt_tuning_spi.dll");
    EXPECT_TRUE(p.mGetTuningBufferSize(n));
    EXPECT_EQ(n, 64);
    EXPECT_TRUE(p.mGetTuningInitString(t));
    EXPECT_EQ(t, "spi=1");
    std::vector<std::string> ins, outs;
    EXPECT_TRUE(p.mGetInputPinNames(ins));
    EXPECT_TRUE(p.mGetOutputPinNames(outs));
    EXPECT_EQ(ins, (std::vector<std::string>{"L", "R"}));
    EXPECT_EQ(outs, (std::vector<std::string>{"Out"}));
    // A successful read leaves no line in the output window.
    EXPECT_TRUE(m_services.output.Lines().empty());
}

TEST_F(PlatformTest, EachRequiredElementMissingFailsTheRead)
{
    // Each round drops one part from a full set, so a failure points at the element printed with
    // it. Parse joins both stages, so the case does not tell whether the schema or mParse refused
    // the text.
    for (const char* part : {"ztPlatformName", "version", "model", "clockSpeed", "QMXSupportCode",
                             "layoutSupportLibraryVersion"}) {
        PlatformText pt;
        pt.parts.erase(part);
        EXPECT_FALSE(Parse(pt.Text())) << part;
    }
    // The optional ones take their defaults; empty lists are fine.
    PlatformText pt;
    for (const char* part : {"sampleRates", "tickSizes", "tuning", "IOPinNames"})
        pt.parts.erase(part);
    ASSERT_TRUE(Parse(pt.Text()));
    // The preset value shows whether a getter wrote to its argument. The DLL name and buffer size
    // have defaults even without a tuning element, while the init string has none and leaves the
    // argument alone.
    std::string t = "keep";
    int n = 0;
    EXPECT_TRUE(m_reader->mGetTuningDLL(t));
    EXPECT_EQ(t, "zt_tuning_hxl.dll");
    EXPECT_TRUE(m_reader->mGetTuningBufferSize(n));
    EXPECT_EQ(n, 128);
    t = "keep";
    EXPECT_FALSE(m_reader->mGetTuningInitString(t));
    EXPECT_EQ(t, "keep");
    std::vector<int> rates;
    std::vector<std::string> pins;
    EXPECT_FALSE(m_reader->mGetSampleRates(rates));
    EXPECT_FALSE(m_reader->mGetTickSizes(rates));
    EXPECT_FALSE(m_reader->mGetInputPinNames(pins));
    EXPECT_TRUE(rates.empty() && pins.empty());
}

TEST_F(PlatformTest, EmptyAndNonNumericValues)
{
    PlatformText pt;
    pt.parts["ztPlatformName"] = "<ztPlatformName/>";
    pt.parts["clockSpeed"] = "<clockSpeed>fast</clockSpeed>";
    pt.parts["QMXSupportCode"] = "<QMXSupportCode>zz</QMXSupportCode>";
    // Text that does not start with a number is still accepted by the parse and reads as 0.
    ASSERT_TRUE(Parse(pt.Text()));
    std::string name = "previous";
    EXPECT_FALSE(m_reader->mGetPlatformName(name));   // present but empty: the system keeps its name
    EXPECT_EQ(name, "previous");
    // Starting from -1 tells a zero that was written from an argument left untouched.
    double clock = -1;
    EXPECT_TRUE(m_reader->mGetClockSpeed(clock));
    EXPECT_EQ(clock, 0.0);
    int code = -1;
    EXPECT_TRUE(m_reader->mGetSupportCode(code));
    EXPECT_EQ(code, 0);
    // A negative clock speed passes the parse, but the getter refuses it and leaves the 7 in
    // place.
    pt.parts["clockSpeed"] = "<clockSpeed>-1</clockSpeed>";
    ASSERT_TRUE(Parse(pt.Text()));
    clock = 7;
    EXPECT_FALSE(m_reader->mGetClockSpeed(clock));
    EXPECT_EQ(clock, 7);
}

TEST(PlatformHex, SupportCodeTable)
{
    // The prefix is optional and case does not matter. Reading stops at the first character that
    // is no hex digit, so "1fz" gives 31 and "z1" gives 0. Eight f digits fill all 32 bits and
    // come out as -1.
    struct {
        const char* text;
        int value;
    } cases[] = {{"0x1f", 31}, {"1F", 31}, {"1fz", 31}, {"0X10", 16}, {"z1", 0}, {"", 0}, {"0x", 0},
                 {"ffffffff", -1}, {"7fffffff", 0x7fffffff}};
    for (const auto& c : cases)
        EXPECT_EQ(PlatformHexToInt(c.text), c.value) << c.text;
}

// The tuning library is loaded by this name from the program's own folder, and the buffer size
// allocates the message buffer: both are checked before the platform is accepted.
TEST_F(PlatformTest, TuningLibraryAndBufferSizeAreChecked)
{
    // The sizes probe both ends of the accepted range: 2 and 16383 pass, 1 and 16384 fail. A space
    // in the library name is allowed, a folder part is not.
    struct {
        const char* dll;
        const char* size;
        bool ok;
    } cases[] = {
        {"zt_tuning_hxl.dll", "2", true},       {"my lib.dll", "16383", true},
        {"../evil.dll", "128", false},          {"/usr/lib/evil.so", "128", false},
        {"sub\\evil.dll", "128", false},        {"..", "128", false},
        {"zt_tuning_hxl.dll", "1", false},      {"zt_tuning_hxl.dll", "16384", false},
        {"zt_tuning_hxl.dll", "-5", false},     {"zt_tuning_hxl.dll", "lots", false},
    };
    for (const auto& c : cases) {
        PlatformText pt;
        pt.parts["tuning"] = std::string("<tuning><DLL>") + c.dll + "</DLL><bufferSize>" + c.size + "</bufferSize></tuning>";
        // Emptied for each case, so the count below belongs to this case alone: one line for a
        // refusal, none for success.
        m_services.output.mClearMessages();
        EXPECT_EQ(Parse(pt.Text()), c.ok) << c.dll << " " << c.size;
        EXPECT_EQ(m_services.output.Lines().size(), c.ok ? 0u : 1u) << c.dll << " " << c.size;
    }
}

TEST_F(PlatformTest, ShippedPlatformsValidateAndRead)
{
    struct {
        const char* file;
        const char* model;
        bool fixedPoint;
    } cases[] = {{"KoralEval/KoralEval.xml", "KR-31002", false}, {"GreywingEval/GreywingEval.xml", "GW-21402", true}};
    for (const auto& c : cases) {
        CXMLPlatform p;
        ASSERT_TRUE(p.mLoadAndValidate((Designer() / "Platforms" / c.file).string())) << c.file;
        ASSERT_TRUE(p.mParse()) << c.file;
        std::string model, dll;
        EXPECT_TRUE(p.mGetProcessorModel(model));
        EXPECT_EQ(model, c.model);
        EXPECT_EQ(model.find("GW") != std::string::npos, c.fixedPoint);
        EXPECT_TRUE(p.mGetTuningDLL(dll));
        EXPECT_EQ(dll, "zt_tuning_hxl.dll");
        std::vector<int> rates, ticks;
        // Just the presence of the lists is checked, so rates, tick sizes and pin names can change
        // without touching this case.
        EXPECT_TRUE(p.mGetSampleRates(rates) && p.mGetTickSizes(ticks));
        std::vector<std::string> ins, outs;
        EXPECT_TRUE(p.mGetInputPinNames(ins) && p.mGetOutputPinNames(outs));
    }
}
