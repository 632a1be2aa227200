/*
 * Delivers each announcement to this process only, queueing the signal so listeners get it after
 * announce() returns.
 */
#include "server/storage/EventFeed.h"

#include <QMetaObject>

namespace tw::server {

Outcome LocalEventFeed::announce(const QString& accountID, const QString& eventID) {
    QMetaObject::invokeMethod(
        this, [this, accountID, eventID] { Q_EMIT eventAnnounced(accountID, eventID); },
        Qt::QueuedConnection);
    return Done{};
}

}  // namespace tw::server
