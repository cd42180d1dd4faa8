// The C text of module variables gathered in a buffer of its own and handed to the stream (or added to
// a string) in large pieces: literals by their known length, names as they are and numbers written
// directly, each the exact text of the printf conversion named beside it. Nothing else may write to the
// stream while a CodeText is gathering for it (its bytes would come first).
#pragma once

#include <cassert>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/services/strutil.h"

// "%.10g" of v written at out (room for 32 characters), the number of characters written.
size_t FormatG10(double v, char* out);

class CodeText {
public:
    explicit CodeText(std::FILE* f) : m_f(f) {}
    // Gathers for the end of `out`; Flush may throw std::bad_alloc, so a caller that must keep going
    // when memory runs out flushes before the text goes out of scope.
    explicit CodeText(std::string* out) : m_f(nullptr), m_out(out) {}
    explicit CodeText(std::nullptr_t) : m_f(nullptr) {}   // the text goes nowhere
    ~CodeText() { Flush(); }
    CodeText(const CodeText&) = delete;
    CodeText& operator=(const CodeText&) = delete;

    template <size_t N>
    CodeText& operator<<(const char (&literal)[N]) { return Put(literal, N - 1); }
    CodeText& operator<<(std::string_view text) { return Put(text.data(), text.size()); }
    CodeText& operator<<(int v) { return Number(v, 10); }         // "%d", "%i"
    CodeText& Text(std::string_view text) { return Put(text.data(), text.size()); }
    CodeText& Int(int v) { return Number(v, 10); }                // "%d", "%i"
    CodeText& Hex(unsigned long v) { return Number(v, 16); }      // "%x", "%lx"
    CodeText& AltHex(unsigned long v)                             // "%#x", "%#hx", "%#lx"
    {
        if (v != 0) Put("0x", 2);
        return Number(v, 16);
    }
    CodeText& G10(double v);                                      // "%.10g"
    CodeText& Spaces(size_t n);
    CodeText& Put(const char* text, size_t n)
    {
        assert(!m_burstOpen && "nothing else may write to a text while a burst on it is open");
        if (n == 0) return *this;   // an empty view may hold no pointer at all
        if (n > sizeof m_buffer - m_size) return Spill(text, n);
        char* to = m_buffer + m_size;
        // Names, indents and numbers are short: copied in place instead of by a call for each.
        if (n > 16) std::memcpy(to, text, n);
        else CopyShort(to, text, n);
        m_size += n;
        return *this;
    }
    void Flush()
    {
        assert(!m_burstOpen && "nothing else may write to a text while a burst on it is open");
        const size_t n = m_size;
        m_size = 0;   // first: a failed append is not tried again when the text goes out of scope
        if (n == 0) return;
        if (m_f) zt::FileWrite(m_f, m_buffer, n);
        else if (m_out) m_out->append(m_buffer, n);
    }

private:
    friend class TextBurst;
    // 1 to 16 bytes as two overlapping words (or single bytes), all of them inside both ranges.
    static void CopyShort(char* to, const char* from, size_t n)
    {
        if (n >= 8) {
            std::uint64_t a, b;
            std::memcpy(&a, from, 8);
            std::memcpy(&b, from + n - 8, 8);
            std::memcpy(to, &a, 8);
            std::memcpy(to + n - 8, &b, 8);
        } else if (n >= 4) {
            std::uint32_t a, b;
            std::memcpy(&a, from, 4);
            std::memcpy(&b, from + n - 4, 4);
            std::memcpy(to, &a, 4);
            std::memcpy(to + n - 4, &b, 4);
        } else {
            to[0] = from[0];
            to[n / 2] = from[n / 2];
            to[n - 1] = from[n - 1];
        }
    }
    template <typename T>
    CodeText& Number(T v, int base)
    {
        char digits[24];
        const auto r = std::to_chars(digits, digits + sizeof digits, v, base);
        return Put(digits, static_cast<size_t>(r.ptr - digits));
    }
    CodeText& Spill(const char* text, size_t n);

    std::FILE* m_f;
    std::string* m_out = nullptr;
    size_t m_size = 0;
    bool m_burstOpen = false;   // a TextBurst writes into the buffer past m_size
    char m_buffer[8192];
};

// A run of pieces written into a text's buffer at a cursor of the burst's own, which the compiler
// keeps in a register: written through the text's count instead, every piece would read the count
// again after its bytes were stored (they may alias it) and store it back. For the long runs of fixed
// text, names and numbers of the generated files. The text's count is brought up to date when the
// burst ends: nothing else may write to the text while a burst on it is open (asserted in builds
// with assertions, such as the sanitizer build).
class TextBurst {
public:
    explicit TextBurst(CodeText& t) : m_text(t), m_at(t.m_buffer + t.m_size)
    {
        assert(!t.m_burstOpen && "one burst at a time on a text");
        t.m_burstOpen = true;
    }
    ~TextBurst()
    {
        m_text.m_size = static_cast<size_t>(m_at - m_text.m_buffer);
        m_text.m_burstOpen = false;
    }
    TextBurst(const TextBurst&) = delete;
    TextBurst& operator=(const TextBurst&) = delete;

    template <size_t N>
    TextBurst& operator<<(const char (&literal)[N]) { return Put(literal, N - 1); }
    TextBurst& operator<<(std::string_view text) { return Put(text.data(), text.size()); }
    TextBurst& operator<<(int v) { return Int(v); }
    TextBurst& Text(std::string_view text) { return Put(text.data(), text.size()); }
    TextBurst& Int(int v) { return Number(v, 10); }             // "%d", "%i"
    TextBurst& Hex(unsigned long v) { return Number(v, 16); }   // "%x", "%lx"
    TextBurst& AltHex(unsigned long v)                          // "%#x", "%#hx", "%#lx"
    {
        if (v != 0) Put("0x", 2);
        return Number(v, 16);
    }
    TextBurst& G10(double v)                                    // "%.10g"
    {
        constexpr size_t kG10 = 32;
        if (Room() < kG10) [[unlikely]] {
            char text[kG10];
            return Put(text, FormatG10(v, text));
        }
        m_at += FormatG10(v, m_at);
        return *this;
    }
    TextBurst& Put(const char* text, size_t n)
    {
        if (n > Room()) [[unlikely]] {
            m_at = PutAside(m_text, m_at, text, n);
            return *this;
        }
        if (n > 16) std::memcpy(m_at, text, n);
        else if (n != 0) CodeText::CopyShort(m_at, text, n);
        m_at += n;
        return *this;
    }

private:
    size_t Room() const { return static_cast<size_t>(m_text.m_buffer + sizeof m_text.m_buffer - m_at); }
    template <typename T>
    TextBurst& Number(T v, int base)
    {
        constexpr size_t kDigits = 24;
        if (Room() < kDigits) [[unlikely]] {
            char digits[kDigits];
            const auto r = std::to_chars(digits, digits + sizeof digits, v, base);
            return Put(digits, static_cast<size_t>(r.ptr - digits));
        }
        m_at = std::to_chars(m_at, m_at + kDigits, v, base).ptr;
        return *this;
    }
    // The text's count set from the cursor, the piece put through the text (which makes room or
    // writes it past the buffer), and the cursor where the text's count now ends. The burst itself
    // writes through the text here: it is closed for the time of the write.
    static char* PutAside(CodeText& t, char* at, const char* text, size_t n)
    {
        t.m_size = static_cast<size_t>(at - t.m_buffer);
        t.m_burstOpen = false;
        t.Put(text, n);
        t.m_burstOpen = true;
        return t.m_buffer + t.m_size;
    }

    CodeText& m_text;
    char* m_at;
};
