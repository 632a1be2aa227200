// The migration that brings push targets, on a database made before it: phones that said at
// pairing that they wanted notifications are not "notifications on" until they give a target.
#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "server/storage/SqliteSchema.h"
#include "server/storage/SqliteStorage.h"

namespace tw::test {
namespace {

// Builds a file the way an older server left it. Only the migrations before the one that creates
// push_targets are applied, each with its schema_version row, and then a phone with push_enabled
// set to 1 is added. Opening the file through SqliteStorage must then apply the remaining
// migrations.
TEST(PushMigration, PhonesOfAnOlderDatabaseHaveNoTargetAndPushOff) {
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("server.sqlite"));
    const QList<QStringList> migrations = server::sqliteMigrations();
    // Finds the first migration whose joined statements create push_targets. If none does,
    // `before` equals the size and the ASSERT fails.
    qsizetype before = 0;  // the migrations before the one that brings push targets
    while (before < migrations.size() &&
           !migrations[before].join(' ').contains(QStringLiteral("CREATE TABLE push_targets")))
        ++before;
    ASSERT_LT(before, migrations.size());
    {
        // A connection named separately from the storage's own. The enclosing block destroys `db`
        // and `q` before removeDatabase, as Qt requires.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral(
            "CREATE TABLE schema_version (version INTEGER PRIMARY KEY, applied_at INTEGER NOT "
            "NULL)")));
        for (qsizetype i = 0; i < before; ++i) {
            for (const QString& statement : migrations[i]) ASSERT_TRUE(q.exec(statement));
            ASSERT_TRUE(
                q.exec(QStringLiteral("INSERT INTO schema_version VALUES (%1, 0)").arg(i + 1)));
        }
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO accounts VALUES ('a1', 0)")));
        ASSERT_TRUE(q.exec(QStringLiteral(
            "INSERT INTO devices (id, account_id, platform, name, app_version, ledger_id, "
            "token_hash, push_enabled, created_at, last_seen_at) VALUES ('p1', 'a1', 'ios', "
            "'Phone', '', NULL, x'01', 1, 0, 0)")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("old"));

    server::SqliteStorage store(file);
    auto opened = store.open();
    ASSERT_TRUE(opened) << opened.detail().toStdString();
    EXPECT_EQ(*store.schemaVersion(), server::SqliteStorage::currentSchemaVersion());
    auto phone = store.device(QStringLiteral("a1"), QStringLiteral("p1"));
    ASSERT_TRUE(phone);
    // Asking for notifications at pairing was not enough: the migrated phone has push off until it
    // gives a target.
    EXPECT_FALSE(phone->pushEnabled);
    EXPECT_TRUE(store.pushTargets(QStringLiteral("a1"))->isEmpty());
}

}  // namespace
}  // namespace tw::test
