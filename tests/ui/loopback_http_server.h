#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>

// An HTTP server on 127.0.0.1 for the main window's downloads: answers every request with one
// canned response and closes the connection; keeps the request lines.
class LoopbackHttpServer : public QTcpServer
{
public:
    LoopbackHttpServer() { EXPECT_TRUE(listen(QHostAddress::LocalHost, 0)); }

    QString address() const { return QStringLiteral("http://127.0.0.1:%1/softphone-update.txt").arg(serverPort()); }
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path);
    }

    QByteArray response;
    QList<QByteArray> requestLines;
    int connections = 0;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        ++connections;
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        auto head = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, head] {
            *head += socket->readAll();
            if (!head->contains("\r\n\r\n"))
                return;
            requestLines += head->left(head->indexOf("\r\n"));
            socket->write(response);
            socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
};

namespace TestHttp {

inline QByteArray Response(const QByteArray &statusLine, const QByteArray &body,
                           const QByteArray &contentType = "text/plain")
{
    return statusLine + "\r\nContent-Type: " + contentType + "\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace TestHttp
