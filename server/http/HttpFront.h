#pragma once

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QHttpServerResponder>
#include <QSslConfiguration>
#include <optional>

#include "server/api/Api.h"
#include "server/web/Web.h"

namespace tw::server {

// The HTTP side of the website on Qt HttpServer: requests under "v1/" go to the API, every other
// path to the pages (when given); every reply carries a Date header (from the API's clock), 429
// and 503 carry Retry-After, and nothing under "v1/" is ever redirected. Listens with TLS when
// given a configuration, otherwise plain HTTP (for a reverse proxy on the same machine; the caller
// keeps that to loopback).
class HttpFront : public QAbstractHttpServer {
    Q_OBJECT
public:
    explicit HttpFront(Api& api, QObject* parent = nullptr);
    // With the pages for people: every path not under "v1/".
    HttpFront(Api& api, Web& web, QObject* parent = nullptr);

    void useTls(const QSslConfiguration& configuration);
    // The most a request (its line, headers and body) may hold; more closes the connection with
    // 413 before it is read. Call before start().
    void limitRequests(qint64 bytes) { maxRequestBytes_ = bytes; }
    // Behind a reverse proxy on this machine: a request from a loopback address is taken to
    // come from the last address its X-Forwarded-For header names (for rate limits).
    void trustForwardedFor(bool trust) { trustForwardedFor_ = trust; }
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
    // The request's path without its leading "/".
    static QString pathOf(const QHttpServerRequest& request);
    QString peerOf(const QHttpServerRequest& request) const;
    bool forPages(const QHttpServerRequest& request) const;
    ApiReply reply(const QHttpServerRequest& request);
    WebReply pageReply(const QHttpServerRequest& request);
    void answer(QHttpServerResponder& responder, const ApiReply& reply);
    void answer(QHttpServerResponder& responder, const WebReply& reply, bool head);
    void route(const QHttpServerRequest& request, QHttpServerResponder& responder);

    Api& api_;
    Web* web_ = nullptr;
    std::optional<QSslConfiguration> tls_;
    qint64 maxRequestBytes_ = 0;
    bool trustForwardedFor_ = false;  // 0: the API's body limit and 64 KiB for the rest
};

}  // namespace tw::server
