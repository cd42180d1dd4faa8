// The whole road of tuning, shared by the in-process and the session-bus test programs: a system on a
// sample platform of each family with a layout of the sample modules; entering tuning mode the way the
// frame does; every variable type of the sample modules written through the model, the host and the
// data-channel library into the simulated target's memory and read back; the status polls and module
// profiling through the frame's status step; the environment failing under writes, meter reads and
// profiling and coming back, and tuning going on by itself. Each program supplies the simulator
// (MakeRoadSimulator) and the platform of each family (RoadPlatform).
#pragma once

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <set>
#include <thread>

#include "platform/devenv/devenv.h"
#include "platform/profile/profile.h"
#include "platform/services/strutil.h"
#include "sim/target/simtarget.h"
#include "ztapp/model/layout/inspectorhost.h"
#include "ztapp/model/layout/modellinks.h"
#include "ztapp/model/layout/tests/inspectoreventsstub.h"
#include "ztapp/model/layout/tests/layouttestutil.h"
#include "ztapp/model/variables/modulevariable.h"
#include "ztapp/tuning/host/ztstatuspoller.h"
#include "ztapp/tuning/host/zttuninghost.h"

namespace zt::roadtest {

using Words = std::vector<std::uint32_t>;

// The simulated development environment and target the road ends at.
class RoadSimulator {
public:
    virtual ~RoadSimulator() = default;
    virtual std::shared_ptr<zt::devenv::IEnvironment> Environment() = 0;   // for the system manager
    virtual std::unique_ptr<ITuningLibraryLoader> Loader() = 0;             // how the host gets the library
    virtual std::string InstallFolder() = 0;                                // "Designer/" lies below it
    virtual std::uint32_t Word(std::uint32_t address) = 0;                  // straight from target memory
    virtual void Poke(std::uint32_t address, std::uint32_t value) = 0;
    virtual void Stop() = 0;
    virtual void Restart() = 0;
    // Ways the environment can fail under the program and be mended again: "restart" (stopped, then
    // started anew) and, where it runs as a process of its own, "kill" (SIGKILL, then started anew) and
    // "freeze" (SIGSTOP, then SIGCONT).
    virtual std::vector<std::string> Breaks() { return {"restart"}; }
    virtual void Break(const std::string& how) { (void)how, Stop(); }
    virtual void Mend(const std::string& how) { (void)how, Restart(); }
    // Whether the tuning host may probe on a worker thread (not for an environment living in the test).
    virtual bool ProbeOnWorker() { return true; }
};
// Its data channel holds the platform's tuning buffer, as the framework built for the platform does.
std::unique_ptr<RoadSimulator> MakeRoadSimulator(bool byteFamily, int channelWords);
// The sample platform of a family the road runs on ("" for a new system's default platform).
std::string RoadPlatform(bool byteFamily);

// The sample modules on the road's layout, between them every variable type of a definition.
inline const char* const kRoadModules[] = {"Gain", "Mixer", "MonoToStereo", "StereoToMono", "Biquad",
                                           "Delay", "MeterSource", "Fft", "SpectrumMagnitude"};

class TuningRoad : public LayoutTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        LayoutTest::SetUp();
        byteFamily = GetParam();
        if (const std::string name = RoadPlatform(byteFamily); !name.empty()) {
            const std::string dir = tmp.path + "/Platforms/" + name;
            std::filesystem::create_directories(dir + "/ZTGenerated");
            std::filesystem::copy_file(LayoutSourceDir() + "/designer/Designer/Platforms/" + name + "/" + name + ".xml",
                                       dir + "/" + name + ".xml");
            ASSERT_EQ(sys.mParsePlatformFile(dir + "/" + name + ".xml"), 0) << svc.output.Text();
            sys.mSetPlatformFile(dir + "/" + name + ".xml");
        }
        ASSERT_EQ(sys.mIsFixedPointProcessor(), byteFamily);
        ini = std::make_unique<zt::profile::ScopedIniPath>(tmp.path + "/Zenthra.ini");
        sim = MakeRoadSimulator(byteFamily, sys.mGetTuningBufferSize());
        sys.mSetEnvironment(sim->Environment());
        sys.mSetInstallFolder(sim->InstallFolder());
        ZtInstallModelLinks();
        host = std::make_unique<CZtTuningHost>(CreateSystemTuningEnv(), sim->Loader());
        host->mSetAutomation(&automation);
        host->m_probeOnWorker = sim->ProbeOnWorker();
        m_prevHost = g_pTuningHost;
        g_pTuningHost = host.get();
        int x = 100;
        for (const char* m : kRoadModules) {
            AddModule(m, std::string(m) + "1", x, 100);
            x += 120;
        }
        svc.frame.toolMode = 1;
    }
    void TearDown() override
    {
        if (host)
            host->mShutdown();
        g_pTuningHost = m_prevHost;
        host.reset();
        g_pModuleVariableEnv = nullptr;
        ZtUninstallInspectorHost();
        ini.reset();
        LayoutTest::TearDown();
    }

    // The frame's Tuning Mode command: load, open, look the symbols up, tool mode 3.
    bool EnterTuning()
    {
        if (host->mLoadTuningDLL())
            host->mOpenTuningLink(1, sys.mIsFixedPointProcessor() ? 1 : 4);
        model.mUpdateModuleLayoutNames();
        if (model.mLookUpSymbols() == E_FAIL)
            return false;
        svc.frame.toolMode = 3;
        model.mSetToolMode(3);
        sys.mSetMaxTuningMessageSize(0);
        return sys.mIsTuningActive();
    }
    // The frame's Design Mode command.
    void LeaveTuning()
    {
        host->mCloseTuningLink();
        svc.frame.toolMode = 1;
        model.mSetToolMode(1);
        host->mUnloadTuningDLL();
    }

    // Every variable of every instance, members and pointed-to data included.
    void ForEachVariable(const std::function<void(CZtBaseSymbol*, CModuleVariable*)>& f)
    {
        std::function<void(CZtBaseSymbol*, CModuleVariable*)> walk = [&](CZtBaseSymbol* s, CModuleVariable* v) {
            f(s, v);
            for (CModuleVariable* m : v->m_members)
                walk(s, m);
            if (v->m_pointee)
                walk(s, v->m_pointee);
        };
        for (int i = 0; i < model.mGetModuleCount(); ++i)
            for (CModuleVariable* v : model.mGetModule(i)->mGetVariables())
                walk(model.mGetModule(i), v);
    }

    std::uint32_t Step(int width) const { return byteFamily ? (width == 16 ? 2u : 4u) : 1u; }
    // Every variable type written through the model, found in target memory and read back.
    void WriteEveryTypeAndReadBack();
    // The program's value of a variable is what the target's memory holds there.
    void ExpectProgramValueInMemory(CModuleVariable* v, int elements);
    // What a heal writes: every variable it gives back, with the elements it stores.
    void ForEachWrittenBack(const std::function<void(CModuleVariable*, int elements)>& f);
    // What the DSP keeps for itself, which a heal leaves alone: each such variable's words (or halves).
    std::vector<std::pair<CModuleVariable*, Words>> DspOwnValues();
    // A 16-bit location: the low half of the word read there (little-endian bytes, or a whole cell).
    std::uint32_t Half(std::uint32_t address) { return sim->Word(address) & 0xFFFFu; }

    bool byteFamily = false;
    std::unique_ptr<zt::profile::ScopedIniPath> ini;
    std::unique_ptr<RoadSimulator> sim;
    CZtAutomationBufferSlots automation;
    std::unique_ptr<CZtTuningHost> host;

private:
    ITuningHost* m_prevHost = nullptr;
};

inline float FloatOf(std::uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// A variable's stored value (every element) as text, to see whether anything changed it.
inline std::string ValueText(const CModuleVariable* v)
{
    std::string t = zt::StrPrintf("%d %.17g", v->m_intValue, v->m_floatValue);
    for (int x : v->m_intArray)
        t += zt::StrPrintf(" %d", x);
    for (double x : v->m_floatArray)
        t += zt::StrPrintf(" %.17g", x);
    return t;
}

inline std::uint32_t FloatBits(double v)
{
    const float f = static_cast<float>(v);
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// The word (or words) the target holds for a variable: what the variable stores, in the family's form.
inline void TuningRoad::ExpectProgramValueInMemory(CModuleVariable* v, int elements)
{
    SCOPED_TRACE(v->m_name);
    const auto a = static_cast<std::uint32_t>(v->m_dspAddress);
    switch (v->m_type) {
    case intType:
        EXPECT_EQ(sim->Word(a), static_cast<std::uint32_t>(v->m_intValue));
        break;
    case int16Type:
        EXPECT_EQ(byteFamily ? Half(a) : sim->Word(a),
                  static_cast<std::uint32_t>(byteFamily ? v->m_intValue & 0xFFFF : v->m_intValue));
        break;
    case floatType:
        EXPECT_EQ(sim->Word(a), FloatBits(v->m_floatValue));
        break;
    case fract16Type:
        EXPECT_EQ(Half(a), static_cast<std::uint32_t>(std::lround(v->m_floatValue * 32768)) & 0xFFFF);
        break;
    case fract32Type:
        EXPECT_EQ(sim->Word(a), static_cast<std::uint32_t>(std::llround(v->m_floatValue * 2147483648.0)));
        break;
    case intArrayType:
    case int16ArrayType:
    case floatArrayType:
    case fract16ArrayType:
    case fract32ArrayType: {
        const bool half = v->m_type == int16ArrayType || v->m_type == fract16ArrayType;
        for (int i = 0; i < elements; ++i) {
            const std::uint32_t at = a + Step(half ? 16 : 32) * static_cast<std::uint32_t>(i);
            std::uint32_t expected = 0;
            if (v->m_type == intArrayType)
                expected = static_cast<std::uint32_t>(v->m_intArray[static_cast<size_t>(i)]);
            else if (v->m_type == int16ArrayType)
                expected = static_cast<std::uint32_t>(v->m_intArray[static_cast<size_t>(i)]) & 0xFFFF;
            else if (v->m_type == floatArrayType)
                expected = FloatBits(v->m_floatArray[static_cast<size_t>(i)]);
            else if (v->m_type == fract16ArrayType)
                expected = static_cast<std::uint32_t>(std::lround(v->m_floatArray[static_cast<size_t>(i)] * 32768)) & 0xFFFF;
            else
                expected = static_cast<std::uint32_t>(std::llround(v->m_floatArray[static_cast<size_t>(i)] * 2147483648.0));
            EXPECT_EQ(half ? Half(at) : sim->Word(at), expected) << "element " << i;
        }
        break;
    }
    default:
        break;
    }
}

inline void TuningRoad::ForEachWrittenBack(const std::function<void(CModuleVariable*, int elements)>& f)
{
    ForEachVariable([&](CZtBaseSymbol*, CModuleVariable* v) {
        if (!ZtHealWritesBack(*v))
            return;
        const int t = v->m_type;
        if (IsIntScalarType(t) || IsFloatScalarType(t))
            f(v, 0);
        else if (IsIntArrayType(t))
            f(v, std::min(v->m_arraySize, static_cast<int>(v->m_intArray.size())));
        else if (IsFloatArrayType(t))
            f(v, std::min(v->m_arraySize, static_cast<int>(v->m_floatArray.size())));
    });
}

inline std::vector<std::pair<CModuleVariable*, Words>> TuningRoad::DspOwnValues()
{
    std::vector<std::pair<CModuleVariable*, Words>> own;
    ForEachVariable([&](CZtBaseSymbol*, CModuleVariable* v) {
        const int t = v->m_type;
        if (v->m_isMeta || !v->m_tunable || v->m_dspAddress == 0 || ZtHealWritesBack(*v) || IsPointerType(t))
            return;
        const bool half = Is16BitType(t);
        Words w;
        for (int i = 0; i < (IsArrayType(t) ? v->m_arraySize : 1); ++i) {
            const std::uint32_t at = static_cast<std::uint32_t>(v->m_dspAddress) + Step(half ? 16 : 32) * static_cast<std::uint32_t>(i);
            w.push_back(half ? Half(at) : sim->Word(at));
        }
        own.emplace_back(v, w);
    });
    return own;
}

// The test plug-in (it records every call) as an instance's custom inspector, advised to a program side
// that answers nothing; unloaded again at the end.
class RecordedInspector {
public:
    explicit RecordedInspector(CZtBaseSymbol* instance) : m_instance(instance)
    {
        ZtSetCustomInspectorFolder(ZT_TEST_INSPECTOR_DIR);
        g_pfnInspectorSinkFor = [](CZtBaseSymbol*) -> ICustomInspectorEvents* {
            static InspectorEventsStub sink;
            return &sink;
        };
        m_plugin = dlopen(ZT_TEST_INSPECTOR_DIR "/Zenthra.TestInspector.so", RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(m_plugin, nullptr) << dlerror();
        if (m_plugin)
            m_log = reinterpret_cast<std::vector<std::string>* (*)()>(dlsym(m_plugin, "ZtTestInspectorLog"))();
        instance->m_inspectorProgId = "Zenthra.TestInspector";
        instance->m_inspectorInterfaceId = kCustomInspectorIID;
        instance->mLoadCustomInspector();
        EXPECT_NE(instance->mGetCustomInspector(), nullptr);
    }
    ~RecordedInspector()
    {
        m_instance->mUnloadCustomInspector();
        g_pfnInspectorSinkFor = nullptr;
        ZtSetCustomInspectorFolder("");
        if (m_plugin)
            dlclose(m_plugin);
    }
    RecordedInspector(const RecordedInspector&) = delete;
    RecordedInspector& operator=(const RecordedInspector&) = delete;
    // The calls of one kind ("VariableValueDidChange(") heard since the last take.
    std::vector<std::string> Take(const std::string& kind)
    {
        std::vector<std::string> out;
        if (m_log)
            for (const std::string& call : *m_log)
                if (call.rfind(kind, 0) == 0)
                    out.push_back(call);
        if (m_log)
            m_log->clear();
        return out;
    }

private:
    CZtBaseSymbol* m_instance;
    void* m_plugin = nullptr;
    std::vector<std::string>* m_log = nullptr;
};

// Every variable type the sample modules declare, written through its module variable, lands in
// target memory at its element addresses in the family's form and reads back through the host.
inline void TuningRoad::WriteEveryTypeAndReadBack()
{
    std::set<int> typesSeen;
    int k = 0;
    struct Written {
        CModuleVariable* v;
        int elements;
    };
    std::vector<Written> written;
    ForEachVariable([&](CZtBaseSymbol*, CModuleVariable* v) {
        // What the DSP holds of a module: its tunable variables (the rest never travels).
        if (v->m_isMeta || !v->m_tunable || v->m_dspAddress == 0)
            return;
        const int t = v->m_type;
        const int n = v->m_arraySize;
        ++k;
        switch (t) {
        case intType:
        case int16Type:
            ASSERT_TRUE(v->mSetIntValue(t == intType ? 100000 + k : -1000 - k, true));
            break;
        case floatType:
            ASSERT_TRUE(v->mSetFloatValue(0.25 + k, true));
            break;
        case fract16Type:
        case fract32Type:
            ASSERT_TRUE(v->mSetFloatValue((k % 7 - 3) / 8.0, true));
            break;
        case intArrayType:
        case int16ArrayType:
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE(v->mSetIntArrayElement(t == intArrayType ? 7000 * k + i : -(100 * k + i), i, true));
            break;
        case floatArrayType:
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE(v->mSetFloatArrayElement(k + i / 4.0, i, true));
            break;
        case fract16ArrayType:
        case fract32ArrayType:
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE(v->mSetFloatArrayElement(((k + i) % 15 - 7) / 8.0, i, true));
            break;
        case intReadType:
            sim->Poke(static_cast<std::uint32_t>(v->m_dspAddress), static_cast<std::uint32_t>(-5 - k));
            break;
        case floatReadType:
            sim->Poke(static_cast<std::uint32_t>(v->m_dspAddress), FloatBits(-0.5 * k));
            break;
        default:   // pointers: what they point to is walked on its own
            return;
        }
        typesSeen.insert(t);
        written.push_back({v, n});
    });
    // Every type a module definition can declare (the two read-only types come from elsewhere).
    for (int t : {intType, floatType, intArrayType, floatArrayType, fract16Type, fract32Type, fract16ArrayType,
                  fract32ArrayType, int16Type, int16ArrayType})
        EXPECT_TRUE(typesSeen.count(t)) << "no sample variable of type " << t << " on the road";
    EXPECT_EQ(g_hrAutomationError, S_OK);
    EXPECT_TRUE(svc.boxes.shown.empty());

    // Memory holds what each variable stores, in the family's form; the host reads it back.
    for (const Written& w : written) {
        CModuleVariable* v = w.v;
        SCOPED_TRACE(v->m_name);
        ExpectProgramValueInMemory(v, w.elements);
        const auto a = static_cast<std::uint32_t>(v->m_dspAddress);

        // Read back through the module variable, the host and the library.
        if (v->m_type == intType || v->m_type == int16Type || v->m_type == intReadType) {
            int r = 0;
            ASSERT_TRUE(v->mReadIntValue(&r));
            EXPECT_EQ(r, v->m_type == intReadType ? static_cast<int>(sim->Word(a)) : v->m_intValue);
        } else if (v->m_type == floatType || v->m_type == fract16Type || v->m_type == fract32Type ||
                   v->m_type == floatReadType) {
            double r = 0;
            ASSERT_TRUE(v->mReadFloatValue(&r));
            double expected = v->m_floatValue;
            if (v->m_type == floatReadType) {
                float f;
                const std::uint32_t bits = sim->Word(a);
                std::memcpy(&f, &bits, sizeof f);
                expected = f;
            }
            EXPECT_NEAR(r, expected, 1.0 / 32768);
        } else if (v->m_type == intArrayType || v->m_type == int16ArrayType) {
            std::vector<int> r(static_cast<size_t>(w.elements));
            ASSERT_TRUE(v->mReadIntArray(w.elements, r.data()));
            EXPECT_EQ(r, std::vector<int>(v->m_intArray.begin(), v->m_intArray.begin() + w.elements));
        } else {
            std::vector<double> r(static_cast<size_t>(w.elements));
            ASSERT_TRUE(v->mReadFloatArray(w.elements, r.data()));
            for (int i = 0; i < w.elements; ++i)
                EXPECT_NEAR(r[static_cast<size_t>(i)], v->m_floatArray[static_cast<size_t>(i)], 1.0 / 32768) << i;
        }
    }
    EXPECT_TRUE(svc.boxes.shown.empty());
    EXPECT_EQ(g_hrAutomationError, S_OK);

    // Module statuses land in each instance's framework header.
    for (int i = 0; i < model.mGetModuleCount(); ++i) {
        CZtBaseSymbol* s = model.mGetModule(i);
        s->mSetModuleStatus(static_cast<int>(i % 4), false, true);
        EXPECT_EQ(sim->Word(static_cast<std::uint32_t>(s->mGetDspAddress()) + zt::sim::kSimModuleStatusWord * Step(32)),
                  static_cast<std::uint32_t>(i % 4));
    }
}


TEST_P(TuningRoad, EveryVariableTypeReachesTheTargetAndReadsBack)
{
    ASSERT_TRUE(EnterTuning()) << svc.output.Text();
    WriteEveryTypeAndReadBack();
}

// The frame's status step over the road: flags, loads and rate in the panes; every module profiled in
// one pass; the peak reset.
TEST_P(TuningRoad, StatusPollsProfileEveryModuleAndResetThePeak)
{
    ASSERT_TRUE(EnterTuning()) << svc.output.Text();
    const std::uint32_t step = Step(32);
    sim->Poke(zt::sim::kSimMasterWord * step, 0x3);
    CZtStatusPoller poller(*host);
    poller.mSetPolling(true);
    const double clock = sys.mGetClockSpeed();
    // The simulated framework runs a thousand blocks a second.
    auto percent = [&](double cycles) { return zt::StrPrintf("%0.2f", cycles * 1000 / (clock * 1e6) * 100); };

    ZtStatusUpdate u = poller.mStep();
    EXPECT_EQ(u.panes, (std::vector<std::pair<int, std::string>>{{2, "0x3"}, {6, percent(120000)}, {8, percent(150000)}, {4, "48000"}}));

    // Profile every module: one selection a tick, each row a tick later, then "no module".
    ASSERT_EQ(poller.mOnProfileModules().dialog, ZtStatusUpdate::Dialog::kRunning);
    const int n = model.mGetModuleCount();
    for (int tick = 0; tick <= n; ++tick) {
        u = poller.mStep();
        ASSERT_FALSE(u.pollingStopped) << "tick " << tick;
    }
    EXPECT_TRUE(u.releaseProfileButton);
    EXPECT_EQ(poller.mGetProfileIndex(), -1);
    const auto& rows = poller.mGetProfileResults();
    ASSERT_EQ(rows.size(), static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        CZtBaseSymbol* s = model.mGetModule(i);
        const auto a = static_cast<std::uint32_t>(s->mGetDspAddress());
        const std::uint32_t cycles = 1000 + a % 997;   // what the simulated framework measures
        EXPECT_EQ(rows[static_cast<size_t>(i)], zt::StrPrintf("%u,48000,48,%u,%u,%g,%g", static_cast<unsigned>(s->GetId()),
                                                              cycles, cycles + 100, clock,
                                                              static_cast<double>(model.mGetTickSize())));
    }
    EXPECT_EQ(std::count_if(svc.output.Lines().begin(), svc.output.Lines().end(),
                            [](const CRWStatusWnd::Line& l) { return l.text.rfind("Module ", 0) == 0; }),
              n);

    // A busier block raises the peak; the reset brings it back to the load.
    const std::uint32_t current = (zt::sim::kSimStatusBlockWord + 1) * step;
    sim->Poke(current, 200000);
    u = poller.mStep();
    EXPECT_EQ(u.panes[2], (std::pair<int, std::string>{8, percent(200000)}));
    sim->Poke(current, 120000);
    ASSERT_TRUE(host->mResetProfilePeak());
    u = poller.mStep();
    EXPECT_EQ(u.panes[2], (std::pair<int, std::string>{8, percent(120000)}));

    // Interrupt-level profiling: the framework answers with the cycles it used within the budget.
    ULONG used = 0;
    ASSERT_TRUE(host->mProfileInterruptLevel(150000, &used));
    EXPECT_EQ(used, 120000u);
    ASSERT_TRUE(host->mProfileInterruptLevel(100000, &used));
    EXPECT_EQ(used, 100000u);
    EXPECT_TRUE(svc.boxes.shown.empty());
}

// The environment fails under writes, meter reads and profiling: killed and started anew, or frozen and
// resumed. Nobody is asked Retry or Cancel; the host says once that the link is lost, probes at the
// frame's pace (on the test's clock) and, once the environment answers, reopens the link and looks the
// symbols up again; the DSP gets back the values the user set and keeps its own (a meter's clip count, a
// trigger's word), a custom inspector hears of the values given back; profiling goes on where it stopped,
// and afterwards every kind of write and read works without leaving tuning mode.
TEST_P(TuningRoad, TuningHealsAfterTheEnvironmentFailsAndComesBack)
{
    ASSERT_TRUE(EnterTuning()) << svc.output.Text();
    std::int64_t now = 0;
    host->m_clock = [&now] { return now; };
    CModuleVariable* gain = nullptr;
    CModuleVariable* meter = nullptr;
    CModuleVariable* clipCount = nullptr;
    CModuleVariable* history = nullptr;
    CModuleVariable* update = nullptr;
    CZtBaseSymbol* biquad = nullptr;
    ForEachVariable([&](CZtBaseSymbol* s, CModuleVariable* v) {
        if (!gain && v->m_type == floatType && v->m_tunable && !v->m_isMeta && v->m_dspAddress)
            gain = v;
        if (!meter && s->mGetModuleName() == "MeterSource" && v->m_name == "level" && v->m_dspAddress)
            meter = v;
        if (s->mGetModuleName() == "MeterSource" && v->m_name == "clipCount" && v->m_dspAddress)
            clipCount = v;
        if (s->mGetModuleName() == "MeterSource" && v->m_pointee && v->m_pointee->m_dspAddress)
            history = v->m_pointee;   // a table the DSP fills, with a control that could write it
        if (s->mGetModuleName() == "Biquad" && v->m_name == "update" && v->m_dspAddress)
            update = v, biquad = s;
    });
    ASSERT_NE(gain, nullptr);
    ASSERT_NE(meter, nullptr);
    ASSERT_TRUE(clipCount && history && update);
    const auto clipAt = static_cast<std::uint32_t>(clipCount->m_dspAddress);
    // Its fourth element, in the word that holds it (16-bit elements share words on one family).
    const auto historyAt = (static_cast<std::uint32_t>(history->m_dspAddress) + Step(16) * 3) & ~(Step(32) - 1);
    const auto updateAt = static_cast<std::uint32_t>(update->m_dspAddress);
    RecordedInspector inspector(biquad);
    const auto a = static_cast<std::uint32_t>(gain->m_dspAddress);
    CZtStatusPoller poller(*host);
    poller.mSetPolling(true);
    ASSERT_EQ(poller.mOnProfileModules().dialog, ZtStatusUpdate::Dialog::kRunning);
    auto tick = [&] {
        now += 250;
        const ZtStatusUpdate u = poller.mStep();
        EXPECT_FALSE(u.pollingStopped);
        return u;
    };
    tick();
    tick();

    int losses = 0;
    for (const std::string& how : sim->Breaks()) {
        SCOPED_TRACE(how);
        // The DSP counts clipped samples, keeps its level history and has taken its trigger.
        sim->Poke(clipAt, 777);
        sim->Poke(historyAt, 0x04D204D2);
        sim->Poke(updateAt, 0);
        sim->Break(how);
        // A write meets the broken link: it fails without a box, and the host knows the link is lost.
        gain->mSetFloatValue(0.25 + losses, true);
        EXPECT_FALSE(host->mIsLinkUp()) << svc.output.Text();
        EXPECT_FALSE(host->mLastGroupSent());
        // Meter reads and the polls fail at once, and profiling waits.
        double level = 0;
        int status = 0;
        meter->mReadFloatValueWithStatus(&level, &status, false);
        EXPECT_EQ(status, static_cast<int>(TUNING_ERR_BUSY));   // a meter skips it and goes on
        tick();
        EXPECT_NE(poller.mGetProfileIndex(), -1);
        EXPECT_TRUE(svc.boxes.shown.empty());
        ++losses;

        sim->Mend(how);
        // What the DSP was given is lost with it, as in a restarted environment (a killed one starts anew
        // anyway); one started anew has counted and taken its trigger again by the time the link heals.
        if (how != "freeze") {
            sim->Poke(clipAt, 777);
            sim->Poke(historyAt, 0x04D204D2);
            sim->Poke(updateAt, 0);
        }
        ForEachWrittenBack([&](CModuleVariable* v, int elements) {
            const bool half = v->m_type == int16ArrayType || v->m_type == fract16ArrayType;
            for (int i = 0; i < std::max(elements, 1); ++i)
                sim->Poke((static_cast<std::uint32_t>(v->m_dspAddress) + Step(half ? 16 : 32) * static_cast<std::uint32_t>(i)) &
                              ~(Step(32) - 1),
                          0);
        });
        // The program's values as they stand, the refused write's among them: the heal must not change them.
        std::vector<std::pair<CModuleVariable*, std::string>> design;
        ForEachWrittenBack([&](CModuleVariable* v, int) { design.emplace_back(v, ValueText(v)); });
        const auto dspOwn = DspOwnValues();
        inspector.Take("");

        // Once a second of the frame's clock a probe; the environment answers again within a few.
        for (int i = 0; i < 1200 && !host->mIsLinkUp(); ++i) {
            tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        ASSERT_TRUE(host->mIsLinkUp()) << svc.output.Text();
        EXPECT_TRUE(svc.boxes.shown.empty());

        // The heal gave the DSP every value the user set, module statuses too, and took none from it; what
        // the DSP keeps for itself it kept.
        for (const auto& [v, text] : design)
            EXPECT_EQ(ValueText(v), text) << v->m_name;
        ForEachWrittenBack([&](CModuleVariable* v, int elements) { ExpectProgramValueInMemory(v, elements); });
        EXPECT_EQ(sim->Word(clipAt), 777u);
        EXPECT_EQ(sim->Word(historyAt), 0x04D204D2u);
        EXPECT_EQ(sim->Word(updateAt), 0u);
        EXPECT_EQ(DspOwnValues(), dspOwn);
        // The Biquad's custom inspector hears of each value given back, and reads the DSP again.
        std::vector<std::string> told{"VariableValueDidChange(top.freq,0,0,0)"};
        for (int k = 0; k < 5; ++k)
            told.push_back(zt::StrPrintf("VariableValueDidChange(top.coeffs,%d,1,5)", k));
        EXPECT_EQ(inspector.Take("VariableValueDidChange("), told);
        EXPECT_EQ(FloatOf(sim->Word(a)), static_cast<float>(0.25 + losses - 1));
        for (int i = 0; i < model.mGetModuleCount(); ++i) {
            CZtBaseSymbol* s = model.mGetModule(i);
            EXPECT_EQ(sim->Word(static_cast<std::uint32_t>(s->mGetDspAddress()) + zt::sim::kSimModuleStatusWord * Step(32)),
                      static_cast<std::uint32_t>(s->mGetModuleStatus()))
                << s->mGetInstanceName();
        }

        // Writes reach the DSP, meters read it, without leaving tuning mode.
        ASSERT_TRUE(gain->mSetFloatValue(0.5 + losses, true));
        EXPECT_TRUE(host->mLastGroupSent());
        EXPECT_EQ(sim->Word(a), FloatBits(0.5 + losses));
        EXPECT_TRUE(meter->mReadFloatValueWithStatus(&level, &status, false));
        EXPECT_EQ(status, 0);
    }
    EXPECT_EQ(host->mGetLinkWatch().mGetLossCount(), losses);
    EXPECT_EQ(host->mGetLinkWatch().mGetHealCount(), losses);
    // Each loss and each heal said once, in the user's words.
    const auto& lines = svc.output.Lines();
    auto count = [&](const char* text) {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const CRWStatusWnd::Line& l) { return l.text.find(text) != std::string::npos; });
    };
    EXPECT_EQ(count("stopped answering"), losses);
    EXPECT_EQ(count("is back: tuning goes on"), losses);
    // The heal's values fill several messages of the buffer; that is nothing to warn the user about.
    EXPECT_EQ(count("Tuning message buffer exceeded"), 0);

    // Profiling goes on to its end with a row for every module.
    bool released = false;
    for (int i = 0; i < 100 && !released; ++i)
        released = tick().releaseProfileButton;
    EXPECT_TRUE(released);
    EXPECT_EQ(poller.mGetProfileResults().size(), static_cast<size_t>(model.mGetModuleCount()));
    const ZtStatusUpdate u = tick();
    EXPECT_TRUE(std::find(u.panes.begin(), u.panes.end(), std::make_pair(4, std::string("48000"))) != u.panes.end());

    g_hrAutomationError = S_OK;   // what the failed calls recorded
    WriteEveryTypeAndReadBack();
    EXPECT_TRUE(svc.boxes.shown.empty());
}

#ifdef ZT_ROAD_WORD_FAMILY_ONLY
INSTANTIATE_TEST_SUITE_P(Families, TuningRoad, ::testing::Values(false),
#else
INSTANTIATE_TEST_SUITE_P(Families, TuningRoad, ::testing::Values(false, true),
#endif
                         [](const auto& info) { return info.param ? "ByteAddressed" : "WordAddressed"; });

}  // namespace zt::roadtest
