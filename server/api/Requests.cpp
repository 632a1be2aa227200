/*
 * Turns the JSON bodies of the registration, history, event, claim and redemption requests into
 * checked values. Each decoder parses the body with objectOf, then checks fields in a fixed order
 * and returns the first failure as a RequestError. Most failures are 400 with code
 * invalid_request; a body that is not a JSON object gets invalid_json, and too many history days
 * get 413. The helpers below hold the shared rules for text, whole numbers, timestamps and UUIDs,
 * so a field is judged the same way in every request.
 */
#include "server/api/Requests.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>
#include <cmath>

#include "server/api/Tokens.h"

namespace tw::server {

namespace {

// Field errors always carry the code invalid_request, unlike the parse failure in objectOf.
RequestError invalid(const QString& message) {
    return RequestError{400, QStringLiteral("invalid_request"), message};
}

// Fills `error` and returns nothing when the body is not valid JSON or its top level is an array
// or a scalar; callers return that error as it is.
std::optional<QJsonObject> objectOf(const QByteArray& body, RequestError& error) {
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parse);
    if (parse.error != QJsonParseError::NoError || !doc.isObject()) {
        error = RequestError{400, QStringLiteral("invalid_json"),
                             QStringLiteral("The request body is not a JSON object.")};
        return std::nullopt;
    }
    return doc.object();
}

// A text of 1 to `max` characters without control characters.
bool plainText(const QJsonValue& value, int max) {
    if (!value.isString()) return false;
    const QString text = value.toString();
    // Length counts UTF-16 units, so a character outside the Basic Multilingual Plane, such as
    // most emoji, counts as two toward `max`.
    if (text.isEmpty() || text.size() > max) return false;
    for (QChar c : text) {
        // Control characters such as a newline, and format characters such as a zero-width joiner,
        // both make the text refused.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return false;
    }
    return true;
}

// A whole number within [min, max] given as a JSON number.
std::optional<qint64> wholeNumber(const QJsonValue& value, qint64 min, qint64 max) {
    if (!value.isDouble()) return std::nullopt;
    const double d = value.toDouble();
    // A JSON number is a double: 3.0 passes as 3, while 3.5, infinity and anything outside [min,
    // max] are refused. The bounds used in this file stay far below 2^53, so every whole number in
    // them is exact.
    if (!std::isfinite(d) || d != std::floor(d) || d < double(min) || d > double(max))
        return std::nullopt;
    return qint64(d);
}

// yyyy-MM-ddTHH:mm:ssZ exactly.
std::optional<QDateTime> timestamp(const QJsonValue& value) {
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z\\z"));
    // The pattern fixes the shape, including the trailing Z and no fractions or offsets. Parsing
    // then refuses values that cannot exist: a month of 13 or an hour of 25 matches the pattern
    // but gives an invalid QDateTime.
    if (!value.isString() || !form.match(value.toString()).hasMatch()) return std::nullopt;
    QDateTime t = QDateTime::fromString(value.toString(), Qt::ISODate);
    if (!t.isValid()) return std::nullopt;
    return t.toUTC();
}

std::optional<QString> canonicalUuid(const QJsonValue& value) {
    // Only the 36-character hyphenated form is taken, so braced or bare-hex forms are refused. The
    // result is upper case, so the same UUID written in either case maps to one text.
    if (!value.isString() || value.toString().size() != 36) return std::nullopt;
    const QUuid uuid = QUuid::fromString(value.toString());
    if (uuid.isNull()) return std::nullopt;
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

}  // namespace

std::optional<RequestError> checkObject(const QByteArray& body) {
    // An empty or whitespace-only body counts as the empty object; anything else must parse as a
    // JSON object.
    if (body.trimmed().isEmpty()) return std::nullopt;
    RequestError error;
    if (!objectOf(body, error)) return error;
    return std::nullopt;
}

Decoded<Registration> decodeRegistration(const QByteArray& body) {
    RequestError error;
    const auto object = objectOf(body, error);
    if (!object) return error;
    static const QSet<QString> desktops{QStringLiteral("linux"), QStringLiteral("mac"),
                                        QStringLiteral("windows")};
    Registration r;
    r.platform = object->value(QStringLiteral("platform")).toString();
    // A missing or non-text platform reads as empty and is refused like any value other than the
    // three desktop names.
    if (!desktops.contains(r.platform))
        return invalid(QStringLiteral("Only a desktop computer can register this way."));
    if (!plainText(object->value(QStringLiteral("name")), 200))
        return invalid(QStringLiteral("The device name must be 1 to 200 characters."));
    r.name = object->value(QStringLiteral("name")).toString();
    const QJsonValue version = object->value(QStringLiteral("appVersion"));
    // appVersion may be absent, which leaves it empty. An explicit null counts as present and is
    // refused by plainText.
    if (!version.isUndefined()) {
        if (!plainText(version, 40))
            return invalid(QStringLiteral("The application version must be 1 to 40 characters."));
        r.appVersion = version.toString();
    }
    const auto ledger = canonicalUuid(object->value(QStringLiteral("ledgerID")));
    if (!ledger) return invalid(QStringLiteral("The ledger identifier must be a UUID."));
    r.ledgerID = *ledger;
    return r;
}

Decoded<QList<HistoryDay>> decodeHistory(const QByteArray& body, int maxDays) {
    RequestError error;
    const auto object = objectOf(body, error);
    if (!object) return error;
    const QJsonValue daysValue = object->value(QStringLiteral("days"));
    if (!daysValue.isArray()) return invalid(QStringLiteral("\"days\" must be an array."));
    const QJsonArray days = daysValue.toArray();
    // Too many days gives 413 with its own code, and this is checked before any day is read.
    if (days.size() > maxDays) {
        return RequestError{413, QStringLiteral("too_many_days"),
                            QStringLiteral("Send at most %1 days at a time.").arg(maxDays)};
    }
    QList<HistoryDay> list;
    QSet<QString> seen;
    for (const QJsonValue& entry : days) {
        // A non-object entry becomes an empty object here, so its date reads as empty; the check
        // below still refuses it through isObject.
        const QJsonObject day = entry.toObject();
        const QString date = day.value(QStringLiteral("date")).toString();
        const QDate parsed = QDate::fromString(date, Qt::ISODate);
        // The length of 10 and the year range 1970 to 9999 narrow what QDate accepts to
        // zero-padded dates with four-digit years.
        if (!entry.isObject() || date.size() != 10 || !parsed.isValid() || parsed.year() < 1970 ||
            parsed.year() > 9999)
            return invalid(QStringLiteral("Every day needs a date (yyyy-MM-dd)."));
        // Each date may appear only once per upload; the first repeat refuses the whole body, so
        // no partial list is returned.
        if (seen.contains(date))
            return invalid(QStringLiteral("A day was sent twice: %1.").arg(date));
        seen.insert(date);
        const QJsonValue seconds = day.value(QStringLiteral("seconds"));
        // Seconds may be fractional, such as 1500.5, but must be finite and within 0 to 172800,
        // which is two days.
        if (!seconds.isDouble() || !std::isfinite(seconds.toDouble()) || seconds.toDouble() < 0 ||
            seconds.toDouble() > 172800)
            return invalid(QStringLiteral("Focused seconds must be 0 to 172800 (%1).").arg(date));
        const auto sessions = wholeNumber(day.value(QStringLiteral("sessions")), 0, 1000000);
        if (!sessions)
            return invalid(
                QStringLiteral("Sessions must be a whole number 0 to 1000000 (%1).").arg(date));
        // Days keep the order in which they were sent.
        list.append(HistoryDay{date, seconds.toDouble(), *sessions});
    }
    return list;
}

Decoded<StoredEvent> decodeEvent(const QByteArray& body) {
    RequestError error;
    const auto object = objectOf(body, error);
    if (!object) return error;
    static const QSet<QString> types{
        QStringLiteral("focus_started"), QStringLiteral("focus_paused"),
        QStringLiteral("focus_resumed"), QStringLiteral("focus_completed"),
        QStringLiteral("break_started"), QStringLiteral("break_completed"),
        QStringLiteral("session_reset")};
    // Every key in this list must be present; together with the size check below, that leaves no
    // room for other keys.
    static const QStringList keys{QStringLiteral("id"),     QStringLiteral("type"),
                                  QStringLiteral("mode"),   QStringLiteral("startedAt"),
                                  QStringLiteral("endsAt"), QStringLiteral("durationSec"),
                                  QStringLiteral("sentAt")};
    for (const QString& key : keys) {
        if (!object->contains(key))
            return invalid(QStringLiteral("The event has no \"%1\".").arg(key));
    }
    // With all seven required keys present, a larger size can only come from extra keys.
    if (object->size() != keys.size())
        return invalid(QStringLiteral("The event has unknown keys."));
    StoredEvent e;
    const auto id = canonicalUuid(object->value(QStringLiteral("id")));
    if (!id) return invalid(QStringLiteral("The event's id must be a UUID."));
    e.id = *id;
    e.type = object->value(QStringLiteral("type")).toString();
    if (!types.contains(e.type)) return invalid(QStringLiteral("Unknown event type."));
    e.mode = object->value(QStringLiteral("mode")).toString();
    if (e.mode != QLatin1String("focus") && e.mode != QLatin1String("rest"))
        return invalid(QStringLiteral("The mode must be \"focus\" or \"rest\"."));
    const auto started = timestamp(object->value(QStringLiteral("startedAt")));
    const auto ends = timestamp(object->value(QStringLiteral("endsAt")));
    const auto sent = timestamp(object->value(QStringLiteral("sentAt")));
    if (!started || !ends || !sent)
        return invalid(QStringLiteral("Times must be UTC timestamps like 2026-03-01T09:30:00Z."));
    const auto duration = wholeNumber(object->value(QStringLiteral("durationSec")), 0, 172800);
    if (!duration)
        return invalid(QStringLiteral("durationSec must be a whole number 0 to 172800."));
    e.startedAt = *started;
    e.endsAt = *ends;
    e.sentAt = *sent;
    e.durationSec = *duration;
    // The kept JSON is the body as sent, with the id replaced by its canonical upper-case form so
    // that the JSON and e.id agree. Every other value keeps the client's own text, including the
    // timestamps.
    QJsonObject canonical = *object;
    canonical.insert(QStringLiteral("id"), e.id);
    e.json = QJsonDocument(canonical).toJson(QJsonDocument::Compact);
    return e;
}

Decoded<QString> decodeClaim(const QByteArray& body) {
    RequestError error;
    const auto object = objectOf(body, error);
    if (!object) return error;
    // A lower-case letter, then up to 31 lower-case letters, digits, "_" or "-": "sync" passes,
    // while "Sync" and "2fa" do not. A missing purpose reads as empty and fails.
    static const QRegularExpression form(QStringLiteral("^[a-z][a-z0-9_-]{0,31}\\z"));
    const QString purpose = object->value(QStringLiteral("purpose")).toString();
    if (!form.match(purpose).hasMatch())
        return invalid(QStringLiteral("The purpose must be a short lower-case word."));
    return purpose;
}

Decoded<Redemption> decodeRedemption(const QByteArray& body) {
    RequestError error;
    const auto object = objectOf(body, error);
    if (!object) return error;
    Redemption r;
    // normalizedPairingCode returns empty for anything that cannot be a code, so this one check
    // covers a missing, non-text or malformed code.
    r.code = normalizedPairingCode(object->value(QStringLiteral("code")).toString());
    if (r.code.isEmpty()) return invalid(QStringLiteral("That is not a pairing code."));
    r.platform = object->value(QStringLiteral("platform")).toString();
    if (r.platform != QLatin1String("ios") && r.platform != QLatin1String("android"))
        return invalid(QStringLiteral("The platform must be \"ios\" or \"android\"."));
    if (!plainText(object->value(QStringLiteral("name")), 200))
        return invalid(QStringLiteral("The device name must be 1 to 200 characters."));
    r.name = object->value(QStringLiteral("name")).toString();
    const QJsonValue push = object->value(QStringLiteral("pushEnabled"));
    if (!push.isUndefined() && !push.isBool())
        return invalid(QStringLiteral("pushEnabled must be true or false."));
    // An absent pushEnabled counts as false; a present non-boolean value, null included, was
    // refused above.
    r.pushEnabled = push.toBool();
    return r;
}

}  // namespace tw::server
