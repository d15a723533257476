#include "app/single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A second start waits this long for the running instance to answer (a close includes its
// shutdown).
constexpr int kAnswerMilliseconds = 10000;
// A start that finds the lock held waits this long for the other start to listen.
constexpr int kLockMilliseconds = 3000;
// A connection that has not finished its exchange by then is dropped.
constexpr int kConnectionMilliseconds = 30000;
// The answer to requests nobody handles, as to an unknown mode.
constexpr qint32 kNotHandled = 1;

bool SameUserPeer(qintptr descriptor)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::geteuid();
}

QString RuntimeFolder()
{
    // Without a runtime folder the socket still lies in a shared folder, protected by its mode.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return folder.isEmpty() ? QDir::tempPath() : folder;
}

bool WriteAll(QLocalSocket &socket, const QByteArray &data)
{
    if (socket.write(data) != data.size())
        return false;
    const QDeadlineTimer deadline(kAnswerMilliseconds);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
            return false;
    }
    return true;
}

} // namespace

QByteArray EncodeInstanceRequest(quint32 request, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() > kInstanceTextLimit)
        return {};
    QByteArray frame(kInstanceHeaderSize, '\0');
    qToBigEndian<quint32>(request, frame.data());
    qToBigEndian<quint32>(quint32(utf8.size()), frame.data() + 4);
    return frame + utf8;
}

FrameStatus DecodeInstanceRequest(QByteArrayView buffer, InstanceMessage &message, qsizetype &consumed)
{
    consumed = 0;
    if (buffer.size() < kInstanceHeaderSize)
        return FrameStatus::Incomplete;
    const quint32 length = qFromBigEndian<quint32>(buffer.data() + 4);
    if (length > quint32(kInstanceTextLimit))
        return FrameStatus::Malformed;
    if (buffer.size() < kInstanceHeaderSize + qsizetype(length))
        return FrameStatus::Incomplete;
    const QByteArrayView utf8 = buffer.sliced(kInstanceHeaderSize, length);
    // A text from a command line holds no zero character; a receiver reading it as a
    // zero-terminated string would see a different command.
    if (utf8.contains('\0'))
        return FrameStatus::Malformed;
    // A leading U+FEFF is part of the text, not a byte-order mark: "\uFEFF/exit" must not arrive
    // as "/exit".
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder(utf8);
    if (decoder.hasError())
        return FrameStatus::Malformed;
    message.request = qFromBigEndian<quint32>(buffer.data());
    message.text = std::move(text);
    consumed = kInstanceHeaderSize + qsizetype(length);
    return FrameStatus::Complete;
}

QByteArray EncodeInstanceAnswer(qint32 answer)
{
    QByteArray data(4, '\0');
    qToBigEndian<qint32>(answer, data.data());
    return data;
}

StartupAction DecideStartup(const QString &commandLine, bool instanceRunning, bool silent)
{
    if (!instanceRunning) {
        // These only make sense to a running instance.
        const bool onlyForRunning
            = commandLine == u"/exit" || commandLine == u"/answer" || commandLine == u"/hangupall";
        return onlyForRunning ? StartupAction::EndQuietly : StartupAction::RunInstance;
    }
    if (commandLine == u"/exit")
        return StartupAction::CloseRunning;
    if (commandLine == u"/minimized" || commandLine == u"/hidden")
        return StartupAction::EndQuietly;
    if (commandLine.isEmpty())
        return silent ? StartupAction::EndQuietly : StartupAction::ShowRunning;
    return silent ? StartupAction::Forward : StartupAction::ForwardAndShow;
}

QString CommandLineText(const QStringList &arguments)
{
    return arguments.join(u' ');
}

SingleInstance::SingleInstance(const QString &exePath, QObject *parent)
    : QObject(parent)
    , m_path(serverPath(exePath))
{ }

SingleInstance::~SingleInstance()
{
    releaseStartLock();
}

QString SingleInstance::serverFileName(const QString &exePath)
{
    const QByteArray digest = QCryptographicHash::hash(exePath.toLower().toUtf8(), QCryptographicHash::Sha1);
    return u"halcyra-"_s + QString::fromLatin1(digest.toHex());
}

QString SingleInstance::serverPath(const QString &exePath)
{
    return RuntimeFolder() + u'/' + serverFileName(exePath);
}

bool SingleInstance::findRunning(int timeoutMilliseconds)
{
    m_looked = true;
    m_client.reset();
    const bool locked = takeStartLock();
    auto client = std::make_unique<QLocalSocket>();
    client->connectToServer(m_path);
    bool found = client->waitForConnected(timeoutMilliseconds);
    // A socket of another user's process is no instance of ours, whatever its name.
    if (found && !SameUserPeer(client->socketDescriptor()))
        found = false;
    if (!found)
        return false;
    m_client = std::move(client);
    // The instance runs: other starts may look for it without waiting for this one.
    if (locked)
        releaseStartLock();
    return true;
}

int SingleInstance::actOnRunning(StartupAction action, const QString &commandLine)
{
    switch (action) {
    case StartupAction::CloseRunning: return send(InstanceRequest::Close).has_value() ? 0 : -1;
    case StartupAction::ShowRunning: return send(InstanceRequest::Show).has_value() ? 0 : -1;
    case StartupAction::Forward:
    case StartupAction::ForwardAndShow: {
        const std::optional<int> answer = send(InstanceRequest::ExecuteCommand, commandLine);
        if (!answer)
            return -1;
        if (*answer != 0 && action == StartupAction::ForwardAndShow)
            send(InstanceRequest::Show);
        return *answer;
    }
    case StartupAction::RunInstance:
    case StartupAction::EndQuietly: break;
    }
    return 0;
}

std::optional<int> SingleInstance::send(InstanceRequest request, const QString &text)
{
    if (!m_client || m_client->state() != QLocalSocket::ConnectedState)
        return std::nullopt;
    const QByteArray frame = EncodeInstanceRequest(quint32(request), text);
    if (frame.isEmpty() || !WriteAll(*m_client, frame))
        return std::nullopt;
    const QDeadlineTimer deadline(kAnswerMilliseconds);
    while (m_client->bytesAvailable() < 4) {
        if (!m_client->waitForReadyRead(int(deadline.remainingTime())))
            return std::nullopt;
    }
    return qFromBigEndian<qint32>(m_client->read(4).constData());
}

bool SingleInstance::listen()
{
    if (m_server && m_server->isListening())
        return true;
    if (!m_looked && findRunning())
        return false;
    m_client.reset();
    // Reached only when no live instance answered: whatever file has the name is stale.
    QLocalServer::removeServer(m_path);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    const bool listening = m_server->listen(m_path);
    // A restart after a crash replaces the process image: the new instance must find the name
    // free, so the listening socket may not outlive the image.
    if (listening)
        ::fcntl(static_cast<int>(m_server->socketDescriptor()), F_SETFD, FD_CLOEXEC);
    releaseStartLock();
    return listening;
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

bool SingleInstance::takeStartLock()
{
    if (m_lockDescriptor >= 0)
        return true;
    const QByteArray lockPath = QFile::encodeName(m_path + u".lock"_s);
    m_lockDescriptor = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_lockDescriptor < 0)
        return false;
    // Polled rather than blocking, so that a start stuck while holding the lock delays the
    // others only briefly.
    const QDeadlineTimer deadline(kLockMilliseconds);
    while (::flock(m_lockDescriptor, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || deadline.hasExpired()) {
            releaseStartLock();
            return false;
        }
        QThread::msleep(10);
    }
    return true;
}

void SingleInstance::releaseStartLock()
{
    if (m_lockDescriptor < 0)
        return;
    // Closing the descriptor releases the lock; the file stays for the next start.
    ::close(m_lockDescriptor);
    m_lockDescriptor = -1;
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // The server owns its connections; each goes when its peer hangs up or times out.
        socket->setParent(this);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!SameUserPeer(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        QTimer::singleShot(kConnectionMilliseconds, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequests(socket); });
        readRequests(socket);
    }
}

void SingleInstance::readRequests(QLocalSocket *socket)
{
    // A handler's nested event loop delivers more data: it is read when the handler returns.
    if (m_handling.contains(socket))
        return;
    QPointer<QLocalSocket> guard(socket);
    while (guard && guard->bytesAvailable() > 0) {
        const QByteArray pending = guard->peek(kInstanceHeaderSize + kInstanceTextLimit);
        InstanceMessage message;
        qsizetype consumed = 0;
        const FrameStatus status = DecodeInstanceRequest(pending, message, consumed);
        if (status == FrameStatus::Incomplete)
            return;
        if (status == FrameStatus::Malformed) {
            guard->abort();
            return;
        }
        guard->skip(consumed);
        m_handling.insert(socket);
        const qint32 result = answer(message);
        m_handling.remove(socket);
        if (!guard)
            return;
        guard->write(EncodeInstanceAnswer(result));
        guard->flush();
    }
}

qint32 SingleInstance::answer(const InstanceMessage &message)
{
    switch (InstanceRequest(message.request)) {
    case InstanceRequest::ExecuteCommand:
    case InstanceRequest::PostCommand:
        return m_commandHandler ? m_commandHandler(int(message.request), message.text) : kNotHandled;
    case InstanceRequest::Show:
        if (m_showHandler)
            m_showHandler();
        return 0;
    case InstanceRequest::Close:
        // Answered after the handler, as a close sent and waited for returns after it.
        if (m_closeHandler)
            m_closeHandler();
        return 0;
    }
    return kNotHandled;
}
