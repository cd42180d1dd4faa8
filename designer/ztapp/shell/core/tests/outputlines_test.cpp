// The lines of a cut Output line's tip: broken at spaces, inside a long path after a '/', between whole
// characters, never wider than the room given.
#include <gtest/gtest.h>

#include <algorithm>

#include "ztapp/shell/core/outputlines.h"

namespace {

// One unit per character, as a fixed-width font measures.
int Characters(std::string_view s)
{
    // In UTF-8 the bytes after a character's first have 10 as their top bits and are not counted,
    // so "\xC3\xA9" is two bytes but one unit.
    return static_cast<int>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

TEST(TipWrap, LinesBreakAtSpacesThenInsideWordsTooWide)
{
    struct Case {
        const char* what;
        std::string text;
        int width;
        std::string wrapped;
    };
    // Widths are in characters here. "/home/user/Systems/" is 19 of the 20 allowed, so the line
    // ends at that '/'. In "/a/bcdefghijklmnop" the last '/' that fits would leave a line of only
    // 3 out of 8, so the word is cut at the full width instead.
    const Case cases[] = {
        {"fits: as it is", "Opening a.zts", 20, "Opening a.zts"},
        {"at the spaces", "aaa bbb ccc", 7, "aaa bbb\nccc"},
        {"a path after its last '/' that fits", "/home/user/Systems/Very/Long.zts", 20,
         "/home/user/Systems/\nVery/Long.zts"},
        {"a '/' early in what fits is not worth a short line", "/a/bcdefghijklmnop", 8, "/a/bcdef\nghijklmn\nop"},
        {"no '/': where the width runs out", "abcdefghij", 4, "abcd\nefgh\nij"},
        {"a word too wide after others starts its own lines", "Error: abcdefghij", 8, "Error:\nabcdefgh\nij"},
        {"never inside a character", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 2,
         "\xC3\xA9\xC3\xA9\n\xC3\xA9\xC3\xA9\n\xC3\xA9"},
        {"its own line breaks stay", "ab\ncd ef", 4, "ab\ncd\nef"},
        {"a space before a word too wide makes no empty line", " /tmp/abcdefgh", 6, "/tmp/\nabcdef\ngh"},
        {"no room known: as it is", "aaa bbb ccc", 0, "aaa bbb ccc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZtWrapTipText(c.text, c.width, Characters), c.wrapped) << c.what;
}

TEST(TipWrap, ALongMessageKeepsEveryCharacterOnLinesThatFit)
{
    // The run of 300 letters has neither a space nor a '/', so it has to be cut at the width
    // several times.
    const std::string text = "Error: the system was not saved: cannot create a file in /srv/" + std::string(300, 'x') +
                             "/Systems/Stage: Permission denied";
    const std::string wrapped = ZtWrapTipText(text, 37, Characters);
    // Lengths are taken in bytes, which equal characters because the text is plain ASCII. After
    // the loop start is at the last line, which has no '\n' behind it and is checked on its own.
    std::size_t start = 0;
    for (std::size_t end; (end = wrapped.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 37u) << wrapped.substr(start, end - start);
    EXPECT_LE(wrapped.size() - start, 37u);
    // A break may take the place of a space or be put inside a word, so both are dropped from the
    // two texts before comparing; what is left must agree in content and order.
    auto letters = [](std::string s) {
        s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\n'; }), s.end());
        return s;
    };
    EXPECT_EQ(letters(wrapped), letters(text));
}

}  // namespace
