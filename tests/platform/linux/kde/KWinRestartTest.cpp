// The KWin script backend across a restart of KWin, on a private bus. A stand-in for KWin's
// scripting service, served from a thread of its own (the backend's first load waits for its
// answers), owns org.kde.KWin; the test takes the name away and gives it to another stand-in, as
// KWin's restart does, and sees the reporting script loaded into the new one. Then the same with
// real KWins (kwin_wayland on a virtual output, on the private bus), one ended and another
// started: the new one's windows are reported. And the program started together with KWin, which
// owns its name before its scripting service is there.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <memory>

#include "common/PrivateBus.h"
#include "common/TestSupport.h"
#include "platform/linux/CompositorApplications.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/kde/KWinRunningApplications.h"

namespace tw::test {
namespace {

const QString kKWin = QStringLiteral("org.kde.KWin");

// KWin's scripting service as far as the backend uses it. Starting the scripts "runs" the
// reporting one: it reports one window, whose id names this KWin. Minimising scripts are loaded
// and never finish.
class FakeKWinScripting : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.kwin.Scripting")
public:
    FakeKWinScripting(QDBusConnection bus, QString name, QString client)
        : bus_(std::move(bus)), name_(std::move(name)), client_(std::move(client)) {}

    QStringList loaded() const {
        QMutexLocker lock(&mutex_);
        return loaded_;
    }

public Q_SLOTS:
    Q_SCRIPTABLE int loadScript(const QString& file, const QString& plugin) {
        QMutexLocker lock(&mutex_);
        if (loaded_.contains(plugin) || !QFile::exists(file)) return -1;
        loaded_ << plugin;
        return int(loaded_.size());
    }
    Q_SCRIPTABLE void start() {
        if (!loaded().contains(QStringLiteral("dev.tarnwhistle.windows"))) return;
        const QJsonObject window{{"id", name_ + QStringLiteral("-window")},
                                 {"resourceClass", QStringLiteral("ExampleX")},
                                 {"pid", 0},
                                 {"minimized", false}};
        const QJsonObject report{{"windows", QJsonArray{window}}, {"active", ""}};
        QDBusMessage call = QDBusMessage::createMethodCall(
            client_, QStringLiteral("/dev/tarnwhistle/KWinWindows"),
            QStringLiteral("dev.tarnwhistle.KWinWindows"), QStringLiteral("Report"));
        call << QString::fromUtf8(QJsonDocument(report).toJson(QJsonDocument::Compact));
        bus_.send(call);
    }
    Q_SCRIPTABLE bool unloadScript(const QString& plugin) {
        QMutexLocker lock(&mutex_);
        return loaded_.removeAll(plugin) > 0;
    }

private:
    QDBusConnection bus_;
    QString name_;
    QString client_;
    mutable QMutex mutex_;
    QStringList loaded_;
};

// One KWin process: its own connection, owning KWin's name while it runs. `Scripting::later`:
// the name is owned before the scripting service is there, as KWin 5.27 starting does, until
// serveScripting().
enum class Scripting { now, later };

class FakeKWin {
public:
    FakeKWin(PrivateBus& bus, const QString& name, const QString& client,
             QDBusConnectionInterface::ServiceQueueOptions queue =
                 QDBusConnectionInterface::DontQueueService,
             Scripting scripting = Scripting::now)
        : name_(name), bus_(bus.connect(name)), scripting_(bus_, name, client) {
        scripting_.moveToThread(&thread_);
        thread_.start();
        if (scripting == Scripting::now) serveScripting();
        owns_ = bus_.interface()
                    ->registerService(kKWin, queue, QDBusConnectionInterface::AllowReplacement)
                    .value() == QDBusConnectionInterface::ServiceRegistered;
    }
    ~FakeKWin() {
        // Ending, as a process does: off the bus, its name released.
        QDBusConnection::disconnectFromBus(name_);
        thread_.quit();
        thread_.wait();
    }

    bool serveScripting() {
        return bus_.registerObject(QStringLiteral("/Scripting"), &scripting_,
                                   QDBusConnection::ExportScriptableSlots);
    }
    bool ownsName() const { return owns_; }
    QString uniqueName() const { return bus_.baseService(); }
    QStringList loaded() const { return scripting_.loaded(); }

private:
    QString name_;
    QDBusConnection bus_;
    FakeKWinScripting scripting_;
    QThread thread_;
    bool owns_ = false;
};

class KWinRestartTest : public CompositorApplicationsTest {
public:
    PrivateBus bus;
    QDBusConnection client = bus.connect(QStringLiteral("kwin-client"));

    void SetUp() override {
        ASSERT_TRUE(client.isConnected());
        ASSERT_NO_FATAL_FAILURE(makeEntries());
    }

    static bool listedFrom(const KWinRunningApplications& apps, const QString& kwin) {
        return apps.hasList() && apps.windows().size() == 1 &&
               apps.windows().front().id == kwin + QStringLiteral("-window");
    }
};

class KWinRestartStandInTest : public KWinRestartTest,
                               public ::testing::WithParamInterface<bool> {};

// Both ways KWin's name changes hands: it goes and comes back (KWin ended and was started again),
// or passes at once to the process that replaces it.
TEST_P(KWinRestartStandInTest, LoadsTheReportingScriptIntoTheNewKWin) {
    const bool handedOver = GetParam();
    auto first = std::make_unique<FakeKWin>(bus, QStringLiteral("kwin-1"), client.baseService());
    ASSERT_TRUE(first->ownsName());
    auto apps = KWinRunningApplications::create(*entries, client);
    ASSERT_TRUE(apps);
    ASSERT_TRUE(waitUntil([&] { return listedFrom(*apps, "kwin-1"); }, kEventWaitMs));

    // A minimising script the old KWin never finishes.
    apps->hide(apps->running("example-x").front());
    ASSERT_TRUE(waitUntil([&] { return first->loaded().size() == 2; }, kEventWaitMs));
    EXPECT_EQ(apps->pendingHides(), 1);
    QSignalSpy finished(apps.get(), &KWinRunningApplications::hideFinished);

    std::unique_ptr<FakeKWin> second;
    if (handedOver) {
        second = std::make_unique<FakeKWin>(bus, QStringLiteral("kwin-2"), client.baseService(),
                                            QDBusConnectionInterface::ReplaceExistingService);
        ASSERT_TRUE(second->ownsName());
    } else {
        first.reset();
        // Given up with the KWin that ran it.
        ASSERT_TRUE(waitUntil([&] { return apps->pendingHides() == 0; }, kEventWaitMs));
        EXPECT_EQ(finished.size(), 1);
        second = std::make_unique<FakeKWin>(bus, QStringLiteral("kwin-2"), client.baseService());
        ASSERT_TRUE(second->ownsName());
    }
    EXPECT_TRUE(waitUntil([&] { return listedFrom(*apps, "kwin-2"); }, kEventWaitMs));
    EXPECT_EQ(apps->pendingHides(), 0);
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(second->loaded(), QStringList{"dev.tarnwhistle.windows"});
    EXPECT_EQ(apps->pluginName(), "dev.tarnwhistle.windows");
    EXPECT_EQ(apps->kwinOwner(), second->uniqueName());

    // Unloaded from the KWin that runs it when the backend goes.
    apps.reset();
    EXPECT_TRUE(second->loaded().isEmpty());
}

// Started with the session: KWin owns its name, its scripting service comes later. The backend
// is there at once and loads its script once the service answers.
TEST_F(KWinRestartTest, LoadsTheReportingScriptOnceKWinsScriptingIsThere) {
    FakeKWin kwin(bus, QStringLiteral("kwin-1"), client.baseService(),
                  QDBusConnectionInterface::DontQueueService, Scripting::later);
    ASSERT_TRUE(kwin.ownsName());
    auto apps = KWinRunningApplications::create(*entries, client);
    ASSERT_TRUE(apps);
    EXPECT_FALSE(apps->hasList());
    EXPECT_TRUE(kwin.loaded().isEmpty());

    ASSERT_TRUE(kwin.serveScripting());
    EXPECT_TRUE(waitUntil([&] { return listedFrom(*apps, "kwin-1"); }, kEventWaitMs));
    EXPECT_EQ(kwin.loaded(), QStringList{"dev.tarnwhistle.windows"});
    EXPECT_EQ(apps->pluginName(), "dev.tarnwhistle.windows");

    apps.reset();
    EXPECT_TRUE(kwin.loaded().isEmpty());
}

// A real KWin on the private bus, on a virtual output with a Wayland socket of its own; ended
// when this goes.
class RealKWin {
public:
    static QString program() {
        static const QString path = [] {
            const QString installed = QStringLiteral("/usr/bin/kwin_wayland");
            if (!QFile::exists(installed)) return QString();
            // Packaged with a file capability that a container's bounding set may lack, where
            // the kernel refuses to run it at all; a copy carries no capability.
            if (QProcess::execute(installed, {QStringLiteral("--version")}) == 0) return installed;
            static QTemporaryDir copyDir;
            const QString copy = copyDir.filePath(QStringLiteral("kwin_wayland"));
            return QFile::copy(installed, copy) ? copy : QString();
        }();
        return path;
    }

    RealKWin(const PrivateBus& bus, const QString& runtimeDir, const QString& socket) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("KWIN_COMPOSE"), QStringLiteral("Q"));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        for (const char* outer : {"WAYLAND_DISPLAY", "DISPLAY", "KDE_FULL_SESSION"}) {
            env.remove(QString::fromLatin1(outer));
        }
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.start(program(),
                       {QStringLiteral("--virtual"), QStringLiteral("--width"),
                        QStringLiteral("800"), QStringLiteral("--height"), QStringLiteral("600"),
                        QStringLiteral("--socket"), socket, QStringLiteral("--no-lockscreen")});
    }
    // Ended at once, as a crash ends it: its name leaves the bus with its connection.
    ~RealKWin() {
        process_.kill();
        process_.waitForFinished();
    }

    // Waits until this KWin owns its name on the bus (`scripting`: and its scripting service
    // answers there, which comes a moment later).
    bool owns(QDBusConnection& bus, bool scripting) {
        if (!process_.waitForStarted()) return false;
        return waitUntil(
            [&] {
                const auto pid = bus.interface()->servicePid(kKWin);
                if (!pid.isValid() || pid.value() != uint(process_.processId())) return false;
                if (!scripting) return true;
                QDBusMessage loaded = QDBusMessage::createMethodCall(
                    kKWin, "/Scripting", "org.kde.kwin.Scripting", "isScriptLoaded");
                loaded << QString();
                return bus.call(loaded).type() == QDBusMessage::ReplyMessage;
            },
            kEventWaitMs);
    }

private:
    QProcess process_;
};

class KWinRestartOnKWinTest : public KWinRestartTest {
public:
    QTemporaryDir runtime;

    void SetUp() override {
        if (RealKWin::program().isEmpty()) GTEST_SKIP() << "needs kwin_wayland (scripts/deps)";
        KWinRestartTest::SetUp();
    }

    // A native window on the KWin listening on `socket`.
    ::testing::AssertionResult startNativeWindowOn(const QString& socket) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        native.setProcessEnvironment(env);
        native.start(TW_BIN_DIR "/tw-test-wayland-window", {kNative});
        if (!native.waitForStarted()) return ::testing::AssertionFailure() << "no window";
        return ::testing::AssertionSuccess();
    }
};

TEST_F(KWinRestartOnKWinTest, TheNewKWinsWindowsAreReported) {
    auto kwin = std::make_unique<RealKWin>(bus, runtime.path(), QStringLiteral("wayland-tw-1"));
    ASSERT_TRUE(kwin->owns(client, true));
    auto apps = KWinRunningApplications::create(*entries, client);
    ASSERT_TRUE(apps);
    ASSERT_TRUE(waitUntil([&] { return apps->hasList(); }, kEventWaitMs));

    kwin.reset();
    ASSERT_TRUE(waitUntil([&] { return apps->kwinOwner().isEmpty(); }, kEventWaitMs));
    // The backend takes it from the moment it owns its name.
    kwin = std::make_unique<RealKWin>(bus, runtime.path(), QStringLiteral("wayland-tw-2"));
    ASSERT_TRUE(kwin->owns(client, false));
    // A window of the new KWin's, as its reporting script tells it.
    ASSERT_TRUE(startNativeWindowOn(QStringLiteral("wayland-tw-2")));
    EXPECT_TRUE(listed(*apps, kNative));
    QDBusMessage loaded = QDBusMessage::createMethodCall(
        kKWin, "/Scripting", "org.kde.kwin.Scripting", "isScriptLoaded");
    loaded << apps->pluginName();
    EXPECT_TRUE(client.call(loaded).arguments().value(0).toBool());
}

// The program started together with KWin: from the moment KWin owns its name, before its
// scripting service may be there.
TEST_F(KWinRestartOnKWinTest, ReportsWhenStartedTogetherWithKWin) {
    RealKWin kwin(bus, runtime.path(), QStringLiteral("wayland-tw-1"));
    ASSERT_TRUE(kwin.owns(client, false));
    auto apps = KWinRunningApplications::create(*entries, client);
    ASSERT_TRUE(apps);
    ASSERT_TRUE(startNativeWindowOn(QStringLiteral("wayland-tw-1")));
    EXPECT_TRUE(listed(*apps, kNative));
}

INSTANTIATE_TEST_SUITE_P(Restart, KWinRestartStandInTest, ::testing::Values(false, true),
                         [](const auto& info) {
                             return std::string(info.param ? "HandedOver" : "GoneAndBack");
                         });

}  // namespace
}  // namespace tw::test

#include "KWinRestartTest.moc"
