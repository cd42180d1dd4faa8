#include "sim/target/simtarget.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

using namespace zt::sim;
using Words = std::vector<std::uint32_t>;

namespace {

// A request framed as the host frames it: header, payload, checksum.
Words Req(std::uint32_t op, Words payload, std::uint32_t toggle = 0)
{
    Words w;
    w.push_back(((std::uint32_t(payload.size()) + 2) << 16) | op | toggle);
    w.insert(w.end(), payload.begin(), payload.end());
    w.push_back(0);
    w.back() = SimTarget::Checksum(w.data(), w.size());
    return w;
}

std::uint32_t Status(const Words& reply) { return reply.at(0) & 0xFFFF; }

}  // namespace

TEST(SimTarget, ByteFamilyIsLittleEndianBytesAndHalvesLandInPlace)
{
    SimTarget t({.byteAddressed = true});
    t.Poke(0x100, 0x11223344);
    EXPECT_EQ(t.Peek(0x101), 0x00112233u);
    const Words buf = {1, 0x00030003, 0x200, 0xAAAABBBB, 0xCCCC0000};  // three 16-bit values at 0x200
    const Words reply = t.Respond(Req(5, buf));
    EXPECT_EQ(Status(reply), 0u);
    EXPECT_EQ(t.Peek(0x200), 0xBBBBAAAAu);
    EXPECT_EQ(t.Peek(0x204) & 0xFFFF, 0xCCCCu);
}

TEST(SimTarget, SymbolsAreStableAndTheMapOverrides)
{
    SimTarget a, b({.byteAddressed = true});
    const auto x = a.EvaluateExpression("&Gain1.fGain");
    ASSERT_TRUE(x);
    EXPECT_EQ(a.EvaluateExpression(" &Gain1 . fGain "), x);
    EXPECT_EQ(*b.EvaluateExpression("&Gain1.fGain"), *x * 4);
    EXPECT_NE(a.EvaluateExpression("&Gain2.fGain"), x);
    EXPECT_EQ(*a.EvaluateExpression("&Layout1.iSampleRate"), kSimLayoutWord + 4);
    EXPECT_FALSE(a.EvaluateExpression("  "));

    const auto path = std::filesystem::temp_directory_path() / "simtarget_test.tsf";
    std::ofstream(path) << "// symbols\r\n&Gain1.fGain=0x1234\r\n\r\n";
    std::string err;
    ASSERT_TRUE(a.LoadSymbolMap(path, &err)) << err;
    EXPECT_EQ(*a.EvaluateExpression("&Gain1.fGain"), 0x1234u);
    std::ofstream(path) << "&X=1234\n";
    EXPECT_FALSE(a.LoadSymbolMap(path, &err));
    EXPECT_NE(err.find(":1:"), std::string::npos);
    std::filesystem::remove(path);
}

TEST(SimTarget, ChannelAnswersWhenStatusThreeIsWritten)
{
    for (bool bytes : {false, true}) {
        SimTarget t({.byteAddressed = bytes, .channelWords = 32});
        const std::uint32_t step = bytes ? 4 : 1;
        EXPECT_EQ(t.StatusAddress(), t.ChannelAddress() + 32 * step);
        t.Poke(0x40 * step, 77);
        const Words req = Req(4, {0x40 * step, 1}, 0x40000000);
        ASSERT_TRUE(t.WriteMemory(t.ChannelAddress(), req.data(), std::uint32_t(req.size())));
        const std::uint32_t three = 3;
        t.WriteMemory(t.StatusAddress(), &three, 1);
        std::uint32_t st = 0;
        t.ReadMemory(t.StatusAddress(), 1, &st);
        EXPECT_EQ(st, (3u << 16) | 4u);
        Words reply(3);
        t.ReadMemory(t.ChannelAddress(), 3, reply.data());
        EXPECT_EQ(reply[0], 0x40030000u);
        EXPECT_EQ(reply[1], 77u);
        EXPECT_EQ(SimTarget::Checksum(reply.data(), 3), 0u);
    }
}

// By default the channel is as long as the host's buffer: the status word is where the host hands a
// request over, past the request's end; a 3 inside a request is one of its values.
TEST(SimTarget, DefaultChannelFollowsTheHostsBuffer)
{
    for (bool bytes : {false, true}) {
        SimTarget t({.byteAddressed = bytes});
        const std::uint32_t step = bytes ? 4 : 1, base = t.ChannelAddress();
        for (std::uint32_t hostWords : {32u, 128u, 64u}) {
            SCOPED_TRACE(std::to_string(hostWords) + (bytes ? " byte" : " word"));
            // A write of values, most of them 3, filling the buffer.
            Words values(hostWords - 3, 3);
            values[0] = 5;
            const std::uint32_t at = (0x400000 + hostWords * 0x100) * step;
            Words payload = {at};
            payload.insert(payload.end(), values.begin(), values.end());
            const Words req = Req(1, payload);
            ASSERT_EQ(req.size(), hostWords);
            ASSERT_TRUE(t.WriteMemory(base, req.data(), std::uint32_t(req.size())));
            EXPECT_EQ(t.Peek(at), 0u);   // not handed over yet
            const std::uint32_t three = 3;
            ASSERT_TRUE(t.WriteMemory(base + hostWords * step, &three, 1));
            EXPECT_EQ(t.ChannelWords(), hostWords);
            EXPECT_EQ(t.Peek(base + hostWords * step), (2u << 16) | 4u);
            EXPECT_EQ(Status({t.Peek(base)}), 0u);
            EXPECT_EQ(t.Peek(at), 5u);
            EXPECT_EQ(t.Peek(at + (std::uint32_t(values.size()) - 1) * step), 3u);
        }
    }
    // A length given is kept: a longer request is refused.
    SimTarget fixed({.channelWords = 32});
    const Words big = Req(1, Words(40, 0));
    ASSERT_TRUE(fixed.WriteMemory(fixed.ChannelAddress(), big.data(), std::uint32_t(big.size())));
    const std::uint32_t three = 3;
    fixed.WriteMemory(fixed.StatusAddress(), &three, 1);
    EXPECT_EQ(Status({fixed.Peek(fixed.ChannelAddress())}), 3u);
}

TEST(SimTarget, EveryOpcodeAnswers)
{
    SimTarget t;
    struct Case {
        Words req;
        std::uint32_t status;
        Words data;
    } cases[] = {
        {Req(1, {0x500, 1, 2, 3}), 0, {}},
        {Req(3, {0x501, 2}), 0, {2, 3}},
        {Req(2, {0x600, 9}), 0, {}},
        {Req(4, {0x600, 1}), 0, {9}},
        {Req(6, {2}), 0, {}},
        {Req(7, {0}), 0, {kSimRenderBufferWord}},
        {Req(8, {0, 64}), 0, {}},
        {Req(8, {0, kSimRenderBufferWords + 1}), 5, {}},
        {Req(9, {0}), 0, {0x00010000}},
        {Req(12, {100}), 0, {100}},
        {Req(13, {kSimLayoutWord, 0x1234}), 0, {}},
        {Req(13, {kSimLayoutWord + 1, 0x1234}), 6, {}},
        {Req(10, {0}), 2, {}},
        {Req(4, {0, 1, 2}), 4, {}},
    };
    for (const auto& c : cases) {
        const Words r = t.Respond(c.req);
        SCOPED_TRACE(c.req[0]);
        ASSERT_GE(r.size(), 2u);
        EXPECT_EQ(Status(r), c.status);
        EXPECT_EQ(Words(r.begin() + 1, r.end() - 1), c.data);
        EXPECT_EQ((r[0] >> 16) & 0x3FFF, r.size());
        EXPECT_EQ(SimTarget::Checksum(r.data(), r.size()), 0u);
    }
    EXPECT_EQ(t.RenderMode(), 2u);
    EXPECT_EQ(t.ProfiledModule(), 0x1234u);
    Words bad = Req(6, {1});
    bad[1] ^= 1;
    EXPECT_EQ(Status(t.Respond(bad)), 1u);
}

TEST(SimTarget, WriteRecordsRunsStatusAndMalformedBuffersChangeNothing)
{
    SimTarget t;
    // run of three at base, base+1, base+3 (mask bit 1 skips base+2), a module status, a 32-bit write
    const Words buf = {3, 0x00010003, 0x700, 0x2, 10, 11, 13, 0x80020002, 0x900, 0x80000001, 0x950, 5};
    EXPECT_EQ(Status(t.Respond(Req(5, buf))), 0u);
    EXPECT_EQ(t.Peek(0x700), 10u);
    EXPECT_EQ(t.Peek(0x701), 11u);
    EXPECT_EQ(t.Peek(0x702), 0u);
    EXPECT_EQ(t.Peek(0x703), 13u);
    EXPECT_EQ(t.Peek(0x900 + kSimModuleStatusWord), 2u);   // the status word of the instance's header
    EXPECT_EQ(t.Peek(0x900), 0u);
    EXPECT_EQ(t.Peek(0x950), 5u);

    const Words overrun = {2, 0x00000001, 0xA00, 1, 0x00000001};  // second record cut short
    EXPECT_EQ(Status(t.Respond(Req(5, overrun))), 4u);
    EXPECT_EQ(t.Peek(0xA00), 0u);
}

// The peak-load word follows the current load up with every block, and a write of 0 resets it.
TEST(SimTarget, PeakCyclesRiseWithTheLoadAndResetToIt)
{
    for (bool byteAddressed : {false, true}) {
        SimTarget t(SimTargetConfig{byteAddressed});
        const std::uint32_t step = t.WordStep();
        const std::uint32_t peak = *t.EvaluateExpression("&Layout1.iProfileCyclesPeak");
        EXPECT_EQ(peak, (*t.EvaluateExpression("&Layout1.iSampleRate")) + 2 * step);
        EXPECT_EQ(t.Peek(peak), 150000u);
        t.Poke(peak - step, 160000);   // the load goes up: blocks run before the status block is read
        std::uint32_t block[6];
        ASSERT_TRUE(t.ReadMemory(peak - 2 * step, 6, block));
        EXPECT_EQ(block[2], 160000u);
        t.Poke(peak - step, 90000);
        EXPECT_EQ(Status(t.Respond(Req(5, {1, 0x00000001, peak, 0}))), 0u);
        EXPECT_EQ(t.Peek(peak), 90000u);   // reset, then the block just run
    }
}

// With the meter signal on, a meter source's level and peak follow a slow known signal, reading by
// reading (without it they are memory as any other word): the level a float
// between -54 and -6 dBFS, the peak a fract16 3 dB above it; every instance at its own place, the same
// in every run; other words keep what was written.
TEST(SimTarget, MeterSourcesFollowASlowSignal)
{
    for (bool bytes : {false, true}) {
        SCOPED_TRACE(bytes ? "byte" : "word");
        SimTarget t({.byteAddressed = bytes, .meterSignal = true}), again({.byteAddressed = bytes, .meterSignal = true});
        const std::uint32_t level = *t.EvaluateExpression("&Layout1_MeterL.level");
        const std::uint32_t peak = *t.EvaluateExpression("&Layout1_MeterL.peak");
        const std::uint32_t otherLevel = *t.EvaluateExpression("&Layout1_MeterR.level");
        const std::uint32_t gain = *t.EvaluateExpression("&Layout1_MeterL.gain");
        ASSERT_EQ(*again.EvaluateExpression("&Layout1_MeterL.level"), level);
        t.Poke(gain, 77);
        std::vector<float> levels;
        for (int n = 0; n < 100; ++n) {
            std::uint32_t bits = 0, same = 0;
            ASSERT_TRUE(t.ReadMemory(level, 1, &bits));
            ASSERT_TRUE(again.ReadMemory(level, 1, &same));
            EXPECT_EQ(bits, same);
            float v = 0;
            std::memcpy(&v, &bits, sizeof v);
            const double db = 20 * std::log10(v);
            EXPECT_GE(db, -54.001);
            EXPECT_LE(db, -5.999);
            levels.push_back(v);
            // The peak, through the data channel's atomic read as the meters read it.
            const Words reply = t.Respond(Req(4, {peak, 1}));
            ASSERT_EQ(Status(reply), 0u);
            const double p = static_cast<std::int16_t>(reply.at(1) & 0xFFFF) / 32768.0;
            EXPECT_NEAR(20 * std::log10(p), db + 3, 0.2);   // a fract16 step near -50 dB is 0.1 dB
        }
        EXPECT_EQ(levels[0], levels[50]);
        EXPECT_NE(levels[0], levels[12]);
        std::uint32_t other = 0;
        ASSERT_TRUE(t.ReadMemory(otherLevel, 1, &other));
        std::uint32_t first = 0;
        std::memcpy(&first, &levels[0], sizeof first);
        EXPECT_NE(other, first);   // another instance, another place in the period
        std::uint32_t g = 0;
        ASSERT_TRUE(t.ReadMemory(gain, 1, &g));
        EXPECT_EQ(g, 77u);
    }
    SimTarget plain;
    const std::uint32_t level = *plain.EvaluateExpression("&Layout1_MeterL.level");
    plain.Poke(level, 0x3F000000);
    std::uint32_t bits = 0;
    ASSERT_TRUE(plain.ReadMemory(level, 1, &bits));
    EXPECT_EQ(bits, 0x3F000000u);
}

TEST(SimTarget, FaultsShapeTheNextReplies)
{
    SimTarget t({.channelWords = 32});
    t.InjectFault(Fault::BadChecksum);
    const Words bad = t.Respond(Req(6, {0})), good = t.Respond(Req(6, {0}));
    EXPECT_EQ(SimTarget::Checksum(bad.data(), bad.size()), 0xFFFFFFFFu);
    EXPECT_EQ(SimTarget::Checksum(good.data(), good.size()), 0u);  // one time only

    t.InjectFault(Fault::WrongToggle);
    EXPECT_EQ(t.Respond(Req(6, {0}, 0x40000000))[0] & 0x40000000u, 0u);
    t.InjectFault(Fault::NoReply);
    EXPECT_TRUE(t.Respond(Req(6, {0})).empty());
    t.InjectFault(Fault::ShortReply);
    const Words r = t.Respond(Req(4, {0, 3}));
    EXPECT_EQ(r.size(), 4u);
    EXPECT_EQ((r[0] >> 16) & 0x3FFF, 4u);

    // Busy on the channel: the reply appears after two further status reads.
    t.InjectFault(Fault::Busy, 1, 2);
    const Words req = Req(6, {0});
    t.WriteMemory(t.ChannelAddress(), req.data(), 3);
    const std::uint32_t three = 3;
    t.WriteMemory(t.StatusAddress(), &three, 1);
    std::uint32_t st[3];
    for (auto& s : st) t.ReadMemory(t.StatusAddress(), 1, &s);
    EXPECT_EQ(st[0], 3u);
    EXPECT_EQ(st[1], 3u);
    EXPECT_EQ(st[2], (2u << 16) | 4u);
}

// Demand render: in mode 1 every output word is the documented mix of two input channels, computed in
// the family's sample form; other modes leave the buffer alone; channels beyond the buffer are refused.
TEST(SimTarget, DemandRenderMixesTheInputChannelsInPlace)
{
    for (bool bytes : {false, true}) {
        SimTarget t({.byteAddressed = bytes, .renderInputs = 2, .renderOutputs = 3});
        const std::uint32_t step = t.WordStep(), base = kSimRenderBufferWord * step;
        const std::uint32_t L = 5;
        auto sample = [&](std::uint32_t c, std::uint32_t i) {
            const float f = (c == 0 ? 0.125f : -0.5f) + 0.01f * i;
            std::uint32_t w;
            if (bytes)
                w = static_cast<std::uint32_t>(static_cast<std::int32_t>(f * 2147483648.0));
            else
                std::memcpy(&w, &f, 4);
            return w;
        };
        auto fill = [&] {
            for (std::uint32_t c = 0; c < 2; ++c)
                for (std::uint32_t i = 0; i < L; ++i) t.Poke(base + (c * L + i) * step, sample(c, i));
        };
        fill();
        EXPECT_EQ(Status(t.Respond(Req(8, {0, L}))), 0u);   // mode 0: nothing rendered
        EXPECT_EQ(t.Peek(base), sample(0, 0));
        t.Respond(Req(6, {1}));
        EXPECT_EQ(Status(t.Respond(Req(8, {0, L}))), 0u);
        for (std::uint32_t j = 0; j < 3; ++j)
            for (std::uint32_t i = 0; i < L; ++i) {
                const std::uint32_t a = sample(j % 2, i), b = sample((j + 1) % 2, i);
                std::uint32_t expected;
                if (bytes) {
                    expected = static_cast<std::uint32_t>((static_cast<std::int32_t>(a) >> 1) +
                                                          (static_cast<std::int32_t>(b) >> 2));
                } else {
                    float fa, fb;
                    std::memcpy(&fa, &a, 4);
                    std::memcpy(&fb, &b, 4);
                    const float f = 0.5f * fa + 0.25f * fb;
                    std::memcpy(&expected, &f, 4);
                }
                EXPECT_EQ(t.Peek(base + (j * L + i) * step), expected) << bytes << " " << j << " " << i;
            }
        EXPECT_EQ(Status(t.Respond(Req(8, {0, kSimRenderBufferWords / 2}))), 5u);   // three outputs do not fit
        EXPECT_TRUE(t.Render(kSimRenderBufferWords / 3));
        t.SetRenderPins(1, 1);
        EXPECT_TRUE(t.Render(kSimRenderBufferWords));
    }
}
