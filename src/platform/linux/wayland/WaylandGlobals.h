#pragma once

// The globals a Wayland compositor offers (the protocols a client may bind: wl_compositor,
// zwlr_layer_shell_v1, …), read from the compositor's registry over a connection of its own.
// Usable before the application connects: the program chooses its window system from it.

#include <QString>
#include <QStringList>

namespace tw {

// The interface names the compositor at `display` offers (a socket name or path as
// WAYLAND_DISPLAY has it; empty: the default display); empty when none answers.
QStringList waylandGlobals(const QString& display);

// The wlroots layer-shell protocol, which places panels, docks and overlays on a layer of an
// output (KDE Plasma, sway, Hyprland, labwc offer it; GNOME Shell does not).
inline constexpr const char* kLayerShellInterface = "zwlr_layer_shell_v1";

}  // namespace tw
