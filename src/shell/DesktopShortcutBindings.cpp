/*
 * Turns the stored shortcuts into desktop key bindings and writes them through DesktopKeyBindings.
 * wanted builds the list from the preferences. addAfterAsking confirms with the user before
 * writing it, and remove writes an empty list. A shortcut change rewrites the bindings only when
 * the desktop's kind is managed and the bindings are already added. Every write updates error_ and
 * emits changed, so views following changed and errorChanged see each outcome.
 */
#include "shell/DesktopShortcutBindings.h"

#include <QRegularExpression>
#include <QStringList>

#include "platform/Confirmation.h"
#include "preferences/AppPreferences.h"
#include "shell/GlobalShortcut.h"

namespace tw {

DesktopShortcutBindings::DesktopShortcutBindings(AppPreferences& preferences,
                                                 DesktopKeyBindings& desktop, QString program,
                                                 Confirmation* confirmation, QObject* parent)
    : QObject(parent),
      preferences_(preferences),
      desktop_(desktop),
      program_(std::move(program)),
      confirmation_(confirmation) {
    // Changes to the installed bindings are passed on as changed.
    connect(&desktop_, &DesktopKeyBindings::installedChanged, this,
            &DesktopShortcutBindings::changed);
    // Bindings that are in the desktop follow a newly recorded shortcut.
    connect(&preferences_, &AppPreferences::shortcutsChanged, this, [this] {
        // Nothing is written while the bindings are absent, so recording a shortcut never adds
        // them without the question in addAfterAsking.
        if (desktop_.kind() == DesktopKeyBindings::Kind::managed && isAdded()) {
            const QList<DesktopKeyBinding> bindings = wanted();
            // Writing only on a difference leaves the desktop's settings and the error untouched
            // when nothing moved.
            if (installed() != bindings) write(bindings);
        }
        // Emitted even when nothing was written, because the lines from lines() follow the
        // recorded shortcuts too.
        Q_EMIT changed();
    });
}

QString DesktopShortcutBindings::commandName(ShortcutAction action) {
    switch (action) {
        case ShortcutAction::startPause:
            return QStringLiteral("start-or-pause");
        case ShortcutAction::showIsland:
            return QStringLiteral("show-island");
        case ShortcutAction::toggleStyle:
            return QStringLiteral("switch-style");
    }
    // An action outside the listed cases gets an empty name.
    return {};
}

QString DesktopShortcutBindings::shellWord(const QString& word) {
    // \z anchors at the very end, so unlike $ it does not let a trailing newline pass as safe.
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_./+:=@%-]+\\z"));
    if (safe.match(word).hasMatch()) return word;
    QString quoted = word;
    // Each single quote becomes '\'', which closes the quoted run, adds an escaped quote and
    // reopens it: it's becomes 'it'\''s'. An empty word fails the regex (+ needs a character) and
    // becomes ''.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QList<DesktopKeyBinding> DesktopShortcutBindings::wanted() const {
    QList<DesktopKeyBinding> bindings;
    for (ShortcutAction action : allShortcutActions) {
        const ShortcutConfiguration c = preferences_.shortcut(action);
        const QString trigger = desktop_.trigger(c.keyCode, c.modifiers);
        // A key the desktop cannot express skips its action, so the list can hold fewer entries
        // than there are actions.
        if (trigger.isEmpty()) continue;
        // The display name drops " shortcut" from the title, so "Start / pause shortcut" gives
        // "Tarnwhistle: Start / pause". The command is the quoted program followed by the action's
        // command word.
        bindings.append({rawValue(action),
                         QStringLiteral("Tarnwhistle: ") +
                             shortcutTitle(action).remove(QStringLiteral(" shortcut")),
                         shellWord(program_) + QLatin1Char(' ') + commandName(action), trigger});
    }
    return bindings;
}

QString DesktopShortcutBindings::lines() const {
    QStringList lines;
    for (const DesktopKeyBinding& b : wanted()) lines << desktop_.line(b);
    return lines.join(QLatin1Char('\n'));
}

QString DesktopShortcutBindings::writeFailedMessage(const QString& desktop) {
    return QStringLiteral("Couldn't change %1's keyboard shortcuts.").arg(desktop);
}

bool DesktopShortcutBindings::addAfterAsking() {
    // Without a way to ask, nothing is written and the answer is false.
    if (!confirmation_) return false;
    QStringList which;
    for (ShortcutAction action : allShortcutActions) {
        // Each entry reads like "Show island (…)" with the current combination's display text,
        // listed in the explanation.
        which << shortcutTitle(action).remove(QStringLiteral(" shortcut")) + QStringLiteral(" (") +
                     shortcutDisplayText(preferences_.shortcut(action)) + QLatin1Char(')');
    }
    const QString desktop = desktop_.desktopName();
    Confirmation::Question question;
    question.title = QStringLiteral("Add Keyboard Shortcuts");
    question.text =
        QStringLiteral("Add Tarnwhistle's shortcuts to %1's keyboard shortcuts?").arg(desktop);
    question.informativeText =
        QStringLiteral(
            "%1 does not let applications hold shortcuts of their own. Tarnwhistle "
            "adds %2 as custom shortcuts in %1's keyboard settings, where you can "
            "change or remove them. Your other shortcuts stay as they are.")
            .arg(desktop, which.join(QStringLiteral(", ")));
    question.confirmLabel = QStringLiteral("Add Shortcuts");
    question.cancelLabel = QStringLiteral("Cancel");
    // A refusal writes nothing and leaves the previous error as it was.
    if (!confirmation_->ask(question)) return false;
    return write(wanted());
}

bool DesktopShortcutBindings::remove() {
    // An empty list makes write call removeAll instead of install.
    return write({});
}

bool DesktopShortcutBindings::write(const QList<DesktopKeyBinding>& bindings) {
    const bool ok = bindings.isEmpty() ? desktop_.removeAll() : desktop_.install(bindings);
    // Success clears any earlier message; failure names the desktop in the new one.
    setError(ok ? std::nullopt
                : std::optional<QString>(writeFailedMessage(desktop_.desktopName())));
    // Emitted whether or not the write worked, so views reread installed().
    Q_EMIT changed();
    return ok;
}

void DesktopShortcutBindings::setError(const std::optional<QString>& error) {
    // Equal values emit nothing, so repeated failures or successes signal only once.
    if (error_ == error) return;
    error_ = error;
    Q_EMIT errorChanged(error_);
}

}  // namespace tw
