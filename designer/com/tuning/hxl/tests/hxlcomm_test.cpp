// The data-channel library against the in-process development environment over a simulated target.
#include "com/tuning/hxl/hxlcomm.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/devenv/inproc.h"
#include "sim/target/simtarget.h"

using namespace zt;
using Words = std::vector<ULONG>;

namespace {

// Wraps the environment's target object to record memory calls and, when a test asks, to answer
// reads itself.
struct Tap {
    std::vector<std::pair<uint32_t, uint32_t>> writes;   // address, count
    int statusReads = 0;
    uint32_t statusAddress = 0;
    std::function<bool(uint32_t, uint32_t, std::vector<uint32_t>*)> read;   // true: answered
};

class TapTarget : public devenv::ITarget {
public:
    TapTarget(std::unique_ptr<devenv::ITarget> t, Tap* tap) : m_t(std::move(t)), m_tap(tap) {}
    devenv::Error GetChannelAddresses(std::vector<uint32_t>* a) override { return m_t->GetChannelAddresses(a); }
    devenv::Error ReadMemory(uint32_t address, uint32_t count, std::vector<uint32_t>* words) override
    {
        // Counted before the tap's own answer is tried, so status words faked by a test count as
        // polls too.
        if (address == m_tap->statusAddress) ++m_tap->statusReads;
        if (m_tap->read && m_tap->read(address, count, words)) return {};
        return m_t->ReadMemory(address, count, words);
    }
    devenv::Error WriteMemory(uint32_t address, const uint32_t* words, uint32_t count) override
    {
        m_tap->writes.emplace_back(address, count);
        return m_t->WriteMemory(address, words, count);
    }
    devenv::ITarget* Inner() { return m_t.get(); }

private:
    std::unique_ptr<devenv::ITarget> m_t;
    Tap* m_tap;
};

class TapPlugin : public devenv::IPlugin {
public:
    TapPlugin(std::unique_ptr<devenv::IPlugin> p, Tap* tap) : m_p(std::move(p)), m_tap(tap) {}
    std::string Name() const override { return m_p->Name(); }
    devenv::Error GetTarget(std::unique_ptr<devenv::ITarget>* target) override
    {
        std::unique_ptr<devenv::ITarget> inner;
        devenv::Error e = m_p->GetTarget(&inner);
        if (inner) *target = std::make_unique<TapTarget>(std::move(inner), m_tap);
        return e;
    }
    devenv::Error ReleaseTarget(devenv::ITarget* t) override
    {
        // The environment has to get its own object back, not the wrapper. The downcast holds
        // because GetTarget hands out nothing but TapTarget.
        return m_p->ReleaseTarget(t ? static_cast<TapTarget*>(t)->Inner() : nullptr);
    }

private:
    std::unique_ptr<devenv::IPlugin> m_p;
    Tap* m_tap;
};

class TapApp : public devenv::IApplication {
public:
    TapApp(std::unique_ptr<devenv::IApplication> a, Tap* tap) : m_a(std::move(a)), m_tap(tap) {}
    devenv::Error GetActiveSession(std::unique_ptr<devenv::ISession>* s) override { return m_a->GetActiveSession(s); }
    devenv::Error GetPluginNames(std::vector<std::string>* n) override { return m_a->GetPluginNames(n); }
    devenv::Error GetPlugin(const std::string& name, std::unique_ptr<devenv::IPlugin>* plugin) override
    {
        std::unique_ptr<devenv::IPlugin> inner;
        devenv::Error e = m_a->GetPlugin(name, &inner);
        if (inner) *plugin = std::make_unique<TapPlugin>(std::move(inner), m_tap);
        return e;
    }

private:
    std::unique_ptr<devenv::IApplication> m_a;
    Tap* m_tap;
};

// Start of the wrapping chain: Connect gives a TapApp, its GetPlugin a TapPlugin, and that one's
// GetTarget a TapTarget, so the library's memory calls pass the tap.
class TapEnv : public devenv::IEnvironment {
public:
    TapEnv(std::shared_ptr<devenv::IEnvironment> e, Tap* tap) : m_e(std::move(e)), m_tap(tap) {}
    bool IsRunning() override { return m_e->IsRunning(); }
    devenv::Error Connect(std::unique_ptr<devenv::IApplication>* app) override
    {
        std::unique_ptr<devenv::IApplication> inner;
        devenv::Error e = m_e->Connect(&inner);
        if (inner) *app = std::make_unique<TapApp>(std::move(inner), m_tap);
        return e;
    }

private:
    std::shared_ptr<devenv::IEnvironment> m_e;
    Tap* m_tap;
};

// Runs each test against a word-addressed and a byte-addressed target. The order of the members
// matters: they are initialised from top to bottom, and target, env and step need the ones above
// them.
struct Hxl : ::testing::TestWithParam<bool> {
    bool bytes = GetParam();
    std::shared_ptr<sim::SimTarget> target = std::make_shared<sim::SimTarget>(sim::SimTargetConfig{.byteAddressed = bytes, .channelWords = 32});
    std::shared_ptr<devenv::InprocEnvironment> env = devenv::InprocEnvironment::Create(target);
    Tap tap;
    std::unique_ptr<CZTTuningHXL> tuning;
    ULONG err = 99;
    // Address units per 32-bit word: word 39 of a block lies at base + 39 with word addressing and
    // at base + 156 with byte addressing.
    ULONG step = bytes ? 4 : 1;

    void SetUp() override
    {
        CZTTuningHXL::s_connectDelayMs = 0;
        tap.statusAddress = target->StatusAddress();
        // Set before the tuning object exists, so that the connection it makes already goes
        // through the tap.
        devenv::SetEnvironmentOverride(std::make_shared<TapEnv>(env, &tap));
        tuning = std::make_unique<CZTTuningHXL>();
        tuning->Open(0, bytes ? 1 : 4, &err);
    }
    void TearDown() override
    {
        // The tuning object goes first, while the override and the tap its wrappers point to are
        // still there.
        tuning.reset();
        devenv::SetEnvironmentOverride(nullptr);
    }
    void Preset(const char* name)
    {
        devenv::InprocState s = env->State();
        // A failed ASSERT leaves only this helper, not the calling test, which then runs on with
        // the old state.
        ASSERT_TRUE(devenv::ApplyStatePreset(name, &s));
        env->SetState(s);
    }
    CHXLComm& Comm() { return *static_cast<CHXLComm*>(tuning->mGetComm()); }
    std::unique_ptr<CTBuffer> Buffer(ULONG n, ULONG first)
    {
        auto b = std::make_unique<CTBufferImpl>();
        b->Resize(n);
        // Consecutive values show a word's position after a round trip: Buffer(40, 100) holds 100
        // to 139, so word 39 must read back as 139.
        for (ULONG i = 0; i < n; ++i) b->SetValue(i, LONG(first + i));
        return b;
    }
};

}  // namespace

TEST_P(Hxl, EveryOperationThroughTheChannel)
{
    ASSERT_EQ(tuning->SetDemandRenderMode(1, &err), S_OK);
    EXPECT_EQ(err, 260u);
    ASSERT_EQ(tuning->SetMode(3, 32, bytes, &err), S_OK);
    ASSERT_EQ(err, 0u);
    // The status word lies right behind the 32 buffer words: 32 address units on with word
    // addressing, 128 with byte addressing.
    EXPECT_EQ(Comm().mStatusAddress(), target->ChannelAddress() + 32 * step);
    EXPECT_EQ(env->HeldTargets(), 1);

    auto data = Buffer(40, 100);
    const ULONG base = 0x40000 * step;
    // 40 words do not fit a message of at most 32, so the block has to go out in several; the last
    // word, 100 + 39, proves the final piece arrived.
    ASSERT_EQ(tuning->WriteBlock(base, data.get(), &err), S_OK);
    ASSERT_EQ(err, 0u);
    EXPECT_EQ(target->Peek(base + 39 * step), 139u);

    CTBufferImpl in;
    ASSERT_EQ(tuning->ReadBlock(base + 10 * step, 30, &in, &err), S_OK);   // environment memory read
    ASSERT_EQ(err, 0u);
    EXPECT_EQ(in.GetData()[29], 139u);
    // 20040 words exceed kMaxWordsPerCall (16384), so at least two memory calls are needed. The
    // block starts 20000 words below base, which puts base + 39 at index 20039.
    ASSERT_EQ(tuning->ReadBlock(base - 20000 * step, 20040, &in, &err), S_OK);   // more than one call moves
    ASSERT_EQ(err, 0u);
    EXPECT_EQ(in.GetData()[20039], 139u);
    ASSERT_EQ(tuning->ReadMemory(base, 5, &in, &err), S_OK);
    EXPECT_EQ(in.GetLength(), 5u);
    EXPECT_EQ(in.GetData()[4], 104u);

    auto small = Buffer(3, 7);
    ASSERT_EQ(tuning->WriteMemory(base, small.get(), &err), S_OK);
    EXPECT_EQ(target->Peek(base + 2 * step), 9u);

    const Words records = {1, 0x00000001, base + 50 * step, 0xABCD};
    auto msg = std::make_unique<CTBufferImpl>();
    msg->Resize(ULONG(records.size()));
    std::copy(records.begin(), records.end(), msg->GetData());
    ASSERT_EQ(tuning->SendMessageBuffer(msg.get(), &err), S_OK);
    ASSERT_EQ(err, 0u);
    EXPECT_EQ(target->Peek(base + 50 * step), 0xABCDu);

    ULONG v = 0;
    EXPECT_EQ(tuning->QueryProcessingBuffer(0, &v, &err), S_OK);
    EXPECT_EQ(v, sim::kSimRenderBufferWord * step);
    EXPECT_EQ(tuning->QueryOpcode9(0, &v, &err), S_OK);
    EXPECT_EQ(tuning->ProfileInterruptLevel(5, &v, &err), S_OK);
    EXPECT_EQ(v, 5u);
    EXPECT_EQ(tuning->RenderSamples(0, 16, &err), S_OK);
    EXPECT_EQ(tuning->SetProfiledModule(sim::kSimLayoutWord * step, 0x99, &err), S_OK);
    EXPECT_EQ(err, 0u);
    EXPECT_EQ(target->ProfiledModule(), 0x99u);

    ASSERT_EQ(tuning->SetMode(1, 32, bytes, &err), S_OK);
    EXPECT_EQ(env->HeldTargets(), 0);
    // With the channel released the refusal shows in err alone; the return value is still S_OK, so
    // a caller has to look at both.
    EXPECT_EQ(tuning->ReadBlock(base, 1, &in, &err), S_OK);
    EXPECT_EQ(err, 260u);
}

// Tells two kinds of failure apart: a damaged reply fails the call with 259, while a reply that
// never counts as arrived returns S_OK with 257.
TEST_P(Hxl, InjectedFaults)
{
    ASSERT_EQ(tuning->SetMode(3, 32, bytes, &err), S_OK);
    CTBufferImpl in;
    struct Case {
        sim::Fault fault;
        unsigned delay;
        HRESULT hr;
        ULONG err;
    } cases[] = {
        {sim::Fault::BadChecksum, 0, E_FAIL, 259},
        {sim::Fault::WrongToggle, 0, S_OK, 257},
        {sim::Fault::ShortReply, 0, E_FAIL, 259},
        {sim::Fault::Busy, 20, S_OK, 0},      // late, within the polls
        {sim::Fault::Busy, 400, S_OK, 257},   // later than 202 polls
        {sim::Fault::NoReply, 0, S_OK, 257},
    };
    for (const auto& c : cases) {
        target->InjectFault(c.fault, 1, c.delay);
        tap.statusReads = 0;
        EXPECT_EQ(tuning->ReadMemory(0x100 * step, 2, &in, &err), c.hr) << int(c.fault);
        EXPECT_EQ(err, c.err) << int(c.fault);
        if (c.err == 257 && c.fault != sim::Fault::WrongToggle) {
            // 202 status reads are two more than kMaxPolls, so a reply late by 20 polls gets
            // through and one late by 400 does not.
            EXPECT_EQ(tap.statusReads, 202);
        }
        // Removed here so that a fault still pending, such as the reply delayed by 400, cannot
        // spoil the next case.
        target->ClearFaults();
    }
    ULONG dummy = 0;
    EXPECT_EQ(tuning->QueryOpcode9(0, &dummy, &err), S_OK);   // the link recovers
    EXPECT_EQ(err, 0u);
}

// The upper half of the status word and of the header gives a length in words. 0x00400004
// announces 64 for a buffer of 32, 0x00000004 announces 0, and 0x00040004 announces 4 where the
// header says 3. None is taken as a reply, so polling runs to its limit and err is 257.
TEST_P(Hxl, BadStatusWordsCountAsPolls)
{
    ASSERT_EQ(tuning->SetMode(3, 32, bytes, &err), S_OK);
    const uint32_t status = target->StatusAddress();
    struct Case {
        const char* what;
        uint32_t statusWord;
        uint32_t header;   // first buffer word the channel shows
    } cases[] = {
        {"announces more than the buffer", 0x00400004, 0x00030000},
        {"announces nothing", 0x00000004, 0x00030000},
        {"header differs from the announcement", 0x00040004, 0x00030000},
    };
    for (const auto& c : cases) {
        // Answers the status word and reads that start at the channel buffer; false sends any
        // other read on to the simulated target.
        tap.read = [&](uint32_t a, uint32_t n, std::vector<uint32_t>* w) {
            if (a == status) *w = {c.statusWord};
            else if (a == target->ChannelAddress()) w->assign(n, c.header);
            else return false;
            return true;
        };
        tap.statusReads = 0;
        EXPECT_EQ(tuning->SetDemandRenderMode(0, &err), S_OK) << c.what;
        EXPECT_EQ(err, 257u) << c.what;
        EXPECT_EQ(tap.statusReads, 202) << c.what;
    }
    // The function refers to c, which went with the loop, so it must be gone before TearDown can
    // cause another read.
    tap.read = nullptr;
}

// The first four presets already fail in SetMode, which returns S_OK with 263 and leaves later
// messages at 260. The last two let the connection succeed and fail the first transfer with 5,
// after which the channel is disabled.
TEST_P(Hxl, EnvironmentFailures)
{
    struct Case {
        const char* preset;
        ULONG setModeErr;
        ULONG sendErr;   // of a message after SetMode(3)
        HRESULT sendHr;  // a failed reply read is a failed receive
    } cases[] = {
        {"not-running", 263, 260, S_OK},
        {"no-plugin", 263, 260, S_OK},
        {"no-target", 263, 260, S_OK},
        {"no-channel", 263, 260, S_OK},
        {"write-fails", 0, 5, S_OK},
        {"read-fails", 0, 5, E_FAIL},
    };
    for (const auto& c : cases) {
        Preset(c.preset);
        ASSERT_EQ(tuning->SetMode(3, 32, bytes, &err), S_OK);
        EXPECT_EQ(err, c.setModeErr) << c.preset;
        EXPECT_EQ(tuning->SetDemandRenderMode(0, &err), c.sendHr) << c.preset;
        EXPECT_EQ(err, c.sendErr) << c.preset;
        if (c.sendErr == 5) {
            // The failure disabled the channel: the next message says so instead of error 0.
            EXPECT_EQ(tuning->SetDemandRenderMode(0, &err), S_OK);
            EXPECT_EQ(err, 263u) << c.preset;
            tuning->SetMode(1, 32, bytes, &err);
        }
        Preset("good");
        ASSERT_EQ(tuning->SetMode(3, 32, bytes, &err), S_OK);   // a later try starts afresh
        EXPECT_EQ(err, 0u) << c.preset;
        EXPECT_EQ(tuning->SetDemandRenderMode(0, &err), S_OK);
        EXPECT_EQ(err, 0u) << c.preset;
        tuning->SetMode(1, 32, bytes, &err);
    }
    // Neither the failed connections nor the failed transfers may leave a target object
    // unreleased.
    EXPECT_EQ(env->HeldTargets(), 0);
}

TEST_P(Hxl, FragmentationAndLongRequests)
{
    devenv::InprocState s = env->State();
    s.sessionName = CHXLComm::kFragmentSession;
    env->SetState(s);
    ASSERT_EQ(tuning->SetMode(3, 32, bytes, &err), S_OK);
    EXPECT_TRUE(Comm().mIsFragmenting());
    auto data = Buffer(7, 1);   // write block of 7 words: a 10-word request
    tap.writes.clear();
    ASSERT_EQ(tuning->WriteBlock(0x500 * step, data.get(), &err), S_OK);
    ASSERT_EQ(err, 0u);
    const uint32_t a = target->ChannelAddress();
    // The ten words go out as 4, 4 and 2, and the status word comes last, so the channel is not
    // told of a message before all of it is in the buffer.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {a, 4}, {a + 4 * step, 4}, {a + 8 * step, 2}, {target->StatusAddress(), 1}};
    EXPECT_EQ(tap.writes, expected);
    EXPECT_EQ(target->Peek((0x500 + 6) * step), 7u);
    tuning->SetMode(1, 32, bytes, &err);
    EXPECT_FALSE(Comm().mIsFragmenting());

    // A request longer than the channel buffer never reaches target memory.
    s.sessionName = "Other";
    env->SetState(s);
    ASSERT_EQ(tuning->SetMode(3, 32, bytes, &err), S_OK);
    ULONG bytesWritten = 7;
    Words big(33, 0);
    big[0] = 33u << 16;
    tap.writes.clear();
    EXPECT_FALSE(Comm().Write(big.data(), 33, &bytesWritten, &err));
    EXPECT_EQ(err, 3u);
    EXPECT_TRUE(tap.writes.empty());
    // The header now says 32 while 33 words are passed, a mismatch reported as 5.
    big[0] = 32u << 16;
    EXPECT_FALSE(Comm().Write(big.data(), 33, &bytesWritten, &err));
    EXPECT_EQ(err, 5u);
}

INSTANTIATE_TEST_SUITE_P(AddressUnits, Hxl, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ByteAddressed" : "WordAddressed"; });
