// Reads of DSP memory, the framework's status polls and the profiling requests.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/services/fakes/fakes.h"
#include "ztapp/tuning/host/tests/fakehost.h"

using namespace zt::hosttest;

namespace {

// Copies the float's bytes unchanged into a word, the form in which the fake DSP memory holds it:
// 2.5f becomes 0x40200000. A cast would convert the value to 2 instead.
std::uint32_t Bits(float f)
{
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

}  // namespace

// Runs the same two reads with the atomic flag off and on. The flag must pick the library
// operation without changing the values that come back.
TEST(TuningReads, EachReadUsesOneFreshBufferAndTheRightOperation)
{
    for (bool atomic : {false, true}) {
        ScopedServices services;
        TunedHost t;
        // 0xFFFFFFFE is stored unsigned and must come back through the int32 array as -2, so the
        // sign survives the read.
        t.Lib().memory = {{0x500, 0xFFFFFFFE}, {0x501, Bits(2.5f)}, {0x502, 7}};
        std::int32_t words[3] = {};
        // Starts at a value no successful read leaves, so the 0 checked below proves that the call
        // wrote the status.
        int status = 99;
        ASSERT_TRUE(t.host->mReadArray(0x500, 3, words, &status, atomic));
        EXPECT_EQ(status, 0);
        EXPECT_EQ(words[0], -2);
        EXPECT_EQ(words[2], 7);
        float f = 0;
        ASSERT_TRUE(t.host->mReadFloat(0x501, &f, nullptr, atomic));
        EXPECT_EQ(f, 2.5f);
        const char* op = atomic ? "ReadMemory" : "ReadBlock";
        // One call for the three-word array and one for the float: an array is fetched in a single
        // operation, not word by word.
        EXPECT_EQ(t.Lib().CallsOf(op).size(), 2u);
        EXPECT_TRUE(t.Lib().CallsOf(atomic ? "ReadBlock" : "ReadMemory").empty());
        EXPECT_EQ(t.Lib().CallsOf("CreateBuffer").size(), 2u);
        EXPECT_EQ(g_liveBuffers, 3);   // only the message buffer and the two automation buffers remain
    }
}

// The address sent to the library depends on both the family and the element width. In the byte
// family element 3 lies at 0x100C for 32 bits and at 0x1006 for 16 bits; in the word family both
// widths give 0x1003.
TEST(TuningReads, ElementsAreAddressedByFamilyAndWidth)
{
    const struct {
        bool byteFamily;
        bool shortElement;
        std::uint32_t expectedAddress;
    } cases[] = {
        {true, false, 0x1000 + 12},   // 32-bit element 3: + 4i
        {true, true, 0x1000 + 6},     // 16-bit element 3: + 2i
        {false, false, 0x1000 + 3},
        {false, true, 0x1000 + 3},
    };
    for (const auto& c : cases) {
        ScopedServices services;
        TunedHost t(c.byteFamily);
        // The low half, 0x8001, has its top bit set, so the short read must return a negative
        // number, -32767, while the int read returns the whole word.
        t.Lib().memory[c.expectedAddress] = 0x12348001;
        std::int32_t i = 0;
        std::int16_t s = 0;
        int status = 99;
        const bool ok = c.shortElement ? t.host->mReadShortElement(0x1000, &s, 3, &status, false)
                                       : t.host->mReadIntElement(0x1000, &i, 3, &status, false);
        ASSERT_TRUE(ok);
        EXPECT_EQ(t.Lib().CallsOf("ReadBlock").at(0).a, c.expectedAddress);
        if (c.shortElement)
            EXPECT_EQ(s, static_cast<std::int16_t>(0x8001));   // the low 16 bits of the word
        else
            EXPECT_EQ(i, 0x12348001);
    }
}

// Goes through the reasons for which a read is turned down before it reaches the DSP. The output
// variable must keep its 42 throughout, and the status must not be left at 0 where it is checked.
TEST(TuningReads, RefusedReadsTouchNothingAndNeverLookLikeSuccess)
{
    ScopedServices services;
    TunedHost t;
    std::vector<std::string> traces;
    t.host->m_trace = [&](const std::string& s) { traces.push_back(s); };
    std::int32_t v = 42;
    int status = 0;

    // Address 0: the trace, nothing recorded, nothing asked.
    EXPECT_FALSE(t.host->mReadInt(0, &v, &status, false));
    EXPECT_EQ(traces, std::vector<std::string>{"CZTApp::mGetValue:Invalid symbol address encountered"});
    EXPECT_EQ(g_hrAutomationError, S_OK);

    // Outside tuning mode: nothing recorded; the status says why.
    t.env->toolMode = 1;
    EXPECT_FALSE(t.host->mReadInt(0x100, &v, &status, false));
    EXPECT_EQ(status, static_cast<int>(TUNING_ERR_NOT_TUNING));
    EXPECT_EQ(g_hrAutomationError, S_OK);
    // Back in tuning mode, so that the next refusal is caused by the index and not by the mode.
    t.env->toolMode = 3;

    // An element before the first or past the address space is never read.
    EXPECT_FALSE(t.host->mReadIntElement(0x100, &v, -1, &status, false));
    EXPECT_NE(status, 0);
    // Covers the three refusals so far: address 0, the wrong mode and the negative index. It is
    // checked before the link is closed, so calls made by closing cannot blur it.
    EXPECT_TRUE(t.Lib().calls.empty());
    EXPECT_EQ(v, 42);

    // Link closed: recorded as such.
    t.host->mCloseTuningLink();
    // Keeps the environment marked as tuning, so the refusal below is about the closed link:
    // TUNING_ERR_CONNECT and not TUNING_ERR_NOT_TUNING.
    t.env->tuningActive = true;
    EXPECT_FALSE(t.host->mReadInt(0x100, &v, &status, false));
    EXPECT_EQ(status, static_cast<int>(TUNING_ERR_CONNECT));
    EXPECT_EQ(g_hrAutomationError, ZT_E_PORT_OPEN);
    EXPECT_EQ(v, 42);
}

// Passing a status pointer hands the decision to the caller: the error is returned and still
// recorded in g_hrAutomationError, but no box appears.
TEST(TuningReads, WithAStatusTheCallerDecidesAndNoBoxIsShown)
{
    ScopedServices services;
    TunedHost t;
    std::int32_t v = 42;
    int status = 0;
    // Each pair answers one call in turn, as an HRESULT and a tuning code. The first call succeeds
    // but carries a code; the second fails with code 0, which must be turned into
    // TUNING_ERR_OP_FAILED or the caller would see success.
    t.Lib().script["ReadBlock"] = {{S_OK, TUNING_ERR_BUSY}, {E_FAIL, 0}};
    EXPECT_FALSE(t.host->mReadInt(0x100, &v, &status, false));
    EXPECT_EQ(status, static_cast<int>(TUNING_ERR_BUSY));
    EXPECT_EQ(g_hrAutomationError, ZT_E_DSP_READ);
    // A failed call that leaves no code still never reads as success.
    EXPECT_FALSE(t.host->mReadInt(0x100, &v, &status, false));
    EXPECT_EQ(status, static_cast<int>(TUNING_ERR_OP_FAILED));
    EXPECT_EQ(v, 42);
    EXPECT_TRUE(services.boxes.shown.empty());
}

// With a null status the host asks the user itself. Retry repeats the read, and Cancel ends it
// with false and a recorded error.
TEST(TuningReads, WithoutAStatusAFailureAsksRetryOrCancel)
{
    ScopedServices services;
    TunedHost t;
    t.Lib().memory[0x100] = 77;
    std::int32_t v = 0;
    // Only one failure is scripted, so the retried read falls through to the fake memory and finds
    // 77.
    t.Lib().script["ReadBlock"] = {{S_OK, TUNING_ERR_TIMEOUT}};
    services.boxes.answers = {IDRETRY};
    EXPECT_TRUE(t.host->mReadInt(0x100, &v, nullptr, false));
    EXPECT_EQ(v, 77);
    ASSERT_EQ(services.boxes.shown.size(), 1u);
    EXPECT_EQ(services.boxes.shown[0].type, MB_RETRYCANCEL);
    // rfind from position 0 is a prefix test, so the box may say more after this text.
    EXPECT_EQ(services.boxes.shown[0].text.rfind("Communication error while tuning : Timeout waiting for reply", 0), 0u);
    // A failure cured by a retry leaves no recorded error behind.
    EXPECT_EQ(g_hrAutomationError, S_OK);

    t.Lib().script["ReadBlock"] = {{S_OK, TUNING_ERR_TIMEOUT}};
    services.boxes.answers = {IDCANCEL};
    v = 5;
    EXPECT_FALSE(t.host->mReadInt(0x100, &v, nullptr, false));
    // A cancelled read leaves the caller's value alone, unlike the array of doubles, which is
    // zeroed after a failure.
    EXPECT_EQ(v, 5);
    EXPECT_EQ(g_hrAutomationError, ZT_E_DSP_READ);
}

// Float arrays hold the bit patterns the float writers put there on both families.
TEST(TuningReads, ArraysAsDoubleAreFloatsOnBothFamiliesAndZeroAfterAFailure)
{
    for (bool byteFamily : {false, true}) {
        ScopedServices services;
        TunedHost t(byteFamily);
        // Neighbouring 32-bit elements are 4 addresses apart in the byte family and 1 apart in the
        // word family.
        const std::uint32_t step = byteFamily ? 4 : 1;
        t.Lib().memory = {{0x100, Bits(-3.0f)}, {0x100 + step, Bits(0.5f)}};
        double d[2] = {9, 9};
        int status = 99;
        ASSERT_TRUE(t.host->mReadArrayAsDouble(0x100, 2, d, &status, false));
        EXPECT_EQ(d[0], -3.0);
        EXPECT_EQ(d[1], 0.5);

        t.Lib().script["ReadBlock"] = {{S_OK, TUNING_ERR_TIMEOUT}};
        EXPECT_FALSE(t.host->mReadArrayAsDouble(0x100, 2, d, &status, false));
        // The array still held -3.0 and 0.5 from the good read, so the zeros show that the failed
        // read cleared it.
        EXPECT_EQ(d[0], 0.0);
        EXPECT_EQ(d[1], 0.0);
        EXPECT_EQ(status, static_cast<int>(TUNING_ERR_TIMEOUT));
    }
}

TEST(TuningPolls, TheLayoutStatusBlockGivesTheLoads)
{
    ScopedServices services;
    TunedHost t;
    t.env->symbols = {{"&Layout1.iSampleRate", 0x1004}, {"&QMXMaster.iFlags", 0x1100}};
    t.env->clock = 400;
    t.env->tickSize = 64;
    // The poll takes six consecutive words starting at the sample rate's symbol: rate, load
    // cycles, peak cycles, block size, module cycles and module peak cycles.
    t.Lib().memory = {{0x1004, 48000}, {0x1005, 12000}, {0x1006, 16000}, {0x1007, 1000},
                      {0x1008, 2000},  {0x1009, 3000},  {0x1100, 0x25}};
    ZtLayoutStatus s;
    ULONG error = 99;
    ASSERT_TRUE(t.host->mPollLayout(&s, &error));
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(s.sampleRate, 48000);
    // Cycles of a second over the 400 million of the clock: the layout's per block of 1000 samples,
    // the module's per tick of 64.
    EXPECT_DOUBLE_EQ(s.load, 12000.0 * 48 / 400e6);
    // The module is counted per tick: 48000 / 64 gives 750 ticks a second, so 2000 cycles a tick
    // are 1.5 million of 400 million, or 0.00375.
    EXPECT_DOUBLE_EQ(s.peak, 16000.0 * 48 / 400e6);
    EXPECT_DOUBLE_EQ(s.moduleLoad, 2000.0 * 750 / 400e6);
    EXPECT_DOUBLE_EQ(s.modulePeak, 3000.0 * 750 / 400e6);
    int flags = 0;
    ASSERT_TRUE(t.host->mPollMasterFlags(&flags, &error));
    EXPECT_EQ(flags, 0x25);
    // One read for the layout's six words and one for the flags.
    EXPECT_EQ(t.Lib().CallsOf("ReadBlock").size(), 2u);   // polls never use the atomic read

    // A zero divisor gives loads of 0 but still the rate and the module loads; no layout: module loads 0.
    t.Lib().memory[0x1007] = 0;
    std::vector<std::string> traces;
    t.host->m_trace = [&](const std::string& x) { traces.push_back(x); };
    ASSERT_TRUE(t.host->mPollLayout(&s, &error));
    EXPECT_EQ(s.load, 0);
    EXPECT_EQ(s.peak, 0);
    EXPECT_EQ(s.sampleRate, 48000);
    EXPECT_GT(s.moduleLoad, 0);
    // A negative tick size is how the environment reports that there is no layout. The poll still
    // succeeds, but it leaves a trace.
    t.env->tickSize = -1;
    ASSERT_TRUE(t.host->mPollLayout(&s, &error));
    EXPECT_EQ(s.moduleLoad, 0);
    // Exactly one trace after two polls: the zero block size was handled without one.
    EXPECT_EQ(traces, std::vector<std::string>{"ERROR:Null pointer access in mPollLayout()"});
}

TEST(TuningPolls, PollsAreSilentAndSkipThemselvesInsideABox)
{
    ScopedServices services;
    TunedHost t;
    ULONG error = 99;
    int flags = 0;
    // The symbol cannot be looked up: false, no code, no box, nothing recorded.
    EXPECT_FALSE(t.host->mPollMasterFlags(&flags, &error));
    // The 99 was overwritten with 0, which lets a caller tell a failed lookup from a tuning error
    // such as the timeout below.
    EXPECT_EQ(error, 0u);
    t.env->symbols["&QMXMaster.iFlags"] = 0x1100;
    t.Lib().script["ReadBlock"] = {{S_OK, TUNING_ERR_TIMEOUT}};
    EXPECT_FALSE(t.host->mPollMasterFlags(&flags, &error));
    EXPECT_EQ(error, TUNING_ERR_TIMEOUT);
    EXPECT_TRUE(services.boxes.shown.empty());
    EXPECT_EQ(g_hrAutomationError, S_OK);

    // While a Retry/Cancel box is open the poll asks nothing and answers "busy", so polling goes on.
    struct PollingBox : IMessageBoxUi {
        CZtTuningHost* host;
        // Starts true so that the false expected later also proves that Show ran and polled.
        bool polled = true;
        ULONG error = 0;
        int Show(const std::string&, const std::string&, unsigned) override
        {
            // Polls from inside the box's own call, while the host is still waiting for the
            // answer.
            int flags = 0;
            polled = host->mPollMasterFlags(&flags, &error);
            return IDCANCEL;
        }
    } box;
    box.host = t.host.get();
    g_pMessageBoxUi = &box;
    // Earlier polls have already made reads, so the count is compared before and after, not with
    // zero.
    const size_t readsBefore = t.Lib().CallsOf("ReadBlock").size();
    t.host->mReportTuningError(S_OK, TUNING_ERR_TIMEOUT, MB_RETRYCANCEL);
    // Put back before the local box goes out of scope, or the global pointer would be left
    // dangling.
    g_pMessageBoxUi = &services.boxes;
    EXPECT_FALSE(box.polled);
    EXPECT_EQ(box.error, TUNING_ERR_BUSY);
    EXPECT_EQ(t.Lib().CallsOf("ReadBlock").size(), readsBefore);
}

TEST(TuningPolls, TheBitStreamDetectorReadsFiveWordsThroughTheSecondBlockRead)
{
    ScopedServices services;
    TunedHost t;
    t.env->symbols["&FWMaster.iBitStreamDetectorState"] = 0x1200;
    t.Lib().memory = {{0x1200, 11}, {0x1202, 22}};
    int first = 0, second = 0;
    ULONG error = 99;
    ASSERT_TRUE(t.host->mPollBitStreamDetector(&first, &second, &error));
    // The results come in the opposite order to memory: the first is the word at offset 2, the
    // second the word at offset 0.
    EXPECT_EQ(first, 22);
    EXPECT_EQ(second, 11);
    ASSERT_EQ(t.Lib().CallsOf("ReadBlock2").size(), 1u);
    EXPECT_EQ(t.Lib().CallsOf("ReadBlock2")[0].b, 5u);
}

TEST(TuningProfiling, RequestsGoToTheLayoutAndFailuresAreRecorded)
{
    ScopedServices services;
    TunedHost t;
    t.env->symbols["&Layout1"] = 0x1000;
    ULONG error = 99;
    ASSERT_TRUE(t.host->mSelectProfiledModule(0x4400, &error));
    const auto select = t.Lib().CallsOf("SetProfiledModule");
    ASSERT_EQ(select.size(), 1u);
    EXPECT_EQ(select[0].a, 0x1000u);
    EXPECT_EQ(select[0].b, 0x4400u);
    t.Lib().script["SetProfiledModule"] = {{S_OK, TUNING_ERR_BUSY}};
    // The error code reaches the caller as it is, while the recorded value is ZT_E_TUNING_TIMEOUT
    // for a busy reply just as for the timeout further down.
    EXPECT_FALSE(t.host->mSelectProfiledModule(0, &error));
    EXPECT_EQ(error, TUNING_ERR_BUSY);
    EXPECT_EQ(g_hrAutomationError, ZT_E_TUNING_TIMEOUT);

    // Interrupt-level profiling hands back the reply word in every case.
    g_hrAutomationError = S_OK;
    t.Lib().interruptReply = 1234;
    ULONG reply = 0;
    EXPECT_TRUE(t.host->mProfileInterruptLevel(5000, &reply));
    EXPECT_EQ(reply, 1234u);
    t.Lib().script["ProfileInterruptLevel"] = {{S_OK, TUNING_ERR_TIMEOUT}};
    // Cleared so that the 1234 below must come from the failed call and not from the one before.
    reply = 0;
    EXPECT_FALSE(t.host->mProfileInterruptLevel(5000, &reply));
    EXPECT_EQ(reply, 1234u);
    EXPECT_EQ(g_hrAutomationError, ZT_E_TUNING_TIMEOUT);
    EXPECT_TRUE(services.boxes.shown.empty());
}

TEST(TuningProfiling, ThePeakResetIsAOneRecordMessage)
{
    ScopedServices services;
    TunedHost t;
    EXPECT_FALSE(t.host->mResetProfilePeak());   // the symbol cannot be looked up
    t.env->symbols["&Layout1.iProfileCyclesPeak"] = 0x1006;
    EXPECT_TRUE(t.host->mResetProfilePeak());
    // The record carries the looked-up address, 0x1006, followed by 0.
    EXPECT_EQ(t.TakeMessages(), (std::vector<Words>{{1, 1, 0x1006, 0}}));
    t.Lib().script["SendMessageBuffer"] = {{S_OK, TUNING_ERR_TIMEOUT}};
    EXPECT_FALSE(t.host->mResetProfilePeak());   // cancelled: not reported as done
    t.env->toolMode = 1;
    // Forgets the earlier lookups, so the empty list below shows that outside tuning mode the
    // reset is refused before the symbol is even looked up.
    t.env->lookups.clear();
    EXPECT_FALSE(t.host->mResetProfilePeak());
    EXPECT_TRUE(t.env->lookups.empty());
}
