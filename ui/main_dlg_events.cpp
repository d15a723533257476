// The main window's handling of the engine's messages, the ringing popups, the account editor,
// power, media keys and remote commands.
#include "ui/main_dlg.h"

#include "app/http_request.h"
#include "app/media_keys.h"
#include "app/power_monitor.h"
#include "app/remote_command.h"
#include "app/settings_store.h"
#include "app/translation.h"
#include "contacts/presence_watcher.h"
#include "contacts/users_directory.h"
#include "devices/hid.h"
#include "sip/account_status.h"
#include "sip/destination.h"
#include "sip/engine_control.h"
#include "sip/engine_text.h"
#include "ui/engine_error_box.h"

#include <QApplication>
#include <QCoreApplication>

#include <algorithm>

using namespace Qt::StringLiterals;

// Engine messages are tried first; only types dispatchEngineEvent does not claim reach the base
// dialog.
bool CmainDlg::event(QEvent *event)
{
    if (dispatchEngineEvent(event))
        return true;
    return CBaseDialog::event(event);
}

// Posted by the engine control and the windows of the phone; each handler owns its payload, which
// the event frees when it returns.
bool CmainDlg::dispatchEngineEvent(QEvent *event)
{
    // Each case casts to the event class its type is posted with and returns true, so the base
    // dialog never sees it; unknown types return false.
    switch (static_cast<int>(event->type())) {
    case UM_REFRESH_STATUS: m_engineControl->UpdateStatus(QString(), StatusIcon::Idle, false); return true;
    case UM_TRAY_NOTIFY: {
        const auto *notify = static_cast<TrayNotifyEvent *>(event);
        onTrayNotify(notify->value(), notify->extra());
        return true;
    }
    case UM_INCOMING_CALL: onIncomingCall(static_cast<IncomingCallEvent *>(event)->value()); return true;
    case UM_CALL_ARRIVED: m_calls->incomingCall(static_cast<CallArrivedEvent *>(event)->value()); return true;
    case UM_DTMF_DIGIT: {
        const auto *digit = static_cast<DtmfDigitEvent *>(event);
        // The digit travels in the event's extra integer and is narrowed back to a char here.
        m_calls->dtmfDigit(digit->value(), char(digit->extra()));
        return true;
    }
    case UM_CALL_INFO: m_calls->callInfo(static_cast<CallInfoEvent *>(event)->payload()); return true;
    case UM_ANSWER_CALL: {
        const auto *answer = static_cast<AnswerCallEvent *>(event);
        m_calls->answer(answer->value(), answer->extra());
        return true;
    }
    case UM_HANGUP_CALL: m_calls->hangup(static_cast<HangupCallEvent *>(event)->value()); return true;
    // A value of 1 asks the editor to put the focus on the password field; any other value opens
    // it without that.
    case UM_EDIT_ACCOUNT: onEditAccount(static_cast<EditAccountEvent *>(event)->value() == 1); return true;
    case UM_REG_STATE:
        // The engine control posts registration reports to itself; one that reaches the window
        // is handed on.
        QCoreApplication::sendEvent(m_engineControl.get(), event);
        return true;
    case UM_CALL_STATE: onCallState(static_cast<CallStateEvent *>(event)->payload()); return true;
    case UM_CALL_MEDIA_STATE:
        m_calls->callMediaState(static_cast<CallMediaStateEvent *>(event)->payload());
        return true;
    case UM_TRANSFER_STATUS: m_calls->transferStatus(static_cast<TransferStatusEvent *>(event)->payload()); return true;
    case UM_MWI: m_dialer->setMessagesWaiting(static_cast<MwiEvent *>(event)->value() != 0); return true;
    case UM_PAGER: m_calls->pager(static_cast<PagerEvent *>(event)->payload()); return true;
    case UM_PAGER_STATUS: m_calls->pagerStatus(static_cast<PagerStatusEvent *>(event)->payload()); return true;
    case UM_PLAY_SOUND: m_calls->playSound(static_cast<PlaySoundEvent *>(event)->payload()); return true;
    case UM_STOP_TONE:
        // kSoundEnded marks the end of a played sound and goes to soundEnded; any other value
        // stops the current tone.
        if (static_cast<StopToneEvent *>(event)->value() == kSoundEnded)
            m_calls->soundEnded();
        else
            m_calls->stopTone();
        return true;
    case UM_STATUS_TEXT: setStatusText(static_cast<StatusTextEvent *>(event)->payload()); return true;
    case UM_TONES_DONE: m_dialer->applyVolumes(); return true;
    case UM_REMOTE_COMMAND: onRemoteCommand(static_cast<RemoteCommandEvent *>(event)->payload()); return true;
    case UM_CALL_TAB_UPDATE: m_calls->callTabUpdate(static_cast<CallTabUpdateEvent *>(event)->value()); return true;
    case UM_BUDDY_STATE:
        // Before the presence watcher exists the report is still consumed, but dropped.
        if (m_presence)
            m_presence->buddyState(static_cast<BuddyStateEvent *>(event)->value());
        return true;
    case UM_DOWNLOAD_DONE: onUpdateFile(static_cast<HttpRequestEvent *>(event)->payload()); return true;
    case UM_USERS_DIRECTORY_DONE:
        if (m_directory)
            m_directory->downloadDone(static_cast<HttpRequestEvent *>(event)->payload());
        return true;
    case UM_TAB_CLOSE:
        // The call window takes this once it exists; until then there is nothing to update.
        return true;
    default: return false;
    }
}

// ---- Ringing popups ------------------------------------------------------------------------------

void CmainDlg::onIncomingCall(int callId)
{
    // With the engine stopped no snapshot can be taken, so the notice is ignored.
    if (!m_engineControl->isRunning())
        return;
    const std::optional<CallSnapshot> call = m_engineControl->engine().callSnapshot(callId);
    // The call is already gone; the ringing tone stops only when the popup list is empty, since
    // other popups may still be ringing.
    if (!call) {
        if (m_popups.empty())
            m_calls->stopTone();
        return;
    }
    // A repeated notice for a call that already has a live popup is ignored, so each call gets one
    // popup.
    for (const QPointer<RinginDlg> &popup : m_popups) {
        if (popup && popup->callId() == callId)
            return;
    }
    // The asserted identity recorded for the call, if any, is passed to IdentifyCaller with the
    // remote address, and contactName turns a number into a contact's name.
    QString callerId;
    if (const std::shared_ptr<CallData> record = m_engineControl->callData().find(callId))
        callerId = record->assertedIdentity;
    const CallerIdentity caller
        = IdentifyCaller(callerId, call->remoteAddress, [this](const QString &number) { return contactName(number); });

    // Ends as the corner of the last live popup in the list, or stays empty when none is alive,
    // and is handed to moveToStartPosition.
    std::optional<QPoint> lastCorner;
    for (const QPointer<RinginDlg> &popup : m_popups) {
        if (popup)
            lastCorner = popup->frameGeometry().topLeft();
    }
    // Offered as a video call when the call itself has video or the remote side has at least one
    // video stream.
    auto *popup = new RinginDlg(callId, call->hasVideo || call->remoteVideoCount > 0, this);
    popup->setCaller(caller.name, caller.number);
    popup->moveToStartPosition(lastCorner);
    connect(popup, &RinginDlg::answerRequested, this,
            [this](int id, bool video) { m_calls->answer(id, video ? 1 : 0); });
    // The incoming-call policy will also remember a declined call's Call-ID.
    connect(popup, &RinginDlg::declineRequested, this, [this](int id) {
        // 486 is the SIP Busy Here response; the popup is removed right away rather than waiting
        // for the call state to change.
        m_calls->refuse(id, 486);
        removeRingingPopup(id);
    });
    connect(popup, &RinginDlg::ignoreRequested, this, &CmainDlg::removeRingingPopup);
    // Each move of the popup is stored as the ringing window's position and a save is requested.
    connect(popup, &RinginDlg::moved, this, [this](QPoint corner) {
        m_settings.ringinX = corner.x();
        m_settings.ringinY = corner.y();
        requestSettingsSave();
    });
    m_popups.emplace_back(popup);

    const QWidget *front = QApplication::activeWindow();
    // The balloon shows only with bring-to-front off and when there is no active window, or it is
    // neither this window nor a direct child of it.
    if (!m_settings.bringToFrontOnIncoming && (!front || (front != this && front->parentWidget() != this)))
        showTrayBalloon(Translate(u"Incoming Call"_s), caller.name);
    // Hidden mode shows no window by itself; the popup appears when the window is brought up.
    if (m_settings.startHidden)
        return;
    // From bring-to-front, silent mode, visibility and minimized state it decides whether the main
    // window is restored, raised or left alone before the popup shows.
    const RinginShowing showing
        = DecideRinginShowing(m_settings.bringToFrontOnIncoming, m_settings.silent, isVisible(), isMinimized());
    if (showing == RinginShowing::RestoreMainAndShowActive)
        showNormal();
    else if (showing == RinginShowing::RaiseMainAndShowActive)
        raise();
    popup->showAs(showing);
}

void CmainDlg::removeRingingPopup(int callId)
{
    // Finds the first live popup with this call id; dead QPointers are skipped.
    const auto found = std::find_if(m_popups.begin(), m_popups.end(), [callId](const QPointer<RinginDlg> &popup) {
        return popup && popup->callId() == callId;
    });
    if (found == m_popups.end())
        return;
    m_engineControl->UpdateStatus(QString(), StatusIcon::Idle, false);
    // The ringing tone stops only when this is the last entry in the list; otherwise other calls
    // are still ringing.
    if (m_popups.size() == 1)
        m_calls->stopTone();
    RinginDlg *popup = found->data();
    m_popups.erase(found);
    // The request may come from inside the popup's own handler.
    popup->setCallId(-1);
    popup->hide();
    popup->deleteLater();
}

void CmainDlg::onCallState(CallEvent &event)
{
    const CallSnapshot &call = event.snapshot;
    // Any state other than incoming or early means the call no longer rings, so its popup, if any,
    // is closed before call control sees the new state.
    if (call.state != CallState::Incoming && call.state != CallState::Early)
        removeRingingPopup(call.callId);
    m_calls->callState(event);
    m_dialer->updateCallButtons();
    // Media keys learn whether any call is active, and the headset LEDs follow the popups and the
    // call count.
    if (m_mediaKeys)
        m_mediaKeys->setCallActive(m_calls->activeCallCount() > 0);
    updateHidCallState();
}

// ---- Account editor ------------------------------------------------------------------------------

void CmainDlg::onEditAccount(bool focusPassword)
{
    // Hidden mode opens no window by itself.
    if (m_settings.startHidden)
        return;
    // A positive stored account id is loaded into the editor; otherwise -1 is passed.
    openAccountEditor(m_settings.accountId > 0 ? m_settings.accountId : -1, focusPassword);
}

void CmainDlg::openAccountEditor(int accountNumber, bool focusPassword)
{
    // One editor is reused: it is not deleted on close, and editorClosed clears the pointer when
    // it goes.
    if (!m_accountEditor) {
        m_accountEditor = new AccountDlg(this, this);
        m_accountEditor->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    m_accountEditor->load(accountNumber);
    m_accountEditor->show();
    m_accountEditor->raise();
    m_accountEditor->activateWindow();
    if (focusPassword)
        m_accountEditor->focusPassword();
}

void CmainDlg::removeActiveAccount()
{
    m_engineControl->RemoveAccount();
}

void CmainDlg::applyActiveAccount()
{
    m_engineControl->StartAccount();
}

void CmainDlg::restartLocalAccount()
{
    // The engine control takes an earlier local account out before it adds the new one.
    m_engineControl->AddLocalAccount();
}

void CmainDlg::resetPhonePage()
{
    m_dialer->resetForAccount();
}

void CmainDlg::showIdleState()
{
    setWindowTitle(u"Halcyra"_s);
    setStatusIdentity(QString());
    m_engineControl->UpdateStatus(QString(), StatusIcon::Idle, false);
}

void CmainDlg::editorClosed()
{
    m_accountEditor = nullptr;
}

// ---- Dialer host -------------------------------------------------------------------------------

bool CmainDlg::makeCall(const QString &number, bool video, bool asIs)
{
    // Placing a call clears the missed-call mark and redraws the tray icon, only if the mark was
    // set.
    if (m_missedCall) {
        m_missedCall = false;
        refreshTrayIcon();
    }
    return m_calls->makeCall(number, video, asIs, this);
}

bool CmainDlg::openMessage(const QString &number)
{
    return m_calls->openMessage(number, false, this);
}

void CmainDlg::endCall()
{
    m_calls->endCall();
}

void CmainDlg::toggleHold()
{
    m_calls->toggleHold();
}

void CmainDlg::openTransfer()
{
    openTransferDialog(Transfer::kCallTransfer);
}

void CmainDlg::openTransferDialog(int mode, std::optional<int> preselected)
{
    // Created once and reused; Open sets the mode and the optional preselected entry each time.
    if (!m_transfer)
        m_transfer = new Transfer(this, this);
    m_transfer->Open(mode, preselected);
}

void CmainDlg::closeTransferDialog()
{
    if (m_transfer)
        m_transfer->close();
}

void CmainDlg::transferDestination(int mode, const QString &destination)
{
    m_calls->transferTo(destination, mode);
}

// The Phone page asks while the window is being built, before call control exists.
int CmainDlg::activeCallCount() const
{
    return m_calls ? m_calls->activeCallCount() : 0;
}

bool CmainDlg::hasSelectedCall() const
{
    return m_calls && m_calls->hasSelectedCall();
}

void CmainDlg::sendDtmf(const QString &digits)
{
    m_calls->sendDtmf(digits);
}

// The sliders and mute buttons act on the engine's sound of every call; the settings hold the
// slider positions (the dialer stores them before it calls here).
void CmainDlg::setOutputVolume(int percent)
{
    // setVolumes takes both levels, so each slider passes its own value and takes the other from
    // the settings.
    if (m_engineControl->isRunning())
        m_engineControl->engine().setVolumes(percent, m_settings.volumeInput);
}
void CmainDlg::setInputVolume(int percent)
{
    if (m_engineControl->isRunning())
        m_engineControl->engine().setVolumes(m_settings.volumeOutput, percent);
}
bool CmainDlg::levels(int &microphone, int &speaker)
{
    // Zeroed first, so a stopped engine reads as silence on both.
    microphone = 0;
    speaker = 0;
    return m_engineControl->isRunning() && m_engineControl->engine().audioLevels(&microphone, &speaker);
}
void CmainDlg::setMicrophoneMuted(bool muted)
{
    if (m_engineControl->isRunning())
        m_engineControl->engine().setMicrophoneMuted(muted);
    // The headset's mute is cleared on every mute change from the window, even with the engine
    // stopped.
    m_hid->muteOff();
}
void CmainDlg::setSpeakerMuted(bool muted)
{
    if (m_engineControl->isRunning())
        m_engineControl->engine().setSpeakerMuted(muted);
}
bool CmainDlg::toggleRecording()
{
    return m_calls->toggleRecording();
}

// ---- Power, session and media keys -------------------------------------------------------------

void CmainDlg::attachPowerMonitor(PowerMonitor *monitor)
{
    // Stored even when null; a null monitor gets no connections.
    m_powerMonitor = monitor;
    if (!monitor)
        return;
    connect(monitor, &PowerMonitor::suspending, this, &CmainDlg::onSuspending);
    connect(monitor, &PowerMonitor::resumed, this, &CmainDlg::onResumed);
    watchSessionForDevices(monitor);
}

void CmainDlg::onSuspending()
{
    // The server hears of it before the network goes: the system waits for the lock until the
    // un-REGISTER has left and been answered (2 s at most) while the event loop runs on.
    const QPointer<PowerMonitor> monitor = m_powerMonitor;
    m_engineControl->RemoveAccountThen([monitor] {
        if (monitor)
            monitor->releaseSleepLock();
    });
}

void CmainDlg::onResumed()
{
    // After sleep the account is started again, registering it anew.
    m_engineControl->StartAccount();
}

void CmainDlg::attachMediaKeys(MediaKeys *keys)
{
    m_mediaKeys = keys;
    if (!keys)
        return;
    connect(keys, &MediaKeys::mediaKey, this, &CmainDlg::handleMediaKey);
    connect(keys, &MediaKeys::raiseRequested, this, &CmainDlg::bringToFront);
    // The key source is enabled to match the setting, and handleMediaKey checks the setting again
    // on every key.
    keys->setEnabled(m_settings.enableMediaButtons);
}

void CmainDlg::handleMediaKey(MediaKey key)
{
    if (!m_settings.enableMediaButtons || !m_engineControl->isRunning())
        return;
    // The first live popup that still holds a call id is the ringing call the keys act on.
    RinginDlg *ringing = nullptr;
    for (const QPointer<RinginDlg> &popup : m_popups) {
        if (popup && popup->callId() >= 0) {
            ringing = popup;
            break;
        }
    }
    switch (key) {
    // Stop refuses a ringing call with 486 and closes its popup; with nothing ringing it ends the
    // current call.
    case MediaKey::Stop:
        if (ringing) {
            const int callId = ringing->callId();
            m_calls->refuse(callId, 486);
            removeRingingPopup(callId);
        } else {
            m_calls->endCall();
        }
        return;
    case MediaKey::PlayPause:
    // Play answers the ringing call, with video if the popup offers it. With no active call and a
    // number typed, it dials audio-only; otherwise it toggles hold.
    case MediaKey::Play:
        if (ringing)
            m_calls->answer(ringing->callId(), ringing->hasVideo() ? 1 : 0);
        else if (m_calls->activeCallCount() == 0 && !m_dialer->number().isEmpty())
            m_dialer->call(false);
        else
            m_calls->toggleHold();
        return;
    case MediaKey::Pause: m_calls->toggleHold(); return;
    // Track keys have no meaning for the phone and are ignored.
    case MediaKey::Next:
    case MediaKey::Previous: return;
    }
}

// ---- Remote commands ---------------------------------------------------------------------------

int CmainDlg::acceptRemoteCommand(int mode, const QString &text)
{
    return m_remote->acceptRequest(mode, text);
}

void CmainDlg::onRemoteCommand(const QString &text)
{
    m_remote->ExecuteCommand(text);
}

// ---- Engine host -------------------------------------------------------------------------------

// The writer thread saves it; a failure is reported through the store's handler.
bool CmainDlg::saveSettings()
{
    // Always reports success, because the save only starts here and its outcome comes later.
    m_store.saveInBackground();
    return true;
}

bool CmainDlg::loadAccount(int id, AccountConfig &account)
{
    return m_store.loadAccount(id, account);
}

bool CmainDlg::callInProgress() const
{
    return m_calls && m_calls->activeCallCount() > 0;
}

void CmainDlg::engineStarted()
{
    // An invalid idle clock makes the first idle check count one full check period, not time left
    // over from before.
    m_idleClock.invalidate();
    m_idleTimer.start();
    if (m_directory)
        m_directory->engineStarted();
    refreshHid();
}

void CmainDlg::engineStopping()
{
    // The headset is closed and call activity stops first, then idle checks and presence
    // subscriptions end before the engine goes.
    m_hid->close(true);
    if (m_calls)
        m_calls->stopCallActivity();
    m_idleTimer.stop();
    if (m_presence)
        m_presence->unsubscribeAll();
}

// Online goes out at once; with a server the registration refreshes the status line later.
void CmainDlg::accountAdded()
{
    publishStatus(true, !m_settings.account.server.isEmpty());
}

// A call target a remote command left for this moment is dialled now.
void CmainDlg::accountRegistered()
{
    // Subscriptions are sent only once the account is registered, and again after each later
    // registration.
    if (m_presence)
        m_presence->subscribeAll();
    if (m_remote)
        m_remote->dialPendingCallTarget();
}

// Subscriptions end while the account can still send them.
void CmainDlg::accountLeaving()
{
    if (m_presence)
        m_presence->unsubscribeAll();
}
