// Applying a preset to the layout, checking it against the layout, capturing it from the layout.
#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/services/strutil.h"
#include "platform/services/tuninghost.h"
#include "platform/services/wintypes.h"
#include "ztapp/definitions/expr/mxe.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/variables/modulevariable.h"
#include "ztapp/model/presets/presetmgr.h"

// Moves settings between presets and a layout. Applying runs from the preset manager, which
// settles the sampling rate first, through its modules to the single values, which check, convert
// and write themselves to the instance's variables. Results travel back up, merged by
// MoreSeverePresetResult: 0 for applied, 1 for applied with a warning, -1 for something skipped, 2
// for a run the user declined. Capturing goes the other way and refills the existing modules from
// the layout's variables. Messages pass through LogPresetMessage, which this flag silences.
bool g_bQuietPresetMessages = false;

void LogPresetMessage(const std::string& text, bool endOfLine, int kind)
{
    // Only the text is dropped; callers still return the same result codes. In this code kind 1
    // marks warnings and kind 2 errors.
    if (g_bQuietPresetMessages) return;
    mxeMessage(text.c_str(), endOfLine ? 1 : 0, kind);
}

namespace {

// A negative line means the value has no known place in a file. The full stop is included either
// way, so callers add none.
std::string LinePart(int line) { return line >= 0 ? " at line " + std::to_string(line) + "." : "."; }

// The combinations a variable takes as they are (besides its own kind).
bool AcceptedAsIs(int var, int preset)
{
    // Variable types and preset kinds are compared as plain integers, so a variable's own kind
    // matches only while both enumerations use the same numbers.
    if (var == preset) return true;
    switch (var) {
    case fract16ArrayType: return preset == CPresetValue::kIntArray || preset == CPresetValue::kFloatArray;
    case fract16Type:
    case fract32Type: return preset == CPresetValue::kFloat;
    case fract32ArrayType: return preset == CPresetValue::kFloatArray;
    case int16Type: return preset == CPresetValue::kInt;
    case int16ArrayType: return preset == CPresetValue::kIntArray;
    // The integers are widened to reals one by one in the write loop of CPresetValue::mApply.
    case floatArrayType: return preset == CPresetValue::kIntArray;
    default: return false;
    }
}

// The numbers a variable's type holds. Integers: what its int field holds, 32 bits. A 16-bit type keeps
// each value in an int as well (the 16 bits are taken on the way to the DSP): the layout file and
// automation hold any 32-bit value for it, and so do the presets the program writes. A real is taken
// as it would be truncated into the integer. Other types: what the variable says it can hold (a float
// nothing that would be infinite on the DSP); the fixed-point types clip any real with a warning.
bool TypeHolds(int type, double x)
{
    if (IsIntScalarType(type) || IsIntArrayType(type)) {
        // Truncating first lets -2147483648.9 pass, as it becomes -2147483648, while 2147483648.0
        // is refused. NaN fails both comparisons and is refused too.
        const double t = std::trunc(x);
        return t >= -2147483648.0 && t <= 2147483647.0;
    }
    return ZtTypeHolds(type, x);
}

// The first number of the value that a variable of the type cannot hold, if any: it is refused rather
// than wrapped, saturated or sent as infinity.
std::optional<double> FirstNumberBeyond(const CPresetValue& v, int type)
{
    auto beyond = [type](double x) { return !TypeHolds(type, x); };
    // A negative count is taken as empty. The loops below stop at the count or at the stored data,
    // whichever ends first. The variable's own length plays no part, so an unfit number past its
    // end still refuses the whole array.
    const size_t n = static_cast<size_t>(std::max(0, v.m_count));
    switch (v.m_type) {
    case CPresetValue::kInt:
        if (beyond(v.m_int)) return v.m_int;
        break;
    case CPresetValue::kFloat:
        if (beyond(v.m_float)) return v.m_float;
        break;
    case CPresetValue::kIntArray:
        for (size_t i = 0; i < n && i < v.m_ints.size(); ++i)
            if (beyond(v.m_ints[i])) return v.m_ints[i];
        break;
    case CPresetValue::kFloatArray:
        for (size_t i = 0; i < n && i < v.m_floats.size(); ++i)
            if (beyond(v.m_floats[i])) return v.m_floats[i];
        break;
    default:
        break;
    }
    return std::nullopt;
}

// A number as a user wrote it: whole numbers in digits, others in their shortest form.
std::string NumberText(double x)
{
    // Infinity and NaN fail the size test and go to FormatDouble, as do whole numbers from 1e17
    // up. 3000000000 is printed with all its digits, not with an exponent.
    return std::fabs(x) < 1e17 && x == std::trunc(x) ? zt::StrPrintf("%.0f", x) : zt::FormatDouble(x);
}

}  // namespace

// Tests the name, the permission to set, the range and the type, in that order, and returns -1
// before anything is written if one fails. With apply false the same tests and messages run but
// the variable stays untouched. The scalar conversions rewrite this preset value itself, even
// then.
int CPresetValue::mApply(IPresetInstance* instance, CPresetMgr* preset, bool updateUI, bool apply,
                         bool previousSettings)
{
    const std::string inst = instance->mGetInstanceName();
    const std::string prefix = previousSettings ? std::string("Error applying the previous settings for")
                                                : "Error in preset " + preset->mGetName() + ", ";
    const std::string L = LinePart(m_line);

    CModuleVariable* var = instance->mFindSettableVariable(m_name);
    if (!var) {
        LogPresetMessage(prefix + " module " + inst + " - Unrecognized variable name " + m_name + L, true, 2);
        return -1;
    }
    // Previous settings may hold variables that are only design-settable, since a capture can
    // include them, so they pass here.
    if (!var->m_tunable && !previousSettings) {
        LogPresetMessage(prefix + " - " + inst + "." + m_name + (m_line >= 0 ? " at line " + std::to_string(m_line) : "") +
                             " is only design-settable (not through preset files). Skipping assignment.",
                         true, 2);
        return -1;
    }

    const int V = var->m_type;
    const bool isArrayValue = m_type == kIntArray || m_type == kFloatArray;
    // The range is tested only when both sides are scalars or both are arrays; any other pairing
    // is left to the type check below, which names the mismatch. It comes before the conversions
    // so that the message shows the number as given. For an integer variable 3000000000 is refused
    // here, while 40000 passes even for a 16-bit one.
    const std::optional<double> beyond = IsArrayType(V) == isArrayValue ? FirstNumberBeyond(*this, V) : std::nullopt;
    if (beyond) {
        const std::string file = preset->mGetFileName();
        const std::string at = m_line >= 0 ? " at line " + std::to_string(m_line) : std::string();
        const std::string head = !file.empty()        ? "Error in preset file " + file + at
                                 : previousSettings ? std::string("Error applying the previous settings")
                                                    : "Error in preset " + preset->mGetName() + at;
        LogPresetMessage(head + ": the value " + NumberText(*beyond) + " does not fit " + inst + "." + m_name + " (" +
                             GetVariableTypeName(V) + "). Skipping assignment.",
                         true, 2);
        return -1;
    }
    const bool capturedBounds = m_hasBounds;   // kept through the conversions below
    int result = 0;
    auto truncationWarning = [&] {
        std::string w = previousSettings
                            ? zt::StrPrintf("Warning - floating point data assigned to integer %s.%s", inst.c_str(),
                                            m_name.c_str()) + L
                            : "Warning in preset " + preset->mGetName() + " - floating point data assigned to integer " +
                                  inst + "." + m_name + L;
        LogPresetMessage(w + " Truncating data.", true, 1);
        result = 1;
    };
    // An integer meant for a real scalar is widened together with its bounds, without a warning,
    // since nothing is lost.
    if (IsFloatScalarType(V) && m_type == kInt) {
        mSetFloat(m_int, m_intMin, m_intMax);
    } else if (IsIntScalarType(V) && m_type == kFloat) {
        // The value and both its bounds are truncated, so 2.7 is stored as 2 and the result
        // becomes 1.
        truncationWarning();
        mSetInt(TruncateToInt(m_float), TruncateToInt(m_floatMin), TruncateToInt(m_floatMax));
    } else if (V == intArrayType && m_type == kFloatArray) {
        // Only the warning is given here. The data stays real and each element is truncated as it
        // is written below.
        truncationWarning();
    } else if (!AcceptedAsIs(V, m_type)) {
        LogPresetMessage(prefix + " module " + inst + " - Variable name " + m_name + " has incorrect type" + L, true, 2);
        LogPresetMessage(std::string("Type in preset = ") + GetVariableTypeName(m_type) +
                             ", type in module = " + GetVariableTypeName(V),
                         true, 2);
        return -1;
    }
    m_hasBounds = capturedBounds;

    // Read after the conversions, so the bounds come from the fields that match the value's
    // present kind.
    const bool presetInts = m_type == kInt || m_type == kIntArray;
    const double floatMin = presetInts ? m_intMin : m_floatMin;
    const double floatMax = presetInts ? m_intMax : m_floatMax;
    const int intMin = presetInts ? m_intMin : TruncateToInt(m_floatMin);
    const int intMax = presetInts ? m_intMax : TruncateToInt(m_floatMax);
    // Bounds are written only when previous settings are really being applied, the value carries
    // bounds and the preset allows it. Each bound also needs the variable's own modify flag. The
    // callers run this before setting the value, so the value is set under the restored range and
    // not the old one.
    auto restoreBounds = [&](bool integer) {
        if (!(previousSettings && apply && m_hasBounds && preset->mAppliesBounds())) return;
        if (var->m_minModify) integer ? var->mSetIntMin(intMin) : var->mSetFloatMin(floatMin);
        if (var->m_maxModify) integer ? var->mSetIntMax(intMax) : var->mSetFloatMax(floatMax);
    };

    if (IsIntScalarType(V)) {
        restoreBounds(true);
        // The control is refreshed only if the setter returns true and the caller wants the
        // display updated.
        if (apply && instance->mSetIntValue(var, m_int) && updateUI) var->mUpdateControl();
    } else if (IsFloatScalarType(V)) {
        restoreBounds(false);
        if (apply && instance->mSetFloatValue(var, m_float) && updateUI) var->mUpdateControl();
    } else if (IsArrayType(V)) {
        const bool integer = IsIntArrayType(V);
        restoreBounds(integer);
        const int S = std::max(0, var->m_arraySize);
        const int C = m_count;
        // With S = 4 and C = 2, N is 2: elements 0 and 1 come from the preset, 2 and 3 become 0.
        // With S = 2 and C = 4 the loop ends at S and the last two numbers are dropped. Both cases
        // return 1. The elements are indexed directly, so m_count must not exceed the stored data.
        const int N = std::min(S, C);
        if (apply) {
            for (int i = 0; i < S; ++i) {
                const size_t k = static_cast<size_t>(i);
                if (integer) {
                    int v = i >= N ? 0 : m_type == kIntArray ? m_ints[k] : TruncateToInt(m_floats[k]);
                    instance->mSetIntArrayElement(var, v, i);
                } else {
                    double v = i >= N ? 0.0 : m_type == kIntArray ? m_ints[k] : m_floats[k];
                    instance->mSetFloatArrayElement(var, v, i);
                }
            }
            // Controls are refreshed in a second pass, after the whole array has been written,
            // whatever the element setters returned.
            if (updateUI)
                for (int i = 0; i < S; ++i) var->mUpdateArrayControl(i);
        }
        // Length mismatches are reported even when apply is false, so a mere check finds them as
        // well.
        if (C < S) {
            LogPresetMessage((previousSettings ? zt::StrPrintf("Warning - insufficient data for array %s.%s",
                                                               inst.c_str(), m_name.c_str())
                                               : "Warning in preset " + preset->mGetName() +
                                                     " - insufficient data for array " + inst + "." + m_name) +
                                 L + " Zero padding array.",
                             true, 1);
            result = 1;
        } else if (C > S) {
            LogPresetMessage((previousSettings ? zt::StrPrintf("Warning - data exceeds array length for %s.%s",
                                                               inst.c_str(), m_name.c_str())
                                               : "Warning in preset " + preset->mGetName() +
                                                     " - data exceeds array length for " + inst + "." + m_name) +
                                 L + " Truncating array.",
                             true, 1);
            result = 1;
        }
    }
    return result;
}

// A missing model or an unknown instance name gives -1 before anything is touched.
int CPresetModule::mApply(IPresetLayout* model, CPresetMgr* preset, bool updateUI, bool apply, bool previousSettings)
{
    IPresetInstance* instance = model ? model->mFindPresetInstance(m_name) : nullptr;
    if (!instance) {
        LogPresetMessage((previousSettings ? std::string("Error applying the previous settings. ")
                                           : "Error in preset " + preset->mGetName()) +
                             " - Unrecognized audio instance name " + m_name + LinePart(m_line),
                         true, 2);
        return -1;
    }
    // The instance stays marked from before the first value until after the status is set. An
    // early return added in between would leave the mark on.
    instance->mSetApplyingPreset(true);
    int result = 0;
    // A value that fails does not stop the others; the most severe result is kept.
    for (CPresetValue& v : m_values)
        result = MoreSeverePresetResult(result, v.mApply(instance, preset, updateUI, apply, previousSettings));
    if (apply && m_status != kPresetNoStatus) instance->mSetModuleStatus(m_status, updateUI);
    instance->mSetApplyingPreset(false);
    return result;
}

// The old values are cleared before the lookup, so a module whose instance is not found ends up
// empty and returns -1.
int CPresetModule::mCapture(IPresetLayout* model, bool allVariables)
{
    mDeleteValues();
    IPresetInstance* instance = model ? model->mFindPresetInstance(m_name) : nullptr;
    if (!instance) return -1;
    mCapture(instance, allVariables);
    return 0;
}

void CPresetModule::mCapture(IPresetInstance* instance, bool allVariables)
{
    // Cleared here too, because this overload can be called directly with an instance.
    mDeleteValues();
    m_status = instance->mGetModuleStatus();
    const std::vector<CModuleVariable*> vars = instance->mGetSettableVariables();
    m_values.reserve(vars.size());
    for (CModuleVariable* var : vars) {
        // Without allVariables only tunable variables are captured, the same ones an ordinary
        // preset may set.
        if (!var || !(var->m_tunable || allVariables)) continue;
        // The evaluator name is preferred and the plain name is the fallback. mApply later looks
        // the variable up by this stored name.
        CPresetValue& v = m_values.emplace_back(var->m_evalName.empty() ? var->m_name : var->m_evalName, -1);
        const int t = var->m_type;
        const int size = std::max(0, var->m_arraySize);
        if (IsIntScalarType(t)) {
            v.mSetInt(var->m_intValue, var->m_intMin, var->m_intMax);
        } else if (IsFloatScalarType(t)) {
            v.mSetFloat(var->m_floatValue, var->m_floatMin, var->m_floatMax);
        } else if (IsIntArrayType(t)) {
            // The count is the smaller of the declared size and the data present, so a size of 8
            // with 5 stored numbers captures 5 and never reads past the end.
            int count = std::min(size, static_cast<int>(var->m_intArray.size()));
            v.mSetIntArray(var->m_intArray.data(), count, var->m_intMin, var->m_intMax);
        } else if (IsFloatArrayType(t)) {
            int count = std::min(size, static_cast<int>(var->m_floatArray.size()));
            v.mSetFloatArray(var->m_floatArray.data(), count, var->m_floatMin, var->m_floatMax);
        }
        // A value left unset by the branches above must not claim bounds, or there would be none
        // to restore.
        v.m_hasBounds = v.m_type != CPresetValue::kUnset;
    }
}

// Returns 2 if the user declines, otherwise the most severe module result. Without a model the
// rate step is skipped and each module reports its instance as unrecognized.
int CPresetMgr::mApply(bool updateUI, bool previousSettings)
{
    const int layoutRate = m_model ? m_model->mGetSamplingRateProperty() : 48000;
    // Both ways out below must call mEndMessage to match this call.
    if (g_pTuningHost) g_pTuningHost->mBeginMessage(false);
    if (m_model && m_assumedSamplingRate != layoutRate) {
        std::vector<int> rates = m_model->mGetSampleRates();
        // With the layout at 48000 and the preset at 44100, the layout is switched if it supports
        // 44100. If not, the user is asked, and agreeing applies the preset at the current rate.
        // The switch comes before any module is applied.
        if (std::find(rates.begin(), rates.end(), m_assumedSamplingRate) == rates.end()) {
            int answer = AppMessageBox(zt::StrPrintf("The assumed sampling rate of this preset (%d) is not supported "
                                                     "by the layout. Apply the preset anyway (with the current "
                                                     "sampling rate)? ",
                                                     m_assumedSamplingRate),
                                       MB_YESNO);
            if (answer == IDNO || answer == IDCANCEL) {
                if (g_pTuningHost) g_pTuningHost->mEndMessage();
                return 2;
            }
        } else {
            if (!m_model->mIsDesignMode())
                LogPresetMessage(zt::StrPrintf("Preset %s assumes a sampling rate different from the current assumed "
                                               "sampling rate (%d). Changing the assumed sampling rate to %d.",
                                               m_name.c_str(), layoutRate, m_assumedSamplingRate),
                                 true, 1);
            // Only the selection in the interface depends on updateUI; the rate itself is changed
            // in either case.
            if (updateUI) m_model->mSelectSampleRate(m_assumedSamplingRate);
            m_model->mApplyAssumedSamplingRate(m_assumedSamplingRate);
        }
    }
    int result = 0;
    for (CPresetModule* m : m_modules)
        result = MoreSeverePresetResult(result, m->mApply(m_model, this, updateUI, true, previousSettings));
    if (g_pTuningHost) g_pTuningHost->mEndMessage();
    return result;
}

int CPresetMgr::mApplyTwice()
{
    // This mutes LogPresetMessage alone, so the sampling rate question can still appear in the
    // first pass. That pass's result is dropped; the second starts from the values already set,
    // and its messages and result are what the caller gets.
    g_bQuietPresetMessages = true;
    mApply(true, true);
    g_bQuietPresetMessages = false;
    return mApply(true, true);
}

int CPresetMgr::mApplyAsDefault()
{
    // The flag is up for the whole run and lowered before returning. Passing previousSettings as
    // true lets design-only variables and stored bounds be applied too.
    m_applyingDefault = true;
    const int result = mApply(true, true);
    m_applyingDefault = false;
    return result;
}

// Refills the modules already in the preset and adds none. The return value is the sampling rate,
// 48000 without a model, and not a result code; modules whose instance is not found are left empty
// without a message.
int CPresetMgr::mCapture(bool allVariables)
{
    for (CPresetModule* m : m_modules) m->mCapture(m_model, allVariables);
    m_assumedSamplingRate = m_model ? m_model->mGetSamplingRateProperty() : 48000;
    return m_assumedSamplingRate;
}

// Returns true if the two presets share no module name. The loop goes on after the first match so
// that each shared module gets its own warning.
bool CPresetMgr::mCheckDefaultConflicts(const CPresetMgr& other) const
{
    bool clean = true;
    for (const CPresetModule* m : m_modules) {
        if (!other.mFindModule(m->mGetName())) continue;
        LogPresetMessage("Warning: Module " + m->mGetName() + " found in multiple default presets (" + other.mGetName() +
                             " and " + m_name + ")",
                         true, 1);
        clean = false;
    }
    return clean;
}
