/*
 * Holds the string helpers to known results and to the C library itself. The formatter is compared
 * with vsnprintf for hand-picked directives and for pseudo-random doubles; the stream writer is
 * then compared with the formatter, so its verdict rests on the formatter's tests. The last tests
 * cover number parsing, case and blanks. One test changes the process-wide numeric locale and puts
 * it back.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/services/strutil.h"

TEST(StrUtil, PrintfGrowsPastAnyFixedBuffer)
{
    std::string big(5000, 'q');
    EXPECT_EQ(zt::StrPrintf("<%s>", big.c_str()).size(), 5002u);
    EXPECT_EQ(zt::StrPrintf("%s=0x%x", "_Layout1_gain", 0x1f0u), "_Layout1_gain=0x1f0");
}

namespace {

// The attribute makes the compiler check the arguments against the format: parameter 1 is the
// format, the variable ones start at 2. GCC takes it on a declaration but not on a definition,
// hence the two.
std::string Library(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Library(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    // Must hold the longest text compared below, about 6000 characters: for one that does not fit,
    // vsnprintf returns the full length and the resize would pad with null characters.
    std::string text(16384, '\0');
    const int n = std::vsnprintf(text.data(), text.size(), fmt, ap);
    va_end(ap);
    text.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return text;
}

}  // namespace

// The formatter does the plain directives itself and hands the rest to the C library: both must
// give what vsnprintf gives, byte for byte.
#define ZT_SAME(...) EXPECT_EQ(zt::StrPrintf(__VA_ARGS__), Library(__VA_ARGS__)) << #__VA_ARGS__

TEST(StrUtil, PrintfGivesWhatTheCLibraryGives)
{
    ZT_SAME("%d|%i|%u|%x|%c|%%|%s|", -5, INT_MIN, 4000000000u, 0xabcdefu, 'A', "text");
    ZT_SAME("%d %d %x %u", 0, INT_MAX, 0u, 0u);
    // The sign counts toward a zero-padded width, so -7 in width 4 reads -007, and a width never
    // cuts: 12345 stays whole in width 2.
    ZT_SAME("[%02d] [%04d] [%5d] [%-5d] [%05d] [%2d] [%-1d]", 7, -7, 42, 42, -42, 12345, -3);
    ZT_SAME("%#x %#hx %#lx %#x %#hx %#llx", 0u, static_cast<unsigned short>(0xBEEF), 0xDEADBEEFul, 1u,
            static_cast<unsigned short>(0), 0x1234567890ull);
    ZT_SAME("%hx %hhx %lx %llx %lu %llu %hu %zu %#X %#o", static_cast<unsigned short>(65535),
            static_cast<unsigned char>(200), 0xFFFFFFFFFFul, 1ull << 63, 123ul, ~0ull, static_cast<unsigned short>(7),
            static_cast<size_t>(99), 0xabu, 8u);
    ZT_SAME("%ld %lld %jd %zd %td %hhd %hd", -1L, LLONG_MIN, static_cast<intmax_t>(-9), static_cast<ssize_t>(-3),
            static_cast<ptrdiff_t>(-4), static_cast<signed char>(-100), static_cast<short>(-30000));
    // A star takes its width or precision from an int argument ahead of the value: 6 and 42 give
    // 42 padded to six characters.
    ZT_SAME("%+d % d %+.2f %10.3f %-8s| %.2s %8.3s %*d %-*d %.*f %.*s", 5, 5, 2.5, -1.25, "ab", "abcdef", "xyzw", 6,
            42, 6, 42, 3, 3.14159, 2, "hello");
    ZT_SAME("%.10g %g %f %.3f %e %.0f %.0e %.1g %.0g %G %E %a %F", 0.1, 1e-5, 1.0 / 3, 2.0005, 12345.678, 0.5, 2.5,
            0.05, 0.0, 1e20, 1e-20, 1.0, 1.5);
    ZT_SAME("%g %g %g %g %f %.10g %.10g", NAN, -NAN, INFINITY, -INFINITY, -INFINITY, -0.0, 4.9e-324);
    ZT_SAME("%f|%e|%.17g|%.10g|%g", 1e300, DBL_MAX, DBL_MIN, 123456789012.0, 100000.0);
    ZT_SAME("%Lf %Lg %5.1f %-7.2e| %07.2f %+g % g %#g %#.3g", 1.5L, 2.25L, 3.14159, 1.5, -2.5, 3.0, 3.0, 2.0, 1.0);
    ZT_SAME("%1$s-%1$s %2$d", "twice", 3);
    ZT_SAME("%5s|%-5s|%c%c|%p", "r", "l", 'x', '\t', static_cast<void*>(nullptr));
    ZT_SAME("no directives at all, only text");
    ZT_SAME("%s", "");
    std::string wide(3000, 'w');
    ZT_SAME("<%s> %d <%3000d>", wide.c_str(), 1, 2);

    // A value formatted again in the same style, and close neighbours that must not take its text.
    ZT_SAME("%.10g %.10g %.10g %.10g %.9g %.10e %.10f %.10g %.10g", 0.5, 0.5, -0.0, 0.0, 0.0, 0.0, 0.0, 0.1, 0.1);
    ZT_SAME("%g %g %.10g %g %.0f %.0f", 1e300, 1e300, 1e300, 1e-300, 1e300, 1e300);

    // Doubles of every kind through the styles the generated files use.
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        std::uint64_t bits = random();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        // The shift leaves 44 bits, so every third value is a multiple of 1/1024 below 2^34.
        if (i % 3 == 0)
            d = static_cast<double>(static_cast<std::int64_t>(bits >> 20)) / 1024.0;   // ordinary magnitudes
        ZT_SAME("%.10g|%g|%.17g|%e|%.3e", d, d, d, d, d);
        // Skips magnitudes that %f would spell out in up to 309 digits, and NaN, for which the
        // comparison is false.
        if (std::fabs(d) < 1e30) {
            ZT_SAME("%f|%.3f|%.0f", d, d, d);
        }
        // Stops at the first mismatch; a failure earlier in this test also ends the loop after one
        // round.
        if (HasFailure())
            break;
    }
}

TEST(StrUtil, FilePrintfThroughBuffersOfEverySize)
{
    // A buffer with room takes the text formatted in place, and a text longer than the room left
    // goes past it; a small buffer takes copies; unbuffered and line-buffered streams always take
    // the library's path.
    struct Case {
        int mode;
        size_t size;
    };
    for (Case c : {Case{_IOFBF, 16}, Case{_IOFBF, 700}, Case{_IOFBF, 4096}, Case{_IOLBF, 16}, Case{_IOLBF, 4096},
                   Case{_IONBF, 0}}) {
        std::FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        // The extra byte keeps the vector non-empty for size 0. A buffered stream uses this memory
        // until fclose, so it must outlive the stream.
        std::vector<char> buf(c.size + 1);
        std::setvbuf(f, c.mode == _IONBF ? nullptr : buf.data(), c.mode, c.size);
        std::string want;
        for (int i = 0; i < 300; ++i) {
            // Every seventh round can give a long text: round 21 has 37 * 21 = 777 characters,
            // more than the 700-byte buffer holds. The others have 0 to 22.
            const std::string text(static_cast<size_t>(i % 7 == 0 ? 37 * i % 900 : i % 23), static_cast<char>('a' + i % 26));
            zt::FilePrintf(f, "%d:%s|%.3g\n", i, text.c_str(), i / 8.0);
            want += zt::StrPrintf("%d:%s|%.3g\n", i, text.c_str(), i / 8.0);
            if (i % 50 == 0) {
                zt::FilePrintf(f, "%2$s%1$d\n", i, "at ");
                want += zt::StrPrintf("at %d\n", i);
            }
            zt::FileWrite(f, "xy", i % 3);
            want.append("xy", static_cast<size_t>(i % 3));
        }
        ASSERT_EQ(std::fflush(f), 0);
        std::rewind(f);
        // One byte of slack lets surplus output show up as a longer string.
        std::string got(want.size() + 1, '\0');
        got.resize(std::fread(got.data(), 1, got.size(), f));
        EXPECT_EQ(got, want) << "mode " << c.mode << ", buffer " << c.size;
        std::fclose(f);
    }
}

TEST(StrUtil, NumbersIgnoreTheUserLocale)
{
    // A locale with a decimal comma, where the machine has one; the C-locale rule must hold anyway.
    const char* prev = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale may overwrite the string it returned.
    std::string saved = prev ? prev : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    zt::EnsureCNumericLocale();
    EXPECT_EQ(zt::StrPrintf("%g", 0.5), "0.5");
    EXPECT_EQ(zt::FormatDouble(0.1), "0.1");
    EXPECT_EQ(zt::ParseDouble(" 2.5 "), 2.5);
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(StrUtil, ParseDoubleTable)
{
    EXPECT_EQ(zt::ParseDouble("+1e3"), 1000.0);
    EXPECT_EQ(zt::ParseDouble("-0.25"), -0.25);
    // The whole text must be a number; strtod would stop at the comma and give 1.
    EXPECT_FALSE(zt::ParseDouble("1,5").has_value());
    EXPECT_FALSE(zt::ParseDouble("").has_value());
    EXPECT_FALSE(zt::ParseDouble("abc").has_value());
    // Overflow gives infinity, not an absent value.
    EXPECT_EQ(zt::ParseDouble("1e999"), HUGE_VAL);
}

TEST(StrUtil, CaseAndBlanks)
{
    EXPECT_TRUE(zt::EqualsNoCase("Koral", "KORAL"));
    EXPECT_FALSE(zt::EqualsNoCase("Koral", "Koral2"));
    EXPECT_EQ(zt::TrimBlanks(" \t a b\t "), "a b");
    EXPECT_EQ(zt::ToLowerAscii("MiXeD"), "mixed");
}
