#include "app/http_request.h"

#include "tests/unit/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "tests/unit/core_application.h"
#include "tests/unit/no_proxy.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Registered during static initialisation, so gtest, which takes ownership, sets it up before any
// test runs; the pointer exists only to force the call, hence maybe_unused.
[[maybe_unused]] ::testing::Environment *const application
    = ::testing::AddGlobalTestEnvironment(new CoreApplicationEnvironment);
[[maybe_unused]] ::testing::Environment *const noProxy = ::testing::AddGlobalTestEnvironment(new NoProxyEnvironment);

// Upper bound for every wait on the event loop; qWaitFor returns false when it expires, and the
// ASSERTs turn that into a failure instead of a hang.
constexpr int kWaitMs = 15000;
// A fresh event type id from Qt's user range, so Receiver can tell reply events from any other
// event it gets.
const int kReplyEvent = QEvent::registerEventType();

// Takes the records that come back; each message is the record's owner.
class Receiver : public QObject
{
public:
    // Filled in delivery order, which for concurrent requests need not be the order in which they
    // were started.
    std::vector<HttpRequest> records;

    // Spins the event loop so that events posted to this object are delivered, until at least
    // count records are in or kWaitMs passes; returns false on timeout.
    bool waitFor(std::size_t count) const
    {
        return QTest::qWaitFor([this, count] { return records.size() >= count; }, kWaitMs);
    }

protected:
    // Any other event type goes to the base class so ordinary QObject handling keeps working.
    bool event(QEvent *event) override
    {
        if (event->type() != kReplyEvent)
            return QObject::event(event);
        // Moves the payload out of the event, which Qt deletes after delivery; the static_cast
        // assumes every kReplyEvent arriving here is an HttpRequestEvent.
        records.push_back(std::move(static_cast<HttpRequestEvent *>(event)->payload()));
        return true;
    }
};

// An HTTP server on 127.0.0.1 that answers each request head with what `respond` returns and
// then closes the connection; an empty answer leaves the connection open and silent. With a
// certificate and key it speaks TLS.
class LoopbackServer : public QTcpServer
{
public:
    using Respond = std::function<QByteArray(const QByteArray &head)>;

    // Listening on port 0 lets the OS pick a free port, which url() later reads back; a default,
    // null tls means plain HTTP. EXPECT is used because a constructor cannot return from an
    // ASSERT.
    explicit LoopbackServer(Respond respond, QSslConfiguration tls = {})
        : m_respond(std::move(respond))
        , m_tls(std::move(tls))
    {
        EXPECT_TRUE(listen(QHostAddress::LocalHost, 0));
    }

    QString url(const QString &path, const QString &userInfo = {}) const
    {
        const QString scheme = m_tls.isNull() ? u"http"_s : u"https"_s;
        const QString user = userInfo.isEmpty() ? QString() : userInfo + u'@';
        return scheme + u"://"_s + user + u"127.0.0.1:"_s + QString::number(serverPort()) + path;
    }

    // The request heads received, in order.
    QList<QByteArray> heads;
    // Connections accepted, whether or not a request came on them.
    int connections = 0;

protected:
    // Each socket is parented to the server, so tests can reach open connections with findChildren
    // and write to them directly.
    void incomingConnection(qintptr descriptor) override
    {
        ++connections;
        QTcpSocket *socket = nullptr;
        if (m_tls.isNull()) {
            socket = new QTcpSocket(this);
            socket->setSocketDescriptor(descriptor);
        } else {
            auto *tlsSocket = new QSslSocket(this);
            tlsSocket->setSslConfiguration(m_tls);
            tlsSocket->setSocketDescriptor(descriptor);
            // The server side of the handshake offers m_tls's certificate and key; whether they
            // are trusted is up to the client.
            tlsSocket->startServerEncryption();
            socket = tlsSocket;
        }
        // Shared with the lambda because one head may arrive split across several readyRead
        // signals.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            // A head ends at the first blank line; until one arrives the bytes stay buffered, and
            // bytes after it stay for the next head.
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = buffer->left(end + 4);
            buffer->remove(0, end + 4);
            heads += head;
            const QByteArray answer = m_respond(head);
            // An empty answer leaves the socket open and silent, which the timeout, concurrency
            // and destruction tests use to keep requests in flight.
            if (answer.isEmpty())
                return;
            socket->write(answer);
            // Closing after the answer matches the Connection: close header that Response writes.
            socket->disconnectFromHost();
        });
        // deleteLater removes a closed socket from the server's children, which the abort test
        // waits for.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    Respond m_respond;
    QSslConfiguration m_tls;
};

// headers must end each of its lines with CRLF itself; Content-Length is the byte count of body,
// so "welcome" gives Content-Length: 7.
QByteArray Response(const QByteArray &statusLine, const QByteArray &body, const QByteArray &headers = {})
{
    return statusLine + "\r\n" + headers + "Content-Length: " + QByteArray::number(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
}

// Case-insensitive lookup that returns the trimmed value of the first matching header, or an empty
// array when there is none; trimming also drops the CR left by splitting on LF, so "authorization:
// Basic xyz\r" gives "Basic xyz".
QByteArray HeaderValue(const QByteArray &head, const QByteArray &name)
{
    for (const QByteArray &line : head.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.toLower().startsWith(name.toLower() + ':'))
            return trimmed.mid(name.size() + 1).trimmed();
    }
    return {};
}

// Each case gets a fresh server and client; the extra headers and the query with an escaped space
// check that headers come back raw and that the path is sent unchanged.
TEST(HttpRequestTest, ReturnsStatusRawHeadersAndBody)
{
    struct Case
    {
        const char *name;
        QByteArray statusLine;
        QByteArray body;
        int expectedStatus;
    };
    // More than one read's worth, with bytes that are not text.
    QByteArray binary;
    // 3000 bytes cycling through all 256 values, so zero, CR and LF bytes all appear in the body.
    for (int i = 0; i < 3000; ++i)
        binary += char(i % 256);
    const Case cases[] = {
        {"success", "HTTP/1.1 200 OK", "<users/>", 200},
        {"binary body", "HTTP/1.1 200 OK", binary, 200},
        {"not found keeps its body", "HTTP/1.1 404 Not Found", "no such page", 404},
        {"server error", "HTTP/1.1 503 Service Unavailable", "later", 503},
        {"no content", "HTTP/1.1 204 No Content", "", 204},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server([&c](const QByteArray &) {
            return Response(c.statusLine, c.body, "Content-Type: application/octet-stream\r\nX-Note: a b\r\n");
        });
        Receiver receiver;
        HttpClient client;
        const QString url = server.url(u"/dir/users.xml?q=a%20b&n=1"_s);
        client.StartHttpRequest(url, &receiver, kReplyEvent);
        ASSERT_TRUE(receiver.waitFor(1));
        ASSERT_EQ(receiver.records.size(), 1u);
        const HttpRequest &record = receiver.records.front();
        EXPECT_EQ(record.url, url);
        EXPECT_EQ(record.statusCode, c.expectedStatus);
        EXPECT_EQ(record.body, c.body);
        // The raw headers must keep the status line, each header as sent and the closing blank
        // line; the count comparison below checks that every LF belongs to a CRLF.
        EXPECT_TRUE(record.headers.startsWith(c.statusLine + "\r\n")) << record.headers.toStdString();
        EXPECT_TRUE(record.headers.contains("\r\nX-Note: a b\r\n")) << record.headers.toStdString();
        EXPECT_TRUE(record.headers.endsWith("\r\n\r\n")) << record.headers.toStdString();
        EXPECT_EQ(record.headers.count('\n'), record.headers.count("\r\n"));
        ASSERT_EQ(server.heads.size(), 1);
        EXPECT_TRUE(server.heads.front().startsWith("GET /dir/users.xml?q=a%20b&n=1 HTTP/1.1\r\n"))
            << server.heads.front().toStdString();
        // An address without user info must produce no Authorization header at all.
        EXPECT_EQ(HeaderValue(server.heads.front(), "Authorization"), QByteArray());
        // Once the reply has been posted, the client holds nothing more for it.
        EXPECT_EQ(client.pendingCount(), 0);
    }
}

// Answers 401 until a request carries the expected Basic credentials.
TEST(HttpRequestTest, CredentialsOfTheAddressAnswerTheChallengeOnce)
{
    struct Case
    {
        const char *name;
        QString userInfo;
        int expectedStatus;
        QByteArray expectedBody;
        QList<QByteArray> expectedAuthorizations;
    };
    // The expected header is built from the decoded user info: %3A and %20 in the address become
    // ':' and ' ' before Base64, and in Basic authentication only the first colon separates the
    // user from the password.
    const QByteArray good = "Basic " + QByteArray("alice:s:cret w").toBase64();
    const QByteArray bad = "Basic " + QByteArray("alice:wrong").toBase64();
    const QByteArray userOnly = "Basic " + QByteArray("alice:").toBase64();
    // Each expected list has one entry per request head: the first request carries no
    // Authorization, the retry after the 401 carries the address's credentials, and a second 401
    // is final; with no user info there is no retry.
    const Case cases[] = {
        {"right credentials", u"alice:s%3Acret%20w"_s, 200, "welcome", {{}, good}},
        {"wrong credentials are tried once", u"alice:wrong"_s, 401, "who are you?", {{}, bad}},
        {"a user name without a password", u"alice"_s, 401, "who are you?", {{}, userOnly}},
        {"no credentials", u""_s, 401, "who are you?", {{}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server([&good](const QByteArray &head) {
            if (HeaderValue(head, "Authorization") == good)
                return Response("HTTP/1.1 200 OK", "welcome");
            return Response("HTTP/1.1 401 Unauthorized", "who are you?",
                            "WWW-Authenticate: Basic realm=\"directory\"\r\n");
        });
        Receiver receiver;
        HttpClient client;
        client.StartHttpRequest(server.url(u"/private"_s, c.userInfo), &receiver, kReplyEvent);
        ASSERT_TRUE(receiver.waitFor(1));
        EXPECT_EQ(receiver.records.front().statusCode, c.expectedStatus);
        // Only the last answer's body: the challenge that was answered leaves nothing behind.
        EXPECT_EQ(receiver.records.front().body, c.expectedBody);
        QList<QByteArray> authorizations;
        for (const QByteArray &head : server.heads) {
            authorizations += HeaderValue(head, "Authorization");
            // The credentials never travel in the clear.
            EXPECT_FALSE(head.contains("alice")) << head.toStdString();
        }
        EXPECT_EQ(authorizations, c.expectedAuthorizations);
    }
}

// A redirect to another server that asks for credentials gets none of the address's.
TEST(HttpRequestTest, CredentialsStayWithTheirServer)
{
    // other challenges every request, and first redirects every request to other.
    LoopbackServer other([](const QByteArray &) {
        return Response("HTTP/1.1 401 Unauthorized", "who are you?", "WWW-Authenticate: Basic realm=\"other\"\r\n");
    });
    LoopbackServer first([&other](const QByteArray &) {
        return Response("HTTP/1.1 302 Found", "moved", "Location: " + other.url(u"/elsewhere"_s).toUtf8() + "\r\n");
    });
    Receiver receiver;
    HttpClient client;
    client.StartHttpRequest(first.url(u"/private"_s, u"alice:secret"_s), &receiver, kReplyEvent);
    ASSERT_TRUE(receiver.waitFor(1));
    EXPECT_EQ(receiver.records.front().statusCode, 401);
    EXPECT_EQ(receiver.records.front().body, "who are you?");
    // The redirect is followed once, and the 401 from the other server is returned as it is
    // instead of being answered with alice's credentials.
    EXPECT_EQ(first.heads.size(), 1);
    ASSERT_EQ(other.heads.size(), 1);
    EXPECT_EQ(HeaderValue(other.heads.front(), "Authorization"), QByteArray());
}

// Every failure must still post exactly one reply, holding the original address, status 0 and
// empty headers and body.
TEST(HttpRequestTest, FailuresGiveStatusZeroAndStillReply)
{
    // A port that was just free: nothing listens there.
    quint16 closedPort = 0;
    {
        // Scoped so the probe releases its port before the cases run.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    // A name longer than DNS allows (255 bytes): the resolver gives up without asking any server.
    QStringList labels(5, QString(63, u'x'));
    labels += u"invalid"_s;
    const QString unresolvable = u"http://"_s + labels.join(u'.') + u'/';
    // Checks that QUrl still accepts the host, so the failure comes from resolution and not from
    // parsing.
    ASSERT_FALSE(QUrl(unresolvable).host().isEmpty());
    struct Case
    {
        const char *name;
        QString url;
    };
    // The file case names the working directory, which exists, so an empty body shows it was not
    // read.
    const Case cases[] = {
        {"refused port", u"http://127.0.0.1:%1/"_s.arg(closedPort)},
        {"unresolvable host", unresolvable},
        {"empty address", u""_s},
        {"no host", u"http:///path"_s},
        {"not an address", u"::::"_s},
        {"a scheme other than http", u"ftp://127.0.0.1:%1/"_s.arg(closedPort)},
        {"a local file is not read", u"file://"_s + QDir::currentPath()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Receiver receiver;
        HttpClient client;
        client.StartHttpRequest(c.url, &receiver, kReplyEvent);
        ASSERT_TRUE(receiver.waitFor(1));
        ASSERT_EQ(receiver.records.size(), 1u);
        const HttpRequest &record = receiver.records.front();
        EXPECT_EQ(record.url, c.url);
        EXPECT_EQ(record.statusCode, 0);
        EXPECT_EQ(record.headers, QByteArray());
        EXPECT_EQ(record.body, QByteArray());
    }
}

TEST(HttpRequestTest, AServerThatStopsAnsweringTimesOutKeepingWhatWasRead)
{
    struct Case
    {
        const char *name;
        QByteArray partialAnswer; // written, then the connection stays open and silent
        QByteArray expectedBody;
        bool expectHeaders;
    };
    // The second case promises 100 bytes but sends 9; the reply must then time out with status 0
    // yet still carry the status line and the partial body.
    const Case cases[] = {
        {"no answer at all", {}, {}, false},
        {"half a body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nthe start", "the start", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server([](const QByteArray &) { return QByteArray(); });
        Receiver receiver;
        HttpClient client;
        // Far below kWaitMs, so the reply that arrives must come from the client's own timeout.
        client.setTimeout(std::chrono::milliseconds(500));
        client.StartHttpRequest(server.url(u"/slow"_s), &receiver, kReplyEvent);
        // Waiting for the head ensures the server's socket exists and the request has been sent
        // before any partial answer is written.
        ASSERT_TRUE(QTest::qWaitFor([&server] { return !server.heads.isEmpty(); }, kWaitMs));
        if (!c.partialAnswer.isEmpty()) {
            // The callback answered with nothing, so the single connection is still open and still
            // a child of the server.
            const auto sockets = server.findChildren<QTcpSocket *>();
            ASSERT_EQ(sockets.size(), 1);
            sockets.front()->write(c.partialAnswer);
        }
        ASSERT_TRUE(receiver.waitFor(1));
        const HttpRequest &record = receiver.records.front();
        EXPECT_EQ(record.statusCode, 0);
        EXPECT_EQ(record.body, c.expectedBody);
        EXPECT_EQ(record.headers.startsWith("HTTP/1.1 200 OK\r\n"), c.expectHeaders) << record.headers.toStdString();
    }
}

// The server answers only when all three requests have arrived, so they must run side by side.
TEST(HttpRequestTest, RequestsRunAtTheSameTime)
{
    // The server never answers by itself, so seeing all three heads proves the requests were open
    // at the same time.
    LoopbackServer server([](const QByteArray &) { return QByteArray(); });
    Receiver receiver;
    HttpClient client;
    for (const QString &path : {u"/a"_s, u"/b"_s, u"/c"_s})
        client.StartHttpRequest(server.url(path), &receiver, kReplyEvent);
    // Counted right after starting, before the event loop has run.
    EXPECT_EQ(client.pendingCount(), 3);
    ASSERT_TRUE(QTest::qWaitFor([&server] { return server.heads.size() == 3; }, kWaitMs));
    EXPECT_TRUE(receiver.records.empty());
    // Writing a full response and closing each of the three open sockets completes its request.
    const auto sockets = server.findChildren<QTcpSocket *>();
    ASSERT_EQ(sockets.size(), 3);
    for (QTcpSocket *socket : sockets) {
        socket->write(Response("HTTP/1.1 200 OK", "done"));
        socket->disconnectFromHost();
    }
    ASSERT_TRUE(receiver.waitFor(3));
    QStringList urls;
    for (const HttpRequest &record : receiver.records) {
        EXPECT_EQ(record.statusCode, 200);
        EXPECT_EQ(record.body, "done");
        urls += record.url;
    }
    // Sorted because replies may arrive in any order.
    urls.sort();
    EXPECT_EQ(urls, QStringList({server.url(u"/a"_s), server.url(u"/b"_s), server.url(u"/c"_s)}));
    EXPECT_EQ(client.pendingCount(), 0);
}

// One request has no receiver and the other's receiver is destroyed before its reply arrives; both
// must still run to the server and leave nothing pending.
TEST(HttpRequestTest, WithoutAReceiverTheResultIsDropped)
{
    LoopbackServer server([](const QByteArray &) { return Response("HTTP/1.1 200 OK", "ignored"); });
    HttpClient client;
    auto gone = std::make_unique<Receiver>();
    client.StartHttpRequest(server.url(u"/no-reply"_s));
    client.StartHttpRequest(server.url(u"/receiver-gone"_s), gone.get(), kReplyEvent);
    gone.reset();
    ASSERT_TRUE(QTest::qWaitFor([&client] { return client.pendingCount() == 0; }, kWaitMs));
    EXPECT_EQ(server.heads.size(), 2);
}

// The silent server keeps both requests open; destroying the client must still post a status 0
// reply for each to the receiver, which outlives the client.
TEST(HttpRequestTest, DestroyingTheClientAbortsRequestsInFlight)
{
    LoopbackServer server([](const QByteArray &) { return QByteArray(); });
    Receiver receiver;
    auto client = std::make_unique<HttpClient>();
    client->StartHttpRequest(server.url(u"/one"_s), &receiver, kReplyEvent);
    client->StartHttpRequest(server.url(u"/two"_s), &receiver, kReplyEvent);
    ASSERT_TRUE(QTest::qWaitFor([&server] { return server.heads.size() == 2; }, kWaitMs));
    client.reset();
    ASSERT_TRUE(receiver.waitFor(2));
    for (const HttpRequest &record : receiver.records)
        EXPECT_EQ(record.statusCode, 0);
    // The connections are closed, not left to the server.
    ASSERT_TRUE(QTest::qWaitFor([&server] { return server.findChildren<QTcpSocket *>().isEmpty(); }, kWaitMs));
}

// A self-signed certificate for 127.0.0.1, made once for the suite.
class HttpsTest : public ::testing::Test
{
protected:
    // Runs once per suite; a missing TLS backend or openssl tool, a failed generation or an
    // unreadable file returns early and leaves s_certificate empty, so SetUp skips the tests
    // instead of failing them.
    static void SetUpTestSuite()
    {
        if (!QSslSocket::supportsSsl() || QStandardPaths::findExecutable(u"openssl"_s).isEmpty())
            return;
        s_folder = std::make_unique<QTemporaryDir>();
        QProcess openssl;
        openssl.setWorkingDirectory(s_folder->path());
        // The subject alternative name is the IP the client dials, and -nodes leaves the key
        // unencrypted so QSslKey can read it without a passphrase.
        openssl.start(u"openssl"_s,
                      {u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-subj"_s, u"/CN=127.0.0.1"_s,
                       u"-addext"_s, u"subjectAltName=IP:127.0.0.1"_s, u"-days"_s, u"2"_s, u"-keyout"_s, u"key.pem"_s,
                       u"-out"_s, u"cert.pem"_s});
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
            return;
        QFile certificate(s_folder->filePath(u"cert.pem"_s));
        QFile key(s_folder->filePath(u"key.pem"_s));
        if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
            return;
        s_certificate.emplace(certificate.readAll(), QSsl::Pem);
        s_key.emplace(key.readAll(), QSsl::Rsa, QSsl::Pem);
    }
    // Releases the certificate and key before the temporary folder, which deletes its files when
    // destroyed.
    static void TearDownTestSuite()
    {
        s_certificate.reset();
        s_key.reset();
        s_folder.reset();
    }

    // The backend is checked again because SetUpTestSuite returns silently without it.
    void SetUp() override
    {
        if (!QSslSocket::supportsSsl())
            GTEST_SKIP() << "no TLS backend";
        if (!s_certificate || s_certificate->isNull() || !s_key || s_key->isNull())
            GTEST_SKIP() << "openssl could not make a certificate";
    }

    // On a server socket, VerifyNone stops the server from asking the client for a certificate.
    static QSslConfiguration ServerTls()
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(*s_certificate);
        tls.setPrivateKey(*s_key);
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        return tls;
    }

    static inline std::unique_ptr<QTemporaryDir> s_folder;
    // Made once the application object exists: the TLS backend needs it.
    static inline std::optional<QSslCertificate> s_certificate;
    static inline std::optional<QSslKey> s_key;
};

// The client gets no extra CA, so the self-signed certificate fails verification.
TEST_F(HttpsTest, AnUntrustedCertificateFailsTheRequest)
{
    LoopbackServer server([](const QByteArray &) { return Response("HTTP/1.1 200 OK", "secret"); }, ServerTls());
    Receiver receiver;
    HttpClient client;
    client.StartHttpRequest(server.url(u"/"_s), &receiver, kReplyEvent);
    ASSERT_TRUE(receiver.waitFor(1));
    EXPECT_EQ(receiver.records.front().statusCode, 0);
    EXPECT_EQ(receiver.records.front().body, QByteArray());
    // The handshake was made and refused: no request was sent.
    EXPECT_GE(server.connections, 1);
    EXPECT_TRUE(server.heads.isEmpty());
}

TEST_F(HttpsTest, ATrustedCertificateIsAccepted)
{
    LoopbackServer server([](const QByteArray &) { return Response("HTTP/1.1 200 OK", "secret"); }, ServerTls());
    Receiver receiver;
    HttpClient client;
    // Adding the self-signed certificate as a CA lets it verify, and its subject alternative name
    // matches 127.0.0.1.
    client.setExtraCaCertificates({*s_certificate});
    client.StartHttpRequest(server.url(u"/"_s), &receiver, kReplyEvent);
    ASSERT_TRUE(receiver.waitFor(1));
    EXPECT_EQ(receiver.records.front().statusCode, 200);
    EXPECT_EQ(receiver.records.front().body, "secret");
    EXPECT_EQ(server.heads.size(), 1);
}

} // namespace
