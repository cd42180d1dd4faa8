#include "ztapp/automation/automationserver.h"

#include <filesystem>
#include <system_error>

#include "ztapp/automation/automationcall.h"
#include "ztapp/model/system/systemmgr.h"

namespace {

std::string RunningProgram()
{
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}

}  // namespace

CZtAutomationServer::CZtAutomationServer(IAutomationHost* host, ZtAutomationWindow window, ZtAutomationBusNames names)
    : m_automation(host), m_sink(&m_automation), m_bus(m_automation, names), m_pump(m_bus),
      m_window(std::move(window))
{
    m_grace.setSingleShot(true);
    QObject::connect(&m_grace, &QTimer::timeout, [this] {
        if (!m_bus.mHadClient())
            mQuitIfUnattended("no client has come");
    });
    m_linger.setSingleShot(true);
    QObject::connect(&m_linger, &QTimer::timeout, [this] {
        if (m_bus.mGetClientCount() == 0)
            mQuitIfUnattended("the last client has gone");
    });
    m_bus.m_onLastClientGone = [this] { mOnLastClientGone(); };
    m_bus.m_onActivate = [this] { mUserTookControl(); };
    // Without its bus no client can come back: a program nobody took control of ends (as with its last
    // client gone, after the event that told it); a user's program goes on without automation.
    m_bus.m_onConnectionLost = [this] {
        m_grace.stop();
        m_linger.stop();
        if (!m_automation.mIsStartedByUser())
            QTimer::singleShot(0, [this] { mQuitIfUnattended("its session bus has gone"); });
    };
}

CZtAutomationServer::~CZtAutomationServer() { mStop(); }

bool CZtAutomationServer::mRegister(std::string* error)
{
    return ZtRegisterAutomationServer(RunningProgram(), error);
}

bool CZtAutomationServer::mUnregister(std::string* error) { return ZtUnregisterAutomationServer(error); }

bool CZtAutomationServer::mStart(bool startedByUser, std::string* error)
{
    m_automation.mSetStartedByUser(startedByUser);
    // Nobody could answer a box while only clients run the program: failures become output lines.
    SetAutomationRestingSilent(!startedByUser);
    ZtInstallInspectorSink(&m_sink);
    if (!m_bus.mStart(error))
        return false;
    m_pump.mWatch();
    if (!startedByUser)
        m_grace.start(m_graceMs);
    return true;
}

void CZtAutomationServer::mStop()
{
    m_grace.stop();
    m_linger.stop();
    m_sink.mDetach();
    ZtInstallInspectorSink(nullptr);
    m_bus.mStop();
    m_pump.mWatch();
    SetAutomationRestingSilent(false);
}

void CZtAutomationServer::mUserTookControl()
{
    m_grace.stop();
    m_linger.stop();
    m_automation.mSetStartedByUser(true);
    SetAutomationRestingSilent(false);
    if (m_window.show)
        m_window.show();
}

void CZtAutomationServer::mOnLastClientGone()
{
    if (!m_automation.mIsStartedByUser())
        m_linger.start(kLingerMs);
}

void CZtAutomationServer::mQuitIfUnattended(const char* reason)
{
    if (m_automation.mIsStartedByUser() || m_quitting)
        return;
    SystemTrace(std::string("CZTAutomation: ") + reason + "; the program ends");
    m_quitting = true;
    // Nothing finds this program any more before it ends: a client calling now has a new program
    // started, and that one starts on its own instead of handing over to this one. Calls that reached
    // this program before its name went are still answered.
    if (m_window.withdraw)
        m_window.withdraw();
    m_bus.mReleaseName();
    m_bus.mProcess();
    m_bus.mStop();
    m_pump.mWatch();
    if (m_window.quit)
        m_window.quit();
}
