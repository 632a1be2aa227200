// The desktop program as a user runs it against tarnwhistle-server as an operator runs it, over
// HTTPS on loopback, on SQLite and on PostgreSQL: the program, pointed at the server by its
// "Website address" setting, sends a focus phase's events (a paired phone's live stream gets
// them), uploads the day at the phase's end and once more at the quit, and the one-time website
// link lands signed in on the history. The program runs as common/InstalledProgram.h installs it,
// trusting the server's test authority.
#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUuid>

#include "HttpFetch.h"
#include "ServerProcess.h"
#include "ServerTestSupport.h"
#include "SseClient.h"
#include "common/InstalledProgram.h"
#include "platform/UserDefaults.h"
#include "server/StorageBackends.h"
#include "server/storage/PostgresStorage.h"
#include "server/storage/SqliteStorage.h"
#include "support/Calendar.h"
#include "support/Uuid.h"
#include "timer/FocusHistory.h"

namespace tw::test {
namespace {

const QString kCredentialService = QStringLiteral("dev.tarnwhistle.cloud-history");
const QString kLedgerService = QStringLiteral("dev.tarnwhistle.cloud-ledger");

enum class Backend { sqlite, postgresql };

class DesktopProgram : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        if (const QString why = InstalledProgram::unavailable(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(makeTestCertificates(folder.path()));
        QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
        trusted.addCaCertificates(QSslCertificate::fromPath(folder.filePath("ca.pem")));
        QSslConfiguration::setDefaultConfiguration(trusted);
        ASSERT_TRUE(waitUntil([&] {
            return !app.bus.interface()->isServiceRegistered(InstalledProgram::kBusName).value();
        }));
        ASSERT_TRUE(app.trust({folder.filePath("ca.pem")}));

        QString database;
        if (GetParam() == Backend::postgresql) {
            postgres = PostgresInstance::shared();
            ASSERT_NE(postgres, nullptr) << PostgresInstance::sharedError().toStdString();
            const QString name = postgres->createDatabase();
            ASSERT_FALSE(name.isEmpty()) << postgres->error().toStdString();
            database = postgresSection(*postgres, name);
            storage = std::make_unique<server::PostgresStorage>(postgresSettings(*postgres, name));
        } else {
            database = sqliteSection(folder.filePath("server.sqlite"));
            storage = std::make_unique<server::SqliteStorage>(folder.filePath("server.sqlite"));
        }
        server = std::make_unique<ServerProcess>(folder, QStringLiteral("server"), database,
                                                 folder.path());
        QString output;
        ASSERT_TRUE(server->ready(output)) << output.toStdString();
        ASSERT_TRUE(storage->open());

        // The build names no website: the user's setting does.
        ASSERT_TRUE(app.install({{QStringLiteral("CloudConfiguration.json"), QJsonObject()}}));
        UserDefaults settings(app.defaultsFile());
        settings.setString(QStringLiteral("websiteAddress"), server->url({}).toString());
        settings.setBool(QStringLiteral("cloudHistorySyncEnabled"), true);
    }
    void TearDown() override {
        // The items belong to the test desktop's keyring, which other tests share.
        for (const QString& service : {kCredentialService, kLedgerService}) {
            runQuietly(QStringLiteral("secret-tool"),
                       {QStringLiteral("clear"), QStringLiteral("service"), service,
                        QStringLiteral("account"), QStringLiteral("oauth")});
        }
    }

    QJsonObject post(const QString& path, const QJsonObject& body, const QString& token = {}) {
        const Fetched reply = fetch("POST", server->url(path),
                                    QJsonDocument(body).toJson(QJsonDocument::Compact), token);
        EXPECT_EQ(reply.status, 200) << path.toStdString() << ": " << reply.body.toStdString();
        return reply.json();
    }
    static void storeSecret(const QString& service, const QByteArray& secret) {
        ASSERT_TRUE(runQuietly(QStringLiteral("secret-tool"),
                               {QStringLiteral("store"), QStringLiteral("--label=Tarnwhistle test"),
                                QStringLiteral("service"), service, QStringLiteral("account"),
                                QStringLiteral("oauth")},
                               secret));
    }

    // The day as the program keeps it and as the server keeps it.
    FocusHistory::Totals localDay(const QString& day) {
        UserDefaults stored(app.defaultsFile());
        const auto history = FocusHistory::decode(
            stored.data(QStringLiteral("weeklyFocusHistory")).value_or(QByteArray()));
        return history ? history->days.value(day) : FocusHistory::Totals{};
    }
    std::optional<server::HistoryDay> serverDay(const QString& day) {
        const auto days = storage->history(account);
        if (!days) return std::nullopt;
        for (const server::LedgerDay& d : *days) {
            if (d.ledgerID == uuidText(ledger) && d.day.date == day) return d.day;
        }
        return std::nullopt;
    }
    // The program's command line and status object.
    QVariant property(const char* name) { return app.property(name); }
    bool focusRunsAFewSeconds() {
        return app.command({QStringLiteral("start-focus"), QStringLiteral("1")}) &&
               waitFor([&] { return property("Remaining").toInt() <= 57; }, kEventWaitMs);
    }

    QTemporaryDir folder;
    PostgresInstance* postgres = nullptr;
    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<server::Storage> storage;  // the server's database, read by the test
    InstalledProgram app;
    QUuid ledger = QUuid::createUuid();
    QString account;
};

TEST_P(DesktopProgram, FocusEventsTheDayTheQuitsUploadAndTheWebsiteLinkReachTheServer) {
    // This computer as one that connected to the server before (its credential in the keyring,
    // as the settings' switch leaves it), and a phone paired with it listening live.
    const QJsonObject desk =
        post(QStringLiteral("v1/devices/register"),
             {{"platform", "linux"}, {"name", "Test computer"}, {"ledgerID", uuidText(ledger)}});
    const QString token = desk.value("token").toString();
    account = desk.value("accountID").toString();
    ASSERT_FALSE(token.isEmpty());
    const QString code =
        post(QStringLiteral("v1/pairing-codes"), {}, token).value("code").toString();
    const QString phone = post(QStringLiteral("v1/pairing/redeem"),
                               {{"code", code}, {"platform", "ios"}, {"name", "Test phone"}})
                              .value("token")
                              .toString();
    ASSERT_FALSE(phone.isEmpty());
    const QJsonObject credential{{"version", 2},
                                 {"token", token},
                                 {"deviceID", desk.value("deviceID")},
                                 {"accountID", account},
                                 {"website", server->url({}).toString()}};
    storeSecret(kCredentialService, QJsonDocument(credential).toJson(QJsonDocument::Compact));
    storeSecret(kLedgerService, uuidText(ledger).toUtf8());
    SseClient live(server->port(), true, phone.toLatin1());
    ASSERT_TRUE(live.waitForHead());
    ASSERT_EQ(live.status(), 200);

    QProcess* program = app.launch();
    ASSERT_NE(program, nullptr) << "the program did not claim its bus name";

    // A focus phase the user ends after a few seconds: its events reach the phone, the day the
    // server.
    ASSERT_TRUE(focusRunsAFewSeconds());
    const QString today = Calendar::shared().dayKey(
        Instant::fromUnix(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0));
    ASSERT_TRUE(live.waitForEvents(1));
    EXPECT_EQ(QJsonDocument::fromJson(live.events()[0].data)["type"].toString(), "focus_started");
    ASSERT_TRUE(app.command({QStringLiteral("end-focus")}));
    ASSERT_TRUE(live.waitForEvents(2));
    EXPECT_EQ(QJsonDocument::fromJson(live.events()[1].data)["type"].toString(), "session_reset");
    const double afterPhase = localDay(today).seconds;
    ASSERT_GT(afterPhase, 2.0);
    ASSERT_TRUE(waitFor(
        [&] {
            const auto day = serverDay(today);
            return day && qAbs(day->seconds - afterPhase) < 0.01;
        },
        kEventWaitMs))
        << "the phase's end sent no day";

    // Focus again, and the program is told to quit while it runs, as the desktop session's end
    // tells it (SIGTERM; a user's quit would ask first): the quit credits the focus so far and
    // its last upload sends the day.
    ASSERT_TRUE(focusRunsAFewSeconds());
    program->terminate();
    ASSERT_TRUE(waitUntil([&] { return InstalledProgram::finished(program); }, kEventWaitMs));
    EXPECT_EQ(program->exitCode(), 0);
    const double afterQuit = localDay(today).seconds;
    EXPECT_GT(afterQuit, afterPhase + 2.0);
    ASSERT_TRUE(serverDay(today));
    EXPECT_NEAR(serverDay(today)->seconds, afterQuit, 0.01) << "the quit's upload";

    // The one-time link the settings' "View my history on the website…" asks for, opened in a
    // browser with a cookie jar: signed in on the history, which has the day.
    const QUrl link(post(QStringLiteral("v1/web/claim"), {{"purpose", "history"}}, token)
                        .value("url")
                        .toString());
    ASSERT_EQ(link.host(), "127.0.0.1");
    ASSERT_EQ(link.port(), server->port());
    QNetworkAccessManager browser;
    browser.setCookieJar(new QNetworkCookieJar(&browser));
    QNetworkReply* landed = browser.get(QNetworkRequest(link));
    ASSERT_TRUE(waitUntil([&] { return landed->isFinished(); }, kEventWaitMs));
    EXPECT_EQ(landed->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_TRUE(landed->rawHeader("Set-Cookie").startsWith("__Host-tw_session="))
        << landed->rawHeader("Set-Cookie").toStdString();
    const QByteArray page = landed->readAll();
    EXPECT_TRUE(page.contains("Your focus history"));
    EXPECT_TRUE(page.contains("Test computer"));
    // The day's row: its date, its focus in whole minutes, no completed session.
    const QString dayRow =
        QStringLiteral("<tr><td>%1</td><td>%2 min</td><td>0</td></tr>")
            .arg(QLocale(QLocale::English, QLocale::UnitedKingdom)
                     .toString(QDate::fromString(today, Qt::ISODate), u"ddd d MMM yyyy"))
            .arg(qint64(afterQuit / 60));
    ASSERT_LT(afterQuit, 3600.0);
    EXPECT_TRUE(page.contains(dayRow.toUtf8())) << dayRow.toStdString();
    landed->deleteLater();
    // The session goes on: the history again, by the cookie alone.
    QNetworkReply* again = browser.get(QNetworkRequest(server->url(QStringLiteral("history"))));
    ASSERT_TRUE(waitUntil([&] { return again->isFinished(); }, kEventWaitMs));
    EXPECT_EQ(again->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    again->deleteLater();
    EXPECT_EQ(server->stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(OnEachDatabase, DesktopProgram,
                         ::testing::Values(Backend::sqlite, Backend::postgresql),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                             return info.param == Backend::sqlite ? "Sqlite" : "Postgres";
                         });

}  // namespace
}  // namespace tw::test
