// The welcome tour: its steps, the automatic advance on a fake clock, the endings and replays,
// and its window's buttons and keys used for real on the test desktop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <functional>
#include <memory>

#include "common/TestSupport.h"
#include "platform/fake/FakeReducedMotion.h"
#include "settings/FirstRunTour.h"
#include "settings/FirstRunTourController.h"
#include "settings/FirstRunTourParts.h"
#include "settings/FirstRunTourView.h"
#include "settings/FirstRunTourWindow.h"
#include "timer/TimerFixture.h"

namespace tw::test {
namespace {

using Step = FirstRunStep;

// The step state on its own. Back on the first step leaves it where it is. Advance returns true
// for each of the three moves and false on the last step, where the step stays. position counts
// from zero, so the fourth step is 3.
TEST(FirstRunTourStateTest, AdvanceAndBack) {
    FirstRunTourState s;
    EXPECT_EQ(s.step, Step::notch);
    s.back();
    EXPECT_EQ(s.step, Step::notch);
    for (const Step expected : {Step::shortcut, Step::distractions, Step::firstSession}) {
        EXPECT_TRUE(s.advance());
        EXPECT_EQ(s.step, expected);
    }
    // Past the last step advance reports false and does not wrap or move, so the step is still the
    // last one.
    EXPECT_FALSE(s.advance());
    EXPECT_EQ(s.step, Step::firstSession);
    EXPECT_TRUE(s.isLast());
    s.back();
    EXPECT_EQ(s.step, Step::distractions);
    EXPECT_EQ(position(Step::firstSession), 3);
}

// stateChanged fires on every call that assigns a step, even one that leaves it unchanged. The
// four calls here are back on the first step, advance, setStep and a failed advance, which gives
// four signals.
TEST(FirstRunTourProgressTest, PublishesEveryAssignment) {
    FirstRunTourProgress p;
    EXPECT_EQ(p.state().step, Step::notch);
    EXPECT_EQ(p.fraction(), 0);
    int states = 0;
    QList<double> fractions;
    QObject::connect(&p, &FirstRunTourProgress::stateChanged, [&] { ++states; });
    QObject::connect(&p, &FirstRunTourProgress::fractionChanged, [&](double f) { fractions << f; });
    p.back();  // stays, and still says so
    p.advance();
    p.setStep(Step::firstSession);
    EXPECT_FALSE(p.advance());
    EXPECT_EQ(states, 4);
    // fractionChanged fires once for each setFraction, with the value clamped to 0…1, so the
    // sequence 0, 1, 2 is published as 0, 1, 1.
    p.setFraction(0);
    p.setFraction(1, 7.5);
    p.setFraction(2);  // kept within 0…1
    EXPECT_EQ(fractions, (QList<double>{0, 1, 1}));
    // setFraction(2) was called without a duration, and the duration now reads 0. The 7.5 given
    // one call earlier is therefore not kept by later calls.
    EXPECT_EQ(p.fractionDuration(), 0);
}

// Pins each step's symbol name, title and body text exactly. It then scans every step's wording
// for words that belong to another desktop.
TEST(FirstRunTourTextTest, StepsInTheWordsOfThisDesktop) {
    const struct {
        Step step;
        const char* symbol;
        const char* title;
        const char* text;
    } steps[] = {
        {Step::notch, "menubar.rectangle", "This is your island.",
         "Your timer lives up here, at the top edge of the screen. No window to keep on top, no "
         "taskbar entry to hunt for. Click the island any time to open it."},
        {Step::shortcut, "keyboard", "Start without stopping.",
         "Press Ctrl+Alt+Space from any app to start or pause a session. You never have to leave "
         "the work to work the timer."},
        {Step::distractions, "eye.slash", "Pick what pulls you away.",
         "Apps you choose hide for the length of a session \u2014 hidden, never quit, so nothing "
         "is lost. Sites you block get a ten-second warning first, in Firefox, Chrome, Chromium, "
         "Brave and Edge."},
        {Step::firstSession, "timer", "Twenty-five minutes. That's it.",
         "Start a session and get to work. When it ends the island tells you what it was worth, "
         "and the break is already on the clock."},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(tourtext::symbol(s.step), QString::fromUtf8(s.symbol));
        EXPECT_EQ(tourtext::title(s.step), QString::fromUtf8(s.title));
        EXPECT_EQ(tourtext::text(s.step), QString::fromUtf8(s.text));
    }
    // Nothing that does not exist here.
    for (const Step step : kAllFirstRunSteps) {
        // Joining title and text lets one contains check cover both strings of the step.
        const QString all = tourtext::title(step) + tourtext::text(step);
        for (const char* word : {"notch", "Dock", "Mac", "menu bar", "Safari", "Arc", "\u2303"})
            EXPECT_FALSE(all.contains(QString::fromUtf8(word))) << word;
    }
    // The accessible name counts steps from 1: shortcut sits at position 1 and is read as step 2
    // of 4.
    EXPECT_EQ(tourtext::accessibleName(Step::shortcut),
              QStringLiteral("Welcome to Tarnwhistle, step 2 of 4"));
}

// A tour controller over the timer fixture's model, defaults and fake clock, plus a fake
// reduced-motion setting whose flag tests flip. The three callbacks count settings opens and
// browser-access requests, and answer the access query from granted, which tests change between
// calls.
class FirstRunTourTest : public TimerFixture {
public:
    FakeReducedMotion motion;
    std::unique_ptr<FirstRunTourController> tour;
    int settingsOpened = 0;
    int accessRequests = 0;
    bool granted = false;

    void SetUp() override {
        // The widget tests need a QApplication. Under a plain core application every test of this
        // fixture is skipped before anything is built.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            GTEST_SKIP() << "needs a display (run under scripts/with-desktop)";
        // make() is called before the controller is built, since the controller takes *model.
        make();
        tour = std::make_unique<FirstRunTourController>(*model, defaults, clock, &motion);
        tour->onOpenSettings = [this] { ++settingsOpened; };
        tour->onRequestBrowserAccess = [this] { ++accessRequests; };
        tour->browserAccessGranted = [this] { return granted; };
    }
    // Destroys the controller, and any window it made, in TearDown, before the fixture's own
    // teardown runs.
    void TearDown() override { tour.reset(); }

    // Shows the tour and waits up to kEventWaitMs for its window to be exposed, so clicks and keys
    // land on a mapped window.
    void showAndWait() {
        tour->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tour->window(), tw::test::kEventWaitMs));
    }
    // window() is null until the first show, so view() is only valid after showAndWait.
    FirstRunTourView& view() { return *tour->window()->view(); }
    Step step() { return tour->progress().state().step; }
    bool seen() { return defaults.boolValue(QStringLiteral("firstRunTourSeen")); }
    // Asserting visibility first makes a click on a hidden button fail with the button's text
    // instead of passing unnoticed.
    void click(QPushButton* button) {
        ASSERT_TRUE(button->isVisible()) << button->text().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // A key as the desktop delivers it: to the widget with the keyboard focus.
    void press(Qt::Key key) {
        QWidget* focus = QApplication::focusWidget();
        // When no widget has focus, or the focus is in another window, the key goes to the view
        // itself.
        QTest::keyClick(focus && focus->window() == tour->window() ? focus : &view(), key);
    }
};

// Left alone, each step waits 7.5 s on the fake clock and then moves on. After the fourth step's
// wait the tour starts a focus session, hides its window, marks itself seen and stops advancing.
TEST_F(FirstRunTourTest, AFirstLaunchLeftAloneShowsFourStepsThenStartsASession) {
    EXPECT_TRUE(tour->shouldShow());
    EXPECT_FALSE(tour->window());
    showAndWait();
    FirstRunTourWindow* window = tour->window();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Welcome to Tarnwhistle"));
    // On show the fraction goes to 1 over 7.5 s, the same length each step waits before advancing.
    EXPECT_EQ(tour->progress().fraction(), 1);
    EXPECT_EQ(tour->progress().fractionDuration(), 7.5);

    for (const Step expected : kAllFirstRunSteps) {
        EXPECT_EQ(step(), expected);
        // 7.49 plus 0.01 is exactly 7.5 s. One hundredth short, the step has not moved and no
        // session has started.
        clock.advance(7.49);
        EXPECT_EQ(step(), expected);
        EXPECT_EQ(model->runState(), RunState::idle);
        clock.advance(0.01);
    }
    EXPECT_EQ(model->mode(), Mode::focus);
    EXPECT_EQ(model->runState(), RunState::running);
    EXPECT_FALSE(window->isVisible());
    // seen() reads firstRunTourSeen from defaults, and once it is set shouldShow answers false.
    EXPECT_TRUE(seen());
    EXPECT_FALSE(tour->shouldShow());
    EXPECT_FALSE(tour->advancing());
}

// A Next click three seconds into the second step restarts the wait. The third step still needs
// its full 7.5 s: it has not moved at 7.4 and moves at 7.5.
TEST_F(FirstRunTourTest, NextOnTheSecondStepRestartsTheTimerOnTheThird) {
    showAndWait();
    clock.advance(7.5);
    ASSERT_EQ(step(), Step::shortcut);
    clock.advance(3);
    click(view().nextButton());
    EXPECT_EQ(step(), Step::distractions);
    clock.advance(7.4);
    EXPECT_EQ(step(), Step::distractions);
    clock.advance(0.1);
    EXPECT_EQ(step(), Step::firstSession);
}

// Back is hidden on the first step and shown from the second. Back after 5 s on the second step
// returns to the first, and the wait counts from zero, not from the 5 s already spent.
TEST_F(FirstRunTourTest, BackIsNotOfferedOnTheFirstStep) {
    showAndWait();
    EXPECT_FALSE(view().backButton()->isVisible());
    click(view().nextButton());
    ASSERT_EQ(step(), Step::shortcut);
    EXPECT_TRUE(view().backButton()->isVisible());
    clock.advance(5);
    click(view().backButton());
    EXPECT_EQ(step(), Step::notch);
    EXPECT_FALSE(view().backButton()->isVisible());
    clock.advance(7.4);  // the step's time starts again
    EXPECT_EQ(step(), Step::notch);
    clock.advance(0.1);
    EXPECT_EQ(step(), Step::shortcut);
}

// Three ways of ending, each tried on the first and on the last step. Every one hides the window,
// marks the tour seen and cancels the advance. A minute on the clock, well past one step's 7.5 s,
// then starts no session.
TEST_F(FirstRunTourTest, SkipEscapeAndTheCloseButtonEndItWithoutASession) {
    const struct {
        const char* way;
        std::function<void(FirstRunTourTest&)> end;
    } ways[] = {
        {"Skip", [](FirstRunTourTest& t) { t.click(t.view().skipButton()); }},
        {"Escape", [](FirstRunTourTest& t) { t.press(Qt::Key_Escape); }},
        {"close button", [](FirstRunTourTest& t) { t.tour->window()->windowHandle()->close(); }},
    };
    for (const auto& w : ways) {
        for (const Step at : {Step::notch, Step::firstSession}) {
            // Labels each case with its way of ending and its zero-based step, so a failure shows
            // which pair broke.
            SCOPED_TRACE(std::string(w.way) + " at step " + std::to_string(position(at)));
            // Clearing the seen flag before each show means seen() being true afterwards comes
            // from this ending alone.
            defaults.remove(QStringLiteral("firstRunTourSeen"));
            showAndWait();
            while (step() != at) click(view().nextButton());
            w.end(*this);
            EXPECT_FALSE(tour->window()->isVisible());
            EXPECT_TRUE(seen());
            EXPECT_FALSE(tour->advancing());
            clock.advance(60);
            EXPECT_EQ(model->runState(), RunState::idle);
            // Ending leaves the step where it was; only the next show goes back to the first step,
            // as the second-show test checks.
            EXPECT_EQ(step(), at);
        }
    }
}

// A replay never changes the timer, whether it ends by itself or through the last step's button. A
// first-run tour shown while a session runs leaves that session running.
TEST_F(FirstRunTourTest, ReplaysNeverStartOrPauseASession) {
    // A replay while a session runs, left to finish by itself.
    model->toggle();
    tour->setIsReplay(true);
    showAndWait();
    // 30 s is four steps of 7.5 s, so the automatic advance runs through all four steps and ends
    // the tour.
    clock.advance(30);
    EXPECT_EQ(model->runState(), RunState::running);
    EXPECT_FALSE(tour->window()->isVisible());
    // Ending clears the replay flag, so it is set again before the second replay.
    EXPECT_FALSE(tour->isReplay());

    // A replay while idle, finished with "Start my first session".
    model->resetSession();
    ASSERT_EQ(model->runState(), RunState::idle);
    tour->setIsReplay(true);
    showAndWait();
    while (step() != Step::firstSession) click(view().nextButton());
    EXPECT_EQ(view().nextButton()->text(), QStringLiteral("Start my first session"));
    click(view().nextButton());
    // On a replay the last button still reads "Start my first session", yet clicking it leaves the
    // timer idle.
    EXPECT_EQ(model->runState(), RunState::idle);
    EXPECT_FALSE(tour->isReplay());

    // Not a replay, but a session already running: it is left as it is, not paused.
    model->toggle();
    // setIsReplay is not called, and the tour runs its 30 s to the end with the earlier session
    // still running.
    showAndWait();
    clock.advance(30);
    EXPECT_EQ(model->runState(), RunState::running);
}

// A second show keeps the same window object but resets it to the first step, with the counter and
// the 7.5 s wait starting afresh.
TEST_F(FirstRunTourTest, ASecondShowReusesTheWindowAndStartsAtTheFirstStep) {
    showAndWait();
    FirstRunTourWindow* first = tour->window();
    click(view().nextButton());
    click(view().nextButton());
    click(view().skipButton());
    ASSERT_FALSE(first->isVisible());

    showAndWait();
    EXPECT_EQ(tour->window(), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(step(), Step::notch);
    // The counter shows position + 1 of 4, so the first step reads 1 of 4.
    EXPECT_EQ(view().counterLabel()->text(), QStringLiteral("1 of 4"));
    clock.advance(7.5);
    EXPECT_EQ(step(), Step::shortcut);
}

// Return and Enter act as Next wherever the focus is. On the last step the same key presses "Start
// my first session", which starts the session and hides the window.
TEST_F(FirstRunTourTest, ReturnIsNextWhereverTheFocusIs) {
    showAndWait();
    press(Qt::Key_Return);
    EXPECT_EQ(step(), Step::shortcut);
    // With the focus on Back, Enter still moves forward, to the third step.
    view().backButton()->setFocus();
    press(Qt::Key_Enter);
    EXPECT_EQ(step(), Step::distractions);
    press(Qt::Key_Return);
    press(Qt::Key_Return);  // "Start my first session"
    EXPECT_EQ(model->runState(), RunState::running);
    EXPECT_FALSE(tour->window()->isVisible());
}

// setStep drives the view directly. Every label, the tile's symbol, the counter, the accessible
// name, the distractions panel and the Next text follow the progress's step.
TEST_F(FirstRunTourTest, TheViewShowsEachStep) {
    showAndWait();
    for (const Step s : kAllFirstRunSteps) {
        SCOPED_TRACE(position(s));
        tour->progress().setStep(s);
        EXPECT_EQ(view().titleLabel()->text(), tourtext::title(s));
        EXPECT_EQ(view().textLabel()->text(), tourtext::text(s));
        EXPECT_EQ(view().tile()->symbol(), tourtext::symbol(s));
        EXPECT_EQ(view().counterLabel()->text(),
                  QString::number(position(s) + 1) + QStringLiteral(" of 4"));
        EXPECT_EQ(view().accessibleName(), tourtext::accessibleName(s));
        // The distractions panel is visible on the distractions step only.
        EXPECT_EQ(view().distractionsPanel()->isVisible(), s == Step::distractions);
        EXPECT_EQ(view().nextButton()->text(), s == Step::firstSession
                                                   ? QStringLiteral("Start my first session")
                                                   : QStringLiteral("Next"));
    }
    EXPECT_EQ(view().skipButton()->accessibleDescription(),
              QStringLiteral("Closes the tour; it will not be shown again"));
}

// The browser button on the distractions step. A refused request keeps the button enabled and
// shows a hint. After a grant it reads "Browsers connected" and is disabled. The settings button
// opens settings without moving the step.
TEST_F(FirstRunTourTest, BrowserControlOnTheDistractionsStep) {
    showAndWait();
    click(view().nextButton());
    click(view().nextButton());
    ASSERT_EQ(step(), Step::distractions);
    QPushButton* access = view().accessButton();
    EXPECT_TRUE(view().extensionLabel()->isVisible());
    EXPECT_EQ(access->text(), QStringLiteral("Connect browsers"));
    EXPECT_TRUE(access->isEnabled());
    EXPECT_FALSE(view().hintLabel()->isVisible());

    // Refused (no extension): the button stays, and the view says what to do.
    click(access);
    // granted is still false, so the request is counted but access is not given.
    EXPECT_EQ(accessRequests, 1);
    EXPECT_TRUE(access->isEnabled());
    EXPECT_TRUE(view().hintLabel()->isVisible());
    EXPECT_EQ(view().hintLabel()->text(),
              QStringLiteral("Add the Tarnwhistle extension to your browser, then try again."));

    // The extension connects; the site blocker's status changes.
    granted = true;
    // Setting granted to true does not update the view alone; calling browserAccessChanged
    // afterwards is what changes the button and hides the hint.
    tour->browserAccessChanged();
    EXPECT_EQ(access->text(), QStringLiteral("Browsers connected"));
    EXPECT_FALSE(access->isEnabled());
    EXPECT_FALSE(view().hintLabel()->isVisible());

    click(view().settingsButton());
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_EQ(step(), Step::distractions);
}

// The current dot is 22 wide and the others 8. A move eases over kSpringMs, or with reduced motion
// takes kReducedMs with no easing. finishAnimation jumps to the final widths.
TEST_F(FirstRunTourTest, TheDotsMoveWithoutMotionWhenMotionIsReduced) {
    showAndWait();
    tourparts::StepDots* dots = view().dots();
    dots->finishAnimation();
    EXPECT_EQ(dots->widths(), (QList<double>{22, 8, 8, 8}));
    click(view().nextButton());
    EXPECT_EQ(dots->lastDuration(), tourparts::StepDots::kSpringMs);
    EXPECT_TRUE(dots->lastEased());
    // reduced is read at each step change, so flipping it between clicks affects only the
    // following move.
    motion.reduced = true;
    click(view().nextButton());
    EXPECT_EQ(dots->lastDuration(), tourparts::StepDots::kReducedMs);
    EXPECT_FALSE(dots->lastEased());
    dots->finishAnimation();
    // After two Nexts the third dot is current: 8, 8, 22, 8.
    EXPECT_EQ(dots->widths(), (QList<double>{8, 8, 22, 8}));
    const QList<QColor> colors = dots->colors();
    // The visited first dot shares the current dot's colour, and the fourth, still ahead, differs.
    EXPECT_EQ(colors[0], colors[2]);
    EXPECT_NE(colors[2], colors[3]);
}

// The window stays on top at 520 × 470 with the view filling it. Dragging empty background by (40,
// 25) moves the window by that same offset.
TEST_F(FirstRunTourTest, TheWindowStaysAboveAndMovesWhenItsBackgroundIsDragged) {
    showAndWait();
    FirstRunTourWindow* window = tour->window();
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(window->size(), QSize(520, 470));
    EXPECT_EQ(view().size(), QSize(520, 470));

    const QPoint before = window->pos();
    const QPoint grab(view().width() / 2, view().height() - 60);  // empty background
    // childAt returning null proves the grab point, mid-width and 60 px above the bottom, is on no
    // child widget, so the press goes to the view itself.
    ASSERT_EQ(view().childAt(grab), nullptr);
    QTest::mousePress(&view(), Qt::LeftButton, {}, grab);
    QTest::mouseMove(&view(), grab + QPoint(40, 25));
    QTest::mouseRelease(&view(), Qt::LeftButton, {}, grab + QPoint(40, 25));
    EXPECT_EQ(window->pos(), before + QPoint(40, 25));
}

// next() before any show moves the step but starts no wait, and a minute later still no window
// exists.
TEST_F(FirstRunTourTest, WithoutAWindowNothingAdvances) {
    tour->next();  // never shown: the step moves, no timer starts
    EXPECT_FALSE(tour->advancing());
    clock.advance(60);
    EXPECT_FALSE(tour->window());
}

// Destroying the controller cancels its pending wait. A minute covers all four 7.5 s waits, yet no
// session starts.
TEST_F(FirstRunTourTest, APendingAdvanceOutlivesNoController) {
    showAndWait();
    tour.reset();
    clock.advance(60);  // the advance was cancelled with its controller
    EXPECT_EQ(model->runState(), RunState::idle);
}

}  // namespace
}  // namespace tw::test
