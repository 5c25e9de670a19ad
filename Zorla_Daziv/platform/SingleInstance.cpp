#include "platform/SingleInstance.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

namespace {

const QByteArray showRequest = QByteArrayLiteral("show\n");
// The answers; an earlier version answered nothing and showed itself.
const QByteArray shownAnswer = QByteArrayLiteral("shown\n");
const QByteArray quittingAnswer = QByteArrayLiteral("quitting\n");

} // namespace

SingleInstance::SingleInstance(const QString &directory, QObject *parent)
    : QObject(parent)
    , m_directory(directory)
    , m_lock(directory + QStringLiteral("/zorla-varuv.lock"))
{
    // A running copy may hold the lock for days: only a dead owner makes it stale.
    m_lock.setStaleLockTime(0);
}

SingleInstance::SingleInstance(const QString &directory, const QString &configurationFolder, QObject *parent)
    : SingleInstance(directory, parent)
{
    if (configurationFolder.isEmpty())
        return;
    m_folderLock = std::make_unique<QLockFile>(configurationFolder + QStringLiteral("/zorla-varuv.lock"));
    m_folderLock->setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

QString SingleInstance::socketPath() const
{
    return m_directory + QStringLiteral("/zorla-varuv.socket");
}

SingleInstance::Claim SingleInstance::claim(int waitMs, const std::function<bool()> &givenUp)
{
    if (m_directory.isEmpty()) {
        m_error = QStringLiteral("no private runtime folder");
        return Claim::Failed;
    }
    const QDeadlineTimer deadline(waitMs);
    if (const Claim claimed = lock(m_lock, deadline, givenUp); claimed != Claim::Primary)
        return claimed;
    // The same folder reached by another path, from another runtime folder.
    if (m_folderLock)
        if (const Claim claimed = lock(*m_folderLock, deadline, givenUp); claimed != Claim::Primary) {
            m_lock.unlock();
            return claimed;
        }
    // We hold the lock, so a socket file still in place belongs to a copy that died.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath())) {
        m_error = m_server->errorString();
        delete m_server;
        m_server = nullptr;
        if (m_folderLock)
            m_folderLock->unlock();
        m_lock.unlock();
        return Claim::Failed;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::readRequest);
    return Claim::Primary;
}

SingleInstance::Claim SingleInstance::lock(QLockFile &file, const QDeadlineTimer &deadline,
                                           const std::function<bool()> &givenUp)
{
    // In slices, so that the caller can end a long wait.
    constexpr qint64 sliceMs = 100;
    bool locked = file.tryLock(int(std::min(deadline.remainingTime(), sliceMs)));
    while (!locked && file.error() == QLockFile::LockFailedError && !deadline.hasExpired()) {
        if (givenUp && givenUp())
            return Claim::GivenUp;
        locked = file.tryLock(int(std::min(deadline.remainingTime(), sliceMs)));
    }
    if (locked)
        return Claim::Primary;
    if (file.error() == QLockFile::LockFailedError)
        return Claim::AlreadyRunning;
    m_error = file.error() == QLockFile::PermissionError ? QStringLiteral("cannot create the lock file")
                                                         : QStringLiteral("cannot read the lock file");
    return Claim::Failed;
}

void SingleInstance::readRequest()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto handle = [this, socket] {
            if (!socket->canReadLine())
                return;
            // Only the one request exists; anything else is ignored.
            if (socket->readLine(showRequest.size() + 1) == showRequest) {
                // A popover shown now would go with the quit: the launch waits for it instead.
                const bool quitting = m_quitting && m_quitting();
                socket->write(quitting ? quittingAnswer : shownAnswer);
                if (!quitting)
                    Q_EMIT activationRequested();
            }
            socket->disconnectFromServer();
        };
        connect(socket, &QLocalSocket::readyRead, this, handle);
        // The request may have arrived with the connection itself.
        handle();
    }
}

SingleInstance::Answer SingleInstance::notifyRunningInstance(int timeoutMs)
{
    // The running copy may have taken the lock but not be listening yet.
    QDeadlineTimer deadline(timeoutMs);
    const auto left = [&deadline] { return int(qMax<qint64>(1, deadline.remainingTime())); };
    while (true) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(left())) {
            socket.write(showRequest);
            if (!socket.waitForBytesWritten(left()))
                return Answer::None;
            // A copy that no longer turns its loop (its last moments) answers
            // nothing and drops the connection as it ends.
            while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired())
                socket.waitForReadyRead(left());
            const QByteArray answer = socket.canReadLine() ? socket.readLine(quittingAnswer.size() + 1) : QByteArray();
            socket.disconnectFromServer();
            if (answer == quittingAnswer)
                return Answer::Quitting;
            // None also from an earlier version, which shows itself and
            // closes without a word.
            return answer == shownAnswer ? Answer::Shown : Answer::None;
        }
        if (deadline.hasExpired())
            return Answer::None;
        QThread::msleep(100);
    }
}
