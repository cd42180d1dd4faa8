#include "ztapp/shell/frame/ztsingleinst.h"

#include <QDataStream>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>

#include "platform/services/trace.h"

namespace {

// The text travels as a 32-bit big-endian length and its UTF-8 bytes; the receiver answers one byte.
constexpr char kReceipt = 1;
constexpr int kConnectMs = 2000;
constexpr int kReplyMs = 5000;

void Trace(const char* text) { ZtTrace(text); }

}  // namespace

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
        m_lock = std::make_unique<zt::FileLock>(LockPath().toStdString());
    return m_lock->Held();
}

void CInstanceChecker::ReleaseStartupLock() { m_lock.reset(); }

bool CInstanceChecker::IsAnotherInstanceRunning() const
{
    QLocalSocket socket;
    socket.connectToServer(ServerName());
    const bool running = socket.waitForConnected(kConnectMs);
    socket.abort();
    return running;
}

bool CInstanceChecker::ForwardToRunningInstance(const std::string& text)
{
    QLocalSocket socket;
    socket.connectToServer(ServerName());
    bool ok = socket.waitForConnected(kConnectMs);
    if (ok) {
        QByteArray bytes = QByteArray::fromStdString(text);
        QByteArray message;
        QDataStream out(&message, QIODevice::WriteOnly);
        out << static_cast<quint32>(bytes.size());
        message.append(bytes);
        socket.write(message);
        ok = socket.waitForBytesWritten(kReplyMs) && socket.waitForReadyRead(kReplyMs) &&
             socket.read(1) == QByteArray(1, kReceipt);
        socket.disconnectFromServer();
    }
    ReleaseStartupLock();
    return ok;
}

bool CInstanceChecker::PublishMainWindow(QObject* owner, std::function<void(const std::string&)> onText)
{
    if (IsAnotherInstanceRunning()) {
        ReleaseStartupLock();
        return false;
    }
    // A socket file left by an instance that ended without removing it answers nobody: replace it.
    QLocalServer::removeServer(ServerName());
    auto* server = new QLocalServer(owner);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(ServerName())) {
        Trace("Failed to listen on the instance socket even though this is the first instance");
        delete server;
        ReleaseStartupLock();
        return false;
    }
    auto handler = std::make_shared<std::function<void(const std::string&)>>(std::move(onText));
    QObject::connect(server, &QLocalServer::newConnection, server, [server, handler] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // A sender that stops half-way is dropped.
            QTimer::singleShot(kReplyMs, socket, [socket] { socket->abort(); });
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer, handler] {
                buffer->append(socket->readAll());
                if (buffer->size() < 4)
                    return;
                QDataStream in(*buffer);
                quint32 length = 0;
                in >> length;
                if (length > static_cast<quint32>(kMaxText) || buffer->indexOf('\0', 4) >= 0) {
                    socket->abort();
                    return;
                }
                if (static_cast<quint32>(buffer->size() - 4) < length)
                    return;
                const std::string text = buffer->mid(4, static_cast<int>(length)).toStdString();
                socket->write(QByteArray(1, kReceipt));
                socket->flush();
                socket->disconnectFromServer();
                // The text is acted on after the socket's own handling has returned.
                QTimer::singleShot(0, [handler, text] { (*handler)(text); });
            });
        }
    });
    ReleaseStartupLock();
    return true;
}
