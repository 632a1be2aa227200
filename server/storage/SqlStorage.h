#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include "server/storage/Storage.h"

namespace tw::server {

// The storage operations every Qt SQL backend shares: the statements, the binding of values and
// the reading of rows. A backend opens the connection, migrates its schema, brackets transactions
// and says what a driver error means; the few words where the SQL differs are its Dialect.
class SqlStorage : public Storage {
public:
    ~SqlStorage() override;
    SqlStorage(const SqlStorage&) = delete;
    SqlStorage& operator=(const SqlStorage&) = delete;

    // The version the open database has (0 before the first migration).
    Result<int> schemaVersion();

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

    Outcome addWebSession(const WebSession& session) override;
    Result<WebSession> webSession(const QByteArray& tokenHash, const QDateTime& now) override;
    Outcome extendWebSession(const QByteArray& tokenHash, const QDateTime& expiresAt) override;
    Outcome removeWebSession(const QByteArray& tokenHash) override;
    Result<StoredEvent> latestEvent(const QString& accountID) override;
    Outcome setPushTarget(const PushTarget& target) override;
    Outcome clearPushTarget(const QString& accountID, const QString& deviceID) override;
    Result<QList<PushTarget>> pushTargets(const QString& accountID) override;

protected:
    // Where the backends' SQL differs.
    struct Dialect {
        QString forUpdate;  // ends a SELECT whose rows stay locked until the transaction ends
        QString rowOrder;   // a column that orders rows in the order they were inserted
    };

    // `connectionPrefix` names the Qt SQL connections of this backend.
    SqlStorage(const QString& connectionPrefix, Dialect dialect);

    // Whether statements can be sent now (a backend may connect again here).
    virtual Outcome ready() = 0;
    // A value as the driver should bind it.
    virtual QVariant bound(const QVariant& value) const = 0;
    // What a driver error means; the backend may also react to it (end the transaction, drop a
    // connection that is gone).
    virtual StorageError judge(const QSqlError& error) = 0;
    virtual Outcome begin() = 0;
    virtual Outcome commit() = 0;
    virtual void rollback() = 0;

    template <typename T>
    Result<T> failed(const QSqlError& error) {
        const StorageError kind = judge(error);
        return {kind, error.text()};
    }
    // Runs one statement with the values bound in order; without values it is sent as it is (a
    // schema change cannot be prepared everywhere).
    Result<QSqlQuery> run(const QString& sql, const QVariantList& values = {});
    Outcome exec(const QString& sql, const QVariantList& values = {});

    // The version the database has; Failed when it is newer than the `known` migrations.
    Result<int> versionToMigrate(qsizetype known);
    // Runs one migration's statements and records it in schema_version.
    Outcome applyMigration(int version, const QStringList& statements);

    QString connection_;
    QSqlDatabase db_;

private:
    // Runs `work` in one transaction: committed when it succeeds, rolled back when it fails.
    template <typename T, typename Work>
    Result<T> transaction(Work&& work);
    Outcome insertDevice(const Device& device);

    Dialect dialect_;
};

}  // namespace tw::server
