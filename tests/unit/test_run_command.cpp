/*
 * Checks how a command setting is split into a program and its arguments, and how CommandRunner
 * starts hooks with the caller's text appended as one more argument. Each fixture test works in
 * its own temporary folder, which becomes the current folder. Small shell scripts are written
 * there: a logger that records its argument count and arguments, and a waiter and releaser pair
 * that force an order between two hooks through marker files. The tests queue hooks with run,
 * grouped by a call key, and wait for pendingCount to reach zero. They then compare the log lines
 * and the hookEnded and wrongCommand signals.
 */
#include "app/run_command.h"

#include "tests/unit/qt_printers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "tests/unit/core_application.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Registered during static initialisation, so the environment is in place before any test runs;
// the pointer is kept only so that the call has somewhere to happen.
[[maybe_unused]] ::testing::Environment *const environment
    = ::testing::AddGlobalTestEnvironment(new CoreApplicationEnvironment);

// A folder with a blank in its name holding the hook scripts and their log. The tests run with
// it as the current folder, so a command that a shell had parsed would leave its files there.
class RunCommandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An ASSERT failing inside SetUp ends SetUp, and gtest then skips the test body.
        ASSERT_TRUE(m_root.isValid());
        m_folder = m_root.filePath(u"hook folder"_s);
        ASSERT_TRUE(QDir().mkpath(m_folder));
        // Saved so TearDown can restore it before m_root deletes the folder that is current during
        // the test.
        m_previousCurrent = QDir::currentPath();
        // With this as the current folder, a stray "touch x" from a shell would create m_folder/x,
        // which the tests check for with relative paths.
        ASSERT_TRUE(QDir::setCurrent(m_folder));
        // Logs its argument count and its arguments, one line per run.
        m_logger = script(u"log"_s,
                          "{ printf '%s:' \"$#\"; sep=''; for a in \"$@\"; do printf '%s%s' \"$sep\" \"$a\";"
                          " sep='|'; done; printf '\\n'; } >> '"
                              + logPath().toUtf8() + "'\n");
    }

    // Runs before the fixture's members are destroyed, so the process leaves the temporary folder
    // before QTemporaryDir removes it.
    void TearDown() override { QDir::setCurrent(m_previousCurrent); }

    // An absolute path, so every script appends to the same file whatever folder it runs in.
    QString logPath() const { return m_folder + u"/log.txt"_s; }
    // Without the quotes, SplitCommandLine would cut the program path at the blank in "hook
    // folder".
    QString quoted(const QString &path) const { return u'"' + path + u'"'; }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
    // that return void.
    QString script(const QString &name, const QByteArray &body)
    {
        const QString path = m_folder + u'/' + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body);
        file.close();
        // The owner execute bit lets the runner start the script as a program; plain.txt in
        // AProgramThatCannotStartDoesNotStopTheQueue lacks it and fails to start.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // A missing file gives an empty list. The split leaves an empty element after the final
    // newline, and removeLast drops it; a last line still being written, without its newline, is
    // dropped as well.
    QStringList logLines() const
    {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        lines.removeLast();
        return lines;
    }

    // The base path of a marker; the scripts add ".pid" and ".go" to it.
    QString marker(const QString &name) const { return m_folder + u'/' + name; }

    // Writes its pid to "<marker>.pid" and logs "start <label>"; then waits, at most 10 s, for
    // "<marker>.go" to exist and logs "end <label>". Arguments: marker, label.
    QString waiter()
    {
        // $$ is the pid of the script's shell, which pidOf reads back so the tests can check that
        // the process was reaped.
        return script(u"waiter"_s,
                      "echo $$ > \"$1.pid\"\necho \"start $2\" >> '" + logPath().toUtf8()
                          + "'\ni=0\nwhile [ ! -e \"$1.go\" ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done\n"
                            "echo \"end $2\" >> '"
                          + logPath().toUtf8() + "'\n");
    }
    // Logs "start <label>" and "end <label>", then makes "<marker>.go": the waiter it releases
    // can only log its end after this one's. Arguments: marker, label.
    QString releaser()
    {
        // ": >" creates the empty "<marker>.go" file that the waiter polls for.
        return script(u"releaser"_s,
                      "echo \"start $2\" >> '" + logPath().toUtf8() + "'\necho \"end $2\" >> '" + logPath().toUtf8()
                          + "'\n: > \"$1.go\"\n");
    }
    qint64 pidOf(const QString &name) const
    {
        QFile file(marker(name) + u".pid"_s);
        // Gives -1 when there is no pid file, and waitReaped treats that as a failure.
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : -1;
    }
    // Reaped: not even a zombie is left (a zombie still answers kill 0).
    static bool waitReaped(qint64 pid)
    {
        // Signal 0 sends nothing and only checks that the pid exists; ESRCH means no process, not
        // even a zombie, is left. qWaitFor keeps processing events between checks for up to 5000
        // ms.
        return pid > 0 && QTest::qWaitFor([pid] { return ::kill(pid_t(pid), 0) == -1 && errno == ESRCH; }, 5000);
    }

    static bool waitIdle(const CommandRunner &runner, int milliseconds = 5000)
    {
        // The runner's queue advances through events, so polling with qWaitFor, which processes
        // events, lets it make progress while the test waits.
        return QTest::qWaitFor([&runner] { return runner.pendingCount() == 0; }, milliseconds);
    }

    QTemporaryDir m_root;
    QString m_folder;
    QString m_previousCurrent;
    QString m_logger;
};

// Blanks around the line are trimmed, double quotes group words into one piece, and a pair of
// empty quotes gives no program at all.
TEST(SplitCommandLineTest, SplitsLikeAWindowsCommandLine)
{
    struct Case
    {
        const char *name;
        QString commandLine;
        QString program;
        QStringList arguments;
    };
    const Case cases[] = {
        {"program alone", u"  /usr/bin/hook  "_s, u"/usr/bin/hook"_s, {}},
        {"quoted path", u"\"/path with space/hook\" --flag"_s, u"/path with space/hook"_s, {u"--flag"_s}},
        {"quoted argument", u"hook \"two words\" x"_s, u"hook"_s, {u"two words"_s, u"x"_s}},
        {"no program", u"\"\""_s, {}, {}},
        {"empty", u""_s, {}, {}},
    };
    for (const Case &row : cases) {
        // Labels any failure with the name of the row that produced it.
        SCOPED_TRACE(row.name);
        const CommandLine command = SplitCommandLine(row.commandLine);
        EXPECT_EQ(command.program, row.program);
        EXPECT_EQ(command.arguments, row.arguments);
    }
}

// Every hostile text must reach the logger as exactly one argument, so each line is "1:" followed
// by the text unchanged; the empty text still counts as an argument and logs "1:". All runs share
// one call key, so they run one after another and log in order.
TEST_F(RunCommandTest, HandsTheCallerTextOverAsOneLiteralArgument)
{
    const QString hostile[] = {u"a;touch x"_s, u"$(touch y)"_s, u"`id`"_s,    u"x y z"_s,
                               u"'quoted'"_s,  u""_s,           u"\"q\" z"_s, u"%1 {user} ${HOME}"_s};
    CommandRunner runner;
    for (const QString &text : hostile)
        runner.run(quoted(m_logger), text, u"call-1"_s);
    ASSERT_TRUE(waitIdle(runner));

    QStringList expected;
    for (const QString &text : hostile)
        expected << u"1:"_s + text;
    EXPECT_EQ(logLines(), expected);
    // "x" and "y" would exist only if a shell had run the embedded touch commands.
    EXPECT_FALSE(QFile::exists(u"x"_s));
    EXPECT_FALSE(QFile::exists(u"y"_s));
}

TEST_F(RunCommandTest, KeepsTheArgumentsOfTheSetting)
{
    CommandRunner runner;
    // The setting's own arguments come first and the caller's text last: count 3, then "--flag|two
    // words|alice".
    runner.run(quoted(m_logger) + u" --flag \"two words\""_s, u"alice"_s, u"call-1"_s);
    ASSERT_TRUE(waitIdle(runner));
    EXPECT_EQ(logLines(), QStringList{u"3:--flag|two words|alice"_s});
}

TEST_F(RunCommandTest, StopsWaitingForAHookPastTheTimeOutAndLetsItRun)
{
    const QString hold = waiter();
    const QString release = releaser();
    CommandRunner runner;
    // Past 300 ms the runner stops waiting for the first hook and starts the next hook of the same
    // call.
    runner.setTimeout(300ms);
    QSignalSpy ended(&runner, &CommandRunner::hookEnded);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    // Ticks every 20 ms; they can only be counted if the event loop keeps running while a hook is
    // slow.
    ticker.start(20);

    QElapsedTimer clock;
    clock.start();
    // The first hook ends only once the second has run: the second starts at the time-out
    // while the first still runs, and the first is not killed.
    runner.run(quoted(hold) + u' ' + quoted(marker(u"T"_s)), u"first"_s, u"call-1"_s);
    runner.run(quoted(release) + u' ' + quoted(marker(u"T"_s)), u"second"_s, u"call-1"_s);
    // run only queues the hook and returns at once; it does not wait for the process.
    EXPECT_LT(clock.elapsed(), 250);
    ASSERT_TRUE(QTest::qWaitFor([&ended] { return ended.count() == 1; }, 5000));
    EXPECT_GE(clock.elapsed(), 300);
    // About 15 ticks fit in 300 ms, so at least 5 shows the loop was not blocked.
    EXPECT_GE(ticks, 5);
    // Argument 1 of hookEnded is the program and argument 2 is how the hook ended.
    EXPECT_EQ(ended.at(0).at(1).toString(), hold);
    EXPECT_EQ(ended.at(0).at(2).value<CommandRunner::End>(), CommandRunner::End::TimedOut);

    ASSERT_TRUE(QTest::qWaitFor([this] { return logLines().contains(u"end first"_s); }, 10000));
    EXPECT_EQ(logLines(), (QStringList{u"start first"_s, u"start second"_s, u"end second"_s, u"end first"_s}));
    ASSERT_TRUE(waitIdle(runner));
    // The first hook was never killed; it ended when the releaser made T.go, and its process must
    // still be reaped.
    EXPECT_TRUE(waitReaped(pidOf(u"T"_s)));
}

TEST_F(RunCommandTest, RunsTheHooksOfOneCallInOrderAndCallsSideBySide)
{
    const QString hold = waiter();
    const QString release = releaser();
    CommandRunner runner;
    // The first hook of A ends only once B's hook has run, so B cannot wait for A.
    runner.run(quoted(hold) + u' ' + quoted(marker(u"A"_s)), u"first"_s, 7u);
    runner.run(quoted(m_logger), u"second"_s, 7u);
    runner.run(quoted(release) + u' ' + quoted(marker(u"A"_s)), u"other"_s, 8u);
    // All three count as pending: the two running hooks and the one queued behind key 7.
    EXPECT_EQ(runner.pendingCount(), 3);
    ASSERT_TRUE(waitIdle(runner, 10000));

    const QStringList lines = logLines();
    EXPECT_EQ(lines.filter(u"first"_s) + lines.filter(u"second"_s),
              (QStringList{u"start first"_s, u"end first"_s, u"1:second"_s}));
    // "second" waits for "first" to end because both share key 7.
    EXPECT_LT(lines.indexOf(u"end first"_s), lines.indexOf(u"1:second"_s));
    // "other" starts before "first" ends, which shows the two keys run side by side.
    EXPECT_LT(lines.indexOf(u"start other"_s), lines.indexOf(u"end first"_s));
}

TEST_F(RunCommandTest, AProgramThatCannotStartDoesNotStopTheQueue)
{
    const QString notExecutable = m_folder + u"/plain.txt"_s;
    QFile plain(notExecutable);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    CommandRunner runner;
    QSignalSpy ended(&runner, &CommandRunner::hookEnded);
    // A program that does not exist and a file without execute rights both end as FailedToStart,
    // and the queue then moves on to the next hook.
    runner.run(u"/nonexistent/halcyra-hook"_s, u"one"_s, u"call-1"_s);
    runner.run(quoted(notExecutable), u"two"_s, u"call-1"_s);
    runner.run(quoted(m_logger), u"three"_s, u"call-1"_s);
    ASSERT_TRUE(waitIdle(runner));

    EXPECT_EQ(logLines(), QStringList{u"1:three"_s});
    ASSERT_EQ(ended.count(), 3);
    EXPECT_EQ(ended.at(0).at(2).value<CommandRunner::End>(), CommandRunner::End::FailedToStart);
    EXPECT_EQ(ended.at(1).at(2).value<CommandRunner::End>(), CommandRunner::End::FailedToStart);
    EXPECT_EQ(ended.at(2).at(2).value<CommandRunner::End>(), CommandRunner::End::Finished);
}

TEST_F(RunCommandTest, AnEmptySettingRunsNothing)
{
    CommandRunner runner;
    QSignalSpy ended(&runner, &CommandRunner::hookEnded);
    QSignalSpy wrong(&runner, &CommandRunner::wrongCommand);
    // An empty or blank setting queues nothing and emits neither signal.
    runner.run({}, u"alice"_s, u"call-1"_s);
    runner.run(u"   "_s, u"alice"_s, u"call-1"_s);
    EXPECT_EQ(runner.pendingCount(), 0);
    EXPECT_FALSE(runner.runDetached({}, u"alice"_s));
    // Gives any queued signal time to arrive, so that a zero count means something.
    QTest::qWait(50);
    EXPECT_EQ(ended.count(), 0);
    EXPECT_EQ(wrong.count(), 0);
}

TEST_F(RunCommandTest, ACommandLineWithoutAProgramIsReported)
{
    CommandRunner runner;
    QSignalSpy wrong(&runner, &CommandRunner::wrongCommand);
    // A pair of empty quotes is not blank, but it has no program, so it is reported through
    // wrongCommand with the text as typed instead of being queued.
    runner.run(u"\"\""_s, u"alice"_s, u"call-1"_s);
    EXPECT_EQ(runner.pendingCount(), 0);
    ASSERT_EQ(wrong.count(), 1);
    EXPECT_EQ(wrong.at(0).at(0).toString(), u"Wrong command: \"\""_s);
}

TEST_F(RunCommandTest, RunsADetachedCommandWithTheSameArguments)
{
    CommandRunner runner;
    // A detached command gets the same split and appended argument, and is not counted in
    // pendingCount.
    EXPECT_TRUE(runner.runDetached(quoted(m_logger) + u" --batch"_s, u"a;touch x"_s));
    EXPECT_EQ(runner.pendingCount(), 0);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !logLines().isEmpty(); }, 5000));
    EXPECT_EQ(logLines(), QStringList{u"2:--batch|a;touch x"_s});
    EXPECT_FALSE(QFile::exists(u"x"_s));
    // runDetached returns false when the program cannot be started.
    EXPECT_FALSE(runner.runDetached(u"/nonexistent/halcyra-hook"_s, u"one"_s));
}

TEST_F(RunCommandTest, DestroyingTheRunnerLeavesItsHooksRunningAndReapsThem)
{
    const QString hold = waiter();
    {
        CommandRunner runner;
        // The waiter stays running until D.go exists; the logger queued behind it under the same
        // key has not started yet.
        runner.run(quoted(hold) + u' ' + quoted(marker(u"D"_s)), u"running"_s, u"call-1"_s);
        runner.run(quoted(m_logger), u"never"_s, u"call-1"_s);
        ASSERT_TRUE(QTest::qWaitFor([this] { return logLines().contains(u"start running"_s); }, 5000));
    }
    const qint64 pid = pidOf(u"D"_s);
    ASSERT_GT(pid, 0);
    // kill with signal 0 returning 0 means the hook outlived the runner.
    EXPECT_EQ(::kill(pid_t(pid), 0), 0);

    QFile go(marker(u"D"_s) + u".go"_s);
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();
    ASSERT_TRUE(QTest::qWaitFor([this] { return logLines().contains(u"end running"_s); }, 10000));
    // The process is still reaped after it exits, although the runner object is gone.
    EXPECT_TRUE(waitReaped(pid));
    // The queue went with the runner.
    EXPECT_EQ(logLines(), (QStringList{u"start running"_s, u"end running"_s}));
}

} // namespace
