// The main window's commands: enable and check states per tool mode read from the real actions and
// menus, the Recent submenu, and the system commands New, Save As, Close and Open run through their
// actions in a temporary folder.
#include <QDir>
#include <QMenu>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTimer>
#include <QTreeWidget>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <utility>

#include <sys/stat.h>

#include "platform/services/fileio.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/model/system/decoderdata.h"
#include "ztapp/model/system/layoutconfigdata.h"
#include "ztapp/shell/core/ztappstate.h"
#include "ztapp/shell/core/ztcommands.h"
#include "ztapp/shell/core/ztmenulists.h"
#include "ztapp/shell/editor/dlglayoutsize.h"
#include "ztapp/shell/frame/rwmodulepalette.h"
#include "ztapp/shell/frame/rwstatusbar.h"
#include "ztapp/shell/tests/shelltestutil.h"
#include "ztapp/tuning/inspectors/dlgdecoder.h"
#include "ztapp/uikit/ztkit.h"
#include "ztapp/tuning/inspectors/inspectorpanels.h"

using namespace ztcmd;

namespace {

// Expected enabled state per mode 0..3 ('E' enabled, 'G' greyed, '-' not checked here).
struct ModeRow {
    int id;
    const char* enabled;   // four letters, modes 0..3
    const char* checked;   // four letters 'C', 'U' or '-'
};

}  // namespace

TEST_F(ShellTest, MenuAndToolbarStatePerToolMode)
{
    CZTFrameWnd* frame = Start();
    ASSERT_NE(frame, nullptr);
    const ModeRow rows[] = {
        {New, "EEEG", "----"},            // greyed only while tuning (its update rule)
        {Open, "EEEG", "----"},
        {Close, "GEGG", "----"},
        {Save, "GEEE", "----"},            // only asks for a system
        {SaveAs, "GEGG", "----"},
        {Print, "GEGG", "----"},
        {PrintPreview, "GEGG", "----"},
        {PageSetup, "GEGG", "----"},
        {GenerateCode, "GEGG", "----"},
        {ztcmd::GenerateSubsystem, "GEGG", "----"},
        {SystemProperties, "GEGG", "----"},
        {RefreshModules, "-EGG", "----"},
        {Design, "GEEE", "UCUU"},
        {DesignMode, "GEEE", "UCUU"},
        {Tuning, "GEEE", "UUUC"},
        {TuningMode, "GEEE", "UUUC"},
        {Monitor, "----", "UUCU"},
        {ProfileModules, "GGGE", "UUUU"},
        {ProfileModulesMenu, "GGGE", "----"},
        {ApplyPreset, "GGGG", "----"},     // the sample layout of New has no presets
        {CapturePreset, "GEEE", "----"},
        {ProfileInterrupts, "-GGE", "----"},
        {TextTool, "GEGG", "----"},
    };
    for (int mode = 0; mode <= 3; ++mode) {
        frame->mSetToolMode(mode);
        for (const ModeRow& r : rows) {
            QAction* a = Action(r.id);
            ASSERT_NE(a, nullptr) << r.id;
            if (r.enabled[mode] != '-') {
                EXPECT_EQ(a->isEnabled(), r.enabled[mode] == 'E') << "command " << r.id << " mode " << mode;
            }
            if (r.checked[mode] != '-') {
                EXPECT_EQ(a->isChecked(), r.checked[mode] == 'C') << "command " << r.id << " mode " << mode;
            }
        }
    }

    // Popups of the menu bar: Layout, Edit, View, Platform.
    struct PopupRow {
        ZtMenuPopup popup;
        const char* enabled;
    };
    for (PopupRow p : {PopupRow{ZtMenuPopup::Layout, "GEGE"}, PopupRow{ZtMenuPopup::Edit, "GEGG"},
                       PopupRow{ZtMenuPopup::View, "GEEE"}, PopupRow{ZtMenuPopup::Platform, "EEEE"}}) {
        for (int mode = 0; mode <= 3; ++mode) {
            frame->mSetToolMode(mode);
            EXPECT_EQ(frame->mGetPopup(p.popup)->menuAction()->isEnabled(), p.enabled[mode] == 'E')
                << "popup " << static_cast<int>(p.popup) << " mode " << mode;
        }
    }
    // Mode 4 greys the View and Platform menus and keeps the stored mode.
    frame->mSetToolMode(1);
    frame->mSetToolMode(4);
    EXPECT_EQ(frame->mGetToolMode(), 1);
    EXPECT_FALSE(frame->mGetPopup(ZtMenuPopup::View)->menuAction()->isEnabled());
    EXPECT_FALSE(frame->mGetPopup(ZtMenuPopup::Platform)->menuAction()->isEnabled());

    // Every mode change blanks the four value panes.
    frame->SetPaneText(6, "12.00");
    frame->mSetToolMode(1);
    for (int pane : {2, 4, 6, 8})
        EXPECT_EQ(frame->GetPaneText(pane), " - - - ");
}

TEST_F(ShellTest, SubsystemsSettingShowsGenerateSubsystem)
{
    CZTFrameWnd* frame = Start();
    QMenu* system = frame->mGetPopup(ZtMenuPopup::System);
    Q_EMIT system->aboutToShow();
    EXPECT_FALSE(Action(ztcmd::GenerateSubsystem)->isVisible());
    zt::profile::App().WriteProfileString("Settings", "Subsystems", "1");
    Q_EMIT system->aboutToShow();
    EXPECT_TRUE(Action(ztcmd::GenerateSubsystem)->isVisible());
}

TEST_F(ShellTest, GenerateSubsystemNeedsAnOpenSystem)
{
    zt::profile::App().WriteProfileString("Settings", "Subsystems", "1");
    CZTFrameWnd* frame = Start();
    Trigger(Close);
    ASSERT_EQ(frame->mGetToolMode(), 0);
    // Reached even without its menu item (a command sent by other code): no folder is asked for and
    // nothing is written.
    const std::string out = tmp + "/Modules";
    std::filesystem::create_directories(out);
    dialogs.folders.push_back(out);
    frame->OnCommand(ztcmd::GenerateSubsystem);
    EXPECT_EQ(dialogs.folders.size(), 1u) << "no folder was asked for";
    EXPECT_TRUE(std::filesystem::is_empty(out));

    // With a system open it runs.
    Trigger(New);
    ASSERT_EQ(frame->mGetToolMode(), 1);
    frame->OnCommand(ztcmd::GenerateSubsystem);
    EXPECT_TRUE(dialogs.folders.empty()) << "the folder was asked for";
}

TEST_F(ShellTest, RecentMenuLeavesOutMissingFilesAndOpeningOneReportsAndRemovesIt)
{
    CZTFrameWnd* frame = Start();
    const std::string kept = tmp + "/Kept/Kept.zts", gone = tmp + "/Gone/Gone.zts";
    std::filesystem::create_directories(tmp + "/Kept");
    std::ofstream(kept) << "x";
    app->mAddRecentFile(kept);
    app->mAddRecentFile(gone);   // most recent, but not on disk

    Q_EMIT frame->mGetRecentMenu()->aboutToShow();
    const auto items = frame->mGetRecentMenu()->actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0]->text().toStdString(), ZtRecentFileText(kept, QDir::homePath().toStdString()));
    EXPECT_EQ(items[0]->data().toInt(), RecentFirst + 1);
    EXPECT_EQ(items[1]->text(), "No Recent File");
    EXPECT_FALSE(items[1]->isEnabled());

    // Opening the missing entry says so and drops it; nothing is opened.
    const std::string before = System()->mGetSystemName();
    EXPECT_FALSE(app->mOpenRecentFile(0));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_NE(boxes.shown[0].text.find(gone), std::string::npos);
    EXPECT_EQ(app->m_recentFiles, std::vector<std::string>{kept});
    EXPECT_EQ(System()->mGetSystemName(), before);

    // Greyed while tuning.
    frame->mSetToolMode(3);
    Q_EMIT frame->mGetRecentMenu()->aboutToShow();
    EXPECT_FALSE(frame->mGetRecentMenu()->actions()[0]->isEnabled());
}

// An open that fails leaves no system: the palette is emptied, and the file that failed is no recent
// system, whether it was chosen with Open or handed over by a second start.
TEST_F(ShellTest, AFailedOpenEmptiesThePaletteAndIsNoRecentSystem)
{
    const std::string sample = SampleSystem();
    const std::string garbage = tmp + "/garbage.zts";
    std::ofstream(garbage) << "not a system";
    CZTFrameWnd* frame = Start({"/nosp", sample});
    ASSERT_TRUE(PumpUntil([&] { return System()->mGetSystemName() == "SampleSystem"; }));
    QTreeWidget* tree = frame->mGetModulePalette()->mGetStandardTree();
    const std::function<void()> roads[] = {
        [&] {
            dialogs.openFiles.push_back(garbage);
            Trigger(Open);
        },
        [&] { frame->mOpenHandedFile(garbage); },
    };
    for (const auto& open : roads) {
        ASSERT_EQ(frame->mOpenSystem(sample), S_OK);
        ASSERT_GT(tree->topLevelItemCount(), 0);
        boxes.shown.clear();
        open();
        ASSERT_TRUE(PumpUntil([&] { return !boxes.shown.empty(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(frame->mGetToolMode(), 0);
        EXPECT_EQ(tree->topLevelItemCount(), 0);
        EXPECT_EQ(std::count(app->m_recentFiles.begin(), app->m_recentFiles.end(), garbage), 0);
        EXPECT_EQ(app->m_recentFiles.front(), sample) << "the system that was closed";
    }
}

namespace {

// Scripted boxes during which something else happens, as it can while a real box runs its own loop.
class BoxesWithEvents : public ScriptedMessageBoxUi {
public:
    std::function<void()> whileUp;   // run once, by the next box
    int Show(const std::string& text, const std::string& caption, unsigned type) override
    {
        if (auto f = std::exchange(whileUp, nullptr))
            f();
        return ScriptedMessageBoxUi::Show(text, caption, type);
    }
};

}  // namespace

// Only files that opened go into Recent: not a file a Save As could not write, not a damaged file handed
// over by a second start while the box of another failed open is up. The hand-over waits for the box.
TEST_F(ShellTest, OnlyFilesThatOpenedGoIntoRecent)
{
    const std::string sample = SampleSystem();
    CZTFrameWnd* frame = Start({"/nosp", sample});
    ASSERT_TRUE(PumpUntil([&] { return System()->mGetSystemName() == "SampleSystem"; }));
    auto inRecent = [&](const std::string& f) {
        return std::count(app->m_recentFiles.begin(), app->m_recentFiles.end(), f) != 0;
    };

    // A Save As into a folder that cannot be made (a file stands where it would go).
    std::ofstream(tmp + "/ro") << "a file";
    const std::string unwritable = tmp + "/ro/RO.zts";
    dialogs.saveAs.push_back(unwritable);
    Trigger(SaveAs);
    ASSERT_FALSE(boxes.shown.empty()) << "the failure is told";
    EXPECT_EQ(System()->mGetSystemName(), "SampleSystem");
    EXPECT_FALSE(inRecent(unwritable));
    app->mSaveRecentFiles();
    std::ifstream ini(tmp + "/Zenthra.ini");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(ini), {}).find("RO.zts"), std::string::npos);
    // One that works: the file it wrote is the most recent system.
    const std::string saved = tmp + "/Saved/Saved.zts";
    std::filesystem::create_directories(tmp + "/Saved");
    dialogs.saveAs.push_back(saved);
    Trigger(SaveAs);
    ASSERT_EQ(System()->mGetSystemName(), "Saved");
    EXPECT_EQ(app->m_recentFiles.front(), saved);

    // A damaged file handed over while the box of another damaged file is up.
    const std::string first = tmp + "/first.zts", second = tmp + "/second.zts";
    std::ofstream(first) << "not a system";
    std::ofstream(second) << "not a system either";
    BoxesWithEvents up;
    g_pMessageBoxUi = &up;
    up.whileUp = [&] {
        frame->mOpenHandedFile(second);
        QTest::qWait(300);
        EXPECT_TRUE(up.shown.empty()) << "nothing else was opened under the box";
    };
    dialogs.openFiles.push_back(first);
    Trigger(Open);
    ASSERT_TRUE(PumpUntil([&] { return up.shown.size() == 2; })) << "the handed file is opened after the box";
    EXPECT_NE(up.shown[0].text.find(first), std::string::npos) << up.shown[0].text;
    EXPECT_NE(up.shown[1].text.find(second), std::string::npos) << up.shown[1].text;
    QCoreApplication::processEvents();
    EXPECT_FALSE(inRecent(first));
    EXPECT_FALSE(inRecent(second));
    EXPECT_EQ(app->m_recentFiles.front(), saved) << "the system that was closed";
    g_pMessageBoxUi = &boxes;
}

// A second start hands over a file while the question about unsaved changes is up; the user cancels.
// The file is not opened, and the program says so.
TEST_F(ShellTest, AHandedFileThatWasNotOpenedIsSaidSo)
{
    const std::string sample = SampleSystem();
    CZTFrameWnd* frame = Start({"/nosp", sample});
    ASSERT_TRUE(PumpUntil([&] { return System()->mGetSystemName() == "SampleSystem"; }));
    const std::string other = tmp + "/Other/Other.zts";
    std::filesystem::create_directories(tmp + "/Other");
    std::filesystem::copy_file(sample, other);
    frame->OnTimer(kHoverTimer);   // no hold on the modified flag from the open
    Model()->SetModifiedFlag(true);
    ASSERT_TRUE(System()->mIsModified());
    BoxesWithEvents up;
    g_pMessageBoxUi = &up;
    up.whileUp = [&] {
        frame->mOpenHandedFile(other);
        QTest::qWait(300);
    };
    // Close asks and is cancelled; the handed file's open then asks too, and is cancelled.
    up.answers = {IDCANCEL, IDCANCEL};
    g_pOutputWnd->mClearMessages();
    Trigger(Close);
    ASSERT_TRUE(PumpUntil([&] { return up.shown.size() == 2; })) << up.shown.size();
    QCoreApplication::processEvents();
    EXPECT_EQ(System()->mGetSystemName(), "SampleSystem");
    EXPECT_TRUE(System()->mIsModified());
    const std::string said = other + " was not opened";
    EXPECT_NE(g_pOutputWnd->Text().find(said), std::string::npos) << g_pOutputWnd->Text();
    EXPECT_EQ(frame->GetPaneText(0).rfind(said, 0), 0u) << frame->GetPaneText(0);
    EXPECT_EQ(std::count(app->m_recentFiles.begin(), app->m_recentFiles.end(), other), 0);
    g_pMessageBoxUi = &boxes;
}

TEST_F(ShellTest, NewSaveAsCloseOpenRoundTripThroughTheCommands)
{
    zt::profile::App().WriteProfileString("ModulePaths", "Items", (tmp + "/Designer/Modules;").c_str());
    CZTFrameWnd* frame = Start();
    ASSERT_EQ(frame->mGetToolMode(), 1);   // StartupMode 0: a new system
    EXPECT_EQ(System()->mGetSystemName(), "NewSystem");
    Trigger(New);
    EXPECT_EQ(Model()->mGetInputPinCount(), 4);
    std::string name;
    int index = -1;
    ASSERT_EQ(frame->mAddModuleToLayout(0, "Gain", 300, 120, &name, &index), 0);
    ASSERT_EQ(frame->mAddModuleToLayout(0, "Mixer", 500, 120, &name, &index), 0);
    EXPECT_EQ(name, "Mixer1");
    EXPECT_EQ(index, 1);

    // Save on a system never saved asks for its file.
    const std::string path = tmp + "/Round/Trip.zts";
    std::filesystem::create_directories(tmp + "/Round");
    dialogs.saveAs.push_back(path);
    Trigger(Save);
    EXPECT_EQ(dialogs.log.back(), "save as NewSystem.zts");
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_TRUE(std::filesystem::exists(tmp + "/Round/Trip.ztl"));
    EXPECT_EQ(System()->mGetSystemName(), "Trip");
    EXPECT_NE(frame->windowTitle().toStdString().find("[System: Trip.zts]"), std::string::npos);

    Trigger(Close);
    EXPECT_EQ(frame->mGetToolMode(), 0);
    EXPECT_EQ(System()->mGetSystemName(), "");
    EXPECT_EQ(Model()->mGetModuleCount(), 0);
    EXPECT_TRUE(boxes.shown.empty());   // nothing was left unsaved
    EXPECT_EQ(app->m_recentFiles.front(), path);

    dialogs.openFiles.push_back(path);
    Trigger(Open);
    EXPECT_EQ(frame->mGetToolMode(), 1);
    EXPECT_EQ(System()->mGetSystemName(), "Trip");
    ASSERT_EQ(Model()->mGetModuleCount(), 2);
    EXPECT_EQ(Model()->mGetModule(0)->mGetInstanceName(), "Gain1");
    EXPECT_TRUE(Model()->mGetModule(1)->mIsEnabled());
    EXPECT_EQ(Model()->mGetInputPinCount(), 4);
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front().text;
}

TEST_F(ShellTest, SaveReportsAFailure)
{
    CZTFrameWnd* frame = Start();
    const std::string folder = tmp + "/ReadOnly";
    std::filesystem::create_directories(folder);
    dialogs.saveAs.push_back(folder + "/Sys.zts");
    Trigger(SaveAs);
    ASSERT_EQ(System()->mGetSystemName(), "Sys");

    // The layout file cannot be replaced: a directory stands where it must go.
    std::filesystem::remove(folder + "/Sys.ztl");
    std::filesystem::create_directory(folder + "/Sys.ztl");
    Trigger(Save);
    EXPECT_FALSE(boxes.shown.empty());
    EXPECT_EQ(frame->GetPaneText(0), "The system was not saved.");

}

TEST_F(ShellTest, TheStatusLineFollowsTheSystem)
{
    zt::profile::App().WriteProfileString("ModulePaths", "Items", (tmp + "/Designer/Modules;").c_str());
    CZTFrameWnd* frame = Start();
    const std::string path = tmp + "/Status/Sys.zts";
    std::filesystem::create_directories(tmp + "/Status");
    dialogs.saveAs.push_back(path);
    Trigger(Save);
    EXPECT_EQ(frame->GetPaneText(0), "System saved.");
    frame->OnTimer(kHoverTimer);   // the save's hold on the modified flag ends at the next tick
    std::string name;
    int index = -1;
    ASSERT_EQ(frame->mAddModuleToLayout(0, "Gain", 300, 120, &name, &index), 0);
    EXPECT_EQ(frame->GetPaneText(0), "") << "the system has changed since";
    Trigger(Save);
    EXPECT_EQ(frame->GetPaneText(0), "System saved.");
    frame->SetMessageText("Can't connect: no pin");
    dialogs.saveAs.push_back(tmp + "/Status/Other.zts");
    Trigger(SaveAs);
    EXPECT_EQ(frame->GetPaneText(0), "System saved.") << "Save As says so too";
    Trigger(Close);
    EXPECT_EQ(frame->GetPaneText(0), "") << "no system is open";
    frame->SetMessageText("Can't connect: no pin");
    dialogs.openFiles.push_back(path);
    Trigger(Open);
    EXPECT_EQ(frame->GetPaneText(0), "") << "another system is open";
}

// A status message as long as a path or two never widens the window: it is cut at the pane's width and
// whole in the pane's tip, and the window's place stored in the INI file is the one it had.
TEST_F(ShellTest, ALongStatusMessageIsCutAndNeverWidensTheWindow)
{
    CZTFrameWnd* frame = Start();
    ASSERT_TRUE(frame->isVisible());
    QCoreApplication::processEvents();
    const QRect before = frame->frameGeometry();
    const int minimumWidth = frame->minimumWidth(), minimumHint = frame->minimumSizeHint().width();
    QLabel* pane = frame->mGetStatusBar()->mGetPane(0);
    const int height = pane->height();

    const std::string path = tmp + "/" + std::string(1950, 'p') + "/Other.zts";
    const std::string message = "Opening " + path + ", handed over by another start of the program.";
    ASSERT_GE(message.size(), 2000u);
    frame->SetMessageText(message);
    QCoreApplication::processEvents();   // the layout requests the text made
    EXPECT_EQ(frame->frameGeometry(), before);
    EXPECT_EQ(frame->minimumWidth(), minimumWidth);
    EXPECT_EQ(frame->minimumSizeHint().width(), minimumHint);
    EXPECT_EQ(frame->GetPaneText(0), message) << "the pane holds it whole";
    EXPECT_EQ(pane->toolTip().toStdString(), message);
    EXPECT_TRUE(pane->text().endsWith(QChar(0x2026))) << pane->text().toStdString();
    EXPECT_LE(pane->fontMetrics().horizontalAdvance(pane->text()), pane->contentsRect().width());

    // Two lines keep the status bar one line high; a short message is shown whole, without a tip.
    frame->SetMessageText("one\ntwo");
    QCoreApplication::processEvents();
    EXPECT_EQ(pane->height(), height);
    EXPECT_EQ(pane->text().toStdString(), "one two");
    frame->SetMessageText("System saved.");
    QCoreApplication::processEvents();
    EXPECT_EQ(pane->text().toStdString(), "System saved.");
    EXPECT_TRUE(pane->toolTip().isEmpty());
    EXPECT_EQ(frame->frameGeometry(), before);

    // Closing writes the window's place, as it was.
    frame->move(frame->pos() + QPoint(1, 0));
    QCoreApplication::processEvents();
    frame->close();
    const ZtFramePos stored = ZtReadFramePos();
    EXPECT_EQ(stored.right - stored.left, before.width());
    EXPECT_EQ(stored.bottom - stored.top, before.height());
}

TEST_F(ShellTest, ACancelledSaveAsKeepsAModifiedSystemOpen)
{
    CZTFrameWnd* frame = Start();
    frame->OnTimer(kHoverTimer);   // New's hold on the modified flag ends at the next tick
    Model()->SetModifiedFlag(true);
    // "Save changes?" Yes, then the Save As dialog is cancelled: the system stays, unsaved.
    boxes.answers = {IDYES};
    dialogs.saveAs.push_back("");
    Trigger(Close);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(frame->mGetToolMode(), 1);
    EXPECT_EQ(System()->mGetSystemName(), "NewSystem");
    EXPECT_TRUE(Model()->mIsModified());
}

// Every road that saves, with a save that fails: the inspector preset file beside the system is a
// link out of its folder or read-only. Nothing is written, the system stays open with its changes,
// the output window says why, and the next Close asks again.
TEST_F(ShellTest, ASaveThatFailsOnAnyRoadLeavesTheSystemOpenAndChangedAndTheNextCloseAsks)
{
    namespace fs = std::filesystem;
    zt::profile::App().WriteProfileString("ModulePaths", "Items", (tmp + "/Designer/Modules;").c_str());
    CZTFrameWnd* frame = Start();
    const std::string a = tmp + "/A/A.zts", b = tmp + "/B/B.zts", notes = tmp + "/notes.txt";
    fs::create_directories(tmp + "/A");
    fs::create_directories(tmp + "/B");
    std::ofstream(notes) << "the user's notes";
    dialogs.saveAs.push_back(a);
    Trigger(SaveAs);
    ASSERT_EQ(System()->mGetSystemName(), "A");
    ASSERT_TRUE(fs::exists(tmp + "/A/A.ips"));
    const std::string other = SampleSystem();
    // Every file of the two folders (a link as the link) and the file outside, with their bytes.
    auto disk = [&] {
        std::string all;
        for (const char* folder : {"/A", "/B"})
            for (const auto& f : fs::recursive_directory_iterator(tmp + folder)) {
                if (f.is_directory() && !f.is_symlink())
                    continue;
                std::ifstream in(f.path(), std::ios::binary);
                all += f.path().string() + (f.is_symlink() ? " -> " + fs::read_symlink(f.path()).string() : "") +
                       "\n" + std::string(std::istreambuf_iterator<char>(in), {}) + "\n";
            }
        std::ifstream in(notes, std::ios::binary);
        return all + std::string(std::istreambuf_iterator<char>(in), {});
    };
    auto fail = [&](const std::string& ips, bool link) {
        if (link) {
            fs::remove(ips);
            fs::create_symlink(notes, ips);
        } else {
            std::ofstream(ips) << "";
            fs::permissions(ips, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        }
    };
    auto script = [](auto road) {
        g_bAutomationCall = true;
        g_bSaveOnAutomationClose = true;
        const HRESULT hr = road();
        g_bAutomationCall = false;
        return hr;
    };
    const struct {
        const char* road;
        std::string ips;   // the file that fails
        std::function<void()> run;
    } roads[] = {
        {"Save", tmp + "/A/A.ips", [&] { Trigger(Save); }},
        {"Save As", tmp + "/B/B.ips", [&] { dialogs.saveAs.push_back(b); Trigger(SaveAs); }},
        {"Close, Yes", tmp + "/A/A.ips", [&] { boxes.answers = {IDYES}; Trigger(Close); }},
        {"Open, Yes", tmp + "/A/A.ips", [&] { boxes.answers = {IDYES}; EXPECT_EQ(frame->mOpenSystem(other), E_ABORT); }},
        {"New, Yes", tmp + "/A/A.ips", [&] { boxes.answers = {IDYES}; Trigger(New); }},
        {"a script's open", tmp + "/A/A.ips", [&] { EXPECT_EQ(script([&] { return frame->mOpenSystem(other); }), E_ABORT); }},
        {"a script's new", tmp + "/A/A.ips", [&] { EXPECT_NE(script([&] { return frame->mNewSystem(); }), S_OK); }},
        {"closing the main window, Yes", tmp + "/A/A.ips", [&] { boxes.answers = {IDYES}; EXPECT_FALSE(frame->close()); }},
    };
    for (bool link : {true, false})
        for (const auto& r : roads) {
            SCOPED_TRACE(std::string(r.road) + (link ? ", a link out of the folder" : ", read-only"));
            fail(r.ips, link);
            frame->OnTimer(kHoverTimer);   // no hold on the modified flag from the last command
            std::string name;
            int index = -1;
            ASSERT_EQ(frame->mAddModuleToLayout(0, "Gain", 300, 120 + 20 * Model()->mGetModuleCount(), &name, &index), 0);
            const int modules = Model()->mGetModuleCount();
            const std::string before = disk();
            g_pOutputWnd->mClearMessages();
            boxes.shown.clear();
            r.run();
            ASSERT_EQ(System()->mGetSystemName(), "A") << "the road went on";
            EXPECT_EQ(System()->mGetSystemFolder(), tmp + "/A");
            EXPECT_EQ(Model()->mGetModuleCount(), modules);
            EXPECT_TRUE(System()->mIsModified());
            EXPECT_TRUE(Model()->mIsModified());
            EXPECT_EQ(disk(), before);
            EXPECT_NE(g_pOutputWnd->Text().find("the system was not saved"), std::string::npos) << g_pOutputWnd->Text();
            EXPECT_EQ(std::count(app->m_recentFiles.begin(), app->m_recentFiles.end(), b), 0) << "B is no recent system";
            dialogs.openFiles.clear();

            boxes.shown.clear();
            boxes.answers = {IDCANCEL};
            Trigger(Close);
            ASSERT_EQ(boxes.shown.size(), 1u) << "the next Close asks";
            EXPECT_EQ(System()->mGetSystemName(), "A");
            fs::remove(r.ips);
        }
}

namespace {

// Fails with err every step of a kind at paths that begin with prefix, where the commit stands at
// phase: -1 anywhere, 0 before its record is renamed into place, 1 after that, 2 after the first file
// was renamed.
struct FailingStep {
    static inline zt::SaveStep step{};
    static inline std::string prefix;
    static inline int phase = -1, stands = 0, err = 0, fired = 0;
    static int Hook(zt::SaveStep s, const std::string& path)
    {
        if (s == zt::SaveStep::rename)
            stands = path.find(".zt-save-record.saving-") != std::string::npos ? 1 : stands == 1 ? 2 : stands;
        if (s != step || path.rfind(prefix, 0) != 0 || (phase >= 0 && (stands != phase || fired)))
            return 0;
        ++fired;
        return err;
    }
};

}  // namespace

// A step of the user's Save that fails where no check came before: the inspector presets' temporary
// file cannot be written (a full disk, a disk error), the preset folder cannot be opened to drop a
// preset, a folder cannot be synced before the record, after it or after the renames. The save
// answers failure, every file stays as it was, and the system stays changed.
TEST_F(ShellTest, EveryStepOfASaveThatFailsLeavesEveryFileAsItWasAndTheSystemChanged)
{
    namespace fs = std::filesystem;
    zt::profile::App().WriteProfileString("ModulePaths", "Items", (tmp + "/Designer/Modules;").c_str());
    CZTFrameWnd* frame = Start();
    const std::string a = tmp + "/A";
    fs::create_directories(a);
    dialogs.saveAs.push_back(a + "/A.zts");
    Trigger(SaveAs);
    ASSERT_EQ(System()->mGetSystemName(), "A");
    ASSERT_TRUE(fs::exists(a + "/A.ips"));
    // A preset file the system does not have: every save drops it.
    fs::create_directories(a + "/A.presets");
    std::ofstream(a + "/A.presets/Old.txt") << "COMPILE = 0;\r\n";
    auto disk = [&] {
        std::string all;
        for (const auto& f : fs::recursive_directory_iterator(a)) {
            all += f.path().string() + "\n";
            if (f.is_regular_file()) {
                std::ifstream in(f.path(), std::ios::binary);
                all += std::string(std::istreambuf_iterator<char>(in), {}) + "\n";
            }
        }
        return all;
    };
    const struct {
        const char* what;
        zt::SaveStep step;
        std::string prefix;
        int phase, err;
    } cases[] = {
        {"the inspector presets cannot be written: a full disk", zt::SaveStep::write, a + "/.A.ips.saving-", -1, ENOSPC},
        {"the inspector presets cannot be written: a disk error", zt::SaveStep::write, a + "/.A.ips.saving-", -1, EIO},
        {"the preset folder cannot be opened to drop a preset", zt::SaveStep::openFolder, a + "/A.presets", -1, EIO},
        {"a folder sync before the record", zt::SaveStep::syncFolder, a, 0, EIO},
        {"the sync of the record's folder", zt::SaveStep::syncFolder, a, 1, EIO},
        {"a folder sync after the renames", zt::SaveStep::syncFolder, a, 2, EIO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        frame->OnTimer(kHoverTimer);   // no hold on the modified flag from the last command
        std::string name;
        int index = -1;
        ASSERT_EQ(frame->mAddModuleToLayout(0, "Gain", 300, 120 + 20 * Model()->mGetModuleCount(), &name, &index), 0);
        const std::string before = disk();
        g_pOutputWnd->mClearMessages();
        FailingStep::step = c.step;
        FailingStep::prefix = c.prefix;
        FailingStep::phase = c.phase;
        FailingStep::err = c.err;
        FailingStep::stands = FailingStep::fired = 0;
        zt::SetSaveStepHook(&FailingStep::Hook);
        Trigger(Save);
        zt::SetSaveStepHook(nullptr);
        EXPECT_GT(FailingStep::fired, 0);
        EXPECT_EQ(disk(), before);
        EXPECT_TRUE(System()->mIsModified());
        EXPECT_TRUE(Model()->mIsModified());
        EXPECT_NE(g_pOutputWnd->Text().find("the system was not saved"), std::string::npos) << g_pOutputWnd->Text();
        EXPECT_NE(g_pOutputWnd->Text().find(std::strerror(c.err)), std::string::npos) << g_pOutputWnd->Text();
    }
    Trigger(Save);
    EXPECT_FALSE(System()->mIsModified());
    EXPECT_FALSE(fs::exists(a + "/A.presets/Old.txt"));
}

TEST_F(ShellTest, ANewerLayoutVersionIsRefused)
{
    CZTFrameWnd* frame = Start();
    const std::string path = tmp + "/Newer.zts";
    dialogs.saveAs.push_back(path);
    Trigger(SaveAs);
    Trigger(Close);
    // Version word 2505 where the program writes 2504 (C8 09 00 00).
    std::fstream f(tmp + "/Newer.ztl", std::ios::in | std::ios::out | std::ios::binary);
    char head[4];
    f.read(head, 4);
    EXPECT_EQ(std::string(head, 4), std::string("\xC8\x09\x00\x00", 4));
    f.seekp(0);
    f.write("\xC9\x09\x00\x00", 4);
    f.close();

    EXPECT_EQ(frame->mOpenSystem(path), E_FAIL);
    EXPECT_EQ(frame->mGetToolMode(), 0);
    EXPECT_EQ(System()->mGetSystemName(), "");
    EXPECT_NE(g_pOutputWnd->Text().find("newer version"), std::string::npos) << g_pOutputWnd->Text();
}

// Opening a system renews nothing that a save writes: saved again unchanged, every file is the same,
// however often it is opened and saved.
TEST_F(ShellTest, AnUnchangedSystemSavedAgainIsByteIdentical)
{
    const std::string sample = SampleSystem();
    CZTFrameWnd* frame = Start({"/nosp", sample});
    ASSERT_TRUE(PumpUntil([&] { return System()->mGetSystemName() == "SampleSystem"; }));
    const std::string folder = tmp + "/Again";
    std::filesystem::create_directories(folder);
    dialogs.saveAs.push_back(folder + "/Again.zts");
    Trigger(SaveAs);
    ASSERT_EQ(System()->mGetSystemName(), "Again");
    auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string files[] = {folder + "/Again.zts", folder + "/Again.ztl"};
    std::vector<std::string> first;
    for (const std::string& f : files)
        first.push_back(bytes(f));
    ASSERT_FALSE(first[1].empty());

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(frame->mOpenSystem(files[0]), S_OK);
        struct stat was {};
        ASSERT_EQ(::stat(files[1].c_str(), &was), 0);
        Trigger(Save);
        struct stat now {};
        ASSERT_EQ(::stat(files[1].c_str(), &now), 0);
        ASSERT_NE(now.st_ino, was.st_ino) << "the layout was written again";
        for (std::size_t i = 0; i < first.size(); ++i) {
            const std::string again = bytes(files[i]);
            ASSERT_EQ(again.size(), first[i].size()) << files[i];
            for (std::size_t k = 0; k < again.size(); ++k)
                ASSERT_EQ(again[k], first[i][k]) << files[i] << " differs first at offset " << k;
        }
    }
}

TEST_F(ShellTest, APlatformThatFailsToParseLeavesTheOldOneBound)
{
    CZTFrameWnd* frame = Start();
    const std::string bad = tmp + "/Broken.xml";
    std::ofstream(bad) << "<platform><ztPlatformName>Broken";
    EXPECT_EQ(frame->mChangePlatform(bad), ZT_E_PLATFORM_PARSE);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Error: Could not parse the platform file " + bad + ".");
    EXPECT_EQ(System()->mGetPlatformName(), "Koral Evaluation Board");
    EXPECT_EQ(System()->mGetPlatformFile(), platform);
    // The platform being left is remembered by Change Platform.
    EXPECT_EQ(app->m_recentSessionNames.front(), "Koral Evaluation Board");
}

TEST_F(ShellTest, TitleShowsOneStarWhileModifiedAndTheForcedFlagLastsOneTick)
{
    CZTFrameWnd* frame = Start();
    frame->OnTimer(kHoverTimer);
    const QString clean = frame->windowTitle();
    Model()->SetModifiedFlag(true);
    Model()->SetModifiedFlag(true);
    EXPECT_EQ(frame->windowTitle(), clean + "*");
    Model()->SetModifiedFlag(false);
    EXPECT_EQ(frame->windowTitle(), clean);

    app->mForceModifiedFlag(false);
    Model()->SetModifiedFlag(true);
    EXPECT_EQ(frame->windowTitle(), clean);
    frame->OnTimer(kHoverTimer);
    Model()->SetModifiedFlag(true);
    EXPECT_EQ(frame->windowTitle(), clean + "*");
}

// System Properties marks the system modified when it changed what the system file holds, whichever
// button ended it; opened and closed with nothing changed, it marks nothing.
TEST_F(ShellTest, PropertySheetsOpenInTheirModesAndWhatTheyChangeMarksTheSystemModified)
{
    CZTFrameWnd* frame = Start();
    struct Case {
        int command;
        int answer;
        bool edits;   // the user changes Ticks per Hop in the sheet
        const char* opened;
        bool modifiedAfter;
    };
    for (Case c : {Case{SystemProperties, IDCANCEL, false, "System Properties 2", false},
                   Case{SystemProperties, IDOK, false, "System Properties 2", false},
                   Case{SystemProperties, IDOK, true, "System Properties 2", true},
                   Case{SystemProperties, kSheetFinish, true, "System Properties 2", true},
                   Case{Preferences, IDOK, false, "Global Properties 7", false},
                   Case{GlobalModulePaths, IDOK, false, "Global Module Paths 6", false}}) {
        System()->mSetModified(false);
        dialogs.sheets.push_back(c.answer);
        dialogs.sheetEdits.push_back(c.edits ? std::function<void()>([this] {
            System()->mSetTicksPerHop(System()->mGetTicksPerHop() + 1);
        })
                                             : nullptr);
        Trigger(c.command);
        EXPECT_EQ(dialogs.log.back(), c.opened);
        EXPECT_EQ(System()->mIsModifiedFlag(), c.modifiedAfter) << c.opened << " " << c.answer << " " << c.edits;
    }
    // Show/Hide Inspectors names what it will do.
    EXPECT_EQ(Action(ShowInspectors)->text(), "Show &Inspectors");
    Trigger(ShowInspectors);
    frame->mUpdateCommandUi();
    EXPECT_EQ(Action(ShowInspectors)->text(), "Hide &Inspectors");
}

// The system counts as modified exactly when a command changed what its next save writes: opened and
// closed at once it asks nothing; each command that changes the system file, the layout, its presets or
// its inspector presets marks it, and the others leave it as it was.
TEST_F(ShellTest, EveryCommandThatChangesWhatASaveWritesMarksTheSystemModifiedAndNoOtherDoes)
{
    CZTFrameWnd* frame = Start({"/nosp", SampleSystem()});
    ASSERT_EQ(System()->mGetSystemName(), "SampleSystem");
    frame->OnTimer(kHoverTimer);   // the open's hold on the flag ends at the next tick
    EXPECT_FALSE(System()->mIsModified()) << "nothing was changed yet";

    const std::string other = tmp + "/Designer/Platforms/KoralEval/KoralEvalCopy.xml";
    std::filesystem::copy_file(platform, other);
    CapturePresetAnswer capture;
    capture.ok = true;
    capture.name = "Warm";
    capture.moduleIds = {Model()->mGetModule(0)->GetId()};
    // Layout Size answered with a number of pages across, or cancelled (nullptr).
    auto layoutSize = [&](const char* across) {
        QTimer::singleShot(0, [across] {
            auto* d = qobject_cast<CDlgLayoutSize*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            if (!across) {
                d->reject();
                return;
            }
            qobject_cast<QLineEdit*>(ZtGetDlgItem(d, CDlgLayoutSize::IDC_ACROSS))->setText(across);
            d->accept();
        });
        Trigger(LayoutSize);
    };
    const struct {
        const char* what;
        std::function<void()> run;
        bool modified;
    } commands[] = {
        {"Layout Size to another size", [&] { layoutSize("3"); }, true},
        {"Layout Size to the same size", [&] { layoutSize("3"); }, false},
        {"Layout Size cancelled", [&] { layoutSize(nullptr); }, false},
        {"Zoom In", [&] { Trigger(ZoomIn); }, false},
        {"Grid", [&] { Trigger(Grid); }, false},
        {"Capture Preset", [&] { dialogs.captures.push_back(capture); Trigger(CapturePreset); }, true},
        {"Capture Preset cancelled", [&] { Trigger(CapturePreset); }, false},
        {"Apply Preset", [&] { frame->OnCommand(PresetFirst); }, true},
        {"Edit Presets OK", [&] { dialogs.editPresets.push_back(true); Trigger(EditPresets); }, true},
        {"Edit Presets cancelled", [&] { dialogs.editPresets.push_back(false); Trigger(EditPresets); }, false},
        {"System Properties OK with a change",
         [&] {
             dialogs.sheets.push_back(IDOK);
             dialogs.sheetEdits.push_back([&] { System()->mSetFFTSize(System()->mGetFFTSize() * 2); });
             Trigger(SystemProperties);
         },
         true},
        {"System Properties OK with nothing changed",
         [&] {
             dialogs.sheets.push_back(IDOK);
             Trigger(SystemProperties);
         },
         false},
        {"System Properties cancelled", [&] { dialogs.sheets.push_back(IDCANCEL); Trigger(SystemProperties); }, false},
        {"Change Platform to another file", [&] { dialogs.openFiles.push_back(other); Trigger(ChangePlatform); }, true},
        {"Change Platform to the same file", [&] { dialogs.openFiles.push_back(other); Trigger(ChangePlatform); }, false},
        {"Preferences", [&] { dialogs.sheets.push_back(IDOK); Trigger(Preferences); }, false},
        {"Global Module Paths", [&] { dialogs.sheets.push_back(IDOK); Trigger(GlobalModulePaths); }, false},
        {"View Module Palette", [&] { Trigger(ViewModulePalette); }, false},
        {"View Output Window", [&] { Trigger(ViewOutputWindow); }, false},
    };
    for (const auto& c : commands) {
        System()->mSetModified(false);
        Model()->SetModifiedFlag(false);
        c.run();
        EXPECT_EQ(System()->mIsModified(), c.modified) << c.what;
    }

    // A captured preset is written when Close asks and is answered Yes.
    System()->mSetModified(false);
    Model()->SetModifiedFlag(false);
    capture.name = "Cold";
    dialogs.captures.push_back(capture);
    Trigger(CapturePreset);
    boxes.shown.clear();
    boxes.answers = {IDYES};
    Trigger(Close);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Do you want to save the changes you made to \"SampleSystem\"?");
    bool written = false;
    for (const auto& f : std::filesystem::recursive_directory_iterator(tmp + "/Designer/Systems"))
        written = written || f.path().filename() == "Cold.txt";
    EXPECT_TRUE(written);
}

// The Decoders menu lists the decoders of the current layout configuration; choosing one shows its
// panel. It is greyed in monitor mode and when there is no decoder.
TEST_F(ShellTest, DecodersMenuListsTheConfigurationsDecodersAndShowsTheirPanels)
{
    CZTFrameWnd* frame = Start({"/nosp", SampleSystem()});
    ASSERT_TRUE(PumpUntil([&] { return System()->mGetSystemName() == "SampleSystem"; }));
    QMenu* menu = frame->mGetDecoderMenu();
    ASSERT_NE(menu, nullptr);
    Q_EMIT menu->aboutToShow();
    EXPECT_TRUE(menu->isEmpty());
    EXPECT_FALSE(menu->menuAction()->isEnabled());

    // A configuration with two decoders, as an older system file brings them.
    auto* config = new CLayoutConfigData;   // the system owns it
    System()->mGetLayoutConfigs().push_back(config);
    System()->mSetCurrentLayoutConfig(config);
    std::vector<CZtDecoderData*> decoders;
    for (const char* name : {"Surround", "Stereo"}) {
        decoders.push_back(new CZtDecoderData);   // the configuration owns it
        decoders.back()->m_name = name;
        config->mGetDecoders().push_back(decoders.back());
    }
    Q_EMIT menu->aboutToShow();
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "Surround");
    EXPECT_EQ(menu->actions()[1]->data().toInt(), DecoderFirst + 1);
    EXPECT_TRUE(menu->menuAction()->isEnabled());
    menu->actions()[1]->trigger();
    QCoreApplication::processEvents();
    CDlgDecoder* panel = frame->mGetInspectorPanels()->mGetDecoderPanel(decoders[1]);
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(frame->mGetInspectorPanels()->mGetDecoderPanel(decoders[0]), nullptr);

    frame->mSetToolMode(2);   // monitor mode
    Q_EMIT menu->aboutToShow();
    EXPECT_FALSE(menu->menuAction()->isEnabled());
}

namespace {

// Every instance of the open layout found in the module folders.
void ExpectEveryModuleFound(CZtModel* model, const std::string& where)
{
    ASSERT_GT(model->mGetModuleCount(), 0) << where;
    for (int i = 0; i < model->mGetModuleCount(); ++i)
        EXPECT_TRUE(model->mGetModule(i)->mIsEnabled()) << where << ": " << model->mGetModule(i)->mGetInstanceName();
}

}  // namespace

TEST_F(ShellTest, ASystemSavedAsElsewhereFindsItsModulesWhenTheProgramOpensItAgain)
{
    // The sample system names its module library relative to itself: "../../Modules".
    const std::string sample = SampleSystem();
    const std::string modules = tmp + "/Designer/Modules";
    char unrelated[] = "/var/tmp/zt-elsewhere-XXXXXX";
    ASSERT_NE(::mkdtemp(unrelated), nullptr);
    const struct {
        const char* what;
        std::string path;
    } targets[] = {
        {"sibling", tmp + "/Designer/Systems/Sibling/S.zts"},
        {"deeper", tmp + "/Designer/Systems/SampleSystem/a/b/S.zts"},
        {"unrelated", std::string(unrelated) + "/S.zts"},
    };
    for (const auto& t : targets) {
        SCOPED_TRACE(t.what);
        std::filesystem::create_directories(std::filesystem::path(t.path).parent_path());
        CZTFrameWnd* frame = Start();
        ASSERT_EQ(frame->mOpenSystem(sample), S_OK);
        ExpectEveryModuleFound(Model(), "the sample");
        ASSERT_EQ(frame->mSaveSystemAs(t.path), S_OK);
        EXPECT_EQ(System()->mGetResolvedModulePaths(), std::vector<std::string>{modules});
        frame->hide();
        app.reset();

        // A program started afresh.
        frame = Start();
        ASSERT_EQ(frame->mOpenSystem(t.path), S_OK);
        ExpectEveryModuleFound(Model(), t.path);
        EXPECT_EQ(System()->mGetResolvedModulePaths(), std::vector<std::string>{modules});
        EXPECT_EQ(g_pOutputWnd->Text().find("could not be found"), std::string::npos) << g_pOutputWnd->Text();
        frame->hide();
        app.reset();
    }
    std::filesystem::remove_all(unrelated);
}

TEST_F(ShellTest, TheSameRelativeModuleFolderOfAnotherSystemIsAnotherLibrary)
{
    // A second system whose folder text is also "../../Modules", beside a library of two modules.
    const std::string sample = SampleSystem();
    const std::string other = tmp + "/Other/Systems/Sample/Sample.zts";
    std::filesystem::create_directories(tmp + "/Other/Systems/Sample");
    std::filesystem::create_directories(tmp + "/Other/Modules/XML");
    for (const char* f : {"SampleSystem.zts", "SampleSystem.ztl"})
        std::filesystem::copy_file(tmp + "/Designer/Systems/SampleSystem/" + f,
                                   tmp + "/Other/Systems/Sample/" + std::string(f).replace(0, 12, "Sample"));
    for (const char* m : {"Gain", "Mixer"})
        std::filesystem::copy_file(bin + "/Designer/Modules/XML/QMX_" + std::string(m) + ".xml",
                                   tmp + "/Other/Modules/XML/QMX_" + std::string(m) + ".xml");

    CZTFrameWnd* frame = Start();
    ASSERT_EQ(frame->mOpenSystem(sample), S_OK);
    EXPECT_NE(frame->mFindModuleFile("MeterSource"), "");
    System()->mSetModified(false);   // nothing to save on the way
    Model()->SetModifiedFlag(false);
    ASSERT_EQ(frame->mOpenSystem(other), S_OK);
    EXPECT_EQ(System()->mGetModulePaths(), std::vector<std::string>{"../../Modules"});
    EXPECT_EQ(frame->mFindModuleFile("MeterSource"), "") << "the palette of the first library was kept";
    EXPECT_EQ(frame->mFindModuleFile("Gain").rfind(tmp + "/Other/Modules/", 0), 0u) << frame->mFindModuleFile("Gain");
}
