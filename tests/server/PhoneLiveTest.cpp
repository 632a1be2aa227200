// A phone follows the desktop live, everything real: the tarnwhistle-server program over HTTPS on
// loopback, the desktop program's own cloud client and event emitter on its timer, and an iPhone
// in headless Chromium's mobile emulation that pairs by the desktop's deep link and then shows,
// in its own time zone, what the desktop does. On SQLite with one server process, and on
// PostgreSQL with the desktop on one process and the phone on another. With the environment
// variable TW_SERVER_SCREENSHOTS set to a folder, the phone's page with a session running is
// written there at a phone's and a desktop's width.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <algorithm>
#include <memory>

#include "ServerTestSupport.h"
#include "SseClient.h"
#include "common/ChildProcess.h"
#include "common/DevToolsBrowser.h"
#include "server/StorageBackends.h"
#include "sync/CloudClientParts.h"
#include "sync/EventEmitter.h"
#include "timer/FocusHistory.h"

namespace tw::test {
namespace {

// The phone's zone: half an hour off from whole hours, so no zone but its own gives its times.
const char* const kPhoneZone = "Asia/Kolkata";

class PhoneLiveTest : public ::testing::Test, public CloudClientParts {
public:
    PhoneLiveTest() {
        waitMs = kEventWaitMs;
        // The desktop's clock tells the time, as a desktop's does: its events' times are its own.
        clock.advanceTo(Instant::fromDateTime(QDateTime::currentDateTimeUtc()));
    }

    static void SetUpTestSuite() { ASSERT_TRUE(SuiteCertificates::make()); }
    static void TearDownTestSuite() { SuiteCertificates::drop(); }

protected:
    void TearDown() override {
        if (client) settle();
        emitter.reset();
        client.reset();
        if (browser) {
            EXPECT_TRUE(browser->error().isEmpty()) << browser->error().toStdString();
        }
        browser.reset();
    }

    // Starts a tarnwhistle-server process over HTTPS with `database` (its configuration
    // section); its address once it listens, none otherwise.
    QUrl startServer(const QString& database) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) return {};
        const quint16 port = probe.serverPort();
        probe.close();
        const QUrl site(QStringLiteral("https://127.0.0.1:%1/").arg(port));
        const QString config = folder.filePath(QStringLiteral("server-%1.conf").arg(port));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) return {};
        file.write(QStringLiteral("[server]\nlisten = 127.0.0.1\nport = %1\npublic_address = %2\n"
                                  "[tls]\ncertificate = %3\nkey = %4\n%5")
                       .arg(port)
                       .arg(site.toString(), SuiteCertificates::file("server.pem"),
                            SuiteCertificates::file("server.key"), database)
                       .toUtf8());
        file.close();
        configs.push_back(config);
        return run(servers.emplace_back(), config) ? site : QUrl();
    }
    // Starts the program as `process` with `config`; true once it listens.
    bool run(std::unique_ptr<ChildProcess>& process, const QString& config) {
        process = std::make_unique<ChildProcess>(QStringLiteral(TW_BIN_DIR "/tarnwhistle-server"),
                                                 QStringList{QStringLiteral("--config"), config},
                                                 QProcessEnvironment::systemEnvironment());
        process->get().setProcessChannelMode(QProcess::MergedChannels);
        QByteArray said;
        waitUntil(
            [&] {
                said += process->get().readAll();
                return said.contains("listening on") ||
                       process->get().state() == QProcess::NotRunning;
            },
            kEventWaitMs);
        EXPECT_TRUE(said.contains("listening on")) << said.toStdString();
        return said.contains("listening on");
    }

    QString text(const QString& expression) { return browser->evaluate(expression).toString(); }
    QString nowState() { return text("document.getElementById('now-state').textContent"); }
    // Waits until the phone's panel shows the event of `type`.
    bool panelShows(const char* type) {
        return browser->waitFor(
            QStringLiteral("document.getElementById('now').dataset.event === '%1'").arg(type));
    }

    // The desktop connects to `desktopSite` and asks for a pairing code; the phone opens the
    // code's deep link on `phoneSite` (the same website, perhaps another process of it), pairs
    // and lands on its page with the live stream open. The desktop then learns of the phone.
    // `pageScript` runs in every page the phone opens, before the page's own.
    void pairPhone(const QUrl& desktopSite, const QUrl& phoneSite, const QString& pageScript = {}) {
        website = desktopSite;
        make();
        ASSERT_TRUE(connectNow()) << client->status().toStdString();
        client->startPairing();
        ASSERT_TRUE(waitUntil([&] { return client->pairing().has_value(); }, kEventWaitMs));
        const QUrl link(client->pairing()->deepLink);
        ASSERT_EQ(link.adjusted(QUrl::RemoveQuery), desktopSite.resolved(QUrl("pair")));
        QUrl opened = phoneSite.resolved(QUrl("pair"));
        opened.setQuery(link.query(QUrl::FullyEncoded), QUrl::StrictMode);

        browser = std::make_unique<DevToolsBrowser>(
            QStringList{spkiHash(SuiteCertificates::file("server.pem"))});
        ASSERT_TRUE(browser->open()) << browser->error().toStdString();
        browser->emulate(390, 844, 3, true, kIPhoneAgent);
        browser->setTimeZone(QString::fromLatin1(kPhoneZone));
        browser->call("Emulation.setLocaleOverride", {{"locale", "en-GB"}});  // a 24-hour clock
        if (!pageScript.isEmpty())
            browser->call("Page.addScriptToEvaluateOnNewDocument", {{"source", pageScript}});
        ASSERT_TRUE(browser->navigate(opened.toString())) << browser->error().toStdString();
        EXPECT_EQ(text("document.getElementById('code').value"), client->pairing()->code);
        ASSERT_TRUE(
            browser->evaluate("document.querySelector('form.pair button').click(); true").toBool());
        ASSERT_TRUE(
            browser->waitFor("location.pathname === '/phone' && "
                             "document.getElementById('now').dataset.connection === 'open'"))
            << browser->error().toStdString() << " at " << text("location.href").toStdString()
            << ": " << text("document.body.textContent").toStdString();
        EXPECT_EQ(nowState(), "No session running");

        bool refreshed = false;
        client->refreshDevices([&] { refreshed = true; });
        ASSERT_TRUE(waitUntil([&] { return refreshed; }, kEventWaitMs));
        ASSERT_TRUE(client->hasPhone()) << "paired as an iPhone";
        emitter = std::make_unique<EventEmitter>(client.get(), nullptr, clock);
        emitter->attach(model.get());
    }

    // The desktop starts focus and pauses it; the phone sees both as they happen. `watch` is
    // the account's stream as a script reads it, for the event exactly as the desktop sent it.
    void focusStartsAndPauses(SseClient& watch) {
        ASSERT_TRUE(watch.waitForHead());
        ASSERT_EQ(watch.status(), 200);
        model->toggle();  // focus starts on the desktop
        ASSERT_TRUE(watch.waitForEvents(1));
        const QJsonObject sent = QJsonDocument::fromJson(watch.events()[0].data).object();
        ASSERT_EQ(sent.value("type").toString(), "focus_started");
        const QDateTime ends = QDateTime::fromString(sent.value("endsAt").toString(), Qt::ISODate);
        ASSERT_TRUE(ends.isValid());
        ASSERT_TRUE(panelShows("focus_started")) << browser->error().toStdString();
        EXPECT_EQ(nowState(), QStringLiteral("Focus started · ends ") +
                                  ends.toTimeZone(QTimeZone(kPhoneZone)).toString("HH:mm"));
        EXPECT_EQ(text("document.getElementById('now').dataset.state"), "focus");

        clock.advance(60);
        model->toggle();  // paused
        ASSERT_TRUE(panelShows("focus_paused")) << browser->error().toStdString();
        EXPECT_EQ(nowState(), "Focus paused");
        ASSERT_TRUE(watch.waitForEvents(2));
    }

    QByteArray desktopToken() { return storedCredential()->token.toLatin1(); }

    QTemporaryDir folder;
    std::vector<std::unique_ptr<ChildProcess>> servers;
    QStringList configs;
    std::unique_ptr<DevToolsBrowser> browser;
    std::unique_ptr<EventEmitter> emitter;

private:
};

TEST_F(PhoneLiveTest, APhonePairedByTheDeepLinkSeesFocusStartLiveOnSqlite) {
    const QUrl site = startServer(QStringLiteral("[database]\npath = %1\n")
                                      .arg(folder.filePath(QStringLiteral("server.sqlite"))));
    ASSERT_FALSE(site.isEmpty());
    // Some weeks of history, which the desktop uploads as it connects, for the page to show.
    FocusHistory history;
    const QDate today = QDate::currentDate();
    for (int i = 1; i < 60; ++i)
        if (i % 7 != 3)
            history.days.insert(today.addDays(-i).toString(Qt::ISODate),
                                FocusHistory::Totals{1500.0 * (1 + i % 4), 1 + i % 4});
    defaults.setData(QStringLiteral("weeklyFocusHistory"), history.encode());
    ASSERT_NO_FATAL_FAILURE(pairPhone(site, site));
    SseClient watch(site.port(), true, desktopToken());
    ASSERT_NO_FATAL_FAILURE(focusStartsAndPauses(watch));

    // The phone's page with a session running, at a phone's width and a desktop's.
    const QString out = qEnvironmentVariable("TW_SERVER_SCREENSHOTS");
    if (out.isEmpty()) return;
    model->toggle();  // resumed
    ASSERT_TRUE(panelShows("focus_resumed"));
    ASSERT_TRUE(QDir().mkpath(out));
    for (const auto& [name, width, height] :
         {std::tuple{"phone-live-phone", 390, 844}, std::tuple{"phone-live-desktop", 1280, 800}}) {
        browser->emulate(width, height, width < 600 ? 3 : 1, width < 600,
                         width < 600 ? kIPhoneAgent : QString());
        const QByteArray png = browser->screenshot(true);
        ASSERT_FALSE(png.isEmpty()) << name;
        QFile file(out + QStringLiteral("/") + QString::fromLatin1(name) + ".png");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png);
    }
}

// The page's own EventSource, watched: every stream it opens and the focus events it is given.
const char* const kWatchStreams =
    "window.twSources = []; window.twFocus = []; window.EventSource = class extends "
    "window.EventSource { constructor(url) { super(url); window.twSources.push(this); "
    "this.addEventListener('focus', (m) => window.twFocus.push(JSON.parse(m.data).type)); } };";

// The server restarted: the phone's stream ends, its browser asks again, by itself, from the
// last event it had (nothing comes twice) and goes on. The phone removed: its stream ends and
// is refused when asked again; the page says so and asks no more.
TEST_F(PhoneLiveTest, ThePhoneFollowsAcrossARestartAndStopsOnceRemoved) {
    const QUrl site = startServer(QStringLiteral("[database]\npath = %1\n")
                                      .arg(folder.filePath(QStringLiteral("server.sqlite"))));
    ASSERT_FALSE(site.isEmpty());
    ASSERT_NO_FATAL_FAILURE(pairPhone(site, site, QString::fromLatin1(kWatchStreams)));
    model->toggle();  // focus starts
    ASSERT_TRUE(panelShows("focus_started"));
    model->toggle();  // paused
    ASSERT_TRUE(panelShows("focus_paused"));

    servers.back().reset();  // SIGTERM
    ASSERT_TRUE(browser->waitFor("document.getElementById('now').dataset.connection !== 'open'"));
    ASSERT_TRUE(run(servers.back(), configs.back()));
    ASSERT_TRUE(browser->waitFor("document.getElementById('now').dataset.connection === 'open'"));
    model->toggle();  // resumed
    ASSERT_TRUE(panelShows("focus_resumed"));
    EXPECT_EQ(text("window.twFocus.join(' ')"), "focus_started focus_paused focus_resumed");
    EXPECT_EQ(text("window.twSources.length + ' source'"), "1 source");

    const auto devices = client->devices();
    const auto phone = std::find_if(devices.begin(), devices.end(),
                                    [](const PairedDevice& d) { return d.platform == "ios"; });
    ASSERT_NE(phone, devices.end());
    client->removeDevice(*phone);
    ASSERT_TRUE(browser->waitFor("document.getElementById('now').dataset.event === ''"));
    EXPECT_EQ(nowState(),
              "This phone is no longer signed in. Pair it again to follow the desktop.");
    EXPECT_EQ(text("window.twSources.length + ' source, state ' + window.twSources[0].readyState"),
              "1 source, state 2")
        << "closed, never opened again";
    EXPECT_EQ(text("document.getElementById('now').dataset.connection"), "closed");
}

// The page's timers, held for the test to run: the one a refused stream sets to ask again.
const char* const kHoldTimers =
    "window.twTimers = []; window.setTimeout = (f, ms) => { window.twTimers.push(f); "
    "document.documentElement.dataset.timer = ms + ' #' + window.twTimers.length; return 0; };";

// A stream refused while the phone is still signed in (here: the account has as many streams
// open as it may) is asked for again after a while, not given up.
TEST_F(PhoneLiveTest, ARefusedStreamIsAskedForAgainLater) {
    const QUrl site = startServer(QStringLiteral("[database]\npath = %1\n")
                                      .arg(folder.filePath(QStringLiteral("server.sqlite"))));
    ASSERT_FALSE(site.isEmpty());
    ASSERT_NO_FATAL_FAILURE(pairPhone(site, site, QString::fromLatin1(kHoldTimers)));
    ASSERT_TRUE(browser->navigate(QStringLiteral("about:blank")));
    // Every stream the account may have, taken by scripts (once the page's has gone).
    std::vector<std::unique_ptr<SseClient>> held;
    while (held.size() < 8) {
        auto stream = std::make_unique<SseClient>(site.port(), true, desktopToken());
        ASSERT_TRUE(stream->waitForHead());
        if (stream->status() == 200) held.push_back(std::move(stream));
    }

    ASSERT_TRUE(browser->navigate(site.resolved(QUrl("phone")).toString()));
    ASSERT_TRUE(browser->waitFor("document.documentElement.dataset.timer"));
    EXPECT_EQ(text("document.documentElement.dataset.timer"), "30000 #1");
    EXPECT_EQ(text("document.getElementById('now').dataset.connection"), "closed");
    EXPECT_EQ(nowState(), "No session running");

    held.pop_back();  // room for one more
    // The page asks again when its timer runs (again while the server has not seen the room).
    while (text("document.getElementById('now').dataset.connection") != "open") {
        ASSERT_TRUE(browser->evaluate("window.twTimers.shift()(); true").toBool());
        ASSERT_TRUE(
            browser->waitFor("document.getElementById('now').dataset.connection === 'open' || "
                             "window.twTimers.length > 0"));
    }
    model->toggle();  // focus starts
    ASSERT_TRUE(panelShows("focus_started"));
}

// Two processes on one database, as behind a load balancer: the desktop talks to the first, the
// phone's browser to the second, and the events reach it through PostgreSQL's notifications.
TEST_F(PhoneLiveTest, APhoneOnAnotherServerProcessSeesFocusStartLiveOnPostgres) {
    PostgresInstance* postgres = PostgresInstance::shared();
    ASSERT_NE(postgres, nullptr) << PostgresInstance::sharedError().toStdString();
    const QString name = postgres->createDatabase();
    ASSERT_FALSE(name.isEmpty()) << postgres->error().toStdString();
    const QString database =
        QStringLiteral(
            "[database]\ndriver = postgresql\nhost = %1\nport = %2\nname = %3\n"
            "user = %4\n")
            .arg(postgres->socketDirectory())
            .arg(PostgresInstance::kPort)
            .arg(name, QString::fromLatin1(PostgresInstance::kSuperuser));
    const QUrl first = startServer(database);
    const QUrl second = startServer(database);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    ASSERT_NO_FATAL_FAILURE(pairPhone(first, second));
    SseClient watch(first.port(), true, desktopToken());
    ASSERT_NO_FATAL_FAILURE(focusStartsAndPauses(watch));
}

}  // namespace
}  // namespace tw::test
