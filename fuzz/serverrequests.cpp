// Feeds arbitrary bytes to every request decoder of tarnwhistle-server and to the pairing-code
// reader: none may crash, and what a decoder accepts must hold to the limits it promises.
#include <QByteArray>
#include <QJsonDocument>
#include <QString>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "server/api/Requests.h"
#include "server/api/Tokens.h"

using namespace tw::server;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto r = decodeRegistration(bytes); r.value) {
        if (r.value->name.isEmpty() || r.value->name.size() > 200 || r.value->ledgerID.size() != 36)
            std::abort();
    }
    if (const auto days = decodeHistory(bytes, 500); days.value) {
        if (days.value->size() > 500) std::abort();
        for (const HistoryDay& day : *days.value) {
            if (!std::isfinite(day.seconds) || day.seconds < 0 || day.seconds > 172800 ||
                day.sessions < 0 || day.sessions > 1000000 || day.date.size() != 10)
                std::abort();
        }
    }
    if (const auto event = decodeEvent(bytes); event.value) {
        if (event.value->durationSec < 0 || event.value->durationSec > 172800 ||
            !event.value->startedAt.isValid() ||
            QJsonDocument::fromJson(event.value->json).isNull())
            std::abort();
    }
    if (const auto purpose = decodeClaim(bytes); purpose.value) {
        if (purpose.value->isEmpty() || purpose.value->size() > 32) std::abort();
    }
    if (const auto redemption = decodeRedemption(bytes); redemption.value) {
        if (normalizedPairingCode(redemption.value->code) != redemption.value->code) std::abort();
    }
    (void)checkObject(bytes);
    const QString code = normalizedPairingCode(QString::fromUtf8(bytes));
    if (!code.isEmpty() && normalizedPairingCode(code) != code) std::abort();
    return 0;
}
