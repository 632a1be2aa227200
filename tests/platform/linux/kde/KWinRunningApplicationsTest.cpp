// The running applications on a real KWin (scripts/with-wayland kwin): the script KWin runs for us
// reports a native Wayland client (foot, under an app id of a desktop entry in a private data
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
        foot.start("foot", {"--app-id=org.example.Foot", "sleep", "3600"});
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
        const QString file = data.filePath("activate.js");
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
        auto bus = QDBusConnection::sessionBus();
        const auto call = [&](const QString& path, const QString& iface, const QString& method,
                              const QVariantList& args) {
            QDBusMessage m = QDBusMessage::createMethodCall("org.kde.KWin", path, iface, method);
            m.setArguments(args);
            return bus.call(m);
        };
        const QString scripting = "org.kde.kwin.Scripting";
        call("/Scripting", scripting, "unloadScript", {"tw-test-activate"});
        const QDBusMessage id =
            call("/Scripting", scripting, "loadScript", {file, "tw-test-activate"});
        if (id.type() != QDBusMessage::ReplyMessage) return false;
        const QString n = QString::number(id.arguments().value(0).toInt());
        const QDBusMessage ran = call("/Scripting/Script" + n, "org.kde.kwin.Script", "run", {});
        if (ran.type() != QDBusMessage::ReplyMessage &&
            call("/" + n, "org.kde.kwin.Script", "run", {}).type() != QDBusMessage::ReplyMessage)
            return false;
        return true;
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
    EXPECT_EQ(xs.front().wmClass, "ExampleX");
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
