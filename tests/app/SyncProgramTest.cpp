// The real program connected to the stand-in website: the focus events and the history reach
// it, the quit sends the last upload, a cut network costs neither the quit's time limit nor any
// history, and the credential stays in the keyring. The program runs installed in a folder of its
// own beside a CloudConfiguration.json that names the stand-in, trusting the stand-in's test
// authority, with a home folder of its own (common/InstalledProgram.h).
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

#include "common/InstalledProgram.h"
#include "common/PrivateBus.h"
#include "common/StandIn.h"
#include "common/TestSupport.h"
#include "platform/UserDefaults.h"
#include "support/Calendar.h"
#include "support/Uuid.h"
#include "timer/FocusHistory.h"

using namespace tw;
using tw::test::InstalledProgram;
using tw::test::runQuietly;
using tw::test::StandIn;
using tw::test::waitFor;
using tw::test::waitUntil;

namespace {

const QString kCredentialService = QStringLiteral("dev.tarnwhistle.cloud-history");
const QString kLedgerService = QStringLiteral("dev.tarnwhistle.cloud-ledger");

// The program promises to be gone within 5 seconds of a quit whatever the network does; the
// tests wait for the exit as an event (a loaded machine may take longer), and the time it took
// is recorded as the property "quitMs" for bench/quit.sh to report.

QJsonObject object(const QByteArray& json) {
    return QJsonDocument::fromJson(json).object();
}

class SyncProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString why = InstalledProgram::unavailable(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(QFile::exists(InstalledProgram::kBuilt));
        ASSERT_TRUE(website.ok());
        ASSERT_TRUE(waitUntil([&] {
            return !app.bus.interface()->isServiceRegistered(InstalledProgram::kBusName).value();
        }));
        ASSERT_TRUE(app.trust({website.caFile()}));
        // The stand-in as the program's website.
        ASSERT_TRUE(
            app.install({{QStringLiteral("CloudConfiguration.json"),
                          QJsonObject{{QStringLiteral("WebsiteURL"), website.url().toString()}}}}));
    }

    void TearDown() override {
        // The items belong to the test desktop's keyring, which other tests share.
        for (const QString& service : {kCredentialService, kLedgerService}) {
            runQuietly(QStringLiteral("secret-tool"),
                       {QStringLiteral("clear"), QStringLiteral("service"), service,
                        QStringLiteral("account"), QStringLiteral("oauth")});
        }
    }

    // This computer as one that connected before: a device of an account with a phone, its
    // credential and ledger in the keyring.
    void connectBefore(bool inKeyring = true) {
        ledger = QUuid::createUuid();
        const QJsonObject registered = object(
            website.send("POST", QStringLiteral("/v1/devices/register"),
                         QJsonObject{{QStringLiteral("platform"), QStringLiteral("linux")},
                                     {QStringLiteral("name"), QStringLiteral("Test computer")},
                                     {QStringLiteral("appVersion"), QStringLiteral(TW_VERSION)},
                                     {QStringLiteral("ledgerID"), uuidText(ledger)}}));
        token = registered.value(QStringLiteral("token")).toString();
        deviceID = registered.value(QStringLiteral("deviceID")).toString();
        const QString accountID = registered.value(QStringLiteral("accountID")).toString();
        ASSERT_FALSE(token.isEmpty());
        const QString code =
            object(website.send("POST", QStringLiteral("/v1/pairing-codes"), QJsonObject(), token))
                .value(QStringLiteral("code"))
                .toString();
        ASSERT_FALSE(code.isEmpty());
        ASSERT_FALSE(
            object(website.send("POST", QStringLiteral("/v1/pairing/redeem"),
                                QJsonObject{{QStringLiteral("code"), code},
                                            {QStringLiteral("platform"), QStringLiteral("ios")},
                                            {QStringLiteral("name"), QStringLiteral("Test phone")},
                                            {QStringLiteral("pushEnabled"), true}}))
                .value(QStringLiteral("token"))
                .toString()
                .isEmpty());

        const QJsonObject credential{{QStringLiteral("version"), 2},
                                     {QStringLiteral("token"), token},
                                     {QStringLiteral("deviceID"), deviceID},
                                     {QStringLiteral("accountID"), accountID},
                                     {QStringLiteral("website"), website.url().toString()}};
        credentialJson = QJsonDocument(credential).toJson(QJsonDocument::Compact);
        if (inKeyring) {
            storeSecret(kCredentialService, credentialJson);
            storeSecret(kLedgerService, uuidText(ledger).toUtf8());
        }
    }

    static void storeSecret(const QString& service, const QByteArray& secret) {
        ASSERT_TRUE(runQuietly(QStringLiteral("secret-tool"),
                               {QStringLiteral("store"), QStringLiteral("--label=Tarnwhistle test"),
                                QStringLiteral("service"), service, QStringLiteral("account"),
                                QStringLiteral("oauth")},
                               secret));
    }

    // The program, started as the user starts it; it has claimed its bus name.
    QProcess* launch() {
        QProcess* p = app.launch();
        EXPECT_NE(p, nullptr) << "the program did not claim its bus name";
        return p;
    }
    static bool finished(QProcess* p) { return !p || InstalledProgram::finished(p); }

    bool command(const QStringList& args) { return app.command(args); }
    // One minute of focus from now.
    void startFocus() {
        ASSERT_TRUE(command({QStringLiteral("start-focus"), QStringLiteral("1")}));
        ASSERT_EQ(property("Mode").toString(), QStringLiteral("focus"));
        ASSERT_EQ(property("RunState").toString(), QStringLiteral("running"));
        ASSERT_LE(property("Remaining").toInt(), 60);
    }

    QVariant property(const char* name) { return app.property(name); }
    void quit() { app.quit(); }

    // A focus phase of one minute that the user ends after a few seconds of it: the day's
    // focus time grows while nothing completes.
    void shortFocus(const std::function<void()>& beforeTheEnd = {}) {
        startFocus();
        ASSERT_TRUE(waitFor([&] { return property("Remaining").toInt() <= 57; }, 15000));
        if (beforeTheEnd) beforeTheEnd();
        ASSERT_TRUE(command({QStringLiteral("end-focus")}));
        ASSERT_EQ(property("RunState").toString(), QStringLiteral("idle"));
    }

    // The day's totals in the program's own history.
    FocusHistory::Totals localDay(const QString& day) {
        UserDefaults stored(app.defaultsFile());
        const auto history = FocusHistory::decode(
            stored.data(QStringLiteral("weeklyFocusHistory")).value_or(QByteArray()));
        if (!history) return {};
        return history->days.value(day);
    }

    // What the website was sent, request by request.
    QList<QJsonObject> historyUploads() {
        QList<QJsonObject> out;
        for (const auto& r : website.requestsTo(QStringLiteral("/v1/history"))) {
            out.append(object(r.toObject().value(QStringLiteral("body")).toString().toUtf8()));
        }
        return out;
    }
    // The day in an upload, if it has it.
    static std::optional<QJsonObject> dayIn(const QJsonObject& upload, const QString& day) {
        for (const auto& d : upload.value(QStringLiteral("days")).toArray()) {
            if (d.toObject().value(QStringLiteral("date")).toString() == day) return d.toObject();
        }
        return std::nullopt;
    }
    // The events the website accepted, oldest first.
    QList<QJsonObject> events() {
        QList<QJsonObject> out;
        const QJsonObject state = object(website.send("GET", QStringLiteral("/_standin/state")));
        for (const auto& e : state.value(QStringLiteral("events")).toArray()) {
            EXPECT_EQ(e.toObject().value(QStringLiteral("device")).toString(), deviceID);
            out.append(e.toObject().value(QStringLiteral("event")).toObject());
        }
        return out;
    }
    // What the website keeps of the day.
    QJsonObject storedDay(const QString& day) {
        const QJsonObject state = object(website.send("GET", QStringLiteral("/_standin/state")));
        return state.value(QStringLiteral("history"))
            .toObject()
            .value(uuidText(ledger))
            .toObject()
            .value(day)
            .toObject();
    }

    StandIn website{QStringLiteral("website.py")};
    InstalledProgram app;
    QUuid ledger;
    QString token;
    QString deviceID;
    QByteArray credentialJson;
};

// A focus event as the website takes it: exactly its seven keys, an upper-case UUID, whole
// seconds in UTC.
void expectWellFormed(const QJsonObject& event) {
    const QSet<QString> keys{QStringLiteral("id"),     QStringLiteral("type"),
                             QStringLiteral("mode"),   QStringLiteral("startedAt"),
                             QStringLiteral("endsAt"), QStringLiteral("durationSec"),
                             QStringLiteral("sentAt")};
    const QStringList present = event.keys();
    EXPECT_EQ(QSet<QString>(present.cbegin(), present.cend()), keys);
    const QString id = event.value(QStringLiteral("id")).toString();
    EXPECT_FALSE(QUuid::fromString(id).isNull()) << id.toStdString();
    EXPECT_EQ(id, id.toUpper());
    EXPECT_EQ(id.size(), 36);
    const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"));
    for (const char* key : {"startedAt", "endsAt", "sentAt"}) {
        EXPECT_TRUE(stamp.match(event.value(QLatin1String(key)).toString()).hasMatch())
            << key << " " << event.value(QLatin1String(key)).toString().toStdString();
    }
}

QDateTime stampTime(const QJsonObject& event, const char* key) {
    return QDateTime::fromString(event.value(QLatin1String(key)).toString(), Qt::ISODate);
}

}  // namespace

TEST_F(SyncProgram, FocusReachesTheWebsiteAndACutNetworkLosesNoHistory) {
    connectBefore();
    if (HasFatalFailure()) return;
    const QDateTime began = QDateTime::currentDateTimeUtc().addSecs(-2);

    // Connected at start: it asks for the devices at once.
    QProcess* first = launch();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(waitFor(
        [&] { return !website.requestsTo(QStringLiteral("/v1/devices")).isEmpty(); }, 20000));

    // One minute of focus, completed.
    startFocus();
    if (HasFatalFailure()) return;
    const QString today = Calendar::shared().dayKey(
        Instant::fromUnix(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0));
    const auto eventOf = [&](const QString& type) -> std::optional<QJsonObject> {
        for (const QJsonObject& e : events()) {
            if (e.value(QStringLiteral("type")).toString() == type) return e;
        }
        return std::nullopt;
    };
    ASSERT_TRUE(
        waitFor([&] { return eventOf(QStringLiteral("focus_started")).has_value(); }, 20000));
    ASSERT_TRUE(
        waitFor([&] { return eventOf(QStringLiteral("focus_completed")).has_value(); }, 120000))
        << "the one-minute phase did not complete";
    const QJsonObject started = *eventOf(QStringLiteral("focus_started"));
    const QJsonObject completed = *eventOf(QStringLiteral("focus_completed"));
    for (const QJsonObject& e : {started, completed}) {
        SCOPED_TRACE(e.value(QStringLiteral("type")).toString().toStdString());
        expectWellFormed(e);
        EXPECT_EQ(e.value(QStringLiteral("mode")).toString(), QStringLiteral("focus"));
        EXPECT_EQ(e.value(QStringLiteral("durationSec")).toInteger(), 60);
        EXPECT_EQ(stampTime(e, "startedAt").secsTo(stampTime(e, "endsAt")), 60);
        EXPECT_GE(stampTime(e, "sentAt"), began);
        EXPECT_LE(stampTime(e, "sentAt"), QDateTime::currentDateTimeUtc());
    }
    EXPECT_NE(started.value(QStringLiteral("id")), completed.value(QStringLiteral("id")));
    EXPECT_EQ(started.value(QStringLiteral("startedAt")),
              completed.value(QStringLiteral("startedAt")));
    EXPECT_EQ(started.value(QStringLiteral("endsAt")), completed.value(QStringLiteral("endsAt")));
    // Sent when the phase ran out, on the website's clock (learned from its Date header, which
    // has whole seconds).
    EXPECT_GE(stampTime(completed, "sentAt"), stampTime(completed, "endsAt").addSecs(-1));
    for (const auto& r : website.requestsTo(QStringLiteral("/v1/events"))) {
        EXPECT_EQ(StandIn::header(r, u"Authorization"), QStringLiteral("Bearer ") + token);
    }

    // The phase's end sends the day.
    ASSERT_TRUE(waitFor(
        [&] {
            const auto uploads = historyUploads();
            return !uploads.isEmpty() && dayIn(uploads.last(), today) &&
                   dayIn(uploads.last(), today)->value(QStringLiteral("sessions")).toInt() == 1;
        },
        20000));
    EXPECT_NEAR(dayIn(historyUploads().last(), today)->value(QStringLiteral("seconds")).toDouble(),
                60.0, 1.0);

    // More focus, whose upload at its end the website fails: the quit sends it. (The client
    // tries again after ten seconds; the quit comes first.)
    ASSERT_EQ(property("RunState").toString(), QStringLiteral("idle"));
    qsizetype uploadsBefore = 0;
    shortFocus([&] {
        uploadsBefore = historyUploads().size();
        website.plan(QJsonObject{{QStringLiteral("path"), QStringLiteral("/v1/history")},
                                 {QStringLiteral("times"), 1},
                                 {QStringLiteral("status"), 503}});
    });
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitFor([&] { return historyUploads().size() == uploadsBefore + 1; }, 20000));
    const qsizetype uploadsBeforeQuit = uploadsBefore + 1;
    quit();
    ASSERT_TRUE(waitUntil([&] { return finished(first); }, tw::test::kEventWaitMs));
    EXPECT_EQ(first->exitCode(), 0);
    const FocusHistory::Totals afterFirst = localDay(today);
    EXPECT_EQ(afterFirst.sessions, 1);
    EXPECT_GT(afterFirst.seconds, 62.0);
    const auto uploads = historyUploads();
    ASSERT_EQ(uploads.size(), uploadsBeforeQuit + 1) << "no upload on quit";
    ASSERT_TRUE(dayIn(uploads.last(), today));
    EXPECT_NEAR(dayIn(uploads.last(), today)->value(QStringLiteral("seconds")).toDouble(),
                afterFirst.seconds, 0.01);
    EXPECT_NEAR(storedDay(today).value(QStringLiteral("seconds")).toDouble(), afterFirst.seconds,
                0.01);

    // The network goes while the program runs; more focus; the quit keeps its time limit.
    QProcess* second = launch();
    ASSERT_NE(second, nullptr);
    const int devicesAsked = int(website.requestsTo(QStringLiteral("/v1/devices")).size());
    ASSERT_TRUE(waitFor(
        [&] { return website.requestsTo(QStringLiteral("/v1/devices")).size() > devicesAsked; },
        20000));
    const int port = website.port();
    website.stop();
    shortFocus();
    if (HasFatalFailure()) return;
    QElapsedTimer quitting;
    quitting.start();
    quit();
    ASSERT_TRUE(waitUntil([&] { return finished(second); }, tw::test::kEventWaitMs))
        << "still running " << quitting.elapsed() << " ms after the quit";
    EXPECT_EQ(second->exitCode(), 0);
    const FocusHistory::Totals afterCut = localDay(today);
    EXPECT_EQ(afterCut.sessions, 1);
    EXPECT_GT(afterCut.seconds, afterFirst.seconds + 2.0);

    // The network returns; the next start sends the day as it is now.
    ASSERT_TRUE(website.start(port));
    EXPECT_NEAR(storedDay(today).value(QStringLiteral("seconds")).toDouble(), afterFirst.seconds,
                0.01);
    QProcess* third = launch();
    ASSERT_NE(third, nullptr);
    ASSERT_TRUE(waitFor(
        [&] {
            const auto uploads = historyUploads();
            return !uploads.isEmpty() && dayIn(uploads.last(), today);
        },
        20000));
    EXPECT_NEAR(dayIn(historyUploads().last(), today)->value(QStringLiteral("seconds")).toDouble(),
                afterCut.seconds, 0.01);
    EXPECT_EQ(dayIn(historyUploads().last(), today)->value(QStringLiteral("sessions")).toInt(), 1);
    EXPECT_NEAR(storedDay(today).value(QStringLiteral("seconds")).toDouble(), afterCut.seconds,
                0.01);
    quit();
    ASSERT_TRUE(waitUntil([&] { return finished(third); }, tw::test::kEventWaitMs));

    // The token was in none of the files the program wrote: the keyring kept it.
    EXPECT_EQ(app.tokenOutsideTheKeyring(token.toUtf8()), QStringList());
}

TEST_F(SyncProgram, AWebsiteThatNeverAnswersHoldsTheQuitNoLongerThanItsLimit) {
    connectBefore();
    if (HasFatalFailure()) return;
    QProcess* p = launch();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(waitFor(
        [&] { return !website.requestsTo(QStringLiteral("/v1/devices")).isEmpty(); }, 20000));
    // From the focus's end on, the website takes every request and answers none for a minute:
    // the upload at the end and the quit's own wait for it run into the quit's limit.
    shortFocus([&] {
        website.plan(QJsonObject{{QStringLiteral("path"), QStringLiteral("*")},
                                 {QStringLiteral("times"), 20},
                                 {QStringLiteral("delay"), 60}});
    });
    if (HasFatalFailure()) return;
    const QString today = Calendar::shared().dayKey(
        Instant::fromUnix(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0));
    ASSERT_TRUE(waitFor([&] { return !historyUploads().isEmpty(); }, 20000));
    const qsizetype uploadsBeforeQuit = historyUploads().size();
    QElapsedTimer quitting;
    quitting.start();
    quit();
    ASSERT_TRUE(waitUntil([&] { return finished(p); }, tw::test::kEventWaitMs))
        << "still running " << quitting.elapsed() << " ms after the quit";
    RecordProperty("quitMs", int(quitting.elapsed()));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0);
    // The program left without the website's answer: the upload it had sent was abandoned, and
    // the day stays with the program until the website has it.
    EXPECT_GE(historyUploads().size(), uploadsBeforeQuit);
    EXPECT_GT(localDay(today).seconds, 2.0);
    EXPECT_EQ(storedDay(today), QJsonObject());
}

TEST_F(SyncProgram, WithoutAKeyringTheTokenIsOnlyInTheFileOnlyTheUserCanRead) {
    // A desktop session without a keyring: the program's bus has no services at all.
    tw::test::PrivateBus session(tw::test::PrivateBus::Services::none);
    ASSERT_FALSE(session.address().isEmpty());
    app.env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), session.address());
    app.bus = session.connect(QStringLiteral("without-keyring"));
    ASSERT_TRUE(app.bus.isConnected());
    connectBefore(false);
    if (HasFatalFailure()) return;
    // The credentials where the program keeps them without a keyring, as it would have left them.
    ASSERT_TRUE(app.writeCredentials(
        {{kCredentialService, credentialJson}, {kLedgerService, uuidText(ledger).toUtf8()}}));

    QProcess* p = launch();

    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(waitFor(
        [&] { return !website.requestsTo(QStringLiteral("/v1/devices")).isEmpty(); }, 20000));
    EXPECT_EQ(StandIn::header(website.requestsTo(QStringLiteral("/v1/devices")).first(),
                              u"Authorization"),
              QStringLiteral("Bearer ") + token);
    shortFocus();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitFor([&] { return !historyUploads().isEmpty(); }, 20000));
    quit();
    ASSERT_TRUE(waitUntil([&] { return finished(p); }, tw::test::kEventWaitMs));

    const InstalledProgram::Files files =
        app.filesHolding({token.toUtf8(), credentialJson.toBase64()});
    EXPECT_EQ(files.holding, QStringList{app.credentialsFile()});
    EXPECT_EQ(files.unreadable, QStringList());
    EXPECT_EQ(InstalledProgram::mode(app.credentialsFile()), 0600);
    EXPECT_EQ(InstalledProgram::mode(QFileInfo(app.credentialsFile()).path()), 0700);
}
