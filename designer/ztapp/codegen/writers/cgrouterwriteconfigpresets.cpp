// The presets C file and header: the presets marked for compiling, applied one by one to the layout,
// each module writing the settings that changed, as one word table with a define per preset offset.
#include <cstring>

#include "platform/services/outputwnd.h"
#include "ztapp/definitions/util/filebanner.h"
#include "ztapp/codegen/writers/cgrouterentry.h"
#include "ztapp/codegen/writers/cgrouterwriteconfig.h"
#include "ztapp/model/layout/presetlink.h"
#include "ztapp/model/presets/presetmgr.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/model/system/systemmgr.h"

namespace {

enum { kNotCompiled = 0, kAccepted = 1, kDeclined = 2 };

CZtBaseSymbol* FindInstance(const char* name)
{
    if (!name) return nullptr;
    for (CZtBaseSymbol* m : g_generatorContext.modules)
        if (m && m->mGetInstanceName() == name) return m;
    return nullptr;
}

bool WriteBlock(std::FILE* c, std::FILE* h, const char* layout, CPresetMgr* p, int& offset)
{
    GenPrintf(h, "#define %s_PRESET_%s 0x%x\n", layout, p->mGetName().c_str(), static_cast<unsigned>(offset));
    GenPrintf(c, "    /********** Preset %s ****************/\n    ", p->mGetName().c_str());
    const long countAt = std::ftell(c);
    std::fputs("          , // description count \n", c);
    offset += 1;
    long long settings = 0;
    for (int i = 0; i < p->mGetModuleCount(); ++i)
        if (CZtBaseSymbol* m = FindInstance(p->mGetModuleName(i))) settings += m->mWriteStructuredSettings(c, &offset);
    char digits[32];
    const int n = std::snprintf(digits, sizeof digits, "%lld", settings);
    // The count goes over the blanks in front of the comma; one that does not fit fails the file.
    if (countAt < 0 || n <= 0 || n > 10 || std::fseek(c, countAt, SEEK_SET) != 0) return false;
    std::fwrite(digits, 1, static_cast<size_t>(n), c);
    if (std::fseek(c, 0, SEEK_END) != 0) return false;
    std::fputs("\n\n", c);
    return true;
}

// The layout whose instances were last cleared of their marks of changes, and the count of recordings
// started by then.
struct ChangesCleared {
    const CZtModel* model = nullptr;
    unsigned recordings = 0;
};
ChangesCleared g_changesCleared;

// Back to the layout's own values, with nothing marked as changed: each block then holds what its
// own preset changes and nothing another preset changed.
void RestoreLayoutValues(CPresetMgr& saved)
{
    for (CZtBaseSymbol* m : g_generatorContext.modules)
        if (m) m->mClearChanges();
    CZtBaseSymbol::mSetRecordChanges(false);
    saved.mApply(false, false);
    CZtBaseSymbol::mSetRecordChanges(true);
}

// Every setting the preset names goes into its block, also one equal to the layout's value: applied
// on the target after another preset, the block must still set it.
void MarkNamedSettings(CPresetMgr* p)
{
    IPresetLayout* layout = p->mGetModel();
    for (int i = 0; i < p->mGetModuleCount(); ++i) {
        CPresetModule* entry = p->mGetModule(i);
        CZtBaseSymbol* m = FindInstance(p->mGetModuleName(i));
        IPresetInstance* instance = layout ? layout->mFindPresetInstance(entry->mGetName()) : nullptr;
        if (!m || !instance) continue;
        if (entry->m_status != kPresetNoStatus) m->m_statusChanged = true;
        for (const CPresetValue& value : entry->m_values) {
            CModuleVariable* v = instance->mFindSettableVariable(value.m_name);
            if (v && v->m_tunable && !v->m_isMeta) v->m_modified = true;
        }
    }
}

}  // namespace

int WritePresetsFiles(const char* path, const char* systemName, const char* layoutName, const std::string& root,
                      zt::SaveGroup* group)
{
    const std::string cPath = path ? path : "";
    const char* layout = layoutName ? layoutName : "";
    GenFile c, h;
    if (cPath.empty() || !c.Open(cPath, root, group)) {
        PrintGeneratorMessage("Error: Couldn't write %s", cPath.c_str(), CRWStatusWnd::kError);
        return CG_E_FILE;
    }
    PrintGeneratorMessage("Writing %s", cPath.c_str(), CRWStatusWnd::kPlain);
    std::string hPath = cPath;
    hPath.back() = 'h';
    if (!h.Open(hPath, root, group)) {
        PrintGeneratorMessage("Error: Couldn't write %s", hPath.c_str(), CRWStatusWnd::kError);
        return CG_E_FILE;
    }
    PrintGeneratorMessage("Writing %s", hPath.c_str(), CRWStatusWnd::kPlain);
    const std::string banner = FormatGeneratedFileBanner(systemName);
    std::fputs(banner.c_str(), c.f);
    std::fputs("#include \"ZTLayouts.h\"\n\n#include \"Tuning_Defines.h\"\n\n", c.f);
    std::fputs(banner.c_str(), h.f);
    GenPrintf(h.f, "// The following defines are offsets into %s_Presets[]\n", layout);

    GeneratorContext& g = g_generatorContext;
    std::vector<CPresetMgr*> compiled;
    for (CPresetMgr* p : g.presets) {
        if (!p || !p->mGetCompile()) continue;
        // The name becomes part of a macro name: anything but a C identifier would break the header.
        if (!IsCIdentifierTail(p->mGetName())) {
            PrintGeneratorMessage("Warning: Preset \"%s\" is not compiled: its name must be made of letters, digits "
                                  "and underscores.",
                                  p->mGetName().c_str(), CRWStatusWnd::kWarning);
            continue;
        }
        compiled.push_back(p);
    }

    IPresetLayout* presetLayout = g.model ? ZtPresetLayoutOf(g.model) : (compiled.empty() ? nullptr : compiled[0]->mGetModel());
    CPresetMgr saved("", presetLayout);
    for (CPresetMgr* p : compiled)
        for (int i = 0; i < p->mGetModuleCount(); ++i) saved.mAddModule(p->mGetModuleName(i));
    saved.mCapture(false);
    // Nothing is applied while recording when no preset is compiled.
    if (!compiled.empty()) CZtBaseSymbol::mSetRecordChanges(true);

    std::vector<int> state(compiled.size(), kNotCompiled);
    int accepted = 0;
    for (size_t i = 0; i < compiled.size(); ++i) {
        if (compiled[i]->mApply(false, false) == 2) {
            state[i] = kDeclined;
        } else {
            state[i] = kAccepted;
            ++accepted;
        }
    }
    bool blocksOk = true;
    if (accepted > 0) {
        CSystemMgr* sys = CSystemMgr::mGetInstance();
        const std::string model = sys ? sys->mGetProcessorModel() : std::string();
        const bool placed = sys && sys->mGetLayoutSupportLibraryVersion() >= 2 &&
                            (model == "TWSP-55404" || model == "TWSP-55302");
        const char* directive = placed ? "#include \"placePresets.h\"     // This must be right before the Presets array\n"
                                       : "section(\"presets\")      // This must be right before the Presets array\n";
        GenPrintf(c.f, "%sunsigned int %s_Presets[] = {\n", directive, layout);
        GenPrintf(h.f, "extern unsigned int %s_Presets[];\n", layout);
        int offset = 0;
        for (size_t i = 0; i < compiled.size(); ++i) {
            // A declined preset has no settings of its own: it gets neither a define nor a block.
            if (state[i] != kAccepted) continue;
            RestoreLayoutValues(saved);
            compiled[i]->mApply(false, false);
            MarkNamedSettings(compiled[i]);
            if (!WriteBlock(c.f, h.f, layout, compiled[i], offset)) blocksOk = false;
        }
        std::fputs("};\n", c.f);
    }
    GenPrintf(h.f, "#define %s_COMPILED_PRESET_COUNT %i\n\n", layout, accepted);

    // The marks go, unless no recording has started since this layout's instances were last cleared
    // of them: then there are none, and the pass over every variable of every instance is skipped.
    const unsigned recordings = CZtBaseSymbol::mRecordingsStarted();
    if (!g.model || g_changesCleared.model != g.model || g_changesCleared.recordings != recordings ||
        CZtBaseSymbol::mIsRecordingChanges()) {
        g_changesCleared = {};
        for (CZtBaseSymbol* m : g.modules)
            if (m) m->mClearChanges();
        g_changesCleared = {g.model, recordings};
    }
    CZtBaseSymbol::mSetRecordChanges(false);
    saved.mApply(false, false);

    const bool cOk = blocksOk && c.Commit();
    const bool hOk = cOk && h.Commit();
    if (!cOk || !hOk) {
        PrintGeneratorMessage("Error: Couldn't write %s", (cOk ? hPath : cPath).c_str(), CRWStatusWnd::kError);
        return CG_E_FILE;
    }
    return 0;
}
