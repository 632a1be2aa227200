/*
 * Runs the focus and break timer: two modes and three run states, with a running phase tracked by
 * an end date and a self-rescheduling ticker. Focused time is credited into a FocusHistory kept in
 * UserDefaults. Each published value changes only through a setter that emits its signal. Start,
 * pause, finish and reset first credit focus up to the relevant moment, then change state, then
 * call persistSession. persistSession stores an active session or removes it, and restoreSession
 * rebuilds it at the next launch, moving a running phase forward by the wall clock. Sleep, wake
 * and screen lock shift or pause the phase, and each history change bumps a revision that
 * invalidates the cached statistics series.
 */
#include "timer/TimerModel.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "platform/UserDefaults.h"
#include "preferences/AppPreferences.h"
#include "support/Calendar.h"
#include "support/Plural.h"
#include "support/Uuid.h"
#include "timer/SavedSession.h"

namespace tw {

namespace {

const QString kFocusMinutesKey = QStringLiteral("focusMinutes");
const QString kBreakMinutesKey = QStringLiteral("breakMinutes");
const QString kSessionKey = QStringLiteral("activeTimerSession");
const QString kHistoryKey = QStringLiteral("weeklyFocusHistory");
// This key receives the raw text of a history that was unreadable or stored as the wrong type, so
// that text survives when the history is rewritten.
const QString kHistoryCorruptKey = QStringLiteral("weeklyFocusHistory.corrupt");

constexpr double kUndoLifetime = 6.0;
constexpr qint64 kOneDay = 86400;
constexpr double kTwoDays = 172800;
// A focus phase asleep for at least this many seconds is paused on wake; a shorter sleep only
// moves the end.
constexpr double kLongSleep = 120;
constexpr double kSeriesCacheLifetime = 30;

int storedMinutes(const UserDefaults& defaults, const QString& key, int fallback) {
    const auto stored = defaults.integer(key);
    const qint64 v = stored ? *stored : fallback;
    // A missing value uses the fallback, and any value is kept to 1–120 minutes. For example, 0
    // becomes 1 and 500 becomes 120.
    return static_cast<int>(std::clamp<qint64>(v, 1, 120));
}

// Delay from now to the next tick, so that ticks fall 5 ms after each whole second of the
// remaining time.
double tickDelay(Instant endDate, Instant now) {
    // With 12.3 s left, f is 0.3 and the tick fires 0.305 s later, at 11.995 s left. That is just
    // after the rounded-up count drops from 13 to 12. When f is within 1 ms of a whole second, or
    // negative after the end date, a full second is waited instead.
    const double d = endDate - now;
    const double f = d - std::trunc(d);
    return f > 0.001 ? f + 0.005 : 1.0;
}

}  // namespace

// Minutes always appear, drifts only from 1 and the streak only from 2, joined by a middle dot.
// For example, 25 minutes, 0 drifts and a streak of 3 give the minutes part and the streak part
// only.
QString TimerModel::SessionSummary::line(qint64 streak) const {
    QStringList parts;
    parts << plural(minutes, u"%n min focused", u"%n min focused");
    if (drifts >= 1) parts << plural(drifts, u"%n drift stopped", u"%n drifts stopped");
    if (streak >= 2) parts << plural(streak, u"%n-day streak", u"%n-day streak");
    return parts.join(QStringLiteral(" · "));
}

QString TimerModel::rawValue(RunState s) {
    switch (s) {
        case RunState::idle:
            return QStringLiteral("idle");
        case RunState::running:
            return QStringLiteral("running");
        case RunState::paused:
            return QStringLiteral("paused");
    }
    return {};
}

std::optional<TimerModel::Mode> TimerModel::modeFromRaw(const QString& raw) {
    if (raw == QLatin1String("focus")) return Mode::focus;
    // "rest" is the raw name of the break mode.
    if (raw == QLatin1String("rest")) return Mode::rest;
    return std::nullopt;
}

std::optional<TimerModel::RunState> TimerModel::runStateFromRaw(const QString& raw) {
    if (raw == QLatin1String("idle")) return RunState::idle;
    if (raw == QLatin1String("running")) return RunState::running;
    if (raw == QLatin1String("paused")) return RunState::paused;
    return std::nullopt;
}

TimerModel::TimerModel(AppPreferences& preferences, UserDefaults& defaults, Scheduler& scheduler,
                       std::unique_ptr<Sound> chime, QObject* parent)
    : QObject(parent),
      preferences_(preferences),
      defaults_(defaults),
      scheduler_(scheduler),
      completionChime_(std::move(chime)) {
    sessionID_ = newUuid();
    // The constructor's order matters. The history is loaded before refreshStatisticsDay counts
    // today's sessions, and the minute lengths are read before restoreSession, whose fallbacks use
    // them.
    statisticsDay_ = Calendar::shared().startOfDay(now());
    loadHistory();
    focusMinutes_ = storedMinutes(defaults_, kFocusMinutesKey, 25);
    breakMinutes_ = storedMinutes(defaults_, kBreakMinutesKey, 5);
    remaining_ = qint64(focusMinutes_) * 60;
    phaseSeconds_ = remaining_;
    refreshStatisticsDay();
    restoreSession();
    // The starting value is set from the restored state, so persistSession's first comparison
    // signals only a real change.
    focusWasRunning_ = mode_ == Mode::focus && runState_ == RunState::running;
    recordHistoryChange();
}

TimerModel::~TimerModel() = default;

qint64 TimerModel::phaseDuration() const {
    return qint64(mode_ == Mode::focus ? focusMinutes_ : breakMinutes_) * 60;
}

QString TimerModel::formatSeconds(qint64 seconds) {
    if (seconds < 0) {
        return QString::asprintf("%lld:%02lld", static_cast<long long>(seconds / 60),
                                 static_cast<long long>(seconds % 60));
    }
    // Every second, for every view of the time: without a format string.
    QString text = QString::number(seconds / 60);
    const int s = static_cast<int>(seconds % 60);
    // The two second digits are written directly. For example, 125 gives "2" then ":" then "0"
    // then "5", which is "2:05".
    text.append(u':').append(QChar(u'0' + s / 10)).append(QChar(u'0' + s % 10));
    return text;
}

QString TimerModel::formattedRemaining() const {
    // Several views ask each second; the text is made once per value.
    if (formattedFor_ != remaining_ || formatted_.isNull()) {
        formatted_ = formatSeconds(remaining_);
        formattedFor_ = remaining_;
    }
    return formatted_;
}

// Published setters.

void TimerModel::setMode(Mode m) {
    mode_ = m;
    Q_EMIT modeChanged(m);
}

void TimerModel::setRunState(RunState s) {
    runState_ = s;
    Q_EMIT runStateChanged(s);
}

void TimerModel::setRemaining(qint64 r) {
    // Like every published property, each assignment notifies; the ticker assigns only when the
    // value changes.
    remaining_ = r;
    Q_EMIT remainingChanged(r);
}

void TimerModel::setPhaseSeconds(qint64 s) {
    phaseSeconds_ = s;
    Q_EMIT phaseSecondsChanged(s);
}

void TimerModel::setEndDate(std::optional<Instant> d) {
    endDate_ = d;
    Q_EMIT endDateChanged();
}

void TimerModel::setCompletedToday(qint64 c) {
    completedToday_ = c;
    Q_EMIT completedTodayChanged(c);
}

void TimerModel::setSessionSummary(std::optional<SessionSummary> s) {
    sessionSummary_ = s;
    Q_EMIT sessionSummaryChanged();
}

void TimerModel::setStatisticsDay(Instant d) {
    statisticsDay_ = d;
    Q_EMIT statisticsDayChanged();
}

void TimerModel::setUndoOffer(std::optional<UndoOffer> o) {
    undoOffer_ = std::move(o);
    Q_EMIT undoOfferChanged();
}

void TimerModel::setDriftsThisSession(qint64 drifts) {
    driftsThisSession_ = drifts;
    Q_EMIT driftsThisSessionChanged(drifts);
}

void TimerModel::setFocusMinutes(int minutes) {
    focusMinutes_ = minutes;
    Q_EMIT focusMinutesChanged(minutes);
    // The new length is saved first. durationChanged then refits the current phase, but only if
    // that phase is a focus phase.
    defaults_.setInteger(kFocusMinutesKey, minutes);
    durationChanged(Mode::focus);
}

void TimerModel::setBreakMinutes(int minutes) {
    breakMinutes_ = minutes;
    Q_EMIT breakMinutesChanged(minutes);
    defaults_.setInteger(kBreakMinutesKey, minutes);
    durationChanged(Mode::rest);
}

// Ticker.

void TimerModel::startTicker(Instant endDate) {
    // stopTicker bumps the generation, so a callback from an earlier arming that still fires sees
    // a mismatch and does not re-arm.
    stopTicker();
    armTicker(endDate, ++tickerGeneration_);
}

void TimerModel::armTicker(Instant endDate, quint64 generation) {
    QPointer<TimerModel> self(this);
    // The QPointer lets a callback that outlives the model return without touching it.
    ticker_ = scheduler_.callAfter(tickDelay(endDate, now()), [self, endDate, generation] {
        if (!self) return;
        self->tick();
        // Re-arm unless the tick ended the phase or the ticker was restarted meanwhile. Each
        // firing is placed afresh from the end date, so a late tick does not shift later ones.
        if (self && self->tickerGeneration_ == generation && self->endDate_) {
            self->armTicker(endDate, generation);
        }
    });
}

void TimerModel::stopTicker() {
    ++tickerGeneration_;
    ticker_.reset();
}

void TimerModel::tick() {
    if (!endDate_) return;
    // Rounding up makes 0.2 s left show as 1, so 0 appears only once the end is reached.
    const qint64 s = ceilSeconds(*endDate_ - now());
    const qint64 shown = std::max<qint64>(s, 0);
    if (shown != remaining_) setRemaining(shown);
    // Passing the end date as the moment credits focus and records completion at the scheduled
    // end, not at the later moment the tick ran.
    if (s <= 0) finishPhase(true, true, endDate_);
}

// Start, pause, toggle.

void TimerModel::start(qint64 seconds) {
    clearUndo();
    creditFocus(now());
    // Only a start from idle opens a new session id and phase length; resuming from pause keeps
    // both.
    if (runState_ == RunState::idle) {
        setSessionID(newUuid());
        setPhaseSeconds(seconds);
    }
    setDriftsThisSession(0);
    focusSegmentStart_ = mode_ == Mode::focus ? std::optional<Instant>(now()) : std::nullopt;
    setEndDate(now() + double(seconds));
    // phaseStart_ is derived backward from the end, so durationChanged can re-place the end later.
    // For example, with 25 min set and 600 s left, it lies 900 s before now.
    phaseStart_ = *endDate_ - double(phaseDuration());
    setRemaining(seconds);
    setRunState(RunState::running);
    startTicker(*endDate_);
    persistSession();
}

void TimerModel::pause(std::optional<Instant> at) {
    if (!endDate_) return;
    const Instant t = at.value_or(now());
    creditFocus(t);
    stopTicker();
    // Remaining is measured at `t`, which can be earlier than now, because screen lock passes the
    // sleep moment.
    setRemaining(std::max<qint64>(ceilSeconds(*endDate_ - t), 0));
    // pausedElapsed_ keeps how much of the configured length is used up, so durationChanged can
    // refit a paused phase.
    pausedElapsed_ = phaseDuration() - remaining_;
    focusSegmentStart_.reset();
    setEndDate(std::nullopt);
    setRunState(RunState::paused);
    persistSession();
}

void TimerModel::toggle() {
    refreshStatisticsDay();
    if (runState_ == RunState::running) {
        pause();
    } else {
        start(remaining_);
    }
}

// Phase ends.

void TimerModel::finishPhase(bool completed, bool announce, std::optional<Instant> at) {
    clearUndo();
    const Instant t = at.value_or(now());
    creditFocus(t);
    stopTicker();
    setEndDate(std::nullopt);
    const Mode finished = mode_;

    if (completed && finished == Mode::focus) {
        history_.recordCompletedSession(sessionID_, t);
        recordHistoryChange();
        refreshStatisticsDay();
        // The minutes spent are the phase length minus what was left. For example, a 1500 s phase
        // finished at 0 gives 25.
        const double spent = double(std::max<qint64>(phaseSeconds_ - remaining_, 0)) / 60.0;
        setSessionSummary(SessionSummary{std::llround(spent), driftsThisSession_, t});
        setDriftsThisSession(0);
    }
    // announce is false for a break that ended during sleep and for a phase found finished at
    // launch, so neither plays the chime.
    if (completed && announce) playChime();

    // Completion and skip alike switch to the other mode, idle at its full configured length.
    setMode(other(finished));
    setRunState(RunState::idle);
    phaseStart_.reset();
    focusSegmentStart_.reset();
    pausedElapsed_ = 0;
    setRemaining(phaseDuration());
    setPhaseSeconds(remaining_);
    persistSession();

    // Signals go out only after the new idle state is set and persisted. phaseCompleted marks any
    // completion, phaseComplete only an announced one, and phaseEnded every end.
    if (completed) Q_EMIT phaseCompleted(finished);
    if (completed && announce) Q_EMIT phaseComplete(finished);
    Q_EMIT phaseEnded(finished, completed);
}

void TimerModel::setSessionID(const QUuid& id) {
    sessionID_ = id;
    Q_EMIT sessionIDChanged();
}

void TimerModel::creditFocus(Instant until) {
    if (mode_ != Mode::focus || runState_ != RunState::running || !focusSegmentStart_ ||
        !endDate_) {
        return;
    }
    // Only the span since the last credit is counted, clipped to the end date, and the segment
    // start then moves forward. For example, with the segment starting at 100, the end at 160 and
    // until at 200, the span 100–160 is credited and the start becomes 160. A second call at once
    // credits nothing.
    const Instant u = earlier(until, *endDate_);
    if (!(u > *focusSegmentStart_)) return;
    history_.credit(sessionID_, *focusSegmentStart_, u, now());
    focusSegmentStart_ = u;
    recordHistoryChange();
}

// Skip, reset, undo.

qint64 TimerModel::liveRemaining() const {
    if (endDate_) return std::max<qint64>(ceilSeconds(*endDate_ - now()), 0);
    return remaining_;
}

void TimerModel::captureUndo() {
    // Remaining is at least 1, so an undo never restores a phase with nothing left.
    undoState_ = UndoState{mode_, runState_ == RunState::running,
                           std::max<qint64>(liveRemaining(), 1), phaseSeconds_, sessionID_};
}

void TimerModel::offerUndo(const QString& label, Mode mode) {
    setUndoOffer(UndoOffer{label, mode, newUuid()});
    // The token makes an older expiry do nothing once a newer offer or a clearUndo has bumped it.
    const quint64 token = ++undoToken_;
    QPointer<TimerModel> self(this);
    scheduler_.post(kUndoLifetime, [self, token] {
        if (self && self->undoToken_ == token) self->clearUndo();
    });
}

void TimerModel::skip() {
    if (!isActive()) {
        // An idle phase is skipped without an undo offer.
        finishPhase(false, true, std::nullopt);
        return;
    }
    captureUndo();
    // finishPhase calls clearUndo, which would drop the snapshot, so the snapshot is held here and
    // put back afterwards.
    const auto captured = undoState_;
    finishPhase(false, true, std::nullopt);
    undoState_ = captured;
    offerUndo(QStringLiteral("Skip"), captured->mode);
}

void TimerModel::reset(const QString& undoLabel) {
    if (!isActive()) {
        resetSession();
        return;
    }
    captureUndo();
    // resetSession also clears the undo state, so the snapshot is held across it, the same as in
    // skip.
    const auto captured = undoState_;
    resetSession();
    undoState_ = captured;
    offerUndo(undoLabel, captured->mode);
}

void TimerModel::resetSession() {
    const bool wasActive = isActive();
    clearUndo();
    creditFocus(now());
    stopTicker();
    setEndDate(std::nullopt);
    focusSegmentStart_.reset();
    const Mode ended = mode_;
    setMode(Mode::focus);
    setRunState(RunState::idle);
    setRemaining(phaseDuration());
    setPhaseSeconds(remaining_);
    persistSession();
    // phaseEnded fires only when a phase was actually active.
    if (wasActive) Q_EMIT phaseEnded(ended, false);
}

void TimerModel::undo() {
    if (!undoState_) {
        clearUndo();
        return;
    }
    // Undo applies only while idle, meaning nothing new has started since the skip or reset.
    if (runState_ != RunState::idle) {
        clearUndo();
        return;
    }
    const UndoState captured = *undoState_;
    clearUndo();
    setMode(captured.mode);
    setSessionID(captured.sessionID);
    setPhaseSeconds(captured.phaseSeconds);
    setRemaining(captured.remaining);
    pausedElapsed_ = phaseDuration() - remaining_;
    // The phase is set to paused first, so start treats it as a resume and keeps the captured
    // session id instead of opening a new one.
    setRunState(RunState::paused);
    if (captured.wasRunning) {
        start(remaining_);
    } else {
        persistSession();
    }
}

void TimerModel::clearUndo() {
    ++undoToken_;
    undoState_.reset();
    if (undoOffer_) setUndoOffer(std::nullopt);
}

// Lengths and typed durations.

void TimerModel::durationChanged(Mode changed) {
    if (changed != mode_) return;
    const Instant t = now();
    creditFocus(t);
    switch (runState_) {
        case RunState::idle:
            setRemaining(phaseDuration());
            setPhaseSeconds(remaining_);
            break;
        case RunState::paused: {
            const qint64 spent = std::max<qint64>(phaseSeconds_ - remaining_, 0);
            qint64 r = phaseDuration() - pausedElapsed_;
            // A paused phase whose new length leaves under a minute keeps up to 60 s. For example,
            // with 20 min used and the length cut to 15, r would be −300, so it becomes
            // min(remaining, 60).
            if (r <= 59) r = std::min<qint64>(remaining_, 60);
            setRemaining(r);
            // The phase length becomes the time already spent plus the new remainder.
            setPhaseSeconds(std::max<qint64>(spent + r, 1));
            break;
        }
        case RunState::running: {
            if (!phaseStart_ || !endDate_) return;
            const qint64 spent = std::max<qint64>(phaseSeconds_ - remaining_, 0);
            Instant newEnd = *phaseStart_ + double(phaseDuration());
            // A running phase keeps at least a minute from now, unless its old end was sooner. For
            // example, with 10 min elapsed and the length cut to 5, the end becomes now + 60 s, or
            // the old end if that is earlier.
            if (newEnd < t + 60.0) newEnd = earlier(t + 60.0, *endDate_);
            // An unchanged end skips both the restart and the save.
            if (newEnd == *endDate_) return;
            setEndDate(newEnd);
            setRemaining(std::max<qint64>(ceilSeconds(newEnd - t), 0));
            setPhaseSeconds(std::max<qint64>(spent + remaining_, 1));
            startTicker(newEnd);
            break;
        }
    }
    persistSession();
}

// Accepts "M" or "M:SS" in digits only, up to 120 minutes and 59 seconds, for a total of 1 s to 2
// h. For example, "25" gives 1500 and "1:30" gives 90, while "120:01" (7201) and "0" are rejected.
std::optional<qint64> TimerModel::parseDuration(const QString& text) {
    const QString trimmed = text.trimmed();
    const QStringList pieces = trimmed.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    if (pieces.size() < 1 || pieces.size() > 2) return std::nullopt;
    qint64 values[2] = {0, 0};
    for (int i = 0; i < pieces.size(); ++i) {
        const QString& piece = pieces[i];
        // A limit of nine digits keeps toLongLong within range. Signs, inner spaces and empty
        // pieces such as the one in ":30" are refused.
        if (piece.isEmpty() || piece.size() > 9) return std::nullopt;
        for (const QChar c : piece) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        }
        values[i] = piece.toLongLong();
    }
    const qint64 minutes = values[0];
    const qint64 seconds = values[1];
    if (minutes > 120 || seconds > 59) return std::nullopt;
    const qint64 total = minutes * 60 + seconds;
    if (total < 1 || total > 7200) return std::nullopt;
    return total;
}

bool TimerModel::setDuration(const QString& text) {
    const auto n = parseDuration(text);
    if (!n) return false;
    clearUndo();
    switch (runState_) {
        case RunState::running:
            setPhaseSeconds(*n);
            // A typed length while running starts a fresh full phase of that length from now.
            start(*n);
            break;
        case RunState::idle: {
            // The stored minute setting is rounded up, so 90 s stores 2 min. The exact seconds set
            // next then override what durationChanged put in.
            const int minutes = static_cast<int>((*n + 59) / 60);
            if (mode_ == Mode::focus) {
                setFocusMinutes(minutes);
            } else {
                setBreakMinutes(minutes);
            }
            setRemaining(*n);
            setPhaseSeconds(*n);
            break;
        }
        case RunState::paused:
            setRemaining(*n);
            setPhaseSeconds(*n);
            // This goes negative when the typed time is longer than the configured length.
            pausedElapsed_ = phaseDuration() - *n;
            break;
    }
    persistSession();
    return true;
}

void TimerModel::selectMode(Mode m) {
    // The mode changes only while idle, and choosing the current mode does nothing. No save
    // follows, because an idle session is never stored.
    if (runState_ != RunState::idle || m == mode_) return;
    clearUndo();
    setMode(m);
    setRemaining(phaseDuration());
    setPhaseSeconds(remaining_);
}

// Statistics day.

void TimerModel::refreshStatisticsDay() {
    const Calendar& calendar = Calendar::shared();
    const Instant today = calendar.startOfDay(now());
    if (statisticsDay_ != today) setStatisticsDay(today);
    const auto it = history_.days.constFind(calendar.dayKey(today));
    const qint64 c = it == history_.days.constEnd() ? 0 : it->sessions;
    if (c != completedToday_) setCompletedToday(c);
}

// Sleep, wake and screen lock.

void TimerModel::systemWillSleep() {
    // The end date is kept and the sleep moment recorded, so that on wake the phase can be
    // finished, moved or paused.
    if (runState_ != RunState::running || !endDate_) return;
    const Instant t = now();
    creditFocus(t);
    stopTicker();
    sleptAt_ = t;
    persistSession();
}

void TimerModel::systemDidWake() {
    refreshStatisticsDay();
    if (!sleptAt_) {
        // A wake with no recorded sleep only brings a running display up to date.
        if (runState_ == RunState::running) tick();
        return;
    }
    const Instant slept = *sleptAt_;
    sleptAt_.reset();
    if (runState_ != RunState::running || !endDate_) return;
    const Instant end = *endDate_;
    const Instant t = now();

    if (mode_ == Mode::rest) {
        // Breaks keep counting through a sleep.
        if (t < end) {
            setRemaining(ceilSeconds(end - t));
            startTicker(end);
        } else {
            // A break that ended during sleep completes silently at its end date.
            finishPhase(true, false, end);
        }
        return;
    }

    // Focus time never passes while asleep.
    const qint64 left = ceilSeconds(std::max(end - slept, 0.0));
    const double sleep = t - slept;
    // Suppose the end lay 300 s after the sleep began. After a 600 s sleep the phase pauses with
    // 300 s left; after a 30 s sleep the end moves 30 s later, again leaving 300 s.
    if (left == 0) {
        finishPhase(true, true, end);
    } else if (sleep >= kLongSleep) {
        stopTicker();
        setEndDate(std::nullopt);
        focusSegmentStart_.reset();
        setRemaining(left);
        pausedElapsed_ = phaseDuration() - left;
        setRunState(RunState::paused);
        persistSession();
        Q_EMIT autoPaused();
    } else {
        if (phaseStart_) phaseStart_ = *phaseStart_ + sleep;
        const Instant moved = end + sleep;
        setEndDate(moved);
        // Crediting restarts at wake, so the time asleep is never credited.
        focusSegmentStart_ = t;
        setRemaining(ceilSeconds(std::max(moved - t, 0.0)));
        startTicker(moved);
        persistSession();
    }
}

void TimerModel::screenDidLock() {
    if (mode_ != Mode::focus || runState_ != RunState::running) return;
    // When the lock follows a sleep, the pause is dated at the sleep moment.
    pause(sleptAt_ ? sleptAt_ : std::optional<Instant>(now()));
    sleptAt_.reset();
    Q_EMIT autoPaused();
}

// Chime.

void TimerModel::applyChimeVolume() {
    if (!completionChime_) return;
    const float volume = preferences_.effectiveChimeVolume();
    completionChime_->setVolume(volume);
    // Muting also stops a chime that is already playing.
    if (volume == 0.0f) completionChime_->stop();
}

void TimerModel::playChime() {
    if (!completionChime_) return;
    completionChime_->stop();
    applyChimeVolume();
    if (preferences_.effectiveChimeVolume() > 0.0f) completionChime_->play();
}

// Persistence of the running session.

void TimerModel::persistSession() {
    const bool active = mode_ == Mode::focus && runState_ == RunState::running;
    // focusActivityChanged fires only on a change into or out of running focus.
    if (active != focusWasRunning_) {
        focusWasRunning_ = active;
        Q_EMIT focusActivityChanged(active);
    }
    // Crediting before the save keeps the stored segment start in step with the saved history.
    creditFocus(now());
    if (!isActive()) {
        defaults_.remove(kSessionKey);
        return;
    }
    SavedSession s;
    s.id = sessionID_;
    s.mode = rawValue(mode_);
    s.state = rawValue(runState_);
    s.remaining = remaining_;
    s.endDate = endDate_;
    s.phaseStart = phaseStart_;
    s.pausedElapsed = pausedElapsed_;
    s.focusSegmentStart = focusSegmentStart_;
    s.phaseSeconds = phaseSeconds_;
    defaults_.setData(kSessionKey, s.encode());
}

void TimerModel::restoreSession() {
    const QCborValue stored = defaults_.object(kSessionKey);
    // An absent key is the usual case and leaves the fresh idle state in place.
    if (stored.isUndefined()) return;
    const auto data = defaults_.data(kSessionKey);
    const auto saved = data ? SavedSession::decode(*data) : std::nullopt;
    if (!saved || saved->state == QLatin1String("idle")) {
        defaults_.remove(kSessionKey);
        return;
    }
    // A remaining time over a day, or a pausedElapsed beyond a day either way, is discarded as
    // implausible.
    if (saved->remaining < 0 || saved->remaining > kOneDay || saved->pausedElapsed < -kOneDay ||
        saved->pausedElapsed > kOneDay) {
        defaults_.remove(kSessionKey);
        return;
    }
    const Mode mode = *modeFromRaw(saved->mode);
    didRestoreSession_ = true;
    setSessionID(saved->id);
    // The phase length is at least the remaining time and at least 1, even when the saved length
    // is missing or smaller.
    phaseSeconds_ = std::max({saved->phaseSeconds.value_or(0), saved->remaining, qint64(1)});
    const auto fullLength = [&] {
        return qint64(mode == Mode::focus ? focusMinutes_ : breakMinutes_) * 60;
    };

    if (saved->state == QLatin1String("paused")) {
        // A paused session with nothing left is discarded instead of being restored.
        if (saved->remaining == 0) {
            defaults_.remove(kSessionKey);
            return;
        }
        mode_ = mode;
        runState_ = RunState::paused;
        remaining_ = saved->remaining;
        pausedElapsed_ = saved->pausedElapsed;
        if (!saved->phaseSeconds) phaseSeconds_ = std::max(fullLength(), remaining_);
        return;
    }

    // Running.
    const Instant t = now();
    // An end more than a day ahead is discarded. An end in the past is kept and finishes below.
    if (!saved->endDate || !saved->endDate->isFinite() || *saved->endDate - t > double(kOneDay)) {
        defaults_.remove(kSessionKey);
        return;
    }
    const Instant end = *saved->endDate;
    mode_ = mode;
    runState_ = RunState::running;
    endDate_ = end;
    if (mode == Mode::focus) {
        const auto seg = saved->focusSegmentStart;
        // A saved segment start is used only if it lies zero to two days before the end. Otherwise
        // crediting resumes from now, so time while the app was closed is not credited.
        const bool usable = seg && seg->isFinite() && end - *seg >= 0 && end - *seg <= kTwoDays;
        focusSegmentStart_ = usable ? *seg : t;
    }
    const auto ps = saved->phaseStart;
    phaseStart_ =
        ps && ps->isFinite() && std::fabs(end - *ps) <= kTwoDays ? *ps : end - double(fullLength());
    remaining_ = ceilSeconds(std::max(end - t, 0.0));
    if (!saved->phaseSeconds) phaseSeconds_ = std::max(fullLength(), remaining_);
    if (remaining_ > 0) {
        startTicker(end);
    } else {
        // A phase that ended while the app was closed completes at its end date, without the
        // chime.
        finishPhase(true, false, end);
    }
}

// History.

void TimerModel::loadHistory() {
    const QCborValue stored = defaults_.object(kHistoryKey);
    // A first run stores an empty history right away.
    if (stored.isUndefined()) {
        history_ = FocusHistory{};
        saveHistory();
        return;
    }
    // A value that is not the data it is stored as (a hand-edited file, another program) is read
    // from its text: a string as itself, anything else as the JSON it is written as. Its text is
    // kept like that of unreadable data, even when it reads as a history.
    const bool wrongType = !stored.isByteArray();
    const QByteArray data = !wrongType          ? stored.toByteArray()
                            : stored.isString() ? stored.toString().toUtf8()
                                                : UserDefaults::encodeValue(stored);
    if (auto decoded = FocusHistory::decode(data)) {
        history_ = *decoded;
        history_.days = FocusHistory::cleaned(history_.days);
        saveHistory();
        if (wrongType) defaults_.setData(kHistoryCorruptKey, data);
        return;
    }
    // When strict decoding fails, salvage keeps whatever it can, falling back to an empty history.
    // The raw bytes still go to the corrupt key.
    auto salvaged = FocusHistory::salvage(data);
    history_ = salvaged ? *salvaged : FocusHistory{};
    saveHistory();
    defaults_.setData(kHistoryCorruptKey, data);
}

void TimerModel::recordHistoryChange() {
    // The revision bump makes fullSeries recompute instead of using its cache.
    ++historyRevision_;
    Q_EMIT historyChanged();
    saveHistory();
}

void TimerModel::saveHistory() {
    // An encoding that fails leaves the last stored copy in place.
    const QByteArray bytes = history_.encode();
    if (!bytes.isEmpty()) defaults_.setData(kHistoryKey, bytes);
}

FocusHistory TimerModel::liveHistory(Instant at) const {
    FocusHistory copy = history_;
    if (mode_ == Mode::focus && runState_ == RunState::running && focusSegmentStart_ && endDate_) {
        // The running segment is credited into the copy only, leaving history_ and
        // focusSegmentStart_ untouched.
        copy.credit(sessionID_, *focusSegmentStart_, earlier(at, *endDate_), at);
    }
    return copy;
}

qint64 TimerModel::focusMinutesToday() const {
    const Instant t = now();
    const FocusHistory live = liveHistory(t);
    const auto it = live.days.constFind(Calendar::shared().dayKey(t));
    if (it == live.days.constEnd()) return 0;
    // Seconds are truncated, so 119 s counts as 1 minute.
    return static_cast<qint64>(it->seconds / 60.0);
}

const std::vector<FocusDay>& TimerModel::fullSeries() {
    const CacheKey key{mode_,      runState_,          endDate_,
                       remaining_, focusSegmentStart_, historyRevision_};
    const Instant t = now();
    // The cached series is reused only for the same key and for less than 30 s. A clock that has
    // gone backwards gives a negative age and forces a recompute.
    if (fullCache_ && fullCache_->key == key && t - fullCache_->computedAt < kSeriesCacheLifetime &&
        t - fullCache_->computedAt >= 0) {
        return fullCache_->days;
    }
    fullCache_ = SeriesCache{key, t, stats::series(liveHistory(t), t)};
    return fullCache_->days;
}

}  // namespace tw
