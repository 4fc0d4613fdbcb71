#include "app/SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QString>
#include <QThread>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A later instance gives the first this long to start listening (it may hold
// the lock a moment before its socket is up).
constexpr int kConnectTries = 20;
constexpr int kConnectPauseMs = 50;
constexpr int kWriteWaitMs = 1000;

// A directory (not a link) owned by this user with no access for others.
bool IsPrivateFolder(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

std::string WithSlash(std::string path)
{
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

}  // namespace

CSingleInstance::CSingleInstance(RaiseHandler onRaise) : raiseHandler(std::move(onRaise)) {}

CSingleInstance::~CSingleInstance() = default;

std::string CSingleInstance::RuntimeFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && IsPrivateFolder(runtime))
        return WithSlash(runtime);

    const char* tmp = std::getenv("TMPDIR");
    std::string folder = WithSlash(tmp && tmp[0] == '/' ? tmp : "/tmp");
    folder += "qvr-config-tool-" + std::to_string(::geteuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    // Somebody else's folder, a link or an open one is never used.
    if (!IsPrivateFolder(folder))
        return {};
    return WithSlash(folder);
}

int CSingleInstance::Acquire(const std::string& title)
{
    const std::string folder = RuntimeFolder();
    if (folder.empty())
        return 1;  // nowhere private to keep the lock: no check
    const QString base = QString::fromStdString(folder + title);
    const QString serverPath = base + QStringLiteral(".socket");

    lockFile = std::make_unique<QLockFile>(base + QStringLiteral(".lock"));
    // Never stale by age: only a lock whose process is gone is taken over.
    lockFile->setStaleLockTime(0);
    if (!lockFile->tryLock(0)) {
        const bool heldByOther = lockFile->error() == QLockFile::LockFailedError;
        lockFile.reset();
        if (!heldByOther)
            return 1;  // the lock file cannot be made: no check
        SendRaiseRequest(serverPath);
        return 0;
    }

    // A socket left by an instance that died is ours to replace.
    QLocalServer::removeServer(serverPath);
    server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server, &QLocalServer::newConnection, this, &CSingleInstance::OnNewConnection);
    // Without the socket a later instance still ends at the lock; it only
    // cannot raise this one.
    server->listen(serverPath);
    return 1;
}

void CSingleInstance::CloseServer()
{
    delete server;
    server = nullptr;
}

void CSingleInstance::OnNewConnection()
{
    while (QLocalSocket* socket = server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // One short line; anything else is ignored and the peer dropped.
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine(64);
                if (line == kRaiseRequest && raiseHandler)
                    raiseHandler();
            }
            if (socket->bytesAvailable() > 64)
                socket->abort();
        });
    }
}

int CSingleInstance::SendRaiseRequest(const QString& serverPath)
{
    QLocalSocket socket;
    for (int i = 0; i < kConnectTries; ++i) {
        socket.connectToServer(serverPath);
        if (socket.waitForConnected(kConnectPauseMs))
            break;
        socket.abort();
        QThread::msleep(kConnectPauseMs);
    }
    if (socket.state() != QLocalSocket::ConnectedState)
        return 0;
    socket.write(kRaiseRequest);
    const bool written = socket.waitForBytesWritten(kWriteWaitMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kWriteWaitMs);
    return written ? 1 : 0;
}
