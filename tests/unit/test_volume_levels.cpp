#include "sip/volume_levels.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(VolumeLevelsTest, SpeakerIsPositionOverHundred)
{
    struct Case
    {
        int position;
        double gain;
    };
    // The top of the slider leaves the received sound as it is; nothing above it.
    const Case cases[] = {{0, 0.0}, {1, 0.01}, {50, 0.5}, {100, 1.0}, {130, 1.0}, {-5, 0.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_DOUBLE_EQ(SpeakerGain(c.position), c.gain);
    }
}

TEST(VolumeLevelsTest, MicrophoneFollowsAmplificationAndTheDeviceVolume)
{
    struct Case
    {
        const char *name;
        int position;
        bool amplification;
        bool deviceVolumeSet;
        int deviceVolume;
        double gain;
    };
    const Case cases[] = {
        // The device takes the level, software leaves the signal alone.
        {"device, plain, top", 100, false, true, 100, 1.0},
        {"device, plain, low", 30, false, true, 30, 1.0},
        // Amplification doubles the device volume up to its top; software adds past the middle.
        {"device, amplified, low", 30, true, true, 60, 1.0},
        {"device, amplified, middle", 50, true, true, 100, 1.0},
        {"device, amplified, 80", 80, true, true, 100, (std::pow(30.0, 1.68) + 100.0) / 100.0},
        {"device, amplified, top", 100, true, true, 100, (std::pow(50.0, 1.68) + 100.0) / 100.0},
        // Software alone: the position is the level, amplified past the middle.
        {"software, plain, top", 100, false, false, 100, 1.0},
        {"software, plain, 0", 0, false, false, 0, 0.0},
        {"software, plain, 37", 37, false, false, 37, 0.37},
        {"software, amplified, 40", 40, true, false, 80, 0.4},
        {"software, amplified, middle", 50, true, false, 100, 0.5},
        {"software, amplified, 51", 51, true, false, 100, 0.51},
        {"software, amplified, 80", 80, true, false, 100, (std::pow(30.0, 1.7) + 50.0) / 100.0},
        {"software, amplified, top", 100, true, false, 100, (std::pow(50.0, 1.7) + 50.0) / 100.0},
        {"out of range", 250, false, false, 100, 1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MicrophoneDeviceVolume(c.position, c.amplification), c.deviceVolume);
        EXPECT_NEAR(MicrophoneGain(c.position, c.amplification, c.deviceVolumeSet), c.gain, 1e-9);
    }
}

TEST(VolumeLevelsTest, SoundsOnTheRingDeviceFollowTheRingVolume)
{
    struct Case
    {
        const char *name;
        bool ringDevice;
        int ringVolume;
        double gain;
    };
    const Case cases[] = {
        {"ring device, full", true, 100, 1.0},
        {"ring device, quiet", true, 25, 0.25},
        {"ring device, silent", true, 0, 0.0},
        {"playback device ignores the ring volume", false, 25, 0.4},
        {"playback device, full ring volume", false, 100, 0.4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(SoundGain(c.ringDevice, c.ringVolume), c.gain);
    }
}

TEST(VolumeLevelsTest, MetersShowTheLoudestCall)
{
    struct Case
    {
        const char *name;
        std::vector<CallLevel> calls;
        int microphone;
        int speaker;
    };
    const Case cases[] = {
        {"no call", {}, 0, 0},
        {"silence", {{-120.0, -120.0}}, 0, 0},
        {"the upper 60 dB", {{-30.0, 0.0}}, 50, 100},
        {"above 0 dBm0 stays at the top", {{6.0, 3.0}}, 100, 100},
        {"the loudest call, not the first", {{-45.0, -54.0}, {-45.0, -15.0}, {-45.0, -30.0}}, 25, 75},
        {"each meter its own highest", {{-12.0, -60.0}, {-60.0, -6.0}}, 80, 90},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const MeterLevels levels = LoudestLevels(c.calls);
        EXPECT_EQ(levels.microphone, c.microphone);
        EXPECT_EQ(levels.speaker, c.speaker);
    }
}

TEST(VolumeLevelsTest, GainsInDecibels)
{
    EXPECT_DOUBLE_EQ(GainToDb(1.0), 0.0);
    EXPECT_NEAR(GainToDb(0.5), -6.0206, 1e-4);
    EXPECT_NEAR(GainToDb(2.0), 6.0206, 1e-4);
    EXPECT_DOUBLE_EQ(GainToDb(0.0), kSilenceDb);
    EXPECT_DOUBLE_EQ(GainToDb(1e-9), kSilenceDb);
}

} // namespace
