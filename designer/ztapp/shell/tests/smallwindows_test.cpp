// The shell's small windows: the About box's release and build lines, and the "Loading Symbols" window
// that Enter and Escape do not close.
#include <QLabel>
#include <QProgressBar>

#include "ztapp/shell/frame/ztdialogs.h"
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
