#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

// Knocks on configured UDP ports of the server before the account registers, so that a
// firewall that watches for the knocks lets the REGISTER through. Runs on the GUI thread.
class PortKnocker
{
public:
    // `portKnockerHost`, or the part of `server` before its first ":".
    static QString targetHost(const QString &knockerHost, const QString &server);
    // A dotted IPv4 address as it is (when it reads back identically), else the first IPv4
    // address the name resolves to; null when there is none.
    static QHostAddress resolve(const QString &host);
    // The entries of a ","-separated list that are decimal numbers from 1 to 65535, in order.
    static QList<quint16> ports(const QString &list);

    // Sends one datagram "knock\0" to each port from one socket on any local port. Returns the
    // number of datagrams sent; an empty or unresolvable target sends nothing.
    static int knock(const QString &knockerHost, const QString &server, const QString &portList);
};
