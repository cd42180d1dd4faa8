/*
 * Decides from a plain snapshot of the editor's state whether a command may run. Commands that
 * edit the layout go through ZtLayoutEditable first and then add their own test of selection,
 * clipboard or undo state. Nothing is stored, so the caller must fill a fresh snapshot whenever
 * the state changes.
 */
#include "ztapp/shell/editor/logic/rweditorrules.h"

#include "ztapp/shell/core/ztcommands.h"

bool ZtLayoutEditable(const ZtEditorState& s) { return s.hasLayout && s.toolMode == 1 && !s.readOnly; }

int ZtStatusOfCommand(int command)
{
    // The four status ids follow one another, so the distance from the first is the status: 255
    // gives 2.
    return command >= ztedit::StatusInactive && command <= ztedit::StatusBypassed ? command - ztedit::StatusInactive
                                                                                    : -1;
}

bool ZtEditorCommandEnabled(int command, const ZtEditorState& s)
{
    using namespace ztcmd;
    using namespace ztedit;
    const bool edit = ZtLayoutEditable(s);
    switch (command) {
    case Copy:
    case Cut:
        // A lone wire carries nothing a paste could use.
        return edit && s.selected > 0 && !(s.selected == 1 && s.selectedWires == 1);
    case Paste:
        return edit && s.clipboardHasLayout;
    case Delete:
        return edit && s.selected > 0;
    case SelectAll:
        return edit && s.components > 0;
    case Undo:
        return edit && s.canUndo;
    case Redo:
        return edit && s.canRedo;
    case AlignBottom:
    case AlignCenter:
    case AlignLeft:
    case AlignMiddle:
    case AlignRight:
    case AlignTop:
        // One module has nothing to line up with: ZtAlignOffsets measures from the first box.
        return edit && s.selectedModules >= 2;
    case ModuleProperties:
        return edit && s.selectionIsOneModule;
    case ShowInspector:
        // Showing a module's panel changes nothing: it is how a module is tuned, in every mode.
        return s.hasLayout && s.toolMode != 0 && s.selectedModules > 0;
    case StatusInactive:
    case StatusActive:
    case StatusMuted:
    case StatusBypassed:
    case RefreshModule:
        return edit && s.selectedModules > 0;
    case LayoutSize:
    case TextTool:
        return edit;
    case SelectTool:
    case Zoom50:
    case Zoom75:
    case Zoom100:
    case Zoom200:
    case ZoomIn:
    case ZoomOut:
    case ZoomToFit:
    case PageBounds:
    case Grid:
    case SnapToGrid:
    case GridProperties:
        // These need a layout but no design mode, so they stay enabled on a read-only one.
        return s.hasLayout;
    case Print:
    case PrintPreview:
    case PageSetup:
    case PrintSetup:
        // The tool mode is tested without readOnly, so a read-only layout can still be printed.
        return s.hasLayout && s.toolMode == 1;
    default:
        return false;
    }
}
