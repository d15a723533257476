#include "tests/unit/instance/probe_fixture.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

using namespace Qt::StringLiterals;

namespace {

class SingleInstanceProcessTest : public ProbeProcessTest
{
};

TEST_F(SingleInstanceProcessTest, SecondStartHandsOverItsCommandLine)
{
    struct Case
    {
        const char *name;
        QStringList arguments;
        bool silent;
        int exitCode;
        QStringList received;
    };
    const Case cases[] = {
        {"call target", {u"sip:alice@example.org"_s}, false, 0, {u"command 1 sip:alice@example.org"_s}},
        {"non-zero answer brings it forward", {u"show-me"_s}, false, 1, {u"command 1 show-me"_s, u"show"_s}},
        {"non-zero answer, silent", {u"show-me"_s}, true, 1, {u"command 1 show-me"_s}},
        {"zero answer, silent", {u"123"_s}, true, 0, {u"command 1 123"_s}},
        {"empty command line brings it forward", {}, false, 0, {u"show"_s}},
        {"empty command line, silent", {}, true, 0, {}},
        {"minimized", {u"/minimized"_s}, false, 0, {}},
        {"hidden", {u"/hidden"_s}, false, 0, {}},
        {"answer", {u"/answer"_s}, false, 0, {u"command 1 /answer"_s}},
        {"arguments joined", {u"/transfer:"_s, u"200"_s}, false, 0, {u"command 1 /transfer: 200"_s}},
        {"text beyond ASCII", {u"sip:zoë@例え.jp"_s}, false, 0, {u"command 1 sip:zoë@例え.jp"_s}},
    };
    const Probe halcyra = probe(u"one"_s);
    QProcess &first = start(halcyra, {});
    ASSERT_TRUE(halcyra.waitFor(u"start"_s));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        halcyra.setSilent(c.silent);
        const qsizetype before = halcyra.records().size();
        EXPECT_EQ(run(halcyra, c.arguments), c.exitCode);
        EXPECT_EQ(halcyra.records().mid(before), c.received);
        EXPECT_EQ(first.state(), QProcess::Running);
    }
    EXPECT_EQ(halcyra.count(u"start"_s), 1);
}

TEST_F(SingleInstanceProcessTest, ExitEndsTheRunningInstance)
{
    const Probe halcyra = probe(u"one"_s);
    QProcess &first = start(halcyra, {});
    const qint64 pid = first.processId();
    ASSERT_TRUE(halcyra.waitFor(u"start"_s));
    EXPECT_EQ(run(halcyra, {u"/exit"_s}), 0);
    ASSERT_TRUE(first.waitForFinished(kWaitMilliseconds));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_EQ(halcyra.records(), (QStringList{u"start %1"_s.arg(pid), u"close"_s}));
}

TEST_F(SingleInstanceProcessTest, CommandsForARunningInstanceStartNothing)
{
    for (const QString &command : {u"/exit"_s, u"/answer"_s, u"/hangupall"_s}) {
        SCOPED_TRACE(command.toStdString());
        const Probe halcyra = probe(command.mid(1));
        EXPECT_EQ(run(halcyra, {command}), 0);
        EXPECT_TRUE(halcyra.records().isEmpty());
        EXPECT_FALSE(QFile::exists(halcyra.serverPath()));
    }
}

TEST_F(SingleInstanceProcessTest, CopiesElsewhereRunSideBySide)
{
    const Probe copies[] = {probe(u"a"_s), probe(u"b"_s), probe(u"a"_s, u"renamed"_s)};
    for (const Probe &copy : copies)
        start(copy, {});
    for (const Probe &copy : copies)
        ASSERT_TRUE(copy.waitFor(u"start"_s)) << copy.path().toStdString();

    EXPECT_EQ(run(copies[1], {u"sip:b"_s}), 0);
    EXPECT_EQ(copies[0].count(u"command"_s), 0);
    EXPECT_EQ(copies[1].records().value(1), u"command 1 sip:b"_s);
    EXPECT_EQ(copies[2].count(u"command"_s), 0);

    for (const Probe &copy : copies) {
        EXPECT_EQ(run(copy, {u"/exit"_s}), 0);
        EXPECT_EQ(copy.count(u"close"_s), 1);
        EXPECT_EQ(copy.count(u"start"_s), 1);
    }
}

TEST_F(SingleInstanceProcessTest, ConcurrentStartsLeaveOneInstance)
{
    constexpr int kStarts = 4;
    const Probe halcyra = probe(u"one"_s);
    std::vector<QProcess *> processes;
    for (int i = 0; i < kStarts; ++i)
        processes.push_back(&start(halcyra, {}));
    ASSERT_TRUE(halcyra.waitFor(u"show"_s, kStarts - 1));
    int ended = 0;
    for (QProcess *process : processes) {
        if (process->waitForFinished(500)) {
            ++ended;
            EXPECT_EQ(process->exitCode(), 0);
        }
    }
    EXPECT_EQ(ended, kStarts - 1);
    EXPECT_EQ(halcyra.count(u"start"_s), 1);
}

TEST_F(SingleInstanceProcessTest, StartWaitsUntilAnEarlierStartListens)
{
    const Probe halcyra = probe(u"one"_s);
    // This test is the earlier start: it has looked, found nothing and not yet listened.
    SingleInstance earlier(halcyra.path());
    ASSERT_FALSE(earlier.findRunning());
    QProcess &later = start(halcyra, {u"sip:waiting"_s});
    QThread::msleep(700);
    EXPECT_EQ(later.state(), QProcess::Running);
    EXPECT_EQ(halcyra.count(u"start"_s), 0);

    QStringList received;
    earlier.setCommandHandler([&received](int mode, const QString &text) {
        received << QString::number(mode) + u' ' + text;
        return 0;
    });
    ASSERT_TRUE(earlier.listen());
    const QDeadlineTimer deadline(kWaitMilliseconds);
    while (!later.waitForFinished(10) && !deadline.hasExpired())
        QCoreApplication::processEvents();
    EXPECT_EQ(later.exitCode(), 0);
    EXPECT_EQ(received, QStringList{u"1 sip:waiting"_s});
    EXPECT_EQ(halcyra.count(u"start"_s), 0);
}

TEST_F(SingleInstanceProcessTest, InstanceKilledWithoutCleanUpDoesNotBlockTheNext)
{
    const Probe halcyra = probe(u"one"_s);
    QProcess &first = start(halcyra, {});
    ASSERT_TRUE(halcyra.waitFor(u"start"_s));
    first.kill();
    ASSERT_TRUE(first.waitForFinished(kWaitMilliseconds));
    ASSERT_TRUE(QFile::exists(halcyra.serverPath()));

    start(halcyra, {u"sip:after"_s});
    ASSERT_TRUE(halcyra.waitFor(u"start"_s, 2));
    EXPECT_EQ(halcyra.count(u"command"_s), 0);
    EXPECT_EQ(run(halcyra, {u"sip:again"_s}), 0);
    EXPECT_EQ(halcyra.records().last(), u"command 1 sip:again"_s);
}

// Sends raw bytes on a connection of its own; the 4-byte answer, or nothing when the instance
// hung up without answering.
QByteArray Exchange(const QString &serverPath, const QByteArray &request)
{
    QLocalSocket socket;
    socket.connectToServer(serverPath);
    if (!socket.waitForConnected(kWaitMilliseconds))
        return "not connected";
    socket.write(request);
    QByteArray answer;
    const QDeadlineTimer deadline(kWaitMilliseconds);
    while (answer.size() < 4 && socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(int(deadline.remainingTime()));
        answer += socket.readAll();
    }
    return answer + socket.readAll();
}

TEST_F(SingleInstanceProcessTest, MalformedRequestsAreDropped)
{
    const Probe halcyra = probe(u"one"_s);
    start(halcyra, {});
    ASSERT_TRUE(halcyra.waitFor(u"start"_s));

    struct Case
    {
        const char *name;
        QByteArray request;
        bool answered;
    };
    QByteArray oversize(kInstanceHeaderSize, '\0');
    oversize[1] = 1;
    oversize[4] = 1;
    // A whole frame, header and text, of a 200 KiB command: the instance takes at most 64 KiB.
    const QByteArray big(200 * 1024, 'a');
    QByteArray bigFrame(kInstanceHeaderSize, '\0');
    qToBigEndian<quint32>(1, bigFrame.data());
    qToBigEndian<quint32>(quint32(big.size()), bigFrame.data() + 4);
    bigFrame += big;
    const Case cases[] = {
        {"oversize length", oversize, false},
        {"200 KiB command", bigFrame, false},
        {"invalid UTF-8", EncodeInstanceRequest(1, {}).left(7) + QByteArray("\2\xC3\x28", 3), false},
        {"invalid UTF-8 after a call target",
         EncodeInstanceRequest(1, {}).left(7) + QByteArray("\x0Dsip:alice@h\xFF\xFE", 14), false},
        {"unknown request answered as not handled", EncodeInstanceRequest(77, u"x"_s), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Exchange(halcyra.serverPath(), c.request), c.answered ? EncodeInstanceAnswer(1) : QByteArray());
        // The instance goes on serving the next good command.
        EXPECT_EQ(Exchange(halcyra.serverPath(), EncodeInstanceRequest(1, u"sip:next"_s)), EncodeInstanceAnswer(0));
        EXPECT_EQ(halcyra.records().last(), u"command 1 sip:next"_s);
    }
    EXPECT_EQ(halcyra.count(u"command"_s), qsizetype(std::size(cases)));

    // A second start cannot hand over a command line of 200 KiB either: it gets no answer.
    const QStringList longArguments(4, QString(50 * 1024, u'7'));
    EXPECT_EQ(run(halcyra, longArguments), 255);
    EXPECT_EQ(halcyra.count(u"command"_s), qsizetype(std::size(cases)));
    EXPECT_EQ(run(halcyra, {u"sip:fine"_s}), 0);
    EXPECT_EQ(halcyra.records().last(), u"command 1 sip:fine"_s);
}

// Connects to a socket path as another user in a child process and sends a call request: 0 it was
// answered, 1 refused for lack of permission, 2 refused otherwise, 3 connected but dropped
// without an answer.
int RequestAs(uid_t user, const QString &socketPath)
{
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= qsizetype(sizeof address.sun_path))
        return -1;
    std::memcpy(address.sun_path, path.constData(), path.size());
    // Made before the fork: the child only makes system calls.
    const QByteArray request = EncodeInstanceRequest(1, u"sip:intruder"_s);
    const pid_t child = ::fork();
    if (child == 0) {
        BecomeUser(user);
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
            ::_exit(errno == EACCES ? 1 : 2);
        if (::send(descriptor, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size())
            ::_exit(3);
        pollfd readable{descriptor, POLLIN, 0};
        char answer[4];
        if (::poll(&readable, 1, kWaitMilliseconds) != 1 || ::recv(descriptor, answer, sizeof answer, MSG_WAITALL) != 4)
            ::_exit(3);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SingleInstanceProcessTest, AnotherUserCannotReachTheSocket)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const Probe halcyra = probe(u"one"_s);
    start(halcyra, {});
    ASSERT_TRUE(halcyra.waitFor(u"start"_s));
    EXPECT_EQ(RequestAs(kNobody, halcyra.serverPath()), 1);
    EXPECT_EQ(halcyra.count(u"command"_s), 0);
    // The same request of the instance's own user is carried out, after the refused one.
    EXPECT_EQ(RequestAs(::geteuid(), halcyra.serverPath()), 0);
    EXPECT_EQ(halcyra.records().mid(1), QStringList{u"command 1 sip:intruder"_s});
}

TEST_F(SingleInstanceProcessTest, InstanceDropsConnectionsOfAnotherUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    // An instance of "nobody"; root passes the folder permissions, only the peer check is left.
    makeRuntimeFolder(u"run-"_s + QString::number(kNobody), kNobody);
    const Probe halcyra = probe(u"nobody"_s);
    for (const QString &file : {halcyra.folder(), halcyra.path()})
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), kNobody, kNobody), 0);
    start(halcyra, {}, kNobody);
    ASSERT_TRUE(halcyra.waitFor(u"start"_s));
    ASSERT_EQ(QFileInfo(halcyra.folder() + u"/halcyra-record.txt"_s).ownerId(), kNobody);

    const QString socketPath
        = m_root.path() + u"/run-"_s + QString::number(kNobody) + u'/' + SingleInstance::serverFileName(halcyra.path());
    QLocalSocket intruder;
    intruder.connectToServer(socketPath);
    ASSERT_TRUE(intruder.waitForConnected(1000));
    intruder.write(EncodeInstanceRequest(1, u"sip:intruder"_s));
    intruder.waitForBytesWritten(1000);
    EXPECT_TRUE(intruder.state() == QLocalSocket::UnconnectedState || intruder.waitForDisconnected(kWaitMilliseconds));
    EXPECT_TRUE(intruder.readAll().isEmpty());

    // The same request from its own user gets through.
    EXPECT_EQ(run(halcyra, {u"sip:neighbour"_s}, kNobody), 0);
    EXPECT_EQ(halcyra.records(), (QStringList{halcyra.records().value(0), u"command 1 sip:neighbour"_s}));
    EXPECT_EQ(run(halcyra, {u"/exit"_s}, kNobody), 0);
}

} // namespace
