// The app hider on a GNOME Wayland session (scripts/with-wayland gnome-shell): foot, a native
// Wayland application on the hidden-apps list, hidden through Tarnwhistle's Shell extension while
// focus runs; a real timer model and a fake clock for the second attempt after a launch.
#include <gtest/gtest.h>

#include "common/GnomeShellSession.h"
#include "distraction/AppHider.h"
#include "platform/UserDefaults.h"
#include "platform/fake/FakeScheduler.h"
#include "platform/fake/FakeSound.h"
#include "platform/linux/gnome/GnomeShellRunningApplications.h"
#include "preferences/AppPreferences.h"
#include "timer/TimerModel.h"

namespace tw::test {
namespace {

TEST(AppHiderGnomeShellTest, HidesTheListedApplicationWhileFocusRuns) {
    if (!GnomeShellSession::running())
        GTEST_SKIP() << "needs GNOME Shell (scripts/with-wayland gnome-shell)";
    GnomeShellSession::entry("org.example.Term", "Name=Term\nExec=foot\n");
    ASSERT_TRUE(GnomeShellSession::installExtension());
    ASSERT_TRUE(waitUntil([] { return GnomeShellSession::shellKnows("org.example.Term"); }));

    FakeScheduler clock;
    UserDefaults defaults;
    AppPreferences prefs{defaults};
    FakeSound::Log chime;
    TimerModel model{prefs, defaults, clock, std::make_unique<FakeSound>(&chime)};
    GnomeShellRunningApplications apps(QDBusConnection::sessionBus());
    AppHider hider(prefs, model, apps, clock, "dev.tarnwhistle.app", 0);
    prefs.addHiddenApp("org.example.Term", "Term");
    const auto hidden = [&](const Foot& foot) {
        RunningApplication a;
        a.desktopId = "org.example.Term";
        a.pid = foot.pid();
        return apps.isHidden(a);
    };
    const auto shows = [&](const Foot& foot) {
        return waitUntil(
            [&] {
                const auto running = apps.running("org.example.Term");
                return std::any_of(running.cbegin(), running.cend(),
                                   [&](const auto& a) { return a.pid == foot.pid(); });
            },
            kEventWaitMs);
    };

    Foot before("org.example.Term");
    ASSERT_TRUE(shows(before));
    hider.start();
    EXPECT_FALSE(hidden(before)) << "nothing is hidden while focus does not run";

    // Focus starts: the running one is minimised.
    model.toggle();
    EXPECT_TRUE(waitUntil([&] { return hidden(before); }, kEventWaitMs));

    // One launched during focus is minimised as it comes up.
    Foot launched("org.example.Term");
    ASSERT_TRUE(shows(launched));
    EXPECT_TRUE(waitUntil([&] { return hidden(launched); }, kEventWaitMs));

    // Paused: what comes up stays up.
    model.toggle();
    Foot duringPause("org.example.Term");
    ASSERT_TRUE(shows(duringPause));
    QCoreApplication::processEvents();
    EXPECT_FALSE(hidden(duringPause));

    // Resumed: hidden again; focus ends and nothing shows again.
    model.toggle();
    EXPECT_TRUE(waitUntil([&] { return hidden(duringPause); }, kEventWaitMs));
    model.skip();
    EXPECT_TRUE(hidden(before) && hidden(launched) && hidden(duringPause));
}

}  // namespace
}  // namespace tw::test
