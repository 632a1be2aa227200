#pragma once

#include <QList>
#include <QPointer>
#include <QSslConfiguration>
#include <QTcpServer>
#include <optional>

namespace tw::server {

// The listening socket of the HTTP side. Qt HttpServer 6.4 reads a request whole into memory
// before any handler sees it and has no limit of its own, so each connection is watched here
// first: once more than `maxRequestBytes` arrive without a reply in between, the rest is
// discarded unread, the client gets 413 and the connection closes. With a TLS configuration,
// connections are encrypted here (the HTTP server then reads plain text from them).
class BoundedTcpServer : public QTcpServer {
    Q_OBJECT
public:
    BoundedTcpServer(qint64 maxRequestBytes, std::optional<QSslConfiguration> tls,
                     QObject* parent = nullptr);

    // The connection from `peer` port `port`, while it lasts (for a handler that is given the
    // request only, to see its client go).
    QTcpSocket* connectionFrom(const QHostAddress& peer, quint16 port) const;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void watch(QTcpSocket* socket);

    QList<QPointer<QTcpSocket>> connections_;
    qint64 maxRequestBytes_;
    std::optional<QSslConfiguration> tls_;
};

}  // namespace tw::server
