#include "server/storage/SqliteStorage.h"

#include <QAtomicInt>
#include <QSqlError>
#include <QSqlRecord>
#include <QTimeZone>

#include "server/storage/SqliteSchema.h"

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
// A null QString binds as SQL NULL; a text column that is never NULL gets "" instead.
QVariant text(const QString& value) {
    return value.isNull() ? QVariant(QStringLiteral("")) : QVariant(value);
}

// SQLite's result codes (the low byte of an extended code).
constexpr int kBusy = 5;
constexpr int kLocked = 6;
constexpr int kCantOpen = 14;
constexpr int kConstraint = 19;

StorageError classify(const QSqlError& error) {
    bool numeric = false;
    const int code = error.nativeErrorCode().toInt(&numeric) & 0xff;
    if (numeric && code == kConstraint) return StorageError::Conflict;
    if (numeric && (code == kBusy || code == kLocked || code == kCantOpen))
        return StorageError::Unavailable;
    if (error.type() == QSqlError::ConnectionError) return StorageError::Unavailable;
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

SqliteStorage::SqliteStorage(QString path) : path_(std::move(path)) {
    static QAtomicInt counter;
    connection_ = QStringLiteral("tw-server-sqlite-%1").arg(counter.fetchAndAddRelaxed(1));
}

SqliteStorage::~SqliteStorage() {
    if (db_.isValid()) {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(connection_);
    }
}

int SqliteStorage::currentSchemaVersion() {
    return int(sqliteMigrations().size());
}

Result<QSqlQuery> SqliteStorage::run(const QString& sql, const QVariantList& values) {
    if (!db_.isValid() || !db_.isOpen())
        return {StorageError::Unavailable, QStringLiteral("the database is not open")};
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    if (!q.prepare(sql)) return {classify(q.lastError()), q.lastError().text()};
    for (const QVariant& v : values) q.addBindValue(v);
    if (!q.exec()) return {classify(q.lastError()), q.lastError().text()};
    return q;
}

Outcome SqliteStorage::exec(const QString& sql, const QVariantList& values) {
    auto q = run(sql, values);
    if (!q) return {q.error(), q.detail()};
    return Done{};
}

// Transactions take the write lock at once, so two writers never deadlock upgrading a read lock.
Outcome SqliteStorage::begin() {
    return exec(QStringLiteral("BEGIN IMMEDIATE"));
}
Outcome SqliteStorage::commit() {
    auto done = exec(QStringLiteral("COMMIT"));
    if (!done) rollback();
    return done;
}
void SqliteStorage::rollback() {
    (void)exec(QStringLiteral("ROLLBACK"));
}

Outcome SqliteStorage::open() {
    if (!db_.isValid()) db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    if (!db_.isValid())
        return {StorageError::Failed, QStringLiteral("Qt's SQLite driver (QSQLITE) is missing")};
    db_.setDatabaseName(path_);
    db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db_.open()) return {StorageError::Unavailable, db_.lastError().text()};
    {
        auto wal = run(QStringLiteral("PRAGMA journal_mode=WAL"));
        if (!wal) return {wal.error(), wal.detail()};
        QSqlQuery mode = std::move(wal).value();
        const bool walMode = mode.next() && mode.value(0).toString().compare(
                                                QStringLiteral("wal"), Qt::CaseInsensitive) == 0;
        mode.finish();
        if (!walMode)
            return {StorageError::Failed, QStringLiteral("the database refused WAL mode")};
    }
    for (const char* pragma : {"PRAGMA foreign_keys=ON", "PRAGMA synchronous=NORMAL"}) {
        if (auto done = exec(QString::fromLatin1(pragma)); !done) return done;
    }
    return migrate();
}

Result<int> SqliteStorage::schemaVersion() {
    auto q = run(QStringLiteral("SELECT MAX(version) FROM schema_version"));
    if (!q) return {q.error(), q.detail()};
    QSqlQuery rows = std::move(q).value();
    return rows.next() ? rows.value(0).toInt() : 0;
}

Outcome SqliteStorage::migrate() {
    if (auto done = exec(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER PRIMARY KEY, applied_at "
            "INTEGER NOT NULL)"));
        !done)
        return done;
    const QList<QStringList> migrations = sqliteMigrations();
    auto version = schemaVersion();
    if (!version) return {version.error(), version.detail()};
    if (version.value() > migrations.size())
        return {StorageError::Failed,
                QStringLiteral("the database has schema version %1, newer than this server's %2")
                    .arg(version.value())
                    .arg(migrations.size())};
    for (int next = version.value() + 1; next <= migrations.size(); ++next) {
        if (auto done = begin(); !done) return done;
        for (const QString& statement : migrations.at(next - 1)) {
            if (auto done = exec(statement); !done) {
                rollback();
                return {done.error(),
                        QStringLiteral("migration %1: %2").arg(next).arg(done.detail())};
            }
        }
        if (auto done = exec(QStringLiteral("INSERT INTO schema_version VALUES (?, ?)"),
                             {next, ms(QDateTime::currentDateTimeUtc())});
            !done) {
            rollback();
            return done;
        }
        if (auto done = commit(); !done) return done;
    }
    return Done{};
}

Outcome SqliteStorage::ping() {
    auto q = run(QStringLiteral("SELECT 1"));
    if (!q) return {q.error(), q.detail()};
    return Done{};
}

Outcome SqliteStorage::insertDevice(const Device& d) {
    return exec(QStringLiteral("INSERT INTO devices (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                    .arg(kDeviceColumns),
                {d.id, d.accountID, text(d.platform), text(d.name), text(d.appVersion),
                 textOrNull(d.ledgerID), d.tokenHash, d.pushEnabled ? 1 : 0, ms(d.createdAt),
                 ms(d.lastSeenAt.isValid() ? d.lastSeenAt : d.createdAt)});
}

Outcome SqliteStorage::createAccountWithDevice(const Account& account, const Device& device) {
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

Result<Account> SqliteStorage::account(const QString& accountID) {
    auto q = run(QStringLiteral("SELECT id, created_at FROM accounts WHERE id = ?"), {accountID});
    if (!q) return {q.error(), q.detail()};
    QSqlQuery rows = std::move(q).value();
    if (!rows.next()) return StorageError::NotFound;
    return Account{rows.value(0).toString(), timeOf(rows.value(1))};
}

Result<Device> SqliteStorage::deviceByTokenHash(const QByteArray& tokenHash) {
    auto q = run(QStringLiteral("SELECT %1 FROM devices WHERE token_hash = ?").arg(kDeviceColumns),
                 {tokenHash});
    if (!q) return {q.error(), q.detail()};
    QSqlQuery rows = std::move(q).value();
    if (!rows.next()) return StorageError::NotFound;
    return deviceOf(rows);
}

Result<Device> SqliteStorage::device(const QString& accountID, const QString& deviceID) {
    auto q = run(QStringLiteral("SELECT %1 FROM devices WHERE account_id = ? AND id = ?")
                     .arg(kDeviceColumns),
                 {accountID, deviceID});
    if (!q) return {q.error(), q.detail()};
    QSqlQuery rows = std::move(q).value();
    if (!rows.next()) return StorageError::NotFound;
    return deviceOf(rows);
}

Result<QList<Device>> SqliteStorage::devices(const QString& accountID) {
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

Outcome SqliteStorage::removeDevice(const QString& accountID, const QString& deviceID) {
    auto q = run(QStringLiteral("DELETE FROM devices WHERE account_id = ? AND id = ?"),
                 {accountID, deviceID});
    if (!q) return {q.error(), q.detail()};
    if (q.value().numRowsAffected() < 1) return StorageError::NotFound;
    return Done{};
}

Outcome SqliteStorage::touchDevice(const QString& deviceID, const QDateTime& seenAt) {
    return exec(QStringLiteral("UPDATE devices SET last_seen_at = ? WHERE id = ?"),
                {ms(seenAt), deviceID});
}

Outcome SqliteStorage::addPairingCode(const PairingCode& c) {
    return exec(QStringLiteral("INSERT INTO pairing_codes (code_hash, account_id, issued_by, "
                               "created_at, expires_at, used_at) VALUES (?, ?, ?, ?, ?, ?)"),
                {c.codeHash, c.accountID, c.issuedBy, ms(c.createdAt), ms(c.expiresAt),
                 c.usedAt ? ms(*c.usedAt) : QVariant()});
}

Result<Device> SqliteStorage::redeemPairingCode(const QByteArray& codeHash, const QDateTime& now,
                                                Device device) {
    if (auto done = begin(); !done) return {done.error(), done.detail()};
    auto fail = [&](StorageError error, QString detail = {}) -> Result<Device> {
        rollback();
        return {error, std::move(detail)};
    };
    auto q =
        run(QStringLiteral(
                "SELECT account_id, expires_at, used_at FROM pairing_codes WHERE code_hash = ?"),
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

Result<int> SqliteStorage::livePairingCodes(const QString& accountID, const QDateTime& now) {
    auto q = run(QStringLiteral("SELECT COUNT(*) FROM pairing_codes WHERE account_id = ? AND "
                                "used_at IS NULL AND expires_at > ?"),
                 {accountID, ms(now)});
    if (!q) return {q.error(), q.detail()};
    QSqlQuery rows = std::move(q).value();
    return rows.next() ? rows.value(0).toInt() : 0;
}

Outcome SqliteStorage::putHistory(const QString& accountID, const QString& ledgerID,
                                  const QList<HistoryDay>& days, const QDateTime& now) {
    if (auto done = begin(); !done) return done;
    for (const HistoryDay& day : days) {
        auto done = exec(
            QStringLiteral("INSERT INTO history (account_id, ledger_id, date, seconds, sessions, "
                           "updated_at) VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (account_id, "
                           "ledger_id, date) DO UPDATE SET seconds = excluded.seconds, sessions = "
                           "excluded.sessions, updated_at = excluded.updated_at"),
            {accountID, ledgerID, day.date, day.seconds, day.sessions, ms(now)});
        if (!done) {
            rollback();
            return done;
        }
    }
    return commit();
}

Result<QList<LedgerDay>> SqliteStorage::history(const QString& accountID) {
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

Result<qint64> SqliteStorage::historyDays(const QString& accountID, const QString& ledgerID) {
    auto q =
        run(QStringLiteral("SELECT COUNT(*) FROM history WHERE account_id = ? AND ledger_id = ?"),
            {accountID, ledgerID});
    if (!q) return {q.error(), q.detail()};
    QSqlQuery rows = std::move(q).value();
    return rows.next() ? rows.value(0).toLongLong() : qint64(0);
}

Outcome SqliteStorage::addEvent(const StoredEvent& e) {
    return exec(QStringLiteral("INSERT INTO events (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                    .arg(kEventColumns),
                {e.id, e.accountID, e.deviceID, e.type, e.mode, ms(e.startedAt), ms(e.endsAt),
                 e.durationSec, ms(e.sentAt), ms(e.receivedAt), e.json});
}

Result<QList<StoredEvent>> SqliteStorage::events(const QString& accountID, const QDateTime& since,
                                                 int limit) {
    auto q = run(QStringLiteral("SELECT %1 FROM events WHERE account_id = ? AND received_at >= ? "
                                "ORDER BY received_at, rowid LIMIT ?")
                     .arg(kEventColumns),
                 {accountID, ms(since), limit});
    if (!q) return {q.error(), q.detail()};
    QSqlQuery rows = std::move(q).value();
    QList<StoredEvent> list;
    while (rows.next()) list.append(eventOf(rows));
    return list;
}

Outcome SqliteStorage::addWebLink(const WebLink& l) {
    return exec(QStringLiteral("INSERT INTO web_links (token_hash, account_id, device_id, purpose, "
                               "created_at, expires_at, used_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                {l.tokenHash, l.accountID, l.deviceID, l.purpose, ms(l.createdAt), ms(l.expiresAt),
                 l.usedAt ? ms(*l.usedAt) : QVariant()});
}

Result<WebLink> SqliteStorage::redeemWebLink(const QByteArray& tokenHash, const QDateTime& now) {
    if (auto done = begin(); !done) return {done.error(), done.detail()};
    auto fail = [&](StorageError error, QString detail = {}) -> Result<WebLink> {
        rollback();
        return {error, std::move(detail)};
    };
    auto q = run(QStringLiteral("SELECT token_hash, account_id, device_id, purpose, created_at, "
                                "expires_at, used_at FROM web_links WHERE token_hash = ?"),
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

Result<int> SqliteStorage::countAttempt(const QString& key, const QDateTime& now,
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

Outcome SqliteStorage::purgeExpired(const QDateTime& before) {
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
