// The signalling sockets the liblinphone engine reports, which the engine control watches to
// iterate as soon as SIP arrives: the transports and SIP connections, never the media sockets.
#include "sip/engine_text.h"
#include "sip/linphone_engine.h"

#include "tests/integration/engine_test_support.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A socket of the test's own on 127.0.0.1, closed at the end.
class Socket
{
public:
    // If socket() fails, the descriptor is -1 and later bind, connect and listen calls on it fail.
    explicit Socket(int type)
        : m_descriptor(socket(AF_INET, type, 0))
    { }
    ~Socket()
    {
        // Moved-from sockets and failed ones hold -1 and close nothing.
        if (m_descriptor >= 0)
            close(m_descriptor);
    }
    // No copies, so only one Socket ever closes a descriptor.
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;

    // Takes over a descriptor, e.g. an accepted connection.
    static Socket adopt(int descriptor)
    {
        // The private two-int constructor keeps the descriptor as it is, instead of making a new
        // socket of that type as Socket(int) does; its first argument is ignored.
        Socket socket(-1, descriptor);
        return socket;
    }
    // The source is left holding -1, so only the new owner closes the descriptor.
    Socket(Socket &&other) noexcept
        : m_descriptor(other.m_descriptor)
    {
        other.m_descriptor = -1;
    }

    int descriptor() const { return m_descriptor; }

    // Binds to 127.0.0.1 on any port; the port.
    int bindAny()
    {
        // Port 0 lets the kernel pick a free port, and getsockname reads back the one it chose.
        sockaddr_in address = Loopback(0);
        socklen_t length = sizeof address;
        if (bind(m_descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
            || getsockname(m_descriptor, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return -1;
        // Returns -1 when either call fails.
        return ntohs(address.sin_port);
    }
    bool connectTo(int port)
    {
        const sockaddr_in address = Loopback(port);
        return connect(m_descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    }

    // Port and address are put in network byte order, as sockaddr_in requires.
    static sockaddr_in Loopback(int port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

private:
    Socket(int, int descriptor)
        : m_descriptor(descriptor)
    { }

    int m_descriptor = -1;
};

// The local port of a socket; -1 when it has none.
int LocalPort(int descriptor)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // A descriptor that is closed, not a socket, or not IPv4 gives -1.
    if (getsockname(descriptor, reinterpret_cast<sockaddr *>(&address), &length) != 0 || address.sin_family != AF_INET)
        return -1;
    return ntohs(address.sin_port);
}

bool Readable(int descriptor)
{
    // A zero timeout makes poll only check, never wait.
    pollfd entry{descriptor, POLLIN, 0};
    return poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN);
}

bool Contains(const std::vector<SignallingSocket> &sockets, const SignallingSocket &socket)
{
    // Compares with SignallingSocket's operator==, so both the descriptor and the stream flag must
    // match.
    return std::find(sockets.begin(), sockets.end(), socket) != sockets.end();
}

TEST(SignallingSockets, OwnPortsAndConnectionsToServers)
{
    Socket udp(SOCK_DGRAM);
    const int udpPort = udp.bindAny();
    Socket listener(SOCK_STREAM);
    const int listenerPort = listener.bindAny();
    ASSERT_EQ(listen(listener.descriptor(), 4), 0);
    Socket server(SOCK_STREAM);
    const int serverPort = server.bindAny();
    ASSERT_EQ(listen(server.descriptor(), 4), 0);
    // Not ours: a datagram socket on another port, and a connection to another service.
    Socket media(SOCK_DGRAM);
    ASSERT_GT(media.bindAny(), 0);
    Socket web(SOCK_STREAM);
    const int webPort = web.bindAny();
    ASSERT_EQ(listen(web.descriptor(), 4), 0);

    // A peer connected to our listener, and our connections to the server and elsewhere.
    Socket peer(SOCK_STREAM);
    ASSERT_TRUE(peer.connectTo(listenerPort));
    // A failed accept returns -1, which is adopted as an empty socket.
    const Socket accepted = Socket::adopt(accept(listener.descriptor(), nullptr, nullptr));
    Socket toServer(SOCK_STREAM);
    ASSERT_TRUE(toServer.connectTo(serverPort));
    const Socket serverSide = Socket::adopt(accept(server.descriptor(), nullptr, nullptr));
    Socket toWeb(SOCK_STREAM);
    ASSERT_TRUE(toWeb.connectTo(webPort));
    const Socket webSide = Socket::adopt(accept(web.descriptor(), nullptr, nullptr));
    ASSERT_GT(udpPort, 0);

    // Our own ports are udpPort and listenerPort; serverPort is a server we connect to. A socket
    // is counted when it is bound to one of our own ports (udp, listener, accepted), or when it is
    // connected to a server port (toServer). peer only connects to our port, serverSide is bound
    // to the server's port, and the web sockets use neither.
    const std::vector<SignallingSocket> found = FindSignallingSockets({udpPort, listenerPort}, {serverPort});
    const struct
    {
        const char *name;
        SignallingSocket socket;
        bool expected;
    } cases[] = {
        {"the UDP transport", {udp.descriptor(), false}, true},
        {"the TCP listener", {listener.descriptor(), true}, true},
        {"a connection it accepted", {accepted.descriptor(), true}, true},
        {"a connection to an account's server", {toServer.descriptor(), true}, true},
        {"the peer's end of the accepted connection", {peer.descriptor(), true}, false},
        {"the server's own listener", {server.descriptor(), true}, false},
        {"the server's end", {serverSide.descriptor(), true}, false},
        {"a media socket", {media.descriptor(), false}, false},
        {"a connection to another service", {toWeb.descriptor(), true}, false},
        {"that service's end", {webSide.descriptor(), true}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Contains(found, c.socket), c.expected);
    }
    // Exactly the four sockets marked expected above: udp, listener, accepted and toServer.
    EXPECT_EQ(found.size(), 4u);
}

// Two engines on 127.0.0.1: A calls B, which listens on UDP and TCP.
TEST(SignallingSockets, EngineReportsItsTransportsAndNotItsMedia)
{
    EngineTest::EnsureApplication();
    QTemporaryDir dataA;
    QTemporaryDir dataB;
    ASSERT_TRUE(dataA.isValid() && dataB.isValid());
    const int portA = EngineTest::FreePorts(26450);
    // B's search starts just past A's port, so the two engines use different ports.
    const int portB = EngineTest::FreePorts(portA + 1);
    ASSERT_GT(portA, 0);
    ASSERT_GT(portB, 0);
    EngineConfig configA = EngineTest::LoopbackConfig(dataA.path(), portA);
    configA.rtpPortMin = 26460;
    configA.rtpPortMax = 26479;
    EngineConfig configB = EngineTest::LoopbackConfig(dataB.path(), portB);
    // B's TCP listener shares its UDP port, so both reported sockets have port portB.
    configB.tcpPort = portB;
    configB.rtpPortMin = 26480;
    configB.rtpPortMax = 26499;

    LinphoneEngine a;
    LinphoneEngine b;
    // An engine that has not started reports no sockets.
    EXPECT_TRUE(b.signallingSockets().empty());
    ASSERT_TRUE(a.start(configA));
    ASSERT_TRUE(b.start(configB));
    std::vector<int> incoming;
    std::vector<CallSnapshot> states;
    Engine::Callbacks callbacks;
    callbacks.onIncomingCall = [&](int callId) { incoming.push_back(callId); };
    callbacks.onCallState = [&](const CallSnapshot &state) { states.push_back(state); };
    b.setCallbacks(callbacks);
    EngineAccountConfig alice;
    alice.identity = u"<sip:alice@127.0.0.1>"_s;
    const int account = a.addAccount(alice, true, nullptr);
    EngineAccountConfig bob;
    bob.identity = u"<sip:bob@127.0.0.1>"_s;
    ASSERT_GE(b.addAccount(bob, true, nullptr), 0);
    ASSERT_GE(account, 0);

    std::vector<SignallingSocket> sockets = b.signallingSockets();
    ASSERT_EQ(sockets.size(), 2u);
    const auto udp = std::find_if(sockets.begin(), sockets.end(), [](const SignallingSocket &s) { return !s.stream; });
    ASSERT_NE(udp, sockets.end());
    const SignallingSocket sip = *udp;
    EXPECT_EQ(LocalPort(sip.descriptor), portB);
    for (const SignallingSocket &socket : sockets)
        EXPECT_EQ(LocalPort(socket.descriptor), portB);

    // The INVITE makes the reported UDP socket readable, and the iteration reads it.
    int status = -1;
    const int call = a.makeCall(account, u"sip:bob@127.0.0.1:%1"_s.arg(portB).toUtf8(), false, &status);
    ASSERT_GE(call, 0);
    // Only A is iterated here, so the INVITE stays unread on B's socket; readability shows that it
    // arrived on the socket B reported.
    ASSERT_TRUE(EngineTest::IterateUntil(
        {&a}, [&] { return Readable(sip.descriptor); }, 5000));
    EXPECT_TRUE(incoming.empty());
    // One iteration of B reads the INVITE, reports the call and empties the socket.
    b.iterate();
    EXPECT_EQ(incoming.size(), 1u);
    EXPECT_FALSE(Readable(sip.descriptor));

    // With the call's media running, the set is still the transports alone.
    ASSERT_EQ(b.answer(incoming.front(), 200, false, {}), EngineStatus::Success);
    ASSERT_TRUE(EngineTest::IterateUntil({&a, &b}, [&] {
        return !states.empty() && states.back().state == CallState::Confirmed
            && states.back().mediaStatus == MediaStatus::Active;
    }));
    int mediaSockets = 0;
    // Both engines run in this process, so descriptors are scanned here; only ports in B's RTP
    // range 26480 to 26499 count, and A's range 26460 to 26479 does not overlap it.
    for (int descriptor = 0; descriptor < 1024; ++descriptor) {
        const int port = LocalPort(descriptor);
        if (port >= configB.rtpPortMin && port <= configB.rtpPortMax)
            ++mediaSockets;
    }
    EXPECT_GT(mediaSockets, 0);
    // Media sockets exist now, yet the reported set is the same as before the call.
    EXPECT_EQ(b.signallingSockets(), sockets);

    b.stop();
    // A stopped engine reports no sockets again.
    EXPECT_TRUE(b.signallingSockets().empty());
    a.stop();
}

} // namespace
