/*
 * Builds the sentences that explain a failed automation call and records them for the running
 * call. Small builders quote the names and compose one phrase from another, so an instance or
 * variable is worded alike in the messages. Missing searches the model again after a failure to
 * find out which name was not there. Common turns result codes shared by many methods into a
 * reason and leaves the rest to the method. ZtFailWith is the point where a finished sentence is
 * put on record.
 */
#include "ztapp/automation/automationwhy.h"

#include "platform/services/automationctx.h"
#include "platform/services/frameservices.h"
#include "platform/services/strutil.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/model/system/systemmgr.h"

// Hands hr back unchanged, so a caller can fail and explain in one return statement; a success
// code records nothing, whatever the reason says.
HRESULT ZtFailWith(HRESULT hr, const std::string& reason)
{
    if (FAILED(hr))
        RecordAutomationCallReason(reason);
    return hr;
}

namespace zt::why {

namespace {

// A system manager can exist with nothing loaded, so the system name must also be non-empty.
bool SystemOpen()
{
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    return sys && !sys->mGetSystemName().empty();
}

}  // namespace

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string Instance(const std::string& name) { return "module instance " + Quoted(name); }

std::string Variable(const std::string& instance, const std::string& variable)
{
    return "variable " + Quoted(variable) + " of " + Instance(instance);
}

std::string NoSystem() { return "there is no open system"; }

std::string NoWindow() { return "Zenthra has no main window"; }

std::string NoInstance(const std::string& name)
{
    // With a system open this reads: no module instance named "Nope" in the layout. Otherwise the
    // ending becomes: there is no open system, since the name cannot be what is at fault.
    return "no module instance named " + Quoted(name) + (SystemOpen() ? " in the layout" : ": " + NoSystem());
}

std::string NoInstanceAt(int index, int count)
{
    return zt::StrPrintf("no module instance at index %d: the layout has %d", index, count);
}

std::string NoVariable(const std::string& instance, const std::string& variable, int which)
{
    return std::string(which == 1 ? "no settable variable " : "no variable ") + Quoted(variable) + " in " +
           Instance(instance);
}

std::string NoMode(int mode)
{
    return zt::StrPrintf("access mode %d names no value: 0 is the value on the DSP, 1 the design value", mode);
}

std::string NoLayout(int index)
{
    return zt::StrPrintf("there is no layout %d: a system has one layout, index 0", index);
}

std::string NoPreset(const std::string& name) { return "no preset named " + Quoted(name) + " in the layout"; }

std::string NoArray(const std::string& instance, const std::string& variable)
{
    return Variable(instance, variable) + " is no array";
}

std::string NoSingleValue(const std::string& instance, const std::string& variable)
{
    return Variable(instance, variable) + " holds no single number";
}

std::string NotFinite(const char* what) { return std::string(what) + " is not a finite number"; }

std::string CannotHold(const std::string& instance, const std::string& variable, double value)
{
    return Variable(instance, variable) + zt::StrPrintf(" cannot hold the value %g", value);
}

std::string NotTunable(const std::string& instance, const std::string& variable)
{
    return Variable(instance, variable) + " is not tunable: its design value does not change in tuning mode";
}

std::string NotRead(const std::string& instance, const std::string& variable)
{
    return Variable(instance, variable) + " could not be read from the DSP";
}

std::string NotWritten(const std::string& instance, const std::string& variable)
{
    return Variable(instance, variable) + " could not be written to the DSP";
}

std::string Elements(const std::string& instance, const std::string& variable, std::int64_t start,
                     std::int64_t count, int size)
{
    return zt::StrPrintf("start %lld and count %lld name elements that ", static_cast<long long>(start),
                         static_cast<long long>(count)) +
           Variable(instance, variable) + zt::StrPrintf(" does not have: it has %d", size);
}

std::string NotTuning() { return "Zenthra is not tuning: values on the DSP (mode 0) are reached in tuning mode only"; }

std::string ToolMode()
{
    // Without frame services the mode counts as -1, which falls to the default case together with
    // unknown modes.
    switch (g_pFrameServices ? g_pFrameServices->mGetToolMode() : -1) {
    case 0: return "Zenthra has no system open";
    case 1: return "Zenthra is in design mode";
    case 2: return "Zenthra is in monitor mode";
    case 3: return "Zenthra is in tuning mode";
    default: return NoWindow();
    }
}

// An empty result means nothing is missing, and a subject without an instance gives that at once.
// A variable is looked for after its instance, because the finders belong to the instance's
// symbol.
std::string Missing(CZtModel* model, const Subject& subject)
{
    if (!subject.instance)
        return std::string();
    const std::string& instance = *subject.instance;
    CZtBaseSymbol* s = nullptr;
    if (!model || model->mFindModule(instance, &s) != S_OK || !s)
        return NoInstance(instance);
    if (!subject.variable)
        return std::string();
    const std::string& variable = *subject.variable;
    const char* name = variable.c_str();
    bool found = false;
    switch (subject.which) {
    case kAnyVariable: found = s->mFindVariable(name) != nullptr; break;
    case kSettableOrVisible: found = s->mFindSettableVariable(name) || s->mFindVisibleVariable(name); break;
    case 0: found = s->mFindVisibleVariable(name) != nullptr; break;
    case 1: found = s->mFindSettableVariable(name) != nullptr; break;
    // A selector such as 7 is no access mode, so the mode is named as the cause without looking
    // for the variable.
    default: return NoMode(subject.which);
    }
    return found ? std::string() : NoVariable(instance, variable, subject.which);
}

std::optional<std::string> Common(HRESULT hr, CZtModel* model, const Subject& subject)
{
    switch (hr) {
    case ZT_E_TOOL_MODE: return ToolMode();
    case ZT_E_TARGET_NOT_RUNNING: return NotTuning();
    // An engaged but empty string: the caller stops looking for a reason, whereas nullopt would
    // make it supply its own.
    case ZT_E_NO_SYSTEM: return std::string();
    case ZT_E_INSTANCE_NAME:
    case ZT_E_VARIABLE_NAME:
        // The code claims a name was not found, but if the model does have everything the subject
        // names, the claim explains nothing and the method has to say why.
        if (std::string missing = Missing(model, subject); !missing.empty())
            return missing;
        break;
    default: break;
    }
    return std::nullopt;
}

}  // namespace zt::why
