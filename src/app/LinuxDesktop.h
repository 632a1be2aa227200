#pragma once

// The Linux desktop's objects behind the platform interfaces, chosen and built in this one place:
// which hot-key backend runs (an X11 grab or the desktop's portal), how the island is put on the
// screen, how the user is asked and told.

#include <QObject>
#include <memory>

#include "app/AppDelegate.h"
#include "app/WindowSystemChoice.h"
#include "platform/linux/freedesktop/DesktopColorScheme.h"
#include "shell/MenuBarController.h"

namespace tw {

class Confirmation;
class HotKeys;
class Notifications;

// The hot keys of this desktop: X11 when Qt runs on X (also under XWayland); otherwise the
// desktop's GlobalShortcuts portal when the session bus offers it; otherwise a backend that
// refuses every registration as unavailable.
std::unique_ptr<HotKeys> createSystemHotKeys(QObject* parent = nullptr);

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

// The quit question as a message box.
std::unique_ptr<Confirmation> createConfirmation();

}  // namespace tw
