#include "sip/engine_text.h"
#include "sip/linphone_engine.h"

#include "tests/integration/call_reports.h"
#include "tests/integration/engine_test_support.h"
#include "tests/integration/kamailio_server.h"
#include "tests/unit/qt_printers.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

using Reports = EngineTest::CallReports;

// One user of sip.test: an engine on 127.0.0.1 registered at the test's Kamailio.
struct User
{
    QString name;
    QTemporaryDir data;
    // Before the engine: a call still up when it stops reports its end into them.
    Reports reports;
    std::vector<int> registrations;
    LinphoneEngine engine;
    int account = -1;

    QByteArray uri() const { return u"sip:%1@sip.test"_s.arg(name).toUtf8(); }
};

// Three phones calling each other through Kamailio, as calls between registered accounts
// go: the local conference and the attended transfer need the registrar (liblinphone keeps
// local-account calls out of conferences, and an attended transfer's Refer-To names the
// target by its address of record).
class KamailioCallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_kamailio.start(25700)) << m_kamailio.error().toStdString();
        const std::array<QString, 3> names{u"alice"_s, u"bob"_s, u"carol"_s};
        int port = 25730;
        for (size_t i = 0; i < names.size(); ++i) {
            auto user = std::make_unique<User>();
            user->name = names[i];
            ASSERT_TRUE(user->data.isValid());
            port = EngineTest::FreePorts(port);
            ASSERT_GT(port, 0);
            EngineConfig config = EngineTest::LoopbackConfig(user->data.path(), port++);
            config.rtpPortMin = 29000 + static_cast<int>(i) * 50;
            config.rtpPortMax = config.rtpPortMin + 49;
            ASSERT_TRUE(user->engine.start(config));
            User *raw = user.get();
            Engine::Callbacks callbacks = user->reports.callbacks();
            callbacks.onRegState2 = [raw](int, int code) { raw->registrations.push_back(code); };
            user->engine.setCallbacks(std::move(callbacks));

            EngineAccountConfig account;
            account.identity = u"<sip:%1@sip.test>"_s.arg(names[i]);
            account.registrar = u"sip:127.0.0.1:%1"_s.arg(m_kamailio.port());
            // Calls to sip.test go through the registrar, which knows where each user is.
            account.proxies = {account.registrar};
            account.transport = Transport::Udp;
            account.authUser = names[i];
            account.password = names[i] + u"pw"_s;
            int status = -1;
            user->account = user->engine.addAccount(account, true, &status);
            ASSERT_GE(user->account, 0) << status;
            m_users.push_back(std::move(user));
        }
        ASSERT_TRUE(Iterate([this] {
            return std::all_of(m_users.begin(), m_users.end(),
                               [](const auto &user) { return !user->registrations.empty(); });
        })) << m_kamailio.log().toStdString();
        for (const auto &user : m_users)
            ASSERT_EQ(user->registrations.back(), 200) << user->name.toStdString();
    }

    User &alice() const { return *m_users[0]; }
    User &bob() const { return *m_users[1]; }
    User &carol() const { return *m_users[2]; }

    bool Iterate(const std::function<bool()> &done, int milliseconds = 10000)
    {
        return EngineTest::IterateUntil({&alice().engine, &bob().engine, &carol().engine}, done, milliseconds);
    }

    // Alice calls `callee`, who answers: the call's id on Alice's side and on the callee's.
    std::pair<int, int> Connect(User &callee)
    {
        int status = -1;
        const int callerId = alice().engine.makeCall(alice().account, callee.uri(), false, &status);
        EXPECT_EQ(status, EngineStatus::Success);
        const size_t before = callee.reports.incoming.size();
        if (!Iterate([&] { return callee.reports.incoming.size() > before; })) {
            ADD_FAILURE() << callee.name.toStdString() << " was not called\n" << m_kamailio.log().toStdString();
            return {callerId, -1};
        }
        const int calleeId = callee.reports.incoming.back();
        EXPECT_EQ(callee.engine.answer(calleeId, 200, false, QString()), EngineStatus::Success);
        EXPECT_TRUE(Iterate([&] { return Streaming(alice(), callerId) && Streaming(callee, calleeId); }))
            << callee.name.toStdString();
        return {callerId, calleeId};
    }

    // Alice talks to Bob, then to Carol, which puts Bob on hold.
    struct TwoCalls
    {
        int toBob, bobs, toCarol, carols;
    };
    TwoCalls ConnectBoth()
    {
        const auto [toBob, bobs] = Connect(bob());
        const auto [toCarol, carols] = Connect(carol());
        EXPECT_TRUE(Iterate([&] { return Held(toBob, bobs); })) << States(toBob, bobs).toStdString();
        return {toBob, bobs, toCarol, carols};
    }

    // Alice holds her call with Bob, and both sides know it.
    bool Held(int toBob, int bobs) const
    {
        return MediaOf(alice(), toBob) == MediaStatus::LocalHold && MediaOf(bob(), bobs) == MediaStatus::RemoteHold;
    }

    // Both ends of Alice's call with `callee` and where it stands, for failure messages.
    QString States(int callerId, int calleeId) const
    {
        QString text;
        for (const auto &[user, id] : {std::pair{&alice(), callerId}, std::pair{m_users[1].get(), calleeId}}) {
            const std::optional<CallSnapshot> call = user->engine.callSnapshot(id);
            text += u"%1 call %2: state %3 media %4 conference %5\n"_s.arg(user->name)
                        .arg(id)
                        .arg(call ? int(call->state) : -1)
                        .arg(call ? int(call->mediaStatus) : -1)
                        .arg(user->engine.inConference(id));
        }
        return text;
    }

    // The call is up with its media flowing both ways (not held by either side).
    static bool Streaming(const User &user, int callId)
    {
        const std::optional<CallSnapshot> call = user.engine.callSnapshot(callId);
        return call && call->state == CallState::Confirmed && call->mediaStatus == MediaStatus::Active;
    }
    static MediaStatus MediaOf(const User &user, int callId)
    {
        const std::optional<CallSnapshot> call = user.engine.callSnapshot(callId);
        return call ? call->mediaStatus : MediaStatus::None;
    }

    EngineTest::KamailioServer m_kamailio;
    std::vector<std::unique_ptr<User>> m_users;
};

// Merge: Bob and Carol join Alice's conference and talk again; separate: Bob leaves it, held.
TEST_F(KamailioCallTest, ConferenceMergesAndSeparates)
{
    const TwoCalls calls = ConnectBoth();
    ASSERT_GE(calls.bobs, 0);
    ASSERT_GE(calls.carols, 0);
    Engine &engine = alice().engine;
    const auto bobHears = [&] { return Streaming(alice(), calls.toBob) && Streaming(bob(), calls.bobs); };

    EXPECT_EQ(engine.conferenceAdd(calls.toBob), EngineStatus::Success);
    EXPECT_EQ(engine.conferenceAdd(calls.toCarol), EngineStatus::Success);
    EXPECT_TRUE(engine.inConference(calls.toBob));
    EXPECT_TRUE(engine.inConference(calls.toCarol));
    // The held member was taken off hold to join.
    EXPECT_TRUE(Iterate(bobHears)) << States(calls.toBob, calls.bobs).toStdString();
    EXPECT_TRUE(Iterate([&] { return Streaming(carol(), calls.carols); }));

    // Separated, Bob is held again; Carol, left alone with Alice, talks on (liblinphone turns
    // a conference of one back into a plain call).
    EXPECT_EQ(engine.conferenceRemove(calls.toBob), EngineStatus::Success);
    EXPECT_FALSE(engine.inConference(calls.toBob));
    EXPECT_TRUE(Iterate([&] { return Held(calls.toBob, calls.bobs); }))
        << States(calls.toBob, calls.bobs).toStdString();
    EXPECT_TRUE(Iterate([&] { return Streaming(carol(), calls.carols); }));

    // Merged again, Bob hears Carol again. Turning the conference of one back into a plain call
    // re-INVITEs Carol at a moment of liblinphone's choosing, and a call in the middle of a
    // re-INVITE cannot join (InvalidCallState): each call joins once its engine takes it.
    const auto joins = [this, &engine](int callId) {
        return Iterate([&engine, callId] {
            return engine.inConference(callId) || engine.conferenceAdd(callId) == EngineStatus::Success;
        });
    };
    EXPECT_TRUE(joins(calls.toBob));
    EXPECT_TRUE(joins(calls.toCarol));
    EXPECT_TRUE(engine.inConference(calls.toBob));
    EXPECT_TRUE(engine.inConference(calls.toCarol));
    EXPECT_TRUE(Iterate(bobHears)) << States(calls.toBob, calls.bobs).toStdString();

    engine.hangup(calls.toBob, 0);
    engine.hangup(calls.toCarol, 0);
    EXPECT_TRUE(Iterate([&] { return bob().reports.ended(calls.bobs) && carol().reports.ended(calls.carols); }));
}

// Alice talks to Bob, then to Carol, and hands Bob over to Carol: Bob's new call replaces
// Carol's call with Alice, and Alice's two calls end.
TEST_F(KamailioCallTest, AttendedTransferReplacesTheTargetsCall)
{
    const auto [toBob, bobsCall, toCarol, carolsCall] = ConnectBoth();
    ASSERT_GE(bobsCall, 0);
    ASSERT_GE(carolsCall, 0);

    ASSERT_EQ(alice().engine.transferReplacing(toBob, toCarol), EngineStatus::Success);
    ASSERT_TRUE(Iterate([&] { return !carol().reports.replaced.empty(); })) << m_kamailio.log().toStdString();
    EXPECT_EQ(carol().reports.replaced.front().first, carolsCall);
    const int carolsNewCall = carol().reports.replaced.front().second;
    EXPECT_TRUE(Iterate([&] { return Streaming(carol(), carolsNewCall); }));
    const std::optional<CallSnapshot> replacing = carol().engine.callSnapshot(carolsNewCall);
    ASSERT_TRUE(replacing);
    EXPECT_TRUE(replacing->remoteAddress.contains(u"sip:bob@sip.test"_s)) << replacing->remoteAddress.toStdString();
    EXPECT_TRUE(Iterate([&] { return alice().reports.ended(toBob) && alice().reports.ended(toCarol); }));
    EXPECT_TRUE(carol().reports.ended(carolsCall));
    EXPECT_FALSE(carol().reports.ended(carolsNewCall));
    // Alice heard how it went.
    EXPECT_FALSE(alice().reports.transferCodes.empty());

    carol().engine.hangup(carolsNewCall, 0);
    EXPECT_TRUE(Iterate([&] { return carol().reports.ended(carolsNewCall); }));
}

} // namespace
