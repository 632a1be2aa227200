// The program's browser automation and the real `tarnwhistle-browser-host`, with this test in the
// browser extension's place on the host's standard input and output.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDirIterator>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cstring>
#include <memory>

#include "platform/fake/FakeScheduler.h"
#include "platform/linux/browser/BrowserHostFixture.h"
#include "platform/linux/browser/ExtensionBrowserAutomation.h"

namespace tw::test {
namespace {

namespace bl = browserlink;

// The tab the fake extension answers with; its host name is later searched for in every file under
// the test's folder.
const BrowserTab kTab{QStringLiteral("3"), QStringLiteral("41"),
                      QStringLiteral("https://news.example.com/today?x=1")};

// The JSON shape of a tab answer; the program's reply is compared with encodeBrowserTab of the
// same tab.
QJsonValue tabValue(const BrowserTab& t) {
    return QJsonObject{{"window", t.window}, {"tab", t.tab}, {"url", t.url}};
}

// The program's side listening in a private runtime folder; every host started by this test
// serves "Chromium" (its parent, this test, is no browser).
class BrowserHostLink : public ::testing::Test {
public:
    // Holds both the runtime folder and the manifest home, and is removed with the fixture, so
    // every test starts with no socket and no manifest.
    QTemporaryDir root;
    QString runtime = root.filePath(QStringLiteral("run"));
    // Time limits pass only when a test calls advance, so the timeouts can be stepped to within a
    // fraction of a second.
    FakeScheduler scheduler;
    std::unique_ptr<ExtensionBrowserAutomation> automation;
    // Owned by the fixture so that each HostProcess destructor kills its host at teardown.
    std::vector<std::unique_ptr<HostProcess>> hosts;

    void SetUp() override {
        ASSERT_TRUE(QFile::exists(kBrowserHost));
        ASSERT_TRUE(QDir().mkpath(runtime));
    }

    // The socket folder is runtime plus "/tarnwhistle", where a host started with XDG_RUNTIME_DIR
    // set to runtime dials; browserOf answers chromium for any process, so every host started here
    // counts as Chromium.
    ExtensionBrowserAutomation::Options options() const {
        ExtensionBrowserAutomation::Options o;
        o.hostExecutable = kBrowserHost;
        o.socketFolder = runtime + QStringLiteral("/tarnwhistle");
        o.manifests = browserinstalls::Locations{root.filePath(QStringLiteral("home")),
                                                 root.filePath(QStringLiteral("home/.config"))};
        o.applicationDirs = QStringList();
        o.searchPath = QStringList();
        o.browserOf = [](const QString&) { return std::optional(FocusBrowser::chromium); };
        return o;
    }
    void startProgram() {
        automation = std::make_unique<ExtensionBrowserAutomation>(scheduler, options());
        ASSERT_TRUE(automation->server().isListening())
            << automation->server().error().toStdString();
    }
    // Each host gets runtime as its XDG_RUNTIME_DIR, so it looks for the program's socket in this
    // test's folder.
    HostProcess& startHost(QStringList arguments = HostProcess::chromiumArguments()) {
        hosts.push_back(std::make_unique<HostProcess>(arguments, runtime));
        return *hosts.back();
    }
    // Waits until at least count hosts have greeted the server, so connected(2) means both hosts
    // have.
    bool connected(int count = 1) {
        return waitUntil([&] { return automation->server().hostPids().size() >= count; });
    }
    // Starts a request and returns the slot its reply lands in.
    std::shared_ptr<std::optional<BrowserReply>> start(const BrowserRequest& request) {
        // Shared with the callback so the slot outlives this call; an empty optional means no
        // reply has come yet.
        auto reply = std::make_shared<std::optional<BrowserReply>>();
        automation->execute(request, [reply](BrowserReply r) { *reply = std::move(r); });
        return reply;
    }
};

TEST_F(BrowserHostLink, ReadsAndBlanksTheFrontTabThroughTheHost) {
    startProgram();
    HostProcess& host = startHost();
    ASSERT_TRUE(connected());

    // A read carries no expected tab; the tab the host answers with comes back encoded as the
    // reply text.
    auto read = start(frontTab(FocusBrowser::chromium));
    auto request = host.nextRequest();
    ASSERT_TRUE(request);
    EXPECT_FALSE(request->expected);
    host.answer(request->id, tabValue(kTab));
    ASSERT_TRUE(waitUntil([&] { return read->has_value(); }));
    EXPECT_EQ(text(*read), encodeBrowserTab(kTab));

    // Blanking passes the expected tab's url and tab id to the extension; its true comes back as
    // "true".
    auto blank = start(frontTab(FocusBrowser::chromium, kTab));
    request = host.nextRequest();
    ASSERT_TRUE(request);
    ASSERT_TRUE(request->expected);
    EXPECT_EQ(request->expected->url, kTab.url);
    EXPECT_EQ(request->expected->tab, kTab.tab);
    host.answer(request->id, true);
    ASSERT_TRUE(waitUntil([&] { return blank->has_value(); }));
    EXPECT_EQ(text(*blank), "true");

    // Each answer is checked against the kind the request expects: null passes through, and a tab
    // where a yes or no is expected, or true where a tab is expected, gives failure 1.
    struct Case {
        std::optional<BrowserTab> expected;
        QJsonValue answer;
        QByteArray reply;
    } cases[] = {
        {std::nullopt, QJsonValue::Null, "null"},  // no window
        {kTab, false, "false"},                    // the tab moved on
        {kTab, QJsonValue::Null, "null"},
        {kTab, tabValue(kTab), "failure 1"},  // a tab where a yes or no belongs
        {std::nullopt, true, "failure 1"},
    };
    for (const Case& c : cases) {
        auto reply = start(frontTab(FocusBrowser::chromium, c.expected));
        request = host.nextRequest();
        ASSERT_TRUE(request);
        host.answer(request->id, c.answer);
        ASSERT_TRUE(waitUntil([&] { return reply->has_value(); }));
        EXPECT_EQ(text(*reply), c.reply);
    }

    // Nothing of what passed was written anywhere: not by the host, not into our folders.
    host.process.closeWriteChannel();
    // Closing the host's input makes it exit; it must have written nothing to its standard error,
    // and no file under root may contain the page's host name.
    ASSERT_TRUE(host.waitForExit());
    EXPECT_EQ(host.process.readAllStandardError(), QByteArray());
    QDirIterator files(root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile f(files.next());
        if (!f.open(QIODevice::ReadOnly)) continue;
        EXPECT_FALSE(f.readAll().contains("news.example.com")) << f.fileName().toStdString();
    }
}

TEST_F(BrowserHostLink, AnUnansweredRequestEndsAfterFourSecondsAndTheNextOneGoes) {
    startProgram();
    HostProcess& host = startHost();
    ASSERT_TRUE(connected());

    auto first = start(frontTab(FocusBrowser::chromium));
    // Queued behind the first request, which has no answer yet.
    auto second = start(frontTab(FocusBrowser::chromium));
    auto request = host.nextRequest();
    ASSERT_TRUE(request);
    // The second request must not reach the host while the first is still in flight.
    EXPECT_FALSE(host.nextRequest(300)) << "one request at a time";
    host.answer(request->id + 100, tabValue(kTab));                // not the one asked: ignored
    host.send(R"({"type":"answer","id":1,"value":"page text"})");  // dropped by the host
    // 3.9 seconds pass without a matching answer; processEvents lets the host's messages arrive
    // first, so an answer would have been seen. Another 0.2 brings the total to 4.1, past the
    // four-second limit.
    scheduler.advance(3.9);
    QCoreApplication::processEvents();
    EXPECT_FALSE(first->has_value());
    scheduler.advance(0.2);
    ASSERT_TRUE(first->has_value());
    const auto* failure = std::get_if<BrowserFailure>(&**first);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, BrowserFailure::noResponse);
    EXPECT_EQ(failure->description, QStringLiteral("Browser did not respond. Retrying\u2026"));

    // Once the first has timed out, the queued second request is sent to the host.
    const auto next = host.nextRequest();
    ASSERT_TRUE(next);
    host.answer(request->id, true);  // the late answer to the first: ignored
    // An answer that carries an error in place of a value fails the request with failure 1.
    host.send(R"({"type":"answer","id":)" + QByteArray::number(next->id) + R"(,"error":"x"})");
    ASSERT_TRUE(waitUntil([&] { return second->has_value(); }));
    EXPECT_EQ(text(*second), "failure 1") << "the extension's error is no answer";
}

// No host is connected, so a Firefox request waits for the whole time limit: half a second before
// it, nothing; at the limit, the not-connected failure naming Firefox.
TEST_F(BrowserHostLink, ABrowserWithoutTheExtensionIsNotConnected) {
    startProgram();
    // The request waits through the time limit for the browser's extension.
    const auto reply = start(frontTab(FocusBrowser::firefox));
    QCoreApplication::processEvents();
    scheduler.advance(BrowserAutomation::timeLimitSeconds - 0.5);
    QCoreApplication::processEvents();
    EXPECT_FALSE(reply->has_value());
    scheduler.advance(0.5);
    ASSERT_TRUE(reply->has_value());
    const auto* failure = std::get_if<BrowserFailure>(&**reply);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, -1743);
    EXPECT_EQ(failure->description,
              QStringLiteral("Browser extension not connected. Add the Tarnwhistle extension to "
                             "Firefox, then Retry."));

    // The probe writes the manifest, and answers true only once the extension is connected.
    EXPECT_EQ(text(call(*automation, probe(FocusBrowser::chromium))), "failure -1743");
    // The Chromium probe fails while no host is connected, yet it has written the host manifest
    // into the Chromium folder under the test's config directory.
    EXPECT_TRUE(QFile::exists(root.filePath(QStringLiteral(
        "home/.config/chromium/NativeMessagingHosts/dev.tarnwhistle.browser_host.json"))));
    startHost();
    ASSERT_TRUE(connected());
    EXPECT_EQ(text(call(*automation, probe(FocusBrowser::chromium))), "true");
    // Still not connected for Firefox, because every host here is taken to be Chromium.
    EXPECT_EQ(text(call(*automation, probe(FocusBrowser::firefox))), "failure -1743");
}

// A browser that was just started: its extension connects while the first request waits.
TEST_F(BrowserHostLink, ARequestWaitsWithinTheTimeLimitForTheBrowserToConnect) {
    startProgram();
    const auto read = start(frontTab(FocusBrowser::chromium));
    QCoreApplication::processEvents();
    // The host starts half a second before the limit and still receives the waiting request.
    scheduler.advance(BrowserAutomation::timeLimitSeconds - 0.5);
    HostProcess& host = startHost();
    const auto request = host.nextRequest();
    ASSERT_TRUE(request);
    host.answer(request->id, tabValue(kTab));
    ASSERT_TRUE(waitUntil([&] { return read->has_value(); }));
    EXPECT_EQ(text(*read), encodeBrowserTab(kTab));
}

TEST_F(BrowserHostLink, HostsDialAgainWhenTheProgramStartsOrRestarts) {
    // Started before the socket folder exists, this host keeps dialling; its focus report is sent
    // before it is connected.
    HostProcess& host = startHost();  // before the program (and its folder) exist
    host.focus(true);
    startProgram();
    ASSERT_TRUE(connected());
    const qint64 firstPid = host.pid();

    // The program ends with a request in flight, and starts again.
    auto reply = start(frontTab(FocusBrowser::chromium));
    ASSERT_TRUE(host.nextRequest());
    // Destroying the automation drops the waiting callback without calling it.
    automation.reset();
    EXPECT_FALSE(reply->has_value()) << "a program that ends answers nothing";

    startProgram();
    ASSERT_TRUE(connected());
    // The same pid shows the running host reconnected rather than a new one being started.
    EXPECT_EQ(host.pid(), firstPid) << "the same host dialled again";
    // A host that goes with a request in flight: the request fails at once.
    reply = start(frontTab(FocusBrowser::chromium));
    const auto request = host.nextRequest();
    ASSERT_TRUE(request);
    // The host dies with a request in flight: the request fails with failure 1 at once, without
    // advancing time, and the list of connected browsers empties.
    host.process.kill();
    ASSERT_TRUE(waitUntil([&] { return reply->has_value(); }));
    EXPECT_EQ(text(*reply), "failure 1");
    EXPECT_TRUE(waitUntil([&] { return automation->server().connectedBrowsers().isEmpty(); }));
}

TEST_F(BrowserHostLink, WithSeveralProfilesTheFocusedOneAnswers) {
    startProgram();
    HostProcess& a = startHost();
    ASSERT_TRUE(connected(1));
    HostProcess& b = startHost();
    ASSERT_TRUE(connected(2));
    // True only when the expected host received the request, its null answer came back as "null",
    // and the other host received nothing new.
    const auto answeredBy = [&](HostProcess& expected, HostProcess& other) {
        auto reply = start(frontTab(FocusBrowser::chromium));
        const auto request = expected.nextRequest();
        if (!request) return false;
        expected.answer(request->id, QJsonValue::Null);
        return waitUntil([&] { return reply->has_value(); }) && text(*reply) == "null" &&
               other.taken == other.received.size();
    };
    QSignalSpy changes(&automation->server(), &BrowserHostServer::connectionsChanged);
    a.focus(true);
    // Waits for the change caused by a's focus report, so the next request is routed with it.
    ASSERT_TRUE(waitUntil([&] { return changes.count() >= 1; }));
    EXPECT_TRUE(answeredBy(a, b));
    b.focus(true);
    a.focus(false);
    // b gaining the focus and a losing it make two further changes, three in all.
    ASSERT_TRUE(waitUntil([&] { return changes.count() >= 3; }));
    EXPECT_TRUE(answeredBy(b, a));
    b.focus(false);  // no window of the browser has the focus: the last one that had it
    ASSERT_TRUE(waitUntil([&] { return changes.count() >= 4; }));
    EXPECT_TRUE(answeredBy(b, a));
}

// The program's view of the focus follows the extension's reports through the host: which window
// and tab, a report from before the program started, and a host that goes.
TEST_F(BrowserHostLink, TheProgramFollowsWhichWindowHasTheFocus) {
    using Focused = BrowserFocus::Focused;
    // Polls until the server's focus equals expected; nullopt means that no browser has the focus.
    const auto focusIs = [&](std::optional<Focused> expected) {
        return waitUntil([&] { return automation->server().focused() == expected; });
    };
    HostProcess& host = startHost();  // the extension reports before the program runs
    host.send(bl::encode(bl::Focus{true, QStringLiteral("3"), QStringLiteral("41")}));
    startProgram();
    ASSERT_TRUE(connected());
    // The report sent before the program started is applied once the host has greeted it.
    EXPECT_TRUE(focusIs(Focused{FocusBrowser::chromium, "3", "41"})) << "told after the greeting";

    QSignalSpy changes(&automation->server(), &BrowserFocus::focusChanged);
    struct Step {
        bl::Focus report;
        std::optional<Focused> seen;
    } steps[] = {
        {{true, "3", "42"}, Focused{FocusBrowser::chromium, "3", "42"}},  // another tab
        {{false, {}, {}}, std::nullopt},                                  // another application
        {{true, "5", "7"}, Focused{FocusBrowser::chromium, "5", "7"}},    // another window
    };
    for (const Step& step : steps) {
        host.send(bl::encode(step.report));
        EXPECT_TRUE(focusIs(step.seen)) << bl::encode(step.report).toStdString();
    }
    // Each step differs from the one before, so each one announces at least one change.
    EXPECT_GE(changes.count(), 3);

    // A second profile gains the focus, then the first one's host goes: the second keeps it.
    HostProcess& other = startHost();
    ASSERT_TRUE(connected(2));
    other.send(bl::encode(bl::Focus{true, QStringLiteral("8"), QStringLiteral("1")}));
    EXPECT_TRUE(focusIs(Focused{FocusBrowser::chromium, "8", "1"}))
        << "the one that gained it last";
    other.process.kill();
    // With the newer profile's host gone, the focus falls back to the first host's last report,
    // window 5 tab 7.
    EXPECT_TRUE(focusIs(Focused{FocusBrowser::chromium, "5", "7"}));
    host.process.kill();
    EXPECT_TRUE(focusIs(std::nullopt)) << "a browser that disconnects loses the focus";
}

// Asked for their focus, the extensions of every connected browser are asked; each answers with a
// focus report, and only an answer that changes what is known is announced.
TEST_F(BrowserHostLink, TheProgramAsksEveryHostForItsFocus) {
    using Focused = BrowserFocus::Focused;
    startProgram();
    HostProcess& a = startHost();
    HostProcess& b = startHost();
    ASSERT_TRUE(connected(2));
    BrowserHostServer& server = automation->server();
    QSignalSpy changes(&server, &BrowserFocus::focusChanged);
    QSignalSpy reports(&server, &BrowserHostServer::focusReported);
    // The exact bytes of a focus request; each host must pass them on to its extension unchanged.
    const QByteArray question = bl::encode(bl::FocusRequest{});

    struct Round {
        const char* name;
        bl::Focus a, b;  // what each extension answers
        std::optional<Focused> seen;
        int changes;  // announced by this round
    } rounds[] = {
        {"neither has it", {}, {}, std::nullopt, 0},
        {"one gained it unannounced",
         {true, "3", "41"},
         {},
         Focused{FocusBrowser::chromium, "3", "41"},
         1},
        {"the same again", {true, "3", "41"}, {}, Focused{FocusBrowser::chromium, "3", "41"}, 0},
        {"another tab", {true, "3", "42"}, {}, Focused{FocusBrowser::chromium, "3", "42"}, 1},
        {"it went elsewhere", {}, {}, std::nullopt, 1},
    };
    // Both spies are cleared each round, so the counts belong to this round; a default Focus is a
    // report of having no focus.
    for (const Round& r : rounds) {
        SCOPED_TRACE(r.name);
        changes.clear();
        reports.clear();
        server.askFocus();
        EXPECT_EQ(a.nextMessage(), question);
        EXPECT_EQ(b.nextMessage(), question);
        a.send(bl::encode(r.a));
        b.send(bl::encode(r.b));
        // The focus is checked only after both extensions' answers have been reported, so it
        // reflects both.
        ASSERT_TRUE(waitUntil([&] { return reports.count() >= 2; })) << "both answered";
        EXPECT_EQ(server.focused(), r.seen);
        EXPECT_EQ(changes.count(), r.changes);
    }
}

TEST_F(BrowserHostLink, TheHostEndsWithItsInputAndOnBrokenFrames) {
    startProgram();
    struct Case {
        const char* name;
        QByteArray input;
        int status;
    } cases[] = {
        {"closed input", {}, 0},
        {"not ours, then closed", bl::frame("{\"type\":\"evil\"}") + bl::frame("[]"), 0},
        {"half a frame, then closed", bl::frame("{\"type\":\"focus\"").left(6), 0},
        {"a length over the limit", QByteArray("\xff\xff\xff\x7f", 4) + "{}", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostProcess host(HostProcess::chromiumArguments(), runtime);
        host.sendRaw(c.input);
        // For the over-limit case the input stays open, so the host has to end on that frame
        // alone, with status 1; the other cases end with status 0 once their input is closed.
        if (c.status == 0) host.process.closeWriteChannel();
        ASSERT_TRUE(host.waitForExit());
        EXPECT_EQ(host.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(host.process.exitCode(), c.status);
    }
}

TEST_F(BrowserHostLink, TheHostRefusesToServeAnotherExtension) {
    startProgram();
    QSignalSpy refused(&automation->server(), &BrowserHostServer::peerRefused);
    // An unknown Chromium origin, a Firefox manifest naming another extension id, and no arguments
    // at all.
    const QStringList cases[] = {
        {QStringLiteral("chrome-extension://abcdefghijklmnopabcdefghijklmnop/")},
        {QStringLiteral("/home/u/.mozilla/native-messaging-hosts/h.json"),
         QStringLiteral("evil@example.org")},
        {},
    };
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        HostProcess host(arguments, runtime);
        ASSERT_TRUE(host.waitForExit());
        EXPECT_EQ(host.process.exitCode(), 1);
        EXPECT_TRUE(host.process.readAllStandardError().contains("refusing"));
        EXPECT_TRUE(host.received.isEmpty());
    }
    QCoreApplication::processEvents();
    // No refusal reached the server, so a refused host never connected to it.
    EXPECT_EQ(refused.count(), 0) << "it never even dialled";
    EXPECT_TRUE(automation->server().connectedBrowsers().isEmpty());
    // Firefox's form for our own extension is served.
    startHost(HostProcess::firefoxArguments());
    EXPECT_TRUE(connected());
}

TEST_F(BrowserHostLink, AProcessThatIsNotOurHostIsTurnedAway) {
    startProgram();
    QSignalSpy refused(&automation->server(), &BrowserHostServer::peerRefused);
    QLocalSocket impostor;
    impostor.connectToServer(automation->server().socketPath());
    // A client of the program's socket that is this test rather than a host: its greeting names
    // Chromium, yet the server refuses it as "not the browser host" and closes the connection.
    ASSERT_TRUE(impostor.waitForConnected(5000));
    impostor.write(bl::frame(bl::encode(
        bl::Hello{QStringLiteral("/usr/lib/chromium/chromium"), bl::chromiumOrigin(), true})));
    ASSERT_TRUE(waitUntil([&] { return impostor.state() == QLocalSocket::UnconnectedState; }));
    ASSERT_EQ(refused.count(), 1);
    EXPECT_TRUE(refused.at(0).at(0).toString().contains(QStringLiteral("not the browser host")));
    EXPECT_TRUE(automation->server().connectedBrowsers().isEmpty());
    const auto reply = start(frontTab(FocusBrowser::chromium));
    QCoreApplication::processEvents();
    scheduler.advance(BrowserAutomation::timeLimitSeconds);
    // With only the refused client around, a Chromium request still ends at the time limit with
    // the not-connected code.
    EXPECT_EQ(text(*reply), "failure -1743");

    // The socket folder must allow only its owner: mode 0700 with no other bits.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(options().socketFolder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u) << "only this user can reach the socket";
}

// A child process of another user: connects to the socket at `path`, sends a greeting and
// reports how it went: 10 connect refused by permissions, 11 connect failed otherwise, 0 the
// server closed the connection without a word, 2 the server sent something, 3 no end in time.
int connectAsAnotherUser(const QByteArray& path, const QByteArray& greeting) {
    // The child sets its group before its user, since after giving up root with setuid it could no
    // longer change group; exit 20 means it could not become uid 65534.
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(20);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The last byte of sun_path stays zero from the value-initialised struct, so a path cut
        // off at that length is still terminated.
        std::strncpy(addr.sun_path, path.constData(), sizeof addr.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::_exit(errno == EACCES ? 10 : 11);
        }
        (void)!::write(fd, greeting.constData(), greeting.size());
        pollfd p{fd, POLLIN, 0};
        // Waits up to ten seconds for a byte or a hang-up from the server; neither gives 3.
        if (::poll(&p, 1, 10000) <= 0) ::_exit(3);
        char byte;
        ::_exit(::read(fd, &byte, 1) > 0 ? 2 : 0);
    }
    int status = 0;
    // waitpid with WNOHANG is polled inside waitUntil, up to 20 seconds; a child that did not exit
    // normally gives -1.
    waitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 20000);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(BrowserHostLink, AnotherUsersProcessCannotTalkToTheProgram) {
    // Only root can fork a child that becomes uid 65534.
    if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    startProgram();
    ::chmod(QFile::encodeName(root.path()).constData(), 0755);
    QSignalSpy refused(&automation->server(), &BrowserHostServer::peerRefused);
    const QByteArray socket = QFile::encodeName(automation->server().socketPath());
    const QByteArray hello = bl::frame(bl::encode(
        bl::Hello{QStringLiteral("/usr/lib/chromium/chromium"), bl::chromiumOrigin(), true}));
    ::chmod(QFile::encodeName(runtime).constData(), 0755);
    // root and runtime are opened to others, but the socket folder is still 0700, so the other
    // user's connect fails with EACCES, reported as 10.
    EXPECT_EQ(connectAsAnotherUser(socket, hello), 10) << "the private folder keeps it out";

    // Even with the folder and the socket opened up, the program turns the other user away.
    ::chmod(QFile::encodeName(options().socketFolder).constData(), 0755);
    ::chmod(socket.constData(), 0777);
    // With the folder and the socket opened up the connect succeeds, but the server closes it
    // without sending anything, and peerRefused names user 65534.
    EXPECT_EQ(connectAsAnotherUser(socket, hello), 0);
    ASSERT_TRUE(waitUntil([&] { return refused.count() >= 1; }));
    EXPECT_TRUE(refused.at(0).at(0).toString().contains(QStringLiteral("user 65534")));
    EXPECT_TRUE(automation->server().connectedBrowsers().isEmpty());
}

// The reverse case: a process of uid 65534 listens at the very path where a host with
// XDG_RUNTIME_DIR set to open.path() looks for the program.
TEST_F(BrowserHostLink, TheHostTalksOnlyToAProgramOfItsUser) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    // Another user listens where the host looks for the program.
    QTemporaryDir open;
    ::chmod(QFile::encodeName(open.path()).constData(), 0777);
    const QByteArray folder = QFile::encodeName(open.path() + QStringLiteral("/tarnwhistle"));
    const QByteArray path = folder + '/' + bl::kSocketName;
    // The child writes one byte after listen, so the host is not started before the socket exists.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(20);
        ::mkdir(folder.constData(), 0777);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.constData(), sizeof addr.sun_path - 1);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(21);
        ::chmod(path.constData(), 0777);
        if (::listen(fd, 4) != 0) ::_exit(22);
        (void)!::write(ready[1], "r", 1);
        pollfd p{fd, POLLIN, 0};
        // Up to twenty seconds for the host to connect, then ten for any byte from it; exit 0
        // means the host closed without sending anything.
        if (::poll(&p, 1, 20000) <= 0) ::_exit(3);
        const int c = ::accept(fd, nullptr, nullptr);
        pollfd q{c, POLLIN, 0};
        if (::poll(&q, 1, 10000) <= 0) ::_exit(3);
        char byte;
        ::_exit(::read(c, &byte, 1) > 0 ? 2 : 0);
    }
    ::close(ready[1]);
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    HostProcess host(HostProcess::chromiumArguments(), open.path());
    // A focus report gives the host something it would pass on if it accepted the listener.
    host.focus(true);
    int status = 0;
    ASSERT_TRUE(waitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 30000));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the host hung up without a word";
    QByteArray said;
    // Each readAllStandardError drains what has arrived so far, so the output is collected across
    // polls until it mentions "another user".
    EXPECT_TRUE(waitUntil([&] {
        said += host.process.readAllStandardError();
        return said.contains("another user");
    }));
}

}  // namespace
}  // namespace tw::test
