#include "server/http/HttpFront.h"

#include "server/http/BoundedTcpServer.h"
#include "server/http/EventStreams.h"
#include "server/http/StreamConnection.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QLocale>

namespace tw::server {

namespace {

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

HttpFront::HttpFront(Api& api, QObject* parent) : QAbstractHttpServer(parent), api_(api) {}

void HttpFront::useTls(const QSslConfiguration& configuration) {
    tls_ = configuration;
}

quint16 HttpFront::start(const QHostAddress& address, quint16 port) {
    const qint64 limit =
        maxRequestBytes_ > 0 ? maxRequestBytes_ : api_.settings().maxBodyBytes + 64 * 1024;
    auto* server = new BoundedTcpServer(limit, tls_, this);
    if (!server->listen(address, port)) {
        delete server;
        return 0;
    }
    bind(server);
    server_ = server;
    return server->serverPort();
}

QByteArray HttpFront::httpDate(const QDateTime& time) {
    return QLocale::c()
        .toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toLatin1();
}

namespace {

// A request header's value.
QByteArray header(const QHttpServerRequest& request, const char* name) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    return request.headers().value(QLatin1StringView(name)).toByteArray();
#else
    return request.value(name);
#endif
}

ApiReply nothingHere() {
    return Api::failure(404, QStringLiteral("not_found"), QStringLiteral("There is nothing here."));
}

}  // namespace

ApiRequest HttpFront::apiRequest(const QHttpServerRequest& request, bool trustForwardedFor) {
    ApiRequest r;
    r.method = methodName(request.method());
    QString path = request.url().path();
    while (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
    r.path = path;
    r.body = request.body();
    r.authorization = header(request, "Authorization");
    r.peer = request.remoteAddress().toString();
    const QByteArray forwarded = header(request, "X-Forwarded-For");
    if (trustForwardedFor && request.remoteAddress().isLoopback() && !forwarded.isEmpty()) {
        const QHostAddress client(QString::fromLatin1(forwarded.split(',').last().trimmed()));
        if (!client.isNull()) r.peer = client.toString();
    }
    return r;
}

ApiReply HttpFront::reply(const QHttpServerRequest& request) {
    return api_.handle(apiRequest(request, trustForwardedFor_));
}

namespace {

bool isStreamPath(const QHttpServerRequest& request) {
    return request.url().path() == QLatin1String("/v1/events/stream");
}

}  // namespace

std::optional<ApiReply> HttpFront::streamOwner(const QHttpServerRequest& request,
                                               EventStreams::Owner& owner) {
    if (request.method() != QHttpServerRequest::Method::Get) {
        return Api::failure(405, QStringLiteral("method_not_allowed"),
                            QStringLiteral("This address does not take that method."));
    }
    ApiReply refusal;
    auto me = api_.authenticated(apiRequest(request, trustForwardedFor_), refusal);
    if (!me) return refusal;
    owner = EventStreams::Owner{me->accountID, me->id, {}};
    return std::nullopt;
}

std::optional<ApiReply> HttpFront::startStream(
    const QHttpServerRequest& request, EventStreams::Owner owner,
    const std::function<std::unique_ptr<StreamConnection>()>& take) {
    if (!streams_) return nothingHere();
    if (auto full = streams_->admit(owner.accountID)) return full;
    streams_->open(std::move(owner), header(request, "Last-Event-ID"), take());
    return std::nullopt;
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
bool HttpFront::handleRequest(const QHttpServerRequest& request, QHttpServerResponder& responder) {
    if (streams_ && isStreamPath(request)) {
        EventStreams::Owner owner;
        if (const auto refused = streamOwner(request, owner))
            answer(responder, *refused);
        else
            openStream(request, responder, std::move(owner));
        return true;
    }
    answer(responder, reply(request));
    return true;
}

void HttpFront::openStream(const QHttpServerRequest& request, QHttpServerResponder& responder,
                           EventStreams::Owner owner) {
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
    if (reply.retryAfter) headers.append("Retry-After", QByteArray::number(*reply.retryAfter));
    responder.write(reply.body, headers,
                    static_cast<QHttpServerResponder::StatusCode>(reply.status));
}
#else
bool HttpFront::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    if (streams_ && isStreamPath(request)) {
        EventStreams::Owner owner;
        if (const auto refused = streamOwner(request, owner)) {
            QHttpServerResponder responder = makeResponder(request, socket);
            answer(responder, *refused);
        } else {
            openStream(request, socket, std::move(owner));
        }
        return true;
    }
    QHttpServerResponder responder = makeResponder(request, socket);
    answer(responder, reply(request));
    return true;
}

void HttpFront::openStream(const QHttpServerRequest& request, QTcpSocket* socket,
                           EventStreams::Owner owner) {
    const auto refused = startStream(request, std::move(owner), [&] {
        return std::make_unique<StreamConnection>(socket, this);
    });
    if (refused) {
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
    responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
    responder.writeBody(reply.body);
}
#endif

}  // namespace tw::server
