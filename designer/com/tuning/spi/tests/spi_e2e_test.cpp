// libzt_tuning_spi.so loaded as the program loads it, talking through libi2cbrdg.so to the SPI
// endpoint of a simulated target served on a thread of this test.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>

#include "com/tuning/common/zttuning.h"
#include "sim/target/simspi.h"
#include "sim/target/simtarget.h"

using namespace zt::sim;

namespace {

// The reply deadline is measured on this clock: every reading is one bridge transfer later by a quarter
// of a millisecond, so a reply has 200 transfers whatever the machine's load (sanitizers and a busy
// machine once stretched a whole reply over the deadline on the steady clock).
std::atomic<std::uint64_t> g_transfers{0};
std::uint64_t TransferClock() { return g_transfers++ / 4; }

struct Library {
    void* handle = nullptr;
    PFN_CreateTuningInterface create = nullptr;
    PFN_DestroyTuningInterface destroy = nullptr;
    void (*setClock)(std::uint64_t (*)()) = nullptr;

    Library()
    {
        const char* bin = std::getenv("ZT_BIN_DIR");
        const std::string path = std::string(bin ? bin : ".") + "/Designer/libzt_tuning_spi.so";
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        create = reinterpret_cast<PFN_CreateTuningInterface>(dlsym(handle, "CreateTuningInterface"));
        destroy = reinterpret_cast<PFN_DestroyTuningInterface>(dlsym(handle, "DestroyTuningInterface"));
        setClock = reinterpret_cast<void (*)(std::uint64_t (*)())>(dlsym(handle, "ZtTuningSetClock"));
    }
    ~Library()
    {
        if (handle) dlclose(handle);
    }
};

struct SpiE2E : ::testing::TestWithParam<bool> {
    bool bytes = GetParam();
    ULONG step = bytes ? 4 : 1;
    SimTarget target{SimTargetConfig{.byteAddressed = bytes}};
    std::string socketPath =
        (std::filesystem::temp_directory_path() / ("zt-spi-e2e-" + std::to_string(getpid()) + ".sock")).string();
    SpiEndpoint endpoint{target, socketPath};
    Library lib;
    CZTTuningInterface* tuning = nullptr;
    ULONG err = 99;

    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(endpoint.Start(&error)) << error;
        setenv("ZT_SIM_SPI_SOCKET", socketPath.c_str(), 1);
        ASSERT_TRUE(lib.handle) << dlerror();
        ASSERT_TRUE(lib.create && lib.destroy && lib.setClock);
        lib.setClock(TransferClock);
        tuning = lib.create();
        ASSERT_TRUE(tuning);
    }
    void TearDown() override
    {
        if (tuning) lib.destroy(tuning);
        if (lib.setClock) lib.setClock(nullptr);
        endpoint.Stop();
    }
    CTBuffer* Buffer(ULONG n, ULONG first)
    {
        CTBuffer* b = nullptr;
        tuning->CreateBuffer(&b);
        b->Resize(n);
        for (ULONG i = 0; i < n; ++i) b->SetValue(i, LONG(first + i));
        return b;
    }
};

}  // namespace

TEST_P(SpiE2E, EveryOperation)
{
    lib.destroy(nullptr);   // ignored
    ASSERT_EQ(tuning->Open(0, bytes ? 1 : 4, &err), S_OK);
    ASSERT_EQ(err, 0u);
    ASSERT_EQ(tuning->SetMode(3, 32, bytes, &err), S_OK);

    const ULONG base = 0x30000 * step;
    CTBuffer* data = Buffer(60, 1000);
    ASSERT_EQ(tuning->WriteBlock(base, data, &err), S_OK);
    ASSERT_EQ(err, 0u);
    EXPECT_EQ(target.Peek(base + 59 * step), 1059u);

    CTBuffer* in = nullptr;
    tuning->CreateBuffer(&in);
    ASSERT_EQ(tuning->ReadBlock(base, 45, in, &err), S_OK);
    ASSERT_EQ(err, 0u);
    EXPECT_EQ(in->GetLength(), 45u);
    LONG v = 0;
    in->GetValue(44, &v);
    EXPECT_EQ(v, 1044);
    ASSERT_EQ(tuning->ReadBlock2(base + 50 * step, 2, in, &err), S_OK);
    in->GetValue(1, &v);
    EXPECT_EQ(v, 1051);
    ASSERT_EQ(tuning->ReadMemory(base, 3, in, &err), S_OK);
    in->GetValue(2, &v);
    EXPECT_EQ(v, 1002);

    CTBuffer* small = Buffer(2, 7);
    ASSERT_EQ(tuning->WriteMemory(base, small, &err), S_OK);
    ASSERT_EQ(tuning->WriteBlock2(base + 2 * step, small, &err), S_OK);
    EXPECT_EQ(target.Peek(base + 3 * step), 8u);

    CTBuffer* msg = Buffer(4, 0);
    const ULONG records[4] = {1, 0x00000001, base + 100 * step, 0xFEED};
    for (ULONG i = 0; i < 4; ++i) msg->SetValue(i, LONG(records[i]));
    ASSERT_EQ(tuning->SendMessageBuffer(msg, &err), S_OK);
    ASSERT_EQ(err, 0u);
    EXPECT_EQ(target.Peek(base + 100 * step), 0xFEEDu);

    ULONG r = 0;
    EXPECT_EQ(tuning->SetDemandRenderMode(2, &err), S_OK);
    EXPECT_EQ(target.RenderMode(), 2u);
    EXPECT_EQ(tuning->RenderSamples(0, 32, &err), S_OK);
    EXPECT_EQ(tuning->QueryProcessingBuffer(0, &r, &err), S_OK);
    EXPECT_EQ(r, kSimRenderBufferWord * step);
    EXPECT_EQ(tuning->QueryOpcode9(0, &r, &err), S_OK);
    EXPECT_EQ(r, 0x00010000u);
    EXPECT_EQ(tuning->ProfileInterruptLevel(7, &r, &err), S_OK);
    EXPECT_EQ(r, 7u);
    EXPECT_EQ(tuning->SetProfiledModule(kSimLayoutWord * step, 0x77, &err), S_OK);
    EXPECT_EQ(err, 0u);
    EXPECT_EQ(tuning->SetProfiledModule(0, 0x77, &err), S_OK);
    EXPECT_EQ(err, 6u);   // the target's own status comes back as the code

    CTPacket* p = nullptr;
    tuning->CreatePacket(&p);
    p->Init(3, 6);
    p->SetWord(1, 4);
    ASSERT_EQ(tuning->SendPacket(p, &err), S_OK);
    ASSERT_EQ(tuning->ReceivePacket(p, &err), S_OK);
    EXPECT_EQ(err, 0u);
    EXPECT_EQ(target.RenderMode(), 4u);

    BSTR text = nullptr;
    tuning->GetErrorString(263, &text);
    EXPECT_STREQ(text, "Error creating HXL Channel or HXL channel has been disabled.\n\nVerify that the HXL memory "
                       "window is enabled, and try reloading the program. ");
    SysFreeString(text);

    EXPECT_EQ(endpoint.StrayBytes(), 0u);   // nothing clocked without chip select
    EXPECT_GT(endpoint.SelectCycles(), 0u);
    for (CTBuffer* b : {data, in, small, msg}) delete b;
    delete p;
    EXPECT_EQ(tuning->Close(), S_OK);
    EXPECT_EQ(tuning->SetDemandRenderMode(0, &err), S_OK);
    EXPECT_EQ(err, 256u);
}

TEST_P(SpiE2E, FaultsAndBridgeConditions)
{
    ASSERT_EQ(tuning->Open(0, bytes ? 1 : 4, &err), S_OK);
    ASSERT_EQ(tuning->SetMode(3, 32, bytes, &err), S_OK);
    CTBuffer* in = nullptr;
    tuning->CreateBuffer(&in);
    const std::string crc = "CRC error in the message reply.";
    const std::string timeout =
        "Timeout waiting for reply from DSP\n\nVerify that the DSP is running and choose Retry\n\nChoose Cancel to "
        "abort the operation.";
    struct Case {
        Fault fault;
        unsigned delay;
        HRESULT hr;
        ULONG err;
        std::string text;
    } cases[] = {
        {Fault::BadChecksum, 0, E_FAIL, 259, crc},
        {Fault::WrongToggle, 0, S_OK, 257, timeout},
        {Fault::ShortReply, 0, E_FAIL, 259, crc},
        {Fault::Busy, 9, S_OK, 0, "No error."},   // filler bytes before the sync: hunted over
        {Fault::NoReply, 0, S_OK, 257, timeout},
    };
    auto text = [&](ULONG code) {
        BSTR s = nullptr;
        tuning->GetErrorString(code, &s);
        std::string t = s ? s : "";
        SysFreeString(s);
        return t;
    };
    for (const auto& c : cases) {
        target.InjectFault(c.fault, 1, c.delay);
        EXPECT_EQ(tuning->ReadMemory(0x10 * step, 3, in, &err), c.hr) << int(c.fault);
        EXPECT_EQ(err, c.err) << int(c.fault);
        EXPECT_EQ(text(err), c.text) << int(c.fault);
        target.ClearFaults();
    }
    endpoint.FailTransfers(1);
    EXPECT_EQ(tuning->ReadMemory(0x10 * step, 3, in, &err), S_OK);
    EXPECT_EQ(err, 5u);
    EXPECT_EQ(text(err), "The operation requested could not be performed.");
    ULONG r = 0;
    EXPECT_EQ(tuning->QueryOpcode9(0, &r, &err), S_OK);
    EXPECT_EQ(err, 0u);
    delete in;

    endpoint.Stop();   // the bridge goes away: the next message reports the lost connection
    EXPECT_EQ(tuning->QueryOpcode9(0, &r, &err), S_OK);
    EXPECT_EQ(err, 256u);
    EXPECT_EQ(text(err), "Unable to connect to tuning interface or port. ");
    EXPECT_EQ(tuning->Open(0, 4, &err), S_OK);
    EXPECT_EQ(err, 256u);
}

// An endpoint that goes silent in the middle of a reply held the tuning call for ever (the bridge's
// receive had no time-out, so the transport's own deadline never ran). The bridge gives up after a
// second with "device lost": the call reports the lost connection, and the link opens again.
TEST_P(SpiE2E, EndpointStallingMidTransfer)
{
    ASSERT_EQ(tuning->Open(0, bytes ? 1 : 4, &err), S_OK);
    ASSERT_EQ(tuning->SetMode(3, 32, bytes, &err), S_OK);
    CTBuffer* in = nullptr;
    tuning->CreateBuffer(&in);
    endpoint.StallAfter(2);   // the sync word and the request go out; the first read stalls half-way
    auto call = std::async(std::launch::async, [&] {
        ULONG e = 99;
        const HRESULT hr = tuning->ReadMemory(0x10 * step, 3, in, &e);
        return std::make_pair(hr, e);
    });
    if (call.wait_for(std::chrono::seconds(15)) != std::future_status::ready) {
        endpoint.Stop();   // closes the stalled connection, so the hung call ends
        call.wait();
        FAIL() << "a stalled endpoint holds the tuning call";
    }
    const auto [hr, code] = call.get();
    EXPECT_EQ(hr, E_FAIL);   // a failed receive, as for any link lost while a reply is awaited
    EXPECT_EQ(code, 256u);

    ASSERT_EQ(tuning->Open(0, bytes ? 1 : 4, &err), S_OK);
    ASSERT_EQ(err, 0u);
    ASSERT_EQ(tuning->SetMode(3, 32, bytes, &err), S_OK);
    target.Poke(0x12 * step, 4242);
    EXPECT_EQ(tuning->ReadMemory(0x10 * step, 3, in, &err), S_OK);
    EXPECT_EQ(err, 0u);
    LONG v = 0;
    in->GetValue(2, &v);
    EXPECT_EQ(v, 4242);
    delete in;
}

TEST_P(SpiE2E, NoBridgeAttached)
{
    endpoint.SetDevicePresent(false);
    EXPECT_EQ(tuning->Open(0, 4, &err), S_OK);
    EXPECT_EQ(err, 256u);
    tuning->SetMode(3, 32, 0, &err);
    EXPECT_EQ(tuning->SetDemandRenderMode(0, &err), S_OK);
    EXPECT_EQ(err, 256u);
}

INSTANTIATE_TEST_SUITE_P(AddressUnits, SpiE2E, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ByteAddressed" : "WordAddressed"; });
