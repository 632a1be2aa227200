/*
 * Answers the focus actions against one TimerModel and publishes them on the session bus.
 * FocusControl::shared holds the single instance, and setModel gives it the model. Every answer
 * method returns notRunning when no model is set. Each answer is a FocusAnswer: the sentence to
 * print, and whether the timer ended up as asked. FocusControlService exports the control at
 * kObjectPath. Its Run slot is what CommandLine's runAction calls, and it hands back the sentence
 * and tookEffect as two reply values.
 */
#include "app/FocusControl.h"

#include <QDBusError>
#include <QDBusMessage>

#include "support/Plural.h"
#include "timer/TimerModel.h"

namespace tw {

namespace {

using Mode = TimerModel::Mode;
using RunState = TimerModel::RunState;

QString startedFor(qint64 minutes) {
    return plural(minutes, u"Focus session started for %n minute.",
                  u"Focus session started for %n minutes.");
}

QString outOfRange() {
    return QStringLiteral("That duration is out of range.");
}

// Ends a break, waiting, running or paused, without completing it: the model moves to an idle
// focus phase of full length, and the observers see the break end uncompleted.
void dropBreak(TimerModel& model) {
    // Is called before a focus start so that the start lands in a focus phase; a focus phase is
    // left alone.
    if (model.mode() == Mode::rest) model.finishPhase(false, true, std::nullopt);
}

}  // namespace

FocusControl& FocusControl::shared() {
    static FocusControl instance;
    return instance;
}

void FocusControl::setModel(TimerModel* model) {
    model_ = model;
}

TimerModel* FocusControl::model() const {
    return model_.data();
}

QString FocusControl::notRunning() {
    return QStringLiteral("Tarnwhistle is not running.");
}

FocusAnswer FocusControl::answerStartFocus(std::optional<int> minutes) {
    TimerModel* model = model_.data();
    if (!model) return {notRunning(), false};

    // Example: 25 with a break running drops the break, sets 25 and starts the idle focus phase,
    // answering "started for 25 minutes". None, zero or a negative count goes to the plain start
    // below.
    if (minutes && *minutes >= 1) {
        // The range check comes before dropBreak, so an out-of-range request leaves a running
        // break untouched.
        if (*minutes > kMaxMinutes) return {outOfRange(), false};
        dropBreak(*model);
        // Is read after dropBreak, so it reflects the phase that will take the new length.
        const bool wasRunning = model->runState() == RunState::running;
        // A running phase restarts with the new length; an idle or paused one takes the length
        // and is started here, so that the answer tells the truth.
        if (!model->setDuration(QString::number(*minutes))) return {outOfRange(), false};
        if (!wasRunning) model->toggle();
        return {startedFor(*minutes), true};
    }

    // A running or paused break, or a paused focus, answers false and is left as it is.
    if (model->isActive()) {
        // Already as asked only when focus is what runs.
        return {QStringLiteral("A session is already running."),
                model->mode() == Mode::focus && model->runState() == RunState::running};
    }
    dropBreak(*model);
    model->toggle();
    return {startedFor(model->focusMinutes()), true};
}

FocusAnswer FocusControl::answerPauseOrResume() {
    TimerModel* model = model_.data();
    if (!model) return {notRunning(), false};
    switch (model->runState()) {
        case RunState::idle:
            return {QStringLiteral("Nothing is running \u2014 say start focus to begin."), false};
        case RunState::running:
            model->toggle();
            return {QStringLiteral("Paused. The session is kept."), true};
        case RunState::paused:
            model->toggle();
            return {QStringLiteral("Resumed."), true};
    }
    return {};
}

FocusAnswer FocusControl::answerEndFocus() {
    TimerModel* model = model_.data();
    if (!model) return {notRunning(), false};
    // Nothing to end is already as asked.
    if (!model->isActive()) return {QStringLiteral("Nothing is running."), true};
    // Ends whichever phase is active, focus or break, without completing it.
    model->finishPhase(false, true, std::nullopt);
    return {QStringLiteral("Session ended."), true};
}

FocusAnswer FocusControl::answerStartOrPause() {
    TimerModel* model = model_.data();
    if (!model) return {notRunning(), false};
    switch (model->runState()) {
        case RunState::idle:
            model->toggle();
            // Starting from idle starts whichever phase is current, so the sentence is picked
            // afterwards by the mode.
            if (model->mode() == Mode::rest) return {QStringLiteral("Break started."), true};
            return {startedFor(model->focusMinutes()), true};
        case RunState::running:
        case RunState::paused:
            // Delegates so that the shortcut gives the same pause and resume sentences as
            // pause-or-resume.
            return answerPauseOrResume();
    }
    return {};
}

void FocusControl::setIslandActions(std::function<QString()> toggleIsland,
                                    std::function<QString()> switchStyle) {
    toggleIsland_ = std::move(toggleIsland);
    switchStyle_ = std::move(switchStyle);
}

FocusAnswer FocusControl::answerShowIsland() {
    // The callback and the model must both be set; until setIslandActions runs, the copy answers
    // "not running".
    if (!toggleIsland_ || !model_) return {notRunning(), false};
    return {toggleIsland_(), true};
}

FocusAnswer FocusControl::answerSwitchStyle() {
    if (!switchStyle_ || !model_) return {notRunning(), false};
    return {switchStyle_(), true};
}

bool FocusControl::isAction(const QString& name) {
    return name == QLatin1String("start-focus") || name == QLatin1String("pause-or-resume") ||
           name == QLatin1String("start-or-pause") || name == QLatin1String("show-island") ||
           name == QLatin1String("switch-style") || name == QLatin1String("end-focus");
}

// Minutes below 1 mean no length, matching the 0 that CommandLine sends when MINUTES is absent. An
// unknown name gives an empty answer.
FocusAnswer FocusControl::answer(const QString& name, int minutes) {
    if (name == QLatin1String("start-focus"))
        return answerStartFocus(minutes >= 1 ? std::optional<int>(minutes) : std::nullopt);
    if (name == QLatin1String("pause-or-resume")) return answerPauseOrResume();
    if (name == QLatin1String("end-focus")) return answerEndFocus();
    if (name == QLatin1String("start-or-pause")) return answerStartOrPause();
    if (name == QLatin1String("show-island")) return answerShowIsland();
    if (name == QLatin1String("switch-style")) return answerSwitchStyle();
    return {};
}

// The bus service.

FocusControlService::FocusControlService(FocusControl& control, QObject* parent)
    : QObject(parent), control_(control) {}

// Returns null when the bus is not connected or the object cannot be registered; otherwise `owner`
// owns the service as its QObject parent.
FocusControlService* FocusControlService::publish(QDBusConnection bus, FocusControl& control,
                                                  QObject* owner) {
    if (!bus.isConnected()) return nullptr;
    auto* service = new FocusControlService(control, owner);
    if (!bus.registerObject(QLatin1String(kObjectPath), service, QDBusConnection::ExportAllSlots)) {
        delete service;
        return nullptr;
    }
    return service;
}

QString FocusControlService::StartFocus(int minutes) {
    // Maps minutes below 1 to no length, as answer() does.
    return control_.startFocus(minutes >= 1 ? std::optional<int>(minutes) : std::nullopt);
}

QString FocusControlService::PauseOrResume() {
    return control_.pauseOrResume();
}

QString FocusControlService::EndFocus() {
    return control_.endFocus();
}

QString FocusControlService::Run(const QString& action, int minutes, bool& tookEffect) {
    // An unknown action gets an InvalidArgs error reply over the bus; a direct call gets an empty
    // sentence with tookEffect false.
    if (!FocusControl::isAction(action)) {
        if (calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No such action: ") + action);
        tookEffect = false;
        return {};
    }
    const FocusAnswer a = control_.answer(action, minutes);
    // Qt D-Bus exports the non-const reference as a second output value, the one runAction reads
    // as the exit status.
    tookEffect = a.tookEffect;
    return a.sentence;
}

}  // namespace tw
