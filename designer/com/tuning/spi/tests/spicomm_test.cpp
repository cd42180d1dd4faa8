// The SPI transport against a scripted bridge: the exact call sequence, the wire bytes, hunting
// for the sync word and the reply deadline.
#include "com/tuning/spi/spicomm.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace {

// One global holds both the script the fake bridge follows and the record of what it was asked,
// because the U2C_ functions below take no context that could lead back to a test.
struct Bridge {
    unsigned devices = 1;
    U2C_HANDLE handle = 7;
    std::vector<std::string> calls;
    std::vector<std::vector<unsigned char>> written;
    // Bytes still to be clocked in, oldest first. Once they run out, reads go on succeeding and
    // return zeros.
    std::deque<unsigned char> miso;
    std::vector<unsigned> readSizes;
    U2C_RESULT transferResult = U2C_SUCCESS;
    unsigned readDelayMs = 0;   // how far the test's clock moves on each read
    std::uint64_t nowMs = 0;
} g;

}  // namespace

extern "C" {
// These definitions have the C linkage and signatures of the bridge library, so the transport
// under test calls them in its place.
unsigned U2C_GetDeviceCount(void)
{
    g.calls.push_back("GetDeviceCount");
    return g.devices;
}
U2C_HANDLE U2C_OpenDevice(unsigned index)
{
    g.calls.push_back("OpenDevice " + std::to_string(index));
    return g.handle;
}
U2C_RESULT U2C_CloseDevice(U2C_HANDLE)
{
    g.calls.push_back("CloseDevice");
    return U2C_SUCCESS;
}
U2C_RESULT U2C_SpiSetConfig(U2C_HANDLE, unsigned char a, unsigned char b)
{
    g.calls.push_back("SpiSetConfig " + std::to_string(a) + " " + std::to_string(b));
    return U2C_SUCCESS;
}
U2C_RESULT U2C_SpiSetFreq(U2C_HANDLE, unsigned char f)
{
    g.calls.push_back("SpiSetFreq " + std::to_string(f));
    return U2C_SUCCESS;
}
U2C_RESULT U2C_SetIoDirection(U2C_HANDLE, std::uint32_t v, std::uint32_t m)
{
    g.calls.push_back("SetIoDirection " + std::to_string(v) + " " + std::to_string(m));
    return U2C_SUCCESS;
}
U2C_RESULT U2C_IoWrite(U2C_HANDLE, std::uint32_t v, std::uint32_t m)
{
    // The level is taken under the mask only; the pin itself is not recorded.
    g.calls.push_back(v & m ? "CS high" : "CS low");
    return U2C_SUCCESS;
}
U2C_RESULT U2C_SpiWrite(U2C_HANDLE, const unsigned char* bytes, std::uint32_t n)
{
    g.calls.push_back("SpiWrite " + std::to_string(n));
    // The bytes are copied because the caller's buffer need not outlast the call. A transfer
    // scripted to fail is still recorded.
    g.written.emplace_back(bytes, bytes + n);
    return g.transferResult;
}
U2C_RESULT U2C_SpiRead(U2C_HANDLE, unsigned char* bytes, std::uint32_t n)
{
    g.calls.push_back("SpiRead " + std::to_string(n));
    g.readSizes.push_back(n);
    // Time moves once per read, whatever its size, and before the caller can look at the clock
    // again. With a delay of 0 it stands still.
    g.nowMs += g.readDelayMs;
    for (std::uint32_t i = 0; i < n; ++i) {
        bytes[i] = g.miso.empty() ? 0 : g.miso.front();
        if (!g.miso.empty()) g.miso.pop_front();
    }
    return g.transferResult;
}
}

namespace {

struct Spi : ::testing::Test {
    CSPIComm comm;
    // err starts at 99, a value no test expects, so a call that leaves it unset shows up.
    ULONG err = 99, count = 0, bytesWritten = 0;
    ULONG words[TUNING_MAX_MESSAGE_WORDS];

    void SetUp() override
    {
        // The global outlives each test, so leftover calls, bytes or a scripted failure would leak
        // into the next one.
        g = Bridge{};
        comm.SetMaxLength(32);
        // Clock is a plain function pointer, so the lambda can capture nothing and has to read the
        // global.
        comm.SetClock([] { return g.nowMs; });
    }
    void Feed(std::initializer_list<unsigned char> bytes) { g.miso.insert(g.miso.end(), bytes); }
    void FeedWord(ULONG w)
    {
        // Least significant byte first: 0x00030000 is queued as 00 00 03 00.
        for (int i = 0; i < 4; ++i) g.miso.push_back(static_cast<unsigned char>(w >> (8 * i)));
    }
};

}  // namespace

TEST_F(Spi, OpenSequenceAndNoBridge)
{
    ASSERT_EQ(comm.Open(5), 0u);
    EXPECT_TRUE(comm.IsOpen());
    // The port number 5 does not choose the device: index 0 is opened. 32 is bit 5, the chip
    // select pin, which is raised before the first transfer.
    const std::vector<std::string> expected = {
        "GetDeviceCount", "OpenDevice 0", "SpiSetConfig 0 0", "SpiSetFreq 0", "SetIoDirection 32 32", "CS high"};
    EXPECT_EQ(g.calls, expected);
    comm.Close();
    EXPECT_FALSE(comm.IsOpen());

    g.devices = 0;
    EXPECT_EQ(comm.Open(0), 256u);
    EXPECT_FALSE(comm.IsOpen());
    g.devices = 1;
    g.handle = U2C_INVALID_HANDLE;
    EXPECT_EQ(comm.Open(0), 256u);
    EXPECT_FALSE(comm.IsOpen());
}

TEST_F(Spi, RequestGoesOutAsSyncThenWords)
{
    comm.Open(0);
    g.calls.clear();
    const ULONG req[4] = {0x00040003, 0x11223344, 2, 0};
    ASSERT_TRUE(comm.Write(req, 4, &bytesWritten, &err));
    EXPECT_EQ(err, 0u);
    // Four words make 16 bytes; the 4 bytes of the sync word are not counted.
    EXPECT_EQ(bytesWritten, 16u);
    const std::vector<std::string> calls = {"CS low", "SpiWrite 4", "CS high", "CS low", "SpiWrite 16", "CS high"};
    EXPECT_EQ(g.calls, calls);
    EXPECT_EQ(g.written[0], (std::vector<unsigned char>{0xEF, 0xBE, 0xAD, 0xDE}));
    EXPECT_EQ(std::vector<unsigned char>(g.written[1].begin(), g.written[1].begin() + 8),
              (std::vector<unsigned char>{0x03, 0x00, 0x04, 0x00, 0x44, 0x33, 0x22, 0x11}));

    g.written.clear();
    // One word over the limit of 32 set in SetUp. It is refused before even the sync word goes
    // out.
    std::vector<ULONG> longer(33, 0);
    EXPECT_FALSE(comm.Write(longer.data(), 33, &bytesWritten, &err));
    EXPECT_EQ(err, 3u);
    EXPECT_TRUE(g.written.empty());
}

TEST_F(Spi, HuntingForTheReply)
{
    comm.Open(0);
    struct Case {
        const char* what;
        std::vector<unsigned char> lead;   // bytes before the header
        std::vector<unsigned> reads;       // transfer sizes up to the header
    } cases[] = {
        {"one byte late", {0x00, 0xEF, 0xBE, 0xAD, 0xDE}, {4, 1}},
        {"fourth sync byte not tested", {0xEF, 0xBE, 0xAD, 0x00}, {4}},
        {"noise first", {0x12, 0x34, 0x56, 0xEF, 0xBE, 0xAD, 0xDE}, {4, 1, 1, 1}},
    };
    // The hunt reads four bytes, then slides on one byte at a time. With noise first it gets 12 34
    // 56 EF, then BE, AD and DE singly, hence reads of 4, 1, 1, 1.
    for (const auto& c : cases) {
        g.readSizes.clear();
        g.miso.assign(c.lead.begin(), c.lead.end());
        FeedWord(0x00030000);
        FeedWord(0x5555);
        // The last word brings the sum of the message to zero modulo 2^32: here 0xFFFCAAAB.
        FeedWord(0u - 0x00030000u - 0x5555u);
        ASSERT_TRUE(comm.Read(words, &err, &count)) << c.what;
        EXPECT_EQ(count, 3u);
        EXPECT_EQ(words[1], 0x5555u);
        std::vector<unsigned> expected = c.reads;
        // Header, data word and checksum each arrive in a transfer of their own.
        expected.insert(expected.end(), {4, 4, 4});
        EXPECT_EQ(g.readSizes, expected) << c.what;
    }
}

TEST_F(Spi, ReadFailures)
{
    comm.Open(0);
    struct Case {
        const char* what;
        ULONG header;
        unsigned delayMs;
        ULONG err;
    } cases[] = {
        {"length 1", 0x00010000, 0, 4},
        {"longer than the maximum", 0x00210000, 0, 4},
        {"complete but after the deadline", 0x00020000, 30, 257},
    };
    // The header's upper half is the length in words, header and checksum included, so 1 is too
    // short and 0x21 (33) exceeds 32. In the last case three reads of 30 ms put the clock at 90
    // ms.
    for (const auto& c : cases) {
        // A failed read can leave bytes queued, which the next case would take for its own.
        g.miso.clear();
        Feed({0xEF, 0xBE, 0xAD, 0xDE});
        FeedWord(c.header);
        FeedWord(0u - c.header);
        g.readDelayMs = c.delayMs;
        EXPECT_FALSE(comm.Read(words, &err, &count)) << c.what;
        EXPECT_EQ(err, c.err) << c.what;
    }
    g.readDelayMs = 1;
    g.miso.clear();   // nothing but zeros: hunting ends at the deadline
    EXPECT_FALSE(comm.Read(words, &err, &count));
    EXPECT_EQ(err, 257u);
}

TEST_F(Spi, FailedTransfersAreReportedNotTimedOut)
{
    comm.Open(0);
    const ULONG req[3] = {0x00030006, 0, 0};
    g.transferResult = U2C_TRANSFER_FAILED;
    EXPECT_FALSE(comm.Write(req, 3, &bytesWritten, &err));
    EXPECT_EQ(err, 5u);
    // The test's clock stands still here, so the error can only come from the failed transfer.
    EXPECT_FALSE(comm.Read(words, &err, &count));
    EXPECT_EQ(err, 5u);
    EXPECT_TRUE(comm.IsOpen());

    g.transferResult = U2C_DEVICE_LOST;
    EXPECT_FALSE(comm.Write(req, 3, &bytesWritten, &err));
    EXPECT_EQ(err, 256u);
    EXPECT_FALSE(comm.IsOpen());
}

TEST_F(Spi, SetModeAndReadBlockPieces)
{
    // This object makes its own CSPIComm, so the fixture's comm, clock and length limit do not
    // apply to it.
    CZTTuningSPI tuning;
    ULONG e = 0;
    tuning.Open(0, 1, &e);
    ASSERT_EQ(e, 0u);
    CTBufferImpl b;
    // Without a mode the call still returns S_OK; the refusal shows only in the error code.
    EXPECT_EQ(tuning.ReadBlock(0x100, 45, &b, &e), S_OK);
    EXPECT_EQ(e, 260u);
    ASSERT_EQ(tuning.SetMode(3, 32, 0, &e), S_OK);
    g.written.clear();
    // Replies: 30 words, then 15 words, each echoing the request's toggle bit.
    auto reply = [&](ULONG n, ULONG toggle) {
        Feed({0xEF, 0xBE, 0xAD, 0xDE});
        ULONG sum = 0;
        // Two words are added for header and checksum: 30 data words give 0x00200000, a full
        // 32-word message.
        const ULONG h = ((n + 2) << 16) | toggle;
        FeedWord(h);
        sum += h;
        for (ULONG i = 0; i < n; ++i) {
            FeedWord(i);
            sum += i;
        }
        FeedWord(0u - sum);
    };
    reply(30, 0);
    // The second reply is only fed after the first request: queue both, the reads take them in order.
    reply(15, 0x40000000);
    ASSERT_EQ(tuning.ReadBlock(0x100, 45, &b, &e), S_OK);
    EXPECT_EQ(e, 0u);
    ASSERT_EQ(g.written.size(), 4u);   // sync, request, sync, request
    auto word = [](const std::vector<unsigned char>& v, int i) {
        // Each byte is widened before its shift, so a top byte of 0x80 or more does not overflow
        // an int.
        return ULONG(v[4 * i]) | ULONG(v[4 * i + 1]) << 8 | ULONG(v[4 * i + 2]) << 16 | ULONG(v[4 * i + 3]) << 24;
    };
    EXPECT_EQ(word(g.written[1], 1), 0x100u);
    EXPECT_EQ(word(g.written[1], 2), 30u);
    // Each word read moves the address on by 4, so the second piece starts at 0x178.
    EXPECT_EQ(word(g.written[3], 1), 0x100u + 30 * 4);
    EXPECT_EQ(word(g.written[3], 2), 15u);
    // The second reply counts from 0 again, so element 44 (30 + 14) holds 14 if the pieces were
    // joined in order.
    EXPECT_EQ(b.GetData()[44], 14u);

    ASSERT_EQ(tuning.SetMode(3, 2, 0, &e), S_OK);   // same mode: nothing changes
    // Going through another mode makes the return to mode 3 take the new limit of 2.
    ASSERT_EQ(tuning.SetMode(1, 2, 0, &e), S_OK);
    ASSERT_EQ(tuning.SetMode(3, 2, 0, &e), S_OK);
    g.written.clear();
    EXPECT_EQ(tuning.ReadBlock(0x100, 1, &b, &e), E_FAIL);   // no room for data in a 2-word message
    EXPECT_TRUE(g.written.empty());
}
