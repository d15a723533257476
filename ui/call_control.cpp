// The call operations: placing, answering, refusing, hanging up, holding, the local conference,
// transfers, DTMF and recording.
#include "ui/call_control.h"

#include "app/app_settings.h"
#include "app/recording_jobs.h"
#include "app/run_command.h"
#include "app/translation.h"
#include "contacts/call_history.h"
#include "sip/destination.h"
#include "sip/engine_control.h"
#include "sip/engine_text.h"
#include "sip/sip_address.h"
#include "ui/engine_error_box.h"

#include <QApplication>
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

CallControl::CallControl(CmainDlg &window, EngineControl &engine, AppSettings &settings)
    : m_engine(engine)
    , m_settings(settings)
    , m_window(window)
    , m_runner(std::make_unique<CommandRunner>())
{
    m_messages = std::make_unique<MessagesDlg>(*this, settings);
    m_autoAnswerTimer.setSingleShot(true);
    // The answer-after delay is a minimum: a coarse timer may fire up to 5 % early.
    m_autoAnswerTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_autoAnswerTimer, &QTimer::timeout, &m_window, [this] {
        if (m_engine.isRunning() && m_pendingAutoAnswer != -1)
            AutoAnswer(m_pendingAutoAnswer, false);
    });
    m_ringbackTimer.setInterval(4500);
    QObject::connect(&m_ringbackTimer, &QTimer::timeout, &m_window,
                     [this] { playSoundFile(SoundFilePath(u"ringing.wav"_s), true, false); });
    m_callTimer.setInterval(1000);
    QObject::connect(&m_callTimer, &QTimer::timeout, &m_window, [this] { refreshCallTimer(); });
    m_recordingJobs = std::make_unique<RecordingJobs>();
    // A recording that could not be saved says why and where its audio is kept.
    QObject::connect(m_recordingJobs.get(), &RecordingJobs::finished, &m_window,
                     [this](const QString &, bool ok, const QString &error) {
                         if (!ok)
                             m_window.showTrayBalloon(Translate(u"Call Recording"_s), error, true);
                     });
}

CallControl::~CallControl()
{
    // The call window asks this object to the end of its life.
    m_messages.reset();
    m_durationTimers.clear();
    m_dtmfTimers.clear();
}

void CallControl::dtmfDigit(int, char digit)
{
    if (m_settings.localDTMF && m_engine.isRunning())
        m_engine.engine().playDigitTone(digit, kToneMilliseconds);
}

// Other INFO requests inside a call carry nothing the phone acts on; the engine answered them.
void CallControl::callInfo(const CallInfoMessage &)
{ }

void CallControl::stopCallActivity()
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
    stopTone();
}

void CallControl::logCallsAtExit()
{
    if (!m_history)
        return;
    for (const CallSnapshot &call : engineCalls()) {
        const std::shared_ptr<CallData> data = record(call.callId);
        if (!data || !data->connected || data->loggedAtExit)
            continue;
        const QString logId = historyId(call, data.get());
        if (logId.isEmpty())
            continue;
        m_history->SetCallDuration(logId,
                                   call.connectDurationSeconds + (call.connectDurationMilliseconds >= 500 ? 1 : 0));
        m_history->SetCallInfo(logId, Translate(u"Call Ended"_s));
        data->loggedAtExit = true;
    }
}

// ---- Messages ------------------------------------------------------------------------------------

bool CallControl::openMessage(const QString &number, QWidget *parent)
{
    return OpenCallTab(number, false, false, parent);
}

bool CallControl::sendTextMessage(const QString &number, const QString &text)
{
    if (!OpenCallTab(number, false, false, &m_window))
        return false;
    CallTab *tab = m_messages->currentTab();
    if (!tab || !sendMessage(*tab, text))
        return false;
    m_messages->AddMessageLine(*tab, text, MessageKind::Sent, false);
    return true;
}

// A message from a party goes into the party's tab, opened when absent.
void CallControl::pager(PagerMessage &message)
{
    const TabLookup lookup
        = m_messages->FindOrCreateTab(message.address, false, nullptr, nullptr, true, false, QString());
    if (!lookup.tab)
        return;
    m_messages->AddMessageLine(*lookup.tab, message.text, MessageKind::Received, false);
    playSound({SoundKind::MessageIn, QString()});
    if (QApplication::activeWindow() != m_messages.get())
        m_window.showTrayBalloon(lookup.tab->name.isEmpty() ? lookup.tab->address : lookup.tab->name, message.text);
}

// A message that could not be delivered: the reason goes into the party's tab.
void CallControl::pagerStatus(PagerMessage &message)
{
    const TabLookup lookup
        = m_messages->FindOrCreateTab(message.address, false, nullptr, nullptr, true, false, QString());
    if (lookup.tab)
        m_messages->AddMessageLine(*lookup.tab, message.text, MessageKind::Status, false);
    else
        m_window.showTrayBalloon(message.address, message.text, true);
}

std::vector<CallSnapshot> CallControl::engineCalls() const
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

int CallControl::activeCallCount() const
{
    const std::vector<CallSnapshot> all = engineCalls();
    return int(std::count_if(all.begin(), all.end(), [](const CallSnapshot &call) { return !IsRinging(call); }));
}

void CallControl::hangupAll()
{
    for (const CallSnapshot &call : engineCalls())
        HangUpCall(call.callId);
}

bool CallControl::answerFirstRinging()
{
    for (const CallSnapshot &call : engineCalls()) {
        if (IsRinging(call)) {
            answer(call.callId, 0);
            return true;
        }
    }
    return false;
}

void CallControl::postEvent(QEvent *event)
{
    QCoreApplication::postEvent(&m_window, event);
}

std::shared_ptr<CallData> CallControl::record(int callId) const
{
    return m_engine.callData().find(callId);
}

std::optional<CallSnapshot> CallControl::snapshotOf(int callId) const
{
    if (!m_engine.isRunning() || callId < 0)
        return std::nullopt;
    return m_engine.engine().callSnapshot(callId);
}

bool CallControl::inConference(int callId) const
{
    const std::shared_ptr<CallData> data = record(callId);
    return data && data->inConference;
}

void CallControl::setInConference(int callId, bool value)
{
    m_engine.callData().attach(callId, QString())->inConference = value;
}

CallTab *CallControl::findTab(int callId) const
{
    if (callId < 0)
        return nullptr;
    for (int i = 0; i < m_messages->tabCount(); ++i) {
        if (CallTab *tab = m_messages->tab(i); tab && tab->callId == callId)
            return tab;
    }
    return nullptr;
}

void CallControl::runHook(const QString &commandLine, const QString &argument, const QString &callKey)
{
    if (!commandLine.isEmpty())
        m_runner->run(commandLine, argument, callKey);
}

// ---- Placing calls -------------------------------------------------------------------------------

bool CallControl::makeCall(const QString &number, bool video, bool asIs, QWidget *parent)
{
    return MakeCall(number, video, asIs, parent);
}

bool CallControl::MakeCall(const QString &text, bool video, bool takeAsIs, QWidget *parent)
{
    if (!m_engine.isRunning())
        return false;
    if (m_settings.singleMode && CountActiveCalls() != 0) {
        m_window.selectTab(0);
        return false;
    }
    if (m_engine.mainAccountId() < 0 && m_engine.localAccountId() < 0) {
        AccountConfig first;
        const bool hasAccount = m_window.loadAccount(1, first);
        ShowEngineError(hasAccount ? EngineStatus::AccountDisabled : EngineStatus::AccountNotFound, parent);
        return false;
    }
    if (!OpenCallTab(text, true, takeAsIs, parent))
        return false;
    CallTab *tab = m_messages->currentTab();
    if (!tab || tab->callId != -1)
        return true;
    m_window.setMissedCall(false);
    StartTabCall(*tab, video, std::make_shared<CallData>(-1));
    return true;
}

bool CallControl::OpenCallTab(const QString &text, bool forCall, bool takeAsIs, QWidget *parent)
{
    if (!m_engine.isRunning())
        return false;
    const PreparedDestination prepared = PrepareDestination(text, takeAsIs, m_settings, m_engine);
    const QByteArray uri = prepared.uri.toUtf8();
    if (uri.size() > kMaxUriBytes) {
        ShowEngineError(EngineStatus::UriTooLong, parent);
        return false;
    }
    const SipAddress address = ParseSipAddress(prepared.uri);
    if (address.host.isEmpty()) {
        ShowEngineError(EngineStatus::InvalidUri, parent);
        return false;
    }
    const bool background = forCall && (m_settings.singleMode || (m_settings.silent && !m_window.isVisible()));
    const TabLookup lookup = m_messages->FindOrCreateTab(prepared.uri, true, nullptr, nullptr, background, false, text);
    if (!lookup.tab)
        return false;
    lookup.tab->dtmfSuffix = prepared.pendingDtmf;
    return true;
}

void CallControl::startTabCall(CallTab &tab, bool video)
{
    StartTabCall(tab, video, nullptr);
}

void CallControl::StartTabCall(CallTab &tab, bool video, std::shared_ptr<CallData> callData)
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
    m_window.requestSettingsSave();

    if (callId < 0) {
        // A name that does not resolve is reported by the call's end.
        if (status != EngineStatus::Resolve) {
            const QString text = EngineErrorText(status);
            m_messages->AddMessageLine(tab, text, MessageKind::Status, false);
            if (m_settings.singleMode)
                ShowEngineError(status, &m_window);
        }
        return;
    }
    callData->callId = callId;
    tab.callId = callId;
    const std::optional<CallSnapshot> call = snapshotOf(callId);
    if (m_messages->currentTab() == &tab)
        m_messages->ShowCallButtons(true, call ? &*call : nullptr, callData);
}

int CallControl::PlaceCall(const QString &uri, bool video, int &status, const std::shared_ptr<CallData> &callData)
{
    const ResolvedDestination resolved = ResolveDestination(uri, m_settings, m_engine);
    if (!resolved.ok) {
        AccountConfig first;
        const bool hasAccount = m_window.loadAccount(1, first);
        status = hasAccount ? EngineStatus::AccountDisabled : EngineStatus::AccountNotFound;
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
    const std::optional<CallSnapshot> call = snapshotOf(callId);
    if (call) {
        const TabLookup lookup = m_messages->FindOrCreateTab(call->remoteAddress, m_settings.singleMode, &*call,
                                                             attached, true, false, QString());
        if (lookup.tab && m_history)
            m_history->AddCall(lookup.tab->address + lookup.tab->uriParameters + lookup.tab->dtmfSuffix,
                               lookup.tab->name, CallLogEntry::Outgoing, historyId(*call, attached.get()));
    }
    return callId;
}

// liblinphone gives an outgoing call its Call-ID only when the INVITE is built, after the call
// was logged: such a call is known to the history by a stand-in for the rest of its life.
QString CallControl::historyId(const CallSnapshot &call, CallData *data)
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

void CallControl::answer(int callId, int mode)
{
    if (!m_engine.isRunning())
        return;
    if (mode < 0) {
        m_engine.engine().answer(callId, -mode, false, QString());
        return;
    }
    const std::optional<CallSnapshot> call = snapshotOf(callId);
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
    stopTone();

    const std::shared_ptr<CallData> data = record(callId);
    const bool autoAnswered = data && data->autoAnswered;
    if (autoAnswered && !m_settings.bringToFrontOnIncoming) {
        if (QApplication::activeWindow() != &m_window) {
            const SipAddress remote = ParseSipAddress(call->remoteAddress);
            m_window.showTrayBalloon(Translate(u"Auto Answer"_s),
                                     remote.displayName.isEmpty() ? remote.user : remote.displayName);
        }
    } else if (!m_settings.silent) {
        m_window.bringToFront();
    }
}

void CallControl::AutoAnswer(int callId, bool announced)
{
    if (!m_engine.isRunning())
        return;
    if (announced || !m_settings.localDTMF) {
        const std::optional<CallSnapshot> call = snapshotOf(callId);
        if (call && (call->state == CallState::Incoming || call->state == CallState::Early)) {
            if (const std::shared_ptr<CallData> data = record(callId))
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

void CallControl::refuse(int callId, int code)
{
    if (!m_engine.isRunning())
        return;
    // A declined call that comes again with the same Call-ID (a forked INVITE) is not rung again.
    if (const std::optional<CallSnapshot> call = snapshotOf(callId))
        m_answeredCallId = call->sipCallId;
    m_engine.engine().answer(callId, code, false, QString());
}

void CallControl::RefuseCall(int callId, const QString &reason)
{
    if (m_engine.isRunning())
        m_engine.engine().answer(callId, 486, false, reason);
}

// ---- Hanging up ---------------------------------------------------------------------------------

void CallControl::hangup(int callId)
{
    HangUpCall(callId);
}

void CallControl::HangUpCall(int callId)
{
    // The engine cancels a call not answered yet (CANCEL after a provisional response, at once
    // before one) and ends an answered one with a BYE.
    if (m_engine.isRunning())
        m_engine.engine().hangup(callId, 0);
}

void CallControl::EndCall(int callId)
{
    const std::optional<CallSnapshot> call = snapshotOf(callId);
    if (call && IsConnected(*call) && inConference(callId)) {
        for (const CallSnapshot &other : engineCalls()) {
            if (other.callId != callId && inConference(other.callId))
                HangUpCall(other.callId);
        }
    }
    HangUpCall(callId);
}

void CallControl::endCall()
{
    const int current = m_messages->CurrentCallId();
    if (current != -1)
        EndCall(current);
    else
        HangUpActiveCalls(false);
}

bool CallControl::HangUpActiveCalls(bool keepHeld)
{
    bool any = false;
    for (const CallSnapshot &call : engineCalls()) {
        if (IsRinging(call) || (keepHeld && call.mediaStatus == MediaStatus::LocalHold))
            continue;
        HangUpCall(call.callId);
        any = true;
    }
    return any;
}

void CallControl::CancelOutgoingCalls()
{
    for (const CallSnapshot &call : engineCalls()) {
        if (call.role == CallRole::Caller && !IsConnected(call))
            HangUpCall(call.callId);
    }
}

// ---- Hold and conference ------------------------------------------------------------------------

void CallControl::holdIfActive(const CallSnapshot &call)
{
    if (IsConnected(call) && MediaActive(call))
        m_engine.engine().setHold(call.callId, true);
}

void CallControl::unholdIfHeld(const CallSnapshot &call)
{
    if (IsConnected(call) && !MediaActive(call))
        m_engine.engine().setHold(call.callId, false);
}

void CallControl::toggleHold()
{
    ToggleHold(m_messages->CurrentCallId());
}

void CallControl::ToggleHold(int callId)
{
    const std::optional<CallSnapshot> call = snapshotOf(callId);
    if (!call || !IsConnected(*call))
        return;
    if (MediaActive(*call))
        HoldConference(*call);
    else
        ResumeCall(&*call);
}

void CallControl::HoldConference(const CallSnapshot &call)
{
    if (inConference(call.callId)) {
        for (const CallSnapshot &other : engineCalls()) {
            if (other.callId != call.callId && inConference(other.callId))
                holdIfActive(other);
        }
    }
    holdIfActive(call);
}

void CallControl::ResumeCall(const CallSnapshot *call)
{
    const bool member = call && inConference(call->callId);
    for (const CallSnapshot &other : engineCalls()) {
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

void CallControl::ConferenceJoin(const CallSnapshot &call)
{
    if (!inConference(call.callId))
        return;
    Engine &engine = m_engine.engine();
    for (const CallSnapshot &other : engineCalls()) {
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

void CallControl::ConferenceLeave(const CallSnapshot &call, bool keepFlags)
{
    leaveConference(call, record(call.callId).get(), keepFlags);
}

// `data` is the call's record (or none).
void CallControl::leaveConference(const CallSnapshot &call, CallData *data, bool keepFlags)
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
    for (const CallSnapshot &other : engineCalls()) {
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

void CallControl::Merge(int otherCallId)
{
    const int current = m_messages->CurrentCallId();
    const std::optional<CallSnapshot> other = snapshotOf(otherCallId);
    if (current == -1 || !snapshotOf(current) || !other || otherCallId == current)
        return;
    setInConference(current, true);
    setInConference(otherCallId, true);
    if (const std::optional<CallSnapshot> call = snapshotOf(current))
        ConferenceJoin(*call);
    ConferenceJoin(*other);
    ResumeCall(&*other);
}

void CallControl::MergeAll()
{
    const int current = m_messages->CurrentCallId();
    if (current == -1)
        return;
    for (const CallSnapshot &other : engineCalls()) {
        if (other.callId != current && !IsRinging(other))
            Merge(other.callId);
    }
}

void CallControl::Separate()
{
    const std::optional<CallSnapshot> call = snapshotOf(m_messages->CurrentCallId());
    if (!call)
        return;
    ConferenceLeave(*call, false);
    ResumeCall(&*call);
}

void CallControl::SeparateAll()
{
    const std::optional<CallSnapshot> call = snapshotOf(m_messages->CurrentCallId());
    if (!call)
        return;
    HoldConference(*call);
    for (const CallSnapshot &other : engineCalls()) {
        if (other.callId != call->callId)
            ConferenceLeave(other, false);
    }
}

// ---- Transfers ----------------------------------------------------------------------------------

void CallControl::TransferCall(const QString &text, int mode)
{
    const std::optional<CallSnapshot> call = snapshotOf(m_messages->CurrentCallId());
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
    if (!OpenCallTab(text, true, false, &m_window))
        return;
    CallTab *tab = m_messages->currentTab();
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
void CallControl::transferRequested(int callId, int newCallId, const QString &target)
{
    const std::optional<CallSnapshot> old = snapshotOf(callId);
    bool refuse = !old || !IsConnected(*old);
    const SipAddress wanted = ParseSipAddress(target);
    const QString wantedKey = wanted.user + u'@' + wanted.host;
    for (const CallSnapshot &call : engineCalls()) {
        if (refuse)
            break;
        const SipAddress remote = ParseSipAddress(call.remoteAddress);
        if (call.callId != newCallId && remote.user + u'@' + remote.host == wantedKey)
            refuse = true;
    }
    if (!refuse)
        return;
    HangUpCall(newCallId);
    if (old && IsConnected(*old))
        m_engine.engine().setHold(callId, false);
}

void CallControl::AttendedTransfer(int otherCallId)
{
    const int current = m_messages->CurrentCallId();
    if (current != -1 && snapshotOf(otherCallId))
        m_engine.engine().transferReplacing(current, otherCallId);
}

// ---- DTMF ---------------------------------------------------------------------------------------

void CallControl::sendDtmf(const QString &digits)
{
    SendDtmf(m_messages->CurrentCallId(), digits);
}

void CallControl::SendDtmf(int callId, const QString &digits)
{
    if (!m_engine.isRunning() || digits.isEmpty())
        return;
    Engine &engine = m_engine.engine();
    if (callId != -1) {
        const std::optional<CallSnapshot> call = snapshotOf(callId);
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

void CallControl::sendInfoDtmf(int callId, const QString &digits)
{
    for (const QChar digit : digits) {
        const QByteArray body = "Signal=" + QString(digit).toUtf8() + "\r\nDuration=160";
        if (m_engine.engine().sendInfo(callId, "application/dtmf-relay", body) != EngineStatus::Success)
            return;
    }
}

void CallControl::playLocalDigits(const QString &digits)
{
    for (const QChar digit : digits.left(kMaxToneDigits)) {
        if (digit.unicode() < 128)
            m_engine.engine().playDigitTone(static_cast<char>(digit.unicode()), kToneMilliseconds);
    }
}

void CallControl::startPendingDtmf(int callId, int delayMilliseconds)
{
    std::unique_ptr<QTimer> &timer = m_dtmfTimers[callId];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &QTimer::timeout, &m_window, [this, callId] { pendingDtmfTick(callId); });
    }
    timer->start(delayMilliseconds);
}

void CallControl::pendingDtmfTick(int callId)
{
    if (!m_engine.isRunning() || !snapshotOf(callId))
        return;
    const std::shared_ptr<CallData> data = record(callId);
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

bool CallControl::toggleRecording()
{
    const int callId = m_messages->CurrentCallId();
    const std::optional<CallSnapshot> call = snapshotOf(callId);
    if (!call)
        return false;
    const std::shared_ptr<CallData> data = m_engine.callData().attach(callId, call->sipCallId);
    if (data->recorderId == -1)
        StartRecording(*call, *data);
    else
        StopRecording(callId, *data);
    const bool recording = data->recorderId != -1;
    m_messages->UpdateRecordButton(data);
    return recording;
}

void CallControl::StartRecording(const CallSnapshot &call, CallData &data)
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

void CallControl::StopRecording(int callId, CallData &data)
{
    if (data.recorderId == -1)
        return;
    m_engine.engine().stopRecording(callId);
    data.recorderId = -1;
    recordingEnded(callId);
}

// The staged WAV is in place once the engine has stopped the recording, or once it has let go
// of a call that ended while recording; the job waits for it.
void CallControl::recordingEnded(int callId)
{
    const auto found = m_recordings.find(callId);
    if (found == m_recordings.end())
        return;
    const Recording recording = found->second;
    m_recordings.erase(found);
    m_recordingJobs->finish(recording.wav, recording.file);
}

bool CallControl::hasSelectedCall() const
{
    return m_messages->CurrentCallId() != -1;
}
