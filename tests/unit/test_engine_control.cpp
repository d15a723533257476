#include "sip/engine_control.h"

#include "sip/account_status.h"
#include "tests/unit/fake_engine.h"
#include "tests/unit/qt_printers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QCoreApplication &Application()
{
    static int argc = 1;
    static char name[] = "test_engine_control";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    return application;
}

// Messages that handlers post wait for the next round, as they do in the event loop.
void DeliverMessages()
{
    for (int round = 0; round < 3; ++round)
        QCoreApplication::sendPostedEvents();
}

// Stands in for the main window: keeps what the messages posted to it said.
class Recorder : public QObject
{
public:
    QStringList statusTexts;
    std::vector<int> editAccount; // the password-focus value of each UM_EDIT_ACCOUNT
    std::vector<CallState> callStates;
    std::vector<int> incomingCalls;
    std::vector<CallEvent> mediaStates;
    std::vector<TransferStatus> transfers;
    std::vector<std::pair<int, PagerMessage>> pagers; // message type, payload
    std::vector<int> mwi;
    std::vector<int> buddies;
    std::vector<int> stopTones; // the value of each UM_STOP_TONE
    std::vector<int> digits;    // the digit of each UM_DTMF_DIGIT

    bool event(QEvent *event) override
    {
        if (event->type() == UM_CALL_MEDIA_STATE)
            mediaStates.push_back(static_cast<CallMediaStateEvent *>(event)->payload());
        else if (event->type() == UM_TRANSFER_STATUS)
            transfers.push_back(static_cast<TransferStatusEvent *>(event)->payload());
        else if (event->type() == UM_PAGER)
            pagers.emplace_back(UM_PAGER, static_cast<PagerEvent *>(event)->payload());
        else if (event->type() == UM_PAGER_STATUS)
            pagers.emplace_back(UM_PAGER_STATUS, static_cast<PagerStatusEvent *>(event)->payload());
        else if (event->type() == UM_MWI)
            mwi.push_back(static_cast<MwiEvent *>(event)->value());
        else if (event->type() == UM_BUDDY_STATE)
            buddies.push_back(static_cast<BuddyStateEvent *>(event)->value());
        else if (event->type() == UM_STOP_TONE)
            stopTones.push_back(static_cast<StopToneEvent *>(event)->value());
        else
            return recordCallEvent(event);
        return true;
    }

    bool recordCallEvent(QEvent *event)
    {
        if (event->type() == UM_STATUS_TEXT)
            statusTexts << static_cast<StatusTextEvent *>(event)->payload();
        else if (event->type() == UM_EDIT_ACCOUNT)
            editAccount.push_back(static_cast<EditAccountEvent *>(event)->value());
        else if (event->type() == UM_CALL_STATE)
            callStates.push_back(static_cast<CallStateEvent *>(event)->payload().snapshot.state);
        else if (event->type() == UM_CALL_ARRIVED)
            incomingCalls.push_back(static_cast<CallArrivedEvent *>(event)->value());
        else if (event->type() == UM_DTMF_DIGIT)
            digits.push_back(static_cast<DtmfDigitEvent *>(event)->extra());
        else
            return QObject::event(event);
        return true;
    }
};

// A UDP socket on 127.0.0.1 standing in for the engine's SIP socket, and a sender for it. Plain
// sockets: a Qt socket would watch its descriptor itself.
class LoopbackSocket
{
public:
    LoopbackSocket()
    {
        m_receiver = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        m_sender = socket(AF_INET, SOCK_DGRAM, 0);
        m_address.sin_family = AF_INET;
        m_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof m_address;
        const auto *address = reinterpret_cast<sockaddr *>(&m_address);
        if (bind(m_receiver, address, sizeof m_address) != 0
            || getsockname(m_receiver, reinterpret_cast<sockaddr *>(&m_address), &length) != 0)
            ADD_FAILURE() << "no loopback socket";
    }
    ~LoopbackSocket()
    {
        close(m_receiver);
        close(m_sender);
    }
    LoopbackSocket(const LoopbackSocket &) = delete;
    LoopbackSocket &operator=(const LoopbackSocket &) = delete;

    SignallingSocket signalling() const { return {m_receiver, false}; }
    void send() const { sendto(m_sender, "x", 1, 0, reinterpret_cast<const sockaddr *>(&m_address), sizeof m_address); }
    // Reads what arrived, as the engine does when it iterates; the number of datagrams.
    int readAll() const
    {
        char byte = 0;
        int count = 0;
        while (recv(m_receiver, &byte, 1, 0) >= 0)
            ++count;
        return count;
    }

private:
    int m_receiver = -1;
    int m_sender = -1;
    sockaddr_in m_address{};
};

// Sends a datagram right after a tick of the engine control's timer and lets the event loop look
// at its sockets once, without waiting: true when the engine read it then, long before the next
// tick could have made it. Tries again when the machine was too slow to tell.
bool ReadAtOnce(const FakeEngine &engine, const LoopbackSocket &socket, const int &reads)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int iterations = engine.iterations;
        while (engine.iterations == iterations)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QElapsedTimer clock;
        clock.start();
        const int before = reads;
        socket.send();
        QCoreApplication::processEvents();
        if (clock.elapsed() < 10)
            return reads > before;
    }
    ADD_FAILURE() << "the machine was too slow to tell a socket wake from a tick";
    return false;
}

AccountConfig Alice()
{
    AccountConfig account;
    account.label = u"Work"_s;
    account.username = u"alice"_s;
    account.domain = u"pbx.example"_s;
    account.server = u"pbx.example"_s;
    return account;
}

AccountConfig Bob()
{
    AccountConfig account;
    account.username = u"bob"_s;
    account.domain = u"home.example"_s;
    account.server = u"home.example"_s;
    return account;
}

// Notes what the engine control asks of its host, in the fake engine's log so that the order
// with the engine's own calls shows.
class RecordingHost : public EngineHost
{
public:
    explicit RecordingHost(QStringList &log)
        : m_log(log)
    { }

    bool updateCheck = false;

    bool saveSettings() override { return note(u"saveSettings"_s), true; }
    bool loadAccount(int id, AccountConfig &account) override
    {
        note(u"loadAccount %1"_s.arg(id));
        account = id == 1 ? Alice() : Bob();
        return true;
    }
    bool callInProgress() const override { return false; }
    int presenceState() const override { return PresenceState::Online; }
    bool checkForUpdates() override
    {
        if (updateCheck)
            note(u"updateCheck"_s);
        return updateCheck;
    }
    void engineStarted() override { note(u"started"_s); }
    void engineStopping() override { note(u"stopping"_s); }
    void accountAdded() override { note(u"accountAdded"_s); }
    void accountRegistered() override { note(u"registered"_s); }
    void accountLeaving() override { note(u"accountLeaving"_s); }

private:
    void note(const QString &line) const { m_log << line; }
    QStringList &m_log;
};

class EngineControlTest : public ::testing::Test
{
protected:
    EngineControlTest()
    {
        Application();
        auto engine = std::make_unique<FakeEngine>();
        fake = engine.get();
        fake->codecs = {{u"opus/48000/2"_s}, {u"PCMU/8000/1"_s}, {u"PCMA/8000/1"_s}, {u"G726-16/8000/1"_s}};
        host = std::make_unique<RecordingHost>(fake->log);
        control = std::make_unique<EngineControl>(std::move(engine), settings, &receiver, *host);
    }

    // Alice as the active account, registering with the engine.
    void startWithAlice()
    {
        settings.accountId = 1;
        settings.account = Alice();
        ASSERT_TRUE(control->StartEngine());
        control->StartAccount();
        ASSERT_GE(control->mainAccountId(), 0);
        DeliverMessages();
        fake->log.clear();
        receiver.statusTexts.clear();
    }

    AppSettings settings;
    Recorder receiver;
    FakeEngine *fake = nullptr;
    std::unique_ptr<RecordingHost> host;
    std::unique_ptr<EngineControl> control;
};

TEST_F(EngineControlTest, StartsAndStopsInOrder)
{
    settings.enableLocalAccount = true;
    settings.updatesInterval = u"always"_s;
    host->updateCheck = true;

    ASSERT_TRUE(control->StartEngine());
    EXPECT_EQ(
        fake->log,
        (QStringList{u"updateCheck"_s, u"saveSettings"_s, u"start"_s, u"setSoundDevices ||"_s, u"setAudioCodecOrder"_s,
                     u"setVideoCodecs"_s, u"addAccount <sip:192.0.2.10> default"_s, u"started"_s}));
    EXPECT_TRUE(control->engineStarted());
    EXPECT_EQ(control->localAccountId(), 0);

    settings.accountId = 1;
    settings.account = Alice();
    control->StartAccount();
    fake->log.clear();
    control->StopEngine();
    EXPECT_EQ(fake->log, (QStringList{u"stopping"_s, u"accountLeaving"_s, u"removeAccount 1"_s, u"stop"_s}));
    EXPECT_FALSE(control->isRunning());
    EXPECT_EQ(control->mainAccountId(), -1);
    EXPECT_EQ(control->localAccountId(), -1);
    EXPECT_FALSE(control->hasTcpTransport());
}

TEST_F(EngineControlTest, FailedStartLeavesTheEngineStopped)
{
    fake->startResult = false;
    EXPECT_FALSE(control->StartEngine());
    EXPECT_FALSE(control->engineStarted());
    EXPECT_FALSE(control->isRunning());
    EXPECT_EQ(fake->log, QStringList{u"start"_s});
    EXPECT_EQ(EngineControl::StartFailureText(), u"Unable to initialize network sockets."_s);
    control->StopEngine();
    EXPECT_FALSE(fake->log.contains(u"stop"_s));
}

TEST_F(EngineControlTest, EmptyCodecListIsReplacedBeforeTheStart)
{
    settings.audioCodecs.clear();
    ASSERT_TRUE(control->StartEngine());
    EXPECT_EQ(settings.audioCodecs, u"PCMA/8000/1 PCMU/8000/1 opus/48000/2 G722/16000/1 G729/8000/1"_s);
    EXPECT_EQ(fake->codecOrder, (QStringList{u"PCMA/8000/1"_s, u"PCMU/8000/1"_s, u"opus/48000/2"_s}));
    EXPECT_EQ(fake->config.clockRate, 24000);
    EXPECT_EQ(control->codecCatalogue().text(),
              u"opus/48000/2;Opus 24 kHz;PCMA/8000/1;G.711 A-law;PCMU/8000/1;G.711 u-law;"
              u"G726-16/8000/1;G726-16/8000/1~"_s);
}

TEST_F(EngineControlTest, IteratesTheEngineWhileItRuns)
{
    ASSERT_TRUE(control->StartEngine());
    QTest::qWait(120);
    const int iterations = fake->iterations;
    EXPECT_GE(iterations, 2);
    control->StopEngine();
    QTest::qWait(60);
    EXPECT_EQ(fake->iterations, iterations);
}

TEST_F(EngineControlTest, ReadableSignallingSocketIsReadAtOnce)
{
    LoopbackSocket sip;
    int reads = 0;
    fake->sockets = {sip.signalling()};
    fake->onIterate = [&] { reads += sip.readAll(); };
    ASSERT_TRUE(control->StartEngine());
    EXPECT_TRUE(ReadAtOnce(*fake, sip, reads));
    // Still watched after the first wake.
    EXPECT_TRUE(ReadAtOnce(*fake, sip, reads));
}

TEST_F(EngineControlTest, WatchesTheSocketsTheEngineHasNow)
{
    LoopbackSocket local;
    LoopbackSocket server;
    int reads = 0;
    fake->sockets = {local.signalling()};
    fake->onIterate = [&] { reads += local.readAll() + server.readAll(); };
    ASSERT_TRUE(control->StartEngine());
    // A connection that opens later is read at the ticks only, until the set is read again:
    // here when the account goes in.
    fake->sockets.push_back(server.signalling());
    EXPECT_FALSE(ReadAtOnce(*fake, server, reads));
    settings.accountId = 1;
    settings.account = Alice();
    control->StartAccount();
    EXPECT_TRUE(ReadAtOnce(*fake, server, reads));
    // Gone with the account.
    fake->sockets.pop_back();
    control->RemoveAccount();
    EXPECT_FALSE(ReadAtOnce(*fake, server, reads));
    EXPECT_TRUE(ReadAtOnce(*fake, local, reads));

    // Nothing is watched once the engine stops.
    control->StopEngine();
    const int iterations = fake->iterations;
    local.send();
    QTest::qWait(60);
    EXPECT_EQ(fake->iterations, iterations);
}

TEST_F(EngineControlTest, SocketLeftReadableDoesNotSpin)
{
    LoopbackSocket sip;
    fake->sockets = {sip.signalling()};
    ASSERT_TRUE(control->StartEngine());
    // The engine never reads it: the socket stays readable for good.
    sip.send();
    QElapsedTimer clock;
    clock.start();
    const int iterations = fake->iterations;
    QTest::qWait(200);
    const qint64 ticks = clock.elapsed() / 20 + 1;
    // A tick every 20 ms and a few wakes between two ticks; a loop that spun would iterate
    // thousands of times.
    EXPECT_LE(fake->iterations - iterations, ticks * 11);
    EXPECT_GE(fake->iterations - iterations, 2);
}

TEST_F(EngineControlTest, OneUdpPortForBothAccounts)
{
    settings.enableLocalAccount = true;
    settings.sourcePort = 5060;
    fake->tcpPort = -1;
    ASSERT_TRUE(control->StartEngine());
    EXPECT_EQ(fake->config.udpPort, 5060);
    EXPECT_EQ(fake->config.tcpPort, 5060);
    EXPECT_EQ(fake->config.tlsPort, 5061);
    EXPECT_TRUE(control->hasUdpTransport());
    EXPECT_FALSE(control->hasTcpTransport());
    EXPECT_TRUE(control->hasTlsTransport());
}

TEST_F(EngineControlTest, SchedulesTheUpdateCheck)
{
    struct Case
    {
        const char *name;
        QString interval;
        qint64 now;
        bool checked;
    };
    const Case cases[] = {
        {"due", {}, 1'000'000 + 7 * 86400 + 1, true},
        {"not yet", u"monthly"_s, 1'000'000 + 7 * 86400 + 1, false},
        {"never", u"never"_s, 1'000'000'000, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        control->StopEngine();
        fake->log.clear();
        settings.updatesInterval = c.interval;
        settings.checkUpdatesTime = 1'000'000;
        control->setClock([&c] { return c.now; });
        host->updateCheck = true;
        control->StartEngine();
        EXPECT_EQ(fake->log.contains(u"updateCheck"_s), c.checked);
        EXPECT_EQ(fake->log.contains(u"saveSettings"_s), c.checked);
        EXPECT_EQ(settings.checkUpdatesTime, c.checked ? int(c.now) : 1'000'000);
    }
}

TEST_F(EngineControlTest, ActivatesTheAccount)
{
    QSignalSpy titles(control.get(), &EngineControl::windowTitleChanged);
    settings.accountId = 1;
    settings.account = Alice();
    settings.account.displayName = u"Alice"_s;
    settings.account.proxy = u"p1 p2"_s;
    ASSERT_TRUE(control->StartEngine());
    control->StartAccount();

    ASSERT_EQ(control->mainAccountId(), 0);
    const EngineAccountConfig &config = fake->accountConfigs.at(0);
    EXPECT_EQ(config.identity, u"\"Alice\" <sip:alice@pbx.example>"_s);
    EXPECT_EQ(config.registrar, u"sip:pbx.example"_s);
    EXPECT_EQ(config.proxies, (QStringList{u"sip:p1"_s, u"sip:p2"_s}));
    EXPECT_TRUE(fake->log.contains(u"addAccount \"Alice\" <sip:alice@pbx.example> default"_s));
    EXPECT_TRUE(fake->log.contains(u"accountAdded"_s));
    ASSERT_EQ(titles.size(), 1);
    EXPECT_EQ(titles.at(0).at(0).toString(), u"Halcyra - Work"_s);
    DeliverMessages();
    EXPECT_EQ(receiver.statusTexts, QStringList{u"Connecting..."_s});

    control->StartAccount();
    EXPECT_EQ(fake->accountConfigs.size(), 1u) << "an account in the engine is not added again";
}

TEST_F(EngineControlTest, KnocksBeforeTheAccountIsAdded)
{
    QUdpSocket firewall;
    ASSERT_TRUE(firewall.bind(QHostAddress(QHostAddress::LocalHost), 0));
    settings.portKnockerHost = u"127.0.0.1"_s;
    settings.portKnockerPorts = QString::number(firewall.localPort());
    bool knockedFirst = false;
    fake->beforeAddAccount = [&] { knockedFirst = firewall.waitForReadyRead(1000); };

    startWithAlice();
    EXPECT_TRUE(knockedFirst);
    EXPECT_EQ(firewall.receiveDatagram().data(), QByteArray("knock\0", 6));
}

// A host name is looked up while the event loop runs; the account waits for its knocks.
TEST_F(EngineControlTest, KnocksOnANameWithoutBlockingThenAddsTheAccount)
{
    QUdpSocket firewall;
    ASSERT_TRUE(firewall.bind(QHostAddress(QHostAddress::LocalHost), 0));
    settings.accountId = 1;
    settings.account = Alice();
    settings.portKnockerHost = u"localhost"_s;
    settings.portKnockerPorts = QString::number(firewall.localPort());
    bool knockedFirst = false;
    fake->beforeAddAccount = [&] { knockedFirst = firewall.hasPendingDatagrams(); };
    ASSERT_TRUE(control->StartEngine());

    EXPECT_TRUE(control->ActivateAccount());
    EXPECT_TRUE(control->accountPending());
    EXPECT_EQ(control->mainAccountId(), -1);
    control->StartAccount();
    EXPECT_FALSE(control->ActivateAccount()) << "one activation at a time";

    ASSERT_TRUE(QTest::qWaitFor([this] { return control->mainAccountId() >= 0; }, 10000));
    EXPECT_FALSE(control->accountPending());
    EXPECT_TRUE(knockedFirst);
    EXPECT_EQ(fake->accountConfigs.size(), 1u);
    EXPECT_EQ(firewall.receiveDatagram().data(), QByteArray("knock\0", 6));
    DeliverMessages();
    EXPECT_EQ(receiver.statusTexts, QStringList{u"Connecting..."_s});
}

TEST_F(EngineControlTest, AccountWaitingForItsKnocksIsDroppedWithIt)
{
    QUdpSocket firewall;
    ASSERT_TRUE(firewall.bind(QHostAddress(QHostAddress::LocalHost), 0));
    settings.accountId = 1;
    settings.account = Alice();
    settings.portKnockerHost = u"localhost"_s;
    settings.portKnockerPorts = QString::number(firewall.localPort());
    struct Case
    {
        const char *name;
        std::function<void()> drop;
    };
    const Case cases[] = {
        {"account removed", [this] { control->RemoveAccount(); }},
        {"engine stopped", [this] { control->StopEngine(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake->accountConfigs.clear();
        ASSERT_TRUE(control->StartEngine());
        ASSERT_TRUE(control->ActivateAccount());
        c.drop();
        EXPECT_FALSE(control->accountPending());
        // The next activation's knock and account are the only ones.
        control->StopEngine();
        ASSERT_TRUE(control->StartEngine());
        ASSERT_TRUE(control->ActivateAccount());
        ASSERT_TRUE(QTest::qWaitFor([this] { return control->mainAccountId() >= 0; }, 10000));
        // Room for the dropped lookup's answer, were it still used.
        QTest::qWait(100);
        EXPECT_EQ(fake->accountConfigs.size(), 1u);
        EXPECT_EQ(firewall.receiveDatagram().data(), QByteArray("knock\0", 6));
        EXPECT_FALSE(firewall.hasPendingDatagrams());
        control->StopEngine();
    }
}

TEST_F(EngineControlTest, AccountWithoutUserNameOpensTheEditor)
{
    struct Case
    {
        const char *name;
        int accountId;
        bool silent;
        std::vector<int> editor;
    };
    const Case cases[] = {
        {"opens the editor", 1, false, {0}},
        {"not in quiet mode", 1, true, {}},
        {"no active account: nothing", 0, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        receiver.editAccount.clear();
        fake->log.clear();
        settings.accountId = c.accountId;
        settings.account = Alice();
        settings.account.username.clear();
        settings.silent = c.silent;
        control->StartEngine();
        control->StartAccount();
        DeliverMessages();
        EXPECT_EQ(receiver.editAccount, c.editor);
        EXPECT_EQ(control->mainAccountId(), -1);
        EXPECT_FALSE(fake->log.join(u'\n').contains(u"addAccount <sip:alice"_s));
        control->StopEngine();
    }
}

TEST_F(EngineControlTest, RegistrationResultUpdatesTheStatus)
{
    struct Case
    {
        const char *name;
        int code;
        QString phrase;
        QString status;
        std::vector<int> editor;
        bool raised;
        bool subscribed;
    };
    const Case cases[] = {
        {"registered", 200, u"OK"_s, u"Online"_s, {}, false, true},
        {"wrong password answered 403", 403, u"Forbidden"_s, u"Incorrect Password"_s, {1}, true, false},
        {"wrong password answered 401", 401, u"Unauthorized"_s, u"Incorrect Password"_s, {1}, true, false},
        {"server gone", 503, u"io error"_s, u"io error"_s, {}, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        control->StopEngine();
        receiver.editAccount.clear();
        startWithAlice();
        QSignalSpy raised(control.get(), &EngineControl::raiseWindowRequested);

        fake->raiseRegState(control->mainAccountId(), c.code, c.phrase);
        EXPECT_TRUE(receiver.statusTexts.isEmpty()) << "the callback only posts";
        DeliverMessages();

        EXPECT_EQ(receiver.statusTexts, QStringList{c.status});
        EXPECT_EQ(receiver.editAccount, c.editor);
        EXPECT_EQ(raised.size(), c.raised ? 1 : 0);
        EXPECT_EQ(fake->log.contains(u"registered"_s), c.subscribed);
    }
}

TEST_F(EngineControlTest, ReportOfARemovedAccountIsIgnored)
{
    startWithAlice();
    const int alice = control->mainAccountId();
    fake->raiseRegState(alice, 403, u"Forbidden"_s);
    control->RemoveAccount();
    DeliverMessages();
    EXPECT_TRUE(receiver.statusTexts.isEmpty());
    EXPECT_TRUE(receiver.editAccount.empty());
}

TEST_F(EngineControlTest, RefusedAccountShowsTheEngineError)
{
    QSignalSpy errors(control.get(), &EngineControl::engineError);
    settings.accountId = 1;
    settings.account = Alice();
    fake->addAccountFailure = 1014;
    ASSERT_TRUE(control->StartEngine());
    EXPECT_FALSE(control->ActivateAccount());
    DeliverMessages();

    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.at(0).at(0).toInt(), 1014);
    EXPECT_EQ(control->mainAccountId(), -1);
    EXPECT_EQ(receiver.statusTexts, (QStringList{u"Connecting..."_s, u"Halcyra"_s}));
    EXPECT_EQ(receiver.editAccount, std::vector<int>{1});
}

TEST_F(EngineControlTest, AccountWithoutServerShowsItsStateAtOnce)
{
    settings.accountId = 1;
    settings.account = Alice();
    settings.account.server.clear();
    ASSERT_TRUE(control->StartEngine());
    control->StartAccount();
    DeliverMessages();
    EXPECT_TRUE(fake->accountConfigs.at(0).registrar.isEmpty());
    EXPECT_EQ(receiver.statusTexts, (QStringList{u"Connecting..."_s, u"Idle"_s}));
}

TEST_F(EngineControlTest, ChoosingTheActiveAccountDeactivatesIt)
{
    startWithAlice();
    QSignalSpy titles(control.get(), &EngineControl::windowTitleChanged);
    control->switchAccount(1);

    EXPECT_EQ(settings.accountId, 0);
    EXPECT_EQ(control->mainAccountId(), -1);
    EXPECT_TRUE(fake->log.contains(u"removeAccount 0"_s));
    EXPECT_TRUE(fake->log.contains(u"saveSettings"_s));
    EXPECT_FALSE(fake->log.join(u'\n').contains(u"addAccount"_s));
    ASSERT_EQ(titles.size(), 1);
    EXPECT_EQ(titles.at(0).at(0).toString(), u"Halcyra"_s);
}

TEST_F(EngineControlTest, ChoosingAnotherAccountSwitchesToIt)
{
    startWithAlice();
    control->switchAccount(2);

    EXPECT_EQ(settings.accountId, 2);
    EXPECT_EQ(settings.account.username, u"bob"_s);
    EXPECT_EQ(fake->log,
              (QStringList{u"accountLeaving"_s, u"removeAccount 0"_s, u"loadAccount 2"_s, u"saveSettings"_s,
                           u"addAccount <sip:bob@home.example> default"_s, u"accountAdded"_s}));
    EXPECT_EQ(control->mainAccountId(), 1);
    EXPECT_EQ(fake->accounts.count(0), 0u);
}

TEST_F(EngineControlTest, CallbacksPostCallMessages)
{
    ASSERT_TRUE(control->StartEngine());
    CallSnapshot snapshot;
    snapshot.callId = 2;
    snapshot.state = CallState::Incoming;
    snapshot.sipCallId = u"x@y"_s;
    fake->raiseIncomingCall(2);
    fake->raiseCallState(snapshot);
    EXPECT_TRUE(receiver.incomingCalls.empty());
    EXPECT_EQ(control->callData().size(), 1u);

    DeliverMessages();
    EXPECT_EQ(receiver.incomingCalls, std::vector<int>{2});
    EXPECT_EQ(receiver.callStates, std::vector<CallState>{CallState::Incoming});
}

// Reports besides call states: what the main window gets, and when it gets nothing.
TEST_F(EngineControlTest, CallbacksPostEngineReports)
{
    settings.accountId = 1;
    settings.account = Alice();
    ASSERT_TRUE(control->StartEngine());
    CallSnapshot call;
    call.callId = 1;
    call.state = CallState::Confirmed;
    call.mediaStatus = MediaStatus::RemoteHold;
    call.remoteAddress = u"<sip:bob@pbx.example>"_s;
    fake->calls[1] = call;
    fake->raiseCallState(call);
    const Engine::Callbacks &engine = fake->callbacks();
    engine.onCallMediaState(call);
    engine.onDtmfDigit(1, '7');
    engine.onTransferRequest(1, 2, u"<sip:carol@pbx.example>"_s);
    engine.onTransferStatus(1, 200, u"OK"_s, true);
    engine.onTransferStatus(9, 180, u"Ringing"_s, false); // no such call: nothing
    engine.onPager(0, u"\"Bob\" <sip:bob@192.168.1.20:5062>"_s, u"text/plain; charset=UTF-8"_s, u"  hi there \n"_s);
    engine.onPager(0, u"<sip:bob@pbx.example>"_s, u"application/im-iscomposing+xml"_s, u"<x/>"_s);
    engine.onPagerStatus(u"<sip:carol@pbx.example>"_s, 404, u" Not Found "_s);
    engine.onPagerStatus(u"<sip:carol@pbx.example>"_s, 200, u"OK"_s);
    engine.onMwi(0, u"application/simple-message-summary"_s, "Messages-Waiting: yes\r\n");
    engine.onMwi(0, u"text/plain"_s, "Messages-Waiting: yes\r\n");
    engine.onBuddyState(4);
    engine.onSoundEnded();
    DeliverMessages();

    EXPECT_EQ(receiver.digits, std::vector<int>{'7'});
    ASSERT_EQ(receiver.mediaStates.size(), 1u);
    EXPECT_EQ(receiver.mediaStates[0].snapshot.mediaStatus, MediaStatus::RemoteHold);
    EXPECT_EQ(receiver.mediaStates[0].callData, control->callData().find(1));
    ASSERT_EQ(receiver.transfers.size(), 2u);
    EXPECT_EQ(receiver.transfers[0].statusCode, 0);
    EXPECT_EQ(receiver.transfers[0].text, u"carol"_s);
    EXPECT_EQ(receiver.transfers[0].snapshot.remoteAddress, call.remoteAddress);
    EXPECT_EQ(receiver.transfers[0].newCallId, 2);
    EXPECT_EQ(receiver.transfers[0].target, u"<sip:carol@pbx.example>"_s);
    EXPECT_EQ(receiver.transfers[1].statusCode, 200);
    EXPECT_EQ(receiver.transfers[1].text, u"Call Transfer: OK [Final]"_s);
    ASSERT_EQ(receiver.pagers.size(), 2u);
    EXPECT_EQ(receiver.pagers[0].first, UM_PAGER);
    EXPECT_EQ(receiver.pagers[0].second.address, u"bob@pbx.example"_s);
    EXPECT_EQ(receiver.pagers[0].second.text, u"hi there"_s);
    EXPECT_EQ(receiver.pagers[1].first, UM_PAGER_STATUS);
    EXPECT_EQ(receiver.pagers[1].second.address, u"carol@pbx.example"_s);
    EXPECT_EQ(receiver.pagers[1].second.text, u"Not Found"_s);
    EXPECT_EQ(receiver.mwi, std::vector<int>{1});
    EXPECT_EQ(receiver.buddies, std::vector<int>{4});
    EXPECT_EQ(receiver.stopTones, std::vector<int>{kSoundEnded});
}

} // namespace
