#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <optional>

#include "server/storage/Storage.h"

namespace tw::server {

// What a phone's notification shows for one focus event: the same titles, messages, tags and
// priorities as the desktop's own ntfy notifications.
struct PushContent {
    QString title;
    QString message;
    QStringList tags;  // ntfy's emoji short codes
    int priority = 3;  // 1 … 5

    // The notification for `event`, its end time shown in `zone` ("14:25"); focus and break
    // starts and ends only: pauses, resumes and resets give none.
    static std::optional<PushContent> forEvent(const StoredEvent& event, const QTimeZone& zone);
    // "25 min": the duration in minutes, halves rounded away from zero, at least 1.
    static QString minutesText(qint64 durationSec);

    // The ntfy publish body: {"topic", "title", "message", "tags", "priority"}.
    QByteArray publishBody(const QString& topic) const;
};

}  // namespace tw::server
