#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/services/fakes/fakes.h"
#include "ztapp/definitions/util/dlgfunctions.h"
#include "ztapp/definitions/util/ztutility.h"

TEST(ControlFunctions, ParseRGBTable)
{
    struct Case {
        const char* text;
        COLORREF colour;
    } cases[] = {
        {"255,128,0", 0x000080FF},
        {"230,230,230", 0x00E6E6E6},
        {"10,20", 0xFFFFFF},
        {"", 0xFFFFFF},
        {nullptr, 0xFFFFFF},
        {" 1 , 2 ,3x", 0x00030201},
        {"256,-1,513", 0x0001FF00},            // each part & 0xFF
        {"99999999999,0,0", 0x000000FF},      // beyond int: clamped, then & 0xFF
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseRGB(c.text), c.colour) << (c.text ? c.text : "(null)");
}

TEST(ControlFunctions, FitLabelTextTable)
{
    // One unit per character (an ellipsis is one), so the client width is the number of characters that fit.
    TextWidthFn chars = [](const std::string& line) {
        return static_cast<int>(std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; }));
    };
    struct Case {
        const char* label;
        const char* units;
        int width;
        const char* caption;
    } cases[] = {
        {"OutputGainLeft", nullptr, 12, "OutputGain\nLeft"},
        {"OutputGainLeft", "dB", 12, "OutputGain\nLeft\n(dB)"},
        {"Gain12dB", nullptr, 6, "Gain\n12dB"},             // the number stays with its unit
        {"Gain", nullptr, 10, "\nGain"},
        {"Gain", "dB", 10, "\nGain\n(dB)"},
        {"lowercaselabel", nullptr, 5, "\nlowe\u2026"},         // no break between parts fits: cut, never broken
        {"weights[0]", nullptr, 8, "weights\n[0]"},          // an element's index goes under its name
        {"weights[0]", nullptr, 6, "\nweigh\u2026"},
        {"my_long_name", nullptr, 8, "my_long\n_name"},
        {"Ab\nCdEfGh", "Hz", 4, "Ab\nCdEf... (Hz)"},         // a label that needs a third line is cut
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitLabelText(c.label, c.units, c.width, chars), c.caption) << c.label << " in " << c.width;
    EXPECT_EQ(FitLabelText(std::string(300, 'a').c_str(), nullptr, 1000, chars), "\n" + std::string(255, 'a'));
}

TEST(ControlFunctions, DecimalsAndSnapping)
{
    struct Case {
        double value;
        int decimals;
    } cases[] = {{0.5, 5}, {1, 5}, {-1, 5}, {0, 5}, {1.01, 4}, {10, 4}, {12.3, 3}, {-250, 2}, {99999, 0}, {100001, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(DecimalsForFiveDigits(c.value), c.decimals) << c.value;
    EXPECT_LT(DecimalsForFiveDigits(HUGE_VAL), -300);   // ends for infinity too

    EXPECT_DOUBLE_EQ(SnapToStep(0.26, 0.1), 0.3);
    EXPECT_DOUBLE_EQ(SnapToStep(0.26, 0), 0.26);
    EXPECT_DOUBLE_EQ(SnapToStep(0.26, -1), 0.26);
    EXPECT_DOUBLE_EQ(SnapToStep(-7, 5), -5);
}

TEST(ControlFunctions, IntOrHexExchange)
{
    struct Case {
        const char* text;
        const char* format;
        int value;
    } cases[] = {
        {"0x1F", nullptr, 31},   {"1F", "%04X", 31},   {"0x1Fz", "%d", 31}, {"12abc", "%d", 12},
        {"1F", "%d", 1},         {"  -7", "", -7},     {"ff", "%.2x", 255}, {"", nullptr, 0},
        {"FFFFFFFF", "%x", -1},  {"99999999999", nullptr, 2147483647},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DDX_IntOrHexSave(c.text, c.format), c.value) << c.text << " with " << (c.format ? c.format : "(null)");

    EXPECT_TRUE(IsHexFormat("0x%08X"));
    EXPECT_FALSE(IsHexFormat("%-4x"));
    EXPECT_FALSE(IsHexFormat("%d"));
    EXPECT_FALSE(IsHexFormat(nullptr));

    EXPECT_EQ(DDX_IntOrHexLoad(31, "0x%04X"), "0x001F");
    EXPECT_EQ(DDX_IntOrHexLoad(31, nullptr), "31");
    // A format from outside input is used only when it is one int conversion.
    EXPECT_EQ(DDX_IntOrHexLoad(31, "%s%n"), "31");
    EXPECT_EQ(DDX_IntOrHexLoad(31, "%d %d"), "31");
    EXPECT_EQ(DDX_IntOrHexLoad(31, "%*d"), "31");
}

TEST(ControlFunctions, DoubleExchange)
{
    ScopedServices services;
    double v = 7;
    EXPECT_TRUE(DDX_DoubleSave(" 2.5e1xyz", v));
    EXPECT_DOUBLE_EQ(v, 25);
    EXPECT_FALSE(DDX_DoubleSave("abc", v));
    EXPECT_DOUBLE_EQ(v, 25);
    ASSERT_EQ(services.boxes.shown.size(), 1u);
    EXPECT_EQ(services.boxes.shown[0].text, "Please enter a number.");
    EXPECT_EQ(services.boxes.shown[0].type, MB_OK);
    EXPECT_FALSE(ParseDoubleEditText(""));
    // What no variable, range or file can hold is no number either.
    for (const char* notFinite : {"nan", "-nan", "NaN(1)", "inf", "-Infinity", "1e999"}) {
        EXPECT_FALSE(ParseDoubleEditText(notFinite)) << notFinite;
        EXPECT_FALSE(DDX_DoubleSave(notFinite, v)) << notFinite;
        EXPECT_DOUBLE_EQ(v, 25);
    }
    services.boxes.shown.clear();

    EXPECT_EQ(DDX_DoubleLoad(1.23456, 2, nullptr), "1.23");
    EXPECT_EQ(DDX_DoubleLoad(1.5, 2, "%g dB"), "1.5 dB");
    EXPECT_EQ(DDX_DoubleLoad(1.5, 2, "%8.3lf"), "   1.500");
    EXPECT_EQ(DDX_DoubleLoad(1.5, 1, "%s"), "1.5");
    EXPECT_EQ(DDX_DoubleLoad(1.5, 1, "100%% %f %f"), "1.5");
}

TEST(ControlFunctions, DisplayFormatsBoundedToWhatAControlShows)
{
    // Width and precision up to 64 are used; beyond that the default format (these built texts of
    // hundreds of megabytes before).
    struct Case {
        const char* format;
        std::string asDouble, asInt;
    } cases[] = {
        {"%64d", "1.50", std::string(62, ' ') + "31"},
        {"%.64f", "1." + std::string(1, '5') + std::string(63, '0'), "31"},
        {"%65d", "1.50", "31"},
        {"%0200000000e", "1.50", "31"},
        {"%200000000d", "1.50", "31"},
        {"%.200000000f", "1.50", "31"},
        {"%1.99999999999999999999g", "1.50", "31"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DDX_DoubleLoad(1.5, 2, c.format), c.asDouble) << c.format;
        EXPECT_EQ(DDX_IntOrHexLoad(31, c.format), c.asInt) << c.format;
    }
    // The caller's own precision is bounded the same way.
    EXPECT_EQ(DDX_DoubleLoad(0.5, 200000000, nullptr).size(), 2u + 64u);
}

// A module file's "format" is a display format only when it is one conversion of the value's kind.
TEST(ControlFunctions, DisplayFormatOfTheValuesKindOrTheDefault)
{
    struct Case {
        const char* format;
        std::string asDouble, asInt;
    } cases[] = {
        {"%08.3f", "0001.500", "7"},
        {"Cur %.1f", "Cur 1.5", "7"},
        {"%x", "1.50", "7"},
        {"%04X h", "1.50", "0007 h"},
        {"%d%d", "1.50", "7"},
        {"%s", "1.50", "7"},
        {"%n", "1.50", "7"},
        {"%c", "1.50", "7"},
        {"", "1.50", "7"},
        {"100%%", "1.50", "7"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatDisplayDouble(c.format, 1.5, "%.2f"), c.asDouble) << c.format;
        EXPECT_EQ(FormatDisplayInt(c.format, 7, "%d"), c.asInt) << c.format;
    }
    EXPECT_EQ(FormatDisplayDouble(nullptr, 1.5, "%.2f"), "1.50");
}

TEST(ControlFunctions, ParseCtrlTypeTable)
{
    using Map = std::map<std::string, std::string>;
    struct Case {
        const char* text;
        const char* type;
        Map attributes;
    } cases[] = {
        {"slider: Min=0 Max=10 units=dB", "slider", {{"min", "0"}, {"max", "10"}, {"units", "dB"}}},
        {"knob", "knob", {{"kept", "yes"}}},                       // no colon: map left as it was
        {"meter:  Style=BAR  bogus Min=1", "meter", {{"style", "bar"}}},   // a pair without "=" ends the list
        {"toggle:", "toggle", {}},
        {"slider: UNITS=mV max=1 max=2", "slider", {{"units", "mV"}, {"max", "2"}}},
        {" Spaced :a=b", " Spaced ", {{"a", "b"}}},
    };
    for (const Case& c : cases) {
        Map m{{"kept", "yes"}};
        EXPECT_EQ(ParseCtrlType(c.text, m), c.type) << c.text;
        EXPECT_EQ(m, c.attributes) << c.text;
    }
}

TEST(ControlFunctions, PumpGoesToTheShell)
{
    PumpMessages();   // no shell: nothing happens
    ScopedServices services;
    PumpMessages();
    PumpMessages();
    EXPECT_EQ(services.frame.pumps, 2);
}
