// The layout's undo commands. Every edit of the layout editor is one command on the document's undo
// stack: it holds only ids and records (never a component's address, since undo and redo give
// components back as new objects under their old ids) and calls the editing operations of the layout
// model. A command is pushed after its edit has been made, so its first redo does nothing.
#pragma once

#include <QUndoCommand>

#include <functional>
#include <string>
#include <vector>

#include "ztapp/shell/editor/logic/rwlayoutedit.h"

class CZtModel;

// What every command needs: the layout and the editor's hooks. The editor marks its own changes (so it
// does not take them for someone else's) and selects what a command touched.
struct ZtCommandContext {
    std::function<CZtModel*()> model;
    std::function<void(bool inside)> setInside;
    std::function<void(const std::vector<int>& ids)> select;
};

class CLayoutCommand : public QUndoCommand {
public:
    CLayoutCommand(const ZtCommandContext& context, const QString& text) : QUndoCommand(text), m_context(context) {}
    void redo() final;
    void undo() final;

protected:
    virtual void _mRedo(CZtModel& model) = 0;
    virtual void _mUndo(CZtModel& model) = 0;
    void _mSelect(const std::vector<int>& ids) const
    {
        if (m_context.select) m_context.select(ids);
    }

private:
    ZtCommandContext m_context;
    bool m_first = true;
};

// Components that were added (a paste, a drop, a wire, a text box): undo removes them, redo brings
// them back under the same ids.
class CInsertCommand : public CLayoutCommand {
public:
    CInsertCommand(const ZtCommandContext& c, const QString& text, std::vector<int> ids)
        : CLayoutCommand(c, text), m_ids(std::move(ids)) {}

protected:
    void _mRedo(CZtModel& model) override;
    void _mUndo(CZtModel& model) override;

private:
    std::vector<int> m_ids;
    ZtRemoval m_removed;
};

// Components that were removed (Delete, Cut) with every wire on them.
class CRemoveCommand : public CLayoutCommand {
public:
    CRemoveCommand(const ZtCommandContext& c, const QString& text, ZtRemoval removed)
        : CLayoutCommand(c, text), m_removed(std::move(removed)) {}

protected:
    void _mRedo(CZtModel& model) override;
    void _mUndo(CZtModel& model) override;

private:
    ZtRemoval m_removed;
    std::vector<int> m_ids;
};

// Groups of components moved, each group by its own offset (a drag or nudge: one group; an alignment:
// one group per aligned box). Nudges in a row merge into one command.
class CMoveCommand : public CLayoutCommand {
public:
    struct Group {
        std::vector<int> ids;
        int dx = 0, dy = 0;
    };
    static constexpr int kNudgeId = 0x5A01;
    CMoveCommand(const ZtCommandContext& c, const QString& text, std::vector<Group> groups, bool nudge = false)
        : CLayoutCommand(c, text), m_groups(std::move(groups)), m_nudge(nudge) {}
    int id() const override { return m_nudge ? kNudgeId : -1; }
    bool mergeWith(const QUndoCommand* other) override;

protected:
    void _mRedo(CZtModel& model) override;
    void _mUndo(CZtModel& model) override;

private:
    std::vector<Group> m_groups;
    bool m_nudge;
};

// Module status of several instances (each keeps its own status for undo).
class CStatusCommand : public CLayoutCommand {
public:
    CStatusCommand(const ZtCommandContext& c, std::vector<std::pair<int, int>> oldStatus, int status)
        : CLayoutCommand(c, QStringLiteral("Module Status")), m_old(std::move(oldStatus)), m_status(status) {}

protected:
    void _mRedo(CZtModel& model) override;
    void _mUndo(CZtModel& model) override;

private:
    std::vector<std::pair<int, int>> m_old;
    int m_status;
};

// An instance renamed.
class CRenameCommand : public CLayoutCommand {
public:
    CRenameCommand(const ZtCommandContext& c, int id, std::string oldName, std::string newName)
        : CLayoutCommand(c, QStringLiteral("Rename")), m_id(id), m_old(std::move(oldName)), m_new(std::move(newName)) {}

protected:
    void _mRedo(CZtModel& model) override;
    void _mUndo(CZtModel& model) override;

private:
    int m_id;
    std::string m_old, m_new;
};

// The pin count of one group of an instance; undo gives back the wires the smaller count took.
class CPinCountCommand : public CLayoutCommand {
public:
    CPinCountCommand(const ZtCommandContext& c, int id, bool input, int group, int oldCount, int newCount,
                     std::vector<ZtWireRecord> wiresBefore)
        : CLayoutCommand(c, QStringLiteral("Pin Count")), m_id(id), m_input(input), m_group(group), m_old(oldCount),
          m_new(newCount), m_wires(std::move(wiresBefore)) {}

protected:
    void _mRedo(CZtModel& model) override;
    void _mUndo(CZtModel& model) override;

private:
    int m_id;
    bool m_input;
    int m_group, m_old, m_new;
    std::vector<ZtWireRecord> m_wires;
};

// A wire's name ("Patch Cord") or a text box's text.
class CTextCommand : public CLayoutCommand {
public:
    CTextCommand(const ZtCommandContext& c, const QString& text, int id, std::string oldText, std::string newText)
        : CLayoutCommand(c, text), m_id(id), m_old(std::move(oldText)), m_new(std::move(newText)) {}

protected:
    void _mRedo(CZtModel& model) override;
    void _mUndo(CZtModel& model) override;

private:
    void _mApply(CZtModel& model, const std::string& text);
    int m_id;
    std::string m_old, m_new;
};

// The layout's size in pages (output pins move to the right edge and back).
class CLayoutSizeCommand : public CLayoutCommand {
public:
    CLayoutSizeCommand(const ZtCommandContext& c, int oldAcross, int oldDown, int across, int down)
        : CLayoutCommand(c, QStringLiteral("Layout Size")), m_oldAcross(oldAcross), m_oldDown(oldDown),
          m_across(across), m_down(down) {}

protected:
    void _mRedo(CZtModel& model) override;
    void _mUndo(CZtModel& model) override;

private:
    int m_oldAcross, m_oldDown, m_across, m_down;
};

// The wires on every pin of an instance, for a pin-count change.
std::vector<ZtWireRecord> ZtWiresOfInstance(const CZtModel& model, int id);
// Sets a group's pin count through the instance; false when the count did not change.
bool ZtSetPinCount(CZtModel& model, int id, bool input, int group, int count);
