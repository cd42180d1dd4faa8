// The program's own dialogs behind the frame's commands: inspector presets through the View menu and
// the ".ips" file of the system, Preferences through the Options menu, and the profiling dialog the
// frame creates.
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "ztapp/shell/core/ztcommands.h"
#include "ztapp/shell/dialogs/profiledlg.h"
#include "ztapp/shell/dialogs/globalpages.h"
#include "ztapp/shell/dialogs/propsheet.h"
#include "ztapp/shell/tests/shelltestutil.h"
#include "ztapp/uikit/ztkit.h"

using namespace ztcmd;

namespace {

class ProgramDialogsTest : public ShellTest {
protected:
    // Runs f on the modal dialog the next command opens.
    static void OnModal(std::function<void(QWidget*)> f)
    {
        QTimer::singleShot(0, [f] {
            QWidget* w = QApplication::activeModalWidget();
            ASSERT_NE(w, nullptr);
            f(w);
            if (w->isVisible()) {
                ADD_FAILURE() << "the dialog stayed open";
                w->close();
            }
        });
    }
    static void ClickId(QWidget* dialog, int id)
    {
        auto* b = qobject_cast<QAbstractButton*>(ZtGetDlgItem(dialog, id));
        ASSERT_NE(b, nullptr) << id;
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2));
    }

};

}  // namespace

TEST_F(ProgramDialogsTest, InspectorPresetsThroughTheViewMenuAndTheSystemFile)
{
    zt::profile::App().WriteProfileString("ModulePaths", "Items", (tmp + "/Designer/Modules;").c_str());
    CZTFrameWnd* frame = Start();   // the scripted file dialogs; the preset dialogs are the program's
    ASSERT_EQ(frame->mGetToolMode(), 1);
    std::string name;
    int index = -1;
    ASSERT_EQ(frame->mAddModuleToLayout(0, "Gain", 300, 120, &name, &index), 0);
    const std::string path = tmp + "/Presets/Sys.zts";
    std::filesystem::create_directories(tmp + "/Presets");
    dialogs.saveAs.push_back(path);
    Trigger(Save);
    ASSERT_TRUE(std::filesystem::exists(path));

    OnModal([](QWidget* w) {
        auto* edit = qobject_cast<QLineEdit*>(ZtGetDlgItem(w, 908));
        ASSERT_NE(edit, nullptr);
        QTest::keyClicks(edit, QStringLiteral("Mix A"));
        ClickId(w, IDOK);
    });
    Trigger(NewInspectorPreset);
    EXPECT_TRUE(std::filesystem::exists(tmp + "/Presets/Sys.ips")) << "a new preset writes the file beside the system";
    frame->mUpdateCommandUi();
    EXPECT_EQ(Action(InspectorPreset1)->text(), QStringLiteral("Mix A"));
    EXPECT_TRUE(Action(InspectorPreset1)->isEnabled());
    EXPECT_FALSE(Action(InspectorPreset2)->isEnabled());
    EXPECT_TRUE(Action(InspectorPresetMore)->isEnabled());
    EXPECT_TRUE(Action(SaveInspectorPreset)->isEnabled());

    Trigger(ShowInspectors);
    EXPECT_TRUE(frame->mGetUiState().inspectorsShown) << "Show Inspectors applies the current preset";
    Trigger(ShowInspectors);
    EXPECT_FALSE(frame->mGetUiState().inspectorsShown);

    // Closed and opened again: the presets come back from the file.
    Trigger(Close);
    dialogs.openFiles.push_back(path);
    Trigger(Open);
    frame->mUpdateCommandUi();
    EXPECT_EQ(Action(InspectorPreset1)->text(), QStringLiteral("Mix A")) << "read back from the file";
    EXPECT_TRUE(Action(InspectorPresetMore)->isEnabled());
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front().text;
}

TEST_F(ProgramDialogsTest, PreferencesAndTheProfilingDialog)
{
    ZtInstallShellDialogs(nullptr);   // the program's own sheets and profiling dialog
    CZTFrameWnd* frame = Start();
    app->m_startupMode = 0;
    OnModal([](QWidget* w) {
        auto* sheet = qobject_cast<CPropSheetWizard*>(w);
        ASSERT_NE(sheet, nullptr);
        QRadioButton* none = sheet->m_pGlobal->m_startup[2];   // "Start With No System Loaded"
        QTest::mouseClick(none, Qt::LeftButton, {}, QPoint(8, none->height() / 2));
        ClickId(w, IDOK);
    });
    Trigger(Preferences);
    EXPECT_EQ(app->m_startupMode, 2);

    auto* profiling = frame->findChild<CProfileDialog*>();
    ASSERT_NE(profiling, nullptr) << "the frame made the program's profiling dialog";
    EXPECT_FALSE(profiling->isVisible());
}
