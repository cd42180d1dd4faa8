#include "ztapp/shell/core/ztmenulists.h"

#include <algorithm>

#include "platform/services/strutil.h"
#include "ztapp/shell/core/ztcommands.h"

std::string ZtRecentFileText(const std::string& path)
{
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const std::size_t last = p.find_last_of('/');
    if (last == std::string::npos)
        return "/" + p;
    const std::string name = p.substr(last + 1);
    const std::string folderPath = p.substr(0, last);
    const std::size_t prev = folderPath.find_last_of('/');
    const std::string folder = prev == std::string::npos ? folderPath : folderPath.substr(prev + 1);
    if (folder.empty())
        return "/" + name;
    return "/" + folder + "/" + name;
}

std::vector<ZtMenuSlot> ZtRecentFileSlots(const std::vector<std::string>& files, int fileMax, int slots, int toolMode,
                                          const std::function<bool(const std::string&)>& exists)
{
    const bool enabled = toolMode == 0 || toolMode == 1;
    std::vector<ZtMenuSlot> out;
    const int filled = std::min(fileMax, slots);
    for (std::size_t i = 0; i < files.size() && static_cast<int>(out.size()) < filled; ++i) {
        if (!exists(files[i]))
            continue;
        out.push_back({ztcmd::RecentFirst + static_cast<int>(i), ZtRecentFileText(files[i]), enabled});
    }
    while (static_cast<int>(out.size()) < slots)
        out.push_back({ztcmd::RecentFirst + static_cast<int>(out.size()), "No Recent File", false});
    return out;
}

std::vector<ZtMenuSlot> ZtRecentSessionSlots(const std::vector<std::string>& names, int toolMode)
{
    const bool enabled = toolMode == 0 || toolMode == 1;
    std::vector<ZtMenuSlot> out;
    for (int i = 0; i < 4; ++i) {
        if (static_cast<std::size_t>(i) < names.size())
            out.push_back({ztcmd::RecentPlatformFirst + i, names[static_cast<std::size_t>(i)], enabled});
        else
            out.push_back({ztcmd::RecentPlatformFirst + i, "No Recent Platform", false});
    }
    return out;
}

ZtComboEntries ZtSampleRateEntries(const std::vector<int>& rates, double assumedRate)
{
    ZtComboEntries e;
    e.values = rates;
    std::sort(e.values.begin(), e.values.end());
    for (std::size_t i = 0; i < e.values.size(); ++i) {
        e.texts.push_back(zt::StrPrintf("%.2f", static_cast<double>(e.values[i])));
        if (e.selected < 0 && static_cast<double>(e.values[i]) == assumedRate)
            e.selected = static_cast<int>(i);
    }
    return e;
}

ZtComboEntries ZtTickSizeEntries(const std::vector<int>& sizes, int tickSize)
{
    ZtComboEntries e;
    e.values = sizes;
    std::sort(e.values.begin(), e.values.end());
    for (std::size_t i = 0; i < e.values.size(); ++i) {
        e.texts.push_back(std::to_string(e.values[i]));
        if (e.selected < 0 && e.values[i] == tickSize)
            e.selected = static_cast<int>(i);
    }
    return e;
}
