// The call operations: placing, answering, refusing, hanging up, holding, the local conference,
// transfers, DTMF and recording.
#include "sip/call_controller.h"

#include "app/app_settings.h"
#include "app/recording_jobs.h"
#include "app/run_command.h"
#include "app/translation.h"
#include "sip/destination.h"
#include "sip/engine_control.h"
#include "sip/engine_text.h"
#include "sip/party_address.h"
#include "sip/sip_address.h"
#include "sip/uri_check.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The longest URI the engine takes, in UTF-8 bytes.
constexpr qsizetype kMaxUriBytes = 900;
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

QString SoundFilePath(const QString &name)
{
    if (QFileInfo(name).isAbsolute())
        return name;
    const QString installed
        = QDir(QCoreApplication::applicationDirPath()).filePath(u"../share/halcyra/sounds/"_s + name);
    if (QFileInfo::exists(installed))
        return QDir::cleanPath(installed);
#ifdef HALCYRA_SOURCE_SOUNDS
    return QDir(QStringLiteral(HALCYRA_SOURCE_SOUNDS)).filePath(name);
#else
    return QDir::cleanPath(installed);
#endif
}

CallController::CallController(EngineControl &engine, AppSettings &settings, CallView &view, QObject *receiver)
    : m_engine(engine)
    , m_settings(settings)
    , m_view(view)
    , m_receiver(receiver)
    , m_runner(std::make_unique<CommandRunner>())
{
    m_autoAnswerTimer.setSingleShot(true);
    // The answer-after delay is a minimum: a coarse timer may fire up to 5 % early.
    m_autoAnswerTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_autoAnswerTimer, &QTimer::timeout, [this] {
        if (m_engine.isRunning() && m_pendingAutoAnswer != -1)
            AutoAnswer(m_pendingAutoAnswer, false);
    });
    m_ringbackTimer.setInterval(4500);
    QObject::connect(&m_ringbackTimer, &QTimer::timeout,
                     [this] { playSoundFile(SoundFilePath(u"ringing.wav"_s), true, false); });
    m_callTimer.setInterval(1000);
    QObject::connect(&m_callTimer, &QTimer::timeout, [this] { RefreshCallTimer(); });
    QObject::connect(m_runner.get(), &CommandRunner::wrongCommand,
                     [this](const QString &message) { m_view.showWrongCommand(message); });
    m_recordingJobs = std::make_unique<RecordingJobs>();
    // A recording that could not be saved says why and where its audio is kept.
    QObject::connect(m_recordingJobs.get(), &RecordingJobs::finished,
                     [this](const QString &, bool ok, const QString &error) {
                         if (!ok)
                             m_view.showTrayBalloon(Translate(u"Call Recording"_s), error, true);
                     });
}

CallController::~CallController()
{
    m_durationTimers.clear();
    m_dtmfTimers.clear();
}

void CallController::OnDtmfDigit(int, char digit)
{
    if (m_settings.localDTMF && m_engine.isRunning())
        m_engine.engine().playDigitTone(digit, kToneMilliseconds);
}

// Other INFO requests inside a call carry nothing the phone acts on; the engine answered them.
void CallController::OnCallInfo(const CallInfoMessage &)
{ }

void CallController::StopCallActivity()
{
    // The phone is ending or restarting the engine: calls in progress are logged with their
    // real duration now, as their end will not be seen in time.
    logCallsAtExit();
    m_callTimer.stop();
    m_ringbackTimer.stop();
    m_ringback.clear();
    m_autoAnswerTimer.stop();
    m_pendingAutoAnswer = -1;
    m_durationTimers.clear();
    m_dtmfTimers.clear();
    StopTone();
}

void CallController::logCallsAtExit()
{
    if (!m_log)
        return;
    for (const CallSnapshot &call : Calls()) {
        const std::shared_ptr<CallData> data = Record(call.callId);
        if (!data || !data->connected || data->loggedAtExit)
            continue;
        const QString logId = historyId(call, data.get());
        if (logId.isEmpty())
            continue;
        m_log->SetCallDuration(logId, call.connectDurationSeconds + (call.connectDurationMilliseconds >= 500 ? 1 : 0));
        m_log->SetCallInfo(logId, Translate(u"Call Ended"_s));
        data->loggedAtExit = true;
    }
}

// ---- Messages ------------------------------------------------------------------------------------

bool CallController::SendTextMessage(const QString &number, const QString &text)
{
    int error = EngineStatus::Success;
    if (!OpenCallTab(number, false, false, &error)) {
        if (error != EngineStatus::Success)
            m_view.showEngineError(error);
        return false;
    }
    CallTab *tab = m_view.currentTab();
    if (!tab || SendMessage(*tab, text) != EngineStatus::Success)
        return false;
    m_view.addLine(*tab, text, MessageKind::Sent, false);
    return true;
}

// A message from a party goes into the party's tab, opened when absent.
void CallController::OnPager(const PagerMessage &message)
{
    const TabLookup lookup = m_view.findOrCreateTab(message.address, false, nullptr, nullptr, true, false, QString());
    if (!lookup.tab)
        return;
    m_view.addLine(*lookup.tab, message.text, MessageKind::Received, false);
    PlaySound({SoundKind::MessageIn, QString()});
    if (!m_view.callWindowActive())
        m_view.showTrayBalloon(lookup.tab->name.isEmpty() ? lookup.tab->address : lookup.tab->name, message.text,
                               false);
}

// A message that could not be delivered: the reason goes into the party's tab.
void CallController::OnPagerStatus(const PagerMessage &message)
{
    const TabLookup lookup = m_view.findOrCreateTab(message.address, false, nullptr, nullptr, true, false, QString());
    if (lookup.tab)
        m_view.addLine(*lookup.tab, message.text, MessageKind::Status, false);
    else
        m_view.showTrayBalloon(message.address, message.text, true);
}

std::vector<CallSnapshot> CallController::Calls() const
{
    std::vector<CallSnapshot> found;
    if (!m_engine.isRunning())
        return found;
    for (const int id : m_engine.engine().callIds()) {
        if (std::optional<CallSnapshot> call = m_engine.engine().callSnapshot(id))
            found.push_back(*call);
    }
    return found;
}

int CallController::CountActiveCalls() const
{
    const std::vector<CallSnapshot> all = Calls();
    return int(std::count_if(all.begin(), all.end(), [](const CallSnapshot &call) { return !IsRinging(call); }));
}

void CallController::HangUpAllCalls()
{
    for (const CallSnapshot &call : Calls())
        HangUpCall(call.callId);
}

bool CallController::AnswerFirstRinging()
{
    for (const CallSnapshot &call : Calls()) {
        if (IsRinging(call)) {
            Answer(call.callId, 0);
            return true;
        }
    }
    return false;
}

void CallController::postEvent(QEvent *event)
{
    if (m_receiver)
        QCoreApplication::postEvent(m_receiver, event);
    else
        delete event;
}

std::shared_ptr<CallData> CallController::Record(int callId) const
{
    return m_engine.callData().find(callId);
}

std::optional<CallSnapshot> CallController::Snapshot(int callId) const
{
    if (!m_engine.isRunning() || callId < 0)
        return std::nullopt;
    return m_engine.engine().callSnapshot(callId);
}

bool CallController::inConference(int callId) const
{
    const std::shared_ptr<CallData> data = Record(callId);
    return data && data->inConference;
}

void CallController::setInConference(int callId, bool value)
{
    m_engine.callData().attach(callId, QString())->inConference = value;
}

CallTab *CallController::findTab(int callId) const
{
    if (callId < 0)
        return nullptr;
    for (CallTab *tab : m_view.tabs()) {
        if (tab->callId == callId)
            return tab;
    }
    return nullptr;
}

// The hooks of one call run in order, queued by the call's record: its serial number stays the
// same from the first hook on, before the call has a SIP Call-ID.
void CallController::runHook(const QString &commandLine, const QString &argument, const CallData *data)
{
    if (!commandLine.isEmpty())
        m_runner->run(commandLine, argument, data ? data->serial : 0);
}

// ---- Placing calls -------------------------------------------------------------------------------

bool CallController::MakeCall(const QString &text, bool video, bool takeAsIs, int *error)
{
    *error = EngineStatus::Success;
    if (!m_engine.isRunning())
        return false;
    if (m_settings.singleMode && CountActiveCalls() != 0) {
        m_view.showPhonePage();
        return false;
    }
    if (m_engine.mainAccountId() < 0 && m_engine.localAccountId() < 0) {
        *error = m_view.accountConfigured() ? EngineStatus::AccountDisabled : EngineStatus::AccountNotFound;
        return false;
    }
    if (!OpenCallTab(text, true, takeAsIs, error))
        return false;
    CallTab *tab = m_view.currentTab();
    if (!tab || tab->callId != -1)
        return true;
    m_view.setMissedCall(false);
    StartTabCall(*tab, video, std::make_shared<CallData>(-1));
    return true;
}

bool CallController::OpenCallTab(const QString &text, bool forCall, bool takeAsIs, int *error)
{
    *error = EngineStatus::Success;
    if (!m_engine.isRunning())
        return false;
    const PreparedDestination prepared = PrepareDestination(text, takeAsIs, m_settings, m_engine);
    const QByteArray uri = prepared.uri.toUtf8();
    if (uri.size() > kMaxUriBytes) {
        *error = EngineStatus::UriTooLong;
        return false;
    }
    // The whole address, not only its host: a malformed one gets a box instead of a tab.
    if (!IsValidSipUri(prepared.uri)) {
        *error = EngineStatus::InvalidUri;
        return false;
    }
    const bool background = forCall && (m_settings.singleMode || (m_settings.silent && !m_view.mainWindowVisible()));
    const TabLookup lookup = m_view.findOrCreateTab(prepared.uri, true, nullptr, nullptr, background, false, text);
    if (!lookup.tab)
        return false;
    lookup.tab->dtmfSuffix = prepared.pendingDtmf;
    return true;
}

void CallController::StartTabCall(CallTab &tab, bool video, std::shared_ptr<CallData> callData)
{
    if (!m_engine.isRunning())
        return;
    if (!callData)
        callData = std::make_shared<CallData>(-1);
    callData->remoteName = tab.name;
    callData->pendingDtmf = tab.dtmfSuffix.mid(1);
    int status = EngineStatus::Success;
    const int callId = PlaceCall(tab.address + tab.uriParameters, video, status, callData);

    // The redial memory: the short form when the party is in the account's own domain.
    const SipAddress address = ParseSipAddress(tab.address);
    QString redial = address.user;
    if (address.user.isEmpty())
        redial = address.host;
    else if (address.host != m_settings.account.domain || !tab.uriParameters.isEmpty())
        redial += u'@' + address.host;
    m_settings.lastCallNumber = redial + tab.uriParameters + tab.dtmfSuffix;
    m_settings.lastCallHasVideo = video;
    m_view.requestSettingsSave();

    if (callId < 0) {
        // A name that does not resolve is reported by the call's end.
        if (status != EngineStatus::Resolve) {
            const QString text = EngineErrorText(status);
            m_view.addLine(tab, text, MessageKind::Status, false);
            if (m_settings.singleMode)
                m_view.showEngineError(status);
        }
        return;
    }
    callData->callId = callId;
    tab.callId = callId;
    const std::optional<CallSnapshot> call = Snapshot(callId);
    if (m_view.currentTab() == &tab)
        m_view.showCallButtons(true, call ? &*call : nullptr, callData);
}

int CallController::PlaceCall(const QString &uri, bool video, int &status, const std::shared_ptr<CallData> &callData)
{
    const ResolvedDestination resolved = ResolveDestination(uri, m_settings, m_engine);
    if (!resolved.ok) {
        status = m_view.accountConfigured() ? EngineStatus::AccountDisabled : EngineStatus::AccountNotFound;
        return -1;
    }
    const bool member = callData && callData->inConference;
    if (m_settings.singleMode && !member)
        HangUpActiveCalls(false);

    CallOptions options;
    options.video = video;
    const bool local = resolved.accountId == m_engine.localAccountId();
    options.hideCallerId = local ? m_settings.localAccount.hideCID : m_settings.account.hideCID;
    // In-band digits: the call offers no telephone events, so the engine plays digits as tones.
    options.telephoneEvents = m_settings.DTMFMethod != 1;

    status = EngineStatus::Success;
    const int callId = m_engine.engine().makeCall(resolved.accountId, resolved.uri, options, &status);
    if (callId < 0) {
        if (status == EngineStatus::Success)
            status = EngineStatus::Unknown;
        return -1;
    }
    // The record travels with the call from now on; the engine's first states may have made one.
    std::shared_ptr<CallData> attached = m_engine.callData().attach(callId, QString());
    if (callData && attached != callData) {
        attached->remoteName = callData->remoteName;
        attached->pendingDtmf = callData->pendingDtmf;
        attached->inConference = attached->inConference || callData->inConference;
    }
    const std::optional<CallSnapshot> call = Snapshot(callId);
    if (call) {
        const TabLookup lookup = m_view.findOrCreateTab(call->remoteAddress, m_settings.singleMode, &*call, attached,
                                                        true, false, QString());
        if (lookup.tab && m_log)
            m_log->AddCall(lookup.tab->address + lookup.tab->uriParameters + lookup.tab->dtmfSuffix, lookup.tab->name,
                           CallLogType::Outgoing, historyId(*call, attached.get()));
    }
    return callId;
}

// liblinphone gives an outgoing call its Call-ID only when the INVITE is built, after the call
// was logged: such a call is known to the history by a stand-in for the rest of its life.
QString CallController::historyId(const CallSnapshot &call, CallData *data)
{
    if (!data)
        return call.sipCallId;
    if (data->historyId.isEmpty())
        data->historyId = call.sipCallId.isEmpty()
            ? u"unsent-%1-%2"_s.arg(QDateTime::currentMSecsSinceEpoch()).arg(++m_unsentCalls)
            : call.sipCallId;
    return data->historyId;
}

// ---- Answering and refusing ----------------------------------------------------------------------

void CallController::Answer(int callId, int mode)
{
    if (!m_engine.isRunning())
        return;
    if (mode < 0) {
        m_engine.engine().answer(callId, -mode, false, QString());
        return;
    }
    const std::optional<CallSnapshot> call = Snapshot(callId);
    if (!call || !IsRinging(*call))
        return;
    if (m_pendingAutoAnswer == callId) {
        m_pendingAutoAnswer = -1;
        m_autoAnswerTimer.stop();
    }
    if (m_settings.singleMode)
        HangUpActiveCalls(false);
    if (m_engine.engine().answer(callId, 200, mode > 0, QString()) == EngineStatus::Success)
        m_answeredCallId = call->sipCallId;
    StopTone();

    const std::shared_ptr<CallData> data = Record(callId);
    const bool autoAnswered = data && data->autoAnswered;
    if (autoAnswered && !m_settings.bringToFrontOnIncoming) {
        if (!m_view.mainWindowActive()) {
            const SipAddress remote = ParseSipAddress(call->remoteAddress);
            m_view.showTrayBalloon(Translate(u"Auto Answer"_s),
                                   remote.displayName.isEmpty() ? remote.user : remote.displayName, false);
        }
    } else if (!m_settings.silent) {
        m_view.bringMainWindowUp();
    }
}

void CallController::AutoAnswer(int callId, bool announced)
{
    if (!m_engine.isRunning())
        return;
    if (announced || !m_settings.localDTMF) {
        const std::optional<CallSnapshot> call = Snapshot(callId);
        if (call && IsRinging(*call)) {
            if (const std::shared_ptr<CallData> data = Record(callId))
                data->autoAnswered = true;
            postEvent(new AnswerCallEvent(callId, call->remoteVideoCount));
        }
        m_pendingAutoAnswer = -1;
        return;
    }
    auto request = std::make_unique<SoundRequest>();
    request->kind = SoundKind::CallWaiting;
    postEvent(new PlaySoundEvent(std::move(request)));
    m_pendingAutoAnswer = callId;
}

void CallController::RefuseCall(int callId, int code, const QString &reason)
{
    if (!m_engine.isRunning())
        return;
    // A declined call that comes again with the same Call-ID (a forked INVITE) is not rung again.
    if (const std::optional<CallSnapshot> call = Snapshot(callId))
        m_answeredCallId = call->sipCallId;
    m_engine.engine().answer(callId, code, false, reason);
}

// ---- Hanging up ---------------------------------------------------------------------------------

void CallController::HangUpCall(int callId)
{
    // The engine cancels a call not answered yet (CANCEL after a provisional response, at once
    // before one) and ends an answered one with a BYE.
    if (m_engine.isRunning())
        m_engine.engine().hangup(callId, 0);
}

void CallController::EndCall(int callId)
{
    const std::optional<CallSnapshot> call = Snapshot(callId);
    if (call && IsConnected(*call) && inConference(callId)) {
        for (const CallSnapshot &other : Calls()) {
            if (other.callId != callId && inConference(other.callId))
                HangUpCall(other.callId);
        }
    }
    HangUpCall(callId);
}

void CallController::EndCurrentCall()
{
    const int current = m_view.currentCallId();
    if (current != -1)
        EndCall(current);
    else
        HangUpActiveCalls(false);
}

bool CallController::HangUpActiveCalls(bool keepHeld)
{
    bool any = false;
    for (const CallSnapshot &call : Calls()) {
        if (IsRinging(call) || (keepHeld && call.mediaStatus == MediaStatus::LocalHold))
            continue;
        HangUpCall(call.callId);
        any = true;
    }
    return any;
}

void CallController::CancelOutgoingCalls()
{
    for (const CallSnapshot &call : Calls()) {
        if (call.role == CallRole::Caller && !IsConnected(call))
            HangUpCall(call.callId);
    }
}

// ---- Hold and conference ------------------------------------------------------------------------

void CallController::holdIfActive(const CallSnapshot &call)
{
    if (IsConnected(call) && MediaActive(call))
        m_engine.engine().setHold(call.callId, true);
}

void CallController::unholdIfHeld(const CallSnapshot &call)
{
    if (IsConnected(call) && !MediaActive(call))
        m_engine.engine().setHold(call.callId, false);
}

void CallController::ToggleHold(int callId)
{
    const std::optional<CallSnapshot> call = Snapshot(callId);
    if (!call || !IsConnected(*call))
        return;
    if (MediaActive(*call))
        HoldConference(*call);
    else
        ResumeCall(&*call);
}

void CallController::HoldConference(const CallSnapshot &call)
{
    if (inConference(call.callId)) {
        for (const CallSnapshot &other : Calls()) {
            if (other.callId != call.callId && inConference(other.callId))
                holdIfActive(other);
        }
    }
    holdIfActive(call);
}

void CallController::ResumeCall(const CallSnapshot *call)
{
    const bool member = call && inConference(call->callId);
    for (const CallSnapshot &other : Calls()) {
        if ((call && other.callId == call->callId) || !IsConnected(other))
            continue;
        if (member && inConference(other.callId))
            unholdIfHeld(other);
        else if (m_settings.singleMode || !m_settings.AC)
            holdIfActive(other);
    }
    if (call)
        unholdIfHeld(*call);
}

void CallController::ConferenceJoin(const CallSnapshot &call)
{
    if (!inConference(call.callId))
        return;
    Engine &engine = m_engine.engine();
    for (const CallSnapshot &other : Calls()) {
        if (other.callId == call.callId || other.mediaStatus == MediaStatus::None || !inConference(other.callId))
            continue;
        if (!engine.inConference(other.callId))
            engine.conferenceAdd(other.callId);
        postEvent(new CallTabUpdateEvent(other.callId));
    }
    if (!engine.inConference(call.callId))
        engine.conferenceAdd(call.callId);
    postEvent(new CallTabUpdateEvent(call.callId));
}

void CallController::ConferenceLeave(const CallSnapshot &call, bool keepFlags)
{
    leaveConference(call, Record(call.callId).get(), keepFlags);
}

// `data` is the call's record (or none).
void CallController::leaveConference(const CallSnapshot &call, CallData *data, bool keepFlags)
{
    if (!data || !data->inConference)
        return;
    // Media lost for a while: the engine keeps the call's place in its conference.
    if (keepFlags)
        return;
    Engine &engine = m_engine.engine();
    if (engine.inConference(call.callId))
        engine.conferenceRemove(call.callId);
    std::vector<int> members;
    for (const CallSnapshot &other : Calls()) {
        if (other.callId != call.callId && inConference(other.callId)) {
            members.push_back(other.callId);
            postEvent(new CallTabUpdateEvent(other.callId));
        }
    }
    if (members.size() == 1) {
        setInConference(members.front(), false);
        postEvent(new CallTabUpdateEvent(call.callId));
    }
    data->inConference = false;
}

void CallController::Merge(int otherCallId)
{
    const int current = m_view.currentCallId();
    const std::optional<CallSnapshot> other = Snapshot(otherCallId);
    if (current == -1 || !Snapshot(current) || !other || otherCallId == current)
        return;
    setInConference(current, true);
    setInConference(otherCallId, true);
    if (const std::optional<CallSnapshot> call = Snapshot(current))
        ConferenceJoin(*call);
    ConferenceJoin(*other);
    ResumeCall(&*other);
}

void CallController::MergeAll()
{
    const int current = m_view.currentCallId();
    if (current == -1)
        return;
    for (const CallSnapshot &other : Calls()) {
        if (other.callId != current && !IsRinging(other))
            Merge(other.callId);
    }
}

void CallController::Separate()
{
    const std::optional<CallSnapshot> call = Snapshot(m_view.currentCallId());
    if (!call)
        return;
    ConferenceLeave(*call, false);
    ResumeCall(&*call);
}

void CallController::SeparateAll()
{
    const std::optional<CallSnapshot> call = Snapshot(m_view.currentCallId());
    if (!call)
        return;
    HoldConference(*call);
    for (const CallSnapshot &other : Calls()) {
        if (other.callId != call->callId)
            ConferenceLeave(other, false);
    }
}

// ---- Transfers ----------------------------------------------------------------------------------

void CallController::TransferCall(const QString &text, int mode)
{
    const std::optional<CallSnapshot> call = Snapshot(m_view.currentCallId());
    if (!call)
        return;
    if (mode == 0) {
        if (inConference(call->callId))
            return;
        const PreparedDestination prepared = PrepareDestination(text, false, m_settings, m_engine);
        const ResolvedDestination resolved = ResolveDestination(prepared.uri, m_settings, m_engine);
        m_engine.engine().transfer(call->callId, resolved.ok ? resolved.uri : prepared.uri.toUtf8());
        return;
    }
    int error = EngineStatus::Success;
    if (!OpenCallTab(text, true, false, &error)) {
        if (error != EngineStatus::Success)
            m_view.showEngineError(error);
        return;
    }
    CallTab *tab = m_view.currentTab();
    if (!tab || tab->callId != -1)
        return;
    ResumeCall(&*call);
    setInConference(call->callId, true);
    auto data = std::make_shared<CallData>(-1);
    data->inConference = true;
    StartTabCall(*tab, false, data);
    if (tab->callId == -1)
        setInConference(call->callId, false);
}

// The engine has accepted the peer's REFER and placed the new call. A transfer of a call that
// is not connected, or to a party already in a call with this phone, is undone.
void CallController::transferRequested(int callId, int newCallId, const QString &target)
{
    const std::optional<CallSnapshot> old = Snapshot(callId);
    bool refuse = !old || !IsConnected(*old);
    const QString wanted = PartyKey(target);
    for (const CallSnapshot &call : Calls()) {
        if (refuse)
            break;
        if (call.callId != newCallId && PartyKey(call.remoteAddress) == wanted)
            refuse = true;
    }
    if (!refuse)
        return;
    HangUpCall(newCallId);
    if (old && IsConnected(*old))
        m_engine.engine().setHold(callId, false);
}

void CallController::AttendedTransfer(int otherCallId)
{
    const int current = m_view.currentCallId();
    if (current != -1 && Snapshot(otherCallId))
        m_engine.engine().transferReplacing(current, otherCallId);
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
