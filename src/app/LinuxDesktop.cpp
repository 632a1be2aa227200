/*
 * Picks and builds the Linux backends behind the platform interfaces from
 * DesktopSession::current() and Qt's platform name, read afresh at each call. Each chooser tries
 * its backends in a fixed order and moves on when one cannot be created (null), ending with an
 * unavailable backend, a null one or an empty factory. Most answer a short name for the
 * diagnostics beside the backend. createDesktopKeyBindings reads the name that createSystemHotKeys
 * answered, so it needs that result.
 */
#include "app/LinuxDesktop.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QStandardPaths>

#include "app/DesktopChoices.h"
#include "island/IslandController.h"
#include "island/IslandPanel.h"
#include "platform/linux/ConfigFileKeyBindings.h"
#include "platform/linux/DesktopSession.h"
#include "platform/linux/MessageBoxConfirmation.h"
#include "platform/linux/UnavailableHotKeys.h"
#include "platform/linux/UnavailableRunningApplications.h"
#include "platform/linux/freedesktop/DesktopReducedMotion.h"
#include "platform/linux/freedesktop/DesktopTrayHost.h"
#include "platform/linux/freedesktop/FreedesktopNotifications.h"
#include "platform/linux/freedesktop/PortalHotKeys.h"
#include "platform/linux/gnome/GnomeKeyBindings.h"
#include "platform/linux/gnome/GnomeShellExtension.h"
#include "platform/linux/gnome/GnomeShellRunningApplications.h"
#include "platform/linux/kde/KWinRunningApplications.h"
#include "platform/linux/wayland/LayerShellPanel.h"
#include "platform/linux/wayland/WaylandCompositing.h"
#include "platform/linux/wayland/WaylandPointerMonitor.h"
#include "platform/linux/wlroots/SwayIpc.h"
#include "platform/linux/wlroots/WlrootsRunningApplications.h"
#include "platform/linux/x11/X11CompositorWatch.h"
#include "platform/linux/x11/X11HotKeys.h"
#include "platform/linux/x11/X11KeyMap.h"
#include "platform/linux/x11/X11PointerMonitor.h"
#include "platform/linux/x11/X11RunningApplications.h"
#include "platform/linux/x11/X11WindowHints.h"
#include "shell/GlobalShortcut.h"
#include "support/Paths.h"

namespace tw {

namespace {

// Answers whatever PortalHotKeys::create answers; the caller treats null as no portal and goes on
// to the X11 grabs.
std::unique_ptr<HotKeys> portalHotKeys(QObject* parent) {
    // The shortcuts are named after their actions.
    PortalHotKeys::Options options;
    // Finds the shortcut action whose hot-key id matches and names it by its raw value and its
    // title, with every occurrence of " shortcut" removed.
    options.describe = [](const HotKeyID& id) {
        for (ShortcutAction action : allShortcutActions) {
            if (GlobalShortcuts::hotKeyID(action) != id.id) continue;
            return PortalHotKeys::ShortcutInfo{
                rawValue(action), shortcutTitle(action).remove(QStringLiteral(" shortcut"))};
        }
        // An id that matches no action gets a default ShortcutInfo.
        return PortalHotKeys::ShortcutInfo{};
    };
    options.baseKeysym = x11BaseKeysym;
    options.appId = QLatin1String(paths::kAppId);
    // A connection of its own, whose first call to the portal is the app id's registration: the
    // portal ties a connection to an application on its first call, and by now the shared one may
    // have asked the portal already (its settings, for the colour scheme), tied to no app id;
    // GNOME's portal drops a bind for an empty app id.
    options.bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                QStringLiteral("tarnwhistle-shortcuts-portal"));
    return PortalHotKeys::create(std::move(options), parent);
}

}  // namespace

SystemHotKeys createSystemHotKeys(QObject* parent) {
    const DesktopSession session = DesktopSession::current();
    // True whenever Qt runs on its X11 platform, including through XWayland on a Wayland session.
    const bool onX = QGuiApplication::platformName() == QLatin1String("xcb");
    // On Wayland only the portal reaches every window, whichever platform Qt runs on; X11 grabs
    // fire only while an XWayland window has the focus, so they serve only where no portal is.
    if (session.isWayland() || (!onX && session.type == DesktopSession::Type::unknown)) {
        // Reached on every Wayland session, and when Qt is not on xcb and the session type is
        // unknown; a null portal falls through to the grabs below only if Qt is on xcb.
        if (auto portal = portalHotKeys(parent))
            return {std::move(portal), QStringLiteral("portal")};
    }
    // So Qt running natively on Wayland without a portal ends with the unavailable backend.
    if (onX) {
        if (auto x11 = X11HotKeys::create(parent)) {
            // On a Wayland session the label warns that the grabs fire only while an XWayland
            // window has the focus.
            return {std::move(x11), session.isWayland()
                                        ? QStringLiteral("X11 (XWayland windows only)")
                                        : QStringLiteral("X11")};
        }
    }
    // Every registration answers unavailable, which the settings show as the unavailable
    // message.
    return {std::make_unique<UnavailableHotKeys>(parent), QStringLiteral("none")};
}

DesktopBindingsChoice createDesktopKeyBindings(const SystemHotKeys& hotKeys, QObject* parent) {
    const DesktopSession session = DesktopSession::current();
    // A portal holds the shortcuts for every window; on X11 the grabs do.
    if (!session.isWayland() || hotKeys.name == QLatin1String("portal"))
        return {nullptr, QStringLiteral("none")};
    // Only a Wayland session whose hot keys are not the portal gets here, for instance XWayland
    // grabs or none.
    if (session.isGnome()) {
        // May answer null, which ends at the final "none" rather than trying sway or Hyprland.
        if (auto gnome = GnomeKeyBindings::create({}, parent))
            return {std::move(gnome), QStringLiteral("GNOME custom shortcuts")};
    } else if (session.isSway()) {
        return {std::make_unique<ConfigFileKeyBindings>(ConfigFileKeyBindings::Compositor::sway,
                                                        parent),
                QStringLiteral("sway configuration")};
    } else if (session.isHyprland()) {
        return {std::make_unique<ConfigFileKeyBindings>(ConfigFileKeyBindings::Compositor::hyprland,
                                                        parent),
                QStringLiteral("Hyprland configuration")};
    }
    // Also the answer for Wayland desktops other than GNOME, sway and Hyprland.
    return {nullptr, QStringLiteral("none")};
}

QString commandProgram() {
    // Canonical paths resolve symlinks, so a "tarnwhistle" on PATH counts only if it is this very
    // file.
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    const QString found = QStandardPaths::findExecutable(QStringLiteral("tarnwhistle"));
    if (!found.isEmpty() && QFileInfo(found).canonicalFilePath() == self)
        return QStringLiteral("tarnwhistle");
    // An empty canonical path, where the file could not be resolved, falls back to the bare name.
    return self.isEmpty() ? QStringLiteral("tarnwhistle") : self;
}

namespace {

// The island as a layer surface of the compositor, seeing the pointer only over itself.
decltype(AppEnvironment::makeIsland) layerShellIslandFactory() {
#ifdef TW_HAVE_LAYERSHELLQT
    // Unlike the X11 island there are no window-manager hints and no unmanaged or opacity flags;
    // the layer surface takes their place.
    return [](TimerModel& model, AppPreferences& preferences, Scheduler& scheduler,
              const DriftLog* drifts, TestimonialStore* testimonials, QObject* parent) {
        DesktopIslandParts parts;
        parts.pointer = std::make_unique<WaylandPointerMonitor>();
        parts.reducedMotion = std::make_unique<DesktopReducedMotion>();
        parts.compositor = std::make_unique<WaylandCompositing>();
        parts.trayHost = std::make_unique<DesktopTrayHost>();
        parts.surface = std::make_shared<LayerShellPanel>();
        return makeDesktopIsland(model, preferences, scheduler, drifts, testimonials,
                                 std::move(parts), parent);
    };
#else
    // The same empty factory that IslandWindowing::none gets, so no island is made.
    return {};
#endif
}

}  // namespace

decltype(AppEnvironment::makeIsland) desktopIslandFactory(IslandWindowing windowing) {
    if (windowing == IslandWindowing::none) return {};
    if (windowing == IslandWindowing::layerShell) return layerShellIslandFactory();
    // Every remaining windowing (x11 and x11Unmanaged) builds an X11 window.
    return [windowing](TimerModel& model, AppPreferences& preferences, Scheduler& scheduler,
                       const DriftLog* drifts, TestimonialStore* testimonials, QObject* parent) {
        DesktopIslandParts parts;
        // A Wayland session here means the window lives on XWayland; the pointer monitor is told
        // so and keepsPointer is set.
        const bool xwayland = DesktopSession::current().isWayland();
        parts.pointer = std::make_unique<X11PointerMonitor>(nullptr, xwayland);
        parts.keepsPointer = xwayland;
        parts.reducedMotion = std::make_unique<DesktopReducedMotion>();
        parts.compositor = X11CompositorWatch::create();
        parts.windowHints = std::make_shared<X11WindowHints>();
        parts.trayHost = std::make_unique<DesktopTrayHost>();
        // Both flags follow x11Unmanaged: the window bypasses the window manager and fades itself.
        parts.unmanaged = windowing == IslandWindowing::x11Unmanaged;
        // XWayland on wlroots compositors: they show X windows at full opacity whatever they ask.
        parts.drawsOwnOpacity = windowing == IslandWindowing::x11Unmanaged;
        return makeDesktopIsland(model, preferences, scheduler, drifts, testimonials,
                                 std::move(parts), parent);
    };
}

MenuBarController::PanelShade trayPanelShade(const DesktopSession& session,
                                             DesktopColorScheme::Preference preference,
                                             bool paletteIsDark) {
    using Shade = MenuBarController::PanelShade;
    using Preference = DesktopColorScheme::Preference;
    // The order decides ties: GNOME beats any preference, an explicit preference beats wlroots,
    // and wlroots is dark only without one. Example: sway with a light preference gives light; KDE
    // with no preference and a window lightness of 40 gives dark.
    if (session.isGnome()) return Shade::dark;
    if (preference == Preference::dark) return Shade::dark;
    if (preference == Preference::light) return Shade::light;
    if (session.isWlroots()) return Shade::dark;
    return paletteIsDark ? Shade::dark : Shade::light;
}

void configureTrayIcon(MenuBarController& tray, DesktopColorScheme& scheme) {
    const DesktopSession session = DesktopSession::current();
    // Computed at each call, so a palette or preference change shows at the next icon refresh; a
    // destroyed scheme counts as no preference.
    tray.panelShade = [session, scheme = QPointer<DesktopColorScheme>(&scheme)] {
        // QColor lightness runs 0 to 255, so below 128 is the darker half.
        const QColor window = QGuiApplication::palette().color(QPalette::Window);
        return trayPanelShade(session,
                              scheme ? scheme->preference() : DesktopColorScheme::Preference::none,
                              window.lightness() < 128);
    };
    // The tray is the connection's context, so the connection ends with it.
    QObject::connect(&scheme, &DesktopColorScheme::preferenceChanged, &tray,
                     [tray = QPointer<MenuBarController>(&tray)] {
                         if (tray) tray->refreshIcon();
                     });
}

// Always on the shared session bus.
std::unique_ptr<Notifications> createNotifications(QObject* parent) {
    return std::make_unique<FreedesktopNotifications>(QDBusConnection::sessionBus(), parent);
}

ChosenRunningApplications createRunningApplications(DesktopEntries& entries) {
    const DesktopSession session = DesktopSession::current();
    if (session.isWayland() && session.isGnome()) {
        const QDBusConnection bus = QDBusConnection::sessionBus();
        // The extension already answers on the bus.
        if (GnomeShellRunningApplications::answers(bus))
            return {std::make_unique<GnomeShellRunningApplications>(bus),
                    QStringLiteral("GNOME Shell extension")};
        using Status = GnomeShellExtension::Status;
        const Status status = GnomeShellExtension(bus).status();
        // Installed but not answering: it is still chosen, since it may be enabled while the
        // program runs. Any other status falls through to the next backends.
        if (status == Status::disabled || status == Status::needsLogin || status == Status::failed)
            return {std::make_unique<GnomeShellRunningApplications>(bus),
                    QStringLiteral("GNOME Shell extension (not running)")};
    }
    // Needs a Wayland display to reach the compositor's protocols.
    if (session.isWayland() && !session.waylandDisplay.isEmpty()) {
        if (session.isKde()) {
            // A null KWin script falls through to the foreign-toplevel backend.
            if (auto kwin = KWinRunningApplications::create(entries))
                return {std::move(kwin), QStringLiteral("KWin script")};
        }
        // Tried on any Wayland session, not only sway; null when no sway socket answers.
        auto sway = SwayIpc::connect(SwayIpc::sessionSocket());
        // Taken before the connection is moved into the wlroots backend.
        const bool viaSway = sway != nullptr;
        if (auto wlr = WlrootsRunningApplications::create(entries, std::move(sway))) {
            return {std::move(wlr), viaSway ? QStringLiteral("wlroots foreign toplevels, sway IPC")
                                            : QStringLiteral("wlroots foreign toplevels")};
        }
    }
    // Also serves Wayland sessions whose compositor offers neither script nor protocol, seeing
    // only XWayland windows.
    if (auto x11 = X11RunningApplications::create(entries)) {
        return {std::move(x11), session.isWayland() ? QStringLiteral("X11 (XWayland windows only)")
                                                    : QStringLiteral("X11")};
    }
    // The last resort when not even X11 can be reached.
    return {std::make_unique<UnavailableRunningApplications>(), QStringLiteral("none")};
}

std::unique_ptr<HidingAccess> createHidingAccess() {
    const DesktopSession session = DesktopSession::current();
    // Every other desktop answers null.
    if (!session.isWayland() || !session.isGnome()) return nullptr;
    return std::make_unique<GnomeShellExtension>(QDBusConnection::sessionBus());
}

std::unique_ptr<Confirmation> createConfirmation() {
    return std::make_unique<MessageBoxConfirmation>();
}

}  // namespace tw
