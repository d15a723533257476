// What the engine reports about calls: incoming calls, call and media states, transfers, sounds,
// the call timer, and sending a message to a tab's party.
#include "sip/call_controller.h"

#include "app/app_settings.h"
#include "app/run_command.h"
#include "app/translation.h"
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

bool IsBusyCode(int code)
{
    // The SIP codes 486 Busy Here, 600 Busy Everywhere and 603 Decline count as busy.
    return code == 486 || code == 600 || code == 603;
}

} // namespace

// ---- Incoming calls -----------------------------------------------------------------------------

void CallController::OnIncomingCall(int callId)
{
    const std::optional<CallSnapshot> call = Snapshot(callId);
    if (!call)
        return;
    Engine &engine = m_engine.engine();
    IncomingCallFacts facts;
    facts.call = *call;
    // Headers are read on demand, only for the names the incoming-call policy asks for.
    facts.header = [&engine, callId](const QByteArray &name) { return engine.callHeader(callId, name); };
    facts.otherCalls = Calls();
    // Only the Call-ID answered or declined last is known to the policy.
    if (!m_answeredCallId.isEmpty())
        facts.answeredCallIds.insert(m_answeredCallId);
    facts.autoAnswerPending = m_pendingAutoAnswer != -1;
    const IncomingDecision decision = DecideIncomingCall(m_settings, facts);

    // The record is attached before the hooks run, so they can use it.
    const std::shared_ptr<CallData> data = m_engine.callData().attach(callId, call->sipCallId);
    for (const HookRun &hook : decision.hooks)
        runHook(hook.commandLine, hook.argument, data.get());

    data->remoteName = decision.remoteName;
    data->divertedFrom = decision.divertedFrom;
    data->assertedIdentity = decision.assertedIdentity;
    if (decision.postIncomingCall)
        data->remoteUserAgent = decision.remoteUserAgent;

    switch (decision.outcome) {
    // A refused call gets only its code: no tab update, no sounds and no saved number.
    case IncomingOutcome::Refuse: engine.answer(callId, decision.refuseCode, false, decision.refuseReason); return;
    case IncomingOutcome::LeaveAlone: return;
    case IncomingOutcome::AutoAnswer:
    case IncomingOutcome::Ring: break;
    }
    if (decision.lastCallNumber) {
        m_settings.lastCallNumber = *decision.lastCallNumber;
        m_settings.lastCallHasVideo = false;
        m_view.requestSettingsSave();
    }
    // Only one delayed auto answer waits at a time; a second call with a delay does not take over
    // the timer.
    if (decision.autoAnswerDelaySeconds > 0 && m_pendingAutoAnswer == -1) {
        m_pendingAutoAnswer = callId;
        m_autoAnswerTimer.start(decision.autoAnswerDelaySeconds * 1000);
    }
    // An auto answered call skips the 180, the incoming-call event and the ring sounds.
    if (decision.outcome == IncomingOutcome::AutoAnswer) {
        AutoAnswer(callId, false);
        return;
    }
    if (decision.postIncomingCall)
        postEvent(new IncomingCallEvent(callId));
    // The call is reported as ringing to the caller, with 180 Ringing.
    engine.answer(callId, 180, false, QString());
    for (const SoundRequest &sound : decision.sounds)
        postEvent(new PlaySoundEvent(std::make_unique<SoundRequest>(sound)));
    if (decision.ringIndicator)
        m_view.ringIndicatorOn();
}

// ---- What a call or media state changes in the engine ------------------------------------------

// Runs first in the call-state handler, after the engine's callback has returned.
void CallController::callStateWork(const CallSnapshot &snapshot, CallData &data, bool firstConnect)
{
    switch (snapshot.state) {
    case CallState::Calling:
    case CallState::Connecting: {
        // Holds the other calls unless auto conference is on.
        const bool member = data.inConference;
        for (const CallSnapshot &other : Calls()) {
            if (other.callId == snapshot.callId || other.state != CallState::Confirmed)
                continue;
            const bool otherMember = inConference(other.callId);
            // Any media status other than local hold or none counts as on, so remote hold counts
            // as on.
            const bool mediaOn = other.mediaStatus != MediaStatus::LocalHold && other.mediaStatus != MediaStatus::None;
            // When both calls are conference members, the other member is resumed if its media is
            // off; otherwise it is held when single mode is on or auto conference is off.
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
        // The running recording is handed to the recording jobs without asking the engine to stop
        // it.
        if (data.recorderId != -1) {
            // The engine has ended the call, and the recording with it.
            data.recorderId = -1;
            recordingEnded(snapshot.callId);
        }
        cancelDuration(snapshot.callId, data);
        // The call leaves its conference fully, without keepFlags, so the remaining members are
        // recounted.
        leaveConference(snapshot, &data, false);
        break;
    }
    default: break;
    }
}

void CallController::scheduleDuration(int callId, CallData &data)
{
    std::unique_ptr<QTimer> &timer = m_durationTimers[callId];
    // A fresh timer replaces whatever the map held for the call.
    timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    // A coarse timer may fire up to 5 % early.
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer.get(), &QTimer::timeout, [this, callId] { durationExceeded(callId); });
    // The limit is in seconds, so autoHangUpTime 3600 gives 3 600 000 ms.
    timer->start(m_settings.autoHangUpTime * 1000);
    // durationTimer keeps the call id as a marker; -1 means no timer.
    data.durationTimer = callId;
}

void CallController::cancelDuration(int callId, CallData &data)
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

void CallController::durationExceeded(int callId)
{
    const std::shared_ptr<CallData> data = Record(callId);
    if (!data || !m_engine.isRunning())
        return;
    if (data->durationTimer == -1)
        return;
    // With the marker cleared, cancelDuration returns at once when the Disconnected report of this
    // hangup arrives.
    data->durationTimer = -1;
    m_engine.engine().hangupWithReason(callId, u"Call duration exceeded"_s);
}

void CallController::mediaStateWork(const CallSnapshot &snapshot, CallData &data)
{
    // Active media or remote hold counts as media up: a member is bridged into the conference and
    // the hold clock is cleared.
    if (snapshot.mediaStatus == MediaStatus::Active || snapshot.mediaStatus == MediaStatus::RemoteHold) {
        if (data.inConference) {
            Engine &engine = m_engine.engine();
            for (const CallSnapshot &other : Calls()) {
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
        // With keepFlags true, leaveConference changes nothing, so a held member keeps its place
        // in the conference.
        leaveConference(snapshot, &data, true);
        // Records the seconds into the call when the hold began; RefreshCallTimer shows the hold
        // time as the difference.
        data.holdSince = RoundedSeconds(snapshot);
    }
}

// ---- Call states --------------------------------------------------------------------------------

QString CallController::nameFor(const CallTab *tab, const CallSnapshot &call) const
{
    // The order is: the tab's name, the contact name of the number, the display name, then the
    // bare number.
    if (tab && !tab->name.isEmpty())
        return tab->name;
    const SipAddress remote = ParseSipAddress(call.remoteAddress);
    // The user part of the address, or the host when there is no user part.
    const QString number = remote.user.isEmpty() ? remote.host : remote.user;
    if (!number.isEmpty()) {
        if (QString name = m_view.contactName(number); !name.isEmpty())
            return name;
    }
    if (!remote.displayName.isEmpty())
        return remote.displayName;
    return number;
}

void CallController::OnCallState(CallEvent &event)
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
        // `connected` is set after firstConnect has been computed, so only the first Confirmed
        // sees it false.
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
        // Read at every Confirmed report, so the flag follows the engine after each hold and
        // resume.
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
            // 487 shows as Cancel. A 5xx status on a call of any account but the local one is
            // prefixed; for example 503 gives "Server Failure: 503" followed by the translated
            // text.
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
    bool entered = true;
    if (data) {
        // A Confirmed repeated after a hold is not entered again; without a record, every report
        // counts as entered.
        entered = data->hookedState != int(call.state);
        data->hookedState = int(call.state);
    }
    if (call.state == CallState::Calling && entered)
        runHook(m_settings.cmdOutgoingCall, remote.user, data.get());
    if (call.state == CallState::Confirmed) {
        // The call timer is refreshed and started on every Confirmed report, repeats included.
        RefreshCallTimer();
        m_callTimer.start();
    }
    if (call.state == CallState::Confirmed && entered) {
        if (callee)
            runHook(m_settings.cmdCallAnswer, remote.user, data.get());
        runHook(m_settings.cmdCallStart, remote.user, data.get());
        // Pending DTMF digits start one second after the call connects.
        if (data && !data->pendingDtmf.isEmpty())
            startPendingDtmf(call.callId, 1000);
    }

    // 4. The status line.
    if (!single && call.state != CallState::Confirmed) {
        // A Disconnected report posts a status refresh instead of showing its own text.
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
    // The tab stays in the background for ringing, early and ended calls, in single mode, and when
    // silent with the window hidden; an auto answered call does too unless the bring-to-front
    // setting is on.
    bool background = call.state == CallState::Incoming || call.state == CallState::Early
        || call.state == CallState::Disconnected || single || (m_settings.silent && !m_view.mainWindowVisible());
    if (autoAnswered && !m_settings.bringToFrontOnIncoming)
        background = true;
    const bool live = call.state == CallState::Confirmed || call.state == CallState::Connecting;
    // In single mode an incoming call is selected once it is live, and an outgoing call unless it
    // has ended; otherwise only live calls are selected.
    const bool select = single ? (callee ? live : call.state != CallState::Disconnected) : live;
    const TabLookup lookup = m_view.findOrCreateTab(call.remoteAddress, select, &call, data, background,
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
            m_view.showTrayBalloon(text, nameFor(tab, call), false);
        }
        runHook(IsBusyCode(call.lastStatusCode) ? m_settings.cmdCallBusy : m_settings.cmdCallEnd, number, data.get());
        // An incoming call cancelled with 487 counts as missed.
        if (callee && call.lastStatusCode == 487)
            m_view.setMissedCall(true);
    }

    // 11. History; a call logged as the phone ended keeps what was logged then.
    if (tab && call.state == CallState::Disconnected)
        tab->mediaStatus.reset();
    const QString logId = m_log ? historyId(call, data.get()) : QString();
    // Nothing is logged without a log id, or for a call already logged as the phone ended.
    if (m_log && !logId.isEmpty() && !(data && data->loggedAtExit)) {
        if (tab) {
            // An answered incoming call logs as Incoming, a ringing incoming one as Missed, and an
            // outgoing one as Outgoing when it starts calling.
            int type = -1;
            if (callee && call.state == CallState::Confirmed)
                type = CallLogType::Incoming;
            else if (callee && (call.state == CallState::Incoming || call.state == CallState::Early))
                type = CallLogType::Missed;
            else if (!callee && call.state == CallState::Calling)
                type = CallLogType::Outgoing;
            if (type != -1)
                m_log->AddCall(tab->address + tab->uriParameters + tab->dtmfSuffix, tab->name, type, logId);
        }
        // When the call ends, its duration, a Missed entry and the status text are all written
        // under the same log id.
        if (call.state == CallState::Disconnected) {
            m_log->SetCallDuration(logId, RoundedSeconds(call));
            m_log->AddCall(call.remoteAddress, nameFor(tab, call), CallLogType::Missed, logId);
            m_log->SetCallInfo(logId, text);
        }
    }

    // 12. The main window.
    if (single && call.state != CallState::Disconnected) {
        // Confirmed is left to the call timer, which writes the status line itself.
        if (call.state != CallState::Confirmed)
            m_engine.UpdateStatus(text, callee ? CallIcon::Incoming : CallIcon::Outgoing, false);
        m_view.showPhonePage();
        m_view.refreshTabView(&call, data);
    } else if (single) {
        const int current = m_view.currentCallId();
        // The end of the phone call is shown only for the current call, or when there is no
        // current call.
        if (current == call.callId || current == -1) {
            m_view.phoneCallEnded(true);
        }
        postEvent(new RefreshStatusEvent());
    } else if (call.state == CallState::Disconnected) {
        m_view.phoneCallEnded(false);
    }

    // 13. The status line of the tab; "Connected" once, not after every hold and resume.
    if (tab && !text.isEmpty() && !reconfirmed) {
        // Lines for ringing and early calls are added quietly.
        const bool quiet = call.state == CallState::Incoming || call.state == CallState::Early;
        m_view.addLine(*tab, text, MessageKind::Status, quiet);
    }

    // 14. The end of the tab's call; the camera preview goes with the last call.
    if (call.state == CallState::Disconnected) {
        m_view.endTabCall(call);
        m_dtmfTimers.erase(call.callId);
        // The camera preview closes when the engine has stopped or no other call remains.
        if (!m_engine.isRunning() || !OtherCallRemains(call.callId))
            m_view.closeVideoPreview();
    }

    // 15. The ring tone of a call that stopped ringing.
    if (callee && call.state != CallState::Incoming && call.state != CallState::Early && !m_view.popupRinging()) {
        // A talked call that ended keeps the sound started at its end, such as the hangup sound; a
        // call that never got past 0 seconds stops the tone.
        const bool endedAfterTalk = call.state == CallState::Disconnected && RoundedSeconds(call) > 0;
        if (!endedAfterTalk)
            StopTone();
    }

    // 17. The Phone page.
    m_view.setRecordEnabled(CountActiveCalls() != 0);
}

void CallController::updateRingback(const CallSnapshot &call)
{
    const auto found = std::find(m_ringback.begin(), m_ringback.end(), call.callId);
    // Rings means 180 received with no early media on a call that has not ended.
    const bool rings
        = call.state != CallState::Disconnected && call.lastStatusCode == 180 && call.mediaStatus == MediaStatus::None;
    if (rings) {
        if (found != m_ringback.end())
            return;
        m_ringback.push_back(call.callId);
        // One ringback sound serves all ringing calls: only the first one starts it. With two
        // calls ringing, the sound goes on until both have left.
        if (m_ringback.size() == 1) {
            playSoundFile(SoundFilePath(u"ringing.wav"_s), true, false);
            m_ringbackTimer.start();
        }
        return;
    }
    if (found == m_ringback.end())
        return;
    m_ringback.erase(found);
    // The last call to leave stops the timer and posts the stop of the tone.
    if (m_ringback.empty()) {
        m_ringbackTimer.stop();
        postEvent(new StopToneEvent());
    }
}

// ---- Media states -------------------------------------------------------------------------------

void CallController::OnCallMediaState(CallEvent &event)
{
    const CallSnapshot &call = event.snapshot;
    if (event.callData && m_engine.isRunning())
        mediaStateWork(call, *event.callData);
    m_view.updateCallButtons(&call);
    if (CallTab *tab = findTab(call.callId)) {
        QString text;
        switch (call.mediaStatus) {
        case MediaStatus::RemoteHold: text = u"Call on Remote Hold"_s; break;
        case MediaStatus::LocalHold: text = u"Call on Local Hold"_s; break;
        case MediaStatus::None: text = u"Call on Hold"_s; break;
        case MediaStatus::Active:
            // "Call is Active" is shown only after a non-active status, so the first Active report
            // of a call adds no line.
            if (tab->mediaStatus && *tab->mediaStatus != MediaStatus::Active)
                text = u"Call is Active"_s;
            break;
        case MediaStatus::Error: break;
        }
        if (!text.isEmpty())
            m_view.addLine(*tab, Translate(text), MessageKind::Status, false);
        tab->mediaStatus = call.mediaStatus;
    }
    if (call.mediaStatus == MediaStatus::Active || call.mediaStatus == MediaStatus::RemoteHold) {
        m_view.mediaStarted();
    }
}

// ---- Call timer ---------------------------------------------------------------------------------

void CallController::RefreshCallTimer()
{
    std::vector<std::pair<CallSnapshot, std::shared_ptr<CallData>>> connected;
    for (const CallTab *tab : m_view.tabs()) {
        if (tab->callId == -1)
            continue;
        const std::optional<CallSnapshot> call = Snapshot(tab->callId);
        if (call && IsConnected(*call))
            connected.emplace_back(*call, Record(call->callId));
    }
    // With no connected call the timer stops.
    if (connected.empty()) {
        m_callTimer.stop();
        return;
    }
    // Two or more connected calls show only their count, for example "Connected (2)", with no
    // duration.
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
    // A held call shows its hold time and its total time; with holdSince 270 and seconds 300,
    // these are 30 and 300 seconds.
    if (holdSince != -1) {
        m_engine.UpdateStatus(u"%1 %2 / %3"_s.arg(Translate(u"Hold"_s), FormatDuration(seconds - holdSince, true),
                                                  FormatDuration(seconds, true)),
                              CallIcon::Held, false);
        return;
    }
    int icon = secure ? CallIcon::ConnectedSecure : CallIcon::Connected;
    if (seconds > 0) {
        // Quality is asked for only after the first second. The last sample is stored back for the
        // next score.
        if (const std::optional<CallQuality> quality = m_engine.engine().callQuality(call.callId)) {
            const double score = CallQualityScore(*quality, last);
            if (data)
                data->qualityLast = last;
            // A score up to 2 shows the poor icon, above 2 up to 3 the fair icon, and above that
            // the normal icon.
            if (score <= 2)
                icon = secure ? CallIcon::PoorSecure : CallIcon::Poor;
            else if (score <= 3)
                icon = secure ? CallIcon::FairSecure : CallIcon::Fair;
        }
    }
    m_engine.UpdateStatus(u"%1 %2"_s.arg(Translate(u"Connected"_s), FormatDuration(seconds, true)), icon, false);
}

// ---- Transfers ----------------------------------------------------------------------------------

void CallController::OnTransferStatus(TransferStatus &status)
{
    CallTab *tab = findTab(status.snapshot.callId);
    if (tab)
        m_view.addLine(*tab, status.text, MessageKind::Status, false);
    // Status 0 with a new call id is the engine's report of an accepted REFER.
    if (status.statusCode == 0 && status.newCallId >= 0) {
        transferRequested(status.snapshot.callId, status.newCallId, status.target);
        return;
    }
    if (!tab)
        return;
    // A 2xx transfer status means the party took the transfer, so this call is hung up.
    if (status.statusCode >= 200 && status.statusCode <= 299) {
        m_view.addLine(*tab, Translate(u"Call transfered successfully, disconnecting call"_s), MessageKind::Status,
                       false);
        HangUpCall(status.snapshot.callId);
    }
}

// ---- Sounds -------------------------------------------------------------------------------------

void CallController::playSoundFile(const QString &path, bool once, bool ringDevice)
{
    if (!m_engine.isRunning())
        return;
    Engine &engine = m_engine.engine();
    // Only one sound plays at a time: the one playing stops first.
    if (engine.soundPlaying())
        engine.stopSound();
    // A sound that is not played once loops; an empty path plays nothing.
    const bool playing = !path.isEmpty() && engine.playSound(path, !once, ringDevice) == EngineStatus::Success;
    // A sound played once that could not start has ended already: what waits for its end goes on.
    if (!playing && once)
        postEvent(new StopToneEvent(kSoundEnded));
}

void CallController::PlaySound(const SoundRequest &request)
{
    switch (request.kind) {
    // The ring-setting file and the ringtone loop on the ring device; the hangup, call-waiting and
    // ringback sounds play once on the normal device.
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

void CallController::OnSoundEnded()
{
    // The report was posted: a sound started since then is not the one that ended.
    if (m_engine.isRunning() && m_engine.engine().soundPlaying())
        return;
    StopTone();
    // Only the end of the announcement beep answers the call it announced.
    if (m_pendingAutoAnswer != -1 && !m_autoAnswerTimer.isActive())
        AutoAnswer(m_pendingAutoAnswer, true);
}

void CallController::StopTone()
{
    if (!m_engine.isRunning() || !m_engine.engine().soundPlaying())
        return;
    m_engine.engine().stopSound();
    // An announcement beep cut short announces nothing: its call rings on for the user.
    if (m_pendingAutoAnswer != -1 && !m_autoAnswerTimer.isActive())
        m_pendingAutoAnswer = -1;
}

// ---- Messages ----------------------------------------------------------------------------------

int CallController::SendMessage(CallTab &tab, const QString &text)
{
    const QString message = text.trimmed();
    // An empty or blank text returns InvalidArgument and adds no line.
    if (message.isEmpty())
        return EngineStatus::InvalidArgument;
    // NotRunning stays the status when the engine is not running.
    int status = EngineStatus::NotRunning;
    if (m_engine.isRunning()) {
        const ResolvedDestination resolved = ResolveDestination(tab.address + tab.uriParameters, m_settings, m_engine);
        if (resolved.ok)
            status = m_engine.engine().sendMessage(resolved.accountId, resolved.uri, message);
        else
            status = m_view.accountConfigured() ? EngineStatus::AccountDisabled : EngineStatus::AccountNotFound;
    }
    if (status != EngineStatus::Success)
        m_view.addLine(tab, EngineErrorText(status), MessageKind::Status, false);
    return status;
}
