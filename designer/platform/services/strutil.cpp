#include "platform/services/strutil.h"

#include <string.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <type_traits>
#include <vector>

namespace zt {

namespace {

// A growing character buffer the formatter writes into; kept per thread between calls.
class FormatBuffer {
public:
    FormatBuffer() : m_data(m_small), m_cap(sizeof m_small) {}
    // Writes into storage of the caller's first (nothing is kept there when the text outgrows it).
    FormatBuffer(char* storage, size_t capacity) : m_data(storage), m_cap(capacity), m_borrowed(true) {}
    FormatBuffer(const FormatBuffer&) = delete;
    FormatBuffer& operator=(const FormatBuffer&) = delete;
    ~FormatBuffer()
    {
        if (Owned())
            std::free(m_data);
    }
    void Clear() { m_size = 0; }
    const char* Data() const { return m_data; }
    size_t Size() const { return m_size; }
    void Resize(size_t n) { m_size = n; }
    // Room for n more characters at the end; null when memory ran out.
    char* Reserve(size_t n)
    {
        if (m_cap - m_size < n) {
            size_t cap = m_cap;
            while (cap - m_size < n)
                cap *= 2;
            char* grown = static_cast<char*>(Owned() ? std::realloc(m_data, cap) : std::malloc(cap));
            if (grown == nullptr)
                return nullptr;
            if (!Owned())
                std::memcpy(grown, m_data, m_size);
            m_data = grown;
            m_borrowed = false;
            m_cap = cap;
        }
        return m_data + m_size;
    }
    void Put(const char* text, size_t n)
    {
        if (char* at = Reserve(n)) {
            std::memcpy(at, text, n);
            m_size += n;
        }
    }
    // Copies a terminated text: a short one (a name, mostly) straight into the room at hand, without
    // measuring it first; the rest of a longer one as a measured piece.
    void PutText(const char* text)
    {
        char* const at = m_data + m_size;
        const size_t room = std::min<size_t>(m_cap - m_size, 16);   // held here: stores could alias fields
        size_t i = 0;
        for (; i < room && text[i] != '\0'; ++i)
            at[i] = text[i];
        m_size += i;
        if (text[i] != '\0')
            Put(text + i, std::strlen(text + i));
    }
    void Put(char c)
    {
        if (char* at = Reserve(1)) {
            *at = c;
            ++m_size;
        }
    }
    void Fill(char c, size_t n)
    {
        if (char* at = Reserve(n)) {
            std::memset(at, c, n);
            m_size += n;
        }
    }

private:
    bool Owned() const { return m_data != m_small && !m_borrowed; }

    char m_small[1024];
    char* m_data;
    size_t m_cap;
    size_t m_size = 0;
    bool m_borrowed = false;
};

// One directive the C library formats: its text with '*' kept, the star values and the argument.
template <class T>
void AppendDirective(FormatBuffer& out, const char* spec, int stars, const int* star, T value)
{
    char small[128];
    auto format = [&](char* buf, size_t size) {
        switch (stars) {
        case 0: return std::snprintf(buf, size, spec, value);
        case 1: return std::snprintf(buf, size, spec, star[0], value);
        default: return std::snprintf(buf, size, spec, star[0], star[1], value);
        }
    };
    int n = format(small, sizeof small);
    if (n < 0)
        return;
    if (static_cast<size_t>(n) < sizeof small) {
        out.Put(small, static_cast<size_t>(n));
        return;
    }
    std::vector<char> big(static_cast<size_t>(n) + 1);
    format(big.data(), big.size());
    out.Put(big.data(), static_cast<size_t>(n));
}

// Digits of v in base 10 or 16 (lower case), written backwards ending at end; returns the first.
char* Digits(char* end, unsigned long long v, unsigned base)
{
    do {
        *--end = "0123456789abcdef"[v % base];
        v /= base;
    } while (v != 0);
    return end;
}

void AppendUnsigned(FormatBuffer& out, unsigned long long v, unsigned base)
{
    char digits[24];
    char* first = Digits(digits + sizeof digits, v, base);
    out.Put(first, static_cast<size_t>(digits + sizeof digits - first));
}

enum Flag { F_MINUS = 1, F_PLUS = 2, F_SPACE = 4, F_HASH = 8, F_ZERO = 16, F_OTHER = 32 };
enum Length { L_NONE, L_CHAR, L_SHORT, L_LONG, L_LLONG, L_INTMAX, L_SIZE, L_PTRDIFF, L_LDOUBLE };

// Directives common in generated text, formatted here with the C library's result: a signed int
// with '-' or '0' and a width, an unsigned with '#' in hex, and a double in %e, %f or %g style with
// a precision (std::to_chars gives what printf gives there). False for anything else.
bool AppendCommon(FormatBuffer& out, int flags, int width, int precision, Length length, char conv, va_list* ap)
{
    if (conv == 'd' || conv == 'i') {
        if (length != L_NONE || precision >= 0 || (flags & ~(F_MINUS | F_ZERO)) != 0)
            return false;
        const int v = va_arg(*ap, int);
        char digits[24];
        char* first = Digits(digits + sizeof digits, v < 0 ? 0ull - static_cast<unsigned long long>(v)
                                                            : static_cast<unsigned long long>(v), 10);
        const size_t n = static_cast<size_t>(digits + sizeof digits - first) + (v < 0 ? 1 : 0);
        const size_t pad = width > 0 && static_cast<size_t>(width) > n ? static_cast<size_t>(width) - n : 0;
        if (pad != 0 && !(flags & F_MINUS) && !(flags & F_ZERO))
            out.Fill(' ', pad);
        if (v < 0)
            out.Put('-');
        if (pad != 0 && !(flags & F_MINUS) && (flags & F_ZERO))
            out.Fill('0', pad);
        out.Put(first, static_cast<size_t>(digits + sizeof digits - first));
        if (pad != 0 && (flags & F_MINUS))
            out.Fill(' ', pad);
        return true;
    }
    if (conv == 'x' || conv == 'u') {
        if (width >= 0 || precision >= 0 || (flags & ~F_HASH) != 0)
            return false;
        unsigned long long v;
        switch (length) {
        case L_NONE: v = va_arg(*ap, unsigned); break;
        case L_CHAR: v = static_cast<unsigned char>(va_arg(*ap, unsigned)); break;
        case L_SHORT: v = static_cast<unsigned short>(va_arg(*ap, unsigned)); break;
        case L_LONG: v = va_arg(*ap, unsigned long); break;
        case L_LLONG: v = va_arg(*ap, unsigned long long); break;
        default: return false;
        }
        if ((flags & F_HASH) && conv == 'x' && v != 0)
            out.Put("0x", 2);
        AppendUnsigned(out, v, conv == 'x' ? 16 : 10);
        return true;
    }
    if (conv == 'g' || conv == 'f' || conv == 'e') {
        if (length != L_NONE || width >= 0 || flags != 0)
            return false;
        const double v = va_arg(*ap, double);
        const std::chars_format style = conv == 'g'   ? std::chars_format::general
                                        : conv == 'f' ? std::chars_format::fixed
                                                      : std::chars_format::scientific;
        char text[400];
        auto r = std::to_chars(text, text + sizeof text, v, style, precision < 0 ? 6 : precision);
        if (r.ec == std::errc()) {
            out.Put(text, static_cast<size_t>(r.ptr - text));
        } else {
            char spec[16];
            std::snprintf(spec, sizeof spec, "%%.%d%c", precision < 0 ? 6 : precision, conv);
            AppendDirective(out, spec, 0, nullptr, v);
        }
        return true;
    }
    return false;
}

// A directive beyond the plain ones: parsed far enough to fetch its argument. Returns the character
// after it, or null for a positional argument ("%1$d"), which only the C library's own pass can take.
const char* AppendGeneral(FormatBuffer& out, const char* start, va_list* ap)
{
    const char* p = start + 1;
    int flags = 0;
    for (;; ++p) {
        const int f = *p == '-' ? F_MINUS : *p == '+' ? F_PLUS : *p == ' ' ? F_SPACE : *p == '#' ? F_HASH
                      : *p == '0' ? F_ZERO : (*p == '\'' || *p == 'I') ? F_OTHER : 0;
        if (f == 0)
            break;
        flags |= f;
    }
    int stars = 0;
    int star[2] = {0, 0};
    // A width or precision: its value (-1 when absent or given by '*'); false for a positional one.
    auto number = [&](int& value) {
        value = -1;
        if (*p == '*') {
            ++p;
            if (*p >= '0' && *p <= '9')
                return false;   // "*1$"
            star[stars++] = va_arg(*ap, int);
            return true;
        }
        if (*p >= '0' && *p <= '9') {
            long long v = 0;
            for (; *p >= '0' && *p <= '9'; ++p)
                v = v < 100000 ? v * 10 + (*p - '0') : v;
            value = static_cast<int>(v);
        }
        return *p != '$';
    };
    int width = -1, precision = -1;
    if (!number(width))
        return nullptr;
    if (*p == '.') {
        ++p;
        if (!number(precision))
            return nullptr;
        if (precision < 0 && stars == 0)
            precision = 0;   // "." alone is a precision of 0
    }
    Length length = L_NONE;
    if (p[0] == 'h' && p[1] == 'h') { length = L_CHAR; p += 2; }
    else if (*p == 'h') { length = L_SHORT; ++p; }
    else if (p[0] == 'l' && p[1] == 'l') { length = L_LLONG; p += 2; }
    else if (*p == 'l') { length = L_LONG; ++p; }
    else if (*p == 'q') { length = L_LLONG; ++p; }
    else if (*p == 'L') { length = L_LDOUBLE; ++p; }
    else if (*p == 'j') { length = L_INTMAX; ++p; }
    else if (*p == 'z' || *p == 'Z') { length = L_SIZE; ++p; }
    else if (*p == 't') { length = L_PTRDIFF; ++p; }
    const char conv = *p;
    if (conv == '\0')
        return p;   // a lone '%' at the end writes nothing
    if (stars == 0 && AppendCommon(out, flags, width, precision, length, conv, ap))
        return p + 1;
    char spec[64];
    const size_t specLength = static_cast<size_t>(p + 1 - start);
    if (specLength >= sizeof spec)
        return nullptr;   // widths of absurd length: the C library's pass
    std::memcpy(spec, start, specLength);
    spec[specLength] = '\0';
    switch (conv) {
    case 'd': case 'i':
        switch (length) {
        case L_LONG: AppendDirective(out, spec, stars, star, va_arg(*ap, long)); break;
        case L_LLONG: case L_LDOUBLE: AppendDirective(out, spec, stars, star, va_arg(*ap, long long)); break;
        case L_INTMAX: AppendDirective(out, spec, stars, star, va_arg(*ap, std::intmax_t)); break;
        case L_SIZE: AppendDirective(out, spec, stars, star, va_arg(*ap, std::make_signed_t<size_t>)); break;
        case L_PTRDIFF: AppendDirective(out, spec, stars, star, va_arg(*ap, std::ptrdiff_t)); break;
        default: AppendDirective(out, spec, stars, star, va_arg(*ap, int)); break;
        }
        break;
    case 'o': case 'u': case 'x': case 'X': case 'b': case 'B':
        switch (length) {
        case L_LONG: AppendDirective(out, spec, stars, star, va_arg(*ap, unsigned long)); break;
        case L_LLONG: case L_LDOUBLE: AppendDirective(out, spec, stars, star, va_arg(*ap, unsigned long long)); break;
        case L_INTMAX: AppendDirective(out, spec, stars, star, va_arg(*ap, std::uintmax_t)); break;
        case L_SIZE: AppendDirective(out, spec, stars, star, va_arg(*ap, size_t)); break;
        case L_PTRDIFF:
            AppendDirective(out, spec, stars, star, va_arg(*ap, std::make_unsigned_t<std::ptrdiff_t>));
            break;
        default: AppendDirective(out, spec, stars, star, va_arg(*ap, unsigned)); break;
        }
        break;
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
        if (length == L_LDOUBLE)
            AppendDirective(out, spec, stars, star, va_arg(*ap, long double));
        else
            AppendDirective(out, spec, stars, star, va_arg(*ap, double));
        break;
    case 'C':
        AppendDirective(out, spec, stars, star, va_arg(*ap, std::wint_t));
        break;
    case 'S':
        AppendDirective(out, spec, stars, star, va_arg(*ap, const wchar_t*));
        break;
    case 'c':
        if (length == L_LONG)
            AppendDirective(out, spec, stars, star, va_arg(*ap, std::wint_t));
        else
            AppendDirective(out, spec, stars, star, va_arg(*ap, int));
        break;
    case 's':
        if (length == L_LONG)
            AppendDirective(out, spec, stars, star, va_arg(*ap, const wchar_t*));
        else
            AppendDirective(out, spec, stars, star, va_arg(*ap, const char*));
        break;
    case 'p':
        AppendDirective(out, spec, stars, star, va_arg(*ap, void*));
        break;
    case 'n':
        (void)va_arg(*ap, void*);   // never written through
        break;
    default:   // %m and conversions the library does not know take no argument
        AppendDirective(out, spec, stars, star, 0);
        break;
    }
    return p + 1;
}

void Format(FormatBuffer& out, const char* fmt, va_list ap)
{
    va_list args;
    va_copy(args, ap);
    const size_t start = out.Size();
    const char* p = fmt;
    for (;;) {
        const char* run = p;
        p = strchrnul(p, '%');
        if (p != run)
            out.Put(run, static_cast<size_t>(p - run));
        if (*p == '\0')
            break;
        switch (p[1]) {
        case 's': {
            const char* s = va_arg(args, const char*);
            out.PutText(s != nullptr ? s : "(null)");
            p += 2;
            continue;
        }
        case 'd': case 'i': {
            const int v = va_arg(args, int);
            if (v < 0)
                out.Put('-');
            AppendUnsigned(out, v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v), 10);
            p += 2;
            continue;
        }
        case 'u':
            AppendUnsigned(out, va_arg(args, unsigned), 10);
            p += 2;
            continue;
        case 'x':
            AppendUnsigned(out, va_arg(args, unsigned), 16);
            p += 2;
            continue;
        case 'c':
            out.Put(static_cast<char>(static_cast<unsigned char>(va_arg(args, int))));
            p += 2;
            continue;
        case '%':
            out.Put('%');
            p += 2;
            continue;
        default:
            break;
        }
        p = AppendGeneral(out, p, &args);
        if (p == nullptr) {   // positional arguments: the C library formats the whole text
            out.Resize(start);
            va_list again;
            va_copy(again, ap);
            const int n = std::vsnprintf(nullptr, 0, fmt, again);
            va_end(again);
            if (n > 0) {
                if (char* at = out.Reserve(static_cast<size_t>(n) + 1)) {
                    va_copy(again, ap);
                    std::vsnprintf(at, static_cast<size_t>(n) + 1, fmt, again);
                    va_end(again);
                    out.Resize(start + static_cast<size_t>(n));
                }
            }
            break;
        }
    }
    va_end(args);
}

FormatBuffer& ThreadBuffer()
{
    thread_local FormatBuffer buffer;
    buffer.Clear();
    return buffer;
}

}  // namespace

void AppendVPrintf(std::string& out, const char* fmt, va_list ap)
{
    FormatBuffer& buffer = ThreadBuffer();
    Format(buffer, fmt, ap);
    out.append(buffer.Data(), buffer.Size());
}

std::string StrVPrintf(const char* fmt, va_list ap)
{
    FormatBuffer& buffer = ThreadBuffer();
    Format(buffer, fmt, ap);
    return std::string(buffer.Data(), buffer.Size());
}

std::string StrPrintf(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string s = StrVPrintf(fmt, ap);
    va_end(ap);
    return s;
}

// The free part of the stream's own buffer: glibc keeps that buffer in the FILE, as its own
// putc_unlocked does. Null (room 0) before the first write, which sets the buffer up, and for other
// C libraries. (A line-buffered stream keeps its end below its position, so the room is signed.)
static char* StreamRoom(std::FILE* f, size_t& room)
{
    room = 0;
#if defined(__GLIBC__)
    const std::ptrdiff_t left = f->_IO_write_ptr != nullptr ? f->_IO_write_end - f->_IO_write_ptr : 0;
    if (left > 0) {
        room = static_cast<size_t>(left);
        return f->_IO_write_ptr;
    }
#else
    (void)f;
#endif
    return nullptr;
}

// Takes n characters written into StreamRoom into the stream.
static void Advance(std::FILE* f, size_t n)
{
#if defined(__GLIBC__)
    f->_IO_write_ptr += n;
#else
    (void)f;
    (void)n;
#endif
}

void FileWrite(std::FILE* f, const char* text, size_t n)
{
    // A piece that fits is copied straight into the stream's buffer; the rest goes to fwrite.
    size_t room;
    if (char* at = StreamRoom(f, room); at != nullptr && n <= room) {
        std::memcpy(at, text, n);
        Advance(f, n);
        return;
    }
    std::fwrite(text, 1, n, f);
}

void FileVPrintf(std::FILE* f, const char* fmt, va_list ap)
{
    // Formatted straight into the stream's buffer when it has room; a text that outgrows the room
    // is finished on the heap and written from there.
    size_t room;
    if (char* at = StreamRoom(f, room); at != nullptr && room >= 256) {
        FormatBuffer out(at, room);
        Format(out, fmt, ap);
        if (out.Data() == at)
            Advance(f, out.Size());
        else
            std::fwrite(out.Data(), 1, out.Size(), f);
        return;
    }
    FormatBuffer& buffer = ThreadBuffer();
    Format(buffer, fmt, ap);
    FileWrite(f, buffer.Data(), buffer.Size());
}

void FilePrintf(std::FILE* f, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    FileVPrintf(f, fmt, ap);
    va_end(ap);
}

void EnsureCNumericLocale() { std::setlocale(LC_NUMERIC, "C"); }

std::string FormatDouble(double v)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::optional<double> ParseDouble(std::string_view text)
{
    std::string t = TrimBlanks(text);
    if (t.empty())
        return std::nullopt;
    const char* b = t.data();
    const char* e = b + t.size();
    if (*b == '+')
        ++b;
    double v = 0;
    auto r = std::from_chars(b, e, v);
    if (r.ec == std::errc::result_out_of_range) {
        // from_chars leaves v untouched here; strtod's overflow/underflow value is the useful one.
        v = std::strtod(t.c_str(), nullptr);
        return v;
    }
    if (r.ec != std::errc() || r.ptr != e)
        return std::nullopt;
    return v;
}

static char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

int HexDigitValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::uint64_t Fnv1a64(std::string_view bytes)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const char c : bytes)
        h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    return h;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

std::string ToLowerAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = LowerAscii(c);
    return out;
}

std::string TrimBlanks(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return std::string(s.substr(b, e - b));
}

}  // namespace zt
