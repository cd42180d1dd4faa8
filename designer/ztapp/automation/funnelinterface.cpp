/*
 * Carries out the operations on modules, variables and the system that automation calls and
 * inspectors ask for. Work on the layout first passes OperationModel, which refuses in monitor
 * mode or without a model; the variable is then looked up and its type, range and value are
 * checked before anything is changed. Design values live in the variable itself, while target
 * values are read from or written to the DSP and need active tuning. Failures come back as an
 * HRESULT, with the reason usually recorded through ZtFailWith at the place that detects them. The
 * fromInspector flag widens the variable lookup and suppresses updates that other callers trigger.
 */
#include "ztapp/automation/funnelinterface.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/services/automationctx.h"
#include "platform/services/frameservices.h"
#include "platform/services/strutil.h"
#include "platform/services/tuninghost.h"
#include "ztapp/automation/automationhost.h"
#include "ztapp/automation/automationwhy.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/layout/dspreach.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/model/system/systemmgr.h"
#include "ztapp/model/variables/modulevariable.h"

// Without frame services this is false; OperationModel then still refuses, because there is no
// active model either.
bool ZtFrameInMonitorMode() { return g_pFrameServices && g_pFrameServices->mGetToolMode() == 2; }

// Both sides must agree: the system manager has tuning running and the frame shows tuning mode.
// The reads and writes of DSP values below depend on this test.
bool ZtTuningActive()
{
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    return sys && sys->mIsTuningActive() && g_pFrameServices && g_pFrameServices->mGetToolMode() == 3;
}

namespace {

// A manager whose system name is empty counts as having no open system, so callers get null for
// both cases.
CSystemMgr* OpenSystem()
{
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    return sys && !sys->mGetSystemName().empty() ? sys : nullptr;
}

// Looks at the frame alone, a weaker test than ZtTuningActive. It decides whether the design value
// of a variable that is not tunable is locked.
bool FrameInTuningMode() { return g_pFrameServices && g_pFrameServices->mGetToolMode() == 3; }

// The variable by the access mode's filter; from an inspector, then by name alone. Null with the reason
// kept when neither finds it.
CModuleVariable* LookUp(CZtModel* model, const std::string& module, const std::string& variable, int mode,
                        bool fromInspector)
{
    CModuleVariable* v = nullptr;
    model->mFindModuleVariableByMode(module, variable, &v, mode);
    // An inspector may reach variables that the mode's filter leaves out; other callers stop at
    // the filter.
    if (!v && fromInspector)
        model->mFindModuleVariable(module, variable, &v);
    // E_FAIL serves here to get the reason recorded, and its return value is dropped. The caller
    // picks its own code: reading an array answers ZT_E_VARIABLE_NAME, the setters answer E_FAIL.
    if (!v)
        ZtFailWith(E_FAIL, zt::why::Missing(model, {&module, &variable, mode}));
    return v;
}

// The instance of a variable found: null with the reason kept when it is gone meanwhile.
CZtBaseSymbol* InstanceOf(CZtModel* model, const std::string& module)
{
    // The reason is recorded here, so on null a caller has nothing to add and just returns
    // ZT_E_INSTANCE_NAME.
    CZtBaseSymbol* s = nullptr;
    if (model->mFindModule(module, &s) != S_OK)
        ZtFailWith(ZT_E_INSTANCE_NAME, zt::why::NoInstance(module));
    return s;
}

// Integer and float types are served, as arrays or as single values; the calls below refuse a
// variable of another type before touching its storage.
bool IsServedArray(int type) { return IsIntArrayType(type) || IsFloatArrayType(type); }
bool IsServedScalar(int type) { return IsIntScalarType(type) || IsFloatScalarType(type); }

// Measures the vector that really holds the design values, which is a separate figure from
// m_arraySize. A type that is not an integer array is taken to be a float array, so the type must
// have been checked before.
int StoredElements(const CModuleVariable* v)
{
    return static_cast<int>(IsIntArrayType(v->m_type) ? v->m_intArray.size() : v->m_floatArray.size());
}

// start and count name elements that lie inside [0, size).
bool FitsInside(int start, int count, int size)
{
    // The sum is formed in 64 bits: start 2147483647 with count 1 gives 2147483648 and is refused,
    // where an int would overflow. A count of 0 fits even at start == size.
    return start >= 0 && count >= 0 && static_cast<std::int64_t>(start) + count <= size;
}

// Any mode but kDesignValue takes the DSP road, so a caller must have refused unknown modes before
// asking.
ZtValueRoad RoadOf(int mode) { return mode == kDesignValue ? ZtValueRoad::kDesign : ZtValueRoad::kDsp; }

// The layout model an operation works on: null with the refusal in *hr (and its reason) while the frame
// is in monitor mode or has no model.
CZtModel* OperationModel(const CFunnelInterface& funnel, HRESULT* hr)
{
    // *hr is set on each way out, so callers may pass an uninitialised variable and read it when
    // the model is null.
    if (ZtFrameInMonitorMode()) {
        *hr = ZtFailWith(ZT_E_TOOL_MODE, zt::why::ToolMode());
        return nullptr;
    }
    CZtModel* model = funnel.mGetActiveModel();
    *hr = model ? S_OK : ZtFailWith(E_FAIL, zt::why::NoSystem());
    return model;
}

// The failure of a read from the DSP: what the tuning host recorded, else "Unable to read DSP memory".
HRESULT ReadFailure(const std::string& module, const std::string& variable)
{
    return ZtFailWith(g_hrAutomationError != S_OK ? g_hrAutomationError : ZT_E_DSP_READ,
                      zt::why::NotRead(module, variable));
}

// The refusal used for arrays and for scalar writes; mGetVariableValue gives the same words under
// E_FAIL.
HRESULT NoMode(int mode) { return ZtFailWith(ZT_E_INVALID_PARAM, zt::why::NoMode(mode)); }

std::string ValueNotPulledIn(const std::string& module, const std::string& variable)
{
    return zt::why::Variable(module, variable) + " did not take its new bound as its value";
}

}  // namespace

// Null without frame services, which OperationModel reports in the same way as a frame that has no
// model.
CZtModel* CFunnelInterface::mGetActiveModel() const
{
    return g_pFrameServices ? g_pFrameServices->mGetActiveModel() : nullptr;
}

// ---- array variables ------------------------------------------------------------------------------

HRESULT CFunnelInterface::mGetVariableArray(const std::string& module, const std::string& variable, int start,
                                            int count, std::vector<double>* out, int mode, bool atomicRead,
                                            bool fromInspector)
{
    // The checks go from name to type, range, mode and tuning state, and *out is left alone until
    // all have passed. A DSP read that fails after that leaves it with count zeros.
    HRESULT refused;
    CZtModel* model = OperationModel(*this, &refused);
    if (!model)
        return refused;
    CModuleVariable* v = LookUp(model, module, variable, mode, fromInspector);
    // The code is the same when it was the instance that was not found; the reason LookUp recorded
    // tells the two apart.
    if (!v)
        return ZT_E_VARIABLE_NAME;
    if (!IsServedArray(v->m_type))
        return ZtFailWith(ZT_E_VARIABLE_TYPE, zt::why::NoArray(module, variable));
    const int size = v->m_arraySize;
    if (!out)
        return E_FAIL;
    // The declared size bounds both modes, and it is also the number of elements a DSP read
    // fetches.
    if (!FitsInside(start, count, size))
        return ZtFailWith(E_FAIL, zt::why::Elements(module, variable, start, count, size));
    if (mode != kTargetValue && mode != kDesignValue)
        return NoMode(mode);
    // Design values are indexed straight out of the stored vector, which needs its own bound. With
    // a declared size of 8 but 4 stored elements, start 2 and count 4 pass the first test (6 <= 8)
    // and are refused here (6 > 4).
    if (mode == kDesignValue && !FitsInside(start, count, StoredElements(v)))
        return ZtFailWith(E_FAIL, zt::why::Elements(module, variable, start, count, StoredElements(v)));
    // Design values need no running target, so tuning is asked for in this mode alone.
    if (mode == kTargetValue && !ZtTuningActive())
        return ZtFailWith(ZT_E_TARGET_NOT_RUNNING, zt::why::NotTuning());

    // Gives the result its final length first, because the loops and copy_n below write by
    // position and do not append.
    out->assign(static_cast<std::size_t>(count), 0.0);
    const bool isInt = IsIntArrayType(v->m_type);
    if (mode == kTargetValue) {
        // The whole array in one read, then the part asked for.
        if (isInt) {
            // The buffer has the full declared size. For size 8, start 2 and count 3, eight
            // elements are read and those at 2, 3 and 4 become results 0, 1 and 2.
            std::vector<int> all(static_cast<std::size_t>(size));
            if (!v->mReadIntArray(size, all.data(), atomicRead))
                return ReadFailure(module, variable);
            for (int i = 0; i < count; ++i)
                (*out)[static_cast<std::size_t>(i)] = all[static_cast<std::size_t>(start + i)];
        } else {
            std::vector<double> all(static_cast<std::size_t>(size));
            if (!v->mReadFloatArray(size, all.data(), atomicRead))
                return ReadFailure(module, variable);
            std::copy_n(all.begin() + start, count, out->begin());
        }
        return S_OK;
    }
    // The design branch cannot fail any more: the range was checked against this very vector.
    // Integers are widened to double, so callers get one element type.
    for (int i = 0; i < count; ++i) {
        const auto k = static_cast<std::size_t>(start + i);
        (*out)[static_cast<std::size_t>(i)] = isInt ? static_cast<double>(v->m_intArray[k]) : v->m_floatArray[k];
    }
    return S_OK;
}

// Works in two stages: everything that can be refused is tested first and the values are converted
// into a separate vector, then the elements are written one by one. A DSP write that fails midway
// is not rolled back, so elements already sent stay written.
HRESULT CFunnelInterface::mSetVariableArray(const std::string& module, const std::string& variable, int start,
                                            int count, const std::vector<double>* in, int mode, bool fromInspector)
{
    HRESULT refused;
    CZtModel* model = OperationModel(*this, &refused);
    if (!model)
        return refused;
    CModuleVariable* v = LookUp(model, module, variable, mode, fromInspector);
    if (!v)
        return E_FAIL;
    // In tuning mode the design value of a variable that is not tunable is locked. Outside tuning
    // mode the same call goes through.
    if (mode == kDesignValue && FrameInTuningMode() && !v->m_tunable)
        return ZtFailWith(ZT_E_NOT_TUNABLE, zt::why::NotTunable(module, variable));
    CZtBaseSymbol* s = InstanceOf(model, module);
    if (!s)
        return ZT_E_INSTANCE_NAME;
    if (!in)
        return ZT_E_VARIABLE_TYPE;
    if (!IsServedArray(v->m_type))
        return ZtFailWith(ZT_E_VARIABLE_TYPE, zt::why::NoArray(module, variable));
    if (in->empty())
        return ZtFailWith(E_FAIL, "the array of values is empty");
    // Refused before anything is written: a count that is not the array's, elements the variable does
    // not hold, values that are not numbers or that the variable's type cannot hold, a mode that names
    // no value.
    const int n = static_cast<int>(std::min<std::size_t>(in->size(), 0x7FFFFFFF));
    // n is capped at the largest int, so the second comparison catches a vector too long for an
    // int count. A count of 2 with 3 values given is refused, not shortened.
    if (count != n || static_cast<std::size_t>(n) != in->size())
        return ZtFailWith(ZT_E_INVALID_PARAM,
                          zt::StrPrintf("the count %d is not the number of values given, %zu", count, in->size()));
    // Writes in either mode are bounded by the stored elements, unlike a target read, which is
    // bounded by the declared size.
    if (!FitsInside(start, count, StoredElements(v)))
        return ZtFailWith(ZT_E_INVALID_PARAM, zt::why::Elements(module, variable, start, count, StoredElements(v)));
    if (!std::all_of(in->begin(), in->end(), [](double x) { return std::isfinite(x); }))
        return ZtFailWith(ZT_E_INVALID_PARAM, zt::why::NotFinite("a value given"));
    // This has to come before the conversion below, because RoadOf would send an unknown mode down
    // the DSP road.
    if (mode != kTargetValue && mode != kDesignValue)
        return NoMode(mode);
    // The write loops use these accepted values and not the caller's. One value the variable
    // cannot hold refuses the whole call while nothing has been written yet.
    std::vector<double> taken(in->size());
    for (std::size_t i = 0; i < in->size(); ++i)
        if (!ZtTakeValue(*v, (*in)[i], RoadOf(mode), &taken[i]))
            return ZtFailWith(ZT_E_INVALID_PARAM, zt::why::CannotHold(module, variable, (*in)[i]));

    const bool isInt = IsIntArrayType(v->m_type);
    if (mode == kTargetValue) {
        if (!ZtTuningActive())
            return ZtFailWith(ZT_E_TARGET_NOT_RUNNING, zt::why::NotTuning());
        // The code ZtCheckOnDsp answers is passed on as it is.
        if (const HRESULT hr = ZtCheckOnDsp(s, v); hr != S_OK)
            return hr;
        // Failures are collected here and no return is taken inside the loop, because
        // mBeginMessage must be matched by mEndMessage.
        bool written = true;
        if (g_pTuningHost)
            g_pTuningHost->mBeginMessage(false);
        for (int i = 0; i < count; ++i) {
            const double x = taken[static_cast<std::size_t>(i)];
            // The write stands left of &&, so it is still carried out after an earlier element has
            // failed. Swapping the operands would skip the remaining elements.
            written = (isInt ? v->mWriteIntArrayElement(TruncateToInt(x), start + i)
                             : v->mWriteFloatArrayElement(x, start + i)) && written;
            if (!fromInspector)
                v->mUpdateArrayControl(start + i);
        }
        if (g_pTuningHost)
            g_pTuningHost->mEndMessage();
        // Sent once after the loop and for the whole array, from 0 to m_arraySize, even when a
        // single element was written.
        if (!fromInspector)
            s->mNotifyVarChangeToCI(v, 0, v->m_arraySize, v->m_arraySize);
        return written ? S_OK : ZtFailWith(E_FAIL, zt::why::NotWritten(module, variable));
    }

    // Design values from here on. The same message bracket surrounds the loop, and the elements go
    // into the variable's own storage.
    if (g_pTuningHost)
        g_pTuningHost->mBeginMessage(false);
    for (int i = 0; i < count; ++i) {
        const double x = taken[static_cast<std::size_t>(i)];
        if (isInt)
            v->mSetIntArrayElement(TruncateToInt(x), start + i, false);
        else
            v->mSetFloatArrayElement(x, start + i, false);
        if (!fromInspector)
            v->mUpdateArrayControl(start + i);
    }
    if (g_pTuningHost)
        g_pTuningHost->mEndMessage();
    if (!fromInspector)
        s->mNotifyVarChangeToCI(v, 0, v->m_arraySize, v->m_arraySize);
    // Target writes have returned before this point, so they never mark the model here. Of the
    // design writes, those made during an automation call do.
    if (g_bAutomationCall)
        model->SetModifiedFlag(true);
    return S_OK;
}

// ---- ranges and scalar values -----------------------------------------------------------------------

HRESULT CFunnelInterface::mSetVariableRange(const std::string& module, const std::string& variable, double min,
                                            double max, bool fromInspector)
{
    HRESULT refused;
    CZtModel* model = OperationModel(*this, &refused);
    if (!model)
        return refused;
    // Comparisons with NaN are false and an infinite maximum would pass the next test, so both
    // bounds must be finite first.
    if (!std::isfinite(min) || !std::isfinite(max))
        return ZtFailWith(ZT_E_INVALID_PARAM, zt::why::NotFinite("the minimum or the maximum"));
    // Equal bounds are refused as well: a range from 5 to 5 has no room between its ends.
    if (!(max > min))
        return ZtFailWith(E_FAIL, zt::StrPrintf("the maximum %g is not above the minimum %g", max, min));
    // A range belongs to no access mode, so the variable may be found through either filter, the
    // design one first. The reason given on failure uses kSettableOrVisible to match these two
    // searches.
    CModuleVariable* v = nullptr;
    model->mFindModuleVariableByMode(module, variable, &v, kDesignValue);
    if (!v)
        model->mFindModuleVariableByMode(module, variable, &v, kTargetValue);
    if (!v && fromInspector)
        model->mFindModuleVariable(module, variable, &v);
    if (!v)
        return ZtFailWith(E_FAIL, zt::why::Missing(model, {&module, &variable, zt::why::kSettableOrVisible}));
    CZtBaseSymbol* s = InstanceOf(model, module);
    if (!s)
        return ZT_E_INSTANCE_NAME;
    if (!IsServedScalar(v->m_type))
        return ZtFailWith(ZT_E_VARIABLE_TYPE, zt::why::NoSingleValue(module, variable));

    const bool isInt = IsIntScalarType(v->m_type);
    // Holds the first failure of the two bounds. A failure does not stop the other bound: if the
    // definition fixes the maximum, a new minimum is still stored and the call returns
    // ZT_E_NOT_SETTABLE.
    HRESULT hr = S_OK;
    bool changed = false;
    auto fail = [&hr](HRESULT code, const std::string& reason) {
        if (hr == S_OK)
            hr = ZtFailWith(code, reason);
    };
    // One bound: stored when the definition lets it change, and the value pulled inside it.
    auto setBound = [&](bool upper, double bound) {
        // Asking for the bound already in force is no change and no failure, even where the
        // definition fixes it. A caller can thus repeat the present maximum to move just the
        // minimum.
        const double current = isInt ? (upper ? v->m_intMax : v->m_intMin) : (upper ? v->m_floatMax : v->m_floatMin);
        if (bound == current)
            return;
        if (!(upper ? v->m_maxModify : v->m_minModify)) {
            fail(ZT_E_NOT_SETTABLE, "the definition of " + zt::why::Variable(module, variable) + " does not let its " +
                                        (upper ? "maximum" : "minimum") + " change");
            return;
        }
        // Set before the value is pulled in, so listeners hear of a stored bound even if the value
        // did not follow.
        changed = true;
        if (isInt) {
            const int b = TruncateToInt(bound);
            upper ? v->mSetIntMax(b) : v->mSetIntMin(b);
            // Lowering the maximum from 100 to 40 with the value at 70 finds 70 > 40 and sets the
            // value to 40. A value already inside the new bound is left untouched.
            if (upper ? v->m_intValue > b : v->m_intValue < b)
                if (!s->mSetIntValue(v, b, true, fromInspector))
                    fail(E_FAIL, ValueNotPulledIn(module, variable));
        } else {
            upper ? v->mSetFloatMax(bound) : v->mSetFloatMin(bound);
            // The same rule for floats, with the bound used as given and not truncated.
            if (upper ? v->m_floatValue > bound : v->m_floatValue < bound)
                if (!s->mSetFloatValue(v, bound, true, fromInspector))
                    fail(E_FAIL, ValueNotPulledIn(module, variable));
        }
    };
    // Each bound is compared with the value separately. For range 0 to 10 and value 5, a call for
    // 20 to 30 stores 30 and leaves the value, then stores 20 and lifts the value to 20.
    setBound(true, max);
    setBound(false, min);
    if (changed && !fromInspector)
        s->VariableRangeDidChange(v, min, max);
    return hr;
}

// Follows the same gates as the array writer, but the write goes through the instance's symbol and
// not through the variable directly. The two modes part after the value has been converted.
HRESULT CFunnelInterface::mSetVariableValue(const std::string& module, const std::string& variable, double value,
                                            int mode, bool fromInspector)
{
    HRESULT refused;
    CZtModel* model = OperationModel(*this, &refused);
    if (!model)
        return refused;
    if (!std::isfinite(value))
        return ZtFailWith(ZT_E_INVALID_PARAM, zt::why::NotFinite("the value"));
    CModuleVariable* v = LookUp(model, module, variable, mode, fromInspector);
    if (!v)
        return E_FAIL;
    if (mode == kDesignValue && FrameInTuningMode() && !v->m_tunable)
        return ZtFailWith(ZT_E_NOT_TUNABLE, zt::why::NotTunable(module, variable));
    CZtBaseSymbol* s = InstanceOf(model, module);
    if (!s)
        return ZT_E_INSTANCE_NAME;
    // Needed before RoadOf is used, which treats any mode other than kDesignValue as the DSP.
    if (mode != kTargetValue && mode != kDesignValue)
        return NoMode(mode);
    if (!IsServedScalar(v->m_type))
        return ZtFailWith(ZT_E_VARIABLE_TYPE, zt::why::NoSingleValue(module, variable));
    double taken = 0;
    // From here on the converted value is written, so what ZtTakeValue puts into taken is what the
    // variable is asked to hold.
    if (!ZtTakeValue(*v, value, RoadOf(mode), &taken))
        return ZtFailWith(ZT_E_INVALID_PARAM, zt::why::CannotHold(module, variable, value));

    const bool isInt = IsIntScalarType(v->m_type);
    if (mode == kTargetValue) {
        if (!ZtTuningActive())
            return ZtFailWith(ZT_E_TARGET_NOT_RUNNING, zt::why::NotTuning());
        if (const HRESULT hr = ZtCheckOnDsp(s, v); hr != S_OK)
            return hr;
        // The third argument tells the roads apart: false here for the value on the DSP, true
        // below for the design value.
        const bool ok = isInt ? s->mSetIntValue(v, TruncateToInt(taken), false, fromInspector)
                              : s->mSetFloatValue(v, taken, false, fromInspector);
        return ok ? S_OK : ZtFailWith(E_FAIL, zt::why::NotWritten(module, variable));
    }
    const bool ok = isInt ? s->mSetIntValue(v, TruncateToInt(taken), true, fromInspector)
                          : s->mSetFloatValue(v, taken, true, fromInspector);
    if (!fromInspector)
        v->mUpdateControl();
    // Done for each design write that comes this far, from an inspector too, without the
    // g_bAutomationCall test of the array writer.
    model->SetModifiedFlag(true);
    return ok ? S_OK : ZtFailWith(E_FAIL, zt::why::Variable(module, variable) + " did not take the value");
}

// The variable is found by name alone, so the mode chooses which value is read and does not limit
// which variables can be reached.
HRESULT CFunnelInterface::mGetVariableValue(const std::string& module, const std::string& variable, double* value,
                                            int mode)
{
    HRESULT refused;
    CZtModel* model = OperationModel(*this, &refused);
    if (!model)
        return refused;
    CModuleVariable* v = nullptr;
    model->mFindModuleVariable(module, variable, &v);
    if (!v)
        return ZtFailWith(E_FAIL, zt::why::Missing(model, {&module, &variable, zt::why::kAnyVariable}));
    // A caller may pass null to learn whether the value can be read; the result then goes into the
    // dummy and the checks below need no null tests.
    double dummy = 0;
    if (!value)
        value = &dummy;
    const bool isInt = IsIntScalarType(v->m_type);
    if (mode == kDesignValue) {
        if (!IsServedScalar(v->m_type))
            return ZtFailWith(ZT_E_VARIABLE_TYPE, zt::why::NoSingleValue(module, variable));
        *value = isInt ? static_cast<double>(v->m_intValue) : v->m_floatValue;
        return S_OK;
    }
    if (mode != kTargetValue)
        return ZtFailWith(E_FAIL, zt::why::NoMode(mode));
    // Tuning is tested before the type on this road, so outside tuning an array variable is
    // answered with the tuning reason.
    if (!ZtTuningActive())
        return ZtFailWith(ZT_E_TARGET_NOT_RUNNING, zt::why::NotTuning());
    const std::string unread = zt::why::NotRead(module, variable);
    if (isInt) {
        int i = 0;
        // A failed integer read leaves 0 in *value, not whatever the read may have put into i.
        const bool ok = v->mReadIntValue(&i);
        *value = ok ? i : 0;
        return ok ? S_OK : ZtFailWith(E_FAIL, unread);
    }
    if (!IsFloatScalarType(v->m_type))
        return ZtFailWith(E_FAIL, zt::why::NoSingleValue(module, variable));
    return v->mReadFloatValue(value) ? S_OK : ZtFailWith(E_FAIL, unread);
}

// ---- modules, pin groups, layout and system -------------------------------------------------------

namespace {

// The first group with exactly this name wins; a later one of the same name is not reached. With a
// null count the call still tells whether the group exists.
HRESULT GroupCount(CZtModel* model, const std::string& module, const std::string& group, bool output,
                   std::int32_t* count)
{
    CZtBaseSymbol* s = InstanceOf(model, module);
    if (!s)
        return ZT_E_INSTANCE_NAME;
    for (const IOgroup& g : output ? s->m_outputGroups : s->m_inputGroups)
        if (g.mGetName() == group) {
            if (count)
                *count = g.m_count;
            return S_OK;
        }
    return ZtFailWith(E_FAIL, zt::why::Instance(module) + " has no " + (output ? "output" : "input") +
                                  " pin group named " + zt::why::Quoted(group));
}

}  // namespace

HRESULT CFunnelInterface::mGetNumberOfInputs(const std::string& module, const std::string& group, std::int32_t* count)
{
    HRESULT refused;
    CZtModel* model = OperationModel(*this, &refused);
    return model ? GroupCount(model, module, group, false, count) : refused;
}

HRESULT CFunnelInterface::mGetNumberOfOutputs(const std::string& module, const std::string& group,
                                              std::int32_t* count)
{
    HRESULT refused;
    CZtModel* model = OperationModel(*this, &refused);
    return model ? GroupCount(model, module, group, true, count) : refused;
}

// Describes one pin group by its zero-based position in the input or the output list. Each out
// pointer may be null, and none is written unless the index is valid.
HRESULT CFunnelInterface::mGetModuleGroupInfo(const std::string& module, int index, std::string* name,
                                              std::int32_t* pins, std::int32_t* pinType, std::int32_t* minCount,
                                              std::int32_t* maxCount, bool input, bool* isFixed)
{
    HRESULT refused;
    CZtModel* model = OperationModel(*this, &refused);
    if (!model)
        return refused;
    CZtBaseSymbol* s = InstanceOf(model, module);
    if (!s)
        return ZT_E_INSTANCE_NAME;
    const std::vector<IOgroup>& groups = input ? s->m_inputGroups : s->m_outputGroups;
    // With two input groups the valid indexes are 0 and 1; index 2 is answered with: has no input
    // pin group 2: it has 2.
    if (index < 0 || index >= static_cast<int>(groups.size()))
        return ZtFailWith(ZT_E_INVALID_PARAM, zt::why::Instance(module) +
                                                  zt::StrPrintf(" has no %s pin group %d: it has %zu",
                                                                input ? "input" : "output", index, groups.size()));
    const IOgroup& g = groups[static_cast<std::size_t>(index)];
    if (name)
        *name = g.mGetName();
    if (pins)
        *pins = g.m_count;
    if (pinType)
        *pinType = g.m_type;
    if (minCount)
        *minCount = g.m_minCount;
    if (maxCount)
        *maxCount = g.m_maxCount;
    // The group stores whether its pin count is variable, and the caller is told the opposite.
    if (isFixed)
        *isFixed = !g.m_isVariable;
    return S_OK;
}

// The answers come from the system manager, so no active model is needed, but monitor mode is
// refused as in the layout operations.
HRESULT CFunnelInterface::mGetLayoutInfo(int, std::string* name, std::vector<double>* sampleRates)
{
    if (ZtFrameInMonitorMode())
        return ZtFailWith(ZT_E_TOOL_MODE, zt::why::ToolMode());
    CSystemMgr* sys = OpenSystem();
    // No reason is recorded, since Common treats this code as one that needs no further words.
    if (!sys)
        return ZT_E_NO_SYSTEM;
    // Filled before the rates are looked at, so a caller can receive the name together with a
    // failure about the rates.
    if (name)
        *name = sys->mGetLayoutName();
    if (!sampleRates) {
        SystemTrace("CFunnelInterface::mGetLayoutInfo::NULL SAFEARRAY encountered!");
        return E_FAIL;
    }
    const std::vector<int>& rates = sys->mGetSampleRates();
    if (rates.empty())
        return ZtFailWith(E_FAIL, "the platform lists no sampling rate");
    sampleRates->assign(rates.begin(), rates.end());
    return S_OK;
}

// Never fails and does not ask for a model, so it also answers in monitor mode. Without an open
// system the strings are empty and the tool mode is 0, the number ToolMode words as no system
// open.
HRESULT CFunnelInterface::mGetSystemInfo(std::string* name, std::string* folder, std::int16_t* toolMode,
                                         std::string* platformName, std::string* platformFile)
{
    CSystemMgr* sys = OpenSystem();
    if (name)
        *name = sys ? sys->mGetSystemName() : std::string();
    if (folder)
        *folder = sys ? sys->mGetSystemFolder() : std::string();
    if (toolMode)
        *toolMode = static_cast<std::int16_t>(sys && g_pFrameServices ? g_pFrameServices->mGetToolMode() : 0);
    if (platformName)
        *platformName = sys ? sys->mGetPlatformName() : std::string();
    if (platformFile)
        *platformFile = sys ? sys->mGetPlatformFile() : std::string();
    return S_OK;
}

HRESULT CFunnelInterface::mGetEnvVariable(std::int16_t id, double* value)
{
    HRESULT refused;
    // Frame services are tested first so that their absence is reported as a missing main window
    // and not as a missing system. In that case refused was never set and must not be read.
    CZtModel* model = g_pFrameServices ? OperationModel(*this, &refused) : nullptr;
    if (!model)
        return g_pFrameServices ? refused : ZtFailWith(E_FAIL, zt::why::NoWindow());
    const HRESULT hr = model->mGetEnvVariable(id, value);
    if (SUCCEEDED(hr))
        return hr;
    // The subject is empty, so Common can explain the tool mode, tuning and system codes but has
    // no name to look for.
    if (std::optional<std::string> common = zt::why::Common(hr, model, {}))
        return ZtFailWith(hr, *common);
    if (hr == ZT_E_INVALID_PARAM)
        return ZtFailWith(hr, zt::StrPrintf("there is no environment value %d: the ids are 1 to 12 and 14", id));
    return ZtFailWith(hr, zt::StrPrintf("environment value %d is no number: the status bar shows none", id));
}

// Finds the module in one of two ways, then fills whichever out pointers are given. Index -1 or
// withoutGroupCounts means searching by name; otherwise the index counts and the instance name is
// an answer.
HRESULT CFunnelInterface::mGetModuleInfo(int index, const std::string& name, std::string* instanceName,
                                         std::string* className, std::string* browserName, std::int16_t* status,
                                         std::string* version, std::int32_t* settableCount,
                                         std::int32_t* visibleCount, std::int32_t* inputGroups,
                                         std::int32_t* outputGroups, bool withoutGroupCounts)
{
    if (!g_pFrameServices)
        return ZtFailWith(E_FAIL, zt::why::NoWindow());
    HRESULT refused;
    CZtModel* model = OperationModel(*this, &refused);
    if (!model)
        return refused;
    CZtBaseSymbol* s = nullptr;
    if (index == -1 || withoutGroupCounts) {
        // A caller that passes instanceName is told about the index, one that does not is told
        // about the name.
        if (model->mFindModule(name, &s) != S_OK)
            return ZtFailWith(E_FAIL, instanceName ? zt::why::NoInstanceAt(index, model->mGetModuleCount())
                                                   : zt::why::NoInstance(name));
    } else {
        // The symbol is fetched inside the condition, after the range tests have shown the index
        // valid; a null symbol is refused like a bad index. With 3 modules, index 3 fails and the
        // reason says the layout has 3.
        if (index < 0 || index >= model->mGetModuleCount() || !(s = model->mGetModule(index)))
            return ZtFailWith(ZT_E_INSTANCE_NAME, zt::why::NoInstanceAt(index, model->mGetModuleCount()));
        if (instanceName)
            *instanceName = s->mGetInstanceName();
    }
    if (className)
        *className = s->mGetModuleName();
    if (browserName)
        *browserName = s->mGetLabel();
    if (status)
        *status = static_cast<std::int16_t>(s->mGetModuleStatus());
    // The two parts stay separate numbers: major 1 and minor 12 give 1.12, which is a later
    // version than 1.9.
    if (version)
        *version = zt::StrPrintf("%d.%d", s->mGetMajorVersion(), s->mGetMinorVersion());
    if (settableCount)
        *settableCount = s->mGetNumberOfSettableVariables();
    if (visibleCount)
        *visibleCount = s->mGetNumberOfVisibleVariables();
    if (!withoutGroupCounts) {
        if (inputGroups)
            *inputGroups = static_cast<std::int32_t>(s->m_inputGroups.size());
        if (outputGroups)
            *outputGroups = static_cast<std::int32_t>(s->m_outputGroups.size());
    }
    return S_OK;
}

// The tick list itself decides: a missing manager and an empty list get the same code. The reason
// is left empty when no system is open, because the code already says so.
HRESULT CFunnelInterface::GetListOfTickSizes(std::vector<double>* out)
{
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    if (!sys || sys->mGetTickSizes().empty())
        return ZtFailWith(ZT_E_NO_SYSTEM, OpenSystem() ? "the platform lists no tick size" : "");
    if (!out)
        return ZT_E_INVALID_PARAM;
    const std::vector<int>& sizes = sys->mGetTickSizes();
    out->assign(sizes.begin(), sizes.end());
    return S_OK;
}

namespace {

// One level of a palette tree in order: an item's children first, then the item's own module.
void CollectClassNames(const ZtModuleTreeItem& level, std::vector<std::string>& out)
{
    // An item A with children B and C yields B, C, A. An item without a module name adds just what
    // lies below it, and repeated names are kept.
    for (const ZtModuleTreeItem& item : level.children) {
        CollectClassNames(item, out);
        if (!item.moduleName.empty())
            out.push_back(item.moduleName);
    }
}

}  // namespace

// Does not go through OperationModel, so monitor mode is no obstacle, but a system, a model and
// the host must all be there.
HRESULT CFunnelInterface::mGetListOfClassNames(std::vector<std::string>* out)
{
    if (!OpenSystem())
        return ZT_E_NO_SYSTEM;
    if (!mGetActiveModel() || !m_host)
        return ZtFailWith(E_FAIL, zt::why::NoWindow());
    if (!out)
        return ZT_E_INVALID_PARAM;
    ZtModuleTreeItem standard, custom;
    if (!m_host->mGetModulePaletteTrees(&standard, &custom))
        return ZtFailWith(E_FAIL, "there is no module palette");
    // Cleared after the palette has been fetched, so a refused call leaves the caller's list as it
    // was. Standard modules come before custom ones.
    out->clear();
    CollectClassNames(standard, *out);
    CollectClassNames(custom, *out);
    return S_OK;
}
