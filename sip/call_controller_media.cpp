// DTMF by the chosen method, pending digits, and recording.
#include "sip/call_controller.h"

#include "app/app_settings.h"
#include "app/recording_jobs.h"
#include "sip/engine_control.h"
#include "sip/engine_text.h"
#include "sip/sip_address.h"

#include <QDateTime>
#include <QDir>

using namespace Qt::StringLiterals;

namespace {

// Digits of one in-band or local burst.
constexpr int kMaxToneDigits = 16;
constexpr int kToneMilliseconds = 160;
constexpr int kPendingDtmfPause = 1000;
constexpr int kPendingDtmfPerDigit = 200;

// Characters that cannot stand in a file name, or that would make one look like another.
QString SafeFileName(QString name)
{
    static const QString kUnsafe = uR"(/\?%*:|"<>. )"_s;
    for (QChar &c : name) {
        if (kUnsafe.contains(c))
            c = u'_';
    }
    return name;
}

} // namespace

void CallController::OnDtmfDigit(int, char digit)
{
    if (m_settings.localDTMF && m_engine.isRunning())
        m_engine.engine().playDigitTone(digit, kToneMilliseconds);
}

// ---- DTMF ---------------------------------------------------------------------------------------

void CallController::SendDtmf(int callId, const QString &digits)
{
    if (!m_engine.isRunning() || digits.isEmpty())
        return;
    Engine &engine = m_engine.engine();
    if (callId != -1) {
        const std::optional<CallSnapshot> call = Snapshot(callId);
        if (call && call->mediaStatus == MediaStatus::Active) {
            switch (m_settings.DTMFMethod) {
            case 1:
                // The call offers no telephone events, so the engine sends the digits as tones.
                if (engine.sendDtmf(callId, digits) == EngineStatus::Success)
                    return;
                break;
            case 3: sendInfoDtmf(callId, digits); break;
            default: engine.sendDtmf(callId, digits); break;
            }
        }
    }
    if (m_settings.localDTMF)
        playLocalDigits(digits);
}

void CallController::sendInfoDtmf(int callId, const QString &digits)
{
    for (const QChar digit : digits) {
        const QByteArray body = "Signal=" + QString(digit).toUtf8() + "\r\nDuration=160";
        if (m_engine.engine().sendInfo(callId, "application/dtmf-relay", body) != EngineStatus::Success)
            return;
    }
}

void CallController::playLocalDigits(const QString &digits)
{
    for (const QChar digit : digits.left(kMaxToneDigits)) {
        if (digit.unicode() < 128)
            m_engine.engine().playDigitTone(static_cast<char>(digit.unicode()), kToneMilliseconds);
    }
}

void CallController::startPendingDtmf(int callId, int delayMilliseconds)
{
    std::unique_ptr<QTimer> &timer = m_dtmfTimers[callId];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &QTimer::timeout, [this, callId] { pendingDtmfTick(callId); });
    }
    timer->start(delayMilliseconds);
}

void CallController::pendingDtmfTick(int callId)
{
    if (!m_engine.isRunning() || !Snapshot(callId))
        return;
    const std::shared_ptr<CallData> data = Record(callId);
    if (!data)
        return;
    QString group;
    bool more = false;
    const qsizetype comma = data->pendingDtmf.indexOf(u',');
    if (comma < 0) {
        group = data->pendingDtmf;
        data->pendingDtmf.clear();
    } else {
        group = data->pendingDtmf.left(comma);
        data->pendingDtmf = data->pendingDtmf.mid(comma + 1);
        more = true;
    }
    if (!group.isEmpty())
        SendDtmf(callId, group);
    if (more)
        startPendingDtmf(callId, kPendingDtmfPause + kPendingDtmfPerDigit * int(group.size()));
}

// ---- Recording ----------------------------------------------------------------------------------

bool CallController::ToggleRecording()
{
    const int callId = m_view.currentCallId();
    const std::optional<CallSnapshot> call = Snapshot(callId);
    if (!call)
        return false;
    const std::shared_ptr<CallData> data = m_engine.callData().attach(callId, call->sipCallId);
    if (data->recorderId == -1)
        StartRecording(*call, *data);
    else
        StopRecording(callId, *data);
    const bool recording = data->recorderId != -1;
    m_view.updateRecordButton(data);
    return recording;
}

void CallController::StartRecording(const CallSnapshot &call, CallData &data)
{
    if (data.recorderId != -1 || call.mediaStatus == MediaStatus::None)
        return;
    const SipAddress remote = ParseSipAddress(call.remoteAddress);
    QString owner = m_settings.accountId > 0 ? m_settings.account.label : QString();
    if (owner.isEmpty())
        owner = ParseSipAddress(call.localAddress).user;
    const QString name
        = SafeFileName(u"%1-%2-%3-%4"_s.arg(QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss"_s), remote.user,
                                            call.role == CallRole::Callee ? u"incoming"_s : u"outgoing"_s, owner));
    QString folder = m_settings.recordingPath;
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        if (!folder.endsWith(u'/') && !folder.endsWith(u'\\'))
            folder += u'/';
    }
    // The engine writes WAV only, and hands it over in the staging folder; the recording jobs
    // save it under the file's name, or encode an MP3 from it, when the recording ends.
    const QString file = folder + name + (m_settings.recordingFormat == u"wav" ? u".wav"_s : u".mp3"_s);
    const QString staging = RecordingJobs::NewStagingPath(m_settings.localDir);
    if (m_engine.engine().startRecording(call.callId, staging) == EngineStatus::Success) {
        data.recorderId = call.callId;
        m_recordings[call.callId] = {staging, file};
    }
}

void CallController::StopRecording(int callId, CallData &data)
{
    if (data.recorderId == -1)
        return;
    m_engine.engine().stopRecording(callId);
    data.recorderId = -1;
    recordingEnded(callId);
}

// The staged WAV is in place once the engine has stopped the recording, or once it has let go
// of a call that ended while recording; the job waits for it.
void CallController::recordingEnded(int callId)
{
    const auto found = m_recordings.find(callId);
    if (found == m_recordings.end())
        return;
    const Recording recording = found->second;
    m_recordings.erase(found);
    m_recordingJobs->finish(recording.staging, recording.file);
}
