// The items of the run-time menus and the toolbar's lists: the Recent and Recent Platforms submenus,
// the sample-rate and tick-size boxes.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct ZtMenuSlot {
    int command = 0;
    std::string text;
    bool enabled = false;
};

// The Recent submenu's slots (400 + slot): existing files only, each shown by ZtRecentFileText, the
// command carrying the file's index in the list; the rest "No Recent File", greyed. Greyed in tool
// modes 2 and 3.
std::vector<ZtMenuSlot> ZtRecentFileSlots(const std::vector<std::string>& files, int fileMax, int slots, int toolMode,
                                          const std::function<bool(const std::string&)>& exists,
                                          const std::string& home);
// How a recent system file reads in the menu: its whole path, so that it never reads as a file at the
// root, with the home folder written "~" as a file manager writes it; a path longer than
// kRecentTextMax characters keeps its first folder, its file name and the folders right before the
// name that fit, with "/…" for the folders left out ("/data/…/SampleSystem/SampleSystem.zts").
constexpr std::size_t kRecentTextMax = 50;
constexpr const char* kEllipsis = "/\u2026";
std::string ZtRecentFileText(const std::string& path, const std::string& home);
// The Recent Platforms submenu's four slots (20010 + i).
std::vector<ZtMenuSlot> ZtRecentSessionSlots(const std::vector<std::string>& names, int toolMode);

// A list box's entries sorted ascending with the index of the entry equal to the current value (-1
// when none is).
struct ZtComboEntries {
    std::vector<std::string> texts;
    std::vector<int> values;
    int selected = -1;
};
// Sample rates as "%.2f", matched against the layout's assumed rate.
ZtComboEntries ZtSampleRateEntries(const std::vector<int>& rates, double assumedRate);
// Tick sizes as "%d", matched against the layout's tick size.
ZtComboEntries ZtTickSizeEntries(const std::vector<int>& sizes, int tickSize);
// Whether choosing a rate in the sample-rate list changes what the layout holds (its assumed rate and
// its rate property, both written by its next save): the list applies its rate each time it closes.
bool ZtSampleRateChoiceChanges(int chosen, double assumedRate, int rateProperty);
