// The module expression engine: compiler of the module XML expression language into a small
// word-code program, the stack machine that runs it, the number readers shared with the preset and
// subsystem readers, and the pending output line through which the engine, the evaluator and the
// preset files write to the output window.
#pragma once

#include <cstdint>

enum MxeType {
    MXE_UNSET = 0,
    MXE_REAL = 1,
    MXE_INT = 2,
    MXE_STRING = 3,
    MXE_REAL_ARRAY = 4,
    MXE_INT_ARRAY = 5,
    MXE_STRING_ARRAY = 6,
    MXE_LVALUE_GVAR = 7,
};

enum { MXE_NO_MEMORY = -9994 };

// One value: a type number and a 64-bit payload. Strings point into a program's pool or into the
// strings a machine made; the cell never owns them. Array handles belong to the host.
struct MxeValue {
    std::int32_t type;
    union {
        double r;
        std::int32_t i;
        const char* s;
        void* handle;
    } v;
};

struct MxeLineEntry {
    int line;           // line number (from 1) of the line that starts here
    int codePos;        // code position when the lexer passed the line feed
    int sourceOffset;   // offset of the line's first character in the source text
};

// The compiled form of one expression.
struct MxeProgram {
    std::uint32_t* code;
    int codeCount, codeCapacity;
    MxeLineEntry* lines;
    int lineCount, lineCapacity;
    char* pool;                 // offset 0 holds an empty text
    int poolSize, poolCapacity;
    int* names;                 // pool offsets of the referenced names, in order of first appearance
    int nameCount, nameCapacity;
    int segmentCount;           // always 1
    int localCount;             // always 0
};

struct MxeExpression;

// (name, out value, user) -> 0, or non-zero when the name is unknown.
typedef int (*MxeLookupFunction)(const char* name, MxeValue* out, void* user);
// (array handle, index, out value, user) -> 0, or non-zero past the last element.
typedef int (*MxeElementFunction)(void* handle, int index, MxeValue* out, void* user);

// A host array's elements in one piece: count values of type MXE_INT (int32) or MXE_REAL (double).
struct MxeArrayView {
    std::int32_t type;
    int count;
    const void* data;
};
// (array handle, out view, user) -> 0, or non-zero when the host cannot hand the elements in one piece.
typedef int (*MxeArrayViewFunction)(void* handle, MxeArrayView* out, void* user);

struct MxeNumbers;

// Runs of the general machine after which a bound expression gets its numbers-only form (see
// mxeRun): building the form costs a few runs, and most expressions run only once, when their
// module instance is set up.
enum { MXE_RUNS_BEFORE_NUMBERS = 4 };

// Where the host keeps the value of a referenced name, by the type it always has there: a run reads
// it in place, so the host copies nothing before a run (as a cell would need).
enum MxeSourceKind {
    MXE_SOURCE_NONE = 0,
    MXE_SOURCE_INT32,        // std::int32_t
    MXE_SOURCE_DOUBLE,       // double
    MXE_SOURCE_FLOAT,        // float, read as a real
    MXE_SOURCE_INT_ARRAY,    // the address is the array handle
    MXE_SOURCE_REAL_ARRAY,
};
struct MxeSource {
    std::int32_t kind;
    const void* address;
};

// Run state of one bound expression.
struct MxeMachine {
    MxeProgram* program;
    MxeValue* stack;
    int stackCapacity;
    int top;                    // -1 when empty
    char** strings;             // strings made by the latest run
    int stringCount, stringCapacity;
    void* user;
    MxeExpression* expression;
    const char* varName;
    int error;
    int pc;                     // instruction being run, for the error display
    MxeLookupFunction lookup;
    MxeElementFunction element;
    int maxDepth;               // stack cells a run needs; -1 when the code failed the check at bind
    int stackApart;             // 1 once the stack grew out of the machine's own block (mxerun.cpp)
    const MxeValue** cells;     // per referenced name: the host cell a run reads, or null to ask lookup
    MxeSource* sources;         // per referenced name, or null while no source is bound
    MxeValue* sourceCells;      // what the general machine reads for a name with a source
    MxeArrayViewFunction arrayView;   // min and max read whole arrays through it when set
    // The numbers-only form (mxenumbers.cpp) and when it is built (mxerun.cpp).
    MxeNumbers* numbers;        // null while there is none
    int numbersState;           // whether the form is still to be built for the bindings as they are
    int runsBeforeNumbers;      // general runs still to come before the form is built
    int numbersRebuilds;        // times it was built again after a cell changed its type
    // Runs finished by each form since the machine was bound, so that a test can tell which ran.
    unsigned generalRuns, numbersRuns;
};

// What the caller keeps per expression; the source text stays the caller's.
struct MxeExpression {
    MxeMachine* machine;
    const char* source;
};

// 0, -1 (error reported), -2 (text left after the expression), -9994, or a hash-table code. The
// program is handed out also when the compile failed; free it with mxeFreeProgram.
int mxeCompile(const char* varName, const char* source, MxeProgram** outProgram, int keepLineTable, int trace);
// The code is checked here to size the machine's stack; the general machine checks every step of a
// run as well, so code damaged later is reported as corrupt. The code must not change once the
// numbers-only form was built from it (an assertion checks it in debug builds).
int mxeBind(MxeExpression* expression, MxeProgram* program, void* user);
// Hands the machine a cell holding the current value of referenced name n (numbered as by
// mxeReferencedName): runs then read the cell instead of asking the lookup function for that name.
// The host keeps the cell valid and up to date while it is bound; a null cell hands the name back
// to the lookup function. 0, or -1 for an unbound expression or a name number out of range.
int mxeBindCell(MxeExpression* expression, int n, const MxeValue* cell);
// Hands the machine the place where the host keeps referenced name n (numbered as by
// mxeReferencedName) and the type it has there: runs then read it in place. The host keeps the
// place valid while it is bound. A cell bound later for n takes the source's place, and a source
// takes a cell's. 0, or -1 for an unbound expression, a name number out of range, an unknown kind or
// a null address.
int mxeBindSource(MxeExpression* expression, int n, int kind, const void* address);
// Hands the machine a function that gives a host array's elements in one piece; min and max then
// read the array from there instead of element by element. The view must hold exactly the elements
// the element function hands out (the same values, types and count). Null takes it back. 0, or -1
// for an unbound expression.
int mxeBindArrayView(MxeExpression* expression, MxeArrayViewFunction view);
// The general machine runs every expression. Once one has run MXE_RUNS_BEFORE_NUMBERS times, and
// when every name it reads has a cell holding a number or a source of a number type (or an array
// that min or max reads through the array view), the machine builds its numbers-only form, a
// specialised interpreter for those types, and runs that while the cells keep their types. A run the
// form cannot finish (a cell of another type, an error to report, a result of another type) is run
// again from the start by the general machine: both give the same results.
// 0; -1 when run-time errors were reported (out holds what the expression produced); 1 for corrupt
// code (out untouched). Strings in the result stay valid until the next run of the same expression
// or mxeFreeMachine.
int mxeRun(MxeExpression* expression, const char* varName, MxeValue* out, MxeLookupFunction lookup,
           MxeElementFunction element);
// Sets the variable name runs report errors under and the functions they ask the host with, for
// mxeRunBound (mxeRun sets them too). 0, or -1 for an unbound expression.
int mxeSetRunContext(MxeExpression* expression, const char* varName, MxeLookupFunction lookup,
                     MxeElementFunction element);
// mxeRun with the name and functions set last: a host that runs one expression again and again
// hands them over once.
int mxeRunBound(MxeExpression* expression, MxeValue* out);
// With use 0, every later run takes the general machine; with 1 (as bound), runs take the
// numbers-only form where it applies. 0, or -1 for an unbound expression.
int mxeUseNumbers(MxeExpression* expression, int use);
const char* mxeReferencedName(const MxeExpression* expression, int n);
void mxeFreeMachine(MxeExpression* expression);
void mxeFreeProgram(MxeProgram* program);

int mxeParseInt(const char* text);
int mxeParseHex(const char* text);
double mxeParseReal(const char* text);
char* mxeIntToString(int value, char* buffer);   // buffer of at least 12 characters

// Appends text to the pending output line; with endOfLine the line goes to the output window with
// kind (0 plain, 1 warning, 2 error) and the pending line is emptied. Finished lines are dropped
// while no output window exists.
void mxeMessage(const char* text, int endOfLine, int kind);

// Built-in functions in the order of their call index.
const char* mxeBuiltinName(int index);
int mxeBuiltinCount();
