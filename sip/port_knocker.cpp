#include "sip/port_knocker.h"

#include <QHostInfo>
#include <QUdpSocket>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr int kHighestPort = 65535;

bool IsDigits(const QString &text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

QString PortKnocker::targetHost(const QString &knockerHost, const QString &server)
{
    if (!knockerHost.isEmpty())
        return knockerHost;
    return server.section(u':', 0, 0);
}

QHostAddress PortKnocker::resolve(const QString &host)
{
    if (host.isEmpty())
        return {};
    QHostAddress literal;
    if (literal.setAddress(host) && literal.protocol() == QAbstractSocket::IPv4Protocol && literal.toString() == host)
        return literal;
    // Blocks the loop for the lookup; knocking is rare and must finish before the REGISTER.
    const QHostInfo info = QHostInfo::fromName(host);
    for (const QHostAddress &address : info.addresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            return address;
    }
    return {};
}

QList<quint16> PortKnocker::ports(const QString &list)
{
    QList<quint16> result;
    for (const QString &entry : list.split(u',')) {
        const QString number = entry.trimmed();
        // Only plain decimal digits: a sign, a hexadecimal prefix or trailing text is no port.
        if (!IsDigits(number))
            continue;
        bool ok = false;
        const int port = number.toInt(&ok);
        if (ok && port >= 1 && port <= kHighestPort)
            result << quint16(port);
    }
    return result;
}

int PortKnocker::knock(const QString &knockerHost, const QString &server, const QString &portList)
{
    const QList<quint16> targets = ports(portList);
    if (targets.isEmpty())
        return 0;
    const QHostAddress address = resolve(targetHost(knockerHost, server));
    if (address.isNull())
        return 0;
    QUdpSocket socket;
    if (!socket.bind(QHostAddress(QHostAddress::AnyIPv4), 0))
        return 0;
    static const QByteArray datagram("knock\0", 6);
    int sent = 0;
    for (quint16 port : targets) {
        if (socket.writeDatagram(datagram, address, port) == datagram.size())
            ++sent;
    }
    return sent;
}
