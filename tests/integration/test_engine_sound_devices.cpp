/*
 * Checks LinphoneEngine's sound devices against a private PulseAudio server that supplies named
 * test devices; each test is skipped when that server cannot start. The first test finds devices
 * by name and checks their directions. It then switches the capture, playback and ring roles to
 * other devices and back, and checks that empty, unknown, wrong-direction, id-form and
 * case-differing names each put every role back to the engine's starting device. The second test
 * writes a one-second WAV tone, plays it on the ring or the playback device, and checks the sound
 * gain the engine reports.
 */
#include "sip/engine_text.h"
#include "sip/linphone_engine.h"

#include "tests/integration/engine_test_support.h"
#include "tests/integration/private_sound_server.h"
#include "tests/unit/qt_printers.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Returns the first device with that exact name, or nullptr; the pointer points into `devices` and
// is valid only while that vector lives.
const SoundDevice *Find(const std::vector<SoundDevice> &devices, const QString &name)
{
    const auto found
        = std::find_if(devices.begin(), devices.end(), [&](const SoundDevice &device) { return device.name == name; });
    return found == devices.end() ? nullptr : &*found;
}

// Users pick devices by the names they see; the engine must use exactly those devices.
TEST(EngineSoundDeviceTest, DevicesAreChosenByTheNamesUsersSee)
{
    EngineTest::EnsureApplication();
    PrivateSoundServer server;
    if (!server.start())
        GTEST_SKIP() << "no PulseAudio to provide sound devices";

    const QTemporaryDir data;
    const int port = EngineTest::FreePorts(25600);
    ASSERT_GT(port, 0);
    EngineConfig config = EngineTest::LoopbackConfig(data.path(), port);
    config.useSoundFiles = false;
    LinphoneEngine engine;
    ASSERT_TRUE(engine.start(config));

    const std::vector<SoundDevice> devices = engine.soundDevices();
    const SoundDevice *speaker = Find(devices, u"TestSpeaker"_s);
    const SoundDevice *ringer = Find(devices, u"TestRinger"_s);
    const SoundDevice *microphone = Find(devices, u"TestMic"_s);
    ASSERT_TRUE(speaker && ringer && microphone);
    EXPECT_TRUE(speaker->canPlay);
    EXPECT_FALSE(speaker->canCapture);
    EXPECT_TRUE(microphone->canCapture);
    EXPECT_FALSE(microphone->canPlay);

    // The checks below need devices other than the ones the engine starts with.
    const LinphoneEngine::SoundDeviceChoice defaults = engine.currentSoundDevices();
    // If a starting device were already one of those chooseOthers picks, falling back to the
    // defaults would look the same as keeping the old choice, and the cases below would prove
    // nothing.
    ASSERT_NE(defaults.capture, u"OtherMic"_s);
    ASSERT_NE(defaults.playback, u"TestRinger"_s);
    ASSERT_NE(defaults.ring, u"TestRinger"_s);
    const auto chooseOthers = [&engine] { engine.setSoundDevices(u"OtherMic"_s, u"TestRinger"_s, u"TestRinger"_s); };

    chooseOthers();
    LinphoneEngine::SoundDeviceChoice chosen = engine.currentSoundDevices();
    EXPECT_EQ(chosen.capture, u"OtherMic"_s);
    EXPECT_EQ(chosen.playback, u"TestRinger"_s);
    EXPECT_EQ(chosen.ring, u"TestRinger"_s);
    engine.setSoundDevices(u"TestMic"_s, u"TestSpeaker"_s, u"TestRinger"_s);
    chosen = engine.currentSoundDevices();
    EXPECT_EQ(chosen.capture, u"TestMic"_s);
    EXPECT_EQ(chosen.playback, u"TestSpeaker"_s);
    EXPECT_EQ(chosen.ring, u"TestRinger"_s);

    struct Case
    {
        const char *name;
        QString capture;
        QString playback;
        QString ring;
    };
    // Each goes back to the engine's default for that role.
    const Case cases[] = {
        {"empty names", {}, {}, {}},
        {"unknown names", u"No Such Mic"_s, u"No Such Speaker"_s, u"No Such Ringer"_s},
        {"wrong direction", u"TestRinger"_s, u"OtherMic"_s, u"OtherMic"_s},
        {"engine ids instead of names", u"PulseAudio Unknown: OtherMic"_s, u"PulseAudio Unknown: TestRinger"_s,
         u"PulseAudio Unknown: TestRinger"_s},
        {"names differing in case", u"othermic"_s, u"testringer"_s, u"TESTRINGER"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Choosing the other devices first means a result equal to the defaults can only come from
        // the bad names resetting each role.
        chooseOthers();
        engine.setSoundDevices(c.capture, c.playback, c.ring);
        chosen = engine.currentSoundDevices();
        EXPECT_EQ(chosen.capture, defaults.capture);
        EXPECT_EQ(chosen.playback, defaults.playback);
        EXPECT_EQ(chosen.ring, defaults.ring);
    }
    engine.stop();
}

// Sounds on the ring device play at the ring volume, those on the playback device at 0.4.
TEST(EngineSoundDeviceTest, SoundsPlayAtTheirLevels)
{
    EngineTest::EnsureApplication();
    PrivateSoundServer server;
    if (!server.start())
        GTEST_SKIP() << "no PulseAudio to provide sound devices";

    const QTemporaryDir data;
    const int port = EngineTest::FreePorts(25620);
    ASSERT_GT(port, 0);
    // One second of a quiet tone.
    QByteArray wav("RIFF");
    const int samples = 8000;
    auto append32 = [&wav](quint32 value) { wav.append(reinterpret_cast<const char *>(&value), 4); };
    auto append16 = [&wav](quint16 value) { wav.append(reinterpret_cast<const char *>(&value), 2); };
    // The RIFF chunk size is 36 header bytes plus the data: 36 + 8000 * 2 = 16036.
    append32(36 + samples * 2);
    wav += "WAVEfmt ";
    append32(16);
    append16(1);
    append16(1);
    // A rate of 8000 samples a second, mono, 16 bits: 8000 * 2 = 16000 bytes a second and 2 bytes
    // a frame.
    append32(8000);
    append32(16000);
    append16(2);
    append16(16);
    wav += "data";
    append32(samples * 2);
    for (int i = 0; i < samples; ++i)
        append16(quint16(i % 16 < 8 ? 500 : -500));
    const QString file = data.filePath(u"tone.wav"_s);
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(wav);
    out.close();

    struct Case
    {
        const char *name;
        int ringVolume;
        bool ringDevice;
        float gain;
    };
    // On the ring device the gain is the ring volume over 100 (30 gives 0.3, 100 gives 1.0); on
    // the playback device it is 0.4 even with a ring volume of 30.
    const Case cases[] = {
        {"ring device at the ring volume", 30, true, 0.3F},
        {"ring device at full ring volume", 100, true, 1.0F},
        {"playback device at 0.4", 30, false, 0.4F},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // ringVolume is part of the configuration given to start, so each case starts its own
        // engine.
        EngineConfig config = EngineTest::LoopbackConfig(data.path(), port);
        config.useSoundFiles = false;
        config.ringVolume = c.ringVolume;
        LinphoneEngine engine;
        ASSERT_TRUE(engine.start(config));
        engine.setSoundDevices(u"TestMic"_s, u"TestSpeaker"_s, u"TestRinger"_s);
        ASSERT_EQ(engine.playSound(file, true, c.ringDevice), EngineStatus::Success);
        // Allows 0.01 either way for float rounding.
        EXPECT_NEAR(engine.currentGains().sound, c.gain, 0.01F);
        engine.stopSound();
        engine.stop();
    }
}

} // namespace
