#pragma once

// Runs a KWin script of the test's own on the session's KWin (under scripts/with-wayland kwin), as
// the user's actions would: bringing a window forward, for one.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace tw::test {

// Loads `source` under a name of its own (KWin forgets an unloaded script only later) and runs it
// through the scripting service's start (a script's own object may be another's: KWin numbers
// them by count). True once KWin has started it.
inline bool runKWinScript(const QString& source) {
    static int count = 0;
    static QTemporaryDir dir;
    const QString file = dir.filePath(QString("script-%1.js").arg(++count));
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(source.toUtf8());
    f.close();
    auto bus = QDBusConnection::sessionBus();
    QDBusMessage load = QDBusMessage::createMethodCall("org.kde.KWin", "/Scripting",
                                                       "org.kde.kwin.Scripting", "loadScript");
    load << file << QString("tw-test-script-%1").arg(count);
    const QDBusMessage id = bus.call(load);
    if (id.type() != QDBusMessage::ReplyMessage || id.arguments().value(0).toInt() < 0)
        return false;
    const QDBusMessage start = QDBusMessage::createMethodCall("org.kde.KWin", "/Scripting",
                                                              "org.kde.kwin.Scripting", "start");
    return bus.call(start).type() == QDBusMessage::ReplyMessage;
}

// Shows and activates the windows whose resource class is `resourceClass` (ignoring case: KWin
// tells X11 classes in lower case), on KWin 5.27 and 6.
inline bool activateOnKWin(const QString& resourceClass) {
    return runKWinScript(QString(R"(
        const six = typeof workspace.windowList === "function";
        for (const w of six ? workspace.windowList() : workspace.clientList()) {
            if (String(w.resourceClass).toLowerCase() !== "%1".toLowerCase()) continue;
            w.minimized = false;
            if (six) workspace.activeWindow = w; else workspace.activeClient = w;
        }
    )")
                             .arg(resourceClass));
}

}  // namespace tw::test
