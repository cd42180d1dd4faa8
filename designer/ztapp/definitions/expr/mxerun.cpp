// The stack machine that runs compiled module expressions, and its built-in functions.
#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/services/outputwnd.h"
#include "ztapp/definitions/expr/mxeinternal.h"

using namespace mxe;

namespace {

constexpr int kMaxSteps = 1000000;

// MxeMachine::numbersState: the numbers-only form is built on the next run that may take it, or it
// does not apply to the cells as they are bound.
enum { NUMBERS_TO_BUILD = 0, NUMBERS_NOT_APPLICABLE = 1 };
// Times the form is built again after the cells' types changed, before the general machine keeps
// the expression until its cells are bound anew.
constexpr int kMaxNumbersRebuilds = 4;

void DropNumbers(MxeMachine* m)
{
    FreeNumbers(m->numbers);
    m->numbers = nullptr;
    m->numbersCode = nullptr;
    m->numbersRun = RunWithoutNumbers;
}

MxeValue g_scratch;             // handed out by illegal stack operations
std::uint32_t g_randomState = 1;

const char* TypeName(int type)
{
    static const char* const names[] = {"unset", "real", "int", "string", "realArray", "intArray", "stringArray",
                                        "lValue_gVar"};
    return type >= 0 && type <= 7 ? names[type] : "unset";
}

MxeValue Unset() { MxeValue v{}; v.type = MXE_UNSET; return v; }
MxeValue Int(std::int32_t i) { MxeValue v; PutInt(&v, i); return v; }
MxeValue Real(double r) { MxeValue v{}; v.type = MXE_REAL; v.v.r = r; return v; }

// Host answers of an unknown type are treated as unset.
MxeValue Sanitize(const MxeValue& v)
{
    return v.type >= MXE_UNSET && v.type <= MXE_LVALUE_GVAR ? v : Unset();
}

// toInt of a string: the integer text as mxeParseInt reads it (sign, decimal digits), saturating at
// the int range as toInt of a number does, instead of wrapping.
std::int32_t SatIntText(const char* text)
{
    const char* c = text;
    bool negative = false;
    if (*c == '+' || *c == '-')
        negative = *c++ == '-';
    std::int64_t v = 0;
    for (; *c >= '0' && *c <= '9'; ++c)
        if (v <= 2147483648LL)
            v = v * 10 + (*c - '0');
    if (negative)
        v = -v;
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<std::int32_t>(v);
}

bool IsNumber(const MxeValue& v) { return v.type == MXE_INT || v.type == MXE_REAL; }
double AsReal(const MxeValue& v) { return v.type == MXE_INT ? v.v.i : v.v.r; }

int Rand15()
{
    g_randomState = g_randomState * 1103515245u + 12345u;
    return static_cast<int>((g_randomState >> 16) & 0x7FFF);
}

void RunError(MxeMachine* m, const std::string& message)
{
    m->error = 1;
    mxeMessage((std::string("Run time error in expression for variable ") + (m->varName ? m->varName : "")).c_str(),
               1, CRWStatusWnd::kError);
    mxeMessage(message.c_str(), 1, CRWStatusWnd::kError);
    const MxeProgram* prog = m->program;
    const char* source = m->expression != nullptr ? m->expression->source : nullptr;
    if (prog->lineCount == 0 || m->pc < 0 || source == nullptr)
        return;
    // Code of the first line lies before the first entry: that line starts the text.
    int offset = 0;
    for (int i = 0; i < prog->lineCount && prog->lines[i].codePos <= m->pc; ++i)
        offset = prog->lines[i].sourceOffset;
    if (offset < 0 || strnlen(source, static_cast<size_t>(offset)) < static_cast<size_t>(offset))
        return;
    std::string line;
    for (const char* c = source + offset; *c != '\0' && *c != '\n' && line.size() < 1023; ++c)
        line += *c;
    mxeMessage(line.c_str(), 1, CRWStatusWnd::kError);
}

void TypeError(MxeMachine* m, const char* op, int type)
{
    RunError(m, FillMessage("Illegal type for %s: %s.", {op, TypeName(type)}));
}

void ArgError(MxeMachine* m, const std::string& arg, const char* function, int type)
{
    RunError(m, FillMessage("Illegal type for %s argument of %s: %s.", {arg, function, TypeName(type)}));
}

void PairError(MxeMachine* m, const char* op, int left, int right)
{
    RunError(m, FillMessage("Illegal type combination for %s: %s and %s.", {op, TypeName(left), TypeName(right)}));
}

// Grows the value stack to hold need cells; new cells start unset so that no cell is ever read
// before something was written to it.
bool GrowStack(MxeMachine* m, int need)
{
    int old = m->stackCapacity;
    if (!m->stackApart) {   // the first stack lies in the machine's block: the grown one is apart
        MxeValue* own = m->stack;
        m->stack = nullptr;
        m->stackCapacity = 0;
        if (!Reserve(m->stack, m->stackCapacity, need, old > 0 ? old : 64)) {
            m->stack = own;
            m->stackCapacity = old;
            return false;
        }
        if (old > 0)
            std::memcpy(static_cast<void*>(m->stack), own, static_cast<size_t>(old) * sizeof(MxeValue));
        m->stackApart = 1;
    } else if (!Reserve(m->stack, m->stackCapacity, need, 64)) {
        return false;
    }
    std::memset(static_cast<void*>(m->stack + old), 0, static_cast<size_t>(m->stackCapacity - old) * sizeof(MxeValue));
    return true;
}

inline bool Push(MxeMachine* m, const MxeValue& v)
{
    if (m->top + 1 < m->stackCapacity) [[likely]] {
        m->stack[++m->top] = v;
        return true;
    }
    if (!GrowStack(m, m->top + 2)) {
        RunError(m, "No more memory.");
        return false;
    }
    m->stack[++m->top] = v;
    return true;
}

MxeValue* Top(MxeMachine* m)
{
    if (m->top < 0) {
        RunError(m, "Illegal stack operation.");
        g_scratch = Unset();
        return &g_scratch;
    }
    return &m->stack[m->top];
}

void Pop(MxeMachine* m)
{
    if (m->top < 0)
        RunError(m, "Illegal stack operation.");
    else
        --m->top;
}

MxeValue PopValue(MxeMachine* m)
{
    MxeValue v = *Top(m);
    Pop(m);
    return v;
}

bool Truth(MxeMachine* m, const MxeValue& v, const char* op)
{
    switch (v.type) {
    case MXE_REAL: return v.v.r != 0.0;
    case MXE_INT: return v.v.i != 0;
    case MXE_STRING: return v.v.s != nullptr && v.v.s[0] != '\0';
    default: TypeError(m, op, v.type); return false;
    }
}

// Keeps a string made by this run; null when memory ran out (reported).
const char* MakeString(MxeMachine* m, const std::string& text)
{
    char* s = static_cast<char*>(std::malloc(text.size() + 1));
    if (s == nullptr || !Reserve(m->strings, m->stringCapacity, m->stringCount + 1, 8)) {
        std::free(s);
        RunError(m, "No more memory.");
        return nullptr;
    }
    std::memcpy(s, text.c_str(), text.size() + 1);
    m->strings[m->stringCount++] = s;
    return s;
}

MxeValue StringValue(MxeMachine* m, const std::string& text)
{
    const char* s = MakeString(m, text);
    if (s == nullptr)
        return Unset();
    MxeValue v{};
    v.type = MXE_STRING;
    v.v.s = s;
    return v;
}

void FreeStrings(MxeMachine* m)
{
    for (int i = 0; i < m->stringCount; ++i)
        std::free(m->strings[i]);
    m->stringCount = 0;
}

void Binary(MxeMachine* m, Op op)
{
    static const char* const names[] = {"", "", "", "", "", "", "", "", "", "<=", ">=", "==", "!=", "", "",
                                        "<", ">", "+", "-", "*", "%", "/", "^"};
    MxeValue right = PopValue(m);
    MxeValue* left = Top(m);
    const char* name = names[op];
    MxeValue l = *left;
    *left = Unset();

    if (l.type == MXE_STRING && right.type == MXE_STRING && (op == OP_EQ || op == OP_NE)) {
        bool same = std::strcmp(l.v.s ? l.v.s : "", right.v.s ? right.v.s : "") == 0;
        *left = Int((op == OP_EQ) == same);
        return;
    }
    if (!IsNumber(l) || !IsNumber(right)) {
        PairError(m, name, l.type, right.type);
        return;
    }
    bool ints = l.type == MXE_INT && right.type == MXE_INT;
    std::int32_t a = l.v.i, b = right.v.i;
    double x = AsReal(l), y = AsReal(right);
    switch (op) {
    case OP_ADD: *left = ints ? Int(Wrap(U(a) + U(b))) : Real(x + y); return;
    case OP_SUB: *left = ints ? Int(Wrap(U(a) - U(b))) : Real(x - y); return;
    case OP_MUL: *left = ints ? Int(Wrap(U(a) * U(b))) : Real(x * y); return;
    case OP_DIV:
        if (ints) {
            if (b == 0) {
                RunError(m, "Divide by 0.");
                *left = Int(a >= 0 ? INT_MAX : -INT_MAX);
            } else {
                *left = Int(b == -1 ? Wrap(0u - U(a)) : a / b);
            }
        } else if (y == 0.0) {
            RunError(m, "Divide by 0.");
            *left = Real(x < 0 ? -DBL_MAX : DBL_MAX);
        } else {
            *left = Real(x / y);
        }
        return;
    case OP_REM: {
        std::int32_t d = right.type == MXE_INT ? b : SatInt(y);
        std::int32_t n = l.type == MXE_INT ? a : SatInt(x);
        if (d <= 0) {
            RunError(m, "Mod by 0.");
            *left = Int(0);
        } else {
            *left = Int(Remainder(n, d));
        }
        return;
    }
    case OP_POW: *left = Real(std::pow(x, y)); return;
    case OP_LT: *left = Int(ints ? a < b : x < y); return;
    case OP_GT: *left = Int(ints ? a > b : x > y); return;
    case OP_LE: *left = Int(ints ? a <= b : x <= y); return;
    case OP_GE: *left = Int(ints ? a >= b : x >= y); return;
    case OP_EQ: *left = Int(ints ? a == b : x == y); return;
    case OP_NE: *left = Int(ints ? a != b : x != y); return;
    default: return;
    }
}

template <bool isMax>
MxeValue Extreme(MxeMachine* m, const MxeValue* args, int argc)
{
    const char* fname = isMax ? "max" : "min";
    ExtremeAcc<isMax> acc;
    for (int k = 0; k < argc; ++k) {
        const MxeValue& a = args[k];
        if (a.type == MXE_INT) {
            acc.TakeInt(a.v.i);
        } else if (a.type == MXE_REAL) {
            acc.TakeReal(a.v.r);
        } else if (a.type == MXE_INT_ARRAY || a.type == MXE_REAL_ARRAY) {
            acc.StartArray(a.type == MXE_REAL_ARRAY);
            MxeArrayView view;
            if (ReadArrayView(m, a.v.handle, &view) && acc.TakeView(view))
                continue;
            const MxeElementFunction element = m->element;
            if (element == nullptr)
                continue;
            for (int i = 0; i < INT_MAX; ++i) {
                MxeValue e;
                e.type = MXE_UNSET;
                if (element(a.v.handle, i, &e, m->user) != 0)
                    break;
                if (e.type == MXE_REAL && acc.isReal) [[likely]] {
                    if (ExtremeAcc<isMax>::Better(e.v.r, acc.rb))
                        acc.rb = e.v.r;
                } else if (e.type == MXE_INT) {
                    acc.TakeInt(e.v.i);
                } else if (e.type == MXE_REAL) {
                    acc.TakeReal(e.v.r);
                } else {
                    ArgError(m, std::to_string(k + 1), fname, e.type);
                    return Unset();
                }
            }
        } else {
            ArgError(m, std::to_string(k + 1), fname, a.type);
            return Unset();
        }
    }
    if (!acc.seen)
        return Int(0);
    return acc.isReal ? Real(acc.rb) : Int(acc.ib);
}

MxeValue CallBuiltin(MxeMachine* m, int index, const MxeValue* a, int argc)
{
    const char* fname = kBuiltins[index].name;
    switch (index) {
    case 0:   // toInt
        if (a[0].type == MXE_INT) return a[0];
        if (a[0].type == MXE_REAL) return Int(SatInt(a[0].v.r));
        if (a[0].type == MXE_STRING) return Int(SatIntText(a[0].v.s ? a[0].v.s : ""));
        TypeError(m, fname, a[0].type);
        return Unset();
    case 1:   // toReal
        if (a[0].type == MXE_INT) return Real(a[0].v.i);
        if (a[0].type == MXE_REAL) return a[0];
        if (a[0].type == MXE_STRING) return Real(mxeParseReal(a[0].v.s ? a[0].v.s : ""));
        TypeError(m, fname, a[0].type);
        return Unset();
    case 2: {   // toString
        char buf[64];
        if (a[0].type == MXE_STRING) return a[0];
        if (a[0].type == MXE_INT) {
            mxeIntToString(a[0].v.i, buf);
            return StringValue(m, buf);
        }
        if (a[0].type == MXE_REAL) {
            std::snprintf(buf, sizeof buf, "%g", a[0].v.r);
            return StringValue(m, buf);
        }
        TypeError(m, fname, a[0].type);
        return Unset();
    }
    case 3: {   // concatenate
        std::string joined;
        for (int k = 0; k < argc; ++k) {
            if (a[k].type != MXE_STRING) {
                ArgError(m, std::to_string(k + 1), fname, a[k].type);
                return Unset();
            }
            joined += a[k].v.s ? a[k].v.s : "";
        }
        return StringValue(m, joined);
    }
    case 4:   // yForX
        RunError(m, "Unimplemented built-in function.");
        return Unset();
    case 8:   // atan
        if (argc == 2) {
            if (!IsNumber(a[0])) { ArgError(m, "y", fname, a[0].type); return Unset(); }
            if (!IsNumber(a[1])) { ArgError(m, "x", fname, a[1].type); return Unset(); }
            return Real(std::atan2(AsReal(a[0]), AsReal(a[1])));
        }
        break;
    case 11: return Extreme<false>(m, a, argc);
    case 12: return Extreme<true>(m, a, argc);
    case 18:   // abs keeps the type
        if (a[0].type == MXE_INT) return Int(a[0].v.i < 0 ? Wrap(0u - U(a[0].v.i)) : a[0].v.i);
        break;
    case 26:   // random
        if (argc == 1) {
            if (!IsNumber(a[0])) { ArgError(m, "seed", fname, a[0].type); return Unset(); }
            g_randomState = U(a[0].type == MXE_INT ? a[0].v.i : SatInt(a[0].v.r));
        }
        return Real(Rand15() / 32767.0);
    case 27: case 28: case 29: {   // bitAND, bitOR, bitXOR
        std::uint32_t acc = index == 27 ? ~0u : 0u;
        for (int k = 0; k < argc; ++k) {
            if (a[k].type != MXE_INT) {
                ArgError(m, std::to_string(k + 1), fname, a[k].type);
                return Unset();
            }
            std::uint32_t v = U(a[k].v.i);
            acc = index == 27 ? acc & v : index == 28 ? acc | v : acc ^ v;
        }
        return Int(Wrap(acc));
    }
    case 30:   // bitNOT
        if (a[0].type == MXE_INT) return Int(Wrap(~U(a[0].v.i)));
        TypeError(m, fname, a[0].type);
        return Unset();
    default:
        break;
    }

    // One numeric argument, taken as a real.
    if (!IsNumber(a[0])) {
        TypeError(m, index == 31 || index == 32 ? "log10" : fname, a[0].type);
        return Unset();
    }
    double x = AsReal(a[0]);
    switch (index) {
    case 5: return Real(std::sin(x));
    case 6: return Real(std::cos(x));
    case 7: return Real(std::tan(x));
    case 8: return Real(std::atan(x));
    case 9: return Real(std::asin(x));
    case 10: return Real(std::acos(x));
    case 13: return Real(std::exp(x));
    case 14: return Real(std::log(x));
    case 15: return Real(std::log10(x));
    case 16: return Real(std::log(x) * 1.442695040889634);
    case 17: return Real(std::sqrt(x));
    case 18: return Real(std::fabs(x));
    case 19: return Int(SatInt(std::floor(x)));
    case 20: return Int(SatInt(std::ceil(x)));
    case 21: return Int(SatInt(x + 0.5));
    case 22: return Real(std::sinh(x));
    case 23: return Real(std::cosh(x));
    case 24: return Real(std::tanh(x));
    case 25: return Real(x - std::trunc(x));
    case 31: return Real(10.0 * std::log10(x));
    case 32: return Real(20.0 * std::log10(x));
    case 33: return Real(std::pow(10.0, x / 10.0));
    case 34: return Real(std::pow(10.0, x / 20.0));
    default: return Unset();
    }
}

// Operators NumberOp may take.
constexpr bool kNumberOp[OP_LAST + 1] = {false, false, false, false, false, false, false, false, false, true,
                                         true,  true,  true,  false, false, true,  true,  true,  true,  true,
                                         false, true,  true,  false, false, false, false, false};

// An arithmetic or comparison operator on two numbers, in place into l. False, with l untouched,
// for anything else (other types, division by zero, remainder): the general path reports those.
inline bool NumberOp(std::uint32_t op, MxeValue* l, const MxeValue& r)
{
    if (l->type == MXE_INT && r.type == MXE_INT) {
        const std::int32_t a = l->v.i, b = r.v.i;
        switch (op) {
        case OP_ADD: PutInt(l, Wrap(U(a) + U(b))); return true;
        case OP_SUB: PutInt(l, Wrap(U(a) - U(b))); return true;
        case OP_MUL: PutInt(l, Wrap(U(a) * U(b))); return true;
        case OP_DIV:
            if (b == 0)
                return false;
            PutInt(l, b == -1 ? Wrap(0u - U(a)) : a / b);
            return true;
        case OP_POW: *l = Real(std::pow(static_cast<double>(a), static_cast<double>(b))); return true;
        case OP_LT: PutInt(l, a < b); return true;
        case OP_GT: PutInt(l, a > b); return true;
        case OP_LE: PutInt(l, a <= b); return true;
        case OP_GE: PutInt(l, a >= b); return true;
        case OP_EQ: PutInt(l, a == b); return true;
        case OP_NE: PutInt(l, a != b); return true;
        default: return false;
        }
    }
    if (!IsNumber(*l) || !IsNumber(r))
        return false;
    const double x = AsReal(*l), y = AsReal(r);
    switch (op) {
    case OP_ADD: *l = Real(x + y); return true;
    case OP_SUB: *l = Real(x - y); return true;
    case OP_MUL: *l = Real(x * y); return true;
    case OP_DIV:
        if (y == 0.0)
            return false;
        *l = Real(x / y);
        return true;
    case OP_POW: *l = Real(std::pow(x, y)); return true;
    case OP_LT: PutInt(l, x < y); return true;
    case OP_GT: PutInt(l, x > y); return true;
    case OP_LE: PutInt(l, x <= y); return true;
    case OP_GE: PutInt(l, x >= y); return true;
    case OP_EQ: PutInt(l, x == y); return true;
    case OP_NE: PutInt(l, x != y); return true;
    default: return false;
    }
}

// Numbers on both sides of an arithmetic or comparison operator without any error case: done in
// place. Everything else (strings, division by zero, remainder) takes the general path.
inline bool FastBinary(MxeMachine* m, std::uint32_t op)
{
    if (m->top < 1 || !NumberOp(op, &m->stack[m->top - 1], m->stack[m->top]))
        return false;
    --m->top;
    return true;
}

}  // namespace

namespace {
int VerifyCode(const MxeProgram* prog);
}

namespace {

// Where a machine's parts lie in its block: the machine, a cell pointer, a source and a source cell
// per referenced name, then the first stack of depth values.
struct MachineLayout {
    size_t cells, sources, sourceCells, stack, bytes;
};

MachineLayout LayOut(const MxeProgram* program, int depth)
{
    const size_t names = static_cast<size_t>(program->nameCount > 0 ? program->nameCount : 1);
    auto align = [](size_t at) { return (at + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1); };
    MachineLayout at{};
    at.cells = align(sizeof(MxeMachine));
    at.sources = align(at.cells + names * sizeof(const MxeValue*));
    at.sourceCells = align(at.sources + names * sizeof(MxeSource));
    at.stack = align(at.sourceCells + names * sizeof(MxeValue));
    at.bytes = at.stack + static_cast<size_t>(depth) * sizeof(MxeValue);
    return at;
}

}  // namespace

int mxeBind(MxeExpression* expression, MxeProgram* program, void* user)
{
    if (expression == nullptr || program == nullptr)
        return -1;
    // Checked code needs its depth and a cell to spare; the list of made strings grows on first use.
    // A module may bind tens of thousands of expressions, so nothing is reserved beyond that, and the
    // machine, its cells, its room for sources and its stack come in one block (all start zeroed).
    const int maxDepth = VerifyCode(program);
    const int depth = maxDepth >= 0 ? maxDepth + 2 : 64;
    const MachineLayout at = LayOut(program, depth);
    auto* block = static_cast<char*>(std::calloc(1, at.bytes));
    if (block == nullptr)
        return MXE_NO_MEMORY;
    auto* m = reinterpret_cast<MxeMachine*>(block);
    m->cells = reinterpret_cast<const MxeValue**>(block + at.cells);
    m->stack = reinterpret_cast<MxeValue*>(block + at.stack);
    m->stackCapacity = depth;
    m->maxDepth = maxDepth;
    m->program = program;
    m->top = -1;
    m->user = user;
    m->expression = expression;
    m->pc = -1;
    m->useNumbers = 1;
    m->numbersRun = RunWithoutNumbers;
    expression->machine = m;
    return 0;
}

int mxeBindCell(MxeExpression* expression, int n, const MxeValue* cell)
{
    if (expression == nullptr || expression->machine == nullptr || n < 0 ||
        n >= expression->machine->program->nameCount)
        return -1;
    MxeMachine* m = expression->machine;
    m->cells[n] = cell;
    if (m->sources != nullptr)
        m->sources[n] = MxeSource{MXE_SOURCE_NONE, nullptr};
    DropNumbers(m);
    m->numbersState = NUMBERS_TO_BUILD;
    m->numbersRebuilds = 0;
    return 0;
}

int mxeBindSource(MxeExpression* expression, int n, int kind, const void* address)
{
    if (expression == nullptr || expression->machine == nullptr || n < 0 ||
        n >= expression->machine->program->nameCount || kind <= MXE_SOURCE_NONE || kind > MXE_SOURCE_REAL_ARRAY ||
        address == nullptr)
        return -1;
    MxeMachine* m = expression->machine;
    if (m->sources == nullptr) {   // its room lies in the machine's block, zeroed
        const MachineLayout at = LayOut(m->program, 0);
        m->sources = reinterpret_cast<MxeSource*>(reinterpret_cast<char*>(m) + at.sources);
        m->sourceCells = reinterpret_cast<MxeValue*>(reinterpret_cast<char*>(m) + at.sourceCells);
    }
    m->sources[n] = MxeSource{kind, address};
    m->cells[n] = &m->sourceCells[n];
    DropNumbers(m);
    m->numbersState = NUMBERS_TO_BUILD;
    m->numbersRebuilds = 0;
    return 0;
}

int mxeBindArrayView(MxeExpression* expression, MxeArrayViewFunction view)
{
    if (expression == nullptr || expression->machine == nullptr)
        return -1;
    MxeMachine* m = expression->machine;
    m->arrayView = view;
    DropNumbers(m);
    m->numbersState = NUMBERS_TO_BUILD;
    m->numbersRebuilds = 0;
    return 0;
}

namespace {

void UnaryOp(MxeMachine* m, MxeValue* t, std::uint32_t op)
{
    if (op == OP_NEGATE) {
        if (t->type == MXE_INT)
            t->v.i = Wrap(0u - U(t->v.i));
        else if (t->type == MXE_REAL)
            t->v.r = -t->v.r;
        else
            TypeError(m, "unary minus", t->type);
        return;
    }
    if (t->type == MXE_REAL)
        *t = Int(t->v.r == 0.0);
    else if (t->type == MXE_INT)
        *t = Int(t->v.i == 0);
    else if (t->type == MXE_STRING)
        *t = Int(t->v.s == nullptr || t->v.s[0] == '\0');
    else
        TypeError(m, "!", t->type);
}

void IndexOp(MxeMachine* m, MxeValue* t, const MxeValue& index)
{
    if (t->type != MXE_REAL_ARRAY && t->type != MXE_INT_ARRAY && t->type != MXE_STRING_ARRAY) {
        TypeError(m, "object access", t->type);
        *t = Unset();
    } else if (!IsNumber(index)) {
        ArgError(m, "index", "stringArray", index.type);
        *t = Unset();
    } else {
        int i = index.type == MXE_INT ? index.v.i : SatInt(index.v.r);
        MxeValue e = Unset();
        if (m->element == nullptr || m->element(t->v.handle, i, &e, m->user) != 0) {
            RunError(m, "Array index out of bounds. Using value of 0.0.");
            *t = Real(0.0);
        } else {
            *t = Sanitize(e);
        }
    }
}

// Reads a referenced name from its bound cell, or asks the host for it straight into the cell.
inline void LookupInto(MxeMachine* m, std::uint32_t n, MxeValue* v)
{
    const char* name = m->program->pool + m->program->names[n];
    v->type = MXE_UNSET;
    if (const MxeValue* cell = m->cells[n]) {
        *v = *cell;
        if (v->type < MXE_UNSET || v->type > MXE_LVALUE_GVAR)
            *v = Unset();
    } else if (m->lookup == nullptr || m->lookup(name, v, m->user) != 0) {
        RunError(m, FillMessage("Unknown variable: %s", {name}));
        *v = Unset();
    } else if (v->type < MXE_UNSET || v->type > MXE_LVALUE_GVAR) {
        *v = Unset();
    }
}

// Checks code once when it is bound: opcodes and operands in range, jumps forward onto instruction
// starts, a consistent stack depth on every path, each call right after the push of its argument
// count, and no way past the final return. Returns the deepest stack a run reaches, or -1.
int VerifyCode(const MxeProgram* prog)
{
    const int count = prog->codeCount;
    if (count <= 0 || count > kMaxSteps)
        return -1;
    const std::uint32_t* code = prog->code;
    // Kept from one check to the next: every expression bound is checked, and a check calls nothing.
    thread_local std::vector<int> depth, targets;
    thread_local std::vector<char> start, target;
    depth.assign(static_cast<size_t>(count) + 1, -1);
    start.assign(static_cast<size_t>(count), 0);
    target.assign(static_cast<size_t>(count), 0);
    targets.clear();
    depth[0] = 0;
    int deepest = 0;
    auto reach = [&](std::uint32_t at, int d) {
        if (depth[at] == -1)
            depth[at] = d;
        return depth[at] == d;
    };
    int pc = 0, prev = -1;
    while (pc < count) {
        std::uint32_t op = code[pc];
        if (op > OP_LAST || pc + kWords[op] > count)
            return -1;
        int d = depth[pc];
        if (d < 0)
            return -1;
        start[pc] = 1;
        std::uint32_t arg = kWords[op] > 1 ? code[pc + 1] : 0;
        auto jump = [&](int dt) {
            if (arg <= static_cast<std::uint32_t>(pc) || arg >= static_cast<std::uint32_t>(count) || !reach(arg, dt))
                return false;
            target[arg] = 1;
            targets.push_back(static_cast<int>(arg));
            return true;
        };
        int nd;
        switch (op) {
        case OP_NOP: nd = d; break;
        case OP_PUSH_VAR: if (arg >= static_cast<std::uint32_t>(prog->nameCount)) return -1; nd = d + 1; break;
        case OP_PUSH_STRING: if (arg >= static_cast<std::uint32_t>(prog->poolSize)) return -1; nd = d + 1; break;
        case OP_PUSH_INT: case OP_PUSH_REAL: case OP_PUSH_UNSET: nd = d + 1; break;
        case OP_POP: if (d < 1) return -1; nd = d - 1; break;
        case OP_NEGATE: case OP_NOT: if (d < 1) return -1; nd = d; break;
        case OP_OR: case OP_AND: if (d < 1 || !jump(d)) return -1; nd = d - 1; break;
        case OP_JUMP_FALSE: if (d < 1 || !jump(d - 1)) return -1; nd = d - 1; break;
        case OP_JUMP: if (!jump(d)) return -1; nd = -1; break;
        case OP_CALL: {
            if (arg >= 35 || target[pc] || prev != pc - 2 || code[prev] != OP_PUSH_INT)
                return -1;
            int argc = static_cast<std::int32_t>(code[pc - 1]);
            const Builtin& b = kBuiltins[arg];
            if (argc < b.minArgs || (b.maxArgs >= 0 && argc > b.maxArgs) || d < argc + 1)
                return -1;
            nd = d - argc;
            break;
        }
        case OP_RETURN: if (d < 1) return -1; nd = -1; break;
        default: if (d < 2) return -1; nd = d - 1; break;   // binary operators and index
        }
        if (nd > deepest)
            deepest = nd;
        prev = pc;
        pc += kWords[op];
        if (nd >= 0 && (pc >= count || !reach(static_cast<std::uint32_t>(pc), nd)))
            return -1;
    }
    for (int t : targets)
        if (!start[t])
            return -1;
    return deepest;
}

// Runs code that may be damaged: every step is checked.
int RunChecked(MxeMachine* m, MxeValue* out)
{
    const MxeProgram* prog = m->program;
    const int start = m->top;
    const std::uint32_t* code = prog->code;
    const int count = prog->codeCount;

    auto corrupt = [&]() {
        RunError(m, "This module expression appears to be corrupted.");
        m->top = start;
        return 1;
    };

    int pc = 0;
    for (int steps = 0;; ++steps) {
        if (pc < 0 || pc >= count || steps >= kMaxSteps)
            return corrupt();
        m->pc = pc;
        std::uint32_t op = code[pc];
        if (op > OP_LAST || pc + kWords[op] > count)
            return corrupt();
        std::uint32_t arg = kWords[op] > 1 ? code[pc + 1] : 0;
        int next = pc + kWords[op];
        switch (op) {
        case OP_NOP:
            break;
        case OP_PUSH_VAR: {
            if (arg >= static_cast<std::uint32_t>(prog->nameCount))
                return corrupt();
            if (m->top + 1 >= m->stackCapacity && !GrowStack(m, m->top + 2)) {
                RunError(m, "No more memory.");
                break;
            }
            LookupInto(m, arg, &m->stack[m->top + 1]);
            ++m->top;
            break;
        }
        case OP_PUSH_INT:
            Push(m, Int(Wrap(arg)));
            break;
        case OP_PUSH_STRING: {
            if (arg >= static_cast<std::uint32_t>(prog->poolSize))
                return corrupt();
            MxeValue v{};
            v.type = MXE_STRING;
            v.v.s = prog->pool + arg;
            Push(m, v);
            break;
        }
        case OP_PUSH_REAL: {
            double d;
            std::memcpy(&d, code + pc + 2, sizeof d);
            Push(m, Real(d));
            break;
        }
        case OP_PUSH_UNSET:
            Push(m, Unset());
            break;
        case OP_POP:
            Pop(m);
            break;
        case OP_NEGATE: case OP_NOT:
            UnaryOp(m, Top(m), op);
            break;
        case OP_OR: case OP_AND: {
            MxeValue* t = Top(m);
            bool truth = Truth(m, *t, op == OP_OR ? "||" : "&&");
            if (op == OP_OR && truth) {
                if (t->type != MXE_INT)
                    *t = Int(1);
                next = static_cast<int>(arg);
            } else if (op == OP_AND && !truth) {
                *t = Int(0);
                next = static_cast<int>(arg);
            } else {
                Pop(m);
            }
            break;
        }
        case OP_JUMP_FALSE: {
            MxeValue c = PopValue(m);
            if (!Truth(m, c, "conditional expression"))
                next = static_cast<int>(arg);
            break;
        }
        case OP_JUMP:
            next = static_cast<int>(arg);
            break;
        case OP_INDEX: {
            MxeValue index = PopValue(m);
            IndexOp(m, Top(m), index);
            break;
        }
        case OP_CALL: {
            if (arg >= 35 || m->top < 0 || m->stack[m->top].type != MXE_INT)
                return corrupt();
            int argc = m->stack[m->top].v.i;
            --m->top;
            const Builtin& b = kBuiltins[arg];
            if (argc < 0 || argc < b.minArgs || (b.maxArgs >= 0 && argc > b.maxArgs))
                return corrupt();
            if (argc > m->top - start) {
                mxeMessage("Passed argument count exceeds stack contents.", 1, CRWStatusWnd::kError);
                m->error = 1;
                break;
            }
            MxeValue result = CallBuiltin(m, static_cast<int>(arg), m->stack + m->top - argc + 1, argc);
            m->top -= argc;
            Push(m, result);
            break;
        }
        case OP_RETURN:
            *out = *Top(m);
            m->top = start;
            return m->error ? -1 : 0;
        default:   // comparisons and arithmetic
            if (!FastBinary(m, op))
                Binary(m, static_cast<Op>(op));
            break;
        }
        pc = next;
    }
}

double Log2(double x) { return std::log(x) * 1.442695040889634; }
double Db10(double x) { return 10.0 * std::log10(x); }
double Db20(double x) { return 20.0 * std::log10(x); }
double Undb10(double x) { return std::pow(10.0, x / 10.0); }
double Undb20(double x) { return std::pow(10.0, x / 20.0); }
double Sin(double x) { return std::sin(x); }
double Cos(double x) { return std::cos(x); }
double Tan(double x) { return std::tan(x); }
double Asin(double x) { return std::asin(x); }
double Acos(double x) { return std::acos(x); }
double Exp(double x) { return std::exp(x); }
double Log(double x) { return std::log(x); }
double Log10(double x) { return std::log10(x); }
double Sqrt(double x) { return std::sqrt(x); }
double Sinh(double x) { return std::sinh(x); }
double Cosh(double x) { return std::cosh(x); }
double Tanh(double x) { return std::tanh(x); }

}  // namespace

// The built-ins that map one number to a real, by call index; the call goes straight to them.
double (*const mxe::kRealOfNumber[35])(double) = {
    nullptr, nullptr, nullptr, nullptr, nullptr, Sin,     Cos,     Tan,     nullptr, Asin,   Acos,   nullptr,
    nullptr, Exp,     Log,     Log10,   Log2,    Sqrt,    nullptr, nullptr, nullptr, nullptr, Sinh,  Cosh,
    Tanh,    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, Db10,    Db20,    Undb10, Undb20};

namespace {

// Error paths of the verified loop, kept out of line so that the loop itself stays small.
[[gnu::noinline, gnu::cold]] void UnknownName(MxeMachine* m, int pc, const char* name, MxeValue* v)
{
    m->pc = pc;
    RunError(m, FillMessage("Unknown variable: %s", {name}));
    *v = Unset();
}

[[gnu::noinline, gnu::cold]] int ChangedCode(MxeMachine* m, int pc, int start)
{
    m->pc = pc;
    RunError(m, "This module expression appears to be corrupted.");
    m->top = start;
    return 1;
}

[[gnu::noinline]] bool SlowTruth(MxeMachine* m, int pc, const MxeValue& v, const char* op)
{
    m->pc = pc;
    return Truth(m, v, op);
}

// Runs code that passed VerifyCode: the stack is reserved up front and no step needs a check.
// Numbers are handled in place here; every other operand mix takes the general path. A call always
// follows the push of its argument count and is never a jump target, so the two run as one step.
int RunVerified(MxeMachine* m, MxeValue* out)
{
    const int start = m->top;
    if (start + m->maxDepth + 1 >= m->stackCapacity && !GrowStack(m, start + m->maxDepth + 2)) [[unlikely]]
        return RunChecked(m, out);
    const MxeProgram* const prog = m->program;
    const std::uint32_t* const code = prog->code;
    const MxeValue* const* const cells = m->cells;
    MxeValue* const base = m->stack;
    MxeValue* sp = base + start;   // the top cell
    const std::uint32_t* ip = code;

#define ZT_NUMBERS(OPC, INT_CASE, REAL_CASE)                              \
    case OPC: {                                                           \
        MxeValue* l = sp - 1;                                             \
        if (l->type == MXE_INT && sp->type == MXE_INT) {                  \
            const std::int32_t a = l->v.i, b = sp->v.i;                   \
            INT_CASE;                                                     \
        } else if (IsNumber(*l) && IsNumber(*sp)) {                       \
            const double x = AsReal(*l), y = AsReal(*sp);                 \
            REAL_CASE;                                                    \
        } else {                                                          \
            goto general;                                                 \
        }                                                                 \
        --sp;                                                             \
        ip += 1;                                                          \
        continue;                                                         \
    }

    for (;;) {
        const std::uint32_t op = *ip;
        switch (op) {
        case OP_NOP:
            ip += 1;
            continue;
        case OP_PUSH_VAR: {
            const std::uint32_t n = ip[1];
            ++sp;
            if (const MxeValue* cell = cells[n]) [[likely]] {
                sp->type = cell->type;
                std::memcpy(&sp->v, &cell->v, sizeof sp->v);
            } else {
                const char* name = prog->pool + prog->names[n];
                sp->type = MXE_UNSET;
                if (m->lookup == nullptr || m->lookup(name, sp, m->user) != 0) [[unlikely]]
                    UnknownName(m, static_cast<int>(ip - code), name, sp);
            }
            if (static_cast<std::uint32_t>(sp->type) > MXE_LVALUE_GVAR) [[unlikely]]
                *sp = Unset();
            ip += 2;
            continue;
        }
        case OP_PUSH_INT:
            if (ip[2] == OP_CALL) {
                const std::uint32_t index = ip[3];
                const int argc = static_cast<std::int32_t>(ip[1]);
                if (argc == 1 && kRealOfNumber[index] != nullptr && IsNumber(*sp)) {
                    *sp = Real(kRealOfNumber[index](AsReal(*sp)));
                } else {
                    m->pc = static_cast<int>(ip - code) + 2;
                    MxeValue* args = sp - argc + 1;
                    MxeValue result = index == 12   ? Extreme<true>(m, args, argc)
                                      : index == 11 ? Extreme<false>(m, args, argc)
                                                    : CallBuiltin(m, static_cast<int>(index), args, argc);
                    sp = args;
                    *sp = result;
                }
                ip += 4;
                continue;
            }
            PutInt(++sp, Wrap(ip[1]));
            // A constant is mostly the right operand of the next operator: both run as one step.
            if (ip[2] <= OP_LAST && kNumberOp[ip[2]] && NumberOp(ip[2], sp - 1, *sp)) {
                --sp;
                ip += 3;
                continue;
            }
            ip += 2;
            continue;
        case OP_PUSH_STRING:
            ++sp;
            sp->type = MXE_STRING;
            sp->v.s = prog->pool + ip[1];
            ip += 2;
            continue;
        case OP_PUSH_REAL:
            ++sp;
            sp->type = MXE_REAL;
            std::memcpy(&sp->v.r, ip + 2, sizeof(double));
            if (ip[4] <= OP_LAST && kNumberOp[ip[4]] && NumberOp(ip[4], sp - 1, *sp)) {
                --sp;
                ip += 5;
                continue;
            }
            ip += 4;
            continue;
        case OP_PUSH_UNSET:
            *++sp = Unset();
            ip += 1;
            continue;
        case OP_POP:
            --sp;
            ip += 1;
            continue;
        case OP_NEGATE: case OP_NOT:
            m->pc = static_cast<int>(ip - code);
            UnaryOp(m, sp, op);
            ip += 1;
            continue;
        case OP_OR: case OP_AND: {
            const bool truth = sp->type == MXE_INT ? sp->v.i != 0
                                                   : SlowTruth(m, static_cast<int>(ip - code), *sp,
                                                               op == OP_OR ? "||" : "&&");
            if (op == OP_OR && truth) {
                if (sp->type != MXE_INT)
                    *sp = Int(1);
                ip = code + ip[1];
            } else if (op == OP_AND && !truth) {
                *sp = Int(0);
                ip = code + ip[1];
            } else {
                --sp;
                ip += 2;
            }
            continue;
        }
        case OP_JUMP_FALSE: {
            const bool truth = sp->type == MXE_INT ? sp->v.i != 0
                                                   : SlowTruth(m, static_cast<int>(ip - code), *sp,
                                                               "conditional expression");
            --sp;
            ip = truth ? ip + 2 : code + ip[1];
            continue;
        }
        case OP_JUMP:
            ip = code + ip[1];
            continue;
        case OP_INDEX:
            m->pc = static_cast<int>(ip - code);
            IndexOp(m, sp - 1, *sp);
            --sp;
            ip += 1;
            continue;
        case OP_CALL: {   // reached only through a jump the check would have refused; kept for safety
            const std::uint32_t index = ip[1];
            const int argc = sp->v.i;
            m->pc = static_cast<int>(ip - code);
            MxeValue* args = sp - argc;
            MxeValue result = CallBuiltin(m, static_cast<int>(index), args, argc);
            sp = args;
            *sp = result;
            ip += 2;
            continue;
        }
        case OP_RETURN:
            out->type = sp->type;
            std::memcpy(&out->v, &sp->v, sizeof sp->v);
            m->top = start;
            return m->error ? -1 : 0;
        ZT_NUMBERS(OP_ADD, PutInt(l, Wrap(U(a) + U(b))), *l = Real(x + y))
        ZT_NUMBERS(OP_SUB, PutInt(l, Wrap(U(a) - U(b))), *l = Real(x - y))
        ZT_NUMBERS(OP_MUL, PutInt(l, Wrap(U(a) * U(b))), *l = Real(x * y))
        ZT_NUMBERS(OP_DIV, if (b == 0) goto general; PutInt(l, b == -1 ? Wrap(0u - U(a)) : a / b),
                   if (y == 0.0) goto general; *l = Real(x / y))
        ZT_NUMBERS(OP_POW, *l = Real(std::pow(static_cast<double>(a), static_cast<double>(b))),
                   *l = Real(std::pow(x, y)))
        ZT_NUMBERS(OP_LT, PutInt(l, a < b), PutInt(l, x < y))
        ZT_NUMBERS(OP_GT, PutInt(l, a > b), PutInt(l, x > y))
        ZT_NUMBERS(OP_LE, PutInt(l, a <= b), PutInt(l, x <= y))
        ZT_NUMBERS(OP_GE, PutInt(l, a >= b), PutInt(l, x >= y))
        ZT_NUMBERS(OP_EQ, PutInt(l, a == b), PutInt(l, x == y))
        ZT_NUMBERS(OP_NE, PutInt(l, a != b), PutInt(l, x != y))
        case OP_REM:
            goto general;
        default:   // the code changed after it was checked
            return ChangedCode(m, static_cast<int>(ip - code), start);
        }
    general:   // operators on anything but plain numbers, and their error cases
        m->pc = static_cast<int>(ip - code);
        m->top = static_cast<int>(sp - base);
        Binary(m, static_cast<Op>(*ip));
        sp = base + m->top;
        ip += 1;
    }
#undef ZT_NUMBERS
}

// The general machine reads every name from a cell: those with a source get its current value.
void LoadSources(MxeMachine* m)
{
    const int count = m->program->nameCount;
    for (int n = 0; n < count; ++n) {
        const MxeSource& s = m->sources[n];
        MxeValue& c = m->sourceCells[n];
        switch (s.kind) {
        case MXE_SOURCE_INT32: PutInt(&c, *static_cast<const std::int32_t*>(s.address)); break;
        case MXE_SOURCE_DOUBLE: c = Real(*static_cast<const double*>(s.address)); break;
        case MXE_SOURCE_FLOAT: c = Real(*static_cast<const float*>(s.address)); break;
        case MXE_SOURCE_INT_ARRAY:
        case MXE_SOURCE_REAL_ARRAY:
            c.type = s.kind == MXE_SOURCE_INT_ARRAY ? MXE_INT_ARRAY : MXE_REAL_ARRAY;
            c.v.handle = const_cast<void*>(s.address);
            break;
        default: break;
        }
    }
}

}  // namespace

int mxe::RunWithoutNumbers(MxeMachine* m, MxeValue* out) { return RunGeneral(m, out, -1); }

// Every run the numbers-only form does not finish. Out of line, so that the form's runs stay a few
// instructions.
[[gnu::noinline]] int mxe::RunGeneral(MxeMachine* m, MxeValue* out, int numbersRc)
{
    if (numbersRc < 0 && m->maxDepth >= 0 && m->useNumbers && m->numbers == nullptr &&
        m->numbersState == NUMBERS_TO_BUILD) {
        m->numbers = BuildNumbers(m);
        if (m->numbers != nullptr) {
            m->numbersCode = NumbersCode(m->numbers);
            m->numbersRun = NumbersRun(m->numbers);
            return RunNumbers(m, out);   // what it does not finish comes back here
        }
        m->numbersState = NUMBERS_NOT_APPLICABLE;
    }
    if (numbersRc == NUMBERS_GUARD) {   // a cell changed its type: built again on the next run
        DropNumbers(m);
        if (++m->numbersRebuilds > kMaxNumbersRebuilds)
            m->numbersState = NUMBERS_NOT_APPLICABLE;
    }
    m->error = 0;
    m->pc = -1;
    // Strings of the previous run are released here, so re-evaluation does not pile them up.
    if (m->stringCount != 0)
        FreeStrings(m);
    if (m->sources != nullptr)
        LoadSources(m);
    return m->maxDepth >= 0 ? RunVerified(m, out) : RunChecked(m, out);
}

int mxeRun(MxeExpression* expression, const char* varName, MxeValue* out, MxeLookupFunction lookup,
           MxeElementFunction element)
{
    if (expression == nullptr || expression->machine == nullptr || out == nullptr) [[unlikely]]
        return 1;
    MxeMachine* m = expression->machine;
    m->varName = varName;
    m->lookup = lookup;
    m->element = element;
    return RunNumbers(m, out);
}

int mxeSetRunContext(MxeExpression* expression, const char* varName, MxeLookupFunction lookup,
                     MxeElementFunction element)
{
    if (expression == nullptr || expression->machine == nullptr)
        return -1;
    MxeMachine* m = expression->machine;
    m->varName = varName;
    m->lookup = lookup;
    m->element = element;
    return 0;
}

const char* mxeReferencedName(const MxeExpression* expression, int n)
{
    if (expression == nullptr || expression->machine == nullptr)
        return nullptr;
    const MxeProgram* prog = expression->machine->program;
    if (n < 0 || n >= prog->nameCount)
        return nullptr;
    return prog->pool + prog->names[n];
}

void mxeFreeMachine(MxeExpression* expression)
{
    if (expression == nullptr || expression->machine == nullptr)
        return;
    MxeMachine* m = expression->machine;
    FreeStrings(m);
    DropNumbers(m);
    std::free(m->strings);
    if (m->stackApart)
        std::free(m->stack);
    std::free(m);   // with its cells, sources and first stack
    expression->machine = nullptr;
}
