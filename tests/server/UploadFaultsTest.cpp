// The desktop program's website client (src/sync's CloudClient) uploading a long history to the
// tarnwhistle-server program over HTTPS on loopback, when the upload is cut after its first
// batch: by the server restarting, or by its PostgreSQL database going away. The client keeps the
// history, tries again on its clock, and in the end the server has every day once.
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <functional>
#include <utility>

#include "HttpFetch.h"
#include "ServerProcess.h"
#include "ServerTestSupport.h"
#include "server/StorageBackends.h"
#include "server/storage/PostgresStorage.h"
#include "server/storage/SqliteStorage.h"
#include "support/Uuid.h"
#include "sync/CloudClientParts.h"

namespace tw::test {
namespace {

constexpr int kDays = 1200;  // three batches of at most 500 days

// The client's network, which runs `beforeSecondBatch` as the history's second batch is sent.
class WatchedNetwork : public QNetworkAccessManager {
public:
    std::function<void()> beforeSecondBatch;
    int historyPuts = 0;
    // Each batch's answer: its status (0: none came) and Retry-After.
    QList<std::pair<int, QByteArray>> historyReplies;

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request,
                                 QIODevice* data) override {
        if (request.url().path() != QLatin1String("/v1/history"))
            return QNetworkAccessManager::createRequest(op, request, data);
        if (++historyPuts == 2 && beforeSecondBatch) std::exchange(beforeSecondBatch, {})();
        QNetworkReply* reply = QNetworkAccessManager::createRequest(op, request, data);
        connect(reply, &QNetworkReply::finished, this, [this, reply] {
            historyReplies.append(
                {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                 reply->rawHeader("Retry-After")});
        });
        return reply;
    }
};

class UploadFaults : public ::testing::Test, public CloudClientParts {
protected:
    UploadFaults() { waitMs = kEventWaitMs; }

    void SetUp() override {
        ASSERT_TRUE(makeTestCertificates(folder.path()));
        QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
        trusted.addCaCertificates(QSslCertificate::fromPath(folder.filePath("ca.pem")));
        QSslConfiguration::setDefaultConfiguration(trusted);
    }

    // The server on `database`, and a client connected to it before, with a long history that
    // the server has none of yet.
    void serveAndConnect(const QString& database) {
        server = std::make_unique<ServerProcess>(folder, QStringLiteral("server"), database,
                                                 folder.path());
        QString output;
        ASSERT_TRUE(server->ready(output)) << output.toStdString();
        website = server->url({});
        ASSERT_TRUE(storage->open());

        const QString ledger = uuidText(QUuid::createUuid());
        const Fetched registered =
            fetch("POST", server->url(QStringLiteral("v1/devices/register")),
                  R"({"platform":"linux","name":"Desk","ledgerID":")" + ledger.toLatin1() + "\"}");
        ASSERT_EQ(registered.status, 200) << registered.body.toStdString();
        Credential credential;
        credential.token = registered.json().value("token").toString();
        credential.deviceID = registered.json().value("deviceID").toString();
        credential.accountID = account = registered.json().value("accountID").toString();
        credential.website = website->toString();
        store.blob = credential.encode();
        ledgerStore.blob = ledger.toUtf8();

        FocusHistory history;
        const QDate first(2022, 1, 1);
        for (int i = 0; i < kDays; ++i)
            history.days.insert(first.addDays(i).toString(Qt::ISODate),
                                FocusHistory::Totals{60.0 + i, 1 + i % 3});
        defaults.setData(QStringLiteral("weeklyFocusHistory"), history.encode());
        client = std::make_unique<CloudClient>(
            CloudClient::Environment{makeModel(), website, store, ledgerStore, defaults, clock,
                                     browser, computerName, &network, historyInterval});
        client->start();
        ASSERT_TRUE(client->connected());
        ledgerID = uuidText(client->ledgerID());
        ASSERT_EQ(ledgerID, ledger);
    }

    qint64 daysOnTheServer() {
        const auto days = storage->historyDays(account, ledgerID);
        return days ? *days : -1;
    }

    // Runs the upload the client's start begins; `fault` strikes once the first batch is stored and
    // acknowledged, just before the second goes out.
    void uploadWithAFaultAfterTheFirstBatch(const std::function<void()>& fault) {
        network.beforeSecondBatch = [this, fault] {
            EXPECT_EQ(daysOnTheServer(), 500);
            fault();
        };
        ASSERT_TRUE(waitUntil([&] { return network.historyPuts >= 2; }, kEventWaitMs));
    }

    // The client, after the fault: its request answered or failed, a try again waiting on its
    // clock; once the server is whole again, that time comes.
    void retryOnceTheServerIsBack(const std::function<void()>& repair) {
        ASSERT_TRUE(settle()) << client->status().toStdString();
        EXPECT_LT(daysOnTheServer(), kDays);
        EXPECT_TRUE(client->status().contains("History stays on this computer"))
            << client->status().toStdString();
        ASSERT_GT(clock.pendingCount(), 0) << "no try again";
        repair();
        if (HasFatalFailure()) return;
        clock.advanceTo(clock.nextDue());
        ASSERT_TRUE(waitUntil([&] { return client->requestsInFlight() > 0; }, kEventWaitMs));
        ASSERT_TRUE(settle()) << client->status().toStdString();
        EXPECT_TRUE(client->status().startsWith("Last synced")) << client->status().toStdString();
    }
    // The statuses of the batches' answers, in order.
    QList<int> statuses() const {
        QList<int> out;
        for (const auto& [status, retryAfter] : network.historyReplies) out << status;
        return out;
    }

    // Every day once, as the desktop has it.
    void expectTheWholeHistory() {
        const auto days = storage->history(account);
        ASSERT_TRUE(days);
        ASSERT_EQ(days->size(), kDays);
        const QDate first(2022, 1, 1);
        for (int i = 0; i < kDays; ++i) {
            SCOPED_TRACE(i);
            const server::LedgerDay& d = days->at(i);
            EXPECT_EQ(d.ledgerID, ledgerID);
            EXPECT_EQ(d.day.date, first.addDays(i).toString(Qt::ISODate));
            EXPECT_DOUBLE_EQ(d.day.seconds, 60.0 + i);
            EXPECT_EQ(d.day.sessions, 1 + i % 3);
        }
    }

    QTemporaryDir folder;
    WatchedNetwork network;
    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<server::Storage> storage;  // the server's database, read by the test
    QString account;
    QString ledgerID;
};

TEST_F(UploadFaults, TheServerRestartedDuringAnUploadLosesAndDoublesNoDay) {
    storage = std::make_unique<server::SqliteStorage>(folder.filePath("server.sqlite"));
    serveAndConnect(sqliteSection(folder.filePath("server.sqlite")));
    if (HasFatalFailure()) return;
    uploadWithAFaultAfterTheFirstBatch([&] { EXPECT_EQ(server->stop(), 0); });
    if (HasFatalFailure()) return;
    retryOnceTheServerIsBack([&] {
        server->start();  // the same port and database
        QString output;
        ASSERT_TRUE(server->ready(output)) << output.toStdString();
    });
    if (HasFatalFailure()) return;
    expectTheWholeHistory();
    // The second batch found nobody; the try again sent the 700 days not yet acknowledged.
    EXPECT_EQ(statuses(), QList<int>({200, 0, 200, 200}));
}

TEST_F(UploadFaults, TheDatabaseGoneDuringAnUploadIsWaitedOutAndLosesNoDay) {
    PostgresInstance postgres;  // its own: the test stops it
    ASSERT_TRUE(postgres.ok()) << postgres.error().toStdString();
    const QString database = postgres.createDatabase();
    ASSERT_FALSE(database.isEmpty()) << postgres.error().toStdString();
    storage = std::make_unique<server::PostgresStorage>(postgresSettings(postgres, database));
    serveAndConnect(postgresSection(postgres, database));
    if (HasFatalFailure()) return;
    uploadWithAFaultAfterTheFirstBatch([&] { postgres.stopServer(); });
    if (HasFatalFailure()) return;
    retryOnceTheServerIsBack(
        [&] { ASSERT_TRUE(postgres.startServer()) << postgres.error().toStdString(); });
    if (HasFatalFailure()) return;
    expectTheWholeHistory();
    // The second batch was answered 503 with a Retry-After the try again came after.
    EXPECT_EQ(statuses(), QList<int>({200, 503, 200, 200}));
    ASSERT_EQ(network.historyReplies.size(), 4);
    const QByteArray retryAfter = network.historyReplies[1].second;
    EXPECT_GT(retryAfter.toInt(), 0) << retryAfter.toStdString();
    EXPECT_LE(retryAfter.toInt(), int(CloudClient::kFirstRetryDelay));
    EXPECT_EQ(server->stop(), 0);
}

}  // namespace
}  // namespace tw::test
