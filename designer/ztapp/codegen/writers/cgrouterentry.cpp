// Generation driver: fills the routing context from the layout model, routes, runs the writers and
// reports each step on the output window.
#include "ztapp/codegen/writers/cgrouterentry.h"

#include <algorithm>
#include <filesystem>

#include "platform/services/outputwnd.h"
#include "ztapp/codegen/writers/cgrouterentrygraph.h"
#include "ztapp/codegen/writers/cgrouterwriteconfig.h"
#include "ztapp/model/presets/presetmgr.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwlayoutiopin.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/model/system/systemmgr.h"

GeneratorContext g_generatorContext;
SubsystemWriterFn g_pfnWriteSubsystem = nullptr;

namespace {

// A layout preset as the router applies DEFAULT presets.
class RouterPreset final : public IRouterPreset {
public:
    explicit RouterPreset(CPresetMgr* p) : m_preset(p) {}
    bool mIsDefault() const override { return m_preset->mIsDefault(); }
    void mCheckDefaultConflicts(IRouterPreset* later) override
    {
        if (auto* other = dynamic_cast<RouterPreset*>(later)) m_preset->mCheckDefaultConflicts(*other->m_preset);
    }
    void mApply(bool updateUi, bool previousSettings) override { m_preset->mApply(updateUi, previousSettings); }

private:
    CPresetMgr* m_preset;
};

// The router's view of one layout, alive while it is generated.
struct RoutedLayout {
    CZtRouterGraph graph;
    std::vector<RouterPreset> presets;

    RoutedLayout()
        : graph(g_generatorContext.modules, g_generatorContext.inputPins, g_generatorContext.outputPins,
                g_generatorContext.instanceNames)
    {
        RoutingContext& c = g_routingContext;
        const GeneratorContext& g = g_generatorContext;
        c.graph = &graph;
        int node = 0;
        for (size_t i = 0; i < g.modules.size(); ++i) c.modules.push_back(node++);
        for (size_t i = 0; i < g.inputPins.size(); ++i) c.inputs.push_back(node++);
        for (size_t i = 0; i < g.outputPins.size(); ++i) c.outputs.push_back(node++);
        c.inputStereoMask = g.inputStereoMask;
        c.outputStereoMask = g.outputStereoMask;
        c.tickSize = g.tickSize;
        CSystemMgr* sys = CSystemMgr::mGetInstance();
        c.fftSize = sys ? sys->mGetFFTSize() : 0;
        presets.reserve(g.presets.size());
        c.presets.clear();
        for (CPresetMgr* p : g.presets)
            if (p) presets.emplace_back(p);
        for (RouterPreset& p : presets) c.presets.push_back(&p);
        c.subsystemMode = g.subsystemMode;
    }
    ~RoutedLayout()
    {
        FreeRoutingRecords();
        g_routingContext.graph = nullptr;
        g_routingContext.presets.clear();
    }
};

void FillContext(CZtModel* model, CZtBaseSymbol* const* modules, int moduleCount, CZtBaseIOPort* const* inputs,
                 int inputCount, CZtBaseIOPort* const* outputs, int outputCount, int tickSize,
                 CPresetMgr* const* presets, int presetCount)
{
    GeneratorContext& g = g_generatorContext;
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    g.layoutConfig = sys ? sys->mGetLayoutConfig() : nullptr;
    g.model = model;
    g.modules.assign(modules, modules + std::max(0, moduleCount));
    g.inputPins.assign(inputs, inputs + std::max(0, inputCount));
    g.outputPins.assign(outputs, outputs + std::max(0, outputCount));
    g.tickSize = tickSize;
    g.presets.assign(presets, presets + std::max(0, presetCount));
}

// Routes the context's layout; 0 or the router's result (records are allocated by the caller's scope).
int Route()
{
    PrintGeneratorMessage("Running routing algorithm...", nullptr, CRWStatusWnd::kPlain);
    int result = AllocateRoutingRecords() ? RunRoutingAlgorithm() : ROUTER_E_CONTEXT;
    if (result != 0)
        PrintGeneratorMessage("Error:  Detected error when running routing algorithm. ", nullptr, CRWStatusWnd::kError);
    else
        PrintGeneratorMessage("Routing algorithm run successfully.", nullptr, CRWStatusWnd::kPlain);
    return result;
}

// The names the model read for the instances of the request being generated (one per instance, in
// its order), or null when the caller gave none.
const std::vector<std::string>* s_requestNames = nullptr;

// Hands a request's instance names to the generation it runs, for as long as it runs.
class RequestNames {
public:
    explicit RequestNames(const ZtGenerateRequest& r)
    {
        s_requestNames = r.instanceNames.size() == r.instances.size() ? &r.instanceNames : nullptr;
    }
    ~RequestNames() { s_requestNames = nullptr; }
    RequestNames(const RequestNames&) = delete;
    RequestNames& operator=(const RequestNames&) = delete;
};

// Instance names become C names and comment text in the generated files; a layout file may hold
// anything, so a name that is no C identifier stops generation before it reaches a file.
// The names are kept for the rest of the run; those the model has just read are taken as they are.
bool CheckInstanceNames()
{
    GeneratorContext& g = g_generatorContext;
    const bool given = s_requestNames && s_requestNames->size() == g.modules.size();
    if (given) g.instanceNames = *s_requestNames;
    else g.instanceNames.clear();
    g.instanceNames.reserve(g.modules.size());
    for (size_t i = 0; i < g.modules.size(); ++i) {
        CZtBaseSymbol* m = g.modules[i];
        if (!given) g.instanceNames.push_back(m ? m->mGetInstanceName() : std::string());
        else if (!m) g.instanceNames[i].clear();
        if (m && !IsCIdentifier(g.instanceNames[i])) {
            PrintGeneratorMessage("Error: Module instance name \"%s\" is not a valid C identifier.",
                                  g.instanceNames[i].c_str(), CRWStatusWnd::kError);
            return false;
        }
    }
    return true;
}

std::string FolderWithSlash(const char* folder)
{
    std::string s = folder ? folder : "";
    std::replace(s.begin(), s.end(), '\\', '/');
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

}  // namespace

void PrintGeneratorMessage(const char* format, const char* argument, int kind)
{
    if (!format || !g_pOutputWnd) return;
    // The one "%s" is substituted by hand: the argument may come from a file and is never a format.
    std::string text;
    bool used = false;
    for (const char* p = format; *p; ++p) {
        if (p[0] == '%' && p[1] == 's' && !used) {
            text += argument ? argument : "<NULL>";
            used = true;
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            text += '%';
            ++p;
        } else {
            text += *p;
        }
    }
    g_pOutputWnd->AddMessage(text, kind);
}

bool IsCIdentifier(const std::string& name)
{
    // ASCII letters, digits and underscores, as the C locale classes them, whatever the program's
    // locale: no table lookup per character.
    auto word = [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    for (unsigned char c : name)
        if (!word(c)) return false;
    return true;
}

void ResetGeneratorState()
{
    ResetRoutingState();
    g_externDeclarations.Clear();
    GeneratorContext& g = g_generatorContext;
    g.modules.clear();
    g.instanceNames.clear();
    g.inputPins.clear();
    g.outputPins.clear();
    g.inputStereoMask = 0;
    g.outputStereoMask = 0;
}

int GenerateSystemCode(const char* systemName, const char* outputFolder, int headerLayoutIndex, int fwMaxMessageSize,
                       int tuningBufferSize, int layoutCount, CZtModel* const* models, int, int,
                       CZtBaseSymbol* const* modules, const int* moduleCounts, const char* const* layoutNames,
                       const int* inputCounts, const uint32_t* inputStereoMasks, const int* outputCounts,
                       const uint32_t* outputStereoMasks, CZtBaseIOPort* const* inputPins,
                       CZtBaseIOPort* const* outputPins, const char* audioIoMode, const int* tickSizes,
                       CPresetMgr* const* presets, const int* presetCounts, int platformInputPinCount)
{
    const std::string folder = FolderWithSlash(outputFolder);
    // Generated into a folder of its own beside the platform: nothing below the platform's folder is
    // reached through a link.
    std::string root = std::filesystem::path(folder).parent_path().parent_path().string();
    if (root.empty()) root = ".";
    const std::string headerPath = folder + "ZTLayouts.h";
    // A generation is one save of many files: they are replaced together once every one is complete,
    // so a failed run, or one cut short, leaves the previous generation's files (platform/services/
    // fileio.h, SaveGroup).
    zt::SaveGroup generation;
    GenFile header;
    if (!header.Open(headerPath, root, &generation)) {
        PrintGeneratorMessage("Error:  Can't write %s", headerPath.c_str(), CRWStatusWnd::kError);
        return CG_E_HEADER;
    }
    // Layout managers (framework flag 2) are never enabled in this system: no managers header.
    g_generatorContext.audioIoMode = audioIoMode ? audioIoMode : "";
    const int headIndex = headerLayoutIndex >= 0 && headerLayoutIndex < layoutCount ? headerLayoutIndex : 0;
    const char* headName = layoutCount > 0 && layoutNames ? layoutNames[headIndex] : "";
    int result = WriteLayoutsHeaderHead(header.f, nullptr, systemName, headName, fwMaxMessageSize, tuningBufferSize);

    // One layout per system: the arrays hold one element.
    if (result == 0 && layoutCount != 1) {
        PrintGeneratorMessage("Error:  Detected error when running routing algorithm. ", nullptr, CRWStatusWnd::kError);
        result = ROUTER_E_CONTEXT;
    }
    for (int i = 0; result == 0 && i < layoutCount; ++i) {
        ResetGeneratorState();
        FillContext(models ? models[0] : nullptr, modules, moduleCounts[i], inputPins, inputCounts[i], outputPins,
                    outputCounts[i], tickSizes[i], presets, presetCounts[i]);
        g_generatorContext.outputStereoMask = outputStereoMasks ? outputStereoMasks[i] : 0;
        g_generatorContext.subsystemMode = 0;
        if (!CheckInstanceNames()) {
            result = CG_E_INSTANCE_NAME;
            break;
        }
        RoutedLayout routed;
        // The router needs the true stereo form of the layout inputs; the pins know it.
        g_routingContext.inputStereoMask = routed.graph.mInputStereoMask() | (inputStereoMasks ? inputStereoMasks[i] : 0);
        g_generatorContext.inputStereoMask = g_routingContext.inputStereoMask;
        result = Route();
        if (result != 0) break;
        const std::string layout = layoutNames[i] ? layoutNames[i] : "";
        const std::string base = folder + "ZT" + layout;
        const int layoutResult = WriteLayoutCFile(base.c_str(), systemName, layout.c_str(), root, &generation);
        const int presetResult =
            WritePresetsFiles((base + "Presets.c").c_str(), systemName, layout.c_str(), root, &generation);
        if (layoutResult == 0 && presetResult == 0)
            WriteLayoutsHeaderBlock(header.f, nullptr, systemName, layout.c_str());
        if (layoutResult != 0 || presetResult != 0) {
            PrintGeneratorMessage("Error: Problems writing layout file.", nullptr, CRWStatusWnd::kError);
            result = layoutResult != 0 ? layoutResult : presetResult;
        } else {
            PrintGeneratorMessage("Layout files generated successfully.", nullptr, CRWStatusWnd::kPlain);
        }
    }
    ResetGeneratorState();

    if (result == 0) {
        result = WriteCommonFiles(header.f, nullptr, folder.c_str(), g_generatorContext.layoutConfig, platformInputPinCount,
                                  &generation);
        if (result != 0)
            PrintGeneratorMessage("Error: Problems writing common files.", nullptr, CRWStatusWnd::kError);
        else
            PrintGeneratorMessage("Common files generated successfully.", nullptr, CRWStatusWnd::kPlain);
    }
    FreeFileList();
    // The header is replaced only by a complete one; a failed run keeps the previous header.
    if (result == 0 && !header.Commit()) {
        PrintGeneratorMessage("Error:  Can't write %s", headerPath.c_str(), CRWStatusWnd::kError);
        result = CG_E_HEADER;
    }
    header.Abandon();
    if (result == 0 && !generation.Commit()) {
        PrintGeneratorMessage("Error:  The generated files were not replaced: %s", generation.Error().c_str(),
                              CRWStatusWnd::kError);
        result = CG_E_FILE;
    }
    return result;
}

int GenerateSubsystem(const char* systemName, const char* outputName, CZtModel* model, CZtBaseSymbol* const* modules,
                      int moduleCount, const char* layoutName, int inputCount, int outputCount,
                      CZtBaseIOPort* const* inputPins, CZtBaseIOPort* const* outputPins, int tickSize,
                      CPresetMgr* const* presets, int presetCount)
{
    ResetGeneratorState();
    FillContext(model, modules, moduleCount, inputPins, inputCount, outputPins, outputCount, tickSize, presets,
                presetCount);
    g_generatorContext.subsystemMode = 1;
    int result = CG_E_INSTANCE_NAME;
    if (CheckInstanceNames()) {
        RoutedLayout routed;
        result = Route();
        if (result == 0)
            result = g_pfnWriteSubsystem ? g_pfnWriteSubsystem(outputName, systemName, layoutName) : CG_E_FILE;
    }
    g_generatorContext.subsystemMode = 0;
    ResetGeneratorState();
    return result;
}

namespace {

class ModelGenerator final : public IModelGenerator {
public:
    int GenerateSystemCode(const ZtGenerateRequest& r) override
    {
        RequestNames requestNames(r);
        CZtModel* models[1] = {r.model};
        const int moduleCounts[1] = {static_cast<int>(r.instances.size())};
        const char* names[1] = {r.layoutName.c_str()};
        const int inputCounts[1] = {static_cast<int>(r.inputPins.size())};
        const uint32_t inputMasks[1] = {0};
        const int outputCounts[1] = {static_cast<int>(r.outputPins.size())};
        const uint32_t outputMasks[1] = {r.outputStereoMask ? static_cast<uint32_t>(*r.outputStereoMask) : 0u};
        const int ticks[1] = {r.tickSize};
        const int presetCounts[1] = {static_cast<int>(r.presets.size())};
        return ::GenerateSystemCode(r.systemName.c_str(), r.outputFolder.c_str(), 0, r.fwMaxMessageSize,
                                    r.tuningBufferSize, 1, models, 0, 0, r.instances.data(), moduleCounts, names,
                                    inputCounts, inputMasks, outputCounts, outputMasks, r.inputPins.data(),
                                    r.outputPins.data(), "FIXME", ticks, r.presets.data(), presetCounts,
                                    r.platformInputPinCount);
    }
    int GenerateSubsystem(const ZtGenerateRequest& r) override
    {
        RequestNames requestNames(r);
        return ::GenerateSubsystem(r.systemName.c_str(), r.subsystemName.c_str(), r.model, r.instances.data(),
                                   static_cast<int>(r.instances.size()), r.layoutName.c_str(),
                                   static_cast<int>(r.inputPins.size()), static_cast<int>(r.outputPins.size()),
                                   r.inputPins.data(), r.outputPins.data(), r.tickSize, r.presets.data(),
                                   static_cast<int>(r.presets.size()));
    }
};

}  // namespace

void ZtInstallModelGenerator()
{
    static ModelGenerator generator;
    g_pModelGenerator = &generator;
}
