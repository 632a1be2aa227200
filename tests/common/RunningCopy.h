#pragma once

// The running copy of the program as scripts see it on the session bus: its name, its status
// properties and its Quit method.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>

#include "app/SingleInstance.h"
#include "common/TestSupport.h"

namespace tw::test {

// Waits until a copy owns the program's name on the bus, as one does once it has started; false
// when none does within the wait for an event.
inline bool waitForRunningCopy(QDBusConnection& bus) {
    return waitUntil(
        [&] {
            return bus.interface()
                ->isServiceRegistered(QLatin1String(SingleInstance::kBusName))
                .value();
        },
        kEventWaitMs);
}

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
