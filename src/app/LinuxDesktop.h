#pragma once

// The Linux desktop's objects behind the platform interfaces, chosen and built in this one place:
// which hot-key backend runs (an X11 grab or the desktop's portal), how the island is put on the
// screen, how the user is asked and told.

#include <QObject>
#include <QString>
#include <memory>

#include "app/AppDelegate.h"
#include "app/WindowSystemChoice.h"
#include "platform/RunningApplications.h"
#include "platform/linux/freedesktop/DesktopColorScheme.h"
#include "shell/MenuBarController.h"

namespace tw {

class Confirmation;
class DesktopChoices;
class DesktopEntries;
class DesktopEntries;
class HidingAccess;
class HotKeys;
class Notifications;
class RunningApplications;

// The hot keys of this desktop: X11 when Qt runs on X (also under XWayland); otherwise the
// desktop's GlobalShortcuts portal when the session bus offers it; otherwise a backend that
// refuses every registration as unavailable.
// The choice is recorded in `desktop` for the diagnostics report.
std::unique_ptr<HotKeys> createSystemHotKeys(DesktopChoices& desktop, QObject* parent = nullptr);

// Builds the island on this desktop: the X11 pointer monitor, the desktop's reduce-motion
// setting, the compositor watch and the window-manager hints; an override-redirect window
// where the X11 window manager would not keep it in place (`x11Unmanaged`). With `none`, no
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
