// Tarnwhistle's Shell extension as the settings see it, in a real headless GNOME Shell
// (scripts/with-wayland gnome-shell): turned off in the Shell, and on again through the Shell's
// own interface.
#include <gtest/gtest.h>

#include "common/GnomeShellSession.h"

namespace tw::test {
namespace {

TEST(GnomeShellExtensionTest, TellsItsStateAndIsTurnedOnThroughTheShell) {
    if (!GnomeShellSession::running())
        GTEST_SKIP() << "needs GNOME Shell (scripts/with-wayland gnome-shell)";
    ASSERT_TRUE(GnomeShellSession::installExtension());
    QDBusConnection bus = QDBusConnection::sessionBus();
    GnomeShellExtension extension(bus);
    EXPECT_EQ(extension.state(), HidingAccess::State::ready);

    GnomeShellSession::shell(QStringLiteral("org.gnome.Shell.Extensions"),
                             QStringLiteral("DisableExtension"),
                             {QLatin1String(GnomeShellExtension::kUuid)});
    ASSERT_TRUE(waitUntil([&] { return !GnomeShellRunningApplications::answers(bus); }));
    EXPECT_EQ(extension.state(), HidingAccess::State::disabled);

    EXPECT_TRUE(extension.enable());
    EXPECT_TRUE(waitUntil([&] { return GnomeShellRunningApplications::answers(bus); }));
    EXPECT_EQ(extension.state(), HidingAccess::State::ready);

    // Elsewhere it is not there at all.
    GnomeShellExtension elsewhere(QDBusConnection(QStringLiteral("none")), {});
    EXPECT_EQ(elsewhere.status(), GnomeShellExtension::Status::noShell);
    EXPECT_EQ(elsewhere.state(), HidingAccess::State::notInstalled);
}

}  // namespace
}  // namespace tw::test
