/*
 * Keeps editable copies of a list of presets and writes the edits back in one step. mFill takes
 * the copies, the toggles, renames and deletions change them by index, and mCommit carries them
 * over to the real presets. A deleted entry stays in m_presets with a mark, so the indexes a
 * caller holds keep their meaning until the next mFill.
 */
#include "ztapp/shell/dialogs/preseteditsession.h"

#include <algorithm>

#include "platform/services/strutil.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/presets/presetmgr.h"
#include "ztapp/model/presets/presetname.h"

void ZtDeletePreset(CPresetMgr* preset)
{
    if (g_pModelPresetLink)
        g_pModelPresetLink->mDeletePreset(preset);
    else
        delete preset;
}

void CPresetEditSession::mFill(const std::vector<CPresetMgr*>& presets)
{
    // Clearing first drops edits not yet committed, so a refill starts again from the presets' own
    // values. The pointers must not be null, as they are read at once.
    m_presets.clear();
    for (CPresetMgr* p : presets) {
        PresetInfo info;
        info.preset = p;
        info.name = p->mGetName();
        info.onDsp = p->mGetCompile();
        info.isDefault = p->mIsDefault();
        for (int m = 0; m < p->mGetModuleCount(); ++m) {
            ModuleInfo module;
            module.entry = p->mGetModule(m);
            module.name = p->mGetModuleName(m);
            info.modules.push_back(std::move(module));
        }
        m_presets.push_back(std::move(info));
    }
}

std::string CPresetEditSession::mLabel(const PresetInfo& p)
{
    std::string label = p.name;
    if (p.onDsp) label += kOnDspSuffix;
    if (p.isDefault) label += kDefaultSuffix;
    return label;
}

std::string CPresetEditSession::mCheckRename(int preset, const std::string& name) const
{
    if (std::string refusal = PresetNameRefusal(name); !refusal.empty())
        return refusal;
    for (int i = 0; i < static_cast<int>(m_presets.size()); ++i) {
        // Skipping the preset itself lets it change just the case of its name, say "Lead" to
        // "lead"; skipping deleted ones makes their names available again.
        if (i == preset || m_presets[static_cast<size_t>(i)].deleted) continue;
        if (zt::EqualsNoCase(m_presets[static_cast<size_t>(i)].name, name))
            return "There is already a preset with this name. Choose another name.";
    }
    return std::string();
}

bool CPresetEditSession::mRename(int preset, const std::string& name)
{
    if (preset < 0 || preset >= static_cast<int>(m_presets.size()) || !mCheckRename(preset, name).empty())
        return false;
    PresetInfo& p = m_presets[static_cast<size_t>(preset)];
    p.name = name;
    p.changed = true;
    return true;
}

void CPresetEditSession::mToggleOnDsp(int preset)
{
    if (preset < 0 || preset >= static_cast<int>(m_presets.size())) return;
    PresetInfo& p = m_presets[static_cast<size_t>(preset)];
    p.onDsp = !p.onDsp;
    p.changed = true;
}

void CPresetEditSession::mToggleDefault(int preset)
{
    if (preset < 0 || preset >= static_cast<int>(m_presets.size())) return;
    PresetInfo& p = m_presets[static_cast<size_t>(preset)];
    p.isDefault = !p.isDefault;
    p.changed = true;
}

void CPresetEditSession::mDeletePreset(int preset)
{
    if (preset < 0 || preset >= static_cast<int>(m_presets.size())) return;
    m_presets[static_cast<size_t>(preset)].deleted = true;
    m_presets[static_cast<size_t>(preset)].changed = true;
}

void CPresetEditSession::mDeleteModule(int preset, int module)
{
    if (preset < 0 || preset >= static_cast<int>(m_presets.size())) return;
    auto& modules = m_presets[static_cast<size_t>(preset)].modules;
    // The preset's changed flag is left alone here: mChangesPresets and mCommit look at the module
    // marks separately.
    if (module >= 0 && module < static_cast<int>(modules.size())) modules[static_cast<size_t>(module)].deleted = true;
}

bool CPresetEditSession::mAnyPresetLeft() const
{
    return std::any_of(m_presets.begin(), m_presets.end(), [](const PresetInfo& p) { return !p.deleted; });
}

bool CPresetEditSession::mChangesPresets() const
{
    return std::any_of(m_presets.begin(), m_presets.end(), [](const PresetInfo& p) {
        if (p.deleted)
            return true;
        if (std::any_of(p.modules.begin(), p.modules.end(), [](const ModuleInfo& m) { return m.deleted; }))
            return true;
        // The changed flag is not enough: onDsp toggled from true to false and back leaves it set,
        // yet the comparison finds no difference. Names are compared with case, so "Lead" to
        // "lead" does count.
        return p.changed && (p.name != p.preset->mGetName() || p.onDsp != p.preset->mGetCompile() ||
                             p.isDefault != p.preset->mIsDefault());
    });
}

void CPresetEditSession::mCommit(std::vector<CPresetMgr*>& list) const
{
    for (const PresetInfo& p : m_presets) {
        auto it = std::find(list.begin(), list.end(), p.preset);
        // A preset that has left the list is skipped before its pointer is used, since it may have
        // been freed meanwhile.
        if (it == list.end())
            continue;
        if (p.deleted) {
            // Out of the list first, so that the list holds no pointer to a freed preset.
            list.erase(it);
            ZtDeletePreset(p.preset);
            continue;
        }
        if (p.changed) {
            p.preset->mSetCompile(p.onDsp);
            p.preset->mSetDefault(p.isDefault);
            p.preset->mSetName(p.name);
        }
        // Module marks are applied even when changed is false. The name is the session's own copy,
        // so removing the entry cannot invalidate the argument.
        for (const ModuleInfo& m : p.modules)
            if (m.deleted) p.preset->mRemoveModule(m.name);
    }
}
