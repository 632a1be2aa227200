#pragma once

// The storage backends the storage suite runs against, each on an empty database of its own:
// SQLite in a temporary folder, PostgreSQL in a new database on the tests' own server.

#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "server/PostgresInstance.h"
#include "server/storage/PostgresStorage.h"
#include "server/storage/SqliteStorage.h"

namespace tw::test {

// A backend's storage under test; `another()` makes a second, unopened storage on the same
// database (another server process).
struct StorageUnderTest {
    std::unique_ptr<server::Storage> storage;
    std::function<std::unique_ptr<server::Storage>()> another;
    QString error;  // why the backend could not be made; the storage is null then
    std::shared_ptr<QTemporaryDir> folder;
};

inline server::PostgresSettings postgresSettings(PostgresInstance& postgres,
                                                 const QString& database) {
    server::PostgresSettings settings;
    settings.host = postgres.socketDirectory();
    settings.port = PostgresInstance::kPort;
    settings.database = database;
    settings.user = QString::fromLatin1(PostgresInstance::kSuperuser);
    return settings;
}

// "sqlite" or "postgres".
inline StorageUnderTest makeStorage(const QString& backend) {
    StorageUnderTest made;
    if (backend == QStringLiteral("sqlite")) {
        made.folder = std::make_shared<QTemporaryDir>();
        const QString path = made.folder->filePath(QStringLiteral("server.sqlite"));
        made.another = [path] { return std::make_unique<server::SqliteStorage>(path); };
    } else {
        PostgresInstance* postgres = PostgresInstance::shared();
        if (!postgres) {
            made.error = PostgresInstance::sharedError();
            return made;
        }
        const QString database = postgres->createDatabase();
        if (database.isEmpty()) {
            made.error = postgres->error();
            return made;
        }
        const server::PostgresSettings settings = postgresSettings(*postgres, database);
        made.another = [settings] { return std::make_unique<server::PostgresStorage>(settings); };
    }
    made.storage = made.another();
    return made;
}

}  // namespace tw::test
