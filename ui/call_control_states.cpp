// What the engine reports about calls: incoming calls, call and media states, transfers, sounds,
// the call timer, and the call window's questions.
#include "ui/call_control.h"

#include "app/app_settings.h"
#include "app/run_command.h"
#include "app/translation.h"
#include "contacts/call_history.h"
#include "sip/account_status.h"
#include "sip/call_quality.h"
#include "sip/destination.h"
#include "sip/engine_control.h"
#include "sip/engine_text.h"
#include "sip/incoming_policy.h"
#include "sip/sip_address.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// 500 ms or more count as a full second.
int RoundedSeconds(const CallSnapshot &call)
{
    return call.connectDurationSeconds + (call.connectDurationMilliseconds >= 500 ? 1 : 0);
}

bool IsBusyCode(int code)
{
    return code == 486 || code == 600 || code == 603;
}

QString HookKey(const CallSnapshot &call)
{
    return call.sipCallId.isEmpty() ? QString::number(call.callId) : call.sipCallId;
}

} // namespace

// ---- Incoming calls -----------------------------------------------------------------------------

void CallControl::incomingCall(int callId)
{
    const std::optional<CallSnapshot> call = snapshotOf(callId);
    if (!call)
        return;
    Engine &engine = m_engine.engine();
    IncomingCallFacts facts;
    facts.call = *call;
    facts.header = [&engine, callId](const QByteArray &name) { return engine.callHeader(callId, name); };
    facts.otherCalls = engineCalls();
    if (!m_answeredCallId.isEmpty())
        facts.answeredCallIds.insert(m_answeredCallId);
    facts.autoAnswerPending = m_pendingAutoAnswer != -1;
    const IncomingDecision decision = DecideIncomingCall(m_settings, facts);

    for (const HookRun &hook : decision.hooks)
        runHook(hook.commandLine, hook.argument, HookKey(*call));

    const std::shared_ptr<CallData> data = m_engine.callData().attach(callId, call->sipCallId);
    data->remoteName = decision.remoteName;
    data->divertedFrom = decision.divertedFrom;
    data->assertedIdentity = decision.assertedIdentity;
    if (decision.postIncomingCall)
        data->remoteUserAgent = decision.remoteUserAgent;

    switch (decision.outcome) {
    case IncomingOutcome::Refuse: engine.answer(callId, decision.refuseCode, false, decision.refuseReason); return;
    case IncomingOutcome::LeaveAlone: return;
    case IncomingOutcome::AutoAnswer:
    case IncomingOutcome::Ring: break;
    }
    if (decision.lastCallNumber) {
        m_settings.lastCallNumber = *decision.lastCallNumber;
        m_settings.lastCallHasVideo = false;
        m_window.requestSettingsSave();
    }
    if (decision.autoAnswerDelaySeconds > 0 && m_pendingAutoAnswer == -1) {
        m_pendingAutoAnswer = callId;
        m_autoAnswerTimer.start(decision.autoAnswerDelaySeconds * 1000);
    }
    if (decision.outcome == IncomingOutcome::AutoAnswer) {
        AutoAnswer(callId, false);
        return;
    }
    if (decision.postIncomingCall)
        postEvent(new IncomingCallEvent(callId));
    engine.answer(callId, 180, false, QString());
    for (const SoundRequest &sound : decision.sounds)
        postEvent(new PlaySoundEvent(std::make_unique<SoundRequest>(sound)));
}

// ---- What a call or media state changes in the engine ------------------------------------------

// Runs first in the call-state handler, after the engine's callback has returned.
void CallControl::callStateWork(const CallSnapshot &snapshot, CallData &data, bool firstConnect)
{
    switch (snapshot.state) {
    case CallState::Calling:
    case CallState::Connecting: {
        // Holds the other calls unless auto conference is on.
        const bool member = data.inConference;
        for (const CallSnapshot &other : engineCalls()) {
            if (other.callId == snapshot.callId || other.state != CallState::Confirmed)
                continue;
            const bool otherMember = inConference(other.callId);
            const bool mediaOn = other.mediaStatus != MediaStatus::LocalHold && other.mediaStatus != MediaStatus::None;
            if (member && otherMember) {
                if (!mediaOn)
                    m_engine.engine().setHold(other.callId, false);
            } else if ((m_settings.singleMode || !m_settings.AC) && mediaOn) {
                m_engine.engine().setHold(other.callId, true);
            }
        }
        break;
    }
    case CallState::Confirmed:
        // Not again after a hold or resume: a recording the user stopped stays stopped.
        if (firstConnect && m_settings.autoRecording)
            StartRecording(snapshot, data);
        // Hold and resume report Confirmed again: the limit counts from the first.
        if (m_settings.autoHangUpTime > 0 && data.durationTimer == -1)
            scheduleDuration(snapshot.callId, data);
        break;
    case CallState::Disconnected: {
        if (data.recorderId != -1) {
            // The engine has ended the call, and the recording with it.
            data.recorderId = -1;
            recordingEnded(snapshot.callId);
        }
        cancelDuration(snapshot.callId, data);
        leaveConference(snapshot, &data, false);
        break;
    }
    default: break;
    }
}

void CallControl::scheduleDuration(int callId, CallData &data)
{
    std::unique_ptr<QTimer> &timer = m_durationTimers[callId];
    timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    // A coarse timer may fire up to 5 % early.
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer.get(), &QTimer::timeout, &m_window, [this, callId] { durationExceeded(callId); });
    timer->start(m_settings.autoHangUpTime * 1000);
    data.durationTimer = callId;
}

void CallControl::cancelDuration(int callId, CallData &data)
{
    if (data.durationTimer == -1)
        return;
    data.durationTimer = -1;
    if (const auto found = m_durationTimers.find(callId); found != m_durationTimers.end()) {
        // Not from inside its own timeout.
        found->second.release()->deleteLater();
        m_durationTimers.erase(found);
    }
}

void CallControl::durationExceeded(int callId)
{
    const std::shared_ptr<CallData> data = record(callId);
    if (!data || !m_engine.isRunning())
        return;
    if (data->durationTimer == -1)
        return;
    data->durationTimer = -1;
    m_engine.engine().hangupWithReason(callId, u"Call duration exceeded"_s);
}

void CallControl::mediaStateWork(const CallSnapshot &snapshot, CallData &data)
{
    if (snapshot.mediaStatus == MediaStatus::Active || snapshot.mediaStatus == MediaStatus::RemoteHold) {
        if (data.inConference) {
            Engine &engine = m_engine.engine();
            for (const CallSnapshot &other : engineCalls()) {
                if (other.callId == snapshot.callId || other.mediaStatus == MediaStatus::None
                    || !inConference(other.callId))
                    continue;
                if (!engine.inConference(other.callId))
                    engine.conferenceAdd(other.callId);
                postEvent(new CallTabUpdateEvent(other.callId));
            }
            if (!engine.inConference(snapshot.callId))
                engine.conferenceAdd(snapshot.callId);
            postEvent(new CallTabUpdateEvent(snapshot.callId));
        }
        data.holdSince = -1;
    } else {
        leaveConference(snapshot, &data, true);
        data.holdSince = RoundedSeconds(snapshot);
    }
}

// ---- Call states --------------------------------------------------------------------------------

QString CallControl::nameFor(const CallTab *tab, const CallSnapshot &call) const
{
    if (tab && !tab->name.isEmpty())
        return tab->name;
    const SipAddress remote = ParseSipAddress(call.remoteAddress);
    if (!remote.displayName.isEmpty())
        return remote.displayName;
    return remote.user.isEmpty() ? remote.host : remote.user;
}

void CallControl::callState(CallEvent &event)
{
    const CallSnapshot &call = event.snapshot;
    const std::shared_ptr<CallData> &data = event.callData;
    const SipAddress remote = ParseSipAddress(call.remoteAddress);
    const bool callee = call.role == CallRole::Callee;
    const bool single = m_settings.singleMode;
    // The engine reports Confirmed again after every hold and resume: what belongs to the
    // connection happens once.
    const bool firstConnect = call.state == CallState::Confirmed && data && !data->connected;
    const bool reconfirmed = call.state == CallState::Confirmed && data && data->connected;
    if (data) {
        data->connected = data->connected || call.state == CallState::Confirmed;
        callStateWork(call, *data, firstConnect);
    }

    // 2. The status text.
    QString text;
    switch (call.state) {
    case CallState::Calling: text = Translate(u"Calling"_s) + u"..."_s; break;
    case CallState::Incoming: text = Translate(u"Incoming Call"_s); break;
    case CallState::Early: text = Translate(call.lastStatusText); break;
    case CallState::Connecting: text = u"%1..."_s.arg(Translate(u"Connecting"_s)); break;
    case CallState::Confirmed: {
        text = Translate(u"Connected"_s);
        if (data)
            data->secure = m_engine.isRunning() && m_engine.engine().callSecure(call.callId);
        break;
    }
    case CallState::Disconnected:
        if (call.lastStatusCode == 200) {
            text = Translate(u"Call Ended"_s);
        } else {
            text = call.lastStatusText;
            if (text == EngineStatusText(EngineStatus::Resolve))
                text = Translate(u"Cannot get IP address of the called host."_s);
            if (call.lastStatusCode == 487)
                text = Translate(u"Cancel"_s);
            else if (call.accountId != m_engine.localAccountId() && call.lastStatusCode >= 500
                     && call.lastStatusCode <= 599)
                text = Translate(u"Server Failure: "_s) + u"%1 %2"_s.arg(call.lastStatusCode).arg(Translate(text));
        }
        break;
    case CallState::Null: break;
    }

    // 3. Command hooks, once per state the call enters.
    const QString key = HookKey(call);
    bool entered = true;
    if (data) {
        entered = data->hookedState != int(call.state);
        data->hookedState = int(call.state);
    }
    if (call.state == CallState::Calling && entered)
        runHook(m_settings.cmdOutgoingCall, remote.user, key);
    if (call.state == CallState::Confirmed) {
        refreshCallTimer();
        m_callTimer.start();
    }
    if (call.state == CallState::Confirmed && entered) {
        if (callee)
            runHook(m_settings.cmdCallAnswer, remote.user, key);
        runHook(m_settings.cmdCallStart, remote.user, key);
        if (data && !data->pendingDtmf.isEmpty())
            startPendingDtmf(call.callId, 1000);
    }

    // 4. The status line.
    if (!single && call.state != CallState::Confirmed) {
        if (call.state == CallState::Disconnected)
            postEvent(new RefreshStatusEvent());
        else
            m_engine.UpdateStatus(text, callee ? CallIcon::Incoming : CallIcon::Outgoing, false);
    }

    // 5. Ringback.
    if (!callee)
        updateRingback(call);

    // 6, 7, 8. The call's tab.
    const bool autoAnswered = data && data->autoAnswered;
    bool background = call.state == CallState::Incoming || call.state == CallState::Early
        || call.state == CallState::Disconnected || single || (m_settings.silent && !m_window.isVisible());
    if (autoAnswered && !m_settings.bringToFrontOnIncoming)
        background = true;
    const bool live = call.state == CallState::Confirmed || call.state == CallState::Connecting;
    const bool select = single ? (callee ? live : call.state != CallState::Disconnected) : live;
    const TabLookup lookup = m_messages->FindOrCreateTab(call.remoteAddress, select, &call, data, background,
                                                         call.state == CallState::Disconnected, QString());
    CallTab *tab = lookup.tab;
    // The party's tab holds another live call: this one is refused as busy.
    if (lookup.refuseBusy && call.state != CallState::Disconnected)
        postEvent(new AnswerCallEvent(call.callId, -486));

    // 9. Auto conference, when the call has just connected: not when a hold or resume reports
    // the state again, which would merge a held conference or a separated member.
    if (firstConnect && !single && m_settings.AC)
        MergeAll();

    // 10. The end of the call.
    const QString number = remote.user.isEmpty() ? remote.host : remote.user;
    if (call.state == CallState::Disconnected) {
        if (call.lastStatusCode == 200) {
            if (m_settings.localDTMF)
                playSoundFile(SoundFilePath(u"hangup.wav"_s), true, false);
        } else if (single && call.lastStatusCode != 487 && !(callee && IsBusyCode(call.lastStatusCode))) {
            m_window.showTrayBalloon(text, nameFor(tab, call));
        }
        runHook(IsBusyCode(call.lastStatusCode) ? m_settings.cmdCallBusy : m_settings.cmdCallEnd, number, key);
        if (callee && call.lastStatusCode == 487)
            m_window.setMissedCall(true);
    }

    // 11. History; a call logged as the phone ended keeps what was logged then.
    if (tab && call.state == CallState::Disconnected)
        tab->mediaStatus.reset();
    const QString logId = m_history ? historyId(call, data.get()) : QString();
    if (m_history && !logId.isEmpty() && !(data && data->loggedAtExit)) {
        if (tab) {
            int type = -1;
            if (callee && call.state == CallState::Confirmed)
                type = CallLogEntry::Incoming;
            else if (callee && (call.state == CallState::Incoming || call.state == CallState::Early))
                type = CallLogEntry::Missed;
            else if (!callee && call.state == CallState::Calling)
                type = CallLogEntry::Outgoing;
            if (type != -1)
                m_history->AddCall(tab->address + tab->uriParameters + tab->dtmfSuffix, tab->name, type, logId);
        }
        if (call.state == CallState::Disconnected) {
            m_history->SetCallDuration(logId, RoundedSeconds(call));
            m_history->AddCall(call.remoteAddress, nameFor(tab, call), CallLogEntry::Missed, logId);
            m_history->SetCallInfo(logId, text);
        }
    }

    // 12. The main window.
    if (single && call.state != CallState::Disconnected) {
        if (call.state != CallState::Confirmed)
            m_engine.UpdateStatus(text, callee ? CallIcon::Incoming : CallIcon::Outgoing, false);
        m_window.selectTab(0);
        m_messages->RefreshTabView(&call, data);
    } else if (single) {
        const int current = m_messages->CurrentCallId();
        if (current == call.callId || current == -1) {
            m_window.dialer()->setNumber(QString());
            m_window.dialer()->updateCallButtons();
        }
        postEvent(new RefreshStatusEvent());
    } else if (call.state == CallState::Disconnected) {
        m_window.dialer()->clear();
    }

    // 13. The status line of the tab; "Connected" once, not after every hold and resume.
    if (tab && !text.isEmpty() && !reconfirmed) {
        const bool quiet = call.state == CallState::Incoming || call.state == CallState::Early;
        m_messages->AddMessageLine(*tab, text, MessageKind::Status, quiet);
    }

    // 14. The end of the tab's call.
    if (call.state == CallState::Disconnected) {
        m_messages->EndTabCall(call);
        m_dtmfTimers.erase(call.callId);
    }

    // 15. The ring tone of a call that stopped ringing.
    if (callee && call.state != CallState::Incoming && call.state != CallState::Early
        && m_window.ringingPopups().empty()) {
        const bool endedAfterTalk = call.state == CallState::Disconnected && RoundedSeconds(call) > 0;
        if (!endedAfterTalk)
            stopTone();
    }

    // 17. The Phone page.
    m_window.dialer()->setRecordEnabled(CountActiveCalls() != 0);
}

void CallControl::updateRingback(const CallSnapshot &call)
{
    const auto found = std::find(m_ringback.begin(), m_ringback.end(), call.callId);
    const bool rings
        = call.state != CallState::Disconnected && call.lastStatusCode == 180 && call.mediaStatus == MediaStatus::None;
    if (rings) {
        if (found != m_ringback.end())
            return;
        m_ringback.push_back(call.callId);
        if (m_ringback.size() == 1) {
            playSoundFile(SoundFilePath(u"ringing.wav"_s), true, false);
            m_ringbackTimer.start();
        }
        return;
    }
    if (found == m_ringback.end())
        return;
    m_ringback.erase(found);
    if (m_ringback.empty()) {
        m_ringbackTimer.stop();
        postEvent(new StopToneEvent());
    }
}

// ---- Media states -------------------------------------------------------------------------------

void CallControl::callMediaState(CallEvent &event)
{
    const CallSnapshot &call = event.snapshot;
    if (event.callData && m_engine.isRunning())
        mediaStateWork(call, *event.callData);
    m_messages->UpdateCallButtons(&call);
    if (CallTab *tab = findTab(call.callId)) {
        QString text;
        switch (call.mediaStatus) {
        case MediaStatus::RemoteHold: text = u"Call on Remote Hold"_s; break;
        case MediaStatus::LocalHold: text = u"Call on Local Hold"_s; break;
        case MediaStatus::None: text = u"Call on Hold"_s; break;
        case MediaStatus::Active:
            if (tab->mediaStatus && *tab->mediaStatus != MediaStatus::Active)
                text = u"Call is Active"_s;
            break;
        case MediaStatus::Error: break;
        }
        if (!text.isEmpty())
            m_messages->AddMessageLine(*tab, Translate(text), MessageKind::Status, false);
        tab->mediaStatus = call.mediaStatus;
    }
    if (call.mediaStatus == MediaStatus::Active || call.mediaStatus == MediaStatus::RemoteHold) {
        m_window.dialer()->applyVolumes();
        m_window.dialer()->startLevelMeters();
    }
}

void CallControl::callTabUpdate(int callId)
{
    m_messages->CallTabUpdate(callId);
}

// ---- Call timer ---------------------------------------------------------------------------------

void CallControl::refreshCallTimer()
{
    std::vector<std::pair<CallSnapshot, std::shared_ptr<CallData>>> connected;
    for (int i = 0; i < m_messages->tabCount(); ++i) {
        const CallTab *tab = m_messages->tab(i);
        if (!tab || tab->callId == -1)
            continue;
        const std::optional<CallSnapshot> call = snapshotOf(tab->callId);
        if (call && call->state == CallState::Confirmed)
            connected.emplace_back(*call, record(call->callId));
    }
    if (connected.empty()) {
        m_callTimer.stop();
        return;
    }
    if (connected.size() > 1) {
        m_engine.UpdateStatus(u"%1 (%2)"_s.arg(Translate(u"Connected"_s)).arg(connected.size()), CallIcon::Connected,
                              false);
        return;
    }
    const CallSnapshot &call = connected.front().first;
    const std::shared_ptr<CallData> &data = connected.front().second;
    const int seconds = RoundedSeconds(call);
    const int holdSince = data ? data->holdSince : -1;
    const bool secure = data && data->secure;
    std::array<int, 2> last = data ? data->qualityLast : std::array<int, 2>{};
    if (holdSince != -1) {
        m_engine.UpdateStatus(u"%1 %2 / %3"_s.arg(Translate(u"Hold"_s), FormatDuration(seconds - holdSince, true),
                                                  FormatDuration(seconds, true)),
                              CallIcon::Held, false);
        return;
    }
    int icon = secure ? CallIcon::ConnectedSecure : CallIcon::Connected;
    if (seconds > 0) {
        if (const std::optional<CallQuality> quality = m_engine.engine().callQuality(call.callId)) {
            const double score = CallQualityScore(*quality, last);
            if (data)
                data->qualityLast = last;
            if (score <= 2)
                icon = secure ? CallIcon::PoorSecure : CallIcon::Poor;
            else if (score <= 3)
                icon = secure ? CallIcon::FairSecure : CallIcon::Fair;
        }
    }
    m_engine.UpdateStatus(u"%1 %2"_s.arg(Translate(u"Connected"_s), FormatDuration(seconds, true)), icon, false);
}

// ---- Transfers ----------------------------------------------------------------------------------

void CallControl::transferStatus(TransferStatus &status)
{
    CallTab *tab = findTab(status.snapshot.callId);
    if (tab)
        m_messages->AddMessageLine(*tab, status.text, MessageKind::Status, false);
    if (status.statusCode == 0 && status.newCallId >= 0) {
        transferRequested(status.snapshot.callId, status.newCallId, status.target);
        return;
    }
    if (!tab)
        return;
    if (status.statusCode >= 200 && status.statusCode <= 299) {
        m_messages->AddMessageLine(*tab, Translate(u"Call transfered successfully, disconnecting call"_s),
                                   MessageKind::Status, false);
        HangUpCall(status.snapshot.callId);
    }
}

// ---- Sounds -------------------------------------------------------------------------------------

void CallControl::playSoundFile(const QString &path, bool once, bool ringDevice)
{
    if (!m_engine.isRunning())
        return;
    Engine &engine = m_engine.engine();
    if (engine.soundPlaying())
        engine.stopSound();
    const bool playing = !path.isEmpty() && engine.playSound(path, !once, ringDevice) == EngineStatus::Success;
    // A sound played once that could not start has ended already: what waits for its end goes on.
    if (!playing && once)
        postEvent(new StopToneEvent(kSoundEnded));
}

void CallControl::playSound(const SoundRequest &request)
{
    switch (request.kind) {
    case SoundKind::RingSetting: playSoundFile(SoundFilePath(request.file), false, true); return;
    case SoundKind::FileOnce: playSoundFile(SoundFilePath(request.file), true, true); return;
    case SoundKind::MessageIn: playSoundFile(SoundFilePath(u"msgin.wav"_s), true, true); return;
    case SoundKind::MessageOut: playSoundFile(SoundFilePath(u"msgout.wav"_s), true, true); return;
    case SoundKind::Hangup: playSoundFile(SoundFilePath(u"hangup.wav"_s), true, false); return;
    case SoundKind::Ringtone: playSoundFile(SoundFilePath(u"ringtone.wav"_s), false, true); return;
    case SoundKind::CallWaiting: playSoundFile(SoundFilePath(u"ringing2.wav"_s), true, false); return;
    case SoundKind::Ringback: playSoundFile(SoundFilePath(u"ringing.wav"_s), true, false); return;
    default: return;
    }
}

void CallControl::soundEnded()
{
    // The report was posted: a sound started since then is not the one that ended.
    if (m_engine.isRunning() && m_engine.engine().soundPlaying())
        return;
    stopTone();
    // Only the end of the announcement beep answers the call it announced.
    if (m_pendingAutoAnswer != -1 && !m_autoAnswerTimer.isActive())
        AutoAnswer(m_pendingAutoAnswer, true);
}

void CallControl::stopTone()
{
    if (!m_engine.isRunning() || !m_engine.engine().soundPlaying())
        return;
    m_engine.engine().stopSound();
    // An announcement beep cut short announces nothing: its call rings on for the user.
    if (m_pendingAutoAnswer != -1 && !m_autoAnswerTimer.isActive())
        m_pendingAutoAnswer = -1;
}

// ---- The call window's questions ----------------------------------------------------------------

std::optional<CallWindowCall> CallControl::callInfo(int callId)
{
    const std::optional<CallSnapshot> call = snapshotOf(callId);
    if (!call)
        return std::nullopt;
    CallWindowCall info;
    info.snapshot = *call;
    info.callData = record(callId);
    info.mediaCount = (call->mediaStatus == MediaStatus::None ? 0 : 1) + (call->hasVideo ? 1 : 0);
    return info;
}

std::vector<CallWindowCall> CallControl::calls()
{
    std::vector<CallWindowCall> all;
    for (const CallSnapshot &call : engineCalls()) {
        if (std::optional<CallWindowCall> info = callInfo(call.callId))
            all.push_back(std::move(*info));
    }
    return all;
}

void CallControl::endCall(int callId)
{
    EndCall(callId);
}

void CallControl::hangUpCall(int callId)
{
    HangUpCall(callId);
}

void CallControl::hangUpActiveCalls()
{
    HangUpActiveCalls(false);
}

void CallControl::toggleHold(int callId)
{
    ToggleHold(callId);
}

// The transfer dialog opens here once it exists.
void CallControl::openTransferDialog(int mode)
{
    m_window.openTransferDialog(mode);
}

void CallControl::closeTransferDialog()
{
    m_window.closeTransferDialog();
}

void CallControl::attendedTransfer(int otherCallId)
{
    AttendedTransfer(otherCallId);
}

void CallControl::merge(int callId)
{
    Merge(callId);
}

void CallControl::mergeAll()
{
    MergeAll();
}

void CallControl::separate(int)
{
    Separate();
}

void CallControl::separateAll()
{
    SeparateAll();
}

bool CallControl::sendMessage(CallTab &tab, const QString &text)
{
    if (!m_engine.isRunning())
        return false;
    const ResolvedDestination resolved = ResolveDestination(tab.address + tab.uriParameters, m_settings, m_engine);
    const int status = resolved.ok ? m_engine.engine().sendMessage(resolved.accountId, resolved.uri, text)
                                   : EngineStatus::AccountNotFound;
    if (status == EngineStatus::Success)
        return true;
    m_messages->AddMessageLine(tab, EngineErrorText(status), MessageKind::Status, false);
    return false;
}

// The contacts store answers names once it exists.
QString CallControl::contactName(const QString &)
{
    return {};
}

void CallControl::callButtonsChanged(bool transferable, bool holdable, bool held)
{
    m_window.dialer()->setHoldButton(holdable, held);
    m_window.dialer()->setTransferEnabled(transferable);
}

void CallControl::recordingChanged(bool recording)
{
    m_window.dialer()->setRecording(recording);
}

void CallControl::setDialerNumber(const QString &number)
{
    m_window.dialer()->showCallNumber(number);
}

void CallControl::requestSettingsSave()
{
    m_window.requestSettingsSave();
}

void CallControl::bringMainWindowUp()
{
    m_window.bringToFront();
}
