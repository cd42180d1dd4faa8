// The profiling dialog on real widgets: header clicks, Average/Peak, the display format, bars, the
// running state of its buttons and the CSV export byte for byte.
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/shell/dialogs/profiledlg.h"
#include "ztapp/shell/dialogs/tests/dialogtestutil.h"

namespace {

// Fixture with three known rows in an exposed dialog. By key the averages are 640, 3200 and 96
// cycles a block and the peaks 900, 3300 and 1000, so a sort by average and a sort by peak give
// different orders.
class ProfileDialogTest : public DialogTest {
protected:
    void SetUp() override
    {
        // The base class goes first because tmp, used on the next line, comes from it.
        DialogTest::SetUp();
        SetExeFolderOverride(tmp.path);
        texts = {CProfileRows::mRowText(1, 48000, 32, 640, 900, 400, 32), CProfileRows::mRowText(2, 48000, 32, 3200, 3300, 400, 32),
                 CProfileRows::mRowText(3, 48000, 32, 96, 1000, 400, 32)};
        // Keys 1 to 3 are the first field of the row texts above. The bounds check comes before
        // the table lookup because key - 1 is the index: key 0 would reach outside the table.
        dlg.mSetResolver([](unsigned key, std::string& cls, std::string& module) {
            static const char* const names[][2] = {{"Gain", "Left"}, {"Mixer", "Bus"}, {"Delay", "Echo"}};
            if (key < 1 || key > 3) return false;
            cls = names[key - 1][0];
            module = names[key - 1][1];
            return true;
        });
        dlg.m_onStop = [this] { ++stops; };
        dlg.m_onRefresh = [this] { ++refreshes; };
        // The resolver and the list have to be in place before mRefresh(), which takes no
        // arguments and builds the rows from them.
        dlg.mSetResultList(&texts);
        dlg.mRefresh();
        dlg.mShowDialog(true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    }
    void TearDown() override
    {
        // The override outlives the fixture object, so it is cleared here; otherwise the next test
        // would start with this test's folder.
        SetExeFolderOverride("");
        DialogTest::TearDown();
    }
    // Instance names in the order of the row model. The tests compare orders through this, without
    // reading cells from the table.
    std::vector<std::string> Shown() const
    {
        std::vector<std::string> out;
        for (const CProfileRow& r : dlg.mGetRows().mGetRows()) out.push_back(r.moduleName);
        return out;
    }
    // Clicks 10 pixels inside the section's left edge, away from the border where a press would
    // start a resize instead of a sort.
    void ClickHeader(int column)
    {
        QHeaderView* h = dlg.mGetList()->horizontalHeader();
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(column) + 10, h->height() / 2));
    }

    // The dialog gets a pointer to this vector. It is declared before dlg, so it is destroyed
    // after it.
    std::vector<std::string> texts;
    CProfileDialog dlg;
    int stops = 0, refreshes = 0;
};

}  // namespace

TEST_F(ProfileDialogTest, HeaderClicksSortAndShowArrows)
{
    QHeaderView* header = dlg.mGetList()->horizontalHeader();
    EXPECT_EQ(header->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Cycles/sample"));
    ClickHeader(2);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Bus", "Left", "Echo"})) << "largest average first";
    EXPECT_EQ(header->sortIndicatorSection(), 2);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    ClickHeader(2);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Echo", "Left", "Bus"}));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    // Switching to Peak sorts again at once and keeps column 2 and its ascending order: 900, 1000,
    // 3300.
    Click(dlg.mGetPeak());
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Left", "Echo", "Bus"})) << "ascending by peak";
    ClickHeader(3);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Left", "Echo", "Bus"})) << "column 3 is not a sort column";
    ClickHeader(1);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Left", "Echo", "Bus"})) << "instance names, descending";
    // A newly clicked column starts descending: Mixer, Gain, Delay.
    ClickHeader(0);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Bus", "Left", "Echo"})) << "class names, descending";

    // Rows cannot be selected.
    QTableView* list = dlg.mGetList();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
    EXPECT_FALSE(list->selectionModel()->hasSelection());
}

TEST_F(ProfileDialogTest, FormatSwitchRenamesTheColumnAndExportWritesWhatIsShown)
{
    ClickHeader(2);
    dlg.mGetFormat()->setCurrentIndex(2);   // "% DSP"
    EXPECT_EQ(dlg.mGetList()->horizontalHeader()->model()->headerData(2, Qt::Horizontal).toString(),
              QStringLiteral("DSP %"));
    const std::string file = tmp.path + "/out/profile.csv";
    std::filesystem::create_directories(tmp.path + "/out");
    // Stands in for the file chooser: it gets the path offered first and returns the path to
    // write.
    dlg.m_chooseExportFile = [&](const std::string& initial) {
        EXPECT_EQ(initial, "Demo") << "no stored export path: the system's name";
        return file;
    };
    // Export is disabled while profiling runs, so the stopped state is set before the click.
    dlg.mSetRunning(false);
    ASSERT_TRUE(dlg.mGetButton(827)->isEnabled());
    Click(dlg.mGetButton(827));
    QFile f(ZtQ(file));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Bus: 3200 cycles / 32 samples = 100 a sample, times 48000 = 4.8 million a second, which is
    // 1.2 % of 400 million. The last column adds up in the order shown: 1.2 + 0.24 = 1.44, + 0.036
    // = 1.476.
    EXPECT_EQ(f.readAll().toStdString(), "Class,Name,DSP %,Cumulative\r\n"
                                         "Mixer,Bus,1.2000,1.2000\r\n"
                                         "Gain,Left,0.2400,1.4400\r\n"
                                         "Delay,Echo,0.0360,1.4760\r\n");
    EXPECT_EQ(Ini("ProfileExport", "ExportPath"), "out/profile.csv") << "stored relative to the program folder";
    // The folder in the returned path does not exist, so the write fails. The message is expected
    // to name the file without its folder.
    dlg.m_chooseExportFile = [&](const std::string& initial) {
        EXPECT_EQ(initial, file) << "the last export is offered next";
        return tmp.path + "/no/such/folder/x.csv";
    };
    svc.boxes.shown.clear();
    Click(dlg.mGetButton(827));
    ASSERT_EQ(svc.boxes.shown.size(), 1u);
    EXPECT_EQ(svc.boxes.shown[0].text, "Error writing export file 'x.csv'");
}

TEST_F(ProfileDialogTest, RunningStateStopRefreshCloseAndBars)
{
    dlg.mSetRunning(true);
    EXPECT_TRUE(dlg.mGetButton(844)->isEnabled());
    EXPECT_FALSE(dlg.mGetButton(827)->isEnabled());
    EXPECT_FALSE(dlg.mGetButton(828)->isEnabled());
    // The callback just counts, so the change of the buttons checked below comes from the dialog
    // itself.
    Click(dlg.mGetButton(844));
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(dlg.mGetButton(844)->isEnabled());
    EXPECT_TRUE(dlg.mGetButton(827)->isEnabled());
    Click(dlg.mGetButton(828));
    EXPECT_EQ(refreshes, 1);

    // The largest value's bar fills its area; the last row's running total too.
    ClickHeader(2);
    const QImage img = dlg.mGetList()->viewport()->grab().toImage();
    const QRect value = dlg.mGetList()->visualRect(dlg.mGetList()->model()->index(0, 2));
    const QRect total = dlg.mGetList()->visualRect(dlg.mGetList()->model()->index(2, 3));
    // Cell rectangles are in logical pixels and the grabbed image is in device pixels, so
    // positions are scaled by this ratio.
    const int dpr = static_cast<int>(img.devicePixelRatio());
    // A point 7 pixels from the cell's right edge is grey only when the bar reaches that far. Row
    // 0 is Bus, the largest value.
    EXPECT_EQ(img.pixelColor((value.right() - 7) * dpr, value.center().y() * dpr), QColor(128, 128, 128));
    EXPECT_EQ(img.pixelColor((total.right() - 7) * dpr, total.center().y() * dpr), QColor(128, 128, 128));
    // Echo has 96 of 3200, a bar of 3 % of the area, so the same point in its cell stays white.
    const QRect small = dlg.mGetList()->visualRect(dlg.mGetList()->model()->index(2, 2));
    EXPECT_EQ(img.pixelColor((small.right() - 7) * dpr, small.center().y() * dpr), QColor(Qt::white));

    Click(dlg.mGetButton(IDOK));
    EXPECT_FALSE(dlg.isVisible()) << "Close hides the dialog";
}
