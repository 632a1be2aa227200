// The API's handlers over SQLite storage, on a clock of the test's own.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUrlQuery>

#include "ServerTestSupport.h"
#include "UnreachableStorage.h"
#include "server/api/Api.h"
#include "server/api/Tokens.h"
#include "server/storage/SqliteStorage.h"

namespace tw::test {
namespace {

using server::Api;
using server::ApiReply;
using server::ApiRequest;

// Canonical upper-case ledger id; other tests register more desktops by changing its first
// character, because a ledger can be held by only one device.
const QString kLedger = QStringLiteral("0B3C5A7E-1111-4222-8333-944455556666");

QJsonObject object(const ApiReply& reply) {
    return QJsonDocument::fromJson(reply.body).object();
}
// Gives the machine-readable error code of a reply, or an empty string when the body has no code.
QString codeOf(const ApiReply& reply) {
    return object(reply).value("code").toString();
}

QByteArray json(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// A desktop registration body; pass another ledger to register a second desktop, since a repeated
// ledger is refused with 409.
QJsonObject registration(const QString& ledger = kLedger) {
    return {{"platform", "linux"},
            {"name", "Anna's desk"},
            {"appVersion", "0.1.0"},
            {"ledgerID", ledger}};
}

// A valid focus_started event whose durationSec of 1500 matches the 25 minutes between its start
// and end.
QJsonObject event(const QString& id = "5C9B3E0A-8F7D-4E3C-9B1A-2D4E6F8A0B1C") {
    return {{"id", id},
            {"type", "focus_started"},
            {"mode", "focus"},
            {"startedAt", "2026-03-01T09:30:00Z"},
            {"endsAt", "2026-03-01T09:55:00Z"},
            {"durationSec", 1500},
            {"sentAt", "2026-03-01T09:30:01Z"}};
}

// Consecutive days starting at first, each with 60 seconds and one session; for example days(3)
// gives three successive ISO dates. Different first dates give batches that do not overlap.
QJsonArray days(int count, const QDate& first = QDate(2023, 1, 1)) {
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(QJsonObject{
            {"date", first.addDays(i).toString(Qt::ISODate)}, {"seconds", 60}, {"sessions", 1}});
    return list;
}

// Unlike the push fixture, the Api here is built on the first request, so a test can set limits in
// settings before that request.
class ApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(storage.open());
        settings.publicAddress = QUrl("https://focus.example.org/");
    }

    // Built lazily; any change to settings must come before the first call of send or api.
    Api& api() {
        if (!api_) api_ = std::make_unique<Api>(storage, settings, [this] { return now; });
        return *api_;
    }
    // Every request comes from the same default peer unless one is given, which matters for the
    // per-address limits.
    ApiReply send(const char* method, const QString& path, const QByteArray& body = {},
                  const QString& token = {}, const QString& peer = "192.0.2.1") {
        ApiRequest r;
        r.method = method;
        r.path = path;
        r.body = body;
        if (!token.isEmpty()) r.authorization = "Bearer " + token.toLatin1();
        r.peer = peer;
        return api().handle(r);
    }
    // Registers a desktop and gives its token.
    QString registerDesktop(const QString& ledger = kLedger) {
        const ApiReply reply = send("POST", "v1/devices/register", json(registration(ledger)));
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        return object(reply).value("token").toString();
    }
    // The body must be a JSON object even though it carries nothing; an array is refused with
    // invalid_json.
    QString pairingCode(const QString& token) {
        const ApiReply reply = send("POST", "v1/pairing-codes", "{}", token);
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        return object(reply).value("code").toString();
    }
    // The default peer differs from send's default, so redeem attempts are counted under an
    // address other than the desktop's.
    ApiReply redeem(const QString& code, const QString& peer = "192.0.2.7") {
        return send("POST", "v1/pairing/redeem",
                    json({{"code", code}, {"platform", "android"}, {"name", "Anna's phone"}}), {},
                    peer);
    }

    QTemporaryDir folder;
    server::SqliteStorage storage{folder.filePath("server.sqlite")};
    server::ApiSettings settings;
    QDateTime now = utc(2026, 3, 1, 9, 30);
    std::unique_ptr<Api> api_;
};

TEST_F(ApiTest, TheFirstRegistrationMakesAnAccountWithAHashedToken) {
    const ApiReply reply = send("POST", "v1/devices/register", json(registration()));
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    const QJsonObject answer = object(reply);
    const QString token = answer.value("token").toString();
    // 256 bits encoded as base64 without padding take ceil(256 / 6) = 43 characters.
    EXPECT_GE(token.size(), 43) << "at least 256 bits";
    EXPECT_FALSE(answer.value("accountID").toString().isEmpty());
    const auto device = storage.deviceByTokenHash(server::tokenHash(token));
    ASSERT_TRUE(device);
    EXPECT_EQ(device->id, answer.value("deviceID").toString());
    EXPECT_EQ(device->accountID, answer.value("accountID").toString());
    EXPECT_EQ(device->ledgerID, kLedger);
    EXPECT_EQ(device->name, "Anna's desk");
    // createdAt comes from the fixture's clock.
    EXPECT_EQ(device->createdAt, now);
    // The raw token must not appear anywhere in the stored hash bytes.
    EXPECT_FALSE(device->tokenHash.contains(token.toLatin1())) << "only the hash is kept";
}

TEST_F(ApiTest, ALedgerHeldByAnotherDeviceIsInUse) {
    registerDesktop();
    // The same ledger in lower case is the same ledger.
    const ApiReply reply =
        send("POST", "v1/devices/register", json(registration(kLedger.toLower())));
    // Ledgers compare without regard to case, so the lower-case copy collides with the registered
    // one.
    EXPECT_EQ(reply.status, 409);
    EXPECT_EQ(codeOf(reply), "ledger_in_use");
    EXPECT_FALSE(object(reply).value("error").toString().isEmpty());
    // A different ledger from the same address is still accepted.
    EXPECT_EQ(send("POST", "v1/devices/register",
                   json(registration("1B3C5A7E-1111-4222-8333-944455556666")))
                  .status,
              200);
}

TEST_F(ApiTest, ADesktopThatRemovedItselfRegistersItsLedgerAgain) {
    const QString token = registerDesktop();
    const QString id =
        object(send("GET", "v1/devices", {}, token)).value("devices")[0]["id"].toString();
    // The desktop deletes its own device with its own token, after which that token no longer
    // authenticates and the ledger is free again.
    ASSERT_EQ(send("DELETE", "v1/devices/" + id, {}, token).status, 200);
    EXPECT_EQ(send("GET", "v1/devices", {}, token).status, 401);
    EXPECT_EQ(send("POST", "v1/devices/register", json(registration())).status, 200);
}

TEST_F(ApiTest, RequestsWithoutAValidTokenAre401) {
    const QString token = registerDesktop();
    // Each call is tried with every malformed header; a DELETE of a device that does not exist and
    // a body of {} for events still give 401, so authentication is checked before lookup and
    // validation.
    const std::pair<const char*, QString> calls[] = {
        {"GET", "v1/devices"}, {"DELETE", "v1/devices/abc"}, {"POST", "v1/pairing-codes"},
        {"PUT", "v1/history"}, {"POST", "v1/events"},        {"POST", "v1/web/claim"}};
    // The headers cover: none, the scheme with no token, the scheme with an empty token, the wrong
    // scheme, the right token with one extra character, and an overlong token.
    const QByteArray headers[] = {"",
                                  "Bearer",
                                  "Bearer ",
                                  "Basic " + token.toLatin1(),
                                  "Bearer " + token.toLatin1() + "x",
                                  "Bearer " + QByteArray(300, 'a')};
    for (const auto& [method, path] : calls) {
        for (const QByteArray& header : headers) {
            // Built by hand rather than with send, so no peer is set and the header is used
            // exactly as given.
            ApiRequest r;
            r.method = method;
            r.path = path;
            r.body = "{}";
            r.authorization = header;
            const ApiReply reply = api().handle(r);
            EXPECT_EQ(reply.status, 401)
                << method << ' ' << path.toStdString() << " with " << header.toStdString();
            EXPECT_EQ(codeOf(reply), "unauthorized");
        }
    }
}

TEST_F(ApiTest, InvalidBodiesAreRefusedWithTheirReason) {
    const QString token = registerDesktop();
    QJsonObject noLedger = registration();
    noLedger.remove("ledgerID");
    QJsonObject phoneRegistering = registration("2B3C5A7E-1111-4222-8333-944455556666");
    phoneRegistering["platform"] = "ios";
    QJsonObject longName = registration("3B3C5A7E-1111-4222-8333-944455556666");
    longName["name"] = QString(201, 'x');
    QJsonObject extraKey = event();
    extraKey["extra"] = 1;
    QJsonObject missingKey = event();
    missingKey.remove("sentAt");
    QJsonObject badType = event();
    badType["type"] = "focus_exploded";
    QJsonObject badMode = event();
    badMode["mode"] = "nap";
    QJsonObject offsetTime = event();
    offsetTime["startedAt"] = "2026-03-01T09:30:00+01:00";
    QJsonObject lineBreak = event();
    lineBreak["startedAt"] = "2026-03-01T09:30:00Z\n";
    QJsonObject fraction = event();
    fraction["durationSec"] = 1.5;
    QJsonObject tooLong = event();
    tooLong["durationSec"] = 172801;
    QJsonObject badId = event("not-a-uuid");
    struct Case {
        const char* what;
        const char* method;
        QString path;
        QByteArray body;
        bool withToken;
        int status;
        const char* code;
    };
    // The body over the limit is all spaces, which is not valid JSON, yet it gets 413 rather than
    // invalid_json, so the size is checked before parsing.
    const Case cases[] = {
        {"not JSON", "POST", "v1/devices/register", "{", false, 400, "invalid_json"},
        {"an array", "POST", "v1/devices/register", "[]", false, 400, "invalid_json"},
        {"no ledger", "POST", "v1/devices/register", json(noLedger), false, 400, "invalid_request"},
        {"a phone", "POST", "v1/devices/register", json(phoneRegistering), false, 400,
         "invalid_request"},
        {"a long name", "POST", "v1/devices/register", json(longName), false, 400,
         "invalid_request"},
        {"an unknown key", "POST", "v1/events", json(extraKey), true, 400, "invalid_request"},
        {"a missing key", "POST", "v1/events", json(missingKey), true, 400, "invalid_request"},
        {"an unknown type", "POST", "v1/events", json(badType), true, 400, "invalid_request"},
        {"an unknown mode", "POST", "v1/events", json(badMode), true, 400, "invalid_request"},
        {"a time with an offset", "POST", "v1/events", json(offsetTime), true, 400,
         "invalid_request"},
        {"a time and a line break", "POST", "v1/events", json(lineBreak), true, 400,
         "invalid_request"},
        {"a fraction of a second", "POST", "v1/events", json(fraction), true, 400,
         "invalid_request"},
        {"over 48 hours", "POST", "v1/events", json(tooLong), true, 400, "invalid_request"},
        {"an id that is no UUID", "POST", "v1/events", json(badId), true, 400, "invalid_request"},
        {"days not a list", "PUT", "v1/history", R"({"days":{}})", true, 400, "invalid_request"},
        {"a bad date", "PUT", "v1/history",
         R"({"days":[{"date":"2026-02-30","seconds":1,"sessions":1}]})", true, 400,
         "invalid_request"},
        {"a day twice", "PUT", "v1/history",
         R"({"days":[{"date":"2026-02-01","seconds":1,"sessions":1},{"date":"2026-02-01","seconds":2,"sessions":1}]})",
         true, 400, "invalid_request"},
        {"too many seconds", "PUT", "v1/history",
         R"({"days":[{"date":"2026-02-01","seconds":172800.5,"sessions":1}]})", true, 400,
         "invalid_request"},
        {"negative sessions", "PUT", "v1/history",
         R"({"days":[{"date":"2026-02-01","seconds":1,"sessions":-1}]})", true, 400,
         "invalid_request"},
        {"no purpose", "POST", "v1/web/claim", "{}", true, 400, "invalid_request"},
        {"a purpose with a slash", "POST", "v1/web/claim", R"({"purpose":"../history"})", true, 400,
         "invalid_request"},
        {"a pairing body not an object", "POST", "v1/pairing-codes", "[1]", true, 400,
         "invalid_json"},
        {"a body over the limit", "PUT", "v1/history", QByteArray(256 * 1024 + 1, ' '), true, 413,
         "too_large"},
        {"an unknown path", "GET", "v1/nothing", {}, true, 404, "not_found"},
        {"a wrong method", "GET", "v1/history", {}, true, 405, "method_not_allowed"},
    };
    for (const Case& c : cases) {
        // Registration cases go without a token, since registration is the call that creates one.
        const ApiReply reply = send(c.method, c.path, c.body, c.withToken ? token : QString());
        EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body.toStdString();
        EXPECT_EQ(codeOf(reply), c.code) << c.what;
        EXPECT_FALSE(object(reply).value("error").toString().isEmpty()) << c.what;
    }
    // None of the refused history batches stored anything for the account.
    EXPECT_EQ(
        storage.history(storage.deviceByTokenHash(server::tokenHash(token))->accountID)->size(), 0);
}

TEST_F(ApiTest, HistoryComesInBatchesOfAtMost500Days) {
    const QString token = registerDesktop();
    const QString account = storage.deviceByTokenHash(server::tokenHash(token))->accountID;
    // 500 days is the most a single batch may hold.
    ApiReply reply = send("PUT", "v1/history", json({{"days", days(500)}}), token);
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    EXPECT_EQ(object(reply).value("accepted").toInt(), 500);
    // 501 days starting at a later date are refused as a whole with too_many_days.
    reply = send("PUT", "v1/history", json({{"days", days(501, QDate(2025, 1, 1))}}), token);
    EXPECT_EQ(reply.status, 413);
    EXPECT_EQ(codeOf(reply), "too_many_days");
    // A day sent again replaces what the website had.
    reply =
        send("PUT", "v1/history",
             json({{"days", QJsonArray{QJsonObject{
                                {"date", "2023-01-01"}, {"seconds", 1500.5}, {"sessions", 2}}}}}),
             token);
    ASSERT_EQ(reply.status, 200);
    // The stored count stays 500: the day sent again replaced its row instead of adding one, and
    // none of the 501 refused days was kept.
    const auto stored = storage.history(account);
    ASSERT_EQ(stored->size(), 500);
    // History seconds may be fractional, unlike an event's durationSec; at(0) is expected to be
    // the resent day, the earliest of the 500.
    EXPECT_DOUBLE_EQ(stored->at(0).day.seconds, 1500.5);
    EXPECT_EQ(stored->at(0).day.sessions, 2);
    // Each stored day carries the ledger of the desktop that sent it.
    EXPECT_EQ(stored->at(0).ledgerID, kLedger);
}

// With a limit of 600 days, 500 are stored and another 101 new days would make 601, so the second
// batch is refused with history_full.
TEST_F(ApiTest, ALedgerHoldsABoundedNumberOfDays) {
    settings.maxLedgerDays = 600;
    const QString token = registerDesktop();
    ASSERT_EQ(send("PUT", "v1/history", json({{"days", days(500)}}), token).status, 200);
    const ApiReply reply =
        send("PUT", "v1/history", json({{"days", days(101, QDate(2030, 1, 1))}}), token);
    EXPECT_EQ(reply.status, 413);
    EXPECT_EQ(codeOf(reply), "history_full");
}

TEST_F(ApiTest, AnEventIsStoredOnceWithTheTimeItArrived) {
    const QString token = registerDesktop();
    const QString account = storage.deviceByTokenHash(server::tokenHash(token))->accountID;
    // The id is kept in canonical upper case, whichever case it came in.
    const QJsonObject e = event("5c9b3e0a-8f7d-4e3c-9b1a-2d4e6f8a0b1c");
    EXPECT_EQ(send("POST", "v1/events", json(e), token).status, 200);
    // The retry arrives five seconds later; receivedAt must still be the time of the first
    // arrival.
    now = now.addSecs(5);
    EXPECT_EQ(send("POST", "v1/events", json(e), token).status, 200) << "a retry is accepted";
    const auto events =
        storage.events(account, QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc()), 10);
    ASSERT_EQ(events->size(), 1);
    const server::StoredEvent& stored = events->at(0);
    EXPECT_EQ(stored.id, "5C9B3E0A-8F7D-4E3C-9B1A-2D4E6F8A0B1C");
    EXPECT_EQ(stored.type, "focus_started");
    EXPECT_EQ(stored.endsAt, utc(2026, 3, 1, 9, 55));
    EXPECT_EQ(stored.durationSec, 1500);
    EXPECT_EQ(stored.receivedAt, utc(2026, 3, 1, 9, 30));
    // The stored JSON carries the same canonical id as the stored row.
    EXPECT_EQ(QJsonDocument::fromJson(stored.json).object().value("id").toString(), stored.id);
}

TEST_F(ApiTest, APairingCodeJoinsAPhoneOnceBeforeItExpires) {
    const QString token = registerDesktop();
    const ApiReply reply = send("POST", "v1/pairing-codes", "{}", token);
    ASSERT_EQ(reply.status, 200);
    const QJsonObject pairing = object(reply);
    const QString code = pairing.value("code").toString();
    // A code is valid for 600 seconds.
    EXPECT_EQ(pairing.value("expiresIn").toInt(), 600);
    // The QR link points at the public address with path /pair and the code as a query item.
    const QUrl qr(pairing.value("qr").toString());
    EXPECT_EQ(qr.scheme(), "https");
    EXPECT_EQ(qr.host(), "focus.example.org");
    EXPECT_EQ(qr.path(), "/pair");
    EXPECT_EQ(QUrlQuery(qr).queryItemValue("code"), code);
    // An issued code is already in normalized form.
    EXPECT_EQ(server::normalizedPairingCode(code), code);

    // Typed in lower case without the dash, it still pairs; once.
    now = now.addSecs(30);
    QString typed = code.toLower();
    typed.remove('-');
    const ApiReply joined = redeem(typed);
    ASSERT_EQ(joined.status, 200) << joined.body.toStdString();
    // After one successful redeem the code answers 410 pairing_code_used.
    EXPECT_EQ(redeem(code).status, 410);
    EXPECT_EQ(codeOf(redeem(code)), "pairing_code_used");

    const QJsonArray devices =
        object(send("GET", "v1/devices", {}, token)).value("devices").toArray();
    ASSERT_EQ(devices.size(), 2);
    // The list gives the desktop first and then the paired phone.
    EXPECT_EQ(devices[0]["platform"].toString(), "linux");
    EXPECT_EQ(devices[0]["appVersion"].toString(), "0.1.0");
    EXPECT_EQ(devices[1]["platform"].toString(), "android");
    EXPECT_EQ(devices[1]["name"].toString(), "Anna's phone");
    EXPECT_EQ(devices[1]["id"].toString(), object(joined).value("deviceID").toString());
    EXPECT_TRUE(devices[1]["pushEnabled"].isBool());
    EXPECT_TRUE(devices[1]["createdAt"].isString());
    // The phone's token is one of the account's.
    EXPECT_EQ(send("GET", "v1/devices", {}, object(joined).value("token").toString()).status, 200);

    const QString late = pairingCode(token);
    // The late code is redeemed exactly 600 seconds after it was issued, and that already counts
    // as expired.
    now = now.addSecs(600);
    const ApiReply expired = redeem(late);
    EXPECT_EQ(expired.status, 410);
    EXPECT_EQ(codeOf(expired), "pairing_code_expired");
    // A well-formed code that was never issued gives pairing_code_unknown; a malformed one is
    // refused before any lookup with invalid_request.
    EXPECT_EQ(codeOf(redeem("ABCDE-FGHJK")), "pairing_code_unknown");
    EXPECT_EQ(codeOf(redeem("nonsense")), "invalid_request");
}

TEST_F(ApiTest, GuessingPairingCodesIsSlowedDown) {
    settings.redeemAttemptsPerPeer = 3;
    settings.redeemAttemptsTotal = 4;  // a refused attempt counts only for its address
    const QString code = pairingCode(registerDesktop());
    // Three wrong codes from one address use up its per-address allowance.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(redeem("ABCDE-FGHJK").status, 404);
    // The fourth attempt from that address is refused before the code is looked at, even though
    // the code is right.
    ApiReply refused = redeem(code);
    EXPECT_EQ(refused.status, 429) << "even the right code waits";
    EXPECT_EQ(codeOf(refused), "too_many_attempts");
    EXPECT_EQ(refused.retryAfter, 600);
    // Other addresses together are held too.
    EXPECT_EQ(redeem("ABCDE-FGHJK", "198.51.100.1").status, 404);
    // A third address is now refused because the total of 4 is reached.
    EXPECT_EQ(redeem("ABCDE-FGHJK", "198.51.100.2").status, 429);
    // Once the window has passed, the right code pairs.
    now = now.addSecs(601);
    // The first code has expired by now, so a fresh one is needed, and kLedger is taken, so
    // another ledger is used.
    const QString fresh = pairingCode(registerDesktop("4B3C5A7E-1111-4222-8333-944455556666"));
    EXPECT_EQ(redeem(fresh).status, 200);
}

TEST_F(ApiTest, AnAccountHasABoundedNumberOfOpenPairingCodes) {
    // With at most two live codes, the third request is refused with a retry after 60 seconds.
    settings.maxLivePairingCodes = 2;
    const QString token = registerDesktop();
    pairingCode(token);
    pairingCode(token);
    const ApiReply refused = send("POST", "v1/pairing-codes", "{}", token);
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.retryAfter, 60);
    // After 600 seconds both codes have expired, stop counting as live, and a new one is allowed.
    now = now.addSecs(600);
    EXPECT_EQ(send("POST", "v1/pairing-codes", "{}", token).status, 200);
}

TEST_F(ApiTest, DevicesAreRemovedOnlyFromTheirOwnAccount) {
    const QString mine = registerDesktop();
    const QString theirs = registerDesktop("5B3C5A7E-1111-4222-8333-944455556666");
    const QString theirID =
        object(send("GET", "v1/devices", {}, theirs)).value("devices")[0]["id"].toString();
    // Another account's device is answered like one that does not exist, with 404 rather than 403.
    const ApiReply reply = send("DELETE", "v1/devices/" + theirID, {}, mine);
    EXPECT_EQ(reply.status, 404);
    // The other desktop's token still works, so nothing was removed.
    EXPECT_EQ(send("GET", "v1/devices", {}, theirs).status, 200);
}

TEST_F(ApiTest, AWebsiteLinkIsASingleUseHttpsAddressOfThisServer) {
    const QString token = registerDesktop();
    const ApiReply reply = send("POST", "v1/web/claim", R"({"purpose":"history"})", token);
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    const QUrl url(object(reply).value("url").toString());
    EXPECT_EQ(url.scheme(), "https");
    EXPECT_EQ(url.host(), "focus.example.org");
    ASSERT_TRUE(url.path().startsWith("/signin/"));
    // The secret is the rest of the path after /signin/.
    const QString secret = url.path().mid(QStringLiteral("/signin/").size());
    EXPECT_GE(secret.size(), 43);
    // Storage knows the link only by the hash of the secret; it can still be redeemed 299 seconds
    // later.
    const auto link = storage.redeemWebLink(server::tokenHash(secret), now.addSecs(299));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->purpose, "history");
    // A second redeem of the same link is refused with AlreadyUsed.
    EXPECT_EQ(storage.redeemWebLink(server::tokenHash(secret), now.addSecs(299)).error(),
              server::StorageError::AlreadyUsed);
}

TEST_F(ApiTest, RegistrationsPerAddressAndEventsPerDeviceAreBounded) {
    settings.registrationsPerPeer = 2;
    settings.eventsPerDevice = 2;
    const QString token = registerDesktop("6B3C5A7E-1111-4222-8333-944455556666");
    registerDesktop("7B3C5A7E-1111-4222-8333-944455556666");
    // Two registrations from the default address have used its allowance, so a third is refused
    // with a retry after an hour; kLedger is free, so the ledger is not what is refused.
    ApiReply refused = send("POST", "v1/devices/register", json(registration()));
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(codeOf(refused), "too_many_requests");
    EXPECT_EQ(refused.retryAfter, 3600);
    // The same ledger from a different address succeeds, so the limit is per address.
    EXPECT_EQ(send("POST", "v1/devices/register", json(registration()), {}, "198.51.100.9").status,
              200)
        << "another address is not held back";

    EXPECT_EQ(send("POST", "v1/events", json(event("00000000-0000-4000-8000-000000000001")), token)
                  .status,
              200);
    EXPECT_EQ(send("POST", "v1/events", json(event("00000000-0000-4000-8000-000000000002")), token)
                  .status,
              200);
    // The third event from the device within the window gets 429 with a retry after 600 seconds.
    refused = send("POST", "v1/events", json(event("00000000-0000-4000-8000-000000000003")), token);
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.retryAfter, 600);
    now = now.addSecs(601);
    // Once the window has passed, the same id is accepted; the refused attempt stored nothing, so
    // this is not a retry.
    EXPECT_EQ(send("POST", "v1/events", json(event("00000000-0000-4000-8000-000000000003")), token)
                  .status,
              200);
}

TEST(ApiWithoutDatabase, EveryRequestIs503WithRetryAfter) {
    UnreachableStorage storage;
    server::ApiSettings settings;
    settings.publicAddress = QUrl("https://focus.example.org/");
    // The fixed clock lambda captures nothing, since this test has no fixture.
    Api api(storage, settings, [] { return utc(2026, 3, 1); });
    const std::pair<const char*, const char*> calls[] = {{"POST", "v1/devices/register"},
                                                         {"GET", "v1/devices"},
                                                         {"PUT", "v1/history"},
                                                         {"POST", "v1/events"},
                                                         {"POST", "v1/pairing/redeem"}};
    // Every call, including those that need a token and those whose body is wrong for their path,
    // gets 503 with a retry after 5 seconds: the storage failure is reported before authentication
    // or validation can answer.
    for (const auto& [method, path] : calls) {
        ApiRequest r;
        r.method = method;
        r.path = path;
        r.authorization = "Bearer sometoken";
        r.body = json(registration());
        const ApiReply reply = api.handle(r);
        EXPECT_EQ(reply.status, 503) << path;
        EXPECT_EQ(reply.retryAfter, 5) << path;
        EXPECT_EQ(codeOf(reply), "unavailable") << path;
    }
}

}  // namespace
}  // namespace tw::test
