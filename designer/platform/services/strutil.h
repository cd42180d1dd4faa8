// printf-style formatting into std::string and locale-independent number text.
// Formats are always literals of the program; text from files or users is passed as an argument.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace zt {

std::string StrPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string StrVPrintf(const char* fmt, va_list ap);
// Appends what vsnprintf would write. Plain %s, %d, %i, %u, %x, %c and %% are formatted here;
// every other directive goes to the C library one at a time.
void AppendVPrintf(std::string& out, const char* fmt, va_list ap);
// fwrite of one piece, copied straight into the stream's buffer where it fits; fputs the same way.
void FileWrite(std::FILE* f, const char* text, size_t n);
inline void FilePuts(const char* text, std::FILE* f) { FileWrite(f, text, std::char_traits<char>::length(text)); }
// fprintf with the same formatting, written to the stream in one piece.
void FilePrintf(std::FILE* f, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void FileVPrintf(std::FILE* f, const char* fmt, va_list ap);

// The C library's number formatting and parsing follow LC_NUMERIC; the program keeps it at "C"
// whatever the user's locale, so "%g" always writes a point. Call once at start-up (after Qt,
// which sets the locale from the environment).
void EnsureCNumericLocale();

// Shortest text that reads back to the same double, in the C locale ("0.1", "1e+20", "-3").
std::string FormatDouble(double v);
// Whole text as a double in the C locale (leading/trailing blanks allowed); nullopt otherwise.
std::optional<double> ParseDouble(std::string_view text);

bool EqualsNoCase(std::string_view a, std::string_view b);
std::string ToLowerAscii(std::string_view s);
std::string TrimBlanks(std::string_view s);   // blanks and tabs at both ends
// The value of a hex digit (either case), or -1 for any other byte.
int HexDigitValue(unsigned char c);
// FNV-1a, 64 bits, over the bytes: a cheap hash that sees every byte (hash tables keyed by text,
// checksums that tell a cut or changed text from the one written).
std::uint64_t Fnv1a64(std::string_view bytes);

}  // namespace zt
