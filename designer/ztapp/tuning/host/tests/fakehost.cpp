/*
 * Runs a tuning host against an in-process library whose results a test can script. FakeLoader
 * hands out the create and destroy entry points, and the library object made through them logs its
 * calls and answers from its script and memory. Statics on FakeTuning carry the setup into the
 * next object and keep a trace of the last one destroyed, because the host, not the test, owns
 * these objects. TunedHost joins the parts in the order the host needs and checks at its end that
 * no buffer or packet is left alive.
 */
#include "ztapp/tuning/host/tests/fakehost.h"

#include <gtest/gtest.h>

namespace zt::hosttest {

int g_liveBuffers = 0;
int g_livePackets = 0;
FakeTuning::Setup FakeTuning::s_next;
FakeTuning* FakeTuning::s_last = nullptr;
int FakeTuning::s_destroyed = 0;
std::vector<std::string> FakeTuning::s_lastOpsOfDestroyed;

namespace {

// Counts itself in and out, so a buffer that is not given back keeps g_liveBuffers above zero
// until ~TunedHost checks it.
class CountedBuffer : public CTBufferImpl {
public:
    CountedBuffer() { ++g_liveBuffers; }
    ~CountedBuffer() override { --g_liveBuffers; }
};

class CountedPacket : public CTPacketImpl {
public:
    CountedPacket() { ++g_livePackets; }
    ~CountedPacket() override { --g_livePackets; }
};

// The two entry points as the library exports them.
CZTTuningInterface* FakeCreate() { return new FakeTuning; }
CZTTuningInterface* FakeCreateNull() { return nullptr; }
// A null pointer is ignored and not counted, so s_destroyed grows only for real objects.
void FakeDestroy(CZTTuningInterface* p)
{
    if (!p)
        return;
    ++FakeTuning::s_destroyed;
    delete p;
}

char g_handle;   // the loaded library's handle

}  // namespace

// m_setup takes its copy before the body resets s_next, so a scripted failure applies to one
// object and does not leak into the next.
FakeTuning::FakeTuning() : m_setup(s_next)
{
    s_next = {};
    s_last = this;
}

FakeTuning::~FakeTuning()
{
    // The call log dies with the object, so the op names are copied out for tests that look after
    // the unload.
    s_lastOpsOfDestroyed.clear();
    for (const Call& c : calls)
        s_lastOpsOfDestroyed.push_back(c.op);
    // Destroying an older object must not clear the pointer to a newer one.
    if (s_last == this)
        s_last = nullptr;
}

// Logs the call first, then takes the next scripted outcome of this op; an empty or absent queue
// means S_OK with error 0. A call that is scripted to fail is therefore still in the log. The err
// pointer may be null, as it is for Close.
HRESULT FakeTuning::Record(const char* op, ULONG* err, ULONG a, ULONG b, ULONG c, Words words)
{
    calls.push_back({op, a, b, c, std::move(words)});
    Outcome o;
    auto it = script.find(op);
    if (it != script.end() && !it->second.empty()) {
        o = it->second.front();
        it->second.pop_front();
    }
    if (err)
        *err = o.err;
    return o.hr;
}

HRESULT FakeTuning::Open(ULONG port, ULONG addressUnit, ULONG* err)
{
    // Unit 1 (bytes) gives 4 address units per word and unit 4 gives 1; unit 0 falls back to 1
    // instead of dividing by zero.
    step = addressUnit ? 4 / addressUnit : 1;
    return Record("Open", err, port, addressUnit);
}

HRESULT FakeTuning::Close() { return Record("Close", nullptr); }

HRESULT FakeTuning::CreatePacket(CTPacket** packet)
{
    calls.push_back({"CreatePacket", 0, 0, 0, {}});
    // The counter is raised before the comparison, so 1 fails the first call, and the default 0
    // matches none. These creation calls bypass Record, so the script has no effect on them.
    if (++m_packets == m_setup.failCreatePacket)
        return E_OUTOFMEMORY;
    *packet = new CountedPacket;
    return S_OK;
}

HRESULT FakeTuning::CreateBuffer(CTBuffer** buffer)
{
    calls.push_back({"CreateBuffer", 0, 0, 0, {}});
    if (++m_buffers == m_setup.failCreateBuffer)
        return E_OUTOFMEMORY;
    *buffer = new CountedBuffer;
    return S_OK;
}

HRESULT FakeTuning::GetErrorString(ULONG code, BSTR* text)
{
    if (m_setup.failErrorString)
        return E_OUTOFMEMORY;
    *text = SysAllocString(TuningErrorText(code).c_str());
    return S_OK;
}

// Shared body of the three read calls. The call is logged and its outcome used up even if the
// arguments are then refused. A scripted failure leaves the buffer resized but without values from
// memory.
HRESULT FakeTuning::Read(const char* op, ULONG address, ULONG count, CTBuffer* buffer, ULONG* err)
{
    HRESULT hr = Record(op, err, address, count);
    if (!buffer || count == 0)
        return E_FAIL;
    buffer->Resize(count);
    if (FAILED(hr) || *err != 0)
        return hr;
    for (ULONG k = 0; k < count; ++k) {
        // With step 4 a read of 2 words at 0x1000 looks up 0x1000 and 0x1004.
        auto it = memory.find(address + k * step);
        buffer->SetValue(k, static_cast<LONG>(it == memory.end() ? 0 : it->second));
    }
    return hr;
}

HRESULT FakeTuning::ReadBlock(ULONG address, ULONG count, CTBuffer* buffer, ULONG* err)
{
    return Read("ReadBlock", address, count, buffer, err);
}

HRESULT FakeTuning::ReadBlock2(ULONG address, ULONG count, CTBuffer* buffer, ULONG* err)
{
    return Read("ReadBlock2", address, count, buffer, err);
}

HRESULT FakeTuning::ReadMemory(ULONG address, ULONG count, CTBuffer* buffer, ULONG* err)
{
    return Read("ReadMemory", address, count, buffer, err);
}

HRESULT FakeTuning::SendMessageBuffer(CTBuffer* buffer, ULONG* err)
{
    Words words;
    // The words are copied now, so later changes to the buffer cannot alter the log; a null buffer
    // is logged with no words.
    if (buffer)
        words.assign(buffer->GetData(), buffer->GetData() + buffer->GetLength());
    return Record("SendMessageBuffer", err, 0, 0, 0, std::move(words));
}

HRESULT FakeTuning::SetMode(ULONG toolMode, ULONG maxWords, ULONG byteAddressed, ULONG* err)
{
    return Record("SetMode", err, toolMode, maxWords, byteAddressed);
}

HRESULT FakeTuning::SetProfiledModule(ULONG layoutAddress, ULONG moduleAddress, ULONG* err)
{
    return Record("SetProfiledModule", err, layoutAddress, moduleAddress);
}

HRESULT FakeTuning::ProfileInterruptLevel(ULONG cycles, ULONG* result, ULONG* err)
{
    HRESULT hr = Record("ProfileInterruptLevel", err, cycles);
    *result = interruptReply;
    return hr;
}

std::vector<FakeTuning::Call> FakeTuning::CallsOf(const std::string& op) const
{
    std::vector<Call> r;
    for (const Call& c : calls)
        if (c.op == op)
            r.push_back(c);
    return r;
}

std::vector<Words> FakeTuning::Messages() const
{
    std::vector<Words> r;
    for (const Call& c : calls)
        if (c.op == "SendMessageBuffer")
            r.push_back(c.words);
    return r;
}

void* FakeLoader::mLoad(const std::string& path)
{
    // Logged before the comparison, so refused paths can be checked too.
    loads.push_back(path);
    return path == libraryPath ? &g_handle : nullptr;
}

void* FakeLoader::mSymbol(void* handle, const char* name)
{
    EXPECT_EQ(handle, &g_handle);
    const std::string n(name);
    // With exportCreate off the name falls through to the null at the end, as for a symbol the
    // library lacks. createReturnsNull differs: the symbol is found but yields no object.
    if (n == "CreateTuningInterface" && exportCreate)
        return reinterpret_cast<void*>(createReturnsNull ? &FakeCreateNull : &FakeCreate);
    if (n == "DestroyTuningInterface" && exportDestroy)
        return reinterpret_cast<void*>(&FakeDestroy);
    return nullptr;
}

void FakeLoader::mFree(void* handle)
{
    EXPECT_EQ(handle, &g_handle);
    ++frees;
}

// Status is 0 for a known symbol and 1 for an unknown one, which tells a missing symbol from one
// whose value is 0.
long FakeEnv::mEvaluateExpressionToLong(const char* expression, int* status)
{
    lookups.push_back(expression);
    auto it = symbols.find(expression);
    *status = it == symbols.end() ? 1 : 0;
    return it == symbols.end() ? 0 : it->second;
}

bool FakeEnv::mGetTickSize(int* samples)
{
    if (tickSize < 0)
        return false;
    *samples = tickSize;
    return true;
}

bool FakeEnv::mGetProfileModule(int index, ZtProfileModule* out)
{
    if (index < 0 || index >= static_cast<int>(modules.size()))
        return false;
    *out = modules[static_cast<size_t>(index)];
    return true;
}

TunedHost::TunedHost(bool byteAddressed, int bufferWords)
{
    auto e = std::make_unique<FakeEnv>();
    auto l = std::make_unique<FakeLoader>();
    // The raw pointers are taken before the moves below empty e and l; the host owns both objects,
    // so env and loader are valid only while it lives.
    env = e.get();
    loader = l.get();
    env->byteAddressed = byteAddressed;
    env->bufferWords = bufferWords;
    host = std::make_unique<CZtTuningHost>(std::move(e), std::move(l));
    host->mSetAutomation(&automation);
    EXPECT_TRUE(host->mLoadTuningDLL());
    host->mOpenTuningLink(1, byteAddressed ? 1 : 4);
    // The environment reports the mode before the host is told of it, so both agree during the
    // switch.
    env->toolMode = 3;
    EXPECT_TRUE(host->mSetTuningInterfaceMode(3));
    EXPECT_TRUE(env->tuningActive);
    // Drops the traffic of the setup, so a test sees only the calls it causes itself.
    Lib().calls.clear();
}

TunedHost::~TunedHost()
{
    // The host goes first: as a member it would outlive this body, and the counts would still
    // include what it holds.
    host.reset();
    EXPECT_EQ(g_liveBuffers, 0);
    EXPECT_EQ(g_livePackets, 0);
}

// Leaves the tool mode at 1, so the caller must set 3 itself. A library object made by the reload
// starts with an empty script and memory, which the test has to fill again.
bool TunedHost::LeaveTuningAndReload()
{
    host->mCloseTuningLink();
    env->toolMode = 1;
    host->mSetTuningInterfaceMode(1);
    host->mUnloadTuningDLL();
    if (!host->mLoadTuningDLL())
        return false;
    host->mOpenTuningLink(1, env->byteAddressed ? 1 : 4);
    return true;
}

std::vector<Words> TunedHost::TakeMessages()
{
    std::vector<Words> all = Lib().Messages();
    // The start is capped at the log's size, because a cleared log or a new library object can
    // hold fewer messages than were seen before.
    std::vector<Words> fresh(all.begin() + static_cast<long>(std::min(seenMessages, all.size())), all.end());
    seenMessages = all.size();
    return fresh;
}

}  // namespace zt::hosttest
