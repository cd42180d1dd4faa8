// The layout file: the document's version word, the diagram section, then the model's own rows.
#include <algorithm>
#include <unordered_set>

#include "platform/services/fileio.h"
#include "platform/services/frameservices.h"
#include "platform/services/wintypes.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwlayoutiopin.h"
#include "ztapp/model/layout/rwmodulelink.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/model/system/systemmgr.h"

using zt::archive::ArchiveError;
using zt::archive::CArchive;

void CZtModel::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        // What a custom inspector changes while it synchronises belongs in this file, not the next.
        mSynchCustomInspectors();
        Model::Serialize(ar);
        ar << std::int32_t(kFileVersion);
        ar.SerializeIntArray(m_moduleIds);
        ar.SerializeIntArray(m_linkIds);
        ar.SerializeIntArray(m_spareValues);
        ar.SerializeStringArray(m_spareNamesA);
        ar.SerializeStringArray(m_spareNamesB);
        ar.SerializeIntArray(m_inputPinIds);
        ar.SerializeIntArray(m_outputPinIds);
        ar << std::int32_t(m_tickSize) << m_assumedSamplingRate;
        return;
    }
    _mDropNameIndex();
    _mDropModuleAddresses();
    Model::Serialize(ar);
    if (ar.IsFailed()) return;   // the diagram is as it was
    if (!_mLoadRows(ar)) {
        // The diagram was replaced but the rows that index it are broken: an empty layout, never a
        // half-read one that a later save would write over the good file.
        if (!ar.IsFailed()) ar.SetFailed(ArchiveError::badData, "layout lists do not match the diagram");
        Initialize();
    }
}

bool CZtModel::_mLoadRows(CArchive& ar)
{
    std::int32_t version = 0;
    std::vector<std::int32_t> modules, links, spare, inputs, outputs;
    std::vector<std::string> namesA, namesB;
    ar >> version;
    ar.SerializeIntArray(modules);
    ar.SerializeIntArray(links);
    ar.SerializeIntArray(spare);
    ar.SerializeStringArray(namesA);
    ar.SerializeStringArray(namesB);
    ar.SerializeIntArray(inputs);
    ar.SerializeIntArray(outputs);
    std::int32_t tick = m_tickSize;
    float rate = m_assumedSamplingRate;
    if (version >= kTickSizeVersion) ar >> tick >> rate;
    if (ar.IsFailed()) return false;

    // Every id must name a component of its list's kind, once: the lists are trusted everywhere.
    std::unordered_set<std::int32_t> seen;
    auto check = [&](const std::vector<std::int32_t>& ids, const zt::archive::CRuntimeClass* cls, int kind) {
        for (std::int32_t id : ids) {
            zt::diagram::Component* c = FindById(id);
            if (!c || c->GetParent() != this || !c->IsKindOf(cls) || !seen.insert(id).second) return false;
            if (kind && static_cast<CZtBaseIOPort*>(c)->mGetPinKindUncached() != kind) return false;
        }
        return true;
    };
    if (!check(modules, CZtBaseSymbol::GetThisClass(), 0) || !check(links, CZtBaseLink::GetThisClass(), 0) ||
        !check(inputs, CZtBaseIOPort::GetThisClass(), 1) || !check(outputs, CZtBaseIOPort::GetThisClass(), 2)) {
        ar.SetFailed(ArchiveError::badData, "layout lists do not match the diagram");
        return false;
    }
    // ... and every component of those kinds must be listed.
    std::size_t listed = 0;
    for (const auto& c : GetChildren())
        if (c->IsKindOf(CZtBaseSymbol::GetThisClass()) || c->IsKindOf(CZtBaseLink::GetThisClass()) ||
            c->IsKindOf(CZtBaseIOPort::GetThisClass()))
            ++listed;
    if (listed != seen.size()) {
        ar.SetFailed(ArchiveError::badData, "layout lists do not match the diagram");
        return false;
    }
    m_moduleIds = std::move(modules);
    _mDropNameIndex();
    m_linkIds = std::move(links);
    m_spareValues = std::move(spare);
    m_spareNamesA = std::move(namesA);
    m_spareNamesB = std::move(namesB);
    m_inputPinIds = std::move(inputs);
    m_outputPinIds = std::move(outputs);
    m_tickSize = tick;
    m_assumedSamplingRate = rate;

    // Loading runs none of the hooks of adding a child.
    const int count = mGetModuleCount();
    for (int i = 0; i < count; ++i) {
        if (CZtBaseSymbol* s = mGetModule(i)) {
            s->m_drawable = true;
            s->mInitExpressions();
            if (g_pModelInspectorLink) g_pModelInspectorLink->mLoadCustomInspector(s);
        }
    }
    if (g_pFrameServices) g_pFrameServices->mSelectSampleRate(mGetSamplingRateProperty());
    return true;
}

bool CZtModel::mSerializeDocument(CArchive& ar, std::string* error)
{
    ar.SetContext(this);
    if (ar.IsStoring()) {
        ar << std::int32_t(kFileVersion);
        Serialize(ar);
        if (ar.IsFailed() && error) *error = ar.GetErrorText();
        return !ar.IsFailed();
    }
    std::int32_t version = 0;
    ar >> version;
    if (ar.IsFailed()) {
        if (error) *error = ar.GetErrorText();
        return false;
    }
    if (version < kOldestReadableVersion) {
        AppMessageBox("Warning: File corrupt or unsupported file version", MB_OK);
        g_bLayoutFileInvalid = true;
        if (error) error->clear();   // the box has told the user
        return false;
    }
    if (version > kFileVersion) {
        // Records of a newer program cannot be read with this layout of rows.
        if (error) *error = "the file was written by a newer version of the program (" + std::to_string(version) + ")";
        return false;
    }
    if (version < kFileVersion) g_bOldFileVersion = true;
    Serialize(ar);
    if (ar.IsFailed()) {
        if (error) *error = ar.GetErrorText();
        return false;
    }
    return true;
}

bool CZtModel::mLoadLayoutFile(const std::string& path, std::string* error)
{
    auto bytes = CArchive::ReadFileBytes(path, error);
    if (!bytes) return false;
    CArchive ar(CArchive::load, *bytes);
    return mSerializeDocument(ar, error);
}

bool CZtModel::mStoreLayoutFile(const std::string& path, std::string* error, bool besideSystem, zt::SaveGroup* group)
{
    // Written to the file as it is serialised: a large layout never sits in memory whole. A failure
    // on the way leaves the old file as it was. Beside a system the layout is the program's own
    // file: never written through a link out of the system's folder.
    CArchive ar(CArchive::store);
    if (!ar.StreamToFile(group, path, besideSystem ? zt::LinkRule::withinFolder : zt::LinkRule::follow, std::string(),
                         error))
        return false;
    if (!mSerializeDocument(ar, error)) return false;
    return ar.CommitFile(error);
}
