#pragma once

// The desktop's own key bindings, for desktops on which no application may hold a system-wide
// shortcut (a Wayland desktop without the GlobalShortcuts portal): the desktop itself binds the
// combination and runs one of the program's commands. Some desktops let a program add such
// bindings to the user's settings (GNOME's custom keyboard shortcuts); others read them only from
// a configuration file the user edits (sway, Hyprland), for which the lines to paste are offered.

#include <QList>
#include <QObject>
#include <QString>

namespace tw {

// One binding: a combination that runs a command.
struct DesktopKeyBinding {
    QString id;       // stable among the program's bindings ("startPause")
    QString name;     // what the desktop's settings show ("Tarnwhistle: Start / pause")
    QString command;  // the command line the desktop runs
    QString trigger;  // the combination in the desktop's own syntax
    friend bool operator==(const DesktopKeyBinding&, const DesktopKeyBinding&) = default;
};

class DesktopKeyBindings : public QObject {
    Q_OBJECT
public:
    enum class Kind {
        managed,  // the program adds and removes its bindings in the desktop's settings
        pasted,   // the user pastes lines into the desktop's configuration
    };

    explicit DesktopKeyBindings(QObject* parent = nullptr) : QObject(parent) {}
    ~DesktopKeyBindings() override = default;

    virtual Kind kind() const = 0;
    // The desktop's name for the user: "GNOME", "sway", "Hyprland".
    virtual QString desktopName() const = 0;
    // A combination in the stored form (classic key code and modifier mask) in the desktop's
    // syntax; empty for a key the desktop cannot name.
    virtual QString trigger(quint32 keyCode, quint32 modifiers) const = 0;

    // pasted: the configuration line of a binding, and one sentence on where the lines go.
    virtual QString line(const DesktopKeyBinding& binding) const;
    virtual QString whereLinesGo() const { return {}; }

    // managed: the program's bindings the desktop holds now, in the order they were added.
    virtual QList<DesktopKeyBinding> installed() const { return {}; }
    // managed: makes `bindings` the program's bindings, replacing the program's earlier ones and
    // leaving every other binding of the user as it is. False when the desktop's settings could
    // not be written (nothing changed then).
    virtual bool install(const QList<DesktopKeyBinding>& bindings);
    // managed: removes the program's bindings, and only those.
    virtual bool removeAll() { return false; }

Q_SIGNALS:
    // The program's bindings in the desktop changed (here or in the desktop's settings).
    void installedChanged();
};

inline QString DesktopKeyBindings::line(const DesktopKeyBinding&) const {
    return {};
}

inline bool DesktopKeyBindings::install(const QList<DesktopKeyBinding>&) {
    return false;
}

}  // namespace tw
