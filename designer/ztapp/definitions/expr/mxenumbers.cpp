// The numbers-only form of a bound expression. When every name the code reads has a host cell
// holding a number or a source of a number type (or an array that min or max reads through the
// host's array view), the code is translated once into typed instructions: each stack slot's type is
// known when the form is built, a constant, cell or source right operand is folded into its
// operator, and an int operand of a real operator is read as a real where it is pushed. A run checks
// each cell's type where it reads the cell (the guard; a source keeps its type and needs none) and
// leaves to the general machine every run that would report an error or give a result of another
// type, so both forms give the same results.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "ztapp/definitions/expr/mxeinternal.h"

using namespace mxe;

namespace {

// Deeper code is left to the general machine.
constexpr int kMaxDepth = 32;
// min and max with more arguments than this are left to the general machine.
constexpr int kMaxExtremeArgs = 32;

// clang-format off
#define ZT_INT_BINARY(X, NAME) X(NAME##_IS) X(NAME##_IK) X(NAME##_IC) X(NAME##_IP)
#define ZT_REAL_BINARY(X, NAME) X(NAME##_RS) X(NAME##_RK) X(NAME##_RC) X(NAME##_RCI) X(NAME##_RPD) X(NAME##_RPI) X(NAME##_RPF)
#define ZT_NUMBER_OPS(X)                                                                                    \
    X(PUSH_CI) X(PUSH_CR) X(PUSH_CIR) X(PUSH_ARR) X(PUSH_KI) X(PUSH_KR) X(CVT0) X(CVT1) X(POP)              \
    X(PUSH_PI) X(PUSH_PIR) X(PUSH_PD) X(PUSH_PF) X(PUSH_H) X(DIV_I2)                                        \
    X(NEG_I) X(NEG_R) X(NOT_I) X(NOT_R) X(JUMP) X(JF_I) X(JF_R) X(OR_I) X(OR_R) X(AND_I) X(AND_R)          \
    X(REM) X(F1) X(ATAN2) X(FLOOR) X(CEIL) X(ROUND) X(TOINT) X(ABS_I) X(BITS) X(BITNOT) X(EXTREME)        \
    X(MIN2_I) X(MAX2_I) X(MIN2_R) X(MAX2_R) X(RSUB_IK) X(RSUB_RK) X(RDIV_IK) X(RDIV_RK) X(RPOW_RK)        \
    X(RET_I) X(RET_R)                                                                                       \
    ZT_INT_BINARY(X, ADD) ZT_INT_BINARY(X, SUB) ZT_INT_BINARY(X, MUL) ZT_INT_BINARY(X, DIV)                 \
    ZT_INT_BINARY(X, LT) ZT_INT_BINARY(X, GT) ZT_INT_BINARY(X, LE) ZT_INT_BINARY(X, GE)                     \
    ZT_INT_BINARY(X, EQ) ZT_INT_BINARY(X, NE)                                                               \
    ZT_REAL_BINARY(X, ADD) ZT_REAL_BINARY(X, SUB) ZT_REAL_BINARY(X, MUL) ZT_REAL_BINARY(X, DIV)             \
    ZT_REAL_BINARY(X, POW) ZT_REAL_BINARY(X, LT) ZT_REAL_BINARY(X, GT) ZT_REAL_BINARY(X, LE)                \
    ZT_REAL_BINARY(X, GE) ZT_REAL_BINARY(X, EQ) ZT_REAL_BINARY(X, NE)
// clang-format on

enum NumOp {
#define ZT_ENUM(name) N_##name,
    ZT_NUMBER_OPS(ZT_ENUM)
#undef ZT_ENUM
        N_COUNT
};

// One typed instruction. Operands: a constant, a cell, a host's place or a function in a; jump distances (in
// instructions, from the jump; instruction indexes while the form is built) and argument counts in jump; array
// types and flags in n.
struct NumInstr {
    const void* go;   // the handler, filled in last
    union {
        double r;
        std::int32_t i;
        const MxeValue* cell;
        const void* place;   // a source's address: its type is known, so it needs no guard
        double (*f1)(double);
        std::uint64_t kinds;   // min and max: 2 bits per argument (Kind)
    } a;
    std::int32_t jump;
    std::int32_t n;
    NumOp op;
};

union Num {
    double r;
    std::int32_t i;
    void* handle;
};

enum Kind { K_INT = 0, K_REAL = 1, K_INT_ARRAY = 2, K_REAL_ARRAY = 3 };

double Fabs(double x) { return std::fabs(x); }
double Atan(double x) { return std::atan(x); }
double Frac(double x) { return x - std::trunc(x); }

// min or max over args (argument kinds in kinds) into args[0]; false when the general machine must
// run (no array view, or a result of another type than the form expects).
template <bool isMax>
bool Extreme(const MxeMachine* m, Num* args, int argc, std::uint64_t kinds, bool expectReal)
{
    ExtremeAcc<isMax> acc;
    for (int k = 0; k < argc; ++k) {
        switch ((kinds >> (2 * k)) & 3) {
        case K_INT: acc.TakeInt(args[k].i); break;
        case K_REAL: acc.TakeReal(args[k].r); break;
        default: {
            acc.StartArray(((kinds >> (2 * k)) & 3) == K_REAL_ARRAY);
            MxeArrayView view;
            if (!ReadArrayView(m, args[k].handle, &view) || !acc.TakeView(view))
                return false;
            break;
        }
        }
    }
    const bool isReal = acc.seen && acc.isReal;
    if (isReal != expectReal)
        return false;
    if (isReal)
        args[0].r = acc.rb;
    else
        args[0].i = acc.seen ? acc.ib : 0;
    return true;
}

// The extreme of the one array a view holds (count > 0).
template <bool isMax, class T>
T ViewExtreme(const T* d, int count)
{
    T best = d[0];
    for (int i = 1; i < count; ++i)
        if (isMax ? d[i] > best : d[i] < best)
            best = d[i];
    return best;
}

[[gnu::noinline]] bool RunExtreme(const MxeMachine* m, Num* args, const NumInstr* ip)
{
    const bool expectReal = (ip->n & 2) != 0;
    if (ip->jump == 1 && (ip->a.kinds & 3) >= K_INT_ARRAY) {
        // One array, the usual case: what the accumulator would give, read straight from the view.
        MxeArrayView view;
        if (!ReadArrayView(m, args[0].handle, &view) || view.count == 0 || (view.type == MXE_REAL) != expectReal)
            return false;
        if (view.type == MXE_REAL) {
            const auto* d = static_cast<const double*>(view.data);
            args[0].r = (ip->n & 1) ? ViewExtreme<true>(d, view.count) : ViewExtreme<false>(d, view.count);
        } else {
            const auto* d = static_cast<const std::int32_t*>(view.data);
            args[0].i = (ip->n & 1) ? ViewExtreme<true>(d, view.count) : ViewExtreme<false>(d, view.count);
        }
        return true;
    }
    return (ip->n & 1) ? Extreme<true>(m, args, ip->jump, ip->a.kinds, expectReal)
                       : Extreme<false>(m, args, ip->jump, ip->a.kinds, expectReal);
}

// A run the form leaves to the general machine (a tail call: the form's own runs save nothing for it).
inline int GiveUp(const MxeMachine* m, MxeValue* out, int why)
{
    return RunGeneral(const_cast<MxeMachine*>(m), out, why);
}

// The builds of the interpreter: values on a stack, on a stack in code that calls no function, one
// value at a time in a register, and that in code that calls no function.
enum Flavor { B_STACK = 0, B_LEAF = 1, B_ACC = 2, B_ACC_LEAF = 3 };

// The handler addresses of each build, handed out by a run without a machine (the form's builder
// asks before it fills in an instruction's handler).
std::atomic<const void* const*> g_handlers[4];
// The machine a run is handed to ask for them: its useNumbers is off.
MxeMachine g_askHandlers{};

// What a handler that calls a function keeps in memory across the call (see ZT_CALL).
struct CallState {
    const NumInstr* ip;
    MxeMachine* m;
    Num* sp;
    MxeValue* out;
    std::int32_t ai;   // the accumulator build's int value
};

// Makes the compiler take state as changed by unknown code: what it held is read back from memory.
#define ZT_LAUNDER(state) asm volatile("" : "+m"(state))

// Runs the form, as mxeRun answers, or the general machine while useNumbers is off; a run of
// g_askHandlers only hands out the handler addresses. Code that never holds more than one value at
// a time (most module expressions: a name, then operators with a constant or another name in hand)
// runs in an accumulator build, which keeps that value in a register instead of a stack slot and
// its state in registers a caller need not have saved: a handler that calls a function (a real
// function, pow) puts the state in memory for the call and reads it back after, so a short run
// saves and restores no registers. Other code runs on a stack, keeping its state in saved registers
// across calls. Each has a leaf build for code that calls no function: its handlers of calls are
// never handed out, so it needs fewer registers and no room for calls. Handlers of operations a
// build's code never holds (two values in the accumulator builds) are never handed out either.

// The accumulator is written before it is read (each path of the code pushes before it operates),
// which the compiler cannot see through the handlers; setting it first would cost every run.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
template <Flavor kBuild>
int Interpret(MxeMachine* m, MxeValue* out)
{
    constexpr bool kAcc = kBuild == B_ACC || kBuild == B_ACC_LEAF;
    static const void* const kGo[] = {
#define ZT_LABEL(name) &&L_##name,
        ZT_NUMBER_OPS(ZT_LABEL)
#undef ZT_LABEL
    };
    if (!m->useNumbers) [[unlikely]] {
        if (m == &g_askHandlers) {
            g_handlers[kBuild].store(kGo, std::memory_order_relaxed);
            return NUMBERS_GENERAL;
        }
        return RunWithoutNumbers(m, out);
    }
    Num stack[kAcc ? 1 : kMaxDepth + 2];
    Num* sp = kAcc ? nullptr : stack;   // the top slot; stack[0] is never read
    std::int32_t ai;   // the accumulator build's value, by its type
    double ar;
    const NumInstr* ip = static_cast<const NumInstr*>(m->numbersCode);

// The value on top, the one below it (two-value operations only), a push and a pop.
#define TI (kAcc ? ai : sp->i)
#define TR (kAcc ? ar : sp->r)
#define ZT_PUSH_I(v)          \
    if constexpr (kAcc)       \
        ai = (v);             \
    else                      \
        (++sp)->i = (v)
#define ZT_PUSH_R(v)          \
    if constexpr (kAcc)       \
        ar = (v);             \
    else                      \
        (++sp)->r = (v)
#define ZT_DROP               \
    if constexpr (!kAcc)      \
        --sp
// A handler of an operation on two values: never handed to the accumulator build.
#define ZT_TWO(...)                                   \
    if constexpr (kAcc) {                             \
        return GiveUp(m, out, NUMBERS_GENERAL);       \
    } else {                                          \
        __VA_ARGS__                                   \
    }
#define ZT_NEXT     \
    ++ip;           \
    goto* ip->go
// Runs a statement that calls a function with arguments read before and sets a result that the
// handler stores after; the statement may read the state as s. The accumulator build keeps the state
// in memory across the call.
#define ZT_CALL(...)                                  \
    if constexpr (kBuild == B_LEAF || kBuild == B_ACC_LEAF) { \
        return GiveUp(m, out, NUMBERS_GENERAL);       \
    } else {                                          \
        CallState s{ip, m, sp, out, ai};              \
        if constexpr (kAcc)                           \
            ZT_LAUNDER(s);                            \
        __VA_ARGS__;                                  \
        if constexpr (kAcc)                           \
            ZT_LAUNDER(s);                            \
        ip = s.ip;                                    \
        sp = s.sp;                                    \
        m = s.m;                                      \
        out = s.out;                                  \
        ai = s.ai;                                    \
    }
#define ZT_JUMP        \
    ip += ip->jump;   \
    goto* ip->go
#define ZT_CELL(c, want)            \
    const MxeValue* c = ip->a.cell; \
    if (c->type != (want)) [[unlikely]] \
        return GiveUp(m, out, NUMBERS_GUARD)
// BODY sets the result from a and b (ints) or x and y (reals).
#define ZT_INT_OP(NAME, BODY)                                       \
    L_##NAME##_IS : {                                                  \
        ZT_TWO(const std::int32_t b = sp->i; --sp; const std::int32_t a = sp->i; BODY; ZT_NEXT;) \
    }                                                                  \
    L_##NAME##_IK : {                                                  \
        const std::int32_t b = ip->a.i, a = TI;                        \
        BODY;                                                          \
        ZT_NEXT;                                                       \
    }                                                                  \
    L_##NAME##_IC : {                                                  \
        ZT_CELL(c, MXE_INT);                                           \
        const std::int32_t b = c->v.i, a = TI;                         \
        BODY;                                                          \
        ZT_NEXT;                                                       \
    }                                                                  \
    L_##NAME##_IP : {                                                  \
        const std::int32_t b = *static_cast<const std::int32_t*>(ip->a.place), a = TI; \
        BODY;                                                          \
        ZT_NEXT;                                                       \
    }
#define ZT_REAL_OP(NAME, BODY)                                         \
    L_##NAME##_RS : {                                                  \
        ZT_TWO(const double y = sp->r; --sp; const double x = sp->r; BODY; ZT_NEXT;) \
    }                                                                  \
    L_##NAME##_RK : {                                                  \
        const double y = ip->a.r, x = TR;                              \
        BODY;                                                          \
        ZT_NEXT;                                                       \
    }                                                                  \
    L_##NAME##_RC : {                                                  \
        ZT_CELL(c, MXE_REAL);                                          \
        const double y = c->v.r, x = TR;                               \
        BODY;                                                          \
        ZT_NEXT;                                                       \
    }                                                                  \
    L_##NAME##_RCI : {                                                 \
        ZT_CELL(c, MXE_INT);                                           \
        const double y = c->v.i, x = TR;                               \
        BODY;                                                          \
        ZT_NEXT;                                                       \
    }                                                                  \
    L_##NAME##_RPD : {                                                 \
        const double y = *static_cast<const double*>(ip->a.place), x = TR; \
        BODY;                                                          \
        ZT_NEXT;                                                       \
    }                                                                  \
    L_##NAME##_RPI : {                                                 \
        const double y = *static_cast<const std::int32_t*>(ip->a.place), x = TR; \
        BODY;                                                          \
        ZT_NEXT;                                                       \
    }                                                                  \
    L_##NAME##_RPF : {                                                 \
        const double y = *static_cast<const float*>(ip->a.place), x = TR; \
        BODY;                                                          \
        ZT_NEXT;                                                       \
    }

    goto* ip->go;

L_PUSH_CI : {
    ZT_CELL(c, MXE_INT);
    ZT_PUSH_I(c->v.i);
    ZT_NEXT;
}
L_PUSH_CR : {
    ZT_CELL(c, MXE_REAL);
    ZT_PUSH_R(c->v.r);
    ZT_NEXT;
}
L_PUSH_CIR : {
    ZT_CELL(c, MXE_INT);
    ZT_PUSH_R(c->v.i);
    ZT_NEXT;
}
L_PUSH_ARR : {
    ZT_TWO(ZT_CELL(c, ip->n); (++sp)->handle = c->v.handle; ZT_NEXT;)
}
L_PUSH_PI:
    ZT_PUSH_I(*static_cast<const std::int32_t*>(ip->a.place));
    ZT_NEXT;
L_PUSH_PIR:
    ZT_PUSH_R(*static_cast<const std::int32_t*>(ip->a.place));
    ZT_NEXT;
L_PUSH_PD:
    ZT_PUSH_R(*static_cast<const double*>(ip->a.place));
    ZT_NEXT;
L_PUSH_PF:
    ZT_PUSH_R(*static_cast<const float*>(ip->a.place));
    ZT_NEXT;
L_PUSH_H:
    ZT_TWO((++sp)->handle = const_cast<void*>(ip->a.place); ZT_NEXT;)
L_PUSH_KI:
    ZT_PUSH_I(ip->a.i);
    ZT_NEXT;
L_DIV_I2 : {   // a: the divisor, n: its power of two
    const std::uint32_t a = U(TI);
    const std::uint32_t bias = (TI < 0 ? U(ip->a.i) - 1u : 0u);
    TI = Wrap(a + bias) >> ip->n;
    ZT_NEXT;
}
L_PUSH_KR:
    ZT_PUSH_R(ip->a.r);
    ZT_NEXT;
L_CVT0:
    TR = TI;
    ZT_NEXT;
L_CVT1:
    ZT_TWO(sp[-1].r = sp[-1].i; ZT_NEXT;)
L_POP:
    ZT_DROP;
    ZT_NEXT;
L_NEG_I:
    TI = Wrap(0u - U(TI));
    ZT_NEXT;
L_NEG_R:
    TR = -TR;
    ZT_NEXT;
L_NOT_I:
    TI = TI == 0;
    ZT_NEXT;
L_NOT_R:
    TI = TR == 0.0;
    ZT_NEXT;
L_JUMP:
    ZT_JUMP;
L_JF_I : {
    const bool truth = TI != 0;
    ZT_DROP;
    if (!truth) {
        ZT_JUMP;
    }
    ZT_NEXT;
}
L_JF_R : {
    const bool truth = TR != 0.0;
    ZT_DROP;
    if (!truth) {
        ZT_JUMP;
    }
    ZT_NEXT;
}
L_OR_I:
    if (TI != 0) {
        ZT_JUMP;
    }
    ZT_DROP;
    ZT_NEXT;
L_OR_R:
    if (TR != 0.0) {
        TI = 1;
        ZT_JUMP;
    }
    ZT_DROP;
    ZT_NEXT;
L_AND_I:
    if (TI == 0) {
        ZT_JUMP;
    }
    ZT_DROP;
    ZT_NEXT;
L_AND_R:
    if (TR == 0.0) {
        TI = 0;
        ZT_JUMP;
    }
    ZT_DROP;
    ZT_NEXT;
L_REM : {   // n: 1 left operand real, 2 right operand real
    ZT_TWO(const std::int32_t d = (ip->n & 2) ? SatInt(sp->r) : sp->i; --sp;
           const std::int32_t v = (ip->n & 1) ? SatInt(sp->r) : sp->i;
           if (d <= 0) return GiveUp(m, out, NUMBERS_GENERAL);
           sp->i = Remainder(v, d); ZT_NEXT;)
}
L_F1 : {
    const double x = TR;
    double (*const f)(double) = ip->a.f1;
    double r;
    ZT_CALL(r = f(x));
    TR = r;
    ZT_NEXT;
}
L_ATAN2 : {
    ZT_TWO(const double x = sp->r; --sp; const double y = sp->r; double r; ZT_CALL(r = std::atan2(y, x));
           sp->r = r; ZT_NEXT;)
}
L_FLOOR : {
    const double x = TR;
    double r;
    ZT_CALL(r = std::floor(x));
    TI = SatInt(r);
    ZT_NEXT;
}
L_CEIL : {
    const double x = TR;
    double r;
    ZT_CALL(r = std::ceil(x));
    TI = SatInt(r);
    ZT_NEXT;
}
L_ROUND:
    TI = SatInt(TR + 0.5);
    ZT_NEXT;
L_TOINT:
    TI = SatInt(TR);
    ZT_NEXT;
L_ABS_I:
    TI = TI < 0 ? Wrap(0u - U(TI)) : TI;
    ZT_NEXT;
L_BITS : {   // n: the built-in's index (27 and, 28 or, 29 xor)
    ZT_TWO(Num* args = sp - ip->jump + 1; std::uint32_t acc = ip->n == 27 ? ~0u : 0u;
           for (int k = 0; k < ip->jump; ++k) {
               const std::uint32_t v = U(args[k].i);
               acc = ip->n == 27 ? acc & v : ip->n == 28 ? acc | v : acc ^ v;
           } sp = args;
           sp->i = Wrap(acc); ZT_NEXT;)
}
L_BITNOT:
    TI = Wrap(~U(TI));
    ZT_NEXT;
L_EXTREME : {
    ZT_TWO(bool done; ZT_CALL(done = RunExtreme(s.m, s.sp - s.ip->jump + 1, s.ip));
           if (!done) return GiveUp(m, out, NUMBERS_GENERAL);
           sp -= ip->jump - 1; ZT_NEXT;)
}
// min and max of two numbers of one type (an int beside a real was made a real): the later value
// only when it is strictly better, as the general machine keeps the first of equals (and of NaNs).
L_MIN2_I : {
    ZT_TWO(const std::int32_t b = sp->i; --sp; sp->i = b < sp->i ? b : sp->i; ZT_NEXT;)
}
L_MAX2_I : {
    ZT_TWO(const std::int32_t b = sp->i; --sp; sp->i = b > sp->i ? b : sp->i; ZT_NEXT;)
}
L_MIN2_R : {
    ZT_TWO(const double y = sp->r; --sp; sp->r = y < sp->r ? y : sp->r; ZT_NEXT;)
}
L_MAX2_R : {
    ZT_TWO(const double y = sp->r; --sp; sp->r = y > sp->r ? y : sp->r; ZT_NEXT;)
}
// A constant left operand (in a) of an operator whose other operand is on top.
L_RSUB_IK:
    TI = Wrap(U(ip->a.i) - U(TI));
    ZT_NEXT;
L_RSUB_RK:
    TR = ip->a.r - TR;
    ZT_NEXT;
L_RDIV_IK : {
    const std::int32_t b = TI;
    if (b == 0)
        return GiveUp(m, out, NUMBERS_GENERAL);
    TI = b == -1 ? Wrap(0u - U(ip->a.i)) : ip->a.i / b;
    ZT_NEXT;
}
L_RDIV_RK : {
    const double y = TR;
    if (y == 0.0)
        return GiveUp(m, out, NUMBERS_GENERAL);
    TR = ip->a.r / y;
    ZT_NEXT;
}
L_RPOW_RK : {
    const double x = ip->a.r, y = TR;
    double r;
    ZT_CALL(r = std::pow(x, y));
    TR = r;
    ZT_NEXT;
}
L_RET_I:
    PutInt(out, TI);
    return NUMBERS_DONE;
L_RET_R:
    out->type = MXE_REAL;
    out->v.r = TR;
    return NUMBERS_DONE;

    ZT_INT_OP(ADD, TI = Wrap(U(a) + U(b)))
    ZT_INT_OP(SUB, TI = Wrap(U(a) - U(b)))
    ZT_INT_OP(MUL, TI = Wrap(U(a) * U(b)))
    ZT_INT_OP(DIV, if (b == 0) return GiveUp(m, out, NUMBERS_GENERAL); TI = b == -1 ? Wrap(0u - U(a)) : a / b)
    ZT_INT_OP(LT, TI = a < b)
    ZT_INT_OP(GT, TI = a > b)
    ZT_INT_OP(LE, TI = a <= b)
    ZT_INT_OP(GE, TI = a >= b)
    ZT_INT_OP(EQ, TI = a == b)
    ZT_INT_OP(NE, TI = a != b)
    ZT_REAL_OP(ADD, TR = x + y)
    ZT_REAL_OP(SUB, TR = x - y)
    ZT_REAL_OP(MUL, TR = x * y)
    ZT_REAL_OP(DIV, if (y == 0.0) return GiveUp(m, out, NUMBERS_GENERAL); TR = x / y)
    ZT_REAL_OP(POW, double r; ZT_CALL(r = std::pow(x, y)); TR = r)
    ZT_REAL_OP(LT, TI = x < y)
    ZT_REAL_OP(GT, TI = x > y)
    ZT_REAL_OP(LE, TI = x <= y)
    ZT_REAL_OP(GE, TI = x >= y)
    ZT_REAL_OP(EQ, TI = x == y)
    ZT_REAL_OP(NE, TI = x != y)

    return GiveUp(m, out, NUMBERS_GENERAL);
#undef TI
#undef TR
#undef ZT_PUSH_I
#undef ZT_PUSH_R
#undef ZT_DROP
#undef ZT_TWO
#undef ZT_NEXT
#undef ZT_CALL
#undef ZT_JUMP
#undef ZT_CELL
#undef ZT_INT_OP
#undef ZT_REAL_OP
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The interpreter of a build.
MxeNumbersRun Run(Flavor build)
{
    switch (build) {
    case B_ACC_LEAF: return Interpret<B_ACC_LEAF>;
    case B_ACC: return Interpret<B_ACC>;
    case B_LEAF: return Interpret<B_LEAF>;
    default: return Interpret<B_STACK>;
    }
}

struct Slot {
    Kind kind;
    int producer;   // the push instruction that made the value, while it can still be changed; else -1
};

// A build's working lists, kept from one build to the next: every expression of every instance set
// up is built once, and a build calls nothing that could start another meanwhile.
struct BuildScratch {
    std::vector<NumInstr> code;
    std::vector<Slot> stack;
    std::unordered_map<int, std::vector<Slot>> pending;
    std::vector<char> isTarget;
    std::vector<int> at;
};

// Translates checked word code into the typed form.
class Builder {
public:
    Builder(const MxeMachine* m, BuildScratch& scratch)
        : m_(m), prog_(m->program), code_(scratch.code), stack_(scratch.stack), pending_(scratch.pending),
          isTarget_(scratch.isTarget), at_(scratch.at)
    {
        code_.clear();
        stack_.clear();
        pending_.clear();
    }

    // The built code stays in the scratch's list until the next build.
    bool Build();
    // The build of the interpreter that runs the built code.
    Flavor Which() const { return build_; }

private:
    bool Step(int& pc);
    bool Call(int argc, int index);
    bool Binary(Op op);
    bool FoldConstants(Op op, bool ints);
    bool FoldLeftConstant(Op op, bool ints, int base);
    void Erase(int index);
    int Emit(NumOp op)
    {
        NumInstr in{};
        in.op = op;
        code_.push_back(in);
        return static_cast<int>(code_.size()) - 1;
    }
    void Push(Kind kind, int producer) { stack_.push_back(Slot{kind, producer}); }
    Slot& Top(int below = 0) { return stack_[stack_.size() - 1 - static_cast<size_t>(below)]; }
    bool IsNumber(const Slot& s) const { return s.kind == K_INT || s.kind == K_REAL; }
    // Makes a number slot (0 the top, 1 the one below) a real: the push that made it is changed
    // where it can be, else a conversion is emitted.
    void ToReal(int below);
    bool Pending(int target, const std::vector<Slot>& state);
    bool Return(Kind kind);
    bool PushSource(const MxeSource& source);

    const MxeMachine* m_;
    const MxeProgram* prog_;
    std::vector<NumInstr>& code_;
    std::vector<Slot>& stack_;
    std::unordered_map<int, std::vector<Slot>>& pending_;   // state at a jump target, by word position
    std::vector<char>& isTarget_;
    std::vector<int>& at_;   // instruction index of a word position
    bool reachable_ = true;
    Flavor build_ = B_STACK;
};

// The operations that call a function.
bool Calls(NumOp op)
{
    switch (op) {
    case N_F1: case N_ATAN2: case N_FLOOR: case N_CEIL: case N_EXTREME: case N_RPOW_RK:
    case N_POW_RS: case N_POW_RK: case N_POW_RC: case N_POW_RCI: case N_POW_RPD: case N_POW_RPI: case N_POW_RPF:
        return true;
    default:
        return false;
    }
}

// Whether a run of the code never holds more than one value: no operation takes two, and no push
// comes while a value is held (followed along every path; jumps only go forward).
bool OneValueAtATime(const std::vector<NumInstr>& code)
{
    const int count = static_cast<int>(code.size());
    std::vector<int> held(static_cast<size_t>(count) + 1, -1);   // values held where a jump lands
    int now = 0;
    bool reachable = true;
    auto land = [&](int at, int values) {
        int& h = held[static_cast<size_t>(at)];
        if (h >= 0 && h != values)
            return false;
        h = values;
        return true;
    };
    for (int i = 0; i < count; ++i) {
        const NumInstr& in = code[static_cast<size_t>(i)];
        if (held[static_cast<size_t>(i)] >= 0) {
            if (reachable && now != held[static_cast<size_t>(i)])
                return false;
            now = held[static_cast<size_t>(i)];
            reachable = true;
        }
        if (!reachable)
            return false;
        const bool jumps = in.op == N_JUMP || in.op == N_JF_I || in.op == N_JF_R || in.op == N_OR_I ||
                           in.op == N_OR_R || in.op == N_AND_I || in.op == N_AND_R;
        const int target = i + in.jump;
        if (jumps && (target <= i || target >= count))
            return false;
        switch (in.op) {
        case N_PUSH_CI: case N_PUSH_CR: case N_PUSH_CIR: case N_PUSH_KI: case N_PUSH_KR:
        case N_PUSH_PI: case N_PUSH_PIR: case N_PUSH_PD: case N_PUSH_PF:
            if (++now > 1)
                return false;
            break;
        case N_PUSH_ARR: case N_PUSH_H: case N_CVT1: case N_REM: case N_ATAN2: case N_BITS: case N_EXTREME:
        case N_MIN2_I: case N_MAX2_I: case N_MIN2_R: case N_MAX2_R:
#define ZT_TWO_CASE(name) case N_##name:
#define ZT_TWO_INT(NAME) ZT_TWO_CASE(NAME##_IS)
#define ZT_TWO_REAL(NAME) ZT_TWO_CASE(NAME##_RS)
        ZT_TWO_INT(ADD) ZT_TWO_INT(SUB) ZT_TWO_INT(MUL) ZT_TWO_INT(DIV) ZT_TWO_INT(LT) ZT_TWO_INT(GT)
        ZT_TWO_INT(LE) ZT_TWO_INT(GE) ZT_TWO_INT(EQ) ZT_TWO_INT(NE)
        ZT_TWO_REAL(ADD) ZT_TWO_REAL(SUB) ZT_TWO_REAL(MUL) ZT_TWO_REAL(DIV) ZT_TWO_REAL(POW)
        ZT_TWO_REAL(LT) ZT_TWO_REAL(GT) ZT_TWO_REAL(LE) ZT_TWO_REAL(GE) ZT_TWO_REAL(EQ) ZT_TWO_REAL(NE)
#undef ZT_TWO_REAL
#undef ZT_TWO_INT
#undef ZT_TWO_CASE
            return false;
        case N_POP:
            --now;
            break;
        case N_JF_I: case N_JF_R:
            --now;
            if (!land(target, now))
                return false;
            break;
        case N_OR_I: case N_OR_R: case N_AND_I: case N_AND_R:
            if (!land(target, now))
                return false;
            --now;
            break;
        case N_JUMP:
            if (!land(target, now))
                return false;
            reachable = false;
            break;
        case N_RET_I: case N_RET_R:
            reachable = false;
            break;
        default:   // operations on the value held
            break;
        }
        if (now < 0)
            return false;
    }
    return true;
}

void Builder::ToReal(int below)
{
    Slot& s = Top(below);
    if (s.kind == K_REAL)
        return;
    if (s.producer >= 0 && code_[static_cast<size_t>(s.producer)].op == N_PUSH_CI) {
        code_[static_cast<size_t>(s.producer)].op = N_PUSH_CIR;
    } else if (s.producer >= 0 && code_[static_cast<size_t>(s.producer)].op == N_PUSH_PI) {
        code_[static_cast<size_t>(s.producer)].op = N_PUSH_PIR;
    } else if (s.producer >= 0 && code_[static_cast<size_t>(s.producer)].op == N_PUSH_KI) {
        NumInstr& in = code_[static_cast<size_t>(s.producer)];
        in.op = N_PUSH_KR;
        in.a.r = in.a.i;
    } else {
        Emit(below == 0 ? N_CVT0 : N_CVT1);
        s.producer = -1;
    }
    s.kind = K_REAL;
}

bool Builder::Pending(int target, const std::vector<Slot>& state)
{
    auto [it, added] = pending_.try_emplace(target, state);
    if (added)
        return true;
    if (it->second.size() != state.size())
        return false;
    for (size_t i = 0; i < state.size(); ++i)
        if (it->second[i].kind != state[i].kind)
            return false;
    return true;
}

bool Builder::PushSource(const MxeSource& source)
{
    const int at = static_cast<int>(code_.size());
    switch (source.kind) {
    case MXE_SOURCE_INT32: Emit(N_PUSH_PI); Push(K_INT, at); break;
    case MXE_SOURCE_DOUBLE: Emit(N_PUSH_PD); Push(K_REAL, at); break;
    case MXE_SOURCE_FLOAT: Emit(N_PUSH_PF); Push(K_REAL, at); break;
    case MXE_SOURCE_INT_ARRAY:
    case MXE_SOURCE_REAL_ARRAY:
        if (m_->arrayView == nullptr)
            return false;
        Emit(N_PUSH_H);
        Push(source.kind == MXE_SOURCE_INT_ARRAY ? K_INT_ARRAY : K_REAL_ARRAY, -1);
        break;
    default: return false;
    }
    code_.back().a.place = source.address;
    return true;
}

bool Builder::Return(Kind kind)
{
    if (kind != K_INT && kind != K_REAL)
        return false;
    Emit(kind == K_INT ? N_RET_I : N_RET_R);
    return true;
}

bool Builder::Binary(Op op)
{
    const Slot r = Top(), l = Top(1);
    if (!IsNumber(l) || !IsNumber(r))
        return false;
    if (op == OP_REM) {
        const int n = (l.kind == K_REAL ? 1 : 0) | (r.kind == K_REAL ? 2 : 0);
        code_[static_cast<size_t>(Emit(N_REM))].n = n;
        stack_.pop_back();
        Top() = Slot{K_INT, -1};
        return true;
    }
    const bool compare = op == OP_LT || op == OP_GT || op == OP_LE || op == OP_GE || op == OP_EQ || op == OP_NE;
    const bool ints = op != OP_POW && l.kind == K_INT && r.kind == K_INT;
    int base;   // the stack-operand variant; the constant and cell variants follow it
    switch (op) {
    case OP_ADD: base = ints ? N_ADD_IS : N_ADD_RS; break;
    case OP_SUB: base = ints ? N_SUB_IS : N_SUB_RS; break;
    case OP_MUL: base = ints ? N_MUL_IS : N_MUL_RS; break;
    case OP_DIV: base = ints ? N_DIV_IS : N_DIV_RS; break;
    case OP_POW: base = N_POW_RS; break;
    case OP_LT: base = ints ? N_LT_IS : N_LT_RS; break;
    case OP_GT: base = ints ? N_GT_IS : N_GT_RS; break;
    case OP_LE: base = ints ? N_LE_IS : N_LE_RS; break;
    case OP_GE: base = ints ? N_GE_IS : N_GE_RS; break;
    case OP_EQ: base = ints ? N_EQ_IS : N_EQ_RS; break;
    case OP_NE: base = ints ? N_NE_IS : N_NE_RS; break;
    default: return false;
    }
    if (FoldConstants(op, ints))
        return true;
    // A right operand pushed by the instruction just before is folded into the operator.
    const NumOp last = code_.empty() ? N_COUNT : code_.back().op;
    const bool fold = r.producer >= 0 && r.producer == static_cast<int>(code_.size()) - 1 &&
                      (last == N_PUSH_KI || last == N_PUSH_KR || last == N_PUSH_CI || last == N_PUSH_CR ||
                       last == N_PUSH_CIR || last == N_PUSH_PI || last == N_PUSH_PIR || last == N_PUSH_PD ||
                       last == N_PUSH_PF);
    if (fold) {
        const NumInstr push = code_.back();
        code_.pop_back();
        stack_.pop_back();
        int variant;
        NumInstr in{};
        if (ints) {
            variant = push.op == N_PUSH_KI ? 1 : push.op == N_PUSH_CI ? 2 : 3;
            in.a = push.a;
        } else {
            ToReal(0);
            in.a = push.a;
            switch (push.op) {
            case N_PUSH_KI: variant = 1; in.a.r = push.a.i; break;
            case N_PUSH_KR: variant = 1; break;
            case N_PUSH_CR: variant = 2; break;
            case N_PUSH_CI: case N_PUSH_CIR: variant = 3; break;   // an int cell read as a real
            case N_PUSH_PD: variant = 4; break;
            case N_PUSH_PI: case N_PUSH_PIR: variant = 5; break;
            default: variant = 6; break;                           // a float place
            }
        }
        in.op = static_cast<NumOp>(base + variant);
        // An int divided by a constant power of two: a shift that rounds toward zero as division does.
        if (in.op == N_DIV_IK && in.a.i > 1 && (in.a.i & (in.a.i - 1)) == 0) {
            in.op = N_DIV_I2;
            in.n = std::countr_zero(static_cast<std::uint32_t>(in.a.i));
        }
        code_.push_back(in);
    } else if (FoldLeftConstant(op, ints, base)) {
        return true;
    } else {
        if (!ints) {
            ToReal(0);
            ToReal(1);
        }
        Emit(static_cast<NumOp>(base));
        stack_.pop_back();
    }
    Top() = Slot{compare || ints ? K_INT : K_REAL, -1};
    return true;
}

// Both operands constants pushed just before: the operator's result, computed once as a run would
// compute it, is pushed instead. Not where a run reports an error (a division by zero) or the
// remainder, which the general machine's rules decide.
bool Builder::FoldConstants(Op op, bool ints)
{
    const int n = static_cast<int>(code_.size());
    const Slot r = Top(), l = Top(1);
    if (op == OP_REM || r.producer != n - 1 || l.producer != n - 2)
        return false;
    const NumInstr& li = code_[static_cast<size_t>(n - 2)];
    const NumInstr& ri = code_[static_cast<size_t>(n - 1)];
    if ((li.op != N_PUSH_KI && li.op != N_PUSH_KR) || (ri.op != N_PUSH_KI && ri.op != N_PUSH_KR))
        return false;
    NumInstr in{};
    if (ints) {
        const std::int32_t a = li.a.i, b = ri.a.i;
        in.op = N_PUSH_KI;
        switch (op) {
        case OP_ADD: in.a.i = Wrap(U(a) + U(b)); break;
        case OP_SUB: in.a.i = Wrap(U(a) - U(b)); break;
        case OP_MUL: in.a.i = Wrap(U(a) * U(b)); break;
        case OP_DIV:
            if (b == 0)
                return false;
            in.a.i = b == -1 ? Wrap(0u - U(a)) : a / b;
            break;
        case OP_LT: in.a.i = a < b; break;
        case OP_GT: in.a.i = a > b; break;
        case OP_LE: in.a.i = a <= b; break;
        case OP_GE: in.a.i = a >= b; break;
        case OP_EQ: in.a.i = a == b; break;
        case OP_NE: in.a.i = a != b; break;
        default: return false;
        }
    } else {
        const double x = li.op == N_PUSH_KI ? li.a.i : li.a.r;
        const double y = ri.op == N_PUSH_KI ? ri.a.i : ri.a.r;
        in.op = N_PUSH_KR;
        switch (op) {
        case OP_ADD: in.a.r = x + y; break;
        case OP_SUB: in.a.r = x - y; break;
        case OP_MUL: in.a.r = x * y; break;
        case OP_DIV:
            if (y == 0.0)
                return false;
            in.a.r = x / y;
            break;
        case OP_POW: in.a.r = std::pow(x, y); break;
        case OP_LT: in.op = N_PUSH_KI; in.a.i = x < y; break;
        case OP_GT: in.op = N_PUSH_KI; in.a.i = x > y; break;
        case OP_LE: in.op = N_PUSH_KI; in.a.i = x <= y; break;
        case OP_GE: in.op = N_PUSH_KI; in.a.i = x >= y; break;
        case OP_EQ: in.op = N_PUSH_KI; in.a.i = x == y; break;
        case OP_NE: in.op = N_PUSH_KI; in.a.i = x != y; break;
        default: return false;
        }
    }
    code_.pop_back();
    code_.back() = in;
    stack_.pop_back();
    Top() = Slot{in.op == N_PUSH_KI ? K_INT : K_REAL, n - 2};
    return true;
}

// A constant left operand pushed earlier (nothing joined since) goes into the operator instead:
// the operator runs on the right operand with the constant in hand, the order swapped where that
// gives the same result (a sum, a product, a comparison) and a reversed operator elsewhere. A NaN
// constant stays where it is, so that a NaN result is the same NaN.
bool Builder::FoldLeftConstant(Op op, bool ints, int base)
{
    const Slot l = Top(1);
    if (l.producer < 0)
        return false;
    const NumInstr k = code_[static_cast<size_t>(l.producer)];
    if (k.op != N_PUSH_KI && k.op != N_PUSH_KR)
        return false;
    const bool real = !ints;
    const double kr = k.op == N_PUSH_KI ? k.a.i : k.a.r;
    if (real && std::isnan(kr))
        return false;
    for (size_t i = static_cast<size_t>(l.producer) + 1; i < code_.size(); ++i)   // every path passes the push
        if (code_[i].op == N_JUMP || code_[i].op == N_JF_I || code_[i].op == N_JF_R || code_[i].op == N_OR_I ||
            code_[i].op == N_OR_R || code_[i].op == N_AND_I || code_[i].op == N_AND_R)
            return false;
    int variant = 1;   // the constant variant of base
    NumOp reversed = N_COUNT;
    switch (op) {
    case OP_ADD: case OP_MUL: case OP_EQ: case OP_NE: break;
    case OP_LT: base = ints ? N_GT_IS : N_GT_RS; break;
    case OP_GT: base = ints ? N_LT_IS : N_LT_RS; break;
    case OP_LE: base = ints ? N_GE_IS : N_GE_RS; break;
    case OP_GE: base = ints ? N_LE_IS : N_LE_RS; break;
    case OP_SUB: reversed = ints ? N_RSUB_IK : N_RSUB_RK; break;
    case OP_DIV: reversed = ints ? N_RDIV_IK : N_RDIV_RK; break;
    case OP_POW: reversed = N_RPOW_RK; break;
    default: return false;
    }
    const bool compare = op == OP_LT || op == OP_GT || op == OP_LE || op == OP_GE || op == OP_EQ || op == OP_NE;
    Erase(l.producer);
    stack_.erase(stack_.end() - 2);
    if (real)
        ToReal(0);
    NumInstr in{};
    in.op = reversed != N_COUNT ? reversed : static_cast<NumOp>(base + variant);
    if (real)
        in.a.r = kr;
    else
        in.a.i = k.a.i;
    code_.push_back(in);
    Top() = Slot{compare || ints ? K_INT : K_REAL, -1};
    return true;
}

// Takes out an instruction that no jump reaches and whose value is no longer on the stack.
void Builder::Erase(int index)
{
    code_.erase(code_.begin() + index);
    for (int& a : at_)
        if (a > index)
            --a;
    for (Slot& s : stack_)
        if (s.producer > index)
            --s.producer;
}

bool Builder::Call(int argc, int index)
{
    if (argc < 0 || static_cast<size_t>(argc) > stack_.size() || index < 0 || index >= 35)
        return false;
    if (index == 11 || index == 12) {   // min, max
        if (argc > kMaxExtremeArgs)
            return false;
        if (argc == 2 && IsNumber(Top(0)) && IsNumber(Top(1))) {   // two numbers: no call
            const bool real = Top(0).kind == K_REAL || Top(1).kind == K_REAL;
            if (real) {
                ToReal(0);
                ToReal(1);
            }
            Emit(index == 12 ? (real ? N_MAX2_R : N_MAX2_I) : (real ? N_MIN2_R : N_MIN2_I));
            stack_.pop_back();
            Top() = Slot{real ? K_REAL : K_INT, -1};
            return true;
        }
        std::uint64_t kinds = 0;
        bool real = false;
        for (int k = 0; k < argc; ++k) {
            const Kind kind = Top(argc - 1 - k).kind;
            kinds |= static_cast<std::uint64_t>(kind) << (2 * k);
            real = real || kind == K_REAL || kind == K_REAL_ARRAY;
        }
        NumInstr& in = code_[static_cast<size_t>(Emit(N_EXTREME))];
        in.a.kinds = kinds;
        in.jump = argc;
        in.n = (index == 12 ? 1 : 0) | (real ? 2 : 0);
        stack_.resize(stack_.size() - static_cast<size_t>(argc));
        Push(real ? K_REAL : K_INT, -1);
        return true;
    }
    for (int k = 0; k < argc; ++k)
        if (!IsNumber(Top(k)))
            return false;
    if (index >= 27 && index <= 29) {   // bitAND, bitOR, bitXOR: ints only
        for (int k = 0; k < argc; ++k)
            if (Top(k).kind != K_INT)
                return false;
        NumInstr& in = code_[static_cast<size_t>(Emit(N_BITS))];
        in.jump = argc;
        in.n = index;
        stack_.resize(stack_.size() - static_cast<size_t>(argc));
        Push(K_INT, -1);
        return true;
    }
    if (argc != 1 && !(index == 8 && argc == 2))
        return false;
    Slot& x = Top();
    if (argc == 1 && kRealOfNumber[index] != nullptr) {
        ToReal(0);
        if (x.producer >= 0 && x.producer == static_cast<int>(code_.size()) - 1 && code_.back().op == N_PUSH_KR) {
            // Of a constant: the value a run would compute, computed once (the function is pure).
            code_.back().a.r = kRealOfNumber[index](code_.back().a.r);
            return true;
        }
        code_[static_cast<size_t>(Emit(N_F1))].a.f1 = kRealOfNumber[index];
        Top() = Slot{K_REAL, -1};
        return true;
    }
    switch (index) {
    case 0:   // toInt
        if (x.kind == K_REAL) {
            Emit(N_TOINT);
            x = Slot{K_INT, -1};
        }
        return true;
    case 1:   // toReal
        ToReal(0);
        return true;
    case 8:   // atan of one number, or of y and x
        if (argc == 2) {
            ToReal(0);
            ToReal(1);
            Emit(N_ATAN2);
            stack_.pop_back();
        } else {
            ToReal(0);
            code_[static_cast<size_t>(Emit(N_F1))].a.f1 = Atan;
        }
        Top() = Slot{K_REAL, -1};
        return true;
    case 18:   // abs keeps the type
        if (x.kind == K_INT)
            Emit(N_ABS_I);
        else
            code_[static_cast<size_t>(Emit(N_F1))].a.f1 = Fabs;
        Top().producer = -1;
        return true;
    case 19: case 20: case 21:   // floor, ceil, round
        ToReal(0);
        Emit(index == 19 ? N_FLOOR : index == 20 ? N_CEIL : N_ROUND);
        Top() = Slot{K_INT, -1};
        return true;
    case 25:   // fractionalPart
        ToReal(0);
        code_[static_cast<size_t>(Emit(N_F1))].a.f1 = Frac;
        Top() = Slot{K_REAL, -1};
        return true;
    case 30:   // bitNOT
        if (x.kind != K_INT)
            return false;
        Emit(N_BITNOT);
        x.producer = -1;
        return true;
    default:   // strings, random numbers and the rest stay with the general machine
        return false;
    }
}

bool Builder::Step(int& pc)
{
    const std::uint32_t* code = prog_->code;
    const std::uint32_t op = code[pc];
    const std::uint32_t arg = kWords[op] > 1 ? code[pc + 1] : 0;
    int next = pc + kWords[op];
    switch (op) {
    case OP_NOP:
        break;
    case OP_PUSH_VAR: {
        if (m_->sources != nullptr && m_->sources[arg].kind != MXE_SOURCE_NONE) {
            if (!PushSource(m_->sources[arg]))
                return false;
            break;
        }
        const MxeValue* cell = m_->cells[arg];
        if (cell == nullptr)
            return false;
        const int at = static_cast<int>(code_.size());
        if (cell->type == MXE_INT) {
            Emit(N_PUSH_CI);
            Push(K_INT, at);
        } else if (cell->type == MXE_REAL) {
            Emit(N_PUSH_CR);
            Push(K_REAL, at);
        } else if ((cell->type == MXE_INT_ARRAY || cell->type == MXE_REAL_ARRAY) && m_->arrayView != nullptr) {
            Emit(N_PUSH_ARR);
            code_.back().n = cell->type;
            Push(cell->type == MXE_INT_ARRAY ? K_INT_ARRAY : K_REAL_ARRAY, -1);
        } else {
            return false;
        }
        code_.back().a.cell = cell;
        break;
    }
    case OP_PUSH_INT:
        if (next < prog_->codeCount && code[next] == OP_CALL) {
            if (!Call(static_cast<std::int32_t>(arg), static_cast<int>(code[next + 1])))
                return false;
            next += kWords[OP_CALL];
            break;
        }
        Push(K_INT, Emit(N_PUSH_KI));
        code_.back().a.i = static_cast<std::int32_t>(arg);
        break;
    case OP_PUSH_REAL: {
        Push(K_REAL, Emit(N_PUSH_KR));
        std::memcpy(&code_.back().a.r, code + pc + 2, sizeof(double));
        break;
    }
    case OP_POP:
        Emit(N_POP);
        stack_.pop_back();
        break;
    case OP_NEGATE:
        if (!IsNumber(Top()))
            return false;
        Emit(Top().kind == K_INT ? N_NEG_I : N_NEG_R);
        Top().producer = -1;
        break;
    case OP_NOT:
        if (!IsNumber(Top()))
            return false;
        Emit(Top().kind == K_INT ? N_NOT_I : N_NOT_R);
        Top() = Slot{K_INT, -1};
        break;
    case OP_OR: case OP_AND: {
        if (!IsNumber(Top()))
            return false;
        const bool isInt = Top().kind == K_INT;
        NumInstr& in = code_[static_cast<size_t>(Emit(op == OP_OR ? (isInt ? N_OR_I : N_OR_R)
                                                                  : (isInt ? N_AND_I : N_AND_R)))];
        in.jump = static_cast<std::int32_t>(arg);
        Top() = Slot{K_INT, -1};   // what a jump carries: the int tested, or 1 or 0 for a real
        if (!Pending(static_cast<int>(arg), stack_))
            return false;
        stack_.pop_back();
        break;
    }
    case OP_JUMP_FALSE: {
        if (!IsNumber(Top()))
            return false;
        code_[static_cast<size_t>(Emit(Top().kind == K_INT ? N_JF_I : N_JF_R))].jump = static_cast<std::int32_t>(arg);
        stack_.pop_back();
        if (!Pending(static_cast<int>(arg), stack_))
            return false;
        break;
    }
    case OP_JUMP:
        // A jump to the final return returns here: each branch then returns its own type.
        if (code[arg] == OP_RETURN) {
            if (!Return(Top().kind))
                return false;
        } else {
            code_[static_cast<size_t>(Emit(N_JUMP))].jump = static_cast<std::int32_t>(arg);
            if (!Pending(static_cast<int>(arg), stack_))
                return false;
        }
        reachable_ = false;
        break;
    case OP_RETURN:
        if (!Return(Top().kind))
            return false;
        reachable_ = false;
        break;
    case OP_ADD: case OP_SUB: case OP_MUL: case OP_DIV: case OP_REM: case OP_POW:
    case OP_LT: case OP_GT: case OP_LE: case OP_GE: case OP_EQ: case OP_NE:
        if (!Binary(static_cast<Op>(op)))
            return false;
        break;
    default:   // strings, unset values, indexing, and calls that do not follow their count
        return false;
    }
    pc = next;
    return true;
}

bool Builder::Build()
{
    const int count = prog_->codeCount;
    const std::uint32_t* code = prog_->code;
    isTarget_.assign(static_cast<size_t>(count) + 1, 0);
    for (int pc = 0; pc < count; pc += kWords[code[pc]])
        if (code[pc] == OP_OR || code[pc] == OP_AND || code[pc] == OP_JUMP_FALSE || code[pc] == OP_JUMP)
            isTarget_[code[pc + 1]] = 1;
    at_.assign(static_cast<size_t>(count) + 1, -1);
    for (int pc = 0; pc < count;) {
        if (isTarget_[static_cast<size_t>(pc)]) {
            auto it = pending_.find(pc);
            if (it != pending_.end()) {
                if (reachable_) {
                    if (!Pending(pc, stack_))
                        return false;
                }
                stack_ = it->second;
                reachable_ = true;
            }
            for (Slot& s : stack_)   // values from more than one path: no push is changed any more
                s.producer = -1;
        }
        if (!reachable_)
            return false;
        at_[static_cast<size_t>(pc)] = static_cast<int>(code_.size());
        if (!Step(pc) || stack_.size() > static_cast<size_t>(kMaxDepth))
            return false;
    }
    for (size_t i = 0; i < code_.size(); ++i) {
        NumInstr& in = code_[i];
        if (in.op == N_JUMP || in.op == N_JF_I || in.op == N_JF_R || in.op == N_OR_I || in.op == N_OR_R ||
            in.op == N_AND_I || in.op == N_AND_R) {
            const int to = at_[static_cast<size_t>(in.jump)];
            if (to < 0)
                return false;
            in.jump = to - static_cast<int>(i);   // a run then needs no start address to jump
        }
    }
    const bool leaf = std::none_of(code_.begin(), code_.end(), [](const NumInstr& in) { return Calls(in.op); });
    build_ = OneValueAtATime(code_) ? (leaf ? B_ACC_LEAF : B_ACC) : (leaf ? B_LEAF : B_STACK);
    Run(build_)(&g_askHandlers, nullptr);
    const void* const* table = g_handlers[build_].load(std::memory_order_relaxed);
    for (NumInstr& in : code_)
        in.go = table[in.op];
    return true;
}

}  // namespace

// The form and its code in one block, the code exactly its size: the form stays while the machine does.
struct MxeNumbers {
    MxeNumbersRun run;
    NumInstr* code;   // right after the record
};

namespace {

constexpr std::size_t CodeOffset()
{
    return (sizeof(MxeNumbers) + alignof(NumInstr) - 1) / alignof(NumInstr) * alignof(NumInstr);
}

}  // namespace

MxeNumbers* mxe::BuildNumbers(const MxeMachine* m)
{
    if (m->maxDepth < 0 || m->maxDepth > kMaxDepth)
        return nullptr;
    try {
        thread_local BuildScratch scratch;
        Builder builder(m, scratch);
        if (!builder.Build())
            return nullptr;
        const std::size_t bytes = CodeOffset() + scratch.code.size() * sizeof(NumInstr);
        static_assert(alignof(NumInstr) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
        auto* block = static_cast<char*>(::operator new(bytes, std::nothrow));
        if (block == nullptr)
            return nullptr;
        auto* numbers = new (block) MxeNumbers{Run(builder.Which()), reinterpret_cast<NumInstr*>(block + CodeOffset())};
        std::uninitialized_copy(scratch.code.begin(), scratch.code.end(), numbers->code);
        return numbers;
    } catch (const std::bad_alloc&) {
    }
    return nullptr;
}

void mxe::FreeNumbers(MxeNumbers* numbers)
{
    if (numbers != nullptr)
        ::operator delete(static_cast<void*>(numbers));
}


const void* mxe::NumbersCode(const MxeNumbers* numbers) { return numbers->code; }

MxeNumbersRun mxe::NumbersRun(const MxeNumbers* numbers) { return numbers->run; }

int mxeRunBound(MxeExpression* expression, MxeValue* out)
{
    if (expression == nullptr || expression->machine == nullptr || out == nullptr) [[unlikely]]
        return 1;
    return RunNumbers(expression->machine, out);
}
