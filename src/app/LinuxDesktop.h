#pragma once

// The Linux desktop's objects behind the platform interfaces, chosen and built in this one place:
// which hot-key backend runs (an X11 grab or the desktop's portal), how the island is put on the
// screen, how the user is asked and told.

#include <QObject>
#include <QString>
#include <memory>

#include "app/AppDelegate.h"
#include "platform/DesktopKeyBindings.h"

namespace tw {

class Confirmation;
class DesktopKeyBindings;
class HotKeys;
class Notifications;

// The hot keys of this desktop, and the short name of the backend for the diagnostics: on a
// Wayland session the desktop's GlobalShortcuts portal when the session bus offers it (whether Qt
// runs on Wayland or through XWayland); on an X11 session, or on Wayland without a portal while
// Qt runs through XWayland, X11 grabs; otherwise a backend that refuses every registration as
// unavailable.
struct SystemHotKeys {
    std::unique_ptr<HotKeys> hotKeys;
    QString name;  // "portal", "X11", "X11 (XWayland windows only)", "none"
};
SystemHotKeys createSystemHotKeys(QObject* parent = nullptr);

// Where the hot keys cannot reach every window of a Wayland session (no portal): the desktop's
// own key bindings, GNOME's custom shortcuts or the lines for sway's and Hyprland's
// configuration; null elsewhere (also on Wayland desktops none of these serve). `name` says
// which, for the diagnostics.
struct DesktopBindingsChoice {
    std::unique_ptr<DesktopKeyBindings> bindings;
    QString
        name;  // "GNOME custom shortcuts", "sway configuration", "Hyprland configuration", "none"
};
DesktopBindingsChoice createDesktopKeyBindings(const SystemHotKeys& hotKeys,
                                               QObject* parent = nullptr);
// How the desktop starts this program for a command: "tarnwhistle" when that name finds this
// executable, otherwise its full path.
QString commandProgram();

// Builds the island on this desktop: the X11 pointer monitor, the desktop's reduce-motion
// setting, the compositor watch and the window-manager hints.
decltype(AppEnvironment::makeIsland) desktopIslandFactory();

// The desktop's notifications: the freedesktop.org notification service on the session bus.
std::unique_ptr<Notifications> createNotifications(QObject* parent = nullptr);

// The quit question as a message box.
std::unique_ptr<Confirmation> createConfirmation();

}  // namespace tw
