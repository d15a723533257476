#include "sip/port_knocker.h"

#include "sip/destination.h"

#include <QHostInfo>
#include <QUdpSocket>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

constexpr int kHighestPort = 65535;

bool IsDigits(const QString &text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QHostAddress FirstIpv4(const QHostInfo &info)
{
    if (info.error() != QHostInfo::NoError)
        return {};
    const QList<QHostAddress> addresses = info.addresses();
    const auto found = std::find_if(addresses.begin(), addresses.end(), [](const QHostAddress &address) {
        return address.protocol() == QAbstractSocket::IPv4Protocol;
    });
    return found == addresses.end() ? QHostAddress() : *found;
}

} // namespace

PortKnocker::PortKnocker(QObject *parent)
    : QObject(parent)
{ }

PortKnocker::~PortKnocker()
{
    cancel();
}

QString PortKnocker::targetHost(const QString &knockerHost, const QString &server)
{
    if (!knockerHost.isEmpty())
        return knockerHost;
    return server.section(u':', 0, 0);
}

QHostAddress PortKnocker::dottedAddress(const QString &host)
{
    return IsDottedIpv4(host) ? QHostAddress(host) : QHostAddress();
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

int PortKnocker::knock(const QHostAddress &address, const QList<quint16> &ports)
{
    if (address.isNull() || ports.isEmpty())
        return 0;
    QUdpSocket socket;
    if (!socket.bind(QHostAddress(QHostAddress::AnyIPv4), 0))
        return 0;
    static const QByteArray datagram("knock\0", 6);
    int sent = 0;
    for (quint16 port : ports) {
        if (socket.writeDatagram(datagram, address, port) == datagram.size())
            ++sent;
    }
    return sent;
}

bool PortKnocker::knockThen(const QString &knockerHost, const QString &server, const QString &portList, Done done)
{
    cancel();
    const QList<quint16> targets = ports(portList);
    const QString host = targetHost(knockerHost, server);
    const QHostAddress literal = dottedAddress(host);
    if (targets.isEmpty() || host.isEmpty() || !literal.isNull()) {
        const int sent = knock(literal, targets);
        if (done)
            done(sent);
        return true;
    }
    m_ports = targets;
    m_done = std::move(done);
    m_lookupId = QHostInfo::lookupHost(host, this, [this](const QHostInfo &info) { lookedUp(info); });
    return false;
}

void PortKnocker::lookedUp(const QHostInfo &info)
{
    // An answer to a lookup that was cancelled, or replaced by a newer one, is not ours.
    if (info.lookupId() != m_lookupId)
        return;
    m_lookupId = -1;
    const int sent = knock(FirstIpv4(info), std::exchange(m_ports, {}));
    // Taken out first: `done` may start the next knock.
    const Done done = std::exchange(m_done, nullptr);
    if (done)
        done(sent);
}

void PortKnocker::cancel()
{
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(m_lookupId);
    m_lookupId = -1;
    m_ports.clear();
    m_done = nullptr;
}
