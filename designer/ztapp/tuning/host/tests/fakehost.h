// Test doubles of the tuning host's surroundings: an in-process tuning library that records every
// call with its words (its buffers and packets are the libraries' own implementation, counted so
// that a test sees every one given back), a loader that hands its entry points out by path, and a
// scripted system environment.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "com/tuning/common/zttuningimpl.h"
#include "ztapp/tuning/host/zttuninghost.h"

namespace zt::hosttest {

using Words = std::vector<std::uint32_t>;

// Library objects alive right now (buffers and packets made by any FakeTuning).
extern int g_liveBuffers;
extern int g_livePackets;

// The result an operation gives: its HRESULT and the tuning error code it leaves.
struct Outcome {
    HRESULT hr = S_OK;
    ULONG err = 0;
};

class FakeTuning : public CZTTuningInterface {
public:
    struct Call {
        std::string op;
        ULONG a = 0, b = 0, c = 0;
        Words words;   // the words the call carried (message buffer payload, block data)
    };

    // What the next object made by CreateTuningInterface does when it is made.
    struct Setup {
        int failCreatePacket = 0;   // 1: the first CreatePacket fails, 2: the second
        int failCreateBuffer = 0;   // n: the n-th CreateBuffer fails
        bool failErrorString = false;
    };
    static Setup s_next;
    static FakeTuning* s_last;      // the object made last (null once destroyed)
    static int s_destroyed;
    static std::vector<std::string> s_lastOpsOfDestroyed;   // the op names the object heard, when it went

    FakeTuning();
    ~FakeTuning() override;

    HRESULT Open(ULONG port, ULONG addressUnit, ULONG* err) override;
    HRESULT Close() override;
    HRESULT CreatePacket(CTPacket** packet) override;
    HRESULT CreateBuffer(CTBuffer** buffer) override;
    HRESULT SendPacket(CTPacket*, ULONG* err) override { return Record("SendPacket", err); }
    HRESULT ReceivePacket(CTPacket*, ULONG* err) override { return Record("ReceivePacket", err); }
    HRESULT GetErrorString(ULONG code, BSTR* text) override;
    HRESULT SetDemandRenderMode(ULONG mode, ULONG* err) override { return Record("SetDemandRenderMode", err, mode); }
    HRESULT RenderSamples(ULONG a, ULONG count, ULONG* err) override { return Record("RenderSamples", err, a, count); }
    HRESULT QueryProcessingBuffer(ULONG a, ULONG*, ULONG* err) override { return Record("QueryProcessingBuffer", err, a); }
    HRESULT QueryOpcode9(ULONG a, ULONG*, ULONG* err) override { return Record("QueryOpcode9", err, a); }
    HRESULT ReadBlock(ULONG address, ULONG count, CTBuffer* buffer, ULONG* err) override;
    HRESULT ReadBlock2(ULONG address, ULONG count, CTBuffer* buffer, ULONG* err) override;
    HRESULT ReadMemory(ULONG address, ULONG count, CTBuffer* buffer, ULONG* err) override;
    HRESULT WriteBlock(ULONG, CTBuffer*, ULONG* err) override { return Record("WriteBlock", err); }
    HRESULT WriteBlock2(ULONG, CTBuffer*, ULONG* err) override { return Record("WriteBlock2", err); }
    HRESULT WriteMemory(ULONG, CTBuffer*, ULONG* err) override { return Record("WriteMemory", err); }
    HRESULT SendMessageBuffer(CTBuffer* buffer, ULONG* err) override;
    HRESULT SetMode(ULONG toolMode, ULONG maxWords, ULONG byteAddressed, ULONG* err) override;
    HRESULT SetProfiledModule(ULONG layoutAddress, ULONG moduleAddress, ULONG* err) override;
    HRESULT ProfileInterruptLevel(ULONG cycles, ULONG* result, ULONG* err) override;

    // Calls of one operation, in order.
    std::vector<Call> CallsOf(const std::string& op) const;
    // The payload of every message buffer sent successfully, in order.
    std::vector<Words> Messages() const;

    std::vector<Call> calls;
    std::map<std::string, std::deque<Outcome>> script;   // next outcomes of an operation (then success)
    std::map<std::uint32_t, std::uint32_t> memory;         // word at a target address; unset reads 0
    ULONG step = 1;           // target address units per word, from Open (4 / address unit)
    ULONG interruptReply = 0;

private:
    HRESULT Record(const char* op, ULONG* err, ULONG a = 0, ULONG b = 0, ULONG c = 0, Words words = {});
    HRESULT Read(const char* op, ULONG address, ULONG count, CTBuffer* buffer, ULONG* err);
    int m_packets = 0, m_buffers = 0;
    Setup m_setup;
};

// Hands the fake library out for one path below the Designer folder.
class FakeLoader : public ITuningLibraryLoader {
public:
    void* mLoad(const std::string& path) override;
    void* mSymbol(void* handle, const char* name) override;
    void mFree(void* handle) override;

    std::vector<std::string> loads;   // every path asked for
    int frees = 0;
    std::string libraryPath = "/opt/zenthra/Designer/libzt_tuning_hxl.so";   // the one path that loads
    bool exportCreate = true, exportDestroy = true;
    bool createReturnsNull = false;
};

// A scripted designed system and frame.
class FakeEnv : public ITuningHostEnv {
public:
    std::string mGetTuningDLLName() override { return dllName; }
    void mSetLoadedTuningDLLName(const std::string& name) override { loadedName = name; }
    std::string mGetDesignerFolder() override { return "/opt/zenthra/Designer/"; }
    int mGetTuningBufferSize() override { return bufferWords; }
    bool mIsFixedPointProcessor() override { return byteAddressed; }
    bool mIsTuningActive() override { return tuningActive; }
    void mSetTuningActive(bool active) override { tuningActive = active; }
    void mSetMaxTuningMessageSize(int words) override { maxMessage = words; }
    int mGetToolMode() override { return toolMode; }
    long mEvaluateExpressionToLong(const char* expression, int* status) override;
    double mGetClockSpeed() override { return clock; }
    int mGetFrameworkFlags() override { return frameworkFlags; }
    bool mGetTickSize(int* samples) override;
    int mGetModuleCount() override { return static_cast<int>(modules.size()); }
    bool mGetProfileModule(int index, ZtProfileModule* out) override;
    bool mResolveSymbols() override
    {
        ++resolves;
        return symbolsFound;
    }
    void mWriteTuningValues() override
    {
        ++valueRewrites;
        if (writeValues)
            writeValues();
    }
    void mTellTuningValuesWritten() override
    {
        if (tellValues)
            tellValues();
    }

    int resolves = 0;
    bool symbolsFound = true;
    int valueRewrites = 0;
    std::function<void()> writeValues;   // what the program's values are written as (through the host)
    std::function<void()> tellValues;    // the custom inspectors told of them
    std::string dllName = "zt_tuning_hxl.dll", loadedName;
    int bufferWords = 32;
    bool byteAddressed = false;
    bool tuningActive = false;
    int toolMode = 1;
    int maxMessage = -1;
    double clock = 200.0;
    int frameworkFlags = 0;
    int tickSize = 32;   // -1: no active layout
    std::map<std::string, long> symbols;   // missing: the lookup fails
    std::vector<std::string> lookups;
    std::vector<ZtProfileModule> modules;
};

// A host over FakeEnv and FakeLoader with an automation object, loaded, the link open and the
// library in tuning mode (tool mode 3), as after entering tuning mode.
struct TunedHost {
    explicit TunedHost(bool byteAddressed = false, int bufferWords = 32);
    ~TunedHost();
    FakeTuning& Lib() { return *FakeTuning::s_last; }
    // Payloads sent since the last call.
    std::vector<Words> TakeMessages();
    // Design mode as the frame enters it (link closed, tool mode 1, library unloaded), then the library
    // loaded and the link opened again: what entering tuning does before tool mode 3. False when the
    // load failed.
    bool LeaveTuningAndReload();

    FakeEnv* env;
    FakeLoader* loader;
    CZtAutomationBufferSlots automation;
    std::unique_ptr<CZtTuningHost> host;
    size_t seenMessages = 0;
};

}  // namespace zt::hosttest
