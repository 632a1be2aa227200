// The SQLite backend: the storage suite, and what only SQLite has (the file, WAL, migrations).
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

#include "ServerTestSupport.h"
#include "StorageSuite.h"
#include "server/storage/SqliteStorage.h"

namespace tw::test {
namespace {

using server::SqliteStorage;

// The same factory is passed in both places the suite takes one. Each call makes a store over
// server.sqlite in the given folder.
StorageBackend sqliteBackend() {
    auto make = [](const QString& folder) -> std::unique_ptr<server::Storage> {
        return std::make_unique<SqliteStorage>(folder + QStringLiteral("/server.sqlite"));
    };
    return {"Sqlite", make, make};
}

// StorageSuite::backendName gives the instantiated tests their names.
INSTANTIATE_TEST_SUITE_P(Sqlite, StorageSuite, ::testing::Values(sqliteBackend()),
                         StorageSuite::backendName);

// What the raw file says, through a connection of the test's own.
QVariant ask(const QString& file, const QString& sql) {
    // Opens a connection of its own named "probe" and gives the first column of the first row. The
    // answer is an invalid QVariant when the open or the query fails, or when there is no row, as
    // with the INSERT used below. The inner block releases the connection before removeDatabase.
    QVariant answer;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql) && q.next()) answer = q.value(0);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("probe"));
    return answer;
}

// Reopening a migrated file applies nothing again. There is one schema_version row per migration,
// so the row count equals the current version.
TEST(SqliteStorage, MigratesANewFileOnceAndKeepsItInWalMode) {
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("server.sqlite"));
    {
        SqliteStorage store(file);
        ASSERT_TRUE(store.open());
        EXPECT_EQ(*store.schemaVersion(), SqliteStorage::currentSchemaVersion());
    }
    {
        SqliteStorage again(file);
        ASSERT_TRUE(again.open()) << "opening a migrated file again changes nothing";
        EXPECT_EQ(*again.schemaVersion(), SqliteStorage::currentSchemaVersion());
    }
    EXPECT_EQ(ask(file, QStringLiteral("PRAGMA journal_mode")).toString(), "wal");
    EXPECT_EQ(ask(file, QStringLiteral("SELECT COUNT(*) FROM schema_version")).toInt(),
              SqliteStorage::currentSchemaVersion());
}

TEST(SqliteStorage, RefusesAFileFromANewerServer) {
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("server.sqlite"));
    {
        SqliteStorage store(file);
        ASSERT_TRUE(store.open());
    }
    // Records a version above any this server knows.
    ask(file, QStringLiteral("INSERT INTO schema_version VALUES (999, 0)"));
    SqliteStorage newer(file);
    auto opened = newer.open();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), server::StorageError::Failed);
    // The failure detail names the unknown version.
    EXPECT_TRUE(opened.detail().contains(QStringLiteral("999")));
}

// The folder does not exist, so the file cannot be created; both open and ping report Unavailable
// rather than Failed.
TEST(SqliteStorage, AFolderThatCannotHoldTheFileIsUnavailable) {
    SqliteStorage store(QStringLiteral("/nonexistent-folder/server.sqlite"));
    auto opened = store.open();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), server::StorageError::Unavailable);
    EXPECT_EQ(store.ping().error(), server::StorageError::Unavailable);
}

}  // namespace
}  // namespace tw::test
