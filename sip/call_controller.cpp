// The call controller: its life, the calls it asks about, messages, placing, answering, refusing
// and hanging up.
#include "sip/call_controller.h"

#include "app/app_settings.h"
#include "app/recording_jobs.h"
#include "app/run_command.h"
#include "app/translation.h"
#include "sip/destination.h"
#include "sip/engine_control.h"
#include "sip/engine_text.h"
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
        m_log->SetCallDuration(logId, RoundedSeconds(call));
        m_log->SetCallInfo(logId, Translate(u"Call Ended"_s));
        data->loggedAtExit = true;
    }
}

// ---- Messages ------------------------------------------------------------------------------------

bool CallController::SendTextMessage(const QString &number, const QString &text)
{
    const QString message = text.trimmed();
    if (message.isEmpty())
        return false;
    int error = EngineStatus::Success;
    if (!OpenCallTab(number, false, false, &error)) {
        // A message that cannot go is not dropped unseen: the party's tab, opened for the
        // address as it was given, says why (the engine off, no account, no valid address).
        if (error == EngineStatus::Success)
            error = EngineStatus::NotRunning;
        const TabLookup lookup = m_view.findOrCreateTab(number, true, nullptr, nullptr, false, false, number);
        if (lookup.tab)
            m_view.addLine(*lookup.tab, EngineErrorText(error), MessageKind::Status, false);
        else
            m_view.showEngineError(error);
        return false;
    }
    CallTab *tab = m_view.currentTab();
    if (!tab || SendMessage(*tab, message) != EngineStatus::Success)
        return false;
    m_view.addLine(*tab, message, MessageKind::Sent, false);
    return true;
}

bool CallController::SendTypedMessage(CallTab &tab, const QString &text)
{
    if (SendMessage(tab, text) != EngineStatus::Success)
        return false;
    if (m_settings.localDTMF)
        PlaySound({SoundKind::MessageOut, QString()});
    return true;
}

// A message opens the call window unless the phone is silent and out of sight.
bool CallController::messageInBackground() const
{
    return m_settings.silent && !m_view.mainWindowVisible();
}

// A message from a party goes into the party's tab, opened when absent.
void CallController::OnPager(const PagerMessage &message)
{
    const TabLookup lookup
        = m_view.findOrCreateTab(message.address, false, nullptr, nullptr, messageInBackground(), false, QString());
    if (!lookup.tab)
        return;
    m_view.addLine(*lookup.tab, message.text, MessageKind::Received, false);
    PlaySound({SoundKind::MessageIn, QString()});
    if (!m_view.callWindowActive())
        m_view.showTrayBalloon(lookup.tab->name.isEmpty() ? lookup.tab->address : lookup.tab->name, message.text,
                               false);
}

// A message that could not be delivered: the reason goes into the party's tab. Without one
// from the engine the line says only that it was not delivered.
void CallController::OnPagerStatus(const PagerMessage &message)
{
    const QString text = message.text.isEmpty() ? Translate(u"Message not delivered"_s) : message.text;
    const TabLookup lookup
        = m_view.findOrCreateTab(message.address, false, nullptr, nullptr, messageInBackground(), false, QString());
    if (lookup.tab)
        m_view.addLine(*lookup.tab, text, MessageKind::Status, false);
    else
        m_view.showTrayBalloon(message.address, text, true);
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

bool CallController::OtherCallRemains(int callId) const
{
    const std::vector<CallSnapshot> all = Calls();
    return std::any_of(all.begin(), all.end(), [callId](const CallSnapshot &call) {
        return call.callId != callId && call.state != CallState::Disconnected;
    });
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

    // Our camera shows before the call leaves.
    if (video)
        m_view.showVideoPreview();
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
    if (mode > 0)
        m_view.showVideoPreview();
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
            // Every caller is a handler, never an engine callback: the call is answered now
            // rather than one more pass of the event loop later.
            Answer(callId, call->remoteVideoCount);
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
