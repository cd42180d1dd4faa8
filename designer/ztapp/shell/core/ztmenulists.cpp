/*
 * Builds menu slots and list-box entries from plain lists of files, platforms and numbers. Each
 * function works from its arguments alone, so the result has to be built again when the lists, the
 * tool mode or the current value change. Recent-file slots take their texts from ZtRecentFileText;
 * box entries hold texts and values in the same sorted order.
 */
#include "ztapp/shell/core/ztmenulists.h"

#include <algorithm>

#include "platform/services/strutil.h"
#include "ztapp/shell/core/ztcommands.h"

namespace {

// Characters, not bytes: a UTF-8 name counts each of its letters once.
std::size_t TextLength(const std::string& s)
{
    // Bytes of the form 10xxxxxx continue a UTF-8 letter and are not counted, so "é" counts as 1
    // rather than 2.
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

std::string ZtRecentFileText(const std::string& path, const std::string& home)
{
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    std::string h = home;
    while (h.size() > 1 && h.back() == '/')
        h.pop_back();
    // The character after the prefix must be a slash: with home /home/u, /home/u/a.zts becomes
    // ~/a.zts, while /home/u2/a.zts stays whole. The length test rules out a home of "/".
    if (h.size() > 1 && h.front() == '/' && p.size() > h.size() && p.compare(0, h.size(), h) == 0 && p[h.size()] == '/')
        p = "~" + p.substr(h.size());
    if (TextLength(p) <= kRecentTextMax)
        return p;
    // The first folder ("~" or "/work"), then the name and the folders right before it that still fit.
    const std::size_t headEnd = p.find('/', p.front() == '/' ? 1 : 0);
    if (headEnd == std::string::npos)
        return p;
    const std::string head = p.substr(0, headEnd);
    std::size_t cut = p.find_last_of('/');
    // With a single folder before the name there is nothing to leave out, so the path stays whole
    // even beyond the limit.
    if (cut <= headEnd)
        return p;
    // Each round moves the cut one folder to the left while the result still fits. The name itself
    // is kept untested, so a very long one can exceed kRecentTextMax.
    for (;;) {
        const std::size_t before = p.find_last_of('/', cut - 1);
        if (before == std::string::npos || before <= headEnd)
            break;
        if (TextLength(head) + TextLength(kEllipsis) + TextLength(p.substr(before)) > kRecentTextMax)
            break;
        cut = before;
    }
    return head + kEllipsis + p.substr(cut);
}

std::vector<ZtMenuSlot> ZtRecentFileSlots(const std::vector<std::string>& files, int fileMax, int slots, int toolMode,
                                          const std::function<bool(const std::string&)>& exists,
                                          const std::string& home)
{
    const bool enabled = toolMode == 0 || toolMode == 1;
    std::vector<ZtMenuSlot> out;
    const int filled = std::min(fileMax, slots);
    for (std::size_t i = 0; i < files.size() && static_cast<int>(out.size()) < filled; ++i) {
        if (!exists(files[i]))
            continue;
        // The index counts missing files too: if the first of two files is gone, the second fills
        // the first slot with command 401.
        out.push_back({ztcmd::RecentFirst + static_cast<int>(i), ZtRecentFileText(files[i], home), enabled});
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
    // Sorted before the search, because selected is an index into the sorted list: rates 48000 and
    // 44100 with 48000 assumed give 1.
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
        // The first equal entry wins, so duplicates do not move the selection.
        if (e.selected < 0 && e.values[i] == tickSize)
            e.selected = static_cast<int>(i);
    }
    return e;
}

bool ZtSampleRateChoiceChanges(int chosen, double assumedRate, int rateProperty)
{
    // Both values must already match: choosing 48000 over an assumed 48000.0 is still a change
    // while the property reads 44100.
    return static_cast<double>(chosen) != assumedRate || chosen != rateProperty;
}
