#pragma once

#include "tests/integration/engine_test_support.h"

#include <QByteArray>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace EngineTest {

// A UDP socket on 127.0.0.1 that keeps every datagram with the time the system received it
// (SO_TIMESTAMPNS), so that datagrams reaching different sockets can be put in their true
// order. Reads from the event loop; drain() reads what is waiting at once.
class UdpListener
{
public:
    struct Datagram
    {
        QByteArray data;
        // When the system received it, in nanoseconds since the epoch.
        qint64 receivedNs = 0;
        sockaddr_in from{};
    };

    UdpListener() = default;
    ~UdpListener()
    {
        m_notifier.reset();
        if (m_fd >= 0)
            close(m_fd);
    }

    UdpListener(const UdpListener &) = delete;
    UdpListener &operator=(const UdpListener &) = delete;

    // Binds the first free port from `firstPort` on; false when none was found.
    bool bind(int firstPort)
    {
        // The notifier needs the application's event loop.
        EnsureApplication();
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return false;
        const int on = 1;
        if (setsockopt(m_fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0)
            return false;
        for (int port = firstPort; port < firstPort + 200; ++port) {
            sockaddr_in address = Loopback(port);
            if (::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
                m_port = quint16(port);
                m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
                QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { drain(); });
                return true;
            }
        }
        return false;
    }

    quint16 port() const { return m_port; }
    const std::vector<Datagram> &datagrams() const { return m_datagrams; }

    // Runs for every datagram as it is read.
    std::function<void(const Datagram &)> onDatagram;

    void drain()
    {
        for (;;) {
            char buffer[65536];
            char control[CMSG_SPACE(sizeof(timespec))];
            Datagram datagram;
            iovec part{buffer, sizeof buffer};
            msghdr message{};
            message.msg_name = &datagram.from;
            message.msg_namelen = sizeof datagram.from;
            message.msg_iov = &part;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t size = recvmsg(m_fd, &message, 0);
            if (size < 0)
                return;
            datagram.data = QByteArray(buffer, qsizetype(size));
            for (cmsghdr *item = CMSG_FIRSTHDR(&message); item; item = CMSG_NXTHDR(&message, item)) {
                if (item->cmsg_level == SOL_SOCKET && item->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec time{};
                    std::memcpy(&time, CMSG_DATA(item), sizeof time);
                    datagram.receivedNs = qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
                }
            }
            m_datagrams.push_back(datagram);
            if (onDatagram)
                onDatagram(m_datagrams.back());
        }
    }

    bool sendTo(const QByteArray &data, const sockaddr_in &to) const
    {
        return sendto(m_fd, data.constData(), size_t(data.size()), 0, reinterpret_cast<const sockaddr *>(&to),
                      sizeof to)
            == data.size();
    }

private:
    static sockaddr_in Loopback(int port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    int m_fd = -1;
    quint16 m_port = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::vector<Datagram> m_datagrams;
};

} // namespace EngineTest
