#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include "server/storage/Storage.h"

namespace tw::server {

// The storage in one SQLite file through Qt SQL (QSQLITE), in WAL mode, so that readers never
// wait for the writer. The schema is brought up to date by open(), one migration at a time, each
// recorded in the table schema_version.
class SqliteStorage : public Storage {
public:
    explicit SqliteStorage(QString path);
    ~SqliteStorage() override;
    SqliteStorage(const SqliteStorage&) = delete;
    SqliteStorage& operator=(const SqliteStorage&) = delete;

    // The schema version this build writes.
    static int currentSchemaVersion();
    // The version the open database has (0 before open()).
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
    Result<QSqlQuery> run(const QString& sql, const QVariantList& values = {});
    Outcome exec(const QString& sql, const QVariantList& values = {});
    Outcome begin();
    Outcome commit();
    void rollback();
    Outcome insertDevice(const Device& device);
    Outcome migrate();

    QString path_;
    QString connection_;
    QSqlDatabase db_;
};

}  // namespace tw::server
