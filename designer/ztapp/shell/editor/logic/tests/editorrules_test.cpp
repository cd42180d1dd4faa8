// The editor's command rules: every command that changes the layout is off outside design mode and on a
// read-only layout, whatever the selection; the selection rules of Copy, Cut, alignment and Module
// Properties.
#include <gtest/gtest.h>

#include "ztapp/shell/core/ztcommands.h"
#include "ztapp/shell/editor/logic/rweditorrules.h"

namespace {

// Everything a command could want: a design-mode layout with two modules, a wire, a clipboard and an
// undo history.
ZtEditorState Rich()
{
    ZtEditorState s;
    s.hasLayout = true;
    s.toolMode = 1;
    s.readOnly = false;
    s.selected = 3;
    s.selectedModules = 2;
    s.selectedWires = 1;
    s.clipboardHasLayout = true;
    s.canUndo = s.canRedo = true;
    s.components = 10;
    return s;
}

const int kEdits[] = {ztcmd::Copy, ztcmd::Cut, ztcmd::Paste, ztcmd::Delete, ztcmd::SelectAll, ztcmd::Undo, ztcmd::Redo,
                      ztedit::AlignBottom, ztedit::AlignCenter, ztedit::AlignLeft, ztedit::AlignMiddle,
                      ztedit::AlignRight, ztedit::AlignTop, ztedit::StatusInactive,
                      ztedit::StatusActive, ztedit::StatusMuted, ztedit::StatusBypassed, ztcmd::RefreshModule,
                      ztcmd::LayoutSize, ztcmd::TextTool};

}  // namespace

TEST(EditorRules, NoEditOutsideDesignModeOrOnAReadOnlyLayout)
{
    for (int id : kEdits)
        EXPECT_TRUE(ZtEditorCommandEnabled(id, Rich())) << id;
    for (int mode : {0, 2, 3, 4}) {
        ZtEditorState s = Rich();
        s.toolMode = mode;
        for (int id : kEdits)
            EXPECT_FALSE(ZtEditorCommandEnabled(id, s)) << id << " in mode " << mode;
    }
    ZtEditorState ro = Rich();
    ro.readOnly = true;
    for (int id : kEdits)
        EXPECT_FALSE(ZtEditorCommandEnabled(id, ro)) << id << " read-only";
    // Looking at the layout stays possible in every mode.
    ZtEditorState tuning = Rich();
    tuning.toolMode = 3;
    tuning.readOnly = true;
    for (int id : {ztcmd::Zoom50, ztcmd::Zoom200, ztcmd::PageBounds, ztcmd::Grid})
        EXPECT_TRUE(ZtEditorCommandEnabled(id, tuning)) << id;
    // A selected module's panel can be shown whenever a system is open: that is how it is tuned.
    for (int mode : {1, 2, 3}) {
        ZtEditorState s = Rich();
        s.toolMode = mode;
        s.readOnly = mode != 1;
        EXPECT_TRUE(ZtEditorCommandEnabled(ztedit::ShowInspector, s)) << mode;
        s.selectedModules = 0;
        EXPECT_FALSE(ZtEditorCommandEnabled(ztedit::ShowInspector, s)) << mode;
    }
    ZtEditorState none = Rich();
    none.toolMode = 0;
    EXPECT_FALSE(ZtEditorCommandEnabled(ztedit::ShowInspector, none));
}

TEST(EditorRules, SelectionDecidesCopyAlignAndProperties)
{
    struct Case {
        const char* what;
        int selected, modules, wires;
        bool oneModule;
        bool copy, align, properties, del;
    } cases[] = {
        {"nothing", 0, 0, 0, false, false, false, false, false},
        {"one wire", 1, 0, 1, false, false, false, false, true},
        {"a wire and a module", 2, 1, 1, false, true, false, false, true},
        {"one module", 1, 1, 0, true, true, false, true, true},
        {"two modules", 2, 2, 0, false, true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZtEditorState s = Rich();
        s.selected = c.selected;
        s.selectedModules = c.modules;
        s.selectedWires = c.wires;
        s.selectionIsOneModule = c.oneModule;
        EXPECT_EQ(ZtEditorCommandEnabled(ztcmd::Copy, s), c.copy);
        EXPECT_EQ(ZtEditorCommandEnabled(ztcmd::Cut, s), c.copy);
        EXPECT_EQ(ZtEditorCommandEnabled(ztedit::AlignLeft, s), c.align);
        EXPECT_EQ(ZtEditorCommandEnabled(ztedit::ModuleProperties, s), c.properties);
        EXPECT_EQ(ZtEditorCommandEnabled(ztcmd::Delete, s), c.del);
    }
    ZtEditorState empty = Rich();
    empty.clipboardHasLayout = false;
    empty.canUndo = false;
    EXPECT_FALSE(ZtEditorCommandEnabled(ztcmd::Paste, empty));
    EXPECT_FALSE(ZtEditorCommandEnabled(ztcmd::Undo, empty));
    EXPECT_TRUE(ZtEditorCommandEnabled(ztcmd::Redo, empty));
    EXPECT_EQ(ZtStatusOfCommand(ztedit::StatusMuted), 2);
    EXPECT_EQ(ZtStatusOfCommand(ztcmd::Copy), -1);
}
