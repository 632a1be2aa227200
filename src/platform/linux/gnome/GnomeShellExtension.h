#pragma once

// Tarnwhistle's own GNOME Shell extension as the Shell knows it: whether it is installed and
// enabled, and enabling it (org.gnome.Shell.Extensions on the Shell's name). The Shell reads the
// installed extensions when the session starts: one installed later is on disk but unknown to
// the Shell until the next login.

#include <QDBusConnection>
#include <QString>
#include <QStringList>

namespace tw {

class GnomeShellExtension {
public:
    static constexpr auto kUuid = "tarnwhistle@tarnwhistle.dev";

    enum class State {
        enabled,       // running in the Shell
        disabled,      // known to the Shell, not running (or user extensions are switched off)
        needsLogin,    // installed, but the Shell has not read it since it started
        notInstalled,  // in none of the extension folders
        failed,        // the Shell could not load it (or it is not made for this Shell)
        noShell,       // no GNOME Shell answers on the bus
    };

    // `dataDirs`: where extensions are installed, each holding gnome-shell/extensions/ (the XDG
    // data directories, $XDG_DATA_HOME first).
    explicit GnomeShellExtension(QDBusConnection bus, QStringList dataDirs = defaultDataDirs());

    static QStringList defaultDataDirs();

    State state() const;
    // Switches user extensions on if they are off and enables the extension; whether the Shell
    // accepted.
    bool enable();

private:
    bool installedOnDisk() const;

    QDBusConnection bus_;
    QStringList dataDirs_;
};

}  // namespace tw
