// The tray controller: its actions over a real timer and, on the test desktop, the tray icon it
// keeps (the test desktop has no tray host, so the icon waits unseen, as it would on a desktop
// without a tray).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <memory>

#include "app/TrayHost.h"
#include "common/TestSupport.h"
#include "platform/UserDefaults.h"
#include "platform/fake/FakeScheduler.h"
#include "preferences/AppPreferences.h"
#include "shell/MenuBarController.h"
#include "support/Contrast.h"
#include "timer/TimerModel.h"

using namespace tw;
using tw::test::at;
using Mode = TimerModel::Mode;
using RunState = TimerModel::RunState;

namespace {

// Tray tests need a QApplication rather than a bare QCoreApplication, because QSystemTrayIcon and
// QMenu are widgets; the cast is null under a core-only application, so those tests skip.
bool haveWidgets() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// Five passes rather than one, so events posted while earlier ones are handled, such as a queued
// preference change and the icon work it sets off, are delivered before the test checks.
void drainEvents() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// Only the action is set; style and task keep MenuItem's defaults, which the tests treat as "no
// style" and "no task".
MenuItem entry(MenuAction action) {
    MenuItem i;
    i.action = action;
    return i;
}

// Members are built in declaration order: prefs needs defaults, and model needs prefs, defaults
// and clock. The controller is declared after the model, so it is destroyed before the model and
// preferences it was given.
class MenuBarControllerTest : public ::testing::Test {
protected:
    tw::test::ScopedTimeZone zone{"UTC"};
    FakeScheduler clock{at("UTC", 2025, 3, 7, 10, 0)};
    UserDefaults defaults;
    AppPreferences prefs{defaults};
    TimerModel model{prefs, defaults, clock, nullptr};
    std::unique_ptr<MenuBarController> bar;
    // Each wired callback appends one label here, in firing order.
    QStringList calls;
    std::optional<FocusTask> picked;
    int picks = 0;

    // Wires every callback to a recorder; a style choice records "select " plus rawValue(style),
    // so IslandStyle::pill records "select pill".
    MenuBarController& make() {
        bar = std::make_unique<MenuBarController>(model, prefs);
        bar->onToggleIsland = [this] { calls << QStringLiteral("toggleIsland"); };
        bar->onToggleIslandStyle = [this] { calls << QStringLiteral("toggleStyle"); };
        bar->onSelectStyle = [this](IslandStyle s) {
            calls << QStringLiteral("select ") + rawValue(s);
        };
        bar->onShowHistory = [this] { calls << QStringLiteral("history"); };
        bar->onShowSettings = [this] { calls << QStringLiteral("settings"); };
        bar->onQuit = [this] { calls << QStringLiteral("quit"); };
        return *bar;
    }

    // Counts every QSystemTrayIcon child of the controller, so a second icon left behind shows up
    // even when statusItem() points at a single one; with no controller the list is empty.
    QList<QSystemTrayIcon*> icons() const {
        return bar ? bar->findChildren<QSystemTrayIcon*>() : QList<QSystemTrayIcon*>{};
    }
};

}  // namespace

TEST_F(MenuBarControllerTest, ActionsReachTheirTargets) {
    MenuBarController& b = make();
    // Each action paired with the one label it should record; an empty label means no callback at
    // all, as for MenuAction::none.
    const std::vector<std::pair<MenuAction, QString>> hooks = {
        {MenuAction::toggleIsland, QStringLiteral("toggleIsland")},
        {MenuAction::toggleIslandStyle, QStringLiteral("toggleStyle")},
        {MenuAction::showHistory, QStringLiteral("history")},
        {MenuAction::showSettings, QStringLiteral("settings")},
        {MenuAction::quit, QStringLiteral("quit")},
        {MenuAction::none, QString()},
    };
    for (const auto& [action, call] : hooks) {
        calls.clear();
        b.perform(entry(action));
        // A fresh calls list each round makes sure one perform fires exactly one callback.
        EXPECT_EQ(calls, call.isEmpty() ? QStringList{} : QStringList{call});
    }

    // A style choice passes its style; an entry without one does nothing.
    calls.clear();
    MenuItem pill = entry(MenuAction::selectStyle);
    pill.style = IslandStyle::pill;
    b.perform(pill);
    // The same action with no style set must record nothing.
    b.perform(entry(MenuAction::selectStyle));
    EXPECT_EQ(calls, QStringList{QStringLiteral("select pill")});
    EXPECT_EQ(model.runState(), RunState::idle);  // none of these touched the timer
}

// Start, then pause after 60 s, reset, and undo; the undo brings back the paused run rather than a
// fresh one.
TEST_F(MenuBarControllerTest, TimerActionsStartResetAndUndo) {
    MenuBarController& b = make();
    b.perform(entry(MenuAction::toggleTimer));
    EXPECT_EQ(model.runState(), RunState::running);
    clock.advance(60);
    b.perform(entry(MenuAction::toggleTimer));
    EXPECT_EQ(model.runState(), RunState::paused);

    b.perform(entry(MenuAction::resetTimer));
    EXPECT_EQ(model.runState(), RunState::idle);
    ASSERT_TRUE(model.undoOffer().has_value());
    EXPECT_EQ(model.undoOffer()->label, QStringLiteral("Session reset"));
    b.perform(entry(MenuAction::undoReset));
    EXPECT_EQ(model.runState(), RunState::paused);
    // 25 minutes is 1500 s; 60 s of running leaves 1440, restored unchanged by the undo.
    EXPECT_EQ(model.remaining(), 1440);

    // With a break running, the undo label follows the mode and reads "Break reset" instead of
    // "Session reset".
    model.resetSession();
    model.selectMode(Mode::rest);
    b.perform(entry(MenuAction::toggleTimer));
    b.perform(entry(MenuAction::resetTimer));
    ASSERT_TRUE(model.undoOffer().has_value());
    EXPECT_EQ(model.undoOffer()->label, QStringLiteral("Break reset"));
}

TEST_F(MenuBarControllerTest, TaskChoiceGoesToTheTaskListAndNeedsOne) {
    MenuBarController& b = make();
    MenuItem task = entry(MenuAction::pickTask);
    task.task = FocusTask{QStringLiteral("t1"), QStringLiteral("p1"), QStringLiteral("Write")};
    // tickTick is still unset here, so a task choice is dropped without a callback.
    b.perform(task);  // no task list: nothing happens
    EXPECT_EQ(picks, 0);

    FocusTaskSource source;
    source.select = [this](const std::optional<FocusTask>& t) {
        ++picks;
        picked = t;
    };
    // Once a task source is attached, a choice passes the entry's task straight to its select
    // hook.
    b.tickTick = source;
    b.perform(task);
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(picked, task.task);
    // An entry without a task clears the choice by passing an empty optional.
    b.perform(entry(MenuAction::pickTask));  // "No task"
    EXPECT_EQ(picks, 2);
    EXPECT_FALSE(picked.has_value());
}

TEST_F(MenuBarControllerTest, IconFollowsThePreferenceWithOneItemAtMost) {
    if (!haveWidgets()) GTEST_SKIP() << "needs the test desktop";
    make();
    // Construction does not create the icon; the preference is delivered from the event loop, so
    // the icon appears only after draining.
    EXPECT_EQ(bar->statusItem(), nullptr);  // the preference arrives from the event loop
    drainEvents();
    ASSERT_NE(bar->statusItem(), nullptr);
    EXPECT_FALSE(bar->statusItem()->icon().isNull());
    EXPECT_EQ(bar->toolTip(), QStringLiteral("Tarnwhistle \u2014 Idle \u00B7 Focus 25 min"));
    QSystemTrayIcon* first = bar->statusItem();

    // Off and on twice in quick succession, then the current value again: the icon stays.
    for (const bool value : {false, true, false, true, true}) {
        prefs.setMenuBarIconEnabled(value);
        EXPECT_LE(icons().size(), 1);
    }
    drainEvents();
    EXPECT_EQ(bar->statusItem(), first);
    EXPECT_EQ(icons().size(), 1);

    // Turning the preference off removes the icon object itself, not only its visibility, so no
    // tray child remains.
    prefs.setMenuBarIconEnabled(false);
    drainEvents();
    EXPECT_EQ(bar->statusItem(), nullptr);
    EXPECT_TRUE(icons().isEmpty());
    prefs.setMenuBarIconEnabled(true);
    drainEvents();
    EXPECT_NE(bar->statusItem(), nullptr);
    EXPECT_EQ(icons().size(), 1);

    // The launch's direct call applies the preference at once.
    prefs.setMenuBarIconEnabled(false);
    // updateVisibility applies the preference synchronously, and the queued delivery that follows
    // leaves the icon off.
    bar->updateVisibility();
    EXPECT_EQ(bar->statusItem(), nullptr);
    drainEvents();
    EXPECT_EQ(bar->statusItem(), nullptr);

    // A direct call between a switch and its delivery: the icon still ends as the preference.
    prefs.setMenuBarIconEnabled(true);
    drainEvents();
    ASSERT_NE(bar->statusItem(), nullptr);
    // The direct call removes the icon, then the queued "on" arrives; the result must match the
    // final preference with a single icon.
    prefs.setMenuBarIconEnabled(false);
    bar->updateVisibility();
    prefs.setMenuBarIconEnabled(true);
    drainEvents();
    EXPECT_NE(bar->statusItem(), nullptr);
    EXPECT_EQ(icons().size(), 1);
}

TEST_F(MenuBarControllerTest, TooltipFollowsRunStateAndMode) {
    if (!haveWidgets()) GTEST_SKIP() << "needs the test desktop";
    make();
    drainEvents();
    ASSERT_NE(bar->statusItem(), nullptr);
    // The tooltip reports the remaining time at the moment of a state change: 25:00 when the run
    // starts.
    model.toggle();
    drainEvents();
    EXPECT_EQ(bar->toolTip(), QStringLiteral("Tarnwhistle \u2014 Focus \u00B7 25:00 left"));
    clock.advance(100);  // seconds passing do not change it
    drainEvents();
    EXPECT_EQ(bar->toolTip(), QStringLiteral("Tarnwhistle \u2014 Focus \u00B7 25:00 left"));
    model.toggle();
    drainEvents();
    // Pausing after 100 s redraws it: 1500 − 100 = 1400 s, shown as 23:20.
    EXPECT_EQ(bar->toolTip(), QStringLiteral("Tarnwhistle \u2014 Focus paused \u00B7 23:20 left"));
    model.skip();
    drainEvents();
    // A skip ends the focus run, leaving the timer idle on a 5-minute break.
    EXPECT_EQ(bar->toolTip(), QStringLiteral("Tarnwhistle \u2014 Idle \u00B7 Break 5 min"));
}

TEST_F(MenuBarControllerTest, MenuIsRebuiltEachTimeItOpens) {
    if (!haveWidgets()) GTEST_SKIP() << "needs the test desktop";
    make();
    bool expanded = false;
    // The hook decides between "Open Island" and "Close Island" whenever the menu is rebuilt.
    bar->islandExpanded = [&] { return expanded; };
    drainEvents();
    QMenu* menu = bar->menu();
    ASSERT_NE(menu, nullptr);
    // The tray icon's context menu is the controller's own menu object, and that object is reused
    // across rebuilds.
    EXPECT_EQ(bar->statusItem()->contextMenu(), menu);

    // Separators read as "---", so the list can be compared to the expected layout in a single
    // check.
    const auto texts = [&] {
        QStringList out;
        for (QAction* a : menu->actions())
            out << (a->isSeparator() ? QStringLiteral("---") : a->text());
        return out;
    };
    // Finds the first action with this text, or null when the rebuilt menu has no such entry.
    const auto action = [&](const QString& text) -> QAction* {
        for (QAction* a : menu->actions())
            if (a->text() == text) return a;
        return nullptr;
    };

    // Emitting aboutToShow runs the rebuild without putting a menu on screen.
    Q_EMIT menu->aboutToShow();
    EXPECT_EQ(texts(),
              (QStringList{QStringLiteral("Idle \u00B7 Focus 25 min"), QStringLiteral("---"),
                           QStringLiteral("Open Island"), QStringLiteral("Float as a pill"),
                           QStringLiteral("Island style"), QStringLiteral("Start Focus"),
                           QStringLiteral("---"), QStringLiteral("History\u2026"),
                           QStringLiteral("Settings\u2026"), QStringLiteral("---"),
                           QStringLiteral("Quit Tarnwhistle")}));
    // The first line only reports the status, so it is disabled.
    EXPECT_FALSE(menu->actions().first()->isEnabled());
    EXPECT_EQ(action(QStringLiteral("Float as a pill"))->shortcut(),
              QKeySequence(QStringLiteral("Ctrl+Alt+P")));
    QAction* styles = action(QStringLiteral("Island style"));
    ASSERT_NE(styles->menu(), nullptr);
    const QList<QAction*> choices = styles->menu()->actions();
    ASSERT_EQ(choices.size(), 4);
    // The choices follow the style order Automatic, Top edge, Pill, Tray only; index 2 is
    // therefore Pill, and triggering it records "select pill".
    EXPECT_TRUE(choices[0]->isChecked());  // Automatic, the stored preference
    EXPECT_FALSE(choices[2]->isChecked());

    // Choosing an entry runs its action; the next opening shows the new state.
    action(QStringLiteral("Start Focus"))->trigger();
    EXPECT_EQ(model.runState(), RunState::running);
    choices[2]->trigger();
    EXPECT_EQ(calls, QStringList{QStringLiteral("select pill")});
    // The next rebuild picks up both the running timer and the expanded island.
    expanded = true;
    Q_EMIT menu->aboutToShow();
    EXPECT_EQ(texts().first(), QStringLiteral("Focus \u00B7 25:00 left"));
    EXPECT_NE(action(QStringLiteral("Close Island")), nullptr);
    EXPECT_NE(action(QStringLiteral("Pause Focus")), nullptr);
    EXPECT_NE(action(QStringLiteral("Reset Focus")), nullptr);
    // The old submenus went with the old entries.
    EXPECT_EQ(menu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly).size(), 1);
    action(QStringLiteral("Quit Tarnwhistle"))->trigger();
    EXPECT_EQ(calls.last(), QStringLiteral("quit"));
}

// The tray icon on the panels it meets: black (swaybar) and dark grey panels get the light
// glyph, light grey and white ones the dark glyph, as the desktop says its panel is. On each a
// good part of it stands out (a contrast of 3:1, as controls need), and a change of the panel's
// shade draws the icon again.
TEST_F(MenuBarControllerTest, TrayIconReadsOnDarkAndLightPanels) {
    if (!haveWidgets()) GTEST_SKIP() << "needs the test desktop";
    using Shade = MenuBarController::PanelShade;
    make();
    Shade shade = Shade::dark;
    // The hook replaces the desktop's answer, so the test chooses each panel shade.
    bar->panelShade = [&shade] { return shade; };
    drainEvents();
    ASSERT_NE(bar->statusItem(), nullptr);
    // The last row returns to dark, so the test checks that the icon is drawn again after a change
    // back.
    const std::pair<Shade, std::vector<QColor>> panels[] = {
        {Shade::dark, {QColor(Qt::black), QColor(0x30, 0x30, 0x30)}},
        {Shade::light, {QColor(0xe8, 0xe8, 0xe8), QColor(Qt::white)}},
        {Shade::dark, {QColor(Qt::black), QColor(0x30, 0x30, 0x30)}},
    };
    for (const auto& [panelShade, colours] : panels) {
        shade = panelShade;
        bar->refreshIcon();
        const QIcon icon = bar->statusItem()->icon();
        ASSERT_FALSE(icon.isNull());
        for (const int side : {16, 22, 32}) {
            // At device pixel ratio 1.0 each pixmap is exactly side × side; the premultiplied
            // format lets drawImage blend the glyph over the panel colour.
            const QImage picture = icon.pixmap(QSize(side, side), 1.0)
                                       .toImage()
                                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            ASSERT_EQ(picture.size(), QSize(side, side));
            for (const QColor& panel : colours) {
                SCOPED_TRACE(std::to_string(side) + " px on " + panel.name().toStdString());
                QImage onPanel(picture.size(), QImage::Format_ARGB32_Premultiplied);
                onPanel.fill(panel);
                // The temporary QPainter is destroyed at the end of this statement, which finishes
                // the drawing before any pixel is read.
                QPainter(&onPanel).drawImage(0, 0, picture);
                int standsOut = 0;
                for (int y = 0; y < side; ++y)
                    for (int x = 0; x < side; ++x)
                        standsOut += contrast::ratio(onPanel.pixelColor(x, y), panel) >= 3.0;
                // At 16 px that means at least 21 of the 256 pixels, since 0.08 × 256 = 20.48.
                EXPECT_GE(double(standsOut) / (side * side), 0.08);
            }
        }
    }
}

// Each shade's picture is one glyph of that shade on a clear ground, as a panel reads it.
TEST_F(MenuBarControllerTest, TrayIconPicturesAreOneGlyphEach) {
    if (!haveWidgets()) GTEST_SKIP() << "needs the test desktop";
    using Shade = MenuBarController::PanelShade;
    // timerIcon is static, so no controller is needed; the 32 px picture is checked as it comes.
    const auto picture = [](Shade shade) {
        return MenuBarController::timerIcon(shade).pixmap(QSize(32, 32), 1.0).toImage();
    };
    // trayIconProblem returns a message only when the picture fails; an empty optional means it
    // passed.
    const auto light = tw::test::trayIconProblem(picture(Shade::dark), tw::test::TrayGlyph::light);
    EXPECT_FALSE(light) << light.value_or(QString()).toStdString();
    const auto dark = tw::test::trayIconProblem(picture(Shade::light), tw::test::TrayGlyph::dark);
    EXPECT_FALSE(dark) << dark.value_or(QString()).toStdString();
    // Neither passes for the other.
    EXPECT_TRUE(tw::test::trayIconProblem(picture(Shade::dark), tw::test::TrayGlyph::dark));
    EXPECT_TRUE(tw::test::trayIconProblem(picture(Shade::light), tw::test::TrayGlyph::light));
}
