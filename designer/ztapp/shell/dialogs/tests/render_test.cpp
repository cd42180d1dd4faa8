// Every sheet and dialog rendered to a PNG under the build tree ("renders/"), to be looked at.
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>

#include "ztapp/model/layout/modellinks.h"
#include "ztapp/model/layout/tests/layouttestutil.h"
#include "ztapp/model/presets/presetmgr.h"
#include "ztapp/shell/dialogs/choosefolder.h"
#include "ztapp/shell/dialogs/direditor.h"
#include "ztapp/shell/dialogs/inspectorpresetdlgs.h"
#include "ztapp/shell/dialogs/inspectorpresetlist.h"
#include "ztapp/shell/dialogs/modulepacks.h"
#include "ztapp/shell/dialogs/newsystem.h"
#include "ztapp/shell/dialogs/presetdlgs.h"
#include "ztapp/shell/dialogs/profiledlg.h"
#include "ztapp/shell/dialogs/propsheet.h"
#include "ztapp/shell/dialogs/syspages.h"
#include "ztapp/shell/dialogs/tests/dialogtestutil.h"

namespace {

// Shows the widget, waits until its window is exposed and then saves the picture under the given
// name. A window that isn't exposed in time gives false with no test failure of its own. A failed
// save is recorded as a non-fatal failure carrying the image name, so the pictures after it are
// still taken.
bool Render(QWidget* w, const char* name)
{
    w->show();
    if (!QTest::qWaitForWindowExposed(w))
        return false;
    // Exposure alone doesn't mean the event queue is empty; layout and paint work still pending is
    // handled before the picture is taken.
    QApplication::processEvents();
    const bool saved = ZtRender(w, QString::fromLatin1(name));
    EXPECT_TRUE(saved) << name;
    return saved;
}

class RenderTest : public DialogTest {};

}  // namespace

TEST_F(RenderTest, SheetsAndWizards)
{
    // One path is a literal folder and the other is written with the install macro, so the sheets
    // are built with both spellings present.
    sys.mGetModulePaths() = {Folder("Modules"), "$(ZTInstallPath)/Designer/Modules"};
    int startup = 1, validate = 0;
    // The host is given the addresses of startup and validate, so both must outlive every sheet
    // made in the loop. The callback accepts any string.
    ZtSheetHost host{&startup, &validate, [](const std::string&) { return true; }};
    struct Mode {
        int mode;
        const char* caption;
        const char* name;
    } modes[] = {{2, "System Properties", "sheet_system_properties"}, {7, "Global Properties", "sheet_preferences"},
                 {6, "Global Module Paths", "sheet_global_module_paths"}, {1, "", "wizard_new_system"},
                 {5, "", "wizard_change_platform"}};
    for (const Mode& m : modes) {
        CPropSheetWizard sheet(QString::fromUtf8(m.caption));
        // A refused mode ends the whole test here, before anything is built. Mode and host are
        // both in place when mBuild runs.
        ASSERT_EQ(sheet.mSetMode(m.mode), 0);
        sheet.mSetHost(host);
        sheet.mBuild();
        Render(&sheet, m.name);
        // The second tab or wizard page too.
        if (sheet.mGetPageCount() > 1 && sheet.mSetActivePage(1))
            Render(&sheet, (std::string(m.name) + "_2").c_str());
        // Each sheet is left by its cancel path, not by OK, before the next one is built on the
        // same host and sys.
        sheet.OnCancel();
    }
}

TEST_F(RenderTest, SmallDialogs)
{
    // Each entry is name=folder closed by a colon. The profile string has to be written before the
    // dialog below is initialised.
    zt::profile::App().WriteProfileString("ModulePacks", "Items",
                                          ("Basic=" + Folder("packs/basic") + ":Spectral=" + Folder("packs/fft") + ":").c_str());
    DlgModulePackSelect packs;
    // The same relative folder as the Spectral entry, so one pack is in use and the other is not.
    packs.m_currentFolders = {tmp.path + "/packs/fft"};
    packs.mInitDialog();
    packs.show();
    // The ticks are set by a message posted when the dialog is shown. It is therefore shown and
    // the message delivered first; the show() inside Render then finds it already visible.
    QCoreApplication::sendPostedEvents(&packs);
    Render(&packs, "dialog_module_packs");

    CChooseFolderDialog chooser(nullptr);
    chooser.m_title = ZtLoadString(20634);
    chooser.m_initialFolder = ZtQ(Folder("choose/here"));
    chooser.mInitDialog();
    Render(&chooser, "dialog_choose_folder");

    CDlgNewSystem newSystem;
    newSystem.mGetName()->setText(QStringLiteral("Rig"));
    newSystem.mGetPlatform()->setText(ZtQ(platform));
    Render(&newSystem, "dialog_new_system");
    CDlgSaveAs saveAs;
    Render(&saveAs, "dialog_save_as");

    CInspectorPresets presets;
    // A stand-alone arrangement with one constant layout, enough for mAddPreset to have something
    // to ask for. Its overrides can be private because callers reach them through the interface.
    class Fixed : public IInspectorArrangement {
        std::string mGetInspectorLayout() override { return "G1,1,0,0"; }
        void mApplyInspectorLayout(const std::string&) override {}
        void mShowInspectors(bool) override {}
    } arrangement;
    presets.mAddPreset("Mixing", arrangement);
    presets.mAddPreset("Tuning the bass", arrangement);
    CNewInspectorPreset newPreset(nullptr, &presets);
    newPreset.mGetEdit()->setText(QStringLiteral("Live"));
    Render(&newPreset, "dialog_new_inspector_preset");
    CInspectorPresetDetails details(nullptr, &presets);
    details.mInitDialog();
    Render(&details, "dialog_inspector_preset_details");

    CProfileDialog profiling;
    const std::vector<std::string> rows = {CProfileRows::mRowText(1, 48000, 32, 640, 900, 400, 32),
                                           CProfileRows::mRowText(2, 48000, 32, 3200, 3300, 400, 32),
                                           CProfileRows::mRowText(3, 48000, 32, 96, 1000, 400, 32)};
    // Turns a row's key into a class and a module name. Keys count from 1, so key 2 reads names[1]
    // and gives "Mixer" and "Bus"; the range test has to come before that index.
    profiling.mSetResolver([](unsigned key, std::string& cls, std::string& module) {
        static const char* const names[][2] = {{"Gain", "Left"}, {"Mixer", "Bus"}, {"Delay", "Echo"}};
        if (key < 1 || key > 3) return false;
        cls = names[key - 1][0];
        module = names[key - 1][1];
        return true;
    });
    profiling.mSetResultList(&rows);
    profiling.mRefresh();
    // The column is clicked only after mRefresh has run with the resolver and the rows in place.
    profiling.OnColumnClick(2);
    profiling.mSetRunning(false);
    Render(&profiling, "dialog_profiling");
}

class PresetRenderTest : public LayoutTest {};

TEST_F(PresetRenderTest, PresetDialogs)
{
    // Qt needs its application object before the first widget is constructed. This fixture derives
    // from LayoutTest, not DialogTest, so the test makes the call itself.
    ZtTestApp();
    ZtInstallModelLinks();
    CZtBaseSymbol* left = AddModule("Gain", "Left", 100, 100);
    AddModule("Mixer", "Bus", 300, 100);
    AddModule("Delay", "Echo", 500, 100);
    // Module names are joined by a tab, so this preset covers two of the three modules. The next
    // one covers the third and passes the opposite flags.
    ASSERT_EQ(model.mCreatePreset(0, "Left\tBus", true, true, "Warm"), S_OK);
    ASSERT_EQ(model.mCreatePreset(0, "Echo", false, false, "Dry"), S_OK);
    svc.frame.selection = {left->GetId()};

    std::vector<CZtBaseSymbol*> chosen;
    // The dialog works through pointers to the model, its ids and the chosen list. They are set
    // before mInitDialog, and chosen is declared first so that it outlives the dialog.
    CDlgCapturePreset capture;
    capture.m_pModel = &model;
    capture.m_pModuleIds = &model.m_moduleIds;
    capture.m_pChosen = &chosen;
    capture.mInitDialog();
    capture.mGetSaveTo()->setEditText(QStringLiteral("Bright"));
    Render(&capture, "dialog_capture_preset");

    CDlgEditPreset edit;
    edit.m_pModel = &model;
    edit.mInitDialog();
    edit.mGetTree()->expandAll();
    Render(&edit, "dialog_edit_presets");
    edit.reject();

    CDlgEditText rename(QStringLiteral("Rename Preset"), QStringLiteral("Warm"));
    Render(&rename, "dialog_rename_preset");
    model.mDeleteAllPresets();
}
