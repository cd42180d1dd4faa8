// Shared between the expression lexer, compiler and machine: opcodes, token numbers, the compile
// state and small helpers.
#pragma once

#include <cstdlib>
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
