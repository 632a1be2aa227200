/*
 * Tests of the timer model on the timer fixture, which supplies a fake clock, in-memory defaults,
 * a chime double and records of phase completions, announcements, phase ends, focus activity and
 * automatic pauses. Each test builds a model with make(), drives it with toggle, skip, reset, undo
 * and clock moves, then checks the run state, the saved active session (saved()) and the focus
 * history written to defaults (storedHistory()). The dates checked show the fixture's clock
 * starting on 2025-03-07. The second group checks how a stored history is read back: a readable
 * one is taken, while a damaged or wrongly typed one is salvaged, with its raw form kept under
 * "weeklyFocusHistory.corrupt".
 */
#include <QSignalSpy>

#include "support/Json.h"
#include "timer/TimerFixture.h"

namespace tw::test {
namespace {

class TimerModelTest : public TimerFixture {};

// Minutes are not capped at two digits (6000 s gives "100:00"), while seconds are always
// zero-padded to two.
TEST(TimerModelFormat, MinutesAndTwoDigitSeconds) {
    const std::pair<qint64, const char*> cases[] = {
        {0, "0:00"}, {9, "0:09"}, {59, "0:59"}, {60, "1:00"}, {1500, "25:00"}, {6000, "100:00"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(TimerModel::formatSeconds(seconds), QString::fromLatin1(text)) << seconds;
    }
}

// The default focus length is 25 minutes: one second in shows 24:59, sixty more show 23:59, and
// resetSession brings back the full 25:00.
TEST_F(TimerModelTest, TheShownTimeFollowsEverySecond) {
    TimerModel& m = make();
    EXPECT_EQ(m.formattedRemaining(), QStringLiteral("25:00"));
    m.toggle();
    clock.advance(1);
    EXPECT_EQ(m.formattedRemaining(), QStringLiteral("24:59"));
    clock.advance(60);
    EXPECT_EQ(m.formattedRemaining(), QStringLiteral("23:59"));
    m.resetSession();
    EXPECT_EQ(m.formattedRemaining(), QStringLiteral("25:00"));
}

// A whole 1500 s focus phase with no intervention: it must end idle on a 300 s break, chime once,
// record focus as completed and announced, and credit 1500 s and one session to the day.
TEST_F(TimerModelTest, AFullFocusPhaseTicksCompletesAndCredits) {
    auto& m = make();
    EXPECT_EQ(m.remaining(), 1500);
    const Instant t0 = clock.now();
    QSignalSpy remainingSpy(&m, &TimerModel::remainingChanged);
    m.toggle();
    EXPECT_EQ(m.runState(), RunState::running);
    EXPECT_EQ(m.endDate(), t0 + 1500.0);
    EXPECT_EQ(activity, std::vector<bool>{true});

    clock.advance(1);
    EXPECT_EQ(m.remaining(), 1499);
    // After 1 + 598.5 = 599.5 s, 900.5 s are left, which rounds up to 901.
    clock.advance(598.5);
    EXPECT_EQ(m.remaining(), 901);  // ceiling of the time left
    clock.advanceTo(t0 + 1500.0);

    EXPECT_EQ(m.mode(), Mode::rest);
    EXPECT_EQ(m.runState(), RunState::idle);
    EXPECT_EQ(m.remaining(), 300);
    EXPECT_EQ(m.phaseSeconds(), 300);
    EXPECT_EQ(chime.plays, 1);
    EXPECT_EQ(completed, std::vector<Mode>{Mode::focus});
    EXPECT_EQ(announced, std::vector<Mode>{Mode::focus});
    EXPECT_EQ(ends, (std::vector<std::pair<Mode, bool>>{{Mode::focus, true}}));
    EXPECT_EQ(activity, (std::vector<bool>{true, false}));
    // 1502 = 1 at the start + 1500 ticks + 1 when the 300 s break length replaces the finished
    // phase.
    EXPECT_EQ(remainingSpy.count(), 1502);  // the start, once per second, the break's length

    const FocusHistory h = storedHistory();
    EXPECT_DOUBLE_EQ(secondsOn(h, "2025-03-07"), 1500);
    EXPECT_EQ(sessionsOn(h, "2025-03-07"), 1);
    EXPECT_EQ(m.completedToday(), 1);
    ASSERT_TRUE(m.sessionSummary());
    EXPECT_EQ(m.sessionSummary()->minutes, 25);
    EXPECT_EQ(m.sessionSummary()->endedAt, t0 + 1500.0);
    // The phase ended idle, so no active session may remain saved.
    EXPECT_FALSE(saved());
    EXPECT_EQ(clock.nextDue(), Instant::distantFuture()) << "no timer may run while idle";
}

// Each tick is placed so that the time between it and the end has a fractional part of 0.995, i.e.
// 5 ms after the remaining time crosses a whole second, so the display never shows a second too
// early.
TEST_F(TimerModelTest, TicksFallFiveMillisecondsAfterEachWholeSecondOfTheRemainingTime) {
    const auto fraction = [](double left) { return left - std::floor(left); };
    auto& m = make();
    m.start(1500);
    clock.advance(0.5);
    m.setFocusMinutes(30);  // the end moves to 1799.5 s from now and the ticker restarts
    // 1799.5 s left means the next tick is due 0.495 s from now, leaving 1799.005 s (fraction
    // 0.995) to the end.
    EXPECT_NEAR(fraction(*m.endDate() - clock.nextDue()), 0.995, 1e-6);

    // A tick that fires late is not followed by late ones: the next is placed on the boundary.
    clock.jumpTo(clock.nextDue() + 0.3);
    // Running the overdue tick must place the next one on the following boundary rather than one
    // full second after the late firing.
    clock.runDue();
    EXPECT_NEAR(fraction(*m.endDate() - clock.nextDue()), 0.995, 1e-6);
    // Being 0.3 s late, the next boundary is 1 − 0.3 = 0.7 s away.
    EXPECT_NEAR(clock.nextDue() - clock.now(), 0.7, 1e-6);
}

// Pausing after 900 s leaves 600 s and clears the end date; the 600 s spent paused must not shrink
// the remaining time or count as focus.
TEST_F(TimerModelTest, PauseAndResumeKeepTheSession) {
    auto& m = make();
    m.toggle();
    const QUuid session = m.sessionID();
    clock.advance(900);
    // A non-zero drift count is set so the check after resuming shows it is cleared again.
    m.setDriftsThisSession(3);
    m.toggle();
    EXPECT_EQ(m.runState(), RunState::paused);
    EXPECT_EQ(m.remaining(), 600);
    EXPECT_FALSE(m.endDate());
    clock.advance(600);  // paused time is never credited
    EXPECT_EQ(m.remaining(), 600);
    m.toggle();
    EXPECT_EQ(m.sessionID(), session);
    EXPECT_EQ(m.phaseSeconds(), 1500);
    EXPECT_EQ(m.endDate(), clock.now() + 600.0);
    EXPECT_EQ(m.driftsThisSession(), 0);
    // Only the 900 s run before the pause is credited.
    EXPECT_DOUBLE_EQ(secondsOn(storedHistory(), "2025-03-07"), 900);
    EXPECT_EQ(activity, (std::vector<bool>{true, false, true}));
}

// Skipping a running focus phase must not chime or count a completion, and offers an undo that
// restores the same session for under 6 s.
TEST_F(TimerModelTest, SkipOffersAnUndoThatExpiresAfterSixSeconds) {
    auto& m = make();
    m.toggle();
    // 1500 − 754 = 746 s of focus run, leaving 754 s.
    clock.advance(1500 - 754);
    const QUuid session = m.sessionID();
    m.skip();
    EXPECT_EQ(m.mode(), Mode::rest);
    EXPECT_EQ(chime.plays, 0);
    ASSERT_TRUE(m.undoOffer());
    EXPECT_EQ(m.undoOffer()->label, QStringLiteral("Skip"));
    EXPECT_EQ(m.undoOffer()->mode, Mode::focus);
    EXPECT_EQ(ends, (std::vector<std::pair<Mode, bool>>{{Mode::focus, false}}));
    EXPECT_TRUE(completed.empty());

    clock.advance(5.9);
    ASSERT_TRUE(m.undoOffer());
    m.undo();
    EXPECT_EQ(m.mode(), Mode::focus);
    EXPECT_EQ(m.runState(), RunState::running);
    EXPECT_EQ(m.remaining(), 754);
    EXPECT_EQ(m.sessionID(), session);
    EXPECT_FALSE(m.undoOffer());
    // Only the 746 s before the skip count; the 5.9 s spent in the break before undo does not.
    EXPECT_DOUBLE_EQ(secondsOn(storedHistory(), "2025-03-07"),
                     746);  // the undo gap is not credited

    m.skip();
    // Exactly 6.0 s after the second skip is already past the offer's life, so the undo that
    // follows must do nothing.
    clock.advance(6.0);
    EXPECT_FALSE(m.undoOffer());
    m.undo();
    EXPECT_EQ(m.mode(), Mode::rest);
    EXPECT_EQ(m.runState(), RunState::idle);
}

// An undo offer is replaced by any newer offer and dropped when a new phase starts; a phase that
// simply runs out makes no offer.
TEST_F(TimerModelTest, AnUndoOfferEndsWithTheNextOfferOrStart) {
    auto& m = make();
    m.start(1);
    clock.advance(0.5);
    m.skip();
    const auto first = m.undoOffer();
    m.undo();  // back to running with 1 second
    // Half a second was left at the skip, and the undo restores it rounded up to 1.
    EXPECT_EQ(m.remaining(), 1);
    clock.advance(1);  // the phase runs out: a completion clears nothing to undo
    EXPECT_EQ(m.mode(), Mode::rest);

    m.toggle();  // break running
    m.reset(QStringLiteral("Break reset"));
    ASSERT_TRUE(m.undoOffer());
    EXPECT_NE(m.undoOffer()->id, first->id);
    // The reset left focus idle, so this toggle starts a focus phase, which drops the offer; the
    // undo that follows leaves focus running.
    m.toggle();  // starting something else drops the offer
    EXPECT_FALSE(m.undoOffer());
    m.undo();
    EXPECT_EQ(m.mode(), Mode::focus);
    EXPECT_EQ(m.runState(), RunState::running);
}

// A skip made when the time has run out but the tick has not fired still offers an undo, and the
// restored phase gets at least one second rather than zero.
TEST_F(TimerModelTest, SkipAtZeroSecondsOffersOneSecond) {
    auto& m = make();
    m.start(10);
    clock.jumpTo(clock.now() + 10.0);  // the tick has not run yet
    m.skip();
    m.undo();
    EXPECT_EQ(m.remaining(), 1);
}

// Resetting during a break returns to an idle focus phase of full length, and its undo brings back
// the break exactly as it was: paused with 300 − 100 = 200 s left.
TEST_F(TimerModelTest, ResetDuringABreakRestoresThePausedBreak) {
    auto& m = make();
    m.skip();  // idle focus → idle break, no offer
    EXPECT_FALSE(m.undoOffer());
    EXPECT_EQ(ends, (std::vector<std::pair<Mode, bool>>{{Mode::focus, false}}));
    m.toggle();
    clock.advance(100);
    m.toggle();  // paused break, 200 s left
    m.reset(QStringLiteral("Break reset"));
    EXPECT_EQ(m.mode(), Mode::focus);
    EXPECT_EQ(m.runState(), RunState::idle);
    EXPECT_EQ(m.remaining(), 1500);
    EXPECT_EQ(m.undoOffer()->label, QStringLiteral("Break reset"));
    EXPECT_EQ(m.undoOffer()->mode, Mode::rest);
    m.undo();
    EXPECT_EQ(m.mode(), Mode::rest);
    EXPECT_EQ(m.runState(), RunState::paused);
    EXPECT_EQ(m.remaining(), 200);
    // Neither the idle skip nor the break, running, paused or restored, may report focus activity.
    EXPECT_TRUE(activity.empty()) << "breaks never report focus activity";
}

// The transition table: from a prepared state, one event, the state it leads to and the phase-end
// observers' view.
TEST_F(TimerModelTest, TransitionTable) {
    // One row: a setup run on a fresh model, the event under test, and the expected mode, run
    // state and phase ends recorded by the event alone.
    struct Case {
        const char* name;
        std::function<void(TimerModel&)> prepare;
        std::function<void(TimerModel&)> event;
        Mode mode;
        RunState state;
        std::vector<std::pair<Mode, bool>> ends;
    };
    // Setups: untouched, focus running, focus paused after 10 s, and a running break chosen with
    // selectMode before starting.
    const auto idle = [](TimerModel&) {};
    const auto running = [](TimerModel& m) { m.toggle(); };
    const auto paused = [this](TimerModel& m) {
        m.toggle();
        clock.advance(10);
        m.toggle();
    };
    const auto restRunning = [](TimerModel& m) {
        m.selectMode(Mode::rest);
        m.toggle();
    };
    const std::vector<Case> cases = {
        {"idle start", idle, [](TimerModel& m) { m.toggle(); }, Mode::focus, RunState::running, {}},
        {"running pause",
         running,
         [](TimerModel& m) { m.toggle(); },
         Mode::focus,
         RunState::paused,
         {}},
        {"paused resume",
         paused,
         [](TimerModel& m) { m.toggle(); },
         Mode::focus,
         RunState::running,
         {}},
        {"idle skip",
         idle,
         [](TimerModel& m) { m.skip(); },
         Mode::rest,
         RunState::idle,
         {{Mode::focus, false}}},
        {"paused skip",
         paused,
         [](TimerModel& m) { m.skip(); },
         Mode::rest,
         RunState::idle,
         {{Mode::focus, false}}},
        {"break skip",
         restRunning,
         [](TimerModel& m) { m.skip(); },
         Mode::focus,
         RunState::idle,
         {{Mode::rest, false}}},
        {"idle reset",
         idle,
         [](TimerModel& m) { m.reset(QStringLiteral("x")); },
         Mode::focus,
         RunState::idle,
         {}},
        {"break reset",
         restRunning,
         [](TimerModel& m) { m.reset(QStringLiteral("x")); },
         Mode::focus,
         RunState::idle,
         {{Mode::rest, false}}},
        {"end intent",
         running,
         [](TimerModel& m) { m.finishPhase(false, true); },
         Mode::rest,
         RunState::idle,
         {{Mode::focus, false}}},
        {"idle selectMode",
         idle,
         [](TimerModel& m) { m.selectMode(Mode::rest); },
         Mode::rest,
         RunState::idle,
         {}},
        {"running selectMode",
         running,
         [](TimerModel& m) { m.selectMode(Mode::rest); },
         Mode::focus,
         RunState::running,
         {}},
        {"break lock",
         restRunning,
         [](TimerModel& m) { m.screenDidLock(); },
         Mode::rest,
         RunState::running,
         {}},
        {"focus lock",
         running,
         [](TimerModel& m) { m.screenDidLock(); },
         Mode::focus,
         RunState::paused,
         {}},
        {"paused lock",
         paused,
         [](TimerModel& m) { m.screenDidLock(); },
         Mode::focus,
         RunState::paused,
         {}},
    };
    // Each row applies the same invariants: an end date exists exactly when running, a session is
    // saved exactly when the model is active, and no event in the table chimes. The table also
    // shows that selectMode is ignored while running and that a screen lock pauses focus but not a
    // break.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Dropping the saved session keeps the previous row's state from being restored by make().
        defaults.remove(QStringLiteral("activeTimerSession"));
        auto& m = make();
        c.prepare(m);
        // Records from the setup are cleared so `ends` holds only what the event produced.
        clearRecords();
        c.event(m);
        EXPECT_EQ(m.mode(), c.mode);
        EXPECT_EQ(m.runState(), c.state);
        EXPECT_EQ(ends, c.ends);
        EXPECT_EQ(m.runState() == RunState::running, m.endDate().has_value());
        EXPECT_EQ(saved().has_value(), m.isActive());
        EXPECT_EQ(chime.plays, 0);
    }
}

// Activity is reported only when running focus starts or stops; break toggles and skips from an
// idle break report nothing.
TEST_F(TimerModelTest, FocusActivityReportsStartsAndStopsOfRunningFocusOnly) {
    auto& m = make();
    m.toggle();                                // start → true
    m.toggle();                                // pause → false
    m.toggle();                                // resume → true
    m.skip();                                  // skip → false
    m.toggle();                                // break: nothing
    m.skip();                                  // back to idle focus: nothing
    m.toggle();                                // true
    m.reset(QStringLiteral("Session reset"));  // false
    m.toggle();                                // true
    clock.advance(1500);                       // completion → false
    EXPECT_EQ(activity, (std::vector<bool>{true, false, true, false, true, false, true, false}));
}

// Accepted forms are whole minutes or m:ss, trimmed of surrounding whitespace, with seconds below
// 60 and a total from 1 s to 120 minutes. Zero, more than 120 minutes, signs, non-ASCII digits,
// inner spaces, extra or empty fields and numbers too large to parse are rejected with no value.
TEST_F(TimerModelTest, ParseDuration) {
    struct Case {
        const char* text;
        std::optional<qint64> seconds;
    } cases[] = {
        {"25", 1500},   {" 5:07 ", 307},
        {"5:7", 307},   {"0:30", 30},
        {"120", 7200},  {"120:00", 7200},
        {"\n3\t", 180}, {"120:01", {}},
        {"0", {}},      {"0:00", {}},
        {"1:60", {}},   {"121", {}},
        {"1:2:3", {}},  {"5:", {}},
        {":30", {}},    {"-5", {}},
        {"5a", {}},     {"", {}},
        {"5 :07", {}},  {"٣", {}},
        {"+5", {}},     {"99999999999999999999", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TimerModel::parseDuration(QString::fromUtf8(c.text)), c.seconds) << c.text;
    }
}

// A typed length sets the phase to the exact seconds, while the stored minutes round 7.5 up to 8.
TEST_F(TimerModelTest, TypedDurations) {
    auto& m = make();
    EXPECT_TRUE(m.setDuration(QStringLiteral("7:30")));
    EXPECT_EQ(m.focusMinutes(), 8);
    EXPECT_EQ(defaults.integer(QStringLiteral("focusMinutes")), 8);
    EXPECT_EQ(m.remaining(), 450);
    EXPECT_EQ(m.phaseSeconds(), 450);

    m.toggle();
    const QUuid session = m.sessionID();
    clock.advance(100);
    m.skip();
    ASSERT_TRUE(m.undoOffer());
    // A rejected text must leave everything, including the pending undo offer, as it was.
    EXPECT_FALSE(m.setDuration(QStringLiteral("abc")));
    EXPECT_TRUE(m.undoOffer()) << "a rejected text changes nothing";
    m.undo();
    // While running, the typed length replaces the remaining time outright instead of being
    // reduced by the 100 s already run, and the session is kept.
    EXPECT_TRUE(m.setDuration(QStringLiteral("0:30")));
    EXPECT_EQ(m.runState(), RunState::running);
    EXPECT_EQ(m.remaining(), 30);
    EXPECT_EQ(m.phaseSeconds(), 30);
    EXPECT_EQ(m.sessionID(), session);
    EXPECT_EQ(m.endDate(), clock.now() + 30.0);

    m.toggle();
    // A typed length while paused stays paused and is written to the saved session at once.
    EXPECT_TRUE(m.setDuration(QStringLiteral("12")));
    EXPECT_EQ(m.runState(), RunState::paused);
    EXPECT_EQ(m.remaining(), 720);
    EXPECT_EQ(saved()->remaining, 720);
    EXPECT_EQ(saved()->pausedElapsed, 480 - 720);
}

// Changing the focus length mid-phase: a length longer than the elapsed time extends the end by
// the difference, and one not longer than it leaves a single minute. Running cases change it at
// 1200 s elapsed, paused cases at 900 s.
TEST_F(TimerModelTest, LengthChangesWhileRunningAndPaused) {
    struct Case {
        const char* name;
        bool pausedAt10Left;
        int newMinutes;
        qint64 remaining;
    } cases[] = {
        {"running, shorter than elapsed: one more minute", false, 5, 60},
        {"running, longer: extended by the difference", false, 50, 1500 + 300},
        {"paused, longer", true, 50, 2100},
        {"paused, shorter than elapsed", true, 15, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults.remove(QStringLiteral("activeTimerSession"));
        // Each row starts again from the default 25 minutes and no saved session.
        defaults.remove(QStringLiteral("focusMinutes"));
        auto& m = make();
        m.toggle();
        const Instant end = *m.endDate();
        clock.advance(c.pausedAt10Left ? 900 : 1200);
        if (c.pausedAt10Left) m.toggle();
        m.setFocusMinutes(c.newMinutes);
        EXPECT_EQ(m.remaining(), c.remaining);
        EXPECT_EQ(saved()->remaining, c.remaining);
        if (!c.pausedAt10Left) {
            // 50 minutes adds 3000 − 1500 = 1500 s to the old end (300 + 1500 = 1800 s left); 5
            // minutes is under the 1200 s run, so 60 s remain.
            EXPECT_EQ(*m.endDate(), c.newMinutes == 50 ? end + 1500.0 : clock.now() + 60.0);
            clock.advance(double(c.remaining));
            EXPECT_EQ(m.mode(), Mode::rest);
            EXPECT_EQ(chime.plays, 1);
            chime.plays = 0;
        }
    }
}

// A new break length is saved but must not move the running focus end; it only sets the next
// break, 10 × 60 = 600 s.
TEST_F(TimerModelTest, ABreakLengthChangeLeavesTheFocusPhaseAlone) {
    auto& m = make();
    m.toggle();
    const auto end = m.endDate();
    m.setBreakMinutes(10);
    EXPECT_EQ(m.endDate(), end);
    EXPECT_EQ(defaults.integer(QStringLiteral("breakMinutes")), 10);
    clock.advance(1500);
    EXPECT_EQ(m.remaining(), 600);
}

// Only integer values are read as the stored focus length, clamped to 1…120 minutes; a double, a
// string or no value gives the default 25.
TEST_F(TimerModelTest, StoredLengthsAreReadAsIntegersAndClamped) {
    struct Case {
        QCborValue stored;
        int minutes;
    } cases[] = {{QCborValue(40), 40},
                 {QCborValue(0), 1},
                 {QCborValue(500), 120},
                 {QCborValue(30.0), 25},
                 {QCborValue(QStringLiteral("30")), 25},
                 {QCborValue(), 25}};
    for (const auto& c : cases) {
        defaults.setObject(QStringLiteral("focusMinutes"), c.stored);
        EXPECT_EQ(make().focusMinutes(), c.minutes);
        EXPECT_EQ(model->remaining(), c.minutes * 60);
    }
}

// Sleep and wake: focus keeps running and moves its end after a short sleep but is paused after a
// long one, while a break keeps counting through the sleep and, if it ends there, finishes
// silently without an announcement.
TEST_F(TimerModelTest, SleepWakeAndLock) {
    struct Case {
        const char* name;
        Mode mode;
        double runBefore;  // seconds run before the sleep
        double sleep;
        Mode expectMode;
        RunState expectState;
        qint64 expectRemaining;
        int expectAutoPaused;
        int expectChime;
    } cases[] = {
        {"focus, short sleep: the end moves", Mode::focus, 300, 90, Mode::focus, RunState::running,
         1200, 0, 0},
        {"focus, long sleep: paused", Mode::focus, 300, 600, Mode::focus, RunState::paused, 1200, 1,
         0},
        {"break counts through the sleep", Mode::rest, 60, 120, Mode::rest, RunState::running, 120,
         0, 0},
        {"break ends during the sleep: silent", Mode::rest, 60, 600, Mode::focus, RunState::idle,
         1500, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults.remove(QStringLiteral("activeTimerSession"));
        auto& m = make();
        m.selectMode(c.mode);
        m.toggle();
        clock.advance(c.runBefore);
        clearRecords();
        // The model stays running across the sleep but must stop its ticker until the wake.
        m.systemWillSleep();
        EXPECT_EQ(m.runState(), RunState::running);
        EXPECT_EQ(clock.nextDue(), Instant::distantFuture()) << "the ticker stops at the sleep";
        clock.jumpTo(clock.now() + c.sleep);
        m.systemDidWake();
        EXPECT_EQ(m.mode(), c.expectMode);
        EXPECT_EQ(m.runState(), c.expectState);
        EXPECT_EQ(m.remaining(), c.expectRemaining);
        EXPECT_EQ(autoPaused, c.expectAutoPaused);
        EXPECT_EQ(chime.plays, c.expectChime);
        if (c.mode == Mode::rest && c.expectState == RunState::idle) {
            EXPECT_EQ(completed, std::vector<Mode>{Mode::rest});
            EXPECT_TRUE(announced.empty());
        }
    }
    // Focus time is never credited for the sleep: 300 s in each of the two focus cases.
    EXPECT_DOUBLE_EQ(secondsOn(storedHistory(), "2025-03-07"), 600);
}

// A focus phase that ran out before the sleep, with its tick never run, is completed at wake with
// a chime and an announcement, unlike a break that ends during the sleep.
TEST_F(TimerModelTest, AFocusEndReachedBeforeTheSleepIsAnnouncedAtWake) {
    auto& m = make();
    m.start(10);
    clock.jumpTo(clock.now() + 12.0);  // the machine stalled before the tick
    m.systemWillSleep();
    clock.jumpTo(clock.now() + 3600.0);
    m.systemDidWake();
    EXPECT_EQ(m.mode(), Mode::rest);
    EXPECT_EQ(chime.plays, 1);
    EXPECT_EQ(announced, std::vector<Mode>{Mode::focus});
}

// A lock arriving while asleep pauses with the time as of the sleep: 1500 − 100 = 1400 s, not less
// for the 50 s asleep, and the wake then leaves the pause alone.
TEST_F(TimerModelTest, LockDuringSleepIsDatedAtTheSleepAndTheWakeChangesNothing) {
    auto& m = make();
    m.toggle();
    clock.advance(100);
    m.systemWillSleep();
    clock.jumpTo(clock.now() + 50.0);
    m.screenDidLock();
    EXPECT_EQ(m.runState(), RunState::paused);
    EXPECT_EQ(m.remaining(), 1400);
    EXPECT_EQ(autoPaused, 1);
    clock.jumpTo(clock.now() + 500.0);
    m.systemDidWake();
    EXPECT_EQ(m.runState(), RunState::paused);
    EXPECT_EQ(m.remaining(), 1400);
    EXPECT_EQ(autoPaused, 1);
}

// A wake with no sleep before it still runs the overdue tick, ending the 60 s phase and crediting
// only those 60 s, not the hour that passed.
TEST_F(TimerModelTest, AWakeWithoutSleepTicksAPhaseThatShouldHaveEnded) {
    auto& m = make();
    m.start(60);
    clock.jumpTo(clock.now() + 3600.0);
    m.systemDidWake();
    EXPECT_EQ(m.mode(), Mode::rest);
    EXPECT_DOUBLE_EQ(secondsOn(storedHistory(), "2025-03-07"), 60);
}

// The chime plays at the set volume; muting and reapplying the volume stops a playing chime, and
// later plays while muted are not counted.
TEST_F(TimerModelTest, ChimeFollowsVolumeAndMute) {
    auto& m = make();
    prefs->setChimeVolume(0.4);
    m.playChime();
    EXPECT_EQ(chime.plays, 1);
    EXPECT_FLOAT_EQ(chime.playedAt.back(), 0.4f);
    prefs->setChimeMuted(true);
    m.applyChimeVolume();
    EXPECT_FALSE(chime.playing);
    m.playChime();
    EXPECT_EQ(chime.plays, 1);
}

// The model is built with a null final argument; a phase must still end normally with nothing to
// play.
TEST_F(TimerModelTest, WithoutAChimeNothingPlaysAndNothingBreaks) {
    model = std::make_unique<TimerModel>(*prefs, defaults, clock, nullptr);
    model->start(1);
    clock.advance(1);
    EXPECT_EQ(model->mode(), Mode::rest);
}

// A focus phase from 23:50 to 00:15 is split at midnight: 600 s go to the 7th and 900 s to the
// 8th, while the session is counted only on the day it ended and the statistics day moves to that
// day.
TEST_F(TimerModelTest, FocusAcrossMidnightIsSplitAndCountedOnTheEndDay) {
    ScopedTimeZone berlin("Europe/Berlin");
    clock.jumpTo(at("Europe/Berlin", 2025, 3, 7, 23, 50));
    auto& m = make();
    m.toggle();
    EXPECT_EQ(m.completedToday(), 0);
    clock.advance(1500);
    const FocusHistory h = storedHistory();
    EXPECT_DOUBLE_EQ(secondsOn(h, "2025-03-07"), 600);
    EXPECT_DOUBLE_EQ(secondsOn(h, "2025-03-08"), 900);
    EXPECT_EQ(sessionsOn(h, "2025-03-07"), 0);
    EXPECT_EQ(sessionsOn(h, "2025-03-08"), 1);
    EXPECT_EQ(m.completedToday(), 1);
    EXPECT_EQ(m.statisticsDay(), at("Europe/Berlin", 2025, 3, 8));
}

// 150 s of running focus shows as 2 minutes today; the live history includes the running segment,
// while the stored history has no time until that segment is written.
TEST_F(TimerModelTest, LiveHistoryAndTodaysMinutesIncludeTheRunningSegment) {
    auto& m = make();
    m.toggle();
    clock.advance(150);
    EXPECT_EQ(m.focusMinutesToday(), 2);
    EXPECT_DOUBLE_EQ(secondsOn(m.liveHistory(clock.now()), "2025-03-07"), 150);
    EXPECT_DOUBLE_EQ(secondsOn(m.history(), "2025-03-07"), 0) << "the model's own history waits";
}

// With nothing changing, ten idle seconds leave the cached series alone; after a phase starts and
// runs 60 s, it shows those 60 s, while the copy taken earlier still holds 0.
TEST_F(TimerModelTest, FullSeriesIsCachedUntilThePhaseOrHistoryChanges) {
    auto& m = make();
    const auto* first = &m.fullSeries();
    const auto firstSize = first->size();
    clock.advance(10);
    EXPECT_EQ(m.fullSeries().size(), firstSize);
    const std::vector<FocusDay> before = m.fullSeries();
    m.toggle();
    clock.advance(60);
    const std::vector<FocusDay> after = m.fullSeries();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_DOUBLE_EQ(after.back().seconds, 60);
    EXPECT_DOUBLE_EQ(before.back().seconds, 0);
}

}  // namespace
}  // namespace tw::test

namespace tw::test {
namespace {

class TimerHistoryStoreTest : public TimerFixture {};

// An unreadable history is salvaged where possible, the salvage is written back, and the raw bytes
// are kept under the ".corrupt" key. Of the first case only 2025-03-07 survives; the other two
// yield nothing.
TEST_F(TimerHistoryStoreTest, UnreadableHistoryIsSalvagedAndTheOriginalKeptAside) {
    struct Case {
        QByteArray stored;
        QStringList keptDays;
    } cases[] = {
        {R"({"days":{"2025-03-07":{"seconds":60,"sessions":1},"2025-03-08":{"seconds":5}}})",
         {QStringLiteral("2025-03-07")}},
        {"not json at all", {}},
        {R"([1,2,3])", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.constData());
        defaults.setData(QStringLiteral("weeklyFocusHistory"), c.stored);
        defaults.remove(QStringLiteral("weeklyFocusHistory.corrupt"));
        auto& m = make();
        EXPECT_EQ(m.history().days.keys(), c.keptDays);
        EXPECT_EQ(defaults.data(QStringLiteral("weeklyFocusHistory.corrupt")), c.stored);
        EXPECT_EQ(storedHistory().days.keys(), c.keptDays) << "the salvaged history is stored";
    }
    // A readable history is taken as it is, cleaned, and nothing is kept aside.
    defaults.remove(QStringLiteral("weeklyFocusHistory.corrupt"));
    defaults.setData(
        QStringLiteral("weeklyFocusHistory"),
        R"({"days":{"2025-03-07":{"seconds":60,"sessions":1},"2025-03-06":{"seconds":200000,"sessions":1}}})");
    auto& m = make();
    EXPECT_EQ(m.history().days.keys(), QStringList{QStringLiteral("2025-03-07")});
    EXPECT_EQ(m.completedToday(), 1);
    EXPECT_FALSE(defaults.contains(QStringLiteral("weeklyFocusHistory.corrupt")));
}

// A history stored as a non-data value is turned into its text, which is parsed and also kept
// aside; an object or a string of the expected history keeps its day, anything else keeps none.
TEST_F(TimerHistoryStoreTest, AHistoryOfTheWrongTypeIsReadFromItsTextAndKeptAside) {
    const QByteArray history = R"({"days":{"2025-03-07":{"seconds":60,"sessions":1}}})";
    const auto object = json::parse(history);
    ASSERT_TRUE(object);
    struct Case {
        const char* name;
        QCborValue stored;
        QByteArray kept;  // what lands under "weeklyFocusHistory.corrupt"
        QStringList keptDays;
    } cases[] = {
        // The history written inline as an object, or as a string of its text.
        {"object", *object, history, {QStringLiteral("2025-03-07")}},
        {"string", QCborValue(QString::fromUtf8(history)), history, {QStringLiteral("2025-03-07")}},
        {"other string", QCborValue(QStringLiteral("last week")), "last week", {}},
        {"number", QCborValue(42), "42", {}},
        {"object of something else", *json::parse(R"({"weeks":[1,2]})"), R"({"weeks":[1,2]})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults.setObject(QStringLiteral("weeklyFocusHistory"), c.stored);
        defaults.remove(QStringLiteral("weeklyFocusHistory.corrupt"));
        auto& m = make();
        EXPECT_EQ(m.history().days.keys(), c.keptDays);
        EXPECT_EQ(defaults.data(QStringLiteral("weeklyFocusHistory.corrupt")), c.kept);
        EXPECT_EQ(storedHistory().days.keys(), c.keptDays) << "stored as data again";
    }
}

// The statistics day only moves when refreshStatisticsDay runs after midnight, which resets
// today's count of 2 to 0 and emits the change signal once; a second refresh on the same day emits
// nothing.
TEST_F(TimerHistoryStoreTest, TheStatisticsDayRollsAtMidnight) {
    defaults.setData(QStringLiteral("weeklyFocusHistory"),
                     R"({"days":{"2025-03-07":{"seconds":1500,"sessions":2}}})");
    auto& m = make();
    EXPECT_EQ(m.completedToday(), 2);
    QSignalSpy day(&m, &TimerModel::statisticsDayChanged);
    clock.jumpTo(at("UTC", 2025, 3, 8, 0, 0, 1));
    m.refreshStatisticsDay();
    EXPECT_EQ(m.completedToday(), 0);
    EXPECT_EQ(m.statisticsDay(), at("UTC", 2025, 3, 8));
    EXPECT_EQ(day.count(), 1);
    m.refreshStatisticsDay();
    EXPECT_EQ(day.count(), 1) << "published only when it changes";
}

}  // namespace
}  // namespace tw::test
