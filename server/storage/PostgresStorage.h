#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include "server/storage/Storage.h"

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
class PostgresStorage : public Storage {
public:
    explicit PostgresStorage(PostgresSettings settings);
    ~PostgresStorage() override;
    PostgresStorage(const PostgresStorage&) = delete;
    PostgresStorage& operator=(const PostgresStorage&) = delete;

    // The schema version this build writes.
    static int currentSchemaVersion();
    // The version the open database has (0 before the first migration).
    Result<int> schemaVersion();

    Outcome open() override;
    Outcome ping() override;
    Outcome createAccountWithDevice(const Account& account, const Device& device) override;
    Result<Account> account(const QString& accountID) override;
    Result<Device> deviceByTokenHash(const QByteArray& tokenHash) override;
    Result<Device> device(const QString& accountID, const QString& deviceID) override;
    Result<QList<Device>> devices(const QString& accountID) override;
    Outcome removeDevice(const QString& accountID, const QString& deviceID) override;
    Outcome touchDevice(const QString& deviceID, const QDateTime& seenAt) override;
    Outcome addPairingCode(const PairingCode& code) override;
    Result<Device> redeemPairingCode(const QByteArray& codeHash, const QDateTime& now,
                                     Device device) override;
    Result<int> livePairingCodes(const QString& accountID, const QDateTime& now) override;
    Outcome putHistory(const QString& accountID, const QString& ledgerID,
                       const QList<HistoryDay>& days, const QDateTime& now) override;
    Result<QList<LedgerDay>> history(const QString& accountID) override;
    Result<qint64> historyDays(const QString& accountID, const QString& ledgerID) override;
    Outcome addEvent(const StoredEvent& event) override;
    Result<QList<StoredEvent>> events(const QString& accountID, const QDateTime& since,
                                      int limit) override;
    Outcome addWebLink(const WebLink& link) override;
    Result<WebLink> redeemWebLink(const QByteArray& tokenHash, const QDateTime& now) override;
    Result<int> countAttempt(const QString& key, const QDateTime& now,
                             const QDateTime& windowStart) override;
    Outcome purgeExpired(const QDateTime& before) override;

private:
    Outcome connect();
    Result<QSqlQuery> run(const QString& sql, const QVariantList& values = {});
    Outcome exec(const QString& sql, const QVariantList& values = {});
    template <typename T>
    Result<T> failed(const QSqlError& error);
    Outcome begin();
    Outcome commit();
    void rollback();
    Outcome insertDevice(const Device& device);
    Outcome migrate();

    PostgresSettings settings_;
    QString connection_;
    QSqlDatabase db_;
    bool opened_ = false;  // open() succeeded once: a lost connection is opened again
    bool inTransaction_ = false;
};

// Settings of a QPSQL connection as the storage and the event feed open it; a connection
// timeout is added unless `options` sets one.
void applyPostgresSettings(QSqlDatabase& db, const PostgresSettings& settings);

}  // namespace tw::server
