// The app hider on a real Wayland compositor (scripts/with-wayland sway|kwin), with the backend
// the program chooses for that session: a listed native client (foot on sway; on KWin, where foot
// cannot run, a Qt window) and a listed XWayland one (the stand-in application), each with its
// desktop entry in a private data folder, a real timer model and a fake clock.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

#include "app/LinuxDesktop.h"
#include "common/KWinTestScript.h"
#include "common/TestSupport.h"
#include "common/X11Probe.h"
#include "distraction/AppHider.h"
#include "platform/UserDefaults.h"
#include "platform/fake/FakeScheduler.h"
#include "platform/fake/FakeSound.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/wlroots/SwayIpc.h"
#include "preferences/AppPreferences.h"
#include "timer/TimerModel.h"

namespace tw::test {
namespace {

const QString kNative = "org.example.Foot";
const QString kX = "example-x";

class AppHiderWaylandTest : public ::testing::Test {
public:
    QTemporaryDir data;
    FakeScheduler clock;
    UserDefaults defaults;
    AppPreferences prefs{defaults};
    FakeSound::Log chime;
    TimerModel model{prefs, defaults, clock, std::make_unique<FakeSound>(&chime)};
    std::unique_ptr<DesktopEntries> entries;
    ChosenRunningApplications chosen;
    RunningApplications* apps = nullptr;
    std::unique_ptr<AppHider> hider;
    std::unique_ptr<SwayIpc> sway;
    QString compositor;
    QProcess native;
    std::unique_ptr<TestWindowsApp> xwayland;

    void SetUp() override {
        compositor = qEnvironmentVariable("TW_COMPOSITOR");
        if (compositor != "sway" && compositor != "kwin") {
            GTEST_SKIP() << "needs sway or KWin (scripts/with-wayland sway|kwin)";
        }
        const QString folder = data.filePath("applications");
        QDir().mkpath(folder);
        entry(folder + "/" + kNative + ".desktop", "Name=Foot\n");
        entry(folder + "/" + kX + ".desktop", "Name=X\nStartupWMClass=ExampleX\n");
        entries = std::make_unique<DesktopEntries>(QStringList{folder});
        chosen = createRunningApplications(*entries);
        apps = chosen.backend.get();
        EXPECT_EQ(chosen.name, compositor == "sway" ? QString("wlroots foreign toplevels, sway IPC")
                                                    : QString("KWin script"));
        if (compositor == "sway") {
            sway = SwayIpc::connect(SwayIpc::sessionSocket());
            ASSERT_TRUE(sway);
            native.start("foot", {"--app-id=" + kNative, "sleep", "3600"});
        } else {
            native.start(TW_BIN_DIR "/tw-test-wayland-window", {kNative});
        }
        ASSERT_TRUE(native.waitForStarted());
        ASSERT_TRUE(waitUntil([&] { return !apps->running(kNative).isEmpty(); }, kEventWaitMs));
        xwayland = std::make_unique<TestWindowsApp>(QStringList{"--class", "ExampleX"});
        ASSERT_TRUE(xwayland->started());
        ASSERT_TRUE(waitUntil([&] { return !apps->running(kX).isEmpty(); }, kEventWaitMs));
        hider = std::make_unique<AppHider>(prefs, model, *apps, clock, "dev.tarnwhistle.app",
                                           ::getpid());
        prefs.addHiddenApp(kNative, "Foot");
        prefs.addHiddenApp(kX, "X");
    }

    void TearDown() override {
        native.kill();
        native.waitForFinished();
    }

    static void entry(const QString& path, const QByteArray& keys) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Desktop Entry]\nType=Application\n" + keys);
    }

    bool hidden(const QString& id) {
        return waitUntil(
            [&] {
                const QList<RunningApplication> running = apps->running(id);
                return !running.isEmpty() && apps->isHidden(running.front());
            },
            kEventWaitMs);
    }

    // The user brings the native client forward: from the scratchpad on sway, from the taskbar
    // on KWin.
    bool bringBackNative() {
        if (sway) return sway->runCommand("[app_id=" + kNative + "] scratchpad show");
        return activateOnKWin(kNative);
    }
};

TEST_F(AppHiderWaylandTest, HidesListedApplicationsDuringFocusAndAgainWhenTheyComeForward) {
    hider->start();
    EXPECT_FALSE(apps->isHidden(apps->running(kNative).front()));
    // Focus starts: the native and the XWayland application are hidden.
    model.toggle();
    ASSERT_TRUE(hidden(kNative));
    ASSERT_TRUE(hidden(kX));

    // Brought back during focus: hidden again once the activation is heard.
    bool broughtBack = false;
    const auto connection = QObject::connect(
        apps, &RunningApplications::activated,
        [&](const RunningApplication& a) { broughtBack = broughtBack || a.desktopId == kNative; });
    ASSERT_TRUE(bringBackNative());
    ASSERT_TRUE(waitUntil([&] { return broughtBack; }, kEventWaitMs));
    QObject::disconnect(connection);
    ASSERT_TRUE(hidden(kNative));

    // Paused: what the user brings back stays.
    model.toggle();
    ASSERT_TRUE(bringBackNative());
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto front = apps->frontmost();
            return front && front->desktopId == kNative;
        },
        kEventWaitMs));
    EXPECT_FALSE(apps->isHidden(apps->running(kNative).front()));
}

}  // namespace
}  // namespace tw::test
