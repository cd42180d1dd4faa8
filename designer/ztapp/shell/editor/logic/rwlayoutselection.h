// The layout viewport's selection: component ids in the order they were selected (the first is the
// anchor that alignment keeps in place), and what the command rules need to know about them.
#pragma once

#include <cstddef>
#include <unordered_set>
#include <vector>

class CZtModel;

struct ZtSelectionSummary {
    int count = 0;     // components selected
    int modules = 0;   // module instances among them
    int wires = 0;
    int texts = 0;
    bool singleWire() const { return count == 1 && wires == 1; }
    bool singleModule() const { return count == 1 && modules == 1; }
};

class CLayoutSelection {
public:
    const std::vector<int>& mIds() const;
    bool mIsEmpty() const { return m_members.empty(); }
    int mCount() const { return static_cast<int>(m_members.size()); }
    bool mContains(int id) const { return m_members.count(id) != 0; }
    // True when the selection changed.
    bool mSet(std::vector<int> ids);
    bool mAdd(int id);
    bool mRemove(int id);
    bool mToggle(int id);
    bool mClear();
    // Drops ids that no longer name a selectable component of the model (after an undo, a load).
    bool mPrune(const CZtModel* model);
    ZtSelectionSummary mSummary(const CZtModel* model) const;

private:
    // Removed ids leave the list lazily (a paste's undo removes thousands, one event each): the list
    // may hold ids that are no longer members until it is next read.
    void _mCompact() const;
    mutable std::vector<int> m_ids;
    mutable std::size_t m_stale = 0;   // ids in m_ids that are no longer members
    std::unordered_set<int> m_members;
};
