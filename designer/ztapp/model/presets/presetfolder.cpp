// The presets of a layout as files of its preset folder.
#include <algorithm>
#include <filesystem>
#include <memory>

#include "platform/services/strutil.h"
#include "ztapp/model/presets/presetmgr.h"

namespace fs = std::filesystem;

namespace {

// Turns a folder's preset files into presets in a caller-held list and keeps that list free of
// duplicate names. Listing filters and sorts the paths, and loading derives each preset's name
// from its path and skips names already present. Lookup ignores case, and both loading and
// replacing rely on it. The list's raw pointers own their presets.
bool EndsWithTxt(const std::string& name)
{
    return name.size() > 4 && zt::EqualsNoCase(std::string_view(name).substr(name.size() - 4), ".txt");
}

}  // namespace

std::vector<std::string> ListPresetFiles(const std::string& folder)
{
    std::vector<std::string> out;
    std::error_code ec;
    // The error_code forms do not throw: a missing folder gives an empty list, and a failure
    // midway ends the walk with the files found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fe;
        // A symbolic link is no preset file of this folder, even when it points at one.
        if (it->is_symlink(fe) || !it->is_regular_file(fe)) continue;
        std::string name = it->path().filename().string();
        if (EndsWithTxt(name) && IsPlainPresetName(PresetNameOfFile(name))) out.push_back(it->path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string PresetNameOfFile(const std::string& path)
{
    std::string name = fs::path(path).filename().string();
    // Only the last extension goes: "a.b.txt" gives "a.b".
    if (auto dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
    return name;
}

bool LoadPresetFolder(const std::string& folder, IPresetLayout* model, std::vector<CPresetMgr*>& presets)
{
    std::vector<std::string> files = ListPresetFiles(folder);
    if (files.empty()) return false;
    for (const std::string& path : files) {
        std::string name = PresetNameOfFile(path);
        // Sorted order decides between names differing in case: "Mix.txt" sorts before "mix.txt",
        // so the latter is skipped.
        if (FindPresetIndex(presets, name) >= 0) continue;
        auto preset = std::make_unique<CPresetMgr>(name, model);
        preset->mLoad(path);
        presets.push_back(preset.release());
    }
    return true;
}

int FindPresetIndex(const std::vector<CPresetMgr*>& presets, const std::string& name)
{
    for (size_t i = 0; i < presets.size(); ++i)
        if (zt::EqualsNoCase(presets[i]->mGetName(), name)) return static_cast<int>(i);
    return -1;
}

bool AddOrReplacePreset(std::vector<CPresetMgr*>& presets, CPresetMgr* preset)
{
    if (!IsPlainPresetName(preset->mGetName())) return false;
    for (int i; (i = FindPresetIndex(presets, preset->mGetName())) >= 0;) {
        CPresetMgr* old = presets[static_cast<size_t>(i)];
        presets.erase(presets.begin() + i);
        // A preset already listed is only unlinked here, then appended again below.
        if (old != preset) delete old;
    }
    presets.push_back(preset);
    return true;
}
