// The small dialogs on real widgets: module packs, the folder chooser and the folder editor's browse,
// the new-system and save-as dialogs, and the two inspector preset dialogs with their commands.
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

#include "ztapp/shell/dialogs/choosefolder.h"
#include "ztapp/shell/dialogs/direditor.h"
#include "ztapp/shell/dialogs/inspectorpresetdlgs.h"
#include "ztapp/shell/dialogs/inspectorpresetlist.h"
#include "ztapp/shell/dialogs/modulepacks.h"
#include "ztapp/shell/dialogs/newsystem.h"
#include "ztapp/shell/dialogs/tests/dialogtestutil.h"

namespace {

class SmallDialogTest : public DialogTest {
protected:
    // Announces two packs below the test folder (one given relative to it through the program folder).
    void Packs(const char* items) { zt::profile::App().WriteProfileString("ModulePacks", "Items", items); }
};

// Hands out one constant layout string and records each layout applied to it, so a test can check
// that what a preset stored is what comes back, and how many times.
class RecordingArrangement : public IInspectorArrangement {
public:
    std::string mGetInspectorLayout() override { return "G1,1,5,5"; }
    void mApplyInspectorLayout(const std::string& a) override { applied.push_back(a); }
    void mShowInspectors(bool) override {}
    std::vector<std::string> applied;
};

}  // namespace

TEST_F(SmallDialogTest, ModulePacksTickedAfterShowingAndAppliedToTheList)
{
    const std::string basic = Folder("packs/basic"), extra = Folder("packs/extra");
    // "Broken" has no equals sign and no folder. The tree is expected to have two rows, so such an
    // entry is dropped without disturbing its neighbours.
    Packs(("Basic=" + basic + ":Extra=" + extra + ":Broken:").c_str());
    CListBoxDirEditor editor;
    editor.mSetLines({"/m/own", extra});
    // The handler is set up before the call that opens the dialog, because that call doesn't
    // return until the dialog is closed. The same order is kept for the other modal dialogs in
    // these tests.
    WhenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<DlgModulePackSelect*>(w);
        ASSERT_NE(dlg, nullptr);
        QTreeWidget* tree = dlg->mGetTree();
        ASSERT_EQ(tree->topLevelItemCount(), 2);
        QCoreApplication::sendPostedEvents(dlg);   // the tick message posted when it was shown
        EXPECT_EQ(tree->topLevelItem(0)->checkState(0), Qt::Unchecked);
        EXPECT_EQ(tree->topLevelItem(1)->checkState(0), Qt::Checked) << "its folder is in the list";
        // Both ticks are turned over, so a single OK has to add one folder and remove another.
        tree->topLevelItem(0)->setCheckState(0, Qt::Checked);
        tree->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
        Click(qobject_cast<QPushButton*>(ZtGetDlgItem(dlg, IDOK)));
    });
    // From "/m/own" and extra the list becomes "/m/own" and basic: the unticked pack takes its
    // folder away, the ticked one adds its own, and a line that belongs to no pack is kept.
    ASSERT_TRUE(ZtRunModulePackButton(nullptr, editor));
    EXPECT_EQ(editor.mGetLines(), (std::vector<std::string>{"/m/own", basic})) << "entry line gone, packs swapped";

    // Cancel changes nothing.
    WhenModal([&](QWidget* w) { Click(qobject_cast<QPushButton*>(ZtGetDlgItem(w, IDCANCEL))); });
    EXPECT_FALSE(ZtRunModulePackButton(nullptr, editor));
    EXPECT_EQ(editor.mGetLines(), (std::vector<std::string>{"/m/own", basic}));
}

TEST_F(SmallDialogTest, FolderChooserOpensAtAFolderAndTakesTypedText)
{
    const std::string start = Folder("choose/here");
    CChooseFolderDialog dlg(nullptr);
    dlg.m_title = QStringLiteral("Select Directory");
    dlg.m_initialFolder = ZtQ(start);
    // Runs while exec() below is waiting. The dialog is a local of the test, so the handler uses
    // it directly instead of casting the widget it is given.
    WhenModal([&](QWidget*) {
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Select Directory"));
        EXPECT_EQ(dlg.mGetEdit()->text(), ZtQ(start));
        EXPECT_FALSE(dlg.mGetOk()->isEnabled());
        EXPECT_EQ(dlg.mGetClose()->text(), QStringLiteral("Close"));
        // The typed text takes the place of the initial path instead of extending it, since the
        // result is exactly "/not/there". This first change also enables OK and turns Close into
        // Cancel.
        QTest::keyClicks(dlg.mGetEdit(), QStringLiteral("/not/there"));
        EXPECT_EQ(dlg.mGetClose()->text(), QStringLiteral("Cancel"));
        EXPECT_TRUE(dlg.mGetOk()->isEnabled());
        Click(dlg.mGetOk());
    });
    ASSERT_EQ(dlg.exec(), IDOK);
    EXPECT_EQ(dlg.m_chosenFolder, QStringLiteral("/not/there")) << "a typed path is returned unchanged";

    // New folders below the selection: "New Folder", then "New Folder (1)".
    CChooseFolderDialog again(nullptr);
    again.m_initialFolder = ZtQ(start);
    // Initialised without exec(), so the tree can be driven directly with no modal loop running.
    again.mInitDialog();
    ASSERT_TRUE(again.mGetTree()->mNewFolder());
    EXPECT_TRUE(std::filesystem::is_directory(start + "/New Folder"));
    // A new folder becomes the selection, so the start folder is selected again first. Otherwise
    // the second folder would be made inside the first one, and its name would not clash and get
    // the "(1)".
    again.mGetTree()->mTunnelToPath(ZtQ(start));
    ASSERT_TRUE(again.mGetTree()->mNewFolder());
    EXPECT_TRUE(std::filesystem::is_directory(start + "/New Folder (1)"));
    // Selecting the new folder shows its path and relabels the close button.
    QString selected;
    ASSERT_TRUE(again.mGetTree()->mGetSelectedFolder(selected));
    EXPECT_EQ(selected, ZtQ(start + "/New Folder (1)"));
}

TEST_F(SmallDialogTest, BrowseFromTheInstallMacroOpensTheChooserThere)
{
    // The folder that the macro line below stands for. The chooser is later expected to show
    // exactly this path, which means the macro is expanded and the backslash turned into a slash.
    const std::string sub = Folder("install/Modules");
    CDerivedDirList editor;
    editor.mSetLines({"$(ZTInstallPath)\\Modules"});
    editor.show();
    editor.mEditLine(0);
    ASSERT_NE(editor.mGetEdit(), nullptr);
    // The browse button has no accessor here; it is found as the tool button under the same parent
    // as the open edit.
    auto* browse = editor.mGetEdit()->parentWidget()->findChild<QToolButton*>();
    ASSERT_NE(browse, nullptr);
    // Filled inside the handler and compared after the click on browse has returned, when the
    // chooser itself is gone.
    QString seen;
    WhenModal([&](QWidget* w) {
        auto* chooser = qobject_cast<CChooseFolderDialog*>(w);
        ASSERT_NE(chooser, nullptr);
        EXPECT_EQ(chooser->windowTitle(), QStringLiteral("Select Directory"));
        seen = chooser->mGetEdit()->text();
        EXPECT_FALSE(chooser->mGetOk()->isEnabled()) << "OK waits for the user";
        // End moves the cursor behind the path and drops any selection, so the slash is appended
        // and doesn't replace the text. That small change is what enables OK.
        QTest::keyClick(chooser->mGetEdit(), Qt::Key_End);
        QTest::keyClicks(chooser->mGetEdit(), QStringLiteral("/"));
        Click(chooser->mGetOk());
    });
    Click(browse);
    EXPECT_EQ(seen, ZtQ(sub));
    ASSERT_NE(editor.mGetEdit(), nullptr) << "the edit stays open while browsing";
    EXPECT_EQ(editor.mGetEdit()->text(), ZtQ(sub + "/"));
    // Return commits the edit. The macro line is replaced by the literal path with its trailing
    // slash, and a blank entry line follows it.
    QTest::keyClick(editor.mGetEdit(), Qt::Key_Return);
    EXPECT_EQ(editor.mGetLines(), (std::vector<std::string>{sub + "/", ""}));
}

TEST_F(SmallDialogTest, NewSystemAndSaveAsChecks)
{
    // The system file goes next to the platform file. The extension is added only when the name
    // lacks it, so "Rig" and "Rig.zts" give the same location.
    EXPECT_EQ(CDlgNewSystemBase::mLocation("/p/plat.xml", "Rig"), QStringLiteral("/p/Rig.zts"));
    EXPECT_EQ(CDlgNewSystemBase::mLocation("/p/plat.xml", "Rig.zts"), QStringLiteral("/p/Rig.zts"));
    // The path has 1 + 80 + 6 = 87 characters. Keeping 35 at each end around three dots gives 73,
    // so 17 characters from the middle are left out.
    const QString longPath = QStringLiteral("/") + QString(80, QLatin1Char('a')) + QStringLiteral("/S.zts");
    const QString shown = CDlgNewSystemBase::mShortLocation(longPath);
    EXPECT_EQ(shown.size(), 73);
    EXPECT_EQ(shown, longPath.left(35) + QStringLiteral("...") + longPath.right(35));

    // The first three rows are each refused for a different reason: the name, an empty platform, a
    // relative platform. The last one is accepted although the extension was typed with the name.
    struct Row {
        const char* name;
        std::string platform;
        const char* message;   // null: accepted
    } rows[] = {
        {"9x", platform, "Please enter a valid system name."},
        {"Rig", "", "Please specify a platform file."},
        {"Rig", "rel/plat.xml", "Please enter an absolute path as platform file location."},
        {"Rig.zts", platform, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Cleared for each row, so that the count of one below belongs to this row alone.
        svc.boxes.shown.clear();
        CDlgNewSystem dlg;
        dlg.show();
        QTest::keyClicks(dlg.mGetName(), QString::fromUtf8(r.name));
        QTest::keyClicks(dlg.mGetPlatform(), ZtQ(r.platform));
        // The dialog was opened with show(), not exec(), so the click returns here and the dialog
        // can still be examined.
        Click(qobject_cast<QPushButton*>(ZtGetDlgItem(&dlg, IDOK)));
        if (r.message) {
            ASSERT_EQ(svc.boxes.shown.size(), 1u);
            // rfind with position 0 can only match at the start, so this compares the beginning of
            // the text and lets the message go on after it.
            EXPECT_EQ(svc.boxes.shown[0].text.rfind(r.message, 0), 0u) << svc.boxes.shown[0].text;
            EXPECT_TRUE(dlg.isVisible());
        } else {
            EXPECT_EQ(dlg.result(), QDialog::Accepted);
            // The typed extension has been taken off the name, while the tool tip below carries
            // the full location with it.
            EXPECT_EQ(dlg.m_systemName, QStringLiteral("Rig"));
            EXPECT_EQ(dlg.mGetLocationLabel()->toolTip(), ZtQ(tmp.path + "/install/Designer/Platforms/KoralEval/Rig.zts"));
            // The accepted values reach sys through this separate call, and the two checks after
            // it read them back from there.
            ASSERT_TRUE(dlg.mWrite());
            EXPECT_EQ(sys.mGetSystemName(), "Rig");
            EXPECT_EQ(sys.mGetPlatformFile(), platform);
        }
    }
    CDlgSaveAs saveAs;
    saveAs.show();
    QTest::keyClicks(saveAs.mGetName(), QStringLiteral("bad name"));
    svc.boxes.shown.clear();
    Click(qobject_cast<QPushButton*>(ZtGetDlgItem(&saveAs, IDOK)));
    ASSERT_EQ(svc.boxes.shown.size(), 1u);
    EXPECT_EQ(svc.boxes.shown[0].text.rfind("The Save As operation was aborted", 0), 0u);
    EXPECT_EQ(saveAs.windowTitle(), QStringLiteral("Save As"));
}

TEST_F(SmallDialogTest, InspectorPresetCommandsAndDialogs)
{
    CInspectorPresets presets;
    RecordingArrangement arrangement;
    // The folder and the name together give the preset file used below, Demo.ips in the test
    // folder.
    const ZtInspectorPresetContext c{&presets, &arrangement, tmp.path, "Demo"};
    // Makes a handler for one name. The name is captured by value because the handler runs later,
    // inside the dialog's modal loop, when the argument is long gone.
    auto typeAndOk = [](const QString& name) {
        return [name](QWidget* w) {
            auto* edit = qobject_cast<QLineEdit*>(ZtGetDlgItem(w, 908));
            edit->selectAll();
            QTest::keyClicks(edit, name);
            Click(qobject_cast<QPushButton*>(ZtGetDlgItem(w, IDOK)));
            // A dialog still visible after OK has refused the name. It is cancelled here, or the
            // modal call would never return.
            if (w->isVisible()) Click(qobject_cast<QPushButton*>(ZtGetDlgItem(w, IDCANCEL)));
        };
    };
    WhenModal(typeAndOk(QStringLiteral("Mix A")));
    ASSERT_TRUE(ZtOnNewInspectorPreset(nullptr, c));
    EXPECT_TRUE(std::filesystem::exists(tmp.path + "/Demo.ips")) << "a new preset writes the file";
    // A name differing only in case is refused, and the dialog stays until cancelled.
    svc.boxes.shown.clear();
    WhenModal(typeAndOk(QStringLiteral("mix a")));
    EXPECT_FALSE(ZtOnNewInspectorPreset(nullptr, c));
    ASSERT_EQ(svc.boxes.shown.size(), 1u);
    EXPECT_EQ(svc.boxes.shown[0].text, "There is already an inspector preset with this name. Choose another name.");
    WhenModal(typeAndOk(QStringLiteral("Mix B")));
    ASSERT_TRUE(ZtOnNewInspectorPreset(nullptr, c));

    // More...: delete the first with Yes, apply the remaining one by double click.
    svc.boxes.answers = {IDYES};
    // Row 0, the current one, is "Mix A"; deleting it moves "Mix B" up to row 0. The click
    // position is worked out only after that, and visualItemRect gives viewport coordinates, which
    // is why the clicks go to the viewport.
    WhenModal([](QWidget* w) {
        auto* d = qobject_cast<CInspectorPresetDetails*>(w);
        ASSERT_EQ(d->mGetList()->count(), 2);
        EXPECT_EQ(d->mGetList()->currentRow(), 0);
        Click(d->mGetDelete());
        ASSERT_EQ(d->mGetList()->count(), 1);
        QListWidget* list = d->mGetList();
        const QPoint at = list->visualItemRect(list->item(0)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);   // a double click: a click, then the second
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    });
    ASSERT_TRUE(ZtOnInspectorPresetDetails(nullptr, c));
    EXPECT_EQ(presets.mGetPresetCount(), 1);
    // Exactly one layout was applied, the one the presets were made with; neither creating nor
    // deleting a preset applies any.
    EXPECT_EQ(arrangement.applied, std::vector<std::string>{"G1,1,5,5"});
    // A second list is loaded from the file, so the checks see what was written and not what
    // presets still holds in memory.
    CInspectorPresets back;
    back.mLoadInspectorPresets(tmp.path + "/Demo.ips");
    EXPECT_EQ(back.mGetPresetCount(), 1) << "the deletion was written";
    EXPECT_EQ(back.mGetRecentName(1), "Mix A") << "the recent list keeps a deleted name";
    // Entry 1 names the deleted preset, so there is nothing to apply and the command returns
    // false. Entry 0 still has its preset behind it.
    EXPECT_FALSE(ZtOnRecentInspectorPreset(c, 1));
    EXPECT_TRUE(ZtOnRecentInspectorPreset(c, 0));

    // With no preset left, Apply and Delete are greyed.
    presets.mClearInspectorPresets();
    CInspectorPresetDetails empty(nullptr, &presets);
    empty.mInitDialog();
    EXPECT_FALSE(empty.mGetApply()->isEnabled());
    EXPECT_FALSE(empty.mGetDelete()->isEnabled());
}
