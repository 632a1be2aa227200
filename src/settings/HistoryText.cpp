#include "settings/HistoryText.h"

#include <QRegularExpression>
#include <QStringList>

#include "support/Plural.h"

namespace tw::historytext {

QString today() {
    return QStringLiteral("Today");
}

QString allTime() {
    return QStringLiteral("All time");
}

QString duration(qint64 minutes, const QLocale& locale) {
    return counts::duration(minutes, locale);
}

QString figure(qint64 n, const QLocale& locale) {
    return locale.toString(n);
}

QString streak(qint64 days) {
    return days >= 1 ? plural(days, u"%n-day streak", u"%n-day streak")
                     : QStringLiteral("No streak yet");
}

QString best(qint64 days) {
    return QStringLiteral("Best: ") + QString::number(days);
}

QString topDistraction(const QString& site) {
    return QStringLiteral("Top distraction: ") + site;
}

QString footnote() {
    return QStringLiteral("Focus time includes partial sessions. Pauses and breaks are excluded.");
}

QString dayColumn() {
    return QStringLiteral("Day");
}

QString focusedColumn() {
    return QStringLiteral("Focused");
}

QString sessionsColumn() {
    return QStringLiteral("Sessions");
}

namespace {

// The locale's long date format turned into a shorter one. Qt has no medium date format, so the
// long one (which has each locale's order and punctuation) gives the pattern: the full weekday
// and month names become abbreviations, and the year or the weekday is dropped with the
// separator that joins it to the rest.
QString pattern(const QLocale& locale, bool weekday, bool year) {
    QString f = locale.dateFormat(QLocale::LongFormat);
    f.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    if (weekday) {
        f.replace(QStringLiteral("dddd"), QStringLiteral("ddd"));
    } else {
        static const QRegularExpression leading(QStringLiteral("^\\s*dddd[\\s,.،]*"));
        static const QRegularExpression other(QStringLiteral("[\\s,،]*dddd"));
        f.remove(leading);
        f.remove(other);
    }
    if (!year) {
        // "y…" with the separators before it ("d MMM yyyy", "MMM d, yyyy"), or after it at the
        // start ("yyyy年M月d日").
        static const QRegularExpression trailing(
            QStringLiteral("[\\s,./-]*y+[\\s.\u5E74\uB144]*('[^']*'\\.?)?"));
        f.remove(trailing);
    }
    return f.trimmed();
}

}  // namespace

QString rowDate(QDate date, const QLocale& locale) {
    return locale.toString(date, pattern(locale, true, false));
}

QString spokenDate(QDate date, const QLocale& locale) {
    return locale.toString(date, pattern(locale, false, true));
}

QString rowLabel(QDate date, qint64 minutes, qint64 sessions, const QLocale& locale) {
    return spokenDate(date, locale) + QStringLiteral(", ") +
           plural(minutes, u"%Ln focused minute", u"%Ln focused minutes", locale) +
           QStringLiteral(", ") +
           plural(sessions, u"%Ln completed session", u"%Ln completed sessions", locale);
}

QString streakRowLabel(qint64 streakDays, qint64 bestDays,
                       const std::optional<QString>& distraction) {
    QStringList items{streak(streakDays), best(bestDays)};
    if (distraction) items << topDistraction(*distraction);
    return items.join(QStringLiteral(", "));
}

}  // namespace tw::historytext
