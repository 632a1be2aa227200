// The global shortcuts on sway, which has no GlobalShortcuts portal: the Shortcuts tab offers the
// lines for sway's configuration, the user puts them in, and the keys then drive the running
// program while another application (foot) has the keyboard focus.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "common/ChildProcess.h"
#include "common/RunningCopy.h"
#include "common/TestSupport.h"
#include "common/WaylandSession.h"
#include "platform/UserDefaults.h"
#include "platform/linux/ConfigFileKeyBindings.h"
#include "preferences/AppPreferences.h"
#include "shell/DesktopShortcutBindings.h"

using namespace tw;
using tw::test::ChildProcess;
using tw::test::waitUntil;

namespace {

const QString kProgram = QStringLiteral(TW_BIN_DIR "/tarnwhistle");

}  // namespace

TEST(ShortcutsOnSway, ThePastedLinesDriveTheProgramFromAnotherApplicationsWindow) {
    auto compositor = test::wayland::currentCompositor();
    if (!compositor || compositor->name() != QLatin1String("sway"))
        GTEST_SKIP() << "runs under scripts/with-wayland sway";
    auto& sway = static_cast<test::wayland::Sway&>(*compositor);

    QTemporaryDir config, data;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    const QString defaultsFile =
        config.filePath(QStringLiteral("tarnwhistle/dev.tarnwhistle.app.json"));
    UserDefaults(defaultsFile).setBool(QStringLiteral("firstRunTourSeen"), true);

    QDBusConnection bus = QDBusConnection::sessionBus();
    ChildProcess program(kProgram, {}, env);
    ASSERT_TRUE(test::waitForRunningCopy(bus));
    ASSERT_EQ(test::statusProperty(bus, "RunState").toString(), "idle");

    // The lines the Shortcuts tab shows for this program, with the stored shortcuts.
    UserDefaults defaults(config.filePath(QStringLiteral("copy.json")));
    AppPreferences preferences(defaults);
    ConfigFileKeyBindings swayBindings(ConfigFileKeyBindings::Compositor::sway);
    DesktopShortcutBindings bindings(preferences, swayBindings, kProgram, nullptr);
    const QStringList lines = bindings.lines().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("bindsym Ctrl+Alt+space exec ")) << lines[0].toStdString();
    // Pasted into sway's configuration and read again: sway takes each line as a command of
    // its own, the same as when it reads them from the file.
    for (const QString& line : lines) ASSERT_TRUE(sway.command(line)) << sway.error().toStdString();

    // foot has the keyboard focus.
    ChildProcess foot(QStringLiteral("foot"),
                      {QStringLiteral("--app-id"), QStringLiteral("tw-foot")}, env);
    ASSERT_TRUE(sway.waitForWindow({QStringLiteral("tw-foot"), {}},
                                   [](const test::wayland::Window& w) { return w.focused; }))
        << sway.error().toStdString();

    ASSERT_TRUE(sway.pressKeys(QStringLiteral("ctrl+alt+space")));
    ASSERT_TRUE(
        waitUntil([&] { return test::statusProperty(bus, "RunState").toString() == "running"; },
                  test::kEventWaitMs));
    ASSERT_TRUE(sway.pressKeys(QStringLiteral("ctrl+alt+space")));
    ASSERT_TRUE(
        waitUntil([&] { return test::statusProperty(bus, "RunState").toString() == "paused"; },
                  test::kEventWaitMs));
    // The paused session stays for the next start; the program ends with the test (SIGTERM).
}
