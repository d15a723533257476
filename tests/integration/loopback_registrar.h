#pragma once

#include "tests/integration/udp_listener.h"

#include <QByteArray>
#include <QList>

#include <vector>

namespace EngineTest {

// A registrar inside the test: answers every REGISTER on its UDP port with 200 and keeps every
// datagram with its arrival time. It sees what sipp swallows (sipp drops a CRLFCRLF keep-alive
// without a trace) and tells what reached other sockets before the first REGISTER.
class LoopbackRegistrar
{
public:
    LoopbackRegistrar()
    {
        m_socket.onDatagram = [this](const UdpListener::Datagram &datagram) {
            if (IsRegister(datagram.data))
                m_socket.sendTo(Answer(datagram.data), datagram.from);
        };
    }

    bool start(int firstPort) { return m_socket.bind(firstPort); }
    quint16 port() const { return m_socket.port(); }

    std::vector<UdpListener::Datagram> registers() const { return matching(&IsRegister); }
    std::vector<UdpListener::Datagram> keepAlives() const { return matching(&IsKeepAlive); }

    // A REGISTER that ends the registration (Expires 0) has arrived.
    bool unregistered() const
    {
        for (const UdpListener::Datagram &datagram : registers()) {
            if (Header(datagram.data, "Expires").trimmed() == "0")
                return true;
        }
        return false;
    }

    static bool IsRegister(const QByteArray &data) { return data.startsWith("REGISTER "); }
    // What liblinphone sends to keep a UDP binding open.
    static bool IsKeepAlive(const QByteArray &data) { return data == "\r\n\r\n"; }

    // The value of the first header `name`, empty when there is none.
    static QByteArray Header(const QByteArray &message, const QByteArray &name)
    {
        for (const QByteArray &line : Lines(message)) {
            if (line.size() > name.size() && line[name.size()] == ':'
                && line.left(name.size()).compare(name, Qt::CaseInsensitive) == 0)
                return line.mid(name.size() + 1).trimmed();
        }
        return {};
    }

private:
    static QList<QByteArray> Lines(const QByteArray &message)
    {
        const qsizetype end = message.indexOf("\r\n\r\n");
        return message.left(end < 0 ? message.size() : end).split('\n');
    }

    // 200 OK with the request's Via, From, To (tagged), Call-ID, CSeq, Contact and Expires.
    static QByteArray Answer(const QByteArray &request)
    {
        QByteArray answer = "SIP/2.0 200 OK\r\n";
        for (QByteArray line : Lines(request).mid(1)) {
            line = line.trimmed();
            const QByteArray name = line.left(line.indexOf(':')).trimmed().toLower();
            if (name == "to" && !line.contains(";tag="))
                line += ";tag=registrar";
            if (name == "via" || name == "from" || name == "to" || name == "call-id" || name == "cseq"
                || name == "contact" || name == "expires")
                answer += line + "\r\n";
        }
        return answer + "Content-Length: 0\r\n\r\n";
    }

    std::vector<UdpListener::Datagram> matching(bool (*test)(const QByteArray &)) const
    {
        std::vector<UdpListener::Datagram> found;
        for (const UdpListener::Datagram &datagram : m_socket.datagrams()) {
            if (test(datagram.data))
                found.push_back(datagram);
        }
        return found;
    }

    UdpListener m_socket;
};

} // namespace EngineTest
