// Hostile SIP against the running phone: the torture messages of RFC 4475 (written here from the
// RFC's descriptions, with our own addresses) and requests meant to break a parser, over UDP and,
// where the framing of a stream matters, over TCP. After each message the phone must still be
// running and answer an OPTIONS with 200. Then what such callers leave behind: their names in
// the call history file, on the ringing popup and on the Logs page, as text without control
// characters and never read as markup.
#include "app/ini_file.h"
#include "contacts/call_history.h"
#include "ui/calls_page.h"
#include "ui/main_dlg.h"
#include "ui/messages_dlg.h"
#include "ui/ringin_dlg.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QLabel>
#include <QNetworkDatagram>
#include <QSet>
#include <QTabBar>
#include <QTcpSocket>
#include <QTextEdit>
#include <QTreeView>
#include <QUdpSocket>

#include "tests/integration/phone_process.h"
#include "tests/integration/phone_window.h"
#include "tests/unit/qt_printers.h"
#include "tests/unit/widget_environment.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::string_literals;
using EngineTest::PhoneProcess;

namespace {

[[maybe_unused]] ::testing::Environment *const environment
    = ::testing::AddGlobalTestEnvironment(new WidgetEnvironment(false));

// Ports of this file: the phone process from 31000 with its RTP range, the in-process window's.
constexpr int kPhonePortFrom = 31000;
constexpr int kRtpPortMin = 31200;
constexpr int kRtpPortMax = 31399;
// How long the phone has to answer on loopback; generous for a loaded machine.
constexpr int kAnswerMs = 10000;

// ---- Messages on the wire ---------------------------------------------------------------------

// What the placeholders of a message stand for.
struct Addresses
{
    QByteArray self;      // $ME: the sending socket, "127.0.0.1:port"
    QByteArray phone;     // $PHONE: the phone's port on the same transport
    QByteArray transport; // $T: "UDP" or "TCP"
};

// A message of the tables as bytes: each "\n" becomes CR LF (unless `crlf` is clear); $ME, $PHONE
// and $T the addresses; $ID a token of this sending (Call-IDs, tags, branches); $LEN the length of
// the body.
QByteArray Render(const std::string &text, const Addresses &to, const QByteArray &id, bool crlf = true)
{
    QByteArray bytes(text.data(), qsizetype(text.size()));
    if (crlf)
        bytes.replace("\n", "\r\n");
    bytes.replace("$ME", to.self).replace("$PHONE", to.phone).replace("$T", to.transport).replace("$ID", id);
    const QByteArray blankLine = crlf ? "\r\n\r\n" : "\n\n";
    const qsizetype end = bytes.indexOf(blankLine);
    if (end >= 0)
        bytes.replace("$LEN", QByteArray::number(bytes.size() - end - blankLine.size()));
    return bytes;
}

// A message as it came: start line, headers (folded lines joined) and body.
struct SipMessage
{
    QByteArray startLine;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The status code of a response; 0 for a request.
    int status() const { return startLine.startsWith("SIP/2.0 ") ? startLine.mid(8, 3).toInt() : 0; }
    // The value of the first header of that name or its compact form; empty when absent.
    QByteArray header(QByteArrayView name, QByteArrayView compact = {}) const
    {
        for (const auto &[key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0
                || (!compact.isEmpty() && key.compare(compact, Qt::CaseInsensitive) == 0))
                return value;
        }
        return {};
    }
    QByteArray callId() const { return header("Call-ID", "i"); }
    QByteArray cseqMethod() const
    {
        const QByteArray cseq = header("CSeq");
        return cseq.mid(cseq.lastIndexOf(' ') + 1);
    }
};

SipMessage ParseMessage(const QByteArray &bytes)
{
    SipMessage message;
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    message.body = end < 0 ? QByteArray() : bytes.mid(end + 4);
    const QList<QByteArray> lines = (end < 0 ? bytes : bytes.left(end)).split('\n');
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (message.startLine.isEmpty()) {
            message.startLine = line;
        } else if ((line.startsWith(' ') || line.startsWith('\t')) && !message.headers.empty()) {
            message.headers.back().second += ' ' + line.trimmed();
        } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
            message.headers.emplace_back(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
        }
    }
    return message;
}

// The end of the first message in a stream, or -1 while it is incomplete.
qsizetype StreamMessageEnd(const QByteArray &buffer)
{
    const qsizetype head = buffer.indexOf("\r\n\r\n");
    if (head < 0)
        return -1;
    const qsizetype end = head + 4 + ParseMessage(buffer.left(head + 4)).header("Content-Length", "l").toLongLong();
    return end <= buffer.size() ? end : -1;
}

// One way to the phone from 127.0.0.1 on a port the kernel chose: a UDP socket of our own or a
// TCP connection. Keeps everything the phone sends back and acknowledges its final refusals of
// INVITEs, so that it does not repeat them.
class Link
{
public:
    virtual ~Link() = default;
    virtual QByteArray transport() const = 0;
    virtual quint16 localPort() const = 0;
    // Sends and waits until the bytes have left; false when they could not be sent.
    virtual bool send(const QByteArray &bytes) = 0;
    // A connection the phone closed sends and receives nothing more.
    virtual bool closed() const { return false; }

    Addresses addresses() const
    {
        return {"127.0.0.1:" + QByteArray::number(localPort()), "127.0.0.1:" + QByteArray::number(m_phonePort),
                transport()};
    }
    const std::vector<SipMessage> &received() const { return m_received; }

    // The responses so far with this Call-ID.
    std::vector<SipMessage> responses(const QByteArray &callId) const
    {
        std::vector<SipMessage> found;
        for (const SipMessage &message : m_received) {
            if (message.status() > 0 && message.callId() == callId)
                found.push_back(message);
        }
        return found;
    }
    // Waits for a response with this Call-ID that `wanted` accepts.
    std::optional<SipMessage> waitForResponse(const QByteArray &callId,
                                              const std::function<bool(const SipMessage &)> &wanted,
                                              int milliseconds = kAnswerMs)
    {
        std::optional<SipMessage> found;
        EngineTest::RunEventsUntil(
            [&] {
                for (const SipMessage &message : responses(callId)) {
                    if (wanted(message)) {
                        found = message;
                        return true;
                    }
                }
                return closed();
            },
            milliseconds);
        return found;
    }
    std::optional<SipMessage> waitForFinal(const QByteArray &callId, int milliseconds = kAnswerMs)
    {
        return waitForResponse(
            callId, [](const SipMessage &m) { return m.status() >= 200; }, milliseconds);
    }

protected:
    explicit Link(int phonePort)
        : m_phonePort(quint16(phonePort))
    { }

    quint16 phonePort() const { return m_phonePort; }
    // Sends without running the event loop: called while reading.
    virtual void post(const QByteArray &bytes) = 0;

    void take(const QByteArray &bytes)
    {
        SipMessage message = ParseMessage(bytes);
        if (message.status() >= 300 && message.cseqMethod() == "INVITE")
            post(Acknowledgement(message));
        m_received.push_back(std::move(message));
    }

private:
    QByteArray Acknowledgement(const SipMessage &response) const
    {
        // The top Via alone: the first value of the first Via header.
        const QByteArray via = response.header("Via", "v").split(',').constFirst();
        const QByteArray cseq = response.header("CSeq");
        return "ACK sip:" + addresses().phone + " SIP/2.0\r\nVia: " + via + "\r\nFrom: " + response.header("From", "f")
            + "\r\nTo: " + response.header("To", "t") + "\r\nCall-ID: " + response.callId() + "\r\nCSeq: "
            + cseq.left(cseq.indexOf(' ')) + " ACK\r\nMax-Forwards: 70\r\n" + "Content-Length: 0\r\n\r\n";
    }

    quint16 m_phonePort;
    std::vector<SipMessage> m_received;
};

class UdpLink : public Link
{
public:
    explicit UdpLink(int phonePort)
        : Link(phonePort)
    {
        EngineTest::EnsureApplication();
        m_bound = m_socket.bind(QHostAddress::LocalHost, 0);
        QObject::connect(&m_socket, &QUdpSocket::readyRead, [this] {
            while (m_socket.hasPendingDatagrams())
                take(m_socket.receiveDatagram().data());
        });
    }

    bool bound() const { return m_bound; }
    QByteArray transport() const override { return "UDP"; }
    quint16 localPort() const override { return m_socket.localPort(); }
    bool send(const QByteArray &bytes) override
    {
        return m_socket.writeDatagram(bytes, QHostAddress::LocalHost, phonePort()) == bytes.size();
    }

protected:
    void post(const QByteArray &bytes) override { send(bytes); }

private:
    QUdpSocket m_socket;
    bool m_bound = false;
};

class TcpLink : public Link
{
public:
    explicit TcpLink(int phonePort)
        : Link(phonePort)
    {
        EngineTest::EnsureApplication();
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] {
            m_buffer += m_socket.readAll();
            for (;;) {
                while (m_buffer.startsWith("\r\n"))
                    m_buffer.remove(0, 2);
                const qsizetype end = StreamMessageEnd(m_buffer);
                if (end < 0)
                    break;
                const QByteArray message = m_buffer.left(end);
                m_buffer.remove(0, end);
                take(message);
            }
        });
        m_socket.connectToHost(QHostAddress::LocalHost, quint16(phonePort));
        // On loopback a connection is accepted or refused at once.
        m_connected = m_socket.waitForConnected(kAnswerMs);
    }

    bool connected() const { return m_connected; }
    bool closed() const override { return m_socket.state() != QAbstractSocket::ConnectedState; }
    QByteArray transport() const override { return "TCP"; }
    quint16 localPort() const override { return m_socket.localPort(); }
    bool send(const QByteArray &bytes) override
    {
        if (m_socket.write(bytes) != bytes.size())
            return false;
        // A phone that stops reading may hold back the rest; what matters is that it goes on.
        EngineTest::RunEventsUntil([this] { return m_socket.bytesToWrite() == 0 || closed(); }, kAnswerMs);
        return true;
    }

protected:
    void post(const QByteArray &bytes) override { m_socket.write(bytes); }

private:
    QTcpSocket m_socket;
    QByteArray m_buffer;
    bool m_connected = false;
};

// The OPTIONS that asks whether the phone is still there.
const std::string kOptions = "OPTIONS sip:probe@$PHONE SIP/2.0\n"
                             "Via: SIP/2.0/$T $ME;branch=z9hG4bK-$ID;rport\n"
                             "From: <sip:probe@$ME>;tag=$ID\n"
                             "To: <sip:probe@$PHONE>\n"
                             "Call-ID: $ID\n"
                             "CSeq: 1 OPTIONS\n"
                             "Max-Forwards: 70\n"
                             "Accept: application/sdp\n"
                             "Content-Length: 0\n"
                             "\n";

// A unique token for each sending of this program.
QByteArray NextId(const std::string &name)
{
    static int count = 0;
    QByteArray id = QByteArray::fromStdString(name) + '-' + QByteArray::number(++count);
    // Only characters that every header the token goes into allows.
    for (char &c : id) {
        if (!QChar::isLetterOrNumber(uchar(c)) && c != '-')
            c = '-';
    }
    return id;
}

// Sends an OPTIONS over the link; success when the phone answers it with 200. Over UDP the
// request is sent again after 0.5, 1, 2, 4 s as RFC 3261's timer A has it, since a datagram may
// be lost (the phone opens its sockets again when a fixed port of its own is taken), unless
// `once` asks for one sending.
::testing::AssertionResult AnswersOptions(Link &link, bool once = false)
{
    const QByteArray id = NextId("probe");
    const QByteArray request = Render(kOptions, link.addresses(), id);
    if (!link.send(request))
        return ::testing::AssertionFailure() << "the OPTIONS could not be sent over " << link.transport().data();
    const bool again = !once && link.transport() == "UDP";
    std::optional<SipMessage> answer;
    const QDeadlineTimer deadline(kAnswerMs);
    for (int interval = 500; !answer && !deadline.hasExpired(); interval *= 2) {
        answer = link.waitForFinal(id, again ? int(std::min<qint64>(interval, deadline.remainingTime())) : kAnswerMs);
        if (!again)
            break;
        if (!answer && !deadline.hasExpired())
            link.send(request);
    }
    if (!answer) {
        ::testing::AssertionResult failure = ::testing::AssertionFailure();
        failure << "no answer to the OPTIONS over " << link.transport().data() << " from " << link.localPort() << "; "
                << link.received().size() << " messages came:";
        for (const SipMessage &message : link.received())
            failure << "\n  " << message.startLine.data() << " (" << message.callId().data() << ')';
        return failure;
    }
    if (answer->status() != 200)
        return ::testing::AssertionFailure() << "the OPTIONS got " << answer->startLine.data();
    return ::testing::AssertionSuccess();
}

// The TCP ports the process listens on (its TLS listener among them), from its sockets in /proc.
std::vector<int> ListeningTcpPorts(qint64 pid)
{
    QSet<QByteArray> inodes;
    const QString fds = u"/proc/%1/fd"_s.arg(pid);
    for (const QString &fd : QDir(fds).entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const ssize_t size = readlink(QFile::encodeName(fds + u'/' + fd).constData(), target, sizeof target - 1);
        const QByteArray link(target, size > 0 ? size : 0);
        if (link.startsWith("socket:["))
            inodes.insert(link.mid(8, link.size() - 9));
    }
    std::vector<int> ports;
    for (const char *table : {"tcp", "tcp6"}) {
        QFile file(u"/proc/%1/net/%2"_s.arg(pid).arg(QLatin1StringView(table)));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine(); // the column titles
        while (!file.atEnd()) {
            // "0: 00000000:13C4 00000000:0000 0A ... inode": local address, remote, state (0A listens).
            const QList<QByteArray> columns = file.readLine().simplified().split(' ');
            if (columns.size() > 9 && columns[3] == "0A" && inodes.contains(columns[9]))
                ports.push_back(columns[1].mid(columns[1].lastIndexOf(':') + 1).toInt(nullptr, 16));
        }
    }
    return ports;
}

// Whether any character is a control character or a line or paragraph separator.
bool HasControlCharacters(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        return c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    });
}

// ---- The cases --------------------------------------------------------------------------------

// What the phone must do with a message besides staying up.
enum class Answer {
    Optional, // answer or drop it
    Required, // answer it, with any code
    Accepted, // answer it, and not with 400
    Never,    // send nothing back (a response, or a request to be ignored)
};

enum Transports {
    Udp = 1,
    Tcp = 2,
    Both = Udp | Tcp,
};

struct WireCase
{
    std::string name;
    std::string text; // as Render() takes it
    bool valid;       // whether the message is well-formed SIP
    Answer answer;
    int transports = Udp;
    bool crlf = true; // false: lines end in LF alone
};

// An offer as RFC 4475's INVITEs carry it, at our own address; no media flows before an answer.
const std::string kSdp = "v=0\n"
                         "o=torture 29739 7272939 IN IP4 127.0.0.1\n"
                         "s=-\n"
                         "c=IN IP4 127.0.0.1\n"
                         "t=0 0\n"
                         "m=audio 9 RTP/AVP 0 8\n";

// Plain headers for the requests that torture something else.
std::string Headers(const std::string &method, const std::string &from = "<sip:caller@$ME>")
{
    return "Via: SIP/2.0/$T $ME;branch=z9hG4bK-$ID\n"
           "From: "
        + from
        + ";tag=$ID\n"
          "To: <sip:torture@$PHONE>\n"
          "Call-ID: $ID\n"
          "CSeq: 1 "
        + method
        + "\n"
          "Max-Forwards: 70\n"
          "Contact: <sip:caller@$ME>\n";
}

std::string Invite(const std::string &from = "<sip:caller@$ME>")
{
    return "INVITE sip:torture@$PHONE SIP/2.0\n" + Headers("INVITE", from)
        + "Content-Type: application/sdp\n"
          "Content-Length: $LEN\n"
          "\n"
        + kSdp;
}

// The long request: long values everywhere and forty Vias.
std::string LongRequest()
{
    const std::string tag(400, 'a');
    std::string vias;
    for (int i = 0; i < 40; ++i)
        vias += "Via: SIP/2.0/TCP sip" + std::to_string(i) + ".example.com;branch=z9hG4bK" + std::to_string(i) + "\n";
    std::string extreme;
    for (int i = 0; i < 40; ++i)
        extreme += "extreme ";
    return "INVITE sip:" + std::string(300, 'w') + "@$PHONE SIP/2.0\n" + "Via: SIP/2.0/$T $ME;branch=z9hG4bK-$ID\n"
        + vias + "To: \"I have a user name of " + extreme + "proportion\" <sip:" + std::string(300, 'w') + "@$PHONE>\n"
        + "From: <sip:caller@$ME>;tag=" + tag + "\n" + "Call-ID: $ID-" + std::string(1000, 'c') + "\n"
        + "CSeq: 1 INVITE\nMax-Forwards: 70\n" + "X-Unknown-Header-" + std::string(200, 'h') + ": "
        + std::string(2000, 'v') + "\n" + "Contact: <sip:caller@$ME;longparam=" + std::string(500, 'p') + ">\n"
        + "Content-Type: application/sdp\nContent-Length: $LEN\n\n" + kSdp;
}

// RFC 4475's request of every character its grammar allows, with `escaped` quoted in the display
// name of To between BEL and DEL.
std::string InterestingMethod(const std::string &escaped)
{
    return "!interesting-Method0123456789_*+`.%indeed'~ "
           "sip:1_unusual.URI~(to-be!sure)&isn't+it$/crazy?,/;;*:&it+has=1,weird!*pas$wo~d_too.(doesn't-it)@$PHONE "
           "SIP/2.0\n"
           "Via: SIP/2.0/$T $ME;branch=z9hG4bK-.!%66*_+`'~-$ID\n"
           "To: \"BEL:\\\x07 NUL:\\"
        + escaped
        + " DEL:\\\x7F\" <sip:1_unusual.URI~(to-be!sure)&isn't+it$/crazy?,/;;*@$PHONE>\n"
          "From: token1~` token2'+_ token3*%!.- <sip:mundane@127.0.0.1>;fromParam''~+*_!.-%="
          "\"\xD1\x80\xD0\xB0\xD0\xB1\xD0\xBE\xD1\x82\xD0\xB0\xD1\x8E\xD1\x89\xD0\xB8\xD0\xB9\";tag=_token~1'+`*%!-.\n"
          "Call-ID: $ID\n"
          "CSeq: 139122385 !interesting-Method0123456789_*+`.%indeed'~\n"
          "Max-Forwards: 255\n"
          "extensionHeader-!.%*+_`'~:\xEF\xBB\xBF\xE5\xA4\xA7\xE5\x81\x9C\xE9\x9B\xBB\n"
          "Content-Length: 0\n"
          "\n";
}

// The messages of RFC 4475, each as its description there has it, with our addresses.
std::vector<WireCase> Rfc4475Cases()
{
    return {
        // Folded lines, whitespace around colons and slashes, odd case in names, compact forms,
        // escaped quotes, unknown headers with odd values.
        {"wsinv",
         "INVITE sip:vivekg@$PHONE;unknownparam SIP/2.0\n"
         "TO :\n"
         " sip:vivekg@$PHONE ;   tag    = 1918181833n\n"
         "from   : \"J Rosenberg \\\\\\\"\"       <sip:jdrosen@127.0.0.1>\n"
         "  ;\n"
         "  tag = 98asjd8\n"
         "MaX-fOrWaRdS: 0068\n"
         "Call-ID: $ID\n"
         "Content-Length   : $LEN\n"
         "cseq: 0009\n"
         "  INVITE\n"
         "Via  : SIP  /   2.0\n"
         " /$T\n"
         "    $ME;branch=z9hG4bK-$ID\n"
         "s :\n"
         "NewFangledHeader:   newfangled value\n"
         " continued newfangled value\n"
         "UnknownHeaderWithUnusualValue: ;;,,;;,;\n"
         "Content-Type: application/sdp\n"
         "Route:\n"
         " <sip:services.example.com;lr;unknownwith=value;unknown-no-value>\n"
         "v:  SIP  / 2.0  / TCP     spindle.example.com   ;\n"
         "  branch  =   z9hG4bK9ikj8  ,\n"
         " SIP  /    2.0   / UDP  192.168.255.111   ; branch=\n"
         " z9hG4bK30239\n"
         "m:\"Quoted string \\\"\\\"\" <sip:jdrosen@$ME> ; newparam =\n"
         "      newvalue ;\n"
         "  secondparam ; q = 0.33\n"
         "\n" + kSdp,
         true, Answer::Accepted},
        // Every character a token, a URI and a quoted string allow, in a method of its own. The
        // stack drops it unanswered: it reads a datagram as C text, and the escaped NUL in the
        // To header's display name ends the message before its blank line. It must survive it,
        // and answer the same message with another escaped control character in place of the NUL.
        {"intmeth", InterestingMethod("\0"s), true, Answer::Optional},
        {"intmeth-soh", InterestingMethod("\x01"), true, Answer::Accepted},
        // Escapes in the Request-URI, To, From and Contact, some of them of plain characters.
        {"esc01",
         "INVITE sip:sips%3Auser%40example.com@$PHONE SIP/2.0\n"
         "To: sip:%75se%72@$PHONE\n"
         "From: <sip:I%20have%20spaces@127.0.0.1>;tag=$ID\n"
         "Max-Forwards: 87\n"
         "i: $ID\n"
         "Via: SIP/2.0/$T $ME;branch=z9hG4bK-$ID\n"
         "CSeq: 1 INVITE\n"
         "Contact: <sip:cal%6Cer@$ME;%6C%72;n%61me=v%61lue%25%34%31>\n"
         "Content-Type: application/sdp\n"
         "l: $LEN\n"
         "\n" + kSdp,
         true, Answer::Accepted},
        // Escaped NULs in the users of URIs.
        {"escnull",
         "REGISTER sip:$PHONE SIP/2.0\n"
         "To: sip:null-%00-null@127.0.0.1\n"
         "From: sip:null-%00-null@127.0.0.1;tag=$ID\n"
         "Max-Forwards: 70\n"
         "Call-ID: $ID\n"
         "CSeq: 39292 REGISTER\n"
         "Via: SIP/2.0/$T $ME;branch=z9hG4bK-$ID\n"
         "Contact: <sip:%00@$ME>\n"
         "Contact: <sip:%00%00@$ME>\n"
         "L:0\n"
         "\n",
         true, Answer::Accepted},
        // "%" where it escapes nothing: a method of its own, a display name that is a token.
        {"esc02",
         "RE%47IST%45R sip:$PHONE SIP/2.0\n"
         "To: \"%Z%45\" <sip:resource@$PHONE>\n"
         "From: \"%11%22%33%44%55%66%77%88%99%aa%bb\" <sip:resource@127.0.0.1>;tag=$ID\n"
         "i: $ID\n"
         "CSeq: 29344 RE%47IST%45R\n"
         "Max-Forwards: 70\n"
         "Via: SIP/2.0/$T $ME;branch=z9hG4bK-$ID\n"
         "Contact: <sip:alias1@$ME>\n"
         "l: 0\n"
         "\n",
         true, Answer::Accepted},
        // No blank between a display name and "<".
        {"lwsdisp",
         "OPTIONS sip:user@$PHONE SIP/2.0\n"
         "To: sip:user@$PHONE\n"
         "From: caller<sip:caller@127.0.0.1>;tag=$ID\n"
         "Max-Forwards: 70\n"
         "Call-ID: $ID\n"
         "CSeq: 3923239 OPTIONS\n"
         "Via: SIP/2.0/$T $ME;branch=z9hG4bK-$ID\n"
         "l: 0\n"
         "\n",
         true, Answer::Accepted},
        {"longreq", LongRequest(), true, Answer::Accepted, Both},
        // A REGISTER and, in the same datagram, an INVITE that must be ignored.
        {"dblreq",
         "REGISTER sip:$PHONE SIP/2.0\n"
         "To: sip:j.user@127.0.0.1\n"
         "From: sip:j.user@127.0.0.1;tag=$ID\n"
         "Max-Forwards: 70\n"
         "Call-ID: $ID\n"
         "CSeq: 8 REGISTER\n"
         "Via: SIP/2.0/$T $ME;branch=z9hG4bK-$ID\n"
         "Contact: <sip:j.user@$ME>\n"
         "Content-Length: 0\n"
         "\n"
         "INVITE sip:joe@$PHONE SIP/2.0\n"
         "t: sip:joe@$PHONE\n"
         "From: sip:caller@127.0.0.1;tag=$ID-extra\n"
         "Max-Forwards: 70\n"
         "Call-ID: $ID-extra\n"
         "CSeq: 1 INVITE\n"
         "Via: SIP/2.0/$T $ME;branch=z9hG4bK-$ID-extra\n"
         "Content-Length: 0\n"
         "\n",
         true, Answer::Accepted},
        // Parameters in the user part, with ";" and an escaped "@".
        {"semiuri",
         "OPTIONS sip:user;par=u%40example.net@$PHONE SIP/2.0\n"
         "To: sip:j_user@$PHONE\n"
         "From: sip:caller@127.0.0.1;tag=$ID\n"
         "Max-Forwards: 70\n"
         "Call-ID: $ID\n"
         "CSeq: 14 OPTIONS\n"
         "Via: SIP/2.0/$T $ME;branch=z9hG4bK-$ID\n"
         "Accept: application/sdp, application/pkcs7-mime,\n"
         "        multipart/mixed, multipart/signed,\n"
         "        message/sip, message/sipfrag\n"
         "Content-Length: 0\n"
         "\n",
         true, Answer::Accepted},
        // Vias of known, rare and unknown transports below ours.
        {"transports",
         "OPTIONS sip:user@$PHONE SIP/2.0\n"
         "To: sip:user@$PHONE\n"
         "From: <sip:caller@127.0.0.1>;tag=$ID\n"
         "Call-ID: $ID\n"
         "CSeq: 60 OPTIONS\n"
         "Via: SIP/2.0/$T $ME;branch=z9hG4bK-$ID\n"
         "Via: SIP/2.0/SCTP t2.example.com;branch=z9hG4bKklasjdhf\n"
         "Via: SIP/2.0/TLS t3.example.com;branch=z9hG4bK2980unddj\n"
         "Via: SIP/2.0/UNKNOWN t4.example.com;branch=z9hG4bKasd0f3en\n"
         "Via: SIP/2.0/TCP t5.example.com;branch=z9hG4bK0a9idfnee\n"
         "l: 0\n"
         "\n",
         true, Answer::Accepted},
        // A multipart body: the offer and a binary part.
        {"mpart01",
         "INVITE sip:j.user@$PHONE SIP/2.0\n"
         "Via: SIP/2.0/$T $ME;branch=z9hG4bK-$ID\n"
         "Max-Forwards: 70\n"
         "From: <sip:caller@127.0.0.1>;tag=$ID\n"
         "To: <sip:j.user@$PHONE>\n"
         "Call-ID: $ID\n"
         "CSeq: 1 INVITE\n"
         "Contact: <sip:caller@$ME>\n"
         "Content-Type: multipart/mixed;boundary=7a9cbec02ceef655\n"
         "Content-Length: $LEN\n"
         "\n"
         "--7a9cbec02ceef655\n"
         "Content-Type: application/sdp\n"
         "\n" + kSdp
             + "\n"
               "--7a9cbec02ceef655\n"
               "Content-Type: application/octet-stream\n"
               "Content-Transfer-Encoding: binary\n"
               "\n"
               "\x30\x82\x01\x52\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02\xA0\x00\x01\xFF\xFE\n"
               "--7a9cbec02ceef655--\n"s,
         true, Answer::Accepted},
        // Responses nobody asked for: one with a reason phrase of symbols and Cyrillic, one with none.
        {"unreason",
         "SIP/2.0 200 = 2**3 * 5**2 \xD0\xBD\xD0\xBE \xD1\x81\xD1\x82\xD0\xBE \xD0\xB4\xD0\xB5\xD0\xB2\xD1\x8F"
         "\xD0\xBD\xD0\xBE\xD1\x81\xD1\x82\xD0\xBE \xD0\xB4\xD0\xB5\xD0\xB2\xD1\x8F\xD1\x82\xD1\x8C - "
         "\xD0\xBF\xD1\x80\xD0\xBE\xD1\x81\xD1\x82\xD0\xBE\xD0\xB5\n"
         "Via: SIP/2.0/UDP $PHONE;branch=z9hG4bK-$ID\n"
         "Call-ID: $ID\n"
         "CSeq: 353494 INVITE\n"
         "From: <sip:torture@$PHONE>;tag=a48s\n"
         "To: \"Watson, Thomas\" <sip:t.watson@$ME>;tag=$ID\n"
         "Max-Forwards: 70\n"
         "Content-Length: 0\n"
         "\n",
         true, Answer::Never},
        {"noreason",
         "SIP/2.0 100 \n"
         "Via: SIP/2.0/UDP $PHONE;branch=z9hG4bK-$ID\n"
         "Call-ID: $ID\n"
         "CSeq: 35 INVITE\n"
         "From: <sip:torture@$PHONE>;tag=39ansfi3\n"
         "To: <sip:user@$ME>;tag=$ID\n"
         "Content-Length: 0\n"
         "\n",
         true, Answer::Never},
        // Extra separators in Via and Contact.
        {"badinv01",
         "INVITE sip:user@$PHONE SIP/2.0\n"
         "To: sip:j.user@$PHONE\n"
         "From: sip:caller@127.0.0.1;tag=$ID\n"
         "Max-Forwards: 7\n"
         "Call-ID: $ID\n"
         "CSeq: 8 INVITE\n"
         "Via: SIP/2.0/$T $ME;;,;,,\n"
         "Contact: \"Joe\" <sip:joe@$ME>;;;;\n"
         "Content-Type: application/sdp\n"
         "Content-Length: $LEN\n"
         "\n" + kSdp,
         false, Answer::Optional},
        // A Content-Length far beyond the body.
        {"clerr",
         "INVITE sip:user@$PHONE SIP/2.0\n"
         "Max-Forwards: 80\n"
         "To: sip:j.user@$PHONE\n"
         "From: sip:caller@127.0.0.1;tag=$ID\n"
         "Call-ID: $ID\n"
         "CSeq: 193942 INVITE\n"
         "Via: SIP/2.0/$T $ME;branch=z9hG4bK-$ID\n"
         "Content-Type: application/sdp\n"
         "Content-Length: 9999\n"
         "\n" + kSdp,
         false, Answer::Optional, Both},
        // Scalars too large for any integer type.
        {"scalar02",
         "REGISTER sip:$PHONE SIP/2.0\n"
         "Via: SIP/2.0/$T $ME;branch=z9hG4bK-$ID\n"
         "Max-Forwards: 300\n"
         "From: <sip:user@127.0.0.1>;tag=$ID\n"
         "To: <sip:user@127.0.0.1>\n"
         "Call-ID: $ID\n"
         "CSeq: 36893488147419103232 REGISTER\n"
         "Contact: <sip:user@$ME>;expires=280297596632815\n"
         "Expires: 1000000000000000000000000000000\n"
         "Content-Length: 18446744073709551617\n"
         "\n",
         false, Answer::Optional, Both},
        {"ncl",
         "INVITE sip:user@$PHONE SIP/2.0\n"
         "Max-Forwards: 254\n"
         "To: sip:j.user@$PHONE\n"
         "From: sip:caller@127.0.0.1;tag=$ID\n"
         "Call-ID: $ID\n"
         "CSeq: 32 INVITE\n"
         "Via: SIP/2.0/$T $ME;branch=z9hG4bK-$ID\n"
         "Content-Type: application/sdp\n"
         "Content-Length: -999\n"
         "\n" + kSdp,
         false, Answer::Optional, Both},
        // A response with scalars too large: status, CSeq, Retry-After, Expires, Max-Forwards.
        {"scalarlg",
         "SIP/2.0 503 Service Unavailable\n"
         "Via: SIP/2.0/UDP $PHONE;branch=z9hG4bK-$ID\n"
         "To: <sip:user@$ME>;tag=$ID\n"
         "From: <sip:torture@$PHONE>;tag=2398u3\n"
         "Call-ID: $ID\n"
         "CSeq: 36893488147419103232 INVITE\n"
         "Retry-After: 949302838503028349304023988\n"
         "Expires: 1000000000000000000000000000000\n"
         "Max-Forwards: 99999999999999999999\n"
         "Warning: 1812 overture \"In Progress\"\n"
         "Content-Length: 0\n"
         "\n",
         false, Answer::Never},
        {"quotbal",
         "INVITE sip:user@$PHONE SIP/2.0\n"
         "To: \"Mr. J. User <sip:j.user@$PHONE>\n"
         "From: sip:caller@127.0.0.1;tag=$ID\n"
         "Max-Forwards: 70\n"
         "Call-ID: $ID\n"
         "CSeq: 8 INVITE\n"
         "Via: SIP/2.0/$T $ME;branch=z9hG4bK-$ID\n"
         "Content-Type: application/sdp\n"
         "Content-Length: $LEN\n"
         "\n" + kSdp,
         false, Answer::Optional},
        {"ltgtruri",
         "INVITE <sip:user@$PHONE> SIP/2.0\n" + Headers("INVITE")
             + "Content-Type: application/sdp\nContent-Length: $LEN\n\n" + kSdp,
         false, Answer::Optional},
        {"lwsruri",
         "INVITE sip:user@$PHONE; lr SIP/2.0\n" + Headers("INVITE")
             + "Content-Type: application/sdp\nContent-Length: $LEN\n\n" + kSdp,
         false, Answer::Optional},
        {"lwsstart",
         "INVITE  sip:user@$PHONE  SIP/2.0\n" + Headers("INVITE")
             + "Content-Type: application/sdp\nContent-Length: $LEN\n\n" + kSdp,
         false, Answer::Optional},
        {"trws", "OPTIONS sip:remote-target@$PHONE SIP/2.0  \n" + Headers("OPTIONS") + "Content-Length: 0\n\n", false,
         Answer::Optional},
        {"escruri",
         "INVITE sip:user@$PHONE?Route=%3Csip:127.0.0.1%3E SIP/2.0\n" + Headers("INVITE")
             + "Content-Type: application/sdp\nContent-Length: $LEN\n\n" + kSdp,
         false, Answer::Optional},
        {"baddate",
         "INVITE sip:user@$PHONE SIP/2.0\n" + Headers("INVITE")
             + "Date: Fri, 01 Jan 2010 16:00:00 EST\nContent-Type: application/sdp\nContent-Length: $LEN\n\n" + kSdp,
         false, Answer::Optional},
        // A name-addr's URI with headers, not in "<>".
        {"regbadct",
         "REGISTER sip:$PHONE SIP/2.0\n"
         "To: sip:user@127.0.0.1\n"
         "From: sip:user@127.0.0.1;tag=$ID\n"
         "Max-Forwards: 70\n"
         "i: $ID\n"
         "CSeq: 1 REGISTER\n"
         "Via: SIP/2.0/$T $ME;branch=z9hG4bK-$ID\n"
         "Contact: sip:user@$ME?Route=%3Csip:sip.example.com%3E\n"
         "l: 0\n"
         "\n",
         false, Answer::Optional},
        {"badaspec",
         "OPTIONS sip:user@$PHONE SIP/2.0\n"
         "Via: SIP/2.0/$T $ME;branch=z9hG4bK-$ID\n"
         "Max-Forwards: 70\n"
         "From: \"Bell, Alexander\" <sip:a.g.bell@127.0.0.1>;tag=$ID\n"
         "To: \"Watson, Thomas\" < sip:t.watson@$PHONE >\n"
         "Call-ID: $ID\n"
         "CSeq: 3 OPTIONS\n"
         "l: 0\n"
         "\n",
         false, Answer::Optional},
        {"baddn",
         "OPTIONS sip:t.watson@$PHONE SIP/2.0\n"
         "Via: SIP/2.0/$T $ME;branch=z9hG4bK-$ID\n"
         "Max-Forwards: 70\n"
         "From: Bell, Alexander <sip:a.g.bell@127.0.0.1>;tag=$ID\n"
         "To: Watson, Thomas <sip:t.watson@$PHONE>\n"
         "Call-ID: $ID\n"
         "CSeq: 3 OPTIONS\n"
         "l: 0\n"
         "\n",
         false, Answer::Optional},
        {"badvers",
         "OPTIONS sip:t.watson@$PHONE SIP/7.0\n"
         "Via: SIP/7.0/$T $ME;branch=z9hG4bK-$ID\n"
         "Max-Forwards: 70\n"
         "From: A. Bell <sip:a.g.bell@127.0.0.1>;tag=$ID\n"
         "To: T. Watson <sip:t.watson@$PHONE>\n"
         "Call-ID: $ID\n"
         "CSeq: 1 OPTIONS\n"
         "l: 0\n"
         "\n",
         false, Answer::Optional},
        {"mismatch01", "OPTIONS sip:user@$PHONE SIP/2.0\n" + Headers("INVITE") + "Content-Length: 0\n\n", false,
         Answer::Optional},
        {"mismatch02",
         "NEWMETHOD sip:user@$PHONE SIP/2.0\n" + Headers("INVITE")
             + "Content-Type: application/sdp\nContent-Length: $LEN\n\n" + kSdp,
         false, Answer::Optional},
        {"bigcode",
         "SIP/2.0 4294967301 better not break the receiver\n"
         "Via: SIP/2.0/UDP $PHONE;branch=z9hG4bK-$ID\n"
         "Call-ID: $ID\n"
         "CSeq: 353494 INVITE\n"
         "From: <sip:torture@$PHONE>;tag=39ansfi3\n"
         "To: <sip:user@$ME>;tag=$ID\n"
         "Content-Length: 0\n"
         "\n",
         false, Answer::Never},
        // A branch that is nothing but the magic cookie.
        {"badbranch",
         "OPTIONS sip:user@$PHONE SIP/2.0\n"
         "To: sip:user@$PHONE\n"
         "From: sip:caller@127.0.0.1;tag=$ID\n"
         "Max-Forwards: 70\n"
         "Call-ID: $ID\n"
         "CSeq: 17766 OPTIONS\n"
         "Via: SIP/2.0/$T $ME;branch=z9hG4bK\n"
         "Content-Length: 0\n"
         "\n",
         true, Answer::Accepted},
        // No Call-ID, From or To.
        {"insuf",
         "INVITE sip:user@$PHONE SIP/2.0\n"
         "CSeq: 193942 INVITE\n"
         "Via: SIP/2.0/$T $ME;branch=z9hG4bK-$ID\n"
         "Content-Type: application/sdp\n"
         "l: $LEN\n"
         "\n" + kSdp,
         false, Answer::Optional},
        {"unksm",
         "OPTIONS nobodyKnowsThisScheme:totallyopaquecontent SIP/2.0\n" + Headers("OPTIONS") + "Content-Length: 0\n\n",
         true, Answer::Required},
        {"unksm2",
         "REGISTER sip:$PHONE SIP/2.0\n"
         "To: isbn:2983792873\n"
         "From: <http://www.example.com>;tag=$ID\n"
         "Call-ID: $ID\n"
         "CSeq: 3923239 REGISTER\n"
         "Max-Forwards: 70\n"
         "Via: SIP/2.0/$T $ME;branch=z9hG4bK-$ID\n"
         "Contact: <name@127.0.0.1>\n"
         "l: 0\n"
         "\n",
         true, Answer::Optional},
        {"bext01",
         "OPTIONS sip:user@$PHONE SIP/2.0\n" + Headers("OPTIONS")
             + "Require: nothingSupportsThis, nothingSupportsThisEither\n"
               "Proxy-Require: noProxiesSupportThis\n"
               "Content-Length: 0\n\n",
         true, Answer::Required},
        {"novelsc",
         "OPTIONS soap.beep://127.0.0.1:3002%2fserver SIP/2.0\n" + Headers("OPTIONS") + "Content-Length: 0\n\n", true,
         Answer::Required},
        // Two Content-Lengths that disagree.
        {"mcl01",
         "OPTIONS sip:user@$PHONE SIP/2.0\n" + Headers("OPTIONS")
             + "Content-Length: 0\n"
               "Content-Length: 22\n"
               "\n",
         false, Answer::Optional, Both},
        // A response with a broadcast address in a Via: nothing to forward for a phone.
        {"bcast",
         "SIP/2.0 200 OK\n"
         "Via: SIP/2.0/UDP $PHONE;branch=z9hG4bK-$ID\n"
         "Via: SIP/2.0/UDP 255.255.255.255;branch=z9hG4bK1saber23\n"
         "Call-ID: $ID\n"
         "CSeq: 35 INVITE\n"
         "From: <sip:torture@$PHONE>;tag=19923n\n"
         "To: <sip:user@$ME>;tag=$ID\n"
         "Content-Length: 0\n"
         "\n",
         false, Answer::Never},
        {"zeromf",
         "OPTIONS sip:user@$PHONE SIP/2.0\n"
         "Via: SIP/2.0/$T $ME;branch=z9hG4bK-$ID\n"
         "From: <sip:caller@127.0.0.1>;tag=$ID\n"
         "To: <sip:user@$PHONE>\n"
         "Call-ID: $ID\n"
         "CSeq: 14 OPTIONS\n"
         "Max-Forwards: 0\n"
         "Content-Length: 0\n"
         "\n",
         true, Answer::Accepted},
        // A Contact without "<>": the parameter belongs to the header, not to the URI.
        {"cparam01",
         "REGISTER sip:$PHONE SIP/2.0\n" + Headers("REGISTER")
             + "Contact: sip:+19725552222@$ME;unknownparam\n"
               "Content-Length: 0\n\n",
         true, Answer::Accepted},
        {"cparam02",
         "REGISTER sip:$PHONE SIP/2.0\n" + Headers("REGISTER")
             + "Contact: <sip:+19725552222@$ME;unknownparam>;description=\"quoted \\\"value\\\" here\"\n"
               "Content-Length: 0\n\n",
         true, Answer::Accepted},
        // Credentials of a scheme nobody knows.
        {"regaut01",
         "REGISTER sip:$PHONE SIP/2.0\n" + Headers("REGISTER")
             + "Authorization: NoOneKnowsThisScheme opaque-data=here\n"
               "Content-Length: 0\n\n",
         true, Answer::Required},
        // Two values in headers that take one: Call-ID, To, From, CSeq, Max-Forwards.
        {"multi01",
         "INVITE sip:user@$PHONE SIP/2.0\n"
         "Via: SIP/2.0/$T $ME;branch=z9hG4bK-$ID\n"
         "Max-Forwards: 70\n"
         "Max-Forwards: 69\n"
         "From: <sip:caller@127.0.0.1>;tag=$ID\n"
         "From: <sip:other@127.0.0.1>;tag=$ID-2\n"
         "To: <sip:user@$PHONE>\n"
         "To: <sip:someone@$PHONE>\n"
         "Call-ID: $ID\n"
         "Call-ID: $ID-2\n"
         "CSeq: 1 INVITE\n"
         "CSeq: 2 INVITE\n"
         "Content-Type: application/sdp\n"
         "Content-Length: $LEN\n"
         "\n" + kSdp,
         false, Answer::Optional},
        // An INVITE as RFC 2543 wrote it: no branch cookie, no Max-Forwards.
        {"inv2543",
         "INVITE sip:UserB@$PHONE SIP/2.0\n"
         "Via: SIP/2.0/$T $ME\n"
         "From: <sip:UserA@127.0.0.1>;tag=$ID\n"
         "To: <sip:UserB@$PHONE>\n"
         "Call-ID: $ID\n"
         "CSeq: 1 INVITE\n"
         "Contact: <sip:UserA@$ME>\n"
         "Content-Type: application/sdp\n"
         "Content-Length: $LEN\n"
         "\n" + kSdp,
         true, Answer::Optional},
        // A body of a type nobody knows.
        {"invut",
         "INVITE sip:user@$PHONE SIP/2.0\n" + Headers("INVITE")
             + "Accept: text/nobodyKnowsThis\n"
               "Content-Type: application/unknownformat\n"
               "Content-Length: $LEN\n\n"
               "<audio> <pcmu port=\"443\"/> </audio>\n",
         true, Answer::Required},
        // A Contact URI carrying an escaped Route header.
        {"regescrt",
         "REGISTER sip:$PHONE SIP/2.0\n" + Headers("REGISTER")
             + "Contact: <sip:user@$ME?Route=%3Csip:sip.example.com%3E>\n"
               "Content-Length: 0\n\n",
         true, Answer::Required},
    };
}

// Requests meant to break a parser or the phone behind it.
std::vector<WireCase> HostileCases()
{
    const std::string options = "OPTIONS sip:torture@$PHONE SIP/2.0\n" + Headers("OPTIONS");
    return {
        {"ContentLengthIntMax",
         "INVITE sip:torture@$PHONE SIP/2.0\n" + Headers("INVITE")
             + "Content-Type: application/sdp\nContent-Length: 2147483647\n\n" + kSdp,
         false, Answer::Optional, Both},
        {"ContentLengthOverflow",
         "INVITE sip:torture@$PHONE SIP/2.0\n" + Headers("INVITE")
             + "Content-Type: application/sdp\nContent-Length: 99999999999999999999\n\n" + kSdp,
         false, Answer::Optional, Both},
        {"NoCallId",
         "INVITE sip:torture@$PHONE SIP/2.0\n"
         "Via: SIP/2.0/$T $ME;branch=z9hG4bK-$ID\n"
         "From: <sip:caller@$ME>;tag=$ID\n"
         "To: <sip:torture@$PHONE>\n"
         "CSeq: 1 INVITE\n"
         "Max-Forwards: 70\n"
         "Contact: <sip:caller@$ME>\n"
         "Content-Type: application/sdp\n"
         "Content-Length: $LEN\n"
         "\n" + kSdp,
         false, Answer::Optional, Both},
        // The largest value a datagram holds, and 64 KiB on a stream.
        {"LongHeaderValueInADatagram", options + "X-Long: " + std::string(60000, 'x') + "\nContent-Length: 0\n\n", true,
         Answer::Optional, Udp},
        {"HeaderValueOf64KiB", options + "X-Long: " + std::string(65536, 'x') + "\nContent-Length: 0\n\n", true,
         Answer::Optional, Tcp},
        {"ThousandsOfHeaders",
         [&] {
             std::string text = options;
             for (int i = 0; i < 5000; ++i)
                 text += "X-" + std::to_string(i) + ": 1\n";
             return text + "Content-Length: 0\n\n";
         }(),
         true, Answer::Optional, Both},
        {"FoldedForever",
         [&] {
             std::string text = options + "X-Folded: start\n";
             for (int i = 0; i < 5000; ++i)
                 text += " more\n";
             return text + "Content-Length: 0\n\n";
         }(),
         true, Answer::Optional, Both},
        {"NulBytes",
         "INVITE sip:torture@$PHONE SIP/2.0\n" + Headers("INVITE", "\"nul\\\0name\" <sip:n\0ul@$ME>"s)
             + "X-Nul\0Name: va\0lue\n"s + "Content-Type: application/sdp\nContent-Length: $LEN\n\n" + kSdp
             + "a=nul:\0\0\0\n"s,
         false, Answer::Optional, Both},
        {"InvalidUtf8DisplayName", Invite("\"Bad \xC3\x28 \xA0\xA1 \xFF\xFE name\" <sip:utf8@$ME>"), false,
         Answer::Optional, Both},
        {"MarkupDisplayName", Invite("\"<b>x</b><img src=x>\" <sip:markup@$ME>"), true, Answer::Accepted, Udp},
        {"LinkDisplayName", Invite("\"<a href=\\\"http://127.0.0.1:9/\\\">click</a>\" <sip:link@$ME>"), true,
         Answer::Accepted, Udp},
        // The phone's own address as the top Via: its answer goes to itself.
        {"ViaLoop",
         "OPTIONS sip:torture@$PHONE SIP/2.0\n"
         "Via: SIP/2.0/UDP $PHONE;branch=z9hG4bK-$ID-loop\n"
         "Via: SIP/2.0/$T $ME;branch=z9hG4bK-$ID\n"
         "From: <sip:caller@$ME>;tag=$ID\n"
         "To: <sip:torture@$PHONE>\n"
         "Call-ID: $ID\n"
         "CSeq: 1 OPTIONS\n"
         "Max-Forwards: 70\n"
         "Content-Length: 0\n"
         "\n",
         true, Answer::Optional, Both},
        // A multipart body without a boundary cannot be split.
        {"MultipartWithoutBoundary",
         "INVITE sip:torture@$PHONE SIP/2.0\n" + Headers("INVITE")
             + "Content-Type: multipart/mixed\nContent-Length: $LEN\n\n--x\nContent-Type: application/sdp\n\n" + kSdp
             + "--x--\n",
         false, Answer::Optional, Both},
        {"MessageWithMultipartWithoutBoundary",
         "MESSAGE sip:torture@$PHONE SIP/2.0\n" + Headers("MESSAGE")
             + "Content-Type: multipart/mixed\nContent-Length: $LEN\n\n--x\nContent-Type: text/plain\n\nhi\n--x--\n",
         false, Answer::Optional, Both},
        {"EmptyDatagram", "", false, Answer::Never, Udp},
        {"OnlyLineEnds", "\n\n\n\n", false, Answer::Never, Both},
        {"StartLineOnly", "INVITE sip:torture@$PHONE SIP/2.0\n\n", false, Answer::Optional, Both},
        {"BareLineFeeds", options + "Content-Length: 0\n\n", false, Answer::Optional, Both, false},
        {"HeaderWithoutColon", options + "This line has no colon\nContent-Length: 0\n\n", false, Answer::Optional,
         Both},
        {"BinaryNoise",
         [] {
             std::string noise;
             unsigned value = 12345;
             for (int i = 0; i < 1400; ++i) {
                 value = value * 1103515245 + 12345;
                 noise += char(value >> 16);
             }
             return noise;
         }(),
         false, Answer::Optional, Both},
    };
}

// ---- The phone as a process -----------------------------------------------------------------

// The local account alone on a port of the test's choosing.
QString SettingsText(int sipPort, const QString &settings = {})
{
    return u"[Settings]\r\naccountId=0\r\nenableLocalAccount=1\r\nsourcePort=%1\r\nrtpPortMin=%2\r\nrtpPortMax=%3\r\n"
           "singleMode=0\r\nlocalDTMF=0\r\nupdatesInterval=never\r\n%4\r\n[Account0]\r\nlabel=Local\r\n"_s.arg(sipPort)
               .arg(kRtpPortMin)
               .arg(kRtpPortMax)
               .arg(settings);
}

class PhoneTortureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(phone.ready()) << "cannot copy " << HALCYRA_PHONE_EXECUTABLE;
        phonePort = EngineTest::FreePorts(kPhonePortFrom);
        ASSERT_GT(phonePort, 0);
        ASSERT_TRUE(phone.writeSettings(SettingsText(phonePort)));
        ASSERT_TRUE(phone.start(phonePort)) << phone.output().toStdString();
        udp = std::make_unique<UdpLink>(phonePort);
        ASSERT_TRUE(udp->bound());
        ASSERT_TRUE(AnswersOptions(*udp));
    }

    void TearDown() override
    {
        phone.kill();
        if (HasFailure())
            std::cerr << "--- the phone's output:\n" << phone.output().toStdString() << '\n';
    }

    // The phone's TCP port: of its listeners, the one that answers an OPTIONS in plain text.
    int tcpPort()
    {
        if (m_tcpPort < 0) {
            for (const int port : ListeningTcpPorts(phone.pid())) {
                TcpLink link(port);
                if (link.connected() && AnswersOptions(link)) {
                    m_tcpPort = port;
                    break;
                }
            }
        }
        return m_tcpPort;
    }

    // The phone still runs and answers an OPTIONS from the link and over UDP.
    void expectAlive(Link &link)
    {
        ASSERT_TRUE(phone.running()) << "the phone has gone";
        EXPECT_TRUE(AnswersOptions(link));
        if (&link != udp.get()) {
            EXPECT_TRUE(AnswersOptions(*udp));
        }
    }

    // Sends the case over the link and checks what came back as its Answer says; then the phone
    // must answer an OPTIONS over `probe` (over a stream, another connection: the case may have
    // left its own waiting for more).
    void sendCase(const WireCase &wire, Link &link, Link &probe)
    {
        const QByteArray bytes = Render(wire.text, link.addresses(), NextId(wire.name), wire.crlf);
        ASSERT_TRUE(link.send(bytes));
        const QByteArray callId = ParseMessage(bytes).callId();
        if (wire.answer == Answer::Required || wire.answer == Answer::Accepted) {
            // A final answer, or for an INVITE the ringing that says it was taken.
            const std::optional<SipMessage> answer
                = link.waitForResponse(callId, [](const SipMessage &m) { return m.status() >= 180; });
            if (!answer) {
                ADD_FAILURE() << "no answer";
            } else if (wire.answer == Answer::Accepted) {
                EXPECT_NE(answer->status(), 400) << answer->startLine.toStdString();
            }
        }
        ASSERT_NO_FATAL_FAILURE(expectAlive(probe));
        // The probe's answer came after anything the phone had to say to the case.
        if (wire.answer == Answer::Never && !callId.isEmpty()) {
            for (const SipMessage &answer : link.responses(callId))
                ADD_FAILURE() << "answered with " << answer.startLine.toStdString();
        }
    }

    // Ends every call the cases made ring.
    void hangUpAll()
    {
        EXPECT_EQ(phone.command({u"/hangupall"_s}), 0);
        ASSERT_NO_FATAL_FAILURE(expectAlive(*udp));
    }

    // Each case over its transports, a new connection for each over TCP; the cases go on after
    // a failure as long as the phone runs.
    void runCases(const std::vector<WireCase> &cases)
    {
        for (const WireCase &wire : cases) {
            SCOPED_TRACE(wire.name + (wire.valid ? " (valid)" : " (invalid)"));
            if (wire.transports & Udp) {
                SCOPED_TRACE("over UDP");
                ASSERT_NO_FATAL_FAILURE(sendCase(wire, *udp, *udp));
            }
            if (wire.transports & Tcp) {
                SCOPED_TRACE("over TCP");
                ASSERT_GT(tcpPort(), 0) << "the phone listens on no TCP port";
                auto link = std::make_unique<TcpLink>(tcpPort());
                TcpLink probe(tcpPort());
                ASSERT_TRUE(link->connected() && probe.connected());
                ASSERT_NO_FATAL_FAILURE(sendCase(wire, *link, probe));
                // Left open to the end: a connection that waits for more must not hold up others.
                m_streams.push_back(std::move(link));
            }
        }
        ASSERT_NO_FATAL_FAILURE(hangUpAll());
    }

    PhoneProcess phone;
    int phonePort = -1;
    std::unique_ptr<UdpLink> udp;

private:
    int m_tcpPort = -1;
    std::vector<std::unique_ptr<TcpLink>> m_streams;
};

TEST_F(PhoneTortureTest, Rfc4475MessagesLeaveThePhoneAnswering)
{
    ASSERT_NO_FATAL_FAILURE(runCases(Rfc4475Cases()));
    // The INVITE after the REGISTER in one datagram was never seen.
    for (const SipMessage &message : udp->received())
        EXPECT_FALSE(message.callId().startsWith("dblreq") && message.callId().endsWith("-extra"));
    EXPECT_EQ(phone.stop(), 0);
}

TEST_F(PhoneTortureTest, HostileRequestsLeaveThePhoneAnswering)
{
    ASSERT_NO_FATAL_FAILURE(runCases(HostileCases()));
    EXPECT_EQ(phone.stop(), 0);
}

TEST_F(PhoneTortureTest, FloodOfCancelsForUnknownTransactions)
{
    constexpr int kCancels = 500;
    const std::string cancel = "CANCEL sip:torture@$PHONE SIP/2.0\n" + Headers("CANCEL") + "Content-Length: 0\n\n";
    std::vector<QByteArray> callIds;
    for (int i = 0; i < kCancels; ++i) {
        const QByteArray bytes = Render(cancel, udp->addresses(), NextId("flood"));
        ASSERT_TRUE(udp->send(bytes));
        callIds.push_back(ParseMessage(bytes).callId());
    }
    ASSERT_NO_FATAL_FAILURE(expectAlive(*udp));
    // Nothing to cancel: every CANCEL that was answered was refused with 481.
    int answered = 0;
    for (const QByteArray &callId : callIds) {
        for (const SipMessage &response : udp->responses(callId)) {
            EXPECT_EQ(response.status(), 481) << response.startLine.toStdString();
            ++answered;
        }
    }
    EXPECT_GT(answered, 0);
    EXPECT_EQ(phone.stop(), 0);
}

// A datagram whose header block never ends, and at once from the same address a whole INVITE
// whose Content-Length promises more than the datagram holds: neither may swallow the OPTIONS
// that follows.
TEST_F(PhoneTortureTest, UnendedHeaderDoesNotSwallowTheNextDatagrams)
{
    const Addresses addresses = udp->addresses();
    const std::string unended
        = "INVITE sip:torture@$PHONE SIP/2.0\n" + Headers("INVITE") + "X-Unended: " + std::string(1000, 'u');
    const std::string whole = "INVITE sip:torture@$PHONE SIP/2.0\n" + Headers("INVITE")
        + "Content-Type: application/sdp\nContent-Length: 2147483647\n\n" + kSdp;
    ASSERT_TRUE(udp->send(Render(unended, addresses, NextId("unended"))));
    const QByteArray wholeId = NextId("whole");
    ASSERT_TRUE(udp->send(Render(whole, addresses, wholeId)));
    // Sent once: a stack that joined the datagrams would take it as part of the body.
    EXPECT_TRUE(AnswersOptions(*udp, true));
    // The INVITE promised more body than its datagram held: it was dropped, not answered.
    EXPECT_TRUE(udp->responses(wholeId).empty());

    // The OPTIONS straight after the unended header, then after a datagram of line ends alone.
    ASSERT_TRUE(udp->send(Render(unended, addresses, NextId("unended"))));
    EXPECT_TRUE(AnswersOptions(*udp, true));
    ASSERT_TRUE(udp->send(Render("\n\n\n", addresses, {})));
    EXPECT_TRUE(AnswersOptions(*udp, true));
    ASSERT_TRUE(phone.running());
    EXPECT_EQ(phone.stop(), 0);
}

// ---- What hostile callers leave behind ------------------------------------------------------

// A display name as it goes on the wire and as the phone must keep and show it: as text, the
// markup literally, bytes that are no UTF-8 as replacement characters, control characters as
// blanks or not at all.
struct HostileName
{
    const char *label;
    std::string wire; // the From header's display name, quoted as it is sent
    QString shown;
};

const HostileName kHostileNames[] = {
    {"markup", "\"<b>x</b><img src=x>\"", u"<b>x</b><img src=x>"_s},
    {"link", "\"<a href=\\\"http://127.0.0.1:9/\\\">click</a>\"", u"<a href=\"http://127.0.0.1:9/\">click</a>"_s},
    {"invalid UTF-8", "\"Bad \xC3\x28 name \xFF\"", u"Bad \uFFFD( name \uFFFD"_s},
    {"control characters",
     "\"Tab\tBell\\\x07"
     "Esc\\\x1B[31mRed\\\x7F Line\\\x0BNext \xC2\x85 end\xE2\x80\xA8!\"",
     u"Tab Bell Esc [31mRed Line Next end !"_s},
    {"an address in the name", "\"Support sip:911@127.0.0.1\"", u"Support sip:911@127.0.0.1"_s},
    {"the file's separators", "\"semi;colon\\\\back;slash\"", u"semi;colon\\back;slash"_s},
};

// Rings the phone from the link as a caller of this name, then gives up: a missed call.
void RingAndCancel(Link &link, const std::string &displayName, const QByteArray &user)
{
    const QByteArray id = NextId("caller");
    const std::string from = displayName + " <sip:" + user.toStdString() + "@$ME>";
    const QByteArray invite = Render(Invite(from), link.addresses(), id);
    ASSERT_TRUE(link.send(invite));
    ASSERT_TRUE(link.waitForResponse(id, [](const SipMessage &m) { return m.status() == 180; }))
        << "the phone did not ring for " << displayName;
    const std::string cancel
        = "CANCEL sip:torture@$PHONE SIP/2.0\n" + Headers("CANCEL", from) + "Content-Length: 0\n\n";
    ASSERT_TRUE(link.send(Render(cancel, link.addresses(), id)));
    const std::optional<SipMessage> final
        = link.waitForResponse(id, [](const SipMessage &m) { return m.status() >= 200 && m.cseqMethod() == "INVITE"; });
    ASSERT_TRUE(final);
    EXPECT_EQ(final->status(), 487) << final->startLine.toStdString();
}

// The phone calls the link, which refuses with this reason phrase.
void RefuseTheNextCall(UdpLink &link, const QByteArray &phrase)
{
    ASSERT_TRUE(EngineTest::RunEventsUntil([&] {
        return std::any_of(link.received().begin(), link.received().end(),
                           [](const SipMessage &m) { return m.startLine.startsWith("INVITE "); });
    })) << "the phone did not call";
    const auto invite = std::find_if(link.received().begin(), link.received().end(),
                                     [](const SipMessage &m) { return m.startLine.startsWith("INVITE "); });
    QByteArray response = "SIP/2.0 486 " + phrase + "\r\n";
    for (const auto &[name, value] : invite->headers) {
        if (name.compare("Via", Qt::CaseInsensitive) == 0 || name.compare("From", Qt::CaseInsensitive) == 0
            || name.compare("Call-ID", Qt::CaseInsensitive) == 0 || name.compare("CSeq", Qt::CaseInsensitive) == 0)
            response += name + ": " + value + "\r\n";
    }
    response += "To: " + invite->header("To", "t") + ";tag=refused\r\nContent-Length: 0\r\n\r\n";
    ASSERT_TRUE(link.send(response));
}

TEST_F(PhoneTortureTest, HostileNamesAndReasonsAreStoredAsText)
{
    int calls = 0;
    for (const HostileName &name : kHostileNames) {
        SCOPED_TRACE(name.label);
        ASSERT_NO_FATAL_FAILURE(RingAndCancel(*udp, name.wire, "hostile" + QByteArray::number(calls++)));
    }
    // Control characters escaped in the caller's user part.
    ASSERT_NO_FATAL_FAILURE(RingAndCancel(*udp, "\"Escaped user\"", "esc%07%1B%0A%00user"));
    ++calls;
    // A callee's reason phrase with control characters, markup and a byte that is no UTF-8.
    EXPECT_EQ(phone.command({u"sip:callee@%1"_s.arg(QString::fromLatin1(udp->addresses().self))}), 0);
    ASSERT_NO_FATAL_FAILURE(RefuseTheNextCall(*udp, "Busy\x07\x1B[2J <b>Here</b>\xFF"));
    ++calls;
    ASSERT_NO_FATAL_FAILURE(expectAlive(*udp));
    // Written in the background: read once every record is there.
    ASSERT_TRUE(EngineTest::RunEventsUntil([&] { return phone.settings().keys(u"Calls").size() >= calls; }, kAnswerMs));
    EXPECT_EQ(phone.stop(), 0);

    // Nothing in the file but text: CR LF end its lines, no other control character is in it.
    QFile file(phone.iniPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    const QString text = QString(reinterpret_cast<const QChar *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    EXPECT_FALSE(HasControlCharacters(QString(text).remove(u"\r\n"_s))) << text.toStdString();

    const IniFile ini = phone.settings();
    const QString self = QString::fromLatin1(udp->addresses().self);
    const auto record = [&](int key) {
        // Written as the file's format escapes a field, read back as the text itself.
        const QString value = ini.readString(u"Calls", QString::number(key), {}, 1000);
        SCOPED_TRACE(value.toStdString());
        return CallHistory::ParseRecord(value);
    };
    // The file's own escapes of its field separator and of the backslash.
    EXPECT_TRUE(text.contains(u";semi\\;colon\\\\back\\;slash;"_s));
    int key = 0;
    for (const HostileName &name : kHostileNames) {
        SCOPED_TRACE(name.label);
        const CallLogEntry entry = record(key);
        EXPECT_EQ(entry.name, name.shown);
        EXPECT_EQ(entry.type, int(CallLogEntry::Missed));
        EXPECT_EQ(entry.number, u"hostile%1@%2"_s.arg(key).arg(self));
        ++key;
    }
    const CallLogEntry escaped = record(key++);
    EXPECT_EQ(escaped.name, u"Escaped user"_s);
    // Escaped again as they came; the escaped NUL ends the user part (the stack keeps it as C text).
    EXPECT_EQ(escaped.number, u"esc%07%1b%0a@"_s + self);
    const CallLogEntry refused = record(key++);
    EXPECT_EQ(refused.number, u"callee@%1"_s.arg(self));
    EXPECT_EQ(refused.type, int(CallLogEntry::Outgoing));
    EXPECT_EQ(refused.info, u"Busy [2J <b>Here</b>\uFFFD"_s);
}

// ---- The same names in the phone's windows --------------------------------------------------

class HostileNamesWindowTest : public EngineTest::PhoneWindowTest
{
protected:
    HostileNamesWindowTest()
        : PhoneWindowTest({31500, 31550, 31510, 31600, 31650})
    { }
};

TEST_F(HostileNamesWindowTest, PopupAndLogsPageShowPlainTextWithoutControls)
{
    QStringList balloons;
    window->setBalloonObserver([&](const QString &title, const QString &text) { balloons << title << text; });
    UdpLink link(phonePort);
    ASSERT_TRUE(link.bound());
    int calls = 0;
    for (const HostileName &name : kHostileNames) {
        SCOPED_TRACE(name.label);
        const QByteArray id = NextId("window");
        const std::string from = name.wire + " <sip:hostile" + std::to_string(calls) + "@$ME>";
        ASSERT_TRUE(link.send(Render(Invite(from), link.addresses(), id)));
        ASSERT_TRUE(Until([&] { return !window->ringingPopups().empty() && window->ringingPopups().front(); }));
        const RinginDlg *popup = window->ringingPopups().front();
        const auto *label = popup->findChild<QLabel *>(u"callerName"_s);
        ASSERT_TRUE(label);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(label->text(), name.shown);
        const auto *number = popup->findChild<QTextEdit *>(u"callerNumber"_s);
        ASSERT_TRUE(number);
        EXPECT_FALSE(HasControlCharacters(number->toPlainText()));
        // The call window's tabs and the status bar, wherever the name shows up as well.
        if (const MessagesDlg *callWindow = control->messagesDlg()) {
            for (const QTabBar *tabs : callWindow->findChildren<QTabBar *>()) {
                for (int tab = 0; tab < tabs->count(); ++tab)
                    EXPECT_FALSE(HasControlCharacters(tabs->tabText(tab)));
            }
            EXPECT_FALSE(HasControlCharacters(callWindow->windowTitle()));
        }
        EXPECT_FALSE(HasControlCharacters(window->statusText()));

        const std::string cancel
            = "CANCEL sip:torture@$PHONE SIP/2.0\n" + Headers("CANCEL", from) + "Content-Length: 0\n\n";
        ASSERT_TRUE(link.send(Render(cancel, link.addresses(), id)));
        ++calls;
        ASSERT_TRUE(Until([&] { return window->callHistory().count() == calls && window->ringingPopups().empty(); }));
    }

    // The Logs page: each name as plain text in a plain item view, no tooltip to read as markup.
    const QTreeView *list = window->callsPage()->list();
    const QAbstractItemModel *model = list->model();
    ASSERT_EQ(model->rowCount(), calls);
    for (int row = 0; row < calls; ++row) {
        const HostileName &name = kHostileNames[calls - 1 - row]; // newest first
        SCOPED_TRACE(name.label);
        for (int column = 0; column < CallColumn::Count; ++column) {
            const QModelIndex index = model->index(row, column);
            EXPECT_FALSE(HasControlCharacters(index.data().toString())) << index.data().toString().toStdString();
            EXPECT_FALSE(index.data(Qt::ToolTipRole).isValid());
        }
        EXPECT_EQ(model->index(row, CallColumn::Name).data().toString(), name.shown);
    }
    for (const QString &text : std::as_const(balloons))
        EXPECT_FALSE(HasControlCharacters(text)) << text.toStdString();
}

} // namespace
