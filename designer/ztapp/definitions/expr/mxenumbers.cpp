// The numbers-only form of a bound expression. When every name the code reads has a host cell
// holding a number or a source of a number type (or an array that min or max reads through the
// host's array view), the code is translated once into typed instructions: each stack slot's type is
// known when the form is built, a constant, cell or source right operand is folded into its
// operator, and an int operand of a real operator is read as a real where it is pushed. A run checks
// each cell's type where it reads the cell (the guard; a source keeps its type and needs none) and
// leaves to the general machine every run that would report an error or give a result of another
// type, so both forms give the same results.
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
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
    X(MIN2_I) X(MAX2_I) X(MIN2_R) X(MAX2_R)                                                                 \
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

// One typed instruction. Operands: a constant, a cell, a host's place or a function in a; jump targets (instruction
// indexes) and argument counts in jump; array types and flags in n.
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

// The handler addresses of each interpreter, handed out by a run without a machine (the form's
// builder asks before it fills in an instruction's handler).
std::atomic<const void* const*> g_handlers[2];

// Runs the form, as mxeRun answers; a null machine only hands out the handler addresses. The leaf
// interpreter runs code that calls no function (min and max, the real functions, pow, floor and
// ceil): it keeps its state in registers the caller need not have saved, so a short run is hardly
// more than its instructions. Its handlers of those operations only give the run up.
template <bool kLeaf>
int Interpret(MxeMachine* m, MxeValue* out)
{
    static const void* const kGo[] = {
#define ZT_LABEL(name) &&L_##name,
        ZT_NUMBER_OPS(ZT_LABEL)
#undef ZT_LABEL
    };
    if (m == nullptr) [[unlikely]] {
        g_handlers[kLeaf ? 1 : 0].store(kGo, std::memory_order_relaxed);
        return NUMBERS_GENERAL;
    }
    const NumInstr* const code = static_cast<const NumInstr*>(m->numbersCode);
    Num stack[kMaxDepth + 2];
    Num* sp = stack;   // the top slot; stack[0] is never read
    const NumInstr* ip = code;

#define ZT_NEXT     \
    ++ip;           \
    goto* ip->go
// An operation that calls a function: the leaf interpreter never runs it (nor is handed it).
#define ZT_CALLING(...)                            \
    if constexpr (kLeaf) {                         \
        return GiveUp(m, out, NUMBERS_GENERAL);    \
    } else {                                       \
        __VA_ARGS__;                               \
    }
#define ZT_JUMP_TO(target) \
    ip = code + (target);  \
    goto* ip->go
#define ZT_CELL(c, want)            \
    const MxeValue* c = ip->a.cell; \
    if (c->type != (want)) [[unlikely]] \
        return GiveUp(m, out, NUMBERS_GUARD)
#define ZT_INT_OP(NAME, BODY)                                          \
    L_##NAME##_IS : {                                                  \
        const std::int32_t b = sp->i;                                  \
        --sp;                                                          \
        const std::int32_t a = sp->i;                                  \
        BODY;                                                          \
        ZT_NEXT;                                                       \
    }                                                                  \
    L_##NAME##_IK : {                                                  \
        const std::int32_t b = ip->a.i, a = sp->i;                     \
        BODY;                                                          \
        ZT_NEXT;                                                       \
    }                                                                  \
    L_##NAME##_IC : {                                                  \
        ZT_CELL(c, MXE_INT);                                           \
        const std::int32_t b = c->v.i, a = sp->i;                      \
        BODY;                                                          \
        ZT_NEXT;                                                       \
    }                                                                  \
    L_##NAME##_IP : {                                                  \
        const std::int32_t b = *static_cast<const std::int32_t*>(ip->a.place), a = sp->i; \
        BODY;                                                          \
        ZT_NEXT;                                                       \
    }
#define ZT_REAL_OP(NAME, BODY)                                         \
    L_##NAME##_RS : {                                                  \
        const double y = sp->r;                                        \
        --sp;                                                          \
        const double x = sp->r;                                        \
        BODY;                                                          \
        ZT_NEXT;                                                       \
    }                                                                  \
    L_##NAME##_RK : {                                                  \
        const double y = ip->a.r, x = sp->r;                           \
        BODY;                                                          \
        ZT_NEXT;                                                       \
    }                                                                  \
    L_##NAME##_RC : {                                                  \
        ZT_CELL(c, MXE_REAL);                                          \
        const double y = c->v.r, x = sp->r;                            \
        BODY;                                                          \
        ZT_NEXT;                                                       \
    }                                                                  \
    L_##NAME##_RCI : {                                                 \
        ZT_CELL(c, MXE_INT);                                           \
        const double y = c->v.i, x = sp->r;                            \
        BODY;                                                          \
        ZT_NEXT;                                                       \
    }                                                                  \
    L_##NAME##_RPD : {                                                 \
        const double y = *static_cast<const double*>(ip->a.place), x = sp->r; \
        BODY;                                                          \
        ZT_NEXT;                                                       \
    }                                                                  \
    L_##NAME##_RPI : {                                                 \
        const double y = *static_cast<const std::int32_t*>(ip->a.place), x = sp->r; \
        BODY;                                                          \
        ZT_NEXT;                                                       \
    }                                                                  \
    L_##NAME##_RPF : {                                                 \
        const double y = *static_cast<const float*>(ip->a.place), x = sp->r; \
        BODY;                                                          \
        ZT_NEXT;                                                       \
    }

    goto* ip->go;

L_PUSH_CI : {
    ZT_CELL(c, MXE_INT);
    (++sp)->i = c->v.i;
    ZT_NEXT;
}
L_PUSH_CR : {
    ZT_CELL(c, MXE_REAL);
    (++sp)->r = c->v.r;
    ZT_NEXT;
}
L_PUSH_CIR : {
    ZT_CELL(c, MXE_INT);
    (++sp)->r = c->v.i;
    ZT_NEXT;
}
L_PUSH_ARR : {
    ZT_CELL(c, ip->n);
    (++sp)->handle = c->v.handle;
    ZT_NEXT;
}
L_PUSH_PI:
    (++sp)->i = *static_cast<const std::int32_t*>(ip->a.place);
    ZT_NEXT;
L_PUSH_PIR:
    (++sp)->r = *static_cast<const std::int32_t*>(ip->a.place);
    ZT_NEXT;
L_PUSH_PD:
    (++sp)->r = *static_cast<const double*>(ip->a.place);
    ZT_NEXT;
L_PUSH_PF:
    (++sp)->r = *static_cast<const float*>(ip->a.place);
    ZT_NEXT;
L_PUSH_H:
    (++sp)->handle = const_cast<void*>(ip->a.place);
    ZT_NEXT;
L_PUSH_KI:
    (++sp)->i = ip->a.i;
    ZT_NEXT;
L_DIV_I2 : {   // a: the divisor, n: its power of two
    const std::uint32_t a = U(sp->i);
    const std::uint32_t bias = (sp->i < 0 ? U(ip->a.i) - 1u : 0u);
    sp->i = Wrap(a + bias) >> ip->n;
    ZT_NEXT;
}
L_PUSH_KR:
    (++sp)->r = ip->a.r;
    ZT_NEXT;
L_CVT0:
    sp->r = sp->i;
    ZT_NEXT;
L_CVT1:
    sp[-1].r = sp[-1].i;
    ZT_NEXT;
L_POP:
    --sp;
    ZT_NEXT;
L_NEG_I:
    sp->i = Wrap(0u - U(sp->i));
    ZT_NEXT;
L_NEG_R:
    sp->r = -sp->r;
    ZT_NEXT;
L_NOT_I:
    sp->i = sp->i == 0;
    ZT_NEXT;
L_NOT_R:
    sp->i = sp->r == 0.0;
    ZT_NEXT;
L_JUMP:
    ZT_JUMP_TO(ip->jump);
L_JF_I : {
    const bool truth = sp->i != 0;
    --sp;
    if (!truth) {
        ZT_JUMP_TO(ip->jump);
    }
    ZT_NEXT;
}
L_JF_R : {
    const bool truth = sp->r != 0.0;
    --sp;
    if (!truth) {
        ZT_JUMP_TO(ip->jump);
    }
    ZT_NEXT;
}
L_OR_I:
    if (sp->i != 0) {
        ZT_JUMP_TO(ip->jump);
    }
    --sp;
    ZT_NEXT;
L_OR_R:
    if (sp->r != 0.0) {
        sp->i = 1;
        ZT_JUMP_TO(ip->jump);
    }
    --sp;
    ZT_NEXT;
L_AND_I:
    if (sp->i == 0) {
        ZT_JUMP_TO(ip->jump);
    }
    --sp;
    ZT_NEXT;
L_AND_R:
    if (sp->r == 0.0) {
        sp->i = 0;
        ZT_JUMP_TO(ip->jump);
    }
    --sp;
    ZT_NEXT;
L_REM : {   // n: 1 left operand real, 2 right operand real
    const std::int32_t d = (ip->n & 2) ? SatInt(sp->r) : sp->i;
    --sp;
    const std::int32_t v = (ip->n & 1) ? SatInt(sp->r) : sp->i;
    if (d <= 0)
        return GiveUp(m, out, NUMBERS_GENERAL);
    sp->i = Remainder(v, d);
    ZT_NEXT;
}
L_F1:
    ZT_CALLING(sp->r = ip->a.f1(sp->r));
    ZT_NEXT;
L_ATAN2 : {
    const double x = sp->r;
    --sp;
    ZT_CALLING(sp->r = std::atan2(sp->r, x));
    ZT_NEXT;
}
L_FLOOR:
    ZT_CALLING(sp->i = SatInt(std::floor(sp->r)));
    ZT_NEXT;
L_CEIL:
    ZT_CALLING(sp->i = SatInt(std::ceil(sp->r)));
    ZT_NEXT;
L_ROUND:
    sp->i = SatInt(sp->r + 0.5);
    ZT_NEXT;
L_TOINT:
    sp->i = SatInt(sp->r);
    ZT_NEXT;
L_ABS_I:
    sp->i = sp->i < 0 ? Wrap(0u - U(sp->i)) : sp->i;
    ZT_NEXT;
L_BITS : {   // n: the built-in's index (27 and, 28 or, 29 xor)
    Num* args = sp - ip->jump + 1;
    std::uint32_t acc = ip->n == 27 ? ~0u : 0u;
    for (int k = 0; k < ip->jump; ++k) {
        const std::uint32_t v = U(args[k].i);
        acc = ip->n == 27 ? acc & v : ip->n == 28 ? acc | v : acc ^ v;
    }
    sp = args;
    sp->i = Wrap(acc);
    ZT_NEXT;
}
L_BITNOT:
    sp->i = Wrap(~U(sp->i));
    ZT_NEXT;
L_EXTREME : {
    Num* args = sp - ip->jump + 1;
    ZT_CALLING(if (!RunExtreme(m, args, ip)) return GiveUp(m, out, NUMBERS_GENERAL));
    sp = args;
    ZT_NEXT;
}
// min and max of two numbers of one type (an int beside a real was made a real): the later value
// only when it is strictly better, as the general machine keeps the first of equals (and of NaNs).
L_MIN2_I : {
    const std::int32_t b = sp->i;
    --sp;
    sp->i = b < sp->i ? b : sp->i;
    ZT_NEXT;
}
L_MAX2_I : {
    const std::int32_t b = sp->i;
    --sp;
    sp->i = b > sp->i ? b : sp->i;
    ZT_NEXT;
}
L_MIN2_R : {
    const double y = sp->r;
    --sp;
    sp->r = y < sp->r ? y : sp->r;
    ZT_NEXT;
}
L_MAX2_R : {
    const double y = sp->r;
    --sp;
    sp->r = y > sp->r ? y : sp->r;
    ZT_NEXT;
}
L_RET_I:
    PutInt(out, sp->i);
    return NUMBERS_DONE;
L_RET_R:
    out->type = MXE_REAL;
    out->v.r = sp->r;
    return NUMBERS_DONE;

    ZT_INT_OP(ADD, sp->i = Wrap(U(a) + U(b)))
    ZT_INT_OP(SUB, sp->i = Wrap(U(a) - U(b)))
    ZT_INT_OP(MUL, sp->i = Wrap(U(a) * U(b)))
    ZT_INT_OP(DIV, if (b == 0) return GiveUp(m, out, NUMBERS_GENERAL); sp->i = b == -1 ? Wrap(0u - U(a)) : a / b)
    ZT_INT_OP(LT, sp->i = a < b)
    ZT_INT_OP(GT, sp->i = a > b)
    ZT_INT_OP(LE, sp->i = a <= b)
    ZT_INT_OP(GE, sp->i = a >= b)
    ZT_INT_OP(EQ, sp->i = a == b)
    ZT_INT_OP(NE, sp->i = a != b)
    ZT_REAL_OP(ADD, sp->r = x + y)
    ZT_REAL_OP(SUB, sp->r = x - y)
    ZT_REAL_OP(MUL, sp->r = x * y)
    ZT_REAL_OP(DIV, if (y == 0.0) return GiveUp(m, out, NUMBERS_GENERAL); sp->r = x / y)
    ZT_REAL_OP(POW, ZT_CALLING(sp->r = std::pow(x, y)))
    ZT_REAL_OP(LT, sp->i = x < y)
    ZT_REAL_OP(GT, sp->i = x > y)
    ZT_REAL_OP(LE, sp->i = x <= y)
    ZT_REAL_OP(GE, sp->i = x >= y)
    ZT_REAL_OP(EQ, sp->i = x == y)
    ZT_REAL_OP(NE, sp->i = x != y)

    return GiveUp(m, out, NUMBERS_GENERAL);
#undef ZT_NEXT
#undef ZT_CALLING
#undef ZT_JUMP_TO
#undef ZT_CELL
#undef ZT_INT_OP
#undef ZT_REAL_OP
}

struct Slot {
    Kind kind;
    int producer;   // the push instruction that made the value, while it can still be changed; else -1
};

// Translates checked word code into the typed form.
class Builder {
public:
    explicit Builder(const MxeMachine* m) : m_(m), prog_(m->program) {}

    bool Build(std::vector<NumInstr>& out);
    // Whether the built code runs in the leaf interpreter.
    bool Leaf() const { return leaf_; }

private:
    bool Step(int& pc);
    bool Call(int argc, int index);
    bool Binary(Op op);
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
    std::vector<NumInstr> code_;
    std::vector<Slot> stack_;
    std::unordered_map<int, std::vector<Slot>> pending_;   // state at a jump target, by word position
    std::vector<char> isTarget_;
    bool reachable_ = true;
    bool leaf_ = false;
};

// The operations the leaf interpreter leaves out: they call functions.
bool Calls(NumOp op)
{
    switch (op) {
    case N_F1: case N_ATAN2: case N_FLOOR: case N_CEIL: case N_EXTREME:
    case N_POW_RS: case N_POW_RK: case N_POW_RC: case N_POW_RCI: case N_POW_RPD: case N_POW_RPI: case N_POW_RPF:
        return true;
    default:
        return false;
    }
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

bool Builder::Build(std::vector<NumInstr>& out)
{
    const int count = prog_->codeCount;
    const std::uint32_t* code = prog_->code;
    isTarget_.assign(static_cast<size_t>(count) + 1, 0);
    for (int pc = 0; pc < count; pc += kWords[code[pc]])
        if (code[pc] == OP_OR || code[pc] == OP_AND || code[pc] == OP_JUMP_FALSE || code[pc] == OP_JUMP)
            isTarget_[code[pc + 1]] = 1;
    std::vector<int> at(static_cast<size_t>(count) + 1, -1);   // instruction index of a word position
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
        at[static_cast<size_t>(pc)] = static_cast<int>(code_.size());
        if (!Step(pc) || stack_.size() > static_cast<size_t>(kMaxDepth))
            return false;
    }
    for (NumInstr& in : code_) {
        if (in.op == N_JUMP || in.op == N_JF_I || in.op == N_JF_R || in.op == N_OR_I || in.op == N_OR_R ||
            in.op == N_AND_I || in.op == N_AND_R) {
            const int to = at[static_cast<size_t>(in.jump)];
            if (to < 0)
                return false;
            in.jump = to;
        }
    }
    leaf_ = true;
    for (const NumInstr& in : code_)
        leaf_ = leaf_ && !Calls(in.op);
    if (leaf_)
        Interpret<true>(nullptr, nullptr);
    else
        Interpret<false>(nullptr, nullptr);
    const void* const* table = g_handlers[leaf_ ? 1 : 0].load(std::memory_order_relaxed);
    for (NumInstr& in : code_)
        in.go = table[in.op];
    out.swap(code_);
    return true;
}

}  // namespace

struct MxeNumbers {
    std::vector<NumInstr> code;
    MxeNumbersRun run;
};

MxeNumbers* mxe::BuildNumbers(const MxeMachine* m)
{
    if (m->maxDepth < 0 || m->maxDepth > kMaxDepth)
        return nullptr;
    auto* numbers = new (std::nothrow) MxeNumbers;
    if (numbers == nullptr)
        return nullptr;
    try {
        Builder builder(m);
        if (builder.Build(numbers->code)) {
            numbers->run = builder.Leaf() ? Interpret<true> : Interpret<false>;
            return numbers;
        }
    } catch (const std::bad_alloc&) {
    }
    delete numbers;
    return nullptr;
}

void mxe::FreeNumbers(MxeNumbers* numbers) { delete numbers; }


const void* mxe::NumbersCode(const MxeNumbers* numbers) { return numbers->code.data(); }

MxeNumbersRun mxe::NumbersRun(const MxeNumbers* numbers) { return numbers->run; }

int mxeRunBound(MxeExpression* expression, MxeValue* out)
{
    if (expression == nullptr || expression->machine == nullptr || out == nullptr) [[unlikely]]
        return 1;
    MxeMachine* m = expression->machine;
    if (m->numbersCode != nullptr && m->useNumbers) [[likely]]
        return m->numbersRun(m, out);
    return RunGeneral(m, out, -1);
}
