// Module variable and its instance's evaluator: the names it registers, lookups and stores through
// expression cells, and re-evaluation after a change.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "platform/services/automationctx.h"
#include "platform/services/outputwnd.h"
#include "platform/services/strutil.h"
#include "ztapp/definitions/expr/cgexprevaluator.h"
#include "ztapp/definitions/expr/mxe.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/variables/modulevarinternal.h"
#include "ztapp/model/variables/modulevariable.h"

namespace {

// Registers a variable's value, range, size and alignment as named cells in its instance's
// evaluator, then serves those cells by name. Registration comes first, because it builds the
// dotted names and stores the evaluator pointer that later re-evaluation uses. Reads, bindings and
// stores pick the cell from the suffix of the name, and a cell the variable's type lacks gives a
// negative code. A computed value passes through a shared rule that may adjust or refuse it, with
// a warning, before it is stored. Setting a bound directly stores it and then re-evaluates what
// depends on that bound's name.
constexpr int kWrongType = -294;
constexpr int kOutOfBounds = -298;

// len must be the full length of s, since strcmp runs to the terminator. Testing the length first
// keeps the start of the comparison from falling before s.
bool EndsWith(const char* s, size_t len, const char* suffix)
{
    size_t n = std::strlen(suffix);
    return len >= n && std::strcmp(s + len - n, suffix) == 0;
}

// Converts a stored cell: 1 stored, 0 nothing to store, -294 a kind that cannot be stored.
int CellToInt(const MxeValue& cell, int* out)
{
    switch (cell.type) {
    case MXE_INT: *out = cell.v.i; return 1;
    case MXE_REAL: *out = TruncateToInt(cell.v.r); return 1;
    case MXE_STRING:
    case MXE_REAL_ARRAY:
    case MXE_INT_ARRAY:
    case MXE_STRING_ARRAY: return kWrongType;
    // An empty or unknown kind leaves *out untouched, so a caller must test for 0 before using the
    // result.
    default: return 0;
    }
}

// Same three results as CellToInt, but a real keeps its fraction: 2.75 stays 2.75.
int CellToReal(const MxeValue& cell, double* out)
{
    switch (cell.type) {
    case MXE_INT: *out = cell.v.i; return 1;
    case MXE_REAL: *out = cell.v.r; return 1;
    case MXE_STRING:
    case MXE_REAL_ARRAY:
    case MXE_INT_ARRAY:
    case MXE_STRING_ARRAY: return kWrongType;
    default: return 0;
    }
}

void SetInt(MxeValue* out, int v)
{
    out->type = MXE_INT;
    out->v.i = v;
}

void SetReal(MxeValue* out, double v)
{
    out->type = MXE_REAL;
    out->v.r = v;
}

// "scope.name" and a suffix: the names a variable enters in its evaluator, made for every variable
// of every instance placed or opened.
std::string DottedName(const char* scope, const char* name, const char* suffix)
{
    // Measuring first lets one reservation hold the whole name: "top", "gain" and ".min" need 3 +
    // 1 + 4 + 4 = 12 characters.
    const size_t ls = std::strlen(scope), ln = std::strlen(name), lx = std::strlen(suffix);
    std::string out;
    out.reserve(ls + 1 + ln + lx);
    out.append(scope, ls).append(1, '.').append(name, ln).append(suffix, lx);
    return out;
}

// Who a line about a variable's expression names: its instance and the variable.
std::string ToldName(const CModuleVariable& v)
{
    // Falls back to the bare variable name when there is no environment or the instance has no
    // name, so the message never starts with a dot.
    const std::string instance = g_pModuleVariableEnv ? g_pModuleVariableEnv->mInstanceNameOf(v.m_evaluator) : "";
    return instance.empty() ? v.m_name : instance + "." + v.m_name;
}

const char* CellWord(ExpressionNameKind kind)
{
    switch (kind) {
    case kExprMin: return "minimum";
    case kExprMax: return "maximum";
    case kExprSize: return "size";
    case kExprAlignment: return "alignment";
    case kExprValue: break;
    }
    return "value";
}

// The line for an expression result that is no number, refused for the value or another cell. A NaN
// is printed without the sign the processor gives it: the sign of no number means nothing.
std::string RefusedLine(const std::string& who, ExpressionNameKind kind, double result)
{
    const char* cell = CellWord(kind);
    // Left empty for the value, so the line reads "its expression gives"; for a size it reads "its
    // size expression gives" and ends with "keeps its size".
    const std::string its = kind == kExprValue ? "" : std::string(cell) + " ";
    return zt::StrPrintf("%s: its %sexpression gives %g, not a number the variable can take; the variable keeps its "
                         "%s.",
                         who.c_str(), its.c_str(), std::isnan(result) ? std::fabs(result) : result, cell);
}

bool IntBounded(int t) { return t == intType || t == intArrayType || t == int16Type || t == int16ArrayType; }
bool RealBounded(int t)
{
    return t == floatType || t == floatArrayType || t == fract16Type || t == fract32Type || t == fract16ArrayType ||
           t == fract32ArrayType;
}

}  // namespace

// Chooses the cell by suffix alone: "top.gain.min" is the minimum and "top.gain" the value. Null
// and unrecognised endings also count as the value.
ExpressionNameKind GetExpressionNameKind(const char* name)
{
    if (!name)
        return kExprValue;
    size_t len = std::strlen(name);
    // The strict length test demands at least one character before the suffix. A bare ".alignment"
    // has length 10, fails the test and counts as a value.
    if (len > 10 && EndsWith(name, len, ".alignment"))
        return kExprAlignment;
    if (len > 5 && EndsWith(name, len, ".size"))
        return kExprSize;
    if (len > 4 && EndsWith(name, len, ".min"))
        return kExprMin;
    if (len > 4 && EndsWith(name, len, ".max"))
        return kExprMax;
    return kExprValue;
}

// An empty name marks a cell the type does not have. An array "coef" in scope "top" gets top.coef,
// top.coef.min, top.coef.max and top.coef.size, while a scalar gets no size name. The alignment
// name is not touched here.
void CModuleVariable::mSetExpressionNames(const std::string& scope)
{
    const char* s = scope.c_str();
    const char* n = m_name.c_str();
    m_evalName = (m_type == slavePtrType || m_type == userPtrType) ? std::string() : DottedName(s, n, "");
    bool pointer = IsPointerType(m_type);
    m_evalMinName = pointer ? std::string() : DottedName(s, n, ".min");
    m_evalMaxName = pointer ? std::string() : DottedName(s, n, ".max");
    m_evalSizeName = IsArrayType(m_type) ? DottedName(s, n, ".size") : std::string();
}

// Builds the names before adding anything, because _mAddToEvaluator registers under the stored
// names. A failure does not stop the work: the remaining pointee and members are still added, and
// the last nonzero code is returned.
int CModuleVariable::mRegisterExpressions(CGExprEvaluator* evaluator)
{
    int result = 0;
    mSetExpressionNames(m_isMeta ? "meta" : "top");
    m_evaluator = evaluator;
    if (m_type != slavePtrType && m_type != userPtrType) {
        int r = _mAddToEvaluator(evaluator);
        if (r != 0)
            result = r;
    }
    // Past this point only a non-meta ptrType remains, the one kind whose pointee and members are
    // registered along with it.
    if (m_type != ptrType || m_isMeta)
        return result;
    const char* p = m_name.c_str();
    if (m_pointee) {
        CModuleVariable& q = *m_pointee;
        // The pointee goes by the pointer's name, not its own. For a pointer "buf" both answer to
        // top.buf: the pointer through the pointer entry, the pointee through its ordinary cells.
        q.m_evalName = DottedName("top", p, "");
        q.m_evalMinName = DottedName("top", p, ".min");
        q.m_evalMaxName = DottedName("top", p, ".max");
        q.m_evalSizeName = DottedName("top", p, ".size");
        // This name also acts as a switch: _mAddToEvaluator adds an alignment cell only when it is
        // not empty.
        q.m_evalAlignmentName = DottedName("top", p, ".alignment");
        q.m_evaluator = evaluator;
        int r = q._mAddToEvaluator(evaluator);
        if (r != 0)
            result = r;
    }
    // Members carry the pointer's name in the middle, so the minimum of member "count" under "buf"
    // is top.buf.count.min.
    for (CModuleVariable* m : m_members) {
        const char* mn = m->m_name.c_str();
        bool pointer = IsPointerType(m->m_type);
        m->m_evalName = (m->m_type == slavePtrType || m->m_type == userPtrType) ? std::string()
                                                                                 : zt::StrPrintf("top.%s.%s", p, mn);
        m->m_evalMinName = pointer ? std::string() : zt::StrPrintf("top.%s.%s.min", p, mn);
        m->m_evalMaxName = pointer ? std::string() : zt::StrPrintf("top.%s.%s.max", p, mn);
        m->m_evalSizeName = IsArrayType(m->m_type) ? zt::StrPrintf("top.%s.%s.size", p, mn) : std::string();
        m->m_evaluator = evaluator;
        // These members still receive the evaluator but are not added, since _mAddToEvaluator
        // would answer kWrongType and make the whole registration look failed.
        if (m->m_type == slavePtrType || m->m_type == userPtrType)
            continue;
        int r = m->_mAddToEvaluator(evaluator);
        if (r != 0)
            result = r;
    }
    return result;
}

int CModuleVariable::_mAddToEvaluator(CGExprEvaluator* ev)
{
    bool tunable = m_tunable && !m_isMeta;
    // A null text tells the evaluator that the cell has no expression. The string is taken by
    // reference so that the returned pointer refers to the member's own text and not to a
    // temporary copy.
    auto expr = [](bool flag, const std::string& text) { return flag ? text.c_str() : nullptr; };
    auto add = [&](const std::string& name, const char* text, bool t, int type) {
        return EvaluatorAddVariable(ev, name.c_str(), this, text, t, type);
    };
    if (IsIntScalarType(m_type) || IsFloatScalarType(m_type) || IsArrayType(m_type)) {
        bool integer = IsIntScalarType(m_type) || IsIntArrayType(m_type);
        int rMin = add(m_evalMinName, integer ? expr(m_intMinIsExpression, m_intMinExpression)
                                              : expr(m_floatMinIsExpression, m_floatMinExpression),
                       tunable, m_type);
        int rMax = add(m_evalMaxName, integer ? expr(m_intMaxIsExpression, m_intMaxExpression)
                                              : expr(m_floatMaxIsExpression, m_floatMaxExpression),
                       tunable, m_type);
        int rVal = add(m_evalName, integer ? expr(m_intDefaultIsExpression, m_intDefaultExpression)
                                           : expr(m_floatDefaultIsExpression, m_floatDefaultExpression),
                       tunable, m_type);
        // All three cells have been added by now; only the reported code is chosen here. The
        // value's error wins over the maximum's, and that over the minimum's. A later size or
        // alignment error replaces it.
        int result = rVal ? rVal : rMax ? rMax : rMin;
        if (!IsArrayType(m_type))
            return result;
        int rSize = add(m_evalSizeName, expr(m_arraySizeIsExpression, m_arraySizeExpression), tunable,
                        integer ? m_type : 0);
        if (rSize)
            result = rSize;
        if (!m_evalAlignmentName.empty()) {
            int rAl = add(m_evalAlignmentName, expr(m_alignmentIsExpression, m_alignmentExpression), false, 0);
            if (rAl)
                result = rAl;
        }
        return result;
    }
    if (m_type == ptrType)
        return EvaluatorAddPointerVariable(ev, m_evalName.c_str(), this);
    if (m_type == slavePtrType || m_type == userPtrType)
        return kWrongType;
    // Types outside the groups above register nothing, and that is not an error.
    return 0;
}

// Reads the variable's current state into out and returns 0, or returns a negative code and leaves
// out untouched. The index matters only for the value of an array.
int CModuleVariable::mGetExpressionValue(const char* name, MxeValue* out, int index)
{
    switch (GetExpressionNameKind(name)) {
    case kExprValue:
        if (IsIntScalarType(m_type)) {
            SetInt(out, m_intValue);
        } else if (IsFloatScalarType(m_type)) {
            SetReal(out, m_floatValue);
        } else if (IsArrayType(m_type)) {
            bool integer = IsIntArrayType(m_type);
            // Index -1 asks for the whole array. The result carries this variable as a handle, not
            // a copy of the elements, so the variable must outlive it; mExpressionArrayView turns
            // such a handle into data.
            if (index == -1) {
                out->type = integer ? MXE_INT_ARRAY : MXE_REAL_ARRAY;
                out->v.handle = this;
                return 0;
            }
            int have = static_cast<int>(integer ? m_intArray.size() : m_floatArray.size());
            // The declared size and the number of elements held can differ, so both limit the
            // index. With size 8 and 5 elements held, index 5 is refused.
            if (index < 0 || index >= m_arraySize || index >= have)
                return kOutOfBounds;
            if (integer)
                SetInt(out, m_intArray[static_cast<size_t>(index)]);
            else
                SetReal(out, m_floatArray[static_cast<size_t>(index)]);
        } else {
            return kWrongType;
        }
        return 0;
    case kExprMin:
    case kExprMax: {
        bool isMin = GetExpressionNameKind(name) == kExprMin;
        // An array has one range shared by its elements, so the index plays no part here.
        if (IntBounded(m_type))
            SetInt(out, isMin ? m_intMin : m_intMax);
        else if (RealBounded(m_type))
            SetReal(out, isMin ? m_floatMin : m_floatMax);
        else
            return kWrongType;
        return 0;
    }
    case kExprSize:
        if (!IsArrayType(m_type))
            return kWrongType;
        SetInt(out, m_arraySize);
        return 0;
    case kExprAlignment:
        if (!IsArrayType(m_type))
            return kWrongType;
        SetInt(out, m_alignment);
        return 0;
    }
    return kWrongType;
}

// Hands out addresses where mGetExpressionValue hands out values, so a reader sees later changes
// without another lookup. The addresses hold only while this variable exists and stays in place.
int CModuleVariable::mBindExpressionValue(const char* name, CGValueRef* out)
{
    auto at = [out](int kind, const void* address) {
        *out = CGValueRef{kind, address};
        return 0;
    };
    switch (GetExpressionNameKind(name)) {
    case kExprValue:
        if (IsIntScalarType(m_type))
            return at(CG_VALUE_INT32, &m_intValue);
        if (IsFloatScalarType(m_type))
            return at(CG_VALUE_DOUBLE, &m_floatValue);
        // For an array the address is that of the variable, not of its element storage, so the
        // binding survives a resize that moves the elements.
        if (IsArrayType(m_type))
            return at(IsIntArrayType(m_type) ? CG_VALUE_INT_ARRAY : CG_VALUE_REAL_ARRAY, this);
        return kWrongType;
    case kExprMin:
    case kExprMax: {
        bool isMin = GetExpressionNameKind(name) == kExprMin;
        if (IntBounded(m_type))
            return at(CG_VALUE_INT32, isMin ? &m_intMin : &m_intMax);
        if (RealBounded(m_type))
            return at(CG_VALUE_DOUBLE, isMin ? &m_floatMin : &m_floatMax);
        return kWrongType;
    }
    case kExprSize: return IsArrayType(m_type) ? at(CG_VALUE_INT32, &m_arraySize) : kWrongType;
    case kExprAlignment: return IsArrayType(m_type) ? at(CG_VALUE_INT32, &m_alignment) : kWrongType;
    }
    return kWrongType;
}

// The handle must be a CModuleVariable pointer, as the lookup and binding calls supply, because
// the cast cannot check it. The data pointer goes stale once the array is resized or reallocated.
int CModuleVariable::mExpressionArrayView(void* handle, MxeArrayView* out)
{
    auto* v = static_cast<CModuleVariable*>(handle);
    if (v == nullptr || !IsArrayType(v->m_type))
        return kWrongType;
    bool integer = IsIntArrayType(v->m_type);
    // Exactly the elements an element lookup accepts: below the size and below what is held.
    size_t have = integer ? v->m_intArray.size() : v->m_floatArray.size();
    // A negative size is caught before the cast, which would turn it into a huge count. Size 8
    // with 5 elements held gives 5; size -1 gives 0.
    size_t count = v->m_arraySize <= 0 ? 0 : std::min(have, static_cast<size_t>(v->m_arraySize));
    out->type = integer ? MXE_INT : MXE_REAL;
    out->count = static_cast<int>(count);
    out->data = integer ? static_cast<const void*>(v->m_intArray.data()) : v->m_floatArray.data();
    return 0;
}

// Stores an expression result in the cell the name selects. The result is first converted to the
// cell's number kind, then checked, then stored. A return of 0 does not prove that anything
// changed: an empty result and a refused number also return 0.
int CModuleVariable::mSetExpressionValue(const char* name, const MxeValue& value, int index)
{
    ExpressionNameKind kind = GetExpressionNameKind(name);
    bool integer = IntBounded(m_type);
    bool real = RealBounded(m_type);
    int iv = 0;
    double rv = 0;
    int got = 0;
    // Size and alignment are whole numbers even on an array of reals, so they take the integer
    // conversion whatever the element type.
    if (integer || (kind == kExprSize || kind == kExprAlignment))
        got = CellToInt(value, &iv);
    else if (real)
        got = CellToReal(value, &rv);
    else
        return kWrongType;
    if (got < 0)
        return got;
    if (got == 0)
        return 0;

    // A result that is no number (or infinite) is never truncated to 0 or to a bound: the value's rule
    // refuses it below, and any other cell keeps what it has.
    const bool nonFinite = value.type == MXE_REAL && !std::isfinite(value.v.r);
    if (kind != kExprValue) {
        // Tested before the refusal, so that a scalar given a size reports a wrong type and does
        // not warn about a cell it lacks.
        if ((kind == kExprSize || kind == kExprAlignment) && !IsArrayType(m_type))
            return kWrongType;
        if (nonFinite) {
            _mRefuseCell(kind, value.v.r);
            return 0;
        }
        // A finite result clears this cell's mark, so a later bad result is told again.
        m_cellRefusalsTold &= ~(1u << kind);
    }

    switch (kind) {
    case kExprValue: {
        // The result goes by the rule of a value the user gives: held to the range, and refused (the
        // value kept) when the type cannot hold it.
        const bool arrayOfInts = IsIntArrayType(m_type), arrayOfReals = IsFloatArrayType(m_type);
        if (!IsIntScalarType(m_type) && !IsFloatScalarType(m_type) && !arrayOfInts && !arrayOfReals)
            return kWrongType;
        // The index is checked before anything is stored, so a bad one leaves the array as it was.
        // Scalars ignore the index.
        if (index != -1 && (arrayOfInts || arrayOfReals) &&
            (index < 0 || index >= m_arraySize ||
             index >= static_cast<int>(arrayOfInts ? m_intArray.size() : m_floatArray.size())))
            return kOutOfBounds;
        // One that is no number reaches the rule as it is, for an integer too.
        const double computed = nonFinite ? value.v.r : integer ? static_cast<double>(iv) : rv;
        double taken = 0;
        // A refused result has already been told to the user. Returning 0 keeps the evaluator from
        // treating it as an expression error as well.
        if (!_mTakeComputed(computed, &taken))
            return 0;
        // Both forms are taken again from the accepted number, because the rule may have changed
        // it: with a maximum of 10, a result of 12 held to the range must be stored as 10.
        iv = TruncateToInt(taken);
        rv = taken;
        if (IsIntScalarType(m_type)) {
            _mSetIntValue(iv, false);
        } else if (IsFloatScalarType(m_type)) {
            _mSetFloatValue(rv, false);
        } else if (arrayOfInts) {
            // A store to the whole array also becomes the default, which fills the elements added
            // when the array later grows. A store to one element leaves the default alone.
            if (index == -1) {
                m_intDefault = iv;
                for (int i = 0; i < m_arraySize; ++i)
                    _mSetIntArrayElement(iv, i, false);
            } else {
                _mSetIntArrayElement(iv, index, false);
            }
        } else if (index == -1) {
            m_floatDefault = rv;
            for (int i = 0; i < m_arraySize; ++i)
                _mSetFloatArrayElement(rv, i, false);
        } else {
            _mSetFloatArrayElement(rv, index, false);
        }
        return 0;
    }
    case kExprMin:
    case kExprMax: {
        bool isMin = kind == kExprMin;
        if (integer)
            (isMin ? m_intMin : m_intMax) = iv;
        else
            (isMin ? m_floatMin : m_floatMax) = rv;
        // A value with its own expression is not moved by a new bound; its range is applied when
        // that expression's result is stored.
        bool computed = integer ? m_intDefaultIsExpression : m_floatDefaultIsExpression;
        // A bound the type cannot hold is no value to give the variable.
        const bool holds = integer || ZtTypeHolds(m_type, rv);
        if (!holds && !computed)
            _mTellOutOfReach(rv, false, 0);
        if (!computed && holds) {
            // Keep the value inside the new bound; tunable values follow on the DSP.
            auto outside = [isMin](double v, double bound) { return isMin ? v < bound : v > bound; };
            if (IsIntArrayType(m_type)) {
                for (int i = 0; i < m_arraySize && i < static_cast<int>(m_intArray.size()); ++i)
                    if (outside(m_intArray[static_cast<size_t>(i)], iv))
                        _mSetIntArrayElement(iv, i, false);
            } else if (IsFloatArrayType(m_type)) {
                for (int i = 0; i < m_arraySize && i < static_cast<int>(m_floatArray.size()); ++i)
                    if (outside(m_floatArray[static_cast<size_t>(i)], rv))
                        _mSetFloatArrayElement(rv, i, false);
            } else if (IsIntScalarType(m_type)) {
                if (outside(m_intValue, iv))
                    _mSetIntValue(iv, false);
            } else if (IsFloatScalarType(m_type)) {
                if (outside(m_floatValue, rv))
                    _mSetFloatValue(rv, false);
            }
        }
        if (m_evaluator)
            EvaluatorSetChanged(m_evaluator);
        if (g_pModuleVariableEnv) {
            // Sent after the new bound is stored and the values are pulled inside it, so the
            // listener is given the range now in force, with both ends even if one changed.
            double lo = integer ? m_intMin : m_floatMin;
            double hi = integer ? m_intMax : m_floatMax;
            g_pModuleVariableEnv->VariableRangeDidChange(m_evaluator, this, lo, hi);
        }
        return 0;
    }
    case kExprSize: {
        if (!IsArrayType(m_type))
            return kWrongType;
        // A result of -1 is accepted but leaves the size and the elements as they are.
        if (iv == -1)
            return 0;
        // This must come before the casts to size_t below, where a negative size would become an
        // enormous one.
        if (iv < -1 || iv > kMaxArrayElements)
            return kOutOfBounds;   // no array has a negative or an unbounded size
        if (iv != m_arraySize && m_evaluator)
            EvaluatorSetChanged(m_evaluator);
        if (IsIntArrayType(m_type)) {
            // Resizing to the old size first drops elements held beyond it, which would otherwise
            // survive into the grown array. With size 4, 6 held and a new size of 8, the array is
            // cut to 4 and then gains four defaults. A negative old size counts as 0, so each
            // element starts from the default.
            m_intArray.resize(static_cast<size_t>(std::max(m_arraySize, 0)));
            m_intArray.resize(static_cast<size_t>(iv), m_intDefault);
        } else {
            // The same two steps for reals. If fewer elements are held than the old size, the
            // first step fills the gap with zeros, and only positions past the old size get the
            // default.
            m_floatArray.resize(static_cast<size_t>(std::max(m_arraySize, 0)));
            m_floatArray.resize(static_cast<size_t>(iv), m_floatDefault);
        }
        m_arraySize = iv;
        return 0;
    }
    case kExprAlignment:
        if (!IsArrayType(m_type))
            return kWrongType;
        m_alignment = iv;
        return 0;
    }
    return kWrongType;
}

// Returns whether the result may be stored, with the number to store in *out. It warns on a
// refusal and also when the rule changed the number. *out is read only if the result was held, as
// it need not be meaningful otherwise.
bool CModuleVariable::_mTakeComputed(double result, double* out)
{
    const bool held = ZtTakeValue(*this, result, ZtValueRoad::kComputed, out);
    if (!held || *out != result)
        _mTellOutOfReach(result, held, held ? *out : 0);
    return held;
}

void CModuleVariable::_mTellOutOfReach(double result, bool held, double used)
{
    // One warning per variable while the flag is set, since an expression may be evaluated many
    // times. Without an output window the flag stays clear, so the warning is not used up unseen.
    if (m_outOfReachTold || !g_pOutputWnd)
        return;
    m_outOfReachTold = true;
    const std::string who = ToldName(*this);
    const bool integer = IntBounded(m_type);
    const double min = integer ? m_intMin : m_floatMin, max = integer ? m_intMax : m_floatMax;
    // Three wordings: a held result names the range and the number used, a finite refused one is
    // beyond a float, and an infinite or NaN one gets the line shared with the other cells. The
    // argument used matters only in the first.
    g_pOutputWnd->AddMessage(
        held ? zt::StrPrintf("%s: the value %g its expression gives lies outside the variable's range (%g to %g); "
                             "%g is used.",
                             who.c_str(), result, min, max, used)
        : std::isfinite(result)
             ? zt::StrPrintf("%s: the value %g its expression gives is beyond a float's range; the variable keeps "
                             "its value.",
                             who.c_str(), result)
             : RefusedLine(who, kExprValue, result),
        CRWStatusWnd::kWarning);
}

// Each kind of cell has its own bit, so a refused minimum does not silence a warning about the
// size. The bit is cleared when mSetExpressionValue next gets a finite result for that cell.
void CModuleVariable::_mRefuseCell(ExpressionNameKind kind, double result)
{
    const unsigned bit = 1u << kind;
    if ((m_cellRefusalsTold & bit) != 0 || !g_pOutputWnd)
        return;
    m_cellRefusalsTold |= bit;
    g_pOutputWnd->AddMessage(RefusedLine(ToldName(*this), kind, result), CRWStatusWnd::kWarning);
}

// Re-evaluates the expressions that use the given name. A failure is reported each time, but the
// global automation error is set only if none is pending, so the first error is the one kept.
int CModuleVariable::_mEvaluateDependents(const std::string& name)
{
    if (!m_evaluator)
        return 0;
    int r = EvaluatorUpdateDependents(m_evaluator, name);
    if (r != 0) {
        if (g_hrAutomationError == S_OK)
            g_hrAutomationError = ZT_E_RUNTIME_EXPR;
        EvaluatorReportError(m_evaluator, "Run-time XML expression error. ", r);
    }
    return r;
}

// The bound is stored before its dependents are evaluated, so their expressions read the new
// number. The flag from _mBeginMessage must go back to _mEndMessage, which closes the bracket
// around the whole update. The variable's own value is not pulled inside the new bound here.
void CModuleVariable::mSetIntMin(int v)
{
    bool atomic = _mBeginMessage();
    m_intMin = v;
    if (m_evaluator)
        _mEvaluateDependents(m_evalMinName);
    _mEndMessage(atomic);
}

void CModuleVariable::mSetFloatMin(double v)
{
    bool atomic = _mBeginMessage();
    m_floatMin = v;
    // Integer and real minimums share one cell name, so dependents are found the same way for
    // either type.
    if (m_evaluator)
        _mEvaluateDependents(m_evalMinName);
    _mEndMessage(atomic);
}

// Follows mSetIntMin, but wakes the expressions that refer to the ".max" name; those using only
// the minimum are not asked for.
void CModuleVariable::mSetIntMax(int v)
{
    bool atomic = _mBeginMessage();
    m_intMax = v;
    if (m_evaluator)
        _mEvaluateDependents(m_evalMaxName);
    _mEndMessage(atomic);
}

// An evaluation error does not undo the new maximum: the code is ignored here, after
// _mEvaluateDependents has reported it, and the message is still ended.
void CModuleVariable::mSetFloatMax(double v)
{
    bool atomic = _mBeginMessage();
    m_floatMax = v;
    if (m_evaluator)
        _mEvaluateDependents(m_evalMaxName);
    _mEndMessage(atomic);
}
