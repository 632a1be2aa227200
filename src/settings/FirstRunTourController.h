#pragma once

// The welcome tour: four steps in about 30 seconds that advance by themselves (7.5 seconds
// each) or with Next and Back, and at the end start the first focus session. Skip, Escape and
// the window's close button end it without a session. Once it has ended in any way,
// "firstRunTourSeen" is set in the standard defaults and the tour is not shown at launch again;
// the settings can replay it, and a replay never starts or pauses a session.

#include <QObject>
#include <functional>
#include <memory>

#include "settings/FirstRunTour.h"
#include "settings/WindowPlacement.h"

namespace tw {

class FirstRunTourWindow;
class ReducedMotion;
class ScheduledCall;
class Scheduler;
class TimerModel;
class UserDefaults;

class FirstRunTourController : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kSeenKey = "firstRunTourSeen";
    static constexpr double kTourSeconds = 30;
    static constexpr double kStepSeconds = kTourSeconds / kAllFirstRunSteps.size();  // 7.5

    // `defaults` is the standard suite; the automatic advance runs on `scheduler`. Without
    // `reducedMotion` the view follows TARNWHISTLE_REDUCED_MOTION.
    FirstRunTourController(TimerModel& model, UserDefaults& defaults, Scheduler& scheduler,
                           ReducedMotion* reducedMotion = nullptr, QObject* parent = nullptr);
    ~FirstRunTourController() override;

    // Shows the settings window (for "Choose apps and sites in Settings").
    std::function<void()> onOpenSettings = [] {};
    // Asks for browser control: the site blocker's access probe.
    std::function<void()> onRequestBrowserAccess = [] {};
    // Whether browser control is granted.
    std::function<bool()> browserAccessGranted = [] { return false; };
    // The island the window opens clear of (none: nothing to keep clear).
    settingsui::KeepClear islandFrame;

    FirstRunTourProgress& progress() { return progress_; }
    // The tour's window: none before the first show(), then the same one for good.
    FirstRunTourWindow* window() const { return window_.get(); }
    // Whether the automatic advance is pending.
    bool advancing() const { return advanceWork_ != nullptr; }

    // Set by the settings' replay before show(); cleared whenever the tour ends.
    bool isReplay() const { return isReplay_; }
    void setIsReplay(bool replay) { isReplay_ = replay; }

    // True while the tour has not been seen.
    bool shouldShow() const;
    // Whether the tour was seen, from the standard defaults alone (no tour needs to exist).
    static bool seen(const UserDefaults& defaults);

    // Opens the tour at its first step: makes the window on first use, centres it on the screen
    // under the pointer, brings it to the front and starts the step's timer.
    void show();
    // The next step, or at the last one the end of the tour (finish).
    void next();
    // The previous step (the first stays), with its timer from the start.
    void back();
    // Ends the tour without a session: the flag set, the replay cleared, the window hidden.
    void close();
    // Ends the tour with the first session started, unless this is a replay or a phase is
    // already active.
    void finish();
    // The window was closed by its close button: the same as close() but for the window itself.
    void windowWillClose();

    // The browser's access may have changed (the site blocker's status): the view asks again.
    void browserAccessChanged();

private:
    void startStepTimer();
    void markSeen();
    void makeWindow();

    TimerModel& model_;
    UserDefaults& defaults_;
    Scheduler& scheduler_;
    ReducedMotion* reducedMotion_;
    FirstRunTourProgress progress_;
    std::unique_ptr<FirstRunTourWindow> window_;
    std::unique_ptr<ScheduledCall> advanceWork_;
    bool isReplay_ = false;
};

}  // namespace tw
