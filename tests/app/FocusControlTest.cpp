// The three actions for other programs, on a real timer over a fake clock, and their methods on
// the session bus.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <functional>
#include <limits>
#include <memory>

#include "app/FocusControl.h"
#include "timer/TimerFixture.h"

using namespace tw;
using namespace tw::test;

namespace {

// The sentences the actions answer, compared word for word both in the direct calls and over the
// bus.
const QString kStarted15 = QStringLiteral("Focus session started for 15 minutes.");
const QString kStarted25 = QStringLiteral("Focus session started for 25 minutes.");
const QString kOutOfRange = QStringLiteral("That duration is out of range.");
const QString kAlreadyRunning = QStringLiteral("A session is already running.");

// What the start action's callers can observe of the timer.
struct Snapshot {
    Mode mode;
    RunState runState;
    qint64 remaining;
    qint64 phaseSeconds;
    int focusMinutes;
    int breakMinutes;
    // Compares every field, so a refused request can be checked to leave the whole observable
    // timer as it was.
    bool operator==(const Snapshot&) const = default;
};

// The model, clock, chime and the ends and completed records come from TimerFixture; SetUp points
// the control at a fresh timer from make(), which later tests reset or replace.
class FocusControlTest : public TimerFixture {
protected:
    FocusControl control;

    void SetUp() override { control.setModel(&make()); }

    Snapshot snapshot() const {
        return {model->mode(),         model->runState(),     model->remaining(),
                model->phaseSeconds(), model->focusMinutes(), model->breakMinutes()};
    }
};

// The timer states the actions meet, each reached the way a user gets there.
struct State {
    const char* name;
    std::function<void(TimerModel&, FakeScheduler&)> reach;
};

// Each reach runs the same steps a user would: toggle starts and pauses, selectMode picks the
// break without starting it, and the advances put the phase 300 or 60 seconds in.
const std::vector<State> kStates = {
    {"idle focus", [](TimerModel&, FakeScheduler&) {}},
    {"running focus",
     [](TimerModel& m, FakeScheduler& c) {
         m.toggle();
         // Five minutes into focus, so a restart or an end differs visibly from a fresh start.
         c.advance(300);
     }},
    {"paused focus",
     [](TimerModel& m, FakeScheduler& c) {
         m.toggle();
         c.advance(300);
         m.toggle();
     }},
    {"waiting break", [](TimerModel& m, FakeScheduler&) { m.selectMode(Mode::rest); }},
    {"running break",
     [](TimerModel& m, FakeScheduler& c) {
         m.selectMode(Mode::rest);
         m.toggle();
         c.advance(60);
     }},
    {"paused break",
     [](TimerModel& m, FakeScheduler& c) {
         m.selectMode(Mode::rest);
         m.toggle();
         c.advance(60);
         m.toggle();
     }},
};

}  // namespace

TEST_F(FocusControlTest, WithoutTheTimerEveryActionSaysTarnwhistleIsNotRunning) {
    FocusControl none;
    // The same checks run on a control never given a timer and on one whose timer is destroyed
    // after setModel; the second must answer as if it never had one instead of using the freed
    // timer.
    for (FocusControl* c : {&none, &control}) {
        if (c == &control) model.reset();  // the timer went away
        EXPECT_EQ(c->startFocus(std::nullopt), QStringLiteral("Tarnwhistle is not running."));
        EXPECT_EQ(c->startFocus(15), QStringLiteral("Tarnwhistle is not running."));
        EXPECT_EQ(c->pauseOrResume(), QStringLiteral("Tarnwhistle is not running."));
        EXPECT_EQ(c->endFocus(), QStringLiteral("Tarnwhistle is not running."));
    }
}

TEST_F(FocusControlTest, StartWithoutLengthStartsFocusOrRefuses) {
    // Zero and negative lengths count as no length, so all three must start the default 25-minute
    // focus, 1500 seconds.
    for (const std::optional<int> minutes :
         {std::optional<int>(), std::optional<int>(0), std::optional<int>(-3)}) {
        for (const State& s : kStates) {
            SCOPED_TRACE(std::string(s.name) + " minutes " +
                         (minutes ? std::to_string(*minutes) : std::string("none")));
            // Each pass starts from a new session, so no state is reached on top of what the
            // previous pass's start left.
            model->resetSession();
            s.reach(*model, clock);
            const bool active = model->isActive();
            const Snapshot before = snapshot();
            // Clears the records after reaching the state, so ends and completed hold only what
            // the action itself caused.
            clearRecords();

            const QString said = control.startFocus(minutes);
            // Active covers running and paused phases of either kind; there the answer is a
            // refusal and nothing changes, not even an end record.
            if (active) {
                EXPECT_EQ(said, kAlreadyRunning);
                EXPECT_EQ(snapshot(), before);
                EXPECT_TRUE(ends.empty());
                continue;
            }
            EXPECT_EQ(said, kStarted25);
            EXPECT_EQ(model->mode(), Mode::focus);
            EXPECT_EQ(model->runState(), RunState::running);
            EXPECT_EQ(model->remaining(), 1500);
            // A waiting break is dropped, and the observers see it end uncompleted.
            if (before.mode == Mode::rest) {
                EXPECT_EQ(ends, (std::vector<std::pair<Mode, bool>>{{Mode::rest, false}}));
            } else {
                EXPECT_TRUE(ends.empty());
            }
            EXPECT_TRUE(completed.empty());
            // Starting is silent: no chime, and no phase counted as completed.
            EXPECT_EQ(chime.plays, 0);
        }
    }
}

TEST_F(FocusControlTest, StartWithALengthStartsFocusOfThatLengthFromEveryState) {
    // 1 and 120 are the two ends of the accepted range; 121 is refused in the out-of-range test.
    for (const int minutes : {15, 1, 120}) {
        for (const State& s : kStates) {
            SCOPED_TRACE(std::string(s.name) + " minutes " + std::to_string(minutes));
            model->resetSession();
            // Reset to 25 so each state is reached with the same focus length before the requested
            // one replaces it.
            model->setFocusMinutes(25);
            s.reach(*model, clock);
            const Mode before = model->mode();
            clearRecords();

            // One minute is written in the singular.
            EXPECT_EQ(control.startFocus(minutes),
                      minutes == 1 ? QStringLiteral("Focus session started for 1 minute.")
                                   : QStringLiteral("Focus session started for ") +
                                         QString::number(minutes) + QStringLiteral(" minutes."));
            // What the sentence says holds: focus runs with the whole length ahead.
            EXPECT_EQ(model->mode(), Mode::focus);
            EXPECT_EQ(model->runState(), RunState::running);
            EXPECT_EQ(model->remaining(), minutes * 60);
            ASSERT_TRUE(model->endDate().has_value());
            // The end date is the clock plus the length in seconds; for 15 minutes that is now
            // plus 900.
            EXPECT_EQ(*model->endDate(), clock.now() + double(minutes * 60));
            // A break, waiting, running or paused, ends without being completed; its length is
            // left alone.
            if (before == Mode::rest) {
                EXPECT_EQ(ends, (std::vector<std::pair<Mode, bool>>{{Mode::rest, false}}));
            } else {
                EXPECT_TRUE(ends.empty());
            }
            EXPECT_TRUE(completed.empty());
            EXPECT_EQ(chime.plays, 0);
            // The break length stays at 5, since starting focus must not change it.
            EXPECT_EQ(model->breakMinutes(), 5);
            // It runs out after exactly that length, as a completed focus phase.
            clock.advance(minutes * 60);
            EXPECT_EQ(model->mode(), Mode::rest);
            EXPECT_EQ(completed, std::vector<Mode>{Mode::focus});
        }
    }
}

TEST_F(FocusControlTest, StartWithALengthKeepsTheSessionWhenFocusIsUnderWay) {
    model->toggle();
    const QUuid session = model->sessionID();
    clock.advance(300);
    // Restarting a running focus keeps its session ID, and so does starting one that is paused;
    // the paused restart runs at once with 10 minutes, 600 seconds, ahead.
    EXPECT_EQ(control.startFocus(15), kStarted15);  // running: restarted with the new length
    EXPECT_EQ(model->sessionID(), session);
    model->toggle();
    clock.advance(60);
    EXPECT_EQ(control.startFocus(10),
              QStringLiteral("Focus session started for 10 minutes."));  // paused: started
    EXPECT_EQ(model->sessionID(), session);
    EXPECT_EQ(model->runState(), RunState::running);
    EXPECT_EQ(model->remaining(), 600);
}

TEST_F(FocusControlTest, TooLongALengthChangesNothing) {
    // Lengths past 120 are refused in every state, including INT_MAX, where minutes times 60 would
    // not fit an int; the snapshot, end date and end records must all stay untouched.
    for (const int minutes : {121, 500, std::numeric_limits<int>::max()}) {
        for (const State& s : kStates) {
            SCOPED_TRACE(std::string(s.name) + " minutes " + std::to_string(minutes));
            model->resetSession();
            s.reach(*model, clock);
            const Snapshot before = snapshot();
            const auto end = model->endDate();
            clearRecords();
            EXPECT_EQ(control.startFocus(minutes), kOutOfRange);
            EXPECT_EQ(snapshot(), before);
            EXPECT_EQ(model->endDate(), end);
            EXPECT_TRUE(ends.empty());
        }
    }
}

TEST_F(FocusControlTest, PauseOrResumeInEachState) {
    // When idle there is nothing to pause, so the answer points to starting focus and the state
    // stays idle.
    EXPECT_EQ(control.pauseOrResume(),
              QStringLiteral("Nothing is running \u2014 say start focus to begin."));
    EXPECT_EQ(model->runState(), RunState::idle);

    for (const Mode mode : {Mode::focus, Mode::rest}) {
        model->resetSession();
        model->selectMode(mode);
        model->toggle();
        // Ninety seconds in, then ten minutes paused: after resuming, the remaining time equals
        // what was left at the pause, so paused time is never counted down.
        clock.advance(90);
        EXPECT_EQ(control.pauseOrResume(), QStringLiteral("Paused. The session is kept."));
        EXPECT_EQ(model->runState(), RunState::paused);
        const qint64 left = model->remaining();
        clock.advance(600);
        EXPECT_EQ(control.pauseOrResume(), QStringLiteral("Resumed."));
        EXPECT_EQ(model->runState(), RunState::running);
        EXPECT_EQ(model->remaining(), left);
        EXPECT_EQ(model->mode(), mode);
    }
}

TEST_F(FocusControlTest, EndFinishesTheActivePhaseUncompleted) {
    // An idle focus and a waiting break both count as nothing running; ending leaves the break
    // selected and records no end.
    EXPECT_EQ(control.endFocus(), QStringLiteral("Nothing is running."));
    model->selectMode(Mode::rest);
    EXPECT_EQ(control.endFocus(), QStringLiteral("Nothing is running."));  // a waiting break
    EXPECT_EQ(model->mode(), Mode::rest);
    EXPECT_TRUE(ends.empty());

    // Two passes, each focusing 600 seconds before ending, so the day's history ends up holding
    // 1200 seconds.
    for (const bool paused : {true, false}) {
        SCOPED_TRACE(paused ? "paused" : "running");
        model->resetSession();
        model->toggle();
        clock.advance(600);
        if (paused) model->toggle();
        clearRecords();
        // Whether paused or running, ending drops the focus uncompleted: the timer goes to an idle
        // break with no chime, no undo offer and nothing added to today's completed count.
        EXPECT_EQ(control.endFocus(), QStringLiteral("Session ended."));
        EXPECT_EQ(model->mode(), Mode::rest);
        EXPECT_EQ(model->runState(), RunState::idle);
        EXPECT_EQ(ends, (std::vector<std::pair<Mode, bool>>{{Mode::focus, false}}));
        EXPECT_TRUE(completed.empty());
        EXPECT_EQ(chime.plays, 0);
        EXPECT_FALSE(model->undoOffer().has_value());
        EXPECT_EQ(model->completedToday(), 0);
    }
    // The ten minutes focused each time stay credited.
    EXPECT_NEAR(secondsOn(model->history(), "2025-03-07"), 1200.0, 0.01);
}

TEST_F(FocusControlTest, EachAnswerSaysWhetherTheRequestTookEffect) {
    // Per state in kStates' order: start without a length, start 15, start 500, pause or
    // resume, end. True: it took effect, or the timer already was as asked.
    struct Expected {
        bool start, start15, start500, toggle, end;
    };
    // Rows follow kStates. A start without a length takes no effect on a paused focus or any
    // started break, and pause or resume takes none when nothing is running or paused.
    const Expected expected[] = {
        {true, true, false, false, true},  // idle focus: nothing to pause, nothing to end
        {true, true, false, true, true},   // running focus: already as asked
        {false, true, false, true, true},  // paused focus: not running as asked
        {true, true, false, false, true},  // waiting break: focus starts
        {false, true, false, true, true},  // running break
        {false, true, false, true, true},  // paused break
    };
    for (size_t i = 0; i < kStates.size(); ++i) {
        SCOPED_TRACE(kStates[i].name);
        // Builds the state anew for every action and returns only the tookEffect flag of the
        // answer.
        const auto in = [&](const std::function<FocusAnswer()>& action) {
            // A fresh timer: what the last action left running is not restored.
            control.setModel(&make());
            model->resetSession();
            model->selectMode(Mode::focus);
            kStates[i].reach(*model, clock);
            return action().tookEffect;
        };
        EXPECT_EQ(in([&] { return control.answerStartFocus(std::nullopt); }), expected[i].start);
        EXPECT_EQ(in([&] { return control.answerStartFocus(15); }), expected[i].start15);
        EXPECT_EQ(in([&] { return control.answerStartFocus(500); }), expected[i].start500);
        EXPECT_EQ(in([&] { return control.answerPauseOrResume(); }), expected[i].toggle);
        EXPECT_EQ(in([&] { return control.answerEndFocus(); }), expected[i].end);
        // The generic answer, given the action's command-line word, must agree with the dedicated
        // method.
        EXPECT_EQ(in([&] { return control.answer(QStringLiteral("end-focus"), 0); }),
                  expected[i].end);
    }
    control.setModel(nullptr);
    // Without a timer the answer is the notRunning sentence and takes no effect; a word that is
    // not an action gets a default FocusAnswer.
    EXPECT_EQ(control.answerEndFocus(), (FocusAnswer{FocusControl::notRunning(), false}));
    EXPECT_EQ(control.answer(QStringLiteral("start"), 0), FocusAnswer{});
}

TEST_F(FocusControlTest, BusMethodsAnswerTheSentences) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) GTEST_SKIP() << "needs a session bus (run under scripts/with-desktop)";
    QObject owner;
    // Publishing on the test's bus connection returns the service, owned by owner, which keeps the
    // object path taken while it lives.
    ASSERT_NE(FocusControlService::publish(bus, control, &owner), nullptr);
    // The caller is another connection, as another program would be.
    QDBusConnection caller =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("caller"));
    ASSERT_TRUE(caller.isConnected());
    // Sends each call from the caller connection to the publishing connection's unique name, waits
    // up to five seconds, requires a normal reply and returns its first argument as text, empty if
    // there is none.
    const auto call = [&](const QString& method, const QVariantList& args = {}) {
        QDBusMessage m = QDBusMessage::createMethodCall(
            bus.baseService(), QLatin1String(FocusControlService::kObjectPath),
            QLatin1String(FocusControlService::kInterface), method);
        m.setArguments(args);
        QDBusPendingCall pending = caller.asyncCall(m, 5000);
        EXPECT_TRUE(waitUntil([&] { return pending.isFinished(); }));
        const QDBusMessage reply = pending.reply();
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        return reply.arguments().value(0).toString();
    };

    // The refused length comes first, so the timer is still idle when 15 is accepted; 15 minutes
    // then show as 900 seconds left, and a start with 0, meaning no length, is refused while it
    // runs.
    EXPECT_EQ(call(QStringLiteral("StartFocus"), {500}), kOutOfRange);
    EXPECT_EQ(call(QStringLiteral("StartFocus"), {15}), kStarted15);
    EXPECT_EQ(model->remaining(), 900);
    EXPECT_EQ(call(QStringLiteral("StartFocus"), {0}), kAlreadyRunning);
    EXPECT_EQ(call(QStringLiteral("PauseOrResume")),
              QStringLiteral("Paused. The session is kept."));
    EXPECT_EQ(call(QStringLiteral("PauseOrResume")), QStringLiteral("Resumed."));
    EXPECT_EQ(call(QStringLiteral("EndFocus")), QStringLiteral("Session ended."));
    EXPECT_EQ(call(QStringLiteral("EndFocus")), QStringLiteral("Nothing is running."));

    // Run answers the sentence and whether it took effect, for the command line.
    QDBusMessage run = QDBusMessage::createMethodCall(
        bus.baseService(), QLatin1String(FocusControlService::kObjectPath),
        QLatin1String(FocusControlService::kInterface), QStringLiteral("Run"));
    // Run takes the command-line word and a minute count and answers the sentence together with
    // tookEffect; with nothing started, pause-or-resume answers false.
    run.setArguments({QStringLiteral("pause-or-resume"), 0});
    QDBusPendingCall pending = caller.asyncCall(run, 5000);
    ASSERT_TRUE(waitUntil([&] { return pending.isFinished(); }));
    EXPECT_EQ(pending.reply().arguments(),
              (QVariantList{QStringLiteral("Nothing is running \u2014 say start focus to begin."),
                            false}));
    // A word that is not an action is refused with the standard invalid-arguments error rather
    // than a sentence.
    run.setArguments({QStringLiteral("pause"), 0});
    QDBusPendingCall refused = caller.asyncCall(run, 5000);
    ASSERT_TRUE(waitUntil([&] { return refused.isFinished(); }));
    EXPECT_EQ(refused.reply().errorName(),
              QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));

    // The path is taken while the first service lives, and free again once its owner is gone.
    QObject second;
    // A second publish while the first owner lives gets nullptr, since the path is already taken.
    EXPECT_EQ(FocusControlService::publish(bus, control, &second), nullptr);
    QDBusConnection::disconnectFromBus(QStringLiteral("caller"));
}

TEST_F(FocusControlTest, StartOrPauseDoesWhatTheStartPauseShortcutDoes) {
    struct Expect {
        const char* said;
        RunState after;
    };
    // Per kStates row: an idle focus or a waiting break starts, a running phase pauses and a
    // paused one resumes, each taking effect and keeping the mode.
    const std::vector<Expect> expected = {
        {"Focus session started for 25 minutes.", RunState::running},
        {"Paused. The session is kept.", RunState::paused},
        {"Resumed.", RunState::running},
        {"Break started.", RunState::running},
        {"Paused. The session is kept.", RunState::paused},
        {"Resumed.", RunState::running},
    };
    for (size_t i = 0; i < kStates.size(); ++i) {
        SCOPED_TRACE(kStates[i].name);
        model->resetSession();
        kStates[i].reach(*model, clock);
        const Mode mode = model->mode();
        const FocusAnswer a = control.answer(QStringLiteral("start-or-pause"), 0);
        EXPECT_EQ(a, (FocusAnswer{QString::fromUtf8(expected[i].said), true}));
        EXPECT_EQ(model->runState(), expected[i].after);
        EXPECT_EQ(model->mode(), mode);
    }
}

TEST_F(FocusControlTest, TheIslandActionsRunWhatTheApplicationHandedOver) {
    // Before the application hands over its island actions, show-island answers as if there were
    // no timer and takes no effect.
    const FocusAnswer none = control.answer(QStringLiteral("show-island"), 0);
    EXPECT_EQ(none, (FocusAnswer{QStringLiteral("Tarnwhistle is not running."), false}));
    int toggled = 0, switched = 0;
    control.setIslandActions(
        [&] {
            ++toggled;
            return QStringLiteral("Island opened.");
        },
        [&] {
            ++switched;
            return QStringLiteral("Switched to the pill.");
        });
    // Each handed function runs once per request and its string becomes the answer, marked as
    // having taken effect.
    EXPECT_EQ(control.answer(QStringLiteral("show-island"), 0),
              (FocusAnswer{QStringLiteral("Island opened."), true}));
    EXPECT_EQ(control.answer(QStringLiteral("switch-style"), 0),
              (FocusAnswer{QStringLiteral("Switched to the pill."), true}));
    EXPECT_EQ(toggled, 1);
    EXPECT_EQ(switched, 1);
    // switch-style is also recognised as an action word by the static check.
    EXPECT_TRUE(FocusControl::isAction(QStringLiteral("switch-style")));
}
