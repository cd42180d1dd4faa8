// Compiler of the module expression language: recursive descent, one function per precedence
// level, emitting word code as it parses.
#include <cmath>
#include <cstring>
#include <new>

#include "platform/services/outputwnd.h"
#include "ztapp/definitions/expr/mxeinternal.h"

namespace mxe {

namespace {

// Deeper nesting than any real module expression; beyond it the compiler's own stack would be at risk.
constexpr int kMaxNesting = 256;

// Running out of memory leaves as std::bad_alloc, which mxeCompile turns into a ParseError, so the
// parsing functions need no failure returns.
void Emit(MxeParser* p, std::uint32_t word)
{
    MxeProgram* prog = p->program;
    if (!Reserve(prog->code, prog->codeCapacity, prog->codeCount + 1, 16))
        throw std::bad_alloc();
    prog->code[prog->codeCount++] = word;
}

void Emit2(MxeParser* p, Op op, std::uint32_t operand)
{
    Emit(p, op);
    Emit(p, operand);
}

// The instruction takes four words: the opcode, a filler word and the two halves of the double.
// With 3 words already emitted, a no-op fills index 3, the opcode lands at 4 and the value at 6
// and 7.
void EmitReal(MxeParser* p, double value)
{
    // The double must start at an even word index so that it lies on an 8-byte boundary.
    if (p->program->codeCount % 2 != 0)
        Emit(p, OP_NOP);
    std::uint32_t words[2];
    std::memcpy(words, &value, sizeof value);
    Emit(p, OP_PUSH_REAL);
    Emit(p, 0);
    Emit(p, words[0]);
    Emit(p, words[1]);
}

// Returns the operand's index, not a pointer, because later Emit calls can move the code array.
// The 0 stays until Patch fills in the target.
int EmitJump(MxeParser* p, Op op)
{
    Emit(p, op);
    Emit(p, 0);
    return p->program->codeCount - 1;
}

void Patch(MxeParser* p, int at)
{
    p->program->code[at] = static_cast<std::uint32_t>(p->program->codeCount);
}

[[noreturn]] void Fail(const char* tmpl, std::initializer_list<std::string> args)
{
    throw ParseError{FillMessage(tmpl, args), -1, true};
}

std::string ShownToken(const MxeParser* p)
{
    if (p->token == T_END)
        return "";
    if (p->token < 256)
        return std::string(1, static_cast<char>(p->token));
    if (p->token == T_QUESTION)
        return "?";
    if (p->token == T_COLON)
        return ":";
    return p->lastText;
}

void Conditional(MxeParser* p);

void Indexes(MxeParser* p)
{
    while (p->token == '[') {
        NextToken(p);
        Conditional(p);
        if (p->token != ']')
            Fail("The expected %s is missing.", {"]"});
        Emit(p, OP_INDEX);
        NextToken(p);
    }
}

void Call(MxeParser* p)
{
    // Read before the arguments are parsed, since a name among them overwrites p->symbol.
    int index = p->symbol->value.i;
    const Builtin& b = kBuiltins[index];
    NextToken(p);
    if (p->token != '(')
        Fail("The expected %s is missing.", {"("});
    NextToken(p);
    int argc = 0;
    while (p->token != ')') {
        Conditional(p);
        ++argc;
        if (b.maxArgs >= 0 && argc > b.maxArgs)
            Fail("Built-in function %s requires at most %d arguments.", {b.name, std::to_string(b.maxArgs)});
        if (p->token == ',')
            NextToken(p);
        else if (p->token != ')')
            Fail("The expected %s is missing.", {")"});
    }
    if (argc < b.minArgs)
        Fail("Built-in function %s requires at least %d arguments.", {b.name, std::to_string(b.minArgs)});
    // CheckCode demands that the argument count is pushed directly before the call, so nothing may
    // be emitted between these two.
    Emit2(p, OP_PUSH_INT, static_cast<std::uint32_t>(argc));
    Emit2(p, OP_CALL, static_cast<std::uint32_t>(index));
    NextToken(p);
}

void Primary(MxeParser* p)
{
    switch (p->token) {
    case '(':
        NextToken(p);
        Conditional(p);
        if (p->token != ')')
            Fail("The expected %s is missing.", {")"});
        NextToken(p);
        return;
    case T_INT:
        Emit2(p, OP_PUSH_INT, static_cast<std::uint32_t>(p->intValue));
        NextToken(p);
        return;
    case T_REAL:
        EmitReal(p, p->realValue);
        NextToken(p);
        return;
    case T_STRING:
        Emit2(p, OP_PUSH_STRING, static_cast<std::uint32_t>(p->stringOffset));
        NextToken(p);
        return;
    case T_SYM_REAL:
        EmitReal(p, p->symbol->value.r);
        NextToken(p);
        return;
    case T_GVAR: {
        MxeSymbol* sym = p->symbol;
        // Read before NextToken, which clears newName.
        bool first = p->newName == sym;
        Emit2(p, OP_PUSH_VAR, static_cast<std::uint32_t>(sym->value.i));
        NextToken(p);
        if (first && p->token == '[') {
            // An indexed name brings its size along as an input.
            std::string size = std::string(sym->name) + ".size";
            // For x[i] with all names new, the names table gets x, x.size and i, in that order.
            // The lookup is needed because the source may already have used x.size: the lexer
            // takes the dot as part of a name.
            const char* key = size.c_str();
            void* found = nullptr;
            if (hashFind(p->symbols, &key, &found) != 0)
                DefineName(p, key);
        }
        Indexes(p);
        return;
    }
    case T_BUILTIN:
        Call(p);
        return;
    default:
        Fail("Illegal expression (current token is a %s).", {ShownToken(p)});
    }
}

// Takes one sign at most and binds tighter than ^, so -2^2 is compiled as (-2)^2, and --a is
// rejected by Primary.
void Unary(MxeParser* p)
{
    if (p->token == '-' || p->token == '!') {
        Op op = p->token == '-' ? OP_NEGATE : OP_NOT;
        NextToken(p);
        Primary(p);
        Emit(p, op);
        return;
    }
    Primary(p);
}

// Groups from the left: 2^3^2 is compiled as (2^3)^2.
void Power(MxeParser* p)
{
    Unary(p);
    while (p->token == '^') {
        NextToken(p);
        Unary(p);
        Emit(p, OP_POW);
    }
}

void Product(MxeParser* p)
{
    Power(p);
    for (;;) {
        Op op = p->token == '*' ? OP_MUL : p->token == '/' ? OP_DIV : p->token == '%' ? OP_REM : OP_NOP;
        if (op == OP_NOP)
            return;
        NextToken(p);
        Power(p);
        Emit(p, op);
    }
}

void Sum(MxeParser* p)
{
    Product(p);
    while (p->token == '+' || p->token == '-') {
        Op op = p->token == '+' ? OP_ADD : OP_SUB;
        NextToken(p);
        Product(p);
        Emit(p, op);
    }
}

Op RelationOp(int token)
{
    switch (token) {
    case '<': return OP_LT;
    case '>': return OP_GT;
    case T_LE: return OP_LE;
    case T_GE: return OP_GE;
    case T_EQ: return OP_EQ;
    case T_NE: return OP_NE;
    default: return OP_NOP;
    }
}

void Relation(MxeParser* p)
{
    Sum(p);
    for (Op op; (op = RelationOp(p->token)) != OP_NOP;) {
        NextToken(p);
        Sum(p);
        Emit(p, op);
    }
}

// The two operators have the same precedence and group from the left: a || b && c is (a || b) &&
// c. Each opcode carries the index just past its right operand's code, patched once that operand
// has been emitted.
void Logic(MxeParser* p)
{
    Relation(p);
    while (p->token == T_OR || p->token == T_AND) {
        int target = EmitJump(p, p->token == T_OR ? OP_OR : OP_AND);
        NextToken(p);
        Relation(p);
        Patch(p, target);
    }
}

// Parentheses, indexes, arguments and both branches of a conditional come back through here, so
// counting depth in this one place bounds the recursion. An exception skips the decrement, which
// does not matter because no parsing follows one in mxeCompile.
void Conditional(MxeParser* p)
{
    if (++p->depth > kMaxNesting)
        throw std::bad_alloc();
    Logic(p);
    if (p->token == T_QUESTION) {
        // For a ? b : c with three plain variables, starting at index 0, JUMP_FALSE sits at 2, b
        // at 4, JUMP at 6 and c at 8. toElse is 3 and receives 8; toEnd is 7 and receives 10.
        int toElse = EmitJump(p, OP_JUMP_FALSE);
        NextToken(p);
        Conditional(p);
        if (p->token != T_COLON)
            Fail("Missing colon in conditional expression.", {});
        int toEnd = EmitJump(p, OP_JUMP);
        Patch(p, toElse);
        NextToken(p);
        Conditional(p);
        Patch(p, toEnd);
    }
    --p->depth;
}

// Shows the source line up to the error point, then a second line that goes on from the same
// column with up to 10 characters. For "1 + ]" these are "1 +" and three spaces followed by " ]".
void Report(MxeParser* p, const std::string& message, bool showSource)
{
    CompileMessage(p, std::string("Expression error for variable ") + (p->varName ? p->varName : "") + ": " + message,
                   CRWStatusWnd::kError);
    if (showSource) {
        const char* ep = p->errorPoint;
        std::string before;
        if (ep != p->source && *ep != '\n') {
            const char* b = ep;
            while (b > p->source && b[-1] != '\n' && ep - b < 2048)
                --b;
            before.assign(b, ep);
            CompileMessage(p, before, CRWStatusWnd::kError);
        }
        std::string marker(before.size(), ' ');
        for (const char* c = ep; *c != '\0' && *c != '\n' && c - ep < 10; ++c)
            marker += *c;
        CompileMessage(p, marker, CRWStatusWnd::kError);
    }
    p->reported = true;
}

// Keys and entries are both pointers to a pool offset. The pool is reached through p->program on
// each call, since growing it may move it.
int InternHash(const void* keyOrEntry, int mask, void* user)
{
    const auto* p = static_cast<const MxeParser*>(user);
    const char* text = p->program->pool + *static_cast<const int*>(keyOrEntry);
    return hashString(&text, mask, nullptr);
}

int InternEqual(const void* key, const void* entry, void* user)
{
    const auto* p = static_cast<const MxeParser*>(user);
    const char* pool = p->program->pool;
    return std::strcmp(pool + *static_cast<const int*>(key), pool + *static_cast<const int*>(entry)) == 0;
}

// Reserved names point at string literals, so only the names that DefineName copied are freed.
void FreeSymbol(void* entry, void*)
{
    auto* sym = static_cast<MxeSymbol*>(entry);
    if (!(sym->flags & SYM_STATIC_NAME))
        std::free(sym->name);
    std::free(sym);
}

void FreeInterned(void* entry, void*) { std::free(entry); }

// The name is stored, not copied, so it must outlive the table. Once inserted, the symbol belongs
// to the table and FreeSymbol releases it; after a failed insert it is freed here.
int EnterReserved(HashTable* symbols, const char* name, int token, int index, double real)
{
    auto* sym = static_cast<MxeSymbol*>(std::calloc(1, sizeof(MxeSymbol)));
    if (sym == nullptr)
        return HASH_NO_MEMORY;
    sym->name = const_cast<char*>(name);
    sym->flags = SYM_STATIC_NAME;
    sym->token = static_cast<unsigned short>(token);
    if (token == T_SYM_REAL)
        sym->value.r = real;
    else
        sym->value.i = index;
    int rc = hashInsert(symbols, sym);
    if (rc != 0)
        std::free(sym);
    return rc;
}

}  // namespace

void CompileMessage(MxeParser* p, const std::string& line, int kind)
{
    if (p->skipping)
        return;
    // The header comes out once per compilation, before the first message; wroteMessage also tells
    // mxeCompile to print the closing line.
    if (!p->wroteMessage) {
        p->wroteMessage = true;
        mxeMessage("---------- Begin module XML expression language parser messages --------------", 1,
                   CRWStatusWnd::kPlain);
    }
    mxeMessage(line.c_str(), 1, kind);
}

}  // namespace mxe

using namespace mxe;

// Returns 0 or a nonzero code; the source must be exactly one expression. *outProgram is set
// before parsing, so after a failed parse the caller still holds a partial program to release with
// mxeFreeProgram.
int mxeCompile(const char* varName, const char* source, MxeProgram** outProgram, int keepLineTable, int trace)
{
    if (outProgram == nullptr)
        return HASH_NULL_ARG;
    *outProgram = nullptr;
    auto* prog = static_cast<MxeProgram*>(std::calloc(1, sizeof(MxeProgram)));
    if (prog == nullptr)
        return MXE_NO_MEMORY;
    prog->segmentCount = 1;
    if (!Reserve(prog->pool, prog->poolCapacity, 1, 32)) {
        std::free(prog);
        return MXE_NO_MEMORY;
    }
    prog->pool[0] = '\0';
    prog->poolSize = 1;
    *outProgram = prog;

    auto* p = new (std::nothrow) MxeParser{};
    if (p == nullptr)
        return MXE_NO_MEMORY;
    p->program = prog;
    p->source = source != nullptr ? source : "";
    p->pos = p->errorPoint = p->source;
    p->line = 1;
    p->varName = varName;
    p->keepLines = keepLineTable;
    p->trace = trace;

    // Reserved words go in before parsing, so that the lexer finds them and does not define them
    // as variables.
    int rc = hashCreate(45, hashString, hashStringEqual, &p->symbols, nullptr);
    if (rc == 0)
        rc = hashCreate(16, InternHash, InternEqual, &p->interned, p);
    if (rc == 0)
        rc = EnterReserved(p->symbols, "undef", T_UNDEF, 0, 0.0);
    for (int i = 0; rc == 0 && i < 35; ++i)
        rc = EnterReserved(p->symbols, kBuiltins[i].name, T_BUILTIN, i, 0.0);
    if (rc == 0)
        rc = EnterReserved(p->symbols, "pi", T_SYM_REAL, 0, std::atan2(0.0, -1.0));

    if (rc == 0) {
        try {
            // The inner handler turns bad_alloc, including the one thrown for too deep nesting,
            // into a ParseError, so that one path below does the reporting.
            try {
                NextToken(p);
                Conditional(p);
                if (p->token != T_END)
                    throw ParseError{"Unexpected end of module XML expression language code.", -2, true};
                Emit(p, OP_RETURN);
            } catch (const std::bad_alloc&) {
                throw ParseError{"No more memory.", -1, true};
            }
        } catch (const ParseError& e) {
            Report(p, e.message, e.showSource);
            rc = e.code;
            // Set after Report so that the error itself still gets out, while messages from the
            // scan below are held back. Names met by that scan still enter the program.
            p->skipping = true;
            try {
                while (p->token != ';' && p->token != '}' && p->token != T_END)
                    NextToken(p);
            } catch (...) {
            }
        }
    }

    // The program keeps names and strings as pool offsets, so nothing in it points into the tables
    // or the parser freed here.
    hashDestroy(p->symbols, FreeSymbol);
    hashDestroy(p->interned, FreeInterned);
    if (p->wroteMessage)
        mxeMessage("---------- End of module XML expression language parser errors ----------------", 1,
                   CRWStatusWnd::kPlain);
    delete p;
    return rc;
}

void mxeFreeProgram(MxeProgram* program)
{
    if (program == nullptr)
        return;
    std::free(program->code);
    std::free(program->lines);
    std::free(program->pool);
    std::free(program->names);
    std::free(program);
}
