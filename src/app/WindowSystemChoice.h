#pragma once

// Which of Qt's window systems the program runs on, and how the island is put on the screen
// there, decided before the application connects.
//
// The island is a panel: placed exactly at the top of an output, above the other windows, never
// in a taskbar and never taking the keyboard unless asked. On Wayland only the layer-shell
// protocol makes such a surface; Qt's own Wayland windows are ordinary toplevels that the
// compositor places, stacks and focuses as it likes. So the program runs on Wayland only where
// it was built with LayerShellQt and the compositor offers the protocol; otherwise through
// XWayland, whose windows keep the hints X11 window managers honour. On wlroots compositors
// (sway) XWayland places and focuses managed windows as its tiling rules say, so there the
// island bypasses the window manager.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>

#include <QVersionNumber>

#include "platform/linux/DesktopSession.h"

namespace tw {

enum class IslandWindowing {
    x11,  // a managed X11 window with the window-manager hints (X11, XWayland on KWin, GNOME)
    x11Unmanaged,  // an override-redirect X11 window (XWayland on wlroots compositors)
    layerShell,    // a layer-shell surface on the top layer
    none,          // Qt's Wayland without layer shell: the island is not shown, the tray remains
};

struct WindowSystemChoice {
    // The platform to ask Qt for with -platform; empty: Qt's own choice, or the user's.
    QString platform;
    IslandWindowing island = IslandWindowing::x11;
    // What was chosen, for the diagnostics report: "Wayland (layer shell)", "XWayland", "X11",
    // "wayland as asked (no layer shell: no island)".
    QString name;
    // Qt's X11 platform is to leave XInput 2 alone (QT_XCB_NO_XI2, for this process only): Qt
    // 6.8's xcb plugin dereferences a missing master device when XWayland adds an input device
    // during the session (a virtual keyboard or pointer, a tablet, a seat gaining a pointer), and
    // the program crashes. Core X events still carry the pointer, the buttons and the wheel.
    bool withoutXInput2 = false;
};

struct WindowSystemInputs {
    DesktopSession session;
    // The platform the user named with -platform or QT_QPA_PLATFORM; empty: none.
    QString requested;
    // The build has LayerShellQt.
    bool layerShellBuilt = false;
    // Whether the compositor offers zwlr_layer_shell_v1; asked only when it matters.
    std::function<bool()> offersLayerShell;
    // The Qt the program runs on.
    QVersionNumber qtVersion;
};

WindowSystemChoice chooseWindowSystem(const WindowSystemInputs& inputs);

// The platform named with -platform/--platform among `arguments` (without the program's name),
// else QT_QPA_PLATFORM; lower case, without its ":options"; empty when neither names one.
QString requestedPlatform(const QStringList& arguments, const QProcessEnvironment& environment);

// The choice for this process: its session, its arguments and environment, this build, and the
// compositor's registry.
WindowSystemChoice chooseWindowSystem(const QStringList& arguments);

// How the island is shown by the application running now (after QApplication exists): from its
// Qt platform and session. Agrees with chooseWindowSystem for the platform Qt runs on.
IslandWindowing islandWindowing(const DesktopSession& session, const QString& qtPlatform,
                                bool layerShellBuilt);
IslandWindowing currentIslandWindowing();

}  // namespace tw
