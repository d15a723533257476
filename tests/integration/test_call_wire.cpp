#include "app/translation.h"
#include "sip/engine_text.h"
#include "tests/integration/phone_harness.h"
#include "tests/integration/sipp_peer.h"
#include "tests/unit/qt_printers.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QString Online = Translate(u"Online"_s);

QStringList Keys(std::initializer_list<std::pair<QString, QString>> keys)
{
    QStringList arguments;
    for (const auto &[name, value] : keys)
        arguments << u"-key"_s << name << value;
    return arguments;
}

// The phone registered at a sipp peer that also takes its calls (two sipp calls: the
// registration and the INVITE).
class CallWireTest : public ::testing::Test
{
protected:
    // Starts sipp and the phone, and waits for the registration.
    void Register(EngineTest::SippPeer &peer, const std::function<void(AccountConfig &)> &adjust = {})
    {
        ASSERT_TRUE(peer.start(25900)) << peer.logs().toStdString();
        AccountConfig account = EngineTest::TestAccount(u"127.0.0.1:%1"_s.arg(peer.port()));
        if (adjust)
            adjust(account);
        m_phone.useAccount(account);
        // Media ports of its own, away from liblinphone's default 7078 that another phone on
        // this machine may hold.
        m_phone.settings.rtpPortMin = 26600;
        m_phone.settings.rtpPortMax = 26699;
        ASSERT_TRUE(m_phone.start());
        ASSERT_TRUE(m_phone.waitForStatus(Online)) << peer.logs().toStdString();
    }

    // Calls from the registered account; the call id.
    int Call(const QString &uri)
    {
        int status = -1;
        const int callId = m_phone.engine().makeCall(m_phone.control.mainAccountId(), uri.toUtf8(), false, &status);
        EXPECT_EQ(status, EngineStatus::Success);
        return callId;
    }

    // Waits for the call's end and for the engine to let it go.
    void ExpectEnd(int callId, int code, EngineTest::SippPeer &peer)
    {
        ASSERT_TRUE(m_phone.waitForCallState(callId, CallState::Disconnected)) << peer.logs().toStdString();
        EXPECT_EQ(m_phone.window.lastCallState(callId)->lastStatusCode, code);
        EXPECT_TRUE(EngineTest::RunEventsUntil([&] { return !m_phone.engine().callSnapshot(callId); }, 5000));
    }

    // Takes the account out (un-REGISTER) and waits for sipp's verdict.
    void Finish(EngineTest::SippPeer &peer)
    {
        m_phone.control.switchAccount(1);
        EXPECT_EQ(peer.waitForExit(15000), 0) << peer.logs().toStdString();
    }

    EngineTest::Phone m_phone{25940};
};

// The outbound proxies become the INVITE's route set; the first one is where it goes. The call
// leaves from the account it was made on.
TEST_F(CallWireTest, InviteCarriesTheOutboundProxiesAsRoutes)
{
    EngineTest::SippPeer proxy(u"uas_invite_route.xml"_s,
                               Keys({{u"ruri"_s, u"sip:bob@sip.test"_s},
                                     {u"route1"_s, u"<sip:127.0.0.1:{port};lr>"_s},
                                     {u"route2"_s, u"<sip:proxy2.sip.test;lr>"_s},
                                     {u"from_uri"_s, u"sip:alice@sip.test"_s}})
                                   + QStringList{u"-m"_s, u"2"_s});
    Register(proxy, [](AccountConfig &account) { account.proxy = account.server + u" proxy2.sip.test"_s; });

    const int callId = Call(u"<sip:bob@sip.test>"_s);
    ASSERT_GE(callId, 0);
    const std::optional<CallSnapshot> placed = m_phone.engine().callSnapshot(callId);
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->callId, callId);
    EXPECT_EQ(placed->role, CallRole::Caller);
    EXPECT_EQ(placed->accountId, m_phone.control.mainAccountId());
    EXPECT_TRUE(placed->remoteAddress.contains(u"sip:bob@sip.test"_s)) << placed->remoteAddress.toStdString();

    ExpectEnd(callId, 486, proxy);
    Finish(proxy);
}

// The audio payload types of the offer follow `audioCodecs`.
TEST_F(CallWireTest, OfferListsTheCodecsInTheConfiguredOrder)
{
    struct Case
    {
        const char *name;
        QString audioCodecs;
        QString payloadTypes;
    };
    const Case cases[] = {
        {"G.711 u-law first", u"PCMU/8000/1 PCMA/8000/1"_s, u"0 8"_s},
        {"G.711 A-law first", u"PCMA/8000/1 PCMU/8000/1"_s, u"8 0"_s},
        {"G.722 between them", u"PCMA/8000/1 G722/16000/1 PCMU/8000/1"_s, u"8 9 0"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_phone.control.StopEngine();
        m_phone.settings.audioCodecs = c.audioCodecs;
        EngineTest::SippPeer callee(
            u"uas_invite_sdp.xml"_s,
            Keys({{u"codecs"_s, c.payloadTypes}, {u"answer"_s, u"486"_s}, {u"bye_ms"_s, u"0"_s}})
                + QStringList{u"-m"_s, u"2"_s});
        Register(callee);
        const int callId = Call(u"sip:callee@127.0.0.1:%1"_s.arg(callee.port()));
        ASSERT_GE(callId, 0);
        ExpectEnd(callId, 486, callee);
        // Only the listed codecs (and telephone-event) are offered.
        static const QRegularExpression mLine(u"m=audio \\d+ RTP/AVP ([0-9 ]+)\\r?\\n"_s);
        const QRegularExpressionMatch offer = mLine.match(callee.messages());
        ASSERT_TRUE(offer.hasMatch()) << callee.logs().toStdString();
        EXPECT_TRUE(offer.captured(1).startsWith(c.payloadTypes + u' ')) << offer.captured(0).toStdString();
        EXPECT_EQ(offer.captured(1).split(u' ').size(), c.payloadTypes.split(u' ').size() + 1)
            << offer.captured(0).toStdString();
        Finish(callee);
    }
}

// SRTP is the account's: required (RTP/SAVP with keys) when mandatory; when optional plain
// RTP/AVP with SRTP as an RFC 5939 alternative (keys in a=acap), which a callee without SRTP
// can take as it is.
TEST_F(CallWireTest, OfferCarriesTheAccountsSrtp)
{
    struct Case
    {
        const char *name;
        QString srtp;
        QString profile;
        QString keys; // how the first key is offered; empty: no keys
    };
    const Case cases[] = {
        {"off", {}, u"RTP/AVP"_s, {}},
        {"optional", u"optional"_s, u"RTP/AVP"_s, u"a=acap:1 crypto:1 "_s},
        {"mandatory", u"mandatory"_s, u"RTP/SAVP"_s, u"a=crypto:1 "_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_phone.control.StopEngine();
        EngineTest::SippPeer callee(u"uas_invite_sdp.xml"_s,
                                    Keys({{u"codecs"_s, u"8 0"_s}, {u"answer"_s, u"486"_s}, {u"bye_ms"_s, u"0"_s}})
                                        + QStringList{u"-m"_s, u"2"_s});
        Register(callee, [&c](AccountConfig &account) { account.SRTP = c.srtp; });
        const int callId = Call(u"sip:callee@127.0.0.1:%1"_s.arg(callee.port()));
        ASSERT_GE(callId, 0);
        ExpectEnd(callId, 486, callee);
        static const QRegularExpression mLine(u"m=audio \\d+ (\\S+) "_s);
        const QString invite = callee.messages();
        EXPECT_EQ(mLine.match(invite).captured(1), c.profile);
        if (c.keys.isEmpty())
            EXPECT_FALSE(invite.contains(u"crypto:"_s));
        else
            EXPECT_TRUE(invite.contains(c.keys));
        Finish(callee);
    }
}

// An answered call ends with a BYE from either side and reads as a normal clearing.
TEST_F(CallWireTest, AnsweredCallEndsByEitherSide)
{
    struct Case
    {
        const char *name;
        QString byeMilliseconds; // 0: the phone hangs up
    };
    const Case cases[] = {
        {"the phone hangs up", u"0"_s},
        {"the callee hangs up", u"300"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_phone.control.StopEngine();
        EngineTest::SippPeer callee(
            u"uas_invite_sdp.xml"_s,
            Keys({{u"codecs"_s, u"8 0"_s}, {u"answer"_s, u"200"_s}, {u"bye_ms"_s, c.byeMilliseconds}})
                + QStringList{u"-m"_s, u"2"_s});
        Register(callee);
        const int callId = Call(u"sip:callee@127.0.0.1:%1"_s.arg(callee.port()));
        ASSERT_GE(callId, 0);
        ASSERT_TRUE(m_phone.waitForCallState(callId, CallState::Confirmed)) << callee.logs().toStdString();
        const std::optional<CallSnapshot> confirmed = m_phone.engine().callSnapshot(callId);
        ASSERT_TRUE(confirmed);
        EXPECT_EQ(confirmed->state, CallState::Confirmed);
        EXPECT_EQ(confirmed->mediaStatus, MediaStatus::Active);
        EXPECT_FALSE(confirmed->sipCallId.isEmpty());
        if (c.byeMilliseconds == u"0"_s) {
            EXPECT_EQ(m_phone.engine().hangup(callId, 0), EngineStatus::Success);
        }
        ExpectEnd(callId, 200, callee);
        EXPECT_EQ(m_phone.engine().hangup(callId, 0), EngineStatus::CallNotFound);
        Finish(callee);
    }
}

} // namespace
