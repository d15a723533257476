/*
 * Starts LinphoneEngine instances on loopback, each with its own temporary data directory, and
 * checks what they report back: the ports their transports bound, the published host, sound
 * devices, and audio and video codec lists. The fixture runs two engines at once with separate SIP
 * ports and disjoint RTP ranges, so each test also shows that one engine's settings leave the
 * other's alone. Standalone tests start a single engine to check fallback when the configured
 * ports are taken, and to check local accounts without a server. Ids and EnabledIds flatten codec
 * lists into id strings so that order and membership can be compared with QStringList equality.
 */
#include "sip/linphone_engine.h"

#include "tests/integration/engine_test_support.h"
#include "tests/unit/qt_printers.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Keeps every codec, enabled or not, in the engine's order, so positions in the list can be
// compared.
QStringList Ids(const std::vector<CodecInfo> &codecs)
{
    QStringList ids;
    for (const CodecInfo &codec : codecs)
        ids << codec.id;
    return ids;
}

// Same order as Ids, but skips disabled codecs, so it shows only the selection the engine will
// offer.
QStringList EnabledIds(const std::vector<CodecInfo> &codecs)
{
    QStringList ids;
    for (const CodecInfo &codec : codecs) {
        if (codec.enabled)
            ids << codec.id;
    }
    return ids;
}

class EngineLoopbackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dataA.isValid() && m_dataB.isValid());
        m_portA = EngineTest::FreePorts(25200, 2);
        // B's search starts past A's UDP and TCP pair, so the two engines are never given the same
        // port.
        m_portB = EngineTest::FreePorts(m_portA + 2, 2);
        ASSERT_GT(m_portA, 0);
        ASSERT_GT(m_portB, 0);
        EngineConfig a = EngineTest::LoopbackConfig(m_dataA.path(), m_portA);
        a.tcpPort = m_portA + 1;
        // Disjoint RTP ranges keep the two engines from competing for media ports on the same
        // host.
        a.rtpPortMin = 26000;
        a.rtpPortMax = 26099;
        ASSERT_TRUE(m_a.start(a));
        EngineConfig b = EngineTest::LoopbackConfig(m_dataB.path(), m_portB);
        // Port 0 lets B's TCP and TLS take any free port, while A keeps LoopbackConfig's TLS
        // setting, which is reported as -1 below.
        b.tcpPort = 0;
        b.tlsPort = 0;
        b.rtpPortMin = 26100;
        b.rtpPortMax = 26199;
        ASSERT_TRUE(m_b.start(b));
    }

    QTemporaryDir m_dataA;
    QTemporaryDir m_dataB;
    int m_portA = -1;
    int m_portB = -1;
    LinphoneEngine m_a;
    LinphoneEngine m_b;
};

TEST_F(EngineLoopbackTest, TwoEnginesListenOnTheirOwnPorts)
{
    EXPECT_EQ(m_a.transportPort(Transport::Udp), m_portA);
    EXPECT_EQ(m_a.transportPort(Transport::Tcp), m_portA + 1);
    EXPECT_EQ(m_a.transportPort(Transport::Tls), -1);
    EXPECT_EQ(m_b.transportPort(Transport::Udp), m_portB);
    // Port 0 asks for any port.
    EXPECT_GT(m_b.transportPort(Transport::Tcp), 0);
    EXPECT_GT(m_b.transportPort(Transport::Tls), 0);
    // While the engines run they hold their ports, so the probe must find them busy.
    EXPECT_FALSE(EngineTest::PortIsFree(m_portA));
    EXPECT_FALSE(EngineTest::PortIsFree(m_portB));
}

// mediastreamer's Qt 5 display plugin must stay out of this Qt 6 process.
TEST_F(EngineLoopbackTest, LoadsNoQt5Plugin)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_FALSE(mapped.contains("libmsqogl"));
    EXPECT_FALSE(mapped.contains("libQt5Core"));
}

TEST_F(EngineLoopbackTest, PublishesAnIpv4Host)
{
    // The local account's identity uses it: an IPv4 address of this machine, no brackets.
    static const QRegularExpression ipv4(u"^\\d{1,3}(\\.\\d{1,3}){3}$"_s);
    const QString host = m_a.publishedHost();
    EXPECT_TRUE(ipv4.match(host).hasMatch()) << host.toStdString();
    // Both engines run on the same machine, so they must publish the same address.
    EXPECT_EQ(m_b.publishedHost(), host);
}

TEST_F(EngineLoopbackTest, ListsSoundDevicesWithoutACard)
{
    const std::vector<SoundDevice> devices = m_a.soundDevices();
    for (const SoundDevice &device : devices) {
        SCOPED_TRACE(device.name.toStdString());
        EXPECT_FALSE(device.name.isEmpty());
        // Users see names, never the engine's "<driver> <type>: <name>" ids.
        EXPECT_FALSE(device.name.contains(u": "_s));
    }
    // Names that match nothing keep the defaults; known names are taken.
    m_a.setSoundDevices(u"No Such Microphone"_s, u"No Such Speaker"_s, {});
    if (!devices.empty())
        m_a.setSoundDevices(devices.front().name, devices.front().name, devices.front().name);
    // Empty names go back to the defaults, and the device list must not depend on which device is
    // selected.
    m_a.setSoundDevices({}, {}, {});
    EXPECT_EQ(m_a.soundDevices().size(), devices.size());
}

TEST_F(EngineLoopbackTest, ListsCodecsInTheCatalogueForm)
{
    const QStringList codecs = Ids(m_a.audioCodecs());
    for (const QString &id : {u"PCMU/8000/1"_s, u"PCMA/8000/1"_s, u"opus/48000/2"_s, u"G722/16000/1"_s}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_TRUE(codecs.contains(id));
    }
    EXPECT_FALSE(codecs.contains(u"G722/8000/1"_s));
    static const QRegularExpression form(u"^[^/]+/\\d+/[12]$"_s);
    for (const QString &id : codecs)
        EXPECT_TRUE(form.match(id).hasMatch()) << id.toStdString();
}

TEST_F(EngineLoopbackTest, CodecOrderRoundTrips)
{
    const QStringList before = Ids(m_a.audioCodecs());
    // Unknown codecs are ignored, repeats count once, case does not matter.
    m_a.setAudioCodecOrder(
        {u"G722/16000/1"_s, u"iLBC/8000/1"_s, u"PCMU/8000/1"_s, u"opus/48000/2"_s, u"pcmu/8000/1"_s});
    std::vector<CodecInfo> after = m_a.audioCodecs();
    // Traced: iLBC is dropped as unknown and the lowercase pcmu repeats PCMU, leaving G722, PCMU
    // and opus in the order given.
    EXPECT_EQ(EnabledIds(after), (QStringList{u"G722/16000/1"_s, u"PCMU/8000/1"_s, u"opus/48000/2"_s}));
    ASSERT_GE(after.size(), 3u);
    // The enabled codecs lead the full list, and the rest follow them.
    EXPECT_EQ(Ids(after).mid(0, 3), EnabledIds(after));
    QStringList sortedBefore = before;
    QStringList sortedAfter = Ids(after);
    sortedBefore.sort();
    sortedAfter.sort();
    // Sorted, the two lists must be equal, so reordering neither adds nor loses a codec.
    EXPECT_EQ(sortedAfter, sortedBefore);

    m_a.setAudioCodecOrder({u"PCMA/8000/1"_s, u"G729/8000/1"_s});
    after = m_a.audioCodecs();
    // The new order replaces the earlier selection rather than adding to it.
    EXPECT_EQ(EnabledIds(after), (QStringList{u"PCMA/8000/1"_s, u"G729/8000/1"_s}));
    // Each engine keeps its own codec choice.
    EXPECT_NE(EnabledIds(m_b.audioCodecs()), EnabledIds(after));

    m_a.setAudioCodecOrder({});
    // An empty order leaves no audio codec enabled.
    EXPECT_TRUE(EnabledIds(m_a.audioCodecs()).isEmpty());
}

TEST_F(EngineLoopbackTest, VideoSwitchesAndPreferredCodec)
{
    const QStringList codecs = Ids(m_a.videoCodecs());
    ASSERT_TRUE(codecs.contains(u"VP8/90000/1"_s));
    m_a.setVideoCodecs({}, true, true, false, 0);
    EXPECT_FALSE(EnabledIds(m_a.videoCodecs()).contains(u"VP8/90000/1"_s));
    // The preferred name given is "VP8/100", yet the test expects VP8/90000/1 to come first and be
    // enabled.
    m_a.setVideoCodecs(u"VP8/100"_s, true, true, true, 512);
    const std::vector<CodecInfo> after = m_a.videoCodecs();
    EXPECT_EQ(after.front().id, u"VP8/90000/1"_s);
    EXPECT_TRUE(after.front().enabled);
}

TEST(EngineTransportTest, BusyFixedPortsFallBackToAnyPort)
{
    const QTemporaryDir data;
    const int port = EngineTest::FreePorts(25250, 2);
    ASSERT_GT(port, 0);
    // Holding the configured UDP port, and listening on the TCP one, makes the engine's binds to
    // those exact ports fail.
    const int udp = EngineTest::BindPort(SOCK_DGRAM, port);
    const int tcp = EngineTest::BindPort(SOCK_STREAM, port + 1);
    ASSERT_GE(udp, 0);
    ASSERT_GE(tcp, 0);
    ASSERT_EQ(listen(tcp, 1), 0);
    EngineConfig config = EngineTest::LoopbackConfig(data.path(), port);
    config.tcpPort = port + 1;

    LinphoneEngine engine;
    // The engine must still start, on other ports, and TLS stays off.
    ASSERT_TRUE(engine.start(config));
    EXPECT_GT(engine.transportPort(Transport::Udp), 0);
    EXPECT_NE(engine.transportPort(Transport::Udp), port);
    EXPECT_GT(engine.transportPort(Transport::Tcp), 0);
    EXPECT_NE(engine.transportPort(Transport::Tcp), port + 1);
    EXPECT_EQ(engine.transportPort(Transport::Tls), -1);
    engine.stop();
    // The blocking sockets are closed only after the engine has stopped.
    close(udp);
    close(tcp);
}

TEST(EngineAccountTest, LocalAccountNeedsNoServer)
{
    const QTemporaryDir data;
    const int port = EngineTest::FreePorts(25270);
    ASSERT_GT(port, 0);
    LinphoneEngine engine;
    ASSERT_TRUE(engine.start(EngineTest::LoopbackConfig(data.path(), port)));
    int registrations = 0;
    Engine::Callbacks callbacks;
    callbacks.onRegState2 = [&registrations](int, int) { ++registrations; };
    engine.setCallbacks(std::move(callbacks));

    EngineAccountConfig local;
    local.identity = u"\"Alice\" <sip:alice@%1>"_s.arg(engine.publishedHost());
    local.lowerPriority = true;
    int status = -1;
    const int localId = engine.addAccount(local, true, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(localId, 0);

    EngineAccountConfig bad;
    bad.identity = u"not an address"_s;
    // An identity that does not parse is refused with -1 and a non-zero status.
    EXPECT_EQ(engine.addAccount(bad, false, &status), -1);
    EXPECT_NE(status, 0);
    bad.identity = u"<sip:bob@127.0.0.1>"_s;
    // A proxy entry with a comma in it is refused in the same way, even though the identity is
    // valid.
    bad.proxies = {u"sip:proxy@host, more"_s};
    EXPECT_EQ(engine.addAccount(bad, false, &status), -1);
    EXPECT_NE(status, 0);

    // The predicate is never true, so this iterates for the full span and gives any registration
    // attempt time to show up in onRegState2.
    EngineTest::IterateUntil(
        {&engine}, [] { return false; }, 300);
    const AccountInfo info = engine.accountInfo(localId);
    EXPECT_TRUE(info.valid);
    EXPECT_FALSE(info.hasRegistration);
    EXPECT_EQ(registrations, 0);
    // Both bad accounts were refused, so id 1 was never given out.
    EXPECT_FALSE(engine.accountInfo(1).valid);

    // Ids are reused lowest first, as the phone's account ids are.
    engine.removeAccount(localId);
    EXPECT_FALSE(engine.accountInfo(localId).valid);
    // Once id 0 has been removed, the next account takes id 0 again.
    EXPECT_EQ(engine.addAccount(local, true, &status), 0);
}

} // namespace
