/*
 * Implements the per-call actions: answering, refusing, hanging up with a reason, hold, transfers,
 * DTMF, SIP INFO, header reads and recording. Each action takes its own call reference through
 * liveCall, checks the state with Incoming or Established, and returns an EngineStatus code, where
 * Status maps a library result of 0 to Success. Recording has two stages. Answered and placed
 * calls get a staging file from newRecordFile before they start, and startRecording stores the
 * final name in the call's record. finishRecording then renames the staging file when recording
 * stops or the call is released.
 */
#include "sip/linphone_engine.h"

#include "app/recording_jobs.h"
#include "sip/engine_text.h"

#include <QDir>
#include <QFile>

#include <utility>

namespace {

// An incoming call not yet answered, either just received or in early media. A push-announced call
// does not count, so answer rejects it with InvalidCallState.
bool Incoming(LinphoneCall *call)
{
    const LinphoneCallState state = linphone_call_get_state(call);
    return linphone_call_get_dir(call) == LinphoneCallIncoming
        && (state == LinphoneCallStateIncomingReceived || state == LinphoneCallStateIncomingEarlyMedia);
}

// States in which the dialog exists and in-call requests make sense. Idle, early and ended states
// are excluded.
bool Established(LinphoneCall *call)
{
    switch (linphone_call_get_state(call)) {
    case LinphoneCallStateConnected:
    case LinphoneCallStateStreamsRunning:
    case LinphoneCallStatePaused:
    case LinphoneCallStatePausedByRemote:
    case LinphoneCallStateUpdatedByRemote:
    case LinphoneCallStateUpdating:
    case LinphoneCallStatePausing:
    case LinphoneCallStateResuming:
    case LinphoneCallStateReferred: return true;
    default: return false;
    }
}

// Every non-zero library result becomes InvalidCallState, whatever its cause.
int Status(int linphoneStatus)
{
    return linphoneStatus == 0 ? EngineStatus::Success : EngineStatus::InvalidCallState;
}

} // namespace

// Null when no core runs or the id is unknown; must be called on the engine thread.
LinphonePtr<LinphoneCall> LinphoneEngine::liveCall(int callId) const
{
    assertEngineThread();
    const CallIds::Entry *entry = m_calls.find(callId);
    if (!m_core || !entry)
        return nullptr;
    // Our own reference: the calls below may report the call's end and release its id.
    return RetainCall(entry->handle.get());
}

// code picks the action: 180 rings, 200 accepts, and 300 to 699 refuses with the optional reason.
// Anything else, such as 100 or 250, gives InvalidArgument.
int LinphoneEngine::answer(int callId, int code, bool video, const QString &reason)
{
    const LinphonePtr<LinphoneCall> call = liveCall(callId);
    if (!call)
        return EngineStatus::CallNotFound;
    if (!Incoming(call.get()))
        return EngineStatus::InvalidCallState;
    if (code == 180) {
        // The automatic 180 is off: ringing is the phone's decision.
        linphone_call_notify_ringing(call.get());
        return EngineStatus::Success;
    }
    if (code == 200) {
        // The parameters come from the call's own offer, so the answer fits it.
        const LinphonePtr<LinphoneCallParams> params(linphone_core_create_call_params(m_core, call.get()));
        linphone_call_params_enable_video(params.get(), video ? TRUE : FALSE);
        const QString recordFile = newRecordFile();
        // With no data folder the path is empty, and startRecording later refuses this call with
        // InvalidOperation.
        linphone_call_params_set_record_file(params.get(), recordFile.toLocal8Bit().constData());
        m_calls.find(callId)->data.recordFile = recordFile;
        return Status(linphone_call_accept_with_params(call.get(), params.get()));
    }
    if (code < 300 || code > 699)
        return EngineStatus::InvalidArgument;
    return refuse(call.get(), code, reason);
}

// An incoming call replacing an established one is answered at once, with video if the replaced
// call's far end had video. False means not such a replacement, or the answer failed, so the
// caller announces it normally.
bool LinphoneEngine::takeReplacingCall(int callId, LinphoneCall *call)
{
    // Asking an outgoing call for the call it replaces crashes liblinphone 5.1.
    if (linphone_call_get_dir(call) != LinphoneCallIncoming)
        return false;
    LinphoneCall *replaced = linphone_call_get_replaced_call(call);
    if (!replaced || !Established(replaced))
        return false;
    const LinphoneCallParams *remote = linphone_call_get_remote_params(replaced);
    const bool video = remote && linphone_call_params_video_enabled(remote);
    return answer(callId, 200, video, QString()) == EngineStatus::Success;
}

// Ends an established call with status 200 carrying the filtered text. For example, He said "hi"
// becomes He said hi.
int LinphoneEngine::hangupWithReason(int callId, const QString &text)
{
    const LinphonePtr<LinphoneCall> call = liveCall(callId);
    if (!call)
        return EngineStatus::CallNotFound;
    if (!Established(call.get()))
        return EngineStatus::InvalidCallState;
    // liblinphone writes the text between quotes as it is: quotes, backslashes and line breaks
    // would end the header early or start new ones.
    QString safe;
    for (const QChar c : text) {
        if (c != u'"' && c != u'\\' && c.category() != QChar::Other_Control)
            safe += c;
    }
    const LinphonePtr<LinphoneErrorInfo> error(linphone_factory_create_error_info(linphone_factory_get()));
    linphone_error_info_set(error.get(), "SIP", LinphoneReasonUnknown, 200, safe.toUtf8().constData(), nullptr);
    return Status(linphone_call_terminate_with_error_info(call.get(), error.get()));
}

// Empty when the call, its remote parameters or the header is absent, since a QByteArray built
// from a null pointer is empty.
QByteArray LinphoneEngine::callHeader(int callId, const QByteArray &name) const
{
    const LinphonePtr<LinphoneCall> call = liveCall(callId);
    const LinphoneCallParams *remote = call ? linphone_call_get_remote_params(call.get()) : nullptr;
    const char *value = remote ? linphone_call_params_get_custom_header(remote, name.constData()) : nullptr;
    return QByteArray(value);
}

// Only established calls qualify; any refusal by the library surfaces as InvalidCallState.
int LinphoneEngine::setHold(int callId, bool hold)
{
    const LinphonePtr<LinphoneCall> call = liveCall(callId);
    if (!call)
        return EngineStatus::CallNotFound;
    if (!Established(call.get()))
        return EngineStatus::InvalidCallState;
    return Status(hold ? linphone_call_pause(call.get()) : linphone_call_resume(call.get()));
}

// Blind transfer. The target is checked before the call state, so a host-less target reports
// InvalidUri even for a call that is not established.
int LinphoneEngine::transfer(int callId, const QByteArray &uri)
{
    const LinphonePtr<LinphoneCall> call = liveCall(callId);
    if (!call)
        return EngineStatus::CallNotFound;
    const LinphonePtr<LinphoneAddress> target(
        linphone_factory_create_address(linphone_factory_get(), uri.trimmed().constData()));
    if (!target || !linphone_address_get_domain(target.get()))
        return EngineStatus::InvalidUri;
    if (!Established(call.get()))
        return EngineStatus::InvalidCallState;
    return Status(linphone_call_transfer_to(call.get(), target.get()));
}

// Attended transfer of call to other. Passing the same id twice reports CallNotFound.
int LinphoneEngine::transferReplacing(int callId, int otherCallId)
{
    const LinphonePtr<LinphoneCall> call = liveCall(callId);
    const LinphonePtr<LinphoneCall> other = liveCall(otherCallId);
    if (!call || !other || callId == otherCallId)
        return EngineStatus::CallNotFound;
    if (!Established(call.get()) || !Established(other.get()))
        return EngineStatus::InvalidCallState;
    return Status(linphone_call_transfer_to_another(call.get(), other.get()));
}

// Digits are converted to Latin-1, where Qt turns characters outside it into '?'.
int LinphoneEngine::sendDtmf(int callId, const QString &digits)
{
    const LinphonePtr<LinphoneCall> call = liveCall(callId);
    if (!call)
        return EngineStatus::CallNotFound;
    if (!Established(call.get()))
        return EngineStatus::InvalidCallState;
    // Read when each digit leaves: without liblinphone's own INFO the audio stream sends it, as
    // a telephone event when the call negotiated them and as a tone otherwise.
    linphone_core_set_use_info_for_dtmf(m_core, FALSE);
    return Status(linphone_call_send_dtmfs(call.get(), digits.toLatin1().constData()));
}

// contentType must be type/subtype with a non-empty type. For example, application/dtmf-relay
// splits into application and dtmf-relay. A type with no slash or a leading slash gives
// InvalidArgument, while an empty subtype passes.
int LinphoneEngine::sendInfo(int callId, const QByteArray &contentType, const QByteArray &body)
{
    const LinphonePtr<LinphoneCall> call = liveCall(callId);
    if (!call)
        return EngineStatus::CallNotFound;
    if (!Established(call.get()))
        return EngineStatus::InvalidCallState;
    const qsizetype slash = contentType.indexOf('/');
    if (slash <= 0)
        return EngineStatus::InvalidArgument;
    const LinphonePtr<LinphoneContent> content(linphone_core_create_content(m_core));
    linphone_content_set_type(content.get(), contentType.left(slash).constData());
    linphone_content_set_subtype(content.get(), contentType.mid(slash + 1).constData());
    linphone_content_set_buffer(content.get(), reinterpret_cast<const uint8_t *>(body.constData()),
                                size_t(body.size()));
    const LinphonePtr<LinphoneInfoMessage> info(linphone_core_create_info_message(m_core));
    linphone_info_message_set_content(info.get(), content.get());
    return Status(linphone_call_send_info_message(call.get(), info.get()));
}

// liblinphone takes a call's record file only before the call starts: every call gets one in
// the data folder's staging folder, under a name no other process or start uses, and a
// recording is moved to the phone's file name when it stops.
QString LinphoneEngine::newRecordFile()
{
    // An empty path when no data folder is configured, which leaves the call unrecordable.
    if (m_config.dataFolder.isEmpty())
        return {};
    return RecordingJobs::NewStagingPath(m_config.dataFolder);
}

// A second start while already recording returns Success and keeps the first target.
int LinphoneEngine::startRecording(int callId, const QString &wavFile)
{
    const LinphonePtr<LinphoneCall> call = liveCall(callId);
    if (!call)
        return EngineStatus::CallNotFound;
    if (!Established(call.get()))
        return EngineStatus::InvalidCallState;
    CallRecord &record = m_calls.find(callId)->data;
    if (record.recordFile.isEmpty() || wavFile.isEmpty())
        return EngineStatus::InvalidOperation;
    if (!record.recordingTarget.isEmpty())
        return EngineStatus::Success;
    linphone_call_start_recording(call.get());
    // liblinphone refuses, silently, for a call in a conference.
    if (!linphone_call_params_is_recording(linphone_call_get_params(call.get())))
        return EngineStatus::InvalidOperation;
    // Set only after the library confirms recording, so a refused start can be retried.
    record.recordingTarget = wavFile;
    return EngineStatus::Success;
}

// A call that is not recording counts as success.
int LinphoneEngine::stopRecording(int callId)
{
    const LinphonePtr<LinphoneCall> call = liveCall(callId);
    if (!call)
        return EngineStatus::CallNotFound;
    CallRecord &record = m_calls.find(callId)->data;
    if (record.recordingTarget.isEmpty())
        return EngineStatus::Success;
    linphone_call_stop_recording(call.get());
    return finishRecording(record);
}

// The target is cleared before the rename, so even a failed move leaves the record not recording.
int LinphoneEngine::finishRecording(CallRecord &record)
{
    // An existing file is never replaced: the rename fails and the recording stays put.
    const QString target = std::exchange(record.recordingTarget, QString());
    // The rename also fails when the staging file is missing, giving InvalidOperation.
    return QFile::rename(record.recordFile, target) ? EngineStatus::Success : EngineStatus::InvalidOperation;
}
