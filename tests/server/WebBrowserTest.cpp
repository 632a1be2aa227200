// The website's pages in a real headless Chromium, over HTTPS on loopback against the real server:
// signing in by a one-time link that another site's page opened, a phone (mobile emulation)
// pairing by the typed code, and a form POST from another origin refused. With the environment
// variable TW_SERVER_SCREENSHOTS set to a folder, one more test writes every page there as PNGs
// at a phone's and a desktop's width.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTemporaryDir>

#include "HttpFetch.h"
#include "ServerTestSupport.h"
#include "common/DevToolsBrowser.h"
#include "server/api/Api.h"
#include "server/http/HttpFront.h"
#include "server/storage/SqliteStorage.h"
#include "server/web/Web.h"

namespace tw::test {
namespace {

// Each test gets a fresh SQLite file in its own temporary folder, a TLS server on a free loopback
// port and a new headless browser. The API's clock reads `now`, which is taken once when the
// fixture is built, so the clock stands still unless a test moves it.
class WebBrowserTest : public ::testing::Test {
public:
    // The certificates are made once for the whole suite and removed after its last test;
    // serverTls and file below read them in every SetUp.
    static void SetUpTestSuite() { ASSERT_TRUE(SuiteCertificates::make()); }
    static void TearDownTestSuite() { SuiteCertificates::drop(); }

protected:
    // The order matters: storage opens before any Api touches it, the port is known before the Api
    // is built, and the server listens before the browser opens.
    void SetUp() override {
        ASSERT_TRUE(storage.open());
        QSslConfiguration tls = SuiteCertificates::serverTls();

        // Links name the port: a first listener finds a free one, the server proper takes it.
        quint16 port = 0;
        {
            // This Api has default settings and no Web behind it, and there is no TLS. It exists
            // only so that HttpFront can bind port 0 and report the port it got. Its scope closes
            // it again, so the server proper can bind that same port.
            server::Api probe(storage, {}, [this] { return now; });
            server::HttpFront finder(probe);
            // start returns the bound port, and 0 here means it could not listen.
            port = finder.start(QHostAddress::LocalHost, 0);
            ASSERT_NE(port, 0);
        }
        site = QStringLiteral("https://127.0.0.1:%1").arg(port);
        server::ApiSettings settings;
        // The public address has to carry the real port, because the url the API returns for a
        // one-time link is navigated to as it stands and must reach this listener.
        settings.publicAddress = QUrl(site + "/");
        // The lambda captures `this` and reads `now` on every call, so a test that moves `now`
        // moves the server's clock as well.
        api = std::make_unique<server::Api>(storage, settings, [this] { return now; });
        // Web and HttpFront take the objects before them by reference, so they are built in this
        // order. They are declared in this order too, so they are destroyed in reverse.
        web = std::make_unique<server::Web>(storage, *api);
        front = std::make_unique<server::HttpFront>(*api, *web);
        // TLS is set before start, so the listener never serves plain HTTP.
        front->useTls(tls);
        // The second listener must get the very port the probe found; if it gets another, the
        // links built from `site` would point elsewhere and the test stops.
        ASSERT_EQ(front->start(QHostAddress::LocalHost, port), port);

        // The browser is built with the SPKI hash of the suite's server certificate. An empty hash
        // means the PEM could not be read, and the test stops before any browser starts.
        const QString spki = spkiHash(SuiteCertificates::file("server.pem"));
        ASSERT_FALSE(spki.isEmpty());
        browser = std::make_unique<DevToolsBrowser>(QStringList{spki});
        ASSERT_TRUE(browser->open()) << browser->error().toStdString();
    }
    // Any error the browser recorded during the test fails that test, even when no assertion asked
    // about it. The reset ends the browser before the fixture's other members are destroyed.
    void TearDown() override {
        if (browser) {
            EXPECT_TRUE(browser->error().isEmpty()) << browser->error().toStdString();
        }
        browser.reset();
    }

    // The desktop program's side, over HTTPS: its registration, history, links and codes.
    QString registerDesktop(const QString& name = "Anna's desk",
                            const QString& ledger = "0B3C5A7E-1111-4222-8333-944455556666") {
        // The registration is posted as compact JSON with a fixed ledger by default. On a reply
        // other than 200 the test goes on, and `token` comes back empty.
        const Fetched f = fetch("POST", QUrl(site + "/v1/devices/register"),
                                QJsonDocument(QJsonObject{{"platform", "linux"},
                                                          {"name", name},
                                                          {"appVersion", "0.1.0"},
                                                          {"ledgerID", ledger}})
                                    .toJson(QJsonDocument::Compact));
        EXPECT_EQ(f.status, 200) << f.body.constData();
        return f.json().value("token").toString();
    }
    void uploadDays(const QString& token, int count) {
        QJsonArray days;
        // Days count back from the date of `now`: today is i = 0, yesterday is i = 1, and so on.
        const QDate today = now.date();
        for (int i = 0; i < count; ++i) {
            const QDate d = today.addDays(-i);
            // A pattern with gaps, so the charts and streaks have something to show.
            const int minutes = (i % 9 == 4) ? 0 : 25 * (1 + (i * 7) % 5) + (i % 3) * 10;
            days.append(QJsonObject{{"date", d.toString(Qt::ISODate)},
                                    {"seconds", minutes * 60},
                                    {"sessions", minutes / 25}});
        }
        // The whole history goes up in one PUT, sent with the desktop's bearer token.
        const Fetched f = fetch("PUT", QUrl(site + "/v1/history"),
                                QJsonDocument(QJsonObject{{"days", days}}).toJson(), token);
        EXPECT_EQ(f.status, 200) << f.body.constData();
    }
    QString oneTimeLink(const QString& token) {
        const Fetched f =
            fetch("POST", QUrl(site + "/v1/web/claim"), "{\"purpose\":\"history\"}", token);
        EXPECT_EQ(f.status, 200) << f.body.constData();
        return f.json().value("url").toString();
    }
    QString pairingCode(const QString& token) {
        const Fetched f = fetch("POST", QUrl(site + "/v1/pairing-codes"), "{}", token);
        EXPECT_EQ(f.status, 200) << f.body.constData();
        return f.json().value("code").toString();
    }
    QJsonArray devices(const QString& token) {
        // No status is checked here. A refused request has no "devices" key, so the result is an
        // empty array.
        return fetch("GET", QUrl(site + "/v1/devices"), {}, token)
            .json()
            .value("devices")
            .toArray();
    }

    // A page of another site (an opaque data: origin) holding `html`.
    static QString otherSite(const QString& html) {
        // Every byte outside the unreserved set is percent-encoded, so quotes, angle brackets or a
        // '#' in the html cannot cut the URL short. The output is ASCII, so fromLatin1 loses
        // nothing.
        return QStringLiteral("data:text/html;charset=utf-8,") +
               QString::fromLatin1(QUrl::toPercentEncoding(html));
    }
    QString text(const QString& expression) { return browser->evaluate(expression).toString(); }
    QString heading() {
        // This falls back to '' when the page has no h1, so a missing heading fails as a wrong
        // value rather than as a script error.
        return text("document.querySelector('h1') ? document.querySelector('h1').textContent : ''");
    }

    // A phone in mobile emulation pairs with the typed code and lands on its page.
    void pairPhoneByTypedCode(const QString& desktopToken) {
        // A 390×844 viewport at scale 3, in mobile mode, with an iPhone agent. The server names
        // the new device from that agent, and the emulation stays in force after this helper
        // returns.
        browser->emulate(390, 844, 3, true, kIPhoneAgent);
        ASSERT_TRUE(browser->navigate(site + "/pair")) << browser->error().toStdString();
        // The field is focused first because Input.insertText types into whatever has focus, as a
        // keyboard would; the field's value is never set directly.
        ASSERT_TRUE(browser->evaluate("document.getElementById('code').focus(); true").toBool());
        // A fresh code is asked for on each call, so a helper that pairs twice uses two codes.
        browser->call("Input.insertText", {{"text", pairingCode(desktopToken)}});
        ASSERT_TRUE(
            browser->evaluate("document.querySelector('form.pair button').click(); true").toBool());
        // The wait ends only when the phone page has rendered its "Now" element. On a timeout, the
        // message shows where the browser ended up and what that page said.
        ASSERT_TRUE(
            browser->waitFor("location.pathname === '/phone' && "
                             "document.getElementById('now-state')"))
            << browser->error().toStdString() << " at " << text("location.href").toStdString()
            << ": " << text("document.body.textContent").toStdString();
    }

    // The folder is declared before storage, so the file path exists when storage is built, and
    // the folder is removed only after storage has closed.
    QTemporaryDir folder;
    server::SqliteStorage storage{folder.filePath("web.sqlite")};
    std::unique_ptr<server::Api> api;
    std::unique_ptr<server::Web> web;
    std::unique_ptr<server::HttpFront> front;
    std::unique_ptr<DevToolsBrowser> browser;
    QString site;
    // UTC, so the dates of the uploaded days do not depend on the machine's zone.
    QDateTime now = QDateTime::currentDateTimeUtc();

private:
};

TEST_F(WebBrowserTest, ALinkOpenedFromAnotherSiteLandsSignedInOnTheHistory) {
    const QString desktop = registerDesktop();
    uploadDays(desktop, 40);
    const QString link = oneTimeLink(desktop);
    // The desktop opens the link in the browser; here another site's page links to it, the
    // case where a SameSite=Strict cookie is held back on any redirect that follows.
    browser->setTimeZone("Pacific/Auckland");
    // The link sits in a single-quoted href on a data: page, and following it is a navigation from
    // another origin.
    ASSERT_TRUE(browser->navigate(otherSite("<a id=go href='" + link + "'>history</a>")));
    ASSERT_TRUE(browser->evaluate("document.getElementById('go').click(); true").toBool());
    // The history, then drawn again in the browser's own zone at /history: that second request
    // carried the session.
    ASSERT_TRUE(
        browser->waitFor("location.pathname === '/history' && "
                         "document.body.dataset.tz === 'Pacific/Auckland'"))
        << browser->error().toStdString();
    // The heading is read only after the wait has seen the second, time-zoned rendering.
    EXPECT_EQ(heading(), "Your focus history");
    // Forty uploaded days draw two charts, and only the registering desktop is in the device list.
    EXPECT_EQ(text("document.querySelectorAll('svg.chart').length + ' charts, ' + "
                   "document.querySelectorAll('#devices li').length + ' device'"),
              "2 charts, 1 device");
    EXPECT_TRUE(text("document.querySelector('#devices').textContent").contains("Anna's desk"));

    const QJsonArray cookies = browser->cookies(site + "/");
    // Exactly two cookies are set. Only the session cookie's attributes are checked below; the
    // time-zone cookie is only counted.
    ASSERT_EQ(cookies.size(), 2) << "the session and the time zone";
    for (const QJsonValue& c : cookies) {
        if (c.toObject().value("name").toString() != "__Host-tw_session") continue;
        EXPECT_TRUE(c.toObject().value("httpOnly").toBool());
        EXPECT_TRUE(c.toObject().value("secure").toBool());
        EXPECT_EQ(c.toObject().value("sameSite").toString(), "Strict");
        EXPECT_EQ(c.toObject().value("path").toString(), "/");
    }

    // The link does not work twice.
    ASSERT_TRUE(browser->navigate(link));
    // Opening the link a second time, in the same browser, gives the used-link page and no
    // history.
    EXPECT_EQ(heading(), "This link does not work any more");
    EXPECT_TRUE(
        text("document.body.textContent").contains("Ask the desktop program for a new link"));
}

TEST_F(WebBrowserTest, APhonePairsByTheTypedCodeAndTheDesktopSeesAnIosPhone) {
    const QString desktop = registerDesktop();
    ASSERT_NO_FATAL_FAILURE(pairPhoneByTypedCode(desktop));
    // Before any event arrives, the panel shows the idle text.
    EXPECT_EQ(text("document.getElementById('now-state').textContent"), "No session running");
    // The page sees the emulated width, so the viewport change reached the page and not only the
    // window.
    EXPECT_EQ(browser->evaluate("window.innerWidth").toInt(), 390);

    const QJsonArray list = devices(desktop);
    // Two devices: the registering desktop and the phone just paired.
    ASSERT_EQ(list.size(), 2);
    // Devices made at the same moment (the test's clock stands still) come in no set order.
    QStringList phones;
    for (const QJsonValue& d : list)
        if (d.toObject().value("platform").toString() == "ios")
            phones << d.toObject().value("name").toString();
    // Exactly one device is "ios", and its name is built from the emulated iPhone agent.
    EXPECT_EQ(phones, QStringList{"iPhone (Safari)"});
}

// The live stream is served elsewhere; here the page's EventSource is a stand-in the test feeds,
// to see what the "Now" panel makes of the desktop's events.
TEST_F(WebBrowserTest, ThePhonesNowPanelShowsTheDesktopsEventsInThePhonesOwnTime) {
    const QString desktop = registerDesktop();
    ASSERT_NO_FATAL_FAILURE(pairPhoneByTypedCode(desktop));
    // The zone and the locale are set after pairing but before /phone is loaded again, so the page
    // reads them when it starts. With en-GB the time shows in 24-hour form.
    browser->setTimeZone("America/New_York");
    browser->call("Emulation.setLocaleOverride", {{"locale", "en-GB"}});
    // Added before the navigation, so on every new document this runs ahead of the page's own
    // scripts. Each EventSource the page builds records its url and listeners in window.twSources,
    // and opens no connection.
    browser->call("Page.addScriptToEvaluateOnNewDocument",
                  {{"source",
                    "window.twSources = []; window.EventSource = class { constructor(url) { "
                    "this.url = url; this.listeners = {}; window.twSources.push(this); } "
                    "addEventListener(type, f) { (this.listeners[type] = this.listeners[type] || "
                    "[]).push(f); } close() {} };"}});
    ASSERT_TRUE(browser->navigate(site + "/phone"));
    // Exactly one source means the page opened a single stream.
    ASSERT_TRUE(browser->waitFor("window.twSources.length === 1"));
    EXPECT_EQ(text("window.twSources[0].url"), "/live");
    EXPECT_EQ(text("document.getElementById('now-state').textContent"), "No session running");

    struct Case {
        const char* type;
        const char* mode;
        const char* shows;
    };
    // Every event carries the same times. endsAt 19:25Z in New York on that date is UTC−5, giving
    // 14:25. A pause shows no end time, and a reset brings back the idle text.
    const Case cases[]{
        {"focus_started", "focus", "Focus started · ends 14:25"},
        {"focus_paused", "focus", "Focus paused"},
        {"focus_resumed", "focus", "Focus resumed · ends 14:25"},
        {"break_started", "rest", "Break started · ends 14:25"},
        {"session_reset", "focus", "No session running"},
    };
    for (const Case& c : cases) {
        const QJsonObject event{{"id", "5C9B3E0A-8F7D-4E3C-9B1A-2D4E6F8A0B1C"},
                                {"type", c.type},
                                {"mode", c.mode},
                                {"startedAt", "2026-03-01T19:00:00Z"},
                                {"endsAt", "2026-03-01T19:25:00Z"},
                                {"durationSec", 1500},
                                {"sentAt", "2026-03-01T19:00:01Z"}};
        const QString data = QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact));
        // The event is delivered through the listeners registered for "focus". Wrapping `data` in
        // a JSON array and trimming the brackets turns it into a quoted, escaped JS string
        // literal, for example "{\"id\":…}".
        browser->evaluate(
            QStringLiteral("window.twSources[0].listeners.focus.forEach((f) => "
                           "f({data: %1})); true")
                .arg(QString::fromUtf8(
                         QJsonDocument(QJsonArray{data}).toJson(QJsonDocument::Compact))
                         .mid(1)
                         .chopped(1)));
        // The text is read right after the call, so the page has to update the panel inside the
        // listener itself.
        EXPECT_EQ(text("document.getElementById('now-state').textContent"), c.shows) << c.type;
    }
}

TEST_F(WebBrowserTest, AFormPostFromAnotherOriginWithTheSessionCookieIsRefused) {
    const QString desktop = registerDesktop();
    // Here the link is opened directly, giving this browser its own session cookie.
    ASSERT_TRUE(browser->navigate(oneTimeLink(desktop)));
    ASSERT_EQ(heading(), "Your focus history");
    // This is the form token from the signed-in page, which the forged form below copies.
    const QString csrf = text("document.querySelector('input[name=csrf]').value");
    QString session;
    for (const QJsonValue& c : browser->cookies(site + "/"))
        if (c.toObject().value("name").toString() == "__Host-tw_session")
            session = c.toObject().value("value").toString();
    // The value is needed for the forged header; without a session, the refusal would prove
    // nothing.
    ASSERT_FALSE(session.isEmpty());

    // Another site's page posts the sign-out form, form token and all, and sends the stolen
    // cookie along with every request (SameSite would have kept the browser's own back).
    browser->call("Network.setExtraHTTPHeaders",
                  {{"headers", QJsonObject{{"Cookie", "__Host-tw_session=" + session}}}});
    // The action and the token are put into single-quoted attributes as they are, so the other
    // site's form posts to /signout with a valid token.
    ASSERT_TRUE(browser->navigate(otherSite(
        QStringLiteral("<form id=f method=post action='%1/signout'><input name=csrf value='%2'>"
                       "</form>")
            .arg(site, csrf))));
    // form.submit() posts straight away, as a navigation from the data: origin.
    ASSERT_TRUE(browser->evaluate("document.getElementById('f').submit(); true").toBool());
    // The wait needs both the /signout address and a rendered h1, so the refusal page has loaded
    // before it is read.
    ASSERT_TRUE(browser->waitFor("location.href.startsWith('" + site +
                                 "/signout') && "
                                 "document.querySelector('h1')"))
        << browser->error().toStdString();
    EXPECT_EQ(heading(), "Refused");
    // The forged header is cleared, so the next request carries only the browser's own cookie.
    // That request shows whether the session survived.
    browser->call("Network.setExtraHTTPHeaders", {{"headers", QJsonObject{}}});

    // Still signed in.
    ASSERT_TRUE(browser->navigate(site + "/history"));
    EXPECT_EQ(heading(), "Your focus history");
}

// Plain HTTPS requests with no browser: one listener answers pages as HTML and /v1 paths as JSON,
// with each side's own status codes.
TEST_F(WebBrowserTest, PagesAndTheApiShareTheServerEachWithItsOwnReplies) {
    struct Case {
        QString path;
        int status;
        QByteArray type;
    };
    const QList<Case> cases{
        {"/", 200, "text/html; charset=utf-8"},
        {"/history", 401, "text/html; charset=utf-8"},
        {"/static/live.js", 200, "text/javascript; charset=utf-8"},
        {"/v1/devices", 401, "application/json"},
        {"/v1", 404, "application/json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const Fetched f = fetch("GET", QUrl(site + c.path));
        EXPECT_EQ(f.status, c.status);
        // The headers are looked up by lowercase name.
        EXPECT_EQ(f.headers.value("content-type"), c.type);
        EXPECT_TRUE(f.headers.value("date").endsWith(" GMT")) << "every reply has a Date";
        // The Referrer-Policy check applies only to HTML replies.
        if (c.type.startsWith("text/html")) {
            EXPECT_EQ(f.headers.value("referrer-policy"), "no-referrer");
        }
    }
}

// Every page at a phone's width (390 CSS pixels, an iPhone) and a desktop's (1280), written to
// the folder TW_SERVER_SCREENSHOTS names.
TEST_F(WebBrowserTest, Screenshots) {
    const QString out = qEnvironmentVariable("TW_SERVER_SCREENSHOTS");
    // The test is skipped when the variable is unset or empty.
    if (out.isEmpty()) GTEST_SKIP() << "TW_SERVER_SCREENSHOTS names no folder";
    // mkpath also creates missing parent folders, and succeeds when the folder already exists.
    ASSERT_TRUE(QDir().mkpath(out));
    const QString desktop = registerDesktop();
    // 120 days, so the charts have months of data to draw.
    uploadDays(desktop, 120);
    browser->setTimeZone("Europe/Berlin");

    // An ASSERT inside this lambda returns only from the lambda: a failed shot fails the test, but
    // the remaining shots are still taken.
    auto shoot = [&](const QString& name) {
        const QByteArray png = browser->screenshot(true);
        ASSERT_FALSE(png.isEmpty()) << name.toStdString();
        // Opening WriteOnly truncates, so each run overwrites the previous PNG of the same name.
        QFile file(out + "/" + name + ".png");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png);
    };
    struct Width {
        const char* name;
        int width;
        int height;
        bool mobile;
    };
    // Two passes. The phone pass uses scale 2, while pairPhoneByTypedCode uses 3.
    for (const Width& w : {Width{"phone", 390, 844, true}, Width{"desktop", 1280, 800, false}}) {
        SCOPED_TRACE(w.name);
        browser->emulate(w.width, w.height, w.mobile ? 2 : 1, w.mobile,
                         w.mobile ? kIPhoneAgent : QString());
        const QString suffix = QStringLiteral("-") + w.name;
        ASSERT_TRUE(browser->navigate(site + "/"));
        shoot("landing" + suffix);
        // A made-up code fills the form, so the click below leads to the error view.
        ASSERT_TRUE(browser->navigate(site + "/pair?code=ABCDE-FGHJK"));
        shoot("pair" + suffix);
        ASSERT_TRUE(
            browser->evaluate("document.querySelector('form.pair button').click(); true").toBool());
        ASSERT_TRUE(browser->waitFor("document.querySelector('.error')"));
        shoot("pair-wrong-code" + suffix);
        // The same link path that WebTest expects to be refused as unknown; it gives the
        // failed-link page.
        ASSERT_TRUE(
            browser->navigate(site + "/signin/AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"));
        shoot("link-failed" + suffix);
        // Links work once, so each pass asks for a new one.
        ASSERT_TRUE(browser->navigate(oneTimeLink(desktop)));
        ASSERT_TRUE(
            browser->waitFor("location.pathname === '/history' && "
                             "document.body.dataset.tz === 'Europe/Berlin'"));
        shoot("history" + suffix);
        // Each pass pairs one more phone, so the desktop pass's history lists two.
        ASSERT_NO_FATAL_FAILURE(pairPhoneByTypedCode(desktop));
        // Pairing switched to the phone's emulation, so this pass's size is applied again before
        // the next shots.
        browser->emulate(w.width, w.height, w.mobile ? 2 : 1, w.mobile,
                         w.mobile ? kIPhoneAgent : QString());
        // The page is loaded again, so its layout uses the size just restored.
        ASSERT_TRUE(browser->navigate(site + "/phone"));
        shoot("phone" + suffix);
        ASSERT_TRUE(browser->navigate(site + "/history"));
        shoot("history-with-phone" + suffix);
    }
}

}  // namespace
}  // namespace tw::test
