#include "server/storage/PostgresStorage.h"

#include <QSqlError>

#include "server/storage/PostgresSchema.h"

namespace tw::server {

namespace {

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

}  // namespace

Outcome openPostgres(QSqlDatabase& db, const QString& connection,
                     const PostgresSettings& settings) {
    if (!db.isValid()) db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
    if (!db.isValid())
        return {StorageError::Failed, QStringLiteral("Qt's PostgreSQL driver (QPSQL) is missing")};
    if (db.isOpen()) db.close();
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
    if (!db.open()) return {StorageError::Unavailable, db.lastError().text()};
    return Done{};
}

PostgresStorage::PostgresStorage(PostgresSettings settings)
    : SqlStorage(QStringLiteral("tw-server-postgres"),
                 Dialect{QStringLiteral(" FOR UPDATE"), QStringLiteral("seq")}),
      settings_(std::move(settings)) {}

int PostgresStorage::currentSchemaVersion() {
    return int(postgresMigrations().size());
}

Outcome PostgresStorage::connect() {
    return openPostgres(db_, connection_, settings_);
}

StorageError PostgresStorage::judge(const QSqlError& error) {
    // A failed statement aborts the transaction it is in: it is ended at once, while the
    // statement is still prepared, so that the server forgets the statement with it.
    if (inTransaction_) rollback();
    // The connection is opened again by the next call that starts afresh.
    if (connectionLost(error)) db_.close();
    return classify(error);
}

QVariant PostgresStorage::bound(const QVariant& value) const {
    return bindable(value);
}

Outcome PostgresStorage::ready() {
    if (!db_.isValid() || !opened_)
        return {StorageError::Unavailable, QStringLiteral("the database is not open")};
    if (!db_.isOpen()) return connect();
    return Done{};
}

Outcome PostgresStorage::begin() {
    if (auto done = ready(); !done) return done;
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
    auto version = versionToMigrate(migrations.size());
    if (!version) return fail(version, {});
    for (int next = version.value() + 1; next <= migrations.size(); ++next) {
        if (auto done = applyMigration(next, migrations.at(next - 1)); !done) return fail(done, {});
    }
    return commit();
}

}  // namespace tw::server
