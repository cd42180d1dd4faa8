// The single-instance guard: a per-user start-up lock and a local socket, both under the user's runtime
// folder ($XDG_RUNTIME_DIR). The lock is the system's own file lock: an instance that dies while
// starting leaves nothing to clean up, and taking it writes nothing to the disk. The first instance
// listens on the socket once its window is shown; a later instance that finds it sends its command
// line's file name as text and ends. The only other message is a request that the running instance end
// with an exit code; the two are told apart by the message's form, never by what a text says.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/services/fileio.h"

// The instance name: the same in every build of the program.
constexpr const char* kZtInstanceName = "6a1f0c3e-5b8d-4e27-9c41-d2f7a8b3e590";

class CInstanceChecker {
public:
    // runtimeFolder empty: the user's runtime folder.
    explicit CInstanceChecker(const QString& instanceName, const QString& runtimeFolder = QString());
    ~CInstanceChecker();
    CInstanceChecker(const CInstanceChecker&) = delete;
    CInstanceChecker& operator=(const CInstanceChecker&) = delete;

    // Takes the start-up lock, waiting as long as another instance is starting.
    bool AcquireStartupLock();
    void ReleaseStartupLock();
    bool HoldsStartupLock() const { return m_lock && m_lock->Held(); }
    // A running instance answers on the socket.
    bool IsAnotherInstanceRunning() const;
    // Sends the text to the running instance and waits for its receipt; releases the start-up lock.
    bool ForwardToRunningInstance(const std::string& text);
    // Asks the running instance to end with the exit code and waits for its receipt.
    bool CloseRunningInstance(int exitCode);
    // Listens on the socket (the server belongs to owner and outlives the checker); every text a later
    // instance sends reaches onText, and a request to end reaches onClose with its exit code, both on the
    // GUI thread. Releases the start-up lock. False when another instance already listens or the socket
    // cannot be made (later instances then start on their own).
    bool PublishMainWindow(QObject* owner, std::function<void(const std::string&)> onText,
                           std::function<void(int)> onClose = {});

    QString LockPath() const { return m_folder + "/zenthra-" + m_name + ".lock"; }
    QString ServerName() const { return m_folder + "/zenthra-" + m_name + ".socket"; }

    // The longest text accepted from another instance.
    static constexpr int kMaxText = 64 * 1024;

    // ---- for tests: accept is called before the running instance takes each connection from its socket
    // (0 lets it be taken; an errno makes the take fail so, as EMFILE in a program out of descriptors);
    // now is the clock (milliseconds) a pause of the socket is measured on. Null puts back the system's.
    using AcceptHook = int (*)();
    using Clock = std::int64_t (*)();
    static void SetTestHooks(AcceptHook accept, Clock now);

private:
    QString m_name;
    QString m_folder;
    std::unique_ptr<zt::FileLock> m_lock;   // held while set
};

