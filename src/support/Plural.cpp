/*
 * Picks the singular or plural form of a text and fills in the count. duration splits minutes into
 * whole hours and the minutes left over, and writes each part through plural with the locale's
 * digit grouping.
 */
#include "support/Plural.h"

namespace tw {

QString plural(qint64 n, QStringView one, QStringView other, const QLocale& locale) {
    QString text = (n == 1 ? one : other).toString();
    if (text.contains(QLatin1StringView("%Ln"))) {
        text.replace(QLatin1StringView("%Ln"), locale.toString(n));
    }
    if (text.contains(QLatin1StringView("%n"))) {
        text.replace(QLatin1StringView("%n"), QString::number(n));
    }
    return text;
}

namespace counts {

QString minutes(qint64 n) {
    return plural(n, u"%n min", u"%n min");
}

QString duration(qint64 minutes, const QLocale& locale) {
    if (minutes < 60) return plural(minutes, u"%Ln min", u"%Ln min", locale);
    const QString hours = plural(minutes / 60, u"%Ln h", u"%Ln h", locale);
    // For 125 minutes, hours is "2 h" and past is 5, which gives "2 h 5 min"; for 120 minutes past
    // is 0 and only "2 h" is returned.
    const qint64 past = minutes % 60;
    if (past == 0) return hours;
    return hours + QLatin1Char(' ') + plural(past, u"%Ln min", u"%Ln min", locale);
}

}  // namespace counts

}  // namespace tw
