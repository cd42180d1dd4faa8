// The property sheet run in each mode on real widgets: values changed with real keys and clicks,
// checked, and written back into the system manager and through the profile engine into the test's own
// INI file.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <fstream>

#include "platform/profile/tests/profiletestutil.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/shell/dialogs/direditor.h"
#include "ztapp/shell/dialogs/globalpages.h"
#include "ztapp/shell/dialogs/propsheet.h"
#include "ztapp/shell/dialogs/syspages.h"
#include "ztapp/shell/dialogs/tests/dialogtestutil.h"

namespace {

// Runs the sheet against the system manager, a temporary INI file and a host whose callbacks and
// values live in the fixture, so a test can see what a page wrote and where.
class SheetTest : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        modsA = Folder("modsA");
        // These values are set before a sheet is opened, so the pages start from them and a test
        // can tell a written value from one left alone.
        sys.mGetModulePaths() = {modsA};
        sys.mSetFFTSize(256);
        sys.mSetTicksPerHop(2);
        sys.mSetTuningBufferSize(64);
        // The host holds the addresses of the fixture's two ints; the general preferences page
        // writes through them at Finish.
        host.startupMode = &startupMode;
        host.validateOnParse = &validate;
        // Records the processor model of each rebuild and answers with paletteExists, so a test
        // can count rebuilds and also play the case of no palette.
        host.rebuildPalette = [this](const std::string& model) {
            rebuilds.push_back(model);
            return paletteExists;
        };
    }
    // Mode and host are set before mBuild(). A test that changes the host must do so before
    // calling this. The sheet belongs to the caller and is destroyed at the end of the caller's
    // scope.
    std::unique_ptr<CPropSheetWizard> Open(const char* caption, int mode)
    {
        auto sheet = std::make_unique<CPropSheetWizard>(QString::fromUtf8(caption));
        EXPECT_EQ(sheet->mSetMode(mode), 0);
        sheet->mSetHost(host);
        sheet->mBuild();
        sheet->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        return sheet;
    }
    // Clicks the real tab, so the check for leaving the current page runs. A refused check leaves
    // the old page active, and callers must not take the change for granted.
    static void Tab(CPropSheetWizard& sheet, int index)
    {
        QTabBar* bar = sheet.findChild<QTabWidget*>()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    }
    // Clears the old text first and then types key by key, so the field's own input handling sees
    // the same events as from a user.
    static void Type(QLineEdit* e, const QString& text)
    {
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Backspace);
        QTest::keyClicks(e, text);
    }
    // A new line typed on the folder editor's entry line.
    static void AddFolder(CListBoxDirEditor* editor, const std::string& folder)
    {
        // Button 0 opens an edit line in the list and Return commits it. The ASSERT below ends
        // this helper, not the calling test.
        Click(editor->mGetButton(0));
        ASSERT_NE(editor->mGetEdit(), nullptr);
        QTest::keyClicks(editor->mGetEdit(), ZtQ(folder));
        QTest::keyClick(editor->mGetEdit(), Qt::Key_Return);
    }
    // Texts of the message boxes shown since the list was last cleared, oldest first. Tests that
    // loop clear svc.boxes.shown in each round.
    std::vector<std::string> Messages()
    {
        std::vector<std::string> out;
        for (const auto& s : svc.boxes.shown) out.push_back(s.text);
        return out;
    }

    std::string modsA;
    // Targets of the host's pointers. Both start at 0, so one click on the validate box followed
    // by OK gives 1.
    int startupMode = 0, validate = 0;
    bool paletteExists = true;
    // One entry for each palette rebuild, holding the processor model passed to it.
    std::vector<std::string> rebuilds;
    ZtSheetHost host;
};

}  // namespace

TEST_F(SheetTest, SystemPropertiesWritesBothPages)
{
    auto sheet = Open("System Properties", 2);
    EXPECT_FALSE(sheet->mIsWizard());
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("System Properties"));
    QTabWidget* tabs = sheet->findChild<QTabWidget*>();
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Paths"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Tuning"));
    ASSERT_NE(sheet->mGetButton(9), nullptr) << "Help button";
    const std::string modsB = Folder("modsB");
    // The folder is typed with two trailing separators; the stored path is expected without them.
    AddFolder(sheet->m_pGeneral->mGetDirList(), modsB + "//");
    Type(sheet->m_pGeneral->mGetOptions(), QStringLiteral("-O3"));
    sheet->m_pGeneral->mGetFftSize()->setCurrentIndex(5);   // 1024
    Type(sheet->m_pGeneral->mGetTicksPerHop(), QStringLiteral("4"));
    // The Tuning page has to be opened for its values to be written. The next test shows that OK
    // leaves them alone when the tab was not visited.
    Tab(*sheet, 1);
    EXPECT_EQ(sheet->m_pComm->mGetBufferSize()->text(), QStringLiteral("64"));
    Type(sheet->m_pComm->mGetBufferSize(), QStringLiteral("100"));
    Type(sheet->m_pComm->mGetInitString(), QStringLiteral("port=2"));
    Click(sheet->mGetButton(IDOK));

    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), IDOK);
    // front() is evaluated just when the check fails, that is when there is a message, so it is
    // not called on an empty list.
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    EXPECT_EQ(sys.mGetModulePaths(), (std::vector<std::string>{modsA, modsB})) << "trailing separators cut";
    EXPECT_EQ(sys.mGetCompilerOptions(), "-O3");
    EXPECT_EQ(sys.mGetFFTSize(), 1024);
    EXPECT_EQ(sys.mGetTicksPerHop(), 4);
    EXPECT_EQ(sys.mGetTuningBufferSize(), 100);
    EXPECT_EQ(Ini("Settings", "TuningString"), "port=2");
    // The folder list changed, so the palette is rebuilt, and once although several settings were
    // written.
    EXPECT_EQ(rebuilds, std::vector<std::string>{sys.mGetProcessorModel()});
}

TEST_F(SheetTest, SystemPropertiesWithoutTheTuningTabLeavesItsSettings)
{
    auto sheet = Open("System Properties", 2);
    Type(sheet->m_pGeneral->mGetTicksPerHop(), QStringLiteral("3"));
    Click(sheet->mGetButton(IDOK));
    EXPECT_EQ(sheet->result(), IDOK);
    EXPECT_EQ(sys.mGetTicksPerHop(), 3);
    // The key is absent from the file: the unvisited page did not even write a default.
    EXPECT_EQ(Ini("Settings", "TuningString"), "<missing>");
    EXPECT_EQ(sys.mGetTuningBufferSize(), 64);
    EXPECT_TRUE(rebuilds.empty()) << "folders unchanged: no palette rebuild";
}

TEST_F(SheetTest, BufferSizeChecksOnLeavingAndAtFinish)
{
    struct Row {
        const char* typed;
        bool accepted;
    } rows[] = {
        // The range tuning works with: one write record (6 words) up to 16383 words.
        {"6", true}, {"16383", true}, {"5", false}, {"2", false}, {"16384", false}, {"12a", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.typed);
        svc.boxes.shown.clear();
        // An accepted row stores 9, so the value is put back; otherwise the check after a refused
        // row would compare with an earlier row's result.
        sys.mSetTicksPerHop(2);
        auto sheet = Open("System Properties", 2);
        // A change on the other page, to show that a refused buffer size stops the whole sheet
        // from being written.
        Type(sheet->m_pGeneral->mGetTicksPerHop(), QStringLiteral("9"));
        Tab(*sheet, 1);
        Type(sheet->m_pComm->mGetBufferSize(), QString::fromUtf8(r.typed));
        Tab(*sheet, 0);   // leaving the page checks it
        EXPECT_EQ(sheet->mGetActiveIndex(), r.accepted ? 0 : 1);
        // In an accepted row the general page is in front by now, and the buffer size from the
        // other page is still written.
        Click(sheet->mGetButton(IDOK));
        if (r.accepted) {
            EXPECT_EQ(sheet->result(), IDOK);
            EXPECT_EQ(sys.mGetTuningBufferSize(), std::atoi(r.typed));
            continue;
        }
        ASSERT_TRUE(sheet->isVisible()) << "a refused check keeps the sheet open";
        const std::vector<std::string> shown = Messages();
        // The first message comes from leaving the page, the second from OK. For "5" the wording
        // differs between the two checks, which tells them apart.
        ASSERT_EQ(shown.size(), 2u);
        if (std::string(r.typed) == "12a") {
            EXPECT_EQ(shown[0], "Please enter an integer.");
            EXPECT_EQ(shown[1], "Please enter an integer.");
        } else {
            EXPECT_EQ(shown[0], "Please enter an integer between 6 and 16383 for tuning message size");
            EXPECT_EQ(shown[1], "Please enter an integer between 6 and 16383 for maximum tuning message size");
        }
        EXPECT_NE(sys.mGetTicksPerHop(), 9) << "the general page is not written either";
        // Cancel closes without a further message.
        Click(sheet->mGetButton(IDCANCEL));
        EXPECT_FALSE(sheet->isVisible());
        EXPECT_EQ(sheet->result(), IDCANCEL);
        // Still the two messages from before: Cancel does not run the check again.
        EXPECT_EQ(Messages().size(), 2u);
    }
}

TEST_F(SheetTest, TicksPerHopTheGeneratedCodeCannotUseAreRefusedWithTheFieldNamed)
{
    struct Row {
        const char* typed;
        // Value expected in the system manager. 0 can mark a refusal because 0 is itself not an
        // accepted number of ticks.
        int stored;   // 0: refused
    } rows[] = {{"1", 1}, {"65536", 65536}, {"0", 0}, {"", 0}, {"000", 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string("\"") + r.typed + "\"");
        svc.boxes.shown.clear();
        // Accepted rows write 1 or 65536 ticks and a buffer size of 100, so the values are reset
        // for each row.
        sys.mSetTicksPerHop(2);
        sys.mSetFFTSize(65536);
        sys.mSetTuningBufferSize(64);
        auto sheet = Open("System Properties", 2);
        Type(sheet->m_pGeneral->mGetTicksPerHop(), QString::fromUtf8(r.typed));
        Tab(*sheet, 1);
        // A valid change on the second page, which must not be stored when the ticks are refused.
        Type(sheet->m_pComm->mGetBufferSize(), QStringLiteral("100"));
        Click(sheet->mGetButton(IDOK));
        if (r.stored) {
            EXPECT_EQ(sheet->result(), IDOK);
            EXPECT_EQ(sys.mGetTicksPerHop(), r.stored);
            continue;
        }
        ASSERT_TRUE(sheet->isVisible());
        // Exactly one message: leaving the page with bad ticks raised none, and the check came
        // with OK. By then the Tuning page was in front, so the sheet has to switch back to the
        // general page.
        EXPECT_EQ(Messages(), std::vector<std::string>{"Please enter an integer of at least 1 for Ticks per Hop"});
        EXPECT_EQ(sheet->mGetActiveIndex(), 0) << "the page with the field comes to the front";
        EXPECT_EQ(sys.mGetTicksPerHop(), 2);
        EXPECT_EQ(sys.mGetTuningBufferSize(), 64) << "neither page is written";
        Click(sheet->mGetButton(IDCANCEL));
    }
}

TEST_F(SheetTest, PreferencesTitlesAndClicksStoredAtOnce)
{
    // A value without a radio button must leave all of them unchecked, not pick one that OK would
    // then store.
    startupMode = 3;   // no radio for it
    auto sheet = Open("Global Properties", 7);
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Global Preferences"));
    for (QRadioButton* r : sheet->m_pGlobal->m_startup) EXPECT_FALSE(r->isChecked());
    Tab(*sheet, 1);
    EXPECT_EQ(sheet->windowTitle(), QString());
    EXPECT_TRUE(sheet->m_pTuning->m_tuningFile[0]->isChecked()) << "TuningFile defaults to 0";
    EXPECT_TRUE(sheet->m_pTuning->m_applyDefaults->isChecked()) << "ApplyDefaultPresets defaults to 1";
    // This page writes to the INI file on the click itself, before OK. The general page keeps its
    // choices until Finish, so Cancel below affects the two pages differently.
    Click(sheet->m_pTuning->m_tuningFile[2]);
    EXPECT_EQ(Ini("Settings", "TuningFile"), "2");
    Click(sheet->m_pTuning->m_applyDefaults);
    EXPECT_EQ(Ini("Settings", "ApplyDefaultPresets"), "0");
    Tab(*sheet, 0);
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Global Preferences"));
    Click(sheet->m_pGlobal->m_startup[1]);
    Click(sheet->m_pGlobal->m_validate);
    Click(sheet->mGetButton(IDCANCEL));
    EXPECT_EQ(Ini("Settings", "TuningFile"), "2") << "Cancel does not undo a click";
    EXPECT_EQ(startupMode, 3) << "the general page writes only at Finish";

    // A new sheet starts from the unchanged values: Cancel left validate at 0, so one click turns
    // it on.
    auto again = Open("Global Properties", 7);
    Click(again->m_pGlobal->m_startup[1]);
    Click(again->m_pGlobal->m_validate);
    Click(again->mGetButton(IDOK));
    EXPECT_EQ(startupMode, 1);
    EXPECT_EQ(validate, 1);
}

TEST_F(SheetTest, GlobalModulePathsWizard)
{
    const std::string one = Folder("g1"), two = Folder("g2");
    // Stored before the sheet is opened, so the page lists both folders in this order.
    ASSERT_TRUE(SaveGlobalModulePaths({one, two}));
    auto sheet = Open("Global Module Paths", 6);
    EXPECT_TRUE(sheet->mIsWizard());
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Global Module Search Paths"));
    // This wizard has a single page: Finish is available from the start, and there is nothing to
    // go back or on to.
    EXPECT_TRUE(sheet->mGetButton(100 + PSWIZB_FINISH)->isEnabled());
    EXPECT_FALSE(sheet->mGetButton(100 + PSWIZB_BACK)->isEnabled());
    EXPECT_FALSE(sheet->mGetButton(100 + PSWIZB_NEXT)->isEnabled());

    CDerivedDirList* editor = sheet->m_pGlobalModulePath->mGetDirList();
    // The new line goes below the two stored folders, as row 2. The folder does not exist, so
    // Finish refuses the whole list and the stored paths stay as they were.
    AddFolder(editor, tmp.path + "/missing");
    Click(sheet->mGetButton(100 + PSWIZB_FINISH));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], "Error: \"" + tmp.path + "/missing\" does not translate into a valid folder name.");
    EXPECT_TRUE(sheet->isVisible());
    std::vector<std::string> stored;
    LoadGlobalModulePaths(stored);
    EXPECT_EQ(stored, (std::vector<std::string>{one, two}));

    // Delete the bad line, move the second folder up with Alt+Up: a reordering is a change.
    QListWidget* list = editor->mGetList();
    list->setCurrentRow(2);
    QTest::keyClick(list, Qt::Key_Delete);
    // After the deletion the list is g1, g2. Moving row 1 up gives g2, g1, with the same folders
    // in another order.
    list->setCurrentRow(1);
    QTest::keyClick(list, Qt::Key_Up, Qt::AltModifier);
    Click(sheet->mGetButton(100 + PSWIZB_FINISH));
    EXPECT_EQ(sheet->result(), IDOK);
    // Cleared so that the comparison sees nothing but what this load delivers.
    stored.clear();
    LoadGlobalModulePaths(stored);
    EXPECT_EQ(stored, (std::vector<std::string>{two, one}));
    // Finish was clicked twice, but the refused one did not rebuild.
    EXPECT_EQ(rebuilds.size(), 1u);

    // No palette to rebuild: the folders are stored, the wizard stays open.
    paletteExists = false;
    // Replaced before Open(), which hands the host to the sheet. This callback does not record its
    // calls.
    host.rebuildPalette = [this](const std::string&) { return paletteExists; };
    auto noPalette = Open("Global Module Paths", 6);
    // The list is now g2, g1, so deleting row 0 leaves g1.
    noPalette->m_pGlobalModulePath->mGetDirList()->mGetList()->setCurrentRow(0);
    QTest::keyClick(noPalette->m_pGlobalModulePath->mGetDirList()->mGetList(), Qt::Key_Delete);
    Click(noPalette->mGetButton(100 + PSWIZB_FINISH));
    EXPECT_TRUE(noPalette->isVisible());
    stored.clear();
    LoadGlobalModulePaths(stored);
    EXPECT_EQ(stored, std::vector<std::string>{one});
    Click(noPalette->mGetButton(IDCANCEL));
}

// Settings this program could not read (a settings write killed between its renames, its record then
// unplayable) show their defaults on the pages. A page closed with OK as it showed them writes nothing, so
// the next settings write, once the fault has gone, leaves the file's value as it was; what the user
// changed is written, and the rest of the page's OK is done as ever.
TEST_F(SheetTest, PagesOfUnreadSettingsWriteOnlyWhatTheUserChanged)
{
    const std::string g1 = Folder("g1"), g2 = Folder("g2"), g3 = Folder("g3");
    // The form the folders have in the file: a semicolon after each one, the last included.
    const std::string paths = g1 + ";" + g2 + ";";
    using Act = std::function<void(CPropSheetWizard&)>;
    const Act untouched = [](CPropSheetWizard&) {};
    // One run each: the INI file holds "held" under the key, the page is opened while the settings
    // cannot be read, "act" plays the user, and "after" is the value expected in the file once
    // they can be read again. With "2" held, the page shows choice 0; clicking 0 changes nothing
    // and 2 survives, while clicking 1 stores 1. A folder added to the paths page, which shows
    // none of the held ones, replaces the held list.
    struct Row {
        const char* what;
        int mode, tab;   // tab -1: the only page
        const char *section, *key;
        std::string held, after;
        Act act;
        // Palette rebuilds expected; just the row that really changes the folders sets it to 1.
        std::size_t rebuilds = 0;
        // Buffer size expected in the system manager afterwards; 64 is the value set before each
        // run.
        int bufferSize = 64;
    } rows[] = {
        {"tuning string untouched", 2, 1, "Settings", "TuningString", "port=7", "port=7", untouched},
        {"tuning string untouched, buffer size changed", 2, 1, "Settings", "TuningString", "port=7", "port=7",
         [](CPropSheetWizard& s) { Type(s.m_pComm->mGetBufferSize(), QStringLiteral("100")); }, 0, 100},
        {"tuning string changed", 2, 1, "Settings", "TuningString", "port=7", "port=9",
         [](CPropSheetWizard& s) { Type(s.m_pComm->mGetInitString(), QStringLiteral("port=9")); }},
        {"module paths untouched", 6, -1, "ModulePaths", "Items", paths, paths, untouched},
        {"module paths given a line that stores nothing", 6, -1, "ModulePaths", "Items", paths, paths,
         [](CPropSheetWizard& s) { AddFolder(s.m_pGlobalModulePath->mGetDirList(), "/"); }},
        {"module paths given a folder", 6, -1, "ModulePaths", "Items", paths, g3 + ";",
         [&](CPropSheetWizard& s) { AddFolder(s.m_pGlobalModulePath->mGetDirList(), g3); }, 1},
        {"tuning symbol file: the choice shown clicked", 7, 1, "Settings", "TuningFile", "2", "2",
         [](CPropSheetWizard& s) { Click(s.m_pTuning->m_tuningFile[0]); }},
        {"tuning symbol file: another choice clicked", 7, 1, "Settings", "TuningFile", "2", "1",
         [](CPropSheetWizard& s) { Click(s.m_pTuning->m_tuningFile[1]); }},
    };
    int run = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Each run gets its own folder, so files left beside the INI file by one run cannot reach
        // the next.
        const std::string dir = tmp.path + "/run" + std::to_string(++run), path = dir + "/Zenthra.ini";
        std::filesystem::create_directories(dir);
        // Sends the program's settings to this run's file until the end of the loop body, which
        // covers the write after the fault as well.
        zt::profile::ScopedIniPath at(path);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the next step works on it.
        std::ofstream(path, std::ios::binary) << "[" << r.section << "]\r\n" << r.key << "=" << r.held << "\r\n";
        ASSERT_TRUE(profiletest::KillAWriteBetweenItsRenames(path));
        sys.mSetTuningBufferSize(64);
        rebuilds.clear();
        svc.boxes.shown.clear();
        {
            // Lasts until the end of the inner block. The sheet is declared after it and so is
            // destroyed first, with the fault still in place.
            profiletest::RecordUnplayable fault(path, EIO);
            const char* caption = r.mode == 2   ? "System Properties"
                                  : r.mode == 6 ? "Global Module Paths"
                                                : "Global Properties";
            auto sheet = Open(caption, r.mode);
            if (r.tab >= 0)
                Tab(*sheet, r.tab);
            r.act(*sheet);
            // The wizard is closed with Finish, the tabbed sheets with OK; both are expected to
            // give IDOK here.
            Click(sheet->mGetButton(sheet->mIsWizard() ? 100 + PSWIZB_FINISH : IDOK));
            EXPECT_EQ(sheet->result(), IDOK);
            EXPECT_TRUE(Messages().empty()) << Messages().front();
            EXPECT_FALSE(zt::profile::App().IsRead()) << "the settings stayed unread while the page was open";
        }
        // The fault gone, the next settings write (a system opened) writes what waited with it.
        EXPECT_TRUE(SetRecentSystemFolder(tmp.path));
        EXPECT_TRUE(zt::profile::App().IsRead());
        // Reads from the file by its path. A default written by an untouched page would show here
        // in place of the held value.
        EXPECT_EQ(zt::profile::GetPrivateProfileString(r.section, r.key, "<missing>", path), r.after);
        EXPECT_EQ(rebuilds.size(), r.rebuilds);
        EXPECT_EQ(sys.mGetTuningBufferSize(), r.bufferSize);
    }
}

TEST_F(SheetTest, NewSystemAndChangePlatformWizards)
{
    // A mode the sheet does not know is reported with -1; Open() expects 0 from the same call.
    EXPECT_EQ(CPropSheetWizard(QString()).mSetMode(3), -1);

    auto sheet = Open("New System", 1);
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("New System Wizard (1 of 2)"));
    Type(sheet->m_pFileInfo->m_systemName, QStringLiteral("9lives"));
    Type(sheet->m_pFileInfo->m_layoutName, QStringLiteral("Main"));
    // Neither this folder nor its parent exists yet, which leads to the question answered below.
    Type(sheet->m_pFileInfo->m_location, ZtQ(tmp.path + "/new/sys"));
    Click(sheet->mGetButton(100 + PSWIZB_NEXT));
    ASSERT_EQ(Messages().size(), 1u);
    // Compares the beginning of the message: rfind() with position 0 can match nowhere but at the
    // start.
    EXPECT_EQ(Messages()[0].rfind("Please enter a valid system name.", 0), 0u);
    Type(sheet->m_pFileInfo->m_systemName, QStringLiteral("Rig"));
    // The answer is queued before the click, because the question is asked and answered while the
    // click is being handled.
    svc.boxes.answers = {IDYES};   // create the folder
    Click(sheet->mGetButton(100 + PSWIZB_NEXT));
    EXPECT_TRUE(std::filesystem::is_directory(tmp.path + "/new/sys"));
    // An ASSERT, since the checks below need the platform page in front.
    ASSERT_EQ(sheet->mGetActiveIndex(), 1);
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("New System Wizard (2 of 2)"));
    QListWidget* platforms = sheet->m_pPlatform->mGetList();
    ASSERT_EQ(platforms->count(), 1);
    EXPECT_EQ(platforms->currentRow(), 0) << "the current platform is selected";
    Click(sheet->mGetButton(100 + PSWIZB_FINISH));
    // Finishing this wizard gives ID_WIZFINISH, unlike the module paths wizard, which gives IDOK.
    EXPECT_EQ(sheet->result(), ID_WIZFINISH);
    EXPECT_EQ(sys.mGetSystemName(), "Rig");
    EXPECT_EQ(sys.mGetSystemFolder(), tmp.path + "/new/sys");
    EXPECT_NE(sys.mGetLayoutConfig(), nullptr);

    // Change Platform: Cancel asks; No keeps the wizard open, Yes reads the platform of the start again.
    auto change = Open("Change Platform", 5);
    EXPECT_EQ(change->windowTitle(), QStringLiteral("Change Platform Wizard (1 of 1)"));
    svc.boxes.shown.clear();
    svc.boxes.answers = {IDNO};
    Click(change->mGetButton(IDCANCEL));
    EXPECT_TRUE(change->isVisible());
    // Changes the platform behind the open wizard, so that the check after Yes can tell a real
    // restore from a value that was never touched.
    sys.mSetPlatformFile("/elsewhere.xml");
    svc.boxes.answers = {IDYES};
    Click(change->mGetButton(IDCANCEL));
    EXPECT_FALSE(change->isVisible());
    EXPECT_EQ(sys.mGetPlatformFile(), platform);
    // One question for each of the two Cancel clicks, and no further message from reading the
    // platform again.
    ASSERT_EQ(Messages().size(), 2u);
    EXPECT_EQ(Messages()[0], "Abort the Zenthra Wizard?");
}
