/*
 * Carries out remote control commands on the main window by forwarding each one to the window
 * itself, its Phone page's dialer or its call handling. Most methods pass straight through with
 * fixed flags. callTargetFacts gathers account facts from the settings and, when the engine runs,
 * from the engine's main account. postCommand does not run the command now: it queues the text for
 * the window's own event handling.
 */
#include "ui/main_remote.h"

#include "sip/engine_control.h"
#include "sip/engine_events.h"
#include "ui/dialer.h"
#include "ui/main_dlg.h"

#include <QCoreApplication>

MainWindowCommands::MainWindowCommands(CmainDlg &window)
    : m_window(window)
{ }

bool MainWindowCommands::engineRunning() const
{
    return m_window.engineControl().isRunning();
}

CallTargetFacts MainWindowCommands::callTargetFacts() const
{
    EngineControl &engine = m_window.engineControl();
    const AppSettings &settings = m_window.m_settings;
    CallTargetFacts facts;
    facts.accountId = settings.accountId;
    // A negative local account id means there is no local account.
    facts.localAccountExists = engine.localAccountId() >= 0;
    facts.enableLocalAccount = settings.enableLocalAccount;
    facts.server = settings.account.server;
    // Validity and the last registration status are only read when the engine runs and a main
    // account exists; otherwise they keep CallTargetFacts' defaults.
    if (engine.isRunning() && engine.mainAccountId() >= 0) {
        const AccountInfo info = engine.engine().accountInfo(engine.mainAccountId());
        facts.accountValid = info.valid;
        facts.lastRegistrationStatus = info.statusCode;
    }
    return facts;
}

void MainWindowCommands::hideMainWindow()
{
    m_window.hideToTray();
}

void MainWindowCommands::showDialer()
{
    // The Phone page is chosen before the window comes up, but if it was down with a missed call
    // pending, bringToFront then switches to the Logs page. In hidden mode or while exiting, the
    // page still changes although nothing is shown.
    m_window.selectTab(0);
    m_window.bringToFront();
}

void MainWindowCommands::exitApplication()
{
    m_window.exitApplication();
}

void MainWindowCommands::postCommand(const QString &text)
{
    // The event is queued and owned by Qt's event queue, so the command runs in a later pass of
    // the event loop, after the caller has returned.
    QCoreApplication::postEvent(&m_window, new RemoteCommandEvent(std::make_unique<QString>(text)));
}

void MainWindowCommands::answerFirstRinging()
{
    m_window.callHandling().answerFirstRinging();
}

void MainWindowCommands::hangUpActiveCalls()
{
    m_window.callHandling().hangUpCalls(false);
}

void MainWindowCommands::cancelOutgoingCalls()
{
    m_window.callHandling().cancelOutgoing();
}

void MainWindowCommands::toggleHold()
{
    m_window.callHandling().toggleHold();
}

void MainWindowCommands::transferCall(const QString &target)
{
    m_window.callHandling().transferTo(target, 0);
}

void MainWindowCommands::sendDtmf(const QString &digits)
{
    m_window.dialer()->sendDtmf(digits, false);
}

void MainWindowCommands::call(const QString &number)
{
    m_window.dialer()->callNumber(number);
}

void MainWindowCommands::sendMessage(const QString &number, const QString &message)
{
    m_window.callHandling().sendTextMessage(number, message);
}

void MainWindowCommands::toggleMicrophoneMute()
{
    // The flag picks the device here: false for the microphone, true for the speaker.
    m_window.dialer()->toggleMute(false);
}

void MainWindowCommands::toggleSpeakerMute()
{
    m_window.dialer()->toggleMute(true);
}

void MainWindowCommands::microphoneUp()
{
    // The first flag is false for the microphone and true for the speaker; the second is true for
    // a step up and false for a step down.
    m_window.dialer()->stepLevel(false, true);
}

void MainWindowCommands::microphoneDown()
{
    m_window.dialer()->stepLevel(false, false);
}

void MainWindowCommands::speakerUp()
{
    m_window.dialer()->stepLevel(true, true);
}

void MainWindowCommands::speakerDown()
{
    m_window.dialer()->stepLevel(true, false);
}
