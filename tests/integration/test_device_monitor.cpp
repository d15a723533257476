#include "devices/device_monitor.h"
#include "sip/engine_text.h"
#include "sip/linphone_engine.h"

#include "tests/integration/call_reports.h"
#include "tests/integration/engine_test_support.h"
#include "tests/integration/private_sound_server.h"
#include "tests/unit/qt_printers.h"

#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

bool Lists(const std::vector<SoundDevice> &devices, const QString &name)
{
    return std::any_of(devices.begin(), devices.end(), [&](const SoundDevice &device) { return device.name == name; });
}

// A private sound server watched by a device monitor; the sound server's devices change
// through pactl, as they do when a headset is plugged in. One server for the whole program:
// liblinphone's PulseAudio backend keeps one connection per process and does not find a server
// that came after it.
class DeviceMonitorTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        EngineTest::EnsureApplication();
        s_server = new PrivateSoundServer;
        if (!PrivateSoundServer::havePactl() || !s_server->start()) {
            delete s_server;
            s_server = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override
    {
        if (!s_server)
            GTEST_SKIP() << "no PulseAudio with pactl to provide sound devices";
        QObject::connect(&m_monitor, &DeviceMonitor::changed, [this](DeviceMonitor::Source source) {
            if (source == DeviceMonitor::Source::Sound)
                ++m_soundChanges;
        });
        m_monitor.start();
        ASSERT_TRUE(EngineTest::RunEventsUntil([this] { return m_monitor.soundServerWatched(); }));
    }

    // A new sink, as a USB headset brings one.
    static bool PlugIn(PrivateSoundServer &server, const QString &name, const QString &description)
    {
        return server.pactl({u"load-module"_s, u"module-null-sink"_s, u"sink_name="_s + name,
                             u"sink_properties=device.description="_s + description});
    }
    bool plugIn(const QString &name, const QString &description) { return PlugIn(*s_server, name, description); }

    static PrivateSoundServer *s_server;
    DeviceMonitor m_monitor;
    int m_soundChanges = 0;
};

PrivateSoundServer *DeviceMonitorTest::s_server = nullptr;

TEST_F(DeviceMonitorTest, ReportsDevicesThatComeAndANewDefault)
{
    ASSERT_TRUE(plugIn(u"added_speaker"_s, u"AddedSpeaker"_s));
    EXPECT_TRUE(EngineTest::RunEventsUntil([this] { return m_soundChanges > 0; }, 5000));

    const int before = m_soundChanges;
    ASSERT_TRUE(s_server->pactl({u"set-default-sink"_s, u"test_ringer"_s}));
    EXPECT_TRUE(EngineTest::RunEventsUntil([&] { return m_soundChanges > before; }, 5000));
    ASSERT_TRUE(s_server->pactl({u"set-default-sink"_s, u"test_speaker"_s}));
    EXPECT_TRUE(EngineTest::RunEventsUntil([&] { return m_soundChanges > before + 1; }, 5000));

    m_monitor.stop();
    EXPECT_FALSE(m_monitor.soundServerWatched());
}

// A restarted server (on a server of its own, so that the engines' server stays up): the
// monitor finds it again by itself and reports its devices again.
TEST_F(DeviceMonitorTest, FindsARestartedServer)
{
    PrivateSoundServer restarting(false);
    ASSERT_TRUE(restarting.start());
    DeviceMonitor monitor;
    monitor.setSoundServer(restarting.address());
    int changes = 0;
    QObject::connect(&monitor, &DeviceMonitor::changed, [&changes] { ++changes; });
    monitor.start();
    ASSERT_TRUE(EngineTest::RunEventsUntil([&] { return monitor.soundServerWatched(); }));

    restarting.stop();
    ASSERT_TRUE(EngineTest::RunEventsUntil([&] { return !monitor.soundServerWatched(); }, 5000));
    ASSERT_TRUE(restarting.start());
    ASSERT_TRUE(EngineTest::RunEventsUntil([&] { return monitor.soundServerWatched(); }, 15000));
    ASSERT_TRUE(PlugIn(restarting, u"late_speaker"_s, u"LateSpeaker"_s));
    EXPECT_TRUE(EngineTest::RunEventsUntil([&] { return changes > 0; }, 5000));
}

// Devices plugged in one after the other lead to a single refresh once things are quiet.
TEST_F(DeviceMonitorTest, BurstOfChangesGivesOneRefresh)
{
    // The main window's quiet period: a single-shot timer that every change starts again.
    QTimer refresh;
    refresh.setSingleShot(true);
    refresh.setInterval(1500);
    int refreshes = 0;
    QObject::connect(&m_monitor, &DeviceMonitor::changed, &refresh, qOverload<>(&QTimer::start));
    QObject::connect(&refresh, &QTimer::timeout, [&refreshes] { ++refreshes; });
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(plugIn(u"burst_%1"_s.arg(i), u"Burst%1"_s.arg(i)));
    ASSERT_TRUE(EngineTest::RunEventsUntil([&] { return refreshes > 0; }, 10000));
    // Nothing more is on its way: no change and no second refresh within another quiet period.
    const int changes = m_soundChanges;
    EngineTest::RunEventsUntil([] { return false; }, refresh.interval() + 500);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(m_soundChanges, changes);
    EXPECT_GE(m_soundChanges, 3);
}

// Plugging in a headset during a call: the refresh lists it, and the call goes on, its sound
// now on the new device.
TEST_F(DeviceMonitorTest, RefreshMovesARunningCall)
{
    const QTemporaryDir dataA;
    const QTemporaryDir dataB;
    const int portA = EngineTest::FreePorts(26700);
    const int portB = EngineTest::FreePorts(portA + 1);
    ASSERT_GT(portA, 0);
    ASSERT_GT(portB, 0);
    EngineConfig configA = EngineTest::LoopbackConfig(dataA.path(), portA);
    configA.useSoundFiles = false;
    EngineConfig configB = EngineTest::LoopbackConfig(dataB.path(), portB);
    configB.useSoundFiles = false;
    EngineTest::CallReports reportsA;
    EngineTest::CallReports reportsB;
    LinphoneEngine a;
    LinphoneEngine b;
    ASSERT_TRUE(a.start(configA));
    ASSERT_TRUE(b.start(configB));
    a.setCallbacks(reportsA.callbacks());
    b.setCallbacks(reportsB.callbacks());
    EngineAccountConfig alice;
    alice.identity = u"<sip:alice@127.0.0.1>"_s;
    ASSERT_GE(a.addAccount(alice, true, nullptr), 0);
    EngineAccountConfig bob;
    bob.identity = u"<sip:bob@127.0.0.1>"_s;
    ASSERT_GE(b.addAccount(bob, true, nullptr), 0);
    a.setSoundDevices(u"TestMic"_s, u"TestSpeaker"_s, u"TestRinger"_s);
    const auto iterate = [&](const std::function<bool()> &done, int milliseconds = 10000) {
        return EngineTest::RunEventsUntil(
            [&] {
                a.iterate();
                b.iterate();
                return done();
            },
            milliseconds);
    };

    int status = -1;
    const int callerId = a.makeCall(0, u"sip:bob@127.0.0.1:%1"_s.arg(portB).toUtf8(), false, &status);
    ASSERT_EQ(status, EngineStatus::Success);
    ASSERT_TRUE(iterate([&] { return !reportsB.incoming.empty(); }));
    const int calleeId = reportsB.incoming.back();
    ASSERT_EQ(b.answer(calleeId, 200, false, {}), EngineStatus::Success);
    ASSERT_TRUE(iterate([&] { return reportsA.mediaOf(callerId) == MediaStatus::Active; }));
    EXPECT_EQ(a.callSoundDevices(callerId).playback, u"TestSpeaker"_s);

    // The settings name a speaker that is not there yet: the call plays on the default.
    ASSERT_TRUE(plugIn(u"new_speaker"_s, u"NewSpeaker"_s));
    ASSERT_TRUE(iterate([this] { return m_soundChanges > 0; }, 5000));
    a.refreshSoundDevices(u"TestMic"_s, u"NewSpeaker"_s, u"TestRinger"_s);
    EXPECT_TRUE(Lists(a.soundDevices(), u"NewSpeaker"_s));
    EXPECT_EQ(a.currentSoundDevices().playback, u"NewSpeaker"_s);
    EXPECT_EQ(a.currentSoundDevices().ring, u"TestRinger"_s);
    EXPECT_EQ(a.callSoundDevices(callerId).playback, u"NewSpeaker"_s);
    EXPECT_EQ(a.callSoundDevices(callerId).capture, u"TestMic"_s);

    // Still the same call, its sound still reaching the peer (on loopback the peer's own packets
    // do not come back to the caller, so the peer counts).
    const std::optional<CallQuality> before = b.callQuality(calleeId);
    ASSERT_TRUE(before);
    ASSERT_TRUE(iterate(
        [&] {
            const std::optional<CallQuality> now = b.callQuality(calleeId);
            return now && now->packetsReceived > before->packetsReceived + 25;
        },
        5000));
    EXPECT_EQ(reportsA.last(callerId)->state, CallState::Confirmed);
    EXPECT_EQ(reportsA.mediaOf(callerId), MediaStatus::Active);
    EXPECT_EQ(reportsB.mediaOf(calleeId), MediaStatus::Active);

    // A name that no device has: back to the default, the call still up.
    a.refreshSoundDevices(u"TestMic"_s, u"NoSuchSpeaker"_s, u"TestRinger"_s);
    EXPECT_NE(a.callSoundDevices(callerId).playback, u"NewSpeaker"_s);
    EXPECT_TRUE(a.callSnapshot(callerId));

    a.hangup(callerId, 0);
    EXPECT_TRUE(iterate([&] { return !a.callSnapshot(callerId) && !b.callSnapshot(calleeId); }, 5000));
    a.stop();
    b.stop();
}

// A refresh while the phone rings: the ringtone goes on, on the ring device.
TEST_F(DeviceMonitorTest, RefreshKeepsTheRingtone)
{
    const QTemporaryDir data;
    const int port = EngineTest::FreePorts(26720);
    ASSERT_GT(port, 0);
    EngineConfig config = EngineTest::LoopbackConfig(data.path(), port);
    config.useSoundFiles = false;
    LinphoneEngine engine;
    ASSERT_TRUE(engine.start(config));
    engine.setSoundDevices(u"TestMic"_s, u"TestSpeaker"_s, u"TestRinger"_s);
    ASSERT_EQ(engine.playSound(QStringLiteral(HALCYRA_SOUNDS_DIR "/ringtone.wav"), true, true), EngineStatus::Success);

    ASSERT_TRUE(plugIn(u"ring_time_speaker"_s, u"RingTimeSpeaker"_s));
    ASSERT_TRUE(EngineTest::RunEventsUntil([this] { return m_soundChanges > 0; }, 5000));
    engine.refreshSoundDevices(u"TestMic"_s, u"RingTimeSpeaker"_s, u"TestRinger"_s);
    EngineTest::RunEventsUntil(
        [&] {
            engine.iterate();
            return false;
        },
        300);
    EXPECT_TRUE(engine.soundPlaying());
    EXPECT_EQ(engine.currentSoundDevices().ring, u"TestRinger"_s);
    EXPECT_EQ(engine.currentSoundDevices().playback, u"RingTimeSpeaker"_s);
    engine.stopSound();
    engine.stop();
}

} // namespace
