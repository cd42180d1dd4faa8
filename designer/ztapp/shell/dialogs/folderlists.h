// The decisions of the folder pages and the module pack dialog without a window: trailing separators,
// whether a folder list changed, the module packs the settings announce, and what a pack choice does
// to a page's list.
//
// Folders are compared exactly: on this system two names that differ in letter case are two folders.
#pragma once

#include <string>
#include <vector>

// The line without its trailing "/" and "\" characters.
std::string ZtCutTrailingSeparators(const std::string& line);
// The non-empty lines differ from the initial list in number or in any line at the same position.
bool ZtFolderListChanged(const std::vector<std::string>& lines, const std::vector<std::string>& initial);
// Every line without trailing separators, empty ones dropped: what is stored.
std::vector<std::string> ZtCleanFolderList(const std::vector<std::string>& lines);
// What the lines store differs from what the initial list stores (both cleaned): an edit that only adds
// or removes trailing separators, or a line of separators alone, stores nothing new.
bool ZtStoredFolderListChanged(const std::vector<std::string>& lines, const std::vector<std::string>& initial);

struct ZtModulePack {
    std::string name;
    std::string folder;   // full path
};
// The packs of the settings value ModulePacks/Items: entries "name=folder" each ended by ":" (text
// after the last ":" is ignored; an entry without "=" or with an empty name or folder is skipped;
// blanks around both are trimmed). A relative folder is taken below the program's folder.
std::vector<ZtModulePack> ZtParseModulePacks(const std::string& items, const std::string& programFolder);

// A page's list after the module pack dialog's OK: empty lines removed, every selected folder the list
// does not hold appended, every deselected folder it holds removed. The appended folders are returned.
std::vector<std::string> ZtApplyModulePackChoice(std::vector<std::string>& lines,
                                                 const std::vector<std::string>& selected,
                                                 const std::vector<std::string>& deselected);
