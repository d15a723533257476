#include "tests/unit/instance/probe_fixture.h"

#include <QDateTime>
#include <QRegularExpression>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

class CrashHandlerProcessTest : public ProbeProcessTest
{
};

TEST_F(CrashHandlerProcessTest, FaultWritesADumpIntoTheLocalFolder)
{
    struct Case
    {
        const char *kind;
        int signalNumber;
        const char *signalLine;
    };
    const Case cases[] = {
        {"segv", SIGSEGV, "signal: 11 SIGSEGV"}, {"abort", SIGABRT, "signal: 6 SIGABRT"},
        {"ill", SIGILL, "signal: 4 SIGILL"},     {"fpe", SIGFPE, "signal: 8 SIGFPE"},
        {"bus", SIGBUS, "signal: 7 SIGBUS"},
    };
    const QRegularExpression dumpName(u"^dump\\d{14}\\.dmp$"_s);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        const Probe halcyra = probe(QString::fromLatin1(c.kind));
        QProcess &process = start(halcyra, {u"--probe-crash="_s + QString::fromLatin1(c.kind)});
        ASSERT_TRUE(process.waitForFinished(kWaitMilliseconds));
        EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(process.exitCode(), c.signalNumber);

        const QStringList dumps = halcyra.dumps();
        ASSERT_EQ(dumps.size(), 1);
        EXPECT_TRUE(dumpName.match(dumps.first()).hasMatch()) << dumps.first().toStdString();
        QFile dump(halcyra.folder() + u'/' + dumps.first());
        ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
        const QByteArray text = dump.readAll();
        EXPECT_TRUE(text.contains(c.signalLine)) << text.left(300).toStdString();
        EXPECT_TRUE(text.contains("executable: " + QFile::encodeName(halcyra.path())));
        // The backtrace names the probe's own frames, the memory map the files they lie in.
        EXPECT_TRUE(text.contains("/halcyra(+0x"));
        EXPECT_TRUE(text.contains("memory map:\n"));
    }
}

TEST_F(CrashHandlerProcessTest, FaultNeverReplacesAnEarlierDump)
{
    const Probe halcyra = probe(u"one"_s);
    // Dumps of this second and the next few already exist, as after a fault a moment ago.
    const QDateTime now = QDateTime::currentDateTime();
    for (int second = 0; second < 5; ++second) {
        QFile earlier(halcyra.folder() + u"/dump"_s + now.addSecs(second).toString(u"yyyyMMddHHmmss"_s) + u".dmp"_s);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
    }
    QProcess &process = start(halcyra, {u"--probe-crash=abort"_s});
    ASSERT_TRUE(process.waitForFinished(kWaitMilliseconds));

    const QStringList dumps = halcyra.dumps();
    ASSERT_EQ(dumps.size(), 6);
    int newDumps = 0;
    for (const QString &name : dumps) {
        QFile dump(halcyra.folder() + u'/' + name);
        ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
        if (dump.readAll() != "earlier") {
            ++newDumps;
            EXPECT_TRUE(name.endsWith(u"-2.dmp"_s)) << name.toStdString();
        }
    }
    EXPECT_EQ(newDumps, 1);
}

TEST_F(CrashHandlerProcessTest, FaultRestartsOnlyAfterTenSecondsWithTheEngineRunning)
{
    struct Case
    {
        const char *name;
        QStringList arguments;
        bool restarts;
    };
    const Case cases[] = {
        {"engine running, started 11 s ago", {u"--probe-engine-running"_s, u"--probe-started-ago=11"_s}, true},
        {"engine running, just started", {u"--probe-engine-running"_s}, false},
        // The exact boundary is left to the unit test: the clock may tick between start and fault.
        {"engine running, started 8 s ago", {u"--probe-engine-running"_s, u"--probe-started-ago=8"_s}, false},
        {"engine never ran", {u"--probe-started-ago=60"_s}, false},
    };
    int folder = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Probe halcyra = probe(u"restart%1"_s.arg(++folder));
        QProcess &process = start(halcyra, c.arguments + QStringList{u"--probe-crash=segv"_s, u"sip:first"_s});
        if (!c.restarts) {
            ASSERT_TRUE(process.waitForFinished(kWaitMilliseconds));
            EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
            EXPECT_EQ(halcyra.count(u"start"_s), 1);
            EXPECT_EQ(halcyra.dumps().size(), 1);
            continue;
        }
        // The same process, a fresh image without the arguments: it listens and does not fault.
        ASSERT_TRUE(halcyra.waitFor(u"start"_s, 2));
        const QString started = u"start %1"_s.arg(process.processId());
        EXPECT_EQ(halcyra.records(), (QStringList{started, started}));
        EXPECT_EQ(halcyra.dumps().size(), 1);
        QThread::msleep(300);
        EXPECT_EQ(process.state(), QProcess::Running);
        EXPECT_EQ(halcyra.dumps().size(), 1);

        EXPECT_EQ(run(halcyra, {u"sip:second"_s}), 0);
        // The new image handles faults too (no signal left blocked), and does not restart: its
        // engine has not run.
        EXPECT_EQ(run(halcyra, {u"crash:segv"_s}), 255);
        ASSERT_TRUE(process.waitForFinished(kWaitMilliseconds));
        EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(process.exitCode(), SIGSEGV);
        EXPECT_EQ(halcyra.dumps().size(), 2);
        EXPECT_EQ(halcyra.records().mid(2), (QStringList{u"command 1 sip:second"_s, u"command 1 crash:segv"_s}));
    }
}

} // namespace
