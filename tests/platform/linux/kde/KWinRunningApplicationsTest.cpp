// The running applications on a real KWin (scripts/with-wayland kwin): the script KWin runs for us
// reports a native Wayland client (a Qt window under an app id of a desktop entry in a private data
// folder) and an XWayland one (the stand-in application), follows activation, and minimises an
// application's windows on request.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>

#include "common/KWinTestScript.h"
#include "platform/linux/CompositorApplications.h"
#include "platform/linux/kde/KWinRunningApplications.h"

namespace tw::test {
namespace {

class KWinRunningApplicationsTest : public CompositorApplicationsTest {
public:
    std::unique_ptr<KWinRunningApplications> apps;

    void SetUp() override {
        if (qgetenv("TW_COMPOSITOR") != "kwin") {
            GTEST_SKIP() << "needs KWin (scripts/with-wayland kwin)";
        }
        ASSERT_NO_FATAL_FAILURE(makeEntries());
        apps = KWinRunningApplications::create(*entries);
        ASSERT_TRUE(apps);
        ASSERT_TRUE(waitUntil([&] { return apps->hasList(); }, kEventWaitMs));
        followActivations(*apps);
        // foot stops with a floating-point exception on KWin's virtual output: a Qt window
        // stands in for the native client.
        native.start(TW_BIN_DIR "/tw-test-wayland-window", {kNative});
        ASSERT_TRUE(native.waitForStarted());
        ASSERT_TRUE(listed(*apps, kNative));
        ASSERT_NO_FATAL_FAILURE(startXWayland(*apps));
    }

    static bool activate(const QString& resourceClass) { return activateOnKWin(resourceClass); }

    bool front(const QString& desktopId) {
        return CompositorApplicationsTest::front(*apps, desktopId);
    }
};

TEST_F(KWinRunningApplicationsTest, ReportsWindowsOfBothKinds) {
    const QList<RunningApplication> feet = apps->running("org.example.Foot");
    ASSERT_EQ(feet.size(), 1);
    EXPECT_EQ(feet.front().pid, native.processId());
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
