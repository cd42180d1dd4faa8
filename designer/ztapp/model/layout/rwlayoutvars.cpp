// Environment values and module variables as automation and custom inspectors read and set them:
// environment ids, variable descriptions, and single elements of array variables, either the stored
// design value (mode 1) or the value on the DSP (mode 0).
#include <cstdlib>

#include "platform/services/automationctx.h"
#include "platform/services/frameservices.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/variables/modulevariable.h"
#include "ztapp/model/layout/dspreach.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/model/system/systemmgr.h"

namespace {

// Without a frame both mode tests are false, so calls guarded only by them go ahead.
bool InMonitorMode() { return g_pFrameServices && g_pFrameServices->mGetToolMode() == 2; }
bool FrameInTuning() { return g_pFrameServices && g_pFrameServices->mGetToolMode() == 3; }
// A system with an empty name counts as none, so callers have a single null check to make.
CSystemMgr* ActiveSystem()
{
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    return sys && !sys->mGetSystemName().empty() ? sys : nullptr;
}

// The range of a variable by its type group; false for a type that has none.
bool RangeOf(const CModuleVariable* v, double* min, double* max)
{
    // On false neither output is written, so callers set them beforehand.
    if (IsIntScalarType(v->m_type) || IsIntArrayType(v->m_type)) {
        *min = v->m_intMin, *max = v->m_intMax;
        return true;
    }
    if (IsFloatScalarType(v->m_type) || IsFloatArrayType(v->m_type)) {
        *min = v->m_floatMin, *max = v->m_floatMax;
        return true;
    }
    return false;
}

// Counts the elements held in the design value, which is the limit for an index. Call it for array
// types only: whatever is not an integer array is measured by its float array.
int StoredElements(const CModuleVariable* v)
{
    return static_cast<int>(IsIntArrayType(v->m_type) ? v->m_intArray.size() : v->m_floatArray.size());
}

// A status-bar pane of the frame while it polls the DSP.
HRESULT PaneText(int pane, std::string* text)
{
    // The panes are read in tool mode 3 only; in other modes the caller gets an error instead of
    // old text.
    if (!g_pFrameServices) return E_POINTER;
    if (g_pFrameServices->mGetToolMode() != 3) return ZT_E_TOOL_MODE;
    *text = g_pFrameServices->GetPaneText(pane);
    return S_OK;
}

}  // namespace

// Reads one environment value by id. The result is zeroed before the id is looked at, so a caller
// who ignores an error sees 0 rather than leftovers.
HRESULT CZtModel::mGetEnvVariable(short id, double* value)
{
    double dummy = 0;
    // A null pointer is redirected to a local, which lets the cases below write without checks and
    // lets a caller ask for the status alone.
    if (!value) value = &dummy;
    *value = 0.0;
    std::string text;
    switch (id) {
    case 1: *value = mGetSamplingRateProperty(); return S_OK;
    case 2: *value = m_tickSize; return S_OK;
    case 3: *value = m_maxSamplingRate; return S_OK;
    case 4:
    case 5:
    case 6: {
        CSystemMgr* sys = ActiveSystem();
        if (!sys) return ZT_E_NO_SYSTEM;
        *value = id == 4 ? sys->mGetFFTSize() : id == 5 ? sys->mGetTicksPerHop() : sys->mGetTuningBufferSize();
        return S_OK;
    }
    case 7:
    case 10: {
        if (HRESULT hr = PaneText(id == 7 ? 2 : 4, &text); hr != S_OK) return hr;
        // Both ids need integer text, but id 7 is converted by HexToInt and id 10 as a decimal, so
        // the same digits can give different values.
        if (!IsIntegerText(text.c_str())) return E_FAIL;
        *value = id == 7 ? static_cast<double>(HexToInt(text.c_str())) : std::strtod(text.c_str(), nullptr);
        return S_OK;
    }
    case 8:
    case 9: {
        // No integer check here, as these panes may hold fractions. strtod reads the leading
        // number, so "12.5%" gives 12.5 and text without a number gives 0.
        if (HRESULT hr = PaneText(id == 8 ? 6 : 8, &text); hr != S_OK) return hr;
        *value = std::strtod(text.c_str(), nullptr);
        return S_OK;
    }
    case 11:
        // Packs the layout's size in pages into one number, height above the low byte and width in
        // it: 2 pages high and 3 wide give 2 * 256 + 3 = 515. The mask keeps a large width from
        // spilling into the height.
        if (!ActiveSystem()) return ZT_E_NO_SYSTEM;
        *value = (GetHeight() / kPageHeight) * 256 + ((GetWidth() / kPageWidth) & 0xFF);
        return S_OK;
    case 12: *value = g_pFrameServices ? g_pFrameServices->GetStartShowCommand() : 0; return S_OK;
    case 14: {
        CSystemMgr* sys = CSystemMgr::mGetInstance();
        *value = sys && sys->mIsFixedPointProcessor() ? 0x20000000 : 0;
        return S_OK;
    }
    default: return ZT_E_INVALID_PARAM;
    }
}

// Only ids 1 and 2 can be set; any other id keeps the initial error.
HRESULT CZtModel::mSetEnvVariable(short id, double* value)
{
    if (InMonitorMode()) return ZT_E_TOOL_MODE;
    if (!value) return ZT_E_INVALID_PARAM;
    HRESULT hr = ZT_E_INVALID_PARAM;
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    // The fraction is dropped before the value is compared with the lists, so 48000.7 is taken as
    // 48000.
    const int v = static_cast<int>(*value);
    if (id == 1) {
        bool offered = false;
        if (sys)
            for (int rate : sys->mGetSampleRates()) offered = offered || rate == v;
        // The rate must be one the system lists and the model must also accept it; failing either
        // leaves the parameter error in place.
        if (offered && mApplyAssumedSamplingRate(v)) hr = S_OK;
    } else if (id == 2) {
        // The tick size cannot change during tuning, and this is answered before the value itself
        // is judged.
        if (FrameInTuning()) return ZT_E_NOT_TUNABLE;
        bool offered = false;
        if (sys)
            for (int size : sys->mGetTickSizes()) offered = offered || size == v;
        if (!offered) return ZT_E_INVALID_PARAM;
        // Stored before the instances are told, so the model already has the new size when
        // mUpdateTickSize runs.
        m_tickSize = v;
        for (int i = 0; i < mGetModuleCount(); ++i)
            if (CZtBaseSymbol* s = mGetModule(i)) s->mUpdateTickSize();
        hr = S_OK;
        // Without a frame there is no combo box to fill and the change still succeeds.
        if (g_pFrameServices) hr = g_pFrameServices->mFillTickSizeCombo() == 0 ? S_OK : ZT_E_INVALID_PARAM;
    }
    // Only automation marks the layout modified here; other callers have to do so themselves.
    if (hr == S_OK && g_bAutomationCall) SetModifiedFlag(true);
    return hr;
}

HRESULT CZtModel::mGetVariableInfoByIndex(const std::string& module, int index, std::string* name,
                                          unsigned char mode, int* type, double* min, double* max)
{
    if (InMonitorMode()) return ZT_E_TOOL_MODE;
    CZtBaseSymbol* s = nullptr;
    if (HRESULT hr = mFindModule(module, &s); hr != S_OK) return hr;
    // Mode 0 counts through the visible variables and mode 1 through the settable ones, so one
    // index can name different variables. Another mode ends as an unknown variable.
    CModuleVariable* v = mode == 0 ? s->mGetVisibleVariable(index) : mode == 1 ? s->mGetSettableVariable(index) : nullptr;
    if (!v) return ZT_E_VARIABLE_NAME;
    double lo = 0, hi = 0;
    if (name) *name = v->m_name;
    if (type) *type = v->m_type;
    const CModuleVariable* ranged = v;
    // A pointer is described by what it points to: type and range come from the pointee, while the
    // name remains the pointer's own.
    if (v->m_type == ptrType) {
        if (!v->m_pointee) return ZT_E_VARIABLE_TYPE;
        ranged = v->m_pointee;
        if (type) *type = ranged->m_type;
    }
    if (!RangeOf(ranged, &lo, &hi)) return ZT_E_VARIABLE_TYPE;
    if (min) *min = lo;
    if (max) *max = hi;
    return S_OK;
}

// Settable variables are searched before visible ones, so a name present in both gives the
// settable one. Unlike the lookup by index, a pointer is not followed.
HRESULT CZtModel::mGetVariableInfoByName(const std::string& module, const std::string& variable, int* type,
                                         double* min, double* max)
{
    if (InMonitorMode()) return ZT_E_TOOL_MODE;
    CZtBaseSymbol* s = nullptr;
    if (HRESULT hr = mFindModule(module, &s); hr != S_OK) return hr;
    CModuleVariable* v = s->mFindSettableVariable(variable.c_str());
    if (!v) v = s->mFindVisibleVariable(variable.c_str());
    if (!v) return ZT_E_VARIABLE_NAME;
    // Written before the range is known: a variable without a range still reports its type, with 0
    // for both limits and a type error as the result.
    if (type) *type = v->m_type;
    double lo = 0, hi = 0;
    const bool ranged = RangeOf(v, &lo, &hi);
    if (min) *min = ranged ? lo : 0;
    if (max) *max = ranged ? hi : 0;
    return ranged ? S_OK : ZT_E_VARIABLE_TYPE;
}

HRESULT CZtModel::mGetVariableArraySize(const std::string& module, const std::string& variable, int* size)
{
    if (InMonitorMode()) return ZT_E_TOOL_MODE;
    CModuleVariable* v = nullptr;
    // The result can be ignored because each failure leaves v null, so an unknown module is
    // reported as a variable error too.
    mFindModuleVariable(module, variable, &v);
    if (!v || !IsArrayType(v->m_type)) return ZT_E_VARIABLE_NAME;
    if (size) *size = v->m_arraySize;
    return S_OK;
}

// Returns the module lookup's own error, or 487 when the module exists but the variable does not.
// The output pointer must not be null and is null after a failure.
int CZtModel::mFindModuleVariable(const std::string& module, const std::string& variable, CModuleVariable** out)
{
    *out = nullptr;
    CZtBaseSymbol* s = nullptr;
    if (HRESULT hr = mFindModule(module, &s); hr != S_OK) return hr;
    *out = s->mFindVariable(variable.c_str());
    return *out ? S_OK : 487;
}

// As above, but mode picks the set of variables to search, and here 487 stands for a mode other
// than 0 or 1.
int CZtModel::mFindModuleVariableByMode(const std::string& module, const std::string& variable, CModuleVariable** out,
                                        int mode)
{
    *out = nullptr;
    CZtBaseSymbol* s = nullptr;
    if (HRESULT hr = mFindModule(module, &s); hr != S_OK) return hr;
    if (mode == 0) *out = s->mFindVisibleVariable(variable.c_str());
    else if (mode == 1) *out = s->mFindSettableVariable(variable.c_str());
    else return 487;
    return *out ? S_OK : ZT_E_VARIABLE_NAME;
}

// Sets one element of an array, on the DSP in mode 0 or in the stored design value in mode 1.
// Name, type, index and value are checked before the target, so a bad value is reported as such
// even when nothing is running.
HRESULT CZtModel::mSetVariableArrayElement(const std::string& module, const std::string& variable, double value,
                                           int index, unsigned char mode)
{
    if (InMonitorMode()) return ZT_E_TOOL_MODE;
    CModuleVariable* v = nullptr;
    // Only an unknown instance keeps its own code; other failures leave v null and become a
    // variable error on the next line.
    if (mFindModuleVariableByMode(module, variable, &v, mode) == ZT_E_INSTANCE_NAME) return ZT_E_INSTANCE_NAME;
    if (!v) return ZT_E_VARIABLE_NAME;
    // During tuning a design value can be changed only if the variable is tunable.
    if (mode == 1 && FrameInTuning() && !v->m_tunable) return ZT_E_VARIABLE_NAME;
    // The type test has to come first, because StoredElements is meaningful for arrays only. An
    // index equal to the element count is already out of range.
    if (!(IsIntArrayType(v->m_type) || IsFloatArrayType(v->m_type)) || index < 0 || index >= StoredElements(v))
        return ZT_E_VARIABLE_NAME;
    // The first lookup gave only the variable; the write goes through its instance.
    CZtBaseSymbol* s = nullptr;
    if (mFindModule(module, &s) != S_OK) return ZT_E_INSTANCE_NAME;
    // The rule of every road to a value: a design value held to the range, and nothing the element
    // cannot hold (a float would be infinite on the DSP).
    double taken = 0;
    if (!ZtTakeValue(*v, value, mode == 1 ? ZtValueRoad::kDesign : ZtValueRoad::kDsp, &taken))
        return ZT_E_INVALID_PARAM;
    const bool isInt = IsIntArrayType(v->m_type);
    if (mode == 0) {
        CSystemMgr* sys = CSystemMgr::mGetInstance();
        if (!sys || !sys->mIsTuningActive() || !FrameInTuning()) return ZT_E_TARGET_NOT_RUNNING;
        if (const HRESULT hr = ZtCheckOnDsp(s, v); hr != S_OK) return hr;
        // The first flag separates the two roads: false here for the DSP, true below for the
        // design value.
        bool ok = isInt ? s->mSetIntArrayElement(v, TruncateToInt(taken), index, false, false)
                        : s->mSetFloatArrayElement(v, taken, index, false, false);
        return ok ? S_OK : ZT_E_VARIABLE_NAME;
    }
    if (mode == 1) {
        if (isInt) s->mSetIntArrayElement(v, TruncateToInt(taken), index, true, false);
        else s->mSetFloatArrayElement(v, taken, index, true, false);
        // After the store, so the control shows the new element.
        v->mUpdateArrayControl(index);
        if (g_bAutomationCall) SetModifiedFlag(true);
    }
    return S_OK;
}

HRESULT CZtModel::mGetVariableArrayElement(const std::string& module, const std::string& variable, int index,
                                           unsigned char mode, double* value)
{
    if (InMonitorMode()) return ZT_E_TOOL_MODE;
    CModuleVariable* v = nullptr;
    if (mFindModuleVariableByMode(module, variable, &v, mode) == ZT_E_INSTANCE_NAME) return ZT_E_INSTANCE_NAME;
    if (!v) return ZT_E_VARIABLE_NAME;
    // The stored array sets the index limit for DSP reads as well.
    if (!(IsIntArrayType(v->m_type) || IsFloatArrayType(v->m_type)) || index < 0 || index >= StoredElements(v))
        return ZT_E_VARIABLE_NAME;
    const bool isInt = IsIntArrayType(v->m_type);
    if (mode == 0) {
        CSystemMgr* sys = CSystemMgr::mGetInstance();
        if (!sys || !sys->mIsTuningActive() || !FrameInTuning()) return ZT_E_TARGET_NOT_RUNNING;
        if (isInt) {
            // The element is read even when value is null, so a caller can learn from the status
            // whether it is readable.
            int out = 0;
            if (!v->mReadIntArrayElement(&out, index)) return ZT_E_VARIABLE_NAME;
            if (value) *value = out;
        } else {
            double out = 0;
            if (!v->mReadFloatArrayElement(&out, index)) return ZT_E_VARIABLE_NAME;
            if (value) *value = out;
        }
        return S_OK;
    }
    // Needs neither a system nor a running target, since the element comes straight from the
    // stored array.
    if (mode == 1) {
        if (value)
            *value = isInt ? static_cast<double>(v->m_intArray[static_cast<std::size_t>(index)])
                           : v->m_floatArray[static_cast<std::size_t>(index)];
        return S_OK;
    }
    return ZT_E_VARIABLE_NAME;
}
