// Module variable: data, setters of the definition reader, symbol names and listed items.
#include "ztapp/model/variables/modulevariable.h"
#include "ztapp/model/variables/modulevarinternal.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/services/strutil.h"
#include "ztapp/definitions/util/dlgfunctions.h"
#include "ztapp/definitions/util/ztutility.h"

IModuleVariableEnv* g_pModuleVariableEnv = nullptr;
int g_nAtomicVariableGroups = 0;

namespace {

// Indexed by the values of ModuleVariableType, so the order here must match the enum, and a new
// type needs its entry here and a higher limit in GetVariableTypeName.
const char* const kTypeNames[] = {
    "intType",     "floatType",        "intArrayType",     "floatArrayType", "ptrType",
    "slavePtrType", "userPtrType",     "floatReadType",    "intReadType",    "fract16Type",
    "fract32Type", "fract16ArrayType", "fract32ArrayType", "int16Type",      "int16ArrayType",
};

}  // namespace

const char* GetVariableTypeName(int type)
{
    // The constructor's default type of -1 ends here too.
    if (type < 0 || type > 14)
        return "unknown";
    return kTypeNames[type];
}

bool IsIntScalarType(int t) { return t == intType || t == int16Type; }
// floatReadType and intReadType belong to none of these groups, so ZtTakeValue neither truncates
// nor clamps a number for them.
bool IsFloatScalarType(int t) { return t == floatType || t == fract16Type || t == fract32Type; }
bool IsIntArrayType(int t) { return t == intArrayType || t == int16ArrayType; }
bool IsFloatArrayType(int t) { return t == floatArrayType || t == fract16ArrayType || t == fract32ArrayType; }
bool IsArrayType(int t) { return IsIntArrayType(t) || IsFloatArrayType(t); }
bool IsPointerType(int t) { return t == ptrType || t == slavePtrType || t == userPtrType; }
bool Is16BitType(int t) { return t == fract16Type || t == fract16ArrayType || t == int16Type || t == int16ArrayType; }

bool ZtTypeHolds(int type, double value)
{
    if (type != floatType && type != floatArrayType)
        return true;
    // The largest float is 0x1.fffffep127 and its last step is 2^104. The exact halfway point
    // already rounds to infinity (ties go to the even neighbour), hence the strict comparison
    // below.
    constexpr double kRoundsToInfinity = 0x1.ffffffp127;   // the largest float plus half its last step
    return std::fabs(value) < kRoundsToInfinity;            // false for NaN too
}

// The order of steps matters: refuse what is not finite, truncate, clamp, then ask whether the
// type can hold the result. For an integer variable with bounds 0 and 5, 7.9 becomes 7 and then 5
// on the design road, but stays 7 on the DSP road.
bool ZtTakeValue(const CModuleVariable& v, double value, ZtValueRoad road, double* out)
{
    // NaN would pass both clamp comparisons unchanged, and ZtTypeHolds stops it only for the two
    // float types, so it has to be caught here for the others.
    if (!std::isfinite(value))
        return false;
    const bool integer = IsIntScalarType(v.m_type) || IsIntArrayType(v.m_type);
    const bool real = IsFloatScalarType(v.m_type) || IsFloatArrayType(v.m_type);
    if (integer)
        value = TruncateToInt(value);
    if (road != ZtValueRoad::kDsp && (integer || real)) {
        const bool computed = road == ZtValueRoad::kComputed;
        // A bound that is itself an expression may still hold an old number while results are
        // being computed. With such a maximum standing at 10, a computed 12 stays 12, while a
        // design value of 12 is lowered to 10.
        const bool maxApplies = !computed || !(integer ? v.m_intMaxIsExpression : v.m_floatMaxIsExpression);
        const bool minApplies = !computed || !(integer ? v.m_intMinIsExpression : v.m_floatMinIsExpression);
        const double max = integer ? v.m_intMax : v.m_floatMax;
        const double min = integer ? v.m_intMin : v.m_floatMin;
        if (maxApplies && value > max)
            value = max;
        // The minimum is applied last, so it wins when the bounds cross: with minimum 5 and
        // maximum 3, a value of 4 is lowered to 3 and then raised to 5.
        if (minApplies && value < min)
            value = min;
    }
    // Checked after the clamp, so 1e39 for a floatType variable with a numeric maximum of 10 is
    // stored as 10 on the design road, while on the DSP road it is refused.
    if (!ZtTypeHolds(v.m_type, value))
        return false;
    *out = value;
    return true;
}

ZtCtrlWord ZtClassifyCtrlWord(const std::string& w)
{
    auto is = [&w](const char* name) { return strcasecmp(w.c_str(), name) == 0; };
    if (is("trigger"))
        return ZtCtrlWord::kTrigger;
    if (is("meter") || is("meter100dB"))
        return ZtCtrlWord::kMeter;
    if (is("display") || is("numericDisplay"))
        return ZtCtrlWord::kDisplay;
    if (is("peakhold"))
        return ZtCtrlWord::kPeakHold;
    // An empty word ends here as well, so a variable without a control text counts as one whose
    // value is written.
    return ZtCtrlWord::kWrites;
}

CModuleVariable::CModuleVariable(int type) : m_type(type) {}

CModuleVariable::~CModuleVariable()
{
    // Done first, while this variable and everything it owns still exist.
    EndWritesInFlight(this);
    for (CModuleVariable* m : m_members)
        delete m;
    delete m_pointee;
}

// Copies the whole tree, since each member and the pointee are cloned by the same method.
// m_evaluator and m_control are not owned, so the copy points at the same objects as the original.
CModuleVariable* CModuleVariable::mClone() const
{
    // The default copy constructor copies the owning pointers as they are, so for a moment both
    // objects point at the same members and pointee. They must be dropped from the copy before
    // anything that can throw.
    std::unique_ptr<CModuleVariable> copy(new CModuleVariable(*this));
    // Owned from here on: the copy must not free what this variable owns if a copy below fails.
    copy->m_members.clear();
    copy->m_pointee = nullptr;
    // With the room reserved, push_back cannot throw, and each cloned member passes from its
    // unique_ptr to the list without being lost or freed twice.
    copy->m_members.reserve(m_members.size());
    for (const CModuleVariable* m : m_members) {
        std::unique_ptr<CModuleVariable> member(m->mClone());
        copy->m_members.push_back(member.get());
        member.release();
    }
    if (m_pointee)
        copy->m_pointee = m_pointee->mClone();
    return copy.release();
}

bool CModuleVariable::mSetAttributes(const std::string& name, const std::string& description,
                                     const std::string& usage, bool designSettable, bool tunable,
                                     const char* ctrlType)
{
    m_name = name;
    m_description = description;
    m_usage = usage;
    m_designSettable = designSettable;
    m_tunable = tunable;
    // A null control text leaves the earlier text, its word and m_alwaysWrite as they were.
    if (ctrlType) {
        m_ctrlType = ctrlType;
        mClassifyCtrlType();
    }
    // Both attachments are dropped on each call, so an evaluator or a control has to be attached
    // after the attributes are set, not before.
    m_evaluator = nullptr;
    m_control = nullptr;
    return true;
}

void CModuleVariable::mClassifyCtrlType()
{
    std::map<std::string, std::string> attributes;
    // Only the type word is used; the attributes parsed along with it are discarded. The word and
    // m_alwaysWrite both derive from the text, so call this whenever m_ctrlType changes.
    m_ctrlWord = ZtClassifyCtrlWord(ParseCtrlType(m_ctrlType.c_str(), attributes));
    m_alwaysWrite = m_ctrlWord == ZtCtrlWord::kTrigger || m_ctrlWord == ZtCtrlWord::kPeakHold;
}

// The exact text "CUSTOM" marks a custom default and is not an expression to evaluate. The flag is
// changed through the reference, so a setter must call this before it stores its own default flag.
// Any other text clears an earlier custom mark.
void CModuleVariable::mApplyCustomRule(bool& defIsExpr, const std::string& defExpr)
{
    m_customDefault = defExpr == "CUSTOM";
    if (m_customDefault)
        defIsExpr = false;
}

// The integer bounds shared by integer variables and integer-read variables with a real default.
void CModuleVariable::_mSetIntBounds(int min, bool minIsExpr, const std::string& minExpr, bool minModify, int max,
                                     bool maxIsExpr, const std::string& maxExpr, bool maxModify)
{
    m_intMin = min;
    m_intMinIsExpression = minIsExpr;
    m_intMinExpression = minExpr;
    m_minModify = minModify;
    m_intMax = max;
    m_intMaxIsExpression = maxIsExpr;
    m_intMaxExpression = maxExpr;
    m_maxModify = maxModify;
}

bool CModuleVariable::mSetIntRange(int min, bool minIsExpr, const std::string& minExpr, bool minModify, int max,
                                   bool maxIsExpr, const std::string& maxExpr, bool maxModify, int def,
                                   bool defIsExpr, const std::string& defExpr)
{
    _mSetIntBounds(min, minIsExpr, minExpr, minModify, max, maxIsExpr, maxExpr, maxModify);
    m_intDefault = def;
    m_intDefaultExpression = defExpr;
    mApplyCustomRule(defIsExpr, defExpr);
    m_intDefaultIsExpression = defIsExpr;
    m_intValue = def;
    return true;
}

bool CModuleVariable::mSetIntReadRange(int min, bool minIsExpr, const std::string& minExpr, bool minModify, int max,
                                       bool maxIsExpr, const std::string& maxExpr, bool maxModify, double def,
                                       bool defIsExpr, const std::string& defExpr)
{
    _mSetIntBounds(min, minIsExpr, minExpr, minModify, max, maxIsExpr, maxExpr, maxModify);
    // The bounds are integers but the default is real, so default and value go into the float
    // fields; m_intDefault and m_intValue are not touched.
    m_floatDefault = def;
    m_floatDefaultExpression = defExpr;
    mApplyCustomRule(defIsExpr, defExpr);
    m_floatDefaultIsExpression = defIsExpr;
    m_floatValue = def;
    return true;
}

bool CModuleVariable::mSetFloatRange(double min, bool minIsExpr, const std::string& minExpr, bool minModify,
                                     double max, bool maxIsExpr, const std::string& maxExpr, bool maxModify,
                                     double def, bool defIsExpr, const std::string& defExpr)
{
    m_floatMin = min;
    m_floatMinIsExpression = minIsExpr;
    m_floatMinExpression = minExpr;
    m_minModify = minModify;
    m_floatMax = max;
    m_floatMaxIsExpression = maxIsExpr;
    m_floatMaxExpression = maxExpr;
    m_maxModify = maxModify;
    m_floatDefault = def;
    m_floatDefaultExpression = defExpr;
    mApplyCustomRule(defIsExpr, defExpr);
    m_floatDefaultIsExpression = defIsExpr;
    m_floatValue = def;
    return true;
}

namespace {

// The array range rule shared by both element kinds: a list at least as long as the size sets the
// size; the elements beyond the list take its last value.
template <typename T>
bool FillArray(std::vector<T>& array, int& size, const std::vector<T>* defaults, T& defaultOut)
{
    // The comparison is made in long long so that a negative size is not turned into a huge
    // unsigned one. The length is cut to one above the limit, which keeps the cast to int in range
    // and still makes the next test refuse the list.
    if (defaults && static_cast<long long>(defaults->size()) >= size)
        size = static_cast<int>(std::min<size_t>(defaults->size(), CModuleVariable::kMaxArrayElements + 1u));
    // Refused before the array is touched, so the caller's variable keeps its old elements.
    if (size > CModuleVariable::kMaxArrayElements)
        return false;
    if (size < 0)
        size = 0;
    // With size 4 and the list 1, 2 the array becomes 1, 2, 2, 2 and the default 2. With size 4
    // and a list of six, the size becomes 6 and nothing is padded. Without a list, or with an
    // empty one, the elements are 0.
    defaultOut = (defaults && !defaults->empty()) ? defaults->back() : T(0);
    array.assign(static_cast<size_t>(size), defaultOut);
    if (defaults) {
        size_t n = std::min(defaults->size(), array.size());
        std::copy(defaults->begin(), defaults->begin() + static_cast<std::ptrdiff_t>(n), array.begin());
    }
    return true;
}

}  // namespace

bool CModuleVariable::mSetIntArrayRange(int size, bool sizeIsExpr, const std::string& sizeExpr, int min,
                                        bool minIsExpr, const std::string& minExpr, int max, bool maxIsExpr,
                                        const std::string& maxExpr, const std::vector<int>* defaults,
                                        bool defIsExpr, const std::string& defExpr)
{
    // Without alignment is the same as an alignment of 0 that is not an expression.
    return mSetIntArrayRangeAligned(size, sizeIsExpr, sizeExpr, min, minIsExpr, minExpr, max, maxIsExpr, maxExpr,
                                    defaults, defIsExpr, defExpr, 0, false, std::string());
}

bool CModuleVariable::mSetIntArrayRangeAligned(int size, bool sizeIsExpr, const std::string& sizeExpr, int min,
                                               bool minIsExpr, const std::string& minExpr, int max, bool maxIsExpr,
                                               const std::string& maxExpr, const std::vector<int>* defaults,
                                               bool defIsExpr, const std::string& defExpr, int alignment,
                                               bool alignmentIsExpr, const std::string& alignmentExpr)
{
    int def = 0;
    // The only step that can fail comes first, so a refused size leaves every field of the
    // variable as it was.
    if (!FillArray(m_intArray, size, defaults, def))
        return false;
    // FillArray may have raised size to the length of the list or a negative one to 0, so this is
    // the real element count and not always the one passed in.
    m_arraySize = size;
    m_arraySizeIsExpression = sizeIsExpr;
    m_arraySizeExpression = sizeExpr;
    m_intMin = min;
    m_intMinIsExpression = minIsExpr;
    m_intMinExpression = minExpr;
    m_intMax = max;
    m_intMaxIsExpression = maxIsExpr;
    m_intMaxExpression = maxExpr;
    m_intDefaultExpression = defExpr;
    mApplyCustomRule(defIsExpr, defExpr);
    m_intDefaultIsExpression = defIsExpr;
    m_alignment = alignment;
    m_alignmentIsExpression = alignmentIsExpr;
    m_alignmentExpression = alignmentExpr;
    // The default of an array is the single value its padding uses: the last of the list, or 0.
    m_intDefault = def;
    return true;
}

bool CModuleVariable::mSetFloatArrayRange(int size, bool sizeIsExpr, const std::string& sizeExpr, double min,
                                          bool minIsExpr, const std::string& minExpr, double max, bool maxIsExpr,
                                          const std::string& maxExpr, const std::vector<double>* defaults,
                                          bool defIsExpr, const std::string& defExpr)
{
    return mSetFloatArrayRangeAligned(size, sizeIsExpr, sizeExpr, min, minIsExpr, minExpr, max, maxIsExpr, maxExpr,
                                      defaults, defIsExpr, defExpr, 0, false, std::string());
}

bool CModuleVariable::mSetFloatArrayRangeAligned(int size, bool sizeIsExpr, const std::string& sizeExpr, double min,
                                                 bool minIsExpr, const std::string& minExpr, double max,
                                                 bool maxIsExpr, const std::string& maxExpr,
                                                 const std::vector<double>* defaults, bool defIsExpr,
                                                 const std::string& defExpr, int alignment, bool alignmentIsExpr,
                                                 const std::string& alignmentExpr)
{
    double def = 0;
    // Same order as in the integer version: fill first, and store the other fields only when the
    // size was accepted.
    if (!FillArray(m_floatArray, size, defaults, def))
        return false;
    m_arraySize = size;
    m_arraySizeIsExpression = sizeIsExpr;
    m_arraySizeExpression = sizeExpr;
    m_floatMin = min;
    m_floatMinIsExpression = minIsExpr;
    m_floatMinExpression = minExpr;
    m_floatMax = max;
    m_floatMaxIsExpression = maxIsExpr;
    m_floatMaxExpression = maxExpr;
    m_floatDefaultExpression = defExpr;
    mApplyCustomRule(defIsExpr, defExpr);
    m_floatDefaultIsExpression = defIsExpr;
    m_alignment = alignment;
    m_alignmentIsExpression = alignmentIsExpr;
    m_alignmentExpression = alignmentExpr;
    // As for integers, the last value of the list. The list itself survives only in m_floatArray.
    m_floatDefault = def;
    return true;
}

bool CModuleVariable::mSetPointerInfo(const std::string& ptrTypeText, const std::string& memorySpace,
                                      const std::string& priority, const std::string& alloc)
{
    // The type must be set before this call; for a type that is not a pointer nothing is stored.
    if (!IsPointerType(m_type))
        return false;
    m_ptrType = ptrTypeText;
    m_memorySpace = memorySpace;
    m_priority = priority;
    m_alloc = alloc;
    // Slave and user pointers are not struct pointers, which is why mGetItemCount lists nothing
    // for them.
    m_isStructPointer = m_type == ptrType;
    return true;
}

void CModuleVariable::mSetSymbolNames(const std::string& className, const std::string& instanceName)
{
    // Set again before every generation: the strings keep their memory.
    m_className = className;
    m_instanceName = instanceName;
    // For class Gain, instance G1 and variable level this gives "&Gain_G1.level": a field of the
    // instance's structure.
    m_symbolExpression.assign("&").append(className).append("_").append(instanceName).append(".").append(m_name);
    // Members are named through this variable's name, so m_name must be final before the call.
    // Naming goes one level down: mSetMemberSymbolNames does not visit a member's own members.
    for (CModuleVariable* m : m_members)
        m->mSetMemberSymbolNames(className, instanceName, m_name);
    if (m_pointee) {
        m_pointee->m_className = className;
        m_pointee->m_instanceName = instanceName;
        // The pointee is an object of its own and not a field, so its symbol has no dot. It is
        // built from the name of this pointer, not from the pointee's m_name.
        m_pointee->m_symbolExpression =
            zt::StrPrintf("&%s_%s%s", className.c_str(), instanceName.c_str(), AuxCName(m_name).c_str());
    }
}

// Only the variable's own symbol differs from mSetSymbolNames: for decoder Dec, instance G1 and
// variable level it is "&DecPublic.G1.level". Members and pointee get the usual form, with the
// decoder name in place of the class name.
void CModuleVariable::mSetDecoderSymbolNames(const std::string& decoderName, const std::string& instanceName)
{
    m_className = decoderName;
    m_instanceName = instanceName;
    m_symbolExpression =
        zt::StrPrintf("&%sPublic.%s.%s", decoderName.c_str(), instanceName.c_str(), m_name.c_str());
    for (CModuleVariable* m : m_members)
        m->mSetMemberSymbolNames(decoderName, instanceName, m_name);
    if (m_pointee) {
        m_pointee->m_className = decoderName;
        m_pointee->m_instanceName = instanceName;
        m_pointee->m_symbolExpression =
            zt::StrPrintf("&%s_%s%s", decoderName.c_str(), instanceName.c_str(), AuxCName(m_name).c_str());
    }
}

void CModuleVariable::mSetMemberSymbolNames(const std::string& className, const std::string& instanceName,
                                            const std::string& parentName)
{
    m_className = className;
    m_instanceName = instanceName;
    m_symbolExpression = zt::StrPrintf("&%s_%s%s.%s", className.c_str(), instanceName.c_str(),
                                       AuxCName(parentName).c_str(), m_name.c_str());
}

bool CModuleVariable::mIsInspectable() const
{
    if (IsPointerType(m_type) || m_type > 14)
        return false;
    bool intValued = m_type == intType || m_type == intArrayType || m_type == intReadType ||
                     m_type == int16Type || m_type == int16ArrayType;
    if (intValued ? m_intDefaultIsExpression : m_floatDefaultIsExpression)
        return false;
    // Needs its own test, because mApplyCustomRule has cleared the expression flag of such a
    // default.
    if (m_customDefault)
        return false;
    return m_designSettable || m_tunable;
}

// This method, mGetInspectable and mAppendInspectables walk the same three cases (pointee,
// members, the variable itself) and must be changed together, or counts and indexes no longer
// match.
int CModuleVariable::mGetInspectableCount() const
{
    if (m_type == ptrType && m_pointee)
        return m_pointee->mIsInspectable() ? 1 : 0;
    if (m_type == ptrType && !m_members.empty()) {
        int n = 0;
        for (const CModuleVariable* m : m_members)
            n += m->mIsInspectable() ? 1 : 0;
        return n;
    }
    // A struct pointer with neither pointee nor members also comes here and counts 0, since
    // mIsInspectable refuses pointers.
    return mIsInspectable() ? 1 : 0;
}

CModuleVariable* CModuleVariable::mGetInspectable(int i)
{
    // The index is not looked at for a pointee or a plain variable; it matters only among members.
    if (m_type == ptrType && m_pointee)
        return m_pointee->mIsInspectable() ? m_pointee : nullptr;
    if (m_type == ptrType && !m_members.empty()) {
        for (CModuleVariable* m : m_members) {
            if (!m->mIsInspectable())
                continue;
            // The index counts inspectable members alone. If the first of three members is not
            // inspectable, index 1 passes the second (1 drops to 0) and answers the third.
            if (i-- == 0)
                return m;
        }
        return nullptr;
    }
    return mIsInspectable() ? this : nullptr;
}

// Gathers everything in one pass, where calling mGetInspectable for each index would scan the
// members from the start every time.
void CModuleVariable::mAppendInspectables(std::vector<CModuleVariable*>& out)
{
    if (m_type == ptrType && m_pointee) {
        if (m_pointee->mIsInspectable())
            out.push_back(m_pointee);
    } else if (m_type == ptrType && !m_members.empty()) {
        for (CModuleVariable* m : m_members)
            if (m->mIsInspectable())
                out.push_back(m);
    } else if (mIsInspectable()) {
        out.push_back(this);
    }
}

// Items are counted whether or not they can be edited, unlike inspectables. For pointers
// m_isStructPointer decides, so a ptrType variable lists nothing while that flag is unset.
int CModuleVariable::mGetItemCount() const
{
    if (m_isMeta)
        return 0;
    if (IsPointerType(m_type)) {
        if (!m_isStructPointer)
            return 0;
        // A pointee takes precedence over members, as it does for the inspectables.
        return m_pointee ? 1 : static_cast<int>(m_members.size());
    }
    return 1;
}

CModuleVariable* CModuleVariable::mGetItem(int i)
{
    if (mGetItemCount() == 0)
        return nullptr;
    // For a pointer with a pointee the item is the pointer variable itself, whereas
    // mGetInspectable answers the pointee. The index is not checked in this case.
    if (!IsPointerType(m_type) || m_pointee)
        return this;
    if (i < 0 || i >= static_cast<int>(m_members.size()))
        return nullptr;
    return m_members[static_cast<size_t>(i)];
}
