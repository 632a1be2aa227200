// The storage's behaviour, the same for every backend (SQLite and PostgreSQL).

#include <gtest/gtest.h>

#include <QCryptographicHash>

#include "server/StorageBackends.h"

namespace tw::test {
namespace {

using server::Account;
using server::Device;
using server::HistoryDay;
using server::PairingCode;
using server::StorageError;
using server::StoredEvent;
using server::WebLink;

// Builds a UTC instant from milliseconds since the Unix epoch, so no timestamp in the suite
// depends on the local time zone.
QDateTime utc(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}
// Its millisecond part makes each comparison of a read-back time cover milliseconds; every other
// instant is an offset from it.
const QDateTime kT0 = utc(1'765'000'000'123);

// SHA-256 digest of the text. The storage is given only hashes of tokens, codes and links, and a
// lookup hashes the same text again.
QByteArray hashOf(const char* text) {
    return QCryptographicHash::hash(QByteArray(text), QCryptographicHash::Sha256);
}

// An empty ledger makes a phone ("ios", no app version, push on); a non-empty one makes a "linux"
// desktop with app version 1.2.0 and push off. Both timestamps are kT0 plus atMs milliseconds, so
// atMs 5 gives kT0 + 5 ms.
Device deviceNamed(const QString& id, const QString& ledger, const char* token, qint64 atMs) {
    Device d;
    d.id = id;
    d.platform = ledger.isEmpty() ? QStringLiteral("ios") : QStringLiteral("linux");
    d.name = QStringLiteral("Device ") + id;
    d.appVersion = ledger.isEmpty() ? QString() : QStringLiteral("1.2.0");
    d.ledgerID = ledger;
    d.tokenHash = hashOf(token);
    d.pushEnabled = ledger.isEmpty();
    d.createdAt = kT0.addMSecs(atMs);
    d.lastSeenAt = d.createdAt;
    return d;
}

// Parameterized by backend name. Each test gets its own storage, opened in SetUp before the test
// body runs.
class StorageSuite : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        // A failed makeStorage leaves the storage empty and explains why in its error text, which
        // the assertion prints.
        made_ = makeStorage(QString::fromLatin1(GetParam()));
        ASSERT_TRUE(made_.storage) << made_.error.toStdString();
        auto opened = made_.storage->open();
        // A fatal failure in SetUp skips the test body, so no test runs against an unopened
        // storage.
        ASSERT_TRUE(opened) << opened.detail().toStdString();
    }
    // Usable only after SetUp's assertions have passed.
    server::Storage& storage() { return *made_.storage; }
    // An account "a1" whose desktop "d1" holds ledger "L1".
    void makeAccount() {
        // The hash of token-1 given here is what deviceByTokenHash finds d1 by later on.
        auto made = storage().createAccountWithDevice(
            Account{QStringLiteral("a1"), kT0},
            deviceNamed(QStringLiteral("d1"), QStringLiteral("L1"), "token-1", 0));
        ASSERT_TRUE(made) << made.detail().toStdString();
    }

    // Holds the storage under test; another() yields a second storage on the same database.
    StorageUnderTest made_;
};

TEST_P(StorageSuite, AnotherProcessOpensTheMigratedDatabase) {
    makeAccount();
    // A second storage on the same database, as another process would open it. Its open must
    // accept the schema the first one already migrated, and it must see the first one's rows.
    auto second = made_.another();
    auto opened = second->open();
    ASSERT_TRUE(opened) << opened.detail().toStdString();
    EXPECT_TRUE(second->ping());
    auto account = second->account(QStringLiteral("a1"));
    ASSERT_TRUE(account) << account.detail().toStdString();
    // createdAt read back equal to kT0 shows that its milliseconds survived the round trip.
    EXPECT_EQ(account->createdAt, kT0);
}

TEST_P(StorageSuite, DevicesKeepEveryField) {
    makeAccount();
    // Phone p1, with an empty ledger, created 5 ms after kT0.
    Device phone = deviceNamed(QStringLiteral("p1"), {}, "token-2", 5);
    ASSERT_TRUE(storage().addPairingCode(PairingCode{hashOf("code"), QStringLiteral("a1"),
                                                     QStringLiteral("d1"), kT0, kT0.addSecs(600),
                                                     std::nullopt}));
    // Redeemed one second after the code was issued, inside its 600-second window.
    auto added = storage().redeemPairingCode(hashOf("code"), kT0.addSecs(1), phone);
    ASSERT_TRUE(added) << added.detail().toStdString();

    auto byToken = storage().deviceByTokenHash(hashOf("token-1"));
    ASSERT_TRUE(byToken) << byToken.detail().toStdString();
    EXPECT_EQ(byToken->id, QStringLiteral("d1"));
    EXPECT_EQ(byToken->accountID, QStringLiteral("a1"));
    EXPECT_EQ(byToken->ledgerID, QStringLiteral("L1"));
    EXPECT_EQ(byToken->appVersion, QStringLiteral("1.2.0"));
    EXPECT_EQ(byToken->tokenHash, hashOf("token-1"));
    // d1 was built with a ledger, so deviceNamed turned push off; it must read back false.
    EXPECT_FALSE(byToken->pushEnabled);
    EXPECT_EQ(byToken->createdAt, kT0);

    auto list = storage().devices(QStringLiteral("a1"));
    ASSERT_TRUE(list);
    // The list holds d1 first and the redeemed phone p1 second.
    ASSERT_EQ(list->size(), 2);
    EXPECT_EQ(list->at(1).id, QStringLiteral("p1"));
    // The phone's empty ledger and app version come back empty.
    EXPECT_TRUE(list->at(1).ledgerID.isEmpty());
    EXPECT_TRUE(list->at(1).appVersion.isEmpty());
    EXPECT_TRUE(list->at(1).pushEnabled);
    EXPECT_EQ(list->at(1).createdAt, kT0.addMSecs(5));

    // touchDevice is addressed by device id alone, with no account.
    ASSERT_TRUE(storage().touchDevice(QStringLiteral("p1"), kT0.addSecs(99)));
    EXPECT_EQ(storage().device(QStringLiteral("a1"), QStringLiteral("p1"))->lastSeenAt,
              kT0.addSecs(99));
    // Device lookups are scoped by account, so a real device id under another account is NotFound.
    EXPECT_EQ(storage().device(QStringLiteral("other"), QStringLiteral("p1")).error(),
              StorageError::NotFound);
    EXPECT_EQ(storage().deviceByTokenHash(hashOf("nobody")).error(), StorageError::NotFound);
}

TEST_P(StorageSuite, ATakenLedgerOrTokenWritesNothing) {
    makeAccount();
    struct Case {
        const char* what;
        QString ledger;
        const char* token;
    };
    // d1 already holds ledger L1 in the first case and token-1 in the second; either clash must
    // fail the whole create.
    for (const Case& c : {Case{"ledger held", QStringLiteral("L1"), "token-9"},
                          Case{"token taken", QStringLiteral("L9"), "token-1"}}) {
        auto made = storage().createAccountWithDevice(
            Account{QStringLiteral("a2"), kT0},
            deviceNamed(QStringLiteral("d2"), c.ledger, c.token, 0));
        EXPECT_EQ(made.error(), StorageError::Conflict) << c.what;
        // No account a2 may remain after the failed create, so the account and its device are
        // written together or not at all.
        EXPECT_EQ(storage().account(QStringLiteral("a2")).error(), StorageError::NotFound)
            << c.what;
    }
    // Once its device is removed, the ledger can be registered again; its history stays.
    ASSERT_TRUE(storage().putHistory(QStringLiteral("a1"), QStringLiteral("L1"),
                                     {HistoryDay{QStringLiteral("2025-01-01"), 60, 1}}, kT0));
    // Removing d1 frees ledger L1 for registration but keeps the (a1, L1) history, as its count of
    // 1 shows.
    ASSERT_TRUE(storage().removeDevice(QStringLiteral("a1"), QStringLiteral("d1")));
    // Unlike removing a web session, removing the same device twice reports NotFound.
    EXPECT_EQ(storage().removeDevice(QStringLiteral("a1"), QStringLiteral("d1")).error(),
              StorageError::NotFound);
    EXPECT_EQ(storage().historyDays(QStringLiteral("a1"), QStringLiteral("L1")).value(), 1);
    // With d1 gone, both L1 and token-9 are free, so a2 can be created.
    EXPECT_TRUE(storage().createAccountWithDevice(
        Account{QStringLiteral("a2"), kT0},
        deviceNamed(QStringLiteral("d2"), QStringLiteral("L1"), "token-9", 0)));
}

TEST_P(StorageSuite, PairingCodesAreRedeemedOnceBeforeExpiry) {
    makeAccount();
    const QDateTime expiry = kT0.addSecs(600);
    ASSERT_TRUE(storage().addPairingCode(PairingCode{
        hashOf("live"), QStringLiteral("a1"), QStringLiteral("d1"), kT0, expiry, std::nullopt}));
    ASSERT_TRUE(storage().addPairingCode(PairingCode{
        hashOf("old"), QStringLiteral("a1"), QStringLiteral("d1"), kT0, expiry, std::nullopt}));
    // A second code with an existing hash is refused.
    EXPECT_EQ(storage()
                  .addPairingCode(PairingCode{hashOf("live"), QStringLiteral("a1"),
                                              QStringLiteral("d1"), kT0, expiry, std::nullopt})
                  .error(),
              StorageError::Conflict);
    // Both unused, unexpired codes count as live at kT0.
    EXPECT_EQ(storage().livePairingCodes(QStringLiteral("a1"), kT0).value(), 2);

    struct Case {
        const char* code;
        QDateTime at;
        std::optional<StorageError> error;
    };
    // n gives each case its own device id and token, p1 to p4, so a failure can only come from the
    // code itself.
    int n = 0;
    // Order matters. "old" redeemed at its exact expiry is Expired. "live" succeeds 1 ms before
    // expiry. Redeeming "live" again at kT0, earlier in time, is still AlreadyUsed, so a used code
    // stays used whatever the time.
    for (const Case& c :
         {Case{"unknown", kT0, StorageError::NotFound}, Case{"old", expiry, StorageError::Expired},
          Case{"live", expiry.addMSecs(-1), std::nullopt},
          Case{"live", kT0, StorageError::AlreadyUsed}}) {
        const QString id = QStringLiteral("p%1").arg(++n);
        QByteArray token = "phone-token-" + id.toLatin1();
        auto redeemed = storage().redeemPairingCode(hashOf(c.code), c.at,
                                                    deviceNamed(id, {}, token.constData(), 1));
        if (c.error) {
            EXPECT_EQ(redeemed.error(), *c.error) << c.code;
            EXPECT_EQ(storage().device(QStringLiteral("a1"), id).error(), StorageError::NotFound);
        } else {
            ASSERT_TRUE(redeemed) << redeemed.detail().toStdString();
            EXPECT_EQ(redeemed->accountID, QStringLiteral("a1"));
            EXPECT_TRUE(storage().device(QStringLiteral("a1"), id));
        }
    }
    // The used "live" code no longer counts; only "old" is live at kT0.
    EXPECT_EQ(storage().livePairingCodes(QStringLiteral("a1"), kT0).value(), 1);
}

TEST_P(StorageSuite, HistoryDaysAreReplacedPerLedger) {
    makeAccount();
    QList<HistoryDay> batch;
    // 500 consecutive days from 2024-01-01: day i has 1500.25 + i seconds and i % 7 sessions.
    for (int i = 0; i < 500; ++i) {
        batch.append(HistoryDay{QDate(2024, 1, 1).addDays(i).toString(Qt::ISODate), 1500.25 + i,
                                qint64(i % 7)});
    }
    ASSERT_TRUE(storage().putHistory(QStringLiteral("a1"), QStringLiteral("L1"), batch, kT0));
    // A second ledger L0 under the same account, with its days kept apart from L1's.
    ASSERT_TRUE(storage().putHistory(QStringLiteral("a1"), QStringLiteral("L0"),
                                     {HistoryDay{QStringLiteral("2024-01-01"), 0.125, 1}}, kT0));
    // Rewriting L1 with one day replaces only 2024-01-02. The count stays 500 and the other 499
    // days keep their values and updatedAt.
    ASSERT_TRUE(storage().putHistory(QStringLiteral("a1"), QStringLiteral("L1"),
                                     {HistoryDay{QStringLiteral("2024-01-02"), 42.5, 3}},
                                     kT0.addSecs(1)));
    EXPECT_EQ(storage().historyDays(QStringLiteral("a1"), QStringLiteral("L1")).value(), 500);
    auto all = storage().history(QStringLiteral("a1"));
    ASSERT_TRUE(all) << all.detail().toStdString();
    // 500 days of L1 plus 1 of L0.
    ASSERT_EQ(all->size(), 501);
    // L0's day comes first, then L1's days from 2024-01-01; the replaced 2024-01-02 carries the
    // newer updatedAt and the next day keeps kT0.
    EXPECT_EQ(all->at(0).ledgerID, QStringLiteral("L0"));
    EXPECT_EQ(all->at(0).day.seconds, 0.125);
    EXPECT_EQ(all->at(1).day.date, QStringLiteral("2024-01-01"));
    EXPECT_EQ(all->at(1).day.seconds, 1500.25);
    EXPECT_EQ(all->at(2).day.seconds, 42.5);
    EXPECT_EQ(all->at(2).day.sessions, 3);
    EXPECT_EQ(all->at(2).updatedAt, kT0.addSecs(1));
    EXPECT_EQ(all->at(3).updatedAt, kT0);
}

TEST_P(StorageSuite, EventsComeBackInArrivalOrder) {
    makeAccount();
    auto event = [](const char* id, qint64 receivedMs) {
        StoredEvent e;
        e.id = QString::fromLatin1(id);
        e.accountID = QStringLiteral("a1");
        e.deviceID = QStringLiteral("d1");
        e.type = QStringLiteral("focus_started");
        e.mode = QStringLiteral("focus");
        e.startedAt = kT0;
        e.endsAt = kT0.addSecs(1500);
        e.durationSec = 1500;
        e.sentAt = kT0.addMSecs(receivedMs - 1);
        e.receivedAt = kT0.addMSecs(receivedMs);
        e.json = QByteArray(R"({"id":")") + id + R"(","note":"ü \u0000"})";
        return e;
    };
    // Inserted out of order; e2 and e1 share a receivedAt of 10 ms.
    for (const auto& e : {event("e2", 10), event("e1", 10), event("e0", 5), event("e3", 20)})
        ASSERT_TRUE(storage().addEvent(e));
    // A repeated id is refused even with a different arrival time.
    EXPECT_EQ(storage().addEvent(event("e1", 30)).error(), StorageError::Conflict);

    // Reading from 10 ms with a limit of 2 leaves out e0 (5 ms) and returns e2 and e1 in the order
    // they were stored; the limit cuts e3 (20 ms).
    auto since = storage().events(QStringLiteral("a1"), kT0.addMSecs(10), 2);
    ASSERT_TRUE(since) << since.detail().toStdString();
    ASSERT_EQ(since->size(), 2);
    EXPECT_EQ(since->at(0).id, QStringLiteral("e2"));
    EXPECT_EQ(since->at(1).id, QStringLiteral("e1"));
    EXPECT_EQ(since->at(1).json, event("e1", 10).json);
    EXPECT_EQ(since->at(1).endsAt, kT0.addSecs(1500));
    EXPECT_EQ(since->at(1).durationSec, 1500);
    // An unknown account yields an empty list, not an error.
    EXPECT_TRUE(storage().events(QStringLiteral("other"), kT0, 10)->isEmpty());
}

TEST_P(StorageSuite, WebLinksAttemptsAndPurging) {
    makeAccount();
    const QDateTime expiry = kT0.addSecs(60);
    ASSERT_TRUE(
        storage().addWebLink(WebLink{hashOf("link"), QStringLiteral("a1"), QStringLiteral("d1"),
                                     QStringLiteral("history"), kT0, expiry, std::nullopt}));
    // At the exact expiry the link is Expired, and this failed try does not use it up: the next
    // redeem succeeds.
    EXPECT_EQ(storage().redeemWebLink(hashOf("link"), expiry).error(), StorageError::Expired);
    auto link = storage().redeemWebLink(hashOf("link"), kT0.addSecs(1));
    ASSERT_TRUE(link) << link.detail().toStdString();
    EXPECT_EQ(link->purpose, QStringLiteral("history"));
    // usedAt records the time of the redeem.
    EXPECT_EQ(link->usedAt, kT0.addSecs(1));
    EXPECT_EQ(storage().redeemWebLink(hashOf("link"), kT0.addSecs(2)).error(),
              StorageError::AlreadyUsed);
    EXPECT_EQ(storage().redeemWebLink(hashOf("none"), kT0).error(), StorageError::NotFound);

    const QString key = QStringLiteral("pair:203.0.113.9");
    // countAttempt(key, at, since) records this attempt and counts the key's attempts since the
    // second time. At +30 s with a cut-off of -30 s, kT0 and +30 give 2; at +61 s with a cut-off
    // of +1 s, kT0 drops out, and +30 and +61 give 2.
    EXPECT_EQ(storage().countAttempt(key, kT0, kT0.addSecs(-60)).value(), 1);
    EXPECT_EQ(storage().countAttempt(key, kT0.addSecs(30), kT0.addSecs(-30)).value(), 2);
    EXPECT_EQ(storage().countAttempt(key, kT0.addSecs(61), kT0.addSecs(1)).value(), 2);

    ASSERT_TRUE(storage().addPairingCode(PairingCode{
        hashOf("code"), QStringLiteral("a1"), QStringLiteral("d1"), kT0, expiry, std::nullopt}));
    // Purging at 61 s removes the link and the pairing code, both of which expired at 60 s.
    ASSERT_TRUE(storage().purgeExpired(expiry.addSecs(1)));
    // A read at kT0 would fall before the expiry, so NotFound shows the row is gone, not merely
    // expired.
    EXPECT_EQ(storage().redeemWebLink(hashOf("link"), kT0).error(), StorageError::NotFound);
    EXPECT_EQ(
        storage().redeemPairingCode(hashOf("code"), kT0, deviceNamed("p", {}, "t", 0)).error(),
        StorageError::NotFound);
    // The attempt at +61 s is not older than the purge: it and this one count.
    EXPECT_EQ(storage().countAttempt(key, expiry.addSecs(2), kT0).value(), 2);
}

// Every TEST_P runs once per backend, and the backend name becomes the instance's name suffix.
INSTANTIATE_TEST_SUITE_P(Backends, StorageSuite, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace tw::test
