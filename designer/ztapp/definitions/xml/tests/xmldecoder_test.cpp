#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/services/fakes/fakes.h"
#include "ztapp/definitions/xml/xmldecoder.h"

namespace fs = std::filesystem;

namespace {

std::string DecoderText(const std::string& structElement = "publicStruct", const std::string& targets = "",
                        const std::string& iec = "<IECType>3</IECType>", const std::string& blocks = "")
{
    return "<root><decoder><label>AC Decoder</label><description>Decodes</description><name>acdec</name>"
           "<help>acdec.html</help><version>3.14</version><targets>" +
           (targets.empty() ? "<target><processor>KR-31002</processor><klbFile>a.klb</klbFile><klbFile>b.klb</klbFile>"
                              "<kobFile>a.kob</kobFile></target><target><processor>GW-21402</processor></target>"
                            : targets) +
           "</targets><sourceFiles><cFile>d.c</cFile><hFile>d.h</hFile><hPublic>acdec.h</hPublic></sourceFiles>" + iec +
           "<sampleRates><sampleRate>48000</sampleRate><sampleRate>32000</sampleRate></sampleRates><" + structElement +
           "><configurationInput><configVar><name>drc</name><int><min>0</min><max>3</max><default>1</default>"
           "<ctrlType>slider</ctrlType></int></configVar><configVar><name>gain</name><float><min>-1.5</min>"
           "<max>2.5</max><default>0.5</default></float></configVar><configVar><name>untyped</name></configVar>"
           "</configurationInput><statusOutput><sampleRate>44100</sampleRate><statusVar><name>frames</name>"
           "<intRead><min>0</min><max>100</max><rate>5</rate><ctrlType>meter</ctrlType></intRead></statusVar>"
           "</statusOutput><statusOutputNotify><statusVar><name>level</name><floatRead><min>0</min><max>1</max>"
           "</floatRead></statusVar></statusOutputNotify></" + structElement +
           "><outputBuffer><blockSize>256</blockSize><maxChannels>6</maxChannels></outputBuffer>"
           "<scratchBuffers>" + (blocks.empty() ? "<block><loc>onChip</loc><size>256</size></block>"
                                                  "<block><loc>block0</loc><size>16</size></block>" : blocks) +
           "</scratchBuffers><stateBuffers><block><loc>anywhere</loc><size>8</size></block></stateBuffers>"
           "</decoder></root>";
}

struct Decoder {
    explicit Decoder(const std::string& text)
    {
        fs::path p = fs::temp_directory_path() / ("zt_decoder_" + std::to_string(::getpid()) + ".xml");
        std::ofstream(p) << text;
        loaded = reader.mLoad(p.string());
        parsed = loaded && reader.mParse();
        fs::remove(p);
    }
    CXMLDecoder reader;
    bool loaded = false, parsed = false;
};

}  // namespace

TEST(XmlDecoder, ReadsACompleteDefinition)
{
    Decoder d(DecoderText());
    ASSERT_TRUE(d.parsed);
    CXMLDecoder& r = d.reader;
    std::string t;
    EXPECT_TRUE(r.mGetLabel(t));
    EXPECT_EQ(t, "AC Decoder");
    EXPECT_TRUE(r.mGetVersion(t));
    EXPECT_EQ(t, "3.14");
    EXPECT_TRUE(r.mGetHelp(t));
    EXPECT_TRUE(r.mHasTarget("GW-21402"));
    EXPECT_FALSE(r.mHasTarget("GW-2140"));
    std::vector<std::string> files;
    EXPECT_TRUE(r.mGetTargetLibraries("KR-31002", files));
    EXPECT_TRUE(r.mGetTargetObjects("KR-31002", files));
    EXPECT_EQ(files, (std::vector<std::string>{"a.klb", "b.klb", "a.kob"}));
    EXPECT_FALSE(r.mGetTargetLibraries("XX", files));
    files.clear();
    EXPECT_FALSE(r.mGetAsmFiles(files));
    EXPECT_TRUE(r.mGetCFiles(files) && r.mGetHFiles(files));
    EXPECT_EQ(files, (std::vector<std::string>{"d.c", "d.h"}));
    EXPECT_TRUE(r.mGetPublicHeader(t));
    EXPECT_EQ(t, "acdec.h");
    int iec = 0, block = 0, channels = 0;
    EXPECT_TRUE(r.mGetIECType(iec));
    EXPECT_EQ(iec, 3);
    EXPECT_TRUE(r.mGetOutputBuffer(block, channels));
    EXPECT_EQ(block, 256);
    EXPECT_EQ(channels, 6);
    std::vector<int> sizes;
    EXPECT_TRUE(r.mGetSampleRates(sizes));
    EXPECT_EQ(sizes, (std::vector<int>{48000, 32000}));
    sizes.clear();
    EXPECT_TRUE(r.mGetScratchBlockSizes(sizes));   // onChip lands at index 2
    EXPECT_EQ(sizes, (std::vector<int>{16, 0, 256, 0}));
    sizes.clear();
    EXPECT_TRUE(r.mGetStateBlockSizes(sizes));
    EXPECT_EQ(sizes, (std::vector<int>{0, 0, 0, 8}));

    const CDecoderStruct* s = nullptr;
    EXPECT_TRUE(r.mGetStruct(s));
    ASSERT_TRUE(s);
    ASSERT_EQ(s->m_configVars.size(), 3u);
    EXPECT_EQ(s->m_configVars[0].m_type, 0);
    EXPECT_EQ(s->m_configVars[0].m_intDefault, 1);
    EXPECT_EQ(s->m_configVars[0].m_ctrlType, "slider");
    EXPECT_EQ(s->m_configVars[1].m_type, 1);
    EXPECT_FLOAT_EQ(s->m_configVars[1].m_floatMin, -1.5f);
    EXPECT_FLOAT_EQ(s->m_configVars[1].m_floatMax, 2.5f);
    EXPECT_EQ(s->m_configVars[2].m_type, -1);
    EXPECT_EQ(s->m_statusSampleRate, 44100);
    ASSERT_EQ(s->m_statusVars.size(), 1u);
    EXPECT_EQ(s->m_statusVars[0].m_type, 8);
    EXPECT_EQ(s->m_statusVars[0].m_intDefault, 5);
    EXPECT_EQ(s->m_statusVars[0].m_ctrlType, "meter");
    ASSERT_EQ(s->m_notifyVars.size(), 1u);
    EXPECT_EQ(s->m_notifyVars[0].m_type, 7);   // floatRead without rate and control
    EXPECT_FLOAT_EQ(s->m_notifyVars[0].m_floatDefault, 10.0f);
    EXPECT_EQ(s->m_notifyVars[0].m_ctrlType, "display");
}

TEST(XmlDecoder, ConfigurationStandsInForPublicStruct)
{
    Decoder d(DecoderText("configuration"));
    ASSERT_TRUE(d.parsed);
    const CDecoderStruct* s = nullptr;
    d.reader.mGetStruct(s);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->m_configVars.size(), 3u);
}

TEST(XmlDecoder, IncompleteOrUnknownPartsFailTheParse)
{
    ScopedServices services;
    struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"no target", DecoderText("publicStruct", "<none/>")},
        {"no IEC type", DecoderText("publicStruct", "", "")},
        {"no structure", DecoderText("otherStruct")},
        {"unknown block location", DecoderText("publicStruct", "", "<IECType>3</IECType>",
                                               "<block><loc>block7</loc><size>4</size></block>")},
    };
    for (const auto& c : cases) {
        Decoder d(c.text);
        ASSERT_TRUE(d.loaded) << c.name;
        EXPECT_FALSE(d.parsed) << c.name;
        int iec = -1, a = -1, b = -1;
        EXPECT_FALSE(d.reader.mGetOutputBuffer(a, b)) << c.name;   // nothing handed out before a complete parse
        EXPECT_FALSE(d.reader.mGetIECType(iec));
        EXPECT_EQ(a, -1);
    }
    ASSERT_EQ(services.output.Lines().size(), 1u);
    EXPECT_NE(services.output.Lines()[0].text.find("block7"), std::string::npos);
    EXPECT_EQ(CXMLDecoder::mBlockIndex("anywhere"), 3);
    EXPECT_EQ(CXMLDecoder::mBlockIndex("OnChip"), -1);
}
