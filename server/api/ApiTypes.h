#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace tw::server {

// A request as the API sees it, whatever carried it.
struct ApiRequest {
    QByteArray method;  // "GET", "POST", ...
    QString path;       // without the leading "/", e.g. "v1/devices/abc"
    QByteArray body;
    QByteArray authorization;  // the Authorization header's value, if any
    QString peer;              // who sent it (an address), for rate limits
};

// The API's answer: a status and a JSON body; 429 and 503 say when to try again.
struct ApiReply {
    int status = 200;
    QByteArray body;
    std::optional<int> retryAfter;  // seconds

    bool ok() const { return status >= 200 && status < 300; }
    // The words of a ServerError body ("error"), for a page to show; empty for a success.
    QString errorMessage() const;
};

// What a server operator can change, with the defaults a server runs with.
struct ApiSettings {
    QUrl publicAddress;  // https://host[:port], the base of every link made
    qint64 maxBodyBytes = 256 * 1024;
    int maxHistoryBatch = 500;               // days in one upload
    qint64 maxLedgerDays = 40000;            // days one ledger may hold (over a century)
    int pairingCodeSeconds = 600;            // how long a pairing code can be redeemed
    int maxLivePairingCodes = 10;            // unexpired, unused codes per account
    int webLinkSeconds = 300;                // how long a one-time website link works
    int redeemAttemptsPerPeer = 10;          // pairing-code redemptions one address may try ...
    int redeemAttemptsTotal = 600;           // ... and all addresses together ...
    int redeemWindowSeconds = 600;           // ... within this many seconds
    int registrationsPerPeer = 30;           // new accounts one address may make ...
    int registrationWindowSeconds = 3600;    // ... within this many seconds
    int eventsPerDevice = 120;               // events one device may post ...
    int eventWindowSeconds = 600;            // ... within this many seconds
    int unavailableRetrySeconds = 5;         // Retry-After when the database cannot be reached
    bool allowPrivatePushAddresses = false;  // ntfy servers on loopback or private addresses
};

using ApiClock = std::function<QDateTime()>;

}  // namespace tw::server
