// The layout file record of a module variable.
#include "ztapp/model/variables/modulevariable.h"

using zt::archive::ArchiveError;
using zt::archive::CArchive;

// Reads and writes one variable as a flat record of fields, with mSerializeRecord handling both
// directions, so the order of its writes and its reads must stay in step. Members go through the
// archive as objects of their own, while a pointee is written in place by recursion, behind a
// flag. A read then clears the run-time state and checks the array size against the stored
// elements. Who set each value travels apart from the records, as a string of marks that
// ZtSetMarks gathers and ZtApplySetMarks puts back by walking the variables in the same order.
ZT_IMPLEMENT_SERIAL(CModuleVariable, zt::archive::CObject, 0 | zt::archive::VERSIONABLE_SCHEMA)

namespace {

// Nesting of records being read or written: members are objects, pointees inline, and a broken or
// hostile file must not recurse without end.
int g_recordDepth = 0;

// Being a scope object, it takes the level back on each early return of mSerializeRecord too, so a
// failed record does not leave the count raised for the next one.
struct DepthGuard {
    DepthGuard() { ++g_recordDepth; }
    ~DepthGuard() { --g_recordDepth; }
};

// Narrow records hold reals as 4-byte floats, which are widened here; reading 8 bytes from them
// would shift all fields that follow.
void ReadReal(CArchive& ar, double& v, bool narrow)
{
    if (narrow) {
        float f = 0;
        ar >> f;
        v = f;
    } else {
        ar >> v;
    }
}

template <typename T>
void PadElements(std::vector<T>& array, int size, T fill)
{
    // Grows but does not cut: 3 stored elements with size 5 gain two fills, while 5 stored with
    // size 3 keep all 5. A negative size must be refused before the call.
    if (static_cast<int>(array.size()) < size)
        array.resize(static_cast<size_t>(size), fill);
}

// Each variable in the order its record is written: itself, its members, its pointee.
template <class F>
void InRecordOrder(const CModuleVariableList& variables, F& visit)
{
    for (CModuleVariable* v : variables) {
        // A variable p with members a and b and pointee q, followed by r, is visited as p, a, b,
        // q, r. A null entry in the list is passed over without a visit and so takes no mark.
        for (; v; v = v->m_pointee) {
            visit(*v);
            InRecordOrder(v->m_members, visit);
        }
    }
}

}  // namespace

// Pointee depth starts at 0 again for each record entered here, so nesting through members is held
// back by g_recordDepth alone.
void CModuleVariable::Serialize(CArchive& ar) { mSerializeRecord(ar, 0); }

std::string ZtSetMarks(const CModuleVariableList& variables)
{
    std::string marks;
    auto mark = [&marks](const CModuleVariable& v) { marks += v.m_setByProgram ? '1' : '0'; };
    InRecordOrder(variables, mark);
    // Trailing zeros carry nothing, since a missing mark reads as unset: 1,0,1,0,0 becomes "101".
    // With no mark set, the search gives npos, npos + 1 wraps to 0 and the whole string goes.
    marks.erase(marks.find_last_not_of('0') + 1);
    return marks;
}

// Marks are matched by position alone, so the variables must have the same members and pointees as
// when the marks were gathered. It only sets: variables marked '0' or past the end of the string
// keep what they have.
void ZtApplySetMarks(const CModuleVariableList& variables, const std::string& marks)
{
    std::size_t k = 0;
    auto apply = [&](CModuleVariable& v) {
        if (k < marks.size() && marks[k] == '1')
            v.m_setByProgram = true;
        // Counts unmarked variables as well, otherwise the later marks would land on the wrong
        // ones.
        ++k;
    };
    InRecordOrder(variables, apply);
}

void CModuleVariable::mSerializeRecord(CArchive& ar, int depth)
{
    DepthGuard guard;
    // The first limit bounds a chain of pointees, the second the mix of members and pointees,
    // because depth restarts at each member. Nothing of the record is read or written past this
    // point.
    if (depth > kMaxPointeeDepth || g_recordDepth > 4 * kMaxPointeeDepth) {
        ar.SetFailed(ArchiveError::tooDeep, "module variable records nested too deeply");
        return;
    }
    if (ar.IsStoring()) {
        // The version comes first because the read decides by it how wide the reals are and which
        // of the last fields exist.
        ar << static_cast<std::int32_t>(kRecordVersion) << static_cast<std::int32_t>(m_type);
        ar << m_name << m_description << m_usage << m_designSettable << m_tunable;
        ar << m_ctrlType << m_className << m_instanceName << m_symbolExpression << m_isMeta;
        ar << static_cast<std::int32_t>(m_intValue);
        ar << static_cast<std::int32_t>(m_intMin) << m_intMinIsExpression << m_intMinExpression;
        ar << static_cast<std::int32_t>(m_intMax) << m_intMaxIsExpression << m_intMaxExpression;
        ar << static_cast<std::int32_t>(m_intDefault) << m_intDefaultIsExpression << m_intDefaultExpression;
        ar << m_floatValue;
        ar << m_floatMin << m_floatMinIsExpression << m_floatMinExpression;
        ar << m_floatMax << m_floatMaxIsExpression << m_floatMaxExpression;
        ar << m_floatDefault << m_floatDefaultIsExpression << m_floatDefaultExpression;
        ar << m_minModify << m_maxModify;
        ar << static_cast<std::int32_t>(m_arraySize) << m_arraySizeIsExpression << m_arraySizeExpression;
        ar << m_ptrType << m_memorySpace << m_priority << m_alloc << m_isStructPointer;
        ar << m_evalName << m_evalMinName << m_evalMaxName << m_evalSizeName;
        ar.WriteCount(static_cast<std::uint32_t>(m_intArray.size()));
        for (int v : m_intArray)
            ar << static_cast<std::int32_t>(v);
        ar.WriteCount(static_cast<std::uint32_t>(m_floatArray.size()));
        for (double v : m_floatArray)
            ar << v;
        ar.WriteCount(static_cast<std::uint32_t>(m_members.size()));
        for (const CModuleVariable* m : m_members)
            ar.WriteObject(m);
        ar << (m_pointee != nullptr);
        if (m_pointee)
            m_pointee->mSerializeRecord(ar, depth + 1);
        // These fields came with later versions and so stand after the pointee, where older
        // records simply end. A further field belongs after them, with a higher kRecordVersion and
        // a version test in the read.
        ar << m_alignmentIsExpression << static_cast<std::int32_t>(m_alignment) << m_alignmentExpression
           << m_evalAlignmentName;
        ar << m_customDefault;
        ar << m_structTypeName;
        return;
    }

    // Integers pass through i32 so that their width in the file is 32 bits whatever the width of
    // the field.
    std::int32_t version = 0, i32 = 0;
    ar >> version >> i32;
    m_type = i32;
    bool narrow = version <= 200;
    ar >> m_name >> m_description >> m_usage >> m_designSettable >> m_tunable;
    ar >> m_ctrlType >> m_className >> m_instanceName >> m_symbolExpression >> m_isMeta;
    ar >> i32;
    m_intValue = i32;
    ar >> i32 >> m_intMinIsExpression >> m_intMinExpression;
    m_intMin = i32;
    ar >> i32 >> m_intMaxIsExpression >> m_intMaxExpression;
    m_intMax = i32;
    ar >> i32 >> m_intDefaultIsExpression >> m_intDefaultExpression;
    m_intDefault = i32;
    ReadReal(ar, m_floatValue, narrow);
    ReadReal(ar, m_floatMin, narrow);
    ar >> m_floatMinIsExpression >> m_floatMinExpression;
    ReadReal(ar, m_floatMax, narrow);
    ar >> m_floatMaxIsExpression >> m_floatMaxExpression;
    ReadReal(ar, m_floatDefault, narrow);
    ar >> m_floatDefaultIsExpression >> m_floatDefaultExpression;
    ar >> m_minModify >> m_maxModify;
    ar >> i32 >> m_arraySizeIsExpression >> m_arraySizeExpression;
    m_arraySize = i32;
    ar >> m_ptrType >> m_memorySpace >> m_priority >> m_alloc >> m_isStructPointer;
    ar >> m_evalName >> m_evalMinName >> m_evalMaxName >> m_evalSizeName;

    std::uint32_t n = ar.ReadCount(4);
    m_intArray.assign(n, 0);
    for (std::uint32_t k = 0; k < n; ++k) {
        ar >> i32;
        m_intArray[k] = i32;
    }
    // The element size given with the count must match what ReadReal takes: 4 bytes in a narrow
    // record, 8 otherwise.
    n = ar.ReadCount(narrow ? 4 : 8);
    m_floatArray.assign(n, 0.0);
    for (std::uint32_t k = 0; k < n; ++k)
        ReadReal(ar, m_floatArray[k], narrow);

    n = ar.ReadCount(1);
    for (std::uint32_t k = 0; k < n && !ar.IsFailed(); ++k) {
        // Each member is owned by this variable alone: a back-reference (a member listed twice, or
        // a variable inside itself) is refused rather than freed twice.
        auto* m = static_cast<CModuleVariable*>(ar.ReadOwnedObject(CModuleVariable::GetThisClass()));
        if (m)
            m_members.push_back(m);
    }
    bool hasPointee = false;
    ar >> hasPointee;
    // After a failure the flag means nothing, so no pointee is made from it.
    if (hasPointee && !ar.IsFailed()) {
        m_pointee = new CModuleVariable(-1);   // owned from here, so a failed read frees it
        m_pointee->mSerializeRecord(ar, depth + 1);
    }
    if (version >= 2500) {
        ar >> m_alignmentIsExpression >> i32 >> m_alignmentExpression >> m_evalAlignmentName;
        m_alignment = i32;
    }
    if (version >= 2501)
        ar >> m_customDefault;
    if (version >= 2502)
        ar >> m_structTypeName;
    // A record says who set its value only in the version that carried the mark; otherwise the marks
    // beside the records do, or, in files older than both, none counts as the user's.
    m_setByProgram = false;
    // The writing branch stores no mark, so kRecordVersion has to stay below
    // kRecordVersionWithSetMark; otherwise this would consume a value belonging to whatever
    // follows the record.
    if (version >= kRecordVersionWithSetMark)
        ar >> m_setByProgram;

    // None of this is in the record: the evaluator, control, change flags and DSP address belong
    // to the running session and start empty.
    m_evaluator = nullptr;
    m_control = nullptr;
    m_modified = false;
    m_modifiedInAtomicGroup = false;
    m_dspAddress = 0;
    mClassifyCtrlType();
    if (ar.IsFailed())
        return;
    if (IsArrayType(m_type)) {
        // Every element that counts must exist; a negative count describes no array at all.
        if (m_arraySize < 0) {
            ar.SetFailed(ArchiveError::badData, "module variable " + m_name + " has a negative array size");
            return;
        }
        size_t stored = IsIntArrayType(m_type) ? m_intArray.size() : m_floatArray.size();
        // Limits what padding may allocate: a short record that claims a huge array fails here
        // instead of growing the vector to that size. The cast is sound because negative sizes
        // were refused above.
        if (static_cast<size_t>(m_arraySize) > stored + kMaxPaddedElements) {
            ar.SetFailed(ArchiveError::badData, "module variable " + m_name + " lacks most of its elements");
            return;
        }
        // Elements the file lacks take the variable's default value, from the integer or the real
        // field to match the vector.
        if (IsIntArrayType(m_type))
            PadElements(m_intArray, m_arraySize, m_intDefault);
        else
            PadElements(m_floatArray, m_arraySize, m_floatDefault);
    }
}
