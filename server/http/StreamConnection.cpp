#include "server/http/StreamConnection.h"

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QHttpHeaders>
#endif

namespace tw::server {

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
StreamConnection::StreamConnection(QHttpServerResponder&& responder, QTcpSocket* socket)
    : socket_(socket), responder_(std::make_unique<QHttpServerResponder>(std::move(responder))) {
    if (socket_) {
        connect(socket_, &QAbstractSocket::disconnected, this, &StreamConnection::closed);
        connect(socket_, &QObject::destroyed, this, [this] {
            // The socket goes only with the server's connection object, which a responder still
            // held would reach into from its destructor: let go of it without that.
            if (!ended_) {
                ended_ = true;
                (void)responder_.release();
            }
            Q_EMIT closed();
        });
    }
}
#else
StreamConnection::StreamConnection(QTcpSocket* socket, QObject* httpServer) : socket_(socket) {
    // The server would read a next request from this connection and answer it in the middle of
    // the stream: its reader goes, and whatever the client sends from now on is discarded.
    QObject::disconnect(socket, &QIODevice::readyRead, httpServer, nullptr);
    connect(socket, &QIODevice::readyRead, this, [this] {
        if (socket_) socket_->readAll();
    });
    connect(socket, &QAbstractSocket::disconnected, this, &StreamConnection::closed);
    connect(socket, &QObject::destroyed, this, &StreamConnection::closed);
}
#endif

StreamConnection::~StreamConnection() {
    if (!ended_) end();
}

bool StreamConnection::isOpen() const {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    if (!responder_) return false;
#endif
    return !ended_ && socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

qint64 StreamConnection::buffered() const {
    return socket_ ? socket_->bytesToWrite() : 0;
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
void StreamConnection::begin(const Headers& headers) {
    if (begun_ || !responder_) return;
    begun_ = true;
    QHttpHeaders all;
    for (const auto& [name, value] : headers) all.append(name, value);
    responder_->writeBeginChunked(all, QHttpServerResponder::StatusCode::Ok);
}

void StreamConnection::write(const QByteArray& data) {
    if (!begun_ || ended_ || data.isEmpty() || !isOpen()) return;
    responder_->writeChunk(data);
}

// The reply ends properly and the connection goes back to the server, which reads the client's
// next request from it (an event source asks again at once, and is answered then).
void StreamConnection::end() {
    if (ended_) return;
    ended_ = true;
    if (begun_ && socket_ && socket_->state() == QAbstractSocket::ConnectedState)
        responder_->writeEndChunked(QByteArrayLiteral(": end\n\n"));
    responder_.reset();
}
#else
void StreamConnection::begin(const Headers& headers) {
    if (begun_ || !isOpen()) return;
    begun_ = true;
    QByteArray head = "HTTP/1.1 200 OK\r\n";
    for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
    head += "Transfer-Encoding: chunked\r\n\r\n";
    socket_->write(head);
}

void StreamConnection::write(const QByteArray& data) {
    if (!begun_ || ended_ || data.isEmpty() || !isOpen()) return;
    socket_->write(QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n");
}

// The server no longer reads this connection: it closes once the last chunk is sent.
void StreamConnection::end() {
    if (ended_) return;
    ended_ = true;
    if (!socket_) return;
    if (begun_ && socket_->state() == QAbstractSocket::ConnectedState) socket_->write("0\r\n\r\n");
    socket_->disconnectFromHost();
}
#endif

}  // namespace tw::server
