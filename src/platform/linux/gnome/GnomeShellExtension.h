#pragma once

// Tarnwhistle's own GNOME Shell extension as the Shell knows it: whether it is installed and
// enabled, and enabling it (org.gnome.Shell.Extensions on the Shell's name). The Shell reads the
// installed extensions when the session starts: one installed later is on disk but unknown to
// the Shell until the next login.

#include <QDBusConnection>
#include <QString>
#include <QStringList>

#include "platform/HidingAccess.h"

namespace tw {

class GnomeShellExtension final : public HidingAccess {
public:
    static constexpr auto kUuid = "tarnwhistle@tarnwhistle.dev";

    enum class Status {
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

    Status status() const;
    // Switches user extensions on if they are off and enables the extension; whether the Shell
    // accepted.
    bool enable() override;

    // The status as the settings tell it (a Shell that does not answer: not installed).
    State state() const override;

private:
    bool installedOnDisk() const;

    QDBusConnection bus_;
    QStringList dataDirs_;
};

}  // namespace tw
