#include "sip/engine_settings.h"

#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

#ifndef HALCYRA_VERSION
#define HALCYRA_VERSION "3.19.31"
#endif

namespace {

constexpr int kMaxStunServers = 8;
constexpr int kMaxNameServers = 4;
constexpr int kEchoTailMilliseconds = 200;
constexpr int kLocalSipPort = 5060;
constexpr int kLocalTlsPort = 5061;
constexpr int kOpusClockRate = 24000;
constexpr int kHighestPort = 65535;
// The phone holds up to 32 calls at once (call ids 0 to 31).
constexpr int kMaxCalls = 32;
constexpr qint64 kSecondsPerDay = 86400;

QStringList SplitAtBlanks(const QString &text)
{
    return text.split(u' ', Qt::SkipEmptyParts);
}

bool StunInUse(const AppSettings &settings)
{
    return settings.enableSTUN && !settings.STUN.isEmpty();
}

void SetRtpPorts(const AppSettings &settings, EngineConfig &config)
{
    if (settings.rtpPortMin <= 0)
        return;
    config.rtpPortMin = settings.rtpPortMin;
    // The engine needs a range: one fixed port would make two calls share it.
    config.rtpPortMax = settings.rtpPortMax > settings.rtpPortMin ? settings.rtpPortMax : kHighestPort;
}

} // namespace

QString DefaultAudioCodecs()
{
    return u"PCMA/8000/1 PCMU/8000/1 opus/48000/2 G722/16000/1 G729/8000/1"_s;
}

bool ApplyDefaultAudioCodecs(AppSettings &settings)
{
    if (!settings.audioCodecs.isEmpty())
        return false;
    settings.audioCodecs = DefaultAudioCodecs();
    return true;
}

QStringList SplitServerList(const QString &text, int limit)
{
    static const QRegularExpression separators(u"[;,]"_s);
    QStringList servers;
    for (const QString &entry : text.split(separators)) {
        if (servers.size() >= limit)
            break;
        const QString server = entry.trimmed();
        if (!server.isEmpty())
            servers << server;
    }
    return servers;
}

MediaFormat ClockRateAndChannels(const QString &audioCodecs, bool echoCanceller)
{
    MediaFormat format;
    for (const QString &entry : SplitAtBlanks(audioCodecs)) {
        const QStringList parts = entry.split(u'/');
        const bool opus = parts[0] == u"opus"_s;
        const int rate = opus ? kOpusClockRate : (parts.size() > 1 ? ParseNumber(parts[1]) : 0);
        format.clockRate = std::max(format.clockRate, rate);
        if (!echoCanceller && !opus && parts.size() > 2 && parts[2] == u"2"_s)
            format.channelCount = 2;
    }
    return format;
}

TransportPorts ChooseTransportPorts(const AppSettings &settings)
{
    TransportPorts ports;
    const bool local = settings.enableLocalAccount;
    ports.udp = local && settings.sourcePort == 0 ? kLocalSipPort : settings.sourcePort;
    ports.tcp = local ? kLocalSipPort : 0;
    ports.tls = local ? kLocalTlsPort : 0;
    return ports;
}

EngineConfig ToEngineConfig(const AppSettings &settings)
{
    EngineConfig config;
    if (settings.userAgent.isEmpty()) {
        config.userAgentName = u"Halcyra"_s;
        config.userAgentVersion = QString::fromLatin1(HALCYRA_VERSION);
    } else {
        config.userAgentName = settings.userAgent;
    }
    if (StunInUse(settings))
        config.stunServers = SplitServerList(settings.STUN, kMaxStunServers);
    if (settings.dnsSrv && !settings.dnsSrvNs.isEmpty())
        config.nameServers = SplitServerList(settings.dnsSrvNs, kMaxNameServers);
    config.srtpNeedsSecureSignalling = false;
    config.maxCalls = kMaxCalls;

    config.voiceActivityDetection = settings.VAD;
    config.echoCanceller = settings.EC;
    config.echoTailMilliseconds = settings.EC ? kEchoTailMilliseconds : 0;
    const MediaFormat format = ClockRateAndChannels(settings.audioCodecs, settings.EC);
    config.clockRate = format.clockRate;
    config.channelCount = format.channelCount;
    config.micAmplification = settings.micAmplification;
    config.ringVolume = settings.volumeRing;
    config.videoCaptureDevice = settings.videoCaptureDevice;
    // In-band digits: no call negotiates telephone events, answered ones included.
    config.telephoneEvents = settings.DTMFMethod != 1;

    config.rport = settings.rport;
    // The engine keeps one keep-alive interval for all accounts: the active account's.
    const AccountConfig &account = settings.accountId != 0 ? settings.account : settings.localAccount;
    config.keepAliveSeconds = account.keepAlive;
    SetRtpPorts(settings, config);
    config.dataFolder = settings.localDir;

    const TransportPorts ports = ChooseTransportPorts(settings);
    config.udpPort = ports.udp;
    config.tcpPort = ports.tcp;
    config.tlsPort = ports.tls;
    return config;
}

QStringList EnabledAudioCodecs(const QString &audioCodecs, const std::vector<CodecInfo> &engineCodecs)
{
    QStringList order;
    for (const QString &entry : SplitAtBlanks(audioCodecs)) {
        const auto codec = std::find_if(engineCodecs.begin(), engineCodecs.end(), [&](const CodecInfo &info) {
            return info.id.compare(entry, Qt::CaseInsensitive) == 0;
        });
        if (codec == engineCodecs.end())
            continue;
        order.removeAll(codec->id);
        order << codec->id;
    }
    return order;
}

std::optional<int> UpdateIntervalDays(const QString &updatesInterval)
{
    if (updatesInterval == u"never"_s)
        return std::nullopt;
    if (updatesInterval == u"daily"_s)
        return 1;
    if (updatesInterval == u"monthly"_s)
        return 30;
    if (updatesInterval == u"quarterly"_s)
        return 90;
    return 7;
}

bool UpdateCheckDue(const QString &updatesInterval, qint64 now, qint64 lastCheck)
{
    const std::optional<int> days = UpdateIntervalDays(updatesInterval);
    if (!days)
        return false;
    return updatesInterval == u"always"_s || now > lastCheck + *days * kSecondsPerDay;
}

SoundDeviceChoice ChooseSoundDevices(const std::vector<SoundDevice> &devices, const AppSettings &settings)
{
    SoundDeviceChoice choice;
    for (const SoundDevice &device : devices) {
        if (device.canCapture && device.name == settings.audioInputDevice)
            choice.capture = device.name;
        if (device.canPlay && device.name == settings.audioOutputDevice)
            choice.playback = device.name;
        if (device.canPlay && device.name == settings.audioRingDevice)
            choice.ring = device.name;
    }
    return choice;
}

int FindVideoCaptureDevice(const std::vector<VideoDevice> &devices, const QString &name, const QString &setting)
{
    const QString wanted = name.isEmpty() ? setting : name;
    if (wanted.isEmpty())
        return -1;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (devices[i].canCapture && devices[i].name == wanted)
            return int(i);
    }
    return -1;
}
