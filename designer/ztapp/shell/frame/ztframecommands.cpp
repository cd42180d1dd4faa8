// The main window's command table: the menus with their ids, texts and shortcuts, the update rules
// applied whenever a menu opens or the toolbar refreshes, the run-time submenus (recent files, recent
// platforms, presets) and the handlers of the frame's own commands.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
#include <QUrl>

#include "platform/services/fileio.h"
#include "platform/services/outputwnd.h"
#include "ztapp/definitions/util/file.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/presets/presetmgr.h"
#include "ztapp/model/system/decoderdata.h"
#include "ztapp/model/system/layoutconfigdata.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/system/systemmgr.h"
#include "ztapp/shell/core/ztappstate.h"
#include "ztapp/shell/core/ztmenulists.h"
#include "ztapp/shell/dialogs/inspectorpresetdlgs.h"
#include "ztapp/shell/frame/rwmodulepalette.h"
#include "ztapp/shell/frame/rwstatusbar.h"
#include "ztapp/shell/frame/rwstatuswndview.h"
#include "ztapp/shell/frame/rwtoolbar.h"
#include "ztapp/shell/frame/shelldialogs.h"
#include "ztapp/shell/frame/zticons.h"
#include "ztapp/shell/frame/ztapp.h"
#include "ztapp/shell/frame/ztdialogs.h"
#include "ztapp/shell/frame/ztframewnd.h"
#include "ztapp/shell/view/ztview.h"

using namespace ztcmd;

namespace {

// Cuts from the tab onwards and keeps the ampersand, which Qt needs for the menu's access key. A
// text without a tab comes back whole.
QString MenuText(const std::string& text)
{
    // "&New...\tCtrl+N": the shortcut is the action's own.
    const std::size_t tab = text.find('\t');
    return QString::fromStdString(tab == std::string::npos ? text : text.substr(0, tab));
}

// Texts of the toolbar tips and the status line (the part after "\n" of each command's string).
const std::map<int, const char*>& Tips()
{
    // Built on the first call and kept for the whole run. A command missing here keeps the tip Qt
    // derives from the action's own text.
    static const std::map<int, const char*> tips = {
        {New, "New System"},
        {Open, "Open System"},
        {Save, "Save System"},
        {SystemProperties, "System Properties"},
        {CapturePreset, "Capture Preset"},
        {EditPresets, "Edit Presets"},
        {ApplyPreset, "Apply Preset"},
        {GenerateCode, "Generate Code"},
        {Design, "Select Design Mode"},
        {Tuning, "Select Tuning Mode"},
        {ProfileModules, "Profile Modules"},
        {TextTool, "Text"},
        {SelectTool, "Select"},
        {Zoom100, "Zoom 100%"},
        {ZoomIn, "Zoom In"},
        {ZoomOut, "Zoom Out"},
        {ZoomToFit, "Zoom to Fit the Whole Drawing (Ctrl+Alt+D)"},
        {ShowInspectors, "Toggle visibility of Inspectors"},
    };
    return tips;
}

}  // namespace

// Null for an id that was not registered through mAddAction. The recent file slots and the preset
// and decoder entries are made directly on their menus, so they are not found here.
QAction* CZTFrameWnd::mGetAction(int id) const
{
    auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

QMenu* CZTFrameWnd::mGetPopup(ZtMenuPopup popup) const { return m_popups[static_cast<int>(popup)]; }

// Keeps one action per id, shared by menus and toolbar, so that enabling or checking it shows
// everywhere at once. A second call with the same id ignores text, key and checkable and merely
// adds the existing action to the given menu; a null menu registers the command without a menu
// item.
QAction* CZTFrameWnd::mAddAction(QMenu* menu, int id, const QString& text, const QKeySequence& key, bool checkable)
{
    QAction* a = mGetAction(id);
    if (!a) {
        a = new QAction(text, this);
        a->setData(id);
        a->setCheckable(checkable);
        a->setIcon(ZtCommandIcon(id));
        // The icon is meant for the toolbar; the menus show text alone.
        a->setIconVisibleInMenu(false);
        auto tip = Tips().find(id);
        if (tip != Tips().end()) {
            a->setToolTip(tip->second);
            a->setStatusTip(tip->second);
        }
        if (!key.isEmpty())
            a->setShortcut(key);
        // Bound to triggered and not to toggled: mUpdateCommandUi calls setChecked on these
        // actions, and with toggled each refresh would run the command.
        connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
        m_actions[id] = a;
        // Adding the action to the frame itself keeps its shortcut working even when no menu or
        // toolbar holds it.
        addAction(a);
    }
    if (menu)
        menu->addAction(a);
    return a;
}

void CZTFrameWnd::mCreateActions()
{
    // Commands without a menu item: the toolbar's and the accelerators'.
    mAddAction(nullptr, Design, "Design", {}, true);
    mAddAction(nullptr, Monitor, "Monitor", {}, true);
    mAddAction(nullptr, Tuning, "Tuning", {}, true);
    auto* modes = new QActionGroup(this);
    // The group does not enforce a single checked button. Which mode button is checked comes from
    // the update rules, so a click on a mode that is refused can be set back by the next refresh.
    modes->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    for (int id : {Design, Tuning})
        modes->addAction(mGetAction(id));
    mAddAction(nullptr, ProfileModules, "Profile Modules", {}, true);
    mAddAction(nullptr, TextTool, "Text");
    mAddAction(nullptr, SelectTool, "Select");
    mAddAction(nullptr, ZoomIn, "Zoom In");
    mAddAction(nullptr, ZoomOut, "Zoom Out");
    mAddAction(nullptr, ZoomToFit, "Zoom to Fit", QKeySequence(QStringLiteral("Ctrl+Alt+D")));
    mAddAction(nullptr, BuildSystem, "Build System", QKeySequence("Ctrl+B"));
    mAddAction(nullptr, NextPane, "Next Pane", QKeySequence(Qt::Key_F6));
    mAddAction(nullptr, PrevPane, "Previous Pane", QKeySequence(Qt::SHIFT | Qt::Key_F6));
    // These have no wording of their own, so the id serves as the text; they are registered so
    // that mGetAction finds them and the update rules reach them.
    for (int id : {ProfileInterrupts, ChooseCodeFolder, WriteSymbolAddresses, DecoderInspector, NoMenuTuningGuard})
        mAddAction(nullptr, id, QString::number(id));
}

void CZTFrameWnd::mCreateMenus()
{
    QMenuBar* bar = menuBar();
    // Records the menu under its enum value for mGetPopup. Options and Help are added to the bar
    // directly and so have no entry there.
    auto popup = [&](ZtMenuPopup which, const char* title) {
        QMenu* m = bar->addMenu(title);
        m_popups[static_cast<int>(which)] = m;
        return m;
    };

    QMenu* system = popup(ZtMenuPopup::System, "&System");
    mAddAction(system, New, "&New...", QKeySequence("Ctrl+N"));
    mAddAction(system, Open, "&Open...", QKeySequence("Ctrl+O"));
    mAddAction(system, Close, "&Close");
    system->addSeparator();
    m_recentMenu = system->addMenu("Recent");
    m_recentMenu->setObjectName("RecentMenu");
    // The four slots live as long as the menu, and mUpdateRecentMenu rewrites them in place. The
    // handler therefore reads the command from the slot's data when it is clicked; capturing the
    // number here would keep the initial one.
    for (int i = 0; i < 4; ++i) {
        QAction* slot = m_recentMenu->addAction(QString("Recent File %1").arg(i + 1));
        slot->setData(RecentFirst + i);
        connect(slot, &QAction::triggered, this, [this, slot] { OnCommand(slot->data().toInt()); });
        m_recentSlots[i] = slot;
    }
    m_recentSlots[3]->setEnabled(false);
    connect(m_recentMenu, &QMenu::aboutToShow, this, [this] { mUpdateRecentMenu(); });
    system->addSeparator();
    mAddAction(system, Save, "&Save", QKeySequence("Ctrl+S"));
    mAddAction(system, SaveAs, "Save &As...");
    system->addSeparator();
    mAddAction(system, Print, "&Print...", QKeySequence("Ctrl+P"));
    mAddAction(system, PrintPreview, "Print Pre&view");
    mAddAction(system, PageSetup, "P&age Setup...");
    mAddAction(nullptr, PrintSetup, "Print Setup...");
    system->addSeparator();
    mAddAction(system, GenerateCode, "&Generate Code", QKeySequence("Ctrl+G"));
    mAddAction(system, GenerateSubsystem, "Generate Subsystem From Layout...");
    system->addSeparator();
    mAddAction(system, SystemProperties, "Sys&tem Properties...");
    system->addSeparator();
    mAddAction(system, Exit, "&Exit");
    connect(system, &QMenu::aboutToShow, this, [this] { mUpdateSystemMenu(); });

    QMenu* layout = popup(ZtMenuPopup::Layout, "&Layout");
    mAddAction(layout, CapturePreset, "Capture Preset...");
    mAddAction(layout, EditPresets, "Edit Presets...");
    m_applyPresetMenuAction = mAddAction(layout, ApplyPreset, "Apply Preset");
    // Owned by the frame because it is not always attached to the Layout menu: mUpdateLayoutMenu
    // hangs it on the Apply Preset action or takes it off, and mShowApplyPresetMenu opens it
    // alone.
    m_applyPresetMenu = new QMenu("Apply Preset", this);
    m_applyPresetMenu->setObjectName("ApplyPresetMenu");
    layout->addSeparator();
    mAddAction(layout, DesignMode, "Design Mode", {}, true);
    mAddAction(layout, TuningMode, "Tuning Mode", {}, true);
    layout->addSeparator();
    mAddAction(layout, ProfileModulesMenu, "Profile Modules", {}, true);
    layout->addSeparator();
    mAddAction(layout, RefreshModules, "Refresh Modules From XML");
    connect(layout, &QMenu::aboutToShow, this, [this] { mUpdateLayoutMenu(); });

    QMenu* edit = popup(ZtMenuPopup::Edit, "&Edit");
    // setShortcuts replaces the key passed to mAddAction, so the list repeats Ctrl+Z. The first
    // key of the list is the one the menu displays.
    mAddAction(edit, Undo, "&Undo", QKeySequence("Ctrl+Z"))->setShortcuts({QKeySequence("Ctrl+Z"), QKeySequence("Alt+Backspace")});
    mAddAction(edit, Redo, "&Redo", QKeySequence("Ctrl+Y"));
    edit->addSeparator();
    mAddAction(edit, Cut, "Cu&t")->setShortcuts({QKeySequence("Ctrl+X"), QKeySequence("Shift+Del")});
    mAddAction(edit, Copy, "&Copy")->setShortcuts({QKeySequence("Ctrl+C"), QKeySequence("Ctrl+Ins")});
    mAddAction(edit, Paste, "&Paste")->setShortcuts({QKeySequence("Ctrl+V"), QKeySequence("Shift+Ins")});
    mAddAction(edit, Delete, "&Delete", QKeySequence(Qt::Key_Delete));
    edit->addSeparator();
    mAddAction(edit, SelectAll, "&Select All", QKeySequence("Ctrl+A"));
    QMenu* align = edit->addMenu("&Align");
    align->setObjectName("AlignMenu");
    // The switch in OnCommand has no case for the align ids, so they take effect through the view,
    // when it handles them.
    mAddAction(align, 44502, "Align &Left");
    mAddAction(align, 44501, "Align &Center");
    mAddAction(align, 44504, "Align &Right");
    align->addSeparator();
    mAddAction(align, 44505, "Align &Top");
    mAddAction(align, 44503, "Align &Middle");
    mAddAction(align, 44500, "Align &Bottom");

    QMenu* view = popup(ZtMenuPopup::View, "&View");
    QMenu* zoom = view->addMenu("Zoom &Percent");
    mAddAction(zoom, Zoom50, "&50%", {}, true);
    mAddAction(zoom, Zoom75, "&75%", {}, true);
    mAddAction(zoom, Zoom100, "&100%", {}, true);
    mAddAction(zoom, Zoom200, "&200%", {}, true);
    mAddAction(view, LayoutSize, "Size...");
    view->addSeparator();
    mAddAction(view, ShowInspectors, "Show &Inspectors", QKeySequence("Ctrl+I"));
    mAddAction(view, SaveInspectorPreset, "Save Inspector Preset");
    QMenu* inspectorPresets = view->addMenu("Apply Inspector Preset");
    // The numbering relies on the three ids being consecutive: the second gives 1 + 1 and so
    // "Preset2". The items start greyed and are released by the update rules.
    for (int id : {InspectorPreset1, InspectorPreset2, InspectorPreset3})
        mAddAction(inspectorPresets, id, QString("Preset%1").arg(id - InspectorPreset1 + 1))->setEnabled(false);
    mAddAction(inspectorPresets, InspectorPresetMore, "More...")->setEnabled(false);
    mAddAction(view, NewInspectorPreset, "New Inspector Preset");
    // The decoders' panels, reached through the Decoder Inspector pop-up of their configuration.
    m_decoderMenu = view->addMenu("Decoders");
    m_decoderMenu->setObjectName("DecodersMenu");
    connect(m_decoderMenu, &QMenu::aboutToShow, this, [this] { mUpdateDecoderMenu(); });
    // The Decoders list is also rebuilt when View itself opens. A greyed submenu cannot be opened,
    // so its own aboutToShow would not come to enable it again.
    connect(view, &QMenu::aboutToShow, this, [this] { mUpdateDecoderMenu(); });
    view->addSeparator();
    mAddAction(view, ViewToolbar, "&Toolbar", {}, true)->setChecked(true);
    mAddAction(view, ViewStatusBar, "&Status Bar", {}, true)->setChecked(true);
    mAddAction(view, ViewModulePalette, "Module Palette", {}, true)->setChecked(true);
    mAddAction(view, ViewOutputWindow, "Output Window", {}, true)->setChecked(true);
    mAddAction(view, ModuleLabels, "Module Labels", {}, true);
    mAddAction(view, PageBounds, "Page &Bounds", {}, true);
    view->addSeparator();
    mAddAction(view, Grid, "&Grid", {}, true);
    mAddAction(view, SnapToGrid, "S&nap to Grid", {}, true);
    mAddAction(view, GridProperties, "Gri&d Properties...");

    QMenu* platform = popup(ZtMenuPopup::Platform, "Platform");
    mAddAction(platform, ChangePlatform, "Change Platform...");
    m_recentPlatformsMenu = platform->addMenu("Recent Platforms");
    m_recentPlatformsMenu->setObjectName("RecentPlatformsMenu");
    // Unlike the recent files, these go through mAddAction, so mUpdateRecentPlatformsMenu can look
    // them up by command id.
    for (int i = 0; i < 4; ++i)
        mAddAction(m_recentPlatformsMenu, RecentPlatformFirst + i, QString("Recent Session %1").arg(i + 1))
            ->setEnabled(false);
    connect(m_recentPlatformsMenu, &QMenu::aboutToShow, this, [this] { mUpdateRecentPlatformsMenu(); });

    QMenu* options = bar->addMenu("Options");
    mAddAction(options, Preferences, "Preferences...");
    mAddAction(options, GlobalModulePaths, "G&lobal Module Paths...");

    QMenu* help = bar->addMenu("&Help");
    mAddAction(help, Documentation, "Zenthra &Documentation...");
    help->addSeparator();
    mAddAction(help, About, "&About Zenthra...");

    // Connected after the menus' own handlers. Qt calls slots in the order of connection, so the
    // submenus are rebuilt first and the general rules then have the last word on items that both
    // touch.
    for (QMenu* m : {system, layout, edit, view, platform, options, help})
        connect(m, &QMenu::aboutToShow, this, [this] { mUpdateCommandUi(); });
}

// ---- update rules

ZtFrameUiState CZTFrameWnd::mGetUiState()
{
    ZtFrameUiState st;
    st.toolMode = m_nToolMode;
    CZtModel* model = mGetActiveModel();
    st.layoutExists = model != nullptr;
    st.layoutHasPresets = model && !model->m_presets.empty();
    st.moduleCount = model ? model->mGetModuleCount() : 0;
    st.inspectorsShown = m_inspectorPresets.m_bInspectorsShown != 0;
    st.currentInspectorPreset = m_inspectorPresets.m_currentInspectorPreset;
    for (int i = 0; i < 3; ++i)
        st.recentInspectorPresets[static_cast<std::size_t>(i)] = m_inspectorPresets.mGetRecentName(i);
    st.hasInspectorPresets = m_inspectorPresets.mGetPresetCount() > 0;
    // isHidden asks about the bar itself. isVisible would also be false while the whole frame is
    // off screen, and the bars would then be reported as switched off.
    st.paletteVisible = m_palette && !m_palette->isHidden();
    st.outputVisible = m_outputBar && !m_outputBar->isHidden();
    st.toolbarVisible = m_toolBar && !m_toolBar->isHidden();
    st.statusBarVisible = m_statusBar && !m_statusBar->isHidden();
    st.moduleLabels = m_bModuleLabels != 0;
    // A negative profile index means that no profiling runs; 0 is already a valid running index.
    st.profiling = m_poller && m_poller->mGetProfileIndex() >= 0;
    return st;
}

// Brings each registered action in line with the current state. It runs when a menu of the bar
// opens and after most commands, which also corrects the check mark that Qt flips by itself on a
// click.
void CZTFrameWnd::mUpdateCommandUi()
{
    // Taken once before the loop, so that all commands are judged by the same state.
    const ZtFrameUiState st = mGetUiState();
    for (auto& [id, action] : m_actions) {
        const ZtCommandUi ui = ZtQueryCommandUi(id, st);
        if (ui.handled) {
            // Enabled, checked and text are optional: a part the rule leaves unset keeps what the
            // action has now.
            if (ui.enabled)
                action->setEnabled(*ui.enabled);
            if (ui.checked && action->isCheckable())
                action->setChecked(*ui.checked);
            if (ui.text)
                action->setText(MenuText(*ui.text));
        }
        // Comes after the general rules, so for a command the view handles, its answer replaces
        // theirs.
        if (m_view && m_view->mHandles(id)) {
            action->setChecked(m_view->mIsChecked(id));
            if (const std::optional<bool> enabled = m_view->mIsEnabled(id))
                action->setEnabled(*enabled);
        }
    }
}

void CZTFrameWnd::mUpdateRecentMenu()
{
    // Built anew each time the menu opens, with the file test passed in as a function, so files
    // deleted since the last opening are seen.
    const auto items = ZtRecentFileSlots(m_app->m_recentFiles, CZTAppState::mGetFileMax(), 4, m_nToolMode,
                                         [](const std::string& f) { return fileExists(f); },
                                         QDir::homePath().toStdString());
    for (std::size_t i = 0; i < items.size() && i < 4; ++i) {
        m_recentSlots[i]->setText(QString::fromStdString(items[i].text));
        // Text and command must change together, because the click handler takes the command from
        // here.
        m_recentSlots[i]->setData(items[i].command);
        m_recentSlots[i]->setEnabled(items[i].enabled);
    }
}

void CZTFrameWnd::mUpdateRecentPlatformsMenu()
{
    for (const ZtMenuSlot& s : ZtRecentSessionSlots(m_app->m_recentSessionNames, m_nToolMode)) {
        // Precondition: each slot's command is one of the four ids registered in mCreateMenus, as
        // the action is used without a null test.
        QAction* a = mGetAction(s.command);
        a->setText(QString::fromStdString(s.text));
        a->setEnabled(s.enabled);
    }
}

void CZTFrameWnd::mUpdateSystemMenu()
{
    // "Generate Subsystem From Layout..." is offered only when "Subsystems" is set.
    if (QAction* a = mGetAction(GenerateSubsystem))
        a->setVisible(ZtGetSubsystemsSetting() != 0);
}

void CZTFrameWnd::mUpdateLayoutMenu()
{
    CZtModel* model = mGetActiveModel();
    // Removes the entries of the previous opening, which belonged to the menu; without this the
    // presets would be listed again each time.
    m_applyPresetMenu->clear();
    if (model && !model->m_presets.empty()) {
        for (std::size_t i = 0; i < model->m_presets.size(); ++i) {
            // The position in the model's list is coded into the id, and OnCommand subtracts
            // PresetFirst to get it back: the third preset has i = 2, id PresetFirst + 2, and
            // index 2 again. Presets beyond PresetLast are left out, since their ids would fall
            // into another command's range.
            const int id = PresetFirst + static_cast<int>(i);
            if (id > PresetLast)
                break;
            QAction* a = m_applyPresetMenu->addAction(QString::fromStdString(model->m_presets[i]->mGetName()));
            a->setData(id);
            connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
        }
        // With a menu attached the item opens the preset list; detaching it in the other branch
        // leaves a plain greyed item.
        m_applyPresetMenuAction->setMenu(m_applyPresetMenu);
        m_applyPresetMenuAction->setEnabled(true);
    } else {
        m_applyPresetMenuAction->setMenu(nullptr);
        m_applyPresetMenuAction->setEnabled(false);
    }
}

void CZTFrameWnd::mUpdateDecoderMenu()
{
    m_decoderMenu->clear();
    // The toolbar's rule for the Decoder Inspector decides here too, so menu and pop-up follow the
    // same tool modes.
    const ZtToolbarState st = ZtToolbarModeState(DecoderInspector, m_nToolMode);
    const bool enabled = st.enable != ZtItemState::greyed;
    // Without a system manager or a layout configuration the menu stays empty, which greys it
    // below.
    if (CLayoutConfigData* config = m_pSystemMgr ? m_pSystemMgr->mGetLayoutConfig() : nullptr) {
        const std::vector<CZtDecoderData*>& decoders = config->mGetDecoders();
        // Ids stop at DecoderLast, as for the presets; the index again is the id minus
        // DecoderFirst.
        for (std::size_t i = 0; i < decoders.size() && DecoderFirst + static_cast<int>(i) <= DecoderLast; ++i) {
            const int id = DecoderFirst + static_cast<int>(i);
            QAction* a = m_decoderMenu->addAction(QString::fromStdString(decoders[i]->mGetName()));
            a->setData(id);
            connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
        }
    }
    // The submenu's own action is what the View menu displays, so this greys the Decoders item
    // itself.
    m_decoderMenu->menuAction()->setEnabled(enabled && !m_decoderMenu->isEmpty());
}

void CZTFrameWnd::mShowApplyPresetMenu()
{
    // The pop-up can open without the Layout menu having been shown, so the list is refilled here
    // first.
    mUpdateLayoutMenu();
    // The mouse position is the fallback when no toolbar button carries the action. Otherwise the
    // menu drops from the button's lower left corner, found among everything the action is
    // attached to; other widgets fail the cast and are skipped.
    QPoint at = QCursor::pos();
    for (QObject* o : mGetAction(ApplyPreset)->associatedObjects())
        if (auto* w = qobject_cast<QToolButton*>(o))
            at = w->mapToGlobal(QPoint(0, w->height()));
    m_applyPresetMenu->exec(at);
}

// ---- handlers

CZTFrameWnd::InspectorPresetsState CZTFrameWnd::mInspectorPresetsState() const
{
    InspectorPresetsState st;
    st.lines = m_inspectorPresets.mFileLines();
    // What the file holds (empty when there is none or it cannot be read).
    zt::ReadRegularFile(mInspectorPresetPath(), CInspectorPresets::kMaxFileBytes, st.file);
    return st;
}

// The inspector presets are saved with the system: a command that changed them without writing their
// file has changed what the next save writes.
void CZTFrameWnd::mMarkIfInspectorPresetsUnsaved(const InspectorPresetsState& before)
{
    const InspectorPresetsState now = mInspectorPresetsState();
    // Changed lines with an unchanged file mean an unsaved change. If both changed, the command
    // wrote the file itself, and if the lines are equal there is nothing to save; neither marks
    // the layout.
    if (now.lines != before.lines && now.file == before.file)
        if (CZtModel* model = mGetActiveModel())
            model->SetModifiedFlag(true);
}

// Runs a command wherever it came from: menu, toolbar, shortcut or a run-time entry. Id ranges are
// tried first, then the view, then the switch. The range branches return without the refresh at
// the end, since their menus are rebuilt when they open.
void CZTFrameWnd::OnCommand(int id)
{
    const BusyScope busy(m_busyDepth);
    CZtModel* model = mGetActiveModel();
    if (id >= RecentFirst && id <= RecentLast) {
        m_app->mOpenRecentFile(id - RecentFirst);
        return;
    }
    if (id >= RecentPlatformFirst && id <= RecentPlatformLast) {
        m_app->mOpenRecentSession(id - RecentPlatformFirst);
        return;
    }
    if (id >= PresetFirst && id <= PresetLast) {
        const std::size_t index = static_cast<std::size_t>(id - PresetFirst);
        // The index is checked against the present list, which may be shorter than when the menu
        // was filled; an id beyond it does nothing.
        if (model && index < model->m_presets.size()) {
            model->m_presets[index]->mApply(true, false);
            model->SetModifiedFlag(true);   // the preset's values are the layout's now
        }
        return;
    }
    if (id >= DecoderFirst && id <= DecoderLast) {
        // Decoder i of the current layout configuration shows its panel.
        if (CLayoutConfigData* config = m_pSystemMgr ? m_pSystemMgr->mGetLayoutConfig() : nullptr) {
            const std::size_t index = static_cast<std::size_t>(id - DecoderFirst);
            if (index < config->mGetDecoders().size())
                config->mGetDecoders()[index]->mShowDecoderPanel();
        }
        return;
    }
    // The layout editor's commands (editing, view, printing) go to the view.
    if (m_view && m_view->mHandles(id)) {
        m_view->mOnCommand(id);
        mUpdateCommandUi();
        return;
    }
    switch (id) {
    case New:
        OnFileNew();
        break;
    case Open:
        OnFileOpen();
        break;
    case Close:
        OnFileClose();
        break;
    case Save:
        OnFileSave();
        break;
    case SaveAs:
        OnFileSaveAs();
        break;
    case Exit:
        // Goes through the window's close event, which can still refuse, rather than ending the
        // event loop directly.
        close();
        break;
    case SystemProperties: {
        // What the sheet wrote into the system file, however it ended (a page may have written before
        // another refused): opened and closed with nothing changed, the system stays as it was.
        const std::vector<std::uint8_t> before = m_pSystemMgr->mStoredBytes();
        ZtShellDialogs().RunPropertySheet(this, "System Properties", kSheetSystemProperties);
        if (m_pSystemMgr->mStoredBytes() != before) {
            m_pSystemMgr->mSetModified(true);
            m_pSystemMgr->mUpdateTitle();
        }
        break;
    }
    case Preferences:
        ZtShellDialogs().RunPropertySheet(this, "Global Properties", kSheetGlobalProperties);
        break;
    case GlobalModulePaths:
        ZtShellDialogs().RunPropertySheet(this, "Global Module Paths", kSheetGlobalModulePaths);
        break;
    case ChangePlatform:
        OnChangePlatform();
        break;
    case GenerateCode:
        BeginWaitCursor();
        model->mGenerateCode();
        EndWaitCursor();
        break;
    case GenerateSubsystem:
        mGenerateSubsystem();
        break;
    case BuildSystem:
        break;
    case WriteSymbolAddresses:
        model->mWriteSymbolAddressHeader();
        break;
    case ChooseCodeFolder: {
        std::string folder;
        BrowseForFolder(folder, "Select the code generation directory:", "");
        break;
    }
    // The toolbar button and the menu item have separate ids but share one handler; the same holds
    // for Tuning and Profile Modules.
    case Design:
    case DesignMode:
        OnDesignMode();
        break;
    case Monitor:
        OnMonitorMode();
        break;
    case Tuning:
    case TuningMode:
        OnTuningMode();
        break;
    case ProfileModules:
    case ProfileModulesMenu:
        mApplyStatusUpdate(m_poller->mOnProfileModules());
        // The toolbar button shows whether profiling runs, whoever started it.
        if (QAction* a = mGetAction(ProfileModules))
            a->setChecked(m_poller->mGetProfileIndex() >= 0);
        break;
    case ProfileInterrupts:
        m_poller->mOnProfileInterrupts();
        break;
    case ApplyPreset:
        mShowApplyPresetMenu();
        break;
    case DecoderInspector:
        // No toolbar button carries it: the pop-up opens at the mouse.
        mUpdateDecoderMenu();
        m_decoderMenu->exec(QCursor::pos());
        break;
    case CapturePreset:
        model->mCapturePreset();
        break;
    case EditPresets:
        model->mEditPresets();
        break;
    case RefreshModules:
        BeginWaitCursor();
        model->mRefreshModulesFromXML();
        EndWaitCursor();
        break;
    case ShowInspectors: {
        CModelArrangement arrangement(model);
        m_inspectorPresets.mToggleInspectors(arrangement);
        break;
    }
    case NewInspectorPreset:
    case InspectorPresetMore:
    case InspectorPreset1:
    case InspectorPreset2:
    case InspectorPreset3: {
        // Must be taken before the preset code runs, as mMarkIfInspectorPresetsUnsaved compares
        // against it.
        const InspectorPresetsState before = mInspectorPresetsState();
        CModelArrangement arrangement(model);
        // Holds pointers to the frame's presets and to the local arrangement, so it must not
        // outlive this block.
        ZtInspectorPresetContext context{&m_inspectorPresets, &arrangement, m_pSystemMgr->mGetSystemFolder(),
                                         m_pSystemMgr->mGetSystemName()};
        if (id == NewInspectorPreset)
            ZtOnNewInspectorPreset(this, context);
        else if (id == InspectorPresetMore)
            ZtOnInspectorPresetDetails(this, context);
        else
            ZtOnRecentInspectorPreset(context, id - InspectorPreset1);
        mMarkIfInspectorPresetsUnsaved(before);
        break;
    }
    case SaveInspectorPreset: {
        const InspectorPresetsState before = mInspectorPresetsState();
        CModelArrangement arrangement(model);
        m_inspectorPresets.mSaveCurrentPreset(arrangement);
        mMarkIfInspectorPresetsUnsaved(before);
        break;
    }
    case ViewModulePalette:
        // The argument is the wanted state: a hidden palette is to be shown and a shown one
        // hidden. The other bars toggle the same way.
        mShowModulePalette(m_palette->isHidden());
        break;
    case ViewOutputWindow:
        m_outputBar->setVisible(m_outputBar->isHidden());
        break;
    case ViewToolbar:
        m_toolBar->setVisible(m_toolBar->isHidden());
        break;
    case ViewStatusBar:
        m_statusBar->setVisible(m_statusBar->isHidden());
        break;
    case ModuleLabels:
        m_bModuleLabels = !m_bModuleLabels;
        model->mUpdateModuleLabels();
        break;
    case Documentation: {
        std::string folder;
        GetExeFolder(folder);
        const std::string docs = folder + "/Docs";
        // The folder is tested first, so the desktop is not asked to open a path that is not a
        // folder; both failures end in the same message.
        if (!QFileInfo(QString::fromStdString(docs)).isDir() ||
            !QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(docs))))
            AppMessageBox("The documentation could not be opened: " + docs, MB_OK | MB_ICONWARNING);
        break;
    }
    case About: {
        CDlgAboutZT about(this);
        about.exec();
        break;
    }
    case NextPane:
    case PrevPane: {
        std::vector<QWidget*> panes = {m_view, m_palette->widget(), m_outputBar->mGetList()};
        // If the focus is in none of the panes, the search leaves 0 and the cycle starts from the
        // view.
        std::size_t at = 0;
        for (std::size_t i = 0; i < panes.size(); ++i)
            if (panes[i]->isAncestorOf(QApplication::focusWidget()) || panes[i] == QApplication::focusWidget())
                at = i;
        // Wraps at both ends. With three panes, going back from 0 gives (0 + 3 - 1) % 3 = 2, and
        // going on from 2 gives 0. The size is added before subtracting because the index is
        // unsigned and would wrap below zero.
        const std::size_t next = id == NextPane ? (at + 1) % panes.size() : (at + panes.size() - 1) % panes.size();
        panes[next]->setFocus();
        break;
    }
    default:
        break;
    }
    mUpdateCommandUi();
}

// Returns 1 when the module was generated and 0 when the call was refused, cancelled or failed.
int CZTFrameWnd::mGenerateSubsystem()
{
    // As Generate Code: only from the layout of an open system in design mode (a command that reaches
    // the frame without its menu item would otherwise write the module of an empty layout).
    if (m_nToolMode != 1 || m_pSystemMgr->mGetSystemName().empty())
        return 0;
    // Filled only while empty: the first call proposes the system's folder, or the home folder if
    // the system has none, and later calls propose the folder chosen last.
    if (m_subsystemFolder.empty()) {
        std::string home = QDir::homePath().toStdString();
        m_subsystemFolder = m_pSystemMgr->mGetSystemFolder().empty() ? home : m_pSystemMgr->mGetSystemFolder();
    }
    std::string folder;
    BrowseForFolder(folder, "Select the module generation directory:", m_subsystemFolder);
    // A cancelled choice generates nothing.
    if (folder.empty())
        return 0;
    // Stored after the cancel test, so a cancelled dialog does not erase the remembered folder.
    m_subsystemFolder = folder;
    BeginWaitCursor();
    const bool ok = mGetActiveModel()->mGenerateSubsystem(folder);
    EndWaitCursor();
    return ok ? 1 : 0;
}
