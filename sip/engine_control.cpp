#include "sip/engine_control.h"

#include "app/translation.h"
#include "sip/account_config.h"
#include "sip/account_status.h"
#include "sip/engine_reports.h"
#include "sip/engine_settings.h"
#include "sip/engine_text.h"

#include <QDateTime>

#include <algorithm>
#include <limits>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

constexpr int kIterateMilliseconds = 20;
// How long RemoveAccountThen waits at most for the un-REGISTER.
constexpr int kLeaveMilliseconds = 2000;
// While a registration is under way the engine is driven faster, so that the REGISTER, the
// challenge and the answer do not each wait for the next tick.
constexpr int kBusyIterateMilliseconds = 5;
// Iterations that readable sockets may ask for between two ticks. The engine reads one message
// per socket and iteration, so a burst of messages takes several; a socket it leaves readable
// (one it no longer reads) costs no more than this per tick. Over it, sockets wait for the tick.
constexpr int kMaxSocketWakesPerTick = 10;
// Connections to servers come and go between the events that re-read the socket set (start,
// accounts, registration results, traffic on a TCP or TLS socket): the set is also re-read after
// this many ticks.
constexpr int kTicksPerSocketWatch = 100;

} // namespace

EngineControl::EngineControl(std::unique_ptr<Engine> engine, AppSettings &settings, QObject *receiver, EngineHost &host,
                             QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_receiver(receiver)
    , m_host(host)
    , m_clock([] { return QDateTime::currentSecsSinceEpoch(); })
    , m_engine(std::move(engine))
{
    m_iterateTimer.setInterval(kIterateMilliseconds);
    connect(&m_iterateTimer, &QTimer::timeout, this, &EngineControl::tick);
    installCallbacks();
}

EngineControl::~EngineControl()
{
    // The host may be half gone by now: only the engine is stopped.
    m_knocker.cancel();
    m_iterateTimer.stop();
    for (auto &[descriptor, watch] : m_sockets)
        delete watch.notifier;
    m_sockets.clear();
    if (m_started)
        m_engine->stop();
}

void EngineControl::tick()
{
    m_socketWakes = 0;
    iterateEngine();
    if (++m_ticksSinceWatch >= kTicksPerSocketWatch)
        watchSockets();
}

void EngineControl::iterateEngine()
{
    // A socket that becomes readable meanwhile (a nested event loop in a handler) waits: the
    // engine must not be entered again.
    m_iterating = true;
    m_engine->iterate();
    m_iterating = false;
    armSockets(m_socketWakes < kMaxSocketWakesPerTick);
}

void EngineControl::armSockets(bool enabled)
{
    for (auto &[descriptor, watch] : m_sockets)
        watch.notifier->setEnabled(enabled);
}

void EngineControl::watchSockets()
{
    m_ticksSinceWatch = 0;
    std::vector<SignallingSocket> sockets;
    if (isRunning())
        sockets = m_engine->signallingSockets();
    for (auto it = m_sockets.begin(); it != m_sockets.end();) {
        const SignallingSocket watched{it->first, it->second.stream};
        if (std::find(sockets.begin(), sockets.end(), watched) != sockets.end()) {
            ++it;
            continue;
        }
        it->second.notifier->setEnabled(false);
        it->second.notifier->deleteLater();
        it = m_sockets.erase(it);
    }
    const bool enabled = !m_iterating && m_socketWakes < kMaxSocketWakesPerTick;
    for (const SignallingSocket &socket : sockets) {
        if (m_sockets.count(socket.descriptor))
            continue;
        auto *notifier = new QSocketNotifier(qintptr(socket.descriptor), QSocketNotifier::Read, this);
        notifier->setEnabled(enabled);
        connect(notifier, &QSocketNotifier::activated, this,
                [this, descriptor = socket.descriptor, notifier] { socketReadable(descriptor, notifier); });
        m_sockets[socket.descriptor] = {notifier, socket.stream};
    }
}

// Something arrived for the engine: it reads it now rather than at the next tick.
void EngineControl::socketReadable(int descriptor, QSocketNotifier *notifier)
{
    const auto it = m_sockets.find(descriptor);
    if (it == m_sockets.end() || it->second.notifier != notifier)
        return;
    // Off until the engine has read: the notifier reports a socket as long as it is readable.
    // Re-armed after the iteration, or at the next tick when the wakes of this tick are used up.
    notifier->setEnabled(false);
    if (m_iterating || m_socketWakes >= kMaxSocketWakesPerTick || !isRunning())
        return;
    ++m_socketWakes;
    const bool stream = it->second.stream;
    iterateEngine();
    // Reading a TCP or TLS socket may have accepted or closed a connection.
    if (stream)
        watchSockets();
}

QString EngineControl::StartFailureText()
{
    return Translate(u"Unable to initialize network sockets."_s);
}

void EngineControl::installCallbacks()
{
    // Callbacks run inside engine calls, and the engine calls back from inside the calls the
    // handlers make: they only post, and the handlers run after the callback has returned.
    Engine::Callbacks callbacks;
    callbacks.onCallState = [this](const CallSnapshot &snapshot) { PostCallState(m_receiver, m_callData, snapshot); };
    callbacks.onIncomingCall = [this](int callId) {
        if (!m_receiver)
            return;
        m_callData.attach(callId, QString());
        PostUm(m_receiver, std::make_unique<CallArrivedEvent>(callId));
    };
    callbacks.onRegState2 = [this](int accountId, int statusCode) {
        PostUm(this, std::make_unique<RegStateEvent>(statusCode, accountId));
    };
    installCallCallbacks(callbacks);
    callbacks.onBuddyState = [this](int buddyId) { PostUm(m_receiver, std::make_unique<BuddyStateEvent>(buddyId)); };
    callbacks.onPager
        = [this](int /*accountId*/, const QString &from, const QString &contentType, const QString &text) {
              if (!m_receiver || !IsPlainTextMessage(contentType))
                  return;
              auto message = std::make_unique<PagerMessage>();
              message->address = m_settings.accountId != 0 ? NormalizeMessageAddress(from, m_settings) : from;
              message->text = text.trimmed();
              PostUm(m_receiver, std::make_unique<PagerEvent>(std::move(message)));
          };
    callbacks.onPagerStatus = [this](const QString &to, int statusCode, const QString &reason) {
        if (!m_receiver || statusCode == 200)
            return;
        auto message = std::make_unique<PagerMessage>();
        message->address = m_settings.accountId != 0 ? NormalizeMessageAddress(to, m_settings) : to;
        message->text = reason.trimmed();
        PostUm(m_receiver, std::make_unique<PagerStatusEvent>(std::move(message)));
    };
    callbacks.onSoundEnded = [this] { PostUm(m_receiver, std::make_unique<StopToneEvent>(kSoundEnded)); };
    callbacks.onMwi = [this](int /*accountId*/, const QString &contentType, const QByteArray &body) {
        if (const std::optional<bool> waiting = ParseMessageSummary(contentType, body))
            PostUm(m_receiver, std::make_unique<MwiEvent>(*waiting ? 1 : 0));
    };
    m_engine->setCallbacks(std::move(callbacks));
}

void EngineControl::installCallCallbacks(Engine::Callbacks &callbacks)
{
    callbacks.onCallMediaState = [this](const CallSnapshot &snapshot) {
        if (!m_receiver || snapshot.state == CallState::Null || snapshot.callId < 0)
            return;
        auto payload = std::make_unique<CallEvent>();
        payload->snapshot = snapshot;
        // After the disconnected state the record travels with UM_CALL_STATE only.
        payload->callData = m_callData.find(snapshot.callId);
        PostUm(m_receiver, std::make_unique<CallMediaStateEvent>(std::move(payload)));
    };
    callbacks.onDtmfDigit
        = [this](int callId, char digit) { PostUm(m_receiver, std::make_unique<DtmfDigitEvent>(callId, int(digit))); };
    callbacks.onCallInfo = [this](int callId, const QString &contentType, const QByteArray &body) {
        PostUm(m_receiver,
               std::make_unique<CallInfoEvent>(
                   std::make_unique<CallInfoMessage>(CallInfoMessage{callId, contentType, body})));
    };
    // The refusal rule runs in the handler: the new call is ended after this has returned.
    callbacks.onTransferRequest = [this](int callId, int newCallId, const QString &target) {
        postTransferStatus(callId, 0, TransferTargetText(target, m_settings), newCallId, target);
    };
    callbacks.onTransferStatus = [this](int callId, int statusCode, const QString &text, bool final) {
        postTransferStatus(callId, statusCode, TransferStatusText(text, final));
    };
    callbacks.onCallReplaced = [this](int oldCallId, int newCallId) {
        const std::optional<CallSnapshot> replacing = m_engine->callSnapshot(newCallId);
        if (replacing)
            postTransferStatus(oldCallId, 0, TransferTargetText(replacing->remoteAddress, m_settings));
    };
}

// UM_TRANSFER_STATUS: the call's snapshot with the transfer's status code (0: a transfer was
// requested) and the text for its tab.
void EngineControl::postTransferStatus(int callId, int statusCode, const QString &text, int newCallId,
                                       const QString &target)
{
    const std::optional<CallSnapshot> snapshot = m_engine->callSnapshot(callId);
    if (!m_receiver || !snapshot)
        return;
    auto payload = std::make_unique<TransferStatus>();
    payload->snapshot = *snapshot;
    payload->statusCode = statusCode;
    payload->text = text;
    payload->callData = m_callData.find(callId);
    payload->newCallId = newCallId;
    payload->target = target;
    PostUm(m_receiver, std::make_unique<TransferStatusEvent>(std::move(payload)));
}

bool EngineControl::StartEngine()
{
    if (m_started)
        return true;
    runUpdateCheck();
    ApplyDefaultAudioCodecs(m_settings);
    if (!m_engine->start(ToEngineConfig(m_settings)))
        return false;
    m_started = true;
    m_iterateTimer.start();
    readTransports();
    ResolveSoundDevices();
    applyAudioCodecs();
    m_engine->setVideoCodecs(m_settings.videoCodec, m_settings.videoH264, m_settings.videoH263, m_settings.videoVP8,
                             m_settings.videoBitrate);
    m_mainAccount = -1;
    m_localAccount = -1;
    AddLocalAccount();
    m_host.engineStarted();
    return true;
}

void EngineControl::runUpdateCheck()
{
    const qint64 now = m_clock();
    if (!UpdateCheckDue(m_settings.updatesInterval, now, m_settings.checkUpdatesTime))
        return;
    // Without an update check in this build there is nothing to remember.
    if (!m_host.checkForUpdates())
        return;
    // The stored time is 32 bits wide.
    m_settings.checkUpdatesTime = int(std::min<qint64>(now, std::numeric_limits<int>::max()));
    m_host.saveSettings();
}

void EngineControl::readTransports()
{
    m_udpPort = m_engine->transportPort(Transport::Udp);
    m_tcpPort = m_engine->transportPort(Transport::Tcp);
    m_tlsPort = m_engine->transportPort(Transport::Tls);
}

void EngineControl::ResolveSoundDevices()
{
    if (!isRunning())
        return;
    const SoundDeviceChoice choice = ChooseSoundDevices(m_engine->soundDevices(), m_settings);
    m_engine->setSoundDevices(choice.capture, choice.playback, choice.ring);
}

void EngineControl::applyAudioCodecs()
{
    const std::vector<CodecInfo> codecs = m_engine->audioCodecs();
    QStringList ids;
    for (const CodecInfo &codec : codecs)
        ids << codec.id;
    m_catalogue.reconcile(ids);
    m_engine->setAudioCodecOrder(EnabledAudioCodecs(m_settings.audioCodecs, codecs));
}

void EngineControl::StopEngine()
{
    m_knocker.cancel();
    if (m_started) {
        m_host.engineStopping();
        if (m_settings.accountId != 0)
            RemoveAccount();
        m_started = false;
        m_iterateTimer.stop();
        m_iterateTimer.setInterval(kIterateMilliseconds);
        watchSockets();
        m_engine->stop();
    }
    // Messages still queued keep the records they carry.
    m_callData.clear();
    m_mainAccount = -1;
    m_localAccount = -1;
    m_udpPort = m_tcpPort = m_tlsPort = -1;
}

void EngineControl::StartAccount()
{
    if (mainAccountId() >= 0 || m_knocker.pending() || m_settings.accountId == 0)
        return;
    if (!m_settings.account.username.isEmpty())
        ActivateAccount();
    else if (!m_settings.silent)
        PostUm(m_receiver, std::make_unique<EditAccountEvent>(0));
}

bool EngineControl::ActivateAccount()
{
    if (!isRunning() || m_mainAccount >= 0 || m_knocker.pending())
        return false;
    const AccountConfig &account = m_settings.account;
    Q_EMIT windowTitleChanged(WindowTitle(account));
    Q_EMIT accountNameChanged(account.username);
    if (!callInProgress())
        UpdateStatus(Translate(u"Connecting"_s) + u"..."_s, StatusIcon::Idle, false);
    // The first REGISTER must follow the knocks: the account goes in once they are sent.
    const bool knocked = m_knocker.knockThen(m_settings.portKnockerHost, account.server, m_settings.portKnockerPorts,
                                             [this](int) { addMainAccount(); });
    return !knocked || m_mainAccount >= 0;
}

bool EngineControl::addMainAccount()
{
    if (!isRunning() || m_mainAccount >= 0)
        return false;
    const AccountConfig &account = m_settings.account;
    EngineAccountConfig config
        = ToEngineAccountConfig(account, AccountRole::Active, m_settings, *this, hasUdpTransport());
    config.videoCaptureDevice = videoCaptureDevice();
    config.identity = AccountIdentity(m_settings, *this);
    config.registrar = Registrar(account, *this);

    int status = EngineStatus::Success;
    const int id = m_engine->addAccount(config, true, &status);
    if (id < 0) {
        Q_EMIT engineError(status == EngineStatus::Success ? EngineStatus::Unknown : status);
        UpdateStatus(QString(), StatusIcon::Idle, true);
        return false;
    }
    m_mainAccount = id;
    // The first REGISTER leaves now rather than at the next tick.
    if (!config.registrar.isEmpty())
        m_iterateTimer.setInterval(kBusyIterateMilliseconds);
    iterateEngine();
    // A connection to the server is open now, when the account uses TCP or TLS.
    watchSockets();
    m_host.accountAdded();
    // Without registration no result will come to refresh the status line.
    if (config.registrar.isEmpty())
        UpdateStatus(QString(), StatusIcon::Idle, false);
    return true;
}

void EngineControl::AddLocalAccount()
{
    if (!isRunning())
        return;
    // Added again after the editor saved it: the earlier one goes first.
    if (m_localAccount >= 0) {
        m_engine->removeAccount(m_localAccount);
        m_localAccount = -1;
    }
    if (!m_settings.enableLocalAccount) {
        watchSockets();
        return;
    }
    const AccountConfig &local = m_settings.localAccount;
    EngineAccountConfig config = ToEngineAccountConfig(local, AccountRole::Local, m_settings, *this, hasUdpTransport());
    config.videoCaptureDevice = videoCaptureDevice();
    config.identity = LocalAccountIdentity(local, m_engine->publishedHost());
    int status = EngineStatus::Success;
    // The registered account stays the default when it is there already.
    const int id = m_engine->addAccount(config, mainAccountId() < 0, &status);
    m_localAccount = id >= 0 ? id : -1;
    watchSockets();
}

void EngineControl::RemoveAccount()
{
    m_knocker.cancel();
    m_iterateTimer.setInterval(kIterateMilliseconds);
    if (m_mainAccount < 0)
        return;
    m_host.accountLeaving();
    if (isRunning())
        m_engine->removeAccount(m_mainAccount);
    m_mainAccount = -1;
    watchSockets();
}

void EngineControl::RemoveAccountThen(std::function<void()> done)
{
    RemoveAccount();
    m_afterLeaving = std::move(done);
    m_leaveDeadline = QDeadlineTimer(kLeaveMilliseconds);
    checkLeaving();
    if (m_afterLeaving && !m_leaveTimer.isActive()) {
        // Looked at after each iteration of the engine, which sends and hears the un-REGISTER.
        connect(&m_leaveTimer, &QTimer::timeout, this, &EngineControl::checkLeaving, Qt::UniqueConnection);
        m_leaveTimer.start(kIterateMilliseconds);
    }
}

void EngineControl::checkLeaving()
{
    // An account activated meanwhile (the system woke up) leaves nothing to wait for.
    if (m_afterLeaving && (m_mainAccount >= 0 || m_knocker.pending()))
        m_afterLeaving = nullptr;
    if (m_afterLeaving && isRunning() && m_engine->accountsLeaving() && !m_leaveDeadline.hasExpired())
        return;
    m_leaveTimer.stop();
    if (m_afterLeaving)
        std::exchange(m_afterLeaving, nullptr)();
}

void EngineControl::switchAccount(int account)
{
    if (m_settings.accountId != 0)
        RemoveAccount();
    if (account == m_settings.accountId) {
        m_settings.accountId = 0;
        Q_EMIT windowTitleChanged(u"Halcyra"_s);
        Q_EMIT accountNameChanged(QString());
        UpdateStatus(QString(), StatusIcon::Idle, false);
    } else {
        m_settings.accountId = account;
        m_settings.account = AccountConfig();
        m_host.loadAccount(account, m_settings.account);
    }
    Q_EMIT dialerRefreshRequested();
    m_host.saveSettings();
    StartAccount();
}

void EngineControl::UpdateStatus(const QString &text, int icon, bool openEditorOnAuthFailure)
{
    StatusFacts facts;
    facts.text = text;
    facts.icon = icon;
    facts.openEditorOnAuthFailure = openEditorOnAuthFailure;
    facts.engineRunning = isRunning();
    facts.callInProgress = callInProgress();
    facts.mainAccountValid = mainAccountId() >= 0;
    if (facts.mainAccountValid)
        facts.account = m_engine->accountInfo(m_mainAccount);
    facts.presenceState = m_host.presenceState();
    facts.accountTransport = m_settings.account.transport;
    facts.tlsTransport = hasTlsTransport();
    facts.autoConference = m_settings.AC;
    facts.singleMode = m_settings.singleMode;
    facts.autoAnswerSwitch = m_settings.AA;
    facts.autoAnswer = m_settings.autoAnswer;
    facts.enableLocalAccount = m_settings.enableLocalAccount;

    const StatusDecision decision = DecideStatus(facts);
    if (decision.skip)
        return;
    if (decision.raiseWindow)
        Q_EMIT raiseWindowRequested();
    if (decision.registered)
        m_host.accountRegistered();
    PostUm(m_receiver, std::make_unique<StatusTextEvent>(std::make_unique<QString>(decision.text)));
    if (decision.icon != StatusIcon::None)
        Q_EMIT statusIconChanged(decision.icon);
    if (decision.refreshTray)
        Q_EMIT trayRefreshRequested();
    if (decision.openEditor)
        PostUm(m_receiver, std::make_unique<EditAccountEvent>(1));
}

bool EngineControl::event(QEvent *event)
{
    if (event->type() == UM_REG_STATE) {
        const auto *report = static_cast<RegStateEvent *>(event);
        handleRegState(report->extra(), report->value());
        return true;
    }
    return QObject::event(event);
}

void EngineControl::handleRegState(int accountId, int /*statusCode*/)
{
    // A report queued before the account was removed or switched belongs to no account now.
    if (accountId < 0 || accountId != mainAccountId())
        return;
    m_iterateTimer.setInterval(kIterateMilliseconds);
    // The registration may have opened or lost a connection to the server.
    watchSockets();
    UpdateStatus(QString(), StatusIcon::Idle, true);
}

bool EngineControl::callInProgress() const
{
    return m_host.callInProgress();
}

int EngineControl::videoCaptureDevice() const
{
    return FindVideoCaptureDevice(m_engine->videoDevices(), QString(), m_settings.videoCaptureDevice);
}

bool EngineControl::isRunning() const
{
    return m_started && m_engine->isRunning();
}

int EngineControl::mainAccountId() const
{
    return isRunning() ? m_mainAccount : -1;
}

int EngineControl::localAccountId() const
{
    return isRunning() ? m_localAccount : -1;
}

bool EngineControl::hasUdpTransport() const
{
    return isRunning() && m_udpPort >= 0;
}

bool EngineControl::hasTcpTransport() const
{
    return isRunning() && m_tcpPort >= 0;
}

bool EngineControl::hasTlsTransport() const
{
    return isRunning() && m_tlsPort >= 0;
}
