// The general stack machine that runs compiled module expressions, its built-in functions, and the
// choice of each run between it and the expression's numbers-only form (mxenumbers.cpp).
#include <cassert>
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

// This bound does two jobs. RunSteps reports the code as corrupted after this many steps, which
// ends a backward jump that would loop, and CheckCode refuses longer code. Checked code only jumps
// forward, so it cannot reach the step limit.
constexpr int kMaxSteps = 1000000;

MxeValue g_scratch;             // handed out by illegal stack operations
// One generator state serves all machines: a seed given in one expression also sets the sequence
// that the others draw from next. Without a seed the sequence starts from 1 in each process.
std::uint32_t g_randomState = 1;

const char* TypeName(int type)
{
    static const char* const names[] = {"unset", "real", "int", "string", "realArray", "intArray", "stringArray",
                                        "lValue_gVar"};
    // The table is indexed by the type number itself, so its order must follow the MXE_ type
    // constants. Numbers outside 0 to 7 are named like unset.
    return type >= 0 && type <= 7 ? names[type] : "unset";
}

MxeValue Unset() { MxeValue v{}; v.type = MXE_UNSET; return v; }
MxeValue Int(std::int32_t i) { return IntValue(i); }
MxeValue Real(double r) { return RealValue(r); }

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
    // At most one sign is taken and blanks are not skipped, so both " 7" and "--7" give 0.
    if (*c == '+' || *c == '-')
        negative = *c++ == '-';
    std::int64_t v = 0;
    // Digits past the limit are still consumed but no longer added, so v cannot overflow 64 bits.
    // "99999999999" stops growing at 9999999999 and ends as INT_MAX, while "-2147483648" still
    // gives exactly INT_MIN.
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
    // The unsigned arithmetic wraps by definition. Bits 16 to 30 of the new state are the result,
    // 0 to 32767: from state 1 the new state is 1103527590 and the result 16838.
    g_randomState = g_randomState * 1103515245u + 12345u;
    return static_cast<int>((g_randomState >> 16) & 0x7FFF);
}

// Reports the variable, the message and, where it can be found, the source line. It does not stop
// the run: the flag set here stays until the next general run, and OP_RETURN turns it into a
// result of -1.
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
    // The last entry at or before pc wins, which needs entries in ascending code order. With
    // entries at 10 and 25, a pc of 18 takes the offset of the first.
    for (int i = 0; i < prog->lineCount && prog->lines[i].codePos <= m->pc; ++i)
        offset = prog->lines[i].sourceOffset;
    // The offset comes from the program and the text from the expression, so the text is first
    // checked to be that long. strnlen stops at the terminator and does not read past a shorter
    // text.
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
        // The first stack is not an allocation of its own and cannot be resized or freed. The
        // fields are emptied so that Reserve starts from nothing, then the old cells are copied.
        // If that fails the old stack is put back and stays usable.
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
        // Tells mxeFreeMachine that the stack now needs its own free, and later growth that
        // Reserve may work on it directly.
        m->stackApart = 1;
    } else if (!Reserve(m->stack, m->stackCapacity, need, 64)) {
        return false;
    }
    // All zero bytes make an unset value. Only the cells from the old capacity on are cleared,
    // since those below hold live values.
    std::memset(static_cast<void*>(m->stack + old), 0, static_cast<size_t>(m->stackCapacity - old) * sizeof(MxeValue));
    return true;
}

// top is the index of the last value, -1 when empty. If growth fails nothing is pushed and the run
// goes on with the error flagged. Callers pass locals or temporaries: growth may move the stack
// before v is read, so v must not refer to a stack cell.
bool Push(MxeMachine* m, const MxeValue& v)
{
    if (m->top + 1 < m->stackCapacity) {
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

// The pointer is good only until the next Push, which may move the stack. On an empty stack the
// error is reported and g_scratch is returned, reset to unset, so callers can read and write the
// result without a check of their own.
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

// Returns a copy, so the value stays usable after its cell is written again. On an empty stack it
// gives unset and top stays at -1.
MxeValue PopValue(MxeMachine* m)
{
    MxeValue v = *Top(m);
    Pop(m);
    return v;
}

// Strings are true when not empty, so "0" is true, and a null string counts as empty. A NaN is
// true because it differs from 0.0. Arrays and unset are reported under the operator's name and
// count as false.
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
    // Room in the list is reserved before the string is entered, so no string can be made that
    // FreeStrings does not know. std::free accepts the null of a failed malloc.
    if (s == nullptr || !Reserve(m->strings, m->stringCapacity, m->stringCount + 1, 8)) {
        std::free(s);
        RunError(m, "No more memory.");
        return nullptr;
    }
    std::memcpy(s, text.c_str(), text.size() + 1);
    m->strings[m->stringCount++] = s;
    return s;
}

// The machine owns the text. A string returned from a run therefore lasts only until the next run
// of the general machine or mxeFreeMachine, and a caller that needs it longer must copy it.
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

// Only the strings are released. The list itself keeps its capacity for the next run and is freed
// in mxeFreeMachine.
void FreeStrings(MxeMachine* m)
{
    for (int i = 0; i < m->stringCount; ++i)
        std::free(m->strings[i]);
    m->stringCount = 0;
}


// Pops the right operand, which was pushed last, and writes the result over the left one, so the
// stack shrinks by one. The left cell is set to unset first, so a type error leaves unset as the
// result.
void Binary(MxeMachine* m, Op op)
{
    // Indexed by opcode, so the positions must follow the Op numbering. The empty entries stand
    // for opcodes that have no name to report here.
    static const char* const names[] = {"", "", "", "", "", "", "", "", "", "<=", ">=", "==", "!=", "", "",
                                        "<", ">", "+", "-", "*", "%", "/", "^"};
    MxeValue right = PopValue(m);
    MxeValue* left = Top(m);
    const char* name = names[op];
    MxeValue l = *left;
    *left = Unset();

    // Strings take part only in == and !=, with a null string equal to an empty one. For "a" !=
    // "a", same is true and op == OP_EQ is false, so the result is 0.
    if (l.type == MXE_STRING && right.type == MXE_STRING && (op == OP_EQ || op == OP_NE)) {
        bool same = std::strcmp(l.v.s ? l.v.s : "", right.v.s ? right.v.s : "") == 0;
        *left = Int((op == OP_EQ) == same);
        return;
    }
    if (!IsNumber(l) || !IsNumber(right)) {
        PairError(m, name, l.type, right.type);
        return;
    }
    const bool ints = l.type == MXE_INT && right.type == MXE_INT;
    // a and b are meaningful only for operands of type int. Each use below is behind a test of the
    // type, while x and y hold for both number types.
    const std::int32_t a = l.v.i, b = right.v.i;
    const double x = AsReal(l), y = AsReal(right);
    switch (op) {
    case OP_DIV:
        // Division by zero flags an error yet still leaves a value: 5 / 0 gives INT_MAX, -5 / 0
        // gives -INT_MAX, and reals give the largest finite double with the sign chosen by x < 0.
        if (ints ? b == 0 : y == 0.0) {
            RunError(m, "Divide by 0.");
            *left = ints ? Int(a >= 0 ? INT_MAX : -INT_MAX) : Real(x < 0 ? -DBL_MAX : DBL_MAX);
            return;
        }
        break;
    case OP_REM: {
        // The remainder is an int operation even for reals, which are first brought into the int
        // range. A divisor of 0 or below is reported and gives 0.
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
    // The power is real even for two ints: 2 ^ 3 gives 8.0.
    case OP_POW: *left = Real(std::pow(x, y)); return;
    default: break;
    }
    switch (op) {
// Makes one case per entry of the operator table. The int form is used only when both operands are
// ints. A mixed pair such as 1 + 2.5 goes through the real form.
#define MXE_OPERATOR_CASE(opcode, divides, intResult, realResult) \
    case OP_##opcode: *left = ints ? NumberValue(intResult) : NumberValue(realResult); return;
        MXE_NUMBER_OPERATORS(MXE_OPERATOR_CASE)
#undef MXE_OPERATOR_CASE
    default: return;
    }
}

// Runs over numbers and arrays alike with one accumulator, so an array's elements compete with the
// plain arguments. An argument or element of another type ends the call with unset.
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
            // The view lets the accumulator take the whole array at once. If there is none, or the
            // accumulator does not accept it, the elements are asked for one by one, and without
            // an element function the array adds nothing.
            if (ReadArrayView(m, a.v.handle, &view) && acc.TakeView(view))
                continue;
            if (m->element == nullptr)
                continue;
            // The length is not known here: the host ends the array by answering non-zero. e is
            // unset before each call, so an answer of 0 without a value is reported as an illegal
            // type.
            for (int i = 0; i < INT_MAX; ++i) {
                MxeValue e;
                e.type = MXE_UNSET;
                if (m->element(a.v.handle, i, &e, m->user) != 0)
                    break;
                if (e.type == MXE_INT) {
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
    // Nothing was seen, for example when the only arguments were empty arrays: the result is the
    // int 0.
    if (!acc.seen)
        return Int(0);
    return acc.isReal ? Real(acc.rb) : Int(acc.ib);
}

// index is the position in kBuiltins and in kRealOfNumber, so the three must stay in step. a
// points at argc arguments in order. RunSteps has checked argc against the function's limits,
// which is why a[0] is read without a test. Cases that break go on to the shared path for one
// number below.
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
            // %g keeps six significant digits, so 1234567.0 becomes "1.23457e+06". Reading the
            // text back need not give the same number.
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
        // With two arguments this is atan2(y, x), which respects the quadrant. With one it leaves
        // the switch and uses Atan from the table.
        if (argc == 2) {
            if (!IsNumber(a[0])) { ArgError(m, "y", fname, a[0].type); return Unset(); }
            if (!IsNumber(a[1])) { ArgError(m, "x", fname, a[1].type); return Unset(); }
            return Real(std::atan2(AsReal(a[0]), AsReal(a[1])));
        }
        break;
    case 11: return Extreme<false>(m, a, argc);
    case 12: return Extreme<true>(m, a, argc);
    case 18:   // abs keeps the type
        // The subtraction is unsigned because negating INT_MIN as a signed int would overflow. A
        // real argument goes on to Fabs.
        if (a[0].type == MXE_INT) return Int(a[0].v.i < 0 ? Wrap(0u - U(a[0].v.i)) : a[0].v.i);
        break;
    case 26:   // random
        if (argc == 1) {
            if (!IsNumber(a[0])) { ArgError(m, "seed", fname, a[0].type); return Unset(); }
            // The seed replaces the state before the draw, so the same seed gives the same number
            // and the same numbers after it.
            g_randomState = U(a[0].type == MXE_INT ? a[0].v.i : SatInt(a[0].v.r));
        }
        // Both ends are possible: a draw of 0 gives 0.0 and one of 32767 gives 1.0. The first draw
        // from state 1 is 16838 / 32767, about 0.514.
        return Real(Rand15() / 32767.0);
    case 27: case 28: case 29: {   // bitAND, bitOR, bitXOR
        // The start value must leave the first argument unchanged: all ones for AND, 0 for OR and
        // XOR. bitAND(12, 10) goes from all ones to 12 and then to 8.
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
    const double x = AsReal(a[0]);
    switch (index) {
    case 19: return Int(SatInt(std::floor(x)));
    case 20: return Int(SatInt(std::ceil(x)));
    case 21: return Int(SatInt(x + 0.5));
    // A function without an entry in the table gives unset instead of a call through null.
    default: return kRealOfNumber[index] != nullptr ? Real(kRealOfNumber[index](x)) : Unset();
    }
}

// Works in place on the top cell. A type error leaves the operand as it was and only flags the
// run, while "!" of a number or string gives the int 1 or 0.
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

// Replaces the array on the stack by its element. A type error leaves unset, whereas a refused
// index leaves the real 0.0. In both cases the run goes on with its error flagged.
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
void LookupInto(MxeMachine* m, std::uint32_t n, MxeValue* v)
{
    const char* name = m->program->pool + m->program->names[n];
    v->type = MXE_UNSET;
    // A bound cell comes first and the host is asked only for names without one. The cell is read
    // each time the name is used, so a change of its value shows without binding again.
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

// The general machine's interpreter loop (switch dispatch over the word code): every step is
// checked, so that damaged code is reported as corrupt instead of run.
int RunSteps(MxeMachine* m, MxeValue* out)
{
    const MxeProgram* prog = m->program;
    // Values up to here were on the stack before this run. Each way out sets top back to start, so
    // neither a finished nor a broken run leaves values behind.
    const int start = m->top;
    const std::uint32_t* code = prog->code;
    const int count = prog->codeCount;

    // Returns 1 and leaves out unwritten, unlike the -1 of OP_RETURN, which means that the run got
    // to its end with errors and did write a value.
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
        // The order matters: kWords may be indexed only once op is known to be in range. The
        // length test also keeps the operand words read below inside the code.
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
            // The cell above top is made ready first and top is raised only after the lookup, so
            // the value is written straight into its place on the stack.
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
            // The number takes two words starting at pc + 2. It is copied bytewise because a word
            // address need not be aligned for a double.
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
            // When the left operand decides, it stays as the result and the right side is jumped
            // over. Otherwise it is popped and the code that follows supplies the value. An int
            // that is true keeps its value, so 5 || x gives 5, while "a" || x gives 1.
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
            // The argument count lies on top of the arguments as an int. It is taken off before
            // the arguments are counted.
            if (arg >= 35 || m->top < 0 || m->stack[m->top].type != MXE_INT)
                return corrupt();
            int argc = m->stack[m->top].v.i;
            --m->top;
            const Builtin& b = kBuiltins[arg];
            if (argc < 0 || argc < b.minArgs || (b.maxArgs >= 0 && argc > b.maxArgs))
                return corrupt();
            // Only values pushed by this run count as arguments, hence the subtraction of start.
            if (argc > m->top - start) {
                mxeMessage("Passed argument count exceeds stack contents.", 1, CRWStatusWnd::kError);
                m->error = 1;
                break;
            }
            // The arguments are the top argc cells: with top at 4 and argc 2 they are cells 3 and
            // 4. The function reads them in place, so it must not push. Its result is held apart
            // until they are removed.
            MxeValue result = CallBuiltin(m, static_cast<int>(arg), m->stack + m->top - argc + 1, argc);
            m->top -= argc;
            Push(m, result);
            break;
        }
        case OP_RETURN:
            *out = *Top(m);
            m->top = start;
            // out is already written, so a caller that gets -1 still has the value computed after
            // the errors.
            return m->error ? -1 : 0;
        default:   // comparisons and arithmetic
            Binary(m, static_cast<Op>(op));
            break;
        }
        pc = next;
    }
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

// A run of the general machine: the strings of the previous run are released (so that runs again
// and again do not pile them up), names read in place are loaded into their cells, and the code runs.
int RunGeneral(MxeMachine* m, MxeValue* out)
{
    m->error = 0;
    m->pc = -1;
    // This also ends the life of a string that the previous run returned through out.
    if (m->stringCount != 0)
        FreeStrings(m);
    if (m->sources != nullptr)
        LoadSources(m);
    return RunSteps(m, out);
}

// The factor is 1 / ln 2: for 8 it is 2.0794 * 1.4427, about 3.
double Log2(double x) { return std::log(x) * 1.442695040889634; }
// For 100, Db10 gives 20 and Db20 gives 40. Undb10 and Undb20 turn these back into 100.
double Db10(double x) { return 10.0 * std::log10(x); }
double Db20(double x) { return 20.0 * std::log10(x); }
double Undb10(double x) { return std::pow(10.0, x / 10.0); }
double Undb20(double x) { return std::pow(10.0, x / 20.0); }
// The std functions are overloaded. These wrappers give the table one function of the plain double
// signature for each.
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
double Atan(double x) { return std::atan(x); }
double Fabs(double x) { return std::fabs(x); }
// trunc cuts towards zero, so the fraction keeps the sign: -2.75 gives -0.75.
double FractionalPart(double x) { return x - std::trunc(x); }

}  // namespace

// The position is the function's number, as in kBuiltins. A null entry means that CallBuiltin
// computes the function itself. Entries 8 and 18 serve only atan of one argument and abs of a real
// there.
double (*const mxe::kRealOfNumber[35])(double) = {
    nullptr, nullptr, nullptr, nullptr, nullptr, Sin,     Cos,     Tan,     Atan,           Asin,    Acos,   nullptr,
    nullptr, Exp,     Log,     Log10,   Log2,    Sqrt,    Fabs,    nullptr, nullptr,        nullptr, Sinh,   Cosh,
    Tanh,    FractionalPart,   nullptr, nullptr, nullptr, nullptr, nullptr, Db10,           Db20,    Undb10, Undb20};

// Checks code once: see mxeinternal.h.
int mxe::CheckCode(const MxeProgram* prog)
{
    const int count = prog->codeCount;
    if (count <= 0 || count > kMaxSteps)
        return -1;
    const std::uint32_t* code = prog->code;
    // One walk in address order is enough, since jumps only lead forward. depth holds the number
    // of values on the stack before each word, -1 while no way to it is known, and the result is
    // the greatest depth, or -1 for refused code.
    std::vector<int> depth(static_cast<size_t>(count) + 1, -1), targets;
    std::vector<char> start(static_cast<size_t>(count), 0), target(static_cast<size_t>(count), 0);
    depth[0] = 0;
    int deepest = 0;
    auto reach = [&](std::uint32_t at, int d) {
        // The first way to a word sets its depth and each later one must agree, so both branches
        // of a conditional have to leave the same number of values where they meet.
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
        // Neither the instruction before nor an earlier jump leads here, so the depth is unknown
        // and the code is refused.
        if (d < 0)
            return -1;
        start[pc] = 1;
        std::uint32_t arg = kWords[op] > 1 ? code[pc + 1] : 0;
        auto jump = [&](int dt) {
            // The range is tested before reach uses arg as an index. Demanding a target beyond pc
            // rules out loops.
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
        // At the jump target the left operand is still on the stack, so the depth there is d.
        // Falling through it is popped, and the right operand must bring the depth back to d.
        case OP_OR: case OP_AND: if (d < 1 || !jump(d)) return -1; nd = d - 1; break;
        case OP_JUMP_FALSE: if (d < 1 || !jump(d - 1)) return -1; nd = d - 1; break;
        // A depth of -1 says that control does not go on to the next word, which then needs a jump
        // leading to it.
        case OP_JUMP: if (!jump(d)) return -1; nd = -1; break;
        case OP_CALL: {
            // The count must be a constant pushed by the instruction just before, which is two
            // words long, and no jump may land between the two. Only then is code[pc - 1] surely
            // the argc of the run.
            if (arg >= 35 || target[pc] || prev != pc - 2 || code[prev] != OP_PUSH_INT)
                return -1;
            int argc = static_cast<std::int32_t>(code[pc - 1]);
            const Builtin& b = kBuiltins[arg];
            // d includes the count, hence argc + 1. The call removes the count and the arguments
            // and pushes one result: with d 3 and argc 2, one value is left.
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
        // An instruction that goes on must have a next one, so accepted code cannot run off its
        // end.
        if (nd >= 0 && (pc >= count || !reach(static_cast<std::uint32_t>(pc), nd)))
            return -1;
    }
    // Whether a target is the start of an instruction is known only after the walk has passed it.
    // This refuses jumps into operand words.
    for (int t : targets)
        if (!start[t])
            return -1;
    return deepest;
}

namespace {

// MxeMachine::numbersState: whether the numbers-only form is still to be built for the bindings as
// they are, does not apply to them, or was turned off (mxeUseNumbers).
enum { NUMBERS_TO_BUILD = 0, NUMBERS_NOT_APPLICABLE = 1, NUMBERS_OFF = 2 };
// Times the form is built again after a cell changed its type, before the general machine keeps the
// expression until it is bound anew.
constexpr int kMaxNumbersRebuilds = 4;

void DropNumbers(MxeMachine* m)
{
    FreeNumbers(m->numbers);
    m->numbers = nullptr;
}

// A binding changed: the form is built anew for it, once the expression has run often enough again.
void RestartNumbers(MxeMachine* m)
{
    DropNumbers(m);
    // A form that was turned off stays off when bindings change. Only mxeUseNumbers brings it
    // back.
    if (m->numbersState != NUMBERS_OFF)
        m->numbersState = NUMBERS_TO_BUILD;
    m->numbersRebuilds = 0;
    m->runsBeforeNumbers = MXE_RUNS_BEFORE_NUMBERS;
}

// Where a machine's parts lie in its block: the machine, a cell pointer, a source and a source cell
// per referenced name, then the first stack of depth values.
struct MachineLayout {
    size_t cells, sources, sourceCells, stack, bytes;
};

// Each part starts at a multiple of the strictest alignment: if that is 16, offset 100 moves up to
// 112. depth affects only the total size, so mxeBindSource can pass 0 and still find the offsets
// that mxeBind used. A program without names is laid out as if it had one.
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
    const int maxDepth = CheckCode(program);
    // Code that CheckCode refuses is still bound. It gets 64 cells to begin with, and RunSteps
    // checks each step. With a greatest depth of 3 the stack has 5 cells.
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
    // The program is referred to, not copied or owned: it must outlive the machine, and
    // mxeFreeMachine leaves it alone.
    m->program = program;
    m->top = -1;
    m->user = user;
    m->expression = expression;
    m->pc = -1;
    m->runsBeforeNumbers = MXE_RUNS_BEFORE_NUMBERS;
    expression->machine = m;
    return 0;
}

int mxeBindCell(MxeExpression* expression, int n, const MxeValue* cell)
{
    if (expression == nullptr || expression->machine == nullptr || n < 0 ||
        n >= expression->machine->program->nameCount)
        return -1;
    MxeMachine* m = expression->machine;
    // Only the pointer is kept, so the cell must stay valid while it is bound. A null cell hands
    // the name back to the host lookup.
    m->cells[n] = cell;
    // Takes away an earlier source of this name, so that LoadSources no longer reads from its
    // address.
    if (m->sources != nullptr)
        m->sources[n] = MxeSource{MXE_SOURCE_NONE, nullptr};
    RestartNumbers(m);
    return 0;
}

int mxeBindSource(MxeExpression* expression, int n, int kind, const void* address)
{
    if (expression == nullptr || expression->machine == nullptr || n < 0 ||
        n >= expression->machine->program->nameCount || kind <= MXE_SOURCE_NONE || kind > MXE_SOURCE_REAL_ARRAY ||
        address == nullptr)
        return -1;
    MxeMachine* m = expression->machine;
    // sources stays null until the first source is bound, which spares RunGeneral the loading for
    // expressions that have none.
    if (m->sources == nullptr) {   // its room lies in the machine's block, zeroed
        const MachineLayout at = LayOut(m->program, 0);
        m->sources = reinterpret_cast<MxeSource*>(reinterpret_cast<char*>(m) + at.sources);
        m->sourceCells = reinterpret_cast<MxeValue*>(reinterpret_cast<char*>(m) + at.sourceCells);
    }
    m->sources[n] = MxeSource{kind, address};
    // The general machine then reads the name like any bound cell. The cell gets its value from
    // LoadSources at the start of a general run, not here.
    m->cells[n] = &m->sourceCells[n];
    RestartNumbers(m);
    return 0;
}

int mxeBindArrayView(MxeExpression* expression, MxeArrayViewFunction view)
{
    if (expression == nullptr || expression->machine == nullptr)
        return -1;
    MxeMachine* m = expression->machine;
    m->arrayView = view;
    RestartNumbers(m);
    return 0;
}

int mxeRun(MxeExpression* expression, const char* varName, MxeValue* out, MxeLookupFunction lookup,
           MxeElementFunction element)
{
    if (mxeSetRunContext(expression, varName, lookup, element) != 0)
        return 1;
    return mxeRunBound(expression, out);
}

// The pointers are kept for all later runs, so varName must stay valid until it is set again. The
// numbers-only form is not dropped, since no binding changes.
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

// Every run: the numbers-only form where there is one and it finishes the run, else the general
// machine, which runs the expression from its start.
int mxeRunBound(MxeExpression* expression, MxeValue* out)
{
    if (expression == nullptr || expression->machine == nullptr || out == nullptr)
        return 1;
    MxeMachine* m = expression->machine;
    // The form is built only after the countdown of general runs has reached 0, so expressions
    // that run rarely do not pay for it. A failed build is remembered and not tried at each run.
    if (m->numbers == nullptr && m->runsBeforeNumbers == 0 && m->numbersState == NUMBERS_TO_BUILD) {
        m->numbers = BuildNumbers(m);
        if (m->numbers == nullptr)
            m->numbersState = NUMBERS_NOT_APPLICABLE;
    }
    if (m->numbers != nullptr) {
        // Any result other than NUMBERS_DONE falls through to the general machine below. Unless it
        // was NUMBERS_GUARD, the form is kept and tried again at the next run.
        const int rc = RunNumbers(m, m->numbers, out);
        if (rc == NUMBERS_DONE) {
            ++m->numbersRuns;
            return 0;
        }
        if (rc == NUMBERS_GUARD) {   // a cell changed its type: built anew for the type it has then
            DropNumbers(m);
            m->runsBeforeNumbers = MXE_RUNS_BEFORE_NUMBERS;
            // With a limit of 4, the fifth change of type gives the form up until a binding
            // changes.
            if (++m->numbersRebuilds > kMaxNumbersRebuilds)
                m->numbersState = NUMBERS_NOT_APPLICABLE;
        }
    }
    if (m->runsBeforeNumbers > 0)
        --m->runsBeforeNumbers;
    ++m->generalRuns;
    return RunGeneral(m, out);
}

int mxeUseNumbers(MxeExpression* expression, int use)
{
    if (expression == nullptr || expression->machine == nullptr)
        return -1;
    MxeMachine* m = expression->machine;
    // Turning it on acts only on a form that was turned off, so it does not revive one found not
    // applicable. The countdown of runs is left as it stands.
    if (!use) {
        DropNumbers(m);
        m->numbersState = NUMBERS_OFF;
    } else if (m->numbersState == NUMBERS_OFF) {
        m->numbersState = NUMBERS_TO_BUILD;
        m->numbersRebuilds = 0;
    }
    return 0;
}

const char* mxeReferencedName(const MxeExpression* expression, int n)
{
    if (expression == nullptr || expression->machine == nullptr)
        return nullptr;
    const MxeProgram* prog = expression->machine->program;
    if (n < 0 || n >= prog->nameCount)
        return nullptr;
    // n is the same index that mxeBindCell and mxeBindSource take. The text lies in the program's
    // pool and lasts as long as the program does.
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
    // A first stack goes with the block below. Only a grown one is an allocation of its own, and
    // freeing the other would pass free an address inside the block.
    if (m->stackApart)
        std::free(m->stack);
    std::free(m);   // with its cells, sources and first stack
    // With the pointer cleared, a second call does nothing and the other functions here report
    // that there is no machine.
    expression->machine = nullptr;
}
