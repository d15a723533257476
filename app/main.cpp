#include "app/crash_handler.h"
#include "app/media_keys.h"
#include "app/power_monitor.h"
#include "app/recording_jobs.h"
#include "app/settings_store.h"
#include "app/single_instance.h"
#include "app/translation.h"
#include "sip/engine.h"
#include "sip/engine_control.h"
#include "ui/main_dlg.h"

#include <QApplication>
#include <QDateTime>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// No display and no platform chosen: the phone still runs, on the offscreen platform, and is
// driven by starting it again with a command.
bool NoDisplay()
{
    return qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Retry and Cancel until the engine starts; without a display nobody could answer, so the start
// fails at once.
bool StartEngine(CmainDlg &window, bool headless)
{
    while (!window.engineControl().StartEngine()) {
        if (headless) {
            std::fprintf(stderr, "Halcyra: %s\n", qPrintable(EngineControl::StartFailureText()));
            return false;
        }
        const QMessageBox::StandardButton answer
            = QMessageBox::warning(&window, u"Halcyra"_s, EngineControl::StartFailureText(),
                                   QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry);
        if (answer != QMessageBox::Retry)
            return false;
    }
    SetEngineRunning(true);
    return true;
}

// Set when the settings store could not store a password before the window existed.
bool &PasswordNoticePending()
{
    static bool pending = false;
    return pending;
}

} // namespace

int main(int argc, char *argv[])
{
    // The store tells once per process; the window shows it, or will once it exists.
    settingsStore().setPasswordNotStoredHandler([] {
        std::fputs("Halcyra: the password cipher is not available; passwords are not stored.\n", stderr);
        if (CmainDlg *window = CmainDlg::instance())
            window->showPasswordNotStored();
        else
            PasswordNoticePending() = true;
    });
    LoadSettings();
    InstallCrashHandler({appSettings().localDir, appSettings().exePath, QDateTime::currentSecsSinceEpoch()});

    const bool headless = NoDisplay();
    if (headless)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QCoreApplication::setApplicationName(u"Halcyra"_s);
    QCoreApplication::setApplicationVersion(QStringLiteral(HALCYRA_VERSION_TEXT));
    // Closing the window hides it to the tray; the phone ends by Exit only.
    QApplication::setQuitOnLastWindowClosed(false);

    QString commandLine = CommandLineText(QCoreApplication::arguments().mid(1));
    auto instance = std::make_unique<SingleInstance>(appSettings().exePath);
    const StartupAction action = DecideStartup(commandLine, instance->findRunning(), appSettings().silent);
    if (action == StartupAction::EndQuietly)
        return 0;
    if (action != StartupAction::RunInstance)
        return instance->actOnRunning(action, commandLine) < 0 ? 1 : 0;

    if (headless)
        std::puts("Halcyra runs without a window (no display); drive it from another terminal with "
                  "\"halcyra /exit\", \"halcyra /answer\", \"halcyra /hangupall\" or \"halcyra <number>\".");
    if (commandLine == u"/hidden") {
        appSettings().startHidden = true;
        commandLine.clear();
    }
    const bool minimized = commandLine == u"/minimized";
    if (minimized)
        commandLine.clear();

    LoadLanguagePack();
    auto window = std::make_unique<CmainDlg>(CreateLinphoneEngine(), appSettings(), settingsStore());
    QObject::connect(window.get(), &CmainDlg::exitRequested, &application, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    instance->setCommandHandler(
        [&window](int mode, const QString &text) { return window ? window->acceptRemoteCommand(mode, text) : 1; });
    instance->setShowHandler([&window] {
        if (window)
            window->bringToFront();
    });
    instance->setCloseHandler([&window] {
        if (window)
            window->exitApplication();
    });
    if (!instance->listen())
        std::fputs("Halcyra: other starts cannot reach this one (the local socket is not available).\n", stderr);

    // Recordings a crash left in the staging folder go to the recordings folder, on a worker
    // thread; the staging files of this run are never taken.
    RecordingJobs orphans;
    QObject::connect(&orphans, &RecordingJobs::finished, [](const QString &, bool ok, const QString &error) {
        if (!ok)
            std::fprintf(stderr, "Halcyra: %s\n", qPrintable(error));
    });
    // The window tells of them in a tray balloon; the log has them where there is no tray.
    QObject::connect(&orphans, &RecordingJobs::recovered, [](const QString &path) {
        std::fprintf(stderr, "Halcyra: a recording left unfinished was saved as %s\n", qPrintable(path));
    });
    window->attachRecordingRecovery(orphans);
    orphans.recoverOrphans(appSettings().localDir, appSettings().recordingPath);

    PowerMonitor power;
    power.start();
    window->attachPowerMonitor(&power);
    MediaKeys mediaKeys;
    window->attachMediaKeys(&mediaKeys);

    window->placeWindow();
    window->decideStartMinimized(minimized, firstRun());
    window->showAtStart();
    if (PasswordNoticePending())
        window->showPasswordNotStored();

    int exitCode = 1;
    if (StartEngine(*window, headless)) {
        if (!commandLine.isEmpty())
            window->acceptRemoteCommand(1, commandLine);
        window->engineControl().StartAccount();
        // For the start-up benchmark: the window has been painted and the engine runs once the
        // event loop has handled what was posted until now.
        if (qEnvironmentVariableIsSet("HALCYRA_STARTUP_REPORT")) {
            QTimer::singleShot(0, [] {
                std::puts("startup_ready");
                std::fflush(stdout);
            });
        }
        exitCode = application.exec();
    }

    // Nothing reaches the window any more; then the engine, the settings, the tray and the pack.
    instance.reset();
    mediaKeys.setEnabled(false);
    window->engineControl().StopEngine();
    SetEngineRunning(false);
    SaveSettings();
    window.reset();
    // The window's last background saves (history, dialed numbers) are on the disk before exit.
    settingsStore().waitForWrites();
    FreeLanguagePack();
    return exitCode;
}
