// Starts as the application does (settings, crash handler, single instance) without any window,
// and records what reaches it in "<name>-record.txt" in its local folder, one line per event:
// "start <pid>", "command <mode> <text>", "show", "close". A start that finds a running instance
// records nothing and ends with the answer it got (255 when none came). The instance answers
// texts starting with "show-me" with 1 (as a main window whose engine is not running does), other
// texts with 0, and faults on "crash:KIND".
//
// Options for the tests only (the application itself reads no such options):
//   --probe-started-ago=SECONDS  the start time handed to the crash handler lies that far back
//   --probe-engine-running       tells the crash handler that the engine runs
//   --probe-crash=KIND           faults once listening: segv, abort, ill, fpe or bus
#include "app/crash_handler.h"
#include "app/settings_store.h"
#include "app/single_instance.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

struct ProbeOptions
{
    qint64 startedAgo = 0;
    bool engineRunning = false;
    QString crash;
    QStringList arguments;
};

ProbeOptions ParseOptions(const QStringList &arguments)
{
    ProbeOptions options;
    for (const QString &argument : arguments.mid(1)) {
        if (argument.startsWith(u"--probe-started-ago="_s))
            options.startedAgo = argument.section(u'=', 1).toLongLong();
        else if (argument == u"--probe-engine-running"_s)
            options.engineRunning = true;
        else if (argument.startsWith(u"--probe-crash="_s))
            options.crash = argument.section(u'=', 1);
        else
            options.arguments << argument;
    }
    return options;
}

void Record(const QString &line)
{
    const QString name = QFileInfo(appSettings().exePath).completeBaseName();
    QFile file(appSettings().localDir + name + u"-record.txt"_s);
    if (file.open(QIODevice::Append | QIODevice::Text))
        file.write(line.toUtf8() + '\n');
}

// Real faults where the language allows them without undefined behaviour, which the sanitizer
// build would report before the fault: a store into a page without access, abort(), a trap
// instruction. Division by zero and bus errors are raised.
void Crash(const QString &kind)
{
    if (kind == u"segv") {
        void *page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile int *>(page) = 1;
    } else if (kind == u"abort") {
        std::abort();
    } else if (kind == u"ill") {
        __builtin_trap();
    } else if (kind == u"fpe") {
        ::raise(SIGFPE);
    } else if (kind == u"bus") {
        ::raise(SIGBUS);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const ProbeOptions options = ParseOptions(QCoreApplication::arguments());
    LoadSettings();
    const qint64 startTime = QDateTime::currentSecsSinceEpoch() - options.startedAgo;
    InstallCrashHandler({appSettings().localDir, appSettings().exePath, startTime});
    SetEngineRunning(options.engineRunning);

    const QString commandLine = CommandLineText(options.arguments);
    SingleInstance instance(appSettings().exePath);
    const StartupAction action = DecideStartup(commandLine, instance.findRunning(), appSettings().silent);
    if (action == StartupAction::EndQuietly)
        return 0;
    if (action != StartupAction::RunInstance) {
        const int answer = instance.actOnRunning(action, commandLine);
        return answer < 0 ? 255 : answer;
    }

    instance.setCommandHandler([](int mode, const QString &text) {
        Record(u"command %1 %2"_s.arg(mode).arg(text));
        if (text.startsWith(u"crash:"_s))
            Crash(text.mid(6));
        return text.startsWith(u"show-me"_s) ? 1 : 0;
    });
    instance.setShowHandler([] { Record(u"show"_s); });
    instance.setCloseHandler([] {
        Record(u"close"_s);
        QCoreApplication::quit();
    });
    if (!instance.listen())
        return 3;
    Record(u"start %1"_s.arg(::getpid()));
    if (!options.crash.isEmpty())
        QTimer::singleShot(0, &application, [&options] { Crash(options.crash); });
    return application.exec();
}
