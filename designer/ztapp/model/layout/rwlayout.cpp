// The layout model: id lists kept in step with the diagram, layout pins and page size, environment
// values passed to every instance, tool modes, inspectors, presets and code generation.
#include "ztapp/model/layout/rwlayout.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/services/fileio.h"
#include "platform/services/filename.h"
#include "platform/services/frameservices.h"
#include "platform/services/messageboxui.h"
#include "platform/services/outputwnd.h"
#include "platform/services/strutil.h"
#include "platform/services/tuninghost.h"
#include "ztapp/definitions/util/argcargv.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/layout/presetlink.h"
#include "ztapp/model/layout/rwlayoutiopin.h"
#include "ztapp/model/layout/rwmoduleiopin.h"
#include "ztapp/model/layout/rwmodulelink.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/model/system/systemmgr.h"

ZT_IMPLEMENT_SERIAL(CZtModel, zt::diagram::Model, 0 | zt::archive::VERSIONABLE_SCHEMA)

bool g_bLayoutFileInvalid = false;
// The three links stay null until other code installs them, and each use here checks first.
// Without the preset link no presets are loaded and a layout save leaves them out; without the
// inspector link the calls that show, update or restore inspectors do nothing; without the
// generator, code generation returns false.
IModelPresetLink* g_pModelPresetLink = nullptr;
IModelInspectorLink* g_pModelInspectorLink = nullptr;
IModelGenerator* g_pModelGenerator = nullptr;

using zt::diagram::Component;
using zt::diagram::Rect;
namespace fs = std::filesystem;

namespace {
// A checked downcast: null comes back both for a null component and for one of another class, so
// callers can chain it straight onto FindById and test the result once. The static_cast is reached
// only after IsKindOf has confirmed the class.
template <class T>
T* As(Component* c)
{
    return c && c->IsKindOf(T::GetThisClass()) ? static_cast<T*>(c) : nullptr;
}

void ErrorLine(const std::string& text)
{
    if (g_pOutputWnd) g_pOutputWnd->AddMessage(text, CRWStatusWnd::kError);
}

// The length must exceed four, so a file called just ".txt" does not count as a preset while
// "a.txt" does. Case is ignored, so "Quiet.TXT" counts too, both when presets are read and when
// stale ones are dropped.
bool EndsWithTxt(const std::string& name)
{
    return name.size() > 4 && zt::EqualsNoCase(name.substr(name.size() - 4), ".txt");
}

// The paths of the ".txt" files of a preset folder, by name: none when it is not there or is no folder.
// False (*why saying what failed) when it is there but could not be listed whole: the save drops every
// preset file the open did not see.
bool TextFilesIn(const std::string& folder, std::vector<std::string>& out, std::string* why)
{
    out.clear();
    if (folder.empty()) return true;
    std::vector<zt::FolderFile> files;
    const zt::FolderListing listing = zt::ListFolderFiles(folder, files, why);
    if (listing == zt::FolderListing::failed) return false;
    // The folder may come with or without its final slash: mGetPresetFolder ends the new form with
    // one and the old form without. Adding it only when absent keeps the joined paths free of a
    // doubled separator at this point.
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    for (const zt::FolderFile& f : files)
        if (EndsWithTxt(f.name)) out.push_back(prefix + f.name);
    return true;
}

// A path by its text alone, free of "." and ".." parts and doubled separators: nothing is resolved.
std::string Lexical(const std::string& path) { return fs::path(path).lexically_normal().string(); }
}  // namespace

// The result is wider than a colour so that -1 can mean "unknown mode, leave the page as it is"
// without clashing with a real value such as 0xFFFFFF. mSetToolMode relies on the sign alone to
// tell the two apart.
std::int64_t ZtToolModeBackground(unsigned mode)
{
    switch (mode) {
    case 1: return 0xFFFFFF;
    case 3: return 0xE2E2E2;
    case 0:
    case 2:
    case 4: return 0x808080;
    default: return -1;
    }
}

// ---- construction ------------------------------------------------------------------------------

CZtModel::CZtModel() = default;

// The children are removed here, not left to the base destructor, because OnRemoveChild is
// virtual: once this body has ended, a call from the base class would no longer reach this class's
// version. The presets go first, so the removals find m_presets empty and do not strip each
// instance from each preset. The preset link's record of the model goes last, since every removed
// instance still makes a ZtForgetPresetInstance call for this model.
CZtModel::~CZtModel()
{
    mDeleteAllPresets();
    // The instances leave before the model's own parts go.
    RemoveAllChildren();
    ZtForgetPresetLayout(this);
}

// The name index and the address set are derived from m_moduleIds, so they are dropped along with
// it. Clearing the ids alone would leave lookups answering with instances that are no longer
// listed.
void CZtModel::_mClearLists()
{
    _mDropNameIndex();
    _mDropModuleAddresses();
    m_moduleIds.clear();
    m_linkIds.clear();
    m_inputPinIds.clear();
    m_outputPinIds.clear();
    m_spareValues.clear();
    m_spareNamesA.clear();
    m_spareNamesB.clear();
}

// Brings the model back to an empty single page. The id lists are cleared after Model::Initialize,
// so whatever the base class does to the children on the way still finds the lists that
// OnRemoveChild searches. No layout pins are made here; mInitLayout adds those afterwards for a
// new layout.
void CZtModel::Initialize()
{
    SetModifiedFlag(false);
    if (m_document) m_document->mForceModifiedFlag(false);
    // A fresh layout keeps nothing of the last one: its presets go before the instances they name.
    mDeleteAllPresets();
    m_presetFileNames.clear();
    // These two lists protect files of the layout that was open before. Kept on, they could make a
    // later save spare files that have nothing to do with the new layout.
    m_unreadPresetFiles.clear();
    m_unreadPresetIds.clear();
    Model::Initialize();
    _mClearLists();
    SetSize(kPageWidth, kPageHeight);
    SetPageOrigin({0, 0});
    SetBackgroundColor(0xFFFFFF);
    NotifyAll();
    SetModifiedFlag(false);
    SetIntProperty(kPropSamplingRate, kDefaultSamplingRate);
}

void CZtModel::mResetLayout() { Initialize(); }

// The flag is held twice, in the document and in the base model, and both are set together. A
// model with no attached document falls back to the one of the frame services, and with neither
// only the base flag changes.
void CZtModel::SetModifiedFlag(bool modified)
{
    CZtDocumentState* doc = m_document ? m_document : (g_pFrameServices ? &g_pFrameServices->Document() : nullptr);
    if (doc) doc->SetModifiedFlag(modified);
    Model::SetModifiedFlag(modified);
}

void CZtModel::mRestoreModifiedFlag()
{
    // Past the document's hold on the flag: an open asking to save the system before it holds it down.
    CZtDocumentState* doc = m_document ? m_document : (g_pFrameServices ? &g_pFrameServices->Document() : nullptr);
    if (doc) doc->mRestoreModifiedFlag(true);
    Model::SetModifiedFlag(true);
}

// The document's flag wins whenever a document can be found; the model's own flag counts only
// without one. Setting just the base flag would therefore not make mSaveLayout see a change while
// a document exists.
bool CZtModel::mIsModified() const
{
    const CZtDocumentState* doc = m_document ? m_document : (g_pFrameServices ? &g_pFrameServices->Document() : nullptr);
    return doc ? doc->IsModified() : IsModified();
}

void CZtModel::mAttach(CZtDocumentState* document, void* viewport)
{
    m_document = document;
    m_viewport = viewport;
}

// ---- children ------------------------------------------------------------------------------------

void CZtModel::SetChildEditProperties(Component* child)
{
    auto& e = child->Edit();
    // Layout pins are read-only and cannot be selected, unlike modules and wires. Their number is
    // changed through mSetNumberOfInputPins and mSetNumberOfOutputPins, which also take off their
    // wires.
    if (As<CZtBaseIOPort>(child)) {
        e.canSelect = false;
        e.readOnly = true;
    } else {
        e.canSelect = true;
        e.readOnly = false;
    }
    e.canMove = true;
}

// Keeps the id lists in step with the diagram. An id goes to the end of its list, so the order of
// adding is the index that mGetModule, mGetInputPin and mGetOutputPin take. A layout pin is filed
// by its kind: 1 is an input, anything else an output, and OnRemoveChild must use the same test to
// find it again.
void CZtModel::OnAddChild(Component* child)
{
    if (auto* s = As<CZtBaseSymbol>(child)) {
        s->m_drawable = true;
        s->NotifyChanged();
        m_moduleIds.push_back(s->GetId());
        _mIndexName(s->mGetInstanceName(), s->GetId());
        // The address set is filled on the first call of mGetModuleAt. Until then there is nothing
        // to keep up, and an instance added now is picked up from m_moduleIds when the set is
        // built.
        if (m_moduleAddressesBuilt) m_moduleAddresses.insert(s);
    } else if (auto* l = As<CZtBaseLink>(child)) {
        l->NotifyChanged();
        m_linkIds.push_back(l->GetId());
    } else if (auto* p = As<CZtBaseIOPort>(child)) {
        p->NotifyChanged();
        (p->mGetPinKind() == 1 ? m_inputPinIds : m_outputPinIds).push_back(p->GetId());
    }
}

void CZtModel::OnRemoveChild(Component* child)
{
    // Searched from the end: closing and undo take the newest first.
    auto drop = [](std::vector<std::int32_t>& ids, int id) {
        auto it = std::find(ids.rbegin(), ids.rend(), id);
        if (it == ids.rend()) return false;
        // A reverse iterator's base is the element after the one it refers to, hence the step
        // before converting. With ids 5, 7, 9 and id 7, the iterator stands on 7, its successor on
        // 5, and the base of that is the forward position of 7, which is the one erased.
        ids.erase(std::next(it).base());
        return true;
    };
    if (auto* s = As<CZtBaseSymbol>(child)) {
        s->m_drawable = false;
        ZtForgetPresetInstance(this, s);
        // The cleanup runs only for an instance that is still listed. One whose id was already
        // taken off, for instance after _mClearLists, skips the inspector, index and preset steps.
        // Within the block the inspector window is closed first, while the instance can still be
        // found through the lists.
        if (std::find(m_moduleIds.rbegin(), m_moduleIds.rend(), s->GetId()) != m_moduleIds.rend()) {
            if (g_pInstanceInspectorHost) g_pInstanceInspectorHost->mDestroyInspectorWindow(s);
            drop(m_moduleIds, s->GetId());
            _mUnindexName(s->mGetInstanceName(), s->GetId());
            m_moduleAddresses.erase(s);
            // Presets refer to an instance by name here, so each one is told while the instance
            // still carries that name.
            if (g_pModelPresetLink)
                for (CPresetMgr* preset : m_presets) g_pModelPresetLink->mRemoveModule(preset, s->mGetInstanceName());
        }
    } else if (As<CZtBaseLink>(child)) {
        drop(m_linkIds, child->GetId());
    } else if (auto* p = As<CZtBaseIOPort>(child)) {
        drop(p->mGetPinKind() == 1 ? m_inputPinIds : m_outputPinIds, p->GetId());
    }
}

bool CZtModel::ReleaseId(Component* component) { return Model::ReleaseId(component); }

// ---- lookups -----------------------------------------------------------------------------------

CZtBaseSymbol* CZtModel::mGetModule(int i) const
{
    // An index out of range gives null, and so does a listed id that no longer finds a component
    // of the right class. That is why the loops over mGetModuleCount in this code test each result
    // before using it.
    if (i < 0 || static_cast<std::size_t>(i) >= m_moduleIds.size()) return nullptr;
    return As<CZtBaseSymbol>(FindById(m_moduleIds[static_cast<std::size_t>(i)]));
}

CZtBaseSymbol* CZtModel::mGetModuleByName(const std::string& instanceName) const
{
    CZtBaseSymbol* s = nullptr;
    mFindModule(instanceName, &s);
    return s;
}

// Tells whether a bare address belongs to an instance of this layout. The set is built from
// m_moduleIds on the first call and then kept current by OnAddChild and OnRemoveChild, so later
// calls cost one hash lookup instead of a walk over the layout. An address that matches nothing
// gives null.
CZtBaseSymbol* CZtModel::mGetModuleAt(std::uintptr_t address) const
{
    if (!m_moduleAddressesBuilt) {
        m_moduleAddresses.clear();
        m_moduleAddresses.reserve(m_moduleIds.size());
        for (int i = 0; i < mGetModuleCount(); ++i)
            if (CZtBaseSymbol* s = mGetModule(i)) m_moduleAddresses.insert(s);
        m_moduleAddressesBuilt = true;
    }
    // Compared as an address only; a hit is an instance on the layout.
    auto it = m_moduleAddresses.find(reinterpret_cast<const CZtBaseSymbol*>(address));
    return it == m_moduleAddresses.end() ? nullptr : const_cast<CZtBaseSymbol*>(*it);
}

// Emptying the set is not enough: the built mark must fall too, or mGetModuleAt would take the
// empty set as complete and find nothing.
void CZtModel::_mDropModuleAddresses() const
{
    m_moduleAddresses.clear();
    m_moduleAddressesBuilt = false;
}

// ---- instance names ----------------------------------------------------------------------------

void CZtModel::_mBuildNameIndex() const
{
    // The index maps an instance name to the first id that bears it, in the order of m_moduleIds,
    // because emplace leaves an existing entry alone. That gives the same answer as
    // _mScanForModule. A second bearer is not stored, only noted in m_nameIndexShared. These are
    // caches written from const methods, so a const call may change them.
    m_nameIndex.clear();
    m_nameIndex.reserve(m_moduleIds.size());
    m_nameIndexShared = false;
    for (std::int32_t id : m_moduleIds)
        if (auto* s = dynamic_cast<CZtBaseSymbol*>(FindById(id)))
            if (!m_nameIndex.emplace(s->mGetInstanceName(), id).second) m_nameIndexShared = true;
    m_nameIndexBuilt = true;
}

void CZtModel::_mDropNameIndex() const
{
    m_nameIndex.clear();
    m_nameIndexBuilt = false;
    m_nameIndexShared = false;
}

// Does nothing while no index is built, as the next build reads all names anyway. If ids 4 and 9
// are both called "Gain1", the entry stays at 4 and only the shared mark tells that 9 exists.
void CZtModel::_mIndexName(const std::string& name, std::int32_t id)
{
    if (m_nameIndexBuilt && !m_nameIndex.emplace(name, id).second) m_nameIndexShared = true;
}

// Erasing a single entry is right only while no two instances share a name. If ids 4 and 9 are
// both "Gain1" and 4 leaves, erasing its entry would make 9 impossible to find, so the whole index
// is dropped. The shared mark covers the whole index, so one duplicate makes any removal drop it.
void CZtModel::_mUnindexName(const std::string& name, std::int32_t id)
{
    if (!m_nameIndexBuilt) return;
    auto it = m_nameIndex.find(name);
    // Another instance of the name may take its place, or the index no longer fits: built again.
    if (m_nameIndexShared || it == m_nameIndex.end() || it->second != id) _mDropNameIndex();
    else m_nameIndex.erase(it);
}

// To be called after the instance has taken its new name: the new name is read from the instance
// and only the old one is passed in. If removing the old name dropped the index, the following
// _mIndexName does nothing and the next build picks the new name up.
void CZtModel::mInstanceRenamed(CZtBaseSymbol* instance, const std::string& oldName)
{
    if (!instance || !m_nameIndexBuilt) return;
    _mUnindexName(oldName, instance->GetId());
    _mIndexName(instance->mGetInstanceName(), instance->GetId());
}

// The plain walk over all instances, needing no index. The first match in layout order wins, which
// is also the id the index keeps for a shared name.
CZtBaseSymbol* CZtModel::_mScanForModule(const std::string& name) const
{
    for (std::int32_t id : m_moduleIds) {
        auto* s = dynamic_cast<CZtBaseSymbol*>(FindById(id));
        if (s && s->mGetInstanceName() == name) return s;
    }
    return nullptr;
}

CZtBaseLink* CZtModel::mGetLinkById(int id) const { return As<CZtBaseLink>(FindById(id)); }

CZtBaseIOPort* CZtModel::mGetInputPin(int i) const
{
    if (i < 0 || static_cast<std::size_t>(i) >= m_inputPinIds.size()) return nullptr;
    return As<CZtBaseIOPort>(FindById(m_inputPinIds[static_cast<std::size_t>(i)]));
}

CZtBaseIOPort* CZtModel::mGetOutputPin(int i) const
{
    if (i < 0 || static_cast<std::size_t>(i) >= m_outputPinIds.size()) return nullptr;
    return As<CZtBaseIOPort>(FindById(m_outputPinIds[static_cast<std::size_t>(i)]));
}

// A link that is null or belongs to another parent is left untouched. Both ends are released
// before the link is removed, so neither port still lists it; _mRemoveLinksOf counts on this, as
// its loop ends only when the port's connection count has fallen to zero.
void CZtModel::mDeleteLink(CZtBaseLink* link)
{
    if (!link || link->GetParent() != this) return;
    link->DisconnectEnd(zt::diagram::LinkEnd::target);
    link->DisconnectEnd(zt::diagram::LinkEnd::source);
    RemoveChild(link);
}

// Takes the links off a port, or just the last one when all is false. The connection list is read
// afresh on each pass because deleting a link changes it.
void CZtModel::_mRemoveLinksOf(CZtBasePort* port, bool all)
{
    if (!port) return;
    while (port->mGetConnectionCount() > 0) {
        // Last first, as the editor removes them.
        auto* link = As<CZtBaseLink>(port->GetConnections().back().link);
        // A connection held by some other kind of link component is only let go at this port; the
        // component itself stays in the diagram. Its id is not in m_linkIds, so mDeleteLink is not
        // the way to take it off.
        if (!link) {
            zt::diagram::LinkComponent* other = port->GetConnections().back().link;
            other->DisconnectEnd(port->GetConnections().back().end);
        } else {
            mDeleteLink(link);
        }
        if (!all) break;
    }
}

// ---- lifecycle ---------------------------------------------------------------------------------

bool CZtModel::mInitLayout(CZtDocumentState* document, bool open)
{
    if (document) m_document = document;
    SetModifiedFlag(false);
    if (m_document) m_document->mForceModifiedFlag(false);
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    if (sys) {
        m_systemName = sys->mGetSystemName();
        m_systemFolder = sys->mGetSystemFolder();
        m_systemFolderWithSlash = m_systemFolder + "/";
        m_layoutName = sys->mGetLayoutName();
    }
    m_outputStereoMask = 0;

    // Opening and creating part here. An open reads the layout file named by the system's layout
    // name and then the presets, and a failure of either makes the whole call fail. The old
    // presets are deleted before the file is read, as they name instances of the previous layout.
    if (open) {
        if (!zt::IsPlainFileName(m_layoutName, 4)) {
            ErrorLine("Invalid layout name: \"" + m_layoutName + "\"");
            return false;
        }
        const std::string path = m_systemFolder + "/" + m_layoutName + kLayoutExtension;
        mDeleteAllPresets();
        std::string error;
        if (!mLoadLayoutFile(path, &error)) {
            if (!error.empty()) ErrorLine("Cannot read layout file " + path + ": " + error);
            return false;
        }
        return mLoadPresets();
    }

    // A new layout takes its pins from the system's pin counts, and none without a system manager.
    // Initialize must come first, since it clears the pin id lists and sets the page width from
    // which the output pins get their position.
    Initialize();
    const int inputs = sys ? sys->mGetInputPinCount() : 0;
    const int outputs = sys ? sys->mGetOutputPinCount() : 0;
    for (int i = 0; i < inputs; ++i) _mCreateLayoutPin(true, i);
    for (int j = 0; j < outputs; ++j) _mCreateLayoutPin(false, j);
    mMakeComponentNamesUnique();

    int across = 1, down = 1;
    Rect bounds;
    for (int i = 0; i < mGetInputPinCount(); ++i)
        if (CZtBaseIOPort* p = mGetInputPin(i)) bounds = bounds.Union(p->GetBounds());
    // Initialize has left one page, so only pins reaching past it ask for more. Division drops the
    // fraction and 1 is added: a column that ends a little below the first page gives 1 + 1 = 2
    // pages down.
    if (GetWidth() < bounds.right) across = bounds.right / kPageWidth + 1;
    for (int j = 0; j < mGetOutputPinCount(); ++j)
        if (CZtBaseIOPort* p = mGetOutputPin(j)) bounds = bounds.Union(p->GetBounds());
    if (GetHeight() < bounds.bottom) down = bounds.bottom / kPageHeight + 1;
    mSetLayoutSize(across, down, false);

    NotifyAll();
    if (g_pFrameServices) g_pFrameServices->mFillSampleRateCombo();
    // Making pins and sizing the page is part of setting up, so the document is marked unmodified
    // once more at the end; otherwise a new, untouched layout could ask to be saved.
    if (m_document) m_document->SetModifiedFlag(false);
    return true;
}

// Adds one pin to the left or right column. A pin beyond the system's list of names gets an empty
// name. The id is not stored here: adding the pin to the model puts it in the right list through
// OnAddChild.
CZtBaseIOPort* CZtModel::_mCreateLayoutPin(bool input, int index)
{
    std::string name;
    if (CSystemMgr* sys = CSystemMgr::mGetInstance()) {
        auto& names = input ? sys->mGetInputPinNames() : sys->mGetOutputPinNames();
        if (static_cast<std::size_t>(index) < names.size()) name = names[static_cast<std::size_t>(index)];
    }
    auto pin = std::make_unique<CZtBaseIOPort>();
    const int x = input ? 72 : GetWidth() - 96;
    // Pins stand 72 units apart, starting at 72: index 0 lies at y = 72, index 1 at 144 and index
    // 2 at 216. Outputs sit 96 in from the right edge, the same formula mSetLayoutSize uses when
    // it moves them to a new width.
    pin->mCreate(0, input ? 1 : 0, x, 72 + 72 * index, index, name);
    CZtBaseIOPort* added = Add(std::move(pin));
    if (added) added->NotifyChanged();
    return added;
}

// Writes the layout file first and the presets second, both through the same save group, and
// clears the modified flag only when both have succeeded. The file is named after the system, not
// after m_layoutName, which an open uses. Without a preset link the presets are left out and the
// save can still succeed.
bool CZtModel::mSaveLayout(bool onlyIfModified, bool takeNamesFromSystem, zt::SaveGroup* group)
{
    mUpdateModuleLayoutNames();
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    if (takeNamesFromSystem && sys) {
        m_systemName = sys->mGetSystemName();
        m_systemFolder = sys->mGetSystemFolder();
        m_systemFolderWithSlash = m_systemFolder + "/";
    }
    // Nothing to save counts as success. The names have already been refreshed by now, so a
    // skipped save still leaves the model with the system's current name and folder.
    if (onlyIfModified && !mIsModified()) return true;
    if (!zt::IsPlainFileName(m_systemName, 4)) {
        ErrorLine("Invalid system name: \"" + m_systemName + "\"; the layout was not saved.");
        return false;
    }
    const std::string path = m_systemFolder + "/" + m_systemName + kLayoutExtension;
    std::string error;
    if (!mStoreLayoutFile(path, &error, true, group)) {
        ErrorLine("Cannot save layout file " + path + ": " + error);
        return false;
    }
    // A preset that could not be written is work lost: the save has failed, and the system stays
    // modified so that the user is asked again.
    if (g_pModelPresetLink && !mSavePresets(group)) {
        ErrorLine("Cannot save the presets of " + m_systemName + " in " + m_systemFolder + "; the system was not saved whole.");
        return false;
    }
    SetModifiedFlag(false);
    if (sys) sys->mSetConvertedFromOldFormat(false);
    return true;
}

// Converts modules, then layout pins, then links. The answer is 0 on success and 1 as soon as one
// module fails, in which case the pins and links have not been touched.
int CZtModel::mConvertOldLayout()
{
    for (int i = 0; i < mGetModuleCount(); ++i)
        if (CZtBaseSymbol* s = mGetModule(i); s && s->mConvertOldSymbol(this) != 0) return 1;
    for (int i = 0; i < mGetInputPinCount(); ++i)
        if (CZtBaseIOPort* p = mGetInputPin(i)) p->mConvertOldForm(this);
    for (int i = 0; i < mGetOutputPinCount(); ++i)
        if (CZtBaseIOPort* p = mGetOutputPin(i)) p->mConvertOldForm(this);
    // The loop runs over a copy of the ids, so a conversion that adds or removes links cannot
    // upset it. A link that has gone by the time its id comes up is passed over by the null test.
    for (std::int32_t id : std::vector<std::int32_t>(m_linkIds))
        if (CZtBaseLink* l = mGetLinkById(id)) l->mConvertOldForm(this);
    return 0;
}

// ---- geometry and layout pins -------------------------------------------------------------------

bool CZtModel::mSetLayoutSize(int pagesAcross, int pagesDown, bool keepPins)
{
    if (pagesAcross < 1 || pagesDown < 1) return false;
    // The pages stop short of the coordinates a layout file can hold, however far a module lies (a fit
    // to a module near the edge would otherwise give a layout that can no longer be saved).
    pagesAcross = std::min(pagesAcross, zt::diagram::kMaxCoordinate / kPageWidth);
    pagesDown = std::min(pagesDown, zt::diagram::kMaxCoordinate / kPageHeight);
    const int width = pagesAcross * kPageWidth, height = pagesDown * kPageHeight;
    // False here means "nothing changed", the same answer as for page counts below 1, so callers
    // should not read it as an error. The early return also spares the redraw when the size stays
    // the same.
    if (width == GetWidth() && height == GetHeight()) return false;
    SetSize(width, height);
    // With keepPins the call ends after the resize: output pins stay where they are, and neither
    // the viewport nor the observers are told by this method.
    if (keepPins) return true;
    for (int i = 0; i < mGetOutputPinCount(); ++i) {
        // Output pins hang on the right edge, so a new width moves them all, and FollowLinks
        // brings their wires along. Input pins stand at a fixed distance from the left edge and
        // need no move.
        if (CZtBaseIOPort* p = mGetOutputPin(i)) {
            p->MoveTo({width - 96, 72 + 72 * i});
            p->FollowLinks();
        }
    }
    SetSize(width, height);
    if (g_pFrameServices) g_pFrameServices->UpdateViewport();
    NotifyAll();
    return true;
}

bool CZtModel::mFitLayoutSize()
{
    Rect bounds;
    for (int i = 0; i < mGetModuleCount(); ++i)
        if (CZtBaseSymbol* s = mGetModule(i)) bounds = bounds.Union(s->GetBounds());
    // The right edge is taken before the pins join the bounds, so pins affect only the height.
    // Output pins follow the page width, and letting them set it would tie the width to itself.
    const int right = bounds.right;
    const bool inputsLonger = mGetInputPinCount() > mGetOutputPinCount();
    // Only the longer pin column is measured, since both start at the same height with the same
    // spacing. With equal counts the outputs are used.
    const int n = inputsLonger ? mGetInputPinCount() : mGetOutputPinCount();
    for (int i = 0; i < n; ++i)
        if (CZtBaseIOPort* p = inputsLonger ? mGetInputPin(i) : mGetOutputPin(i)) bounds = bounds.Union(p->GetBounds());
    _mGrowLayoutTo(right, bounds.bottom);
    return true;
}

bool CZtModel::mFitLayoutSize(const CZtBaseSymbol& changed)
{
    const Rect bounds = changed.GetBounds();
    _mGrowLayoutTo(bounds.right, bounds.bottom);
    return true;
}

// Starts from the present size and adds pages where the contents stick out. Moving modules back
// towards the origin therefore does not shrink the page; mSetSinglePage does that by asking for
// one page directly.
void CZtModel::_mGrowLayoutTo(int right, int bottom)
{
    // Rounds the present size up to whole pages, so a width of one and a half pages counts as two.
    // When the size is already whole and nothing sticks out, mSetLayoutSize finds no difference
    // and returns at once.
    int across = (GetWidth() + kPageWidth - 1) / kPageWidth;
    int down = (GetHeight() + kPageHeight - 1) / kPageHeight;
    if (GetWidth() < right) across = right / kPageWidth + 1;
    if (GetHeight() < bottom) down = bottom / kPageHeight + 1;
    mSetLayoutSize(across, down, false);
}

// Adds pins at the end or takes them from the end, so those that stay keep their index and wires.
// A negative count is refused before anything changes.
bool CZtModel::mSetNumberOfInputPins(int n)
{
    if (n < 0) return false;
    while (mGetInputPinCount() < n) _mCreateLayoutPin(true, mGetInputPinCount());
    while (mGetInputPinCount() > n) {
        CZtBaseIOPort* p = mGetInputPin(mGetInputPinCount() - 1);
        // An id that no longer finds a pin is taken off the list by hand. RemoveChild has nothing
        // to remove in that case, so without this the count would never fall and the loop would
        // not end.
        if (!p) {
            m_inputPinIds.pop_back();
            continue;
        }
        _mRemoveLinksOf(p->mGetPort(), true);
        RemoveChild(p);
    }
    NotifyAll();
    return true;
}

bool CZtModel::mSetNumberOfOutputPins(int n)
{
    if (n < 0) return false;
    while (mGetOutputPinCount() < n) _mCreateLayoutPin(false, mGetOutputPinCount());
    while (mGetOutputPinCount() > n) {
        CZtBaseIOPort* p = mGetOutputPin(mGetOutputPinCount() - 1);
        if (!p) {
            m_outputPinIds.pop_back();
            continue;
        }
        // Wires made by the program may be more than one: none is left hanging.
        _mRemoveLinksOf(p->mGetPort(), true);
        RemoveChild(p);
    }
    NotifyAll();
    return true;
}

// Shared by both label updates. A pin past the end of the system's name list, or any pin without a
// system manager, is given kNoLabel, so a label from an earlier system does not linger.
static bool RelabelPins(CZtModel& model, bool output)
{
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    const int n = output ? model.mGetOutputPinCount() : model.mGetInputPinCount();
    for (int i = 0; i < n; ++i) {
        CZtBaseIOPort* p = output ? model.mGetOutputPin(i) : model.mGetInputPin(i);
        if (!p) continue;
        std::string text = CZtModel::kNoLabel;
        if (sys) {
            auto& names = output ? sys->mGetOutputPinNames() : sys->mGetInputPinNames();
            if (static_cast<std::size_t>(i) < names.size()) text = names[static_cast<std::size_t>(i)];
        }
        p->mSetPlatformLabel(text, output ? 1 : 0);
        p->NotifyChanged();
    }
    return true;
}

bool CZtModel::mUpdateInputPinLabels() { return RelabelPins(*this, false); }
bool CZtModel::mUpdateOutputPinLabels() { return RelabelPins(*this, true); }

void CZtModel::mMakeComponentNamesUnique()
{
    // Names are settled one child after another and written back at once, so each later child is
    // compared with the names already given to earlier ones.
    for (std::size_t i = 0; i < GetChildCount(); ++i) {
        Component* c = GetChild(i);
        c->SetName(MakeUniqueName(c, c->GetName()));
    }
    NotifyAll();
}

// The selection belongs to the frame services, which list it as component ids. Without them
// nothing counts as selected.
bool CZtModel::mIsSelected(const Component* component) const
{
    if (!component || !g_pFrameServices) return false;
    const std::vector<int> sel = g_pFrameServices->GetSelection();
    return std::find(sel.begin(), sel.end(), component->GetId()) != sel.end();
}

bool CZtModel::mMakeLinksEditable()
{
    for (std::int32_t id : m_linkIds) {
        if (CZtBaseLink* l = mGetLinkById(id)) {
            auto& e = l->Edit();
            e.readOnly = false;
            e.canSelect = e.canMove = e.canRotate = e.canScale = e.canStretch = true;
        }
    }
    return true;
}

void CZtModel::mUpdateModuleLabels()
{
    for (int i = 0; i < mGetModuleCount(); ++i)
        if (CZtBaseSymbol* s = mGetModule(i)) s->mUpdateLabel();
    if (g_pFrameServices) g_pFrameServices->UpdateViewport();
}

// ---- environment values ---------------------------------------------------------------------------

bool CZtModel::mApplyAssumedSamplingRate(int hz)
{
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    if (!sys) return false;
    const auto& rates = sys->mGetSampleRates();
    // Only a rate that the system offers is taken. The test comes before any change, so a refused
    // rate leaves the combo box, the stored property and the instances as they were.
    if (std::find(rates.begin(), rates.end(), hz) == rates.end()) return false;
    if (g_pFrameServices) g_pFrameServices->mSelectSampleRate(hz);
    m_assumedSamplingRate = static_cast<float>(hz);
    SetIntProperty(kPropSamplingRate, hz);
    for (int i = 0; i < mGetModuleCount(); ++i)
        if (CZtBaseSymbol* s = mGetModule(i)) s->mSetSamplingRate(static_cast<float>(hz));
    return true;
}

// A layout without the property is answered with the default rate, so callers need not tell a
// missing value from a stored one.
int CZtModel::mGetSamplingRateProperty() const
{
    return HasProperty(kPropSamplingRate) ? GetIntProperty(kPropSamplingRate) : kDefaultSamplingRate;
}

void CZtModel::mSetMaxSamplingRate(int hz)
{
    m_maxSamplingRate = hz;
    for (int i = 0; i < mGetModuleCount(); ++i)
        if (CZtBaseSymbol* s = mGetModule(i)) s->mSetMaxSamplingRate(static_cast<float>(hz));
}

void CZtModel::mSetFFTSize(int fftSize)
{
    for (int i = 0; i < mGetModuleCount(); ++i)
        if (CZtBaseSymbol* s = mGetModule(i)) s->mSetFFTSize(fftSize);
}

void CZtModel::mSetTicksPerHop(int ticksPerHop)
{
    for (int i = 0; i < mGetModuleCount(); ++i)
        if (CZtBaseSymbol* s = mGetModule(i)) s->mSetHopSize(ticksPerHop);
}

// Every instance gets the same fixed name, kLayoutName, whatever the layout file is called. Saving
// does this before it writes, and _mGenerate repeats it for the instances it has looked up.
bool CZtModel::mUpdateModuleLayoutNames()
{
    for (int i = 0; i < mGetModuleCount(); ++i)
        if (CZtBaseSymbol* s = mGetModule(i)) s->mSetLayoutName(kLayoutName);
    return true;
}

// ---- tool mode and inspectors ----------------------------------------------------------------------

bool CZtModel::mSetToolMode(unsigned mode)
{
    m_toolMode = static_cast<int>(mode);
    const std::int64_t background = ZtToolModeBackground(mode);
    // Only mode 1 leaves the layout editable. An unknown mode keeps the present colour and
    // read-only state, yet it is still stored above and still passed on to the tuning host and the
    // inspectors.
    if (background >= 0) {
        SetBackgroundColor(static_cast<std::uint32_t>(background));
        SetReadOnly(mode != 1);
        if (g_pFrameServices) g_pFrameServices->UpdateViewport();
    }
    // The tuning host may refuse the mode. The refusal does not undo the mode here or change the
    // return value; a message asking to leave tuning is posted to the frame instead.
    if (g_pTuningHost && !g_pTuningHost->mSetTuningInterfaceMode(static_cast<int>(mode)) && g_pFrameServices)
        g_pFrameServices->PostMessage(nullptr, ZTM_LEAVE_TUNING, 1, 0);
    if (g_pModelInspectorLink)
        for (int i = 0; i < mGetModuleCount(); ++i)
            if (CZtBaseSymbol* s = mGetModule(i)) g_pModelInspectorLink->mUpdateInspector(s, mode);
    return true;
}

bool CZtModel::mCloseInspectors()
{
    if (g_pInstanceInspectorHost)
        for (int i = 0; i < mGetModuleCount(); ++i)
            if (CZtBaseSymbol* s = mGetModule(i)) g_pInstanceInspectorHost->mDestroyInspectorWindow(s);
    return true;
}

bool CZtModel::mShowInspectors(bool show)
{
    if (g_pModelInspectorLink)
        for (int i = 0; i < mGetModuleCount(); ++i)
            if (CZtBaseSymbol* s = mGetModule(i)) g_pModelInspectorLink->mShowInspector(s, show);
    return true;
}

// Joins one entry per instance, comma separated and quoted, in layout order. Each entry is itself
// such a list, which is why mApplyInspectorLayout splits twice: first the whole text, then each
// entry.
std::string CZtModel::mGetInspectorLayout()
{
    ArgcArgv list;
    if (g_pModelInspectorLink)
        for (int i = 0; i < mGetModuleCount(); ++i)
            if (CZtBaseSymbol* s = mGetModule(i)) list.add(g_pModelInspectorLink->mGetInspectorState(s));
    return list.join(0, '"', ',');
}

void CZtModel::mApplyInspectorLayout(const std::string& text)
{
    if (!g_pModelInspectorLink) return;
    ArgcArgv entries;
    entries.split(text.c_str(), '"', ',', false);
    for (int e = 0; e < entries.argc(); ++e) {
        ArgcArgv fields;
        fields.split(entries.argv(e), '"', ',', false);
        // An entry must have exactly four fields, the first being the instance name. Others are
        // skipped, so one damaged entry does not stop the rest from being applied.
        if (fields.argc() != 4) continue;
        std::vector<std::string> f;
        for (int k = 0; k < 4; ++k) f.emplace_back(fields.argv(k));
        // Matched by name, so entries need not follow the layout's order and those of instances no
        // longer present are ignored. The loop does not stop at the first match: instances sharing
        // a name all get the state.
        for (int i = 0; i < mGetModuleCount(); ++i)
            if (CZtBaseSymbol* s = mGetModule(i); s && s->mGetInstanceName() == f[0])
                g_pModelInspectorLink->mApplyInspectorState(s, f);
    }
}

void CZtModel::mSynchCustomInspectors()
{
    if (g_pInstanceInspectorHost)
        for (int i = 0; i < mGetModuleCount(); ++i)
            if (CZtBaseSymbol* s = mGetModule(i)) g_pInstanceInspectorHost->mSynchWithCustomInspector(s);
}

// ---- presets ------------------------------------------------------------------------------------

void CZtModel::mGetPresetFolder(std::string& out, bool newForm) const
{
    // A name that would lead out of the system's folder gives no folder at all (no name at all keeps
    // the folder inside it).
    const std::string& name = newForm ? m_systemName : m_layoutName;
    // An unsuitable name clears the output, and callers read an empty folder as "none":
    // TextFilesIn then reports no files, and mSavePresets refuses when it is the new form. For
    // system folder S and system name N the new form is "S/N.presets/"; the old form lies below
    // "S/presets".
    if (!name.empty() && !zt::IsPlainFileName(name, newForm ? 8 : 0)) {
        out.clear();
        return;
    }
    out = newForm ? zt::StrPrintf("%s/%s.presets/", m_systemFolder.c_str(), m_systemName.c_str())
                  : zt::StrPrintf("%s/presets/%s/%s", m_systemFolder.c_str(), m_layoutName.c_str(), kLayoutName);
}

// Finds the preset files, then has the preset link load each. The lists of unread files are
// started afresh here because mSavePresets uses them to decide what it must not delete. False
// makes the whole open fail in mInitLayout.
bool CZtModel::mLoadPresets()
{
    m_presetFileNames.clear();
    m_unreadPresetFiles.clear();
    m_unreadPresetIds.clear();
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    std::string folder;
    // A converted system is first looked up directly under its layout name, one level above the
    // folder the old form otherwise uses. An unsuitable layout name leaves the folder empty, which
    // simply yields no files.
    if (sys && sys->mIsConvertedFromOldFormat()) {
        if (m_layoutName.empty() || zt::IsPlainFileName(m_layoutName))
            folder = zt::StrPrintf("%s/presets/%s", m_systemFolder.c_str(), m_layoutName.c_str());
    }
    else
        mGetPresetFolder(folder, true);
    // A folder the disk did not let be listed whole is not one without presets, nor is the old form's
    // read in its place; a preset file it did not let be read is not left out: either would have the next
    // save drop what was not read. The open fails instead.
    const auto notRead = [this](const std::string& why) {
        mDeleteAllPresets();
        m_presetFileNames.clear();
        m_unreadPresetFiles.clear();
        m_unreadPresetIds.clear();
        TellSystemNotReadWhole(why);
        return false;
    };
    std::string why;
    if (!TextFilesIn(folder, m_presetFileNames, &why)) return notRead(why);
    // The old form is tried only when the first folder was listed without trouble and held no text
    // files. A failed listing has already returned, so it is not mistaken for an empty folder.
    if (m_presetFileNames.empty()) {
        mGetPresetFolder(folder, false);
        if (!TextFilesIn(folder, m_presetFileNames, &why)) return notRead(why);
    }
    if (!g_pModelPresetLink) return true;
    for (const std::string& path : m_presetFileNames) {
        std::string name = fs::path(path).filename().string();
        // Only the last dot and what follows is cut, so "Quiet.v2.txt" becomes the preset
        // "Quiet.v2".
        if (auto dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
        std::string unreadable;
        if (CPresetMgr* preset = g_pModelPresetLink->mLoadPreset(this, name, path, &unreadable))
            m_presets.push_back(preset);
        else if (!unreadable.empty())
            return notRead(unreadable);
        else {
            // A null preset without a reason means that the file was read but not taken as a
            // preset. The open goes on, and the file is remembered so the next save spares it. The
            // path is normalised because the two sides spell it differently: with an empty layout
            // name it is read as "S/presets//L/a.txt", while the save builds "S/presets/L/a.txt".
            m_unreadPresetFiles.push_back(Lexical(path));
            // The device and inode recognise the same file under another name, for example after
            // the system's folder was reached by a different path. If stat fails, the normalised
            // path alone has to do.
            struct stat st {};
            if (::stat(path.c_str(), &st) == 0)
                m_unreadPresetIds.emplace_back(static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino));
        }
    }
    return true;
}

// Works in three stages: list both folders, write every preset to the new one, then remove the
// text files that no longer belong. The listing comes first so that the removal considers only
// files that were there before the writing. All steps go through the group, and the first failure
// in listing, making the folder or removing ends the save.
bool CZtModel::mSavePresets(zt::SaveGroup* group)
{
    // Without the preset code nothing can be written back, so nothing on disk is touched.
    if (!g_pModelPresetLink) return false;
    std::string oldFolder, newFolder;
    mGetPresetFolder(oldFolder, false);
    mGetPresetFolder(newFolder, true);
    if (newFolder.empty()) {
        ErrorLine("Invalid system name: \"" + m_systemName + "\"; the presets were not saved.");
        return false;
    }
    if (m_systemFolder.empty()) {
        ErrorLine("The system has no folder yet: the presets were not saved.");
        return false;
    }
    // The folders the step writes in and drops stale presets from, below the system's folder: its own
    // and the old form's (none for a layout name that is no plain name). Every one is reached from the
    // save's one descriptor of the system's folder (the one the layout was written through), each part
    // opened without following a link and no path resolved between: a link to the system's folder
    // re-pointed while the save runs never splits it, and a folder that is a link is judged as it is
    // reached. Each step the drop depends on is a step of the save: its failure fails the save.
    struct Folder {
        std::string below;
        bool own;
        std::vector<zt::FolderFile> files;
    };
    std::vector<Folder> folders{{m_systemName + ".presets", true, {}}};
    if (!oldFolder.empty())
        folders.push_back({"presets/" + (m_layoutName.empty() ? std::string() : m_layoutName + "/") + kLayoutName, false, {}});
    for (Folder& f : folders) {
        std::string why;
        switch (zt::SavedFolderFiles(group, m_systemFolder, f.below, f.files, &why)) {
        case zt::FolderListing::listed:
        case zt::FolderListing::missing: break;
        case zt::FolderListing::linked:
            // A preset folder linked elsewhere would have the save write, and remove stale presets,
            // outside the system's folder; an old-form folder so linked is none of the system's.
            if (!f.own) break;
            ErrorLine("Error: " + newFolder + " leads out of the system's folder (a symbolic link): the presets were not saved.");
            return false;
        case zt::FolderListing::failed:
            ErrorLine("Error: " + why + ": the presets were not saved.");
            return false;
        }
    }
    // Written first, stale files removed after: a preset that cannot be written keeps its old file.
    std::vector<std::string> written;
    bool ok = true;
    // With no presets no folder is made, but the removal below still runs, so files of presets
    // deleted since the last save go as well.
    if (!m_presets.empty()) {
        std::string why;
        if (!zt::MakeFoldersBelow(group, m_systemFolder, folders[0].below, &why)) {
            ErrorLine("Error: " + why + ": the presets were not saved.");
            return false;
        }
    }
    // A failed preset does not stop the loop, so the others are still tried, but the return after
    // it keeps every old file in place. The names actually written are collected because the
    // removal must spare them.
    for (CPresetMgr* preset : m_presets) {
        std::string path = g_pModelPresetLink->mSavePreset(preset, newFolder, m_systemFolder, group);
        if (path.empty()) ok = false;
        else written.push_back(fs::path(path).filename().string());
    }
    if (!ok) return false;
    for (const Folder& f : folders) {
        const std::string folder = m_systemFolder + "/" + f.below;
        // What a killed save left there goes too, also when no preset is written there now.
        zt::SweepSavedFolder(group, folder, m_systemFolder);
        for (const zt::FolderFile& file : f.files) {
            if (!EndsWithTxt(file.name)) continue;
            // The exemption holds only for the new folder. A "Quiet.txt" in the old-form folder
            // goes even though a file of that name was just written, because the preset now lives
            // in the new folder; left there, it would be read again once the new folder held no
            // presets.
            if (f.own && std::find(written.begin(), written.end(), file.name) != written.end()) continue;
            const std::string path = folder + "/" + file.name;
            // A preset file that could not be read is the user's data, not a stale preset: keep it,
            // known by the name it was read by or as the file it was.
            const std::pair<std::uint64_t, std::uint64_t> id{file.device, file.inode};
            if (std::find(m_unreadPresetFiles.begin(), m_unreadPresetFiles.end(), Lexical(path)) != m_unreadPresetFiles.end() ||
                std::find(m_unreadPresetIds.begin(), m_unreadPresetIds.end(), id) != m_unreadPresetIds.end())
                continue;
            std::string why;
            if (!zt::RemoveSavedFile(group, path, m_systemFolder, &why)) {
                ErrorLine("Error: " + why + ": the presets were not saved.");
                return false;
            }
        }
    }
    return true;
}

bool CZtModel::mCapturePreset()
{
    if (!g_pFrameServices || !g_pModelPresetLink) return false;
    CapturePresetAnswer answer = g_pFrameServices->RunCapturePresetDialog(this);
    if (!answer.ok) return false;
    // Runs from the end so that erasing an entry does not shift those still to be visited. The
    // name is compared without regard to case, so capturing "quiet" replaces "Quiet", and each
    // match is removed, not just the first.
    for (std::size_t i = m_presets.size(); i-- > 0;) {
        if (zt::EqualsNoCase(g_pModelPresetLink->mGetPresetName(m_presets[i]), answer.name)) {
            g_pModelPresetLink->mDeletePreset(m_presets[i]);
            m_presets.erase(m_presets.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    std::vector<CZtBaseSymbol*> chosen;
    // The dialog answers with ids, not pointers. One that no longer names an instance on the
    // layout is left out.
    for (int id : answer.moduleIds)
        if (auto* s = As<CZtBaseSymbol>(FindById(id))) chosen.push_back(s);
    CPresetMgr* preset = g_pModelPresetLink->mCapturePreset(this, answer.name, answer.inBuild, answer.isDefault, chosen);
    if (!preset) return false;
    if (CSystemMgr* sys = CSystemMgr::mGetInstance()) sys->mCreateOutputFolders(zt::SaveAlone);
    // In the order the system lists them when it is opened again (its preset files by name).
    const auto at = std::find_if(m_presets.begin(), m_presets.end(), [&](CPresetMgr* p) {
        return p && answer.name < g_pModelPresetLink->mGetPresetName(p);
    });
    m_presets.insert(at, preset);
    SetModifiedFlag(true);   // the preset file is written by the next save
    return true;
}

bool CZtModel::mEditPresets()
{
    // The layout counts as modified only when the dialog reports a change; the method itself
    // returns true either way.
    if (g_pFrameServices && g_pFrameServices->RunEditPresetsDialog(this)) SetModifiedFlag(true);
    return true;
}

// The presets are released through the preset link, and the list is emptied afterwards so that
// none of the pointers is used again. Calling it with no presets does nothing.
void CZtModel::mDeleteAllPresets()
{
    for (CPresetMgr* preset : m_presets)
        if (g_pModelPresetLink) g_pModelPresetLink->mDeletePreset(preset);
    m_presets.clear();
}

// ---- code generation ------------------------------------------------------------------------------

bool CZtModel::mGenerateCode() { return _mGenerate(false, nullptr); }
bool CZtModel::mGenerateSubsystem(const std::string& name) { return _mGenerate(true, &name); }

// Checks the layout, gathers what the generator needs into one request and passes it on. A
// disabled module, a refusal to drop loose wires, a bad tick count or a missing generator each end
// it with false. The request holds plain pointers to instances, pins and presets, so it is good
// only while the layout stays unchanged.
bool CZtModel::_mGenerate(bool subsystem, const std::string* name)
{
    // The instances, looked up once for the steps below; again after a question to the user, while
    // which the layout may have changed.
    ZtGenerateRequest req;
    req.model = this;
    auto lookUpInstances = [&] {
        req.instances.clear();
        for (int i = 0; i < mGetModuleCount(); ++i)
            if (CZtBaseSymbol* s = mGetModule(i)) req.instances.push_back(s);
    };
    lookUpInstances();
    for (CZtBaseSymbol* s : req.instances) {
        if (!s->mIsEnabled()) {
            AppMessageBox("One or more modules in the layout are disabled - To fix this problem:\n\n"
                          "1) Update Module search paths so all modules are enabled\n\n"
                          "2) Manually replace any disabled modules with another from the module palette",
                          MB_OK);
            return false;
        }
    }
    bool loose = false;
    for (std::int32_t id : m_linkIds)
        if (CZtBaseLink* l = mGetLinkById(id); l && (!l->GetSourcePort() || !l->GetTargetPort())) loose = true;
    if (loose) {
        if (AppMessageBox("Invalid Layout: All wires must be connected at both ends\nRemove unconnected wires?",
                          MB_OKCANCEL) != IDOK)
            return false;
        // Counts down because mDeleteLink takes the id off m_linkIds through OnRemoveChild. Going
        // forward, the next id would slide into the freed place and be missed.
        for (std::size_t i = m_linkIds.size(); i-- > 0;)
            if (CZtBaseLink* l = mGetLinkById(m_linkIds[i]); l && (!l->GetSourcePort() || !l->GetTargetPort()))
                mDeleteLink(l);
        lookUpInstances();
    }
    NotifyAll();
    // As mUpdateModuleLayoutNames.
    req.instanceNames.reserve(req.instances.size());
    for (CZtBaseSymbol* s : req.instances) {
        s->mSetLayoutName(kLayoutName);
        // The names are collected in the same loop as the instances, so that entry i of one list
        // belongs to entry i of the other.
        req.instanceNames.push_back(s->mGetInstanceNameAsRead());
    }
    if (g_pOutputWnd) g_pOutputWnd->mClearMessages();
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    // The frequency-domain data of the generated code hops every that many ticks; an older system
    // file may hold a count it cannot run with.
    if (sys && sys->mGetLayoutSupportLibraryVersion() > 1 && sys->mGetTicksPerHop() < 1) {
        ErrorLine(zt::StrPrintf("Ticks per Hop is %d: the generated code needs at least 1. Set it in System "
                                "Properties.",
                                sys->mGetTicksPerHop()));
        return false;
    }

    req.presets = m_presets;
    for (int i = 0; i < mGetInputPinCount(); ++i)
        if (CZtBaseIOPort* p = mGetInputPin(i)) req.inputPins.push_back(p);
    for (int i = 0; i < mGetOutputPinCount(); ++i)
        if (CZtBaseIOPort* p = mGetOutputPin(i)) req.outputPins.push_back(p);
    req.layoutName = kLayoutName;
    req.tickSize = m_tickSize;
    // Handed over as a pointer to the model's own member, so a value the generator writes stays in
    // the model after the call. mInitLayout sets it back to 0.
    req.outputStereoMask = &m_outputStereoMask;
    if (sys) {
        sys->mCreateOutputFolders(zt::SaveAlone);
        req.systemName = sys->mGetSystemName();
        req.fwMaxMessageSize = sys->mGetFwMaxMessageSize();
        req.tuningBufferSize = sys->mGetTuningBufferSize();
        req.platformInputPinCount = sys->mGetInputPinCount();
    }
    if (!g_pModelGenerator) return false;
    int result;
    if (subsystem) {
        req.subsystemName = name ? *name : std::string();
        result = g_pModelGenerator->GenerateSubsystem(req);
    } else {
        // Only whole-system generation needs a platform file, since the output folder is placed
        // beside it: "/work/a/board.xml" gives "/work/a/ZTGenerated/". A subsystem is passed on
        // with its name and no output folder.
        const std::string platform = sys ? sys->mGetPlatformFile() : std::string();
        if (platform.empty()) {
            ErrorLine("No platform file: nowhere to generate code.");
            return false;
        }
        req.outputFolder = fs::path(platform).parent_path().string() + "/ZTGenerated/";
        result = g_pModelGenerator->GenerateSystemCode(req);
    }
    // The generator reports success as 0, which is turned into true here.
    return result == 0;
}

// ---- the system manager's calls ---------------------------------------------------------------------

namespace {
// Lets the system manager reach the model through an interface, each call being passed straight to
// the model it is given. None of the calls tests for null, so the caller must have a model.
class SystemModelLink : public ISystemModelLink {
public:
    int mGetTickSize(CZtModel* m) override { return m->mGetTickSize(); }
    void mSetTickSize(CZtModel* m, int t) override { m->mSetTickSize(t); }
    float mGetAssumedSamplingRate(CZtModel* m) override { return m->mGetAssumedSamplingRate(); }
    void mSetAssumedSamplingRate(CZtModel* m, float hz) override { m->mSetAssumedSamplingRate(hz); }
    bool mApplyAssumedSamplingRate(CZtModel* m, int hz) override { return m->mApplyAssumedSamplingRate(hz); }
    void mSetMaxSamplingRate(CZtModel* m, int hz) override { m->mSetMaxSamplingRate(hz); }
    void mSetFFTSize(CZtModel* m, int n) override { m->mSetFFTSize(n); }
    void mSetTicksPerHop(CZtModel* m, int n) override { m->mSetTicksPerHop(n); }
    // One page by one, with the output pins moved back to the new right edge. This is a direct
    // resize, so unlike the fit methods it does not look at where the modules lie.
    void mSetSinglePage(CZtModel* m) override { m->mSetLayoutSize(1, 1, false); }
    void mDeleteAllPresets(CZtModel* m) override { m->mDeleteAllPresets(); }
};
}  // namespace

// The link is a function-local static without state, so the pointer stays valid after the call and
// installing it twice just sets the same address again.
void ZtInstallSystemModelLink()
{
    static SystemModelLink link;
    g_pSystemModelLink = &link;
}
