// The desktop program's own website client (src/sync's CloudClient) against the real server,
// over HTTPS on loopback with a certificate authority the test makes and this process trusts.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTemporaryDir>

#include "HttpFetch.h"
#include "ServerTestSupport.h"
#include "UnreachableStorage.h"
#include "common/TestSupport.h"
#include "platform/UserDefaults.h"
#include "platform/fake/FakeComputerName.h"
#include "platform/fake/FakeScheduler.h"
#include "platform/fake/FakeSound.h"
#include "platform/fake/FakeUrlOpener.h"
#include "preferences/AppPreferences.h"
#include "server/api/Api.h"
#include "server/api/Tokens.h"
#include "server/http/HttpFront.h"
#include "server/storage/SqliteStorage.h"
#include "support/Uuid.h"
#include "sync/CloudClient.h"
#include "sync/CloudClientParts.h"
#include "sync/FocusEvent.h"
#include "sync/MemoryCredentialStore.h"
#include "timer/TimerModel.h"

namespace tw::test {
namespace {

// Each test gets a fresh SQLite database in a temporary folder, with the server's HTTPS front over
// it on a loopback port. Tests that need the desktop client build it with make() and connect it
// with connectNow().
class HttpsTest : public ::testing::Test, public CloudClientParts {
public:
    HttpsTest() { waitMs = kEventWaitMs; }

    // The certificates are made once for the whole suite; if that fails, every test fails at
    // setup.
    static void SetUpTestSuite() { ASSERT_TRUE(SuiteCertificates::make()); }
    static void TearDownTestSuite() { SuiteCertificates::drop(); }

    static QSslConfiguration serverTls() { return SuiteCertificates::serverTls(); }

protected:
    void SetUp() override {
        ASSERT_TRUE(storage.open());
        serve(storage);
    }
    void TearDown() override {
        // This runs before the members below are destroyed, so the client settles and goes away
        // while the server it talks to is still up.
        if (client) settle();
        client.reset();
    }

    // Starts the server's HTTPS side over `store` on a free loopback port; its links name that
    // port, so a first listener finds a free one and the server proper takes it over.
    void serve(server::Storage& store) {
        // The front holds the Api by reference, so it goes first; calling serve again replaces
        // both.
        front.reset();
        api.reset();
        quint16 port = 0;
        {
            // A throwaway Api and a plain front bind port 0 only to learn a free port; leaving the
            // block releases that port for the real front.
            server::Api probe(store, {}, [this] { return serverNow; });
            server::HttpFront finder(probe);
            port = finder.start(QHostAddress::LocalHost, 0);
            ASSERT_NE(port, 0);
        }
        website = QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(port));
        server::ApiSettings settings;
        // Links the Api hands out, such as sign-in and pairing addresses, carry this address,
        // which is why the port has to be known before the Api is built.
        settings.publicAddress = *website;
        // The clock reads serverNow through this on every call, so tests can move the server's
        // time after the Api is built.
        api = std::make_unique<server::Api>(store, settings, [this] { return serverNow; });
        front = std::make_unique<server::HttpFront>(*api);
        front->useTls(serverTls());
        ASSERT_EQ(front->start(QHostAddress::LocalHost, port), port);
    }

    // Stores count consecutive days from 1 January 2022 for the client to upload, day i with 60 +
    // i seconds and one session; with 1200 days, the last day has 1259 seconds.
    void seedHistory(int count) {
        FocusHistory history;
        const QDate first(2022, 1, 1);
        for (int i = 0; i < count; ++i)
            history.days.insert(first.addDays(i).toString(Qt::ISODate),
                                FocusHistory::Totals{60.0 + i, 1});
        defaults.setData(QStringLiteral("weeklyFocusHistory"), history.encode());
    }
    // Reads the account from the credential the client stored. The blob must be present, and a
    // blob that does not decode gives an empty string.
    QString accountOfClient() {
        const auto credential = Credential::decode(*store.blob);
        return credential ? credential->accountID : QString();
    }

    // The folder is declared before the database file inside it, so it exists when the storage is
    // built and outlives it when members are destroyed.
    QTemporaryDir folder;
    server::SqliteStorage storage{folder.filePath("server.sqlite")};
    std::unique_ptr<server::Api> api;
    std::unique_ptr<server::HttpFront> front;
    QDateTime serverNow = utc(2025, 3, 7, 10, 0, 10);  // ten seconds ahead of the desktop

private:
};

TEST_F(HttpsTest, TheDesktopClientConnectsUploadsPostsListsAndOpensTheWebsite) {
    seedHistory(1200);
    make();
    client->start();
    ASSERT_TRUE(connectNow()) << client->status().toStdString();
    EXPECT_DOUBLE_EQ(client->clockOffset(), 10) << "learned from the server's Date header";

    // The whole history arrived, in three batches of at most 500 days.
    const QString account = accountOfClient();
    // At most 500 days per batch, 1200 days arrive as 500, 500 and 200.
    const auto days = storage.history(account);
    ASSERT_TRUE(days);
    ASSERT_EQ(days->size(), 1200);
    EXPECT_EQ(days->front().ledgerID, uuidText(client->ledgerID()));
    EXPECT_EQ(days->front().day.date, "2022-01-01");
    EXPECT_DOUBLE_EQ(days->back().day.seconds, 60.0 + 1199);
    EXPECT_TRUE(client->status().startsWith("Last synced")) << client->status().toStdString();

    // The device list holds this computer.
    ASSERT_TRUE(client->devicesKnown());
    ASSERT_EQ(client->devices().size(), 1);
    EXPECT_EQ(client->devices()[0].platform, "linux");
    EXPECT_EQ(std::optional<QString>(client->devices()[0].id), client->thisDeviceID());

    // An event, stamped on the server's clock.
    FocusEvent event;
    event.id = uuidText(newUuid());
    event.type = FocusEventType::focusStarted;
    event.mode = "focus";
    // The times come from client->serverNow(), so sentAt is stored as 10:00:10, the server's own
    // time.
    event.startedAt = eventTimestamp(client->serverNow());
    event.endsAt = eventTimestamp(client->serverNow() + 1500);
    event.durationSec = 1500;
    event.sentAt = eventTimestamp(client->serverNow());
    // The outer optional stays empty until the callback runs; an empty inner one means the post
    // succeeded.
    std::optional<std::optional<CloudError>> outcome;
    client->postEvent(event.encoded(), [&](std::optional<CloudError> error) { outcome = error; });
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 30000));
    EXPECT_FALSE(outcome->has_value());
    const auto events = storage.events(account, utc(2025, 1, 1), 10);
    ASSERT_EQ(events->size(), 1);
    EXPECT_EQ(events->at(0).id, event.id);
    EXPECT_EQ(events->at(0).sentAt, utc(2025, 3, 7, 10, 0, 10));

    // The website link: an https address of this server, opened in the browser.
    client->openWebsite("history");
    // The link comes from the server, so the browser opens it only once the client is no longer
    // busy.
    ASSERT_TRUE(waitUntil([&] { return !client->busy(); }, 30000));
    ASSERT_EQ(browser.opened.size(), 1) << client->status().toStdString();
    const QUrl link = browser.opened[0];
    EXPECT_EQ(link.scheme(), "https");
    EXPECT_EQ(link.host(), "127.0.0.1");
    EXPECT_EQ(link.port(), website->port());
    ASSERT_TRUE(link.path().startsWith("/signin/"));
    // "/signin/" is eight characters long, so mid(8) is the token. Redeeming its tokenHash in
    // storage shows the link is one the server issued.
    EXPECT_TRUE(storage.redeemWebLink(server::tokenHash(link.path().mid(8)), serverNow));
}

TEST_F(HttpsTest, APhonePairsByTheCodeAndIsRemovedAgain) {
    make();
    ASSERT_TRUE(connectNow());
    client->startPairing();
    ASSERT_TRUE(waitUntil([&] { return client->pairing().has_value(); }, 30000))
        << client->status().toStdString();
    const QString code = client->pairing()->code;
    EXPECT_TRUE(client->pairing()->deepLink.startsWith(website->toString() + "pair?code="));
    EXPECT_FALSE(client->hasPhone()) << "the list holds only this computer";

    serverNow = serverNow.addSecs(20);  // the phone joins a little later
    // This redeems without any token, as a new phone would; the token in the reply is the phone's
    // own and is used again after its removal.
    const Fetched joined =
        fetch("POST", website->resolved(QUrl("v1/pairing/redeem")),
              R"({"code":")" + code.toLatin1() + R"(","platform":"ios","name":"Anna's phone"})");
    ASSERT_EQ(joined.status, 200) << joined.body.toStdString();
    bool refreshed = false;
    // The phone joined behind the client's back, so the list is refreshed before it is counted.
    client->refreshDevices([&] { refreshed = true; });
    ASSERT_TRUE(waitUntil([&] { return refreshed; }, 30000));
    ASSERT_EQ(client->devices().size(), 2);
    EXPECT_TRUE(client->hasPhone());

    const PairedDevice phone = client->devices()[1];
    EXPECT_EQ(phone.name, "Anna's phone");
    client->removeDevice(phone);
    ASSERT_TRUE(waitUntil([&] { return client->devices().size() == 1; }, 30000))
        << client->status().toStdString();
    EXPECT_FALSE(client->hasPhone());
    // The removed phone's own token is now refused with 401.
    EXPECT_EQ(fetch("GET", website->resolved(QUrl("v1/devices")), {},
                    joined.json().value("token").toString())
                  .status,
              401);
}

TEST_F(HttpsTest, ALedgerInUseGivesTheDesktopANewOneAndItConnects) {
    make();
    // Another device registers with the ledger ID the desktop holds, before the desktop connects.
    // Connecting must then leave the desktop with a new ledger ID, the one the server records for
    // the desktop's own token.
    const QString taken = uuidText(client->ledgerID());
    const Fetched other =
        fetch("POST", website->resolved(QUrl("v1/devices/register")),
              R"({"platform":"linux","name":"Other","ledgerID":")" + taken.toLatin1() + "\"}");
    ASSERT_EQ(other.status, 200);
    ASSERT_TRUE(connectNow()) << client->status().toStdString();
    EXPECT_NE(uuidText(client->ledgerID()), taken);
    EXPECT_EQ(storage.deviceByTokenHash(server::tokenHash(Credential::decode(*store.blob)->token))
                  ->ledgerID,
              uuidText(client->ledgerID()));
}

TEST_F(HttpsTest, ARevokedDesktopIsDisconnectedByThe401) {
    make();
    ASSERT_TRUE(connectNow());
    // The device is removed in storage behind the client's back. The next call it makes, the
    // refresh, is answered 401, which disconnects the client and clears the stored credential.
    ASSERT_TRUE(storage.removeDevice(accountOfClient(), *client->thisDeviceID()));
    bool refreshed = false;
    client->refreshDevices([&] { refreshed = true; });
    ASSERT_TRUE(waitUntil([&] { return refreshed; }, 30000));
    EXPECT_FALSE(client->connected());
    EXPECT_FALSE(store.blob.has_value());
}

TEST_F(HttpsTest, EveryReplyHasADateAndAnUnreachableDatabaseSays503WithRetryAfter) {
    // No client is needed here: an unknown path still gets the JSON error shape and a Date header
    // taken from serverNow.
    const Fetched missing = fetch("GET", website->resolved(QUrl("v1/nothing")));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.headers.value("date"), "Fri, 07 Mar 2025 10:00:10 GMT");
    EXPECT_EQ(missing.headers.value("content-type"), "application/json");
    EXPECT_EQ(missing.json().value("code").toString(), "not_found");

    UnreachableStorage down;
    // serve replaces the Api and front with ones over storage that cannot be reached, on a new
    // port that website now names.
    serve(down);
    const Fetched busy = fetch("GET", website->resolved(QUrl("v1/devices")), {}, "sometoken");
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(busy.headers.value("retry-after"), "5");
    EXPECT_EQ(busy.headers.value("date"), "Fri, 07 Mar 2025 10:00:10 GMT");
    EXPECT_EQ(busy.json().value("code").toString(), "unavailable");
}

TEST_F(HttpsTest, AnOversizedRequestIsRefusedBeforeItIsReadWhole) {
    // Just over the API's limit: read, and refused by the API.
    const Fetched refused =
        fetch("PUT", website->resolved(QUrl("v1/history")), QByteArray(256 * 1024 + 1, ' '), "t");
    EXPECT_EQ(refused.status, 413);
    EXPECT_EQ(refused.json().value("code").toString(), "too_large");

    // Far over it: a client announcing 64 MiB gets 413 after the first megabyte, while the
    // rest has not been sent.
    // The server runs in this thread: the client waits by running the event loop.
    QSslSocket socket;
    QByteArray answer;
    QObject::connect(&socket, &QSslSocket::readyRead, [&] { answer += socket.readAll(); });
    // The handshake succeeds because this process trusts the suite's certificate authority.
    socket.connectToHostEncrypted("127.0.0.1", website->port());
    ASSERT_TRUE(waitUntil([&] { return socket.isEncrypted(); }, 30000))
        << socket.errorString().toStdString();
    socket.write(
        "PUT /v1/history HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        "Content-Length: 67108864\r\n\r\n");
    socket.write(QByteArray(1024 * 1024, ' '));
    // This stops at the error body or when the server closes the connection, whichever comes
    // first; either way the checks below read whatever arrived.
    ASSERT_TRUE(waitUntil(
        [&] {
            return answer.contains("too_large") ||
                   socket.state() != QAbstractSocket::ConnectedState;
        },
        30000));
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 413")) << answer.left(200).toStdString();
    EXPECT_TRUE(answer.contains("\"code\":\"too_large\"")) << answer.left(400).toStdString();

    // The server goes on serving.
    EXPECT_EQ(fetch("GET", website->resolved(QUrl("v1/devices"))).status, 401);
}

TEST_F(HttpsTest, BehindAProxyPairingGuessesAreCountedPerForwardedAddress) {
    // Posts a redeem with a made-up code and the given X-Forwarded-For header and returns the
    // status: 404 for an unknown code, 429 once the guesses from one address are used up.
    auto redeemFrom = [&](const QByteArray& forwardedFor) {
        QNetworkAccessManager network;
        QNetworkRequest request(website->resolved(QUrl("v1/pairing/redeem")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        request.setRawHeader("X-Forwarded-For", forwardedFor);
        QNetworkReply* reply =
            network.post(request, R"({"code":"ABCDE-FGHJK","platform":"ios","name":"P"})");
        EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }, 30000));
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        delete reply;
        return status;
    };
    // Not trusted: every guess counts for the proxy's own address.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(redeemFrom(QByteArray("203.0.113.") + QByteArray::number(i)), 404);
    // With the header ignored, all ten guesses above counted for the loopback address, so an
    // eleventh from yet another forwarded address is still refused.
    EXPECT_EQ(redeemFrom("203.0.113.99"), 429);

    front->trustForwardedFor(true);
    // Once the header is trusted, its last address is the one counted, so these ten guesses all
    // belong to 198.51.100.1.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(redeemFrom("10.0.0.1, 198.51.100.1"), 404);
    EXPECT_EQ(redeemFrom("198.51.100.1"), 429) << "the last address is the client's";
    EXPECT_EQ(redeemFrom("198.51.100.2"), 404) << "another client is not held back";
}

}  // namespace
}  // namespace tw::test
