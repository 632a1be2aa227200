/*
 * A Storage on which every operation fails with StorageError::Unavailable, as happens when its
 * database cannot be reached. Each override ignores its arguments and returns that error at once,
 * as an Outcome or as a Result holding no value. Nothing is stored, no state is kept, and the
 * order of calls makes no difference, so code that uses a Storage can be run against one that is
 * down.
 */
#pragma once

#include "server/storage/Storage.h"

namespace tw::test {

// Storage that cannot reach its database.
class UnreachableStorage final : public server::Storage {
public:
    using E = server::StorageError;
    // Opening fails as well, so a caller that checks open sees the database as down before any
    // other call.
    server::Outcome open() override { return E::Unavailable; }
    // ping gives the same error as every other operation.
    server::Outcome ping() override { return E::Unavailable; }
    server::Outcome createAccountWithDevice(const server::Account&,
                                            const server::Device&) override {
        return E::Unavailable;
    }
    // Each Result carries the error in place of a value, so callers must check it before
    // dereferencing. Lookups here never report NotFound, only Unavailable.
    server::Result<server::Account> account(const QString&) override { return E::Unavailable; }
    server::Result<server::Device> deviceByTokenHash(const QByteArray&) override {
        return E::Unavailable;
    }
    server::Result<server::Device> device(const QString&, const QString&) override {
        return E::Unavailable;
    }
    server::Result<QList<server::Device>> devices(const QString&) override {
        return E::Unavailable;
    }
    server::Outcome removeDevice(const QString&, const QString&) override { return E::Unavailable; }
    server::Outcome touchDevice(const QString&, const QDateTime&) override {
        return E::Unavailable;
    }
    server::Outcome addPairingCode(const server::PairingCode&) override { return E::Unavailable; }
    // The device is taken by value and then dropped; no device is ever added.
    server::Result<server::Device> redeemPairingCode(const QByteArray&, const QDateTime&,
                                                     server::Device) override {
        return E::Unavailable;
    }
    server::Result<int> livePairingCodes(const QString&, const QDateTime&) override {
        return E::Unavailable;
    }
    server::Outcome putHistory(const QString&, const QString&, const QList<server::HistoryDay>&,
                               const QDateTime&) override {
        return E::Unavailable;
    }
    server::Result<QList<server::LedgerDay>> history(const QString&) override {
        return E::Unavailable;
    }
    server::Result<qint64> historyDays(const QString&, const QString&) override {
        return E::Unavailable;
    }
    server::Outcome addEvent(const server::StoredEvent&) override { return E::Unavailable; }
    server::Result<QList<server::StoredEvent>> events(const QString&, const QDateTime&,
                                                      int) override {
        return E::Unavailable;
    }
    server::Outcome addWebLink(const server::WebLink&) override { return E::Unavailable; }
    server::Result<server::WebLink> redeemWebLink(const QByteArray&, const QDateTime&) override {
        return E::Unavailable;
    }
    server::Result<int> countAttempt(const QString&, const QDateTime&, const QDateTime&) override {
        return E::Unavailable;
    }
    // The purge fails without removing anything.
    server::Outcome purgeExpired(const QDateTime&) override { return E::Unavailable; }

    server::Outcome addWebSession(const server::WebSession&) override { return E::Unavailable; }
    // Session lookups report Unavailable rather than NotFound or Expired, so a caller's handling
    // of a down database can be told apart from its handling of an unknown or stale token.
    server::Result<server::WebSession> webSession(const QByteArray&, const QDateTime&) override {
        return E::Unavailable;
    }
    // Extending fails, so the session's expiry is never moved.
    server::Outcome extendWebSession(const QByteArray&, const QDateTime&) override {
        return E::Unavailable;
    }
    server::Outcome removeWebSession(const QByteArray&) override { return E::Unavailable; }
    // Even the latest event is unavailable, so a caller gets the error, not an empty answer.
    server::Result<server::StoredEvent> latestEvent(const QString&) override {
        return E::Unavailable;
    }
    // Push-target writes and reads fail the same way; no target is kept.
    server::Outcome setPushTarget(const server::PushTarget&) override { return E::Unavailable; }
    server::Outcome clearPushTarget(const QString&, const QString&) override {
        return E::Unavailable;
    }
    server::Result<QList<server::PushTarget>> pushTargets(const QString&) override {
        return E::Unavailable;
    }
};

}  // namespace tw::test
