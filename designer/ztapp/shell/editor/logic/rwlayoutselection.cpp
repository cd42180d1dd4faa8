#include "ztapp/shell/editor/logic/rwlayoutselection.h"

#include <algorithm>
#include <unordered_set>

#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/shell/editor/logic/rwlayouthit.h"

bool CLayoutSelection::mContains(int id) const { return std::find(m_ids.begin(), m_ids.end(), id) != m_ids.end(); }

bool CLayoutSelection::mSet(std::vector<int> ids)
{
    // Keep the first of repeated ids (a rubber band over a large layout hands thousands).
    std::vector<int> unique;
    unique.reserve(ids.size());
    std::unordered_set<int> seen;
    for (int id : ids)
        if (seen.insert(id).second)
            unique.push_back(id);
    if (unique == m_ids)
        return false;
    m_ids = std::move(unique);
    return true;
}

bool CLayoutSelection::mAdd(int id)
{
    if (mContains(id))
        return false;
    m_ids.push_back(id);
    return true;
}

bool CLayoutSelection::mRemove(int id)
{
    auto it = std::find(m_ids.begin(), m_ids.end(), id);
    if (it == m_ids.end())
        return false;
    m_ids.erase(it);
    return true;
}

bool CLayoutSelection::mToggle(int id) { return mRemove(id) || mAdd(id); }

bool CLayoutSelection::mClear()
{
    if (m_ids.empty())
        return false;
    m_ids.clear();
    return true;
}

bool CLayoutSelection::mPrune(const CZtModel* model)
{
    const std::size_t before = m_ids.size();
    m_ids.erase(std::remove_if(m_ids.begin(), m_ids.end(),
                               [&](int id) {
                                   const zt::diagram::Component* c = model ? model->FindById(id) : nullptr;
                                   return !c || c->GetParent() != model || !c->Edit().canSelect;
                               }),
                m_ids.end());
    return m_ids.size() != before;
}

ZtSelectionSummary CLayoutSelection::mSummary(const CZtModel* model) const
{
    ZtSelectionSummary s;
    if (!model)
        return s;
    for (int id : m_ids) {
        const zt::diagram::Component* c = model->FindById(id);
        if (!c)
            continue;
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
