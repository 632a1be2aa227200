#pragma once

#include <QDate>
#include <QList>

#include "server/storage/Storage.h"

namespace tw::server {

// One day of an account's history: every ledger's figures for that date added together.
struct DayTotal {
    QDate date;
    double seconds = 0;
    qint64 sessions = 0;
};

// The figures the history page shows, counted as the desktop program counts them: a day
// belongs to a streak when it has at least one completed session; the current streak starts
// today when today has one, otherwise yesterday (an unfinished today does not break it).
struct HistorySummary {
    QList<DayTotal> series;  // every day from the first recorded one to today, zeros included
    int currentStreak = 0;
    int longestStreak = 0;
    DayTotal today;
    double weekSeconds = 0;  // Monday to today
    qint64 weekSessions = 0;
    double totalSeconds = 0;
    qint64 totalSessions = 0;
};

// `days` as storage gives them (any ledgers, any order); dates that do not parse are left out
// of the series and the streaks but count in the totals.
HistorySummary summarize(const QList<LedgerDay>& days, const QDate& today);

// The `count` days ending at `last` (oldest first), zeros where the series has none.
QList<DayTotal> lastDays(const HistorySummary& summary, const QDate& last, int count);

}  // namespace tw::server
