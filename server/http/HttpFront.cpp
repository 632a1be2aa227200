/*
 * Adapts Qt HttpServer requests to the API and the pages and opens live event streams on their
 * connections. handleRequest first asks streamAsk() whether the request is for v1/events/stream or
 * live; an owner found there goes through startStream(), which checks the EventStreams limits
 * before handing the connection over, while a refusal is answered as JSON or as a page. Every
 * other request goes through route(): paths under v1 to the Api, the rest to the Web when one was
 * given. The code has one branch for Qt versions that hand over a responder and one for versions
 * that hand over the socket; they differ in how replies are written.
 */
#include "server/http/HttpFront.h"

#include "server/http/BoundedTcpServer.h"
#include "server/http/EventStreams.h"
#include "server/http/StreamConnection.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QLocale>

namespace tw::server {

namespace {

// A method without a case here reaches the API and the pages as "OTHER".
QByteArray methodName(QHttpServerRequest::Method method) {
    switch (method) {
        case QHttpServerRequest::Method::Get:
            return "GET";
        case QHttpServerRequest::Method::Put:
            return "PUT";
        case QHttpServerRequest::Method::Delete:
            return "DELETE";
        case QHttpServerRequest::Method::Post:
            return "POST";
        case QHttpServerRequest::Method::Head:
            return "HEAD";
        case QHttpServerRequest::Method::Options:
            return "OPTIONS";
        case QHttpServerRequest::Method::Patch:
            return "PATCH";
        default:
            return "OTHER";
    }
}

}  // namespace

// Without a Web, web_ stays null and every path goes to the API.
HttpFront::HttpFront(Api& api, QObject* parent) : QAbstractHttpServer(parent), api_(api) {}

HttpFront::HttpFront(Api& api, Web& web, QObject* parent)
    : QAbstractHttpServer(parent), api_(api), web_(&web) {}

HttpFront::~HttpFront() {
    // This body runs before QObject's destructor deletes the child server, so the streams end
    // while their connections still exist.
    if (streams_) streams_->endAll();
}

void HttpFront::useTls(const QSslConfiguration& configuration) {
    tls_ = configuration;
}

quint16 HttpFront::start(const QHostAddress& address, quint16 port) {
    // With no explicit limit, the API's body limit plus 64 KiB for the request line and headers: a
    // 1 MiB body limit allows 1114112 bytes.
    const qint64 limit =
        maxRequestBytes_ > 0 ? maxRequestBytes_ : api_.settings().maxBodyBytes + 64 * 1024;
    auto* server = new BoundedTcpServer(limit, tls_, this);
    // A failed listen deletes the server at once and leaves server_ untouched; the returned 0 is
    // the only sign of failure.
    if (!server->listen(address, port)) {
        delete server;
        return 0;
    }
    // From here the base class reads requests from this server's connections.
    bind(server);
    server_ = server;
    return server->serverPort();
}

QByteArray HttpFront::httpDate(const QDateTime& time) {
    // The C locale keeps day and month names in English whatever the system locale is, and
    // converting to UTC first makes the GMT label true.
    return QLocale::c()
        .toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toLatin1();
}

namespace {

// A request header's value.
QByteArray header(const QHttpServerRequest& request, const char* name) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // From Qt 6.8 headers come as QHttpHeaders; older versions look the name up on the request
    // itself.
    return request.headers().value(QLatin1StringView(name)).toByteArray();
#else
    return request.value(name);
#endif
}

ApiReply nothingHere() {
    return Api::failure(404, QStringLiteral("not_found"), QStringLiteral("There is nothing here."));
}

}  // namespace

QString HttpFront::pathOf(const QHttpServerRequest& request) {
    QString path = request.url().path();
    while (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
    return path;
}

QString HttpFront::peerOf(const QHttpServerRequest& request) const {
    const QByteArray forwarded = header(request, "X-Forwarded-For");
    // The forwarded address is used only when trusted, the request came over loopback and the
    // header is present.
    if (trustForwardedFor_ && request.remoteAddress().isLoopback() && !forwarded.isEmpty()) {
        // The last entry is the one the proxy in front appended: "a, b" gives b.
        const QHostAddress client(QString::fromLatin1(forwarded.split(',').last().trimmed()));
        // A last entry that is not an address falls back to the connection's own peer.
        if (!client.isNull()) return client.toString();
    }
    return request.remoteAddress().toString();
}

bool HttpFront::forPages(const QHttpServerRequest& request) const {
    const QString path = pathOf(request);
    // Exactly "v1" or anything starting "v1/" goes to the API; a path such as "v1x" goes to the
    // pages.
    return web_ && path != QLatin1String("v1") && !path.startsWith(QLatin1String("v1/"));
}

ApiRequest HttpFront::apiRequest(const QHttpServerRequest& request) const {
    // Of the headers, only Authorization reaches the API, along with method, path, body and peer.
    ApiRequest r;
    r.method = methodName(request.method());
    r.path = pathOf(request);
    r.body = request.body();
    r.authorization = header(request, "Authorization");
    r.peer = peerOf(request);
    return r;
}

ApiReply HttpFront::reply(const QHttpServerRequest& request) {
    return api_.handle(apiRequest(request));
}

WebRequest HttpFront::webRequest(const QHttpServerRequest& request) const {
    WebRequest r;
    r.method = methodName(request.method());
    r.path = pathOf(request);
    // The query is passed on percent-encoded, as it arrived.
    r.query = request.url().query(QUrl::FullyEncoded);
    r.body = request.body();
    r.cookie = header(request, "Cookie");
    r.origin = header(request, "Origin");
    r.secFetchSite = header(request, "Sec-Fetch-Site");
    r.userAgent = header(request, "User-Agent");
    r.contentType = header(request, "Content-Type");
    r.peer = peerOf(request);
    return r;
}

WebReply HttpFront::pageReply(const QHttpServerRequest& request) {
    return web_->handle(webRequest(request));
}

std::optional<HttpFront::StreamAsk> HttpFront::streamAsk(const QHttpServerRequest& request) {
    // Without serveStreams() neither stream path is special, and both go through route() like any
    // request.
    if (!streams_) return std::nullopt;
    const QString path = pathOf(request);
    const bool api = path == QLatin1String("v1/events/stream");
    const bool page = web_ && path == QLatin1String("live");
    if (!api && !page) return std::nullopt;
    // A non-GET on v1/events/stream is answered 405 here; on live it goes to the pages like any
    // other page request.
    if (request.method() != QHttpServerRequest::Method::Get) {
        if (page) return std::nullopt;  // the pages answer it
        return StreamAsk{{},
                         Api::failure(405, QStringLiteral("method_not_allowed"),
                                      QStringLiteral("This address does not take that method.")),
                         {}};
    }
    if (api) {
        ApiReply refusal;
        // The API checks the bearer token and fills refusal when that fails; the refusal is
        // answered as is.
        auto me = api_.authenticated(apiRequest(request), refusal);
        if (!me) return StreamAsk{{}, refusal, {}};
        // The token's device owns the stream with no stillAllowed check, so of the owner checks
        // only the device's removal can end it.
        return StreamAsk{EventStreams::Owner{me->accountID, me->id, {}}, {}, {}};
    }
    // Holds either the pages' refusal or the signed-in session and device.
    auto access = web_->liveAccess(webRequest(request));
    if (auto* refusal = std::get_if<WebReply>(&access)) return StreamAsk{{}, {}, *refusal};
    const Web::Signed& who = std::get<Web::Signed>(access);
    // A signed-out or expired session ends its stream at the next keep-alive.
    return StreamAsk{EventStreams::Owner{who.session.accountID, who.device.id,
                                         [web = web_, hash = who.session.tokenHash] {
                                             return web->sessionAlive(hash);
                                         }},
                     {},
                     {}};
}

std::optional<ApiReply> HttpFront::startStream(
    const QHttpServerRequest& request, EventStreams::Owner owner,
    const std::function<std::unique_ptr<StreamConnection>()>& take) {
    // Only an openStream() call made without serveStreams() gets here; it is answered 404.
    if (!streams_) return nothingHere();
    // admit() runs before take(), so a refused request still has its connection and is answered
    // normally.
    if (auto full = streams_->admit(owner.accountID)) return full;
    // take() turns the request's connection into a StreamConnection only now, after admission.
    streams_->open(std::move(owner), header(request, "Last-Event-ID"), take());
    return std::nullopt;
}

void HttpFront::route(const QHttpServerRequest& request, QHttpServerResponder& responder) {
    if (forPages(request))
        answer(responder, pageReply(request), request.method() == QHttpServerRequest::Method::Head);
    else
        answer(responder, reply(request));
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
// Every request returns true, so the base class never falls back to missingHandler from here.
bool HttpFront::handleRequest(const QHttpServerRequest& request, QHttpServerResponder& responder) {
    std::optional<StreamAsk> ask = streamAsk(request);
    if (!ask)
        route(request, responder);
    else if (ask->owner)
        openStream(request, responder, std::move(*ask->owner));
    else if (ask->refusedApi)
        answer(responder, *ask->refusedApi);
    else
        answer(responder, *ask->refusedPage, false);
    return true;
}

void HttpFront::openStream(const QHttpServerRequest& request, QHttpServerResponder& responder,
                           EventStreams::Owner owner) {
    // The responder moves into the StreamConnection only if take() runs; when the stream is
    // refused, it is still here to answer with.
    const auto refused = startStream(request, std::move(owner), [&] {
        return std::make_unique<StreamConnection>(
            std::move(responder),
            server_ ? server_->connectionFrom(request.remoteAddress(), request.remotePort())
                    : nullptr);
    });
    if (refused) answer(responder, *refused);
}

void HttpFront::missingHandler(const QHttpServerRequest&, QHttpServerResponder& responder) {
    answer(responder, nothingHere());
}

void HttpFront::answer(QHttpServerResponder& responder, const ApiReply& reply) {
    QHttpHeaders headers;
    headers.append("Date", httpDate(api_.now()));
    headers.append("Content-Type", "application/json");
    headers.append("Cache-Control", "no-store");
    headers.append("X-Content-Type-Options", "nosniff");
    // Only replies that set it carry Retry-After, such as the 503 from admit().
    if (reply.retryAfter) headers.append("Retry-After", QByteArray::number(*reply.retryAfter));
    responder.write(reply.body, headers,
                    static_cast<QHttpServerResponder::StatusCode>(reply.status));
}

void HttpFront::answer(QHttpServerResponder& responder, const WebReply& reply, bool head) {
    QHttpHeaders headers;
    headers.append("Date", httpDate(api_.now()));
    if (!reply.contentType.isEmpty()) headers.append("Content-Type", reply.contentType);
    for (const auto& [name, value] : reply.headers) headers.append(name, value);
    // HEAD keeps the headers but sends an empty body.
    responder.write(head ? QByteArray() : reply.body, headers,
                    static_cast<QHttpServerResponder::StatusCode>(reply.status));
}
#else
bool HttpFront::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    std::optional<StreamAsk> ask = streamAsk(request);
    // The stream takes the raw socket, so no responder is made for this request.
    if (ask && ask->owner) {
        openStream(request, socket, std::move(*ask->owner));
        return true;
    }
    QHttpServerResponder responder = makeResponder(request, socket);
    if (!ask)
        route(request, responder);
    else if (ask->refusedApi)
        answer(responder, *ask->refusedApi);
    else
        answer(responder, *ask->refusedPage, false);
    return true;
}

void HttpFront::openStream(const QHttpServerRequest& request, QTcpSocket* socket,
                           EventStreams::Owner owner) {
    const auto refused = startStream(request, std::move(owner), [&] {
        // The HttpFront is passed so that StreamConnection can detach the server's readyRead
        // handling from the socket.
        return std::make_unique<StreamConnection>(socket, this);
    });
    if (refused) {
        // A responder is made only for a refusal, to send the 503.
        QHttpServerResponder responder = makeResponder(request, socket);
        answer(responder, *refused);
    }
}

void HttpFront::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    QHttpServerResponder responder = makeResponder(request, socket);
    answer(responder, nothingHere());
}

void HttpFront::answer(QHttpServerResponder& responder, const ApiReply& reply) {
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
    responder.writeHeader("Date", httpDate(api_.now()));
    responder.writeHeader("Content-Type", "application/json");
    responder.writeHeader("Cache-Control", "no-store");
    responder.writeHeader("X-Content-Type-Options", "nosniff");
    if (reply.retryAfter)
        responder.writeHeader("Retry-After", QByteArray::number(*reply.retryAfter));
    // In this branch every header is written by hand, Content-Length included.
    responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
    responder.writeBody(reply.body);
}

void HttpFront::answer(QHttpServerResponder& responder, const WebReply& reply, bool head) {
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
    responder.writeHeader("Date", httpDate(api_.now()));
    if (!reply.contentType.isEmpty()) responder.writeHeader("Content-Type", reply.contentType);
    for (const auto& [name, value] : reply.headers) responder.writeHeader(name, value);
    // 204 and 304 get neither Content-Length nor a body, even when the reply holds one; HEAD keeps
    // Content-Length but sends no body.
    const bool bodiless = reply.status == 204 || reply.status == 304;
    if (!bodiless) responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
    responder.writeBody(head || bodiless ? QByteArray() : reply.body);
}
#endif

}  // namespace tw::server
