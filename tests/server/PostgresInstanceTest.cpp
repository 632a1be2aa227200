// The tests' own PostgreSQL server, and what the server program relies on of it through QtSql:
// connecting over the Unix socket, and notifications between two connections.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QVariant>

#include "common/PostgresInstance.h"

namespace tw::test {
namespace {

// Uses its own instance rather than the shared one, so that its end can be observed. It creates a
// database and connects over the socket, then checks that no TCP address is set and who owns the
// data directory. Finally it checks that the folder is gone once the instance is destroyed.
TEST(PostgresInstance, RunsOnASocketInItsFolderAndGoesAway) {
    // Declared outside the inner scope so the folder's path is still known after the instance's
    // destructor has run.
    QString folder;
    {
        PostgresInstance postgres;
        ASSERT_TRUE(postgres.ok()) << postgres.error().toStdString();
        folder = postgres.socketDirectory();
        // PostgreSQL names its Unix socket .s.PGSQL.<port>, so this file shows the server listens
        // on port 5432 inside its own folder.
        EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/.s.PGSQL.5432")));
        // An empty name means creation failed, and error() says why.
        const QString database = postgres.createDatabase();
        ASSERT_FALSE(database.isEmpty()) << postgres.error().toStdString();
        {
            QSqlDatabase db = postgres.open(database, QStringLiteral("tw-pg-lifecycle"));
            ASSERT_TRUE(db.isOpen()) << db.lastError().text().toStdString();
            QSqlQuery query(db);
            // No TCP: the server listens on nothing but its socket.
            ASSERT_TRUE(query.exec(QStringLiteral("SHOW listen_addresses")));
            ASSERT_TRUE(query.next());
            // An empty listen_addresses means PostgreSQL opens no TCP socket at all.
            EXPECT_EQ(query.value(0).toString(), QString());
            ASSERT_TRUE(query.exec(QStringLiteral("SELECT current_database()")));
            ASSERT_TRUE(query.next());
            EXPECT_EQ(query.value(0).toString(), database);
        }
        // Must come after the inner block: QtSql expects no QSqlDatabase or QSqlQuery for that
        // name to be alive when it is removed.
        QSqlDatabase::removeDatabase(QStringLiteral("tw-pg-lifecycle"));
        // Run as root, the cluster belongs to the unprivileged user postgres accepts to run as.
        struct stat info {};
        // The data directory sits under the instance's folder; its owner is compared below with
        // the account the server runs as.
        ASSERT_EQ(::stat(QFile::encodeName(folder + QStringLiteral("/data")).constData(), &info),
                  0);
        if (geteuid() == 0) {
            const passwd* account = getpwnam(PostgresInstance::kUnprivilegedUser);
            ASSERT_NE(account, nullptr);
            EXPECT_EQ(info.st_uid, account->pw_uid);
        } else {
            EXPECT_EQ(info.st_uid, geteuid());
        }
    }
    // Once the instance is destroyed, its whole folder, including the socket and the data
    // directory, has been removed.
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST(PostgresInstance, NotificationsReachAnotherConnection) {
    // The shared instance is started on first use and is null when starting failed; sharedError()
    // then holds the reason.
    PostgresInstance* postgres = PostgresInstance::shared();
    ASSERT_NE(postgres, nullptr) << PostgresInstance::sharedError().toStdString();
    const QString database = postgres->createDatabase();
    ASSERT_FALSE(database.isEmpty()) << postgres->error().toStdString();
    {
        QSqlDatabase listener = postgres->open(database, QStringLiteral("tw-pg-listener"));
        QSqlDatabase sender = postgres->open(database, QStringLiteral("tw-pg-sender"));
        ASSERT_TRUE(listener.isOpen()) << listener.lastError().text().toStdString();
        ASSERT_TRUE(sender.isOpen()) << sender.lastError().text().toStdString();
        // QPSQL maps LISTEN/NOTIFY onto QSqlDriver's notification signal; the test needs that
        // feature before it subscribes.
        ASSERT_TRUE(listener.driver()->hasFeature(QSqlDriver::EventNotifications));
        // Subscribing issues LISTEN on the listener connection only; the sender is never
        // subscribed.
        ASSERT_TRUE(listener.driver()->subscribeToNotification(QStringLiteral("tw_test")));

        QStringList payloads;
        QList<QSqlDriver::NotificationSource> sources;
        QObject::connect(listener.driver(), &QSqlDriver::notification,
                         [&](const QString& name, QSqlDriver::NotificationSource source,
                             const QVariant& payload) {
                             // Any other channel is ignored, so only this test's messages are
                             // counted.
                             if (name != QStringLiteral("tw_test")) return;
                             payloads << payload.toString();
                             sources << source;
                         });
        QSqlQuery query(sender);
        // Both ways of notifying are used, the function pg_notify and the NOTIFY statement, and
        // each payload must come through.
        ASSERT_TRUE(query.exec(QStringLiteral("SELECT pg_notify('tw_test', 'first')")));
        ASSERT_TRUE(query.exec(QStringLiteral("NOTIFY tw_test, 'second'")));
        // Notifications arrive asynchronously on the listener, so the test waits up to
        // kEventWaitMs for both instead of checking at once.
        ASSERT_TRUE(waitUntil([&] { return payloads.size() >= 2; }, kEventWaitMs));
        // The payloads arrive in the order they were sent.
        EXPECT_EQ(payloads, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
        // OtherSource means the notification came from a different backend than the listener's
        // own, here the sender connection.
        EXPECT_EQ(sources, (QList<QSqlDriver::NotificationSource>{QSqlDriver::OtherSource,
                                                                  QSqlDriver::OtherSource}));
    }
    // Removed after the block, once both handles have been destroyed.
    QSqlDatabase::removeDatabase(QStringLiteral("tw-pg-listener"));
    QSqlDatabase::removeDatabase(QStringLiteral("tw-pg-sender"));
}

}  // namespace
}  // namespace tw::test
