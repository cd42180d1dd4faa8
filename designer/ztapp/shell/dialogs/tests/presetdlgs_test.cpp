// The preset dialogs on a layout of the sample modules: capture through the model, then edit, rename,
// flag and apply with a recording tuning host, rescans, deletions and cancel.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

#include <cstring>

#include "ztapp/model/layout/modellinks.h"
#include "ztapp/model/layout/tests/layouttestutil.h"
#include "ztapp/model/presets/presetmgr.h"
#include "ztapp/model/variables/modulevariable.h"
#include "ztapp/shell/dialogs/presetdlgs.h"
#include "ztapp/shell/dialogs/profiledlg.h"
#include "ztapp/shell/dialogs/tests/dialogtestutil.h"

namespace {

// The frame the model asks for its dialogs: the real ones.
class DialogFrame : public FakeFrameServices {
public:
    // The model's mCapturePreset reaches this through g_pFrameServices, so the real dialog runs
    // inside that call. It has no parent window; WhenModal finds it as the active modal widget.
    CapturePresetAnswer RunCapturePresetDialog(CZtModel* m) override { return ZtRunCapturePresetDialog(nullptr, m); }
    bool RunEditPresetsDialog(CZtModel* m) override { return ZtRunEditPresetsDialog(nullptr, m); }
};

// Copies the bytes rather than casting the pointer, which the aliasing rules forbid. 0.5f gives
// 0x3F000000 and 0.25f gives 0x3E800000, so a recorded write can be compared exactly.
std::uint32_t Bits(float f)
{
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// Puts three Gain modules in a layout and routes the model's dialog requests to the real dialogs.
// A test queues its clicks with WhenModal first and then makes the call that opens the dialog,
// because that call does not return until the dialog closes.
class PresetDialogTest : public LayoutTest {
protected:
    // The application comes first, since Qt needs one before any widget is made. The frame is
    // installed after the base's SetUp, so m_prev holds whatever pointer the base left there.
    void SetUp() override
    {
        ZtTestApp();
        LayoutTest::SetUp();
        ZtInstallModelLinks();
        frame.activeModel = &model;
        frame.toolMode = 3;
        model.m_systemFolder = tmp.path;   // the presets are saved beside the system
        model.m_systemName = "Demo";
        m_prev = g_pFrameServices;
        g_pFrameServices = &frame;
        // The mixed case is deliberate test data: byte order would give Left, Right, bass, while
        // sorting without regard to case gives bass, Left, Right.
        left = AddModule("Gain", "Left", 100, 100);
        bass = AddModule("Gain", "bass", 300, 100);
        right = AddModule("Gain", "Right", 500, 100);
    }
    // Undoes SetUp in reverse. The presets go while this frame is still installed, and the earlier
    // pointer is back before the base tears down, so the global does not outlive the frame member
    // it points to.
    void TearDown() override
    {
        model.mDeleteAllPresets();
        g_pFrameServices = m_prev;
        LayoutTest::TearDown();
    }
    // The message texts in the order they appeared. They pile up over a test, so a step that
    // checks its own messages clears svc.boxes.shown first.
    std::vector<std::string> Shown()
    {
        std::vector<std::string> out;
        for (const auto& s : svc.boxes.shown) out.push_back(s.text);
        return out;
    }
    // Keeps the order of the model's list, so comparing with it checks the order of the presets as
    // well as their names.
    std::vector<std::string> PresetNames()
    {
        std::vector<std::string> out;
        for (CPresetMgr* p : model.m_presets) out.push_back(p->mGetName());
        return out;
    }
    // Captures a preset of the given instances through the model and its dialog.
    void Capture(const QString& name, std::vector<CZtBaseSymbol*> ticked, bool compile)
    {
        // Queued before mCapturePreset, which blocks in the dialog's event loop; the zero timer
        // fires there and the lambda's click on OK lets the call return.
        WhenModal([=](QWidget* w) {
            auto* d = qobject_cast<CDlgCapturePreset*>(w);
            QTreeWidget* tree = d->mGetTree();
            for (int i = 0; i < tree->topLevelItemCount(); ++i) {
                const std::string n = ZtS(tree->topLevelItem(i)->text(0));
                // Sets every box, on or off, because the dialog opens with the selected instances
                // ticked. For "Cut" the selection is still Left, which has to be unticked to leave
                // Right and bass.
                const bool on = std::any_of(ticked.begin(), ticked.end(), [&](CZtBaseSymbol* s) { return s->mGetInstanceName() == n; });
                tree->topLevelItem(i)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
            }
            // A click toggles, so this relies on the box opening clear.
            if (compile) Click(d->mGetCompile());
            d->mGetSaveTo()->lineEdit()->setFocus();
            QTest::keyClicks(d->mGetSaveTo()->lineEdit(), name);
            Click(qobject_cast<QPushButton*>(ZtGetDlgItem(d, IDOK)));
        });
        // A fatal assertion leaves just this helper; the calling test carries on after it.
        ASSERT_TRUE(model.mCapturePreset());
    }
    // Looks through presets and module entries alike and returns the first match, or nullptr. The
    // whole label must match, suffix included: "One" does not find "One (On DSP)".
    static QTreeWidgetItem* Find(QTreeWidget* tree, const QString& text)
    {
        const auto items = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return items.isEmpty() ? nullptr : items.front();
    }

    DialogFrame frame;
    CZtBaseSymbol *left = nullptr, *bass = nullptr, *right = nullptr;

private:
    IFrameServices* m_prev = nullptr;
};

}  // namespace

TEST_F(PresetDialogTest, CaptureEditRenameApply)
{
    // Decides which instance opens ticked. The first capture leaves the ticks alone, so "Boost"
    // ends up holding Left and nothing else.
    frame.selection = {left->GetId()};
    // The write made by Apply is recognised by this address at the end of the test.
    left->mFindVariable("gain")->m_dspAddress = 0x2000;   // as a symbol lookup gives it
    left->mFindVariable("gain")->mSetFloatValue(0.5, false);

    // Capture: the instances sorted ignoring case, the selected one ticked; a name with a blank refused.
    WhenModal([&](QWidget* w) {
        auto* d = qobject_cast<CDlgCapturePreset*>(w);
        // A failure here leaves the lambda, not the test; WhenModal then cancels the dialog and
        // mCapturePreset returns.
        ASSERT_NE(d, nullptr);
        QTreeWidget* tree = d->mGetTree();
        ASSERT_EQ(tree->topLevelItemCount(), 3);
        EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("bass"));
        EXPECT_EQ(tree->topLevelItem(1)->text(0), QStringLiteral("Left"));
        EXPECT_EQ(tree->topLevelItem(2)->text(0), QStringLiteral("Right"));
        EXPECT_EQ(tree->topLevelItem(1)->checkState(0), Qt::Checked);
        EXPECT_EQ(tree->topLevelItem(0)->checkState(0), Qt::Unchecked);
        EXPECT_TRUE(d->mGetSaveTo()->currentText().isEmpty());
        QTest::keyClicks(d->mGetSaveTo()->lineEdit(), QStringLiteral("Bass Boost"));
        Click(qobject_cast<QPushButton*>(ZtGetDlgItem(d, IDOK)));
        EXPECT_TRUE(d->isVisible());
        // A name whose file ("<name>.txt") cannot exist is refused too.
        d->mGetSaveTo()->lineEdit()->selectAll();
        // With ".txt" this makes 256 characters, one over the usual file name limit of 255; 251 is
        // the longest name that fits. The selectAll before it makes the typing replace the refused
        // name instead of adding to it.
        QTest::keyClicks(d->mGetSaveTo()->lineEdit(), QString(252, QLatin1Char('B')));
        Click(qobject_cast<QPushButton*>(ZtGetDlgItem(d, IDOK)));
        EXPECT_TRUE(d->isVisible());
        d->mGetSaveTo()->lineEdit()->selectAll();
        QTest::keyClicks(d->mGetSaveTo()->lineEdit(), QStringLiteral("Boost"));
        Click(d->mGetCompile());
        Click(qobject_cast<QPushButton*>(ZtGetDlgItem(d, IDOK)));
    });
    ASSERT_TRUE(model.mCapturePreset());
    const std::string tooLong = "A preset name can have at most 251 characters: its file name would be too long";
    // One message for each refused name, in order, and none for the accepted "Boost".
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Please enter a C compliant name for the Preset", tooLong}));
    ASSERT_EQ(PresetNames(), std::vector<std::string>{"Boost"});
    EXPECT_TRUE(model.m_presets[0]->mGetCompile());
    ASSERT_EQ(model.m_presets[0]->mGetModuleCount(), 1);
    EXPECT_STREQ(model.m_presets[0]->mGetModuleName(0), "Left");
    Capture(QStringLiteral("Cut"), {right, bass}, false);
    ASSERT_EQ(PresetNames(), (std::vector<std::string>{"Boost", "Cut"}));

    // Nothing ticked: the message, and no preset.
    svc.boxes.shown.clear();
    WhenModal([&](QWidget* w) {
        auto* d = qobject_cast<CDlgCapturePreset*>(w);
        // Needed because Left is still selected and would open ticked.
        Click(qobject_cast<QPushButton*>(ZtGetDlgItem(d, 669)));   // Uncheck All
        Click(qobject_cast<QPushButton*>(ZtGetDlgItem(d, IDOK)));
    });
    EXPECT_FALSE(model.mCapturePreset());
    EXPECT_EQ(Shown(), std::vector<std::string>{"No Modules Selected, unable to create preset"});

    // Edit: rename onto another preset's name is refused, then renamed, flagged and applied.
    left->mFindVariable("gain")->mSetFloatValue(0.25, false);
    svc.boxes.shown.clear();
    // Drops earlier calls, so a write found afterwards comes from this edit.
    svc.host.calls.clear();
    WhenModal([&](QWidget* w) {
        auto* d = qobject_cast<CDlgEditPreset*>(w);
        ASSERT_NE(d, nullptr);
        QTreeWidget* tree = d->mGetTree();
        ASSERT_EQ(tree->topLevelItemCount(), 2);
        EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("Boost (On DSP)"));
        EXPECT_EQ(tree->topLevelItem(1)->text(0), QStringLiteral("Cut"));
        EXPECT_EQ(tree->topLevelItem(1)->childCount(), 2);
        EXPECT_EQ(tree->currentItem(), tree->topLevelItem(0));
        // Queued right before the Rename click, which blocks in the rename box's own loop. By the
        // time the timer fires that box is the active modal widget, so this lambda gets it and not
        // the edit dialog behind it.
        WhenModal([](QWidget* box) {
            auto* edit = qobject_cast<QLineEdit*>(ZtGetDlgItem(box, 807));
            edit->selectAll();
            // Differs from the existing "Cut" in case alone, so the refusal shows that the
            // duplicate check ignores case.
            QTest::keyClicks(edit, QStringLiteral("cut"));
            Click(qobject_cast<QPushButton*>(ZtGetDlgItem(box, IDOK)));   // refused: stays
            edit->selectAll();
            QTest::keyClicks(edit, QString(252, QLatin1Char('L')));
            Click(qobject_cast<QPushButton*>(ZtGetDlgItem(box, IDOK)));   // refused: stays
            edit->selectAll();
            QTest::keyClicks(edit, QStringLiteral("Loud"));
            Click(qobject_cast<QPushButton*>(ZtGetDlgItem(box, IDOK)));
        });
        Click(d->mGetButton(CDlgEditPreset::IDC_RENAME));
        Click(d->mGetButton(CDlgEditPreset::IDC_TOGGLE_DEFAULT));
        // The renamed preset keeps its place: sorted by name, "Loud" would come after "Cut".
        EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("Loud (On DSP) (default)"));

        // A module entry: the preset commands grey out and Delete names the module.
        tree->setCurrentItem(tree->topLevelItem(0)->child(0));
        EXPECT_FALSE(d->mGetButton(CDlgEditPreset::IDC_APPLY)->isEnabled());
        EXPECT_FALSE(d->mGetButton(CDlgEditPreset::IDC_RENAME)->isEnabled());
        EXPECT_EQ(d->mGetButton(CDlgEditPreset::IDC_DELETE)->text(), QStringLiteral("Delete Module"));
        // The caller owns the returned menu. It is built for the current entry, so it has to be
        // asked for again after the selection moves.
        std::unique_ptr<QMenu> menu(d->mContextMenu());
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Delete Module"));

        // Apply is greyed on a module entry, and a click on a greyed button does nothing, so the
        // preset is selected again first.
        tree->setCurrentItem(tree->topLevelItem(0));
        EXPECT_EQ(d->mGetButton(CDlgEditPreset::IDC_DELETE)->text(), QStringLiteral("Delete Preset"));
        menu.reset(d->mContextMenu());
        EXPECT_EQ(menu->actions().size(), 6);
        Click(d->mGetButton(CDlgEditPreset::IDC_APPLY));
        Click(d->mGetButton(IDOK));
    });
    ASSERT_TRUE(model.mEditPresets());
    EXPECT_EQ(Shown(), (std::vector<std::string>{"There is already a preset with this name. Choose another name.", tooLong}));
    EXPECT_EQ(PresetNames(), (std::vector<std::string>{"Loud", "Cut"}));
    EXPECT_TRUE(model.m_presets[0]->mIsDefault());
    EXPECT_TRUE(model.m_presets[0]->mGetCompile());
    EXPECT_DOUBLE_EQ(left->mFindVariable("gain")->m_floatValue, 0.5) << "Apply set the captured value";
    bool wrote = false;
    // The recorded value holds the float's bit pattern, not a number to convert. One matching
    // write is enough; other calls may surround it.
    for (const auto& c : svc.host.calls)
        if (c.op == "writeFloat" && c.addr == 0x2000 && static_cast<std::uint32_t>(c.value) == Bits(0.5f)) wrote = true;
    EXPECT_TRUE(wrote) << "the value went to the DSP through the tuning host";
    // The mark is read from svc.frame's document, not from the fixture's own frame, although
    // g_pFrameServices points to the latter.
    EXPECT_TRUE(svc.frame.document.IsModified()) << "an edit that ended with OK marks the layout modified";
}

TEST_F(PresetDialogTest, CancelRescanAndDeletingEverything)
{
    Capture(QStringLiteral("One"), {left}, false);
    Capture(QStringLiteral("Two"), {left, right}, false);
    // These files are what both rescans below read, so they must exist before the first one.
    ASSERT_TRUE(model.mSavePresets(zt::SaveAlone));

    // A toggled flag and Cancel: unchanged.
    WhenModal([&](QWidget* w) {
        auto* d = qobject_cast<CDlgEditPreset*>(w);
        Click(d->mGetButton(CDlgEditPreset::IDC_TOGGLE_DSP));
        EXPECT_EQ(d->mGetTree()->topLevelItem(0)->text(0), QStringLiteral("One (On DSP)"));
        Click(d->mGetButton(IDCANCEL));
    });
    EXPECT_FALSE(ZtRunEditPresetsDialog(nullptr, &model));
    // The dialog's list already showed the flag, yet the model's preset is without it after
    // Cancel.
    EXPECT_FALSE(model.m_presets[0]->mGetCompile());

    // Rescan then Cancel: the layout keeps its presets in memory.
    CPresetMgr* kept = model.m_presets[0];
    // Answers the message box that the rescan raises, as nobody can click it while the lambda
    // runs.
    svc.boxes.answers = {IDOK};
    WhenModal([&](QWidget* w) {
        auto* d = qobject_cast<CDlgEditPreset*>(w);
        Click(d->mGetButton(CDlgEditPreset::IDC_RESCAN));
        EXPECT_TRUE(d->mRescanned());
        EXPECT_EQ(d->mGetTree()->topLevelItemCount(), 2);
        Click(d->mGetButton(IDCANCEL));
    });
    EXPECT_FALSE(ZtRunEditPresetsDialog(nullptr, &model));
    EXPECT_EQ(model.m_presets[0], kept);

    // Delete a module entry and then every preset: the preset buttons grey out, OK removes them all.
    WhenModal([&](QWidget* w) {
        auto* d = qobject_cast<CDlgEditPreset*>(w);
        QTreeWidget* tree = d->mGetTree();
        // "Two" holds Left and Right, so child(1) is its second module; deleting it leaves the
        // preset with one.
        tree->setCurrentItem(Find(tree, QStringLiteral("Two"))->child(1));
        Click(d->mGetButton(CDlgEditPreset::IDC_DELETE));
        EXPECT_EQ(Find(tree, QStringLiteral("Two"))->childCount(), 1);
        tree->setCurrentItem(tree->topLevelItem(0));
        Click(d->mGetButton(CDlgEditPreset::IDC_DELETE));
        EXPECT_EQ(tree->currentItem(), Find(tree, QStringLiteral("Two"))) << "the next preset is selected";
        Click(d->mGetButton(IDOK));
    });
    ASSERT_TRUE(ZtRunEditPresetsDialog(nullptr, &model));
    ASSERT_EQ(PresetNames(), std::vector<std::string>{"Two"});
    EXPECT_EQ(model.m_presets[0]->mGetModuleCount(), 1);

    WhenModal([&](QWidget* w) {
        auto* d = qobject_cast<CDlgEditPreset*>(w);
        // No selection is needed: "Two" is the one preset left and is current when the dialog
        // opens.
        Click(d->mGetButton(CDlgEditPreset::IDC_DELETE));
        for (int id : {CDlgEditPreset::IDC_APPLY, CDlgEditPreset::IDC_RENAME, CDlgEditPreset::IDC_DELETE,
                       CDlgEditPreset::IDC_TOGGLE_DSP, CDlgEditPreset::IDC_TOGGLE_DEFAULT})
            EXPECT_FALSE(d->mGetButton(id)->isEnabled()) << id;
        // OK has to stay enabled here, or deleting the last preset could not be accepted. The next
        // dialog opens with no presets at all, and there OK starts greyed until a rescan finds
        // some.
        EXPECT_TRUE(d->mGetButton(IDOK)->isEnabled());
        EXPECT_TRUE(d->mGetButton(CDlgEditPreset::IDC_RESCAN)->isEnabled());
        Click(d->mGetButton(IDOK));
    });
    ASSERT_TRUE(ZtRunEditPresetsDialog(nullptr, &model));
    EXPECT_TRUE(model.m_presets.empty());

    // A rescan taken with OK gives the layout the files' presets.
    svc.boxes.answers = {IDOK};
    WhenModal([&](QWidget* w) {
        auto* d = qobject_cast<CDlgEditPreset*>(w);
        EXPECT_FALSE(d->mGetButton(IDOK)->isEnabled()) << "no preset: OK greyed";
        Click(d->mGetButton(CDlgEditPreset::IDC_RESCAN));
        EXPECT_TRUE(d->mGetButton(IDOK)->isEnabled());
        Click(d->mGetButton(IDOK));
    });
    ASSERT_TRUE(ZtRunEditPresetsDialog(nullptr, &model));
    // Both presets return although they were deleted with OK: the deletion emptied the layout's
    // list and left the saved files to be found.
    EXPECT_EQ(PresetNames(), (std::vector<std::string>{"One", "Two"}));
}

// The profiling rows name their instances by component id in the active layout: never by an address.
TEST_F(PresetDialogTest, ProfilingRowsFindTheirInstancesByComponentId)
{
    // Without an input pin the id falls back to 0, and the row is still expected to find no
    // instance.
    const unsigned pinId = static_cast<unsigned>(model.m_inputPinIds.empty() ? 0 : model.m_inputPinIds[0]);
    // Right is put before Left, so the expected names also show that rows keep the order of the
    // texts and not that of the modules.
    const std::vector<std::string> texts = {
        CProfileRows::mRowText(static_cast<unsigned>(right->GetId()), 48000, 32, 64, 64, 400, 32),
        CProfileRows::mRowText(static_cast<unsigned>(left->GetId()), 48000, 32, 32, 32, 400, 32),
        CProfileRows::mRowText(pinId, 48000, 32, 96, 96, 400, 32),    // a layout pin is no module instance
        CProfileRows::mRowText(999999, 48000, 32, 96, 96, 400, 32),   // no such component
    };
    // Declared after texts, whose address it is given, so the list outlives the dialog. It is
    // filled by mRefresh without being shown.
    CProfileDialog dlg;
    dlg.mSetResultList(&texts);
    dlg.mRefresh();
    std::vector<std::string> names;
    for (const CProfileRow& r : dlg.mGetRows().mGetRows()) names.push_back(r.className + "/" + r.moduleName);
    // "/" is an empty class name joined to an empty module name: a row whose id matches no module
    // keeps its place and is not dropped.
    EXPECT_EQ(names, (std::vector<std::string>{"Gain/Right", "Gain/Left", "/", "/"}));
}
