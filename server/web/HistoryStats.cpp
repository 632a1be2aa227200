/*
 * Turns per-ledger daily records into the history page's figures. summarize adds records sharing a
 * date into one entry of a date-ordered map, then reads that map for the gap-filled series, both
 * streaks, today and the week. lastDays cuts a fixed window out of the finished series.
 */
#include "server/web/HistoryStats.h"

#include <QMap>

namespace tw::server {

HistorySummary summarize(const QList<LedgerDay>& days, const QDate& today) {
    HistorySummary s;
    QMap<QDate, DayTotal> byDate;
    for (const LedgerDay& d : days) {
        s.totalSeconds += d.day.seconds;
        s.totalSessions += d.day.sessions;
        const QDate date = QDate::fromString(d.day.date, Qt::ISODate);
        if (!date.isValid()) continue;
        // operator[] creates a zeroed entry the first time a date appears, so two ledgers
        // reporting the same date add into one total.
        DayTotal& total = byDate[date];
        total.date = date;
        total.seconds += d.day.seconds;
        total.sessions += d.day.sessions;
    }
    auto on = [&](const QDate& date) { return byDate.value(date, DayTotal{date, 0, 0}); };

    // The series: from the first day to today; a first day after today gives that day alone.
    if (byDate.isEmpty()) {
        s.series.append(DayTotal{today, 0, 0});
    } else {
        const QDate first = byDate.firstKey();
        const QDate last = qMax(first, today);
        for (QDate d = first; d <= last; d = d.addDays(1)) s.series.append(on(d));
    }

    // Streaks count days with a completed session.
    QDate c = on(today).sessions > 0 ? today : today.addDays(-1);
    while (on(c).sessions > 0) {
        ++s.currentStreak;
        c = c.addDays(-1);
    }
    int run = 0;
    QDate previous;
    for (auto it = byDate.cbegin(); it != byDate.cend(); ++it) {
        if (it->sessions <= 0) continue;
        // The map iterates in date order, so a run grows only when the previous day with sessions
        // is exactly one day earlier: the 3rd, 4th and 6th give runs 1, 2, 1.
        run = previous.isValid() && previous.daysTo(it.key()) == 1 ? run + 1 : 1;
        s.longestStreak = qMax(s.longestStreak, run);
        previous = it.key();
    }

    s.today = on(today);
    // Qt numbers Monday 1, so on a Wednesday (3) the loop starts two days back and adds up three
    // days.
    for (QDate d = today.addDays(1 - today.dayOfWeek()); d <= today; d = d.addDays(1)) {
        s.weekSeconds += on(d).seconds;
        s.weekSessions += on(d).sessions;
    }
    return s;
}

QList<DayTotal> lastDays(const HistorySummary& summary, const QDate& last, int count) {
    QMap<QDate, DayTotal> byDate;
    for (const DayTotal& d : summary.series) byDate.insert(d.date, d);
    QList<DayTotal> list;
    for (int i = count - 1; i >= 0; --i) {
        const QDate d = last.addDays(-i);
        list.append(byDate.value(d, DayTotal{d, 0, 0}));
    }
    return list;
}

}  // namespace tw::server
