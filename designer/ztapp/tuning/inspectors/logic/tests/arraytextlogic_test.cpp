// Array text rules: attributes, strings in integer arrays, checks and whole-array text.
#include <gtest/gtest.h>

#include "ztapp/tuning/inspectors/logic/arraytextlogic.h"

namespace {

TEST(ArrayTextAttributes, StringPackedAndUnknownKeys)
{
    // One list collects the messages of all four calls, so the final comparison also proves that
    // the third call adds none and that "ticks" is not reported as unknown.
    std::vector<std::string> e;
    ZtArrayTextSettings s = ZtReadArrayTextAttributes("name", "String", intArrayType, {{"packed", "1"}}, &e);
    EXPECT_EQ(s.stringMode, 1);
    EXPECT_EQ(s.packed, 1);
    EXPECT_TRUE(e.empty());
    s = ZtReadArrayTextAttributes("name", "string", floatArrayType, {{"packed", "1"}}, &e);
    EXPECT_EQ(s.packed, 0);
    // The string attribute turns string mode on for a kind other than "string", which makes packed
    // acceptable.
    s = ZtReadArrayTextAttributes("name", "text", intArrayType, {{"packed", "1"}, {"string", "1"}}, &e);
    EXPECT_EQ(s.stringMode, 1);
    s = ZtReadArrayTextAttributes("name", "text", intArrayType, {{"packed", "1"}, {"colour", "x"}, {"ticks", "3"}}, &e);
    EXPECT_EQ(e, (std::vector<std::string>{"'packed' only allowed with integer arrays",
                                           "name: Unknown ctrlType attribute colour",
                                           "'packed' only allowed with 'string' arrays"}));
}

TEST(StringArrays, PackedAndUnpacked)
{
    // Packed text fits one character per byte, 4 to an int and 2 to a 16-bit element; unpacked
    // text takes a whole element for each character.
    EXPECT_EQ(ZtMaxTextLength(intArrayType, 3, true), 12);
    EXPECT_EQ(ZtMaxTextLength(int16ArrayType, 3, true), 6);
    EXPECT_EQ(ZtMaxTextLength(intArrayType, 3, false), 3);
    const std::vector<int> packed = ZtTextToArray("ABCDE", 3, intArrayType, true);
    // The first character goes into the lowest byte: 'A' is the 0x41 at the end of 0x44434241. The
    // rest of the array is filled with zeros.
    EXPECT_EQ(packed, (std::vector<int>{0x44434241, 'E', 0}));
    EXPECT_EQ(ZtArrayToText(packed, 3, intArrayType, true), "ABCDE");
    EXPECT_EQ(ZtTextToArray("hi", 5, intArrayType, false), (std::vector<int>{104, 105, 0, 0, 0}));
    EXPECT_EQ(ZtTextToArray("ABCDE", 2, int16ArrayType, true), (std::vector<int>{0x4241, 0x4443}));
    // Longer than the array: cut at its end.
    EXPECT_EQ(ZtTextToArray("hello", 3, intArrayType, false), (std::vector<int>{'h', 'e', 'l'}));
    EXPECT_EQ(ZtArrayToText({'h', 'e', 'l'}, 3, intArrayType, false), "hel");
    // A zero element ends the text even when more characters follow.
    EXPECT_EQ(ZtArrayToText({'h', 0, 'l'}, 3, intArrayType, false), "h");
    // High bytes stay bytes; a 16-bit element holds them as its signed value.
    EXPECT_EQ(ZtTextToArray("\xC3\xA9", 1, int16ArrayType, true), (std::vector<int>{static_cast<std::int16_t>(0xA9C3)}));
    EXPECT_EQ(ZtArrayToText(ZtTextToArray("\xC3\xA9", 1, int16ArrayType, true), 1, int16ArrayType, true), "\xC3\xA9");
}

TEST(ArrayElements, ChecksOfListedAndEditedValues)
{
    // Pins the order as limit first, step second: 2.0 is cut to 1.25 and then snapped to 1.5,
    // beyond the limit. ZtSnapAndClamp works the other way round.
    EXPECT_DOUBLE_EQ(ZtValidateFloatElement(2.0, 0.5, 0, 1.25), 1.5);
    EXPECT_DOUBLE_EQ(ZtValidateFloatElement(1.2, 0.5, 0, 1.25), 1.0);
    EXPECT_EQ(ZtValidateIntElement(7, 4, true, 0, 100), 8);
    EXPECT_EQ(ZtValidateIntElement(700, 0, true, 0, 100), 100);
    // With the flag off the limits are not applied.
    EXPECT_EQ(ZtValidateIntElement(700, 0, false, 0, 100), 700);
    // In string mode the first character's code is the value and the limits 0..10 do not touch it;
    // empty text gives 0.
    EXPECT_EQ(ZtCommitIntText("Zed", true, 0, 0, 10), 'Z');
    EXPECT_EQ(ZtCommitIntText("", true, 0, 0, 10), 0);
    EXPECT_EQ(ZtCommitIntText("55", false, 0, 0, 10), 10);
    // The lower limit of -5 shows that junk is read as 0 rather than moved to the minimum.
    EXPECT_EQ(ZtCommitIntText("junk", false, 0, -5, 10), 0);
    EXPECT_EQ(ZtCommitFloatText("2.5", 0, 1.25), 1.25);
    // A float edit yields no value for such text, unlike the integer edit, which takes junk as 0.
    // "1e999" belongs here because it overflows a double to infinity.
    for (const char* notFinite : {"nan", "-NAN", "inf", "1e999", "x"})
        EXPECT_EQ(ZtCommitFloatText(notFinite, 0, 1.25), std::nullopt) << notFinite;
    EXPECT_EQ(ZtElementText(65, true, true, "", "%i"), "A");
    EXPECT_EQ(ZtElementText(0, true, true, "", "%i"), "");
    EXPECT_EQ(ZtElementText(255, true, false, "%04x", "%i"), "00ff");
    EXPECT_EQ(ZtElementText(255, true, false, "%s", "%i"), "255");   // not a display format of an int
    EXPECT_EQ(ZtElementText(0.5, false, false, "", "%.7g"), "0.5");
    // A format that is not for display is passed over in favour of the default one.
    EXPECT_EQ(ZtElementText(0.5, false, false, "%n", "%.7g"), "0.5");
}

TEST(ArrayText, WholeArrayTextAndPaste)
{
    // Commas, semicolons, tabs, line breaks and runs of blanks all separate values, and a run
    // counts once.
    ZtArrayTextValues v = ZtParseArrayText("1, 2;3\r\n4\t5  6 7", intArrayType, false, 0);
    EXPECT_EQ(v.found, 7);
    EXPECT_EQ(v.values, (std::vector<double>{1, 2, 3, 4, 5, 6, 7}));
    v = ZtParseArrayText("a b", intArrayType, true, 0);
    EXPECT_EQ(v.values, (std::vector<double>{'a', 'b'}));
    v = ZtParseArrayText("0.74 0.76", floatArrayType, false, 0.5);
    EXPECT_EQ(v.values, (std::vector<double>{0.5, 1.0}));
    // Halves go upwards, not away from zero: with a step of 2, 3 becomes 4 but -3 becomes -2.
    v = ZtParseArrayText("3 -3", int16ArrayType, false, 2);
    EXPECT_EQ(v.values, (std::vector<double>{4, -2}));
    // Counted up to the first number that is none, or that a float cannot hold (it would be infinite
    // on the DSP); the fixed-point arrays clip on their own.
    const struct {
        const char* text;
        int type;
        std::vector<double> values;
    } counted[] = {
        {"0.25 nan 0.5", floatArrayType, {0.25}},
        {"0.25 1e300 0.5", floatArrayType, {0.25}},
        {"-3.5e38 1", floatArrayType, {}},
        {"3.4028236e38", floatArrayType, {}},
        {"3.4028235e38 -3.4028235e38 1e-300", floatArrayType, {3.4028235e38, -3.4028235e38, 1e-300}},
        {"0.25 1e300", fract32ArrayType, {0.25, 1e300}},
    };
    // The rows bracket the largest float: 3.4028235e38 is kept and 3.4028236e38 stops the count. A
    // tiny 1e-300 passes since it cannot become infinite, and values after a refused number are
    // not counted even when good.
    for (const auto& c : counted) {
        v = ZtParseArrayText(c.text, c.type, false, 0);
        EXPECT_EQ(v.found, static_cast<int>(c.values.size())) << c.text;
        EXPECT_EQ(v.values, c.values) << c.text;
    }
    // Unlike the whole-array parser, the split leaves a semicolon inside its piece; the blank
    // after the comma and the empty line vanish.
    EXPECT_EQ(ZtSplitPastedText("1;2, 3\n\n4"), (std::vector<std::string>{"1;2", "3", "4"}));
    EXPECT_EQ(ZtExtraValuesText("taps", 9, 8), "taps: 9 values given, the array holds 8; the other 1 were ignored");
}

TEST(ArrayText, InlineEditorCharacters)
{
    EXPECT_TRUE(ZtInlineCharAllowed('5', false));
    EXPECT_TRUE(ZtInlineCharAllowed('e', false));
    EXPECT_FALSE(ZtInlineCharAllowed('x', false));
    EXPECT_TRUE(ZtInlineCharAllowed('x', true));
    // Backspace is refused even with the flag on, while the code 0xE9 passes with it off, although
    // a plain 'x' does not.
    EXPECT_FALSE(ZtInlineCharAllowed('\b', true));
    EXPECT_TRUE(ZtInlineCharAllowed(0xE9, false));
}

}  // namespace
