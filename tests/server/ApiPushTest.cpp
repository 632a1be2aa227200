// The API's part for phones' push targets and for newly stored events (announced on the feed,
// handed on for forwarding), over SQLite storage on a clock of the test's own.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "ServerTestSupport.h"
#include "server/api/Api.h"
#include "server/api/PushTargets.h"
#include "server/api/Tokens.h"
#include "server/storage/EventFeed.h"
#include "server/storage/SqliteStorage.h"

namespace tw::test {
namespace {

using server::Api;
using server::ApiReply;
using server::ApiRequest;

QJsonObject object(const ApiReply& reply) {
    return QJsonDocument::fromJson(reply.body).object();
}
QByteArray json(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// A feed that keeps what it is told and can be made to fail.
class RecordingFeed : public server::EventFeed {
public:
    server::Outcome start() override { return server::Done{}; }
    server::Outcome announce(const QString& accountID, const QString& eventID) override {
        if (fail) return server::StorageError::Unavailable;
        announced.append(accountID + "/" + eventID);
        return server::Done{};
    }
    bool fail = false;
    QStringList announced;
};

class ApiPushTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(storage.open());
        settings.publicAddress = QUrl("https://focus.example.org/");
        api = std::make_unique<Api>(storage, settings, [this] { return now; });
        api->setEventFeed(&feed);
        api->onEventStored([this](const server::StoredEvent& e) { stored.append(e.id); });
        const ApiReply desk = send("POST", "v1/devices/register",
                                   R"({"platform":"linux","name":"Desk","ledgerID":")"
                                   "0B3C5A7E-1111-4222-8333-944455556666\"}");
        ASSERT_EQ(desk.status, 200);
        desktopToken = object(desk).value("token").toString();
        const QString code =
            object(send("POST", "v1/pairing-codes", "{}", desktopToken)).value("code").toString();
        const ApiReply phone = send(
            "POST", "v1/pairing/redeem",
            json({{"code", code}, {"platform", "ios"}, {"name", "Phone"}, {"pushEnabled", true}}));
        ASSERT_EQ(phone.status, 200) << phone.body.toStdString();
        phoneToken = object(phone).value("token").toString();
        phoneID = object(phone).value("deviceID").toString();
    }

    ApiReply send(const char* method, const QString& path, const QByteArray& body = {},
                  const QString& token = {}) {
        ApiRequest r;
        r.method = method;
        r.path = path;
        r.body = body;
        if (!token.isEmpty()) r.authorization = "Bearer " + token.toLatin1();
        r.peer = "192.0.2.1";
        return api->handle(r);
    }
    bool phonePushEnabled() {
        const QJsonArray devices =
            object(send("GET", "v1/devices", {}, desktopToken)).value("devices").toArray();
        for (const auto& d : devices) {
            if (d.toObject().value("id").toString() == phoneID)
                return d.toObject().value("pushEnabled").toBool();
        }
        ADD_FAILURE() << "the phone is not listed";
        return false;
    }

    // The folder is declared before the storage because members are built in declaration order and
    // the storage's file path comes from the folder.
    QTemporaryDir folder;
    server::SqliteStorage storage{folder.filePath("server.sqlite")};
    server::ApiSettings settings;
    // The clock the Api reads through its lambda; a test moves time by assigning to it.
    QDateTime now = utc(2026, 3, 1, 9, 30);
    // Held by pointer so that a test can build a new Api after changing the settings.
    std::unique_ptr<Api> api;
    // Given to the Api in SetUp through a raw pointer; the fixture owns it.
    RecordingFeed feed;
    // Ids of events the Api handed on through its onEventStored callback, in the order they came.
    QStringList stored;
    QString desktopToken, phoneToken, phoneID;
};

TEST_F(ApiPushTest, APhoneSetsAndForgetsItsPushTarget) {
    // The phone sent pushEnabled true when it paired, yet the device list must still show push off
    // until the phone sets a target.
    EXPECT_FALSE(phonePushEnabled()) << "a phone's own claim at pairing turns nothing on";
    // No server is given, so the default is used, and the topic contains spaces, which the reply
    // shows removed.
    const ApiReply set = send("PUT", "v1/devices/me/push",
                              R"({"topic":"abcd efgh jkmn pqrs tvwx yz01 2345 6789",)"
                              R"("timeZone":"Europe/Berlin"})",
                              phoneToken);
    ASSERT_EQ(set.status, 200) << set.body.toStdString();
    EXPECT_EQ(object(set).value("server").toString(), "https://ntfy.sh");
    EXPECT_EQ(object(set).value("topic").toString(), "abcdefghjkmnpqrstvwxyz0123456789");
    EXPECT_TRUE(phonePushEnabled());
    // Storage finds devices by the hash of their token, so the account is found by hashing the
    // phone's token.
    const QString account = storage.deviceByTokenHash(server::tokenHash(phoneToken))->accountID;
    auto targets = storage.pushTargets(account);
    ASSERT_EQ(targets->size(), 1);
    EXPECT_EQ(targets->at(0).timeZone, "Europe/Berlin");
    // The stored target takes its time from the fixture's clock, not from the wall clock.
    EXPECT_EQ(targets->at(0).updatedAt, now);

    // A second PUT carries a server with a port and a trailing slash; the check below reads the
    // first target and expects the slash to be gone.
    ASSERT_EQ(send("PUT", "v1/devices/me/push",
                   R"({"server":"https://push.example.org:8443/","topic":"Mine_2",)"
                   R"("timeZone":"America/New_York"})",
                   phoneToken)
                  .status,
              200);
    EXPECT_EQ(storage.pushTargets(account)->at(0).server, "https://push.example.org:8443");

    // Removing the target turns push off again in the desktop's view of the devices.
    EXPECT_EQ(send("DELETE", "v1/devices/me/push", {}, phoneToken).status, 200);
    EXPECT_FALSE(phonePushEnabled());
    // An unknown token is refused with 401 before anything is looked up for the target.
    EXPECT_EQ(send("DELETE", "v1/devices/me/push", {}, "forged").status, 401);
    // The path exists but takes only PUT and DELETE here, so POST gets 405 rather than 404.
    EXPECT_EQ(send("POST", "v1/devices/me/push", {}, phoneToken).status, 405);
}

// Each body must be refused with 400, its own machine-readable code and a non-empty message;
// refused server addresses include plain http, user credentials, a path, a query, a fragment,
// loopback, private, link-local and localhost.
TEST_F(ApiPushTest, UnsuitableTargetsAreRefusedWithTheirReason) {
    struct Case {
        QByteArray body;
        const char* code;
    };
    // A topic of 65 characters is refused; a missing or unknown time zone is refused as well.
    const Case cases[] = {
        {"[]", "invalid_json"},
        {R"({"topic":"t","timeZone":"UTC","extra":1})", "invalid_request"},
        {R"({"topic":7,"timeZone":"UTC"})", "invalid_request"},
        {R"({"server":"http://ntfy.sh","topic":"t","timeZone":"UTC"})", "push_server_invalid"},
        {R"({"server":"https://u:p@ntfy.sh","topic":"t","timeZone":"UTC"})", "push_server_invalid"},
        {R"({"server":"https://ntfy.sh/path","topic":"t","timeZone":"UTC"})",
         "push_server_invalid"},
        {R"({"server":"https://ntfy.sh/?q=1","topic":"t","timeZone":"UTC"})",
         "push_server_invalid"},
        {R"({"server":"https://ntfy.sh/#f","topic":"t","timeZone":"UTC"})", "push_server_invalid"},
        {R"({"server":"https://127.0.0.1:8443","topic":"t","timeZone":"UTC"})",
         "push_server_private"},
        {R"({"server":"https://[::1]","topic":"t","timeZone":"UTC"})", "push_server_private"},
        {R"({"server":"https://192.168.1.10","topic":"t","timeZone":"UTC"})",
         "push_server_private"},
        {R"({"server":"https://169.254.169.254","topic":"t","timeZone":"UTC"})",
         "push_server_private"},
        {R"({"server":"https://localhost","topic":"t","timeZone":"UTC"})", "push_server_private"},
        {R"({"topic":"","timeZone":"UTC"})", "push_topic_invalid"},
        {R"({"topic":"a/b","timeZone":"UTC"})", "push_topic_invalid"},
        {"{\"topic\":\"" + QByteArray(65, 'a') + "\",\"timeZone\":\"UTC\"}", "push_topic_invalid"},
        {R"({"topic":"t"})", "push_time_zone_invalid"},
        {R"({"topic":"t","timeZone":"Mars/Olympus"})", "push_time_zone_invalid"},
    };
    for (const Case& c : cases) {
        const ApiReply reply = send("PUT", "v1/devices/me/push", c.body, phoneToken);
        EXPECT_EQ(reply.status, 400) << c.body.toStdString();
        EXPECT_EQ(object(reply).value("code").toString(), c.code) << c.body.toStdString();
        EXPECT_FALSE(reply.errorMessage().isEmpty());
    }
    // None of the refused bodies stored a target, so push is still off after the loop.
    EXPECT_FALSE(phonePushEnabled());

    // A desktop has no phone notifications.
    const ApiReply desk =
        send("PUT", "v1/devices/me/push", R"({"topic":"t","timeZone":"UTC"})", desktopToken);
    // The desktop's token is valid, so the refusal is 403 (not allowed for this device) rather
    // than 401.
    EXPECT_EQ(desk.status, 403);

    // An operator who allows private addresses (a stand-in, a server on the home network).
    settings.allowPrivatePushAddresses = true;
    // The setting is changed before a new Api is built on the same storage; that new Api has no
    // feed and no onEventStored callback attached.
    api = std::make_unique<Api>(storage, settings, [this] { return now; });
    EXPECT_EQ(
        send("PUT", "v1/devices/me/push",
             R"({"server":"https://127.0.0.1:8443","topic":"t","timeZone":"UTC"})", phoneToken)
            .status,
        200);
}

// A public IPv4 address, a public IPv6 address and an IPv4-mapped public address all count as
// public.
TEST_F(ApiPushTest, AddressesArePublicOrNot) {
    for (const char* address : {"1.1.1.1", "159.69.1.2", "2a01:4f8::1", "::ffff:8.8.8.8"})
        EXPECT_TRUE(server::isPublicAddress(QHostAddress(address))) << address;
    for (const char* address : {"0.0.0.0",
                                "10.1.2.3",
                                "100.64.0.1",
                                "127.0.0.1",
                                "169.254.1.1",
                                "172.16.0.1",
                                "172.31.255.255",
                                "192.168.0.1",
                                "224.0.0.1",
                                "255.255.255.255",
                                "::",
                                "::1",
                                "fe80::1",
                                "fc00::1",
                                "fd12::1",
                                "ff02::1",
                                "::ffff:127.0.0.1",
                                "::ffff:10.0.0.1",
                                "64:ff9b::a00:1",
                                "2002:a00:1::1"})
        EXPECT_FALSE(server::isPublicAddress(QHostAddress(address))) << address;
}

TEST_F(ApiPushTest, ANewEventIsAnnouncedAndHandedOnOnceAndAFailedAnnouncementFailsNothing) {
    // The id arrives in lower case; the feed and the callback both expect it in canonical upper
    // case.
    const QByteArray event =
        R"({"id":"5c9b3e0a-8f7d-4e3c-9b1a-2d4e6f8a0b1c","type":"focus_started","mode":"focus",)"
        R"("startedAt":"2026-03-01T09:30:00Z","endsAt":"2026-03-01T09:55:00Z",)"
        R"("durationSec":1500,"sentAt":"2026-03-01T09:30:01Z"})";
    ASSERT_EQ(send("POST", "v1/events", event, desktopToken).status, 200);
    // Exactly one announcement is made for the first store.
    ASSERT_EQ(feed.announced.size(), 1);
    // The account id part is generated by the server, so only the event id suffix is checked.
    EXPECT_TRUE(feed.announced[0].endsWith("/5C9B3E0A-8F7D-4E3C-9B1A-2D4E6F8A0B1C"));
    EXPECT_EQ(stored, QStringList{"5C9B3E0A-8F7D-4E3C-9B1A-2D4E6F8A0B1C"});

    // The desktop's retry of the same event: accepted, neither announced nor handed on again.
    ASSERT_EQ(send("POST", "v1/events", event, desktopToken).status, 200);
    // The retry gets 200 but adds nothing to the feed or the callback list, so a duplicate id
    // counts as already stored.
    EXPECT_EQ(feed.announced.size(), 1);
    EXPECT_EQ(stored.size(), 1);

    // From here on every announce call returns Unavailable.
    feed.fail = true;
    QByteArray second = event;
    // Changing the first segment gives a new, distinct event id with otherwise identical content.
    second.replace("5c9b3e0a", "6c9b3e0a");
    EXPECT_EQ(send("POST", "v1/events", second, desktopToken).status, 200)
        << "the event is kept; only its announcement failed";
    // The failed announcement did not stop the event from being handed on: the callback list grows
    // to two.
    EXPECT_EQ(stored.size(), 2);
}

}  // namespace
}  // namespace tw::test
