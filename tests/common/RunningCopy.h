#pragma once

// The running copy of the program as scripts see it on the session bus: its status properties
// and its Quit method.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>

#include "app/SingleInstance.h"

namespace tw::test {

// A property of the status object ("RunState", "Mode", …); invalid when no copy answers.
inline QVariant statusProperty(QDBusConnection& bus, const char* name) {
    QDBusMessage get = QDBusMessage::createMethodCall(
        QLatin1String(SingleInstance::kBusName), QLatin1String(SingleInstance::kObjectPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QLatin1String(SingleInstance::kInterface) << QLatin1String(name);
    const QDBusMessage reply = bus.call(get, QDBus::Block, 5000);
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

// Asks the running copy to quit, as a user does.
inline void quitRunningCopy(QDBusConnection& bus) {
    bus.call(QDBusMessage::createMethodCall(QLatin1String(SingleInstance::kBusName),
                                            QLatin1String(SingleInstance::kObjectPath),
                                            QLatin1String(SingleInstance::kInterface),
                                            QStringLiteral("Quit")),
             QDBus::Block, 5000);
}

}  // namespace tw::test
