#include "sip/linphone_engine.h"

using namespace Qt::StringLiterals;

namespace {

CallState PhoneState(LinphoneCallState state)
{
    switch (state) {
    case LinphoneCallStateIdle: return CallState::Null;
    case LinphoneCallStateIncomingReceived:
    case LinphoneCallStatePushIncomingReceived: return CallState::Incoming;
    case LinphoneCallStateOutgoingInit:
    case LinphoneCallStateOutgoingProgress: return CallState::Calling;
    case LinphoneCallStateOutgoingRinging:
    case LinphoneCallStateOutgoingEarlyMedia:
    case LinphoneCallStateIncomingEarlyMedia:
    case LinphoneCallStateEarlyUpdatedByRemote:
    case LinphoneCallStateEarlyUpdating: return CallState::Early;
    // The callee reaches Connected when its 200 leaves and StreamsRunning a few ms later.
    case LinphoneCallStateConnected: return CallState::Connecting;
    case LinphoneCallStateStreamsRunning:
    case LinphoneCallStatePausing:
    case LinphoneCallStatePaused:
    case LinphoneCallStateResuming:
    case LinphoneCallStateReferred:
    case LinphoneCallStatePausedByRemote:
    case LinphoneCallStateUpdatedByRemote:
    case LinphoneCallStateUpdating: return CallState::Confirmed;
    case LinphoneCallStateError:
    case LinphoneCallStateEnd:
    case LinphoneCallStateReleased: return CallState::Disconnected;
    }
    return CallState::Null;
}

bool CarriesMedia(LinphoneCallState state)
{
    switch (state) {
    case LinphoneCallStateOutgoingEarlyMedia:
    case LinphoneCallStateIncomingEarlyMedia:
    case LinphoneCallStateConnected:
    case LinphoneCallStateStreamsRunning:
    case LinphoneCallStatePausing:
    case LinphoneCallStateResuming:
    case LinphoneCallStateReferred:
    case LinphoneCallStateUpdatedByRemote:
    case LinphoneCallStateUpdating: return true;
    default: return false;
    }
}

// Hold is read from the negotiated audio direction: we send only while we hold, we receive only
// while the other side holds.
MediaStatus PhoneMediaStatus(LinphoneCallState state, LinphoneMediaDirection audioDirection)
{
    if (state == LinphoneCallStatePaused)
        return MediaStatus::LocalHold;
    if (state == LinphoneCallStatePausedByRemote)
        return MediaStatus::RemoteHold;
    if (!CarriesMedia(state))
        return MediaStatus::None;
    switch (audioDirection) {
    case LinphoneMediaDirectionSendRecv: return MediaStatus::Active;
    case LinphoneMediaDirectionSendOnly:
    case LinphoneMediaDirectionInactive: return MediaStatus::LocalHold;
    case LinphoneMediaDirectionRecvOnly: return MediaStatus::RemoteHold;
    case LinphoneMediaDirectionInvalid: return MediaStatus::None;
    }
    return MediaStatus::None;
}

// The end of a call: the final response when there was one; a plain hang-up carries none and
// reads as the phone's own engine reported it, a cancelled call as 487.
void SetEndStatus(const CallFacts &facts, CallSnapshot &snapshot)
{
    if (facts.protocolCode >= 100) {
        snapshot.lastStatusCode = facts.protocolCode;
        snapshot.lastStatusText = facts.phrase;
        return;
    }
    const ReasonStatus reason = StatusOfReason(facts.reason);
    if (reason.code != 0) {
        snapshot.lastStatusCode = reason.code;
        snapshot.lastStatusText = facts.phrase.isEmpty() ? reason.text : facts.phrase;
    } else if (facts.wasConnected) {
        snapshot.lastStatusCode = 200;
        snapshot.lastStatusText = u"Normal call clearing"_s;
    } else {
        snapshot.lastStatusCode = 487;
        snapshot.lastStatusText = u"Request Terminated"_s;
    }
}

void SetStatus(const CallFacts &facts, CallSnapshot &snapshot)
{
    const auto set = [&snapshot](int code, QString text) {
        snapshot.lastStatusCode = code;
        snapshot.lastStatusText = std::move(text);
    };
    switch (facts.state) {
    case LinphoneCallStateOutgoingProgress: set(100, u"Trying"_s); break;
    case LinphoneCallStateOutgoingRinging: set(180, u"Ringing"_s); break;
    case LinphoneCallStateOutgoingEarlyMedia:
    case LinphoneCallStateIncomingEarlyMedia:
    case LinphoneCallStateEarlyUpdatedByRemote:
    case LinphoneCallStateEarlyUpdating: set(183, u"Session Progress"_s); break;
    case LinphoneCallStateError:
    case LinphoneCallStateEnd:
    case LinphoneCallStateReleased: SetEndStatus(facts, snapshot); break;
    default:
        if (PhoneState(facts.state) == CallState::Connecting || PhoneState(facts.state) == CallState::Confirmed)
            set(200, u"OK"_s);
        break;
    }
}

QString AddressText(const LinphoneAddress *address)
{
    if (!address)
        return {};
    char *text = linphone_address_as_string(address);
    const QString result = QString::fromUtf8(text);
    bctbx_free(text);
    return result;
}

} // namespace

CallSnapshot TranslateCallState(const CallFacts &facts)
{
    CallSnapshot snapshot;
    snapshot.role = facts.direction == LinphoneCallIncoming ? CallRole::Callee : CallRole::Caller;
    snapshot.state = PhoneState(facts.state);
    snapshot.mediaStatus = PhoneMediaStatus(facts.state, facts.audioDirection);
    SetStatus(facts, snapshot);
    return snapshot;
}

void LinphoneEngine::callStateChanged(LinphoneCore *core, LinphoneCall *call, LinphoneCallState state,
                                      const char * /*message*/)
{
    if (LinphoneEngine *engine = owner(core))
        engine->onCallState(call, state);
}

// A call gets its id when first seen and keeps it, and our reference, until Released.
void LinphoneEngine::onCallState(LinphoneCall *call, LinphoneCallState state)
{
    assertEngineThread();
    int callId = m_calls.idOf(call);
    if (state == LinphoneCallStateReleased) {
        if (callId >= 0)
            m_calls.remove(callId);
        return;
    }
    if (callId < 0) {
        callId = m_calls.freeId(m_config.maxCalls);
        // The core refuses calls beyond its own limit, which is the same.
        if (callId < 0)
            return;
        m_calls.insert(callId, RetainCall(call), {});
    }
    CallRecord &record = m_calls.find(callId)->data;
    if (state == LinphoneCallStateConnected)
        record.wasConnected = true;
    const CallSnapshot callSnapshot = snapshot(callId, call, state, record);
    // An incoming call is announced once; its later states come as call states.
    if (state == LinphoneCallStateIncomingReceived) {
        if (m_callbacks.onIncomingCall)
            m_callbacks.onIncomingCall(callId);
        return;
    }
    if (m_callbacks.onCallState)
        m_callbacks.onCallState(callSnapshot);
}

CallSnapshot LinphoneEngine::snapshot(int callId, LinphoneCall *call, LinphoneCallState state,
                                      const CallRecord &record) const
{
    const LinphoneCallParams *current = linphone_call_get_current_params(call);
    const LinphoneErrorInfo *error = linphone_call_get_error_info(call);
    CallFacts facts;
    facts.state = state;
    facts.direction = linphone_call_get_dir(call);
    facts.audioDirection = current ? linphone_call_params_get_audio_direction(current) : LinphoneMediaDirectionInvalid;
    facts.protocolCode = error ? linphone_error_info_get_protocol_code(error) : 0;
    const char *phrase = error ? linphone_error_info_get_phrase(error) : nullptr;
    facts.phrase = phrase ? QString::fromUtf8(phrase) : QString();
    facts.reason = linphone_call_get_reason(call);
    facts.wasConnected = record.wasConnected;

    CallSnapshot result = TranslateCallState(facts);
    result.callId = callId;
    result.accountId = accountIdOf(call);
    const LinphoneCallLog *log = linphone_call_get_call_log(call);
    if (log) {
        result.localAddress = AddressText(linphone_call_log_get_local_address(log));
        const char *sipCallId = linphone_call_log_get_call_id(log);
        result.sipCallId = sipCallId ? QString::fromUtf8(sipCallId) : QString();
    }
    result.remoteAddress = AddressText(linphone_call_get_remote_address(call));
    result.connectDurationSeconds = record.wasConnected ? linphone_call_get_duration(call) : 0;
    result.hasVideo = current && linphone_call_params_video_enabled(current);
    const LinphoneCallParams *remote = linphone_call_get_remote_params(call);
    result.remoteVideoCount = remote && linphone_call_params_video_enabled(remote) ? 1 : 0;
    return result;
}

// Every account carries the key "halcyra-<id>"; a call's parameters name the account it uses.
// An incoming call that matched no account belongs to the default one, as with the phone's
// own engine.
int LinphoneEngine::accountIdOf(LinphoneCall *call) const
{
    const LinphoneCallParams *params = linphone_call_get_params(call);
    LinphoneProxyConfig *proxy = params ? linphone_call_params_get_proxy_config(params) : nullptr;
    const QByteArray key(proxy ? linphone_proxy_config_get_idkey(proxy) : nullptr);
    bool ok = false;
    const int accountId
        = key.startsWith(AccountKeyPrefix) ? key.mid(qsizetype(sizeof(AccountKeyPrefix) - 1)).toInt(&ok) : -1;
    if (ok && m_accounts.find(accountId))
        return accountId;
    return m_accounts.idOf(linphone_core_get_default_account(m_core));
}
