/*
 * Accepts TCP connections, can wrap them in server-side TLS, and limits each request's bytes
 * before the HTTP server reads them. incomingConnection makes the socket, attaches the watcher,
 * records the socket for connectionFrom, and only then hands it to the pending queue. Because of
 * that order, the watcher's handlers run ahead of any reader connected later.
 */
#include "server/http/BoundedTcpServer.h"

#include <QSslSocket>

namespace tw::server {

BoundedTcpServer::BoundedTcpServer(qint64 maxRequestBytes, std::optional<QSslConfiguration> tls,
                                   QObject* parent)
    : QTcpServer(parent), maxRequestBytes_(maxRequestBytes), tls_(std::move(tls)) {}

void BoundedTcpServer::incomingConnection(qintptr descriptor) {
    QTcpSocket* socket = nullptr;
    if (tls_) {
        auto* secure = new QSslSocket(this);
        if (!secure->setSocketDescriptor(descriptor)) {
            delete secure;
            return;
        }
        secure->setSslConfiguration(*tls_);
        // A client that fails the handshake is dropped; nothing is read from it.
        connect(secure, &QSslSocket::sslErrors, secure, [secure] { secure->abort(); });
        secure->startServerEncryption();
        socket = secure;
    } else {
        socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
    }
    // Connected before the HTTP server's own reader, so this sees every arriving byte first.
    watch(socket);
    // Sockets deleted since the last accept leave null QPointers; removing them on each accept
    // keeps the list to live connections.
    connections_.removeAll(QPointer<QTcpSocket>());
    connections_.append(socket);
    addPendingConnection(socket);
}

QTcpSocket* BoundedTcpServer::connectionFrom(const QHostAddress& peer, quint16 port) const {
    for (const QPointer<QTcpSocket>& socket : connections_) {
        if (socket && socket->peerPort() == port && socket->peerAddress() == peer) return socket;
    }
    return nullptr;
}

void BoundedTcpServer::watch(QTcpSocket* socket) {
    // These counters are shared by both handlers and live as long as those handlers stay connected
    // to the socket.
    auto received = std::make_shared<qint64>(0);
    auto refused = std::make_shared<bool>(false);
    // A reply written starts the count of the next request.
    connect(socket, &QIODevice::bytesWritten, socket, [received, refused] {
        if (!*refused) *received = 0;
    });
    connect(socket, &QIODevice::readyRead, socket, [this, socket, received, refused] {
        if (*refused) {
            socket->readAll();  // discarded before the HTTP server sees it
            return;
        }
        *received += socket->bytesAvailable();
        // With a limit of 1000, chunks of 600 and then 500 add up to 1100 and trigger the refusal;
        // a reply written between them would have reset the count to 0.
        if (*received <= maxRequestBytes_) return;
        *refused = true;
        socket->readAll();
        const QByteArray body = R"({"error":"The request is too large.","code":"too_large"})";
        socket->write(
            "HTTP/1.1 413 Payload Too Large\r\nContent-Type: application/json\r\n"
            "Connection: close\r\nContent-Length: " +
            QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // Qt closes the connection once the 413 has been written; any bytes that arrive before
        // then are read and dropped above.
        socket->disconnectFromHost();
    });
}

}  // namespace tw::server
