// The application object: start-up in its fixed order (settings file, command line, inspector look,
// "addpath", the single-instance guard, automation switches, the frame, view and document, settings and
// recent lists, the main window), every message box of the program with the product caption, the tuning
// host it owns, and the shutdown of the tuning link and library at exit.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ztapp/tuning/host/zttuninghost.h"
#include "ztapp/shell/core/ztappstate.h"
#include "ztapp/shell/core/ztcommandline.h"
#include "ztapp/shell/frame/ztmessagebox.h"

class CZTFrameWnd;

// What the automation server does at start-up; empty hooks do nothing.
struct ZtAutomationHooks {
    // Writes the per-user activation entry of the automation server (every normal start).
    std::function<bool()> registerServer;
    // Removes it ("Unregserver", "Unregister"); the program then ends, as it does after "Regserver".
    std::function<bool()> unregisterServer;
    // Creates the single automation object once the frame exists; told whether a user started the program.
    std::function<void(bool startedByUser)> createAutomationObject;
    // True when the automation object exists and a client, not a user, started the program.
    std::function<bool()> startedByClient;
    // The user started the program again while it ran for clients: the user has it now.
    std::function<void()> userTookControl;
};

// A file was named on the command line (the deferred start-up then opens nothing else).
extern bool g_bFileOnCommandLine;

class CZTApp : public CZTAppState {
public:
    CZTApp();
    ~CZTApp();
    CZTApp(const CZTApp&) = delete;
    CZTApp& operator=(const CZTApp&) = delete;

    // ---- set before InitInstance by the program or a test
    // Where the single-instance lock and socket live ("": the user's runtime folder).
    QString m_runtimeFolder;
    // The installation folder ("": the program's own folder).
    std::string m_installFolder;
    ZtAutomationHooks m_automation;

    // Start-up with the arguments after the program's name. False ends the program at once with
    // m_exitCode (0 after "addpath", a hand-over, "Regserver" or "Unregserver"; 1 when they failed).
    bool InitInstance(const std::vector<std::string>& args);
    // Shutdown of the tuning host; the exit code (the one another program asked for, when it asked this
    // one to end).
    int ExitInstance();
    int m_exitCode = 0;

    // Every box of the program: caption "Zenthra Designer".
    int DoMessageBox(const std::string& text, unsigned type);

    // The document's modified flag keeps the value given here until the frame's next timer tick.
    void mForceModifiedFlag(bool value);
    void mClearForcedModifiedFlag();

    // Opening entries of the recent lists; an entry whose file no longer exists is reported and removed.
    bool mOpenRecentFile(int index);
    bool mOpenRecentSession(int index);

    CZTFrameWnd* mGetFrame() const { return m_frame.get(); }
    // The tuning host: library, link, message groups, reads, polls and profiling.
    CZtTuningHost& mGetTuningHost() const { return *m_tuningHost; }
    // The automation object's demand-render buffers as the tuning host hands them over (null: the
    // application's own slots).
    void mSetAutomationBuffers(IZtAutomationBuffers* buffers);
    const CZTAppCommandLineInfo& mGetCommandLineInfo() const { return m_cmdInfo; }

    // Destroys the frame (tests run several start-ups in one process).
    void mDestroyFrame();
    // A later start no longer hands over to this program (it is ending): it starts on its own.
    void mWithdrawInstance() { m_serverOwner.reset(); }

private:
    bool mAddModulePath(const std::string& folder);
    void mOnInstanceText(const std::string& text);
    // Another program asked this one to end with the exit code.
    void mOnCloseRequest(int exitCode);

    CZTAppCommandLineInfo m_cmdInfo;
    std::unique_ptr<CZTFrameWnd> m_frame;
    std::unique_ptr<CZtTuningHost> m_tuningHost;
    // The buffers' home until the automation object exists.
    CZtAutomationBufferSlots m_automationBuffers;
    CQtMessageBoxUi m_boxes;
    std::unique_ptr<QObject> m_serverOwner;
    bool m_exited = false;
};

// The application object while it exists.
extern CZTApp* g_pApp;
