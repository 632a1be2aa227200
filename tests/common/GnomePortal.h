#pragma once

// GNOME's own desktop portal in the session of scripts/with-wayland gnome-shell, started by the
// test on the session's private bus as a GNOME session starts it on demand: xdg-desktop-portal,
// GNOME's backend for it (xdg-desktop-portal-gnome) and GNOME Settings' global shortcuts provider,
// which shows the "Add Keyboard Shortcuts" dialog when an application binds shortcuts. Nothing
// else of the portal's is started: what it would ask of other services (the permission store,
// the document portal) fails quietly, as the GlobalShortcuts interface needs none of them.
//
// The processes stop with the object.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <memory>
#include <vector>

#include "common/TestSupport.h"

namespace tw::test {

class GnomePortal {
public:
    static constexpr const char* kPortal = "/usr/libexec/xdg-desktop-portal";
    static constexpr const char* kBackend = "/usr/libexec/xdg-desktop-portal-gnome";
    static constexpr const char* kProvider =
        "/usr/libexec/gnome-control-center-global-shortcuts-provider";
    static constexpr const char* kBackendPortalFile =
        "/usr/share/xdg-desktop-portal/portals/gnome.portal";

    // Empty when GNOME's portal can bind global shortcuts here; otherwise why not.
    static QString missing() {
        for (const char* program : {kPortal, kBackend, kProvider}) {
            if (!QFile::exists(QLatin1String(program)))
                return QStringLiteral("%1 is not installed").arg(QLatin1String(program));
        }
        QFile portalFile{QString::fromLatin1(kBackendPortalFile)};
        if (!portalFile.open(QIODevice::ReadOnly) ||
            !portalFile.readAll().contains("org.freedesktop.impl.portal.GlobalShortcuts")) {
            return QStringLiteral(
                "GNOME's portal backend here has no GlobalShortcuts (it came with GNOME 48)");
        }
        return {};
    }

    ~GnomePortal() {
        // The portal first, its backend and the provider after it.
        for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) {
            QProcess& p = **it;
            if (p.state() == QProcess::NotRunning) continue;
            p.terminate();
            if (!p.waitForFinished(kEventWaitMs)) {
                p.kill();
                p.waitForFinished(kEventWaitMs);
            }
        }
    }

    // Starts the three, each once the one it talks to owns its name on the bus; false (and
    // error()) if one does not come up.
    bool start() {
        return startOwning(QLatin1String(kProvider),
                           QStringLiteral("org.gnome.Settings.GlobalShortcutsProvider")) &&
               startOwning(QLatin1String(kBackend),
                           QStringLiteral("org.freedesktop.impl.portal.desktop.gnome")) &&
               startOwning(QLatin1String(kPortal),
                           QStringLiteral("org.freedesktop.portal.Desktop"));
    }

    const QString& error() const { return error_; }

private:
    bool startOwning(const QString& program, const QString& busName) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(program, {});
        QProcess& p = *process;
        processes_.push_back(std::move(process));
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        const bool up = waitUntil(
            [&] {
                return p.state() == QProcess::NotRunning ||
                       bus->isServiceRegistered(busName).value();
            },
            kEventWaitMs);
        if (up && p.state() != QProcess::NotRunning) return true;
        error_ = QStringLiteral("%1 did not take %2 on the bus (%3)")
                     .arg(program, busName,
                          p.state() == QProcess::NotRunning
                              ? QStringLiteral("it ended with %1").arg(p.exitCode())
                              : QStringLiteral("still waiting"));
        return false;
    }

    std::vector<std::unique_ptr<QProcess>> processes_;
    QString error_;
};

}  // namespace tw::test
