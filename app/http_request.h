#pragma once

#include <QByteArray>
#include <QEvent>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>

#include <chrono>
#include <map>
#include <memory>

class QAuthenticator;
class QNetworkAccessManager;
class QNetworkReply;

// One HTTP GET and what came back.
struct HttpRequest
{
    QString url;
    // The HTTP status code; 0 when the request failed or was not made.
    int statusCode = 0;
    // The raw response headers: the status line, then one "Name: value" line per header, each
    // line ended by CR LF, and an empty line at the end.
    QByteArray headers;
    QByteArray body;
};

// Hands a finished request to its receiver, which owns the record with the message. The type is
// the receiver's own message number (for the main window UM_DOWNLOAD_DONE and its kin).
class HttpRequestEvent : public QEvent
{
public:
    HttpRequestEvent(Type type, std::unique_ptr<HttpRequest> request)
        : QEvent(type)
        , m_request(std::move(request))
    { }

    const HttpRequest &payload() const { return *m_request; }
    HttpRequest &payload() { return *m_request; }

private:
    std::unique_ptr<HttpRequest> m_request;
};

// Fetches URLs with HTTP GET, asynchronously on the event loop of the thread it lives on (the GUI
// thread; no worker thread), so it is used from that thread only. Several requests may run at
// once. Every request has its own network access manager,
// so nothing is shared between requests: no connection, no cookie, no remembered credentials.
// Nothing is read from or written to a cache.
//
// Only http and https addresses are fetched. A user name and password in the address are not
// sent in the request line; they answer the server's first authentication challenge, once, and
// only for the address's own server. Redirects are followed as Qt does by default (never from
// https to http). HTTPS certificates are verified: an untrusted certificate fails the request. Every failure (a bad
// address, no connection, an unknown host, no answer within the time-out, a TLS failure) gives status 0 and is logged
// in one line; the headers and the body keep what was read.
class HttpClient : public QObject
{
    Q_OBJECT

public:
    // How long a request may go without progress (connecting included) before it is given up.
    static constexpr std::chrono::milliseconds kTimeout{10000};

    explicit HttpClient(QObject *parent = nullptr);
    // Requests still running are aborted; those with a receiver still send it their record.
    ~HttpClient() override;

    // Starts a GET of the URL. When it has ended, an HttpRequestEvent of type `replyEvent` is
    // posted to `replyTo` (when both are given and the receiver still exists); otherwise the
    // result is dropped.
    void StartHttpRequest(const QString &url, QObject *replyTo = nullptr, int replyEvent = 0);

    // Requests running.
    int pendingCount() const { return int(m_jobs.size()); }

    // Tests only: certificate authorities trusted besides the system's, and a shorter time-out
    // (both apply to requests started afterwards).
    void setExtraCaCertificates(const QList<QSslCertificate> &certificates) { m_extraCaCertificates = certificates; }
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

private:
    struct Job
    {
        std::unique_ptr<HttpRequest> record;
        QPointer<QObject> replyTo;
        int replyEvent = 0;
        QString user;
        QString password;
        bool credentialsSent = false;
        QNetworkAccessManager *manager = nullptr;
    };

    void onAuthenticationRequired(QNetworkReply *reply, QAuthenticator *authenticator);
    void onFinished(QNetworkReply *reply);
    static void Deliver(Job &job);

    std::map<QNetworkReply *, std::unique_ptr<Job>> m_jobs;
    QList<QSslCertificate> m_extraCaCertificates;
    std::chrono::milliseconds m_timeout = kTimeout;
};
