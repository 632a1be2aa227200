/*
 * Builds plain lists of menu entries from state flags supplied by the caller, then turns a list
 * either into actions on a QMenu or into QuickMenuItem values that carry a callback. The context,
 * quick and task menus are each a pure function of their arguments. Toggle labels name the state
 * the click would switch to, so they flip with the current flags. Separators are entries with the
 * separator flag set; both converters handle them first and skip everything else for them. Clicks
 * come back to the caller through one perform callback that receives a copy of the clicked entry.
 */
#include "island/IslandMenuModel.h"

#include <QMenu>
#include <QPointer>

namespace tw::islandmenu {

namespace {

// Only the title and action are set; every other field keeps MenuEntry's defaults.
MenuEntry entry(const QString& title, MenuAction action) {
    MenuEntry e;
    e.title = title;
    e.action = action;
    return e;
}

MenuEntry separator() {
    MenuEntry e;
    e.separator = true;
    return e;
}

// The label offers the other style: with pill true it reads "Sit at the top edge", which is also
// why the lock and hide helpers invert their flag in the text.
MenuEntry styleEntry(bool pill) {
    return entry(pill ? QStringLiteral("Sit at the top edge") : QStringLiteral("Float as a pill"),
                 MenuAction::toggleStyle);
}

MenuEntry lockEntry(bool pillLocked) {
    return entry(pillLocked ? QStringLiteral("Unlock position") : QStringLiteral("Lock position"),
                 MenuAction::toggleLock);
}

MenuEntry hideEntry(bool hideUntilHover) {
    return entry(
        hideUntilHover ? QStringLiteral("Show pill always") : QStringLiteral("Hide until hover"),
        MenuAction::toggleHideUntilHover);
}

}  // namespace

// Entries come out in this order: style toggle, tray-only, separator, History, Settings, the lock
// and hide toggles (pill only), separator, Quit. For example, pill false with a tray gives 7
// entries and pill true gives 9.
QList<MenuEntry> contextMenu(bool pill, bool pillLocked, bool hideUntilHover, bool trayAvailable) {
    QList<MenuEntry> entries;
    entries << styleEntry(pill);
    if (trayAvailable) {
        entries << entry(QStringLiteral("Tray only"), MenuAction::menuBarOnly);
    } else {
        // Without a tray the island is the only way to the timer.
        MenuEntry trayOnly = entry(QStringLiteral("Tray only (this desktop shows no tray)"),
                                   MenuAction::menuBarOnly);
        // The entry stays in the list but disabled, so the menu keeps the same layout and its
        // label says why it cannot be used.
        trayOnly.enabled = false;
        entries << trayOnly;
    }
    entries << separator();
    entries << entry(QStringLiteral("History…"), MenuAction::history);
    entries << entry(QStringLiteral("Settings…"), MenuAction::settings);
    if (pill) entries << lockEntry(pillLocked) << hideEntry(hideUntilHover);
    entries << separator();
    entries << entry(QStringLiteral("Quit Tarnwhistle"), MenuAction::quit);
    return entries;
}

// Unlike contextMenu, there is no tray entry here, and the lock and hide toggles are listed even
// when pill is false.
QList<MenuEntry> quickMenu(bool running, bool pill, bool pillLocked, bool hideUntilHover) {
    QList<MenuEntry> entries;
    entries << entry(running ? QStringLiteral("Pause focus") : QStringLiteral("Start focus"),
                     MenuAction::toggleTimer);
    entries << separator();
    entries << entry(QStringLiteral("History…"), MenuAction::history);
    entries << entry(QStringLiteral("Settings…"), MenuAction::settings);
    entries << separator();
    entries << styleEntry(pill) << lockEntry(pillLocked) << hideEntry(hideUntilHover);
    entries << separator();
    entries << entry(QStringLiteral("Quit Tarnwhistle"), MenuAction::quit);
    return entries;
}

QList<MenuEntry> taskMenu(const FocusTaskSource& source) {
    QList<MenuEntry> entries;
    // Without a tasks callback the menu is empty; a missing selected callback only means that no
    // task is checked.
    if (!source.tasks) return entries;
    const auto selected = source.selected ? source.selected() : std::nullopt;
    for (const FocusTask& task : source.tasks()) {
        MenuEntry e = entry(task.title, MenuAction::chooseTask);
        e.task = task;
        // The optional compares equal only when a selection exists and equals this task, so an
        // empty selection checks nothing.
        e.checked = selected == task;
        entries << e;
    }
    return entries;
}

// Actions are appended after any that the menu already holds.
void fill(QMenu& menu, const QList<MenuEntry>& entries,
          const std::function<void(const MenuEntry&)>& perform) {
    for (const MenuEntry& e : entries) {
        if (e.separator) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(e.title);
        action->setEnabled(e.enabled);
        // Task entries are always checkable, so unchosen tasks still show as choices; other
        // entries become checkable only when they are checked.
        if (e.checked || e.action == MenuAction::chooseTask) {
            action->setCheckable(true);
            action->setChecked(e.checked);
        }
        // Chosen without a click (an assistive technology presses the entry), the menu closes
        // as it does after a click.
        QObject::connect(action, &QAction::triggered, &menu,
                         [perform, e, open = QPointer<QMenu>(&menu)] {
                             // The entry is captured by value, so it outlives the list. The
                             // QPointer stops the hide call if the menu is already gone, and the
                             // menu closes before perform runs.
                             if (open) open->hide();
                             if (perform) perform(e);
                         });
    }
}

// Separators become default-constructed items. The enabled and checked flags are not carried over,
// so every other item can be triggered.
QList<QuickMenuItem> quickMenuItems(const QList<MenuEntry>& entries,
                                    const std::function<void(const MenuEntry&)>& perform) {
    QList<QuickMenuItem> items;
    for (const MenuEntry& e : entries) {
        if (e.separator) {
            items << QuickMenuItem{};
            continue;
        }
        items << QuickMenuItem{e.title, [perform, e] {
                                   if (perform) perform(e);
                               }};
    }
    return items;
}

}  // namespace tw::islandmenu
