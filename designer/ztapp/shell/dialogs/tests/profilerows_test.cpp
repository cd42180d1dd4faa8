// Profiling rows without a window: reading row texts, sorting by each column in both directions, the
// four formats with running totals, and the CSV text byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "ztapp/shell/dialogs/profilerows.h"

namespace {

// Instances by key: class and instance names.
CProfileRows::Resolver Layout(std::map<unsigned, std::pair<std::string, std::string>> instances)
{
    return [instances](unsigned key, std::string& cls, std::string& module) {
        auto it = instances.find(key);
        if (it == instances.end()) return false;
        cls = it->second.first;
        module = it->second.second;
        return true;
    };
}

std::vector<std::string> Names(const CProfileRows& rows)
{
    std::vector<std::string> out;
    for (const CProfileRow& r : rows.mGetRows()) out.push_back(r.moduleName);
    return out;
}

const auto kLayout = Layout({{11, {"Gain", "Left"}}, {12, {"Mixer", "Bus"}}, {13, {"Gain", "right"}}, {14, {"Delay", "Echo"}}});

std::vector<std::string> Texts()
{
    // key, rate, block, average, peak, clock, tick
    return {CProfileRows::mRowText(11, 48000, 32, 640, 900, 200, 32), CProfileRows::mRowText(12, 48000, 32, 3200, 3300, 200, 32),
            CProfileRows::mRowText(13, 48000, 32, 640, 1000, 200, 32), CProfileRows::mRowText(14, 48000, 32, 96, 128, 200, 32)};
}

}  // namespace

TEST(ProfileRows, SortedByEachColumnInBothDirections)
{
    CProfileRows rows;
    rows.mRefresh(Texts(), kLayout);
    // No sort column yet: as column 0, largest first.
    EXPECT_EQ(Names(rows), (std::vector<std::string>{"Bus", "right", "Left", "Echo"}));
    struct Row {
        int column, descending;
        bool peak;
        std::vector<std::string> order;
    } table[] = {
        {0, 0, false, {"Echo", "Left", "right", "Bus"}},   // class, then instance (ignoring case)
        {0, 1, false, {"Bus", "right", "Left", "Echo"}},
        {1, 0, false, {"Bus", "Echo", "Left", "right"}},
        {1, 1, false, {"right", "Left", "Echo", "Bus"}},
        {2, 1, false, {"Bus", "right", "Left", "Echo"}},   // equal averages: instance names decide
        {2, 0, false, {"Echo", "Left", "right", "Bus"}},
        {2, 1, true, {"Bus", "right", "Left", "Echo"}},     // peaks: 3300, 1000, 900, 128
        {3, 0, true, {"Echo", "Left", "right", "Bus"}},     // column 3 sorts as column 2
    };
    for (const Row& r : table) {
        SCOPED_TRACE(std::to_string(r.column) + "/" + std::to_string(r.descending));
        rows.mSetShowPeak(r.peak);
        rows.mSort(r.column, r.descending);
        EXPECT_EQ(Names(rows), r.order);
    }
    // A first click on a column sorts descending, the second reverses; column 3 is not clickable.
    rows.mSetShowPeak(false);
    ASSERT_TRUE(rows.mColumnClick(1));
    EXPECT_EQ(rows.mGetDescending(), 1);
    ASSERT_TRUE(rows.mColumnClick(1));
    EXPECT_EQ(rows.mGetDescending(), 0);
    EXPECT_FALSE(rows.mColumnClick(3));
    EXPECT_EQ(rows.mGetSortColumn(), 1);
}

TEST(ProfileRows, FormatsRunningTotalsAndCsv)
{
    CProfileRows rows;
    rows.mRefresh(Texts(), kLayout);
    rows.mSort(2, 1);
    struct Row {
        int format;
        const char* title;
        std::vector<std::string> values, totals;
    } table[] = {
        {0, "Cycles/sample", {"100.00", "20.00", "20.00", "3.00"}, {"100.00", "120.00", "140.00", "143.00"}},
        {1, "Cycles/block", {"3200", "640", "640", "96"}, {"3200", "3840", "4480", "4576"}},
        {2, "DSP %", {"2.4000", "0.4800", "0.4800", "0.0720"}, {"2.4000", "2.8800", "3.3600", "3.4320"}},
        {3, "MIPs", {"4.80", "0.96", "0.96", "0.14"}, {"4.80", "5.76", "6.72", "6.86"}},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(r.title);
        rows.mSetFormat(r.format);
        rows.mRefresh(Texts(), kLayout);
        EXPECT_EQ(rows.mGetValueTitle(), r.title);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(rows.mGetRows()[i].valueText, r.values[i]);
            EXPECT_EQ(rows.mGetRows()[i].cumulativeText, r.totals[i]);
        }
    }
    rows.mSetFormat(0);
    rows.mRefresh(Texts(), kLayout);
    EXPECT_EQ(rows.mCsv(), "Class,Name,Cycles/sample,Cumulative\r\n"
                           "Mixer,Bus,100.00,100.00\r\n"
                           "Gain,right,20.00,120.00\r\n"
                           "Gain,Left,20.00,140.00\r\n"
                           "Delay,Echo,3.00,143.00\r\n");
    // Bars: the largest value fills the area; the last running total too.
    EXPECT_EQ(rows.mBarWidth(rows.mGetRows()[0], false, 100), 100);
    EXPECT_EQ(rows.mBarWidth(rows.mGetRows()[1], false, 100), 20);
    EXPECT_EQ(rows.mBarWidth(rows.mGetRows()[3], true, 100), 100);
}

TEST(ProfileRows, BrokenRowsGiveEmptyRowsAndNoNaN)
{
    CProfileRows rows;
    rows.mSetFormat(CProfileRows::kDspPercent);
    const std::vector<std::string> texts = {
        CProfileRows::mRowText(11, 48000, 32, 500, 600, 0, 0),   // clock and tick size 0
        "99,48000,32,100,100,200,32",                            // no such instance
        "",                                                       // empty text
        "12,48000",                                               // ends early
        "not a number",
    };
    rows.mRefresh(texts, kLayout);
    ASSERT_EQ(rows.mGetRows().size(), texts.size());
    for (const CProfileRow& r : rows.mGetRows()) {
        EXPECT_TRUE(std::isfinite(r.value));
        EXPECT_TRUE(std::isfinite(r.cumulative));
        EXPECT_EQ(r.valueText.find_first_of("ni"), std::string::npos) << r.valueText;   // no "nan", no "inf"
    }
    // A single row with a value: its bar and its running total's bar fill the area; rows of 0 none.
    EXPECT_EQ(rows.mGetMax(), 1.0) << "no value above 0: bars stay empty";
    std::size_t unresolved = 0;
    for (const CProfileRow& r : rows.mGetRows())
        if (r.className.empty() && r.averageCycles == 0) ++unresolved;
    EXPECT_EQ(unresolved, 3u);

    // A row text longer than any fixed cut is read whole.
    CProfileRows one;
    one.mSetFormat(CProfileRows::kCyclesPerBlock);
    one.mRefresh({CProfileRows::mRowText(4294967295u, 4294967295u, 4294967295u, 4294967295u, 7, 123456789.125,
                                         987654321.5)},
                 Layout({{4294967295u, {"Big", "One"}}}));
    ASSERT_EQ(one.mGetRows().size(), 1u);
    EXPECT_EQ(one.mGetRows()[0].peakCycles, 7u);
    EXPECT_NEAR(one.mGetRows()[0].tickSize, 987654321.5, 1000);
    EXPECT_EQ(one.mBarWidth(one.mGetRows()[0], false, 80), 80);
    EXPECT_EQ(one.mBarWidth(one.mGetRows()[0], true, 80), 80);
}

TEST(ProfileRows, CsvQuotesFieldsThatNeedIt)
{
    CProfileRows rows;
    rows.mRefresh({CProfileRows::mRowText(1, 48000, 32, 64, 64, 200, 32)},
                  Layout({{1, {"Mix,Er", "say \"hi\"\nthere"}}}));
    EXPECT_EQ(rows.mCsv(), "Class,Name,Cycles/sample,Cumulative\r\n"
                           "\"Mix,Er\",\"say \"\"hi\"\"\nthere\",2.00,2.00\r\n");
}
