#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include <utility>
#include <variant>

namespace tw::server {

// Why a storage operation did not do what was asked.
enum class StorageError {
    NotFound,     // no such row (or not in the caller's account)
    Conflict,     // a unique key is taken (a ledger held by a live device, a token hash, an id)
    Expired,      // a pairing code or web link past its expiry
    AlreadyUsed,  // a single-use pairing code or web link redeemed before
    Unavailable,  // the database cannot be reached or is busy; worth retrying later
    Failed,       // anything else (a broken schema, a driver error)
};

// The error's name for logs ("not_found", "unavailable", ...).
QString storageErrorName(StorageError error);

// What an operation gives back: a value or an error with a detail for the log (never for users).
template <typename T>
class Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(StorageError error, QString detail = {}) : state_(Failure{error, std::move(detail)}) {}

    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return std::get<T>(state_); }
    T&& value() && { return std::get<T>(std::move(state_)); }
    const T& operator*() const& { return std::get<T>(state_); }
    const T* operator->() const { return &std::get<T>(state_); }
    StorageError error() const { return std::get<Failure>(state_).error; }
    QString detail() const { return ok() ? QString() : std::get<Failure>(state_).detail; }

private:
    struct Failure {
        StorageError error;
        QString detail;
    };
    std::variant<T, Failure> state_;
};

// The value of operations that give nothing back but success.
struct Done {};
using Outcome = Result<Done>;

struct Account {
    QString id;
    QDateTime createdAt;
};

// A device of an account: a desktop (platform "mac" or "linux", with the ledger its history is
// kept under) or a phone ("ios", "android"). The bearer token is kept only as its SHA-256 hash.
struct Device {
    QString id;
    QString accountID;
    QString platform;
    QString name;
    QString appVersion;    // empty when the device gave none
    QString ledgerID;      // empty for devices without a history ledger (phones)
    QByteArray tokenHash;  // SHA-256 of the bearer token
    bool pushEnabled = false;
    QDateTime createdAt;
    QDateTime lastSeenAt;
};

// A pairing code issued to an account, kept only as the hash of the code. It is redeemed once
// and not after expiresAt.
struct PairingCode {
    QByteArray codeHash;
    QString accountID;
    QString issuedBy;  // the device that asked for it
    QDateTime createdAt;
    QDateTime expiresAt;
    std::optional<QDateTime> usedAt;
};

// One day of a ledger's history as the desktop sent it.
struct HistoryDay {
    QString date;  // yyyy-MM-dd
    double seconds = 0;
    qint64 sessions = 0;
};

// A stored day with the ledger it belongs to and when it last changed.
struct LedgerDay {
    QString ledgerID;
    HistoryDay day;
    QDateTime updatedAt;
};

// A focus event a device posted, with its fields as received and the event's own JSON text.
struct StoredEvent {
    QString id;  // the event's own identifier; unique per account
    QString accountID;
    QString deviceID;
    QString type;
    QString mode;
    QDateTime startedAt;
    QDateTime endsAt;
    qint64 durationSec = 0;
    QDateTime sentAt;
    QDateTime receivedAt;
    QByteArray json;  // the compact JSON object
};

// Where a phone wants its notifications: an ntfy server and topic, and the time zone (IANA
// name) the times in them are shown in.
struct PushTarget {
    QString accountID;
    QString deviceID;
    QString server;  // https://host[:port]
    QString topic;
    QString timeZone;
    QDateTime updatedAt;
};

// A one-time link into the website, kept only as the hash of its token.
struct WebLink {
    QByteArray tokenHash;
    QString accountID;
    QString deviceID;  // the device that asked for it
    QString purpose;
    QDateTime createdAt;
    QDateTime expiresAt;
    std::optional<QDateTime> usedAt;
};

// A signed-in browser, known by the hash of its cookie's token. It belongs to an account and to
// the device it came from (the desktop that asked for a one-time link, or a paired phone) and
// goes with that device. It works until expiresAt; `idleSeconds` > 0 lets each use push the
// expiry to that many seconds after the use, 0 keeps the first expiry.
struct WebSession {
    QByteArray tokenHash;
    QString accountID;
    QString deviceID;
    QDateTime createdAt;
    QDateTime expiresAt;
    qint64 idleSeconds = 0;
};

// Where the server keeps accounts, devices, codes, history and events. One instance is used from
// one thread. Every operation is atomic: it does all it says or nothing. Times are UTC and kept
// to the millisecond.
class Storage {
public:
    virtual ~Storage() = default;

    // Connects and brings the schema to the current version (migrations run in order and are
    // recorded in a version table). Call once before anything else.
    virtual Outcome open() = 0;
    // A cheap round trip to the database: Unavailable when it cannot be reached.
    virtual Outcome ping() = 0;

    // Accounts and devices.

    // Makes a new account whose first device is `device` (its id, accountID and createdAt set by
    // the caller). Conflict when a device that still exists holds the same non-empty ledgerID or
    // when the token hash or an id is taken; nothing is written then.
    virtual Outcome createAccountWithDevice(const Account& account, const Device& device) = 0;
    virtual Result<Account> account(const QString& accountID) = 0;
    virtual Result<Device> deviceByTokenHash(const QByteArray& tokenHash) = 0;
    virtual Result<Device> device(const QString& accountID, const QString& deviceID) = 0;
    // The account's devices, oldest first (then by id).
    virtual Result<QList<Device>> devices(const QString& accountID) = 0;
    // Removes the device and its token; the history of its ledger stays with the account.
    // NotFound when the account has no such device.
    virtual Outcome removeDevice(const QString& accountID, const QString& deviceID) = 0;
    virtual Outcome touchDevice(const QString& deviceID, const QDateTime& seenAt) = 0;

    // Pairing codes.

    // Conflict when a code with the same hash exists (expired or not).
    virtual Outcome addPairingCode(const PairingCode& code) = 0;
    // Redeems a code for a new device of the code's account, in one step: NotFound for an unknown
    // code, Expired when `now` is not before its expiry, AlreadyUsed when it was redeemed before.
    // On success the code is marked used at `now` and `device` (accountID filled in from the code)
    // is added; the device is returned.
    virtual Result<Device> redeemPairingCode(const QByteArray& codeHash, const QDateTime& now,
                                             Device device) = 0;
    // Codes of the account that can still be redeemed at `now`.
    virtual Result<int> livePairingCodes(const QString& accountID, const QDateTime& now) = 0;

    // History, per ledger of an account.

    // Inserts or replaces the given days of the ledger (one transaction).
    virtual Outcome putHistory(const QString& accountID, const QString& ledgerID,
                               const QList<HistoryDay>& days, const QDateTime& now) = 0;
    // Every day of every ledger of the account, by ledger then date.
    virtual Result<QList<LedgerDay>> history(const QString& accountID) = 0;
    // The number of days the ledger holds.
    virtual Result<qint64> historyDays(const QString& accountID, const QString& ledgerID) = 0;

    // Events.

    // Conflict when the account already has an event with this id.
    virtual Outcome addEvent(const StoredEvent& event) = 0;
    // The account's events received at or after `since`, oldest first, at most `limit`.
    virtual Result<QList<StoredEvent>> events(const QString& accountID, const QDateTime& since,
                                              int limit) = 0;

    // One-time web links.

    virtual Outcome addWebLink(const WebLink& link) = 0;
    // Redeems a link once: NotFound, Expired (now not before expiresAt) or AlreadyUsed; on
    // success it is marked used at `now` and returned.
    virtual Result<WebLink> redeemWebLink(const QByteArray& tokenHash, const QDateTime& now) = 0;

    // Attempt counters (rate limits shared by every server process on the same database).

    // Records one attempt under `key` at `now` and returns how many attempts the key has at or
    // after `windowStart`, this one included. Attempts before `windowStart` may be forgotten.
    virtual Result<int> countAttempt(const QString& key, const QDateTime& now,
                                     const QDateTime& windowStart) = 0;

    // Housekeeping: forgets pairing codes, web links and browser sessions that expired before
    // `before`, and attempts older than it.
    virtual Outcome purgeExpired(const QDateTime& before) = 0;

    // Browser sessions. A device's removal removes its sessions.

    // Conflict when the token hash is taken or no such device exists (the caller makes sure the
    // device is the account's).
    virtual Outcome addWebSession(const WebSession& session) = 0;
    // The session whose token has this hash: NotFound (also once its device is gone), Expired
    // when `now` is not before its expiry.
    virtual Result<WebSession> webSession(const QByteArray& tokenHash, const QDateTime& now) = 0;
    // Moves a session's expiry; NotFound when it is gone.
    virtual Outcome extendWebSession(const QByteArray& tokenHash, const QDateTime& expiresAt) = 0;
    // Ends a session (signing out); ending one that is gone succeeds.
    virtual Outcome removeWebSession(const QByteArray& tokenHash) = 0;

    // Live events and push targets.

    // The account's most recently received event; NotFound when it has none.
    virtual Result<StoredEvent> latestEvent(const QString& accountID) = 0;
    // Sets (or replaces) the push target of the device target.deviceID of target.accountID and
    // marks the device pushEnabled, in one step. NotFound when the account has no such device.
    virtual Outcome setPushTarget(const PushTarget& target) = 0;
    // Forgets the device's push target and marks it not pushEnabled. NotFound when the account
    // has no such device; a device without a target is not an error.
    virtual Outcome clearPushTarget(const QString& accountID, const QString& deviceID) = 0;
    // The push targets of the account's devices, by device id.
    virtual Result<QList<PushTarget>> pushTargets(const QString& accountID) = 0;
};

}  // namespace tw::server
