// The real program with its home on a small tmpfs that runs full under it, and the folders it
// makes under a permissive umask.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "app/SingleInstance.h"
#include "common/RunningCopy.h"
#include "common/SmallTmpfs.h"
#include "common/TestSupport.h"
#include "platform/UserDefaults.h"
#include "support/Uuid.h"
#include "timer/FocusHistory.h"
#include "timer/SavedSession.h"

using namespace tw;
using tw::test::waitUntil;

namespace {

// The copy's status name on the session bus; registered() and waitForLaunch() both ask the bus
// about this name, so a copy left from elsewhere would also be seen.
const QString kBusName = QLatin1String(SingleInstance::kBusName);
// SetUp asserts this binary exists before any test launches it, and command() starts the same
// binary for each outside command.
const QString kProgram = QStringLiteral(TW_BIN_DIR "/tarnwhistle");
// Keys inside the standard defaults file that Stored decodes: the saved timer session and the
// focus history.
const QString kSession = QStringLiteral("activeTimerSession");
const QString kHistory = QStringLiteral("weeklyFocusHistory");

// An unreadable or missing file yields an empty array, so comparing snapshots taken before and
// after a full disk still works when nothing was written.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ProgramFiles : public ::testing::Test {
protected:
    // Skips without a display or session bus, then waits until no copy holds the bus name, so the
    // copy this test launches is the one that registers.
    void SetUp() override {
        if (!qEnvironmentVariableIsSet("DISPLAY") || !bus.isConnected())
            GTEST_SKIP() << "needs the test desktop (run under scripts/with-desktop)";
        ASSERT_TRUE(QFile::exists(kProgram));
        ASSERT_TRUE(waitUntil([&] { return !registered(); }));
    }
    // A copy still running after a failed assertion is killed here, so the next test's SetUp does
    // not wait on its bus name.
    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    }

    bool registered() { return bus.interface()->isServiceRegistered(kBusName).value(); }
    // Launched: the copy has put its status object on the bus.
    bool waitForLaunch() {
        return waitUntil(
            [&] {
                // Matching the name owner's pid against this QProcess's pid tells the launched
                // copy apart from any other owner; the wait gives up after 15 seconds.
                const QDBusReply<uint> pid = bus.interface()->servicePid(kBusName);
                return pid.isValid() && qint64(pid.value()) == program.processId();
            },
            15000);
    }
    QVariant property(const char* name) { return test::statusProperty(bus, name); }

    // One command for the running copy, from outside; its exit status.
    int command(const QStringList& args) {
        // The outside copy gets the same environment as the running one, so it sees the same HOME
        // and XDG folders; a timeout or crash returns -1, which no test expects.
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(kProgram, args);
        if (!p.waitForFinished(15000)) return -1;
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    // Starts from the system environment; tests insert their folders before starting the program,
    // and command() reads it at each call.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QProcess program;
};

// What the standard defaults file holds, read as the next start reads it.
struct Stored {
    // values stays empty when decoding fails, and then session() and history() return nothing.
    explicit Stored(const QString& path) : values(UserDefaults::decode(contents(path))) {}
    std::optional<SavedSession> session() const {
        if (!values) return std::nullopt;
        return SavedSession::decode(values->value(kSession).toByteArray());
    }
    // The stored session's state, "none" without one.
    QString state() const {
        const auto stored = session();
        return stored ? stored->state : QStringLiteral("none");
    }
    std::optional<FocusHistory> history() const {
        if (!values) return std::nullopt;
        return FocusHistory::decode(values->value(kHistory).toByteArray());
    }
    std::optional<QCborMap> values;
};

}  // namespace

TEST_F(ProgramFiles, AFullDiskLosesNothingAndTheFilesCatchUpWhenSpaceReturns) {
    // An 8 MiB tmpfs (8 * 1024 * 1024 bytes); unavailable() holds the reason when it cannot be
    // made, and the test skips rather than fails.
    test::SmallTmpfs disk(8 * 1024 * 1024);
    if (!disk.unavailable().isEmpty()) GTEST_SKIP() << disk.unavailable().toStdString();
    env.insert(QStringLiteral("HOME"), disk.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), disk.path(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), disk.path(QStringLiteral("data")));
    // Removing it makes a program following the XDG rules fall back to a cache under HOME, which
    // is on the small disk.
    env.remove(QStringLiteral("XDG_CACHE_HOME"));
    program.setProcessEnvironment(env);
    disk.setCommand(program, kProgram);
    const QString defaults =
        disk.here(QStringLiteral("config/tarnwhistle/dev.tarnwhistle.app.json"));

    // A user with a history and settings of their own.
    FocusHistory history;
    history.days.insert(QStringLiteral("2025-03-05"), {1500, 1});
    history.days.insert(QStringLiteral("2025-03-06"), {3000, 2});
    {
        UserDefaults seed(defaults);
        seed.setBool(QStringLiteral("firstRunTourSeen"), true);
        seed.setBool(QStringLiteral("celebrationsEnabled"), false);
        seed.setInteger(QStringLiteral("breakMinutes"), 7);
        seed.setData(kHistory, history.encode());
    }
    // Checked after the restart: the seeded settings and every seeded day of history must survive
    // the full disk and the kill.
    const auto settingsKept = [&](const Stored& stored) {
        ASSERT_TRUE(stored.values);
        EXPECT_EQ(stored.values->value(QStringLiteral("celebrationsEnabled")), QCborValue(false));
        EXPECT_EQ(stored.values->value(QStringLiteral("breakMinutes")).toInteger(), 7);
        const auto kept = stored.history();
        ASSERT_TRUE(kept);
        for (auto it = history.days.constBegin(); it != history.days.constEnd(); ++it) {
            EXPECT_EQ(kept->days.value(it.key()), it.value()) << it.key().toStdString();
        }
    };

    program.start();
    ASSERT_TRUE(waitForLaunch());
    ASSERT_EQ(command({QStringLiteral("start-focus"), QStringLiteral("30")}), 0);
    ASSERT_EQ(command({QStringLiteral("pause-or-resume")}), 0);
    ASSERT_EQ(Stored(defaults).state(), QStringLiteral("paused"));

    // Full: resuming goes on in memory; the file keeps the paused session until space returns.
    ASSERT_TRUE(disk.fill());
    // The paused session's bytes, to show the resume below leaves the file untouched while the
    // disk is full.
    const QByteArray paused = contents(defaults);
    ASSERT_EQ(command({QStringLiteral("pause-or-resume")}), 0);
    EXPECT_EQ(property("RunState").toString(), QStringLiteral("running"));
    EXPECT_EQ(contents(defaults), paused);
    disk.drain();
    // Once space returns the program's retry writes the running state; waiting up to 15 seconds
    // allows for its pauses between tries.
    EXPECT_TRUE(
        waitUntil([&] { return Stored(defaults).state() == QStringLiteral("running"); }, 15000));

    // Paused again and full again: ending the session does not reach the disk, and a kill
    // before space returns leaves the paused session, the history and the settings.
    ASSERT_EQ(command({QStringLiteral("pause-or-resume")}), 0);
    // The session id and remaining time are kept to compare with what the restarted copy reports.
    const auto before = Stored(defaults).session();
    ASSERT_TRUE(before);
    ASSERT_EQ(before->state, QStringLiteral("paused"));
    const QString group =
        disk.here(QStringLiteral("config/tarnwhistle/group.dev.tarnwhistle.app.json"));
    // The group file must exist before the disk fills, so there is a previous file to compare
    // against.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(group); }));
    ASSERT_TRUE(disk.fill());
    const QByteArray groupBefore = contents(group);
    ASSERT_EQ(command({QStringLiteral("end-focus")}), 0);
    EXPECT_EQ(property("RunState").toString(), QStringLiteral("idle"));
    EXPECT_EQ(Stored(defaults).state(), QStringLiteral("paused"));
    // A kill gives the program no chance to write on the way out, so the files hold only what
    // reached the disk before.
    program.kill();
    ASSERT_TRUE(program.waitForFinished(5000));
    EXPECT_EQ(contents(group), groupBefore);
    // Not just unchanged but still decodable, so the widget would read a whole previous file.
    ASSERT_TRUE(UserDefaults::decode(contents(group)).has_value());
    disk.drain();
    // The killed copy's name must leave the bus before the restart, or waitForLaunch could not
    // find the new copy.
    ASSERT_TRUE(waitUntil([&] { return !registered(); }));

    program.start();
    ASSERT_TRUE(waitForLaunch());
    // The restart reads the paused session from the file and reports it with the same id and
    // remaining time.
    EXPECT_EQ(property("RunState").toString(), QStringLiteral("paused"));
    EXPECT_EQ(property("SessionID").toString(), uuidText(before->id));
    EXPECT_EQ(property("Remaining").toLongLong(), before->remaining);
    settingsKept(Stored(defaults));

    ASSERT_EQ(command({QStringLiteral("end-focus")}), 0);
    test::quitRunningCopy(bus);  // idle: no question
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 0);
}

TEST_F(ProgramFiles, ItsFoldersAreTheUsersAloneUnderAPermissiveUmask) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    program.setProcessEnvironment(env);
    program.setProgram(kProgram);
    // With the umask at 0 in the child, any mode bits left open by the program would show, so 0700
    // and 0600 below come from the program's own choice.
    program.setChildProcessModifier([] { ::umask(0); });
    program.start();
    ASSERT_TRUE(waitForLaunch());
    const QString standard =
        home.filePath(QStringLiteral("config/tarnwhistle/dev.tarnwhistle.app.json"));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(standard); }));
    // The XDG parents are checked as well as the program's own folders, since the program makes
    // them when they do not exist.
    for (const char* folder : {"config", "config/tarnwhistle", "data", "data/tarnwhistle"}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(home.filePath(QLatin1String(folder))).constData(), &st),
                  0)
            << folder;
        // Masking with 07777 keeps the setuid, setgid and sticky bits too, so any extra bit fails
        // the check.
        EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(standard).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // The first-run tour is open, nothing runs: quitting asks nothing.
    test::quitRunningCopy(bus);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 0);
}
