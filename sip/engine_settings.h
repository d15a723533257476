#pragma once

#include "app/app_settings.h"
#include "sip/engine.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The rules that turn the settings into the engine's configuration. Pure functions: the engine
// control applies them at every start.

// "PCMA/8000/1 PCMU/8000/1 opus/48000/2 G722/16000/1 G729/8000/1": what an empty `audioCodecs`
// becomes before the engine starts.
QString DefaultAudioCodecs();
// Puts the default list into an empty `audioCodecs`, so that the next save writes it; true
// when it did.
bool ApplyDefaultAudioCodecs(AppSettings &settings);

// Entries of a server list split at ";" and ",", trimmed, empty ones skipped, at most `limit`.
QStringList SplitServerList(const QString &text, int limit);

struct MediaFormat
{
    int clockRate = 8000;
    int channelCount = 1;

    bool operator==(const MediaFormat &) const = default;
};

// The largest rate of the listed codecs (opus counts as 24000), at least 8000; stereo when a
// codec other than opus is listed with 2 channels and the echo canceller is off.
MediaFormat ClockRateAndChannels(const QString &audioCodecs, bool echoCanceller);

// Engine ports: 0 any port, -1 no such transport.
struct TransportPorts
{
    int udp = 0;
    int tcp = 0;
    int tls = 0;

    bool operator==(const TransportPorts &) const = default;
};

// The engine has one UDP transport for the active and the local account: 5060 when the local
// account is enabled and `sourcePort` is 0, else `sourcePort`. TCP and TLS listen on 5060 and
// 5061 for the local account, else on any port.
TransportPorts ChooseTransportPorts(const AppSettings &settings);

// Everything the engine reads before it starts.
EngineConfig ToEngineConfig(const AppSettings &settings);

// The engine's ids of the codecs `audioCodecs` lists, highest priority first; ids the engine
// does not have are dropped, and a codec listed twice takes its later place.
QStringList EnabledAudioCodecs(const QString &audioCodecs, const std::vector<CodecInfo> &engineCodecs);

// The interval of the update check in days; none for "never".
std::optional<int> UpdateIntervalDays(const QString &updatesInterval);
// Whether the update check runs at `now` (seconds since the epoch): always for "always", never
// for "never", otherwise once the interval has passed since `lastCheck`.
bool UpdateCheckDue(const QString &updatesInterval, qint64 now, qint64 lastCheck);

// Sound device names for the engine; empty keeps the system default.
struct SoundDeviceChoice
{
    QString capture;
    QString playback;
    QString ring;

    bool operator==(const SoundDeviceChoice &) const = default;
};

// A configured name is used only when the engine lists a device of that name that can capture
// (microphone) or play (speaker, ring); otherwise the default stays.
SoundDeviceChoice ChooseSoundDevices(const std::vector<SoundDevice> &devices, const AppSettings &settings);

// The index of the first capture device named `name`, or `setting` when `name` is empty; -1
// (the default camera) when there is none.
int FindVideoCaptureDevice(const std::vector<VideoDevice> &devices, const QString &name, const QString &setting);
