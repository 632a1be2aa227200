/*
 * Checks what a screen reader gets from the island view: each state case builds a view, brings the
 * fixture's model and clock to a moment and compares the root's children, read through spoken(),
 * with the lines a reader would say. The other tests work the elements through their action and
 * value interfaces, open the task picker's menu, follow elements whose controls close, and catch
 * posted events through a sink that writes into recordedEvents. build() must run before root(),
 * named() or press() is used, since they all read the view it creates.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <cctype>
#include <functional>
#include <memory>

#include "common/TestSupport.h"
#include "island/IslandAccessibility.h"
#include "island/IslandFixture.h"
#include "island/IslandState.h"
#include "island/IslandView.h"
#include "support/AccessibleEvents.h"

namespace tw::test {
namespace {

using C = IslandControl;
using Mode = TimerModel::Mode;

// Only the roles the island uses get a word; any other role prints as "role " and its number, so
// an unexpected role shows up in a failed comparison instead of passing unnoticed.
QString roleName(QAccessible::Role role) {
    switch (role) {
        case QAccessible::PushButton:
            return QStringLiteral("button");
        case QAccessible::ButtonMenu:
            return QStringLiteral("menu button");
        case QAccessible::RadioButton:
            return QStringLiteral("radio");
        case QAccessible::CheckBox:
            return QStringLiteral("check box");
        case QAccessible::EditableText:
            return QStringLiteral("edit");
        case QAccessible::StaticText:
            return QStringLiteral("text");
        case QAccessible::ProgressBar:
            return QStringLiteral("progress");
        case QAccessible::SpinBox:
            return QStringLiteral("spin box");
        case QAccessible::Link:
            return QStringLiteral("link");
        case QAccessible::Grouping:
            return QStringLiteral("group");
        default:
            return QStringLiteral("role %1").arg(static_cast<int>(role));
    }
}

// "role | name = value" of one element, as a screen reader would present it.
QString spoken(QAccessibleInterface* iface) {
    // A null child prints as "(none)", so a missing element reads plainly in a failed comparison
    // instead of crashing the test.
    if (!iface) return QStringLiteral("(none)");
    QString s = roleName(iface->role()) + QStringLiteral(" | ") + iface->text(QAccessible::Name);
    // The value is appended only when there is one: "button | Reset" has none, while "edit |
    // Remaining time = 25:00" has one.
    const QString value = iface->text(QAccessible::Value);
    if (!value.isEmpty()) s += QStringLiteral(" = ") + value;
    return s;
}

// The events posted while an assistive technology listens, as "event | element name".
QStringList* recordedEvents = nullptr;
// Does nothing while recordedEvents is null, so events posted outside ChangesAreReported are
// dropped; the type is written as a number, the same form the test's has() lambda builds.
void recordEvent(QAccessibleEvent* event) {
    if (!recordedEvents) return;
    QAccessibleInterface* iface = event->accessibleInterface();
    QString name = iface ? iface->text(QAccessible::Name) : QString();
    // An element left without an object has no name, so an invalid island element is recorded as
    // "#" and its control's number; ChangesAreReported looks for the start/pause control's hide
    // event in exactly that form.
    if (iface && !iface->object()) {
        // An element of a control that went away has no name any more: say which one it was.
        if (auto* e = dynamic_cast<islandaccess::IslandElementAccessible*>(iface))
            if (!e->isValid()) name = QStringLiteral("#%1").arg(static_cast<int>(e->control()));
    }
    *recordedEvents << QStringLiteral("%1 | %2").arg(static_cast<int>(event->type())).arg(name);
}

// view is declared after state, so at teardown the view is destroyed first and never outlives the
// state it was built from.
class IslandAccessTest : public IslandFixture {
public:
    std::unique_ptr<IslandState> state;
    std::unique_ptr<IslandView> view;
    // The names of the state's requests, in the order the view made them.
    QStringList requests;

    void SetUp() override {
        // The view needs widgets; under a bare QCoreApplication, as in a run without a display,
        // every test of this fixture is skipped.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            GTEST_SKIP() << "needs a display (run under scripts/with-desktop)";
    }

    // Each call replaces the state and view; the request callbacks only record names, so a test
    // checks what the view asked for instead of a real expand or collapse.
    IslandView& build(IslandMetrics metrics, bool expanded = true) {
        state = std::make_unique<IslandState>(metrics);
        state->requestExpand = [this] { requests << QStringLiteral("expand"); };
        state->requestCollapse = [this] { requests << QStringLiteral("collapse"); };
        state->requestToggleTimer = [this] { requests << QStringLiteral("toggleTimer"); };
        state->requestHistory = [this] { requests << QStringLiteral("history"); };
        view = std::make_unique<IslandView>(model, *state, prefs);
        // Motion is turned off and the animations finished before anything is read, so element
        // rectangles are final rather than taken mid-animation.
        view->reduceMotion = [] { return true; };
        state->setExpanded(expanded);
        view->show();
        // EXPECT rather than ASSERT, since gtest's ASSERT macros can only return from a function
        // returning void.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get(), tw::test::kEventWaitMs));
        view->finishAnimations();
        return *view;
    }

    QAccessibleInterface* root() { return QAccessible::queryAccessibleInterface(view.get()); }

    // The spoken lines of the root's children, in index order, the order a reader walks them.
    QStringList children() {
        QStringList out;
        QAccessibleInterface* r = root();
        for (int i = 0; i < r->childCount(); ++i) out << spoken(r->child(i));
        return out;
    }

    // The child named `name`, or null.
    QAccessibleInterface* named(const QString& name) {
        // A linear search for the first child whose name matches exactly; a name that is absent or
        // that changed gives null.
        QAccessibleInterface* r = root();
        for (int i = 0; i < r->childCount(); ++i)
            if (r->child(i)->text(QAccessible::Name) == name) return r->child(i);
        return nullptr;
    }

    // The ASSERTs end only this helper, not the calling test, so a missing element shows as a
    // failure while the test goes on; the action is checked to be offered before it is done, which
    // fails for controls that drop press when disabled.
    void press(const QString& name,
               const QString& action = QAccessibleActionInterface::pressAction()) {
        QAccessibleInterface* e = named(name);
        ASSERT_NE(e, nullptr) << name.toStdString();
        ASSERT_NE(e->actionInterface(), nullptr);
        EXPECT_TRUE(e->actionInterface()->actionNames().contains(action)) << name.toStdString();
        e->actionInterface()->doAction(action);
    }

    // A new id each time keeps each card distinct; the 25-minute summary is what the expected
    // group text reads as "25 min focused".
    CompletionCelebration focusCard(bool quotePrompt) {
        CompletionCelebration card;
        card.id = QUuid::createUuid();
        card.summary = TimerModel::SessionSummary{25, 0, {}};
        card.showQuotePrompt = quotePrompt;
        return card;
    }
};

struct StateCase {
    const char* name;
    std::function<void(IslandAccessTest&)> setUp;
    QStringList expected;
    // Lets gtest print a case by its name rather than as the struct's bytes.
    friend void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }
};

class IslandAccessStates : public IslandAccessTest,
                           public ::testing::WithParamInterface<StateCase> {};

// The eight elements of the two length chips, which every expanded notch case lists after its
// transport buttons.
const QStringList kChips = {
    "spin box | Set focus length = 25",      "button | Decrease focus length",
    "edit | Focus duration in minutes = 25", "button | Increase focus length",
    "spin box | Set break length = 5",       "button | Decrease break length",
    "edit | Break duration in minutes = 5",  "button | Increase break length",
};

const StateCase kStates[] = {
    {"idle", [](IslandAccessTest& t) { t.build(notchMetrics()); },
     QStringList{"button | Detach from the top edge and float as a pill", "button | Settings",
                 "radio | Select Focus phase = Selected",
                 "radio | Select Break phase = Not selected", "edit | Remaining time = 25:00",
                 "progress | Session progress = 0%", "button | Reset",
                 "button | Start (Ctrl+Alt+Space)", "button | Skip"} +
         kChips + QStringList{"link | Today: 0m · 0 sessions"}},
    {"running",
     [](IslandAccessTest& t) {
         t.build(notchMetrics());
         t.startFocus();
         // One minute of a 25-minute focus: 1440 of 1500 seconds remain, 24:00, and 60/1500 is 4%
         // progress; Today shows 1m.
         t.clock.advance(60);
     },
     QStringList{"button | Detach from the top edge and float as a pill", "button | Settings",
                 "radio | Select Focus phase = Selected",
                 "radio | Select Break phase = Not selected", "edit | Remaining time = 24:00",
                 "progress | Session progress = 4%", "button | Reset",
                 "button | Pause (Ctrl+Alt+Space)", "button | Skip"} +
         kChips + QStringList{"link | Today: 1m · 0 sessions"}},
    {"paused",
     [](IslandAccessTest& t) {
         t.build(notchMetrics());
         t.startFocus();
         // 90 seconds in gives 23:30 and 6%; toggle then pauses, so the button reads Start again.
         t.clock.advance(90);
         t.model.toggle();
     },
     QStringList{"button | Detach from the top edge and float as a pill", "button | Settings",
                 "radio | Select Focus phase = Selected",
                 "radio | Select Break phase = Not selected", "edit | Remaining time = 23:30",
                 "progress | Session progress = 6%", "button | Reset",
                 "button | Start (Ctrl+Alt+Space)", "button | Skip"} +
         kChips + QStringList{"link | Today: 1m · 0 sessions"}},
    {"undo, warning and task picker",
     [](IslandAccessTest& t) {
         // Set before build, so the view is made with the task picker enabled and the shortcut
         // warning present.
         t.prefs.setTickTickEnabled(true);
         t.prefs.setShortcutError(QStringLiteral("The system refused Ctrl+Alt+Space."));
         t.build(notchMetrics());
         const FocusTask write{QStringLiteral("t1"), QStringLiteral("p1"),
                               QStringLiteral("Write report")};
         FocusTaskSource hook;
         hook.tasks = [=] { return std::vector<FocusTask>{write}; };
         hook.selected = [=] { return std::optional<FocusTask>(write); };
         t.view->setTaskPickerHook(hook);
         t.startFocus();
         t.clock.advance(30);
         // Resetting after 30 seconds puts the time back to 25:00 and leaves the undo link after
         // the other rows.
         t.model.reset(QStringLiteral("Session reset"));
     },
     QStringList{"button | Detach from the top edge and float as a pill", "button | Settings",
                 "radio | Select Focus phase = Selected",
                 "radio | Select Break phase = Not selected", "edit | Remaining time = 25:00",
                 "progress | Session progress = 0%", "button | Reset",
                 "button | Start (Ctrl+Alt+Space)", "button | Skip"} +
         kChips +
         QStringList{"link | Today: 0m · 0 sessions", "link | Undo session reset",
                     "menu button | Pick a task = Write report",
                     "button | Shortcut unavailable. Change the start/pause shortcut in Settings"}},
    {"mini",
     [](IslandAccessTest& t) { t.build(pillMetrics()); },
     {"edit | Remaining time = 25:00", "progress | Session progress = 0%", "button | Reset",
      "button | Start (Ctrl+Alt+Space)", "button | Skip", "link | Today: 0m · 0 sessions",
      "menu button | More actions"}},
    {"closed pill, hovered",
     [](IslandAccessTest& t) {
         // Built collapsed; hovering is what brings out the closed pill's few controls.
         t.build(pillMetrics(), false);
         t.state->setHovering(true);
     },
     {"text | Remaining time = 25:00", "progress | Session progress = 0%", "button | Start focus",
      "menu button | More actions"}},
    {"closed notch, idle", [](IslandAccessTest& t) { t.build(notchMetrics(), false); }, {}},
    {"blocked site",
     [](IslandAccessTest& t) {
         t.build(notchMetrics());
         t.startFocus();
         // While a site is shown as blocked, the island offers that one text line and nothing
         // else.
         t.state->setBlockedSite(QStringLiteral("news.example"));
     },
     {"text | news.example blocked, 25:00 left. Back to your focus"}},
    {"celebration",
     [](IslandAccessTest& t) {
         t.build(pillMetrics());
         CompletionCelebration card = t.focusCard(true);
         card.onStartBreak = [] {};
         t.state->setCelebration(card);
     },
     {"group | Focus complete! Nice work. Enjoy your break. 25 min focused",
      "edit | Enjoying Tarnwhistle? Share a sentence.",
      "check box | You may quote this on the site", "button | Send"}},
};

// Beyond the list, every child must be valid, visible, inside the view's screen rectangle and
// found again at its own index under the root.
TEST_P(IslandAccessStates, ChildrenSayWhatTheIslandShows) {
    GetParam().setUp(*this);
    QAccessibleInterface* r = root();
    ASSERT_NE(r, nullptr);
    EXPECT_NE(dynamic_cast<islandaccess::IslandAccessible*>(r), nullptr);
    EXPECT_EQ(children().join('\n').toStdString(), GetParam().expected.join('\n').toStdString());

    // Every child lies inside the view on the screen, says it is shown and is its parent's.
    const QRect screen(view->mapToGlobal(QPoint(0, 0)), view->size());
    for (int i = 0; i < r->childCount(); ++i) {
        QAccessibleInterface* c = r->child(i);
        SCOPED_TRACE(spoken(c).toStdString());
        EXPECT_TRUE(c->isValid());
        EXPECT_FALSE(c->rect().isEmpty());
        EXPECT_TRUE(screen.contains(c->rect()));
        EXPECT_FALSE(c->state().invisible);
        EXPECT_EQ(c->parent(), r);
        EXPECT_EQ(r->indexOfChild(c), i);
    }
}

// Test names may hold only letters, digits and underscores, so each other character becomes '_':
// "closed pill, hovered" gives "closed_pill__hovered".
INSTANTIATE_TEST_SUITE_P(IslandAccess, IslandAccessStates, ::testing::ValuesIn(kStates),
                         [](const auto& info) {
                             std::string n;
                             for (const char ch : std::string(info.param.name))
                                 n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return n;
                         });

TEST_F(IslandAccessTest, DescriptionsStatesAndValues) {
    build(notchMetrics());
    EXPECT_EQ(named("Remaining time")->text(QAccessible::Description),
              "Editable. Type minutes or mm:ss");
    EXPECT_EQ(named("Remaining time")->text(QAccessible::Help),
              "Type minutes or mm:ss, then press Return (up to 120 minutes)");
    EXPECT_EQ(named("Today: 0m · 0 sessions")->text(QAccessible::Description),
              "Opens the last 7 days");
    EXPECT_EQ(named("Set focus length")->text(QAccessible::Description), "Set focus length");
    EXPECT_EQ(named("Focus duration in minutes")->text(QAccessible::Description),
              "Type 1–120 minutes, then press Return");
    EXPECT_TRUE(named("Select Focus phase")->state().checked);
    EXPECT_FALSE(named("Select Break phase")->state().checked);
    EXPECT_TRUE(named("Set focus length")->state().selected);
    EXPECT_TRUE(named("Start (Ctrl+Alt+Space)")->state().focusable);

    QAccessibleValueInterface* chip = named("Set break length")->valueInterface();
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->currentValue().toInt(), 5);
    EXPECT_EQ(chip->minimumValue().toInt(), 1);
    EXPECT_EQ(chip->maximumValue().toInt(), 120);
    // 500 is past the chip's maximum, and the model ends at 120, the top of the range.
    chip->setCurrentValue(500);
    EXPECT_EQ(model.breakMinutes(), 120);
    // At the maximum the increase button is disabled and stops offering press, so a reader cannot
    // step past the end.
    EXPECT_TRUE(named("Increase break length")->state().disabled) << "the end of the range";
    EXPECT_FALSE(named("Increase break length")
                     ->actionInterface()
                     ->actionNames()
                     .contains(QAccessibleActionInterface::pressAction()));

    QAccessibleInterface* progress = named("Session progress");
    ASSERT_NE(progress->valueInterface(), nullptr);
    startFocus();
    // 15 of 25 minutes gives progress 900/1500 = 60 and 10:00 left in the countdown's text.
    clock.advance(15 * 60);
    EXPECT_DOUBLE_EQ(progress->valueInterface()->currentValue().toDouble(), 60.0);
    ASSERT_NE(named("Remaining time")->textInterface(), nullptr);
    EXPECT_EQ(named("Remaining time")->textInterface()->text(0, -1), "10:00");
}

// The task picker tells what went wrong with its list or choice, and its menu, while open, is
// its child: a screen reader reads the tasks there and picks one, and the menu closes as after a
// click.
TEST_F(IslandAccessTest, TaskPickerTellsItsProblemAndOffersItsOpenMenu) {
    prefs.setTickTickEnabled(true);
    build(notchMetrics());
    const FocusTask write{QStringLiteral("t1"), QStringLiteral("p1"),
                          QStringLiteral("Write report")};
    const FocusTask review{QStringLiteral("t2"), QStringLiteral("p1"), QStringLiteral("Review")};
    std::optional<FocusTask> selected = write;
    std::optional<QString> problem;
    FocusTaskSource hook;
    hook.tasks = [=] { return std::vector<FocusTask>{write, review}; };
    // select also clears problem, which is why the description goes back to its default once a
    // task is picked from the menu.
    hook.selected = [&] { return selected; };
    hook.select = [&](const std::optional<FocusTask>& task) {
        selected = task;
        problem.reset();
    };
    hook.problem = [&] { return problem; };
    view->setTaskPickerHook(hook);

    QAccessibleInterface* picker = named(QStringLiteral("Pick a task"));
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->text(QAccessible::Description), "TickTick task for this focus session");
    EXPECT_EQ(picker->childCount(), 0) << "no menu while it is closed";
    problem = QStringLiteral("Couldn't complete \u201CWrite report\u201D in TickTick.");
    // Tells the view to read the hook again, so the new problem reaches the element's description
    // and help.
    view->taskPickerChanged();
    EXPECT_EQ(picker->text(QAccessible::Description), *problem);
    EXPECT_EQ(picker->text(QAccessible::Help), *problem);
    EXPECT_EQ(picker->text(QAccessible::Value), "Write report") << "the task stays chosen";

    // Pressed, the picker opens its menu, which is read and an entry pressed while it is open.
    QStringList listed;
    int menus = -1;
    bool closedByTheChoice = false;
    // The press does not return while the menu is open, as the checks after it show, so the menu
    // is read from a zero timer that fires during that wait; if the choice did not close the menu,
    // the timer closes it so the press returns.
    QTimer::singleShot(0, view.get(), [&] {
        menus = picker->childCount();
        QAccessibleInterface* menu = picker->child(0);
        if (!menu) return;
        EXPECT_EQ(picker->indexOfChild(menu), 0);
        for (int i = 0; i < menu->childCount(); ++i)
            listed << menu->child(i)->text(QAccessible::Name);
        // Presses the second entry, "Review".
        if (menu->childCount() > 1)
            menu->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        closedByTheChoice = !view->openTaskMenu() || !view->openTaskMenu()->isVisible();
        if (!closedByTheChoice) view->openTaskMenu()->close();
    });
    picker->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(listed, (QStringList{QStringLiteral("Write report"), QStringLiteral("Review")}));
    EXPECT_TRUE(closedByTheChoice);
    EXPECT_EQ(selected, review);
    EXPECT_EQ(picker->childCount(), 0);
    EXPECT_EQ(picker->text(QAccessible::Value), "Review");
    EXPECT_EQ(picker->text(QAccessible::Description), "TickTick task for this focus session");
}

struct ActionCase {
    const char* name;
    std::function<void(IslandAccessTest&)> act;
    std::function<void(IslandAccessTest&)> check;
};

TEST_F(IslandAccessTest, ActionsDoWhatAClickDoes) {
    const ActionCase cases[] = {
        {"start", [](IslandAccessTest& t) { t.press("Start (Ctrl+Alt+Space)"); },
         [](IslandAccessTest& t) {
             EXPECT_EQ(t.model.runState(), TimerModel::RunState::running);
             EXPECT_NE(t.named("Pause (Ctrl+Alt+Space)"), nullptr);
         }},
        {"phase segment", [](IslandAccessTest& t) { t.press("Select Break phase"); },
         [](IslandAccessTest& t) {
             EXPECT_EQ(t.model.mode(), Mode::rest);
             EXPECT_EQ(t.named("Select Break phase")->text(QAccessible::Value), "Selected");
         }},
        {"chip minus", [](IslandAccessTest& t) { t.press("Decrease focus length"); },
         [](IslandAccessTest& t) { EXPECT_EQ(t.model.focusMinutes(), 24); }},
        {"chip steps",
         [](IslandAccessTest& t) {
             t.press("Set focus length", QAccessibleActionInterface::decreaseAction());
             t.press("Set break length", QAccessibleActionInterface::increaseAction());
         },
         [](IslandAccessTest& t) {
             EXPECT_EQ(t.model.focusMinutes(), 24);
             EXPECT_EQ(t.model.breakMinutes(), 6);
         }},
        {"history", [](IslandAccessTest& t) { t.press("Today: 0m · 0 sessions"); },
         [](IslandAccessTest& t) { EXPECT_EQ(t.requests, QStringList{"history"}); }},
        {"countdown edit", [](IslandAccessTest& t) { t.press("Remaining time"); },
         [](IslandAccessTest& t) {
             // The real field takes the element's place, so the reader lands in it.
             EXPECT_FALSE(t.view->countdownField()->isHidden());
             QAccessibleInterface* field = t.named("Remaining time");
             ASSERT_NE(field, nullptr);
             EXPECT_EQ(field->object(), t.view->countdownField());
             EXPECT_EQ(field->role(), QAccessible::EditableText);
         }},
        {"the island itself",
         [](IslandAccessTest& t) {
             // Pressing the root of an expanded island asks for it to collapse.
             t.root()->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
         },
         [](IslandAccessTest& t) { EXPECT_EQ(t.requests, QStringList{"collapse"}); }},
    };
    // Each case starts from a freshly built view in focus mode with no requests, and the model is
    // put back to 25 and 5 minutes afterwards, so no case depends on the one before it.
    for (const ActionCase& c : cases) {
        SCOPED_TRACE(c.name);
        model.selectMode(Mode::focus);
        requests.clear();
        build(notchMetrics());
        c.act(*this);
        c.check(*this);
        view.reset();
        model.reset(QStringLiteral("Session reset"));
        model.setFocusMinutes(25);
        model.setBreakMinutes(5);
    }
}

TEST_F(IslandAccessTest, CardAndClosedPillActions) {
    // Collapsed pill with hover, where the only start control is "Start focus"; pressing it asks
    // the state to toggle the timer.
    build(pillMetrics(), false);
    state->setHovering(true);
    press("Start focus");
    EXPECT_EQ(requests, QStringList{"toggleTimer"});

    state->setHovering(false);
    state->setExpanded(true);
    int breaks = 0;
    CompletionCelebration card = focusCard(true);
    card.onStartBreak = [&] { ++breaks; };
    state->setCelebration(card);
    // The card's group is the first child, and its press action starts the break through the
    // card's callback.
    QAccessibleInterface* group = root()->child(0);
    ASSERT_EQ(group->role(), QAccessible::Grouping);
    EXPECT_EQ(group->actionInterface()->localizedActionDescription(
                  QAccessibleActionInterface::pressAction()),
              "Start break");
    group->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(breaks, 1);

    QAccessibleInterface* send = named("Send");
    // Send stays disabled until the quote field holds text.
    EXPECT_TRUE(send->state().disabled) << "nothing typed yet";
    view->quoteField()->setText(QStringLiteral("Keeps me going"));
    EXPECT_FALSE(send->state().disabled);
    // The quote permission starts granted; one press clears it, both in the view's quote state and
    // in the check box's checked state.
    press("You may quote this on the site");
    EXPECT_FALSE(view->quoteState().mayQuote);
    EXPECT_FALSE(named("You may quote this on the site")->state().checked);
    press("Send");
    EXPECT_TRUE(view->quoteState().sent);
    // Once sent, only the group is left, with the thanks appended to its text.
    EXPECT_EQ(children().join('\n').toStdString(),
              "group | Focus complete! Nice work. Enjoy your break. 25 min focused. Thank you — "
              "noted.");
}

TEST_F(IslandAccessTest, ElementsNeverDangle) {
    build(notchMetrics());
    QAccessibleInterface* start = named("Start (Ctrl+Alt+Space)");
    ASSERT_NE(start, nullptr);
    // The id is kept to show that Qt's cache maps it to the same element while the view lives and
    // forgets it after.
    const QAccessible::Id id = QAccessible::uniqueId(start);

    // The island closes: the element stays the same object but says it is gone.
    state->setExpanded(false);
    EXPECT_FALSE(start->isValid());
    EXPECT_TRUE(start->state().invisible);
    EXPECT_TRUE(start->rect().isEmpty());
    EXPECT_TRUE(start->text(QAccessible::Name).isEmpty());
    // A gone element is no longer a child, so its index is -1, and pressing it leaves the timer
    // idle.
    EXPECT_EQ(root()->indexOfChild(start), -1);
    start->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(model.runState(), TimerModel::RunState::idle) << "a gone control does nothing";
    EXPECT_EQ(root()->childCount(), 0);

    // Back again, the same element names the control afresh.
    state->setExpanded(true);
    EXPECT_TRUE(start->isValid());
    EXPECT_EQ(named("Start (Ctrl+Alt+Space)"), start);
    EXPECT_EQ(QAccessible::accessibleInterface(id), start);

    // With the view gone its elements are gone from the cache too.
    view.reset();
    EXPECT_EQ(QAccessible::accessibleInterface(id), nullptr);
}

TEST_F(IslandAccessTest, ChangesAreReported) {
    build(notchMetrics());
    QStringList events;
    recordedEvents = &events;
    accessibleevents::setSink(recordEvent);
    // A scope guard: the sink and the pointer are cleared even when an ASSERT leaves the test
    // early, so recordEvent never writes into the destroyed list.
    const std::unique_ptr<void, void (*)(void*)> restore(&events, [](void*) {
        accessibleevents::setSink(nullptr);
        recordedEvents = nullptr;
    });
    const auto has = [&](QAccessible::Event type, const QString& name) {
        return events.contains(QStringLiteral("%1 | %2").arg(static_cast<int>(type)).arg(name));
    };
    // The first report after the session starts takes the baseline, so its events are dropped
    // before anything is checked.
    startFocus();  // the first report after activation takes the baseline
    events.clear();

    // One minute moves the progress from 0% to 4%, a whole step, so both the text and the value
    // change are posted.
    clock.advance(60);  // the progress moves by whole percents
    EXPECT_TRUE(has(QAccessible::TextUpdated, "Remaining time")) << events.join('\n').toStdString();
    EXPECT_TRUE(has(QAccessible::ValueChanged, "Session progress"));

    events.clear();
    model.toggle();  // pause
    EXPECT_TRUE(has(QAccessible::NameChanged, "Start (Ctrl+Alt+Space)"))
        << events.join('\n').toStdString();

    // The reset comes before the list is cleared, so only the events of switching to the break
    // phase are checked.
    model.reset(QStringLiteral("Session reset"));
    events.clear();
    model.selectMode(Mode::rest);
    EXPECT_TRUE(has(QAccessible::StateChanged, "Select Break phase"))
        << events.join('\n').toStdString();
    EXPECT_TRUE(has(QAccessible::StateChanged, "Select Focus phase"));

    events.clear();
    // Closing hides the start/pause element, recorded by its control number since it has lost its
    // name, and posts a reorder with no name.
    state->setExpanded(false);
    EXPECT_TRUE(has(QAccessible::ObjectHide, QStringLiteral("#%1").arg(int(C::startPause))))
        << events.join('\n').toStdString();
    EXPECT_TRUE(has(QAccessible::ObjectReorder, QString()));
}

}  // namespace
}  // namespace tw::test
