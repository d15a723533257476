/*
 * Starts hook programs one at a time per call key, and one-off programs outside any queue. run
 * splits the command line, queues the hook in m_queues and calls startNext. startNext launches the
 * front hook with its channels on the null device and in its own process group, and arms a
 * single-shot timer. Finishing, failing to start or the timer firing all lead to endCurrent.
 * endCurrent frees the slot and drops the timer, lets a still-running process delete itself once
 * it finishes, emits hookEnded, and queues startNext. startNext erases a key whose queue is empty.
 */
#include "app/run_command.h"

#include "app/translation.h"

#include <QDebug>
#include <QProcess>
#include <QTimer>

#include <sys/types.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// `notify "a b" c` gives the program notify with the arguments "a b" and "c". An empty split
// leaves program empty, which run and runDetached report as a wrong command.
CommandLine SplitCommandLine(const QString &commandLine)
{
    QStringList parts = QProcess::splitCommand(commandLine.trimmed());
    if (parts.isEmpty())
        return {};
    CommandLine command;
    command.program = parts.takeFirst();
    command.arguments = std::move(parts);
    return command;
}

namespace {

// The hook runs in a process group of its own, so that a signal meant for the phone's group (an
// interrupt from its terminal) does not end it; setpgid is safe between fork and exec.
void PrepareChild()
{
    ::setpgid(0, 0);
}

// Input reads nothing and output is thrown away, so the hook can never wait for input from the
// phone.
void DiscardChannels(QProcess &process)
{
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
}

} // namespace

CommandRunner::CommandRunner(QObject *parent)
    : QObject(parent)
{ }

CommandRunner::~CommandRunner()
{
    // A hook that has ended is reaped now. One still running is let go: its process object
    // outlives this one and reaps it when it ends, or the system does once the phone has exited.
    const QList<QProcess *> processes = findChildren<QProcess *>(Qt::FindDirectChildrenOnly);
    for (QProcess *process : processes) {
        // Disconnecting first keeps the lambdas that capture this from running on a destroyed
        // runner.
        process->disconnect(this);
        // A timeout of 0 only collects a process that has already ended; it never waits.
        if (process->state() != QProcess::NotRunning)
            process->waitForFinished(0);
        if (process->state() == QProcess::NotRunning)
            continue;
        process->setParent(nullptr);
        // UniqueConnection avoids a second connection when endCurrent has already tied finished to
        // deleteLater for a timed-out hook.
        connect(process, &QProcess::finished, process, &QObject::deleteLater, Qt::UniqueConnection);
    }
}

void CommandRunner::run(const QString &commandLine, const QString &argument, const QString &callKey)
{
    if (commandLine.trimmed().isEmpty())
        return;
    CommandLine command = SplitCommandLine(commandLine);
    if (command.program.isEmpty()) {
        Q_EMIT wrongCommand(Translate(u"Wrong command: "_s) + commandLine);
        return;
    }
    // operator[] creates the queue on first use. startNext returns at once while a hook of this
    // key runs, so this hook waits its turn.
    m_queues[callKey].waiting.push_back({std::move(command), argument});
    startNext(callKey);
}

// There is no queue, time-out or own process group here, but the argument is still appended last.
bool CommandRunner::runDetached(const QString &commandLine, const QString &argument)
{
    if (commandLine.trimmed().isEmpty())
        return false;
    const CommandLine command = SplitCommandLine(commandLine);
    if (command.program.isEmpty()) {
        Q_EMIT wrongCommand(Translate(u"Wrong command: "_s) + commandLine);
        return false;
    }
    QProcess process;
    process.setProgram(command.program);
    process.setArguments(command.arguments + QStringList{argument});
    DiscardChannels(process);
    if (process.startDetached())
        return true;
    qWarning().noquote() << "Command" << command.program << "could not be started";
    return false;
}

int CommandRunner::pendingCount() const
{
    int count = 0;
    for (const Queue &queue : m_queues)
        count += int(queue.waiting.size()) + (queue.running ? 1 : 0);
    return count;
}

void CommandRunner::startNext(const QString &callKey)
{
    const auto found = m_queues.find(callKey);
    // A key already erased by an earlier queued startNext does nothing here.
    if (found == m_queues.end() || found->running)
        return;
    if (found->waiting.empty()) {
        m_queues.erase(found);
        return;
    }
    const Hook hook = std::move(found->waiting.front());
    found->waiting.pop_front();

    auto *process = new QProcess(this);
    process->setProgram(hook.command.program);
    process->setArguments(hook.command.arguments + QStringList{hook.argument});
    DiscardChannels(*process);
    process->setChildProcessModifier(PrepareChild);
    // Each callback first checks isCurrent, so a signal from a process that has left its slot does
    // nothing.
    connect(process, &QProcess::finished, this, [this, callKey, process] {
        if (isCurrent(callKey, process))
            endCurrent(callKey, End::Finished);
    });
    // Only FailedToStart ends the hook here; a crashed hook still ends through finished.
    connect(process, &QProcess::errorOccurred, this, [this, callKey, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart && isCurrent(callKey, process)) {
            qWarning().noquote() << "Command" << process->program()
                                 << "could not be started:" << process->errorString();
            endCurrent(callKey, End::FailedToStart);
        }
    });

    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    // A coarse timer may fire up to 5 % early, cutting the hook's time short.
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(m_timeout);
    connect(timer, &QTimer::timeout, this, [this, callKey] { stopWaiting(callKey); });

    // The slot is filled before start(), because start() may report FailedToStart at once. An
    // empty slot would make isCurrent fail, and the queue would never move on.
    found->running = process;
    found->timer = timer;
    timer->start();
    process->start();
}

void CommandRunner::endCurrent(const QString &callKey, End end)
{
    Queue &queue = m_queues[callKey];
    QProcess *process = queue.running;
    // The slot is cleared first, so isCurrent rejects any later signal from this process.
    queue.running = nullptr;
    // Later: this may run inside the timer's own timeout signal.
    if (queue.timer) {
        queue.timer->stop();
        queue.timer->deleteLater();
    }
    // The program name is read before the process may be deleted. It is empty when the QPointer is
    // already null.
    const QString program = process ? process->program() : QString();
    if (process) {
        process->disconnect(this);
        // A process still running stays a child of this until it finishes and deletes itself.
        if (process->state() == QProcess::NotRunning)
            process->deleteLater();
        else
            connect(process, &QProcess::finished, process, &QObject::deleteLater);
    }
    Q_EMIT hookEnded(callKey, program, end);
    // Queued: a program that fails to start may report it from inside QProcess::start().
    QMetaObject::invokeMethod(
        this, [this, callKey] { startNext(callKey); }, Qt::QueuedConnection);
}

bool CommandRunner::isCurrent(const QString &callKey, const QProcess *process) const
{
    const auto found = m_queues.constFind(callKey);
    return found != m_queues.cend() && found->running == process;
}

void CommandRunner::stopWaiting(const QString &callKey)
{
    const auto found = m_queues.constFind(callKey);
    // Nothing is done when the key no longer has a running hook.
    if (found == m_queues.cend() || !found->running)
        return;
    qWarning().noquote() << "Command" << found->running->program() << "still runs after" << m_timeout.count()
                         << "ms; the next one starts";
    endCurrent(callKey, End::TimedOut);
}
