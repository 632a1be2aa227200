// The global shortcuts on KDE Plasma 6 through the real GlobalShortcuts portal: xdg-desktop-portal
// with Plasma's backend (xdg-desktop-portal-kde), which hands the shortcuts to KWin's global
// shortcut service (kglobalaccel, inside KWin). The program binds its shortcuts at start, and the
// start/pause combination, pressed on the keyboard while a native Wayland window of another
// application has the focus, starts and pauses the timer.
//
// A session does not start the portal here by bus activation: the test starts Plasma's backend
// and then the portal, on the session's private bus, with a portals.conf that chooses the KDE
// backend as a Plasma session's does.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include "common/ChildProcess.h"
#include "common/RunningCopy.h"
#include "common/TestSupport.h"
#include "common/WaylandSession.h"
#include "platform/UserDefaults.h"

using namespace tw;
using tw::test::ChildProcess;
using tw::test::waitUntil;

namespace {

const QString kProgram = QStringLiteral(TW_BIN_DIR "/tarnwhistle");
const QString kWindow = QStringLiteral(TW_BIN_DIR "/tw-wayland-window");

// The program a D-Bus service file starts (its Exec line without arguments); empty when the
// service is not installed.
QString serviceProgram(const QString& service) {
    for (const char* dir : {"/usr/local/share/dbus-1/services", "/usr/share/dbus-1/services"}) {
        QSettings file(
            QString::fromLatin1(dir) + QLatin1Char('/') + service + QStringLiteral(".service"),
            QSettings::IniFormat);
        const QString exec = file.value(QStringLiteral("D-BUS Service/Exec")).toString();
        if (!exec.isEmpty()) return exec.section(QLatin1Char(' '), 0, 0);
    }
    return {};
}

bool nameOwned(QDBusConnection& bus, const QString& name) {
    return bus.interface()->isServiceRegistered(name).value();
}

// The names of the shortcuts KWin's global shortcut service holds for a component.
QStringList kglobalaccelShortcuts(QDBusConnection& bus, const QString& component) {
    const QString service = QStringLiteral("org.kde.kglobalaccel");
    QDBusMessage get = QDBusMessage::createMethodCall(service, QStringLiteral("/kglobalaccel"),
                                                      QStringLiteral("org.kde.KGlobalAccel"),
                                                      QStringLiteral("getComponent"));
    get << component;
    const QDBusReply<QDBusObjectPath> path = bus.call(get, QDBus::Block, 5000);
    if (!path.isValid()) return {};
    QDBusMessage names = QDBusMessage::createMethodCall(
        service, path.value().path(), QStringLiteral("org.kde.kglobalaccel.Component"),
        QStringLiteral("shortcutNames"));
    names << QStringLiteral("default");
    const QDBusReply<QStringList> reply = bus.call(names, QDBus::Block, 5000);
    return reply.isValid() ? reply.value() : QStringList{};
}

}  // namespace

TEST(PortalShortcutsOnKWin, TheBoundStartPauseCombinationDrivesTheProgramFromANativeWindow) {
    auto compositor = test::wayland::currentCompositor();
    if (!compositor || compositor->name() != QLatin1String("kwin"))
        GTEST_SKIP() << "runs under scripts/with-wayland kwin";
    const QString backend =
        serviceProgram(QStringLiteral("org.freedesktop.impl.portal.desktop.kde"));
    const QString portal = serviceProgram(QStringLiteral("org.freedesktop.portal.Desktop"));
    if (backend.isEmpty() || portal.isEmpty()) {
        GTEST_SKIP() << "xdg-desktop-portal with its KDE backend (xdg-desktop-portal-kde) is not "
                        "installed";
    }
    if (qEnvironmentVariableIntValue("KDE_SESSION_VERSION") < 6) {
        GTEST_SKIP() << "Plasma 5's portal answers BindShortcuts with no shortcut bound: the user "
                        "binds them in System Settings";
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    // The portal reads which backend serves a desktop from DESKTOP-portals.conf in its
    // configuration folders; Plasma's own file comes with plasma-workspace, not installed here.
    QTemporaryDir portalConfig;
    ASSERT_TRUE(QDir(portalConfig.path()).mkpath(QStringLiteral("xdg-desktop-portal")));
    QFile conf(portalConfig.filePath(QStringLiteral("xdg-desktop-portal/kde-portals.conf")));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("[preferred]\ndefault=kde\n");
    conf.close();

    // The portal knows an application that is not sandboxed by the id it registers (the host
    // registry) only where that id's desktop entry is installed: this build's entry, pointed at
    // this build's program.
    QTemporaryDir portalData;
    ASSERT_TRUE(QDir(portalData.path()).mkpath(QStringLiteral("applications")));
    QFile shipped(QStringLiteral(TW_SOURCE_DIR "/data/dev.tarnwhistle.app.desktop"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    QFile entry(portalData.filePath(QStringLiteral("applications/dev.tarnwhistle.app.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write(QString::fromUtf8(shipped.readAll())
                    .replace(QRegularExpression(QStringLiteral("^Exec=tarnwhistle"),
                                                QRegularExpression::MultilineOption),
                             QStringLiteral("Exec=") + kProgram)
                    .toUtf8());
    entry.close();

    ChildProcess kdeBackend(backend, {}, env);
    ASSERT_TRUE(waitUntil(
        [&] { return nameOwned(bus, QStringLiteral("org.freedesktop.impl.portal.desktop.kde")); },
        test::kEventWaitMs))
        << "xdg-desktop-portal-kde did not start: "
        << kdeBackend.get().readAllStandardError().toStdString();
    QProcessEnvironment portalEnv = env;
    portalEnv.insert(QStringLiteral("XDG_CONFIG_HOME"), portalConfig.path());
    portalEnv.insert(QStringLiteral("XDG_DATA_HOME"), portalData.path());
    ChildProcess desktopPortal(portal, {}, portalEnv);
    ASSERT_TRUE(
        waitUntil([&] { return nameOwned(bus, QStringLiteral("org.freedesktop.portal.Desktop")); },
                  test::kEventWaitMs))
        << "xdg-desktop-portal did not start: "
        << desktopPortal.get().readAllStandardError().toStdString();

    QTemporaryDir config, data;
    QProcessEnvironment programEnv = env;
    programEnv.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    programEnv.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    UserDefaults(config.filePath(QStringLiteral("tarnwhistle/dev.tarnwhistle.app.json")))
        .setBool(QStringLiteral("firstRunTourSeen"), true);
    ChildProcess program(kProgram, {}, programEnv);
    ASSERT_TRUE(test::waitForRunningCopy(bus));
    ASSERT_EQ(test::statusProperty(bus, "RunState").toString(), "idle");

    // The portal registers the shortcuts with KWin under the app id the program registered.
    const QString component = QStringLiteral("dev.tarnwhistle.app");
    ASSERT_TRUE(waitUntil(
        [&] {
            const QStringList names = kglobalaccelShortcuts(bus, component);
            return names.contains(QStringLiteral("startPause")) &&
                   names.contains(QStringLiteral("showIsland")) &&
                   names.contains(QStringLiteral("toggleStyle"));
        },
        test::kEventWaitMs))
        << "bound: " << kglobalaccelShortcuts(bus, component).join(QLatin1Char(' ')).toStdString();

    // A native Wayland window of another application has the keyboard focus.
    ChildProcess window(kWindow, {QStringLiteral("--app-id"), QStringLiteral("tw-native")}, env);
    const auto native = compositor->waitForWindow({QStringLiteral("tw-native"), {}});
    ASSERT_TRUE(native) << compositor->error().toStdString();
    ASSERT_TRUE(compositor->activate(*native)) << compositor->error().toStdString();
    ASSERT_TRUE(compositor->waitForWindow({QStringLiteral("tw-native"), {}},
                                          [](const test::wayland::Window& w) { return w.focused; }))
        << compositor->error().toStdString();

    ASSERT_TRUE(compositor->pressKeys(QStringLiteral("ctrl+alt+space")))
        << compositor->error().toStdString();
    ASSERT_TRUE(
        waitUntil([&] { return test::statusProperty(bus, "RunState").toString() == "running"; },
                  test::kEventWaitMs));
    ASSERT_TRUE(compositor->pressKeys(QStringLiteral("ctrl+alt+space")))
        << compositor->error().toStdString();
    ASSERT_TRUE(
        waitUntil([&] { return test::statusProperty(bus, "RunState").toString() == "paused"; },
                  test::kEventWaitMs));
}
