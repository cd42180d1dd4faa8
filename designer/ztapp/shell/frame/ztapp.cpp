#include "ztapp/shell/frame/ztapp.h"

#include <QApplication>
#include <QFileInfo>

#include "platform/profile/profile.h"
#include "platform/services/automationctx.h"
#include "platform/services/messageboxui.h"
#include "platform/services/outputwnd.h"
#include "platform/services/strutil.h"
#include "ztapp/definitions/util/file.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/system/systemmgr.h"
#include "ztapp/shell/frame/ztfontwarmup.h"
#include "ztapp/shell/frame/ztframewnd.h"
#include "ztapp/shell/frame/ztsingleinst.h"
#include "ztapp/uikit/ztkit.h"
#include "ztapp/tuning/inspectors/logic/panellayout.h"

CZTApp* g_pApp = nullptr;
bool g_bFileOnCommandLine = false;

namespace {

// The program's one output window line store; the frame's output bar shows it.
CRWStatusWnd g_outputStore;

}  // namespace

CZTApp::CZTApp()
{
    g_pApp = this;
    g_pMessageBoxUi = &m_boxes;
    g_pOutputWnd = &g_outputStore;
    m_tuningHost = std::make_unique<CZtTuningHost>();
    m_tuningHost->mSetAutomation(&m_automationBuffers);
    g_pTuningHost = m_tuningHost.get();
}

CZTApp::~CZTApp()
{
    ExitInstance();
    mDestroyFrame();
    if (g_pTuningHost == m_tuningHost.get())
        g_pTuningHost = nullptr;
    m_tuningHost.reset();
    if (g_pMessageBoxUi == &m_boxes)
        g_pMessageBoxUi = nullptr;
    if (g_pApp == this)
        g_pApp = nullptr;
}

void CZTApp::mSetAutomationBuffers(IZtAutomationBuffers* buffers)
{
    m_tuningHost->mSetAutomation(buffers ? buffers : &m_automationBuffers);
}

void CZTApp::mDestroyFrame()
{
    m_serverOwner.reset();
    m_frame.reset();
}

bool CZTApp::mAddModulePath(const std::string& folderIn)
{
    std::string folder;
    if (!GetFullPath(folderIn, folder))
        return false;
    return AddGlobalModulePath(folder);
}

bool CZTApp::InitInstance(const std::vector<std::string>& args)
{
    // 1. The settings file: "Zenthra.ini" beside the program, or the user's configuration folder.
    zt::profile::App().IniPath();
    // 2. The command line, split by the system into arguments.
    m_commandLineArgs = args;
    // 3. The inspector look, read once.
    mReadInspectorLook();
    ZtSetInspectorFaceColor(m_inspectorFaceColor);
    ZtSetInspectorLook({m_inspectorFaceColor, m_tileEdgeColor, m_cantEditColor, m_arrayTileEdgeColor, m_drawSides,
                        m_verticalSpace, m_horizontalSpace, m_arrayHorizontalOffset, m_intFloatHorizontalOffset,
                        m_menuHeightOffset, m_inspectorWidthPadding, m_inspectorHeightPadding, m_scrollBarWidth});

    m_cmdInfo = CZTAppCommandLineInfo();
    m_cmdInfo.Parse(args);
    // "addpath" adds a module folder and ends, before any other instance is asked.
    if (const std::string* folder = m_cmdInfo.mGetAddPath()) {
        m_exitCode = mAddModulePath(*folder) ? 0 : 1;
        return false;
    }
    // "Regserver" writes the automation server's activation entry, "Unregserver" removes it; either
    // ends the program without a window. Both concern this program file only, so they are done here
    // rather than handed to a running instance, which could do neither.
    if (m_cmdInfo.m_nShellCommand == CZTAppCommandLineInfo::AppUnregister) {
        const bool ok = !m_automation.unregisterServer || m_automation.unregisterServer();
        if (!m_cmdInfo.m_bRunEmbedded)
            AppMessageBox(ok ? "The automation server was unregistered." : "The automation server could not be unregistered.",
                          MB_OK | (ok ? MB_ICONINFORMATION : MB_ICONERROR));
        m_exitCode = ok ? 0 : 1;
        return false;
    }
    if (m_cmdInfo.m_nShellCommand == CZTAppCommandLineInfo::AppRegister) {
        m_exitCode = !m_automation.registerServer || m_automation.registerServer() ? 0 : 1;
        return false;
    }

    // 4. One instance: a later one hands its file name to the running one and ends.
    CInstanceChecker checker(kZtInstanceName, m_runtimeFolder);
    checker.AcquireStartupLock();
    if (checker.IsAnotherInstanceRunning()) {
        std::string file;
        // The running instance has another working folder: the name travels as a full path.
        if (!m_cmdInfo.m_strFileName.empty())
            GetFullPath(m_cmdInfo.m_strFileName, file);
        m_exitCode = checker.ForwardToRunningInstance(file) ? 0 : 1;
        return false;
    }

    // 8. A file named on the command line.
    g_bFileOnCommandLine = !m_cmdInfo.m_strFileName.empty();

    // 10. Automation registration on every start.
    if (m_automation.registerServer)
        m_automation.registerServer();

    // 11. Frame, view and document; a named file is opened once the frame runs.
    std::string splashArg;
    const bool splash = !mFindArgument("/nosp", &splashArg, nullptr) && !mFindArgument("-nosp", &splashArg, nullptr) &&
                        ZtGetNoSplash() == 0 && !m_cmdInfo.mStartedByClient();
    // The frame's bars measure their texts: the font configuration read ahead is complete first.
    ZtEndFontWarmUp();
    m_frame = std::make_unique<CZTFrameWnd>(this);
    if (!m_frame->OnCreate(splash)) {
        m_exitCode = 1;
        return false;
    }
    if (g_bFileOnCommandLine) {
        std::string file;
        GetFullPath(m_cmdInfo.m_strFileName, file);
        m_frame->mGetDocument().OnOpenDocument(file);
    }

    // 12. The automation object.
    if (m_automation.createAutomationObject)
        m_automation.createAutomationObject(!m_cmdInfo.mStartedByClient());

    // 13. Settings and the recent lists.
    mLoadSettings();
    mLoadRecentFiles();
    mLoadRecentSessions();

    // 15. The main window.
    m_frame->setWindowTitle(QString::fromLatin1(CSystemMgr::kProductTitle));
    // A program started for a client shows its window only once a user takes control.
    if (!m_automation.startedByClient || !m_automation.startedByClient())
        m_frame->show();

    // 16. From now on later instances find this one.
    m_serverOwner = std::make_unique<QObject>();
    checker.PublishMainWindow(
        m_serverOwner.get(), [this](const std::string& text) { mOnInstanceText(text); },
        [this](int exitCode) { mOnCloseRequest(exitCode); });
    return true;
}

void CZTApp::mOnCloseRequest(int exitCode)
{
    // As a quit message to the main window: the event loop ends, with any modal loop running in it,
    // and the program's exit follows as after every end of the loop; the window's close and its
    // questions are not part of it. A start from now on no longer hands over to this program.
    m_exitCode = exitCode;
    mWithdrawInstance();
    QCoreApplication::exit(exitCode);
}

void CZTApp::mOnInstanceText(const std::string& text)
{
    if (m_automation.userTookControl)
        m_automation.userTookControl();
    if (m_frame)
        m_frame->mOpenHandedFile(text);
}

int CZTApp::ExitInstance()
{
    if (!m_exited) {
        m_exited = true;
        m_tuningHost->mShutdown();
    }
    return m_exitCode;
}

int CZTApp::DoMessageBox(const std::string& text, unsigned type)
{
    return ZtShowMessageBox(m_frame.get(), text, type);
}

void CZTApp::mForceModifiedFlag(bool value)
{
    if (m_frame)
        m_frame->mGetDocument().mGetState().mForceModifiedFlag(value);
}

void CZTApp::mClearForcedModifiedFlag()
{
    if (m_frame)
        m_frame->mGetDocument().mGetState().mClearForcedModifiedFlag();
}

bool CZTApp::mOpenRecentFile(int index)
{
    g_bLayoutFileInvalid = false;
    const std::string* entry = mGetRecentFile(index);
    if (!entry || !m_frame)
        return false;
    const std::string path = *entry;
    // A system that is gone is said so and leaves the list; it is never opened.
    if (!fileExists(path)) {
        mRemoveRecentFile(index);
        AppMessageBox(zt::StrPrintf("The system file %s no longer exists. It has been removed from the list of "
                                    "recent systems.",
                                    path.c_str()),
                      MB_OK | MB_ICONWARNING);
        return false;
    }
    m_frame->BeginWaitCursor();
    m_frame->mOpenSystem(path);
    m_frame->EndWaitCursor();
    return true;
}

bool CZTApp::mOpenRecentSession(int index)
{
    g_bLayoutFileInvalid = false;
    std::string name, file;
    if (!mGetRecentSession(index, name, file) || !m_frame)
        return false;
    if (!fileExists(file)) {
        mRemoveRecentSession(index);
        AppMessageBox(zt::StrPrintf("The platform file %s no longer exists. It has been removed from the list of "
                                    "recent platforms.",
                                    file.c_str()),
                      MB_OK | MB_ICONWARNING);
        return false;
    }
    m_frame->BeginWaitCursor();
    m_frame->mSelectSession(name, file);
    m_frame->EndWaitCursor();
    return true;
}
