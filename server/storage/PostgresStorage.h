#pragma once

#include <QSqlDatabase>
#include <QString>

#include "server/storage/SqlStorage.h"

namespace tw::server {

// Where a PostgreSQL database is and who connects to it. `host` is a name, an address, or the
// folder of a Unix socket (starting with "/"); `options` are further libpq settings,
// "name=value" separated by spaces or ";" (say "sslmode=verify-full sslrootcert=/etc/db.pem").
struct PostgresSettings {
    QString host;
    int port = 5432;
    QString database;
    QString user;
    QString password;
    QString options;
};

// The storage in a PostgreSQL database through Qt SQL (QPSQL), shared by any number of server
// processes. The schema is brought up to date by open(), under a lock that makes a second process
// opening at the same moment wait, each migration recorded in the table schema_version. Writes that
// touch several rows run in one transaction; single-use codes and links are locked while redeemed,
// so two processes never both redeem one. A connection the server lost is opened again on the next
// call (the failed call says Unavailable).
class PostgresStorage : public SqlStorage {
public:
    explicit PostgresStorage(PostgresSettings settings);

    // The schema version this build writes.
    static int currentSchemaVersion();

    Outcome open() override;

protected:
    Outcome ready() override;
    QVariant bound(const QVariant& value) const override;
    StorageError judge(const QSqlError& error) override;
    Outcome begin() override;
    Outcome commit() override;
    void rollback() override;

private:
    Outcome connect();
    Outcome migrate();

    PostgresSettings settings_;
    bool opened_ = false;  // open() succeeded once: a lost connection is opened again
    bool inTransaction_ = false;
};

// Opens the QPSQL connection named `connection` into `db` (closing it first if it is open), as
// the storage and the event feed open theirs; a connection timeout is added unless `options` sets
// one.
Outcome openPostgres(QSqlDatabase& db, const QString& connection, const PostgresSettings& settings);

}  // namespace tw::server
