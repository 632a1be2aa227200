#pragma once

#include <QDateTime>
#include <QTimeZone>
#include <QtGlobal>

namespace tw {

// Moments in UTC. Qt 6.5 gave QTimeZone a light UTC of its own and later deprecated the
// Qt::TimeSpec forms, which Qt 6.4 still needs for the same speed.
inline QDateTime utcFromMSecs(qint64 msecs) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    return QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone(QTimeZone::UTC));
#else
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
#endif
}

inline QDateTime utcFromSecs(qint64 secs) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    return QDateTime::fromSecsSinceEpoch(secs, QTimeZone(QTimeZone::UTC));
#else
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
#endif
}

inline QDateTime utcDateTime(QDate date, QTime time) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    return QDateTime(date, time, QTimeZone(QTimeZone::UTC));
#else
    return QDateTime(date, time, Qt::UTC);
#endif
}

}  // namespace tw
