// The program's entry: answers --version and --help, refuses to start without a display, keeps
// to one running copy, and runs the application delegate.
#include <QApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QMetaObject>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/AppDelegate.h"
#include "app/CommandLine.h"
#include "app/DesktopChoices.h"
#include "app/LinuxDesktop.h"
#include "app/SingleInstance.h"
#include "app/WindowSystemChoice.h"
#include "platform/BrowserAutomation.h"
#include "platform/Confirmation.h"
#include "platform/HidingAccess.h"
#include "platform/HotKeys.h"
#include "platform/Notifications.h"
#include "platform/RunningApplications.h"
#include "platform/UserDefaults.h"
#include "platform/linux/AutostartLoginItem.h"
#include "platform/linux/ChimeSound.h"
#include "platform/linux/DesktopApplications.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/DesktopSession.h"
#include "platform/linux/LinuxSystemDescriber.h"
#include "platform/linux/QtDesktopOpener.h"
#include "platform/linux/QtProcessLauncher.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/QtUrlOpener.h"
#include "platform/linux/browser/ExtensionBrowserAutomation.h"
#include "platform/linux/freedesktop/DesktopColorScheme.h"
#include "platform/linux/freedesktop/DesktopCredentials.h"
#include "platform/linux/freedesktop/DesktopReducedMotion.h"
#include "platform/linux/freedesktop/HostnamedComputerName.h"
#include "platform/linux/freedesktop/LinuxSystemEvents.h"
#include "platform/linux/x11/DisplayProbe.h"
#include "support/Paths.h"
#include "sync/CloudConfiguration.h"
#include "ticktick/TickTickConfiguration.h"
#include "timer/DriftLog.h"

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const tw::cli::Request request = tw::cli::parse(arguments);
    using Kind = tw::cli::Request::Kind;
    switch (request.kind) {
        case Kind::version:
            std::printf("tarnwhistle %s\n", TW_VERSION);
            return 0;
        case Kind::help:
            std::fputs(tw::cli::usage().toUtf8().constData(), stdout);
            return 0;
        case Kind::usageError:
            std::fprintf(stderr, "tarnwhistle: %s\n\n%s", request.error.toUtf8().constData(),
                         tw::cli::usage().toUtf8().constData());
            return 2;
        case Kind::action:
        case Kind::status: {
            // The commands for the running copy need neither a display nor a copy of their own.
            QCoreApplication app(argc, argv);
            return request.kind == Kind::action
                       ? tw::cli::runAction(request, QDBusConnection::sessionBus())
                       : tw::cli::runStatus(request, QDBusConnection::sessionBus());
        }
        case Kind::runApplication:
            break;
    }
    // The window system is chosen here, for this process alone: it is an argument of Qt's, not
    // an environment variable that the programs it starts would inherit.
    const tw::WindowSystemChoice windowSystem = tw::chooseWindowSystem(arguments);
    std::vector<QByteArray> qtArguments;
    for (int i = 0; i < argc; ++i) qtArguments.emplace_back(argv[i]);
    if (!windowSystem.platform.isEmpty()) {
        arguments << QStringLiteral("-platform") << windowSystem.platform;
        qtArguments.emplace_back("-platform");
        qtArguments.emplace_back(windowSystem.platform.toLatin1());
    }
    std::vector<char*> qtArgv;
    for (QByteArray& a : qtArguments) qtArgv.push_back(a.data());
    qtArgv.push_back(nullptr);
    int qtArgc = static_cast<int>(qtArguments.size());

    tw::DisplayProbe display(arguments);
    if (!display.reachable()) {
        std::fputs(
            "Tarnwhistle needs a graphical desktop session, but no display could be opened.\n",
            stderr);
        return 1;
    }

    // The island repaints a small region every second. Through shared memory, Qt waits for the X
    // server to finish reading the last picture before it paints the same region again: a round
    // trip and two wake-ups a second. Sent over the connection, a few kilobytes cost neither.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
    // Read by Qt's X11 platform as it connects; taken away again once it has, so that the
    // programs this one starts keep their XInput 2.
    const bool setNoXInput2 =
        windowSystem.withoutXInput2 && !qEnvironmentVariableIsSet("QT_XCB_NO_XI2");
    if (setNoXInput2) qputenv("QT_XCB_NO_XI2", "1");

    QApplication::setApplicationName(QLatin1String(tw::paths::kAppId));
    QApplication::setApplicationDisplayName(QStringLiteral("Tarnwhistle"));
    QApplication::setApplicationVersion(QStringLiteral(TW_VERSION));
    QApplication::setDesktopFileName(QLatin1String(tw::paths::kAppId));
    QApplication app(qtArgc, qtArgv.data());
    display.release();  // the application is connected now
    if (setNoXInput2) qunsetenv("QT_XCB_NO_XI2");
    QApplication::setQuitOnLastWindowClosed(false);  // no main window: it lives in the tray

    // Checked once the application exists, so that copies forked a moment earlier have started
    // the same executable by now.
    if (tw::SingleInstance::isAnotherInstanceRunning()) {
        tw::SingleInstance::sendShowIsland(QDBusConnection::sessionBus());
        return 0;
    }

    tw::QtScheduler scheduler;
    tw::UserDefaults standard(tw::paths::standardDefaultsFile());
    tw::UserDefaults appGroup(tw::paths::appGroupDefaultsFile());
    tw::LinuxSystemEvents::Options options;
    options.catchTerminationSignals = true;
    tw::LinuxSystemEvents events(scheduler, options);
    tw::DesktopChoices desktop(tw::DesktopSession::current());
    desktop.choose(QStringLiteral("island"), windowSystem.name);
    tw::SystemHotKeys systemHotKeys = tw::createSystemHotKeys();
    const tw::DesktopBindingsChoice desktopBindings = tw::createDesktopKeyBindings(systemHotKeys);
    desktop.choose(QStringLiteral("shortcuts"),
                   desktopBindings.bindings
                       ? systemHotKeys.name + QStringLiteral(", ") + desktopBindings.name
                       : systemHotKeys.name);
    const std::unique_ptr<tw::HotKeys> hotKeys = std::move(systemHotKeys.hotKeys);
    const std::unique_ptr<tw::Confirmation> confirmation = tw::createConfirmation();
    const std::unique_ptr<tw::Notifications> notifications = tw::createNotifications();

    tw::QtProcessLauncher processes;
    tw::QtDesktopOpener opener;
    tw::QtUrlOpener urlOpener;
    tw::HostnamedComputerName computerName;
    tw::DesktopEntries desktopEntries;
    tw::DesktopApplications installedApplications(desktopEntries);
    tw::AutostartLoginItem loginItem;
    tw::LinuxSystemDescriber linuxDescriber;
    tw::DesktopDescriber systemDescriber(linuxDescriber, desktop);
    tw::DesktopReducedMotion reducedMotion;
    tw::ChosenRunningApplications runningApplications =
        tw::createRunningApplications(desktopEntries);
    desktop.choose(QStringLiteral("apps"), runningApplications.name);
    std::unique_ptr<tw::RunningApplications> applications = std::move(runningApplications.backend);
    tw::DesktopColorScheme colorScheme(QDBusConnection::sessionBus());
    const std::unique_ptr<tw::HidingAccess> hidingAccess = tw::createHidingAccess();
    // Listens for the browsers' hosts from the start, so that a browser's extension connects
    // whether or not blocking is on yet.
    const auto browsers = std::make_unique<tw::ExtensionBrowserAutomation>(scheduler);
    QElapsedTimer sinceStart;
    sinceStart.start();
    const auto uptime = [&sinceStart] { return double(sinceStart.nsecsElapsed()) / 1e9; };
    tw::AppDelegate delegate(tw::AppEnvironment{
        standard,
        appGroup,
        scheduler,
        events,
        tw::DriftLog::shared(),
        *hotKeys,
        *notifications,
        [] { return tw::loadCompletionChime(); },
        [] { QCoreApplication::exit(0); },
        QDBusConnection::sessionBus(),
        tw::desktopIslandFactory(windowSystem.island),
        confirmation.get(),
        &processes,
        QCoreApplication::applicationDirPath() + QStringLiteral("/tarnwhistle-shortcuts"),
        applications.get(),
        browsers.get(),
        uptime,
        &opener,
        tw::paths::resourcesDir(),
        tw::cloudconfig::load(tw::cloudconfig::installedFile()),
        [](const QString& service) { return tw::makeCredentialStore(service); },
        &urlOpener,
        &computerName,
        tw::ticktickconfig::load(tw::ticktickconfig::installedFile()),
        &loginItem,
        &installedApplications,
        tw::paths::resourcesDir() + QStringLiteral("/browser-extension"),
        &systemDescriber,
        &reducedMotion,
        [&colorScheme](tw::MenuBarController& tray) { tw::configureTrayIcon(tray, colorScheme); },
        hidingAccess.get(),
        desktopBindings.bindings.get(),
        tw::commandProgram(),
        &browsers->server(),
        tw::DesktopSession::current().isWayland(),
    });
    // Launching has finished once the event loop runs; the front browser's source is chosen then.
    QMetaObject::invokeMethod(
        &delegate,
        [&delegate, &desktop] {
            delegate.applicationDidFinishLaunching();
            if (!delegate.frontBrowserSource().isEmpty())
                desktop.choose(QStringLiteral("front browser"), delegate.frontBrowserSource());
        },
        Qt::QueuedConnection);
    return app.exec();
}
