#pragma once

#include "tests/integration/udp_listener.h"

#include <QByteArray>
#include <QList>

#include <functional>
#include <vector>

namespace EngineTest {

// A SIP user agent written out request by request, for what must be sent exactly: it answers
// REGISTER, SUBSCRIBE and INVITE with 200 (the INVITE with an audio SDP), and sends requests
// inside the dialog the phone opened, as the called party of its INVITE or the notifier of its
// SUBSCRIBE. Every datagram it received is kept.
class ScriptedPeer
{
public:
    ScriptedPeer()
    {
        m_socket.onDatagram = [this](const UdpListener::Datagram &datagram) { onDatagram(datagram); };
    }

    bool start(int firstPort) { return m_socket.bind(firstPort); }
    quint16 port() const { return m_socket.port(); }

    // The answer to requests of this method; 200 unless set.
    void answer(const QByteArray &method, int code, const QByteArray &phrase)
    {
        m_answers.push_back({method, code, phrase});
    }

    // The last request of this method received, empty when none came.
    QByteArray lastRequest(const QByteArray &method) const
    {
        const auto datagrams = m_socket.datagrams();
        for (auto it = datagrams.rbegin(); it != datagrams.rend(); ++it) {
            if (it->data.startsWith(method + ' '))
                return it->data;
        }
        return {};
    }
    // The last response with this code to a request of this method, empty when none came.
    QByteArray lastResponse(const QByteArray &method, int code) const
    {
        const auto datagrams = m_socket.datagrams();
        for (auto it = datagrams.rbegin(); it != datagrams.rend(); ++it) {
            if (it->data.startsWith("SIP/2.0 " + QByteArray::number(code) + ' ')
                && Header(it->data, "CSeq").endsWith(' ' + method))
                return it->data;
        }
        return {};
    }
    // Responses received to requests of this method, by status code.
    std::vector<int> responses(const QByteArray &method) const
    {
        std::vector<int> codes;
        for (const UdpListener::Datagram &datagram : m_socket.datagrams()) {
            if (datagram.data.startsWith("SIP/2.0 ") && Header(datagram.data, "CSeq").endsWith(' ' + method))
                codes.push_back(datagram.data.mid(8, 3).toInt());
        }
        return codes;
    }

    // Every datagram received, for a failure message.
    std::string trace() const
    {
        QByteArray text;
        for (const UdpListener::Datagram &datagram : m_socket.datagrams())
            text += datagram.data + "\n----\n";
        return text.toStdString();
    }

    // Sends a request inside the dialog of `request` (an INVITE or SUBSCRIBE it answered).
    void sendInDialog(const QByteArray &request, const QByteArray &method, const QByteArray &headers,
                      const QByteArray &body = {}, int cseq = 0)
    {
        m_dialog = request;
        const QByteArray target = ContactUri(request);
        QByteArray message = method + ' ' + target + " SIP/2.0\r\n";
        message += "Via: SIP/2.0/UDP 127.0.0.1:" + QByteArray::number(port()) + ";rport;branch=z9hG4bK-peer"
            + QByteArray::number(++m_sequence) + "\r\n";
        message += "Max-Forwards: 70\r\n";
        message += "From: " + Header(request, "To") + ";tag=peer\r\n";
        message += "To: " + Header(request, "From") + "\r\n";
        message += "Call-ID: " + Header(request, "Call-ID") + "\r\n";
        message += "CSeq: " + QByteArray::number(cseq > 0 ? cseq : 100 + m_sequence) + ' ' + method + "\r\n";
        message += "Contact: <sip:peer@127.0.0.1:" + QByteArray::number(port()) + ">\r\n";
        message += headers;
        message += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        m_socket.sendTo(message, m_phone);
    }

    // Sends a request outside any dialog to the phone's port.
    void sendRequest(int phonePort, const QByteArray &method, const QByteArray &uri, const QByteArray &headers,
                     const QByteArray &body)
    {
        QByteArray message = method + ' ' + uri + " SIP/2.0\r\n";
        message += "Via: SIP/2.0/UDP 127.0.0.1:" + QByteArray::number(port()) + ";rport;branch=z9hG4bK-peer"
            + QByteArray::number(++m_sequence) + "\r\n";
        message += "Max-Forwards: 70\r\n";
        message += "From: <sip:peer@127.0.0.1:" + QByteArray::number(port()) + ">;tag=peer"
            + QByteArray::number(m_sequence) + "\r\n";
        message += "To: <" + uri + ">\r\n";
        message += "Call-ID: peer-" + QByteArray::number(m_sequence) + "@127.0.0.1\r\n";
        message += "CSeq: 1 " + method + "\r\n";
        message += "Contact: <sip:peer@127.0.0.1:" + QByteArray::number(port()) + ">\r\n";
        message += headers;
        message += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(phonePort));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_socket.sendTo(message, to);
    }

    // An SDP with one audio stream (PCMU, telephone-event) in the given direction.
    QByteArray audioSdp(const QByteArray &direction) const
    {
        return "v=0\r\no=peer 1 " + QByteArray::number(++m_sdpVersion)
            + " IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio " + QByteArray::number(port() + 2)
            + " RTP/AVP 0 101\r\na=rtpmap:0 PCMU/8000\r\n"
              "a=rtpmap:101 telephone-event/8000\r\na="
            + direction + "\r\n";
    }

    static QByteArray Header(const QByteArray &message, const QByteArray &name)
    {
        const qsizetype end = message.indexOf("\r\n\r\n");
        for (QByteArray line : message.left(end < 0 ? message.size() : end).split('\n')) {
            line = line.trimmed();
            if (line.size() > name.size() && line[name.size()] == ':'
                && line.left(name.size()).compare(name, Qt::CaseInsensitive) == 0)
                return line.mid(name.size() + 1).trimmed();
        }
        return {};
    }

    static QByteArray Body(const QByteArray &message)
    {
        const qsizetype end = message.indexOf("\r\n\r\n");
        return end < 0 ? QByteArray() : message.mid(end + 4);
    }

private:
    struct Answer
    {
        QByteArray method;
        int code = 200;
        QByteArray phrase;
    };

    static QByteArray ContactUri(const QByteArray &request)
    {
        const QByteArray contact = Header(request, "Contact");
        const qsizetype open = contact.indexOf('<');
        const qsizetype close = contact.indexOf('>', open + 1);
        return open >= 0 && close > open ? contact.mid(open + 1, close - open - 1) : contact;
    }

    void onDatagram(const UdpListener::Datagram &datagram)
    {
        const QByteArray &data = datagram.data;
        if (data.trimmed().isEmpty())
            return;
        // Its own re-INVITE answered: the ACK, with the INVITE's sequence number.
        if (data.startsWith("SIP/2.0 2") && Header(data, "CSeq").endsWith(" INVITE") && !m_dialog.isEmpty()) {
            sendInDialog(m_dialog, "ACK", {}, {}, Header(data, "CSeq").split(' ').constFirst().toInt());
            return;
        }
        if (data.startsWith("SIP/2.0 "))
            return;
        m_phone = datagram.from;
        const QByteArray method = data.left(data.indexOf(' '));
        if (method == "ACK")
            return;
        int code = 200;
        QByteArray phrase = "OK";
        for (const Answer &answer : m_answers) {
            if (answer.method == method) {
                code = answer.code;
                phrase = answer.phrase;
            }
        }
        QByteArray response = "SIP/2.0 " + QByteArray::number(code) + ' ' + phrase + "\r\n";
        response += "Via: " + Header(data, "Via") + "\r\n";
        response += "From: " + Header(data, "From") + "\r\n";
        QByteArray to = Header(data, "To");
        if (!to.contains(";tag="))
            to += ";tag=peer";
        response += "To: " + to + "\r\n";
        response += "Call-ID: " + Header(data, "Call-ID") + "\r\n";
        response += "CSeq: " + Header(data, "CSeq") + "\r\n";
        response += "Contact: <sip:peer@127.0.0.1:" + QByteArray::number(port()) + ">\r\n";
        if (method == "REGISTER" || method == "SUBSCRIBE")
            response += "Expires: 3600\r\n";
        QByteArray body;
        if (method == "INVITE" && code == 200) {
            body = audioSdp("sendrecv");
            response += "Content-Type: application/sdp\r\n";
        }
        response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        m_socket.sendTo(response, datagram.from);
    }

    UdpListener m_socket;
    sockaddr_in m_phone{};
    // The request whose dialog the last in-dialog request used.
    QByteArray m_dialog;
    std::vector<Answer> m_answers;
    int m_sequence = 0;
    mutable int m_sdpVersion = 1;
};

} // namespace EngineTest
