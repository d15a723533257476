// Hostile framing at the engine's SIP transports, over UDP and TCP on 127.0.0.1: a datagram is
// one whole message or nothing, whatever came before it from the same address, and a multipart
// body without a boundary is taken as a body like any other. After each case the engine must
// still be alive and answer an OPTIONS from the same address (over TCP, on the same connection).
#include "sip/linphone_engine.h"

#include "tests/integration/engine_test_support.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

sockaddr_in Loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// One peer of the engine's: a UDP socket or a TCP connection on 127.0.0.1 at a port the kernel
// chose, which sends raw bytes and collects what the engine sends back.
class RawPeer
{
public:
    RawPeer(int type, int enginePort)
        : m_descriptor(socket(AF_INET, type, 0))
        , m_stream(type == SOCK_STREAM)
    {
        sockaddr_in address = Loopback(0);
        socklen_t length = sizeof address;
        if (m_descriptor < 0 || bind(m_descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
            || getsockname(m_descriptor, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        const sockaddr_in engine = Loopback(enginePort);
        if (connect(m_descriptor, reinterpret_cast<const sockaddr *>(&engine), sizeof engine) != 0)
            m_port = -1;
    }
    ~RawPeer()
    {
        if (m_descriptor >= 0)
            close(m_descriptor);
    }
    RawPeer(const RawPeer &) = delete;
    RawPeer &operator=(const RawPeer &) = delete;

    int port() const { return m_port; }
    const char *transport() const { return m_stream ? "TCP" : "UDP"; }

    bool send(const QByteArray &bytes) const
    {
        return ::send(m_descriptor, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }

    // Reads what has arrived, without waiting.
    void collect()
    {
        pollfd readable{m_descriptor, POLLIN, 0};
        while (poll(&readable, 1, 0) > 0 && (readable.revents & POLLIN)) {
            char buffer[65536];
            const ssize_t count = recv(m_descriptor, buffer, sizeof buffer, 0);
            if (count <= 0)
                return;
            m_received.append(buffer, static_cast<qsizetype>(count));
        }
    }
    const QByteArray &received() const { return m_received; }

    // A request from this peer to the engine's address, with a body when given.
    QByteArray request(const QByteArray &method, const QByteArray &callId, int enginePort,
                       const QByteArray &extraHeaders = {}) const
    {
        const QByteArray port = QByteArray::number(m_port);
        const QByteArray target = "sip:bob@127.0.0.1:" + QByteArray::number(enginePort);
        return method + ' ' + target + " SIP/2.0\r\n" + "Via: SIP/2.0/" + transport() + " 127.0.0.1:" + port
            + ";rport;branch=z9hG4bK" + callId + "\r\n" + "From: <sip:eve@127.0.0.1:" + port + ">;tag=" + callId
            + "\r\n" + "To: <" + target + ">\r\n" + "Call-ID: " + callId + "@127.0.0.1\r\n" + "CSeq: 1 " + method
            + "\r\n" + "Contact: <sip:eve@127.0.0.1:" + port + ";transport=" + QByteArray(transport()).toLower()
            + ">\r\n" + "Max-Forwards: 70\r\n" + extraHeaders;
    }

private:
    int m_descriptor = -1;
    bool m_stream = false;
    int m_port = -1;
    QByteArray m_received;
};

const QByteArray kSdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                        "m=audio 40000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";

QByteArray WithBody(const QByteArray &headers, const QByteArray &type, const QByteArray &body,
                    const QByteArray &length = {})
{
    return headers + "Content-Type: " + type
        + "\r\nContent-Length: " + (length.isEmpty() ? QByteArray::number(body.size()) : length) + "\r\n\r\n" + body;
}

QByteArray Bodiless(const QByteArray &headers)
{
    return headers + "Content-Length: 0\r\n\r\n";
}

// The hostile bytes a case sends before its OPTIONS, as one send each (a datagram each over UDP).
struct HostileCase
{
    const char *id;
    const char *name;
    int type; // SOCK_DGRAM or SOCK_STREAM
    std::vector<QByteArray> (*sends)(const RawPeer &peer, int enginePort);
};

const HostileCase kCases[] = {
    // A header block that never ends, then at once a whole INVITE whose Content-Length promises
    // 2 GiB: the stack joined the two and took everything after them from that address as body.
    {"UnendedThenHuge", "unended header block then a huge Content-Length", SOCK_DGRAM,
     [](const RawPeer &peer, int port) {
         return std::vector<QByteArray>{
             peer.request("INVITE", "unended", port),
             WithBody(peer.request("INVITE", "huge", port), "application/sdp", kSdp, "2147483647")};
     }},
    // The same followed by an empty datagram, which used to close the peer's channel.
    {"UnendedHugeEmpty", "unended header block, huge Content-Length, empty datagram", SOCK_DGRAM,
     [](const RawPeer &peer, int port) {
         return std::vector<QByteArray>{
             peer.request("INVITE", "unended2", port),
             WithBody(peer.request("INVITE", "huge2", port), "application/sdp", kSdp, "2147483647"), QByteArray()};
     }},
    // A request split over two datagrams is not put together.
    {"SplitRequest", "request split over two datagrams", SOCK_DGRAM,
     [](const RawPeer &peer, int port) {
         const QByteArray whole = Bodiless(peer.request("OPTIONS", "split", port));
         return std::vector<QByteArray>{whole.left(whole.size() / 2), whole.mid(whole.size() / 2)};
     }},
    // A body shorter than its Content-Length in a datagram.
    {"ShortBody", "datagram shorter than its Content-Length", SOCK_DGRAM,
     [](const RawPeer &peer, int port) {
         return std::vector<QByteArray>{
             WithBody(peer.request("INVITE", "short", port), "application/sdp", kSdp, "4096")};
     }},
    // A multipart body without a boundary: a null pointer in the stack, over any transport.
    {"MultipartNoBoundaryUdp", "multipart without boundary over UDP", SOCK_DGRAM,
     [](const RawPeer &peer, int port) {
         return std::vector<QByteArray>{WithBody(peer.request("OPTIONS", "mpudp", port), "multipart/mixed", "abcd")};
     }},
    {"MultipartEmptyBoundary", "multipart with an empty boundary over UDP", SOCK_DGRAM,
     [](const RawPeer &peer, int port) {
         return std::vector<QByteArray>{
             WithBody(peer.request("MESSAGE", "mpempty", port), "multipart/related;boundary=", "abcd")};
     }},
    {"MultipartNoBoundaryTcp", "multipart without boundary over TCP", SOCK_STREAM,
     [](const RawPeer &peer, int port) {
         return std::vector<QByteArray>{WithBody(peer.request("INVITE", "mptcp", port), "multipart/mixed", kSdp)};
     }},
};

class EngineHostileTest : public ::testing::TestWithParam<HostileCase>
{
protected:
    void SetUp() override
    {
        EngineTest::EnsureApplication();
        EngineConfig config = EngineTest::LoopbackConfig(m_data.path(), 0);
        config.tcpPort = 0;
        ASSERT_TRUE(m_engine.start(config));
    }
    void TearDown() override { m_engine.stop(); }

    // Iterates the engine until `peer` has received a 200 for its OPTIONS `callId`.
    bool answered(RawPeer &peer, const QByteArray &callId)
    {
        return EngineTest::IterateUntil({&m_engine}, [&] {
            peer.collect();
            const QByteArray &all = peer.received();
            qsizetype from = 0;
            while ((from = all.indexOf("SIP/2.0 200", from)) >= 0) {
                const qsizetype end = all.indexOf("\r\n\r\n", from);
                const QByteArray response = all.mid(from, end < 0 ? -1 : end - from);
                if (response.contains("Call-ID: " + callId + "@127.0.0.1") && response.contains("CSeq: 1 OPTIONS"))
                    return true;
                from += 11;
            }
            return false;
        });
    }

    QTemporaryDir m_data;
    LinphoneEngine m_engine;
};

TEST_P(EngineHostileTest, StillAnswersTheSamePeer)
{
    const HostileCase &hostile = GetParam();
    const int port = m_engine.transportPort(hostile.type == SOCK_STREAM ? Transport::Tcp : Transport::Udp);
    ASSERT_GT(port, 0);
    RawPeer peer(hostile.type, port);
    ASSERT_GT(peer.port(), 0);
    for (const QByteArray &bytes : hostile.sends(peer, port)) {
        ASSERT_TRUE(peer.send(bytes));
        // One iteration per send: the engine reads each datagram on its own, as it does when
        // they arrive apart, and also meets them queued together below.
        m_engine.iterate();
    }
    ASSERT_TRUE(peer.send(Bodiless(peer.request("OPTIONS", "alive", port))));
    EXPECT_TRUE(answered(peer, "alive")) << "no answer after: " << hostile.name << "\nreceived:\n"
                                         << peer.received().constData();
    EXPECT_TRUE(m_engine.isRunning());
}

INSTANTIATE_TEST_SUITE_P(Framing, EngineHostileTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HostileCase> &param) {
                             return std::string(param.param.id);
                         });

// Datagrams queued together before the engine reads any: still one message each.
TEST(EngineHostileQueued, DatagramsReadTogetherStayApart)
{
    EngineTest::EnsureApplication();
    QTemporaryDir data;
    LinphoneEngine engine;
    ASSERT_TRUE(engine.start(EngineTest::LoopbackConfig(data.path(), 0)));
    const int port = engine.transportPort(Transport::Udp);
    RawPeer peer(SOCK_DGRAM, port);
    ASSERT_GT(peer.port(), 0);
    ASSERT_TRUE(peer.send(peer.request("INVITE", "queued1", port)));
    ASSERT_TRUE(peer.send(WithBody(peer.request("INVITE", "queued2", port), "application/sdp", kSdp, "2147483647")));
    ASSERT_TRUE(peer.send(Bodiless(peer.request("OPTIONS", "queued3", port))));
    // Two messages in one datagram: only the first is taken.
    ASSERT_TRUE(peer.send(Bodiless(peer.request("OPTIONS", "first", port))
                          + Bodiless(peer.request("OPTIONS", "second", port))));
    const auto answeredTo
        = [&peer](const QByteArray &callId) { return peer.received().contains("Call-ID: " + callId + "@127.0.0.1"); };
    EXPECT_TRUE(EngineTest::IterateUntil({&engine}, [&] {
        peer.collect();
        return answeredTo("queued3") && answeredTo("first");
    })) << peer.received().constData();
    EXPECT_FALSE(answeredTo("second"));
    engine.stop();
}

} // namespace
