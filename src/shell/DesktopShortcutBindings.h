#pragma once

// The three shortcuts as the desktop's own key bindings, where the program cannot hold them
// itself (a Wayland desktop without the GlobalShortcuts portal): each binding runs the program's
// command for its action (`tarnwhistle start-or-pause`, `show-island`, `switch-style`) with the
// action's recorded combination. On GNOME the bindings are added to its custom keyboard shortcuts
// after asking the user, follow the recorded shortcuts while they are there, and can be removed
// again; on sway and Hyprland the lines to paste into their configuration are offered.

#include <QObject>
#include <QString>
#include <optional>

#include "platform/DesktopKeyBindings.h"
#include "preferences/PreferenceTypes.h"

namespace tw {

class AppPreferences;
class Confirmation;

class DesktopShortcutBindings : public QObject {
    Q_OBJECT
public:
    // `program` starts this program from the desktop ("tarnwhistle", or its full path when that
    // name would start another copy); `confirmation` asks before anything is added (without it
    // nothing is added).
    DesktopShortcutBindings(AppPreferences& preferences, DesktopKeyBindings& desktop,
                            QString program, Confirmation* confirmation, QObject* parent = nullptr);

    // The command-line name of an action's command: "start-or-pause", "show-island",
    // "switch-style".
    static QString commandName(ShortcutAction action);
    // A word for a shell and for GLib's command-line parser: as it is when it is made only of
    // safe characters, otherwise in single quotes.
    static QString shellWord(const QString& word);

    DesktopKeyBindings& desktop() const { return desktop_; }
    // The bindings of the recorded shortcuts, in the action order (an action whose key the
    // desktop cannot name is left out).
    QList<DesktopKeyBinding> wanted() const;
    // The configuration lines of `wanted`, one per line (pasted kind).
    QString lines() const;

    // The program's bindings in the desktop now (managed kind).
    QList<DesktopKeyBinding> installed() const { return desktop_.installed(); }
    bool isAdded() const { return !installed().isEmpty(); }
    // Asks the user, then adds the bindings; answers whether they were added.
    bool addAfterAsking();
    // Removes the program's bindings; answers whether that worked.
    bool remove();
    // The last failure to write the desktop's settings, for the user; cleared by the next success.
    const std::optional<QString>& error() const { return error_; }

    static QString writeFailedMessage(const QString& desktop);

Q_SIGNALS:
    // The bindings in the desktop or the recorded shortcuts changed.
    void changed();
    void errorChanged(const std::optional<QString>& error);

private:
    bool write(const QList<DesktopKeyBinding>& bindings);
    void setError(const std::optional<QString>& error);

    AppPreferences& preferences_;
    DesktopKeyBindings& desktop_;
    QString program_;
    Confirmation* confirmation_;
    std::optional<QString> error_;
};

}  // namespace tw
