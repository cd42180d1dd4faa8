// The shell's small windows: the About box's release and build lines, the "Loading Symbols" window
// that Enter and Escape do not close, and the toolbar's sampling-rate list.
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QProgressBar>
#include <QStyle>
#include <QStyleFactory>

#include <memory>

#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/shell/core/ztcommands.h"
#include "ztapp/shell/frame/rwtoolbar.h"
#include "ztapp/shell/frame/ztdialogs.h"
#include "ztapp/shell/frame/zticons.h"
#include "ztapp/shell/tests/shelltestutil.h"

TEST_F(ShellTest, AboutBoxShowsReleaseAndBuildLines)
{
    EnsureShellApp();
    CDlgAboutZT about;
    EXPECT_EQ(about.windowTitle(), QString::fromUtf8("About Zenthra\u00AE Designer"));
    EXPECT_EQ(about.mGetVersion()->text(), QString("(Release : %1)").arg(ZtReleaseText()));
    EXPECT_TRUE(about.mGetBuild()->text().startsWith("Built at "));
}

TEST_F(ShellTest, LoadingSymbolsIgnoresEnterAndEscape)
{
    CZTFrameWnd* frame = Start();
    ISymbolLoadDialog* progress = frame->CreateSymbolLoadDialog();
    auto* dialog = dynamic_cast<CSymbolLoadDialog*>(progress);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Loading Symbols");
    progress->mSetRange(10);
    progress->mSetPos(4);
    EXPECT_EQ(dialog->mGetProgress()->value(), 4);
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTest::keyClick(dialog, Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());
    progress->Close();
    EXPECT_FALSE(dialog->isVisible());
}

// The sampling-rate list applies the selected rate each time it closes, once: after a choice, and as
// well when it is dismissed (Escape, or closed by the program) with the rate it had. A change made on
// the closed box with the keyboard is applied too. The rate goes to the frame and into the layout.
TEST_F(ShellTest, TheSamplingRateListAppliesItsRateOnceEachTimeItCloses)
{
    EnsureShellApp();
    const std::map<int, QAction*> noActions;
    QMainWindow window;
    auto* bar = new CRWToolBar(&window, noActions);
    window.addToolBar(bar);
    CZtModel model;
    std::vector<float> applied;
    bar->m_activeModel = [&] { return &model; };
    bar->m_setSamplingRate = [&](float hz) { applied.push_back(hz); };
    QComboBox* box = bar->mGetSampleRateBox();
    box->setEnabled(true);
    for (int hz : {44100, 48000, 96000})
        box->addItem(QString::number(hz) + ".00", hz);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QAbstractItemView* list = box->view();
    const auto choose = [&](int row) {
        list->setCurrentIndex(list->model()->index(row, 0));
        QTest::keyClick(list, Qt::Key_Return);
    };
    struct Case {
        const char* what;
        std::function<void()> close;   // with the list open
        float rate;
    };
    const Case cases[] = {
        {"closed by the program", [&] { box->hidePopup(); }, 48000},
        {"dismissed with Escape", [&] { QTest::keyClick(list, Qt::Key_Escape); }, 48000},
        {"a choice with Enter", [&] { choose(2); }, 96000},
        {"the same choice again", [&] { choose(2); }, 96000},
    };
    box->setCurrentIndex(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        applied.clear();
        model.mSetAssumedSamplingRate(0);
        box->showPopup();
        ASSERT_TRUE(PumpUntil([&] { return list->isVisible(); }, 2000));
        EXPECT_TRUE(applied.empty()) << "applied while the list was open";
        c.close();
        PumpUntil([&] { return !list->isVisible() && !applied.empty(); }, 2000);
        PumpUntil([] { return false; }, 50);   // a second application would have arrived by now
        EXPECT_FALSE(list->isVisible());
        EXPECT_EQ(applied, std::vector<float>{c.rate});
        EXPECT_EQ(model.mGetAssumedSamplingRate(), c.rate);
    }

    // Up on the closed box: the box's own choice, no list involved.
    applied.clear();
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Up);
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(box->currentIndex(), 1);
    EXPECT_EQ(applied, std::vector<float>{48000});

    // Without a layout nothing is stored; with no entry nothing happens.
    bar->m_activeModel = [] { return static_cast<CZtModel*>(nullptr); };
    applied.clear();
    box->showPopup();
    box->hidePopup();
    PumpUntil([] { return false; }, 50);
    EXPECT_TRUE(applied.empty());
    bar->m_activeModel = [&] { return &model; };
    box->setCurrentIndex(-1);
    box->showPopup();
    box->hidePopup();
    PumpUntil([] { return false; }, 50);
    EXPECT_TRUE(applied.empty());
}

// The toolbar's icons are painted only when first asked for; they then answer as icons holding their
// five painted sizes, and copies (as actions and buttons keep them) show the same pixels.
TEST_F(ShellTest, CommandIconsArePaintedOnFirstUseAndAnswerAsTheirPaintedSizes)
{
    const QIcon icon = ZtCommandIcon(ztcmd::New);
    ASSERT_FALSE(icon.isNull());
    EXPECT_TRUE(ZtCommandIcon(-1).isNull());
    EXPECT_EQ(icon.availableSizes(), (QList<QSize>{{16, 16}, {20, 20}, {24, 24}, {32, 32}, {48, 48}}));
    EXPECT_EQ(icon.actualSize(QSize(64, 64)), QSize(48, 48));
    const QImage normal = icon.pixmap(24, 24).toImage();
    ASSERT_EQ(normal.size(), QSize(24, 24));
    int inked = 0;
    for (int y = 0; y < normal.height(); ++y)
        for (int x = 0; x < normal.width(); ++x)
            inked += qAlpha(normal.pixel(x, y)) != 0;
    EXPECT_GT(inked, 24);
    const QIcon copy = icon;   // NOLINT: a copy on purpose
    EXPECT_EQ(QIcon(copy).pixmap(24, 24).toImage(), normal);
    EXPECT_NE(icon.pixmap(QSize(24, 24), QIcon::Disabled).toImage(), normal);
    // Painted into a larger square, the icon keeps its largest size, centred.
    QPixmap canvas(64, 64);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    icon.paint(&painter, QRect(0, 0, 64, 64));
    painter.end();
    EXPECT_EQ(qAlpha(canvas.toImage().pixel(2, 2)), 0);
    EXPECT_EQ(canvas.toImage().copy(8, 8, 48, 48), icon.pixmap(48, 48).toImage().convertToFormat(canvas.toImage().format()));
}

// The style's bar and dock icons are read when first asked for, and then answer exactly as the style's
// own: the same sizes and pixels in every mode; icons outside that set and right-to-left ones come
// from the style unchanged.
TEST_F(ShellTest, DeferredStyleIconsAnswerAsTheStylesOwn)
{
    EnsureShellApp();
    const QString before = QApplication::style()->name();
    ZtInstallDeferredStyleIcons();
    std::unique_ptr<QStyle> plain(QStyleFactory::create(before));
    ASSERT_TRUE(plain);
    QWidget rtl;
    rtl.setLayoutDirection(Qt::RightToLeft);
    const QStyle::StandardPixmap icons[] = {QStyle::SP_ToolBarHorizontalExtensionButton,
                                            QStyle::SP_ToolBarVerticalExtensionButton, QStyle::SP_TitleBarNormalButton,
                                            QStyle::SP_TitleBarCloseButton, QStyle::SP_DockWidgetCloseButton,
                                            QStyle::SP_TitleBarMenuButton, QStyle::SP_DirOpenIcon};
    for (QStyle::StandardPixmap sp : icons) {
        for (const QWidget* widget : {static_cast<const QWidget*>(nullptr), static_cast<const QWidget*>(&rtl)}) {
            SCOPED_TRACE(testing::Message() << "icon " << int(sp) << (widget ? " right-to-left" : ""));
            const QIcon ours = QApplication::style()->standardIcon(sp, nullptr, widget);
            const QIcon theirs = plain->standardIcon(sp, nullptr, widget);
            EXPECT_EQ(ours.isNull(), theirs.isNull());
            EXPECT_EQ(ours.availableSizes(), theirs.availableSizes());
            for (int size : {8, 16, 32})
                for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
                    EXPECT_EQ(ours.actualSize(QSize(size, size), mode), theirs.actualSize(QSize(size, size), mode));
                    EXPECT_EQ(ours.pixmap(size, size, mode).toImage(), theirs.pixmap(size, size, mode).toImage())
                        << size;
                }
        }
    }
    QApplication::setStyle(before);
}
