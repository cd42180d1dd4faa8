// Old layout configuration blocks and decoder records, read on their own and inside an old system file.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "systemtestutil.h"
#include "ztapp/model/system/decoderdata.h"
#include "ztapp/model/system/layoutconfigdata.h"
#include "ztapp/model/variables/modulevariable.h"

namespace {

// Feeds hand-built old-format records to CLayoutConfigData::Serialize and checks what reaches the
// configuration, its system and the model link. ReadBlock writes a fixture into a storing archive,
// loads the resulting bytes through a second archive and returns Serialize's result. A block's
// layout name and rates go into the system, and its tick size and chosen rate go to the link, so
// sys and link are shared state that tests seed or clear first. Refusals are judged by the result
// code, the warning box and what was left unchanged.
class LegacyTest : public ::testing::Test {
protected:
    void SetUp() override { svc.frame.activeModel = StandInModel(); }

    HRESULT ReadBlock(const BlockFixture& b, CLayoutConfigData& config)
    {
        CArchive out(CArchive::store);
        ObjectIndex index;
        WriteBlock(out, index, b);
        CArchive in(CArchive::load, out.Buffer());
        // Has to come before Serialize, which writes the block's name and rates into this system
        // while it reads.
        config.mSetSystem(&sys);
        return config.Serialize(&in);
    }

    // Members are destroyed in reverse order, so the system goes first, while the link and the
    // services still exist.
    ScopedServices svc;
    RecordingModelLink link;
    CSystemMgr sys;
};

TEST_F(LegacyTest, BlockWritesItsEffectsIntoTheSystemAndTheModel)
{
    // Three rates that the block does not contain: the check below would show both a list left as
    // it was and one that was merely appended to.
    sys.mGetSampleRates() = {8000, 16000, 32000};
    CLayoutConfigData config;
    BlockFixture b;
    // Index 0 picks 44100 from the block's own list {44100, 48000}, not 8000 from the list the
    // system had before.
    b.rateIndex = 0;
    ASSERT_EQ(ReadBlock(b, config), S_OK);
    EXPECT_EQ(sys.mGetLayoutName(), "OldLayout");
    EXPECT_EQ(sys.mGetSampleRates(), (std::vector<int>{44100, 48000}));
    EXPECT_EQ(link.log, (std::vector<std::string>{"tick 64", "rate 44100"}));
    EXPECT_EQ(config.m_lastInt, 128);
    EXPECT_TRUE(svc.boxes.shown.empty());
}

TEST_F(LegacyTest, DecoderListAppearsFromBlockVersion11)
{
    // The fixture holds two decoders in each case. At version 10 none is read and the load still
    // succeeds; from 11 on both are.
    struct Case {
        std::int32_t version;
        size_t decoders;
    } cases[] = {{10, 0}, {11, 2}, {13, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        CLayoutConfigData config;
        BlockFixture b;
        b.version = c.version;
        // The second decoder differs from the default one and is the one inspected, so the test
        // also shows that the first record was consumed to its exact end.
        DecoderFixture second;
        second.name = "dec2";
        second.maxChannels = 8;
        b.decoders = {DecoderFixture{}, second};
        ASSERT_EQ(ReadBlock(b, config), S_OK);
        ASSERT_EQ(config.mGetDecoders().size(), c.decoders);
        if (c.decoders) {
            CZtDecoderData* d = config.mGetDecoders()[1];
            EXPECT_EQ(d->mGetName(), "dec2");
            EXPECT_EQ(d->mGetLabel(), "Decoder");
            EXPECT_EQ(d->mGetMaxChannels(), 8);
            EXPECT_EQ(d->m_targetLibraries, (std::vector<std::string>{"a.lib"}));
            EXPECT_EQ(d->m_sampleRates, (std::vector<int>{48000}));
            EXPECT_EQ(d->m_stateBlockSizes, (std::vector<int>{16, 32}));
            EXPECT_EQ(d->m_publicHeader, "dec.h");
        }
    }
}

TEST_F(LegacyTest, RefusedRecordsWarnAndFail)
{
    const char* older = kLegacyOlderToolWarning;
    const char* incompatible = kLegacyIncompatibleWarning;
    struct Case {
        const char* name;
        BlockFixture block;
        HRESULT result;
        const char* warning;
    };
    BlockFixture newBlock;
    // A version beyond the accepted range gives the incompatible warning and a wrong tag gives the
    // older-tool warning, for blocks and decoders alike. The result code tells the level:
    // ZT_E_SYSTEM_VERSION for the block, E_FAIL for a decoder inside it.
    newBlock.version = 1801;
    BlockFixture badTag;
    badTag.tag = "CZTLayoutDatX";
    BlockFixture newDecoder;
    newDecoder.decoders = {DecoderFixture{}};
    newDecoder.decoders[0].version = 11;
    BlockFixture oldDecoder;
    oldDecoder.decoders = {DecoderFixture{}};
    oldDecoder.decoders[0].tag = "CZtDecoderDatX";
    Case cases[] = {
        {"block 1801", newBlock, ZT_E_SYSTEM_VERSION, incompatible},
        {"block tag", badTag, ZT_E_SYSTEM_VERSION, older},
        {"decoder 11", newDecoder, E_FAIL, incompatible},
        {"decoder tag", oldDecoder, E_FAIL, older},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Services of its own for each case, so that exactly one box can be expected. They need
        // their own active model, as SetUp gave one to the fixture's services only.
        ScopedServices local;
        local.frame.activeModel = StandInModel();
        CLayoutConfigData config;
        EXPECT_EQ(ReadBlock(c.block, config), c.result);
        ASSERT_EQ(local.boxes.shown.size(), 1u);
        EXPECT_EQ(local.boxes.shown[0].text, c.warning);
        EXPECT_TRUE(config.mGetDecoders().empty());

        // Inside an old system file the refusal stops the load instead of reading on misaligned.
        ScopedServices again;
        again.frame.activeModel = StandInModel();
        OldFileFixture f;
        f.blocks = {c.block};
        CSystemMgr s;
        // Set beforehand to show that a refused load leaves the processor model as it was.
        s.mGetProcessorModel() = "KR-100";
        CArchive ar(CArchive::load, OldFileBytes(f));
        EXPECT_EQ(s.Serialize(&ar), c.result);
        EXPECT_EQ(s.mGetProcessorModel(), "KR-100");
        EXPECT_FALSE(s.mIsConvertedFromOldFormat());
    }
}

TEST_F(LegacyTest, DecoderParametersAreModuleVariables)
{
    CModuleVariable gain(intType), mute(intType);
    ASSERT_TRUE(gain.mSetAttributes("gain", "Gain", "", true, true, "slider"));
    ASSERT_TRUE(mute.mSetAttributes("mute", "Mute", "", true, true, "toggle"));
    CLayoutConfigData config;
    BlockFixture b;
    b.decoders = {DecoderFixture{}, DecoderFixture{}};
    // gain hangs on both decoders, so its second appearance in the archive has to read back as a
    // parameter as well.
    b.decoders[0].parameters = {&gain, &mute};
    b.decoders[1].parameters = {&gain};
    ASSERT_EQ(ReadBlock(b, config), S_OK);
    ASSERT_EQ(config.mGetDecoders().size(), 2u);
    ASSERT_EQ(config.mGetDecoders()[0]->mGetParameters().size(), 2u);
    EXPECT_EQ(config.mGetDecoders()[1]->mGetParameters().size(), 1u);
    auto* read = static_cast<CModuleVariable*>(config.mGetDecoders()[0]->mGetParameters()[1]);
    // static_cast checks nothing at run time, so the class of the object that was read is asked
    // for here.
    EXPECT_TRUE(read->IsKindOf(CModuleVariable::GetThisClass()));
}

TEST_F(LegacyTest, DecoderStoredTwiceIsRefusedAndFreedOnce)
{
    CLayoutConfigData config;
    BlockFixture b;
    DecoderFixture again;
    // Writes the second entry as a reference to the decoder already stored. Reading it would put
    // one pointer in the list twice, and the configuration would then delete it twice.
    again.backReference = true;
    b.decoders = {DecoderFixture{}, again};
    EXPECT_EQ(ReadBlock(b, config), E_FAIL);
    EXPECT_EQ(config.mGetDecoders().size(), 1u);   // the one owner; freed once with the configuration
}

TEST_F(LegacyTest, RateIndexOutsideTheListSetsNoRate)
{
    // The list has two rates, so 0 and 1 are valid: -1 and 2 lie just outside and 1000000 far
    // outside. The load succeeds, and the link hears of the tick size but of no rate.
    for (std::int32_t index : {-1, 2, 1000000}) {
        SCOPED_TRACE(index);
        // The link is shared by the three rounds, so entries of the round before have to go.
        link.log.clear();
        CLayoutConfigData config;
        BlockFixture b;
        b.rateIndex = index;
        EXPECT_EQ(ReadBlock(b, config), S_OK);
        EXPECT_EQ(link.log, (std::vector<std::string>{"tick 64"}));
    }
}

TEST_F(LegacyTest, RateThatIsNoNumberMarksTheBlockDamaged)
{
    sys.mGetSampleRates() = {32000};
    // 1e20 is finite but far above the largest int, and converting such a float to int is
    // undefined in C++. It has to be caught before the conversion, just as NaN and infinity are.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e20f}) {
        CLayoutConfigData config;
        BlockFixture b;
        b.rates = {44100.0f, bad};
        EXPECT_EQ(ReadBlock(b, config), E_FAIL);
        // The valid 44100 in front of the bad rate must not get through either: the system's list
        // changes after the whole list has proved good, or not at all.
        EXPECT_EQ(sys.mGetSampleRates(), (std::vector<int>{32000}));
    }
}

TEST_F(LegacyTest, HugeCountsFailWithoutAllocating)
{
    CArchive out(CArchive::store);
    out << std::string("CZTLayoutData") << std::int32_t(13) << std::string("n") << true << std::int32_t(64);
    // Announces 4294967280 modes with no bytes behind them. Memory reserved from the count alone
    // would be enormous, so the load has to fail on the missing data instead.
    out.WriteCount(0xFFFFFFF0u);   // modes
    CLayoutConfigData config;
    config.mSetSystem(&sys);
    CArchive in(CArchive::load, out.Buffer());
    EXPECT_EQ(config.Serialize(&in), E_FAIL);
}

TEST_F(LegacyTest, StoringWritesNothing)
{
    CLayoutConfigData config;
    CArchive out(CArchive::store);
    // These classes only read the old format. Storing reports success and leaves the archive
    // empty, for the configuration as for a single decoder.
    EXPECT_EQ(config.Serialize(&out), S_OK);
    CZtDecoderData decoder;
    decoder.Serialize(out);
    EXPECT_TRUE(out.Buffer().empty());
}

TEST_F(LegacyTest, ModeCounts)
{
    CLayoutConfigData config;
    EXPECT_EQ(config.mGetModeCount(), -1);
    EXPECT_EQ(config.mGetSecondModeCount(), -1);
    auto* mode = new CMode;
    // A mode that fixes no channels and has a count of 0 falls back on the decoders, here the one
    // with 6.
    mode->m_fixesChannels = false;
    mode->m_channels = 0;
    mode->m_fixesSecond = false;
    config.m_modes.push_back(mode);
    auto* decoder = new CZtDecoderData;
    decoder->m_maxChannels = 6;
    config.m_decoders.push_back(decoder);
    EXPECT_EQ(config.mGetModeCount(), 6);          // the largest decoder count
    EXPECT_EQ(config.mGetSecondModeCount(), 0);    // the extra count, reset by the first query
    // A count other than 0 wins over the decoders' 6, even while m_fixesChannels is still false.
    mode->m_channels = 2;
    EXPECT_EQ(config.mGetModeCount(), 2);
    mode->m_fixesSecond = true;
    mode->m_secondCount = 5;
    EXPECT_EQ(config.mGetSecondModeCount(), 5);
}

TEST_F(LegacyTest, NewSystemHasNoDecoders)
{
    EXPECT_EQ(sys.mGetLayoutConfig(), nullptr);
    auto* config = new CLayoutConfigData;
    // Adding a configuration to the list and choosing the current one are two steps;
    // mGetLayoutConfig returns null as long as none is chosen.
    sys.mGetLayoutConfigs().push_back(config);
    sys.mSetCurrentLayoutConfig(config);
    EXPECT_TRUE(sys.mGetLayoutConfig()->mGetDecoders().empty());
}

}  // namespace
