// Names from outside files that the program turns into file names.
#include <gtest/gtest.h>

#include <string>

#include "platform/services/filename.h"

TEST(PlainFileName, RefusesEveryNameThatLeavesOrBreaksItsFolder)
{
    struct Case {
        std::string name;
        bool plain;
    };
    const Case cases[] = {
        {"System 1", true},
        {"Mixer-Stereo_2.v3", true},
        {"..hidden", true},                       // no separator: stays in its folder
        {"Gr\xC3\xBC\xC3\x9F\x65", true},         // UTF-8 letters
        {"", false},
        {".", false},
        {"..", false},
        {"../../../../x/evil", false},
        {"a/b", false},
        {"a\\b", false},
        {std::string("a\0b", 3), false},
        {"tab\there", false},
        {"line\r", false},
        {"del\x7F", false},
        {"caf\xE9", false},                       // a Latin-1 byte
        {"\xC0\xAF", false},                      // an overlong "/"
        {"\xED\xA0\x80", false},                  // a surrogate
        {"\xE2\x82", false},                      // cut short
        {std::string(255, 'n'), true},
        {std::string(256, 'n'), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zt::IsPlainFileName(c.name), c.plain) << '"' << c.name << '"';
        if (!c.plain) {
            EXPECT_NE(zt::PlainFileNameFault(c.name), nullptr);
        }
    }
}

TEST(PlainFileName, TheSuffixCountsTowardsTheLimit)
{
    EXPECT_TRUE(zt::IsPlainFileName(std::string(251, 's'), 4));
    EXPECT_FALSE(zt::IsPlainFileName(std::string(252, 's'), 4));
}
