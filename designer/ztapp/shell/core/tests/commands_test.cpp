// The run-time menu lists and the toolbar's boxes: which recent files are offered and how they read,
// and how the platform's rates and tick sizes are listed and matched.
#include <gtest/gtest.h>

#include <set>

#include "ztapp/shell/core/ztcommands.h"
#include "ztapp/shell/core/ztmenulists.h"

TEST(RecentMenu, MissingFilesAreSkippedAndTheRestClosesUp)
{
    const std::vector<std::string> files = {"/s/One/One.zts", "/s/Gone/Gone.zts", "/s/Two/Two.zts", "Three.zts"};
    const std::set<std::string> existing = {"/s/One/One.zts", "/s/Two/Two.zts", "Three.zts"};
    auto exists = [&](const std::string& f) { return existing.count(f) > 0; };

    auto slots = ZtRecentFileSlots(files, 4, 4, 1, exists, "/home/ann");
    ASSERT_EQ(slots.size(), 4u);
    EXPECT_EQ(slots[0].text, "/s/One/One.zts");
    EXPECT_EQ(slots[0].command, ztcmd::RecentFirst + 0);
    EXPECT_EQ(slots[1].text, "/s/Two/Two.zts");
    EXPECT_EQ(slots[1].command, ztcmd::RecentFirst + 2);   // the file's index in the list
    EXPECT_EQ(slots[2].text, "Three.zts");
    EXPECT_TRUE(slots[2].enabled);
    EXPECT_EQ(slots[3].text, "No Recent File");
    EXPECT_FALSE(slots[3].enabled);

    // Greyed in monitor and tuning mode; FileMax limits the filled slots.
    for (int mode : {2, 3})
        for (const ZtMenuSlot& s : ZtRecentFileSlots(files, 4, 4, mode, exists, "/home/ann"))
            EXPECT_FALSE(s.enabled);
    auto one = ZtRecentFileSlots(files, 1, 4, 0, exists, "/home/ann");
    EXPECT_EQ(one[0].text, "/s/One/One.zts");
    EXPECT_EQ(one[1].text, "No Recent File");
}

// A recent system reads as the place it is in: never as a file at the root of the disk.
TEST(RecentMenu, ARecentFileReadsAsItsWholePathShortenedInTheMiddle)
{
    const std::string home = "/home/ann";
    struct Row {
        const char* path;
        const char* text;
    } rows[] = {
        {"/home/ann/Systems/Mix/Mix.zts", "~/Systems/Mix/Mix.zts"},     // the home folder as "~"
        {"/home/ann/Mix.zts", "~/Mix.zts"},
        {"/home/anna/Mix/Mix.zts", "/home/anna/Mix/Mix.zts"},            // only the home folder itself
        {"/srv/Mix/Mix.zts", "/srv/Mix/Mix.zts"},
        {"/Mix.zts", "/Mix.zts"},                                        // a file at the root reads as one
        // A system under a deep working folder: the first folder, the system's folder and its file.
        {"/data/zenthra/build/bin/Designer/Work/SampleSystem/SampleSystem.zts",
         "/data/\u2026/Work/SampleSystem/SampleSystem.zts"},
        // As many of the folders before the name as fit in 50 characters.
        {"/home/ann/projects/2026/customer/amplifier/Systems/Mix/Mix.zts",
         "~/\u2026/2026/customer/amplifier/Systems/Mix/Mix.zts"},
        // A name longer than the room is kept whole.
        {"/a/b/c/A_very_long_system_name_that_fills_the_whole_menu_item.zts",
         "/a/\u2026/A_very_long_system_name_that_fills_the_whole_menu_item.zts"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ZtRecentFileText(r.path, home), r.text) << r.path;
    EXPECT_EQ(ZtRecentFileText("/home/ann/Mix/Mix.zts", ""), "/home/ann/Mix/Mix.zts") << "no home folder known";
    EXPECT_EQ(ZtRecentFileText("/home/ann/Mix/Mix.zts", "/home/ann/"), "~/Mix/Mix.zts");
}

TEST(RecentMenu, PlatformSlots)
{
    auto slots = ZtRecentSessionSlots({"Koral Evaluation Board", "Greywing"}, 0);
    ASSERT_EQ(slots.size(), 4u);
    EXPECT_EQ(slots[1].text, "Greywing");
    EXPECT_EQ(slots[1].command, 20011);
    EXPECT_TRUE(slots[1].enabled);
    EXPECT_EQ(slots[2].text, "No Recent Platform");
    EXPECT_FALSE(slots[2].enabled);
    EXPECT_FALSE(ZtRecentSessionSlots({"A"}, 3)[0].enabled);
}

TEST(ToolbarBoxes, RatesSortedAscendingAndMatched)
{
    ZtComboEntries rates = ZtSampleRateEntries({48000, 44100, 96000}, 44100.0);
    EXPECT_EQ(rates.texts, (std::vector<std::string>{"44100.00", "48000.00", "96000.00"}));
    EXPECT_EQ(rates.selected, 0);
    EXPECT_EQ(ZtSampleRateEntries({48000, 44100}, 32000.0).selected, -1);
    EXPECT_TRUE(ZtSampleRateEntries({}, 48000.0).texts.empty());

    ZtComboEntries ticks = ZtTickSizeEntries({128, 32, 64}, 64);
    EXPECT_EQ(ticks.texts, (std::vector<std::string>{"32", "64", "128"}));
    EXPECT_EQ(ticks.values[ticks.selected], 64);
    EXPECT_EQ(ZtTickSizeEntries({32}, 16).selected, -1);
}
