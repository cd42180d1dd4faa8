/*
 * Checks the tuning object from packet framing up to whole operations, without hardware. A test
 * calls an operation, the object hands a framed request to FakeComm, and the reply comes from the
 * simulated target or from a canned answer set just before the call. The tests then compare the
 * HRESULT, the separate error word and the recorded requests. Bit 30 of the header alternates
 * between requests, so many checks depend on how many requests were framed earlier in the same
 * test. Operations need Tune first; without it they report 260.
 */
#include "com/tuning/common/zttuningimpl.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "sim/target/simtarget.h"

using Words = std::vector<ULONG>;

namespace {

// A transport that records every request and answers from the simulated target, unless a test
// hands it a reply of its own.
class FakeComm : public CTuningComm {
public:
    explicit FakeComm(zt::sim::SimTarget& t) : target(t) {}
    bool IsOpen() override { return open; }
    bool IsError() override { return error; }
    ULONG Open(ULONG) override { return open ? 0 : 256; }
    void Close() override { open = false; }
    bool Write(const ULONG* words, ULONG length, ULONG* written, ULONG* err) override
    {
        // Recorded before the write can fail, so sent also holds requests that ended in
        // writeError.
        sent.emplace_back(words, words + length);
        if (onWrite) {
            // The hook is moved out and cleared before it runs; otherwise a write made from inside
            // the hook would start it again.
            auto once = std::move(onWrite);   // runs once, and may re-enter the tuning object
            onWrite = nullptr;
            once();
        }
        if (writeError) {
            *err = writeError;
            return false;
        }
        *written = length * 4;
        return true;
    }
    bool Read(ULONG* words, ULONG* err, ULONG* count) override
    {
        // Needs an earlier Write, because the reply is made from the last recorded request. With a
        // canned reply the simulated target never sees the request.
        Words reply = replyFor ? replyFor(sent.back()) : target.Respond(sent.back());
        replyFor = nullptr;
        // An empty reply stands for a target that stayed silent, reported as 257, the time-out
        // code.
        if (reply.empty()) {
            *err = 257;
            return false;
        }
        // No size is checked here: the caller's array must have room for the whole reply.
        std::copy(reply.begin(), reply.end(), words);
        *count = static_cast<ULONG>(reply.size());
        return true;
    }

    // Held by reference, so the target must outlive the transport.
    zt::sim::SimTarget& target;
    bool open = true, error = false;
    ULONG writeError = 0;
    std::function<Words(const Words&)> replyFor;   // one reply of the test's own
    std::vector<Words> sent;
    std::function<void()> onWrite;
};

class TestTuning : public CZTTuningImpl {
public:
    explicit TestTuning(FakeComm* c) : CZTTuningImpl(c) {}
    HRESULT ReadBlock(ULONG, ULONG, CTBuffer*, ULONG*) override { return E_NOTIMPL; }
    // Stores the mode and the message limit without sending anything, so the first recorded
    // request belongs to the operation under test.
    HRESULT SetMode(ULONG toolMode, ULONG maxWords, ULONG, ULONG* err) override
    {
        m_toolMode = toolMode;
        m_maxMessageWords = maxWords;
        *err = 0;
        return S_OK;
    }
};

Words Framed(Words w)
{
    // The zero holds the checksum's place while the sum is taken over the full length, and it adds
    // nothing to that sum. The header must already count this word: a body of two words announces
    // 3.
    w.push_back(0);
    w.back() = ComputeChecksum(w.data(), ULONG(w.size()));
    return w;
}

// A reply built from `body` (header without toggle, payload) echoing the request's toggle bit,
// or the other bit when `flip` is set; `bump` spoils the checksum by one.
std::function<Words(const Words&)> Answer(Words body, bool flip = false, bool bump = false)
{
    // Captures by copy, since the returned function runs after the arguments of Answer are gone.
    return [=](const Words& req) {
        Words w = body;
        // The toggle bit has to be merged before Framed, because the checksum covers the header.
        // The bump comes after it, so that only the checksum is wrong.
        w[0] |= (req[0] & 0x40000000u) ^ (flip ? 0x40000000u : 0u);
        w = Framed(w);
        if (bump) w.back() += 1;
        return w;
    };
}

struct Fixture : ::testing::Test {
    // Declared before tuning, so it is destroyed after it; the transport refers to this target.
    zt::sim::SimTarget target;
    // A plain pointer kept for inspection: the transport is handed to the tuning object and the
    // tests never delete it.
    FakeComm* comm = new FakeComm(target);
    std::unique_ptr<TestTuning> tuning = std::make_unique<TestTuning>(comm);
    // 99 is a code none of the tests expects from an operation, so finding it afterwards shows
    // that the error word was not written.
    ULONG err = 99;

    void Tune(ULONG maxWords = 32, ULONG addressUnit = 4)
    {
        tuning->Open(0, addressUnit, &err);
        tuning->SetMode(3, maxWords, 0, &err);
    }
    std::unique_ptr<CTBuffer> Buffer(ULONG n, ULONG first = 1)
    {
        auto b = std::make_unique<CTBufferImpl>();
        // The length has to be set first, since SetValue refuses an index at or past it.
        b->Resize(n);
        for (ULONG i = 0; i < n; ++i) b->SetValue(i, LONG(first + i));
        return b;
    }
};

}  // namespace

TEST(TuningObjects, PacketAndBufferEdges)
{
    struct Case {
        const char* what;
        std::function<bool()> holds;
    };
    // The cases share these objects and run in table order, so some build on earlier ones: the 7
    // read by GetWord2 was stored by the SetWord case before it. Reordering them can break the
    // test.
    CTPacketImpl p;
    CTBufferImpl b;
    ULONG u = 0;
    LONG l = 0;
    const Case cases[] = {
        {"new packet has no length", [&] { return p.GetLength(&u) == E_FAIL && p.GetOpcode(&u) == E_FAIL; }},
        {"Init(1) fails", [&] { return p.Init(1, 6) == E_FAIL; }},
        {"Init(0x4000) fails", [&] { return p.Init(0x4000, 6) == E_FAIL; }},
        {"Init opcode 0x10000 fails", [&] { return p.Init(2, 0x10000) == E_FAIL; }},
        {"Init(2, 0xFFFF)", [&] { return p.Init(2, 0xFFFF) == S_OK && p.GetData()[0] == 0x0002FFFFu; }},
        {"Init(0x3FFF, 0)", [&] { return p.Init(0x3FFF, 0) == S_OK && p.GetData()[0] == 0x3FFF0000u; }},
        {"SetWord inside the header length", [&] { return p.Init(3, 6) == S_OK && p.SetWord(1, 7) == S_OK; }},
        {"SetWord 0 and at length fail", [&] { return p.SetWord(0, 1) == E_FAIL && p.SetWord(3, 1) == E_FAIL; }},
        {"GetWord needs a pointer", [&] { return p.GetWord(1, nullptr) == E_FAIL && p.GetWord2(1, &l) == S_OK && l == 7; }},
        {"Resize(10) allocates 42, clears", [&] { return b.Resize(10) == S_OK && b.GetCapacity() == 42 && b.GetLength() == 10; }},
        {"Resize(5) keeps 42, clears all",
         [&] {
             b.SetValue(3, 9);
             // Index 41 is the last of the 42 allocated words, far past the length of 10. Resize
             // must clear the whole allocation, not just the words in use.
             b.GetData()[41] = 5;
             b.Resize(5);
             return b.GetCapacity() == 42 && b.GetLength() == 5 && b.GetData()[3] == 0 && b.GetData()[41] == 0;
         }},
        {"SetLength(0x3FFF)", [&] { return b.SetLength(0x3FFF) == S_OK && b.GetLength() == 0x3FFF; }},
        {"SetLength(0x4000) keeps length", [&] { return b.SetLength(0x4000) == E_FAIL && b.GetLength() == 0x3FFF; }},
        {"Append at full allocation fails",
         [&] {
             // Filling goes up to the capacity, not the length: Append may use the spare room but
             // must not grow the allocation.
             b.Resize(2);
             while (b.GetLength() < b.GetCapacity()) b.Append(1);
             const ULONG n = b.GetLength();
             return b.Append(2) == E_FAIL && b.GetLength() == n;
         }},
        {"index checks", [&] { return b.SetValue(b.GetLength(), 1) == E_FAIL && b.GetValue(0, nullptr) == E_FAIL; }},
        {"float round trip",
         [&] {
             float f = 0;
             // The float is stored as its raw bits, not converted to an integer: 1.5 is 0x3FC00000
             // in IEEE single precision.
             return b.SetFloatValue(1, 1.5f) == S_OK && b.GetData()[1] == 0x3FC00000u && b.GetFloatValue(1, &f) == S_OK &&
                    f == 1.5f;
         }},
        {"QueryLength(null)", [&] { return b.QueryLength(nullptr) == E_FAIL; }},
        {"CopyFrom(null)", [&] { return b.CopyFrom(nullptr) == E_FAIL && p.CopyFrom(nullptr) == E_FAIL; }},
        {"CopyFrom is exact",
         [&] {
             CTBufferImpl c;
             c.Resize(3);
             c.SetValue(2, 4);
             return b.CopyFrom(&c) == S_OK && b.GetLength() == 3 && b.GetData()[2] == 4;
         }},
        {"packet CopyFrom bounded by the source allocation",
         [&] {
             CTPacketImpl src, dst;
             src.Init(3, 1);
             // The header now claims 0x3000, or 12288, words although Init asked for 3. A copy
             // that believed the header would read past the allocation.
             src.GetData()[0] = (0x3000u << 16) | 1;  // header claims far more than was allocated
             return dst.CopyFrom(&src) == E_FAIL;
         }},
    };
    for (const auto& c : cases) EXPECT_TRUE(c.holds()) << c.what;
}

TEST(TuningObjects, ErrorTexts)
{
    zt::sim::SimTarget target;
    auto tuning = std::make_unique<TestTuning>(new FakeComm(target));
    // 258 and 261 lie between named codes and get the fallback text with the number in hex: 258 is
    // 0x102 and 261 is 0x105.
    const std::pair<ULONG, const char*> texts[] = {
        {0, "No error."},
        {1, "The CRC sent to the DSP did not match CRC computed by the DSP."},
        {2, "The message command opcode was not implemented."},
        {3, "The DSP message was too long."},
        {4, "The message count is wrong and exceeds the message length."},
        {5, "The operation requested could not be performed."},
        {6, "The layout index is invalid."},
        {7, "The specified preset or structured setting does not appear to be valid."},
        {256, "Unable to connect to tuning interface or port. "},
        {257, "Timeout waiting for reply from DSP\n\nVerify that the DSP is running and choose Retry\n\nChoose Cancel to "
              "abort the operation."},
        {258, "Unknown error 0x102."},
        {259, "CRC error in the message reply."},
        {260, "Operation illegal when not in tuning mode."},
        {261, "Unknown error 0x105."},
        {263, "Error creating HXL Channel or HXL channel has been disabled.\n\nVerify that the HXL memory window is "
              "enabled, and try reloading the program. "},
        {264, "Attempt to recursively access tuning DLL."},
    };
    for (const auto& [code, text] : texts) {
        BSTR s = nullptr;
        // A fatal check, so the comparison below never sees a string that was not delivered. Each
        // text belongs to the caller, who frees it.
        ASSERT_EQ(tuning->GetErrorString(code, &s), S_OK);
        EXPECT_STREQ(s, text) << code;
        SysFreeString(s);
    }
}

TEST_F(Fixture, GoldenFramingAndToggle)
{
    Tune();
    ASSERT_EQ(tuning->SetDemandRenderMode(5, &err), S_OK);
    EXPECT_EQ(err, 0u);
    // The header has the length 3 in its upper half and opcode 6 in its lower half. The checksum
    // makes the words add up to zero: 0x00030006 + 5 = 0x0003000B, whose negation is 0xFFFCFFF5.
    EXPECT_EQ(comm->sent[0], (Words{0x00030006, 5, 0xFFFCFFF5}));
    tuning->SetDemandRenderMode(5, &err);
    tuning->SetDemandRenderMode(5, &err);
    // Only bit 30 differs from the first request; the third one has it clear again.
    EXPECT_EQ(comm->sent[1][0], 0x40030006u);
    EXPECT_EQ(comm->sent[2][0], 0x00030006u);
    EXPECT_EQ(target.RenderMode(), 5u);
}

TEST_F(Fixture, ReplyChecks)
{
    Tune();
    ULONG value = 77;
    struct Case {
        const char* what;
        std::function<Words(const Words&)> reply;
        HRESULT hr;
        ULONG err;
    };
    // In a reply the lower half of the header is a status instead of an opcode. A damaged or
    // misshapen reply gives E_FAIL with 259, while a wrong toggle or a nonzero status gives S_OK
    // with the code in err. The length must match the words received: 0x0004 with three words is
    // refused, but a consistent 5-word reply is accepted and its extra words ignored.
    const Case cases[] = {
        {"good", Answer({0x00030000, 0x1234}), S_OK, 0},
        {"checksum off by one", Answer({0x00030000, 0x1234}, false, true), E_FAIL, 259},
        {"wrong toggle", Answer({0x00030000, 0x1234}, true), S_OK, 257},
        {"status 2, no word", Answer({0x00020002}), S_OK, 2},
        {"result missing: word 1 is the checksum", Answer({0x00020000}), E_FAIL, 259},
        {"longer reply, result in word 1", Answer({0x00050000, 0x1234, 7, 8}), S_OK, 0},
        {"header length differs", Answer({0x00040000, 0x1234}), E_FAIL, 259},
    };
    for (const auto& c : cases) {
        comm->replyFor = c.reply;
        value = 77;
        EXPECT_EQ(tuning->QueryOpcode9(0, &value, &err), c.hr) << c.what;
        EXPECT_EQ(err, c.err) << c.what;
        // The caller's value changes only on success; after any error it still holds 77.
        EXPECT_EQ(value, c.err == 0 ? 0x1234u : 77u) << c.what;
    }
    // A one-word reply is refused before anything reads past it.
    comm->replyFor = [](const Words&) { return Words{0x00010000}; };
    // One word cannot hold both a header and a checksum, the least a reply consists of.
    EXPECT_EQ(tuning->SetDemandRenderMode(0, &err), E_FAIL);
    EXPECT_EQ(err, 259u);
}

TEST_F(Fixture, BlockOperationsSplitAndStep)
{
    struct Case {
        ULONG unit;
        // Each full piece carries 29 words, so the address moves by 29 * 4 = 0x74 when the unit is
        // 1 and by 29 = 0x1D when it is 4.
        Words addresses;
    } cases[] = {{1, {0x1000, 0x1074, 0x10E8}}, {4, {0x1000, 0x101D, 0x103A}}};
    for (const auto& c : cases) {
        comm->sent.clear();
        Tune(32, c.unit);
        auto buf = Buffer(60);
        ASSERT_EQ(tuning->WriteBlock(0x1000, buf.get(), &err), S_OK);
        EXPECT_EQ(err, 0u);
        ASSERT_EQ(comm->sent.size(), 3u);
        // Header, address and checksum take 3 of the 32 words, leaving 29 for data: 60 = 29 + 29 +
        // 2.
        const ULONG pieces[] = {29, 29, 2};
        for (int i = 0; i < 3; ++i) {
            // The mask hides the toggle bit, which differs from piece to piece.
            EXPECT_EQ(comm->sent[i][0] & 0x3FFFFFFFu, ((pieces[i] + 3) << 16) | 1);
            EXPECT_EQ(comm->sent[i][1], c.addresses[i]);
        }
        // The last request is header, address, 59, 60, checksum, so word 3 is the final value of
        // the buffer.
        EXPECT_EQ(comm->sent[2][3], 60u);
    }
    // Word-addressed target: the data landed where the addresses say.
    EXPECT_EQ(target.Peek(0x1000 + 59), 60u);

    auto buf = Buffer(5, 40);
    target.ClearRequests();
    ASSERT_EQ(tuning->WriteMemory(0x300, buf.get(), &err), S_OK);
    CTBufferImpl out;
    ASSERT_EQ(tuning->ReadMemory(0x300, 5, &out, &err), S_OK);
    EXPECT_EQ(out.GetLength(), 5u);
    EXPECT_EQ(out.GetData()[4], 44u);

    // ReadMemory of 5 accepts only a 7-word reply.
    comm->replyFor = Answer({0x00060000, 1, 2, 3, 4});
    // The canned reply is well formed, with 6 words and a correct checksum, and is refused only
    // because its length does not fit the count asked for: 5 values need 5 + 2 = 7 words.
    EXPECT_EQ(tuning->ReadMemory(0x300, 5, &out, &err), E_FAIL);
    EXPECT_EQ(err, 259u);
    EXPECT_EQ(out.GetLength(), 5u);
}

TEST_F(Fixture, MessageBufferAndLimits)
{
    Tune();
    // Runs `call` with the maximum set to m and the error word set to 99, then restores 32.
    auto WithMaximum = [&](ULONG m, const std::function<HRESULT()>& call) {
        tuning->SetMode(3, m, 0, &err);
        // SetMode writes 0 to err, so the marker is set after it, and the outcome is saved before
        // the second SetMode would wipe it.
        err = 99;
        const HRESULT hr = call();
        const ULONG kept = err;
        tuning->SetMode(3, 32, 0, &err);
        err = kept;
        return hr;
    };
    auto buf = Buffer(30);
    buf->SetValue(0, 0);   // record count 0: the target applies nothing
    ASSERT_EQ(tuning->SendMessageBuffer(buf.get(), &err), S_OK);
    ASSERT_EQ(comm->sent.size(), 1u);
    // 30 words plus header and checksum fill the limit of 32 exactly; the 31-word case below is
    // one too many.
    EXPECT_EQ(comm->sent[0].size(), 32u);
    EXPECT_EQ(comm->sent[0][0] & 0xFFFFu, 5u);

    // Refused before sending, the toggle state untouched: the next request still carries bit 30.
    struct Case {
        const char* what;
        std::function<HRESULT()> call;
        ULONG err;
    } cases[] = {
        {"message buffer of 31 words", [&] { auto b = Buffer(31); return tuning->SendMessageBuffer(b.get(), &err); }, 3},
        {"empty message buffer", [&] { auto b = Buffer(0); return tuning->SendMessageBuffer(b.get(), &err); }, 99},
        {"write memory of 29 words", [&] { auto b = Buffer(29); return tuning->WriteMemory(0, b.get(), &err); }, 99},
        {"read of 0 words", [&] { CTBufferImpl b; return tuning->ReadMemory(0, 0, &b, &err); }, 99},
        {"null buffer", [&] { return tuning->WriteBlock(0, nullptr, &err); }, 99},
        {"null error pointer", [&] { return tuning->SetDemandRenderMode(0, nullptr); }, 99},
        {"write block with M = 3", [&] { auto b = Buffer(1); return WithMaximum(3, [&] { return tuning->WriteBlock(0, b.get(), &err); }); },
         99},
        // A request longer than the maximum leaves the caller's error word as it was.
        {"read memory request with M = 3",
         [&] { CTBufferImpl b; return WithMaximum(3, [&] { return tuning->ReadMemory(0, 1, &b, &err); }); }, 99},
        {"result request with M = 2",
         [&] { ULONG r = 0; return WithMaximum(2, [&] { return tuning->ProfileInterruptLevel(1, &r, &err); }); }, 99},
    };
    // The small limits sit just under what a request needs: a block write with a limit of 3 has no
    // room left for data, and a result request of header, argument and checksum does not fit in 2.
    for (const auto& c : cases) {
        err = 99;
        comm->sent.clear();
        EXPECT_EQ(c.call(), E_FAIL) << c.what;
        EXPECT_EQ(err, c.err) << c.what;
        EXPECT_TRUE(comm->sent.empty()) << c.what;
    }
    tuning->SetDemandRenderMode(0, &err);
    // The message buffer was the first request and had the bit clear, so this is the second one
    // framed; a refused call that flipped the toggle would show here.
    EXPECT_EQ(comm->sent.at(0)[0] & 0x40000000u, 0x40000000u);

    // A raw packet longer than the maximum is refused before the toggle flips.
    CTPacketImpl p;
    p.Init(33, 6);
    EXPECT_EQ(tuning->SendPacket(&p, &err), E_FAIL);
    p.Init(3, 6);
    ASSERT_EQ(tuning->SendPacket(&p, &err), S_OK);
    // Bit 30 is clear because this is the third request framed. Had the refused 33-word packet
    // flipped the toggle, the header would read 0x40030006.
    EXPECT_EQ(p.GetData()[0], 0x00030006u);
    ASSERT_EQ(tuning->ReceivePacket(&p, &err), S_OK);
    EXPECT_EQ(err, 0u);

    // A read longer than one reply can carry is still asked for: the target's own error comes back
    // and the buffer has the length asked for, cleared.
    CTBufferImpl longRead;
    longRead.Resize(2);
    longRead.SetValue(0, 5);
    comm->sent.clear();
    // With header and checksum the reply would need 0x3FFE + 2 = 0x4000 words, one more than a
    // header can announce. The call itself still counts as S_OK; only err tells of the failure.
    ASSERT_EQ(tuning->ReadMemory(0x300, 0x3FFE, &longRead, &err), S_OK);
    EXPECT_EQ(err, 3u);
    ASSERT_EQ(comm->sent.size(), 1u);
    EXPECT_EQ(comm->sent[0][2], 0x3FFEu);
    EXPECT_EQ(longRead.GetLength(), 0x3FFEu);
    EXPECT_EQ(longRead.GetData()[0], 0u);
}

TEST_F(Fixture, ResultsAndStatuses)
{
    Tune();
    ULONG address = 5, value = 0, result = 0;
    ASSERT_EQ(tuning->QueryProcessingBuffer(0, &address, &err), S_OK);
    EXPECT_EQ(address, zt::sim::kSimRenderBufferWord);
    ASSERT_EQ(tuning->ProfileInterruptLevel(100, &result, &err), S_OK);
    EXPECT_EQ(result, 100u);
    ASSERT_EQ(tuning->QueryOpcode9(1, &value, &err), S_OK);
    EXPECT_EQ(value, 0x00010000u);
    ASSERT_EQ(tuning->RenderSamples(0, 64, &err), S_OK);
    ASSERT_EQ(tuning->SetProfiledModule(zt::sim::kSimLayoutWord, 0x4444, &err), S_OK);
    EXPECT_EQ(target.ProfiledModule(), 0x4444u);
    // Address 1 is not the simulated layout, so the target answers with status 6, which arrives in
    // err beside an S_OK result.
    EXPECT_EQ(tuning->SetProfiledModule(1, 0x4444, &err), S_OK);
    EXPECT_EQ(err, 6u);

    comm->replyFor = Answer({0x00020002});
    address = 5;
    EXPECT_EQ(tuning->QueryProcessingBuffer(0, &address, &err), S_OK);
    EXPECT_EQ(err, 2u);
    // A nonzero status leaves the caller's output as it was, here the 5 set before the call.
    EXPECT_EQ(address, 5u);
}

TEST_F(Fixture, ClosedTransportAndFailedWrite)
{
    Tune();
    comm->open = false;
    EXPECT_EQ(tuning->SetDemandRenderMode(0, &err), S_OK);
    EXPECT_EQ(err, 256u);
    // With the transport closed, its error flag decides between the two codes: 263 when it is set,
    // 256 when it is not.
    comm->error = true;
    EXPECT_EQ(tuning->SetDemandRenderMode(0, &err), S_OK);
    EXPECT_EQ(err, 263u);
    EXPECT_TRUE(comm->sent.empty());

    // The error flag stays set, yet the request now gets as far as the write, so it matters only
    // while the transport is closed.
    comm->open = true;
    comm->writeError = 5;
    EXPECT_EQ(tuning->SetDemandRenderMode(0, &err), S_OK);
    // The transport's own write error is passed on unchanged in err, again with S_OK.
    EXPECT_EQ(err, 5u);
    // The two refused calls did not use up a toggle value, so the bit is still clear.
    EXPECT_EQ(comm->sent.at(0)[0] & 0x40000000u, 0u);   // the first request actually framed
}

TEST_F(Fixture, NotTuningAndReentry)
{
    CTBufferImpl b;
    b.Resize(1);
    ULONG x = 0;
    // Used twice, first before Tune and then from inside a write, so a new operation added here is
    // checked for both refusals.
    const std::vector<std::function<HRESULT()>> ops = {
        [&] { return tuning->SetDemandRenderMode(0, &err); },
        [&] { return tuning->RenderSamples(0, 1, &err); },
        [&] { return tuning->QueryProcessingBuffer(0, &x, &err); },
        [&] { return tuning->QueryOpcode9(0, &x, &err); },
        [&] { return tuning->ReadMemory(0, 1, &b, &err); },
        [&] { return tuning->WriteBlock(0, &b, &err); },
        [&] { return tuning->WriteMemory(0, &b, &err); },
        [&] { return tuning->SendMessageBuffer(&b, &err); },
        [&] { return tuning->SetProfiledModule(0, 0, &err); },
        [&] { return tuning->ProfileInterruptLevel(0, &x, &err); },
        [&] {
            CTPacketImpl p;
            p.Init(3, 6);
            return tuning->SendPacket(&p, &err);
        },
    };
    for (std::size_t i = 0; i < ops.size(); ++i) {
        // Cleared each round, so that a 260 left by the previous operation cannot pass for this
        // one's.
        err = 0;
        EXPECT_EQ(ops[i](), S_OK) << i;
        EXPECT_EQ(err, 260u) << i;
    }
    EXPECT_TRUE(comm->sent.empty());

    // The transport re-enters the object while it writes: every operation is refused with 264 and
    // neither sends nor flips the toggle; the outer operation completes.
    Tune();
    std::vector<ULONG> inner;
    comm->onWrite = [&] {
        for (const auto& op : ops) {
            // The inner calls write to the same err as the outer one, so its value is put back
            // after each of them.
            ULONG saved = err;
            op();
            inner.push_back(err);
            err = saved;
        }
        ULONG e2 = 0;
        // Open must be refused as well while an operation is running, which adds one entry to the
        // 11 from the list.
        tuning->Open(0, 4, &e2);
        inner.push_back(e2);
    };
    EXPECT_EQ(tuning->SetDemandRenderMode(3, &err), S_OK);
    EXPECT_EQ(err, 0u);
    EXPECT_EQ(inner, std::vector<ULONG>(ops.size() + 1, 264u));
    EXPECT_EQ(comm->sent.size(), 1u);
    tuning->SetDemandRenderMode(3, &err);
    // The outer request was the only one framed before this, so the second has bit 30 set. The
    // hook was used up by the first write and does not run again.
    EXPECT_EQ(comm->sent.back()[0] & 0x40000000u, 0x40000000u);
}
