// CFunnelInterface: the one implementation of the operations that both the automation object and the
// custom inspectors' event sink offer: module variables read and written by name, ranges, module, pin
// group, layout and system descriptions. Every operation finds its objects afresh (the layout model
// through the frame, instances and variables through the model's finders) and answers an HRESULT of
// the program's automation codes. It never keeps or frees what it is given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/services/wintypes.h"

class CZtModel;
class IAutomationHost;

// Access modes of the variable operations.
constexpr int kTargetValue = 0;   // the value on the DSP (tuning mode)
constexpr int kDesignValue = 1;   // the design value kept in the system

class CFunnelInterface {
public:
    explicit CFunnelInterface(IAutomationHost* host = nullptr) : m_host(host) {}
    void mSetHost(IAutomationHost* host) { m_host = host; }

    // The frame's active layout model, or null without a frame or a document.
    CZtModel* mGetActiveModel() const;

    // fromInspector: the custom inspector sink calls; the lookup is widened and the notices that would
    // go back to that inspector are not sent.
    HRESULT mGetVariableArray(const std::string& module, const std::string& variable, int start, int count,
                              std::vector<double>* out, int mode, bool atomicRead, bool fromInspector);
    HRESULT mSetVariableArray(const std::string& module, const std::string& variable, int start, int count,
                              const std::vector<double>* in, int mode, bool fromInspector);
    HRESULT mSetVariableRange(const std::string& module, const std::string& variable, double min, double max,
                              bool fromInspector);
    HRESULT mSetVariableValue(const std::string& module, const std::string& variable, double value, int mode,
                              bool fromInspector);
    HRESULT mGetVariableValue(const std::string& module, const std::string& variable, double* value, int mode);
    HRESULT mGetNumberOfInputs(const std::string& module, const std::string& group, std::int32_t* count);
    HRESULT mGetNumberOfOutputs(const std::string& module, const std::string& group, std::int32_t* count);
    HRESULT mGetModuleGroupInfo(const std::string& module, int index, std::string* name, std::int32_t* pins,
                                std::int32_t* pinType, std::int32_t* minCount, std::int32_t* maxCount, bool input,
                                bool* isFixed);
    HRESULT mGetLayoutInfo(int layoutIndex, std::string* name, std::vector<double>* sampleRates);
    // Platform name and file are written only when given.
    HRESULT mGetSystemInfo(std::string* name, std::string* folder, std::int16_t* toolMode,
                           std::string* platformName = nullptr, std::string* platformFile = nullptr);
    HRESULT mGetEnvVariable(std::int16_t id, double* value);
    // By name when index is -1 or withoutGroupCounts is set, else by index (instanceName given then).
    HRESULT mGetModuleInfo(int index, const std::string& name, std::string* instanceName, std::string* className,
                           std::string* browserName, std::int16_t* status, std::string* version,
                           std::int32_t* settableCount, std::int32_t* visibleCount, std::int32_t* inputGroups,
                           std::int32_t* outputGroups, bool withoutGroupCounts);
    HRESULT GetListOfTickSizes(std::vector<double>* out);
    HRESULT mGetListOfClassNames(std::vector<std::string>* out);

private:
    IAutomationHost* m_host;
};

// The refusal shared by the operations: 0x80049C5B while the frame is in monitor mode.
bool ZtFrameInMonitorMode();
// The frame is in tuning mode (3) and the tuning flag of the system is set.
bool ZtTuningActive();
