// Shared between the expression lexer, compiler and machine: opcodes, token numbers, the compile
// state and small helpers.
#pragma once

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "ztapp/definitions/expr/hashtable.h"
#include "ztapp/definitions/expr/mxe.h"

namespace mxe {

enum Op {
    OP_NOP = 0, OP_PUSH_VAR, OP_PUSH_INT, OP_PUSH_STRING, OP_PUSH_REAL, OP_PUSH_UNSET, OP_POP,
    OP_NEGATE, OP_NOT, OP_LE, OP_GE, OP_EQ, OP_NE, OP_OR, OP_AND, OP_LT, OP_GT, OP_ADD, OP_SUB,
    OP_MUL, OP_REM, OP_DIV, OP_POW, OP_INDEX, OP_JUMP_FALSE, OP_JUMP, OP_CALL, OP_RETURN,
    OP_LAST = OP_RETURN,
};

// Words per instruction, by opcode.
inline constexpr unsigned char kWords[OP_LAST + 1] = {1, 2, 2, 2, 4, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2,
                                                      1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 1};

enum Token {
    T_END = 0,
    T_UNDEF = 256, T_REAL, T_STRING, T_INT, T_SYM_INT, T_SYM_REAL, T_BUILTIN, T_GVAR, T_UNARY_MINUS,
    T_NOT, T_LE, T_GE, T_EQ, T_NE, T_OR, T_AND, T_QUESTION, T_COLON, T_OBJECT_READ, T_RETURN,
};

enum { SYM_STATIC_NAME = 1 };

struct MxeSymbol {
    char* name;   // first field: the symbol table hashes it
    union {
        int i;
        double r;
    } value;
    unsigned short token;
    unsigned short flags;
};

struct Builtin {
    const char* name;
    int minArgs, maxArgs;   // maxArgs -1: no limit
};
extern const Builtin kBuiltins[35];

// Raised inside the compiler; carries the filled message text.
struct ParseError {
    std::string message;
    int code;          // -1 or -2
    bool showSource;   // false for text that is not expression code at all
};

struct MxeParser {
    MxeProgram* program;
    const char* source;
    const char* pos;
    const char* errorPoint;
    int token;
    int intValue;
    double realValue;
    int stringOffset;
    MxeSymbol* symbol;
    std::string tokenText;
    std::string lastText;      // text of the latest name, number or string, for messages
    HashTable* symbols;
    HashTable* interned;
    int line;
    const char* varName;
    MxeSymbol* newName;        // the name seen for the first time by the latest token
    int keepLines, trace;
    bool reported, skipping;
    bool wroteMessage;
    int depth;
};

// Fills %s and %d in order from args; every other % sequence is dropped. Never a printf format.
std::string FillMessage(const char* tmpl, std::initializer_list<std::string> args);

void NextToken(MxeParser* p);
int InternString(MxeParser* p, const char* text, size_t len);
MxeSymbol* DefineName(MxeParser* p, const char* name);
void CompileMessage(MxeParser* p, const std::string& line, int kind);

// Whole values: the payload's unused bytes are zero, so that equal values are equal cells.
inline MxeValue IntValue(std::int32_t i)
{
    MxeValue v{};
    v.type = MXE_INT;
    v.v.i = i;
    return v;
}
inline MxeValue RealValue(double r)
{
    MxeValue v{};
    v.type = MXE_REAL;
    v.v.r = r;
    return v;
}
inline void PutInt(MxeValue* c, std::int32_t i) { *c = IntValue(i); }

// An operator's result as a value, by its type: a real, or an int (a comparison gives an int).
inline MxeValue NumberValue(double r) { return RealValue(r); }
inline MxeValue NumberValue(std::int32_t i) { return IntValue(i); }
inline MxeValue NumberValue(bool b) { return IntValue(b); }

// The operators on two numbers, shared by the general machine and the numbers-only form (which
// generates its typed instructions from this table): X(opcode, divides, the result of two ints a and
// b, the result of two reals x and y). An int operand beside a real is taken as a real; int results
// wrap; a comparison gives an int. An operator that divides leaves a zero divisor to its caller,
// which reports it. % and ^ follow rules of their own and are not here.
#define MXE_NUMBER_OPERATORS(X)                                       \
    X(ADD, false, Wrap(U(a) + U(b)), x + y)                           \
    X(SUB, false, Wrap(U(a) - U(b)), x - y)                           \
    X(MUL, false, Wrap(U(a) * U(b)), x * y)                           \
    X(DIV, true, b == -1 ? Wrap(0u - U(a)) : a / b, x / y)            \
    X(LT, false, a < b, x < y)                                        \
    X(GT, false, a > b, x > y)                                        \
    X(LE, false, a <= b, x <= y)                                      \
    X(GE, false, a >= b, x >= y)                                      \
    X(EQ, false, a == b, x == y)                                      \
    X(NE, false, a != b, x != y)

// Truncates toward zero, saturating at the int range; NaN gives 0.
inline std::int32_t SatInt(double d)
{
    if (std::isnan(d))
        return 0;
    if (d >= 2147483647.0)
        return INT_MAX;
    if (d <= -2147483648.0)
        return INT_MIN;
    return static_cast<std::int32_t>(d);
}

inline std::int32_t Wrap(std::uint32_t u) { return static_cast<std::int32_t>(u); }
inline std::uint32_t U(std::int32_t i) { return static_cast<std::uint32_t>(i); }

// The remainder of n by d for d > 0 (d <= 0 is an error the caller reports).
inline std::int32_t Remainder(std::int32_t n, std::int32_t d)
{
    if (d == 1)
        return 0;
    if ((d & (d - 1)) == 0)
        return n & (d - 1);
    return n % d;
}

// min and max over numbers and number arrays; the result is an int until the first real.
template <bool isMax>
struct ExtremeAcc {
    bool seen = false, isReal = false;
    std::int32_t ib = 0;
    double rb = 0.0;

    static bool Better(double a, double b) { return isMax ? a > b : a < b; }
    void TakeInt(std::int32_t i)
    {
        if (!seen) {
            seen = true;
            ib = i;
            rb = i;
        } else if (isReal) {
            if (Better(i, rb))
                rb = i;
        } else if (isMax ? i > ib : i < ib) {
            ib = i;
        }
    }
    void TakeReal(double r)
    {
        if (!isReal) {
            isReal = true;
            rb = seen ? ib : r;
        }
        if (!seen) {
            seen = true;
            rb = r;
        } else if (Better(r, rb)) {
            rb = r;
        }
    }
    // An array argument: a real array makes the result real once a value was seen before it.
    void StartArray(bool realArray)
    {
        if (realArray && seen && !isReal) {
            isReal = true;
            rb = ib;
        }
    }
    // Every element of a host array view, in order; false for a view of no number type.
    bool TakeView(const MxeArrayView& view)
    {
        if (view.count == 0)
            return true;
        if (view.type == MXE_REAL) {
            for (int i = 0; i < view.count; ++i)
                TakeReal(static_cast<const double*>(view.data)[i]);
            return true;
        }
        if (view.type == MXE_INT) {
            for (int i = 0; i < view.count; ++i)
                TakeInt(static_cast<const std::int32_t*>(view.data)[i]);
            return true;
        }
        return false;
    }
};

// A host's array view, checked: 0 elements, or a number type and data to read.
inline bool ReadArrayView(const MxeMachine* m, void* handle, MxeArrayView* view)
{
    if (m->arrayView == nullptr)
        return false;
    view->type = MXE_UNSET;
    view->count = 0;
    view->data = nullptr;
    if (m->arrayView(handle, view, m->user) != 0 || view->count < 0)
        return false;
    return view->count == 0 || ((view->type == MXE_REAL || view->type == MXE_INT) && view->data != nullptr);
}

// The built-ins that map one number, taken as a real, to a real, by call index (null for the
// others; abs only of a real, atan only with one argument): the general machine and the numbers-only
// form call the same functions, so they give the same results bit for bit.
extern double (*const kRealOfNumber[35])(double);

// Checks code once: opcodes and operands in range, jumps forward onto instruction starts, a
// consistent stack depth on every path, each call right after the push of its argument count, and
// no way past the final return. Returns the deepest stack a run reaches, or -1 (mxerun.cpp).
int CheckCode(const MxeProgram* prog);

// The numbers-only form (mxenumbers.cpp). Built for the machine's code and bindings as they are
// now; null where it does not apply (or memory ran out).
MxeNumbers* BuildNumbers(const MxeMachine* m);
void FreeNumbers(MxeNumbers* numbers);
// What a run of the form answers: done (out holds the result), or left to the general machine
// because a cell no longer holds the type the form was built for (guard) or because this run needs
// the general machine (an error to report, a result of another type). Nothing was reported and out
// is untouched when the form gives up.
enum { NUMBERS_DONE = 0, NUMBERS_GUARD = 1, NUMBERS_GENERAL = 2 };
int RunNumbers(const MxeMachine* m, const MxeNumbers* numbers, MxeValue* out);

// Grows a malloc'd array to hold at least need elements, doubling from initial. False when out of memory.
template <class T>
bool Reserve(T*& data, int& capacity, int need, int initial)
{
    if (need <= capacity)
        return true;
    long long cap = capacity > 0 ? capacity : initial;
    while (cap < need)
        cap *= 2;
    if (cap > (1LL << 30))
        return false;
    void* grown = std::realloc(data, static_cast<size_t>(cap) * sizeof(T));
    if (grown == nullptr)
        return false;
    data = static_cast<T*>(grown);
    capacity = static_cast<int>(cap);
    return true;
}

}  // namespace mxe
