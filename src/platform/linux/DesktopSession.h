#pragma once

// What kind of desktop session the program runs in, read from the session's environment: the
// window system (Wayland or X11), the desktops it names (XDG_CURRENT_DESKTOP), and the displays
// a client can reach (WAYLAND_DISPLAY, DISPLAY — the latter also XWayland's). What a desktop
// offers beyond that (portals, Wayland globals, KWin scripting, our Shell extension) is probed by
// the backends that use it; the application decides from both which backend serves each
// facility.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace tw {

struct DesktopSession {
    enum class Type { x11, wayland, unknown };

    Type type = Type::unknown;
    // XDG_CURRENT_DESKTOP's names in order, as given ("GNOME", "KDE", "sway", "Hyprland",
    // "ubuntu:GNOME" gives both).
    QStringList desktops;
    QString waylandDisplay;  // empty: none reachable
    QString xDisplay;        // empty: none reachable

    static DesktopSession fromEnvironment(const QProcessEnvironment& environment);
    static DesktopSession current();

    bool isWayland() const { return type == Type::wayland; }
    // Whether XDG_CURRENT_DESKTOP names `name` (compared without case).
    bool names(const QString& name) const;
    bool isGnome() const;    // GNOME and the desktops built on its Shell (Ubuntu, Pop, …)
    bool isKde() const;      // KDE Plasma
    bool isWlroots() const;  // sway, Hyprland's predecessors, labwc, river, Wayfire…
    bool isSway() const;
    bool isHyprland() const;
    // "Wayland (KDE)", "X11 (GNOME)", "unknown session": the diagnostics report's line.
    QString describe() const;
};

}  // namespace tw
