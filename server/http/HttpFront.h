#pragma once

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QHttpServerResponder>
#include <QSslConfiguration>
#include <functional>
#include <memory>
#include <optional>

#include "server/api/Api.h"

namespace tw::server {

class BoundedTcpServer;
class EventStreams;
class StreamConnection;

// The HTTP side of the website on Qt HttpServer: every request goes to the API; every reply
// carries a Date header (from the API's clock), 429 and 503 carry Retry-After, and nothing is
// ever redirected. Listens with TLS when given a configuration, otherwise plain HTTP (for a
// reverse proxy on the same machine; the caller keeps that to loopback).
class HttpFront : public QAbstractHttpServer {
    Q_OBJECT
public:
    explicit HttpFront(Api& api, QObject* parent = nullptr);

    void useTls(const QSslConfiguration& configuration);
    // The most a request (its line, headers and body) may hold; more closes the connection with
    // 413 before it is read. Call before start().
    void limitRequests(qint64 bytes) { maxRequestBytes_ = bytes; }
    // Behind a reverse proxy on this machine: a request from a loopback address is taken to
    // come from the last address its X-Forwarded-For header names (for rate limits).
    void trustForwardedFor(bool trust) { trustForwardedFor_ = trust; }
    // Serves GET v1/events/stream (the account's live events, for the device of the bearer
    // token) from `streams`; without them that address is not found.
    void serveStreams(EventStreams* streams) { streams_ = streams; }
    // The port listened on, 0 when listening failed. Port 0 takes a free one.
    quint16 start(const QHostAddress& address, quint16 port);

    // "Sun, 06 Nov 1994 08:49:37 GMT".
    static QByteArray httpDate(const QDateTime& time);

protected:
    // Qt HttpServer 6.8 hands a responder over; 6.4 the connection's socket.
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    bool handleRequest(const QHttpServerRequest& request, QHttpServerResponder& responder) override;
    void missingHandler(const QHttpServerRequest& request,
                        QHttpServerResponder& responder) override;
#else
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;
#endif

private:
    ApiReply reply(const QHttpServerRequest& request);
    static ApiRequest apiRequest(const QHttpServerRequest& request, bool trustForwardedFor);
    // GET v1/events/stream: the refusal to answer with, or none when `take` was called with
    // the stream's owner (and the stream opened on the connection it made).
    std::optional<ApiReply> openStream(
        const QHttpServerRequest& request,
        const std::function<std::unique_ptr<StreamConnection>()>& take);
    void answer(QHttpServerResponder& responder, const ApiReply& reply);

    Api& api_;
    EventStreams* streams_ = nullptr;
    BoundedTcpServer* server_ = nullptr;
    std::optional<QSslConfiguration> tls_;
    qint64 maxRequestBytes_ = 0;
    bool trustForwardedFor_ = false;  // 0: the API's body limit and 64 KiB for the rest
};

}  // namespace tw::server
