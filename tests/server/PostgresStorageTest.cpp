// The PostgreSQL backend: the storage suite, and what only PostgreSQL does: several processes on
// one database, a connection the server drops, announcements of new events through
// LISTEN/NOTIFY.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QSqlQuery>
#include <QTimeZone>

#include "server/StorageBackends.h"
#include "server/storage/PostgresEventFeed.h"

namespace tw::test {
namespace {

using server::PostgresEventFeed;
using server::PostgresStorage;
using server::StorageError;

// Runs the shared StorageSuite against the PostgreSQL backend; backendName gives each
// instantiation its readable name.
INSTANTIATE_TEST_SUITE_P(Postgres, StorageSuite, ::testing::Values(postgresBackend()),
                         StorageSuite::backendName);

// Each test gets a fresh database in the shared server and settings that point storage at it, so
// tests see no rows left by others.
class PostgresStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        postgres_ = PostgresInstance::shared();
        ASSERT_NE(postgres_, nullptr) << PostgresInstance::sharedError().toStdString();
        database_ = postgres_->createDatabase();
        ASSERT_FALSE(database_.isEmpty()) << postgres_->error().toStdString();
        settings_ = postgresSettings(*postgres_, database_);
    }
    // The tests open their extra connection as tw-pg-admin; its name is removed here, after the
    // test body's handles are gone.
    void TearDown() override { QSqlDatabase::removeDatabase(QStringLiteral("tw-pg-admin")); }

    // Ends every other connection to the test's database, as a restarted or failed-over
    // server does; true when at least one was ended.
    bool dropOtherConnections() {
        // Each row is the bool from pg_terminate_backend for one other connection to this
        // database; dropped turns true as soon as one termination succeeds.
        bool dropped = false;
        {
            // The admin connection is excluded by pg_backend_pid() and outlives the query only as
            // a registered name.
            QSqlDatabase admin = postgres_->open(database_, QStringLiteral("tw-pg-admin"));
            QSqlQuery q(admin);
            if (q.exec(QStringLiteral(
                    "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = "
                    "current_database() AND pid <> pg_backend_pid()"))) {
                while (q.next()) dropped = dropped || q.value(0).toBool();
            }
        }
        return dropped;
    }

    PostgresInstance* postgres_ = nullptr;
    QString database_;
    server::PostgresSettings settings_;
};

// Checks that storage reconnects by itself after the server ends its connection.
TEST_F(PostgresStorageTest, ALostConnectionIsUnavailableOnceThenOpenedAgain) {
    PostgresStorage storage(settings_);
    ASSERT_TRUE(storage.open());
    ASSERT_TRUE(dropOtherConnections());
    // The first call after the loss may or may not notice it; by the second it works again.
    auto first = storage.ping();
    // ping can succeed if the loss has not been noticed yet; if it fails, it must fail as
    // Unavailable, not as some other error.
    if (!first) {
        EXPECT_EQ(first.error(), StorageError::Unavailable) << first.detail().toStdString();
    }
    auto second = storage.account(QStringLiteral("nobody"));
    // NotFound rather than Unavailable shows the query reached the database on a new connection.
    EXPECT_EQ(second.error(), StorageError::NotFound) << second.detail().toStdString();
}

// The options text is passed on to the connection, so application_name shows up in
// pg_stat_activity; the -c option rides along to show that several options can be given together.
TEST_F(PostgresStorageTest, OptionsReachTheServer) {
    server::PostgresSettings named = settings_;
    named.options = QStringLiteral("application_name=tw_named options=-cwork_mem=8MB");
    PostgresStorage storage(named);
    auto opened = storage.open();
    ASSERT_TRUE(opened) << opened.detail().toStdString();
    QSqlDatabase admin = postgres_->open(database_, QStringLiteral("tw-pg-admin"));
    QSqlQuery q(admin);
    ASSERT_TRUE(q.exec(QStringLiteral(
        "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'tw_named'")));
    ASSERT_TRUE(q.next());
    // Exactly one session carries the name: the one connection the storage opened.
    EXPECT_EQ(q.value(0).toInt(), 1);
}

// Another process redeeming the same code holds its row until it commits: this one waits for
// it (here no longer than the lock timeout) and then finds the code used.
TEST_F(PostgresStorageTest, ACodeBeingRedeemedElsewhereIsWaitedFor) {
    server::PostgresSettings impatient = settings_;
    // Sets lock_timeout to 200 ms for the storage's session, so a wait on a locked row ends
    // quickly with an error instead of blocking the test.
    impatient.options = QStringLiteral("options=-clock_timeout=200");
    PostgresStorage storage(impatient);
    ASSERT_TRUE(storage.open());
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'765'000'000'000, QTimeZone::utc());
    server::Device desk;
    desk.id = QStringLiteral("d1");
    desk.platform = QStringLiteral("linux");
    desk.name = QStringLiteral("Desk");
    desk.ledgerID = QStringLiteral("L1");
    desk.tokenHash = QByteArray(32, 'd');
    desk.createdAt = now;
    // Creates account a1 with desk d1, which the pairing code below belongs to.
    ASSERT_TRUE(storage.createAccountWithDevice({QStringLiteral("a1"), now}, desk));
    const QByteArray code(32, 'c');
    ASSERT_TRUE(storage.addPairingCode(
        {code, QStringLiteral("a1"), QStringLiteral("d1"), now, now.addSecs(600), std::nullopt}));
    server::Device phone;
    phone.id = QStringLiteral("p1");
    phone.platform = QStringLiteral("ios");
    phone.name = QStringLiteral("Phone");
    phone.tokenHash = QByteArray(32, 'p');
    phone.createdAt = now;

    QSqlDatabase other = postgres_->open(database_, QStringLiteral("tw-pg-admin"));
    ASSERT_TRUE(other.transaction());
    QSqlQuery q(other);
    ASSERT_TRUE(q.exec(QStringLiteral("UPDATE pairing_codes SET used_at = 1")));
    // The redeem waits on the locked row, gives up after 200 ms, and reports Unavailable rather
    // than treating the code as free.
    EXPECT_EQ(storage.redeemPairingCode(code, now, phone).error(), StorageError::Unavailable);
    ASSERT_TRUE(other.commit());
    // After the commit the code carries used_at, so a second redeem finds it AlreadyUsed.
    EXPECT_EQ(storage.redeemPairingCode(code, now, phone).error(), StorageError::AlreadyUsed);
    // Neither attempt created the phone device.
    EXPECT_EQ(storage.device(QStringLiteral("a1"), QStringLiteral("p1")).error(),
              StorageError::NotFound);
}

TEST_F(PostgresStorageTest, AnUnreachableServerIsUnavailable) {
    server::PostgresSettings nowhere = settings_;
    // A socket directory that does not exist, so no server can be reached there.
    nowhere.host = postgres_->socketDirectory() + QStringLiteral("/missing");
    PostgresStorage storage(nowhere);
    auto opened = storage.open();
    EXPECT_EQ(opened.error(), StorageError::Unavailable);
    // A storage that never opened reports Unavailable on ping as well.
    EXPECT_EQ(storage.ping().error(), StorageError::Unavailable);
}

TEST_F(PostgresStorageTest, ANewerSchemaIsRefused) {
    {
        // The first open creates the schema at the current version.
        PostgresStorage storage(settings_);
        ASSERT_TRUE(storage.open());
        EXPECT_EQ(storage.schemaVersion().value(), PostgresStorage::currentSchemaVersion());
    }
    {
        QSqlDatabase admin = postgres_->open(database_, QStringLiteral("tw-pg-admin"));
        QSqlQuery q(admin);
        // A second row with a higher version, as a newer program would leave.
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO schema_version VALUES (999, 0)")));
    }
    PostgresStorage storage(settings_);
    auto opened = storage.open();
    // Refused as Failed rather than Unavailable, with 999 in the message.
    EXPECT_EQ(opened.error(), StorageError::Failed);
    EXPECT_TRUE(opened.detail().contains(QStringLiteral("999")));
}

// Two feeds stand for two server processes on one database: what one announces, both hear,
// each once.
TEST_F(PostgresStorageTest, AnnouncementsReachEveryProcess) {
    PostgresEventFeed announcer(settings_);
    PostgresEventFeed other(settings_);
    ASSERT_TRUE(announcer.start());
    ASSERT_TRUE(other.start());
    // The spies are attached after start and before any announcement, so they record all four
    // deliveries.
    QSignalSpy heardHere(&announcer, &server::EventFeed::eventAnnounced);
    QSignalSpy heardThere(&other, &server::EventFeed::eventAnnounced);

    // The quotes in the id must come through unchanged, which tests how the payload is quoted on
    // the way through NOTIFY.
    ASSERT_TRUE(announcer.announce(QStringLiteral("acct-1"), QStringLiteral("ev-\"1\"")));
    ASSERT_TRUE(other.announce(QStringLiteral("acct-2"), QStringLiteral("ev-2")));
    // Each feed also hears its own announcement, so both spies reach two entries.
    ASSERT_TRUE(
        waitUntil([&] { return heardHere.size() >= 2 && heardThere.size() >= 2; }, kEventWaitMs));
    for (QSignalSpy* heard : {&heardHere, &heardThere}) {
        ASSERT_EQ(heard->size(), 2);
        // Both feeds receive the announcements in the order they were made, with the account and
        // event id as the signal's arguments.
        EXPECT_EQ(heard->at(0),
                  (QVariantList{QStringLiteral("acct-1"), QStringLiteral("ev-\"1\"")}));
        EXPECT_EQ(heard->at(1), (QVariantList{QStringLiteral("acct-2"), QStringLiteral("ev-2")}));
    }
    // PostgreSQL's default NOTIFY payload limit is below 8000 bytes, so this announcement is
    // refused and reported as Failed.
    EXPECT_EQ(announcer.announce(QStringLiteral("acct"), QString(8000, QLatin1Char('x'))).error(),
              StorageError::Failed);
}

TEST_F(PostgresStorageTest, AFeedListensAgainAfterLosingItsConnection) {
    PostgresEventFeed listener(settings_);
    PostgresEventFeed announcer(settings_);
    ASSERT_TRUE(listener.start());
    QSignalSpy resumed(&listener, &server::EventFeed::resumed);
    QSignalSpy heard(&listener, &server::EventFeed::eventAnnounced);
    // This ends the listener's connection, and the announcer's too if it has one open.
    ASSERT_TRUE(dropOtherConnections());

    // check() notices the lost connection, connects again and listens again, then emits resumed
    // once.
    auto checked = listener.check();
    ASSERT_TRUE(checked) << checked.detail().toStdString();
    EXPECT_EQ(resumed.size(), 1);
    // The announcer lost its connection too: its first announcement may fail, the next works.
    if (!announcer.announce(QStringLiteral("acct"), QStringLiteral("ev"))) {
        ASSERT_TRUE(announcer.announce(QStringLiteral("acct"), QStringLiteral("ev")));
    }
    // Heard on the renewed connection, which shows the listener subscribed again after
    // reconnecting.
    ASSERT_TRUE(waitUntil([&] { return heard.size() >= 1; }, kEventWaitMs));
    EXPECT_EQ(heard.at(0), (QVariantList{QStringLiteral("acct"), QStringLiteral("ev")}));
}

}  // namespace
}  // namespace tw::test
