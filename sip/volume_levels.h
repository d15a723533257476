#pragma once

#include <vector>

// The volume sliders' rule: slider positions (0 to 100) as the linear gains applied to the
// sound. 1 leaves a signal as it is.

// The speaker: position / 100, so the top of the slider is the signal as received.
double SpeakerGain(int position);

// The microphone. Unless `softwareOnly`, the capture device's input volume (0 to 100) is set
// first to what MicrophoneDeviceVolume() says; the software gain then depends on whether that
// worked (`deviceVolumeSet`). `amplification` lifts the upper half of the slider above 1.
int MicrophoneDeviceVolume(int position, bool amplification);
double MicrophoneGain(int position, bool amplification, bool deviceVolumeSet);

// Sounds played on the ring device follow the ring volume (percent); those on the playback
// device play at a fixed 0.4.
double SoundGain(bool ringDevice, int ringVolume);

// A level in dBm0 (-120 is silence) on the meters' 0 to 100: the upper 60 dB.
int MeterPercent(double dbm0);

// The meters while calls have media: the loudest call for the speaker, and the highest
// microphone level (every call hears the same microphone).
struct CallLevel
{
    double recordDbm0 = -120.0;
    double playDbm0 = -120.0;
};
struct MeterLevels
{
    int microphone = 0;
    int speaker = 0;
};
MeterLevels LoudestLevels(const std::vector<CallLevel> &calls);

// A linear gain in decibels; silence reads as kSilenceDb.
inline constexpr double kSilenceDb = -120.0;
double GainToDb(double gain);
