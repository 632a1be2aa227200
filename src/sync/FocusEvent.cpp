/*
 * Converts focus events between their in-memory form and the JSON the sync client exchanges. Each
 * event type maps to a snake_case string through one table that serves both directions, and
 * moments are written as UTC timestamps to the whole second. toJson and encoded produce the
 * compact object. decode parses bytes and rejects anything but a JSON object, then hands the
 * object to fromJson. fromJson requires every string field, a known type and an integral
 * durationSec before it fills the event. Timestamps stay strings inside the event;
 * parseEventTimestamp is the separate strict reader for them.
 */
#include "sync/FocusEvent.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <cmath>

#include "support/Utc.h"

namespace tw {

namespace {

// This is the one table behind rawValue and focusEventTypeFromRaw. An enumerator without a row
// here would encode as an empty string and could never be decoded.
constexpr std::array<std::pair<FocusEventType, const char*>, 7> kTypes{{
    {FocusEventType::focusStarted, "focus_started"},
    {FocusEventType::focusPaused, "focus_paused"},
    {FocusEventType::focusResumed, "focus_resumed"},
    {FocusEventType::focusCompleted, "focus_completed"},
    {FocusEventType::breakStarted, "break_started"},
    {FocusEventType::breakCompleted, "break_completed"},
    {FocusEventType::sessionReset, "session_reset"},
}};

// The T and Z are literal characters, so the text is always UTC. It has the exact shape that
// parseEventTimestamp checks for.
const QString kTimestampFormat = QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'");

// A missing key and a value of another JSON type both give nullopt, so fromJson rejects them
// alike.
std::optional<QString> stringField(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

}  // namespace

QString rawValue(FocusEventType type) {
    for (const auto& [t, raw] : kTypes) {
        if (t == type) return QString::fromLatin1(raw);
    }
    // This is reached only for a value that has no row in the table.
    return {};
}

std::optional<FocusEventType> focusEventTypeFromRaw(const QString& raw) {
    for (const auto& [t, text] : kTypes) {
        if (raw == QLatin1String(text)) return t;
    }
    return std::nullopt;
}

QString eventTimestamp(Instant t) {
    // Whole seconds since 1970, cut down to the second; a moment that is not a number reads as
    // 1970 rather than as garbage. Years stay within the four digits of the format.
    double unix = std::floor(t.toUnix());
    // Flooring moves negative fractions down, not toward zero. For example, -0.5 becomes -1, one
    // second before 1970.
    if (!std::isfinite(unix)) unix = 0;
    unix = std::clamp(unix, -62135596800.0, 253402300799.0);  // 0001-01-01 … 9999-12-31
    const QDateTime dt = utcFromSecs(static_cast<qint64>(unix));
    return dt.toString(kTimestampFormat);
}

std::optional<Instant> parseEventTimestamp(const QString& text) {
    // \z anchors at the very end of the text, so a trailing newline is refused. The expression is
    // static, so it is compiled only once.
    static const QRegularExpression shape(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z\\z"));
    if (!shape.match(text).hasMatch()) return std::nullopt;
    // Read as a date and a time of day in UTC: read as local time first, a time that falls in the
    // hour skipped when local clocks go forward would come out shifted.
    const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(text.mid(11, 8), QStringLiteral("HH:mm:ss"));
    // The shape check alone lets through a month of 13 or an hour of 25; QDate and QTime reject
    // those here.
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    const QDateTime dt = utcDateTime(date, time);
    return Instant::fromUnix(static_cast<double>(dt.toSecsSinceEpoch()));
}

qint64 FocusEvent::clampedDuration(qint64 seconds) {
    // Negative durations become 0, and longer ones become maxDurationSec.
    return std::clamp<qint64>(seconds, 0, maxDurationSec);
}

QJsonObject FocusEvent::toJson() const {
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("type"), rawValue(type));
    o.insert(QStringLiteral("mode"), mode);
    o.insert(QStringLiteral("startedAt"), startedAt);
    o.insert(QStringLiteral("endsAt"), endsAt);
    o.insert(QStringLiteral("durationSec"), durationSec);
    o.insert(QStringLiteral("sentAt"), sentAt);
    return o;
}

QByteArray FocusEvent::encoded() const {
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

std::optional<FocusEvent> FocusEvent::fromJson(const QJsonObject& o) {
    FocusEvent e;
    const auto id = stringField(o, "id");
    const auto type = stringField(o, "type");
    const auto mode = stringField(o, "mode");
    const auto startedAt = stringField(o, "startedAt");
    const auto endsAt = stringField(o, "endsAt");
    const auto sentAt = stringField(o, "sentAt");
    if (!id || !type || !mode || !startedAt || !endsAt || !sentAt) return std::nullopt;
    const auto kind = focusEventTypeFromRaw(*type);
    if (!kind) return std::nullopt;
    // A whole number of seconds within the 64-bit range.
    const QJsonValue duration = o.value(QLatin1String("durationSec"));
    // Only a JSON number is accepted; a numeric string such as "60" is refused.
    if (!duration.isDouble()) return std::nullopt;
    const double d = duration.toDouble();
    // For example, 60.5 fails the trunc comparison and NaN fails isfinite. Both reject the whole
    // event.
    if (!std::isfinite(d) || d != std::trunc(d) || d < -9.2e18 || d > 9.2e18) return std::nullopt;
    e.id = *id;
    e.type = *kind;
    e.mode = *mode;
    e.startedAt = *startedAt;
    e.endsAt = *endsAt;
    // The duration is stored as received, without clamping; clampedDuration is a separate step for
    // callers that need a bounded value.
    e.durationSec = duration.toInteger(static_cast<qint64>(d));
    e.sentAt = *sentAt;
    return e;
}

std::optional<FocusEvent> FocusEvent::decode(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // A parse error or a top-level array ends here, the same as a malformed object would in
    // fromJson.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return fromJson(doc.object());
}

}  // namespace tw
