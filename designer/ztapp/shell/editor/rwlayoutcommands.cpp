/*
 * Takes back and repeats edits of the layout that were already made when their command was pushed.
 * The base's redo() and undo() fetch the layout through the context, raise the editor's inside
 * mark until they return, and pass the layout to the command's own _mRedo or _mUndo. Insert and
 * remove hold their state in two forms that replace one another: taking components out yields a
 * ZtRemoval, and putting that back yields ids. A pin count can cost wires, so that command also
 * carries wire records taken before the change.
 */
#include "ztapp/shell/editor/rwlayoutcommands.h"

#include <algorithm>

#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwmodulelink.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/shell/editor/logic/rwlayouthit.h"

namespace {

CZtBaseSymbol* Module(CZtModel& model, int id)
{
    zt::diagram::Component* c = model.FindById(id);
    return ZtIsModuleInstance(c) && c->GetParent() == &model ? static_cast<CZtBaseSymbol*>(c) : nullptr;
}

// Marks the editor busy with its own change for as long as a command runs.
class Inside {
public:
    explicit Inside(const std::function<void(bool)>& set) : m_set(set)
    {
        if (m_set) m_set(true);
    }
    ~Inside()
    {
        if (m_set) m_set(false);
    }

private:
    // Held by reference, so the function must outlive the guard; redo() and undo() pass a member
    // of their own context.
    const std::function<void(bool)>& m_set;
};

}  // namespace

void CLayoutCommand::redo()
{
    // QUndoStack::push() calls redo() itself. Without this flag a move by 24 that is already done
    // would be made again and end at 48.
    if (m_first) {
        m_first = false;
        return;
    }
    CZtModel* model = m_context.model ? m_context.model() : nullptr;
    if (!model)
        return;
    // Stays up until the selection hook has run too. Without the mark the controller would take
    // the model's events for a foreign change and clear the stack that is running this command.
    Inside inside(m_context.setInside);
    _mRedo(*model);
}

void CLayoutCommand::undo()
{
    CZtModel* model = m_context.model ? m_context.model() : nullptr;
    if (!model)
        return;
    Inside inside(m_context.setInside);
    _mUndo(*model);
}

// ---- insert and remove -----------------------------------------------------------------------------

void CInsertCommand::_mUndo(CZtModel& model)
{
    m_removed = ZtRemoveComponents(model, m_ids);
    _mSelect({});
}

void CInsertCommand::_mRedo(CZtModel& model)
{
    m_ids = ZtRestoreComponents(model, m_removed);
    // The record is used up here; the next undo fills it again.
    m_removed = {};
    _mSelect(m_ids);
}

void CRemoveCommand::_mRedo(CZtModel& model)
{
    m_removed = ZtRemoveComponents(model, m_ids);
    _mSelect({});
}

// A fresh command has a record but no ids: the first undo supplies the ids that a later redo
// removes.
void CRemoveCommand::_mUndo(CZtModel& model)
{
    m_ids = ZtRestoreComponents(model, m_removed);
    _mSelect(m_ids);
}

// ---- moves -------------------------------------------------------------------------------------------

void CMoveCommand::_mRedo(CZtModel& model)
{
    std::vector<int> all;
    for (const Group& g : m_groups) {
        ZtMoveComponents(model, g.ids, g.dx, g.dy);
        all.insert(all.end(), g.ids.begin(), g.ids.end());
    }
    _mSelect(all);
}

void CMoveCommand::_mUndo(CZtModel& model)
{
    std::vector<int> all;
    // Last group first, so that each move is taken back from the state it left behind: (10,0) then
    // (0,5) is undone as (0,-5) then (-10,0).
    for (auto it = m_groups.rbegin(); it != m_groups.rend(); ++it) {
        ZtMoveComponents(model, it->ids, -it->dx, -it->dy);
        all.insert(all.end(), it->ids.begin(), it->ids.end());
    }
    _mSelect(all);
}

bool CMoveCommand::mergeWith(const QUndoCommand* other)
{
    const auto* o = dynamic_cast<const CMoveCommand*>(other);
    if (!o || !m_nudge || !o->m_nudge || m_groups.size() != 1 || o->m_groups.size() != 1 ||
        m_groups[0].ids != o->m_groups[0].ids)
        return false;
    m_groups[0].dx += o->m_groups[0].dx;
    m_groups[0].dy += o->m_groups[0].dy;
    // One step right and one step left add up to nothing; the stack then deletes the obsolete
    // command.
    if (m_groups[0].dx == 0 && m_groups[0].dy == 0)
        setObsolete(true);
    return true;
}

// ---- module properties ---------------------------------------------------------------------------

void CStatusCommand::_mRedo(CZtModel& model)
{
    std::vector<int> ids;
    for (const auto& [id, old] : m_old)
        if (CZtBaseSymbol* s = Module(model, id)) {
            s->mSetModuleStatus(m_status, true, false);
            s->NotifyChanged();
            ids.push_back(id);
        }
    model.SetModifiedFlag(true);
    _mSelect(ids);
}

void CStatusCommand::_mUndo(CZtModel& model)
{
    std::vector<int> ids;
    for (const auto& [id, old] : m_old)
        if (CZtBaseSymbol* s = Module(model, id)) {
            // Redo gives one status to the whole list, undo gives each instance the one stored
            // beside its id.
            s->mSetModuleStatus(old, true, false);
            s->NotifyChanged();
            ids.push_back(id);
        }
    model.SetModifiedFlag(true);
    _mSelect(ids);
}

void CRenameCommand::_mRedo(CZtModel& model)
{
    if (CZtBaseSymbol* s = Module(model, m_id); s && s->mGetInstanceName() == m_old)
        s->mSetInstanceName(m_new);
    _mSelect({m_id});
}

void CRenameCommand::_mUndo(CZtModel& model)
{
    // A name changed since by someone else stays.
    if (CZtBaseSymbol* s = Module(model, m_id); s && s->mGetInstanceName() == m_new)
        s->mSetInstanceName(m_old);
    _mSelect({m_id});
}

std::vector<ZtWireRecord> ZtWiresOfInstance(const CZtModel& model, int id)
{
    std::vector<ZtWireRecord> out;
    zt::diagram::Component* c = model.FindById(id);
    if (!c)
        return out;
    std::vector<int> seen;
    c->Walk([&](zt::diagram::Component& part) {
        if (auto* port = part.AsPort())
            for (const zt::diagram::Connection& conn : port->GetConnections()) {
                auto* w = dynamic_cast<CZtBaseLink*>(conn.link);
                ZtWireRecord r;
                // A wire between two pins of this instance is met from both ends; its id in seen
                // keeps it from being recorded twice.
                if (w && std::find(seen.begin(), seen.end(), w->GetId()) == seen.end() && ZtRecordWire(*w, &r)) {
                    seen.push_back(w->GetId());
                    out.push_back(std::move(r));
                }
            }
    });
    return out;
}

bool ZtSetPinCount(CZtModel& model, int id, bool input, int group, int count)
{
    CZtBaseSymbol* s = Module(model, id);
    if (!s)
        return false;
    std::vector<IOgroup>& groups = input ? s->m_inputGroups : s->m_outputGroups;
    if (group < 0 || static_cast<std::size_t>(group) >= groups.size())
        return false;
    IOgroup& g = groups[static_cast<std::size_t>(group)];
    const bool changed = input ? s->mSetNumberOfInputs(g, group, count) : s->mSetNumberOfOutputs(g, group, count);
    if (changed) {
        s->mSetModified();
        s->NotifyChanged();
    }
    return changed;
}

void CPinCountCommand::_mRedo(CZtModel& model)
{
    ZtSetPinCount(model, m_id, m_input, m_group, m_new);
    _mSelect({m_id});
}

void CPinCountCommand::_mUndo(CZtModel& model)
{
    // The count comes first, so that the pins are back before their wires. The records hold the
    // wires from before the change; those that survived it are found by id and skipped.
    ZtSetPinCount(model, m_id, m_input, m_group, m_old);
    for (const ZtWireRecord& r : m_wires)
        if (!model.FindById(r.id))
            ZtRestoreWire(model, r);
    _mSelect({m_id});
}

// An id that is gone, or that names neither a wire nor a text component, changes nothing and
// selects nothing.
void CTextCommand::_mApply(CZtModel& model, const std::string& text)
{
    zt::diagram::Component* c = model.FindById(m_id);
    if (auto* w = dynamic_cast<CZtBaseLink*>(c)) {
        w->mSetCableName(text);
    } else if (auto* t = dynamic_cast<zt::diagram::TextComponent*>(c)) {
        t->SetText(text);
        t->FitToText();
    } else {
        return;
    }
    c->NotifyChanged();
    model.SetModifiedFlag(true);
    _mSelect({m_id});
}

void CTextCommand::_mRedo(CZtModel& model) { _mApply(model, m_new); }
void CTextCommand::_mUndo(CZtModel& model) { _mApply(model, m_old); }

void CLayoutSizeCommand::_mRedo(CZtModel& model) { model.mSetLayoutSize(m_across, m_down, false); }
void CLayoutSizeCommand::_mUndo(CZtModel& model) { model.mSetLayoutSize(m_oldAcross, m_oldDown, false); }
