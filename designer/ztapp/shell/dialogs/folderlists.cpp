/*
 * Works on folder lists as plain strings and vectors, with no state between calls. Change
 * detection cleans both lists through ZtCutTrailingSeparators and then compares them in order. The
 * pack functions turn a settings string into names with folder paths, and merge a choice into a
 * page's list in place.
 */
#include "ztapp/shell/dialogs/folderlists.h"

#include <algorithm>

#include "platform/services/strutil.h"
#include "ztapp/definitions/util/file.h"

// "/a/b//" gives "/a/b"; a line of separators alone gives an empty string.
std::string ZtCutTrailingSeparators(const std::string& line)
{
    std::size_t n = line.size();
    while (n > 0 && (line[n - 1] == '/' || line[n - 1] == '\\')) --n;
    return line.substr(0, n);
}

// Order counts, so moving a line is a change. The initial list is not filtered and is expected
// without empty lines.
bool ZtFolderListChanged(const std::vector<std::string>& lines, const std::vector<std::string>& initial)
{
    std::vector<std::string> shown;
    for (const std::string& l : lines)
        if (!l.empty()) shown.push_back(l);
    return shown != initial;
}

std::vector<std::string> ZtCleanFolderList(const std::vector<std::string>& lines)
{
    std::vector<std::string> out;
    for (const std::string& l : lines) {
        std::string cut = ZtCutTrailingSeparators(l);
        if (!cut.empty()) out.push_back(std::move(cut));
    }
    return out;
}

bool ZtStoredFolderListChanged(const std::vector<std::string>& lines, const std::vector<std::string>& initial)
{
    return ZtCleanFolderList(lines) != ZtCleanFolderList(initial);
}

std::vector<ZtModulePack> ZtParseModulePacks(const std::string& items, const std::string& programFolder)
{
    std::vector<ZtModulePack> packs;
    std::size_t start = 0;
    // The step sits in the loop header, so skipped entries advance too. "a=x:b=y" yields just "a",
    // as "b=y" has no closing colon.
    for (std::size_t colon; (colon = items.find(':', start)) != std::string::npos; start = colon + 1) {
        const std::string entry = items.substr(start, colon - start);
        // The first "=" splits the entry, so a folder may contain further ones.
        const std::size_t eq = entry.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string name = zt::TrimBlanks(entry.substr(0, eq));
        const std::string folder = zt::TrimBlanks(entry.substr(eq + 1));
        if (name.empty() || folder.empty())
            continue;
        packs.push_back({name, FileName(ToPosixPath(folder), programFolder.c_str()).path()});
    }
    return packs;
}

std::vector<std::string> ZtApplyModulePackChoice(std::vector<std::string>& lines,
                                                 const std::vector<std::string>& selected,
                                                 const std::vector<std::string>& deselected)
{
    lines.erase(std::remove(lines.begin(), lines.end(), std::string()), lines.end());
    std::vector<std::string> added;
    for (const std::string& f : selected)
        if (std::find(lines.begin(), lines.end(), f) == lines.end()) {
            lines.push_back(f);
            added.push_back(f);
        }
    for (const std::string& f : deselected) lines.erase(std::remove(lines.begin(), lines.end(), f), lines.end());
    return added;
}
