/*
 * Looks up the computer's display name asynchronously. It asks hostnamed's PrettyHostname property
 * over the system bus with a three-second timeout, and it falls back to the trimmed network host
 * name when the bus is down, the call fails or the name is empty after trimming.
 */
#include "platform/linux/freedesktop/HostnamedComputerName.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QSysInfo>
#include <QTimer>

namespace tw {

namespace {

QString hostName() {
    return QSysInfo::machineHostName().trimmed();
}

}  // namespace

HostnamedComputerName::HostnamedComputerName(QDBusConnection systemBus, QObject* parent)
    : QObject(parent), bus_(std::move(systemBus)) {}

void HostnamedComputerName::lookUp(std::function<void(const QString&)> done) {
    if (!bus_.isConnected()) {
        // A zero-delay timer keeps done asynchronous even without a bus.
        QTimer::singleShot(0, this, [done = std::move(done)] { done(hostName()); });
        return;
    }
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.hostname1"), QStringLiteral("/org/freedesktop/hostname1"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    ask << QStringLiteral("org.freedesktop.hostname1") << QStringLiteral("PrettyHostname");
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(ask, kTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [done = std::move(done)](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *w;
                QString name;
                if (!reply.isError()) name = reply.value().variant().toString().trimmed();
                // A pretty name made only of spaces trims to empty and also falls back.
                done(name.isEmpty() ? hostName() : name);
            });
}

}  // namespace tw
