// The layout editor's dialogs on real widgets: module properties (pin-count rows and their editor,
// renames, size limits, the help button), layout size, module update, "Patch Cord", and list and combo
// boxes filled from the program's string lists. Edits made through the editor undo.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTreeWidget>

#include <filesystem>

#include "ztapp/definitions/util/argcargv.h"
#include "ztapp/definitions/xml/xmlmodule.h"
#include "ztapp/shell/core/ztcommands.h"
#include "ztapp/shell/editor/dlgcableprop.h"
#include "ztapp/shell/editor/dlglayoutsize.h"
#include "ztapp/shell/editor/dlgmodulesel.h"
#include "ztapp/shell/editor/listdatafill.h"
#include "ztapp/shell/editor/logic/rweditorrules.h"
#include "ztapp/shell/editor/moduleproperties.h"
#include "ztapp/shell/editor/tests/editortestutil.h"
#include "ztapp/uikit/ztkit.h"

// Drives one properties dialog without the editor's command: rows first, then the count editor,
// then renames, then the window height. Each stage builds on the one before, so the mixer keeps 8
// inputs and the name "Bus" for the last checks.
TEST_F(EditorTest, ModulePropertiesEditsCountsAndNames)
{
    ASSERT_NE(StartEditor(), nullptr);
    const int mix = DragFromPalette("Mixer", {300, 200});
    // The gain is never wired here. It is in the layout so that its name "Gain1" is taken when the
    // renames below try it.
    const int gain = DragFromPalette("Gain", {500, 200});
    ASSERT_TRUE(mix && gain);
    CModuleProperties dlg(View());
    // The caller hands over the module and both names before show(); the title checked below is
    // put together from them as "class: instance - Properties".
    dlg.m_pModule = Module(mix);
    dlg.m_className = Module(mix)->mGetTopLevelStructName();
    dlg.m_instanceName = "Mixer1";
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_EQ(dlg.windowTitle(), "QMX_Mixer: Mixer1 - Properties");
    ASSERT_EQ(dlg.mGetRows().size(), 2u);
    QTreeWidgetItem* first = dlg.mGetList()->topLevelItem(0);
    EXPECT_EQ(first->text(0), "in");
    EXPECT_EQ(first->text(2), "mono");
    // Column 5 tells whether the row's count can be edited, and column 6 holds the count itself.
    // Row 0 says "Yes" and gets an editor; when the same row says "No" in the tool modes below, no
    // editor opens.
    EXPECT_EQ(first->text(5), "Yes");
    EXPECT_EQ(dlg.mGetList()->topLevelItem(1)->text(5), "No");
    EXPECT_TRUE(dlg.mGetHelpButton()->isVisibleTo(&dlg)) << "the mixer has its help page";

    // Row 0 opened its editor, big enough for a count's text; 12 is clamped to the maximum 8; a
    // letter beeps and changes nothing.
    ASSERT_NE(dlg.mGetEditor(), nullptr);
    // The editor is measured with its own font, so the check holds for whatever font and scaling
    // the machine uses.
    const QFontMetrics editorText(dlg.mGetEditor()->font());
    EXPECT_GE(dlg.mGetEditor()->width(), editorText.horizontalAdvance(QStringLiteral("-88")));
    EXPECT_GE(dlg.mGetEditor()->height(), editorText.height());
    EXPECT_GE(dlg.mGetList()->visualItemRect(dlg.mGetList()->topLevelItem(0)).height(), dlg.mGetEditor()->height())
        << "the editor fits its row";
    // The palette path of the module's definition.
    EXPECT_EQ(ZtGetDlgItemText(&dlg, CModuleProperties::IDC_PALETTE_PATH), QStringLiteral("Basic"));
    // The mixer starts with 2 inputs. The letter is refused as it is typed, so the text is still
    // "2" before anything is committed.
    QTest::keyClicks(dlg.mGetEditor(), "x");
    EXPECT_EQ(dlg.mGetEditor()->text(), "2");
    // Selecting the old text makes the typed digits replace the 2 instead of joining it.
    dlg.mGetEditor()->selectAll();
    QTest::keyClicks(dlg.mGetEditor(), "12");
    // Return commits the count to the module and closes the editor, hence the null editor next;
    // the row's text is refreshed from the clamped value, 8, and not from the typed 12.
    QTest::keyClick(dlg.mGetEditor(), Qt::Key_Return);
    EXPECT_EQ(dlg.mGetEditor(), nullptr);
    EXPECT_EQ(Module(mix)->mGetNumberOfInputs(), 8);
    EXPECT_EQ(dlg.mGetList()->topLevelItem(0)->text(6), "8");

    // The spin button changes the count in the editor.
    dlg.mSelectRow(0);
    // The last editor went away with Return, so selecting the row again has to open a new one
    // together with its spin button.
    ASSERT_NE(dlg.mGetSpin(), nullptr);
    dlg.mGetSpin()->setValue(5);
    EXPECT_EQ(dlg.mGetEditor()->text(), "5");
    // The spin button wrote 5 into the editor's text but not into the module, so Escape can still
    // leave the count at 8.
    QTest::keyClick(dlg.mGetEditor(), Qt::Key_Escape);
    EXPECT_EQ(Module(mix)->mGetNumberOfInputs(), 8) << "Escape drops the typed count";

    // Renames: not an identifier, taken, the same name with blanks, a good one.
    struct Rename {
        // A null refusal means that no message box may appear. The order of the rows matters: the
        // first three expect "Mixer1" to be still in place, so the rename that succeeds comes
        // last.
        const char* typed;
        const char* refusal;
        const char* after;
    } renames[] = {{"3dB", "Not a valid C variable name", "Mixer1"},
                   {"Gain1", "Instance name already in use, please choose another", "Mixer1"},
                   {"  Mixer1  ", nullptr, "Mixer1"},
                   {"Bus", nullptr, "Bus"}};
    for (const Rename& r : renames) {
        SCOPED_TRACE(r.typed);
        // Emptied for each row, since the check below wants exactly one message from this attempt.
        boxes.shown.clear();
        dlg.mGetInstanceEdit()->setText(r.typed);
        dlg.mValidateName();
        EXPECT_EQ(Module(mix)->mGetInstanceName(), r.after);
        // After a refusal the edit box goes back to the module's name, and after "  Mixer1  " it
        // loses the blanks, so box and module agree in every case.
        EXPECT_EQ(dlg.mGetInstanceEdit()->text(), r.after);
        if (r.refusal) {
            ASSERT_EQ(boxes.shown.size(), 1u);
            EXPECT_EQ(boxes.shown[0].text, r.refusal);
        } else {
            EXPECT_TRUE(boxes.shown.empty());
        }
    }
    EXPECT_EQ(dlg.windowTitle(), "QMX_Mixer: Bus - Properties");

    // The width stays; the height stays between the opening height and three times it.
    const int w = dlg.width(), h = dlg.mClampHeight(0);
    dlg.resize(w + 200, h * 5);
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg.width(), w);
    EXPECT_EQ(dlg.height(), 3 * h);
    dlg.resize(w, h / 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg.height(), h);

    // From a panel in tuning or monitor mode nothing can be edited: not a count, not the name (the
    // tuned symbols are those of the layout as it was loaded).
    for (int mode : {3, 2}) {
        SCOPED_TRACE(mode);
        CModuleProperties tuning(View());
        tuning.m_pModule = Module(mix);
        tuning.m_className = "QMX_Mixer";
        tuning.m_instanceName = "Bus";
        tuning.m_toolMode = mode;
        // Create() builds the controls without showing the window, which is enough to read the
        // rows and the edit box.
        tuning.Create();
        EXPECT_EQ(tuning.mGetList()->topLevelItem(0)->text(5), "No");
        EXPECT_EQ(tuning.mGetEditor(), nullptr);
        EXPECT_TRUE(tuning.mGetInstanceEdit()->isReadOnly());
        // A read-only QLineEdit still takes setText() from code, so this gets past the box and
        // checks that mValidateName() itself leaves the name alone in these modes.
        tuning.mGetInstanceEdit()->setText("BusX");
        tuning.mValidateName();
        EXPECT_EQ(Module(mix)->mGetInstanceName(), "Bus");
    }
}

TEST_F(EditorTest, ModulePropertiesWithoutAHelpPageHasNoHelpButton)
{
    ASSERT_NE(StartEditor(), nullptr);
    // A definition in a module folder that has no "html" folder, deep enough for its path to be cut.
    const std::string folder = tmp + "/Bare/" + std::string(150, 'd') + "/XML";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(bin + "/Designer/Modules/XML/QMX_Gain.xml", folder + "/QMX_Gain.xml");
    CXMLModule def(false);
    ASSERT_TRUE(def.mLoad(folder + "/QMX_Gain.xml"));
    // The symbol is built straight from its definition and never joins the layout. It is declared
    // before the dialog, which holds a pointer to it, so it is destroyed after it.
    CZtBaseSymbol bare;
    bare.mCreateFromXML(def, folder + "/QMX_Gain.xml");
    CModuleProperties dlg(View());
    dlg.m_pModule = &bare;
    dlg.Create();
    EXPECT_FALSE(dlg.mGetHelpButton()->isVisibleTo(&dlg));
    // The file path is cut in its middle: its start and the file name stay; the tip has it whole.
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    const QString shown = ZtGetDlgItemText(&dlg, CModuleProperties::IDC_FILE);
    // Four characters are enough to show that the start survived; how much more of the path stays
    // depends on the font and the control's width.
    EXPECT_TRUE(shown.startsWith(QString::fromStdString(tmp.substr(0, 4)))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("/QMX_Gain.xml"))) << shown.toStdString();
    // U+2026 is the ellipsis character that stands where the middle was cut out.
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    // The shortened text, measured in the control's own font, has to fit the control; otherwise it
    // would be clipped a second time when drawn.
    EXPECT_LE(QFontMetrics(ZtGetDlgItem(&dlg, CModuleProperties::IDC_FILE)->font()).horizontalAdvance(shown),
              ZtGetDlgItem(&dlg, CModuleProperties::IDC_FILE)->width());
    EXPECT_STREQ(dlg.mGetToolTipText(CModuleProperties::IDC_FILE), (folder + "/QMX_Gain.xml").c_str());
    EXPECT_STREQ(dlg.mGetToolTipText(CModuleProperties::IDC_PALETTE_PATH), "Basic");
}

// Runs the dialog through the editor's command, so that the changes land on the undo stack. The
// wire sits on the highest input, the first to go when the count drops.
TEST_F(EditorTest, PinCountsAndRenamesThroughTheEditorUndoWithTheirWires)
{
    CZTFrameWnd* frame = StartEditor();
    ASSERT_NE(frame, nullptr);
    const int mix = DragFromPalette("Mixer", {420, 200});
    const int gain = DragFromPalette("Gain", {220, 200});
    ASSERT_TRUE(mix && gain);
    // The handler is set up before the command because the dialog is modal: OnCommand() returns
    // after the handler has closed it, and the count can then be checked at once.
    WhenDialogOpens<CModuleProperties>([](CModuleProperties* dlg) {
        ASSERT_NE(dlg, nullptr);
        dlg->mGetEditor()->setText("4");
        QTest::keyClick(dlg->mGetEditor(), Qt::Key_Return);
        dlg->done(QDialog::Accepted);
    });
    Editor().mSetSelection({mix});
    frame->OnCommand(ztedit::ModuleProperties);
    ASSERT_EQ(Module(mix)->mGetNumberOfInputs(), 4);
    // Index 3 is the fourth input, which exists only since the count went from 2 to 4.
    Drag(Centre(Module(gain)->mGetOutputPort(0)), Centre(Module(mix)->mGetInputPort(3)));
    ASSERT_EQ(WireCount(), 1);
    // Describe() gives the layout as text; the same text after the undos proves that the count,
    // the name and the wire are all back.
    const std::string wired = Describe();

    // Down to three inputs: the wire on the fourth goes; undo brings both back.
    WhenDialogOpens<CModuleProperties>([](CModuleProperties* dlg) {
        ASSERT_NE(dlg, nullptr);
        dlg->mGetEditor()->setText("3");
        QTest::keyClick(dlg->mGetEditor(), Qt::Key_Return);
        dlg->mGetInstanceEdit()->setText("Bus");
        dlg->mValidateName();
        dlg->done(QDialog::Accepted);
    });
    frame->OnCommand(ztedit::ModuleProperties);
    EXPECT_EQ(Module(mix)->mGetNumberOfInputs(), 3);
    EXPECT_EQ(Module(mix)->mGetInstanceName(), "Bus");
    EXPECT_EQ(WireCount(), 0);
    // The rename and the count are separate undo steps, taken back newest first: this one restores
    // "Mixer1". The next restores the fourth input and its wire in a single step.
    frame->OnCommand(ztcmd::Undo);
    EXPECT_EQ(Module(mix)->mGetInstanceName(), "Mixer1");
    frame->OnCommand(ztcmd::Undo);
    EXPECT_EQ(Describe(), wired);
}

TEST_F(EditorTest, LayoutSizeRefusesWhatWouldClip)
{
    CZTFrameWnd* frame = StartEditor();
    ASSERT_NE(frame, nullptr);
    // A page is 1100 wide, as the widths 2200 for two pages and 3300 for three show below. The
    // module dropped at x = 1500 therefore lies on the second page.
    ASSERT_TRUE(Model()->mSetLayoutSize(2, 1, false));
    const int far = DragFromPalette("Gain", {1500, 200});
    ASSERT_NE(far, 0);
    CDlgLayoutSize dlg(View());
    dlg.m_pModel = Model();
    dlg.m_pagesAcross = 2;
    dlg.m_pagesDown = 1;
    // Types both page counts, presses OK and returns the last message shown, or an empty string if
    // there was none. The result is reset first, so that an earlier acceptance can't pass for this
    // one.
    auto answer = [&](const char* across, const char* down) {
        boxes.shown.clear();
        dynamic_cast<QLineEdit*>(ZtGetDlgItem(&dlg, CDlgLayoutSize::IDC_ACROSS))->setText(across);
        dynamic_cast<QLineEdit*>(ZtGetDlgItem(&dlg, CDlgLayoutSize::IDC_DOWN))->setText(down);
        dlg.setResult(0);
        dlg.accept();
        return boxes.shown.empty() ? std::string() : boxes.shown.back().text;
    };
    dlg.show();
    EXPECT_EQ(answer("21", "1"), "Please enter an integer between 1 and 20.");
    EXPECT_EQ(answer("2", "x"), "Please enter an integer between 1 and 20.");
    // One page ends at x = 1100, so the module at 1500 would be cut off.
    EXPECT_EQ(answer("1", "1"), "The page size selected would clip modules\nin the layout, please select a new size");
    EXPECT_EQ(dlg.result(), 0) << "the dialog stays";
    // With the module back on the first page, the pin moved down to y = 900 is the one thing left
    // that a single page would clip, which brings out the other message.
    Module(far)->MoveTo({300, 200});
    Model()->mGetInputPin(3)->MoveTo({72, 900});
    EXPECT_EQ(answer("1", "1"), "The page size selected would clip the IO ports\nin the layout, please select a new size");
    Model()->mGetInputPin(3)->MoveTo({72, 288});
    // 20 is the top of the allowed range and must be accepted, while 21 was refused above.
    EXPECT_EQ(answer("20", "20"), "");
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.m_pagesAcross, 20);
    dlg.hide();

    // Through the editor: the size and the output pins' place undo together.
    const std::string before = Describe();
    WhenDialogOpens<CDlgLayoutSize>([](CDlgLayoutSize* d) {
        ASSERT_NE(d, nullptr);
        // The dialog above was accepted with 20 pages, yet this one opens with 2: the dialog just
        // reports the counts, and the editor's command is what resizes the layout.
        EXPECT_EQ(d->m_pagesAcross, 2);
        dynamic_cast<QLineEdit*>(ZtGetDlgItem(d, CDlgLayoutSize::IDC_ACROSS))->setText("3");
        d->accept();
    });
    frame->OnCommand(ztcmd::LayoutSize);
    EXPECT_EQ(Model()->GetWidth(), 3300);
    // Output pins keep 96 units from the right edge, so widening the layout to 3300 moves them to
    // x = 3204.
    EXPECT_EQ(Model()->mGetOutputPin(0)->GetOrigin().x, 3300 - 96);
    frame->OnCommand(ztcmd::Undo);
    EXPECT_EQ(Model()->GetWidth(), 2200);
    EXPECT_EQ(Describe(), before);
}

TEST_F(EditorTest, ModuleUpdateEndsOnlyWithAChoice)
{
    ASSERT_NE(StartEditor(), nullptr);
    int chosen = -1;
    bool escapeKeptIt = false, firstSelected = false;
    int rows = 0;
    // ZtRunModuleSelectDialog() does not return until a choice is made, so the steps are queued
    // beforehand and run inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        CDlgModuleSel* dlg = nullptr;
        PumpUntil([&] { return (dlg = qobject_cast<CDlgModuleSel*>(QApplication::activeModalWidget())) != nullptr; });
        ASSERT_NE(dlg, nullptr);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg));
        EXPECT_EQ(dlg->windowTitle(), "Module Refresh: Gain3");
        rows = dlg->mGetTree()->topLevelItemCount();
        firstSelected = dlg->mGetTree()->currentItem() == dlg->mGetTree()->topLevelItem(0);
        // Neither Escape nor closing the window may end the dialog; it must still be visible after
        // both.
        QTest::keyClick(dlg, Qt::Key_Escape);
        dlg->close();
        escapeKeptIt = dlg->isVisible();
        QTreeWidgetItem* third = dlg->mGetTree()->topLevelItem(2);
        const QPoint at = dlg->mGetTree()->visualItemRect(third).center();
        // Mouse events go to the tree's viewport, since visualItemRect() gives its rectangle in
        // viewport coordinates.
        QTest::mouseClick(dlg->mGetTree()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(dlg->mGetTree()->viewport(), Qt::LeftButton, {}, at);
        // Whatever happened, the dialog must not outlive the test.
        if (dlg->isVisible()) {
            ADD_FAILURE() << "a double click on " << at.x() << "," << at.y() << " did not choose";
            // Without this way out the modal loop would never end, and the test would hang instead
            // of failing.
            dlg->mGetTree()->setCurrentItem(third);
            dlg->accept();
        }
    });
    // The result is the zero-based index into this list, so the double click on the third row
    // returns 2. The last argument supplies the name in the title.
    chosen = ZtRunModuleSelectDialog(View(), {"QMX_Gain.xml", "QMX_Gain2.xml", "QMX_GainOld.xml"}, "Gain3");
    EXPECT_EQ(rows, 3);
    EXPECT_TRUE(firstSelected);
    EXPECT_TRUE(escapeKeptIt);
    EXPECT_EQ(chosen, 2);
}

TEST_F(EditorTest, PatchCordNamesAWireAndUndoes)
{
    CZTFrameWnd* frame = StartEditor();
    ASSERT_NE(frame, nullptr);
    const int g = DragFromPalette("Gain", {220, 200});
    const int m = DragFromPalette("Mixer", {460, 260});
    ASSERT_TRUE(g && m);
    Drag(Centre(Module(g)->mGetOutputPort(0)), Centre(Module(m)->mGetInputPort(0)));
    ASSERT_EQ(WireCount(), 1);
    auto* wire = dynamic_cast<CZtBaseLink*>(Model()->FindById(Model()->m_linkIds.back()));
    ASSERT_NE(wire, nullptr);
    const Point a = Centre(Module(g)->mGetOutputPort(0)), b = Centre(Module(m)->mGetInputPort(0));
    // The id, not the pointer, stands for the wire from here on: it is looked up afresh after the
    // edit and again after the undo.
    const int id = wire->GetId();
    std::string group, from, to;
    WhenDialogOpens<CCablePropDlg>([&](CCablePropDlg* dlg) {
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->windowTitle(), "Patch Cord");
        group = ZtS(dynamic_cast<QGroupBox*>(ZtGetDlgItem(dlg, CCablePropDlg::IDC_GROUP))->title());
        from = ZtS(ZtGetDlgItemText(dlg, CCablePropDlg::IDC_FROM));
        to = ZtS(ZtGetDlgItemText(dlg, CCablePropDlg::IDC_TO));
        EXPECT_TRUE(dynamic_cast<QLineEdit*>(ZtGetDlgItem(dlg, CCablePropDlg::IDC_FROM))->isReadOnly());
        dynamic_cast<QLineEdit*>(ZtGetDlgItem(dlg, CCablePropDlg::IDC_NAME))->setText("Send A");
        dlg->accept();
    });
    // The double click lands halfway between the two port centres, on the wire and clear of both
    // modules.
    QTest::mouseDClick(Canvas(), Qt::LeftButton, {}, At({(a.x + b.x) / 2, (a.y + b.y) / 2}));
    EXPECT_EQ(group, "Mono Patch");
    EXPECT_EQ(from, "Gain1");
    EXPECT_EQ(to, "Mixer1");
    wire = dynamic_cast<CZtBaseLink*>(Model()->FindById(id));
    ASSERT_NE(wire, nullptr);
    EXPECT_EQ(wire->mGetCableProps().name, "Send A");
    frame->OnCommand(ztcmd::Undo);
    // "Gain1Out" is the name the wire had before the edit; undo brings it back.
    EXPECT_EQ(dynamic_cast<CZtBaseLink*>(Model()->FindById(id))->mGetCableProps().name, "Gain1Out");
    EXPECT_STREQ(ZtPatchGroupText(1), "Stereo Patch");
    EXPECT_STREQ(ZtPatchGroupText(2), "Control Patch");
}

TEST(ListDataFill, BoxesTakeTheTextsFromStartOn)
{
    int argc = 1;
    char name[] = "t";
    char* argv[] = {name, nullptr};
    // A plain TEST has no fixture to start Qt, and widgets need a QApplication. There can be one
    // per process, so it is made only if no earlier test did.
    if (!QApplication::instance())
        new QApplication(argc, argv);
    ArgcArgv list;
    for (const char* t : {"48000", "44100", "", "96000"})
        list.add(t);
    QComboBox combo;
    combo.addItem("stale");
    // Filling from index 1 skips "48000" and clears out "stale", leaving three items, the empty
    // text among them. The returned 4 matches the size of the whole list, not the number of items
    // added.
    EXPECT_EQ(ZtFillComboBox(list, &combo, 1), 4);
    ASSERT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.itemText(0), "44100");
    EXPECT_EQ(combo.itemText(1), "");
    DualArgv pairs;
    pairs.add("Fast");
    pairs.add("1");
    pairs.add("Slow");
    pairs.add("2");
    QListWidget box;
    // Four added strings make two pairs. The box shows the first of each, so item 1 is "Slow" and
    // the "1" and "2" never appear.
    EXPECT_EQ(ZtFillListBox(pairs, &box), 2);
    ASSERT_EQ(box.count(), 2);
    EXPECT_EQ(box.item(1)->text(), "Slow");
}

TEST_F(EditorTest, GridPropertiesSetSpacingGridAndSnap)
{
    CZTFrameWnd* frame = StartEditor();
    ASSERT_NE(frame, nullptr);
    QTimer::singleShot(0, [] {
        QDialog* dlg = nullptr;
        PumpUntil([&] { return (dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget())) != nullptr; });
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->windowTitle(), "Grid Properties");
        const auto spins = dlg->findChildren<QSpinBox*>();
        // The boxes are picked by position, horizontal spacing first. The count is checked before
        // indexing, and the different values 20 and 10 would reveal a swap.
        ASSERT_EQ(spins.size(), 2);
        spins[0]->setValue(20);
        spins[1]->setValue(10);
        for (QCheckBox* box : dlg->findChildren<QCheckBox*>())
            box->setChecked(true);
        dlg->accept();
    });
    frame->OnCommand(ztcmd::GridProperties);
    EXPECT_EQ(View()->mGetScene()->mGetGridX(), 20);
    EXPECT_EQ(View()->mGetScene()->mGetGridY(), 10);
    EXPECT_TRUE(View()->mGetScene()->mGetGrid());
    EXPECT_TRUE(View()->mIsChecked(ztcmd::SnapToGrid));
    // A module dropped with snapping on lands on the grid.
    const int g = DragFromPalette("Gain", {333, 217});
    ASSERT_NE(g, 0);
    EXPECT_EQ(Module(g)->GetOrigin().x % 20, 0);
    EXPECT_EQ(Module(g)->GetOrigin().y % 10, 0);
}
