// The layout's presets as automation edits them, and the link between the layout classes and the
// preset code: the model and its instances as presets see them, and the model's calls into presets.
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/services/automationctx.h"
#include "platform/services/fileio.h"
#include "platform/services/filename.h"
#include "platform/services/frameservices.h"
#include "platform/services/outputwnd.h"
#include "platform/services/strutil.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/layout/presetlink.h"
#include "ztapp/model/presets/presetmgr.h"
#include "ztapp/model/presets/presetname.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/model/system/systemmgr.h"

namespace {

void PresetErrorLine(const std::string& text)
{
    if (g_pOutputWnd) g_pOutputWnd->AddMessage(text, CRWStatusWnd::kError);
}

bool InMonitorMode() { return g_pFrameServices && g_pFrameServices->mGetToolMode() == 2; }
bool FrameRefuses() { return !g_pFrameServices || g_pFrameServices->mGetToolMode() == 2; }
bool NoSystem()
{
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    return !sys || sys->mGetSystemName().empty();
}

class CZtPresetInstance final : public IPresetInstance {
public:
    explicit CZtPresetInstance(CZtBaseSymbol* s) : m_s(s) {}
    std::string mGetInstanceName() const override { return m_s->mGetInstanceName(); }
    int mGetModuleStatus() const override { return m_s->mGetModuleStatus(); }
    void mSetModuleStatus(int status, bool updateUI) override { m_s->mSetModuleStatus(status, updateUI, false); }
    void mSetApplyingPreset(bool applying) override { m_s->mSetApplyingPreset(applying); }
    CModuleVariable* mFindSettableVariable(const std::string& name) override
    {
        // Written with its scope, with the other scope, or with none.
        std::string bare = name;
        for (const char* scope : {"top.", "meta."})
            if (bare.rfind(scope, 0) == 0) bare.erase(0, std::string(scope).size());
        for (const std::string& candidate : {name, "top." + bare, "meta." + bare, bare})
            if (CModuleVariable* v = m_s->mFindSettableVariable(candidate.c_str())) return v;
        return nullptr;
    }
    std::vector<CModuleVariable*> mGetSettableVariables() override { return m_s->mGetSettableVariables(); }
    bool mSetIntValue(CModuleVariable* v, int value) override { return m_s->mSetIntValue(v, value, true, false); }
    bool mSetFloatValue(CModuleVariable* v, double value) override
    {
        return m_s->mSetFloatValue(v, value, true, false);
    }
    bool mSetIntArrayElement(CModuleVariable* v, int value, int index) override
    {
        return m_s->mSetIntArrayElement(v, value, index, true, false);
    }
    bool mSetFloatArrayElement(CModuleVariable* v, double value, int index) override
    {
        return m_s->mSetFloatArrayElement(v, value, index, true, false);
    }
    CZtBaseSymbol* m_s;
};

class CZtPresetLayout final : public IPresetLayout {
public:
    explicit CZtPresetLayout(CZtModel* m) : m_model(m) {}
    std::string mGetLayoutName() const override { return CZtModel::kLayoutName; }
    IPresetInstance* mFindPresetInstance(const std::string& name) override
    {
        CZtBaseSymbol* s = nullptr;
        if (m_model->mFindModule(name, &s) != S_OK) return nullptr;
        auto& slot = m_instances[s];
        if (!slot) slot = std::make_unique<CZtPresetInstance>(s);
        return slot.get();
    }
    void mForget(const CZtBaseSymbol* s) { m_instances.erase(s); }
    int mGetSamplingRateProperty() const override { return m_model->mGetSamplingRateProperty(); }
    std::vector<int> mGetSampleRates() const override
    {
        CSystemMgr* sys = CSystemMgr::mGetInstance();
        return sys ? sys->mGetSampleRates() : std::vector<int>();
    }
    bool mIsDesignMode() const override { return g_pFrameServices && g_pFrameServices->mGetToolMode() == 1; }
    void mSelectSampleRate(int hz) override
    {
        if (g_pFrameServices) g_pFrameServices->mSelectSampleRate(hz);
    }
    void mApplyAssumedSamplingRate(int hz) override { m_model->mApplyAssumedSamplingRate(hz); }

    CZtModel* m_model;
    // The instances presets have looked up, each until it leaves the model (ZtForgetPresetInstance);
    // hashed: a preset over every instance looks each one up.
    std::unordered_map<const CZtBaseSymbol*, std::unique_ptr<CZtPresetInstance>> m_instances;
};

std::map<CZtModel*, std::unique_ptr<CZtPresetLayout>>& Layouts()
{
    // Never destroyed: a model that outlives the statics (one of a program's own) still forgets itself.
    static auto* m = new std::map<CZtModel*, std::unique_ptr<CZtPresetLayout>>;
    return *m;
}

class CZtModelPresetLink final : public IModelPresetLink {
public:
    CPresetMgr* mLoadPreset(CZtModel* model, const std::string& name, const std::string& path,
                            std::string* unreadable) override
    {
        auto preset = std::make_unique<CPresetMgr>(name, ZtPresetLayoutOf(model));
        // mLoad has already told the user about a bad file; a refused file stays on disk (see mSavePresets).
        int result = preset->mLoad(path, unreadable);
        return result <= -2 ? nullptr : preset.release();
    }
    std::string mSavePreset(CPresetMgr* preset, const std::string& folder, const std::string& root,
                            zt::SaveGroup* group) override
    {
        if (preset->mSave(folder, root, group) != 0) return std::string();
        std::string f = folder;
        if (!f.empty() && f.back() != '/') f += '/';
        return f + preset->mGetName() + ".txt";
    }
    std::string mGetPresetName(const CPresetMgr* preset) override { return preset->mGetName(); }
    void mRemoveModule(CPresetMgr* preset, const std::string& instanceName) override
    {
        preset->mRemoveModule(instanceName);
    }
    CPresetMgr* mCapturePreset(CZtModel* model, const std::string& name, bool compile, bool isDefault,
                               const std::vector<CZtBaseSymbol*>& instances) override
    {
        if (!IsPlainPresetName(name)) return nullptr;
        auto preset = std::make_unique<CPresetMgr>(name, ZtPresetLayoutOf(model));
        preset->mSetAssumedSamplingRate(model->mGetSamplingRateProperty());
        for (CZtBaseSymbol* s : instances) preset->mAddModule(s->mGetInstanceName());
        preset->mSetCompile(compile);
        preset->mSetDefault(isDefault);
        preset->mCapture(false);
        return preset.release();
    }
    void mDeletePreset(CPresetMgr* preset) override { delete preset; }
};

CZtModelPresetLink g_link;

void RenameInPreset(CPresetMgr* preset, const std::string& oldName, const std::string& newName)
{
    preset->mRenameModule(oldName, newName);
}

}  // namespace

IPresetLayout* ZtPresetLayoutOf(CZtModel* model)
{
    if (!model) return nullptr;
    auto& slot = Layouts()[model];
    if (!slot) slot = std::make_unique<CZtPresetLayout>(model);
    return slot.get();
}

void ZtForgetPresetInstance(CZtModel* model, const CZtBaseSymbol* instance)
{
    auto it = Layouts().find(model);
    if (it != Layouts().end()) it->second->mForget(instance);
}

void ZtForgetPresetLayout(CZtModel* model) { Layouts().erase(model); }

void ZtInstallPresetLink()
{
    g_pModelPresetLink = &g_link;
    g_pfnPresetRenameModule = RenameInPreset;
}

// ---- preset operations ----------------------------------------------------------------------------

CPresetMgr* CZtModel::mFindPreset(const std::string& name) const
{
    int i = mFindPresetIndex(name);
    return i < 0 ? nullptr : m_presets[static_cast<std::size_t>(i)];
}

int CZtModel::mFindPresetIndex(const std::string& name) const
{
    for (std::size_t i = 0; i < m_presets.size(); ++i)
        if (m_presets[i] && zt::EqualsNoCase(m_presets[i]->mGetName(), name)) return static_cast<int>(i);
    return -1;
}

HRESULT CZtModel::mCreatePreset(int, const std::string& moduleList, bool isDefault, bool inBuild,
                                const std::string& name)
{
    if (InMonitorMode()) return ZT_E_TOOL_MODE;
    if (NoSystem()) return ZT_E_NO_SYSTEM;
    if (const std::string refusal = PresetNameRefusal(name); !refusal.empty()) {
        PresetErrorLine("The preset was not created: " + refusal + ".");
        return ZT_E_INVALID_PARAM;
    }
    auto preset = std::make_unique<CPresetMgr>(name, ZtPresetLayoutOf(this));
    preset->mSetAssumedSamplingRate(mGetSamplingRateProperty());
    // Each entry with the instance its check found: captured from it, not looked up by name again.
    std::vector<std::pair<CPresetModule*, CZtBaseSymbol*>> entries;
    // Sized once for the entries (each a distinct instance of the layout, so never more than it holds).
    const auto tabs = std::count(moduleList.begin(), moduleList.end(), '\t');
    const int listed = static_cast<int>(std::min<std::ptrdiff_t>(tabs + 1, mGetModuleCount()));
    preset->mReserveModules(listed);
    entries.reserve(static_cast<std::size_t>(listed));
    std::size_t start = 0;
    while (start <= moduleList.size()) {
        std::size_t tab = moduleList.find('\t', start);
        if (tab == std::string::npos) tab = moduleList.size();
        const std::string entry = moduleList.substr(start, tab - start);
        start = tab + 1;
        if (entry.empty()) continue;   // a list ending in a tab, as the list operations write them
        CZtBaseSymbol* s = nullptr;
        if (mFindModule(entry, &s) != S_OK) return ZT_E_INSTANCE_NAME;
        bool added = false;
        CPresetModule* m = preset->_mFindOrAddModule(entry, &added, -1);
        if (!added) return E_FAIL;
        entries.emplace_back(m, s);
    }
    preset->mSetCompile(inBuild);
    preset->mSetDefault(isDefault);
    for (const auto& [m, s] : entries) {
        CZtPresetInstance instance(s);
        m->mCapture(&instance, false);
    }
    // The new preset replaces every one of that name; names differing only in case would share a
    // file on some disks and a lookup, so they count as the same.
    for (int i; (i = mFindPresetIndex(name)) >= 0;) {
        delete m_presets[static_cast<std::size_t>(i)];
        m_presets.erase(m_presets.begin() + i);
    }
    // A system never saved has no folder yet: the preset stays in memory until the first save writes
    // it beside the system, rather than in a folder made at the root of the disk.
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    // The old-form folder is made inside the system's folder only: a part of it that is a symbolic
    // link gets nothing made where it leads.
    if (sys && !sys->mGetSystemFolder().empty() && zt::IsPlainFileName(sys->mGetLayoutName()))
        zt::MakeFoldersBelow(zt::SaveAlone, sys->mGetSystemFolder(), "presets/" + sys->mGetLayoutName() + "/" + kLayoutName);
    // In the order the system lists them when it is opened again (its preset files by name).
    const auto at = std::find_if(m_presets.begin(), m_presets.end(),
                                 [&](const CPresetMgr* p) { return p && name < p->mGetName(); });
    m_presets.insert(at, preset.release());
    SetModifiedFlag(true);   // the preset file is written by the next save
    return S_OK;
}

HRESULT CZtModel::mDeletePreset(int, const std::string& name)
{
    if (InMonitorMode()) return ZT_E_TOOL_MODE;
    if (NoSystem()) return ZT_E_NO_SYSTEM;
    int i = mFindPresetIndex(name);
    if (i < 0) return E_FAIL;
    delete m_presets[static_cast<std::size_t>(i)];
    m_presets.erase(m_presets.begin() + i);
    SetModifiedFlag(true);
    return S_OK;
}

HRESULT CZtModel::mApplyPreset(int, const std::string& name)
{
    if (FrameRefuses()) return ZT_E_TOOL_MODE;
    CPresetMgr* preset = mFindPreset(name);
    if (!preset) return E_FAIL;
    preset->mApply(true, false);
    SetModifiedFlag(true);   // the preset's values are the layout's now
    return S_OK;
}

HRESULT CZtModel::mGetPresetList(int, std::string* out)
{
    if (NoSystem()) return ZT_E_NO_SYSTEM;
    if (FrameRefuses()) return ZT_E_TOOL_MODE;
    std::string list;
    for (CPresetMgr* p : m_presets)
        if (p) list += p->mGetName() + "\t";
    if (out) *out = list;
    return S_OK;
}

HRESULT CZtModel::mGetPresetAttributes(int, const std::string& name, bool* isDefault, bool* inBuild)
{
    if (FrameRefuses()) return ZT_E_TOOL_MODE;
    CPresetMgr* preset = mFindPreset(name);
    if (!preset) return E_FAIL;
    if (isDefault) *isDefault = preset->mIsDefault();
    if (inBuild) *inBuild = preset->mGetCompile();
    return S_OK;
}

HRESULT CZtModel::mSetPresetAttributes(int, const std::string& name, bool isDefault, bool inBuild)
{
    if (FrameRefuses()) return ZT_E_TOOL_MODE;
    CPresetMgr* preset = mFindPreset(name);
    if (!preset) return E_FAIL;
    if (preset->mGetCompile() != inBuild || preset->mIsDefault() != isDefault) SetModifiedFlag(true);
    preset->mSetCompile(inBuild);
    preset->mSetDefault(isDefault);
    return S_OK;
}
