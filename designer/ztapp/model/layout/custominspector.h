// Custom inspectors: plug-ins that replace the standard inspector panel of a module's instances.
//
// A module definition names its inspector by an ID (attribute inspectorProgId) and the interface it
// implements (inspectorInterfaceId, which must be kCustomInspectorIID). The ID selects a shared object
// "<ID>.so" in the plug-in folder below the program (Designer/Inspectors); nothing else in a module
// file ever becomes a path. The object exports two C functions:
//   int ZtCustomInspectorAbiVersion(void)                       -> kCustomInspectorAbiVersion
//   ICustomInspector* ZtCreateCustomInspector(const char* id, const char* interfaceId)
// and the component calls back through ICustomInspectorEvents, advised on its connection point.
// See docs/custom-inspectors.md. Every method returns an HRESULT; anything but S_OK is a failure.
// Strings handed out (BSTR) are allocated with SysAllocString and freed by the receiver.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/services/wintypes.h"

constexpr int kCustomInspectorAbiVersion = 1;
constexpr const char* kCustomInspectorIID = "{5A3E61C2-7B0D-4E43-9F5B-2C8D1E0A7701}";
constexpr const char* kCustomInspectorEventsIID = "{5A3E61C2-7B0D-4E43-9F5B-2C8D1E0A7702}";

// The program's side: what a custom inspector may call, in dispatch order 1 to 22. Module instances are
// named by instance name; arrays travel in vectors that the callee fills or reads.
class ICustomInspectorEvents {
public:
    virtual HRESULT GetSystemInfo(BSTR* name, BSTR* folder, std::uint16_t* toolMode) = 0;
    virtual HRESULT GetLayoutInfo(std::uint16_t layoutIndex, BSTR* name, std::vector<double>* sampleRates) = 0;
    virtual HRESULT GetEnvVariable(std::uint16_t id, double* value) = 0;
    virtual HRESULT GetModuleInfo(const char* module, BSTR* className, BSTR* browserName, std::uint16_t* status,
                                  BSTR* version, std::int32_t* settableCount, std::int32_t* visibleCount) = 0;
    virtual HRESULT GetNumberOfInputs(const char* module, const char* group, std::int32_t* count) = 0;
    virtual HRESULT SetNumberOfInputs(const char* module, const char* group, std::int32_t count) = 0;
    virtual HRESULT GetNumberOfOutputs(const char* module, const char* group, std::int32_t* count) = 0;
    virtual HRESULT SetNumberOfOutputs(const char* module, const char* group, std::int32_t count) = 0;
    virtual HRESULT SetModuleStatus(const char* module, std::uint16_t status) = 0;
    virtual HRESULT SetModuleInstName(const char* module, const char* newName) = 0;
    virtual HRESULT SetModuleXMLFileName(const char* module, const char* fileName) = 0;
    virtual HRESULT GetVariableInfoByName(const char* module, const char* variable, std::int32_t* type, double* min,
                                          double* max) = 0;
    virtual HRESULT GetVariableValue(const char* module, const char* variable, double* value, std::uint8_t mode) = 0;
    virtual HRESULT SetVariableValue(const char* module, const char* variable, double value, std::uint8_t mode) = 0;
    virtual HRESULT SetVariableRange(const char* module, const char* variable, double min, double max) = 0;
    virtual HRESULT GetVariableArraySize(const char* module, const char* variable, std::int32_t* size) = 0;
    virtual HRESULT SetVariableArraySize(const char* module, const char* variable, std::int32_t size) = 0;
    virtual HRESULT GetVariableArray(const char* module, const char* variable, std::int32_t start, std::int32_t count,
                                     std::vector<double>* out, std::uint8_t mode, std::uint8_t atomicRead) = 0;
    virtual HRESULT SetVariableArray(const char* module, const char* variable, std::int32_t start, std::int32_t count,
                                     const std::vector<double>& in, std::uint8_t mode) = 0;
    virtual HRESULT BeginMessage(std::uint8_t disableInterrupts) = 0;
    virtual HRESULT EndMessage() = 0;
    virtual HRESULT InspectorPosChanged(const char* module, std::int32_t x, std::int32_t y, std::int32_t width,
                                        std::int32_t height, std::uint32_t flags) = 0;

protected:
    ~ICustomInspectorEvents() = default;
};

// Where the component accepts an events interface; owned by the component, given back with Release.
class IInspectorConnectionPoint {
public:
    virtual HRESULT Advise(ICustomInspectorEvents* sink, std::uint32_t* cookie) = 0;
    virtual HRESULT Unadvise(std::uint32_t cookie) = 0;
    virtual void Release() = 0;

protected:
    ~IInspectorConnectionPoint() = default;
};

class IInspectorConnectionPointContainer {
public:
    // S_OK and a connection point for the interface id, or a failure and null.
    virtual HRESULT FindConnectionPoint(const char* interfaceId, IInspectorConnectionPoint** point) = 0;
    virtual void Release() = 0;

protected:
    ~IInspectorConnectionPointContainer() = default;
};

// The component. The lifetime methods come first; the inspector's own methods follow in their fixed
// order (two slots are kept for methods the program never calls).
class ICustomInspector {
public:
    virtual void Release() = 0;
    // S_OK and the component's connection point container, or a failure and null.
    virtual HRESULT QueryConnectionPointContainer(IInspectorConnectionPointContainer** container) = 0;

    virtual HRESULT OnInitialize(const char* instanceName, long mainWindow) = 0;
    virtual HRESULT OnUninitialize() = 0;
    virtual HRESULT ShowInspector(long x, long y, long width, long height, long showCommand, bool flag) = 0;
    virtual HRESULT Reserved1() { return E_NOTIMPL; }
    virtual HRESULT Synchronize(long flag) = 0;
    virtual HRESULT Reserved2() { return E_NOTIMPL; }
    virtual HRESULT EnvVariableDidChange(int id, double value) = 0;
    virtual HRESULT ToolModeDidChange(std::int16_t toolMode) = 0;
    virtual HRESULT ModuleStatusDidChange(std::int16_t status) = 0;
    virtual HRESULT VariableValueDidChange(const char* variable, long elementIndex, long isArrayElement,
                                           long arraySize) = 0;
    virtual HRESULT VariableRangeDidChange(const char* variable, double min, double max) = 0;
    virtual HRESULT SetApplyingPreset(long applying) = 0;

protected:
    ~ICustomInspector() = default;
};

extern "C" {
using ZtCustomInspectorAbiVersionFn = int (*)();
using ZtCreateCustomInspectorFn = ICustomInspector* (*)(const char* id, const char* interfaceId);
}

// Show commands of ShowInspector.
constexpr long kInspectorSwHide = 0;
constexpr long kInspectorSwShow = 5;
