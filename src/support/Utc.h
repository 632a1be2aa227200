#pragma once

#include <QDateTime>
#include <QTimeZone>
#include <QtGlobal>

namespace tw {

// Moments in UTC. Qt 6.5 gave QTimeZone a light UTC of its own and later deprecated the
// Qt::TimeSpec forms, which Qt 6.4 still needs for the same speed.
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
inline QTimeZone utc() {
    return QTimeZone(QTimeZone::UTC);
}
#else
inline Qt::TimeSpec utc() {
    return Qt::UTC;
}
#endif

inline QDateTime utcFromMSecs(qint64 msecs) {
    return QDateTime::fromMSecsSinceEpoch(msecs, utc());
}
inline QDateTime utcFromSecs(qint64 secs) {
    return QDateTime::fromSecsSinceEpoch(secs, utc());
}
inline QDateTime utcDateTime(QDate date, QTime time) {
    return QDateTime(date, time, utc());
}

}  // namespace tw
