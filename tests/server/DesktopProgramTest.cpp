// The desktop program as a user runs it against tarnwhistle-server as an operator runs it, over
// HTTPS on loopback, on SQLite and on PostgreSQL: the program, pointed at the server by its
// "Website address" setting, connects when the user turns sync on in its settings, sends a focus
// phase's events (a paired phone's live stream gets them), uploads the day at the phase's end and
// once more at the quit, and the one-time website link it opens lands signed in on the history.
// The program runs as common/InstalledProgram.h installs it, trusting the server's test
// authority; its settings are used through the desktop's tray and accessibility bus, and its
// browser is a stand-in xdg-open that notes the address.
#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <functional>
#include <optional>

#include "HttpFetch.h"
#include "ServerProcess.h"
#include "ServerTestSupport.h"
#include "SseClient.h"
#include "app/AccessibilityBus.h"
#include "app/TrayHost.h"
#include "common/InstalledProgram.h"
#include "platform/UserDefaults.h"
#include "server/StorageBackends.h"
#include "server/storage/PostgresStorage.h"
#include "server/storage/SqliteStorage.h"
#include "support/Calendar.h"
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

        // The desktop's tray and accessibility bus, there before the program starts; a
        // browser that notes the addresses it is asked to open.
        tray = std::make_unique<TrayHost>();
        ASSERT_TRUE(tray->isRegistered());
        accessibility = std::make_unique<AccessibilityBus>(app.bus);
        ASSERT_TRUE(accessibility->isConnected()) << "no accessibility bus (at-spi2-core)";
        QFile browser(folder.filePath(QStringLiteral("browser/xdg-open")));
        ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("browser"))));
        ASSERT_TRUE(browser.open(QIODevice::WriteOnly));
        browser.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$0.opened\"\n");
        browser.close();
        ASSERT_TRUE(browser.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        // The build names no website: the user's setting does.
        ASSERT_TRUE(app.install({{QStringLiteral("CloudConfiguration.json"), QJsonObject()}}));
        UserDefaults settings(app.defaultsFile());
        settings.setString(QStringLiteral("websiteAddress"), server->url({}).toString());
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
            if (d.ledgerID == ledger && d.day.date == day) return d.day;
        }
        return std::nullopt;
    }
    // The program's command line and status object.
    QVariant property(const char* name) { return app.property(name); }
    bool focusRunsAFewSeconds() {
        return app.command({QStringLiteral("start-focus"), QStringLiteral("1")}) &&
               waitFor([&] { return property("Remaining").toInt() <= 57; }, kEventWaitMs);
    }

    // The program, started as the user starts it, with the test's browser and its controls on
    // the accessibility bus.
    QProcess* launch() {
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        extra.insert(QStringLiteral("PATH"), folder.filePath(QStringLiteral("browser")) +
                                                 QLatin1Char(':') + app.env.value("PATH"));
        QProcess* p = app.launch(extra);
        if (p) running = p->processId();
        return p;
    }
    // Opens the settings from the tray menu, as a click on its entry in the panel does; the
    // window on the accessibility bus.
    std::optional<Accessible> openSettings() {
        QString item;
        waitUntil(
            [&] {
                for (const QString& name : tray->items()) {
                    const QDBusReply<uint> pid = app.bus.interface()->servicePid(name);
                    if (pid.isValid() && qint64(pid.value()) == running) item = name;
                }
                return !item.isEmpty();
            },
            kEventWaitMs);
        if (item.isEmpty()) return std::nullopt;
        const auto menu = tray->openMenu(item);
        const TrayMenuEntry* entry = menu ? menu->find(QStringLiteral("Settings\u2026")) : nullptr;
        if (!entry || !tray->click(item, entry->id)) return std::nullopt;
        std::optional<Accessible> window;
        waitFor(
            [&] {
                const auto program = accessibility->application(running);
                if (!program) return false;
                for (const Accessible& w : accessibility->children(*program)) {
                    if (accessibility->name(w) == QLatin1String("Settings") &&
                        accessibility->isShowing(w))
                        window = w;
                }
                return window.has_value();
            },
            kEventWaitMs);
        return window;
    }
    // The first control under `window` that `match` accepts, once it is there.
    std::optional<Accessible> control(const Accessible& window,
                                      const std::function<bool(const Accessible&)>& match) {
        std::optional<Accessible> found;
        waitFor([&] { return (found = accessibility->find(window, match, 16)).has_value(); },
                kEventWaitMs);
        return found;
    }
    std::function<bool(const Accessible&)> is(const QString& name, const QString& role) {
        return [this, name, role](const Accessible& a) {
            return accessibility->name(a) == name && accessibility->role(a) == role;
        };
    }
    // Does the control's action (a button's press, a switch's toggle) once it is there.
    bool use(const Accessible& window, const QString& name, const QString& role) {
        const auto found = control(window, is(name, role));
        if (!found) return false;
        for (const auto& [action, what] : accessibility->actions(*found)) {
            if (action == QLatin1String("Toggle") || action == QLatin1String("Press"))
                return accessibility->doAction(*found, action);
        }
        return false;
    }
    // The credential the program keeps in the keyring; empty until it has one.
    QJsonObject storedCredential() {
        QProcess lookup;
        lookup.start(QStringLiteral("secret-tool"),
                     {QStringLiteral("lookup"), QStringLiteral("service"), kCredentialService,
                      QStringLiteral("account"), QStringLiteral("oauth")});
        if (!lookup.waitForFinished(kEventWaitMs)) return {};
        return QJsonDocument::fromJson(lookup.readAllStandardOutput()).object();
    }
    // The addresses the program asked the browser to open.
    QStringList opened() const {
        QFile f(folder.filePath(QStringLiteral("browser/xdg-open.opened")));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QTemporaryDir folder;
    std::unique_ptr<TrayHost> tray;
    std::unique_ptr<AccessibilityBus> accessibility;
    qint64 running = 0;
    PostgresInstance* postgres = nullptr;
    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<server::Storage> storage;  // the server's database, read by the test
    InstalledProgram app;
    QString ledger;
    QString account;
};

TEST_P(DesktopProgram, ConnectsSendsEventsAndTheDayUploadsAtQuitAndTheLinkSignsIn) {
    // The user turns sync on in the settings: the program registers this computer.
    QProcess* program = launch();
    ASSERT_NE(program, nullptr) << "the program did not claim its bus name";
    const auto settingsWindow = openSettings();
    ASSERT_TRUE(settingsWindow) << "no settings window";
    ASSERT_TRUE(use(*settingsWindow, QStringLiteral("Sync history to the website"),
                    QStringLiteral("check box")));
    QJsonObject credential;
    ASSERT_TRUE(waitFor([&] { return !(credential = storedCredential()).isEmpty(); }, kEventWaitMs))
        << "no credential in the keyring";
    EXPECT_EQ(credential.value("website").toString(), server->url({}).toString());
    const QString token = credential.value("token").toString();
    account = credential.value("accountID").toString();
    ASSERT_FALSE(token.isEmpty());
    const auto devices = storage->devices(account);
    ASSERT_TRUE(devices);
    ASSERT_EQ(devices->size(), 1);
    EXPECT_EQ(devices->at(0).platform, "linux");
    ledger = devices->at(0).ledgerID;
    const QString computerName = devices->at(0).name;

    // "Connect phone…": the phone joins with the code the settings show, and the program sees
    // it in the account's devices; the phone listens live.
    ASSERT_TRUE(
        use(*settingsWindow, QStringLiteral("Connect phone\u2026"), QStringLiteral("push button")));
    const QRegularExpression codeShape(QStringLiteral("^[A-Z0-9]{5}-[A-Z0-9]{5}$"));
    const auto codeLabel = control(*settingsWindow, [&](const Accessible& a) {
        return accessibility->role(a) == QLatin1String("label") &&
               codeShape.match(accessibility->name(a)).hasMatch();
    });
    ASSERT_TRUE(codeLabel) << "no pairing code shown";
    const QString code = accessibility->name(*codeLabel);
    const QString phone = post(QStringLiteral("v1/pairing/redeem"),
                               {{"code", code}, {"platform", "ios"}, {"name", "Test phone"}})
                              .value("token")
                              .toString();
    ASSERT_FALSE(phone.isEmpty());
    ASSERT_TRUE(control(*settingsWindow, [&](const Accessible& a) {
        return accessibility->role(a) == QLatin1String("push button") &&
               accessibility->name(a).startsWith(QLatin1String("Remove Test phone"));
    })) << "the program did not see the phone";
    SseClient live(server->port(), true, phone.toLatin1());
    ASSERT_TRUE(live.waitForHead());
    ASSERT_EQ(live.status(), 200);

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

    // "View my history on the website…": the program asks for a one-time link and opens it.
    ASSERT_TRUE(use(*settingsWindow, QStringLiteral("View my history on the website\u2026"),
                    QStringLiteral("push button")));
    ASSERT_TRUE(waitFor([&] { return !opened().isEmpty(); }, kEventWaitMs))
        << "the program opened no link";
    const QUrl link(opened().constFirst());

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

    // The link, opened in a browser with a cookie jar: signed in on the history, which has the
    // day as it was at the quit.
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
    EXPECT_TRUE(page.contains(computerName.toHtmlEscaped().toUtf8())) << "the devices";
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
