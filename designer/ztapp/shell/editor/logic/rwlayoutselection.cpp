/*
 * Keeps the selection twice: m_members decides what is selected, m_ids remembers the order.
 * Removal may leave a dead id in m_ids and count it in m_stale; _mCompact sweeps these out before
 * the list is read or extended.
 */
#include "ztapp/shell/editor/logic/rwlayoutselection.h"

#include <algorithm>

#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/shell/editor/logic/rwlayouthit.h"

const std::vector<int>& CLayoutSelection::mIds() const
{
    // The caller gets a reference to the live list, so a loop that changes the selection needs its
    // own copy.
    _mCompact();
    return m_ids;
}

void CLayoutSelection::_mCompact() const
{
    if (m_stale == 0)
        return;
    std::erase_if(m_ids, [this](int id) { return m_members.count(id) == 0; });
    m_stale = 0;
}

bool CLayoutSelection::mSet(std::vector<int> ids)
{
    // Keep the first of repeated ids (a rubber band over a large layout hands thousands).
    std::vector<int> unique;
    unique.reserve(ids.size());
    std::unordered_set<int> seen;
    for (int id : ids)
        if (seen.insert(id).second)
            unique.push_back(id);
    // Order counts: the same ids with another first one are a change. Reading through mIds keeps
    // dead ids out of the comparison.
    if (unique == mIds())
        return false;
    m_ids = std::move(unique);
    m_members = std::move(seen);
    m_stale = 0;
    return true;
}

bool CLayoutSelection::mAdd(int id)
{
    if (mContains(id))
        return false;
    // A removed id still in the list would be there twice.
    _mCompact();
    m_ids.push_back(id);
    m_members.insert(id);
    return true;
}

bool CLayoutSelection::mRemove(int id)
{
    if (m_members.erase(id) == 0)
        return false;
    // Only the last id is cheap to take out. From 4, 7, 9, removing 7 leaves the list alone with
    // m_stale 1; removing 9 then pops it.
    if (!m_ids.empty() && m_ids.back() == id)
        m_ids.pop_back();
    else
        ++m_stale;
    return true;
}

bool CLayoutSelection::mToggle(int id) { return mRemove(id) || mAdd(id); }

bool CLayoutSelection::mClear()
{
    m_stale = 0;
    // Dead ids may remain although nothing is selected; dropping them is no change.
    if (m_members.empty()) {
        m_ids.clear();
        return false;
    }
    m_ids.clear();
    m_members.clear();
    return true;
}

bool CLayoutSelection::mPrune(const CZtModel* model)
{
    // Compacting first makes the size count members only, so the result reports real losses. A
    // null model drops every id.
    _mCompact();
    const std::size_t before = m_ids.size();
    std::erase_if(m_ids, [&](int id) {
        const zt::diagram::Component* c = model ? model->FindById(id) : nullptr;
        if (c && c->GetParent() == model && c->Edit().canSelect)
            return false;
        m_members.erase(id);
        return true;
    });
    return m_ids.size() != before;
}

ZtSelectionSummary CLayoutSelection::mSummary(const CZtModel* model) const
{
    ZtSelectionSummary s;
    if (!model)
        return s;
    for (int id : mIds()) {
        const zt::diagram::Component* c = model->FindById(id);
        if (!c)
            continue;
        // Counted before the kind is known, so a layout pin raises count alone.
        ++s.count;
        if (ZtIsModuleInstance(c))
            ++s.modules;
        else if (ZtIsWire(c))
            ++s.wires;
        else if (ZtIsTextBox(c))
            ++s.texts;
    }
    return s;
}
