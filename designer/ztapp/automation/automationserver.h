// The automation server as the program runs it: the single automation object, the custom inspectors'
// event sink, the object on the session bus watched from the event loop, the activation file, and the
// lifetime rules. A program started by a client (the Embedding or Automation switch) runs without a
// window and without message boxes until a user takes control (a client asks for the window, or the
// user starts the program again); it ends when its last client has left the bus (after a short linger,
// so that a script's next call finds the same program), when no client has come within a grace time,
// or when its session bus has gone. A program the user started runs until the user ends it.
#pragma once

#include <QTimer>

#include <functional>
#include <memory>
#include <string>

#include "ztapp/automation/automationbus.h"
#include "ztapp/automation/automationpump.h"
#include "ztapp/automation/sinkcustinspevent.h"
#include "ztapp/automation/ztautomation.h"

// What the server asks of the program's window and event loop.
struct ZtAutomationWindow {
    std::function<void()> show;       // shows the main window
    std::function<void()> withdraw;   // a later start of the program no longer finds this one
    std::function<void()> quit;       // ends the program as closing its window would
};

class CZtAutomationServer {
public:
    CZtAutomationServer(IAutomationHost* host, ZtAutomationWindow window, ZtAutomationBusNames names = {});
    ~CZtAutomationServer();
    CZtAutomationServer(const CZtAutomationServer&) = delete;
    CZtAutomationServer& operator=(const CZtAutomationServer&) = delete;

    // The activation file for this program (the running executable); false with a reason.
    bool mRegister(std::string* error);
    bool mUnregister(std::string* error);

    // Serves the object: told whether a user started the program. False with a reason when the bus
    // cannot be reached or the name is taken (the program then runs without automation).
    bool mStart(bool startedByUser, std::string* error);
    // Leaves the bus and detaches the sink (program exit).
    void mStop();
    // A user now controls the program: its window is shown and it no longer ends with its clients.
    void mUserTookControl();
    bool mIsStartedByClient() const { return !m_automation.mIsStartedByUser(); }

    CZTAutomation& mGetAutomation() { return m_automation; }
    CZtAutomationBus& mGetBus() { return m_bus; }

    // How long a program started by a client waits for its first client (set before mStart).
    static constexpr int kFirstClientGraceMs = 30000;
    void mSetFirstClientGrace(int ms) { m_graceMs = ms; }
    // How long it stays after its last client has left: a client calling right after another one
    // (a script of single bus calls) finds the program it used before.
    static constexpr int kLingerMs = 1000;

private:
    void mOnLastClientGone();
    void mQuitIfUnattended(const char* reason);

    CZTAutomation m_automation;
    CSinkCustInspEvent m_sink;
    CZtAutomationBus m_bus;
    CZtAutomationPump m_pump;
    ZtAutomationWindow m_window;
    QTimer m_grace;
    QTimer m_linger;
    int m_graceMs = kFirstClientGraceMs;
    bool m_quitting = false;
};
