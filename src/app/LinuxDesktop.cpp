#include "app/LinuxDesktop.h"

#include <QGuiApplication>
#include <QPalette>
#include <QPointer>

#include "island/IslandController.h"
#include "island/IslandPanel.h"
#include "platform/linux/MessageBoxConfirmation.h"
#include "platform/linux/UnavailableHotKeys.h"
#include "platform/linux/freedesktop/DesktopReducedMotion.h"
#include "platform/linux/freedesktop/DesktopTrayHost.h"
#include "platform/linux/freedesktop/FreedesktopNotifications.h"
#include "platform/linux/freedesktop/PortalHotKeys.h"
#include "platform/linux/wayland/LayerShellPanel.h"
#include "platform/linux/wayland/WaylandCompositing.h"
#include "platform/linux/wayland/WaylandPointerMonitor.h"
#include "platform/linux/x11/X11CompositorWatch.h"
#include "platform/linux/x11/X11HotKeys.h"
#include "platform/linux/x11/X11KeyMap.h"
#include "platform/linux/x11/X11PointerMonitor.h"
#include "platform/linux/x11/X11WindowHints.h"
#include "shell/GlobalShortcut.h"

namespace tw {

std::unique_ptr<HotKeys> createSystemHotKeys(QObject* parent) {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (auto x11 = X11HotKeys::create(parent)) return x11;
    } else {
        // Wayland (or no window system): the desktop's GlobalShortcuts portal when it offers
        // one, the shortcuts named after their actions.
        PortalHotKeys::Options options;
        options.describe = [](const HotKeyID& id) {
            for (ShortcutAction action : allShortcutActions) {
                if (GlobalShortcuts::hotKeyID(action) != id.id) continue;
                return PortalHotKeys::ShortcutInfo{
                    rawValue(action), shortcutTitle(action).remove(QStringLiteral(" shortcut"))};
            }
            return PortalHotKeys::ShortcutInfo{};
        };
        options.baseKeysym = x11BaseKeysym;
        if (auto portal = PortalHotKeys::create(std::move(options), parent)) return portal;
    }
    // Every registration answers unavailable, which the settings show as the unavailable
    // message.
    return std::make_unique<UnavailableHotKeys>(parent);
}

namespace {

// The island as a layer surface of the compositor, seeing the pointer only over itself.
decltype(AppEnvironment::makeIsland) layerShellIslandFactory() {
#ifdef TW_HAVE_LAYERSHELLQT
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
    return {};
#endif
}

}  // namespace

decltype(AppEnvironment::makeIsland) desktopIslandFactory(IslandWindowing windowing) {
    if (windowing == IslandWindowing::none) return {};
    if (windowing == IslandWindowing::layerShell) return layerShellIslandFactory();
    return [windowing](TimerModel& model, AppPreferences& preferences, Scheduler& scheduler,
                       const DriftLog* drifts, TestimonialStore* testimonials, QObject* parent) {
        DesktopIslandParts parts;
        parts.pointer = std::make_unique<X11PointerMonitor>();
        parts.reducedMotion = std::make_unique<DesktopReducedMotion>();
        parts.compositor = X11CompositorWatch::create();
        parts.windowHints = std::make_shared<X11WindowHints>();
        parts.trayHost = std::make_unique<DesktopTrayHost>();
        parts.unmanaged = windowing == IslandWindowing::x11Unmanaged;
        return makeDesktopIsland(model, preferences, scheduler, drifts, testimonials,
                                 std::move(parts), parent);
    };
}

MenuBarController::PanelShade trayPanelShade(const DesktopSession& session,
                                             DesktopColorScheme::Preference preference,
                                             bool paletteIsDark) {
    using Shade = MenuBarController::PanelShade;
    using Preference = DesktopColorScheme::Preference;
    if (session.isGnome()) return Shade::dark;
    if (preference == Preference::dark) return Shade::dark;
    if (preference == Preference::light) return Shade::light;
    if (session.isWlroots()) return Shade::dark;
    return paletteIsDark ? Shade::dark : Shade::light;
}

void configureTrayIcon(MenuBarController& tray, DesktopColorScheme& scheme) {
    const DesktopSession session = DesktopSession::current();
    tray.panelShade = [session, scheme = QPointer<DesktopColorScheme>(&scheme)] {
        const QColor window = QGuiApplication::palette().color(QPalette::Window);
        return trayPanelShade(session,
                              scheme ? scheme->preference() : DesktopColorScheme::Preference::none,
                              window.lightness() < 128);
    };
    QObject::connect(&scheme, &DesktopColorScheme::preferenceChanged, &tray,
                     [tray = QPointer<MenuBarController>(&tray)] {
                         if (tray) tray->refreshIcon();
                     });
}

std::unique_ptr<Notifications> createNotifications(QObject* parent) {
    return std::make_unique<FreedesktopNotifications>(QDBusConnection::sessionBus(), parent);
}

std::unique_ptr<Confirmation> createConfirmation() {
    return std::make_unique<MessageBoxConfirmation>();
}

}  // namespace tw
