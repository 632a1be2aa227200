#pragma once

// The website's pages over SQLite storage and the real API, on a clock of the test's own, driven
// through their request and reply types (no sockets).

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <memory>

#include "ServerTestSupport.h"
#include "server/api/Api.h"
#include "server/storage/SqliteStorage.h"
#include "server/web/Web.h"

namespace tw::test {

inline const QByteArray kSiteOrigin = "https://focus.example.org:8443";
inline const QByteArray kIPhone =
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
    "Gecko) Version/17.5 Mobile/15E148 Safari/604.1";

class WebFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(storage.open());
        settings.publicAddress = QUrl(QString::fromLatin1(kSiteOrigin) + "/");
        api = std::make_unique<server::Api>(storage, settings, [this] { return now; });
        web = std::make_unique<server::Web>(storage, *api);
    }

    server::ApiReply callApi(const char* method, const QString& path, const QJsonObject& body = {},
                             const QString& token = {}) {
        server::ApiRequest r;
        r.method = method;
        r.path = path;
        r.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
        if (!token.isEmpty()) r.authorization = "Bearer " + token.toLatin1();
        r.peer = QStringLiteral("192.0.2.1");
        return api->handle(r);
    }
    static QJsonObject object(const server::ApiReply& reply) {
        return QJsonDocument::fromJson(reply.body).object();
    }

    // A desktop's registration: its bearer token.
    QString registerDesktop(const QString& ledger = "0B3C5A7E-1111-4222-8333-944455556666") {
        const auto reply = callApi("POST", "v1/devices/register",
                                   {{"platform", "linux"},
                                    {"name", "Anna's desk"},
                                    {"appVersion", "0.1.0"},
                                    {"ledgerID", ledger}});
        EXPECT_EQ(reply.status, 200) << reply.body.constData();
        return object(reply).value("token").toString();
    }
    // A one-time link's path ("signin/...") asked for by the desktop with `token`.
    QString linkPath(const QString& token) {
        const auto reply = callApi("POST", "v1/web/claim", {{"purpose", "history"}}, token);
        EXPECT_EQ(reply.status, 200) << reply.body.constData();
        return QUrl(object(reply).value("url").toString()).path().mid(1);
    }
    QString pairingCode(const QString& token) {
        const auto reply = callApi("POST", "v1/pairing-codes", {}, token);
        EXPECT_EQ(reply.status, 200) << reply.body.constData();
        return object(reply).value("code").toString();
    }
    QJsonArray devicesSeenBy(const QString& token) {
        return object(callApi("GET", "v1/devices", {}, token)).value("devices").toArray();
    }

    // The first device of `platform` in a device list (devices made at the same moment come in
    // no particular order).
    static QJsonObject deviceOf(const QJsonArray& devices, const QString& platform) {
        for (const QJsonValue& d : devices)
            if (d.toObject().value("platform").toString() == platform) return d.toObject();
        return {};
    }

    server::WebReply get(const QString& path, const QByteArray& cookie = {},
                         const QByteArray& userAgent = {}) {
        server::WebRequest r;
        r.method = "GET";
        const qsizetype q = path.indexOf('?');
        r.path = q < 0 ? path : path.left(q);
        r.query = q < 0 ? QString() : path.mid(q + 1);
        r.cookie = cookie;
        r.userAgent = userAgent;
        r.secFetchSite = "none";
        r.peer = QStringLiteral("192.0.2.7");
        return web->handle(r);
    }
    // A form POST as this site's own page sends it (Origin given), unless told otherwise.
    server::WebReply post(const QString& path, const QByteArray& body,
                          const QByteArray& cookie = {}, const QByteArray& origin = kSiteOrigin,
                          const QByteArray& secFetchSite = "same-origin",
                          const QByteArray& userAgent = kIPhone) {
        server::WebRequest r;
        r.method = "POST";
        r.path = path;
        r.body = body;
        r.cookie = cookie;
        r.origin = origin;
        r.secFetchSite = secFetchSite;
        r.userAgent = userAgent;
        r.contentType = "application/x-www-form-urlencoded";
        r.peer = QStringLiteral("192.0.2.7");
        return web->handle(r);
    }

    // The "name=value" a reply's Set-Cookie gives, for the next request's Cookie header.
    static QByteArray cookieFrom(const server::WebReply& reply) {
        const QByteArray set = reply.header("Set-Cookie");
        return set.left(set.indexOf(';'));
    }
    // The form token a signed-in page carries.
    static QByteArray csrfOf(const server::WebReply& reply) {
        const QByteArray mark = "name=\"csrf\" value=\"";
        const qsizetype at = reply.body.indexOf(mark);
        if (at < 0) return {};
        const qsizetype from = at + mark.size();
        return reply.body.mid(from, reply.body.indexOf('"', from) - from);
    }
    // Signs in by a one-time link of a new desktop: the session cookie and the page it gave.
    QByteArray signInDesktop(server::WebReply* page = nullptr) {
        desktopToken = registerDesktop();
        const auto reply = get(linkPath(desktopToken));
        EXPECT_EQ(reply.status, 200) << reply.body.constData();
        if (page) *page = reply;
        return cookieFrom(reply);
    }
    // Pairs a phone with the typed code: the session cookie.
    QByteArray pairPhone(const QByteArray& userAgent = kIPhone) {
        if (desktopToken.isEmpty()) desktopToken = registerDesktop();
        const auto reply = post("pair", "code=" + pairingCode(desktopToken).toLatin1(), {},
                                kSiteOrigin, "same-origin", userAgent);
        EXPECT_EQ(reply.status, 303) << reply.body.constData();
        EXPECT_EQ(reply.header("Location"), "/phone");
        return cookieFrom(reply);
    }

    QTemporaryDir folder;
    server::SqliteStorage storage{folder.filePath("web.sqlite")};
    server::ApiSettings settings;
    std::unique_ptr<server::Api> api;
    std::unique_ptr<server::Web> web;
    QDateTime now = utc(2026, 3, 4, 9, 30);
    QString desktopToken;
};

}  // namespace tw::test
