#include "sip/engine_text.h"
#include "sip/linphone_engine.h"

#include "tests/integration/call_reports.h"
#include "tests/integration/engine_test_support.h"
#include "tests/unit/qt_printers.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using Reports = EngineTest::CallReports;

// Two engines on 127.0.0.1 calling each other: A places calls from the account it is told,
// B takes them on its local account.
class EngineCallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dataA.isValid() && m_dataB.isValid());
        const int portA = EngineTest::FreePorts(26200);
        const int portB = EngineTest::FreePorts(portA + 1);
        ASSERT_GT(portA, 0);
        ASSERT_GT(portB, 0);
        EngineConfig a = EngineTest::LoopbackConfig(m_dataA.path(), portA);
        a.rtpPortMin = 26300;
        a.rtpPortMax = 26349;
        EngineConfig b = EngineTest::LoopbackConfig(m_dataB.path(), portB);
        b.rtpPortMin = 26350;
        b.rtpPortMax = 26399;
        ASSERT_TRUE(m_a.start(a));
        ASSERT_TRUE(m_b.start(b));
        m_a.setCallbacks(m_reportsA.callbacks());
        m_b.setCallbacks(m_reportsB.callbacks());

        EngineAccountConfig alice;
        alice.identity = u"\"Alice\" <sip:alice@127.0.0.1>"_s;
        alice.lowerPriority = true;
        m_alice = m_a.addAccount(alice, true, nullptr);
        EngineAccountConfig carol;
        carol.identity = u"\"Carol\" <sip:carol@example.invalid>"_s;
        m_carol = m_a.addAccount(carol, false, nullptr);
        // A local account with an empty user name has an identity of the host alone.
        EngineAccountConfig desk;
        desk.identity = u"\"Desk\" <sip:127.0.0.1>"_s;
        desk.lowerPriority = true;
        m_desk = m_a.addAccount(desk, false, nullptr);
        EngineAccountConfig bob;
        bob.identity = u"<sip:bob@127.0.0.1>"_s;
        ASSERT_EQ(m_b.addAccount(bob, true, nullptr), 0);
        ASSERT_GE(m_alice, 0);
        ASSERT_GE(m_carol, 0);
        ASSERT_GE(m_desk, 0);
        m_bobUri = u"sip:bob@127.0.0.1:%1"_s.arg(portB).toUtf8();
    }

    bool Iterate(const std::function<bool()> &done, int milliseconds = 10000)
    {
        return EngineTest::IterateUntil({&m_a, &m_b}, done, milliseconds);
    }

    // A calls B from `accountId`; the ids of the call on both sides.
    std::pair<int, int> Ring(int accountId)
    {
        int status = -1;
        const int callerId = m_a.makeCall(accountId, m_bobUri, false, &status);
        EXPECT_EQ(status, EngineStatus::Success);
        const size_t before = m_reportsB.incoming.size();
        EXPECT_TRUE(Iterate([&] { return m_reportsB.incoming.size() > before; }));
        return {callerId, m_reportsB.incoming.empty() ? -1 : m_reportsB.incoming.back()};
    }

    // Both sides let go of their calls (liblinphone's Released).
    bool Released(int callerId, int calleeId)
    {
        return Iterate([&] { return !m_a.callSnapshot(callerId) && !m_b.callSnapshot(calleeId); }, 5000);
    }

    QTemporaryDir m_dataA;
    QTemporaryDir m_dataB;
    // Before the engines: a call still up when they stop reports its end into them.
    Reports m_reportsA;
    Reports m_reportsB;
    LinphoneEngine m_a;
    LinphoneEngine m_b;
    int m_alice = -1;
    int m_carol = -1;
    int m_desk = -1;
    QByteArray m_bobUri;
};

// The callee's hang-up of a ringing call is its refusal: a final failure code, 603 otherwise.
TEST_F(EngineCallTest, RefusalCarriesTheGivenCode)
{
    struct Case
    {
        const char *name;
        int code;
        int seen;
    };
    const Case cases[] = {
        {"busy", 486, 486},
        {"temporarily unavailable", 480, 480},
        {"no code declines", 0, 603},
        {"a success code declines", 200, 603},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [callerId, calleeId] = Ring(m_alice);
        ASSERT_GE(callerId, 0);
        ASSERT_GE(calleeId, 0);
        const std::optional<CallSnapshot> ringing = m_b.callSnapshot(calleeId);
        ASSERT_TRUE(ringing);
        EXPECT_EQ(ringing->state, CallState::Incoming);
        EXPECT_EQ(ringing->role, CallRole::Callee);

        EXPECT_EQ(m_b.hangup(calleeId, c.code), EngineStatus::Success);
        ASSERT_TRUE(Iterate([&] { return m_reportsA.ended(callerId); }));
        EXPECT_EQ(m_reportsA.last(callerId)->lastStatusCode, c.seen);
        EXPECT_TRUE(m_reportsB.ended(calleeId));
        EXPECT_TRUE(Released(callerId, calleeId));
    }
}

// The caller's hang-up before an answer cancels the call on both sides.
TEST_F(EngineCallTest, CallerHangsUpBeforeTheAnswer)
{
    const auto [callerId, calleeId] = Ring(m_alice);
    ASSERT_GE(calleeId, 0);
    const std::optional<CallSnapshot> calling = m_a.callSnapshot(callerId);
    ASSERT_TRUE(calling);
    EXPECT_EQ(calling->role, CallRole::Caller);
    EXPECT_NE(calling->state, CallState::Disconnected);

    EXPECT_EQ(m_a.hangup(callerId, 0), EngineStatus::Success);
    ASSERT_TRUE(Iterate([&] { return m_reportsA.ended(callerId) && m_reportsB.ended(calleeId); }));
    EXPECT_EQ(m_reportsA.last(callerId)->lastStatusCode, 487);
    EXPECT_EQ(m_reportsB.last(calleeId)->lastStatusCode, 487);
    EXPECT_TRUE(Released(callerId, calleeId));
    EXPECT_EQ(m_a.hangup(callerId, 0), EngineStatus::CallNotFound);
}

// The account is the caller's choice, not liblinphone's (which would take the default one).
TEST_F(EngineCallTest, CallLeavesFromTheChosenAccount)
{
    struct Case
    {
        const char *name;
        int account;
        QString from;
    };
    const Case cases[] = {
        {"the default account", m_alice, u"sip:alice@127.0.0.1"_s},
        {"another account", m_carol, u"sip:carol@example.invalid"_s},
        // liblinphone wants a user part: the adapter's stand-in.
        {"an account without a user name", m_desk, u"sip:local@127.0.0.1"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [callerId, calleeId] = Ring(c.account);
        ASSERT_GE(calleeId, 0);
        EXPECT_EQ(m_a.callSnapshot(callerId)->accountId, c.account);
        const std::optional<CallSnapshot> incoming = m_b.callSnapshot(calleeId);
        ASSERT_TRUE(incoming);
        EXPECT_TRUE(incoming->remoteAddress.contains(c.from)) << incoming->remoteAddress.toStdString();
        m_a.hangup(callerId, 0);
        EXPECT_TRUE(Released(callerId, calleeId));
    }
}

// Stopping the engine (as saving the settings does) ends its calls and reports their end.
TEST_F(EngineCallTest, StopEndsTheCalls)
{
    const auto [callerId, calleeId] = Ring(m_alice);
    ASSERT_GE(calleeId, 0);
    m_a.stop();
    EXPECT_TRUE(m_reportsA.ended(callerId));
    EXPECT_FALSE(m_a.callSnapshot(callerId));
    EXPECT_TRUE(Iterate([&] { return m_reportsB.ended(calleeId); }));
}

// Ringing and the answer are the callee's decisions; hold and resume show on both sides.
TEST_F(EngineCallTest, AnswerHoldAndResume)
{
    const auto [callerId, calleeId] = Ring(m_alice);
    ASSERT_GE(calleeId, 0);
    EXPECT_EQ(m_a.setHold(callerId, true), EngineStatus::InvalidCallState);
    EXPECT_EQ(m_b.answer(calleeId, 180, false, {}), EngineStatus::Success);
    ASSERT_TRUE(Iterate([&] { return m_reportsA.last(callerId)->lastStatusCode == 180; }));
    EXPECT_EQ(m_reportsA.last(callerId)->state, CallState::Early);
    EXPECT_TRUE(m_b.callHeader(calleeId, "user-agent").startsWith("Halcyra/"))
        << m_b.callHeader(calleeId, "User-Agent").toStdString();

    EXPECT_EQ(m_b.answer(calleeId, 200, false, {}), EngineStatus::Success);
    ASSERT_TRUE(Iterate([&] {
        return m_reportsA.mediaOf(callerId) == MediaStatus::Active
            && m_reportsB.mediaOf(calleeId) == MediaStatus::Active;
    }));
    EXPECT_EQ(m_b.answer(calleeId, 200, false, {}), EngineStatus::InvalidCallState);

    EXPECT_EQ(m_a.setHold(callerId, true), EngineStatus::Success);
    ASSERT_TRUE(Iterate([&] {
        return m_reportsA.mediaOf(callerId) == MediaStatus::LocalHold
            && m_reportsB.mediaOf(calleeId) == MediaStatus::RemoteHold;
    }));
    EXPECT_EQ(m_a.setHold(callerId, false), EngineStatus::Success);
    ASSERT_TRUE(Iterate([&] {
        return m_reportsA.mediaOf(callerId) == MediaStatus::Active
            && m_reportsB.mediaOf(calleeId) == MediaStatus::Active;
    }));
    m_a.hangup(callerId, 0);
    EXPECT_TRUE(Released(callerId, calleeId));
    EXPECT_EQ(m_reportsA.mediaOf(callerId), MediaStatus::None);
}

// Digits as telephone events and as the phone's own INFO both arrive as digits.
TEST_F(EngineCallTest, DigitsArriveByEventsAndByInfo)
{
    const auto [callerId, calleeId] = Ring(m_alice);
    ASSERT_GE(calleeId, 0);
    ASSERT_EQ(m_b.answer(calleeId, 200, false, {}), EngineStatus::Success);
    ASSERT_TRUE(Iterate([&] { return m_reportsA.mediaOf(callerId) == MediaStatus::Active; }));

    EXPECT_EQ(m_a.sendDtmf(callerId, u"14#"_s), EngineStatus::Success);
    ASSERT_TRUE(Iterate([&] { return m_reportsB.digits.size() >= 3; }));
    EXPECT_EQ(m_reportsB.digits,
              (std::vector<std::pair<int, char>>{{calleeId, '1'}, {calleeId, '4'}, {calleeId, '#'}}));
    EXPECT_EQ(m_a.sendInfo(callerId, "application/dtmf-relay", "Signal=7\r\nDuration=160"), EngineStatus::Success);
    ASSERT_TRUE(Iterate([&] { return m_reportsB.digits.size() >= 4; }));
    EXPECT_EQ(m_reportsB.digits.back(), std::make_pair(calleeId, '7'));
    EXPECT_EQ(m_a.sendInfo(callerId, "no-slash", "x"), EngineStatus::InvalidArgument);
    m_a.hangup(callerId, 0);
    EXPECT_TRUE(Released(callerId, calleeId));
}

// A refusal's code reaches the caller; the reason text rides in a Reason header.
TEST_F(EngineCallTest, AnswerRefusesWithAnyFailureCode)
{
    const auto [callerId, calleeId] = Ring(m_alice);
    ASSERT_GE(calleeId, 0);
    EXPECT_EQ(m_b.answer(calleeId, 250, false, {}), EngineStatus::InvalidArgument);
    EXPECT_EQ(m_b.answer(calleeId, 486, false, u"Do Not Disturb"_s), EngineStatus::Success);
    ASSERT_TRUE(Iterate([&] { return m_reportsA.ended(callerId); }));
    EXPECT_EQ(m_reportsA.last(callerId)->lastStatusCode, 486);
    EXPECT_TRUE(Released(callerId, calleeId));
}

// A call recorded for a second leaves a WAV file with more than its header.
TEST_F(EngineCallTest, RecordsACallToWav)
{
    const auto [callerId, calleeId] = Ring(m_alice);
    ASSERT_GE(calleeId, 0);
    ASSERT_EQ(m_b.answer(calleeId, 200, false, {}), EngineStatus::Success);
    ASSERT_TRUE(Iterate([&] { return m_reportsA.mediaOf(callerId) == MediaStatus::Active; }));
    const QString file = m_dataA.filePath(u"call.wav"_s);
    EXPECT_EQ(m_a.startRecording(callerId, file), EngineStatus::Success);
    Iterate([] { return false; }, 1000);
    EXPECT_EQ(m_a.stopRecording(callerId), EngineStatus::Success);
    m_a.hangup(callerId, 0);
    EXPECT_TRUE(Released(callerId, calleeId));
    QFile wav(file);
    ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
    const QByteArray data = wav.readAll();
    EXPECT_TRUE(data.startsWith("RIFF"));
    EXPECT_GT(data.size(), 44 + 8000);
}

// B transfers A's call to C blindly: A calls C and its call to B ends.
TEST_F(EngineCallTest, BlindTransfer)
{
    QTemporaryDir dataC;
    const int portC = EngineTest::FreePorts(26500);
    EngineConfig c = EngineTest::LoopbackConfig(dataC.path(), portC);
    c.rtpPortMin = 26550;
    c.rtpPortMax = 26599;
    Reports reportsC;
    LinphoneEngine engineC;
    ASSERT_TRUE(engineC.start(c));
    engineC.setCallbacks(reportsC.callbacks());
    EngineAccountConfig carol;
    carol.identity = u"<sip:carol@127.0.0.1>"_s;
    ASSERT_EQ(engineC.addAccount(carol, true, nullptr), 0);

    const auto [callerId, calleeId] = Ring(m_alice);
    ASSERT_GE(calleeId, 0);
    ASSERT_EQ(m_b.answer(calleeId, 200, false, {}), EngineStatus::Success);
    ASSERT_TRUE(Iterate([&] { return m_reportsA.mediaOf(callerId) == MediaStatus::Active; }));
    EXPECT_EQ(m_b.transfer(calleeId, "not an address"), EngineStatus::InvalidUri);
    ASSERT_EQ(m_b.transfer(calleeId, u"sip:carol@127.0.0.1:%1"_s.arg(portC).toUtf8()), EngineStatus::Success);
    ASSERT_TRUE(EngineTest::IterateUntil({&m_a, &m_b, &engineC}, [&] { return !reportsC.incoming.empty(); }));
    const int atCarol = reportsC.incoming.back();
    ASSERT_EQ(engineC.answer(atCarol, 200, false, {}), EngineStatus::Success);
    ASSERT_TRUE(EngineTest::IterateUntil({&m_a, &m_b, &engineC}, [&] {
        return !m_reportsB.transferCodes.empty() && m_reportsB.transferCodes.back() == 200;
    }));
    EXPECT_TRUE(reportsC.last(atCarol)->remoteAddress.contains(u"alice"_s));
    engineC.stop();
}

// A call of the local account (no server) stays out of the conference: liblinphone 5.1
// crashes when such a member leaves.
TEST_F(EngineCallTest, LocalAccountCallsStayOutOfTheConference)
{
    const auto [callerId, calleeId] = Ring(m_alice);
    ASSERT_GE(calleeId, 0);
    ASSERT_EQ(m_b.answer(calleeId, 200, false, {}), EngineStatus::Success);
    ASSERT_TRUE(Iterate([&] { return m_reportsA.mediaOf(callerId) == MediaStatus::Active; }));
    EXPECT_EQ(m_a.conferenceAdd(callerId), EngineStatus::InvalidOperation);
    EXPECT_FALSE(m_a.inConference(callerId));
    EXPECT_EQ(m_a.conferenceRemove(callerId), EngineStatus::InvalidCallState);
    m_a.hangup(callerId, 0);
    EXPECT_TRUE(Released(callerId, calleeId));
}

// Sound and statistics of a running call, with the engine in its no-sound-card mode.
TEST_F(EngineCallTest, SoundControlsAndQuality)
{
    int microphone = -1;
    int speaker = -1;
    EXPECT_FALSE(m_a.audioLevels(&microphone, &speaker));
    EXPECT_EQ(microphone, 0);
    const auto [callerId, calleeId] = Ring(m_alice);
    ASSERT_GE(calleeId, 0);
    ASSERT_EQ(m_b.answer(calleeId, 200, false, {}), EngineStatus::Success);
    ASSERT_TRUE(Iterate([&] { return m_reportsA.mediaOf(callerId) == MediaStatus::Active; }));
    m_a.setVolumes(100, 0);
    m_a.setSpeakerMuted(true);
    m_a.setMicrophoneMuted(true);
    m_a.playDigitTone('5', 100);
    EXPECT_TRUE(m_a.audioLevels(&microphone, &speaker));
    EXPECT_GE(microphone, 0);
    EXPECT_LE(speaker, 100);
    Iterate([] { return false; }, 1500);
    const std::optional<CallQuality> quality = m_a.callQuality(callerId);
    ASSERT_TRUE(quality);
    // Without sound cards the engines send little or nothing: only the ranges are certain.
    EXPECT_GE(quality->roundTripSeconds, 0.0);
    EXPECT_GE(quality->lossRate, 0.0);
    EXPECT_LE(quality->lossRate, 1.0);
    EXPECT_FALSE(m_a.callSecure(callerId));
    EXPECT_FALSE(m_a.callQuality(callerId + 5));
    m_a.hangup(callerId, 0);
    EXPECT_TRUE(Released(callerId, calleeId));
}

// The sliders' positions become the engine's software gains: the speaker's top leaves the sound
// as received, the microphone follows the software level rule (no capture device volume).
TEST_F(EngineCallTest, VolumesBecomeSoftwareGains)
{
    const auto [callerId, calleeId] = Ring(m_alice);
    ASSERT_GE(calleeId, 0);
    ASSERT_EQ(m_b.answer(calleeId, 200, false, {}), EngineStatus::Success);
    ASSERT_TRUE(Iterate([&] { return m_reportsA.mediaOf(callerId) == MediaStatus::Active; }));

    QTemporaryDir amplifiedData;
    ASSERT_TRUE(amplifiedData.isValid());
    EngineConfig config = EngineTest::LoopbackConfig(amplifiedData.path(), EngineTest::FreePorts(26400));
    config.micAmplification = true;
    LinphoneEngine amplified;
    ASSERT_TRUE(amplified.start(config));

    struct Case
    {
        const char *name;
        LinphoneEngine *engine;
        int output;
        int input;
        double speakerDb;
        double microphoneDb;
    };
    const Case cases[] = {
        {"tops leave the sound as it is", &m_a, 100, 100, 0.0, 0.0},
        {"middles halve it", &m_a, 50, 50, -6.0206, -6.0206},
        {"a quarter and 80", &m_a, 25, 80, -12.0412, -1.9382},
        {"bottoms are silent", &m_a, 0, 0, -120.0, -120.0},
        // (80 - 50)^1.7 + 50 = 374.42 percent.
        {"amplified microphone at 80", &amplified, 100, 80, 0.0, 11.4672},
        {"amplified microphone below the middle", &amplified, 100, 40, 0.0, -7.9588},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.engine->setVolumes(c.output, c.input);
        const LinphoneEngine::SoundGains gains = c.engine->currentGains();
        EXPECT_NEAR(gains.speakerDb, c.speakerDb, 1e-3);
        EXPECT_NEAR(gains.microphoneDb, c.microphoneDb, 1e-3);
    }
    amplified.stop();
    m_a.hangup(callerId, 0);
    EXPECT_TRUE(Released(callerId, calleeId));
}

// A sound played once reports its end; a missing file is refused.
TEST_F(EngineCallTest, PlaysASoundAndReportsItsEnd)
{
    int ended = 0;
    Engine::Callbacks callbacks = m_reportsA.callbacks();
    callbacks.onSoundEnded = [&ended] { ++ended; };
    m_a.setCallbacks(std::move(callbacks));
    EXPECT_EQ(m_a.playSound(m_dataA.filePath(u"missing.wav"_s), false, false), EngineStatus::NotFound);
    EXPECT_FALSE(m_a.soundPlaying());

    // 0.3 s of silence.
    QByteArray wav("RIFF");
    const int samples = 2400;
    auto append32 = [&wav](quint32 value) { wav.append(reinterpret_cast<const char *>(&value), 4); };
    auto append16 = [&wav](quint16 value) { wav.append(reinterpret_cast<const char *>(&value), 2); };
    append32(36 + samples * 2);
    wav += "WAVEfmt ";
    append32(16);
    append16(1);
    append16(1);
    append32(8000);
    append32(16000);
    append16(2);
    append16(16);
    wav += "data";
    append32(samples * 2);
    wav += QByteArray(samples * 2, '\0');
    const QString file = m_dataA.filePath(u"short.wav"_s);
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(wav);
    out.close();

    ASSERT_EQ(m_a.playSound(file, false, false), EngineStatus::Success);
    EXPECT_TRUE(m_a.soundPlaying());
    EXPECT_TRUE(Iterate([&] { return ended == 1; }, 5000));
    // The report comes after the sound is gone, so a newer sound can be told from it.
    EXPECT_FALSE(m_a.soundPlaying());
    // Looped, it plays until stopped.
    ASSERT_EQ(m_a.playSound(file, true, true), EngineStatus::Success);
    Iterate([] { return false; }, 1000);
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(m_a.soundPlaying());
    m_a.stopSound();
    EXPECT_FALSE(m_a.soundPlaying());
}

// A host name that does not resolve ends the call with the engine's resolution status; a
// connection refused by a host that resolved does not.
TEST_F(EngineCallTest, UnresolvedHostNamesAreReported)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    EngineConfig config = EngineTest::LoopbackConfig(data.path(), EngineTest::FreePorts(26410));
    config.tcpPort = 0;
    // Nothing answers name queries here, and none leaves the machine.
    config.nameServers = QStringList{u"127.0.0.1"_s};
    LinphoneEngine engine;
    ASSERT_TRUE(engine.start(config));
    Reports reports;
    engine.setCallbacks(reports.callbacks());
    EngineAccountConfig alice;
    alice.identity = u"<sip:alice@127.0.0.1>"_s;
    const int account = engine.addAccount(alice, true, nullptr);
    ASSERT_GE(account, 0);
    const int closedPort = EngineTest::FreePorts(26420);
    ASSERT_GT(closedPort, 0);

    struct Case
    {
        const char *name;
        QByteArray uri;
        bool unresolved;
    };
    const Case cases[] = {
        {"unresolvable name", "sip:bob@nonexistent.invalid", true},
        {"unresolvable name over TCP", "sip:bob@nonexistent.invalid;transport=tcp", true},
        {"refused by a name that resolves", "sip:bob@localhost:" + QByteArray::number(closedPort) + ";transport=tcp",
         false},
        {"refused by an address", "sip:bob@127.0.0.1:" + QByteArray::number(closedPort) + ";transport=tcp", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int status = -1;
        const int callId = engine.makeCall(account, c.uri, false, &status);
        ASSERT_EQ(status, EngineStatus::Success);
        ASSERT_TRUE(EngineTest::IterateUntil(
            {&engine}, [&] { return reports.ended(callId); }, 20000));
        const std::optional<CallSnapshot> last = reports.last(callId);
        ASSERT_TRUE(last);
        EXPECT_EQ(last->lastStatusCode, 503);
        EXPECT_EQ(last->lastStatusText == EngineStatusText(EngineStatus::Resolve), c.unresolved)
            << last->lastStatusText.toStdString();
        ASSERT_TRUE(EngineTest::IterateUntil(
            {&engine}, [&] { return !engine.callSnapshot(callId); }, 5000));
    }
    engine.stop();
}

TEST_F(EngineCallTest, RefusesWhatItCannotDo)
{
    struct Case
    {
        const char *name;
        int account;
        QByteArray uri;
        int status;
    };
    const Case cases[] = {
        {"unknown account", 7, m_bobUri, EngineStatus::AccountNotFound},
        {"no account", -1, m_bobUri, EngineStatus::AccountNotFound},
        {"not an address", m_alice, "not an address", EngineStatus::InvalidUri},
        {"empty address", m_alice, "", EngineStatus::InvalidUri},
        {"no host", m_alice, "sip:", EngineStatus::InvalidUri},
        {"blank", m_alice, "  ", EngineStatus::InvalidUri},
        {"another scheme", m_alice, "tel:+15551234", EngineStatus::InvalidUri},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int status = 0;
        EXPECT_EQ(m_a.makeCall(c.account, c.uri, false, &status), -1);
        EXPECT_EQ(status, c.status);
    }
    EXPECT_EQ(m_a.hangup(0, 0), EngineStatus::CallNotFound);
    EXPECT_EQ(m_a.answer(0, 200, false, {}), EngineStatus::CallNotFound);
    EXPECT_EQ(m_a.setHold(0, true), EngineStatus::CallNotFound);
    EXPECT_EQ(m_a.sendDtmf(0, u"1"_s), EngineStatus::CallNotFound);
    EXPECT_EQ(m_a.transferReplacing(0, 0), EngineStatus::CallNotFound);
    EXPECT_TRUE(m_a.callHeader(0, "User-Agent").isEmpty());
    EXPECT_FALSE(m_a.callSnapshot(0));
    EXPECT_TRUE(m_reportsA.states.empty());

    m_a.stop();
    int status = 0;
    EXPECT_EQ(m_a.makeCall(m_alice, m_bobUri, false, &status), -1);
    EXPECT_EQ(status, EngineStatus::NotRunning);
}

} // namespace
