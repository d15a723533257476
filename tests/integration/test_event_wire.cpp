#include "sip/engine_text.h"
#include "sip/linphone_engine.h"

#include "tests/integration/engine_test_support.h"
#include "tests/integration/scripted_peer.h"
#include "tests/unit/qt_printers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Everything the engine reported besides call states.
struct Reports
{
    struct Info
    {
        int callId;
        QString contentType;
        QByteArray body;
    };
    struct Transfer
    {
        int callId;
        int newCallId;
        QString target;
    };
    struct Pager
    {
        int accountId;
        QString from;
        QString contentType;
        QString text;
    };
    struct PagerStatus
    {
        QString to;
        int code;
        QString reason;
    };
    struct Mwi
    {
        int accountId;
        QString contentType;
        QByteArray body;
    };

    std::vector<CallSnapshot> states;
    std::vector<CallSnapshot> media;
    std::vector<std::pair<int, char>> digits;
    std::vector<Info> infos;
    std::vector<Transfer> transfers;
    std::vector<Pager> pagers;
    std::vector<PagerStatus> pagerStatuses;
    std::vector<Mwi> mwis;
    std::vector<int> incoming;

    // Each lambda captures this, so the Reports object must stay where it is for as long as the
    // engine holds these callbacks. Every report is appended rather than replaced, which lets
    // tests wait on size() and read back().
    Engine::Callbacks callbacks()
    {
        Engine::Callbacks result;
        result.onCallState = [this](const CallSnapshot &s) { states.push_back(s); };
        result.onCallMediaState = [this](const CallSnapshot &s) { media.push_back(s); };
        result.onIncomingCall = [this](int callId) { incoming.push_back(callId); };
        result.onDtmfDigit = [this](int callId, char digit) { digits.emplace_back(callId, digit); };
        result.onCallInfo = [this](int callId, const QString &type, const QByteArray &body) {
            infos.push_back({callId, type, body});
        };
        result.onTransferRequest = [this](int callId, int newCallId, const QString &target) {
            transfers.push_back({callId, newCallId, target});
        };
        result.onPager = [this](int accountId, const QString &from, const QString &type, const QString &text) {
            pagers.push_back({accountId, from, type, text});
        };
        result.onPagerStatus = [this](const QString &to, int code, const QString &reason) {
            pagerStatuses.push_back({to, code, reason});
        };
        result.onMwi = [this](int accountId, const QString &type, const QByteArray &body) {
            mwis.push_back({accountId, type, body});
        };
        return result;
    }
};

// One engine and a scripted peer on 127.0.0.1 that sends what the engine must report.
class EngineEventsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The temporary directory is the engine's data path; if it could not be created, nothing
        // below can start.
        ASSERT_TRUE(m_data.isValid());
        // A non-positive result means no usable port, and the whole setup stops before the engine
        // starts.
        m_port = EngineTest::FreePorts(27100);
        ASSERT_GT(m_port, 0);
        EngineConfig config = EngineTest::LoopbackConfig(m_data.path(), m_port);
        // RTP ports 27200–27249 keep clear of the peer's 27300 and the unused 27400 port, so no
        // two sockets in a test collide.
        config.rtpPortMin = 27200;
        config.rtpPortMax = 27249;
        ASSERT_TRUE(m_engine.start(config));
        // Callbacks are set right after start. AnswersOfferTelephoneEventsOnlyWhenChosen restarts
        // the engine and sets them again in the same order.
        m_engine.setCallbacks(m_reports.callbacks());
        ASSERT_TRUE(m_peer.start(27300));
    }

    // The engine works every 20 ms, the peer reads from the event loop.
    bool Iterate(const std::function<bool()> &done, int milliseconds = 10000)
    {
        // Returns false if `done` is still false after `milliseconds` (10 s by default).
        // processEvents runs before every check, so the peer's replies are read between the
        // engine's iterations.
        return EngineTest::IterateUntil(
            {&m_engine},
            [&done] {
                QCoreApplication::processEvents();
                return done();
            },
            milliseconds);
    }

    int AddLocalAccount()
    {
        EngineAccountConfig local;
        local.identity = u"\"Alice\" <sip:alice@127.0.0.1>"_s;
        // A local account has no registrar, so calls go straight to an address with a port. A
        // negative id means failure, and callers assert against it.
        return m_engine.addAccount(local, true, nullptr);
    }

    // An account registered at the peer, which is also its outbound proxy.
    int AddRegisteredAccount(bool messageWaiting)
    {
        EngineAccountConfig account;
        account.identity = u"\"Alice\" <sip:alice@peer.test>"_s;
        // peer.test does not resolve. Making the peer both registrar and proxy sends REGISTER,
        // SUBSCRIBE and MESSAGE for that domain to the peer.
        account.registrar = u"sip:127.0.0.1:%1"_s.arg(m_peer.port());
        account.proxies = {u"sip:127.0.0.1:%1"_s.arg(m_peer.port())};
        account.messageWaiting = messageWaiting;
        const int accountId = m_engine.addAccount(account, true, nullptr);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions
        // returning void. A failed registration still returns the id, and the test goes on to fail
        // later.
        EXPECT_TRUE(Iterate([&] { return m_engine.accountInfo(accountId).statusCode == 200; }));
        return accountId;
    }

    QTemporaryDir m_data;
    int m_port = 0;
    // Before the engine: what is still up when it stops reports its end into them.
    Reports m_reports;
    LinphoneEngine m_engine;
    EngineTest::ScriptedPeer m_peer;
};

// A call to the peer, answered: what the peer sends inside it arrives as the engine's reports.
TEST_F(EngineEventsTest, RequestsInsideACallAreReported)
{
    const int account = AddLocalAccount();
    ASSERT_GE(account, 0);
    int status = -1;
    const int callId
        = m_engine.makeCall(account, u"sip:peer@127.0.0.1:%1"_s.arg(m_peer.port()).toUtf8(), false, &status);
    ASSERT_EQ(status, EngineStatus::Success);
    // The first media report shows the call was answered and its audio set up. The peer's trace is
    // printed if that never happens.
    ASSERT_TRUE(Iterate([&] { return !m_reports.media.empty(); })) << m_peer.trace();
    EXPECT_EQ(m_reports.media.back().callId, callId);
    EXPECT_EQ(m_reports.media.back().mediaStatus, MediaStatus::Active);
    // The engine's INVITE is the dialog template: each sendInDialog below builds its request from
    // the dialog identifiers in it.
    const QByteArray invite = m_peer.lastRequest("INVITE");
    ASSERT_FALSE(invite.isEmpty());

    // A DTMF relay INFO is a digit; any other INFO is handed over as it came.
    m_peer.sendInDialog(invite, "INFO", "Content-Type: application/dtmf-relay\r\n", "Signal=5\r\nDuration=160\r\n");
    ASSERT_TRUE(Iterate([&] { return !m_reports.digits.empty(); }));
    EXPECT_EQ(m_reports.digits.back(), std::make_pair(callId, '5'));
    m_peer.sendInDialog(invite, "INFO", "Content-Type: text/plain\r\n", "hello");
    ASSERT_TRUE(Iterate([&] { return !m_reports.infos.empty(); }));
    EXPECT_EQ(m_reports.infos.back().callId, callId);
    EXPECT_EQ(m_reports.infos.back().contentType, u"text/plain"_s);
    EXPECT_EQ(m_reports.infos.back().body, "hello");

    // The peer holds the call: one media report, remote hold.
    const size_t mediaBefore = m_reports.media.size();
    // A re-INVITE whose SDP is sendonly means the peer holds the call. The size check below shows
    // it yields exactly one media report, not several.
    m_peer.sendInDialog(invite, "INVITE", "Content-Type: application/sdp\r\n", m_peer.audioSdp("sendonly"));
    ASSERT_TRUE(Iterate([&] { return m_reports.media.size() > mediaBefore; }));
    EXPECT_EQ(m_reports.media.back().mediaStatus, MediaStatus::RemoteHold);
    EXPECT_EQ(m_reports.media.size(), mediaBefore + 1);

    // The peer transfers the call: the engine accepts and places the new call itself.
    const int nobody = EngineTest::FreePorts(27400);
    m_peer.sendInDialog(invite, "REFER",
                        "Refer-To: <sip:carol@127.0.0.1:" + QByteArray::number(nobody)
                            + ">\r\nReferred-By: <sip:peer@127.0.0.1>\r\n");
    ASSERT_TRUE(Iterate([&] { return !m_reports.transfers.empty(); }));
    EXPECT_EQ(m_reports.transfers.back().callId, callId);
    // The engine places the transferred call itself, so the report carries a second, distinct
    // non-negative call id.
    EXPECT_NE(m_reports.transfers.back().newCallId, callId);
    EXPECT_GE(m_reports.transfers.back().newCallId, 0);
    EXPECT_TRUE(m_reports.transfers.back().target.contains(u"carol@127.0.0.1"_s))
        << m_reports.transfers.back().target.toStdString();

    // The end of the call ends its media.
    m_engine.stop();
    ASSERT_FALSE(m_reports.media.empty());
    EXPECT_EQ(m_reports.media.back().mediaStatus, MediaStatus::None);
}

TEST_F(EngineEventsTest, MessagesArriveWithSenderAndType)
{
    const int account = AddLocalAccount();
    ASSERT_GE(account, 0);
    // The non-ASCII characters check that the UTF-8 body arrives decoded as the same QString.
    const QByteArray text = u"Hello there, \u00fcn\u00efcode "_s.toUtf8();
    // Sent straight to the engine's SIP port, with no registrar involved; the request URI names
    // the local account's identity.
    m_peer.sendRequest(m_port, "MESSAGE", "sip:alice@127.0.0.1:" + QByteArray::number(m_port),
                       "Content-Type: text/plain;charset=UTF-8\r\n", text);
    ASSERT_TRUE(Iterate([&] { return !m_reports.pagers.empty(); }));
    const Reports::Pager &pager = m_reports.pagers.back();
    EXPECT_EQ(pager.accountId, account);
    EXPECT_TRUE(pager.from.contains(u"peer@127.0.0.1"_s)) << pager.from.toStdString();
    EXPECT_TRUE(pager.contentType.startsWith(u"text/plain"_s)) << pager.contentType.toStdString();
    EXPECT_EQ(pager.text, QString::fromUtf8(text));
    // The peer records the status codes of responses it receives; the engine must have accepted
    // the MESSAGE with 200.
    ASSERT_FALSE(m_peer.responses("MESSAGE").empty());
    EXPECT_EQ(m_peer.responses("MESSAGE").back(), 200);
}

TEST_F(EngineEventsTest, UndeliveredMessageIsReported)
{
    // Scripted before the account exists, so the first MESSAGE that reaches the peer is refused
    // with 404.
    m_peer.answer("MESSAGE", 404, "Not Found");
    const int account = AddRegisteredAccount(false);
    ASSERT_EQ(m_engine.sendMessage(account, "sip:nobody@peer.test", u"are you there?"_s), EngineStatus::Success);
    // The failure report names the recipient; the body check further down shows the MESSAGE really
    // reached the peer.
    ASSERT_TRUE(Iterate([&] { return !m_reports.pagerStatuses.empty(); }));
    EXPECT_TRUE(m_reports.pagerStatuses.back().to.contains(u"nobody@peer.test"_s))
        << m_reports.pagerStatuses.back().to.toStdString();
    // liblinphone 5.1 loses the response before it reports the failure: no code, no phrase,
    // rather than made-up ones.
    EXPECT_EQ(m_reports.pagerStatuses.back().code, 0);
    EXPECT_TRUE(m_reports.pagerStatuses.back().reason.isEmpty());
    const QByteArray message = m_peer.lastRequest("MESSAGE");
    EXPECT_EQ(EngineTest::ScriptedPeer::Body(message), "are you there?");
}

TEST_F(EngineEventsTest, VoicemailBoxIsWatchedOnceRegistered)
{
    const int account = AddRegisteredAccount(true);
    // The engine subscribes only after registering, so the wait starts after AddRegisteredAccount
    // has seen 200.
    ASSERT_TRUE(Iterate([&] { return !m_peer.lastRequest("SUBSCRIBE").isEmpty(); }));
    const QByteArray subscribe = m_peer.lastRequest("SUBSCRIBE");
    EXPECT_EQ(EngineTest::ScriptedPeer::Header(subscribe, "Event"), "message-summary");
    // The NOTIFY goes inside the SUBSCRIBE's dialog. The report must carry the registered
    // account's id, its content type, and its body unchanged.
    m_peer.sendInDialog(subscribe, "NOTIFY",
                        "Event: message-summary\r\nSubscription-State: active;expires=3600\r\n"
                        "Content-Type: application/simple-message-summary\r\n",
                        "Messages-Waiting: yes\r\nVoice-Message: 2/0\r\n");
    ASSERT_TRUE(Iterate([&] { return !m_reports.mwis.empty(); }));
    EXPECT_EQ(m_reports.mwis.back().accountId, account);
    EXPECT_EQ(m_reports.mwis.back().contentType, u"application/simple-message-summary"_s);
    EXPECT_TRUE(m_reports.mwis.back().body.startsWith("Messages-Waiting: yes"));

    ASSERT_FALSE(m_peer.responses("NOTIFY").empty());
    EXPECT_EQ(m_peer.responses("NOTIFY").back(), 200);

    // Removing the account ends the subscription.
    m_engine.removeAccount(account);
    // An un-SUBSCRIBE is recognised here by the Expires header of the latest SUBSCRIBE reaching
    // "0".
    EXPECT_TRUE(
        Iterate([&] { return EngineTest::ScriptedPeer::Header(m_peer.lastRequest("SUBSCRIBE"), "Expires") == "0"; }));
}

TEST_F(EngineEventsTest, NoVoicemailBoxNoSubscription)
{
    AddRegisteredAccount(false);
    // A condition that never holds turns Iterate into a plain 300 ms wait, so its result is
    // ignored.
    Iterate([] { return false; }, 300);
    EXPECT_TRUE(m_peer.lastRequest("SUBSCRIBE").isEmpty());
}

// What the call options and the call operations put on the wire.
TEST_F(EngineEventsTest, CallOptionsOnTheWire)
{
    const int account = AddLocalAccount();
    ASSERT_GE(account, 0);
    CallOptions options;
    // Hiding the caller id should add "Privacy: id" and an anonymous From. Turning telephone
    // events off should drop telephone-event from the offered SDP.
    options.hideCallerId = true;
    options.telephoneEvents = false;
    int status = -1;
    const int callId
        = m_engine.makeCall(account, u"sip:peer@127.0.0.1:%1"_s.arg(m_peer.port()).toUtf8(), options, &status);
    ASSERT_EQ(status, EngineStatus::Success);
    ASSERT_TRUE(Iterate([&] { return !m_reports.media.empty(); })) << m_peer.trace();
    const QByteArray invite = m_peer.lastRequest("INVITE");
    EXPECT_EQ(EngineTest::ScriptedPeer::Header(invite, "Privacy"), "id");
    const QByteArray from = EngineTest::ScriptedPeer::Header(invite, "From");
    EXPECT_TRUE(from.contains("\"Anonymous\" <sip:anonymous@anonymous.invalid>")) << from.toStdString();
    EXPECT_FALSE(EngineTest::ScriptedPeer::Body(invite).contains("telephone-event"));

    // The maximum duration's hang-up names its reason in the BYE; nothing in the text can
    // end the header or add one.
    ASSERT_EQ(m_engine.hangupWithReason(callId, u"Call duration \"exceeded\"\r\nX-Injected: 1"_s),
              EngineStatus::Success);
    ASSERT_TRUE(Iterate([&] { return !m_peer.lastRequest("BYE").isEmpty(); }));
    const QByteArray bye = m_peer.lastRequest("BYE");
    EXPECT_EQ(EngineTest::ScriptedPeer::Header(bye, "Reason"),
              "SIP ;cause=200; text=\"Call duration exceededX-Injected: 1\"");
    EXPECT_TRUE(EngineTest::ScriptedPeer::Header(bye, "X-Injected").isEmpty());

    // By default telephone events are offered again.
    m_engine.makeCall(account, u"sip:peer@127.0.0.1:%1"_s.arg(m_peer.port()).toUtf8(), false, &status);
    ASSERT_TRUE(Iterate([&] { return m_peer.lastRequest("INVITE") != invite; }));
    EXPECT_TRUE(EngineTest::ScriptedPeer::Body(m_peer.lastRequest("INVITE")).contains("telephone-event"));
}

// An incoming call rings only when told to, and a refusal carries its reason text.
TEST_F(EngineEventsTest, RingingAndRefusalOnTheWire)
{
    ASSERT_GE(AddLocalAccount(), 0);
    const QByteArray uri = "sip:alice@127.0.0.1:" + QByteArray::number(m_port);
    m_peer.sendRequest(m_port, "INVITE", uri, "Content-Type: application/sdp\r\nUser-Agent: Peer/1.0\r\n",
                       m_peer.audioSdp("sendrecv"));
    ASSERT_TRUE(Iterate([&] { return !m_reports.incoming.empty(); }));
    const int callId = m_reports.incoming.back();
    // The lower-case name finds the User-Agent header sent above.
    EXPECT_EQ(m_engine.callHeader(callId, "user-agent"), "Peer/1.0");
    // A 200 ms pause with no answer: the peer must have seen only 100 Trying, so the engine did
    // not ring by itself.
    Iterate([] { return false; }, 200);
    EXPECT_EQ(m_peer.responses("INVITE"), std::vector<int>{100});

    ASSERT_EQ(m_engine.answer(callId, 180, false, {}), EngineStatus::Success);
    // Two responses are now recorded: the earlier 100 and this 180.
    ASSERT_TRUE(Iterate([&] { return m_peer.responses("INVITE").size() == 2; }));
    EXPECT_EQ(m_peer.responses("INVITE").back(), 180);

    ASSERT_EQ(m_engine.answer(callId, 486, false, u"Do Not Disturb"_s), EngineStatus::Success);
    ASSERT_TRUE(Iterate([&] { return m_peer.responses("INVITE").back() == 486; }));
    // The refusal's reason text is looked for in the peer's trace as a quoted text= parameter.
    EXPECT_TRUE(m_peer.trace().find("text=\"Do Not Disturb\"") != std::string::npos) << m_peer.trace();
}

// An answered call follows the DTMF choice too: for in-band digits its answer leaves the
// offered telephone events out, so the caller sends tones; otherwise it takes them.
TEST_F(EngineEventsTest, AnswersOfferTelephoneEventsOnlyWhenChosen)
{
    struct Case
    {
        const char *name;
        bool telephoneEvents;
    };
    // Each case restarts the engine with its own telephoneEvents setting and stops it at the end
    // of the loop, so the next start begins fresh.
    const Case cases[] = {{"in-band digits", false}, {"telephone events", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EngineConfig config = EngineTest::LoopbackConfig(m_data.path(), m_port);
        config.rtpPortMin = 27200;
        config.rtpPortMax = 27249;
        config.telephoneEvents = c.telephoneEvents;
        ASSERT_TRUE(m_engine.start(config));
        m_engine.setCallbacks(m_reports.callbacks());
        // Cleared so that the wait below sees this round's incoming call, not the previous one.
        m_reports.incoming.clear();
        ASSERT_GE(AddLocalAccount(), 0);
        const QByteArray uri = "sip:alice@127.0.0.1:" + QByteArray::number(m_port);
        // The previous round's 200 answer is remembered so the wait only accepts a new one.
        const QByteArray earlier = m_peer.lastResponse("INVITE", 200);
        m_peer.sendRequest(m_port, "INVITE", uri, "Content-Type: application/sdp\r\n", m_peer.audioSdp("sendrecv"));
        ASSERT_TRUE(Iterate([&] { return !m_reports.incoming.empty(); }));
        ASSERT_EQ(m_engine.answer(m_reports.incoming.back(), 200, false, {}), EngineStatus::Success);
        QByteArray answer;
        ASSERT_TRUE(Iterate([&] {
            answer = m_peer.lastResponse("INVITE", 200);
            return !answer.isEmpty() && answer != earlier;
        })) << m_peer.trace();
        const QByteArray sdp = EngineTest::ScriptedPeer::Body(answer);
        EXPECT_TRUE(sdp.contains("m=audio")) << sdp.toStdString();
        // The answer's SDP must contain telephone-event exactly when the case enables it, since
        // the peer's offer always includes it.
        EXPECT_EQ(sdp.contains("telephone-event"), c.telephoneEvents) << sdp.toStdString();
        m_engine.stop();
    }
}

// A removed account counts as leaving until its un-REGISTER is answered, so that the system
// sleeps only after it reached the server.
TEST_F(EngineEventsTest, ARemovedAccountLeavesWhenItsUnregisterIsAnswered)
{
    const int account = AddRegisteredAccount(false);
    ASSERT_GE(account, 0);
    // Registered and still present, so nothing is leaving yet.
    EXPECT_FALSE(m_engine.accountsLeaving());
    const QByteArray registration = m_peer.lastRequest("REGISTER");

    m_engine.removeAccount(account);
    // True at once after removeAccount, before any iteration has sent the un-REGISTER.
    EXPECT_TRUE(m_engine.accountsLeaving());
    ASSERT_TRUE(Iterate([&] { return !m_engine.accountsLeaving(); })) << m_peer.trace();
    // The peer received the un-REGISTER (and answered it, as it answers every REGISTER) before
    // the engine stopped counting the account as leaving.
    const QByteArray unregister = m_peer.lastRequest("REGISTER");
    ASSERT_NE(unregister, registration) << m_peer.trace();
    const QByteArray expires = EngineTest::ScriptedPeer::Header(unregister, "Expires");
    const QByteArray contact = EngineTest::ScriptedPeer::Header(unregister, "Contact");
    // The un-REGISTER may carry its zero expiry either in the Expires header or as a Contact
    // parameter; either form is accepted.
    EXPECT_TRUE(expires == "0" || contact.contains("expires=0")) << unregister.toStdString();
}

} // namespace
