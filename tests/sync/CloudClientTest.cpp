#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "sync/CloudConfiguration.h"
#include "sync/CloudFixture.h"

namespace tw::test {
namespace {

using Kind = CloudError::Kind;

const QString kNotConfigured = QStringLiteral(
    "This build of Tarnwhistle has no website, so history sync is unavailable. "
    "Your history stays on this computer.");
const QString kRevoked = QStringLiteral(
    "This computer's connection expired or was revoked. Turn sync on again to reconnect.");

// The configured address.

TEST(CloudConfiguration, AcceptsOnlyAnHttpsHostWithAnEmptyPath) {
    const struct {
        const char* text;
        bool accepted;
    } cases[] = {
        {"https://tarnwhistle.example", true},
        {"https://tarnwhistle.example/", true},
        {"https://127.0.0.1:8443/", true},
        {"https://[::1]:8443", true},
        {"HTTPS://Tarnwhistle.Example/", true},
        {" https://tarnwhistle.example/ ", true},
        {"http://tarnwhistle.example/", false},
        {"ftp://tarnwhistle.example/", false},
        {"https://tarnwhistle.example/?a=1", false},
        {"https://tarnwhistle.example/?", false},
        {"https://tarnwhistle.example/#top", false},
        {"https://tarnwhistle.example/api", false},
        {"https://tarnwhistle.example//", false},
        {"https://anna@tarnwhistle.example/", false},
        {"https://anna:secret@tarnwhistle.example/", false},
        {"https://@tarnwhistle.example/", false},
        {"https://:@tarnwhistle.example/", false},
        {"https://tarnwhistle.example/#", false},
        {"https://tarnwhistle.example:8443/api/", false},
        {"https://", false},
        {"https:///path", false},
        {"tarnwhistle.example", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cloudconfig::websiteURL(QString::fromUtf8(c.text)).has_value(), c.accepted)
            << c.text;
    }
}

TEST(CloudConfiguration, ReadsTheWebsiteFromItsFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("CloudConfiguration.json"));
    const struct {
        const char* content;   // null: no file
        const char* expected;  // null: not configured
    } cases[] = {
        {nullptr, nullptr},
        {"", nullptr},
        {"not json", nullptr},
        {"[\"https://tarnwhistle.example/\"]", nullptr},
        {"{}", nullptr},
        {"{\"WebsiteURL\": 5}", nullptr},
        {"{\"WebsiteURL\": \"http://tarnwhistle.example/\"}", nullptr},
        {"{\"WebsiteURL\": \"https://tarnwhistle.example/\", \"Other\": 1}",
         "https://tarnwhistle.example/"},
    };
    for (const auto& c : cases) {
        QFile::remove(path);
        if (c.content) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.content);
        }
        const auto url = cloudconfig::load(path);
        if (c.expected) {
            EXPECT_EQ(url, QUrl(QString::fromUtf8(c.expected))) << (c.content ? c.content : "-");
        } else {
            EXPECT_FALSE(url) << (c.content ? c.content : "-");
        }
    }
}

TEST(CloudRecords, DeviceNameIsTheSystemsNameCutToEightyCharacters) {
    EXPECT_EQ(CloudClient::deviceName(QStringLiteral("Anna's laptop")), "Anna's laptop");
    EXPECT_EQ(CloudClient::deviceName(QString()), "My computer");
    EXPECT_EQ(CloudClient::deviceName(QStringLiteral("  ")), "My computer");
    EXPECT_EQ(CloudClient::deviceName(QString(100, u'x')), QString(80, u'x'));
    // Characters, not UTF-16 halves: a name is never cut inside one.
    const QString face = QStringLiteral("\U0001F600");
    EXPECT_EQ(CloudClient::deviceName(QString(79, u'a') + face + face), QString(79, u'a') + face);
}

TEST(CloudRecords, HeaderValues) {
    EXPECT_EQ(parseHttpDate("Tue, 08 Dec 2026 23:30:00 GMT"), at("UTC", 2026, 12, 8, 23, 30));
    EXPECT_EQ(parseHttpDate("Sun, 06 Nov 1994 08:49:37 UTC"), at("UTC", 1994, 11, 6, 8, 49, 37));
    for (const char* bad : {"", "Tue, 08 Dec 2026 23:30:00", "Tue, 8 Dec 2026 23:30:00 GMT",
                            "Tue, 31 Feb 2026 23:30:00 GMT", "Tue, 08 Dec 2026 25:30:00 GMT",
                            "Tuesday, 08-Dec-26 23:30:00 GMT", "1765236600"}) {
        EXPECT_FALSE(parseHttpDate(bad)) << bad;
    }
    EXPECT_EQ(parseRetryAfter("10"), 10.0);
    EXPECT_EQ(parseRetryAfter(" 0.5 "), 0.5);
    for (const char* bad : {"", "soon", "Wed, 21 Oct 2015 07:28:00 GMT", "-3", "inf", "nan"}) {
        EXPECT_FALSE(parseRetryAfter(bad)) << bad;
    }
}

using CloudClientTest = CloudFixture;

TEST_F(CloudClientTest, WithoutAWebsiteConnectingOnlySaysSo) {
    website = cloudconfig::websiteURL(QStringLiteral("http://127.0.0.1/"));
    EXPECT_FALSE(website);
    make();
    EXPECT_EQ(client->status(), kNotConfigured);
    client->connectToWebsite();
    EXPECT_EQ(client->status(), kNotConfigured);
    EXPECT_FALSE(client->busy());
    EXPECT_FALSE(client->connected());
    // An address given directly is checked as a configured one is.
    website = QUrl(site().url().toString() + QStringLiteral("api"));
    make();
    EXPECT_FALSE(client->websiteURL());
    client->connectToWebsite();
    EXPECT_TRUE(settle());
    EXPECT_TRUE(site().requests().isEmpty());
}

TEST_F(CloudClientTest, RegistersThisComputerAndKeepsItsCredential) {
    computerName.name = QStringLiteral("Anna's laptop");
    make();
    EXPECT_EQ(client->status(), "Connect your computer to view history on the website.");
    // The ledger identifier comes from the history and is kept.
    EXPECT_EQ(client->ledgerID(), model->history().ledgerID);
    EXPECT_EQ(ledgerStore.blob, uuidText(client->ledgerID()).toUtf8());

    QStringList statuses;
    QObject::connect(client.get(), &CloudClient::statusChanged,
                     [&](const QString& s) { statuses << s; });
    ASSERT_TRUE(connectNow());

    const QJsonArray registrations = sent(QStringLiteral("/v1/devices/register"));
    ASSERT_EQ(registrations.size(), 1);
    const QJsonObject body = bodyOf(registrations[0]);
    EXPECT_EQ(body.value("platform"), "linux");
    EXPECT_EQ(body.value("name"), "Anna's laptop");
    EXPECT_EQ(body.value("appVersion"), TW_VERSION);
    EXPECT_EQ(body.value("ledgerID"), uuidText(client->ledgerID()));
    EXPECT_EQ(header(registrations[0], "Content-Type"), "application/json");
    EXPECT_EQ(header(registrations[0], "Authorization"), "");

    const auto credential = storedCredential();
    ASSERT_TRUE(credential);
    EXPECT_EQ(credential->version, 2);
    EXPECT_EQ(credential->website, site().url().toString());
    EXPECT_EQ(client->thisDeviceID(), credential->deviceID);
    EXPECT_TRUE(defaults.boolValue(QStringLiteral("cloudHistorySyncEnabled")));

    // The refresh: nothing to upload yet, then the device list, which holds only this computer.
    EXPECT_TRUE(sent(QStringLiteral("/v1/history")).isEmpty());
    const QJsonArray lists = sent(QStringLiteral("/v1/devices"));
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(header(lists[0], "Authorization"), "Bearer " + credential->token);
    EXPECT_EQ(header(lists[0], "Content-Type"), "application/json");
    EXPECT_TRUE(client->devicesKnown());
    ASSERT_EQ(client->devices().size(), 1);
    EXPECT_EQ(client->devices()[0],
              (PairedDevice{credential->deviceID, "linux", "Anna's laptop", false}));
    EXPECT_FALSE(client->hasPhone());
    EXPECT_EQ(statuses, (QStringList{"Connected. Preparing your history…",
                                     "Connected. Start a focus session to sync your first day."}));

    // The next start finds the credential.
    make();
    EXPECT_TRUE(client->connected());
    EXPECT_EQ(client->status(), "Connected. History syncs automatically.");
    EXPECT_TRUE(client->hasPhone());  // no device list yet
}

TEST_F(CloudClientTest, ALedgerInUseGetsOneNewIdentity) {
    const struct {
        int conflicts;
        bool connects;
    } cases[] = {{1, true}, {2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.conflicts);
        site().reset();
        ledgerStore.blob.reset();
        store.blob.reset();
        make();
        const QUuid first = client->ledgerID();
        site().plan(QJsonObject{{"path", "/v1/devices/register"},
                                {"times", c.conflicts},
                                {"status", 409},
                                {"body", R"({"error": "This history belongs to another computer.",
                                            "code": "ledger_in_use"})"}});
        QStringList statuses;
        QObject::connect(client.get(), &CloudClient::statusChanged,
                         [&](const QString& s) { statuses << s; });
        client->connectToWebsite();
        EXPECT_TRUE(waitUntil([&] { return !client->busy(); }));
        EXPECT_TRUE(settle());

        const QJsonArray registrations = sent(QStringLiteral("/v1/devices/register"));
        ASSERT_EQ(registrations.size(), 2);
        EXPECT_EQ(bodyOf(registrations[0]).value("ledgerID"), uuidText(first));
        const QString second = bodyOf(registrations[1]).value("ledgerID").toString();
        EXPECT_NE(second, uuidText(first));
        EXPECT_EQ(uuidText(client->ledgerID()), second);
        EXPECT_EQ(ledgerStore.blob, second.toUtf8());
        ASSERT_FALSE(statuses.isEmpty());
        EXPECT_EQ(statuses[0], "This computer got a new sync identity. Connecting…");
        EXPECT_EQ(client->connected(), c.connects);
        if (!c.connects) {
            EXPECT_EQ(client->status(), "This history belongs to another computer.");
            EXPECT_FALSE(store.blob);
        }
    }
}

TEST_F(CloudClientTest, RegistrationFailuresLeaveItDisconnectedWithTheReason) {
    const struct {
        const char* name;
        QJsonObject plan;
        QString status;
    } cases[] = {
        {"server message",
         {{"status", 503}, {"body", R"({"error": "Down for maintenance."})"}},
         "Down for maintenance."},
        {"no message",
         {{"status", 500}, {"body", "<html>oops</html>"}},
         "The Tarnwhistle website is temporarily unavailable."},
        {"garbage reply",
         {{"status", 200}, {"body", "{\"token\": 5}"}},
         "The website sent an answer this computer could not read."},
        {"redirect",
         {{"status", 302}, {"headers", QJsonObject{{"Location", "/elsewhere"}}}},
         "The Tarnwhistle website is temporarily unavailable."},
        {"time-out", {{"delay", 60}}, "The request timed out."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        site().reset();
        make();
        QJsonObject plan = c.plan;
        plan.insert("path", "/v1/devices/register");
        site().plan(plan);
        if (plan.contains("delay")) {
            // A real time-out, kept short.
            client->request("POST", QStringLiteral("v1/devices/register"), QByteArray("{}"),
                            std::nullopt, 0.3, [&](CloudClient::Result r) {
                                ASSERT_TRUE(std::holds_alternative<CloudError>(r));
                                EXPECT_EQ(std::get<CloudError>(r).kind, Kind::transport);
                                EXPECT_EQ(std::get<CloudError>(r).description(), c.status);
                            });
            EXPECT_TRUE(settle());
            continue;
        }
        client->connectToWebsite();
        EXPECT_TRUE(waitUntil([&] { return !client->busy(); }));
        EXPECT_FALSE(client->connected());
        EXPECT_EQ(client->status(), c.status);
        EXPECT_FALSE(store.blob);
        EXPECT_TRUE(settle());
        // A redirect is not followed.
        EXPECT_TRUE(sent(QStringLiteral("/elsewhere")).isEmpty());
    }
}

TEST_F(CloudClientTest, ASecondConnectWhileOneRunsOnlySaysSo) {
    make();
    client->connectToWebsite();
    EXPECT_TRUE(client->busy());
    client->connectToWebsite();
    EXPECT_EQ(client->status(), "Still working on the last request. Try again in a moment.");
    EXPECT_TRUE(waitUntil([&] { return client->connected() && !client->busy(); }));
    EXPECT_TRUE(settle());
    EXPECT_EQ(sent(QStringLiteral("/v1/devices/register")).size(), 1);
}

TEST_F(CloudClientTest, TurningSyncOffWhileConnectingEndsTheAttempt) {
    make();
    startConnectingAnsweredLate();
    client->disconnectFromWebsite();
    // The switch is usable again at once.
    EXPECT_FALSE(client->busy());
    EXPECT_TRUE(settle());
    EXPECT_FALSE(client->connected());
    EXPECT_FALSE(store.blob);
    EXPECT_EQ(client->status(), "Sync stopped on this computer. Synced history is kept.");
    // The device the late answer made is removed from the website again.
    expectDeviceRemoved(QStringLiteral("late-device"), QStringLiteral("late-token"));
}

TEST_F(CloudClientTest, DisconnectRevokesTheDeviceAndForgetsTheCredential) {
    make();
    ASSERT_TRUE(connectNow());
    const Credential old = *storedCredential();
    const int generation = client->generation();
    client->disconnectFromWebsite();
    EXPECT_FALSE(client->connected());
    EXPECT_GT(client->generation(), generation);
    EXPECT_FALSE(store.blob);
    EXPECT_FALSE(client->devicesKnown());
    EXPECT_TRUE(client->devices().isEmpty());
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("cloudHistorySyncEnabled")));
    EXPECT_TRUE(defaults.contains(QStringLiteral("cloudHistorySyncEnabled")));
    EXPECT_EQ(client->status(), "Sync stopped on this computer. Synced history is kept.");
    EXPECT_TRUE(settle());
    expectDeviceRemoved(old.deviceID, old.token);
    EXPECT_TRUE(state().value("devices").toArray().isEmpty());
}

TEST_F(CloudClientTest, ALockedKeyringAtDisconnectIsFinishedAtTheNextStart) {
    make();
    ASSERT_TRUE(connectNow());
    const Credential old = *storedCredential();
    store.failRemove = true;
    client->disconnectFromWebsite();
    EXPECT_EQ(client->status(),
              "Sync is off. Could not remove the old keyring credential; revoke this computer on "
              "the website.");
    EXPECT_TRUE(settle());
    EXPECT_TRUE(store.blob);

    // The device is gone on the website already; the next start drops the credential again.
    site().reset();
    store.failRemove = false;
    make();
    EXPECT_FALSE(client->connected());
    EXPECT_FALSE(store.blob);
    EXPECT_EQ(client->status(), "Connect your computer to view history on the website.");
    EXPECT_TRUE(settle());
    EXPECT_EQ(sent(QStringLiteral("/v1/devices/") + old.deviceID).size(), 1);
}

TEST_F(CloudClientTest, StartUpReadsOnlyAValidCredentialOfThisWebsite) {
    const QString here = site().url().toString();
    const struct {
        const char* name;
        std::optional<QByteArray> blob;
        bool failRead;
        bool connected;
        QString status;
    } cases[] = {
        {"this website", Credential{2, "t", "d", "a", here}.encode(), false, true,
         "Connected. History syncs automatically."},
        {"another website", Credential{2, "t", "d", "a", "https://elsewhere.example/"}.encode(),
         false, false, "Connect your computer to view history on the website."},
        {"older version", Credential{1, "t", "d", "a", here}.encode(), false, false,
         "Connect your computer to view history on the website."},
        {"not a credential", QByteArray("{\"token\": \"t\"}"), false, false,
         "Connect your computer to view history on the website."},
        {"nothing stored", std::nullopt, false, false,
         "Connect your computer to view history on the website."},
        {"locked keyring", std::nullopt, true, false,
         "Could not read sync credentials from the keyring. Unlock your keyring and reconnect."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.blob = c.blob;
        store.failRead = c.failRead;
        make();
        EXPECT_EQ(client->connected(), c.connected);
        EXPECT_EQ(client->status(), c.status);
        EXPECT_EQ(store.blob, c.blob);  // a credential it cannot use is left alone
    }
}

TEST_F(CloudClientTest, TheLedgerIdentifierIsKeptOrTakenFromTheHistory) {
    const QUuid kept = QUuid::createUuid();
    ledgerStore.blob = uuidText(kept).toLower().toUtf8();
    make();
    EXPECT_EQ(client->ledgerID(), kept);
    EXPECT_EQ(ledgerStore.writes, 0);

    for (const QByteArray& bad : {QByteArray("not a uuid"), QByteArray("\xff\xfe")}) {
        ledgerStore.blob = bad;
        make();
        EXPECT_EQ(client->ledgerID(), model->history().ledgerID);
        EXPECT_EQ(ledgerStore.blob, uuidText(model->history().ledgerID).toUtf8());
    }
    // A keyring that cannot be written still gives an identifier.
    ledgerStore.blob.reset();
    ledgerStore.failWrite = true;
    make();
    EXPECT_EQ(client->ledgerID(), model->history().ledgerID);
}

TEST_F(CloudClientTest, AFailedCredentialWriteDoesNotConnectAndLeavesNoDeviceBehind) {
    make();
    store.failWrite = true;
    client->connectToWebsite();
    EXPECT_TRUE(waitUntil([&] { return !client->busy(); }));
    EXPECT_TRUE(settle());
    EXPECT_FALSE(client->connected());
    EXPECT_EQ(client->status(),
              "Could not save sync credentials in the keyring. Unlock your keyring and try again.");
    EXPECT_TRUE(state().value("devices").toArray().isEmpty());
}

TEST_F(CloudClientTest, A401LosesTheConnection) {
    make();
    ASSERT_TRUE(connectNow());
    const int generation = client->generation();
    site().plan(QJsonObject{{"path", "/v1/devices"}, {"status", 401}});
    client->refreshDevices();
    EXPECT_TRUE(waitUntil([&] { return !client->connected(); }));
    EXPECT_EQ(client->status(), kRevoked);
    EXPECT_GT(client->generation(), generation);
    EXPECT_FALSE(store.blob);
    EXPECT_FALSE(client->devicesKnown());
    EXPECT_TRUE(client->devices().isEmpty());
    // The user's choice stays: sync is still meant to be on.
    EXPECT_TRUE(defaults.boolValue(QStringLiteral("cloudHistorySyncEnabled")));

    // While not connected, a 401 changes nothing.
    site().plan(QJsonObject{{"path", "/v1/devices/register"}, {"status", 401}});
    client->connectToWebsite();
    EXPECT_TRUE(waitUntil([&] { return !client->busy(); }));
    EXPECT_EQ(client->status(),
              "This computer's connection expired or was revoked. Disconnect and connect it "
              "again.");
}

TEST_F(CloudClientTest, ALate401ForAnOldCredentialLeavesTheNewConnection) {
    make();
    ASSERT_TRUE(connectNow());
    const Credential old = *storedCredential();
    // The old device's removal is answered late, with 401.
    site().plan(
        QJsonObject{{"path", "/v1/devices/" + old.deviceID}, {"delay", 2}, {"status", 401}});
    client->disconnectFromWebsite();
    ASSERT_TRUE(connectNow());
    EXPECT_TRUE(settle());
    EXPECT_EQ(sent(QStringLiteral("/v1/devices/") + old.deviceID).size(), 1);
    EXPECT_TRUE(client->connected());
    EXPECT_NE(storedCredential()->token, old.token);
}

TEST_F(CloudClientTest, UnsafeDeviceIdentifiersAreNeverPutIntoAPath) {
    for (const QString& id : {QStringLiteral("../admin"), QStringLiteral("a/b"),
                              QStringLiteral("a?b"), QString(65, u'a'), QString()}) {
        SCOPED_TRACE(id.toStdString());
        site().reset();
        defaults.remove(QStringLiteral("cloudHistorySyncEnabled"));
        store.blob = Credential{2, "t", id, "a", site().url().toString()}.encode();
        make();
        ASSERT_TRUE(client->connected());
        client->disconnectFromWebsite();
        EXPECT_TRUE(settle());
        EXPECT_TRUE(site().requests().isEmpty());
    }
    EXPECT_TRUE(isSafeDeviceID(QString(64, u'a')));
    EXPECT_TRUE(isSafeDeviceID(QStringLiteral("dev_AZ-09")));
}

TEST_F(CloudClientTest, TheDateHeaderSetsTheClockOffset) {
    make();
    clock.jumpTo(at("UTC", 2026, 12, 8, 23, 29, 50));
    site().set(QJsonObject{{"date", "Tue, 08 Dec 2026 23:30:00 GMT"}});
    ASSERT_TRUE(connectNow());
    EXPECT_DOUBLE_EQ(client->clockOffset(), 10);
    EXPECT_EQ(client->serverNow(), clock.now() + 10);

    // A failed reply counts too; a reply whose date does not parse leaves the offset.
    const struct {
        const char* date;
        int status;
        double offset;
    } cases[] = {
        {"Tue, 08 Dec 2026 23:28:50 GMT", 500, -60},
        {"yesterday", 200, -60},
        {"Tue, 08 Dec 2026 23:29:50 GMT", 200, 0},
    };
    for (const auto& c : cases) {
        site().set(QJsonObject{{"date", c.date}});
        if (c.status != 200)
            site().plan(QJsonObject{{"path", "/v1/devices"}, {"status", c.status}});
        client->refreshDevices();
        EXPECT_TRUE(settle());
        EXPECT_DOUBLE_EQ(client->clockOffset(), c.offset) << c.date;
    }

    // A website clock an hour ahead, against the real clock.
    site().set(QJsonObject{{"date", ""}, {"dateOffset", 3600}});
    clock.jumpTo(Instant::fromDateTime(QDateTime::currentDateTimeUtc()));
    client->refreshDevices();
    EXPECT_TRUE(settle());
    EXPECT_NEAR(client->clockOffset(), 3600, 5);
}

TEST_F(CloudClientTest, FailuresCarryTheWebsitesWordsAndRetryAfter) {
    make();
    ASSERT_TRUE(connectNow());
    const struct {
        const char* name;
        QJsonObject plan;
        Kind kind;
        int status;
        std::optional<QString> message;
        std::optional<QString> code;
        std::optional<double> retryAfter;
    } cases[] = {
        {"429",
         {{"status", 429},
          {"headers", QJsonObject{{"Retry-After", "10"}}},
          {"body", R"({"error": "Slow down.", "code": "rate_limited"})"}},
         Kind::http,
         429,
         "Slow down.",
         "rate_limited",
         10.0},
        {"503 with a date",
         {{"status", 503},
          {"headers", QJsonObject{{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}}},
         Kind::http,
         503,
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"wrong types",
         {{"status", 400}, {"body", R"({"error": 5, "code": "x"})"}},
         Kind::http,
         400,
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"garbage",
         {{"status", 500}, {"body", "\x01\x02garbage"}},
         Kind::http,
         500,
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"redirect",
         {{"status", 302}, {"headers", QJsonObject{{"Location", "/v1/elsewhere"}}}},
         Kind::http,
         302,
         std::nullopt,
         std::nullopt,
         std::nullopt},
        // Qt sends a request again on a fresh connection when one is dropped unanswered.
        {"dropped connection",
         {{"close", true}, {"times", 10}},
         Kind::transport,
         0,
         std::nullopt,
         std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject plan = c.plan;
        plan.insert("path", "/v1/events");
        site().plan(plan);
        std::optional<std::optional<CloudError>> outcome;
        client->postEvent(QByteArray("{}"), [&](std::optional<CloudError> e) { outcome = e; });
        ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
        ASSERT_TRUE(*outcome);
        const CloudError& error = **outcome;
        EXPECT_EQ(error.kind, c.kind);
        EXPECT_EQ(error.status, c.status);
        EXPECT_EQ(error.failure.message, c.message);
        EXPECT_EQ(error.failure.code, c.code);
        EXPECT_EQ(error.failure.retryAfter, c.retryAfter);
        if (c.kind == Kind::transport) {
            EXPECT_FALSE(error.description().isEmpty());
        }
    }
    EXPECT_TRUE(settle());
    EXPECT_TRUE(sent(QStringLiteral("/v1/elsewhere")).isEmpty());
    EXPECT_TRUE(client->connected());
}

TEST_F(CloudClientTest, EventsArePostedWithTheCredential) {
    make();
    std::optional<std::optional<CloudError>> outcome;
    client->postEvent(QByteArray("{}"), [&](std::optional<CloudError> e) { outcome = e; });
    EXPECT_FALSE(outcome);  // answered from the event loop
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    ASSERT_TRUE(*outcome);
    EXPECT_EQ((*outcome)->kind, Kind::notConnected);

    ASSERT_TRUE(connectNow());
    const QByteArray event = R"({"id": "8E0AD0C4-4F5E-4D44-9F0B-4E4D0E6E2A11",
        "type": "focus_started", "mode": "focus", "startedAt": "2025-03-07T10:00:00Z",
        "endsAt": "2025-03-07T10:25:00Z", "durationSec": 1500,
        "sentAt": "2025-03-07T10:00:00Z"})";
    outcome.reset();
    client->postEvent(event, [&](std::optional<CloudError> e) { outcome = e; });
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    EXPECT_FALSE(*outcome);
    const QJsonArray events = state().value("events").toArray();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].toObject().value("event").toObject().value("type"), "focus_started");
    EXPECT_EQ(header(sent(QStringLiteral("/v1/events"))[0], "Authorization"),
              "Bearer " + storedCredential()->token);
}

TEST_F(CloudClientTest, TheWebsiteLinkOpensOnlyOnTheWebsitesOwnHost) {
    make();
    ASSERT_TRUE(connectNow());
    client->openWebsite(QStringLiteral("history"));
    EXPECT_TRUE(client->busy());
    EXPECT_TRUE(waitUntil([&] { return !client->busy(); }));
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened[0].host(), "127.0.0.1");
    EXPECT_EQ(browser.opened[0].scheme(), "https");
    EXPECT_EQ(bodyOf(sent(QStringLiteral("/v1/web/claim"))[0]).value("purpose"), "history");

    const QString insecure = QStringLiteral("The website returned an address that is not secure.");
    const struct {
        const char* url;
        QString status;
    } cases[] = {
        {"http://127.0.0.1/claim/x", insecure},
        {"https://elsewhere.example/claim/x", insecure},
        {"javascript:alert(1)", insecure},
        {"", insecure},
    };
    for (const auto& c : cases) {
        browser.opened.clear();
        site().set(QJsonObject{{"claimURL", c.url}});
        if (!*c.url) {
            site().plan(QJsonObject{
                {"path", "/v1/web/claim"}, {"status", 200}, {"body", R"({"url": "https://"})"}});
        }
        client->openWebsite(QStringLiteral("history"));
        EXPECT_TRUE(waitUntil([&] { return !client->busy(); }));
        EXPECT_TRUE(browser.opened.isEmpty()) << c.url;
        EXPECT_EQ(client->status(), c.status) << c.url;
    }
    // Not while another request of the user runs.
    site().set(QJsonObject{{"claimURL", ""}});
    const int claims = sent(QStringLiteral("/v1/web/claim")).size();
    client->startPairing();
    EXPECT_TRUE(client->busy());
    client->openWebsite(QStringLiteral("history"));
    EXPECT_TRUE(waitUntil([&] { return !client->busy(); }));
    EXPECT_TRUE(settle());
    EXPECT_EQ(sent(QStringLiteral("/v1/web/claim")).size(), claims);
}

}  // namespace
}  // namespace tw::test
