#pragma once

// The welcome tour's steps and their progress: which of the four steps shows, and how much of
// its time has passed.

#include <QObject>
#include <QString>
#include <array>

namespace tw {

// The steps in their order; a step's position is its raw value.
enum class FirstRunStep { notch, shortcut, distractions, firstSession };

inline constexpr std::array<FirstRunStep, 4> kAllFirstRunSteps{
    FirstRunStep::notch, FirstRunStep::shortcut, FirstRunStep::distractions,
    FirstRunStep::firstSession};

inline constexpr int position(FirstRunStep step) {
    return static_cast<int>(step);
}

struct FirstRunTourState {
    FirstRunStep step = FirstRunStep::notch;

    // Moves to the next step and answers true; at the last step stays and answers false.
    bool advance();
    // Moves to the previous step; at the first step stays.
    void back();

    bool isFirst() const { return step == kAllFirstRunSteps.front(); }
    bool isLast() const { return step == kAllFirstRunSteps.back(); }

    friend bool operator==(const FirstRunTourState&, const FirstRunTourState&) = default;
};

// What the tour window shows: the step, and the share of the step's time that has passed.
// `fraction` is assigned its target with the time over which it gets there (0: at once), so
// a view can draw the passing time without being told every moment of it.
class FirstRunTourProgress : public QObject {
    Q_OBJECT
public:
    explicit FirstRunTourProgress(QObject* parent = nullptr) : QObject(parent) {}

    const FirstRunTourState& state() const { return state_; }
    void setState(const FirstRunTourState& state);
    // The step operations on the published state; each assignment notifies.
    bool advance();
    void back();
    void setStep(FirstRunStep step);

    double fraction() const { return fraction_; }
    // The seconds over which the view moves linearly to `fraction` from what it shows.
    double fractionDuration() const { return fractionDuration_; }
    void setFraction(double fraction, double overSeconds = 0);

Q_SIGNALS:
    void stateChanged(const tw::FirstRunTourState& state);
    void fractionChanged(double fraction);

private:
    FirstRunTourState state_;
    double fraction_ = 0;
    double fractionDuration_ = 0;
};

// The texts of a step, as the words of this desktop have them.
namespace tourtext {

QString symbol(FirstRunStep step);
QString title(FirstRunStep step);
QString text(FirstRunStep step);

QString windowTitle();  // "Welcome to Tarnwhistle"
// "Welcome to Tarnwhistle, step 2 of 4": how assistive technologies name the window.
QString accessibleName(FirstRunStep step);
QString stepCounter(FirstRunStep step);  // "2 of 4"
QString skip();
QString skipHint();
QString duration();  // "About 30 seconds"
QString back();
QString next();
QString startFirstSession();
QString extensionNeeded();  // why the browser extension is asked for
QString allowBrowserControl();
QString browserControlAllowed();
QString chooseInSettings();
// After asking for browser control without getting it: how to get it.
QString addExtensionHint();

}  // namespace tourtext

}  // namespace tw
