// The real program, started as a user would start it, inside the test desktop; each test has its
// own configuration and data folders. The running copy is observed through its status object on
// the session bus.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <memory>
#include <vector>

#include "app/SingleInstance.h"
#include "common/PrivateBus.h"
#include "common/PrivateDisplay.h"
#include "common/RunningCopy.h"
#include "common/TestSupport.h"
#include "platform/UserDefaults.h"
#include "support/Calendar.h"
#include "support/Uuid.h"
#include "timer/FocusHistory.h"
#include "timer/SavedSession.h"

using namespace tw;
using tw::test::waitUntil;

// Counts the running copy's IslandRequested signals.
class IslandRequests : public QObject {
    Q_OBJECT
public:
    int count = 0;
public Q_SLOTS:
    void seen() { ++count; }
};

namespace {

// The name the running copy owns on the session bus. The tests ask the bus which process owns it
// to tell which copy launched, and wait for it to be free before and after a copy runs.
const QString kBusName = QLatin1String(SingleInstance::kBusName);
// TW_BIN_DIR is a string macro joined to the literal at compile time, so this is the built
// binary's full path.
const QString kProgram = QStringLiteral(TW_BIN_DIR "/tarnwhistle");

// Converts milliseconds since the epoch to fractional seconds, e.g. 2500 ms gives 2.5 s. Saved
// sessions are placed relative to this value, so their end dates are in the past or future as the
// tests need.
Instant wallClock() {
    return Instant::fromUnix(static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
}

// Needs no display. Each test gets fresh configuration and data folders through the XDG variables.
// Every process started through start() is owned here and killed in TearDown if it still runs.
class ProgramCli : public ::testing::Test {
protected:
    // The defaults file is written before any process starts, so every copy a test launches
    // already finds the tour seen.
    void SetUp() override {
        ASSERT_TRUE(QFile::exists(kProgram));
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        // A user who has seen the welcome tour: it would come up over the island otherwise.
        UserDefaults(defaultsFile()).setBool(QStringLiteral("firstRunTourSeen"), true);
    }
    // Any copy still running is killed and given up to 5 s to go. Otherwise it would keep the bus
    // name into the next test, and Program::SetUp would time out waiting for the name to be
    // released.
    void TearDown() override {
        for (auto& p : processes) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    // A non-null custom environment replaces the fixture's for this one process. program lets a
    // copy at another path run. EXPECT rather than ASSERT because gtest's ASSERT macros only work
    // in void functions. The process is kept even if it failed to start, so the caller's later
    // checks fail instead of crashing on a null pointer.
    QProcess* start(const QStringList& args = {}, const QProcessEnvironment* custom = nullptr,
                    const QString& program = kProgram) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(custom ? *custom : env);
        p->start(program, args);
        EXPECT_TRUE(p->waitForStarted(5000));
        processes.push_back(std::move(p));
        return processes.back().get();
    }
    // Also true for a process that never started, since its state is NotRunning too.
    static bool finished(QProcess* p) { return p->state() == QProcess::NotRunning; }

    // Launched: the copy has put its status object on the bus.
    bool waitForLaunch(QProcess* p) {
        // Comparing the owner's pid with this process tells ours apart from any other copy holding
        // the name. While the name has no owner the reply is invalid, so the wait goes on.
        return waitUntil(
            [&] {
                // servicePid returns an unsigned pid while QProcess uses qint64, hence the cast
                // before comparing.
                const QDBusReply<uint> pid = bus.interface()->servicePid(kBusName);
                return pid.isValid() && qint64(pid.value()) == p->processId();
            },
            tw::test::kEventWaitMs);
    }

    QVariant property(const char* name) { return test::statusProperty(bus, name); }
    void quit() { test::quitRunningCopy(bus); }

    // SetUp writes this same file through UserDefaults, and writeSession and TrayOnly overwrite it
    // whole.
    QString defaultsFile() const {
        return config.filePath(QStringLiteral("tarnwhistle/dev.tarnwhistle.app.json"));
    }

    // The defaults file as another program would leave it: one JSON object with the session as
    // a data value.
    void writeSession(const SavedSession& session) {
        // The folder may already exist from SetUp's write; mkpath also succeeds then.
        QDir().mkpath(config.filePath(QStringLiteral("tarnwhistle")));
        // The session is stored as its encoded bytes in base64 under a "$data" key, inside an
        // object of its own.
        QJsonObject data{
            {QStringLiteral("$data"), QString::fromLatin1(session.encode().toBase64())}};
        // The whole file is replaced, so firstRunTourSeen must be written again here or the
        // welcome tour would come back.
        QJsonObject root{{QStringLiteral("activeTimerSession"), data},
                         {QStringLiteral("firstRunTourSeen"), true}};
        QFile file(defaultsFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is closed, and so flushed, when the QFile goes out of scope at the end of this
        // function, before any program starts.
        file.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
    }

    // remaining is the time left to end, rounded up and floored at zero. For an end 600 s in the
    // past it gives max(-600, 0) = 0. The phase is a 25-minute one (1500 s) ending at end.
    // segmentStart marks when the focus being counted began, so end minus segmentStart is the
    // focus the program can record.
    SavedSession runningFocus(Instant end, Instant segmentStart) {
        SavedSession s;
        s.id = newUuid();
        s.mode = QStringLiteral("focus");
        s.state = QStringLiteral("running");
        s.remaining = std::max<qint64>(ceilSeconds(end - wallClock()), 0);
        s.endDate = end;
        s.phaseStart = end - 1500.0;
        s.pausedElapsed = 0;
        s.focusSegmentStart = segmentStart;
        s.phaseSeconds = 1500;
        return s;
    }

    // The test's own connection to the same session bus the started copies use.
    QDBusConnection bus = QDBusConnection::sessionBus();
    QTemporaryDir config;
    QTemporaryDir data;
    QProcessEnvironment env;
    // Each QProcess lives on the heap, so the raw pointers start() returns stay valid when the
    // vector grows.
    std::vector<std::unique_ptr<QProcess>> processes;
};

// The program on the test desktop.
class Program : public ProgramCli {
protected:
    // The display and bus are checked before the base SetUp, so a skip writes no defaults.
    void SetUp() override {
        if (!qEnvironmentVariableIsSet("DISPLAY") || !bus.isConnected())
            GTEST_SKIP() << "needs the test desktop (run under scripts/with-desktop)";
        ProgramCli::SetUp();
        // A copy left over from another test would take the place of ours.
        ASSERT_TRUE(
            waitUntil([&] { return !bus.interface()->isServiceRegistered(kBusName).value(); }));
    }
};

}  // namespace

// TW_VERSION is joined into the expected literal, so the output must be exactly the program name,
// a space, the version and one newline.
TEST_F(ProgramCli, PrintsItsVersion) {
    QProcess* p = start({QStringLiteral("--version")});
    ASSERT_TRUE(p->waitForFinished(10000));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0);
    EXPECT_EQ(p->readAllStandardOutput(), QByteArray("tarnwhistle " TW_VERSION "\n"));
}

// Every case must end with a normal exit and code 1, and print one line with one sentence that
// mentions the display. "A display that does not answer" points DISPLAY at :4711 and removes
// WAYLAND_DISPLAY, so only X11 is tried.
TEST_F(ProgramCli, WithoutADisplaySaysSoInOneSentence) {
    // Qt's own options and variables name the window system too; one that cannot be opened is
    // no display either, never an abort.
    struct Case {
        const char* what;
        QStringList arguments;
        QList<std::pair<QString, QString>> set;
        QStringList unset;
    };
    // Both variables are removed, so neither X11 nor Wayland can be reached.
    const QStringList noDisplay{QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY")};
    const Case cases[] = {
        {"no display", {}, {}, noDisplay},
        {"a display that does not answer", {}, {{"DISPLAY", ":4711"}}, {"WAYLAND_DISPLAY"}},
        {"an unknown platform", {"-platform", "nonexistent"}, {}, {}},
        {"an unknown platform, with two dashes", {"--platform", "nonexistent"}, {}, {}},
        {"an unknown platform from the environment", {}, {{"QT_QPA_PLATFORM", "nonexistent"}}, {}},
        {"X11 on a display that does not answer",
         {"-platform", "xcb", "-display", ":4711"},
         {},
         {}},
    };
    // Each case starts from a fresh copy of the fixture environment, so one case's settings do not
    // leak into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QProcessEnvironment e = env;
        for (const auto& [name, value] : c.set) e.insert(name, value);
        for (const QString& name : c.unset) e.remove(name);
        QProcess* p = start(c.arguments, &e);
        // A generous timeout, as trying an unreachable display may take a while before the program
        // gives up.
        ASSERT_TRUE(p->waitForFinished(30000));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);  // no abort
        EXPECT_EQ(p->exitCode(), 1);
        const QString said = QString::fromUtf8(p->readAllStandardError());
        EXPECT_TRUE(said.endsWith(QStringLiteral(".\n"))) << said.toStdString();
        // Exactly one newline and one period means a single sentence on a single line, with
        // nothing else printed to stderr.
        EXPECT_EQ(said.count(QLatin1Char('\n')), 1) << said.toStdString();
        EXPECT_EQ(said.count(QLatin1Char('.')), 1) << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("display"))) << said.toStdString();
    }
}

// Runs a round of 2 and then a round of 5 copies started at once. All but one must exit normally
// with code 0, and the one left must own the bus name and have heard one IslandRequested from each
// copy that left.
TEST_F(Program, CopiesStartedTogetherLeaveExactlyOne) {
    for (const int copies : {2, 5}) {
        SCOPED_TRACE(copies);
        IslandRequests requests;
        // Connected before any copy starts, so no early IslandRequested is missed. The old-style
        // SLOT string is why seen must be a declared slot and why the moc file is included at the
        // end.
        ASSERT_TRUE(bus.connect(QString(), QLatin1String(SingleInstance::kObjectPath),
                                QLatin1String(SingleInstance::kInterface),
                                QStringLiteral("IslandRequested"), &requests, SLOT(seen())));
        std::vector<QProcess*> started;
        for (int i = 0; i < copies; ++i) started.push_back(start());

        // Counts the copies that have exited; for 5 copies the wait below needs 4.
        const auto done = [&] {
            return int(std::count_if(started.begin(), started.end(), finished));
        };
        ASSERT_TRUE(waitUntil([&] { return done() == copies - 1; }, 30000));
        // The one process still running after the others exit; if none is left it stays null and
        // the round stops.
        QProcess* survivor = nullptr;
        for (QProcess* p : started) {
            if (!finished(p)) {
                survivor = p;
                continue;
            }
            EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(p->exitCode(), 0);
        }
        ASSERT_NE(survivor, nullptr);
        ASSERT_TRUE(waitForLaunch(survivor));
        // Every later copy asked the survivor to show its island, and it heard each one.
        EXPECT_TRUE(waitUntil([&] { return requests.count == copies - 1; }));
        // A wait whose condition is never met serves as a 200 ms pause. An extra signal or a late
        // exit of the survivor would show up in the two checks that follow.
        waitUntil([] { return false; }, 200);
        EXPECT_EQ(requests.count, copies - 1);
        EXPECT_EQ(done(), copies - 1);

        // With no session running the copy quits without asking, so it can be expected to exit 0.
        quit();  // idle: no question
        ASSERT_TRUE(waitUntil([&] { return finished(survivor); }, 10000));
        EXPECT_EQ(survivor->exitCode(), 0);
        // Disconnected before the object is destroyed at the end of the round; the next round
        // connects a new one.
        bus.disconnect(QString(), QLatin1String(SingleInstance::kObjectPath),
                       QLatin1String(SingleInstance::kInterface), QStringLiteral("IslandRequested"),
                       &requests, SLOT(seen()));
        // The next round must not start while this survivor still holds the name, or its copies
        // would hand over to it.
        ASSERT_TRUE(
            waitUntil([&] { return !bus.interface()->isServiceRegistered(kBusName).value(); }));
    }
}

// Eight rounds on a private Xvfb and a private bus. Each round starts the build copy and a copy at
// another path together. Whichever exits first must exit 0, and the other must go on to own the
// name on that private bus.
TEST_F(ProgramCli, CopiesFromTwoFoldersStartedTogetherLeaveExactlyOneOnAnyDisplay) {
    // An installed copy and one in a build folder, started at the same moment, again and again,
    // in a session of their own whose X server resets whenever its last client leaves: neither
    // copy may lose its connection to the display on the way.
    QTemporaryDir installed;
    const QString elsewhere = installed.filePath(QStringLiteral("tarnwhistle"));
    // The same binary copied to another folder, so the two copies differ only in their path.
    ASSERT_TRUE(QFile::copy(kProgram, elsewhere));
    test::PrivateDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    test::PrivateBus session;
    ASSERT_FALSE(session.address().isEmpty());
    QDBusConnection sessionBus = session.connect(QStringLiteral("copies-together"));
    ASSERT_TRUE(sessionBus.isConnected());
    // WAYLAND_DISPLAY is removed so both copies use the private X display.
    QProcessEnvironment desktop = env;
    desktop.insert(QStringLiteral("DISPLAY"), display.name());
    desktop.remove(QStringLiteral("WAYLAND_DISPLAY"));
    desktop.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), session.address());

    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        QProcess* pair[] = {start({}, &desktop), start({}, &desktop, elsewhere)};
        ASSERT_TRUE(waitUntil([&] { return finished(pair[0]) || finished(pair[1]); }, 60000));
        // The first to finish is taken as the one that handed over; the other is expected to stay.
        QProcess* left = finished(pair[0]) ? pair[0] : pair[1];
        QProcess* stays = left == pair[0] ? pair[1] : pair[0];
        // One handed over and left...
        EXPECT_EQ(left->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(left->exitCode(), 0) << left->readAllStandardError().constData();
        // ...and the other runs, with the session's name.
        ASSERT_TRUE(waitUntil(
            [&] {
                // The wait ends early if the remaining copy exits, so the assertion below reports
                // its stderr at once instead of after 60 s.
                const QDBusReply<uint> pid = sessionBus.interface()->servicePid(kBusName);
                return finished(stays) ||
                       (pid.isValid() && qint64(pid.value()) == stays->processId());
            },
            60000));
        ASSERT_FALSE(finished(stays)) << stays->readAllStandardError().constData();
        // The fixture's quit() talks to the fixture bus, so the private one is named here.
        test::quitRunningCopy(sessionBus);
        ASSERT_TRUE(waitUntil([&] { return finished(stays); }, 60000));
        EXPECT_EQ(stays->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(stays->exitCode(), 0);
    }
}

// The second copy runs on a separate bus. It must own the name there within 3 s, with no
// hand-over, while the first keeps running on the usual bus.
TEST_F(Program, ACopyInAnotherDesktopSessionIsNoPeer) {
    QProcess* first = start();
    ASSERT_TRUE(waitForLaunch(first));
    // Another session of the same user: its own session bus.
    tw::test::PrivateBus other;
    ASSERT_FALSE(other.address().isEmpty());
    QProcessEnvironment otherSession = env;
    otherSession.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), other.address());
    QProcess* second = start({}, &otherSession);
    QDBusConnection otherBus = other.connect(QStringLiteral("other-session"));
    ASSERT_TRUE(otherBus.isConnected());
    // It starts there at once, without waiting for a hand-over, and both go on running.
    EXPECT_TRUE(waitUntil(
        [&] {
            const QDBusReply<uint> pid = otherBus.interface()->servicePid(kBusName);
            return pid.isValid() && qint64(pid.value()) == second->processId();
        },
        3000));
    EXPECT_FALSE(finished(first));
    EXPECT_FALSE(finished(second));
    quit();
    ASSERT_TRUE(waitUntil([&] { return finished(first); }, 10000));
    // quit() only reaches the fixture bus, so the second copy is asked to quit by a Quit call sent
    // on its own bus.
    otherBus.call(QDBusMessage::createMethodCall(
                      kBusName, QLatin1String(SingleInstance::kObjectPath),
                      QLatin1String(SingleInstance::kInterface), QStringLiteral("Quit")),
                  QDBus::Block, 5000);
    ASSERT_TRUE(waitUntil([&] { return finished(second); }, 10000));
    EXPECT_EQ(second->exitCode(), 0);
}

// A copy at another path finds the running one, exits 0, and makes it emit exactly one
// IslandRequested. The first copy keeps running.
TEST_F(Program, ACopyFromAnotherFolderHandsOverToTheRunningOne) {
    // An installed copy and one in a build folder: the same program at two paths.
    QTemporaryDir installed;
    const QString elsewhere = installed.filePath(QStringLiteral("tarnwhistle"));
    ASSERT_TRUE(QFile::copy(kProgram, elsewhere));
    QProcess* first = start();
    ASSERT_TRUE(waitForLaunch(first));
    IslandRequests requests;
    ASSERT_TRUE(bus.connect(QString(), QLatin1String(SingleInstance::kObjectPath),
                            QLatin1String(SingleInstance::kInterface),
                            QStringLiteral("IslandRequested"), &requests, SLOT(seen())));
    QProcess* second = start({}, nullptr, elsewhere);
    ASSERT_TRUE(waitUntil([&] { return finished(second); }, 10000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(waitUntil([&] { return requests.count == 1; }));
    EXPECT_FALSE(finished(first));
    bus.disconnect(QString(), QLatin1String(SingleInstance::kObjectPath),
                   QLatin1String(SingleInstance::kInterface), QStringLiteral("IslandRequested"),
                   &requests, SLOT(seen()));
    quit();
    ASSERT_TRUE(waitUntil([&] { return finished(first); }, 10000));
}

// The saved focus ended 600 s ago, and its segment began 300 s before that end. On launch it must
// be completed as one session of 300 s on the end's day, not counted up to now. The copy then sits
// idle in rest with no end date.
TEST_F(Program, FocusThatEndedWhileNotRunningIsCompletedAtItsEnd) {
    const Instant end = wallClock() - 600.0;
    const SavedSession saved = runningFocus(end, end - 300.0);
    writeSession(saved);

    QProcess* p = start();
    ASSERT_TRUE(waitForLaunch(p));
    EXPECT_EQ(property("Mode").toString(), QStringLiteral("rest"));
    EXPECT_EQ(property("RunState").toString(), QStringLiteral("idle"));
    EXPECT_EQ(property("EndDate").toDouble(), 0.0);

    UserDefaults stored(defaultsFile());
    EXPECT_FALSE(stored.contains(QStringLiteral("activeTimerSession")));
    // An absent key gives an empty array to decode; the has_value assertion below stops the test
    // if the history cannot be decoded.
    const auto history = FocusHistory::decode(
        stored.data(QStringLiteral("weeklyFocusHistory")).value_or(QByteArray()));
    ASSERT_TRUE(history.has_value());
    double seconds = 0;
    qint64 sessions = 0;
    for (const auto& totals : history->days) {
        seconds += totals.seconds;
        sessions += totals.sessions;
    }
    EXPECT_NEAR(seconds, 300.0, 0.01);  // up to the end date, not up to now
    EXPECT_EQ(sessions, 1);
    // The one session belongs to the day of the end date, which can differ from today near
    // midnight.
    EXPECT_EQ(history->days.value(Calendar::shared().dayKey(end)).sessions, 1);

    quit();
    ASSERT_TRUE(waitUntil([&] { return finished(p); }, 10000));
    EXPECT_EQ(p->exitCode(), 0);
}

// The focus ends 20 minutes after now and began 5 minutes before it. After a SIGKILL a new copy
// must resume the same session id and end date. Remaining may fall below 1200 only by the time the
// two launches took, down to 1100.
TEST_F(Program, KilledDuringFocusResumesTheSameSessionAgainstTheSameEnd) {
    const Instant now = wallClock();
    const SavedSession saved = runningFocus(now + 1200.0, now - 300.0);
    writeSession(saved);

    QProcess* first = start();
    ASSERT_TRUE(waitForLaunch(first));
    EXPECT_EQ(property("RunState").toString(), QStringLiteral("running"));
    EXPECT_EQ(property("SessionID").toString(), uuidText(saved.id));
    EXPECT_NEAR(property("EndDate").toDouble(), saved.endDate->toUnix(), 0.001);
    first->kill();  // SIGKILL: no chance to clean up
    ASSERT_TRUE(first->waitForFinished(5000));
    // The killed copy's name must be released before the second starts, or the second would hand
    // over to a dead owner.
    ASSERT_TRUE(waitUntil([&] { return !bus.interface()->isServiceRegistered(kBusName).value(); }));

    QProcess* second = start();
    ASSERT_TRUE(waitForLaunch(second));
    EXPECT_EQ(property("Mode").toString(), QStringLiteral("focus"));
    EXPECT_EQ(property("RunState").toString(), QStringLiteral("running"));
    EXPECT_EQ(property("SessionID").toString(), uuidText(saved.id));
    EXPECT_NEAR(property("EndDate").toDouble(), saved.endDate->toUnix(), 0.001);
    const int remaining = property("Remaining").toInt();
    EXPECT_GT(remaining, 1100);
    EXPECT_LE(remaining, 1200);
}

// On SIGTERM the focus is ended without asking. The 600 s since the segment began are kept, but no
// session counts as completed, since it did not reach its end.
TEST_F(Program, TerminationSignalEndsTheSessionAndExitsCleanly) {
    const Instant now = wallClock();
    writeSession(runningFocus(now + 900.0, now - 600.0));
    QProcess* p = start();
    ASSERT_TRUE(waitForLaunch(p));
    ASSERT_EQ(property("RunState").toString(), QStringLiteral("running"));

    p->terminate();  // SIGTERM, as at shut-down: no question
    ASSERT_TRUE(waitUntil([&] { return finished(p); }, tw::test::kEventWaitMs));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0);
    UserDefaults stored(defaultsFile());
    EXPECT_FALSE(stored.contains(QStringLiteral("activeTimerSession")));
    // The ten minutes of focus before the end were kept.
    const auto history = FocusHistory::decode(
        stored.data(QStringLiteral("weeklyFocusHistory")).value_or(QByteArray()));
    ASSERT_TRUE(history.has_value());
    double seconds = 0;
    for (const auto& totals : history->days) seconds += totals.seconds;
    EXPECT_GE(seconds, 600.0);
    EXPECT_EQ(history->totalSessions(), 0);
}

// Focus with 20 minutes left. The widget binary, run with --print in the same environment, must
// read the snapshot the copy stored under group.dev.tarnwhistle.app.json. Its line must start with
// "Focus 20:" or "Focus 19:".
TEST_F(Program, PublishesItsSnapshotForTheDesktopWidget) {
    const Instant now = wallClock();
    writeSession(runningFocus(now + 1200.0, now - 300.0));
    QProcess* p = start();
    ASSERT_TRUE(waitForLaunch(p));
    const QString suite =
        config.filePath(QStringLiteral("tarnwhistle/group.dev.tarnwhistle.app.json"));
    ASSERT_TRUE(waitUntil(
        [&] { return UserDefaults(suite).contains(QStringLiteral("focus-widget-snapshot")); }));

    QProcess widget;
    widget.setProcessEnvironment(env);
    widget.start(QStringLiteral(TW_BIN_DIR "/tarnwhistle-widget"), {QStringLiteral("--print")});
    ASSERT_TRUE(widget.waitForFinished(10000));
    EXPECT_EQ(widget.exitCode(), 0);
    const QString line = QString::fromUtf8(widget.readAllStandardOutput()).trimmed();
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^Focus (19|20):\\d\\d\\b")).match(line).hasMatch())
        << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("Focusing now"))) << line.toStdString();
}

namespace {

// exitCode stays -1, with empty output, when the command timed out or crashed.
struct Answer {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs one of the command lines for the running copy and waits for it to finish.
Answer runCommand(const QStringList& args, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(kProgram, args);
    Answer a;
    if (!p.waitForFinished(15000)) {
        p.kill();
        p.waitForFinished(5000);
        return a;
    }
    // A crash counts as -1, so an exit code of a crashed process is never compared as a real one.
    a.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    a.out = QString::fromUtf8(p.readAllStandardOutput());
    a.err = QString::fromUtf8(p.readAllStandardError());
    return a;
}

// The window the window manager has made active, as xprop reads it; 0 when none.
quint64 activeWindow() {
    QProcess p;
    p.start(QStringLiteral("xprop"),
            {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")});
    if (!p.waitForFinished(5000)) return 0;
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    const auto m = QRegularExpression(QStringLiteral("0x([0-9a-fA-F]+)")).match(text);
    return m.hasMatch() ? m.captured(1).toULongLong(nullptr, 16) : 0;
}

// The process that owns an X window, from its _NET_WM_PID; 0 when unknown.
qint64 windowPid(quint64 window) {
    if (window == 0) return 0;
    QProcess p;
    p.start(QStringLiteral("xprop"),
            {QStringLiteral("-id"), QString::number(window), QStringLiteral("_NET_WM_PID")});
    if (!p.waitForFinished(5000)) return 0;
    const auto m = QRegularExpression(QStringLiteral("= (\\d+)"))
                       .match(QString::fromUtf8(p.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toLongLong() : 0;
}

}  // namespace

// With no copy running and no display, every command exits 1, prints "not running" (or JSON with
// running false for status --json) and leaves the bus name free. Malformed commands exit 2 with a
// usage text even when a display is there.
TEST_F(Program, CommandsWithoutARunningCopySaySoAndStartNone) {
    // Both display variables are removed, so the commands are shown to need no display.
    QProcessEnvironment headless = env;  // and they need no display
    headless.remove(QStringLiteral("DISPLAY"));
    headless.remove(QStringLiteral("WAYLAND_DISPLAY"));
    struct Case {
        QStringList args;
        QString out;
    };
    const QString notRunning = QStringLiteral("Tarnwhistle is not running.\n");
    for (const Case& c : {Case{{QStringLiteral("start-focus")}, notRunning},
                          Case{{QStringLiteral("start-focus"), QStringLiteral("15")}, notRunning},
                          Case{{QStringLiteral("pause-or-resume")}, notRunning},
                          Case{{QStringLiteral("end-focus")}, notRunning},
                          Case{{QStringLiteral("status")}, notRunning},
                          Case{{QStringLiteral("status"), QStringLiteral("--json")},
                               QStringLiteral("{\"running\":false}\n")}}) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const Answer a = runCommand(c.args, headless);
        EXPECT_EQ(a.exitCode, 1);
        EXPECT_EQ(a.out, c.out);
        EXPECT_EQ(a.err, QString());
        EXPECT_FALSE(bus.interface()->isServiceRegistered(kBusName).value());
    }
    // A malformed or mistyped command line is refused before anything is asked or started,
    // with the display there.
    for (const QStringList& args :
         {QStringList{QStringLiteral("start-focus"), QStringLiteral("ten")},
          QStringList{QStringLiteral("start-focus"), QStringLiteral("15"), QStringLiteral("20")},
          QStringList{QStringLiteral("end-focus"), QStringLiteral("now")},
          QStringList{QStringLiteral("pause")}, QStringList{QStringLiteral("--bogus")}}) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        const Answer a = runCommand(args, env);
        EXPECT_EQ(a.exitCode, 2);
        EXPECT_EQ(a.out, QString());
        EXPECT_TRUE(a.err.startsWith(QStringLiteral("tarnwhistle: "))) << a.err.toStdString();
        EXPECT_TRUE(a.err.contains(QStringLiteral("Usage: tarnwhistle"))) << a.err.toStdString();
        EXPECT_FALSE(bus.interface()->isServiceRegistered(kBusName).value());
    }
}

// A window of the test holds the focus while a table of commands drives the copy. After each step,
// the copy's properties and status --json must match the step, and the active window must still be
// the test's and not one of the copy's.
TEST_F(Program, CommandsDriveTheRunningCopyWithoutBringingItForward) {
    QProcess* p = start();
    ASSERT_TRUE(waitForLaunch(p));
    // A window of the test's own holds the focus; the commands must leave it there.
    QWidget own;
    own.setWindowTitle(QStringLiteral("Focus holder"));
    own.resize(200, 100);
    own.show();
    own.activateWindow();
    const quint64 activeBefore = own.winId();
    ASSERT_TRUE(waitUntil([&] { return activeWindow() == activeBefore; }))
        << "the window manager did not activate the test's window";

    // remainingAtLeast and remainingAtMost bound the Remaining property in seconds; status is the
    // expected exit code, 0 unless set.
    struct Step {
        QStringList args;
        QString said;
        QString mode;
        QString runState;
        int remainingAtLeast;
        int remainingAtMost;
        int status = 0;
    };
    const QString start = QStringLiteral("start-focus");
    const QString toggle = QStringLiteral("pause-or-resume");
    const QString end = QStringLiteral("end-focus");
    const QString focus = QStringLiteral("focus");
    const QString rest = QStringLiteral("rest");
    const QString idle = QStringLiteral("idle");
    const QString running = QStringLiteral("running");
    const QString paused = QStringLiteral("paused");
    // Traced: a toggle or end while idle changes nothing, the toggle exiting 1. Start gives 25
    // minutes (1490 to 1500 allows 10 s of slack); a second start is refused; 500 minutes is out
    // of range with exit 1. Start 15 replaces the running focus with 900 s, which the toggles
    // pause and resume. End leaves rest idle at 300 s; start 10 then gives 600 s, and start 0 is
    // refused.
    const std::vector<Step> steps = {
        {{toggle},
         QStringLiteral("Nothing is running \u2014 say start focus to begin."),
         focus,
         idle,
         1500,
         1500,
         1},
        {{end}, QStringLiteral("Nothing is running."), focus, idle, 1500, 1500},
        {{start},
         QStringLiteral("Focus session started for 25 minutes."),
         focus,
         running,
         1490,
         1500},
        {{start}, QStringLiteral("A session is already running."), focus, running, 1490, 1500},
        {{start, QStringLiteral("500")},
         QStringLiteral("That duration is out of range."),
         focus,
         running,
         1490,
         1500,
         1},
        {{start, QStringLiteral("15")},
         QStringLiteral("Focus session started for 15 minutes."),
         focus,
         running,
         890,
         900},
        {{toggle}, QStringLiteral("Paused. The session is kept."), focus, paused, 890, 900},
        {{toggle}, QStringLiteral("Resumed."), focus, running, 880, 900},
        {{end}, QStringLiteral("Session ended."), rest, idle, 300, 300},
        // A waiting break gives way to focus of the asked length, which starts at once.
        {{start, QStringLiteral("10")},
         QStringLiteral("Focus session started for 10 minutes."),
         focus,
         running,
         590,
         600},
        {{start, QStringLiteral("0")},
         QStringLiteral("A session is already running."),
         focus,
         running,
         580,
         600},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.args.join(QLatin1Char(' ')).toStdString());
        const Answer a = runCommand(step.args, env);
        EXPECT_EQ(a.exitCode, step.status);
        // The reply is the step's sentence and one newline, with nothing on stderr.
        EXPECT_EQ(a.out, step.said + QLatin1Char('\n'));
        EXPECT_EQ(a.err, QString());
        EXPECT_EQ(property("Mode").toString(), step.mode);
        EXPECT_EQ(property("RunState").toString(), step.runState);
        const int remaining = property("Remaining").toInt();
        EXPECT_GE(remaining, step.remainingAtLeast);
        EXPECT_LE(remaining, step.remainingAtMost);
        // The status command reads the same.
        const Answer status = runCommand({QStringLiteral("status"), QStringLiteral("--json")}, env);
        EXPECT_EQ(status.exitCode, 0);
        const QJsonObject o = QJsonDocument::fromJson(status.out.toUtf8()).object();
        EXPECT_EQ(o.value(QStringLiteral("mode")).toString(), step.mode);
        EXPECT_EQ(o.value(QStringLiteral("state")).toString(), step.runState);
        EXPECT_GE(o.value(QStringLiteral("remaining")).toInt(), step.remainingAtLeast);
        // Still the one copy, and not brought to the front.
        EXPECT_FALSE(finished(p));
        // The active window must be unchanged, and the program must own no window that took its
        // place.
        const quint64 active = activeWindow();
        EXPECT_EQ(active, activeBefore);
        EXPECT_NE(windowPid(active), p->processId());
    }

    // After the last step the plain status line reads e.g. "Focus · running · 9:58 left", hence
    // the 9 or 10 minutes in the pattern.
    const Answer line = runCommand({QStringLiteral("status")}, env);
    EXPECT_EQ(line.exitCode, 0);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^Focus \u00b7 running \u00b7 (9|10):\\d\\d left\n$"))
            .match(line.out)
            .hasMatch())
        << line.out.toStdString();

    // Quitting during focus would ask; end the session first so it quits at once.
    EXPECT_EQ(runCommand({end}, env).out, QStringLiteral("Session ended.\n"));
    // The session was ended just before, so the copy is idle and quits without asking.
    quit();
    ASSERT_TRUE(waitUntil([&] { return finished(p); }, 10000));
    EXPECT_EQ(p->exitCode(), 0);
}

// xdotool types ctrl+alt+space into whatever has focus. The first press starts focus from idle;
// the second pauses it.
TEST_F(Program, TheStartPauseShortcutStartsAndPausesTheTimerFromAnyApplication) {
    QProcess* p = start();
    ASSERT_TRUE(waitForLaunch(p));
    ASSERT_EQ(property("RunState").toString(), QStringLiteral("idle"));
    // Returns xdotool's exit code, so a failing press stops the test at the assertion.
    const auto press = [] {
        return QProcess::execute(QStringLiteral("xdotool"),
                                 {QStringLiteral("key"), QStringLiteral("ctrl+alt+space")});
    };
    ASSERT_EQ(press(), 0);
    EXPECT_TRUE(
        waitUntil([&] { return property("RunState").toString() == QStringLiteral("running"); }));
    EXPECT_EQ(property("Mode").toString(), QStringLiteral("focus"));
    ASSERT_EQ(press(), 0);
    EXPECT_TRUE(
        waitUntil([&] { return property("RunState").toString() == QStringLiteral("paused"); }));
}

namespace {

// The program's visible windows and their geometry, as the window manager reports them.
QString xdotool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(5000)) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A rect is returned only when the process has exactly one visible window; otherwise the rect is
// empty, and callers that poll keep waiting. "Position: 856,6 ... Geometry: 208x26" gives
// QRect(856, 6, 208, 26).
QRect windowGeometry(qint64 pid) {
    const QStringList ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                     QStringLiteral("--pid"), QString::number(pid)})
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // No window, or two (such as a second window beside the island), both give an empty rect.
    if (ids.size() != 1) return {};
    const QString out = xdotool({QStringLiteral("getwindowgeometry"), ids.first()});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Position: (-?\\d+),(-?\\d+).*Geometry: (\\d+)x(\\d+)"),
                           QRegularExpression::DotMatchesEverythingOption)
            .match(out);
    if (!m.hasMatch()) return {};
    return QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                 m.captured(4).toInt());
}

}  // namespace

// The island first peeks at its open size, then collapses to 208x26, centred horizontally and 6
// pixels below the top. On a 1920-wide screen that puts its left edge at 856. A click opens it
// around the same centre, and a click far from it brings it back to exactly the collapsed rect.
TEST_F(Program, TheIslandPeeksThenSitsAtTheTopCentreAndOpensOnAClick) {
    QProcess* p = start();
    ASSERT_TRUE(waitForLaunch(p));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The launch peek shows the open island for a moment, then it collapses to the pill.
    QRect collapsed;
    ASSERT_TRUE(waitUntil([&] {
        collapsed = windowGeometry(p->processId());
        // Polling until this exact size skips the open launch peek.
        return collapsed.size() == QSize(208, 26);
    })) << "last seen "
        << collapsed.width() << "x" << collapsed.height();
    // Integer halves: the left edge plus 104 must be the screen's middle column.
    EXPECT_EQ(collapsed.left() + collapsed.width() / 2, screen.left() + screen.width() / 2);
    EXPECT_EQ(collapsed.top(), screen.top() + 6);

    const QPoint onPill = collapsed.center();
    xdotool({QStringLiteral("mousemove"), QString::number(onPill.x()), QString::number(onPill.y()),
             QStringLiteral("click"), QStringLiteral("1")});
    QRect opened;
    ASSERT_TRUE(waitUntil([&] {
        opened = windowGeometry(p->processId());
        return opened.width() > collapsed.width() && opened.height() > collapsed.height();
    }));
    EXPECT_EQ(opened.left() + opened.width() / 2, screen.left() + screen.width() / 2);

    // The click lands 200 pixels in from the left and up from the bottom, away from the island.
    xdotool({QStringLiteral("mousemove"), QString::number(screen.left() + 200),
             QString::number(screen.bottom() - 200), QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(waitUntil([&] { return windowGeometry(p->processId()) == collapsed; }));
}

// With the island style set to menuBarOnly on a desktop with no tray host, the island still
// appears at 208x26. Alt+Down opens it and closes it again, and a second launch hands over, exits
// 0 and makes the island grow.
TEST_F(Program, TrayOnlyOnADesktopWithoutATrayStillShowsTheIsland) {
    // The test desktop (openbox) has no tray host, like GNOME without its tray extension.
    QDir().mkpath(config.filePath(QStringLiteral("tarnwhistle")));
    {
        QFile file(defaultsFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Written by hand, so firstRunTourSeen is included here as well.
        file.write(R"({"islandStyle": "menuBarOnly", "firstRunTourSeen": true})");
    }
    QProcess* p = start();
    ASSERT_TRUE(waitForLaunch(p));
    QRect pill;
    ASSERT_TRUE(waitUntil([&] {
        pill = windowGeometry(p->processId());
        return pill.size() == QSize(208, 26);
    })) << "no island on screen";
    // The show-island shortcut opens it, and a second launch shows it too.
    xdotool({QStringLiteral("key"), QStringLiteral("alt+Down")});
    ASSERT_TRUE(waitUntil([&] {
        const QRect g = windowGeometry(p->processId());
        return g.width() > pill.width() && g.height() > pill.height();
    }));
    xdotool({QStringLiteral("key"), QStringLiteral("alt+Down")});
    // A second alt+Down must bring the island back to exactly the collapsed rect.
    ASSERT_TRUE(waitUntil([&] { return windowGeometry(p->processId()) == pill; }));
    QProcess* second = start();
    ASSERT_TRUE(waitUntil([&] { return finished(second); }, 10000));
    EXPECT_EQ(second->exitCode(), 0);
    // The hand-over from the second launch shows as the island growing past its collapsed width.
    ASSERT_TRUE(waitUntil([&] { return windowGeometry(p->processId()).width() > pill.width(); }));
    quit();
    ASSERT_TRUE(waitUntil([&] { return finished(p); }, 10000));
}

#include "ProgramTest.moc"
