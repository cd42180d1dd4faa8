// Module variables on the DSP through the recording tuning host: which writes go out, the DSP
// conversions both ways, reads with status, controls and address lines.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <memory>

#include "platform/services/fakes/fakes.h"
#include "ztapp/model/variables/modulevariable.h"
#include "ztapp/model/variables/tests/captured.h"

namespace {

// Installs itself as the global environment on construction and puts the earlier one back on
// destruction, so nested instances must be destroyed in reverse order, as stack locals are. Tests
// change the public fields while it is installed, and the next query sees the new answer.
class TestEnv : public IModuleVariableEnv {
public:
    TestEnv() : m_prev(g_pModuleVariableEnv) { g_pModuleVariableEnv = this; }
    ~TestEnv() override { g_pModuleVariableEnv = m_prev; }
    bool mIsFixedPointProcessor() override { return byteAddressed; }
    bool mIsRecordingChanges() override { return recording; }
    // Returns 0 on success and 1 for an unknown expression, in which case *out keeps its old
    // value. The match is on the exact string, so keys in symbols must be spelled as the variable
    // builds them, leading ampersand included.
    int mEvaluateExpressionToLong(const std::string& expression, long* out) override
    {
        auto it = symbols.find(expression);
        if (it == symbols.end())
            return 1;
        *out = it->second;
        return 0;
    }
    bool byteAddressed = true;
    bool recording = false;
    std::map<std::string, long> symbols;

private:
    IModuleVariableEnv* m_prev;
};

// Builds a variable that is ready to be written: named gain, with its attributes set and an
// address assigned. The size matters only for array types; a scalar ignores it, so one table of
// cases can pass the same size for both.
std::unique_ptr<CModuleVariable> TunablePtr(int type, const char* ctrl = "", int size = 0)
{
    auto holder = std::make_unique<CModuleVariable>(type);
    CModuleVariable& v = *holder;
    v.mSetAttributes("gain", "", "", true, true, ctrl);
    if (IsIntArrayType(type))
        v.mSetIntArrayRange(size, false, "", 0, false, "", 0, false, "", nullptr, false, "");
    if (IsFloatArrayType(type))
        v.mSetFloatArrayRange(size, false, "", 0, false, "", 0, false, "", nullptr, false, "");
    // The address must not be zero, because a variable with address 0 counts as unresolved and its
    // reads are refused. Tests that need another place in the host's memory overwrite this field
    // afterwards.
    v.m_dspAddress = 0x100;
    return holder;
}

// Keeps only the operations whose name starts with "write", in call order; rfind with position 0
// is a prefix test. Group markers and reads drop out, so a test can count writes without regard to
// the bracketing.
std::vector<std::string> Writes(const RecordingTuningHost& host)
{
    std::vector<std::string> ops;
    for (const auto& c : host.calls)
        if (c.op.rfind("write", 0) == 0)
            ops.push_back(c.op);
    return ops;
}

TEST(VariableWrites, UnchangedValueWritesOnlyForTriggerPeakholdOrForce)
{
    struct Case {
        const char* ctrl;
        bool force;
        size_t writes;
    } cases[] = {{"", false, 0}, {"trigger", false, 1}, {"peakhold", false, 1}, {"", true, 1}, {"slider", true, 1}};
    for (const Case& c : cases) {
        ScopedServices s;
        auto v_ = TunablePtr(intType, c.ctrl);
    CModuleVariable& v = *v_;
        // The field is set directly, which sends nothing to the host. The setter below then goes
        // from 5 to 5, so a write can only come from the control class or from force.
        v.m_intValue = 5;
        EXPECT_TRUE(v.mSetIntValue(5, c.force));
        EXPECT_EQ(Writes(s.host).size(), c.writes) << c.ctrl << c.force;

        auto f_ = TunablePtr(floatType, c.ctrl);
    CModuleVariable& f = *f_;
        f.m_floatValue = 0.5;
        // The integer half of the case logged to the same host, so its calls must go before the
        // real half is counted.
        s.host.calls.clear();
        f.mSetFloatValue(0.5, c.force);
        EXPECT_EQ(Writes(s.host).size(), c.writes) << c.ctrl << c.force;
    }
    // Integer elements skip an unchanged value even for a trigger; real elements do not.
    ScopedServices s;
    auto ia_ = TunablePtr(intArrayType, "trigger", 2);
    CModuleVariable& ia = *ia_;
    // The value comes first and the index second: this stores 0 in element 1, which already holds
    // 0. The real array below gets the same call, so the single expected write shows the
    // difference between the two.
    ia.mSetIntArrayElement(0, 1, false);
    auto fa_ = TunablePtr(floatArrayType, "trigger", 2);
    CModuleVariable& fa = *fa_;
    fa.mSetFloatArrayElement(0, 1, false);
    EXPECT_EQ(Writes(s.host), (std::vector<std::string>{"writeFloatElement"}));
    // Every write is bracketed by its own message group.
    EXPECT_EQ(s.host.calls.front().op, "begin");
    EXPECT_EQ(s.host.calls.back().op, "end");
}

TEST(VariableWrites, DspConversionsOfEachType)
{
    ScopedServices s;
    struct Case {
        int type;
        double value;
        const char* op;
        // The expected value is 64 bits wide because the writes are recorded differently: 16-bit
        // writes and real bit patterns appear unsigned, so -1 as a short is 0xFFFF, while writeInt
        // keeps its sign and -7 stays -7.
        std::int64_t written;
    } cases[] = {
        {intType, -7, "writeInt", -7},
        {int16Type, -1, "writeShort", 0xFFFF},
        {floatType, 1.0, "writeFloat", 0x3F800000},
        {fract16Type, 1.0, "writeShort", 32767},
        {fract16Type, -0.5, "writeShort", 0xC000},
        {fract32Type, -1.0, "writeInt", INT_MIN},
        {fract32Type, 0.5, "writeInt", 0x40000000},
    };
    for (const Case& c : cases) {
        s.host.calls.clear();
        auto v_ = TunablePtr(c.type);
    CModuleVariable& v = *v_;
        // Fractional types are set through the real setter, although they reach the host as
        // writeShort or writeInt. Only plain integer scalars take the integer path.
        if (IsIntScalarType(c.type))
            v.mSetIntValue(static_cast<int>(c.value), false);
        else
            v.mSetFloatValue(c.value, false);
        // The three calls are begin, the write and end, which is why index 1 is examined below.
        // The assertion stops the test before a shorter log could be indexed out of range.
        ASSERT_EQ(s.host.calls.size(), 3u) << c.op;
        EXPECT_EQ(s.host.calls[1].op, c.op);
        EXPECT_EQ(s.host.calls[1].addr, 0x100u);
        EXPECT_EQ(s.host.calls[1].value, c.written) << c.op << " " << c.value;
    }
    // Elements carry their index; the host forms the element address.
    struct ElementCase {
        int type;
        double value;
        const char* op;
        // Two cases share the bit pattern 0xC0000000 but expect different numbers. The real -2.0
        // is recorded as unsigned bits and stays positive, while the 32-bit fraction -0.5 is a
        // signed integer, -0.5 * 2^31 = -1073741824.
        std::int64_t written;
    } elements[] = {
        {intArrayType, -3, "writeIntElement", -3},
        {int16ArrayType, -1, "writeShortElement", 0xFFFF},
        {floatArrayType, -2.0, "writeFloatElement", 0xC0000000},
        {fract16ArrayType, 0.5, "writeShortElement", 0x4000},
        {fract32ArrayType, -0.5, "writeIntElement", -1073741824},
    };
    for (const ElementCase& c : elements) {
        s.host.calls.clear();
        // With three elements, index 2 used below is the last valid one.
        auto v_ = TunablePtr(c.type, "", 3);
    CModuleVariable& v = *v_;
        if (IsIntArrayType(c.type))
            v.mSetIntArrayElement(static_cast<int>(c.value), 2, false);
        else
            v.mSetFloatArrayElement(c.value, 2, false);
        ASSERT_EQ(s.host.calls.size(), 3u) << c.op;
        EXPECT_EQ(s.host.calls[1].op, c.op);
        EXPECT_EQ(s.host.calls[1].index, 2);
        EXPECT_EQ(s.host.calls[1].value, c.written) << c.op;
    }
}

TEST(VariableWrites, MetaNonTunableOutOfRangeAndRawWrites)
{
    ScopedServices s;
    auto quiet_ = TunablePtr(intType);
    CModuleVariable& quiet = *quiet_;
    // A variable that is not tunable still accepts and stores a new value and reports success;
    // only the write to the DSP is left out.
    quiet.m_tunable = false;
    EXPECT_TRUE(quiet.mSetIntValue(4, false));
    EXPECT_EQ(quiet.m_intValue, 4);
    auto meta_ = TunablePtr(floatType);
    CModuleVariable& meta = *meta_;
    meta.m_isMeta = true;
    EXPECT_TRUE(meta.mSetFloatValue(2, false));
    // For a meta variable the setter succeeds without a write, but the raw write has nothing else
    // to do and so reports false.
    EXPECT_FALSE(meta.mWriteFloatValue(2));
    EXPECT_TRUE(Writes(s.host).empty());

    auto arr_ = TunablePtr(intArrayType, "", 2);
    CModuleVariable& arr = *arr_;
    // Valid indices for two elements are 0 and 1. Both 2 and -1 are refused, force does not
    // override the check, and the stored array stays as it was.
    EXPECT_FALSE(arr.mSetIntArrayElement(1, 2, false));
    EXPECT_FALSE(arr.mSetIntArrayElement(1, -1, true));
    EXPECT_EQ(arr.m_intArray, (std::vector<int>{0, 0}));

    // Raw writes leave the stored value alone.
    auto raw_ = TunablePtr(int16Type);
    CModuleVariable& raw = *raw_;
    EXPECT_TRUE(raw.mWriteIntValue(-2));
    EXPECT_EQ(raw.m_intValue, 0);
    // Raw writes check the type as well: a 16-bit integer scalar refuses a real value and an
    // element write, and neither reaches the host.
    EXPECT_FALSE(raw.mWriteFloatValue(1));
    EXPECT_FALSE(raw.mWriteIntArrayElement(1, 0));
    EXPECT_EQ(Writes(s.host), (std::vector<std::string>{"writeShort"}));
    // The last recorded call is the write itself, so a raw write has no closing group entry after
    // it, unlike the setters. The value -2 goes out as its 16-bit pattern 0xFFFE.
    EXPECT_EQ(s.host.calls.back().value, 0xFFFE);

    // A closed link refuses the writes; the stored value stays.
    s.host.linkOpen = false;
    auto v_ = TunablePtr(intType);
    CModuleVariable& v = *v_;
    v.mSetIntValue(9, false);
    EXPECT_EQ(v.m_intValue, 9);
    // The refusal is seen in the global automation error, while the assignment of 9 has still
    // taken effect on the stored value.
    EXPECT_EQ(g_hrAutomationError, ZT_E_PORT_OPEN);
}

TEST(VariableWrites, RecordingMarksChangedTunableValues)
{
    ScopedServices s;
    TestEnv env;
    env.recording = true;
    auto v_ = TunablePtr(intType);
    CModuleVariable& v = *v_;
    // Setting 0 over the initial 0 is no change, so nothing is marked even while recording. The
    // step to 3 below is the first real change.
    v.mSetIntValue(0, false);
    EXPECT_FALSE(v.m_modified);
    v.mSetIntValue(3, false);
    EXPECT_TRUE(v.m_modified);
    EXPECT_FALSE(v.m_modifiedInAtomicGroup);

    auto w_ = TunablePtr(floatArrayType, "", 2);
    CModuleVariable& w = *w_;
    g_nAtomicVariableGroups = 1;   // inside an atomic group opened by another variable
    w.mSetFloatArrayElement(0.5, 0, false);
    EXPECT_TRUE(w.m_modified);
    EXPECT_TRUE(w.m_modifiedInAtomicGroup);
    // The group counter is a global that outlives this test, so it must return to 0 or later marks
    // would count as part of an atomic group.
    g_nAtomicVariableGroups = 0;

    auto forced_ = TunablePtr(intType);
    CModuleVariable& forced = *forced_;
    // A forced set does not mark the variable, although the value goes from 0 to 8 with recording
    // on.
    forced.mSetIntValue(8, true);
    EXPECT_FALSE(forced.m_modified);
}

// A write that fails opens a box whose event loop may delete the variable (its panel or module closed
// meanwhile): the write returns without touching it again, and the message group still closes.
TEST(VariableWrites, AVariableDeletedDuringItsOwnWriteIsLeftAlone)
{
    ScopedServices s;
    // Owns the variable under test and destroys it inside the write call, while the variable's own
    // setter is still on the stack. Each override records through the base class first, so the log
    // holds the write before the object goes.
    struct DeletingHost : RecordingTuningHost {
        void mWriteInt(std::uint32_t addr, std::int32_t value) override
        {
            RecordingTuningHost::mWriteInt(addr, value);
            held.reset();
        }
        void mWriteFloat(std::uint32_t addr, std::uint32_t bits) override
        {
            RecordingTuningHost::mWriteFloat(addr, bits);
            held.reset();
        }
        void mWriteIntElement(std::uint32_t addr, std::int32_t value, int index) override
        {
            RecordingTuningHost::mWriteIntElement(addr, value, index);
            held.reset();
        }
        void mWriteFloatElement(std::uint32_t addr, std::uint32_t bits, int index) override
        {
            RecordingTuningHost::mWriteFloatElement(addr, bits, index);
            held.reset();
        }
        std::unique_ptr<CModuleVariable> held;
    } host;
    // ScopedServices has already installed its own host, so the pointer is swapped here and put
    // back at the end, before the local host goes out of scope.
    ITuningHost* previous = g_pTuningHost;
    g_pTuningHost = &host;
    struct Case {
        int type;
        // The lambdas capture nothing and therefore convert to plain function pointers, which lets
        // one table hold all four setters.
        bool (*write)(CModuleVariable&);
    } cases[] = {
        {intType, [](CModuleVariable& v) { return v.mSetIntValue(3, false); }},
        {floatType, [](CModuleVariable& v) { return v.mSetFloatValue(0.5, false); }},
        {intArrayType, [](CModuleVariable& v) { return v.mSetIntArrayElement(3, 1, false); }},
        {floatArrayType, [](CModuleVariable& v) { return v.mSetFloatArrayElement(0.5, 1, false); }},
    };
    for (const Case& c : cases) {
        host.calls.clear();
        host.held = TunablePtr(c.type, "", 2);
        // False tells the caller that the variable is gone. The reference passed in dangles once
        // the call returns, so only the host's owner pointer and its log are examined afterwards.
        EXPECT_FALSE(c.write(*host.held)) << c.type;
        EXPECT_EQ(host.held, nullptr);
        // The closing end must be logged even though the variable that opened the group no longer
        // exists.
        ASSERT_EQ(host.calls.size(), 3u) << c.type;
        EXPECT_EQ(host.calls[2].op, "end");
    }
    g_pTuningHost = previous;
}

TEST(VariableReads, ConversionsAndSixteenBitElements)
{
    ScopedServices s;
    s.host.memory[0x100] = 0xFFFF;
    s.host.memory[0x200] = 0xC000;
    // As a 32-bit fraction this is -2^31 / 2^31 = -1.0. The word at 0x200 is the 16-bit
    // counterpart: 0xC000 is -16384, and divided by 32768 it gives -0.5.
    s.host.memory[0x300] = 0x80000000u;
    auto i16_ = TunablePtr(int16Type);
    CModuleVariable& i16 = *i16_;
    int iv = 0;
    EXPECT_TRUE(i16.mReadIntValue(&iv));
    EXPECT_EQ(iv, -1);

    auto f16_ = TunablePtr(fract16Type);
    CModuleVariable& f16 = *f16_;
    f16.m_dspAddress = 0x200;
    double dv = 0;
    EXPECT_TRUE(f16.mReadFloatValue(&dv));
    EXPECT_DOUBLE_EQ(dv, -0.5);
    auto f32_ = TunablePtr(fract32Type);
    CModuleVariable& f32 = *f32_;
    f32.m_dspAddress = 0x300;
    EXPECT_TRUE(f32.mReadFloatValue(&dv));
    EXPECT_DOUBLE_EQ(dv, -1.0);

    // Element i of a 16-bit array lives at the 16-bit element address.
    auto a16_ = TunablePtr(int16ArrayType, "", 4);
    CModuleVariable& a16 = *a16_;
    a16.mSetIntArrayElement(-1, 3, false);
    // Element 3 takes two bytes per element here, so it lands at 0x100 + 3 * 2 = 0x106.
    EXPECT_EQ(s.host.memory.count(0x100 + 6), 1u);
    iv = 0;
    EXPECT_TRUE(a16.mReadIntArrayElement(&iv, 3));
    EXPECT_EQ(iv, -1);
    auto fa16_ = TunablePtr(fract16ArrayType, "", 2);
    CModuleVariable& fa16 = *fa16_;
    // The upper half 0x1234 is there to be ignored. Only the low half 0xC000 belongs to element 1,
    // and it reads as -0.5.
    s.host.memory[0x102] = 0x1234C000;
    EXPECT_TRUE(fa16.mReadFloatArrayElement(&dv, 1));
    EXPECT_DOUBLE_EQ(dv, -0.5);

    auto notReal_ = TunablePtr(intType);
    CModuleVariable& notReal = *notReal_;
    EXPECT_FALSE(notReal.mReadFloatValue(&dv));
    EXPECT_TRUE(notReal.mReadIntArrayElement(&iv, 0));   // not handled: nothing read, true
    auto meta_ = TunablePtr(intType);
    CModuleVariable& meta = *meta_;
    meta.m_isMeta = true;
    EXPECT_FALSE(meta.mReadIntValue(&iv));
}

TEST(VariableReads, BulkReadsOfSixteenBitArraysFollowTheFamily)
{
    ScopedServices s;
    TestEnv env;
    // Byte-addressed: two elements to a word, the lower address in the low half, sign-extended.
    s.host.memory[0x100] = 0xFFFE0001u;
    s.host.memory[0x104] = 0x0000C000u;
    auto i16_ = TunablePtr(int16ArrayType, "", 3);
    CModuleVariable& i16 = *i16_;
    int ints[3] = {};
    EXPECT_TRUE(i16.mReadIntArray(3, ints));
    EXPECT_EQ(std::vector<int>(ints, ints + 3), (std::vector<int>{1, -2, -16384}));
    auto f16_ = TunablePtr(fract16ArrayType, "", 3);
    CModuleVariable& f16 = *f16_;
    double reals[3] = {};
    EXPECT_TRUE(f16.mReadFloatArray(3, reals));
    EXPECT_DOUBLE_EQ(reals[1], -2 / 32768.0);
    EXPECT_DOUBLE_EQ(reals[2], -0.5);
    // For a bulk read the recorded index field carries the number of words requested.
    EXPECT_EQ(s.host.calls.back().index, 2);   // two words read for three elements

    // Word-addressed: one element per word, its low half.
    env.byteAddressed = false;
    // The environment and the host each hold the addressing mode, so both are switched together.
    // Consecutive words now lie one address apart, at 0x100, 0x101 and 0x102.
    s.host.byteAddressed = false;
    s.host.memory[0x100] = 0xFFFFFFFFu;
    s.host.memory[0x101] = 0x00004000u;
    s.host.memory[0x102] = 0x0000C000u;
    EXPECT_TRUE(f16.mReadFloatArray(3, reals));
    // Exact comparison of doubles works here because dividing a small integer by a power of two
    // loses nothing.
    EXPECT_EQ(std::vector<double>(reals, reals + 3), (std::vector<double>{-1 / 32768.0, 0.5, -0.5}));
    auto f32_ = TunablePtr(fract32ArrayType, "", 2);
    CModuleVariable& f32 = *f32_;
    EXPECT_TRUE(f32.mReadFloatArray(2, reals));
    // The same word at 0x100 is now taken whole: 0xFFFFFFFF is -1 as a 32-bit integer, hence -1 /
    // 2^31.
    EXPECT_DOUBLE_EQ(reals[0], -1 / 2147483648.0);
    EXPECT_FALSE(f32.mReadFloatArray(2, nullptr));
    EXPECT_FALSE(f32.mReadIntArray(2, ints));
}

TEST(VariableReads, FailedReadReportsThroughStatusAndKeepsTheOutput)
{
    ScopedServices s;
    s.host.failReads = true;
    auto v_ = TunablePtr(intType);
    CModuleVariable& v = *v_;
    int out = 42, status = 0;
    // When a status pointer is given, true means only that the read was attempted. The failure
    // shows in the status, and the caller's 42 is not overwritten.
    EXPECT_TRUE(v.mReadIntValueWithStatus(&out, &status, true));
    EXPECT_EQ(out, 42);
    EXPECT_EQ(status, 257);
    auto a_ = TunablePtr(int16ArrayType, "", 2);
    CModuleVariable& a = *a_;
    int values[2] = {5, 6};
    EXPECT_TRUE(a.mReadIntArrayWithStatus(2, values, &status, false));
    EXPECT_EQ(values[0], 5);

    // Without a status the answer itself tells of the failure.
    EXPECT_FALSE(v.mReadIntValue(&out));
    EXPECT_FALSE(a.mReadIntArray(2, values, true));

    // An unresolved symbol is never read.
    s.host.failReads = false;
    s.host.calls.clear();
    v.m_dspAddress = 0;
    status = 99;
    EXPECT_FALSE(v.mReadIntValueWithStatus(&out, &status, false));
    // The marker 99 survives because an address of 0 is refused before the host is asked, so no
    // status is produced. Here the call returns false even though a status pointer was given.
    EXPECT_EQ(status, 99);
    EXPECT_TRUE(s.host.calls.empty());
}

// Logs each call as a word and a value and reports success, so a false result from the variable
// means it refused the control itself. The class name is kept as a pointer, so it must outlive the
// object; the tests pass string literals.
class FakeControl : public IVariableControl {
public:
    explicit FakeControl(const char* cls) : m_cls(cls) {}
    const char* mGetControlClass() const override { return m_cls; }
    // std::to_string prints a double with six decimals, so 0.5 is logged as "0.500000", the form
    // the case table expects.
    bool mSetFloatValue(double v) override { log.push_back("float " + std::to_string(v)); return true; }
    bool mSetIntValue(int v) override { log.push_back("int " + std::to_string(v)); return true; }
    bool mRefreshElement(int i) override { log.push_back("element " + std::to_string(i)); return true; }
    bool mRefreshValues(int i) override { log.push_back("values " + std::to_string(i)); return true; }
    const char* m_cls;
    std::vector<std::string> log;
};

TEST(VariableControls, ValuesGoToMatchingControlsOnly)
{
    struct Case {
        const char* cls;
        int type;
        const char* want;   // empty: refused
    } cases[] = {
        {"CCtrlMinMaxFloat", fract32Type, "float 0.500000"}, {"CCtrlMinMaxFloat", intType, ""},
        {"CCtrlMinMaxInt", int16Type, "int 3"},              {"CCtrlMinMaxInt", floatType, ""},
        {"CCtrlToggle", floatType, "float 0.500000"},         {"CCtrlToggle", intType, "int 3"},
        {"CCtrlTrigger", int16Type, "int 3"},                 {"CCtrlTrigger", intArrayType, ""},
        {"CDlgMinMaxArray", floatType, ""},
    };
    for (const Case& c : cases) {
        FakeControl ctl(c.cls);
        CModuleVariable v(c.type);
        v.m_intValue = 3;
        // Both stored values are set, so the log shows which one was used: a toggle gets 0.5 from
        // a real variable and 3 from an integer one.
        v.m_floatValue = 0.5;
        // Without a control attached there is nothing to update, and the answer is false.
        EXPECT_FALSE(v.mUpdateControl());
        v.m_control = &ctl;
        EXPECT_EQ(v.mUpdateControl(), *c.want != 0) << c.cls << c.type;
        EXPECT_EQ(ctl.log.empty() ? "" : ctl.log[0], c.want);
    }
    FakeControl text("CDlgArrayText"), grid("CDlgMinMaxArray"), knob("CCtrlMinMaxInt");
    CModuleVariable a(int16ArrayType);
    a.m_control = &text;
    // The text class gets a refresh of values and the grid class a refresh of one element, each
    // with the number passed in. A scalar control class is refused for an array.
    EXPECT_TRUE(a.mUpdateArrayControl(4));
    a.m_control = &grid;
    EXPECT_TRUE(a.mUpdateArrayControl(1));
    a.m_control = &knob;
    EXPECT_FALSE(a.mUpdateArrayControl(1));
    EXPECT_EQ(text.log, (std::vector<std::string>{"values 4"}));
    EXPECT_EQ(grid.log, (std::vector<std::string>{"element 1"}));
}

TEST(VariableAddresses, LookupsMapLinesAndDefines)
{
    ScopedServices s;
    TestEnv env;
    CModuleVariable gain(intType);
    gain.mSetAttributes("gain", "", "", true, true, "");
    gain.mSetSymbolNames("Layout1", "Mixer1");
    // The map key is an underscore, the layout and module names joined by an underscore, then
    // another underscore and the variable's name.
    std::map<std::string, std::uint32_t> map = {{"_Layout1_Mixer1_gain", 0xA0}};
    EXPECT_EQ(gain.mLookUpAddressFromMap(map), S_OK);
    EXPECT_EQ(gain.m_dspAddress, 0xA0);
    CapturedFile lines, defines;
    EXPECT_EQ(gain.mWriteSymbolMapLines(lines.get()), S_OK);
    EXPECT_EQ(gain.mWriteAddressDefines(defines.get()), S_OK);
    EXPECT_EQ(lines.Text(), "_Layout1_Mixer1_gain=0xa0\r\n");
    // The define puts an "a" in front of the same symbol and ends in a bare newline, whereas the
    // map line ends in carriage return and newline. Both print the address in lower-case
    // hexadecimal.
    EXPECT_EQ(defines.Text(), "#define\t\ta_Layout1_Mixer1_gain\t\t\t0xa0\n");

    // A pointer, its members, then its pointee; the first failure stops the walk.
    CModuleVariable st(ptrType);
    st.mSetAttributes("st", "", "", false, false, "");
    st.mSetPointerInfo("T", "", "", "");
    auto* a = new CModuleVariable(intType);
    a->mSetAttributes("a", "", "", false, false, "");
    auto* b = new CModuleVariable(intType);
    b->mSetAttributes("b", "", "", false, false, "");
    st.m_members = {a, b};
    // The members get no such call of their own, yet their symbols carry the same prefix. The
    // pointer is looked up as &Layout1_Mixer1.st and its member as &Layout1_Mixer1st.a, with the
    // dot moved behind the parent's name.
    st.mSetSymbolNames("Layout1", "Mixer1");
    // The entry for b is left out on purpose: the pointer and a resolve and keep their addresses,
    // then the lookup fails at b and names that symbol in the output.
    env.symbols = {{"&Layout1_Mixer1.st", 0x10}, {"&Layout1_Mixer1st.a", 0x20}};
    EXPECT_EQ(st.mLookUpAddress(), E_FAIL);
    EXPECT_EQ(st.m_dspAddress, 0x10);
    EXPECT_EQ(a->m_dspAddress, 0x20);
    EXPECT_EQ(s.output.Text(), "Symbol Lookup error: Unable to locate address for symbol &Layout1_Mixer1st.b\n");
    env.symbols["&Layout1_Mixer1st.b"] = 0x24;
    EXPECT_EQ(st.mLookUpAddress(), S_OK);
    CapturedFile all;
    st.mWriteSymbolMapLines(all.get());
    // In the map lines the dot of a member symbol becomes an underscore, so st.a is written as
    // st_a. The pointer comes first, then the members in list order.
    EXPECT_EQ(all.Text(), "_Layout1_Mixer1_st=0x10\r\n_Layout1_Mixer1st_a=0x20\r\n_Layout1_Mixer1st_b=0x24\r\n");

    std::map<std::string, std::uint32_t> partial = {{"_Layout1_Mixer1_st", 1}};
    EXPECT_EQ(st.mLookUpAddressFromMap(partial), E_FAIL);
    // Only the pointer is in this map, so the walk fails at a. Its earlier address 0x20 is reset
    // to 0, which keeps a stale address from being used as a resolved one.
    EXPECT_EQ(a->m_dspAddress, 0);
}

}  // namespace
