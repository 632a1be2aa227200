// The settings, history and welcome windows as the delegate wires them: opened from the island
// and the tray, the tour a moment after the first launch only, its replay and its settings
// button, and a recorded shortcut registered like any other.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTabWidget>

#include "app/DelegateFixture.h"
#include "island/IslandController.h"
#include "island/IslandPanel.h"
#include "platform/fake/FakePointerMonitor.h"
#include "platform/fake/FakeReducedMotion.h"
#include "preferences/AppPreferences.h"
#include "settings/FirstRunTourController.h"
#include "settings/FirstRunTourWindow.h"
#include "settings/SettingsController.h"
#include "settings/SettingsWindow.h"
#include "shell/GlobalShortcut.h"
#include "shell/MenuBarController.h"
#include "timer/TimerModel.h"

namespace tw::test {
namespace {

// Runs the delegate with the real desktop island, so the windows here are real widgets and need a
// QApplication.
class DelegateSettings : public DelegateFixture {
protected:
    // Destroys the delegate, with the island and windows it made, before the fixture's fakes,
    // folder and defaults that it was handed go away.
    ~DelegateSettings() override { delegate.reset(); }

    void SetUp() override {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            GTEST_SKIP() << "needs the test desktop (run under scripts/with-desktop)";
        // Set before launch, since the fixture reads makeIsland only when the delegate is made.
        useDesktopIsland();
    }

    // Checks hasTour and a window before visibility, so it reads false rather than touching a tour
    // or window that was never made.
    bool tourShown() const {
        return delegate->hasTour() && delegate->tour().window() &&
               delegate->tour().window()->isVisible();
    }
    // Dereferences the delegate's first MenuBarController child, so it assumes the launch made
    // one.
    MenuBarController& tray() { return *delegate->findChild<MenuBarController*>(); }
};

TEST_F(DelegateSettings, TheTourComesUpAMomentAfterTheFirstLaunchOnly) {
    tourSeen = false;
    launch();
    // The tour waits exactly kTourDelay: a tenth of a second short it is still hidden, and that
    // last tenth brings it up.
    scheduler.advance(AppDelegate::kTourDelay - 0.1);
    EXPECT_FALSE(tourShown());
    scheduler.advance(0.1);
    EXPECT_TRUE(tourShown());
    // Skipped, it is seen; the next launch shows nothing.
    delegate->tour().close();
    // Closing writes the seen key into the standard defaults, which the second launch below reads
    // from the same file, so that launch stays quiet even ten seconds on and starts no session.
    EXPECT_TRUE(standard.boolValue(QLatin1String(FirstRunTourController::kSeenKey)));
    delegate.reset();
    launch();
    scheduler.advance(10);
    EXPECT_FALSE(tourShown());
    EXPECT_EQ(delegate->model().runState(), TimerModel::RunState::idle);
}

TEST_F(DelegateSettings, TheSettingsAndTheHistoryOpenFromTheIslandAndTheTray) {
    launch();
    ASSERT_NE(delegate->controller(), nullptr);
    EXPECT_FALSE(delegate->hasSettings());  // made on first use
    delegate->controller()->onShowSettings();
    ASSERT_TRUE(delegate->hasSettings());
    SettingsWindow* window = delegate->settings().settingsWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    window->close();

    // From the tray the island closes first.
    scheduler.advance(2);  // past the launch's peek
    // The island is opened here so the tray's call below can be seen to close it.
    delegate->controller()->toggleExpanded();
    ASSERT_TRUE(delegate->controller()->island().isExpanded());
    tray().onShowSettings();
    EXPECT_FALSE(delegate->controller()->island().isExpanded());
    EXPECT_TRUE(window->isVisible());
    // The tray shows the window already made rather than building a new one.
    EXPECT_EQ(delegate->settings().settingsWindow(), window);

    tray().onShowHistory();
    ASSERT_NE(delegate->settings().historyWindow(), nullptr);
    EXPECT_TRUE(delegate->settings().historyWindow()->isVisible());
    // Asking again from the island while the history is open leaves it shown.
    delegate->controller()->onShowHistory();
    EXPECT_TRUE(delegate->settings().historyWindow()->isVisible());
}

TEST_F(DelegateSettings, AReplayFromTheSettingsNeverStartsASession) {
    launch();
    delegate->settings().onReplayTour();
    ASSERT_TRUE(tourShown());
    EXPECT_TRUE(delegate->tour().isReplay());
    // Four steps run the replayed tour to its end, which closes it and clears the replay flag
    // without starting the timer.
    for (int i = 0; i < 4; ++i) delegate->tour().next();
    EXPECT_FALSE(tourShown());
    EXPECT_EQ(delegate->model().runState(), TimerModel::RunState::idle);
    EXPECT_FALSE(delegate->tour().isReplay());
}

TEST_F(DelegateSettings, TheToursSettingsButtonOpensTheFocusTab) {
    tourSeen = false;
    launch();
    scheduler.advance(AppDelegate::kTourDelay);
    ASSERT_TRUE(tourShown());
    delegate->tour().onOpenSettings();
    SettingsWindow* window = delegate->settings().settingsWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // Opened from the tour, the settings window lands on the focus tab.
    EXPECT_EQ(window->tabs()->currentIndex(), int(SettingsTab::focus));
    // Without a site blocker, browser control is never granted.
    EXPECT_FALSE(delegate->tour().browserAccessGranted());
}

TEST_F(DelegateSettings, ARecordedShortcutIsRegisteredLikeAnyOther) {
    launch();
    const ShortcutConfiguration ctrlAltK{40, 6144, QStringLiteral("K")};
    // applyShortcut answers whether the combination was taken; once it is, only that key and
    // modifier pair is registered, and pressing it runs start/pause, turning the idle timer to
    // running.
    ASSERT_TRUE(delegate->settings().applyShortcut(ShortcutAction::startPause, ctrlAltK));
    EXPECT_TRUE(hotKeys.isRegistered(40, 6144));
    EXPECT_FALSE(hotKeys.isRegistered(49, 6144));
    hotKeys.press(40, 6144);
    EXPECT_EQ(delegate->model().runState(), TimerModel::RunState::running);
    // Another action's combination is refused with its message.
    EXPECT_FALSE(delegate->settings().applyShortcut(ShortcutAction::showIsland, ctrlAltK));
    // A combination held by one action is refused for another, and the refusal leaves its message
    // in the preferences, naming the action that holds it.
    EXPECT_EQ(delegate->preferences().shortcutError(),
              QStringLiteral("Already used for start / pause."));
}

}  // namespace
}  // namespace tw::test
