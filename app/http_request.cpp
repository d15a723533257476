#include "app/http_request.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// What may be logged of an address: no user information, and no query, which URL templates
// fill with passwords.
QString LoggedAddress(const QUrl &url)
{
    const QString address = url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    return address.isEmpty() ? u"(no address)"_s : address;
}

void LogFailure(const QUrl &url, const QString &why)
{
    qWarning().noquote() << u"HTTP request to %1 failed: %2"_s.arg(LoggedAddress(url), why);
}

// Errors that are the server's answer (4xx, 5xx, a failed authentication) rather than a failure
// to get one: the request keeps its status code.
bool IsServerAnswer(QNetworkReply::NetworkError error)
{
    return error == QNetworkReply::NoError
        || (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

// The reply's headers in their raw form. Qt keeps no status line: it is rebuilt as HTTP/1.1,
// the only version these requests use.
QByteArray RawHeaders(const QNetworkReply &reply, int statusCode)
{
    QByteArray headers = "HTTP/1.1 " + QByteArray::number(statusCode);
    const QByteArray reason = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    if (!reason.isEmpty())
        headers += ' ' + reason;
    headers += "\r\n";
    for (const auto &[name, value] : reply.rawHeaderPairs())
        headers += name + ": " + value + "\r\n";
    headers += "\r\n";
    return headers;
}

bool SameServer(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

void Post(std::unique_ptr<HttpRequest> record, QObject *replyTo, int replyEvent)
{
    if (replyTo && replyEvent != 0)
        QCoreApplication::postEvent(replyTo,
                                    new HttpRequestEvent(static_cast<QEvent::Type>(replyEvent), std::move(record)));
}

} // namespace

HttpClient::HttpClient(QObject *parent)
    : QObject(parent)
{ }

HttpClient::~HttpClient()
{
    auto jobs = std::move(m_jobs);
    m_jobs.clear();
    for (auto &[reply, job] : jobs) {
        disconnect(reply, nullptr, this, nullptr);
        disconnect(job->manager, nullptr, this, nullptr);
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid())
            job->record->headers = RawHeaders(*reply, status.toInt());
        if (reply->isReadable())
            job->record->body += reply->readAll();
        reply->abort();
        job->record->statusCode = 0;
        Deliver(*job);
        delete job->manager;
    }
}

void HttpClient::StartHttpRequest(const QString &url, QObject *replyTo, int replyEvent)
{
    auto record = std::make_unique<HttpRequest>();
    record->url = url;
    if (url.isEmpty()) {
        Post(std::move(record), replyTo, replyEvent);
        return;
    }
    QUrl address(url);
    const QString scheme = address.scheme();
    if (!address.isValid() || (scheme != u"http"_s && scheme != u"https"_s) || address.host().isEmpty()) {
        LogFailure(address, u"not an http or https address"_s);
        Post(std::move(record), replyTo, replyEvent);
        return;
    }

    auto job = std::make_unique<Job>();
    job->record = std::move(record);
    job->replyTo = replyTo;
    job->replyEvent = replyEvent;
    job->user = address.userName(QUrl::FullyDecoded);
    job->password = address.password(QUrl::FullyDecoded);
    // The credentials answer a challenge; they never travel in the address.
    address.setUserInfo(QString());

    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setTransferTimeout(int(m_timeout.count()));
    if (!m_extraCaCertificates.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslConfiguration::systemCaCertificates() + m_extraCaCertificates);
        request.setSslConfiguration(tls);
    }

    job->manager = new QNetworkAccessManager(this);
    connect(job->manager, &QNetworkAccessManager::authenticationRequired, this, &HttpClient::onAuthenticationRequired);
    QNetworkReply *reply = job->manager->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onFinished(reply); });
    // Read as it arrives, so that a request that fails half-way keeps what came.
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        const auto found = m_jobs.find(reply);
        if (found != m_jobs.end())
            found->second->record->body += reply->readAll();
    });
    m_jobs.emplace(reply, std::move(job));
}

void HttpClient::onAuthenticationRequired(QNetworkReply *reply, QAuthenticator *authenticator)
{
    const auto found = m_jobs.find(reply);
    if (found == m_jobs.end())
        return;
    Job &job = *found->second;
    // Left unanswered, the challenge ends the request with the server's 401.
    if (job.user.isEmpty() || job.credentialsSent || !SameServer(reply->url(), QUrl(job.record->url)))
        return;
    authenticator->setUser(job.user);
    authenticator->setPassword(job.password);
    job.credentialsSent = true;
}

void HttpClient::onFinished(QNetworkReply *reply)
{
    const auto found = m_jobs.find(reply);
    if (found == m_jobs.end())
        return;
    std::unique_ptr<Job> job = std::move(found->second);
    m_jobs.erase(found);

    HttpRequest &record = *job->record;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        record.headers = RawHeaders(*reply, status.toInt());
    if (reply->isReadable())
        record.body += reply->readAll();
    const QNetworkReply::NetworkError error = reply->error();
    record.statusCode = status.isValid() && IsServerAnswer(error) ? status.toInt() : 0;
    if (record.statusCode == 0) {
        QString why = reply->errorString();
        if (error == QNetworkReply::OperationCanceledError)
            why = u"no answer in time"_s;
        LogFailure(reply->url(), why);
    }

    // The reply is the manager's child; neither may go while the reply is still signalling.
    job->manager->deleteLater();
    Deliver(*job);
}

void HttpClient::Deliver(Job &job)
{
    if (job.replyTo)
        Post(std::move(job.record), job.replyTo.data(), job.replyEvent);
}
