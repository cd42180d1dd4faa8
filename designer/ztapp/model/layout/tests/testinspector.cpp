// A custom inspector plug-in for tests: records every call it receives and can be told to fail at
// each step of its creation and initialisation.
#include <string>
#include <vector>

#include <cstdarg>
#include <cstdio>
#include "ztapp/model/layout/custominspector.h"

namespace {

// Kept free of the program's libraries, which are not built position-independent.
std::string Fmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* fmt, ...)
{
    // Longer text is cut to 511 characters; vsnprintf always ends it with a null, so the buffer
    // can be returned as a string.
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// 0 none; 1 no component; 2 no container; 3 no connection point; 4 Advise fails; 5 OnInitialize
// fails; 6 a wrong interface version; 7 every notification fails.
int g_failStep = 0;
// Kept outside the inspector, so the log can still be read after Release has deleted the object.
std::vector<std::string> g_log;
// The program's event sink the last Advise was given (a test calls back through it as a component does).
ICustomInspectorEvents* g_sink = nullptr;

void Log(std::string s) { g_log.push_back(std::move(s)); }

// Lives inside Container, which lives inside Inspector. Its Release only logs, and the memory goes
// with the inspector, so a caller must be done with both before it releases the inspector.
class Point final : public IInspectorConnectionPoint {
public:
    HRESULT Advise(ICustomInspectorEvents* sink, std::uint32_t* cookie) override
    {
        Log(sink ? "Advise" : "Advise(null)");
        // A refused Advise leaves the cookie and g_sink as they were.
        if (g_failStep == 4 || !sink) return E_FAIL;
        g_sink = sink;
        *cookie = 7;
        return S_OK;
    }
    HRESULT Unadvise(std::uint32_t cookie) override
    {
        // An Unadvise that matches its Advise is logged as "Unadvise(7)", the cookie given out
        // above.
        Log(Fmt("Unadvise(%u)", cookie));
        return S_OK;
    }
    void Release() override { Log("Point.Release"); }
};

class Container final : public IInspectorConnectionPointContainer {
public:
    HRESULT FindConnectionPoint(const char* iid, IInspectorConnectionPoint** point) override
    {
        Log("FindConnectionPoint");
        *point = nullptr;
        // The result was set to null first, so a refusal, by fail step or by an unknown interface
        // id, leaves the caller a null pointer.
        if (g_failStep == 3 || std::string(iid) != kCustomInspectorEventsIID) return E_FAIL;
        *point = &m_point;
        return S_OK;
    }
    void Release() override { Log("Container.Release"); }
    Point m_point;
};

class Inspector final : public ICustomInspector {
public:
    void Release() override
    {
        Log("Release");
        // The object is created with new and deletes itself here, so it must not be used after
        // this call.
        delete this;
    }
    HRESULT QueryConnectionPointContainer(IInspectorConnectionPointContainer** c) override
    {
        Log("QueryConnectionPointContainer");
        *c = g_failStep == 2 ? nullptr : &m_container;
        return g_failStep == 2 ? E_FAIL : S_OK;
    }
    HRESULT OnInitialize(const char* name, long window) override
    {
        Log(Fmt("OnInitialize(%s,%ld)", name, window));
        // The call is logged before it fails, so a test can see that it was reached.
        return g_failStep == 5 ? E_FAIL : S_OK;
    }
    HRESULT OnUninitialize() override { return Note("OnUninitialize"); }
    HRESULT ShowInspector(long x, long y, long w, long h, long cmd, bool flag) override
    {
        return Note(Fmt("ShowInspector(%ld,%ld,%ld,%ld,%ld,%d)", x, y, w, h, cmd, flag ? 1 : 0));
    }
    HRESULT Synchronize(long flag) override { return Note(Fmt("Synchronize(%ld)", flag)); }
    HRESULT EnvVariableDidChange(int id, double value) override
    {
        return Note(Fmt("EnvVariableDidChange(%d,%g)", id, value));
    }
    HRESULT ToolModeDidChange(std::int16_t mode) override { return Note(Fmt("ToolModeDidChange(%d)", mode)); }
    HRESULT ModuleStatusDidChange(std::int16_t status) override
    {
        return Note(Fmt("ModuleStatusDidChange(%d)", status));
    }
    HRESULT VariableValueDidChange(const char* name, long index, long isElement, long size) override
    {
        return Note(Fmt("VariableValueDidChange(%s,%ld,%ld,%ld)", name, index, isElement, size));
    }
    HRESULT VariableRangeDidChange(const char* name, double min, double max) override
    {
        return Note(Fmt("VariableRangeDidChange(%s,%g,%g)", name, min, max));
    }
    HRESULT SetApplyingPreset(long applying) override { return Note(Fmt("SetApplyingPreset(%ld)", applying)); }

private:
    // Common end of the calls after initialisation. In step 7 it returns S_FALSE, which SUCCEEDED
    // accepts as success: a caller notices only by comparing with S_OK.
    static HRESULT Note(std::string s)
    {
        Log(std::move(s));
        return g_failStep == 7 ? S_FALSE : S_OK;
    }
    // Private, so that the object can be destroyed only through Release.
    ~Inspector() = default;
    Container m_container;
};

}  // namespace

extern "C" {
__attribute__((visibility("default"))) int ZtCustomInspectorAbiVersion()
{
    // One more than the version this was built with, so it can never match the program's own.
    return g_failStep == 6 ? kCustomInspectorAbiVersion + 1 : kCustomInspectorAbiVersion;
}
__attribute__((visibility("default"))) ICustomInspector* ZtCreateCustomInspector(const char* id, const char* iid)
{
    Log(Fmt("Create(%s)", id));
    // Logged above even when refused, so a failed creation still leaves "Create(...)" in the log.
    if (g_failStep == 1 || std::string(iid) != kCustomInspectorIID) return nullptr;
    return new Inspector;
}
// Test controls, reached through dlsym on the same loaded object.
__attribute__((visibility("default"))) void ZtTestInspectorFailAt(int step) { g_failStep = step; }
// Gives out the live vector, not a copy: a test can clear it between steps. Both sides must be
// built with the same C++ library.
__attribute__((visibility("default"))) std::vector<std::string>* ZtTestInspectorLog() { return &g_log; }
// Null until an Advise has succeeded.
__attribute__((visibility("default"))) ICustomInspectorEvents* ZtTestInspectorSink() { return g_sink; }
}
