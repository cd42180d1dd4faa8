// The program's side of a custom inspector for tests: every call answers E_NOTIMPL; a test overrides
// the calls its inspector makes.
#pragma once

#include "ztapp/model/layout/custominspector.h"

// Gives a test sink a body for the whole callback interface, so that a derived class replaces
// single methods and inherits a refusal for the rest. No method reads its arguments or keeps
// state: a null pointer is never dereferenced, calls may come in any order, and one object can
// serve several inspectors.
class InspectorEventsStub : public ICustomInspectorEvents {
public:
    virtual ~InspectorEventsStub() = default;
    // No string is allocated on this path, so the caller's pointers keep their old values and hold
    // nothing new to free.
    HRESULT GetSystemInfo(BSTR*, BSTR*, std::uint16_t*) override { return E_NOTIMPL; }
    HRESULT GetLayoutInfo(std::uint16_t, BSTR*, std::vector<double>*) override { return E_NOTIMPL; }
    HRESULT GetEnvVariable(std::uint16_t, double*) override { return E_NOTIMPL; }
    HRESULT GetModuleInfo(const char*, BSTR*, BSTR*, std::uint16_t*, BSTR*, std::int32_t*, std::int32_t*) override
    {
        return E_NOTIMPL;
    }
    HRESULT GetNumberOfInputs(const char*, const char*, std::int32_t*) override { return E_NOTIMPL; }
    // The count is dropped: a test that expects to read back what it set must override the getter
    // as well.
    HRESULT SetNumberOfInputs(const char*, const char*, std::int32_t) override { return E_NOTIMPL; }
    HRESULT GetNumberOfOutputs(const char*, const char*, std::int32_t*) override { return E_NOTIMPL; }
    HRESULT SetNumberOfOutputs(const char*, const char*, std::int32_t) override { return E_NOTIMPL; }
    HRESULT SetModuleStatus(const char*, std::uint16_t) override { return E_NOTIMPL; }
    HRESULT SetModuleInstName(const char*, const char*) override { return E_NOTIMPL; }
    HRESULT SetModuleXMLFileName(const char*, const char*) override { return E_NOTIMPL; }
    HRESULT GetVariableInfoByName(const char*, const char*, std::int32_t*, double*, double*) override
    {
        return E_NOTIMPL;
    }
    // E_NOTIMPL is a negative HRESULT, so FAILED() catches it, unlike S_FALSE, and the double must
    // not be used.
    HRESULT GetVariableValue(const char*, const char*, double*, std::uint8_t) override { return E_NOTIMPL; }
    HRESULT SetVariableValue(const char*, const char*, double, std::uint8_t) override { return E_NOTIMPL; }
    HRESULT SetVariableRange(const char*, const char*, double, double) override { return E_NOTIMPL; }
    HRESULT GetVariableArraySize(const char*, const char*, std::int32_t*) override { return E_NOTIMPL; }
    HRESULT SetVariableArraySize(const char*, const char*, std::int32_t) override { return E_NOTIMPL; }
    // The vector is neither cleared nor resized: one passed in with three elements still has three
    // afterwards.
    HRESULT GetVariableArray(const char*, const char*, std::int32_t, std::int32_t, std::vector<double>*, std::uint8_t,
                             std::uint8_t) override
    {
        return E_NOTIMPL;
    }
    HRESULT SetVariableArray(const char*, const char*, std::int32_t, std::int32_t, const std::vector<double>&,
                             std::uint8_t) override
    {
        return E_NOTIMPL;
    }
    // No nesting is counted, so an EndMessage without its BeginMessage gets the same answer.
    HRESULT BeginMessage(std::uint8_t) override { return E_NOTIMPL; }
    HRESULT EndMessage() override { return E_NOTIMPL; }
    HRESULT InspectorPosChanged(const char*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                std::uint32_t) override
    {
        return E_NOTIMPL;
    }
};
