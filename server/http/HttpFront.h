#pragma once

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QHttpServerResponder>
#include <QSslConfiguration>
#include <functional>
#include <memory>
#include <optional>

#include "server/api/Api.h"
#include "server/http/EventStreams.h"
#include "server/web/Web.h"

namespace tw::server {

class BoundedTcpServer;
class StreamConnection;

// The HTTP side of the website on Qt HttpServer: requests under "v1/" go to the API, every other
// path to the pages (when given), and the live event streams (v1/events/stream for a bearer
// token, /live for a signed-in page) stay open on their connections; every reply carries a Date
// header (from the API's clock), 429 and 503 carry Retry-After, and nothing under "v1/" is ever
// redirected. Listens with TLS when given a configuration, otherwise plain HTTP (for a reverse
// proxy on the same machine; the caller keeps that to loopback).
class HttpFront : public QAbstractHttpServer {
    Q_OBJECT
public:
    explicit HttpFront(Api& api, QObject* parent = nullptr);
    // With the pages for people: every path not under "v1/".
    HttpFront(Api& api, Web& web, QObject* parent = nullptr);
    // Ends the live streams on its connections while those are still there.
    ~HttpFront() override;

    void useTls(const QSslConfiguration& configuration);
    // The most a request (its line, headers and body) may hold; more closes the connection with
    // 413 before it is read. Call before start().
    void limitRequests(qint64 bytes) { maxRequestBytes_ = bytes; }
    // Behind a reverse proxy on this machine: a request from a loopback address is taken to
    // come from the last address its X-Forwarded-For header names (for rate limits).
    void trustForwardedFor(bool trust) { trustForwardedFor_ = trust; }
    // Serves GET v1/events/stream (the account's live events, for the device of the bearer
    // token) and, with the pages, GET /live (for a signed-in page) from `streams`; without them
    // those addresses are not found.
    void serveStreams(EventStreams* streams) { streams_ = streams; }
    // Opens a live stream of `owner`'s events on the request's connection (with the Last-Event-ID
    // it gave), or answers the 503 of the limits: for a route that found the owner its own way,
    // a signed-in page say. Needs serveStreams().
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    void openStream(const QHttpServerRequest& request, QHttpServerResponder& responder,
                    EventStreams::Owner owner);
#else
    void openStream(const QHttpServerRequest& request, QTcpSocket* socket,
                    EventStreams::Owner owner);
#endif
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
    ApiRequest apiRequest(const QHttpServerRequest& request) const;
    WebRequest webRequest(const QHttpServerRequest& request) const;
    ApiReply reply(const QHttpServerRequest& request);
    WebReply pageReply(const QHttpServerRequest& request);
    // Whether the request asks for a live stream (GET v1/events/stream with a bearer token, GET
    // /live from a signed-in page), and for whom or why not; none for any other request.
    struct StreamAsk {
        std::optional<EventStreams::Owner> owner;  // open a stream for it
        std::optional<ApiReply> refusedApi;
        std::optional<WebReply> refusedPage;
    };
    std::optional<StreamAsk> streamAsk(const QHttpServerRequest& request);
    // The limits' refusal, or none when the stream was opened on the connection `take` made.
    std::optional<ApiReply> startStream(
        const QHttpServerRequest& request, EventStreams::Owner owner,
        const std::function<std::unique_ptr<StreamConnection>()>& take);
    void answer(QHttpServerResponder& responder, const ApiReply& reply);
    void answer(QHttpServerResponder& responder, const WebReply& reply, bool head);
    void route(const QHttpServerRequest& request, QHttpServerResponder& responder);

    Api& api_;
    Web* web_ = nullptr;
    EventStreams* streams_ = nullptr;
    BoundedTcpServer* server_ = nullptr;
    std::optional<QSslConfiguration> tls_;
    qint64 maxRequestBytes_ = 0;
    bool trustForwardedFor_ = false;  // 0: the API's body limit and 64 KiB for the rest
};

}  // namespace tw::server
