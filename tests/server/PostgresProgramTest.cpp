// tarnwhistle-server configured for PostgreSQL: two server processes on one database, as behind
// a load balancer, each seeing what the other wrote.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <memory>

#include "ServerProcess.h"
#include "SseClient.h"
#include "server/StorageBackends.h"

namespace tw::test {
namespace {

// One HTTP answer reduced to what the tests check. status stays 0 when no reply finished in time,
// and body is an empty object when the reply is not a JSON object.
struct Reply {
    int status = 0;
    QByteArray retryAfter;
    QJsonObject body;
};

// A desktop registration body without an application version; the same text appears inline in the
// first test.
const QByteArray kRegistration =
    R"({"platform":"linux","name":"Desk","ledgerID":"9b2f8a9e-3c1d-4e5f-8a7b-6c5d4e3f2a1b"})";

// Sends one request and blocks until it finishes or kEventWaitMs passes. It always sends a JSON
// content type, and it adds a bearer token only when one is given. On timeout it returns a Reply
// with status 0.
Reply send(QNetworkAccessManager& network, const QByteArray& method, const QUrl& url,
           const QByteArray& body = {}, const QByteArray& token = {}) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (!token.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token);
    QNetworkReply* reply = network.sendCustomRequest(request, method, body);
    Reply result;
    if (waitUntil([&] { return reply->isFinished(); }, kEventWaitMs)) {
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.retryAfter = reply->rawHeader("Retry-After");
        result.body = QJsonDocument::fromJson(reply->readAll()).object();
    }
    // deleteLater rather than delete: the reply may still be pending after a timeout, and this way
    // it is freed later by the event loop.
    reply->deleteLater();
    return result;
}

// Writes through one process and reads through the other, so the two processes can share state
// only through the database.
TEST(PostgresProgram, TwoServersShareOneDatabase) {
    PostgresInstance* postgres = PostgresInstance::shared();
    ASSERT_NE(postgres, nullptr) << PostgresInstance::sharedError().toStdString();
    const QString database = postgres->createDatabase();
    ASSERT_FALSE(database.isEmpty()) << postgres->error().toStdString();
    QTemporaryDir folder;
    // Both processes share one temporary folder and one database, and are told apart by their
    // names.
    ServerProcess first(folder, QStringLiteral("first"), database, *postgres);
    ServerProcess second(folder, QStringLiteral("second"), database, *postgres);
    QString output;
    // On failure, output holds what the process said, for the assertion message.
    ASSERT_TRUE(first.ready(output)) << output.toStdString();
    ASSERT_TRUE(second.ready(output)) << output.toStdString();

    QNetworkAccessManager network;
    // A desktop that gives no application version.
    const Reply registered = send(
        network, "POST", first.url(QStringLiteral("v1/devices/register")),
        R"({"platform":"linux","name":"Desk","ledgerID":"9b2f8a9e-3c1d-4e5f-8a7b-6c5d4e3f2a1b"})");
    ASSERT_EQ(registered.status, 200) << QJsonDocument(registered.body).toJson().toStdString();
    // The token is sent back as raw header bytes, so it is converted to Latin-1.
    const QByteArray token = registered.body.value(QStringLiteral("token")).toString().toLatin1();

    // The listing goes to the second process, which never saw the registration.
    const Reply listed = send(network, "GET", second.url(QStringLiteral("v1/devices")), {}, token);
    ASSERT_EQ(listed.status, 200) << QJsonDocument(listed.body).toJson().toStdString();
    const QJsonArray devices = listed.body.value(QStringLiteral("devices")).toArray();
    // Exactly one device: the registration stored a single row, and the second process reads it.
    ASSERT_EQ(devices.size(), 1);
    EXPECT_EQ(devices.at(0).toObject().value(QStringLiteral("name")).toString(),
              QStringLiteral("Desk"));
    // A token the database does not know is refused with 401 by the second process too.
    EXPECT_EQ(send(network, "GET", second.url(QStringLiteral("v1/devices")), {}, "forged").status,
              401);
}

// An event posted to one server process reaches a phone's live stream on the other, through
// PostgreSQL's notifications.
TEST(PostgresProgram, AnEventPostedToOneServerReachesAStreamOnTheOther) {
    PostgresInstance* postgres = PostgresInstance::shared();
    ASSERT_NE(postgres, nullptr) << PostgresInstance::sharedError().toStdString();
    const QString database = postgres->createDatabase();
    ASSERT_FALSE(database.isEmpty()) << postgres->error().toStdString();
    QTemporaryDir folder;
    ServerProcess first(folder, QStringLiteral("first"), database, *postgres);
    ServerProcess second(folder, QStringLiteral("second"), database, *postgres);
    QString output;
    ASSERT_TRUE(first.ready(output)) << output.toStdString();
    ASSERT_TRUE(second.ready(output)) << output.toStdString();

    QNetworkAccessManager network;
    const Reply desk =
        send(network, "POST", first.url(QStringLiteral("v1/devices/register")), kRegistration);
    ASSERT_EQ(desk.status, 200);
    const QByteArray deskToken = desk.body.value(QStringLiteral("token")).toString().toLatin1();
    const Reply code =
        send(network, "POST", first.url(QStringLiteral("v1/pairing-codes")), "{}", deskToken);
    ASSERT_EQ(code.status, 200);
    // The code is redeemed on the second process, which finds it only through the shared database.
    // The JSON body is put together by concatenating strings around the code.
    const Reply phone =
        send(network, "POST", second.url(QStringLiteral("v1/pairing/redeem")),
             R"({"code":")" + code.body.value(QStringLiteral("code")).toString().toLatin1() +
                 R"(","platform":"ios","name":"Phone"})");
    ASSERT_EQ(phone.status, 200);
    // The phone's live stream is opened on the second process, so the event posted later on the
    // first must cross over.
    SseClient stream(second.port(), false,
                     phone.body.value(QStringLiteral("token")).toString().toLatin1());
    // 200 in the head means the stream was accepted before any event is posted.
    ASSERT_TRUE(stream.waitForHead());
    ASSERT_EQ(stream.status(), 200);

    const QByteArray event =
        R"({"id":"5C9B3E0A-8F7D-4E3C-9B1A-2D4E6F8A0B1C","type":"focus_started","mode":"focus",)"
        R"("startedAt":"2026-03-01T09:30:00Z","endsAt":"2026-03-01T09:55:00Z",)"
        R"("durationSec":1500,"sentAt":"2026-03-01T09:30:01Z"})";
    // Posted to the first process with the desk's token; the stream waiting on the second has no
    // other way to learn of it.
    ASSERT_EQ(
        send(network, "POST", first.url(QStringLiteral("v1/events")), event, deskToken).status,
        200);
    ASSERT_TRUE(stream.waitForEvents(1));
    EXPECT_EQ(stream.events()[0].name, "focus");
    // Compared as parsed JSON documents, so key order and spacing in the forwarded data do not
    // matter.
    EXPECT_EQ(QJsonDocument::fromJson(stream.events()[0].data), QJsonDocument::fromJson(event));
}

// PostgreSQL down for a while: the server answers 503 with Retry-After meanwhile, and serves
// again once the database is back, without a restart of its own.
TEST(PostgresProgram, ADatabaseOutageIsUnavailableThenOver) {
    // The shared instance stays running across tests, so this test makes its own in order to stop
    // and start it.
    PostgresInstance postgres;  // its own: the test stops it
    ASSERT_TRUE(postgres.ok()) << postgres.error().toStdString();
    const QString database = postgres.createDatabase();
    ASSERT_FALSE(database.isEmpty()) << postgres.error().toStdString();
    QTemporaryDir folder;
    ServerProcess server(folder, QStringLiteral("server"), database, postgres);
    QString output;
    ASSERT_TRUE(server.ready(output)) << output.toStdString();
    QNetworkAccessManager network;
    const Reply registered =
        send(network, "POST", server.url(QStringLiteral("v1/devices/register")), kRegistration);
    ASSERT_EQ(registered.status, 200);
    const QByteArray token = registered.body.value(QStringLiteral("token")).toString().toLatin1();

    // Only the database server stops; the program process keeps running.
    postgres.stopServer();
    const Reply during = send(network, "GET", server.url(QStringLiteral("v1/devices")), {}, token);
    // While the database is down, the program answers with status 503 and a positive Retry-After,
    // plus the code unavailable in the body, rather than failing the request some other way.
    EXPECT_EQ(during.status, 503);
    EXPECT_GT(during.retryAfter.toInt(), 0) << during.retryAfter.toStdString();
    EXPECT_EQ(during.body.value(QStringLiteral("code")).toString(), QStringLiteral("unavailable"));

    // The same cluster starts again; error() says why if it does not.
    ASSERT_TRUE(postgres.startServer()) << postgres.error().toStdString();
    // The same token is accepted after restart, so the program reconnects by itself and its data
    // is intact.
    const Reply after = send(network, "GET", server.url(QStringLiteral("v1/devices")), {}, token);
    EXPECT_EQ(after.status, 200) << QJsonDocument(after.body).toJson().toStdString();
}

}  // namespace
}  // namespace tw::test
