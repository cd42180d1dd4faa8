// The layout editor's commands and the rules that enable them: the viewport's Edit and View commands,
// the layout controller's own (module context menu, status, alignment, layout size), and their states
// for a tool mode and a selection. Every command that changes the layout is enabled only in design
// mode on an editable layout; the same rule refuses it when it arrives by accelerator or script.
#pragma once

namespace ztedit {
// The layout controller's own commands.
constexpr int ShowInspector = 250, StatusInactive = 253, StatusActive = 254, StatusMuted = 255, StatusBypassed = 256;
constexpr int ModuleProperties = 32870, ModuleHelp = 32880;   // Refresh from XML and Size... are ztcmd's
constexpr int TextBoxProperties = 44546;
constexpr int AlignBottom = 44500, AlignCenter = 44501, AlignLeft = 44502, AlignMiddle = 44503, AlignRight = 44504,
              AlignTop = 44505;
// The context menu resource of the controller and its "Help" item.
constexpr int ModuleMenu = 246;
}  // namespace ztedit

struct ZtEditorState {
    bool hasLayout = false;
    int toolMode = 0;         // the frame's: 0 none, 1 design, 2 monitor, 3 tuning
    bool readOnly = true;     // the layout model's own answer
    int selected = 0;
    int selectedModules = 0;
    int selectedWires = 0;
    bool selectionIsOneModule = false;
    bool clipboardHasLayout = false;
    bool canUndo = false;
    bool canRedo = false;
    int components = 0;       // selectable components of the layout
};

// Whether the layout may be changed at all: design mode and an editable layout.
bool ZtLayoutEditable(const ZtEditorState& s);
// Enabled state of an editor command (the viewport's and the controller's); false for others.
bool ZtEditorCommandEnabled(int command, const ZtEditorState& s);
// The module status a status command sets (0 inactive .. 3 bypassed), -1 for other commands.
int ZtStatusOfCommand(int command);
