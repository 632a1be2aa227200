/*
 * Sends desktop notifications through the Notify method of the freedesktop notification service
 * and relays the service's signals. The constructor subscribes to ActionInvoked and
 * NotificationClosed, and the destructor unsubscribes. send records each id the service returns in
 * sent_, and the slots pass on only ids found there. The callback is always reached
 * asynchronously, from a queued call or from the reply watcher.
 */
#include "platform/linux/freedesktop/FreedesktopNotifications.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMetaObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

namespace tw {
namespace {

QString text(const char* s) {
    return QString::fromLatin1(s);
}

// The errors that mean nothing answers for the name: no service rather than a failing one.
bool meansUnavailable(QDBusError::ErrorType type) {
    // Errors about missing names, objects or methods, timeouts and a lost connection map to
    // unavailable; any other error is reported as failed.
    switch (type) {
        case QDBusError::ServiceUnknown:
        case QDBusError::NoReply:
        case QDBusError::Timeout:
        case QDBusError::TimedOut:
        case QDBusError::Disconnected:
        case QDBusError::NoServer:
        case QDBusError::UnknownObject:
        case QDBusError::UnknownInterface:
        case QDBusError::UnknownMethod:
            return true;
        default:
            return false;
    }
}

}  // namespace

FreedesktopNotifications::FreedesktopNotifications(QDBusConnection bus, QObject* parent)
    : Notifications(parent), bus_(std::move(bus)) {
    subscribe(true);
}

FreedesktopNotifications::~FreedesktopNotifications() {
    subscribe(false);
}

void FreedesktopNotifications::subscribe(bool on) {
    // Without a connection nothing is subscribed, so the destructor's unsubscribe does nothing
    // either.
    if (!bus_.isConnected()) return;
    const QString service = text(kService), path = text(kPath), interface = text(kInterface);
    if (on) {
        bus_.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                     SLOT(onActionInvoked(uint, QString)));
        bus_.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                     SLOT(onNotificationClosed(uint, uint)));
    } else {
        bus_.disconnect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                        SLOT(onActionInvoked(uint, QString)));
        bus_.disconnect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                        SLOT(onNotificationClosed(uint, uint)));
    }
}

void FreedesktopNotifications::send(const NotificationRequest& request, Done done) {
    if (!bus_.isConnected()) {
        // Queued so that done runs after send returns, just as a bus reply would.
        QMetaObject::invokeMethod(
            this,
            [done = std::move(done)] {
                if (done) done(NotificationResult::failure(NotificationError::unavailable()));
            },
            Qt::QueuedConnection);
        return;
    }
    QStringList actions;
    // For example, actions {"open","Open"} and {"skip","Skip"} become
    // ["open","Open","skip","Skip"].
    for (const NotificationAction& action : request.actions) actions << action.key << action.label;
    QVariantMap hints;
    if (!request.desktopEntry.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), request.desktopEntry);
    if (!request.category.isEmpty()) hints.insert(QStringLiteral("category"), request.category);

    QDBusMessage call = QDBusMessage::createMethodCall(text(kService), text(kPath),
                                                       text(kInterface), QStringLiteral("Notify"));
    // An expire timeout of -1 leaves the display time to the server.
    call << request.appName << uint(request.replacesID) << request.icon << request.summary
         << request.body << actions << hints << qint32(-1);

    // The watcher is a child of this object and goes away with it. The lambda has this as its
    // context, so it is not called once this object is destroyed.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, done = std::move(done)](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<uint> reply = *w;
                NotificationResult result = NotificationResult::failure({});
                if (reply.isError()) {
                    const QDBusError error = reply.error();
                    result = NotificationResult::failure(
                        meansUnavailable(error.type())
                            ? NotificationError::unavailable(error.message())
                            : NotificationError::failed(error.message()));
                } else {
                    // The id is remembered so that later signals for it are passed on.
                    sent_.insert(reply.value());
                    result = NotificationResult::success(reply.value());
                }
                if (done) done(result);
            });
}

void FreedesktopNotifications::onActionInvoked(uint id, const QString& actionKey) {
    // The id stays in sent_ here; only a close removes it.
    if (sent_.contains(id)) Q_EMIT actionInvoked(id, actionKey);
}

void FreedesktopNotifications::onNotificationClosed(uint id, uint) {
    // remove returns true only the first time, so repeated closes for one id emit closed once.
    if (sent_.remove(id)) Q_EMIT closed(id);
}

}  // namespace tw
