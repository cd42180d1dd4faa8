/*
 * Connects the automation server to the running application. mAttach has to come first: it stores
 * the application pointer the host methods rely on, creates the server and installs callbacks on
 * its window, its bus and the application's start-up hooks. Requests then pass through these
 * callbacks or the host methods to the frame, the palette or the tuning host. The frame is looked
 * up at each request, except that the one marked by a running call is remembered until that call
 * ends. The callbacks capture this object, so it must outlive their last use.
 */
#include "ztapp/automation/automationprogram.h"

#include <QApplication>

#include <cassert>

#include "platform/services/freedmemory.h"
#include "platform/services/outputwnd.h"
#include "ztapp/automation/automationbusy.h"
#include "ztapp/automation/automationserver.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/system/systemmgr.h"
#include "ztapp/shell/core/rwmodulepalettedata.h"
#include "ztapp/shell/frame/rwmodulepalette.h"
#include "ztapp/shell/frame/ztapp.h"
#include "ztapp/shell/frame/ztframewnd.h"

namespace {

// Copies depth first. The children are sized before the loop, so each one is filled in place and
// keeps its order; an item without an entry is a folder and gets the empty name that marks it as
// one.
void CopyTree(const ZtPaletteItem& from, ZtModuleTreeItem& to)
{
    to.moduleName = from.entry ? from.entry->name : std::string();
    to.children.resize(from.children.size());
    for (std::size_t i = 0; i < from.children.size(); ++i)
        CopyTree(*from.children[i], to.children[i]);
}

}  // namespace

CZtProgramAutomation::CZtProgramAutomation() = default;

CZtProgramAutomation::~CZtProgramAutomation()
{
    // Without mAttach there is no server and nothing to stop.
    if (m_server) {
        m_server->mGetAutomation().mSetReleaseAllowed(true);
        m_server->mStop();
    }
}

void CZtProgramAutomation::mAttach(CZTApp& app)
{
    m_app = &app;
    ZtAutomationWindow window;
    window.show = [this] {
        if (CZTFrameWnd* frame = m_app->mGetFrame()) {
            frame->show();
            frame->raise();
            frame->activateWindow();
        }
    };
    window.withdraw = [this] { m_app->mWithdrawInstance(); };
    // As closing the window would: the system is closed (without questions while no user is there).
    window.quit = [this] {
        CZTFrameWnd* frame = m_app->mGetFrame();
        // close() returns false when the frame refuses to close, and the program then keeps
        // running. With no frame there is nothing to ask, so the event loop is ended directly.
        if (!frame || frame->close())
            QCoreApplication::quit();
    };
    m_server = std::make_unique<CZtAutomationServer>(this, window);
    // A call served from the event loop of a dialog, a message box, a menu or a file operation of the
    // user's would change the system under it.
    m_server->mGetBus().m_isBusy = [this] {
        const CZTFrameWnd* frame = m_app->mGetFrame();
        // Either source is enough: ZtUiIsBusy sees modal widgets and popups, while the frame
        // reports work of its own that need not show either.
        return ZtUiIsBusy() || (frame && frame->mIsBusy());
    };
    // A script's call may run the event loop half-way (a symbol lookup lets events through): a file
    // handed over by a second start meanwhile would change the system under the call.
    m_server->mGetBus().m_onCallBegins = [this] {
        // The frame is remembered so that begin and end reach the same one, even if the
        // application's frame changes during the call. Being a QPointer, it turns null when the
        // frame is destroyed meanwhile, and the end is then skipped.
        m_callFrame = m_app->mGetFrame();
        if (m_callFrame)
            m_callFrame->mBeginScriptCall();
    };
    m_server->mGetBus().m_onCallEnds = [this] {
        if (m_callFrame)
            m_callFrame->mEndScriptCall();
        m_callFrame = nullptr;
    };

    ZtAutomationHooks& hooks = app.m_automation;
    hooks.registerServer = [this] {
        std::string error;
        const bool ok = m_server->mRegister(&error);
        if (!ok)
            SystemTrace("The automation server could not be registered: " + error);
        return ok;
    };
    hooks.unregisterServer = [this] {
        std::string error;
        const bool ok = m_server->mUnregister(&error);
        if (!ok)
            SystemTrace("The automation server could not be unregistered: " + error);
        return ok;
    };
    // The automation object is handed to the application before the server starts, and it stays
    // set when the start fails.
    hooks.createAutomationObject = [this](bool startedByUser) {
        m_app->mSetAutomationBuffers(&m_server->mGetAutomation());
        std::string error;
        // The order of the two conditions matters: mStart has to run whether or not there is an
        // output window, which is needed only to show the reason for a failure.
        if (!m_server->mStart(startedByUser, &error) && g_pOutputWnd)
            g_pOutputWnd->AddMessage("The automation server could not be started: " + error, CRWStatusWnd::kError);
    };
    hooks.startedByClient = [this] { return m_server->mIsStartedByClient(); };
    hooks.userTookControl = [this] { m_server->mUserTookControl(); };
}

// ---- the frame's workers ----------------------------------------------------------------------------

CZTFrameWnd& CZtProgramAutomation::_mFrame() const
{
    // Looked up afresh for each worker, so no stale frame is kept. Callers must make sure that a
    // frame exists, because the assert is compiled out when NDEBUG is defined.
    CZTFrameWnd* frame = m_app->mGetFrame();
    assert(frame && "the frame's workers are called only while a frame exists");
    return *frame;
}

HRESULT CZtProgramAutomation::mNewSystem() { return _mFrame().mNewSystem(); }

HRESULT CZtProgramAutomation::mOpenSystem(const std::string& path) { return _mFrame().mOpenSystem(path); }

// Answers 0 both when there is no active model and when generation fails, so a caller cannot tell
// the two apart from the result.
int CZtProgramAutomation::mGenerateCode()
{
    CZTFrameWnd& frame = _mFrame();
    CZtModel* model = frame.mGetActiveModel();
    if (!model)
        return 0;
    // Begun only after the model check, so the early return cannot leave the wait cursor on.
    frame.BeginWaitCursor();
    const bool ok = model->mGenerateCode();
    frame.EndWaitCursor();
    return ok ? 1 : 0;
}

HRESULT CZtProgramAutomation::mChangePlatform(const std::string& path)
{
    return _mFrame().mChangePlatform(path);
}

void CZtProgramAutomation::mEnterTuningMode() { _mFrame().OnTuningMode(); }

HRESULT CZtProgramAutomation::mAddModuleToLayout(int layoutIndex, const std::string& moduleClass, int x, int y,
                                                 std::string* instanceName)
{
    // The frame's worker also reports an index; the host interface passes on only the instance
    // name, so the index is dropped here.
    int index = -1;
    return _mFrame().mAddModuleToLayout(layoutIndex, moduleClass, x, y, instanceName, &index);
}

HRESULT CZtProgramAutomation::mRemoveModuleFromLayout(int layoutIndex, int moduleIndex)
{
    return _mFrame().mRemoveModuleFromLayout(layoutIndex, moduleIndex);
}

void CZtProgramAutomation::mAfterSystemClosed()
{
    CZTFrameWnd& frame = _mFrame();
    frame.mCloseInspectors();
    frame.mShowModulePalette(false);
    frame.UpdateViewport();
    // Noted last, after the inspectors have been closed and the view has been updated.
    zt::NoteFreedMemory(zt::FreedMemory::systemClosed);
}

bool CZtProgramAutomation::mGetModulePaletteTrees(ZtModuleTreeItem* standard, ZtModuleTreeItem* custom)
{
    // A missing frame counts as a missing palette. Both trees are left untouched when the answer
    // is false; otherwise both pointers must be valid, as they are written without a check.
    CRWModulePalette* palette = m_app->mGetFrame() ? m_app->mGetFrame()->mGetModulePalette() : nullptr;
    if (!palette)
        return false;
    CopyTree(palette->mGetData().mGetStandardModuleList(), *standard);
    CopyTree(palette->mGetData().mGetCustomModuleList(), *custom);
    return true;
}

// ---- the tuning host ----------------------------------------------------------------------------------

bool CZtProgramAutomation::mIsTuningLinkOpen() { return m_app->mGetTuningHost().mIsTuningLinkOpen(); }

CZTTuningInterface* CZtProgramAutomation::mGetTuningInterface()
{
    return m_app->mGetTuningHost().mGetTuningInterface();
}

int CZtProgramAutomation::mGetAtomicSectionCount() { return m_app->mGetTuningHost().mGetMessageDepth(); }
