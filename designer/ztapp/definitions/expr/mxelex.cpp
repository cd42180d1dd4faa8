// Lexer of the module expression language, the number readers and the engine's output line.
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/services/outputwnd.h"
#include "platform/services/strutil.h"
#include "ztapp/definitions/expr/mxeinternal.h"

namespace mxe {

// The position is the call index: it becomes the symbol's value, the operand of OP_CALL and the
// index into kRealOfNumber, so entries cannot be reordered on their own.
const Builtin kBuiltins[35] = {
    {"toInt", 1, 1},    {"toReal", 1, 1},  {"toString", 1, 1}, {"concatenate", 1, -1}, {"yForX", 3, 3},
    {"sin", 1, 1},      {"cos", 1, 1},     {"tan", 1, 1},      {"atan", 1, 2},         {"asin", 1, 1},
    {"acos", 1, 1},     {"min", 1, -1},    {"max", 1, -1},     {"exp", 1, 1},          {"log", 1, 1},
    {"log10", 1, 1},    {"log2", 1, 1},    {"sqrt", 1, 1},     {"abs", 1, 1},          {"floor", 1, 1},
    {"ceil", 1, 1},     {"round", 1, 1},   {"sinh", 1, 1},     {"cosh", 1, 1},         {"tanh", 1, 1},
    {"fractionalPart", 1, 1}, {"random", 0, 1}, {"bitAND", 1, -1}, {"bitOR", 1, -1}, {"bitXOR", 1, -1},
    {"bitNOT", 1, 1},   {"db10", 1, 1},    {"db20", 1, 1},     {"undb10", 1, 1},       {"undb20", 1, 1},
};

std::string FillMessage(const char* tmpl, std::initializer_list<std::string> args)
{
    std::string out;
    auto arg = args.begin();
    for (const char* c = tmpl; *c != '\0'; ++c) {
        if (*c != '%') {
            out += *c;
            continue;
        }
        if (c[1] == '\0')
            break;
        // The character after % is consumed even when nothing is inserted: "50%% of %s" with the
        // argument "x" gives "50 of x". Inserted text is not scanned again, so a % inside it
        // survives.
        ++c;
        if ((*c == 's' || *c == 'd') && arg != args.end())
            out += *arg++;
    }
    return out;
}

namespace {

[[noreturn]] void Fail(const char* tmpl, std::initializer_list<std::string> args, bool showSource = true)
{
    throw ParseError{FillMessage(tmpl, args), -1, showSource};
}

// Expects p->pos just past the line break, so that the recorded offset is where the new line
// starts. With it go the line number and the count of code words emitted so far.
void NewLine(MxeParser* p)
{
    ++p->line;
    if (!p->keepLines)
        return;
    MxeProgram* prog = p->program;
    if (!Reserve(prog->lines, prog->lineCapacity, prog->lineCount + 1, 16))
        throw std::bad_alloc();
    prog->lines[prog->lineCount++] = {p->line, prog->codeCount, static_cast<int>(p->pos - p->source)};
}

bool IsNameStart(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsNameChar(unsigned char c) { return IsNameStart(c) || IsDigit(c) || c == '.' || c == '#'; }

void LexNumber(MxeParser* p)
{
    const char* start = p->pos;
    if (p->pos[0] == '0' && (p->pos[1] == 'x' || p->pos[1] == 'X')) {
        p->pos += 2;
        std::uint32_t v = 0;
        // Unsigned arithmetic keeps the low 32 bits: 0xFFFFFFFF becomes -1.
        for (int d; (d = zt::HexDigitValue(static_cast<unsigned char>(*p->pos))) >= 0; ++p->pos)
            v = v * 16u + static_cast<std::uint32_t>(d);
        p->token = T_INT;
        p->intValue = static_cast<std::int32_t>(v);
        p->lastText.assign(start, p->pos);
        return;
    }
    bool real = false;
    while (IsDigit(static_cast<unsigned char>(*p->pos)))
        ++p->pos;
    if (*p->pos == '.') {
        real = true;
        ++p->pos;
        while (IsDigit(static_cast<unsigned char>(*p->pos)))
            ++p->pos;
    }
    // An exponent counts only when a digit follows, directly or after a sign. In 2e the number
    // ends at 2 and e is read as a name; 1e5 is a real even without a point.
    if ((*p->pos == 'e' || *p->pos == 'E') &&
        (IsDigit(static_cast<unsigned char>(p->pos[1])) ||
         ((p->pos[1] == '+' || p->pos[1] == '-') && IsDigit(static_cast<unsigned char>(p->pos[2]))))) {
        real = true;
        p->pos += 2;
        while (IsDigit(static_cast<unsigned char>(*p->pos)))
            ++p->pos;
    }
    p->lastText.assign(start, p->pos);
    if (real) {
        p->token = T_REAL;
        p->realValue = mxeParseReal(p->lastText.c_str());
    } else {
        p->token = T_INT;
        p->intValue = mxeParseInt(p->lastText.c_str());
    }
}

// Builds the text with its escapes resolved, then interns it, so equal literals share one pool
// offset. A string must close on its own line, even after a backslash. An unknown escape such as
// \d keeps both characters.
void LexString(MxeParser* p)
{
    std::string& text = p->tokenText;
    text.clear();
    ++p->pos;
    for (;;) {
        char c = *p->pos;
        if (c == '\0' || c == '\n')
            Fail("The expected %s is missing.", {"\""});
        if (c == '"') {
            ++p->pos;
            break;
        }
        if (c != '\\') {
            text += c;
            ++p->pos;
            continue;
        }
        char n = p->pos[1];
        switch (n) {
        case 'b': text += '\b'; break;
        case 'f': text += '\f'; break;
        case 'n': text += '\n'; break;
        case 'r': text += '\r'; break;
        case 't': text += '\t'; break;
        case 'v': text += '\v'; break;
        case '\\': case '\'': case '"': text += n; break;
        case '\0': case '\n': Fail("The expected %s is missing.", {"\""});
        default: text += '\\'; text += n; break;
        }
        p->pos += 2;
    }
    p->token = T_STRING;
    p->stringOffset = InternString(p, text.c_str(), text.size());
    p->lastText = text;
}

// Unknown names become global variables at first sight, without a declaration. A misspelt function
// is thus a variable too: sine(x) defines sine and then fails in mxeCompile on the leftover
// parenthesis.
void LexName(MxeParser* p)
{
    const char* start = p->pos;
    while (IsNameChar(static_cast<unsigned char>(*p->pos)))
        ++p->pos;
    p->tokenText.assign(start, p->pos);
    p->lastText = p->tokenText;
    const char* key = p->tokenText.c_str();
    void* found = nullptr;
    if (hashFind(p->symbols, &key, &found) == 0) {
        p->symbol = static_cast<MxeSymbol*>(found);
    } else {
        p->symbol = DefineName(p, key);
        p->newName = p->symbol;
    }
    p->token = p->symbol->token;
}

}  // namespace

// With one pool byte used, a new "ab" goes to offset 1 and the count rises to 4; a second "ab" is
// written at 4, found at 1, and the count stays 4. The text must not point into the pool, which
// may move here.
int InternString(MxeParser* p, const char* text, size_t len)
{
    MxeProgram* prog = p->program;
    // The length limit and Reserve's own limit of 2^30 elements keep this sum within an int.
    if (len > (1u << 28) || !Reserve(prog->pool, prog->poolCapacity, prog->poolSize + static_cast<int>(len) + 1, 32))
        throw std::bad_alloc();
    // The candidate is written past the used pool and looked up by its offset: the table's
    // functions read every entry and key as a pool offset.
    int offset = prog->poolSize;
    std::memcpy(prog->pool + offset, text, len);
    prog->pool[offset + static_cast<int>(len)] = '\0';
    void* found = nullptr;
    if (hashFind(p->interned, &offset, &found) == 0)
        return *static_cast<int*>(found);
    int* entry = static_cast<int*>(std::malloc(sizeof(int)));
    if (entry == nullptr)
        throw std::bad_alloc();
    *entry = offset;
    if (hashInsert(p->interned, entry) != 0) {
        std::free(entry);
        throw std::bad_alloc();
    }
    // The bytes are claimed only now, so an earlier exit leaves them to be overwritten by the next
    // text.
    prog->poolSize += static_cast<int>(len) + 1;
    return offset;
}

// The symbol's value is its slot in prog->names, the operand of OP_PUSH_VAR. Callers look the name
// up first, as it must not be in the table yet. The names array grows before the insert, so symbol
// and slot cannot get out of step.
MxeSymbol* DefineName(MxeParser* p, const char* name)
{
    MxeProgram* prog = p->program;
    int offset = InternString(p, name, std::strlen(name));
    if (!Reserve(prog->names, prog->nameCapacity, prog->nameCount + 1, 8))
        throw std::bad_alloc();
    auto* sym = static_cast<MxeSymbol*>(std::calloc(1, sizeof(MxeSymbol)));
    char* copy = strdup(name);
    if (sym == nullptr || copy == nullptr) {
        std::free(sym);
        std::free(copy);
        throw std::bad_alloc();
    }
    sym->name = copy;
    sym->token = T_GVAR;
    sym->value.i = prog->nameCount;
    if (hashInsert(p->symbols, sym) != 0) {
        std::free(copy);
        std::free(sym);
        throw std::bad_alloc();
    }
    prog->names[prog->nameCount++] = offset;
    if (p->trace)
        CompileMessage(p, std::string("Defining ") + "global variable: " + name, CRWStatusWnd::kPlain);
    return sym;
}

// Skips blanks, comments and joined lines, then reads one token. Across blanks errorPoint stays
// just past the previous token, but a line break or comment moves it on, so that Report shows the
// later line.
void NextToken(MxeParser* p)
{
    p->errorPoint = p->pos;
    p->newName = nullptr;
    for (;;) {
        unsigned char c = static_cast<unsigned char>(*p->pos);
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f') {
            ++p->pos;
        } else if (c == '\n') {
            ++p->pos;
            NewLine(p);
            p->errorPoint = p->pos;
        } else if (c == '/' && p->pos[1] == '/') {
            while (*p->pos != '\0' && *p->pos != '\n')
                ++p->pos;
            p->errorPoint = p->pos;
        } else if (c == '/' && p->pos[1] == '*') {
            // Stepping over both opening characters first keeps their star from also serving as
            // the closing one. Comments do not nest, and an unclosed one runs to the end of the
            // source without an error.
            p->pos += 2;
            while (*p->pos != '\0' && !(p->pos[0] == '*' && p->pos[1] == '/')) {
                ++p->pos;
                if (p->pos[-1] == '\n')
                    NewLine(p);
            }
            if (*p->pos != '\0')
                p->pos += 2;
            p->errorPoint = p->pos;
        } else if (c == '\\') {
            if (p->pos[1] != '\n')
                Fail("Back-slash must preceed newline in string.", {});
            p->pos += 2;
            NewLine(p);
            p->errorPoint = p->pos;
        } else {
            break;
        }
    }
    unsigned char c = static_cast<unsigned char>(*p->pos);
    if (c == '\0') {
        p->token = T_END;
        return;
    }
    // Control characters, and bytes outside 7-bit ASCII outside strings and comments.
    if (c < 0x20 || c >= 0x7f)
        Fail("This doesn't look like module XML expression language code.", {}, false);
    if (IsNameStart(c))
        return LexName(p);
    if (IsDigit(c) || c == '.')
        return LexNumber(p);
    if (c == '"')
        return LexString(p);
    char n = p->pos[1];
    struct Pair { char a, b; int token; } pairs[] = {
        {'<', '=', T_LE}, {'>', '=', T_GE}, {'=', '=', T_EQ}, {'!', '=', T_NE}, {'|', '|', T_OR}, {'&', '&', T_AND}};
    // Tried before single characters, so that <= is not split into < and =.
    for (const Pair& pr : pairs) {
        if (c == pr.a && n == pr.b) {
            p->pos += 2;
            p->token = pr.token;
            return;
        }
    }
    // A single character is its own token number, below 256. Unknown ones such as $ pass here and
    // are rejected by the parser.
    ++p->pos;
    p->token = c == '?' ? int(T_QUESTION) : c == ':' ? int(T_COLON) : int(c);
}

}  // namespace mxe

using namespace mxe;

// Reads up to the first character that is no digit; no digits give 0. Unsigned arithmetic makes
// large values wrap: 4294967295 becomes -1.
int mxeParseInt(const char* text)
{
    const char* c = text;
    bool negative = false;
    if (*c == '+' || *c == '-')
        negative = *c++ == '-';
    std::uint32_t v = 0;
    for (; *c >= '0' && *c <= '9'; ++c)
        v = v * 10u + static_cast<std::uint32_t>(*c - '0');
    return static_cast<std::int32_t>(negative ? 0u - v : v);
}

// The 0 and the x are each optional, so 0x1F, x1F and 1F all give 31.
int mxeParseHex(const char* text)
{
    const char* c = text;
    if (*c == '0')
        ++c;
    if (*c == 'x')
        ++c;
    std::uint32_t v = 0;
    for (int d; (d = zt::HexDigitValue(static_cast<unsigned char>(*c))) >= 0; ++c)
        v = v * 16u + static_cast<std::uint32_t>(d);
    return static_cast<std::int32_t>(v);
}

namespace {

// The value of a delimited number that from_chars found beyond the double's range: infinity when its
// decimal magnitude is positive, else 0 (it rounded away to nothing).
double OutOfRangeReal(const char* begin, const char* end)
{
    long magnitude = 0;   // decimal exponent of the first significant digit, plus one
    bool seenSignificant = false, afterPoint = false;
    const char* c = begin;
    // Digits before the point raise the magnitude from the first nonzero one on; zeros after the
    // point lower it until then. 1e400 gives 1 + 400, hence infinity; 0.001e-400 gives -2 - 400,
    // hence 0.
    for (; c != end && *c != 'e' && *c != 'E'; ++c) {
        if (*c == '.') {
            afterPoint = true;
        } else if (!seenSignificant && *c != '0') {
            seenSignificant = true;
            if (!afterPoint)
                ++magnitude;
        } else if (seenSignificant && !afterPoint) {
            ++magnitude;
        } else if (!seenSignificant && afterPoint) {
            --magnitude;
        }
    }
    if (c != end) {
        ++c;
        bool negative = false;
        if (*c == '+' || *c == '-')
            negative = *c++ == '-';
        long exponent = 0;
        // The exponent stops growing once it reaches 100000000, so a very long one cannot overflow
        // a long.
        for (; c != end; ++c)
            if (exponent < 100000000L)
                exponent = exponent * 10 + (*c - '0');
        magnitude += negative ? -exponent : exponent;
    }
    return magnitude > 0 ? HUGE_VAL : 0.0;
}

}  // namespace

double mxeParseReal(const char* text)
{
    // Delimit the number as the reader's rules do, then convert that text correctly rounded: a value
    // built digit by digit (and by one multiplication per exponent unit) is off in its last bits, so
    // "1.001e3" would read as 1000.9999999999998.
    const char* c = text;
    // The sign is kept apart because from_chars accepts no plus; negating at the end also gives
    // -0.0 for "-0".
    bool negative = false;
    if (*c == '+' || *c == '-')
        negative = *c++ == '-';
    const char* begin = c;
    // One digit on either side of the point is enough: .5 and 5. are numbers, while a lone point
    // gives 0.
    bool digits = false;
    for (; IsDigit(static_cast<unsigned char>(*c)); ++c)
        digits = true;
    if (*c == '.')
        for (++c; IsDigit(static_cast<unsigned char>(*c)); ++c)
            digits = true;
    const char* end = c;
    if (digits && (*c == 'e' || *c == 'E')) {
        const char* e = c + 1;
        if (*e == '+' || *e == '-')
            ++e;
        if (IsDigit(static_cast<unsigned char>(*e))) {
            while (IsDigit(static_cast<unsigned char>(*e)))
                ++e;
            end = e;
        }
    }
    double value = 0.0;
    if (digits) {
        const std::from_chars_result r = std::from_chars(begin, end, value);
        // from_chars leaves value untouched in this case, so without the correction 1e400 would
        // read as 0.
        if (r.ec == std::errc::result_out_of_range)
            value = OutOfRangeReal(begin, end);
    }
    return negative ? -value : value;
}

// Collects the digits backwards, then copies them in order. The buffer needs 12 bytes for
// -2147483648 and its terminator. Returns the address of the terminator, so a caller can append
// there.
char* mxeIntToString(int value, char* buffer)
{
    char digits[12];
    int n = 0;
    // Negating as unsigned also works for -2147483648, whose positive value does not fit an int.
    std::uint32_t v = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    do {
        digits[n++] = static_cast<char>('0' + v % 10u);
        v /= 10u;
    } while (v != 0);
    char* out = buffer;
    if (value < 0)
        *out++ = '-';
    while (n > 0)
        *out++ = digits[--n];
    *out = '\0';
    return out;
}

namespace {
std::string g_pendingLine;
}

// Pieces gather until a call with endOfLine set, and that call's kind applies to the whole line.
// Without an output window the line is dropped, not kept for later.
void mxeMessage(const char* text, int endOfLine, int kind)
{
    if (text != nullptr)
        g_pendingLine += text;
    if (!endOfLine)
        return;
    if (g_pOutputWnd != nullptr)
        g_pOutputWnd->AddMessage(g_pendingLine, kind);
    g_pendingLine.clear();
}

const char* mxeBuiltinName(int index)
{
    return index >= 0 && index < 35 ? kBuiltins[index].name : nullptr;
}

// Has to match the size of kBuiltins and the loop in mxeCompile that registers the names.
int mxeBuiltinCount()
{
    return 35;
}
