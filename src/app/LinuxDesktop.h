#pragma once

// The Linux desktop's objects behind the platform interfaces, chosen and built in this one place:
// which hot-key backend runs (an X11 grab or the desktop's portal), how the island is put on the
// screen, how the user is asked and told.

#include <QObject>
#include <QString>
#include <memory>

#include "app/AppDelegate.h"
#include "app/WindowSystemChoice.h"
#include "platform/DesktopKeyBindings.h"
#include "platform/RunningApplications.h"
#include "platform/linux/freedesktop/DesktopColorScheme.h"
#include "shell/MenuBarController.h"

namespace tw {

class Confirmation;
class DesktopChoices;
class DesktopEntries;
class HidingAccess;
class DesktopKeyBindings;
class HotKeys;
class Notifications;
class RunningApplications;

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
// setting, the compositor watch and the window-manager hints; an override-redirect window
// where the X11 window manager would not keep it in place (`x11Unmanaged`); a layer-shell surface
// with the Wayland pointer monitor (`layerShell`, in a build with LayerShellQt). With `none`, no
// island is made.
decltype(AppEnvironment::makeIsland) desktopIslandFactory(
    IslandWindowing windowing = currentIslandWindowing());

// The shade of the panel that shows the tray: GNOME Shell's top bar is dark whatever the scheme,
// and so are wlroots compositors' bars unless the desktop prefers light; elsewhere the desktop's
// light or dark preference, else the palette's.
MenuBarController::PanelShade trayPanelShade(const DesktopSession& session,
                                             DesktopColorScheme::Preference preference,
                                             bool paletteIsDark);
// Draws the tray icon for the panel's shade and again whenever the desktop's preference changes.
void configureTrayIcon(MenuBarController& tray, DesktopColorScheme& scheme);

// The desktop's notifications: the freedesktop.org notification service on the session bus.
std::unique_ptr<Notifications> createNotifications(QObject* parent = nullptr);

// The running applications and hiding, and a short name of the backend for the diagnostics:
// Tarnwhistle's Shell extension on GNOME Wayland when it answers or is installed (it may be
// enabled while the program runs); KWin's script on a KDE Plasma Wayland session; the
// foreign-toplevel protocol where the Wayland compositor offers it (on sway, hiding through its
// IPC); otherwise X11, which also sees the XWayland windows of a Wayland session; otherwise none.
// The Wayland backends see native and XWayland windows alike.
struct ChosenRunningApplications {
    std::unique_ptr<RunningApplications> backend;
    QString name;
};
ChosenRunningApplications createRunningApplications(DesktopEntries& entries);

// What hiding applications needs of this desktop: on GNOME Wayland, Tarnwhistle's Shell
// extension; elsewhere nothing (null).
std::unique_ptr<HidingAccess> createHidingAccess();

// The quit question as a message box.
std::unique_ptr<Confirmation> createConfirmation();

}  // namespace tw
