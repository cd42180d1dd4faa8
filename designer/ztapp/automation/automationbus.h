// The automation object on the D-Bus session bus: one object path with one interface, one method per
// dispatch id under the method's own name, every method answering its HRESULT (int32) first and then
// its out values; and org.freedesktop.Application.Activate, through which a client asks for the window.
// The connection is driven by the owner's event loop (mGetFd, mGetPollEvents, mGetTimeoutMs, mProcess),
// so every call runs on the thread that runs that loop, one at a time, between its other events.
//
// A client is a bus connection that has called one of the methods; it stays a client until it leaves
// the bus. The owner is told when the last client has left.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "ztapp/automation/automationreg.h"

namespace sdbus {
class IConnection;
class IObject;
class Message;
}  // namespace sdbus

class CZTAutomation;

struct ZtAutomationBusNames {
    std::string busName = kZtAutomationBusName;
    std::string objectPath = kZtAutomationObjectPath;
    std::string interfaceName = kZtAutomationInterface;
};

class CZtAutomationBus {
public:
    explicit CZtAutomationBus(CZTAutomation& automation, ZtAutomationBusNames names = {});
    ~CZtAutomationBus();
    CZtAutomationBus(const CZtAutomationBus&) = delete;
    CZtAutomationBus& operator=(const CZtAutomationBus&) = delete;

    // Connects to the session bus, serves the object and takes the bus name. False with a reason (no
    // session bus; the name owned by another program). A connection the bus drops while the bus goes
    // on is made anew and the name taken again (mProcess); only the end of the bus is told.
    bool mStart(std::string* error);
    // Gives the name back; calls already on their way to this program still arrive (mProcess answers
    // them) until mStop.
    void mReleaseName();
    // Gives the name back and leaves the bus.
    void mStop();
    bool mIsServing() const { return m_connection != nullptr; }

    // For the event loop: the connection's descriptor (-1 when not serving), the poll(2) events it
    // waits for, and the milliseconds until mProcess must run anyway (-1: no time limit).
    int mGetFd() const;
    short mGetPollEvents() const;
    int mGetTimeoutMs() const;
    // Runs every call and signal that has arrived. Never throws. Does nothing while a call is running
    // (a call that pumps the event loop is not interrupted by the next one).
    void mProcess();
    bool mIsProcessing() const { return m_processing; }

    std::size_t mGetClientCount() const { return m_clients.size(); }
    bool mHadClient() const { return m_hadClient; }
    std::uint64_t mGetCallCount() const { return m_calls; }
    // Told once the last client has left the bus (after mProcess has finished its work); must not
    // destroy this object.
    std::function<void()> m_onLastClientGone;
    // Told when a client asks for the program's window (org.freedesktop.Application.Activate).
    std::function<void()> m_onActivate;
    // Told once when the connection to the bus has been lost (the bus has ended): the object serves
    // no more and the connection is gone (after mProcess has finished its work); must not destroy this
    // object.
    std::function<void()> m_onConnectionLost;
    // True while the program runs a dialog, a message box or a file operation of its own: calls that
    // change, open, close or save the system are then refused with ZT_E_BUSY (reads are served).
    std::function<bool()> m_isBusy;
    // Told as each call served begins and once it has ended, however it ends: the program counts a
    // script's call as a command at work for that whole time (a call may run the event loop half-way).
    std::function<void()> m_onCallBegins;
    std::function<void()> m_onCallEnds;

private:
    bool mServe(bool again, std::string* error);
    // Whether a call's result replaces the reason kept for the last failure (GetErrorDescription keeps it).
    enum class Reason { kReplaced, kKept };
    template <typename F>
    std::int32_t mCall(F&& body, Reason reason = Reason::kReplaced);
    // mCall for a method that changes, opens, closes or saves the system.
    template <typename F>
    std::int32_t mChange(const char* method, F&& body);
    void mNoteCaller();
    void mRegisterMethods();
    void mOnNameOwnerChanged(sdbus::Message& signal);
    bool mConnectionAlive() const;

    CZTAutomation& m_automation;
    ZtAutomationBusNames m_names;
    std::string m_busAddress;   // the session bus's address when serving began ("" for the default)
    std::unique_ptr<sdbus::IConnection> m_connection;
    std::unique_ptr<sdbus::IObject> m_object;
    std::set<std::string> m_clients;
    bool m_hadClient = false;
    bool m_lastClientGone = false;
    bool m_processing = false;
    mutable int m_lastFd = -1;   // the descriptor last seen, watched until a loss is handled
    std::uint64_t m_calls = 0;
};
