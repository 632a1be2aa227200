// Running applications derived from a compositor's window lists: what the last list answers, and
// the launches and activations its changes report while a watch is held.
#include <gtest/gtest.h>

#include "platform/linux/WindowListApplications.h"

namespace tw::test {
namespace {

// Passed to the base as this process's own id; NeverHidesThisProcess lists windows under this pid
// to check that none of them is offered for hiding.
constexpr qint64 kOwnPid = 4242;

// Exposes the protected setWindows as list() and, instead of acting on real windows, keeps the
// windows that hide would act on; it still calls hidingApplication so the base records the hide,
// which BringingBackAHiddenApplicationIsAnActivation depends on.
class ListedApplications final : public WindowListApplications {
public:
    ListedApplications() : WindowListApplications(kOwnPid) {}
    void list(QList<ListedWindow> windows, const QString& active = {}) {
        setWindows(std::move(windows), active);
    }
    void hide(const RunningApplication& application) override {
        hidden = windowsToHide(application);
        hidingApplication(application);
    }
    QList<ListedWindow> hidden;
};

// Builds one listed window of one process; min marks it minimised, and an application counts as
// hidden only when every one of its windows is.
ListedWindow window(const QString& id, const QString& desktopId, qint64 pid, bool min = false) {
    ListedWindow w;
    w.id = id;
    w.application.desktopId = desktopId;
    w.application.pid = pid;
    w.minimized = min;
    return w;
}

// Every launched and activated signal is appended in order, so each test can count what one list
// change reported.
class WindowListApplicationsTest : public ::testing::Test {
public:
    ListedApplications apps;
    QList<RunningApplication> launches;
    QList<RunningApplication> activations;

    void SetUp() override {
        QObject::connect(&apps, &RunningApplications::launched,
                         [this](const RunningApplication& a) { launches << a; });
        QObject::connect(&apps, &RunningApplications::activated,
                         [this](const RunningApplication& a) { activations << a; });
    }
};

TEST_F(WindowListApplicationsTest, AnswersFromTheLastList) {
    EXPECT_FALSE(apps.hasList());
    EXPECT_FALSE(apps.frontmost());
    // Windows 1 and 2 share pid 10, so "foot" yields two running applications, pids 10 and 11; the
    // active window 3 belongs to pid 11, which makes it the frontmost.
    apps.list({window("1", "foot", 10), window("2", "foot", 10, true), window("3", "foot", 11),
               window("4", "editor", 12, true)},
              "3");
    EXPECT_TRUE(apps.hasList());
    ASSERT_TRUE(apps.frontmost());
    EXPECT_EQ(apps.frontmost()->pid, 11);
    // One per process.
    const QList<RunningApplication> feet = apps.running("foot");
    ASSERT_EQ(feet.size(), 2);
    EXPECT_EQ(feet[0].pid, 10);
    EXPECT_EQ(feet[1].pid, 11);
    // An empty desktop id matches no application.
    EXPECT_TRUE(apps.running("").isEmpty());
    // Hidden: every window minimised, or none left.
    EXPECT_FALSE(apps.isHidden(feet[0]));
    EXPECT_TRUE(apps.isHidden(apps.running("editor").front()));
    RunningApplication gone;
    gone.desktopId = "gone";
    // An application with no window left in the list counts as hidden.
    EXPECT_TRUE(apps.isHidden(gone));
}

TEST_F(WindowListApplicationsTest, NeverHidesThisProcess) {
    apps.list({window("1", "foot", kOwnPid), window("2", "foot", kOwnPid)});
    apps.hide(apps.running("foot").front());
    EXPECT_TRUE(apps.hidden.isEmpty());
}

TEST_F(WindowListApplicationsTest, ReportsOnlyWhileWatched) {
    apps.list({window("1", "foot", 10)}, "1");
    apps.list({window("1", "foot", 10), window("2", "editor", 12)}, "2");
    EXPECT_TRUE(launches.isEmpty());
    EXPECT_TRUE(activations.isEmpty());
    {
        // Only the change made while this watch lives is reported: window 1 of foot coming to the
        // front is one activation; once the watch ends, mail's arrival and activation report
        // nothing and the count of watches is back to 0.
        const auto watch = apps.watch();
        apps.list({window("1", "foot", 10), window("2", "editor", 12)}, "1");
        EXPECT_EQ(activations.size(), 1);
    }
    apps.list({window("1", "foot", 10), window("2", "editor", 12), window("3", "mail", 13)}, "3");
    EXPECT_TRUE(launches.isEmpty());
    EXPECT_EQ(activations.size(), 1);
    EXPECT_EQ(apps.watchCount(), 0);
}

TEST_F(WindowListApplicationsTest, FirstListOnlySetsWhatIsKnown) {
    const auto watch = apps.watch();
    // The first list seen under a watch gives the base its starting state, so foot's window and
    // its activation are not reported.
    apps.list({window("1", "foot", 10)}, "1");
    EXPECT_TRUE(launches.isEmpty());
    EXPECT_TRUE(activations.isEmpty());
    apps.list({window("1", "foot", 10), window("2", "editor", 12)}, "1");
    ASSERT_EQ(launches.size(), 1);
    EXPECT_EQ(launches[0].desktopId, "editor");
    EXPECT_TRUE(activations.isEmpty());
}

TEST_F(WindowListApplicationsTest, LaunchOnceBeforeItsActivation) {
    apps.list({window("1", "foot", 10)}, "1");
    const auto watch = apps.watch();
    // Two windows at once, and another window of an application already running.
    apps.list({window("1", "foot", 10), window("2", "editor", 12), window("3", "editor", 12),
               window("4", "foot", 10)},
              "3");
    // Editor appears with two windows and its window 3 is active: one launch, then one activation;
    // foot's new window 4 is no launch because pid 10 was already running.
    ASSERT_EQ(launches.size(), 1);
    EXPECT_EQ(launches[0].desktopId, "editor");
    ASSERT_EQ(activations.size(), 1);
    EXPECT_EQ(activations[0].desktopId, "editor");
    // Another window of the same application in front: no activation.
    apps.list({window("1", "foot", 10), window("2", "editor", 12), window("3", "editor", 12)}, "2");
    // The front moves from window 3 to window 2, both editor's, so editor is not activated again.
    EXPECT_EQ(activations.size(), 1);
}

TEST_F(WindowListApplicationsTest, NoActiveWindowInBetweenIsNoActivation) {
    apps.list({window("1", "foot", 10), window("2", "foot", 10)}, "1");
    const auto watch = apps.watch();
    // A list with no active window between two foot windows does not count as foot leaving the
    // front, so window 2 coming forward is no activation.
    apps.list({window("1", "foot", 10), window("2", "foot", 10)}, "");
    apps.list({window("1", "foot", 10), window("2", "foot", 10)}, "2");
    EXPECT_TRUE(activations.isEmpty());
    // Unless the application went away meanwhile.
    apps.list({window("1", "foot", 10, true), window("2", "foot", 10, true)}, "");
    // With both windows minimised foot was hidden, so its window 1 coming to the front counts as
    // an activation.
    apps.list({window("1", "foot", 10), window("2", "foot", 10, true)}, "1");
    EXPECT_EQ(activations.size(), 1);
}

TEST_F(WindowListApplicationsTest, BringingBackAHiddenApplicationIsAnActivation) {
    apps.list({window("1", "foot", 10)}, "1");
    const auto watch = apps.watch();
    // hide records foot as hidden through hidingApplication, so the next list with window 1 still
    // active counts as bringing it back.
    apps.hide(apps.running("foot").front());
    ASSERT_EQ(apps.hidden.size(), 1);
    // The compositor never reports the minimised window as inactive.
    apps.list({window("1", "foot", 10)}, "1");
    ASSERT_EQ(activations.size(), 1);
    EXPECT_EQ(activations[0].desktopId, "foot");
}

TEST_F(WindowListApplicationsTest, AnApplicationThatClosedAllItsWindowsLaunchesAgain) {
    apps.list({window("1", "foot", 10)}, "1");
    const auto watch = apps.watch();
    // The empty list removes foot; window 2 of the same pid afterwards is a new launch and, being
    // active, also an activation.
    apps.list({}, "");
    apps.list({window("2", "foot", 10)}, "2");
    EXPECT_EQ(launches.size(), 1);
    EXPECT_EQ(activations.size(), 1);
}

}  // namespace
}  // namespace tw::test
