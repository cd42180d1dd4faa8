// What the "Edit Presets" dialog decides, without a window: working copies of the layout's presets
// (name, "On DSP", "Default", deleted, changed, and the module entries with their deleted marks), the
// labels of the tree, renames, and what OK writes back. Nothing reaches the presets before mCommit.
#pragma once

#include <string>
#include <vector>

class CPresetMgr;
class CPresetModule;
class CZtModel;

class CPresetEditSession {
public:
    struct ModuleInfo {
        CPresetModule* entry = nullptr;
        std::string name;
        bool deleted = false;
    };
    struct PresetInfo {
        CPresetMgr* preset = nullptr;
        std::string name;
        bool onDsp = false;
        bool isDefault = false;
        bool deleted = false;
        bool changed = false;
        std::vector<ModuleInfo> modules;
    };

    static constexpr const char* kOnDspSuffix = " (On DSP)";
    static constexpr const char* kDefaultSuffix = " (default)";

    // Working copies of the presets, in list order.
    void mFill(const std::vector<CPresetMgr*>& presets);
    const std::vector<PresetInfo>& mGetPresets() const { return m_presets; }
    // The tree label: the name, then " (On DSP)", then " (default)".
    static std::string mLabel(const PresetInfo& p);

    // "" when a preset may take the name: a C identifier that no other preset of the dialog has (ignoring
    // case, as the presets do); otherwise the message to show.
    std::string mCheckRename(int preset, const std::string& name) const;
    // Takes the name when mCheckRename accepts it.
    bool mRename(int preset, const std::string& name);
    void mToggleOnDsp(int preset);
    void mToggleDefault(int preset);
    void mDeletePreset(int preset);
    void mDeleteModule(int preset, int module);
    // Some preset is not deleted.
    bool mAnyPresetLeft() const;

    // Whether OK would change the presets (and so what the next save writes): a preset or a module entry
    // deleted, or a name or flag other than the preset's own. Renamed back or toggled twice is no change.
    bool mChangesPresets() const;

    // OK: deleted presets leave the list and are freed; changed ones take name and flags; deleted
    // module entries leave their presets.
    void mCommit(std::vector<CPresetMgr*>& list) const;

private:
    std::vector<PresetInfo> m_presets;
};

// Frees a preset the way the layout frees its own (through the preset link when one is installed).
void ZtDeletePreset(CPresetMgr* preset);
