/*
 * Answers the calls that custom inspector plug-ins make back into the program. A typical callback
 * opens a Callback scope, checks that an active layout model exists, turns C strings into
 * std::string, lets the funnel or the model do the work, and passes the HRESULT through Done.
 * System, layout, module and most variable requests go to the funnel; group counts, renaming,
 * status and array sizes work on the model's own objects. The model check has to come first, since
 * mFunnel relies on the automation object that mModel tests. Plug-ins reach the sink through a
 * hook that ZtInstallInspectorSink sets.
 */
#include "ztapp/automation/sinkcustinspevent.h"

#include <string>

#include "platform/services/automationctx.h"
#include "platform/services/tuninghost.h"
#include "ztapp/automation/automationcall.h"
#include "ztapp/automation/ztautomation.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/layout/inspectorhost.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/model/variables/modulevariable.h"

namespace {

// Borrowed pointer: nothing here deletes the sink, so its owner has to install null before
// destroying it.
CSinkCustInspEvent* g_sink = nullptr;

// The symbol is ignored: every module instance gets the same sink, and callbacks tell instances
// apart by the module name they carry.
ICustomInspectorEvents* SinkFor(CZtBaseSymbol*) { return g_sink; }

// Building a std::string from a null pointer is undefined, so a null from a plug-in becomes an
// empty name and simply goes through the normal lookup.
std::string Text(const char* s) { return s ? s : ""; }

// Allocates a new string that the caller must release with SysFreeString. What *out held before is
// overwritten without being freed, and a null out means the caller does not want the text.
void Give(BSTR* out, const std::string& text)
{
    if (out)
        *out = SysAllocString(text.c_str());
}

// One callback: the error slot of a call it runs inside is kept; its own recorded failures are its result.
class Callback {
public:
    Callback() : m_scope(CAutomationCallScope::kClearError) {}
    // In "return call.Done(...)" the result is worked out before the local Callback is destroyed,
    // so Apply runs while this callback's scope is still in place. Early refusals return their
    // code directly and skip this step.
    HRESULT Done(HRESULT hr) const { return CAutomationCallScope::Apply(hr); }

private:
    CAutomationCallScope m_scope;
};

}  // namespace

void ZtInstallInspectorSink(CSinkCustInspEvent* sink)
{
    // The sink is stored before the hook is set, so a hook that becomes active finds it already
    // there. With null the hook itself is cleared, so callers see no hook rather than one that
    // returns null.
    g_sink = sink;
    g_pfnInspectorSinkFor = sink ? SinkFor : nullptr;
}

CZtModel* CSinkCustInspEvent::mModel() const
{
    return m_automation ? m_automation->mGetFunnel().mGetActiveModel() : nullptr;
}

// Dereferences m_automation unchecked. After mDetach it is null, so call this only when mModel has
// returned a model.
CFunnelInterface& CSinkCustInspEvent::mFunnel() const { return m_automation->mGetFunnel(); }

HRESULT CSinkCustInspEvent::GetSystemInfo(BSTR* name, BSTR* folder, std::uint16_t* toolMode)
{
    Callback call;
    if (!mModel())
        return E_FAIL;
    std::string n, f;
    std::int16_t mode = 0;
    const HRESULT hr = mFunnel().mGetSystemInfo(&n, &f, &mode);
    Give(name, n);
    Give(folder, f);
    if (toolMode)
        *toolMode = static_cast<std::uint16_t>(mode);
    return call.Done(hr);
}

HRESULT CSinkCustInspEvent::GetLayoutInfo(std::uint16_t layoutIndex, BSTR* name, std::vector<double>* sampleRates)
{
    Callback call;
    if (!mModel())
        return E_FAIL;
    std::string n;
    const HRESULT hr = mFunnel().mGetLayoutInfo(layoutIndex, &n, sampleRates);
    // A failing call still hands over the name if the funnel got as far as filling it in;
    // otherwise *name stays untouched on failure.
    if (hr == S_OK || !n.empty())
        Give(name, n);
    return call.Done(hr);
}

HRESULT CSinkCustInspEvent::GetEnvVariable(std::uint16_t id, double* value)
{
    Callback call;
    if (!mModel())
        return E_FAIL;
    return call.Done(mFunnel().mGetEnvVariable(static_cast<std::int16_t>(id), value));
}

HRESULT CSinkCustInspEvent::GetModuleInfo(const char* module, BSTR* className, BSTR* browserName,
                                          std::uint16_t* status, BSTR* version, std::int32_t* settableCount,
                                          std::int32_t* visibleCount)
{
    Callback call;
    if (!mModel())
        return E_FAIL;
    std::string c, b, v;
    std::int16_t st = 0;
    // Index -1 together with the final true selects the lookup by name and leaves out the group
    // counts, hence the null pointers. The two count pointers go straight to the funnel, so the
    // S_OK test below guards only the texts and the status.
    const HRESULT hr = mFunnel().mGetModuleInfo(-1, Text(module), nullptr, &c, &b, &st, &v,
                                                                 settableCount, visibleCount, nullptr, nullptr, true);
    if (hr == S_OK) {
        Give(className, c);
        Give(browserName, b);
        Give(version, v);
        if (status)
            *status = static_cast<std::uint16_t>(st);
    }
    return call.Done(hr);
}

HRESULT CSinkCustInspEvent::GetNumberOfInputs(const char* module, const char* group, std::int32_t* count)
{
    Callback call;
    if (!mModel())
        return E_FAIL;
    return call.Done(mFunnel().mGetNumberOfInputs(Text(module), Text(group), count));
}

HRESULT CSinkCustInspEvent::GetNumberOfOutputs(const char* module, const char* group, std::int32_t* count)
{
    Callback call;
    if (!mModel())
        return E_FAIL;
    return call.Done(mFunnel().mGetNumberOfOutputs(Text(module), Text(group), count));
}

// Shared by inputs and outputs. The first group with a matching name decides the result; if none
// matches, the answer is E_FAIL, while an unknown module gives ZT_E_INSTANCE_NAME.
HRESULT CSinkCustInspEvent::mSetGroupCount(const char* module, const char* group, std::int32_t count, bool output)
{
    Callback call;
    CZtModel* model = mModel();
    if (!model)
        return E_FAIL;
    CZtBaseSymbol* s = nullptr;
    if (model->mFindModule(Text(module), &s) != S_OK)
        return ZT_E_INSTANCE_NAME;
    std::vector<IOgroup>& groups = output ? s->m_outputGroups : s->m_inputGroups;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        IOgroup& g = groups[i];
        if (g.mGetName() != Text(group))
            continue;
        // Tested before the fixed-group refusal, so asking for the present count always succeeds.
        // A fixed group with 2 pins answers S_OK to 2 and ZT_E_INVALID_PARAM to 3.
        if (count == g.m_count)
            return call.Done(S_OK);
        // A group the definition fixes keeps its pins: the module's code is written for that count.
        if (!g.m_isVariable)
            return ZT_E_INVALID_PARAM;
        const bool changed = output ? s->mSetNumberOfOutputs(g, static_cast<int>(i), count)
                                    : s->mSetNumberOfInputs(g, static_cast<int>(i), count);
        // A count outside the group's range leaves the pins as they are, and says so.
        return changed ? call.Done(S_OK) : ZT_E_INVALID_PARAM;
    }
    return E_FAIL;
}

HRESULT CSinkCustInspEvent::SetNumberOfInputs(const char* module, const char* group, std::int32_t count)
{
    return mSetGroupCount(module, group, count, false);
}

HRESULT CSinkCustInspEvent::SetNumberOfOutputs(const char* module, const char* group, std::int32_t count)
{
    return mSetGroupCount(module, group, count, true);
}

HRESULT CSinkCustInspEvent::SetModuleStatus(const char* module, std::uint16_t status)
{
    Callback call;
    CZtModel* model = mModel();
    if (!model)
        return E_FAIL;
    return call.Done(model->mSetModuleStatus(Text(module), status, true));
}

HRESULT CSinkCustInspEvent::SetModuleInstName(const char* module, const char* newName)
{
    Callback call;
    CZtModel* model = mModel();
    if (!model)
        return E_FAIL;
    CZtBaseSymbol* s = nullptr;
    if (model->mFindModule(Text(module), &s) != S_OK)
        return ZT_E_INSTANCE_NAME;
    if (!IsValidCIdentifier(Text(newName).c_str()))
        return E_FAIL;
    // Keeping the current name counts as success without calling mSetInstanceName, whose refusal
    // would be reported as E_FAIL.
    if (Text(newName) == s->mGetInstanceName())
        return call.Done(S_OK);
    return s->mSetInstanceName(Text(newName)) ? call.Done(S_OK) : E_FAIL;
}

HRESULT CSinkCustInspEvent::SetModuleXMLFileName(const char*, const char*) { return E_NOTIMPL; }

HRESULT CSinkCustInspEvent::GetVariableInfoByName(const char* module, const char* variable, std::int32_t* type,
                                                  double* min, double* max)
{
    Callback call;
    CZtModel* model = mModel();
    if (!model)
        return E_FAIL;
    int t = 0;
    const HRESULT hr = model->mGetVariableInfoByName(Text(module), Text(variable), &t, min, max);
    // The type is also delivered with ZT_E_VARIABLE_TYPE, so a plug-in can learn what kind of
    // variable it asked about even though the call fails.
    if (type && (hr == S_OK || hr == ZT_E_VARIABLE_TYPE))
        *type = t;
    return call.Done(hr);
}

HRESULT CSinkCustInspEvent::GetVariableValue(const char* module, const char* variable, double* value,
                                             std::uint8_t mode)
{
    Callback call;
    if (!mModel())
        return E_FAIL;
    return call.Done(mFunnel().mGetVariableValue(Text(module), Text(variable), value, mode));
}

HRESULT CSinkCustInspEvent::SetVariableValue(const char* module, const char* variable, double value,
                                             std::uint8_t mode)
{
    Callback call;
    if (!mModel())
        return E_FAIL;
    // Mode 0 addresses the value on the DSP, 1 the design value. The final true marks the
    // inspector as the origin, which keeps the change from being announced back to it.
    return call.Done(mFunnel().mSetVariableValue(Text(module), Text(variable), value, mode, true));
}

HRESULT CSinkCustInspEvent::SetVariableRange(const char* module, const char* variable, double min, double max)
{
    Callback call;
    if (!mModel())
        return E_FAIL;
    return call.Done(mFunnel().mSetVariableRange(Text(module), Text(variable), min, max, true));
}

HRESULT CSinkCustInspEvent::GetVariableArraySize(const char* module, const char* variable, std::int32_t* size)
{
    Callback call;
    CZtModel* model = mModel();
    if (!model)
        return E_FAIL;
    CModuleVariable* v = nullptr;
    // The finder's result is not looked at; success is judged by v alone, so v must start as null.
    model->mFindModuleVariable(Text(module), Text(variable), &v);
    if (!v)
        return ZT_E_VARIABLE_NAME;
    if (size)
        *size = v->m_arraySize;
    return call.Done(S_OK);
}

HRESULT CSinkCustInspEvent::SetVariableArraySize(const char* module, const char* variable, std::int32_t size)
{
    Callback call;
    CZtModel* model = mModel();
    if (!model)
        return E_FAIL;
    CModuleVariable* v = nullptr;
    model->mFindModuleVariable(Text(module), Text(variable), &v);
    if (!v)
        return ZT_E_VARIABLE_NAME;
    if (size == v->m_arraySize)
        return call.Done(S_OK);
    // Only the design values change; nothing is written to the target.
    if (v->m_type == intArrayType || v->m_type == int16ArrayType) {
        // The range test must precede the cast: -1 converted to size_t would ask for an enormous
        // vector.
        if (size < 0 || size > CModuleVariable::kMaxArrayElements)
            return ZT_E_INVALID_PARAM;
        // Existing elements keep their values and new ones take the default. Growing from 4 to 6
        // appends two defaults; shrinking from 4 to 2 drops the last two.
        v->m_intArray.resize(static_cast<std::size_t>(size), v->m_intDefault);
    } else if (v->m_type == floatArrayType) {
        if (size < 0 || size > CModuleVariable::kMaxArrayElements)
            return ZT_E_INVALID_PARAM;
        v->m_floatArray.resize(static_cast<std::size_t>(size), v->m_floatDefault);
    } else {
        return ZT_E_VARIABLE_TYPE;
    }
    // Set after the resize, so the recorded size keeps matching the vector if the allocation
    // throws.
    v->m_arraySize = size;
    return call.Done(S_OK);
}

HRESULT CSinkCustInspEvent::GetVariableArray(const char* module, const char* variable, std::int32_t start,
                                             std::int32_t count, std::vector<double>* out, std::uint8_t mode,
                                             std::uint8_t atomicRead)
{
    Callback call;
    if (!mModel())
        return E_FAIL;
    return call.Done(mFunnel().mGetVariableArray(Text(module), Text(variable), start, count, out,
                                                                  mode, atomicRead != 0, true));
}

HRESULT CSinkCustInspEvent::SetVariableArray(const char* module, const char* variable, std::int32_t start,
                                             std::int32_t count, const std::vector<double>& in, std::uint8_t mode)
{
    Callback call;
    if (!mModel())
        return E_FAIL;
    return call.Done(
        mFunnel().mSetVariableArray(Text(module), Text(variable), start, count, &in, mode, true));
}

HRESULT CSinkCustInspEvent::BeginMessage(std::uint8_t disableInterrupts)
{
    Callback call;
    if (!mModel())
        return E_FAIL;
    // Without a tuning host there is nothing to bracket and the call still succeeds, as does
    // EndMessage. No nesting count is kept here, so pairing the two calls is up to the plug-in.
    if (g_pTuningHost)
        g_pTuningHost->mBeginMessage(disableInterrupts != 0);
    return call.Done(S_OK);
}

HRESULT CSinkCustInspEvent::EndMessage()
{
    Callback call;
    if (!mModel())
        return E_FAIL;
    if (g_pTuningHost)
        g_pTuningHost->mEndMessage();
    return call.Done(S_OK);
}

// Opens no Callback, so the error slot is left alone, and a missing model is answered with S_OK
// instead of a failure. Width and height are not used.
HRESULT CSinkCustInspEvent::InspectorPosChanged(const char* module, std::int32_t x, std::int32_t y, std::int32_t,
                                                std::int32_t, std::uint32_t flags)
{
    CZtModel* model = mModel();
    if (!model)
        return S_OK;
    CZtBaseSymbol* s = nullptr;
    if (model->mFindModule(Text(module), &s) != S_OK)
        return ZT_E_INSTANCE_NAME;
    // Flags 1, 3 and 5 store the position; 0, 2, 4, 6, 7 and 8 mark the inspector as not visible;
    // 9 and above change nothing. The position is not touched when hiding, so the last stored one
    // remains.
    if (flags == 1 || flags == 3 || flags == 5)
        s->mSetInspectorPos(x, y);
    else if (flags <= 8)
        s->mSetInspectorVisible(false);
    return S_OK;
}
