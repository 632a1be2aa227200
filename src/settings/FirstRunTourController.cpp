/*
 * Drives the welcome tour: it owns the progress and, after the first show, one window whose view
 * callbacks call back through a guarded pointer. show() resets to the first step and schedules a
 * call to next() after each step's seconds. next(), back() and the view's buttons cancel any
 * pending call before acting, and the last next() goes to finish(), which may start the timer and
 * then closes. close() and the window's closing signal both cancel the call, mark the tour seen
 * and clear the replay flag; only close() hides the window itself.
 */
#include "settings/FirstRunTourController.h"

#include <QGuiApplication>
#include <QPointer>

#include "platform/ReducedMotion.h"
#include "platform/Scheduler.h"
#include "platform/UserDefaults.h"
#include "settings/FirstRunTourView.h"
#include "settings/FirstRunTourWindow.h"
#include "settings/WindowPlacement.h"
#include "timer/TimerModel.h"

namespace tw {

FirstRunTourController::FirstRunTourController(TimerModel& model, UserDefaults& defaults,
                                               Scheduler& scheduler, ReducedMotion* reducedMotion,
                                               QObject* parent)
    : QObject(parent),
      model_(model),
      defaults_(defaults),
      scheduler_(scheduler),
      reducedMotion_(reducedMotion) {}

FirstRunTourController::~FirstRunTourController() {
    // The pending advance is cancelled first, so no scheduled next() can run while the controller
    // is being destroyed.
    advanceWork_.reset();
    // The window goes with the controller; its closing then is no ending of the tour.
    if (window_) window_->disconnect(this);
}

bool FirstRunTourController::shouldShow() const {
    return !seen(defaults_);
}

bool FirstRunTourController::seen(const UserDefaults& defaults) {
    return defaults.boolValue(QLatin1StringView(kSeenKey));
}

void FirstRunTourController::makeWindow() {
    window_ = std::make_unique<FirstRunTourWindow>(progress_);
    FirstRunTourView* view = window_->view();
    // Every callback checks this guarded pointer, so one that runs after the controller is gone
    // does nothing.
    const QPointer<FirstRunTourController> self(this);
    view->onNext = [self] {
        if (self) self->next();
    };
    view->onBack = [self] {
        if (self) self->back();
    };
    view->onSkip = [self] {
        if (self) self->close();
    };
    view->onChooseDistractions = [self] {
        if (self && self->onOpenSettings) self->onOpenSettings();
    };
    view->onRequestAccess = [self] {
        if (self && self->onRequestBrowserAccess) self->onRequestBrowserAccess();
    };
    view->accessGranted = [self] {
        return self && self->browserAccessGranted && self->browserAccessGranted();
    };
    if (reducedMotion_) {
        // Captures only the motion object, so this callback does not depend on the controller.
        ReducedMotion* motion = reducedMotion_;
        view->reduceMotion = [motion] { return motion->isReduced(); };
    }
    connect(window_.get(), &FirstRunTourWindow::closing, this,
            &FirstRunTourController::windowWillClose);
}

void FirstRunTourController::show() {
    // Every show starts at the first step, including a replay that reuses the window.
    progress_.setStep(FirstRunStep::notch);
    if (!window_) makeWindow();

    settingsui::centreOnPointerScreen(
        window_.get(), QSize(FirstRunTourView::kWidth, FirstRunTourView::kHeight), islandFrame);
    settingsui::present(window_.get());
    startStepTimer();
}

void FirstRunTourController::startStepTimer() {
    // Cancels any earlier advance; without a window nothing is scheduled.
    advanceWork_.reset();
    if (!window_) return;
    // The first call snaps the view back to empty; the second asks it to fill linearly over the
    // 7.5 seconds that the scheduled advance waits.
    progress_.setFraction(0);
    progress_.setFraction(1, kStepSeconds);
    const QPointer<FirstRunTourController> self(this);
    advanceWork_ = scheduler_.callAfter(kStepSeconds, [self] {
        if (self) self->next();
    });
}

void FirstRunTourController::next() {
    advanceWork_.reset();
    if (progress_.advance()) {
        startStepTimer();
    } else {
        finish();
    }
}

void FirstRunTourController::back() {
    advanceWork_.reset();
    progress_.back();
    startStepTimer();
}

void FirstRunTourController::finish() {
    // The timer is toggled only from idle and never on a replay, so a running or paused phase is
    // left as it is.
    if (!isReplay_ && model_.runState() == TimerModel::RunState::idle) model_.toggle();
    close();
}

void FirstRunTourController::close() {
    advanceWork_.reset();
    markSeen();
    isReplay_ = false;
    if (window_) window_->hide();
}

// Does not hide the window, since the window is already closing itself.
void FirstRunTourController::windowWillClose() {
    advanceWork_.reset();
    markSeen();
    isReplay_ = false;
}

void FirstRunTourController::markSeen() {
    defaults_.setBool(QLatin1StringView(kSeenKey), true);
}

void FirstRunTourController::browserAccessChanged() {
    if (window_) window_->view()->refreshAccess();
}

}  // namespace tw
