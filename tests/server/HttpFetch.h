/*
 * Sends one HTTP request and blocks in a local event loop until the reply has finished. It then
 * copies the status, body, error and headers into a Fetched value that outlives the network
 * objects. Each request is marked as JSON, and a bearer token is added only when one is given.
 */
#pragma once

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

namespace tw::test {

// What a request over the network got back.
struct Fetched {
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QMap<QByteArray, QByteArray> headers;
    // Gives an empty object when the body is not a JSON object.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

inline Fetched fetch(const QByteArray& method, const QUrl& url, const QByteArray& body = {},
                     const QString& token = {}) {
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    if (!token.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
    QNetworkReply* reply = network.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished would never emit finished again, so the loop only runs for
    // a reply that is still pending.
    if (!reply->isFinished()) loop.exec();
    Fetched f;
    f.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    f.body = reply->readAll();
    f.error = reply->error();
    for (const auto& [name, value] : reply->rawHeaderPairs())
        f.headers.insert(name.toLower(), value);
    reply->deleteLater();
    return f;
}

}  // namespace tw::test
