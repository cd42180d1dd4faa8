// The link to the development environment: the application object, the active session and processor,
// and the evaluation of address expressions for the symbol lookups.
#include "platform/devenv/devenv.h"
#include "platform/services/outputwnd.h"
#include "platform/services/strutil.h"
#include "ztapp/model/system/systemmgr.h"

using zt::devenv::Error;
using zt::devenv::Fault;

namespace {

void AddErrorLine(const char* format, const std::string& description)
{
    if (g_pOutputWnd && !description.empty())
        g_pOutputWnd->AddMessage(zt::StrPrintf(format, description.c_str()), CRWStatusWnd::kError);
}

}  // namespace

void CSystemMgr::mSetEnvironment(std::shared_ptr<zt::devenv::IEnvironment> environment)
{
    mReleaseSessionAndProcessor();
    _mReleaseEnvironment();
    m_environment = std::move(environment);
}

void CSystemMgr::_mReleaseEnvironment() { m_ideApplication.reset(); }

void CSystemMgr::mDropEnvironmentHandles()
{
    mReleaseSessionAndProcessor();
    _mReleaseEnvironment();
}

bool CSystemMgr::_mConnectEnvironment()
{
    if (m_ideApplication)
        return true;
    if (!m_environment)
        m_environment = zt::devenv::CreateEnvironment();
    // The layer answers from what it already knows; no process scan per call.
    if (!m_environment || !m_environment->IsRunning())
        return false;
    std::unique_ptr<zt::devenv::IApplication> application;
    Error e = m_environment->Connect(&application);
    if (e || !application) {
        SystemMessageBox("Error:Unable to connect to Corbelix. Tuning feature will not work.", MB_OK | MB_ICONERROR);
        return false;
    }
    m_ideApplication = std::move(application);
    return true;
}

bool CSystemMgr::_mConnectAnew()
{
    mDropEnvironmentHandles();
    return _mConnectEnvironment();
}

int CSystemMgr::GetSessionAndProcessor()
{
    const bool held = m_ideApplication != nullptr;
    if (!_mConnectEnvironment())
        return 1;
    auto open = [this] {
        m_ideSession.reset();
        m_ideProcessor.reset();
        Error e = m_ideApplication->GetActiveSession(&m_ideSession);
        if (!e && m_ideSession)
            e = m_ideSession->GetActiveProcessor(&m_ideProcessor);
        return e;
    };
    Error e = open();
    // The handle may be of an environment that has been restarted since: the new one is asked on this call,
    // not only on the next (the first Tuning after a restart would fail once).
    if (held && e.fault == Fault::NotRunning && _mConnectAnew())
        e = open();
    if (e && e.fault != Fault::NoSession && e.fault != Fault::NoProcessor) {
        AddErrorLine("Symbol Setup Error: %s", e.description);
        SystemTrace("CSystemMgr::GetSessionAndProcessor: " + e.description);
        // An environment that went away is connected anew on the next call.
        if (e.fault == Fault::NotRunning)
            _mReleaseEnvironment();
        return 1;
    }
    return (m_ideSession && m_ideProcessor) ? 0 : 1;
}

void CSystemMgr::mReleaseSessionAndProcessor()
{
    m_ideProcessor.reset();
    m_ideSession.reset();
}

long CSystemMgr::FastEvaluateExpressionToLong(const char* expression, int* status)
{
    int dummy = 0;
    int& st = status ? *status : dummy;
    st = -1;
    m_evaluationRefused = false;
    if (!m_ideApplication || !m_ideSession || !m_ideProcessor || !expression)
        return 0;
    std::int32_t value = 0;
    Error e = m_ideProcessor->EvaluateExpression(expression, &value);
    m_evaluationRefused = e.fault == Fault::EvalFailed;
    if (e) {
        AddErrorLine("Symbol Lookup Error: %s", e.description);
        SystemTrace("CSystemMgr::FastEvaluateExpressionToLong: " + e.description);
        return 0;
    }
    st = 0;
    return value;
}

long CSystemMgr::mEvaluateExpressionToLong(const char* expression, int* status)
{
    int dummy = 0;
    int& st = status ? *status : dummy;
    st = -1;
    m_evaluationRefused = false;
    const bool held = m_ideApplication != nullptr;
    if (!_mConnectEnvironment())
        return -1;
    std::int32_t value = 0;
    auto evaluate = [&] {
        std::unique_ptr<zt::devenv::ISession> session;
        std::unique_ptr<zt::devenv::IProcessor> processor;
        Error e = m_ideApplication->GetActiveSession(&session);
        if (!e && session)
            e = session->GetActiveProcessor(&processor);
        if (!e && processor && expression)
            e = processor->EvaluateExpression(expression, &value);
        return e.ok() && !(processor && expression) ? Error(Fault::NoProcessor) : e;
    };
    Error e = evaluate();
    // As above: a restarted environment is connected anew and asked on this call.
    if (held && e.fault == Fault::NotRunning && _mConnectAnew())
        e = evaluate();
    m_evaluationRefused = e.fault == Fault::EvalFailed;
    if (!e) {
        st = 0;
        return value;
    }
    if (e.fault != Fault::NoSession && e.fault != Fault::NoProcessor) {
        AddErrorLine("Symbol Lookup Error: %s", e.description);
        SystemTrace("CSystemMgr::mEvaluateExpressionToLong: " + e.description);
        if (e.fault == Fault::NotRunning)
            _mReleaseEnvironment();
    }
    return 0;
}
