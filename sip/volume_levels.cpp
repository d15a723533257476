/*
 * Maps volume slider positions to gains, and signal levels to meter percentages, as pure functions
 * with no shared state.
 */
#include "sip/volume_levels.h"

#include <algorithm>
#include <cmath>

namespace {

int Clamped(int position)
{
    return std::clamp(position, 0, 100);
}

} // namespace

double SpeakerGain(int position)
{
    return Clamped(position) / 100.0;
}

int MicrophoneDeviceVolume(int position, bool amplification)
{
    const int value = Clamped(position);
    // Amplification doubles the device volume up to a cap: 30 gives 60, and 50 or more gives 100.
    return amplification ? std::min(2 * value, 100) : value;
}

double MicrophoneGain(int position, bool amplification, bool deviceVolumeSet)
{
    // With the device volume set, the gain is 1 up to the middle; amplified, position 75 gives
    // (25^1.68 + 100) / 100, about 3.2.
    const int value = Clamped(position);
    // With the device at full volume, amplification goes on in software past the middle.
    if (deviceVolumeSet)
        return (amplification && value > 50 ? std::pow(value - 50, 1.68) + 100.0 : 100.0) / 100.0;
    // Without the device volume, position 50 gives 0.5; amplified, position 75 gives (25^1.7 + 50)
    // / 100, about 2.9, which joins the linear part at 50.
    return (amplification && value > 50 ? std::pow(value - 50, 1.7) + 50.0 : double(value)) / 100.0;
}

double SoundGain(bool ringDevice, int ringVolume)
{
    return ringDevice ? Clamped(ringVolume) / 100.0 : 0.4;
}

int MeterPercent(double dbm0)
{
    // -60 dBm0 maps to 0, -30 to 50 and 0 to 100; anything quieter than -60 reads 0.
    return int(std::clamp((dbm0 + 60.0) / 60.0 * 100.0, 0.0, 100.0));
}

MeterLevels LoudestLevels(const std::vector<CallLevel> &calls)
{
    // With no calls, both meters stay at 0.
    MeterLevels levels;
    for (const CallLevel &call : calls) {
        levels.microphone = std::max(levels.microphone, MeterPercent(call.recordDbm0));
        levels.speaker = std::max(levels.speaker, MeterPercent(call.playDbm0));
    }
    return levels;
}

double GainToDb(double gain)
{
    if (gain <= 0.0)
        return kSilenceDb;
    // A gain of 0.5 gives about -6 dB; very small gains are held at kSilenceDb.
    return std::max(20.0 * std::log10(gain), kSilenceDb);
}
