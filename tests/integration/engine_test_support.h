#pragma once

#include "sip/engine.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

// Helpers shared by the engine tests: ports, configurations, and a bounded loop.
namespace EngineTest {

// liblinphone 5.1 leaks two list nodes per H.264 negotiation (mediastreamer's payload matching
// under OfferAnswerEngine::findPayloadTypeBestMatch); its libraries have no frame pointers, so
// the sanitizer's stack stops in bctoolbox's malloc and no suppression can name it. Under the
// sanitizers video tests use VP8.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// QProcess wants an application object for its notifications.
inline void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "engine_test";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        static QCoreApplication application(argc, argv);
}

// Binds a socket of `type` on every address at `port`; -1 when the port is taken. The caller
// closes the descriptor.
inline int BindPort(int type, int port)
{
    const int descriptor = socket(AF_INET, type, 0);
    if (descriptor < 0)
        return -1;
    const int reuse = 1;
    if (type == SOCK_STREAM)
        setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

inline bool PortIsFree(int port)
{
    const int udp = BindPort(SOCK_DGRAM, port);
    const int tcp = BindPort(SOCK_STREAM, port);
    const bool available = udp >= 0 && tcp >= 0;
    if (udp >= 0)
        close(udp);
    if (tcp >= 0)
        close(tcp);
    return available;
}

// The first port from `first` on that is free for UDP and TCP, with `count` - 1 free ports
// after it; each test starts from its own base so that parallel tests do not meet.
inline int FreePorts(int first, int count = 1)
{
    for (int port = first; port < first + 2000; ++port) {
        bool all = true;
        for (int offset = 0; offset < count && all; ++offset)
            all = PortIsFree(port + offset);
        if (all)
            return port;
    }
    return -1;
}

// A configuration for tests: sound files instead of a card, only the given UDP port.
inline EngineConfig LoopbackConfig(const QString &dataFolder, int udpPort)
{
    EngineConfig config;
    config.userAgentName = QStringLiteral("Halcyra");
    config.userAgentVersion = QStringLiteral("3.19.31");
    config.dataFolder = dataFolder;
    config.udpPort = udpPort;
    config.tcpPort = -1;
    config.tlsPort = -1;
    config.useSoundFiles = true;
    return config;
}

// Iterates the engines every 20 ms, as the GUI timer does, until `done` or the time is up.
inline bool IterateUntil(std::initializer_list<Engine *> engines, const std::function<bool()> &done,
                         int milliseconds = 10000)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        for (Engine *engine : engines)
            engine->iterate();
        QThread::msleep(20);
    }
    return true;
}

// Runs the event loop (the engine control's timer iterates its engine, posted messages are
// delivered) until `done` or the time is up.
inline bool RunEventsUntil(const std::function<bool()> &done, int milliseconds = 10000)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace EngineTest
