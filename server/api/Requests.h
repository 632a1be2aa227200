#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

#include "server/storage/Storage.h"

namespace tw::server {

// Why a request body was refused: the ServerError code and message, and the status.
struct RequestError {
    int status = 400;
    QString code;
    QString message;
};

// A decoded request body or why it was refused.
template <typename T>
struct Decoded {
    Decoded(T v) : value(std::move(v)) {}
    Decoded(RequestError e) : error(std::move(e)) {}
    std::optional<T> value;
    RequestError error;
};

// POST v1/devices/register.
struct Registration {
    QString platform;
    QString name;
    QString appVersion;
    QString ledgerID;  // canonical upper-case UUID text
};
Decoded<Registration> decodeRegistration(const QByteArray& body);

// PUT v1/history: at most `maxDays` days, each a valid date once.
Decoded<QList<HistoryDay>> decodeHistory(const QByteArray& body, int maxDays);

// POST v1/events: a focus event with exactly its keys. Fills every field of StoredEvent but the
// account, the device and the time received; `json` is the event's compact JSON.
Decoded<StoredEvent> decodeEvent(const QByteArray& body);

// POST v1/web/claim: the purpose of the link.
Decoded<QString> decodeClaim(const QByteArray& body);

// POST v1/pairing/redeem: what a phone sends to join an account.
struct Redemption {
    QString code;  // normalised
    QString platform;
    QString name;
    bool pushEnabled = false;
};
Decoded<Redemption> decodeRedemption(const QByteArray& body);

// A body that must be a JSON object (POST v1/pairing-codes sends {}); an empty body is one too.
std::optional<RequestError> checkObject(const QByteArray& body);

}  // namespace tw::server
