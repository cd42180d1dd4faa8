// The shell's tests run the real application object and main frame under Qt's offscreen platform, in a
// temporary folder with its own INI file and runtime folder, the KoralEval platform as the current
// session, scripted message boxes and scripted file dialogs.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "platform/profile/profile.h"
#include "platform/services/fakes/fakes.h"
#include "ztapp/codegen/writers/cgrouterentry.h"
#include "ztapp/codegen/subsystem/cgrouterwritesupermodule.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/layout/modellinks.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/system/systemmgr.h"
#include "ztapp/shell/frame/shelldialogs.h"
#include "ztapp/shell/frame/ztapp.h"
#include "ztapp/shell/frame/ztframewnd.h"
#include "ztapp/shell/view/rwlayoutpainter.h"

inline std::string BinDir()
{
    const char* b = std::getenv("ZT_BIN_DIR");
    return b ? b : "bin";
}

// One QApplication and the program's links for the whole test program.
inline void EnsureShellApp()
{
    static int argc = 1;
    static char name[] = "shell_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* a = new QApplication(argc, argv);
        ZtInstallSystemModelLink();
        ZtInstallModelLinks();
        ZtInstallModelGenerator();
        ZtInstallSubsystemWriter();
        ZtInstallQtTextMeasurer();
        return a;
    }();
    (void)app;
}

// Runs the event loop until the condition holds or the time is up.
template <class F>
bool PumpUntil(F condition, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
    }
    return true;
}

// Runs fn on the modal dialog of type T once it shows (a dialog's exec); a dialog fn leaves open is
// cancelled, so that a failing test never hangs.
template <class T>
void WhenDialogOpens(std::function<void(T*)> fn)
{
    QTimer::singleShot(0, [fn] {
        T* dlg = nullptr;
        PumpUntil([&] { return (dlg = qobject_cast<T*>(QApplication::activeModalWidget())) != nullptr; }, 3000);
        if (!dlg) {
            ADD_FAILURE() << "the dialog did not open";
            if (auto* other = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                other->reject();
            return;
        }
        fn(dlg);
        if (dlg->isVisible()) {
            ADD_FAILURE() << "the dialog was left open";
            static_cast<QDialog*>(dlg)->reject();
        }
    });
}

class ScriptedDialogs : public IShellDialogs {
public:
    std::deque<std::string> saveAs, openFiles, saveFiles, folders;
    std::deque<int> sheets;
    // What the user changes in the next sheet before it ends (nothing when empty).
    std::deque<std::function<void()>> sheetEdits;
    std::vector<std::string> log;

    static bool Take(std::deque<std::string>& q, std::string& out)
    {
        out.clear();
        if (q.empty())
            return false;
        out = q.front();
        q.pop_front();
        return !out.empty();
    }
    int RunPropertySheet(QWidget*, const std::string& caption, int mode) override
    {
        log.push_back(caption + " " + std::to_string(mode));
        if (!sheetEdits.empty()) {
            if (sheetEdits.front())
                sheetEdits.front()();
            sheetEdits.pop_front();
        }
        int r = IDCANCEL;
        if (!sheets.empty()) {
            r = sheets.front();
            sheets.pop_front();
        }
        return r;
    }
    bool RunSaveSystemAs(QWidget*, std::string& path, const std::string& name, const std::string&) override
    {
        log.push_back("save as " + name);
        return Take(saveAs, path);
    }
    bool RunOpenFile(QWidget*, std::string& out, const std::string& title, const std::string&, const std::string&,
                     const std::string&) override
    {
        log.push_back("open " + title);
        return Take(openFiles, out);
    }
    bool RunSaveFile(QWidget*, std::string& out, const std::string& title, const std::string& name,
                     const std::string&) override
    {
        log.push_back("save " + title + " " + name);
        return Take(saveFiles, out);
    }
    bool BrowseForFolder(QWidget*, std::string& out, const std::string&, const std::string&) override
    {
        return Take(folders, out);
    }
    CapturePresetAnswer RunCapturePreset(QWidget*, CZtModel*) override
    {
        CapturePresetAnswer a;
        if (!captures.empty()) {
            a = captures.front();
            captures.pop_front();
        }
        return a;
    }
    bool RunEditPresets(QWidget*, CZtModel*) override
    {
        const bool ok = !editPresets.empty() && editPresets.front();
        if (!editPresets.empty())
            editPresets.pop_front();
        return ok;
    }
    std::deque<CapturePresetAnswer> captures;
    std::deque<bool> editPresets;   // what Edit Presets answers (OK with changes)
    int RunModuleSelect(QWidget*, const std::vector<std::string>&, const std::string&) override { return 0; }
    IProfileDialog* CreateProfileDialog(QWidget*) override { return nullptr; }
};

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureShellApp();
        std::string pattern = (std::filesystem::temp_directory_path() / "zt-shell-XXXXXX").string();
        tmp = mkdtemp(pattern.data());
        bin = BinDir();
        SetExeFolderOverride(bin);
        ini = std::make_unique<zt::profile::ScopedIniPath>(tmp + "/Zenthra.ini");
        // The platform is copied: generated code lands beside the platform file.
        std::filesystem::create_directories(tmp + "/Designer/Platforms/KoralEval");
        std::filesystem::copy_file(bin + "/Designer/Platforms/KoralEval/KoralEval.xml",
                                   tmp + "/Designer/Platforms/KoralEval/KoralEval.xml");
        std::filesystem::create_directory_symlink(bin + "/Designer/Modules", tmp + "/Designer/Modules");
        platform = tmp + "/Designer/Platforms/KoralEval/KoralEval.xml";
        zt::profile::App().WriteProfileString("CurrentSession", "Session",
                                              ("Koral Evaluation Board=" + platform).c_str());
        ZtInstallShellDialogs(&dialogs);
        if (g_pOutputWnd)
            g_pOutputWnd->mClearMessages();
    }

    // Starts the program with these arguments (the splash is left out unless asked for); prepare sees
    // the application object before its start-up, and the start-up is over once started holds (by
    // default: a system is open, or a message box was shown).
    CZTFrameWnd* Start(std::vector<std::string> args = {"/nosp"}, const std::function<void(CZTApp&)>& prepare = {},
                       const std::function<bool()>& started = {})
    {
        app = std::make_unique<CZTApp>();
        app->m_runtimeFolder = QString::fromStdString(tmp);
        app->m_installFolder = bin;
        if (prepare)
            prepare(*app);
        g_pMessageBoxUi = &boxes;
        if (!app->InitInstance(args))
            return nullptr;
        CZTFrameWnd* frame = app->mGetFrame();
        // The deferred start-up runs from the event loop.
        PumpUntil([&] { return started ? started() : frame->mGetToolMode() != 0 || !boxes.shown.empty(); }, 3000);
        QCoreApplication::processEvents();
        return frame;
    }

    // A copy of the shipped sample system, two levels below a module library as it is installed.
    std::string SampleSystem()
    {
        const std::string folder = tmp + "/Designer/Systems/SampleSystem";
        std::filesystem::create_directories(folder);
        for (const char* f : {"SampleSystem.zts", "SampleSystem.ztl"})
            std::filesystem::copy_file(bin + "/Designer/Systems/SampleSystem/" + f, folder + "/" + f,
                                       std::filesystem::copy_options::overwrite_existing);
        return folder + "/SampleSystem.zts";
    }

    void TearDown() override
    {
        if (app) {
            if (CZTFrameWnd* f = app->mGetFrame())
                f->hide();
            app.reset();
        }
        ZtInstallShellDialogs(nullptr);
        g_pMessageBoxUi = nullptr;
        ini.reset();
        SetExeFolderOverride("");
        std::error_code ec;
        std::filesystem::remove_all(tmp, ec);
    }

    QAction* Action(int id) { return app->mGetFrame()->mGetAction(id); }
    CZtModel* Model() { return app->mGetFrame()->mGetActiveModel(); }
    CSystemMgr* System() { return CSystemMgr::mGetInstance(); }
    // Triggers a command as its menu item or button would.
    void Trigger(int id)
    {
        QAction* a = Action(id);
        ASSERT_NE(a, nullptr) << id;
        a->trigger();
        QCoreApplication::processEvents();
    }

    std::string tmp, bin, platform;
    std::unique_ptr<zt::profile::ScopedIniPath> ini;
    ScriptedDialogs dialogs;
    ScriptedMessageBoxUi boxes;
    std::unique_ptr<CZTApp> app;
};
