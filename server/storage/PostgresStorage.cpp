#include "server/storage/PostgresStorage.h"

#include <QAtomicInt>
#include <QSqlDriver>
#include <QSqlError>
#include <QTimeZone>

#include "server/storage/PostgresSchema.h"

namespace tw::server {

namespace {

QVariant ms(const QDateTime& time) {
    return time.isValid() ? QVariant(time.toMSecsSinceEpoch()) : QVariant();
}
QDateTime timeOf(const QVariant& value) {
    return value.isNull() ? QDateTime()
                          : QDateTime::fromMSecsSinceEpoch(value.toLongLong(), QTimeZone::utc());
}
std::optional<QDateTime> optionalTime(const QVariant& value) {
    if (value.isNull()) return std::nullopt;
    return timeOf(value);
}
QVariant textOrNull(const QString& text) {
    return text.isEmpty() ? QVariant() : QVariant(text);
}
// Qt SQL binds a null QString or QByteArray as NULL: given for a column, they are empty. Only an
// empty QVariant stands for NULL.
QVariant bindable(const QVariant& value) {
    if (value.typeId() == QMetaType::QString && value.toString().isNull())
        return QVariant(QStringLiteral(""));
    if (value.typeId() == QMetaType::QByteArray && value.toByteArray().isNull())
        return QVariant(QByteArray(""));
    return value;
}

// The lock open() holds while it migrates: any 64-bit number no other program on the database
// uses for an advisory lock ("twschema").
constexpr qint64 kMigrationLock = 0x7477736368656d61;

// Whether the error means the connection is gone: libpq's own failures carry no SQLSTATE;
// class 08 is a connection exception, 57P01-57P03 the server shutting down or starting.
bool connectionLost(const QSqlError& error) {
    const QString state = error.nativeErrorCode();
    return error.type() == QSqlError::ConnectionError || state.isEmpty() ||
           state.startsWith(QStringLiteral("08")) || state == QStringLiteral("57P01") ||
           state == QStringLiteral("57P02") || state == QStringLiteral("57P03");
}

StorageError classify(const QSqlError& error) {
    const QString state = error.nativeErrorCode();
    // Class 23: integrity constraint violation (unique key, foreign key).
    if (state.startsWith(QStringLiteral("23"))) return StorageError::Conflict;
    // Serialization failure, deadlock, lock not available, insufficient resources: retrying
    // later can succeed.
    if (connectionLost(error) || state == QStringLiteral("40001") ||
        state == QStringLiteral("40P01") || state == QStringLiteral("55P03") ||
        state.startsWith(QStringLiteral("53")))
        return StorageError::Unavailable;
    return StorageError::Failed;
}

const QString kDeviceColumns = QStringLiteral(
    "id, account_id, platform, name, app_version, ledger_id, token_hash, push_enabled, "
    "created_at, last_seen_at");

Device deviceOf(const QSqlQuery& q) {
    Device d;
    d.id = q.value(0).toString();
    d.accountID = q.value(1).toString();
    d.platform = q.value(2).toString();
    d.name = q.value(3).toString();
    d.appVersion = q.value(4).toString();
    d.ledgerID = q.value(5).toString();
    d.tokenHash = q.value(6).toByteArray();
    d.pushEnabled = q.value(7).toBool();
    d.createdAt = timeOf(q.value(8));
    d.lastSeenAt = timeOf(q.value(9));
    return d;
}

const QString kEventColumns = QStringLiteral(
    "id, account_id, device_id, type, mode, started_at, ends_at, duration_sec, sent_at, "
    "received_at, json");

StoredEvent eventOf(const QSqlQuery& q) {
    StoredEvent e;
    e.id = q.value(0).toString();
    e.accountID = q.value(1).toString();
    e.deviceID = q.value(2).toString();
    e.type = q.value(3).toString();
    e.mode = q.value(4).toString();
    e.startedAt = timeOf(q.value(5));
    e.endsAt = timeOf(q.value(6));
    e.durationSec = q.value(7).toLongLong();
    e.sentAt = timeOf(q.value(8));
    e.receivedAt = timeOf(q.value(9));
    e.json = q.value(10).toByteArray();
    return e;
}

}  // namespace

void applyPostgresSettings(QSqlDatabase& db, const PostgresSettings& settings) {
    db.setHostName(settings.host);
    db.setPort(settings.port);
    db.setDatabaseName(settings.database);
    db.setUserName(settings.user);
    db.setPassword(settings.password);
    // An unreachable server fails the call in seconds rather than holding the request.
    QString options = settings.options;
    if (!options.contains(QStringLiteral("connect_timeout"))) {
        if (!options.isEmpty()) options += QLatin1Char(' ');
        options += QStringLiteral("connect_timeout=10");
    }
    db.setConnectOptions(options);
}

PostgresStorage::PostgresStorage(PostgresSettings settings) : settings_(std::move(settings)) {
    static QAtomicInt counter;
    connection_ = QStringLiteral("tw-server-postgres-%1").arg(counter.fetchAndAddRelaxed(1));
}

PostgresStorage::~PostgresStorage() {
    if (db_.isValid()) {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(connection_);
    }
}

int PostgresStorage::currentSchemaVersion() {
    return int(postgresMigrations().size());
}

Outcome PostgresStorage::connect() {
    if (!db_.isValid()) db_ = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection_);
    if (!db_.isValid())
        return {StorageError::Failed, QStringLiteral("Qt's PostgreSQL driver (QPSQL) is missing")};
    if (db_.isOpen()) db_.close();
    applyPostgresSettings(db_, settings_);
    if (!db_.open()) return {StorageError::Unavailable, db_.lastError().text()};
    return Done{};
}

template <typename T>
Result<T> PostgresStorage::failed(const QSqlError& error) {
    // A failed statement aborts the transaction it is in: it is ended at once, while the
    // statement is still prepared, so that the server forgets the statement with it.
    if (inTransaction_) rollback();
    // The connection is opened again by the next call that starts afresh.
    if (connectionLost(error)) db_.close();
    return {classify(error), error.text()};
}

Result<QSqlQuery> PostgresStorage::run(const QString& sql, const QVariantList& values) {
    if (!db_.isValid() || !opened_)
        return {StorageError::Unavailable, QStringLiteral("the database is not open")};
    if (!db_.isOpen()) {
        if (auto done = connect(); !done) return {done.error(), done.detail()};
    }
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    if (values.isEmpty()) {
        // Statements without values are sent as they are (a schema change cannot be prepared).
        if (!q.exec(sql)) return failed<QSqlQuery>(q.lastError());
        return q;
    }
    if (!q.prepare(sql)) return failed<QSqlQuery>(q.lastError());
    for (const QVariant& v : values) q.addBindValue(bindable(v));
    if (!q.exec()) return failed<QSqlQuery>(q.lastError());
    return q;
}

Outcome PostgresStorage::exec(const QString& sql, const QVariantList& values) {
    auto q = run(sql, values);
    if (!q) return {q.error(), q.detail()};
    return Done{};
}

Outcome PostgresStorage::begin() {
    if (!db_.isValid() || !opened_)
        return {StorageError::Unavailable, QStringLiteral("the database is not open")};
    if (!db_.isOpen()) {
        if (auto done = connect(); !done) return done;
    }
    if (!db_.transaction()) return failed<Done>(db_.lastError());
    inTransaction_ = true;
    return Done{};
}
Outcome PostgresStorage::commit() {
    inTransaction_ = false;
    if (!db_.commit()) {
        const QSqlError error = db_.lastError();
        db_.rollback();
        return failed<Done>(error);
    }
    return Done{};
}
void PostgresStorage::rollback() {
    if (!inTransaction_) return;
    inTransaction_ = false;
    if (db_.isOpen()) db_.rollback();
}

Outcome PostgresStorage::open() {
    if (auto done = connect(); !done) return done;
    opened_ = true;
    return migrate();
}

Result<int> PostgresStorage::schemaVersion() {
    auto q = run(QStringLiteral("SELECT COALESCE(MAX(version), 0) FROM schema_version"));
    if (!q) return {q.error(), q.detail()};
    QSqlQuery rows = std::move(q).value();
    return rows.next() ? rows.value(0).toInt() : 0;
}

// Every pending migration in one transaction, under a lock: a second server opening the same
// database meanwhile waits, then finds the schema current. A migration that fails leaves the
// schema as it was.
Outcome PostgresStorage::migrate() {
    if (auto done = begin(); !done) return done;
    auto fail = [&](const auto& failed, const QString& what) -> Outcome {
        rollback();
        return {failed.error(), what + failed.detail()};
    };
    // Quiet about the version table that exists already.
    if (auto done = exec(QStringLiteral("SET LOCAL client_min_messages = warning")); !done)
        return fail(done, {});
    if (auto done = exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kMigrationLock));
        !done)
        return fail(done, {});
    if (auto done = exec(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER PRIMARY KEY, applied_at "
            "BIGINT NOT NULL)"));
        !done)
        return fail(done, {});
    const QList<QStringList> migrations = postgresMigrations();
    auto version = schemaVersion();
    if (!version) return fail(version, {});
    if (version.value() > migrations.size()) {
        rollback();
        return {StorageError::Failed,
                QStringLiteral("the database has schema version %1, newer than this server's %2")
                    .arg(version.value())
                    .arg(migrations.size())};
    }
    for (int next = version.value() + 1; next <= migrations.size(); ++next) {
        for (const QString& statement : migrations.at(next - 1)) {
            if (auto done = exec(statement); !done)
                return fail(done, QStringLiteral("migration %1: ").arg(next));
        }
        if (auto done = exec(QStringLiteral("INSERT INTO schema_version VALUES (?, ?)"),
                             {next, ms(QDateTime::currentDateTimeUtc())});
            !done)
            return fail(done, {});
    }
    return commit();
}

Outcome PostgresStorage::ping() {
    return exec(QStringLiteral("SELECT 1"));
}

Outcome PostgresStorage::insertDevice(const Device& d) {
    return exec(
        QStringLiteral("INSERT INTO devices (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
            .arg(kDeviceColumns),
        {d.id, d.accountID, d.platform, d.name, d.appVersion, textOrNull(d.ledgerID), d.tokenHash,
         d.pushEnabled, ms(d.createdAt), ms(d.lastSeenAt.isValid() ? d.lastSeenAt : d.createdAt)});
}

Outcome PostgresStorage::createAccountWithDevice(const Account& account, const Device& device) {
    if (auto done = begin(); !done) return done;
    auto done = exec(QStringLiteral("INSERT INTO accounts (id, created_at) VALUES (?, ?)"),
                     {account.id, ms(account.createdAt)});
    if (done) {
        Device first = device;
        first.accountID = account.id;
        done = insertDevice(first);
    }
    if (!done) {
        rollback();
        return done;
    }
    return commit();
}

Result<Account> PostgresStorage::account(const QString& accountID) {
    auto q = run(QStringLiteral("SELECT id, created_at FROM accounts WHERE id = ?"), {accountID});
    if (!q) return {q.error(), q.detail()};
    QSqlQuery rows = std::move(q).value();
    if (!rows.next()) return StorageError::NotFound;
    return Account{rows.value(0).toString(), timeOf(rows.value(1))};
}

Result<Device> PostgresStorage::deviceByTokenHash(const QByteArray& tokenHash) {
    auto q = run(QStringLiteral("SELECT %1 FROM devices WHERE token_hash = ?").arg(kDeviceColumns),
                 {tokenHash});
    if (!q) return {q.error(), q.detail()};
    QSqlQuery rows = std::move(q).value();
    if (!rows.next()) return StorageError::NotFound;
    return deviceOf(rows);
}

Result<Device> PostgresStorage::device(const QString& accountID, const QString& deviceID) {
    auto q = run(QStringLiteral("SELECT %1 FROM devices WHERE account_id = ? AND id = ?")
                     .arg(kDeviceColumns),
                 {accountID, deviceID});
    if (!q) return {q.error(), q.detail()};
    QSqlQuery rows = std::move(q).value();
    if (!rows.next()) return StorageError::NotFound;
    return deviceOf(rows);
}

Result<QList<Device>> PostgresStorage::devices(const QString& accountID) {
    auto q =
        run(QStringLiteral("SELECT %1 FROM devices WHERE account_id = ? ORDER BY created_at, id")
                .arg(kDeviceColumns),
            {accountID});
    if (!q) return {q.error(), q.detail()};
    QSqlQuery rows = std::move(q).value();
    QList<Device> list;
    while (rows.next()) list.append(deviceOf(rows));
    return list;
}

Outcome PostgresStorage::removeDevice(const QString& accountID, const QString& deviceID) {
    auto q = run(QStringLiteral("DELETE FROM devices WHERE account_id = ? AND id = ?"),
                 {accountID, deviceID});
    if (!q) return {q.error(), q.detail()};
    if (q.value().numRowsAffected() < 1) return StorageError::NotFound;
    return Done{};
}

Outcome PostgresStorage::touchDevice(const QString& deviceID, const QDateTime& seenAt) {
    return exec(QStringLiteral("UPDATE devices SET last_seen_at = ? WHERE id = ?"),
                {ms(seenAt), deviceID});
}

Outcome PostgresStorage::addPairingCode(const PairingCode& c) {
    return exec(QStringLiteral("INSERT INTO pairing_codes (code_hash, account_id, issued_by, "
                               "created_at, expires_at, used_at) VALUES (?, ?, ?, ?, ?, ?)"),
                {c.codeHash, c.accountID, c.issuedBy, ms(c.createdAt), ms(c.expiresAt),
                 c.usedAt ? ms(*c.usedAt) : QVariant()});
}

// The code's row stays locked until the transaction ends: a second redemption of the same code
// (another process) waits, then finds it used.
Result<Device> PostgresStorage::redeemPairingCode(const QByteArray& codeHash, const QDateTime& now,
                                                  Device device) {
    if (auto done = begin(); !done) return {done.error(), done.detail()};
    auto fail = [&](StorageError error, QString detail = {}) -> Result<Device> {
        rollback();
        return {error, std::move(detail)};
    };
    auto q = run(QStringLiteral("SELECT account_id, expires_at, used_at FROM pairing_codes WHERE "
                                "code_hash = ? FOR UPDATE"),
                 {codeHash});
    if (!q) return fail(q.error(), q.detail());
    QSqlQuery rows = std::move(q).value();
    if (!rows.next()) return fail(StorageError::NotFound);
    if (!rows.value(2).isNull()) return fail(StorageError::AlreadyUsed);
    if (now >= timeOf(rows.value(1))) return fail(StorageError::Expired);
    device.accountID = rows.value(0).toString();
    rows.finish();
    auto used = exec(QStringLiteral("UPDATE pairing_codes SET used_at = ? WHERE code_hash = ?"),
                     {ms(now), codeHash});
    if (!used) return fail(used.error(), used.detail());
    auto added = insertDevice(device);
    if (!added) return fail(added.error(), added.detail());
    if (auto done = commit(); !done) return {done.error(), done.detail()};
    if (!device.lastSeenAt.isValid()) device.lastSeenAt = device.createdAt;
    return device;
}

Result<int> PostgresStorage::livePairingCodes(const QString& accountID, const QDateTime& now) {
    auto q = run(QStringLiteral("SELECT COUNT(*) FROM pairing_codes WHERE account_id = ? AND "
                                "used_at IS NULL AND expires_at > ?"),
                 {accountID, ms(now)});
    if (!q) return {q.error(), q.detail()};
    QSqlQuery rows = std::move(q).value();
    return rows.next() ? rows.value(0).toInt() : 0;
}

Outcome PostgresStorage::putHistory(const QString& accountID, const QString& ledgerID,
                                    const QList<HistoryDay>& days, const QDateTime& now) {
    if (auto done = begin(); !done) return done;
    // One statement prepared once and run for every day.
    QSqlQuery q(db_);
    if (!q.prepare(QStringLiteral(
            "INSERT INTO history (account_id, ledger_id, date, seconds, sessions, updated_at) "
            "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (account_id, ledger_id, date) DO UPDATE SET "
            "seconds = excluded.seconds, sessions = excluded.sessions, updated_at = "
            "excluded.updated_at"))) {
        const QSqlError error = q.lastError();
        rollback();
        return failed<Done>(error);
    }
    for (const HistoryDay& day : days) {
        for (const QVariant& v :
             QVariantList{accountID, ledgerID, day.date, day.seconds, day.sessions, ms(now)})
            q.addBindValue(bindable(v));
        if (!q.exec()) {
            const QSqlError error = q.lastError();
            rollback();
            return failed<Done>(error);
        }
    }
    return commit();
}

Result<QList<LedgerDay>> PostgresStorage::history(const QString& accountID) {
    auto q =
        run(QStringLiteral("SELECT ledger_id, date, seconds, sessions, updated_at FROM history "
                           "WHERE account_id = ? ORDER BY ledger_id, date"),
            {accountID});
    if (!q) return {q.error(), q.detail()};
    QSqlQuery rows = std::move(q).value();
    QList<LedgerDay> list;
    while (rows.next()) {
        list.append(LedgerDay{rows.value(0).toString(),
                              HistoryDay{rows.value(1).toString(), rows.value(2).toDouble(),
                                         rows.value(3).toLongLong()},
                              timeOf(rows.value(4))});
    }
    return list;
}

Result<qint64> PostgresStorage::historyDays(const QString& accountID, const QString& ledgerID) {
    auto q =
        run(QStringLiteral("SELECT COUNT(*) FROM history WHERE account_id = ? AND ledger_id = ?"),
            {accountID, ledgerID});
    if (!q) return {q.error(), q.detail()};
    QSqlQuery rows = std::move(q).value();
    return rows.next() ? rows.value(0).toLongLong() : qint64(0);
}

Outcome PostgresStorage::addEvent(const StoredEvent& e) {
    return exec(QStringLiteral("INSERT INTO events (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                    .arg(kEventColumns),
                {e.id, e.accountID, e.deviceID, e.type, e.mode, ms(e.startedAt), ms(e.endsAt),
                 e.durationSec, ms(e.sentAt), ms(e.receivedAt), e.json});
}

Result<QList<StoredEvent>> PostgresStorage::events(const QString& accountID, const QDateTime& since,
                                                   int limit) {
    auto q = run(QStringLiteral("SELECT %1 FROM events WHERE account_id = ? AND received_at >= ? "
                                "ORDER BY received_at, seq LIMIT ?")
                     .arg(kEventColumns),
                 {accountID, ms(since), qMax(limit, 0)});
    if (!q) return {q.error(), q.detail()};
    QSqlQuery rows = std::move(q).value();
    QList<StoredEvent> list;
    while (rows.next()) list.append(eventOf(rows));
    return list;
}

Outcome PostgresStorage::addWebLink(const WebLink& l) {
    return exec(QStringLiteral("INSERT INTO web_links (token_hash, account_id, device_id, purpose, "
                               "created_at, expires_at, used_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                {l.tokenHash, l.accountID, l.deviceID, l.purpose, ms(l.createdAt), ms(l.expiresAt),
                 l.usedAt ? ms(*l.usedAt) : QVariant()});
}

Result<WebLink> PostgresStorage::redeemWebLink(const QByteArray& tokenHash, const QDateTime& now) {
    if (auto done = begin(); !done) return {done.error(), done.detail()};
    auto fail = [&](StorageError error, QString detail = {}) -> Result<WebLink> {
        rollback();
        return {error, std::move(detail)};
    };
    auto q = run(QStringLiteral("SELECT token_hash, account_id, device_id, purpose, created_at, "
                                "expires_at, used_at FROM web_links WHERE token_hash = ? FOR "
                                "UPDATE"),
                 {tokenHash});
    if (!q) return fail(q.error(), q.detail());
    QSqlQuery rows = std::move(q).value();
    if (!rows.next()) return fail(StorageError::NotFound);
    WebLink link{rows.value(0).toByteArray(), rows.value(1).toString(), rows.value(2).toString(),
                 rows.value(3).toString(),    timeOf(rows.value(4)),    timeOf(rows.value(5)),
                 optionalTime(rows.value(6))};
    rows.finish();
    if (link.usedAt) return fail(StorageError::AlreadyUsed);
    if (now >= link.expiresAt) return fail(StorageError::Expired);
    auto used = exec(QStringLiteral("UPDATE web_links SET used_at = ? WHERE token_hash = ?"),
                     {ms(now), tokenHash});
    if (!used) return fail(used.error(), used.detail());
    if (auto done = commit(); !done) return {done.error(), done.detail()};
    link.usedAt = now;
    return link;
}

Result<int> PostgresStorage::countAttempt(const QString& key, const QDateTime& now,
                                          const QDateTime& windowStart) {
    if (auto done = begin(); !done) return {done.error(), done.detail()};
    auto fail = [&](const auto& failed) -> Result<int> {
        rollback();
        return {failed.error(), failed.detail()};
    };
    if (auto done = exec(QStringLiteral("DELETE FROM attempts WHERE key = ? AND at < ?"),
                         {key, ms(windowStart)});
        !done)
        return fail(done);
    if (auto done =
            exec(QStringLiteral("INSERT INTO attempts (key, at) VALUES (?, ?)"), {key, ms(now)});
        !done)
        return fail(done);
    auto q = run(QStringLiteral("SELECT COUNT(*) FROM attempts WHERE key = ? AND at >= ?"),
                 {key, ms(windowStart)});
    if (!q) return fail(q);
    QSqlQuery rows = std::move(q).value();
    const int count = rows.next() ? rows.value(0).toInt() : 0;
    rows.finish();
    if (auto done = commit(); !done) return {done.error(), done.detail()};
    return count;
}

Outcome PostgresStorage::purgeExpired(const QDateTime& before) {
    if (auto done = begin(); !done) return done;
    for (const char* sql :
         {"DELETE FROM pairing_codes WHERE expires_at < ?",
          "DELETE FROM web_links WHERE expires_at < ?", "DELETE FROM attempts WHERE at < ?"}) {
        if (auto done = exec(QString::fromLatin1(sql), {ms(before)}); !done) {
            rollback();
            return done;
        }
    }
    return commit();
}

}  // namespace tw::server
