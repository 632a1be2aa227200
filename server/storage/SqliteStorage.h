#pragma once

#include <QString>

#include "server/storage/SqlStorage.h"

namespace tw::server {

// The storage in one SQLite file through Qt SQL (QSQLITE), in WAL mode, so that readers never
// wait for the writer. The schema is brought up to date by open(), one migration at a time, each
// recorded in the table schema_version.
class SqliteStorage : public SqlStorage {
public:
    explicit SqliteStorage(QString path);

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
    Outcome migrate();

    QString path_;
};

}  // namespace tw::server
