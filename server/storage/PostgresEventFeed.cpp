/*
 * Connects server processes through PostgreSQL notifications on one connection of its own. start()
 * starts the check timer and subscribes. announce() sends a JSON payload with pg_notify, and
 * received() turns each matching notification into eventAnnounced(). listening_ is the shared
 * state: a failed check query or send clears it, and the next check() or announce() subscribes
 * again.
 */
#include "server/storage/PostgresEventFeed.h"

#include <QAtomicInt>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

namespace tw::server {

namespace {
// PostgreSQL's limit on a notification's payload, in bytes (less than 8000).
constexpr int kMaxPayload = 7999;
}  // namespace

PostgresEventFeed::PostgresEventFeed(PostgresSettings settings, int checkIntervalMs,
                                     QObject* parent)
    : EventFeed(parent), settings_(std::move(settings)) {
    static QAtomicInt counter;
    // The atomic static counter gives every feed in the process its own Qt connection name.
    connection_ = QStringLiteral("tw-server-postgres-feed-%1").arg(counter.fetchAndAddRelaxed(1));
    checkTimer_.setInterval(checkIntervalMs);
    // Failures are dropped here; the next tick tries again.
    connect(&checkTimer_, &QTimer::timeout, this, [this] { (void)check(); });
}

PostgresEventFeed::~PostgresEventFeed() {
    if (db_.isValid()) {
        db_.close();
        // The handle is released first so the named connection is no longer in use when removed.
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(connection_);
    }
}

Outcome PostgresEventFeed::start() {
    checkTimer_.start();
    return listen();
}

Outcome PostgresEventFeed::listen() {
    // Cleared first, so any failed step below leaves the feed not listening.
    listening_ = false;
    if (auto done = openPostgres(db_, connection_, settings_); !done) return done;
    QSqlDriver* driver = db_.driver();
    if (!driver->subscribeToNotification(QString::fromLatin1(kChannel)))
        return {StorageError::Unavailable, driver->lastError().text()};
    // A driver lives as long as its connection's settings: connected once per driver.
    connect(driver, &QSqlDriver::notification, this, &PostgresEventFeed::received,
            Qt::UniqueConnection);
    listening_ = true;
    return Done{};
}

Outcome PostgresEventFeed::check() {
    if (listening_) {
        QSqlQuery q(db_);
        if (q.exec(QStringLiteral("SELECT 1"))) return Done{};
    }
    // resumed() follows only a reconnect that this check itself found needed; when listening_ was
    // already false, none is emitted.
    const bool wasListening = listening_;
    auto done = listen();
    if (done && wasListening) Q_EMIT resumed();
    return done;
}

Outcome PostgresEventFeed::announce(const QString& accountID, const QString& eventID) {
    const QByteArray payload = QJsonDocument(QJsonObject{{QStringLiteral("account"), accountID},
                                                         {QStringLiteral("event"), eventID}})
                                   .toJson(QJsonDocument::Compact);
    // Checked before the database is used, so an oversized payload fails as Failed rather than
    // Unavailable.
    if (payload.size() > kMaxPayload)
        return {StorageError::Failed, QStringLiteral("the announcement is too long")};
    if (!listening_) {
        if (auto done = check(); !done) return done;
    }
    QSqlQuery q(db_);
    if (!q.prepare(QStringLiteral("SELECT pg_notify(?, ?)"))) {
        listening_ = false;
        return {StorageError::Unavailable, q.lastError().text()};
    }
    q.addBindValue(QString::fromLatin1(kChannel));
    q.addBindValue(QString::fromUtf8(payload));
    if (!q.exec()) {
        // Checked again (and listened again) by the next call.
        listening_ = false;
        return {StorageError::Unavailable, q.lastError().text()};
    }
    return Done{};
}

void PostgresEventFeed::received(const QString& name, QSqlDriver::NotificationSource,
                                 const QVariant& payload) {
    if (name != QString::fromLatin1(kChannel)) return;
    // Invalid JSON gives an empty object, whose fields read empty, so such a payload is dropped
    // below.
    const QJsonObject object = QJsonDocument::fromJson(payload.toString().toUtf8()).object();
    const QString account = object.value(QStringLiteral("account")).toString();
    const QString event = object.value(QStringLiteral("event")).toString();
    if (account.isEmpty() || event.isEmpty()) return;
    Q_EMIT eventAnnounced(account, event);
}

}  // namespace tw::server
