/*
 * Serves the program's automation object on the D-Bus session bus, so that scripts in other
 * processes can call it. mStart connects, exports the methods and takes the bus name; after that
 * the host's own poll loop drives everything, waiting on mGetFd, mGetPollEvents and mGetTimeoutMs
 * and then calling mProcess. A message dispatched there reaches a lambda from mRegisterMethods,
 * which goes through mChange (refused while the program is busy) or straight through mCall to the
 * automation object, and answers with a result code first and the out values after it. The set of
 * client bus names is shared state: calls add to it, departure signals take from it, and once it
 * has run empty the host is told at the end of the round. A lost connection is served anew once
 * before the host hears of it.
 */
#include "ztapp/automation/automationbus.h"

#include <sdbus-c++/sdbus-c++.h>

#include <cstdlib>
#include <map>
#include <new>
#include <tuple>
#include <vector>

#include "platform/services/automationctx.h"
#include "ztapp/automation/buslimits.h"
#include "ztapp/automation/automationbusy.h"
#include "ztapp/automation/automationcall.h"
#include "ztapp/automation/automationtext.h"
#include "ztapp/automation/ztautomation.h"
#include "ztapp/model/system/systemmgr.h"

namespace {

// The standard desktop interface through which a launcher asks a running program to come forward.
// Only its Activate method is exported here, on the same object path as the automation methods.
constexpr const char* kApplicationInterface = "org.freedesktop.Application";

// An array answer the bus would not carry is never sent (the daemon would drop the program's
// connection, and its name with it): the call answers an invalid parameter and an empty array.
std::size_t BusBytes(const std::vector<double>& v) { return v.size() * sizeof(double); }
// An upper bound on the marshalled size. D-Bus writes a string as a 4-byte length, the text, a
// zero byte, and up to 3 bytes of padding before the next length. "abcd" takes 4+4+1 = 9, padded
// to 12, and 8+4 counts exactly 12; "abc" takes 8 and is counted as 11. The estimate can therefore
// refuse an array slightly early, but never lets through one that is longer than counted.
std::size_t BusBytes(const std::vector<std::string>& v)
{
    std::size_t bytes = 0;
    for (const std::string& s : v)
        bytes += 8 + s.size();   // length, text, terminator, padding to the next element
    return bytes;
}
// Runs after the automation call and before Reply, on the variables that Reply will send. It may
// overwrite hr, so the lambdas that use it hold hr as a non-const variable. Only the array is
// emptied: other out values of the same answer, such as the layout name in GetLayoutInfo, still go
// out as the call filled them.
template <typename V>
void KeepToOneArray(std::int32_t& hr, V& values)
{
    // A size equal to the limit still passes. Doubles are counted at 8 bytes each, so 1000
    // elements are 8000 bytes.
    if (BusBytes(values) <= kZtBusMaxArrayBytes)
        return;
    SystemTrace("CZtAutomationBus: an answer of " + std::to_string(values.size()) +
                " elements does not fit one bus message; refused");
    hr = ZT_E_INVALID_PARAM;
    values.clear();
}

// Text the program answers with may come from files in any encoding; the bus takes only UTF-8 and
// would turn the whole reply into an error. Every string out is made valid, so the caller always
// gets its result code.
template <typename T>
T ValidOut(T value)
{
    // The generic case: numbers and arrays of numbers hold no text and pass through as they are.
    // For a std::string or a vector of strings the overloads below match equally well, and C++
    // then prefers the non-template, so text cannot slip through here unconverted.
    return value;
}
std::string ValidOut(const std::string& value)
{
    return ZtValidUtf8(value);
}
// Takes its argument by value. Reply passes a const reference and so gets a converted copy, while
// GetListOfClassNames moves its array in and gets the same storage back without copying the whole
// list.
std::vector<std::string> ValidOut(std::vector<std::string> values)
{
    for (std::string& v : values)
        v = ZtValidUtf8(v);
    return values;
}

// Builds the tuple that sdbus-c++ unpacks into separate out arguments, in the order given. That
// order must match the names in withOutputParamNames, with hr first. make_tuple stores values, not
// references, so the answer stays valid after the lambda's locals are gone.
template <typename... T>
auto Reply(const T&... values)
{
    return std::make_tuple(ValidOut(values)...);
}

// A call that an exception ended answers as the dual interface's handler does: E_OUTOFMEMORY or
// E_UNEXPECTED, with its description given as any failure's reason is (GetErrorDescription with that
// code, until the next call ends). Nothing thrown here leaves: the code alone still answers.
std::int32_t EndedByException(HRESULT hr, const char* description) noexcept
{
    // Building the trace text or storing the description can itself throw, most likely when memory
    // has just run out. The function is noexcept, so an exception that got past this block would
    // end the program instead of answering the call.
    try {
        const CAutomationCallScope call(CAutomationCallScope::kSilent);
        // The text is set before the result is noted, so that the note is made with this
        // description already in place.
        SetAutomationErrorText(description);
        NoteAutomationCallResult(hr);
        SystemTrace(std::string("DualHandleException: ") + description);
    } catch (...) {
        ClearAutomationErrorText();
    }
    return hr;
}

}  // namespace

// Only stores its arguments; no bus is touched until mStart, so constructing the object cannot
// fail for want of a session bus.
CZtAutomationBus::CZtAutomationBus(CZTAutomation& automation, ZtAutomationBusNames names)
    : m_automation(automation), m_names(std::move(names))
{
}

// The exported handlers capture this, so the bus object and the connection have to go before the
// members that the handlers use.
CZtAutomationBus::~CZtAutomationBus()
{
    mStop();
}

// Returns false, with error filled when it is not null, if no connection can be made, the object
// cannot be exported or the name cannot be taken. The bus address is remembered here, before
// connecting, because mServe needs it when it has to reconnect later.
bool CZtAutomationBus::mStart(std::string* error)
{
    // getenv gives null for an unset variable, and a std::string must not be built from null. An
    // empty address makes a later reconnect use the default session bus lookup.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    m_busAddress = address ? address : "";
    return mServe(false, error);
}

// Connects and exports everything from scratch. With again false it uses the default session bus
// lookup; with again true it goes to the address mStart remembered. It is all or nothing: on
// failure neither object nor connection is left, so the poll methods and mProcess behave as if the
// server had never been started.
bool CZtAutomationBus::mServe(bool again, std::string* error)
{
    // Makes a second start harmless: an earlier connection gives its name back and is dropped
    // before a new one is made. After a lost connection mProcess has already reset the pointer,
    // and this returns at once.
    mStop();
    try {
        // Served again: on the bus the program first served on, never on another one.
        m_connection = again && !m_busAddress.empty() ? sdbus::createSessionBusConnectionWithAddress(m_busAddress)
                                                      : sdbus::createSessionBusConnection();
        // Every departure from the bus: a client that leaves is forgotten (the bus delivers this after
        // every call the client made, so a call is never outrun by its caller's departure).
        m_connection->addMatch(
            "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
            "member='NameOwnerChanged',arg2=''",
            [this](sdbus::Message& signal) { mOnNameOwnerChanged(signal); }, sdbus::floating_slot);
        // The exported object works on the connection by reference. It is therefore created after
        // the connection, and wherever both are dropped it is reset first.
        m_object = sdbus::createObject(*m_connection, m_names.objectPath);
        mRegisterMethods();
        m_object->finishRegistration();
        // The name is requested last, when the methods are already registered. A client that finds
        // the program by its name can then rely on the object being there; with the name taken
        // earlier, a quick first call could meet an object without methods.
        m_connection->requestName(m_names.busName);
        return true;
    } catch (const sdbus::Error& e) {
        // The error pointer is optional. The text has the form "name: message", with the D-Bus
        // error name in front.
        if (error)
            *error = e.getName() + ": " + e.getMessage();
        m_object.reset();
        m_connection.reset();
        return false;
    }
}

// Gives up the bus name but leaves the connection and the object in place, so clients that address
// the connection directly can still be answered while new ones no longer find the program by name.
// It may be called more than once and without a connection.
void CZtAutomationBus::mReleaseName()
{
    if (!m_connection)
        return;
    try {
        m_connection->releaseName(m_names.busName);
    } catch (const sdbus::Error&) {
        // A name never taken, given back already, or a bus already gone: nothing to give back.
    }
}

// Takes everything down in the reverse order of mServe: name, object, connection. Forgetting the
// clients here does not run m_onLastClientGone, as that callback is for clients that leave by
// themselves. Without a connection it does nothing.
void CZtAutomationBus::mStop()
{
    if (!m_connection)
        return;
    mReleaseName();
    m_object.reset();
    m_connection.reset();
    m_clients.clear();
}

// A connection whose bus has gone answers no poll data: its descriptor is still watched and mProcess
// runs at once, which finds the loss.
int CZtAutomationBus::mGetFd() const
{
    // poll ignores a negative descriptor, so a host can put this value into its poll set without
    // testing it first.
    if (!m_connection)
        return -1;
    try {
        // The descriptor is remembered on every successful query, because once the connection has
        // failed the library no longer gives it out and the handler below has only this copy to
        // return.
        return m_lastFd = m_connection->getEventLoopPollData().fd;
    } catch (const sdbus::Error&) {
        return m_lastFd;
    }
}

// The event mask to wait for, asked anew before each wait because it changes with the connection's
// state, for instance when output is still queued. An answer of 0 still lets poll report a hang-up
// or an error on the descriptor, since those are delivered whether asked for or not.
short CZtAutomationBus::mGetPollEvents() const
{
    try {
        return m_connection ? m_connection->getEventLoopPollData().events : 0;
    } catch (const sdbus::Error&) {
        return 0;
    }
}

// The longest time the host may wait, in the terms of poll: -1 waits without limit and is the
// answer when there is no connection. A failed connection answers 0, so that the wait ends at once
// and mProcess gets to see the loss.
int CZtAutomationBus::mGetTimeoutMs() const
{
    try {
        return m_connection ? m_connection->getEventLoopPollData().getPollTimeout() : -1;
    } catch (const sdbus::Error&) {
        return 0;
    }
}

// Tells a dead connection from a single failed message by asking for poll data, which throws once
// the connection is gone. It uses m_connection without a null test; mProcess makes that test
// before its loop.
bool CZtAutomationBus::mConnectionAlive() const
{
    try {
        m_connection->getEventLoopPollData();
        return true;
    } catch (const sdbus::Error&) {
        return false;
    }
}

// Handles everything that is waiting, then deals with the consequences in a fixed order: first a
// lost connection, then the departure of the last client. Both are only recorded inside the loop
// and acted on after it, so neither the connection nor the host's state is changed under a message
// still being handled.
void CZtAutomationBus::mProcess()
{
    // Stops re-entry. If a method body or a callback gets back here, for example by running the
    // host's event loop, the inner call returns at once and the waiting messages are left to the
    // outer loop.
    if (m_processing || !m_connection)
        return;
    m_processing = true;
    bool lost = false;
    // One readiness of the descriptor can stand for several messages, and some may already have
    // been read into the library's queue, where poll no longer sees them. The loop therefore goes
    // on until processPendingRequest reports that nothing is left.
    for (;;) {
        try {
            if (!m_connection->processPendingRequest())
                break;
        } catch (const sdbus::Error& e) {
            // The bus has gone: nothing more will arrive, and every further round would fail the same way.
            if (!mConnectionAlive()) {
                lost = true;
                break;
            }
            // A reply that could not be sent (its caller already gone) ends only that message.
            SystemTrace("CZtAutomationBus: " + e.getName() + ": " + e.getMessage());
        }
    }
    // Cleared before the steps below, so that a callback that runs the event loop again is not
    // turned away by the guard.
    m_processing = false;
    if (lost) {
        SystemTrace("CZtAutomationBus: the connection to the session bus is lost");
        // The dead connection is dropped by hand and not through mStop, which would first try to
        // give the name back over it. Resetting the pointer also makes the mStop inside mServe a
        // no-op.
        m_object.reset();
        m_connection.reset();
        // Clients are noted afresh by their next call on the new connection. The pending flag is
        // cleared too: the set is empty now because of the loss, not because the last client left,
        // and the host must not be told otherwise.
        m_clients.clear();
        m_lastClientGone = false;
        // The bus may have dropped only this connection (a message it would not carry): served anew
        // under the same name, clients still find the program. Only a bus that has gone is told.
        std::string error;
        if (mServe(true, &error)) {
            SystemTrace("CZtAutomationBus: serving anew on the session bus");
            return;
        }
        // Reached only when serving anew has failed. The server then has no connection, mGetFd
        // answers -1 and further calls of mProcess return at once until mStart succeeds again.
        if (m_onConnectionLost)
            m_onConnectionLost();
        return;
    }
    // A client that called in the same round as the last one left keeps the program.
    if (m_lastClientGone) {
        // The flag is cleared first and the set is tested again. Say client A leaves, which
        // empties the set and raises the flag, and B's call is handled later in the same loop: the
        // set now holds B, so the callback is not run. It will run when B leaves in its turn.
        m_lastClientGone = false;
        if (m_clients.empty() && m_onLastClientGone)
            m_onLastClientGone();
    }
}

// Records who is calling, by the unique connection name that the bus daemon puts on each message,
// such as ":1.42". That is also the name a departure signal carries, so the two can be matched. It
// has to run while the message is being handled, as the sender is read from the object's current
// message; without one it does nothing.
void CZtAutomationBus::mNoteCaller()
{
    const sdbus::Message* call = m_object ? m_object->getCurrentlyProcessedMessage() : nullptr;
    const std::string sender = call ? call->getSender() : std::string();
    // insert reports true only for a name not yet in the set, so repeated calls of one client
    // leave a single entry, and a single departure signal is enough to remove it.
    if (!sender.empty() && m_clients.insert(sender).second)
        m_hadClient = true;
}

// Only sets a flag; mProcess acts on it after its loop. The signal carries three strings: the
// name, its old owner and its new owner, which is empty when the name has gone.
void CZtAutomationBus::mOnNameOwnerChanged(sdbus::Message& signal)
{
    std::string name, oldOwner, newOwner;
    try {
        signal >> name >> oldOwner >> newOwner;
    } catch (const sdbus::Error&) {
        // A signal that does not hold three strings is ignored, leaving the client set as it was.
        return;
    }
    // The order of the tests matters. With the set holding only ":1.7", the signal (":1.7",
    // ":1.7", "") erases one entry, finds the set empty and raises the flag. When some other
    // program leaves, or a well-known name is given up, erase finds nothing and returns 0, so an
    // already empty set does not raise the flag again.
    if (newOwner.empty() && m_clients.erase(name) && m_clients.empty())
        m_lastClientGone = true;
}

// One method call: its caller noted as a client, the program told of the call's begin and end, and
// anything thrown turned into an HRESULT (nothing but a reply ever leaves the program).
template <typename F>
std::int32_t CZtAutomationBus::mCall(F&& body, Reason reason)
{
    // Counts each call on arrival, including one that later fails or ends by an exception.
    ++m_calls;
    mNoteCaller();
    m_automation.mOnScriptCall();
    // Pairs the two callbacks through scope. If body throws, the destructor still runs during
    // unwinding, so m_onCallEnds is called before the catch block makes the answer. If
    // m_onCallBegins itself throws, construction has not finished: body is not run, m_onCallEnds
    // is not called, and the call answers as any other exception does.
    struct AtWork {
        explicit AtWork(CZtAutomationBus& bus) : b(bus)
        {
            if (b.m_onCallBegins)
                b.m_onCallBegins();
        }
        // m_onCallEnds runs inside a destructor, which is noexcept by default, so the callback
        // must not throw: an exception leaving it would end the program.
        ~AtWork()
        {
            if (b.m_onCallEnds)
                b.m_onCallEnds();
        }
        // A copy would run m_onCallEnds a second time for a single begin.
        AtWork(const AtWork&) = delete;
        AtWork& operator=(const AtWork&) = delete;
        CZtAutomationBus& b;
    };
    // A script learns why its last call failed until its next call ends; a reason left over from the
    // calls before is never taken as this call's.
    ClearAutomationErrorText();
    try {
        // Named, so that it lives to the end of the block. An unnamed temporary would be destroyed
        // at the end of this statement, and the end would be reported before body had run.
        const AtWork atWork(*this);
        const std::int32_t hr = body();
        // With Reason::kKept the result is not noted, which GetErrorDescription uses. The note is
        // made while atWork is still alive, so the result is already recorded when m_onCallEnds
        // runs.
        if (reason == Reason::kReplaced)
            NoteAutomationCallResult(hr);
        return hr;
    } catch (const std::bad_alloc&) {
        // bad_alloc is caught ahead of the general case so that a shortage of memory keeps its own
        // code. Both handlers go through EndedByException whatever the reason argument says.
        return EndedByException(E_OUTOFMEMORY, "Insufficient memory to perform operation.");
    } catch (...) {
        return EndedByException(E_UNEXPECTED, "Internal application error.");
    }
}

// The way in for calls that alter the program's state: it asks the host whether it is busy and
// refuses or passes on to mCall. method is used only for the trace line. The body is not run at
// all for a refused call, so out values keep what the lambda initialised them to.
template <typename F>
std::int32_t CZtAutomationBus::mChange(const char* method, F&& body)
{
    bool busy = false;
    try {
        // Without an m_isBusy callback the program counts as never busy and every change goes
        // through.
        busy = m_isBusy && m_isBusy();
    } catch (...) {
        // If the question itself fails the state is unknown, and refusing is the answer that
        // changes nothing.
        busy = true;
    }
    if (busy) {
        // A refused call does not reach mCall, so the counting and the noting of its caller are
        // repeated here. A client whose only call was refused is still a client, and its departure
        // is noticed. The begin and end callbacks and mOnScriptCall are left out, as no work is
        // done.
        ++m_calls;
        mNoteCaller();
        SystemTrace(std::string("CZtAutomationBus: ") + method + " refused: the program is busy");
        // Clears what an earlier call left before the busy code is noted, so that an old reason is
        // not given for this refusal.
        ClearAutomationErrorText();
        NoteAutomationCallResult(ZT_E_BUSY);
        return ZT_E_BUSY;
    }
    return mCall(std::forward<F>(body));
}

// Declares the whole bus interface. sdbus-c++ derives each D-Bus signature from the lambda's
// parameter and return types, so changing a C++ type here changes the interface that clients call:
// std::int16_t is "n", std::int32_t is "i", std::uint8_t is "y", and a vector of double is "ad".
// The parameter names only appear in introspection; arguments are matched by position. mServe
// calls this once for each new object, before finishRegistration.
void CZtAutomationBus::mRegisterMethods()
{
    const std::string& iface = m_names.interfaceName;
    // 1
    m_object->registerMethod("CreateSystem").onInterface(iface).withOutputParamNames("hr").implementedAs([this]() {
        // The inner lambda captures by reference, which is sound here and below because mChange
        // and mCall run it before they return and do not keep it.
        return mChange("CreateSystem", [&] { return m_automation.CreateSystem(); });
    });
    // 2
    m_object->registerMethod("OpenSystem")
        .onInterface(iface)
        .withInputParamNames("bstrProjNameWithPath")
        .withOutputParamNames("hr")
        .implementedAs([this](const std::string& bstrProjNameWithPath) {
            return mChange("OpenSystem", [&] { return m_automation.OpenSystem(bstrProjNameWithPath); });
        });
    // 3
    m_object->registerMethod("SaveSystem")
        .onInterface(iface)
        .withInputParamNames("bstrSystemNameWithAbsPath", "bOverwriteExistingSystem")
        .withOutputParamNames("hr")
        .implementedAs([this](const std::string& bstrSystemNameWithAbsPath, std::uint8_t bOverwriteExistingSystem) {
            // The overwrite flag travels as a byte, "y", and not as a D-Bus boolean. The call's in
            // signature is therefore "sy", and a client that sends "b" does not match it. The
            // other flags of this interface are declared in the same way.
            return mChange("SaveSystem", [&] { return m_automation.SaveSystem(bstrSystemNameWithAbsPath, bOverwriteExistingSystem); });
        });
    // 4
    m_object->registerMethod("GenerateCode").onInterface(iface).withOutputParamNames("hr").implementedAs([this]() {
        return mChange("GenerateCode", [&] { return m_automation.GenerateCode(); });
    });
    // 5
    m_object->registerMethod("CloseSystem").onInterface(iface).withOutputParamNames("hr").implementedAs([this]() {
        return mChange("CloseSystem", [&] { return m_automation.CloseSystem(); });
    });
    // 6
    m_object->registerMethod("BeginMessage")
        .onInterface(iface)
        .withInputParamNames("bDisableInterrupts")
        .withOutputParamNames("hr")
        .implementedAs([this](std::uint8_t bDisableInterrupts) {
            // Goes through mCall, so it is answered even while the program is busy. The same holds
            // for EndMessage, SetDemandRenderMode, DemandRender and the Get methods; the remaining
            // automation methods are refused in that state.
            return mCall([&] { return m_automation.BeginMessage(bDisableInterrupts); });
        });
    // 7
    m_object->registerMethod("EndMessage").onInterface(iface).withOutputParamNames("hr").implementedAs([this]() {
        return mCall([&] { return m_automation.EndMessage(); });
    });
    // 8
    m_object->registerMethod("GetOpenAtomicSectionCount")
        .onInterface(iface)
        .withOutputParamNames("hr", "pASectCount")
        .implementedAs([this]() {
            // The pattern for all methods with out values: the locals start at zero or empty, the
            // call fills them, and Reply sends them even on failure. Since a failed call may leave
            // them untouched, the initial value is what keeps an undefined number from going onto
            // the bus.
            std::int32_t pASectCount = 0;
            // The call is a statement of its own and not an argument of Reply. C++ does not fix
            // the order in which arguments are evaluated, and the out value has to be filled
            // before it is read.
            const std::int32_t hr = mCall([&] { return m_automation.GetOpenAtomicSectionCount(&pASectCount); });
            return Reply(hr, pASectCount);
        });
    // 9
    m_object->registerMethod("SetDemandRenderMode")
        .onInterface(iface)
        .withInputParamNames("bMode")
        .withOutputParamNames("hr")
        .implementedAs(
            [this](std::uint8_t bMode) { return mCall([&] { return m_automation.SetDemandRenderMode(bMode); }); });
    // 10
    m_object->registerMethod("DemandRender")
        .onInterface(iface)
        .withInputParamNames("nInSamplesCount", "pSAInBuffer")
        .withOutputParamNames("hr", "pSAOutBuffer")
        .implementedAs([this](std::int32_t nInSamplesCount, const std::vector<double>& pSAInBuffer) {
            // Both buffers are handed over by address. The input vector is a const reference to
            // the decoded message argument, so the samples are not copied again on this side.
            std::vector<double> pSAOutBuffer;
            std::int32_t hr =
                mCall([&] { return m_automation.DemandRender(nInSamplesCount, &pSAInBuffer, &pSAOutBuffer); });
            // The output is checked only after rendering, so an answer that is too large is
            // refused once its work has been done. The caller then sees an invalid parameter and
            // an empty buffer.
            KeepToOneArray(hr, pSAOutBuffer);
            return Reply(hr, pSAOutBuffer);
        });
    // 11
    m_object->registerMethod("GetSystemInfo")
        .onInterface(iface)
        .withOutputParamNames("hr", "pbstrProjName", "pbstrProjPath", "pToolMode", "pbstrPlatformName",
                              "pbstrPlatformFileName")
        .implementedAs([this]() {
            std::string pbstrProjName;
            std::string pbstrProjPath;
            std::int16_t pToolMode = 0;
            std::string pbstrPlatformName;
            std::string pbstrPlatformFileName;
            const std::int32_t hr = mCall([&] {
                return m_automation.GetSystemInfo(&pbstrProjName, &pbstrProjPath, &pToolMode, &pbstrPlatformName,
                                                  &pbstrPlatformFileName);
            });
            // Five out values follow hr, giving the out signature "issnss". The three strings
            // between and around the number go through the UTF-8 conversion; the mode passes
            // unchanged.
            return Reply(hr, pbstrProjName, pbstrProjPath, pToolMode, pbstrPlatformName,
                                   pbstrPlatformFileName);
        });
    // 12
    m_object->registerMethod("GetEnvVariable")
        .onInterface(iface)
        .withInputParamNames("nWhichOne")
        .withOutputParamNames("hr", "pdOutValue")
        .implementedAs([this](std::int16_t nWhichOne) {
            double pdOutValue = 0;
            const std::int32_t hr = mCall([&] { return m_automation.GetEnvVariable(nWhichOne, &pdOutValue); });
            return Reply(hr, pdOutValue);
        });
    // 13
    m_object->registerMethod("SetEnvVariable")
        .onInterface(iface)
        .withInputParamNames("nWhichOne", "dValue")
        .withOutputParamNames("hr")
        .implementedAs([this](std::int16_t nWhichOne, double dValue) {
            return mChange("SetEnvVariable", [&] { return m_automation.SetEnvVariable(nWhichOne, dValue); });
        });
    // 14
    m_object->registerMethod("SetToolMode")
        .onInterface(iface)
        .withInputParamNames("nToolMode")
        .withOutputParamNames("hr")
        .implementedAs(
            [this](std::int16_t nToolMode) { return mChange("SetToolMode", [&] { return m_automation.SetToolMode(nToolMode); }); });
    // 15
    m_object->registerMethod("GetListOfTickSizes")
        .onInterface(iface)
        .withOutputParamNames("hr", "pSAOutTickSizes")
        .implementedAs([this]() {
            std::vector<double> pSAOutTickSizes;
            std::int32_t hr = mCall([&] { return m_automation.GetListOfTickSizes(&pSAOutTickSizes); });
            KeepToOneArray(hr, pSAOutTickSizes);
            return Reply(hr, pSAOutTickSizes);
        });
    // 16
    m_object->registerMethod("GetLayoutCount")
        .onInterface(iface)
        .withOutputParamNames("hr", "pLayCount")
        .implementedAs([this]() {
            std::int16_t pLayCount = 0;
            const std::int32_t hr = mCall([&] { return m_automation.GetLayoutCount(&pLayCount); });
            return Reply(hr, pLayCount);
        });
    // 17
    m_object->registerMethod("GetLayoutInfo")
        .onInterface(iface)
        .withInputParamNames("nLayoutIndex")
        .withOutputParamNames("hr", "pbstrLayoutName", "pSamplingRatesOutBuffer")
        .implementedAs([this](std::int16_t nLayoutIndex) {
            std::string pbstrLayoutName;
            std::vector<double> pSamplingRatesOutBuffer;
            std::int32_t hr = mCall(
                [&] { return m_automation.GetLayoutInfo(nLayoutIndex, &pbstrLayoutName, &pSamplingRatesOutBuffer); });
            // Only the sampling rates are measured. If they do not fit, the caller gets the
            // failure code and an empty list, but still the layout's name.
            KeepToOneArray(hr, pSamplingRatesOutBuffer);
            return Reply(hr, pbstrLayoutName, pSamplingRatesOutBuffer);
        });
    // 18
    m_object->registerMethod("GetLayoutIOPinInfo")
        .onInterface(iface)
        .withInputParamNames("nLayoutIndex")
        .withOutputParamNames("hr", "pLayInputCount", "pbstrInPinNames", "pLayOutputCount", "pbstrOutPinNames")
        .implementedAs([this](std::int16_t nLayoutIndex) {
            std::int32_t pLayInputCount = 0;
            std::string pbstrInPinNames;
            std::int32_t pLayOutputCount = 0;
            std::string pbstrOutPinNames;
            const std::int32_t hr = mCall([&] {
                return m_automation.GetLayoutIOPinInfo(nLayoutIndex, &pLayInputCount, &pbstrInPinNames,
                                                       &pLayOutputCount, &pbstrOutPinNames);
            });
            return Reply(hr, pLayInputCount, pbstrInPinNames, pLayOutputCount, pbstrOutPinNames);
        });
    // 19
    m_object->registerMethod("GetActiveLayout")
        .onInterface(iface)
        .withOutputParamNames("hr", "pbstrLayoutName", "psLayIndex")
        .implementedAs([this]() {
            std::string pbstrLayoutName;
            std::int16_t psLayIndex = 0;
            const std::int32_t hr = mCall([&] { return m_automation.GetActiveLayout(&pbstrLayoutName, &psLayIndex); });
            return Reply(hr, pbstrLayoutName, psLayIndex);
        });
    // 20
    m_object->registerMethod("SetActiveLayout")
        .onInterface(iface)
        .withInputParamNames("nLayoutIndex")
        .withOutputParamNames("hr")
        .implementedAs([this](std::int16_t nLayoutIndex) {
            return mChange("SetActiveLayout", [&] { return m_automation.SetActiveLayout(nLayoutIndex); });
        });
    // 21
    m_object->registerMethod("RefreshModulesFromXML")
        .onInterface(iface)
        .withInputParamNames("nLayoutIndex")
        .withOutputParamNames("hr")
        .implementedAs([this](std::int16_t nLayoutIndex) {
            return mChange("RefreshModulesFromXML", [&] { return m_automation.RefreshModulesFromXML(nLayoutIndex); });
        });
    // 22
    m_object->registerMethod("GetListOfClassNames")
        .onInterface(iface)
        .withOutputParamNames("hr", "pClassNameOutBuffer")
        .implementedAs([this]() {
            std::vector<std::string> pClassNameOutBuffer;
            std::int32_t hr = mCall([&] { return m_automation.GetListOfClassNames(&pClassNameOutBuffer); });
            // The conversion comes before the size check because it can change the length of a
            // text, and the limit applies to the bytes that are sent. Reply runs its own
            // conversion on the result afterwards.
            pClassNameOutBuffer = ValidOut(std::move(pClassNameOutBuffer));   // measured as sent
            KeepToOneArray(hr, pClassNameOutBuffer);
            return Reply(hr, pClassNameOutBuffer);
        });
    // 23
    m_object->registerMethod("GetModuleCount")
        .onInterface(iface)
        .withOutputParamNames("hr", "pModCount")
        .implementedAs([this]() {
            std::int32_t pModCount = 0;
            const std::int32_t hr = mCall([&] { return m_automation.GetModuleCount(&pModCount); });
            return Reply(hr, pModCount);
        });
    // 24
    m_object->registerMethod("GetModuleInfoByIndex")
        .onInterface(iface)
        .withInputParamNames("nModIndex")
        .withOutputParamNames("hr", "pbstrModInstName", "pbstrClassName", "pbstrBrowserName", "pnModuleStatus",
                              "pbstrVersion", "pnNumHighLevelVars", "pnNumLowLevelVars", "pnNumInputGroups",
                              "pnNumOutputGroups")
        .implementedAs([this](std::int32_t nModIndex) {
            std::string pbstrModInstName;
            std::string pbstrClassName;
            std::string pbstrBrowserName;
            std::int16_t pnModuleStatus = 0;
            std::string pbstrVersion;
            std::int32_t pnNumHighLevelVars = 0;
            std::int32_t pnNumLowLevelVars = 0;
            std::int32_t pnNumInputGroups = 0;
            std::int32_t pnNumOutputGroups = 0;
            const std::int32_t hr = mCall([&] {
                return m_automation.GetModuleInfoByIndex(
                    nModIndex, &pbstrModInstName, &pbstrClassName, &pbstrBrowserName, &pnModuleStatus, &pbstrVersion,
                    &pnNumHighLevelVars, &pnNumLowLevelVars, &pnNumInputGroups, &pnNumOutputGroups);
            });
            // Ten out arguments in all. The four counts at the end are of one type, so a swap here
            // would compile and show up only as wrong numbers at the client; the order has to be
            // kept equal to the name list above.
            return Reply(hr, pbstrModInstName, pbstrClassName, pbstrBrowserName, pnModuleStatus, pbstrVersion,
                                   pnNumHighLevelVars, pnNumLowLevelVars, pnNumInputGroups, pnNumOutputGroups);
        });
    // 25
    m_object->registerMethod("GetModuleInfoByName")
        .onInterface(iface)
        .withInputParamNames("bstrModInstName")
        .withOutputParamNames("hr", "pbstrClassName", "pbstrBrowserName", "pnModuleStatus", "pbstrVersion",
                              "pnNumHighLevelVars", "pnNumLowLevelVars", "pnNumInputGroups", "pnNumOutputGroups")
        .implementedAs([this](const std::string& bstrModInstName) {
            std::string pbstrClassName;
            std::string pbstrBrowserName;
            std::int16_t pnModuleStatus = 0;
            std::string pbstrVersion;
            std::int32_t pnNumHighLevelVars = 0;
            std::int32_t pnNumLowLevelVars = 0;
            std::int32_t pnNumInputGroups = 0;
            std::int32_t pnNumOutputGroups = 0;
            const std::int32_t hr = mCall([&] {
                return m_automation.GetModuleInfoByName(bstrModInstName, &pbstrClassName, &pbstrBrowserName,
                                                        &pnModuleStatus, &pbstrVersion, &pnNumHighLevelVars,
                                                        &pnNumLowLevelVars, &pnNumInputGroups, &pnNumOutputGroups);
            });
            // The same answer as GetModuleInfoByIndex without the instance name, which the caller
            // supplied. A client that decodes both must allow for that shift by one position.
            return Reply(hr, pbstrClassName, pbstrBrowserName, pnModuleStatus, pbstrVersion,
                                   pnNumHighLevelVars, pnNumLowLevelVars, pnNumInputGroups, pnNumOutputGroups);
        });
    // 26
    m_object->registerMethod("GetModuleInputGroupInfo")
        .onInterface(iface)
        .withInputParamNames("bstrModInstName", "nIndex")
        .withOutputParamNames("hr", "pbstrInGroupName", "pnNumPins", "pnPinType", "pnMinCount", "pnMaxCount",
                              "pbIsFixedNumOfIO")
        .implementedAs([this](const std::string& bstrModInstName, std::int32_t nIndex) {
            std::string pbstrInGroupName;
            std::int32_t pnNumPins = 0;
            std::int32_t pnPinType = 0;
            std::int32_t pnMinCount = 0;
            std::int32_t pnMaxCount = 0;
            std::uint8_t pbIsFixedNumOfIO = 0;
            const std::int32_t hr = mCall([&] {
                return m_automation.GetModuleInputGroupInfo(bstrModInstName, nIndex, &pbstrInGroupName, &pnNumPins,
                                                            &pnPinType, &pnMinCount, &pnMaxCount, &pbIsFixedNumOfIO);
            });
            // The last value is a byte flag after five other out values, which makes the out
            // signature "isiiiiy". GetModuleOutputGroupInfo answers with the same layout.
            return Reply(hr, pbstrInGroupName, pnNumPins, pnPinType, pnMinCount, pnMaxCount,
                                   pbIsFixedNumOfIO);
        });
    // 27
    m_object->registerMethod("GetModuleOutputGroupInfo")
        .onInterface(iface)
        .withInputParamNames("bstrModInstName", "nIndex")
        .withOutputParamNames("hr", "pbstrOutGroupName", "pnNumPins", "pnPinType", "pnMinCount", "pnMaxCount",
                              "pbIsFixedNumOfIO")
        .implementedAs([this](const std::string& bstrModInstName, std::int32_t nIndex) {
            std::string pbstrOutGroupName;
            std::int32_t pnNumPins = 0;
            std::int32_t pnPinType = 0;
            std::int32_t pnMinCount = 0;
            std::int32_t pnMaxCount = 0;
            std::uint8_t pbIsFixedNumOfIO = 0;
            const std::int32_t hr = mCall([&] {
                return m_automation.GetModuleOutputGroupInfo(bstrModInstName, nIndex, &pbstrOutGroupName, &pnNumPins,
                                                             &pnPinType, &pnMinCount, &pnMaxCount, &pbIsFixedNumOfIO);
            });
            return Reply(hr, pbstrOutGroupName, pnNumPins, pnPinType, pnMinCount, pnMaxCount,
                                   pbIsFixedNumOfIO);
        });
    // 28
    m_object->registerMethod("SetModuleStatus")
        .onInterface(iface)
        .withInputParamNames("bstrModName", "nModuleStatus")
        .withOutputParamNames("hr")
        .implementedAs([this](const std::string& bstrModName, std::int16_t nModuleStatus) {
            return mChange("SetModuleStatus", [&] { return m_automation.SetModuleStatus(bstrModName, nModuleStatus); });
        });
    // 29
    m_object->registerMethod("AddModuleToLayout")
        .onInterface(iface)
        .withInputParamNames("nLayoutIndex", "bstrModName", "nXScreenLoc", "nYScreenLoc")
        .withOutputParamNames("hr", "pbstrModInstName", "pnModIndex")
        .implementedAs([this](std::int16_t nLayoutIndex, const std::string& bstrModName, std::int32_t nXScreenLoc,
                              std::int32_t nYScreenLoc) {
            std::string pbstrModInstName;
            std::int32_t pnModIndex = 0;
            // A changing call that also has out values. If it is refused as busy the lambda does
            // not run, and the reply carries an empty name and index 0. Index 0 alone therefore
            // does not show that a module was added; the caller has to look at hr first.
            const std::int32_t hr = mChange("AddModuleToLayout", [&] {
                return m_automation.AddModuleToLayout(nLayoutIndex, bstrModName, nXScreenLoc, nYScreenLoc,
                                                      &pbstrModInstName, &pnModIndex);
            });
            return Reply(hr, pbstrModInstName, pnModIndex);
        });
    // 30
    m_object->registerMethod("RemoveModuleFromLayout")
        .onInterface(iface)
        .withInputParamNames("nLayoutIndex", "nModIndex")
        .withOutputParamNames("hr")
        .implementedAs([this](std::int16_t nLayoutIndex, std::int32_t nModIndex) {
            return mChange("RemoveModuleFromLayout", [&] { return m_automation.RemoveModuleFromLayout(nLayoutIndex, nModIndex); });
        });
    // 31
    m_object->registerMethod("WireModulesInLayout")
        .onInterface(iface)
        .withInputParamNames("nLayoutIndex", "bstrDestModInstanceName", "nDestModPinNumber",
                             "bstrSourceModInstanceName", "nSourceModPinNumber")
        .withOutputParamNames("hr")
        .implementedAs([this](std::int16_t nLayoutIndex, const std::string& bstrDestModInstanceName,
                              std::int16_t nDestModPinNumber, const std::string& bstrSourceModInstanceName,
                              std::int16_t nSourceModPinNumber) {
            // The destination comes before the source, each as a name followed by a pin number.
            // The two halves have identical types, so a client that passes them the other way
            // round is not stopped by the signature; UnwireModuleInLayout keeps the same order.
            return mChange("WireModulesInLayout", [&] {
                return m_automation.WireModulesInLayout(nLayoutIndex, bstrDestModInstanceName, nDestModPinNumber,
                                                        bstrSourceModInstanceName, nSourceModPinNumber);
            });
        });
    // 32
    m_object->registerMethod("UnwireModuleInLayout")
        .onInterface(iface)
        .withInputParamNames("nLayoutIndex", "bstrDestModInstanceName", "nDestModPinNumber",
                             "bstrSourceModInstanceName", "nSourceModPinNumber")
        .withOutputParamNames("hr")
        .implementedAs([this](std::int16_t nLayoutIndex, const std::string& bstrDestModInstanceName,
                              std::int16_t nDestModPinNumber, const std::string& bstrSourceModInstanceName,
                              std::int16_t nSourceModPinNumber) {
            return mChange("UnwireModuleInLayout", [&] {
                return m_automation.UnwireModuleInLayout(nLayoutIndex, bstrDestModInstanceName, nDestModPinNumber,
                                                         bstrSourceModInstanceName, nSourceModPinNumber);
            });
        });
    // 33
    m_object->registerMethod("GetModuleWiringInfo")
        .onInterface(iface)
        .withInputParamNames("nLayoutIndex", "bstrModInstanceName", "nModPinNumber")
        .withOutputParamNames("hr", "psConnPinCount", "pSAConnectedModInstName", "pSAConnectedModPinNumber")
        .implementedAs(
            [this](std::int16_t nLayoutIndex, const std::string& bstrModInstanceName, std::int16_t nModPinNumber) {
                std::int16_t psConnPinCount = 0;
                std::vector<std::string> pSAConnectedModInstName;
                std::vector<std::int16_t> pSAConnectedModPinNumber;
                const std::int32_t hr = mCall([&] {
                    return m_automation.GetModuleWiringInfo(nLayoutIndex, bstrModInstanceName, nModPinNumber,
                                                            &psConnPinCount, &pSAConnectedModInstName,
                                                            &pSAConnectedModPinNumber);
                });
                // The out signature is "inasan": the result, a count, the names and the pin
                // numbers. The names are converted to UTF-8 one by one, so the array keeps its
                // length and order, and entry i of one array stays beside entry i of the other.
                return Reply(hr, psConnPinCount, pSAConnectedModInstName, pSAConnectedModPinNumber);
            });
    // 34
    m_object->registerMethod("GetModuleOnScreenLocation")
        .onInterface(iface)
        .withInputParamNames("nLayoutIndex", "bstrModInstName")
        .withOutputParamNames("hr", "pnXScreenLoc", "pnYScreenLoc")
        .implementedAs([this](std::int16_t nLayoutIndex, const std::string& bstrModInstName) {
            std::int32_t pnXScreenLoc = 0;
            std::int32_t pnYScreenLoc = 0;
            const std::int32_t hr = mCall([&] {
                return m_automation.GetModuleOnScreenLocation(nLayoutIndex, bstrModInstName, &pnXScreenLoc,
                                                              &pnYScreenLoc);
            });
            return Reply(hr, pnXScreenLoc, pnYScreenLoc);
        });
    // 35
    m_object->registerMethod("GetVariableInfoByIndex")
        .onInterface(iface)
        .withInputParamNames("bstrModName", "nVarIndex", "nMode")
        .withOutputParamNames("hr", "pbstrVarName", "pnType", "pdRangeMin", "pdRangeMax")
        .implementedAs([this](const std::string& bstrModName, std::int32_t nVarIndex, std::uint8_t nMode) {
            // Name, type and the two range limits start out empty or zero, so after a failure the
            // range reads as 0 to 0. That is no sign of a real range, and hr decides whether it
            // means anything.
            std::string pbstrVarName;
            std::int32_t pnType = 0;
            double pdRangeMin = 0;
            double pdRangeMax = 0;
            const std::int32_t hr = mCall([&] {
                return m_automation.GetVariableInfoByIndex(bstrModName, nVarIndex, nMode, &pbstrVarName, &pnType,
                                                           &pdRangeMin, &pdRangeMax);
            });
            return Reply(hr, pbstrVarName, pnType, pdRangeMin, pdRangeMax);
        });
    // 36
    m_object->registerMethod("GetVariableInfoByName")
        .onInterface(iface)
        .withInputParamNames("bstrModName", "bstrVarName")
        .withOutputParamNames("hr", "pnType", "pdRangeMin", "pdRangeMax")
        .implementedAs([this](const std::string& bstrModName, const std::string& bstrVarName) {
            std::int32_t pnType = 0;
            double pdRangeMin = 0;
            double pdRangeMax = 0;
            const std::int32_t hr = mCall([&] {
                return m_automation.GetVariableInfoByName(bstrModName, bstrVarName, &pnType, &pdRangeMin, &pdRangeMax);
            });
            return Reply(hr, pnType, pdRangeMin, pdRangeMax);
        });
    // 37
    m_object->registerMethod("GetVariableValue")
        .onInterface(iface)
        .withInputParamNames("bstrModInstName", "bstrVarName", "nMode")
        .withOutputParamNames("hr", "pfValue")
        .implementedAs([this](const std::string& bstrModInstName, const std::string& bstrVarName, std::uint8_t nMode) {
            double pfValue = 0;
            const std::int32_t hr =
                mCall([&] { return m_automation.GetVariableValue(bstrModInstName, bstrVarName, nMode, &pfValue); });
            return Reply(hr, pfValue);
        });
    // 38
    m_object->registerMethod("GetVariableArraySize")
        .onInterface(iface)
        .withInputParamNames("bstrModName", "bstrVarName")
        .withOutputParamNames("hr", "pSize")
        .implementedAs([this](const std::string& bstrModName, const std::string& bstrVarName) {
            std::int32_t pSize = 0;
            const std::int32_t hr =
                mCall([&] { return m_automation.GetVariableArraySize(bstrModName, bstrVarName, &pSize); });
            return Reply(hr, pSize);
        });
    // 39
    m_object->registerMethod("GetVariableArrayElement")
        .onInterface(iface)
        .withInputParamNames("bstrModName", "bstrVarName", "nIndex", "nMode")
        .withOutputParamNames("hr", "pfValue")
        .implementedAs([this](const std::string& bstrModName, const std::string& bstrVarName, std::int32_t nIndex,
                              std::uint8_t nMode) {
            double pfValue = 0;
            // The index is passed on exactly as received, signed and without a range check at this
            // level; what comes back in hr is the automation object's own judgement.
            const std::int32_t hr = mCall([&] {
                return m_automation.GetVariableArrayElement(bstrModName, bstrVarName, nIndex, nMode, &pfValue);
            });
            return Reply(hr, pfValue);
        });
    // 40
    m_object->registerMethod("GetVariableArray")
        .onInterface(iface)
        .withInputParamNames("bstrModInstName", "bstrVarName", "startIndex", "count", "nMode", "bIsAtomicRead")
        .withOutputParamNames("hr", "pSAOutDoubleBuffer")
        .implementedAs([this](const std::string& bstrModInstName, const std::string& bstrVarName,
                              std::int32_t startIndex, std::int32_t count, std::uint8_t nMode,
                              std::uint8_t bIsAtomicRead) {
            std::vector<double> pSAOutDoubleBuffer;
            // hr is not const because KeepToOneArray may replace a success by an invalid
            // parameter. The size is judged by what the call put into the buffer, not by the count
            // the caller asked for.
            std::int32_t hr = mCall([&] {
                return m_automation.GetVariableArray(bstrModInstName, bstrVarName, startIndex, count, nMode,
                                                     bIsAtomicRead, &pSAOutDoubleBuffer);
            });
            KeepToOneArray(hr, pSAOutDoubleBuffer);
            return Reply(hr, pSAOutDoubleBuffer);
        });
    // 41
    m_object->registerMethod("SetVariableValue")
        .onInterface(iface)
        .withInputParamNames("bstrModInstName", "bstrVarName", "dValue", "nMode")
        .withOutputParamNames("hr")
        .implementedAs([this](const std::string& bstrModInstName, const std::string& bstrVarName, double dValue,
                              std::uint8_t nMode) {
            return mChange("SetVariableValue", [&] { return m_automation.SetVariableValue(bstrModInstName, bstrVarName, dValue, nMode); });
        });
    // 42
    m_object->registerMethod("SetVariableRange")
        .onInterface(iface)
        .withInputParamNames("bstrModInstName", "bstrVarName", "pfMin", "pfMax")
        .withOutputParamNames("hr")
        .implementedAs(
            [this](const std::string& bstrModInstName, const std::string& bstrVarName, double pfMin, double pfMax) {
                return mChange("SetVariableRange", [&] { return m_automation.SetVariableRange(bstrModInstName, bstrVarName, pfMin, pfMax); });
            });
    // 43
    m_object->registerMethod("SetVariableArrayElement")
        .onInterface(iface)
        .withInputParamNames("bstrModName", "bstrVarName", "fValue", "nIndex", "nMode")
        .withOutputParamNames("hr")
        .implementedAs([this](const std::string& bstrModName, const std::string& bstrVarName, double fValue,
                              std::int32_t nIndex, std::uint8_t nMode) {
            // The value stands before the index and the mode, giving the in signature "ssdiy",
            // whereas GetVariableArrayElement takes the index right after the names. Clients
            // depend on these positions, so the two should not be made alike.
            return mChange("SetVariableArrayElement", 
                [&] { return m_automation.SetVariableArrayElement(bstrModName, bstrVarName, fValue, nIndex, nMode); });
        });
    // 44
    m_object->registerMethod("SetVariableArray")
        .onInterface(iface)
        .withInputParamNames("bstrModInstName", "bstrVarName", "startIndex", "count", "pSAInDoubleBuffer", "mode")
        .withOutputParamNames("hr")
        .implementedAs([this](const std::string& bstrModInstName, const std::string& bstrVarName,
                              std::int32_t startIndex, std::int32_t count, const std::vector<double>& pSAInDoubleBuffer,
                              std::uint8_t mode) {
            // count and the array arrive as separate arguments and are both passed on as they
            // came; they are not compared here. The array goes by address, which stays valid
            // because the call ends before the lambda returns.
            return mChange("SetVariableArray", [&] {
                return m_automation.SetVariableArray(bstrModInstName, bstrVarName, startIndex, count,
                                                     &pSAInDoubleBuffer, mode);
            });
        });
    // 45
    m_object->registerMethod("CreatePreset")
        .onInterface(iface)
        .withInputParamNames("nLayoutIndex", "bstrModInstNameList", "bIsDefault", "bIsInBuild", "bstrPresetName")
        .withOutputParamNames("hr")
        .implementedAs([this](std::int16_t nLayoutIndex, const std::string& bstrModInstNameList,
                              std::uint8_t bIsDefault, std::uint8_t bIsInBuild, const std::string& bstrPresetName) {
            // The name list is one string and is handed on whole, without being split here. The
            // two flags follow each other as bytes, in the order default and then in-build, as
            // they do in the two preset attribute methods.
            return mChange("CreatePreset", [&] {
                return m_automation.CreatePreset(nLayoutIndex, bstrModInstNameList, bIsDefault, bIsInBuild,
                                                 bstrPresetName);
            });
        });
    // 46
    m_object->registerMethod("ApplyPreset")
        .onInterface(iface)
        .withInputParamNames("nLayoutIndex", "bstrPresetName")
        .withOutputParamNames("hr")
        .implementedAs([this](std::int16_t nLayoutIndex, const std::string& bstrPresetName) {
            return mChange("ApplyPreset", [&] { return m_automation.ApplyPreset(nLayoutIndex, bstrPresetName); });
        });
    // 47
    m_object->registerMethod("DeletePreset")
        .onInterface(iface)
        .withInputParamNames("nLayoutIndex", "bstrPresetName")
        .withOutputParamNames("hr")
        .implementedAs([this](std::int16_t nLayoutIndex, const std::string& bstrPresetName) {
            return mChange("DeletePreset", [&] { return m_automation.DeletePreset(nLayoutIndex, bstrPresetName); });
        });
    // 48
    m_object->registerMethod("GetPresetList")
        .onInterface(iface)
        .withInputParamNames("nLayoutIndex")
        .withOutputParamNames("hr", "pbstrPresetNameList")
        .implementedAs([this](std::int16_t nLayoutIndex) {
            std::string pbstrPresetNameList;
            const std::int32_t hr =
                mCall([&] { return m_automation.GetPresetList(nLayoutIndex, &pbstrPresetNameList); });
            return Reply(hr, pbstrPresetNameList);
        });
    // 49
    m_object->registerMethod("GetPresetAttributes")
        .onInterface(iface)
        .withInputParamNames("nLayoutIndex", "bstrPresetName")
        .withOutputParamNames("hr", "pbIsDefault", "pbIsInBuild")
        .implementedAs([this](std::int16_t nLayoutIndex, const std::string& bstrPresetName) {
            std::uint8_t pbIsDefault = 0;
            std::uint8_t pbIsInBuild = 0;
            // Reading the attributes goes through mCall, so a script can still ask for them while
            // the program is busy, although SetPresetAttributes would be refused at that moment.
            const std::int32_t hr = mCall([&] {
                return m_automation.GetPresetAttributes(nLayoutIndex, bstrPresetName, &pbIsDefault, &pbIsInBuild);
            });
            return Reply(hr, pbIsDefault, pbIsInBuild);
        });
    // 50
    m_object->registerMethod("SetPresetAttributes")
        .onInterface(iface)
        .withInputParamNames("nLayoutIndex", "bstrPresetName", "bIsDefault", "bIsInBuild")
        .withOutputParamNames("hr")
        .implementedAs([this](std::int16_t nLayoutIndex, const std::string& bstrPresetName, std::uint8_t bIsDefault,
                              std::uint8_t bIsInBuild) {
            return mChange("SetPresetAttributes", 
                [&] { return m_automation.SetPresetAttributes(nLayoutIndex, bstrPresetName, bIsDefault, bIsInBuild); });
        });
    // 51
    m_object->registerMethod("GetErrorDescription")
        .onInterface(iface)
        .withInputParamNames("nErrCode")
        .withOutputParamNames("hr", "pbstrErrorDesc")
        .implementedAs([this](std::int32_t nErrCode) {
            // The code the caller asks about is a signed 32-bit number, as each hr in this
            // interface is. HRESULT failures have the top bit set and so arrive negative:
            // 0x8000FFFF is -2147418113 on the bus. A client should send back the number just as
            // it received it.
            std::string pbstrErrorDesc;
            // Asking why is no call of its own: the reason stays for the next question.
            const std::int32_t hr = mCall([&] { return m_automation.GetErrorDescription(nErrCode, &pbstrErrorDesc); },
                                          Reason::kKept);
            return Reply(hr, pbstrErrorDesc);
        });
    // 52
    m_object->registerMethod("SetModuleIOPinCount")
        .onInterface(iface)
        .withInputParamNames("nLayoutIndex", "bstrModInstanceName", "nInputGroupIndex", "nNewPinCountInGroup",
                             "nInIndexToModify", "nOutputGroupIndex", "nNewPinCountOutGroup", "nOutIndexToModify")
        .withOutputParamNames("hr")
        .implementedAs([this](std::int16_t nLayoutIndex, const std::string& bstrModInstanceName,
                              std::int16_t nInputGroupIndex, std::int16_t nNewPinCountInGroup,
                              std::int16_t nInIndexToModify, std::int16_t nOutputGroupIndex,
                              std::int16_t nNewPinCountOutGroup, std::int16_t nOutIndexToModify) {
            // Apart from the layout index and the name, six 16-bit numbers follow: three for the
            // input group, then three for the output group. All have one type, so neither the
            // compiler nor the bus would notice two of them exchanged.
            return mChange("SetModuleIOPinCount", [&] {
                return m_automation.SetModuleIOPinCount(nLayoutIndex, bstrModInstanceName, nInputGroupIndex,
                                                        nNewPinCountInGroup, nInIndexToModify, nOutputGroupIndex,
                                                        nNewPinCountOutGroup, nOutIndexToModify);
            });
        });
    // 53
    m_object->registerMethod("SetModuleInstanceName")
        .onInterface(iface)
        .withInputParamNames("nLayoutIndex", "bstrCurrModInstanceName", "bstrNewModInstanceName")
        .withOutputParamNames("hr")
        .implementedAs([this](std::int16_t nLayoutIndex, const std::string& bstrCurrModInstanceName,
                              const std::string& bstrNewModInstanceName) {
            // The current name comes first and the new one second, both plain strings. As with the
            // other changes, a busy program answers ZT_E_BUSY and the automation object is not
            // called.
            return mChange("SetModuleInstanceName", [&] {
                return m_automation.SetModuleInstanceName(nLayoutIndex, bstrCurrModInstanceName,
                                                          bstrNewModInstanceName);
            });
        });
    // 54
    m_object->registerMethod("GetActiveSession")
        .onInterface(iface)
        .withOutputParamNames("hr", "pbstrAbsPlatformFilePath")
        .implementedAs([this]() {
            std::string pbstrAbsPlatformFilePath;
            // The path is text that may not be valid UTF-8, since file names can hold other bytes.
            // Reply converts it, so a path with such bytes does not come back byte for byte.
            const std::int32_t hr = mCall([&] { return m_automation.GetActiveSession(&pbstrAbsPlatformFilePath); });
            return Reply(hr, pbstrAbsPlatformFilePath);
        });
    // 55
    m_object->registerMethod("SetActiveSession")
        .onInterface(iface)
        .withInputParamNames("bstrAbsPlatformFilePath")
        .withOutputParamNames("hr")
        .implementedAs([this](const std::string& bstrAbsPlatformFilePath) {
            return mChange("SetActiveSession", [&] { return m_automation.SetActiveSession(bstrAbsPlatformFilePath); });
        });

    // Takes the platform data map, "a{sv}", as the desktop standard requires, and ignores it.
    // There is no result code, because the standard method returns nothing. It bypasses mCall: the
    // call is not counted, the begin and end callbacks do not run, and the reason for a script's
    // last failure is left alone.
    m_object->registerMethod("Activate")
        .onInterface(kApplicationInterface)
        .withInputParamNames("platform_data")
        .implementedAs([this](const std::map<std::string, sdbus::Variant>&) {
            // The caller is noted all the same, so a process that only activates the program
            // counts as a client until it leaves the bus. If it was the only one, its departure
            // runs m_onLastClientGone.
            mNoteCaller();
            if (m_onActivate)
                m_onActivate();
        });
}
