#pragma once

#include <QObject>
#include <QString>

#include "server/storage/Storage.h"

namespace tw::server {

// Tells the live streams of every server process sharing the storage that an account has a new
// event. Whoever stores an event announces it after addEvent() succeeded; every process's feed,
// the announcing one's included, then emits eventAnnounced() once, later on the event loop. An
// announcement carries the account and the event's id only: the stream reads the event itself
// from the storage.
class EventFeed : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts listening for announcements; call once before announcing.
    virtual Outcome start() = 0;
    virtual Outcome announce(const QString& accountID, const QString& eventID) = 0;

Q_SIGNALS:
    void eventAnnounced(const QString& accountID, const QString& eventID);
    // Announcements may have been missed (the feed lost its database connection and has it
    // again): streams catch up from the storage.
    void resumed();
};

// The feed of a storage used by one process only (SQLite): announcements stay in this process.
class LocalEventFeed : public EventFeed {
    Q_OBJECT
public:
    using EventFeed::EventFeed;

    Outcome start() override { return Done{}; }
    Outcome announce(const QString& accountID, const QString& eventID) override;
};

}  // namespace tw::server
