// Round trips of 30-word writes and reads through the SPI tuning library, as the program loads it,
// to a simulated target's SPI endpoint (served on a thread of this program); the bare bridge calls
// of the same exchanges (what the socket and the simulated target cost on their own); and our
// framing alone against the target's responder with no bridge at all.
//
//   build/bench/bench_tuning_spi
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "com/tuning/common/zttuning.h"
#include "com/tuning/common/zttuningimpl.h"
#include "sim/i2cbrdg/i2cbrdg.h"
#include "sim/target/simspi.h"
#include "sim/target/simtarget.h"

namespace {

// 30 data words travel in one message each way: a 33-word WriteBlock request, a 32-word
// ReadBlock reply; the message limit is 64 words so neither is split.
constexpr ULONG kWords = 30;
constexpr ULONG kMaxWords = 64;
constexpr ULONG kAddress = 0x4000;

struct Endpoint {
    // Declared before the endpoint, which is built from the target and the path and is therefore
    // also destroyed before them.
    zt::sim::SimTarget target;
    // The process id keeps two runs at the same time from sharing a socket path.
    std::string path = (std::filesystem::temp_directory_path() / ("zt-bench-spi-" + std::to_string(getpid()))).string();
    zt::sim::SpiEndpoint endpoint{target, path};
    bool ok = false;
    Endpoint()
    {
        ok = endpoint.Start(nullptr);
        // Has to be set before a bridge device is opened, which is why the bridge benchmarks call
        // Sim() first.
        setenv("ZT_SIM_SPI_SOCKET", path.c_str(), 1);
    }
};

Endpoint& Sim()
{
    // Started on the first call and then shared by the later benchmarks until the program exits;
    // the framing benchmarks never call it.
    static Endpoint e;
    return e;
}

// A non-null tuning means the library is loaded, the link open and the mode set. Each early return
// leaves it null, and the destructor releases whatever was obtained up to then.
struct Loaded {
    void* handle = nullptr;
    PFN_CreateTuningInterface create = nullptr;
    PFN_DestroyTuningInterface destroy = nullptr;
    CZTTuningInterface* tuning = nullptr;

    Loaded()
    {
        const char* bin = std::getenv("ZT_BIN_DIR");
        const std::string path = std::string(bin ? bin : ZT_BENCH_BIN_DIR) + "/Designer/libzt_tuning_spi.so";
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        create = reinterpret_cast<PFN_CreateTuningInterface>(dlsym(handle, "CreateTuningInterface"));
        destroy = reinterpret_cast<PFN_DestroyTuningInterface>(dlsym(handle, "DestroyTuningInterface"));
        if (!create || !destroy) return;
        tuning = create();
        ULONG err = 0;
        tuning->Open(0, 4, &err);
        // The mode is requested only on an open link; an error from either step ends in the same
        // clean-up below.
        if (err == 0) tuning->SetMode(3, kMaxWords, 0, &err);
        if (err != 0) {
            destroy(tuning);
            tuning = nullptr;
        }
    }
    ~Loaded()
    {
        // The object must go before dlclose, which may unmap the code its destruction runs.
        if (tuning) destroy(tuning);
        if (handle) dlclose(handle);
    }
};

void BM_Spi_Write30_Library(benchmark::State& state)
{
    if (!Sim().ok) return state.SkipWithError("SPI endpoint did not start");
    Loaded l;
    if (!l.tuning) return state.SkipWithError("libzt_tuning_spi.so not loadable or link not open");
    CTBuffer* buf = nullptr;
    l.tuning->CreateBuffer(&buf);
    buf->SetLength(kWords);
    // Gives each word its own value, from 0 up to 0x1D1D1D1D for word 29.
    for (ULONG i = 0; i < kWords; ++i) buf->SetValue(i, LONG(i * 0x01010101u));
    for (auto _ : state) {
        ULONG err = 0;
        if (l.tuning->WriteBlock(kAddress, buf, &err) != S_OK || err != 0) {
            state.SkipWithError(("write failed, error " + std::to_string(err)).c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    // Deleted while l still holds the library that created the buffer.
    delete buf;
}

void BM_Spi_Read30_Library(benchmark::State& state)
{
    if (!Sim().ok) return state.SkipWithError("SPI endpoint did not start");
    Loaded l;
    if (!l.tuning) return state.SkipWithError("libzt_tuning_spi.so not loadable or link not open");
    CTBuffer* buf = nullptr;
    l.tuning->CreateBuffer(&buf);
    for (auto _ : state) {
        ULONG err = 0;
        if (l.tuning->ReadBlock(kAddress, kWords, buf, &err) != S_OK || err != 0) {
            state.SkipWithError("read failed");
            break;
        }
        // Keeps the compiler from treating the data read as unused.
        benchmark::DoNotOptimize(buf->GetData());
    }
    state.SetItemsProcessed(state.iterations());
    delete buf;
}

// --- the bare bridge calls of one exchange, the same the library makes ---

struct Bare {
    U2C_HANDLE h = U2C_INVALID_HANDLE;
    ULONG toggle = 0;
    Bare()
    {
        if (U2C_GetDeviceCount() == 0) return;
        h = U2C_OpenDevice(0);
        if (h == U2C_INVALID_HANDLE) return;
        // After these calls the line at bit 0x20 rests high; Transfer pulls it low only for the
        // length of one transfer.
        U2C_SpiSetConfig(h, 0, 0);
        U2C_SpiSetFreq(h, 0);
        U2C_SetIoDirection(h, 0x20, 0x20);
        U2C_IoWrite(h, 0x20, 0x20);
    }
    ~Bare()
    {
        if (h != U2C_INVALID_HANDLE) U2C_CloseDevice(h);
    }
    // Goes one way only: a non-null out is written, otherwise n bytes are read into in. Each
    // transfer costs three bridge calls, so a write exchange of five transfers makes 15.
    void Transfer(const unsigned char* out, unsigned char* in, std::uint32_t n)
    {
        U2C_IoWrite(h, 0, 0x20);
        if (out) U2C_SpiWrite(h, out, n);
        else U2C_SpiRead(h, in, n);
        U2C_IoWrite(h, 0x20, 0x20);
    }
    // One request (framed here) and a reply of replyWords words, read as the library reads it.
    bool Exchange(std::vector<ULONG> words, ULONG replyWords)
    {
        // words is a copy, so the toggle bit and checksum never build up in the caller's request.
        // The bit alternates from one exchange to the next, starting clear.
        words[0] |= toggle;
        toggle ^= 0x40000000u;
        ULONG sum = 0;
        for (std::size_t i = 0; i + 1 < words.size(); ++i) sum += words[i];
        // Makes the words sum to zero modulo 2^32: if the others add up to 6, the last is
        // 0xFFFFFFFA. The caller's last word is only a placeholder.
        words.back() = 0u - sum;
        // Bytes go out lowest first, so 0x11223344 is sent as 44 33 22 11.
        std::vector<unsigned char> bytes(words.size() * 4);
        for (std::size_t i = 0; i < words.size(); ++i)
            for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<unsigned char>(words[i] >> (8 * b));
        const unsigned char sync[4] = {0xEF, 0xBE, 0xAD, 0xDE};
        Transfer(sync, nullptr, 4);
        Transfer(bytes.data(), nullptr, std::uint32_t(bytes.size()));
        unsigned char w[4];
        Transfer(nullptr, w, 4);
        // The first three bytes must match those of the sync word sent above; the fourth is not
        // compared.
        if (w[0] != 0xEF || w[1] != 0xBE || w[2] != 0xAD) return false;
        // One transfer per word, each overwriting w: only the time matters here, so the reply's
        // contents are not checked.
        for (ULONG i = 0; i < replyWords; ++i) Transfer(nullptr, w, 4);
        return true;
    }
};

void BM_Spi_Write30_BareBridge(benchmark::State& state)
{
    if (!Sim().ok) return state.SkipWithError("SPI endpoint did not start");
    Bare bare;
    if (bare.h == U2C_INVALID_HANDLE) return state.SkipWithError("no bridge");
    std::vector<ULONG> req(kWords + 3, 0x11111111u);
    // The upper half holds the message length: 33 words gives 0x210000, made up of header,
    // address, 30 data words and checksum.
    req[0] = ((kWords + 3) << 16) | TUNING_OP_WRITE_BLOCK;
    req[1] = kAddress;
    for (auto _ : state)
        if (!bare.Exchange(req, 2)) {
            state.SkipWithError("no reply");
            break;
        }
    state.SetItemsProcessed(state.iterations());
}

void BM_Spi_Read30_BareBridge(benchmark::State& state)
{
    if (!Sim().ok) return state.SkipWithError("SPI endpoint did not start");
    Bare bare;
    if (bare.h == U2C_INVALID_HANDLE) return state.SkipWithError("no bridge");
    // Four words: header, address, count and the slot that Exchange fills with the checksum.
    const std::vector<ULONG> req = {(4u << 16) | TUNING_OP_READ_BLOCK, kAddress, kWords, 0};
    for (auto _ : state)
        if (!bare.Exchange(req, kWords + 2)) {
            state.SkipWithError("no reply");
            break;
        }
    state.SetItemsProcessed(state.iterations());
}

// --- our framing and operations alone: a transport that hands each request straight to the
// simulated target's responder (no bridge, no socket) ---

class DirectComm : public CTuningComm {
public:
    zt::sim::SimTarget target;
    std::vector<std::uint32_t> request, reply;
    // Always open and never in error, so the framing code above it meets no link failure.
    bool IsOpen() override { return true; }
    bool IsError() override { return false; }
    ULONG Open(ULONG) override { return 0; }
    void Close() override {}
    bool Write(const ULONG* words, ULONG length, ULONG* written, ULONG*) override
    {
        // Only stores the request; the target does its work in Read, so a Read must follow each
        // Write. The written count is in bytes, 132 for 33 words, while Read counts in words.
        request.assign(words, words + length);
        *written = length * 4;
        return true;
    }
    bool Read(ULONG* words, ULONG*, ULONG* count) override
    {
        reply = target.Respond(request);
        // The caller's array must have room for the whole reply, as no limit is checked here.
        std::copy(reply.begin(), reply.end(), words);
        *count = ULONG(reply.size());
        return true;
    }
};

class DirectTuning : public CZTTuningImpl {
public:
    DirectTuning() : CZTTuningImpl(new DirectComm) {}
    // Not supported over this transport, so the framing read benchmark uses ReadMemory.
    HRESULT ReadBlock(ULONG, ULONG, CTBuffer*, ULONG*) override { return E_NOTIMPL; }
    HRESULT SetMode(ULONG toolMode, ULONG maxWords, ULONG, ULONG* err) override
    {
        // Only records the mode and message limit and exchanges nothing with the target, so it
        // must be called before the timed loop.
        m_toolMode = toolMode;
        m_maxMessageWords = maxWords;
        *err = 0;
        return S_OK;
    }
};

void BM_Framing_Write30_NoBridge(benchmark::State& state)
{
    DirectTuning t;
    ULONG err = 0;
    t.SetMode(3, kMaxWords, 0, &err);
    CTBufferImpl buf;
    buf.SetLength(kWords);
    for (auto _ : state) {
        t.WriteBlock(kAddress, &buf, &err);
        benchmark::DoNotOptimize(err);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Framing_Read30_NoBridge(benchmark::State& state)
{
    DirectTuning t;
    ULONG err = 0;
    t.SetMode(3, kMaxWords, 0, &err);
    CTBufferImpl buf;
    for (auto _ : state) {
        t.ReadMemory(kAddress, kWords, &buf, &err);
        benchmark::DoNotOptimize(buf.GetData());
    }
    state.SetItemsProcessed(state.iterations());
}

// These two do all their work on the calling thread, so CPU time describes them well. The four
// below wait for the endpoint's thread and are measured in real time.
BENCHMARK(BM_Framing_Write30_NoBridge);
BENCHMARK(BM_Framing_Read30_NoBridge);
BENCHMARK(BM_Spi_Write30_Library)->UseRealTime();
BENCHMARK(BM_Spi_Write30_BareBridge)->UseRealTime();
BENCHMARK(BM_Spi_Read30_Library)->UseRealTime();
BENCHMARK(BM_Spi_Read30_BareBridge)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
