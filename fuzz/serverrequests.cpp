// Feeds arbitrary bytes to every request decoder of tarnwhistle-server, to the pairing-code
// reader, to the push-target rules and to the live stream's cursor (Last-Event-ID): none may
// crash, and what a decoder accepts must hold to the limits it promises.
#include <QByteArray>
#include <QHostAddress>
#include <QJsonDocument>
#include <QString>
#include <QUrl>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "server/api/PushTargets.h"
#include "server/api/Requests.h"
#include "server/api/StreamCursor.h"
#include "server/api/Tokens.h"

using namespace tw::server;

// Each check runs only on what a decoder accepted, because refusing any input is allowed; a
// failure here means a decoder let through a value that breaks the limits it promises.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto r = decodeRegistration(bytes); r.value) {
        if (r.value->name.isEmpty() || r.value->name.size() > 200 || r.value->ledgerID.size() != 36)
            std::abort();
    }
    // The batch limit passed in is 500, so an accepted batch may hold at most that many days.
    if (const auto days = decodeHistory(bytes, 500); days.value) {
        if (days.value->size() > 500) std::abort();
        for (const HistoryDay& day : *days.value) {
            // 172800 is two days of 86400 seconds; isfinite comes first so that NaN and
            // infinities, which slip past the range comparisons, are caught.
            if (!std::isfinite(day.seconds) || day.seconds < 0 || day.seconds > 172800 ||
                day.sessions < 0 || day.sessions > 1000000 || day.date.size() != 10)
                std::abort();
        }
    }
    if (const auto event = decodeEvent(bytes); event.value) {
        // The kept json must still parse as a JSON document, and the start time must be a valid
        // date-time.
        if (event.value->durationSec < 0 || event.value->durationSec > 172800 ||
            !event.value->startedAt.isValid() ||
            QJsonDocument::fromJson(event.value->json).isNull())
            std::abort();
    }
    if (const auto purpose = decodeClaim(bytes); purpose.value) {
        if (purpose.value->isEmpty() || purpose.value->size() > 32) std::abort();
    }
    if (const auto redemption = decodeRedemption(bytes); redemption.value) {
        // A redeemed code is already in normalized form, so normalizing it once more must leave it
        // unchanged.
        if (normalizedPairingCode(redemption.value->code) != redemption.value->code) std::abort();
    }
    if (const auto fields = decodePushTargetFields(bytes); fields.value) {
        // Both settings are tried: with false, a host written as an IP literal must also be
        // public; with true, only the URL shape, topic and time-zone rules apply.
        for (bool allowPrivate : {false, true}) {
            const auto target = checkPushTarget(*fields.value, allowPrivate);
            if (!target.value) continue;
            const QUrl server(target.value->server);
            if (server.scheme() != QLatin1String("https") || server.host().isEmpty() ||
                server.hasQuery() || server.hasFragment() || !server.userInfo().isEmpty() ||
                target.value->topic.isEmpty() || target.value->topic.size() > 64 ||
                target.value->timeZone.isEmpty())
                std::abort();
            // QHostAddress parses only literal addresses, so a host name gives a null address and
            // skips the public-address check.
            const QHostAddress literal(server.host());
            if (!allowPrivate && !literal.isNull() && !isPublicAddress(literal)) std::abort();
        }
    }
    // The same text as the three fields of a form.
    const QList<QByteArray> parts = bytes.split('\n');
    // With fewer than three lines there is no form to build; the result is discarded because only
    // a crash matters here.
    if (parts.size() >= 3) {
        (void)checkPushTarget(
            PushTargetFields{QString::fromUtf8(parts[0]), QString::fromUtf8(parts[1]),
                             QString::fromUtf8(parts[2])},
            false);
    }
    // An accepted cursor must rebuild: a StoredEvent carrying just its event ID and time, encoded
    // and decoded again, gives the same pair.
    if (const auto cursor = decodeStreamCursor(bytes)) {
        if (!cursor->receivedAt.isValid() || cursor->eventID.isEmpty()) std::abort();
        StoredEvent again;
        again.id = cursor->eventID;
        again.receivedAt = cursor->receivedAt;
        const auto back = decodeStreamCursor(encodeStreamCursor(again));
        if (!back || back->eventID != cursor->eventID || back->receivedAt != cursor->receivedAt)
            std::abort();
    }
    (void)checkObject(bytes);
    // Normalizing must be idempotent on any text: a non-empty result from arbitrary bytes is a
    // fixed point of normalizedPairingCode.
    const QString code = normalizedPairingCode(QString::fromUtf8(bytes));
    if (!code.isEmpty() && normalizedPairingCode(code) != code) std::abort();
    return 0;
}
