// The output window through its widget: lines in their kinds' colours, split lines keeping their kind
// after the oldest are pushed out, long lines read whole, Copy of the selected lines (greyed without a
// selection), Export to File, Clear, and a closed window coming back with the next message.
#include <QApplication>
#include <QClipboard>
#include <QHelpEvent>
#include <QMenu>
#include <QToolTip>

#include <filesystem>

#include "ztapp/shell/frame/rwstatuswndview.h"
#include "ztapp/shell/tests/shelltestutil.h"
#include "ztapp/uikit/tests/qtestapp.h"
#include "ztapp/definitions/util/ztutility.h"

namespace {

QAction* MenuAction(QMenu* menu, int id)
{
    for (QAction* a : menu->actions())
        if (a->data().toInt() == id)
            return a;
    return nullptr;
}

class OutputWindowTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        frame = Start();
        bar = frame->mGetOutputBar();
        list = bar->mGetList();
        g_pOutputWnd->mClearMessages();
    }
    QColor ColorOfRow(int row)
    {
        return bar->mGetModel()->data(bar->mGetModel()->index(row), Qt::ForegroundRole).value<QColor>();
    }
    void Click(int row, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        const QRect r = list->visualRect(bar->mGetModel()->index(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, mods, r.center());
    }
    CZTFrameWnd* frame = nullptr;
    CRWStatusWndView* bar = nullptr;
    CStatusListCtrl* list = nullptr;
};

}  // namespace

TEST_F(OutputWindowTest, KindsKeepTheirColoursAsOldLinesArePushedOut)
{
    for (int i = 0; i < 500; ++i)
        g_pOutputWnd->AddMessage("line " + std::to_string(i), 0);
    g_pOutputWnd->AddMessage("a warning", 1);
    ASSERT_EQ(g_pOutputWnd->Lines().size(), 501u) << g_pOutputWnd->Lines().front().text;
    ASSERT_EQ(bar->mGetModel()->rowCount(), 501);
    // A three-line error: one old line goes, three come.
    g_pOutputWnd->AddMessage(std::string(600, 'e'), 2);
    ASSERT_EQ(bar->mGetModel()->rowCount(), 503);
    EXPECT_EQ(bar->mGetModel()->data(bar->mGetModel()->index(0), Qt::DisplayRole).toString(), "line 1");
    EXPECT_EQ(ColorOfRow(499), QColor(153, 0, 51));
    for (int row : {500, 501, 502})
        EXPECT_EQ(ColorOfRow(row), QColor(255, 0, 0)) << row;
    EXPECT_FALSE(bar->mGetModel()->data(bar->mGetModel()->index(0), Qt::ForegroundRole).isValid());
    g_pOutputWnd->AddMessage("kind 7", 7);
    EXPECT_FALSE(bar->mGetModel()->data(bar->mGetModel()->index(502), Qt::ForegroundRole).isValid());
}

TEST_F(OutputWindowTest, CopyTheSelectedLinesExportAllAndClear)
{
    for (const char* t : {"first", "second", "third", "fourth"})
        g_pOutputWnd->AddMessage(t, 0);
    QCoreApplication::processEvents();
    std::unique_ptr<QMenu> menu(bar->mBuildContextMenu());
    EXPECT_FALSE(MenuAction(menu.get(), CRWStatusWndView::kCopy)->isEnabled());

    Click(0);
    Click(2, Qt::ControlModifier);
    Click(3, Qt::ControlModifier);
    menu.reset(bar->mBuildContextMenu());
    QAction* copy = MenuAction(menu.get(), CRWStatusWndView::kCopy);
    ASSERT_TRUE(copy->isEnabled());
    copy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "first\r\nthird\r\nfourth\r\n");

    const std::string file = tmp + "/output.txt";
    dialogs.saveFiles.push_back(file);
    MenuAction(menu.get(), CRWStatusWndView::kExport)->trigger();
    // The dialog starts in the system's folder.
    std::string folder = System()->mGetSystemFolder();
    if (folder.empty()) {
        ASSERT_TRUE(GetRecentSystemFolder(folder));
    }
    EXPECT_EQ(dialogs.log.back(),
              "save Export to File " + (std::filesystem::path(folder) / "output.txt").lexically_normal().string());
    std::ifstream in(file, std::ios::binary);
    std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, "first\r\nsecond\r\nthird\r\nfourth\r\n");

    // An export that cannot be written says so and changes nothing.
    dialogs.saveFiles.push_back(tmp + "/no/such/folder/out.txt");
    bar->OnCommand(CRWStatusWndView::kExport);
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_EQ(g_pOutputWnd->Lines().size(), 4u);

    MenuAction(menu.get(), CRWStatusWndView::kClear)->trigger();
    EXPECT_EQ(bar->mGetModel()->rowCount(), 0);
    // With nothing to export no dialog appears.
    const std::size_t asked = dialogs.log.size();
    bar->OnCommand(CRWStatusWndView::kExport);
    EXPECT_EQ(dialogs.log.size(), asked);
}

TEST_F(OutputWindowTest, AMessageBringsAClosedWindowBack)
{
    frame->show();
    bar->hide();
    ASSERT_TRUE(bar->isHidden());
    g_pOutputWnd->AddMessage(nullptr, 0);
    EXPECT_FALSE(bar->isHidden());
    bar->hide();
    g_pOutputWnd->AddMessage("back", 1);
    EXPECT_FALSE(bar->isHidden());
}

// Lines that arrive while the window is hidden (a program started for a client) are laid out only when
// it is shown: then every line is in the list and the last one is in view, as if shown all along.
TEST_F(OutputWindowTest, LinesThatArrivedHiddenAreAllShownWithTheLastInView)
{
    frame->hide();
    ASSERT_FALSE(list->isVisible());
    for (int i = 0; i < 300; ++i)
        g_pOutputWnd->AddMessage("hidden " + std::to_string(i), i % 3);
    ASSERT_EQ(bar->mGetModel()->rowCount(), 300);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    QCoreApplication::processEvents();
    const QRect view = list->viewport()->rect();
    const QRect last = list->visualRect(bar->mGetModel()->index(299));
    EXPECT_TRUE(view.contains(last.center())) << last.y() << " outside " << view.height();
    EXPECT_FALSE(view.intersects(list->visualRect(bar->mGetModel()->index(0))));
    EXPECT_EQ(bar->mGetModel()->data(bar->mGetModel()->index(299), Qt::DisplayRole).toString(), "hidden 299");

    // Shown, it follows each new line at once.
    g_pOutputWnd->AddMessage("shown", 0);
    EXPECT_TRUE(view.contains(list->visualRect(bar->mGetModel()->index(300)).center()));
}

// A message wider than the window is read whole where it shows: wrapped onto as many rows as it needs
// at the window's width, never cut with an ellipsis after a short first line; a word wider than the
// window (a long path) is cut at the edge and its line's tip gives it whole, in lines that fit on the
// screen; Copy gives the whole text.
TEST_F(OutputWindowTest, ALongMessageIsReadWholeInTheWindow)
{
    frame->resize(1280, 800);
    QCoreApplication::processEvents();
    g_pOutputWnd->AddMessage("Audio modules scanned and loaded successfully.", 0);
    const std::string lost =
        "The tuning link to the DSP is lost: the development environment does not answer (it may be frozen or "
        "restarted). Tuning goes on by itself as soon as it answers again; the values set meanwhile are written "
        "then.";
    g_pOutputWnd->AddMessage(lost, 2);
    const std::string path = "Cannot read " + std::string(60, 'x') + "/" + std::string(60, 'y') + "/" +
                             std::string(60, 'z') + ".xml";
    g_pOutputWnd->AddMessage(path, 2);
    list->resize(420, 300);
    QCoreApplication::processEvents();
    ZtRender(list, "output_long_lines");
    const QFontMetrics fm(list->font());
    const QModelIndex longRow = bar->mGetModel()->index(1);
    const QRect r = list->visualRect(longRow);
    EXPECT_LE(r.right(), list->viewport()->width()) << "no horizontal scroll needed";
    EXPECT_GE(r.height(), fm.height() * (fm.horizontalAdvance(QString::fromStdString(lost)) / r.width()))
        << "as many rows as the text needs";
    // The tip: only where something is cut.
    auto tipAt = [&](int row) {
        QHelpEvent help(QEvent::ToolTip, list->visualRect(bar->mGetModel()->index(row)).center(),
                        list->viewport()->mapToGlobal(list->visualRect(bar->mGetModel()->index(row)).center()));
        QToolTip::hideText();
        QApplication::sendEvent(list->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
    };
    EXPECT_EQ(tipAt(0), "");
    EXPECT_EQ(tipAt(1), "");
    // Wider than the screen, the tip is broken into lines that fit on it, losing no character.
    const std::string tip = tipAt(2);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "qtooltip_label" && w->isVisible())
            ZtRender(w, "output_long_line_tip");
    const QFontMetrics tipFont(QToolTip::font());
    const int screenWidth = list->screen()->availableGeometry().width();
    ASSERT_GT(tipFont.horizontalAdvance(QString::fromStdString(path)), screenWidth) << "a tip to break";
    const QStringList lines = QString::fromStdString(tip).split('\n');
    EXPECT_GT(lines.size(), 1);
    for (const QString& line : lines)
        EXPECT_LT(tipFont.horizontalAdvance(line), screenWidth) << line.toStdString();
    EXPECT_EQ(lines.join("").remove(' '), QString::fromStdString(path).remove(' '));
    // Copy gives the whole text.
    list->selectionModel()->select(longRow, QItemSelectionModel::ClearAndSelect);
    bar->OnCommand(CRWStatusWndView::kCopy);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), lost + "\r\n");
}
