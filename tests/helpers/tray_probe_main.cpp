// tw-tray-probe COMMAND [ARGUMENTS...]
//
// A panel's tray for the installed program's test: takes the StatusNotifierWatcher name on the
// session bus, runs COMMAND (which starts the program, as the desktop does), waits for the first
// tray icon to register and reads its picture as the panel would draw it. Prints what it found
// and exits 0 when the icon shows the timer symbol, 1 when it is missing or blank.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <cstdio>

#include "app/TrayHost.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList command = app.arguments().mid(1);
    if (command.isEmpty()) {
        std::fprintf(stderr, "usage: tw-tray-probe COMMAND [ARGUMENTS...]\n");
        return 2;
    }
    tw::test::TrayHost tray;
    if (!tray.isRegistered()) {
        std::fprintf(stderr, "tw-tray-probe: the session bus has a tray already\n");
        return 1;
    }
    const QString program = command.takeFirst();
    if (QProcess::execute(program, command) != 0) {
        std::fprintf(stderr, "tw-tray-probe: %s failed\n", qPrintable(program));
        return 1;
    }
    // A loaded machine starts a program slowly; one that works registers long before this.
    QDeadlineTimer deadline(60000);
    while (tray.items().isEmpty() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    if (tray.items().isEmpty()) {
        std::fprintf(stderr, "tw-tray-probe: no tray icon registered\n");
        return 1;
    }
    const QString item = tray.items().first();
    const QImage icon = tray.iconPixmap(item);
    if (const auto problem = tw::test::trayIconProblem(icon)) {
        std::fprintf(stderr, "tw-tray-probe: the tray icon of %s is not drawn: %s\n",
                     qPrintable(item), qPrintable(*problem));
        return 1;
    }
    std::printf("the tray icon is drawn (%dx%d)\n", icon.width(), icon.height());
    return 0;
}
