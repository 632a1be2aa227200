// The running applications on a real KWin (scripts/with-wayland kwin): the script KWin runs for us
// reports a native Wayland client (a Qt window under an app id of a desktop entry in a private data
// folder) and an XWayland one (the stand-in application), follows activation, and minimises an
// application's windows on request.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "common/TestSupport.h"
#include "common/X11Probe.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/kde/KWinRunningApplications.h"

namespace tw::test {
namespace {

class KWinRunningApplicationsTest : public ::testing::Test {
public:
    QTemporaryDir data;
    std::unique_ptr<DesktopEntries> entries;
    std::unique_ptr<KWinRunningApplications> apps;
    QProcess foot;
    std::unique_ptr<TestWindowsApp> xwayland;
    QList<RunningApplication> activations;
    static inline int activations_ = 0;  // scripts loaded, for names of their own

    void SetUp() override {
        if (qgetenv("TW_COMPOSITOR") != "kwin") {
            GTEST_SKIP() << "needs KWin (scripts/with-wayland kwin)";
        }
        const QString folder = data.filePath("applications");
        QDir().mkpath(folder);
        entry(folder + "/org.example.Foot.desktop", "Name=Foot\n");
        entry(folder + "/example-x.desktop", "Name=X\nStartupWMClass=ExampleX\n");
        entries = std::make_unique<DesktopEntries>(QStringList{folder});
        apps = KWinRunningApplications::create(*entries);
        ASSERT_TRUE(apps);
        ASSERT_TRUE(waitUntil([&] { return apps->hasList(); }, kEventWaitMs));
        QObject::connect(apps.get(), &RunningApplications::activated,
                         [this](const RunningApplication& a) { activations << a; });
        // foot stops with a floating-point exception on KWin's virtual output: a Qt window
        // stands in for the native client.
        foot.start(TW_BIN_DIR "/tw-test-wayland-window", {"org.example.Foot"});
        ASSERT_TRUE(foot.waitForStarted());
        ASSERT_TRUE(
            waitUntil([&] { return !apps->running("org.example.Foot").isEmpty(); }, kEventWaitMs));
        xwayland = std::make_unique<TestWindowsApp>(QStringList{"--class", "ExampleX"});
        ASSERT_TRUE(xwayland->started());
        ASSERT_TRUE(waitUntil([&] { return !apps->running("example-x").isEmpty(); }, kEventWaitMs));
    }

    void TearDown() override {
        foot.kill();
        foot.waitForFinished();
    }

    static void entry(const QString& path, const QByteArray& keys) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Desktop Entry]\nType=Application\n" + keys);
    }

    // Brings the window with this resource class forward, as the user does, through a script of
    // the test's own.
    bool activate(const QString& resourceClass) {
        const QString file = data.filePath(QString("activate-%1.js").arg(++activations_));
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        f.write(QString(R"(
            const six = typeof workspace.windowList === "function";
            for (const w of six ? workspace.windowList() : workspace.clientList()) {
                if (String(w.resourceClass).toLowerCase() !== "%1".toLowerCase()) continue;
                w.minimized = false;
                if (six) workspace.activeWindow = w; else workspace.activeClient = w;
            }
        )")
                    .arg(resourceClass)
                    .toUtf8());
        f.close();
        // A name of its own each time: KWin forgets an unloaded script only later. KWin's start
        // runs it (its object may be another script's, see KWinRunningApplications).
        const QString plugin = QString("tw-test-activate-%1").arg(activations_);
        auto bus = QDBusConnection::sessionBus();
        QDBusMessage load = QDBusMessage::createMethodCall("org.kde.KWin", "/Scripting",
                                                           "org.kde.kwin.Scripting", "loadScript");
        load << file << plugin;
        const QDBusMessage id = bus.call(load);
        if (id.type() != QDBusMessage::ReplyMessage || id.arguments().value(0).toInt() < 0)
            return false;
        const QDBusMessage start = QDBusMessage::createMethodCall(
            "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "start");
        return bus.call(start).type() == QDBusMessage::ReplyMessage;
    }

    bool front(const QString& desktopId) {
        return waitUntil(
            [&] {
                const auto app = apps->frontmost();
                return app && app->desktopId == desktopId;
            },
            kEventWaitMs);
    }
};

TEST_F(KWinRunningApplicationsTest, ReportsWindowsOfBothKinds) {
    const QList<RunningApplication> feet = apps->running("org.example.Foot");
    ASSERT_EQ(feet.size(), 1);
    EXPECT_EQ(feet.front().pid, foot.processId());
    const QList<RunningApplication> xs = apps->running("example-x");
    ASSERT_EQ(xs.size(), 1);
    EXPECT_EQ(xs.front().pid, xwayland->pid());
    // KWin tells X11 classes in lower case.
    EXPECT_EQ(xs.front().wmClass, "examplex");
    // The stand-in is the last window shown, and KWin gives it the focus.
    EXPECT_TRUE(front("example-x"));
}

TEST_F(KWinRunningApplicationsTest, FrontFollowsActivation) {
    const auto watch = apps->watch();
    ASSERT_TRUE(activate("org.example.Foot"));
    ASSERT_TRUE(front("org.example.Foot"));
    ASSERT_TRUE(activate("ExampleX"));
    ASSERT_TRUE(front("example-x"));
    ASSERT_TRUE(waitUntil([&] { return activations.size() >= 2; }, kEventWaitMs));
    EXPECT_EQ(activations.last().desktopId, "example-x");
}

TEST_F(KWinRunningApplicationsTest, MinimisesEveryWindowOfTheApplication) {
    const auto watch = apps->watch();
    for (const char* id : {"org.example.Foot", "example-x"}) {
        SCOPED_TRACE(id);
        const RunningApplication app = apps->running(id).front();
        EXPECT_FALSE(apps->isHidden(app));
        apps->hide(app);
        EXPECT_TRUE(waitUntil([&] { return apps->isHidden(app); }, kEventWaitMs));
        // The minimising script is unloaded once done.
        EXPECT_TRUE(waitUntil([&] { return apps->pendingHides() == 0; }, kEventWaitMs));
    }
    // Brought back by the user: an activation of an application no longer hidden.
    activations.clear();
    ASSERT_TRUE(activate("org.example.Foot"));
    ASSERT_TRUE(waitUntil([&] { return !activations.isEmpty(); }, kEventWaitMs));
    EXPECT_EQ(activations.last().desktopId, "org.example.Foot");
    EXPECT_FALSE(apps->isHidden(apps->running("org.example.Foot").front()));
}

TEST_F(KWinRunningApplicationsTest, UnloadsItsScriptWhenDestroyed) {
    const QString plugin = apps->pluginName();
    apps.reset();
    QDBusMessage loaded = QDBusMessage::createMethodCall(
        "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "isScriptLoaded");
    loaded << plugin;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(loaded);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    EXPECT_FALSE(reply.arguments().value(0).toBool());
}

}  // namespace
}  // namespace tw::test
