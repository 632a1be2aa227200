#pragma once

// A headless Chromium driven over the DevTools protocol (a WebSocket on loopback): pages opened,
// phones emulated, scripts evaluated, screenshots taken. Waits are for DevTools events and for
// conditions in the page (a promise that settles on DOM changes), never for a guessed time.

#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebSocket>
#include <deque>
#include <memory>

#include "common/ChildProcess.h"
#include "common/RealBrowsers.h"
#include "common/TestSupport.h"

namespace tw::test {

class DevToolsBrowser {
public:
    // `spkiHashes`: base64 SHA-256 hashes of certificates' public keys the browser trusts
    // (a test's own server certificate).
    explicit DevToolsBrowser(const QStringList& spkiHashes) {
        QStringList args{
            QStringLiteral("--headless"),
            QStringLiteral("--remote-debugging-address=127.0.0.1"),
            QStringLiteral("--remote-debugging-port=0"),
            QStringLiteral("--user-data-dir=") + profile_.path(),
            QStringLiteral("--no-first-run"),
            QStringLiteral("--no-default-browser-check"),
            QStringLiteral("--disable-sync"),
            QStringLiteral("--disable-background-networking"),
            QStringLiteral("--disable-component-update"),
            QStringLiteral("--disable-extensions"),
            QStringLiteral("--password-store=basic"),
            QStringLiteral("--disable-gpu"),
            QStringLiteral("--hide-scrollbars"),
            QStringLiteral("--ignore-certificate-errors-spki-list=") +
                spkiHashes.join(QLatin1Char(',')),
            QStringLiteral("about:blank"),
        };
        // Chromium's sandbox refuses to run as root.
        if (::geteuid() == 0) args.prepend(QStringLiteral("--no-sandbox"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), profile_.path());
        process_ = std::make_unique<ChildProcess>(PrivateBrowser::chromiumProgram(), args, env);
    }
    ~DevToolsBrowser() {
        if (socket_.state() == QAbstractSocket::ConnectedState) {
            (void)call(QStringLiteral("Browser.close"), {}, /*inPage=*/false);
            socket_.close();
        }
        // The browser's helpers may still be writing into the profile as they end.
        process_.reset();
        waitUntil([this] { return QDir(profile_.path()).removeRecursively(); }, kEventWaitMs);
    }
    DevToolsBrowser(const DevToolsBrowser&) = delete;
    DevToolsBrowser& operator=(const DevToolsBrowser&) = delete;

    const QString& error() const { return error_; }

    // Connects to the browser and opens one page to drive.
    bool open() {
        const QString portFile = profile_.filePath(QStringLiteral("DevToolsActivePort"));
        // Chromium writes the file once it listens (its port, then the browser's path).
        if (!waitUntil([&] { return readPort(portFile); }, kEventWaitMs))
            return fail(QStringLiteral("no DevToolsActivePort: ") +
                        QString::fromLocal8Bit(process_->get().readAllStandardError()));
        QObject::connect(&socket_, &QWebSocket::textMessageReceived, &socket_,
                         [this](const QString& text) {
                             inbox_.push_back(QJsonDocument::fromJson(text.toUtf8()).object());
                         });
        socket_.open(endpoint_);
        if (!waitUntil([&] { return socket_.state() == QAbstractSocket::ConnectedState; },
                       kEventWaitMs))
            return fail(QStringLiteral("cannot reach DevTools at ") + endpoint_.toString());
        const QJsonObject target =
            call(QStringLiteral("Target.createTarget"), {{"url", "about:blank"}}, false);
        const QJsonObject attached =
            call(QStringLiteral("Target.attachToTarget"),
                 {{"targetId", target.value("targetId")}, {"flatten", true}}, false);
        session_ = attached.value("sessionId").toString();
        if (session_.isEmpty()) return fail(QStringLiteral("no page session"));
        for (const char* domain : {"Page.enable", "Runtime.enable", "Network.enable"})
            call(QString::fromLatin1(domain));
        call(QStringLiteral("Page.setLifecycleEventsEnabled"), {{"enabled", true}});
        return error_.isEmpty();
    }

    // A phone: its screen size (CSS pixels, at `scale`), touch, and its browser's user agent.
    void emulate(int width, int height, double scale, bool mobile, const QString& userAgent) {
        call(QStringLiteral("Emulation.setDeviceMetricsOverride"), {{"width", width},
                                                                    {"height", height},
                                                                    {"deviceScaleFactor", scale},
                                                                    {"mobile", mobile}});
        if (mobile) call(QStringLiteral("Emulation.setTouchEmulationEnabled"), {{"enabled", true}});
        if (!userAgent.isEmpty())
            call(QStringLiteral("Emulation.setUserAgentOverride"), {{"userAgent", userAgent}});
    }
    // The zone the page's clock and Intl report.
    void setTimeZone(const QString& zone) {
        call(QStringLiteral("Emulation.setTimezoneOverride"), {{"timezoneId", zone}});
    }

    // Goes to `url` and waits until the page (after any redirects) has loaded.
    bool navigate(const QString& url) {
        events_.clear();
        const QJsonObject result = call(QStringLiteral("Page.navigate"), {{"url", url}});
        if (result.contains("errorText") && !result.value("errorText").toString().isEmpty())
            return fail(QStringLiteral("navigation failed: ") +
                        result.value("errorText").toString());
        return waitForEvent(QStringLiteral("Page.loadEventFired"));
    }

    // Evaluates `expression` in the page; the value (JSON) it gives.
    QJsonValue evaluate(const QString& expression) {
        const QJsonObject result =
            call(QStringLiteral("Runtime.evaluate"),
                 {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}});
        if (result.contains("exceptionDetails")) return QJsonValue::Undefined;
        return result.value("result").toObject().value("value");
    }

    // Waits until `condition` (a JavaScript expression) holds in the page, across navigations:
    // the page itself settles a promise on every change of its document, and a page that goes
    // away is waited for again once the next one has loaded.
    bool waitFor(const QString& condition) {
        const QString watch = QStringLiteral(
                                  "new Promise((done) => { const check = () => { try { return "
                                  "!!(%1); } catch (e) { return false; } }; if (check()) { "
                                  "done(true); return; } const o = new MutationObserver(() => { "
                                  "if (check()) { o.disconnect(); done(true); } }); "
                                  "o.observe(document, {subtree: true, childList: true, "
                                  "characterData: true, attributes: true}); "
                                  "addEventListener('pagehide', () => done(false)); })")
                                  .arg(condition);
        QDeadlineTimer deadline(kEventWaitMs);
        while (!deadline.hasExpired()) {
            const QString before = error_;
            const bool held = evaluate(watch).toBool();
            error_ = before;  // a page that went away mid-way is no failure here
            if (held) return true;
            // The page went away: wait for the next one.
            waitForEvent(QStringLiteral("Page.loadEventFired"));
        }
        return fail(QStringLiteral("never held: ") + condition);
    }

    QJsonObject call(const QString& method, const QJsonObject& params = {}, bool inPage = true) {
        const int id = ++lastId_;
        QJsonObject message{{"id", id}, {"method", method}, {"params", params}};
        if (inPage && !session_.isEmpty()) message.insert("sessionId", session_);
        socket_.sendTextMessage(
            QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
        QJsonObject reply;
        const bool answered = waitUntil(
            [&] {
                while (!inbox_.empty()) {
                    QJsonObject m = inbox_.front();
                    inbox_.pop_front();
                    if (m.value("id").toInt() == id) {
                        reply = m;
                        return true;
                    }
                    if (m.contains("method")) events_.push_back(m);
                }
                return false;
            },
            kEventWaitMs);
        if (!answered) {
            fail(QStringLiteral("no answer to ") + method);
            return {};
        }
        if (reply.contains("error"))
            fail(method + QStringLiteral(": ") +
                 QString::fromUtf8(QJsonDocument(reply.value("error").toObject()).toJson()));
        return reply.value("result").toObject();
    }

    // The PNG of the page as it is: the viewport, or the whole page when `fullPage`.
    QByteArray screenshot(bool fullPage) {
        QJsonObject params{{"format", "png"}, {"captureBeyondViewport", fullPage}};
        if (fullPage) {
            const QJsonObject metrics = call(QStringLiteral("Page.getLayoutMetrics"));
            const QJsonObject size = metrics.value("cssContentSize").toObject();
            params.insert("clip", QJsonObject{{"x", 0},
                                              {"y", 0},
                                              {"width", size.value("width").toDouble()},
                                              {"height", size.value("height").toDouble()},
                                              {"scale", 1}});
        }
        return QByteArray::fromBase64(call(QStringLiteral("Page.captureScreenshot"), params)
                                          .value("data")
                                          .toString()
                                          .toLatin1());
    }

    // The browser's cookies for `url`.
    QJsonArray cookies(const QString& url) {
        return call(QStringLiteral("Network.getCookies"), {{"urls", QJsonArray{url}}})
            .value("cookies")
            .toArray();
    }

private:
    bool readPort(const QString& file) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) return false;
        const QList<QByteArray> lines = f.readAll().split('\n');
        if (lines.size() < 2 || lines[0].toInt() <= 0 || !lines[1].startsWith('/')) return false;
        endpoint_ = QUrl(QStringLiteral("ws://127.0.0.1:%1%2")
                             .arg(lines[0].toInt())
                             .arg(QString::fromLatin1(lines[1].trimmed())));
        return true;
    }

    bool waitForEvent(const QString& method) {
        const bool seen = waitUntil(
            [&] {
                while (!inbox_.empty()) {
                    events_.push_back(inbox_.front());
                    inbox_.pop_front();
                }
                while (!events_.empty()) {
                    const QJsonObject m = events_.front();
                    events_.pop_front();
                    if (m.value("method").toString() == method) return true;
                }
                return false;
            },
            kEventWaitMs);
        return seen || fail(QStringLiteral("no ") + method);
    }

    bool fail(const QString& why) {
        if (error_.isEmpty()) error_ = why;
        return false;
    }

    QTemporaryDir profile_;
    std::unique_ptr<ChildProcess> process_;
    QWebSocket socket_;
    QUrl endpoint_;
    QString session_;
    int lastId_ = 0;
    std::deque<QJsonObject> inbox_;
    std::deque<QJsonObject> events_;
    QString error_;
};

}  // namespace tw::test
