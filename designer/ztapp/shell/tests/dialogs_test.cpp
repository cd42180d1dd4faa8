// The program's own dialogs behind the frame's commands: inspector presets through the View menu and
// the ".ips" file of the system, Preferences through the Options menu, and the profiling dialog the
// frame creates.
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <fstream>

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

TEST_F(ProgramDialogsTest, OpeningAnotherSystemLeavesTheInspectorPresetsOfTheFirstAsTheyWere)
{
    zt::profile::App().WriteProfileString("ModulePaths", "Items", (tmp + "/Designer/Modules;").c_str());
    CZTFrameWnd* frame = Start();
    ASSERT_EQ(frame->mGetToolMode(), 1);
    std::string name;
    int index = -1;
    ASSERT_EQ(frame->mAddModuleToLayout(0, "Gain", 300, 120, &name, &index), 0);
    const std::string a = tmp + "/A/A.zts", ips = tmp + "/A/A.ips";
    std::filesystem::create_directories(tmp + "/A");
    dialogs.saveAs.push_back(a);
    Trigger(Save);
    OnModal([](QWidget* w) {
        QTest::keyClicks(qobject_cast<QLineEdit*>(ZtGetDlgItem(w, 908)), QStringLiteral("Mix A"));
        ClickId(w, IDOK);
    });
    Trigger(NewInspectorPreset);
    auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string before = bytes(ips);
    ASSERT_FALSE(before.empty());
    const std::string b = SampleSystem();

    // A changed system saved on the way to the next one, by the user's Yes and by a script's open.
    for (bool script : {false, true}) {
        SCOPED_TRACE(script ? "script" : "user");
        System()->mSetModified(false);   // nothing of the other system to save
        Model()->SetModifiedFlag(false);
        ASSERT_EQ(frame->mOpenSystem(a), S_OK);
        frame->OnTimer(kHoverTimer);   // the open's hold on the modified flag ends at the next tick
        ASSERT_EQ(frame->mAddModuleToLayout(0, "Gain", 300, 260 + (script ? 140 : 0), &name, &index), 0);
        ASSERT_TRUE(System()->mIsModified());
        const std::string layoutBefore = bytes(tmp + "/A/A.ztl");
        boxes.answers.push_back(IDYES);
        g_bAutomationCall = script;
        EXPECT_EQ(frame->mOpenSystem(b), S_OK);
        g_bAutomationCall = false;
        EXPECT_NE(bytes(tmp + "/A/A.ztl"), layoutBefore) << "the changed system was saved on the way";
        EXPECT_EQ(bytes(ips), before);
        frame->mUpdateCommandUi();
        EXPECT_FALSE(Action(InspectorPresetMore)->isEnabled()) << "the presets went with their system";
    }
}

TEST_F(ProgramDialogsTest, AnInspectorPresetFileLinkedOutOfTheSystemFolderIsNeverWritten)
{
    zt::profile::App().WriteProfileString("ModulePaths", "Items", (tmp + "/Designer/Modules;").c_str());
    CZTFrameWnd* frame = Start();
    std::string name;
    int index = -1;
    ASSERT_EQ(frame->mAddModuleToLayout(0, "Gain", 300, 120, &name, &index), 0);
    std::filesystem::create_directories(tmp + "/A");
    dialogs.saveAs.push_back(tmp + "/A/A.zts");
    Trigger(Save);
    auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string layoutBefore = bytes(tmp + "/A/A.ztl");
    ASSERT_FALSE(layoutBefore.empty());
    // The system folder came from elsewhere with its inspector presets linked to a file of the user's.
    std::filesystem::create_directories(tmp + "/elsewhere");
    std::ofstream(tmp + "/elsewhere/notes.txt") << "the user's notes";
    std::filesystem::remove(tmp + "/A/A.ips");
    std::filesystem::create_symlink(tmp + "/elsewhere/notes.txt", tmp + "/A/A.ips");
    ASSERT_EQ(frame->mAddModuleToLayout(0, "Gain", 300, 260, &name, &index), 0);

    Trigger(Save);
    EXPECT_EQ(bytes(tmp + "/elsewhere/notes.txt"), "the user's notes");
    EXPECT_NE(g_pOutputWnd->Text().find("A.ips is a symbolic link to " + tmp + "/elsewhere/notes.txt"),
              std::string::npos)
        << g_pOutputWnd->Text();
    // The save answers failure and replaces none of the system's files.
    EXPECT_EQ(frame->GetPaneText(0), "The system was not saved.");
    EXPECT_EQ(bytes(tmp + "/A/A.ztl"), layoutBefore);
    EXPECT_TRUE(std::filesystem::is_symlink(tmp + "/A/A.ips"));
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
