// The application delegate in this process, over fake time, fake system events and a fake chime.
#include <gtest/gtest.h>

#include <QFile>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "app/AppDelegate.h"
#include "app/DelegateFixture.h"
#include "app/SingleInstance.h"
#include "common/TestSupport.h"
#include "platform/UserDefaults.h"
#include "platform/fake/FakeHotKeys.h"
#include "platform/fake/FakeScheduler.h"
#include "platform/fake/FakeSound.h"
#include "platform/fake/FakeSystemEvents.h"
#include "platform/linux/QtProcessLauncher.h"
#include "preferences/AppPreferences.h"
#include "support/Calendar.h"
#include "support/Uuid.h"
#include "timer/DriftLog.h"
#include "timer/SavedSession.h"
#include "timer/TimerModel.h"

using namespace tw;
using tw::test::at;
using tw::test::waitUntil;
using Mode = TimerModel::Mode;
using RunState = TimerModel::RunState;
using Reason = AppDelegate::QuitReason;
using Reply = AppDelegate::TerminateReply;

namespace {

const QString kSessionKey = QStringLiteral("activeTimerSession");

// True only when the application object is a QApplication; under a plain QCoreApplication no
// message box can exist, so the widget tests skip and the answerer never answers.
bool haveWidgets() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// Runs what the event loop has queued (the clean-up chain hands over in two steps).
void drainEvents() {
    // Each pass runs what is queued at that moment, and a handler may post the next step, so
    // several passes are made; five leaves room over the two hand-over steps.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// Answers the quit question once it is on screen, noting what it shows: the answer clicks a
// button, closes the window or does something else in its place. It watches only while it
// exists, so no answer spills into a later question.
class QuestionAnswerer {
public:
    // Polling starts at once, every 10 ms, but ticks are delivered only while something spins the
    // event loop: the modal question's own loop, waitUntil or drainEvents. Because the timer is a
    // member, destroying the answerer ends the watch.
    explicit QuestionAnswerer(std::function<void(QMessageBox*)> answer)
        : answer_(std::move(answer)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }
    // The four fields are filled only when a visible box is seen; otherwise they keep their
    // defaults (false and empty), which tests read as "nothing was asked".
    bool shown = false;
    QString text;
    QString informative;
    QStringList buttonsLeftToRight;

private:
    // The timer is stopped before the answer runs, so one answerer answers at most one box, even
    // if the answer leads to another question.
    void poll() {
        if (!haveWidgets()) return;  // nothing can be shown, nothing to answer
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        timer_.stop();
        shown = true;
        text = box->text();
        informative = box->informativeText();
        QList<QAbstractButton*> buttons = box->buttons();
        // buttons() need not follow the on-screen layout, so the buttons are sorted by their
        // global left edge; this lets a test check that Cancel sits left of Quit.
        std::sort(buttons.begin(), buttons.end(), [](QAbstractButton* a, QAbstractButton* b) {
            return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
        });
        for (QAbstractButton* b : buttons) buttonsLeftToRight << b->text();
        // Runs inside the box's modal loop, while the delegate is still waiting for the question
        // to return.
        answer_(box);
    }
    std::function<void(QMessageBox*)> answer_;
    QTimer timer_;
};

// Clicks every button whose text equals the label exactly; if no label matches, no button is
// clicked.
std::function<void(QMessageBox*)> click(const QString& label) {
    return [label](QMessageBox* box) {
        for (QAbstractButton* b : box->buttons())
            if (b->text() == label) b->click();
    };
}

// Adds helpers over DelegateFixture, whose members (delegate, scheduler, standard, events, chime,
// drifts, terminations) the tests drive and inspect.
class Delegate : public tw::test::DelegateFixture {
protected:
    TimerModel& model() { return delegate->model(); }

    // Writes a session straight into the standard defaults, so that the next launch restores it
    // instead of starting fresh. For example, a running focus session with remaining 600 at time T
    // gets endDate T+600, phaseStart T+600-1500 = T-900, and a focus segment starting at T.
    void saveSession(Mode mode, RunState state, qint64 remaining, QUuid id = newUuid()) {
        SavedSession s;
        s.id = id;
        s.mode = TimerModel::rawValue(mode);
        s.state = TimerModel::rawValue(state);
        s.remaining = remaining;
        // Full phase length: 1500 s for focus and 300 s for any other mode.
        const qint64 full = mode == Mode::focus ? 1500 : 300;
        if (state == RunState::running) {
            s.endDate = scheduler.now() + double(remaining);
            s.phaseStart = *s.endDate - double(full);
            if (mode == Mode::focus) s.focusSegmentStart = scheduler.now();
        } else {
            // A paused or idle session keeps elapsed seconds instead of dates, e.g. a paused break
            // with 200 left stores 100.
            s.pausedElapsed = full - remaining;
        }
        s.phaseSeconds = full;
        // Overwrites any session saved earlier under the same key.
        standard.setData(kSessionKey, s.encode());
    }
};

}  // namespace

// The model exists only after launching finishes; the checks then go through the model to reach
// the chime and the system events wired to it.
TEST_F(Delegate, LaunchCreatesTheModelWithTheChimeAndFollowsTheSystem) {
    AppDelegate& d = make();
    EXPECT_FALSE(d.hasModel());
    d.applicationDidFinishLaunching();
    ASSERT_TRUE(d.hasModel());
    EXPECT_TRUE(d.hasFinishedLaunching());
    model().playChime();
    EXPECT_EQ(chime.plays, 1);

    // Screen lock pauses running focus.
    model().toggle();
    ASSERT_EQ(model().runState(), RunState::running);
    events.emitScreenLocked();
    EXPECT_EQ(model().runState(), RunState::paused);

    // A short sleep moves the end later; a long one pauses.
    model().toggle();
    const Instant end = *model().endDate();
    // Going to sleep and waking with 60 s in between leaves the phase running, and the end moves
    // by exactly the time asleep, so sleep does not eat into the phase.
    events.emitWillSleep();
    scheduler.jumpTo(scheduler.now() + 60);
    events.emitDidWake();
    ASSERT_EQ(model().runState(), RunState::running);
    EXPECT_DOUBLE_EQ(*model().endDate() - end, 60.0);

    // A 600 s sleep instead pauses the phase with the remaining time it had before sleeping; the
    // 600 s are not counted.
    const qint64 left = model().remaining();
    events.emitWillSleep();
    scheduler.jumpTo(scheduler.now() + 600);
    events.emitDidWake();
    EXPECT_EQ(model().runState(), RunState::paused);
    EXPECT_EQ(model().remaining(), left);
}

// Each case launches a fresh delegate ten seconds before midnight, moves the clock past midnight
// and checks that the statistics day stays on the old day until that one event arrives.
TEST_F(Delegate, DayChangeTimeZoneAndActivationRollTheStatisticsDay) {
    using Emit = void (FakeSystemEvents::*)();
    const std::pair<const char*, Emit> cases[] = {
        {"day changed", &FakeSystemEvents::emitDayChanged},
        {"time zone changed", &FakeSystemEvents::emitTimeZoneChanged},
        {"became active", &FakeSystemEvents::emitBecameActive},
    };
    // Ten seconds before midnight on March 7.
    const Instant lateEvening = at("UTC", 2025, 3, 7, 23, 59, 50);
    const Instant march8 = at("UTC", 2025, 3, 8);
    for (const auto& [name, emit] : cases) {
        SCOPED_TRACE(name);
        scheduler.jumpTo(lateEvening);
        launch();
        // 00:00:20 on March 8, thirty seconds after launch; no event has been sent yet.
        scheduler.jumpTo(march8 + 20);
        EXPECT_EQ(model().statisticsDay(), at("UTC", 2025, 3, 7));
        (events.*emit)();
        EXPECT_EQ(model().statisticsDay(), march8);
    }
}

TEST_F(Delegate, RestoredRunningFocusRunsTheFocusStartShortcutOnce) {
    struct Case {
        const char* name;
        Mode mode;
        RunState state;
        std::vector<bool> expected;
    };
    // Only a restored running focus session requests the focus-start run (with true); paused
    // focus, a running break and an empty store request nothing.
    const Case cases[] = {
        {"running focus", Mode::focus, RunState::running, {true}},
        {"paused focus", Mode::focus, RunState::paused, {}},
        {"running break", Mode::rest, RunState::running, {}},
        {"nothing saved", Mode::focus, RunState::idle, {}},
    };
    std::vector<bool> runs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid id = newUuid();
        // Clears the previous case's save, so the "nothing saved" case launches with an empty
        // store.
        standard.remove(kSessionKey);
        if (c.state != RunState::idle)
            saveSession(c.mode, c.state, c.mode == Mode::focus ? 600 : 200, id);
        make();
        // The handler is connected before launching finishes, because the restored session makes
        // its request during applicationDidFinishLaunching.
        runs.clear();
        QObject::connect(delegate.get(), &AppDelegate::focusShortcutRunRequested,
                         [&runs](bool focusing) { runs.push_back(focusing); });
        delegate->applicationDidFinishLaunching();
        EXPECT_EQ(runs, c.expected);
        EXPECT_EQ(model().runState(), c.state);
        if (c.state != RunState::idle) {
            // The restored session keeps the saved ID rather than getting a new one.
            EXPECT_EQ(model().sessionID(), id);
        }
    }

    // Afterwards focus activity keeps reaching the shortcuts.
    runs.clear();
    // The delegate is now the last case's (idle focus), so starting sends true and pausing sends
    // false.
    model().toggle();
    model().toggle();
    EXPECT_EQ(runs, (std::vector<bool>{true, false}));
}

TEST_F(Delegate, FocusRunsItsShortcutsAndQuitWaitsForTheEndOne) {
    // A stand-in shortcuts tool that logs each name it runs.
    const QString log = dir.filePath(QStringLiteral("shortcuts.log"));
    // The delegate runs this file as its shortcuts tool; the script appends its second argument,
    // the shortcut name, to the log.
    shortcutsTool = dir.filePath(QStringLiteral("shortcuts"));
    QFile tool(shortcutsTool);
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    // %1 is replaced by the log path before the script is written.
    tool.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$2\" >> '%1'\n").arg(log).toUtf8());
    tool.close();
    // Owner-only read, write and execute, so the launcher can start the script.
    tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QtProcessLauncher launcher;
    // The fixture keeps a pointer to this local launcher, which is why the delegate is reset
    // before the launcher goes out of scope.
    processes = &launcher;
    // Returns an empty list until the script has run once and created the log.
    const auto logged = [&] {
        QFile f(log);
        if (!f.open(QIODevice::ReadOnly)) return QStringList();
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    };

    launch();
    delegate->preferences().setFocusStartShortcut(QStringLiteral("DND On"));
    delegate->preferences().setFocusEndShortcut(QStringLiteral("DND Off"));
    model().toggle();
    // The script runs as a separate process, so the test waits for its output instead of checking
    // at once.
    ASSERT_TRUE(waitUntil([&] { return logged().size() == 1; }));
    EXPECT_EQ(logged(), QStringList{QStringLiteral("DND On")});

    // Quitting ends the session; the reply waits until its focus-end shortcut has run.
    EXPECT_EQ(delegate->applicationShouldTerminate(Reason::system), Reply::later);
    // By the time the termination is counted, the log must already hold both names: the end
    // shortcut ran before the reply.
    ASSERT_TRUE(waitUntil([&] { return terminations == 1; }));
    EXPECT_EQ(logged(), (QStringList{QStringLiteral("DND On"), QStringLiteral("DND Off")}));
    delegate.reset();  // before the launcher it uses
}

// With no session, quitting shows no question and terminates exactly once; extra events and ten
// more seconds bring no second termination.
TEST_F(Delegate, QuitWhileIdleAsksNothingAndTerminatesOnce) {
    launch();
    // This answerer catches any question that might appear; shown staying false proves none did.
    QuestionAnswerer question(click(QStringLiteral("Cancel")));
    EXPECT_EQ(delegate->applicationShouldTerminate(Reason::user), Reply::later);
    ASSERT_TRUE(waitUntil([&] { return terminations == 1; }));
    drainEvents();
    scheduler.advance(10);
    EXPECT_EQ(terminations, 1);
    EXPECT_FALSE(question.shown);
}

TEST_F(Delegate, QuitDuringASessionAsksAndOnlyQuitGoesOn) {
    if (!haveWidgets()) GTEST_SKIP() << "needs a display (run under scripts/with-desktop)";
    launch();
    // A paused break with 4:30 left.
    model().skip();
    model().toggle();
    scheduler.advance(30);
    model().toggle();
    ASSERT_EQ(model().runState(), RunState::paused);
    // Kept to check that every refusal leaves the same session in place.
    const QUuid session = model().sessionID();

    const std::pair<const char*, std::function<void(QMessageBox*)>> refusals[] = {
        {"Cancel", click(QStringLiteral("Cancel"))},
        {"window closed", [](QMessageBox* box) { box->close(); }},
        {"asked again meanwhile",
         [this](QMessageBox* box) {
             // A second request while the question is open leaves it to that question.
             EXPECT_EQ(delegate->applicationShouldTerminate(Reason::user), Reply::cancel);
             EXPECT_EQ(QApplication::activeModalWidget(), box);
             click(QStringLiteral("Cancel"))(box);
         }},
    };
    for (const auto& [name, answer] : refusals) {
        SCOPED_TRACE(name);
        // A fresh answerer per case, so each case's answer is applied only to its own question.
        QuestionAnswerer question(answer);
        // The call returns only after the modal question has closed, and a refusal answers cancel
        // directly.
        EXPECT_EQ(delegate->applicationShouldTerminate(Reason::user), Reply::cancel);
        EXPECT_TRUE(question.shown);
        EXPECT_EQ(question.text, QStringLiteral("Quit Tarnwhistle?"));
        EXPECT_EQ(question.informative, QStringLiteral("Quit and end the break session with 4:30 left?"));
        // Cancel is left of Quit.
        EXPECT_EQ(question.buttonsLeftToRight,
                  (QStringList{QStringLiteral("Cancel"), QStringLiteral("Quit")}));
        // Nothing left in the queue or on the timer terminates later, and the paused session stays
        // unchanged and saved.
        drainEvents();
        scheduler.advance(10);
        EXPECT_EQ(terminations, 0);
        EXPECT_EQ(model().runState(), RunState::paused);
        EXPECT_EQ(model().sessionID(), session);
        EXPECT_TRUE(standard.contains(kSessionKey));
    }

    // A running focus phase, then "Quit".
    model().resetSession();
    model().toggle();
    QuestionAnswerer question(click(QStringLiteral("Quit")));
    // Choosing Quit ends the session before the call returns: the model is idle and the saved key
    // is gone, while termination itself follows later.
    EXPECT_EQ(delegate->applicationShouldTerminate(Reason::user), Reply::later);
    EXPECT_EQ(question.informative, QStringLiteral("Quit and end the focus session with 25:00 left?"));
    EXPECT_EQ(model().runState(), RunState::idle);
    EXPECT_FALSE(standard.contains(kSessionKey));
    ASSERT_TRUE(waitUntil([&] { return terminations == 1; }));
    // A second request while quitting neither asks nor terminates again.
    EXPECT_EQ(delegate->applicationShouldTerminate(Reason::user), Reply::later);
    // The second request did not start another clean-up; even with extra events and time the count
    // stays at 1.
    drainEvents();
    scheduler.advance(10);
    EXPECT_EQ(terminations, 1);
}

// Both a system quit request and the session-ending event skip the question, end the session at
// once and terminate once.
TEST_F(Delegate, SystemQuitNeverAsksButEndsTheSession) {
    for (const bool throughEvent : {false, true}) {
        SCOPED_TRACE(throughEvent ? "session ending" : "system reason");
        // The counter lives in the fixture, so it is reset for each pass.
        terminations = 0;
        launch();
        model().toggle();
        // Starting the phase saved it, so its removal below shows the session was ended.
        ASSERT_TRUE(standard.contains(kSessionKey));
        QuestionAnswerer question(click(QStringLiteral("Cancel")));
        if (throughEvent)
            events.emitSessionEnding();
        else
            EXPECT_EQ(delegate->applicationShouldTerminate(Reason::system), Reply::later);
        // The delegate is already terminating and the session ended when the request returns,
        // before termination itself.
        EXPECT_TRUE(delegate->isTerminating());
        EXPECT_EQ(model().runState(), RunState::idle);
        EXPECT_FALSE(standard.contains(kSessionKey));
        ASSERT_TRUE(waitUntil([&] { return terminations == 1; }));
        drainEvents();
        EXPECT_FALSE(question.shown);
    }
}

TEST_F(Delegate, SessionEndingWhileTheQuestionIsOpenQuitsAtOnce) {
    if (!haveWidgets()) GTEST_SKIP() << "needs a display (run under scripts/with-desktop)";
    launch();
    model().toggle();
    // The answer sends the session-ending event from inside the question's modal loop.
    QuestionAnswerer question([this](QMessageBox*) { events.emitSessionEnding(); });
    EXPECT_EQ(delegate->applicationShouldTerminate(Reason::user), Reply::later);
    EXPECT_TRUE(question.shown);
    // The event closed the question, and it returned later instead of waiting for a choice.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(model().runState(), RunState::idle);
    ASSERT_TRUE(waitUntil([&] { return terminations == 1; }));
    drainEvents();
    scheduler.advance(10);
    EXPECT_EQ(terminations, 1);
}

// No event loop runs between the request and the clock steps, so only the scheduler's time limit
// can terminate here.
TEST_F(Delegate, TheTimeLimitTerminatesWhenTheCleanUpHangs) {
    launch();
    model().toggle();
    // The event loop does not run: the clean-up chain stays stuck.
    EXPECT_EQ(delegate->applicationShouldTerminate(Reason::system), Reply::later);
    // A hundredth of a second short of the limit: nothing yet.
    scheduler.advance(AppDelegate::kQuitWaitLimit - 0.01);
    EXPECT_EQ(terminations, 0);
    // Reaching the limit terminates exactly once.
    scheduler.advance(0.01);
    EXPECT_EQ(terminations, 1);
    drainEvents();  // the late chain finds the reply sent
    EXPECT_EQ(terminations, 1);
}

TEST_F(Delegate, DriftsCountOnlyDuringAFocusSession) {
    struct Case {
        const char* name;
        Mode mode;
        RunState state;
        std::optional<QString> rule;
        std::optional<QString> key;  // what the log gains, none when nothing is recorded
    };
    const Case cases[] = {
        {"running focus", Mode::focus, RunState::running, QStringLiteral("example.org"),
         QStringLiteral("example.org")},
        {"paused focus, typed address", Mode::focus, RunState::paused,
         QStringLiteral("https://www.Example.org/shorts/"), QStringLiteral("example.org")},
        {"text that is no rule", Mode::focus, RunState::running, QStringLiteral("not a rule"),
         QStringLiteral("not a rule")},
        {"idle focus", Mode::focus, RunState::idle, QStringLiteral("example.org"), std::nullopt},
        {"running break", Mode::rest, RunState::running, QStringLiteral("example.org"),
         std::nullopt},
        {"empty key", Mode::focus, RunState::running, QString(), std::nullopt},
        {"no rule", Mode::focus, RunState::running, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, launch would restore the session the previous case's delegate left saved.
        standard.remove(kSessionKey);
        launch();
        // Skip reaches the break; the first toggle starts and a second one pauses.
        if (c.mode == Mode::rest) model().skip();
        if (c.state != RunState::idle) model().toggle();
        if (c.state == RunState::paused) model().toggle();
        ASSERT_EQ(model().mode(), c.mode);
        ASSERT_EQ(model().runState(), c.state);
        // The log and session count before the warning, so only its effect is compared.
        const DriftLog::Days before = drifts.days();
        const qint64 count = model().driftsThisSession();

        // A single warning at 7 s is enough to record a drift.
        delegate->handleSiteWarning(c.rule, 7);

        // Drifts are filed under the day key of the current time.
        const QString day = Calendar::shared().dayKey(scheduler.now());
        if (c.key) {
            EXPECT_EQ(model().driftsThisSession(), count + 1);
            // value() gives 0 for a missing day or key, so this also holds for a key's first
            // drift.
            EXPECT_EQ(drifts.days().value(day).value(*c.key), before.value(day).value(*c.key) + 1);
        } else {
            EXPECT_EQ(model().driftsThisSession(), count);
            EXPECT_EQ(drifts.days(), before);
        }
    }
}

TEST_F(Delegate, OneCountdownIsOneDrift) {
    launch();
    model().toggle();
    const QString site = QStringLiteral("example.org");
    // Logged under "example.net", without its path.
    const QString other = QStringLiteral("example.net/shorts");
    const auto countdown = [&](const QString& rule, int from, int to) {
        // Sends every second from `from` down to `to`, both included.
        for (int s = from; s >= to; --s) delegate->handleSiteWarning(rule, s);
    };
    // Today's count for one key, 0 when it is absent.
    const auto logged = [&](const char* key) {
        return drifts.days()
            .value(Calendar::shared().dayKey(scheduler.now()))
            .value(QString::fromLatin1(key));
    };

    // Ten warnings of one falling countdown count once.
    countdown(site, 10, 1);  // blanked at the end
    delegate->handleSiteWarning(std::nullopt, 0);
    EXPECT_EQ(model().driftsThisSession(), 1);
    EXPECT_EQ(logged("example.org"), 1);

    countdown(site, 10, 6);
    countdown(site, 10, 8);   // another matching tab: the count starts over
    countdown(other, 10, 9);  // another rule takes its place
    delegate->handleSiteWarning(site, 9);
    delegate->handleSiteWarning(std::nullopt, 0);  // navigated away
    countdown(site, 3, 1);  // a new countdown, whatever count it is first seen at
    // Traced: the first countdown is 1; after the null warning, 10 to 6 is 2; rising to 10 again
    // is 3; the other rule is 4; returning to site at 9 is 5; after the null, 3 to 1 is 6. A new
    // drift starts when the rule changes, the count rises, or a null warning came before.
    EXPECT_EQ(model().driftsThisSession(), 6);
    // Drifts 1, 2, 3, 5 and 6 are for site, giving 5; drift 4 is the other rule, giving 1.
    EXPECT_EQ(logged("example.org"), 5);
    EXPECT_EQ(logged("example.net"), 1);
}

TEST_F(Delegate, AnswersReopen) {
    launch();
    // Reopen is handled whether or not windows are visible.
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(false));
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(true));
}

// Launching on the session bus registers the single-instance name; a second, separately named
// connection then acts as another process talking to it.
TEST_F(Delegate, SessionBusCarriesShowIslandTheStatusAndQuit) {
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) GTEST_SKIP() << "no session bus (run under scripts/with-desktop)";
    launch(session);
    QSignalSpy shown(delegate.get(), &AppDelegate::showIslandRequested);

    const QString copy = QStringLiteral("second-copy");
    {
        // A connection of its own, so every call goes through the bus to this process.
        QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, copy);
        ASSERT_TRUE(other.isConnected());
        // Registration can lag behind launching, so the test waits for the name to appear.
        ASSERT_TRUE(waitUntil([&] {
            return other.interface()
                ->isServiceRegistered(QLatin1String(SingleInstance::kBusName))
                .value();
        }));
        // One show request over the bus gives exactly one showIslandRequested.
        SingleInstance::sendShowIsland(other);
        ASSERT_TRUE(waitUntil([&] { return shown.count() == 1; }));

        // The calls are answered by this thread's event loop, so they run asynchronously.
        const auto property = [&](const char* name) {
            QDBusMessage get = QDBusMessage::createMethodCall(
                QLatin1String(SingleInstance::kBusName), QLatin1String(SingleInstance::kObjectPath),
                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
            get << QLatin1String(SingleInstance::kInterface) << QLatin1String(name);
            QDBusPendingCall call = other.asyncCall(get);
            waitUntil([&] { return call.isFinished(); });
            // The reply's first argument is a QDBusVariant that wraps the property's value.
            return call.reply().arguments().value(0).value<QDBusVariant>().variant();
        };
        EXPECT_EQ(property("Mode").toString(), QStringLiteral("focus"));
        EXPECT_EQ(property("RunState").toString(), QStringLiteral("idle"));
        // An idle focus phase reports its full 1500 s, and EndDate is 0.0 while there is no end
        // date.
        EXPECT_EQ(property("Remaining").toInt(), 1500);
        EXPECT_EQ(property("EndDate").toDouble(), 0.0);
        EXPECT_EQ(property("SessionID").toString(), uuidText(model().sessionID()));
        model().toggle();
        EXPECT_EQ(property("RunState").toString(), QStringLiteral("running"));
        // EndDate is the end instant in Unix seconds.
        EXPECT_DOUBLE_EQ(property("EndDate").toDouble(), model().endDate()->toUnix());

        // Quit over the bus is the user's quit; idle, so without a question.
        model().resetSession();
        // The model was reset to idle, so the bus quit terminates without a question, and the call
        // still gets a reply that is not an error.
        QDBusPendingCall quit = other.asyncCall(QDBusMessage::createMethodCall(
            QLatin1String(SingleInstance::kBusName), QLatin1String(SingleInstance::kObjectPath),
            QLatin1String(SingleInstance::kInterface), QStringLiteral("Quit")));
        ASSERT_TRUE(waitUntil([&] { return terminations == 1; }));
        EXPECT_FALSE(quit.isError());
    }
    // Closed after the block, once the connection object is gone.
    QDBusConnection::disconnectFromBus(copy);
    delegate.reset();
    // Destroying the delegate gives up the single-instance name.
    EXPECT_FALSE(
        session.interface()->isServiceRegistered(QLatin1String(SingleInstance::kBusName)).value());
}

namespace {

// Counts the hand-overs a running copy hears.
class ShowCounter : public QObject {
    Q_OBJECT
public:
    int count = 0;
public Q_SLOTS:
    void seen() { ++count; }
};

// Collects the PropertiesChanged signals of the status object.
class PropertyWatcher : public QObject {
    Q_OBJECT
public:
    // One map of changed values per signal, oldest first.
    QList<QVariantMap> changes;

public Q_SLOTS:
    // Every change arrives with its values in full: the interface is always the status one and no
    // names are only invalidated.
    void propertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList& invalidated) {
        EXPECT_EQ(interface, QLatin1String(SingleInstance::kInterface));
        EXPECT_TRUE(invalidated.isEmpty());
        changes.append(changed);
    }
};

}  // namespace

// Another connection holds the name first, so the launched copy finds it taken: it terminates,
// sends the show request to the holder and leaves the saved session in place.
TEST_F(Delegate, ACopyThatCannotOwnTheNameHandsOverAndLeavesTheTimerAlone) {
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) GTEST_SKIP() << "no session bus (run under scripts/with-desktop)";
    const QString name = QStringLiteral("running-copy");
    {
        QDBusConnection running = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        // Taking the name before launch is what makes the delegate the second copy.
        ASSERT_TRUE(running.registerService(QLatin1String(SingleInstance::kBusName)));
        ShowCounter shows;
        // An empty service matches the signal from any sender.
        ASSERT_TRUE(running.connect(QString(), QLatin1String(SingleInstance::kObjectPath),
                                    QLatin1String(SingleInstance::kInterface),
                                    QLatin1String(SingleInstance::kShowIsland), &shows,
                                    SLOT(seen())));
        // A running focus phase, saved for the copy that owns the name.
        make();
        // Resetting the delegate right after starting focus leaves that running session saved in
        // the defaults file.
        model().toggle();
        delegate.reset();
        // The defaults file inside the test directory, read directly to see what is stored.
        const QString file = dir.filePath(QStringLiteral("dev.tarnwhistle.app.json"));
        ASSERT_TRUE(UserDefaults(file).data(QStringLiteral("activeTimerSession")).has_value());

        launch(session);
        // Termination is requested during launch itself, before launch returns.
        EXPECT_EQ(terminations, 1);
        EXPECT_TRUE(waitUntil([&] { return shows.count == 1; }));
        // The saved session is still there for the copy that stays.
        EXPECT_TRUE(UserDefaults(file).data(QStringLiteral("activeTimerSession")).has_value());
        // The name is given up before the connection closes, so later tests find it free.
        running.unregisterService(QLatin1String(SingleInstance::kBusName));
    }
    QDBusConnection::disconnectFromBus(name);
}

// Several properties changing in one step arrive as one PropertiesChanged signal that carries only
// the changed values.
TEST_F(Delegate, StatusChangesAreAnnouncedOncePerTurn) {
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) GTEST_SKIP() << "no session bus (run under scripts/with-desktop)";
    launch(session);
    const QString name = QStringLiteral("status-watcher");
    {
        QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        PropertyWatcher watcher;
        // The match has no sender filter, so any PropertiesChanged on the status object path
        // reaches the watcher.
        ASSERT_TRUE(other.connect(QString(), QLatin1String(SingleInstance::kObjectPath),
                                  QStringLiteral("org.freedesktop.DBus.Properties"),
                                  QStringLiteral("PropertiesChanged"), &watcher,
                                  SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
        // A round trip, so that the match rule is in place before anything changes.
        other.interface()->isServiceRegistered(QLatin1String(SingleInstance::kBusName));

        // Starting changes the run state, the end date and the session at once: one signal.
        model().toggle();
        ASSERT_TRUE(waitUntil([&] { return !watcher.changes.isEmpty(); }));
        // Exactly one signal for the start, although RunState, EndDate and the session all
        // changed.
        ASSERT_EQ(watcher.changes.size(), 1);
        const QVariantMap started = watcher.changes.takeFirst();
        EXPECT_EQ(started.value(QStringLiteral("RunState")).toString(), QStringLiteral("running"));
        EXPECT_DOUBLE_EQ(started.value(QStringLiteral("EndDate")).toDouble(),
                         model().endDate()->toUnix());
        // Mode did not change, so it is not sent.
        EXPECT_FALSE(started.contains(QStringLiteral("Mode")));

        // The seconds of the countdown are not announced (a listener counts down to EndDate);
        // pausing is.
        scheduler.advance(1);
        model().toggle();
        ASSERT_TRUE(waitUntil([&] { return !watcher.changes.isEmpty(); }));
        const QVariantMap paused = watcher.changes.takeFirst();
        EXPECT_EQ(paused.value(QStringLiteral("RunState")).toString(), QStringLiteral("paused"));
        // Remaining changed on the second before pausing, and it is still not part of the pause
        // signal.
        EXPECT_FALSE(paused.contains(QStringLiteral("Remaining")));
        // No further signal followed the pause.
        EXPECT_TRUE(watcher.changes.isEmpty());
    }
    // Closes the watcher's connection once its object is gone.
    QDBusConnection::disconnectFromBus(name);
}

#include "AppDelegateTest.moc"
