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

#include "common/KWinTestScript.h"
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

    static bool activate(const QString& resourceClass) { return activateOnKWin(resourceClass); }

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
    // KWin 5 tells X11 classes in lower case, KWin 6 as the window set it (the desktop entries'
    // StartupWMClass is matched either way).
    EXPECT_EQ(xs.front().wmClass,
              qEnvironmentVariableIntValue("KDE_SESSION_VERSION") >= 6 ? "ExampleX" : "examplex");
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
