/*
 * Reads what kind of session this is from environment variables into DesktopSession and answers
 * questions about it. XDG_SESSION_TYPE decides the type when it says wayland or x11 in any case.
 * Otherwise a set WAYLAND_DISPLAY means Wayland, then a set DISPLAY means X11, and otherwise the
 * type stays unknown. Every desktop check goes through names, which compares the
 * XDG_CURRENT_DESKTOP entries without case.
 */
#include "platform/linux/DesktopSession.h"

#include <algorithm>

namespace tw {

DesktopSession DesktopSession::fromEnvironment(const QProcessEnvironment& environment) {
    DesktopSession session;
    session.waylandDisplay = environment.value(QStringLiteral("WAYLAND_DISPLAY"));
    session.xDisplay = environment.value(QStringLiteral("DISPLAY"));
    // Empty parts are dropped, so "ubuntu::GNOME" gives two names.
    session.desktops = environment.value(QStringLiteral("XDG_CURRENT_DESKTOP"))
                           .split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // The type variable wins over the display variables. Without it, a session that sets both
    // display variables counts as Wayland, since XWayland also sets DISPLAY.
    const QString type = environment.value(QStringLiteral("XDG_SESSION_TYPE")).toLower();
    if (type == QLatin1String("wayland")) {
        session.type = Type::wayland;
    } else if (type == QLatin1String("x11")) {
        session.type = Type::x11;
    } else if (!session.waylandDisplay.isEmpty()) {
        // Sessions started by hand (a compositor run from a console) often set no type.
        session.type = Type::wayland;
    } else if (!session.xDisplay.isEmpty()) {
        session.type = Type::x11;
    }
    return session;
}

DesktopSession DesktopSession::current() {
    return fromEnvironment(QProcessEnvironment::systemEnvironment());
}

bool DesktopSession::names(const QString& name) const {
    return std::any_of(desktops.cbegin(), desktops.cend(), [&name](const QString& d) {
        return d.compare(name, Qt::CaseInsensitive) == 0;
    });
}

bool DesktopSession::isGnome() const {
    return names(QStringLiteral("GNOME")) || names(QStringLiteral("GNOME-Classic"));
}

bool DesktopSession::isKde() const {
    return names(QStringLiteral("KDE"));
}

bool DesktopSession::isSway() const {
    return names(QStringLiteral("sway"));
}

bool DesktopSession::isHyprland() const {
    return names(QStringLiteral("Hyprland"));
}

// True for sway or any of the listed names, compared without case. Hyprland is in the list, so
// every isHyprland session is also isWlroots.
bool DesktopSession::isWlroots() const {
    if (isSway()) return true;
    for (const char* name : {"river", "labwc", "Wayfire", "wlroots", "niri", "Hyprland"}) {
        if (names(QString::fromLatin1(name))) return true;
    }
    return false;
}

// Gives the type's word and, when any desktops are named, those names joined back with ':' in
// parentheses, such as "Wayland (ubuntu:GNOME)".
QString DesktopSession::describe() const {
    QString kind;
    switch (type) {
        case Type::wayland:
            kind = QStringLiteral("Wayland");
            break;
        case Type::x11:
            kind = QStringLiteral("X11");
            break;
        case Type::unknown:
            kind = QStringLiteral("unknown session");
            break;
    }
    if (desktops.isEmpty()) return kind;
    return kind + QStringLiteral(" (") + desktops.join(QLatin1Char(':')) + QLatin1Char(')');
}

}  // namespace tw
