#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <deque>

class QProcess;
class QTimer;

// A command line setting split into the program and its own arguments; empty when there is
// nothing to start. Quoting follows QProcess::splitCommand: double quotes group blanks, and
// three double quotes stand for one literal quote.
struct CommandLine
{
    QString program;
    QStringList arguments;
};
CommandLine SplitCommandLine(const QString &commandLine);

// Starts the external programs of the command hooks and of the shortcuts. A program is started
// directly, never through a shell, and the caller's text is handed over as one separate last
// argument, so nothing in it is parsed, expanded or substituted.
//
// Hooks of one call run one after the other in the order asked for; the next one starts when
// the previous one has ended or has run for the time-out. A hook past the time-out is not
// killed (it may keep a page open or a log going): the queue only stops waiting for it, and the
// process is reaped when it ends. Hooks of different calls do not wait for each other. Waiting
// never blocks the event loop. Lives on the GUI thread.
//
// A call's queue is found by a key the caller chooses and keeps for the call's whole life, from
// its first hook to its last: a per-call serial number, not the SIP Call-ID, which an outgoing
// call does not have yet when its first hook runs.
class CommandRunner : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kHookTimeout{10000};

    enum class End {
        Finished,     // the program ended by itself
        TimedOut,     // it ran past the time-out and goes on, unwatched
        FailedToStart // missing, not executable, or a command line without a program
    };
    Q_ENUM(End)

    explicit CommandRunner(QObject *parent = nullptr);
    // Hooks still running go on by themselves; the waiting ones are dropped.
    ~CommandRunner() override;

    // Queues a hook of the call `callKey`, which must stay the same for the call's whole life.
    // An empty command line runs nothing.
    void run(const QString &commandLine, const QString &argument, const QString &callKey);
    // The same keyed by the call's serial number.
    void run(const QString &commandLine, const QString &argument, quint64 callSerial)
    {
        run(commandLine, argument, QString::number(callSerial));
    }
    // Starts a program without waiting for it or killing it, outside every queue ("runBatch").
    // Returns false when it could not be started.
    bool runDetached(const QString &commandLine, const QString &argument);

    // Tests shorten the time-out; it applies to hooks started afterwards.
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    // Hooks running or waiting, over all calls.
    int pendingCount() const;

Q_SIGNALS:
    // A hook has left its queue: ended, past the time-out, or not started.
    void hookEnded(const QString &callKey, const QString &program, CommandRunner::End end);
    // A non-empty command line in which no program could be found; the text is translated and
    // names the command line, for the user to see.
    void wrongCommand(const QString &message);

private:
    struct Hook
    {
        CommandLine command;
        QString argument;
    };
    struct Queue
    {
        std::deque<Hook> waiting;
        QPointer<QProcess> running;
        QPointer<QTimer> timer;
    };

    void startNext(const QString &callKey);
    void endCurrent(const QString &callKey, End end);
    void stopWaiting(const QString &callKey);
    bool isCurrent(const QString &callKey, const QProcess *process) const;

    QHash<QString, Queue> m_queues;
    std::chrono::milliseconds m_timeout = kHookTimeout;
};
