// More of the storage suite: every field kept as given, conflicts that write nothing, a batch of
// history, events' exact bytes; run with the suite on every backend.

#include <QCryptographicHash>
#include <QTimeZone>

#include "StorageSuite.h"

namespace tw::test {
namespace {

// A UTC time built from milliseconds since the epoch, so that values can carry a millisecond part.
QDateTime utcMs(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
}
// The reference moment has a nonzero millisecond part, so every stored time read back checks
// millisecond precision.
const QDateTime kT0 = utcMs(1'765'000'000'123);

// The raw 32-byte SHA-256 digest of the text (binary, not hex), used as the stored hash of tokens,
// codes and links.
QByteArray sha256Of(const char* text) {
    return QCryptographicHash::hash(QByteArray(text), QCryptographicHash::Sha256);
}

// An empty ledger gives a phone-like device (ios, no app version, push on). A ledger gives a
// desktop (linux, 1.2.0, push off). Both its creation and last-seen times are kT0 + atMs.
Device deviceNamed(const QString& id, const QString& ledger, const char* token, qint64 atMs) {
    Device d;
    d.id = id;
    d.platform = ledger.isEmpty() ? QStringLiteral("ios") : QStringLiteral("linux");
    d.name = QStringLiteral("Device ") + id;
    d.appVersion = ledger.isEmpty() ? QString() : QStringLiteral("1.2.0");
    d.ledgerID = ledger;
    d.tokenHash = sha256Of(token);
    d.pushEnabled = ledger.isEmpty();
    d.createdAt = kT0.addMSecs(atMs);
    d.lastSeenAt = d.createdAt;
    return d;
}

// An account "a1" whose desktop "d1" holds ledger "L1".
void makeAccount(server::Storage& store) {
    // Callers wrap this helper in ASSERT_NO_FATAL_FAILURE, because the ASSERT here returns only
    // from the helper.
    auto made = store.createAccountWithDevice(
        Account{QStringLiteral("a1"), kT0},
        deviceNamed(QStringLiteral("d1"), QStringLiteral("L1"), "token-1", 0));
    ASSERT_TRUE(made) << made.detail().toStdString();
}

// A second connection opened after the first has prepared the database must open it too, answer
// ping, and read the account with its millisecond-exact createdAt.
TEST_P(StorageSuite, AnotherProcessOpensTheMigratedDatabase) {
    ASSERT_NO_FATAL_FAILURE(makeAccount(*store));
    auto second = GetParam().reopen(folder.path());
    ASSERT_TRUE(second);
    auto opened = second->open();
    ASSERT_TRUE(opened) << opened.detail().toStdString();
    EXPECT_TRUE(second->ping());
    auto account = second->account(QStringLiteral("a1"));
    ASSERT_TRUE(account) << account.detail().toStdString();
    EXPECT_EQ(account->createdAt, kT0);
}

TEST_P(StorageSuite, DevicesKeepEveryField) {
    ASSERT_NO_FATAL_FAILURE(makeAccount(*store));
    // The phone is made at kT0 + 5 ms and redeemed one second later, well within the 600 s code.
    Device phone = deviceNamed(QStringLiteral("p1"), {}, "token-2", 5);
    ASSERT_TRUE(store->addPairingCode(PairingCode{sha256Of("code"), QStringLiteral("a1"),
                                                  QStringLiteral("d1"), kT0, kT0.addSecs(600),
                                                  std::nullopt}));
    auto added = store->redeemPairingCode(sha256Of("code"), kT0.addSecs(1), phone);
    ASSERT_TRUE(added) << added.detail().toStdString();

    auto byToken = store->deviceByTokenHash(sha256Of("token-1"));
    ASSERT_TRUE(byToken) << byToken.detail().toStdString();
    EXPECT_EQ(byToken->id, QStringLiteral("d1"));
    EXPECT_EQ(byToken->accountID, QStringLiteral("a1"));
    EXPECT_EQ(byToken->ledgerID, QStringLiteral("L1"));
    EXPECT_EQ(byToken->appVersion, QStringLiteral("1.2.0"));
    EXPECT_EQ(byToken->tokenHash, sha256Of("token-1"));
    EXPECT_FALSE(byToken->pushEnabled);
    EXPECT_EQ(byToken->createdAt, kT0);

    auto list = store->devices(QStringLiteral("a1"));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2);
    // The phone is at index 1 because devices come oldest first. Only the 5 ms difference
    // separates it from d1.
    EXPECT_EQ(list->at(1).id, QStringLiteral("p1"));
    EXPECT_TRUE(list->at(1).ledgerID.isEmpty());
    // An empty appVersion must come back empty.
    EXPECT_TRUE(list->at(1).appVersion.isEmpty());
    EXPECT_TRUE(list->at(1).pushEnabled);
    EXPECT_EQ(list->at(1).createdAt, kT0.addMSecs(5));

    ASSERT_TRUE(store->touchDevice(QStringLiteral("p1"), kT0.addSecs(99)));
    EXPECT_EQ(store->device(QStringLiteral("a1"), QStringLiteral("p1"))->lastSeenAt,
              kT0.addSecs(99));
    // Account "other" does not own p1, so the lookup by account and id finds nothing.
    EXPECT_EQ(store->device(QStringLiteral("other"), QStringLiteral("p1")).error(),
              StorageError::NotFound);
    EXPECT_EQ(store->deviceByTokenHash(sha256Of("nobody")).error(), StorageError::NotFound);
}

// Either way of colliding, with a ledger held by d1 or with d1's token hash, must fail with
// Conflict and leave no account a2.
TEST_P(StorageSuite, ATakenLedgerOrTokenWritesNothing) {
    ASSERT_NO_FATAL_FAILURE(makeAccount(*store));
    struct Case {
        const char* what;
        QString ledger;
        const char* token;
    };
    // The first case reuses L1 with a fresh token. The second uses a fresh ledger, L9, with d1's
    // token.
    for (const Case& c : {Case{"ledger held", QStringLiteral("L1"), "token-9"},
                          Case{"token taken", QStringLiteral("L9"), "token-1"}}) {
        auto made =
            store->createAccountWithDevice(Account{QStringLiteral("a2"), kT0},
                                           deviceNamed(QStringLiteral("d2"), c.ledger, c.token, 0));
        EXPECT_EQ(made.error(), StorageError::Conflict) << c.what;
        EXPECT_EQ(store->account(QStringLiteral("a2")).error(), StorageError::NotFound) << c.what;
    }
    // Once its device is removed, the ledger can be registered again; its history stays.
    ASSERT_TRUE(store->putHistory(QStringLiteral("a1"), QStringLiteral("L1"),
                                  {HistoryDay{QStringLiteral("2025-01-01"), 60, 1}}, kT0));
    ASSERT_TRUE(store->removeDevice(QStringLiteral("a1"), QStringLiteral("d1")));
    // A second removal of d1 reports NotFound.
    EXPECT_EQ(store->removeDevice(QStringLiteral("a1"), QStringLiteral("d1")).error(),
              StorageError::NotFound);
    // L1's day stays with a1 after its device is gone.
    EXPECT_EQ(store->historyDays(QStringLiteral("a1"), QStringLiteral("L1")).value(), 1);
    // With d1 removed, neither L1 nor any token stands in the way of a2 and d2.
    EXPECT_TRUE(store->createAccountWithDevice(
        Account{QStringLiteral("a2"), kT0},
        deviceNamed(QStringLiteral("d2"), QStringLiteral("L1"), "token-9", 0)));
}

// The last case retries "live" at kT0, earlier than its successful redemption. Once used, a code
// is refused at any time with AlreadyUsed.
TEST_P(StorageSuite, PairingCodesAreRedeemedOnceBeforeExpiry) {
    ASSERT_NO_FATAL_FAILURE(makeAccount(*store));
    const QDateTime expiry = kT0.addSecs(600);
    ASSERT_TRUE(store->addPairingCode(PairingCode{
        sha256Of("live"), QStringLiteral("a1"), QStringLiteral("d1"), kT0, expiry, std::nullopt}));
    ASSERT_TRUE(store->addPairingCode(PairingCode{
        sha256Of("old"), QStringLiteral("a1"), QStringLiteral("d1"), kT0, expiry, std::nullopt}));
    EXPECT_EQ(store
                  ->addPairingCode(PairingCode{sha256Of("live"), QStringLiteral("a1"),
                                               QStringLiteral("d1"), kT0, expiry, std::nullopt})
                  .error(),
              StorageError::Conflict);
    EXPECT_EQ(store->livePairingCodes(QStringLiteral("a1"), kT0).value(), 2);

    struct Case {
        const char* code;
        QDateTime at;
        std::optional<StorageError> error;
    };
    // n gives phones p1 to p4, each with its own token "phone-token-pN", so that no attempt can
    // fail on a taken token.
    int n = 0;
    for (const Case& c :
         {Case{"unknown", kT0, StorageError::NotFound}, Case{"old", expiry, StorageError::Expired},
          Case{"live", expiry.addMSecs(-1), std::nullopt},
          Case{"live", kT0, StorageError::AlreadyUsed}}) {
        const QString id = QStringLiteral("p%1").arg(++n);
        QByteArray token = "phone-token-" + id.toLatin1();
        auto redeemed = store->redeemPairingCode(sha256Of(c.code), c.at,
                                                 deviceNamed(id, {}, token.constData(), 1));
        if (c.error) {
            EXPECT_EQ(redeemed.error(), *c.error) << c.code;
            // A failed redemption must leave no device.
            EXPECT_EQ(store->device(QStringLiteral("a1"), id).error(), StorageError::NotFound);
        } else {
            ASSERT_TRUE(redeemed) << redeemed.detail().toStdString();
            EXPECT_EQ(redeemed->accountID, QStringLiteral("a1"));
            EXPECT_TRUE(store->device(QStringLiteral("a1"), id));
        }
    }
    // Only "old" still counts at kT0: its Expired attempt at the expiry did not consume it.
    EXPECT_EQ(store->livePairingCodes(QStringLiteral("a1"), kT0).value(), 1);
}

TEST_P(StorageSuite, HistoryDaysAreReplacedPerLedger) {
    ASSERT_NO_FATAL_FAILURE(makeAccount(*store));
    QList<HistoryDay> batch;
    for (int i = 0; i < 500; ++i) {
        // Day i holds 1500.25 + i seconds and i mod 7 sessions.
        batch.append(HistoryDay{QDate(2024, 1, 1).addDays(i).toString(Qt::ISODate), 1500.25 + i,
                                qint64(i % 7)});
    }
    ASSERT_TRUE(store->putHistory(QStringLiteral("a1"), QStringLiteral("L1"), batch, kT0));
    ASSERT_TRUE(store->putHistory(QStringLiteral("a1"), QStringLiteral("L0"),
                                  {HistoryDay{QStringLiteral("2024-01-01"), 0.125, 1}}, kT0));
    // This call names only the batch's second date, so L1 still has 500 days and only that day
    // changes.
    ASSERT_TRUE(store->putHistory(QStringLiteral("a1"), QStringLiteral("L1"),
                                  {HistoryDay{QStringLiteral("2024-01-02"), 42.5, 3}},
                                  kT0.addSecs(1)));
    EXPECT_EQ(store->historyDays(QStringLiteral("a1"), QStringLiteral("L1")).value(), 500);
    auto all = store->history(QStringLiteral("a1"));
    ASSERT_TRUE(all) << all.detail().toStdString();
    // 500 days of L1 plus 1 of L0 gives 501.
    ASSERT_EQ(all->size(), 501);
    // L0 comes first although it was written after L1, because the order is by ledger id and then
    // by date.
    EXPECT_EQ(all->at(0).ledgerID, QStringLiteral("L0"));
    // 0.125 and 1500.25 are exact in binary, so comparing the doubles with EXPECT_EQ is exact.
    EXPECT_EQ(all->at(0).day.seconds, 0.125);
    EXPECT_EQ(all->at(1).day.date, QStringLiteral("2024-01-01"));
    EXPECT_EQ(all->at(1).day.seconds, 1500.25);
    // The second L1 day carries the replacement's values and kT0 + 1 s. The third keeps the
    // batch's kT0.
    EXPECT_EQ(all->at(2).day.seconds, 42.5);
    EXPECT_EQ(all->at(2).day.sessions, 3);
    EXPECT_EQ(all->at(2).updatedAt, kT0.addSecs(1));
    EXPECT_EQ(all->at(3).updatedAt, kT0);
}

TEST_P(StorageSuite, EventsComeBackInArrivalOrder) {
    ASSERT_NO_FATAL_FAILURE(makeAccount(*store));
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
    // The events are stored as e2 and e1 at 10 ms, e0 at 5 ms and e3 at 20 ms.
    for (const auto& e : {event("e2", 10), event("e1", 10), event("e0", 5), event("e3", 20)})
        ASSERT_TRUE(store->addEvent(e));
    EXPECT_EQ(store->addEvent(event("e1", 30)).error(), StorageError::Conflict);

    // Since kT0 + 10 ms with a limit of 2: e0 is too early, e2 and e1 tie and come in storage
    // order, and e3 is cut off by the limit.
    auto since = store->events(QStringLiteral("a1"), kT0.addMSecs(10), 2);
    ASSERT_TRUE(since) << since.detail().toStdString();
    ASSERT_EQ(since->size(), 2);
    EXPECT_EQ(since->at(0).id, QStringLiteral("e2"));
    EXPECT_EQ(since->at(1).id, QStringLiteral("e1"));
    EXPECT_EQ(since->at(1).json, event("e1", 10).json);
    EXPECT_EQ(since->at(1).endsAt, kT0.addSecs(1500));
    EXPECT_EQ(since->at(1).durationSec, 1500);
    EXPECT_TRUE(store->events(QStringLiteral("other"), kT0, 10)->isEmpty());
}

TEST_P(StorageSuite, WebLinksAttemptsAndPurging) {
    ASSERT_NO_FATAL_FAILURE(makeAccount(*store));
    const QDateTime expiry = kT0.addSecs(60);
    ASSERT_TRUE(
        store->addWebLink(WebLink{sha256Of("link"), QStringLiteral("a1"), QStringLiteral("d1"),
                                  QStringLiteral("history"), kT0, expiry, std::nullopt}));
    // A redemption at the exact expiry fails with Expired without consuming the link, so the next
    // one succeeds.
    EXPECT_EQ(store->redeemWebLink(sha256Of("link"), expiry).error(), StorageError::Expired);
    auto link = store->redeemWebLink(sha256Of("link"), kT0.addSecs(1));
    ASSERT_TRUE(link) << link.detail().toStdString();
    EXPECT_EQ(link->purpose, QStringLiteral("history"));
    EXPECT_EQ(link->usedAt, kT0.addSecs(1));
    EXPECT_EQ(store->redeemWebLink(sha256Of("link"), kT0.addSecs(2)).error(),
              StorageError::AlreadyUsed);
    EXPECT_EQ(store->redeemWebLink(sha256Of("none"), kT0).error(), StorageError::NotFound);

    // Windows of 60 s: kT0 gives 1, and +30 s gives 2. At +61 s, with the window starting at +1 s,
    // kT0 drops out while +30 s and +61 s remain, so the count stays 2.
    const QString key = QStringLiteral("pair:203.0.113.9");
    EXPECT_EQ(store->countAttempt(key, kT0, kT0.addSecs(-60)).value(), 1);
    EXPECT_EQ(store->countAttempt(key, kT0.addSecs(30), kT0.addSecs(-30)).value(), 2);
    EXPECT_EQ(store->countAttempt(key, kT0.addSecs(61), kT0.addSecs(1)).value(), 2);

    ASSERT_TRUE(store->addPairingCode(PairingCode{
        sha256Of("code"), QStringLiteral("a1"), QStringLiteral("d1"), kT0, expiry, std::nullopt}));
    // The link and the code both expired at kT0 + 60 s, before the cutoff of +61 s. Redeeming at
    // kT0, when both would be valid, gives NotFound, so their rows are gone. The final count of 2
    // from a window starting at kT0 also shows the attempt at +30 s was purged.
    ASSERT_TRUE(store->purgeExpired(expiry.addSecs(1)));
    EXPECT_EQ(store->redeemWebLink(sha256Of("link"), kT0).error(), StorageError::NotFound);
    EXPECT_EQ(store->redeemPairingCode(sha256Of("code"), kT0, deviceNamed("p", {}, "t", 0)).error(),
              StorageError::NotFound);
    // The attempt at +61 s is not older than the purge: it and this one count.
    EXPECT_EQ(store->countAttempt(key, expiry.addSecs(2), kT0).value(), 2);
}

}  // namespace
}  // namespace tw::test
