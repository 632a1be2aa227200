/*
 * Exercises TickTickClient through TickTickFixture, which supplies a fake clock, a keyring with
 * counters and failure switches, and an HTTP server whose answers can be planned per path and
 * whose received requests sent() returns. The tests cover connecting with a pasted token, reading
 * projects and tasks, and completing a task. They also cover how failures become the user-facing
 * sentences of TickTickError, token expiry, timeouts measured on the fake clock, the enable switch
 * and path checks. The helpers turn the callback API into synchronous calls by waiting until the
 * callback fills an optional.
 */
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <memory>

#include "platform/PrivateNetwork.h"
#include "ticktick/TickTickFixture.h"

namespace tw::test {
namespace {

using Kind = TickTickError::Kind;

// Maps an error kind to the sentence the client shows for it.
QString text(Kind kind) {
    return TickTickError::of(kind).message();
}

class TickTickClientTest : public TickTickFixture {
public:
    // projects() to its end.
    TickTickClient::ProjectsResult projectsNow() {
        std::optional<TickTickClient::ProjectsResult> result;
        client->projects([&](TickTickClient::ProjectsResult r) { result = std::move(r); });
        EXPECT_TRUE(await(result));
        // If await gives up, the EXPECT records the failure and a network error is returned
        // instead, so callers never read an empty optional.
        return result.value_or(TickTickError::of(Kind::network));
    }
    TickTickClient::TasksResult tasksNow(const QString& projectID) {
        std::optional<TickTickClient::TasksResult> result;
        client->tasks(projectID, [&](TickTickClient::TasksResult r) { result = std::move(r); });
        EXPECT_TRUE(await(result));
        return result.value_or(TickTickError::of(Kind::network));
    }
    bool connectNow(const QString& token) {
        client->connectWithToken(token);
        // Waits for the check to finish, then for remaining events to settle.
        return waitUntil([&] { return !client->isConnecting(); }) && settle();
    }
};

TEST_F(TickTickClientTest, AcceptedTokenIsCheckedThenKept) {
    make();
    EXPECT_FALSE(client->isConnected());
    // Surrounding spaces and the newline are trimmed before use, as the Authorization header below
    // shows.
    client->connectWithToken(QStringLiteral("  tt-valid-token\n"));
    EXPECT_TRUE(client->isConnecting());
    ASSERT_TRUE(waitUntil([&] { return !client->isConnecting(); }));
    EXPECT_TRUE(client->isConnected());
    EXPECT_EQ(client->statusMessage(), std::nullopt);
    ASSERT_TRUE(keyring.blob);
    EXPECT_EQ(TickTickAccount::decode(*keyring.blob), pasted());
    // The keyring holds a JSON object whose only key is the access token.
    EXPECT_EQ(QJsonDocument::fromJson(*keyring.blob).object().keys(),
              QStringList{QStringLiteral("accessToken")});

    const QJsonArray requests = sent();
    ASSERT_EQ(requests.size(), 1);
    const QJsonObject check = requests[0].toObject();
    EXPECT_EQ(check.value(QStringLiteral("method")).toString(), QStringLiteral("GET"));
    // The check is a single GET of the project list, sent without a cookie or a body.
    EXPECT_EQ(check.value(QStringLiteral("path")).toString(), QStringLiteral("/open/v1/project"));
    EXPECT_EQ(header(check, "Authorization"), QStringLiteral("Bearer tt-valid-token"));
    EXPECT_EQ(header(check, "Accept"), QStringLiteral("application/json"));
    EXPECT_EQ(header(check, "Cookie"), QString());
    EXPECT_EQ(check.value(QStringLiteral("body")).toString(), QString());

    // The stored account is loaded at the next start.
    make();
    EXPECT_TRUE(client->isConnected());
}

TEST_F(TickTickClientTest, TokensThatCannotBeTokensAreRefusedWithoutARequest) {
    // The rejected shapes are: empty, whitespace only, an inner space, 513 characters, a non-ASCII
    // letter and a tab.
    const QString cases[] = {
        QString(),          QStringLiteral("   \n"),      QStringLiteral("tt valid"),
        QString(513, u'a'), QStringLiteral("t\u00f6ken"), QStringLiteral("tab\there")};
    make();
    for (const QString& token : cases) {
        SCOPED_TRACE(token.left(20).toStdString());
        client->connectWithToken(token);
        EXPECT_FALSE(client->isConnecting());
        EXPECT_EQ(client->statusMessage(), text(Kind::token));
    }
    // 512 characters is still accepted, and '~' is an allowed character.
    EXPECT_TRUE(TickTickClient::acceptableToken(QString(512, u'~')).has_value());
    settle();
    // Every refusal happens before any request or keyring write.
    EXPECT_EQ(sent().size(), 0);
    EXPECT_EQ(keyring.writes, 0);
    EXPECT_FALSE(client->isConnected());
}

TEST_F(TickTickClientTest, RefusedChecksStoreNothing) {
    struct Case {
        const char* name;
        QString token;
        int status;  // 0: the stand-in's own answer
        QString message;
    };
    // An unknown token gets the server's default answer, which is read as an expired token; each
    // planned status maps to its own sentence. Every plan carries a Location header, which only
    // matters for the 302, and that redirect is reported, not followed.
    const Case cases[] = {
        {"unknown token", QStringLiteral("tt-wrong"), 0, text(Kind::expired)},
        {"403", QLatin1StringView(kToken), 403, TickTickError::http(403).message()},
        {"429", QLatin1StringView(kToken), 429,
         QStringLiteral("TickTick is receiving too many requests. Wait before trying again.")},
        {"500", QLatin1StringView(kToken), 500,
         QStringLiteral("TickTick is unavailable. Try again later.")},
        {"404", QLatin1StringView(kToken), 404,
         QStringLiteral(
             "TickTick could not complete the request. Check your settings and try again.")},
        {"redirect", QLatin1StringView(kToken), 302, TickTickError::http(302).message()},
    };
    make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.status) {
            plan(QStringLiteral("project"),
                 {{"status", c.status}, {"headers", QJsonObject{{"Location", "https://x.test/"}}}});
        }
        ASSERT_TRUE(connectNow(c.token));
        EXPECT_EQ(client->statusMessage(), c.message);
        EXPECT_FALSE(client->isConnected());
        EXPECT_FALSE(client->account().has_value());
    }
    EXPECT_EQ(keyring.writes, 0);
    EXPECT_FALSE(keyring.blob);
}

TEST_F(TickTickClientTest, ProjectsTasksAndCompletion) {
    // make() with an account starts connected from the keyring without a check request, so sent()
    // below holds only this test's three calls.
    make(pasted());
    ASSERT_TRUE(client->isConnected());

    const auto projects = projectsNow();
    ASSERT_TRUE(std::holds_alternative<std::vector<TickTickProject>>(projects));
    EXPECT_EQ(std::get<std::vector<TickTickProject>>(projects),
              (std::vector<TickTickProject>{{"inbox116", "Inbox"}, {kWork, "Work"}}));

    // Only the open tasks, in TickTick's order.
    const auto tasks = tasksNow(QLatin1StringView(kWork));
    ASSERT_TRUE(std::holds_alternative<std::vector<TickTickTask>>(tasks));
    const std::vector<TickTickTask> open{{kReport, kWork, "Write report"},
                                         {"63b7bebb91c0a5474805fcd6", kWork, "Plan the sprint"}};
    EXPECT_EQ(std::get<std::vector<TickTickTask>>(tasks), open);

    std::optional<TickTickTaskCompleting::CompleteResult> done;
    // A completion reports success as an empty optional error.
    client->complete(open[0], [&](auto r) { done = r; });
    ASSERT_TRUE(await(done));
    EXPECT_EQ(*done, std::nullopt);
    // The server's record of the task now shows status 2.
    EXPECT_EQ(statusOf(QLatin1StringView(kReport)), 2);

    const QJsonArray requests = sent();
    ASSERT_EQ(requests.size(), 3);
    // Tasks are read through the project's data path, and completion is a POST to the task's
    // complete path; neither request has a body.
    EXPECT_EQ(requests[1].toObject().value(QStringLiteral("path")).toString(),
              QStringLiteral("/open/v1/project/%1/data").arg(kWork));
    EXPECT_EQ(requests[2].toObject().value(QStringLiteral("method")).toString(),
              QStringLiteral("POST"));
    EXPECT_EQ(requests[2].toObject().value(QStringLiteral("path")).toString(),
              QStringLiteral("/open/v1/project/%1/task/%2/complete").arg(kWork, kReport));
    for (const auto& r : requests) {
        EXPECT_EQ(header(r, "Authorization"), QStringLiteral("Bearer tt-valid-token"));
        EXPECT_EQ(r.toObject().value(QStringLiteral("body")).toString(), QString());
    }
    EXPECT_EQ(client->statusMessage(), std::nullopt);
}

TEST_F(TickTickClientTest, FailingAnswersBecomeTheirSentences) {
    struct Case {
        const char* name;
        QString path;  // below /open/v1
        QJsonObject answer;
        QString message;
    };
    // data is the path of kWork's task list below /open/v1.
    const QString data = QStringLiteral("project/%1/data").arg(kWork);
    // The cases are failing HTTP statuses, bodies with the wrong JSON shape, and a dropped
    // connection. The wrong shapes are: not JSON, an object where an array is needed, a numeric
    // id, an empty body, a status given as text, and no tasks array.
    const Case cases[] = {
        {"403", "project", {{"status", 403}}, TickTickError::http(403).message()},
        {"429", "project", {{"status", 429}}, TickTickError::http(429).message()},
        {"503", "project", {{"status", 503}}, TickTickError::http(503).message()},
        {"not json",
         "project",
         {{"status", 200}, {"body", "<html>oops</html>"}},
         text(Kind::response)},
        {"object for array", "project", {{"status", 200}, {"body", "{}"}}, text(Kind::response)},
        {"id not text",
         "project",
         {{"status", 200}, {"body", "[{\"id\":1,\"name\":\"x\"}]"}},
         text(Kind::response)},
        {"empty body", data, {{"status", 200}, {"body", ""}}, text(Kind::response)},
        {"status as text",
         data,
         {{"status", 200},
          {"body",
           "{\"tasks\":[{\"id\":\"a\",\"projectId\":\"b\",\"title\":\"c\","
           "\"status\":\"0\"}]}"}},
         text(Kind::response)},
        {"no tasks", data, {{"status", 200}, {"body", "{\"project\":{}}"}}, text(Kind::response)},
        // Qt sends a GET again a few times when the connection drops before an answer.
        {"dropped", "project", {{"close", true}, {"times", 8}}, text(Kind::network)},
    };
    make(pasted());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plan(c.path, c.answer);
        // Each lambda keeps the TickTickError of the result and turns a successful list into
        // nullopt, so a case that unexpectedly succeeds fails the assertion below.
        const auto result =
            c.path == QLatin1StringView("project")
                ? std::visit(
                      [](auto&& v) -> std::optional<TickTickError> {
                          if constexpr (std::is_same_v<std::decay_t<decltype(v)>, TickTickError>) {
                              return v;
                          }
                          return std::nullopt;
                      },
                      projectsNow())
                : std::visit(
                      [](auto&& v) -> std::optional<TickTickError> {
                          if constexpr (std::is_same_v<std::decay_t<decltype(v)>, TickTickError>) {
                              return v;
                          }
                          return std::nullopt;
                      },
                      tasksNow(QLatin1StringView(kWork)));
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->message(), c.message);
        EXPECT_EQ(client->statusMessage(), c.message);
        // Failures other than 401 keep the account.
        EXPECT_TRUE(client->isConnected());
        EXPECT_TRUE(keyring.blob);
    }
    // The next success clears the message.
    api().reset();
    ASSERT_TRUE(std::holds_alternative<std::vector<TickTickProject>>(projectsNow()));
    EXPECT_EQ(client->statusMessage(), std::nullopt);
}

TEST_F(TickTickClientTest, RevokedTokenDropsTheAccount) {
    struct Case {
        const char* name;
        TickTickAccount stored;
        std::optional<TickTickAccount> kept;
    };
    // own has a client ID and secret besides its token. When its token is refused, only the token
    // and expiry are dropped and the rest stays in the keyring, while a pasted account is removed
    // entirely.
    TickTickAccount own = pasted(QStringLiteral("tt-revoked"));
    own.clientID = QStringLiteral("client");
    own.clientSecret = QStringLiteral("secret");
    own.expiresAt = clock.now() + 3600;
    TickTickAccount ownKept = own;
    ownKept.accessToken.reset();
    ownKept.expiresAt.reset();
    const Case cases[] = {
        {"pasted", pasted(QStringLiteral("tt-revoked")), std::nullopt},
        {"own client", own, ownKept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make(c.stored);
        ASSERT_TRUE(client->isConnected());
        const auto result = projectsNow();
        // The server refuses tt-revoked; the client reads that as an expired token and
        // disconnects.
        ASSERT_TRUE(std::holds_alternative<TickTickError>(result));
        EXPECT_EQ(std::get<TickTickError>(result).kind, Kind::expired);
        EXPECT_EQ(client->statusMessage(), text(Kind::expired));
        EXPECT_FALSE(client->isConnected());
        EXPECT_EQ(keyring.blob ? TickTickAccount::decode(*keyring.blob) : std::nullopt, c.kept);
    }
}

TEST_F(TickTickClientTest, ExpiredStoredAccountFailsBeforeAnyTraffic) {
    struct Case {
        const char* name;
        double expiresIn;
        bool ownClient;
    };
    // An expiry at or before now counts as expired, including the exact moment (0), so the call
    // fails before any request is sent.
    const Case cases[] = {{"passed", -1, false}, {"this moment", 0, false}, {"own", -60, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TickTickAccount stored = pasted();
        stored.expiresAt = clock.now() + c.expiresIn;
        if (c.ownClient) stored.clientID = QStringLiteral("client");
        // removes is reset so that each case counts only its own removal.
        keyring.removes = 0;
        make(stored);
        // Loading does not check the expiry, so the account looks connected until its first call.
        EXPECT_TRUE(client->isConnected());
        const auto result = tasksNow(QLatin1StringView(kWork));
        ASSERT_TRUE(std::holds_alternative<TickTickError>(result));
        EXPECT_EQ(std::get<TickTickError>(result).kind, Kind::expired);
        EXPECT_EQ(client->statusMessage(), text(Kind::expired));
        EXPECT_FALSE(client->isConnected());
        if (c.ownClient) {
            ASSERT_TRUE(keyring.blob);
            const auto kept = TickTickAccount::decode(*keyring.blob);
            ASSERT_TRUE(kept);
            EXPECT_EQ(kept->clientID, QStringLiteral("client"));
            EXPECT_FALSE(kept->accessToken);
        } else {
            EXPECT_FALSE(keyring.blob);
            EXPECT_EQ(keyring.removes, 1);
        }
    }
    EXPECT_EQ(sent().size(), 0);
}

TEST_F(TickTickClientTest, SilentServerTimesOutOnTheClock) {
    make(pasted());
    // The server holds its answer for 60 seconds, longer than the idle timeout.
    plan(QStringLiteral("project"), {{"delay", 60}});
    std::optional<TickTickClient::ProjectsResult> result;
    client->projects([&](TickTickClient::ProjectsResult r) { result = std::move(r); });
    ASSERT_TRUE(waitUntil([&] { return sent().size() == 1; }));
    // Half a second before kIdleTimeout nothing has ended; processEvents lets any timer that is
    // due run first.
    clock.advance(TickTickClient::kIdleTimeout - 0.5);
    QCoreApplication::processEvents();
    EXPECT_FALSE(result);
    clock.advance(0.5);
    ASSERT_TRUE(await(result));
    ASSERT_TRUE(std::holds_alternative<TickTickError>(*result));
    EXPECT_EQ(std::get<TickTickError>(*result).kind, Kind::timeout);
    EXPECT_EQ(client->statusMessage(),
              QStringLiteral("TickTick took too long to respond. Try again later."));
    // A timeout keeps the account.
    EXPECT_TRUE(client->isConnected());
}

TEST_F(TickTickClientTest, TricklingServerTimesOutAfterThirtySecondsInAll) {
    // The client's network is the test's, so that the test sees each byte arrive.
    const std::unique_ptr<QNetworkAccessManager> network(makePrivateNetwork(nullptr));
    make(pasted(), network.get());
    plan(QStringLiteral("project"),
         {{"status", 200}, {"body", QString(4000, u' ')}, {"trickle", 0.02}});
    std::optional<TickTickClient::ProjectsResult> result;
    client->projects([&](TickTickClient::ProjectsResult r) { result = std::move(r); });
    const auto received = [&]() -> qint64 {
        const auto replies = network->findChildren<QNetworkReply*>();
        return replies.isEmpty() ? 0 : replies.first()->bytesAvailable();
    };
    // Every byte restarts the 15 seconds without data; the 30 seconds in all run on.
    for (const double step : {10.0, 10.0, 9.5}) {
        // Each step first waits for new bytes, so no 15-second gap without data ever passes. 10 +
        // 10 + 9.5 = 29.5 seconds stays under the total of 30, and the last 0.5 seconds reaches 30
        // and ends the request.
        const qint64 before = received();
        ASSERT_TRUE(waitUntil([&] { return received() > before; })) << "no more data came";
        clock.advance(step);
        QCoreApplication::processEvents();
        ASSERT_FALSE(result) << "ended " << (clock.now() - Instant::fromReference(763000000.0))
                             << " s after the start";
    }
    clock.advance(0.5);
    ASSERT_TRUE(await(result));
    ASSERT_TRUE(std::holds_alternative<TickTickError>(*result));
    EXPECT_EQ(std::get<TickTickError>(*result).kind, Kind::timeout);
    EXPECT_EQ(client->statusMessage(),
              QStringLiteral("TickTick took too long to respond. Try again later."));
    settle();
    client.reset();  // before its network goes
}

TEST_F(TickTickClientTest, SwitchingOffDuringACheckLeavesNoTrace) {
    make();
    // The check is answered after 2 seconds, so it is still in flight when TickTick is switched
    // off.
    plan(QStringLiteral("project"), {{"delay", 2}});
    client->connectWithToken(QLatin1StringView(kToken));
    ASSERT_TRUE(waitUntil([&] { return sent().size() == 1; }));
    EXPECT_TRUE(client->isConnecting());
    prefs.setTickTickEnabled(false);
    EXPECT_FALSE(client->isConnecting());
    EXPECT_EQ(client->requestsInFlight(), 0);
    // Whatever comes back later is ignored.
    waitUntil([] { return false; }, 2500);
    EXPECT_FALSE(client->isConnected());
    EXPECT_EQ(client->statusMessage(), std::nullopt);
    EXPECT_EQ(keyring.writes, 0);
    EXPECT_FALSE(keyring.blob);
}

TEST_F(TickTickClientTest, RequestCalledOffByDisconnectFailsQuietly) {
    make(pasted());
    plan(QStringLiteral("project"), {{"delay", 1}});
    std::optional<TickTickClient::ProjectsResult> result;
    client->projects([&](TickTickClient::ProjectsResult r) { result = std::move(r); });
    ASSERT_TRUE(waitUntil([&] { return sent().size() == 1; }));
    client->disconnectAccount();
    EXPECT_FALSE(result);  // never from inside the call
    // The callback still runs later, with an aborted error that sets no status message;
    // disconnecting also clears the keyring.
    ASSERT_TRUE(await(result));
    EXPECT_EQ(std::get<TickTickError>(*result).kind, Kind::aborted);
    EXPECT_EQ(client->statusMessage(), std::nullopt);
    EXPECT_FALSE(client->isConnected());
    EXPECT_FALSE(keyring.blob);
}

TEST_F(TickTickClientTest, TheSwitchAndTheKeyring) {
    // Off: nothing is loaded or sent, and the operations answer empty.
    prefs.setTickTickEnabled(false);
    make(pasted());
    EXPECT_FALSE(client->isConnected());
    // While switched off, projects() succeeds with an empty list instead of failing.
    const auto off = projectsNow();
    ASSERT_TRUE(std::holds_alternative<std::vector<TickTickProject>>(off));
    EXPECT_TRUE(std::get<std::vector<TickTickProject>>(off).empty());
    client->connectWithToken(QLatin1StringView(kToken));
    EXPECT_FALSE(client->isConnecting());
    EXPECT_EQ(keyring.reads, 0);

    // On loads the stored account; the same value again changes nothing.
    prefs.setTickTickEnabled(true);
    EXPECT_TRUE(client->isConnected());
    prefs.setTickTickEnabled(true);
    EXPECT_EQ(keyring.reads, 1);

    // Off keeps the stored account.
    prefs.setTickTickEnabled(false);
    EXPECT_FALSE(client->isConnected());
    EXPECT_TRUE(keyring.blob);

    struct Case {
        const char* name;
        std::optional<QByteArray> blob;
        bool failReads;
    };
    // A locked keyring, text that is not JSON and a non-text token all give the same keyring
    // sentence, and switching off clears it; no case sends a request.
    const Case cases[] = {
        {"locked", pasted().encode(), true},
        {"not json", QByteArray("not json"), false},
        {"token not text", QByteArray(R"({"accessToken": 5})"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keyring.blob = c.blob;
        keyring.failReads = c.failReads;
        prefs.setTickTickEnabled(true);
        EXPECT_FALSE(client->isConnected());
        EXPECT_EQ(client->statusMessage(),
                  QStringLiteral("Could not access TickTick credentials in the keyring. Unlock "
                                 "your keyring and try again."));
        prefs.setTickTickEnabled(false);
        EXPECT_EQ(client->statusMessage(), std::nullopt);
    }
    EXPECT_EQ(sent().size(), 0);
}

TEST_F(TickTickClientTest, KeyringFailuresWhileConnectingAndDisconnecting) {
    make();
    // A failed keyring write leaves the client disconnected, even though the server accepted the
    // token.
    keyring.failWrites = true;
    ASSERT_TRUE(connectNow(QLatin1StringView(kToken)));
    EXPECT_FALSE(client->isConnected());
    EXPECT_EQ(client->statusMessage(), text(Kind::keychain));

    keyring.failWrites = false;
    ASSERT_TRUE(connectNow(QLatin1StringView(kToken)));
    EXPECT_TRUE(client->isConnected());

    // A failed removal still disconnects but reports the keyring sentence; the next disconnect
    // removes the blob.
    keyring.failRemoves = true;
    client->disconnectAccount();
    EXPECT_FALSE(client->isConnected());
    EXPECT_EQ(client->statusMessage(), text(Kind::keychain));
    keyring.failRemoves = false;
    client->disconnectAccount();
    EXPECT_FALSE(keyring.blob);
}

TEST_F(TickTickClientTest, UnsafePathPartsAreNeverSent) {
    make(pasted());
    // Empty, dot, dot-dot and slash-containing IDs are refused as a response error without any
    // request.
    for (const QString& id : {QString(), QStringLiteral("."), QStringLiteral(".."),
                              QStringLiteral("a/b"), QStringLiteral("../../x")}) {
        SCOPED_TRACE(id.toStdString());
        const auto result = tasksNow(id);
        ASSERT_TRUE(std::holds_alternative<TickTickError>(result));
        EXPECT_EQ(std::get<TickTickError>(result).kind, Kind::response);
        EXPECT_EQ(client->statusMessage(), text(Kind::response));
    }
    // Other characters travel inside their one segment.
    plan(QStringLiteral("project/a%3Fb%23c/data"), {{"status", 404}});
    tasksNow(QStringLiteral("a?b#c"));
    const QJsonArray requests = sent();
    // Only one request in all, because the refused IDs above sent nothing.
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].toObject().value(QStringLiteral("path")).toString(),
              QStringLiteral("/open/v1/project/a%3Fb%23c/data"));
    EXPECT_TRUE(client->isConnected());
}

}  // namespace
}  // namespace tw::test
