#include "settings/HistoryText.h"

#include <QRegularExpression>
#include <QStringList>

namespace tw::historytext {

QString today() {
    return QStringLiteral("Today");
}

QString allTime() {
    return QStringLiteral("All time");
}

QString minutes(qint64 n) {
    return QString::number(n) + QStringLiteral(" min");
}

QString streak(qint64 days) {
    return days >= 1 ? QString::number(days) + QStringLiteral("-day streak")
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
    return spokenDate(date, locale) + QStringLiteral(", ") + QString::number(minutes) +
           QStringLiteral(" focused minutes, ") + QString::number(sessions) +
           QStringLiteral(" completed sessions");
}

QString streakRowLabel(qint64 streakDays, qint64 bestDays,
                       const std::optional<QString>& distraction) {
    QStringList items{streak(streakDays), best(bestDays)};
    if (distraction) items << topDistraction(*distraction);
    return items.join(QStringLiteral(", "));
}

}  // namespace tw::historytext
