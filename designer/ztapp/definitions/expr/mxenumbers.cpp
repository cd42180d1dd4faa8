// The numbers-only form of a bound expression: a specialised (typed) interpreter for code whose
// values are all ints and reals. Once an expression has run MXE_RUNS_BEFORE_NUMBERS times (see
// mxeRunBound in mxerun.cpp), and when every name it reads has a host cell holding a number or a source of a
// number type (or an array that min or max reads through the host's array view), its checked word
// code is translated once into typed instructions. The type of every stack slot is known when the
// form is built, so a run looks at no type again, except where it reads a host cell: that read is
// the guard, and a cell that no longer holds the type the form was built for sends the run back to
// the general machine (the form is then built anew). Every run that would report an error or give a
// result of another type goes back to the general machine too, which runs the expression from its
// start; so both give the same results, bit for bit, which the table tests and the differential fuzz
// target check.
//
// The instruction set is the one table ZT_NUMBER_OPS: the instruction enum, the interpreter's
// handlers and its dispatch table are generated from it. A constant, cell or place right operand is
// folded into its operator (a superinstruction: one dispatch instead of two), and an int operand of
// a real operator is read as a real where it is pushed.
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ztapp/definitions/expr/mxeinternal.h"

using namespace mxe;

namespace {

// Deeper code is left to the general machine.
constexpr int kMaxDepth = 32;
// min and max with more arguments than this are left to the general machine (2 bits of kinds each).
constexpr int kMaxExtremeArgs = 32;

// A value on the form's stack; the code knows its type.
union Num {
    double r;
    std::int32_t i;
    void* handle;
};

// What a stack slot holds; an array is the host's handle, read through its array view.
enum Kind { K_INT = 0, K_REAL = 1, K_INT_ARRAY = 2, K_REAL_ARRAY = 3 };

// clang-format off

// The typed instructions, each with the statement that runs it:
//   OP(name, statement) for one instruction;
//   REAL_OP(name, statement) for an operator on two reals x and y, whose statement leaves the result
//   in *sp; one instruction is made for each place of the right operand (ZT_REAL_VARIANTS);
//   OPERATOR(...) for each entry of MXE_NUMBER_OPERATORS, the operators on two numbers the general
//   machine runs too: one instruction for each place of the right operand, on two ints and on two
//   reals (ZT_OPERATOR).
// A statement sees sp (the top value), in (this instruction), ip (the next one: a jump sets it),
// code (the form's first instruction), m and out. It returns NUMBERS_GUARD when a host cell holds
// another type than the form was built for, and NUMBERS_GENERAL to leave the run to the general
// machine (an error to report, a result of another type).
#define ZT_NUMBER_OPS(OP, REAL_OP, OPERATOR)                                                               \
    /* Pushes: a constant, a host cell, an int cell read as a real, a cell holding an array of the */      \
    /* type in flags, a host place of each type (an int read as an int or a real), an array's handle. */   \
    OP(PUSH_KI, (++sp)->i = in.a.i)                                                                        \
    OP(PUSH_KR, (++sp)->r = in.a.r)                                                                        \
    OP(PUSH_CI, ZT_GUARD(MXE_INT); (++sp)->i = in.a.cell->v.i)                                             \
    OP(PUSH_CR, ZT_GUARD(MXE_REAL); (++sp)->r = in.a.cell->v.r)                                            \
    OP(PUSH_CIR, ZT_GUARD(MXE_INT); (++sp)->r = in.a.cell->v.i)                                            \
    OP(PUSH_CA, ZT_GUARD(in.flags); (++sp)->handle = in.a.cell->v.handle)                                  \
    OP(PUSH_PI, (++sp)->i = *static_cast<const std::int32_t*>(in.a.place))                                 \
    OP(PUSH_PIR, (++sp)->r = *static_cast<const std::int32_t*>(in.a.place))                                \
    OP(PUSH_PD, (++sp)->r = *static_cast<const double*>(in.a.place))                                       \
    OP(PUSH_PF, (++sp)->r = *static_cast<const float*>(in.a.place))                                        \
    OP(PUSH_PA, (++sp)->handle = const_cast<void*>(in.a.place))                                            \
    OP(POP, --sp)                                                                                          \
    /* An int made a real: the top value, or the one below it. */                                         \
    OP(CVT0, sp->r = sp->i)                                                                                \
    OP(CVT1, sp[-1].r = sp[-1].i)                                                                          \
    OP(NEG_I, sp->i = Wrap(0u - U(sp->i)))                                                                 \
    OP(NEG_R, sp->r = -sp->r)                                                                              \
    OP(NOT_I, sp->i = sp->i == 0)                                                                          \
    OP(NOT_R, sp->i = sp->r == 0.0)                                                                        \
    /* An int divided by a constant 2^flags (in a), above 1: a shift, rounding toward zero as / does. */   \
    OP(DIV_I2, const std::uint32_t bias = sp->i < 0 ? U(in.a.i) - 1u : 0u;                                \
               sp->i = Wrap(U(sp->i) + bias) >> in.flags)                                                  \
    /* Jumps to instruction n. || and && leave the int tested, or 1 or 0 for a real, where they jump. */  \
    OP(JUMP, ip = code + in.n)                                                                             \
    OP(JF_I, if ((sp--)->i == 0) ip = code + in.n)                                                         \
    OP(JF_R, if ((sp--)->r == 0.0) ip = code + in.n)                                                       \
    OP(OR_I, if (sp->i != 0) ip = code + in.n; else --sp)                                                  \
    OP(OR_R, if (sp->r != 0.0) { sp->i = 1; ip = code + in.n; } else --sp)                                 \
    OP(AND_I, if (sp->i == 0) ip = code + in.n; else --sp)                                                 \
    OP(AND_R, if (sp->r == 0.0) { sp->i = 0; ip = code + in.n; } else --sp)                                \
    /* % of two numbers (flags: 1 the left one is a real, 2 the right one). */                            \
    OP(REM, const std::int32_t d = (in.flags & 2) ? SatInt(sp->r) : sp->i; --sp;                          \
            const std::int32_t v = (in.flags & 1) ? SatInt(sp->r) : sp->i;                                 \
            if (d <= 0) return NUMBERS_GENERAL; sp->i = Remainder(v, d))                                   \
    /* Built-in functions. min and max of two numbers keep the first of equals (and of NaNs). */          \
    OP(F1, sp->r = in.a.f1(sp->r))                                                                         \
    OP(ATAN2, const double x = (sp--)->r; sp->r = std::atan2(sp->r, x))                                    \
    OP(FLOOR, sp->i = SatInt(std::floor(sp->r)))                                                           \
    OP(CEIL, sp->i = SatInt(std::ceil(sp->r)))                                                             \
    OP(ROUND, sp->i = SatInt(sp->r + 0.5))                                                                 \
    OP(TOINT, sp->i = SatInt(sp->r))                                                                       \
    OP(ABS_I, sp->i = sp->i < 0 ? Wrap(0u - U(sp->i)) : sp->i)                                             \
    OP(BITNOT, sp->i = Wrap(~U(sp->i)))                                                                    \
    OP(BITS, sp -= in.n - 1; sp->i = Bits(sp, in.n, in.flags))                                             \
    OP(EXTREME, sp -= in.n - 1; if (!RunExtreme(m, sp, in)) return NUMBERS_GENERAL)                        \
    OP(MIN2_I, const std::int32_t b = (sp--)->i; if (b < sp->i) sp->i = b)                                 \
    OP(MAX2_I, const std::int32_t b = (sp--)->i; if (b > sp->i) sp->i = b)                                 \
    OP(MIN2_R, const double y = (sp--)->r; if (y < sp->r) sp->r = y)                                       \
    OP(MAX2_R, const double y = (sp--)->r; if (y > sp->r) sp->r = y)                                       \
    OP(RET_I, *out = IntValue(sp->i); return NUMBERS_DONE)                                                 \
    OP(RET_R, *out = RealValue(sp->r); return NUMBERS_DONE)                                                \
    /* ^ of two numbers, taken as reals; the other operators on two numbers, from the general */           \
    /* machine's table. */                                                                                 \
    REAL_OP(POW, SetNum(sp, std::pow(x, y)))                                                               \
    MXE_NUMBER_OPERATORS(OPERATOR)

// The places of an operator's right operand, in the order the builder counts on: S both operands
// on the stack; K a constant; C a host cell; CI an int host cell read as a real; P, PI, PD, PF a
// host place of an int32, an int32 read as a real, a double, a float.
#define ZT_INT_VARIANTS(X, name, ...)                                                                      \
    X(name##_IS, const std::int32_t b = (sp--)->i; const std::int32_t a = sp->i; __VA_ARGS__)             \
    X(name##_IK, const std::int32_t b = in.a.i; const std::int32_t a = sp->i; __VA_ARGS__)                \
    X(name##_IC, ZT_GUARD(MXE_INT); const std::int32_t b = in.a.cell->v.i; const std::int32_t a = sp->i;  \
                 __VA_ARGS__)                                                                              \
    X(name##_IP, const std::int32_t b = *static_cast<const std::int32_t*>(in.a.place);                    \
                 const std::int32_t a = sp->i; __VA_ARGS__)
#define ZT_REAL_VARIANTS(X, name, ...)                                                                     \
    X(name##_RS, const double y = (sp--)->r; const double x = sp->r; __VA_ARGS__)                         \
    X(name##_RK, const double y = in.a.r; const double x = sp->r; __VA_ARGS__)                            \
    X(name##_RC, ZT_GUARD(MXE_REAL); const double y = in.a.cell->v.r; const double x = sp->r; __VA_ARGS__) \
    X(name##_RCI, ZT_GUARD(MXE_INT); const double y = in.a.cell->v.i; const double x = sp->r; __VA_ARGS__) \
    X(name##_RPI, const double y = *static_cast<const std::int32_t*>(in.a.place); const double x = sp->r;  \
                  __VA_ARGS__)                                                                             \
    X(name##_RPD, const double y = *static_cast<const double*>(in.a.place); const double x = sp->r;        \
                  __VA_ARGS__)                                                                             \
    X(name##_RPF, const double y = *static_cast<const float*>(in.a.place); const double x = sp->r;         \
                  __VA_ARGS__)

// An entry of MXE_NUMBER_OPERATORS as typed instructions: on two ints, then on two reals, in every
// variant (X makes each of its name and statement).
#define ZT_OPERATOR(X, opcode, divides, intResult, realResult)                                               \
    ZT_INT_VARIANTS(X, opcode, if (divides && b == 0) return NUMBERS_GENERAL; SetNum(sp, intResult))       \
    ZT_REAL_VARIANTS(X, opcode, if (divides && y == 0.0) return NUMBERS_GENERAL; SetNum(sp, realResult))

// The guard of a host cell's read.
#define ZT_GUARD(want)                 \
    if (in.a.cell->type != (want))     \
        return NUMBERS_GUARD

// clang-format on

// A result into a stack slot, by its type (a comparison gives an int).
inline void SetNum(Num* n, double r) { n->r = r; }
inline void SetNum(Num* n, std::int32_t i) { n->i = i; }
inline void SetNum(Num* n, bool b) { n->i = b; }

enum NumOp {
#define ZT_ENUM(name, ...) N_##name,
#define ZT_ENUM_REAL(name, ...) ZT_REAL_VARIANTS(ZT_ENUM, name, __VA_ARGS__)
#define ZT_ENUM_OPERATOR(...) ZT_OPERATOR(ZT_ENUM, __VA_ARGS__)
    ZT_NUMBER_OPS(ZT_ENUM, ZT_ENUM_REAL, ZT_ENUM_OPERATOR)
#undef ZT_ENUM_OPERATOR
#undef ZT_ENUM_REAL
#undef ZT_ENUM
        N_COUNT
};

// Offsets of an operator's right-operand variants from its stack variant (..._IS or ..._RS).
enum IntVariant { V_IS = 0, V_IK, V_IC, V_IP };
enum RealVariant { V_RS = 0, V_RK, V_RC, V_RCI, V_RPI, V_RPD, V_RPF };

// One typed instruction.
struct NumInstr {
    NumOp op;
    std::int32_t n;       // jumps: the instruction to go to; BITS and EXTREME: the argument count
    std::int32_t flags;   // PUSH_CA: the cell's array type; DIV_I2: the divisor's power of two; REM: 1
                          // left operand real, 2 right operand real; BITS: the built-in's call index;
                          // EXTREME: 1 max (else min), 2 real
    union {
        double r;
        std::int32_t i;
        const MxeValue* cell;
        const void* place;   // a source's address: its type is known, so it needs no guard
        double (*f1)(double);
        std::uint64_t kinds;   // EXTREME: 2 bits (Kind) per argument
    } a;
};

bool IsJump(NumOp op)
{
    return op == N_JUMP || op == N_JF_I || op == N_JF_R || op == N_OR_I || op == N_OR_R || op == N_AND_I ||
           op == N_AND_R;
}

// bitAND (call index 27), bitOR (28) or bitXOR (29) of count ints.
std::int32_t Bits(const Num* args, int count, int index)
{
    std::uint32_t acc = index == 27 ? ~0u : 0u;
    for (int k = 0; k < count; ++k) {
        const std::uint32_t v = U(args[k].i);
        acc = index == 27 ? acc & v : index == 28 ? acc | v : acc ^ v;
    }
    return Wrap(acc);
}

// min or max of the instruction's arguments into args[0], as the general machine computes it; false
// where the general machine must run (an array the view cannot hand out, or a result of another type
// than the form expects).
template <bool isMax>
bool Extreme(const MxeMachine* m, Num* args, const NumInstr& in)
{
    ExtremeAcc<isMax> acc;
    for (int k = 0; k < in.n; ++k) {
        const int kind = static_cast<int>((in.a.kinds >> (2 * k)) & 3);
        if (kind == K_INT) {
            acc.TakeInt(args[k].i);
        } else if (kind == K_REAL) {
            acc.TakeReal(args[k].r);
        } else {
            acc.StartArray(kind == K_REAL_ARRAY);
            MxeArrayView view;
            if (!ReadArrayView(m, args[k].handle, &view) || !acc.TakeView(view))
                return false;
        }
    }
    if (acc.isReal != ((in.flags & 2) != 0))
        return false;
    if (acc.isReal)
        args[0].r = acc.rb;
    else
        args[0].i = acc.seen ? acc.ib : 0;
    return true;
}

bool RunExtreme(const MxeMachine* m, Num* args, const NumInstr& in)
{
    return (in.flags & 1) ? Extreme<true>(m, args, in) : Extreme<false>(m, args, in);
}

// A sum of the word code, for the assertion that the code has not changed under its form.
std::uint64_t CodeSum(const MxeProgram* prog)
{
    std::uint64_t sum = static_cast<std::uint64_t>(prog->codeCount);
    for (int i = 0; i < prog->codeCount; ++i)
        sum = sum * 1099511628211ull + prog->code[i];
    return sum;
}

struct Slot {
    Kind kind;
    int producer;   // the push that made the value, while it can still be changed or folded; else -1
};

// Translates checked word code into typed instructions, following the kind of every stack slot.
// Jumps only go forward, so one pass in code order meets every jump into a place before the place.
class Builder {
public:
    explicit Builder(const MxeMachine* m) : m_(m), prog_(m->program) {}

    bool Build();
    std::vector<NumInstr> TakeCode() { return std::move(code_); }

private:
    bool Step(int& pc);
    bool PushName(std::uint32_t n);
    bool Binary(Op op);
    bool Call(int argc, int index);
    bool MinMax(int argc, bool isMax);
    int Emit(NumOp op)
    {
        NumInstr in{};
        in.op = op;
        code_.push_back(in);
        return static_cast<int>(code_.size()) - 1;
    }
    NumInstr& Last() { return code_.back(); }
    void Push(Kind kind, int producer) { stack_.push_back(Slot{kind, producer}); }
    Slot& Top(int below = 0) { return stack_[stack_.size() - 1 - static_cast<size_t>(below)]; }
    static bool IsNumber(const Slot& s) { return s.kind == K_INT || s.kind == K_REAL; }
    void ToReal(int below);
    bool Pending(int target, const std::vector<Slot>& state);
    bool Return(Kind kind);

    const MxeMachine* m_;
    const MxeProgram* prog_;
    std::vector<NumInstr> code_;
    std::vector<Slot> stack_;
    std::unordered_map<int, std::vector<Slot>> pending_;   // the stack at a jump target, by word position
    std::vector<int> at_;                                  // instruction index of a word position
    bool reachable_ = true;
};

// Makes a number slot (0 the top, 1 the one below) a real: the push that made it reads a real where
// it can, else a conversion follows.
void Builder::ToReal(int below)
{
    Slot& s = Top(below);
    if (s.kind == K_REAL)
        return;
    NumInstr* push = s.producer >= 0 ? &code_[static_cast<size_t>(s.producer)] : nullptr;
    if (push != nullptr && push->op == N_PUSH_CI) {
        push->op = N_PUSH_CIR;
    } else if (push != nullptr && push->op == N_PUSH_PI) {
        push->op = N_PUSH_PIR;
    } else if (push != nullptr && push->op == N_PUSH_KI) {
        push->op = N_PUSH_KR;
        push->a.r = push->a.i;
    } else {
        Emit(below == 0 ? N_CVT0 : N_CVT1);
        s.producer = -1;
    }
    s.kind = K_REAL;
}

// Records the stack a jump carries to its target; every path into a place must bring the same kinds.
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

bool Builder::Return(Kind kind)
{
    if (kind != K_INT && kind != K_REAL)
        return false;
    Emit(kind == K_INT ? N_RET_I : N_RET_R);
    return true;
}

// A referenced name: read from its source in place, or from its host cell under the guard.
bool Builder::PushName(std::uint32_t n)
{
    const int at = static_cast<int>(code_.size());
    if (m_->sources != nullptr && m_->sources[n].kind != MXE_SOURCE_NONE) {
        const MxeSource& source = m_->sources[n];
        switch (source.kind) {
        case MXE_SOURCE_INT32: Emit(N_PUSH_PI); Push(K_INT, at); break;
        case MXE_SOURCE_DOUBLE: Emit(N_PUSH_PD); Push(K_REAL, at); break;
        case MXE_SOURCE_FLOAT: Emit(N_PUSH_PF); Push(K_REAL, at); break;
        case MXE_SOURCE_INT_ARRAY:
        case MXE_SOURCE_REAL_ARRAY:
            if (m_->arrayView == nullptr)
                return false;
            Emit(N_PUSH_PA);
            Push(source.kind == MXE_SOURCE_INT_ARRAY ? K_INT_ARRAY : K_REAL_ARRAY, -1);
            break;
        default: return false;
        }
        Last().a.place = source.address;
        return true;
    }
    const MxeValue* cell = m_->cells[n];
    if (cell == nullptr)   // asked for by name: the general machine's
        return false;
    if (cell->type == MXE_INT) {
        Emit(N_PUSH_CI);
        Push(K_INT, at);
    } else if (cell->type == MXE_REAL) {
        Emit(N_PUSH_CR);
        Push(K_REAL, at);
    } else if ((cell->type == MXE_INT_ARRAY || cell->type == MXE_REAL_ARRAY) && m_->arrayView != nullptr) {
        Emit(N_PUSH_CA);
        Last().flags = cell->type;
        Push(cell->type == MXE_INT_ARRAY ? K_INT_ARRAY : K_REAL_ARRAY, -1);
    } else {
        return false;
    }
    Last().a.cell = cell;
    return true;
}

// The stack variant of an operator on two ints or two reals, or N_COUNT.
NumOp OperatorOf(Op op, bool ints)
{
    switch (op) {
#define ZT_OPERATOR_OF(opcode, ...) \
    case OP_##opcode: return ints ? N_##opcode##_IS : N_##opcode##_RS;
        MXE_NUMBER_OPERATORS(ZT_OPERATOR_OF)
#undef ZT_OPERATOR_OF
    case OP_POW: return ints ? N_COUNT : N_POW_RS;
    default: return N_COUNT;
    }
}

// The variant that takes a push as its right operand, or 0 (the stack variant) for a push that
// cannot be taken.
int IntVariantOf(NumOp push)
{
    switch (push) {
    case N_PUSH_KI: return V_IK;
    case N_PUSH_CI: return V_IC;
    case N_PUSH_PI: return V_IP;
    default: return V_IS;
    }
}

int RealVariantOf(NumOp push)
{
    switch (push) {
    case N_PUSH_KI: case N_PUSH_KR: return V_RK;
    case N_PUSH_CR: return V_RC;
    case N_PUSH_CI: case N_PUSH_CIR: return V_RCI;
    case N_PUSH_PI: case N_PUSH_PIR: return V_RPI;
    case N_PUSH_PD: return V_RPD;
    case N_PUSH_PF: return V_RPF;
    default: return V_RS;
    }
}

bool Builder::Binary(Op op)
{
    const Slot r = Top(), l = Top(1);
    if (!IsNumber(l) || !IsNumber(r))
        return false;
    if (op == OP_REM) {
        const int flags = (l.kind == K_REAL ? 1 : 0) | (r.kind == K_REAL ? 2 : 0);
        code_[static_cast<size_t>(Emit(N_REM))].flags = flags;
        stack_.pop_back();
        Top() = Slot{K_INT, -1};
        return true;
    }
    const bool ints = op != OP_POW && l.kind == K_INT && r.kind == K_INT;
    const NumOp base = OperatorOf(op, ints);
    if (base == N_COUNT)
        return false;
    // A right operand pushed by the instruction just before goes into the operator.
    int variant = 0;
    if (r.producer >= 0 && r.producer == static_cast<int>(code_.size()) - 1)
        variant = ints ? IntVariantOf(Last().op) : RealVariantOf(Last().op);
    NumInstr in{};
    if (variant != 0) {
        const NumInstr push = Last();
        in.a = push.a;
        if (!ints && push.op == N_PUSH_KI)
            in.a.r = push.a.i;
        code_.pop_back();
        stack_.pop_back();
        if (!ints)
            ToReal(0);
    } else {
        if (!ints) {
            ToReal(0);
            ToReal(1);
        }
        stack_.pop_back();
    }
    in.op = static_cast<NumOp>(base + variant);
    if (in.op == N_DIV_IK && in.a.i > 1 && std::has_single_bit(static_cast<std::uint32_t>(in.a.i))) {
        in.op = N_DIV_I2;
        in.flags = std::countr_zero(static_cast<std::uint32_t>(in.a.i));
    }
    code_.push_back(in);
    const bool compare = op == OP_LT || op == OP_GT || op == OP_LE || op == OP_GE || op == OP_EQ || op == OP_NE;
    Top() = Slot{compare || ints ? K_INT : K_REAL, -1};
    return true;
}

bool Builder::MinMax(int argc, bool isMax)
{
    if (argc > kMaxExtremeArgs)
        return false;
    if (argc == 2 && IsNumber(Top(0)) && IsNumber(Top(1))) {   // two numbers: no call
        const bool real = Top(0).kind == K_REAL || Top(1).kind == K_REAL;
        if (real) {
            ToReal(0);
            ToReal(1);
        }
        Emit(isMax ? (real ? N_MAX2_R : N_MAX2_I) : (real ? N_MIN2_R : N_MIN2_I));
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
    in.n = argc;
    in.flags = (isMax ? 1 : 0) | (real ? 2 : 0);
    stack_.resize(stack_.size() - static_cast<size_t>(argc));
    Push(real ? K_REAL : K_INT, -1);
    return true;
}

bool Builder::Call(int argc, int index)
{
    if (argc < 0 || static_cast<size_t>(argc) > stack_.size() || index < 0 || index >= 35)
        return false;
    if (index == 11 || index == 12)
        return MinMax(argc, index == 12);
    for (int k = 0; k < argc; ++k)
        if (!IsNumber(Top(k)))
            return false;
    if (index >= 27 && index <= 29) {   // bitAND, bitOR, bitXOR: ints only
        for (int k = 0; k < argc; ++k)
            if (Top(k).kind != K_INT)
                return false;
        NumInstr& in = code_[static_cast<size_t>(Emit(N_BITS))];
        in.n = argc;
        in.flags = index;
        stack_.resize(stack_.size() - static_cast<size_t>(argc));
        Push(K_INT, -1);
        return true;
    }
    if (index == 8 && argc == 2) {   // atan of y and x
        ToReal(0);
        ToReal(1);
        Emit(N_ATAN2);
        stack_.pop_back();
        Top() = Slot{K_REAL, -1};
        return true;
    }
    if (argc != 1)
        return false;
    Slot& x = Top();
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
    case 19: case 20: case 21:   // floor, ceil, round
        ToReal(0);
        Emit(index == 19 ? N_FLOOR : index == 20 ? N_CEIL : N_ROUND);
        Top() = Slot{K_INT, -1};
        return true;
    case 30:   // bitNOT
        if (x.kind != K_INT)
            return false;
        Emit(N_BITNOT);
        x.producer = -1;
        return true;
    default:
        break;
    }
    if (index == 18 && x.kind == K_INT) {   // abs keeps the type
        Emit(N_ABS_I);
        x.producer = -1;
        return true;
    }
    if (kRealOfNumber[index] == nullptr)   // strings, random numbers and the rest stay with the general machine
        return false;
    ToReal(0);
    code_[static_cast<size_t>(Emit(N_F1))].a.f1 = kRealOfNumber[index];
    Top() = Slot{K_REAL, -1};
    return true;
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
    case OP_PUSH_VAR:
        if (!PushName(arg))
            return false;
        break;
    case OP_PUSH_INT:
        if (next < prog_->codeCount && code[next] == OP_CALL) {   // a call's argument count
            if (!Call(static_cast<std::int32_t>(arg), static_cast<int>(code[next + 1])))
                return false;
            next += kWords[OP_CALL];
            break;
        }
        Push(K_INT, Emit(N_PUSH_KI));
        Last().a.i = static_cast<std::int32_t>(arg);
        break;
    case OP_PUSH_REAL:
        Push(K_REAL, Emit(N_PUSH_KR));
        std::memcpy(&Last().a.r, code + pc + 2, sizeof(double));
        break;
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
        in.n = static_cast<std::int32_t>(arg);
        Top() = Slot{K_INT, -1};   // what the jump carries
        if (!Pending(static_cast<int>(arg), stack_))
            return false;
        stack_.pop_back();
        break;
    }
    case OP_JUMP_FALSE:
        if (!IsNumber(Top()))
            return false;
        code_[static_cast<size_t>(Emit(Top().kind == K_INT ? N_JF_I : N_JF_R))].n = static_cast<std::int32_t>(arg);
        stack_.pop_back();
        if (!Pending(static_cast<int>(arg), stack_))
            return false;
        break;
    case OP_JUMP:
        // A jump to the final return returns here: each branch then returns its own type.
        if (code[arg] == OP_RETURN) {
            if (!Return(Top().kind))
                return false;
        } else {
            code_[static_cast<size_t>(Emit(N_JUMP))].n = static_cast<std::int32_t>(arg);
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
    default:   // strings, unset values, indexing
        return false;
    }
    pc = next;
    return true;
}

bool Builder::Build()
{
    const int count = prog_->codeCount;
    const std::uint32_t* code = prog_->code;
    std::vector<char> isTarget(static_cast<size_t>(count) + 1, 0);
    for (int pc = 0; pc < count; pc += kWords[code[pc]])
        if (code[pc] == OP_OR || code[pc] == OP_AND || code[pc] == OP_JUMP_FALSE || code[pc] == OP_JUMP)
            isTarget[code[pc + 1]] = 1;
    at_.assign(static_cast<size_t>(count) + 1, -1);
    for (int pc = 0; pc < count;) {
        if (isTarget[static_cast<size_t>(pc)]) {
            const auto it = pending_.find(pc);
            if (it != pending_.end()) {
                if (reachable_ && !Pending(pc, stack_))
                    return false;
                stack_ = it->second;
                reachable_ = true;
            }
            for (Slot& s : stack_)   // a value that came by more than one path: its push stays as it is
                s.producer = -1;
        }
        if (!reachable_)
            return false;
        at_[static_cast<size_t>(pc)] = static_cast<int>(code_.size());
        if (!Step(pc) || stack_.size() > static_cast<size_t>(kMaxDepth))
            return false;
    }
    for (NumInstr& in : code_) {   // jumps went to word positions: now to instructions
        if (!IsJump(in.op))
            continue;
        in.n = at_[static_cast<size_t>(in.n)];
        if (in.n < 0)
            return false;
    }
    return true;
}

}  // namespace

// The form: a header and its instructions right after it, in one allocation, so that a run finds
// its first instruction where the form is.
struct MxeNumbers {
    std::uint64_t codeSum;   // of the word code it was built from
    std::size_t count;       // of instructions
    NumInstr* Code() { return reinterpret_cast<NumInstr*>(this + 1); }
    const NumInstr* Code() const { return reinterpret_cast<const NumInstr*>(this + 1); }
};
static_assert(sizeof(MxeNumbers) % alignof(NumInstr) == 0 && alignof(NumInstr) <= alignof(std::max_align_t));

MxeNumbers* mxe::BuildNumbers(const MxeMachine* m)
{
    // Checked again: the code is translated here, and may have been damaged since it was bound.
    const int depth = CheckCode(m->program);
    if (depth < 0 || depth > kMaxDepth)
        return nullptr;
    try {
        Builder builder(m);
        if (!builder.Build())
            return nullptr;
        const std::vector<NumInstr> code = builder.TakeCode();
        void* block = ::operator new(sizeof(MxeNumbers) + code.size() * sizeof(NumInstr));
        auto* numbers = new (block) MxeNumbers{CodeSum(m->program), code.size()};
        std::uninitialized_copy(code.begin(), code.end(), numbers->Code());
        return numbers;
    } catch (const std::bad_alloc&) {
    }
    return nullptr;
}

void mxe::FreeNumbers(MxeNumbers* numbers)
{
    ::operator delete(static_cast<void*>(numbers));   // its header and instructions are trivial
}

// The interpreter: a loop over a switch whose cases are generated from ZT_NUMBER_OPS, in the order
// of NumOp, so the instruction set, the handlers and the dispatch cannot disagree. A handler that
// ends the run returns from inside its case.
int mxe::RunNumbers(const MxeMachine* m, const MxeNumbers* numbers, MxeValue* out)
{
    assert(numbers->codeSum == CodeSum(m->program) && "the code changed after its numbers-only form was built");
    Num stack[kMaxDepth + 1];
    Num* sp = stack;   // the top value; stack[0] is never read
    const NumInstr* const code = numbers->Code();
    const NumInstr* ip = code;
    for (;;) {
        assert(sp >= stack && sp <= stack + kMaxDepth);
        assert(ip >= code && ip < code + numbers->count);
        switch (ip->op) {
#define ZT_HANDLER(name, ...)                              \
    case N_##name: {                                       \
        [[maybe_unused]] const NumInstr& in = *ip++;       \
        __VA_ARGS__;                                       \
        break;                                             \
    }
#define ZT_REAL_HANDLERS(name, ...) ZT_REAL_VARIANTS(ZT_HANDLER, name, __VA_ARGS__)
#define ZT_OPERATOR_HANDLERS(...) ZT_OPERATOR(ZT_HANDLER, __VA_ARGS__)
        ZT_NUMBER_OPS(ZT_HANDLER, ZT_REAL_HANDLERS, ZT_OPERATOR_HANDLERS)
#undef ZT_OPERATOR_HANDLERS
#undef ZT_REAL_HANDLERS
#undef ZT_HANDLER
        case N_COUNT:   // never built
            assert(false && "an instruction outside the table");
            return NUMBERS_GENERAL;
        }
    }
}
