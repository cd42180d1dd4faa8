/*
 * Decides how menu items, popups and toolbar controls look in each tool mode, without touching a
 * window. The first three functions look up fixed tables with a column per mode, while
 * ZtQueryCommandUi works out its answer from the frame's current state. The two ways are
 * independent and can differ: in mode 2 the menu table greys New, whereas ZtQueryCommandUi enables
 * it. A change to a command's rule therefore has to be considered in each function that lists it.
 */
#include "ztapp/shell/core/ztcommands.h"

namespace {

using S = ZtItemState;
// Short names keep a table row on one line.
constexpr S E = S::enabled, G = S::greyed, U = S::unchanged;

// One row of a table: states for the modes 0, 1, 2, 3 and "other".
struct Row {
    S s[5];
};

// Modes outside 0 to 3, negative ones included, share the last column, so the index stays within
// the five states.
S Pick(const Row& r, int mode) { return r.s[mode >= 0 && mode <= 3 ? mode : 4]; }

}  // namespace

// Columns run from mode 0 to 3, then "other". GenerateCode, for one, is greyed in mode 0, enabled
// in 1, unchanged in 2 and greyed in 3. Commands without a row answer unchanged in every mode.
ZtItemState ZtMenuModeState(int command, int mode)
{
    using namespace ztcmd;
    // Mode 4 greys most items while keeping the stored mode; the column applies to it alone.
    switch (command) {
    case New:
    case Open:
        return Pick({{E, E, G, G, U}}, mode);
    case Close:
    case Save:
    case SaveAs:
    case Print:
    case PrintPreview:
    case PrintSetup:
    case PageSetup:
    case BuildSystem:
    case SystemProperties:
        return Pick({{G, E, G, G, G}}, mode);
    case GenerateCode:
    case GenerateSubsystem:
        return Pick({{G, E, U, G, G}}, mode);
    case ChangePlatform:
        return Pick({{U, E, G, G, G}}, mode);
    case RefreshModules:
    case LayoutProperties:
        return Pick({{U, E, G, G, U}}, mode);
    default:
        return U;
    }
}

ZtItemState ZtPopupModeState(ZtMenuPopup popup, int mode)
{
    switch (popup) {
    case ZtMenuPopup::Layout:
        return Pick({{G, E, G, E, G}}, mode);
    case ZtMenuPopup::Edit:
        return Pick({{G, E, G, G, G}}, mode);
    case ZtMenuPopup::View:
        return Pick({{G, E, E, E, G}}, mode);
    case ZtMenuPopup::Platform:
        return Pick({{U, E, E, E, G}}, mode);
    case ZtMenuPopup::System:
        return U;
    }
    // Reached only by a value that is no listed popup. The switch has no default, so compilers
    // that warn about unhandled enumerators can point out a new one.
    return U;
}

ZtToolbarState ZtToolbarModeState(int command, int mode)
{
    using namespace ztcmd;
    const int m = mode >= 0 && mode <= 3 ? mode : 4;
    auto plain = [&](Row r) { return ZtToolbarState{r.s[m], std::nullopt}; };
    // The arrays c and has use the same columns as the row: has tells whether a mode says anything
    // about the check mark, c what it says. Where has is false, checked stays empty and the value
    // in c is ignored.
    auto checked = [&](Row r, const bool (&c)[5], const bool (&has)[5]) {
        ZtToolbarState st{r.s[m], std::nullopt};
        if (has[m])
            st.checked = c[m];
        return st;
    };
    switch (command) {
    case New:
    case Open:
        return plain({{E, E, G, G, G}});
    case Save:
    case SystemProperties:
    case TickSizeBox:
    case GenerateCode:
    case TextTool:
        return plain({{G, E, G, G, G}});
    case 271:   // New Layout: not on this toolbar
        return plain({{U, G, G, G, G}});
    case LayoutProperties:
    case BuildSystem:
        return plain({{U, E, G, G, G}});
    case CapturePreset:
    case EditPresets:
    case ApplyPreset:
        return plain({{G, E, G, E, G}});
    case DecoderInspector:
        return plain({{U, E, G, E, G}});
    case SampleRateBox:
        return plain({{E, E, G, E, G}});
    case Design:
        // The check mark is independent of the state: in mode 0 Design is greyed and still
        // checked, and in mode 2 it is enabled and unchecked.
        return checked({{G, E, E, E, E}}, {true, true, false, false, false}, {true, true, true, true, true});
    case Monitor:
        return checked({{U, G, E, E, G}}, {false, false, true, false, false}, {false, true, true, true, true});
    case Tuning:
        return checked({{G, G, E, E, G}}, {false, false, false, true, false}, {true, true, true, true, true});
    case ProfileInterrupts:
        return plain({{U, G, G, E, G}});
    case ProfileModules:
        // Only mode 1 speaks about the check mark, and it clears it; the other modes leave it
        // open.
        return checked({{G, G, G, E, G}}, {false, false, false, false, false}, {false, true, false, false, false});
    default:
        return {};
    }
}

// Each case sets just the fields its command has a rule for; the others keep the initial values of
// ZtCommandUi. Monitor, for example, gets a check mark but no word on being enabled.
ZtCommandUi ZtQueryCommandUi(int command, const ZtFrameUiState& st)
{
    using namespace ztcmd;
    ZtCommandUi ui;
    // Set up front for all cases; the default branch takes it back for commands not listed.
    ui.handled = true;
    const int mode = st.toolMode;
    switch (command) {
    case New:
    case Open:
        ui.enabled = mode != 3;
        break;
    case Save:
        ui.enabled = mode != 0;
        break;
    case SystemProperties:
    case GenerateCode:
    case GenerateSubsystem:
        ui.enabled = mode == 1;
        break;
    case WriteSymbolAddresses:
    case ProfileModules:
    case ProfileModulesMenu:
        ui.enabled = mode == 3;
        // WriteSymbolAddresses shares the mode rule of the two profiling commands but carries no
        // check mark.
        if (command != WriteSymbolAddresses)
            ui.checked = st.profiling;
        break;
    case Design:
    case DesignMode:
        ui.enabled = mode != 0;
        ui.checked = mode == 1;
        break;
    case Monitor:
        ui.checked = mode == 2;
        break;
    case Tuning:
    case TuningMode:
        ui.enabled = mode != 0;
        ui.checked = mode == 3;
        break;
    case ApplyPreset:
        ui.enabled = mode != 0 && st.layoutHasPresets;
        break;
    case CapturePreset:
    case EditPresets:
        ui.enabled = mode != 0;
        break;
    case NoMenuTuningGuard:
        ui.enabled = mode != 3;
        break;
    case ShowInspectors:
        // The "&" marks the access key, and the text after the tab is the shortcut shown beside
        // the item.
        ui.text = st.inspectorsShown ? "Hide &Inspectors\tCtrl+I" : "Show &Inspectors\tCtrl+I";
        break;
    case SaveInspectorPreset:
        ui.enabled = !st.currentInspectorPreset.empty();
        break;
    case NewInspectorPreset:
        ui.enabled = st.layoutExists && st.moduleCount > 0;
        break;
    case InspectorPreset1:
    case InspectorPreset2:
    case InspectorPreset3: {
        // The difference is the slot, 0 to 2, which relies on the three command ids being
        // consecutive. An empty slot counts as handled but gets neither a text nor an enabled
        // state here.
        const std::string& name = st.recentInspectorPresets[static_cast<std::size_t>(command - InspectorPreset1)];
        if (!name.empty()) {
            ui.enabled = true;
            ui.text = name;
        }
        break;
    }
    case InspectorPresetMore:
        ui.enabled = st.hasInspectorPresets;
        break;
    case ViewModulePalette:
        ui.checked = st.paletteVisible;
        break;
    case ViewOutputWindow:
        ui.checked = st.outputVisible;
        break;
    case ViewToolbar:
        ui.checked = st.toolbarVisible;
        break;
    case ViewStatusBar:
        ui.checked = st.statusBarVisible;
        break;
    case ModuleLabels:
        ui.checked = st.moduleLabels;
        break;
    case Exit:
    case About:
        ui.enabled = true;
        break;
    default:
        ui.handled = false;
        break;
    }
    return ui;
}
