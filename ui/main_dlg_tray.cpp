// The main window's status bar, tray icon, bringing up, hiding and ending.
#include "ui/main_dlg.h"

#include "app/recording_jobs.h"
#include "app/translation.h"
#include "sip/account_status.h"
#include "sip/engine_control.h"
#include "ui/icons.h"
#include "ui/messages_dlg.h"
#include "ui/plain_text.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QSystemTrayIcon>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

constexpr int kLogsTab = 1;
constexpr int kBalloonTitleLimit = 63;
constexpr int kBalloonTextLimit = 255;
constexpr int kBalloonMilliseconds = 10000;

// The call window waits for the user: it holds a call (unless single call mode keeps calls on
// the Phone page) or a message not read yet.
bool CallWindowWaits(const MessagesDlg &calls, bool singleMode)
{
    for (int i = 0; i < calls.tabCount(); ++i) {
        const CallTab *tab = calls.tab(i);
        if (tab->unread || (!singleMode && tab->callId != -1))
            return true;
    }
    return false;
}

} // namespace

// ---- Status bar and tray ---------------------------------------------------------------------

void CmainDlg::setStatusText(const QString &text)
{
    m_statusText->setText(text);
}

QString CmainDlg::statusText() const
{
    return m_statusText->text();
}

void CmainDlg::setStatusIdentity(const QString &text)
{
    m_statusIdentity->setText(text);
    m_statusIdentity->setVisible(!text.isEmpty());
}

QString CmainDlg::statusIdentity() const
{
    return m_statusIdentity->text();
}

void CmainDlg::setStatusIcon(int icon)
{
    const int side = m_statusText->fontMetrics().height();
    m_statusIcon->setPixmap(StatusIconFor(icon).pixmap(side, side));
}

void CmainDlg::setMissedCall(bool missed)
{
    m_missedCall = missed;
}

void CmainDlg::refreshTrayIcon()
{
    if (!m_tray)
        return;
    if (m_trayShowsMissedCall == m_missedCall)
        return;
    m_trayShowsMissedCall = m_missedCall;
    m_tray->setIcon(m_missedCall ? PhoneIcon(u"missed-call"_s) : windowIcon());
}

void CmainDlg::showTrayBalloon(const QString &title, const QString &text, bool warning)
{
    if (m_balloonObserver)
        m_balloonObserver(title, text);
    if (!m_tray)
        return;
    // Cut first, so that no escape is cut in half.
    m_tray->showMessage(NotificationText(title.left(kBalloonTitleLimit)),
                        NotificationText(text.left(kBalloonTextLimit)),
                        warning ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information, kBalloonMilliseconds);
}

void CmainDlg::showPasswordNotStored()
{
    // Hidden mode opens no window by itself.
    if (m_passwordNoticeShown || m_settings.startHidden || m_exiting)
        return;
    m_passwordNoticeShown = true;
    const QString text = Translate(
        u"The password cipher is not available: passwords are not saved and must be typed again after a restart."_s);
    // Not modal: the save that found the problem goes on.
    QMessageBox *box = PlainMessageBox(QMessageBox::Warning, text, QMessageBox::Ok, this).release();
    box->setObjectName(u"passwordNotStored"_s);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

void CmainDlg::showSettingsNotSaved(const QString &path)
{
    const QString text = Translate(u"The settings could not be saved to %s."_s).replace(u"%s"_s, path) + u' '
        + Translate(u"The phone will try again at the next change."_s);
    showNotice(m_settingsNotSavedBox, u"settingsNotSaved"_s, text);
}

void CmainDlg::showWrongCommand(const QString &text)
{
    showNotice(m_wrongCommandBox, u"wrongCommand"_s, text);
}

void CmainDlg::showNotice(QPointer<QMessageBox> &box, const QString &objectName, const QString &text)
{
    // Hidden mode opens no window by itself; the text still reaches the log.
    if (m_settings.startHidden || m_exiting) {
        std::fprintf(stderr, "Halcyra: %s\n", qPrintable(text));
        return;
    }
    if (!box) {
        // Not modal: neither the event loop nor the engine's timer waits for the user.
        box = PlainMessageBox(QMessageBox::Warning, text, QMessageBox::Ok, this).release();
        box->setObjectName(objectName);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::NonModal);
    }
    box->setText(text);
    box->show();
    box->raise();
}

void CmainDlg::attachRecordingRecovery(RecordingJobs &jobs)
{
    connect(&jobs, &RecordingJobs::recovered, this, [this](const QString &path) {
        m_recoveredRecordings << path;
        m_recoveredTimer.start();
    });
}

void CmainDlg::tellRecoveredRecordings()
{
    if (m_recoveredRecordings.isEmpty())
        return;
    QString text;
    if (m_recoveredRecordings.size() == 1) {
        text = Translate(u"A recording left unfinished by an earlier run was saved as %s."_s)
                   .replace(u"%s"_s, m_recoveredRecordings.front());
    } else {
        // The folder is replaced last, so that nothing in its name is read as a placeholder.
        text = Translate(u"%d recordings left unfinished by an earlier run were saved in %s."_s)
                   .replace(u"%d"_s, QString::number(m_recoveredRecordings.size()))
                   .replace(u"%s"_s, QFileInfo(m_recoveredRecordings.front()).absolutePath());
    }
    m_recoveredRecordings.clear();
    showTrayBalloon(Translate(u"Call Recording"_s), text);
}

void CmainDlg::onTrayNotify(int mouse, int iconId)
{
    if (mouse == TrayMouse::RightButtonUp) {
        showMainMenuAt(QCursor::pos());
        return;
    }
    if (mouse == TrayMouse::BalloonClicked)
        iconId = 0;
    else if (mouse != TrayMouse::LeftButtonUp)
        return;
    if (isVisible() && !isMinimized()) {
        // A click on the icon hides the window; a window asking for it brings it forward.
        if (iconId != 0)
            hideToTray();
        else
            bringToFront();
        return;
    }
    bringToFront();
}

void CmainDlg::bringToFront()
{
    if (m_settings.startHidden || m_exiting)
        return;
    const bool wasUp = isVisible() && !isMinimized();
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
    if (wasUp)
        return;
    if (m_missedCall) {
        selectTab(kLogsTab);
        m_missedCall = false;
        m_engineControl->UpdateStatus(QString(), StatusIcon::Idle, false);
        refreshTrayIcon();
    }
    for (const QPointer<RinginDlg> &popup : m_popups) {
        if (popup)
            popup->show();
    }
    // Quiet mode kept the call window back; it comes up with the main window when it waits.
    MessagesDlg *calls = callWindow();
    if (m_settings.silent && calls && calls->isHidden() && CallWindowWaits(*calls, m_settings.singleMode))
        calls->show();
    focusCurrentPage();
}

void CmainDlg::hideToTray()
{
    // Without a notification area a hidden window could not be brought back: it is minimised.
    if (m_tray)
        hide();
    else
        showMinimized();
}

void CmainDlg::reject()
{
    hideToTray();
}

// ---- Hiding and closing ------------------------------------------------------------------------

void CmainDlg::closeEvent(QCloseEvent *event)
{
    if (m_exiting) {
        CBaseDialog::closeEvent(event);
        return;
    }
    // The desktop ends the session: the phone ends with it rather than hold the logout up.
    if (qApp->isSavingSession()) {
        exitApplication();
        CBaseDialog::closeEvent(event);
        return;
    }
    // The caption's close button hides to the tray; Exit and the desktop's quit end the program.
    event->ignore();
    hideToTray();
}

void CmainDlg::exitApplication()
{
    if (m_exiting)
        return;
    m_exiting = true;
    m_saveTimer.stop();
    // Every window goes now (popups, editors, the call window and this one): on quit Qt closes
    // the visible ones, and the call window's close would bring this one up again, which
    // cancels the quit.
    for (QWidget *window : QApplication::topLevelWidgets())
        window->hide();
    Q_EMIT exitRequested();
}
