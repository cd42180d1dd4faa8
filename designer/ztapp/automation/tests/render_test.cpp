// Demand render against the simulated target in one process (the data-channel library's code over the
// in-process development environment), on both processor families: every output sample is checked
// against the simulator's documented render; and every failure of the road with a scripted tuning object.
#include <cstring>
#include <limits>

#include "com/tuning/common/zttuningimpl.h"
#include "ztapp/automation/tests/automationtest.h"
#include "ztapp/definitions/util/ztutility.h"

namespace {

class RenderTest : public AutomationTest, public ::testing::WithParamInterface<bool> {
protected:
    // A platform of the family with these pins and one tick size, tuning mode and demand-render mode.
    void Start(int inputs, int outputs, int tick)
    {
        UsePlatform(GetParam(), inputs, outputs, {tick});
        model.mSetTickSize(tick);
        EnterTuning();
        ASSERT_EQ(automation->SetDemandRenderMode(1), S_OK);
        ASSERT_TRUE(automation->mIsDemandRenderMode());
    }
    // Input channel c, sample i: distinct values of both signs inside [-1, 1).
    static double Input(int c, int i) { return (c % 2 ? -0.5 : 0.25) + 0.0625 * c + 0.01 * i; }
    // One output sample as the simulator computes it from two input samples, back as a double.
    double Mixed(double a, double b) const
    {
        if (GetParam()) {
            const std::int32_t fa = DoubleToFract32NoWarning(a), fb = DoubleToFract32NoWarning(b);
            return Fract32ToDouble((fa >> 1) + (fb >> 2));
        }
        return 0.5f * static_cast<float>(a) + 0.25f * static_cast<float>(b);
    }
    std::vector<double> Inputs(int inputs, int perChannel)
    {
        std::vector<double> in;
        for (int c = 0; c < inputs; ++c)
            for (int i = 0; i < perChannel; ++i) in.push_back(Input(c, i));
        return in;
    }
    int RenderRequests()
    {
        int n = 0;
        for (const auto& r : target->Requests())
            n += !r.empty() && (r[0] & 0xFFFF) == TUNING_OP_RENDER;
        return n;
    }
};

TEST_P(RenderTest, TwoBlocksOfTwoChannelsEverySampleChecked)
{
    Start(2, 2, 4);
    const std::vector<double> in = Inputs(2, 5);   // F = 5: blocks of 4 and 1
    std::vector<double> out;
    target->ClearRequests();
    ASSERT_EQ(automation->DemandRender(10, &in, &out), S_OK) << svc.output.Text();
    ASSERT_EQ(out.size(), 10u);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(out[static_cast<std::size_t>(j * 5 + i)], Mixed(Input(j % 2, i), Input((j + 1) % 2, i)))
                << "channel " << j << " sample " << i;
    EXPECT_EQ(RenderRequests(), 2);
    // The second block wrote 8 words: channel 0 at 0, channel 1 at 1 (then rendered over), the other six
    // as the first block left them in the scratch array.
    const std::uint32_t step = target->WordStep(), base = automation->mGetProcessingBufferAddress();
    auto word = [&](double x) {
        if (GetParam())
            return static_cast<std::uint32_t>(DoubleToFract32NoWarning(x));
        const float f = static_cast<float>(x);
        std::uint32_t w;
        std::memcpy(&w, &f, 4);
        return w;
    };
    const double stale[6] = {Input(0, 2), Input(0, 3), Input(1, 0), Input(1, 1), Input(1, 2), Input(1, 3)};
    for (int p = 2; p < 8; ++p)
        EXPECT_EQ(Word(base + p * step), word(stale[p - 2])) << p;
}

TEST_P(RenderTest, FewerSamplesThanInputsRenderNothing)
{
    Start(2, 2, 4);
    const std::vector<double> in = {0.5};   // F = 0, N = 1
    std::vector<double> out = {9, 9};
    target->ClearRequests();
    ASSERT_EQ(automation->DemandRender(1, &in, &out), S_OK);
    EXPECT_EQ(out, std::vector<double>{0});
    EXPECT_EQ(RenderRequests(), 0);
}

TEST_P(RenderTest, FourInputsTwoOutputsOneSampleEach)
{
    Start(4, 2, 4);
    const std::vector<double> in = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6};   // F = 1, N = 3
    std::vector<double> out;
    ASSERT_EQ(automation->DemandRender(6, &in, &out), S_OK);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], Mixed(0.1, 0.2));
    EXPECT_EQ(out[1], Mixed(0.2, 0.3));
    EXPECT_EQ(out[2], 0.0);   // not written
}

TEST_P(RenderTest, ModeTwoAndBadArgumentsAreRefused)
{
    Start(2, 2, 4);
    const std::vector<double> in = Inputs(2, 4);
    std::vector<double> out;
    const std::vector<double> withNaN = {0, std::numeric_limits<double>::quiet_NaN()};
    EXPECT_EQ(automation->DemandRender(7, &in, &out), ZT_E_INVALID_PARAM);     // count is not the array's
    EXPECT_EQ(automation->DemandRender(-8, &in, &out), ZT_E_INVALID_PARAM);
    EXPECT_EQ(automation->DemandRender(2, &withNaN, &out), ZT_E_INVALID_PARAM);
    EXPECT_EQ(automation->DemandRender(8, nullptr, &out), E_FAIL);
    EXPECT_EQ(automation->DemandRender(8, &in, nullptr), E_FAIL);
    const std::vector<double> none;
    EXPECT_EQ(automation->DemandRender(0, &none, &out), E_FAIL);

    // Mode 2 reaches the target and queries the buffer, but rendering is refused.
    EXPECT_EQ(automation->SetDemandRenderMode(2), S_OK);
    EXPECT_EQ(target->RenderMode(), 2u);
    EXPECT_EQ(automation->DemandRender(8, &in, &out), E_FAIL);
    EXPECT_EQ(automation->SetDemandRenderMode(1), S_OK);
    EXPECT_EQ(automation->DemandRender(8, &in, &out), S_OK);
    EXPECT_EQ(automation->SetDemandRenderMode(0), S_OK);
    EXPECT_EQ(target->RenderMode(), 0u);
    EXPECT_EQ(automation->DemandRender(8, &in, &out), E_FAIL);

    // After the link is closed both are refused until it is open again and the mode is set anew.
    ASSERT_EQ(automation->SetDemandRenderMode(1), S_OK);
    ASSERT_EQ(automation->SetToolMode(1), S_OK);
    EXPECT_EQ(automation->SetDemandRenderMode(1), E_FAIL);
    EXPECT_EQ(automation->DemandRender(8, &in, &out), E_FAIL);
}

// An answer longer than one bus array (64 outputs of 131,073 samples) is refused before any block
// reaches the target.
TEST_P(RenderTest, AnAnswerLargerThanOneBusArrayIsRefusedBeforeRendering)
{
    Start(1, 64, 4);
    target->SetRenderPins(1, 64);
    const int fits = static_cast<int>(kZtBusMaxDoubles / 64);
    std::vector<double> in(static_cast<std::size_t>(fits) + 1, 0.0);
    std::vector<double> out;
    target->ClearRequests();
    EXPECT_EQ(automation->DemandRender(fits + 1, &in, &out), ZT_E_INVALID_PARAM);
    EXPECT_TRUE(target->Requests().empty());
    EXPECT_TRUE(out.empty());
}

TEST_P(RenderTest, ATargetThatCannotRenderTheBlockFails)
{
    Start(2, 2, 128);
    target->SetRenderPins(64, 64);   // 64 channels of 128 samples do not fit the buffer
    const std::vector<double> in = Inputs(2, 128);
    std::vector<double> out;
    EXPECT_EQ(automation->DemandRender(256, &in, &out), ZT_E_RENDER);
}

INSTANTIATE_TEST_SUITE_P(Families, RenderTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "FixedPoint" : "FloatingPoint"; });

// A tuning object whose demand-render operations fail on request.
class ScriptedTuning final : public CZTTuningInterface {
public:
    enum Op { kMode, kQuery, kWrite, kRender, kRead, kNone };
    Op failAt = kNone;
    bool failWithWord = true;   // fail through the error word, else through the HRESULT
    std::vector<Op> calls;

    HRESULT Answer(Op op, ULONG* err)
    {
        calls.push_back(op);
        *err = 0;
        if (op != failAt)
            return S_OK;
        if (failWithWord) {
            *err = 5;
            return S_OK;
        }
        return E_FAIL;
    }
    HRESULT SetDemandRenderMode(ULONG, ULONG* err) override { return Answer(kMode, err); }
    HRESULT QueryProcessingBuffer(ULONG, ULONG* address, ULONG* err) override
    {
        *address = 0x4000;
        return Answer(kQuery, err);
    }
    HRESULT WriteBlock(ULONG, CTBuffer*, ULONG* err) override { return Answer(kWrite, err); }
    HRESULT RenderSamples(ULONG, ULONG, ULONG* err) override { return Answer(kRender, err); }
    HRESULT ReadBlock(ULONG, ULONG count, CTBuffer* buffer, ULONG* err) override
    {
        buffer->SetLength(count);
        return Answer(kRead, err);
    }

    HRESULT Open(ULONG, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT Close() override { return E_NOTIMPL; }
    HRESULT CreatePacket(CTPacket**) override { return E_NOTIMPL; }
    HRESULT CreateBuffer(CTBuffer**) override { return E_NOTIMPL; }
    HRESULT SendPacket(CTPacket*, ULONG*) override { return E_NOTIMPL; }
    HRESULT ReceivePacket(CTPacket*, ULONG*) override { return E_NOTIMPL; }
    HRESULT GetErrorString(ULONG, BSTR*) override { return E_NOTIMPL; }
    HRESULT QueryOpcode9(ULONG, ULONG*, ULONG*) override { return E_NOTIMPL; }
    HRESULT ReadBlock2(ULONG, ULONG, CTBuffer*, ULONG*) override { return E_NOTIMPL; }
    HRESULT ReadMemory(ULONG, ULONG, CTBuffer*, ULONG*) override { return E_NOTIMPL; }
    HRESULT WriteBlock2(ULONG, CTBuffer*, ULONG*) override { return E_NOTIMPL; }
    HRESULT WriteMemory(ULONG, CTBuffer*, ULONG*) override { return E_NOTIMPL; }
    HRESULT SendMessageBuffer(CTBuffer*, ULONG*) override { return E_NOTIMPL; }
    HRESULT SetMode(ULONG, ULONG, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT SetProfiledModule(ULONG, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT ProfileInterruptLevel(ULONG, ULONG*, ULONG*) override { return E_NOTIMPL; }
};

// The host with a scripted tuning object behind an open link.
class ScriptedHost final : public FakeAutomationHost {
public:
    bool mIsTuningLinkOpen() override { return true; }
    CZTTuningInterface* mGetTuningInterface() override { return object; }
    CZTTuningInterface* object = nullptr;
};

class RenderFailureTest : public AutomationTest {
protected:
    void SetUp() override
    {
        AutomationTest::SetUp();
        UsePlatform(false, 2, 2, {4});
        model.mSetTickSize(4);
        scripted.model = &model;
        scripted.sys = &sys;
        scripted.frame = &svc.frame;
        scripted.object = &tuningObject;
        render = std::make_unique<CZTAutomation>(&scripted);
        render->mSetInputBuffer(&input);
        render->mSetOutputBuffer(&output);
    }
    ScriptedTuning tuningObject;
    ScriptedHost scripted;
    CTBufferImpl input, output;
    std::unique_ptr<CZTAutomation> render;
};

TEST_F(RenderFailureTest, EveryStepOfTheRoadHasItsCode)
{
    // No tuning object behind an open link: refused, never used.
    scripted.object = nullptr;
    EXPECT_EQ(render->SetDemandRenderMode(1), E_FAIL);
    scripted.object = &tuningObject;

    tuningObject.failAt = ScriptedTuning::kMode;
    EXPECT_EQ(render->SetDemandRenderMode(1), ZT_E_RENDER);
    tuningObject.failAt = ScriptedTuning::kQuery;
    EXPECT_EQ(render->SetDemandRenderMode(1), ZT_E_IO_BUFFER);
    EXPECT_FALSE(render->mIsDemandRenderMode());   // no address: nothing may be rendered

    const std::vector<double> in = {0.1, 0.2, 0.3, 0.4};
    std::vector<double> out;
    const struct {
        ScriptedTuning::Op op;
        bool withWord;
        HRESULT hr;
    } cases[] = {
        {ScriptedTuning::kWrite, true, ZT_E_DSP_WRITE},  {ScriptedTuning::kWrite, false, ZT_E_DSP_WRITE},
        {ScriptedTuning::kRender, true, ZT_E_RENDER},    {ScriptedTuning::kRender, false, ZT_E_RENDER},
        {ScriptedTuning::kRead, true, ZT_E_DSP_READ},    {ScriptedTuning::kRead, false, ZT_E_DSP_READ},
    };
    for (const auto& c : cases) {
        tuningObject.failAt = ScriptedTuning::kNone;
        ASSERT_EQ(render->SetDemandRenderMode(1), S_OK);
        tuningObject.failAt = c.op;
        tuningObject.failWithWord = c.withWord;
        EXPECT_EQ(render->DemandRender(4, &in, &out), c.hr) << c.op << " " << c.withWord;
        EXPECT_EQ(out.size(), 4u);
    }
    // A block longer than the buffer can be: that call's own failure, before anything is written.
    tuningObject.failAt = ScriptedTuning::kNone;
    model.mSetTickSize(10000);
    tuningObject.calls.clear();
    EXPECT_EQ(render->DemandRender(4, &in, &out), E_FAIL);
    EXPECT_TRUE(tuningObject.calls.empty());
    // Without the host's buffers (no library loaded) nothing is rendered.
    model.mSetTickSize(4);
    render->mSetInputBuffer(nullptr);
    EXPECT_EQ(render->DemandRender(4, &in, &out), E_FAIL);
}

}  // namespace
