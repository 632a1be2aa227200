/*
 * Implements stepping through the tour, the progress object that publishes the step and its
 * timing, and the fixed texts of each step. FirstRunTourState moves a step by its position and
 * stops at either end. FirstRunTourProgress copies its state, lets the copy move, then stores it
 * back through setState, so every call emits stateChanged, even one that changes nothing.
 * setFraction cleans up both its target and its duration before it emits. The tourtext functions
 * return constant strings chosen by step; stepCounter and accessibleName derive the count from the
 * step's position.
 */
#include "settings/FirstRunTour.h"

#include <algorithm>
#include <cmath>

namespace tw {

bool FirstRunTourState::advance() {
    if (isLast()) return false;
    // Casting position + 1 back to the enum is valid because the steps are numbered 0 to 3 in
    // order and isLast() has already ruled out the end.
    step = static_cast<FirstRunStep>(position(step) + 1);
    return true;
}

void FirstRunTourState::back() {
    // At the first step nothing changes, so the position can never go below 0.
    if (!isFirst()) step = static_cast<FirstRunStep>(position(step) - 1);
}

void FirstRunTourProgress::setState(const FirstRunTourState& state) {
    state_ = state;
    Q_EMIT stateChanged(state_);
}

// Working on a copy and storing it through setState emits stateChanged even at the last step where
// nothing moved; the returned flag is what lets a caller tell it should finish instead.
bool FirstRunTourProgress::advance() {
    FirstRunTourState next = state_;
    const bool advanced = next.advance();
    setState(next);
    return advanced;
}

// Emits stateChanged even at the first step, where the state stays the same.
void FirstRunTourProgress::back() {
    FirstRunTourState previous = state_;
    previous.back();
    setState(previous);
}

void FirstRunTourProgress::setStep(FirstRunStep step) {
    // Jumps straight to any step, and emits even when it is already the current one.
    setState(FirstRunTourState{step});
}

void FirstRunTourProgress::setFraction(double fraction, double overSeconds) {
    // A NaN or infinite fraction becomes 0, and other values are clamped: 1.4 gives 1, -0.2 gives
    // 0. A negative or non-finite duration becomes 0, meaning at once. Both are stored before the
    // signal, so a receiver reading fractionDuration() sees the new value.
    fraction_ = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    fractionDuration_ = std::isfinite(overSeconds) ? std::max(0.0, overSeconds) : 0.0;
    Q_EMIT fractionChanged(fraction_);
}

namespace tourtext {

QString symbol(FirstRunStep step) {
    // Each switch in this namespace covers all four steps; the return after it runs only for a
    // value outside the enum and gives an empty string.
    switch (step) {
        case FirstRunStep::notch:
            return QStringLiteral("menubar.rectangle");
        case FirstRunStep::shortcut:
            return QStringLiteral("keyboard");
        case FirstRunStep::distractions:
            return QStringLiteral("eye.slash");
        case FirstRunStep::firstSession:
            return QStringLiteral("timer");
    }
    return {};
}

QString title(FirstRunStep step) {
    switch (step) {
        case FirstRunStep::notch:
            // The island has no notch to sit in here: it is the thing at the top of the screen.
            return QStringLiteral("This is your island.");
        case FirstRunStep::shortcut:
            return QStringLiteral("Start without stopping.");
        case FirstRunStep::distractions:
            return QStringLiteral("Pick what pulls you away.");
        case FirstRunStep::firstSession:
            return QStringLiteral("Twenty-five minutes. That's it.");
    }
    return {};
}

QString text(FirstRunStep step) {
    switch (step) {
        case FirstRunStep::notch:
            return QStringLiteral(
                "Your timer lives up here, at the top edge of the screen. No window to keep on "
                "top, no taskbar entry to hunt for. Click the island any time to open it.");
        case FirstRunStep::shortcut:
            // The default combination, whatever the configured one is.
            return QStringLiteral(
                "Press Ctrl+Alt+Space from any app to start or pause a session. You never have "
                "to leave the work to work the timer.");
        case FirstRunStep::distractions:
            return QStringLiteral(
                "Apps you choose hide for the length of a session \u2014 hidden, never quit, so "
                "nothing is lost. Sites you block get a ten-second warning first, in Firefox, "
                "Chrome, Chromium, Brave and Edge.");
        case FirstRunStep::firstSession:
            return QStringLiteral(
                "Start a session and get to work. When it ends the island tells you what it was "
                "worth, and the break is already on the clock.");
    }
    return {};
}

QString windowTitle() {
    return QStringLiteral("Welcome to Tarnwhistle");
}

QString accessibleName(FirstRunStep step) {
    // Built on stepCounter, so the spoken name and the visible counter always agree.
    return QStringLiteral("Welcome to Tarnwhistle, step ") + stepCounter(step);
}

QString stepCounter(FirstRunStep step) {
    // The total comes from kAllFirstRunSteps, so distractions at position 2 gives "3 of 4".
    return QString::number(position(step) + 1) + QStringLiteral(" of ") +
           QString::number(kAllFirstRunSteps.size());
}

QString skip() {
    return QStringLiteral("Skip");
}

QString skipHint() {
    return QStringLiteral("Closes the tour; it will not be shown again");
}

QString duration() {
    return QStringLiteral("About 30 seconds");
}

QString back() {
    return QStringLiteral("Back");
}

QString next() {
    return QStringLiteral("Next");
}

QString startFirstSession() {
    return QStringLiteral("Start my first session");
}

QString extensionNeeded() {
    return QStringLiteral(
        "Tarnwhistle needs its browser extension to warn you before it blocks a distracting tab. "
        "It never reads or saves the pages you visit.");
}

QString allowBrowserControl() {
    // What the button does: it connects each installed browser's extension to Tarnwhistle, the
    // way the Browsers section of the settings does.
    return QStringLiteral("Connect browsers");
}

QString browserControlAllowed() {
    return QStringLiteral("Browsers connected");
}

QString chooseInSettings() {
    return QStringLiteral("Choose apps and sites in Settings");
}

QString addExtensionHint() {
    return QStringLiteral("Add the Tarnwhistle extension to your browser, then try again.");
}

}  // namespace tourtext

}  // namespace tw
