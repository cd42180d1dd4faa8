// Module refresh: every instance is re-read from the definition the module palette knows under its
// module name, keeps its variable values and status through a temporary preset, and is disabled when
// no usable definition is found. Instances of one module share one loaded definition.
#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>
#include <unordered_set>

#include "platform/services/automationctx.h"
#include "platform/services/frameservices.h"
#include "platform/services/outputwnd.h"
#include "platform/services/strutil.h"
#include "ztapp/definitions/xml/xmlmodule.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/layout/presetlink.h"
#include "ztapp/model/presets/presetmgr.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/model/system/systemmgr.h"
#include "ztapp/model/variables/modulevariable.h"

namespace {

void OutLine(const std::string& text, int kind)
{
    if (g_pOutputWnd) g_pOutputWnd->AddMessage(text, kind);
}

void NotFound(CZtBaseSymbol* s)
{
    OutLine(zt::StrPrintf("The module %s could not be found in the current module search path(s) - Disabling",
                       s->mGetInstanceName().c_str()),
         2);
    s->mSetEnabled(false);
}

std::unique_ptr<CXMLModule> LoadDefinition(const std::string& path)
{
    auto def = std::make_unique<CXMLModule>(ZtValidateOnParse() != 0);
    if (!def->mLoad(path)) return nullptr;
    return def;
}

// A target processor "...x" stands for every model that differs from it only in the last character.
bool TargetMatches(const std::string& target, const std::string& model)
{
    if (target == model) return true;
    return !target.empty() && !model.empty() && target.back() == 'x' &&
           target.substr(0, target.size() - 1) == model.substr(0, model.size() - 1);
}

struct WaitCursor {
    WaitCursor()
    {
        if (g_pFrameServices) g_pFrameServices->BeginWaitCursor();
    }
    ~WaitCursor()
    {
        if (g_pFrameServices) g_pFrameServices->EndWaitCursor();
    }
};

// ---- instances a reload would leave as they are

// A record of fields in bytes, for comparing instances: each value as it lies in memory, each text
// and list after its length.
class Record {
public:
    template <class T>
    void Put(const T& value)
    {
        static_assert(std::is_arithmetic_v<T>);
        Append(&value, sizeof value);
    }
    void Put(const std::string& text)
    {
        Put(text.size());
        Append(text.data(), text.size());
    }
    template <class T>
    void Put(const std::vector<T>& list)
    {
        Put(list.size());
        if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
            Append(list.data(), list.size() * sizeof(T));
        else
            for (const auto& item : list) Put(static_cast<const T&>(item));
    }
    void Put(const char* text, std::size_t room)
    {
        const std::size_t n = strnlen(text, room);
        Put(n);
        Append(text, n);
    }
    void Put(const IOgroup& g)
    {
        Put(g.m_type), Put(g.m_minCount), Put(g.m_maxCount), Put(g.m_count), Put(g.m_defaultCount);
        Put(g.m_countIsExpression), Put(g.m_isVariable);
        Put(g.m_name, sizeof g.m_name), Put(g.m_countName, sizeof g.m_countName);
        Put(g.m_description, sizeof g.m_description), Put(g.m_countExpression, sizeof g.m_countExpression);
    }
    // Every field of a variable and of its members and pointee, save the names code generation gives
    // it (a reload takes them from the definition, which names none) and its evaluator.
    void Put(const CModuleVariable& v)
    {
        static_assert(sizeof(CModuleVariable) == 1032, "a field of CModuleVariable was added: record it here");
        Put(v.m_type), Put(v.m_isMeta), Put(v.m_isStructPointer), Put(v.m_modified), Put(v.m_modifiedInAtomicGroup);
        Put(v.m_arraySize), Put(v.m_intValue), Put(v.m_floatValue), Put(v.m_name), Put(v.m_intArray);
        Put(v.m_floatArray), Put(v.m_description), Put(v.m_usage), Put(v.m_designSettable), Put(v.m_tunable);
        Put(v.m_ctrlType);
        Put(v.m_intMin), Put(v.m_intMinIsExpression), Put(v.m_intMinExpression);
        Put(v.m_intMax), Put(v.m_intMaxIsExpression), Put(v.m_intMaxExpression);
        Put(v.m_intDefault), Put(v.m_intDefaultIsExpression), Put(v.m_intDefaultExpression);
        Put(v.m_floatMin), Put(v.m_floatMinIsExpression), Put(v.m_floatMinExpression);
        Put(v.m_floatMax), Put(v.m_floatMaxIsExpression), Put(v.m_floatMaxExpression);
        Put(v.m_floatDefault), Put(v.m_floatDefaultIsExpression), Put(v.m_floatDefaultExpression);
        Put(v.m_minModify), Put(v.m_maxModify), Put(v.m_customDefault);
        Put(v.m_arraySizeIsExpression), Put(v.m_arraySizeExpression), Put(v.m_alignment);
        Put(v.m_alignmentIsExpression), Put(v.m_alignmentExpression);
        Put(v.m_ptrType), Put(v.m_memorySpace), Put(v.m_priority), Put(v.m_alloc), Put(v.m_structTypeName);
        Put(v.m_evalName), Put(v.m_evalMinName), Put(v.m_evalMaxName), Put(v.m_evalSizeName);
        Put(v.m_evalAlignmentName), Put(v.m_control != nullptr), Put(v.m_dspAddress), Put(v.m_alwaysWrite);
        Put(v.m_members.size());
        for (const CModuleVariable* m : v.m_members) Put(*m);
        Put(v.m_pointee != nullptr);
        if (v.m_pointee) Put(*v.m_pointee);
    }
    void Put(CModuleVariable* const& v) { Put(*v); }
    void Put(const std::unique_ptr<CTarget>& t)
    {
        Put(t->m_processor), Put(t->m_libraryFiles), Put(t->m_objectFiles);
    }
    // Starts a record in the room of an earlier one; the record is whole once this goes.
    explicit Record(std::string& bytes) : m_bytes(bytes) { m_bytes.resize(m_bytes.capacity()); }
    ~Record() { m_bytes.resize(m_size); }
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

private:
    void Append(const void* data, std::size_t n)
    {
        if (m_bytes.size() - m_size < n) m_bytes.resize(std::max(2 * m_bytes.size(), m_size + n + 256));
        if (n) std::memcpy(m_bytes.data() + m_size, data, n);
        m_size += n;
    }
    std::string& m_bytes;
    std::size_t m_size = 0;
};

// Everything of an instance that a reload reads or writes, save its name, its pins' component ids, its
// definition's path (a reload sets the path it found) and what Record leaves out of its variables,
// into record: a reload of one definition in one environment makes the same of the same.
void ReloadRecord(const CZtBaseSymbol& s, std::string& record)
{
    static_assert(sizeof(CZtBaseSymbol) == 1080, "a field of CZtBaseSymbol was added: record it here");
    Record r(record);   // whole at the end of this function
    r.Put(s.m_versionText), r.Put(s.m_majorVersion), r.Put(s.m_minorVersion), r.Put(s.m_description);
    r.Put(s.m_label), r.Put(s.m_moduleName), r.Put(s.m_classVariable), r.Put(s.m_topLevelStructName);
    r.Put(s.m_layoutName), r.Put(s.m_inspectorProgId), r.Put(s.m_inspectorInterfaceId);
    r.Put(s.m_moduleIcon), r.Put(s.m_usesModules), r.Put(s.m_isCustomModule), r.Put(s.m_noAlias);
    r.Put(s.m_hasVariablePinCounts), r.Put(s.m_status), r.Put(s.m_statusChanged), r.Put(s.m_samplingRate);
    r.Put(s.m_maxSamplingRate), r.Put(s.m_scratchCount), r.Put(s.m_targets), r.Put(s.m_scratchSizes);
    r.Put(s.m_scratchSizeIsExpression), r.Put(s.m_scratchSizeExpressions), r.Put(s.m_scratchMemorySpaces);
    r.Put(s.m_scratchPriorities), r.Put(s.m_scratchNames), r.Put(s.m_asmFiles), r.Put(s.m_cFiles);
    r.Put(s.m_hFiles), r.Put(s.m_inputGroups), r.Put(s.m_outputGroups), r.Put(s.m_variables);
}

// Whether no variable of the instance has the names code generation gives.
bool AllVariablesUnnamed(const CZtBaseSymbol& s)
{
    struct Walk {
        bool operator()(const CModuleVariable* v) const
        {
            if (!v->m_className.empty() || !v->m_instanceName.empty() || !v->m_symbolExpression.empty()) return false;
            for (const CModuleVariable* m : v->m_members)
                if (!(*this)(m)) return false;
            return !v->m_pointee || (*this)(v->m_pointee);
        }
    };
    return std::all_of(s.m_variables.begin(), s.m_variables.end(), Walk{});
}

// Whether the reload of an instance may be left out when another instance with its record came out of
// a reload unchanged: not for an instance with a custom inspector or an open panel (a reload unloads
// and loads them), not while changes are recorded (a reload marks them), not in tuning mode (a reload
// writes every value to the DSP), and not without the output window, which tells whether a reload
// said anything.
bool MaySkipReload(CZtBaseSymbol& s)
{
    if (!g_pOutputWnd || !s.m_inspectorProgId.empty() || s.m_customInspectorLoaded || CZtBaseSymbol::mIsRecordingChanges())
        return false;
    if (g_pFrameServices && (g_pFrameServices->mGetToolMode() == 3 || g_pFrameServices->GetInspectorPanel(&s)))
        return false;
    return true;
}

}  // namespace

bool CZtModel::mCheckModuleSupport(CXMLModule& definition)
{
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    if (!sys) return false;
    definition.mReadTargets();
    int targets = 0;
    definition.mGetTargetCount(targets);
    bool matched = false;
    for (int i = 0; i < targets && !matched; ++i) {
        std::string processor;
        if (definition.mGetTargetProcessor(i, processor)) matched = TargetMatches(processor, sys->mGetProcessorModel());
    }
    if (!matched) return false;

    std::string name, version, lsl;
    definition.mGetName(name);
    definition.mGetVersion(version);
    definition.mGetLayoutSupportLibraryVersion(lsl);
    const std::string major = version.substr(0, version.find('.'));
    if (major != "1" && major != "2") {
        OutLine(zt::StrPrintf("The module %s is an unsupported version (%s)", name.c_str(), version.c_str()), 2);
        if (g_bAutomationCall) RecordAutomationError(ZT_E_MODULE_VERSION);
        return false;
    }
    const int lslNumber = std::atoi(lsl.c_str());
    if (lslNumber != 1 && lslNumber != 2) {
        OutLine(zt::StrPrintf("The module %s requires a version of the layout support library (%s) that is not "
                           "supported by this version of Designer.",
                           name.c_str(), lsl.c_str()),
             2);
        if (g_bAutomationCall) RecordAutomationError(ZT_E_MODULE_LSL_INVALID);
        return false;
    }
    if (lslNumber > sys->mGetLayoutSupportLibraryVersion()) {
        OutLine(zt::StrPrintf("The module %s requires a version of the layout support library (%s) that is not "
                           "supported by this platform.",
                           name.c_str(), lsl.c_str()),
             2);
        if (g_bAutomationCall) RecordAutomationError(ZT_E_MODULE_LSL_HIGH);
        return false;
    }
    return true;
}

bool CZtModel::mCheckPinGroups(CXMLModule& definition, CZtBaseSymbol* instance)
{
    // Every group is compared before any instance group takes the definition's maximum, so a refused
    // definition leaves the instance as it was.
    struct Side {
        int which;
        std::vector<IOgroup>* groups;
    };
    const Side sides[2] = {{0, &instance->m_inputGroups}, {1, &instance->m_outputGroups}};
    std::vector<std::pair<IOgroup*, int>> newMaxima;
    for (const Side& side : sides) {
        definition.mReadIO(side.which);
        int count = 0;
        if (side.which == 0) definition.mGetInputGroupCount(count);
        else definition.mGetOutputGroupCount(count);
        if (count != static_cast<int>(side.groups->size())) return false;
        for (int i = 0; i < count; ++i) {
            int type = -1, min = 0, max = 0, pins = 0;
            bool isExpression = false;
            std::string expression;
            if (side.which == 0) {
                definition.mGetInputGroupType(i, type);
                definition.mGetInputGroupPinCount(i, isExpression, pins, expression);
                definition.mGetInputGroupMinPins(i, min);
                definition.mGetInputGroupMaxPins(i, max);
            } else {
                definition.mGetOutputGroupType(i, type);
                definition.mGetOutputGroupPinCount(i, isExpression, pins, expression);
                definition.mGetOutputGroupMinPins(i, min);
                definition.mGetOutputGroupMaxPins(i, max);
            }
            IOgroup& g = (*side.groups)[static_cast<std::size_t>(i)];
            const bool variable = min != max;
            if (type != g.m_type || variable != g.m_isVariable || isExpression != g.m_countIsExpression) return false;
            if (variable) {
                if (g.m_minCount != min || g.m_maxCount > max) return false;
                newMaxima.emplace_back(&g, max);
            }
        }
    }
    for (auto& [group, max] : newMaxima) group->m_maxCount = max;
    return true;
}

bool CZtModel::mReloadModule(CXMLModule& definition, CZtBaseSymbol* instance, const std::string& path)
{
    // Every caller has taken the definition only once mCheckModuleSupport accepted it: asking again for
    // each instance of a module would find the same.
    if (!mCheckPinGroups(definition, instance) ||
        !CZtBaseSymbol::mDefinitionNamesAreSafe(definition, path)) {
        CSystemMgr* sys = CSystemMgr::mGetInstance();
        OutLine(zt::StrPrintf("The module %s can not be updated or is unsupported on the %s - Disabling.",
                           instance->mGetInstanceName().c_str(), sys ? sys->mGetProcessorModel().c_str() : ""),
             2);
        instance->mSetEnabled(false);
        return false;
    }
    CPresetMgr keep("tmp", ZtPresetLayoutOf(this));
    keep.mAddModule(instance->mGetInstanceName());
    instance->mUnloadCustomInspector();
    keep.mCapture(true);
    instance->mReinitFromXML(definition, path);
    keep.mApplyTwice();
    instance->mLoadCustomInspector();
    instance->mSetEnabled(true);
    return true;
}

bool CZtModel::mRefreshModuleFromXML(CZtBaseSymbol* instance)
{
    if (!g_pFrameServices || !instance) return false;
    if (m_controller) g_pFrameServices->ClearSelection();
    bool result = false;
    if (!instance->mGetModuleName().empty()) {
        const std::string path = g_pFrameServices->mFindModuleFile(instance->mGetModuleName());
        std::unique_ptr<CXMLModule> def = path.empty() ? nullptr : LoadDefinition(path);
        if (def && mCheckModuleSupport(*def)) {
            mReloadModule(*def, instance, path);
            result = true;
        } else {
            NotFound(instance);
        }
    } else {
        // An instance of an old layout has no module name: the definitions below the module folders
        // with its class variable are its candidates.
        OutLine(zt::StrPrintf("Searching for old format module: %s", instance->mGetInstanceName().c_str()), 0);
        std::vector<std::string> folders, paths;
        GetModuleFolders(folders, "/XML");
        for (const std::string& folder : folders) FindFiles(folder, ".xml", false, paths);
        struct Candidate {
            std::unique_ptr<CXMLModule> definition;
            std::string path, fileName;
        };
        std::vector<Candidate> candidates;
        for (const std::string& path : paths) {
            std::unique_ptr<CXMLModule> def = LoadDefinition(path);
            std::string classVariable;
            if (def && mCheckModuleSupport(*def) && def->mGetClassVariable(classVariable) &&
                classVariable == instance->mGetClassVariable())
                candidates.push_back({std::move(def), path, path.substr(path.find_last_of("/\\") + 1)});
        }
        int chosen = candidates.size() == 1 ? 0 : -1;
        if (candidates.size() > 1) {
            std::vector<std::string> names;
            for (const Candidate& c : candidates) names.push_back(c.fileName);
            chosen = g_pFrameServices->RunModuleSelectDialog(names, instance->mGetInstanceName());
        }
        if (chosen >= 0 && chosen < static_cast<int>(candidates.size())) {
            const Candidate& c = candidates[static_cast<std::size_t>(chosen)];
            mReloadModule(*c.definition, instance, c.path);
            result = true;
        } else {
            NotFound(instance);
        }
    }
    NotifyAll();
    return result;
}

bool CZtModel::mRefreshModulesFromXML()
{
    if (!g_pFrameServices) return false;
    WaitCursor wait;
    const bool any = !m_moduleIds.empty();
    if (any) OutLine("Updating modules...", 0);
    if (m_controller) g_pFrameServices->ClearSelection();

    std::vector<CZtBaseSymbol*> oldFormat, current;
    for (int i = 0; i < mGetModuleCount(); ++i)
        if (CZtBaseSymbol* s = mGetModule(i)) (s->mGetXMLFilePath().empty() ? oldFormat : current).push_back(s);
    for (CZtBaseSymbol* s : oldFormat) mRefreshModuleFromXML(s);

    // Groups by module name in order of first appearance; the palette's slot of a name marks its group.
    struct Group {
        std::string moduleName;
        void** slot;
        std::vector<std::size_t> members;
    };
    std::vector<Group> groups;
    for (std::size_t i = 0; i < current.size(); ++i) {
        const std::string& name = current[i]->mGetModuleName();
        void** slot = g_pFrameServices->mFindModuleSlot(name);
        if (!slot) continue;
        if (!*slot) {
            groups.push_back({name, slot, {}});
            *slot = reinterpret_cast<void*>(groups.size());
        }
        groups[reinterpret_cast<std::size_t>(*slot) - 1].members.push_back(i);
    }
    std::vector<bool> found(current.size(), false);
    for (Group& g : groups) {
        const std::string path = g_pFrameServices->mFindModuleFile(g.moduleName);
        std::unique_ptr<CXMLModule> def = path.empty() ? nullptr : LoadDefinition(path);
        if (def && mCheckModuleSupport(*def)) {
            // Records of instances whose reload changed nothing and wrote no line: an instance with one
            // of them would come out of its reload as it is, so it is only enabled, as a reload does.
            // A record costs a little for each instance: once the instances that found no record to share
            // outnumber those that did (by more than a few), the module's other instances are reloaded
            // without making one, as instances that all differ would find none.
            std::unordered_set<std::string> unchanged;
            std::string record, after;
            std::size_t shared = 0, missed = 0;
            for (std::size_t i : g.members) {
                found[i] = true;
                CZtBaseSymbol* s = current[i];
                const bool maySkip = missed <= 8 + 2 * shared && MaySkipReload(*s);
                if (maySkip) {
                    ReloadRecord(*s, record);
                    if (unchanged.count(record)) {
                        ++shared;
                        s->mKeepAsReloaded(path);
                        continue;
                    }
                    ++missed;
                }
                const std::uint64_t lines = maySkip ? g_pOutputWnd->AddedCount() : 0;
                const bool reloaded = mReloadModule(*def, s, path);
                if (maySkip && reloaded && g_pOutputWnd && g_pOutputWnd->AddedCount() == lines &&
                    AllVariablesUnnamed(*s)) {
                    ReloadRecord(*s, after);
                    if (after == record) unchanged.insert(record);
                }
            }
        }
        *g.slot = nullptr;
    }
    for (std::size_t i = 0; i < current.size(); ++i)
        if (!found[i]) NotFound(current[i]);

    NotifyAll();
    if (any) OutLine("...finished updating modules", 0);
    return true;
}
