/*
 * Writes and reads the cursor text that pairs an event's receive time, in milliseconds, with its
 * id.
 */
#include "server/api/StreamCursor.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace tw::server {

QByteArray encodeStreamCursor(const StoredEvent& event) {
    return QByteArray::number(event.receivedAt.toMSecsSinceEpoch()) + '.' + event.id.toLatin1();
}

std::optional<StreamCursor> decodeStreamCursor(const QByteArray& text) {
    static const QRegularExpression form(
        QStringLiteral("^([0-9]{1,15})\\.([0-9A-Za-z-]{1,64})\\z"));
    // Longer text is refused before the pattern runs, and 15 digits keep the milliseconds within
    // qint64. For example, "42.A-1" gives a time 42 ms after 1970 UTC and the event id "A-1".
    if (text.size() > 80) return std::nullopt;
    const auto match = form.match(QString::fromLatin1(text));
    if (!match.hasMatch()) return std::nullopt;
    bool ok = false;
    const qint64 ms = match.captured(1).toLongLong(&ok);
    if (!ok) return std::nullopt;
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
    if (!at.isValid()) return std::nullopt;
    return StreamCursor{at, match.captured(2)};
}

}  // namespace tw::server
