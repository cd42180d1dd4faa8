// Module variables in their instance's evaluator: registered names, lookups and stores through
// expression cells, clamping and resizing, re-evaluation after writes and its run-time error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/services/fakes/fakes.h"
#include "platform/services/strutil.h"
#include "ztapp/definitions/expr/cgexprevaluator.h"
#include "ztapp/model/variables/modulevariable.h"
#include "ztapp/model/variables/tests/captured.h"

namespace {

// Stands in for the module instance: forwards the evaluator's callbacks to the variables and
// records range notifications.
class Instance : public IModuleVariableEnv {
public:
    // Installs itself as the global environment and keeps the former one for the destructor. The
    // evaluator is given the two static callbacks, so a lookup or store it makes ends in a
    // variable's own method.
    Instance() : m_prev(g_pModuleVariableEnv)
    {
        g_pModuleVariableEnv = this;
        int error = 0;
        evaluator = std::make_unique<CGExprEvaluator>(&Lookup, &Store, nullptr, this, &error);
    }
    ~Instance() override
    {
        // The former environment comes back before the variables go, so their destructors no
        // longer meet this instance through the global. The evaluator is a member and is destroyed
        // after this body, so it outlives the variables registered in it.
        g_pModuleVariableEnv = m_prev;
        for (CModuleVariable* v : vars)
            delete v;
    }
    // Takes ownership: the destructor deletes what is added. The pointer comes back unchanged so
    // that a test can still set addresses, flags and expressions on it before Register.
    CModuleVariable* Add(CModuleVariable* v)
    {
        vars.push_back(v);
        return v;
    }
    // Registers the variables in the order of adding and goes on after a failure. With several
    // failures the last nonzero code is returned; 0 means that none failed.
    int Register()
    {
        int r = 0;
        for (CModuleVariable* v : vars)
            if (int e = v->mRegisterExpressions(evaluator.get()))
                r = e;
        return r;
    }
    bool mIsRecordingChanges() override { return recording; }
    // Lines in the output window start with this name, as in "Inst1.b: ...". An evaluator other
    // than this instance's own gets an empty name.
    std::string mInstanceNameOf(CGExprEvaluator* ev) override { return ev == evaluator.get() ? "Inst1" : ""; }
    void VariableRangeDidChange(CGExprEvaluator*, CModuleVariable* v, double min, double max) override
    {
        // std::to_string prints a double with six decimals, hence expected texts such as "a
        // 3.000000 10.000000".
        ranges.push_back(v->m_name + " " + std::to_string(min) + " " + std::to_string(max));
    }

    // The owner handed back is the one given at registration, which is the variable and not the
    // instance. With no Instance at hand here, the failure switch has to be static.
    static int Lookup(void* owner, const char* name, MxeValue* out, int index)
    {
        if (s_failLookups)
            return -294;
        return static_cast<CModuleVariable*>(owner)->mGetExpressionValue(name, out, index);
    }
    // The callback returns nothing, so the status of the store is dropped. Tests that need the
    // status call mSetExpressionValue directly.
    static void Store(void* owner, const char* name, MxeValue value, int index, void*)
    {
        static_cast<CModuleVariable*>(owner)->mSetExpressionValue(name, value, index);
    }

    std::unique_ptr<CGExprEvaluator> evaluator;
    // Owned raw pointers in the order of adding; tests rely on that order when they use an index,
    // as in vars[1].
    CModuleVariableList vars;
    std::vector<std::string> ranges;
    bool recording = false;
    // Shared by all instances, so a test that sets it must clear it again or lookups in later
    // tests would fail too.
    static inline bool s_failLookups = false;

private:
    IModuleVariableEnv* m_prev;
};

// Builds a settable scalar held to -100..100. A given expression becomes the default, and value is
// then just the starting number. The DSP address is the same 0x40 for each variable made here, so
// a test that tells writes apart must assign others.
CModuleVariable* Int(const char* name, int value, bool tunable, const char* defaultExpr = nullptr)
{
    auto* v = new CModuleVariable(intType);
    v->mSetAttributes(name, "", "", true, tunable, "");
    v->mSetIntRange(-100, false, "", false, 100, false, "", false, value, defaultExpr != nullptr,
                    defaultExpr ? defaultExpr : "");
    v->m_dspAddress = 0x40;
    return v;
}

// Builds a settable, tunable array with bounds 0..10 and as many elements as the list. With
// defaultIsExpr the default counts as computed from top.k; the test that asks for this stores into
// cells directly, so the expression is not evaluated there.
CModuleVariable* IntArray(const char* name, std::vector<int> values, bool defaultIsExpr = false)
{
    auto* v = new CModuleVariable(intArrayType);
    v->mSetAttributes(name, "", "", true, true, "");
    v->mSetIntArrayRange(static_cast<int>(values.size()), false, "", 0, false, "", 10, false, "", &values,
                         defaultIsExpr, defaultIsExpr ? "top.k" : "");
    return v;
}

// The bounds are 0..1, but the list is not held to them: the lookup test gives 4 as an element and
// reads 4.0 back.
CModuleVariable* RealArray(const char* name, std::vector<double> values)
{
    auto* v = new CModuleVariable(floatArrayType);
    v->mSetAttributes(name, "", "", true, false, "");
    v->mSetFloatArrayRange(static_cast<int>(values.size()), false, "", 0, false, "", 1, false, "", &values, false,
                           "");
    return v;
}

MxeValue IntCell(int v)
{
    MxeValue c{};
    c.type = MXE_INT;
    c.v.i = v;
    return c;
}

// A real cell also goes into integer bounds and sizes, where the fraction is cut off: 3.9 gives a
// bound of 3 and 2.9 a size of 2.
MxeValue RealCell(double v)
{
    MxeValue c{};
    c.type = MXE_REAL;
    c.v.r = v;
    return c;
}

// Registration decides the names under which the evaluator knows a variable. A meta variable goes
// under "meta.", the others here under "top."; a pointee takes its pointer's name, and a member's
// name is appended to the pointer's, as in top.Q.M.
TEST(VariableExpressions, NamesOfVariablesPointeesAndMembers)
{
    ScopedServices s;
    Instance inst;
    CModuleVariable* meta = inst.Add(Int("g", 1, false));
    // Has to be set before Register, which chooses the prefix by it.
    meta->m_isMeta = true;
    inst.Add(Int("h", 1, true));
    auto* p = inst.Add(new CModuleVariable(ptrType));
    p->mSetAttributes("P", "", "", false, false, "");
    p->mSetPointerInfo("Arr", "", "", "");
    // The pointee is itself named Arr, yet it is found as top.P below: the pointer's name counts,
    // not its own.
    p->m_pointee = IntArray("Arr", {1, 2});
    auto* q = inst.Add(new CModuleVariable(ptrType));
    q->mSetAttributes("Q", "", "", false, false, "");
    q->mSetPointerInfo("St", "", "", "");
    q->m_members = {Int("M", 0, true), IntArray("V", {0})};
    auto* user = inst.Add(new CModuleVariable(userPtrType));
    user->mSetAttributes("U", "", "", false, false, "");
    ASSERT_EQ(inst.Register(), 0);

    CGExprEvaluator& ev = *inst.evaluator;
    const std::pair<const char*, void*> owners[] = {
        {"meta.g", meta},           {"meta.g.min", meta},           {"meta.g.max", meta},
        {"top.h", inst.vars[1]},    {"top.P", p->m_pointee},        {"top.P.size", p->m_pointee},
        {"top.P.alignment", p->m_pointee}, {"top.Q.M", q->m_members[0]}, {"top.Q.V.size", q->m_members[1]},
    };
    for (auto [name, owner] : owners)
        EXPECT_EQ(ev.mFindOwner(name), owner) << name;
    // The owner of top.P is the pointee, so finding the pointer itself takes this separate lookup.
    // The user pointer has no entry and gives null.
    EXPECT_EQ(ev.mFindPointerVariable("top.P"), p);
    EXPECT_EQ(ev.mFindPointerVariable("top.U"), nullptr);
    // Names that were not registered stay empty: the user pointer has no value cell, and the
    // scalar h has no size cell.
    EXPECT_EQ(user->m_evalName, "");
    EXPECT_EQ(inst.vars[1]->m_evalSizeName, "");
    EXPECT_EQ(p->m_pointee->m_evaluator, &ev);
    // The variable h already holds this name, and a second registration is refused with a code of
    // its own.
    EXPECT_EQ(ev.mAddVariable("top.h", nullptr, nullptr, false, 0), CGE_DUPLICATE);
}

// Calls the lookup without an evaluator. The suffix of the name selects value, bound, size or
// alignment; the index selects one element or, at -1, the array as a whole.
TEST(VariableExpressions, LookupsByNameKindAndIndex)
{
    ScopedServices s;
    CModuleVariable* arr = RealArray("a", {0.5, 1, 2, 3, 4});
    std::unique_ptr<CModuleVariable> own(arr);
    arr->m_alignment = 8;
    MxeValue v{};
    // At index -1 the cell receives a handle to the array, which is the variable itself, and not
    // its elements.
    EXPECT_EQ(arr->mGetExpressionValue("top.a", &v, -1), 0);
    EXPECT_EQ(v.type, MXE_REAL_ARRAY);
    EXPECT_EQ(v.v.handle, arr);
    // A null name stands for the plain value. With five elements, index 4 is the last one and 5 is
    // refused.
    EXPECT_EQ(arr->mGetExpressionValue(nullptr, &v, 4), 0);
    EXPECT_EQ(v.v.r, 4.0);
    EXPECT_EQ(arr->mGetExpressionValue(nullptr, &v, 5), CGE_INDEX);
    EXPECT_EQ(arr->mGetExpressionValue("top.a.max", &v, -1), 0);
    EXPECT_EQ(v.type, MXE_REAL);
    EXPECT_EQ(arr->mGetExpressionValue("top.a.size", &v, -1), 0);
    EXPECT_EQ(v.v.i, 5);
    EXPECT_EQ(arr->mGetExpressionValue("top.a.alignment", &v, -1), 0);
    EXPECT_EQ(v.v.i, 8);

    std::unique_ptr<CModuleVariable> scalar(Int("n", 3, false));
    // A scalar has bounds but no size, so the size name is an error while the minimum can be read.
    EXPECT_EQ(scalar->mGetExpressionValue("top.n.size", &v, -1), CGE_HOST_ERROR);
    EXPECT_EQ(scalar->mGetExpressionValue("top.n.min", &v, -1), 0);
    EXPECT_EQ(v.type, MXE_INT);
    EXPECT_EQ(v.v.i, -100);
    EXPECT_EQ(GetExpressionNameKind(".min"), kExprValue);   // too short to carry a suffix
    EXPECT_EQ(GetExpressionNameKind("x.alignment"), kExprAlignment);
}

// Storing a bound notifies the instance and holds the present values to the new range. Values
// computed by an expression are left alone, though their bound changes and is notified too.
TEST(VariableExpressions, StoredBoundsClampValuesAndTellTheInstance)
{
    ScopedServices s;
    Instance inst;
    CModuleVariable* a = inst.Add(IntArray("a", {1, 5, 2}));
    CModuleVariable* computed = inst.Add(IntArray("c", {1, 5, 2}, true));
    // With the minimum at 3, the elements 1 and 2 rise to 3, and 5 already lies inside 3..10.
    EXPECT_EQ(a->mSetExpressionValue("top.a.min", IntCell(3), -1), 0);
    EXPECT_EQ(a->m_intArray, (std::vector<int>{3, 5, 3}));
    EXPECT_EQ(a->m_intMin, 3);
    EXPECT_EQ(computed->mSetExpressionValue("top.c.min", RealCell(3.9), -1), 0);
    EXPECT_EQ(computed->m_intArray, (std::vector<int>{1, 5, 2}));
    EXPECT_EQ(computed->m_intMin, 3);   // a real cell is truncated into an integer bound
    EXPECT_EQ(inst.ranges, (std::vector<std::string>{"a 3.000000 10.000000", "c 3.000000 10.000000"}));

    std::unique_ptr<CModuleVariable> f(Int("f", 50, true));
    // The helper makes an integer variable and the type is changed afterwards, so the real value
    // has to be set by hand.
    f->mSetType(floatType);
    f->m_floatValue = 0.75;
    // An integer cell is accepted for a real bound; the maximum of 0 pulls 0.75 down to 0.
    EXPECT_EQ(f->mSetExpressionValue("top.f.max", IntCell(0), -1), 0);
    EXPECT_EQ(f->m_floatValue, 0.0);
    // A string cell is refused with an error, whereas an unset cell returns 0.
    EXPECT_EQ(f->mSetExpressionValue("top.f.max", MxeValue{MXE_STRING, {}}, -1), CGE_HOST_ERROR);
    EXPECT_EQ(f->mSetExpressionValue("top.f.max", MxeValue{MXE_UNSET, {}}, -1), 0);
    EXPECT_EQ(f->mSetExpressionValue("top.f.size", IntCell(2), -1), CGE_HOST_ERROR);

    // Bounds set by the user move no value.
    std::unique_ptr<CModuleVariable> g(Int("g", 50, true));
    g->mSetIntMax(10);
    EXPECT_EQ(g->m_intMax, 10);
    EXPECT_EQ(g->m_intValue, 50);
}

// Takes one array through growth, refusals and shrinking. The steps build on each other: the size
// goes from 5 to 8, stays there through the refusals, and ends at 2.
TEST(VariableExpressions, SizesAndElementsThroughCells)
{
    ScopedServices s;
    std::unique_ptr<CModuleVariable> a(RealArray("a", {0.5, 0.5, 0.5, 0.5, 0.5}));
    EXPECT_EQ(a->mSetExpressionValue("top.a.size", IntCell(8), -1), 0);
    EXPECT_EQ(a->m_arraySize, 8);
    EXPECT_EQ(a->m_floatArray, std::vector<double>(8, 0.5));
    // A size of -1 is accepted and changes nothing, while -2 and 1e12 are index errors. The size
    // is checked after each because a refused resize must leave the array as it was.
    EXPECT_EQ(a->mSetExpressionValue("top.a.size", IntCell(-1), -1), 0);
    EXPECT_EQ(a->m_arraySize, 8);
    EXPECT_EQ(a->mSetExpressionValue("top.a.size", IntCell(-2), -1), CGE_INDEX);
    EXPECT_EQ(a->m_arraySize, 8);
    EXPECT_EQ(a->mSetExpressionValue("top.a.size", RealCell(1e12), -1), CGE_INDEX);
    EXPECT_EQ(a->m_arraySize, 8);
    EXPECT_EQ(a->mSetExpressionValue("top.a.size", RealCell(2.9), -1), 0);
    EXPECT_EQ(a->m_floatArray, (std::vector<double>{0.5, 0.5}));

    // An index from 0 up writes a single element. After the shrink the array has two, so index 1
    // is the last and index 2 is refused without touching them.
    EXPECT_EQ(a->mSetExpressionValue("top.a", RealCell(0.25), 1), 0);
    EXPECT_EQ(a->mSetExpressionValue("top.a", RealCell(0.75), 2), CGE_INDEX);
    EXPECT_EQ(a->m_floatArray, (std::vector<double>{0.5, 0.25}));
    // A scalar stored at index -1 fills the whole array and becomes its default as well.
    EXPECT_EQ(a->mSetExpressionValue("top.a", IntCell(1), -1), 0);
    EXPECT_EQ(a->m_floatArray, (std::vector<double>{1, 1}));
    EXPECT_EQ(a->m_floatDefault, 1.0);
    EXPECT_EQ(a->mSetExpressionValue("top.a.alignment", IntCell(16), -1), 0);
    EXPECT_EQ(a->m_alignment, 16);
}

// A user's write to a passes through the evaluator to b, and both values reach the DSP inside one
// atomic group. A variable that no expression reads gets a plain group instead.
TEST(VariableExpressions, WritesReEvaluateDependantsInOneAtomicGroup)
{
    ScopedServices s;
    Instance inst;
    inst.recording = true;
    CModuleVariable* a = inst.Add(Int("a", 2, true));
    CModuleVariable* b = inst.Add(Int("b", 0, true, "top.a * 2"));
    // The helper gave b the address 0x40 too; with 0x44 the log shows 64 for a and 68 for b.
    b->m_dspAddress = 0x44;
    CModuleVariable* lone = inst.Add(Int("lone", 0, true));
    ASSERT_EQ(inst.Register(), 0);
    ASSERT_EQ(inst.evaluator->mLinkAndEvaluate(), 0);
    EXPECT_EQ(b->m_intValue, 4);

    // Drops whatever the first evaluation logged, so the comparison below sees the calls of one
    // write.
    s.host.calls.clear();
    EXPECT_TRUE(a->mSetIntValue(5, false));
    EXPECT_EQ(b->m_intValue, 10);
    std::vector<std::string> ops;
    // Integer writes carry address and value in their text, so one list checks order, target and
    // content together. The changed variable comes first, its dependant second.
    for (const auto& c : s.host.calls)
        ops.push_back(c.op + (c.op == "writeInt" ? " " + std::to_string(c.addr) + "=" + std::to_string(c.value) : ""));
    EXPECT_EQ(ops, (std::vector<std::string>{"begin.atomic", "writeInt 64=5", "writeInt 68=10", "end"}));
    EXPECT_TRUE(a->m_modified && a->m_modifiedInAtomicGroup);
    EXPECT_TRUE(b->m_modified && b->m_modifiedInAtomicGroup);
    // The group counter is global, so it has to be back at 0 once the write is done.
    EXPECT_EQ(g_nAtomicVariableGroups, 0);

    lone->mSetIntValue(1, false);
    EXPECT_TRUE(lone->m_modified);
    EXPECT_FALSE(lone->m_modifiedInAtomicGroup);
    // Counted from the end because the log still holds the earlier group. This write adds three
    // calls, and the first of them is a plain "begin", not "begin.atomic".
    EXPECT_EQ(s.host.calls[s.host.calls.size() - 3].op, "begin");
}

// One write travels in steps: a feeds b's minimum, the new minimum moves b's value, and that value
// feeds c. b's value changes by clamping and not by an expression of its own, so c is right only
// if the clamp leads to re-evaluation as well.
TEST(VariableExpressions, ClampingByAComputedBoundReachesTheValuesDependants)
{
    ScopedServices s;
    Instance inst;
    CModuleVariable* a = inst.Add(Int("a", 0, false));
    CModuleVariable* b = inst.Add(Int("b", 5, true));
    // The helper takes an expression for the default alone, so one for a bound is set on the
    // fields, before Register.
    b->m_intMinIsExpression = true;
    b->m_intMinExpression = "top.a";
    CModuleVariable* c = inst.Add(Int("c", 0, false, "top.b + 1"));
    ASSERT_EQ(inst.Register(), 0);
    ASSERT_EQ(inst.evaluator->mLinkAndEvaluate(), 0);
    EXPECT_EQ(c->m_intValue, 6);
    s.host.calls.clear();
    inst.ranges.clear();
    // The 9 lifts b's minimum from 0 to 9, b itself from 5 to 9 and c from 6 to 10.
    a->mSetIntValue(9, false);
    EXPECT_EQ(b->m_intMin, 9);
    EXPECT_EQ(b->m_intValue, 9);
    EXPECT_EQ(c->m_intValue, 10);
    EXPECT_EQ(inst.ranges, (std::vector<std::string>{"b 9.000000 100.000000"}));
    // b alone is tunable here. The log holds three calls, the middle one carrying b's new value.
    ASSERT_EQ(s.host.calls.size(), 3u);
    EXPECT_EQ(s.host.calls[1].value, 9);
}

// Builds a real scalar at 0 with the symmetric range -bound..bound. A bound of 1e300 is far beyond
// a float, so such a range does not by itself stop a value the DSP cannot hold.
CModuleVariable* Real(const char* name, double bound, const char* defaultExpr = nullptr)
{
    auto* v = new CModuleVariable(floatType);
    v->mSetAttributes(name, "", "", true, true, "");
    v->mSetFloatRange(-bound, false, "", false, bound, false, "", false, 0, defaultExpr != nullptr,
                      defaultExpr ? defaultExpr : "");
    return v;
}

// What an expression gives a variable goes by the rule of a value the user gives: held to the range,
// and refused (the value kept) beyond what a float holds; the DSP never gets an infinity. The output
// window hears of it once for each variable.
TEST(VariableExpressions, AComputedValueOutOfReachIsHeldToTheRangeOrRefused)
{
    ScopedServices s;
    Instance inst;
    // a and n are the inputs. b and c share one expression and differ in range, which separates a
    // value held to its maximum from one refused as too big for a float; d and q show an integer
    // and a fraction given no number.
    CModuleVariable* a = inst.Add(Real("a", 1e300));
    CModuleVariable* b = inst.Add(Real("b", 100, "top.a * 1e30"));
    CModuleVariable* c = inst.Add(Real("c", 1e300, "top.a * 1e30"));
    CModuleVariable* n = inst.Add(Real("n", 1e300));
    CModuleVariable* d = inst.Add(Int("d", 0, true, "sqrt(top.n)"));
    CModuleVariable* q = inst.Add(Real("q", 1, "sqrt(top.n) / 10"));
    q->mSetType(fract32Type);
    const std::uint32_t addrB = 0x44, addrC = 0x48, addrD = 0x4C, addrQ = 0x54;
    a->m_dspAddress = 0x40, b->m_dspAddress = addrB, c->m_dspAddress = addrC;
    n->m_dspAddress = 0x50, d->m_dspAddress = addrD, q->m_dspAddress = addrQ;
    ASSERT_EQ(inst.Register(), 0);
    ASSERT_EQ(inst.evaluator->mLinkAndEvaluate(), 0);
    // Gives the results a known state other than 0, so that a kept value can be told from a reset
    // one: 1e-29 * 1e30 is 10 for b and c, and the root of 49 makes d 7 and q 0.7.
    ASSERT_TRUE(a->mSetFloatValue(1e-29, false));
    ASSERT_EQ(b->m_floatValue, 10.0);
    ASSERT_EQ(c->m_floatValue, 10.0);
    ASSERT_TRUE(n->mSetFloatValue(49, false));
    ASSERT_EQ(d->m_intValue, 7);
    ASSERT_DOUBLE_EQ(q->m_floatValue, 0.7);
    s.output.mClearMessages();

    // 1e10 * 1e30 is 1e40: b is cut to 100, while c, whose range would allow it, stays at 10
    // because a float cannot hold it. The second round gives 2e40 and must neither write b again
    // nor add a message.
    for (double given : {1e10, 2e10}) {
        SCOPED_TRACE(given);
        s.host.calls.clear();
        EXPECT_TRUE(a->mSetFloatValue(given, false));
        EXPECT_EQ(b->m_floatValue, 100.0);
        EXPECT_EQ(c->m_floatValue, 10.0);
        std::vector<std::pair<std::uint32_t, float>> written;
        for (const auto& call : s.host.calls)
            if (call.op == "writeFloat" && call.addr != 0x40) {
                // The log keeps a float as its bit pattern in an integer. memcpy turns the bits
                // back into a float without breaking the aliasing rules.
                const auto bits = static_cast<std::uint32_t>(call.value);
                float f = 0;
                std::memcpy(&f, &bits, sizeof f);
                written.emplace_back(call.addr, f);
            }
        // b reaches its maximum once; c is not written at all.
        const std::vector<std::pair<std::uint32_t, float>> once = {{addrB, 100.0f}};
        EXPECT_EQ(written, given == 1e10 ? once : decltype(written){});
    }
    // An expression that gives no number (the root of a negative) leaves an integer and a fraction as
    // they were, unwritten: neither takes 0 or NaN unseen.
    s.host.calls.clear();
    EXPECT_TRUE(n->mSetFloatValue(-1, false));
    EXPECT_EQ(d->m_intValue, 7);
    EXPECT_DOUBLE_EQ(q->m_floatValue, 0.7);
    for (const auto& call : s.host.calls) {
        EXPECT_TRUE(call.addr != addrD && call.addr != addrQ) << call.op << " " << call.addr;
    }
    const std::string told = s.output.Text();
    // The text before d's first line is compared in full, so a second line for b or c, with 2e+40
    // from the second round, would fail here.
    EXPECT_EQ(told.substr(0, told.find("Inst1.d: ")),
              "Inst1.b: the value 1e+40 its expression gives lies outside the variable's range (-100 to 100); 100 is "
              "used.\n"
              "Inst1.c: the value 1e+40 its expression gives is beyond a float's range; the variable keeps its "
              "value.\n");
    for (const char* who : {"Inst1.d: its expression gives ", "Inst1.q: its expression gives "}) {
        const std::size_t at = told.find(who);
        ASSERT_NE(at, std::string::npos) << told;
        EXPECT_NE(told.find("nan, not a number the variable can take; the variable keeps its value.\n", at),
                  std::string::npos)
            << told;
    }
}

// Everything an expression cell may change, as text: a failed comparison shows what moved.
std::string Held(const CModuleVariable& v)
{
    std::string s = zt::StrPrintf("value %d/%g bounds %d..%d/%g..%g size %d align %d defaults %d/%g elements",
                                  v.m_intValue, v.m_floatValue, v.m_intMin, v.m_intMax, v.m_floatMin, v.m_floatMax,
                                  v.m_arraySize, v.m_alignment, v.m_intDefault, v.m_floatDefault);
    for (int e : v.m_intArray)
        s += " " + std::to_string(e);
    for (double e : v.m_floatArray)
        s += zt::StrPrintf(" %g", e);
    return s;
}

// An expression that gives no number (NaN or an infinity) is refused for every cell of an integer or
// real variable, scalar or array: the variable keeps its value, bounds, size and elements, the DSP
// hears nothing, and the output window has one line naming the cell.
TEST(VariableExpressions, AResultThatIsNoNumberIsRefusedForEveryCell)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Scalars have three cells and arrays five, so the four types make 16 cells, and four results
    // for each make 64 cases.
    const int types[] = {intType, floatType, intArrayType, floatArrayType};
    const struct {
        const char* suffix;
        const char* its;     // the cell as the output window names it, before "expression"
        const char* keeps;   // and after "the variable keeps its"
        bool arraysOnly;
    } cells[] = {{"", "", "value", false},
                 {".min", "minimum ", "minimum", false},
                 {".max", "maximum ", "maximum", false},
                 {".size", "size ", "size", true},
                 {".alignment", "alignment ", "alignment", true}};
    // A NaN is printed without regard to its sign, while an infinity keeps its own.
    const struct {
        double result;
        const char* printed;
    } results[] = {{std::nan(""), "nan"}, {-std::nan(""), "nan"}, {inf, "inf"}, {-inf, "-inf"}};
    for (int type : types) {
        for (const auto& cell : cells) {
            if (cell.arraysOnly && !IsArrayType(type))
                continue;
            for (const auto& r : results) {
                const std::string name = std::string("top.v") + cell.suffix;
                SCOPED_TRACE(std::string(GetVariableTypeName(type)) + " " + name + " = " + std::to_string(r.result));
                // Services and instance are made anew for each case. A refusal is told once for a
                // cell, so a shared variable would keep silent in later cases.
                ScopedServices s;
                Instance inst;
                // A value a NaN bound taken as 0 would move: below 0 for a minimum, above it otherwise.
                const int start = cell.keeps == std::string("minimum") ? -50 : 50;
                CModuleVariable* v = inst.Add(new CModuleVariable(type));
                v->mSetAttributes("v", "", "", true, true, "");
                std::vector<int> ints(3, start);
                std::vector<double> reals(3, start);
                if (type == intType)
                    v->mSetIntRange(-100, false, "", false, 100, false, "", false, start, false, "");
                else if (type == floatType)
                    v->mSetFloatRange(-100, false, "", false, 100, false, "", false, start, false, "");
                else if (type == intArrayType)
                    v->mSetIntArrayRange(3, false, "", -100, false, "", 100, false, "", &ints, false, "");
                else
                    v->mSetFloatArrayRange(3, false, "", -100, false, "", 100, false, "", &reals, false, "");
                v->m_alignment = 4;
                v->m_dspAddress = 0x40;
                ASSERT_EQ(inst.Register(), 0);
                // Taken after Register, so that the comparison covers the store alone.
                const std::string before = Held(*v);

                // The refusal is no error to the caller: the store returns 0, and the output
                // window is where it shows.
                EXPECT_EQ(v->mSetExpressionValue(name.c_str(), RealCell(r.result), -1), 0);
                EXPECT_EQ(Held(*v), before);
                std::string calls;
                for (const auto& c : s.host.calls)
                    calls += c.op + " ";
                // The log was not cleared after Register, so this also requires that registration
                // called nothing on the host.
                EXPECT_EQ(calls, "");
                EXPECT_EQ(inst.ranges, std::vector<std::string>{});
                EXPECT_EQ(s.output.Text(), zt::StrPrintf("Inst1.v: its %sexpression gives %s, not a number the "
                                                         "variable can take; the variable keeps its %s.\n",
                                                         cell.its, r.printed, cell.keeps));
            }
        }
    }
}

// A cell refused again and again is told of once; given a number, it is held as before, and refused
// anew it is told of again. Its refusal silences no other cell's.
TEST(VariableExpressions, ACellThatGivesNoNumberIsToldOnceUntilItGivesANumber)
{
    ScopedServices s;
    Instance inst;
    CModuleVariable* n = inst.Add(Real("n", 1e300));
    // Set on the field because nothing is registered yet. The root of 4 makes w 2 and both maxima
    // 20, with v's 15 inside.
    n->m_floatValue = 4;
    n->m_dspAddress = 0x40;
    CModuleVariable* w = inst.Add(Int("w", 0, true, "sqrt(top.n)"));
    // w has two cells that fail together, its value and its maximum, so a message held back per
    // variable instead of per cell would lose a line.
    w->m_intMaxIsExpression = true;
    w->m_intMaxExpression = "sqrt(top.n) * 10";
    CModuleVariable* v = inst.Add(Int("v", 15, true));
    v->m_intMaxIsExpression = true;
    v->m_intMaxExpression = "sqrt(top.n) * 10";
    // Differs from the 0x40 of n and w, so that a write to v can be recognised below.
    v->m_dspAddress = 0x48;
    ASSERT_EQ(inst.Register(), 0);
    ASSERT_EQ(inst.evaluator->mLinkAndEvaluate(), 0);
    ASSERT_EQ(w->m_intValue, 2);
    ASSERT_EQ(v->m_intMax, 20);
    s.output.mClearMessages();

    const std::string maxW = "Inst1.w: its maximum expression gives nan, not a number the variable can take; the "
                             "variable keeps its maximum.\n";
    const std::string valueW = "Inst1.w: its expression gives nan, not a number the variable can take; the variable "
                               "keeps its value.\n";
    const std::string maxV = "Inst1.v: its maximum expression gives nan, not a number the variable can take; the "
                             "variable keeps its maximum.\n";
    // Two refusals in a row, for the roots of -1 and -4, must leave one line for each failing
    // cell.
    EXPECT_TRUE(n->mSetFloatValue(-1, false));
    EXPECT_TRUE(n->mSetFloatValue(-4, false));
    EXPECT_EQ(w->m_intMax, 20);
    EXPECT_EQ(w->m_intValue, 2);
    EXPECT_EQ(v->m_intMax, 20);
    EXPECT_EQ(v->m_intValue, 15);
    // The evaluator's order of the cells is its own: the lines are compared sorted.
    auto told = [&s] {
        std::vector<std::string> lines;
        for (const auto& line : s.output.Lines())
            lines.push_back(line.text + "\n");
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    EXPECT_EQ(told(), (std::vector<std::string>{maxV, valueW, maxW}));

    // A number again: the bound computed and the value held to it, on the DSP too.
    s.output.mClearMessages();
    s.host.calls.clear();
    // The root of 1 makes the maximum 10, which pulls v from 15 down to 10.
    EXPECT_TRUE(n->mSetFloatValue(1, false));
    EXPECT_EQ(v->m_intMax, 10);
    EXPECT_EQ(v->m_intValue, 10);
    bool written = false;
    // Looks for one write instead of comparing the whole log, since other variables change in the
    // same round.
    for (const auto& c : s.host.calls)
        written |= c.op == "writeInt" && c.addr == 0x48 && c.value == 10;
    EXPECT_TRUE(written);
    EXPECT_EQ(s.output.Text(), "");

    EXPECT_TRUE(n->mSetFloatValue(-1, false));
    // The bound kept is the one computed last, 10, and not the earlier 20.
    EXPECT_EQ(v->m_intMax, 10);
    EXPECT_EQ(v->m_intValue, 10);
    EXPECT_EQ(told(), (std::vector<std::string>{maxV, maxW}));
}

// The write itself succeeds and the evaluation after it fails. The failure is expected in three
// places: the global error code, the output window and one message box.
TEST(VariableExpressions, FailedReEvaluationIsReportedAndRecorded)
{
    ScopedServices s;
    Instance inst;
    CModuleVariable* a = inst.Add(Int("a", 2, false));
    inst.Add(Int("b", 0, false, "top.a + 1"));
    ASSERT_EQ(inst.Register(), 0);
    ASSERT_EQ(inst.evaluator->mLinkAndEvaluate(), 0);
    // Switched on after the first evaluation, which had to succeed, and off again before the
    // checks, so that a failing check cannot leave it set.
    Instance::s_failLookups = true;
    a->mSetIntValue(7, false);
    Instance::s_failLookups = false;
    EXPECT_EQ(a->m_intValue, 7);   // the changed value stays
    EXPECT_EQ(g_hrAutomationError, static_cast<HRESULT>(0x80049C4Du));
    // Stops the test if there are no lines, because back() on an empty list is undefined.
    ASSERT_FALSE(s.output.Lines().empty());
    EXPECT_EQ(s.output.Lines().back().text, "Run-time XML expression error.  Expression evaluation error.");
    EXPECT_EQ(s.boxes.shown.size(), 1u);
}

// A slave pointer names its target by the evaluator's name, such as top.buf, and not by a C
// symbol. Writing its initializer therefore needs Register first, to find the target, and
// mSetSymbolNames, for the symbol that is written.
TEST(VariableExpressions, SlavePointersFindTheirTargetInTheEvaluator)
{
    ScopedServices s;
    Instance inst;
    auto* p = inst.Add(new CModuleVariable(ptrType));
    p->mSetAttributes("buf", "", "", false, false, "");
    p->mSetPointerInfo("Arr", "", "", "");
    p->m_pointee = IntArray("Arr", {0});
    auto* slave = inst.Add(new CModuleVariable(slavePtrType));
    slave->mSetAttributes("alias", "", "", false, false, "");
    slave->mSetPointerInfo("top.buf", "", "", "");
    // An unknown target does not stop registration, which still returns 0; it comes to light when
    // the initializer is written.
    auto* lost = inst.Add(new CModuleVariable(slavePtrType));
    lost->mSetAttributes("lost", "", "", false, false, "");
    lost->mSetPointerInfo("top.nothing", "", "", "");
    ASSERT_EQ(inst.Register(), 0);
    for (CModuleVariable* v : inst.vars)
        v->mSetSymbolNames("Layout1", "Mix1");

    CapturedFile f;
    slave->mWriteInitializer(f.get());
    // The symbol is built from the target's name, buf, and not from alias, and points at the first
    // element.
    EXPECT_EQ(f.Text(), "\t/**\taux array alias **/\n\t &Layout1_Mix1buf[0],\n\n");
    CapturedFile g;
    lost->mWriteInitializer(g.get());
    // A lost target still yields an initializer, NULL, with the name that was not found in the
    // comment before it.
    EXPECT_EQ(g.Text(), "\t/**\tERROR: Slave pointer with reference\tto undefined render\tvariable. top.nothing **/\n\t  NULL,\n\n");
    EXPECT_EQ(s.output.Lines().back().text, "Module XML file\terror.  Undefined variable.");
}

}  // namespace
