// A process that holds what the phone holds once it is online: a started engine with one
// registered account. Prints the time from StartEngine to the registration's 200, stays idle,
// prints its resident memory and exits. bench/engine/compare.sh runs it beside linphonec and
// baresip against a local Kamailio.
//
//   engine_probe --server-port PORT [--user alice] [--password alicepw] [--domain sip.test]
//                [--sip-port 0] [--idle 5] [--timeout 20] [--data DIR]
//                [--iterate-after-account] [--iterate-ms N]
//
// The last two try out, without changing the engine control, what a sooner first REGISTER
// (one engine iteration right after StartAccount) and a faster engine timer while the
// registration runs (extra iterations every N ms until the 200) would give.
//
// Output, one "key value" a line on stdout: main_entered (alone, first), the times from just
// before StartEngine to its return (start_engine_ms), to the return of StartAccount
// (start_account_ms) and to the 200 (start_to_registered_ms), then after the idle time
// vmrss_kb, vmhwm_kb and threads. Exit 0; 1 for bad arguments or an engine that did not start;
// 2 when the registration failed; 3 when it did not end in time.

#include "app/app_settings.h"
#include "bench/engine/registration_watch.h"
#include "sip/account_status.h"
#include "sip/engine_control.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

struct ProbeOptions
{
    int serverPort = 0;
    QString user;
    QString password;
    QString domain;
    int sipPort = 0;
    int idleSeconds = 5;
    int timeoutSeconds = 20;
    QString dataFolder;
    bool iterateAfterAccount = false;
    int iterateMilliseconds = 0;
};

bool ParseOptions(const QStringList &arguments, ProbeOptions &options)
{
    QCommandLineParser parser;
    const QCommandLineOption serverPort(u"server-port"_s, u"Registrar port on 127.0.0.1."_s, u"port"_s);
    const QCommandLineOption user(u"user"_s, u"User name."_s, u"name"_s, u"alice"_s);
    const QCommandLineOption password(u"password"_s, u"Password."_s, u"text"_s, u"alicepw"_s);
    const QCommandLineOption domain(u"domain"_s, u"Domain of the account."_s, u"name"_s, u"sip.test"_s);
    const QCommandLineOption sipPort(u"sip-port"_s, u"Own UDP port, 0 for any."_s, u"port"_s, u"0"_s);
    const QCommandLineOption idle(u"idle"_s, u"Seconds idle after registering."_s, u"seconds"_s, u"5"_s);
    const QCommandLineOption timeout(u"timeout"_s, u"Seconds to wait for the 200."_s, u"seconds"_s, u"20"_s);
    const QCommandLineOption data(u"data"_s, u"Engine data folder (default: temporary)."_s, u"dir"_s);
    const QCommandLineOption iterateAfterAccount(u"iterate-after-account"_s,
                                                 u"Let the engine work once right after StartAccount."_s);
    const QCommandLineOption iterate(u"iterate-ms"_s, u"Extra engine iterations until the 200, 0 for none."_s,
                                     u"milliseconds"_s, u"0"_s);
    parser.addOptions({serverPort, user, password, domain, sipPort, idle, timeout, data, iterateAfterAccount, iterate});
    parser.addHelpOption();
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "engine_probe: %s\n", qPrintable(parser.errorText()));
        return false;
    }
    bool numbers = true;
    const auto number = [&](const QCommandLineOption &option) {
        bool ok = false;
        const int value = parser.value(option).toInt(&ok);
        numbers = numbers && ok && value >= 0;
        return value;
    };
    options.serverPort = number(serverPort);
    options.sipPort = number(sipPort);
    options.idleSeconds = number(idle);
    options.timeoutSeconds = number(timeout);
    options.iterateMilliseconds = number(iterate);
    options.iterateAfterAccount = parser.isSet(iterateAfterAccount);
    options.user = parser.value(user);
    options.password = parser.value(password);
    options.domain = parser.value(domain);
    options.dataFolder = parser.value(data);
    if (!numbers || options.serverPort <= 0 || options.user.isEmpty()) {
        std::fprintf(stderr, "engine_probe: --server-port is required; ports and seconds are whole numbers\n");
        return false;
    }
    return true;
}

// One account on the local registrar, as the account editor would store it; nothing that
// reaches beyond 127.0.0.1 (no update check, no users directory, no STUN).
AppSettings ProbeSettings(const ProbeOptions &options, const QString &dataFolder)
{
    AppSettings settings;
    settings.accountId = 1;
    const QString server = u"127.0.0.1:"_s + QString::number(options.serverPort);
    settings.account.server = server;
    // sip.test does not resolve: requests for it go through the server as outbound proxy.
    settings.account.proxy = server;
    settings.account.domain = options.domain;
    settings.account.username = options.user;
    settings.account.password = options.password;
    settings.account.rememberPassword = true;
    settings.sourcePort = options.sipPort;
    settings.enableLocalAccount = false;
    settings.updatesInterval = u"never"_s;
    settings.silent = true;
    settings.localDir = dataFolder;
    return settings;
}

// A "Key:   value kB" line of /proc/self/status as a number; -1 when it is missing.
long ProcStatusValue(const QByteArray &status, const QByteArray &key)
{
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').constFirst().toLong();
    }
    return -1;
}

void PrintMemory()
{
    QFile file(u"/proc/self/status"_s);
    const QByteArray status = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    std::printf("vmrss_kb %ld\nvmhwm_kb %ld\nthreads %ld\n", ProcStatusValue(status, "VmRSS"),
                ProcStatusValue(status, "VmHWM"), ProcStatusValue(status, "Threads"));
    std::fflush(stdout);
}

void PrintMilliseconds(const char *key, const QElapsedTimer &clock)
{
    std::printf("%s %.3f\n", key, double(clock.nsecsElapsed()) / 1e6);
    std::fflush(stdout);
}

// A failed registration, or none within the time, ends the program with its exit code.
void ExitOnFailure(const RegistrationWatch &watch, QTimer &deadline, int timeoutSeconds)
{
    QObject::connect(&watch, &RegistrationWatch::failed, qApp, [](int statusCode) {
        std::fprintf(stderr, "engine_probe: registration failed with %d\n", statusCode);
        QCoreApplication::exit(2);
    });
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, qApp, [] {
        std::fprintf(stderr, "engine_probe: no registration result in time\n");
        QCoreApplication::exit(3);
    });
    deadline.start(timeoutSeconds * 1000);
}

// At the 200: prints the time, stops the other timers, then idles and prints the memory.
void ReportRegistration(const RegistrationWatch &watch, const QElapsedTimer &clock, QTimer &deadline,
                        QTimer &extraIterations, int idleSeconds)
{
    QObject::connect(&watch, &RegistrationWatch::registered, qApp, [&clock, &deadline, &extraIterations, idleSeconds] {
        PrintMilliseconds("start_to_registered_ms", clock);
        deadline.stop();
        extraIterations.stop();
        QTimer::singleShot(idleSeconds * 1000, qApp, [] {
            PrintMemory();
            QCoreApplication::exit(0);
        });
    });
}

// StartEngine and StartAccount as the main window calls them, with the experiments' extra
// engine iterations; false when the engine did not start.
bool StartPhone(EngineControl &control, const ProbeOptions &options, const QElapsedTimer &clock,
                QTimer &extraIterations)
{
    if (!control.StartEngine()) {
        std::fprintf(stderr, "engine_probe: %s\n", qPrintable(EngineControl::StartFailureText()));
        return false;
    }
    PrintMilliseconds("start_engine_ms", clock);
    control.StartAccount();
    if (options.iterateAfterAccount)
        control.engine().iterate();
    if (options.iterateMilliseconds > 0) {
        // The engine control's own 20 ms timer keeps running beside this one.
        QObject::connect(&extraIterations, &QTimer::timeout, qApp, [&control] { control.engine().iterate(); });
        extraIterations.start(options.iterateMilliseconds);
    }
    PrintMilliseconds("start_account_ms", clock);
    return true;
}

} // namespace

// The engine control alone: nothing around it to save, load or tell.
struct ProbeHost : EngineHost
{
    bool saveSettings() override { return true; }
    bool loadAccount(int, AccountConfig &) override { return false; }
    bool callInProgress() const override { return false; }
    int presenceState() const override { return PresenceState::Online; }
    bool checkForUpdates() override { return false; }
    void engineStarted() override { }
    void engineStopping() override { }
    void accountAdded() override { }
    void accountRegistered() override { }
    void accountLeaving() override { }
};

int main(int argc, char *argv[])
{
    // Stamped by the caller: the time the program spends loading before its first line.
    std::printf("main_entered\n");
    std::fflush(stdout);
    QCoreApplication application(argc, argv);
    ProbeOptions options;
    if (!ParseOptions(QCoreApplication::arguments(), options))
        return 1;
    QTemporaryDir temporary;
    AppSettings settings = ProbeSettings(options, options.dataFolder.isEmpty() ? temporary.path() : options.dataFolder);

    // Stands in for the main window: takes the status messages and drops them.
    QObject window;
    // The real engine as the phone builds it. The settings have no switch for sound files; an
    // idle engine opens no sound device, so none is needed (the integration tests do the same).
    ProbeHost host;
    EngineControl control(CreateLinphoneEngine(), settings, &window, host);
    RegistrationWatch watch(control);
    QTimer deadline;
    QTimer extraIterations;
    QElapsedTimer clock;
    ExitOnFailure(watch, deadline, options.timeoutSeconds);
    ReportRegistration(watch, clock, deadline, extraIterations, options.idleSeconds);

    clock.start();
    if (!StartPhone(control, options, clock, extraIterations))
        return 1;
    return application.exec();
}
