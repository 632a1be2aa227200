// The shade of the panel the tray icon is drawn for, from the session, the desktop's light or
// dark preference and the palette.
#include <gtest/gtest.h>

#include "app/LinuxDesktop.h"

namespace tw {
namespace {

DesktopSession desktop(const char* name) {
    QProcessEnvironment env;
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QString::fromLatin1(name));
    return DesktopSession::fromEnvironment(env);
}

TEST(TrayPanelShade, FollowsTheDesktopWhereItsPanelFollowsTheScheme) {
    using Shade = MenuBarController::PanelShade;
    using P = DesktopColorScheme::Preference;
    struct Case {
        const char* desktop;
        P preference;
        bool paletteDark;
        Shade shade;
    };
    const Case cases[] = {
        // GNOME Shell's top bar is dark in either scheme.
        {"GNOME", P::light, false, Shade::dark},
        {"ubuntu:GNOME", P::none, false, Shade::dark},
        // swaybar is black unless the desktop says it prefers light.
        {"sway", P::none, false, Shade::dark},
        {"sway", P::light, false, Shade::light},
        // Plasma's panel follows the colour scheme, else the palette.
        {"KDE", P::dark, false, Shade::dark},
        {"KDE", P::light, true, Shade::light},
        {"KDE", P::none, true, Shade::dark},
        {"XFCE", P::none, false, Shade::light},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desktop);
        EXPECT_EQ(trayPanelShade(desktop(c.desktop), c.preference, c.paletteDark), c.shade);
    }
}

TEST(TrayPanelShade, ThePortalsValueNamesThePreference) {
    using P = DesktopColorScheme::Preference;
    EXPECT_EQ(DesktopColorScheme::fromPortalValue(QVariant(1u)), P::dark);
    EXPECT_EQ(DesktopColorScheme::fromPortalValue(QVariant(2u)), P::light);
    EXPECT_EQ(DesktopColorScheme::fromPortalValue(QVariant(0u)), P::none);
    EXPECT_EQ(DesktopColorScheme::fromPortalValue(QVariant::fromValue(QDBusVariant(1u))), P::dark);
    EXPECT_EQ(DesktopColorScheme::fromPortalValue(QVariant()), P::none);
}

}  // namespace
}  // namespace tw
