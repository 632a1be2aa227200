#pragma once

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QTimer>

#include "server/storage/EventFeed.h"
#include "server/storage/PostgresStorage.h"

namespace tw::server {

// The event feed of server processes sharing one PostgreSQL database: announcements are
// notifications on the channel tw_events (LISTEN/NOTIFY), whose payload is the JSON object
// {"account": ID, "event": ID}. The feed keeps a connection of its own, listening; it checks that
// connection every `checkInterval` and, when the server dropped it, connects and listens again and
// emits resumed().
class PostgresEventFeed : public EventFeed {
    Q_OBJECT
public:
    static constexpr const char* kChannel = "tw_events";

    explicit PostgresEventFeed(PostgresSettings settings, int checkIntervalMs = 15000,
                               QObject* parent = nullptr);
    ~PostgresEventFeed() override;

    Outcome start() override;
    // Unavailable when the database cannot be reached; Failed for ids too long for a
    // notification (8000 bytes).
    Outcome announce(const QString& accountID, const QString& eventID) override;
    // Whether the listening connection still works; connects and listens again (emitting
    // resumed()) when it does not. Unavailable while the database cannot be reached.
    Outcome check();

private:
    Outcome listen();
    void received(const QString& name, QSqlDriver::NotificationSource source,
                  const QVariant& payload);

    PostgresSettings settings_;
    QString connection_;
    QSqlDatabase db_;
    QTimer checkTimer_;
    bool listening_ = false;
};

}  // namespace tw::server
