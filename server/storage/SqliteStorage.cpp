/*
 * Backs the storage with one SQLite file through Qt's QSQLITE driver. open() connects, switches to
 * WAL, turns on foreign keys and runs the pending migrations, each in its own transaction. The
 * shared SQL lives in SqlStorage, which calls the hooks here to check the connection, bind values,
 * bracket transactions and map driver errors through classify().
 */
#include "server/storage/SqliteStorage.h"

#include <QSqlError>

#include "server/storage/SqliteSchema.h"

namespace tw::server {

namespace {

// SQLite's result codes (the low byte of an extended code).
constexpr int kBusy = 5;
constexpr int kLocked = 6;
constexpr int kCantOpen = 14;
constexpr int kConstraint = 19;

// Masks the native code to its primary code, so 2067 & 0xff gives 19, a Conflict. A non-numeric
// code skips both code checks, and only the error type decides.
StorageError classify(const QSqlError& error) {
    bool numeric = false;
    const int code = error.nativeErrorCode().toInt(&numeric) & 0xff;
    if (numeric && code == kConstraint) return StorageError::Conflict;
    if (numeric && (code == kBusy || code == kLocked || code == kCantOpen))
        return StorageError::Unavailable;
    if (error.type() == QSqlError::ConnectionError) return StorageError::Unavailable;
    return StorageError::Failed;
}

}  // namespace

SqliteStorage::SqliteStorage(QString path)
    : SqlStorage(QStringLiteral("tw-server-sqlite"), Dialect{QString(), QStringLiteral("rowid")}),
      path_(std::move(path)) {}

int SqliteStorage::currentSchemaVersion() {
    // Migration N brings the schema to version N, so the count of migrations is the latest
    // version.
    return int(sqliteMigrations().size());
}

Outcome SqliteStorage::ready() {
    if (!db_.isValid() || !db_.isOpen())
        return {StorageError::Unavailable, QStringLiteral("the database is not open")};
    return Done{};
}

// Values bind as they are, a flag as the integer the column keeps.
QVariant SqliteStorage::bound(const QVariant& value) const {
    if (value.typeId() == QMetaType::Bool) return QVariant(value.toBool() ? 1 : 0);
    return value;
}

StorageError SqliteStorage::judge(const QSqlError& error) {
    return classify(error);
}

// Transactions take the write lock at once, so two writers never deadlock upgrading a read lock.
Outcome SqliteStorage::begin() {
    return exec(QStringLiteral("BEGIN IMMEDIATE"));
}
Outcome SqliteStorage::commit() {
    auto done = exec(QStringLiteral("COMMIT"));
    // A failed COMMIT can leave the transaction open, so it is rolled back here before the error
    // is returned.
    if (!done) rollback();
    return done;
}
void SqliteStorage::rollback() {
    (void)exec(QStringLiteral("ROLLBACK"));
}

Outcome SqliteStorage::open() {
    // Adds the named connection only once; a later call reuses it.
    if (!db_.isValid()) db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    if (!db_.isValid())
        return {StorageError::Failed, QStringLiteral("Qt's SQLite driver (QSQLITE) is missing")};
    db_.setDatabaseName(path_);
    // Waits up to 5000 ms for another connection's lock before a statement fails as busy.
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
    // SQLite enforces the schema's ON DELETE CASCADE only while foreign_keys is on, and the
    // setting holds per connection.
    for (const char* pragma : {"PRAGMA foreign_keys=ON", "PRAGMA synchronous=NORMAL"}) {
        if (auto done = exec(QString::fromLatin1(pragma)); !done) return done;
    }
    return migrate();
}

Outcome SqliteStorage::migrate() {
    if (auto done = exec(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER PRIMARY KEY, applied_at "
            "INTEGER NOT NULL)"));
        !done)
        return done;
    const QList<QStringList> migrations = sqliteMigrations();
    auto version = versionToMigrate(migrations.size());
    if (!version) return {version.error(), version.detail()};
    // At version 1 with three migrations, this runs migrations.at(1) and then migrations.at(2).
    for (int next = version.value() + 1; next <= migrations.size(); ++next) {
        if (auto done = begin(); !done) return done;
        if (auto done = applyMigration(next, migrations.at(next - 1)); !done) {
            rollback();
            return done;
        }
        if (auto done = commit(); !done) return done;
    }
    return Done{};
}

}  // namespace tw::server
