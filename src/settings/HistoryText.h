#pragma once

// The words of the history window.

#include <QDate>
#include <QLocale>
#include <QString>
#include <optional>

namespace tw::historytext {

QString today();    // "Today"
QString allTime();  // "All time"
// A focused time in whole minutes: "25 min", "2 h 5 min", "326 h 23 min" (digits grouped as
// the locale groups them).
QString duration(qint64 minutes, const QLocale& locale = QLocale());
// A number in the day table's columns, grouped as the locale groups digits: "1,440".
QString figure(qint64 n, const QLocale& locale = QLocale());
// "3-day streak" from 1 day on, "No streak yet" below.
QString streak(qint64 days);
QString best(qint64 days);                    // "Best: 5"
QString topDistraction(const QString& site);  // "Top distraction: news.example"
QString footnote();
// The column titles: "Day", "Focused", "Sessions".
QString dayColumn();
QString focusedColumn();
QString sessionsColumn();

// A row's day in the locale's own order: the abbreviated weekday, the day and the abbreviated
// month ("Mon, Mar 3"; "Mo., 3. März").
QString rowDate(QDate date, const QLocale& locale = QLocale());
// The day as it is read out: the abbreviated date with the year and without the weekday
// ("Mar 3, 2025"; "3. März 2025").
QString spokenDate(QDate date, const QLocale& locale = QLocale());
// What assistive technologies read for a row: "Mar 3, 2025, 25 focused minutes, 1 completed
// session".
QString rowLabel(QDate date, qint64 minutes, qint64 sessions, const QLocale& locale = QLocale());
// The streak row read as one element: its items joined by ", ".
QString streakRowLabel(qint64 streak, qint64 best, const std::optional<QString>& topDistraction);

}  // namespace tw::historytext
