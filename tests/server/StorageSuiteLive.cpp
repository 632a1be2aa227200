// The storage suite's part for live events and push targets: the latest event, a phone's push
// target kept, replaced, forgotten and removed with its device; run with the suite on every
// backend.
#include "ServerTestSupport.h"
#include "StorageSuite.h"

namespace tw::test {
namespace {

using server::PushTarget;

// The fixed moment all records in this file are stamped with.
const QDateTime kNow = utc(2026, 3, 1, 9, 30);

// An account "acc1" with a desktop "dev1" and a phone "phone" paired to it.
void makeAccountWithPhone(server::Storage& store) {
    // An ASSERT in a void helper returns only from the helper. Callers wrap it in
    // ASSERT_NO_FATAL_FAILURE so that the test stops too.
    ASSERT_TRUE(store.createAccountWithDevice(
        {"acc1", kNow},
        desktop("dev1", "acc1", "0B3C5A7E-1111-4222-8333-944455556666", "t1", kNow)));
    ASSERT_TRUE(store.addPairingCode(
        PairingCode{hashOf("c1"), "acc1", "dev1", kNow, kNow.addSecs(600), std::nullopt}));
    // The phone joins acc1 by redeeming c1 at kNow, well before the code's 600 s expiry.
    ASSERT_TRUE(store.redeemPairingCode(hashOf("c1"), kNow,
                                        phoneDevice("phone", "android", "Phone", "t2", kNow)));
}

// An event of acc1's desktop that is started, sent and received at `received`. Its json carries
// the id so the stored bytes can be checked.
StoredEvent eventAt(const QString& id, const QDateTime& received) {
    StoredEvent e;
    e.id = id;
    e.accountID = "acc1";
    e.deviceID = "dev1";
    e.type = "focus_started";
    e.mode = "focus";
    e.startedAt = received;
    e.endsAt = received.addSecs(1500);
    e.durationSec = 1500;
    e.sentAt = received;
    e.receivedAt = received;
    e.json = "{\"id\":\"" + id.toLatin1() + "\"}";
    return e;
}

// A push target for a device of acc1 with the given topic. updatedAt carries 123 ms so the round
// trip checks millisecond precision.
PushTarget targetOf(const QString& device, const QString& topic) {
    return PushTarget{"acc1", device,          "https://ntfy.example.org",
                      topic,  "Europe/Berlin", kNow.addMSecs(123)};
}

// B, D and C are all received at +2 s, and A is stored later but received earlier at +1 s. The
// latest is therefore taken by receivedAt first and by storage order among ties, which gives C.
TEST_P(StorageSuite, TheLatestEventIsTheLastReceivedThenTheLastStored) {
    ASSERT_NO_FATAL_FAILURE(makeAccountWithPhone(*store));
    EXPECT_EQ(store->latestEvent("acc1").error(), StorageError::NotFound);
    ASSERT_TRUE(store->addEvent(eventAt("B", kNow.addSecs(2))));
    ASSERT_TRUE(store->addEvent(eventAt("A", kNow.addSecs(1))));
    ASSERT_TRUE(store->addEvent(eventAt("D", kNow.addSecs(2))));
    ASSERT_TRUE(store->addEvent(eventAt("C", kNow.addSecs(2))));
    auto latest = store->latestEvent("acc1");
    ASSERT_TRUE(latest) << latest.detail().toStdString();
    EXPECT_EQ(latest->id, "C") << "of the three received at the same moment, the last stored";
    EXPECT_EQ(latest->json, "{\"id\":\"C\"}");
    EXPECT_EQ(store->latestEvent("acc2").error(), StorageError::NotFound);
}

TEST_P(StorageSuite, APushTargetIsKeptReplacedAndForgottenWithPushEnabled) {
    ASSERT_NO_FATAL_FAILURE(makeAccountWithPhone(*store));
    // An account without targets reads as an empty list, not as an error.
    auto none = store->pushTargets("acc1");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isEmpty());

    ASSERT_TRUE(store->setPushTarget(targetOf("phone", "first")));
    // A second target for the same device replaces the first, so one target remains, holding topic
    // "second".
    ASSERT_TRUE(store->setPushTarget(targetOf("phone", "second")));
    auto targets = store->pushTargets("acc1");
    ASSERT_TRUE(targets);
    ASSERT_EQ(targets->size(), 1);
    const PushTarget& t = targets->at(0);
    EXPECT_EQ(t.accountID, "acc1");
    EXPECT_EQ(t.deviceID, "phone");
    EXPECT_EQ(t.server, "https://ntfy.example.org");
    EXPECT_EQ(t.topic, "second");
    EXPECT_EQ(t.timeZone, "Europe/Berlin");
    EXPECT_EQ(t.updatedAt, kNow.addMSecs(123));
    // Storing a target turns the device's pushEnabled on, and clearing it turns it off.
    EXPECT_TRUE(store->device("acc1", "phone")->pushEnabled);

    ASSERT_TRUE(store->clearPushTarget("acc1", "phone"));
    EXPECT_TRUE(store->pushTargets("acc1")->isEmpty());
    EXPECT_FALSE(store->device("acc1", "phone")->pushEnabled);
    EXPECT_TRUE(store->clearPushTarget("acc1", "phone")) << "nothing to forget is no error";
}

TEST_P(StorageSuite, APushTargetBelongsToADeviceOfTheAccountAndGoesWithIt) {
    ASSERT_NO_FATAL_FAILURE(makeAccountWithPhone(*store));
    ASSERT_TRUE(
        store->createAccountWithDevice({"acc2", kNow}, desktop("other", "acc2", "", "t9", kNow)));
    // "other" exists under acc2, so this failure comes from the account check, not from a missing
    // device.
    PushTarget foreign = targetOf("other", "x");  // a device of another account
    EXPECT_EQ(store->setPushTarget(foreign).error(), StorageError::NotFound);
    EXPECT_EQ(store->setPushTarget(targetOf("nobody", "x")).error(), StorageError::NotFound);
    EXPECT_EQ(store->clearPushTarget("acc1", "other").error(), StorageError::NotFound);
    EXPECT_TRUE(store->pushTargets("acc1")->isEmpty()) << "nothing half-written";
    // The failed set must not have switched on push for acc2's device either.
    EXPECT_FALSE(store->device("acc2", "other")->pushEnabled);

    ASSERT_TRUE(store->setPushTarget(targetOf("phone", "topic")));
    // Removing the phone takes its target with it.
    ASSERT_TRUE(store->removeDevice("acc1", "phone"));
    EXPECT_TRUE(store->pushTargets("acc1")->isEmpty());
}

}  // namespace
}  // namespace tw::test
