// Reader of preset files: a hand-written lexer and a statement parser that reports each error with its
// line and the place in the text, skips to the next ";" or "}" and carries on.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <new>
#include <optional>
#include <string>

#include "ztapp/definitions/expr/mxe.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/presets/presetmgr.h"

namespace {

enum PresetToken {
    kTokEnd = 0,
    kTokIdent = 256,
    kTokReal = 257,
    kTokInt = 258,
    kTokCompile = 259,
    kTokRate = 260,
    kTokActive = 261,
    kTokInactive = 262,
    kTokMuted = 263,
    kTokBypassed = 264,
    kTokDefault = 265,
};

const char* const kTokenNames[] = {"undef",    "float",   "int",   "COMPILE",  "ASSUMED_SAMPLING_RATE",
                                   "ACTIVE",   "INACTIVE", "MUTED", "BYPASSED", "DEFAULT"};

const char* const kPresetMessages[] = {
    "",
    "The expected %s is missing.",
    "Back-slash must preceed newline in string.",
    "Illegal statement (missing semicolon?).",
    "%s may not begin a statement.",
    "No more memory.",
    "Unexpected end of preset file.",
    "Too many errors.  Aborting. ",
    "Illegal type for %s.",
    "This doesn't look like a preset file.",
};

constexpr size_t kMessageContext = 2048;

// Thrown once an error has been reported and the tokens up to the next ";" or "}" skipped.
struct PresetResync {};
// Thrown when the parse gives up.
struct PresetAbort {};

struct PresetParser {
    const char* text = nullptr;
    size_t size = 0;
    size_t pos = 0;
    int token = kTokEnd;
    int intValue = 0;
    double realValue = 0;
    // An integer token beyond 32 bits: only a real variable can hold it, as this value.
    bool wide = false;
    std::string tokenText;   // a number's text with its sign
    int errorCount = 0;
    int errorLimit = 10;
    size_t scanStart = 0;
    int line = 1;
    bool recovering = false;
    bool error = false;
    bool resumed = false;
    bool begun = false;
    CPresetMgr* preset = nullptr;
    std::string fileName;   // named in refusals of a value
};

std::string TokenName(int token)
{
    if (token >= kTokIdent && token <= kTokDefault) return kTokenNames[token - kTokIdent];
    return std::string(1, static_cast<char>(token));
}

int Peek(const PresetParser* p, size_t ahead = 0)
{
    size_t at = p->pos + ahead;
    return at < p->size ? static_cast<unsigned char>(p->text[at]) : -1;
}

int Get(PresetParser* p)
{
    int c = Peek(p);
    if (c >= 0) ++p->pos;
    return c;
}

bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsHex(int c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsIdentStart(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsIdentChar(int c) { return IsIdentStart(c) || IsDigit(c) || c == '.' || c == '#'; }

void BeginMessages(PresetParser* p)
{
    if (p->begun) return;
    p->begun = true;
    mxeMessage("---------- Begin tuning file parser messages --------------", 1, 0);
}

// The message line, then the line of text up to the read position and, below it, what follows.
void FormatPresetMessage(PresetParser* p, int message, const std::string& arg)
{
    BeginMessages(p);
    std::string text = kPresetMessages[message];
    if (auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, arg);
    if (message == 9) {
        mxeMessage(text.c_str(), 1, 1);
        return;
    }
    mxeMessage(("Error parsing file at line " + std::to_string(p->line) + ": " + text).c_str(), 1, 1);

    size_t end = std::min(p->pos, p->size);
    size_t start = end;
    while (start > 0 && end - start < kMessageContext && p->text[start - 1] != '\n') --start;
    std::string before;
    for (size_t i = start; i < end; ++i)
        if (p->text[i] != '\r') before += p->text[i];
    if (!before.empty()) mxeMessage(before.c_str(), 1, 1);
    std::string after(before.size(), ' ');
    for (size_t i = end; i < p->size && i < end + 10 && p->text[i] != '\n' && p->text[i] != '\r'; ++i)
        after += p->text[i];
    mxeMessage(after.c_str(), 1, 1);
}

int ScanPresetToken(PresetParser* p);

// Whether decimal digits (with their sign) name a value of at most 32 bits.
bool DecimalFits(const std::string& digits, bool negative)
{
    unsigned long long v = 0;
    for (char c : digits) {
        v = v * 10 + static_cast<unsigned>(c - '0');
        if (v > 2147483648ULL) return false;
    }
    return negative || v <= 2147483647ULL;
}

// The magnitude of hexadecimal digits, rounded once to the nearest double (infinity beyond the range).
double HexValue(const std::string& hex)
{
    double v = 0;
    if (hex.empty()) return v;
    const auto r = std::from_chars(hex.data(), hex.data() + hex.size(), v, std::chars_format::hex);
    return r.ec == std::errc::result_out_of_range ? HUGE_VAL : v;
}

// A positive hexadecimal number of at most 8 digits is the int of those 32 bits (0xFFFFFFFF is -1); a
// negative one is its magnitude negated, as a decimal number is, so it fits down to -0x80000000.
bool HexFits(const std::string& hex, bool negative)
{
    size_t i = hex.find_first_not_of('0');
    if (i == std::string::npos) return true;
    if (hex.size() - i > 8) return false;
    return !negative || HexValue(hex) <= 2147483648.0;
}

// Reports a counted error and skips to the next statement; during that skip nothing is reported.
void PresetSyntaxError(PresetParser* p, int message, const std::string& arg = std::string())
{
    if (p->recovering) return;
    p->error = true;
    FormatPresetMessage(p, message, arg);
    if (++p->errorCount >= p->errorLimit) mxeMessage(kPresetMessages[7], 1, 2);
    if (p->errorCount >= p->errorLimit || message == 5) throw PresetAbort{};
    p->recovering = true;
    while (p->token != ';' && p->token != '}' && p->token != kTokEnd) ScanPresetToken(p);
    if (p->token != kTokEnd) ScanPresetToken(p);
    p->recovering = false;
    p->resumed = true;
    throw PresetResync{};
}

// A number no variable can take refuses its whole statement, which is skipped to its ";" (or the end
// of its list): the rest of the file loads. Said with the file, the line and the number as written.
[[noreturn]] void RefuseValue(PresetParser* p, const std::string& why)
{
    BeginMessages(p);
    p->error = true;
    mxeMessage(("Error in preset file " + p->fileName + " at line " + std::to_string(p->line) + ": the value " +
                p->tokenText + " " + why + ". Skipping assignment.")
                   .c_str(),
               1, 2);
    p->recovering = true;
    while (p->token != ';' && p->token != '}' && p->token != kTokEnd) ScanPresetToken(p);
    if (p->token == '}') ScanPresetToken(p);
    if (p->token == ';') ScanPresetToken(p);
    p->recovering = false;
    throw PresetResync{};
}

// The number at a value's place: a real, or an integer (one beyond 32 bits only as a real holds it).
double TokenNumber(const PresetParser* p) { return p->token == kTokInt && !p->wide ? p->intValue : p->realValue; }

// Refuses a number that is not finite (a real beyond a double's range, or an integer of that many digits).
void RequireFinite(PresetParser* p)
{
    if ((p->token == kTokReal || p->token == kTokInt) && !std::isfinite(TokenNumber(p)))
        RefuseValue(p, "is not a finite number");
}

void ScanDigits(PresetParser* p, std::string& out)
{
    while (IsDigit(Peek(p))) out += static_cast<char>(Get(p));
}

// An exponent only when digits follow the "e" (with an optional sign); otherwise the "e" is not taken.
bool ScanExponent(PresetParser* p, std::string& out)
{
    int e = Peek(p);
    if (e != 'e' && e != 'E') return false;
    int s = Peek(p, 1);
    size_t digitAt = (s == '+' || s == '-') ? 2 : 1;
    if (!IsDigit(Peek(p, digitAt))) return false;
    out += static_cast<char>(Get(p));
    if (digitAt == 2) out += static_cast<char>(Get(p));
    ScanDigits(p, out);
    return true;
}

int ScanPresetToken(PresetParser* p)
{
    for (;;) {
        p->scanStart = p->pos;
        p->wide = false;
        int c = Get(p);
        while (c == ' ' || c == '\t') c = Get(p);
        if (c < 0) return p->token = kTokEnd;

        // A sign belongs to a number written directly after it; otherwise "-" is a token of its own.
        bool negative = false;
        if (c == '-' && (IsDigit(Peek(p)) || (Peek(p) == '.' && IsDigit(Peek(p, 1))))) {
            negative = true;
            c = Get(p);
        }

        const std::string sign = negative ? "-" : "";
        if (c == '.' && IsDigit(Peek(p))) {
            std::string text = ".";
            ScanDigits(p, text);
            ScanExponent(p, text);
            p->tokenText = sign + text;
            p->realValue = mxeParseReal(text.c_str());
            if (negative) p->realValue = -p->realValue;
            return p->token = kTokReal;
        }
        if (IsDigit(c)) {
            std::string text(1, static_cast<char>(c));
            if (Peek(p) == 'x' || Peek(p) == 'X') {
                Get(p);
                std::string hex;
                while (IsHex(Peek(p))) hex += static_cast<char>(Get(p));
                p->tokenText = sign + text + "x" + hex;
                int v = mxeParseHex(hex.c_str());
                p->intValue = negative ? static_cast<int>(0u - static_cast<unsigned>(v)) : v;
                p->wide = !HexFits(hex, negative);
                if (p->wide) p->realValue = negative ? -HexValue(hex) : HexValue(hex);
                return p->token = kTokInt;
            }
            ScanDigits(p, text);
            bool real = false;
            if (Peek(p) == '.') {
                real = true;
                text += static_cast<char>(Get(p));
                ScanDigits(p, text);
            }
            if (ScanExponent(p, text)) real = true;
            p->tokenText = sign + text;
            p->wide = !real && !DecimalFits(text, negative);
            if (real || p->wide) {
                p->realValue = mxeParseReal(text.c_str());
                if (negative) p->realValue = -p->realValue;
            }
            if (real)
                return p->token = kTokReal;
            int v = mxeParseInt(text.c_str());
            p->intValue = negative ? static_cast<int>(0u - static_cast<unsigned>(v)) : v;
            return p->token = kTokInt;
        }
        if (IsIdentStart(c)) {
            p->tokenText.assign(1, static_cast<char>(c));
            while (IsIdentChar(Peek(p))) p->tokenText += static_cast<char>(Get(p));
            for (int t = kTokCompile; t <= kTokDefault; ++t)
                if (p->tokenText == kTokenNames[t - kTokIdent]) return p->token = t;
            return p->token = kTokIdent;
        }
        if (c == '\n') {
            ++p->line;
            continue;
        }
        if (c == '\r' || c == '\f') continue;
        if (c == '\\') {
            // Files are written with CR LF, so a joined line may end either way.
            if (Peek(p) == '\n') {
                Get(p);
                continue;
            }
            if (Peek(p) == '\r' && Peek(p, 1) == '\n') {
                p->pos += 2;
                continue;
            }
            p->token = '\\';
            PresetSyntaxError(p, 2);
            continue;   // only reached while recovering: the backslash is passed over
        }
        if (c < 0x20 || c == 0x7f) {
            p->error = true;
            if (!p->recovering) FormatPresetMessage(p, 9, std::string());
            throw PresetAbort{};
        }
        return p->token = c;
    }
}

void NextToken(PresetParser* p) { ScanPresetToken(p); }

bool AcceptPresetToken(PresetParser* p, int token)
{
    if (p->token != token) return false;
    NextToken(p);
    return true;
}

// Appends the element at the token to a list being read: an integer beyond 32 bits turns the list
// into reals (only a real array can hold it) without changing the kind the first element declared.
void AppendElement(PresetParser* p, CPresetValue* value)
{
    RequireFinite(p);
    if (p->token == kTokInt && !p->wide && value->m_type != CPresetValue::kFloatArray) {
        value->mAppendInt(p->intValue);
        return;
    }
    if (value->m_type == CPresetValue::kIntArray) {
        const std::vector<double> reals(value->m_ints.begin(), value->m_ints.end());
        value->mSetFloatArray(reals.data(), static_cast<int>(reals.size()), 0, 0);
    }
    value->mAppendFloat(TokenNumber(p));
}

// A brace list at the current "{" into value: the first element fixes the kind.
void ParsePresetList(PresetParser* p, CPresetValue* value)
{
    NextToken(p);
    if (p->token == '}') {
        value->mClear();
        NextToken(p);
        return;
    }
    bool isInt;
    if (p->token == kTokInt) {
        isInt = true;
    } else if (p->token == kTokReal) {
        isInt = false;
    } else if (p->token == kTokEnd) {
        PresetSyntaxError(p, 6);
        return;
    } else {
        PresetSyntaxError(p, 1, "value");
        return;
    }
    value->mClear();
    AppendElement(p, value);
    const char* kind = isInt ? "int array" : "float array";
    NextToken(p);
    for (;;) {
        if (p->token == '}') break;
        // Anything but "," or "}" after an element means the list was never closed.
        if (p->token != ',') PresetSyntaxError(p, 6);
        NextToken(p);
        if (p->token == '}') break;   // trailing comma
        if (p->token == kTokInt || (p->token == kTokReal && !isInt))
            AppendElement(p, value);
        else if (p->token == kTokEnd)
            PresetSyntaxError(p, 6);
        else
            PresetSyntaxError(p, 8, kind);
        NextToken(p);
    }
    NextToken(p);
}

void ParsePresetAssignment(PresetParser* p)
{
    const std::string ident = p->tokenText;
    size_t dot = ident.find('.');
    if (dot == std::string::npos || dot + 1 == ident.size()) PresetSyntaxError(p, 1, ".");
    int line = p->line;
    CPresetModule* entry = p->preset->_mFindOrAddModule(ident.substr(0, dot), nullptr, line);
    const std::string rest = ident.substr(dot + 1);
    const bool isStatus = rest == "status";
    std::optional<CPresetValue> value;
    if (!isStatus) value.emplace(rest, line);

    NextToken(p);
    if (!AcceptPresetToken(p, '=')) PresetSyntaxError(p, 1, "=");
    switch (p->token) {
    case '{':
        if (isStatus) PresetSyntaxError(p, 8, "status");
        ParsePresetList(p, &*value);
        break;
    case kTokReal:
    case kTokInt:
        if (isStatus) PresetSyntaxError(p, 8, "status");
        RequireFinite(p);
        if (p->token == kTokInt && !p->wide)
            value->mSetInt(p->intValue, 0, 0);
        else
            value->mSetFloat(TokenNumber(p), 0, 0);
        NextToken(p);
        break;
    case kTokActive:
    case kTokInactive:
    case kTokMuted:
    case kTokBypassed: {
        if (!isStatus) PresetSyntaxError(p, 8, "status");
        static const int kStatus[] = {kPresetActive, kPresetInactive, kPresetMuted, kPresetBypassed};
        entry->mSetStatus(kStatus[p->token - kTokActive]);
        NextToken(p);
        break;
    }
    default:
        PresetSyntaxError(p, 1, "value");
    }
    if (p->token != ';') PresetSyntaxError(p, 3);
    if (value) entry->mAddValue(std::move(*value));
    NextToken(p);
}

// COMPILE, DEFAULT or ASSUMED_SAMPLING_RATE "=" number ";".
void ParsePresetSetting(PresetParser* p)
{
    const int keyword = p->token;
    NextToken(p);
    if (!AcceptPresetToken(p, '=')) PresetSyntaxError(p, 1, "=");
    if (p->token != kTokInt && p->token != kTokReal) PresetSyntaxError(p, 8, TokenName(keyword));
    RequireFinite(p);
    const double v = TokenNumber(p);
    // The rate is a whole number of the int range: a larger one is refused, not saturated.
    if (keyword == kTokRate && !(std::trunc(v) >= -2147483648.0 && std::trunc(v) <= 2147483647.0))
        RefuseValue(p, "does not fit ASSUMED_SAMPLING_RATE");
    NextToken(p);
    if (p->token != ';') PresetSyntaxError(p, 3);
    if (keyword == kTokCompile)
        p->preset->mSetCompile(v != 0);
    else if (keyword == kTokDefault)
        p->preset->mSetDefault(v != 0);
    else
        p->preset->mSetAssumedSamplingRate(TruncateToInt(v));
    NextToken(p);
}

void ParsePresetStatement(PresetParser* p)
{
    switch (p->token) {
    case kTokIdent:
        ParsePresetAssignment(p);
        break;
    case kTokCompile:
    case kTokRate:
    case kTokDefault:
        ParsePresetSetting(p);
        break;
    default:
        PresetSyntaxError(p, 4, TokenName(p->token));
    }
}

}  // namespace

// Parses text into preset: -2 aborted, -1 errors, 0 clean.
int ParsePresetText(CPresetMgr* preset, const std::string& text, const std::string& fileName)
{
    PresetParser p;
    p.fileName = fileName;
    p.text = text.data();
    p.size = text.size();
    p.preset = preset;
    bool aborted = false;
    bool first = true;
    for (;;) {
        try {
            if (first) {
                first = false;
                NextToken(&p);
            }
            if (p.token == kTokEnd) break;
            ParsePresetStatement(&p);
        } catch (PresetResync&) {
        } catch (PresetAbort&) {
            aborted = true;
            break;
        } catch (std::bad_alloc&) {
            p.recovering = false;
            try {
                PresetSyntaxError(&p, 5);
            } catch (...) {
            }
            aborted = true;
            break;
        }
    }
    if (p.error)
        mxeMessage("---------- End of tuning file parser messages ----------------", 1, 0);
    if (aborted) return -2;
    return p.resumed || p.error ? -1 : 0;
}
