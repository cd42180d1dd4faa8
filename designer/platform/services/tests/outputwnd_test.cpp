/*
 * Feeds messages to fresh CRWStatusWnd objects and reads back the lines they hold. The tests pin
 * how long text is split, when old lines are dropped and how the change callback is told to show
 * or merely refresh. Whatever is added, dropped or cleared, the added count minus the removed
 * count must equal the lines held.
 */
#include <gtest/gtest.h>

#include "platform/services/outputwnd.h"

TEST(OutputWindow, ShortTextIsOneLineOfItsKind)
{
    CRWStatusWnd w;
    EXPECT_EQ(w.AddMessage("hello", 2), 1);
    ASSERT_EQ(w.Lines().size(), 1u);
    EXPECT_EQ(w.Lines()[0].text, "hello");
    EXPECT_EQ(w.Lines()[0].kind, 2);
}

TEST(OutputWindow, LongTextBreaksBeforeTheLastBlankWithin256)
{
    CRWStatusWnd w;
    std::string first(100, 'a');
    std::string second(156, 'b');
    // 100 + 1 + 156 makes 257 characters, one over the limit, so the text must break at its blank.
    w.AddMessage(first + " " + second, 1);
    ASSERT_EQ(w.Lines().size(), 2u);
    EXPECT_EQ(w.Lines()[0].text, first);
    EXPECT_EQ(w.Lines()[1].text, " " + second);   // 157 characters, the blank first
    EXPECT_EQ(w.Lines()[1].kind, 1);

    // Exactly 256 characters stay one line; a text whose only blank is the 257th is cut hard at 256.
    CRWStatusWnd exact;
    exact.AddMessage(std::string(256, 'x'), 0);
    EXPECT_EQ(exact.Lines().size(), 1u);
    CRWStatusWnd late;
    late.AddMessage(std::string(256, 'x') + " tail", 0);
    ASSERT_EQ(late.Lines().size(), 2u);
    EXPECT_EQ(late.Lines()[0].text.size(), 256u);
    EXPECT_EQ(late.Lines()[1].text, " tail");
}

TEST(OutputWindow, LongTextWithoutBlankIsCutAt256)
{
    CRWStatusWnd w;
    w.AddMessage(std::string(600, 'x').c_str(), 0);
    ASSERT_EQ(w.Lines().size(), 3u);
    EXPECT_EQ(w.Lines()[0].text.size(), 256u);
    EXPECT_EQ(w.Lines()[1].text.size(), 256u);
    // 600 - 2 * 256 leaves 88.
    EXPECT_EQ(w.Lines()[2].text.size(), 88u);
}

TEST(OutputWindow, KeepsAtMost501LinesDroppingTheOldest)
{
    CRWStatusWnd w;
    for (int i = 0; i < 600; ++i)
        w.AddMessage(std::to_string(i), 0);
    // The oldest line is deleted only once more than 500 are held.
    EXPECT_EQ(w.Lines().size(), 501u);
    EXPECT_EQ(w.Lines().back().text, "599");
    // 600 added less 501 kept drops "0" to "98".
    EXPECT_EQ(w.Lines().front().text, "99");
}

TEST(OutputWindow, OneLineGoesPerCallOnceFull)
{
    CRWStatusWnd w;
    for (int i = 0; i < 501; ++i)
        w.AddMessage(std::to_string(i), 0);
    w.AddMessage(std::string(600, 'x'), 2);   // three lines
    // One line is dropped before the three are added: 501 - 1 + 3 = 503, so a long message can
    // push the total past 501.
    EXPECT_EQ(w.Lines().size(), 503u);
    EXPECT_EQ(w.Lines().front().text, "1");
    EXPECT_EQ(w.AddedCount() - w.RemovedCount(), 503u);
}

TEST(OutputWindow, NullTextShowsTheWindowAndClearEmpties)
{
    CRWStatusWnd w;
    int refreshes = 0, shows = 0;
    w.m_onChanged = [&](bool show) { show ? ++shows : ++refreshes; };
    w.AddMessage(nullptr, 0);
    EXPECT_TRUE(w.Lines().empty());
    EXPECT_EQ(shows, 1);
    w.AddMessage("a", 0);
    EXPECT_EQ(shows, 2);
    w.mClearMessages();
    EXPECT_TRUE(w.Lines().empty());
    EXPECT_EQ(refreshes, 1);
    // Clearing must count its lines as removed: here one added, one removed.
    EXPECT_EQ(w.AddedCount(), w.RemovedCount());
}
