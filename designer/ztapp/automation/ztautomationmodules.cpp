// The automation object: module instances, their pins and wires, and their variables.
#include <cmath>

#include "platform/services/automationctx.h"
#include "platform/services/frameservices.h"
#include "platform/services/strutil.h"
#include "ztapp/automation/automationcall.h"
#include "ztapp/automation/automationhost.h"
#include "ztapp/automation/automationwhy.h"
#include "ztapp/automation/ztautomation.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/model/system/systemmgr.h"
#include "ztapp/model/variables/modulevariable.h"

namespace {

using zt::why::Ends;
using zt::why::Refuse;

// Each method below calls this before it opens its call scope or checks anything, so a call that
// is refused afterwards still leaves its line, for example "CZTAutomation::GetModuleCount called".
void Called(const char* method) { SystemTrace(std::string("CZTAutomation::") + method + " called"); }

// Why an element of an array variable is not reached, the instance and the variable being there (as the
// access mode names them): the variable is no array, has no such element or is not tunable; else the
// DSP did not take the access.
std::string ElementWhy(CZtModel* model, const std::string& instance, const std::string& variable, int index,
                       int mode, bool write)
{
    // The lookup's result code is dropped on purpose of the pointer: v starts null, and a null v
    // afterwards is what tells that the instance or the variable was not reached in this mode.
    CModuleVariable* v = nullptr;
    model->mFindModuleVariableByMode(instance, variable, &v, mode);
    if (!v)
        return zt::why::Missing(model, {&instance, &variable, mode});
    // Applies to writes in mode 1 while the frame reports tool mode 3. It comes before the array
    // test, so a variable that is neither tunable nor an array is reported as not tunable. Reads
    // skip it, and without frame services it is skipped as well.
    if (write && mode == 1 && g_pFrameServices && g_pFrameServices->mGetToolMode() == 3 && !v->m_tunable)
        return zt::why::NotTunable(instance, variable);
    // Must come before the size is taken: the type decides which of the two vectors holds the
    // elements, and a scalar would otherwise be reported as an array of the wrong length.
    if (!IsIntArrayType(v->m_type) && !IsFloatArrayType(v->m_type))
        return zt::why::NoArray(instance, variable);
    // Elements count from 0, so an array of 4 takes indexes 0 to 3. Index 4 gives "has no element
    // 4: it has 4", and a negative index ends in the same text.
    const int size = static_cast<int>(IsIntArrayType(v->m_type) ? v->m_intArray.size() : v->m_floatArray.size());
    if (index < 0 || index >= size)
        return zt::why::Variable(instance, variable) + zt::StrPrintf(" has no element %d: it has %d", index, size);
    return zt::why::Variable(instance, variable) +
           zt::StrPrintf(write ? "'s element %d could not be written to the DSP"
                               : "'s element %d could not be read from the DSP",
                         index);
}

// One end of a wire: an output pin of an instance or an input pin of the layout (source), an input pin
// of an instance or an output pin of the layout (destination).
std::string PinWords(const std::string& instance, int pin, bool source)
{
    // An empty instance name stands for the layout itself. With pin 2 as a source the result is
    // "layout input pin 2"; with a named instance and pin 0 as a destination it starts "input pin
    // 0 of " and ends with the instance's words.
    if (instance.empty())
        return zt::StrPrintf(source ? "layout input pin %d" : "layout output pin %d", pin);
    return zt::StrPrintf(source ? "output pin %d of " : "input pin %d of ", pin) + zt::why::Instance(instance);
}

// What of a wire's end is not there: its instance or its pin. Empty when both are.
std::string EndMissing(CZtModel* model, const std::string& instance, int pin, bool source)
{
    // Stays 0 until one of the branches below fills it in, so the range test at the end works the
    // same way for the layout and for an instance.
    int count = 0;
    if (instance.empty()) {
        // The directions are crossed between the two branches: a signal enters the layout at its
        // input pins, so these are sources inside it, while the sources of an instance are its
        // outputs.
        count = source ? model->mGetInputPinCount() : model->mGetOutputPinCount();
    } else {
        CZtBaseSymbol* s = nullptr;
        // Both the result code and the pointer are tested, because s is dereferenced right below
        // to count its pins.
        if (model->mFindModule(instance, &s) != S_OK || !s)
            return zt::why::NoInstance(instance);
        count = source ? s->mGetNumberOfOutputs() : s->mGetNumberOfInputs();
    }
    // Pins count from 0. With a count of 2, pins 0 and 1 give the empty string that callers read
    // as "this end is there"; pins 2 and -1 go on to the text, which also names the count.
    if (pin >= 0 && pin < count)
        return std::string();
    return "there is no " + PinWords(instance, pin, source) + zt::StrPrintf(": it has %d", count);
}

}  // namespace

// A null count is accepted: the call then only tells whether there is an active model. When there
// is none, the caller's variable is left as it was.
HRESULT CZTAutomation::GetModuleCount(std::int32_t* count)
{
    Called("GetModuleCount");
    // Opened ahead of the first check, so that the refusals below are made while the scope is
    // alive, just as the successful end is.
    CAutomationCallScope call;
    CZtModel* model = mGetActiveModel();
    if (!model)
        return Refuse(E_FAIL, zt::why::NoSystem());
    if (count)
        *count = model->mGetModuleCount();
    return CAutomationCallScope::Apply(S_OK);
}

// Shares one funnel query with GetModuleInfoByName. The index selects the module here and the name
// argument is passed empty; the output pointers go through untouched, so nothing is written by
// this method itself.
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

// The counterpart of the lookup by index: -1 takes the place of the index and the name selects the
// module. The instance name output is passed as null, since the caller already has that name.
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

// Common body of the input and output group queries, with the input flag choosing the side. It
// opens the call scope itself, so its callers do no more than trace and forward.
HRESULT GroupInfo(CFunnelInterface& funnel, bool input, const std::string& instanceName, std::int32_t index,
                  std::string* groupName, std::int32_t* pins, std::int32_t* pinType, std::int32_t* minCount,
                  std::int32_t* maxCount, std::uint8_t* isFixed)
{
    CAutomationCallScope call;
    // The funnel fills a C++ bool, while the automation interface hands out a byte. The local
    // keeps the two apart and is turned into exactly 0 or 1 below.
    bool fixed = false;
    const HRESULT hr =
        funnel.mGetModuleGroupInfo(instanceName, index, groupName, pins, pinType, minCount, maxCount, input, &fixed);
    // The byte is written on S_OK alone. After another result the caller's value stays as it was,
    // and a null pointer means that the caller does not want the answer.
    if (hr == S_OK && isFixed)
        *isFixed = fixed ? 1 : 0;
    return CAutomationCallScope::Apply(hr);
}

}  // namespace

// Differs from the output variant in the traced name and in passing true for the input side; a
// change to the handling of results belongs in GroupInfo, where both get it.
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
    if (!model)
        return Refuse(E_FAIL, zt::why::NoSystem());
    // The status is not range-checked here. The model judges it, and the lambda supplies the words
    // for a value that it turns down.
    return Ends(model->mSetModuleStatus(instanceName, status, false), model, {&instanceName}, [&] {
        return zt::StrPrintf("%d is no module status: 0 inactive, 1 active, 2 muted, 3 bypassed", status);
    });
}

// Places a module through the application object and reports the name it was given and its index.
// The window is checked before the model, so with neither present the caller is told about the
// window.
HRESULT CZTAutomation::AddModuleToLayout(std::int16_t layout, const std::string& moduleClass, std::int32_t x,
                                         std::int32_t y, std::string* instanceName, std::int32_t* index)
{
    Called("AddModuleToLayout");
    CAutomationCallScope call;
    // Set before the first check, so that after a refusal the caller reads -1 and not an old
    // index. The instance name gets no such reset and is written on success only.
    if (index)
        *index = -1;
    CZtModel* model = mGetActiveModel();
    if (!g_pFrameServices || !m_pApp)
        return Refuse(E_FAIL, zt::why::NoWindow());
    if (!model)
        return Refuse(E_FAIL, zt::why::NoSystem());
    std::string name;
    const HRESULT hr = m_pApp->mAddModuleToLayout(layout, moduleClass, x, y, &name);
    if (hr != S_OK)
        return Ends(hr, model, {}, [&] {
            // ZT_E_INVALID_PARAM is worded as a bad position, naming both coordinates. Whatever
            // other failure arrives is put down to the module class.
            if (hr == ZT_E_INVALID_PARAM)
                return zt::StrPrintf("(%d, %d) lies beyond the positions a layout holds", x, y);
            return "no module class named " + zt::why::Quoted(moduleClass) + " in the module palette";
        });
    // The application wrote into a local, not into the caller's string, because the index search
    // below needs the name even when the caller passed null for it.
    if (instanceName)
        *instanceName = name;
    // The index the index methods take: the instance's place among the layout's module instances. A
    // new instance is the last, so the look goes from the end (from the front, adding one by one
    // would cost more with the square of the layout).
    if (index)
        for (int i = model->mGetModuleCount(); i-- > 0;)
            if (CZtBaseSymbol* s = model->mGetModule(i); s && s->mGetInstanceName() == name) {
                *index = i;
                // The first match from the end is enough. If no instance carries the name, the
                // index keeps the -1 stored at the start although the call still succeeds.
                break;
            }
    return CAutomationCallScope::Apply(hr);
}

// Takes the module's index, the same kind of number that AddModuleToLayout returns. A caller that
// holds several should expect the text to name the count at the time of the failure.
HRESULT CZTAutomation::RemoveModuleFromLayout(std::int16_t layout, std::int32_t index)
{
    Called("RemoveModuleFromLayout");
    CAutomationCallScope call;
    // This method asks the system manager and not the model whether a system is open: a manager
    // whose system has no name counts as none. It also has its own code for that case,
    // ZT_E_NO_SYSTEM, where the other methods return E_FAIL.
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    if (!sys || sys->mGetSystemName().empty())
        return Refuse(ZT_E_NO_SYSTEM, "");
    if (!g_pFrameServices || !m_pApp)
        return Refuse(E_FAIL, zt::why::NoWindow());
    CZtModel* model = mGetActiveModel();
    // The model may be null here, since it was not tested above; it serves only to explain a
    // failure. That is why the lambda falls back to a count of 0.
    return Ends(m_pApp->mRemoveModuleFromLayout(layout, index), model, {}, [&] {
        return zt::why::NoInstanceAt(index, model ? model->mGetModuleCount() : 0);
    });
}

namespace {

// Common body of wiring and unwiring: connect is 1 to make the wire and 0 to take it away. It
// opens the call scope, so the callers must not refuse anything themselves.
HRESULT Wire(CZtModel* model, std::int16_t layout, const std::string& destInstance, std::int16_t destPin,
             const std::string& sourceInstance, std::int16_t sourcePin, int connect)
{
    CAutomationCallScope call;
    if (!model)
        return Refuse(E_FAIL, zt::why::NoSystem());
    // The automation methods name the destination first, but the model takes the source first.
    // Swapping the pairs here would still compile, as both are a string and a pin number, and
    // would reverse the wire.
    const HRESULT hr = model->mWireModules(layout, sourceInstance, sourcePin, destInstance, destPin, connect);
    return Ends(hr, model, {}, [&] {
        // Both ends are looked up before the loop starts, and the source stands first, so it is
        // the one reported when both are missing. The lambda returns std::string by value, so the
        // text is copied and outlives the temporary list that the reference points into.
        for (const std::string& missing : {EndMissing(model, sourceInstance, sourcePin, true),
                                           EndMissing(model, destInstance, destPin, false)})
            if (!missing.empty())
                return missing;
        const std::string source = PinWords(sourceInstance, sourcePin, true);
        const std::string dest = PinWords(destInstance, destPin, false);
        // From here on both ends are known to exist, so the result code decides the words: the
        // destination is occupied, or the pin types differ. Codes without words of their own get
        // the general sentence at the end.
        if (hr == ZT_E_PORT_CONNECTED)
            return dest + " is wired already";
        if (hr == ZT_E_PORT_TYPE)
            return source + " and " + dest + " are of different pin types";
        return source + " and " + dest + " could not be wired";
    });
}

}  // namespace

// The active model is fetched as an argument, before Wire opens the scope; a null model is passed
// on and refused there.
HRESULT CZTAutomation::WireModulesInLayout(std::int16_t layout, const std::string& destInstance,
                                           std::int16_t destPin, const std::string& sourceInstance,
                                           std::int16_t sourcePin)
{
    Called("WireModulesInLayout");
    return Wire(mGetActiveModel(), layout, destInstance, destPin, sourceInstance, sourcePin, 1);
}

// Takes the same four end arguments in the same order as WireModulesInLayout, destination first.
// The final 0 is what turns the shared call into a removal.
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
        return Refuse(E_FAIL, zt::why::NoSystem());
    // Starts at 0 because it is copied to the caller whatever the result is; without that a model
    // that returns early would hand out an undefined count.
    short n = 0;
    std::vector<std::string> names;
    std::vector<unsigned short> far;
    // A list the caller does not want is passed to the model as null instead of being collected
    // and dropped. The locals also keep a partly filled list away from the caller if the call
    // fails.
    const HRESULT hr = model->mGetModuleWiringInfo(layout, instanceName, static_cast<unsigned short>(pin), &n,
                                                   instances ? &names : nullptr, pins ? &far : nullptr);
    if (connectionCount)
        *connectionCount = n;
    // Unlike the count, the two lists are replaced on S_OK only; after a failure the caller still
    // has the old contents.
    if (hr == S_OK) {
        if (instances)
            *instances = names;
        // The model speaks of unsigned short pins and the interface of signed 16-bit ones, so the
        // elements are converted one by one by assign; the vectors cannot simply be assigned to
        // each other.
        if (pins)
            pins->assign(far.begin(), far.end());
    }
    // The pin asked about is an output pin of the instance, or an input pin of the layout.
    return Ends(hr, model, {&instanceName}, [&] {
        // A missing instance or pin goes first. An empty answer means that the end exists, and
        // then the remaining reason given is that nothing is wired to it.
        const std::string missing = EndMissing(model, instanceName, pin, true);
        return missing.empty() ? PinWords(instanceName, pin, true) + " is not wired" : missing;
    });
}

// The layout number is left unnamed because it is not used: the instance name alone finds the
// module. The coordinates are written by the model directly through the caller's pointers.
HRESULT CZTAutomation::GetModuleOnScreenLocation(std::int16_t, const std::string& instanceName, std::int32_t* x,
                                                 std::int32_t* y)
{
    Called("GetModuleOnScreenLocation");
    CAutomationCallScope call;
    CZtModel* model = mGetActiveModel();
    if (!model)
        return Refuse(E_FAIL, zt::why::NoSystem());
    return Ends(model->mGetModuleOnScreenLocation(instanceName, x, y), model, {&instanceName},
                [&] { return zt::why::NoInstance(instanceName); });
}

// Changes the pin count of one input group, one output group or both in a single call. A group of
// -1 means that this side is not asked for, and its count is then neither checked nor explained.
HRESULT CZTAutomation::SetModuleIOPinCount(std::int16_t layout, const std::string& instanceName,
                                           std::int16_t inputGroup, std::int16_t inputCount,
                                           std::int16_t inIndexToModify, std::int16_t outputGroup,
                                           std::int16_t outputCount, std::int16_t outIndexToModify)
{
    Called("SetModuleIOPinCount");
    CAutomationCallScope call;
    CZtModel* model = mGetActiveModel();
    if (!model)
        return Refuse(E_FAIL, zt::why::NoSystem());
    // A negative count is never a pin count: refused, not read as a large one.
    if ((inputGroup != -1 && inputCount < 0) || (outputGroup != -1 && outputCount < 0))
        return Refuse(ZT_E_INVALID_PARAM, zt::StrPrintf("a pin count cannot be negative (%d)",
                                                        inputGroup != -1 && inputCount < 0 ? inputCount : outputCount));
    // The casts keep the value of each side in use, because negative counts were refused above.
    // Without that check a count of -1 would reach the model as 65535.
    const HRESULT hr = model->mSetModuleIOPinCount(layout, instanceName, inputGroup,
                                                   static_cast<unsigned short>(inputCount), inIndexToModify,
                                                   outputGroup, static_cast<unsigned short>(outputCount),
                                                   outIndexToModify);
    return Ends(hr, model, {&instanceName}, [&] {
        // The side the model refused first: a group that is not there or has a fixed count, then a count
        // the group does not take.
        CZtBaseSymbol* s = nullptr;
        // The result is not needed: if the instance is not found, s stays null, both sides are
        // skipped in the loop and the general text at the end is used.
        model->mFindModule(instanceName, &s);
        // false comes first, so the input side is examined before the output side and wins when
        // both are wrong.
        for (const bool output : {false, true}) {
            const int group = output ? outputGroup : inputGroup;
            const int count = output ? outputCount : inputCount;
            if (!s || group == -1)
                continue;
            const std::vector<IOgroup>& groups = output ? s->m_outputGroups : s->m_inputGroups;
            const std::string side = output ? "output" : "input";
            // Guards the indexing below, and covers negative groups other than -1 too. With 2
            // input groups, group 2 yields "has no input pin group 2: it has 2".
            if (group < 0 || group >= static_cast<int>(groups.size()))
                return zt::why::Instance(instanceName) +
                       zt::StrPrintf(" has no %s pin group %d: it has %zu", side.c_str(), group, groups.size());
            const IOgroup& g = groups[static_cast<std::size_t>(group)];
            const std::string words = zt::StrPrintf("%s pin group %d of ", side.c_str(), group) +
                                      zt::why::Instance(instanceName);
            if (!g.m_isVariable)
                return words + " has a fixed number of pins";
            // A count equal to the present one is not blamed, even if the group would not accept
            // it as a new value, so the search moves on to the other side. For a group that has 2
            // pins and takes 2 to 8, asking for 2 passes and asking for 9 gives "cannot have 9
            // pins: it takes 2 to 8".
            if (count != g.m_count && !CZtBaseSymbol::mGroupAcceptsCount(g, count))
                return words + zt::StrPrintf(" cannot have %d pins: it takes %d to %d", count, g.m_minCount,
                                             g.m_maxCount);
        }
        // Reached when neither side explains the refusal, for instance when both groups are -1.
        return "the pin counts of " + zt::why::Instance(instanceName) + " could not be changed";
    });
}

HRESULT CZTAutomation::SetModuleInstanceName(std::int16_t layout, const std::string& instanceName,
                                             const std::string& newName)
{
    Called("SetModuleInstanceName");
    CAutomationCallScope call;
    CZtModel* model = mGetActiveModel();
    if (!model)
        return Refuse(E_FAIL, zt::why::NoSystem());
    const HRESULT hr = model->mSetModuleInstanceName(layout, instanceName, newName);
    // Handled apart from the other failures because it depends on the tool mode and not on either
    // name; the lambda below would otherwise blame the new name.
    if (hr == ZT_E_TOOL_MODE)
        return Refuse(hr, "module instances keep their names in tuning and monitor mode");
    return Ends(hr, model, {&instanceName}, [&] {
        // The form of the name is tested first. A valid identifier that was still refused is
        // explained as already taken, so a new reason for refusal in the model needs its own
        // branch here.
        if (!IsValidCIdentifier(newName.c_str()))
            return zt::why::Quoted(newName) + " is no C identifier";
        return "the name " + zt::why::Quoted(newName) + " is taken by another module instance";
    });
}

// ---- variables --------------------------------------------------------------------------------------

HRESULT CZTAutomation::GetVariableInfoByIndex(const std::string& instanceName, std::int32_t index, std::uint8_t mode,
                                              std::string* variableName, std::int32_t* type, double* min, double* max)
{
    Called("GetVariableInfoByIndex");
    CAutomationCallScope call;
    CZtModel* model = mGetActiveModel();
    if (!model)
        return Refuse(E_FAIL, zt::why::NoSystem());
    // The type is collected in a local starting at 0 and handed over whatever the result is, so a
    // failed call may overwrite the caller's type. The range pointers go straight to the model
    // instead.
    int t = 0;
    const HRESULT hr = model->mGetVariableInfoByIndex(instanceName, index, variableName, mode, &t, min, max);
    if (type)
        *type = t;
    return Ends(hr, model, {&instanceName}, [&] {
        CZtBaseSymbol* s = nullptr;
        model->mFindModule(instanceName, &s);
        if (!s)
            return zt::why::NoInstance(instanceName);
        // The mode is unsigned, so testing the upper end is enough. It must precede the choice
        // below, which treats each mode other than 1 as a request for the visible variables.
        if (mode > 1)
            return zt::why::NoMode(mode);
        // The index counts within the list the mode selects, so the same number can mean different
        // variables: mode 1 uses the settable ones, mode 0 the visible ones. The text gives the
        // length of that same list.
        CModuleVariable* v = mode == 1 ? s->mGetSettableVariable(index) : s->mGetVisibleVariable(index);
        if (!v)
            return zt::why::Instance(instanceName) +
                   zt::StrPrintf(" has no %svariable at index %d: it has %d", mode == 1 ? "settable " : "", index,
                                 mode == 1 ? s->mGetNumberOfSettableVariables() : s->mGetNumberOfVisibleVariables());
        // The variable was found under this index, so what is left to explain the failure is its
        // range.
        return zt::why::Variable(instanceName, v->m_name) + " has no range";
    });
}

// No mode is taken here, in contrast to the lookup by index; the search kind passed on for the
// explanation covers settable and visible variables alike. The type is written even when the call
// fails, the range only by the model.
HRESULT CZTAutomation::GetVariableInfoByName(const std::string& instanceName, const std::string& variable,
                                             std::int32_t* type, double* min, double* max)
{
    Called("GetVariableInfoByName");
    CAutomationCallScope call;
    CZtModel* model = mGetActiveModel();
    if (!model)
        return Refuse(E_FAIL, zt::why::NoSystem());
    int t = 0;
    const HRESULT hr = model->mGetVariableInfoByName(instanceName, variable, &t, min, max);
    if (type)
        *type = t;
    return Ends(hr, model, {&instanceName, &variable, zt::why::kSettableOrVisible},
                [&] { return zt::why::Variable(instanceName, variable) + " has no range"; });
}

// Does not fetch the model itself. The funnel receives the request whole, and its result is what
// the call ends with.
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
        return Refuse(E_FAIL, zt::why::NoSystem());
    // Copied to the caller on failure too, where it is 0 unless the model wrote something else.
    int n = 0;
    const HRESULT hr = model->mGetVariableArraySize(instanceName, variable, &n);
    if (size)
        *size = n;
    return Ends(hr, model, {&instanceName, &variable, zt::why::kAnyVariable},
                [&] { return zt::why::NoArray(instanceName, variable); });
}

HRESULT CZTAutomation::GetVariableArrayElement(const std::string& instanceName, const std::string& variable,
                                               std::int32_t index, std::uint8_t mode, double* value)
{
    Called("GetVariableArrayElement");
    CAutomationCallScope call;
    CZtModel* model = mGetActiveModel();
    if (!model)
        return Refuse(E_FAIL, zt::why::NoSystem());
    const HRESULT hr = model->mGetVariableArrayElement(instanceName, variable, index, mode, value);
    // The mode goes into the explanation as well, so that the variable is looked up the same way
    // as in the access. The final false marks a read, which leaves out the test for tunable
    // variables.
    return Ends(hr, model, {&instanceName, &variable, mode},
                [&] { return ElementWhy(model, instanceName, variable, index, mode, false); });
}

HRESULT CZTAutomation::GetVariableArray(const std::string& instanceName, const std::string& variable,
                                        std::int32_t start, std::int32_t count, std::uint8_t mode,
                                        std::uint8_t atomicRead, std::vector<double>* values)
{
    Called("GetVariableArray");
    CAutomationCallScope call;
    // The interface carries the flag as a byte, and each nonzero value asks for an atomic read.
    // Start and count are passed on as given, without a check at this point.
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
        return Refuse(E_FAIL, zt::why::NoSystem());
    // NaN and the infinities are turned away before the model is asked, so such a call changes no
    // element.
    if (!std::isfinite(value))
        return Refuse(ZT_E_INVALID_PARAM, zt::why::NotFinite("the value"));
    const HRESULT hr = model->mSetVariableArrayElement(instanceName, variable, value, index, mode);
    return Ends(hr, model, {&instanceName, &variable, mode}, [&] {
        // ZT_E_INVALID_PARAM is read as a value that the variable cannot hold. For other codes the
        // element itself is examined, with write set to true so that a variable that is not
        // tunable is recognised.
        return hr == ZT_E_INVALID_PARAM ? zt::why::CannotHold(instanceName, variable, value)
                                        : ElementWhy(model, instanceName, variable, index, mode, true);
    });
}

// The samples are handed over by pointer together with start and count; this method neither tests
// the pointer nor compares count with the length of the vector.
HRESULT CZTAutomation::SetVariableArray(const std::string& instanceName, const std::string& variable,
                                        std::int32_t start, std::int32_t count, const std::vector<double>* values,
                                        std::uint8_t mode)
{
    Called("SetVariableArray");
    CAutomationCallScope call;
    return CAutomationCallScope::Apply(
        m_funnel.mSetVariableArray(instanceName, variable, start, count, values, mode, false));
}
