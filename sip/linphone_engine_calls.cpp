#include "sip/linphone_engine.h"

#include "sip/engine_text.h"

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
    // liblinphone calls it an I/O error (503); the phone's own engine said which.
    if (facts.nameUnresolved) {
        snapshot.lastStatusCode = 503;
        snapshot.lastStatusText = EngineStatusText(EngineStatus::Resolve);
        return;
    }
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

bool HasHost(const LinphoneAddress *address)
{
    const char *host = linphone_address_get_domain(address);
    return host && *host;
}

// An incoming call that has not been answered yet: hanging up refuses it.
bool AwaitsAnswer(LinphoneCallState state)
{
    return state == LinphoneCallStateIncomingReceived || state == LinphoneCallStatePushIncomingReceived
        || state == LinphoneCallStateIncomingEarlyMedia;
}

bool HasEnded(LinphoneCallState state)
{
    return state == LinphoneCallStateEnd || state == LinphoneCallStateError || state == LinphoneCallStateReleased;
}

// A refusal needs a final failure code; anything else declines as the phone's own engine did.
int RefusalCode(int code)
{
    constexpr int Decline = 603;
    return code >= 300 && code <= 699 ? code : Decline;
}

// liblinphone keeps SRTP per engine or per call, the phone per account (0 off, 1 optional,
// 2 mandatory). Optional SRTP as liblinphone offers it by default is RTP/SAVP, which a callee
// without SRTP refuses; offered as an RFC 5939 alternative to plain RTP/AVP instead, it costs
// such a callee nothing.
void SetSrtp(LinphoneCallParams *params, int srtp)
{
    constexpr int Optional = 1;
    constexpr int Mandatory = 2;
    if (srtp == Optional) {
        linphone_call_params_set_media_encryption(params, LinphoneMediaEncryptionNone);
        linphone_call_params_enable_capability_negotiations(params, TRUE);
        bctbx_list_t *alternatives
            = bctbx_list_append(nullptr, reinterpret_cast<void *>(static_cast<intptr_t>(LinphoneMediaEncryptionSRTP)));
        linphone_call_params_set_supported_encryptions(params, alternatives);
        bctbx_list_free(alternatives);
        return;
    }
    linphone_call_params_set_media_encryption(
        params, srtp == Mandatory ? LinphoneMediaEncryptionSRTP : LinphoneMediaEncryptionNone);
    linphone_call_params_enable_mandatory_media_encryption(params, srtp == Mandatory ? TRUE : FALSE);
}

} // namespace

QString AddressText(const LinphoneAddress *address)
{
    if (!address)
        return {};
    char *text = linphone_address_as_string(address);
    const QString result = QString::fromUtf8(text);
    bctbx_free(text);
    return result;
}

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
        if (callId >= 0) {
            // A recording running at the end is complete once the engine let go of the call.
            if (!m_calls.find(callId)->data.recordingTarget.isEmpty())
                finishRecording(m_calls.find(callId)->data);
            // The call's streams, and with them its display filter, are gone by now.
            dropDisplayTarget(m_calls.find(callId)->data.display);
            m_calls.remove(callId);
        }
        return;
    }
    // The core refuses calls beyond its own limit, which is the same.
    if (callId < 0 && (callId = adoptCall(call)) < 0)
        return;
    CallRecord &record = m_calls.find(callId)->data;
    if (state == LinphoneCallStateConnected)
        record.wasConnected = true;
    const CallSnapshot callSnapshot = snapshot(callId, call, state, record);
    // An incoming call is announced once; its later states come as call states. One that
    // replaces a call in progress is no new call for the user: it is taken at once.
    if (state == LinphoneCallStateIncomingReceived) {
        if (takeReplacingCall(callId, call))
            return;
        if (m_callbacks.onIncomingCall)
            m_callbacks.onIncomingCall(callId);
        return;
    }
    if (m_callbacks.onCallState)
        m_callbacks.onCallState(callSnapshot);
    // The callback may have ended the call: its record is looked up again.
    if (CallIds::Entry *entry = m_calls.find(callId); entry && entry->handle.get() == call) {
        if (state == LinphoneCallStateStreamsRunning) {
            applyCallAudio(call);
            applyCallDisplay(call, entry->data);
        }
        reportMediaChange(entry->data, callSnapshot);
    }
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
    // The far end's own words: shown in the status bar and kept in the call history.
    facts.phrase = phrase ? OneLineText(QString::fromUtf8(phrase)) : QString();
    facts.reason = linphone_call_get_reason(call);
    facts.wasConnected = record.wasConnected;
    facts.nameUnresolved = HasEnded(state) && nameUnresolved(call);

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

int LinphoneEngine::makeCall(int accountId, const QByteArray &uri, const CallOptions &options, int *status)
{
    assertEngineThread();
    int ignored = 0;
    int &result = status ? *status : ignored;
    if (!m_core) {
        result = EngineStatus::NotRunning;
        return -1;
    }
    const AccountIds::Entry *account = m_accounts.find(accountId);
    if (!account) {
        result = EngineStatus::AccountNotFound;
        return -1;
    }
    const LinphonePtr<LinphoneAddress> address(
        linphone_factory_create_address(linphone_factory_get(), uri.trimmed().constData()));
    // An empty text gives an address without a host, and inviting that crashes liblinphone 5.1.
    if (!address || !HasHost(address.get())) {
        result = EngineStatus::InvalidUri;
        return -1;
    }
    if (m_calls.freeId(m_config.maxCalls) < 0) {
        result = EngineStatus::TooMany;
        return -1;
    }
    const LinphonePtr<LinphoneCallParams> params = outgoingCallParams(accountId, account->data.config, options);
    // Read while the offer is built: without it the SDP offers no telephone-event. Back to the
    // engine's choice afterwards, for answers and later offers.
    linphone_core_set_use_rfc2833_for_dtmf(m_core, options.telephoneEvents ? TRUE : FALSE);
    const QString recordFile = newRecordFile();
    linphone_call_params_set_record_file(params.get(), recordFile.toLocal8Bit().constData());
    const int callId = placeCall(address.get(), params.get(), &result);
    linphone_core_set_use_rfc2833_for_dtmf(m_core, m_config.telephoneEvents ? TRUE : FALSE);
    if (CallIds::Entry *entry = m_calls.find(callId))
        entry->data.recordFile = recordFile;
    return callId;
}

// Without an explicit account liblinphone picks the one whose domain matches the destination,
// else the default one: the account goes into the call parameters by its key.
LinphonePtr<LinphoneCallParams> LinphoneEngine::outgoingCallParams(int accountId, const EngineAccountConfig &config,
                                                                   const CallOptions &options) const
{
    LinphonePtr<LinphoneCallParams> params(linphone_core_create_call_params(m_core, nullptr));
    linphone_call_params_set_proxy_config(
        params.get(), linphone_core_get_proxy_config_by_idkey(m_core, accountKey(accountId).constData()));
    linphone_call_params_enable_video(params.get(), options.video ? TRUE : FALSE);
    // liblinphone writes "Privacy: id" and the anonymous From itself.
    if (options.hideCallerId)
        linphone_call_params_set_privacy(params.get(), LinphonePrivacyId);
    SetSrtp(params.get(), config.srtp);
    return params;
}

int LinphoneEngine::placeCall(const LinphoneAddress *address, const LinphoneCallParams *params, int *status)
{
    LinphoneCall *call = linphone_core_invite_address_with_params(m_core, address, params);
    if (!call) {
        *status = EngineStatus::InvalidOperation;
        return -1;
    }
    // Its first states, reported inside the invitation, normally gave the call its id already.
    int callId = m_calls.idOf(call);
    if (callId < 0 && (callId = adoptCall(call)) < 0) {
        linphone_call_terminate(call);
        *status = EngineStatus::TooMany;
        return -1;
    }
    *status = EngineStatus::Success;
    return callId;
}

// A call the phone sees for the first time gets the lowest free id and our reference; a call
// placed for a transfer, or one that replaces a call, is reported as such. -1 when every id
// is taken.
int LinphoneEngine::adoptCall(LinphoneCall *call)
{
    const int callId = m_calls.freeId(m_config.maxCalls);
    if (callId < 0)
        return -1;
    m_calls.insert(callId, RetainCall(call), {});
    // Asking an outgoing call for the call it replaces crashes liblinphone 5.1.
    if (linphone_call_get_dir(call) == LinphoneCallOutgoing) {
        if (linphone_call_get_transferer_call(call))
            reportTransferRequest(callId, call);
    } else if (linphone_call_get_replaced_call(call)) {
        reportReplacement(callId, call);
    }
    return callId;
}

int LinphoneEngine::hangup(int callId, int code)
{
    assertEngineThread();
    const CallIds::Entry *entry = m_calls.find(callId);
    if (!m_core || !entry)
        return EngineStatus::CallNotFound;
    // The end is reported from inside the calls below, and Released drops the id's reference.
    const LinphonePtr<LinphoneCall> call = RetainCall(entry->handle.get());
    const LinphoneCallState state = linphone_call_get_state(call.get());
    if (HasEnded(state))
        return EngineStatus::InvalidCallState;
    if (AwaitsAnswer(state))
        return refuse(call.get(), code, {});
    return linphone_call_terminate(call.get()) == 0 ? EngineStatus::Success : EngineStatus::InvalidCallState;
}

// A refusal's status line carries liblinphone's stock phrase; a text of our own can only go
// into a Reason header, which liblinphone writes from a second error information.
int LinphoneEngine::refuse(LinphoneCall *call, int code, const QString &reason)
{
    const int refusal = RefusalCode(code);
    const LinphoneReason linphoneReason = linphone_error_code_to_reason(refusal);
    const LinphonePtr<LinphoneErrorInfo> error(linphone_factory_create_error_info(linphone_factory_get()));
    linphone_error_info_set(error.get(), "SIP", linphoneReason, refusal, nullptr, nullptr);
    if (reason.isEmpty())
        return linphone_call_decline_with_error_info(call, error.get()) == 0 ? EngineStatus::Success
                                                                             : EngineStatus::InvalidCallState;
    const LinphonePtr<LinphoneErrorInfo> cause(linphone_factory_create_error_info(linphone_factory_get()));
    linphone_error_info_set(cause.get(), "SIP", linphoneReason, refusal, reason.toUtf8().constData(), nullptr);
    linphone_error_info_set_sub_error_info(error.get(), cause.get());
    const int result = linphone_call_decline_with_error_info(call, error.get());
    return result == 0 ? EngineStatus::Success : EngineStatus::InvalidCallState;
}

std::vector<int> LinphoneEngine::callIds() const
{
    assertEngineThread();
    std::vector<int> ids;
    if (!m_core)
        return ids;
    for (const auto &[id, entry] : m_calls)
        ids.push_back(id);
    return ids;
}

std::optional<CallSnapshot> LinphoneEngine::callSnapshot(int callId) const
{
    assertEngineThread();
    const CallIds::Entry *entry = m_calls.find(callId);
    if (!m_core || !entry)
        return std::nullopt;
    LinphoneCall *call = entry->handle.get();
    return snapshot(callId, call, linphone_call_get_state(call), entry->data);
}
