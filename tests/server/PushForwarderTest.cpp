// Focus events forwarded to phones through ntfy: the server's API and forwarder against the ntfy
// stand-in (real HTTPS on loopback, which the operator's setting allows here): the body a phone
// gets for the desktop's focus start, the one retry, a 429's wait, and private addresses refused
// even when a name leads to them.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <memory>

#include "ServerTestSupport.h"
#include "common/StandIn.h"
#include "common/TestSupport.h"
#include "server/api/Api.h"
#include "server/push/PushContent.h"
#include "server/push/PushForwarder.h"
#include "server/storage/SqliteStorage.h"

namespace tw::test {
namespace {

using server::PushOutcome;
using server::PushReport;

// Parses the reply body as JSON and gives its top-level object; a body that is not a JSON object
// gives an empty object, so later value() lookups give empty strings instead of failing.
QJsonObject object(const server::ApiReply& reply) {
    return QJsonDocument::fromJson(reply.body).object();
}

// Builds the body of an event post: a focus-mode event running from 09:30 to 09:55 UTC, with the
// caller's id, type and duration. The default of 1500 seconds is 25 minutes, shown to the phone as
// "25 min focus". The times stay fixed whatever the duration.
QByteArray eventBody(const char* id, const char* type, int duration = 1500) {
    return QStringLiteral(R"({"id":"%1","type":"%2","mode":"focus",)"
                          R"("startedAt":"2026-03-01T09:30:00Z","endsAt":"2026-03-01T09:55:00Z",)"
                          R"("durationSec":%3,"sentAt":"2026-03-01T09:30:01Z"})")
        .arg(QString::fromLatin1(id), QString::fromLatin1(type))
        .arg(duration)
        .toUtf8();
}

class PushForwarderTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        ntfy_ = std::make_unique<StandIn>(QStringLiteral("ntfy.py"));
        ntfy_->trustInThisProcess();
    }
    static void TearDownTestSuite() { ntfy_.reset(); }

protected:
    // The order matters here. Storage must be open before build() puts the Api over it, and the
    // desktop must be registered before its token can ask for the pairing code that the phone
    // redeems.
    void SetUp() override {
        ASSERT_TRUE(ntfy().ok());
        // Drops the requests and planned answers left by earlier tests, so publishes() counts only
        // this test's requests.
        ntfy().reset();
        ASSERT_TRUE(storage.open());
        settings.publicAddress = QUrl("https://focus.example.org/");
        settings.allowPrivatePushAddresses = true;
        pushSettings.allowPrivateAddresses = true;
        // Keeps the single retry of the 5xx cases quick.
        pushSettings.retryDelayMs = 10;
        build();
        const server::ApiReply desk = send("POST", "v1/devices/register",
                                           R"({"platform":"linux","name":"Desk","ledgerID":")"
                                           "0B3C5A7E-1111-4222-8333-944455556666\"}");
        ASSERT_EQ(desk.status, 200);
        desktopToken = object(desk).value("token").toString();
        account = object(desk).value("accountID").toString();
        // The code is issued to the desktop's token; redeeming it makes the phone a device of the
        // same account.
        const QString code =
            object(send("POST", "v1/pairing-codes", "{}", desktopToken)).value("code").toString();
        const server::ApiReply phone =
            send("POST", "v1/pairing/redeem",
                 QStringLiteral(R"({"code":"%1","platform":"android","name":"Phone"})")
                     .arg(code)
                     .toUtf8());
        ASSERT_EQ(phone.status, 200);
        phoneToken = object(phone).value("token").toString();
        phoneID = object(phone).value("deviceID").toString();
    }

    // Makes a new Api and forwarder so that changed settings are used. Both read the clock through
    // the fixture's `now`, so a test moves time forward by changing that member.
    void build() {
        forwarder.reset();
        api = std::make_unique<server::Api>(storage, settings, [this] { return now; });
        forwarder =
            std::make_unique<server::PushForwarder>(storage, pushSettings, [this] { return now; });
        // Each event the Api stores goes to the forwarder. Each publish that ends is appended to
        // `reports` in the order it ends, which is not always the order the events were posted.
        api->onEventStored([this](const server::StoredEvent& e) { forwarder->forward(e); });
        QObject::connect(forwarder.get(), &server::PushForwarder::finished,
                         [this](const PushReport& r) { reports.push_back(r); });
    }
    static StandIn& ntfy() { return *ntfy_; }
    server::ApiReply send(const char* method, const QString& path, const QByteArray& body = {},
                          const QString& token = {}) {
        server::ApiRequest r;
        r.method = method;
        r.path = path;
        r.body = body;
        // Without a token, the request carries no Authorization header.
        if (!token.isEmpty()) r.authorization = "Bearer " + token.toLatin1();
        // Every request appears to come from the same peer address.
        r.peer = "192.0.2.1";
        return api->handle(r);
    }
    // The phone sets its own target: a server, a topic, and the time zone in which message times
    // are shown. The ASSERT inside this void helper only returns from the helper, so callers wrap
    // it in ASSERT_NO_FATAL_FAILURE.
    void setTarget(const QString& server, const char* zone = "Europe/Berlin") {
        const server::ApiReply set = send(
            "PUT", "v1/devices/me/push",
            QJsonDocument(
                QJsonObject{{"server", server}, {"topic", "tw_phone-Topic1"}, {"timeZone", zone}})
                .toJson(),
            phoneToken);
        ASSERT_EQ(set.status, 200) << set.body.toStdString();
    }
    // The desktop posts an event; waits until its publish ended and gives how.
    std::optional<PushReport> post(const char* id, const char* type = "focus_started") {
        // Counting reports before the post lets the wait notice this event's report; an empty
        // optional means none came within kEventWaitMs. The newest report is taken as this
        // event's.
        const size_t before = reports.size();
        EXPECT_EQ(send("POST", "v1/events", eventBody(id, type), desktopToken).status, 200);
        if (!waitUntil([&] { return reports.size() > before; }, kEventWaitMs)) return {};
        return reports.back();
    }
    QJsonArray publishes() { return ntfy().requestsTo(QStringLiteral("/")); }
    QString ntfyAddress(const char* host = "127.0.0.1") {
        return QStringLiteral("https://%1:%2").arg(QString::fromLatin1(host)).arg(ntfy().port());
    }

    // Members are built in declaration order, so the folder must come before the storage whose
    // file path it supplies.
    QTemporaryDir folder;
    server::SqliteStorage storage{folder.filePath("server.sqlite")};
    server::ApiSettings settings;
    server::PushSettings pushSettings;
    // The same minute the event bodies start.
    QDateTime now = utc(2026, 3, 1, 9, 30);
    std::unique_ptr<server::Api> api;
    std::unique_ptr<server::PushForwarder> forwarder;
    std::vector<PushReport> reports;
    QString desktopToken, phoneToken, phoneID, account;

private:
    static inline std::unique_ptr<StandIn> ntfy_;
};

TEST_F(PushForwarderTest, ThePhoneGetsTheDesktopsFocusStartInItsTimeZone) {
    ASSERT_NO_FATAL_FAILURE(setTarget(ntfyAddress()));
    const auto report = post("5C9B3E0A-8F7D-4E3C-9B1A-2D4E6F8A0B1C");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->outcome, PushOutcome::Delivered);
    EXPECT_EQ(report->deviceID, phoneID);
    EXPECT_EQ(report->status, 200);
    const QJsonArray sent = publishes();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].toObject().value("method").toString(), "POST");
    EXPECT_EQ(StandIn::header(sent[0], u"Content-Type"), "application/json");
    const QJsonObject body =
        QJsonDocument::fromJson(sent[0].toObject().value("body").toString().toUtf8()).object();
    // The body is a JSON publish carrying the topic. The message is traced like this: 1500 s is 25
    // min, and the end of 09:55 UTC becomes 10:55 in Berlin, which is UTC+1 on 1 March. The
    // alarm_clock tag and priority 3 also come from the focus start.
    EXPECT_EQ(body, (QJsonObject{{"topic", "tw_phone-Topic1"},
                                 {"title", "Focus started"},
                                 {"message", QString::fromUtf8("25 min focus · ends 10:55")},
                                 {"tags", QJsonArray{"alarm_clock"}},
                                 {"priority", 3}}))
        << "09:55 UTC is 10:55 in Berlin";

    // Pauses give no notification; a break's start and end do.
    ASSERT_EQ(send("POST", "v1/events",
                   eventBody("6C9B3E0A-8F7D-4E3C-9B1A-2D4E6F8A0B1C", "focus_paused"), desktopToken)
                  .status,
              200);
    // The pause is posted without waiting. The break's report then arrives while only one publish
    // was made before it, which shows the pause sent nothing.
    const auto rest = post("7C9B3E0A-8F7D-4E3C-9B1A-2D4E6F8A0B1C", "break_completed");
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->outcome, PushOutcome::Delivered);
    ASSERT_EQ(publishes().size(), 2) << "nothing for the pause";
    EXPECT_TRUE(publishes()[1].toObject().value("body").toString().contains("Break over"));

    // The phone forgets its target: nothing more goes out.
    ASSERT_EQ(send("DELETE", "v1/devices/me/push", {}, phoneToken).status, 200);
    // Dereferencing the result assumes the storage query succeeded; after the DELETE the account
    // holds no target.
    ASSERT_TRUE(storage.pushTargets(account)->isEmpty());
}

// Checks PushContent::forEvent directly, without the network. Tokyo is UTC+9, so an end of 22:05
// UTC on 1 March is shown as 07:05. The durations show the rounding to minutes: 20 s becomes "1
// min" and 270 s, which is 4.5 min, becomes "5 min". A break's end shows no duration.
TEST_F(PushForwarderTest, TheContentFollowsTheDesktopsTable) {
    server::StoredEvent e;
    e.endsAt = utc(2026, 3, 1, 22, 5);
    const QTimeZone tokyo("Asia/Tokyo");
    struct Case {
        const char* type;
        qint64 duration;
        const char* title;
        const char* message;
        const char* tag;
        int priority;
    };
    const Case cases[] = {
        {"focus_started", 1500, "Focus started", "25 min focus · ends 07:05", "alarm_clock", 3},
        {"focus_completed", 20, "Focus complete", "1 min focus done. Time for a break.",
         "white_check_mark", 3},
        {"break_started", 270, "Break started", "5 min break · ends 07:05", "coffee", 2},
        {"break_completed", 300, "Break over", "Ready to focus again?", "coffee", 3},
    };
    for (const Case& c : cases) {
        e.type = c.type;
        e.durationSec = c.duration;
        const auto content = server::PushContent::forEvent(e, tokyo);
        ASSERT_TRUE(content) << c.type;
        EXPECT_EQ(content->title, c.title);
        EXPECT_EQ(content->message, QString::fromUtf8(c.message));
        EXPECT_EQ(content->tags, QStringList{c.tag});
        EXPECT_EQ(content->priority, c.priority);
    }
    // These types give no content, so they give no notification.
    for (const char* type : {"focus_paused", "focus_resumed", "session_reset"}) {
        e.type = type;
        EXPECT_FALSE(server::PushContent::forEvent(e, tokyo)) << type;
    }
}

TEST_F(PushForwarderTest, A5xxIsRetriedOnceAndOtherRefusalsNot) {
    ASSERT_NO_FATAL_FAILURE(setTarget(ntfyAddress()));
    struct Case {
        QList<QJsonObject> answers;  // planned, in order
        PushOutcome outcome;
        int status;
        int requests;
    };
    const Case cases[] = {
        {{{{"path", "/"}, {"status", 503}}}, PushOutcome::Delivered, 200, 2},
        {{{{"path", "/"}, {"status", 502}, {"times", 2}}}, PushOutcome::Refused, 502, 2},
        {{{{"path", "/"}, {"status", 400}}}, PushOutcome::Refused, 400, 1},
    };
    // The counter puts a distinct first digit on each case's event id, so every post is a new
    // event.
    int n = 0;
    for (const Case& c : cases) {
        ntfy().reset();
        for (const QJsonObject& answer : c.answers) ntfy().plan(answer);
        const QByteArray id =
            QStringLiteral("%1C9B3E0A-8F7D-4E3C-9B1A-2D4E6F8A0B1C").arg(n++).toLatin1();
        const auto report = post(id.constData());
        // `n` has already been incremented, so failure messages number the cases from 1.
        ASSERT_TRUE(report) << n;
        EXPECT_EQ(report->outcome, c.outcome) << n;
        EXPECT_EQ(report->status, c.status) << n;
        EXPECT_EQ(publishes().size(), c.requests) << n;
    }
}

TEST_F(PushForwarderTest, AServerNobodyAnswersOnIsUnreachableAfterOneRetry) {
    // Port 0 lets the system choose a free port, so the probe learns a port nothing else is using.
    QTcpServer probe;  // a port of this machine nobody listens on once it is closed
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    ASSERT_NO_FATAL_FAILURE(setTarget(QStringLiteral("https://127.0.0.1:%1").arg(port)));
    const auto report = post("1C9B3E0A-8F7D-4E3C-9B1A-2D4E6F8A0B1C");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->outcome, PushOutcome::Unreachable);
    // No HTTP answer ever came, so the status is 0.
    EXPECT_EQ(report->status, 0);
}

// A 429 with Retry-After 30 holds the target back. At +29 s the target is still cooling down and
// nothing is sent. At +31 s it is sent again. Moving `now` works because both the Api and the
// forwarder read it through their lambdas.
TEST_F(PushForwarderTest, A429HoldsTheTargetBackForItsRetryAfter) {
    ASSERT_NO_FATAL_FAILURE(setTarget(ntfyAddress()));
    ntfy().plan(QJsonObject{
        {"path", "/"}, {"status", 429}, {"headers", QJsonObject{{"Retry-After", "30"}}}});
    auto report = post("1C9B3E0A-8F7D-4E3C-9B1A-2D4E6F8A0B1C");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->outcome, PushOutcome::Limited);
    EXPECT_EQ(report->status, 429);

    now = now.addSecs(29);
    report = post("2C9B3E0A-8F7D-4E3C-9B1A-2D4E6F8A0B1C");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->outcome, PushOutcome::CoolingDown);
    EXPECT_EQ(publishes().size(), 1) << "not sent while the server asked to wait";

    now = now.addSecs(2);
    report = post("3C9B3E0A-8F7D-4E3C-9B1A-2D4E6F8A0B1C");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->outcome, PushOutcome::Delivered);

    // Without Retry-After, a minute.
    ntfy().plan(QJsonObject{{"path", "/"}, {"status", 429}});
    ASSERT_EQ(post("4C9B3E0A-8F7D-4E3C-9B1A-2D4E6F8A0B1C")->outcome, PushOutcome::Limited);
    now = now.addSecs(59);
    ASSERT_EQ(post("5C9B3E0A-8F7D-4E3C-9B1A-2D4E6F8A0B1C")->outcome, PushOutcome::CoolingDown);
    now = now.addSecs(2);
    ASSERT_EQ(post("6C9B3E0A-8F7D-4E3C-9B1A-2D4E6F8A0B1C")->outcome, PushOutcome::Delivered);
}

TEST_F(PushForwarderTest, ANameLeadingToAPrivateAddressIsRefusedWhenSendingUnlessAllowed) {
    // The target was set while the operator allowed private addresses (or the name led
    // elsewhere then); by now the name gives a loopback address.
    ASSERT_NO_FATAL_FAILURE(setTarget(ntfyAddress("localhost")));
    // build() makes a new forwarder after the change, so the next post goes through the new
    // setting.
    pushSettings.allowPrivateAddresses = false;
    build();
    auto report = post("1C9B3E0A-8F7D-4E3C-9B1A-2D4E6F8A0B1C");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->outcome, PushOutcome::PrivateAddress);
    EXPECT_TRUE(publishes().isEmpty());

    // Allowed: sent to the address the name gave, the name still in Host and verified against
    // the certificate.
    pushSettings.allowPrivateAddresses = true;
    build();
    report = post("2C9B3E0A-8F7D-4E3C-9B1A-2D4E6F8A0B1C");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->outcome, PushOutcome::Delivered);
    ASSERT_EQ(publishes().size(), 1);
    // The Host header keeps the name and port, even though the connection went to the resolved
    // address.
    EXPECT_EQ(StandIn::header(publishes()[0], u"Host"),
              QStringLiteral("localhost:%1").arg(ntfy().port()));
}

// With room for one queued event, two events are posted back to back without waiting. The second
// is turned away at once as QueueFull, so its report comes first, while the first event's
// Delivered report comes after its publish ends.
TEST_F(PushForwarderTest, TheQueueIsBounded) {
    ASSERT_NO_FATAL_FAILURE(setTarget(ntfyAddress()));
    pushSettings.maxQueued = 1;
    build();
    ASSERT_EQ(send("POST", "v1/events",
                   eventBody("1C9B3E0A-8F7D-4E3C-9B1A-2D4E6F8A0B1C", "focus_started"), desktopToken)
                  .status,
              200);
    ASSERT_EQ(
        send("POST", "v1/events",
             eventBody("2C9B3E0A-8F7D-4E3C-9B1A-2D4E6F8A0B1C", "focus_completed"), desktopToken)
            .status,
        200);
    ASSERT_TRUE(waitUntil([&] { return reports.size() == 2; }, kEventWaitMs));
    EXPECT_EQ(reports[0].outcome, PushOutcome::QueueFull) << "the second, while the first waits";
    EXPECT_EQ(reports[0].eventID, "2C9B3E0A-8F7D-4E3C-9B1A-2D4E6F8A0B1C");
    EXPECT_EQ(reports[1].outcome, PushOutcome::Delivered);
}

}  // namespace
}  // namespace tw::test
