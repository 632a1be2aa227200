#pragma once

// Tarnwhistle's Shell extension in the GNOME Shell of scripts/with-wayland gnome-shell: installed
// into the session's own data folder, read by the Shell the way a new login reads it (the test
// Shell runs in unsafe mode, which lets a test ask it to), and enabled the way the settings
// enable it. Applications of the test's own get desktop entries in the same folder; foot is a
// native Wayland one, the stand-in tw-test-windows an XWayland one.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include "common/TestSupport.h"
#include "platform/linux/gnome/GnomeShellExtension.h"
#include "platform/linux/gnome/GnomeShellRunningApplications.h"

namespace tw::test {

class GnomeShellSession {
public:
    static bool running() { return qgetenv("TW_COMPOSITOR") == "gnome-shell"; }

    static QDBusMessage shell(const QString& interface, const QString& method,
                              const QVariantList& args) {
        QDBusMessage m =
            QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"),
                                           QStringLiteral("/org/gnome/Shell"), interface, method);
        m.setArguments(args);
        return QDBusConnection::sessionBus().call(m);
    }
    // Runs JavaScript in the Shell (open in the test session's unsafe mode only); its result.
    static QString eval(const QString& code) {
        const QDBusMessage r =
            shell(QStringLiteral("org.gnome.Shell"), QStringLiteral("Eval"), {code});
        return r.arguments().value(0).toBool() ? r.arguments().value(1).toString() : QString();
    }
    static int shellMajor() {
        const QDBusMessage r =
            shell(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                  {QStringLiteral("org.gnome.Shell"), QStringLiteral("ShellVersion")});
        return r.arguments()
            .value(0)
            .value<QDBusVariant>()
            .variant()
            .toString()
            .section('.', 0, 0)
            .toInt();
    }

    static QString dataHome() {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    }
    static void entry(const QString& id, const QByteArray& keys) {
        const QString folder = dataHome() + "/applications";
        QDir().mkpath(folder);
        QFile f(folder + "/" + id + ".desktop");
        if (f.open(QIODevice::WriteOnly)) f.write("[Desktop Entry]\nType=Application\n" + keys);
    }
    // The Shell's applications know the entry.
    static bool shellKnows(const QString& id) {
        return eval(QStringLiteral(
                        "imports.gi.Shell.AppSystem.get_default().lookup_app('%1.desktop') "
                        "!== null")
                        .arg(id)) == QLatin1String("true");
    }

    // Installs and enables the extension this build made for the running Shell; whether it
    // answers.
    static bool installExtension() {
        const QString uuid = QLatin1String(GnomeShellExtension::kUuid);
        const QString form =
            shellMajor() < 45 ? QStringLiteral("legacy") : QStringLiteral("module");
        const QString source =
            QStringLiteral(TW_BIN_DIR "/../generated/gnome-shell/") + form + "/" + uuid;
        const QString target = dataHome() + "/gnome-shell/extensions/" + uuid;
        QDir().mkpath(target);
        for (const char* file : {"metadata.json", "extension.js"}) {
            QFile::remove(target + "/" + file);
            if (!QFile::copy(source + "/" + file, target + "/" + file)) return false;
        }
        QDBusConnection bus = QDBusConnection::sessionBus();
        GnomeShellExtension extension(bus);
        if (extension.status() == GnomeShellExtension::Status::needsLogin) {
            // What a new login does: the Shell reads the extension (2: one of the user's).
            eval(QStringLiteral("const e = Main.extensionManager.createExtensionObject('%1', "
                                "imports.gi.Gio.File.new_for_path('%2'), 2); "
                                "Main.extensionManager.loadExtension(e); true")
                     .arg(uuid, target));
        }
        if (!waitUntil(
                [&] { return extension.status() != GnomeShellExtension::Status::needsLogin; }))
            return false;
        if (extension.status() != GnomeShellExtension::Status::enabled && !extension.enable())
            return false;
        return waitUntil([&] { return GnomeShellRunningApplications::answers(bus); });
    }
};

// A foot terminal with the given app id, running until destroyed.
class Foot {
public:
    explicit Foot(const QString& appId) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.start(QStringLiteral("foot"), {QStringLiteral("--app-id=") + appId,
                                                QStringLiteral("sleep"), QStringLiteral("600")});
        process_.waitForStarted(10000);
    }
    ~Foot() {
        process_.kill();
        process_.waitForFinished(10000);
    }
    qint64 pid() const { return process_.processId(); }

private:
    QProcess process_;
};

}  // namespace tw::test
