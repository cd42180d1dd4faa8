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

TEST(OutputWindow, LongTextBreaksAtLastBlankWithin256)
{
    CRWStatusWnd w;
    std::string first(200, 'a');
    std::string second(100, 'b');
    w.AddMessage(first + " " + second, 1);
    ASSERT_EQ(w.Lines().size(), 2u);
    EXPECT_EQ(w.Lines()[0].text, first);
    EXPECT_EQ(w.Lines()[1].text, second);
    EXPECT_EQ(w.Lines()[1].kind, 1);
}

TEST(OutputWindow, LongTextWithoutBlankIsCutAt256)
{
    CRWStatusWnd w;
    w.AddMessage(std::string(600, 'x').c_str(), 0);
    ASSERT_EQ(w.Lines().size(), 3u);
    EXPECT_EQ(w.Lines()[0].text.size(), 256u);
    EXPECT_EQ(w.Lines()[1].text.size(), 256u);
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
    EXPECT_EQ(w.Lines().front().text, "99");
}

TEST(OutputWindow, NullTextOnlyRefreshesAndClearEmpties)
{
    CRWStatusWnd w;
    int refreshes = 0, shows = 0;
    w.m_onChanged = [&](bool show) { show ? ++shows : ++refreshes; };
    w.AddMessage(nullptr, 0);
    EXPECT_TRUE(w.Lines().empty());
    EXPECT_EQ(refreshes, 1);
    w.AddMessage("a", 0);
    EXPECT_EQ(shows, 1);
    w.mClearMessages();
    EXPECT_TRUE(w.Lines().empty());
}
