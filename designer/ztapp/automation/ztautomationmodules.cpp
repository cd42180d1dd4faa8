// The automation object: module instances, their pins and wires, and their variables.
#include <cmath>

#include "platform/services/automationctx.h"
#include "platform/services/frameservices.h"
#include "ztapp/automation/automationcall.h"
#include "ztapp/automation/automationhost.h"
#include "ztapp/automation/ztautomation.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/model/system/systemmgr.h"

namespace {

void Called(const char* method) { SystemTrace(std::string("CZTAutomation::") + method + " called"); }

}  // namespace

HRESULT CZTAutomation::GetModuleCount(std::int32_t* count)
{
    Called("GetModuleCount");
    CAutomationCallScope call;
    CZtModel* model = mGetActiveModel();
    if (!model)
        return CAutomationCallScope::Apply(E_FAIL);
    if (count)
        *count = model->mGetModuleCount();
    return CAutomationCallScope::Apply(S_OK);
}

HRESULT CZTAutomation::GetModuleInfoByIndex(std::int32_t index, std::string* instanceName, std::string* className,
                                            std::string* browserName, std::int16_t* status, std::string* version,
                                            std::int32_t* highLevelVars, std::int32_t* lowLevelVars,
                                            std::int32_t* inputGroups, std::int32_t* outputGroups)
{
    Called("GetModuleInfoByIndex");
    CAutomationCallScope call;
    return CAutomationCallScope::Apply(m_funnel.mGetModuleInfo(index, std::string(), instanceName, className,
                                                               browserName, status, version, highLevelVars,
                                                               lowLevelVars, inputGroups, outputGroups, false));
}

HRESULT CZTAutomation::GetModuleInfoByName(const std::string& instanceName, std::string* className,
                                           std::string* browserName, std::int16_t* status, std::string* version,
                                           std::int32_t* highLevelVars, std::int32_t* lowLevelVars,
                                           std::int32_t* inputGroups, std::int32_t* outputGroups)
{
    Called("GetModuleInfoByName");
    CAutomationCallScope call;
    return CAutomationCallScope::Apply(m_funnel.mGetModuleInfo(-1, instanceName, nullptr, className, browserName,
                                                               status, version, highLevelVars, lowLevelVars,
                                                               inputGroups, outputGroups, false));
}

namespace {

HRESULT GroupInfo(CFunnelInterface& funnel, bool input, const std::string& instanceName, std::int32_t index,
                  std::string* groupName, std::int32_t* pins, std::int32_t* pinType, std::int32_t* minCount,
                  std::int32_t* maxCount, std::uint8_t* isFixed)
{
    CAutomationCallScope call;
    bool fixed = false;
    const HRESULT hr =
        funnel.mGetModuleGroupInfo(instanceName, index, groupName, pins, pinType, minCount, maxCount, input, &fixed);
    if (hr == S_OK && isFixed)
        *isFixed = fixed ? 1 : 0;
    return CAutomationCallScope::Apply(hr);
}

}  // namespace

HRESULT CZTAutomation::GetModuleInputGroupInfo(const std::string& instanceName, std::int32_t index,
                                               std::string* groupName, std::int32_t* pins, std::int32_t* pinType,
                                               std::int32_t* minCount, std::int32_t* maxCount, std::uint8_t* isFixed)
{
    Called("GetModuleInputGroupInfo");
    return GroupInfo(m_funnel, true, instanceName, index, groupName, pins, pinType, minCount, maxCount, isFixed);
}

HRESULT CZTAutomation::GetModuleOutputGroupInfo(const std::string& instanceName, std::int32_t index,
                                                std::string* groupName, std::int32_t* pins, std::int32_t* pinType,
                                                std::int32_t* minCount, std::int32_t* maxCount, std::uint8_t* isFixed)
{
    Called("GetModuleOutputGroupInfo");
    return GroupInfo(m_funnel, false, instanceName, index, groupName, pins, pinType, minCount, maxCount, isFixed);
}

HRESULT CZTAutomation::SetModuleStatus(const std::string& instanceName, std::int16_t status)
{
    Called("SetModuleStatus");
    CAutomationCallScope call;
    CZtModel* model = mGetActiveModel();
    return CAutomationCallScope::Apply(model ? model->mSetModuleStatus(instanceName, status, false) : E_FAIL);
}

HRESULT CZTAutomation::AddModuleToLayout(std::int16_t layout, const std::string& moduleClass, std::int32_t x,
                                         std::int32_t y, std::string* instanceName, std::int32_t* index)
{
    Called("AddModuleToLayout");
    CAutomationCallScope call;
    if (index)
        *index = -1;
    CZtModel* model = mGetActiveModel();
    if (!g_pFrameServices || !m_pApp || !model)
        return CAutomationCallScope::Apply(E_FAIL);
    std::string name;
    const HRESULT hr = m_pApp->mAddModuleToLayout(layout, moduleClass, x, y, &name);
    if (hr != S_OK)
        return hr;
    if (instanceName)
        *instanceName = name;
    // The index the index methods take: the instance's place among the layout's module instances. A
    // new instance is the last, so the look goes from the end (from the front, adding one by one
    // would cost more with the square of the layout).
    if (index)
        for (int i = model->mGetModuleCount(); i-- > 0;)
            if (CZtBaseSymbol* s = model->mGetModule(i); s && s->mGetInstanceName() == name) {
                *index = i;
                break;
            }
    return CAutomationCallScope::Apply(hr);
}

HRESULT CZTAutomation::RemoveModuleFromLayout(std::int16_t layout, std::int32_t index)
{
    Called("RemoveModuleFromLayout");
    CAutomationCallScope call;
    HRESULT hr = E_FAIL;
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    if (!sys || sys->mGetSystemName().empty())
        hr = ZT_E_NO_SYSTEM;
    else if (g_pFrameServices && m_pApp)
        hr = m_pApp->mRemoveModuleFromLayout(layout, index);
    return CAutomationCallScope::Apply(hr);
}

namespace {

HRESULT Wire(CZtModel* model, std::int16_t layout, const std::string& destInstance, std::int16_t destPin,
             const std::string& sourceInstance, std::int16_t sourcePin, int connect)
{
    CAutomationCallScope call;
    const HRESULT hr = model ? model->mWireModules(layout, sourceInstance, sourcePin, destInstance, destPin, connect)
                             : E_FAIL;
    return CAutomationCallScope::Apply(hr);
}

}  // namespace

HRESULT CZTAutomation::WireModulesInLayout(std::int16_t layout, const std::string& destInstance,
                                           std::int16_t destPin, const std::string& sourceInstance,
                                           std::int16_t sourcePin)
{
    Called("WireModulesInLayout");
    return Wire(mGetActiveModel(), layout, destInstance, destPin, sourceInstance, sourcePin, 1);
}

HRESULT CZTAutomation::UnwireModuleInLayout(std::int16_t layout, const std::string& destInstance,
                                            std::int16_t destPin, const std::string& sourceInstance,
                                            std::int16_t sourcePin)
{
    Called("UnwireModuleInLayout");
    return Wire(mGetActiveModel(), layout, destInstance, destPin, sourceInstance, sourcePin, 0);
}

HRESULT CZTAutomation::GetModuleWiringInfo(std::int16_t layout, const std::string& instanceName, std::int16_t pin,
                                           std::int16_t* connectionCount, std::vector<std::string>* instances,
                                           std::vector<std::int16_t>* pins)
{
    Called("GetModuleWiringInfo");
    CAutomationCallScope call;
    CZtModel* model = mGetActiveModel();
    if (!model)
        return CAutomationCallScope::Apply(E_FAIL);
    short n = 0;
    std::vector<std::string> names;
    std::vector<unsigned short> far;
    const HRESULT hr = model->mGetModuleWiringInfo(layout, instanceName, static_cast<unsigned short>(pin), &n,
                                                   instances ? &names : nullptr, pins ? &far : nullptr);
    if (connectionCount)
        *connectionCount = n;
    if (hr == S_OK) {
        if (instances)
            *instances = names;
        if (pins)
            pins->assign(far.begin(), far.end());
    }
    return CAutomationCallScope::Apply(hr);
}

HRESULT CZTAutomation::GetModuleOnScreenLocation(std::int16_t, const std::string& instanceName, std::int32_t* x,
                                                 std::int32_t* y)
{
    Called("GetModuleOnScreenLocation");
    CAutomationCallScope call;
    CZtModel* model = mGetActiveModel();
    return CAutomationCallScope::Apply(model ? model->mGetModuleOnScreenLocation(instanceName, x, y) : E_FAIL);
}

HRESULT CZTAutomation::SetModuleIOPinCount(std::int16_t layout, const std::string& instanceName,
                                           std::int16_t inputGroup, std::int16_t inputCount,
                                           std::int16_t inIndexToModify, std::int16_t outputGroup,
                                           std::int16_t outputCount, std::int16_t outIndexToModify)
{
    Called("SetModuleIOPinCount");
    CAutomationCallScope call;
    CZtModel* model = mGetActiveModel();
    if (!model)
        return CAutomationCallScope::Apply(E_FAIL);
    // A negative count is never a pin count: refused, not read as a large one.
    if ((inputGroup != -1 && inputCount < 0) || (outputGroup != -1 && outputCount < 0))
        return ZT_E_INVALID_PARAM;
    return CAutomationCallScope::Apply(model->mSetModuleIOPinCount(
        layout, instanceName, inputGroup, static_cast<unsigned short>(inputCount), inIndexToModify, outputGroup,
        static_cast<unsigned short>(outputCount), outIndexToModify));
}

HRESULT CZTAutomation::SetModuleInstanceName(std::int16_t layout, const std::string& instanceName,
                                             const std::string& newName)
{
    Called("SetModuleInstanceName");
    CAutomationCallScope call;
    CZtModel* model = mGetActiveModel();
    return CAutomationCallScope::Apply(model ? model->mSetModuleInstanceName(layout, instanceName, newName) : E_FAIL);
}

// ---- variables --------------------------------------------------------------------------------------

HRESULT CZTAutomation::GetVariableInfoByIndex(const std::string& instanceName, std::int32_t index, std::uint8_t mode,
                                              std::string* variableName, std::int32_t* type, double* min, double* max)
{
    Called("GetVariableInfoByIndex");
    CAutomationCallScope call;
    CZtModel* model = mGetActiveModel();
    if (!model)
        return CAutomationCallScope::Apply(E_FAIL);
    int t = 0;
    const HRESULT hr = model->mGetVariableInfoByIndex(instanceName, index, variableName, mode, &t, min, max);
    if (type)
        *type = t;
    return CAutomationCallScope::Apply(hr);
}

HRESULT CZTAutomation::GetVariableInfoByName(const std::string& instanceName, const std::string& variable,
                                             std::int32_t* type, double* min, double* max)
{
    Called("GetVariableInfoByName");
    CAutomationCallScope call;
    CZtModel* model = mGetActiveModel();
    if (!model)
        return CAutomationCallScope::Apply(E_FAIL);
    int t = 0;
    const HRESULT hr = model->mGetVariableInfoByName(instanceName, variable, &t, min, max);
    if (type)
        *type = t;
    return CAutomationCallScope::Apply(hr);
}

HRESULT CZTAutomation::GetVariableValue(const std::string& instanceName, const std::string& variable,
                                        std::uint8_t mode, double* value)
{
    Called("GetVariableValue");
    CAutomationCallScope call;
    return CAutomationCallScope::Apply(m_funnel.mGetVariableValue(instanceName, variable, value, mode));
}

HRESULT CZTAutomation::GetVariableArraySize(const std::string& instanceName, const std::string& variable,
                                            std::int32_t* size)
{
    Called("GetVariableArraySize");
    CAutomationCallScope call;
    CZtModel* model = mGetActiveModel();
    if (!model)
        return CAutomationCallScope::Apply(E_FAIL);
    int n = 0;
    const HRESULT hr = model->mGetVariableArraySize(instanceName, variable, &n);
    if (size)
        *size = n;
    return CAutomationCallScope::Apply(hr);
}

HRESULT CZTAutomation::GetVariableArrayElement(const std::string& instanceName, const std::string& variable,
                                               std::int32_t index, std::uint8_t mode, double* value)
{
    Called("GetVariableArrayElement");
    CAutomationCallScope call;
    CZtModel* model = mGetActiveModel();
    const HRESULT hr = model ? model->mGetVariableArrayElement(instanceName, variable, index, mode, value) : E_FAIL;
    return CAutomationCallScope::Apply(hr);
}

HRESULT CZTAutomation::GetVariableArray(const std::string& instanceName, const std::string& variable,
                                        std::int32_t start, std::int32_t count, std::uint8_t mode,
                                        std::uint8_t atomicRead, std::vector<double>* values)
{
    Called("GetVariableArray");
    CAutomationCallScope call;
    return CAutomationCallScope::Apply(
        m_funnel.mGetVariableArray(instanceName, variable, start, count, values, mode, atomicRead != 0, false));
}

HRESULT CZTAutomation::SetVariableValue(const std::string& instanceName, const std::string& variable, double value,
                                        std::uint8_t mode)
{
    Called("SetVariableValue");
    CAutomationCallScope call;
    return CAutomationCallScope::Apply(m_funnel.mSetVariableValue(instanceName, variable, value, mode, false));
}

HRESULT CZTAutomation::SetVariableRange(const std::string& instanceName, const std::string& variable, double min,
                                        double max)
{
    Called("SetVariableRange");
    CAutomationCallScope call;
    return CAutomationCallScope::Apply(m_funnel.mSetVariableRange(instanceName, variable, min, max, false));
}

HRESULT CZTAutomation::SetVariableArrayElement(const std::string& instanceName, const std::string& variable,
                                               double value, std::int32_t index, std::uint8_t mode)
{
    Called("SetVariableArrayElement");
    CAutomationCallScope call;
    CZtModel* model = mGetActiveModel();
    if (!model)
        return CAutomationCallScope::Apply(E_FAIL);
    if (!std::isfinite(value))
        return ZT_E_INVALID_PARAM;
    return CAutomationCallScope::Apply(model->mSetVariableArrayElement(instanceName, variable, value, index, mode));
}

HRESULT CZTAutomation::SetVariableArray(const std::string& instanceName, const std::string& variable,
                                        std::int32_t start, std::int32_t count, const std::vector<double>* values,
                                        std::uint8_t mode)
{
    Called("SetVariableArray");
    CAutomationCallScope call;
    return CAutomationCallScope::Apply(
        m_funnel.mSetVariableArray(instanceName, variable, start, count, values, mode, false));
}
