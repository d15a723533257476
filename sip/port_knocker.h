#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QHostInfo;

// Knocks on configured UDP ports of the server before the account registers, so that a
// firewall that watches for the knocks lets the REGISTER through. Lives on the GUI thread and
// never blocks it: a host name is looked up in the background and the knocks leave when the
// answer arrives.
class PortKnocker : public QObject
{
    Q_OBJECT

public:
    // Runs once the knocking is over, with the number of datagrams sent (0 when knocking was
    // skipped: no target, no valid port, a name that does not resolve, no socket).
    using Done = std::function<void(int sent)>;

    explicit PortKnocker(QObject *parent = nullptr);
    // A lookup still under way is dropped; its `done` never runs.
    ~PortKnocker() override;

    PortKnocker(const PortKnocker &) = delete;
    PortKnocker &operator=(const PortKnocker &) = delete;

    // `portKnockerHost`, or the part of `server` before its first ":".
    static QString targetHost(const QString &knockerHost, const QString &server);
    // A dotted IPv4 address that reads back identically; null for anything else (a name).
    static QHostAddress dottedAddress(const QString &host);
    // The entries of a ","-separated list that are decimal numbers from 1 to 65535, in order.
    static QList<quint16> ports(const QString &list);
    // Sends one datagram "knock\0" to each port from one socket on any local port; the number
    // of datagrams sent.
    static int knock(const QHostAddress &address, const QList<quint16> &ports);

    // Knocks on the target, then runs `done`. When nothing needs looking up (a dotted address,
    // no target, no valid port) that happens before this returns, and the result is true.
    // Otherwise the name is looked up first, `done` runs from the event loop once the answer
    // is in, and the result is false. A knock still waiting for its lookup is cancelled first.
    bool knockThen(const QString &knockerHost, const QString &server, const QString &portList, Done done);
    // Drops a knock that waits for its lookup: neither the knocks nor `done` happen.
    void cancel();
    bool pending() const { return m_lookupId >= 0; }

private:
    void lookedUp(const QHostInfo &info);

    // The lookup under way, -1 when none.
    int m_lookupId = -1;
    QList<quint16> m_ports;
    Done m_done;
};
