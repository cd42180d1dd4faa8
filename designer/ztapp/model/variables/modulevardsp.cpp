// Module variable on the DSP: stored and raw writes through the tuning host's message groups, reads
// with the DSP conversions, pushing values into controls, and the variable's DSP address.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/services/outputwnd.h"
#include "ztapp/model/variables/modulevarinternal.h"
#include "platform/services/strutil.h"
#include "platform/services/tuninghost.h"
#include "ztapp/model/variables/modulevariable.h"

namespace {

// Carries values between the stored variable and the target. A stored write opens a message group,
// updates the stored value and its change marks, sends it to the host and then re-evaluates
// dependents, all before the group closes; a raw write goes to the host alone. Reads return a
// ReadOutcome, which two families of public methods turn into a bool in different ways. All of
// them need m_dspAddress, which the lookup methods fill in and where 0 means that there is no
// address. Shared state is the list of writes under way, which tells a write that its variable was
// deleted, and the count of open atomic groups.
std::uint32_t FloatBits(double v)
{
    float f = static_cast<float>(v);
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Without an environment the target counts as word-addressed, so 16-bit arrays are then read one
// element to a word.
bool ByteAddressed()
{
    return g_pModuleVariableEnv && g_pModuleVariableEnv->mIsFixedPointProcessor();
}

bool RecordingChanges()
{
    return g_pModuleVariableEnv && g_pModuleVariableEnv->mIsRecordingChanges();
}

// Divides a signed 16-bit word into the range from -1 up to just below 1: 16384 becomes 0.5 and
// -32768 becomes -1.
constexpr double kFract16Scale = 32768.0;
// The same scale for 32 bits, 2^31. A double holds such quotients exactly.
constexpr double kFract32Scale = 2147483648.0;

// 16-bit elements of n values from the words of a bulk read. On the byte-addressed family two
// elements share a word (the lower address in the low half); elsewhere each has a word of its own.
std::int16_t Half(const std::vector<std::int32_t>& words, int i, bool packed)
{
    std::uint32_t w = static_cast<std::uint32_t>(words[static_cast<size_t>(packed ? i / 2 : i)]);
    // An odd element sits in the upper half. In the word 0x00020001 element 0 is 1 and element 1
    // is 2.
    if (packed && (i % 2) == 1)
        w >>= 16;
    // The cast to a signed 16-bit type restores the sign, so 0xFFFF reads as -1.
    return static_cast<std::int16_t>(w & 0xFFFFu);
}

// Reads count 16-bit elements; false when the host could not read.
bool ReadHalves(std::uint32_t addr, int count, std::vector<std::int16_t>& out, int* status, bool atomic)
{
    bool packed = ByteAddressed();
    // Rounds up so that an odd last element is covered: five packed elements need three words.
    int words = packed ? (count + 1) / 2 : count;
    std::vector<std::int32_t> raw(static_cast<size_t>(words));
    // out is resized only after a successful read, so a failure leaves it as it was.
    if (!g_pTuningHost->mReadArray(addr, words, raw.data(), status, atomic))
        return false;
    out.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        out[static_cast<size_t>(i)] = Half(raw, i, packed);
    return true;
}

// The stored writes under way, innermost first. A write that fails opens a box whose event loop may
// delete the variable (its panel or its module closed meanwhile); the write then touches it no more.
struct WriteInFlight {
    // Serves as a key for comparison and is not dereferenced through this entry, since the
    // variable may be gone already.
    const CModuleVariable* variable;
    // Writes nest when evaluating dependents or a message box starts another one; this leads to
    // the enclosing write.
    WriteInFlight* outer;
    // Set by EndWritesInFlight and tested by the write after its host call.
    bool gone;
};
// Points to entries on the stack of the running writes. It is a plain global without a lock, so
// stored writes must stay on one thread.
WriteInFlight* g_writesInFlight = nullptr;

// Closes a message group; touches no variable, so it also closes the group of one a write let go.
void EndMessage(bool atomic)
{
    // The count can fall below zero because mClearModified may reset it to 0 while a group is
    // open, so it is brought back to 0.
    if (atomic && --g_nAtomicVariableGroups < 0)
        g_nAtomicVariableGroups = 0;
    if (g_pTuningHost)
        g_pTuningHost->mEndMessage();
}

// Registers a write for the duration of a block. The list holds the address of m_entry, so a copy
// would leave it pointing at the wrong object; copying is therefore disabled.
class WriteScope {
public:
    explicit WriteScope(const CModuleVariable* v) : m_entry{v, g_writesInFlight, false}
    {
        g_writesInFlight = &m_entry;
    }
    // Scopes end in reverse order of their start, also on an early return, so restoring the outer
    // entry is enough to unlink this one.
    ~WriteScope() { g_writesInFlight = m_entry.outer; }
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;
    bool mGone() const { return m_entry.gone; }

private:
    WriteInFlight m_entry;
};

}  // namespace

// Has to run before the variable's memory goes away, while its writes can still learn of it. It
// walks the whole list, because the same variable may occur in several nested writes.
void EndWritesInFlight(const CModuleVariable* v)
{
    for (WriteInFlight* w = g_writesInFlight; w; w = w->outer)
        if (w->variable == v)
            w->gone = true;
}

// ---- message groups ------------------------------------------------------------------------

bool CModuleVariable::_mBeginMessage()
{
    // The evaluator is asked once, and the answer is returned to be handed back at the end. Begin
    // and end then agree even if the variable no longer exists by that time.
    bool atomic = m_evaluator && EvaluatorNeedsAtomicUpdate(m_evaluator, m_evalName);
    // Raised before any value is stored, because the setters read this count to decide whether a
    // change belongs to an atomic group.
    if (atomic)
        ++g_nAtomicVariableGroups;
    if (g_pTuningHost)
        g_pTuningHost->mBeginMessage(atomic);
    return atomic;
}

void CModuleVariable::_mEndMessage(bool atomic)
{
    EndMessage(atomic);
}

// ---- stored writes -----------------------------------------------------------------------

bool CModuleVariable::mSetIntValue(int value, bool force)
{
    // The group spans the write and the re-evaluation of dependents, so what they send falls into
    // the same group.
    bool atomic = _mBeginMessage();
    bool ok = _mSetIntValue(value, force);
    // Calls the free function instead of the member: the write may have ended with this variable
    // deleted, and only the local flag is still usable.
    EndMessage(atomic);
    return ok;
}

bool CModuleVariable::mSetFloatValue(double value, bool force)
{
    bool atomic = _mBeginMessage();
    bool ok = _mSetFloatValue(value, force);
    EndMessage(atomic);
    return ok;
}

bool CModuleVariable::mSetIntArrayElement(int value, int index, bool force)
{
    bool atomic = _mBeginMessage();
    bool ok = _mSetIntArrayElement(value, index, force);
    EndMessage(atomic);
    return ok;
}

bool CModuleVariable::mSetFloatArrayElement(double value, int index, bool force)
{
    bool atomic = _mBeginMessage();
    bool ok = _mSetFloatArrayElement(value, index, force);
    EndMessage(atomic);
    return ok;
}

// Stores, sends, then updates dependents. With force set, neither the change mark nor the test for
// an equal value applies, so the value is sent even if it is the same. Returns false if the
// variable was deleted during the host call.
bool CModuleVariable::_mSetIntValue(int value, bool force)
{
    if (!force) {
        // The comparison needs the old value, so marking comes before the store. Only tunable
        // variables that exist on the target are marked.
        if (RecordingChanges() && m_tunable && !m_isMeta && value != m_intValue) {
            m_modified = true;
            m_modifiedInAtomicGroup = g_nAtomicVariableGroups > 0;
        }
        // An unchanged value is not sent again unless the variable asks for it with m_alwaysWrite;
        // its dependents are then left alone too.
        if (value == m_intValue && !m_alwaysWrite)
            return true;
    }
    // The stored value is updated even without an address or a host, so the model stays usable
    // while no target is connected.
    m_intValue = value;
    m_setByProgram = true;
    // Must be in place before the host call, since a failing write can lead to the deletion of
    // this object.
    WriteScope scope(this);
    if (m_tunable && !m_isMeta && m_dspAddress != 0 && g_pTuningHost) {
        auto addr = static_cast<std::uint32_t>(m_dspAddress);
        if (m_type == intType)
            g_pTuningHost->mWriteInt(addr, value);
        else if (m_type == int16Type)
            g_pTuningHost->mWriteShort(addr, static_cast<std::uint16_t>(value & 0xFFFF));
    }
    // Has to come before any further use of a member, as the object may no longer exist.
    if (scope.mGone())
        return false;
    // A variable whose own default is an expression does not trigger dependents here.
    if (!m_intDefaultIsExpression && m_evaluator)
        _mEvaluateDependents(m_evalName);
    return true;
}

// Follows the same steps as the integer setter, with the value converted to the form the target
// expects. The stored value remains the unconverted double.
bool CModuleVariable::_mSetFloatValue(double value, bool force)
{
    if (!force) {
        if (RecordingChanges() && m_tunable && !m_isMeta && value != m_floatValue) {
            m_modified = true;
            m_modifiedInAtomicGroup = g_nAtomicVariableGroups > 0;
        }
        if (value == m_floatValue && !m_alwaysWrite)
            return true;
    }
    m_floatValue = value;
    m_setByProgram = true;
    WriteScope scope(this);
    if (m_tunable && !m_isMeta && m_dspAddress != 0) {
        auto addr = static_cast<std::uint32_t>(m_dspAddress);
        switch (m_type) {
        case floatType:
            if (g_pTuningHost)
                g_pTuningHost->mWriteFloat(addr, FloatBits(value));
            break;
        case fract16Type: {
            // The conversion runs before the host is tested, so it also takes place when no host
            // is connected.
            int f = VariableToFract16(value, m_name);
            if (g_pTuningHost)
                g_pTuningHost->mWriteShort(addr, static_cast<std::uint16_t>(f & 0xFFFF));
            break;
        }
        case fract32Type: {
            int f = VariableToFract32(value, m_name);
            if (g_pTuningHost)
                g_pTuningHost->mWriteInt(addr, f);
            break;
        }
        // Other types have no form to send. The value has been stored by now, but the result is
        // false and dependents are not evaluated.
        default:
            return false;
        }
    }
    if (scope.mGone())
        return false;
    if (!m_floatDefaultIsExpression && m_evaluator)
        _mEvaluateDependents(m_evalName);
    return true;
}

bool CModuleVariable::_mSetIntArrayElement(int value, int index, bool force)
{
    // The bound is the number of stored elements, not m_arraySize.
    if (index < 0 || index >= static_cast<int>(m_intArray.size()))
        return false;
    // Refers into this object's vector, so it must not be used after the host call, when the
    // variable may be gone.
    int& slot = m_intArray[static_cast<size_t>(index)];
    if (!force) {
        // Equal elements return here, so the recording test below needs no comparison of its own.
        if (value == slot)
            return true;
        if (RecordingChanges() && m_tunable && !m_isMeta) {
            m_modified = true;
            m_modifiedInAtomicGroup = g_nAtomicVariableGroups > 0;
        }
    }
    slot = value;
    m_setByProgram = true;
    WriteScope scope(this);
    if (m_tunable && !m_isMeta && m_dspAddress != 0) {
        auto addr = static_cast<std::uint32_t>(m_dspAddress);
        if (m_type == intArrayType) {
            // The host receives the base address and the index separately; the address of the
            // element is not computed here.
            if (g_pTuningHost)
                g_pTuningHost->mWriteIntElement(addr, value, index);
        } else if (m_type == int16ArrayType) {
            if (g_pTuningHost)
                g_pTuningHost->mWriteShortElement(addr, static_cast<std::uint16_t>(value & 0xFFFF), index);
        } else {
            return false;
        }
    }
    if (scope.mGone())
        return false;
    if (!m_intDefaultIsExpression && m_evaluator)
        _mEvaluateDependents(m_evalName);
    return true;
}

// The index is checked before the reference is taken. From there on it works as the scalar float
// setter does, with the change mark applying to the whole array rather than to one element.
bool CModuleVariable::_mSetFloatArrayElement(double value, int index, bool force)
{
    if (index < 0 || index >= static_cast<int>(m_floatArray.size()))
        return false;
    double& slot = m_floatArray[static_cast<size_t>(index)];
    if (!force) {
        if (RecordingChanges() && m_tunable && !m_isMeta && value != slot) {
            m_modified = true;
            m_modifiedInAtomicGroup = g_nAtomicVariableGroups > 0;
        }
        if (value == slot && !m_alwaysWrite)
            return true;
    }
    // Last use of the reference; everything after the host call depends on mGone.
    slot = value;
    m_setByProgram = true;
    WriteScope scope(this);
    if (m_tunable && !m_isMeta && m_dspAddress != 0) {
        auto addr = static_cast<std::uint32_t>(m_dspAddress);
        switch (m_type) {
        case floatArrayType:
            if (g_pTuningHost)
                g_pTuningHost->mWriteFloatElement(addr, FloatBits(value), index);
            break;
        case fract16ArrayType: {
            int f = VariableToFract16(value, m_name);
            if (g_pTuningHost)
                g_pTuningHost->mWriteShortElement(addr, static_cast<std::uint16_t>(f & 0xFFFF), index);
            break;
        }
        case fract32ArrayType: {
            int f = VariableToFract32(value, m_name);
            if (g_pTuningHost)
                g_pTuningHost->mWriteIntElement(addr, f, index);
            break;
        }
        default:
            return false;
        }
    }
    if (scope.mGone())
        return false;
    // One changed element re-evaluates the dependents of the whole array, since they are found by
    // the variable's name.
    if (!m_floatDefaultIsExpression && m_evaluator)
        _mEvaluateDependents(m_evalName);
    return true;
}

// ---- raw writes --------------------------------------------------------------------------

bool CModuleVariable::mWriteIntValue(int value)
{
    if (m_isMeta || m_dspAddress == 0)   // no symbol of the target: nothing would reach it
        return false;
    auto addr = static_cast<std::uint32_t>(m_dspAddress);
    if (g_pTuningHost) {
        if (m_type == intType)
            g_pTuningHost->mWriteInt(addr, value);
        else if (m_type == int16Type)
            g_pTuningHost->mWriteShort(addr, static_cast<std::uint16_t>(value & 0xFFFF));
    }
    return true;
}

// Float counterpart of the raw write. Here a type without a form to send gives false, whereas a
// missing host still gives true.
bool CModuleVariable::mWriteFloatValue(double value)
{
    if (m_isMeta || m_dspAddress == 0)   // no symbol of the target: nothing would reach it
        return false;
    auto addr = static_cast<std::uint32_t>(m_dspAddress);
    switch (m_type) {
    case floatType:
        if (g_pTuningHost)
            g_pTuningHost->mWriteFloat(addr, FloatBits(value));
        return true;
    case fract16Type: {
        int f = VariableToFract16(value, m_name);
        if (g_pTuningHost)
            g_pTuningHost->mWriteShort(addr, static_cast<std::uint16_t>(f & 0xFFFF));
        return true;
    }
    case fract32Type: {
        int f = VariableToFract32(value, m_name);
        if (g_pTuningHost)
            g_pTuningHost->mWriteInt(addr, f);
        return true;
    }
    default:
        return false;
    }
}

// The index is passed on unchecked, unlike in the stored write, so the caller must keep it within
// the array.
bool CModuleVariable::mWriteIntArrayElement(int value, int index)
{
    if (m_isMeta || m_dspAddress == 0)   // no symbol of the target: nothing would reach it
        return false;
    auto addr = static_cast<std::uint32_t>(m_dspAddress);
    if (m_type == intArrayType) {
        if (g_pTuningHost)
            g_pTuningHost->mWriteIntElement(addr, value, index);
        return true;
    }
    if (m_type == int16ArrayType) {
        if (g_pTuningHost)
            g_pTuningHost->mWriteShortElement(addr, static_cast<std::uint16_t>(value & 0xFFFF), index);
        return true;
    }
    return false;
}

// Converts as the stored write does but leaves m_floatArray alone. The caller is responsible for
// the index here too.
bool CModuleVariable::mWriteFloatArrayElement(double value, int index)
{
    if (m_isMeta || m_dspAddress == 0)   // no symbol of the target: nothing would reach it
        return false;
    auto addr = static_cast<std::uint32_t>(m_dspAddress);
    switch (m_type) {
    case floatArrayType:
        if (g_pTuningHost)
            g_pTuningHost->mWriteFloatElement(addr, FloatBits(value), index);
        return true;
    case fract16ArrayType: {
        int f = VariableToFract16(value, m_name);
        if (g_pTuningHost)
            g_pTuningHost->mWriteShortElement(addr, static_cast<std::uint16_t>(f & 0xFFFF), index);
        return true;
    }
    case fract32ArrayType: {
        int f = VariableToFract32(value, m_name);
        if (g_pTuningHost)
            g_pTuningHost->mWriteIntElement(addr, f, index);
        return true;
    }
    default:
        return false;
    }
}

// ---- reads -------------------------------------------------------------------------------
// A read the host could not make leaves the output as it was.

namespace {

// A failed read still counts as true in this family; the caller has to look at the status to learn
// about it.
bool WithStatus(CModuleVariable::ReadOutcome r) { return r != CModuleVariable::kReadRefused; }
// There is no status to look at, so a failed read gives false. kReadPassed gives true in both
// families although the output was not set.
bool WithoutStatus(CModuleVariable::ReadOutcome r)
{
    return r == CModuleVariable::kReadDone || r == CModuleVariable::kReadPassed;
}
CModuleVariable::ReadOutcome Outcome(bool ok) { return ok ? CModuleVariable::kReadDone : CModuleVariable::kReadFailed; }

}  // namespace

// Refused means that the variable cannot be read at all, passed that its type is not one for this
// reader, and failed that the host did not deliver. *out changes only when the result is
// kReadDone.
CModuleVariable::ReadOutcome CModuleVariable::_mReadInt(int* out, int* status, bool atomic)
{
    if (m_isMeta || m_dspAddress == 0 || !out)
        return kReadRefused;
    // Tested before the host, so a type that does not fit passes even without a host.
    if (m_type != intType && m_type != intReadType && m_type != int16Type)
        return kReadPassed;
    if (!g_pTuningHost)
        return kReadFailed;
    auto addr = static_cast<std::uint32_t>(m_dspAddress);
    if (m_type == intType || m_type == intReadType) {
        // Reading into a local keeps a partial result of a failed read away from the caller's
        // variable.
        std::int32_t v = 0;
        bool ok = g_pTuningHost->mReadInt(addr, &v, status, atomic);
        if (ok)
            *out = v;
        return Outcome(ok);
    }
    // The signed 16-bit local widens with its sign, so 0xFFFF on the target arrives as -1.
    std::int16_t v = 0;
    bool ok = g_pTuningHost->mReadShort(addr, &v, status, atomic);
    if (ok)
        *out = v;
    return Outcome(ok);
}

// Unlike the integer reader, a type that does not fit is refused, so both public families report
// false for it. A missing host counts as a failed read.
CModuleVariable::ReadOutcome CModuleVariable::_mReadFloat(double* out, int* status, bool atomic)
{
    if (m_isMeta || m_dspAddress == 0 || !out)
        return kReadRefused;
    auto addr = static_cast<std::uint32_t>(m_dspAddress);
    switch (m_type) {
    case floatType:
    case floatReadType: {
        float v = 0;
        bool ok = g_pTuningHost && g_pTuningHost->mReadFloat(addr, &v, status, atomic);
        if (ok)
            *out = v;
        return Outcome(ok);
    }
    case fract16Type: {
        std::int16_t v = 0;
        bool ok = g_pTuningHost && g_pTuningHost->mReadShort(addr, &v, status, atomic);
        // Reverses the scaling of a fraction, so a raw 16384 is returned as 0.5.
        if (ok)
            *out = v / kFract16Scale;
        return Outcome(ok);
    }
    case fract32Type: {
        std::int32_t v = 0;
        bool ok = g_pTuningHost && g_pTuningHost->mReadInt(addr, &v, status, atomic);
        if (ok)
            *out = v / kFract32Scale;
        return Outcome(ok);
    }
    default:
        return kReadRefused;
    }
}

// The index goes to the host unchecked. A variable that is not an integer array passes and leaves
// *out alone, as in the scalar integer reader.
CModuleVariable::ReadOutcome CModuleVariable::_mReadIntElement(int* out, int index, int* status, bool atomic)
{
    if (m_isMeta || m_dspAddress == 0 || !out)
        return kReadRefused;
    if (!IsIntArrayType(m_type))
        return kReadPassed;
    if (!g_pTuningHost)
        return kReadFailed;
    auto addr = static_cast<std::uint32_t>(m_dspAddress);
    if (m_type == intArrayType) {
        std::int32_t v = 0;
        bool ok = g_pTuningHost->mReadIntElement(addr, &v, index, status, atomic);
        if (ok)
            *out = v;
        return Outcome(ok);
    }
    std::int16_t v = 0;
    bool ok = g_pTuningHost->mReadShortElement(addr, &v, index, status, atomic);
    if (ok)
        *out = v;
    return Outcome(ok);
}

// Chooses the host call by element type and scales fractions as in the scalar reader; other types
// are refused. The index is not checked here.
CModuleVariable::ReadOutcome CModuleVariable::_mReadFloatElement(double* out, int index, int* status, bool atomic)
{
    if (m_isMeta || m_dspAddress == 0 || !out)
        return kReadRefused;
    auto addr = static_cast<std::uint32_t>(m_dspAddress);
    switch (m_type) {
    case floatArrayType: {
        float v = 0;
        bool ok = g_pTuningHost && g_pTuningHost->mReadFloatElement(addr, &v, index, status, atomic);
        if (ok)
            *out = v;
        return Outcome(ok);
    }
    case fract16ArrayType: {
        std::int16_t v = 0;
        bool ok = g_pTuningHost && g_pTuningHost->mReadShortElement(addr, &v, index, status, atomic);
        if (ok)
            *out = v / kFract16Scale;
        return Outcome(ok);
    }
    case fract32ArrayType: {
        std::int32_t v = 0;
        bool ok = g_pTuningHost && g_pTuningHost->mReadIntElement(addr, &v, index, status, atomic);
        if (ok)
            *out = v / kFract32Scale;
        return Outcome(ok);
    }
    default:
        return kReadRefused;
    }
}

// Reads count elements in one host call. The caller's buffer must have room for count values, and
// count is not compared with the size of the array.
CModuleVariable::ReadOutcome CModuleVariable::_mReadFloatArray(int count, double* values, int* status, bool atomic)
{
    if (m_isMeta || m_dspAddress == 0 || !values || !IsFloatArrayType(m_type))
        return kReadRefused;
    auto addr = static_cast<std::uint32_t>(m_dspAddress);
    // A negative count would turn into a huge size when cast for the vectors below, so it is
    // treated as 0.
    if (count < 0)
        count = 0;
    bool ok = false;
    if (m_type == floatArrayType) {
        // The temporary vector keeps the caller's values intact if the read fails.
        std::vector<double> v(static_cast<size_t>(count));
        ok = g_pTuningHost && g_pTuningHost->mReadArrayAsDouble(addr, count, v.data(), status, atomic);
        if (ok)
            std::copy(v.begin(), v.end(), values);
    } else if (m_type == fract16ArrayType) {
        std::vector<std::int16_t> h;
        // 16-bit elements go through ReadHalves, because how they share words depends on the
        // target.
        ok = g_pTuningHost && ReadHalves(addr, count, h, status, atomic);
        if (ok)
            for (int i = 0; i < count; ++i)
                values[i] = h[static_cast<size_t>(i)] / kFract16Scale;
    } else {
        std::vector<std::int32_t> w(static_cast<size_t>(count));
        ok = g_pTuningHost && g_pTuningHost->mReadArray(addr, count, w.data(), status, atomic);
        if (ok)
            for (int i = 0; i < count; ++i)
                values[i] = w[static_cast<size_t>(i)] / kFract32Scale;
    }
    return Outcome(ok);
}

// Same contract as the float array reader: wrong types are refused, a negative count reads
// nothing, and values is written only after a successful read.
CModuleVariable::ReadOutcome CModuleVariable::_mReadIntArray(int count, int* values, int* status, bool atomic)
{
    if (m_isMeta || m_dspAddress == 0 || !values || !IsIntArrayType(m_type))
        return kReadRefused;
    auto addr = static_cast<std::uint32_t>(m_dspAddress);
    if (count < 0)
        count = 0;
    bool ok = false;
    if (m_type == intArrayType) {
        std::vector<std::int32_t> w(static_cast<size_t>(count));
        ok = g_pTuningHost && g_pTuningHost->mReadArray(addr, count, w.data(), status, atomic);
        if (ok)
            std::copy(w.begin(), w.end(), values);
    } else {
        // ReadHalves has undone the packing and restored the sign, so plain widening is enough
        // here.
        std::vector<std::int16_t> h;
        ok = g_pTuningHost && ReadHalves(addr, count, h, status, atomic);
        if (ok)
            for (int i = 0; i < count; ++i)
                values[i] = h[static_cast<size_t>(i)];
    }
    return Outcome(ok);
}

// This and the five methods after it differ from the plain versions in two points: they hand the
// caller's status to the host, and they return true for a read that failed.
bool CModuleVariable::mReadIntValueWithStatus(int* out, int* status, bool atomic)
{
    return WithStatus(_mReadInt(out, status, atomic));
}
bool CModuleVariable::mReadFloatValueWithStatus(double* out, int* status, bool atomic)
{
    return WithStatus(_mReadFloat(out, status, atomic));
}
bool CModuleVariable::mReadIntArrayElementWithStatus(int* out, int index, int* status, bool atomic)
{
    return WithStatus(_mReadIntElement(out, index, status, atomic));
}
bool CModuleVariable::mReadFloatArrayElementWithStatus(double* out, int index, int* status, bool atomic)
{
    return WithStatus(_mReadFloatElement(out, index, status, atomic));
}
bool CModuleVariable::mReadFloatArrayWithStatus(int count, double* values, int* status, bool atomic)
{
    return WithStatus(_mReadFloatArray(count, values, status, atomic));
}
bool CModuleVariable::mReadIntArrayWithStatus(int count, int* values, int* status, bool atomic)
{
    return WithStatus(_mReadIntArray(count, values, status, atomic));
}

// Passes no status pointer, so the bool is all the caller learns; a failure has to show up there
// as false.
bool CModuleVariable::mReadIntValue(int* out, bool atomic) { return WithoutStatus(_mReadInt(out, nullptr, atomic)); }
bool CModuleVariable::mReadFloatValue(double* out, bool atomic)
{
    return WithoutStatus(_mReadFloat(out, nullptr, atomic));
}
bool CModuleVariable::mReadIntArrayElement(int* out, int index, bool atomic)
{
    return WithoutStatus(_mReadIntElement(out, index, nullptr, atomic));
}
bool CModuleVariable::mReadFloatArrayElement(double* out, int index, bool atomic)
{
    return WithoutStatus(_mReadFloatElement(out, index, nullptr, atomic));
}
bool CModuleVariable::mReadFloatArray(int count, double* values, bool atomic)
{
    return WithoutStatus(_mReadFloatArray(count, values, nullptr, atomic));
}
bool CModuleVariable::mReadIntArray(int count, int* values, bool atomic)
{
    return WithoutStatus(_mReadIntArray(count, values, nullptr, atomic));
}

// ---- controls ----------------------------------------------------------------------------

bool CModuleVariable::mUpdateControl()
{
    if (!m_control)
        return false;
    std::string cls = m_control->mGetControlClass();
    bool real = IsFloatScalarType(m_type);
    bool integer = IsIntScalarType(m_type);
    if (cls == "CCtrlMinMaxFloat" && real)
        return m_control->mSetFloatValue(m_floatValue);
    if (cls == "CCtrlMinMaxInt" && integer)
        return m_control->mSetIntValue(m_intValue);
    if (cls == "CCtrlToggle" || cls == "CCtrlTrigger") {
        if (real)
            return m_control->mSetFloatValue(m_floatValue);
        if (integer)
            return m_control->mSetIntValue(m_intValue);
    }
    return false;
}

// Hands over the index alone, not the value. The result is false for a scalar variable, a missing
// control or another control class.
bool CModuleVariable::mUpdateArrayControl(int index)
{
    if (!m_control || !IsArrayType(m_type))
        return false;
    std::string cls = m_control->mGetControlClass();
    if (cls == "CDlgMinMaxArray")
        return m_control->mRefreshElement(index);
    if (cls == "CDlgArrayText")
        return m_control->mRefreshValues(index);
    return false;
}

// ---- addresses ---------------------------------------------------------------------------

namespace {

// Turns an expression into a plain identifier: &M.gain becomes _M_gain. Writing the map and
// looking symbols up in it both use this key, so a change here makes existing map files unreadable
// for the lookup.
std::string MapKey(const std::string& symbolExpression)
{
    std::string key = symbolExpression;
    for (char& c : key)
        if (c == '&' || c == '.')
            c = '_';
    return key;
}

}  // namespace

// Looks up the members in order and then the pointee. The map pointer may be null only when
// fromMap is false, since it is dereferenced otherwise.
HRESULT CModuleVariable::mLookUpChildren(bool fromMap, const std::map<std::string, std::uint32_t>* map)
{
    HRESULT hr = S_OK;
    for (CModuleVariable* m : m_members) {
        hr = fromMap ? m->mLookUpAddressFromMap(*map) : m->mLookUpAddress();
        // The first failure ends the walk; the members after it and the pointee keep the addresses
        // they had.
        if (hr == E_FAIL)
            return hr;
    }
    if (m_pointee)
        hr = fromMap ? m_pointee->mLookUpAddressFromMap(*map) : m_pointee->mLookUpAddress();
    return hr;
}

// Resolves the variable's own symbol and then those of its children. A meta variable has no symbol
// on the target, but its children are still looked up.
HRESULT CModuleVariable::mLookUpAddress()
{
    HRESULT hr = S_OK;
    if (!m_isMeta) {
        long address = 0;
        // Without an environment the status is -1, so the lookup is handled as a failure.
        int status = g_pModuleVariableEnv ? g_pModuleVariableEnv->mEvaluateExpressionToLong(m_symbolExpression, &address)
                                          : -1;
        if (status != 0) {
            if (g_pOutputWnd)
                g_pOutputWnd->AddMessage(zt::StrPrintf("Symbol Lookup error: Unable to locate address for symbol %s",
                                                       m_symbolExpression.c_str()),
                                         CRWStatusWnd::kError);
            // Address 0 turns off target reads and writes for this variable, so a stale address is
            // not used after a failed lookup. The children are not visited.
            m_dspAddress = 0;
            return E_FAIL;
        }
        m_dspAddress = static_cast<int>(address);
    }
    if (m_members.empty() && !m_pointee)
        return hr;
    return mLookUpChildren(false, nullptr);
}

// Takes the addresses from a table instead of the environment. A missing key clears the address
// and returns E_FAIL without a message, so reporting is left to the caller.
HRESULT CModuleVariable::mLookUpAddressFromMap(const std::map<std::string, std::uint32_t>& map)
{
    if (!m_isMeta) {
        auto it = map.find(MapKey(m_symbolExpression));
        if (it == map.end()) {
            m_dspAddress = 0;
            return E_FAIL;
        }
        m_dspAddress = static_cast<int>(it->second);
    }
    if (m_members.empty() && !m_pointee)
        return S_OK;
    return mLookUpChildren(true, &map);
}

// Writes this variable first, then its members and its pointee, and stops at the first failure;
// lines written before that stay in the file. Meta variables write no line of their own.
HRESULT CModuleVariable::mWriteAddressLines(std::FILE* file, bool header)
{
    if (!m_isMeta) {
        std::string key = MapKey(m_symbolExpression);
        auto address = static_cast<unsigned>(m_dspAddress);
        // For key _M_gain and address 0x100 the header form defines a_M_gain as 0x100, and the map
        // form is _M_gain=0x100 with a carriage return before the line feed.
        std::string line = header ? zt::StrPrintf("#define\t\ta%s\t\t\t0x%x\n", key.c_str(), address)
                                  : zt::StrPrintf("%s=0x%x\r\n", key.c_str(), address);
        // A missing file and a short write, such as on a full disk, are both reported as E_FAIL.
        if (!file || std::fwrite(line.data(), 1, line.size(), file) != line.size())
            return E_FAIL;
    }
    for (CModuleVariable* m : m_members)
        if (m->mWriteAddressLines(file, header) == E_FAIL)
            return E_FAIL;
    if (m_pointee)
        return m_pointee->mWriteAddressLines(file, header);
    return S_OK;
}

// The map form uses MapKey for its keys, which are the ones mLookUpAddressFromMap searches for.
HRESULT CModuleVariable::mWriteSymbolMapLines(std::FILE* file) { return mWriteAddressLines(file, false); }

HRESULT CModuleVariable::mWriteAddressDefines(std::FILE* file) { return mWriteAddressLines(file, true); }
