#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "platform/services/strutil.h"

TEST(StrUtil, PrintfGrowsPastAnyFixedBuffer)
{
    std::string big(5000, 'q');
    EXPECT_EQ(zt::StrPrintf("<%s>", big.c_str()).size(), 5002u);
    EXPECT_EQ(zt::StrPrintf("%s=0x%x", "_Layout1_gain", 0x1f0u), "_Layout1_gain=0x1f0");
}

TEST(StrUtil, NumbersIgnoreTheUserLocale)
{
    // A locale with a decimal comma, where the machine has one; the C-locale rule must hold anyway.
    const char* prev = std::setlocale(LC_NUMERIC, nullptr);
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
    EXPECT_FALSE(zt::ParseDouble("1,5").has_value());
    EXPECT_FALSE(zt::ParseDouble("").has_value());
    EXPECT_FALSE(zt::ParseDouble("abc").has_value());
    EXPECT_EQ(zt::ParseDouble("1e999"), HUGE_VAL);
}

TEST(StrUtil, CaseAndBlanks)
{
    EXPECT_TRUE(zt::EqualsNoCase("Koral", "KORAL"));
    EXPECT_FALSE(zt::EqualsNoCase("Koral", "Koral2"));
    EXPECT_EQ(zt::TrimBlanks(" \t a b\t "), "a b");
    EXPECT_EQ(zt::ToLowerAscii("MiXeD"), "mixed");
}
