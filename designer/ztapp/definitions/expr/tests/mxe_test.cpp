#include "ztapp/definitions/expr/mxe.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/services/outputwnd.h"

namespace {

struct Array {
    int type;
    std::vector<double> values;
    std::vector<std::string> texts;
    std::vector<std::int32_t> ints = {};   // the values of an int array, for its view
};

// A host with a few named values; every lookup is recorded.
struct Host {
    std::map<std::string, MxeValue> values;
    std::map<std::string, Array> arrays;
    std::vector<std::string> asked;

    Host()
    {
        SetInt("i5", 5);
        SetInt("a", 1);
        SetInt("b", 0);
        SetReal("r25", 2.5);
        SetString("s", "abc");
        SetString("empty", "");
        AddArray("ia", {MXE_INT_ARRAY, {4, 1, 9}, {}});
        AddArray("ra", {MXE_REAL_ARRAY, {0.5, 3.5}, {}});
        AddArray("e", {MXE_INT_ARRAY, {}, {}});
        AddArray("era", {MXE_REAL_ARRAY, {}, {}});
        AddArray("sa", {MXE_STRING_ARRAY, {}, {"x", "y"}});
    }
    void SetInt(const std::string& n, int i) { values[n].type = MXE_INT; values[n].v.i = i; }
    void SetReal(const std::string& n, double r) { values[n].type = MXE_REAL; values[n].v.r = r; }
    void SetString(const std::string& n, const char* s) { values[n].type = MXE_STRING; values[n].v.s = s; }
    void AddArray(const std::string& n, Array a)
    {
        arrays[n] = std::move(a);
        for (double d : arrays[n].values)
            arrays[n].ints.push_back(static_cast<std::int32_t>(d));
        values[n].type = arrays[n].type;
        values[n].v.handle = &arrays[n];
    }

    static int Lookup(const char* name, MxeValue* out, void* user)
    {
        auto* h = static_cast<Host*>(user);
        h->asked.push_back(name);
        auto it = h->values.find(name);
        if (it == h->values.end())
            return -1;
        *out = it->second;
        return 0;
    }
    static int Element(void* handle, int index, MxeValue* out, void*)
    {
        auto* a = static_cast<Array*>(handle);
        size_t n = a->type == MXE_STRING_ARRAY ? a->texts.size() : a->values.size();
        if (index < 0 || static_cast<size_t>(index) >= n)
            return -298;
        if (a->type == MXE_STRING_ARRAY) {
            out->type = MXE_STRING;
            out->v.s = a->texts[index].c_str();
        } else if (a->type == MXE_INT_ARRAY) {
            out->type = MXE_INT;
            out->v.i = static_cast<int>(a->values[index]);
        } else {
            out->type = MXE_REAL;
            out->v.r = a->values[index];
        }
        return 0;
    }
    // Number arrays in one piece, as the element function hands them out.
    static int View(void* handle, MxeArrayView* out, void*)
    {
        auto* a = static_cast<Array*>(handle);
        if (a->type == MXE_STRING_ARRAY)
            return -1;
        out->count = static_cast<int>(a->values.size());
        if (a->type == MXE_INT_ARRAY) {
            out->type = MXE_INT;
            out->data = a->ints.data();
        } else {
            out->type = MXE_REAL;
            out->data = a->values.data();
        }
        return 0;
    }
};

struct Result {
    int rc = 0;             // compile code when not 0, else run code
    MxeValue value{};
    bool numbersBuilt = false;   // with every cell bound, the numbers-only form was built ...
    unsigned numbersRuns = 0;    // ... and finished this many of the runs
    std::vector<CRWStatusWnd::Line> lines;
};

class Mxe : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_prev = g_pOutputWnd;
        g_pOutputWnd = &output;
    }
    void TearDown() override { g_pOutputWnd = m_prev; }

    // Compiles and runs text with every name asked for by name, then runs it again and again with the
    // host's cells and array view bound, and with its numbers and arrays read in place (sources):
    // first by the general machine, then by the numbers-only form where it applies, then by the
    // general machine alone. Every run must give the same result, messages and lookups.
    Result Eval(const char* text, bool keepLines = false)
    {
        Result r;
        output.mClearMessages();
        host.asked.clear();
        MxeProgram* prog = nullptr;
        r.rc = mxeCompile("v", text, &prog, keepLines, 0);
        if (r.rc == 0) {
            MxeExpression expr{nullptr, text};
            EXPECT_EQ(mxeBind(&expr, prog, &host), 0);
            EXPECT_GE(expr.machine->maxDepth, 0) << "compiled code failed the check at bind";
            r.value.type = -1;
            r.rc = mxeRun(&expr, "v", &r.value, Host::Lookup, Host::Element);
            if (r.value.type == MXE_STRING) {   // keep the text beyond the machine's life
                m_texts.push_back(r.value.v.s);
                r.value.v.s = m_texts.back().c_str();
            }
            const size_t lines = output.Lines().size();
            const std::vector<std::string> asked = host.asked;
            size_t runs = 1;
            auto runAgain = [&](const std::vector<std::string>& expectAsked) {
                host.asked.clear();
                MxeValue again{};
                again.type = -1;
                EXPECT_EQ(mxeRun(&expr, "v", &again, Host::Lookup, Host::Element), r.rc);
                EXPECT_EQ(again.type, r.value.type);
                if (again.type == MXE_STRING) {
                    EXPECT_STREQ(again.v.s, r.value.v.s);
                } else if (again.type == MXE_INT) {
                    EXPECT_EQ(again.v.i, r.value.v.i);
                } else if (again.type == MXE_REAL && m_sameTwice) {
                    EXPECT_EQ(std::memcmp(&again.v.r, &r.value.v.r, sizeof(double)), 0);
                }
                EXPECT_EQ(output.Lines().size(), ++runs * lines);
                EXPECT_EQ(host.asked, expectAsked);
            };
            // Until the form is built, and after (where it applies).
            auto runEveryWay = [&](const std::vector<std::string>& expectAsked) {
                for (int i = 0; i <= MXE_RUNS_BEFORE_NUMBERS; ++i)
                    runAgain(expectAsked);
            };
            runEveryWay(asked);
            // With the host's value cells and array view bound, only the names without a cell are asked for.
            std::vector<std::string> unbound;
            for (const std::string& name : asked)
                if (host.values.count(name) == 0)
                    unbound.push_back(name);
            for (int n = 0; const char* name = mxeReferencedName(&expr, n); ++n) {
                auto it = host.values.find(name);
                if (it != host.values.end()) {
                    EXPECT_EQ(mxeBindCell(&expr, n, &it->second), 0);
                }
            }
            EXPECT_EQ(mxeBindArrayView(&expr, Host::View), 0);
            unsigned numbersBefore = expr.machine->numbersRuns;
            runEveryWay(unbound);
            r.numbersBuilt = expr.machine->numbers != nullptr;
            r.numbersRuns = expr.machine->numbersRuns - numbersBefore;
            EXPECT_EQ(mxeUseNumbers(&expr, 0), 0);
            runEveryWay(unbound);
            EXPECT_EQ(expr.machine->numbers, nullptr) << "the general machine kept the form";
            // With the host's numbers and arrays read in place (sources), the same again.
            EXPECT_EQ(mxeUseNumbers(&expr, 1), 0);
            for (int n = 0; const char* name = mxeReferencedName(&expr, n); ++n) {
                auto it = host.values.find(name);
                if (it == host.values.end())
                    continue;
                MxeValue& v = it->second;
                if (v.type == MXE_INT) {
                    EXPECT_EQ(mxeBindSource(&expr, n, MXE_SOURCE_INT32, &v.v.i), 0);
                } else if (v.type == MXE_REAL) {
                    EXPECT_EQ(mxeBindSource(&expr, n, MXE_SOURCE_DOUBLE, &v.v.r), 0);
                } else if (v.type == MXE_INT_ARRAY || v.type == MXE_REAL_ARRAY) {
                    EXPECT_EQ(mxeBindSource(&expr, n, v.type == MXE_INT_ARRAY ? MXE_SOURCE_INT_ARRAY
                                                                               : MXE_SOURCE_REAL_ARRAY,
                                            v.v.handle),
                              0);
                }
            }
            numbersBefore = expr.machine->numbersRuns;
            runEveryWay(unbound);
            EXPECT_EQ(expr.machine->numbers != nullptr, r.numbersBuilt) << "sources and cells take different forms";
            EXPECT_EQ(expr.machine->numbersRuns > numbersBefore, r.numbersRuns > 0);
            EXPECT_EQ(mxeUseNumbers(&expr, 0), 0);
            runEveryWay(unbound);
            host.asked = asked;
            mxeFreeMachine(&expr);
            mxeFreeProgram(prog);
            r.lines.assign(output.Lines().begin(), output.Lines().begin() + static_cast<long>(lines));
            return r;
        }
        mxeFreeProgram(prog);
        r.lines.assign(output.Lines().begin(), output.Lines().end());
        return r;
    }

    // The message of a failed compile or run: the line after the "... variable v" header.
    static std::string Message(const Result& r)
    {
        for (size_t i = 0; i < r.lines.size(); ++i) {
            const std::string& t = r.lines[i].text;
            if (t.rfind("Expression error for variable v: ", 0) == 0)
                return t.substr(33);
            if (t == "Run time error in expression for variable v" && i + 1 < r.lines.size())
                return r.lines[i + 1].text;
        }
        return "";
    }

    CRWStatusWnd output;
    Host host;
    bool m_sameTwice = true;   // false where a second run draws new random numbers
    std::deque<std::string> m_texts;

private:
    CRWStatusWnd* m_prev = nullptr;
};

constexpr int U = MXE_UNSET, R = MXE_REAL, I = MXE_INT, S = MXE_STRING;

struct Case {
    const char* text;
    int rc;
    int type;
    double num;        // int or real value
    const char* str;   // string value, or the type left for arrays
    const char* msg;   // first message of the compile or run, "" for none
};

const double kPi = std::atan2(0.0, -1.0);

const Case kCases[] = {
    // precedence and grouping
    {"1 + 2 * 3", 0, I, 7, "", ""},
    {"(1 + 2) * 3", 0, I, 9, "", ""},
    {"2 ^ 3 ^ 2", 0, R, 64, "", ""},
    {"-2 ^ 2", 0, R, 4, "", ""},
    {"2 ^ -1", 0, R, 0.5, "", ""},
    {"0 == 1 < 2", 0, I, 1, "", ""},
    {"1 || 0 && 0", 0, I, 0, "", ""},
    {"10 - 2 - 3", 0, I, 5, "", ""},
    {"1 ? 2 : 3", 0, I, 2, "", ""},
    {"0 ? 2 : 0 ? 3 : 4", 0, I, 4, "", ""},
    {"1 ? 0 ? 5 : 6 : 7", 0, I, 6, "", ""},
    // logic results
    {"5 || x", 0, I, 5, "", ""},
    {"2.5 || 0", 0, I, 1, "", ""},
    {"0 || 2.5", 0, R, 2.5, "", ""},
    {"\"\" || s", 0, S, 0, "abc", ""},
    {"1 && s", 0, S, 0, "abc", ""},
    {"0 && x", 0, I, 0, "", ""},
    {"0.0 && x", 0, I, 0, "", ""},
    {"ia || 7", -1, I, 7, "", "Illegal type for ||: intArray."},
    {"ia && 7", -1, I, 0, "", "Illegal type for &&: intArray."},
    {"ia ? 1 : 2", -1, I, 2, "", "Illegal type for conditional expression: intArray."},
    {"!0.0", 0, I, 1, "", ""},
    {"!3", 0, I, 0, "", ""},
    {"!s", 0, I, 0, "", ""},
    {"!empty", 0, I, 1, "", ""},
    {"!ia", -1, MXE_INT_ARRAY, 0, "", "Illegal type for !: intArray."},
    {"-s", -1, S, 0, "abc", "Illegal type for unary minus: string."},
    {"-r25", 0, R, -2.5, "", ""},
    // arithmetic
    {"7 / 2", 0, I, 3, "", ""},
    {"-7 / 2", 0, I, -3, "", ""},
    {"-i5 / 4 + i5 / 1", 0, I, 4, "", ""},
    {"(-2147483647 - 1) / 1073741824", 0, I, -2, "", ""},
    {"(-2147483647 - 1) / 2 - i5 / 8", 0, I, -1073741824, "", ""},
    {"7 / 2.0", 0, R, 3.5, "", ""},
    {"-7 / 0", -1, I, -2147483647, "", "Divide by 0."},
    {"0 / 0", -1, I, 2147483647, "", "Divide by 0."},
    {"i5 / 0", -1, I, 2147483647, "", "Divide by 0."},
    {"1.0 / 0", -1, R, DBL_MAX, "", "Divide by 0."},
    {"-1 / 0.0", -1, R, -DBL_MAX, "", "Divide by 0."},
    {"(-2147483647 - 1) / -1", 0, I, INT_MIN, "", ""},
    {"2147483647 + 1", 0, I, INT_MIN, "", ""},
    {"-2147483647 - 2", 0, I, INT_MAX, "", ""},
    {"65536 * 65537", 0, I, 65536, "", ""},
    {"-(-2147483647 - 1)", 0, I, INT_MIN, "", ""},
    {"1 + 0.5", 0, R, 1.5, "", ""},
    {"r25 * 2", 0, R, 5, "", ""},
    {"-5 % 4", 0, I, 3, "", ""},
    {"-5 % 3", 0, I, -2, "", ""},
    {"5 % -2", -1, I, 0, "", "Mod by 0."},
    {"5 % 0", -1, I, 0, "", "Mod by 0."},
    {"7.9 % 4", 0, I, 3, "", ""},
    {"9 % 1", 0, I, 0, "", ""},
    {"(-2147483647 - 1) % 3", 0, I, -2, "", ""},
    {"s % 2", -1, U, 0, "", "Illegal type combination for %: string and int."},
    {"2 ^ 10", 0, R, 1024, "", ""},
    {"s + 1", -1, U, 0, "", "Illegal type combination for +: string and int."},
    {"1 - ia", -1, U, 0, "", "Illegal type combination for -: int and intArray."},
    // comparisons
    {"1 < 2", 0, I, 1, "", ""},
    {"2 > 1.5", 0, I, 1, "", ""},
    {"2 <= 2", 0, I, 1, "", ""},
    {"3 >= 4", 0, I, 0, "", ""},
    {"1 == 1.0", 0, I, 1, "", ""},
    {"1 != 2", 0, I, 1, "", ""},
    {"\"ab\" == \"ab\"", 0, I, 1, "", ""},
    {"s != \"abc\"", 0, I, 0, "", ""},
    {"s == \"ABC\"", 0, I, 0, "", ""},
    {"\"a\" < \"b\"", -1, U, 0, "", "Illegal type combination for <: string and string."},
    {"1 <= s", -1, U, 0, "", "Illegal type combination for <=: int and string."},
    // literals
    {"0x1F", 0, I, 31, "", ""},
    {"0XfF", 0, I, 255, "", ""},
    {"0x", 0, I, 0, "", ""},
    {"0xFFFFFFFF", 0, I, -1, "", ""},
    {"4294967297", 0, I, 1, "", ""},
    {"012", 0, I, 12, "", ""},
    {".5", 0, R, 0.5, "", ""},
    {"5.", 0, R, 5, "", ""},
    {".", 0, R, 0, "", ""},
    {"1e3", 0, R, 1000, "", ""},
    {"2.5E-3", 0, R, 0.0025, "", ""},
    {"1e+2", 0, R, 100, "", ""},
    {"pi", 0, R, kPi, "", ""},
    {"\"a\\tb\"", 0, S, 0, "a\tb", ""},
    {"\"a\\qb\"", 0, S, 0, "a\\qb", ""},
    {"\"x\\\"y\\\\\"", 0, S, 0, "x\"y\\", ""},
    {"1 /* two */ + // note\n 2", 0, I, 3, "", ""},
    {"1 +\\\n 2", 0, I, 3, "", ""},
    // names and indexes
    {"ia[2]", 0, I, 9, "", ""},
    {"ia[1.9]", 0, I, 1, "", ""},
    {"ia[ia[1]]", 0, I, 1, "", ""},
    {"ra[1]", 0, R, 3.5, "", ""},
    {"sa[1]", 0, S, 0, "y", ""},
    {"ia[3]", -1, R, 0, "", "Array index out of bounds. Using value of 0.0."},
    {"ia[-1]", -1, R, 0, "", "Array index out of bounds. Using value of 0.0."},
    {"i5[0]", -1, U, 0, "", "Illegal type for object access: int."},
    {"ra[s]", -1, U, 0, "", "Illegal type for index argument of stringArray: string."},
    {"nobody + 1", -1, U, 0, "", "Unknown variable: nobody"},
    {"%d%s + 1", -1, U, 0, "", "Illegal expression (current token is a %)."},
    // built-ins
    {"toInt(3.9)", 0, I, 3, "", ""},
    {"toInt(-3.9)", 0, I, -3, "", ""},
    {"toInt(\"-12abc\")", 0, I, -12, "", ""},
    // A string beyond the int range saturates as a number does.
    {"toInt(\"99999999999\")", 0, I, INT_MAX, "", ""},
    {"toInt(\"-99999999999999999999999\")", 0, I, INT_MIN, "", ""},
    {"toInt(\"2147483647\")", 0, I, INT_MAX, "", ""},
    {"toInt(\"-2147483648\")", 0, I, INT_MIN, "", ""},
    {"toInt(1e300)", 0, I, INT_MAX, "", ""},
    {"toInt(-1e300)", 0, I, INT_MIN, "", ""},
    {"toInt(sqrt(-1))", 0, I, 0, "", ""},
    {"toInt(ia)", -1, U, 0, "", "Illegal type for toInt: intArray."},
    {"toReal(3)", 0, R, 3, "", ""},
    {"toReal(\"2.5x\")", 0, R, 2.5, "", ""},
    {"toString(1.5)", 0, S, 0, "1.5", ""},
    {"toString(1e20)", 0, S, 0, "1e+20", ""},
    {"toString(-42)", 0, S, 0, "-42", ""},
    {"toString(s)", 0, S, 0, "abc", ""},
    {"concatenate(\"a\", \"b\", \"c\")", 0, S, 0, "abc", ""},
    {"concatenate(\"a\", 1)", -1, U, 0, "", "Illegal type for 2 argument of concatenate: int."},
    {"yForX(1, 2, 3)", -1, U, 0, "", "Unimplemented built-in function."},
    {"sin(0)", 0, R, 0, "", ""},
    {"cos(0)", 0, R, 1, "", ""},
    {"tan(0)", 0, R, 0, "", ""},
    {"atan(1)", 0, R, kPi / 4, "", ""},
    {"atan(1, -1)", 0, R, 3 * kPi / 4, "", ""},
    {"atan(s, 1)", -1, U, 0, "", "Illegal type for y argument of atan: string."},
    {"atan(1, s)", -1, U, 0, "", "Illegal type for x argument of atan: string."},
    {"atan(s)", -1, U, 0, "", "Illegal type for atan: string."},
    {"asin(1)", 0, R, kPi / 2, "", ""},
    {"acos(1)", 0, R, 0, "", ""},
    {"min(3, 2.5)", 0, R, 2.5, "", ""},
    {"max(1, 2)", 0, I, 2, "", ""},
    {"max(i5, r25)", 0, R, 5, "", ""},              // two numbers of each kind and order
    {"min(r25, i5 - 4)", 0, R, 1, "", ""},
    {"min(i5, 7) + max(-i5, 2)", 0, I, 7, "", ""},
    {"max(1.5, log(0 - 1))", 0, R, 1.5, "", ""},    // NaN is never better
    {"min(ia)", 0, I, 1, "", ""},
    {"max(ia)", 0, I, 9, "", ""},
    {"max(ra)", 0, R, 3.5, "", ""},
    {"min(ra)", 0, R, 0.5, "", ""},
    {"max(era)", 0, I, 0, "", ""},
    {"min(e)", 0, I, 0, "", ""},
    {"max(ia, 2.5)", 0, R, 9, "", ""},
    {"max(ra, 1)", 0, R, 3.5, "", ""},
    {"max(2, era)", 0, R, 2, "", ""},
    {"min(era, 3)", 0, I, 3, "", ""},
    {"min(e, era)", 0, I, 0, "", ""},
    {"max(1,)", 0, I, 1, "", ""},
    {"min(1, s)", -1, U, 0, "", "Illegal type for 2 argument of min: string."},
    {"max(sa)", -1, U, 0, "", "Illegal type for 1 argument of max: stringArray."},
    {"exp(0)", 0, R, 1, "", ""},
    {"log(1)", 0, R, 0, "", ""},
    {"log10(100)", 0, R, 2, "", ""},
    {"log2(8)", 0, R, std::log(8.0) * 1.442695040889634, "", ""},
    {"sqrt(16)", 0, R, 4, "", ""},
    {"sqrt(s)", -1, U, 0, "", "Illegal type for sqrt: string."},
    {"abs(-3)", 0, I, 3, "", ""},
    {"abs(-2.5)", 0, R, 2.5, "", ""},
    {"abs(-2147483647 - 1)", 0, I, INT_MIN, "", ""},
    {"floor(-1.5)", 0, I, -2, "", ""},
    {"ceil(1.2)", 0, I, 2, "", ""},
    {"ceil(1e12)", 0, I, INT_MAX, "", ""},
    {"round(2.5)", 0, I, 3, "", ""},
    {"round(-2.5)", 0, I, -2, "", ""},
    {"round(-2.7)", 0, I, -2, "", ""},
    {"sinh(0)", 0, R, 0, "", ""},
    {"cosh(0)", 0, R, 1, "", ""},
    {"tanh(0)", 0, R, 0, "", ""},
    {"fractionalPart(-2.75)", 0, R, -0.75, "", ""},
    {"fractionalPart(3)", 0, R, 0, "", ""},
    {"random(5) == random(5)", 0, I, 1, "", ""},
    {"random(s)", -1, U, 0, "", "Illegal type for seed argument of random: string."},
    {"bitAND(12, 10)", 0, I, 8, "", ""},
    {"bitOR(12, 10, 1)", 0, I, 15, "", ""},
    {"bitXOR(12, 10)", 0, I, 6, "", ""},
    {"bitXOR(1.5, 1)", -1, U, 0, "", "Illegal type for 1 argument of bitXOR: real."},
    {"bitNOT(0)", 0, I, -1, "", ""},
    {"bitNOT(1.0)", -1, U, 0, "", "Illegal type for bitNOT: real."},
    {"db10(100)", 0, R, 20, "", ""},
    {"db20(10)", 0, R, 20, "", ""},
    {"db20(s)", -1, U, 0, "", "Illegal type for log10: string."},
    {"undb10(20)", 0, R, 100, "", ""},
    {"undb20(20)", 0, R, 10, "", ""},
    // compile errors
    {"sin(1, 2)", -1, U, 0, "", "Built-in function sin requires at most 1 arguments."},
    {"yForX(1, 2, 3, 4)", -1, U, 0, "", "Built-in function yForX requires at most 3 arguments."},
    {"atan()", -1, U, 0, "", "Built-in function atan requires at least 1 arguments."},
    {"sin 1", -1, U, 0, "", "The expected ( is missing."},
    {"min(1 2)", -1, U, 0, "", "The expected ) is missing."},
    {"(1", -1, U, 0, "", "The expected ) is missing."},
    {"ia[1", -1, U, 0, "", "The expected ] is missing."},
    {"\"abc", -1, U, 0, "", "The expected \" is missing."},
    {"\"a\\\nb\"", -1, U, 0, "", "The expected \" is missing."},
    {"1 ? 2", -1, U, 0, "", "Missing colon in conditional expression."},
    {"1 2", -2, U, 0, "", "Unexpected end of module XML expression language code."},
    {"foo(1)", -2, U, 0, "", "Unexpected end of module XML expression language code."},
    {"1 @ 2", -2, U, 0, "", "Unexpected end of module XML expression language code."},
    {"--1", -1, U, 0, "", "Illegal expression (current token is a -)."},
    {"!!1", -1, U, 0, "", "Illegal expression (current token is a !)."},
    {"+1", -1, U, 0, "", "Illegal expression (current token is a +)."},
    {"", -1, U, 0, "", "Illegal expression (current token is a )."},
    {"/* open", -1, U, 0, "", "Illegal expression (current token is a )."},
    {"undef", -1, U, 0, "", "Illegal expression (current token is a undef)."},
    {"sin + 1", -1, U, 0, "", "The expected ( is missing."},
    {"1 <= <= 2", -1, U, 0, "", "Illegal expression (current token is a 1)."},
    {"1 \\ 2", -1, U, 0, "", "Back-slash must preceed newline in string."},
    {"1 + \x01", -1, U, 0, "", "This doesn't look like module XML expression language code."},
    {"1 + \x7f", -1, U, 0, "", "This doesn't look like module XML expression language code."},
    {"1 + \xc3\xa9", -1, U, 0, "", "This doesn't look like module XML expression language code."},
};

}  // namespace

TEST_F(Mxe, TableOfExpressions)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        Result r = Eval(c.text);
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_EQ(Message(r), c.msg);
        if (r.rc < -1 || (r.rc == -1 && r.value.type == -1))
            continue;   // compile failed: no value
        EXPECT_EQ(r.value.type, c.type);
        if (c.type == MXE_INT && r.value.type == MXE_INT) {
            EXPECT_EQ(r.value.v.i, static_cast<int>(c.num));
        } else if (c.type == MXE_REAL && r.value.type == MXE_REAL) {
            EXPECT_DOUBLE_EQ(r.value.v.r, c.num);
        } else if (c.type == MXE_STRING && r.value.type == MXE_STRING) {
            EXPECT_STREQ(r.value.v.s, c.str);
        }
    }
}

TEST_F(Mxe, CompileErrorDisplay)
{
    Result r = Eval("1 + * 2");
    ASSERT_EQ(r.rc, -1);
    std::vector<std::string> lines;
    for (auto& l : r.lines)
        lines.push_back(l.text);
    std::vector<std::string> want = {
        "---------- Begin module XML expression language parser messages --------------",
        "Expression error for variable v: Illegal expression (current token is a *).",
        "1 +",
        "    * 2",
        "---------- End of module XML expression language parser errors ----------------",
    };
    EXPECT_EQ(lines, want);
    EXPECT_EQ(r.lines[0].kind, CRWStatusWnd::kPlain);
    EXPECT_EQ(r.lines[1].kind, CRWStatusWnd::kError);
    EXPECT_EQ(r.lines[4].kind, CRWStatusWnd::kPlain);

    // The error point on the first character: no text line, the rest shown unindented and cut at 10.
    r = Eval("@abcdefghijklmnop");
    ASSERT_EQ(r.lines.size(), 4u);
    EXPECT_EQ(r.lines[2].text, "@abcdefghi");
    // A control character shows no source.
    r = Eval("1 +\x02");
    ASSERT_EQ(r.lines.size(), 3u);
    // A second line: only that line up to the error point.
    r = Eval("1 +\n  2 )");
    ASSERT_EQ(r.lines.size(), 5u);
    EXPECT_EQ(r.lines[2].text, "  2");
    EXPECT_EQ(r.lines[3].text, "    )");
}

TEST_F(Mxe, RunErrorDisplay)
{
    Result r = Eval("i5 / 0");
    ASSERT_EQ(r.rc, -1);
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[0].text, "Run time error in expression for variable v");
    EXPECT_EQ(r.lines[1].text, "Divide by 0.");
    EXPECT_EQ(r.lines[1].kind, CRWStatusWnd::kError);
    EXPECT_EQ(r.value.v.i, 2147483647);

    // With a line table the failing instruction's source line follows.
    r = Eval("0 ||\n s * 2 // note", true);
    ASSERT_EQ(r.lines.size(), 3u);
    EXPECT_EQ(r.lines[1].text, "Illegal type combination for *: string and int.");
    EXPECT_EQ(r.lines[2].text, " s * 2 // note");
    // An instruction of the first line, which has no entry of its own.
    r = Eval("-s ||\n 0", true);
    ASSERT_EQ(r.lines.size(), 3u);
    EXPECT_EQ(r.lines[2].text, "-s ||");
}

TEST_F(Mxe, CodeWordsAndReferencedNames)
{
    MxeProgram* prog = nullptr;
    ASSERT_EQ(mxeCompile("v", "a + b", &prog, 0, 0), 0);
    EXPECT_EQ(std::vector<std::uint32_t>(prog->code, prog->code + prog->codeCount),
              (std::vector<std::uint32_t>{1, 0, 1, 1, 17, 27}));
    EXPECT_EQ(prog->lineCount, 0);
    mxeFreeProgram(prog);

    // A real at an odd position gets one no-op in front.
    ASSERT_EQ(mxeCompile("v", "!a + 1.5", &prog, 0, 0), 0);
    ASSERT_EQ(prog->codeCount, 10);
    EXPECT_EQ(prog->code[3], 0u);
    EXPECT_EQ(prog->code[4], 4u);
    double d;
    std::memcpy(&d, prog->code + 6, sizeof d);
    EXPECT_EQ(d, 1.5);
    mxeFreeProgram(prog);

    struct NameCase { const char* text; std::vector<std::string> names; } cases[] = {
        {"top.gain.min * 2", {"top.gain.min"}},
        {"x[0] + x[1]", {"x", "x.size"}},
        {"x + x[1]", {"x"}},
        {"x.size + x[0] + y", {"x.size", "x", "y"}},
        {"x[y] + x.size", {"x", "x.size", "y"}},
        {"b + a + b + env.i#2", {"b", "a", "env.i#2"}},
        {"sin(pi) + \"s\"", {}},
    };
    for (const NameCase& c : cases) {
        ASSERT_EQ(mxeCompile("v", c.text, &prog, 0, 0), 0) << c.text;
        MxeExpression expr{nullptr, c.text};
        ASSERT_EQ(mxeBind(&expr, prog, nullptr), 0);
        std::vector<std::string> got;
        for (int n = 0; mxeReferencedName(&expr, n) != nullptr; ++n)
            got.push_back(mxeReferencedName(&expr, n));
        EXPECT_EQ(got, c.names) << c.text;
        EXPECT_EQ(mxeReferencedName(&expr, static_cast<int>(got.size())), nullptr);
        mxeFreeMachine(&expr);
        mxeFreeProgram(prog);
    }
}

TEST_F(Mxe, ShortCircuitFetchesOnlyNeededNames)
{
    struct FetchCase { const char* text; int a; std::vector<std::string> asked; } cases[] = {
        {"a || b", 1, {"a"}},
        {"a || b", 0, {"a", "b"}},
        {"a && b", 0, {"a"}},
        {"a && b", 1, {"a", "b"}},
        {"a ? i5 : r25", 1, {"a", "i5"}},
        {"a ? i5 : r25", 0, {"a", "r25"}},
    };
    for (const FetchCase& c : cases) {
        host.SetInt("a", c.a);
        host.asked.clear();
        Result r = Eval(c.text);
        EXPECT_EQ(r.rc, 0) << c.text;
        EXPECT_EQ(host.asked, c.asked) << c.text << " a=" << c.a;
    }
}

TEST_F(Mxe, MachineReuseAndCorruptCode)
{
    MxeProgram* prog = nullptr;
    ASSERT_EQ(mxeCompile("v", "toString(i5 + 1)", &prog, 0, 0), 0);
    MxeExpression expr{nullptr, "toString(i5 + 1)"};
    ASSERT_EQ(mxeBind(&expr, prog, &host), 0);
    MxeValue out{};
    for (int i = 0; i < 3; ++i) {
        host.SetInt("i5", i);
        ASSERT_EQ(mxeRun(&expr, "v", &out, Host::Lookup, Host::Element), 0);
        EXPECT_STREQ(out.v.s, std::to_string(i + 1).c_str());
        EXPECT_EQ(expr.machine->top, -1);
        EXPECT_EQ(expr.machine->stringCount, 1);   // earlier runs' strings are gone
    }

    mxeFreeMachine(&expr);

    // Damaged code is refused step by step: reported, out untouched, code 1, stack restored.
    auto runDamaged = [&](int at, std::uint32_t word) {
        std::uint32_t saved = prog->code[at];
        prog->code[at] = word;
        MxeExpression damaged{nullptr, "toString(i5 + 1)"};
        EXPECT_EQ(mxeBind(&damaged, prog, &host), 0);
        output.mClearMessages();
        out.type = 42;
        int rc = mxeRun(&damaged, "v", &out, Host::Lookup, Host::Element);
        EXPECT_EQ(damaged.machine->top, -1);
        mxeFreeMachine(&damaged);
        prog->code[at] = saved;
        return rc;
    };
    struct Damage { int at; std::uint32_t word; } damages[] = {
        {0, 99},                                   // unknown opcode
        {prog->codeCount - 1, 0},                  // no return: runs past the end
        {1, 7},                                    // name number out of range
        {8, 40},                                   // built-in out of range
        {6, 0},                                    // argument count below the function's range
    };
    for (const Damage& d : damages) {
        EXPECT_EQ(runDamaged(d.at, d.word), 1) << d.at;
        EXPECT_EQ(out.type, 42);
        ASSERT_FALSE(output.Lines().empty());
        EXPECT_EQ(output.Lines().back().text, "This module expression appears to be corrupted.");
    }
    mxeFreeProgram(prog);

    // Code that failed the check at bind runs step by step from a stack of 64 values: deeper code
    // grows it on the way, keeping what it held (bound while damaged, run as repaired), until the
    // end or the damage.
    std::string deep;
    for (int i = 0; i < 150; ++i)
        deep += "i5 + (";
    deep += "1" + std::string(150, ')');
    ASSERT_EQ(mxeCompile("v", deep.c_str(), &prog, 0, 0), 0);
    for (const bool repaired : {true, false}) {
        const std::uint32_t saved = prog->code[prog->codeCount - 1];
        prog->code[prog->codeCount - 1] = 0;   // no return: runs past the end
        expr = MxeExpression{nullptr, deep.c_str()};
        ASSERT_EQ(mxeBind(&expr, prog, &host), 0);
        EXPECT_LT(expr.machine->maxDepth, 0);
        if (repaired)
            prog->code[prog->codeCount - 1] = saved;
        output.mClearMessages();
        host.SetInt("i5", 2);
        out.type = 42;
        EXPECT_EQ(mxeRun(&expr, "v", &out, Host::Lookup, Host::Element), repaired ? 0 : 1);
        EXPECT_EQ(out.type, repaired ? MXE_INT : 42);
        if (repaired) {
            EXPECT_EQ(out.v.i, 301);
        }
        EXPECT_EQ(expr.machine->top, -1);
        mxeFreeMachine(&expr);
        prog->code[prog->codeCount - 1] = saved;
    }
    mxeFreeProgram(prog);

    // A call whose argument count exceeds the stack: one error line, nothing pushed.
    ASSERT_EQ(mxeCompile("v", "concatenate(s, s)", &prog, 0, 0), 0);
    ASSERT_EQ(prog->code[4], 2u);
    prog->code[5] = 3;
    expr = MxeExpression{nullptr, "concatenate(s, s)"};
    ASSERT_EQ(mxeBind(&expr, prog, &host), 0);
    output.mClearMessages();
    EXPECT_EQ(mxeRun(&expr, "v", &out, Host::Lookup, Host::Element), -1);
    ASSERT_EQ(output.Lines().size(), 1u);
    EXPECT_EQ(output.Lines()[0].text, "Passed argument count exceeds stack contents.");
    EXPECT_EQ(expr.machine->top, -1);
    mxeFreeMachine(&expr);
    mxeFreeProgram(prog);
}

TEST_F(Mxe, BoundCellsFollowTheHost)
{
    MxeProgram* prog = nullptr;
    const char* text = "x * 2 + i5";
    ASSERT_EQ(mxeCompile("v", text, &prog, 0, 0), 0);
    MxeExpression expr{nullptr, text};
    EXPECT_EQ(mxeBindCell(&expr, 0, nullptr), -1);   // not bound yet
    ASSERT_EQ(mxeBind(&expr, prog, &host), 0);
    MxeValue cell{};
    cell.type = MXE_INT;
    cell.v.i = 3;
    EXPECT_EQ(mxeBindCell(&expr, -1, &cell), -1);
    EXPECT_EQ(mxeBindCell(&expr, 2, &cell), -1);
    ASSERT_EQ(mxeBindCell(&expr, 0, &cell), 0);   // "x" is unknown to the lookup function

    struct Step { int type; double value; int rc; int resultType; double result; } steps[] = {
        {MXE_INT, 3, 0, MXE_INT, 11},
        {MXE_REAL, 0.25, 0, MXE_REAL, 5.5},   // the cell is read on every run
        {99, 0, -1, MXE_UNSET, 0},            // an unknown type is taken as unset
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.type);
        cell.type = st.type;
        if (st.type == MXE_REAL)
            cell.v.r = st.value;
        else
            cell.v.i = static_cast<int>(st.value);
        host.asked.clear();
        output.mClearMessages();
        MxeValue out{};
        EXPECT_EQ(mxeRun(&expr, "v", &out, Host::Lookup, Host::Element), st.rc);
        EXPECT_EQ(host.asked, std::vector<std::string>{"i5"});
        if (st.rc == 0) {
            EXPECT_EQ(out.type, st.resultType);
            EXPECT_DOUBLE_EQ(out.type == MXE_INT ? out.v.i : out.v.r, st.result);
        } else {
            ASSERT_GE(output.Lines().size(), 2u);
            EXPECT_EQ(output.Lines()[1].text, "Illegal type combination for *: unset and int.");
        }
    }

    // A null cell hands the name back to the lookup function, which does not know it.
    ASSERT_EQ(mxeBindCell(&expr, 0, nullptr), 0);
    output.mClearMessages();
    MxeValue out{};
    EXPECT_EQ(mxeRun(&expr, "v", &out, Host::Lookup, Host::Element), -1);
    ASSERT_GE(output.Lines().size(), 2u);
    EXPECT_EQ(output.Lines()[1].text, "Unknown variable: x");
    mxeFreeMachine(&expr);
    mxeFreeProgram(prog);
}

// Which code the numbers-only form takes, and whether it finishes the run itself (Eval checks that
// every way gives the same).
TEST_F(Mxe, NumbersFormTakesNumberCodeOnly)
{
    struct FormCase { const char* text; bool built, ran; } cases[] = {
        {"r25 * 2 + i5 % 3 - -a", true, true},
        {"a ? i5 : r25", true, true},             // each branch returns its own type
        {"(a ? i5 : r25) + 1", false, false},     // an int or a real flows on
        {"0 || 2.5", false, false},
        {"a && b || !r25", true, true},
        {"max(ia, 2.5) - min(ra) + log10(i5)", true, true},
        {"min(e, era)", true, false},             // empty arrays give an int: the general machine runs
        {"i5 / 0", true, false},                  // the error is reported by the general machine
        {"bitOR(i5, a) + floor(r25) + atan(1, i5) + toInt(r25) + abs(-r25)", true, true},
        {"bitXOR(1.5, 1)", false, false},
        {"s == \"abc\"", false, false},
        {"random() < 2", false, false},
        {"ia[1] + 1", false, false},
        {"max(sa)", false, false},
        {"nobody + 1", false, false},
    };
    for (const FormCase& c : cases) {
        Result r = Eval(c.text);
        EXPECT_EQ(r.numbersBuilt, c.built) << c.text;
        EXPECT_EQ(r.numbersRuns > 0, c.ran) << c.text;
    }
}

// Constant operands on either side and every place of a right operand, in the numbers-only form:
// each case is built in that form and gives what the general machine gives (Eval compares them bit
// for bit); a run that reports an error is left to the general machine.
TEST_F(Mxe, NumbersFormOperandsAndErrors)
{
    struct FoldCase {
        const char* text;
        int rc, type;
        double num;
        const char* msg;
    } cases[] = {
        {"2 * 3.5 * r25", 0, R, 17.5, ""},
        {"7 / 2 + i5", 0, I, 8, ""},                 // an int quotient stays an int
        {"7 / 2.0 + i5", 0, R, 8.5, ""},
        {"1 - 2 * 3 - i5", 0, I, -10, ""},
        {"2147483647 + 1 + a", 0, I, -2147483647, ""},   // wraps as a run does
        {"2 ^ 10 * a", 0, R, 1024, ""},
        {"sqrt(4) + i5", 0, R, 7, ""},
        {"0.1 + 0.2 - r25", 0, R, 0.1 + 0.2 - 2.5, ""},
        {"20 * log10(i5 * 20)", 0, R, 40, ""},
        {"1 + 2 * i5", 0, I, 11, ""},
        {"10 - i5 * a", 0, I, 5, ""},
        {"10 - r25 * a", 0, R, 7.5, ""},
        {"10 / (i5 * a)", 0, I, 2, ""},
        {"1 / (r25 * a)", 0, R, 0.4, ""},
        {"-2147483647 - 1 / -a", 0, I, -2147483646, ""},
        {"10 ^ (r25 - 0.5)", 0, R, 100, ""},
        {"2 < i5 * a", 0, I, 1, ""},
        {"6 <= i5 * a", 0, I, 0, ""},
        {"5 >= i5 * a", 0, I, 1, ""},
        {"2.5 > r25 * a", 0, I, 0, ""},
        {"2.5 >= r25 * a", 0, I, 1, ""},
        {"3 == i5 - 2", 0, I, 1, ""},
        {"2 * (a ? i5 : 3)", 0, I, 10, ""},          // a joined value: the constant stays pushed
        {"2 - (a && b)", 0, I, 2, ""},
        // Division by a constant zero and by a zero operand still report, with the same value.
        {"1 / 0 + i5", -1, I, -2147483644, "Divide by 0."},
        {"1.0 / 0 * r25", -1, R, HUGE_VAL, "Divide by 0."},
        {"7 / (b * a)", -1, I, 2147483647, "Divide by 0."},
        {"1.0 / (b * a)", -1, R, DBL_MAX, "Divide by 0."},
        {"1 % 0 + i5", -1, I, 5, "Mod by 0."},
    };
    for (const FoldCase& c : cases) {
        SCOPED_TRACE(c.text);
        Result r = Eval(c.text);
        EXPECT_TRUE(r.numbersBuilt);
        EXPECT_EQ(r.numbersRuns > 0, c.rc == 0);
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_EQ(Message(r), c.msg);
        ASSERT_EQ(r.value.type, c.type);
        if (c.type == MXE_INT) {
            EXPECT_EQ(r.value.v.i, static_cast<int>(c.num));
        } else {
            EXPECT_DOUBLE_EQ(r.value.v.r, c.num);
        }
    }
}

// The general machine runs an expression until it has run MXE_RUNS_BEFORE_NUMBERS times; then the
// numbers-only form runs while the cells keep the types it was built for. A cell of another type
// (the guard) sends the run back to the general machine and the form is built anew; types that keep
// changing, and mxeUseNumbers(0), leave the expression to the general machine. The machine's run
// counts show which form finished each run.
TEST_F(Mxe, NumbersFormRunsWhenItShould)
{
    MxeProgram* prog = nullptr;
    const char* text = "x * 2 + y";
    ASSERT_EQ(mxeCompile("v", text, &prog, 0, 0), 0);
    MxeExpression expr{nullptr, text};
    ASSERT_EQ(mxeBind(&expr, prog, &host), 0);
    MxeValue x{}, y{};
    y.type = MXE_INT;
    y.v.i = 1;
    ASSERT_EQ(mxeBindCell(&expr, 0, &x), 0);
    ASSERT_EQ(mxeBindCell(&expr, 1, &y), 0);
    auto run = [&](int type, double value, int wantType, double want) {
        x.type = type;
        if (type == MXE_REAL)
            x.v.r = value;
        else
            x.v.i = static_cast<int>(value);
        output.mClearMessages();
        MxeValue out{};
        int rc = mxeRun(&expr, "v", &out, Host::Lookup, Host::Element);
        EXPECT_EQ(out.type, wantType);
        EXPECT_DOUBLE_EQ(out.type == MXE_INT ? out.v.i : out.v.r, want);
        return rc;
    };
    using Counts = std::pair<unsigned, unsigned>;   // general runs, numbers-only runs
    auto counts = [&] { return Counts{expr.machine->generalRuns, expr.machine->numbersRuns}; };
    constexpr unsigned kBefore = MXE_RUNS_BEFORE_NUMBERS;

    for (unsigned i = 0; i < kBefore; ++i)
        EXPECT_EQ(run(MXE_INT, 3, MXE_INT, 7), 0);
    EXPECT_EQ(counts(), Counts(kBefore, 0));
    EXPECT_EQ(run(MXE_INT, 3, MXE_INT, 7), 0);
    EXPECT_EQ(counts(), Counts(kBefore, 1));
    EXPECT_EQ(run(MXE_INT, -4, MXE_INT, -7), 0);   // the cell is read on every run
    EXPECT_EQ(counts(), Counts(kBefore, 2));

    // A real in the cell fails the guard: the general machine answers, and the form is built anew
    // once the expression has run often enough again.
    EXPECT_EQ(run(MXE_REAL, 0.25, MXE_REAL, 1.5), 0);
    EXPECT_EQ(counts(), Counts(kBefore + 1, 2));
    EXPECT_EQ(expr.machine->numbers, nullptr);
    for (unsigned i = 1; i < kBefore; ++i)
        EXPECT_EQ(run(MXE_REAL, 0.5, MXE_REAL, 2), 0);
    EXPECT_EQ(run(MXE_REAL, 0.5, MXE_REAL, 2), 0);
    EXPECT_EQ(counts(), Counts(2 * kBefore, 3));

    // A cell of another type is reported as before.
    EXPECT_EQ(run(99, 0, MXE_UNSET, 0), -1);
    ASSERT_GE(output.Lines().size(), 2u);
    EXPECT_EQ(output.Lines()[1].text, "Illegal type combination for *: unset and int.");
    EXPECT_EQ(counts(), Counts(2 * kBefore + 1, 3));

    // Types that keep changing leave the expression to the general machine until it is bound anew.
    for (int round = 0; round < 10; ++round)
        for (unsigned i = 0; i <= kBefore; ++i)
            EXPECT_EQ(run(round % 2 ? MXE_INT : MXE_REAL, 1, round % 2 ? MXE_INT : MXE_REAL, 3), 0);
    const Counts changing = counts();
    for (unsigned i = 0; i <= kBefore; ++i)
        EXPECT_EQ(run(MXE_INT, 1, MXE_INT, 3), 0);
    EXPECT_EQ(counts(), Counts(changing.first + kBefore + 1, changing.second));
    ASSERT_EQ(mxeBindCell(&expr, 1, &y), 0);
    for (unsigned i = 0; i <= kBefore; ++i)
        EXPECT_EQ(run(MXE_INT, 4, MXE_INT, 9), 0);
    EXPECT_EQ(counts(), Counts(changing.first + 2 * kBefore + 1, changing.second + 1));

    // Turned off, the form goes and the general machine runs; turned on, the form is back.
    ASSERT_EQ(mxeUseNumbers(&expr, 0), 0);
    EXPECT_EQ(expr.machine->numbers, nullptr);
    const Counts off = counts();
    for (unsigned i = 0; i <= kBefore; ++i)
        EXPECT_EQ(run(MXE_INT, 4, MXE_INT, 9), 0);
    EXPECT_EQ(counts(), Counts(off.first + kBefore + 1, off.second));
    ASSERT_EQ(mxeUseNumbers(&expr, 1), 0);
    EXPECT_EQ(run(MXE_INT, 4, MXE_INT, 9), 0);
    EXPECT_EQ(counts(), Counts(off.first + kBefore + 1, off.second + 1));
    EXPECT_EQ(mxeUseNumbers(nullptr, 1), -1);
    mxeFreeMachine(&expr);
    mxeFreeProgram(prog);
}

#ifndef NDEBUG
// The numbers-only form is translated from the code, so code changed under a built form would be run
// as it was: debug builds assert that it did not change.
TEST_F(Mxe, CodeChangedUnderItsFormIsAsserted)
{
    MxeProgram* prog = nullptr;
    ASSERT_EQ(mxeCompile("v", "x + 1", &prog, 0, 0), 0);
    MxeExpression expr{nullptr, "x + 1"};
    ASSERT_EQ(mxeBind(&expr, prog, &host), 0);
    MxeValue x{};
    x.type = MXE_INT;
    ASSERT_EQ(mxeBindCell(&expr, 0, &x), 0);
    MxeValue out{};
    for (int i = 0; i <= MXE_RUNS_BEFORE_NUMBERS; ++i)
        ASSERT_EQ(mxeRun(&expr, "v", &out, Host::Lookup, Host::Element), 0);
    ASSERT_EQ(expr.machine->numbersRuns, 1u);
    ASSERT_EQ(prog->code[2], 2u);   // push int 1
    prog->code[3] = 2;
    EXPECT_DEATH(mxeRun(&expr, "v", &out, Host::Lookup, Host::Element), "the code changed");
    prog->code[3] = 1;
    mxeFreeMachine(&expr);
    mxeFreeProgram(prog);
}
#endif

// Values the host keeps in place of each type are read there on every run, by the numbers-only form
// and the general machine alike; a cell or a source bound later for a name takes the other's place.
TEST_F(Mxe, SourcesAreReadInPlace)
{
    MxeProgram* prog = nullptr;
    const char* text = "f * 2 + n - d / 4 + max(ra) + min(ia) + (n > 2 ? 1 : 0)";
    ASSERT_EQ(mxeCompile("v", text, &prog, 0, 0), 0);
    MxeExpression expr{nullptr, text};
    const int unboundRc = mxeBindSource(&expr, 0, MXE_SOURCE_FLOAT, &prog);
    EXPECT_EQ(unboundRc, -1);
    ASSERT_EQ(mxeBind(&expr, prog, &host), 0);
    ASSERT_EQ(mxeBindArrayView(&expr, Host::View), 0);
    float f = 1.5f;
    std::int32_t n = 3;
    double d = 8;
    EXPECT_EQ(mxeBindSource(&expr, -1, MXE_SOURCE_FLOAT, &f), -1);
    EXPECT_EQ(mxeBindSource(&expr, 5, MXE_SOURCE_FLOAT, &f), -1);
    EXPECT_EQ(mxeBindSource(&expr, 0, MXE_SOURCE_NONE, &f), -1);
    EXPECT_EQ(mxeBindSource(&expr, 0, MXE_SOURCE_REAL_ARRAY + 1, &f), -1);
    EXPECT_EQ(mxeBindSource(&expr, 0, MXE_SOURCE_FLOAT, nullptr), -1);
    ASSERT_STREQ(mxeReferencedName(&expr, 0), "f");
    ASSERT_EQ(mxeBindSource(&expr, 0, MXE_SOURCE_FLOAT, &f), 0);
    ASSERT_EQ(mxeBindSource(&expr, 1, MXE_SOURCE_INT32, &n), 0);
    ASSERT_EQ(mxeBindSource(&expr, 2, MXE_SOURCE_DOUBLE, &d), 0);
    ASSERT_EQ(mxeBindSource(&expr, 3, MXE_SOURCE_REAL_ARRAY, &host.arrays["ra"]), 0);
    ASSERT_EQ(mxeBindSource(&expr, 4, MXE_SOURCE_INT_ARRAY, &host.arrays["ia"]), 0);
    auto run = [&](int useNumbers) {
        EXPECT_EQ(mxeUseNumbers(&expr, useNumbers), 0);
        MxeValue out{};
        EXPECT_EQ(mxeRun(&expr, "v", &out, Host::Lookup, Host::Element), 0);
        EXPECT_EQ(out.type, MXE_REAL);
        return out.v.r;
    };
    for (int round = 0; round < MXE_RUNS_BEFORE_NUMBERS + 3; ++round) {
        f = 1.5f + static_cast<float>(round);
        n = 2 + round;
        d = 8 * round;
        const double want = f * 2 + n - d / 4 + 3.5 + 1 + (n > 2 ? 1 : 0);
        EXPECT_DOUBLE_EQ(run(1), want) << round;
        EXPECT_DOUBLE_EQ(run(0), want) << round;
    }
    EXPECT_GT(expr.machine->numbersRuns, 0u);
    EXPECT_TRUE(host.asked.empty());
    // A division by a zero in place is reported by the general machine, as for any value.
    output.mClearMessages();
    d = 1;
    MxeProgram* divProg = nullptr;
    ASSERT_EQ(mxeCompile("w", "n / (d - 1)", &divProg, 0, 0), 0);
    MxeExpression div{nullptr, "n / (d - 1)"};
    ASSERT_EQ(mxeBind(&div, divProg, &host), 0);
    ASSERT_EQ(mxeBindSource(&div, 0, MXE_SOURCE_INT32, &n), 0);
    ASSERT_EQ(mxeBindSource(&div, 1, MXE_SOURCE_DOUBLE, &d), 0);
    MxeValue out{};
    EXPECT_EQ(mxeRun(&div, "w", &out, Host::Lookup, Host::Element), -1);
    EXPECT_EQ(out.type, MXE_REAL);
    ASSERT_GE(output.Lines().size(), 2u);
    EXPECT_EQ(output.Lines()[1].text, "Divide by 0.");
    d = 3;
    EXPECT_EQ(mxeRun(&div, "w", &out, Host::Lookup, Host::Element), 0);
    EXPECT_DOUBLE_EQ(out.v.r, n / 2.0);
    // A cell bound for "n" replaces its source, a null cell hands it to the lookup function.
    MxeValue cell{};
    cell.type = MXE_INT;
    cell.v.i = 10;
    ASSERT_EQ(mxeBindCell(&div, 0, &cell), 0);
    EXPECT_EQ(mxeRun(&div, "w", &out, Host::Lookup, Host::Element), 0);
    EXPECT_DOUBLE_EQ(out.v.r, 5);
    ASSERT_EQ(mxeBindCell(&div, 0, nullptr), 0);
    host.asked.clear();
    EXPECT_EQ(mxeRun(&div, "w", &out, Host::Lookup, Host::Element), -1);   // "n" is unknown to the host
    EXPECT_EQ(host.asked, std::vector<std::string>{"n"});
    mxeFreeMachine(&div);
    mxeFreeProgram(divProg);
    mxeFreeMachine(&expr);
    mxeFreeProgram(prog);
}

TEST_F(Mxe, NestingBoundedAndLongInputs)
{
    std::string deep = std::string(200, '(') + "1" + std::string(200, ')');
    EXPECT_EQ(Eval(deep.c_str()).rc, 0);
    std::string tooDeep = std::string(100000, '(') + "1";
    Result r = Eval(tooDeep.c_str());
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(Message(r), "No more memory.");

    std::string longName(200, 'n');
    r = Eval((longName + " + 1").c_str());
    EXPECT_EQ(Message(r), "Unknown variable: " + longName);
}

TEST_F(Mxe, RandomStaysInRange)
{
    m_sameTwice = false;
    for (int i = 0; i < 200; ++i) {
        Result r = Eval("random()");
        ASSERT_EQ(r.value.type, MXE_REAL);
        ASSERT_GE(r.value.v.r, 0.0);
        ASSERT_LE(r.value.v.r, 1.0);
    }
}

TEST(MxeNumbers, Readers)
{
    struct IntCase { const char* text; int value; } ints[] = {
        {"+12x", 12}, {"-12abc", -12}, {"4294967296", 0}, {"", 0}, {"2147483648", INT_MIN}};
    for (const IntCase& c : ints)
        EXPECT_EQ(mxeParseInt(c.text), c.value) << c.text;
    struct HexCase { const char* text; int value; } hex[] = {
        {"0x1f", 31}, {"ff", 255}, {"x10", 16}, {"0X1f", 0}, {"0xFFFFFFFF", -1}, {"0xg", 0}};
    for (const HexCase& c : hex)
        EXPECT_EQ(mxeParseHex(c.text), c.value) << c.text;
    struct RealCase { const char* text; double value; } reals[] = {
        {"-5e3", -5000}, {"1.25", 1.25}, {".5e1", 5}, {"-0.5", -0.5}, {"12abc", 12}, {"1e-3", 0.001},
        {"1e400", INFINITY}, {"1e-400", 0}, {"1e999999999999", INFINITY}, {"-1e999999999", -INFINITY}};
    for (const RealCase& c : reals)
        EXPECT_DOUBLE_EQ(mxeParseReal(c.text), c.value) << c.text;
    // Correctly rounded: exactly the double nearest to the text, as the compiler reads the literal.
    struct ExactCase { const char* text; double value; } exact[] = {
        {"1.001e3", 1.001e3}, {"1001e-3", 1001e-3}, {"0.1", 0.1}, {"1e23", 1e23}, {"-2.5E-3", -2.5E-3},
        {"123456789012345678901234567890", 123456789012345678901234567890.0},
        {"2.2250738585072014e-308", 2.2250738585072014e-308}, {"4.9406564584124654e-324", 4.9406564584124654e-324},
        {"1.7976931348623157e308", 1.7976931348623157e308}, {"0.000001e+310", 0.000001e+310},
        {"1e", 1.0}, {"1e+", 1.0}, {"5.", 5.0}, {".", 0.0}, {"-.", 0.0}, {"", 0.0}, {"-x", 0.0},
        {"1e00000000000000000000000003", 1e3}};
    for (const ExactCase& c : exact)
        EXPECT_EQ(mxeParseReal(c.text), c.value) << c.text;
    EXPECT_TRUE(std::signbit(mxeParseReal("-0.0")));
    EXPECT_EQ(mxeParseReal(("0." + std::string(330, '0') + "1e330").c_str()), 1e-1);
    EXPECT_EQ(mxeParseReal(("1" + std::string(330, '0') + "e-330").c_str()), 1.0);
    std::string longFraction = "0." + std::string(400, '0') + "1";
    EXPECT_FALSE(std::isnan(mxeParseReal(longFraction.c_str())));
    std::string longDigits = "1." + std::string(400, '9');
    EXPECT_DOUBLE_EQ(mxeParseReal(longDigits.c_str()), 2.0);

    char buf[16];
    struct TextCase { int value; const char* text; } texts[] = {{0, "0"}, {-7, "-7"}, {INT_MIN, "-2147483648"},
                                                               {INT_MAX, "2147483647"}};
    for (const TextCase& c : texts) {
        char* end = mxeIntToString(c.value, buf);
        EXPECT_STREQ(buf, c.text);
        EXPECT_EQ(end, buf + std::strlen(c.text));
    }
}

TEST(MxeMessage, PendingLineAndNoWindow)
{
    CRWStatusWnd output;
    CRWStatusWnd* prev = g_pOutputWnd;
    g_pOutputWnd = nullptr;
    mxeMessage("lost", 1, 0);
    g_pOutputWnd = &output;
    mxeMessage("100%s ", 0, 0);
    mxeMessage("done", 1, CRWStatusWnd::kWarning);
    g_pOutputWnd = prev;
    ASSERT_EQ(output.Lines().size(), 1u);
    EXPECT_EQ(output.Lines()[0].text, "100%s done");
    EXPECT_EQ(output.Lines()[0].kind, CRWStatusWnd::kWarning);
}

TEST_F(Mxe, TraceAnnouncesNewNames)
{
    MxeProgram* prog = nullptr;
    ASSERT_EQ(mxeCompile("v", "a + a + b", &prog, 0, 1), 0);
    mxeFreeProgram(prog);
    std::vector<std::string> lines;
    for (auto& l : output.Lines())
        lines.push_back(l.text);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "Defining global variable: a");
    EXPECT_EQ(lines[2], "Defining global variable: b");
}
