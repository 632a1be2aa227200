// Which window system the program runs on, and how its island is put on the screen there, for
// each kind of session, build and request.
#include <gtest/gtest.h>

#include "app/WindowSystemChoice.h"

namespace tw {
namespace {

DesktopSession session(const char* type, const char* desktop, bool wayland, bool x) {
    QProcessEnvironment env;
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QString::fromLatin1(type));
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QString::fromLatin1(desktop));
    if (wayland) env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-1"));
    if (x) env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":1"));
    return DesktopSession::fromEnvironment(env);
}

TEST(WindowSystemChoice, EachSessionGetsAWindowSystemWhereTheIslandIsNoOrdinaryWindow) {
    using W = IslandWindowing;
    struct Case {
        const char* what;
        DesktopSession session;
        const char* requested;
        bool built;   // the build has LayerShellQt
        bool offers;  // the compositor offers zwlr_layer_shell_v1
        const char* platform;
        W island;
    };
    const auto plasma = session("wayland", "KDE", true, true);
    const auto sway = session("wayland", "sway", true, true);
    const auto gnome = session("wayland", "ubuntu:GNOME", true, true);
    const auto hyprland = session("wayland", "Hyprland", true, true);
    const auto x11 = session("x11", "XFCE", false, true);
    const auto noXWayland = session("wayland", "sway", true, false);
    const auto plasmaWithoutXWayland = session("wayland", "KDE", true, false);
    const Case cases[] = {
        // Built with layer shell and offered: Qt's Wayland, the island a layer surface; on Plasma
        // only without XWayland (KWin 6.3 keeps a layer surface's first size, and its XWayland
        // keeps the island in place).
        {"Plasma, layer shell", plasma, "", true, true, "xcb", W::x11},
        {"Plasma without XWayland, layer shell", plasmaWithoutXWayland, "", true, true, "wayland",
         W::layerShell},
        {"sway, layer shell", sway, "", true, true, "wayland", W::layerShell},
        {"Hyprland, layer shell", hyprland, "", true, true, "wayland", W::layerShell},
        // GNOME offers no layer shell: XWayland, where Mutter keeps the hints.
        {"GNOME", gnome, "", true, false, "xcb", W::x11},
        // A build without LayerShellQt (Debian 12): XWayland everywhere.
        {"Plasma, no layer shell built", plasma, "", false, true, "xcb", W::x11},
        {"sway, no layer shell built", sway, "", false, true, "xcb", W::x11Unmanaged},
        {"Hyprland, no layer shell built", hyprland, "", false, true, "xcb", W::x11Unmanaged},
        // X11 sessions: X11, as always.
        {"X11", x11, "", true, true, "xcb", W::x11},
        // No XWayland and no layer shell: Wayland, and no island rather than an ordinary one.
        {"sway without XWayland", noXWayland, "", false, false, "wayland", W::none},
        // The user's request stands; the island follows it.
        {"asked for xcb on sway", sway, "xcb", true, true, "", W::x11Unmanaged},
        {"asked for xcb on Plasma", plasma, "xcb", true, true, "", W::x11},
        {"asked for wayland on Plasma", plasma, "wayland", true, true, "", W::layerShell},
        {"asked for wayland on GNOME", gnome, "wayland", true, false, "", W::none},
        {"asked for wayland, none built", plasma, "wayland-egl", false, true, "", W::none},
        {"asked for offscreen", x11, "offscreen", true, true, "", W::x11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int asked = 0;
        WindowSystemInputs inputs;
        inputs.session = c.session;
        inputs.requested = QString::fromLatin1(c.requested);
        inputs.layerShellBuilt = c.built;
        inputs.offersLayerShell = [&asked, offers = c.offers] {
            ++asked;
            return offers;
        };
        const WindowSystemChoice choice = chooseWindowSystem(inputs);
        EXPECT_EQ(choice.platform, QString::fromLatin1(c.platform));
        EXPECT_EQ(choice.island, c.island);
        EXPECT_FALSE(choice.name.isEmpty());
        // The compositor is asked only by a build that could use the answer.
        if (!c.built) {
            EXPECT_EQ(asked, 0);
        }
    }
}

// Qt's X11 platform through XWayland leaves XInput 2 alone where Qt crashes on the input devices
// XWayland adds; on X11, on Qt's Wayland platform and with an older Qt it keeps it.
TEST(WindowSystemChoice, XWaylandRunsQtWithoutXInput2FromQt68) {
    const auto plasma = session("wayland", "KDE", true, true);
    const auto gnome = session("wayland", "GNOME", true, true);
    const auto sway = session("wayland", "sway", true, true);
    const auto x11 = session("x11", "XFCE", false, true);
    struct Case {
        const char* what;
        DesktopSession session;
        const char* requested;
        QVersionNumber qt;
        bool withoutXInput2;
    };
    const Case cases[] = {
        {"Plasma, Qt 6.8", plasma, "", QVersionNumber(6, 8, 2), true},
        {"GNOME, Qt 6.9", gnome, "", QVersionNumber(6, 9, 0), true},
        {"Plasma, xcb asked, Qt 6.8", plasma, "xcb", QVersionNumber(6, 8, 2), true},
        {"Plasma, Qt 6.4", plasma, "", QVersionNumber(6, 4, 2), false},
        {"X11, Qt 6.8", x11, "", QVersionNumber(6, 8, 2), false},
        {"sway, layer shell, Qt 6.8", sway, "", QVersionNumber(6, 8, 2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WindowSystemInputs inputs;
        inputs.session = c.session;
        inputs.requested = QString::fromLatin1(c.requested);
        inputs.layerShellBuilt = true;
        // Mutter offers no layer shell.
        inputs.offersLayerShell = [&c] { return !c.session.isGnome(); };
        inputs.qtVersion = c.qt;
        const WindowSystemChoice choice = chooseWindowSystem(inputs);
        EXPECT_EQ(choice.withoutXInput2, c.withoutXInput2);
        EXPECT_EQ(choice.name.contains(QLatin1String("XInput 2")), c.withoutXInput2);
    }
}

TEST(WindowSystemChoice, TheRequestIsReadFromTheArgumentsBeforeTheEnvironment) {
    QProcessEnvironment env;
    EXPECT_EQ(requestedPlatform({}, env), QString());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("Wayland:decorations=none"));
    EXPECT_EQ(requestedPlatform({}, env), QStringLiteral("wayland"));
    EXPECT_EQ(requestedPlatform({QStringLiteral("-platform"), QStringLiteral("xcb")}, env),
              QStringLiteral("xcb"));
    EXPECT_EQ(requestedPlatform({QStringLiteral("--platform"), QStringLiteral("offscreen")}, env),
              QStringLiteral("offscreen"));
}

TEST(WindowSystemChoice, TheIslandFollowsThePlatformQtRunsOn) {
    const auto sway = session("wayland", "sway", true, true);
    const auto plasma = session("wayland", "KDE", true, true);
    EXPECT_EQ(islandWindowing(sway, QStringLiteral("xcb"), false), IslandWindowing::x11Unmanaged);
    EXPECT_EQ(islandWindowing(plasma, QStringLiteral("xcb"), true), IslandWindowing::x11);
    EXPECT_EQ(islandWindowing(plasma, QStringLiteral("wayland"), false), IslandWindowing::none);
    EXPECT_EQ(islandWindowing(session("x11", "sway", false, true), QStringLiteral("xcb"), false),
              IslandWindowing::x11);
}

}  // namespace
}  // namespace tw
