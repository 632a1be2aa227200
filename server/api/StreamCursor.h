#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

#include "server/storage/Storage.h"

namespace tw::server {

// Where a live stream of an account's events stands: the last event it sent, by the moment the
// event was received and its id. A stream names it in each event's "id:" line, and a client that
// comes back gives it as Last-Event-ID to go on from there.
struct StreamCursor {
    QDateTime receivedAt;
    QString eventID;
};

// "<milliseconds since 1970>.<event id>", at most 80 characters.
QByteArray encodeStreamCursor(const StoredEvent& event);
// The cursor in a Last-Event-ID header, or none when it is not one.
std::optional<StreamCursor> decodeStreamCursor(const QByteArray& text);

}  // namespace tw::server
