// CSinkCustInspEvent: what custom inspector plug-ins call back into the program (the 22 methods of
// ICustomInspectorEvents). It keeps nothing of its own: every callback names its module instance and
// acts on the active layout through the automation object's funnel, as the inspector (changes it makes
// are not reported back to it). A callback keeps the state of an automation call it runs inside.
#pragma once

#include "ztapp/model/layout/custominspector.h"

class CFunnelInterface;
class CZTAutomation;
class CZtModel;

class CSinkCustInspEvent final : public ICustomInspectorEvents {
public:
    explicit CSinkCustInspEvent(CZTAutomation* automation) : m_automation(automation) {}
    virtual ~CSinkCustInspEvent() = default;
    // Callbacks that arrive once the automation object is gone (at exit) fail.
    void mDetach() { m_automation = nullptr; }

    HRESULT GetSystemInfo(BSTR* name, BSTR* folder, std::uint16_t* toolMode) override;
    HRESULT GetLayoutInfo(std::uint16_t layoutIndex, BSTR* name, std::vector<double>* sampleRates) override;
    HRESULT GetEnvVariable(std::uint16_t id, double* value) override;
    HRESULT GetModuleInfo(const char* module, BSTR* className, BSTR* browserName, std::uint16_t* status,
                          BSTR* version, std::int32_t* settableCount, std::int32_t* visibleCount) override;
    HRESULT GetNumberOfInputs(const char* module, const char* group, std::int32_t* count) override;
    HRESULT SetNumberOfInputs(const char* module, const char* group, std::int32_t count) override;
    HRESULT GetNumberOfOutputs(const char* module, const char* group, std::int32_t* count) override;
    HRESULT SetNumberOfOutputs(const char* module, const char* group, std::int32_t count) override;
    HRESULT SetModuleStatus(const char* module, std::uint16_t status) override;
    HRESULT SetModuleInstName(const char* module, const char* newName) override;
    HRESULT SetModuleXMLFileName(const char* module, const char* fileName) override;
    HRESULT GetVariableInfoByName(const char* module, const char* variable, std::int32_t* type, double* min,
                                  double* max) override;
    HRESULT GetVariableValue(const char* module, const char* variable, double* value, std::uint8_t mode) override;
    HRESULT SetVariableValue(const char* module, const char* variable, double value, std::uint8_t mode) override;
    HRESULT SetVariableRange(const char* module, const char* variable, double min, double max) override;
    HRESULT GetVariableArraySize(const char* module, const char* variable, std::int32_t* size) override;
    HRESULT SetVariableArraySize(const char* module, const char* variable, std::int32_t size) override;
    HRESULT GetVariableArray(const char* module, const char* variable, std::int32_t start, std::int32_t count,
                             std::vector<double>* out, std::uint8_t mode, std::uint8_t atomicRead) override;
    HRESULT SetVariableArray(const char* module, const char* variable, std::int32_t start, std::int32_t count,
                             const std::vector<double>& in, std::uint8_t mode) override;
    HRESULT BeginMessage(std::uint8_t disableInterrupts) override;
    HRESULT EndMessage() override;
    HRESULT InspectorPosChanged(const char* module, std::int32_t x, std::int32_t y, std::int32_t width,
                                std::int32_t height, std::uint32_t flags) override;

private:
    // The active layout model, null without one or without the automation object (then every
    // callback fails); the funnel is reached only once the model was found.
    CZtModel* mModel() const;
    CFunnelInterface& mFunnel() const;
    HRESULT mSetGroupCount(const char* module, const char* group, std::int32_t count, bool output);
    CZTAutomation* m_automation;
};

// Makes the sink the one that module instances advise their custom inspectors with (null: none).
void ZtInstallInspectorSink(CSinkCustInspEvent* sink);
