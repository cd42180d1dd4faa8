#include "ztapp/shell/frame/ztsingleinst.h"

#include <QDir>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "platform/services/trace.h"

namespace {

// A message begins with a 32-bit big-endian word. Up to kMaxText it is the length of a text, whose UTF-8
// bytes follow (the only message earlier versions send). kCloseRequest, which no text's length can be,
// asks the running instance to end; its 32-bit big-endian exit code follows. Any other word is refused.
// The receiver answers a whole message with one byte. The socket is a plain local stream socket: the
// program needs nothing of a network library.
constexpr std::uint32_t kCloseRequest = 0xFFFFFFFFu;
constexpr char kReceipt = 1;
constexpr int kConnectMs = 2000;
constexpr int kReplyMs = 5000;

void Trace(const char* text) { ZtTrace(text); }

bool SocketAddress(const std::string& path, sockaddr_un& addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

// Waits for the events on fd until the deadline; false on a timeout or an error.
bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (r > 0)
            return (p.revents & events) != 0;
        if (r == 0 || errno != EINTR)
            return false;
    }
}

// A connection to the instance socket, or -1 when nobody listens there.
int Connect(const std::string& path, int timeoutMs)
{
    sockaddr_un addr;
    if (!SocketAddress(path, addr))
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return -1;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
            return fd;
        const int err = errno;
        ::close(fd);
        // A listener whose queue is full: it is there and busy, so try again until the time is up.
        if (err != EAGAIN || std::chrono::steady_clock::now() >= deadline)
            return -1;
        ::usleep(10000);
    }
}

std::string Word(std::uint32_t value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

std::uint32_t ReadWord(const std::string& bytes, std::size_t at)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]};
}

// What the running instance does with the messages it takes.
struct CInstanceHandlers {
    std::function<void(const std::string&)> onText;
    std::function<void(int)> onClose;
};

bool SendAll(int fd, const char* data, std::size_t size, std::chrono::steady_clock::time_point deadline)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            if (!WaitFor(fd, POLLOUT, deadline))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// Sends one message to the instance listening at path and waits for its receipt.
bool SendMessage(const std::string& path, const std::string& message)
{
    const int fd = Connect(path, kConnectMs);
    if (fd < 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyMs);
    char reply = 0;
    const bool ok = SendAll(fd, message.data(), message.size(), deadline) && WaitFor(fd, POLLIN, deadline) &&
                    ::recv(fd, &reply, 1, 0) == 1 && reply == kReceipt;
    ::close(fd);
    return ok;
}

// While the program has no descriptor free (or no memory) for another connection, the socket is not
// read: its notifier would fire at once again for the connection still waiting, and the program would
// spin. It is read again once one of its connections ends (a descriptor of its own is free again), or
// after kAcceptPauseMs (one freed elsewhere in the program); the senders wait in the socket's queue.
constexpr int kAcceptPauseMs = 100;

CInstanceChecker::AcceptHook g_acceptHook = nullptr;
CInstanceChecker::Clock g_instanceClock = nullptr;

std::int64_t InstanceNow()
{
    return g_instanceClock ? g_instanceClock()
                           : std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
}

// A connection taken from the listening socket fd, or -1 with errno.
int Accept(int fd)
{
    if (g_acceptHook)
        if (const int err = g_acceptHook()) {
            errno = err;
            return -1;
        }
    return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
}

// One sender's connection on the running instance: its bytes until the text is whole, then the
// receipt. A sender that stops half-way is dropped after kReplyMs. onClosed is called once its
// descriptor is closed.
class CInstanceConnection : public QObject {
public:
    CInstanceConnection(int fd, QObject* parent, std::shared_ptr<const CInstanceHandlers> handlers,
                        std::function<void()> onClosed)
        : QObject(parent), m_fd(fd), m_handlers(std::move(handlers)), m_onClosed(std::move(onClosed))
    {
        m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        QObject::connect(m_notifier, &QSocketNotifier::activated, this, [this] { mOnReadable(); });
        QTimer::singleShot(kReplyMs, this, [this] { mDrop(); });
    }
    ~CInstanceConnection() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

private:
    void mOnReadable()
    {
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n > 0) {
                m_buffer.append(chunk, static_cast<std::size_t>(n));
                if (mTakeMessage())
                    return;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                return;
            return mDrop();   // the sender went away (or the socket failed) before the text was whole
        }
    }

    // True once the connection is done with: the message was taken, or the sender was refused.
    bool mTakeMessage()
    {
        if (m_buffer.size() < 4)
            return false;
        const std::uint32_t word = ReadWord(m_buffer, 0);
        if (word == kCloseRequest && m_handlers->onClose) {
            if (m_buffer.size() < 8)
                return false;
            const int exitCode = static_cast<int>(ReadWord(m_buffer, 4));
            mAnswer();
            QTimer::singleShot(0, [handlers = m_handlers, exitCode] { handlers->onClose(exitCode); });
            return true;
        }
        if (word > static_cast<std::uint32_t>(CInstanceChecker::kMaxText) ||
            m_buffer.find('\0', 4) != std::string::npos) {
            mDrop();
            return true;
        }
        if (m_buffer.size() - 4 < word)
            return false;
        const std::string text = m_buffer.substr(4, word);
        mAnswer();
        QTimer::singleShot(0, [handlers = m_handlers, text] { handlers->onText(text); });
        return true;
    }

    // The receipt; the message is acted on after the socket's own handling has returned.
    void mAnswer()
    {
        SendAll(m_fd, &kReceipt, 1, std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyMs));
        mDrop();
    }

    void mDrop()
    {
        m_notifier->setEnabled(false);
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
            m_onClosed();
        }
        deleteLater();
    }

    int m_fd;
    std::shared_ptr<const CInstanceHandlers> m_handlers;
    std::function<void()> m_onClosed;
    QSocketNotifier* m_notifier = nullptr;
    std::string m_buffer;
};

// The running instance's listening socket; the socket file goes with it.
class CInstanceServer : public QObject {
public:
    CInstanceServer(int fd, std::string path, QObject* parent,
                    std::shared_ptr<const CInstanceHandlers> handlers)
        : QObject(parent), m_fd(fd), m_path(std::move(path)), m_handlers(std::move(handlers))
    {
        m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        QObject::connect(m_notifier, &QSocketNotifier::activated, this, [this] { mAcceptAll(); });
        m_retry = new QTimer(this);
        m_retry->setSingleShot(true);
        m_retry->setInterval(kAcceptPauseMs);
        QObject::connect(m_retry, &QTimer::timeout, this, [this] {
            // The pause is measured on the instance clock: a timer that fires early waits on.
            if (InstanceNow() < m_resumeAt)
                m_retry->start();
            else
                mResume();
        });
    }
    ~CInstanceServer() override
    {
        ::close(m_fd);
        ::unlink(m_path.c_str());
    }

    // Listens at path, reachable by this user only: bound in a folder of its own (mode 0700), made
    // 0600, then moved into place. -1 when it cannot be made.
    static int Listen(const std::string& path)
    {
        const std::size_t slash = path.find_last_of('/');
        std::string folder = (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) +
                             "/.zenthra-instance-XXXXXX";
        if (!::mkdtemp(folder.data()))
            return -1;
        const std::string staged = folder + "/s";
        sockaddr_un addr;
        int fd = SocketAddress(staged, addr) && SocketAddress(path, addr)
                     ? ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)
                     : -1;
        if (fd >= 0) {
            SocketAddress(staged, addr);
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
                ::chmod(staged.c_str(), 0600) != 0 || ::listen(fd, 50) != 0 ||
                ::rename(staged.c_str(), path.c_str()) != 0) {
                ::close(fd);
                fd = -1;
            }
        }
        ::unlink(staged.c_str());
        ::rmdir(folder.c_str());
        return fd;
    }

private:
    void mAcceptAll()
    {
        for (;;) {
            const int c = Accept(m_fd);
            if (c >= 0) {
                new CInstanceConnection(c, this, m_handlers, [this] { mResume(); });
                continue;
            }
            const int err = errno;
            if (err == EINTR || err == ECONNABORTED)
                continue;   // a sender that left before it was taken: the next one
            if (err == EAGAIN || err == EWOULDBLOCK)
                return;   // none waits
            // No descriptor or memory to take it with (or the socket failed): wait, not spin.
            m_notifier->setEnabled(false);
            m_resumeAt = InstanceNow() + kAcceptPauseMs;
            m_retry->start();
            return;
        }
    }

    void mResume()
    {
        if (m_notifier->isEnabled())
            return;
        m_retry->stop();
        m_notifier->setEnabled(true);
        mAcceptAll();
    }

    int m_fd;
    std::string m_path;
    std::shared_ptr<const CInstanceHandlers> m_handlers;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_retry = nullptr;
    std::int64_t m_resumeAt = 0;
};

}  // namespace

void CInstanceChecker::SetTestHooks(AcceptHook accept, Clock now)
{
    g_acceptHook = accept;
    g_instanceClock = now;
}

CInstanceChecker::CInstanceChecker(const QString& instanceName, const QString& runtimeFolder)
    : m_name(instanceName), m_folder(runtimeFolder)
{
    if (m_folder.isEmpty())
        m_folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (m_folder.isEmpty())
        m_folder = QDir::tempPath();
}

CInstanceChecker::~CInstanceChecker() { ReleaseStartupLock(); }

bool CInstanceChecker::AcquireStartupLock()
{
    if (!HoldsStartupLock())
        // Held while the first program starts, however long that takes: a second one waits for it.
        m_lock = std::make_unique<zt::FileLock>(LockPath().toStdString(), 0600, zt::FileLock::kNoBound);
    return m_lock->Held();
}

void CInstanceChecker::ReleaseStartupLock() { m_lock.reset(); }

bool CInstanceChecker::IsAnotherInstanceRunning() const
{
    const int fd = Connect(ServerName().toStdString(), kConnectMs);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool CInstanceChecker::ForwardToRunningInstance(const std::string& text)
{
    // A longer text would be refused there; its length could never be taken for another message.
    const bool ok = text.size() <= static_cast<std::size_t>(kMaxText) &&
                    SendMessage(ServerName().toStdString(), Word(static_cast<std::uint32_t>(text.size())) + text);
    ReleaseStartupLock();
    return ok;
}

bool CInstanceChecker::CloseRunningInstance(int exitCode)
{
    return SendMessage(ServerName().toStdString(), Word(kCloseRequest) + Word(static_cast<std::uint32_t>(exitCode)));
}

bool CInstanceChecker::PublishMainWindow(QObject* owner, std::function<void(const std::string&)> onText,
                                         std::function<void(int)> onClose)
{
    if (IsAnotherInstanceRunning()) {
        ReleaseStartupLock();
        return false;
    }
    const std::string path = ServerName().toStdString();
    // A socket file left by an instance that ended without removing it answers nobody: it is
    // replaced when the new one is moved into place.
    const int fd = CInstanceServer::Listen(path);
    if (fd < 0) {
        Trace("Failed to listen on the instance socket even though this is the first instance");
        ReleaseStartupLock();
        return false;
    }
    new CInstanceServer(fd, path, owner,
                        std::make_shared<const CInstanceHandlers>(CInstanceHandlers{std::move(onText), std::move(onClose)}));
    ReleaseStartupLock();
    return true;
}
