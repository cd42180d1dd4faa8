// The lines of zt-initial-values loaded into the simulated target: each value where the tuning host
// reads it on either family, the symbols given the addresses a later lookup gives, and a text with a
// bad line refused whole.
#include "sim/devenv/siminitial.h"

#include <gtest/gtest.h>

using zt::sim::SimTarget;
using zt::sim::SimTargetConfig;
using zt::simapp::LoadInitialValues;

namespace {

const char* kLines =
    "# a system\n"
    "&Layout1_G1\n"
    "&Layout1_G1.gain 32 3f800000\n"
    "&Layout1_G1.taps 32 1 fffffffe 3\n"
    "&Layout1_M1.peak 16 8001\n"
    "&Layout1_M1.bands 16 1 fffe 3\n"
    "&Layout1_M1.history & &Layout1_M1history\n"
    "\n";

SimTarget Target(bool byteAddressed)
{
    SimTargetConfig c;
    c.byteAddressed = byteAddressed;
    return SimTarget(c);
}

TEST(InitialValues, EveryValueLiesWhereTheHostReadsIt)
{
    for (const bool bytes : {false, true}) {
        SimTarget target = Target(bytes);
        std::string error;
        zt::simapp::LoadedProgram program;
        ASSERT_TRUE(LoadInitialValues(target, kLines, &error, &program)) << error;
        EXPECT_EQ(program.lines, 6u);
        // The identifiers the program defines: the instances and the aux data a pointer names.
        EXPECT_EQ(program.symbols,
                  (std::unordered_set<std::string>{"Layout1_G1", "Layout1_M1", "Layout1_M1history"}));
        const std::uint32_t step = bytes ? 4 : 1;
        auto at = [&](const char* symbol) { return *target.EvaluateExpression(symbol); };
        EXPECT_EQ(target.Peek(at("&Layout1_G1.gain")), 0x3f800000u) << bytes;
        const std::uint32_t taps = at("&Layout1_G1.taps");
        EXPECT_EQ(target.Peek(taps), 1u);
        EXPECT_EQ(target.Peek(taps + step), 0xfffffffeu);
        EXPECT_EQ(target.Peek(taps + 2 * step), 3u);
        const std::uint32_t peak = at("&Layout1_M1.peak"), bands = at("&Layout1_M1.bands");
        if (bytes) {
            // 16-bit places: two bytes each, the elements of an array side by side.
            EXPECT_EQ(target.Peek(peak) & 0xFFFFu, 0x8001u);
            EXPECT_EQ(target.Peek(bands), 0xfffe0001u);
            EXPECT_EQ(target.Peek(bands + 4) & 0xFFFFu, 3u);
        } else {
            // A word each, sign extended as the host writes them.
            EXPECT_EQ(target.Peek(peak), 0xffff8001u);
            EXPECT_EQ(target.Peek(bands), 1u);
            EXPECT_EQ(target.Peek(bands + 1), 0xfffffffeu);
            EXPECT_EQ(target.Peek(bands + 2), 3u);
        }
        EXPECT_EQ(target.Peek(at("&Layout1_M1.history")), at("&Layout1_M1history"));
        // The instance has an address of its own, apart from its variables'.
        EXPECT_NE(at("&Layout1_G1"), at("&Layout1_G1.gain"));
    }
}

TEST(InitialValues, ABadLineLoadsNothing)
{
    const struct {
        const char* line;
        const char* error;
    } cases[] = {
        {"&Layout1_X.v 24 1", "line 2: expected 16 or 32"},
        {"&Layout1_X.v 32", "line 2: expected 1 to 65536 values"},
        {"&Layout1_X.v 32 12345678 0x1", "line 2: not a 32-bit hexadecimal value: 0x1"},
        {"&Layout1_X.v 32 123456789", "line 2: not a 32-bit hexadecimal value"},
        {"&Layout1_X.v 16 10000", "line 2: not a 16-bit hexadecimal value: 10000"},
        {"&Layout1_X.v 16 -1", "line 2: not a 16-bit"},
        {"&Layout1_X.v & &A &B", "line 2: a pointer names one symbol"},
        {"&Layout1_X.v &", "line 2: a pointer names one symbol"},
        {"&Layout1_X.v & &&", "line 2: not a symbol expression: &&"},
        {"Layout1_X+1 32 1", "line 2: not a symbol expression: Layout1_X+1"},
    };
    for (const auto& c : cases) {
        SimTarget target = Target(false);
        std::string error;
        EXPECT_FALSE(LoadInitialValues(target, std::string("&Layout1_G1.gain 32 3f800000\n") + c.line + "\n", &error))
            << c.line;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.line << ": " << error;
        EXPECT_EQ(target.Peek(*target.EvaluateExpression("&Layout1_G1.gain")), 0u) << c.line;
    }
    // Values that would run past the end of the address space are refused before any is written.
    SimTarget target = Target(true);
    target.DefineSymbol("&Top", 0xFFFFFFFCu);
    std::string error;
    EXPECT_FALSE(LoadInitialValues(target, "&Layout1_G1.gain 32 1\n&Top 32 1 2\n", &error));
    EXPECT_NE(error.find("&Top: its values would run past the end"), std::string::npos) << error;
    EXPECT_EQ(target.Peek(*target.EvaluateExpression("&Layout1_G1.gain")), 0u);
}

}  // namespace
