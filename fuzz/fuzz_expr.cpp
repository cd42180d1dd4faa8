// Compiles and runs arbitrary text as a module expression against a small host, and feeds the same
// bytes to the number readers. The code runs again with every known name in a cell and the arrays
// in one piece, and with the numbers and arrays read in place (sources): by the general machine until
// the numbers-only form is built, by that form where it applies, and by the general machine alone.
// Every run must give what the host's lookups gave (differential).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/services/outputwnd.h"
#include "ztapp/definitions/expr/mxe.h"

namespace {

struct Array {
    int type;
    std::vector<double> values;
    std::vector<std::int32_t> ints = {};   // an int array's values, for its view
};

Array g_ints{MXE_INT_ARRAY, {4, 1, 9}, {4, 1, 9}};
Array g_reals{MXE_REAL_ARRAY, {0.5, -3.5}};
Array g_strings{MXE_STRING_ARRAY, {0, 1}};
Array g_empty{MXE_REAL_ARRAY, {}};
// The places of the numbers the lookup gives.
const std::int32_t g_int = -2147483647 - 1;
const double g_real = 2.5;
const float g_float = 2.5f;

int Lookup(const char* name, MxeValue* out, void*)
{
    switch (name[0]) {
    case 'i': out->type = MXE_INT; out->v.i = -2147483647 - 1; return 0;
    case 'r': out->type = MXE_REAL; out->v.r = 2.5; return 0;
    case 's': out->type = MXE_STRING; out->v.s = "text"; return 0;
    case 'a': out->type = MXE_INT_ARRAY; out->v.handle = &g_ints; return 0;
    case 'b': out->type = MXE_REAL_ARRAY; out->v.handle = &g_reals; return 0;
    case 'c': out->type = MXE_STRING_ARRAY; out->v.handle = &g_strings; return 0;
    case 'e': out->type = MXE_REAL_ARRAY; out->v.handle = &g_empty; return 0;
    case 'z': out->type = 99; return 0;   // a host answer of no known type
    default: return -1;
    }
}

int Element(void* handle, int index, MxeValue* out, void*)
{
    auto* a = static_cast<Array*>(handle);
    if (index < 0 || static_cast<size_t>(index) >= a->values.size())
        return -298;
    if (a->type == MXE_STRING_ARRAY) {
        out->type = MXE_STRING;
        out->v.s = index == 0 ? "x" : "";
    } else if (a->type == MXE_INT_ARRAY) {
        out->type = MXE_INT;
        out->v.i = static_cast<int>(a->values[index]);
    } else {
        out->type = MXE_REAL;
        out->v.r = a->values[index];
    }
    return 0;
}

int View(void* handle, MxeArrayView* out, void*)
{
    auto* a = static_cast<Array*>(handle);
    if (a->type == MXE_STRING_ARRAY)
        return -1;
    out->count = static_cast<int>(a->values.size());
    out->type = a->type == MXE_INT_ARRAY ? MXE_INT : MXE_REAL;
    out->data = a->type == MXE_INT_ARRAY ? static_cast<const void*>(a->ints.data()) : a->values.data();
    return 0;
}

// Binds name n of expr where its value lies: numbers and arrays as sources, the rest as a cell.
void BindPlace(MxeExpression& expr, int n, const char* name, MxeValue* cell)
{
    switch (name[0]) {
    case 'i': mxeBindSource(&expr, n, MXE_SOURCE_INT32, &g_int); return;
    case 'r':
        if (n % 2 == 0)
            mxeBindSource(&expr, n, MXE_SOURCE_DOUBLE, &g_real);
        else
            mxeBindSource(&expr, n, MXE_SOURCE_FLOAT, &g_float);
        return;
    case 'a': mxeBindSource(&expr, n, MXE_SOURCE_INT_ARRAY, &g_ints); return;
    case 'b': mxeBindSource(&expr, n, MXE_SOURCE_REAL_ARRAY, &g_reals); return;
    case 'e': mxeBindSource(&expr, n, MXE_SOURCE_REAL_ARRAY, &g_empty); return;
    default: break;
    }
    if (Lookup(name, cell, nullptr) == 0)
        mxeBindCell(&expr, n, cell);
}

struct Outcome {
    int rc = 0;
    int type = -1;
    std::int32_t i = 0;
    double r = 0;
    std::string s = {};
    size_t messages = 0;
};

Outcome RunOnce(MxeExpression& expr, CRWStatusWnd& output)
{
    output.mClearMessages();   // the window keeps only its latest lines
    MxeValue out{};
    out.type = -1;
    Outcome o;
    o.rc = mxeRun(&expr, "fuzz", &out, Lookup, Element);
    o.type = out.type;
    if (out.type == MXE_INT)
        o.i = out.v.i;
    else if (out.type == MXE_REAL)
        o.r = out.v.r;
    else if (out.type == MXE_STRING)
        o.s = out.v.s != nullptr ? out.v.s : "";
    o.messages = output.Lines().size();
    return o;
}

void ExpectSame(const Outcome& a, const Outcome& b, bool sameValue, const char* what)
{
    bool same = a.rc == b.rc && a.type == b.type && a.messages == b.messages;
    if (same && sameValue)
        same = a.i == b.i && std::memcmp(&a.r, &b.r, sizeof a.r) == 0 && a.s == b.s;
    if (!same) {
        std::fprintf(stderr, "%s: rc %d/%d type %d/%d messages %zu/%zu int %d/%d real %.17g/%.17g\n", what, a.rc, b.rc,
                     a.type, b.type, a.messages, b.messages, a.i, b.i, a.r, b.r);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static CRWStatusWnd output;
    g_pOutputWnd = &output;
    std::string text(reinterpret_cast<const char*>(data), size);

    mxeParseInt(text.c_str());
    mxeParseHex(text.c_str());
    mxeParseReal(text.c_str());

    MxeProgram* prog = nullptr;
    int rc = mxeCompile("fuzz", text.c_str(), &prog, size % 2, 0);
    if (rc == 0) {
        MxeExpression expr{nullptr, text.c_str()};
        if (mxeBind(&expr, prog, nullptr) == 0) {
            for (int n = 0; mxeReferencedName(&expr, n) != nullptr; ++n) {
            }
            MxeValue out{};
            for (int run = 0; run <= MXE_RUNS_BEFORE_NUMBERS; ++run)
                mxeRun(&expr, "fuzz", &out, Lookup, Element);
            mxeFreeMachine(&expr);
        }
        // Random numbers differ from run to run; everything else must not.
        const bool sameValue = text.find("random") == std::string::npos;
        MxeExpression looked{nullptr, text.c_str()};
        MxeExpression bound{nullptr, text.c_str()};
        MxeExpression placed{nullptr, text.c_str()};
        if (mxeBind(&looked, prog, nullptr) == 0 && mxeBind(&bound, prog, nullptr) == 0 &&
            mxeBind(&placed, prog, nullptr) == 0) {
            std::vector<MxeValue> cells(static_cast<size_t>(prog->nameCount));
            for (int n = 0; const char* name = mxeReferencedName(&bound, n); ++n)
                if (Lookup(name, &cells[static_cast<size_t>(n)], nullptr) == 0)
                    mxeBindCell(&bound, n, &cells[static_cast<size_t>(n)]);
            mxeBindArrayView(&bound, View);
            mxeBindArrayView(&placed, View);
            std::vector<MxeValue> placeCells(static_cast<size_t>(prog->nameCount));
            for (int n = 0; const char* name = mxeReferencedName(&placed, n); ++n)
                BindPlace(placed, n, name, &placeCells[static_cast<size_t>(n)]);
            const Outcome reference = RunOnce(looked, output);
            for (auto [expr, on] : {std::pair{&bound, "cells"}, {&placed, "sources"}}) {
                const std::string what = std::string(" on ") + on;
                for (int run = 0; run <= MXE_RUNS_BEFORE_NUMBERS + 1; ++run) {
                    const unsigned numbersRuns = expr->machine->numbersRuns;
                    const Outcome outcome = RunOnce(*expr, output);
                    const bool numbers = expr->machine->numbersRuns != numbersRuns;
                    ExpectSame(reference, outcome, sameValue,
                               ((numbers ? "numbers-only form" : "general machine") + what).c_str());
                }
                mxeUseNumbers(expr, 0);
                ExpectSame(reference, RunOnce(*expr, output), sameValue, ("general machine alone" + what).c_str());
            }
        }
        mxeFreeMachine(&looked);
        mxeFreeMachine(&bound);
        mxeFreeMachine(&placed);
    }
    mxeFreeProgram(prog);
    output.mClearMessages();
    return 0;
}
