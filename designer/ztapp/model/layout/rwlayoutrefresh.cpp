// Module refresh: every instance is re-read from the definition the module palette knows under its
// module name, keeps its variable values and status through a temporary preset, and is disabled when
// no usable definition is found. Instances of one module share one loaded definition.
#include <algorithm>
#include <memory>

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

// Reports the instance by name and disables it. The instance stays in the layout, so a later
// refresh can find its definition and enable it again.
void NotFound(CZtBaseSymbol* s)
{
    OutLine(zt::StrPrintf("The module %s could not be found in the current module search path(s) - Disabling",
                       s->mGetInstanceName().c_str()),
         2);
    s->mSetEnabled(false);
}

// Null stands for a file that could not be loaded, which callers treat like a missing one. The
// validation setting is read at each load, so a change applies from the next definition on.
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
    // Only the last character is open, so the lengths must agree: "AB1x" takes "AB12" and "AB13"
    // but not "AB123". The empty checks come first because back() needs a character, and because a
    // target of just "x" would otherwise match an empty model name.
    return !target.empty() && !model.empty() && target.back() == 'x' &&
           target.substr(0, target.size() - 1) == model.substr(0, model.size() - 1);
}

// Tied to a scope so that each return path ends the wait cursor it began.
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

}  // namespace

// Three gates in order: target processor, module version, layout support library. A target
// mismatch returns false without a line of its own; the two later gates say why in the output
// window and, during an automation call, record an error code. A false result changes nothing in
// the layout: disabling an instance is left to the caller.
bool CZtModel::mCheckModuleSupport(CXMLModule& definition)
{
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    if (!sys) return false;
    definition.mReadTargets();
    int targets = 0;
    definition.mGetTargetCount(targets);
    bool matched = false;
    // Stops at the first target that fits. A definition listing no targets leaves matched false
    // and is refused.
    for (int i = 0; i < targets && !matched; ++i) {
        std::string processor;
        if (definition.mGetTargetProcessor(i, processor)) matched = TargetMatches(processor, sys->mGetProcessorModel());
    }
    if (!matched) return false;

    std::string name, version, lsl;
    definition.mGetName(name);
    definition.mGetVersion(version);
    definition.mGetLayoutSupportLibraryVersion(lsl);
    // Only the part before the first dot counts: "2.10" gives "2". Without a dot find returns npos
    // and the whole text is taken, so "1" passes as well, while an empty version is refused.
    const std::string major = version.substr(0, version.find('.'));
    if (major != "1" && major != "2") {
        OutLine(zt::StrPrintf("The module %s is an unsupported version (%s)", name.c_str(), version.c_str()), 2);
        if (g_bAutomationCall) RecordAutomationError(ZT_E_MODULE_VERSION);
        return false;
    }
    // atoi stops at the first character that is not a digit, so "2.1" counts as 2. Empty or
    // non-numeric text gives 0 and is refused below.
    const int lslNumber = std::atoi(lsl.c_str());
    if (lslNumber != 1 && lslNumber != 2) {
        OutLine(zt::StrPrintf("The module %s requires a version of the layout support library (%s) that is not "
                           "supported by this version of Designer.",
                           name.c_str(), lsl.c_str()),
             2);
        if (g_bAutomationCall) RecordAutomationError(ZT_E_MODULE_LSL_INVALID);
        return false;
    }
    // The library may be newer than the module needs but not older: a module asking for 2 is
    // refused on a system with 1, one asking for 1 is accepted on a system with 2.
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

// Decides whether the definition's pin groups can stand in for those the instance already has.
// Groups are paired by position, and a difference in group count, type, variability or use of a
// count expression refuses the definition.
bool CZtModel::mCheckPinGroups(CXMLModule& definition, CZtBaseSymbol* instance)
{
    // Every group is compared before any instance group takes the definition's maximum, so a refused
    // definition leaves the instance as it was.
    struct Side {
        int which;
        std::vector<IOgroup>* groups;
    };
    const Side sides[2] = {{0, &instance->m_inputGroups}, {1, &instance->m_outputGroups}};
    // Points into the instance's own group vectors, which must not be resized before the maxima
    // are written at the end.
    std::vector<std::pair<IOgroup*, int>> newMaxima;
    for (const Side& side : sides) {
        definition.mReadIO(side.which);
        int count = 0;
        if (side.which == 0) definition.mGetInputGroupCount(count);
        else definition.mGetOutputGroupCount(count);
        // Equal counts are what make index i valid on both sides in the loop below.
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
            // A group whose minimum and maximum are equal has a fixed pin count; only the others
            // have limits to compare and a maximum to take over.
            const bool variable = min != max;
            if (type != g.m_type || variable != g.m_isVariable || isExpression != g.m_countIsExpression) return false;
            if (variable) {
                // The range may grow at the top only. An instance group of 1 to 4 pins accepts a
                // definition with 1 to 8, but refuses 1 to 3 or 2 to 8.
                if (g.m_minCount != min || g.m_maxCount > max) return false;
                newMaxima.emplace_back(&g, max);
            }
        }
    }
    for (auto& [group, max] : newMaxima) group->m_maxCount = max;
    return true;
}

// Replaces what the instance took from its old definition and carries its values across. A refused
// definition leaves the instance disabled with its own output line, so callers need not report it
// again.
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
    // A preset local to this call and never added to the model's list. It holds this one instance,
    // so capturing and applying it leave the others alone.
    CPresetMgr keep("tmp", ZtPresetLayoutOf(this));
    keep.mAddModule(instance->mGetInstanceName());
    instance->mUnloadCustomInspector();
    // The capture has to come before mReinitFromXML and the apply after it, or the old values
    // would be lost. The custom inspector is unloaded before this exchange and loaded again once
    // the values are back.
    keep.mCapture(true);
    instance->mReinitFromXML(definition, path);
    keep.mApplyTwice();
    instance->mLoadCustomInspector();
    // Comes last, so an instance disabled by an earlier failed refresh works again once its
    // definition is accepted.
    instance->mSetEnabled(true);
    return true;
}

// True means that a supported definition was found and handed to mReloadModule, even if that then
// refused it and disabled the instance. False means no frame, no instance or no usable definition.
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
        // Keeps the loaded definition with its path, so the chosen file is not parsed a second
        // time.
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
        // A single candidate is taken without asking and none leaves -1. With several the user
        // picks by file name; the names go in candidate order, so the answer is an index into
        // candidates, and one outside the list counts as not found.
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
    // Runs on failure too, because disabling the instance is also a change.
    NotifyAll();
    return result;
}

// Refreshes instances without a definition path one at a time, then the rest grouped by module
// name, so that a definition used by many instances is loaded and checked once.
bool CZtModel::mRefreshModulesFromXML()
{
    if (!g_pFrameServices) return false;
    WaitCursor wait;
    const bool any = !m_moduleIds.empty();
    if (any) OutLine("Updating modules...", 0);
    if (m_controller) g_pFrameServices->ClearSelection();

    std::vector<CZtBaseSymbol*> oldFormat, current;
    // The split goes by the recorded file path, not the module name. An instance with a name but
    // no path is still looked up by that name in mRefreshModuleFromXML.
    for (int i = 0; i < mGetModuleCount(); ++i)
        if (CZtBaseSymbol* s = mGetModule(i)) (s->mGetXMLFilePath().empty() ? oldFormat : current).push_back(s);
    for (CZtBaseSymbol* s : oldFormat) mRefreshModuleFromXML(s);

    // Groups by module name in order of first appearance; the palette's slot of a name marks its group.
    struct Group {
        std::string moduleName;
        // Borrowed from the palette for this call: null means no group yet, otherwise it holds the
        // group's number counted from 1. The grouping relies on slots being null at the start, so
        // each used slot must be cleared before returning.
        void** slot;
        std::vector<std::size_t> members;
    };
    std::vector<Group> groups;
    for (std::size_t i = 0; i < current.size(); ++i) {
        const std::string& name = current[i]->mGetModuleName();
        void** slot = g_pFrameServices->mFindModuleSlot(name);
        // A name without a slot joins no group; its found flag stays false and the last loop
        // disables the instance.
        if (!slot) continue;
        if (!*slot) {
            // Once the group is added, size() is its number: the first group stores 1 and is read
            // back as index 0. A number survives the vector growing, where a pointer to the group
            // would not.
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
            for (std::size_t i : g.members) {
                // Set before the reload and whatever its result, since mReloadModule reports a
                // refusal itself and NotFound would add a second line.
                found[i] = true;
                mReloadModule(*def, current[i], path);
            }
        }
        *g.slot = nullptr;
    }
    // A separate pass, so missing modules are reported in the order of the layout rather than by
    // group.
    for (std::size_t i = 0; i < current.size(); ++i)
        if (!found[i]) NotFound(current[i]);

    NotifyAll();
    if (any) OutLine("...finished updating modules", 0);
    return true;
}
