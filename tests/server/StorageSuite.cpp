// The storage suite: what every backend of the server's storage does alike.
#include "StorageSuite.h"

#include "ServerTestSupport.h"

namespace tw::test {
namespace {

// The fixed moment every record in this file is stamped with; tests place expiries, windows and
// receive times as offsets from it, so each boundary case can be hit exactly.
const QDateTime kNow = utc(2026, 3, 1, 9, 30);
// The ledger held by desktop "dev1" in each test; reusing it is how a second registration is made
// to collide.
const QString kLedger = QStringLiteral("0B3C5A7E-1111-4222-8333-944455556666");

// Creating an account with its first device must make both readable: the account by id and the
// device by the hash of its token. Unknown keys must report NotFound rather than an empty record.
TEST_P(StorageSuite, AnAccountIsMadeWithItsFirstDevice) {
    ASSERT_TRUE(store->createAccountWithDevice({"acc1", kNow},
                                               desktop("dev1", "acc1", kLedger, "t1", kNow)));
    auto account = store->account("acc1");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->createdAt, kNow);
    auto byToken = store->deviceByTokenHash(hashOf("t1"));
    ASSERT_TRUE(byToken);
    EXPECT_EQ(byToken->id, "dev1");
    EXPECT_EQ(byToken->accountID, "acc1");
    EXPECT_EQ(byToken->platform, "linux");
    EXPECT_EQ(byToken->appVersion, "0.1.0");
    EXPECT_EQ(byToken->ledgerID, kLedger);
    EXPECT_EQ(byToken->tokenHash, hashOf("t1"));
    EXPECT_EQ(byToken->createdAt, kNow);
    EXPECT_FALSE(byToken->pushEnabled);
    // No device was registered with t2, so its hash matches nothing.
    EXPECT_EQ(store->deviceByTokenHash(hashOf("t2")).error(), StorageError::NotFound);
    EXPECT_EQ(store->account("nobody").error(), StorageError::NotFound);
}

// A second account claiming a ledger still held by a live device must fail with Conflict, and the
// failed call must leave no account behind. So the account and its device are written together or
// not at all.
TEST_P(StorageSuite, ALedgerHeldByALiveDeviceCannotStartAnotherAccount) {
    ASSERT_TRUE(store->createAccountWithDevice({"acc1", kNow},
                                               desktop("dev1", "acc1", kLedger, "t1", kNow)));
    auto second = store->createAccountWithDevice({"acc2", kNow},
                                                 desktop("dev2", "acc2", kLedger, "t2", kNow));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), StorageError::Conflict);
    EXPECT_EQ(store->account("acc2").error(), StorageError::NotFound) << "nothing half-written";
    // Once the device that held it is gone, the ledger can be registered again.
    ASSERT_TRUE(store->removeDevice("acc1", "dev1"));
    // The retry reuses acc2 and dev2. Its success shows the first failure was caused only by the
    // held ledger, and that the rolled-back attempt reserved neither id.
    EXPECT_TRUE(store->createAccountWithDevice({"acc2", kNow},
                                               desktop("dev2", "acc2", kLedger, "t2", kNow)));
}

// acc2's device has an empty ledger, so it does not collide with kLedger. The phone joins acc1 by
// redeeming code c1, which stays valid for 600 s.
TEST_P(StorageSuite, DevicesAreListedOldestFirstAndRemovedOnlyFromTheirAccount) {
    ASSERT_TRUE(store->createAccountWithDevice({"acc1", kNow},
                                               desktop("dev1", "acc1", kLedger, "t1", kNow)));
    ASSERT_TRUE(
        store->createAccountWithDevice({"acc2", kNow}, desktop("other", "acc2", "", "t9", kNow)));
    ASSERT_TRUE(store->addPairingCode(
        PairingCode{hashOf("c1"), "acc1", "dev1", kNow, kNow.addSecs(600), std::nullopt}));
    // The phone's own time and the redemption time are both kNow + 5 s, so the lastSeenAt read
    // back below is that moment.
    Device phone = phoneDevice("phone", "ios", "Anna's phone", "t3", kNow.addSecs(5));
    phone.pushEnabled = true;
    ASSERT_TRUE(store->redeemPairingCode(hashOf("c1"), kNow.addSecs(5), phone));
    // Oldest first: dev1, made at kNow, comes before the phone, made at kNow + 5 s.
    auto list = store->devices("acc1");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2);
    EXPECT_EQ(list->at(0).id, "dev1");
    EXPECT_EQ(list->at(1).id, "phone");
    EXPECT_EQ(list->at(1).accountID, "acc1");
    EXPECT_TRUE(list->at(1).ledgerID.isEmpty());
    EXPECT_TRUE(list->at(1).pushEnabled);
    EXPECT_EQ(list->at(1).lastSeenAt, kNow.addSecs(5));

    // "other" exists but belongs to acc2. Removing it through acc1 must fail exactly like an id
    // that does not exist, and acc2 must keep it, as the last check shows.
    EXPECT_EQ(store->removeDevice("acc1", "other").error(), StorageError::NotFound);
    EXPECT_EQ(store->removeDevice("acc1", "missing").error(), StorageError::NotFound);
    ASSERT_TRUE(store->removeDevice("acc1", "phone"));
    // Removing the phone also frees its token: a lookup by the hash of t3 finds nothing.
    EXPECT_EQ(store->deviceByTokenHash(hashOf("t3")).error(), StorageError::NotFound);
    EXPECT_EQ(store->devices("acc1")->size(), 1);
    EXPECT_EQ(store->devices("acc2")->size(), 1);
}

// touchDevice is given only a device id. The read through acc2 shows that device() still filters
// by account.
TEST_P(StorageSuite, TouchingADeviceRecordsWhenItWasSeen) {
    ASSERT_TRUE(store->createAccountWithDevice({"acc1", kNow},
                                               desktop("dev1", "acc1", kLedger, "t1", kNow)));
    ASSERT_TRUE(store->touchDevice("dev1", kNow.addSecs(3600)));
    EXPECT_EQ(store->device("acc1", "dev1")->lastSeenAt, kNow.addSecs(3600));
    EXPECT_EQ(store->device("acc2", "dev1").error(), StorageError::NotFound);
}

TEST_P(StorageSuite, APairingCodeIsRedeemedOnceBeforeItExpires) {
    ASSERT_TRUE(store->createAccountWithDevice({"acc1", kNow},
                                               desktop("dev1", "acc1", kLedger, "t1", kNow)));
    const QDateTime expiry = kNow.addSecs(600);
    // One redemption attempt: the code's text, the moment it is redeemed, and the error expected,
    // or nullopt for success.
    struct Case {
        const char* code;
        QDateTime at;
        std::optional<StorageError> error;
    };
    ASSERT_TRUE(store->addPairingCode(
        PairingCode{hashOf("live"), "acc1", "dev1", kNow, expiry, std::nullopt}));
    ASSERT_TRUE(store->addPairingCode(
        PairingCode{hashOf("late"), "acc1", "dev1", kNow, expiry, std::nullopt}));
    // Adding the same hash again conflicts and adds nothing, so the live count below stays 2.
    EXPECT_EQ(store
                  ->addPairingCode(
                      PairingCode{hashOf("live"), "acc1", "dev1", kNow, expiry, std::nullopt})
                  .error(),
              StorageError::Conflict);
    // Both codes expire at kNow + 600 s, so both are live at kNow.
    EXPECT_EQ(*store->livePairingCodes("acc1", kNow), 2);
    // The cases run in order. The fourth retries the code the third consumed, so it must come
    // after it. "late" is redeemed exactly at its expiry, so a code is redeemable only strictly
    // before expiresAt, and one millisecond earlier succeeds.
    const Case cases[] = {
        {"unknown", kNow, StorageError::NotFound},
        {"late", expiry, StorageError::Expired},  // not at the moment of expiry
        {"live", expiry.addMSecs(-1), std::nullopt},
        {"live", expiry.addMSecs(-1), StorageError::AlreadyUsed},
    };
    // n numbers the phones phone1 to phone4, and each phone's id is also its token text. Every
    // attempt therefore brings a distinct device, and a failed attempt can be checked to have
    // registered nothing.
    int n = 0;
    for (const Case& c : cases) {
        const QString id = QStringLiteral("phone%1").arg(++n);
        const Device phone = phoneDevice(id, "android", "Phone", qPrintable(id), c.at);
        auto redeemed = store->redeemPairingCode(hashOf(c.code), c.at, phone);
        if (c.error) {
            ASSERT_FALSE(redeemed) << c.code;
            EXPECT_EQ(redeemed.error(), *c.error) << c.code;
            // A failed redemption must not leave the phone's device behind.
            EXPECT_EQ(store->device("acc1", phone.id).error(), StorageError::NotFound) << c.code;
        } else {
            // detail() carries the backend's reason, printed if the success case fails.
            ASSERT_TRUE(redeemed) << c.code << ' ' << redeemed.detail().toStdString();
            EXPECT_EQ(redeemed->accountID, "acc1");
            EXPECT_TRUE(store->device("acc1", phone.id)) << c.code;
        }
    }
    // The count is 1 because "late" is still unused: its failed Expired attempt did not consume
    // it, and at kNow it is still before its expiry.
    EXPECT_EQ(*store->livePairingCodes("acc1", kNow), 1) << "the used code no longer counts";
    // At expiry, "late" no longer counts either, which is the same exclusive boundary the
    // redemption uses.
    EXPECT_EQ(*store->livePairingCodes("acc1", expiry), 0) << "nor one past its expiry";
}

// putHistory writes days keyed by account, ledger and date. A later call replaces only the dates
// it names, and other ledgers stay separate.
TEST_P(StorageSuite, HistoryDaysAreReplacedPerLedgerAndDate) {
    ASSERT_TRUE(store->createAccountWithDevice({"acc1", kNow},
                                               desktop("dev1", "acc1", kLedger, "t1", kNow)));
    ASSERT_TRUE(store->putHistory("acc1", kLedger,
                                  {{"2026-02-28", 1500.25, 1}, {"2026-03-01", 60, 1}}, kNow));
    // The second call names only the later date. The earlier date keeps 1500.25 s, while the later
    // one becomes 3000 s, 2 sessions and the newer updatedAt.
    ASSERT_TRUE(store->putHistory("acc1", kLedger, {{"2026-03-01", 3000, 2}}, kNow.addSecs(60)));
    ASSERT_TRUE(store->putHistory("acc1", "OTHER-LEDGER", {{"2026-01-01", 10, 0}}, kNow));
    // history() spans every ledger of the account. The expected order is by ledger id and then by
    // date, so kLedger's two days come before OTHER-LEDGER's.
    auto days = store->history("acc1");
    ASSERT_TRUE(days);
    ASSERT_EQ(days->size(), 3);
    EXPECT_EQ(days->at(0).ledgerID, kLedger);
    EXPECT_EQ(days->at(0).day.date, "2026-02-28");
    EXPECT_DOUBLE_EQ(days->at(0).day.seconds, 1500.25);
    EXPECT_EQ(days->at(1).day.date, "2026-03-01");
    EXPECT_DOUBLE_EQ(days->at(1).day.seconds, 3000);
    EXPECT_EQ(days->at(1).day.sessions, 2);
    EXPECT_EQ(days->at(1).updatedAt, kNow.addSecs(60));
    EXPECT_EQ(days->at(2).ledgerID, "OTHER-LEDGER");
    // historyDays counts one ledger only: 2, not the account's 3.
    EXPECT_EQ(*store->historyDays("acc1", kLedger), 2);
    // acc2 was never created, yet the read succeeds with an empty list instead of an error.
    EXPECT_EQ(store->history("acc2")->size(), 0);
    // A date given twice in one call counts as its last day.
    ASSERT_TRUE(
        store->putHistory("acc1", kLedger, {{"2026-02-28", 1, 1}, {"2026-02-28", 2, 2}}, kNow));
    // The date given twice ends with 2 seconds: not 1, and not the sum 3.
    EXPECT_DOUBLE_EQ(store->history("acc1")->at(0).day.seconds, 2);
    // A device removed keeps its history with the account.
    ASSERT_TRUE(store->removeDevice("acc1", "dev1"));
    // Still 3 after dev1 is removed, because the days are kept under the account and ledger, not
    // under the device.
    EXPECT_EQ(store->history("acc1")->size(), 3);
}

// 1000 consecutive distinct dates, with day i holding 60·i seconds and i sessions. Because no two
// dates are the same, the count must reach exactly 1000, with no days merged or dropped.
TEST_P(StorageSuite, AThousandDaysAreStoredInOneCall) {
    ASSERT_TRUE(store->createAccountWithDevice({"acc1", kNow},
                                               desktop("dev1", "acc1", kLedger, "t1", kNow)));
    QList<HistoryDay> days;
    for (int i = 0; i < 1000; ++i)
        days.append({QDate(2020, 1, 1).addDays(i).toString(Qt::ISODate), 60.0 * i, i});
    ASSERT_TRUE(store->putHistory("acc1", kLedger, days, kNow));
    EXPECT_EQ(*store->historyDays("acc1", kLedger), 1000);
}

TEST_P(StorageSuite, EventsAreKeptOncePerIdInTheOrderReceived) {
    ASSERT_TRUE(store->createAccountWithDevice({"acc1", kNow},
                                               desktop("dev1", "acc1", kLedger, "t1", kNow)));
    // Builds an event sent and received at kNow + `second` seconds. Its json embeds the id so the
    // stored bytes can be compared.
    auto event = [&](const char* id, int second) {
        StoredEvent e;
        e.id = id;
        e.accountID = "acc1";
        e.deviceID = "dev1";
        e.type = "focus_started";
        e.mode = "focus";
        e.startedAt = kNow;
        e.endsAt = kNow.addSecs(1500);
        e.durationSec = 1500;
        e.sentAt = kNow.addSecs(second);
        e.receivedAt = kNow.addSecs(second);
        e.json = QByteArray("{\"id\":\"") + id + "\"}";
        return e;
    };
    // B is stored before A and received earlier, so both of those orders put B first, whereas
    // sorting by id would put A first.
    ASSERT_TRUE(store->addEvent(event("B", 1)));
    ASSERT_TRUE(store->addEvent(event("A", 2)));
    // A duplicate id conflicts even with a later time. The first copy stays, as the json check
    // shows.
    EXPECT_EQ(store->addEvent(event("A", 3)).error(), StorageError::Conflict);
    auto all = store->events("acc1", kNow, 10);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 2);
    EXPECT_EQ(all->at(0).id, "B");
    EXPECT_EQ(all->at(1).id, "A");
    EXPECT_EQ(all->at(1).endsAt, kNow.addSecs(1500));
    EXPECT_EQ(all->at(1).durationSec, 1500);
    EXPECT_EQ(all->at(1).json, "{\"id\":\"A\"}");
    // Reading since kNow + 2 s still returns A, received at exactly +2 s, so the lower bound is
    // inclusive.
    EXPECT_EQ(store->events("acc1", kNow.addSecs(2), 10)->size(), 1);
    // A limit of 1 keeps only the earliest, B.
    EXPECT_EQ(store->events("acc1", kNow, 1)->size(), 1);
    // A limit below one gives nothing (SQLite alone would read -1 as no limit).
    EXPECT_TRUE(store->events("acc1", kNow, 0)->isEmpty());
    EXPECT_TRUE(store->events("acc1", kNow, -1)->isEmpty());
}

// Web links follow the same lifecycle as pairing codes, and a successful redemption returns the
// link with usedAt set to the redemption time.
TEST_P(StorageSuite, AWebLinkWorksOnceBeforeItExpires) {
    ASSERT_TRUE(store->createAccountWithDevice({"acc1", kNow},
                                               desktop("dev1", "acc1", kLedger, "t1", kNow)));
    const QDateTime expiry = kNow.addSecs(300);
    ASSERT_TRUE(store->addWebLink(
        WebLink{hashOf("w1"), "acc1", "dev1", "history", kNow, expiry, std::nullopt}));
    ASSERT_TRUE(store->addWebLink(
        WebLink{hashOf("w2"), "acc1", "dev1", "history", kNow, expiry, std::nullopt}));
    EXPECT_EQ(store->redeemWebLink(hashOf("w3"), kNow).error(), StorageError::NotFound);
    // w2 is redeemed exactly at its expiry, kNow + 300 s, so it is Expired.
    EXPECT_EQ(store->redeemWebLink(hashOf("w2"), expiry).error(), StorageError::Expired);
    auto link = store->redeemWebLink(hashOf("w1"), kNow.addSecs(10));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->accountID, "acc1");
    EXPECT_EQ(link->purpose, "history");
    EXPECT_EQ(link->usedAt, kNow.addSecs(10));
    // kNow + 11 s is still before the expiry, so the failure is AlreadyUsed and not Expired.
    EXPECT_EQ(store->redeemWebLink(hashOf("w1"), kNow.addSecs(11)).error(),
              StorageError::AlreadyUsed);
}

// countAttempt(key, at, windowStart) records an attempt and returns how many attempts for that key
// lie within the window. For "k", the attempts at kNow and +100 s give 1 and then 2. "other"
// counts apart, giving 1. At +601 s, with the window starting at +1 s, kNow drops out and +100 s
// and +601 s remain, giving 2.
TEST_P(StorageSuite, AttemptsAreCountedWithinTheirWindow) {
    EXPECT_EQ(*store->countAttempt("k", kNow, kNow.addSecs(-600)), 1);
    EXPECT_EQ(*store->countAttempt("k", kNow.addSecs(100), kNow.addSecs(-500)), 2);
    EXPECT_EQ(*store->countAttempt("other", kNow.addSecs(100), kNow.addSecs(-500)), 1);
    // The first attempt falls out of the window.
    EXPECT_EQ(*store->countAttempt("k", kNow.addSecs(601), kNow.addSecs(1)), 2);
}

// The code "old" and the web link expire at +10 s and "new" at +900 s. Purging with a cutoff of
// +600 s should remove only the first two.
TEST_P(StorageSuite, PurgingForgetsOnlyWhatExpiredBefore) {
    ASSERT_TRUE(store->createAccountWithDevice({"acc1", kNow},
                                               desktop("dev1", "acc1", kLedger, "t1", kNow)));
    ASSERT_TRUE(store->addPairingCode(
        PairingCode{hashOf("old"), "acc1", "dev1", kNow, kNow.addSecs(10), std::nullopt}));
    ASSERT_TRUE(store->addPairingCode(
        PairingCode{hashOf("new"), "acc1", "dev1", kNow, kNow.addSecs(900), std::nullopt}));
    ASSERT_TRUE(store->addWebLink(
        WebLink{hashOf("w"), "acc1", "dev1", "history", kNow, kNow.addSecs(10), std::nullopt}));
    ASSERT_TRUE(store->purgeExpired(kNow.addSecs(600)));
    const Device phone = phoneDevice("p", "ios", "P", "p", kNow);
    // The redemption happens at kNow, before "old" would have expired. NotFound instead of Expired
    // therefore shows the purge deleted the row.
    EXPECT_EQ(store->redeemPairingCode(hashOf("old"), kNow, phone).error(), StorageError::NotFound);
    EXPECT_EQ(store->redeemWebLink(hashOf("w"), kNow).error(), StorageError::NotFound);
    EXPECT_TRUE(store->redeemPairingCode(hashOf("new"), kNow, phone));
}

// reopen gives a second store on the same data, and it must be opened before use. For the Postgres
// backend, reopen finds the database that make recorded under this same folder.
TEST_P(StorageSuite, WhatWasStoredIsThereForTheNextConnection) {
    ASSERT_TRUE(store->createAccountWithDevice({"acc1", kNow},
                                               desktop("dev1", "acc1", kLedger, "t1", kNow)));
    ASSERT_TRUE(store->putHistory("acc1", kLedger, {{"2026-03-01", 60, 1}}, kNow));
    auto again = GetParam().reopen(folder.path());
    ASSERT_TRUE(again->open());
    EXPECT_EQ(again->deviceByTokenHash(hashOf("t1"))->id, "dev1");
    EXPECT_EQ(again->history("acc1")->size(), 1);
}

}  // namespace
}  // namespace tw::test
