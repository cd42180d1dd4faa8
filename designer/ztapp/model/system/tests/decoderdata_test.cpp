// A decoder built from a decoder definition, its parameters' addresses, and the operations on its panel.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "platform/services/fakes/fakes.h"
#include "ztapp/definitions/xml/xmldecoder.h"
#include "ztapp/model/system/decoderdata.h"
#include "ztapp/model/system/systemmgr.h"
#include "ztapp/model/variables/modulevariable.h"

namespace {

// Builds the text of one complete decoder definition around the given configuration variables, so
// a test can vary or break these while the rest stays constant. The other values are chosen to be
// told apart after loading: two targets with different processors and libraries, a 48000 rate for
// the decoder against a 44100 status rate, and one scratch and one state block of different sizes
// and locations.
std::string Definition(const std::string& configVars)
{
    return "<root><decoder><label>AC Decoder</label><description>Decodes</description><name>acdec</name>"
           "<help>acdec.html</help><version>3.14</version><targets>"
           "<target><processor>KR-31002</processor><klbFile>a.klb</klbFile><kobFile>a.kob</kobFile></target>"
           "<target><processor>GW-21402</processor><klbFile>g.klb</klbFile></target></targets>"
           "<sourceFiles><asmFile>k.asm</asmFile><cFile>d.c</cFile><hFile>d.h</hFile><hPublic>acdec.h</hPublic>"
           "</sourceFiles><IECType>3</IECType><sampleRates><sampleRate>48000</sampleRate></sampleRates>"
           "<publicStruct><configurationInput>" + configVars +
           "</configurationInput><statusOutput><sampleRate>44100</sampleRate><statusVar><name>frames</name>"
           "<intRead><min>0</min><max>100</max><rate>5</rate><ctrlType>meter</ctrlType></intRead></statusVar>"
           "</statusOutput><statusOutputNotify><statusVar><name>level</name><floatRead><min>0</min><max>1</max>"
           "</floatRead></statusVar></statusOutputNotify></publicStruct>"
           "<outputBuffer><blockSize>256</blockSize><maxChannels>6</maxChannels></outputBuffer>"
           "<scratchBuffers><block><loc>onChip</loc><size>256</size></block></scratchBuffers>"
           "<stateBuffers><block><loc>anywhere</loc><size>8</size></block></stateBuffers></decoder></root>";
}

// One integer and one float variable, each with all its limits and a control type. Their order
// matters: the tests reach drc as parameter 0 and gain as parameter 1.
const char* kConfigVars =
    "<configVar><name>drc</name><int><min>0</min><max>3</max><default>1</default><ctrlType>slider</ctrlType></int>"
    "</configVar><configVar><name>gain</name><float><min>-1.5</min><max>2.5</max><default>0.5</default>"
    "<ctrlType>knob</ctrlType></float></configVar>";

// The services are declared before the system, so they are constructed first and destroyed last.
// Each test gets a new fixture, so a processor set by one test does not reach the next.
class DecoderDefinition : public ::testing::Test {
protected:
    // Runs both stages, parsing the text and then filling the decoder, and stops at the first that
    // fails. A false result therefore does not tell which stage refused.
    bool Load(CZtDecoderData& d, const std::string& text, const char* processor = "KR-31002")
    {
        // The getter returns a reference, so this writes the system's own processor model without
        // reading a platform file. It must precede the load, which picks the target by it.
        sys.mGetProcessorModel() = processor;
        CXMLDecoder reader;
        return reader.mLoadText(text, "/defs/acdec.xml") && d.mLoadFromDefinition(reader, sys);
    }
    ScopedServices svc;
    CSystemMgr sys;
};

TEST_F(DecoderDefinition, FillsTheDecoderAndItsParameters)
{
    CZtDecoderData d;
    ASSERT_TRUE(Load(d, Definition(kConfigVars)));
    EXPECT_EQ(d.mGetName(), "acdec");
    EXPECT_EQ(d.mGetLabel(), "AC Decoder");
    // The version text is split at the dot into two whole numbers: 3.14 gives major 3 and minor
    // 14.
    EXPECT_EQ(d.m_majorVersion, 3);
    EXPECT_EQ(d.m_minorVersion, 14);
    // Only the files of the KR-31002 target are taken; g.klb belongs to the other processor and
    // must not appear.
    EXPECT_EQ(d.m_targetLibraries, std::vector<std::string>{"a.klb"});
    EXPECT_EQ(d.m_targetObjects, std::vector<std::string>{"a.kob"});
    EXPECT_EQ(d.m_asmFiles, std::vector<std::string>{"k.asm"});
    EXPECT_EQ(d.m_publicHeader, "acdec.h");
    EXPECT_EQ(d.m_iecType, 3);
    EXPECT_EQ(d.m_sampleRates, std::vector<int>{48000});
    EXPECT_EQ(d.m_blockSize, 256);
    EXPECT_EQ(d.mGetMaxChannels(), 6);
    // Block sizes are kept by location: the onChip block of 256 lands in slot 2, the anywhere
    // block of 8 in slot 3, and locations without a block stay 0.
    EXPECT_EQ(d.m_scratchBlockSizes, (std::vector<int>{0, 0, 256, 0}));
    EXPECT_EQ(d.m_stateBlockSizes, (std::vector<int>{0, 0, 0, 8}));

    // Configuration variables, the status sample rate, status variables, notifying status variables.
    struct Want {
        const char* name;
        int type;
        // A variable that names no ctrlType is expected as "display", as with level and the status
        // sample rate.
        const char* ctrl;
        // The expression is & plus the decoder name, "Public.", the section and the variable name,
        // so drc in configurationInput of acdec becomes &acdecPublic.configurationInput.drc.
        const char* symbol;
    } want[] = {
        {"drc", intType, "slider", "&acdecPublic.configurationInput.drc"},
        {"gain", floatType, "knob", "&acdecPublic.configurationInput.gain"},
        {"sampleRate", intReadType, "display", "&acdecPublic.statusOutput.sampleRate"},
        {"frames", intReadType, "meter", "&acdecPublic.statusOutput.frames"},
        {"level", floatReadType, "display", "&acdecPublic.statusOutputNotify.level"},
    };
    const std::vector<CModuleVariable*> params = d.mGetParameterList();
    // Must stop the test on a mismatch, because the loop below indexes the table by parameter
    // position.
    ASSERT_EQ(params.size(), std::size(want));
    for (std::size_t i = 0; i < params.size(); ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(params[i]->m_name, want[i].name);
        EXPECT_EQ(params[i]->m_type, want[i].type);
        EXPECT_EQ(params[i]->m_ctrlType, want[i].ctrl);
        EXPECT_EQ(params[i]->m_symbolExpression, want[i].symbol);
        EXPECT_EQ(params[i]->m_usage, "parameter");
        EXPECT_TRUE(params[i]->m_designSettable && params[i]->m_tunable);
    }
    EXPECT_EQ(params[0]->m_intMin, 0);
    EXPECT_EQ(params[0]->m_intMax, 3);
    EXPECT_EQ(params[0]->m_intValue, 1);
    EXPECT_DOUBLE_EQ(params[1]->m_floatMin, -1.5);
    EXPECT_DOUBLE_EQ(params[1]->m_floatValue, 0.5);
    // The status rate becomes a parameter whose maximum is the rate given in statusOutput, 44100,
    // not the decoder's own 48000.
    EXPECT_EQ(params[2]->m_intMax, 44100);
}

// The same decoder goes through all three refused loads, so anything one of them wrote before
// failing would still show in the checks at the end.
TEST_F(DecoderDefinition, AFailedLoadLeavesTheDecoderAsItWas)
{
    CZtDecoderData d;
    d.m_name = "old";
    // No target for the platform's processor, a variable without a type, no definition at all.
    EXPECT_FALSE(Load(d, Definition(kConfigVars), "XX-1"));
    // The processor matches here, so the missing int or float element is what makes this load
    // fail.
    EXPECT_FALSE(Load(d, Definition("<configVar><name>untyped</name></configVar>")));
    EXPECT_FALSE(Load(d, "<root/>"));
    EXPECT_EQ(d.mGetName(), "old");
    EXPECT_TRUE(d.mGetParameterList().empty());
}

// Answers address look-ups from a map keyed by the whole expression, including the leading &. An
// unknown expression gives -1 and leaves the output untouched.
class AddressEnv : public IModuleVariableEnv {
public:
    int mEvaluateExpressionToLong(const std::string& expression, long* out) override
    {
        auto it = addresses.find(expression);
        if (it == addresses.end())
            return -1;
        *out = it->second;
        return 0;
    }
    std::map<std::string, long> addresses;
};

// Only two of the five parameters have a known address, yet the look-up as a whole still returns
// 0.
TEST_F(DecoderDefinition, ParameterAddressLookupAnswersZero)
{
    CZtDecoderData d;
    ASSERT_TRUE(Load(d, Definition(kConfigVars)));
    AddressEnv env;
    env.addresses = {{"&acdecPublic.configurationInput.drc", 0x4000}, {"&acdecPublic.configurationInput.gain", 0x4004}};
    // The global points at a local object, so it is cleared again before that object goes out of
    // scope. No ASSERT stands in between that could leave the test early.
    g_pModuleVariableEnv = &env;
    EXPECT_EQ(d.mLookUpParameterAddresses(), 0);
    g_pModuleVariableEnv = nullptr;
    EXPECT_EQ(d.mGetParameterList()[0]->m_dspAddress, 0x4000);
    EXPECT_EQ(d.mGetParameterList()[1]->m_dspAddress, 0x4004);
    EXPECT_EQ(d.mGetParameterList()[2]->m_dspAddress, 0);   // unknown: reported, not fatal
    EXPECT_NE(svc.output.Text().find("Unable to locate address for symbol &acdecPublic.statusOutput.sampleRate"),
              std::string::npos);
}

// Keeps the set of existing panels so that mPanelExists answers truthfully, and logs the calls in
// order. Asking whether a panel exists is not logged.
class RecordingPanelHost : public IDecoderPanelHost {
public:
    bool mPanelExists(CZtDecoderData* d) override { return panels.count(d) != 0; }
    void mCreatePanel(CZtDecoderData* d) override { panels.insert(d), log.push_back("create " + d->mGetName()); }
    void mShowPanel(CZtDecoderData* d) override { log.push_back("show " + d->mGetName()); }
    // Reads the decoder's name, so the decoder must make this call while its name is still intact
    // during destruction.
    void mDestroyPanel(CZtDecoderData* d) override { panels.erase(d), log.push_back("destroy " + d->mGetName()); }
    void mSetPanelToolMode(CZtDecoderData*, int mode) override { log.push_back("mode " + std::to_string(mode)); }
    void mPostPanelMessage(CZtDecoderData*, unsigned msg) override { log.push_back("post " + std::to_string(msg)); }
    std::set<CZtDecoderData*> panels;
    std::vector<std::string> log;
};

TEST(DecoderPanel, CreatedOnceShownEachTimeAndGoneWithItsDecoder)
{
    RecordingPanelHost host;
    g_pDecoderPanelHost = &host;
    {
        // The inner scope ends the decoder's life while the host is still installed; otherwise its
        // destroy call could not be logged.
        CZtDecoderData d;
        d.m_name = "acdec";
        d.mSetDecoderPanelToolMode(3);   // no panel yet: nothing
        EXPECT_TRUE(d.mShowDecoderPanel());
        EXPECT_TRUE(d.mShowDecoderPanel());
        d.mSetDecoderPanelToolMode(3);
        d.mRefreshDecoderPanel();
    }
    g_pDecoderPanelHost = nullptr;
    // The first show gives create and show, the second only show. "mode 3" appears once although
    // the mode was set twice, because the first call came before the panel existed.
    EXPECT_EQ(host.log, (std::vector<std::string>{"create acdec", "show acdec", "show acdec", "mode 3", "post 1125",
                                                  "destroy acdec"}));
    // Without a host there is nothing to show, and the answer is still true.
    CZtDecoderData alone;
    // This decoder is also destroyed with no host installed, so its destructor has to cope with
    // the null pointer.
    EXPECT_TRUE(alone.mShowDecoderPanel());
}

}  // namespace
