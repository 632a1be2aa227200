#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTcpSocket>
#include <QtGlobal>
#include <memory>

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QHttpServerResponder>
#endif

namespace tw::server {

// The connection of one streamed reply (Server-Sent Events): a 200 whose body is sent in chunks
// for as long as the stream lasts. Qt HttpServer 6.4 hands a handler the connection's socket and
// has no streamed replies of its own, so the reply is written on the socket here, the server's
// own reader taken off it (a client's further bytes are discarded); 6.8 keeps the responder,
// which writes the chunks, and the socket is watched only to see the client go.
class StreamConnection : public QObject {
    Q_OBJECT
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // `socket` is the responder's connection (none: the client's going is not seen).
    StreamConnection(QHttpServerResponder&& responder, QTcpSocket* socket);
#else
    // `httpServer` is the server that read the request from `socket`.
    StreamConnection(QTcpSocket* socket, QObject* httpServer);
#endif
    // Ends the reply if it is still open.
    ~StreamConnection() override;

    // Whether the client is still there and the reply not ended.
    bool isOpen() const;
    // Starts the reply: 200 with `headers`, the body chunked.
    void begin(const Headers& headers);
    // One piece of the body (nothing for an empty one).
    void write(const QByteArray& data);
    // Ends the body and lets the connection go.
    void end();
    // Bytes written and not sent yet (a client that reads too slowly).
    qint64 buffered() const;

Q_SIGNALS:
    // The client closed the connection or it broke.
    void closed();

private:
    QPointer<QTcpSocket> socket_;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    std::unique_ptr<QHttpServerResponder> responder_;
#endif
    bool begun_ = false;
    bool ended_ = false;
};

}  // namespace tw::server
