// The module palette's own behaviour: what may be dragged, the drop that must come from the palette,
// the context menu and its commands, and the hover tip over a module.
#include <QLabel>

#include "ztapp/shell/editor/logic/rwlayoutdlgrules.h"
#include "ztapp/shell/editor/moduleproperties.h"
#include "ztapp/shell/editor/tests/editortestutil.h"
#include "ztapp/uikit/basetooltip.h"

// Covers the two ways something other than a palette module could reach the layout: a real mouse
// drag on a folder row, and drops sent straight to the view through DeliverDrop with hand-made
// data. Both must leave the layout as it was.
TEST_F(EditorTest, FoldersStayAndForeignDropsAreRefused)
{
    ASSERT_NE(StartEditor(), nullptr);
    CRWModulePalette* palette = app->mGetFrame()->mGetModulePalette();
    CZtObjectList* tree = palette->mGetStandardTree();
    // MatchExactly without MatchRecursive looks at top-level rows alone, which is enough for a
    // folder; PaletteItem searches recursively to find modules inside folders.
    const auto folders = tree->findItems("Basic", Qt::MatchExactly);
    ASSERT_FALSE(folders.isEmpty());
    EXPECT_EQ(tree->mMimeFor(folders.front()), nullptr);
    bool dragged = false;
    // The callback takes the place of running the drag, so dragged turns true if one starts. It
    // captures a local by reference and must be cleared before the test ends.
    tree->m_execDrag = [&](QDrag*) {
        dragged = true;
        return Qt::IgnoreAction;
    };
    const QPoint p = tree->visualItemRect(folders.front()).center();
    QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, p);
    // The six moves end 36 pixels right and 18 down of the press, well past the few pixels Qt
    // wants before a press becomes a drag. A missing drag therefore means refusal, not too short a
    // movement.
    for (int i = 1; i <= 6; ++i)
        QTest::mouseMove(tree->viewport(), p + QPoint(6 * i, 3 * i));
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, p + QPoint(36, 18));
    EXPECT_FALSE(dragged) << "a folder is not dragged";
    tree->m_execDrag = nullptr;

    // Drag data naming a file the palette did not load, or no module at all, builds nothing.
    const std::string before = Describe();
    // A known name with another path gets the same message as an unknown name, so matching the
    // name alone is not enough. The single byte is no module data at all and has its own message.
    struct Case {
        std::vector<std::uint8_t> data;
        const char* message;
    } cases[] = {
        {ZtEncodeModuleDrag("Gain", "/etc/passwd"), "The module \"Gain\" is not in the module palette."},
        {ZtEncodeModuleDrag("NoSuchModule", ""), "The module \"NoSuchModule\" is not in the module palette."},
        {{'x'}, "The dropped data is not a module of the module palette."},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so that the count of 1 below stands for this drop's message and
        // not for one left by the case before.
        boxes.shown.clear();
        QMimeData mime;
        // The vector has no terminating zero, so the length is passed along; QByteArray copies the
        // bytes.
        mime.setData(kZtModuleMimeType, QByteArray(reinterpret_cast<const char*>(c.data.data()), int(c.data.size())));
        EXPECT_EQ(DeliverDrop(&mime, {400, 300}), Qt::IgnoreAction);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, c.message);
    }
    // Compared once after the loop: a module built by any of the cases would show up here.
    EXPECT_EQ(Describe(), before);
}

TEST_F(EditorTest, PaletteContextMenuAndCommands)
{
    ASSERT_NE(StartEditor(), nullptr);
    CRWModulePalette* palette = app->mGetFrame()->mGetModulePalette();
    CRWPaletteController* behaviour = palette->mGetBehaviour();
    CZtObjectList* tree = palette->mGetStandardTree();
    // Takes over the menu it is given: the action texts are copied out first, then the menu is
    // deleted. A separator is listed as "-".
    auto texts = [](QMenu* menu) {
        std::vector<std::string> out;
        for (QAction* a : menu->actions())
            out.push_back(a->isSeparator() ? "-" : a->text().toStdString());
        delete menu;
        return out;
    };
    QTreeWidgetItem* gain = PaletteItem("Gain");
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(texts(behaviour->mBuildMenu(tree, tree->visualItemRect(gain).center())),
              (std::vector<std::string>{"Rescan Module Path", "-", "Properties", "-", "Help"}));
    EXPECT_EQ(tree->currentItem(), gain) << "the item under the mouse becomes the selected one";
    EXPECT_EQ(behaviour->mGetHelpPage(), tmp + "/Designer/Modules/html/QMX_Gain.html");
    QTreeWidgetItem* folder = tree->findItems("Basic", Qt::MatchExactly).front();
    EXPECT_EQ(texts(behaviour->mBuildMenu(tree, tree->visualItemRect(folder).center())),
              (std::vector<std::string>{"Rescan Module Path"}));

    // The folder's menu was built after Gain's, so Gain is made current again before the command
    // that works on the current item.
    tree->setCurrentItem(gain);
    QString title, text;
    // Queued before the command because the modal dialog keeps OnCommand from returning. The timer
    // fires inside the dialog's own loop, waits until the dialog is active, copies title and text
    // out and accepts it; without the accept the command would not come back.
    QTimer::singleShot(0, [&] {
        CPaletteSymbolProperties* dlg = nullptr;
        PumpUntil([&] { return (dlg = qobject_cast<CPaletteSymbolProperties*>(QApplication::activeModalWidget())); });
        ASSERT_NE(dlg, nullptr);
        title = dlg->windowTitle();
        text = ZtGetDlgItemText(dlg, 899);
        dlg->accept();
    });
    behaviour->OnCommand(CRWPaletteController::kPropertiesCommand);
    EXPECT_EQ(title, "Properties of: Gain");
    EXPECT_EQ(text, QString::fromStdString("Full Path: " + tmp + "/Designer/Modules/XML/QMX_Gain.xml"));

    // Cleared first, so that the line found below comes from this rescan.
    g_pOutputWnd->mClearMessages();
    behaviour->OnCommand(CRWPaletteController::kRescanCommand);
    EXPECT_NE(g_pOutputWnd->Text().find("Start rebuilding module list"), std::string::npos);
    // Looked up anew instead of using gain: mFill clears the tree when it refills it, which
    // deletes the old items.
    EXPECT_NE(PaletteItem("Gain"), nullptr);
}

TEST_F(EditorTest, PaletteTipShowsTheModuleDescription)
{
    CZtTicker::Hold clock;
    ASSERT_NE(StartEditor(), nullptr);
    CRWModulePalette* palette = app->mGetFrame()->mGetModulePalette();
    CRWPaletteController* behaviour = palette->mGetBehaviour();
    CZtObjectList* tree = palette->mGetStandardTree();
    QTreeWidgetItem* gain = PaletteItem("Gain");
    ASSERT_NE(gain, nullptr);
    g_bMenuLoopActive = 0;
    const QPoint p = tree->visualItemRect(gain).center();
    QTest::mouseMove(tree->viewport(), p);
    // The test drives the timer by hand and stops at the first tick that brings up a tip; if six
    // ticks bring none, the check below fails.
    for (int i = 0; i < 6 && !behaviour->mGetToolTip(); ++i)
        behaviour->OnTimer();
    ASSERT_NE(behaviour->mGetToolTip(), nullptr);
    EXPECT_EQ(behaviour->mGetToolTip()->mGetText(), "Scales a mono signal by a gain.");
    // A click closes it at once and still reaches the tree.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, p);
    EXPECT_EQ(behaviour->mGetToolTip(), nullptr);
    EXPECT_EQ(tree->currentItem(), gain);
}
