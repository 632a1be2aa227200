// The live event stream over HTTPS on loopback: the desktop program's own cloud client and event
// emitter post focus events to the real server; a phone's stream, read by a plain Qt client,
// gets them, resumes after a gap without missing any, ends when the phone is removed, and is
// bounded per account and in total.
#include <gtest/gtest.h>

#include <QFile>
#include <QHttpServerRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTemporaryDir>

#include "HttpFetch.h"
#include "ServerTestSupport.h"
#include "SseClient.h"
#include "server/api/Api.h"
#include "server/api/StreamCursor.h"
#include "server/api/Tokens.h"
#include "server/http/EventStreams.h"
#include "server/http/HttpFront.h"
#include "server/storage/EventFeed.h"
#include "server/storage/SqliteStorage.h"
#include "sync/CloudClientParts.h"
#include "sync/EventEmitter.h"

namespace tw::test {
namespace {

// The HTTP side with one more route, as a signed-in page would have it: /live opens the stream of
// an owner found without a bearer token, for as long as `allowed` says.
class LiveFront : public server::HttpFront {
public:
    using HttpFront::HttpFront;
    // The account and device whose stream /live opens. Each request copies it and attaches its own
    // stillAllowed check, so the fixture sets it once before the client connects.
    server::EventStreams::Owner owner;
    // This is read at each stillAllowed check, not once when the stream opens. Setting it to false
    // ends an open /live stream at the next keep-alive.
    bool allowed = true;

protected:
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // Only /live is routed here. Every other path, including the token-checked stream route, goes
    // through the base HttpFront unchanged.
    bool handleRequest(const QHttpServerRequest& request,
                       QHttpServerResponder& responder) override {
        if (request.url().path() != QLatin1String("/live"))
            return HttpFront::handleRequest(request, responder);
        // No bearer token is checked here. The owner comes from the fixture field, as if a
        // signed-in page's session had supplied it.
        openStream(request, responder, ownerAllowed());
        return true;
    }
#else
    // The socket-based form of the same route, for Qt versions before 6.8, with the same
    // behaviour.
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
        if (request.url().path() != QLatin1String("/live"))
            return HttpFront::handleRequest(request, socket);
        openStream(request, socket, ownerAllowed());
        return true;
    }
#endif

private:
    // Copies the owner and sets stillAllowed to a closure over `this`. The stream then sees later
    // changes to `allowed`, but the front must outlive every stream opened through it.
    server::EventStreams::Owner ownerAllowed() {
        server::EventStreams::Owner o = owner;
        o.stillAllowed = [this] { return allowed; };
        return o;
    }
};

class EventStreamTest : public ::testing::Test, public CloudClientParts {
public:
    // The client parts wait as long as the test's own event waits, so neither side gives up first.
    EventStreamTest() { waitMs = kEventWaitMs; }

    // The certificates are made once and shared by all tests in the suite; SetUp takes the
    // server's TLS configuration from them.
    static void SetUpTestSuite() { ASSERT_TRUE(SuiteCertificates::make()); }
    static void TearDownTestSuite() { SuiteCertificates::drop(); }

protected:
    // The database opens before anything that reads it: the probe Api, the real Api and the stream
    // registry all take this storage.
    void SetUp() override {
        ASSERT_TRUE(storage.open());
        quint16 free = 0;
        {
            // This throwaway Api and front only find a free port. Binding to 0 lets the system
            // choose one, and the block's end releases it so the real front can bind it. The
            // website address, with its port, must be known before the real Api is built.
            server::Api probe(storage, {}, [this] { return serverNow; });
            server::HttpFront finder(probe);
            free = finder.start(QHostAddress::LocalHost, 0);
            ASSERT_NE(free, 0);
        }
        port = free;
        website = QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(port));
        server::ApiSettings settings;
        settings.publicAddress = *website;
        // The Api and the streams read time from serverNow, so tests move the clock by hand. For
        // example, 10:00:10 plus the 20-second pairing step gives the 10:00:30 Date header the
        // first test expects.
        api = std::make_unique<server::Api>(storage, settings, [this] { return serverNow; });
        streams = std::make_unique<server::EventStreams>(
            storage, feed, [this] { return serverNow; }, limits);
        // The Api announces stored events through the feed, which the stream registry listens to.
        // This is how a posted event reaches open streams.
        api->setEventFeed(&feed);
        // A removal made through this Api ends that device's streams at once. A removal written
        // straight to storage skips this hook and is only noticed at a keep-alive.
        api->onDeviceRemoved(
            [this](const QString&, const QString& device) { streams->endDeviceStreams(device); });
        front = std::make_unique<LiveFront>(*api);
        front->serveStreams(streams.get());
        QSslConfiguration tls = SuiteCertificates::serverTls();
        front->useTls(tls);
        // The real front must get exactly the probed port, because the website URL already names
        // it.
        ASSERT_EQ(front->start(QHostAddress::LocalHost, port), port);
    }
    void TearDown() override {
        // Only tests that called make() have a client to settle. The emitter is dropped first
        // because it was built on client.get().
        if (client) settle();
        emitter.reset();
        client.reset();
    }

    // The desktop connected, a phone paired to it (its token), the desktop knowing of the phone
    // and its emitter following the timer.
    QByteArray connectDesktopAndPhone() {
        make();
        EXPECT_TRUE(connectNow()) << client->status().toStdString();
        // Moves the clock from 10:00:10 to 10:00:30, the time the first stream's Date header
        // shows.
        serverNow = serverNow.addSecs(20);  // the phone joins a little later
        client->startPairing();
        EXPECT_TRUE(waitUntil([&] { return client->pairing().has_value(); }, kEventWaitMs));
        // Redeems the code the desktop shows, as the phone would. The response carries the phone's
        // token, account and device ids.
        const Fetched phone = fetch("POST", website->resolved(QUrl("v1/pairing/redeem")),
                                    R"({"code":")" + client->pairing()->code.toLatin1() +
                                        R"(","platform":"android","name":"Phone"})");
        EXPECT_EQ(phone.status, 200) << phone.body.toStdString();
        bool refreshed = false;
        // The desktop learns of the phone only by refreshing its device list; hasPhone is checked
        // after that.
        client->refreshDevices([&] { refreshed = true; });
        EXPECT_TRUE(waitUntil([&] { return refreshed; }, kEventWaitMs));
        EXPECT_TRUE(client->hasPhone());
        // The emitter sends the model's timer changes through the client. Tests then drive model
        // and count deliveries.
        emitter = std::make_unique<EventEmitter>(client.get(), nullptr, clock);
        emitter->attach(model.get());
        return phone.json().value("token").toString().toLatin1();
    }
    QString account() {
        // Finds the phone's account from the hash of phoneToken, so tests must assign phoneToken
        // first.
        return storage.deviceByTokenHash(server::tokenHash(QString::fromLatin1(phoneToken)))
            ->accountID;
    }
    // The emitter has handed `count` events to the website in all.
    bool delivered(qint64 count) {
        // The count is cumulative since the emitter was made. For example, delivered(4) waits for
        // started, paused, resumed and reset.
        return waitUntil([&] { return emitter->delivered() >= count; }, kEventWaitMs);
    }

    QTemporaryDir folder;
    server::SqliteStorage storage{folder.filePath("server.sqlite")};
    server::LocalEventFeed feed;
    server::StreamLimits limits;
    std::unique_ptr<server::Api> api;
    std::unique_ptr<server::EventStreams> streams;
    std::unique_ptr<LiveFront> front;
    std::unique_ptr<EventEmitter> emitter;
    quint16 port = 0;
    QByteArray phoneToken;
    QDateTime serverNow = utc(2025, 3, 7, 10, 0, 10);

private:
};

TEST_F(EventStreamTest, TheDesktopsEventsArriveLiveAndAResumedStreamMissesNothing) {
    phoneToken = connectDesktopAndPhone();
    SseClient first(port, true, phoneToken);
    ASSERT_TRUE(first.waitForHead());
    EXPECT_EQ(first.status(), 200);
    EXPECT_TRUE(first.header("content-type").startsWith("text/event-stream"));
    EXPECT_EQ(first.header("cache-control"), "no-store");
    EXPECT_EQ(first.header("date"), "Fri, 07 Mar 2025 10:00:30 GMT");

    model->start(1500);  // focus starts on the desktop
    ASSERT_TRUE(first.waitForEvents(1));
    // Reads every stored event after a cutoff earlier than any the test makes, at most 10. Exactly
    // one shows the stream sent what storage holds.
    const auto stored = storage.events(account(), utc(2025, 1, 1), 10);
    ASSERT_EQ(stored->size(), 1);
    EXPECT_EQ(first.events()[0].name, "focus");
    EXPECT_EQ(first.events()[0].data, stored->at(0).json) << "the event as the desktop sent it";
    EXPECT_TRUE(first.events()[0].data.contains("\"type\":\"focus_started\""));
    // The event id is a stream cursor that decodes to the stored event's id; a reconnecting stream
    // resumes from it.
    const auto cursor = server::decodeStreamCursor(first.events()[0].id);
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->eventID, stored->at(0).id);

    serverNow = serverNow.addSecs(30);
    model->toggle();  // paused
    ASSERT_TRUE(first.waitForEvents(2));
    EXPECT_TRUE(first.events()[1].data.contains("\"type\":\"focus_paused\""));
    // The paused event's id becomes the cursor for the reconnect below.
    const QByteArray resumeFrom = first.events()[1].id;

    // The phone loses its connection; meanwhile the desktop goes on.
    first.close();
    serverNow = serverNow.addSecs(30);
    model->toggle();  // resumed
    // Waits until resumed and reset are on the server, so the reconnect must catch them up from
    // storage rather than receive them live.
    ASSERT_TRUE(delivered(3));
    model->reset(QStringLiteral("Reset"));
    ASSERT_TRUE(delivered(4));

    // Reconnects with the paused event's cursor; only the two events stored after it should come.
    SseClient resumed(port, true, phoneToken, resumeFrom);
    ASSERT_TRUE(resumed.waitForEvents(2));
    EXPECT_TRUE(resumed.events()[0].data.contains("\"type\":\"focus_resumed\""));
    EXPECT_TRUE(resumed.events()[1].data.contains("\"type\":\"session_reset\""));

    // A cursor from the future, or none that reads, counts as none.
    for (const QByteArray& odd : {QByteArray("99999999999999.X"), QByteArray("garbage")}) {
        // Both cursors fail to give a usable position, so the stream starts as a fresh one and
        // gets only the latest event, the reset.
        SseClient stream(port, true, phoneToken, odd);
        ASSERT_TRUE(stream.waitForEvents(1)) << odd.toStdString();
        EXPECT_TRUE(stream.events()[0].data.contains("\"type\":\"session_reset\""));
    }

    // A page opened now shows the latest event only; a keep-alive is a comment.
    SseClient fresh(port, true, phoneToken);
    ASSERT_TRUE(fresh.waitForEvents(1));
    EXPECT_TRUE(fresh.events()[0].data.contains("\"type\":\"session_reset\""));
    // The keep-alive arrives as a comment; the counts below show it added no event to either
    // stream.
    streams->keepAlive();
    ASSERT_TRUE(fresh.waitForComments(1));
    EXPECT_EQ(fresh.events().size(), 1);
    EXPECT_EQ(resumed.events().size(), 2) << "nothing sent twice";
}

// Events this process was not told of (the feed lost its database connection meanwhile), and an
// event another process stored with a slightly earlier time, still reach the stream.
TEST_F(EventStreamTest, MissedAnnouncementsAndLateEventsAreCaughtUp) {
    phoneToken = connectDesktopAndPhone();
    SseClient stream(port, true, phoneToken);
    ASSERT_TRUE(stream.waitForHead());
    model->start(1500);
    ASSERT_TRUE(stream.waitForEvents(1));
    const auto first = storage.latestEvent(account());
    ASSERT_TRUE(first);

    // Copies the first event so the new one belongs to the same account, then writes it straight
    // to storage, so the feed announces nothing.
    auto stored = [&](const char* id, const QDateTime& received) {
        server::StoredEvent e = first.value();
        e.id = QString::fromLatin1(id);
        e.receivedAt = received;
        e.json = "{\"id\":\"" + QByteArray(id) + "\"}";
        EXPECT_TRUE(storage.addEvent(e));
    };
    stored("UNANNOUNCED", first->receivedAt.addSecs(5));
    // On a resumed signal the streams re-read storage, which finds the unannounced event.
    Q_EMIT feed.resumed();
    ASSERT_TRUE(stream.waitForEvents(2));
    EXPECT_EQ(stream.events()[1].data, "{\"id\":\"UNANNOUNCED\"}");

    // Stored three seconds before an event already sent, so a catch-up by time alone would skip
    // it; announcing its id delivers it.
    stored("LATE", first->receivedAt.addSecs(-3));  // earlier than what was sent already
    ASSERT_TRUE(feed.announce(account(), QStringLiteral("LATE")));
    ASSERT_TRUE(stream.waitForEvents(3));
    EXPECT_EQ(stream.events()[2].data, "{\"id\":\"LATE\"}");
    // A further resumed signal must not resend any of the three, so the count stays 3.
    Q_EMIT feed.resumed();
    streams->keepAlive();
    ASSERT_TRUE(stream.waitForComments(1));
    EXPECT_EQ(stream.events().size(), 3) << "nothing sent twice";
}

TEST_F(EventStreamTest, ARemovedPhonesStreamEnds) {
    phoneToken = connectDesktopAndPhone();
    SseClient stream(port, true, phoneToken);
    ASSERT_TRUE(stream.waitForHead());
    ASSERT_EQ(stream.status(), 200);
    const auto devices = client->devices();
    const auto phone = std::find_if(devices.begin(), devices.end(),
                                    [](const PairedDevice& d) { return d.platform == "android"; });
    ASSERT_NE(phone, devices.end());
    // The removal goes through the Api, whose onDeviceRemoved hook ends the stream without waiting
    // for a keep-alive.
    client->removeDevice(*phone);  // on this server: its stream ends at once
    ASSERT_TRUE(waitUntil([&] { return client->devices().size() == 1; }, kEventWaitMs))
        << client->status().toStdString();
    // The open-stream count is printed if the stream does not end.
    ASSERT_TRUE(stream.waitForEnd()) << streams->count();
    EXPECT_EQ(streams->count(), 0);

    // A device removed by another server process: its stream ends at the next keep-alive.
    const Fetched again = fetch("POST", website->resolved(QUrl("v1/pairing-codes")), "{}",
                                Credential::decode(*store.blob)->token);
    // A new pairing code is asked for with the desktop's stored token, for a second phone.
    ASSERT_EQ(again.status, 200);
    const Fetched second = fetch("POST", website->resolved(QUrl("v1/pairing/redeem")),
                                 R"({"code":")" + again.json().value("code").toString().toLatin1() +
                                     R"(","platform":"ios","name":"Second"})");
    ASSERT_EQ(second.status, 200);
    SseClient other(port, true, second.json().value("token").toString().toLatin1());
    ASSERT_TRUE(other.waitForHead());
    // Removed in storage directly, as another server process would; only the keep-alive's check
    // can notice it.
    ASSERT_TRUE(storage.removeDevice(second.json().value("accountID").toString(),
                                     second.json().value("deviceID").toString()));
    streams->keepAlive();
    ASSERT_TRUE(other.waitForEnd());
}

TEST_F(EventStreamTest, StreamsAreBoundedPerAccountAndInTotal) {
    // Limits are read when the registry is built, so it is rebuilt with them and the front is
    // pointed at the new one.
    streams.reset();
    limits.perAccount = 2;
    limits.total = 3;
    streams = std::make_unique<server::EventStreams>(
        storage, feed, [this] { return serverNow; }, limits);
    front->serveStreams(streams.get());
    // Each registration here gives its own account, so a and b count against separate per-account
    // limits.
    auto registerDesktop = [&](const char* ledger) {
        const Fetched r =
            fetch("POST", website->resolved(QUrl("v1/devices/register")),
                  QByteArray(R"({"platform":"linux","name":"D","ledgerID":")") + ledger + "\"}");
        EXPECT_EQ(r.status, 200);
        return r.json().value("token").toString().toLatin1();
    };
    const QByteArray a = registerDesktop("0B3C5A7E-1111-4222-8333-944455556666");
    const QByteArray b = registerDesktop("1B3C5A7E-1111-4222-8333-944455556666");
    std::vector<std::unique_ptr<SseClient>> open;
    // Opens two streams for a, reaching its per-account limit of 2, and one for b, reaching the
    // total of 3.
    for (const QByteArray& token : {a, a, b}) {
        open.push_back(std::make_unique<SseClient>(port, true, token));
        ASSERT_TRUE(open.back()->waitForHead());
        ASSERT_EQ(open.back()->status(), 200);
    }
    // a's third stream breaks the per-account limit; b's second is within its own but would be a
    // fourth in all.
    for (const QByteArray& token : {a, b}) {  // a third of one account; a fourth in all
        SseClient refused(port, true, token);
        ASSERT_TRUE(refused.waitForHead());
        EXPECT_EQ(refused.status(), 503);
        EXPECT_EQ(refused.header("retry-after"), "30");
        EXPECT_FALSE(refused.header("date").isEmpty());
        // The body can arrive after the head, so the error code is waited for.
        ASSERT_TRUE(
            waitUntil([&] { return refused.body().contains("too_many_streams"); }, kEventWaitMs))
            << refused.body().toStdString();
    }
    // A stream whose client went makes room.
    open.front()->close();
    // The server notices the closed client and the count falls from 3 to 2, leaving room under
    // both limits for a.
    ASSERT_TRUE(waitUntil([&] { return streams->count() == 2; }, kEventWaitMs));
    SseClient room(port, true, a);
    ASSERT_TRUE(room.waitForHead());
    EXPECT_EQ(room.status(), 200);
}

TEST_F(EventStreamTest, AnotherRouteOpensAStreamThatEndsWhenItsOwnerMayNoLongerSeeIt) {
    phoneToken = connectDesktopAndPhone();
    const auto phone =
        storage.deviceByTokenHash(server::tokenHash(QString::fromLatin1(phoneToken)));
    ASSERT_TRUE(phone);
    // stillAllowed is left empty here; the front replaces it with its own check on every request.
    front->owner = server::EventStreams::Owner{phone->accountID, phone->id, {}};
    // No token is sent; the /live route alone decides the owner.
    SseClient live(port, true, {}, {}, "GET", "/live");
    ASSERT_TRUE(live.waitForHead());
    ASSERT_EQ(live.status(), 200);
    model->start(1500);
    ASSERT_TRUE(live.waitForEvents(1));
    EXPECT_TRUE(live.events()[0].data.contains("focus_started"));
    streams->keepAlive();
    ASSERT_TRUE(live.waitForComments(1));
    // A keep-alive while still allowed leaves the stream open.
    EXPECT_FALSE(live.ended());

    front->allowed = false;  // signed out
    streams->keepAlive();
    ASSERT_TRUE(live.waitForEnd());
}

TEST_F(EventStreamTest, AStreamNeedsAValidTokenAndAGet) {
    SseClient anonymous(port, true, {});
    ASSERT_TRUE(anonymous.waitForHead());
    EXPECT_EQ(anonymous.status(), 401);
    SseClient forged(port, true, "forged");
    ASSERT_TRUE(forged.waitForHead());
    EXPECT_EQ(forged.status(), 401);
    // A POST gets 405 even with a token that would get 401 on a GET.
    SseClient posted(port, true, "forged", {}, "POST");
    ASSERT_TRUE(posted.waitForHead());
    EXPECT_EQ(posted.status(), 405);
    // None of the refused requests left a stream registered.
    EXPECT_EQ(streams->count(), 0);
}

}  // namespace
}  // namespace tw::test
