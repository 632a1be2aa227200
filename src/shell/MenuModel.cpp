/*
 * Turns the timer's state, the preferences, the island's state and an optional task source into a
 * flat list of MenuItem values, with submenus nested inside their entries. The tray controller
 * builds this list each time its menu opens and turns it into QMenu entries. statusText also feeds
 * the tooltip.
 */
#include "shell/MenuModel.h"

#include "preferences/AppPreferences.h"
#include "support/Plural.h"

namespace tw {

namespace {

const QString kDot = QStringLiteral(" \u00B7 ");

MenuItem item(const QString& title, MenuAction action) {
    MenuItem i;
    i.title = title;
    i.action = action;
    return i;
}

}  // namespace

// Turns the stored lowercase key into a string QKeySequence can parse: "s" gives "Ctrl+Alt+S". No
// key gives an empty string, and the controller then sets no shortcut.
QString MenuItem::keyEquivalentText() const {
    if (keyEquivalent.isEmpty()) return QString();
    return QStringLiteral("Ctrl+Alt+") + keyEquivalent.toUpper();
}

MenuItem MenuItem::makeSeparator() {
    MenuItem i;
    i.separator = true;
    return i;
}

namespace menumodel {

QString statusText(const TimerModel& model) {
    const QString label = TimerModel::title(model.mode());
    switch (model.runState()) {
        case TimerModel::RunState::idle: {
            // Idle has no countdown, so it shows the configured length of the current mode's phase
            // instead.
            const int minutes = model.mode() == TimerModel::Mode::focus ? model.focusMinutes()
                                                                        : model.breakMinutes();
            return QStringLiteral("Idle") + kDot + label + QLatin1Char(' ') +
                   counts::minutes(minutes);
        }
        case TimerModel::RunState::running:
            return label + kDot + model.formattedRemaining() + QStringLiteral(" left");
        case TimerModel::RunState::paused:
            return label + QStringLiteral(" paused") + kDot + model.formattedRemaining() +
                   QStringLiteral(" left");
    }
    return QString();
}

QString toolTip(const TimerModel& model) {
    return QStringLiteral("Tarnwhistle \u2014 ") + statusText(model);
}

// Takes the first letter or digit of the shortcut's label, lowercased, and skips any other
// characters. A label with neither gives an empty string, so the entry gets no key equivalent.
QString keyEquivalent(const ShortcutConfiguration& shortcut) {
    for (const QChar c : shortcut.keyLabel) {
        if (c.isLetterOrNumber()) return QString(c).toLower();
    }
    return QString();
}

// The controller passes this label to the model's reset, so a later undo offer can name what it
// undoes.
QString resetUndoLabel(TimerModel::Mode mode) {
    return mode == TimerModel::Mode::focus ? QStringLiteral("Session reset")
                                           : QStringLiteral("Break reset");
}

QList<MenuItem> build(const TimerModel& model, const AppPreferences& preferences,
                      const MenuIslandState& island, const FocusTaskSource* tasks) {
    const QString label = TimerModel::title(model.mode());
    QList<MenuItem> menu;

    MenuItem status = item(statusText(model), MenuAction::none);
    status.enabled = false;
    menu << status << MenuItem::makeSeparator();

    menu << item(island.expanded ? QStringLiteral("Close Island") : QStringLiteral("Open Island"),
                 MenuAction::toggleIsland);

    // Labelled by the style it switches to: a pill offers the top edge, and any other current
    // style offers the pill.
    MenuItem styleToggle =
        item(island.currentStyle == IslandStyle::pill ? QStringLiteral("Sit at the top edge")
                                                      : QStringLiteral("Float as a pill"),
             MenuAction::toggleIslandStyle);
    styleToggle.keyEquivalent = keyEquivalent(preferences.shortcut(ShortcutAction::toggleStyle));
    menu << styleToggle;

    MenuItem styles = item(QStringLiteral("Island style"), MenuAction::none);
    for (const IslandStyle style : allIslandStyles) {
        MenuItem choice = item(styleTitle(style), MenuAction::selectStyle);
        choice.style = style;
        // The tick marks the preferred style, which may differ from the current style that labels
        // the toggle above.
        choice.checked = style == island.preferredStyle;
        styles.submenu << choice;
    }
    menu << styles;

    switch (model.runState()) {
        case TimerModel::RunState::idle:
            menu << item(QStringLiteral("Start ") + label, MenuAction::toggleTimer);
            break;
        case TimerModel::RunState::running:
            menu << item(QStringLiteral("Pause ") + label, MenuAction::toggleTimer);
            break;
        case TimerModel::RunState::paused:
            menu << item(QStringLiteral("Resume ") + label, MenuAction::toggleTimer);
            break;
    }

    if (tasks && preferences.tickTickEnabled()) {
        // Refresh is asked before availability and the list are read. The controller clears
        // refresh when it builds without opening, so only an opening asks the source again.
        if (tasks->refresh) tasks->refresh();
        if (tasks->isAvailable && tasks->isAvailable()) {
            const std::optional<FocusTask> selected =
                tasks->selected ? tasks->selected() : std::nullopt;
            MenuItem entry = item(selected ? QStringLiteral("Task: ") + selected->title
                                           : QStringLiteral("Focus Task"),
                                  MenuAction::none);
            MenuItem none = item(QStringLiteral("No task"), MenuAction::pickTask);
            // "No task" is ticked exactly when nothing is selected; picking it passes the entry's
            // unset task to select.
            none.checked = !selected.has_value();
            entry.submenu << none << MenuItem::makeSeparator();
            const std::vector<FocusTask> list =
                tasks->tasks ? tasks->tasks() : std::vector<FocusTask>{};
            for (const FocusTask& task : list) {
                MenuItem pick = item(task.title, MenuAction::pickTask);
                pick.task = task;
                pick.checked = selected == task;
                entry.submenu << pick;
            }
            menu << entry;
        }
    }

    // Reset appears only while the timer is active. Undo appears while the model offers it, with
    // the label lowercased, so "Session reset" gives "Undo session reset".
    if (model.isActive()) menu << item(QStringLiteral("Reset ") + label, MenuAction::resetTimer);
    if (const auto offer = model.undoOffer()) {
        menu << item(QStringLiteral("Undo ") + offer->label.toLower(), MenuAction::undoReset);
    }

    menu << MenuItem::makeSeparator();
    menu << item(QStringLiteral("History\u2026"), MenuAction::showHistory);
    menu << item(QStringLiteral("Settings\u2026"), MenuAction::showSettings);
    menu << MenuItem::makeSeparator();
    menu << item(QStringLiteral("Quit Tarnwhistle"), MenuAction::quit);
    return menu;
}

}  // namespace menumodel

}  // namespace tw
