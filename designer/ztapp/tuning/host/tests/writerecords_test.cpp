// Message groups and write records: golden opcode-5 payloads for every record kind, folding and
// splitting on both address families, refused writes, failed sends, and a property test that decodes
// random payloads independently (and through the simulated target) onto memory.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "platform/services/fakes/fakes.h"
#include "sim/target/simtarget.h"
#include "ztapp/tuning/host/tests/fakehost.h"

using namespace zt::hosttest;

namespace {

// One step of a test sequence against the host.
struct Op {
    // The kinds map one to one onto the host calls made in Apply. For kStatus, addr is the module
    // instance and value carries the status.
    enum Kind { kBegin, kBeginAtomic, kEnd, kInt, kShort, kStatus } kind;
    std::uint32_t addr = 0;
    std::uint32_t value = 0;
    int index = 0;
};
// These short makers keep the case tables on a few lines. Members that a maker leaves out keep
// their defaults, so I(a, v) has index 0.
Op B() { return {Op::kBegin}; }
Op BA() { return {Op::kBeginAtomic}; }
Op E() { return {Op::kEnd}; }
Op I(std::uint32_t a, std::uint32_t v, int index = 0) { return {Op::kInt, a, v, index}; }
Op S(std::uint32_t a, std::uint16_t v, int index = 0) { return {Op::kShort, a, v, index}; }
// A negative status goes through the unsigned value and is cast back in Apply, so St(0x3000, -1)
// reaches the host as -1.
Op St(std::uint32_t a, int status) { return {Op::kStatus, a, static_cast<std::uint32_t>(status)}; }

// Plays one step on the host. Nothing is checked here; the tests look at the messages, output
// lines and error code afterwards.
void Apply(CZtTuningHost& host, const Op& op)
{
    switch (op.kind) {
    case Op::kBegin: host.mBeginMessage(false); break;
    case Op::kBeginAtomic: host.mBeginMessage(true); break;
    case Op::kEnd: host.mEndMessage(); break;
    case Op::kInt:
        // Index 0 takes the plain call and any other index, negative ones included, the element
        // call. A case that lists indexes 0, 1 and 2 therefore also checks that plain and element
        // writes fold together.
        if (op.index)
            host.mWriteIntElement(op.addr, static_cast<std::int32_t>(op.value), op.index);
        else
            host.mWriteInt(op.addr, static_cast<std::int32_t>(op.value));
        break;
    case Op::kShort:
        if (op.index)
            host.mWriteShortElement(op.addr, static_cast<std::uint16_t>(op.value), op.index);
        else
            host.mWriteShort(op.addr, static_cast<std::uint16_t>(op.value));
        break;
    case Op::kStatus: host.mWriteModuleStatus(op.addr, static_cast<int>(op.value)); break;
    }
}

// Counts the split warnings by kind and exact wording. A case that expects 0 says only that this
// warning is absent, not that the output is empty.
int Warnings(const CRWStatusWnd& out)
{
    int n = 0;
    for (const auto& l : out.Lines())
        n += l.kind == CRWStatusWnd::kWarning &&
             l.text == "WARNING: Tuning message buffer exceeded while atomic section open. Try increasing size of "
                       "tuning message buffer.";
    return n;
}

// Eleven falling addresses in one group: nothing folds; nine records fill a 32-word buffer.
std::vector<Words> FallingElevenMessages()
{
    // Each payload starts with its record count. A 32-word buffer leaves 30 words for the payload,
    // since the frame takes two: nine records need 1 + 9 * 3 = 28 words, a tenth would make 31.
    // Hence 9 records, then the remaining 2.
    Words first = {9}, second = {2};
    // Each record is header 1, address and value. Addresses fall from 0x2010 while values rise
    // from 100, so a swapped or lost record shows up in the comparison.
    for (std::uint32_t k = 0; k < 11; ++k)
        (k < 9 ? first : second).insert((k < 9 ? first : second).end(), {1u, 0x2010 - k, 100 + k});
    return {first, second};
}

}  // namespace

TEST(WriteRecords, GoldenPayloadsOfEveryKindFoldedAndSplit)
{
    // A record header holds the atomic flag in bit 31, the kind in bits 16 and 17 and a count (or
    // the status) in the low 16 bits. Kind 0 is one 32-bit value, 1 a run with a mask, 2 a module
    // status, 3 packed 16-bit values. So 0x80010002 is an atomic run of two values, and 0x00020003
    // sets status 3.
    const struct Case {
        const char* name;
        // True selects byte addresses, where neighbouring 32-bit words lie 4 apart; false selects
        // word addresses, where they lie 1 apart. The same run is 0x8000, 0x8004, 0x800C on one
        // and 0x2000, 0x2001, 0x2003 on the other, with the same mask.
        bool byteFamily;
        // Size of the whole framed message in words; the payload gets two fewer. With 8 words the
        // payload has 6: a run of two takes count, header, base, mask and two values, exactly 6,
        // so a third value opens a new message. A plain record and a status also fit, 1 + 3 + 2 =
        // 6.
        int bufferWords;
        // Folding needs the same width and atomic flag, and an address beyond the last one within
        // the run's reach. A status in between ends the run, because the order of the writes must
        // survive.
        std::vector<Op> ops;
        // Bit n of a run's mask is set when the word at offset n + 1 is skipped. Offsets 0, 1 and
        // 3 skip only offset 2, so the mask is 0x2. Offsets 0 and 32 skip 1 to 31, which sets bits
        // 0 to 30: 0x7FFFFFFF. Offset 33 has no bit and starts a new record.
        std::vector<Words> messages;
        // A group that is split warns once, however its records are spread over the messages.
        int warnings;
    } cases[] = {
        {"run with a skipped word", false, 32, {B(), I(0x2000, 1), I(0x2001, 2), I(0x2003, 3), E()},
         {{1, 0x00010003, 0x2000, 0x00000002, 1, 2, 3}}, 0},
        {"run on byte addresses", true, 32, {B(), I(0x8000, 1), I(0x8004, 2), I(0x800C, 3), E()},
         {{1, 0x00010003, 0x8000, 0x00000002, 1, 2, 3}}, 0},
        {"elements fold like words", true, 32, {B(), I(0x8000, 5, 0), I(0x8000, 6, 1), I(0x8000, 7, 2), E()},
         {{1, 0x00010003, 0x8000, 0, 5, 6, 7}}, 0},
        {"offset 32 is the run's reach", false, 32, {B(), I(0x2000, 1), I(0x2020, 2), E()},
         {{1, 0x00010002, 0x2000, 0x7FFFFFFF, 1, 2}}, 0},
        {"offset 33 is beyond it", false, 32, {B(), I(0x2000, 1), I(0x2021, 2), E()},
         {{2, 1, 0x2000, 1, 1, 0x2021, 2}}, 0},
        {"a run ends at 33 words", false, 64,
         {B(), I(0x2000, 0), I(0x2010, 1), I(0x2020, 2), I(0x2021, 3), E()},
         {{2, 0x00010003, 0x2000, 0x7FFF7FFF, 0, 1, 2, 1, 0x2021, 3}}, 0},
        {"the same address twice", false, 32, {B(), I(0x2000, 1), I(0x2000, 2), E()},
         {{2, 1, 0x2000, 1, 1, 0x2000, 2}}, 0},
        {"16-bit elements pack two a word", true, 32, {B(), S(0x8000, 0x1111, 0), S(0x8000, 0x2222, 1), S(0x8000, 0x3333, 2), E()},
         {{1, 0x00030003, 0x8000, 0x11112222, 0x33330000}}, 0},
        {"16-bit values are 32-bit words on word addresses", false, 32, {S(0x2000, 0x8001), S(0x2000, 0x7FFF, 3)},
         {{1, 1, 0x2000, 0xFFFF8001}, {1, 1, 0x2003, 0x00007FFF}}, 0},
        {"a module status stops folding", false, 32, {B(), I(0x2000, 1), St(0x3000, 2), I(0x2001, 2), E()},
         {{3, 1, 0x2000, 1, 0x00020002, 0x3000, 1, 0x2001, 2}}, 0},
        {"atomicity ends with its own level", false, 32, {B(), BA(), I(0x2000, 1), E(), I(0x2001, 2), E()},
         {{2, 0x80000001, 0x2000, 1, 1, 0x2001, 2}}, 0},
        {"every kind carries the atomic bit", true, 32,
         {BA(), I(0x8000, 1), I(0x8008, 2), St(0x9000, 3), S(0x8100, 4), S(0x8102, 5), E()},
         {{3, 0x80010002, 0x8000, 0x00000001, 1, 2, 0x80020003, 0x9000, 0x80030002, 0x8100, 0x00040005}}, 0},
        {"atomic inside atomic stays one group", false, 32, {BA(), BA(), I(0x2000, 1), E(), I(0x2001, 2), E()},
         {{1, 0x80010002, 0x2000, 0, 1, 2}}, 0},
        {"an empty group still sends its count", false, 32, {B(), E()}, {{0}}, 0},
        {"a lone write goes at once", false, 32, {I(0x2000, 7)}, {{1, 1, 0x2000, 7}}, 0},
        {"lone writes never fold across messages", false, 32, {I(0x2000, 1), I(0x2001, 2)},
         {{1, 1, 0x2000, 1}, {1, 1, 0x2001, 2}}, 0},
        {"an end without a begin sends nothing", false, 32, {E()}, {}, 0},
        // Sound folding on the byte family: only whole words (or 16-bit places) apart.
        {"32-bit values not a whole word apart", true, 32, {B(), I(0x8000, 1), I(0x8006, 2), E()},
         {{2, 1, 0x8000, 1, 1, 0x8006, 2}}, 0},
        {"16-bit values at an odd distance", true, 32, {B(), S(0x8000, 1), S(0x8003, 2), E()},
         {{2, 0x00030001, 0x8000, 0x00010000, 0x00030001, 0x8003, 0x00020000}}, 0},
        {"mixed widths never fold", true, 32, {B(), I(0x8000, 1), S(0x8004, 2), I(0x8008, 3), E()},
         {{3, 1, 0x8000, 1, 0x00030001, 0x8004, 0x00020000, 1, 0x8008, 3}}, 0},
        // Splitting: a group that outgrows the buffer goes in several messages, with the warning.
        {"falling addresses fill a 32-word buffer", false, 32,
         {B(), I(0x2010, 100), I(0x200F, 101), I(0x200E, 102), I(0x200D, 103), I(0x200C, 104), I(0x200B, 105),
          I(0x200A, 106), I(0x2009, 107), I(0x2008, 108), I(0x2007, 109), I(0x2006, 110), E()},
         FallingElevenMessages(), 1},
        {"a run split at the buffer's end", false, 8, {B(), I(0x2000, 1), I(0x2001, 2), I(0x2002, 3), E()},
         {{1, 0x00010002, 0x2000, 0, 1, 2}, {1, 1, 0x2002, 3}}, 1},
        {"a 16-bit run split at the buffer's end", true, 8,
         {B(), S(0x8000, 1), S(0x8002, 2), S(0x8004, 3), S(0x8006, 4), S(0x8008, 5), S(0x800A, 6), S(0x800C, 7), E()},
         {{1, 0x00030006, 0x8000, 0x00010002, 0x00030004, 0x00050006}, {1, 0x00030001, 0x800C, 0x00070000}}, 1},
        {"a status needs only two words of room", false, 8, {B(), I(0x2000, 1), St(0x3000, 1), E()},
         {{2, 1, 0x2000, 1, 0x00020001, 0x3000}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own services and host, so no output line, message or group depth
        // carries over. The services are declared first and so outlive the host.
        ScopedServices services;
        TunedHost t(c.byteFamily, c.bufferWords);
        for (const Op& op : c.ops)
            Apply(*t.host, op);
        // Compares the number of messages, their order and each word, so an extra or empty message
        // fails the case too.
        EXPECT_EQ(t.TakeMessages(), c.messages);
        EXPECT_EQ(Warnings(services.output), c.warnings);
        // Holds for the case with a stray end as well: the depth must not drop below 0, or the
        // next begin would not open a group.
        EXPECT_EQ(t.host->mGetMessageDepth(), 0);
        EXPECT_EQ(g_hrAutomationError, S_OK);
    }
}

TEST(WriteRecords, TheLargestGroupOfTheSessionIsStoredInTheSystem)
{
    ScopedServices services;
    TunedHost t(false, 8);
    // Without this begin each write would be a message of its own, and no group would be larger
    // than one record.
    Apply(*t.host, B());
    for (std::uint32_t k = 0; k < 3; ++k)
        Apply(*t.host, I(0x2010 - k, k));   // one record of 4 words per message: two sent early
    // The end sends the third record, which is still waiting in the buffer.
    Apply(*t.host, E());
    EXPECT_EQ(t.TakeMessages().size(), 3u);
    // The stored figure is larger than the 8-word buffer, so it measures the whole group and not
    // its largest single message.
    EXPECT_EQ(t.env->maxMessage, 12);
}

TEST(WriteRecords, WritesThatWouldLandAtAJunkAddressAreRefusedWithALine)
{
    // Each refused write must leave no message and at least one trace. The automation error stays
    // S_OK: a refusal is not recorded as a failed send.
    const struct {
        const char* name;
        bool byteFamily;
        // The end of the address space is found by adding the element's offset. On byte addresses
        // 0xFFFFFFF8 + 3 * 4 and 0xFFFFFFFE + 1 * 2 both pass 0xFFFFFFFF; wrapped to 32 bits they
        // would land at 4 and 0.
        Op op;
        // Address 0 stands for an unresolved variable. A plain write to it leaves only the trace,
        // while an element write also puts a line in the output window.
        const char* line;   // null: only the trace
    } cases[] = {
        {"an unresolved variable", false, I(0, 1), nullptr},
        {"an element of an unresolved variable", true, I(0, 1, 2),
         "Tuning write refused: the variable's DSP address is unresolved."},
        {"an element past the address space", true, I(0xFFFFFFF8u, 1, 3),
         "Tuning write refused: the element lies outside the DSP's address space."},
        {"a 16-bit element past the address space", true, S(0xFFFFFFFEu, 1, 1),
         "Tuning write refused: the element lies outside the DSP's address space."},
        {"a negative element", false, I(0x2000, 1, -1),
         "Tuning write refused: the element lies outside the DSP's address space."},
        {"a status outside 0-3", false, St(0x3000, 4), "Tuning write refused: module status 4 is not 0, 1, 2 or 3."},
        {"a negative status", false, St(0x3000, -1), "Tuning write refused: module status -1 is not 0, 1, 2 or 3."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedServices services;
        TunedHost t(c.byteFamily);
        std::vector<std::string> traces;
        // Collects the trace texts, the only sign of the refusal in the case without an output
        // line.
        t.host->m_trace = [&](const std::string& s) { traces.push_back(s); };
        Apply(*t.host, c.op);
        EXPECT_TRUE(t.TakeMessages().empty());
        EXPECT_FALSE(traces.empty());
        if (c.line) {
            // The assertion stops the test before Lines()[0] is read from an empty list.
            ASSERT_EQ(services.output.Lines().size(), 1u);
            EXPECT_EQ(services.output.Lines()[0].text, c.line);
            EXPECT_EQ(services.output.Lines()[0].kind, CRWStatusWnd::kError);
        } else {
            EXPECT_EQ(traces[0], "CZTApp::_mSendUpdate:Invalid symbol address encountered");
            EXPECT_TRUE(services.output.Lines().empty());
        }
        EXPECT_EQ(g_hrAutomationError, S_OK);
    }
}

TEST(WriteRecords, ABufferSmallerThanOneRecordRefusesWrites)
{
    ScopedServices services;
    TunedHost t;
    // One plain write needs 6 words: two for the frame, one for the record count and three for the
    // record. With 5 no split could help, so the write is refused instead of sent in parts.
    t.env->bufferWords = 5;   // changed on the system after loading
    Apply(*t.host, I(0x2000, 1));
    EXPECT_TRUE(t.TakeMessages().empty());
    ASSERT_EQ(services.output.Lines().size(), 1u);
    EXPECT_EQ(services.output.Lines()[0].text,
              "Tuning write refused: the tuning message buffer is smaller than one write record (6 words).");
}

TEST(WriteRecords, OutsideTuningNothingHappensAndWithoutALinkTheCallIsRecorded)
{
    ScopedServices services;
    TunedHost t;
    // Any tool mode but 3 counts as outside tuning for these calls. The begin and end are included
    // to show that an empty group does not send its count either.
    t.env->toolMode = 1;
    for (const Op& op : {B(), I(0x2000, 1), St(0x3000, 1), E()})
        Apply(*t.host, op);
    t.env->toolMode = 3;
    // The right tool mode alone is not enough: with tuning inactive the write is dropped just as
    // silently.
    t.env->tuningActive = false;
    Apply(*t.host, I(0x2000, 1));
    // Looks at the library's whole call list and not only at sent messages, so no other call may
    // have slipped out.
    EXPECT_TRUE(t.Lib().calls.empty());
    EXPECT_EQ(g_hrAutomationError, S_OK);

    t.env->tuningActive = true;
    t.host->mCloseTuningLink();
    // With the flag set again the write passes the test for active tuning and meets the closed
    // link. That is recorded as an error, unlike the silent cases above.
    t.env->tuningActive = true;   // as the system may still say
    Apply(*t.host, I(0x2000, 1));
    EXPECT_EQ(g_hrAutomationError, ZT_E_PORT_OPEN);
    EXPECT_TRUE(t.TakeMessages().empty());
}

TEST(WriteRecords, RetrySendsTheSameBufferAgain)
{
    ScopedServices services;
    TunedHost t;
    // The call itself returns S_OK and the time-out comes in the second value, so the host must
    // look at both. Only the first send is scripted to fail; the retry goes through.
    t.Lib().script["SendMessageBuffer"] = {{S_OK, TUNING_ERR_TIMEOUT}};
    services.boxes.answers = {IDRETRY};
    Apply(*t.host, I(0x2000, 9));
    // Both attempts are recorded, word for word the same. The retry must not rebuild or empty the
    // buffer first.
    EXPECT_EQ(t.TakeMessages(), (std::vector<Words>{{1, 1, 0x2000, 9}, {1, 1, 0x2000, 9}}));
    EXPECT_EQ(services.boxes.shown.size(), 1u);
    // The outcome of the last attempt counts, not that of the first.
    EXPECT_TRUE(t.host->mLastGroupSent());
}

// A cancelled send is reported once: the rest of its group is dropped, the failure recorded, and the
// next group starts afresh.
TEST(WriteRecords, ACancelledSendIsReportedOnceAndTheRestOfItsGroupIsDropped)
{
    ScopedServices services;
    TunedHost t(false, 8);
    // One scripted failure is enough. Any further send would succeed and appear in TakeMessages,
    // which is how the test sees that the rest of the group was dropped.
    t.Lib().script["SendMessageBuffer"] = {{S_OK, TUNING_ERR_TIMEOUT}};
    services.boxes.answers = {IDCANCEL};
    Apply(*t.host, B());
    // An 8-word buffer holds one unfolded record per message, since two would need a payload of 7
    // words and 6 fit. The second write therefore forces the first message out, and that send is
    // the one cancelled.
    for (std::uint32_t k = 0; k < 12; ++k)
        Apply(*t.host, I(0x2100 - k, k));   // would need six messages
    Apply(*t.host, E());
    // The single message is the cancelled attempt itself. Neither the later writes nor the end may
    // send or show another box.
    EXPECT_EQ(t.TakeMessages().size(), 1u);
    EXPECT_EQ(services.boxes.shown.size(), 1u);
    EXPECT_FALSE(t.host->mLastGroupSent());
    EXPECT_EQ(g_hrAutomationError, ZT_E_DSP_WRITE);
    // Begin and end are still counted after the failure. If the depth stayed at 1, the lone write
    // below would wait in a group and never go out.
    EXPECT_EQ(t.host->mGetMessageDepth(), 0);

    Apply(*t.host, I(0x2000, 1));
    // Only the new write is in the message; no record of the dropped group is left in the buffer.
    EXPECT_EQ(t.TakeMessages(), (std::vector<Words>{{1, 1, 0x2000, 1}}));
    EXPECT_TRUE(t.host->mLastGroupSent());
}

TEST(WriteRecords, ASendFailingDuringAnAutomationCallRecordsTheReportsErrorFirst)
{
    ScopedServices services;
    TunedHost t;
    // During an automation call no message box may wait for a user, so the failure goes to the
    // output window and the error code alone.
    g_bAutomationCall = true;
    t.Lib().script["SendMessageBuffer"] = {{E_FAIL, 0}};
    Apply(*t.host, I(0x2000, 1));
    EXPECT_TRUE(services.boxes.shown.empty());
    // The code from the DLL is kept. The cancelled send above ends with ZT_E_DSP_WRITE, but here
    // E_FAIL was recorded first and the later general error must not replace it.
    EXPECT_EQ(g_hrAutomationError, E_FAIL);
    ASSERT_EQ(services.output.Lines().size(), 1u);
    EXPECT_EQ(services.output.Lines()[0].text, "Tuning DLL error - 0x80004005");
    EXPECT_FALSE(t.host->mLastGroupSent());
}

// ---- property test ------------------------------------------------------------------------------

namespace {

// Target memory as the program means it: bytes (little-endian) on the byte-addressed family, 32-bit
// cells on the other; module statuses by instance.
struct Memory {
    // Chooses which of the two maps Put fills. The comparison leaves it out, so compare only
    // memories of the same family.
    bool byteFamily = false;
    std::map<std::uint32_t, std::uint8_t> bytes;
    std::map<std::uint32_t, std::uint32_t> cells;
    std::map<std::uint32_t, std::uint32_t> statuses;

    // Later writes replace earlier ones, byte by byte on the byte family. Writing 0x11223344 at
    // 0x8000 puts 0x44 at 0x8000 and 0x11 at 0x8003; a 16-bit write at 0x8002 then changes only
    // the upper two bytes. On the word family the width is ignored.
    void Put(std::uint32_t a, std::uint32_t v, int width)
    {
        if (!byteFamily) {
            cells[a] = v;
            return;
        }
        for (int i = 0; i < width / 8; ++i)
            bytes[a + static_cast<std::uint32_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    bool operator==(const Memory& o) const { return bytes == o.bytes && cells == o.cells && statuses == o.statuses; }
};

// One value as it reaches the DSP, in order.
struct Write {
    std::uint32_t addr, value;
    int width;   // 32, 16, or 0 for a module status
    bool atomic;
    bool operator==(const Write& o) const
    {
        return addr == o.addr && value == o.value && width == o.width && atomic == o.atomic;
    }
};

// Reads one payload back into writes, strictly: any word out of place fails the decode. Written apart
// from the host's encoder: the run's offsets come from walking the mask's clear bits.
::testing::AssertionResult Decode(const Words& p, bool byteFamily, std::vector<Write>* out)
{
    // An empty payload would leave no record count to read from p[0].
    if (p.empty())
        return ::testing::AssertionFailure() << "empty payload";
    const std::uint32_t step = byteFamily ? 4 : 1;
    // Index 0 is the record count, so records start at 1. From here i always points at a record's
    // header, and each case moves it past exactly its own record.
    size_t i = 1;
    for (std::uint32_t r = 0; r < p[0]; ++r) {
        if (i >= p.size())
            return ::testing::AssertionFailure() << "record " << r << " missing";
        const std::uint32_t h = p[i];
        const bool atomic = (h & 0x80000000u) != 0;
        // Bits 18 to 30 have no meaning in a header, so any of them set means that the decoder has
        // lost its place or the encoder wrote a wrong word.
        if (h & 0x7FFC0000u)
            return ::testing::AssertionFailure() << "reserved header bits in " << std::hex << h;
        const std::uint32_t kind = (h >> 16) & 3, low = h & 0xFFFF;
        // Captures i by reference, so it asks whether the current record, header included, ends
        // within the payload. It is called before the record's words are read.
        auto need = [&](size_t words) { return i + words <= p.size(); };
        switch (kind) {
        case 0:
            if (low != 1 || !need(3))
                return ::testing::AssertionFailure() << "bad WRITE32 at " << i;
            out->push_back({p[i + 1], p[i + 2], 32, atomic});
            i += 3;
            break;
        case 1: {
            // A run holds 2 to 33 values: a single one must be sent as kind 0, and the mask's 32
            // bits reach offset 32 after the base.
            if (low < 2 || low > 33 || !need(3 + low))
                return ::testing::AssertionFailure() << "bad RUN at " << i;
            const std::uint32_t base = p[i + 1], mask = p[i + 2];
            std::vector<std::uint32_t> offsets = {0};
            // Each clear bit gives the next value its offset, until there is one per value. With 3
            // values and mask 0x2, bit 0 is clear (offset 1), bit 1 set (2 skipped) and bit 2
            // clear (offset 3), giving 0, 1, 3.
            for (std::uint32_t off = 1; off <= 32 && offsets.size() < low; ++off)
                if (!(mask & (1u << (off - 1))))
                    offsets.push_back(off);
            // Too few clear bits for the number of values would leave some values without an
            // address.
            if (offsets.size() != low)
                return ::testing::AssertionFailure() << "RUN mask leaves no room at " << i;
            const std::uint32_t last = offsets.back();
            // Bits from position last upwards belong to offsets after the final value and must be
            // 0. The test for 32 comes first, because shifting a 32-bit value by 32 is undefined.
            if (last < 32 && (mask >> last) != 0)
                return ::testing::AssertionFailure() << "RUN mask bits past its last value at " << i;
            for (std::uint32_t v = 0; v < low; ++v)
                out->push_back({base + offsets[v] * step, p[i + 3 + v], 32, atomic});
            i += 3 + low;
            break;
        }
        case 2:
            if (low > 3 || !need(2))
                return ::testing::AssertionFailure() << "bad MODULE_STATUS at " << i;
            out->push_back({p[i + 1], low, 0, atomic});
            i += 2;
            break;
        case 3: {
            // Two values share a word, rounded up: 3 values take 2 words, 4 also take 2.
            const size_t words = (low + 1) / 2;
            if (!byteFamily || low < 1 || !need(2 + words))
                return ::testing::AssertionFailure() << "bad WRITE16 at " << i;
            for (std::uint32_t v = 0; v < low; ++v) {
                // The first value of a pair sits in the upper half: 0x11112222 gives 0x1111 at the
                // base address and 0x2222 two bytes on.
                const std::uint32_t w = p[i + 2 + v / 2];
                out->push_back({p[i + 1] + 2 * v, v % 2 ? w & 0xFFFF : w >> 16, 16, atomic});
            }
            // With an odd count the last word's lower half carries no value. Its index is i + 1 +
            // words, as header and address come before the data.
            if (low % 2 && (p[i + 1 + words] & 0xFFFF) != 0)
                return ::testing::AssertionFailure() << "WRITE16 pad half not 0 at " << i;
            i += 2 + words;
            break;
        }
        }
    }
    // Catches a record count that is too low, which the loop above would not notice.
    if (i != p.size())
        return ::testing::AssertionFailure() << (p.size() - i) << " words after the last record";
    return ::testing::AssertionSuccess();
}

// Statuses go to their own map by instance, so they never mix with values. Apply the writes in
// their order, since a later one may overwrite an earlier one.
void Put(Memory& m, const Write& w)
{
    if (w.width == 0)
        m.statuses[w.addr] = w.value;
    else
        m.Put(w.addr, w.value, w.width);
}

// A framed opcode-5 request for the simulated target.
Words Framed(const Words& payload)
{
    // The first word holds the whole frame's length in its upper half and opcode 5 in the lower. A
    // payload of 4 words has length 6 and gives 0x00060005.
    Words w = {((static_cast<std::uint32_t>(payload.size()) + 2) << 16) | 5u};
    w.insert(w.end(), payload.begin(), payload.end());
    // The checksum's place is added as 0 before the sum is taken, so the sum runs over the
    // complete frame with a known value in that place.
    w.push_back(0);
    w.back() = zt::sim::SimTarget::Checksum(w.data(), w.size());
    return w;
}

}  // namespace

// Random sequences of writes in nested and atomic groups: decoding every payload gives back exactly
// the writes made, in order and with their atomic flags, on the memory the direct writes give; no
// message exceeds the buffer; and the simulated target applies the payloads to the same memory.
TEST(WriteRecords, RandomWritesDecodeToTheSameMemoryOnBothFamilies)
{
    for (bool byteFamily : {false, true}) {
        for (unsigned seed = 1; seed <= 150; ++seed) {
            SCOPED_TRACE(::testing::Message() << (byteFamily ? "byte" : "word") << " family, seed " << seed);
            // The seed fixes the sequence and is part of the trace, so a failing run can be
            // repeated.
            std::mt19937 rng(seed);
            auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
            // Starts at 6, the smallest buffer that holds one record. The small sizes split nearly
            // every group; the large ones leave room for long runs.
            const int sizes[] = {6, 7, 8, 9, 12, 32, 64};
            const int bufferWords = sizes[pick(7)];
            ScopedServices services;
            TunedHost t(byteFamily, bufferWords);
            const std::uint32_t step = byteFamily ? 4 : 1;

            std::vector<Write> expected;
            Memory direct;
            direct.byteFamily = byteFamily;
            // atomicLevel is the depth at which the outermost atomic group began, or -1 outside
            // one. Groups opened inside it are atomic whatever their own kind.
            int depth = 0, atomicLevel = -1;
            const int ops = 20 + pick(80);
            for (int o = 0; o < ops; ++o) {
                const int r = pick(100);
                // About one roll in ten opens a group and one in ten closes one. A closing roll at
                // depth 0 falls through to the status write below.
                if (r < 10) {
                    const bool atomic = pick(3) == 0;
                    Apply(*t.host, atomic ? BA() : B());
                    ++depth;
                    if (atomic && atomicLevel < 0)
                        atomicLevel = depth;
                } else if (r < 20 && depth > 0) {
                    Apply(*t.host, E());
                    // Compared before depth is lowered, as it is the level now being closed that
                    // matters. After BA, BA, E the level is still 1 and writes stay atomic; after
                    // B, BA, E it is back to -1.
                    if (atomicLevel == depth)
                        atomicLevel = -1;
                    --depth;
                } else {
                    // Away from the simulated framework's own words (its layout block, channel, symbols).
                    Write w{};
                    w.atomic = atomicLevel >= 0;
                    // The three blocks lie 64 words apart, but a 32-bit write reaches up to 39 +
                    // 39 = 78 words beyond its base. Blocks thus overlap and addresses repeat,
                    // which tests that order is kept.
                    const std::uint32_t base = 0x20000 + 0x40 * step * static_cast<std::uint32_t>(pick(3));
                    if (r < 25) {
                        // The instances start far above the highest value address, so a status
                        // never overwrites a value in the simulated target.
                        const std::uint32_t instance = 0x30000 + 0x10 * step * static_cast<std::uint32_t>(pick(4));
                        const int status = pick(4);
                        Apply(*t.host, St(instance, status));
                        w = {instance, static_cast<std::uint32_t>(status), 0, w.atomic};
                    } else if (r < 45 && byteFamily) {
                        const int index = pick(24);
                        const auto v = static_cast<std::uint16_t>(rng());
                        // One address in ten is odd, so that 16-bit writes also come at distances
                        // that must not be packed together.
                        const std::uint32_t a = base + 2 * static_cast<std::uint32_t>(pick(8)) + (pick(10) == 0);
                        Apply(*t.host, S(a, v, index));
                        w = {a + 2 * static_cast<std::uint32_t>(index), v, 16, w.atomic};
                    } else if (r < 45) {
                        const int index = pick(24);
                        const auto v = static_cast<std::uint16_t>(rng());
                        const std::uint32_t a = base + static_cast<std::uint32_t>(pick(8));
                        Apply(*t.host, S(a, v, index));
                        // On word addresses a 16-bit write arrives as one sign-extended 32-bit
                        // value, so the expected width is 32: 0x8001 becomes 0xFFFF8001.
                        w = {a + static_cast<std::uint32_t>(index),
                             static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(v))), 32,
                             w.atomic};
                    } else {
                        // About a third of the writes have index 0 and take the plain call in
                        // Apply; the rest go through the element call.
                        const int index = pick(3) ? pick(40) : 0;
                        const std::uint32_t v = rng();
                        // Mostly whole words apart; on the byte family sometimes half a word.
                        const std::uint32_t a = base + step * static_cast<std::uint32_t>(pick(40)) +
                                                (byteFamily && pick(8) == 0 ? 2 : 0);
                        Apply(*t.host, I(a, v, index));
                        w = {a + step * static_cast<std::uint32_t>(index), v, 32, w.atomic};
                    }
                    // Each write made here is in range and must be accepted. A refused one would
                    // be missing from the decoded list and fail the comparison.
                    expected.push_back(w);
                    Put(direct, w);
                }
            }
            // Closes the groups still open, as records waiting in the buffer go out only at the
            // outermost end.
            while (depth-- > 0)
                Apply(*t.host, E());

            std::vector<Write> decoded;
            Memory fromPayloads;
            fromPayloads.byteFamily = byteFamily;
            zt::sim::SimTarget sim(zt::sim::SimTargetConfig{byteFamily});
            for (const Words& p : t.TakeMessages()) {
                // The two words left free are the ones that Framed adds, the length word and the
                // checksum.
                ASSERT_LE(p.size(), static_cast<size_t>(bufferWords - 2));
                // Appends to one list over all messages, so a group split over several is compared
                // as one sequence.
                ASSERT_TRUE(Decode(p, byteFamily, &decoded));
                const Words reply = sim.Respond(Framed(p));
                // The reply's low 16 bits are 0 when the target accepted the request.
                ASSERT_EQ(reply.at(0) & 0xFFFF, 0u) << "the simulated target refused a payload";
            }
            ASSERT_EQ(decoded, expected);
            for (const Write& w : decoded)
                Put(fromPayloads, w);
            EXPECT_EQ(fromPayloads, direct);
            // Only the map of the current family has entries, so one of the next two loops does
            // nothing.
            for (const auto& [a, byte] : direct.bytes)
                ASSERT_EQ(sim.Peek(a) & 0xFF, byte) << std::hex << a;
            for (const auto& [a, cell] : direct.cells)
                ASSERT_EQ(sim.Peek(a), cell) << std::hex << a;
            // The simulated target keeps a module's status at a fixed word of its instance, scaled
            // by the family's address step.
            for (const auto& [instance, status] : direct.statuses)
                ASSERT_EQ(sim.Peek(instance + zt::sim::kSimModuleStatusWord * step), status);
            EXPECT_EQ(g_hrAutomationError, S_OK);
        }
    }
}
