#include "app/WindowSystemChoice.h"

#include <QGuiApplication>

#include "platform/linux/wayland/WaylandGlobals.h"

namespace tw {

namespace {

#ifdef TW_HAVE_LAYERSHELLQT
constexpr bool kLayerShellBuilt = true;
#else
constexpr bool kLayerShellBuilt = false;
#endif

QString platformKey(const QString& name) {
    return name.section(QLatin1Char(':'), 0, 0).trimmed().toLower();
}

bool isWaylandPlatform(const QString& key) {
    return key.startsWith(QLatin1String("wayland"));
}

// An X11 window on XWayland whose compositor's window manager places it as a tiling layout
// says (the middle of the screen, focused): wlroots' compositors.
IslandWindowing x11IslandFor(const DesktopSession& session) {
    return session.isWayland() && session.isWlroots() ? IslandWindowing::x11Unmanaged
                                                      : IslandWindowing::x11;
}

QString x11Name(const DesktopSession& session) {
    if (!session.isWayland()) return QStringLiteral("X11");
    return x11IslandFor(session) == IslandWindowing::x11Unmanaged
               ? QStringLiteral("XWayland (island unmanaged)")
               : QStringLiteral("XWayland");
}

// Qt's X11 platform through XWayland, where XWayland adds input devices as the compositor's seat
// changes: from Qt 6.8 on that crashes Qt's XInput 2 handling (Qt 6.4 copes).
bool withoutXInput2(const WindowSystemInputs& inputs) {
    return inputs.session.isWayland() && inputs.qtVersion >= QVersionNumber(6, 8);
}

bool offers(const WindowSystemInputs& inputs) {
    return inputs.layerShellBuilt && inputs.offersLayerShell && inputs.offersLayerShell();
}

}  // namespace

WindowSystemChoice chooseWindowSystem(const WindowSystemInputs& inputs) {
    const DesktopSession& session = inputs.session;
    WindowSystemChoice choice;
    const QString requested = platformKey(inputs.requested);
    if (!requested.isEmpty()) {
        // The user's word stands; the island adapts to it.
        if (isWaylandPlatform(requested)) {
            if (offers(inputs)) {
                choice.island = IslandWindowing::layerShell;
                choice.name = QStringLiteral("Wayland (layer shell), as asked");
            } else {
                choice.island = IslandWindowing::none;
                choice.name = QStringLiteral("Wayland as asked, without layer shell: no island");
            }
        } else if (requested == QLatin1String("xcb")) {
            choice.island = x11IslandFor(session);
            choice.name = x11Name(session) + QStringLiteral(", as asked");
            choice.withoutXInput2 = withoutXInput2(inputs);
            if (choice.withoutXInput2) choice.name += QStringLiteral(", without XInput 2");
        } else {
            choice.island = IslandWindowing::x11;
            choice.name = requested + QStringLiteral(" as asked");
        }
        return choice;
    }
    // KWin (6.3) keeps a layer surface at the size it first had, so that the island, once it
    // shrinks after the launch peek, would sit off centre; its XWayland keeps the island exactly
    // in place, so Plasma has the layer surface only where XWayland is not there.
    const bool layerShellRight = !session.isKde() || session.xDisplay.isEmpty();
    if (session.isWayland() && !session.waylandDisplay.isEmpty() && layerShellRight &&
        offers(inputs)) {
        choice.platform = QStringLiteral("wayland");
        choice.island = IslandWindowing::layerShell;
        choice.name = QStringLiteral("Wayland (layer shell)");
        return choice;
    }
    if (!session.xDisplay.isEmpty()) {
        choice.platform = QStringLiteral("xcb");
        choice.island = x11IslandFor(session);
        choice.name = x11Name(session);
        choice.withoutXInput2 = withoutXInput2(inputs);
        if (choice.withoutXInput2) choice.name += QStringLiteral(" without XInput 2");
        return choice;
    }
    if (!session.waylandDisplay.isEmpty()) {
        // Wayland without XWayland and without layer shell: the tray and the shortcuts work,
        // an island would be an ordinary window.
        choice.platform = QStringLiteral("wayland");
        choice.island = IslandWindowing::none;
        choice.name = QStringLiteral("Wayland without layer shell or XWayland: no island");
        return choice;
    }
    // No display at all: Qt's own choice fails, and the program says so.
    choice.name = QStringLiteral("no display");
    return choice;
}

QString requestedPlatform(const QStringList& arguments, const QProcessEnvironment& environment) {
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("-platform") ||
            arguments[i] == QLatin1String("--platform"))
            return platformKey(arguments[i + 1]);
    }
    return platformKey(environment.value(QStringLiteral("QT_QPA_PLATFORM")));
}

WindowSystemChoice chooseWindowSystem(const QStringList& arguments) {
    WindowSystemInputs inputs;
    inputs.session = DesktopSession::current();
    inputs.requested = requestedPlatform(arguments, QProcessEnvironment::systemEnvironment());
    inputs.layerShellBuilt = kLayerShellBuilt;
    inputs.qtVersion = QVersionNumber::fromString(QLatin1String(qVersion()));
    const QString display = inputs.session.waylandDisplay;
    inputs.offersLayerShell = [display] {
        return waylandGlobals(display).contains(QLatin1String(kLayerShellInterface));
    };
    return chooseWindowSystem(inputs);
}

IslandWindowing islandWindowing(const DesktopSession& session, const QString& qtPlatform,
                                bool layerShellBuilt) {
    const QString key = platformKey(qtPlatform);
    if (isWaylandPlatform(key)) {
        if (!layerShellBuilt) return IslandWindowing::none;
        return waylandGlobals(session.waylandDisplay).contains(QLatin1String(kLayerShellInterface))
                   ? IslandWindowing::layerShell
                   : IslandWindowing::none;
    }
    if (key == QLatin1String("xcb")) return x11IslandFor(session);
    return IslandWindowing::x11;
}

IslandWindowing currentIslandWindowing() {
    return islandWindowing(DesktopSession::current(), QGuiApplication::platformName(),
                           kLayerShellBuilt);
}

}  // namespace tw
