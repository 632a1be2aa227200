/*
 * Implements the SQL storage shared by its dialects on top of Qt SQL. Every statement goes through
 * run(), which first asks ready() for a usable connection. It then either executes plain SQL or
 * prepares it and binds each value through bound(), and reports the query's lastError through
 * failed(). transaction() wraps multi-statement writes between begin() and commit() and rolls back
 * when the work returns an error. Rows are read by the Row cursor strictly in column order, so the
 * column lists must match the structs' field order. Times are stored as UTC milliseconds since the
 * epoch. dialect_ supplies the row-locking clause and the column that breaks ties in event order.
 */
#include "server/storage/SqlStorage.h"

#include <QAtomicInt>
#include <QHash>
#include <QTimeZone>
#include <algorithm>

namespace tw::server {

namespace {

// An invalid time binds as NULL, which keeps optional timestamps such as used_at NULL; a time one
// second after the epoch becomes 1000.
QVariant ms(const QDateTime& time) {
    return time.isValid() ? QVariant(time.toMSecsSinceEpoch()) : QVariant();
}
// The inverse of ms(): a NULL column gives an invalid QDateTime, and any number gives a UTC time.
QDateTime timeOf(const QVariant& value) {
    return value.isNull() ? QDateTime()
                          : QDateTime::fromMSecsSinceEpoch(value.toLongLong(), QTimeZone::utc());
}
// Empty text binds as NULL; ledger_id uses it, and the schema's unique index covers only non-NULL
// values, so any number of devices may lack a ledger.
QVariant textOrNull(const QString& text) {
    return text.isEmpty() ? QVariant() : QVariant(text);
}
// A null QString binds as SQL NULL; a text column that is never NULL gets "" instead.
QVariant text(const QString& value) {
    return value.isNull() ? QVariant(QStringLiteral("")) : QVariant(value);
}

// Same order as Device's fields as deviceOf reads them; insertDevice binds its values in this
// order too.
const QString kDeviceColumns = QStringLiteral(
    "id, account_id, platform, name, app_version, ledger_id, token_hash, push_enabled, "
    "created_at, last_seen_at");

// Reads a row's columns one after the other.
class Row {
public:
    // Keeps a reference to the query, so a Row must not outlive it, and it reads whichever row the
    // query currently stands on.
    explicit Row(const QSqlQuery& q) : q_(q) {}
    QString text() { return q_.value(next_++).toString(); }
    QByteArray bytes() { return q_.value(next_++).toByteArray(); }
    bool flag() { return q_.value(next_++).toBool(); }
    qint64 number() { return q_.value(next_++).toLongLong(); }
    double real() { return q_.value(next_++).toDouble(); }
    QDateTime time() { return timeOf(q_.value(next_++)); }
    // Gives nullopt for NULL rather than an invalid time, so callers can tell an unused link from
    // a used one.
    std::optional<QDateTime> optionalTime() {
        const QVariant value = q_.value(next_++);
        if (value.isNull()) return std::nullopt;
        return timeOf(value);
    }

private:
    const QSqlQuery& q_;
    // Index of the next column; each accessor advances it by one, so the order of calls picks the
    // columns.
    int next_ = 0;
};

// The readers below rely on a braced list being evaluated from left to right, in the order of
// the columns.
Device deviceOf(const QSqlQuery& q) {
    Row r(q);
    // Ten reads for the ten names in kDeviceColumns; a NULL ledger_id reads as an empty string.
    return Device{r.text(), r.text(),  r.text(), r.text(), r.text(),
                  r.text(), r.bytes(), r.flag(), r.time(), r.time()};
}

// Same order as StoredEvent's fields as eventOf reads them and addEvent binds them; json comes
// last as raw bytes.
const QString kEventColumns = QStringLiteral(
    "id, account_id, device_id, type, mode, started_at, ends_at, duration_sec, sent_at, "
    "received_at, json");

StoredEvent eventOf(const QSqlQuery& q) {
    Row r(q);
    // duration_sec is read as a number; the four times come back in UTC.
    return StoredEvent{r.text(), r.text(),   r.text(), r.text(), r.text(), r.time(),
                       r.time(), r.number(), r.time(), r.time(), r.bytes()};
}

}  // namespace

SqlStorage::SqlStorage(const QString& connectionPrefix, Dialect dialect)
    : dialect_(std::move(dialect)) {
    static QAtomicInt counter;
    // The static counter makes each storage's connection name unique in the process: prefix
    // tw-server-postgres gives tw-server-postgres-0, then tw-server-postgres-1.
    connection_ = QStringLiteral("%1-%2").arg(connectionPrefix).arg(counter.fetchAndAddRelaxed(1));
}

SqlStorage::~SqlStorage() {
    if (db_.isValid()) {
        db_.close();
        // The handle is released before removeDatabase so the named connection is no longer in use
        // when Qt removes it.
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(connection_);
    }
}

Result<QSqlQuery> SqlStorage::run(const QString& sql, const QVariantList& values) {
    // ready() may reopen a lost connection, as the subclass decides; its failure becomes this
    // call's result.
    if (auto done = ready(); !done) return {done.error(), done.detail()};
    QSqlQuery q(db_);
    // Rows are read once, in order, which lets the driver skip caching the whole result.
    q.setForwardOnly(true);
    // Without values the SQL runs at once with no prepare step; with values each goes through
    // bound(), where the PostgreSQL storage turns a null string into an empty one.
    if (values.isEmpty()) {
        if (!q.exec(sql)) return failed<QSqlQuery>(q.lastError());
        return q;
    }
    if (!q.prepare(sql)) return failed<QSqlQuery>(q.lastError());
    for (const QVariant& v : values) q.addBindValue(bound(v));
    if (!q.exec()) return failed<QSqlQuery>(q.lastError());
    return q;
}

Outcome SqlStorage::exec(const QString& sql, const QVariantList& values) {
    auto q = run(sql, values);
    if (!q) return {q.error(), q.detail()};
    return Done{};
}

template <typename T, typename Work>
Result<T> SqlStorage::transaction(Work&& work) {
    // A failed begin() returns before work() runs, so nothing has to be rolled back.
    if (auto done = begin(); !done) return {done.error(), done.detail()};
    Result<T> result = work();
    // Any failed Result from the work rolls back and is returned unchanged, keeping its error and
    // detail.
    if (!result) {
        rollback();
        return result;
    }
    // A failed commit replaces an otherwise successful result with the commit's error.
    if (auto done = commit(); !done) return {done.error(), done.detail()};
    return result;
}

Result<int> SqlStorage::schemaVersion() {
    // COALESCE gives 0 when schema_version has no rows yet, that is, before any migration.
    auto q = run(QStringLiteral("SELECT COALESCE(MAX(version), 0) FROM schema_version"));
    if (!q) return {q.error(), q.detail()};
    QSqlQuery rows = std::move(q).value();
    return rows.next() ? rows.value(0).toInt() : 0;
}

Result<int> SqlStorage::versionToMigrate(qsizetype known) {
    auto version = schemaVersion();
    if (!version) return version;
    // A database migrated by a newer build is refused: version 4 with known 3 fails, while 3 with
    // 3 returns 3 and leaves nothing to apply.
    if (version.value() > known)
        return {StorageError::Failed,
                QStringLiteral("the database has schema version %1, newer than this server's %2")
                    .arg(version.value())
                    .arg(known)};
    return version;
}

Outcome SqlStorage::applyMigration(int version, const QStringList& statements) {
    // Statements run in order; the first failure stops the migration and its detail is prefixed
    // with the version number.
    for (const QString& statement : statements) {
        if (auto done = exec(statement); !done)
            return {done.error(),
                    QStringLiteral("migration %1: %2").arg(version).arg(done.detail())};
    }
    // The version is recorded only after all its statements succeed; the caller's transaction
    // makes statements and record stand or fall together.
    return exec(QStringLiteral("INSERT INTO schema_version VALUES (?, ?)"),
                {version, ms(QDateTime::currentDateTimeUtc())});
}

Outcome SqlStorage::ping() {
    // Goes through run(), so besides proving the connection it reopens a lost one when ready()
    // does so.
    return exec(QStringLiteral("SELECT 1"));
}

Outcome SqlStorage::insertDevice(const Device& d) {
    // NOT NULL text columns get "" through text(); an invalid last-seen time falls back to
    // createdAt so last_seen_at is always filled.
    return exec(QStringLiteral("INSERT INTO devices (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                    .arg(kDeviceColumns),
                {d.id, d.accountID, text(d.platform), text(d.name), text(d.appVersion),
                 textOrNull(d.ledgerID), d.tokenHash, d.pushEnabled, ms(d.createdAt),
                 ms(d.lastSeenAt.isValid() ? d.lastSeenAt : d.createdAt)});
}

Outcome SqlStorage::createAccountWithDevice(const Account& account, const Device& device) {
    // Both inserts share one transaction, so a device insert that fails (a duplicate token hash,
    // say) leaves no account behind.
    return transaction<Done>([&]() -> Outcome {
        if (auto done = exec(QStringLiteral("INSERT INTO accounts (id, created_at) VALUES (?, ?)"),
                             {account.id, ms(account.createdAt)});
            !done)
            return done;
        // The device's own accountID is overwritten; it always joins the new account.
        Device first = device;
        first.accountID = account.id;
        return insertDevice(first);
    });
}

Result<Account> SqlStorage::account(const QString& accountID) {
    auto q = run(QStringLiteral("SELECT id, created_at FROM accounts WHERE id = ?"), {accountID});
    if (!q) return {q.error(), q.detail()};
    QSqlQuery rows = std::move(q).value();
    if (!rows.next()) return StorageError::NotFound;
    return Account{rows.value(0).toString(), timeOf(rows.value(1))};
}

Result<Device> SqlStorage::deviceByTokenHash(const QByteArray& tokenHash) {
    // token_hash is UNIQUE in the schema, so at most one row matches.
    auto q = run(QStringLiteral("SELECT %1 FROM devices WHERE token_hash = ?").arg(kDeviceColumns),
                 {tokenHash});
    if (!q) return {q.error(), q.detail()};
    QSqlQuery rows = std::move(q).value();
    if (!rows.next()) return StorageError::NotFound;
    return deviceOf(rows);
}

Result<Device> SqlStorage::device(const QString& accountID, const QString& deviceID) {
    auto q = run(QStringLiteral("SELECT %1 FROM devices WHERE account_id = ? AND id = ?")
                     .arg(kDeviceColumns),
                 {accountID, deviceID});
    if (!q) return {q.error(), q.detail()};
    QSqlQuery rows = std::move(q).value();
    if (!rows.next()) return StorageError::NotFound;
    return deviceOf(rows);
}

Result<QList<Device>> SqlStorage::devices(const QString& accountID) {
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

Outcome SqlStorage::removeDevice(const QString& accountID, const QString& deviceID) {
    auto q = run(QStringLiteral("DELETE FROM devices WHERE account_id = ? AND id = ?"),
                 {accountID, deviceID});
    if (!q) return {q.error(), q.detail()};
    // No row deleted means no such device in that account, reported as NotFound rather than
    // success.
    if (q.value().numRowsAffected() < 1) return StorageError::NotFound;
    return Done{};
}

Outcome SqlStorage::touchDevice(const QString& deviceID, const QDateTime& seenAt) {
    // Unlike removeDevice, no device matching is not an error: zero rows updated still returns
    // Done.
    return exec(QStringLiteral("UPDATE devices SET last_seen_at = ? WHERE id = ?"),
                {ms(seenAt), deviceID});
}

Outcome SqlStorage::addPairingCode(const PairingCode& c) {
    return exec(QStringLiteral("INSERT INTO pairing_codes (code_hash, account_id, issued_by, "
                               "created_at, expires_at, used_at) VALUES (?, ?, ?, ?, ?, ?)"),
                {c.codeHash, c.accountID, c.issuedBy, ms(c.createdAt), ms(c.expiresAt),
                 c.usedAt ? ms(*c.usedAt) : QVariant()});
}

// The code's row stays locked until the transaction ends (where the database locks rows): a second
// redemption of the same code (another process) waits, then finds it used.
Result<Device> SqlStorage::redeemPairingCode(const QByteArray& codeHash, const QDateTime& now,
                                             Device device) {
    return transaction<Device>([&]() -> Result<Device> {
        auto q = run(QStringLiteral("SELECT account_id, expires_at, used_at FROM pairing_codes "
                                    "WHERE code_hash = ?") +
                         dialect_.forUpdate,
                     {codeHash});
        if (!q) return {q.error(), q.detail()};
        QSqlQuery rows = std::move(q).value();
        // Checked in this order: an unknown code is NotFound, a used one AlreadyUsed even if also
        // expired, and a code counts as expired from the instant now equals expires_at.
        if (!rows.next()) return StorageError::NotFound;
        if (!rows.value(2).isNull()) return StorageError::AlreadyUsed;
        if (now >= timeOf(rows.value(1))) return StorageError::Expired;
        device.accountID = rows.value(0).toString();
        // The SELECT's result is released before further statements run on the same connection.
        rows.finish();
        auto used = exec(QStringLiteral("UPDATE pairing_codes SET used_at = ? WHERE code_hash = ?"),
                         {ms(now), codeHash});
        if (!used) return {used.error(), used.detail()};
        // The device insert shares the transaction, so when it fails the rollback leaves the code
        // unused.
        auto added = insertDevice(device);
        if (!added) return {added.error(), added.detail()};
        // Same fallback as insertDevice, so the returned device matches the stored row.
        if (!device.lastSeenAt.isValid()) device.lastSeenAt = device.createdAt;
        return device;
    });
}

Result<int> SqlStorage::livePairingCodes(const QString& accountID, const QDateTime& now) {
    // A code counts only while unused and strictly before its expiry, matching redeemPairingCode's
    // now >= expires_at rule.
    auto q = run(QStringLiteral("SELECT COUNT(*) FROM pairing_codes WHERE account_id = ? AND "
                                "used_at IS NULL AND expires_at > ?"),
                 {accountID, ms(now)});
    if (!q) return {q.error(), q.detail()};
    QSqlQuery rows = std::move(q).value();
    return rows.next() ? rows.value(0).toInt() : 0;
}

Outcome SqlStorage::putHistory(const QString& accountID, const QString& ledgerID,
                               const QList<HistoryDay>& days, const QDateTime& now) {
    // A date given twice counts as its last day (one statement may not change a row twice).
    QList<HistoryDay> unique;
    QHash<QString, qsizetype> at;
    // Each date keeps its first position and its last value: days [A:1, B:2, A:3] become [A:3,
    // B:2].
    for (const HistoryDay& day : days) {
        const auto seen = at.constFind(day.date);
        if (seen != at.constEnd()) {
            unique[*seen] = day;
            continue;
        }
        at.insert(day.date, unique.size());
        unique.append(day);
    }
    // All batches share one transaction, so a failure in a later batch undoes the earlier ones.
    return transaction<Done>([&]() -> Outcome {
        // Many days to a statement: a round trip to the database per statement, not per day.
        constexpr qsizetype kDaysPerStatement = 100;
        for (qsizetype first = 0; first < unique.size(); first += kDaysPerStatement) {
            // 250 days give batches of 100, 100 and 50.
            const qsizetype count = std::min(kDaysPerStatement, unique.size() - first);
            // One placeholder group per day; the loop below binds six values per day in the same
            // order.
            QStringList rows(count, QStringLiteral("(?, ?, ?, ?, ?, ?)"));
            // Prepared here rather than through run() because the statement text depends on count;
            // each value still goes through bound().
            QSqlQuery q(db_);
            if (!q.prepare(
                    QStringLiteral("INSERT INTO history (account_id, ledger_id, date, seconds, "
                                   "sessions, updated_at) VALUES ") +
                    rows.join(QStringLiteral(", ")) +
                    QStringLiteral(" ON CONFLICT (account_id, ledger_id, date) DO UPDATE SET "
                                   "seconds = excluded.seconds, sessions = excluded.sessions, "
                                   "updated_at = excluded.updated_at")))
                return failed<Done>(q.lastError());
            for (qsizetype i = first; i < first + count; ++i) {
                const HistoryDay& day = unique[i];
                for (const QVariant& v : QVariantList{accountID, ledgerID, day.date, day.seconds,
                                                      day.sessions, ms(now)})
                    q.addBindValue(bound(v));
            }
            if (!q.exec()) return failed<Done>(q.lastError());
        }
        return Done{};
    });
}

Result<QList<LedgerDay>> SqlStorage::history(const QString& accountID) {
    auto q =
        run(QStringLiteral("SELECT ledger_id, date, seconds, sessions, updated_at FROM history "
                           "WHERE account_id = ? ORDER BY ledger_id, date"),
            {accountID});
    if (!q) return {q.error(), q.detail()};
    QSqlQuery rows = std::move(q).value();
    QList<LedgerDay> list;
    while (rows.next()) {
        Row r(rows);
        // Reads ledger_id, then date, seconds and sessions into the day, then updated_at, matching
        // the SELECT's order.
        list.append(LedgerDay{r.text(), HistoryDay{r.text(), r.real(), r.number()}, r.time()});
    }
    return list;
}

Result<qint64> SqlStorage::historyDays(const QString& accountID, const QString& ledgerID) {
    auto q =
        run(QStringLiteral("SELECT COUNT(*) FROM history WHERE account_id = ? AND ledger_id = ?"),
            {accountID, ledgerID});
    if (!q) return {q.error(), q.detail()};
    QSqlQuery rows = std::move(q).value();
    return rows.next() ? rows.value(0).toLongLong() : qint64(0);
}

Outcome SqlStorage::addEvent(const StoredEvent& e) {
    // Binds in kEventColumns order; seq is not listed, so the database generates it and it records
    // arrival order.
    return exec(QStringLiteral("INSERT INTO events (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                    .arg(kEventColumns),
                {e.id, e.accountID, e.deviceID, e.type, e.mode, ms(e.startedAt), ms(e.endsAt),
                 e.durationSec, ms(e.sentAt), ms(e.receivedAt), e.json});
}

Result<QList<StoredEvent>> SqlStorage::events(const QString& accountID, const QDateTime& since,
                                              int limit) {
    // since is inclusive, and rowOrder breaks ties between events received in the same
    // millisecond, so paging by received_at keeps arrival order. A negative limit becomes 0 and
    // returns no rows.
    auto q = run(QStringLiteral("SELECT %1 FROM events WHERE account_id = ? AND received_at >= ? "
                                "ORDER BY received_at, %2 LIMIT ?")
                     .arg(kEventColumns, dialect_.rowOrder),
                 {accountID, ms(since), qMax(limit, 0)});
    if (!q) return {q.error(), q.detail()};
    QSqlQuery rows = std::move(q).value();
    QList<StoredEvent> list;
    while (rows.next()) list.append(eventOf(rows));
    return list;
}

Outcome SqlStorage::addWebLink(const WebLink& l) {
    return exec(QStringLiteral("INSERT INTO web_links (token_hash, account_id, device_id, purpose, "
                               "created_at, expires_at, used_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                {l.tokenHash, l.accountID, l.deviceID, l.purpose, ms(l.createdAt), ms(l.expiresAt),
                 l.usedAt ? ms(*l.usedAt) : QVariant()});
}

Result<WebLink> SqlStorage::redeemWebLink(const QByteArray& tokenHash, const QDateTime& now) {
    return transaction<WebLink>([&]() -> Result<WebLink> {
        // The link's row is locked with dialect_.forUpdate like a pairing code's, so a second
        // redemption waits and then finds it used.
        auto q = run(QStringLiteral("SELECT token_hash, account_id, device_id, purpose, "
                                    "created_at, expires_at, used_at FROM web_links WHERE "
                                    "token_hash = ?") +
                         dialect_.forUpdate,
                     {tokenHash});
        if (!q) return {q.error(), q.detail()};
        QSqlQuery rows = std::move(q).value();
        if (!rows.next()) return StorageError::NotFound;
        Row r(rows);
        WebLink link{r.bytes(), r.text(), r.text(), r.text(), r.time(), r.time(), r.optionalTime()};
        rows.finish();
        // A used link is AlreadyUsed even when it has also expired; expiry starts at the instant
        // now equals expiresAt.
        if (link.usedAt) return StorageError::AlreadyUsed;
        if (now >= link.expiresAt) return StorageError::Expired;
        auto used = exec(QStringLiteral("UPDATE web_links SET used_at = ? WHERE token_hash = ?"),
                         {ms(now), tokenHash});
        if (!used) return {used.error(), used.detail()};
        // The returned link carries the same usage time that was written.
        link.usedAt = now;
        return link;
    });
}

Result<int> SqlStorage::countAttempt(const QString& key, const QDateTime& now,
                                     const QDateTime& windowStart) {
    // Prunes this key's attempts older than the window, records this one, then counts what is
    // left, all in one transaction.
    return transaction<int>([&]() -> Result<int> {
        if (auto done = exec(QStringLiteral("DELETE FROM attempts WHERE key = ? AND at < ?"),
                             {key, ms(windowStart)});
            !done)
            return {done.error(), done.detail()};
        if (auto done = exec(QStringLiteral("INSERT INTO attempts (key, at) VALUES (?, ?)"),
                             {key, ms(now)});
            !done)
            return {done.error(), done.detail()};
        // The count includes the attempt just added whenever now is not before windowStart, so a
        // first attempt returns 1.
        auto q = run(QStringLiteral("SELECT COUNT(*) FROM attempts WHERE key = ? AND at >= ?"),
                     {key, ms(windowStart)});
        if (!q) return {q.error(), q.detail()};
        QSqlQuery rows = std::move(q).value();
        return rows.next() ? rows.value(0).toInt() : 0;
    });
}

Outcome SqlStorage::purgeExpired(const QDateTime& before) {
    return transaction<Done>([&]() -> Outcome {
        // Four tables are swept in one transaction; rows expiring exactly at before are kept
        // because the comparison is strict, and history and events are left alone.
        for (const char* sql :
             {"DELETE FROM pairing_codes WHERE expires_at < ?",
              "DELETE FROM web_links WHERE expires_at < ?", "DELETE FROM attempts WHERE at < ?",
              "DELETE FROM web_sessions WHERE expires_at < ?"}) {
            if (auto done = exec(QString::fromLatin1(sql), {ms(before)}); !done) return done;
        }
        return Done{};
    });
}

Outcome SqlStorage::addWebSession(const WebSession& s) {
    return exec(
        QStringLiteral("INSERT INTO web_sessions (token_hash, account_id, device_id, "
                       "created_at, expires_at, idle_seconds) VALUES (?, ?, ?, ?, ?, ?)"),
        {s.tokenHash, s.accountID, s.deviceID, ms(s.createdAt), ms(s.expiresAt), s.idleSeconds});
}

Result<WebSession> SqlStorage::webSession(const QByteArray& tokenHash, const QDateTime& now) {
    auto q = run(QStringLiteral("SELECT token_hash, account_id, device_id, created_at, expires_at, "
                                "idle_seconds FROM web_sessions WHERE token_hash = ?"),
                 {tokenHash});
    if (!q) return {q.error(), q.detail()};
    QSqlQuery rows = std::move(q).value();
    if (!rows.next()) return StorageError::NotFound;
    Row r(rows);
    WebSession session{r.bytes(), r.text(), r.text(), r.time(), r.time(), r.number()};
    // Expiry is checked here against now, not in the query, so an expired session reads as Expired
    // rather than NotFound until purgeExpired deletes it.
    if (now >= session.expiresAt) return StorageError::Expired;
    return session;
}

Outcome SqlStorage::extendWebSession(const QByteArray& tokenHash, const QDateTime& expiresAt) {
    auto q = run(QStringLiteral("UPDATE web_sessions SET expires_at = ? WHERE token_hash = ?"),
                 {ms(expiresAt), tokenHash});
    if (!q) return {q.error(), q.detail()};
    // NotFound when no session has this hash; the new expiry replaces the old one whatever its
    // value.
    if (q.value().numRowsAffected() < 1) return StorageError::NotFound;
    return Done{};
}

Outcome SqlStorage::removeWebSession(const QByteArray& tokenHash) {
    // Removing a session that is not there still succeeds.
    return exec(QStringLiteral("DELETE FROM web_sessions WHERE token_hash = ?"), {tokenHash});
}

// Live events and push targets.

Result<StoredEvent> SqlStorage::latestEvent(const QString& accountID) {
    // The reverse of events()' order, so the newest event by received_at, then by rowOrder, comes
    // first.
    auto q = run(QStringLiteral("SELECT %1 FROM events WHERE account_id = ? ORDER BY received_at "
                                "DESC, %2 DESC LIMIT 1")
                     .arg(kEventColumns, dialect_.rowOrder),
                 {accountID});
    if (!q) return {q.error(), q.detail()};
    QSqlQuery rows = std::move(q).value();
    if (!rows.next()) return StorageError::NotFound;
    return eventOf(rows);
}

Outcome SqlStorage::setPushTarget(const PushTarget& t) {
    return transaction<Done>([&]() -> Outcome {
        // The flag and the target change in one transaction; when the device is not in the account
        // nothing is stored and NotFound is returned.
        auto marked = run(
            QStringLiteral("UPDATE devices SET push_enabled = ? WHERE account_id = ? AND id = ?"),
            {true, t.accountID, t.deviceID});
        if (!marked) return {marked.error(), marked.detail()};
        if (marked.value().numRowsAffected() < 1) return StorageError::NotFound;
        // ON CONFLICT lets a second call for the same device replace its server, topic and time
        // zone.
        return exec(
            QStringLiteral(
                "INSERT INTO push_targets (device_id, account_id, server, topic, time_zone, "
                "updated_at) VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (device_id) DO UPDATE SET "
                "server = excluded.server, topic = excluded.topic, time_zone = "
                "excluded.time_zone, updated_at = excluded.updated_at"),
            {t.deviceID, t.accountID, text(t.server), text(t.topic), text(t.timeZone),
             ms(t.updatedAt)});
    });
}

Outcome SqlStorage::clearPushTarget(const QString& accountID, const QString& deviceID) {
    return transaction<Done>([&]() -> Outcome {
        auto marked = run(
            QStringLiteral("UPDATE devices SET push_enabled = ? WHERE account_id = ? AND id = ?"),
            {false, accountID, deviceID});
        if (!marked) return {marked.error(), marked.detail()};
        if (marked.value().numRowsAffected() < 1) return StorageError::NotFound;
        // Once the device exists, deleting a target that is absent still succeeds, leaving
        // push_enabled false.
        return exec(
            QStringLiteral("DELETE FROM push_targets WHERE account_id = ? AND device_id = ?"),
            {accountID, deviceID});
    });
}

Result<QList<PushTarget>> SqlStorage::pushTargets(const QString& accountID) {
    // Ordered by device_id so the list keeps the same order from call to call.
    auto q =
        run(QStringLiteral("SELECT account_id, device_id, server, topic, time_zone, updated_at "
                           "FROM push_targets WHERE account_id = ? ORDER BY device_id"),
            {accountID});
    if (!q) return {q.error(), q.detail()};
    QSqlQuery rows = std::move(q).value();
    QList<PushTarget> list;
    while (rows.next()) {
        Row r(rows);
        // Reads account_id, device_id, server, topic, time_zone and updated_at, which must match
        // PushTarget's field order.
        list.append(PushTarget{r.text(), r.text(), r.text(), r.text(), r.text(), r.time()});
    }
    return list;
}

}  // namespace tw::server
