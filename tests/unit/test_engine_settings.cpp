/*
 * Tests how application settings become engine choices. This covers the media clock rate and
 * channel count derived from the codec list, server-list splitting with limits, the fields of the
 * engine configuration, transport ports, default and ordered codecs, update-check timing, and
 * choosing sound and video devices by name. Each case starts from a default-constructed
 * `AppSettings` and changes only what it names, so the expectations also fix the defaults. For
 * example, the echo canceller is on, telephone events are on, and the default account id selects
 * the local account.
 */
#include "sip/engine_settings.h"

#include "tests/unit/qt_printers.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

using Arrange = std::function<void(AppSettings &)>;

TEST(EngineSettingsTest, ClockRateAndChannels)
{
    struct Case
    {
        const char *name;
        QString codecs;
        bool echoCanceller;
        MediaFormat format;
    };
    // The rate is the largest among entries that carry one, with opus counted as 24000 and mono,
    // and never below 8000. Two channels survive only without the echo canceller. Entries lacking
    // a rate are ignored. `OPUS` in another case is not treated as opus, so it counts at 48000 and
    // stereo.
    const Case cases[] = {
        {"opus counts as 24 kHz and stays mono", u"PCMU/8000/1 opus/48000/2"_s, true, {24000, 1}},
        {"opus stereo does not make the media stereo", u"PCMU/8000/1 opus/48000/2"_s, false, {24000, 1}},
        {"stereo codec without echo canceller", u"L16/44100/2"_s, false, {44100, 2}},
        {"the echo canceller forces mono", u"L16/44100/2"_s, true, {44100, 1}},
        {"the largest rate wins", u"G722/16000/1 L16/48000/1 PCMA/8000/1"_s, true, {48000, 1}},
        {"never below 8000", u"X/4000/1"_s, false, {8000, 1}},
        {"empty list", {}, true, {8000, 1}},
        {"an entry without rate counts nothing", u"PCMA G722/16000/1"_s, true, {16000, 1}},
        {"double blanks are no entries", u"PCMA/8000/1  L16/16000/2"_s, false, {16000, 2}},
        {"opus is matched exactly", u"OPUS/48000/2"_s, false, {48000, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const MediaFormat format = ClockRateAndChannels(c.codecs, c.echoCanceller);
        EXPECT_EQ(format.clockRate, c.format.clockRate);
        EXPECT_EQ(format.channelCount, c.format.channelCount);
    }
}

TEST(EngineSettingsTest, SplitsServerLists)
{
    struct Case
    {
        const char *name;
        QString text;
        int limit;
        QStringList servers;
    };
    // Semicolons, blanks and commas all separate. Empty entries are skipped before the limit is
    // applied, and surrounding blanks are trimmed while ports are kept.
    const Case cases[] = {
        {"semicolon, blank and comma", u"a; b ,c"_s, 8, {u"a"_s, u"b"_s, u"c"_s}},
        {"nine servers pass eight",
         u"s1;s2;s3;s4;s5;s6;s7;s8;s9"_s,
         8,
         {u"s1"_s, u"s2"_s, u"s3"_s, u"s4"_s, u"s5"_s, u"s6"_s, u"s7"_s, u"s8"_s}},
        {"empty entries do not count toward the limit", u";;a;,;b;c"_s, 2, {u"a"_s, u"b"_s}},
        {"ports stay", u" stun.example:3478 "_s, 8, {u"stun.example:3478"_s}},
        {"blank only", u" ; , "_s, 8, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SplitServerList(c.text, c.limit), c.servers);
    }
}

TEST(EngineSettingsTest, BuildsTheEngineConfiguration)
{
    struct Case
    {
        const char *name;
        // Changes the default settings for the case; `check` then inspects the configuration built
        // from them.
        Arrange setup;
        std::function<void(const EngineConfig &)> check;
    };
    const Case cases[] = {
        {"built-in user agent", [](AppSettings &) {},
         [](const EngineConfig &c) {
             EXPECT_EQ(c.userAgentName, u"Halcyra"_s);
             EXPECT_EQ(c.userAgentVersion, u"3.19.31"_s);
         }},
        {"user agent setting is the whole text", [](AppSettings &s) { s.userAgent = u"Phone/2"_s; },
         [](const EngineConfig &c) {
             EXPECT_EQ(c.userAgentName, u"Phone/2"_s);
             EXPECT_TRUE(c.userAgentVersion.isEmpty());
         }},
        {"STUN servers only when enabled", [](AppSettings &s) { s.STUN = u"a;b"_s; },
         [](const EngineConfig &c) { EXPECT_TRUE(c.stunServers.isEmpty()); }},
        {"STUN servers in order, at most eight",
         [](AppSettings &s) {
             s.enableSTUN = true;
             s.STUN = u"1,2,3,4,5,6,7,8,9"_s;
         },
         [](const EngineConfig &c) {
             // Nine entries are cut to eight, keeping the first eight in their listed order.
             EXPECT_EQ(c.stunServers.size(), 8);
             EXPECT_EQ(c.stunServers.front(), u"1"_s);
         }},
        {"name servers only with DNS SRV", [](AppSettings &s) { s.dnsSrvNs = u"10.0.0.1"_s; },
         [](const EngineConfig &c) { EXPECT_TRUE(c.nameServers.isEmpty()); }},
        {"at most four name servers",
         [](AppSettings &s) {
             s.dnsSrv = true;
             s.dnsSrvNs = u"n1 , n2;n3;n4;n5"_s;
         },
         [](const EngineConfig &c) {
             EXPECT_EQ(c.nameServers, (QStringList{u"n1"_s, u"n2"_s, u"n3"_s, u"n4"_s}));
         }},
        {"echo canceller on: 200 ms tail", [](AppSettings &) {},
         [](const EngineConfig &c) {
             EXPECT_TRUE(c.echoCanceller);
             // The default has the echo canceller on with a 200 ms tail; turning it off sets the
             // tail to 0.
             EXPECT_EQ(c.echoTailMilliseconds, 200);
         }},
        {"echo canceller off: no tail", [](AppSettings &s) { s.EC = false; },
         [](const EngineConfig &c) {
             EXPECT_FALSE(c.echoCanceller);
             EXPECT_EQ(c.echoTailMilliseconds, 0);
         }},
        {"VAD and rport follow their settings",
         [](AppSettings &s) {
             s.VAD = true;
             s.rport = false;
         },
         [](const EngineConfig &c) {
             EXPECT_TRUE(c.voiceActivityDetection);
             EXPECT_FALSE(c.rport);
         }},
        {"secure signalling is not required; 32 calls", [](AppSettings &) {},
         [](const EngineConfig &c) {
             EXPECT_FALSE(c.srtpNeedsSecureSignalling);
             EXPECT_EQ(c.maxCalls, 32);
         }},
        {"keep-alive of the active account",
         [](AppSettings &s) {
             // Account id 1 selects `account`, so its keep-alive of 40 wins over the local
             // account's 20.
             s.accountId = 1;
             s.account.keepAlive = 40;
             s.localAccount.keepAlive = 20;
         },
         [](const EngineConfig &c) { EXPECT_EQ(c.keepAliveSeconds, 40); }},
        {"keep-alive of the local account when it is the active one",
         [](AppSettings &s) { s.localAccount.keepAlive = 20; },
         [](const EngineConfig &c) { EXPECT_EQ(c.keepAliveSeconds, 20); }},
        {"no RTP ports: the engine's range", [](AppSettings &s) { s.rtpPortMax = 20000; },
         [](const EngineConfig &c) {
             EXPECT_EQ(c.rtpPortMin, 0);
             EXPECT_EQ(c.rtpPortMax, 0);
         }},
        {"RTP port range",
         [](AppSettings &s) {
             s.rtpPortMin = 10000;
             s.rtpPortMax = 20000;
         },
         [](const EngineConfig &c) {
             EXPECT_EQ(c.rtpPortMin, 10000);
             EXPECT_EQ(c.rtpPortMax, 20000);
         }},
        {"lowest RTP port alone keeps a range above it",
         [](AppSettings &s) {
             s.rtpPortMin = 10000;
             s.rtpPortMax = 10000;
         },
         [](const EngineConfig &c) {
             EXPECT_EQ(c.rtpPortMin, 10000);
             EXPECT_EQ(c.rtpPortMax, 65535);
         }},
        {"clock rate from the codecs", [](AppSettings &s) { s.audioCodecs = u"PCMU/8000/1 opus/48000/2"_s; },
         [](const EngineConfig &c) {
             EXPECT_EQ(c.clockRate, 24000);
             EXPECT_EQ(c.channelCount, 1);
         }},
        {"sound levels and telephone events by default", [](AppSettings &) {},
         [](const EngineConfig &c) {
             EXPECT_FALSE(c.micAmplification);
             EXPECT_EQ(c.ringVolume, 100);
             EXPECT_TRUE(c.telephoneEvents);
         }},
        {"amplification and ring volume",
         [](AppSettings &s) {
             s.micAmplification = true;
             s.volumeRing = 35;
         },
         [](const EngineConfig &c) {
             EXPECT_TRUE(c.micAmplification);
             EXPECT_EQ(c.ringVolume, 35);
         }},
        {"in-band digits negotiate no telephone events", [](AppSettings &s) { s.DTMFMethod = 1; },
         [](const EngineConfig &c) { EXPECT_FALSE(c.telephoneEvents); }},
        {"SIP INFO digits keep telephone events", [](AppSettings &s) { s.DTMFMethod = 3; },
         [](const EngineConfig &c) { EXPECT_TRUE(c.telephoneEvents); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings settings;
        c.setup(settings);
        // Each case gets fresh settings, so no case leaks changes into the next.
        c.check(ToEngineConfig(settings));
    }
}

TEST(EngineSettingsTest, ChoosesTransportPorts)
{
    struct Case
    {
        const char *name;
        bool localAccount;
        int sourcePort;
        TransportPorts ports;
    };
    // Without the local account, UDP uses the source port (0 means any), and TCP and TLS stay 0.
    // With it, TCP is 5060, TLS is 5061, and UDP is the source port or 5060 when that is 0. So
    // source port 5060 yields the same single UDP port as 0.
    const Case cases[] = {
        {"any ports without the local account", false, 0, {0, 0, 0}},
        {"source port without the local account", false, 7000, {7000, 0, 0}},
        {"local account: 5060 for UDP and TCP, 5061 for TLS", true, 0, {5060, 5060, 5061}},
        {"source port 5060 with the local account: one UDP port 5060", true, 5060, {5060, 5060, 5061}},
        {"another source port is shared by the local account", true, 7000, {7000, 5060, 5061}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings settings;
        settings.enableLocalAccount = c.localAccount;
        settings.sourcePort = c.sourcePort;
        EXPECT_EQ(ChooseTransportPorts(settings), c.ports);
        // The engine configuration must carry the same ports that `ChooseTransportPorts` picks.
        const EngineConfig config = ToEngineConfig(settings);
        EXPECT_EQ(config.udpPort, c.ports.udp);
        EXPECT_EQ(config.tcpPort, c.ports.tcp);
        EXPECT_EQ(config.tlsPort, c.ports.tls);
    }
}

TEST(EngineSettingsTest, EmptyAudioCodecsBecomeTheDefaultList)
{
    AppSettings settings;
    settings.audioCodecs.clear();
    // Returns true only when it filled an empty list; a non-empty list is left as is and false is
    // returned.
    EXPECT_TRUE(ApplyDefaultAudioCodecs(settings));
    EXPECT_EQ(settings.audioCodecs, u"PCMA/8000/1 PCMU/8000/1 opus/48000/2 G722/16000/1 G729/8000/1"_s);

    settings.audioCodecs = u"PCMU/8000/1"_s;
    EXPECT_FALSE(ApplyDefaultAudioCodecs(settings));
    EXPECT_EQ(settings.audioCodecs, u"PCMU/8000/1"_s);
}

TEST(EngineSettingsTest, OrdersTheEnabledCodecs)
{
    // The engine's own codec names, in the engine's spelling and order; the result must use these
    // spellings.
    const std::vector<CodecInfo> engine
        = {{u"opus/48000/2"_s}, {u"PCMU/8000/1"_s}, {u"PCMA/8000/1"_s}, {u"G722/16000/1"_s}};
    struct Case
    {
        const char *name;
        QString audioCodecs;
        QStringList order;
    };
    // Order follows the setting, not the engine. Names are matched in any case, and codecs the
    // engine lacks are dropped. A repeated name moves to its later position, e.g. PCMU, PCMA, PCMU
    // gives PCMA then PCMU.
    const Case cases[] = {
        {"listed order, codecs the engine lacks dropped",
         u"PCMA/8000/1 iLBC/8000/1 PCMU/8000/1"_s,
         {u"PCMA/8000/1"_s, u"PCMU/8000/1"_s}},
        {"the engine's spelling is passed back", u"pcmu/8000/1"_s, {u"PCMU/8000/1"_s}},
        {"a codec listed twice takes its later place",
         u"PCMU/8000/1 PCMA/8000/1 PCMU/8000/1"_s,
         {u"PCMA/8000/1"_s, u"PCMU/8000/1"_s}},
        {"nothing listed: every codec off", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EnabledAudioCodecs(c.audioCodecs, engine), c.order);
    }
}

TEST(EngineSettingsTest, DecidesWhetherTheUpdateCheckIsDue)
{
    // Seconds in a day; `last` is a timestamp in seconds, and `now` is set relative to it.
    constexpr qint64 day = 86400;
    constexpr qint64 last = 1'700'000'000;
    struct Case
    {
        const char *name;
        QString interval;
        qint64 now;
        bool due;
        // The default lets most cases omit the last-check time.
        qint64 lastCheck = last;
    };
    // A check is due only once strictly more than the interval has passed: daily needs more than
    // one day, monthly 30 days, quarterly 90. An empty or unknown interval means a week. With a
    // last check of 0, `now` is far more than a week later, so it is due.
    const Case cases[] = {
        {"never", u"never"_s, last + 400 * day, false},
        {"always, even right after a check", u"always"_s, last, true},
        {"daily, a day and a second later", u"daily"_s, last + day + 1, true},
        {"daily, exactly a day later is not yet", u"daily"_s, last + day, false},
        {"monthly before 30 days", u"monthly"_s, last + 29 * day, false},
        {"monthly after 30 days", u"monthly"_s, last + 30 * day + 1, true},
        {"quarterly after 90 days", u"quarterly"_s, last + 90 * day + 1, true},
        {"default interval is a week", {}, last + 7 * day + 1, true},
        {"unknown text is a week", u"hourly"_s, last + 6 * day, false},
        {"never checked before", {}, last, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UpdateCheckDue(c.interval, c.now, c.lastCheck), c.due);
    }
}

TEST(EngineSettingsTest, ChoosesSoundDevicesByName)
{
    // Each device has a name, whether it can capture, and whether it can play.
    const std::vector<SoundDevice> devices = {
        {u"Mic"_s, true, false},
        {u"Speaker"_s, false, true},
        {u"Headset"_s, true, true},
    };
    struct Case
    {
        const char *name;
        QString input, output, ring;
        SoundDeviceChoice choice;
    };
    // A name is used only when it matches exactly, case included, and the device can serve that
    // role; the ring device must be able to play. Otherwise the empty default choice stays.
    const Case cases[] = {
        {"defaults", {}, {}, {}, {}},
        {"each by name", u"Mic"_s, u"Speaker"_s, u"Headset"_s, {u"Mic"_s, u"Speaker"_s, u"Headset"_s}},
        {"a speaker cannot capture, a microphone cannot play", u"Speaker"_s, u"Mic"_s, u"Mic"_s, {}},
        {"unknown names keep the default", u"USB"_s, u"mic"_s, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings settings;
        settings.audioInputDevice = c.input;
        settings.audioOutputDevice = c.output;
        settings.audioRingDevice = c.ring;
        EXPECT_EQ(ChooseSoundDevices(devices, settings), c.choice);
    }
}

TEST(EngineSettingsTest, FindsTheVideoCaptureDevice)
{
    // The result is the index of the first device with the wanted name that can capture. Index 0
    // is named `Screen` but cannot capture, so the search for `Screen` goes on to index 2. The
    // second name is used when the first is empty, and -1 means no match.
    const std::vector<VideoDevice> devices = {{u"Screen"_s, false}, {u"Cam"_s, true}, {u"Screen"_s, true}};
    EXPECT_EQ(FindVideoCaptureDevice(devices, u"Cam"_s, u"Screen"_s), 1);
    EXPECT_EQ(FindVideoCaptureDevice(devices, {}, u"Screen"_s), 2);
    EXPECT_EQ(FindVideoCaptureDevice(devices, {}, {}), -1);
    EXPECT_EQ(FindVideoCaptureDevice(devices, u"Other"_s, {}), -1);
}

} // namespace
