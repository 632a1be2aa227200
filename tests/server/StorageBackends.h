#pragma once

// The PostgreSQL backend of the storage suite: each test's store is a new database on the tests'
// own server, and a second connection reaches the same database.

#include <QHash>
#include <QString>

#include "StorageSuite.h"
#include "common/PostgresInstance.h"
#include "server/storage/PostgresStorage.h"

namespace tw::test {

inline server::PostgresSettings postgresSettings(PostgresInstance& postgres,
                                                 const QString& database) {
    server::PostgresSettings settings;
    settings.host = postgres.socketDirectory();
    settings.port = PostgresInstance::kPort;
    settings.database = database;
    settings.user = QString::fromLatin1(PostgresInstance::kSuperuser);
    return settings;
}

inline StorageBackend postgresBackend() {
    // The suite names a store by its test's folder: the database made for that folder.
    static QHash<QString, server::PostgresSettings> databases;
    auto make = [](const QString& folder) -> std::unique_ptr<server::Storage> {
        PostgresInstance* postgres = PostgresInstance::shared();
        if (!postgres) {
            ADD_FAILURE() << PostgresInstance::sharedError().toStdString();
            return nullptr;
        }
        const QString database = postgres->createDatabase();
        if (database.isEmpty()) {
            ADD_FAILURE() << postgres->error().toStdString();
            return nullptr;
        }
        databases.insert(folder, postgresSettings(*postgres, database));
        return std::make_unique<server::PostgresStorage>(databases.value(folder));
    };
    auto reopen = [](const QString& folder) -> std::unique_ptr<server::Storage> {
        if (!databases.contains(folder)) return nullptr;
        return std::make_unique<server::PostgresStorage>(databases.value(folder));
    };
    return {"Postgres", make, reopen};
}

}  // namespace tw::test
