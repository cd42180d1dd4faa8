#include "ztapp/definitions/expr/cgexprevaluator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <random>
#include <map>
#include <string>
#include <vector>

#include "platform/services/fakes/fakes.h"

namespace {

// One named value of the fake module instance.
struct Value {
    std::string name;
    int type = MXE_INT;       // MXE_INT, MXE_REAL, MXE_STRING or MXE_REAL_ARRAY
    double number = 0;
    std::string text;
    std::vector<double> elements;
};

struct Stored {
    std::string name;
    int index;
    double value;
    bool operator==(const Stored&) const = default;
};

struct Host {
    std::list<Value> values;   // stable addresses: they are the owners
    std::vector<Stored> stores;
    int doneCalls = 0;
    CGExprEvaluator* eval = nullptr;

    Value* Add(const std::string& name, double number, int type = MXE_INT)
    {
        values.push_back(Value{name, type, number, "", {}});
        return &values.back();
    }

    static int Lookup(void* owner, const char* name, MxeValue* out, int index)
    {
        auto* v = static_cast<Value*>(owner);
        if (name == nullptr) {   // element of an array handed out earlier
            if (index < 0 || index >= static_cast<int>(v->elements.size()))
                return CGE_INDEX;
            out->type = MXE_REAL;
            out->v.r = v->elements[index];
            return 0;
        }
        out->type = v->type;
        if (v->type == MXE_INT)
            out->v.i = static_cast<int>(v->number);
        else if (v->type == MXE_REAL)
            out->v.r = v->number;
        else if (v->type == MXE_STRING)
            out->v.s = v->text.c_str();
        else
            out->v.handle = v;
        return 0;
    }
    static void Store(void* owner, const char* name, MxeValue value, int index, void* user)
    {
        auto* host = static_cast<Host*>(user);
        auto* v = static_cast<Value*>(owner);
        double d = value.type == MXE_INT ? value.v.i : value.type == MXE_REAL ? value.v.r : -999;
        host->stores.push_back({name, index, d});
        if (index < 0) {
            if (d != v->number)
                host->eval->mSetChanged();
            v->number = d;
        } else if (index < static_cast<int>(v->elements.size())) {
            v->elements[index] = d;
        }
    }
    static void Done(void* user) { ++static_cast<Host*>(user)->doneCalls; }
};

class Evaluator : public ::testing::Test {
protected:
    void SetUp() override
    {
        eval.reset();
        host = Host{};
        m_texts.clear();
        int err = -1;
        eval = std::make_unique<CGExprEvaluator>(Host::Lookup, Host::Store, Host::Done, &host, &err);
        ASSERT_EQ(err, 0);
        host.eval = eval.get();
    }
    // Registers a value; names and expressions must outlive the evaluator, so they are kept here.
    int Add(const std::string& name, const char* expr = nullptr, double number = 0, bool tunable = false,
            int type = 0, int valueType = MXE_INT)
    {
        Value* v = host.Add(name, number, valueType);
        const char* text = nullptr;
        if (expr != nullptr) {
            m_texts.push_back(expr);
            text = m_texts.back().c_str();
        }
        return eval->mAddVariable(v->name.c_str(), v, text, tunable, type);
    }
    Value* Find(const std::string& name)
    {
        for (Value& v : host.values)
            if (v.name == name)
                return &v;
        return nullptr;
    }
    std::vector<std::string> StoredNames()
    {
        std::vector<std::string> out;
        for (const Stored& s : host.stores)
            out.push_back(s.name);
        return out;
    }

    ScopedServices services;
    Host host;
    std::unique_ptr<CGExprEvaluator> eval;
    std::list<std::string> m_texts;
};

}  // namespace

// x read by r and a, a read by r, r read by s. Both orders of x's readers: slot order puts "a"
// before "r", and "b" (standing for r) before "q" (standing for a).
TEST_F(Evaluator, DiamondEvaluatedOnceEachInOrder)
{
    struct Names { const char* a; const char* r; } variants[] = {{"a", "r"}, {"q", "b"}};
    for (const Names& n : variants) {
        SetUp();
        std::string exprR = std::string("x + ") + n.a;
        std::string exprS = std::string(n.r) + " * 2";
        ASSERT_EQ(Add("x", nullptr, 1), 0);
        ASSERT_EQ(Add(n.a, "x + 1"), 0);
        ASSERT_EQ(Add(n.r, exprR.c_str()), 0);
        ASSERT_EQ(Add("s", exprS.c_str()), 0);
        ASSERT_EQ(eval->mLinkAndEvaluate(), 0);
        EXPECT_EQ(StoredNames(), (std::vector<std::string>{n.a, n.r, "s"}));
        EXPECT_EQ(Find("s")->number, 6);

        host.stores.clear();
        Find("x")->number = 10;
        ASSERT_EQ(eval->mUpdateDependents("x"), 0);
        EXPECT_EQ(host.stores, (std::vector<Stored>{{n.a, -1, 11}, {n.r, -1, 21}, {"s", -1, 42}})) << n.a;
        EXPECT_EQ(host.doneCalls, 1);

        // Nothing really changed: no done call.
        host.stores.clear();
        ASSERT_EQ(eval->mUpdateDependents("x"), 0);
        EXPECT_EQ(host.stores.size(), 3u);
        EXPECT_EQ(host.doneCalls, 1);
        // A change of a value in the middle re-evaluates only what lies below it.
        host.stores.clear();
        Find(n.a)->number = 100;
        ASSERT_EQ(eval->mUpdateDependents(n.a), 0);
        EXPECT_EQ(StoredNames(), (std::vector<std::string>{n.r, "s"}));
        host.doneCalls = 0;
    }
}

TEST_F(Evaluator, ConstantsEvaluatedOnceAtLink)
{
    ASSERT_EQ(Add("k", "2 * 3"), 0);
    ASSERT_EQ(Add("x", nullptr, 1), 0);
    ASSERT_EQ(Add("y", "x + k"), 0);
    ASSERT_EQ(eval->mLinkAndEvaluate(), 0);
    EXPECT_EQ(host.stores, (std::vector<Stored>{{"k", -1, 6}, {"y", -1, 7}}));
    host.stores.clear();
    ASSERT_EQ(eval->mUpdateDependents("k"), 0);
    ASSERT_EQ(eval->mUpdateDependents("x"), 0);
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"y", "y"}));
}

// An update walks its dependants once and keeps the order; linking again with a new reader of the
// changed value must make the next update reach that reader too. Hosts name the changed value by
// the very text they entered or by another copy of it.
TEST_F(Evaluator, UpdateAfterLinkingAgainReachesNewReaders)
{
    for (const bool enteredText : {true, false}) {
        SCOPED_TRACE(enteredText ? "entered text" : "copy of the name");
        SetUp();
        ASSERT_EQ(Add("x", nullptr, 1), 0);
        ASSERT_EQ(Add("w", nullptr, 1), 0);
        ASSERT_EQ(Add("y", "x + 1"), 0);
        ASSERT_EQ(Add("v", "w + 1"), 0);
        const char* x = enteredText ? Find("x")->name.c_str() : "x";
        const char* w = enteredText ? Find("w")->name.c_str() : "w";
        ASSERT_EQ(eval->mLinkAndEvaluate(), 0);
        host.stores.clear();
        ASSERT_EQ(eval->mUpdateDependents(x), 0);
        ASSERT_EQ(eval->mUpdateDependents(x), 0);
        ASSERT_EQ(eval->mUpdateDependents(w), 0);
        ASSERT_EQ(eval->mUpdateDependents(x), 0);
        EXPECT_EQ(StoredNames(), (std::vector<std::string>{"y", "y", "v", "y"}));

        ASSERT_EQ(Add("z", "x * y"), 0);
        ASSERT_EQ(eval->mLinkAndEvaluate(), 0);
        host.stores.clear();
        Find("x")->number = 3;
        ASSERT_EQ(eval->mUpdateDependents(x), 0);
        EXPECT_EQ(host.stores, (std::vector<Stored>{{"y", -1, 4}, {"z", -1, 12}}));
    }
}

TEST_F(Evaluator, PerElementEvaluation)
{
    struct Case { double size; int sizeType; size_t held; std::vector<Stored> want; } cases[] = {
        {4, MXE_INT, 4, {{"v", 0, 0}, {"v", 1, 3}, {"v", 2, 6}, {"v", 3, 9}}},
        {2.5, MXE_REAL, 8, {{"v", 0, 0}, {"v", 1, 3}, {"v", 2, 6}}},
        {0, MXE_STRING, 8, {}},
        {-3, MXE_INT, 8, {}},
        {2e9, MXE_REAL, 2, {{"v", 0, 0}, {"v", 1, 3}}},   // bounded by the elements held
    };
    for (const Case& c : cases) {
        SetUp();
        ASSERT_EQ(Add("top.n", nullptr, 3), 0);
        ASSERT_EQ(Add("v.size", nullptr, c.size, false, 0, c.sizeType), 0);
        ASSERT_EQ(Add("v", "top.n * env.i", 0, true, 3, MXE_REAL_ARRAY), 0);
        Find("v")->elements.assign(c.held, 0.0);
        ASSERT_EQ(eval->mLinkAndEvaluate(), 0);
        EXPECT_EQ(host.stores, c.want) << c.size;
        // The size is an input: changing it evaluates the elements again.
        host.stores.clear();
        ASSERT_EQ(eval->mUpdateDependents("v.size"), 0);
        EXPECT_EQ(host.stores, c.want);
    }
}

TEST_F(Evaluator, ErrorCodesAndTexts)
{
    // Duplicate.
    ASSERT_EQ(Add("top.gain"), 0);
    EXPECT_EQ(Add("top.gain"), CGE_DUPLICATE);
    EXPECT_EQ(eval->mFindPointerVariable("p"), nullptr);   // before any pointer variable
    EXPECT_EQ(eval->mAddPointerVariable("p", nullptr), 0);
    EXPECT_EQ(eval->mAddPointerVariable("p", nullptr), CGE_DUPLICATE);
    EXPECT_EQ(CGExprEvaluator::mOffendingName(), "p");
    EXPECT_EQ(Add("top.gain"), CGE_DUPLICATE);
    services.output.mClearMessages();
    CGExprEvaluator::mReportError("Module m1:", CGE_DUPLICATE);
    EXPECT_EQ(services.output.Text(), "Module m1: Duplicate name detected: top.gain\n");
    ASSERT_EQ(services.boxes.shown.size(), 1u);
    EXPECT_EQ(services.boxes.shown[0].text, "Module m1: Duplicate name detected: top.gain See output window for details.");
    EXPECT_EQ(services.boxes.shown[0].type, MB_OK);
    EXPECT_EQ(CGExprEvaluator::mErrorText(CGE_DUPLICATE), "Duplicate name detected.");

    // During an automation call the box becomes an output line.
    g_bAutomationCall = true;
    services.output.mClearMessages();
    CGExprEvaluator::mReportError("X", CGE_INDEX);
    g_bAutomationCall = false;
    EXPECT_EQ(services.boxes.shown.size(), 1u);
    EXPECT_EQ(services.output.Text(), "X Array index out of bounds.\nX Array index out of bounds. See output window for details.\n");

    struct TextCase { int code; const char* text; } texts[] = {
        {CGE_HOST_ERROR, "Unknown error."}, {CGE_UNDEFINED, "Undefined variable."},
        {CGE_EVALUATION, "Expression evaluation error."}, {CGE_SYNTAX, "Expression parser syntax error."},
        {CGE_INDEX, "Array index out of bounds."}, {CGE_CIRCULAR, "Circular dependency detected."},
        {-1, "Unknown error."}, {0, "Unknown error."}};
    for (const TextCase& t : texts)
        EXPECT_EQ(CGExprEvaluator::mErrorText(t.code), t.text) << t.code;

    // Syntax: the compiler reports, nothing is registered.
    services.output.mClearMessages();
    EXPECT_EQ(Add("bad", "1 +"), CGE_SYNTAX);
    EXPECT_EQ(eval->mFindOwner("bad"), nullptr);
    EXPECT_NE(services.output.Text().find("Expression error for variable bad: "), std::string::npos);

    // Evaluation failure: remembered, nothing stored for it, the others still evaluated.
    ASSERT_EQ(Add("s", nullptr, 0, false, 0, MXE_STRING), 0);
    ASSERT_EQ(Add("fails", "s + 1"), 0);
    ASSERT_EQ(Add("fine", "2 + top.gain"), 0);
    EXPECT_EQ(eval->mLinkAndEvaluate(), CGE_EVALUATION);
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"fine"}));
    EXPECT_EQ(eval->mUpdateDependents("s"), CGE_EVALUATION);
    EXPECT_EQ(eval->mUpdateDependents("nobody"), CGE_UNDEFINED);
}

TEST_F(Evaluator, UnknownNameStopsLinking)
{
    ASSERT_EQ(Add("x", nullptr, 1, true), 0);
    ASSERT_EQ(Add("y", "x + nope", 0, true), 0);
    services.output.mClearMessages();
    EXPECT_EQ(eval->mLinkAndEvaluate(), CGE_UNDEFINED);
    EXPECT_EQ(services.output.Text(), "Error in expression for y: Unknown variable: nope\n");
    EXPECT_TRUE(host.stores.empty());
    EXPECT_EQ(eval->mUpdateDependents("x"), CGE_UNDEFINED);
    EXPECT_FALSE(eval->mNeedsAtomicUpdate("x"));

    // An update kept from a good link is not run after a link that failed.
    SetUp();
    ASSERT_EQ(Add("x", nullptr, 1, true), 0);
    ASSERT_EQ(Add("y", "x + 1", 0, true), 0);
    ASSERT_EQ(eval->mLinkAndEvaluate(), 0);
    ASSERT_EQ(eval->mUpdateDependents("x"), 0);
    ASSERT_EQ(Add("z", "x + nope", 0, true), 0);
    EXPECT_EQ(eval->mLinkAndEvaluate(), CGE_UNDEFINED);
    host.stores.clear();
    EXPECT_EQ(eval->mUpdateDependents("x"), CGE_UNDEFINED);
    EXPECT_TRUE(host.stores.empty());
}

TEST_F(Evaluator, CyclesAreFoundOrLeftAloneButNeverLoop)
{
    // Reachable from a variable nobody reads: reported, named after where the check started.
    ASSERT_EQ(Add("a", "b + 1"), 0);
    ASSERT_EQ(Add("b", "a + 1"), 0);
    ASSERT_EQ(Add("c", "a"), 0);
    EXPECT_EQ(eval->mLinkAndEvaluate(), CGE_CIRCULAR);
    EXPECT_EQ(CGExprEvaluator::mErrorText(CGE_CIRCULAR), "Circular dependency detected at variable: c");
    EXPECT_TRUE(host.stores.empty());
    EXPECT_EQ(eval->mUpdateDependents("a"), CGE_CIRCULAR);
    EXPECT_FALSE(eval->mNeedsAtomicUpdate("a"));
    CGExprEvaluator::mReportError("m", CGE_CIRCULAR);
    EXPECT_EQ(CGExprEvaluator::mOffendingName(), "");

    // A self-reference and a pair that only read each other: not reported, never evaluated at link.
    SetUp();
    ASSERT_EQ(Add("gain", "gain * 2", 3, true), 0);
    ASSERT_EQ(Add("p", "q + 1", 0, true), 0);
    ASSERT_EQ(Add("q", "p + 1", 0, true), 0);
    ASSERT_EQ(eval->mLinkAndEvaluate(), 0);
    EXPECT_TRUE(host.stores.empty());
    // A change stops where the cycle closes: the changed value itself is never evaluated again.
    EXPECT_EQ(eval->mUpdateDependents("gain"), 0);
    EXPECT_TRUE(host.stores.empty());
    EXPECT_EQ(eval->mUpdateDependents("p"), 0);
    EXPECT_EQ(host.stores, (std::vector<Stored>{{"q", -1, 1}}));
    EXPECT_TRUE(eval->mNeedsAtomicUpdate("p"));
    EXPECT_FALSE(eval->mNeedsAtomicUpdate("gain"));
}

TEST_F(Evaluator, NeedsAtomicUpdate)
{
    ASSERT_EQ(Add("arr", nullptr, 0, false, CGE_INT_ARRAY_TYPE), 0);
    ASSERT_EQ(Add("i16", nullptr, 0, false, 14), 0);
    ASSERT_EQ(Add("t1", nullptr, 0, true), 0);
    ASSERT_EQ(Add("t1dep", "t1 * 2", 0, true), 0);
    ASSERT_EQ(Add("plain", nullptr, 0, false), 0);
    ASSERT_EQ(Add("plaindep", "plain * 2", 0, true), 0);
    ASSERT_EQ(Add("feedsArray", nullptr, 0, false), 0);
    ASSERT_EQ(Add("tarr", "feedsArray", 0, true, CGE_FLOAT_ARRAY_TYPE), 0);
    // Two paths to one tunable variable count it once.
    ASSERT_EQ(Add("d", nullptr, 0, false), 0);
    ASSERT_EQ(Add("dmid", "d", 0, false), 0);
    ASSERT_EQ(Add("dtop", "d + dmid", 0, true), 0);
    ASSERT_EQ(eval->mLinkAndEvaluate(), 0);

    struct Case { const char* name; bool atomic; } cases[] = {
        {"arr", true}, {"i16", false}, {"t1", true}, {"plain", false}, {"feedsArray", true}, {"d", false},
        {"nobody", false}};
    for (const Case& c : cases)
        EXPECT_EQ(eval->mNeedsAtomicUpdate(c.name), c.atomic) << c.name;
    EXPECT_TRUE(eval->mNeedsAtomicUpdate("t1"));   // cached answer
}

TEST_F(Evaluator, OwnerAliases)
{
    int metaGain = 0, topLevel = 0, topOnly = 0, metaOnly = 0, ptr = 0;
    ASSERT_EQ(eval->mAddVariable("meta.gain", &metaGain, nullptr, false, 0), 0);
    ASSERT_EQ(eval->mAddVariable("top.gain", &topLevel, nullptr, false, 0), 0);
    ASSERT_EQ(eval->mAddVariable("top.only", &topOnly, nullptr, false, 0), 0);
    ASSERT_EQ(eval->mAddVariable("meta.m", &metaOnly, nullptr, false, 0), 0);
    ASSERT_EQ(eval->mAddVariable("", &ptr, nullptr, false, 0), 0);   // ignored
    ASSERT_EQ(eval->mAddPointerVariable("top.p", &ptr), 0);
    struct Case { const char* name; void* owner; } cases[] = {
        {"gain", &metaGain}, {"top.gain", &topLevel}, {"meta.gain", &metaGain}, {"only", &topOnly},
        {"meta.only", &topOnly}, {"top.m", &metaOnly}, {"m", &metaOnly}, {"top.none", nullptr}, {"none", nullptr}, {"top.p", nullptr}};
    for (const Case& c : cases)
        EXPECT_EQ(eval->mFindOwner(c.name), c.owner) << c.name;
    EXPECT_EQ(eval->mFindPointerVariable("top.p"), &ptr);
    EXPECT_EQ(eval->mFindPointerVariable("p"), nullptr);
}

// Random acyclic graphs: after every change each computed value equals a fresh evaluation, and
// exactly the dependants of the change were evaluated, once each.
TEST_F(Evaluator, RandomGraphsMatchFullEvaluation)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        SetUp();
        const int n = 25;
        std::vector<std::vector<int>> inputs(n);
        std::vector<std::string> names;
        for (int i = 0; i < n; ++i)
            names.push_back("v" + std::to_string(i));
        std::vector<int> order(n);
        for (int i = 0; i < n; ++i)
            order[i] = i;
        std::shuffle(order.begin(), order.end(), rng);   // registration order
        for (int i : order) {
            std::string expr;
            if (i >= 5) {   // the first five are plain values
                int k = static_cast<int>(rng() % 4);
                for (int j = 0; j < k; ++j)
                    inputs[i].push_back(static_cast<int>(rng() % i));
                expr = std::to_string(i);
                for (int in : inputs[i])
                    expr += " + " + names[in];
            }
            ASSERT_EQ(Add(names[i], i >= 5 ? expr.c_str() : nullptr, i), 0);
        }
        ASSERT_EQ(eval->mLinkAndEvaluate(), 0);
        auto expected = [&](auto&& self, int i) -> double {
            if (i < 5)
                return Find(names[i])->number;
            double sum = i;
            for (int in : inputs[i])
                sum += self(self, in);
            return sum;
        };
        auto downstream = [&](int changed) {
            std::vector<bool> reach(n, false);
            for (int i = 0; i < n; ++i)
                for (int in : inputs[i])
                    if (in == changed || reach[in])
                        reach[i] = true;
            return reach;
        };
        for (int step = 0; step < 10; ++step) {
            int changed = static_cast<int>(rng() % 5);
            Find(names[changed])->number = static_cast<double>(rng() % 100);
            host.stores.clear();
            ASSERT_EQ(eval->mUpdateDependents(names[changed].c_str()), 0);
            std::vector<bool> reach = downstream(changed);
            std::vector<int> seen(n, 0);
            for (const Stored& s : host.stores)
                ++seen[std::stoi(s.name.substr(1))];
            for (int i = 0; i < n; ++i) {
                EXPECT_EQ(seen[i], reach[i] ? 1 : 0) << names[i];
                EXPECT_EQ(Find(names[i])->number, expected(expected, i)) << names[i];
            }
        }
    }
}

// Values the host changes without telling the evaluator are read anew on the next update, whether the
// host answers by name, keeps them in fixed places, or fails to answer for a while.
TEST_F(Evaluator, HostValueChangedBetweenUpdatesIsSeen)
{
    static bool s_failReads = false;
    struct Bind {
        static int Place(void* owner, const char*, CGValueRef* out)
        {
            auto* v = static_cast<Value*>(owner);
            if (v->type == MXE_REAL)
                *out = CGValueRef{CG_VALUE_DOUBLE, &v->number};
            else if (v->type == MXE_REAL_ARRAY)
                *out = CGValueRef{CG_VALUE_REAL_ARRAY, v};
            else
                return -1;   // ints are asked for by name
            return 0;
        }
        static int View(void* handle, MxeArrayView* out)
        {
            auto* v = static_cast<Value*>(handle);
            *out = MxeArrayView{MXE_REAL, static_cast<int>(v->elements.size()), v->elements.data()};
            return 0;
        }
        static int FlakyLookup(void* owner, const char* name, MxeValue* out, int index)
        {
            return s_failReads && name != nullptr ? CGE_HOST_ERROR : Host::Lookup(owner, name, out, index);
        }
    };
    for (bool bound : {false, true}) {
        SetUp();
        int err = -1;
        eval = std::make_unique<CGExprEvaluator>(Bind::FlakyLookup, Host::Store, Host::Done, &host, &err);
        host.eval = eval.get();
        if (bound)
            eval->mSetBinding(Bind::Place, Bind::View);
        ASSERT_EQ(Add("top.gain", nullptr, 2, false, 0, MXE_REAL), 0);
        ASSERT_EQ(Add("top.n", nullptr, 3), 0);
        ASSERT_EQ(Add("top.c", nullptr, 0, false, 0, MXE_REAL_ARRAY), 0);
        Find("top.c")->elements = {1, 5, -2};
        ASSERT_EQ(Add("y", "top.gain * top.n + max(top.c)", 0, false, 0, MXE_REAL), 0);
        ASSERT_EQ(eval->mLinkAndEvaluate(), 0);
        EXPECT_EQ(Find("y")->number, 11) << bound;

        const unsigned updates = MXE_RUNS_BEFORE_NUMBERS + 2, runs = 1 + updates;   // the link's run and the updates'
        for (unsigned round = 0; round < updates; ++round) {
            Find("top.gain")->number = 4 + round;
            Find("top.n")->number = 10;
            Find("top.c")->elements = {7, 1, 9.5 + round};
            ASSERT_EQ(eval->mUpdateDependents("top.gain"), 0);
            EXPECT_EQ(Find("y")->number, (4 + round) * 10 + 9.5 + round) << bound << round;
        }
        // Bound in place with the arrays in one piece, the expression runs in its numbers-only form;
        // asked for by name, an array is read element by element, by the general machine.
        const MxeMachine* machine = eval->mExpressionOf("y")->machine;
        EXPECT_EQ(machine->generalRuns, bound ? unsigned{MXE_RUNS_BEFORE_NUMBERS} : runs) << bound;
        EXPECT_EQ(machine->numbersRuns, bound ? runs - MXE_RUNS_BEFORE_NUMBERS : 0u) << bound;

        // A host that cannot answer gets the evaluation error and the message it always had; once it
        // answers again, so does the expression.
        services.output.mClearMessages();
        s_failReads = true;
        EXPECT_EQ(eval->mUpdateDependents("top.n"), CGE_EVALUATION);
        s_failReads = false;
        EXPECT_NE(services.output.Text().find("Unknown variable: top."), std::string::npos) << services.output.Text();
        Find("top.n")->number = 1;
        ASSERT_EQ(eval->mUpdateDependents("top.n"), 0);
        EXPECT_EQ(Find("y")->number, (4 + updates - 1) * 1 + 9.5 + updates - 1) << bound;
    }
}

// Evaluators whose expressions have the same texts (instances of one module class) share compiled
// code but never values: each reads and stores its own host, one may go while the other runs on,
// and a text that does not compile is reported by every evaluator that meets it.
TEST_F(Evaluator, SameTextsInTwoEvaluatorsStayApart)
{
    const std::string scaled = "top.gain * 2 + top.offset";
    const std::string twice = "top.scaled * 2";
    auto build = [&](Host& h, double gain, double offset) {
        int err = -1;
        auto e = std::make_unique<CGExprEvaluator>(Host::Lookup, Host::Store, Host::Done, &h, &err);
        h.eval = e.get();
        for (auto [name, number] : {std::pair{"top.gain", gain}, {"top.offset", offset}, {"top.scaled", 0.0},
                                    {"top.twice", 0.0}})
            h.Add(name, number);
        auto it = h.values.begin();
        EXPECT_EQ(e->mAddVariable(it->name.c_str(), &*it, nullptr, true, 0), 0);
        ++it;
        EXPECT_EQ(e->mAddVariable(it->name.c_str(), &*it, nullptr, true, 0), 0);
        ++it;
        EXPECT_EQ(e->mAddVariable(it->name.c_str(), &*it, scaled.c_str(), false, 0), 0);
        ++it;
        EXPECT_EQ(e->mAddVariable(it->name.c_str(), &*it, twice.c_str(), false, 0), 0);
        EXPECT_EQ(e->mLinkAndEvaluate(), 0);
        return e;
    };
    auto number = [](Host& h, const char* name) {
        for (Value& v : h.values)
            if (v.name == name)
                return v.number;
        return -1.0;
    };
    Host a, b;
    auto ea = build(a, 3, 1);
    auto eb = build(b, 10, 0);
    EXPECT_EQ(number(a, "top.twice"), 14);
    EXPECT_EQ(number(b, "top.twice"), 40);

    // A change in one reaches its own dependants only.
    b.stores.clear();
    a.values.front().number = 5;
    EXPECT_EQ(ea->mUpdateDependents("top.gain"), 0);
    EXPECT_EQ(number(a, "top.twice"), 22);
    EXPECT_EQ(number(b, "top.scaled"), 20);
    EXPECT_EQ(number(b, "top.twice"), 40);
    EXPECT_TRUE(b.stores.empty());

    // The first goes (its code with it, were it the only user); the second still runs.
    ea.reset();
    b.values.front().number = 1;
    EXPECT_EQ(eb->mUpdateDependents("top.gain"), 0);
    EXPECT_EQ(number(b, "top.twice"), 4);

    // A later evaluator with the same texts compiles or shares them anew and evaluates its own.
    Host c;
    auto ec = build(c, 2, 2);
    eb.reset();
    c.values.front().number = 4;
    EXPECT_EQ(ec->mUpdateDependents("top.gain"), 0);
    EXPECT_EQ(number(c, "top.twice"), 20);

    // Every failed compile is reported, not only the first.
    for (const char* owner : {"first", "second"}) {
        services.output.mClearMessages();
        EXPECT_EQ(Add(owner, "1 +"), CGE_SYNTAX);
        EXPECT_NE(services.output.Text().find(std::string("Expression error for variable ") + owner + ": "),
                  std::string::npos);
    }
}

namespace {

struct LetGo {
    static inline std::unique_ptr<CGExprEvaluator>* evaluator = nullptr;
    static inline std::string at;       // the store that lets the evaluator go
    static inline std::string nested;   // a store that starts an update of "top.k" first
    static void Store(void* owner, const char* name, MxeValue value, int index, void* user)
    {
        Host::Store(owner, name, value, index, user);
        if (name == nested) {
            nested.clear();
            (*evaluator)->mUpdateDependents("top.k");
        } else if (name == at) {
            evaluator->reset();
        }
    }
};

}  // namespace

// A store the host cannot complete may let the evaluator go (its message box closes the module):
// whatever was running then stops without touching the evaluator or its variables, at link, in an
// update, for an array's elements, and in an update started by a store within another.
TEST_F(Evaluator, EvaluatorLetGoByAStoreStopsEverything)
{
    LetGo::evaluator = &eval;
    struct Case { const char* at; const char* nested; bool atLink; std::vector<std::string> stored; } cases[] = {
        {"a", "", true, {"a"}},
        {"a", "", false, {"a"}},
        {"v", "", false, {"v"}},                // the first of its elements
        {"c", "a", false, {"a", "c"}},          // within the update "a" started
        {"b", "a", false, {"a", "c", "b"}},     // after the update "a" started has finished
    };
    // Also with the plan kept by an update before, the changed value named by the text entered.
    for (const bool planned : {false, true}) {
        for (const Case& c : cases) {
            if (planned && c.atLink)
                continue;
            SCOPED_TRACE(std::string(c.at) + (c.atLink ? " at link" : "") + (planned ? " planned" : ""));
            SetUp();
            int err = -1;
            eval = std::make_unique<CGExprEvaluator>(Host::Lookup, LetGo::Store, Host::Done, &host, &err);
            host.eval = eval.get();
            ASSERT_EQ(Add("top.x", nullptr, 2), 0);
            ASSERT_EQ(Add("top.k", nullptr, 1), 0);
            ASSERT_EQ(Add("a", "top.x + 1"), 0);
            ASSERT_EQ(Add("b", "a * 2"), 0);
            ASSERT_EQ(Add("c", "top.k + 10"), 0);
            ASSERT_EQ(Add("v.size", nullptr, 3), 0);
            ASSERT_EQ(Add("v", "top.x * env.i", 0, false, 0, MXE_REAL_ARRAY), 0);
            Find("v")->elements.assign(3, 0.0);
            if (std::string(c.at) == "v") {
                ASSERT_EQ(Add("w", "v.size * 2"), 0);   // a second reader of "v.size"
            }
            LetGo::at = c.atLink ? c.at : "";
            LetGo::nested = "";
            if (c.atLink) {
                EXPECT_EQ(eval->mLinkAndEvaluate(), 0);
                EXPECT_EQ(eval, nullptr);
                EXPECT_EQ(StoredNames().back(), c.at);
                continue;
            }
            ASSERT_EQ(eval->mLinkAndEvaluate(), 0);
            const char* changed = std::string(c.at) == "v" ? "v.size" : "top.x";
            if (planned) {
                changed = Find(changed)->name.c_str();
                ASSERT_EQ(eval->mUpdateDependents(changed), 0);
            }
            host.stores.clear();
            LetGo::at = c.at;
            LetGo::nested = c.nested;
            EXPECT_EQ(eval->mUpdateDependents(changed), 0);
            EXPECT_EQ(eval, nullptr);
            EXPECT_EQ(StoredNames(), c.stored);
        }
    }
}

namespace {

// A chain top.c0 <- c1 <- ... <- c(n-1), each one more than the one before; with loop set the first
// reads the last as well, closing the chain into a cycle.
void AddChain(CGExprEvaluator& e, Host& h, std::list<std::string>& texts, int n, bool loop)
{
    for (int i = 0; i < n; ++i) {
        Value* v = h.Add("c" + std::to_string(i), 0);
        const char* text = nullptr;
        if (i > 0 || loop) {
            texts.push_back(i > 0 ? "c" + std::to_string(i - 1) + " + 1" : "c" + std::to_string(n - 1) + " * 0");
            text = texts.back().c_str();
        }
        ASSERT_EQ(e.mAddVariable(v->name.c_str(), v, text, false, 0), 0);
    }
}

struct Nested {
    static inline Host* inner = nullptr;
    static inline std::unique_ptr<CGExprEvaluator>* innerEval = nullptr;
    static inline std::list<std::string>* texts = nullptr;
    static void Store(void* owner, const char* name, MxeValue value, int index, void* user)
    {
        Host::Store(owner, name, value, index, user);
        if (std::string(name) != "c20" || *innerEval != nullptr)
            return;
        int err = -1;
        *innerEval = std::make_unique<CGExprEvaluator>(Host::Lookup, Host::Store, Host::Done, inner, &err);
        inner->eval = innerEval->get();
        AddChain(**innerEval, *inner, *texts, 300, false);
        EXPECT_EQ((*innerEval)->mLinkAndEvaluate(), 0);
    }
};

}  // namespace

// The link's walks keep their working lists from one evaluator to the next (every instance links
// once): cycles and their texts come out the same whatever was checked before, deep chains or cycles.
TEST_F(Evaluator, CircularCheckAnswersTheSameEvaluatorAfterEvaluator)
{
    struct Case { int chain; bool loop; bool triangle; int rc; const char* text; } cases[] = {
        {0, false, true, CGE_CIRCULAR, "Circular dependency detected at variable: c"},
        {600, false, false, 0, nullptr},
        {0, false, true, CGE_CIRCULAR, "Circular dependency detected at variable: c"},
        {600, true, false, 0, nullptr},   // a closed chain nobody reads: left alone, as ever
        {3, false, true, CGE_CIRCULAR, "Circular dependency detected at variable: c"},
        {5, false, false, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.chain) + (c.loop ? " loop" : "") + (c.triangle ? " triangle" : ""));
        SetUp();
        AddChain(*eval, host, m_texts, c.chain, c.loop);
        if (c.chain > 0 && !c.loop) {
            ASSERT_EQ(Add("end", ("c" + std::to_string(c.chain - 1) + " * 2").c_str()), 0);
        }
        if (c.triangle) {
            ASSERT_EQ(Add("a", "b + 1"), 0);
            ASSERT_EQ(Add("b", "a + 1"), 0);
            ASSERT_EQ(Add("c", "a"), 0);
        }
        EXPECT_EQ(eval->mLinkAndEvaluate(), c.rc);
        if (c.text != nullptr) {
            EXPECT_EQ(CGExprEvaluator::mErrorText(c.rc), c.text);
            CGExprEvaluator::mReportError("m", c.rc);
        } else if (!c.loop) {
            EXPECT_EQ(Find("end")->number, 2 * (c.chain - 1));
        }
    }
}

// A store may set up another instance (its evaluator links and evaluates) while the first is still
// walking its graph at link: both finish, each with all its values.
TEST_F(Evaluator, LinkWithinAStoreOfAnotherLinkFinishesBoth)
{
    Host inner;
    std::unique_ptr<CGExprEvaluator> innerEval;
    std::list<std::string> innerTexts;
    Nested::inner = &inner;
    Nested::innerEval = &innerEval;
    Nested::texts = &innerTexts;
    int err = -1;
    eval = std::make_unique<CGExprEvaluator>(Host::Lookup, Nested::Store, Host::Done, &host, &err);
    host.eval = eval.get();
    AddChain(*eval, host, m_texts, 100, false);
    ASSERT_EQ(eval->mLinkAndEvaluate(), 0);
    ASSERT_NE(innerEval, nullptr);
    EXPECT_EQ(Find("c99")->number, 99);
    EXPECT_EQ(host.stores.size(), 99u);
    EXPECT_EQ(inner.values.back().number, 299);
    EXPECT_EQ(inner.stores.size(), 299u);
}

// Room made for the names an instance is expected to enter holds only those: more names still come
// (in further blocks), and every record keeps its place, found by name and evaluated in order.
TEST_F(Evaluator, ReservedRoomStillGrows)
{
    struct Case { int before; size_t reserve; int after; } cases[] = {
        {0, 3, 40},    // fewer reserved than entered
        {0, 40, 40},   // exactly as many
        {5, 10, 300},  // reserved with part of a block used, then far more than a block
        {0, 0, 20},    // nothing reserved
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + "+" + std::to_string(c.reserve) + "+" + std::to_string(c.after));
        SetUp();
        for (int i = 0; i < c.before; ++i) {
            ASSERT_EQ(Add("pre" + std::to_string(i), nullptr, i), 0);
        }
        eval->mReserveVariables(c.reserve);
        AddChain(*eval, host, m_texts, c.after, false);
        EXPECT_EQ(eval->mVariableCount(), static_cast<size_t>(c.before + c.after));
        ASSERT_EQ(eval->mLinkAndEvaluate(), 0);
        EXPECT_EQ(Find("c" + std::to_string(c.after - 1))->number, c.after - 1);
        EXPECT_EQ(eval->mFindOwner("c0"), Find("c0"));
        EXPECT_EQ(eval->mAddVariable(Find("c1")->name.c_str(), nullptr, nullptr, false, 0), CGE_DUPLICATE);
        Find("c0")->number = 10;
        EXPECT_EQ(eval->mUpdateDependents("c0"), 0);
        EXPECT_EQ(Find("c" + std::to_string(c.after - 1))->number, c.after + 9);
    }
}
