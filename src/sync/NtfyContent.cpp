/*
 * Turns a focus event into the title, message, tags and priority of a push notification, then
 * writes them as a compact JSON body for a topic. forEvent picks the wording by event type, using
 * minutesText for the length and endTimeText for the local end time. Pause, resume and reset
 * events produce no notification. publishBody adds the topic name to the chosen content.
 */
#include "sync/NtfyContent.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <algorithm>
#include <cmath>

#include "support/Plural.h"

namespace tw {

namespace {

const QString kMiddleDot = QString(QChar(0x00B7));

}  // namespace

QString NtfyContent::minutesText(qint64 durationSec) {
    // The length is rounded to the nearest minute, with a minimum of 1. For example, 29 s gives
    // llround(0.483) = 0, which is raised to 1, and 90 s gives llround(1.5) = 2.
    const qint64 minutes = std::max<qint64>(std::llround(double(durationSec) / 60.0), 1);
    return counts::minutes(minutes);
}

QString NtfyContent::endTimeText(const QString& endsAt) {
    const auto end = parseEventTimestamp(endsAt);
    // An end that does not parse still yields readable text, so the notification goes out instead
    // of failing.
    if (!end) return QStringLiteral("soon");
    const QDateTime local = end->toDateTime().toLocalTime();
    // The time is shown in this computer's time zone, in the default locale's short format.
    return QLocale().toString(local.time(), QLocale::ShortFormat);
}

std::optional<NtfyContent> NtfyContent::forEvent(const FocusEvent& event) {
    const QString minutes = minutesText(event.durationSec);
    switch (event.type) {
        case FocusEventType::focusStarted:
            return NtfyContent{QStringLiteral("Focus started"),
                               minutes + QStringLiteral(" focus ") + kMiddleDot +
                                   QStringLiteral(" ends ") + endTimeText(event.endsAt),
                               {QStringLiteral("alarm_clock")},
                               3};
        case FocusEventType::focusCompleted:
            return NtfyContent{QStringLiteral("Focus complete"),
                               minutes + QStringLiteral(" focus done. Time for a break."),
                               {QStringLiteral("white_check_mark")},
                               3};
        case FocusEventType::breakStarted:
            return NtfyContent{QStringLiteral("Break started"),
                               minutes + QStringLiteral(" break ") + kMiddleDot +
                                   QStringLiteral(" ends ") + endTimeText(event.endsAt),
                               {QStringLiteral("coffee")},
                               2};
        case FocusEventType::breakCompleted:
            return NtfyContent{QStringLiteral("Break over"),
                               QStringLiteral("Ready to focus again?"),
                               {QStringLiteral("coffee")},
                               3};
        case FocusEventType::focusPaused:
        case FocusEventType::focusResumed:
        case FocusEventType::sessionReset:
            return std::nullopt;
    }
    // This is reached only when event.type holds a value outside the enumerators listed in the
    // switch.
    return std::nullopt;
}

QByteArray NtfyContent::publishBody(const NtfyTopic& topic) const {
    QJsonObject o;
    o.insert(QStringLiteral("topic"), topic.name);
    o.insert(QStringLiteral("title"), title);
    o.insert(QStringLiteral("message"), message);
    o.insert(QStringLiteral("tags"), QJsonArray::fromStringList(tags));
    o.insert(QStringLiteral("priority"), priority);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

}  // namespace tw
