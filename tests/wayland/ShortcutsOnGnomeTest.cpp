// The global shortcuts on GNOME 48 and later through GNOME's own GlobalShortcuts portal: the
// program registers its app id with the portal's host registry and binds its three shortcuts,
// GNOME asks the user in its "Add Keyboard Shortcuts" dialog, the user adds them, and the
// start/pause combination then drives the running program while a native Wayland window has the
// keyboard focus.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "common/GnomePortal.h"
#include "common/GnomeShellSession.h"
#include "common/RunningCopy.h"
#include "common/TestSupport.h"
#include "common/WaylandSession.h"
#include "platform/UserDefaults.h"
#include "support/Paths.h"

using namespace tw;
using tw::test::waitUntil;

namespace {

const QString kProgram = QStringLiteral(TW_BIN_DIR "/tarnwhistle");

class Program {
public:
    explicit Program(const QProcessEnvironment& env) {
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start(kProgram, {});
    }
    ~Program() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(test::kEventWaitMs)) {
            process_.kill();
            process_.waitForFinished(test::kEventWaitMs);
        }
    }

private:
    QProcess process_;
};

// Every window, for a failure's message.
QString describeWindows(test::wayland::WaylandCompositor& compositor) {
    QString text;
    for (const auto& w : compositor.windows().value_or(QList<test::wayland::Window>())) {
        text += QStringLiteral("\n  %1 \"%2\"%3")
                    .arg(w.appId, w.title, w.focused ? QStringLiteral(" (focused)") : QString());
    }
    return text;
}

// GNOME Settings' dialog, as its provider names its windows.
const test::wayland::WindowMatch kDialog{
    QStringLiteral("org.gnome.Settings.GlobalShortcutsProvider"), QString()};

}  // namespace

TEST(ShortcutsOnGnome, TheAddedShortcutsDriveTheProgramFromANativeWindow) {
    auto compositor = test::wayland::currentCompositor();
    if (!compositor || compositor->name() != QLatin1String("gnome-shell"))
        GTEST_SKIP() << "runs under scripts/with-wayland gnome-shell";
    if (const QString why = test::GnomePortal::missing(); !why.isEmpty())
        GTEST_SKIP() << "GNOME's GlobalShortcuts portal is not available: " << why.toStdString();

    // The program's desktop entry where the portal and GNOME Settings look for applications:
    // the portal registers only an app id it finds an entry for, and it takes only an entry whose
    // program is there (this build's, as an installed copy's names the installed program).
    const QString applications = test::GnomeShellSession::dataHome() + "/applications";
    QDir().mkpath(applications);
    QFile source(QStringLiteral(TW_SOURCE_DIR "/data/dev.tarnwhistle.app.desktop"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QString entryText = QString::fromUtf8(source.readAll());
    entryText.replace(QStringLiteral("\nExec=tarnwhistle"), "\nExec=" + kProgram);
    QFile entry(applications + "/" + QLatin1String(paths::kAppId) + ".desktop");
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(entry.write(entryText.toUtf8()), entryText.toUtf8().size());
    entry.close();

    test::GnomePortal portal;
    ASSERT_TRUE(portal.start()) << portal.error().toStdString();

    QTemporaryDir config;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    UserDefaults(config.filePath(QStringLiteral("tarnwhistle/dev.tarnwhistle.app.json")))
        .setBool(QStringLiteral("firstRunTourSeen"), true);

    QDBusConnection bus = QDBusConnection::sessionBus();
    Program program(env);
    ASSERT_TRUE(test::waitForRunningCopy(bus));

    // GNOME asks whether to add the program's shortcuts; the user adds them with the Add
    // button's mnemonic, Alt+A. (The dialog's focus starts in the list of shortcuts, whose rows
    // hold buttons that disable or change a shortcut: Tab and Return would disable the first.)
    const auto dialog = compositor->waitForWindow(kDialog);
    ASSERT_TRUE(dialog) << "no dialog; the windows:" << describeWindows(*compositor).toStdString();
    ASSERT_TRUE(compositor->activate(*dialog)) << compositor->error().toStdString();
    ASSERT_TRUE(compositor->waitForWindow(kDialog, [](const auto& w) { return w.focused; }));
    ASSERT_TRUE(compositor->pressKeys(QStringLiteral("alt+a")));
    ASSERT_TRUE(waitUntil([&] { return !compositor->findWindow(kDialog); }, test::kEventWaitMs))
        << "the dialog stayed; the windows:" << describeWindows(*compositor).toStdString();

    // A native Wayland window has the keyboard focus.
    test::wayland::NativeWindow window(QStringLiteral("tw-gnome-portal-probe"));
    const auto shown = window.waitMapped(*compositor, false);
    ASSERT_TRUE(shown) << compositor->error().toStdString();
    ASSERT_TRUE(compositor->activate(*shown));
    ASSERT_TRUE(window.waitMapped(*compositor)) << describeWindows(*compositor).toStdString();

    ASSERT_EQ(test::statusProperty(bus, "RunState").toString(), "idle");
    ASSERT_TRUE(compositor->pressKeys(QStringLiteral("ctrl+alt+space")));
    ASSERT_TRUE(
        waitUntil([&] { return test::statusProperty(bus, "RunState").toString() == "running"; },
                  test::kEventWaitMs));
    ASSERT_TRUE(compositor->pressKeys(QStringLiteral("ctrl+alt+space")));
    ASSERT_TRUE(
        waitUntil([&] { return test::statusProperty(bus, "RunState").toString() == "paused"; },
                  test::kEventWaitMs));
}
