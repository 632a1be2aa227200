/*
 * Makes the text of a phone notification for one stored focus event and the ntfy publish body that
 * carries it. forEvent chooses the title, tags and priority by event type and builds the message
 * from minutesText for the duration and endTime for the planned end in the phone's zone; event
 * types it does not know give no notification. publishBody then writes one compact JSON object
 * with the target's topic added.
 */
#include "server/push/PushContent.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>

namespace tw::server {

namespace {

// The separator between the duration and the end time, U+00B7.
const QString kMiddleDot = QString(QChar(0x00B7));

// The planned end as a 24-hour time in the phone's zone, "soon" when it is not known.
QString endTime(const QDateTime& endsAt, const QTimeZone& zone) {
    // An invalid endsAt shows as "soon", e.g. "25 min focus · ends soon".
    if (!endsAt.isValid()) return QStringLiteral("soon");
    return endsAt.toTimeZone(zone).time().toString(QStringLiteral("HH:mm"));
}

}  // namespace

QString PushContent::minutesText(qint64 durationSec) {
    // 1530 s is 25.5 min and rounds to 26; 20 s rounds to 0 and 0 s or a negative duration would
    // as well, each shown as "1 min".
    const qint64 minutes = std::max<qint64>(std::llround(double(durationSec) / 60.0), 1);
    return QString::number(minutes) + QStringLiteral(" min");
}

std::optional<PushContent> PushContent::forEvent(const StoredEvent& event, const QTimeZone& zone) {
    const QString minutes = minutesText(event.durationSec);
    // Worked out for every type but used only in the two start messages.
    const QString ends = QStringLiteral(" ends ") + endTime(event.endsAt, zone);
    if (event.type == QLatin1String("focus_started")) {
        // E.g. a 1500 s focus ending at 14:25 gives "25 min focus · ends 14:25".
        return PushContent{QStringLiteral("Focus started"),
                           minutes + QStringLiteral(" focus ") + kMiddleDot + ends,
                           {QStringLiteral("alarm_clock")},
                           3};
    }
    if (event.type == QLatin1String("focus_completed")) {
        return PushContent{QStringLiteral("Focus complete"),
                           minutes + QStringLiteral(" focus done. Time for a break."),
                           {QStringLiteral("white_check_mark")},
                           3};
    }
    if (event.type == QLatin1String("break_started")) {
        return PushContent{QStringLiteral("Break started"),
                           minutes + QStringLiteral(" break ") + kMiddleDot + ends,
                           {QStringLiteral("coffee")},
                           2};
    }
    if (event.type == QLatin1String("break_completed")) {
        return PushContent{QStringLiteral("Break over"),
                           QStringLiteral("Ready to focus again?"),
                           {QStringLiteral("coffee")},
                           3};
    }
    // Every other type gives no notification, so the forwarder sends nothing for it.
    return std::nullopt;
}

// Compact, so the body is one line of JSON.
QByteArray PushContent::publishBody(const QString& topic) const {
    return QJsonDocument(QJsonObject{{QStringLiteral("topic"), topic},
                                     {QStringLiteral("title"), title},
                                     {QStringLiteral("message"), message},
                                     {QStringLiteral("tags"), QJsonArray::fromStringList(tags)},
                                     {QStringLiteral("priority"), priority}})
        .toJson(QJsonDocument::Compact);
}

}  // namespace tw::server
