// The main window's command numbers and the rules that enable, grey, check and name its menu items and
// toolbar buttons: the tool-mode tables the frame applies on every mode change, and the update rules
// that decide an item whenever its menu opens or the toolbar refreshes.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace ztcmd {
// System menu
constexpr int New = 263, Open = 264, Close = 265, Save = 266, SaveAs = 267, SystemProperties = 268;
constexpr int RecentFirst = 400, RecentLast = 409;   // the Recent submenu's items (4 in the menu)
constexpr int Print = 57607, PrintPreview = 57609, PrintSetup = 57606, PageSetup = 57605;
constexpr int GenerateCode = 285, GenerateSubsystem = 32892, BuildSystem = 287, Exit = 32829;
// Layout menu and the layout controller's commands
constexpr int CapturePreset = 275, EditPresets = 276, LayoutProperties = 277, ApplyPreset = 32826;
constexpr int DesignMode = 32888, TuningMode = 32887, ProfileModulesMenu = 32889, RefreshModules = 32838;
constexpr int RefreshModule = 32837, LayoutSize = 307;
// Toolbar-only and commands without a menu item
constexpr int Design = 280, Monitor = 281, Tuning = 282, ProfileModules = 32858, ProfileInterrupts = 32859;
constexpr int ChooseCodeFolder = 32861, WriteSymbolAddresses = 32865, DecoderInspector = 32841;
constexpr int NoMenuTuningGuard = 10500;
constexpr int TickSizeBox = 32863, SampleRateBox = 283;
// Edit menu (the layout viewport's)
constexpr int Undo = 57643, Redo = 57644, Cut = 57635, Copy = 57634, Paste = 57637, Delete = 57632, SelectAll = 57642;
// View menu
constexpr int Zoom50 = 44556, Zoom75 = 44557, Zoom100 = 44554, Zoom200 = 44555;
// The zoom toolbar's steps and the whole drawing in view (Ctrl+Alt+D)
constexpr int ZoomIn = 44558, ZoomOut = 44559, ZoomToFit = 44510;
constexpr int ShowInspectors = 32866, SaveInspectorPreset = 32904, NewInspectorPreset = 32903;
constexpr int InspectorPreset1 = 32899, InspectorPreset2 = 32900, InspectorPreset3 = 32901, InspectorPresetMore = 32902;
constexpr int ViewToolbar = 59392, ViewStatusBar = 59393, ViewModulePalette = 1500, ViewOutputWindow = 1501;
constexpr int ModuleLabels = 32891, PageBounds = 44544, Grid = 44534, SnapToGrid = 44549, GridProperties = 44535;
constexpr int TextTool = 44526, SelectTool = 44525;
// Platform, Options and Help menus
constexpr int ChangePlatform = 312, RecentPlatformFirst = 20010, RecentPlatformLast = 20013;
constexpr int Preferences = 32895, GlobalModulePaths = 32896;
constexpr int Documentation = 32839, About = 57664;
// Pop-up ranges built at run time
constexpr int PresetFirst = 10000, PresetLast = 10099, DecoderFirst = 10101, DecoderLast = 10199;
// Pane navigation of the accelerator table
constexpr int NextPane = 57680, PrevPane = 57681;
}  // namespace ztcmd

// The menu-bar popups the frame greys by position.
enum class ZtMenuPopup { System = 0, Layout = 1, Edit = 2, View = 3, Platform = 4 };

enum class ZtItemState { unchanged, enabled, greyed };

// The frame's tool-mode table for a command of the menu (mode 0 no system, 1 design, 2 monitor,
// 3 tuning, 4 all but the View and Platform menus greyed). Items not in the table are unchanged.
ZtItemState ZtMenuModeState(int command, int mode);
ZtItemState ZtPopupModeState(ZtMenuPopup popup, int mode);

// The toolbar's table: enabled/greyed and, for the mode buttons, pressed/released. Modes outside
// 0..3 count as "other".
struct ZtToolbarState {
    ZtItemState enable = ZtItemState::unchanged;
    std::optional<bool> checked;
};
ZtToolbarState ZtToolbarModeState(int command, int mode);

// What the update rules look at.
struct ZtFrameUiState {
    int toolMode = 0;
    bool layoutHasPresets = false;
    bool layoutExists = false;
    int moduleCount = 0;
    bool inspectorsShown = false;
    std::string currentInspectorPreset;
    std::array<std::string, 3> recentInspectorPresets;
    bool hasInspectorPresets = false;
    bool paletteVisible = true, outputVisible = true, toolbarVisible = true, statusBarVisible = true;
    bool moduleLabels = false;
    bool profiling = false;
};

// An update rule's answer; empty fields leave the item as it is.
struct ZtCommandUi {
    std::optional<bool> enabled;
    std::optional<bool> checked;
    std::optional<std::string> text;
    bool handled = false;   // the command has an update rule
};
ZtCommandUi ZtQueryCommandUi(int command, const ZtFrameUiState& state);
