// The storage suite's browser sessions: kept only by hash, expiring, extended, ended on sign-out,
// gone with their device and purged once expired; run with the suite on every backend.

#include <QCryptographicHash>
#include <QTimeZone>

#include "StorageSuite.h"

namespace tw::test {
namespace {

using server::WebSession;

// Its nonzero millisecond part makes every equality check on a read-back time, such as createdAt,
// cover milliseconds as well; all other instants here are offsets from it.
const QDateTime kT0 = QDateTime::fromMSecsSinceEpoch(1'765'000'000'456, QTimeZone::utc());

// SHA-256 digest of the text. Tokens and codes reach the storage only in this hashed form, and
// hashing the same text again is how later lookups find the same row.
QByteArray sha(const char* text) {
    return QCryptographicHash::hash(QByteArray(text), QCryptographicHash::Sha256);
}

// An empty ledger makes an "ios" phone and a non-empty one a "linux" desktop; the token is kept
// only as its hash, and both timestamps are kT0.
Device deviceOf(const QString& id, const QString& ledger, const char* token) {
    Device d;
    d.id = id;
    d.platform = ledger.isEmpty() ? QStringLiteral("ios") : QStringLiteral("linux");
    d.name = QStringLiteral("Device ") + id;
    d.ledgerID = ledger;
    d.tokenHash = sha(token);
    d.createdAt = kT0;
    d.lastSeenAt = kT0;
    return d;
}

// Every session belongs to account "a1" and is created at kT0. For example, sessionOf("s", "p1",
// 0, kT0.addDays(1)) gives p1 a session that expires one day after it was made.
WebSession sessionOf(const char* token, const QString& device, qint64 idleSeconds,
                     const QDateTime& expires) {
    return WebSession{sha(token), QStringLiteral("a1"), device, kT0, expires, idleSeconds};
}

// Account "a1": desktop "d1" and phone "p1" (joined by a pairing code).
void makeAccount(server::Storage& store) {
    // The account and its desktop d1, holding ledger L1 and the hash of token-1, are written in
    // one call.
    ASSERT_TRUE(store.createAccountWithDevice(
        Account{QStringLiteral("a1"), kT0},
        deviceOf(QStringLiteral("d1"), QStringLiteral("L1"), "token-1")));
    // The code is valid for 600 seconds from kT0 and is redeemed at kT0, inside that window.
    ASSERT_TRUE(
        store.addPairingCode(PairingCode{sha("code"), QStringLiteral("a1"), QStringLiteral("d1"),
                                         kT0, kT0.addSecs(600), std::nullopt}));
    // Redeeming adds p1 to the code's account with an empty ledger, so deviceOf makes it an "ios"
    // device.
    ASSERT_TRUE(store.redeemPairingCode(sha("code"), kT0, deviceOf("p1", {}, "token-2")));
}

TEST_P(StorageSuite, WebSessionsKeepEveryFieldAndExpire) {
    // An ASSERT failing inside makeAccount returns only from the helper; the wrapper stops this
    // test as well.
    ASSERT_NO_FATAL_FAILURE(makeAccount(*store));
    const WebSession phone = sessionOf("s-phone", "p1", 30 * 86400, kT0.addDays(30));
    ASSERT_TRUE(store->addWebSession(phone));
    ASSERT_TRUE(store->addWebSession(sessionOf("s-link", "d1", 0, kT0.addSecs(12 * 3600))));

    // Read one second after creation, long before the 30-day expiry.
    auto read = store->webSession(sha("s-phone"), kT0.addSecs(1));
    ASSERT_TRUE(read) << read.detail().toStdString();
    EXPECT_EQ(read->tokenHash, phone.tokenHash);
    EXPECT_EQ(read->accountID, "a1");
    EXPECT_EQ(read->deviceID, "p1");
    EXPECT_EQ(read->createdAt, kT0);
    EXPECT_EQ(read->expiresAt, kT0.addDays(30));
    EXPECT_EQ(read->idleSeconds, 30 * 86400);

    // A read at the exact expiry instant already counts as expired, so expiresAt is an exclusive
    // bound.
    EXPECT_EQ(store->webSession(sha("s-link"), kT0.addSecs(12 * 3600)).error(),
              StorageError::Expired);
    EXPECT_EQ(store->webSession(sha("unknown"), kT0).error(), StorageError::NotFound);

    // Each use may move the expiry on.
    ASSERT_TRUE(store->extendWebSession(sha("s-phone"), kT0.addDays(40)));
    // Day 35 is past the first 30-day expiry but before the extended day-40 one, so a successful
    // read proves the new expiry was stored.
    EXPECT_TRUE(store->webSession(sha("s-phone"), kT0.addDays(35)));
    EXPECT_EQ(store->extendWebSession(sha("unknown"), kT0).error(), StorageError::NotFound);
}

TEST_P(StorageSuite, WebSessionsRefuseTakenTokensAndUnknownDevices) {
    ASSERT_NO_FATAL_FAILURE(makeAccount(*store));
    ASSERT_TRUE(store->addWebSession(sessionOf("s", "p1", 0, kT0.addDays(1))));
    // The same token hash with a different device is refused, whatever the device.
    EXPECT_EQ(store->addWebSession(sessionOf("s", "d1", 0, kT0.addDays(2))).error(),
              StorageError::Conflict);
    // A device id the account does not have is reported as Conflict, not NotFound.
    EXPECT_EQ(store->addWebSession(sessionOf("t", "gone", 0, kT0.addDays(1))).error(),
              StorageError::Conflict);
    EXPECT_EQ(store->webSession(sha("s"), kT0)->deviceID, "p1") << "the first one stays";
}

TEST_P(StorageSuite, WebSessionsEndOnSignOutAndWithTheirDevice) {
    ASSERT_NO_FATAL_FAILURE(makeAccount(*store));
    for (const char* token : {"p-a", "p-b"})
        ASSERT_TRUE(store->addWebSession(sessionOf(token, "p1", 0, kT0.addDays(1))));
    ASSERT_TRUE(store->addWebSession(sessionOf("d-a", "d1", 0, kT0.addDays(1))));

    ASSERT_TRUE(store->removeWebSession(sha("p-a")));
    EXPECT_EQ(store->webSession(sha("p-a"), kT0).error(), StorageError::NotFound);
    // Removing a session hash that is already gone still succeeds.
    EXPECT_TRUE(store->removeWebSession(sha("p-a"))) << "signing out twice is fine";

    // Removing device p1 ends every one of its sessions, here "p-b".
    ASSERT_TRUE(store->removeDevice(QStringLiteral("a1"), QStringLiteral("p1")));
    EXPECT_EQ(store->webSession(sha("p-b"), kT0).error(), StorageError::NotFound);
    EXPECT_TRUE(store->webSession(sha("d-a"), kT0)) << "another device's session stays";
}

TEST_P(StorageSuite, PurgeForgetsExpiredWebSessions) {
    ASSERT_NO_FATAL_FAILURE(makeAccount(*store));
    // "old" expires ten seconds after kT0, before the purge time one day later; "new" expires nine
    // days after that.
    ASSERT_TRUE(store->addWebSession(sessionOf("old", "p1", 0, kT0.addSecs(10))));
    ASSERT_TRUE(store->addWebSession(sessionOf("new", "p1", 0, kT0.addDays(10))));
    ASSERT_TRUE(store->purgeExpired(kT0.addDays(1)));
    // Expired and purged alike read as gone or expired; the purged one is no longer there at all.
    EXPECT_EQ(store->webSession(sha("old"), kT0).error(), StorageError::NotFound);
    // Read exactly at the purge time, "new" is still there because its expiry is later.
    EXPECT_TRUE(store->webSession(sha("new"), kT0.addDays(1)));
}

}  // namespace
}  // namespace tw::test
